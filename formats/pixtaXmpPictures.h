// What XMP holds of pictures: its thumbnails and any value whose base64 text holds a picture, and
// the names of the parts of the file after the main picture's end; in the main packets of APP1
// segments and in extended XMP.
#pragma once

#include "pixtaSegmentEdit.h"

namespace previews {

// Cuts the pictures out of every XMP packet among the segments (see RemoveEmbeddedPreviews), an
// extension's pieces written anew under the digest of their new content. True when anything changed.
bool RemoveXmpPictures(TSegmentEdit& Edit);

// Cuts out of every XMP packet among the segments what names a part of the file after the main
// picture's end: a motion photo's video (the camera namespace's MicroVideo* and MotionPhoto*
// properties), the gain-map description (every property of its namespace) and each item of a
// container directory but the primary picture's (Item:Semantic "Primary"); as attributes or as
// elements, in extended XMP too, which is then written anew under the digest of its new content.
// The rest of each packet stays byte for byte; a packet or an extension that cannot be followed as
// XML stays as it is (no reader follows it either). True when anything changed.
bool RemoveXmpNamesAfterEnd(TSegmentEdit& Edit);

}  // namespace previews
