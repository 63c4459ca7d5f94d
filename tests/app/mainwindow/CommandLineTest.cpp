// The command line at the first activation: options, the start folder and the file to open.
#include <gtest/gtest.h>
#include <QLabel>

#include "AppTestUtil.h"
#include "WindowControls.h"

namespace {

// Content written into the .jpg files that the tests expect to be opened; fake.jpg below carries
// other bytes and is not opened, so the content decides, not the name.
const std::vector<uint8_t> JpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
// Content of scan.tif, the file the start-up refuses to open even though it exists.
const std::vector<uint8_t> TiffBytes = {'I', 'I', 42, 0, 8, 0, 0, 0};

TEST(ParseCommandLine, OptionsAreWholeWordsComparedAfterLowerCasing)
{
    struct TCase {
        std::vector<std::string> Params;
        bool Low, Medium, High, Fast, Max, Plug, Homepage;
    };
    // Columns follow the TCase fields. "-MAX", "-High", "-PLUG" and "-HomePage" match in any case,
    // while "-maximum", "-plugin", "--fast", a bare "-", "?-low" and "low" set nothing, so only
    // the exact word after one dash counts.
    const TCase cases[] = {
        {{"-MAX"}, false, false, false, false, true, false, false},
        {{"-medium", "-low"}, true, true, false, false, false, false, false},
        {{"-High", "-PLUG"}, false, false, true, false, false, true, false},
        {{"-maximum", "-plugin", "--fast", "-"}, false, false, false, false, false, false, false},
        {{"-fast", "-HomePage"}, false, false, false, true, false, false, true},
        {{"?-low", "low"}, false, false, false, false, false, false, false},
    };
    for (const TCase& c : cases) {
        // "/" is the launch folder; none of these parameters names an existing path there, so only
        // the option flags are checked.
        const TCommandLine r = ParseCommandLine(c.Params, "/");
        EXPECT_EQ(r.Low, c.Low);
        EXPECT_EQ(r.Medium, c.Medium);
        EXPECT_EQ(r.High, c.High);
        EXPECT_EQ(r.Fast, c.Fast);
        EXPECT_EQ(r.Max, c.Max);
        EXPECT_EQ(r.Plug, c.Plug);
        EXPECT_EQ(r.Homepage, c.Homepage);
    }
}

TEST(ParseCommandLine, LastExistingFileAndFolderWinAndRelativePathsUseTheLaunchFolder)
{
    TTempDir dir;
    const std::string sub = dir.File("sub");
    ::mkdir(sub.c_str(), 0755);
    const std::string other = dir.File("other");
    ::mkdir(other.c_str(), 0755);
    WriteFileAtomically(dir.File("sub/a.jpg"), JpegBytes);
    WriteFileAtomically(dir.File("b.jpg"), JpegBytes);

    // "sub" is an existing folder, so it becomes StartFolder; "other/../sub/a.jpg" is resolved
    // against the launch folder and normalised to sub/a.jpg.
    TCommandLine r = ParseCommandLine({"sub", "other/../sub/a.jpg"}, dir.Path());
    EXPECT_EQ(r.StartFolder, sub);
    EXPECT_EQ(r.FileArg, sub + "/a.jpg");

    // Both sub/a.jpg and b.jpg exist, and the later b.jpg wins; "other" is the last existing
    // folder, while "missing" and "?sub" name nothing and are passed over.
    r = ParseCommandLine({"sub/a.jpg", "b.jpg", "other", "missing", "?sub"}, dir.Path());
    EXPECT_EQ(r.FileArg, dir.File("b.jpg"));
    EXPECT_EQ(r.StartFolder, other);

    // A name that does not exist and an empty string both leave FileArg and StartFolder empty.
    r = ParseCommandLine({"nothing-here", ""}, dir.Path());
    EXPECT_TRUE(r.FileArg.empty());
    EXPECT_TRUE(r.StartFolder.empty());
}

class CommandLineStart : public ::testing::Test {
protected:
    // A fresh fixture per test, so every Start begins from its own settings file and folders.
    TFormFixture F;
};

TEST_F(CommandLineStart, MediumAfterLowEndsMediumAndKeepsSettingsOutOfTheFile)
{
    // Both options are given, yet the quality ends at 1 and the caption reads Medium.
    TTestForm& f = F.Start({"-medium", "-low"});
    EXPECT_EQ(f.Settings.loadJpegQuality, 1);
    EXPECT_FALSE(f.Marked(mi::OPTIONS_TOGGLE_AutoSaveSettings1));
    EXPECT_EQ(f.Item(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1).Caption(), "Toggle Jpeg Loading Quality: Medium");
    // Destroying the form is when settings would be written; with auto-save unmarked the file must
    // still be absent.
    F.Form.reset();
    EXPECT_FALSE(FileExists(F.Settings()));
}

TEST_F(CommandLineStart, HighAndPlugLoadThePluginsBeforeTheFirstListing)
{
    // The stored quality 2 must be overridden by "-high", which gives 0.
    F.WriteSettings("[Sets]\nInitFile.loadJpegQuality=2\n");
    TTestForm& f = F.Start({"-high", "-plug"});
    EXPECT_EQ(f.Settings.loadJpegQuality, 0);
    // Guards the two indexed reads below.
    ASSERT_GE(f.Calls.size(), 2u);
    EXPECT_EQ(f.Calls[0], "plugins");
    // The plugins are loaded before the first listing of the pictures folder, which is tagged
    // "force first".
    EXPECT_EQ(f.Calls[1], "cd " + F.Pictures + " force first");
}

TEST_F(CommandLineStart, MaxHidesToolAreasStatusAndTitleBar)
{
    TTestForm& f = F.Start({"-MAX"});
    for (const TMenuId name : {mi::OPTIONS_Toggle_AutohideMainimageInfo, mi::OPTIONS_Toggle_AutohideToolbar1,
                             mi::OPTIONS_Toggle_AutohideThumbnails1, mi::OPTIONS_Toggle_AutohideMemoField1})
        EXPECT_TRUE(f.Marked(name)) << name;
    EXPECT_FALSE(f.Marked(mi::window_toggle_ViewStatusBar3));
    EXPECT_TRUE(f.Panel1->isHidden());
    EXPECT_FALSE(f.Marked(mi::window_toggle_ViewTitleBar1));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(f.Marked(mi::OPTIONS_TOGGLE_AutoSaveSettings1));
}

TEST_F(CommandLineStart, FastSwitchesThumbnailsAndAutoSaveOffByMarkOnly)
{
    // Thumbnails are marked in the settings file so the test can see "-fast" unmark them.
    F.WriteSettings("[Menu]\nOPTIONS_Toggle_ShowThumbnailsImages1=1\n");
    TTestForm& f = F.Start({"-fast"});
    EXPECT_FALSE(f.Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1));
    EXPECT_FALSE(f.Marked(mi::OPTIONS_TOGGLE_AutoSaveSettings1));
}

