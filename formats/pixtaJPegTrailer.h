// What follows a JPEG's main picture in its file: the second pictures of a multi-picture file (a
// phone's gain map or depth map among them), or a picture simply appended after the end.
#pragma once

#include "pixtaJPegExif.h"

// Takes out of a scanned file's structure what the next save leaves out in any case, since a save
// writes nothing after the new picture's end: every MPF index (IsMultiPictureIndex), and the bytes
// after the main picture's end-of-image marker when they hold a picture a decoder could show (as
// RemoveEmbeddedPreviews finds them); other bytes there stay. The structure then tells what the
// saved file will hold. True when anything went.
bool RemovePicturesAfterEnd(tJPegStructure& Structure);
