// The JPEG saving-quality dialog.
#include "Unit3_JpegQuality.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "DialogControls.h"
#include "Graphics.h"
#include "JpegQualityPreview.h"
#include "Raster32Image.h"
#include "SettingsKeys.h"
#include "Unit1.h"
#include "pixtaTools.h"

namespace {

// Each fragment is appended to the memo as its own line by the constructor.
const char* const HelpLines[] = {
    "All JPEG Images will be ", "Saved with this Quality ", "Settings.", "A Value between 75% ",
    "and 95% result in good ", "JPEG Image Quality.", "Small Values gives small ", "File Size but greater ",
    "Quality loss. The Default ", "Value is 75%.",
};

}  // namespace

// FQuality starts as the quality passed in. FormShow puts the trackbar at it, and only OK stores
// the trackbar's position back into it.
TForm3::TForm3(TForm1* Owner, int Quality) : TPseudoModalDialog(Owner), FQuality(Quality)
{
    setObjectName("Form3");
    setWindowTitle(QStringLiteral(" JPEG Quality Settings"));
    setWindowFlag(Qt::Tool, true);
    SetDialogColors(this, QColor(0, 0, 0), QColor(255, 255, 255));
    setFixedSize(640, 282);

    Label1 = new QLabel(QStringLiteral("Original Image"), this);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    Label1->setGeometry(10, 8, 201, 18);

    Image321 = new TImage32(this);
    Image321->setObjectName("Image321");
    Image321->setGeometry(10, 28, QualityPreviewSize, QualityPreviewSize);
    Image321->SetBitmapAlign(baTopLeft);
    Image321->SetScaleMode(smResize);

    CheckBox2 = new QCheckBox(QStringLiteral("Preview Image Quality Setting"), this);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setGeometry(221, 7, 211, 20);
    CheckBox2->setChecked(true);

    Image322 = new TImage32(this);
    Image322->setObjectName("Image322");
    Image322->setGeometry(221, 28, QualityPreviewSize, QualityPreviewSize);
    Image322->SetBitmapAlign(baTopLeft);
    Image322->SetScaleMode(smNormal);

    TrackBar1 = new TTrackBar(this);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setGeometry(6, 238, 330, 36);

    UpDown1 = new TUpDown(this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setGeometry(340, 243, 34, 22);

    Edit1 = new TDialogEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setReadOnly(true);
    Edit1->setAlignment(Qt::AlignCenter);
    Edit1->setGeometry(380, 243, 42, 22);
    // The field is read-only; clicking it moves the trackbar to 97, as its tooltip says.
    Edit1->setToolTip(QStringLiteral("Click for 97%"));

    GroupBox1 = new QGroupBox(QStringLiteral(" JPEG Quality "), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(434, 8, 196, 221);
    // The style draws the group's frame a shade darker than the window, which on black is nothing.
    GroupBox1->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid #808080; border-radius: 2px; margin-top: 8px; color: white; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"
                       "QPlainTextEdit { background: #24242c; color: white; border: none; }"));
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The help memo cannot be scrolled or focused, so it reads as fixed text inside the group box.
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setGeometry(8, 22, 182, 192);
    for (const char* line : HelpLines)
        Memo1->appendPlainText(QString::fromLatin1(line));

    BitBtn1 = new QPushButton(QStringLiteral("&CANCEL"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(434, 241, 92, 28);
    // With autoDefault off, a focused button is not pressed by Enter just because it has focus.
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("&OK"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(538, 241, 92, 28);
    BitBtn2->setAutoDefault(false);

    TrackBar1->OnChange = [this](TObject* s) { Guard([this, s] { TrackBar1Change(s); }); };
    UpDown1->OnClick = [this](TObject* s, bool) { Guard([this, s] { UpDown1Click(s); }); };
    Edit1->OnClick = [this](TObject* s) { Guard([this, s] { Edit1Click(s); }); };
    // QCheckBox::clicked fires only on user clicks, not on setChecked, so the constructor's
    // setChecked(true) runs no handler.
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { Guard([this] { CheckBox2Click(nullptr); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(nullptr); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn2Click(nullptr); }); });
    TrackBar1->setFocus();
}

void TForm3::FormShow()
{
    // The up-down runs 0..100, while the trackbar's range comes from the saveJpegQuality setting
    // row.
    UpDown1->Min = 0;
    UpDown1->Max = 100;
    UpDown1->Increment = 1;
    const TSettingRow& quality = SettingRow(&TSettingsBlock::saveJpegQuality);
    {
        // The trackbar's signals are blocked while its range and ticks are set. The explicit
        // TrackBar1Change at the end of FormShow then builds the compressed preview once.
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->SetMin(quality.Minimum);
        TrackBar1->SetMax(quality.Maximum);
        // The selection marks 75..95, the range the help text recommends.
        TrackBar1->SetSelection(75, 95);
        TrackBar1->SetLineSize(1);
        TrackBar1->SetPageSize(5);
        TrackBar1->SetTicks({10, 20, 30, 40, 50, 60, 70, 75, 80, 85, 90, 95});
    }
    TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
    // The original crop is rebuilt only when previewing is on and the main view has pixels.
    // Otherwise Image321 keeps what it held, which after FormClose is an empty bitmap.
    if (CheckBox2->isChecked() && image && !image->Empty()) {
        MakeQualityPreview(*Image321->Bitmap(), *image);
        Image321->Invalidate();
    }
    {
        const QSignalBlocker quiet(TrackBar1);
        // The position is set after the range, again without signals.
        TrackBar1->SetPosition(FQuality);
    }
    UpDown1->SetPosition(TrackBar1->Position());
    TrackBar1Change(nullptr);
}

void TForm3::TrackBar1Change(TObject*)
{
    // The trackbar is the source of the value: text and up-down follow it before the preview is
    // redone.
    const int position = TrackBar1->Position();
    Edit1->SetTextQuietly(IntToStr(position) + "%");
    UpDown1->SetPosition(position);
    TBitmap32* original = Image321->Bitmap();
    TBitmap32* compressed = Image322->Bitmap();
    // When previewing is off or there is no crop, only the text and up-down change.
    if (!CheckBox2->isChecked() || !original || !compressed || original->Empty())
        return;
    SetHourglassCursor(true);
    try {
        MakeCompressedPreview(*compressed, *original, position);
    } catch (...) {
        SetHourglassCursor(false);
        throw;
    }
    Image322->Invalidate();
    SetHourglassCursor(false);
}

void TForm3::UpDown1Click(TObject*) { TrackBar1->SetPosition(UpDown1->Position()); }

void TForm3::Edit1Click(TObject*) { TrackBar1->SetPosition(97); }

void TForm3::CheckBox2Click(TObject*)
{
    const bool on = CheckBox2->isChecked();
    // Turning previewing back on reruns the change handler, so the compressed copy matches the
    // current position.
    Image322->setVisible(on);
    Image322->setEnabled(on);
    TrackBar1Change(nullptr);
}

void TForm3::BitBtn2Click(TObject*)
{
    FQuality = TrackBar1->Position();
    AcceptAndHide();
}

// Cancel only hides the dialog; FQuality keeps the value the dialog was created with.
void TForm3::BitBtn1Click(TObject*) { hide(); }

// Escape and the window's own reject take the same path as Cancel.
void TForm3::reject() { Guard([this] { BitBtn1Click(nullptr); }); }

void TForm3::FormHide()
{
    if (!FOwner)
        return;
    // The owner is brought back to the front after the tool window hides.
    FOwner->raise();
}

void TForm3::FormClose()
{
    // Both previews are blackened and freed on close. A later FormShow rebuilds the original crop
    // only when previewing is checked.
    for (TImage32* preview : {Image321, Image322}) {
        preview->Bitmap()->Clear(0xFF000000u);
        preview->Bitmap()->Delete();
        preview->Invalidate();
    }
}

void TForm3::hideEvent(QHideEvent* e)
{
    TPseudoModalDialog::hideEvent(e);
    // A hide by the window system (minimising) does not end the dialog.
    if (!e->spontaneous())
        Guard([this] { FormHide(); });
}

void TForm3::closeEvent(QCloseEvent* e)
{
    // The previews are released before the base class handles the close.
    Guard([this] { FormClose(); });
    TPseudoModalDialog::closeEvent(e);
}
