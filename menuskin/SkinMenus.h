// The skinned main menu: the component that hooks its items' measuring and drawing and owns the look's
// settings, the interface through which the drawing routines reach them, the item queries they share,
// the start-up version flags, and the measuring, item drawing and side bar routines.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"
#include "Graphics.h"
#include "Menus.h"
#include "SkDrawModule.h"
#include "SkinMenusSettings.h"

enum TSkMenuStyle : uint8_t { msAuto, msStandard, msWindowsXP };

enum TBarPart : uint8_t { bpGradient, bpPicture, bpBackPicture, bpCaption };
// A set of bar parts in one byte, bit n for the value n.
using TBarParts = uint8_t;
constexpr TBarParts BarPart(TBarPart Part) { return static_cast<TBarParts>(1u << Part); }

using TOnBeforeDrawBarEvent = std::function<void(TObject* Sender, TCanvas& ACanvas, const TRect& ARect, bool& DefaultDraw)>;
using TOnAdvancedBeforeDrawBarEvent =
    std::function<void(TObject* Sender, TCanvas& ACanvas, const TRect& ARect, TBarParts& DrawParts)>;
using TOnAfterDrawBarEvent = std::function<void(TObject* Sender, TCanvas& ACanvas, const TRect& ARect)>;
using TOnMeasureMenuItemEvent = std::function<void(TObject* Sender, QAction* AMenuItem, TCanvas& ACanvas, int& Width,
                                                   int& Height, bool ABarVisible, bool& DefaultMeasure)>;

class TSkCustomBarMainMenu;

// The only road from the measuring and drawing routines to the settings of an item's menu. It never
// owns the menu (the class library's reference counting of interfaces has no part here).
class ISkinMenusIntf {
public:
    virtual ~ISkinMenusIntf() = default;
    virtual void UpdateItems() = 0;
    virtual void ResetBar() = 0;
    virtual TSkMenuStyle GetEffectiveMenuStyle() const = 0;
    virtual TSkCustomBarMainMenu* GetMenu() = 0;
    virtual TSkBar* GetBar() = 0;
    virtual TSkSeparators* GetSeparators() = 0;
    virtual TSkBarProtected* GetBarProtected() = 0;
    virtual void SetMenuWindow(QWidget* Window) = 0;
    virtual uint8_t GetAlpha() const = 0;
    virtual void SetAlpha(uint8_t Value) = 0;
    virtual bool GetWindowRegion() const = 0;
    virtual void SetWindowRegion(bool Value) = 0;
    virtual TFont* GetMenuFont() = 0;
    virtual void SetMenuFont(TFont* Value) = 0;
    virtual TSkMenuStyle GetMenuStyle() const = 0;
    virtual void SetMenuStyle(TSkMenuStyle Value) = 0;
    virtual bool GetUseSystemFont() const = 0;
    virtual void SetUseSystemFont(bool Value) = 0;
    virtual TOnBeforeDrawBarEvent GetOnBeforeDrawBar() const = 0;
    virtual void SetOnBeforeDrawBar(TOnBeforeDrawBarEvent Value) = 0;
    virtual TOnAdvancedBeforeDrawBarEvent GetOnAdvancedBeforeDrawBar() const = 0;
    virtual void SetOnAdvancedBeforeDrawBar(TOnAdvancedBeforeDrawBarEvent Value) = 0;
    virtual TOnAfterDrawBarEvent GetOnAfterDrawBar() const = 0;
    virtual void SetOnAfterDrawBar(TOnAfterDrawBarEvent Value) = 0;
    virtual TOnMeasureMenuItemEvent GetOnMeasureMenuItem() const = 0;
    virtual void SetOnMeasureMenuItem(TOnMeasureMenuItemEvent Value) = 0;
    virtual TSkSkinMenusDrawModule* GetDrawModule() const = 0;
    virtual void SetDrawModule(TSkSkinMenusDrawModule* Value) = 0;
};

// The owner-drawn main menu. The platform's main menu is the bar widget it owns (MenuBar); its items
// are the bar's actions and, below them, the actions of their drop-downs.
class TSkCustomBarMainMenu : public TComponent, public ISkinMenusIntf {
public:
    explicit TSkCustomBarMainMenu(TComponent* AOwner = nullptr);
    ~TSkCustomBarMainMenu() override;
    std::string ClassName() const override { return "TSkCustomBarMainMenu"; }

    // ---- The platform's main menu ----
    // The bar widget: the window's menu once a window takes it.
    TOwnerDrawMenuBar* MenuBar() const { return FMenuBar.data(); }
    // The items on the bar, in order.
    QList<QAction*> Items() const;
    TCustomImageList* Images() const;
    void SetImages(TCustomImageList* Value);
    bool OwnerDraw() const;
    void SetOwnerDraw(bool Value);
    // While set, the window description is still being read: items are not hooked yet.
    bool Loading = false;
    // The window description has been read: hooks every item, rebuilds the menu and refreshes.
    virtual void Loaded();

