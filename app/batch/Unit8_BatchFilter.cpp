// The batch filter dialog.
#include "Unit8_BatchFilter.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <memory>

#include "Files.h"
#include "MenuItems.h"
#include "PSFilterHost.h"
#include "PSPIPL.h"
#include "Raster32Image.h"
#include "Unit1.h"
#include "pixtaTools.h"

// Builds the shared frame with the filter caption, size and help lines; PluginEntry is set by the
// opener before the dialog shows.
TForm8_batch_filter::TForm8_batch_filter(TForm1* Owner, TAbortFlag& Abort)
    : TBatchDialog(Owner, Abort, QStringLiteral("BATCH PROCESSING - Filter with Photoshop Plugin"), 454, 303,
                   QStringLiteral(" Batch Processing - Filter Images "),
                   {QStringLiteral("Press START to Process all selected Files."),
                    QStringLiteral("The Images will be filtered with the previous "),
                    QStringLiteral("choosen Photoshop Plugin.")})
{
    setObjectName("Form8_batch_filter");
    // Nothing sits below the help text here: it takes the height beside the preview, so every line
    // shows without scrolling.
    GroupBox1->resize(GroupBox1->width(), 192);
    Memo1->resize(Memo1->width(), 166);
    Edit1->setObjectName("edit1");
}

bool TForm8_batch_filter::RunPlugin()
{
    TForm1& f = Form();
    // Tag indexes the catalogue; Start has checked it against Count before any run, so the lookup
    // is in range.
    const TPSPluginInfo& info = *f.Plugins.PSPluginList()->GetPlugin(static_cast<int>(PluginEntry->Tag));
    // A runner set from outside replaces the host entirely, with no loading or unloading.
    if (f.Batch.BatchFilterRunner())
        return f.Batch.BatchFilterRunner()(info, Picture());
    auto host = std::make_unique<TPSFilterHost>(&f);
    // The guard unloads the module on every way out once the host exists: a failed load, a normal
    // return or an exception from Execute.
    struct TUnload {
        TPSFilterHost& H;
        ~TUnload() { H.UnloadPlugin(); }
    } unload{*host};
    bool loaded = false;
    try {
        loaded = host->LoadPlugin(info);
    } catch (const std::exception&) {
    }
    // A module that cannot be loaded filters nothing; its file must not be rewritten as filtered.
    if (!loaded)
        return false;
    // The plug-in reads a copy of the preview and writes its result straight into the preview,
    // which SaveAndLog then writes.
    host->InBuffer()->Assign(&Picture());
    host->Buffer = &Picture();
    return host->Execute();
}

void TForm8_batch_filter::Start()
{
    TForm1& f = Form();
    const TPSPluginList* catalogue = f.Plugins.PSPluginList();
    // Without a valid plug-in entry nothing starts: no log lines, no flag cleared.
    if (!PluginEntry || !catalogue || PluginEntry->Tag < 0 || PluginEntry->Tag >= catalogue->Count())
        return;
    BeginRun();
    const std::string caption = PluginEntry->Caption();
    LogRunStart("FILTER ALL SELECTED FILES WITH " + caption);
    for (int i = 0; i < EntryCount(); ++i) {
        SetProgress(i);
        if (!EntrySelected(i))
            continue;
        const std::string name = EntryName(i);
        const std::string newName = Prefix + name;
        SetStatus("Processing Image: " + name);
        SetHourglassCursor(true);
        bool filtered = false;
        std::string unread;
        if (!ReadPicture(Folder + name, unread)) {
            SetHourglassCursor(false);
            LogLeftAlone(name, "Filtered", unread);
            continue;
        }
        f.AddLogLine("Processing File: " + name + " with " + caption);
        SetHourglassCursor(false);
        try {
            filtered = RunPlugin();
        } catch (...) {
            // A plug-in error ends the run; the log still says so before the error box shows it.
            ProgressBar1->setValue(0);
            Aborted = true;
            EndRun(BatchCountLine(Count, "No Files Filtered.", " File Filtered.", " Files Filtered."));
            SetStatus("Processing done. Press EXIT to quit.");
            throw;
        }
        ProgressBar1->setValue(0);
        // Esc during the plug-in is seen here, before anything is written.
        if (AbortSeen())
            break;
        SetHourglassCursor(true);
        // A false from RunPlugin (cancelled or not loaded) reaches SaveAndLog as unchanged, so the
        // file is logged as not filtered and never rewritten.
        const bool goOn = SaveAndLog(filtered, name, newName, "Filtered");
        SetHourglassCursor(false);
        // False means the user cancelled the run at an overwrite question.
        if (!goOn)
            break;
        // The preview repaints only while the run goes on; after a break EndRun follows directly.
        Picture().Changed();
        Image321->update();
    }
    EndRun(BatchCountLine(Count, "No Files Filtered.", " File Filtered.", " Files Filtered."));
    SetStatus("Processing done. Press EXIT to quit.");
}
