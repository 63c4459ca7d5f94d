// Batch commands of the main window: rename, delete, copy and move every selected file of the list,
// with a question before each overwrite or deletion, a log line per file and the abort flag; and the
// openers of the batch rotate, filter and resize dialogs.
#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "BatchCommands.h"
#include "BatchFeature.h"
#include "Dialogs.h"
#include "FileOps.h"
#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "PSPIPL.h"
#include "Unit1.h"
#include "Unit7_BatchRotate.h"
#include "Unit8_BatchFilter.h"
#include "Unit9_BatchResize.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

enum TBatchFileKind { bkRename, bkDelete, bkCopy, bkQuickCopy, bkMove };

// What tells the five file commands apart.
struct TBatchFileCommand {
    TBatchFileKind Kind;
    const char* Header;          // after the separator; the copy and move headers end with the target
    const char* StartQuestion;   // "" when the command asks none
    const char* SuccessLine;     // + name (rename adds the new name)
    const char* FailureMessage;  // name + this; "" when none is shown
    const char* FailureLine;     // + name
    const char* CountNone;
    const char* CountOne;
    const char* CountMany;
    const char* FinalDialog;  // "" when none
};

const TBatchFileCommand RenameCommand{bkRename, "RENAME ALL SELECTED FILES", "Rename Files.\n\rStart Processing?",
                                      "File ", " could not be renamed!", "Skiped (Write Error): ",
                                      "No Files renamed.", " File renamed.", " Files renamed.",
                                      "Rename all Files.\n\rProcessing Finished!"};
const TBatchFileCommand DeleteCommand{bkDelete, "DELETE ALL SELECTED FILES", "", "File Deleted: ", "",
                                      "Skipped (Access Error): ", "No Files deleted", " File deleted",
                                      " Files deleted", ""};
const TBatchFileCommand CopyCommand{bkCopy, "COPY ALL SELECTED FILES TO: ", "", "File Copied: ",
                                    " could not be copied!", "Skiped (Write Error): ", "No Files copied to ",
                                    " File copied to ", " Files copied to ", "Copy Files.\n\rError? No Files Copied!"};
const TBatchFileCommand QuickCopyCommand{bkQuickCopy, "COPY ALL SELECTED FILES TO: ", "", "File Copied: ",
                                         " could not be copied!", "Skiped (Write Error): ", "No Files copied to ",
                                         " File copied to ", " Files copied to ",
                                         "Copy Files.\n\rError? No Files Copied!"};
const TBatchFileCommand MoveCommand{bkMove, "MOVE ALL SELECTED FILES TO: ", "Move Files.\n\rStart Processing?",
                                    "File Moved: ", " could not be moved!", "Skiped (Write Error): ",
                                    "No Files moved to ", " File moved to ", " Files moved to ",
                                    "Move Files.\n\rProcessing Finished!"};

const char* const AbortHint = " To Abort Processing hit ESC or CRTL+Z";

bool IsCopy(TBatchFileKind K) { return K == bkCopy || K == bkQuickCopy; }

// An entry is a bare name of the listed folder; anything else is never joined to a path.
bool IsBareName(const std::string& Name) { return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos; }

// Why there is no file to work on under an entry's path: the system's answer for a name that is
// gone, else what stands there instead.
std::string MissingFileReason(const std::string& Name, const std::string& Path)
{
    if (!IsBareName(Name))
        return "not a file of the listed folder";
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0)
        return std::strerror(errno);
    return "not a regular file";
}

int SelectedCount(const QListWidget& List)
{
    int n = 0;
    for (int i = 0; i < List.count(); ++i)
        n += List.item(i)->isSelected() ? 1 : 0;
    return n;
}

// Runs one of the five file commands through the common frame.
class TBatchFileRun {
public:
    // Abort: the flag that stops the run, cleared when it starts.
    TBatchFileRun(TForm1& Form, TAbortFlag& Abort, const TBatchFileCommand& Command) : F(Form), Abort(Abort), C(Command) {}
    void Run();

private:
    bool Preamble();
    // The files the run will copy or move: the selected entries and, for a copy, their companions.
    std::vector<std::string> FilesToTake() const;
    // False when the run is to stop. Listed: what the entry was when the folder was read.
    bool ProcessEntry(const std::string& Name, const std::optional<TListedFile>& Listed);
    bool Operate(const std::string& Source, const std::string& Target, std::string& Reason);
    void CopyCompanion(const std::string& Name);
    bool AbortSeen();

