// Plug-in commands: the two plug-in catalogues and the run-time plug-in submenus built from them, the
// run of the checked plug-in on the current image with its undo snapshot, progress and abort, and
// the choice of the user plug-in folder.
#include <QCoreApplication>
#include <algorithm>
#include <QProgressBar>
#include <QListWidget>

#include "Files.h"
#include "MenuItems.h"
#include "PluginFeature.h"
#include "PSFilterHost.h"
#include "PSPIPL.h"
#include "Unit1.h"
#include "pixtaTools.h"

namespace {

void PumpMessages() { QCoreApplication::processEvents(); }

// The caption of a plug-in entry: its name and, in brackets, its module's file name.
std::string PluginCaption(const TPSPluginInfo& Info)
{
    return Info.Name + " (" + ExtractFileName(Info.FileName) + ")";
}

// A run-time entry owned by the window.
TMenuItem* NewEntry(TForm1& Owner, const std::string& Name, const std::string& Caption, int Tag)
{
    auto* entry = new TMenuItem(&Owner);
    entry->SetName(Name);
    entry->SetCaption(Caption);
    entry->Tag = Tag;
    return entry;
}

// Frees every entry of a run-time submenu, last first.
void FreeEntries(TMenuItem& Menu)
{
    for (int i = Menu.Count() - 1; i >= 0; --i)
        Menu.Delete(i);
}

// Restores the cursor and the window however the run ends.
struct TPluginRunEnd {
    std::function<void()> Step;
    ~TPluginRunEnd()
    {
        if (Step)
            Step();
    }
};

}  // namespace

void TPluginFeature::LoadPlugins()
{
    TMenuItem& select = F.Item(mi::PLUGIN_SelectPlugin1);
    TMenuItem& process = F.Item(mi::PLUGIN_PROCESSPLUGIN1);
    TMenuItem& batch = F.Item(mi::BATCH_FilteralSelectedFileswith1);
    // Only while no folder is being listed, and once per folder choice: a finished load leaves the
    // plug-in submenu enabled, and only a change of the folder disables it again.
    if (!F.ListBox1->isEnabledTo(&F) || select.Enabled())
        return;
    select.SetEnabled(false);
    process.SetEnabled(false);
    batch.SetEnabled(false);
    FreeEntries(select);
    FreeEntries(batch);

    TPluginRunEnd end{[this, &select, &process, &batch] {
        select.SetEnabled(true);
        process.SetEnabled(true);
        batch.SetEnabled(true);
        F.ShowMemoPanel(F.Marked(mi::window_Toggle_ViewMemoField1));
    }};
    TLongOperation busy(F);
    F.ShowMemoPanel(true);
    F.AddLogSeparator();
    F.AddLogLine("PS-PLUGINS: Scanning (recursive) for Photoshop Plugins in " + F.Settings.PSpluginDirectory);
    F.AddLogLine("PS-PLUGINS: Recursive Directory Scanning may take some time. Please Wait.");
    PumpMessages();

    FUserList = std::make_shared<TPSPluginList>();
    FLocalList = std::make_shared<TPSPluginList>();
    PumpMessages();

    if (!F.Settings.PSpluginDirectory.empty() && DirectoryExists(F.Settings.PSpluginDirectory)) {
        try {
            FUserList->ScanDirectory(F.Settings.PSpluginDirectory, F.Marked(mi::OPTIONS_Toggle_RecursiveBroseforPSPlugins1));
        } catch (const std::exception&) {
            // The entries found before the failure stay.
        }
    }
    PumpMessages();

    try {
        const std::string local = F.ProgramFolder + F.LocalPluginFolder;
        if (DirectoryExists(local)) {
            try {
                FLocalList->ScanDirectory(local, true);
            } catch (const std::exception&) {
            }
        }
        FUserList->AddUnlistedPlugins(*FLocalList, PumpMessages);
    } catch (const std::exception&) {
    }

    if (FUserList->Count() > 0) {
        select.SetEnabled(true);
        process.SetEnabled(true);
        batch.SetEnabled(true);
        for (int i = 0; i < FUserList->Count(); ++i) {
            PumpMessages();
            const TPSPluginInfo& info = *FUserList->GetPlugin(i);
            const std::string caption = PluginCaption(info);
            try {
                TMenuItem* entry = NewEntry(F, "PSPLUGIN" + std::to_string(i), caption, i);
                entry->RadioItem = true;
                entry->SetChecked(i == 0);
                entry->OnClick = [this](TObject* Sender) { PluginMenuClick(Sender); };
                select.Add(entry, [this](TMenuItem* e) { F.UserCommand(e); });
            } catch (const std::exception&) {
            }
            try {
                TMenuItem* entry = NewEntry(F, "PSBATCHPLUGIN" + std::to_string(i), caption, i);
                entry->RadioItem = true;
                entry->OnClick = [this](TObject* Sender) {
                    if (F.OnBatchPluginEntryClick)
                        F.OnBatchPluginEntryClick(Sender);
                };
                batch.Add(entry, [this](TMenuItem* e) { F.UserCommand(e); });
            } catch (const std::exception&) {
            }
            F.AddLogLine("PS-PLUGINS: Added Plugin: " + info.Name + " (" + info.FileName + ")");
        }
    } else {
        TMenuItem* empty = NewEntry(F, "PLUGINEMPTY", "NO PS-PLUGINS FOUND.", -1);
        empty->SetEnabled(false);
        select.Add(empty, nullptr);
        TMenuItem* batchEmpty = NewEntry(F, "PLUGINBATCHEMPTY", "NO PS-PLUGINS FOUND.", -1);
        batchEmpty->SetEnabled(false);
        batch.Add(batchEmpty, nullptr);
        F.AddLogLine("PS-PLUGINS: No Plugins found!");
    }
}

