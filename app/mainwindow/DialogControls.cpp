// The small controls of the secondary dialogs: track bar, up-down spinner, filtered edit, colours.
#include "DialogControls.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <algorithm>

#include "Graphics.h"

// Sets up the small controls of the secondary dialogs: a palette for dark dialog windows, a slider
// that draws its own tick marks and selection band, a two-button spinner that clamps its position,
// and a line edit that sends every typed, pasted or cut character through its OnKeyPress filter.
// Each control turns Qt's signals or event overrides into the program's callbacks (OnChange,
// OnClick, OnExit). The change callbacks ride on Qt signals, and the click and exit callbacks
// check signalsBlocked, so all of them stay silent while the control's signals are blocked.
void SetDialogColors(QWidget* Window, const QColor& Background, const QColor& Text)
{
    QPalette p = Window->palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, Background);
        p.setColor(g, QPalette::WindowText, Text);
        p.setColor(g, QPalette::Text, Text);
        // Button text is black in both groups whatever Text is, so the buttons' light faces stay
        // readable.
        p.setColor(g, QPalette::ButtonText, QColor(0, 0, 0));
        p.setColor(g, QPalette::Base, QColor(36, 36, 44));
    }
    // Disabled fields stay readable on the dark background.
    p.setColor(QPalette::Disabled, QPalette::Window, Background);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(170, 170, 170));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(22, 22, 28));
    Window->setPalette(p);
    // Without auto-fill the Window colour would not be painted behind the child controls.
    Window->setAutoFillBackground(true);
}

// ---- Track bar ----

TTrackBar::TTrackBar(QWidget* Parent) : QSlider(Qt::Horizontal, Parent)
{
    setTickPosition(QSlider::TicksBelow);
    // Runs for every value change (mouse, keyboard, SetPosition or a range change that moves the
    // value), always with a null sender.
    connect(this, &QSlider::valueChanged, this, [this] {
        if (OnChange)
            OnChange(nullptr);
    });
}

void TTrackBar::SetTicks(const std::vector<int>& Positions)
{
    FTicks = Positions;
    update();
}

void TTrackBar::SetSelection(int Start, int End)
{
    FSelStart = Start;
    FSelEnd = End;
    update();
}

// Gives the x of the handle's centre for Value: the centre travels over the groove width minus one
// handle width, starting half a handle in. Example: groove at x 0 and 200 wide, handle 10 wide,
// range 0..100, value 50 gives 5 + sliderPositionFromValue(0, 100, 50, 190) = 5 + 95 = 100.
int TTrackBar::PositionToX(int Value) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(Value, minimum(), maximum()), span);
}

void TTrackBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);

    // Three passes (groove, then band and ticks, then handle) keep the marks above the groove but
    // under the handle.
    opt.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    if (FSelEnd > FSelStart) {
        const int x1 = PositionToX(FSelStart);
        const int x2 = PositionToX(FSelEnd);
        const int cy = groove.center().y();
        // A 5-pixel band centred on the groove; the width x2 - x1 + 1 covers both end columns.
        p.fillRect(QRect(x1, cy - 2, x2 - x1 + 1, 5), palette().color(QPalette::Highlight));
        // Small markers at both ends of the selection, above the channel.
        p.setPen(palette().color(QPalette::WindowText));
        for (const int x : {x1, x2})
            p.drawLine(x, groove.top() - 3, x, groove.top());
    }
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int tickTop = groove.bottom() + 5;
    for (const int t : FTicks) {
        // A tick outside the range is skipped rather than clamped, which would draw a false mark
        // at an end.
        if (t < minimum() || t > maximum())
            continue;
        const int x = PositionToX(t);
        p.drawLine(x, tickTop, x, tickTop + 3);
    }
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
}

// ---- Up-down spinner ----

TUpDown::TUpDown(QWidget* Parent) : QWidget(Parent), FLeft(new QToolButton(this)), FRight(new QToolButton(this))
{
    FLeft->setArrowType(Qt::LeftArrow);
    FRight->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {FLeft, FRight}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        // Small arrows, so they fit the narrow buttons, dark on the light buttons whatever colours
        // the dialog uses.
        b->setIconSize(QSize(8, 8));
        QPalette p = b->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
            p.setColor(role, QColor(32, 32, 32));
        p.setColor(QPalette::Button, QColor(236, 236, 236));
        b->setPalette(p);
    }
    connect(FLeft, &QToolButton::clicked, this, [this] { Step(false); });
    connect(FRight, &QToolButton::clicked, this, [this] { Step(true); });
    resize(32, 20);
}

