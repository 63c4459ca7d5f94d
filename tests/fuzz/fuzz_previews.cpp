// Fuzz target: removing the pictures a JPEG's segments carry besides the main one, and writing the
// segments that are left. The input is a list of segments: a marker code (APPn or COM, others taken
// as APP1), a big-endian length and that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pixtaJPegPreviews.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const std::vector<uint8_t> picture = [] {
        const std::vector<uint32_t> px(8 * 8, 0xFF336699);
        return TJPEGImage::EncodePixels(px.data(), 8, 8, 75);
    }();
    tJPegStructure s;
    s.Valid = true;
    size_t at = 0;
    while (at + 3 <= Size && s.Markers.size() < 64) {
        tmarker m;
        m.Prefix = 0xFF;
        m.Code = (Data[at] >= 0xE0 && Data[at] <= 0xEF) || Data[at] == 0xFE ? Data[at] : 0xE1;
        m.Kind = JpegMarkerKind(m.Code);
        m.Valid = true;
        const size_t length = std::min<size_t>({size_t(Data[at + 1]) << 8 | Data[at + 2], Size - at - 3, 0xFFFF - 2});
        m.Data.assign(Data + at + 3, Data + at + 3 + length);
        m.LengthHi = uint8_t((length + 2) >> 8);
        m.LengthLo = uint8_t(length + 2);
        m.Index = uint16_t(s.Markers.size());
        s.Markers.push_back(std::move(m));
        at += 3 + length;
    }
    s.MarkerCount = uint16_t(s.Markers.size());
    for (const bool keep : {true, false}) {
        RemoveEmbeddedPreviews(s, keep);
        for (const tmarker& m : s.Markers)
            if (m.Data.size() > 0xFFFF - 2 || (size_t(m.LengthHi) << 8 | m.LengthLo) != m.Data.size() + 2)
                std::abort();
    }
    // Nothing is left to do the second time.
    if (RemoveEmbeddedPreviews(s, false))
        std::abort();
    AssembleJpegKeepSegments(picture, s);
    return 0;
}
