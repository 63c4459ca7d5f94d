// Vector forms of the blend line routines: the same results as BlendLine and BlendLineEx, bit for bit,
// four pixels per step.
#pragma once

#include "Raster32Blend.h"

void BlendLineFast(const TColor32* Src, TColor32* Dst, int Count);
void BlendLineExFast(const TColor32* Src, TColor32* Dst, int Count, uint32_t M);

// Whether the processor runs AVX2 instructions (checked once).
bool HasAVX2();
