// External applications started on the current image, and the lossless rotation of the selected
// JPEG files by their EXIF orientation through jpegtran, a long operation whose tool runs off the
// window's thread. Every program gets an argument vector.
#include <QCoreApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QProgressBar>
#include <exception>
#include <thread>

#include "Dialogs.h"
#include "ExternalFeature.h"
#include "ExternalPrograms.h"
#include "Files.h"
#include "Processes.h"
#include "ShellApi.h"
#include "Unit1.h"
#include "pixtaTools.h"

namespace {

std::string JoinArguments(const std::vector<std::string>& Args)
{
    std::string s;
    for (const std::string& a : Args)
        s += " " + a;
    return s;
}

// Turns one file on a thread of its own: the tool may take minutes, and meanwhile this thread's
// event loop keeps the window painted, its timers running and Esc raising the abort flag, as in a
// wait of the command (TCommandWait). Returns when the file is done; the file is never left half-way.
// A wait for the file to stand still before it is replaced is told by the window's waiter, ended by
// it, and drawn on the run's Budget.
TLosslessResult RotateOffTheWindowThread(TForm1& F, const std::string& Path, const std::string& Tool,
                                         TSettlingBudget& Budget)
{
    TSettlingWaiter& Waiter = F.Waiter;
    TLosslessResult result;
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        const TSettlingWaiterScope waiter(&Waiter);
        const TSettlingBudgetScope waits(&Budget);
        try {
            result = RotateJpegLosslessly(Path, Tool);
        } catch (...) {
            error = std::current_exception();
        }
        // Queued to the loop's thread; had the loop not started yet, it ends as soon as it does.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    {
        const TCommandWait inside(F);
        loop.exec();
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return result;
}

}  // namespace

void TExternalFeature::RunExternalApplication(const std::string&, const std::string& Program, const std::string& Params)
{
    // A generated picture has no folder of its own: its name is looked for in the listed folder.
    const std::string folder = F.MainImage.Directory.empty() ? F.ListedFolder() : F.MainImage.Directory;
    const std::string path = F.MainImage.FileName.empty() ? std::string() : JoinPath(folder, F.MainImage.FileName);
    const std::vector<std::string> args = ExternalApplicationArguments(Params, FileExists(path) ? path : std::string());

    SetHourglassCursor(true);
    std::string failure;
    try {
        const std::string executable = FindProgram(Program, F.ProgramFolder);
        if (Program.empty()) {
            failure = "No Program is set for this Application.";
        } else if (!executable.empty()) {
            std::string error;
            if (!StartProgramDetached(executable, args, error))
                failure = "Program could not be started: " + Program + "\n\r" + error;
        } else {
            // A document rather than a program opens with the desktop's handler, without parameters.
            const std::string document = Program.front() == '/' ? Program : JoinPath(F.ProgramFolder, Program);
            if (Program.find('/') == std::string::npos || !FileExists(document) || !ShellOpenPath(document))
                failure = "Program not found: " + Program;
        }
    } catch (const std::exception& e) {
        failure = std::string("Program could not be started: ") + Program + "\n\r" + e.what();
    }
    SetHourglassCursor(F.Busy());
    if (!failure.empty())
        Prompter().MessageDlg("External Application\n\r\n\r" + failure, mtError, mbOK);
    F.FlushKeyboardMessages();
}

void TExternalFeature::EXTERNAL_Extern1Click(TObject*)
{
    RunExternalApplication(F.Settings.externalapplication_name[0], F.Settings.externalapplication_file[0], F.Settings.externalapplication_param[0]);
}

void TExternalFeature::EXTERNAL_Extern2Click(TObject*)
{
    RunExternalApplication(F.Settings.externalapplication_name[1], F.Settings.externalapplication_file[1], F.Settings.externalapplication_param[1]);
}

