// Positioned layers (a rectangle that follows the view's zoom and scroll) and bitmap layers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Raster32Layers.h"
#include "Raster32Transforms.h"
#include "SysUtils.h"

namespace {

// An empty side is dropped rather than merged, so an empty old place cannot stretch the union out
// to its corner.
TRect UnionOf(const TRect& A, const TRect& B)
{
    if (IsRectEmpty(A))
        return B;
    if (IsRectEmpty(B))
        return A;
    return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                 std::max(A.Bottom, B.Bottom)};
}

int32_t ClampToInt(double V)
{
    constexpr double lo = std::numeric_limits<int32_t>::min() / 2, hi = std::numeric_limits<int32_t>::max() / 2;
    // The limits sit at half the int32 range, leaving headroom for margins that InflateRect adds
    // later; !(V > lo) also sends NaN to the low limit. Example: 3e9 becomes 1073741823.
    if (!(V > lo))
        return static_cast<int32_t>(lo);
    if (V > hi)
        return static_cast<int32_t>(hi);
    return static_cast<int32_t>(V);
}

// The whole pixels that a real rectangle touches.
TRect OutwardRect(const TFloatRect& R)
{
    // Example: {1.2, 0.5, 3.1, 4} becomes {1, 0, 4, 4}.
    return TRect{ClampToInt(std::floor(R.Left)), ClampToInt(std::floor(R.Top)), ClampToInt(std::ceil(R.Right)),
                 ClampToInt(std::ceil(R.Bottom))};
}

}  // namespace

// ---- TPositionedLayer ----

TPositionedLayer::TPositionedLayer(TLayerCollection* ALayerCollection) : TCustomLayer(ALayerCollection)
{
    // This replaces the base default of LOB_VISIBLE alone; unlike the base, it goes through
    // SetLayerOptions, so the already inserted layer reports the change.
    SetLayerOptions(LOB_VISIBLE | LOB_MOUSE_EVENTS);
}

// Calling BeginDestroy here runs OnDestroy while the positioned part still exists; the later base
// call is a no-op.
TPositionedLayer::~TPositionedLayer() { BeginDestroy(); }

TCustomLayer* TPositionedLayer::NewInstance(TLayerCollection* ALayerCollection) const
{
    return new TPositionedLayer(ALayerCollection);
}

bool TPositionedLayer::OwnerMaps() const
{
    return LayerCollection() && LayerCollection()->OwnerIntf() && LayerCollection()->CoordXForm;
}

TFloatRect TPositionedLayer::GetAdjustedLocation()
{
    if (FScaled && LayerCollection()) {
        if (const TCoordXForm* xf = LayerCollection()->GetCoordXForm()) {
            // Each edge maps as V * Scale / 65536 + Shift: ScaleX 0x20000, ShiftX 10 and Left 5
            // give 20.
            auto mapX = [xf](float V) { return static_cast<float>(xf->ScaleX * static_cast<double>(V) / 65536.0 + xf->ShiftX); };
            auto mapY = [xf](float V) { return static_cast<float>(xf->ScaleY * static_cast<double>(V) / 65536.0 + xf->ShiftY); };
            return TFloatRect{mapX(FLocation.Left), mapY(FLocation.Top), mapX(FLocation.Right), mapY(FLocation.Bottom)};
        }
    }
    // When unscaled, or when there is no mapping, the location is taken as control coordinates
    // already.
    return FLocation;
}

bool TPositionedLayer::DoHitTest(int X, int Y)
{
    const TFloatRect r = GetAdjustedLocation();
    const float x = static_cast<float>(X), y = static_cast<float>(Y);
    // The test is half-open: with r = {0, 0, 64, 64}, X = 63 hits and X = 64 misses.
    return x >= r.Left && y >= r.Top && x < r.Right && y < r.Bottom;
}

void TPositionedLayer::DoSetLocation(const TFloatRect& NewLocation) { FLocation = NewLocation; }

void TPositionedLayer::SetLocation(const TFloatRect& Value)
{
    Changing();
    if (OwnerMaps()) {
        // The owner's control pixels: the margin stays the same number of screen pixels at every zoom.
        const TRect before = OutwardRect(GetAdjustedLocation());
        // The old place is measured before the virtual DoSetLocation, and the new one is read back
        // through GetAdjustedLocation after it.
        DoSetLocation(Value);
        TRect area = UnionOf(before, OutwardRect(GetAdjustedLocation()));
        InflateRect(area, RepaintMargin + 1, RepaintMargin + 1);
        ChangedControlArea(area);
        return;
    }
    // Without owner mapping, the area is in location coordinates, read from FLocation before
    // DoSetLocation replaces it.
    TRect area = UnionOf(MakeRect(FLocation, rrClosest), MakeRect(Value, rrClosest));
    int mx = RepaintMargin, my = RepaintMargin;
    const TCoordXForm* xf = (FScaled && LayerCollection()) ? LayerCollection()->GetCoordXForm() : nullptr;
    if (xf) {
        // RepaintMargin + 1 control pixels become bitmap pixels through RevScale: margin 3 with
        // RevScaleX 0x8000 gives 4 * 32768 >> 16 = 2.
        mx = static_cast<int>((static_cast<int64_t>(RepaintMargin) + 1) * xf->RevScaleX >> 16);
        my = static_cast<int>((static_cast<int64_t>(RepaintMargin) + 1) * xf->RevScaleY >> 16);
    }
    InflateRect(area, mx, my);
    DoSetLocation(Value);
    Changed(area);
}

