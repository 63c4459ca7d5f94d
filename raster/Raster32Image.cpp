// The image control: displayed size and place, the 16.16 mapping cache, invalidation, rendering through the
// paint stages, and the mouse routed through the layers.
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ClassicDraw.h"
#include "Raster32Image.h"
#include "Raster32Transforms.h"
#include "SysUtils.h"

namespace {

// Saturates a 64-bit value to the 32-bit range, so that large scales, offsets or products in the
// mapping code below clamp at the limits rather than wrap to the opposite sign.
int32_t Limit32(int64_t V)
{
    if (V > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (V < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(V);
}

// Empty rectangles are skipped, so an empty starting value does not drag the union out to the
// origin: the union of an empty rect and {5, 5, 10, 10} is {5, 5, 10, 10}, not {0, 0, 10, 10}.
TRect UnionOf(const TRect& A, const TRect& B)
{
    if (IsRectEmpty(A))
        return B;
    if (IsRectEmpty(B))
        return A;
    return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                 std::max(A.Bottom, B.Bottom)};
}

// Fills only the part of R that lies inside Clip; nothing is drawn when the two do not meet.
void FillClipped(TBitmap32* Dest, const TRect& R, const TRect& Clip, TColor32 Color)
{
    TRect r;
    if (IntersectRect(r, R, Clip) && !IsRectEmpty(r))
        Dest->FillRectS(r.Left, r.Top, r.Right, r.Bottom, Color);
}

// Copies R (inside both bitmaps, which have the same size) from Src to Dst.
void CopyArea(TBitmap32* Dst, const TBitmap32* Src, const TRect& R)
{
    // Copies row by row, 4 bytes per pixel, with no bounds check of its own.
    for (int y = R.Top; y < R.Bottom; ++y)
        std::memcpy(Dst->PixelPtr(R.Left, y), Src->PixelPtr(R.Left, y), static_cast<size_t>(R.Width()) * 4);
}

}  // namespace

// The bitmap's pixel changes go through BitmapPixelsChanged, which grows the area by the filter's
// reach. Layer areas given in bitmap coordinates go through BitmapAreaChanged, which maps only the
// corners. Layer areas already in control coordinates go straight to InvalidateArea.
TCustomImage32::TCustomImage32(QWidget* Parent)
    : TCustomPaintBox32(Parent),
      FBitmap(std::make_unique<TBitmap32>()),
      FLayers(std::make_unique<TLayerCollection>(this)),
      FPaintStages(std::make_unique<TPaintStages>())
{
    FBitmap->OnAreaChanged = [this](TObject*, const TRect& Area) { BitmapPixelsChanged(Area); };
    FBitmap->OnResize = [this](TObject*) { BitmapResized(); };
    FLayers->OnAreaChanged = [this](TObject*, const TRect& Area) { BitmapAreaChanged(Area); };
    FLayers->OnControlAreaChanged = [this](TObject*, const TRect& Area) { InvalidateArea(Area); };
    FLayers->OnGDIUpdate = [this](TObject*) { Repaint(); };
    // The layers hold a pointer to the cached transform, not a copy, so they see each refresh made
    // by UpdateCache.
    FLayers->CoordXForm = &FCachedXForm;
    // No EndUpdate for the scratch bitmap appears in this code, so it stays inside an update for
    // the control's life.
    FLayerScratch.BeginUpdate();
    InitDefaultStages();
}

TCustomImage32::~TCustomImage32()
{
    // Raising the update count makes Changed and the Invalidate* methods return early while the
    // members are torn down.
    BeginUpdate();
    // Freeing the layers and the bitmap reports changes and a resize: nobody listens any more.
    FLayers->OnAreaChanged = nullptr;
    FLayers->OnControlAreaChanged = nullptr;
    FLayers->OnGDIUpdate = nullptr;
    FBitmap->OnAreaChanged = nullptr;
    FBitmap->OnResize = nullptr;
    FPaintStages.reset();
    FLayers.reset();
    FBitmap.reset();
}

void TCustomImage32::InitDefaultStages()
{
    struct Entry {
        uint32_t Stage;
        bool DesignTime, RunTime;
        uint32_t Parameter;
    };
    // At run time DoPaintBuffer skips the two frame stages, so the default order is clear
    // background, draw bitmap, then draw layers. The layers stage uses LOB_VISIBLE as its option
    // mask.
    static const Entry defaults[] = {{PST_CLEAR_BACKGND, true, true, 0},
                                     {PST_CONTROL_FRAME, true, false, 0},
                                     {PST_DRAW_BITMAP, true, true, 0},
                                     {PST_BITMAP_FRAME, true, false, 0},
                                     {PST_DRAW_LAYERS, true, true, LOB_VISIBLE}};
    for (const Entry& e : defaults) {
        TPaintStage& s = FPaintStages->Add();
        s.Stage = e.Stage;
        s.DesignTime = e.DesignTime;
        s.RunTime = e.RunTime;
        s.Parameter = e.Parameter;
    }
}

// ---- Properties ----

void TCustomImage32::SetBitmapAlign(TBitmapAlign Value)
{
    // The cache is dropped and Changed is called even when the alignment is unchanged.
    InvalidateCache();
    FBitmapAlign = Value;
    Changed();
}

void TCustomImage32::SetOffsetHorz(float Value)
{
    InvalidateCache();
    if (Value != FOffsetHorz) {
        FOffsetHorz = Value;
        Changed();
    }
}

void TCustomImage32::SetOffsetVert(float Value)
{
    InvalidateCache();
    if (Value != FOffsetVert) {
        FOffsetVert = Value;
        Changed();
    }
}

void TCustomImage32::SetScale(float Value)
{
    InvalidateCache();
    // Zero, negative and tiny scales are raised to 0.001, so the displayed size can never be zero
    // or mirrored by a bad scale.
    if (Value < 0.001f)
        Value = 0.001f;
    if (Value != FScale) {
        FScale = Value;
        DoScaleChange();
        Changed();
    }
}

void TCustomImage32::SetScaleMode(TScaleMode Value)
{
    InvalidateCache();
    if (Value != FScaleMode) {
        FScaleMode = Value;
        DoScaleChange();
        Changed();
    }
}

void TCustomImage32::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    // Turning auto-size on resizes at once to the size CanAutoSize gives; turning it off leaves
    // the current bounds.
    if (Value) {
        int w = Width(), h = Height();
        if (CanAutoSize(w, h))
            SetBounds(Left(), Top(), w, h);
    }
}

