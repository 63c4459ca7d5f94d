// The skinned main menu component: construction, hooking the items' handlers, refreshing, the draw
// module, the item queries, the drop-down window style and the start-up flags.
#include "SkinMenus.h"

#include <QMenu>
#include <QMenuBar>

#include "SkLayeredWindows.h"

bool Win98Plus = false;
bool WinXP = false;
bool Win2K = false;

TSkVersionFlags SkinVersionFlags(int Major, int Minor, int Platform)
{
    TSkVersionFlags f{};
    // Any major version above 4 counts, and 4 only with a minor above 0: 4.10 gives true, 4.0
    // gives false.
    f.Win98Plus = Major > 4 || (Major == 4 && Minor > 0);
    // The minor version must be above 0 whatever the major one: 6.0 and 10.0 do not count.
    f.WinXP = Platform == 2 && Major > 4 && Minor > 0;
    // Platform 2 with major 5 or more: 5.0 sets Win2K but not WinXP, and 5.1 sets both.
    f.Win2K = Major > 4 && Platform == 2;
    return f;
}

void SetSkinVersion(int Major, int Minor, int Platform)
{
    const TSkVersionFlags f = SkinVersionFlags(Major, Minor, Platform);
    Win98Plus = f.Win98Plus;
    WinXP = f.WinXP;
    Win2K = f.Win2K;
}

void InitSkinMenus()
{
    // The layered-window lookup runs before the version flags are set; the two steps write
    // different globals.
    InitSkLayeredWindows();
    const TWin32Version v = Win32Version();
    SetSkinVersion(v.Major, v.Minor, v.Platform);
}

// ---- The component ----

namespace {

// The identities of the two routines the menu installs on items.
const char AdvancedDrawItemCode = 0;
// Only the addresses of these two constants are used, as the Code of the handlers. They are
// separate objects, so the two addresses differ, and every menu's handler of one kind carries the
// same address.
const char MeasureItemCode = 0;

}  // namespace

TSkCustomBarMainMenu::TSkCustomBarMainMenu(TComponent* AOwner) : TComponent(AOwner)
{
    // The bar is made here and deleted by the destructor. FMenuBar is a QPointer, so it reads as
    // null if the widget is destroyed elsewhere first, and the members that use it check for that.
    FMenuBar = new TOwnerDrawMenuBar;
    FMenuBar->MenuComponent = this;
    FMenuBar->OnMenuChanged = [this](QAction* Source) { MenuChanged(Source); };
    SetOwnerDraw(true);
    FBarProtected = std::make_unique<TSkBarProtected>(this);
    FBar = std::make_unique<TSkBar>(this);
    FSeparators = std::make_unique<TSkSeparators>(this);
    FMenuFont = std::make_unique<TFont>();
    // A change to the menu font, including one caused by SetMenuFont's Assign, refreshes the bar
    // through MenuFontChanged.
    FMenuFont->OnChange = [this](TObject* Sender) { MenuFontChanged(Sender); };
}

TSkCustomBarMainMenu::~TSkCustomBarMainMenu()
{
    FBarProtected.reset();
    FBar.reset();
    FSeparators.reset();
    FMenuFont.reset();
    // A module outliving its menu must not keep pointing at it.
    if (FDrawModule) {
        // The module's Menu is cleared only if it still names this menu, since it may since have
        // been handed to another one.
        if (FDrawModule->Menu == this)
            FDrawModule->Menu = nullptr;
        FDrawModule->RemoveFreeNotification(this);
        FDrawModule = nullptr;
    }
    // The items, and the handlers bound to this menu, go with the menu.
    if (FMenuBar) {
        // The back pointer and the change callback are cleared before the delete, so nothing the
        // bar does while it is destroyed reaches this half-destroyed menu.
        FMenuBar->MenuComponent = nullptr;
        FMenuBar->OnMenuChanged = nullptr;
        delete FMenuBar.data();
    }
}

QList<QAction*> TSkCustomBarMainMenu::Items() const { return FMenuBar ? FMenuBar->actions() : QList<QAction*>{}; }

