// The free rotation dialog and its pictures: the preview mapping and the rotation of the whole image.
#include "Unit9_FreeRotation.h"

#include <QLabel>
#include <QSignalBlocker>

#include "DialogControls.h"
#include "Graphics.h"
#include "Raster32.h"
#include "Raster32Image.h"
#include "Raster32Transforms.h"
#include "SysUtils.h"
#include "Unit1.h"
#include "pixtaTools.h"

// The centre uses integer halves plus the offset. For example, a 301 x 200 copy at offset (50, 10)
// turns about (200, 110). The mapping is cleared, moved by the offset, then turned about that
// centre in target coordinates.
void SetRotationPreview(TAffineTransformation& T, int CopyWidth, int CopyHeight, TPoint Offset, float Angle)
{
    const float cx = static_cast<float>(CopyWidth / 2 + Offset.X);
    const float cy = static_cast<float>(CopyHeight / 2 + Offset.Y);
    T.SetSrcRect(FloatRect(0, 0, static_cast<float>(CopyWidth - 1), static_cast<float>(CopyHeight - 1)));
    T.Clear();
    T.Translate(static_cast<float>(Offset.X), static_cast<float>(Offset.Y));
    T.Rotate(cx, cy, Angle);
}

// The background is filled first, so the transformed copy is drawn over it. The offset is
// recomputed from the current sizes on every call.
void DrawRotationPreview(TBitmap32& Area, TBitmap32& Copy, TAffineTransformation& T, float Angle,
                         const TBackgroundFill& Fill)
{
    Fill(Area);
    const TPoint offset = PreviewOffset(Area.Width(), Area.Height(), Copy.Width(), Copy.Height());
    SetRotationPreview(T, Copy.Width(), Copy.Height(), offset, Angle);
    Transform(&Area, &Copy, &T);
}

// After turning about (w/2, h/2) the bounds can start at negative coordinates. Translating by
// their negated Left and Top moves them to the origin. For example, bounds starting at (-50, -30)
// are shifted by (50, 30). The bounds are then read again to size the new bitmap.
std::unique_ptr<TBitmap32> RotateFreely(TBitmap32& Image, float Angle, const TBackgroundFill& Fill)
{
    const int w = Image.Width(), h = Image.Height();
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, static_cast<float>(w - 1), static_cast<float>(h - 1)));
    t.Clear();
    t.Rotate(static_cast<float>(w / 2), static_cast<float>(h / 2), Angle);
    TRect b = t.GetTransformedBounds();
    t.Translate(static_cast<float>(-b.Left), static_cast<float>(-b.Top));
    b = t.GetTransformedBounds();
    return TransformIntoNewBitmap(Image, t, b, Fill);
}

// Takes a whole number, so callers truncate a float angle before passing it.
std::string AngleLabelText(int Angle) { return "Angel: " + IntToStr(Angle) + "\xC2\xB0"; }

// Adds the bold 16 px angle read-out, a track bar with a tick every 45 degrees from -180 to 180
// and a page size of 15, and an up-down beside it.
TForm9::TForm9(TForm1* Owner)
    : TTransformDialog(Owner, "Form9", QStringLiteral("IMAGE - Free Rotation"),
                       TTransformDialogLayout{814, 560, TRect{8, 8, 614, 508}, 626, 180, 232, 400, 440, 478})
{
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setTextFormat(Qt::PlainText);
    Label2->setGeometry(626, 198, 180, 26);
    QFont big = Label2->font();
    big.setPixelSize(16);
    big.setBold(true);
    Label2->setFont(big);

    TrackBar3 = new TTrackBar(this);
    TrackBar3->setObjectName("TrackBar3");
    TrackBar3->setGeometry(4, 516, 566, 36);
    TrackBar3->SetTicks({-180, -135, -90, -45, 0, 45, 90, 135, 180});
    TrackBar3->SetPageSize(15);
    UpDown1 = new TUpDown(this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setGeometry(576, 522, 38, 22);

    TrackBar3->OnChange = [this](TObject* s) { Guard([this, s] { TrackBar3Change(s); }); };
    UpDown1->OnClick = [this](TObject* s, bool) { Guard([this, s] { UpDown1Click(s); }); };
}

TForm9::~TForm9() = default;

// The ranges are set before PrepareReducedCopy, so they hold even when that fails and the method
// returns.
void TForm9::FormShow()
{
    TrackBar3->SetMin(-180);
    TrackBar3->SetMax(180);
    UpDown1->Min = -180;
    UpDown1->Max = 180;
    if (!PrepareReducedCopy())
        return;
    DST->SetupBitmap(true, TransformBackgroundGrey);
    Transformation = std::make_unique<TAffineTransformation>();
    // Both mouse handlers only record the pointer position and redraw. The angle itself comes from
    // the track bar alone.
    auto record = [this](int X, int Y) {
        LastMousePos = TPoint{X, Y};
        Guard([this] { UpdatePreview(); });
    };
    DST->OnMouseDown = [record](TObject*, TMouseButton, TShiftState, int X, int Y, TCustomLayer*) { record(X, Y); };
    DST->OnMouseMove = [record](TObject*, TShiftState, int X, int Y, TCustomLayer*) { record(X, Y); };
    Init_ResetClick(nullptr);
}

// Returns early until FormShow has created the transformation, and again after FormHide has
// dropped it.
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
    // Uses the same centre formula as SetRotationPreview, so CenterX and CenterY match the mapping
    // just drawn.
    const TPoint offset = PreviewOffset(DST->Bitmap()->Width(), DST->Bitmap()->Height(), copy->Width(), copy->Height());
    CenterX = static_cast<float>(copy->Width() / 2 + offset.X);
    CenterY = static_cast<float>(copy->Height() / 2 + offset.Y);
    Label2->setText(ToQString(AngleLabelText(static_cast<int>(Angle))));
    DST->EndUpdate();
    DST->Changed();
}

// The track bar drives the angle and the up-down follows it. UpDown1Click only moves the track
// bar.
void TForm9::TrackBar3Change(TObject*)
{
    Angle = static_cast<float>(TrackBar3->Position());
    UpDown1->SetPosition(TrackBar3->Position());
    UpdatePreview();
}

void TForm9::UpDown1Click(TObject*) { TrackBar3->SetPosition(UpDown1->Position()); }

void TForm9::Init_ResetClick(TObject*)
{
    {
        // The track bar's signals are blocked while it returns to 0, so the reset redraws once, at
        // the end, instead of also through TrackBar3Change.
        const QSignalBlocker quiet(TrackBar3);
        TrackBar3->SetPosition(0);
    }
    UpDown1->SetPosition(0);
    Angle = 0;
    UpdatePreview();
}

void TForm9::BitBtn1Click(TObject*) { ApplyRotation(); }

void TForm9::ApplyRotation()
{
    ReplaceImageAndHide([this](TBitmap32& Image) { return RotateFreely(Image, Angle, BackgroundFill()); });
}

// Dropping the transformation makes UpdatePreview return early until the next show.
void TForm9::FormHide()
{
    TTransformDialog::FormHide();
    Transformation.reset();
}
