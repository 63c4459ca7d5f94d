// The exposure warnings (overlays over the image view that mark burnt-out or fully black pixels and
// blink while there are enough of them) and the histogram inset with its display gain. The marking
// rule, the tables and the drawing live in ExposureHistogram.
#include <QTimer>

#include "ExposureHistogram.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

// Hourglass for the span of one step; on every way out the cursor returns and typed-ahead keys go.
class THourglass {
public:
    // The cursor is set on construction and reset in the destructor, so an exception leaving the
    // step still restores it.
    explicit THourglass(TForm1& Form) : FForm(Form) { SetHourglassCursor(true); }
    ~THourglass()
    {
        SetHourglassCursor(false);
        // Keys typed during the busy step are dropped after the cursor returns.
        FForm.FlushKeyboardMessages();
    }
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;

private:
    TForm1& FForm;
};

TBitmapLayer* NewExposureLayer(TImgView32& View)
{
    auto* layer = View.Layers()->Add<TBitmapLayer>();
    // If setting up the new layer throws, it is deleted and the exception passes on, so no
    // half-prepared layer stays in the view.
    try {
        layer->Tag = 1;
        layer->SetScaled(true);
        layer->SetMouseEvents(false);
        layer->SetVisible(true);
        // Below the crop frame and the magnifier.
        layer->SendToBack();
    } catch (...) {
        delete layer;
        throw;
    }
    return layer;
}

// Fills a new overlay from the view's bitmap; it starts invisible. Answers whether it blinks.
bool FillExposureLayer(TBitmapLayer& Layer, TBitmap32& Image, TExposureKind Kind)
{
    TBitmap32& overlay = *Layer.Bitmap();
    // MarkExposure answers a count; ExposureMatters weighs it against the image's size to decide
    // whether the overlay blinks.
    const int64_t count = MarkExposure(Image, overlay, Kind);
    Layer.SetLocation(TFloatRect{0, 0, static_cast<float>(Image.Width()), static_cast<float>(Image.Height())});
    overlay.SetDrawMode(dmBlend);
    // Master alpha 0 keeps the overlay hidden; Timer1Timer switches it between 0 and 255.
    overlay.SetMasterAlpha(0);
    overlay.Changed();
    return ExposureMatters(Kind, count, Image.Width(), Image.Height());
}

void FreeExposureLayer(TBitmapLayer*& Layer)
{
    TBitmapLayer* layer = Layer;
    // The caller's pointer is cleared before the layer is hidden, flagged and deleted, so the
    // field never holds a freed layer.
    Layer = nullptr;
    layer->SetVisible(false);
    layer->Tag = -1;
    layer->SetLayerOptions(LOB_NO_UPDATE);
    delete layer;
}

}  // namespace

void TForm1::InitLayers()
{
    // Timeouts run through Guarded, the same way other handlers are run.
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(this); }); });
    if (TImage32* h = HistogramImage()) {
        h->SetScaleMode(smStretch);
        h->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Shift, int X, int Y, TCustomLayer* L) {
            RunCommand([&] { Image323MouseDown(S, B, Shift, X, Y, L); });
        };
        // The teardown step removes the handler, so the histogram image no longer calls into the
        // form.
        FBindingsTeardown.Steps.push_back([h] { h->OnMouseDown = nullptr; });
    }
}

// The result is null when Image323 is not a TImage32; every caller checks it.
TImage32* TForm1::HistogramImage() const { return dynamic_cast<TImage32*>(Image323); }

// ---- Exposure warnings ----

void TForm1::VIEW_TOGGLE_ShowOverExposure1Click(TObject*)
{
    // FlipMark's answer chooses between building and removing the overlay.
    if (FlipMark(mi::VIEW_TOGGLE_ShowOverExposure1))
        BuildOverExposureLayer();
    else
        RemoveOverExposureLayer();
}

void TForm1::VIEW_TOGGLE_ShowUnderExposure1Click(TObject*)
{
    if (FlipMark(mi::VIEW_TOGGLE_ShowUnderExposure1))
        BuildUnderExposureLayer();
    else
        RemoveUnderExposureLayer();
}

void TForm1::BuildOverExposureLayer()
{
    TBitmap32* image = Image321 ? Image321->Bitmap() : nullptr;
    // Nothing changes while the mark is off or no image is shown.
    if (!Marked(mi::VIEW_TOGGLE_ShowOverExposure1) || !image || image->Empty())
        return;
    THourglass busy(*this);
    RemoveOverExposureLayer();
    OverExposureLayer = NewExposureLayer(*Image321);
    OverExposureActive = false;
    // For the over overlay, the timer stops and starts again only if the new overlay blinks.
    Timer1->stop();
    if (FillExposureLayer(*OverExposureLayer, *image, ekOver)) {
        OverExposureActive = true;
        Timer1->start();
    }
    Image321->Invalidate();
    UpdateImageStatus();
}