// std::max keeps std::clamp's range valid when Max is below Min; the position then sits at Min.
void TUpDown::SetPosition(int Value) { FPosition = std::clamp(Value, Min, std::max(Min, Max)); }

void TUpDown::Step(bool Up)
{
    const int old = FPosition;
    SetPosition(Up ? FPosition + Increment : FPosition - Increment);
    // OnClick runs only when the step moved the position, so an auto-repeating button held at Min
    // or Max stays silent.
    if (FPosition != old && OnClick && !signalsBlocked())
        OnClick(nullptr, Up);
}

void TUpDown::resizeEvent(QResizeEvent*)
{
    // The right button takes the odd pixel: a width of 33 gives 16 and 17.
    const int half = width() / 2;
    FLeft->setGeometry(0, 0, half, height());
    FRight->setGeometry(half, 0, width() - half, height());
}

// ---- Filtered edit ----

TDialogEdit::TDialogEdit(QWidget* Parent) : QLineEdit(Parent)
{
    setDragEnabled(false);
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, [this] {
        // textChanged also fires for setText, so FQuiet is what keeps SetTextQuietly from running
        // OnChange.
        if (!FQuiet && OnChange)
            OnChange(nullptr);
    });
}

std::string TDialogEdit::Text() const { return FromQString(text()); }

void TDialogEdit::SetTextQuietly(const std::string& Value)
{
    FQuiet = true;
    setText(ToQString(Value));
    FQuiet = false;
}

void TDialogEdit::TypeChar(char Key)
{
    if (isReadOnly())
        return;
    // Key goes by reference: the filter may replace it, and 0 drops it.
    if (OnKeyPress)
        OnKeyPress(nullptr, Key);
    if (Key == 0)
        return;
    // Backspace deletes through QLineEdit; other control characters below 32 are dropped, and
    // insert replaces any selection.
    if (Key == '\b')
        backspace();
    else if (static_cast<unsigned char>(Key) >= 32)
        insert(QString(QLatin1Char(Key)));
}

void TDialogEdit::InsertFiltered(const QString& Text)
{
    for (const QChar c : Text) {
        // Only characters of the 8-bit code page can be typed into the program's fields.
        if (c.unicode() < 32 || c.unicode() > 255)
            continue;
        // A paste reaches the filter one character at a time, exactly as typing would.
        TypeChar(static_cast<char>(c.unicode()));
    }
}

void TDialogEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Paste)) {
        // The key is accepted even on a read-only field, so QLineEdit never pastes the clipboard
        // unfiltered.
        if (!isReadOnly())
            InsertFiltered(QApplication::clipboard()->text());
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        // Cutting removes text as backspace would, so it passes the filter as a backspace.
        char key = '\b';
        if (OnKeyPress)
            OnKeyPress(nullptr, key);
        if (key != 0)
            QLineEdit::keyPressEvent(e);
        return;
    }
    // Backspace passes the filter too, which may forbid deleting.
    if (e->key() == Qt::Key_Backspace) {
        TypeChar('\b');
        e->accept();
        return;
    }
    const QString t = e->text();
    // A single printable character without Ctrl or Meta counts as typed; DEL and shortcuts fall
    // through to QLineEdit.
    const bool typed = t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() != 127 &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (typed) {
        // Characters above 255 are swallowed: the 8-bit fields cannot hold them.
        if (t[0].unicode() <= 255)
            TypeChar(static_cast<char>(t[0].unicode()));
        e->accept();
        return;
    }
    // Cursor keys, Delete, Home, End and the other shortcuts keep QLineEdit's handling.
    QLineEdit::keyPressEvent(e);
}

void TDialogEdit::focusOutEvent(QFocusEvent* e)
{
    // The base runs first, so the field has lost focus before OnExit sees it.
    QLineEdit::focusOutEvent(e);
    if (OnExit && !signalsBlocked())
        OnExit(nullptr);
}

void TDialogEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    // Only the left button fires OnClick, after the base has placed the cursor.
    if (e->button() == Qt::LeftButton && OnClick && !signalsBlocked())
        OnClick(nullptr);
}

void TDialogEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu's Paste would bypass the key filter.
    e->ignore();
}
