// The filter host's tiles: input, output and mask tiles cut from the bitmaps on request, the write-back
// of finished output tiles, and the display of a plug-in's own pixels.
#include "PSFilterHost.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "Modules.h"
#include "Raster32Blend.h"

using namespace plugin_abi;

namespace {

// Cuts the plug-in's requested input, output and mask rectangles out of the host's 32-bit bitmaps
// into byte-interleaved blocks, and writes finished output blocks back into Buffer. AdvanceState
// drives each step. It fills the input tile from FInBuffer, and it flushes the previous pending
// output before filling a new output tile. It then records that tile in FPending, so FlushOutput
// can copy it back later using the host's own record of its layout. An input or output tile is
// reused when a new request lies inside the last one with the same layout. DoDisplayPixels draws a
// plug-in's pixel map only through painters registered by a live TPSDisplayContext.
TRect Intersect(const TRect& A, const TRect& B)
{
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    // An empty overlap is collapsed to zero width at Left rather than left inverted, so Width() is
    // never negative. For example, spans 0..10 and 20..30 give Left 20 and Right 10, and Right
    // then becomes 20.
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

// Edges count as inside, so a rectangle equal to B is inside B.
bool Inside(const TRect& A, const TRect& B)
{
    return A.Left >= B.Left && A.Top >= B.Top && A.Right <= B.Right && A.Bottom <= B.Bottom;
}

// Plane 0 red, 1 green, 2 blue of a 32-bit colour.
inline uint8_t Channel(TColor32 C, int Plane) { return static_cast<uint8_t>(C >> (16 - 8 * Plane)); }

// Replaces one byte of C, using the same plane-to-shift mapping as Channel. Plane 1 has shift 8,
// so 0x00112233 with Value 0xAA becomes 0x0011AA33. The top byte is never touched.
inline TColor32 WithChannel(TColor32 C, int Plane, uint8_t Value)
{
    const int shift = 16 - 8 * Plane;
    return (C & ~(TColor32{0xFF} << shift)) | (TColor32{Value} << shift);
}

// The rate of a 16.16 sampling request: its integer part, at least 1 (the host offers no sampling).
int32_t RateOf(plugin_abi::Fixed Rate) { return std::max<int32_t>(Rate >> 16, 1); }

// The part of a sampled image whose every pixel (x * Rate, y * Rate) lies inside W x H.
TRect SampledBounds(const TRect& Image, int32_t Rate)
{
    // Rounds up so the last partial step still gets a pixel. Width 10 at rate 4 gives (10+3)/4 = 3
    // columns, which sample x = 0, 4 and 8, all below 10.
    return TRect{0, 0, (Image.Width() + Rate - 1) / Rate, (Image.Height() + Rate - 1) / Rate};
}

// Whether a block of Need bytes may be handed out: never above the hard limit, and for a request that
// reaches outside the image no more than the margin beyond the whole image's tile.
bool TileSizeAllowed(int64_t Need, int64_t WholeImage)
{
    return Need <= PSMaxTileBytes && Need <= WholeImage + PSTileMarginBytes;
}

uint8_t* AllocateZeroed(int64_t Size)
{
    // The block is zeroed, so dummy planes and everything outside the clipped image area read as
    // 0. A size of 0 still allocates one byte, so a null result means only that the allocation
    // failed.
    return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(std::max<int64_t>(Size, 1)), 1));
}

std::vector<QPainter*>& DisplayPainters()
{
    // One list for the whole program, holding the painter of every TPSDisplayContext now alive.
    static std::vector<QPainter*> painters;
    return painters;
}

}  // namespace

// Gives the largest rectangle at the origin that fits Buffer, FInBuffer and, when present, Mask.
// For example, 640x480 output and 600x500 input give 600x480. The result is empty when either
// image bitmap has no pixels, so every tile routine then clips to nothing.
TRect TPSFilterHost::ImageBounds() const
{
    // The caller promises equal sizes; reading and writing stay inside every bitmap even when it errs.
    if (Buffer == nullptr || Buffer->Bits() == nullptr || FInBuffer->Bits() == nullptr)
        return TRect{};
    int w = std::min(Buffer->Width(), FInBuffer->Width());
    int h = std::min(Buffer->Height(), FInBuffer->Height());
    if (Mask != nullptr) {
        w = std::min(w, Mask->Width());
        h = std::min(h, Mask->Height());
    }
    return TRect{0, 0, w, h};
}

