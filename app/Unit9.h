// The free rotation dialog TForm9: a reduced copy of the image turned live by the chosen angle, and
// "&Apply" turning the whole image into a bitmap that holds all its rotated corners.
#pragma once

#include <memory>

#include "Classes.h"
#include "TransformDialog.h"

class QLabel;
class TAffineTransformation;
class TTrackBar;
class TUpDown;

class TForm9 : public TTransformDialog {
public:
    explicit TForm9(TForm1* Owner);
    ~TForm9() override;

    TTrackBar* TrackBar3;
    TUpDown* UpDown1;
    QLabel* Label2;

    float CenterX = 0, CenterY = 0;  // the preview's rotation centre
    float Angle = 0;
    std::unique_ptr<TAffineTransformation> Transformation;
    TPoint LastMousePos;

    void TrackBar3Change(TObject* Sender);
    void UpDown1Click(TObject* Sender);
    void Init_ResetClick(TObject* Sender) override;
    void BitBtn1Click(TObject* Sender) override;
    void FormHide() override;
    void UpdatePreview() override;
    // Rotates the view's whole image by the angle into a bitmap that holds all its corners, after
    // the undo snapshot; then the dialog closes.
    void ApplyRotation();

protected:
    void FormShow() override;
};
