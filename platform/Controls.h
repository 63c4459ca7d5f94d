// The platform's custom control over QWidget: mouse, click, double-click, wheel, enter/leave and capture
// translated into the handlers the program's controls are written against, and the screen cursor.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "Classes.h"
#include "Types.h"

class QPainter;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// A set of shift-state flags.
using TShiftState = uint16_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

enum TBorderStyle { bsNone, bsSingle };
enum TScrollBarKind { sbHorizontal, sbVertical };

// Cursor identifiers of the platform; 0 is the control's default.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

Qt::CursorShape CursorShape(TCursor Cursor);

// The screen cursor: one program-wide setting over every window (crDefault lets each control show its
// own). Setting it again replaces it; it is never stacked.
void SetScreenCursor(TCursor Cursor);
TCursor ScreenCursor();

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// WheelDelta is 120 per notch, positive away from the user; MousePos is in screen coordinates.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
// Key is Qt's key code; a handler that takes the key sets it to 0.
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;
// Key is the typed character; a handler that takes it sets it to 0.
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// A windowed control that paints itself. Coordinates given to the handlers are client coordinates: a
// control with a non-client border (NonClientBorder) has its client area inset by that many pixels.
// The handlers (MouseDown, Click, DoMouseWheel...) are plain virtual methods, so tests can drive a
// control's logic without events; the Qt event methods only translate into them.
class TCustomControl : public QWidget, public TPersistent {
public:
    explicit TCustomControl(QWidget* Parent = nullptr);
    ~TCustomControl() override;
    std::string ClassName() const override { return "TCustomControl"; }

    // Geometry of the whole window and of its client area.
    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    int ClientWidth() const;
    int ClientHeight() const;
    TRect ClientRect() const { return TRect{0, 0, ClientWidth(), ClientHeight()}; }
    TRect BoundsRect() const { return TRect{Left(), Top(), Left() + Width(), Top() + Height()}; }

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool Value) { setEnabled(Value); }
    bool Visible() const { return isVisible(); }
    void SetVisible(bool Value) { setVisible(Value); }

    // The logical mouse capture: while it is set, moves and releases outside the client area still
    // reach the control; without it they are dropped, as the platform would never deliver them.
    bool MouseCapture() const { return FMouseCapture; }
    void SetMouseCapture(bool Value) { FMouseCapture = Value; }

    bool TabStop = false;
    bool CanFocus() const;
    void SetFocus();
    bool Focused() const { return hasFocus(); }

    // Invalidate asks for a paint of the whole control; Repaint paints at once.
    virtual void Invalidate();
    virtual void Repaint();

    // The pointer position in client coordinates (tests replace the provider).
    TPoint CursorClientPos() const;
    std::function<TPoint()> CursorPosProvider;

    // Handlers; each default raises the matching event.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();
    // Answers whether the wheel was handled; an unhandled wheel goes on to the parent window.
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    virtual void Resize();
    // Keys while the control has the focus; the press of a key that types a character is followed
    // by KeyPress with it. A key no handler takes goes on to the parent window.
    virtual void KeyDown(int& Key, TShiftState Shift);
    virtual void KeyUp(int& Key, TShiftState Shift);
    virtual void KeyPress(char& Key);
    // Whether the arrow keys are the control's own. Otherwise they move the focus as in a dialog:
    // Right and Down to the next control, Left and Up to the previous one.
    virtual bool WantsArrowKeys() const { return false; }
    // The pointer entered or left the control.
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void EnabledChanged() { Invalidate(); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    // Control style: a left press captures the mouse; a left press and release inside make a click;
    // a double click is reported as one (without it, it is a second single press).
    bool CaptureMouseStyle = true;
    bool ClickEventsStyle = true;
    bool DoubleClicksStyle = true;

    // Pixels of non-client frame round the client area.
    virtual int NonClientBorder() const { return 0; }
    // Paints the window: ClipRect is what needs painting, in window coordinates.
    virtual void PaintWindow(QPainter& Painter, const TRect& ClipRect) {}

    static TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    bool ToClient(const QPointF& WidgetPos, int& X, int& Y) const;
    void Press(QMouseEvent* Event, bool Double);

    TColor FColor = clBtnFace;
    TCursor FCursor = crDefault;
    bool FMouseCapture = false;
    bool FClicked = false;
};
