// Whole-bitmap colour filters: one pass over the pixel block in storage order, so that a destination
// equal to the source reads every pixel before writing it.
#include "Raster32Filters.h"

#include <cstddef>

#include "Raster32.h"
#include "SysUtils.h"

void CheckParams(TBitmap32* Dst, TBitmap32* Src)
{
    if (Src == nullptr)
        throw Exception("The source is nil");
    if (Dst == nullptr)
        throw Exception("Destination is nil");
    Dst->SetSizeFilledWhole(Src->Width(), Src->Height());
}

namespace {

template <class TMap>
void ApplyFilter(TBitmap32* Dst, TBitmap32* Src, TMap Map)
{
    CheckParams(Dst, Src);
    const TColor32* s = Src->Bits();
    TColor32* d = Dst->Bits();
    if (s != nullptr && d != nullptr) {
        const size_t n = static_cast<size_t>(Src->Width()) * static_cast<size_t>(Src->Height());
        for (size_t i = 0; i < n; ++i)
            d[i] = Map(s[i]);
    }
    Dst->Changed();
}

}  // namespace

void Invert(TBitmap32* Dst, TBitmap32* Src)
{
    ApplyFilter(Dst, Src, [](TColor32 C) { return ~C; });
}

void InvertRGB(TBitmap32* Dst, TBitmap32* Src)
{
    ApplyFilter(Dst, Src, [](TColor32 C) { return C ^ 0x00FFFFFFu; });
}

void ColorToGrayscale(TBitmap32* Dst, TBitmap32* Src)
{
    // Gray32(Intensity(C), 255), written out so that the loop vectorises.
    ApplyFilter(Dst, Src, [](TColor32 C) {
        const uint32_t i = (((C >> 16) & 0xFF) * 61 + ((C >> 8) & 0xFF) * 174 + (C & 0xFF) * 21) >> 8;
        return 0xFF000000u | (i * 0x00010101u);
    });
}
