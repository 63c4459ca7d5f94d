// The main menu as the window description gives it: the table's integrity, rows copied from the
// description, and the item behaviour on top of Qt actions (marks, radio groups, clicks by code,
// shortcuts, tool buttons).
#include <gtest/gtest.h>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <map>
#include <set>

#include "AppTestUtil.h"
#include "MenuTable.h"
#include "SettingsKeys.h"
#include "WindowControls.h"

namespace {

// Searches the table from its first row and returns the first row whose Name equals the one asked
// for, or nullptr when none does; the returned pointer points into MenuTable itself, so tests can
// compare row addresses.
const TMenuRow* Row(const std::string& Name)
{
    for (size_t i = 0; i < MenuTableSize; ++i)
        if (Name == MenuTable[i].Name)
            return &MenuTable[i];
    return nullptr;
}

// Goes from an id to its name through MenuItemName and then searches by name, so it finds the
// right row only while ids and names agree, which EveryIdReachesTheItemOfItsOwnRow checks.
const TMenuRow* Row(TMenuId Id) { return Row(MenuItemName(Id)); }

// Names are collected in table order, so a parent that is not yet in the set when its child is
// read either is missing or comes later in the table; both are reported. Rows under "MainMenu1"
// are the bar's entries and are only counted.
TEST(MenuTable, NamesParentsSeparatorsShortcutsAndGroupsHold)
{
    std::set<std::string> names;
    std::set<std::string> shortcuts;
    std::map<std::pair<std::string, int>, int> radioGroups;
    int separators = 0, radios = 0, topLevel = 0;
    for (size_t i = 0; i < MenuTableSize; ++i) {
        const TMenuRow& r = MenuTable[i];
        EXPECT_TRUE(names.insert(r.Name).second) << "duplicate " << r.Name;
        const std::string parent = r.Parent;
        if (parent == "MainMenu1")
            ++topLevel;
        else
            EXPECT_TRUE(names.count(parent)) << r.Name << " before its parent " << parent;
        // A separator row must still carry a hint, since the hint is where a separator's label is
        // kept (see the separator checks in RowsAsTheDescriptionGivesThem).
        if (std::string(r.Caption) == "-") {
            ++separators;
            EXPECT_STRNE(r.Hint, "") << r.Name;
        }
        // An empty shortcut means the row has none and is skipped; every other one must be unique
        // across the table and must parse into a non-empty QKeySequence, so a misspelt key name
        // fails here.
        if (r.ShortCut[0]) {
            EXPECT_TRUE(shortcuts.insert(r.ShortCut).second) << "shortcut twice: " << r.ShortCut;
            EXPECT_FALSE(QKeySequence(QString::fromLatin1(r.ShortCut)).isEmpty()) << r.ShortCut;
        }
        // Groups are keyed by parent and group index together: the same GroupIndex under two
        // different submenus counts as two groups.
        if (r.Flags & mfRadio) {
            ++radios;
            ++radioGroups[{parent, r.GroupIndex}];
        }
    }
    // Totals pin the table's shape: 212 rows under the bar plus 12 bar entries, 44 separators, 42
    // distinct shortcuts and 18 radio rows in 6 groups; adding or removing any row must update
    // these numbers.
    EXPECT_EQ(MenuTableSize - topLevel, 212u);
    EXPECT_EQ(topLevel, 12);
    EXPECT_EQ(separators, 44);
    EXPECT_EQ(shortcuts.size(), 42u);
    EXPECT_EQ(radios, 18);
    EXPECT_EQ(radioGroups.size(), 6u);
}

// Every bar entry except ABOUT1 and HOMEPAGE1 must be followed directly by its own child whose
// caption is a single space and which is disabled; the two excluded entries are the ones not held
// to this rule (HOMEPAGE1 has the child createsubindex1).
TEST(MenuTable, EveryDropDownOfTheBarStartsWithADisabledBlankItem)
{
    for (size_t i = 0; i < MenuTableSize; ++i) {
        const TMenuRow& top = MenuTable[i];
        if (std::string(top.Parent) != "MainMenu1" || &top == Row(mi::ABOUT1) || &top == Row(mi::HOMEPAGE1))
            continue;
        // Stops the test before reading past the table's end if a bar entry were its last row.
        ASSERT_LT(i + 1, MenuTableSize);
        const TMenuRow& first = MenuTable[i + 1];
        EXPECT_EQ(std::string(first.Parent), top.Name);
        EXPECT_STREQ(first.Caption, " ") << top.Name;
        EXPECT_TRUE(first.Flags & mfDisabled) << top.Name;
    }
}

// Each golden row gives the text and flags one item must have; a mismatch names the item in the
// failure message.
TEST(MenuTable, RowsAsTheDescriptionGivesThem)
{
    struct TGolden {
        TMenuId Name;
        const char* Parent;
        const char* Caption;
        const char* ShortCut;
        unsigned Flags;
        int Group;
    };
    const TGolden golden[] = {
        {mi::FILE_SaveImageAs1, "FILE1", "Save Image &As...", "Ctrl+Alt+S", 0, 0},
        {mi::FILE_CLOSEPROGRAM1, "FILE1", "E&xit", "", 0, 0},
        {mi::EDIT_AddToUNDO1, "Est1", "**Add To UNDO", "", mfHidden, 0},
        {mi::VIEW_PreviousImage1, "ANSICHT1", "&Previous", "Ctrl+Space", 0, 0},
        {mi::VIEW_AbortLoadingThumbnails, "ANSICHT1", "&Abort Operation", "Ctrl+Alt+X", 0, 0},
        {mi::LAYER_RADIO_Layer1144Mode1, "LAYER_SUBMENU_LayerFormatMode1", "9:13 Format   (  9x13cm)", "Ctrl+F4", mfRadio, 0},
        {mi::LAYER_CropImageByLayer, "Edit1", "Crop Image            [Double Click in Crop-Mode]", "Ctrl+I", 0, 0},
        {mi::IMAGE_RotateCCW1, "Edit1", "Rotate  - 90° (CCW)", "F2", 0, 0},
        {mi::IMAGE_RotateCW1, "Edit1", "Rotate  +90°   (CW)", "F3", 0, 0},
        {mi::PLUGIN_PROCESSPLUGIN1, "IMGAE_PhotoshopFilter1", "Execute last Selected Plugin", "Ctrl+P", 0, 0},
        {mi::OPTIONS_Toggle_RecursiveBroseforPSPlugins1, "IMGAE_PhotoshopFilter1", "Browse Recursive", "", mfChecked | mfToggle, 0},
        {mi::Batch_DeleteallSelectedFiles1, "BATCH1", "&Delete Selected Files", "Del", 0, 0},
        {mi::LAYER_Toggle_DragLayer1, "Layer1", "Drag Layer Mode", "Ctrl+M", mfToggle, 0},
        {mi::OPTIONS_Toggle_ChangesnotSavedWarning1, "Options1", "Show \"Changes not Saved\" Warning", "", mfChecked | mfToggle, 0},
        {mi::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1, "Options1", "*Increase  Thumbnail-Size (contactsheet mode only)", "", mfHidden, 0},
        {mi::OPTIONS_SUB_RADIO_bySize1, "OPTIONS_SUBMENU_SortFilesby1", "by Size", "", mfRadio | mfHidden, 0},
        {mi::OPTIONS_LoadallSettings1, "Options1", "Load  all Settings", "", 0, 0},
        {mi::OPTIONS_ResetallValues1, "Options1", "Reset all Settings", "Ctrl+Alt+R", 0, 0},
        {mi::WINDOW_Toggle_ScreenMode1, "WINDOW1", "&Toggle Fullscreen Mode", "F12", mfHidden | mfDisabled | mfToggle, 0},
        {mi::WINDOW_MAXMODE_RADIO_WithoutFrames1, "Window_Set_MaximizeMode", "FullScreen", "", mfRadio, 12},
        {mi::window_Toggle_ShowDirectroySelectBox1, "WINDOW1", "View Directroy Select Box", "", mfChecked | mfToggle, 0},
        {mi::OPTIONS_Toggle_AutohideMainimageInfo, "WINDOW1", "Autohide EXIF Information Field", "", mfChecked | mfToggle, 0},
        {mi::Layer1, "MainMenu1", "&LAYER", "", mfHidden, 0},
        {mi::createsubindex1, "HOMEPAGE1", "create sub index", "", 0, 0},
    };
    for (const TGolden& g : golden) {
        const TMenuRow* r = Row(g.Name);
        ASSERT_NE(r, nullptr) << g.Name;
        EXPECT_STREQ(r->Parent, g.Parent) << g.Name;
        EXPECT_STREQ(r->Caption, g.Caption) << g.Name;
        EXPECT_STREQ(r->ShortCut, g.ShortCut) << g.Name;
        // The submenu flag is masked off before comparing, so the golden flags need not say which
        // rows have children; Layer1, for example, is expected as mfHidden alone.
        EXPECT_EQ(r->Flags & ~mfSubmenu, g.Flags) << g.Name;
        EXPECT_EQ(r->GroupIndex, g.Group) << g.Name;
    }
    // Separators are checked by name: caption "-" and the hint text that labels them.
    const std::pair<TMenuId, const char*> separators[] = {
        {mi::directoryoperations1, "Directory Operations"}, {mi::N40, "External Tools (JHEAD, JPEGTRAN)"},
        {mi::options2, "Effect Settings/Options"}, {mi::N22, "Autohide Tool Windows"}};
    for (const auto& [name, hint] : separators) {
        EXPECT_STREQ(Row(name)->Caption, "-");
        EXPECT_STREQ(Row(name)->Hint, hint);
    }
}

// Every settings key names an item that is either a radio or a toggle, never both and never
// neither: a radio row must lack mfToggle and any other row must have it. The key text must also
// match the item's name through SameText.
TEST(MenuTable, SettingsKeysNameItemsOfTheRightKind)
{
    ASSERT_EQ(MenuSettingKeyCount, 57u);
    for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
        const TMenuSettingKey& k = MenuSettingKeys[i];
        const TMenuRow* r = Row(k.Item);
        ASSERT_NE(r, nullptr) << k.Item;
        EXPECT_EQ((r->Flags & mfRadio) != 0, k.Radio) << k.Item;
        EXPECT_EQ((r->Flags & mfToggle) != 0, !k.Radio) << k.Item;
        EXPECT_TRUE(SameText(k.Key, k.Item)) << k.Key;
    }
}

