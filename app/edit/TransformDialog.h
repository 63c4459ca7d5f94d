// What the projective transformation and free rotation dialogs share: the preview area DST, the
// reduced copy SRC, the tiled-background box, the Reset, Apply and Cancel buttons in the side column,
// the copy's set-up on show and the clean-up on hide.
#pragma once

#include "Classes.h"
#include "PseudoModal.h"
#include "TransformPreview.h"

class QCheckBox;
class QPushButton;
class TImage32;

// Where a dialog puts the shared components (client pixels).
struct TTransformDialogLayout {
    int Width, Height;               // the client area
    TRect Preview;                   // DST
    int SideLeft, SideWidth;         // the side column: SRC (square), the box and the buttons
    int CheckBoxTop;
    int ResetTop, ApplyTop, CancelTop;
};

class TTransformDialog : public TPseudoModalDialog {
public:
    TTransformDialog(TForm1* Owner, const char* Name, const QString& Caption, const TTransformDialogLayout& Layout);

    TImage32* SRC;  // the reduced copy, shown fitted
    TImage32* DST;  // the live preview
    QCheckBox* CheckBox1;  // "Tiled Background"
    QPushButton* BitBtn1;  // "&Apply"
    QPushButton* BitBtn2;  // "&Cancel"
    QPushButton* Init_Reset;

    int32_t PreviewWidth = TransformPreviewWidth;
    float PreviewFactor = 1;

    virtual void Init_ResetClick(TObject* Sender) = 0;
    virtual void BitBtn1Click(TObject* Sender) = 0;
    virtual void UpdatePreview() = 0;
    void CheckBox1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    // Frees what the shown dialog holds (layers, pointer handlers, the transformation).
    virtual void FormHide();

protected:
    // Makes the reduced copy of the view's image and readies DST at scale 1; false, the dialog
    // hidden, when there is no image (nothing to transform, no size to scale the copy by).
    bool PrepareReducedCopy();
    // Two pixels of the preview in image pixels: an outline whose side has shrunk below that has
    // collapsed, whatever the rounding leaves of the full-size picture.
    int MinResultSide() const;
    // The background of uncovered areas: the main window's checkerboard when the box is checked.
    TBackgroundFill BackgroundFill();
    void hideEvent(QHideEvent* e) override;
    void reject() override;
};
