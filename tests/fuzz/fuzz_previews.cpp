// Fuzz target: removing the pictures a JPEG's segments carry besides the main one and the names of
// what follows the picture's end, and writing the segments that are left. The input is a list of
// segments (PreviewSegments.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PreviewSegments.h"
#include "pixtaJPegPreviews.h"
#include "pixtaJPegTrailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const std::vector<uint8_t> picture = [] {
        const std::vector<uint32_t> px(8 * 8, 0xFF336699);
        return TJPEGImage::EncodePixels(px.data(), 8, 8, 75);
    }();
    tJPegStructure s = PreviewSegments(Data, Size);
    for (const bool keep : {true, false}) {
        RemoveEmbeddedPreviews(s, keep);
        for (const tmarker& m : s.Markers)
            if (m.Data.size() > 0xFFFF - 2 || (size_t(m.LengthHi) << 8 | m.LengthLo) != m.Data.size() + 2)
                std::abort();
    }
    // Nothing is left to do the second time.
    if (RemoveEmbeddedPreviews(s, false))
        std::abort();
    RemoveAllAfterEnd(s);
    for (const tmarker& m : s.Markers)
        if (m.Data.size() > 0xFFFF - 2 || (size_t(m.LengthHi) << 8 | m.LengthLo) != m.Data.size() + 2)
            std::abort();
    if (RemoveAllAfterEnd(s))
        std::abort();
    AssembleJpegKeepSegments(picture, s);
    return 0;
}
