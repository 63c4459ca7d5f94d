// The plug-in commands as one feature of the main window: the two plug-in catalogues, the run
// state of the plug-in running on the current image, and the PLUGIN commands with the run-time
// plug-in submenus built from the catalogues. The form holds one and forwards the handlers to it;
// the plug-in folder stays a setting of the form.
#pragma once

#include <cstdint>
#include <memory>

#include "FormFeature.h"

class TForm1;
class TObject;
class TPSPluginList;

class TPluginFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    // Scans both folders again and rebuilds the plug-in submenus of the image and batch menus.
    void LoadPlugins();
    void PLUGINS_LoadPlugins1Click(TObject* Sender);
    void PLUGIN_ChangePluginDirectory1Click(TObject* Sender);
    void OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click(TObject* Sender);
    void PLUGIN_PROCESSPLUGIN1Click(TObject* Sender);
    void PluginMenuClick(TObject* Sender);
    void PluginProgress(TObject* Sender, int32_t Done, int32_t Total);
    void PluginQueryAbort(TObject* Sender, bool& Abort);

    // The user catalogue (the user folder's plug-ins, then the merged local ones) and the local
    // catalogue; both nil until the first load. Every plug-in entry indexes the user catalogue.
    const TPSPluginList* PSPluginList() const { return FUserList.get(); }
    const TPSPluginList* PSLocalPluginList() const { return FLocalList.get(); }
    // Puts a user catalogue in place without scanning: tests give the batch filter one of their own.
    void SetPSPluginList(std::shared_ptr<TPSPluginList> List) { FUserList = std::move(List); }
    // The answer of the running plug-in's abort queries.
    bool PluginAbortRequest() const { return FAbortRequest; }
    // The running plug-in reported progress.
    bool PluginProgressSeen() const { return FProgressSeen; }

private:
    std::shared_ptr<TPSPluginList> FUserList;
    std::shared_ptr<TPSPluginList> FLocalList;
    bool FAbortRequest = false;
    bool FProgressSeen = false;
};
