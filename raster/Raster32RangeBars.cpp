// The arrow bar's geometry, hover and repetition, and the range bar's scrolling model.
#include "Raster32RangeBars.h"

#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "SysUtils.h"

// ---- TArrowBar ----

TArrowBar::TArrowBar(QWidget* Parent) : TCustomControl(Parent)
{
    resize(100, 16);
    SetColor(clScrollBar);
    DoubleClicksStyle = false;
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // The buffer enters update mode here, and nothing in this class ends it.
    FBuffer.BeginUpdate();
    FTimer = new QTimer(this);
    // Every timeout goes to TimerHandler. FTimerMode decides whether that tick is a first delay, a
    // repeat or a hover check.
    QObject::connect(FTimer, &QTimer::timeout, [this] { TimerHandler(); });
}

TArrowBar::~TArrowBar()
{
    FTimer->stop();
}

bool TArrowBar::TimerEnabled() const { return FTimer->isActive(); }

int TArrowBar::TimerInterval() const { return FTimer->interval(); }

void TArrowBar::SetBackgnd(TRBBackgnd Value)
{
    if (Value != FBackgnd) {
        FBackgnd = Value;
        Invalidate();
    }
}

void TArrowBar::SetBorderStyle(TBorderStyle Value)
{
    if (Value != FBorderStyle) {
        FBorderStyle = Value;
        Invalidate();
    }
}

void TArrowBar::SetButtonSize(int Value)
{
    if (Value != FButtonSize) {
        FButtonSize = Value;
        Invalidate();
    }
}

void TArrowBar::SetHandleColor(TColor Value)
{
    if (Value != FHandleColor) {
        FHandleColor = Value;
        Invalidate();
    }
}

void TArrowBar::SetKind(TScrollBarKind Value)
{
    if (Value != FKind) {
        FKind = Value;
        Invalidate();
    }
}

void TArrowBar::SetShowArrows(bool Value)
{
    if (Value != FShowArrows) {
        FShowArrows = Value;
        Invalidate();
    }
}

void TArrowBar::SetShowHandleGrip(bool Value)
{
    if (Value != FShowHandleGrip) {
        FShowHandleGrip = Value;
        Invalidate();
    }
}

void TArrowBar::SetStyle(TRBStyle Value)
{
    // Unlike the other setters, this one repaints even when the style is unchanged.
    FStyle = Value;
    Invalidate();
}

// For example, a horizontal bar with a 100×16 client area and ButtonSize 0 gets 16-pixel buttons,
// or 15 in the Mac style. With a client length of 20, the two buttons would not fit, so each gets
// 10. Any size below 2 means no buttons at all.
int TArrowBar::GetButtonSize() const
{
    if (!FShowArrows)
        return 0;
    const int thickness = FKind == sbHorizontal ? ClientHeight() : ClientWidth();
    const int length = ClientLength();
    int result = FButtonSize != 0 ? FButtonSize : std::min(thickness, 32);
    if (length <= 2 * result)
        result = length / 2;
    if (FStyle == rbsMac)
        --result;
    return result < 2 ? 0 : result;
}

// Buttons are tested before the handle, so a handle rectangle that reaches into a button never
// takes its clicks.
TRBZone TArrowBar::GetZone(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight())
        return zNone;
    const int b = GetButtonSize();
    const int length = ClientLength();
    const int a = FKind == sbHorizontal ? X : Y;
    if (a < b)
        return zButtonPrev;
    if (a >= length - b)
        return zButtonNext;
    const TRect h = GetHandleRect();
    if (PtInRect(h, TPoint{X, Y}))
        return zHandle;
    // When the handle rectangle is empty both edges are 0, so the whole span between the buttons
    // reads as zTrackNext.
    const int nearEdge = FKind == sbHorizontal ? h.Left : h.Top;
    const int farEdge = FKind == sbHorizontal ? h.Right : h.Bottom;
    // The pixel at 0 never counts as zTrackPrev, and the last pixel (a = length - 1) never counts
    // as zTrackNext.
    if (a > 0 && a < nearEdge)
        return zTrackPrev;
    if (a < farEdge)
        return zNone;
    if (a >= length - 1)
        return zNone;
    return zTrackNext;
}