// The window and settings commands listed here must have a handler in their row; every row that
// has a handler must also name it, so that the name-based binding check below has something to
// look up.
TEST(MenuTable, HandlersOfTheWindowAndSettingsCommandsAreBound)
{
    for (const TMenuId name : {mi::FILE_CLOSEPROGRAM1, mi::EDIT_SelectAll1, mi::EDIT_DeselectOne1, mi::Window_radio_Normal1,
                             mi::window_radio_Maximize1, mi::WINDOW_Toggle_ScreenMode1, mi::window_toggle_ViewTitleBar1,
                             mi::OPTIONS_Toggle_AutohideThumbnails1, mi::OPTIONS_Toggle_ThumbSheetView1,
                             mi::OPTIONS_ResetallValues1, mi::OPTIONS_LoadallSettings1, mi::OPTIONS_SaveallSettings1,
                             mi::OPTIONS_TOGGLE_AutoSaveSettings1, mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1,
                             mi::VIEW_AbortLoadingThumbnails}) {
        const TMenuRow* r = Row(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_NE(r->Handler, nullptr) << name;
    }
    for (size_t i = 0; i < MenuTableSize; ++i) {
        if (MenuTable[i].Handler) {
            EXPECT_STRNE(MenuTable[i].HandlerName, "") << MenuTable[i].Name;
        }
    }
}

// Each test starts the form through its own fixture, so marks changed in one test do not reach
// another.
class MenuBehaviour : public ::testing::Test {
protected:
    TFormFixture F;
    // Replaces the item's command by a counter.
    int& Count(TTestForm& f, TMenuId Name)
    {
        // FCounts is a std::map, so the reference returned stays valid while later items are
        // added; asking twice for the same item keeps its count.
        int& n = FCounts[Name];
        // Replacing OnClick means the item's real command never runs, so a test only sees whether
        // and how often the click got through.
        f.Item(Name).OnClick = [&n](TObject*) { ++n; };
        return n;
    }

private:
    std::map<TMenuId, int> FCounts;
};

// Triggering the action directly and clicking by code must each flip the mark exactly once, and
// the item's Checked and its action's isChecked must agree after each.
TEST_F(MenuBehaviour, ToggleFlipsOnceWhetherClickedByCodeOrByTheUser)
{
    TTestForm& f = F.Start();
    TMenuItem& item = f.Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1);
    const bool before = item.Checked();
    item.Action()->trigger();
    EXPECT_EQ(item.Checked(), !before);
    EXPECT_EQ(item.Action()->isChecked(), !before);
    f.Click(mi::OPTIONS_Toggle_AutoRenameExistingFiles1);
    EXPECT_EQ(item.Checked(), before);
    EXPECT_EQ(item.Action()->isChecked(), before);
}

