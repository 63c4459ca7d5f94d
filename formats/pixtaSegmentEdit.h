// The segments a removal of embedded pictures works on: the list of a JPEG's segments with some
// dropped and pieces put in after others, applied at the end, and the numbers and identifiers
// the containers share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pixtaJPegExif.h"

namespace previews {

using Bytes = std::vector<uint8_t>;

// The length field counts itself: a payload has at most 65533 bytes.
constexpr size_t MaxPayload = 0xFFFF - 2;

inline bool StartsWith(const Bytes& P, std::string_view Prefix)
{
    return P.size() >= Prefix.size() && std::memcmp(P.data(), Prefix.data(), Prefix.size()) == 0;
}

inline uint16_t Be16(const uint8_t* B) { return static_cast<uint16_t>(B[0] << 8 | B[1]); }
inline uint32_t Be32(const uint8_t* B) { return uint32_t{B[0]} << 24 | uint32_t{B[1]} << 16 | uint32_t{B[2]} << 8 | B[3]; }

inline void PutBe32(uint8_t* B, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[i] = static_cast<uint8_t>(V >> (8 * (3 - i)));
}

inline void SetSegmentLength(tmarker& M)
{
    const size_t length = M.Data.size() + 2;
    M.LengthHi = static_cast<uint8_t>(length >> 8);
    M.LengthLo = static_cast<uint8_t>(length);
}

// The segment list: segments dropped, and pieces put in after one.
class TSegmentEdit {
public:
    explicit TSegmentEdit(std::vector<tmarker>& Markers) : FMarkers(Markers), FDrop(Markers.size(), false) {}

    std::vector<tmarker>& Markers() { return FMarkers; }
    bool Dropped(size_t I) const { return FDrop[I]; }
    void Drop(size_t I)
    {
        FDrop[I] = true;
        FChanged = true;
    }
    void InsertAfter(size_t I, tmarker M)
    {
        FAfter[I].push_back(std::move(M));
        FChanged = true;
    }

    // The list as edited, each entry numbered by its new place.
    void Apply(tJPegStructure& S)
    {
        if (!FChanged)
            return;
        std::vector<tmarker> out;
        out.reserve(FMarkers.size());
        for (size_t i = 0; i < FMarkers.size(); ++i) {
            if (!FDrop[i])
                out.push_back(std::move(FMarkers[i]));
            if (auto it = FAfter.find(i); it != FAfter.end())
                for (tmarker& m : it->second)
                    out.push_back(std::move(m));
        }
        S.Markers = std::move(out);
        RenumberJpegMarkers(S);
    }

private:
    std::vector<tmarker>& FMarkers;
    std::vector<bool> FDrop;
    std::unordered_map<size_t, std::vector<tmarker>> FAfter;
    bool FChanged = false;
};

// A valid segment of that marker code whose payload begins with the identifier.
inline bool IsSegment(const tmarker& M, uint8_t Code, std::string_view Id)
{
    return M.Valid && M.Code == Code && StartsWith(M.Data, Id);
}

}  // namespace previews
