// The main window under test: a scripted prompter, a settings file and folders of its own, and a
// window that records the roads it takes (folder changes, image loads, plug-in loading).
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Files.h"
#include "MenuItems.h"
#include "TestUtil.h"
#include "Unit1.h"

class TTestForm : public TForm1 {
public:
    using TForm1::TForm1;
    std::vector<std::string> Calls;
    // Set: every recorded load goes on to load the file for real. LoadDepth counts the loads in
    // progress, DeepestLoad the most that ever were at once (more than 1: a load ran inside another).
    bool RealLoads = false;
    int LoadDepth = 0;
    int DeepestLoad = 0;
    void ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst) override
    {
        Calls.push_back("cd " + Dir + (Force ? " force" : "") + (LoadFirst ? " first" : ""));
        TForm1::ChangeDirectory(Dir, Force, LoadFirst);
    }
    void LoadImage(const std::string& Dir, const std::string& Name, int ListIndex) override
    {
        Calls.push_back("load " + Dir + Name + " " + std::to_string(ListIndex));
        if (!RealLoads)
            return;
        struct TDepth {
            TTestForm& F;
            explicit TDepth(TTestForm& Form) : F(Form) { F.DeepestLoad = std::max(F.DeepestLoad, ++F.LoadDepth); }
            ~TDepth() { --F.LoadDepth; }
        } depth(*this);
        TForm1::LoadImage(Dir, Name, ListIndex);
    }
    void LoadPlugins() override { Calls.push_back("plugins"); }
};

class TFormFixture {
public:
    TFormFixture() : FOld(SetPrompter(&Prompter))
    {
        Pictures = AddTrailingSeparator(Dir.File("Pictures"));
        ::mkdir(Pictures.c_str(), 0755);
        ProgramDir = AddTrailingSeparator(Dir.File("bin"));
        ::mkdir(ProgramDir.c_str(), 0755);
    }
    ~TFormFixture()
    {
        Form.reset();
        // "E&xit" tells the application to leave its message loop; tests run none, so the request
        // would stay and end every later dialog loop at once. One short main loop consumes it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        SetPrompter(FOld);
    }
    TFormFixture(const TFormFixture&) = delete;
    TFormFixture& operator=(const TFormFixture&) = delete;

    static std::string AddTrailingSeparator(const std::string& P) { return P.empty() || P.back() == '/' ? P : P + "/"; }

    TStartupInfo Info(const std::vector<std::string>& Params = {}) const
    {
        TStartupInfo i;
        i.ProgramFile = ProgramDir + "pixtalume";
        i.SettingsFile = SettingsFile.empty() ? ProgramDir + "pixtalume.INI" : SettingsFile;
        i.LaunchFolder = Dir.Path();
        i.Params = Params;
        i.DefaultFolder = Pictures;
        i.ShowSplash = false;
        return i;
    }
    TTestForm& Create(const std::vector<std::string>& Params = {})
    {
        Form.reset();
        Form = std::make_unique<TTestForm>(Info(Params));
        return *Form;
    }
    // Created, shown and through its first activation.
    TTestForm& Start(const std::vector<std::string>& Params = {})
    {
        TTestForm& f = Create(Params);
        f.show();
        f.FormActivate(&f);
        return f;
    }
    std::string Settings() const { return SettingsFile.empty() ? ProgramDir + "pixtalume.INI" : SettingsFile; }
    // Ends a running window first: its shut-down would write the file over.
    void WriteSettings(const std::string& Text)
    {
        Form.reset();
        WriteFileAtomically(Settings(), Text.data(), Text.size());
    }
    std::string ReadSettings() const
    {
        const std::vector<uint8_t> b = ReadFileBytes(Settings());
        return std::string(b.begin(), b.end());
    }
    void Touch(const std::string& Path, const std::vector<uint8_t>& Bytes = {'x'}) const { WriteFileAtomically(Path, Bytes); }

    TTempDir Dir;
    std::string Pictures;
    std::string ProgramDir;
    std::string SettingsFile;
    TScriptedPrompter Prompter;
    std::unique_ptr<TTestForm> Form;

private:
    TPrompter* FOld;
};

// A session manager that notes its calls in Calls, in order: "cancel", "second phase", "release".
// AllowsInteraction answers whether the program may ask the user.
inline TForm1::TSessionManagerPort NotingSessionManager(std::vector<std::string>& Calls,
                                                        std::function<bool()> AllowsInteraction)
{
    TForm1::TSessionManagerPort manager;
    manager.AllowsInteraction = std::move(AllowsInteraction);
    manager.Cancel = [&Calls] { Calls.push_back("cancel"); };
    manager.RequestPhase2 = [&Calls] { Calls.push_back("second phase"); };
    manager.Release = [&Calls] { Calls.push_back("release"); };
    return manager;
}

// Runs the event loop until the window has settled: no command runs, nothing waits for one, and what
// it posted to itself has been delivered (twice over, for what a delivered event posts in turn).
// After this nothing more happens by itself; false when it did not settle within the patience.
inline bool Settle(TForm1& F)
{
    const auto settled = [&F] {
        QCoreApplication::sendPostedEvents();
        return !F.CommandRunning() && !F.WorkWaiting();
    };
    for (int calm = 0; calm < 2;) {
        if (!QTest::qWaitFor(settled, TestPatienceMs))
            return false;
        QCoreApplication::processEvents();
        calm = settled() ? calm + 1 : 0;
    }
    return true;
}

// Runs the event loop until the window's retry timer has looked Looks times again at what waits for
// the running command (a close request, hand-overs, clicks); false when it did not.
inline bool WaitForRetryLooks(TForm1& F, int Looks)
{
    QTimer* retry = F.findChild<QTimer*>("HandOverRetry");
    if (!retry)
        return false;
    int looked = 0;
    const QMetaObject::Connection counting = QObject::connect(retry, &QTimer::timeout, [&looked] { ++looked; });
    const bool done = QTest::qWaitFor([&looked, Looks] { return looked >= Looks; }, TestPatienceMs);
    QObject::disconnect(counting);
    return done;
}
