// The small controls the secondary dialogs are described with: a track bar with free tick marks and a
// selection range, a horizontal up-down spinner, an edit with key, change, exit and click events, and
// the colouring of a dialog window. A control's change, click and exit events stay silent while its
// signals are blocked, as its signals do: so a dialog that goes runs none of its handlers.
#pragma once

#include <QLineEdit>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"

class QToolButton;

// Gives a dialog window its background and text colour; edits get a darker field with the same text.
void SetDialogColors(QWidget* Window, const QColor& Background, const QColor& Text);

// A horizontal track bar. Its position always lies within Min..Max; OnChange runs after every change
// of the position, whoever made it.
class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget* Parent = nullptr);
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int Value) { setMinimum(Value); }
    void SetMax(int Value) { setMaximum(Value); }
    int Position() const { return value(); }
    void SetPosition(int Value) { setValue(Value); }
    void SetLineSize(int Value) { setSingleStep(Value); }
    void SetPageSize(int Value) { setPageStep(Value); }
    // The tick marks drawn below the channel; none drawn by default.
    void SetTicks(const std::vector<int>& Positions);
    const std::vector<int>& Ticks() const { return FTicks; }
    // The highlighted part of the channel; nothing when End <= Start.
    void SetSelection(int Start, int End);
    int SelStart() const { return FSelStart; }
    int SelEnd() const { return FSelEnd; }
    TNotifyEvent OnChange;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int PositionToX(int Value) const;
    std::vector<int> FTicks;
    int FSelStart = 0;
    int FSelEnd = 0;
};

// A horizontal up-down spinner: two arrow buttons that step Position by Increment within Min..Max
// (no wrap). OnClick runs after a button changed the position.
class TUpDown : public QWidget {
public:
    explicit TUpDown(QWidget* Parent = nullptr);
    int Min = 0;
    int Max = 100;
    int Increment = 1;
    int Position() const { return FPosition; }
    // Clamped to Min..Max; runs no event.
    void SetPosition(int Value);
    // What a click on the left (Up false) or right (Up true) button does.
    void Step(bool Up);
    QToolButton* LeftButton() const { return FLeft; }
    QToolButton* RightButton() const { return FRight; }
    std::function<void(TObject* Sender, bool Up)> OnClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int FPosition = 0;
    QToolButton* FLeft;
    QToolButton* FRight;
};

// An edit whose typed characters pass OnKeyPress first (the handler may change the character or set
// it to 0 to drop it). Pasting and dropping text go through the same filter character by character,
// so nothing reaches the field that could not be typed.
class TDialogEdit : public QLineEdit {
public:
    explicit TDialogEdit(QWidget* Parent = nullptr);
    std::string Text() const;
    // Sets the text without running OnChange.
    void SetTextQuietly(const std::string& Value);
    std::function<void(TObject* Sender, char& Key)> OnKeyPress;
    TNotifyEvent OnChange;
    TNotifyEvent OnExit;
    TNotifyEvent OnClick;
    // Types one character as the keyboard would: through the filter, replacing the selection.
    void TypeChar(char Key);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void InsertFiltered(const QString& Text);
    bool FQuiet = false;
};
