// The about box, the file association of JPEG files with the program, and the debug buttons as one
// feature of the main window. The commands keep no state of their own; the buttons themselves stay
// components of the form, which holds one of these and forwards the handlers to it.
#pragma once

#include "FormFeature.h"

class TForm1;
class TObject;

class TAboutFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void ABOUT1Click(TObject* Sender);
    void OPTIONS_RegisterPixtalumeforJPEG1Click(TObject* Sender);
    void OPTIONS_UnRegisterPixtalumeforJPEG1Click(TObject* Sender);
    // Binds the debug buttons' clicks to the window's handlers; called once when the window is built.
    void BindDebugControls();
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
};
