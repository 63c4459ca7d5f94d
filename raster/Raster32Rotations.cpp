// Exact mirrors and turns of the 32-bit bitmap by multiples of 90 degrees, in place or into a target.
#include <algorithm>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Raster32.h"

namespace {

// Quarter turns work on square tiles, so that the reads and the strided writes of one tile both
// stay in the cache; inside a tile, blocks of 4 x 4 pixels are turned in registers.
constexpr int TileSize = 32;

// The pixels of Src (W x H) with Left <= x < Right, Top <= y < Bottom, one at a time, into Dst
// (H x W): clockwise pixel (x, y) goes to (H - 1 - y, x), otherwise to (y, W - 1 - x).
void TurnRegion(const TColor32* Src, int W, int H, TColor32* Dst, bool Clockwise, int Left, int Top, int Right,
                int Bottom)
{
    const ptrdiff_t dstStride = H;
    for (int y = Top; y < Bottom; ++y) {
        const TColor32* s = Src + static_cast<ptrdiff_t>(y) * W;
        if (Clockwise) {
            TColor32* d = Dst + (H - 1 - y);
            for (int x = Left; x < Right; ++x)
                d[x * dstStride] = s[x];
        } else {
            TColor32* d = Dst + static_cast<ptrdiff_t>(W - 1) * dstStride + y;
            for (int x = Left; x < Right; ++x)
                d[-x * dstStride] = s[x];
        }
    }
}

#if defined(__SSE2__)
// The 4 x 4 block at S (row stride Ss) turned into the block at D (row stride Ds), whose first
// row receives the turned block's first row.
inline void TurnBlock4(const TColor32* S, ptrdiff_t Ss, TColor32* D, ptrdiff_t Ds, bool Clockwise)
{
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + Ss));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 2 * Ss));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 3 * Ss));
    if (Clockwise) {
        // Row k of the target is column k of the source, bottom to top.
        const __m128i t0 = _mm_unpacklo_epi32(r3, r2);
        const __m128i t1 = _mm_unpacklo_epi32(r1, r0);
        const __m128i t2 = _mm_unpackhi_epi32(r3, r2);
        const __m128i t3 = _mm_unpackhi_epi32(r1, r0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_unpacklo_epi64(t0, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + Ds), _mm_unpackhi_epi64(t0, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 2 * Ds), _mm_unpacklo_epi64(t2, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 3 * Ds), _mm_unpackhi_epi64(t2, t3));
    } else {
        // Row k of the target is column 3 - k of the source, top to bottom.
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
        const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
        const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_unpackhi_epi64(t2, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + Ds), _mm_unpacklo_epi64(t2, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 2 * Ds), _mm_unpackhi_epi64(t0, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 3 * Ds), _mm_unpacklo_epi64(t0, t1));
    }
}
#endif

// Src (W x H) turned into Dst (H x W) by a quarter turn.
void TurnPixels(const TColor32* Src, int W, int H, TColor32* Dst, bool Clockwise)
{
#if defined(__SSE2__)
    const int w4 = W & ~3;
    const int h4 = H & ~3;
    const ptrdiff_t dstStride = H;
    for (int ty = 0; ty < h4; ty += TileSize) {
        const int yEnd = std::min(ty + TileSize, h4);
        for (int tx = 0; tx < w4; tx += TileSize) {
            const int xEnd = std::min(tx + TileSize, w4);
            for (int y = ty; y < yEnd; y += 4)
                for (int x = tx; x < xEnd; x += 4) {
                    const TColor32* s = Src + static_cast<ptrdiff_t>(y) * W + x;
                    TColor32* d = Clockwise ? Dst + x * dstStride + (H - 4 - y)
                                            : Dst + static_cast<ptrdiff_t>(W - 4 - x) * dstStride + y;
                    TurnBlock4(s, W, d, dstStride, Clockwise);
                }
        }
    }
    // The last columns and rows that do not fill a block.
    TurnRegion(Src, W, H, Dst, Clockwise, w4, 0, W, H);
    TurnRegion(Src, W, H, Dst, Clockwise, 0, h4, w4, H);
#else
    for (int ty = 0; ty < H; ty += TileSize)
        for (int tx = 0; tx < W; tx += TileSize)
            TurnRegion(Src, W, H, Dst, Clockwise, tx, ty, std::min(tx + TileSize, W), std::min(ty + TileSize, H));
#endif
}

// Mirrors a square block of N x N pixels at its main diagonal, tile pair by tile pair.
void TransposeSquare(TColor32* Bits, int N)
{
    const ptrdiff_t n = N;
    for (int bi = 0; bi < N; bi += TileSize) {
        const int iEnd = std::min(bi + TileSize, N);
        for (int bj = bi; bj < N; bj += TileSize) {
            const int jEnd = std::min(bj + TileSize, N);
            for (int i = bi; i < iEnd; ++i)
                for (int j = std::max(bj, i + 1); j < jEnd; ++j)
                    std::swap(Bits[i * n + j], Bits[j * n + i]);
        }
    }
}

