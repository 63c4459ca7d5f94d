// Self-drawn scroll bars: the arrow bar (buttons, track, handle, hover and press-and-hold repetition) and
// the range bar's scrolling model (real position over an integer range, a visible window, centring).
#pragma once

#include <cstdint>

#include "Controls.h"
#include "Raster32.h"

class QTimer;

enum TRBStyle { rbsDefault, rbsMac };
enum TRBBackgnd { bgPattern, bgSolid };
enum TRBDirection { drLeft, drUp, drRight, drDown };
// A set of rectangle edges, one bit per TRBDirection (left, top, right, bottom).
using TRBDirections = uint8_t;
constexpr TRBDirections DirectionBit(TRBDirection D) { return static_cast<TRBDirections>(1u << D); }
enum TRBZone { zNone, zButtonPrev, zTrackPrev, zHandle, zTrackNext, zButtonNext };

// Drawing helpers of the flat look (colours are window colours; system colours are resolved).
TColor LightenColor(TColor Color, int Amount);
// Per channel (C1 x W + C2 x (255 - W)) shr 8; a weight above 255 is a programming error.
TColor BlendColors(TColor C1, TColor C2, int W);

class TArrowBar : public TCustomControl {
public:
    explicit TArrowBar(QWidget* Parent = nullptr);
    ~TArrowBar() override;
    std::string ClassName() const override { return "TArrowBar"; }

    TRBBackgnd Backgnd() const { return FBackgnd; }
    void SetBackgnd(TRBBackgnd Value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    int ButtonSize() const { return FButtonSize; }
    void SetButtonSize(int Value);
    TColor HandleColor() const { return FHandleColor; }
    void SetHandleColor(TColor Value);
    TScrollBarKind Kind() const { return FKind; }
    void SetKind(TScrollBarKind Value);
    bool ShowArrows() const { return FShowArrows; }
    void SetShowArrows(bool Value);
    bool ShowHandleGrip() const { return FShowHandleGrip; }
    void SetShowHandleGrip(bool Value);
    TRBStyle Style() const { return FStyle; }
    void SetStyle(TRBStyle Value);

    TNotifyEvent OnChange;
    // Raised after OnChange when the change came from the user.
    TNotifyEvent OnUserChange;

    bool UserChanging() const { return FUserChanging; }
    TRBZone DragZone() const { return FDragZone; }
    TRBZone HotZone() const { return FHotZone; }
    // 1 first delay, 2 repeating, 3 hover polling.
    int TimerMode() const { return FTimerMode; }
    bool TimerEnabled() const;
    int TimerInterval() const;
    TPoint PressPoint() const { return FPressPoint; }

    // Geometry, in client coordinates.
    int GetButtonSize() const;
    TRBZone GetZone(int X, int Y) const;
    TRect GetZoneRect(TRBZone Zone) const;
    virtual TRect GetHandleRect() const;
    virtual bool DrawEnabled() const;

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;
    // One tick of the repetition and hover timer.
    virtual void TimerHandler();
    virtual void StopHotTracking();

    // Renders the whole window, frame included, into Target (sized to the control).
    void PaintTo(TBitmap32& Target);

protected:
    virtual void DoChange();
    virtual void DoDrawButton(TRect R, TRBDirection Direction, bool Pushed, bool Enabled, bool Hot);
    virtual void DoDrawHandle(TRect R, bool Horz, bool Pushed, bool Hot);
    virtual void DoDrawTrack(TRect R, TRBDirection Direction, bool Pushed, bool Enabled, bool Hot);
    virtual void DrawNCArea();
    virtual void Paint();

    int NonClientBorder() const override { return FBorderStyle == bsSingle ? 1 : 0; }
    void PaintWindow(QPainter& Painter, const TRect& ClipRect) override;
    // The wheel is the view's: a bar lets it pass to the window behind it.
    void wheelEvent(QWheelEvent* Event) override;

    void StartDragTracking();
    void StartHotTracking();
    int ClientLength() const { return FKind == sbHorizontal ? ClientWidth() : ClientHeight(); }

    bool FUserChanging = false;
    TRBZone FDragZone = zNone;
    TRBZone FHotZone = zNone;
    int FTimerMode = 0;
    TPoint FPressPoint;
    float FDragStartPosition = 0;

private:
    // The image being painted and where the client area starts in it.
    QImage& Target() { return FTarget->OpaqueView(); }
    TRect ToTarget(const TRect& R) const;

    TRBBackgnd FBackgnd = bgPattern;
    TBorderStyle FBorderStyle = bsSingle;
    int FButtonSize = 0;
    TColor FHandleColor = clBtnShadow;
    TScrollBarKind FKind = sbHorizontal;
    bool FShowArrows = true;
    bool FShowHandleGrip = true;
    TRBStyle FStyle = rbsDefault;
    QTimer* FTimer = nullptr;
    TBitmap32 FBuffer;
    TBitmap32* FTarget = nullptr;
};

class TCustomRangeBar : public TArrowBar {
public:
    explicit TCustomRangeBar(QWidget* Parent = nullptr);
    std::string ClassName() const override { return "TCustomRangeBar"; }

    bool Centered() const { return FCentered; }
    void SetCentered(bool Value) { FCentered = Value; }
    int EffectiveWindow() const { return FEffectiveWindow; }
    uint16_t Increment() const { return FIncrement; }
    void SetIncrement(uint16_t Value) { FIncrement = Value; }
    float Position() const { return FPosition; }
    void SetPosition(float Value);
    int Range() const { return FRange; }
    void SetRange(int Value) { SetParams(Value, FWindow); }
    int Window() const { return FWindow; }
    void SetWindow(int Value) { SetParams(FRange, Value); }
    float DragStartPosition() const { return FDragStartPosition; }

    // A new range and window together; keeps the relative centre when Centered. Raises no OnChange.
    void SetParams(int NewRange, int NewWindow);

    TRect GetHandleRect() const override;
    bool DrawEnabled() const override;

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void TimerHandler() override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    void Resize() override;

private:
    void AdjustPosition();
    void UpdateEffectiveWindow();
    // Relative centre of the window for a range change, from the old window and the old range.
    float RelativeCentre(int OldWindow, int OldRange) const;

    bool FCentered = false;
    int FEffectiveWindow = 0;
    uint16_t FIncrement = 8;
    float FPosition = 0;
    int FRange = 0;
    int FWindow = 0;
};

// Applies one set of appearance properties to two bars at once; reads come from the first.
class TArrowBarAccess : public TPersistent {
public:
    std::string ClassName() const override { return "TArrowBarAccess"; }
    TArrowBar* Master = nullptr;
    TArrowBar* Slave = nullptr;

    TColor Color() const { return Master->Color(); }
    void SetColor(TColor Value);
    TRBBackgnd Backgnd() const { return Master->Backgnd(); }
    void SetBackgnd(TRBBackgnd Value);
    int ButtonSize() const { return Master->ButtonSize(); }
    void SetButtonSize(int Value);
    TColor HandleColor() const { return Master->HandleColor(); }
    void SetHandleColor(TColor Value);
    bool ShowArrows() const { return Master->ShowArrows(); }
    void SetShowArrows(bool Value);
    bool ShowHandleGrip() const { return Master->ShowHandleGrip(); }
    void SetShowHandleGrip(bool Value);
    TRBStyle Style() const { return Master->Style(); }
    void SetStyle(TRBStyle Value);
};
