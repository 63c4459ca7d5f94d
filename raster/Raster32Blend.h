// Colour mixing: weighted combination and alpha blending of single colours and runs. The integer forms
// below are the reference every fast path must match bit for bit.
#pragma once

#include <cstdint>

#include "Raster32Types.h"

// Whether the processor has MMX, recorded at start-up (every x86-64 processor has).
extern bool MMXActive;
void InitRaster32Blend();

namespace blend_detail {
// ((X_c x W + 128) shr 8) for every channel, two channels per multiplication.
inline uint32_t Scale(uint32_t X, uint32_t W)
{
    const uint32_t lo = (((X & 0x00FF00FFu) * W + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t hi = ((((X & 0xFF00FF00u) >> 8) * W + 0x00800080u)) & 0xFF00FF00u;
    return lo | hi;
}
inline uint32_t Mix(uint32_t X, uint32_t Y, uint32_t W) { return Scale(X, W) + Scale(Y, 255 - W); }
inline uint32_t MixRGB(uint32_t X, uint32_t Y, uint32_t W) { return Mix(X & 0x00FFFFFFu, Y & 0x00FFFFFFu, W); }
}  // namespace blend_detail

inline TColor32 CombineReg(TColor32 X, TColor32 Y, uint32_t W)
{
    const uint32_t w = W & 0xFFFFu;
    if (w == 0)
        return Y;
    if (w == 255)
        return X;
    return blend_detail::Mix(X, Y, w);
}

inline void CombineMem(TColor32 F, TColor32& B, uint32_t W)
{
    if (W == 0)
        return;
    if (W == 255) {
        B = F;
        return;
    }
    B = blend_detail::MixRGB(F, B, W);
}

inline TColor32 BlendReg(TColor32 F, TColor32 B)
{
    const uint32_t a = F >> 24;
    if (a == 255)
        return F;
    if (a == 0)
        return B;
    return blend_detail::Mix(F, B, a);
}

inline void BlendMem(TColor32 F, TColor32& B)
{
    const uint32_t a = F >> 24;
    if (a == 0)
        return;
    if (a == 255) {
        B = F;
        return;
    }
    B = blend_detail::Mix(F, B, a);
}

inline TColor32 BlendRegEx(TColor32 F, TColor32 B, uint32_t M)
{
    const uint32_t a = F >> 24;
    const uint32_t w = ((M + 1) * a) >> 8;
    if (a == 0 || w == 0)
        return B;
    return blend_detail::MixRGB(F, B, w);
}

inline void BlendMemEx(TColor32 F, TColor32& B, uint32_t M)
{
    const uint32_t a = F >> 24;
    const uint32_t w = ((M + 1) * a) >> 8;
    if (a == 0 || w == 0)
        return;
    B = blend_detail::MixRGB(F, B, w);
}

inline void BlendLine(const TColor32* Src, TColor32* Dst, int Count)
{
    for (int i = 0; i < Count; ++i)
        BlendMem(Src[i], Dst[i]);
}

inline void BlendLineEx(const TColor32* Src, TColor32* Dst, int Count, uint32_t M)
{
    for (int i = 0; i < Count; ++i)
        BlendMemEx(Src[i], Dst[i], M);
}

// Clears the processor's MMX state after blending; the integer forms leave none.
inline void EMMS() {}