TEST_F(CommandLineStart, HomepageShowsTheGalleryMenu)
{
    TTestForm& f = F.Start({"-homepage"});
    EXPECT_TRUE(f.Item(mi::HOMEPAGE1).Visible());
    // A second start without options leaves the menu hidden, so the option alone shows it.
    TTestForm& g = F.Start();
    EXPECT_FALSE(g.Item(mi::HOMEPAGE1).Visible());
}

TEST_F(CommandLineStart, FileOfAnotherFolderIsListedAndOpenedOverAFolderParameter)
{
    const std::string a = F.Dir.File("a");
    const std::string b = F.Dir.File("b");
    ::mkdir(a.c_str(), 0755);
    ::mkdir(b.c_str(), 0755);
    F.Touch(b + "/photo.jpg", JpegBytes);
    TTestForm& f = F.Start({"a", "b/photo.jpg"});
    ASSERT_EQ(f.Calls.size(), 2u);
    // The file's folder b is listed instead of folder a, and without the "first" tag used for the
    // start folder.
    EXPECT_EQ(f.Calls[0], "cd " + b + "/ force");
    // The file is then loaded from that listing.
    EXPECT_EQ(f.Calls[1], "load " + b + "/photo.jpg -1");
    EXPECT_EQ(f.CurrentFolder(), b + "/");
}

TEST_F(CommandLineStart, TiffFileIsNotOpenedAndTheStartFolderIsListed)
{
    F.Touch(F.Dir.File("scan.tif"), TiffBytes);
    F.Touch(F.Dir.File("fake.jpg"), {'n', 'o', 't'});
    TTestForm& f = F.Start({"scan.tif"});
    ASSERT_EQ(f.Calls.size(), 1u);
    EXPECT_EQ(f.Calls[0], "cd " + F.Pictures + " force first");
    // A .jpg whose content is not a picture is rejected like the TIFF.
    TTestForm& g = F.Start({"fake.jpg"});
    ASSERT_EQ(g.Calls.size(), 1u);
    EXPECT_EQ(g.Calls[0], "cd " + F.Pictures + " force first");
}

TEST_F(CommandLineStart, ParameterNamingNothingListsTheStartFolder)
{
    // A parameter naming nothing falls back to the start folder, as an empty command line would.
    TTestForm& f = F.Start({"no/such/thing.jpg"});
    ASSERT_EQ(f.Calls.size(), 1u);
    EXPECT_EQ(f.Calls[0], "cd " + F.Pictures + " force first");
}

}  // namespace
