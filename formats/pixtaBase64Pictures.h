// Pictures held as base64 text in XML text (an XMP packet): the runs of such text whose decoded
// bytes hold a JPEG, PNG or GIF picture a decoder could show.
#pragma once

#include <string_view>
#include <vector>

#include "pixtaPictureStreams.h"

namespace previews {

// The runs of base64 text in stored XML text whose decoded bytes hold a JPEG, PNG or GIF picture
// a decoder could show, wherever they stand: a value, a data URI's data, a comment. White space
// and character references inside a run are read through, so that the text may be wrapped in any
// way. A word or sentence that only names a picture's first bytes in base64 holds none. Each span
// goes from the character the picture's text begins at to the end of the run; they are sorted
// and apart. Time and memory grow in step with the text.
std::vector<TSpan> PictureRunsIn(std::string_view T);

}  // namespace previews
