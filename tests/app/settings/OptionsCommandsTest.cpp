// The option commands of the options, view and window menus: each flips its own mark and applies the
// new state at once; the load-quality cycle, the thumbnail-size commands, the default view mode, and
// the marks surviving a save and a load with their state applied.
#include <gtest/gtest.h>
#include <QListWidget>
#include <climits>
#include <functional>

#include "AppTestUtil.h"
#include "MenuTable.h"
#include "Raster32Image.h"
#include "WindowControls.h"

namespace {

// Each test gets its window from F, either started with F.Start or created with F.Create, and
// reads the window's settings and menu marks through the TTestForm it returns.
class OptionCommands : public ::testing::Test {
protected:
    TFormFixture F;
};

// What a toggle applies, read back from the window; nullptr for options that other commands read.
struct TToggleCase {
    // The menu entry that the case toggles, and whose mark is checked after each flip.
    TMenuId Item;
    // Called after each flip, it must return the new mark for the case to pass; when it is empty,
    // only the mark and the action's checked state are compared.
    std::function<bool(TTestForm&)> Applied;
};

// Qt's isHidden reports only the widget's own hidden flag, so a panel counts as shown even while
// its window is not on screen.
bool Shown(QWidget* W) { return !W->isHidden(); }

// Two tests use this list: the flip test triggers every entry twice, and the save-and-load test
// flips every entry once, then expects the same marks and applied state in a second window.
std::vector<TToggleCase> ToggleCases()
{
    return {
        {mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1, nullptr},
        {mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1, nullptr},
        {mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1, nullptr},
        {mi::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1, nullptr},
        {mi::OPTIONS_Toggle_ChangesnotSavedWarning1, nullptr},
        {mi::OPTIONS_Toggle_AutoRenameExistingFiles1, nullptr},
        {mi::OPTIONS_Toggle_OverwriteExistingFileWarning1, nullptr},
        {mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1, nullptr},
        {mi::OPTIONS_Toggle_ShowThumbnailsImages1, nullptr},
        {mi::OPTIONS_TOGGLE_ShowThumbnailsFilenames1, nullptr},
        {mi::OPTIONS_Toggle_ShowHelpInfoinThumbview1, [](TTestForm& f) { return f.ListBox1->property("ShowHint").toBool(); }},
        {mi::OPTIONS_Toggle_InterpolateImage1, [](TTestForm& f) { return f.Image321->Bitmap()->StretchFilter() == sfLinear; }},
        {mi::OPTIONS_Toggle_ShowImageScrollbars1, [](TTestForm& f) { return f.Image321->ScrollBarSize == 10; }},
        {mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1, [](TTestForm& f) { return Shown(f.Panel11); }},
        {mi::OPTIONS_Toggle_ShowMiniaturImage1, [](TTestForm& f) { return Shown(f.Panel9); }},
        {mi::OPTIONS_Toggle_ShowHistogram1, [](TTestForm& f) { return Shown(f.Panel8); }},
        {mi::window_Toggle_ShowDirectroySelectBox1, [](TTestForm& f) { return Shown(f.Panel7) && Shown(f.Splitter2); }},
        // Docking moves nothing by itself: the inset stays as its own view option says.
        {mi::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1, nullptr},
        {mi::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1, nullptr},
        {mi::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1, nullptr},
    };
}

// Each listed handler name must match exactly one row of MenuTable, and that row's handler must
// not be null. A missing name gives a count of 0, a duplicate gives 2, and either fails with the
// name attached.
TEST(OptionCommandRows, EveryOptionRowRunsItsOwnHandler)
{
    const char* const handlers[] = {
        "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click",
        "OPTIONS_Toggle_OverwriteExistingFileWarning1Click", "OPTIONS_Toggle_ChangesnotSavedWarning1Click",
        "OPTIONS_Toggle_AutoRenameExistingFiles1Click", "OPTIONS_SUB_RADIO_FitToScreen1Click",
        "OPTIONS_SUB_RADIO_OriginalSize1Click", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click",
        "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click",
        "OPTIONS_SETTINGS_MagnifierSettings1Click", "bvClick", "OPTIONS_SETTINGS_SepiaEffectSettings1Click",
        "OPTIONS_SETTINGS_ExternalApplicationsSettings1Click", "OPTIONS_SETTINGS_ColorSettings1Click",
        "OPTIONS_Toggle_InterpolateImage1Click", "OPTIONS_Toggle_ShowImageScrollbars1Click",
        "OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click", "window_Toggle_ShowDirectroySelectBox1Click",
    };
    for (const char* h : handlers) {
        int rows = 0;
        // A linear scan with string comparison, so every row is looked at for every name.
        for (size_t i = 0; i < MenuTableSize; ++i)
            if (std::string(MenuTable[i].HandlerName) == h) {
                ++rows;
                EXPECT_NE(MenuTable[i].Handler, nullptr) << h;
            }
        EXPECT_EQ(rows, 1) << h;
    }
}

TEST_F(OptionCommands, EachToggleFlipsItsMarkAndAppliesIt)
{
    TTestForm& f = F.Start();
    // A non-empty bitmap gives the view options, such as interpolation and scrollbars, an image to
    // act on; the empty case is tested separately below.
    f.Image321->Bitmap()->SetSize(40, 30);
    for (const TToggleCase& c : ToggleCases()) {
        SCOPED_TRACE(c.Item);
        TMenuItem& item = f.Item(c.Item);
        ASSERT_TRUE(item.OnClick);
        // Each item is triggered twice, first to !before and then back to before, so it ends as it
        // started and the next case begins from the start-up marks.
        const bool before = item.Checked();
        // Captured once, before either trigger, so both steps of a docking item are compared with
        // the panels as they were before it was touched.
        const bool insets[3] = {Shown(f.Panel8), Shown(f.Panel9), Shown(f.Panel11)};
        for (const bool want : {!before, before}) {
            // The user's path: the menu action, through the window's command gate.
            item.Action()->trigger();
            EXPECT_EQ(item.Checked(), want);
            EXPECT_EQ(item.Action()->isChecked(), want);
            if (c.Applied) {
                EXPECT_EQ(c.Applied(f), want);
            }
            // Only items whose menu name contains "Dock" get this check: the histogram, miniature
            // and embedded-thumbnail panels must keep the visibility they had before.
            if (std::string(MenuItemName(c.Item)).find("Dock") != std::string::npos) {
                EXPECT_EQ(Shown(f.Panel8), insets[0]);
                EXPECT_EQ(Shown(f.Panel9), insets[1]);
                EXPECT_EQ(Shown(f.Panel11), insets[2]);
            }
        }
    }
}

TEST_F(OptionCommands, ViewTogglesStillFlipWhileTheViewHasNoImage)
{
    TTestForm& f = F.Start();
    // The fixture starts with an empty bitmap, and this guard keeps it that way so the clicks
    // below act with no image loaded.
    ASSERT_TRUE(f.Image321->Bitmap()->Empty());
    f.Click(mi::OPTIONS_Toggle_ShowImageScrollbars1);
    EXPECT_TRUE(f.Marked(mi::OPTIONS_Toggle_ShowImageScrollbars1));
    f.Click(mi::OPTIONS_Toggle_InterpolateImage1);
    EXPECT_TRUE(f.Marked(mi::OPTIONS_Toggle_InterpolateImage1));
}

TEST_F(OptionCommands, DockingShowsAnInsetExactlyByItsViewOption)
{
    TTestForm& f = F.Start();
    // Panel8 is hidden by hand while its view option stays marked, so the dock click below has a
    // mismatch to correct.
    f.Panel8->setVisible(false);  // hidden by the pointer rules while docked, say
    ASSERT_TRUE(f.Marked(mi::OPTIONS_Toggle_ShowHistogram1));
    // The histogram's view option is marked, so docking has to bring Panel8 back even though it
    // was hidden directly.
    f.Click(mi::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1);
    EXPECT_TRUE(Shown(f.Panel8));
    f.Click(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1);  // reset leaves it off: now on
    f.Panel11->setVisible(false);
    f.Click(mi::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1);
    EXPECT_TRUE(Shown(f.Panel11));
    // The second click on the view option turns the embedded thumbnail off again, so the next dock
    // click must leave Panel11 hidden.
    f.Click(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1);
    f.Click(mi::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1);
    EXPECT_FALSE(Shown(f.Panel11));
}

TEST_F(OptionCommands, LoadQualityCyclesAndReloadsOnlyOnTheStepToHigh)
{
    struct TCase {
        bool Modified;
        bool HasImage;
        int Reloads;
    } cases[] = {{false, true, 1}, {true, true, 0}, {false, false, 0}};
    for (const TCase& c : cases) {
        TTestForm& f = F.Start();
        // The Ctrl+J key click below is only checked once the window is active, so the wait is
        // asserted before the cycle starts.
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f, TestPatienceMs));
        f.MainImage.FileName = c.HasImage ? "a.jpg" : "";
        f.MainImage.Directory = F.Pictures;
        f.MainImage.ListIndex = 3;
        f.MainImage.Modified = c.Modified;
        // Emptied so that the comparison at the end sees only the calls made by the three quality
        // steps.
        f.Calls.clear();
        ASSERT_EQ(f.Settings.loadJpegQuality, 0);
        const struct {
            int Quality;
            const char* Name;
            int Image;
        } steps[] = {{1, "Medium", 115}, {2, "Low", 114}, {0, "High", 116}};
        for (const auto& s : steps) {
            QTest::keyClick(&f, Qt::Key_J, Qt::ControlModifier);
            EXPECT_EQ(f.Settings.loadJpegQuality, s.Quality);
            for (const TMenuId item : {mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1, mi::OPTIONS_SUBMENU_SetMainImageDecodingQuality1}) {
                EXPECT_EQ(f.Item(item).Caption(), std::string("Toggle Jpeg Loading Quality: ") + s.Name);
                EXPECT_EQ(f.Item(item).ImageIndex(), s.Image);
            }
            EXPECT_EQ(f.SpeedButton11->ImageIndex, s.Image);
        }
        // The one expected call names the directory joined with the file name, followed by the
        // list index, for example "load <Pictures>a.jpg 3".
        const std::vector<std::string> reload{"load " + F.Pictures + "a.jpg 3"};
        // The two flags are streamed so that a failure shows which case it was.
        EXPECT_EQ(f.Calls, c.Reloads ? reload : std::vector<std::string>{}) << c.Modified << c.HasImage;
    }
}

