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
// event loop keeps the window painted, its timers running and Esc raising the abort flag. Returns
// when the file is done; the file is never left half-way.
TLosslessResult RotateOffTheWindowThread(const std::string& Path, const std::string& Tool)
{
    TLosslessResult result;
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = RotateJpegLosslessly(Path, Tool);
        } catch (...) {
            error = std::current_exception();
        }
        // Queued to the loop's thread; had the loop not started yet, it ends as soon as it does.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return result;
}

}  // namespace

void TForm1::RunExternalApplication(const std::string&, const std::string& Program, const std::string& Params)
{
    // A generated picture has no folder of its own: its name is looked for in the listed folder.
    const std::string folder = MainImage.Directory.empty() ? ListedFolder() : MainImage.Directory;
    const std::string path = MainImage.FileName.empty() ? std::string() : JoinPath(folder, MainImage.FileName);
    const std::vector<std::string> args = ExternalApplicationArguments(Params, FileExists(path) ? path : std::string());

    SetHourglassCursor(true);
    std::string failure;
    try {
        const std::string executable = FindProgram(Program, ProgramFolder);
        if (Program.empty()) {
            failure = "No Program is set for this Application.";
        } else if (!executable.empty()) {
            std::string error;
            if (!StartProgramDetached(executable, args, error))
                failure = "Program could not be started: " + Program + "\n\r" + error;
        } else {
            // A document rather than a program opens with the desktop's handler, without parameters.
            const std::string document = Program.front() == '/' ? Program : JoinPath(ProgramFolder, Program);
            if (Program.find('/') == std::string::npos || !FileExists(document) || !ShellOpenPath(document))
                failure = "Program not found: " + Program;
        }
    } catch (const std::exception& e) {
        failure = std::string("Program could not be started: ") + Program + "\n\r" + e.what();
    }
    SetHourglassCursor(Busy());
    if (!failure.empty())
        Prompter().MessageDlg("External Application\n\r\n\r" + failure, mtError, mbOK);
    FlushKeyboardMessages();
}

void TForm1::EXTERNAL_Extern1Click(TObject*)
{
    RunExternalApplication(externalapplication_name[0], externalapplication_file[0], externalapplication_param[0]);
}

void TForm1::EXTERNAL_Extern2Click(TObject*)
{
    RunExternalApplication(externalapplication_name[1], externalapplication_file[1], externalapplication_param[1]);
}

void TForm1::EXTERNAL_Extern3Click(TObject*)
{
    RunExternalApplication(externalapplication_name[2], externalapplication_file[2], externalapplication_param[2]);
}

void TForm1::EXTERNAL_Extern4Click(TObject*)
{
    RunExternalApplication(externalapplication_name[3], externalapplication_file[3], externalapplication_param[3]);
}

void TForm1::EXTERNAL_Extern5Click(TObject*)
{
    RunExternalApplication(externalapplication_name[4], externalapplication_file[4], externalapplication_param[4]);
}

void TForm1::RotateLosslessbyEXIF1Click(TObject*)
{
    AbortRequested = false;
    ShowMemoPanel(true);
    const int entries = ListBox1->count();
    ProgressBar1->setRange(0, std::max(1, entries - 1));
    AddLogSeparator();
    AddLogLine("LOSSLESS ROTATE ALL SELECTED FILES (BY EXIF-INFORMATION)");
    AddLogLine(" To Abort Processing hit ESC or CRTL+Z");

    const std::string tool = FindProgram(LosslessRotateTool, ProgramFolder);
    if (tool.empty()) {
        AddLogLine(" Error: " + LosslessRotateTool + " not found.");
        Prompter().MessageDlg("Lossless Rotation\n\r\n\rThe Program " + LosslessRotateTool +
                                  " was not found.\n\rIt comes with the package libjpeg-turbo-progs.",
                              mtError, mbOK);
        return;
    }

    const std::string folder = ListedFolder();
    int rotated = 0, failed = 0;
    {
        TLongOperation op(*this);
        for (int i = 0; i < ListBox1->count() && i < entries; ++i) {
            ProgressBar1->setValue(i);
            if (!ListBox1->item(i)->isSelected())
                continue;
            const std::string name = ListEntryName(i);
            const TLosslessResult r = RotateOffTheWindowThread(folder + name, tool);
            switch (r.Outcome) {
            case loRotated:
                ++rotated;
                AddLogLine(" execute: " + tool + JoinArguments(r.Arguments) + " errorcode:" + std::to_string(r.ExitCode));
                AddLogLine("Rotated: " + name);
                break;
            case loUpright:
                AddLogLine("Not Rotated: " + name + " (Orientation " + std::to_string(r.Orientation) + ")");
                break;
            case loNotJpeg:
                AddLogLine("Not Rotated: " + name + " (no JPEG File)");
                break;
            case loToolFailed:
            case loWriteFailed:
                ++failed;
                if (!r.Arguments.empty())
                    AddLogLine(" execute: " + tool + JoinArguments(r.Arguments) + " errorcode:" + std::to_string(r.ExitCode));
                AddLogLine("Error: " + name + " not Rotated (" + r.Detail + ")");
                break;
            }
            QCoreApplication::processEvents();
            if (AbortRequested) {
                AbortRequested = false;
                AddLogLine("Abnormal Termination.");
                break;
            }
        }
        ProgressBar1->setValue(0);
    }
    AddLogLine(std::to_string(rotated) + (rotated == 1 ? " File" : " Files") + " Rotated, " + std::to_string(failed) +
               " failed.");
}
