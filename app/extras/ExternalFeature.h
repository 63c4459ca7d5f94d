// The external applications and the lossless rotation as one feature of the main window: the
// commands of the five external application items and of the lossless rotation, and the rotation
// program they look for. The form holds one and forwards the menu handlers to it; the applications'
// names, programs and parameters stay settings of the form.
#pragma once

#include <string>

#include "FormFeature.h"

class TForm1;
class TObject;

class TExternalFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void EXTERNAL_Extern1Click(TObject* Sender);
    void EXTERNAL_Extern2Click(TObject* Sender);
    void EXTERNAL_Extern3Click(TObject* Sender);
    void EXTERNAL_Extern4Click(TObject* Sender);
    void EXTERNAL_Extern5Click(TObject* Sender);
    void RotateLosslessbyEXIF1Click(TObject* Sender);
    // Starts Program with the parameter template Params on the current image's file.
    void RunExternalApplication(const std::string& Name, const std::string& Program, const std::string& Params);

    // The lossless rotation program: a name looked up on the search path, or a path. Tests put a
    // stand-in of their own here.
    const std::string& LosslessRotateTool() const { return FLosslessRotateTool; }
    void SetLosslessRotateTool(const std::string& Tool) { FLosslessRotateTool = Tool; }

private:
    std::string FLosslessRotateTool = "jpegtran";
};
