// The main window as the window benchmarks start it (after RegisterPictureFormats): a home folder of
// the run's own for the program file and its settings, no splash, 1280 x 900, shown and activated as
// at start-up.
#pragma once

#include <QApplication>
#include <string>

#include "BenchSupport.h"
#include "Dialogs.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "PixtaApplication.h"
#include "Raster32.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"

// A program started from Home: its program file, settings file, launch and default folder there.
inline TStartupInfo StartupInfoIn(const std::string& Home)
{
    TStartupInfo info;
    info.ProgramFile = Home + "pixtalume";
    info.SettingsFile = Home + "pixtalume.INI";
    info.LaunchFolder = Home;
    info.DefaultFolder = Home;
    info.ShowSplash = false;
    return info;
}

// At the size of a desktop window, shown, activated, and its first events handled.
inline void ShowAsAtStartUp(TForm1& Form)
{
    Form.resize(1280, 900);
    Form.show();
    Form.FormActivate(&Form);
    QApplication::processEvents();
}

// A window in a fresh temporary home (/tmp/pixta-<Kind>-XXXXXX/), shown as at start-up. When it goes
// it shuts down without saving its settings, and the home is removed.
class TBenchWindow {
public:
    explicit TBenchWindow(const std::string& Kind) : FHome(Kind), FForm(StartupInfoIn(FHome.Path)) { ShowAsAtStartUp(FForm); }
    ~TBenchWindow()
    {
        FForm.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
        FForm.Shutdown();
    }
    TBenchWindow(const TBenchWindow&) = delete;
    TBenchWindow& operator=(const TBenchWindow&) = delete;

    TForm1& Form() { return FForm; }

private:
    TScratchFolder FHome;  // outlives the window, which may write into it until it is gone
    TForm1 FForm;
};

// A batch command's window for a benchmark: no contact sheet made at a folder change, and the
// commands' questions answered from a script (Answers) while this lives, OK where it runs out.
class TBatchBenchWindow : public TBenchWindow {
public:
    explicit TBatchBenchWindow(const std::string& Kind) : TBenchWindow(Kind), FBefore(SetPrompter(&Answers))
    {
        Answers.DefaultAnswer = mrOk;
        if (Form().Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1))
            Form().Click(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1);
    }
    ~TBatchBenchWindow() { SetPrompter(FBefore); }
    TScriptedPrompter Answers;

private:
    TPrompter* FBefore;
};