    TForm1& F;
    TAbortFlag& Abort;
    const TBatchFileCommand& C;
    std::string Folder;  // the listed folder
    std::string Target;  // target folder, with its trailing "/"
    TBatchAnswers Answers;
    bool Aborted = false;
    int Processed = 0;
    int Failed = 0;
    int OutOfDate = 0;  // of Failed: refused because the list no longer showed what was there
};

void TBatchFileRun::Run()
{
    QListWidget& list = *F.ListBox1;
    if (!list.isEnabledTo(&F) || list.count() == 0 || SelectedCount(list) == 0)
        return;
    Folder = F.ListedFolder();
    if (Folder.empty())
        return;
    Abort = false;
    F.ShowMemoPanel(true);
    F.ProgressBar1->setRange(0, std::max(1, list.count() - 1));
    F.ProgressBar1->setValue(0);
    // Photos still settling (a card's whose times lie ahead of the clock) settle together: each is
    // seen from now on, not first when its turn comes, so that they cost one settling moment in all.
    if (C.Kind == bkCopy || C.Kind == bkQuickCopy || C.Kind == bkMove)
        GlanceAtFiles(FilesToTake());
    if (!Preamble()) {
        F.ShowMemoPanel(F.Marked(mi::window_Toggle_ViewMemoField1));
        return;
    }
    {
        TLongOperation busy(F);
        const TAbortableWork work(F);
        // Photos still arriving are waited for in all at most the bound, and named in the log.
        TSettlingBudget budget;
        const TSettlingBudgetScope waits(&budget);
        const TWindowWaiter::TToldInLog told(F.Waiter);
        bool createdTarget = false;
        if (C.Kind == bkCopy || C.Kind == bkQuickCopy || C.Kind == bkMove) {
            const bool existed = DirectoryExists(Target);
            if (!CreateFolder(Target)) {
                Prompter().MessageDlg("Copy Files.\n\r\n\rDirectroy creation failed!", mtInformation, mbOK);
                return;
            }
            createdTarget = !existed;
        }
        for (int i = 0; i < list.count(); ++i) {
            F.ProgressBar1->setValue(std::min(i, F.ProgressBar1->maximum()));
            QListWidgetItem* item = list.item(i);
            if (!item || !item->isSelected() || Aborted)
                continue;
            if (!ProcessEntry(F.ListEntryName(i), F.ListEntryFile(i)))
                break;
        }
        // Only a folder this run made is taken away again; one the user already had stays.
        if (createdTarget)
            RemoveEmptyFolder(Target);
        F.AddLogLine(Aborted ? "Abnormal Termination." : "Finished.");
        const std::string suffix = (C.Kind == bkRename || C.Kind == bkDelete) ? "" : Target;
        F.AddLogLine(BatchCountLine(Processed, C.CountNone + suffix, C.CountOne + suffix, C.CountMany + suffix));
        SetHourglassCursor(false);
        const std::string dialog = C.FinalDialog;
        if (!dialog.empty() && (!IsCopy(C.Kind) || Processed == 0))
            Prompter().MessageDlg(dialog, mtInformation, mbOK);
        if (Failed > 0)
            Prompter().MessageDlg(BatchFailureText(Failed, OutOfDate), mtWarning, mbOK);
        F.ProgressBar1->setValue(0);
        // Entries refused for an out-of-date list are read again, so that a retry takes what is there.
        F.RefreshFileList(OutOfDate > 0);
    }
    // The log holds the reasons of the failures: it stays in sight.
    F.ShowMemoPanel(F.Marked(mi::window_Toggle_ViewMemoField1) || Failed > 0);
}

