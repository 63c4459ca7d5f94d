// The plug-in commands on the main window: the plug-in submenus built from the user and local
// catalogues, and runs of the test plug-ins on the current image with their undo snapshot, progress,
// abort and errors.
#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <dlfcn.h>

#include "../../plugins/ProbeControl.h"
#include "AppTestUtil.h"
#include "PSPIPL.h"
#include "Raster32.h"

namespace {

std::vector<uint8_t> TestPluginBytes(const std::string& Module)
{
    return ReadFileBytes(std::string(PIXTA_TEST_PLUGIN_DIR) + "/" + Module);
}

std::string PutPlugin(const std::string& Folder, const std::string& Name, const std::vector<uint8_t>& Bytes)
{
    ::mkdir(Folder.c_str(), 0755);
    WriteFileAtomically(Folder + Name, Bytes);
    return Folder + Name;
}

// The invert module with its plug-in's name written in other letter case.
std::vector<uint8_t> RenamedInvert(char FirstLetter)
{
    std::vector<uint8_t> b = TestPluginBytes("invert.8bf");
    const std::string name = "\x0dInvert Colors";
    const auto it = std::search(b.begin(), b.end(), name.begin(), name.end());
    EXPECT_NE(it, b.end());
    if (it != b.end())
        *(it + 1) = static_cast<uint8_t>(FirstLetter);
    return b;
}

class PluginCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserFolder = TFormFixture::AddTrailingSeparator(F.Dir.File("user"));
        LocalFolder = F.ProgramDir + "PLUGINS/";
    }
    TForm1& Start()
    {
        Form = std::make_unique<TForm1>(F.Info());
        Form->show();
        Form->FormActivate(Form.get());
        return *Form;
    }
    // A 100 x 150 picture of distinct colours with alpha 255 in the view, as a loaded PNG.
    void LoadPicture(TForm1& Form)
    {
        TBitmap32* b = Form.Image321->Bitmap();
        b->SetSize(100, 150);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 100; ++x)
                b->SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y) << 8 | 0x40u);
        Form.MainImage.FileName = "a.png";
        Form.MainImage.ImageKind = ikPng;
        Form.MainImage.Modified = false;
    }
    std::vector<uint32_t> Pixels(TForm1& Form) const
    {
        const TBitmap32* b = Form.Image321->Bitmap();
        return std::vector<uint32_t>(b->Bits(), b->Bits() + static_cast<size_t>(b->Width()) * b->Height());
    }
    static std::vector<std::string> Captions(const TMenuItem& Menu)
    {
        std::vector<std::string> c;
        for (const TMenuItem* e : Menu.Items)
            c.push_back(e->Caption());
        return c;
    }
    std::string Log() const { return Form->Memo2->toPlainText().toStdString(); }

    TFormFixture F;
    std::unique_ptr<TForm1> Form;
    std::string UserFolder, LocalFolder;
};

TEST_F(PluginCommands, WithoutPluginFoldersBothSubmenusSayNoneWereFound)
{
    TForm1& f = Start();
    EXPECT_FALSE(f.Item(mi::PLUGIN_SelectPlugin1).Enabled());
    f.Click(mi::PLUGINS_LoadPlugins1);
    for (const auto& [menu, name] : {std::pair{mi::PLUGIN_SelectPlugin1, "PLUGINEMPTY"},
                                     std::pair{mi::BATCH_FilteralSelectedFileswith1, "PLUGINBATCHEMPTY"}}) {
        const TMenuItem& m = f.Item(menu);
        EXPECT_TRUE(m.Enabled()) << menu;
        ASSERT_EQ(m.Count(), 1) << menu;
        EXPECT_EQ(m.Items[0]->Caption(), "NO PS-PLUGINS FOUND.");
        EXPECT_EQ(m.Items[0]->Name(), name);
        EXPECT_EQ(m.Items[0]->Tag, -1);
        EXPECT_FALSE(m.Items[0]->Enabled());
    }
    EXPECT_TRUE(f.Item(mi::PLUGIN_PROCESSPLUGIN1).Enabled());
    EXPECT_NE(Log().find("PS-PLUGINS: No Plugins found!"), std::string::npos);
    EXPECT_TRUE(f.isEnabled());

    // Ctrl+P then has nothing to run.
    LoadPicture(f);
    const std::vector<uint32_t> before = Pixels(f);
    f.Click(mi::PLUGIN_PROCESSPLUGIN1);
    EXPECT_EQ(Pixels(f), before);
    EXPECT_FALSE(f.MainImage.Modified);
}