// ---- Displayed size, place and mapping ----

TSize TCustomImage32::GetBitmapSize()
{
    // Returns a zero size when there is no bitmap or the control itself has zero width or height.
    if (FBitmap->Empty() || Width() == 0 || Height() == 0)
        return TSize{};
    const TRect v = GetViewportRect();
    const int vw = v.Right - v.Left, vh = v.Bottom - v.Top;
    const int bw = FBitmap->Width(), bh = FBitmap->Height();
    TSize s;
    switch (FScaleMode) {
    case smNormal: s = TSize{bw, bh}; break;
    case smStretch: s = TSize{vw, vh}; break;
    case smScale:
        s = TSize{Limit32(Round(static_cast<double>(bw) * FScale)), Limit32(Round(static_cast<double>(bh) * FScale))};
        break;
    // Fits the bitmap inside the viewport and keeps its aspect ratio. For a 200x100 bitmap in a
    // 300x300 viewport, sx = 1.5 and sy = 3. Since sx < sy, the size is {300, Round(100 x 1.5) =
    // 150}.
    case smResize: {
        const float sx = static_cast<float>(static_cast<double>(vw) / bw);
        const float sy = static_cast<float>(static_cast<double>(vh) / bh);
        if (sx >= sy)
            s = TSize{Limit32(Round(static_cast<double>(bw) * sy)), vh};
        else
            s = TSize{vw, Limit32(Round(static_cast<double>(bh) * sx))};
        break;
    }
    }
    // A negative size (from a negative viewport extent, for example) is reported as zero.
    if (s.cx <= 0)
        s.cx = 0;
    if (s.cy <= 0)
        s.cy = 0;
    return s;
}

