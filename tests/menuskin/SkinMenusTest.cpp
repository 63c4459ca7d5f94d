// The skinned main menu component: start-up flags, effective style, hooking the items' handlers, refresh
// rules, the draw module's lifetime, the item queries and the drop-down window style.
#include <QEvent>
#include <gtest/gtest.h>

#include "SkLayeredWindows.h"
#include "SkinTestUtil.h"

namespace {

TEST(SkinVersionFlags, FromTheRunningVersion)
{
    // Each row gives a version (major, minor, platform) and the three flags expected from it. For
    // example, 5.0 on platform 2 sets Win98Plus and Win2K but not WinXP, while 5.1 on platform 1
    // sets only Win98Plus.
    struct Case {
        int Major, Minor, Platform;
        bool Win98Plus, WinXP, Win2K;
    };
    const Case cases[] = {
        {4, 0, 1, false, false, false}, {4, 10, 1, true, false, false}, {5, 0, 2, true, false, true},
        {5, 1, 2, true, true, true},    {5, 2, 2, true, true, true},    {6, 0, 2, true, false, true},
        {6, 1, 2, true, true, true},    {10, 0, 2, true, false, true},  {5, 1, 1, true, false, false},
    };
    for (const Case& c : cases) {
        const TSkVersionFlags f = SkinVersionFlags(c.Major, c.Minor, c.Platform);
        EXPECT_EQ(f.Win98Plus, c.Win98Plus) << c.Major << "." << c.Minor << "/" << c.Platform;
        EXPECT_EQ(f.WinXP, c.WinXP) << c.Major << "." << c.Minor << "/" << c.Platform;
        EXPECT_EQ(f.Win2K, c.Win2K) << c.Major << "." << c.Minor << "/" << c.Platform;
    }
}

TEST(SkinVersionFlags, AutoStyleFollowsWinXP)
{
    TSkinnedMenu m;
    m.Menu->SetMenuStyle(msAuto);
    struct Case {
        int Major, Minor;
        TSkMenuStyle Effective;
    };
    // With msAuto, the effective style is msWindowsXP only for 5.1. Versions 6.0 and 10.0 give
    // msStandard, as their WinXP flag is false in the table above. The stored style stays msAuto
    // throughout.
    for (const Case& c : {Case{5, 1, msWindowsXP}, Case{6, 0, msStandard}, Case{10, 0, msStandard}}) {
        SetSkinVersion(c.Major, c.Minor, 2);
        EXPECT_EQ(m.Menu->GetEffectiveMenuStyle(), c.Effective) << c.Major << "." << c.Minor;
        EXPECT_EQ(m.Menu->GetMenuStyle(), msAuto);
    }
    // An explicit style overrides the version: msStandard holds even on 5.1.
    m.Menu->SetMenuStyle(msStandard);
    SetSkinVersion(5, 1, 2);
    EXPECT_EQ(m.Menu->GetEffectiveMenuStyle(), msStandard);
}

class SkinMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version is global state that other tests change, so each test starts from 5.1 on
        // platform 2.
        SetSkinVersion(5, 1, 2);
        InitSkLayeredWindows(true);
        M = std::make_unique<TSkinnedMenu>();
        Item = M->Add(M->File, "&Open", "", "Ctrl+O");
        // A "-" caption makes a separator whose text is the hint, so this separator carries a
        // caption band.
        Sep = M->Add(M->File, "-", "Image Operations");
        M->File->setObjectName("file");
        // The counter sees every StyleChange event sent to the drop-down. The tests use that count
        // as the number of rebuilds the menu caused.
        M->File->installEventFilter(&Counter);
    }
    static bool Hooked(const QAction* A)
    {
        // Asked with false, so an item the skin never touched has no extra and counts as unhooked.
        // Only an item with both handlers set counts as hooked.
        const TMenuItemExtra* e = TMenuItemExtra::Of(A, false);
        return e && e->OnAdvancedDrawItem && e->OnMeasureItem;
    }
    std::unique_ptr<TSkinnedMenu> M;
    QAction* Item = nullptr;
    QAction* Sep = nullptr;
    StyleChangeCounter Counter;
};

TEST_F(SkinMenu, LoadedHooksEveryItemThenPresent)
{
    M->Menu->Loaded();
    EXPECT_TRUE(Hooked(M->File->menuAction()));
    EXPECT_TRUE(Hooked(Item));
    EXPECT_TRUE(Hooked(Sep));
    // Items added after Loaded are hooked only while RehookNewItems is set.
    QAction* later = M->Add(M->File, "Plug-in entry");
    EXPECT_FALSE(Hooked(later)) << "items added at run time keep the platform's drawing";
    M->Menu->RehookNewItems = true;
    QAction* rehooked = M->Add(M->File, "Another entry");
    EXPECT_TRUE(Hooked(rehooked));
}