TEST_F(PluginCommands, SubmenusListTheUserPluginsSortedThenTheMergedLocalOnes)
{
    PutPlugin(UserFolder, "probe.8bf", TestPluginBytes("probe.8bf"));
    PutPlugin(UserFolder, "invert.8bf", TestPluginBytes("invert.8bf"));
    PutPlugin(LocalFolder, "multi.8bf", TestPluginBytes("multi.8bf"));
    PutPlugin(LocalFolder, "same.8bf", TestPluginBytes("invert.8bf"));      // name the user folder has
    PutPlugin(LocalFolder, "lower.8bf", RenamedInvert('i'));                // differs in letter case only
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);

    // Category "Test" sorts "Invert Colors" before "Probe"; the local "Multi" module is appended
    // whole, in its own resource order, when its first entry is met; "Invert Colors" from the local
    // folder is not added again, its lower-case twin is.
    const std::vector<std::string> expected = {"Invert Colors (invert.8bf)", "Probe (probe.8bf)", "Multi Two (multi.8bf)",
                                               "Multi One (multi.8bf)", "invert Colors (lower.8bf)"};
    const TMenuItem& select = f.Item(mi::PLUGIN_SelectPlugin1);
    const TMenuItem& batch = f.Item(mi::BATCH_FilteralSelectedFileswith1);
    EXPECT_EQ(Captions(select), expected);
    EXPECT_EQ(Captions(batch), expected);
    ASSERT_EQ(f.Plugins.PSPluginList()->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        const TMenuItem* e = select.Items[static_cast<size_t>(i)];
        const TMenuItem* b = batch.Items[static_cast<size_t>(i)];
        EXPECT_EQ(e->Name(), "PSPLUGIN" + std::to_string(i));
        EXPECT_EQ(b->Name(), "PSBATCHPLUGIN" + std::to_string(i));
        EXPECT_EQ(e->Tag, i);
        EXPECT_EQ(b->Tag, i);
        EXPECT_TRUE(e->RadioItem && b->RadioItem && e->Enabled() && b->Enabled());
        EXPECT_EQ(e->Checked(), i == 0);
        EXPECT_FALSE(b->Checked());
    }
    for (const TMenuId item : {mi::PLUGIN_SelectPlugin1, mi::PLUGIN_PROCESSPLUGIN1, mi::BATCH_FilteralSelectedFileswith1})
        EXPECT_TRUE(f.Item(item).Enabled()) << item;
    EXPECT_NE(Log().find("PS-PLUGINS: Added Plugin: Invert Colors (" + UserFolder + "invert.8bf)"), std::string::npos);
    EXPECT_TRUE(f.isEnabled());

    // A second "Load/Refresh Plugin List" does nothing.
    PutPlugin(UserFolder, "another.8bf", TestPluginBytes("multi.8bf"));
    f.Click(mi::PLUGINS_LoadPlugins1);
    EXPECT_EQ(Captions(select), expected);
}

TEST_F(PluginCommands, ChangingThePluginFolderReloadsBothCatalogues)
{
    const std::string other = TFormFixture::AddTrailingSeparator(F.Dir.File("other"));
    PutPlugin(UserFolder, "invert.8bf", TestPluginBytes("invert.8bf"));
    PutPlugin(other, "multi.8bf", TestPluginBytes("multi.8bf"));
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);
    const TMenuItem& select = f.Item(mi::PLUGIN_SelectPlugin1);
    ASSERT_EQ(Captions(select), std::vector<std::string>{"Invert Colors (invert.8bf)"});

    struct TCase {
        const char* What;
        std::string Answer;
        std::string Folder;
        std::vector<std::string> Captions;
    };
    const TCase cases[] = {
        {"cancel changes nothing", "", UserFolder, {"Invert Colors (invert.8bf)"}},
        {"another folder", other.substr(0, other.size() - 1), other, {"Multi One (multi.8bf)", "Multi Two (multi.8bf)"}},
        // The picker answers without the trailing "/" the setting carries: the same folder reloads.
        {"the same folder", other.substr(0, other.size() - 1), other, {"Multi One (multi.8bf)", "Multi Two (multi.8bf)"}},
    };
    for (const TCase& c : cases) {
        F.Prompter.FolderAnswers = {c.Answer};
        const size_t logBefore = Log().size();
        f.Click(mi::PLUGIN_ChangePluginDirectory1);
        EXPECT_EQ(f.Settings.PSpluginDirectory, c.Folder) << c.What;
        EXPECT_EQ(Captions(select), c.Captions) << c.What;
        EXPECT_EQ(Captions(f.Item(mi::BATCH_FilteralSelectedFileswith1)), c.Captions) << c.What;
        EXPECT_EQ(Log().find("PS-PLUGIN: Directory changed to: " + other, logBefore) != std::string::npos,
                  !c.Answer.empty())
            << c.What;
        EXPECT_TRUE(f.isEnabled()) << c.What;
    }
    ASSERT_FALSE(F.Prompter.Prompts.empty());
    EXPECT_EQ(F.Prompter.Prompts.back().Kind, TScriptedPrompter::TPrompt::pkFolder);
}