// Triggering the radio that is already marked must leave it marked instead of clearing it; marking
// byDate then clears its group's siblings but not the Ascending group of the same menu.
TEST_F(MenuBehaviour, MarkedRadioStaysMarkedAndSiblingsClear)
{
    TTestForm& f = F.Start();
    TMenuItem& none = f.Item(mi::OPTIONS_SUB_RADIO_none1);
    ASSERT_TRUE(none.Checked());
    none.Action()->trigger();
    EXPECT_TRUE(none.Checked());
    EXPECT_TRUE(none.Action()->isChecked());
    f.Item(mi::OPTIONS_SUB_RADIO_byDate1).Action()->trigger();
    EXPECT_TRUE(f.Marked(mi::OPTIONS_SUB_RADIO_byDate1));
    EXPECT_FALSE(none.Checked());
    EXPECT_FALSE(none.Action()->isChecked());
    // Another group of the same menu is untouched.
    EXPECT_TRUE(f.Marked(mi::OPTIONS_SUB_RADIO_Ascending1));
    // Unmarking leaves the group with no mark at all.
    f.Item(mi::OPTIONS_SUB_RADIO_byDate1).SetChecked(false);
    for (const TMenuId n : {mi::OPTIONS_SUB_RADIO_none1, mi::OPTIONS_SUB_RADIO_byName1, mi::OPTIONS_SUB_RADIO_bySize1, mi::OPTIONS_SUB_RADIO_byDate1})
        EXPECT_FALSE(f.Marked(n)) << n;
}

