// The input of the preview fuzzer as a segment list: a marker code (APPn or COM, others taken as
// APP1), a big-endian length and that many payload bytes, at most 64 segments. The fuzzer and the
// test that replays its seeds read it alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pixtaJPegExif.h"

inline tJPegStructure PreviewSegments(const uint8_t* Data, size_t Size)
{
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
    return s;
}