TEST_F(PluginCommands, InvertRunsOnTheCurrentImageWithUndo)
{
    PutPlugin(UserFolder, "invert.8bf", TestPluginBytes("invert.8bf"));
    PutPlugin(UserFolder, "probe.8bf", TestPluginBytes("probe.8bf"));
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);
    LoadPicture(f);
    const std::vector<uint32_t> original = Pixels(f);

    TMenuItem& select = f.Item(mi::PLUGIN_SelectPlugin1);
    ASSERT_EQ(select.Count(), 2);
    // Checking the probe first: clicking the invert entry checks it instead and runs it at once.
    select.Items[1]->SetChecked(true);
    select.Items[0]->Click();
    EXPECT_TRUE(select.Items[0]->Checked());
    EXPECT_FALSE(select.Items[1]->Checked());
    std::vector<uint32_t> inverted = original;
    for (uint32_t& p : inverted)
        p = (p & 0xFF000000u) | (~p & 0x00FFFFFFu);
    EXPECT_EQ(Pixels(f), inverted);
    EXPECT_TRUE(f.MainImage.Modified);
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_TRUE(f.isEnabled());
    EXPECT_TRUE(F.Prompter.Prompts.empty());

    // The snapshot was taken before the run: undo brings the picture and its record back.
    EXPECT_TRUE(f.Undo.Step().UndoAvailable);
    f.Click(mi::EDIT_Undo1);
    EXPECT_EQ(Pixels(f), original);
    EXPECT_FALSE(f.MainImage.Modified);
    EXPECT_FALSE(f.Undo.Step().UndoAvailable);

    // Ctrl+P runs the checked entry again.
    f.Click(mi::PLUGIN_PROCESSPLUGIN1);
    EXPECT_EQ(Pixels(f), inverted);
}

TEST_F(PluginCommands, NothingRunsOnAnEmptyView)
{
    PutPlugin(UserFolder, "invert.8bf", TestPluginBytes("invert.8bf"));
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);
    const size_t logBefore = Log().size();
    f.Item(mi::PLUGIN_SelectPlugin1).Items[0]->Click();
    EXPECT_TRUE(f.Image321->Bitmap()->Empty());
    EXPECT_FALSE(f.MainImage.Modified);
    EXPECT_EQ(Log().size(), logBefore);
    EXPECT_FALSE(f.Undo.Step().UndoAvailable);
}

// The probe module, loaded by the test too so its script can be set before the run and read after.
class TScriptedProbe {
public:
    explicit TScriptedProbe(const std::string& Path) : FHandle(::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (FHandle)
            Control = static_cast<probe::TControl*>(::dlsym(FHandle, "probe_control"));
        if (Control)
            probe::Reset(*Control);
    }
    ~TScriptedProbe()
    {
        if (FHandle)
            ::dlclose(FHandle);
    }
    TScriptedProbe(const TScriptedProbe&) = delete;
    TScriptedProbe& operator=(const TScriptedProbe&) = delete;
    probe::TControl* Control = nullptr;

private:
    void* FHandle;
};

