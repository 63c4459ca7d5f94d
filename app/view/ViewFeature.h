// The image view as one feature of the main window: the wheel, pointer, click and double-click
// handlers of Image321, the zoom, fit, actual-size and centre commands, and the pointer state they
// share. The form holds one and forwards the handler names, which the menu table and tests use.
#pragma once

#include "Controls.h"
#include "FormFeature.h"
#include "Types.h"
#include "ViewInteraction.h"

class TCustomLayer;
class TForm1;
class TObject;

class TViewFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    // Binds the view's events; called once by the constructor.
    void InitView();
    void Image321MouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled);
    void Image321MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer);
    void Image321MouseMove(TObject* Sender, TShiftState Shift, int X, int Y, TCustomLayer* Layer);
    void Image321MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer);
    void Image321DblClick(TObject* Sender);
    void Image321Click(TObject* Sender);
    void Image321Change(TObject* Sender);
    void VIEW_ZoomIn1Click(TObject* Sender);
    void VIEW_ZoomOut1Click(TObject* Sender);
    void VIEW_OriginalSize1Click(TObject* Sender);
    void VIEW_FitonScreen1Click(TObject* Sender);
    void VIEW_CenteronScreen1Click(TObject* Sender);
    // Replaces X, Y by the bitmap pixel under them; answers whether that lies on the image.
    bool ControlToBitmapPos(int& X, int& Y);
    void CenterOnControlPoint(int X, int Y);

    bool MouseIsDown() const { return FPointer.MouseIsDown; }
    TPoint LastMousePos() const { return FPointer.LastMousePos; }
    bool DoubleClickPending() const { return FPointer.DoubleClickPending; }
    // A press is drawing a new crop frame; the frame's life ends any such drawing.
    bool DragSelecting() const { return FPointer.DragSelecting; }
    void EndDragSelecting() { FPointer.DragSelecting = false; }
    // The window's first activation: no button is down.
    void ResetPointer();

private:
    TViewPointerState FPointer;
    TWheelAccumulator FWheel;  // wheel distance gathered towards a whole notch
};
