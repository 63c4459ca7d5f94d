// The free rotation dialog TForm9: a reduced copy of the image turned live by the chosen angle, and
// "&Apply" turning the whole image into a bitmap that holds all its rotated corners. Its pictures are
// plain functions on bitmaps, so they are tested without a window.
#pragma once

#include <memory>
#include <string>

#include "Classes.h"
#include "TransformDialog.h"

class QLabel;
class TAffineTransformation;
class TTrackBar;
class TUpDown;

// Sets T to the preview's mapping: the copy (CopyWidth x CopyHeight) moved by Offset and turned by
// Angle degrees (positive: counter-clockwise on the screen) about its centre.
void SetRotationPreview(TAffineTransformation& T, int CopyWidth, int CopyHeight, TPoint Offset, float Angle);
// Draws the preview into Area: its background, then the copy through the preview's mapping.
void DrawRotationPreview(TBitmap32& Area, TBitmap32& Copy, TAffineTransformation& T, float Angle,
                         const TBackgroundFill& Fill);

// The whole image turned by Angle about (W div 2, H div 2), in a new bitmap of the rotated bounds
// whose uncovered areas Fill paints; resampled as the image's StretchFilter says.
std::unique_ptr<TBitmap32> RotateFreely(TBitmap32& Image, float Angle, const TBackgroundFill& Fill);

// The read-out under the angle.
std::string AngleLabelText(int Angle);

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