// Drops both cached tiles, any output not yet written back, and the mask block, so the next
// AdvanceState allocates fresh ones. A pending output is discarded, not flushed.
void TPSFilterHost::ResetTiles()
{
    FInTile = TTile{};
    FOutTile = TTile{};
    FPending = TPendingOutput{};
    FMaskBlock.reset();
}

// Serves the plug-in's advance-state call by filling the input tile, then the output tile, then
// the mask tile, each only when its rectangle is non-empty. The first error met is returned, but
// the later tiles are still attempted.
OSErr TPSFilterHost::AdvanceState()
{
    if (OnAdvanceState)
        OnAdvanceState(this);
    FilterRecord& r = FFilterRecord;
    OSErr result = noErr;
    if (!IsEmptyRect16(r.inRect)) {
        void* data = nullptr;
        // Input is sampled at the plug-in's inputRate, whereas the output tile below is always cut
        // at rate 1 (FixedOne).
        result = FillImageTile(FInTile, r.inRect, r.inputRate, r.inLoPlane, r.inHiPlane, r.inPreDummyPlanes,
                               r.inPostDummyPlanes, data, r.inRowBytes, r.inColumnBytes, r.inPlaneBytes);
        r.inData = data;
    }
    if (!IsEmptyRect16(r.outRect)) {
        // The previous output must be written into Buffer first, because FillImageTile may replace
        // FOutTile's block, and FPending.Data points into that block.
        FlushOutput();
        void* data = nullptr;
        const OSErr err = FillImageTile(FOutTile, r.outRect, FixedOne, r.outLoPlane, r.outHiPlane, r.outPreDummyPlanes,
                                        r.outPostDummyPlanes, data, r.outRowBytes, r.outColumnBytes, r.outPlaneBytes);
        r.outData = data;
        if (err == noErr) {
            // Written back from the host's own record of the tile: the plug-in may change the fields.
            FPending.Valid = true;
            // At rate 1 the sampled bounds equal ImageBounds, so this is the same clip
            // FillImageTile used, and the block's first byte sits at this rectangle's top-left.
            FPending.Rect = Intersect(Rect16ToRect(r.outRect), ImageBounds());
            // The planes are clamped exactly as FillImageTile clamps them, so the write-back walks
            // the same columns the tile was laid out with.
            FPending.Lo = std::clamp<int>(r.outLoPlane, 0, 2);
            FPending.Hi = std::clamp<int>(r.outHiPlane, 0, 2);
            FPending.Pre = std::max<int>(r.outPreDummyPlanes, 0);
            FPending.ColumnBytes = r.outColumnBytes;
            FPending.RowBytes = r.outRowBytes;
            FPending.Data = static_cast<const uint8_t*>(data);
        } else if (result == noErr) {
            result = err;
        }
    }
    // The mask is cut only when the plug-in asks for a mask rectangle, the record says there is a
    // mask, and the host has a mask bitmap.
    if (!IsEmptyRect16(r.maskRect) && r.haveMask && Mask != nullptr) {
        const OSErr err = FillMaskTile();
        if (result == noErr)
            result = err;
    }
    return result;
}