void TExternalFeature::EXTERNAL_Extern3Click(TObject*)
{
    RunExternalApplication(F.Settings.externalapplication_name[2], F.Settings.externalapplication_file[2], F.Settings.externalapplication_param[2]);
}

void TExternalFeature::EXTERNAL_Extern4Click(TObject*)
{
    RunExternalApplication(F.Settings.externalapplication_name[3], F.Settings.externalapplication_file[3], F.Settings.externalapplication_param[3]);
}

void TExternalFeature::EXTERNAL_Extern5Click(TObject*)
{
    RunExternalApplication(F.Settings.externalapplication_name[4], F.Settings.externalapplication_file[4], F.Settings.externalapplication_param[4]);
}

void TExternalFeature::RotateLosslessbyEXIF1Click(TObject*)
{
    F.AbortRequested = false;
    F.ShowMemoPanel(true);
    const int entries = F.ListBox1->count();
    F.ProgressBar1->setRange(0, std::max(1, entries - 1));
    F.AddLogSeparator();
    F.AddLogLine("LOSSLESS ROTATE ALL SELECTED FILES (BY EXIF-INFORMATION)");
    F.AddLogLine(" To Abort Processing hit ESC or CRTL+Z");

    const std::string tool = FindProgram(FLosslessRotateTool, F.ProgramFolder);
    if (tool.empty()) {
        F.AddLogLine(" Error: " + FLosslessRotateTool + " not found.");
        Prompter().MessageDlg("Lossless Rotation\n\r\n\rThe Program " + FLosslessRotateTool +
                                  " was not found.\n\rIt comes with the package libjpeg-turbo-progs.",
                              mtError, mbOK);
        return;
    }

    const std::string folder = F.ListedFolder();
    int rotated = 0, failed = 0;
    {
        TLongOperation op(F);
        const TAbortableWork work(F);
        TSettlingBudget budget;
        const TWindowWaiter::TToldInLog told(F.Waiter);
        // Photos still settling settle together, seen from now on rather than each at its turn.
        std::vector<std::string> selected;
        for (int i = 0; i < entries; ++i)
            if (F.ListBox1->item(i)->isSelected())
                selected.push_back(folder + F.ListEntryName(i));
        GlanceAtFiles(selected);
        for (int i = 0; i < F.ListBox1->count() && i < entries; ++i) {
            F.ProgressBar1->setValue(i);
            if (!F.ListBox1->item(i)->isSelected())
                continue;
            const std::string name = F.ListEntryName(i);
            const TLosslessResult r = RotateOffTheWindowThread(F, folder + name, tool, budget);
            switch (r.Outcome) {
            case loRotated:
                ++rotated;
                F.AddLogLine(" execute: " + tool + JoinArguments(r.Arguments) + " errorcode:" + std::to_string(r.ExitCode));
                F.AddLogLine("Rotated: " + name);
                break;
            case loUpright:
                F.AddLogLine("Not Rotated: " + name + " (Orientation " + std::to_string(r.Orientation) + ")");
                break;
            case loNotJpeg:
                // Asked to turn it and could not even read it: as much a failure as a tool that refused.
                ++failed;
                F.AddLogLine("Not Rotated: " + name + " (no JPEG File)");
                break;
            case loToolFailed:
            case loWriteFailed:
                ++failed;
                if (!r.Arguments.empty())
                    F.AddLogLine(" execute: " + tool + JoinArguments(r.Arguments) + " errorcode:" + std::to_string(r.ExitCode));
                F.AddLogLine("Error: " + name + " not Rotated (" + r.Detail + ")");
                break;
            }
            QCoreApplication::processEvents();
            if (F.AbortRequested) {
                F.AbortRequested = false;
                F.AddLogLine("Abnormal Termination.");
                break;
            }
        }
        F.ProgressBar1->setValue(0);
    }
    F.AddLogLine(std::to_string(rotated) + (rotated == 1 ? " File" : " Files") + " Rotated, " + std::to_string(failed) +
               " failed.");
}
