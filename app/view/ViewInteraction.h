// The image view's side of the main window as plain logic: zoom steps, the mapping of a control
// point to a bitmap pixel, wheel notches, and the press, move and release rules.
#pragma once

#include <optional>

#include "Types.h"

constexpr float ZoomMaxScale = 300.0f;
constexpr float ZoomMinScale = 0.015f;
// The view itself raises any smaller scale to this.
constexpr float ViewMinScale = 0.001f;

// The scale after one zoom step from the current mode and scale; nothing when the step cannot be
// taken (empty bitmap, or a fit view in a control without width or height). From fit, the step
// starts at the scale at which the whole image fits the control.
std::optional<float> ZoomStep(bool FitMode, float Scale, int BitmapWidth, int BitmapHeight, int ControlWidth,
                              int ControlHeight, bool ZoomIn);

// Maps X, Y from control to bitmap coordinates (always, when there is a bitmap) and answers
// whether the point lies on the image inside the viewport, all bounds inclusive.
bool ControlToBitmapPos(const TRect& BitmapRect, const TRect& Viewport, int BitmapWidth, int BitmapHeight, int& X,
                        int& Y);

// The wheel delta of one notch of a mouse wheel.
constexpr int WheelNotch = 120;

// Gathers wheel deltas into whole notches (WheelNotch each), so that a touchpad's small steps zoom once per
// notch's worth of movement; a change of direction drops what was gathered.
class TWheelAccumulator {
public:
    // The whole notches the delta completes: positive away from the user.
    int Add(int Delta);
    void Reset() { FRest = 0; }
    int Rest() const { return FRest; }

private:
    int FRest = 0;
};

// What the pointer rules ask of the main window.
class TViewPointerHost {
public:
    virtual ~TViewPointerHost() = default;
    virtual bool CropMode() const = 0;
    virtual bool ZoomMode() const = 0;
    virtual bool DragLayerMode() const = 0;
    virtual bool MagnifierShown() const = 0;
    virtual bool BitmapEmpty() const = 0;
    virtual void ToggleMagnifier(int X, int Y) = 0;
    virtual void CropToFrame() = 0;
    virtual void ZoomToFrame() = 0;
    virtual void StartDragSelection(int X, int Y) = 0;
    virtual void UpdateDragSelection(int X, int Y) = 0;
    virtual void CenterOnControlPoint(int X, int Y) = 0;
    virtual void ZoomIn() = 0;
    virtual void PointerMoved(int X, int Y) = 0;  // the window's own move rules (auto-hiding)
    virtual void MoveMagnifier(int X, int Y) = 0;
    virtual void ScrollBy(int Dx, int Dy) = 0;
    virtual void InvalidateView() = 0;
};

enum TPointerButton { pbLeft, pbRight, pbMiddle };

// The pointer state of the view, as the main window keeps it.
struct TViewPointerState {
    bool MouseIsDown = false;
    TPoint LastMousePos;
    bool DoubleClickPending = false;
    bool DragSelecting = false;
};

// A double click only marks the press that follows it.
void ViewDoubleClick(TViewPointerState& State);
// OnLayer: the event's layer exists and its hit test answers true at X, Y.
void ViewPointerPress(TViewPointerState& State, TViewPointerHost& Host, TPointerButton Button, bool Ctrl, int X,
                      int Y, bool OnLayer);
void ViewPointerMove(TViewPointerState& State, TViewPointerHost& Host, bool Ctrl, int X, int Y);
void ViewPointerRelease(TViewPointerState& State, TViewPointerHost& Host, int X, int Y);