std::vector<std::string> TBatchFileRun::FilesToTake() const
{
    std::vector<std::string> files;
    const QListWidget& list = *F.ListBox1;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* item = list.item(i);
        const std::string name = F.ListEntryName(i);
        if (!item || !item->isSelected() || !IsBareName(name))
            continue;
        files.push_back(Folder + name);
        // Looked for as the copy does first, under its name as the camera writes it.
        const std::string companion = IsCopy(C.Kind) ? CompanionRawName(name) : std::string();
        if (!companion.empty())
            files.push_back(Folder + companion);
    }
    return files;
}

bool TBatchFileRun::Preamble()
{
    switch (C.Kind) {
    case bkRename:
    case bkDelete:
        Target = Folder;
        break;
    case bkQuickCopy:
        Target = Folder + "_BATCH/";
        break;
    case bkCopy:
    case bkMove: {
        Target = Folder + "Batch/";
        const std::string chosen = BrowseForFolder(&F, "Please Select a Folder", F.FileListBox1->Directory());
        if (!chosen.empty() && chosen.front() == '/' && DirectoryExists(chosen)) {
            Target = AddTrailingSeparator(chosen);
            F.Settings.copymoveToFolder = Target;
        }
        break;
    }
    }
    F.AddLogSeparator();
    if (C.Kind == bkCopy || C.Kind == bkQuickCopy || C.Kind == bkMove)
        F.AddLogLine(C.Header + Target);
    else
        F.AddLogLine(C.Header);
    if (C.Kind == bkRename)
        F.AddLogLine(" New Filenames: batch_*.*");
    if (C.Kind != bkDelete)
        F.AddLogLine(AbortHint);
    if (*C.StartQuestion && Prompter().MessageDlg(C.StartQuestion, mtConfirmation, mbYesNoCancel) != mrYes)
        return false;
    return true;
}

bool TBatchFileRun::AbortSeen()
{
    QCoreApplication::processEvents();
    if (!Abort)
        return false;
    Abort = false;
    Aborted = true;
    return true;
}

bool TBatchFileRun::ProcessEntry(const std::string& Name, const std::optional<TListedFile>& Listed)
{
    if (C.Kind == bkDelete) {
        const std::string file = Folder + Name;
        const bool asked = IsBareName(Name) && FileExists(file);
        if (asked) {
            const TBatchStep step = AskDelete(Answers, Name);
            if (step == bsCancel) {
                Aborted = true;
                return false;
            }
            if (step == bsSkip)
                return true;
        }
        if (AbortSeen())
            return false;
        // Only a file goes, and only after its question: a folder or dead link standing under the
        // listed name, or a file that appeared after it, was never asked about. And only the file
        // the list showed: another put under its name or its folder's path since (by someone who
        // may rename there) stays, and so does an entry that was no file when the list was read.
        std::string reason;
        bool outOfDate = false;
        const bool present = asked && FileExists(file);
        if (present && !Listed)
            reason = "it was no file when the list was read";
        if (present && Listed && F.DeleteToRecycleBin(file, &reason, &*Listed, &outOfDate)) {
            ++Processed;
            F.AddLogLine(C.SuccessLine + Name);
        } else {
            ++Failed;
            OutOfDate += outOfDate ? 1 : 0;
            if (reason.empty())
                reason = MissingFileReason(Name, file);
            F.AddLogLine(BatchFailureLine(C.FailureLine + Name, reason));
        }
        return true;
    }

    const std::string newName = C.Kind == bkRename ? "batch_" + Name : Name;
    const std::string source = Folder + Name;
    const std::string target = Target + newName;
    if (AbortSeen())
        return false;
    if (IsBareName(Name) && FileExists(target)) {
        const TBatchStep step = AskOverwrite(Answers, newName);
        if (step == bsCancel) {
            Aborted = true;
            return false;
        }
        if (step == bsSkip)
            return true;
    }
    std::string reason = IsBareName(Name) ? std::string() : MissingFileReason(Name, source);
    if (reason.empty() && Operate(source, target, reason)) {
        ++Processed;
        F.AddLogLine(C.Kind == bkRename ? std::string(C.SuccessLine) + Name + " renamed to: " + newName
                                        : C.SuccessLine + Name);
        if (IsCopy(C.Kind))
            CopyCompanion(Name);
    } else {
        ++Failed;
        // A file left because Esc ended the wait for it is named in the log; the run ends at once,
        // without a box to be answered first.
        if (!Abort)
            Prompter().MessageDlg(Name + C.FailureMessage, mtInformation, mbOK);
        F.AddLogLine(BatchFailureLine(C.FailureLine + Name, reason));
    }
    // Esc during a wait for a photo still arriving ends the run here, the last file's as well.
    if (Abort) {
        Abort = false;
        Aborted = true;
        return false;
    }
    return true;
}