// Hands out a tile for Request at the given sampling rate. Each pixel becomes a column of pre
// dummy bytes, then planes lo..hi, then post dummy bytes. It reuses Tile's block when the layout
// matches and the request fits inside it; otherwise it allocates a zeroed block and copies the
// clipped area from FInBuffer. Because output tiles are also filled from FInBuffer, an output tile
// starts as a copy of the input.
OSErr TPSFilterHost::FillImageTile(TTile& Tile, const Rect16& Request, plugin_abi::Fixed Rate, int16_t LoPlane, int16_t HiPlane,
                                   int16_t PreDummy, int16_t PostDummy, void*& Data, int32_t& RowBytes,
                                   int32_t& ColumnBytes, int32_t& PlaneBytes)
{
    // A refused request leaves the plug-in without data rather than with the last tile's.
    Data = nullptr;
    RowBytes = 0;
    ColumnBytes = 0;
    PlaneBytes = 0;

    const int32_t rate = RateOf(Rate);
    // Plane numbers outside 0..2 would size or index the tile wrongly.
    const int lo = std::clamp<int>(LoPlane, 0, 2);
    const int hi = std::clamp<int>(HiPlane, 0, 2);
    // With hi below lo there are zero planes, so a column holds only dummy bytes.
    const int planes = std::max(0, hi - lo + 1);
    const int pre = std::max<int>(PreDummy, 0);
    const int post = std::max<int>(PostDummy, 0);
    // For example, one pre dummy plane, planes 0..2 and no post planes give 4 bytes per column.
    const int64_t columnBytes = int64_t{pre} + planes + post;

    const TRect image = ImageBounds();
    const TRect bounds = SampledBounds(image, rate);
    const TRect request = Rect16ToRect(Request);
    const TRect clip = Intersect(request, bounds);
    const int64_t requestW = std::max(0, request.Width());
    const int64_t requestH = std::max(0, request.Height());
    const int64_t clipW = clip.Width();
    const int64_t clipH = clip.Height();
    // Rows cover only the clipped width. A 100-wide request against an 80-wide image at 3 bytes
    // per column gives 240-byte rows, while need still reserves 100 x 3 bytes for each requested
    // row.
    const int64_t rowBytes = clipW * columnBytes;
    // A plug-in may walk its whole request, with either its own row length or the one it is given.
    const int64_t need = std::max(clipH * rowBytes, requestH * requestW * columnBytes);
    const int64_t wholeImage = int64_t{bounds.Width()} * bounds.Height() * columnBytes;
    // The row length must fit the 32-bit row field handed to the plug-in. An oversized or
    // over-margin request is refused with memFullErr, and no data is given.
    if (rowBytes > INT32_MAX || !TileSizeAllowed(need, wholeImage))
        return memFullErr;

    // A cached tile is reusable only when every parameter that shapes its columns matches; the
    // rectangle is checked next.
    const bool sameLayout =
        Tile.Valid && Tile.Rate == rate && Tile.Lo == lo && Tile.Hi == hi && Tile.Pre == pre && Tile.Post == post;
    if (sameLayout && clipW > 0 && clipH > 0 && Inside(clip, Tile.Rect)) {
        // Byte offset of the clip's top-left inside the cached block, using the cached tile's own
        // width. For example, a cached tile 100 wide at 3 bytes per column with the clip starting
        // at (10, 5) gives (5*100+10)*3 = 1530.
        const int64_t offset =
            (int64_t{clip.Top - Tile.Rect.Top} * Tile.Rect.Width() + (clip.Left - Tile.Rect.Left)) * columnBytes;
        // Bytes the plug-in may touch from that offset: every request row but the last at the
        // larger of the two row lengths, plus one last row of the request's width. The cached
        // block is reused only if that walk stays inside it.
        const int64_t walk = (requestH - 1) * std::max(Tile.RowBytes, requestW * columnBytes) + requestW * columnBytes;
        if (offset + walk <= Tile.BlockSize) {
            Data = Tile.Block.get() + offset;
            RowBytes = static_cast<int32_t>(Tile.RowBytes);
            ColumnBytes = static_cast<int32_t>(columnBytes);
            // Planes sit next to each other within a column, one byte apart.
            PlaneBytes = 1;
            return noErr;
        }
    }

    // The cache is invalidated before the allocation, so a failure below leaves no stale tile to
    // be reused. Resetting the block also frees the old one.
    Tile.Valid = false;
    Tile.Block.reset(AllocateZeroed(need));
    if (!Tile.Block) {
        Tile.BlockSize = 0;
        return memFullErr;
    }
    // Recorded as at least 1, matching the single byte AllocateZeroed allocates for a zero size.
    Tile.BlockSize = std::max<int64_t>(need, 1);
    uint8_t* block = Tile.Block.get();
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        // Sampled row y reads source row y * rate, and column x reads source column x * rate. The
        // rounding in SampledBounds keeps both inside ImageBounds.
        const TColor32* src = FInBuffer->ScanLine(y * rate);
        uint8_t* dst = block + (y - clip.Top) * rowBytes + pre;
        // Fast path for plain red, green, blue columns at full rate, with no dummy planes and lo
        // 0. It writes the same bytes the general loop would.
        if (rate == 1 && planes == 3 && columnBytes == 3) {
            for (int32_t x = clip.Left; x < clip.Right; ++x, dst += 3) {
                const TColor32 c = src[x];
                dst[0] = static_cast<uint8_t>(c >> 16);
                dst[1] = static_cast<uint8_t>(c >> 8);
                dst[2] = static_cast<uint8_t>(c);
            }
        } else {
            for (int32_t x = clip.Left; x < clip.Right; ++x, dst += columnBytes) {
                const TColor32 c = src[static_cast<ptrdiff_t>(x) * rate];
                for (int p = 0; p < planes; ++p)
                    dst[p] = Channel(c, lo + p);
            }
        }
    }
    // A tile with an empty clip still hands out the zeroed block, but it is not cached, so the
    // next request allocates again.
    if (clipW > 0 && clipH > 0) {
        Tile.Valid = true;
        Tile.Rect = clip;
        Tile.Rate = rate;
        Tile.Lo = lo;
        Tile.Hi = hi;
        Tile.Pre = pre;
        Tile.Post = post;
        Tile.RowBytes = rowBytes;
    }
    Data = block;
    RowBytes = static_cast<int32_t>(rowBytes);
    ColumnBytes = static_cast<int32_t>(columnBytes);
    PlaneBytes = 1;
    return noErr;
}

