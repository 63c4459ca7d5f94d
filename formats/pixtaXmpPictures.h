// The pictures XMP holds: its thumbnails and any value whose base64 text holds a picture, in the
// main packets of APP1 segments and in extended XMP.
#pragma once

#include "pixtaSegmentEdit.h"

namespace previews {

// Cuts the pictures out of every XMP packet among the segments (see RemoveEmbeddedPreviews), an
// extension's pieces written anew under the digest of their new content. True when anything changed.
bool RemoveXmpPictures(TSegmentEdit& Edit);

}  // namespace previews