TRect TCustomImage32::GetBitmapRect()
{
    if (FBitmap->Empty())
        return TRect{};
    const TSize s = GetBitmapSize();
    TRect r{0, 0, s.cx, s.cy};
    // Centering uses integer halves: a 100-wide bitmap in a 301-wide control starts at x = 100. A
    // bitmap wider than the control gets a negative offset and overhangs both sides. Any other
    // alignment leaves the rectangle at the origin.
    if (FBitmapAlign == baCenter)
        OffsetRect(r, (Width() - s.cx) / 2, (Height() - s.cy) / 2);
    else if (FBitmapAlign == baCustom)
        OffsetRect(r, Limit32(Round(FOffsetHorz)), Limit32(Round(FOffsetVert)));
    return r;
}

// The scales are 16.16 ratios of displayed size to bitmap size. For a 200-wide bitmap shown 300
// wide, ScaleX = 300 x 65536 / 200 = 98304 (1.5) and RevScaleX = 200 x 65536 / 300 = 43690. An
// empty bitmap or rectangle resets the whole transform to its default.
void TCustomImage32::UpdateCache()
{
    FCachedBitmapRect = GetBitmapRect();
    const int rw = FCachedBitmapRect.Width(), rh = FCachedBitmapRect.Height();
    if (FBitmap->Empty() || rw <= 0 || rh <= 0) {
        FCachedXForm = TCoordXForm{};
    } else {
        const int64_t bw = FBitmap->Width(), bh = FBitmap->Height();
        FCachedXForm.ShiftX = FCachedBitmapRect.Left;
        FCachedXForm.ShiftY = FCachedBitmapRect.Top;
        FCachedXForm.ScaleX = Limit32(static_cast<int64_t>(rw) * 65536 / bw);
        FCachedXForm.ScaleY = Limit32(static_cast<int64_t>(rh) * 65536 / bh);
        FCachedXForm.RevScaleX = Limit32(bw * 65536 / rw);
        FCachedXForm.RevScaleY = Limit32(bh * 65536 / rh);
    }
    FCacheValid = true;
}

void TCustomImage32::UpdateLayerXForm()
{
    if (!FCacheValid)
        UpdateCache();
}

TPoint TCustomImage32::BitmapToControl(const TPoint& P)
{
    if (!FCacheValid)
        UpdateCache();
    // The division truncates toward zero. With ScaleX = 98304, bitmap x = 10 maps to 10 x 98304 /
    // 65536 = 15, plus ShiftX.
    return TPoint{Limit32(static_cast<int64_t>(P.X) * FCachedXForm.ScaleX / 65536 + FCachedXForm.ShiftX),
                  Limit32(static_cast<int64_t>(P.Y) * FCachedXForm.ScaleY / 65536 + FCachedXForm.ShiftY)};
}

TPoint TCustomImage32::ControlToBitmap(const TPoint& P)
{
    if (!FCacheValid)
        UpdateCache();
    // The reverse scale is rounded down, so round trips can lose a pixel. Control x = 15 (shift 0)
    // gives 15 x 43690 / 65536 = 9.9998, which truncates to 9, not 10.
    return TPoint{Limit32((static_cast<int64_t>(P.X) - FCachedXForm.ShiftX) * FCachedXForm.RevScaleX / 65536),
                  Limit32((static_cast<int64_t>(P.Y) - FCachedXForm.ShiftY) * FCachedXForm.RevScaleY / 65536)};
}

void TCustomImage32::SetupBitmap(bool DoClear, TColor32 ClearColor)
{
    FBitmap->BeginUpdate();
    // Whatever the resize throws, EndUpdate still runs before the exception leaves, so the
    // bitmap's update count stays paired.
    try {
        const TRect v = GetViewportRect();
        if (DoClear) {
            FBitmap->SetSizeFilledWhole(v.Right - v.Left, v.Bottom - v.Top);
            FBitmap->Clear(ClearColor);
        } else {
            FBitmap->SetSize(v.Right - v.Left, v.Bottom - v.Top);
        }
    } catch (...) {
        FBitmap->EndUpdate();
        throw;
    }
    FBitmap->EndUpdate();
    InvalidateCache();
    Changed();
}

// ---- Updates and invalidation ----

void TCustomImage32::BeginUpdate() { ++FUpdateCount; }

void TCustomImage32::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate raises instead of letting the count go negative.
    // Reaching zero triggers nothing here: changes skipped during the update are not repainted by
    // this call.
    if (FUpdateCount <= 0)
        throw EAssertionFailed("Unpaired EndUpdate call", "Raster32Image");
    --FUpdateCount;
}

