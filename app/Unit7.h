// The projective transformation dialog TForm7: the corners of a reduced copy of the image dragged
// freely over a live preview with a running dashed outline, and "&Apply" distorting the whole image
// with the same corners scaled up.
#pragma once

#include <memory>

#include "ProjectiveCorners.h"
#include "Classes.h"
#include "PseudoModal.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TCustomLayer;
class TImage32;
class TProjectiveTransformation;

class TForm7 : public TPseudoModalDialog {
public:
    explicit TForm7(TForm1* Owner);
    ~TForm7() override;

    TImage32* SRC;  // the reduced copy, shown fitted
    TImage32* DST;  // preview and corner editing
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QCheckBox* CheckBox1;
    QPushButton* BitBtn1;  // "&Apply"
    QPushButton* BitBtn2;  // "&Cancel"
    QPushButton* Init_Reset;
    QTimer* Timer1;

    TCornerEditor Corners;  // DragCorner, the last pointer position, CornerPos and CornerOffset
    float DashOffset = 0;
    float PreviewFactor = 1;
    int32_t PreviewWidth = TransformPreviewWidth;
    TCustomLayer* OutlineLayer = nullptr;
    std::unique_ptr<TProjectiveTransformation> Transformation;

    void Init_ResetClick(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void FormHide();
    void DSTMouseDown(int X, int Y);
    void DSTMouseMove(int X, int Y);
    void DSTMouseUp();
    void PaintOutline(TObject* Sender, TBitmap32* Buffer);
    void UpdatePreview();
    static void DrawCornerHandle(TBitmap32& Buffer, int X, int Y);

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;

private:
    TBackgroundFill BackgroundFill();
};
