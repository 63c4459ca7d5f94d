// The projective transformation dialog TForm7: the corners of a reduced copy of the image dragged
// freely over a live preview with a running dashed outline, and "&Apply" distorting the whole image
// with the same corners scaled up.
#pragma once

#include <memory>

#include "Classes.h"
#include "ProjectiveCorners.h"
#include "TransformDialog.h"

class QLabel;
class QTimer;
class TCustomLayer;
class TProjectiveTransformation;

class TForm7 : public TTransformDialog {
public:
    explicit TForm7(TForm1* Owner);
    ~TForm7() override;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QTimer* Timer1;

    TCornerEditor Corners;  // DragCorner, the last pointer position, CornerPos and CornerOffset
    float DashOffset = 0;
    TCustomLayer* OutlineLayer = nullptr;
    std::unique_ptr<TProjectiveTransformation> Transformation;

    void Init_ResetClick(TObject* Sender) override;
    void Timer1Timer(TObject* Sender);
    void BitBtn1Click(TObject* Sender) override;
    void FormHide() override;
    void DSTMouseDown(int X, int Y);
    void DSTMouseMove(int X, int Y);
    void DSTMouseUp();
    void PaintOutline(TObject* Sender, TBitmap32* Buffer);
    void UpdatePreview() override;
    // Distorts the view's whole image with the preview's corner offsets scaled up, into a bitmap
    // sized to the distorted shape, after the undo snapshot; then the dialog closes.
    void ApplyTransformation();
    static void DrawCornerHandle(TBitmap32& Buffer, int X, int Y);

protected:
    void FormShow() override;
};
