// The projective transformation dialog.
#include "Unit7.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "DialogControls.h"
#include "Graphics.h"
#include "Raster32Image.h"
#include "Raster32Layers.h"
#include "Raster32Transforms.h"
#include "Unit1.h"
#include "pixtaTools.h"

// Every signal runs its handler inside Guard, and each handler gets a null Sender because none of
// them reads it.
TForm7::TForm7(TForm1* Owner) : TPseudoModalDialog(Owner)
{
    setObjectName("Form7");
    setWindowTitle(QStringLiteral("IMAGE - Projective Transformation"));
    setWindowFlag(Qt::Tool, true);
    SetDialogColors(this, QColor(0, 0, 128), QColor(255, 255, 255));
    setFixedSize(810, 536);

    // Top-left alignment, with the scale of 1 and smNormal set in FormShow, puts bitmap pixels at
    // the same coordinates as the mouse positions passed to Corners; PaintOutline still multiplies
    // by DST->Scale().
    DST = new TImage32(this);
    DST->setObjectName("DST");
    DST->setGeometry(8, 8, 600, 520);
    DST->SetBitmapAlign(baTopLeft);

    // SRC shows the reduced copy fitted and centred in its 186 x 186 box; FormShow sets its
    // nearest-pixel stretch filter.
    SRC = new TImage32(this);
    SRC->setObjectName("SRC");
    SRC->setGeometry(616, 8, 186, 186);
    SRC->SetBitmapAlign(baCenter);
    SRC->SetScaleMode(smResize);
    SRC->SetColor(MakeColor(0x500000));

    // Pointers to the four members let one loop create and store them; they stack 24 pixels apart,
    // at y = 206, 230, 254 and 278. PaintOutline fills them from Corners.LabelText.
    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(616, 206 + 24 * i, 186, 22);
        *labels[i] = l;
    }

    CheckBox1 = new QCheckBox(QStringLiteral("Tiled Background"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(616, 312, 186, 22);

    Init_Reset = new QPushButton(QStringLiteral("&Reset"), this);
    Init_Reset->setObjectName("Init_Reset");
    Init_Reset->setGeometry(616, 420, 186, 30);
    BitBtn1 = new QPushButton(QStringLiteral("&Apply"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(616, 458, 186, 30);
    BitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(616, 496, 186, 30);
    // Turning off auto-default keeps Return from pressing whichever of these buttons has focus.
    for (QPushButton* b : {Init_Reset, BitBtn1, BitBtn2})
        b->setAutoDefault(false);

    // The timer only animates the dashed outline: FormShow starts it at 100 ms and FormHide stops
    // it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, [this] { Guard([this] { Timer1Timer(nullptr); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Guard([this] { CheckBox1Click(nullptr); }); });
    connect(Init_Reset, &QPushButton::clicked, this, [this] { Guard([this] { Init_ResetClick(nullptr); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(nullptr); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn2Click(nullptr); }); });
}

TForm7::~TForm7() = default;

// The fill is chosen when this is called, at preview or Apply time. It captures the owner pointer,
// and it falls back to plain grey when there is no owner, even with the box checked.
TBackgroundFill TForm7::BackgroundFill()
{
    if (CheckBox1->isChecked() && FOwner)
        return [owner = FOwner](TBitmap32& B) { owner->FillCheckerboard(B); };
    return [](TBitmap32& B) { B.Clear(TransformBackgroundGrey); };
}

void TForm7::FormShow()
{
    // The reduced copy must exist before DST is set up, because Init_ResetClick places the corners
    // by the copy's size.
    SRC->Bitmap()->SetStretchFilter(sfNearest);
    // Without an image there is nothing to distort (and no size to scale the copy by).
    TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
    if (!image || image->Empty()) {
        hide();
        return;
    }
    // PreviewFactor links the copy to the full image; Apply scales the corners back up with it.
    PreviewWidth = TransformPreviewWidth;
    const TTransformPreview preview = TransformPreviewOf(image->Width(), image->Height());
    PreviewFactor = preview.PreviewFactor;
    MakeReducedCopy(*SRC->Bitmap(), *image, preview);
    SRC->Changed();

    DST->SetScaleMode(smNormal);
    DST->SetScale(1.0f);
    // A fresh layer is added on each show; FormHide clears the layers and nulls this pointer, so
    // layers do not pile up over repeated shows.
    OutlineLayer = DST->Layers()->Add<TCustomLayer>();
    OutlineLayer->OnPaint = [this](TObject* Sender, TBitmap32* Buffer) { PaintOutline(Sender, Buffer); };
    // This drops any drag still open when the dialog was last hidden.
    Corners.DragCorner = TCornerEditor::NoCorner;
    DST->SetupBitmap(true, TransformBackgroundGrey);
    // This must come before Init_ResetClick below: UpdatePreview does nothing while Transformation
    // is empty.
    Transformation = std::make_unique<TProjectiveTransformation>();
    DST->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int X, int Y, TCustomLayer*) {
        Guard([this, X, Y] { DSTMouseDown(X, Y); });
    };
    DST->OnMouseMove = [this](TObject*, TShiftState, int X, int Y, TCustomLayer*) {
        Guard([this, X, Y] { DSTMouseMove(X, Y); });
    };
    DST->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int, TCustomLayer*) { DSTMouseUp(); };
    Init_ResetClick(nullptr);
    Timer1->start(100);
}

void TForm7::Init_ResetClick(TObject*)
{
    TBitmap32* copy = SRC->Bitmap();
    // The corners go to the copy's own corners, shifted by PreviewOffset to where the copy sits
    // inside DST.
    Corners.Reset(PreviewOffset(DST->Width(), DST->Height(), copy->Width(), copy->Height()), copy->Width(),
                  copy->Height());
    UpdatePreview();
}

void TForm7::CheckBox1Click(TObject*) { UpdatePreview(); }

void TForm7::UpdatePreview()
{
    // An empty Transformation means the dialog is not showing (before FormShow or after FormHide),
    // so checkbox clicks then draw nothing.
    if (!Transformation)
        return;
    DST->BeginUpdate();
    try {
        DrawProjectivePreview(*DST->Bitmap(), *SRC->Bitmap(), *Transformation, Corners.CornerPos, BackgroundFill());
    } catch (...) {
        DST->EndUpdate();
        throw;
    }
    DST->EndUpdate();
    DST->Changed();
}

void TForm7::Timer1Timer(TObject*)
{
    // Each 100 ms tick moves the stipple's starting point by half a step, and the repaint redraws
    // the outline with its dashes shifted, so they appear to run.
    DashOffset -= 0.5f;
    DST->Invalidate();
}

void TForm7::DSTMouseDown(int X, int Y) { Corners.MouseDown(X, Y); }

void TForm7::DSTMouseMove(int X, int Y)
{
    // The preview is redrawn only when Corners reports that a corner actually moved.
    if (Corners.MouseMove(X, Y))
        UpdatePreview();
}

void TForm7::DSTMouseUp() { Corners.MouseUp(); }

void TForm7::DrawCornerHandle(TBitmap32& Buffer, int X, int Y)
{
    // A white square centred on the corner, with a black frame one pixel further out, so the
    // handle shows on both light and dark pictures.
    Buffer.FillRectS(X - 4, Y - 4, X + 4, Y + 4, 0xFFFFFFFFu);
    Buffer.FrameRectS(X - 5, Y - 5, X + 5, Y + 5, 0xFF000000u);
}

void TForm7::PaintOutline(TObject*, TBitmap32* Buffer)
{
    const float scale = DST->Scale();
    TPoint p[4];
    // Corner positions are in DST bitmap coordinates; multiplying by the view scale and truncating
    // gives buffer pixels.
    for (int i = 0; i < 4; ++i)
        p[i] = TPoint{static_cast<int32_t>(Trunc(Corners.CornerPos[i].X * static_cast<double>(scale))),
                      static_cast<int32_t>(Trunc(Corners.CornerPos[i].Y * static_cast<double>(scale)))};
    Buffer->SetStipple({0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu});
    Buffer->StippleStep = 0.5f;
    Buffer->StippleCounter = DashOffset;
    // The order 3, 0, 1, 2, 3 draws the four edges 3-0, 0-1, 1-2 and 2-3, which closes the
    // quadrilateral.
    const int order[5] = {3, 0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        const TPoint& a = p[order[i]];
        const TPoint& b = p[order[i + 1]];
        Buffer->LineFSP(static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(b.X),
                        static_cast<float>(b.Y));
    }
    for (const TPoint& c : p)
        DrawCornerHandle(*Buffer, c.X, c.Y);
    // The labels are refreshed on every paint, so they follow both dragging and the timer's
    // repaints.
    QLabel* labels[4] = {Label1, Label2, Label3, Label4};
    for (int i = 0; i < 4; ++i)
        labels[i]->setText(ToQString(Corners.LabelText(i)));
}

void TForm7::BitBtn1Click(TObject*)
{
    // Apply uses CornerOffset rather than the on-screen CornerPos, scaled by PreviewFactor to the
    // full image.
    ReplaceImageAndHide([this](TBitmap32& Image) { return TransformProjectively(Image, Corners.CornerOffset, PreviewFactor, BackgroundFill()); });
}

void TForm7::BitBtn2Click(TObject*) { hide(); }

// Escape and window closing take the same path as Cancel.
void TForm7::reject() { Guard([this] { BitBtn2Click(nullptr); }); }

// This undoes what FormShow set up, so nothing keeps running or points into the cleared layers
// while the dialog is hidden.
void TForm7::FormHide()
{
    Timer1->stop();
    DST->Layers()->Clear();
    OutlineLayer = nullptr;
    DST->OnMouseDown = nullptr;
    DST->OnMouseMove = nullptr;
    DST->OnMouseUp = nullptr;
    Transformation.reset();
}

void TForm7::hideEvent(QHideEvent* e)
{
    TPseudoModalDialog::hideEvent(e);
    // Only hides made by the program tear the session down; a spontaneous hide from the window
    // system leaves it in place.
    if (!e->spontaneous())
        Guard([this] { FormHide(); });
}
