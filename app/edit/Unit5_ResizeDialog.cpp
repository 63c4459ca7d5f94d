// The resize dialog.
#include "Unit5_ResizeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "DialogControls.h"
#include "Graphics.h"
#include "Raster32.h"
#include "Unit1.h"

namespace {

// Creates a plain-text label with the fixed row height of 22 used by every row of this dialog. The
// vertical centring is always added to the horizontal alignment passed in. Parent owns the widget,
// so callers may ignore the returned pointer, as most of them do.
QLabel* MakeLabel(QWidget* Parent, const char* Text, int X, int Y, int W, Qt::Alignment Align = Qt::AlignLeft)
{
    auto* l = new QLabel(QString::fromUtf8(Text), Parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Align | Qt::AlignVCenter);
    l->setGeometry(X, Y, W, 22);
    return l;
}

// Gives each edit the object name it is stored under and the same 22 px height as the labels, so
// an edit and its labels share one row line.
TDialogEdit* MakeEdit(QWidget* Parent, const char* Name, int X, int Y, int W)
{
    auto* e = new TDialogEdit(Parent);
    e->setObjectName(Name);
    e->setGeometry(X, Y, W, 22);
    return e;
}

}  // namespace

// Builds a fixed 394 x 306 layout in rows at Y 12, 42, 82, 112, 152, 182, 222 and 264. Every
// button and edit handler is routed through Guard, and each receives a null Sender.
TForm5::TForm5(TForm1* Owner) : TPseudoModalDialog(Owner)
{
    setObjectName("Form5");
    setWindowTitle(QStringLiteral(" Resize Image"));
    setWindowFlag(Qt::Tool, true);
    SetDialogColors(this, QColor(0, 0, 0), QColor(255, 255, 255));
    setWindowOpacity(220.0 / 255.0);
    setFixedSize(394, 306);

    MakeLabel(this, "Original Size", 12, 12, 110);
    Edit1 = MakeEdit(this, "Edit1", 166, 12, 60);
    MakeLabel(this, "X", 232, 12, 44, Qt::AlignHCenter);
    Edit2 = MakeEdit(this, "Edit2", 282, 12, 60);
    MakeLabel(this, "px", 348, 12, 30);
    MakeLabel(this, "Aspect Ratio", 12, 42, 110);
    Edit3 = MakeEdit(this, "Edit3", 166, 42, 176);
    // The source fields are display only. WriteAllEdits is the one place that fills them.
    for (TDialogEdit* e : {Edit1, Edit2, Edit3}) {
        e->setReadOnly(true);
        e->setEnabled(false);
    }

    RadioButton1 = new QRadioButton(QStringLiteral("New Size"), this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setGeometry(12, 82, 110, 22);
    MakeLabel(this, "Width", 122, 82, 42);
    Edit4 = MakeEdit(this, "Edit4", 166, 82, 60);
    MakeLabel(this, "Height", 232, 82, 46, Qt::AlignRight);
    Edit5 = MakeEdit(this, "Edit5", 282, 82, 60);
    MakeLabel(this, "px", 348, 82, 30);

    RadioButton2 = new QRadioButton(QStringLiteral("in Percent"), this);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setGeometry(12, 112, 110, 22);
    MakeLabel(this, "Width", 122, 112, 42);
    Edit6 = MakeEdit(this, "Edit6", 166, 112, 60);
    MakeLabel(this, "Height", 232, 112, 46, Qt::AlignRight);
    Edit7 = MakeEdit(this, "Edit7", 282, 112, 60);
    MakeLabel(this, "%", 348, 112, 30);
    // The percent pair starts disabled. RadioButton1Click and RadioButton2Click then switch
    // between the pixel pair and the percent pair.
    Edit6->setEnabled(false);
    Edit7->setEnabled(false);

    MakeLabel(this, "New Aspect Ratio", 12, 152, 150);
    Edit8 = MakeEdit(this, "Edit8", 166, 152, 176);
    // The ratio field stays disabled. The table below gives it a key filter but no Change or Exit
    // handler, so no entry starts from it.
    Edit8->setEnabled(false);
    CheckBox1 = new QCheckBox(QStringLiteral("Keep Aspect Ratio"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(12, 182, 200, 22);
    // ApplyResizeEntry receives this box's state as its keep-ratio flag on every entry.
    CheckBox1->setChecked(true);

    MakeLabel(this, "Interpolation Filter", 12, 222, 150);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(166, 221, 216, 24);
    for (const char* item : {"Nearest  (fastest)", "Linear     (better)", "Cosine    (sharper)", "Spline     (smooth)",
                             "Lanczos (sharpest)", "Mitchell  (best for enlarging)"})
        ComboBox1->addItem(QString::fromLatin1(item));
    // Index 4 is "Lanczos (sharpest)" in the list above. BitBtn1Click restores the same index, and
    // FilterIndex returns the index unchanged.
    ComboBox1->setCurrentIndex(4);

    BitBtn1 = new QPushButton(QStringLiteral("DEFAULT"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(12, 264, 90, 28);
    // OK is the only default button, so Enter in an edit presses OK. DEFAULT and CANCEL are not
    // auto-default, so they do not take that role when they get focus.
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(196, 264, 90, 28);
    BitBtn2->setDefault(true);
    BitBtn3 = new QPushButton(QStringLiteral("CANCEL"), this);
    BitBtn3->setObjectName("BitBtn3");
    BitBtn3->setGeometry(292, 264, 90, 28);
    BitBtn3->setAutoDefault(false);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(nullptr); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn2Click(nullptr); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn3Click(nullptr); }); });
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { Guard([this] { RadioButton1Click(nullptr); }); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { Guard([this] { RadioButton2Click(nullptr); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Guard([this] { CheckBox1Click(nullptr); }); });

    // Pairs each editable field with its handlers as member pointers. A null pointer means that
    // event is left unset for the field.
    const struct {
        TDialogEdit* Edit;
        void (TForm5::*KeyPress)(TObject*, char&);
        void (TForm5::*Change)(TObject*);
        void (TForm5::*Exit)(TObject*);
    } handlers[] = {{Edit4, &TForm5::Edit4KeyPress, &TForm5::Edit4Change, &TForm5::Edit4Exit},
                    {Edit5, &TForm5::Edit5KeyPress, &TForm5::Edit5Change, &TForm5::Edit5Exit},
                    {Edit6, &TForm5::Edit6KeyPress, &TForm5::Edit6Change, &TForm5::Edit6Exit},
                    {Edit7, &TForm5::Edit7KeyPress, &TForm5::Edit7Change, &TForm5::Edit7Exit},
                    {Edit8, &TForm5::Edit8KeyPress, nullptr, nullptr}};
    for (const auto& h : handlers) {
        const auto keyPress = h.KeyPress;
        // The key handler is called directly, not through Guard. It overwrites Key in place with
        // the character the filter keeps.
        h.Edit->OnKeyPress = [this, keyPress](TObject* Sender, char& Key) { (this->*keyPress)(Sender, Key); };
        // Change and Exit handlers are wrapped in Guard, like the button clicks.
        if (const auto change = h.Change)
            h.Edit->OnChange = [this, change](TObject* Sender) { Guard([=, this] { (this->*change)(Sender); }); };
        if (const auto exit = h.Exit)
            h.Edit->OnExit = [this, exit](TObject* Sender) { Guard([=, this] { (this->*exit)(Sender); }); };
    }
}

// Maps a field to its edit. A value outside the four enumerators falls through to Edit4.
TDialogEdit* TForm5::FieldEdit(TResizeField Field) const
{
    switch (Field) {
        case rfWidth:
            return Edit4;
        case rfHeight:
            return Edit5;
        case rfWidthPercent:
            return Edit6;
        case rfHeightPercent:
            return Edit7;
    }
    return Edit4;
}

int TForm5::FilterIndex() const { return ComboBox1->currentIndex(); }

// With no owner, no view bitmap, or an empty one, the dialog hides itself at once. The hide still
// goes through hideEvent and FormHide. Otherwise every value is reset as if DEFAULT had been
// pressed.
void TForm5::FormShow()
{
    TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
    if (!image || image->Empty()) {
        hide();
        return;
    }
    BitBtn1Click(nullptr);
}

// Rewrites the new-size fields and the new ratio from FValues after an accepted entry, including
// the field that was just typed in.
void TForm5::WriteEdits()
{
    Edit4->SetTextQuietly(IntToStr(FValues.NewWidth));
    Edit5->SetTextQuietly(IntToStr(FValues.NewHeight));
    Edit6->SetTextQuietly(IntToStr(FValues.WidthPercent));
    Edit7->SetTextQuietly(IntToStr(FValues.HeightPercent));
    Edit8->SetTextQuietly(RatioText(FValues.NewAspect));
    // A long ratio shows from its first digit.
    Edit8->setCursorPosition(0);
}

// The source fields change only on a reset, so only BitBtn1Click calls this full rewrite.
void TForm5::WriteAllEdits()
{
    Edit1->SetTextQuietly(IntToStr(FValues.SourceWidth));
    Edit2->SetTextQuietly(IntToStr(FValues.SourceHeight));
    Edit3->SetTextQuietly(RatioText(FValues.SourceAspect));
    Edit3->setCursorPosition(0);
    WriteEdits();
}

// Recomputes FValues from the view bitmap, passing 0 x 0 when there is none. It then restores the
// filter and switches to pixel entry. RadioButton1Click is called explicitly because setChecked
// does not emit clicked.
void TForm5::BitBtn1Click(TObject*)
{
    TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
    FValues = ResetResizeValues(image ? image->Width() : 0, image ? image->Height() : 0);
    ComboBox1->setCurrentIndex(4);
    WriteAllEdits();
    RadioButton1->setChecked(true);
    RadioButton1Click(nullptr);
}

// AcceptAndHide comes from the base dialog. The caller reads Values() and FilterIndex()
// afterwards.
void TForm5::BitBtn2Click(TObject*) { AcceptAndHide(); }

// Cancel hides without touching FValues. The next show resets them through BitBtn1Click anyway.
void TForm5::BitBtn3Click(TObject*) { hide(); }

// Escape and window close take the same path as CANCEL, under Guard.
void TForm5::reject() { Guard([this] { BitBtn3Click(nullptr); }); }

// The pair is enabled before setFocus, because a disabled widget does not take focus.
void TForm5::RadioButton1Click(TObject*)
{
    Edit4->setEnabled(true);
    Edit5->setEnabled(true);
    Edit6->setEnabled(false);
    Edit7->setEnabled(false);
    Edit4->setFocus();
}

void TForm5::RadioButton2Click(TObject*)
{
    Edit4->setEnabled(false);
    Edit5->setEnabled(false);
    Edit6->setEnabled(true);
    Edit7->setEnabled(true);
    Edit6->setFocus();
}

// Ticking the box re-applies the width entry, so the other fields follow the kept ratio again.
// Unticking recomputes nothing.
void TForm5::CheckBox1Click(TObject*)
{
    if (CheckBox1->isChecked())
        EditExit(rfWidth);
}

// ApplyResizeEntry parses the field's text into FValues. Only when it reports success are the
// fields rewritten; otherwise the typed text stays as it is.
void TForm5::EditExit(TResizeField Field)
{
    if (ApplyResizeEntry(FValues, Field, FieldEdit(Field)->Text(), CheckBox1->isChecked()))
        WriteEdits();
}

// The edits call this for every text change, so a focused field recomputes the others on each
// keystroke.
void TForm5::EditChange(TResizeField Field)
{
    // Only typing recomputes: the dialog's own rewriting of a field is no entry.
    if (FieldEdit(Field)->hasFocus())
        EditExit(Field);
}

// Each filter sees the field's text before the key lands and returns the key to keep. Pixels,
// percent and ratio use separate rule sets.
void TForm5::Edit4KeyPress(TObject*, char& Key) { Key = ResizeKeyFilter(rkPixels, Edit4->Text(), Key); }
void TForm5::Edit5KeyPress(TObject*, char& Key) { Key = ResizeKeyFilter(rkPixels, Edit5->Text(), Key); }
void TForm5::Edit6KeyPress(TObject*, char& Key) { Key = ResizeKeyFilter(rkPercent, Edit6->Text(), Key); }
void TForm5::Edit7KeyPress(TObject*, char& Key) { Key = ResizeKeyFilter(rkPercent, Edit7->Text(), Key); }
void TForm5::Edit8KeyPress(TObject*, char& Key) { Key = ResizeKeyFilter(rkRatio, Edit8->Text(), Key); }

void TForm5::Edit4Change(TObject*) { EditChange(rfWidth); }
void TForm5::Edit5Change(TObject*) { EditChange(rfHeight); }
void TForm5::Edit6Change(TObject*) { EditChange(rfWidthPercent); }
void TForm5::Edit7Change(TObject*) { EditChange(rfHeightPercent); }

void TForm5::Edit4Exit(TObject*) { EditExit(rfWidth); }
void TForm5::Edit5Exit(TObject*) { EditExit(rfHeight); }
void TForm5::Edit6Exit(TObject*) { EditExit(rfWidthPercent); }
void TForm5::Edit7Exit(TObject*) { EditExit(rfHeightPercent); }

// Gives control back to the main window and brings it to the front. With no owner there is nothing
// to restore.
void TForm5::FormHide()
{
    if (!FOwner)
        return;
    FOwner->EnableMainWindow();
    FOwner->raise();
}

// Every non-spontaneous hide ends in FormHide, whether it comes from OK, CANCEL, reject or
// FormShow's early hide.
void TForm5::hideEvent(QHideEvent* e)
{
    TPseudoModalDialog::hideEvent(e);
    // A hide by the window system (minimising) does not end the dialog.
    if (!e->spontaneous())
        Guard([this] { FormHide(); });
}