TEST_F(SkinMenu, NothingIsHookedWhileTheDescriptionIsRead)
{
    // While Loading is set, HookItems does nothing even when handed the menu's own handlers;
    // Loaded then hooks the item.
    M->Menu->Loading = true;
    M->Menu->HookItems(nullptr, true, true, M->Menu->AdvancedDrawItemHandler(), M->Menu->MeasureItemHandler());
    EXPECT_FALSE(Hooked(Item));
    M->Menu->Loaded();
    EXPECT_TRUE(Hooked(Item));
}

TEST_F(SkinMenu, OwnHandlersAreKept)
{
    int ownDraws = 0, ownMeasures = 0;
    // Own handlers are set before Loaded, so the skin sees them when it hooks.
    TMenuItemExtra::Of(Item)->OnDrawItem.Handler = [&](QAction*, TCanvas&, const TRect&, bool) { ++ownDraws; };
    TMenuItemExtra::Of(Sep)->OnMeasureItem.Handler = [&](QAction*, TCanvas&, int&, int&) { ++ownMeasures; };
    M->Menu->Loaded();
    const TMenuItemExtra* item = TMenuItemExtra::Of(Item, false);
    EXPECT_FALSE(item->OnAdvancedDrawItem) << "an item with its own draw handler is drawn by it only";
    EXPECT_TRUE(item->OnMeasureItem);
    const TMenuItemExtra* sep = TMenuItemExtra::Of(Sep, false);
    EXPECT_TRUE(sep->OnAdvancedDrawItem);
    // The skin hooks its draw handler but leaves the measure slot without code, so the item's own
    // measure handler stays in use.
    EXPECT_EQ(sep->OnMeasureItem.Code, nullptr) << "its own measure handler";
    // Asking Qt for the separator's geometry makes it measure, which must reach the item's own
    // handler.
    M->File->actionGeometry(Sep);
    EXPECT_GT(ownMeasures, 0);
}

TEST_F(SkinMenu, HookingTwiceReplacesNothing)
{
    M->Menu->Loaded();
    // A second menu's handlers run the same routines: the items stay with the first menu.
    TComponent owner;
    TSkBarMainMenu other(&owner);
    // The other menu's handlers run the same routines, so hooking with them keeps the first menu
    // as the handlers' data.
    M->Menu->HookItems(Item, false, false, other.AdvancedDrawItemHandler(), other.MeasureItemHandler());
    EXPECT_EQ(TMenuItemExtra::Of(Item)->OnAdvancedDrawItem.Data, M->Menu);
    EXPECT_EQ(TMenuItemExtra::Of(Item)->OnMeasureItem.Data, M->Menu);
    TCountingModule module;
    // Setting a draw module does not rehook either.
    M->Menu->SetDrawModule(&module);
    EXPECT_EQ(TMenuItemExtra::Of(Item)->OnAdvancedDrawItem.Data, M->Menu);
    // The module is detached while both it and the menu still exist.
    M->Menu->SetDrawModule(nullptr);
}

TEST(SkinMenuEmpty, LoadedWithoutItems)
{
    TComponent owner;
    TSkBarMainMenu menu(&owner);
    // A menu with no items still loads and turns owner-draw on.
    EXPECT_NO_THROW(menu.Loaded());
    EXPECT_TRUE(menu.OwnerDraw());
    EXPECT_TRUE(menu.Items().isEmpty());
}

TEST_F(SkinMenu, AHiddenFirstItemStaysHidden)
{
    M->File->menuAction()->setVisible(false);
    M->Menu->Loaded();
    EXPECT_FALSE(M->File->menuAction()->isVisible());
}

TEST_F(SkinMenu, RefreshRules)
{
    M->Menu->Loaded();
    struct Case {
        const char* Name;
        std::function<void(TSkBarMainMenu&)> Change;
        int Rebuilds;
    };
    // Each row changes one setting and gives how many StyleChange events the drop-down then gets.
    // Setting the style it already has (msStandard from the fixture) or the same font choice
    // rebuilds nothing, and a new menu font height does not rebuild the drop-down. Either refresh
    // flag rebuilds it once.
    const Case cases[] = {
        {"same style", [](TSkBarMainMenu& m) { m.SetMenuStyle(msStandard); }, 0},
        {"other style", [](TSkBarMainMenu& m) { m.SetMenuStyle(msWindowsXP); }, 1},
        {"same font choice", [](TSkBarMainMenu& m) { m.SetUseSystemFont(true); }, 0},
        {"menu font", [](TSkBarMainMenu& m) { m.MenuFont()->SetHeight(-20); }, 0},
        {"rebuild", [](TSkBarMainMenu& m) { m.Refresh(true, false); }, 1},
        {"redraw", [](TSkBarMainMenu& m) { m.Refresh(false, true); }, 1},
    };
    for (const Case& c : cases) {
        // Resetting the count per row keeps each row's count separate from the earlier rows.
        Counter.Count = 0;
        c.Change(*M->Menu);
        EXPECT_EQ(Counter.Count, c.Rebuilds) << c.Name;
    }
    // Refresh without flags redraws only the bar of a menu shown in a window; the drop-downs keep
    // their layout either way.
    EXPECT_TRUE(M->Menu->BarProtected()->Dirty());
}