TEST_F(OptionCommands, ThumbnailDimensionGrowsAndShrinksByAQuarter)
{
    TTestForm& f = F.Start();
    // The expected sizes match 150*5/4 = 187 when growing and 187*4/5 = 149.6 truncated to 149
    // when shrinking, so one grow and one shrink end one below the start.
    ASSERT_EQ(f.Settings.thumbnailDimension, 150);
    f.Click(mi::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1);
    EXPECT_EQ(f.Settings.thumbnailDimension, 187);
    f.Click(mi::OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1);
    EXPECT_EQ(f.Settings.thumbnailDimension, 149);
    // Many clicks stop at the largest int instead of overflowing.
    f.Settings.thumbnailDimension = INT_MAX - 5;
    f.Click(mi::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1);
    EXPECT_EQ(f.Settings.thumbnailDimension, INT_MAX);
    // A negative size grows away from zero, so INT_MIN+5 times 1.25 is clamped at INT_MIN, just as
    // the positive case is clamped at INT_MAX.
    f.Settings.thumbnailDimension = INT_MIN + 5;
    f.Click(mi::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1);
    EXPECT_EQ(f.Settings.thumbnailDimension, INT_MIN);
}

TEST_F(OptionCommands, DefaultViewModeMarksItselfAndAppliesTheMode)
{
    TTestForm& f = F.Start();
    // With a 400x300 bitmap, the two scale modes have an image to apply to.
    f.Image321->Bitmap()->SetSize(400, 300);
    // Triggering through the action marks this radio item and unmarks its partner, then sets the
    // image's scale mode at once.
    f.Item(mi::OPTIONS_SUB_RADIO_OriginalSize1).Action()->trigger();
    EXPECT_TRUE(f.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1));
    EXPECT_FALSE(f.Marked(mi::OPTIONS_SUB_RADIO_FitToScreen1));
    EXPECT_EQ(f.Image321->ScaleMode(), smNormal);
    f.Item(mi::OPTIONS_SUB_RADIO_FitToScreen1).Action()->trigger();
    EXPECT_TRUE(f.Marked(mi::OPTIONS_SUB_RADIO_FitToScreen1));
    EXPECT_FALSE(f.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1));
    EXPECT_EQ(f.Image321->ScaleMode(), smResize);
    // A marked radio item stays marked when clicked again.
    f.Item(mi::OPTIONS_SUB_RADIO_FitToScreen1).Action()->trigger();
    EXPECT_TRUE(f.Marked(mi::OPTIONS_SUB_RADIO_FitToScreen1));
}

