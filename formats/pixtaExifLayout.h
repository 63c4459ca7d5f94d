// The EXIF layout inside an APP1 payload, shared by the EXIF reader and the patchers: which
// segments hold EXIF, the TIFF header behind "Exif\0\0", and bounds-checked reads of its numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixtaJPegExif.h"

namespace exif {

// Offsets count from the TIFF header, which follows "Exif\0\0".
constexpr uint32_t Base = 6;
// "Exif\0\0", byte order, 42 and the IFD0 offset.
constexpr size_t HeaderSize = 14;
constexpr size_t EntrySize = 12;
// IFDs followed in one segment: cameras write fewer than a dozen. The bound keeps crafted
// pointer webs from costing more than a few hundred thousand entry reads.
constexpr size_t MaxIfdsPerSegment = 100;

// A valid APP1 entry whose payload begins "Exif" and two zero bytes.
inline bool IsExifSegment(const tmarker& M)
{
    return M.Valid && M.Kind == mkAPP1 && M.Data.size() >= 6 && std::memcmp(M.Data.data(), "Exif\0\0", 6) == 0;
}

// The header is good when the byte order is "II" or "MM" and 42 follows in that order.
inline bool GoodHeader(const std::vector<uint8_t>& P, TExifByteOrder& Order)
{
    if (P.size() < HeaderSize)
        return false;
    const bool intel = P[6] == 'I' && P[7] == 'I';
    const bool motorola = P[6] == 'M' && P[7] == 'M';
    if (!intel && !motorola)
        return false;
    Order = intel ? eoIntel : eoMotorola;
    return GetExifWord(&P[8], Order) == 42;
}

// Bytes of one value of a field type; 0 for a type without a size.
inline uint32_t TypeBytes(uint16_t Type)
{
    switch (Type) {
    case ttByte: case ttAscii: case ttSByte: case ttUndefined: return 1;
    case ttShort: case ttSShort: return 2;
    case ttLong: case ttSLong: case ttFloat: case ttIfd: return 4;
    case ttRational: case ttSRational: case ttDouble: return 8;
    default: return 0;
    }
}

// True when Count bytes at Pos lie inside the payload; computed without overflow.
inline bool Inside(const std::vector<uint8_t>& P, uint64_t Pos, uint64_t Count)
{
    return Pos <= P.size() && Count <= P.size() - Pos;
}

}  // namespace exif