// Counts the refreshes the setters ask for.
class TRefreshCountingMenu : public TSkBarMainMenu {
public:
    using TSkBarMainMenu::TSkBarMainMenu;
    // Counts the calls of the virtual Refresh, then forwards them so the menu behaves as before.
    int Refreshes = 0;
    void Refresh(bool RebuildBar, bool Redraw) override
    {
        ++Refreshes;
        TSkBarMainMenu::Refresh(RebuildBar, Redraw);
    }
};

TEST(SkinMenuSetters, WhichSettersRefresh)
{
    struct Case {
        const char* Name;
        std::function<void(TSkBarMainMenu&)> Change;
        int Refreshes;
    };
    // Each row starts from a new menu, whose style is msAuto, so setting msAuto again asks for no
    // refresh. A different style asks for two refreshes, each font setter asks for one, and a
    // separator colour asks for none.
    const Case cases[] = {
        {"same style", [](TSkBarMainMenu& m) { m.SetMenuStyle(msAuto); }, 0},
        {"other style", [](TSkBarMainMenu& m) { m.SetMenuStyle(msStandard); }, 2},
        {"same font choice", [](TSkBarMainMenu& m) { m.SetUseSystemFont(true); }, 1},
        {"menu font copied", [](TSkBarMainMenu& m) { TFont f; f.SetName("Arial"); m.SetMenuFont(&f); }, 1},
        {"separator colour", [](TSkBarMainMenu& m) { m.Separators()->SetGradientEnd(clRed); }, 0},
    };
    for (const Case& c : cases) {
        TComponent owner;
        // The owner frees the menu when it leaves scope at the end of each row.
        auto* menu = new TRefreshCountingMenu(&owner);
        c.Change(*menu);
        EXPECT_EQ(menu->Refreshes, c.Refreshes) << c.Name;
    }
}

TEST_F(SkinMenu, ChangingTheStyleRelaysTheDropDown)
{
    QAction* plain = M->Add(M->File, "-");
    M->Menu->Loaded();
    // A plain separator is 12 pixels high in the standard style. After switching to msWindowsXP it
    // is 9, and the captioned one is 14, so the drop-down was laid out again.
    EXPECT_EQ(M->File->actionGeometry(plain).height(), 12);
    M->Menu->SetMenuStyle(msWindowsXP);
    EXPECT_EQ(M->File->actionGeometry(plain).height(), 9);
    EXPECT_EQ(M->File->actionGeometry(Sep).height(), 14);
}

TEST_F(SkinMenu, DrawModuleLifetime)
{
    M->Menu->Loaded();
    {
        // A module with another owner than the menu's.
        TComponent elsewhere;
        // The module belongs to another owner, so freeing that owner frees the module while the
        // menu lives on.
        auto* module = new TCountingModule(&elsewhere);
        module->Description = "test module";
        M->Menu->SetDrawModule(module);
        EXPECT_EQ(module->Menu, M->Menu);
        EXPECT_EQ(M->Menu->DrawModule(), module);
        // The count is reset inside the scope, so only what freeing the module causes is checked
        // afterwards.
        Counter.Count = 0;
    }
    // Freeing the module clears the menu's link to it without a rebuild.
    EXPECT_EQ(M->Menu->DrawModule(), nullptr);
    EXPECT_EQ(Counter.Count, 0) << "no refresh";

    // Here the module outlives the menu: freeing the menu's owner must clear the module's back
    // link.
    TCountingModule survivor;
    {
        TComponent owner;
        auto* menu = new TSkBarMainMenu(&owner);
        menu->SetDrawModule(&survivor);
        EXPECT_EQ(survivor.Menu, menu);
    }
    EXPECT_EQ(survivor.Menu, nullptr) << "a freed menu is let go";
}

