// The about box, the association of JPEG files with the program (desktop entry and mimeapps.list
// under the user's XDG folders) and the debug buttons.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTestUtil.h"
#include "DesktopEntries.h"
#include "FileAssociation.h"
#include "Processes.h"
#include "ShellUrl.h"
#include "Unit2_About.h"

namespace {

// ---- Desktop entry text ----

TEST(DesktopEntryText, ExecArgumentsAreQuotedOnlyWhereTheDesktopEntryRulesSay)
{
    // One row per path: the program's path as given, and the Exec value the desktop file must hold
    // for it.
    struct TCase {
        std::string Path;
        std::string ExecValue;  // as the desktop file holds it
    };
    // The cases cover a plain path, a literal % (written %%), characters that need no quoting,
    // spaces, the four characters escaped inside quotes, shell metacharacters, a newline (written
    // \n), a tilde, and an "=" together with a space.
    const TCase cases[] = {
        {"/usr/bin/pixtalume", "/usr/bin/pixtalume %f"},
        {"/opt/100%/p", "/opt/100%%/p %f"},
        {"/opt/a=b,c+d@e/p", "/opt/a=b,c+d@e/p %f"},
        // A path that needs quotes goes to env: the first word stays a program name.
        {"/opt/my apps/pixtalume", "env \"/opt/my apps/pixtalume\" %f"},
        {"/opt/50% off/p", "env \"/opt/50%% off/p\" %f"},
        // ", `, $ and \ get a backslash inside the quotes; the file's string rule then doubles each backslash.
        {"/a\"b`c$d\\e", "env \"/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\" %f"},
        {"/x;rm -rf ~&|<>*?#()'", "env \"/x;rm -rf ~&|<>*?#()'\" %f"},
        {"/new\nline", "env \"/new\\nline\" %f"},
        {"/opt/~user/p", "env \"/opt/~user/p\" %f"},
        // env would read "a=b c" as a variable: such a path stays the first word, quoted.
        {"/opt/a=b c/p", "\"/opt/a=b c/p\" %f"},
    };
    for (const TCase& c : cases) {
        // The name, comment and MIME list are the same in every case, so only the Exec line
        // varies.
        const std::string text = DesktopEntryText(TDesktopEntry{"Pixtalume 2005", "JPEG Image File", c.Path, {"image/jpeg"}});
        // The Exec line is searched between newlines, so a longer value that merely starts with
        // the expected one does not pass.
        EXPECT_NE(text.find("\nExec=" + c.ExecValue + "\n"), std::string::npos) << c.Path << "\n" << text;
        EXPECT_NE(text.find("\nMimeType=image/jpeg;\n"), std::string::npos);
        // rfind from position 0 matches only at the very start, so the text must begin with the
        // group header.
        EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    }
    // Spaces around entries are dropped, and the empty entry between ";;" yields nothing:
    // "image/jpeg; image/png;;" gives two types.
    EXPECT_EQ(DesktopEntryMimeTypes("[Desktop Entry]\nMimeType=image/jpeg; image/png;;\nName=x\n"),
              (std::vector<std::string>{"image/jpeg", "image/png"}));
}

TEST(DesktopEntryText, TheDefaultHandlerLineKeepsEveryOtherLine)
{
    struct TCase {
        const char* What;
        std::string Before;
        std::string After;
    };
    // Each case pairs a mimeapps.list text with the text expected after the JPEG default is set;
    // an empty input yields a new [Default Applications] group.
    const TCase cases[] = {
        {"no file yet", "", "[Default Applications]\nimage/jpeg=pixtalume.desktop;\n"},
        {"other defaults kept",
         "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\ntext/plain=gedit.desktop;\n\n[Other]\nx=y\n",
         "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\ntext/plain=gedit.desktop;\n"
         "image/jpeg=pixtalume.desktop;\n\n[Other]\nx=y\n"},
        {"an older default replaced",
         "[Default Applications]\nimage/jpeg=eog.desktop;\ntext/plain=gedit.desktop;\nimage/jpeg=other.desktop\n",
         "[Default Applications]\nimage/jpeg=pixtalume.desktop;\ntext/plain=gedit.desktop;\n"},
        {"only the default section counts", "[Added Associations]\nimage/jpeg=eog.desktop;\n",
         "[Added Associations]\nimage/jpeg=eog.desktop;\n\n[Default Applications]\nimage/jpeg=pixtalume.desktop;\n"},
    };
    for (const TCase& c : cases) {
        const std::string once = MimeAppsWithDefault(c.Before, "image/jpeg", "pixtalume.desktop");
        EXPECT_EQ(once, c.After) << c.What;
        // Setting the same default again must leave the text unchanged.
        EXPECT_EQ(MimeAppsWithDefault(once, "image/jpeg", "pixtalume.desktop"), once) << c.What << ": twice = once";
    }
}

// ---- The main window's commands ----

// XDG folders of the test's own, restored afterwards.
class TXdgHomes {
public:
    // The members are built in declaration order, so FData and FConfig already hold their paths
    // when the two TScopedEnv members set the variables from them.
    explicit TXdgHomes(const TTempDir& Dir)
        : FData(Dir.File("data")), FConfig(Dir.File("config")), FDataEnv("XDG_DATA_HOME", FData),
          FConfigEnv("XDG_CONFIG_HOME", FConfig)
    {
    }
    // Only paths are derived here; the folders are created by the tests themselves.
    std::string DesktopFile() const { return FData + "/applications/pixtalume.desktop"; }
    std::string MimeApps() const { return FConfig + "/mimeapps.list"; }

private:
    std::string FData, FConfig;
    TScopedEnv FDataEnv, FConfigEnv;
};

// Reads the whole file as bytes and turns them into a string, byte for byte.
std::string ReadText(const std::string& Path)
{
    const std::vector<uint8_t> b = ReadFileBytes(Path);
    return std::string(b.begin(), b.end());
}

class AboutAndAssociation : public ::testing::Test {
protected:
    TTestForm& Start() { return F.Start(); }
    TFormFixture F;
};

TEST_F(AboutAndAssociation, RegisteringWritesTheUsersDesktopEntryAndDefaultAgain)
{
    // Only the config folder is made here; the data folder, and the applications folder under it,
    // must come from the registration, since the desktop file is read back afterwards.
    TXdgHomes homes(F.Dir);
    ::mkdir(F.Dir.File("config").c_str(), 0755);
    const std::string before = "[Default Applications]\ntext/plain=gedit.desktop;\n";
    WriteFileAtomically(homes.MimeApps(), before.data(), before.size());
    TTestForm& f = Start();
    f.Click(mi::OPTIONS_RegisterPixtalumeforJPEG1);
    const std::string entry = ReadText(homes.DesktopFile());
    const std::string list = ReadText(homes.MimeApps());
    // ProgramDir already ends in a slash, and this path needs no quotes, so the plain "<path> %f"
    // form is expected.
    EXPECT_NE(entry.find("\nExec=" + F.ProgramDir + "pixtalume %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Pixtalume 2005\n"), std::string::npos);
    EXPECT_NE(entry.find("\nComment=JPEG Image File\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=image/jpeg;\n"), std::string::npos);
    // The existing text/plain default stays, and the JPEG line is added to the same group.
    EXPECT_EQ(list, "[Default Applications]\ntext/plain=gedit.desktop;\nimage/jpeg=pixtalume.desktop;\n");
    // A successful registration shows no message.
    EXPECT_TRUE(F.Prompter.Prompts.empty());

    // Again, and through the other hidden item: the same files.
    f.Click(mi::OPTIONS_UnRegisterPixtalumeforJPEG1);
    // Unregistering and then registering again must produce byte-identical files.
    f.Click(mi::OPTIONS_RegisterPixtalumeforJPEG1);
    EXPECT_EQ(ReadText(homes.DesktopFile()), entry);
    EXPECT_EQ(ReadText(homes.MimeApps()), list);

    // An empty or unknown extension makes registration fail.
    EXPECT_FALSE(RegisterFileType("", "T", "D", "/p", "", 0));
    EXPECT_FALSE(RegisterFileType("xyz", "T", "D", "/p", "", 0));
}

// The default application xdg-mime names for JPEG files, with the test's XDG folders and none of the
// system's, outside any desktop.
std::string XdgMimeDefaultForJpeg(const std::string& XdgMime, const std::string& NoFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing both system lists at an empty folder keeps the machine's own desktop entries and
    // mimeapps.list out of the answer.
    env.insert("XDG_DATA_DIRS", QString::fromStdString(NoFolder));
    env.insert("XDG_CONFIG_DIRS", QString::fromStdString(NoFolder));
    // A generic desktop name and no session variables keep xdg-mime on its generic lookup, which
    // reads the files under the XDG homes.
    env.insert("XDG_CURRENT_DESKTOP", "X-Generic");
    for (const char* v : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION"})
        env.remove(v);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(XdgMime), {"query", "default", "image/jpeg"});
    // On timeout the process is killed and reaped, and a string that no desktop-file name can
    // equal is returned, so the caller's comparison fails.
    if (!p.waitForFinished(TestPatienceMs)) {
        p.kill();
        p.waitForFinished();
        return "<no answer>";
    }
    return p.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(AboutAndAssociation, XdgMimeNamesTheRegisteredEntryTheDefaultWhereverTheProgramLies)
{
    const std::string xdgMime = FindProgram("xdg-mime", "/");
    ASSERT_FALSE(xdgMime.empty()) << "xdg-mime comes with xdg-utils (scripts/install-deps test)";
    TXdgHomes homes(F.Dir);
    const std::string none = F.Dir.File("none");
    const std::string applications = F.Dir.File("data") + "/applications/";
    // The data folder is created before applications/ because mkdir makes only the last part of a
    // path.
    for (const std::string& d : {none, F.Dir.File("data"), applications, F.Dir.File("config")})
        ::mkdir(d.c_str(), 0755);
    // The viewer that was the default before; its program exists.
    const std::string other = "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=image/jpeg;\n";
    WriteFileAtomically(applications + "other-viewer.desktop", other.data(), other.size());

    // Folder names: a plain one, one with a space, and one with a quote, "#", "&", parentheses and
    // "$", which exercise the Exec quoting shown in the first test.
    for (const char* folder : {"plain", "my apps", "it's #1 & (new) $x"}) {
        const std::string dir = F.Dir.File(folder);
        ::mkdir(dir.c_str(), 0755);
        const std::string program = dir + "/pixtalume";
        // 10 is the length of "#!/bin/sh\n"; the script with its execute bit gives the Exec line
        // an existing program.
        WriteFileAtomically(program, "#!/bin/sh\n", 10);
        ::chmod(program.c_str(), 0755);
        ::unlink(homes.DesktopFile().c_str());
        const std::string before = "[Default Applications]\nimage/jpeg=other-viewer.desktop;\n";
        WriteFileAtomically(homes.MimeApps(), before.data(), before.size());
        // The old default must be seen first, so the later change can come only from the
        // registration.
        ASSERT_EQ(XdgMimeDefaultForJpeg(xdgMime, none), "other-viewer.desktop") << folder;

        ASSERT_TRUE(RegisterFileType("jpg", "JPEG Image File", "Pixtalume 2005", program, "", 0));
        EXPECT_EQ(XdgMimeDefaultForJpeg(xdgMime, none), "pixtalume.desktop") << folder << "\n" << ReadText(homes.DesktopFile());
    }
}

TEST_F(AboutAndAssociation, TheAboutBoxShowsTheVersionAndClosesOnEscAndItsButtons)
{
    std::vector<std::string> opened;
    // URL opening is recorded here instead of launching a browser; the previous opener is put back
    // at the end.
    const TUrlOpener old = SetUrlOpener([&opened](const std::string& Url) {
        opened.push_back(Url);
        return false;
    });
    TTestForm& f = Start();
    struct TCase {
        const char* What;
        std::function<void(TForm2&)> Close;
        std::vector<std::string> Opened;
    };
    const TCase cases[] = {
        {"Esc", [](TForm2& b) { QTest::keyClick(&b, Qt::Key_Escape); }, {}},
        {"Close", [](TForm2& b) { b.BitBtn1->click(); }, {}},
        {"Homepage", [](TForm2& b) { b.BitBtn4->click(); }, {ProductHomepage}},
        {"Update", [](TForm2& b) { b.BitBtn2->click(); }, {ProductHomepage}},
        {"DONATE", [](TForm2& b) { b.BitBtn3->click(); }, {ProductDonatePage}},
    };
    for (const TCase& c : cases) {
        opened.clear();
        std::string version, caption;
        bool mainEnabled = true;
        // Queued before the click, this runs while the about box is open, so the values are read
        // and the box closed from inside the click.
        QTimer::singleShot(0, &f, [&] {
            ASSERT_NE(Form2, nullptr);
            version = Form2->Label3->text().toStdString();
            caption = Form2->windowTitle().toStdString();
            mainEnabled = f.isEnabled();
            c.Close(*Form2);
        });
        f.Click(mi::ABOUT1);
        // The version label and the caption are expected to be the same in every case.
        EXPECT_EQ(version, "v.1.23") << c.What;
        EXPECT_EQ(caption, " About - PIXTALUME 2oo5");
        // The main window is disabled while the box shows and enabled again after it closes.
        EXPECT_FALSE(mainEnabled) << c.What;
        EXPECT_TRUE(f.isEnabled()) << c.What;
        EXPECT_EQ(opened, c.Opened) << c.What;
        // Processing the deferred deletes lets the box's release take effect before Form2 is
        // checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Form2, nullptr) << c.What << ": the box is released when it hides";
    }
    SetUrlOpener(old);
}

TEST_F(AboutAndAssociation, DebugButtonsShowCharacterCodesAndTheLayerCount)
{
    TTestForm& f = Start();
    // With the memo cleared, Button1 has no characters to report.
    f.Memo3->clear();
    f.Button1->click();
    EXPECT_TRUE(F.Prompter.Prompts.empty()) << "an empty dump memo shows no box";
    f.Memo3->setPlainText("a\nB");
    f.Button1->click();
    // Each character, including the newline, gives a box with "dd:", the character, two spaces and
    // its code, as in a→97, \n→10, B→66.
    EXPECT_EQ(F.Prompter.Messages(), (std::vector<std::string>{"dd:a  97", "dd:\n  10", "dd:B  66"}));
    F.Prompter.Prompts.clear();
    f.Button3->click();
    // Button3 reports the main image's layer count as a number.
    EXPECT_EQ(F.Prompter.Messages(), std::vector<std::string>{std::to_string(f.Image321->Layers()->Count())});
    // Without debug mode the self-test writes nowhere and changes nothing.
    f.Button4->click();
    // The memo stays empty, and the debug buttons stay hidden.
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(f.Button1->isVisible());
    EXPECT_FALSE(f.Button5->isVisible());
}

}  // namespace