void TCustomImage32::Changed()
{
    if (FUpdateCount != 0)
        return;
    // A general change repaints the whole displayed bitmap rectangle and discards any partial
    // invalid area.
    FInvalidRect = GetBitmapRect();
    Invalidate();
    if (OnChange)
        OnChange(this);
}

void TCustomImage32::InvalidateArea(const TRect& R)
{
    if (FUpdateCount != 0)
        return;
    // The first area after a completed paint replaces the old invalid rectangle. Later ones are
    // united with it until the buffer is rendered again. Only the part inside the control is
    // passed to update().
    if (FBufferValid) {
        FInvalidRect = R;
        FBufferValid = false;
    } else {
        FInvalidRect = UnionOf(FInvalidRect, R);
    }
    InvalidateCache();
    TRect visible;
    if (IntersectRect(visible, R, TRect{0, 0, Width(), Height()}) && !IsRectEmpty(visible))
        update(visible.Left, visible.Top, visible.Width(), visible.Height());
    if (OnChange)
        OnChange(this);
}

void TCustomImage32::InvalidateRegion(const std::vector<TRect>& Region)
{
    if (FUpdateCount != 0)
        return;
    // The buffer keeps a single bounding box for all the rectangles, but the widget is asked to
    // update each non-empty rectangle on its own.
    TRect bounds;
    for (const TRect& r : Region)
        bounds = UnionOf(bounds, r);
    if (FBufferValid) {
        FInvalidRect = bounds;
        FBufferValid = false;
    } else {
        FInvalidRect = UnionOf(FInvalidRect, bounds);
    }
    InvalidateCache();
    for (const TRect& r : Region)
        if (!IsRectEmpty(r))
            update(r.Left, r.Top, r.Width(), r.Height());
    if (OnChange)
        OnChange(this);
}

void TCustomImage32::Invalidate()
{
    // Marks both the buffer and the mapping cache stale, so the next paint recomputes the mapping
    // and redraws the whole bitmap rectangle.
    FBufferValid = false;
    FCacheValid = false;
    FInvalidRect = GetBitmapRect();
    TCustomPaintBox32::Invalidate();
}

void TCustomImage32::EraseBackground(const TRect& R) { FInvalidRect = UnionOf(FInvalidRect, R); }

void TCustomImage32::BitmapAreaChanged(const TRect& Area)
{
    // Maps only the two corners with the truncating 16.16 scales; at fractional scales this can
    // miss edge pixels, which BitmapPixelsChanged compensates for.
    const TPoint tl = BitmapToControl(TPoint{Area.Left, Area.Top});
    const TPoint br = BitmapToControl(TPoint{Area.Right, Area.Bottom});
    InvalidateArea(TRect{tl.X, tl.Y, br.X, br.Y});
}

namespace {
// C++ division truncates toward zero; one is subtracted when the remainder is non-zero and the
// signs differ. So FloorDiv(-7, 2) = -3 - 1 = -4, and CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }
int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }
}  // namespace

void TCustomImage32::BitmapPixelsChanged(const TRect& Area)
{
    // The cache is brought up to date first, since the mapping below reads FCachedBitmapRect.
    if (!FCacheValid)
        UpdateCache();
    const TRect& r = FCachedBitmapRect;
    if (FBitmap->Empty() || r.Width() <= 0 || r.Height() <= 0) {
        BitmapAreaChanged(Area);
        return;
    }
    // Mapping only the corners loses the control pixels that a changed bitmap pixel shares with its
    // neighbours at fractional scales (a pixel at scale 0.5 may map to nothing at all), and the
    // stretch filters let each bitmap pixel reach further: the area is taken outward and grown by
    // that reach, so that no control pixel keeps an old rendering of changed pixels.
    if (FBitmapAlign == baTile) {
        // Every tile shows the changed pixels.
        InvalidateArea(TRect{0, 0, Width(), Height()});
        return;
    }
    const int64_t bw = FBitmap->Width(), bh = FBitmap->Height();
    const int64_t rw = r.Width(), rh = r.Height();
    int64_t spreadX = 0, spreadY = 0;
    // Nearest-neighbour sampling reaches no further than the pixel itself, so the spread stays 0.
    // Otherwise, with a filter width of 2 and a 200-wide bitmap shown 100 wide, the spread is
    // ceil(2 x max(1, 0.5)) + 1 = 3 control pixels on each side.
    if (FBitmap->StretchFilter() != sfNearest) {
        const double width = FilterWidth(FBitmap->StretchFilter());
        spreadX = static_cast<int64_t>(std::ceil(width * std::max(1.0, static_cast<double>(rw) / bw))) + 1;
        spreadY = static_cast<int64_t>(std::ceil(width * std::max(1.0, static_cast<double>(rh) / bh))) + 1;
    }
    // Left and top are floored and right and bottom are ceiled. So bitmap columns 3 to 4 at half
    // scale give control columns floor(1.5) = 1 to ceil(2) = 2, then widened by the spread.
    InvalidateArea(TRect{Limit32(r.Left + FloorDiv(int64_t{Area.Left} * rw, bw) - spreadX),
                         Limit32(r.Top + FloorDiv(int64_t{Area.Top} * rh, bh) - spreadY),
                         Limit32(r.Left + CeilDiv(int64_t{Area.Right} * rw, bw) + spreadX),
                         Limit32(r.Top + CeilDiv(int64_t{Area.Bottom} * rh, bh) + spreadY)});
}