TEST_F(SkinMenu, AbstractModuleCallsFail)
{
    TSkSkinMenusDrawModule module;
    TCanvas c;
    int w = 0, h = 0;
    bool def = true;
    // The base module does not implement measuring or drawing, so both calls throw EAbstractError.
    EXPECT_THROW(module.MeasureItem(Item, c, w, h, false, def), EAbstractError);
    EXPECT_THROW(module.DrawItem(Item, c, TRect{}, 0, false, def), EAbstractError);
}

TEST_F(SkinMenu, ItemQueries)
{
    // Builds a sub-menu under File and a second top-level drop-down, Edit. Queries then have to
    // walk nested menus and choose between drop-downs.
    QMenu* sub = TOwnerDrawMenuBar::NewDropDown(QStringLiteral("Sub"), M->File);
    M->File->addMenu(sub);
    QAction* deep = M->Add(sub, "Deep");
    QMenu* edit = TOwnerDrawMenuBar::NewDropDown(QStringLiteral("&EDIT"), M->Menu->MenuBar());
    M->Menu->MenuBar()->addMenu(edit);
    QAction* undo = M->Add(edit, "&Undo");

    // The owning menu is found even from an item two levels down, and a null item gives null.
    EXPECT_EQ(GetItemMenu(deep), M->Menu);
    EXPECT_EQ(GetItemMenu(nullptr), nullptr);
    EXPECT_EQ(GetItemSkinMenusIntf(Item), M->Menu);
    TComponent plain;
    EXPECT_EQ(GetSkinMenusIntf(&plain), nullptr);
    EXPECT_TRUE(IsTopLevelItem(M->File->menuAction()));
    EXPECT_FALSE(IsTopLevelItem(Item));
    EXPECT_EQ(GetFirstVisibleTopItem(M->Menu), M->File->menuAction());
    EXPECT_TRUE(IsItemInFirstDropDown(M->Menu, Item));
    // Only items directly in the first visible drop-down count; items of its sub-menus do not.
    EXPECT_FALSE(IsItemInFirstDropDown(M->Menu, deep)) << "deeper sub-menus are not in it";
    EXPECT_FALSE(IsItemInFirstDropDown(M->Menu, undo));
    // Hiding File makes Edit the first visible top item, so Edit's items count as in the first
    // drop-down.
    M->File->menuAction()->setVisible(false);
    EXPECT_EQ(GetFirstVisibleTopItem(M->Menu), edit->menuAction());
    EXPECT_TRUE(IsItemInFirstDropDown(M->Menu, undo));
    // File is shown again so the column checks below run in it.
    M->File->menuAction()->setVisible(true);

    QAction* second = M->Add(M->File, "Second column");
    QAction* after = M->Add(M->File, "After");
    EXPECT_FALSE(IsItemInLaterColumn(after));
    // A break on "second" starts a new column: it and every item after it are in a later column,
    // while the items before it are not.
    TMenuItemExtra::Of(second)->Break = mbBreak;
    EXPECT_FALSE(IsItemInLaterColumn(Item));
    EXPECT_TRUE(IsItemInLaterColumn(second));
    EXPECT_TRUE(IsItemInLaterColumn(after));
    second->setVisible(false);
    EXPECT_FALSE(IsItemInLaterColumn(after)) << "a hidden break counts for nothing";
}

TEST_F(SkinMenu, LayeredDropDownBecomesOpaque)
{
    M->Menu->Loaded();
    QWidget layered, plain;
    SetWindowLayered(&layered, true);
    // The window is made layered with alpha 100 before the call.
    SetLayeredWindowAttributes(&layered, 0, 100, LWA_ALPHA);
    // Given the menu's own Alpha, a layered drop-down turns opaque and stops being layered.
    SetMenuWindowAlpha(M->Menu, &layered, M->Menu->Alpha);
    EXPECT_DOUBLE_EQ(layered.windowOpacity(), 1.0);
    EXPECT_FALSE(IsWindowLayered(&layered));
    // A window that is not layered stays unlayered and opaque even with alpha 100.
    SetMenuWindowAlpha(M->Menu, &plain, 100);
    EXPECT_FALSE(IsWindowLayered(&plain)) << "a window that is not layered keeps its style";
    EXPECT_DOUBLE_EQ(plain.windowOpacity(), 1.0);

    // With the layered-window functions turned off, SetMenuWindowAlpha leaves a layered window
    // layered.
    InitSkLayeredWindows(false);
    SetWindowLayered(&layered, true);
    SetMenuWindowAlpha(M->Menu, &layered, 255);
    EXPECT_TRUE(IsWindowLayered(&layered)) << "without the platform function nothing changes";
    // The setting is global, so it is restored for the later tests.
    InitSkLayeredWindows(true);
}

}  // namespace