TEST_F(OptionCommands, MarksSurviveSaveAndLoadWithTheirStateApplied)
{
    std::vector<std::pair<TMenuId, bool>> wanted;
    {
        // The flips below go through ApplyToggle rather than a click, so each state is both marked
        // and applied before it is saved.
        TTestForm& f = F.Create();
        for (const TToggleCase& c : ToggleCases()) {
            const bool flipped = !f.Marked(c.Item);
            f.ApplyToggle(c.Item, flipped);
            wanted.emplace_back(c.Item, flipped);
        }
        // The radio item is set by hand so that the saved file has OriginalSize, not the default
        // FitToScreen.
        f.Item(mi::OPTIONS_SUB_RADIO_OriginalSize1).SetChecked(true);
        // The block then ends and the first window's reference goes out of scope; only the
        // settings file carries the state on to g.
        f.SaveSettings();
    }
    TTestForm& g = F.Create();
    for (const TToggleCase& c : ToggleCases()) {
        SCOPED_TRACE(c.Item);
        // Every item in the list was recorded in wanted, so this false is always replaced by the
        // saved value.
        bool want = false;
        for (const auto& w : wanted)
            if (w.first == c.Item)
                want = w.second;
        EXPECT_EQ(g.Marked(c.Item), want);
        if (c.Applied) {
            EXPECT_EQ(c.Applied(g), want);
        }
    }
    EXPECT_TRUE(g.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1));
    EXPECT_FALSE(g.Marked(mi::OPTIONS_SUB_RADIO_FitToScreen1));
}

TEST_F(OptionCommands, ColoursReachTheirControls)
{
    TTestForm& f = F.Start();
    f.Settings.myBackColor_mainimage = 0x0000FF;  // red in the window colour's BGR order
    f.Settings.myFontColor_mainimage = 0x00FF00;
    // Read in BGR order, 0xFF0000 has blue in its high byte, so the list's base colour must come
    // out as QColor(0, 0, 255).
    f.Settings.myBackColor_thumbnails = 0xFF0000;
    f.ApplyColors();
    EXPECT_EQ(f.Image321->Color(), MakeColor(0x0000FF));
    EXPECT_EQ(f.Image321->Bitmap()->Font().Color(), MakeColor(0x00FF00));
    EXPECT_EQ(f.ListBox1->palette().color(QPalette::Base), QColor(0, 0, 255));
}

}  // namespace