void TCustomImage32::BitmapResized()
{
    // Auto-size follows the bitmap size, multiplied by the scale only in smScale mode. A
    // zero-sized bitmap leaves the bounds alone.
    if (FAutoSize) {
        int w = FBitmap->Width(), h = FBitmap->Height();
        if (FScaleMode == smScale) {
            w = Limit32(Round(w * static_cast<double>(FScale)));
            h = Limit32(Round(h * static_cast<double>(FScale)));
        }
        if (w > 0 && h > 0)
            SetBounds(Left(), Top(), w, h);
    }
    // Only the OnBitmapResize event is held back during an update; the cache and buffer are
    // invalidated in any case.
    if (FUpdateCount == 0 && OnBitmapResize)
        OnBitmapResize(this);
    InvalidateCache();
    Invalidate();
}

bool TCustomImage32::CanAutoSize(int& NewWidth, int& NewHeight)
{
    InvalidateCache();
    // Always accepts. Unlike BitmapResized, it passes a zero size on unchanged.
    int w = FBitmap->Width(), h = FBitmap->Height();
    if (FScaleMode == smScale) {
        w = Limit32(Round(w * static_cast<double>(FScale)));
        h = Limit32(Round(h * static_cast<double>(FScale)));
    }
    NewWidth = w;
    NewHeight = h;
    return true;
}

void TCustomImage32::DoInitStages()
{
    if (OnInitStages)
        OnInitStages(this);
}

void TCustomImage32::Loaded()
{
    TCustomPaintBox32::Loaded();
    // The stage event runs only after the base class has finished loading.
    DoInitStages();
}

void TCustomImage32::Resize()
{
    // A new control size changes the viewport, and with it the displayed bitmap rectangle and the
    // transform.
    InvalidateCache();
    TCustomPaintBox32::Resize();
}

// ---- Rendering ----

TRect TCustomImage32::RenderClip(TBitmap32* Dest) const
{
    // Returns an empty rectangle when the invalid area misses the buffer entirely.
    TRect clip;
    if (!IntersectRect(clip, FInvalidRect, Dest->BoundsRect()))
        return TRect{};
    return clip;
}

void TCustomImage32::DoPaintBuffer()
{
    // The stages read FCachedBitmapRect, so the cache must be current before the first stage runs.
    if (!FCacheValid)
        UpdateCache();
    TBitmap32* buffer = Buffer();
    // Stages run in collection order, and unknown stage codes are ignored. Each handler receives
    // the stage's index, which ExecDrawLayers uses to read its own Parameter.
    for (int i = 0; i < FPaintStages->Count(); ++i) {
        const TPaintStage& stage = FPaintStages->Items(i);
        if (!stage.RunTime)
            continue;
        switch (stage.Stage) {
        case PST_CUSTOM: ExecCustom(buffer, i); break;
        case PST_CLEAR_BUFFER: ExecClearBuffer(buffer, i); break;
        case PST_CLEAR_BACKGND: ExecClearBackground(buffer, i); break;
        case PST_DRAW_BITMAP: ExecDrawBitmap(buffer, i); break;
        case PST_DRAW_LAYERS: ExecDrawLayers(buffer, i); break;
        case PST_CONTROL_FRAME: ExecControlFrame(buffer, i); break;
        case PST_BITMAP_FRAME: ExecBitmapFrame(buffer, i); break;
        default: break;
        }
    }
    TCustomPaintBox32::DoPaintBuffer();
}

