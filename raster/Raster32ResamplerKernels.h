// The resampler's two passes in a plain integer form (the reference) and an AVX2 form that gives the
// same results; the resampler picks one per call.
#pragma once

#include <cstdint>
#include <vector>

#include "Raster32Transforms.h"

namespace resampler_detail {

// A mapping table laid out flat: cluster i holds entries Start[i] .. Start[i+1]-1.
struct TFlatTable {
    std::vector<int32_t> Start;
    std::vector<int32_t> Pos;
    std::vector<int32_t> Weight;
    // Smallest and largest position of each cluster.
    std::vector<int32_t> ClusterMin;
    std::vector<int32_t> ClusterMax;
    // The largest sum of absolute weights of one cluster, and the largest absolute weight.
    int64_t MaxAbsSum = 0;
    int32_t MaxAbsWeight = 0;
};

TFlatTable Flatten(const TMappingTable& Table);

// Vertical pass: for columns 0..Count-1 of the rows Rows[0..Taps-1] (each pointing at the first
// column in use), Sums[4 c + k] = sum over t of byte k of Rows[t][c] x Weight[t]; bytes are blue,
// green, red, alpha.
void VerticalPassPlain(const TColor32* const* Rows, const int32_t* Weight, int Taps, int Count, int32_t* Sums);
// Needs AVX2 and weights inside -32768..32767.
void VerticalPassAVX2(const TColor32* const* Rows, const int32_t* Weight, int Taps, int Count, int32_t* Sums);

// Horizontal pass: output pixel x sums Sums[4 Pos[e] + k] x Weight[e] over its entries
// Start[x] .. Start[x+1]-1 (Pos relative to the buffer's first column), clamps each channel sum to
// 0..$FF0000 and keeps its upper byte.
void HorizontalPassPlain(const int32_t* Sums, const int32_t* Start, const int32_t* Pos, const int32_t* Weight,
                         int Count, TColor32* Out);
// Needs AVX2 and channel sums that fit 32 signed bits.
void HorizontalPassAVX2(const int32_t* Sums, const int32_t* Start, const int32_t* Pos, const int32_t* Weight,
                        int Count, TColor32* Out);

// Clears the cache of prepared mapping tables (tests, and memory after large work).
void ClearMappingCache();

}  // namespace resampler_detail

// The two-pass kernel resampler: Clip lies inside DstRect and Dst, SrcRect inside Src, both non-empty.
void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& Clip, TBitmap32* Src, const TRect& SrcRect,
              TStretchFilter Filter, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack);
