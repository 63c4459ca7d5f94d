// The bilinear blend of four pixels that Transform samples with: the integer form (CombineReg, the
// reference) and an SSE2 form with the same results.
#pragma once

#include <cstdint>

#include "Raster32Types.h"

namespace transform_detail {

// CombineReg(CombineReg(C00, C10, 255 - WX), CombineReg(C01, C11, 255 - WX), 255 - WY), WX and WY 0..255.
TColor32 BilinearPlain(TColor32 C00, TColor32 C10, TColor32 C01, TColor32 C11, uint32_t WX, uint32_t WY);
// The same of Upper[0], Upper[1], Lower[0], Lower[1].
TColor32 BilinearFast(const TColor32* Upper, const TColor32* Lower, uint32_t WX, uint32_t WY);

}  // namespace transform_detail