void TCustomImage32::ExecCustom(TBitmap32* Dest, int StageNum)
{
    if (OnPaintStage)
        OnPaintStage(this, Dest, FInvalidRect, static_cast<uint32_t>(StageNum));
}

void TCustomImage32::ExecClearBuffer(TBitmap32* Dest, int StageNum)
{
    FillClipped(Dest, Dest->BoundsRect(), RenderClip(Dest), Color32(Color()));
}

void TCustomImage32::ExecClearBackground(TBitmap32* Dest, int StageNum)
{
    // Only the invalid area is drawn: everything else in the buffer is still a correct rendering.
    const TRect clip = RenderClip(Dest);
    const TColor32 c = Color32(Color());
    // A bitmap that is not drawn opaquely blends with what lies below it, so the whole invalid
    // area is cleared, including the part under the bitmap.
    if (FBitmap->Empty() || FBitmap->DrawMode() != dmOpaque) {
        FillClipped(Dest, Dest->BoundsRect(), clip, c);
        return;
    }
    const TRect& r = FCachedBitmapRect;
    const int w = Width(), h = Height();
    // Nothing needs clearing when the bitmap rectangle already covers the control; under tiling,
    // the bottom edge need not reach down.
    if (r.Left <= 0 && r.Right >= w && r.Top <= 0 && (r.Bottom >= h || FBitmapAlign == baTile))
        return;
    // Clears four bands around the bitmap: above and below at the full control width, left and
    // right at the bitmap's height. Bands with no extent draw nothing.
    FillClipped(Dest, TRect{0, 0, w, r.Top}, clip, c);
    FillClipped(Dest, TRect{0, r.Bottom, w, h}, clip, c);
    FillClipped(Dest, TRect{0, r.Top, r.Left, r.Bottom}, clip, c);
    FillClipped(Dest, TRect{r.Right, r.Top, w, r.Bottom}, clip, c);
}

void TCustomImage32::ExecDrawBitmap(TBitmap32* Dest, int StageNum)
{
    if (FBitmap->Empty() || IsRectEmpty(FCachedBitmapRect))
        return;
    const TRect clip = RenderClip(Dest);
    if (IsRectEmpty(clip))
        return;
    // Lock and Unlock stay paired even when StretchTransfer throws.
    FBitmap->Lock();
    try {
        if (FBitmapAlign == baTile) {
            // Tile sizes are non-zero because empty rectangles returned earlier. For 100x100 tiles
            // and the clip {150, 40, 260, 90}, j runs 0..0 and i runs 1..2, so only the tiles at x
            // = 100 and x = 200 are drawn, each clipped to the invalid area.
            const int tw = FCachedBitmapRect.Width(), th = FCachedBitmapRect.Height();
            // Only the tiles that meet the invalid area.
            for (int j = clip.Top / th; j <= std::min(clip.Bottom / th, Dest->Height() / th); ++j)
                for (int i = clip.Left / tw; i <= std::min(clip.Right / tw, Dest->Width() / tw); ++i) {
                    TRect tile = FCachedBitmapRect;
                    OffsetRect(tile, i * tw, j * th);
                    StretchTransfer(Dest, tile, clip, FBitmap.get(), FBitmap->BoundsRect(), FBitmap->StretchFilter(),
                                    FBitmap->DrawMode(), FBitmap->OnPixelCombine);
                }
        } else {
            TRect dstClip;
            // Untiled, only the part of the bitmap rectangle inside the clip is transferred.
            if (IntersectRect(dstClip, FCachedBitmapRect, clip) && !IsRectEmpty(dstClip))
                StretchTransfer(Dest, FCachedBitmapRect, dstClip, FBitmap.get(), FBitmap->BoundsRect(),
                                FBitmap->StretchFilter(), FBitmap->DrawMode(), FBitmap->OnPixelCombine);
        }
    } catch (...) {
        FBitmap->Unlock();
        throw;
    }
    FBitmap->Unlock();
}