TCustomImageList* TSkCustomBarMainMenu::Images() const { return FMenuBar ? FMenuBar->Images : nullptr; }

void TSkCustomBarMainMenu::SetImages(TCustomImageList* Value)
{
    if (FMenuBar) {
        FMenuBar->Images = Value;
        FMenuBar->UpdateItems();
    }
}

bool TSkCustomBarMainMenu::OwnerDraw() const { return FMenuBar && FMenuBar->OwnerDraw; }

void TSkCustomBarMainMenu::SetOwnerDraw(bool Value)
{
    if (FMenuBar && FMenuBar->OwnerDraw != Value) {
        FMenuBar->OwnerDraw = Value;
        FMenuBar->UpdateItems();
    }
}

// Code and Data together name the routine and the menu it is bound to; HookItems compares only
// Code.
TMenuItemHandler<TAdvancedMenuDrawItemEvent> TSkCustomBarMainMenu::AdvancedDrawItemHandler()
{
    TMenuItemHandler<TAdvancedMenuDrawItemEvent> h;
    h.Handler = [this](QAction* Sender, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState State) {
        DoAdvancedDrawItem(Sender, ACanvas, ARect, State);
    };
    h.Code = &AdvancedDrawItemCode;
    h.Data = this;
    return h;
}

TMenuItemHandler<TMenuMeasureItemEvent> TSkCustomBarMainMenu::MeasureItemHandler()
{
    TMenuItemHandler<TMenuMeasureItemEvent> h;
    h.Handler = [this](QAction* Sender, TCanvas& ACanvas, int& Width, int& Height) {
        DoMeasureItem(Sender, ACanvas, Width, Height);
    };
    h.Code = &MeasureItemCode;
    h.Data = this;
    return h;
}

void TSkCustomBarMainMenu::ToggleFirstItem()
{
    const QList<QAction*> items = Items();
    if (items.isEmpty())
        return;
    // Hiding and showing an item has the platform lay out the whole menu again; the item keeps
    // the visibility it had.
    QAction* first = items.first();
    const bool visible = first->isVisible();
    first->setVisible(!visible);
    first->setVisible(visible);
}

void TSkCustomBarMainMenu::Loaded()
{
    // Loading is cleared first because HookItems leaves every item alone while it is set.
    Loading = false;
    SetOwnerDraw(true);
    // Every item in the tree is hooked, and each one keeps any draw or measure handler of its own.
    HookItems(nullptr, true, true, AdvancedDrawItemHandler(), MeasureItemHandler());
    ToggleFirstItem();
    Refresh(false, false);
}

void TSkCustomBarMainMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    // Only the pointer is dropped; the module is going away, so neither its Menu nor its free
    // notification is touched.
    if (FDrawModule && AComponent == FDrawModule && Operation == opRemove)
        FDrawModule = nullptr;
    TComponent::Notification(AComponent, Operation);
}

void TSkCustomBarMainMenu::MenuChanged(QAction* Source)
{
    // Only the reported item itself is hooked, not its children, and only when RehookNewItems is
    // set.
    if (RehookNewItems && Source)
        HookItems(Source, true, true, AdvancedDrawItemHandler(), MeasureItemHandler());
}

void TSkCustomBarMainMenu::Refresh(bool RebuildBar, bool Redraw) { RefreshBarMenu(this, RebuildBar, Redraw); }

void TSkCustomBarMainMenu::MenuFontChanged(TObject*) { Refresh(false, false); }

void TSkCustomBarMainMenu::SetMenuStyle(TSkMenuStyle Value)
{
    if (Value == FMenuStyle)
        return;
    // The first call redraws the bar of a menu shown in a window. The second marks the bar cache
    // for rebuilding and has every item measured and drawn again.
    FMenuStyle = Value;
    Refresh(false, false);
    Refresh(true, true);
}

void TSkCustomBarMainMenu::SetUseSystemFont(bool Value)
{
    FUseSystemFont = Value;
    Refresh(false, false);
}