// A hidden item still runs when clicked by code, but WINDOW_Toggle_ScreenMode1, disabled in the
// description, must not change its mark.
TEST_F(MenuBehaviour, HiddenWorkingItemsRunByCodeDisabledOnesDoNot)
{
    TTestForm& f = F.Start();
    int& undo = Count(f, mi::EDIT_AddToUNDO1);
    ASSERT_FALSE(f.Item(mi::EDIT_AddToUNDO1).Visible());
    f.Click(mi::EDIT_AddToUNDO1);
    EXPECT_EQ(undo, 1);
    const bool mark = f.Marked(mi::WINDOW_Toggle_ScreenMode1);
    f.Click(mi::WINDOW_Toggle_ScreenMode1);
    EXPECT_EQ(f.Marked(mi::WINDOW_Toggle_ScreenMode1), mark);
    // Names that come as data are looked up at run time, and an unknown one is refused.
    EXPECT_EQ(f.FindItem("NoSuchItem1"), nullptr);
    EXPECT_THROW(f.ItemNamed("NoSuchItem1"), EAssertionFailed);
}

// For each tool button row: the button exists under the row's name, sits at the row's Left and
// shows the expected image; one click reaches the item's counter exactly once.
TEST_F(MenuBehaviour, EachToolButtonClicksItsItem)
{
    TTestForm& f = F.Start();
    for (size_t i = 0; i < ToolButtonTableSize; ++i) {
        const TToolButtonRow& row = ToolButtonTable[i];
        int& n = Count(f, row.Item);
        auto* b = f.Component<TSpeedButton>(row.Name);
        ASSERT_NE(b, nullptr) << row.Name;
        EXPECT_EQ(b->x(), row.Left) << row.Name;
        EXPECT_EQ(b->ImageIndex, row.ImageIndex == 115 ? 116 : row.ImageIndex) << row.Name;
        b->click();
        EXPECT_EQ(n, 1) << row.Name;
        // Refused while a long operation runs.
        f.BeginLongOperation();
        // The long operation is ended before checking, so the next row's first click is not
        // refused as well; the count stays 1 because this click was dropped.
        b->click();
        f.EndLongOperation();
        EXPECT_EQ(n, 1) << row.Name;
    }
}