bool TBatchFileRun::Operate(const std::string& Source, const std::string& TargetPath, std::string& Reason)
{
    // A vanished source must not count as done, whatever the file system says.
    if (!FileExists(Source)) {
        Reason = MissingFileReason(ExtractFileName(Source), Source);
        return false;
    }
    if (C.Kind == bkRename)
        return RenameFileTo(Source, TargetPath, &Reason);
    return IsCopy(C.Kind) ? CopyFileTo(Source, TargetPath, &Reason) : MoveFileTo(Source, TargetPath, &Reason);
}

// A camera's ".THM" thumbnail travels with its raw file of the same name, which is not on the list.
void TBatchFileRun::CopyCompanion(const std::string& Name)
{
    const std::string companion = FindFileIgnoringCase(Folder, CompanionRawName(Name));
    if (companion.empty() || !FindFileIgnoringCase(Target, companion).empty())
        return;
    CopyFileTo(Folder + companion, Target + companion);
}

}  // namespace

void TBatchFeature::BATCH_RenameallSelectedFiles1Click(TObject*) { TBatchFileRun(F, F.AbortRequested, RenameCommand).Run(); }
void TBatchFeature::Batch_DeleteallSelectedFiles1Click(TObject*) { TBatchFileRun(F, F.AbortRequested, DeleteCommand).Run(); }
void TBatchFeature::Batch_CopytoFolder1Click(TObject*) { TBatchFileRun(F, F.AbortRequested, CopyCommand).Run(); }
void TBatchFeature::BATCH_QuickCopytoSubfolder1Click(TObject*) { TBatchFileRun(F, F.AbortRequested, QuickCopyCommand).Run(); }
void TBatchFeature::BATCH_MoveallSelectedtonewFolder1Click(TObject*) { TBatchFileRun(F, F.AbortRequested, MoveCommand).Run(); }

// ---- The batch dialogs' openers ----

void TBatchFeature::Batch_AutorotatebyEXIF1Click(TObject*)
{
    F.ShowPseudoModal(new TForm7_batch_rotate(&F, F.AbortRequested));
    F.RefreshFileList(false);
    F.FlushKeyboardMessages();
}

void TBatchFeature::BATCH_ResizeSelected1Click(TObject*)
{
    F.ShowPseudoModal(new TForm9_batch_resize(&F, F.AbortRequested));
    F.RefreshFileList(false);
    F.FlushKeyboardMessages();
}

void TBatchFeature::BatchFilterPluginClick(TObject* Sender)
{
    auto* entry = dynamic_cast<TMenuItem*>(Sender);
    const TPSPluginList* catalogue = F.Plugins.PSPluginList();
    if (!entry || !catalogue || catalogue->Count() == 0 || entry->Tag < 0 || entry->Tag >= catalogue->Count() ||
        F.Item(mi::PLUGIN_SelectPlugin1).Count() == 0)
        return;
    entry->SetChecked(true);
    // The radio mark: the submenu shows the plug-in used last.
    if (TMenuItem* parent = &F.Item(mi::BATCH_FilteralSelectedFileswith1))
        for (TMenuItem* other : parent->Items)
            if (other != entry && other->Checked())
                other->SetChecked(false);
    auto* dialog = new TForm8_batch_filter(&F, F.AbortRequested);
    dialog->PluginEntry = entry;
    F.ShowPseudoModal(dialog);
    F.RefreshFileList(false);
    F.FlushKeyboardMessages();
}

void TForm1::BindBatchCommands()
{
    OnBatchPluginEntryClick = [this](TObject* Sender) { Batch.BatchFilterPluginClick(Sender); };
}
