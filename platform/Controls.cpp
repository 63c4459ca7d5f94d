// The custom control's event translation and the screen cursor.
#include "Controls.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

Qt::CursorShape CursorShape(TCursor Cursor)
{
    // crDefault, crArrow and any value not listed all fall back to the arrow.
    switch (Cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

namespace {
TCursor CurrentScreenCursor = crDefault;
}

void SetScreenCursor(TCursor Cursor)
{
    // An unchanged value returns early, so repeated calls leave Qt's override stack alone.
    if (Cursor == CurrentScreenCursor)
        return;
    // Qt's override cursor is a stack; the platform's screen cursor is one setting.
    if (qApp) {
        if (Cursor == crDefault) {
            // Pops every override, including any pushed elsewhere, so crDefault leaves no
            // program-wide cursor in place.
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        } else if (QApplication::overrideCursor()) {
            // Replacing the top entry instead of pushing keeps the stack at one entry however
            // often the cursor changes.
            QApplication::changeOverrideCursor(QCursor(CursorShape(Cursor)));
        } else {
            QApplication::setOverrideCursor(QCursor(CursorShape(Cursor)));
        }
    }
    // The value is recorded even without a QApplication, so ScreenCursor reports the last request.
    CurrentScreenCursor = Cursor;
}

TCursor ScreenCursor() { return CurrentScreenCursor; }

// ---- TCustomControl ----

TCustomControl::TCustomControl(QWidget* Parent) : QWidget(Parent)
{
    // Tracking makes moves arrive with no button held, so MouseMove sees hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes are clamped to 0.
    setGeometry(ALeft, ATop, AWidth < 0 ? 0 : AWidth, AHeight < 0 ? 0 : AHeight);
}

int TCustomControl::ClientWidth() const
{
    // A 20-pixel-wide control with a 2-pixel border has a client width of 16. A border wider than
    // half the control gives 0.
    const int w = width() - 2 * NonClientBorder();
    return w < 0 ? 0 : w;
}

int TCustomControl::ClientHeight() const
{
    const int h = height() - 2 * NonClientBorder();
    return h < 0 ? 0 : h;
}

void TCustomControl::SetColor(TColor Value)
{
    // Only a real change invalidates, so setting the same colour again costs no repaint.
    if (Value != FColor) {
        FColor = Value;
        Invalidate();
    }
}

void TCustomControl::SetCursor(TCursor Value)
{
    if (Value != FCursor) {
        FCursor = Value;
        // unsetCursor lets the widget fall back to its parent's cursor.
        if (Value == crDefault)
            unsetCursor();
        else
            setCursor(QCursor(CursorShape(Value)));
    }
}

bool TCustomControl::CanFocus() const
{
    // Walks up to the top-level widget; any disabled or hidden widget on the way refuses the
    // focus.
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (!w->isEnabled() || w->isHidden())
            return false;
    return true;
}

void TCustomControl::SetFocus() { setFocus(Qt::OtherFocusReason); }

void TCustomControl::Invalidate() { update(); }

void TCustomControl::Repaint() { repaint(); }

TPoint TCustomControl::CursorClientPos() const
{
    // When a provider is set, it replaces the real pointer entirely.
    if (CursorPosProvider)
        return CursorPosProvider();
    const QPoint p = mapFromGlobal(QCursor::pos());
    // Both axes subtract the border, matching the coordinates given to the mouse handlers.
    return TPoint{p.x() - NonClientBorder(), p.y() - NonClientBorder()};
}

void TCustomControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TCustomControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TCustomControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TCustomControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TCustomControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

bool TCustomControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    // The general event runs first. The Up or Down event is tried only if the general one left
    // Handled false, and a zero delta raises neither.
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    if (!handled) {
        if (WheelDelta < 0 && OnMouseWheelDown)
            OnMouseWheelDown(this, Shift, MousePos, handled);
        else if (WheelDelta > 0 && OnMouseWheelUp)
            OnMouseWheelUp(this, Shift, MousePos, handled);
    }
    return handled;
}

void TCustomControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TCustomControl::KeyDown(int& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TCustomControl::KeyUp(int& Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

void TCustomControl::KeyPress(char& Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

TShiftState TCustomControl::ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons)
{
    // ssDouble is never set here; Press adds it.
    TShiftState s = 0;
    if (Modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (Modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (Modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (Buttons & Qt::LeftButton)
        s |= ssLeft;
    if (Buttons & Qt::RightButton)
        s |= ssRight;
    if (Buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

bool TCustomControl::ToClient(const QPointF& WidgetPos, int& X, int& Y) const
{
    const QPoint p = WidgetPos.toPoint();
    X = p.x() - NonClientBorder();
    Y = p.y() - NonClientBorder();
    // The answer tests the whole widget rectangle, border included, so X and Y can be negative
    // while the point still counts as inside.
    return rect().contains(p);
}

namespace {
bool ButtonOf(Qt::MouseButton B, TMouseButton& Out)
{
    switch (B) {
    case Qt::LeftButton: Out = mbLeft; return true;
    case Qt::RightButton: Out = mbRight; return true;
    case Qt::MiddleButton: Out = mbMiddle; return true;
    default: return false;
    }
}
}  // namespace

void TCustomControl::Press(QMouseEvent* Event, bool Double)
{
    TMouseButton button;
    // Buttons other than left, right and middle are dropped.
    if (!ButtonOf(Event->button(), button))
        return;
    int x, y;
    ToClient(Event->position(), x, y);
    // Qt's buttons() already includes the button being pressed, so a left press reports ssLeft.
    TShiftState shift = ShiftStateOf(Event->modifiers(), Event->buttons());
    if (button == mbLeft && CaptureMouseStyle)
        FMouseCapture = true;
    // A double click raises DblClick before MouseDown and does not set FClicked, so its release
    // produces no Click.
    if (Double) {
        shift |= ssDouble;
        if (button == mbLeft && ClickEventsStyle)
            DblClick();
    } else if (button == mbLeft && ClickEventsStyle) {
        FClicked = true;
    }
    MouseDown(button, shift, x, y);
}

void TCustomControl::mousePressEvent(QMouseEvent* Event)
{
    Event->accept();
    Press(Event, false);
}

void TCustomControl::mouseDoubleClickEvent(QMouseEvent* Event)
{
    Event->accept();
    // Qt sends the double click in place of the second press.
    Press(Event, DoubleClicksStyle);
}

void TCustomControl::mouseMoveEvent(QMouseEvent* Event)
{
    Event->accept();
    int x, y;
    // Moves outside the widget are dropped unless the logical capture is set.
    if (!ToClient(Event->position(), x, y) && !FMouseCapture)
        return;
    MouseMove(ShiftStateOf(Event->modifiers(), Event->buttons()), x, y);
}

void TCustomControl::mouseReleaseEvent(QMouseEvent* Event)
{
    Event->accept();
    TMouseButton button;
    if (!ButtonOf(Event->button(), button))
        return;
    int x, y;
    const bool inside = ToClient(Event->position(), x, y);
    // This applies the same filter as moves; when an uncaptured release is dropped, FClicked stays
    // set.
    if (!inside && !FMouseCapture)
        return;
    const TShiftState shift = ShiftStateOf(Event->modifiers(), Event->buttons());
    if (button == mbLeft) {
        // Capture ends before Click and MouseUp run, so their handlers already see it off.
        if (CaptureMouseStyle)
            FMouseCapture = false;
        if (FClicked) {
            // FClicked is cleared even when the release misses the client area, so no later
            // release can click.
            FClicked = false;
            // Click needs the release inside the client area; a release on the border does not
            // count.
            if (x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight())
                Click();
        }
    }
    MouseUp(button, shift, x, y);
}

void TCustomControl::wheelEvent(QWheelEvent* Event)
{
    // Only the vertical angle delta is used, at 120 per notch. A purely horizontal scroll gives 0
    // and is ignored, so the parent can take it.
    const int delta = Event->angleDelta().y();
    if (delta == 0) {
        Event->ignore();
        return;
    }
    const QPoint global = Event->globalPosition().toPoint();
    const bool handled = DoMouseWheel(ShiftStateOf(Event->modifiers(), Event->buttons()), delta,
                                      TPoint{global.x(), global.y()});
    // An unhandled wheel is left unaccepted, so Qt passes it on to the parent widget.
    Event->setAccepted(handled);
}

namespace {
bool IsArrowKey(int Key) { return Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Up || Key == Qt::Key_Down; }
}  // namespace

void TCustomControl::keyPressEvent(QKeyEvent* Event)
{
    const int key = Event->key();
    if (IsArrowKey(key) && !WantsArrowKeys()) {
        // Right and Down move forward in the focus chain, Left and Up move back; KeyDown never
        // sees these keys.
        focusNextPrevChild(key == Qt::Key_Right || key == Qt::Key_Down);
        Event->accept();
        return;
    }
    int k = key;
    KeyDown(k, ShiftStateOf(Event->modifiers(), Qt::NoButton));
    // A handler takes the key by setting it to zero, and KeyPress is then skipped.
    bool taken = k == 0;
    const QString text = Event->text();
    // Only text of exactly one character with a code below 256 goes to KeyPress; empty, longer or
    // wider text skips it.
    if (!taken && text.size() == 1 && text[0].unicode() < 256) {
        char c = static_cast<char>(text[0].unicode());
        KeyPress(c);
        taken = c == 0;
    }
    if (taken)
        Event->accept();
    else
        QWidget::keyPressEvent(Event);
}

void TCustomControl::keyReleaseEvent(QKeyEvent* Event)
{
    const int key = Event->key();
    // Releases of arrow keys used for focus moves are swallowed, matching their presses.
    if (IsArrowKey(key) && !WantsArrowKeys()) {
        Event->accept();
        return;
    }
    int k = key;
    KeyUp(k, ShiftStateOf(Event->modifiers(), Qt::NoButton));
    if (k == 0)
        Event->accept();
    else
        QWidget::keyReleaseEvent(Event);
}

void TCustomControl::resizeEvent(QResizeEvent* Event)
{
    // The base class runs first so that the new size is in place when Resize runs.
    QWidget::resizeEvent(Event);
    Resize();
}

void TCustomControl::enterEvent(QEnterEvent* Event)
{
    QWidget::enterEvent(Event);
    MouseEnter();
}

void TCustomControl::leaveEvent(QEvent* Event)
{
    QWidget::leaveEvent(Event);
    MouseLeave();
}

void TCustomControl::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    // Only EnabledChange reaches EnabledChanged, whose default repaints.
    if (Event->type() == QEvent::EnabledChange)
        EnabledChanged();
}

void TCustomControl::paintEvent(QPaintEvent* Event)
{
    QPainter painter(this);
    const QRect r = Event->rect();
    // QRect's right() and bottom() are inclusive while TRect is half-open, so a 10 x 10 region at
    // the origin gives {0, 0, 10, 10}.
    PaintWindow(painter, TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}