// Builds the mask tile as one byte per sampled pixel, read from Mask at (x * rate, y * rate) and
// clipped to the sampled image bounds. FMaskBlock is replaced on each call, so the pointer given
// to the plug-in is valid only until the next mask request or ResetTiles.
OSErr TPSFilterHost::FillMaskTile()
{
    FilterRecord& r = FFilterRecord;
    r.maskData = nullptr;
    r.maskRowBytes = 0;
    const int32_t rate = RateOf(r.maskRate);
    const TRect bounds = SampledBounds(ImageBounds(), rate);
    const TRect request = Rect16ToRect(r.maskRect);
    const TRect clip = Intersect(request, bounds);
    // As with the image tiles, the block is sized for the full request, though only the clip is
    // copied. For example, a 10x10 request clipped to 6x10 allocates 100 bytes and fills the first
    // 60.
    const int64_t need = std::max(int64_t{clip.Width()} * clip.Height(),
                                  int64_t{std::max(0, request.Width())} * std::max(0, request.Height()));
    if (!TileSizeAllowed(need, int64_t{bounds.Width()} * bounds.Height()))
        return memFullErr;
    FMaskBlock.reset(AllocateZeroed(need));
    if (!FMaskBlock)
        return memFullErr;
    uint8_t* dst = FMaskBlock.get();
    for (int32_t y = clip.Top; y < clip.Bottom; ++y)
        for (int32_t x = clip.Left; x < clip.Right; ++x)
            *dst++ = *Mask->ValPtr(x * rate, y * rate);
    r.maskData = FMaskBlock.get();
    // The rows follow each other without gaps, so a row is as long as the clipped tile is wide.
    r.maskRowBytes = clip.Width();
    return noErr;
}

// Writes the pending output tile into Buffer, changing only planes Lo..Hi of each pixel and
// keeping the top byte. With autoMask set and a mask present, it then blends each pixel back
// toward the input by the mask. FPending is cleared before any copying, so a second call does
// nothing.
void TPSFilterHost::FlushOutput()
{
    if (!FPending.Valid)
        return;
    const TPendingOutput p = FPending;
    FPending = TPendingOutput{};
    // Clipped again against the current bounds, so no write leaves the bitmaps even if their sizes
    // changed since the tile was handed out.
    const TRect area = Intersect(p.Rect, ImageBounds());
    if (area.Width() <= 0 || area.Height() <= 0 || p.Data == nullptr)
        return;
    const int planes = std::max(0, p.Hi - p.Lo + 1);
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TColor32* row = Buffer->ScanLine(y);
        // Data starts at p.Rect's top-left, so the row and column offsets are taken relative to
        // p.Rect, not to area.
        const uint8_t* src = p.Data + (y - p.Rect.Top) * p.RowBytes + (area.Left - p.Rect.Left) * p.ColumnBytes + p.Pre;
        // Fast path for packed red, green, blue columns. Like the general loop, it keeps the
        // pixel's top byte.
        if (p.Lo == 0 && planes == 3 && p.ColumnBytes == 3) {
            for (int32_t x = area.Left; x < area.Right; ++x, src += 3)
                row[x] = (row[x] & 0xFF000000u) | (TColor32{src[0]} << 16) | (TColor32{src[1]} << 8) | src[2];
        } else {
            for (int32_t x = area.Left; x < area.Right; ++x, src += p.ColumnBytes) {
                TColor32 c = row[x];
                for (int i = 0; i < planes; ++i)
                    c = WithChannel(c, p.Lo + i, src[i]);
                row[x] = c;
            }
        }
    }
    if (FFilterRecord.autoMask && Mask != nullptr) {
        // A mask value of 255 keeps the filtered pixel, 0 brings the input pixel back.
        for (int32_t y = area.Top; y < area.Bottom; ++y) {
            TColor32* row = Buffer->ScanLine(y);
            const TColor32* in = FInBuffer->ScanLine(y);
            // The mask is read at full rate and by image coordinates, one byte per pixel.
            const uint8_t* m = Mask->ValPtr(0, y);
            for (int32_t x = area.Left; x < area.Right; ++x)
                CombineMem(in[x], row[x], 255u - m[x]);
        }
        EMMS();
    }
    // With DisplayOutput set, the changed area is marked and pending paint messages are processed,
    // so the result shows while the filter runs.
    if (DisplayOutput) {
        Buffer->AreaChanged(area);
        ProcessPaintMessages();
    }
}