TRect TArrowBar::GetZoneRect(TRBZone Zone) const
{
    const int b = GetButtonSize();
    const int length = ClientLength();
    const int thickness = FKind == sbHorizontal ? ClientHeight() : ClientWidth();
    // Spans along the bar's axis; turned into rectangles at the end.
    int lo = 0, hi = 0;
    switch (Zone) {
    case zNone: return TRect{};
    case zButtonPrev: lo = 0; hi = b; break;
    case zButtonNext: lo = length - b; hi = length; break;
    default: {
        const TRect h = GetHandleRect();
        int hLo, hHi;
        if (DrawEnabled() && !IsRectEmpty(h)) {
            hLo = FKind == sbHorizontal ? h.Left : h.Top;
            hHi = FKind == sbHorizontal ? h.Right : h.Bottom;
        } else {
            // With no handle, both track zones meet halfway along the bar. For example, a length
            // of 100 puts the split at 50 whatever the button size.
            hLo = hHi = (b + (length - b)) / 2;
        }
        if (Zone == zTrackPrev) {
            lo = b;
            hi = hLo;
        } else if (Zone == zHandle) {
            lo = hLo;
            hi = hHi;
        } else {
            lo = hHi;
            hi = length - b;
        }
    }
    }
    return FKind == sbHorizontal ? TRect{lo, 0, hi, thickness} : TRect{0, lo, thickness, hi};
}

// A plain arrow bar has no handle. The range bar supplies one.
TRect TArrowBar::GetHandleRect() const { return TRect{}; }

bool TArrowBar::DrawEnabled() const { return Enabled(); }

void TArrowBar::DoChange()
{
    if (OnChange)
        OnChange(this);
    // OnUserChange fires only while FUserChanging is set; the drag and timer code sets it around
    // its own position changes.
    if (FUserChanging && OnUserChange)
        OnUserChange(this);
}

// Press-and-hold starts with one step right away, because mode 2 makes the handler step without
// changing the interval. A second step follows after 600 ms, and the first timeout then switches
// to 100 ms repeats.
void TArrowBar::StartDragTracking()
{
    FTimer->setInterval(600);
    FTimerMode = 2;
    TimerHandler();
    FTimerMode = 1;
    FTimer->start();
}

void TArrowBar::StartHotTracking()
{
    // Hover polling replaces any repetition that is running, since there is only one timer.
    FTimer->setInterval(150);
    FTimerMode = 3;
    FTimer->start();
}

void TArrowBar::StopHotTracking()
{
    FTimer->stop();
    FHotZone = zNone;
    Invalidate();
}

void TArrowBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    // The zone is fixed at the press and kept until the release, wherever the pointer goes.
    FDragZone = GetZone(X, Y);
    Invalidate();
    FPressPoint = TPoint{X, Y};
    StartDragTracking();
}

void TArrowBar::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseMove(Shift, X, Y);
    // Hover zones are tracked only while no button is held. Moving onto zNone changes the
    // highlight but leaves the polling timer running.
    if (FDragZone == zNone && DrawEnabled()) {
        const TRBZone zone = GetZone(X, Y);
        if (zone != FHotZone) {
            FHotZone = zone;
            if (zone != zNone)
                StartHotTracking();
            Invalidate();
        }
    }
}

void TArrowBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseUp(Button, Shift, X, Y);
    // Any button's release ends the drag. Switching the timer to hover polling also ends the
    // repetition.
    FDragZone = zNone;
    Invalidate();
    StartHotTracking();
}

void TArrowBar::MouseLeave() { StopHotTracking(); }

void TArrowBar::TimerHandler()
{
    if (FTimerMode == 1) {
        FTimer->setInterval(100);
        FTimerMode = 2;
    } else if (FTimerMode == 3) {
        // Polling catches a pointer that has left the client area without a leave event reaching
        // the bar.
        const TPoint p = CursorClientPos();
        if (!PtInRect(ClientRect(), p)) {
            StopHotTracking();
            Invalidate();
        }
    }
}

void TArrowBar::wheelEvent(QWheelEvent* Event) { Event->ignore(); }

// ---- TCustomRangeBar ----

TCustomRangeBar::TCustomRangeBar(QWidget* Parent) : TArrowBar(Parent) { UpdateEffectiveWindow(); }

void TCustomRangeBar::UpdateEffectiveWindow()
{
    // A window of 0 or less follows the bar's own width or height in pixels.
    if (FWindow > 0)
        FEffectiveWindow = FWindow;
    else
        FEffectiveWindow = Kind() == sbHorizontal ? Width() : Height();
}

void TCustomRangeBar::AdjustPosition()
{
    // Position is kept within 0..Range - EffectiveWindow. For example, Range 1000 and window 200
    // allow at most 800. When the window covers the range, the upper bound is negative and the
    // position ends at 0.
    if (FPosition > static_cast<float>(FRange - FEffectiveWindow))
        FPosition = static_cast<float>(FRange - FEffectiveWindow);
    if (FPosition < 0)
        FPosition = 0;
}