// Ctrl+M must reach the drag-layer toggle although its Layer menu is hidden, while F12 on the
// disabled screen-mode item changes neither its mark nor the window frame.
TEST_F(MenuBehaviour, ShortcutsReachItemsOfTheHiddenLayerMenuButNotDisabledOnes)
{
    TTestForm& f = F.Start();
    f.activateWindow();
    // The window is made active first, since Qt matches window shortcuts only for the active
    // window; without this the key clicks could be lost for an unrelated reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, TestPatienceMs));
    const bool drag = f.Marked(mi::LAYER_Toggle_DragLayer1);
    ASSERT_FALSE(f.Item(mi::Layer1).Visible());
    QTest::keyClick(&f, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(f.Marked(mi::LAYER_Toggle_DragLayer1), !drag);
    const bool screen = f.Marked(mi::WINDOW_Toggle_ScreenMode1);
    QTest::keyClick(&f, Qt::Key_F12);
    EXPECT_EQ(f.Marked(mi::WINDOW_Toggle_ScreenMode1), screen);
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Nothing fires while the window is disabled.
    f.BeginLongOperation();
    // While a long operation runs, Ctrl+M must not fire, so the drag mark stays flipped only once
    // from the first press.
    QTest::keyClick(&f, Qt::Key_M, Qt::ControlModifier);
    f.EndLongOperation();
    EXPECT_EQ(f.Marked(mi::LAYER_Toggle_DragLayer1), !drag);
}

// With the list focused, Space must reach Next and Ctrl+Space Previous, one click each; the
// counters stand in for the real commands, so no photo is needed.
TEST_F(MenuBehaviour, SpaceAndCtrlSpaceInTheFocusedListReachNextAndPrevious)
{
    TTestForm& f = F.Start();
    int& next = Count(f, mi::VIEW_NextImage1);
    int& previous = Count(f, mi::VIEW_PreviousImage1);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, TestPatienceMs));
    f.ListBox1->setFocus();
    QTest::keyClick(f.ListBox1, Qt::Key_Space);
    QTest::keyClick(f.ListBox1, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(previous, 1);
}

// The first click drops the frame, and the window must still be shown afterwards, because changing
// window flags hides a Qt widget until it is shown again. The second click restores the frame and
// the mark.
TEST_F(MenuBehaviour, ViewTitleBarTwiceReturnsTheFrame)
{
    TTestForm& f = F.Start();
    f.Click(mi::window_toggle_ViewTitleBar1);
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.isVisible());
    f.Click(mi::window_toggle_ViewTitleBar1);
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.Marked(mi::window_toggle_ViewTitleBar1));
}

