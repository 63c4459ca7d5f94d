// The batch resize dialog.
#include "Unit9_BatchResize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>
#include <stdexcept>

#include "DialogControls.h"
#include "Files.h"
#include "Graphics.h"
#include "Raster32Image.h"
#include "Raster32Transforms.h"
#include "ResizeDialogValues.h"
#include "Unit1.h"
#include "pixtaTools.h"

namespace {

QLabel* NewLabel(QWidget* Parent, const char* Text, int X, int Y, int W)
{
    auto* l = new QLabel(QString::fromUtf8(Text), Parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(X, Y, W, 20);
    return l;
}

}  // namespace

// Builds every control at a fixed position on the dialog. The four size edits share one set of
// handlers and are told apart by the index i: 0 is the pixel width (Edit4, NewWidth), 1 the pixel
// height (Edit5), 2 the percent width (Edit6) and 3 the percent height (Edit7).
TForm9_batch_resize::TForm9_batch_resize(TForm1* Owner, TAbortFlag& Abort)
    : TBatchDialog(Owner, Abort, QStringLiteral("BATCH PROCESSING - Resize Image"), 457, 384,
                   QStringLiteral(" Batch Processing - Resize "),
                   {QStringLiteral("Press START to Process all selected Files.")})
{
    setObjectName("Form9_batch_resize");
    RadioButton1 = new QRadioButton(QStringLiteral("New Size"), this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setGeometry(208, 146, 100, 20);
    RadioButton2 = new QRadioButton(QStringLiteral("in Percent"), this);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setGeometry(208, 196, 100, 20);
    NewLabel(this, "Width", 310, 128, 60);
    NewLabel(this, "Height", 380, 128, 60);
    // These four arrays run in parallel by that index; the pixel row sits at y 146 and the percent
    // row at y 196, with width at x 310 and height at x 380.
    const int ys[] = {146, 146, 196, 196};
    const int xs[] = {310, 380, 310, 380};
    const char* names[] = {"Edit4", "Edit5", "Edit6", "Edit7"};
    TDialogEdit** edits[] = {&Edit4, &Edit5, &Edit6, &Edit7};
    for (int i = 0; i < 4; ++i) {
        TDialogEdit* e = new TDialogEdit(this);
        e->setObjectName(names[i]);
        e->setGeometry(xs[i], ys[i], 56, 22);
        // The lambdas capture i by value, so each edit reports its own field number to the shared
        // handlers.
        e->OnKeyPress = [this, i](TObject*, char& Key) { EditKeyPress(i, Key); };
        e->OnChange = [this, i](TObject*) { EditChange(i); };
        e->OnExit = [this, i](TObject*) { EditExit(i); };
        *edits[i] = e;
    }
    NewLabel(this, "X", 368, 148, 10);
    NewLabel(this, "px", 438, 148, 16);
    NewLabel(this, "X", 368, 198, 10);
    NewLabel(this, "%", 438, 198, 16);
    CheckBox1 = new QCheckBox(QStringLiteral("Keep Aspect Ratio"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(208, 228, 200, 20);
    NewLabel(this, "Interpolation Filter", 208, 256, 200);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(208, 276, 240, 24);
    ComboBox1->addItems({QStringLiteral("Nearest  (fastest)"), QStringLiteral("Linear     (better)"),
                         QStringLiteral("Cosine    (sharper)"), QStringLiteral("Spline     (smooth)"),
                         QStringLiteral("Lanczos (sharpest)"), QStringLiteral("Mitchell  (best for enlarging)")});
    // Item 4 is Lanczos, the filter preselected; Start turns the chosen index into a stretch
    // filter through BatchResizeFilterOf.
    ComboBox1->setCurrentIndex(4);
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { Form().Guarded([this] { RadioButton1Click(nullptr); }); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { Form().Guarded([this] { RadioButton2Click(nullptr); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Form().Guarded([this] { CheckBox1Click(nullptr); }); });
}

// The mask keeps any Field inside the four entries: for example, Field 5 gives 5 & 3 = 1, which is
// Edit5.
TDialogEdit* TForm9_batch_resize::EditOf(int Field) const
{
    TDialogEdit* const edits[] = {Edit4, Edit5, Edit6, Edit7};
    return edits[Field & 3];
}

// Returns a reference so that EditExit can store an accepted value straight into the matching
// member.
int32_t& TForm9_batch_resize::ValueOf(int Field)
{
    int32_t* const values[] = {&NewWidth, &NewHeight, &WidthPercent, &HeightPercent};
    return *values[Field & 3];
}

// Rewrites all four edits from the stored values, so an edit whose text was refused shows its last
// accepted number again.
void TForm9_batch_resize::WriteEdits()
{
    for (int i = 0; i < 4; ++i)
        EditOf(i)->SetTextQuietly(std::to_string(ValueOf(i)));
}

// Starts each showing from zero sizes in pixel mode with the ratio kept. The clicks run in this
// order so that CheckBox1Click sees the pixel mode and disables Edit5. The last four lines then
// set the final enabled state whatever the handlers left behind.
void TForm9_batch_resize::ShowSelected()
{
    NewWidth = NewHeight = WidthPercent = HeightPercent = 0;
    WriteEdits();
    RadioButton1->setChecked(true);
    RadioButton1Click(nullptr);
    CheckBox1->setChecked(true);
    CheckBox1Click(nullptr);
    Edit4->setEnabled(true);
    Edit5->setEnabled(false);
    Edit6->setEnabled(false);
    Edit7->setEnabled(false);
}

// In pixel mode the width can always be edited; the height can be edited only while the ratio is
// not kept, since a kept ratio derives it.
void TForm9_batch_resize::RadioButton1Click(TObject*)
{
    Edit4->setEnabled(true);
    Edit5->setEnabled(!CheckBox1->isChecked());
    Edit6->setEnabled(false);
    Edit7->setEnabled(false);
    Edit4->setFocus();
}

void TForm9_batch_resize::RadioButton2Click(TObject*)
{
    Edit4->setEnabled(false);
    Edit5->setEnabled(false);
    Edit6->setEnabled(true);
    Edit7->setEnabled(!CheckBox1->isChecked());
    Edit6->setFocus();
}

// Works on the height edit of whichever mode is active. Keeping the ratio first commits the pixel
// width edit (field 0), even in percent mode, before the height edit is locked.
void TForm9_batch_resize::CheckBox1Click(TObject*)
{
    TDialogEdit* height = RadioButton2->isChecked() ? Edit7 : Edit5;
    if (CheckBox1->isChecked()) {
        EditExit(0);
        height->setEnabled(false);
    } else {
        height->setEnabled(true);
    }
}

// Setting Key to 0 drops the keystroke. Backspace and Tab always pass. Only digits are accepted,
// and none once the text is already longer than 5 characters, so at most 6 digits can be typed.
void TForm9_batch_resize::EditKeyPress(int Field, char& Key)
{
    if (Key == '\b' || Key == '\t')
        return;
    if (Key < '0' || Key > '9' || EditOf(Field)->Text().size() > 5)
        Key = 0;
}

// Commits one edit. Fields 0 and 1 take at most 9000 pixels, fields 2 and 3 at most 1000 percent.
// Text that is not an integer, or a value over the limit such as 9500 in Edit4, returns before
// anything is stored or rewritten, so the text stays as typed. A negative result is not stored,
// but the edits are still rewritten, which brings back the previous value.
void TForm9_batch_resize::EditExit(int Field)
{
    const std::string text = EditOf(Field)->Text();
    if (!IsIntegerText(text))
        return;
    const int32_t value = StrToIntOrMinusOne(text);
    const int32_t limit = Field < 2 ? 9000 : 1000;
    if (value > limit)
        return;
    if (value >= 0)
        ValueOf(Field) = value;
    WriteEdits();
}

// Only a change in the edit that has focus is committed at once; text set in the other edits is
// left alone here.
void TForm9_batch_resize::EditChange(int Field)
{
    if (EditOf(Field)->hasFocus())
        EditExit(Field);
}

// Takes a snapshot of the mode, the ratio choice and all four stored sizes; Start works from this
// copy throughout the run.
TBatchResizeRequest TForm9_batch_resize::Request() const
{
    TBatchResizeRequest r;
    r.Percent = RadioButton2->isChecked();
    r.KeepAspect = CheckBox1->isChecked();
    r.NewWidth = NewWidth;
    r.NewHeight = NewHeight;
    r.WidthPercent = WidthPercent;
    r.HeightPercent = HeightPercent;
    return r;
}

// The sizes are checked before any file is read, so a bad request stops with only a status
// message. processEvents lets the status line paint before the loop blocks.
void TForm9_batch_resize::Start()
{
    const TBatchResizeRequest request = Request();
    if (!BatchResizeValuesValid(request)) {
        SetStatus("Error: Invalid Image Size Values.");
        return;
    }
    TForm1& f = Form();
    SetStatus("Processing Images. Please Wait...");
    QCoreApplication::processEvents();
    BeginRun();
    LogRunStart("RESIZE ALL SELECTED FILES (BY EXIF-INFORMATION)");
    // The filter is looked up once for the whole run rather than per file.
    const TStretchFilter filter = BatchResizeFilterOf(ComboBox1->currentIndex());
    for (int i = 0; i < EntryCount(); ++i) {
        // Progress moves on for every entry, selected or not.
        SetProgress(i);
        if (!EntrySelected(i))
            continue;
        const std::string name = EntryName(i);
        // The result is saved under the run's prefix followed by the original name.
        const std::string newName = Prefix + name;
        SetHourglassCursor(true);
        std::string unread;
        if (!ReadPicture(Folder + name, unread)) {
            SetHourglassCursor(false);
            // A file that cannot be read is logged as left alone, and the run goes on with the
            // next one.
            LogLeftAlone(name, "Resized", unread);
            continue;
        }
        SetHourglassCursor(false);
        QCoreApplication::processEvents();
        Image321->update();
        f.AddLogLine("Processing File: " + name);
        int width = 0, height = 0;
        // When no target size comes out for this picture, the file is skipped without a log line
        // or a save.
        if (!BatchResizeTarget(request, Picture().Width(), Picture().Height(), width, height))
            continue;
        SetHourglassCursor(true);
        bool resized = false;
        try {
            // A target that does not fit is thrown and handled by the same catch as a failed
            // allocation, so either way resized stays false for SaveAndLog.
            if (!BatchResizeFits(width, height))
                throw std::length_error("picture too large");
            auto target = std::make_unique<TBitmap32>();
            target->SetSizeFilledWhole(width, height);
            target->Clear(0xFF000000u);
            // The picture is held locked while its pixels are read by the stretch and replaced by
            // the new bitmap.
            TLockHold hold(Picture());
            const TRect dst{0, 0, width, height};
            StretchTransfer(target.get(), dst, dst, &Picture(), TRect{0, 0, Picture().Width(), Picture().Height()},
                            filter, dmOpaque);
            Picture().Assign(target.get());
            resized = true;
        } catch (const std::exception&) {
            // A size the memory cannot hold costs this file only.
        }
        SetHourglassCursor(false);
        // Abort is checked after the resize but before the save, so the file being worked on when
        // abort is seen is not saved.
        if (AbortSeen())
            break;
        // A false return from SaveAndLog ends the whole run, not just this file.
        if (!SaveAndLog(resized, name, newName, "Resized"))
            break;
    }
    // Marks the last picture as changed and repaints it once after the loop.
    Picture().Changed();
    Image321->update();
    EndRun(BatchCountLine(Count, "No Files Resized.", " File Resized.", " Files Resized."));
    SetStatus("Processing Finished.");
    QCoreApplication::processEvents();
}
