// The rubber band: a stippled frame with handles that the user drags to move or resize it, within
// minimum and maximum sizes, with an optional child layer that follows it.
#include <cstdlib>

#include "Raster32Layers.h"

TRubberbandLayer::TRubberbandLayer(TLayerCollection* ALayerCollection) : TPositionedLayer(ALayerCollection)
{
    // Paint draws each handle reaching HandleSize pixels beyond the frame point it sits on, so the
    // repaint margin has to cover that overhang.
    RepaintMargin = HandleSize;
    SetLayerOptions(LOB_VISIBLE | LOB_MOUSE_EVENTS);
}

TRubberbandLayer::~TRubberbandLayer() { BeginDestroy(); }

TCustomLayer* TRubberbandLayer::NewInstance(TLayerCollection* ALayerCollection) const
{
    return new TRubberbandLayer(ALayerCollection);
}

void TRubberbandLayer::SetChildLayer(TPositionedLayer* Value)
{
    // Drops the notifications in both directions for the previous child before replacing it, so
    // the old child can no longer clear or reach this band.
    if (FChildLayer) {
        RemoveNotification(FChildLayer);
        FChildLayer->RemoveNotification(this);
    }
    FChildLayer = Value;
    if (Value) {
        // The band takes the child's place and scaling, so it starts framing the child exactly.
        SetLocation(Value->Location());
        SetScaled(Value->Scaled());
        // The child is told when the band goes, and the band when the child goes, so neither keeps a
        // pointer to a freed layer.
        AddNotification(Value);
        Value->AddNotification(this);
    }
}

void TRubberbandLayer::Notification(TCustomLayer* ALayer)
{
    // Only the child matters here; the band forgets it so DoSetLocation stops moving a freed
    // layer.
    if (ALayer == FChildLayer)
        FChildLayer = nullptr;
}

void TRubberbandLayer::DoSetLocation(const TFloatRect& NewLocation)
{
    TPositionedLayer::DoSetLocation(NewLocation);
    // The child gets the same rectangle as the band, which is how it follows every drag and
    // resize.
    if (FChildLayer)
        FChildLayer->SetLocation(NewLocation);
}

void TRubberbandLayer::HandleChanged()
{
    // Handle look changes only ask the collection to update; a band outside any collection does
    // nothing.
    if (LayerCollection())
        LayerCollection()->GDIUpdate();
}

void TRubberbandLayer::SetHandleFrame(TColor32 Value)
{
    if (Value != FHandleFrame) {
        FHandleFrame = Value;
        HandleChanged();
    }
}

void TRubberbandLayer::SetHandleFill(TColor32 Value)
{
    if (Value != FHandleFill) {
        FHandleFill = Value;
        HandleChanged();
    }
}

void TRubberbandLayer::SetHandles(TRBHandles Value)
{
    if (Value != FHandles) {
        FHandles = Value;
        HandleChanged();
    }
}

void TRubberbandLayer::DoResizing(const TFloatRect& OldLocation, TFloatRect& NewLocation, TRBDragState DragState,
                                  TShiftState Shift)
{
    // The handler may rewrite NewLocation, and MouseMove applies whatever rectangle it leaves.
    if (OnResizing)
        OnResizing(this, OldLocation, NewLocation, DragState, Shift);
}

TRBDragState TRubberbandLayer::GetDragState(int X, int Y)
{
    TRect r = MakeRect(GetAdjustedLocation(), rrClosest);
    // The last pixel column and row of the frame.
    --r.Right;
    --r.Bottom;
    // Each handle catches the pointer within HandleSize + 1 pixels on both axes. With Left 10,
    // Right 20 and HandleSize 3, X = 6..14 counts as left and 11..19 as centre, so zones can
    // overlap on small bands.
    const int d = HandleSize + 1;
    const bool l = std::abs(X - r.Left) <= d;
    const bool rt = std::abs(X - r.Right) <= d;
    const bool cx = std::abs(X - (r.Left + r.Right) / 2) <= d;
    const bool t = std::abs(Y - r.Top) <= d;
    const bool b = std::abs(Y - r.Bottom) <= d;
    const bool cy = std::abs(Y - (r.Top + r.Bottom) / 2) <= d;
    const bool corners = (FHandles & rhCorners) != 0;
    const bool sides = (FHandles & rhSides) != 0;
    // Corners are tested before sides and sides before the interior, so where zones overlap a
    // corner wins.
    if (rt && b && corners)
        return dsSizeBR;
    if (l && b && corners)
        return dsSizeBL;
    if (rt && t && corners)
        return dsSizeTR;
    if (l && t && corners)
        return dsSizeTL;
    if (rt && cy && sides)
        return dsSizeR;
    if (cx && b && sides)
        return dsSizeB;
    if (l && cy && sides)
        return dsSizeL;
    if (t && cx && sides)
        return dsSizeT;
    // The interior stops before the frame's last column and row, and catches the pointer only when
    // rhCenter is set.
    if ((FHandles & rhCenter) && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom)
        return dsMove;
    return dsNone;
}

// Only handle zones and, with rhCenter, the interior take mouse events; elsewhere the pointer
// passes through.
bool TRubberbandLayer::DoHitTest(int X, int Y) { return GetDragState(X, Y) != dsNone; }

void TRubberbandLayer::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (!FDragging) {
        FDragState = GetDragState(X, Y);
        FDragging = FDragState != dsNone;
        if (FDragging) {
            // Every move is computed from the location at the press, not from the previous move,
            // so rounding does not build up.
            FOldLocation = FLocation;
            if (FDragState == dsMove) {
                const TFloatRect a = GetAdjustedLocation();
                // For a move, the pointer's offset inside the band keeps the band from jumping so
                // its corner sits under the pointer.
                FMouseShift = TFloatPoint{X - a.Left, Y - a.Top};
            } else {
                FMouseShift = TFloatPoint{0, 0};
            }
        }
    }
    TCustomLayer::MouseDown(Button, Shift, X, Y);
}