// Each area is clicked twice, and after each click its visibility must follow the item's mark;
// afterwards every item is back to its starting mark.
TEST_F(MenuBehaviour, ToolAreaTogglesShowAndHideTheirPanels)
{
    TTestForm& f = F.Start();
    struct TCase {
        TMenuId Item;
        QWidget* Area;
    };
    const TCase cases[] = {{mi::window_toggle_ViewStatusBar3, f.Panel1},     {mi::window_Toggle_ViewMemoField1, f.Panel5},
                           {mi::window_toggle_ViewThumbnailsBar1, f.Panel6}, {mi::window_toggle_ViewToolBar1, f.Panel3},
                           {mi::window_toggle_ViewInfoField2, f.Label1},     {mi::window_Toggle_ShowDirectroySelectBox1, f.Panel7}};
    for (const TCase& c : cases) {
        for (int i = 0; i < 2; ++i) {
            f.Click(c.Item);
            EXPECT_EQ(c.Area->isHidden(), !f.Marked(c.Item)) << c.Item;
        }
    }
    // A third click on the thumbnails bar flips it from its start, and the splitter holding it
    // must then be hidden as well.
    f.Click(mi::window_toggle_ViewThumbnailsBar1);
    EXPECT_TRUE(f.Splitter1->isHidden());
}

// Choosing the frameless maximise mode clears the normal-maximise radio; maximising then clears
// the normal radio, title bar and status bar and marks all four autohide items. Maximised and full
// screen are both accepted states.
TEST_F(MenuBehaviour, MaximiseWithoutFramesArrangesFullScreen)
{
    TTestForm& f = F.Start();
    f.Click(mi::WINDOW_MAXMODE_RADIO_WithoutFrames1);
    EXPECT_FALSE(f.Marked(mi::WINDOW_MAXMODE_RADIO_NormalMaximize1));
    f.Click(mi::window_radio_Maximize1);
    EXPECT_TRUE(f.Marked(mi::window_radio_Maximize1));
    EXPECT_FALSE(f.Marked(mi::Window_radio_Normal1));
    EXPECT_FALSE(f.Marked(mi::window_toggle_ViewTitleBar1));
    EXPECT_FALSE(f.Marked(mi::window_toggle_ViewStatusBar3));
    for (const TMenuId name : {mi::OPTIONS_Toggle_AutohideThumbnails1, mi::OPTIONS_Toggle_AutohideToolbar1,
                             mi::OPTIONS_Toggle_AutohideMemoField1, mi::OPTIONS_Toggle_AutohideMainimageInfo})
        EXPECT_TRUE(f.Marked(name)) << name;
    EXPECT_TRUE(f.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    f.Click(mi::Window_radio_Normal1);
    EXPECT_FALSE(f.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

// The first call must mark screen mode, drop the frame, keep the window shown, hide the status
// panel and mark the four autohide items.
TEST_F(MenuBehaviour, ScreenModeArrangesFullScreenAndLeavesAFramedNormalWindow)
{
    TTestForm& f = F.Start();
    // The item is hidden and disabled in the description: only code reaches its handler.
    f.WINDOW_Toggle_ScreenMode1Click(&f);
    EXPECT_TRUE(f.Marked(mi::WINDOW_Toggle_ScreenMode1));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.Panel1->isHidden());
    for (const TMenuId name : {mi::OPTIONS_Toggle_AutohideThumbnails1, mi::OPTIONS_Toggle_AutohideToolbar1,
                             mi::OPTIONS_Toggle_AutohideMemoField1, mi::OPTIONS_Toggle_AutohideMainimageInfo})
        EXPECT_TRUE(f.Marked(name)) << name;
    f.Click(mi::window_radio_Maximize1);
    ASSERT_TRUE(f.windowState() & Qt::WindowMaximized);

    // Leaving screen mode from a maximised window must return a framed, normal window, neither
    // maximised nor full screen.
    f.WINDOW_Toggle_ScreenMode1Click(&f);
    EXPECT_FALSE(f.Marked(mi::WINDOW_Toggle_ScreenMode1));
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // The areas it hid stay hidden until their view items are clicked.
    EXPECT_FALSE(f.Marked(mi::window_toggle_ViewTitleBar1));
    EXPECT_TRUE(f.Panel1->isHidden());
    f.Click(mi::window_toggle_ViewStatusBar3);
    EXPECT_FALSE(f.Panel1->isHidden());
}

// With no current row, SelectOne selects nothing. Row 1 is then made current with NoUpdate so the
// selection stays at all three, and DeselectOne drops only that row (3 to 2); after DeselectAll,
// SelectOne selects that current row alone (1). A disabled list ignores SelectAll, so 1 stays.
TEST_F(MenuBehaviour, SelectionCommandsNeedAnEnabledListAndACurrentEntry)
{
    F.Touch(F.Pictures + "a.jpg");
    F.Touch(F.Pictures + "b.png");
    F.Touch(F.Pictures + "c.bmp");
    TTestForm& f = F.Start();
    ASSERT_EQ(f.ListBox1->count(), 3);
    f.ListBox1->setCurrentRow(-1);
    f.Click(mi::EDIT_SelectOne1);
    EXPECT_TRUE(f.ListBox1->selectedItems().isEmpty());
    f.Click(mi::EDIT_SelectAll1);
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 3);
    f.ListBox1->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    f.Click(mi::EDIT_DeselectOne1);
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 2);
    f.Click(mi::EDIT_DeselectAll1);
    EXPECT_TRUE(f.ListBox1->selectedItems().isEmpty());
    f.Click(mi::EDIT_SelectOne1);
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 1);
    f.ListBox1->setEnabled(false);
    f.Click(mi::EDIT_SelectAll1);
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 1);
}

