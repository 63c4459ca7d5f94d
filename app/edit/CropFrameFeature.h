// The crop and zoom frame as one feature of the main window: the frame layer, its format and the
// pointer drag that draws a new one, with the commands of the LAYER menu. The form holds one and
// forwards the handlers and the view's pointer entry points to it.
#pragma once

#include "FormFeature.h"
#include "Raster32Layers.h"
#include "Types.h"

class TBitmap32;
class TForm1;
class TObject;

class TCropFrameFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void LAYER_Toggle_CropLayerClick(TObject* Sender);
    void LAYER_Toggle_ZoomLayer1Click(TObject* Sender);
    void LAYER_Toggle_DragLayer1Click(TObject* Sender);
    void LAYER_RADIO_FreeSize1Click(TObject* Sender);
    void LAYER_RADIO_Layer11ModeClick(TObject* Sender);
    void LAYER_RADIO_Layer23ModeClick(TObject* Sender);
    void LAYER_RADIO_Layer32ModeClick(TObject* Sender);
    void LAYER_RADIO_Layer1144Mode1Click(TObject* Sender);
    void LAYER_RADIO_Layer1441Mode1Click(TObject* Sender);
    void LAYER_CropImageByLayerClick(TObject* Sender);
    void LAYER_ZoomImagebyLayer1Click(TObject* Sender);
    void LAYER_MaximizeLayer1Click(TObject* Sender);
    void LAYER_ResetLayerSize1Click(TObject* Sender);
    void CreateSelectionLayer();
    void DestroySelectionLayer();
    void ApplyLayerColors();
    void ApplyLayerFormat();
    void ResetLayerSize();
    void ApplyLayerChange();
    void ConstrainLayerRect();
    void LayerUserChange(TObject* Sender);
    void LayerResizing(TObject* Sender, const TFloatRect& OldLocation, TFloatRect& NewLocation, TRBDragState DragState,
                       TShiftState Shift);
    void LayerPaintHighlight(TObject* Sender, TBitmap32* Buffer);
    // The pointer entry points of the view: a press starts a new frame, a move draws it.
    void StartDragSelection(int X, int Y);
    void UpdateDragSelection(int X, int Y);

    // The crop or zoom frame, nil while there is none.
    TRubberbandLayer* SelectionLayer() const { return FSelectionLayer; }
    // Height / width of the fixed crop format; 0 when free.
    float FrameRatio() const { return FFrameRatio; }

private:
    TRubberbandLayer* FSelectionLayer = nullptr;
    float FFrameRatio = 0;
    TFloatPoint FDragStartPoint;
    TFloatPoint FDragEndPoint;
    TFloatRect FDragSelectionRect;
};
