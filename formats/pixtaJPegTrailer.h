// What follows a JPEG's main picture in its file: the second pictures of a multi-picture file (a
// phone's gain map or depth map among them), a picture simply appended after the end, or bytes
// that hold no picture (a motion photo's video, a phone's trailer of tagged blocks), which the XMP
// may name and locate by their distance from the file's end.
#pragma once

#include <vector>

#include "pixtaJPegExif.h"

// The bytes after the main picture's end-of-image marker in a structure scanned with its scan data,
// up to the stream's end. Empty when nothing follows, the scan data was not read, or no such marker
// ends the main picture (a picture cut off). A save that keeps the pixels writes them after the new
// picture's end (SaveJpegKeepSegments), so that whatever counts from the file's end finds them.
std::vector<uint8_t> BytesAfterEnd(const tJPegStructure& Structure);

// Takes out of a scanned file's structure the pictures after its end, which no save writes: every
// MPF index (IsMultiPictureIndex), and the bytes after the main picture's end-of-image marker when
// they hold a picture a decoder could show (as RemoveEmbeddedPreviews finds them), whole, with what
// names them in the XMP (RemoveXmpNamesAfterEnd). Other bytes there stay, and so do their names.
// The structure then tells what the saved file will hold. True when anything went.
bool RemovePicturesAfterEnd(tJPegStructure& Structure);

// Takes out what follows the main picture's end whatever it holds, and every MPF index and name of
// it in the XMP, as a save of new pixels must: a video or a trailer shows or tells of the old
// pixels as much as a picture does. The names go also where the scan data was not read: the saved
// file holds nothing after its end. True when anything went.
bool RemoveAllAfterEnd(tJPegStructure& Structure);
