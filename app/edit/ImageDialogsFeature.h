// The commands that open the secondary dialogs as one feature of the main window: JPEG saving
// quality, resize, projective transformation and free rotation, with the step that follows a
// dialog's change of the picture and the binding of these commands to their menu rows. The dialogs
// stay windows of their own; the form holds one of these and forwards the handlers to it.
#pragma once

#include "FormFeature.h"

class TForm1;
class TObject;

class TImageDialogsFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void FILE_SetJPEGQuality1Click(TObject* Sender);
    void OPTIONS_SET_SetJPEGSavingQuality1Click(TObject* Sender);
    void IMAGE_Resize1Click(TObject* Sender);
    void IMAGE_projectivetransform1Click(TObject* Sender);
    void IMAGE_FreeRotate1Click(TObject* Sender);
    // After a dialog changed the view's bitmap: the modified mark, the default view mode when asked
    // for, the display refresh, and pending keystrokes discarded.
    void ImageChangedByDialog(bool ReapplyViewMode);
};