void TSkCustomBarMainMenu::SetDrawModule(TSkSkinMenusDrawModule* Value)
{
    // The old module is released even when Value is that same module, which then gets Menu and the
    // notification back at once.
    if (FDrawModule) {
        FDrawModule->Menu = nullptr;
        FDrawModule->RemoveFreeNotification(this);
    }
    FDrawModule = Value;
    if (Value) {
        Value->Menu = this;
        // Told when the module is freed, whoever owns it.
        Value->FreeNotification(this);
    }
    // Hooking, the relayout by ToggleFirstItem and the full refresh also run when Value is
    // nullptr.
    HookItems(nullptr, true, true, AdvancedDrawItemHandler(), MeasureItemHandler());
    ToggleFirstItem();
    Refresh(true, true);
}

void TSkCustomBarMainMenu::DoMeasureItem(QAction* Sender, TCanvas& ACanvas, int& Width, int& Height)
{
    // The side bar counts only for direct children of the first visible top-level item; items of
    // the other drop-downs and of submenus measure as if there were no bar.
    const bool barVisible = FBar->Visible() && IsItemInFirstDropDown(this, Sender);
    MeasureBarMenuItem(Sender, ACanvas, Width, Height, barVisible);
}

void TSkCustomBarMainMenu::DoAdvancedDrawItem(QAction* Sender, TCanvas& ACanvas, const TRect& ARect,
                                              TOwnerDrawState State)
{
    const bool barVisible = FBar->Visible() && IsItemInFirstDropDown(this, Sender);
    DrawBarMenuItem(Sender, ACanvas, ARect, State, barVisible);
}

void TSkCustomBarMainMenu::HookItems(QAction* Item, bool Recursive, bool KeepExisting,
                                     const TMenuItemHandler<TAdvancedMenuDrawItemEvent>& AdvancedDrawItem,
                                     const TMenuItemHandler<TMenuMeasureItemEvent>& MeasureItem)
{
    auto treat = [&](QAction* a) {
        // Nothing is hooked while the window description is being read; Loaded hooks all items
        // afterwards.
        if (Loading)
            return;
        TMenuItemExtra* extra = TMenuItemExtra::Of(a);
        // An item that already carries a draw handler with this Code is left entirely as it is,
        // measure handler included. Every skinned menu's handler has the same Code, so an item
        // hooked by another such menu is skipped too.
        if (extra->OnAdvancedDrawItem && extra->OnAdvancedDrawItem.Code == AdvancedDrawItem.Code)
            return;
        // With KeepExisting an item's own handler stays: an item with OnMeasureItem keeps it, and
        // one with OnDrawItem or OnAdvancedDrawItem gets no advanced draw handler. Without
        // KeepExisting both are overwritten.
        if (!(KeepExisting && extra->OnMeasureItem))
            extra->OnMeasureItem = MeasureItem;
        if (!(KeepExisting && (extra->OnAdvancedDrawItem || extra->OnDrawItem)))
            extra->OnAdvancedDrawItem = AdvancedDrawItem;
    };
    // A given Item is treated alone, and Recursive is not used then.
    if (Item) {
        treat(Item);
        return;
    }
    // Depth first; the depth bound only guards against a drop-down that holds itself.
    std::function<void(QAction*, int)> walk = [&](QAction* a, int depth) {
        treat(a);
        // Top-level items are at depth 0, so descendants down to depth 64 are reached; without
        // Recursive only the bar's own items are hooked.
        if (Recursive && depth < 64)
            for (QAction* child : MenuItemChildren(a))
                walk(child, depth + 1);
    };
    for (QAction* a : Items())
        walk(a, 0);
}

void TSkCustomBarMainMenu::UpdateItems()
{
    if (FMenuBar)
        FMenuBar->UpdateItems();
}

void TSkCustomBarMainMenu::ResetBar()
{
    FBarProtected->Reset();
    UpdateItems();
}

TSkMenuStyle TSkCustomBarMainMenu::GetEffectiveMenuStyle() const
{
    // msAuto picks the XP look only when the WinXP start-up flag is set.
    if (FMenuStyle == msAuto)
        return WinXP ? msWindowsXP : msStandard;
    return FMenuStyle;
}