void TCustomRangeBar::SetPosition(float Value)
{
    if (Value == FPosition)
        return;
    const float old = FPosition;
    FPosition = Value;
    AdjustPosition();
    // A value that clamping brings back to the old position raises no change.
    if (FPosition != old) {
        Invalidate();
        DoChange();
    }
}

float TCustomRangeBar::RelativeCentre(int OldWindow, int OldRange) const
{
    // For example, an old window of 200 at position 300 in a range of 1000 gives (100 + 300) /
    // 1000 = 0.4. A window that covered the whole old range centres at 0.5.
    if (OldWindow < OldRange && OldRange != 0)
        return (static_cast<float>(OldWindow) * 0.5f + FPosition) / static_cast<float>(OldRange);
    return 0.5f;
}

void TCustomRangeBar::SetParams(int NewRange, int NewWindow)
{
    if (NewRange < 0)
        NewRange = 0;
    if (NewWindow < 0)
        NewWindow = 0;
    // The comparison is against the effective window. A new window of 0 on a bar whose width
    // already equals the effective window therefore returns early.
    if (NewRange == FRange && NewWindow == FEffectiveWindow)
        return;
    const int oldRange = FRange;
    const int oldWindow = FEffectiveWindow;
    FRange = NewRange;
    FWindow = NewWindow;
    UpdateEffectiveWindow();
    if (FCentered && FRange > FEffectiveWindow) {
        const float c = RelativeCentre(oldWindow, oldRange);
        // Continuing the example, a new range of 2000 with a 200 window gives 2000 × 0.4 - 100 =
        // 700.
        FPosition = static_cast<float>(FRange) * c - static_cast<float>(FEffectiveWindow) * 0.5f;
    }
    AdjustPosition();
    Invalidate();
}

void TCustomRangeBar::Resize()
{
    if (FCentered) {
        const int oldWindow = FEffectiveWindow;
        UpdateEffectiveWindow();
        if (FRange > FEffectiveWindow) {
            // The range is unchanged, so the centre comes from the old window over the same range
            // before the new one is laid over it.
            const float c = RelativeCentre(oldWindow, FRange);
            FPosition = static_cast<float>(FRange) * c - static_cast<float>(FEffectiveWindow) * 0.5f;
        }
    }
    AdjustPosition();
    TArrowBar::Resize();
}

TRect TCustomRangeBar::GetHandleRect() const
{
    const int b = GetButtonSize();
    const int t = ClientLength() - 2 * b;
    // Below 18 pixels of track there is no room for the 17-pixel minimum handle plus travel, so no
    // handle is shown.
    if (t < 18)
        return TRect{};
    int start = 0, length = t;
    if (FEffectiveWindow < FRange) {
        // For example, a 200-pixel track, window 200 and range 1000 give a 40-pixel handle, and
        // position 400 starts it at 80. With range 100000 the length rounds to 0, so the handle
        // gets 17 pixels and moves over the remaining 183 in proportion to Position / (Range -
        // EffectiveWindow).
        length = static_cast<int>(Round(static_cast<double>(t) * FEffectiveWindow / FRange));
        if (length < 17) {
            length = 17;
            start = static_cast<int>(Round(static_cast<double>(t - 17) * FPosition / (FRange - FEffectiveWindow)));
        } else {
            start = static_cast<int>(Round(static_cast<double>(t) * FPosition / FRange));
        }
    }
    const int lo = b + start, hi = b + start + length;
    const int thickness = Kind() == sbHorizontal ? ClientHeight() : ClientWidth();
    return Kind() == sbHorizontal ? TRect{lo, 0, hi, thickness} : TRect{0, lo, thickness, hi};
}

bool TCustomRangeBar::DrawEnabled() const { return Enabled() && FRange > FEffectiveWindow; }

void TCustomRangeBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // With nothing to scroll, a press is swallowed: no zone is taken and no timer starts.
    if (FRange <= FEffectiveWindow) {
        FDragZone = zNone;
        return;
    }
    TArrowBar::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && FDragZone == zHandle) {
        // The handle follows the pointer; it does not repeat.
        StartHotTracking();
        FDragStartPosition = FPosition;
    }
}

