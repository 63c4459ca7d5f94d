// The magnifier as one feature of the main window: its two layers and its commands. The form holds
// one and forwards the menu handler and the view's pointer entry points to it.
#pragma once

#include "FormFeature.h"

class TBitmap32;
class TForm1;
class TObject;
class TPositionedLayer;
class TRubberbandLayer;

class TMagnifierFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void LAYER_Toggle_MagnifyLayer1Click(TObject* Sender);
    // X, Y: a control point of the view; (-1, -1) when no pointer position applies.
    void ToggleMagnifier(int X, int Y);
    void CreateMagnifier();
    void DestroyMagnifier();
    void MoveMagnifier(int X, int Y);
    // The paint layer's OnPaint.
    void MagnifierPaint(TObject* Sender, TBitmap32* Buffer);

    // The frame carries the place; the paint layer, its child, draws. Both nil while it is off.
    TRubberbandLayer* MagnifierFrame() const { return FFrame; }
    TPositionedLayer* MagnifierPaintLayer() const { return FPaintLayer; }

private:
    TRubberbandLayer* FFrame = nullptr;
    TPositionedLayer* FPaintLayer = nullptr;
};
