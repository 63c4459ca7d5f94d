// The system colour table: the classic desktop scheme, fixed so that drawing is the same on
// every machine and in every test.
#include "Types.h"

#include <algorithm>
#include <iterator>

namespace {

// Packs red into the low byte and blue into bits 16 to 23, giving $00BBGGRR; bgr(10, 36, 106) is
// 0x006A240A.
constexpr uint32_t bgr(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

constexpr uint32_t ClassicColors[31] = {
    bgr(212, 208, 200), bgr(58, 110, 165),  bgr(10, 36, 106),   bgr(128, 128, 128), bgr(212, 208, 200),
    bgr(255, 255, 255), bgr(0, 0, 0),       bgr(0, 0, 0),       bgr(0, 0, 0),       bgr(255, 255, 255),
    bgr(212, 208, 200), bgr(212, 208, 200), bgr(128, 128, 128), bgr(10, 36, 106),   bgr(255, 255, 255),
    bgr(212, 208, 200), bgr(128, 128, 128), bgr(128, 128, 128), bgr(0, 0, 0),       bgr(212, 208, 200),
    bgr(255, 255, 255), bgr(64, 64, 64),    bgr(212, 208, 200), bgr(0, 0, 0),       bgr(255, 255, 225),
    bgr(181, 181, 181), bgr(0, 0, 128),     bgr(166, 202, 240), bgr(192, 192, 192), bgr(49, 106, 197),
    bgr(236, 233, 216)};

// Used only while CurrentSet is true; ResetSysColors leaves its contents in place but unread.
uint32_t CurrentColors[31] = {};
bool CurrentSet = false;

}  // namespace

uint32_t GetSysColor(int Index)
{
    // An index outside 0 to 30 reads as 0, black, rather than reaching past either table.
    if (Index < 0 || Index >= 31)
        return 0;
    return CurrentSet ? CurrentColors[Index] : ClassicColors[Index];
}

void SetSysColors(const uint32_t (&Values)[31])
{
    std::copy(std::begin(Values), std::end(Values), CurrentColors);
    CurrentSet = true;
}

void ResetSysColors() { CurrentSet = false; }

uint32_t ColorToRGB(TColor Color)
{
    const int32_t v = ColorValue(Color);
    // Negative values are system colours: clBtnFace is 0xFF00000F, so its index is 15. A low byte
    // of 31 or more yields 0.
    if (v < 0)
        return GetSysColor(v & 0xFF);
    // Non-negative values pass through unchanged, including clNone and clDefault.
    return static_cast<uint32_t>(v);
}
