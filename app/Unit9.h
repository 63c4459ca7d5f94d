// The free rotation dialog TForm9: a reduced copy of the image turned live by the chosen angle, and
// "&Apply" turning the whole image into a bitmap that holds all its rotated corners.
#pragma once

#include <memory>

#include "Classes.h"
#include "PseudoModal.h"
#include "TransformPreview.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TAffineTransformation;
class TImage32;
class TTrackBar;
class TUpDown;

class TForm9 : public TPseudoModalDialog {
public:
    explicit TForm9(TForm1* Owner);
    ~TForm9() override;

    TImage32* SRC;  // the reduced copy, shown fitted
    TImage32* DST;  // the rotated preview
    TTrackBar* TrackBar3;
    TUpDown* UpDown1;
    QLabel* Label2;
    QCheckBox* CheckBox1;
    QPushButton* BitBtn1;  // "&Apply"
    QPushButton* BitBtn2;  // "&Cancel"
    QPushButton* Init_Reset;

    int32_t PreviewWidth = TransformPreviewWidth;
    float PreviewFactor = 1;
    float CenterX = 0, CenterY = 0;  // the preview's rotation centre
    float Angle = 0;
    std::unique_ptr<TAffineTransformation> Transformation;
    TPoint LastMousePos;

    void TrackBar3Change(TObject* Sender);
    void UpDown1Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void Init_ResetClick(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void FormHide();
    void UpdatePreview();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;

private:
    TBackgroundFill BackgroundFill();
};
