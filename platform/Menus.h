// The platform's owner-drawn menus over Qt: a menu bar and drop-down menus whose items are measured and
// drawn by handlers on the items (with a canvas, a rectangle and the owner-draw state), the default sizes
// and canvas colours handed to those handlers, rebuilding the item entries and redrawing the bar; also
// the window facilities the menu code uses (layered windows, the version the program behaves as).
#pragma once

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <functional>
#include <memory>
#include <string>

#include "Graphics.h"
#include "Types.h"

// ---- The Windows version the program behaves as ----

struct TWin32Version {
    int Major = 0;
    int Minor = 0;
    int Platform = 0;  // 2 for the NT family
};
// The emulated version: 5.1 on the NT family, a desktop with flat menu bars, hidden-prefix text and
// layered windows.
TWin32Version Win32Version();

// ---- Owner drawing ----

// Owner-draw state: bit n stands for the value n.
enum TOwnerDrawStateItem {
    odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight, odInactive, odNoAccel,
    odNoFocusRect
};
using TOwnerDrawState = unsigned;
constexpr TOwnerDrawState OdBit(TOwnerDrawStateItem Item) { return 1u << Item; }

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };

using TMenuMeasureItemEvent = std::function<void(QAction* Sender, TCanvas& ACanvas, int& Width, int& Height)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(QAction* Sender, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState State)>;
using TMenuDrawItemEvent = std::function<void(QAction* Sender, TCanvas& ACanvas, const TRect& ARect, bool Selected)>;

// An item's handler together with the identity of the routine it runs and of the object it is bound
// to, so code can ask whether an item already runs a given routine, whatever object it is bound to.
template <class TFunction>
struct TMenuItemHandler {
    TFunction Handler;
    const void* Code = nullptr;
    const void* Data = nullptr;
    explicit operator bool() const { return static_cast<bool>(Handler); }
};

// What a menu item carries beyond Qt's action: its handlers, its own picture, its image index and its
// column break. It lives as a child of the action and goes with it.
class TMenuItemExtra : public QObject {
public:
    // The extra part of Item, created on first use when Create is set; nullptr when absent.
    static TMenuItemExtra* Of(const QAction* Item, bool Create = true);

    TMenuItemHandler<TMenuMeasureItemEvent> OnMeasureItem;
    TMenuItemHandler<TAdvancedMenuDrawItemEvent> OnAdvancedDrawItem;
    TMenuItemHandler<TMenuDrawItemEvent> OnDrawItem;
    int ImageIndex = -1;
    TMenuBreak Break = mbNone;
    // The item's own picture, created empty on first use.
    TBitmap& Bitmap();
    bool HasBitmap() const { return FBitmap && !FBitmap->Empty(); }

private:
    explicit TMenuItemExtra(QAction* Item);
    std::unique_ptr<TBitmap> FBitmap;
};

// The item properties the menu code reads, over Qt's actions.
std::string MenuItemCaption(const QAction* Item);  // "-" for a separator
std::string MenuItemHint(const QAction* Item);     // the action's status tip
std::string MenuItemShortCutText(const QAction* Item);
int MenuItemImageIndex(const QAction* Item);
void SetMenuItemImageIndex(QAction* Item, int Index);
bool MenuItemHasBitmap(const QAction* Item);
TMenuBreak MenuItemBreak(const QAction* Item);
// A radio item: the action's "radio" property when set, else membership of an exclusive group.
bool MenuItemRadio(const QAction* Item);
// The default item of its drop-down (shown bold).
bool MenuItemDefault(const QAction* Item);
// The menu widget that shows the item (a drop-down or the bar), or nullptr.
QWidget* MenuItemContainer(const QAction* Item);
// The item whose drop-down holds Item; nullptr for an item on the bar or one shown nowhere.
QAction* MenuItemParent(const QAction* Item);
// The items of the drop-down of Item (empty when it has none).
QList<QAction*> MenuItemChildren(const QAction* Item);
// The items beside Item, itself included, in their order.
QList<QAction*> MenuItemSiblings(const QAction* Item);

class TOwnerDrawMenuBar;
// The menu bar at the root of Item's parent chain, or nullptr.
TOwnerDrawMenuBar* MenuItemMainMenu(const QAction* Item);

// The picture list of a menu: fixed-size images drawn by index.
class TCustomImageList {
public:
    virtual ~TCustomImageList() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Count() const = 0;
    virtual void Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled) const = 0;
};

// What both owner-drawn menu widgets keep for the style: the action whose size or drawing is asked for
// next (Qt fills a style option for it right before), and the pixels items are drawn into.
class TOwnerDrawTarget {
public:
    virtual ~TOwnerDrawTarget() = default;
    // The action recorded by the last style-option request, handed out once.
    const QAction* TakeStyledAction() const;
    // The window's client area in widget coordinates.
    virtual QRect ClientRect() const = 0;
    virtual TOwnerDrawMenuBar* RootMenuBar() const = 0;
    // The drawing buffer of the client area, in client coordinates.
    QImage& PaintBuffer(const QSize& Size) const;

protected:
    mutable const QAction* FStyledAction = nullptr;
    mutable QImage FBuffer;
};