void TCustomImage32::ExecDrawLayers(TBitmap32* Dest, int StageNum)
{
    // The stage's Parameter is a mask of layer options. The scan stops at the first layer that has
    // one of those bits, and the stage is skipped when no layer has any.
    const uint32_t mask = FPaintStages->Items(StageNum).Parameter;
    bool any = false;
    for (int i = 0; i < FLayers->Count() && !any; ++i)
        any = (FLayers->Items(i)->LayerOptions() & mask) != 0;
    if (!any)
        return;
    const TRect clip = RenderClip(Dest);
    if (IsRectEmpty(clip))
        return;
    // Layers paint where they like (some over the whole buffer, some blending); when only part of the
    // buffer is rendered they paint on a copy of that part, which alone goes back into the buffer.
    TBitmap32* target = Dest;
    // A partial render gives the layers a full-size scratch bitmap, seeded only inside the clip.
    // Only that clip is copied back, so drawing outside it cannot reach the buffer.
    if (clip != Dest->BoundsRect()) {
        FLayerScratch.SetSize(Dest->Width(), Dest->Height());
        CopyArea(&FLayerScratch, Dest, clip);
        target = &FLayerScratch;
    }
    // Painters may add or free layers: walk by index and re-check the bound every step.
    for (int i = 0; i < FLayers->Count(); ++i) {
        TCustomLayer* layer = FLayers->Items(i);
        if (layer->LayerOptions() & mask)
            layer->DoPaint(target);
    }
    if (target != Dest)
        CopyArea(Dest, target, clip);
}

void TCustomImage32::ExecControlFrame(TBitmap32* Dest, int StageNum)
{
    // Both frame stages are design-time only by default, so they run only when a stage entry has
    // RunTime set.
    DrawFocusRect(Dest->OpaqueView(), TRect{0, 0, Width(), Height()});
}

void TCustomImage32::ExecBitmapFrame(TBitmap32* Dest, int StageNum)
{
    DrawFocusRect(Dest->OpaqueView(), FCachedBitmapRect);
}

void TCustomImage32::DoPaintGDIOverlay()
{
    // Layers flagged LOB_GDI_OVERLAY paint directly on the canvas, after the buffer stages;
    // nothing is drawn without a canvas.
    if (QPainter* canvas = Canvas())
        for (int i = 0; i < FLayers->Count(); ++i) {
            TCustomLayer* layer = FLayers->Items(i);
            if (layer->LayerOptions() & LOB_GDI_OVERLAY)
                layer->PaintGDI(*canvas);
        }
    TCustomPaintBox32::DoPaintGDIOverlay();
}

// ---- Mouse ----

void TCustomImage32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomPaintBox32::MouseDown(Button, Shift, X, Y);
    if (TabStop && CanFocus())
        SetFocus();
    // The layer under the pointer is reported only when layer mouse events are enabled. Capture
    // starts for the left button, or for any button while a layer is listening.
    TCustomLayer* layer = FLayers->MouseEvents ? FLayers->MouseDown(Button, Shift, X, Y) : nullptr;
    if (Button == mbLeft || FLayers->MouseListener())
        SetMouseCapture(true);
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y, layer);
}

void TCustomImage32::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomPaintBox32::MouseMove(Shift, X, Y);
    TCustomLayer* layer = FLayers->MouseEvents ? FLayers->MouseMove(Shift, X, Y) : nullptr;
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y, layer);
}

void TCustomImage32::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomLayer* layer = FLayers->MouseEvents ? FLayers->MouseUp(Button, Shift, X, Y) : nullptr;
    // Capture is released only on a left-button release with no layer listening, so a listening
    // layer keeps receiving moves.
    if (Button == mbLeft && !FLayers->MouseListener())
        SetMouseCapture(false);
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y, layer);
}

void TCustomImage32::MouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TCustomImage32::MouseLeave()
{
    // The cursor is reset only when no layer holds the mouse; a listening layer keeps its cursor.
    if (FLayers->MouseEvents && !FLayers->MouseListener())
        SetScreenCursor(crDefault);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TCustomImage32::wheelEvent(QWheelEvent* Event)
{
    TCustomPaintBox32::wheelEvent(Event);
    // The view answers its own wheel; the window behind it does not see it again.
    Event->accept();
}
