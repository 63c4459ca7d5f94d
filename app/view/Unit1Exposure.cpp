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
    // The cursor is set on construction and the destructor restores it, so early returns and
    // exceptions restore it as well.
    explicit THourglass(TForm1& Form) : FForm(Form) { SetHourglassCursor(true); }
    ~THourglass()
    {
        SetHourglassCursor(false);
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
    // If configuring throws, the layer just added is deleted before the exception goes on.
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
    const int64_t count = MarkExposure(Image, overlay, Kind);
    // The overlay spans the whole bitmap in bitmap coordinates, so it scales and scrolls with the
    // image.
    Layer.SetLocation(TFloatRect{0, 0, static_cast<float>(Image.Width()), static_cast<float>(Image.Height())});
    overlay.SetDrawMode(dmBlend);
    // Master alpha 0 keeps the overlay invisible until the timer raises it to 255 on alternate
    // ticks.
    overlay.SetMasterAlpha(0);
    overlay.Changed();
    return ExposureMatters(Kind, count, Image.Width(), Image.Height());
}

void FreeExposureLayer(TBitmapLayer*& Layer)
{
    TBitmapLayer* layer = Layer;
    // The caller's pointer is cleared before the layer is hidden, flagged and deleted, so it never
    // refers to a freed layer.
    Layer = nullptr;
    layer->SetVisible(false);
    layer->Tag = -1;
    layer->SetLayerOptions(LOB_NO_UPDATE);
    delete layer;
}

}  // namespace

void TForm1::InitLayers()
{
    // Timer ticks run through Guarded and histogram clicks through RunCommand; the teardown step
    // removes the click handler, which captures this.
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(this); }); });
    if (TImage32* h = HistogramImage()) {
        h->SetScaleMode(smStretch);
        h->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Shift, int X, int Y, TCustomLayer* L) {
            RunCommand([&] { Image323MouseDown(S, B, Shift, X, Y, L); });
        };
        FBindingsTeardown.Steps.push_back([h] { h->OnMouseDown = nullptr; });
    }
}

TImage32* TForm1::HistogramImage() const { return dynamic_cast<TImage32*>(Image323); }

// ---- Exposure warnings ----

void TExposureFeature::VIEW_TOGGLE_ShowOverExposure1Click(TObject*)
{
    // A true answer from FlipMark builds the layer and a false one removes it; the build also
    // returns early unless the item is marked.
    if (F.FlipMark(mi::VIEW_TOGGLE_ShowOverExposure1))
        BuildOverExposureLayer();
    else
        RemoveOverExposureLayer();
}

void TExposureFeature::VIEW_TOGGLE_ShowUnderExposure1Click(TObject*)
{
    if (F.FlipMark(mi::VIEW_TOGGLE_ShowUnderExposure1))
        BuildUnderExposureLayer();
    else
        RemoveUnderExposureLayer();
}

void TExposureFeature::BuildOverExposureLayer()
{
    TBitmap32* image = F.Image321 ? F.Image321->Bitmap() : nullptr;
    // The build does nothing unless the warning is marked and the view holds a bitmap that is not
    // empty.
    if (!F.Marked(mi::VIEW_TOGGLE_ShowOverExposure1) || !image || image->Empty())
        return;
    THourglass busy(F);
    RemoveOverExposureLayer();
    FOverLayer = NewExposureLayer(*F.Image321);
    FOverActive = false;
    // The timer is stopped and started again only when over-exposure matters; the under build
    // leaves a running timer running.
    F.Timer1->stop();
    if (FillExposureLayer(*FOverLayer, *image, ekOver)) {
        FOverActive = true;
        F.Timer1->start();
    }
    F.Image321->Invalidate();
    F.UpdateImageStatus();
}