// The main menu's bar: the class library's main menu as a widget. Items on it are its actions; their
// drop-downs are TOwnerDrawMenu widgets.
class TOwnerDrawMenuBar : public QMenuBar, public TOwnerDrawTarget {
public:
    explicit TOwnerDrawMenuBar(QWidget* Parent = nullptr);
    ~TOwnerDrawMenuBar() override;

    // Items are measured and drawn through their handlers (or the platform's plain owner drawing).
    bool OwnerDraw = false;
    TCustomImageList* Images = nullptr;
    // The component that holds this menu (the skin reaches its settings through it).
    TObject* MenuComponent = nullptr;
    // An item was added to or changed in the bar or one of its drop-downs.
    std::function<void(QAction* Source)> OnMenuChanged;

    // A drop-down for an item of this menu tree (the bar or a drop-down as Parent).
    static QMenu* NewDropDown(const QString& Title, QWidget* Parent);
    // Every item of the menu tree is measured and drawn again.
    void UpdateItems();
    // Repaints the bar.
    void DrawMenuBar() { update(); }
    // The menu shows in a window.
    bool WindowAttached() const { return parentWidget() != nullptr; }

    QRect ClientRect() const override { return rect(); }
    TOwnerDrawMenuBar* RootMenuBar() const override { return const_cast<TOwnerDrawMenuBar*>(this); }

protected:
    void initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const override;
    void actionEvent(QActionEvent* Event) override;
};

// A drop-down of an owner-drawn menu tree.
class TOwnerDrawMenu : public QMenu, public TOwnerDrawTarget {
public:
    explicit TOwnerDrawMenu(const QString& Title, QWidget* Parent = nullptr);
    QRect ClientRect() const override;
    TOwnerDrawMenuBar* RootMenuBar() const override;
    // The width of the shortcut column that Qt adds to every item: the widest shortcut text of the
    // visible items. Kept until an item, its text or the font changes, since every item measured
    // asks for it (worked out anew each time, a drop-down of 8000 plug-ins took seconds to open).
    int ShortcutColumnWidth() const;

protected:
    void initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const override;
    void actionEvent(QActionEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    mutable int FShortcutColumn = -1;
};

// The size a measure handler starts from: a separator 5 high; with an image list every item below the
// bar 3 pixels taller than the list's pictures and 15 wider; the caption and shortcut text's width.
void MenuItemDefaultSize(const QAction* Item, TCanvas& Canvas, bool OnBar, const TCustomImageList* Images,
                         int& Width, int& Height);
// The default size, then the item's measure handler.
void MeasureMenuItem(QAction* Item, TCanvas& Canvas, bool OnBar, const TCustomImageList* Images, int& Width,
                     int& Height);
// Sets the canvas colours from the state, then runs the item's advanced-draw handler, else its draw
// handler, else the platform's plain owner drawing. Window is the window the item shows in.
void DrawMenuItem(QAction* Item, TCanvas& Canvas, const TRect& ARect, TOwnerDrawState State, bool OnBar,
                  QWidget* Window, const TCustomImageList* Images);
// The canvas colours the platform sets before an item is drawn.
void PrepareMenuItemCanvas(TCanvas& Canvas, TOwnerDrawState State, bool OnBar);
// The window a canvas handed to a draw handler draws in (nullptr for other canvases).
QWidget* WindowFromDC(const TCanvas& Canvas);
// The client rectangle of a menu window, at the origin; False for no window.
bool GetMenuClientRect(const QWidget* Window, TRect& R);
// The platform's menu font as a font description.
void AssignMenuFont(TFont& Font, const QFont& Source);

// The platform's bitmap of the menu check mark (16 x 16, drawn transparent).
std::unique_ptr<TBitmap> LoadCheckMarkBitmap();

// The style that measures and draws the owner-drawn menu widgets; anything else goes to its base.
QStyle* OwnerDrawMenuStyle();

// ---- Layered windows: a window's whole-window opacity ----

constexpr unsigned LWA_COLORKEY = 1;
constexpr unsigned LWA_ALPHA = 2;
// A window is layered while its opacity is below full; making it layered changes nothing visible yet.
bool IsWindowLayered(const QWidget* Window);
void SetWindowLayered(QWidget* Window, bool Layered);
// With LWA_ALPHA the window's opacity becomes Alpha / 255 (colour keys are not supported).
bool SetLayeredWindowAttributes(QWidget* Window, uint32_t Key, uint8_t Alpha, unsigned Flags);
