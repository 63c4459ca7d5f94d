// The exposure warnings and the histogram inset as one feature of the main window: the two overlays,
// their blinking, the histogram's tables and display gain, and the commands that change them. The
// form holds one, wires its timer and the inset's mouse to it, and forwards the handlers.
#pragma once

#include <memory>

#include "Controls.h"
#include "FormFeature.h"

class TBitmap32;
class TBitmapLayer;
class TCustomLayer;
class TForm1;
class TObject;
struct THistogramTables;

class TExposureFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void VIEW_TOGGLE_ShowOverExposure1Click(TObject* Sender);
    void VIEW_TOGGLE_ShowUnderExposure1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Image323MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer);
    void BuildOverExposureLayer();
    void BuildUnderExposureLayer();
    void RemoveOverExposureLayer();
    void RemoveUnderExposureLayer();
    void ComputeHistogram();
    void DrawHistogram();

    // What the status bar and the view read: an overlay blinks only while it is active.
    TBitmapLayer* OverExposureLayer() const { return FOverLayer; }
    TBitmapLayer* UnderExposureLayer() const { return FUnderLayer; }
    bool OverExposureActive() const { return FOverActive; }
    bool UnderExposureActive() const { return FUnderActive; }
    const THistogramTables* HistogramTables() const { return FTables.get(); }
    float HistogramMean() const { return FMean; }
    float HistogramGain() const { return FGain; }

private:
    TBitmapLayer* FOverLayer = nullptr;
    TBitmapLayer* FUnderLayer = nullptr;
    bool FOverActive = false;
    bool FUnderActive = false;
    bool FBlinkPhase = false;
    std::shared_ptr<THistogramTables> FTables;
    float FMean = 0;
    float FGain = 1.0f;
};
