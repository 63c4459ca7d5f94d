// The projective transformation dialog.
#include "Unit7_ProjectiveDialog.h"

#include <QLabel>
#include <QTimer>

#include "DialogControls.h"
#include "Graphics.h"
#include "Raster32Image.h"
#include "Raster32Layers.h"
#include "Raster32Transforms.h"
#include "Unit1.h"
#include "pixtaTools.h"

// The base dialog builds the common layout. Here four corner read-outs are added, stacked 24 px
// apart from Y 206, plus the timer that animates the dashed outline.
TForm7::TForm7(TForm1* Owner)
    : TTransformDialog(Owner, "Form7", QStringLiteral("IMAGE - Projective Transformation"),
                       TTransformDialogLayout{810, 536, TRect{8, 8, 608, 528}, 616, 186, 312, 420, 458, 496})
{
    // Pointers to the members, so the loop can store each new label in Label1 through Label4 in
    // turn.
    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(616, 206 + 24 * i, 186, 22);
        *labels[i] = l;
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Connected once here. FormShow starts the timer and FormHide stops it.
    connect(Timer1, &QTimer::timeout, this, [this] { Guard([this] { Timer1Timer(nullptr); }); });
}

TForm7::~TForm7() = default;

// If PrepareReducedCopy fails, it returns before the layer, the transformation and the timer
// exist. The transformation is created before Init_ResetClick because UpdatePreview returns early
// while it is null.
void TForm7::FormShow()
{
    if (!PrepareReducedCopy())
        return;
    OutlineLayer = DST->Layers()->Add<TCustomLayer>();
    OutlineLayer->OnPaint = [this](TObject* Sender, TBitmap32* Buffer) { PaintOutline(Sender, Buffer); };
    Corners.DragCorner = TCornerEditor::NoCorner;
    DST->SetupBitmap(true, TransformBackgroundGrey);
    Transformation = std::make_unique<TProjectiveTransformation>();
    DST->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int X, int Y, TCustomLayer*) {
        Guard([this, X, Y] { DSTMouseDown(X, Y); });
    };
    DST->OnMouseMove = [this](TObject*, TShiftState, int X, int Y, TCustomLayer*) {
        Guard([this, X, Y] { DSTMouseMove(X, Y); });
    };
    // Mouse up only ends the drag and is not wrapped in Guard.
    DST->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int, TCustomLayer*) { DSTMouseUp(); };
    Init_ResetClick(nullptr);
    Timer1->start(100);
}

// Puts the corners back on the reduced copy's rectangle at its centred preview offset, then
// redraws.
void TForm7::Init_ResetClick(TObject*)
{
    TBitmap32* copy = SRC->Bitmap();
    Corners.Reset(PreviewOffset(DST->Width(), DST->Height(), copy->Width(), copy->Height()), copy->Width(),
                  copy->Height());
    UpdatePreview();
}

// EndUpdate runs on both the normal path and the exception path. The rethrow leaves the error to
// Guard, and Changed follows only on success.
void TForm7::UpdatePreview()
{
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

// Every 100 ms tick moves the stipple start by half a step and repaints, which makes the dashes
// run along the outline.
void TForm7::Timer1Timer(TObject*)
{
    DashOffset -= 0.5f;
    DST->Invalidate();
}

void TForm7::DSTMouseDown(int X, int Y) { Corners.MouseDown(X, Y); }

void TForm7::DSTMouseMove(int X, int Y)
{
    if (Corners.MouseMove(X, Y))
        UpdatePreview();
}

void TForm7::DSTMouseUp() { Corners.MouseUp(); }

// Draws a white square around (X, Y) with a black frame one pixel further out.
void TForm7::DrawCornerHandle(TBitmap32& Buffer, int X, int Y)
{
    Buffer.FillRectS(X - 4, Y - 4, X + 4, Y + 4, 0xFFFFFFFFu);
    Buffer.FrameRectS(X - 5, Y - 5, X + 5, Y + 5, 0xFF000000u);
}

// Corner positions are multiplied by the view scale and truncated. The dash pattern is two black
// entries then two white ones at step 0.5, starting from DashOffset. The order 3, 0, 1, 2, 3 draws
// four edges that close the quad. The read-outs are refreshed on each paint.
void TForm7::PaintOutline(TObject*, TBitmap32* Buffer)
{
    const float scale = DST->Scale();
    TPoint p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = TPoint{static_cast<int32_t>(Trunc(Corners.CornerPos[i].X * static_cast<double>(scale))),
                      static_cast<int32_t>(Trunc(Corners.CornerPos[i].Y * static_cast<double>(scale)))};
    Buffer->SetStipple({0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu});
    Buffer->StippleStep = 0.5f;
    Buffer->StippleCounter = DashOffset;
    const int order[5] = {3, 0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        const TPoint& a = p[order[i]];
        const TPoint& b = p[order[i + 1]];
        Buffer->LineFSP(static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(b.X),
                        static_cast<float>(b.Y));
    }
    for (const TPoint& c : p)
        DrawCornerHandle(*Buffer, c.X, c.Y);
    QLabel* labels[4] = {Label1, Label2, Label3, Label4};
    for (int i = 0; i < 4; ++i)
        labels[i]->setText(ToQString(Corners.LabelText(i)));
}

void TForm7::BitBtn1Click(TObject*) { ApplyTransformation(); }

// Distorts the whole image with the preview's corner offsets scaled by PreviewFactor.
// MinResultSide bounds the result's size.
void TForm7::ApplyTransformation()
{
    ReplaceImageAndHide([this](TBitmap32& Image) {
        return TransformProjectively(Image, Corners.CornerOffset, PreviewFactor, BackgroundFill());
    }, MinResultSide());
}

// The timer is stopped before the base hide so no tick repaints afterwards. Dropping the
// transformation makes UpdatePreview return early until the next show.
void TForm7::FormHide()
{
    Timer1->stop();
    TTransformDialog::FormHide();
    OutlineLayer = nullptr;
    Transformation.reset();
}
