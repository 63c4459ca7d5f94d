// The Options dialog and the settings file as one feature of the main window: the commands that
// open the dialog on one of its pages and store what it hands back, and the commands that reset,
// load and save every setting. The form holds one and forwards the menu handlers to it; the settings
// stay the form's, and so do ResetSettings, LoadSettings and SaveSettings, which start-up and
// shut-down run.
#pragma once

#include <string>

#include "FormFeature.h"

class TForm1;
class TObject;

class TOptionsFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void OPTIONS_SETTINGS_MagnifierSettings1Click(TObject* Sender);
    void bvClick(TObject* Sender);
    void OPTIONS_SETTINGS_SepiaEffectSettings1Click(TObject* Sender);
    void OPTIONS_SETTINGS_ExternalApplicationsSettings1Click(TObject* Sender);
    void OPTIONS_SETTINGS_ColorSettings1Click(TObject* Sender);
    // The Options dialog, pseudo-modal, opened on the page of that name ("TabSheet3" ...); its values
    // reach the window when it hides, the image background colour at once.
    void ShowOptionsDialog(const std::string& PageName);

    void OPTIONS_ResetallValues1Click(TObject* Sender);
    void OPTIONS_LoadallSettings1Click(TObject* Sender);
    void OPTIONS_SaveallSettings1Click(TObject* Sender);
    void OPTIONS_TOGGLE_AutoSaveSettings1Click(TObject* Sender);
};