TEST_F(PluginCommands, FailedRunsRestoreTheImageAndItsModifiedFlag)
{
    const std::string path = PutPlugin(UserFolder, "probe.8bf", TestPluginBytes("probe.8bf"));
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);
    ASSERT_EQ(f.Item(mi::PLUGIN_SelectPlugin1).Count(), 1);

    struct TCase {
        const char* What;
        void (*Script)(probe::TControl&);
        bool WasModified;  // the picture had unsaved changes before the run
    };
    const auto errorAfterProgress = [](probe::TControl& c) {
        c.requestCount = 1;
        c.requests[0].inRect = c.requests[0].outRect = probe::R16(0, 0, 10, 10);
        c.requests[0].outHiPlane = c.requests[0].inHiPlane = 2;
        c.requests[0].inputRate = 1 << 16;
        c.requests[0].action = probe::paFill;
        c.failAtContinue = 0;
        c.failResult = -30101;
    };
    const TCase cases[] = {
        {"cancelled in its dialog", [](probe::TControl& c) { c.results[probe::filterSelectorParameters] = probe::userCanceledErr; },
         false},
        {"error code at prepare", [](probe::TControl& c) { c.results[probe::filterSelectorPrepare] = -30101; }, false},
        {"exception inside the plug-in", [](probe::TControl& c) { c.throwAtCall = 1; }, false},
        // The host has put the picture back: the flag goes back with it.
        {"error after progress", errorAfterProgress, false},
        {"error after progress on a changed picture", errorAfterProgress, true},
    };
    for (const TCase& c : cases) {
        TScriptedProbe probe(path);
        ASSERT_NE(probe.Control, nullptr);
        c.Script(*probe.Control);
        LoadPicture(f);
        f.MainImage.Modified = c.WasModified;
        const std::vector<uint32_t> before = Pixels(f);
        f.Click(mi::PLUGIN_PROCESSPLUGIN1);
        EXPECT_GT(probe.Control->logCount, 0) << c.What;
        EXPECT_EQ(Pixels(f), before) << c.What;
        EXPECT_EQ(f.MainImage.Modified, c.WasModified) << c.What;
        // A run that changed nothing has used the undo step for its restore.
        EXPECT_FALSE(f.Undo.Step().UndoAvailable) << c.What;
        EXPECT_TRUE(f.isEnabled()) << c.What;
        EXPECT_TRUE(F.Prompter.Prompts.empty()) << c.What << ": plug-in errors are not reported";
    }
}

TEST_F(PluginCommands, TheAbortFlagDuringProgressAnswersEveryLaterQuery)
{
    PutPlugin(UserFolder, "invert.8bf", TestPluginBytes("invert.8bf"));
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);
    LoadPicture(f);
    const std::vector<uint32_t> before = Pixels(f);
    f.AbortRequested = true;  // a stale Esc: the run clears it first
    bool raised = false;
    // Esc arrives while the first progress report pumps messages.
    QTimer::singleShot(0, &f, [&f, &raised] {
        f.AbortRequested = true;
        raised = true;
    });
    f.Click(mi::PLUGIN_PROCESSPLUGIN1);
    EXPECT_TRUE(raised);
    EXPECT_TRUE(f.Plugins.PluginAbortRequest());
    EXPECT_FALSE(f.AbortRequested);
    bool answer = false;
    f.PluginQueryAbort(&f, answer);
    EXPECT_TRUE(answer);
    // The cancelled run leaves the picture as it was, progress or not, and so not modified.
    EXPECT_EQ(Pixels(f), before);
    EXPECT_FALSE(f.MainImage.Modified);
}

TEST_F(PluginCommands, AModuleThatCannotBeLoadedLeavesTheImageUntouched)
{
    // A plug-in module whose program headers are gone: the catalogue reads its resources, the loader
    // refuses it.
    std::vector<uint8_t> broken = TestPluginBytes("invert.8bf");
    ASSERT_GT(broken.size(), 0x3Au);
    broken[0x38] = broken[0x39] = 0;  // e_phnum
    PutPlugin(UserFolder, "broken.8bf", broken);
    TForm1& f = Start();
    f.Settings.PSpluginDirectory = UserFolder;
    f.Click(mi::PLUGINS_LoadPlugins1);
    ASSERT_EQ(Captions(f.Item(mi::PLUGIN_SelectPlugin1)), std::vector<std::string>{"Invert Colors (broken.8bf)"});
    LoadPicture(f);
    const std::vector<uint32_t> before = Pixels(f);
    f.Click(mi::PLUGIN_PROCESSPLUGIN1);
    EXPECT_EQ(Pixels(f), before);
    EXPECT_FALSE(f.MainImage.Modified);
    EXPECT_FALSE(f.Undo.Step().UndoAvailable) << "no snapshot replaced the undo step";
    EXPECT_NE(Log().find("PS-PLUGINS: Could not load plugin: Invert Colors"), std::string::npos);
    EXPECT_TRUE(f.isEnabled());
}

}  // namespace