// Through the form: its load is the one tests replace.
void TPluginFeature::PLUGINS_LoadPlugins1Click(TObject*) { F.LoadPlugins(); }

void TPluginFeature::OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click(TObject*)
{
    F.FlipMark(mi::OPTIONS_Toggle_RecursiveBroseforPSPlugins1);
}

void TPluginFeature::PLUGIN_ChangePluginDirectory1Click(TObject*)
{
    F.DisableMainWindow();
    TPluginRunEnd end{[this] {
        F.EnableMainWindow();
        F.FlushKeyboardMessages();
    }};
    const std::string chosen = BrowseForFolder(&F,
                                               "Please select a Folder containing Photoshop Plugins (*.8bf). The local "
                                               "Plugins Folder in the Applications Path will not be changed by this "
                                               "Operation.",
                                               F.Settings.PSpluginDirectory);
    if (chosen.empty() || !DirectoryExists(chosen) || chosen == F.Settings.PSpluginDirectory)
        return;
    F.Settings.PSpluginDirectory = AddTrailingSeparator(chosen);
    F.AddLogSeparator();
    F.AddLogLine("PS-PLUGIN: Directory changed to: " + F.Settings.PSpluginDirectory);
    F.Item(mi::PLUGIN_SelectPlugin1).SetEnabled(false);
    F.LoadPlugins();
}

void TPluginFeature::PluginMenuClick(TObject* Sender)
{
    auto* entry = dynamic_cast<TMenuItem*>(Sender);
    if (!entry)
        return;
    entry->SetChecked(true);
    PLUGIN_PROCESSPLUGIN1Click(Sender);
}

void TPluginFeature::PLUGIN_PROCESSPLUGIN1Click(TObject*)
{
    TMenuItem& select = F.Item(mi::PLUGIN_SelectPlugin1);
    TBitmap32* view = F.Image321->Bitmap();
    if (!FUserList || FUserList->Count() == 0 || !view || view->Empty() || select.Count() == 0)
        return;
    F.AbortRequested = false;
    int index = -1;
    for (int i = 0; i < select.Count(); ++i)
        if (select.Items[static_cast<size_t>(i)]->Checked()) {
            index = i;
            break;
        }
    if (index < 0 || index >= FUserList->Count())
        return;
    const TPSPluginInfo& info = *FUserList->GetPlugin(index);

    auto host = std::make_unique<TPSFilterHost>(&F);
    TLongOperation busy(F);
    const TAbortableWork work(F, true);
    // A module the catalogue lists but that cannot be loaded here (no entry point, not loadable on
    // this machine) runs nothing: the image, its modified flag and the undo step stay as they are.
    bool loaded = false;
    try {
        loaded = host->LoadPlugin(info);
    } catch (const std::exception&) {
    }
    if (!loaded) {
        F.AddLogSeparator();
        F.AddLogLine("PS-PLUGINS: Could not load plugin: " + info.Name + " (" + info.FileName + ")");
        return;
    }
    TPluginRunEnd unload{[&host] { host->UnloadPlugin(); }};

    F.Click(mi::EDIT_AddToUNDO1);
    bool succeeded = false;
    try {
        host->InBuffer()->Assign(view);
        host->Buffer = view;
        host->OnTestAbort = [this](TObject* Sender, bool& Abort) { PluginQueryAbort(Sender, Abort); };
        host->OnProgress = [this](TObject* Sender, int32_t Done, int32_t Total) { PluginProgress(Sender, Done, Total); };
        FAbortRequest = false;
        FProgressSeen = false;
        try {
            succeeded = host->Execute();
        } catch (const std::exception&) {
            // Plug-in errors are not reported: a refused or failed run leaves the image as it was.
            succeeded = false;
        }
        F.ProgressBar1->setValue(0);
        // The host puts the picture back after every run that did not succeed, progress or not:
        // the snapshot brings the record with it, so an unchanged picture is not "modified".
        if (succeeded)
            F.MainImage.Modified = true;
        else
            F.Click(mi::EDIT_Undo1);
        F.UpdateDisplay(true);
    } catch (const std::exception&) {
    }
}

void TPluginFeature::PluginProgress(TObject*, int32_t Done, int32_t Total)
{
    FProgressSeen = true;
    SetHourglassCursor(true);
    QCoreApplication::processEvents();
    if (F.AbortRequested) {
        FAbortRequest = true;
        F.AbortRequested = false;
    }
    // The figures come from the plug-in: a negative total must not move the bar's minimum.
    F.ProgressBar1->setRange(0, std::max(Total, 0));
    F.ProgressBar1->setValue(std::clamp(Done, 0, std::max(Total, 0)));
}

void TPluginFeature::PluginQueryAbort(TObject*, bool& Abort) { Abort = FAbortRequest; }
