// The pictures a JPEG file carries besides its main picture and the EXIF thumbnails of IFD1: the
// JFIF and JFXX thumbnails, Photoshop's thumbnail resources, XMP thumbnails and other pictures held
// as text, FlashPix previews, maker-note previews, PNG and GIF pictures in any segment and the
// multi-picture index of an MPF segment.
#pragma once

#include "pixtaJPegExif.h"

// Removes from the kept segments every picture they carry besides the main one, so that a save of
// new pixels (or the removal of the embedded thumbnail) leaves no picture of the old pixels behind:
// - an APP0 JFXX thumbnail segment goes, and a JFIF segment's own thumbnail is cut (its other
//   fields stay);
// - Photoshop's thumbnail resources (0x0409, 0x040C) are taken out of the APP13 resource blocks,
//   also where the blocks run on over several segments; every other resource stays byte for byte,
//   and a segment left with nothing but its header goes;
// - XMP properties that hold a picture (the xmp:Thumbnails array, xmpGImg:image, and any value
//   whose base64 text decodes to a JPEG, PNG or GIF picture a decoder could show, however wrapped,
//   behind a data URI's prefix too; text that only names a picture's first bytes stays) are cut
//   out of the packet, the rest of which stays as it was, in UTF-8 and UTF-16 packets; in
//   extended XMP as well, its pieces put together however they lie, which then gets
//   the digest of its new content (written in the main packet too). A packet that cannot be
//   followed as XML loses only its pictures' base64 text, and an extension whose pieces do not
//   make one text has that text overwritten with spaces;
// - a FlashPix (FPXR) segment set that holds a picture goes whole;
// - every other JPEG, PNG or GIF stream inside an application or comment segment (a maker note's
//   preview, a picture in another IFD; headers without a frame, image data or image are none) is
//   cleared in place: the segment keeps its size and every
//   offset. In an EXIF segment a stream is cleared as far as its own length entry states, or to its
//   end, or, where neither is known, up to the first value behind it that the maker note points
//   at; and the length entry beside the offset entry that names it is set to 0, no other number.
//   The TIFF header and the entries of the EXIF segment's IFDs are never cleared.
// With KeepExifThumbnails the JPEG thumbnail that each EXIF segment's IFD1 points at is kept (a save
// has just made it from the saved pixels). An MPF segment is left to the writer, which never writes
// the pictures it indexes. True when anything changed.
bool RemoveEmbeddedPreviews(tJPegStructure& Structure, bool KeepExifThumbnails);

// An APP2 segment that indexes the pictures of a multi-picture file ("MPF"). Those pictures lie
// after the main picture's end, which a save never writes: the index would describe pictures that
// are not in the file.
bool IsMultiPictureIndex(const tmarker& Segment);
