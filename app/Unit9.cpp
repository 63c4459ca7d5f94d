// The free rotation dialog.
#include "Unit9.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "DialogControls.h"
#include "FreeRotation.h"
#include "Graphics.h"
#include "Raster32Image.h"
#include "Raster32Transforms.h"
#include "Unit1.h"
#include "pixtaTools.h"

// Both the track bar and the up-down are wired to handlers through Guard, in the same way as the
// buttons.
TForm9::TForm9(TForm1* Owner) : TPseudoModalDialog(Owner)
{
    setObjectName("Form9");
    setWindowTitle(QStringLiteral("IMAGE - Free Rotation"));
    setWindowFlag(Qt::Tool, true);
    SetDialogColors(this, QColor(0, 0, 128), QColor(255, 255, 255));
    setFixedSize(814, 560);

    DST = new TImage32(this);
    DST->setObjectName("DST");
    DST->setGeometry(8, 8, 606, 500);
    DST->SetBitmapAlign(baTopLeft);

    SRC = new TImage32(this);
    SRC->setObjectName("SRC");
    SRC->setGeometry(626, 8, 180, 180);
    SRC->SetBitmapAlign(baCenter);
    SRC->SetScaleMode(smResize);
    SRC->SetColor(MakeColor(0x500000));

    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setTextFormat(Qt::PlainText);
    Label2->setGeometry(626, 198, 180, 26);
    // The angle label uses a bold 16-pixel copy of its default font.
    QFont big = Label2->font();
    big.setPixelSize(16);
    big.setBold(true);
    Label2->setFont(big);

    CheckBox1 = new QCheckBox(QStringLiteral("Tiled Background"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(626, 232, 180, 22);

    Init_Reset = new QPushButton(QStringLiteral("&Reset"), this);
    Init_Reset->setObjectName("Init_Reset");
    Init_Reset->setGeometry(626, 400, 180, 30);
    BitBtn1 = new QPushButton(QStringLiteral("&Apply"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(626, 440, 180, 30);
    BitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(626, 478, 180, 30);
    for (QPushButton* b : {Init_Reset, BitBtn1, BitBtn2})
        b->setAutoDefault(false);

    TrackBar3 = new TTrackBar(this);
    TrackBar3->setObjectName("TrackBar3");
    TrackBar3->setGeometry(4, 516, 566, 36);
    // The ticks mark every 45 degrees over the full turn; paging moves 15 degrees.
    TrackBar3->SetTicks({-180, -135, -90, -45, 0, 45, 90, 135, 180});
    TrackBar3->SetPageSize(15);
    UpDown1 = new TUpDown(this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setGeometry(576, 522, 38, 22);

    TrackBar3->OnChange = [this](TObject* s) { Guard([this, s] { TrackBar3Change(s); }); };
    UpDown1->OnClick = [this](TObject* s, bool) { Guard([this, s] { UpDown1Click(s); }); };
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Guard([this] { CheckBox1Click(nullptr); }); });
    connect(Init_Reset, &QPushButton::clicked, this, [this] { Guard([this] { Init_ResetClick(nullptr); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(nullptr); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn2Click(nullptr); }); });
}

TForm9::~TForm9() = default;

TBackgroundFill TForm9::BackgroundFill()
{
    if (CheckBox1->isChecked() && FOwner)
        return [owner = FOwner](TBitmap32& B) { owner->FillCheckerboard(B); };
    return [](TBitmap32& B) { B.Clear(TransformBackgroundGrey); };
}

void TForm9::FormShow()
{
    // The ranges are set again on each show, before anything else reads the positions.
    TrackBar3->SetMin(-180);
    TrackBar3->SetMax(180);
    UpDown1->Min = -180;
    UpDown1->Max = 180;
    SRC->Bitmap()->SetStretchFilter(sfNearest);
    // Without an image there is nothing to turn (and no size to scale the copy by).
    TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
    if (!image || image->Empty()) {
        hide();
        return;
    }
    PreviewWidth = TransformPreviewWidth;
    const TTransformPreview preview = TransformPreviewOf(image->Width(), image->Height());
    PreviewFactor = preview.PreviewFactor;
    MakeReducedCopy(*SRC->Bitmap(), *image, preview);
    SRC->Changed();
    DST->SetScaleMode(smNormal);
    DST->SetScale(1.0f);
    DST->SetupBitmap(true, TransformBackgroundGrey);
    // This must exist before Init_ResetClick below, which draws the first preview.
    Transformation = std::make_unique<TAffineTransformation>();
    // Mouse down and mouse move share this one recorder: each stores the pointer position and
    // redraws inside Guard.
    auto record = [this](int X, int Y) {
        LastMousePos = TPoint{X, Y};
        Guard([this] { UpdatePreview(); });
    };
    DST->OnMouseDown = [record](TObject*, TMouseButton, TShiftState, int X, int Y, TCustomLayer*) { record(X, Y); };
    DST->OnMouseMove = [record](TObject*, TShiftState, int X, int Y, TCustomLayer*) { record(X, Y); };
    Init_ResetClick(nullptr);
}

void TForm9::UpdatePreview()
{
    if (!Transformation)
        return;
    TBitmap32* copy = SRC->Bitmap();
    DST->BeginUpdate();
    try {
        DrawRotationPreview(*DST->Bitmap(), *copy, *Transformation, Angle, BackgroundFill());
    } catch (...) {
        DST->EndUpdate();
        throw;
    }
    // The rotation centre is the copy's middle placed inside DST. For example, a copy 181 wide
    // with offset.X 213 gives 181 / 2 = 90 by integer division, so CenterX = 303.
    const TPoint offset = PreviewOffset(DST->Bitmap()->Width(), DST->Bitmap()->Height(), copy->Width(), copy->Height());
    CenterX = static_cast<float>(copy->Width() / 2 + offset.X);
    CenterY = static_cast<float>(copy->Height() / 2 + offset.Y);
    // The label shows the angle truncated to a whole number.
    Label2->setText(ToQString(AngleLabelText(static_cast<int>(Angle))));
    DST->EndUpdate();
    DST->Changed();
}

void TForm9::TrackBar3Change(TObject*)
{
    // Angle is taken from the track bar, and the up-down is brought into line with it, so both
    // controls show one value.
    Angle = static_cast<float>(TrackBar3->Position());
    UpDown1->SetPosition(TrackBar3->Position());
    UpdatePreview();
}

// The up-down only moves the track bar; Angle and the preview follow from the track bar's side.
void TForm9::UpDown1Click(TObject*) { TrackBar3->SetPosition(UpDown1->Position()); }

void TForm9::CheckBox1Click(TObject*) { UpdatePreview(); }

void TForm9::Init_ResetClick(TObject*)
{
    {
        // TrackBar3's signals stay blocked only while it is moved to 0; the up-down, Angle and the
        // preview are then set directly below, with a single redraw.
        const QSignalBlocker quiet(TrackBar3);
        TrackBar3->SetPosition(0);
    }
    UpDown1->SetPosition(0);
    Angle = 0;
    UpdatePreview();
}

void TForm9::BitBtn1Click(TObject*)
{
    // The whole image is rotated by the preview's Angle, using the background chosen at the moment
    // of Apply.
    ReplaceImageAndHide([this](TBitmap32& Image) { return RotateFreely(Image, Angle, BackgroundFill()); });
}

void TForm9::BitBtn2Click(TObject*) { hide(); }

void TForm9::reject() { Guard([this] { BitBtn2Click(nullptr); }); }

void TForm9::FormHide()
{
    // No OnMouseUp is set by this dialog, so only the two handlers from FormShow are cleared.
    DST->Layers()->Clear();
    DST->OnMouseDown = nullptr;
    DST->OnMouseMove = nullptr;
    Transformation.reset();
}

void TForm9::hideEvent(QHideEvent* e)
{
    TPseudoModalDialog::hideEvent(e);
    // As in the projective dialog, a spontaneous hide keeps the session.
    if (!e->spontaneous())
        Guard([this] { FormHide(); });
}