void TForm1::BuildUnderExposureLayer()
{
    TBitmap32* image = Image321 ? Image321->Bitmap() : nullptr;
    if (!Marked(mi::VIEW_TOGGLE_ShowUnderExposure1) || !image || image->Empty())
        return;
    THourglass busy(*this);
    // Unlike the over overlay, the timer is left running here.
    if (UnderExposureLayer)
        RemoveUnderExposureLayer();
    UnderExposureLayer = NewExposureLayer(*Image321);
    UnderExposureActive = false;
    if (FillExposureLayer(*UnderExposureLayer, *image, ekUnder)) {
        UnderExposureActive = true;
        Timer1->start();
    }
    Image321->Invalidate();
    UpdateImageStatus();
}

void TForm1::RemoveOverExposureLayer()
{
    if (!OverExposureLayer)
        return;
    FreeExposureLayer(OverExposureLayer);
    OverExposureActive = false;
    Image321->Invalidate();
    UpdateImageStatus();
}

void TForm1::RemoveUnderExposureLayer()
{
    if (!UnderExposureLayer)
        return;
    FreeExposureLayer(UnderExposureLayer);
    UnderExposureActive = false;
    Image321->Invalidate();
    UpdateImageStatus();
}

void TForm1::Timer1Timer(TObject*)
{
    const bool over = Marked(mi::VIEW_TOGGLE_ShowOverExposure1);
    const bool under = Marked(mi::VIEW_TOGGLE_ShowUnderExposure1);
    // Once both marks are off the timer stops, but this tick still flips the phase.
    if (!over && !under)
        Timer1->stop();
    BlinkPhase = !BlinkPhase;
    // One alpha serves both overlays, so they blink together. A true phase hides them (0) and a
    // false one shows them (255).
    const uint32_t alpha = BlinkPhase ? 0 : 255;
    // Only overlays that are marked, present, non-empty and active take the alpha.
    if (over && OverExposureLayer && !OverExposureLayer->Bitmap()->Empty() && OverExposureActive)
        OverExposureLayer->Bitmap()->SetMasterAlpha(alpha);
    if (under && UnderExposureLayer && !UnderExposureLayer->Bitmap()->Empty() && UnderExposureActive)
        UnderExposureLayer->Bitmap()->SetMasterAlpha(alpha);
}

// ---- Histogram ----

namespace {

bool HistogramWanted(const TForm1& F)
{
    TImage32* h = F.HistogramImage();
    TBitmap32* image = F.Image321 ? F.Image321->Bitmap() : nullptr;
    // The histogram is wanted only when every condition holds: Panel8 is visible relative to
    // Image321, the option is marked, the histogram image has a bitmap, and a non-empty image is
    // shown.
    return F.Panel8 && F.Panel8->isVisibleTo(F.Image321) && F.Marked(mi::OPTIONS_Toggle_ShowHistogram1) && h &&
           h->Bitmap() && image && !image->Empty();
}

}  // namespace

void TForm1::ComputeHistogram()
{
    if (!HistogramWanted(*this))
        return;
    THourglass busy(*this);
    // The tables are created once and reused by later computations and draws.
    if (!HistogramTables)
        HistogramTables = std::make_shared<THistogramTables>();
    HistogramMean = ComputeHistogramTables(*Image321->Bitmap(), *HistogramTables);
    // Each new computation resets the display gain to 1.
    HistogramGain = 1.0f;
}

void TForm1::DrawHistogram()
{
    if (!HistogramWanted(*this))
        return;
    THourglass busy(*this);
    if (!HistogramTables)
        HistogramTables = std::make_shared<THistogramTables>();
    TImage32* h = HistogramImage();
    h->SetScaleMode(smStretch);
    TBitmap32& b = *h->Bitmap();
    // The bitmap follows Panel8's current size on every draw.
    b.SetSize(Panel8->width(), Panel8->height());
    // A zero mean becomes 1, so the drawing never receives zero.
    if (HistogramMean == 0)
        HistogramMean = 1.0f;
    DrawHistogramTables(b, *HistogramTables, HistogramMean, HistogramGain, static_cast<TColor32>(myBackColor_Histogram));
    b.Changed();
    h->Invalidate();
}

void TForm1::Image323MouseDown(TObject*, TMouseButton Button, TShiftState, int, int, TCustomLayer*)
{
    // The left button raises the gain and the right lowers it; any other button returns without
    // redrawing.
    if (Button == mbLeft)
        HistogramGain = HistogramGainUp(HistogramGain);
    else if (Button == mbRight)
        HistogramGain = HistogramGainDown(HistogramGain);
    else
        return;
    DrawHistogram();
}