void TCustomRangeBar::MouseMove(TShiftState Shift, int X, int Y)
{
    TArrowBar::MouseMove(Shift, X, Y);
    if (FDragZone != zHandle || FRange <= FEffectiveWindow)
        return;
    const bool horz = Kind() == sbHorizontal;
    double d = horz ? X - FPressPoint.X : Y - FPressPoint.Y;
    int s = ClientLength() - 2 * GetButtonSize();
    // The drag span leaves out the two border pixels of a bordered bar, which GetHandleRect does
    // not.
    if (BorderStyle() == bsSingle)
        s -= 2;
    if (Round(static_cast<double>(s) * FEffectiveWindow / FRange) < 17) {
        // The handle has its minimum length: it travels over the track less that length, which a
        // bordered bar with an 18- or 19-pixel track does not have. Such a drag moves nothing.
        if (s - 17 <= 0)
            return;
        // For example, range 10000, window 100 and a 200-pixel span give a handle of round(2) <
        // 17. A 20-pixel drag then moves round(9900 × 20 / 183) = 1082.
        d = static_cast<double>(Round(static_cast<double>(FRange - FEffectiveWindow) * d / (s - 17)));
    } else {
        // For example, range 1000 and a 200-pixel span turn a 20-pixel drag into a move of 100.
        d = FRange * d / s;
    }
    // The flag makes DoChange raise OnUserChange too. It is cleared again even when a handler
    // throws.
    FUserChanging = true;
    try {
        SetPosition(static_cast<float>(FDragStartPosition + d));
    } catch (...) {
        FUserChanging = false;
        throw;
    }
    FUserChanging = false;
}

void TCustomRangeBar::TimerHandler()
{
    // The base goes first, so a first-delay tick has already switched to 100 ms repeats when the
    // step below runs.
    TArrowBar::TimerHandler();
    FUserChanging = true;
    try {
        const float old = FPosition;
        switch (FDragZone) {
        case zButtonPrev:
            SetPosition(FPosition - FIncrement);
            // A button step that no longer moves, at either end, drops to hover polling and stops
            // the repetition.
            if (FPosition == old)
                StartHotTracking();
            break;
        case zButtonNext:
            SetPosition(FPosition + FIncrement);
            if (FPosition == old)
                StartHotTracking();
            break;
        case zTrackPrev:
        case zTrackNext: {
            TPoint p = CursorClientPos();
            // A pointer outside the bar is pulled onto its nearest edge, so it still counts on one
            // side of the handle.
            p.X = std::clamp(p.X, 0, std::max(0, ClientWidth() - 1));
            p.Y = std::clamp(p.Y, 0, std::max(0, ClientHeight() - 1));
            const TRBZone zone = GetZone(p.X, p.Y);
            // Paging continues only while the pointer stays on the pressed side of the handle. It
            // stops once the handle has passed under it.
            if (FDragZone == zTrackPrev) {
                if (zone == zButtonPrev || zone == zTrackPrev)
                    SetPosition(FPosition - FEffectiveWindow);
            } else if (zone == zTrackNext || zone == zButtonNext) {
                SetPosition(FPosition + FEffectiveWindow);
            }
            break;
        }
        default: break;
        }
    } catch (...) {
        FUserChanging = false;
        throw;
    }
    FUserChanging = false;
}

bool TCustomRangeBar::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (!TArrowBar::DoMouseWheel(Shift, WheelDelta, MousePos))
        SetPosition(FPosition + static_cast<float>(FIncrement * WheelDelta) / 120.0f);
    return true;
}

// ---- TArrowBarAccess ----

void TArrowBarAccess::SetColor(TColor Value)
{
    // Master must be assigned before any setter is used; Slave may stay null.
    Master->SetColor(Value);
    if (Slave)
        Slave->SetColor(Value);
}

void TArrowBarAccess::SetBackgnd(TRBBackgnd Value)
{
    Master->SetBackgnd(Value);
    if (Slave)
        Slave->SetBackgnd(Value);
}

void TArrowBarAccess::SetButtonSize(int Value)
{
    Master->SetButtonSize(Value);
    if (Slave)
        Slave->SetButtonSize(Value);
}

void TArrowBarAccess::SetHandleColor(TColor Value)
{
    Master->SetHandleColor(Value);
    if (Slave)
        Slave->SetHandleColor(Value);
}

void TArrowBarAccess::SetShowArrows(bool Value)
{
    Master->SetShowArrows(Value);
    if (Slave)
        Slave->SetShowArrows(Value);
}

void TArrowBarAccess::SetShowHandleGrip(bool Value)
{
    Master->SetShowHandleGrip(Value);
    if (Slave)
        Slave->SetShowHandleGrip(Value);
}

void TArrowBarAccess::SetStyle(TRBStyle Value)
{
    Master->SetStyle(Value);
    if (Slave)
        Slave->SetStyle(Value);
}