void ReverseRows(TColor32* Bits, int W, int H)
{
    for (int y = 0; y < H; ++y) {
        TColor32* row = Bits + static_cast<ptrdiff_t>(y) * W;
        std::reverse(row, row + W);
    }
}

void ExchangeRows(TColor32* Bits, int W, int H)
{
    for (int y = 0; y < H / 2; ++y) {
        TColor32* a = Bits + static_cast<ptrdiff_t>(y) * W;
        TColor32* b = Bits + static_cast<ptrdiff_t>(H - 1 - y) * W;
        std::swap_ranges(a, a + W, b);
    }
}

}  // namespace

void TBitmap32::FlipHorz(TBitmap32* Dst)
{
    if (Dst == nullptr || Dst == this) {
        if (FBits != nullptr)
            ReverseRows(FBits, FWidth, FHeight);
        Changed();
        return;
    }
    Dst->BeginUpdate();
    try {
        Dst->SetSizeFilledWhole(FWidth, FHeight);
        if (!Dst->Empty())
            for (int y = 0; y < FHeight; ++y)
                std::reverse_copy(ScanLine(y), ScanLine(y) + FWidth, Dst->ScanLine(y));
    } catch (...) {
        // A refused size leaves the target empty; its listeners still hear of it.
        Dst->EndUpdate();
        Dst->Changed();
        throw;
    }
    Dst->EndUpdate();
    Dst->Changed();
}

void TBitmap32::FlipVert(TBitmap32* Dst)
{
    if (Dst == nullptr || Dst == this) {
        if (FBits != nullptr)
            ExchangeRows(FBits, FWidth, FHeight);
        Changed();
        return;
    }
    Dst->SetSizeFilledWhole(FWidth, FHeight);
    if (!Dst->Empty())
        for (int y = 0; y < FHeight; ++y)
            MoveLongword(ScanLine(y), Dst->ScanLine(FHeight - 1 - y), FWidth);
    Dst->Changed();
}

void TBitmap32::Rotate180(TBitmap32* Dst)
{
    const size_t n = FBits != nullptr ? static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) : 0;
    // Into itself it turns in place: writing pixel N - 1 - k while reading pixel k would overwrite
    // the second half before it is read.
    if (Dst == nullptr || Dst == this) {
        std::reverse(FBits, FBits + n);
        Changed();
        return;
    }
    Dst->SetSizeFilledWhole(FWidth, FHeight);
    if (!Dst->Empty())
        std::reverse_copy(FBits, FBits + n, Dst->Bits());
    Dst->Changed();
}

void TBitmap32::Rotate90(TBitmap32* Dst) { QuarterTurn(Dst, true); }

void TBitmap32::Rotate270(TBitmap32* Dst) { QuarterTurn(Dst, false); }

void TBitmap32::QuarterTurn(TBitmap32* Dst, bool Clockwise)
{
    // Into itself it turns in place: resizing the target first would free the pixels to be read.
    if (Dst == nullptr || Dst == this) {
        QuarterTurnInPlace(Clockwise);
        return;
    }
    Dst->ChangeInUpdate([&] {
        Dst->SetSizeFilledWhole(FHeight, FWidth);
        if (!Dst->Empty())
            TurnPixels(FBits, FWidth, FHeight, Dst->FBits, Clockwise);
    });
}

// Listeners hear what assigning the turned copy would tell them: OnResize (with a new storage
// handle) when the shape changes, then one OnAreaChanged for the whole bitmap and one OnChange.
// The turned pixels are built in a second block that then becomes the bitmap's storage, instead of
// being copied back; a square turns within its own block.
void TBitmap32::QuarterTurnInPlace(bool Clockwise)
{
    const int w = FWidth;
    const int h = FHeight;
    if (w == h) {
        if (FBits != nullptr) {
            TransposeSquare(FBits, w);
            if (Clockwise)
                ReverseRows(FBits, w, h);
            else
                ExchangeRows(FBits, w, h);
        }
        Changed();
        return;
    }
    if (FBits == nullptr) {
        // A shape without pixels (0 x N): only the size turns.
        ChangeInUpdate([&] {
            SetSize(h, w);
        });
        return;
    }
    // Refused storage raises here, before this bitmap has changed.
    TBitmap32 turned;
    turned.SetSizeFilledWhole(h, w);
    TurnPixels(FBits, w, h, turned.FBits, Clockwise);

    ChangeInUpdate([&] {
        FontChanged();
        std::swap(FBits, turned.FBits);
        std::swap(FMappedBytes, turned.FMappedBytes);
        std::swap(FImageView, turned.FImageView);
        std::swap(FOpaqueView, turned.FOpaqueView);
        std::swap(FWidth, turned.FWidth);
        std::swap(FHeight, turned.FHeight);
        HandleChanged();
        Changed();
        Resized();
    });
    // turned now holds the old block and frees it.
}