void TExposureFeature::BuildUnderExposureLayer()
{
    TBitmap32* image = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!F.Marked(mi::VIEW_TOGGLE_ShowUnderExposure1) || !image || image->Empty())
        return;
    THourglass busy(F);
    if (FUnderLayer)
        RemoveUnderExposureLayer();
    FUnderLayer = NewExposureLayer(*F.Image321);
    FUnderActive = false;
    if (FillExposureLayer(*FUnderLayer, *image, ekUnder)) {
        FUnderActive = true;
        F.Timer1->start();
    }
    F.Image321->Invalidate();
    F.UpdateImageStatus();
}

void TExposureFeature::RemoveOverExposureLayer()
{
    if (!FOverLayer)
        return;
    FreeExposureLayer(FOverLayer);
    FOverActive = false;
    F.Image321->Invalidate();
    F.UpdateImageStatus();
}

void TExposureFeature::RemoveUnderExposureLayer()
{
    if (!FUnderLayer)
        return;
    FreeExposureLayer(FUnderLayer);
    FUnderActive = false;
    F.Image321->Invalidate();
    F.UpdateImageStatus();
}

void TExposureFeature::Timer1Timer(TObject*)
{
    const bool over = F.Marked(mi::VIEW_TOGGLE_ShowOverExposure1);
    const bool under = F.Marked(mi::VIEW_TOGGLE_ShowUnderExposure1);
    // The timer stops once neither warning is marked, yet the phase still flips on this tick.
    if (!over && !under)
        F.Timer1->stop();
    FBlinkPhase = !FBlinkPhase;
    // Only active layers follow the phase; an overlay with too few marked pixels stays at alpha 0
    // and so stays invisible.
    const uint32_t alpha = FBlinkPhase ? 0 : 255;
    if (over && FOverLayer && !FOverLayer->Bitmap()->Empty() && FOverActive)
        FOverLayer->Bitmap()->SetMasterAlpha(alpha);
    if (under && FUnderLayer && !FUnderLayer->Bitmap()->Empty() && FUnderActive)
        FUnderLayer->Bitmap()->SetMasterAlpha(alpha);
}

// ---- Histogram ----

namespace {

bool HistogramWanted(const TForm1& F)
{
    TImage32* h = F.HistogramImage();
    TBitmap32* image = F.Image321 ? F.Image321->Bitmap() : nullptr;
    // The panel must be visible, the option marked, the histogram control and its bitmap present,
    // and the view's bitmap not empty.
    return F.Panel8 && F.Panel8->isVisibleTo(F.Image321) && F.Marked(mi::OPTIONS_Toggle_ShowHistogram1) && h &&
           h->Bitmap() && image && !image->Empty();
}

}  // namespace

void TExposureFeature::ComputeHistogram()
{
    if (!HistogramWanted(F))
        return;
    THourglass busy(F);
    if (!FTables)
        FTables = std::make_shared<THistogramTables>();
    FMean = ComputeHistogramTables(*F.Image321->Bitmap(), *FTables);
    // Every new computation resets the gain to 1.
    FGain = 1.0f;
}

void TExposureFeature::DrawHistogram()
{
    if (!HistogramWanted(F))
        return;
    THourglass busy(F);
    if (!FTables)
        FTables = std::make_shared<THistogramTables>();
    TImage32* h = F.HistogramImage();
    h->SetScaleMode(smStretch);
    TBitmap32& b = *h->Bitmap();
    // The bitmap takes the panel's size on every draw, and the control stretches it.
    b.SetSize(F.Panel8->width(), F.Panel8->height());
    // A zero mean is drawn as 1, as HistogramScaleFactor counts it.
    if (FMean == 0)
        FMean = 1.0f;
    DrawHistogramTables(b, *FTables, FMean, FGain, static_cast<TColor32>(F.Settings.myBackColor_Histogram));
    b.Changed();
    h->Invalidate();
}

void TExposureFeature::Image323MouseDown(TObject*, TMouseButton Button, TShiftState, int, int, TCustomLayer*)
{
    // The left button raises the gain and the right lowers it; any other button neither changes it
    // nor redraws.
    if (Button == mbLeft)
        FGain = HistogramGainUp(FGain);
    else if (Button == mbRight)
        FGain = HistogramGainDown(FGain);
    else
        return;
    DrawHistogram();
}