    // ---- Settings ----
    TSkBar* Bar() const { return FBar.get(); }
    void SetBar(TSkBar* Value) { FBar->Assign(Value); }
    TSkSeparators* Separators() const { return FSeparators.get(); }
    void SetSeparators(TSkSeparators* Value) { FSeparators->Assign(Value); }
    TSkBarProtected* BarProtected() const { return FBarProtected.get(); }
    TFont* MenuFont() const { return FMenuFont.get(); }
    TSkMenuStyle MenuStyle() const { return FMenuStyle; }
    bool UseSystemFont() const { return FUseSystemFont; }
    TSkSkinMenusDrawModule* DrawModule() const { return FDrawModule; }

    TOnBeforeDrawBarEvent OnBeforeDrawBar;
    TOnAdvancedBeforeDrawBarEvent OnAdvancedBeforeDrawBar;
    TOnAfterDrawBarEvent OnAfterDrawBar;
    TOnMeasureMenuItemEvent OnMeasureMenuItem;
    // Enables the window-region step; nothing in the program sets it.
    bool WindowRegion = false;
    // Opacity of the drop-down windows of popup menus.
    uint8_t Alpha = 255;
    // Items reported as added or changed after loading get the handlers too.
    bool RehookNewItems = false;

    // Rebuilds the bar cache (RebuildBar) and measures and draws every item again (either flag), or
    // only redraws the bar of a menu shown in a window.
    virtual void Refresh(bool RebuildBar, bool Redraw);

    // The handlers installed on items.
    void DoMeasureItem(QAction* Sender, TCanvas& ACanvas, int& Width, int& Height);
    void DoAdvancedDrawItem(QAction* Sender, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState State);
    // Installs the two handlers on Item, or on every item when Item is nullptr (depth first with
    // Recursive); with KeepExisting an item's own handlers stay.
    void HookItems(QAction* Item, bool Recursive, bool KeepExisting,
                   const TMenuItemHandler<TAdvancedMenuDrawItemEvent>& AdvancedDrawItem,
                   const TMenuItemHandler<TMenuMeasureItemEvent>& MeasureItem);
    TMenuItemHandler<TAdvancedMenuDrawItemEvent> AdvancedDrawItemHandler();
    TMenuItemHandler<TMenuMeasureItemEvent> MeasureItemHandler();

    // ---- ISkinMenusIntf ----
    void UpdateItems() override;
    void ResetBar() override;
    TSkMenuStyle GetEffectiveMenuStyle() const override;
    TSkCustomBarMainMenu* GetMenu() override { return this; }
    TSkBar* GetBar() override { return FBar.get(); }
    TSkSeparators* GetSeparators() override { return FSeparators.get(); }
    TSkBarProtected* GetBarProtected() override { return FBarProtected.get(); }
    void SetMenuWindow(QWidget*) override {}
    uint8_t GetAlpha() const override { return Alpha; }
    void SetAlpha(uint8_t Value) override { Alpha = Value; }
    bool GetWindowRegion() const override { return WindowRegion; }
    void SetWindowRegion(bool Value) override { WindowRegion = Value; }
    TFont* GetMenuFont() override { return FMenuFont.get(); }
    // Copies Value into the owned font; the font's change refreshes the menu.
    void SetMenuFont(TFont* Value) override { FMenuFont->Assign(Value); }
    TSkMenuStyle GetMenuStyle() const override { return FMenuStyle; }
    // A different value is stored and every item measured and drawn again; an equal one does nothing.
    void SetMenuStyle(TSkMenuStyle Value) override;
    bool GetUseSystemFont() const override { return FUseSystemFont; }
    // Stored, then a refresh, also when unchanged.
    void SetUseSystemFont(bool Value) override;
    TOnBeforeDrawBarEvent GetOnBeforeDrawBar() const override { return OnBeforeDrawBar; }
    void SetOnBeforeDrawBar(TOnBeforeDrawBarEvent Value) override { OnBeforeDrawBar = std::move(Value); }
    TOnAdvancedBeforeDrawBarEvent GetOnAdvancedBeforeDrawBar() const override { return OnAdvancedBeforeDrawBar; }
    void SetOnAdvancedBeforeDrawBar(TOnAdvancedBeforeDrawBarEvent Value) override { OnAdvancedBeforeDrawBar = std::move(Value); }
    TOnAfterDrawBarEvent GetOnAfterDrawBar() const override { return OnAfterDrawBar; }
    void SetOnAfterDrawBar(TOnAfterDrawBarEvent Value) override { OnAfterDrawBar = std::move(Value); }
    TOnMeasureMenuItemEvent GetOnMeasureMenuItem() const override { return OnMeasureMenuItem; }
    void SetOnMeasureMenuItem(TOnMeasureMenuItemEvent Value) override { OnMeasureMenuItem = std::move(Value); }
    TSkSkinMenusDrawModule* GetDrawModule() const override { return FDrawModule; }
    // Hooks the items again and refreshes the menu, also for the module it has already.
    void SetDrawModule(TSkSkinMenusDrawModule* Value) override;

protected:
    // A freed draw module is let go, without a refresh.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void MenuChanged(QAction* Source);
    void MenuFontChanged(TObject* Sender);

private:
    // Hides and shows the first item, which has the platform rebuild every item's entry.
    void ToggleFirstItem();
    QPointer<TOwnerDrawMenuBar> FMenuBar;
    std::unique_ptr<TSkBarProtected> FBarProtected;
    std::unique_ptr<TSkBar> FBar;
    std::unique_ptr<TSkSeparators> FSeparators;
    std::unique_ptr<TFont> FMenuFont;
    TSkMenuStyle FMenuStyle = msAuto;
    bool FUseSystemFont = true;
    TSkSkinMenusDrawModule* FDrawModule = nullptr;
};