// Three clicks cycle the quality through Medium, Low and High, and the caption shown is on the
// submenu item, not on the clicked one; after the full cycle the stored quality and the button's
// image are pinned.
TEST_F(MenuBehaviour, LoadQualityCyclesAndThumbnailSizeSteps)
{
    TTestForm& f = F.Start();
    const char* const words[] = {"Medium", "Low", "High"};
    for (const char* w : words) {
        f.Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);
        EXPECT_EQ(f.Item(mi::OPTIONS_SUBMENU_SetMainImageDecodingQuality1).Caption(), std::string("Toggle Jpeg Loading Quality: ") + w);
    }
    EXPECT_EQ(f.Settings.loadJpegQuality, 0);
    EXPECT_EQ(f.SpeedButton11->ImageIndex, 116);
    f.Click(mi::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1);
    EXPECT_EQ(f.Settings.thumbnailDimension, 187);
    f.Click(mi::OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1);
    EXPECT_EQ(f.Settings.thumbnailDimension, 149);
}

}  // namespace

// Commands bind their rows in several places (the table itself, the dialog table, the option and
// plug-in binders); a row whose handler none of them binds would be a dead menu item.
TEST(MenuTable, EveryDescribedHandlerIsBoundOnABuiltWindow)
{
    // Every row that names a handler must have an OnClick on a built window, whichever binder set
    // it; ItemNamed also fails for a row whose name has no item.
    TFormFixture F;
    TTestForm& f = F.Create();
    for (size_t i = 0; i < MenuTableSize; ++i) {
        const TMenuRow& row = MenuTable[i];
        if (std::string(row.HandlerName).empty())
            continue;
        EXPECT_TRUE(static_cast<bool>(f.ItemNamed(row.Name).OnClick)) << row.Name << " -> " << row.HandlerName;
    }
}

// Code reaches items by TMenuId, the window keeps them in build order: the two must agree row for
// row, or a command would click its neighbour.
TEST(MenuTable, EveryIdReachesTheItemOfItsOwnRow)
{
    // Size equality is asserted first, so casting each index to a TMenuId stays within the
    // window's items. Id i must name row i and reach the same item object as a lookup by that
    // row's name.
    TFormFixture F;
    TTestForm& f = F.Create();
    ASSERT_EQ(f.MenuItems().size(), MenuTableSize);
    for (size_t i = 0; i < MenuTableSize; ++i) {
        const auto id = static_cast<TMenuId>(i);
        EXPECT_STREQ(MenuItemName(id), MenuTable[i].Name);
        EXPECT_EQ(&f.Item(id), f.FindItem(MenuTable[i].Name)) << MenuTable[i].Name;
    }
}