// Draws a rectangle of a plug-in's pixel map through the painter behind PlatformContext, reading
// the first three bytes of each column as red, green and blue. A null context is accepted and
// draws nothing, while an unregistered one is refused with paramErr. The copy is clipped to the
// map's bounds and drawn at (DstCol, DstRow), shifted by however much the clip cut off the
// top-left.
OSErr TPSFilterHost::DoDisplayPixels(const PSPixelMap* Source, const VRect* SrcRect, int32_t DstRow, int32_t DstCol,
                                     void* PlatformContext)
{
    if (Source == nullptr || SrcRect == nullptr)
        return paramErr;
    if (PlatformContext == nullptr)
        return noErr;
    QPainter* painter = TPSDisplayContext::Find(PlatformContext);
    if (painter == nullptr || Source->baseAddr == nullptr)
        return paramErr;
    // Only the part of the rectangle that the pixel map covers is read.
    const int32_t top = std::max(SrcRect->top, Source->bounds.top);
    const int32_t left = std::max(SrcRect->left, Source->bounds.left);
    const int32_t bottom = std::min(SrcRect->bottom, Source->bounds.bottom);
    const int32_t right = std::min(SrcRect->right, Source->bounds.right);
    if (bottom <= top || right <= left)
        return noErr;
    const int64_t w = int64_t{right} - left;
    const int64_t h = int64_t{bottom} - top;
    // The pixel count is checked in 64 bits before any bitmap is sized.
    if (w * h > MaxBitmapPixels)
        return memFullErr;
    // An allocation failure in the bitmap becomes memFullErr rather than an exception leaving the
    // plug-in's callback.
    try {
        TBitmap32 picture;
        picture.SetSizeFilledWhole(static_cast<int>(w), static_cast<int>(h));
        if (picture.Bits() == nullptr)
            return memFullErr;
        const auto* base = static_cast<const uint8_t*>(Source->baseAddr);
        for (int32_t row = top; row < bottom; ++row)
            for (int32_t col = left; col < right; ++col) {
                // Offsets are taken from the map's bounds origin and computed in 64 bits, so the
                // pixel at (bounds.top, bounds.left) is the one at baseAddr.
                const uint8_t* p = base + (int64_t{row} - Source->bounds.top) * Source->rowBytes +
                                   (int64_t{col} - Source->bounds.left) * Source->colBytes;
                picture.SetPixel(col - left, row - top, (TColor32{p[0]} << 16) | (TColor32{p[1]} << 8) | p[2]);
            }
        // For example, SrcRect.left 5 clipped to bounds.left 10 places the drawing 5 pixels right
        // of DstCol.
        picture.DrawTo(*painter, DstCol + (left - SrcRect->left), DstRow + (top - SrcRect->top));
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (const Exception&) {
        return memFullErr;
    }
    return noErr;
}

// Registers the painter for the object's lifetime, so Find accepts it as a platform context only
// while this object exists.
TPSDisplayContext::TPSDisplayContext(QPainter& Painter) : FPainter(&Painter) { DisplayPainters().push_back(FPainter); }

// Removes one registration of the painter, so two contexts on the same painter keep it findable
// until both are gone.
TPSDisplayContext::~TPSDisplayContext()
{
    auto& painters = DisplayPainters();
    const auto it = std::find(painters.begin(), painters.end(), FPainter);
    if (it != painters.end())
        painters.erase(it);
}

// Matches Context by address alone against the registered painters; nothing is dereferenced.
QPainter* TPSDisplayContext::Find(void* Context)
{
    for (QPainter* p : DisplayPainters())
        if (p == Context)
            return p;
    return nullptr;
}