// ---- Item queries ----

ISkinMenusIntf* GetSkinMenusIntf(TObject* Object) { return dynamic_cast<TSkCustomBarMainMenu*>(Object); }

TSkCustomBarMainMenu* GetItemMenu(const QAction* Item)
{
    TOwnerDrawMenuBar* bar = MenuItemMainMenu(Item);
    // Returns null when the item has no main menu bar, or when the bar's component is not a
    // skinned menu.
    return bar ? dynamic_cast<TSkCustomBarMainMenu*>(bar->MenuComponent) : nullptr;
}

ISkinMenusIntf* GetItemSkinMenusIntf(const QAction* Item) { return GetItemMenu(Item); }

bool IsTopLevelItem(const QAction* Item) { return qobject_cast<QMenuBar*>(MenuItemContainer(Item)) != nullptr; }

QAction* GetFirstVisibleTopItem(const TSkCustomBarMainMenu* Menu)
{
    if (!Menu)
        return nullptr;
    // Hidden items are skipped: with top items A (hidden) and B (visible), B is returned.
    for (QAction* a : Menu->Items())
        if (a->isVisible())
            return a;
    return nullptr;
}

bool IsItemInFirstDropDown(const TSkCustomBarMainMenu* Menu, const QAction* Item)
{
    if (!Item)
        return false;
    QAction* top = GetFirstVisibleTopItem(Menu);
    // Only direct children count, so an item of a submenu inside the first drop-down has another
    // parent and gives false.
    return top && MenuItemParent(Item) == top;
}

bool IsItemInLaterColumn(const QAction* Item)
{
    if (!MenuItemContainer(Item))
        return false;
    const QList<QAction*> siblings = MenuItemSiblings(Item);
    // Walks from the item itself back to the first sibling. In [a, b with a break, c], both b and
    // c give true and a gives false. An item not among its siblings starts at -1 and gives false.
    for (qsizetype i = siblings.indexOf(const_cast<QAction*>(Item)); i >= 0; --i)
        if (siblings.at(i)->isVisible() && MenuItemBreak(siblings.at(i)) != mbNone)
            return true;
    return false;
}

void RefreshBarMenu(ISkinMenusIntf* Intf, bool RebuildBar, bool Redraw)
{
    if (!Intf)
        return;
    if (RebuildBar) {
        // Marking the cache dirty and invalid makes the next DrawBarStep resize it to the
        // drop-down and render it again.
        TSkBarProtected* cache = Intf->GetBarProtected();
        cache->SetDirty(true);
        cache->Valid = false;
    }
    if (RebuildBar || Redraw) {
        // Updating the items measures and draws them again, so the bar-only redraw below is
        // skipped.
        Intf->UpdateItems();
        return;
    }
    TOwnerDrawMenuBar* bar = Intf->GetMenu()->MenuBar();
    // With neither flag set, only the menu bar is redrawn, and only when the bar is attached to a
    // window.
    if (bar && bar->WindowAttached())
        bar->DrawMenuBar();
}

void SetMenuWindowAlpha(ISkinMenusIntf* Intf, QWidget* Window, uint8_t Alpha)
{
    // Nothing happens when the layered-window function was not found at start-up.
    if (!Intf || !Window || !SkSetLayeredWindowAttributes)
        return;
    const bool layered = IsWindowLayered(Window);
    // Translucent drop-downs belong to popup menus, a class the skin does not have; a main menu's
    // drop-down is always shown opaque.
    (void)Alpha;
    if (layered) {
        // Full opacity is set before the layered style is taken off.
        SkSetLayeredWindowAttributes(Window, 0, 255, LWA_ALPHA);
        SetWindowLayered(Window, false);
    }
}

void UpdateMenuWindowRegion(ISkinMenusIntf* Intf, QWidget* Window)
{
    // Window regions have no user: WindowRegion is never set.
    if (!Intf || !Window || !Intf->GetWindowRegion())
        return;
}
