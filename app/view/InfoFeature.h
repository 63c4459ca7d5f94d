// The information field, the miniature and embedded-thumbnail insets and the three status bars as
// one feature of the main window, refreshed through UpdateDisplay, with the field's and the scale
// field's pointer handlers. The form holds one and forwards the handlers and the refreshes other
// commands call.
#pragma once

#include "FormFeature.h"

class TForm1;
class TObject;

class TInfoFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    // Binds the information field's and the scale field's events; called once by the constructor.
    void InitInfo();
    // The one refresh of the information field, the insets, the overlays and the status bars.
    void UpdateDisplay(bool Full);
    void BuildImageInfoText();
    void ShowMiniature();
    void ShowEmbeddedThumbnail();
    void UpdateImageStatus();
    void UpdateLayerStatus();
    void UpdateScaleStatus();
    void StatusBar2Click(TObject* Sender);
    void Label1MouseEnter(TObject* Sender);
    void Label1MouseLeave(TObject* Sender);
    void Label1Click(TObject* Sender);
};