namespace {
TCursor CursorFor(TRBDragState State, TCursor MoveCursor)
{
    switch (State) {
    case dsMove: return MoveCursor;
    case dsSizeL:
    case dsSizeR: return crSizeWE;
    case dsSizeT:
    case dsSizeB: return crSizeNS;
    case dsSizeTL:
    case dsSizeBR: return crSizeNWSE;
    case dsSizeTR:
    case dsSizeBL: return crSizeNESW;
    default: return crDefault;
    }
}
}  // namespace

void TRubberbandLayer::MouseMove(TShiftState Shift, int X, int Y)
{
    if (!FDragging) {
        FDragState = GetDragState(X, Y);
        // Without a drag, moving only sets the cursor for the zone under the pointer.
        SetScreenCursor(CursorFor(FDragState, Cursor()));
        return;
    }
    float mx = X - FMouseShift.X;
    float my = Y - FMouseShift.Y;
    if (FScaled) {
        // The pointer in bitmap coordinates, through the current place on the screen.
        const TFloatRect a = GetAdjustedLocation();
        // An empty screen rectangle would divide by zero below.
        if (IsRectEmpty(a))
            return;
        // Maps the screen pointer linearly into layer coordinates. With a.Left 100, screen width
        // 200, FLocation.Left 0 and width 100, X = 300 gives 100.
        mx = (mx - a.Left) / (a.Right - a.Left) * (FLocation.Right - FLocation.Left) + FLocation.Left;
        my = (my - a.Top) / (a.Bottom - a.Top) * (FLocation.Bottom - FLocation.Top) + FLocation.Top;
    }
    float l = FOldLocation.Left, t = FOldLocation.Top, r = FOldLocation.Right, b = FOldLocation.Bottom;
    const float w = r - l, h = b - t;
    // A move keeps the width and height of the press and places the top-left corner at the
    // pointer.
    if (FDragState == dsMove) {
        l = mx;
        t = my;
        r = l + w;
        b = t + h;
    } else {
        const TRBDragState s = FDragState;
        // A left-edge drag keeps the right edge fixed and clamps the width to MinWidth, and to
        // MaxWidth only when MaxWidth is not below MinWidth. With r = 100, MinWidth 10 and the
        // pointer at 95, l becomes 90.
        if (s == dsSizeL || s == dsSizeTL || s == dsSizeBL) {
            l = l + (mx - l);
            if (r - l < MinWidth)
                l = r - MinWidth;
            if (MaxWidth >= MinWidth && r - l > MaxWidth)
                l = r - MaxWidth;
        }
        if (s == dsSizeR || s == dsSizeTR || s == dsSizeBR) {
            r = r + (mx - r);
            if (r - l < MinWidth)
                r = l + MinWidth;
            if (MaxWidth >= MinWidth && r - l > MaxWidth)
                r = l + MaxWidth;
        }
        if (s == dsSizeT || s == dsSizeTL || s == dsSizeTR) {
            t = t + (my - t);
            if (b - t < MinHeight)
                t = b - MinHeight;
            if (MaxHeight >= MinHeight && b - t > MaxHeight)
                t = b - MaxHeight;
        }
        if (s == dsSizeB || s == dsSizeBL || s == dsSizeBR) {
            b = b + (my - b);
            if (b - t < MinHeight)
                b = t + MinHeight;
            if (MaxHeight >= MinHeight && b - t > MaxHeight)
                b = t + MaxHeight;
        }
    }
    TFloatRect newLocation{l, t, r, b};
    DoResizing(FOldLocation, newLocation, FDragState, Shift);
    // An unchanged rectangle neither moves the band nor fires OnUserChange.
    if (newLocation == FLocation)
        return;
    SetLocation(newLocation);
    if (OnUserChange)
        OnUserChange(this);
}

void TRubberbandLayer::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Any release ends the drag, whichever button it is.
    FDragging = false;
    TCustomLayer::MouseUp(Button, Shift, X, Y);
}

void TRubberbandLayer::Paint(TBitmap32* Buffer)
{
    const TRect r = MakeRect(GetAdjustedLocation(), rrClosest);
    if (FHandles & rhFrame) {
        Buffer->SetStipple(TArrayOfColor32{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u});
        // Resetting the counter starts the two-white, two-black dash at the same phase on every
        // paint.
        Buffer->StippleCounter = 0;
        Buffer->StippleStep = 1.0f;
        Buffer->FrameRectTSP(r.Left, r.Top, r.Right, r.Bottom);
    }
    // Each handle is a filled square with a framed border, spanning HandleSize on each side of its
    // point.
    auto handle = [&](int X, int Y) {
        Buffer->FillRectS(X - HandleSize, Y - HandleSize, X + HandleSize, Y + HandleSize, FHandleFill);
        Buffer->FrameRectS(X - HandleSize, Y - HandleSize, X + HandleSize, Y + HandleSize, FHandleFrame);
    };
    if (FHandles & rhCorners) {
        handle(r.Left, r.Top);
        handle(r.Right, r.Top);
        handle(r.Left, r.Bottom);
        handle(r.Right, r.Bottom);
    }
    if (FHandles & rhSides) {
        const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        handle(cx, r.Top);
        handle(r.Left, cy);
        handle(r.Right, cy);
        handle(cx, r.Bottom);
    }
}
