// Block and stretch transfers: the checks, the same-size copy, nearest neighbour and the bilinear
// enlarger; the kernel resampler is in Raster32Resampler.cpp.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Raster32BlendFast.h"
#include "Raster32LowLevel.h"
#include "Raster32Parallel.h"
#include "Raster32ResamplerKernels.h"
#include "Raster32Transforms.h"

namespace {

// A rectangle in 64-bit coordinates, so offsets far outside either bitmap cannot wrap.
struct TRect64 {
    // Used for the clip arithmetic of BlockTransfer and StretchTransfer: adding an offset of up to
    // 2^31 to a 32-bit edge stays exact.
    int64_t Left, Top, Right, Bottom;
};

TRect64 Rect64(const TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

TRect64 Intersect(const TRect64& A, const TRect64& B)
{
    return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

// An intersection of disjoint rectangles yields Right below Left, which counts as empty here as
// well.
bool IsEmpty(const TRect64& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// Only called with rectangles that lie inside a bitmap.
TRect Narrow(const TRect64& R)
{
    return {static_cast<int32_t>(R.Left), static_cast<int32_t>(R.Top), static_cast<int32_t>(R.Right),
            static_cast<int32_t>(R.Bottom)};
}

// Throws for a null or empty bitmap; the destination is checked first.
void CheckBitmaps(TBitmap32* Dst, TBitmap32* Src)
{
    if (Dst == nullptr || Dst->Empty())
        throw ETransformError("Destination bitmap is nil or empty");
    if (Src == nullptr || Src->Empty())
        throw ETransformError("Source bitmap is nil or empty");
}

// An empty rectangle is not an error and returns false, so the caller draws nothing; a non-empty
// one must lie inside Src or an exception is thrown.
bool CheckSrcRect(TBitmap32* Src, const TRect& SrcRect)
{
    if (IsRectEmpty(SrcRect))
        return false;
    if (SrcRect.Left < 0 || SrcRect.Top < 0 || SrcRect.Right > Src->Width() || SrcRect.Bottom > Src->Height())
        throw ETransformError("Source rectangle is invalid");
    return true;
}

// Rows can be split over threads only when no pixel written is read afterwards and no handler can
// see the order.
bool RowsIndependent(TBitmap32* Dst, TBitmap32* Src, TDrawMode CombineOp)
{
    // Drawing a bitmap onto itself reads rows that other rows may already have written, and a
    // custom handler may depend on the order of calls; both cases run on one thread from the top
    // row.
    return Dst != Src && CombineOp != dmCustom;
}

// Same-size copy of DstRect (already clipped) from the area of Src that starts at (SrcX, SrcY).
void BlendBlock(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, int32_t SrcX, int32_t SrcY,
                TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack)
{
    // w and h come from the clipped rectangle; row j of DstRect reads row SrcY + j of Src,
    // starting at column SrcX.
    const int w = DstRect.Right - DstRect.Left;
    const int h = DstRect.Bottom - DstRect.Top;
    const uint32_t master = Src->MasterAlpha();
    auto rows = [&](int32_t Lo, int32_t Hi) {
        for (int32_t j = Lo; j < Hi; ++j) {
            const TColor32* s = Src->PixelPtr(SrcX, SrcY + j);
            TColor32* d = Dst->PixelPtr(DstRect.Left, DstRect.Top + j);
            switch (CombineOp) {
            case dmOpaque:
                MoveLongword(s, d, w);
                break;
            case dmBlend:
                // A master alpha of 255 or more needs no extra scaling, so the plain line blend is
                // used; below that the blend also takes master.
                if (master >= 255)
                    BlendLineFast(s, d, w);
                else
                    BlendLineExFast(s, d, w, master);
                break;
            case dmCustom:
                for (int i = 0; i < w; ++i)
                    CombineCallBack(s[i], d[i], master);
                break;
            }
        }
    };
    // rows takes a half-open range of rows; ParallelFor receives the row count and the row width,
    // else the whole range runs here in order.
    if (RowsIndependent(Dst, Src, CombineOp))
        ParallelFor(h, w, rows);
    else
        rows(0, h);
}

// Trunc of a non-negative map position, kept inside Lo..Hi.
int32_t MapPos(double V, int32_t Lo, int32_t Hi)
{
    // The negated test also sends NaN to Lo.
    if (!(V >= Lo))
        return Lo;
    if (V >= Hi)
        return Hi;
    return static_cast<int32_t>(V);
}

void StretchNearest(TBitmap32* Dst, const TRect& DstRect, const TRect& Clip, TBitmap32* Src, const TRect& SrcRect,
                    TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack)
{
    // Rejects a source rectangle that reaches outside Src before any row is read.
    if (SrcRect.Left < 0 || SrcRect.Top < 0 || SrcRect.Right > Src->Width() || SrcRect.Bottom > Src->Height())
        throw Exception("Invalid SrcRect");
    const int64_t srcW = static_cast<int64_t>(SrcRect.Right) - SrcRect.Left;
    const int64_t srcH = static_cast<int64_t>(SrcRect.Bottom) - SrcRect.Top;
    const int64_t dstW = static_cast<int64_t>(DstRect.Right) - DstRect.Left;
    const int64_t dstH = static_cast<int64_t>(DstRect.Bottom) - DstRect.Top;
    const int cw = Clip.Right - Clip.Left;
    const int ch = Clip.Bottom - Clip.Top;

    // Positions are clamped to the source rectangle: the single-precision factor can carry a product
    // past its last pixel on destinations of 2^24 pixels and more.
    std::vector<int32_t> mapX(static_cast<size_t>(cw));
    // A destination narrower than 2 pixels samples only the middle source column, e.g. SrcRect
    // 0..10 gives column (0 + 10 - 1) / 2 = 4.
    if (dstW < 2) {
        std::fill(mapX.begin(), mapX.end(), (SrcRect.Left + SrcRect.Right - 1) / 2);
    } else {
        // Column i of the clip maps to (Clip.Left - DstRect.Left + i) * srcW / dstW +
        // SrcRect.Left, truncated; e.g. srcW 100 and dstW 400 give sx 0.25, so column 10 maps to
        // 2.5, source column 2.
        const float sx = static_cast<float>(static_cast<double>(srcW) / static_cast<double>(dstW));
        const int64_t d0 = static_cast<int64_t>(Clip.Left) - DstRect.Left;
        for (int i = 0; i < cw; ++i)
            mapX[static_cast<size_t>(i)] =
                MapPos(static_cast<double>(d0 + i) * sx + SrcRect.Left, SrcRect.Left, SrcRect.Right - 1);
    }
    // Rows follow the same rule as columns: sy is 0 for a destination under 2 rows high, where
    // mapY returns the middle source row instead.
    const float sy = dstH < 2 ? 0.0f : static_cast<float>(static_cast<double>(srcH) / static_cast<double>(dstH));
    const int64_t e0 = static_cast<int64_t>(Clip.Top) - DstRect.Top;
    auto mapY = [&](int32_t j) {
        if (dstH < 2)
            return (SrcRect.Top + SrcRect.Bottom - 1) / 2;
        return MapPos(static_cast<double>(e0 + j) * sy + SrcRect.Top, SrcRect.Top, SrcRect.Bottom - 1);
    };
    const uint32_t master = Src->MasterAlpha();

    auto rows = [&](int32_t Lo, int32_t Hi) {
        // Non-opaque modes gather the sampled source pixels into line first, because the line
        // blends and the handler work on arrays; dmOpaque writes straight into the destination and
        // needs no buffer.
        std::vector<TColor32> line(CombineOp == dmOpaque ? 0 : static_cast<size_t>(cw));
        int32_t lastRow = -1;
        for (int32_t j = Lo; j < Hi; ++j) {
            const int32_t sRow = mapY(j);
            TColor32* d = Dst->PixelPtr(Clip.Left, Clip.Top + j);
            if (CombineOp == dmOpaque) {
                // When consecutive destination rows map to the same source row, the row just
                // written above is copied; lastRow starts at -1 in each range, so the first row of
                // a range is always sampled and the row above it was written by this same call.
                if (sRow == lastRow) {
                    MoveLongword(d - Dst->Width(), d, cw);
                } else {
                    const TColor32* s = Src->ScanLine(sRow);
                    for (int i = 0; i < cw; ++i)
                        d[i] = s[mapX[static_cast<size_t>(i)]];
                }
                lastRow = sRow;
                continue;
            }
            // line is rebuilt only when the source row changes; blending does not alter line, so
            // the cached samples stay valid for the next row.
            if (sRow != lastRow) {
                const TColor32* s = Src->ScanLine(sRow);
                for (int i = 0; i < cw; ++i)
                    line[static_cast<size_t>(i)] = s[mapX[static_cast<size_t>(i)]];
                lastRow = sRow;
            }
            if (CombineOp == dmBlend) {
                if (master >= 255)
                    BlendLineFast(line.data(), d, cw);
                else
                    BlendLineExFast(line.data(), d, cw, master);
            } else {
                for (int i = 0; i < cw; ++i)
                    CombineCallBack(line[static_cast<size_t>(i)], d[i], master);
            }
        }
    };
    if (RowsIndependent(Dst, Src, CombineOp))
        ParallelFor(ch, cw, rows);
    else
        rows(0, ch);
}

// One bilinear entry: Weight (0..256) belongs to Pos, 256 - Weight to Pos + 1.
struct TLinearEntry {
    // Whole source position; the second column or row is Pos + 1.
    int32_t Pos;
    int32_t Weight;
};

std::vector<TLinearEntry> LinearEntries(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                                        int32_t SrcHi)
{
    const int64_t srcW = static_cast<int64_t>(SrcHi) - SrcLo;
    const int64_t dstW = static_cast<int64_t>(DstHi) - DstLo;
    const int n = ClipHi - ClipLo;
    const float s = static_cast<float>(static_cast<double>(srcW) / static_cast<double>(dstW));
    const int64_t d0 = static_cast<int64_t>(ClipLo) - DstLo;
    std::vector<TLinearEntry> map(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Pixel centres are matched: destination centre d + 0.5 maps to source position (d + 0.5)
        // * s, and 0.5 is taken off to return to a pixel index.
        float x = static_cast<float>((static_cast<double>(d0 + i) + 0.5) * s + SrcLo - 0.5);
        // Kept inside the source rectangle, not merely the bitmap: the half pixel before its first
        // column would otherwise mix in the column left of (above) it. Both bounds agree for a
        // rectangle that starts at 0; at the far end x stays below SrcHi - 0.5 except where single
        // precision fails on huge coordinates.
        if (x < SrcLo)
            x = static_cast<float>(SrcLo);
        if (x > SrcHi - 1)
            x = static_cast<float>(SrcHi - 1);
        const double fl = std::floor(static_cast<double>(x));
        // Example, source 0..2 enlarged to 0..4 (s = 0.5): positions -0.25, 0.25, 0.75 and 1.25
        // are clamped to 0 and 1 at the ends, giving {0,256}, {0,192}, {0,64}, {1,256}; the loop
        // below turns the last into {0,0}, all weight on column 1.
        const int32_t weight = 256 - static_cast<int32_t>(Round((static_cast<double>(x) - fl) * 256));
        map[static_cast<size_t>(i)] = {static_cast<int32_t>(fl), weight};
    }
    // The last source column takes the full weight, so the second column stays inside the rectangle.
    for (int i = n - 1; i >= 0; --i) {
        TLinearEntry& e = map[static_cast<size_t>(i)];
        if (e.Pos != SrcHi - 1)
            break;
        // Pos moves back one with weight 0, so all weight lands on Pos + 1 = SrcHi - 1 and no
        // column at SrcHi is needed; a source one pixel wide keeps Pos with weight 256 instead.
        if (e.Pos > SrcLo)
            e = {e.Pos - 1, 0};
        else
            e = {e.Pos, 256};
    }
    return map;
}

// The two channel pairs of a pixel blended between rows: red-blue and alpha-green, each $00XX00XX.
struct TColumnPair {
    uint32_t RB;
    uint32_t AG;
};

// Each channel sits in its own 16-bit lane, and 255 * WY + 255 * (256 - WY) = 65280 never spills
// into the next lane.
inline TColumnPair BlendRows(const TColor32* Upper, const TColor32* Lower, int32_t Column, uint32_t WY)
{
    // A row of weight 0 is not read.
    const uint32_t c0 = WY != 0 ? Upper[Column] : 0;
    const uint32_t c2 = WY != 256 ? Lower[Column] : 0;
    const uint32_t iw = 256 - WY;
    // Both halves come back as $00XX00XX after the shift by 8, ready for the column weights in
    // StretchLinear.
    return {(((c0 & 0x00FF00FFu) * WY + (c2 & 0x00FF00FFu) * iw) >> 8) & 0x00FF00FFu,
            ((((c0 >> 8) & 0x00FF00FFu) * WY + ((c2 >> 8) & 0x00FF00FFu) * iw) >> 8) & 0x00FF00FFu};
}

void StretchLinear(TBitmap32* Dst, const TRect& DstRect, const TRect& Clip, TBitmap32* Src, const TRect& SrcRect,
                   TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack)
{
    const std::vector<TLinearEntry> mapX =
        LinearEntries(DstRect.Left, DstRect.Right, Clip.Left, Clip.Right, SrcRect.Left, SrcRect.Right);
    const std::vector<TLinearEntry> mapY =
        LinearEntries(DstRect.Top, DstRect.Bottom, Clip.Top, Clip.Bottom, SrcRect.Top, SrcRect.Bottom);
    const int cw = Clip.Right - Clip.Left;
    const int ch = Clip.Bottom - Clip.Top;
    const uint32_t master = Src->MasterAlpha();

    auto rows = [&](int32_t Lo, int32_t Hi) {
        std::vector<TColor32> line(static_cast<size_t>(cw));
        for (int32_t j = Lo; j < Hi; ++j) {
            const TLinearEntry ey = mapY[static_cast<size_t>(j)];
            const uint32_t wy = static_cast<uint32_t>(ey.Weight);
            // A row whose weight is 0 is never looked up, so with a source one pixel high the row
            // at Pos + 1, outside the rectangle, is not read.
            const TColor32* upper = wy != 0 ? Src->ScanLine(ey.Pos) : nullptr;
            const TColor32* lower = wy != 256 ? Src->ScanLine(ey.Pos + 1) : nullptr;
            int32_t lastX = -1;
            bool haveL = false, haveR = false;
            TColumnPair l{0, 0}, r{0, 0};
            for (int i = 0; i < cw; ++i) {
                const TLinearEntry ex = mapX[static_cast<size_t>(i)];
                // Consecutive destination columns often share a source column pair; the two
                // row-blended columns l and r are recomputed only when Pos changes.
                if (ex.Pos != lastX) {
                    lastX = ex.Pos;
                    haveL = haveR = false;
                }
                const uint32_t wx = static_cast<uint32_t>(ex.Weight);
                // A column of weight 0 is not read.
                if (wx != 0 && !haveL) {
                    l = BlendRows(upper, lower, ex.Pos, wy);
                    haveL = true;
                }
                if (wx != 256 && !haveR) {
                    r = BlendRows(upper, lower, ex.Pos + 1, wy);
                    haveR = true;
                }
                // A side that was not read contributes nothing to the pixel.
                const uint32_t lw = haveL ? wx : 0, rw = haveR ? 256 - wx : 0;
                const uint32_t lag = haveL ? l.AG : 0, lrb = haveL ? l.RB : 0;
                const uint32_t rag = haveR ? r.AG : 0, rrb = haveR ? r.RB : 0;
                // AG is $00AA00GG, so multiplying by weights that sum to 256 puts alpha and green
                // straight into their bytes under the FF00FF00 mask, while red and blue are
                // shifted back down by 8.
                line[static_cast<size_t>(i)] =
                    ((lag * lw + rag * rw) & 0xFF00FF00u) | (((lrb * lw + rrb * rw) >> 8) & 0x00FF00FFu);
            }
            TColor32* d = Dst->PixelPtr(Clip.Left, Clip.Top + j);
            switch (CombineOp) {
            case dmOpaque:
                MoveLongword(line.data(), d, cw);
                break;
            case dmBlend:
                BlendLineExFast(line.data(), d, cw, master);
                break;
            case dmCustom:
                for (int i = 0; i < cw; ++i)
                    CombineCallBack(line[static_cast<size_t>(i)], d[i], master);
                break;
            }
        }
    };
    // Passes cw * 4 as the row figure, where the other two paths pass the plain width.
    if (RowsIndependent(Dst, Src, CombineOp))
        ParallelFor(ch, static_cast<int64_t>(cw) * 4, rows);
    else
        rows(0, ch);
}

}  // namespace

void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& DstClip, TBitmap32* Src,
                   const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack)
{
    // A null or empty source just draws nothing, so of CheckBitmaps only the destination test can
    // throw here.
    if (Src == nullptr || Src->Empty())
        return;
    CheckBitmaps(Dst, Src);
    // dmCustom without a handler falls back to a plain copy; blending with master alpha 0 would
    // change no pixel, so nothing is drawn.
    if (CombineOp == dmCustom && !CombineCallBack)
        CombineOp = dmOpaque;
    else if (CombineOp == dmBlend && Src->MasterAlpha() == 0)
        return;
    const TRect64 clip = Intersect(Rect64(DstClip), Rect64(Dst->BoundsRect()));
    TRect64 area = Intersect(Rect64(SrcRect), Rect64(Src->BoundsRect()));
    const int64_t dx = static_cast<int64_t>(DstX) - SrcRect.Left;
    const int64_t dy = static_cast<int64_t>(DstY) - SrcRect.Top;
    // Example: DstX -5 and SrcRect 0..10 give dx = -5; the source area shifts to -5..5, the clip
    // cuts it to 0..5, and its source start is 0 - (-5) = 5. Edges stay in 64 bits until the
    // result, now inside Dst, is narrowed.
    area = Intersect({area.Left + dx, area.Top + dy, area.Right + dx, area.Bottom + dy}, clip);
    if (IsEmpty(area))
        return;
    // EMMS runs after the blend on both the normal and the exceptional path, so MMX state from the
    // line blends is cleared either way.
    try {
        BlendBlock(Dst, Narrow(area), Src, static_cast<int32_t>(area.Left - dx), static_cast<int32_t>(area.Top - dy),
                   CombineOp, CombineCallBack);
    } catch (...) {
        EMMS();
        throw;
    }
    EMMS();
}

void StretchTransfer(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                     TStretchFilter StretchFilter, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack)
{
    if (Src == nullptr || Src->Empty())
        return;
    CheckBitmaps(Dst, Src);
    if (!CheckSrcRect(Src, SrcRect))
        return;
    // The clip combines the destination clip, Dst's bounds and DstRect; pixels of DstRect outside
    // it are not written but still set the scale.
    const TRect64 clip64 = Intersect(Intersect(Rect64(DstClip), Rect64(Dst->BoundsRect())), Rect64(DstRect));
    if (IsEmpty(clip64))
        return;
    const TRect clip = Narrow(clip64);
    if (CombineOp == dmCustom && !CombineCallBack)
        CombineOp = dmOpaque;
    else if (CombineOp == dmBlend && Src->MasterAlpha() == 0)
        return;
    const int64_t srcW = SrcRect.Right - SrcRect.Left;
    const int64_t srcH = SrcRect.Bottom - SrcRect.Top;
    const int64_t dstW = static_cast<int64_t>(DstRect.Right) - DstRect.Left;
    const int64_t dstH = static_cast<int64_t>(DstRect.Bottom) - DstRect.Top;
    try {
        // Equal sizes need no resampling and take the block copy whatever the filter; the source
        // start is offset by how far the clip begins inside DstRect.
        if (dstW == srcW && dstH == srcH) {
            BlendBlock(Dst, clip, Src, SrcRect.Left + clip.Left - DstRect.Left, SrcRect.Top + clip.Top - DstRect.Top,
                       CombineOp, CombineCallBack);
        } else if (StretchFilter == sfNearest) {
            StretchNearest(Dst, DstRect, clip, Src, SrcRect, CombineOp, CombineCallBack);
        } else if (StretchFilter == sfLinear && dstW > srcW && dstH > srcH) {
            StretchLinear(Dst, DstRect, clip, Src, SrcRect, CombineOp, CombineCallBack);
        } else {
            Resample(Dst, DstRect, clip, Src, SrcRect, StretchFilter, CombineOp, CombineCallBack);
        }
    } catch (...) {
        EMMS();
        throw;
    }
    EMMS();
}

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect)
{
    if (Dst == nullptr || Empty() || Dst->Empty())
        return;
    // Draws the whole bitmap with its own filter, draw mode and handler, clipped to Dst's bounds;
    // AreaChanged gets DstRect as given, not clipped.
    StretchTransfer(Dst, DstRect, Dst->BoundsRect(), this, BoundsRect(), StretchFilter(), DrawMode(), OnPixelCombine);
    Dst->AreaChanged(DstRect);
}