// The component as the window description names it.
class TSkBarMainMenu : public TSkCustomBarMainMenu {
public:
    using TSkCustomBarMainMenu::TSkCustomBarMainMenu;
    std::string ClassName() const override { return "TSkBarMainMenu"; }
};

// ---- Start-up flags ----

extern bool Win98Plus;
extern bool WinXP;
extern bool Win2K;

struct TSkVersionFlags {
    bool Win98Plus;
    bool WinXP;
    bool Win2K;
};
// The flags from a major version, a minor version and a platform identifier (2 for the NT family).
TSkVersionFlags SkinVersionFlags(int Major, int Minor, int Platform);
// The module's start-up: the layered-window lookup, then the version flags of the running platform.
void InitSkinMenus();
// Sets the flags as the start-up would on the given version (tests).
void SetSkinVersion(int Major, int Minor, int Platform);

// ---- Item queries ----

ISkinMenusIntf* GetSkinMenusIntf(TObject* Object);
// The menu component at the root of the item's parent chain, or nullptr.
TSkCustomBarMainMenu* GetItemMenu(const QAction* Item);
ISkinMenusIntf* GetItemSkinMenusIntf(const QAction* Item);
// The item sits on the menu bar.
bool IsTopLevelItem(const QAction* Item);
QAction* GetFirstVisibleTopItem(const TSkCustomBarMainMenu* Menu);
bool IsItemInFirstDropDown(const TSkCustomBarMainMenu* Menu, const QAction* Item);
bool IsItemInLaterColumn(const QAction* Item);
void RefreshBarMenu(ISkinMenusIntf* Intf, bool RebuildBar, bool Redraw);
// A main menu's drop-down that the platform made layered becomes fully opaque and loses the style.
void SetMenuWindowAlpha(ISkinMenusIntf* Intf, QWidget* Window, uint8_t Alpha);
void UpdateMenuWindowRegion(ISkinMenusIntf* Intf, QWidget* Window);

// ---- Measuring and drawing items ----

// A separator answers True, with its hint as text when it is enabled and an empty text when not.
bool GetSeparatorCaption(const QAction* Item, std::string& Text);
void MeasureBarMenuItem(QAction* Item, TCanvas& ACanvas, int& Width, int& Height, bool BarVisible);
void DrawBarMenuItem(QAction* Item, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState State, bool BarVisible);
void DrawItemDefault(ISkinMenusIntf* Intf, QAction* Item, TCanvas& ACanvas, TRect R, TOwnerDrawState State);
void DrawItemText(QAction* Item, TCanvas& ACanvas, std::string Text, TRect& R, bool Selected, unsigned Flags);
void DrawSeparator(ISkinMenusIntf* Intf, QAction* Item, const std::string& Text, TCanvas& ACanvas, TRect R,
                   TOwnerDrawState State);
void DrawFadeLine(TCanvas& ACanvas, const TRect& T, const TRect& L, TColor Color, int FadeWidth, bool WithText);
// The radio mark of checked radio items (16 x 16, drawn transparent).
std::unique_ptr<TBitmap> LoadRadioItemBitmap();

// ---- The side bar ----

// Sizes and, when needed, renders the bar cache, then copies the bar beside the item.
void DrawBarStep(ISkinMenusIntf* Intf, TCanvas& ACanvas, QWidget* Window, const TRect& ARect);
void DrawBarGradient(ISkinMenusIntf* Intf, const TRect& BarR);
void DrawBarBackPicture(ISkinMenusIntf* Intf);
void DrawBarPicture(ISkinMenusIntf* Intf);
void DrawBarCaption(ISkinMenusIntf* Intf, const TRect& BarR);
void CopyBarToItem(ISkinMenusIntf* Intf, TCanvas& ACanvas, const TRect& Dest, const TRect& Source);
// Fills R with a two-colour gradient: into the bitmap's pixel rows when one is given, else on the canvas.
void GradientFill(TBitmap* Bitmap, TCanvas* ACanvas, const TRect& R, TColor StartColor, TColor EndColor,
                  TGradientStyle Style);
void GetPicturePosition(TSkBarPicture* Picture, int& X, int& Y);
int TileStart(int Size, int Value);
