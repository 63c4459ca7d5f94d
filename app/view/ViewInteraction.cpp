// Zoom steps, point mapping, wheel notches and pointer rules of the image view (see ViewInteraction.h).
#include "ViewInteraction.h"

#include <cmath>

namespace {

// Narrows to single precision first, then raises anything below ViewMinScale, so the result is a
// scale the view would keep as is.
float ViewScale(double Value)
{
    float v = static_cast<float>(Value);
    return v < ViewMinScale ? ViewMinScale : v;
}

}  // namespace

std::optional<float> ZoomStep(bool FitMode, float Scale, int BitmapWidth, int BitmapHeight, int ControlWidth,
                              int ControlHeight, bool ZoomIn)
{
    if (BitmapWidth <= 0 || BitmapHeight <= 0)
        return std::nullopt;
    float scale = Scale;
    if (FitMode) {
        if (ControlWidth == 0 || ControlHeight == 0)
            return std::nullopt;
        // Picks the larger of the two ratios so the whole image fits. For example, a 4000 x 3000
        // bitmap in a 1000 x 500 control gives hr 6 and wr 4, so the scale is 1/6.
        float hr = static_cast<float>(static_cast<double>(BitmapHeight) / ControlHeight);
        float wr = static_cast<float>(static_cast<double>(BitmapWidth) / ControlWidth);
        scale = ViewScale(hr <= wr ? 1.0 / wr : 1.0 / hr);
    }
    // Each step is worked out wider and stored in single precision, as the view holds its scale.
    if (ZoomIn) {
        // Zooming in is capped at ZoomMaxScale. Zooming out stops at ZoomMinScale, so 0.016 / 1.1
        // = 0.0145 becomes 0.015.
        float next = static_cast<float>(static_cast<double>(scale) * 1.1);
        return next > ZoomMaxScale ? ZoomMaxScale : ViewScale(next);
    }
    float next = static_cast<float>(static_cast<double>(scale) / 1.1);
    return next < ZoomMinScale ? ZoomMinScale : ViewScale(next);
}

bool ControlToBitmapPos(const TRect& BitmapRect, const TRect& Viewport, int BitmapWidth, int BitmapHeight, int& X,
                        int& Y)
{
    if (BitmapWidth <= 0 || BitmapHeight <= 0)
        return false;
    float w = static_cast<float>(BitmapRect.Right - BitmapRect.Left);
    float h = static_cast<float>(BitmapRect.Bottom - BitmapRect.Top);
    // A collapsed rectangle counts as one pixel wide or high so the division below stays finite.
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    float sx = static_cast<float>(BitmapWidth) / w;
    float sy = static_cast<float>(BitmapHeight) / h;
    // The factor is bitmap pixels per control pixel. With a 2000-pixel-wide bitmap shown 1000
    // wide, sx is 2, and a point 10 pixels right of the image's left edge maps to 20. Truncation
    // goes toward zero.
    float bx = std::trunc(static_cast<float>(X - BitmapRect.Left) * sx);
    float by = std::trunc(static_cast<float>(Y - BitmapRect.Top) * sy);
    bool on = bx >= 0 && bx <= static_cast<float>(BitmapWidth) && by >= 0 && by <= static_cast<float>(BitmapHeight) &&
              X >= Viewport.Left && X <= Viewport.Right && Y >= Viewport.Top && Y <= Viewport.Bottom;
    // The caller's coordinates are overwritten whether or not the point is on the image.
    X = static_cast<int>(bx);
    Y = static_cast<int>(by);
    return on;
}

int TWheelAccumulator::Add(int Delta)
{
    // The remainder keeps the delta's sign because integer division truncates toward zero. For
    // example, a rest of 100 plus 50 gives 1 notch and a rest of 30, and -100 plus -50 gives -1
    // and -30.
    if ((Delta > 0 && FRest < 0) || (Delta < 0 && FRest > 0))
        FRest = 0;
    // Bounded whatever the platform sends: at most a few notches are kept back.
    long long total = static_cast<long long>(FRest) + Delta;
    long long notches = total / WheelNotch;
    FRest = static_cast<int>(total - notches * WheelNotch);
    return static_cast<int>(notches);
}

void ViewDoubleClick(TViewPointerState& State) { State.DoubleClickPending = true; }

void ViewPointerPress(TViewPointerState& State, TViewPointerHost& Host, TPointerButton Button, bool Ctrl, int X,
                      int Y, bool OnLayer)
{
    State.MouseIsDown = true;
    State.LastMousePos = {X, Y};
    // The magnifier toggles on a right press whether or not the press hits the layer.
    if (Button == pbRight)
        Host.ToggleMagnifier(X, Y);
    if (OnLayer) {
        if (State.DoubleClickPending) {
            if (Host.CropMode())
                Host.CropToFrame();
            if (Host.ZoomMode())
                Host.ZoomToFrame();
        }
    } else {
        if (Button == pbLeft && !Ctrl && Host.DragLayerMode() && !State.DragSelecting) {
            State.DragSelecting = true;
            Host.StartDragSelection(X, Y);
        }
        if (State.DoubleClickPending) {
            // The view centres first so the three steps (about 1.33x in all) zoom around the
            // double-clicked point.
            Host.CenterOnControlPoint(X, Y);
            for (int i = 0; i < 3; ++i)
                Host.ZoomIn();
        }
    }
    // The mark is cleared on every press, so a double click affects only the press right after it.
    State.DoubleClickPending = false;
}

void ViewPointerMove(TViewPointerState& State, TViewPointerHost& Host, bool Ctrl, int X, int Y)
{
    Host.PointerMoved(X, Y);
    if (Host.MagnifierShown())
        Host.MoveMagnifier(X, Y);
    if (State.MouseIsDown) {
        if (State.DragSelecting)
            Host.UpdateDragSelection(X, Y);
        // Ctrl pans even in crop or zoom mode. Moving the pointer 5 pixels right scrolls by -5, so
        // the image follows the pointer.
        if ((Ctrl || (!Host.CropMode() && !Host.ZoomMode())) && !Host.BitmapEmpty())
            Host.ScrollBy(State.LastMousePos.X - X, State.LastMousePos.Y - Y);
    }
    State.LastMousePos = {X, Y};
}

void ViewPointerRelease(TViewPointerState& State, TViewPointerHost& Host, int X, int Y)
{
    if (State.DragSelecting) {
        State.DragSelecting = false;
        // The frame takes the release point before the view is redrawn.
        Host.UpdateDragSelection(X, Y);
        Host.InvalidateView();
    }
    State.MouseIsDown = false;
    State.LastMousePos = {0, 0};
    State.DoubleClickPending = false;
}