void TPositionedLayer::SetScaled(bool Value)
{
    if (Value != FScaled) {
        Changing();
        FScaled = Value;
        Changed();
    }
}

void TPositionedLayer::LocationAreaChanged(const TFloatRect& Area, int Margin)
{
    if (OwnerMaps()) {
        TFloatRect r = Area;
        // OwnerMaps guarantees a mapping here, so xf is not nil; an unscaled layer's area is
        // already in control coordinates.
        if (FScaled) {
            const TCoordXForm* xf = LayerCollection()->GetCoordXForm();
            r = TFloatRect{static_cast<float>(xf->ScaleX * static_cast<double>(Area.Left) / 65536.0 + xf->ShiftX),
                           static_cast<float>(xf->ScaleY * static_cast<double>(Area.Top) / 65536.0 + xf->ShiftY),
                           static_cast<float>(xf->ScaleX * static_cast<double>(Area.Right) / 65536.0 + xf->ShiftX),
                           static_cast<float>(xf->ScaleY * static_cast<double>(Area.Bottom) / 65536.0 + xf->ShiftY)};
        }
        TRect area = OutwardRect(r);
        InflateRect(area, Margin, Margin);
        ChangedControlArea(area);
        return;
    }
    Changed(MakeRect(Area, rrClosest));
}

// ---- TBitmapLayer ----

TBitmapLayer::TBitmapLayer(TLayerCollection* ALayerCollection)
    : TPositionedLayer(ALayerCollection), FBitmap(std::make_unique<TBitmap32>())
{
    FBitmap->OnAreaChanged = [this](TObject*, const TRect& Area) { BitmapAreaChanged(Area); };
}

TBitmapLayer::~TBitmapLayer()
{
    BeginDestroy();
    // The callback is cleared before the members are destroyed, so bitmap changes during teardown
    // no longer call back into this layer through the captured this.
    FBitmap->OnAreaChanged = nullptr;
}

TCustomLayer* TBitmapLayer::NewInstance(TLayerCollection* ALayerCollection) const
{
    return new TBitmapLayer(ALayerCollection);
}

void TBitmapLayer::SetCropped(bool Value)
{
    if (Value != FCropped) {
        FCropped = Value;
        Changed();
    }
}

void TBitmapLayer::BitmapAreaChanged(const TRect& Area)
{
    const int w = FBitmap->Width(), h = FBitmap->Height();
    if (w == 0 || h == 0) {
        // An emptied bitmap has no pixel scale; what it covered was its whole place.
        LocationAreaChanged(FLocation, 1);
        return;
    }
    // Bitmap pixels scale to location units on each axis. Example: location {10, 10, 110, 60} and
    // a 50 x 25 bitmap give sx = sy = 2, so area {5, 5, 10, 10} maps to {20, 20, 30, 30}.
    const float sx = (FLocation.Right - FLocation.Left) / static_cast<float>(w);
    const float sy = (FLocation.Bottom - FLocation.Top) / static_cast<float>(h);
    const TFloatRect r{Area.Left * sx + FLocation.Left, Area.Top * sy + FLocation.Top, Area.Right * sx + FLocation.Left,
                       Area.Bottom * sy + FLocation.Top};
    // Resampling spreads a changed pixel by up to one screen pixel round it.
    LocationAreaChanged(r, 1);
}

bool TBitmapLayer::DoHitTest(int X, int Y)
{
    if (!TPositionedLayer::DoHitTest(X, Y))
        return false;
    if (!AlphaHit)
        return true;
    const TFloatRect a = GetAdjustedLocation();
    // The size is measured in control pixels; a place that rounds to no width or height never
    // hits.
    const int64_t w = Round(a.Right - a.Left), h = Round(a.Bottom - a.Top);
    if (w <= 0 || h <= 0)
        return false;
    // The control offset is scaled to bitmap pixels: a 200-pixel-wide place over a 100-pixel
    // bitmap maps X - Left = 50 to bx = 25.
    const int bx = static_cast<int>(Round((X - a.Left) * static_cast<double>(FBitmap->Width()) / w));
    const int by = static_cast<int>(Round((Y - a.Top) * static_cast<double>(FBitmap->Height()) / h));
    // The test passes only where the pixel's top byte, the alpha of a TColor32, is nonzero.
    return (FBitmap->PixelS(bx, by) >> 24) != 0;
}

void TBitmapLayer::Paint(TBitmap32* Buffer)
{
    if (FBitmap->Empty())
        return;
    const TRect dst = MakeRect(GetAdjustedLocation(), rrClosest);
    TRect clip = Buffer->BoundsRect();
    if (FCropped && LayerCollection() && LayerCollection()->OwnerIntf()) {
        // A cropped layer is clipped to where the owner shows the bitmap; a destination with no
        // width or height draws nothing.
        if (dst.Width() <= 0 || dst.Height() <= 0)
            return;
        IntersectRect(clip, clip, LayerCollection()->OwnerIntf()->LayerBitmapRect());
    }
    StretchTransfer(Buffer, dst, clip, FBitmap.get(), FBitmap->BoundsRect(), FBitmap->StretchFilter(),
                    FBitmap->DrawMode(), FBitmap->OnPixelCombine);
}
