// Owner-drawn menus over Qt: the two menu widgets record which action Qt asks about, and one proxy style
// turns Qt's size and paint requests into calls of the items' handlers on a canvas in client coordinates.
#include "Menus.h"

#include <QActionEvent>
#include <QActionGroup>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <vector>

#include "ClassicDraw.h"
#include "TextDraw.h"

// Returns a fixed value, so every test of the version below takes the same branch on every call.
TWin32Version Win32Version() { return {5, 1, 2}; }

namespace {

// True for a major version above 4, or 4 with a minor above 0: 4.0 gives false, 4.10 gives true.
bool Win98PlusPlatform()
{
    const TWin32Version v = Win32Version();
    return v.Major > 4 || (v.Major == 4 && v.Minor > 0);
}

// Names of the dynamic properties kept on each QAction (its TMenuItemExtra) and on each window
// (the layered flag).
const char* const ExtraProperty = "pixta.menuItemExtra";
const char* const LayeredProperty = "pixta.layered";

}  // namespace

// ---- Items ----

TMenuItemExtra::TMenuItemExtra(QAction* Item) : QObject(Item) {}

// The extra object lives in a QObject* property of the action and is parented to it, so Qt deletes
// it with the action. With Create false, a missing extra gives nullptr and nothing is allocated;
// the read-only queries below depend on that.
TMenuItemExtra* TMenuItemExtra::Of(const QAction* Item, bool Create)
{
    if (!Item)
        return nullptr;
    // setProperty is not const; the lookup takes a const action so that const callers can read it.
    auto* action = const_cast<QAction*>(Item);
    if (auto* extra = qobject_cast<QObject*>(action->property(ExtraProperty).value<QObject*>()))
        return static_cast<TMenuItemExtra*>(extra);
    if (!Create)
        return nullptr;
    auto* extra = new TMenuItemExtra(action);
    action->setProperty(ExtraProperty, QVariant::fromValue<QObject*>(extra));
    return extra;
}

// The bitmap is made on first use, so items that never ask for one carry none.
TBitmap& TMenuItemExtra::Bitmap()
{
    if (!FBitmap)
        FBitmap = std::make_unique<TBitmap>();
    return *FBitmap;
}

std::string MenuItemCaption(const QAction* Item)
{
    if (!Item)
        return "";
    // A separator yields "-", whatever text the action holds.
    return Item->isSeparator() ? std::string("-") : FromQString(Item->text());
}

std::string MenuItemHint(const QAction* Item) { return Item ? FromQString(Item->statusTip()) : std::string(); }

std::string MenuItemShortCutText(const QAction* Item)
{
    if (!Item || Item->shortcut().isEmpty())
        return "";
    // NativeText spells the key sequence the way the platform shows it, as Qt's own menus do.
    return FromQString(Item->shortcut().toString(QKeySequence::NativeText));
}

int MenuItemImageIndex(const QAction* Item)
{
    const TMenuItemExtra* extra = TMenuItemExtra::Of(Item, false);
    return extra ? extra->ImageIndex : -1;
}

void SetMenuItemImageIndex(QAction* Item, int Index)
{
    if (Item)
        TMenuItemExtra::Of(Item)->ImageIndex = Index;
}

bool MenuItemHasBitmap(const QAction* Item)
{
    const TMenuItemExtra* extra = TMenuItemExtra::Of(Item, false);
    return extra && extra->HasBitmap();
}

TMenuBreak MenuItemBreak(const QAction* Item)
{
    const TMenuItemExtra* extra = TMenuItemExtra::Of(Item, false);
    return extra ? extra->Break : mbNone;
}

bool MenuItemRadio(const QAction* Item)
{
    if (!Item)
        return false;
    // An explicit "radio" property decides on its own, even when it is false inside an exclusive
    // group.
    const QVariant radio = Item->property("radio");
    if (radio.isValid())
        return radio.toBool();
    // Without the property, membership of an exclusive QActionGroup makes the item a radio item.
    return Item->actionGroup() && Item->actionGroup()->isExclusive();
}

QWidget* MenuItemContainer(const QAction* Item)
{
    if (!Item)
        return nullptr;
    // Returns the first menu or menu bar among the objects the action is added to. An action shown
    // in several containers gets whichever Qt lists first.
    for (QObject* o : Item->associatedObjects())
        if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o))
            return static_cast<QWidget*>(o);
    return nullptr;
}

bool MenuItemDefault(const QAction* Item)
{
    auto* menu = qobject_cast<QMenu*>(MenuItemContainer(Item));
    return menu && menu->defaultAction() == Item;
}

// Returns the action that opens the drop-down holding Item. Items placed directly on a bar, or
// outside any menu, give nullptr.
QAction* MenuItemParent(const QAction* Item)
{
    auto* menu = qobject_cast<QMenu*>(MenuItemContainer(Item));
    return menu ? menu->menuAction() : nullptr;
}

QList<QAction*> MenuItemChildren(const QAction* Item)
{
    if (Item && Item->menu())
        return Item->menu()->actions();
    return {};
}

QList<QAction*> MenuItemSiblings(const QAction* Item)
{
    QWidget* container = MenuItemContainer(Item);
    return container ? container->actions() : QList<QAction*>{};
}

TOwnerDrawMenuBar* MenuItemMainMenu(const QAction* Item)
{
    // A menu tree is shallow; the bound only guards against a drop-down that holds its own item.
    for (int depth = 0; Item && depth < 64; ++depth) {
        // Each step climbs from an item to the action that opens its drop-down. A container that
        // is neither a TOwnerDrawMenuBar nor a QMenu ends the walk with nullptr.
        QWidget* container = MenuItemContainer(Item);
        if (auto* bar = dynamic_cast<TOwnerDrawMenuBar*>(container))
            return bar;
        auto* menu = qobject_cast<QMenu*>(container);
        if (!menu)
            return nullptr;
        Item = menu->menuAction();
    }
    return nullptr;
}

// ---- Widgets ----

const QAction* TOwnerDrawTarget::TakeStyledAction() const
{
    // Takes the action that initStyleOption recorded and clears it, so each record serves one size
    // or paint request. A request with no initStyleOption before it finds nullptr and falls back
    // to Qt's handling instead of reusing an old action.
    const QAction* a = FStyledAction;
    FStyledAction = nullptr;
    return a;
}

QImage& TOwnerDrawTarget::PaintBuffer(const QSize& Size) const
{
    // The image is reallocated only when the size changes, so every item painted in one widget
    // shares it. expandedTo keeps it at least 1 by 1, so it is never a null image.
    if (FBuffer.size() != Size)
        FBuffer = QImage(Size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    return FBuffer;
}

namespace {

// Every widget of the menu tree is told that its items must be measured again.
void SendStyleChange(QWidget* W)
{
    // For a QMenu, a StyleChange event drops Qt's cached item sizes. It also resets the shortcut
    // column cached by TOwnerDrawMenu::changeEvent. updateGeometry and update then lay the widget
    // out and paint it again.
    QEvent e(QEvent::StyleChange);
    QCoreApplication::sendEvent(W, &e);
    W->updateGeometry();
    W->update();
}

void NotifyMenuChanged(TOwnerDrawMenuBar* Bar, QActionEvent* Event)
{
    // Only additions and changes are reported; removals reach no handler. Bar is null for a
    // drop-down that is not under an owner-draw bar.
    if (Bar && Bar->OnMenuChanged && (Event->type() == QEvent::ActionAdded || Event->type() == QEvent::ActionChanged))
        Bar->OnMenuChanged(Event->action());
}

}  // namespace

TOwnerDrawMenuBar::TOwnerDrawMenuBar(QWidget* Parent) : QMenuBar(Parent)
{
    // A desktop's global menu would draw the items itself.
    setNativeMenuBar(false);
    setStyle(OwnerDrawMenuStyle());
}

// Cleared so that action events arriving while the bar and its drop-downs are torn down reach no
// handler.
TOwnerDrawMenuBar::~TOwnerDrawMenuBar() { OnMenuChanged = nullptr; }

// Drop-downs made here get the owner-draw style and record their styled actions; a plain QMenu
// would do neither.
QMenu* TOwnerDrawMenuBar::NewDropDown(const QString& Title, QWidget* Parent) { return new TOwnerDrawMenu(Title, Parent); }

void TOwnerDrawMenuBar::UpdateItems()
{
    SendStyleChange(this);
    // findChildren searches recursively, so nested drop-downs are measured again too, not only the
    // bar's direct ones.
    for (QMenu* m : findChildren<QMenu*>())
        SendStyleChange(m);
}

void TOwnerDrawMenuBar::initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const
{
    QMenuBar::initStyleOption(Option, Action);
    // Qt calls initStyleOption just before it asks the style for an item's size or paint, and the
    // option carries no action. The action is noted here so the style can take it back through
    // TakeStyledAction.
    FStyledAction = Action;
}

void TOwnerDrawMenuBar::actionEvent(QActionEvent* Event)
{
    // The base handler runs first, so the action is already on the bar when OnMenuChanged sees it.
    QMenuBar::actionEvent(Event);
    NotifyMenuChanged(this, Event);
}

TOwnerDrawMenu::TOwnerDrawMenu(const QString& Title, QWidget* Parent) : QMenu(Title, Parent)
{
    // Separators are items of their own: none is hidden or merged.
    setSeparatorsCollapsible(false);
    setStyle(OwnerDrawMenuStyle());
}

QRect TOwnerDrawMenu::ClientRect() const
{
    // The item area is the rect inset on each side by the panel width plus the margin. Under the
    // owner-draw style's metrics (3 and 0), a 100 by 50 menu gives a 94 by 44 rectangle at (3, 3).
    const int fw = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    const int hm = style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this) + fw;
    const int vm = style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this) + fw;
    return rect().adjusted(hm, vm, -hm, -vm);
}

// Is nullptr when the drop-down is not reached from a TOwnerDrawMenuBar; the style then leaves its
// items to Qt.
TOwnerDrawMenuBar* TOwnerDrawMenu::RootMenuBar() const { return MenuItemMainMenu(menuAction()); }

void TOwnerDrawMenu::initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const
{
    QMenu::initStyleOption(Option, Action);
    FStyledAction = Action;
}

int TOwnerDrawMenu::ShortcutColumnWidth() const
{
    // A value of -1 marks the cache as stale. Font, style and action changes set it there.
    if (FShortcutColumn >= 0)
        return FShortcutColumn;
    const QFontMetrics fm = fontMetrics();
    int width = 0;
    for (const QAction* a : actions()) {
        if (!a->isVisible() || a->isSeparator())
            continue;
        const QString text = a->text();
        // For a caption such as "Open\tCtrl+O", the text after the tab ("Ctrl+O") is measured. The
        // action's shortcut is used only when there is no tab.
        const qsizetype tab = text.indexOf(u'\t');
        if (tab >= 0)
            width = std::max(width, fm.horizontalAdvance(text.mid(tab + 1)));
        else if (!a->shortcut().isEmpty())
            width = std::max(width, fm.horizontalAdvance(a->shortcut().toString(QKeySequence::NativeText)));
    }
    FShortcutColumn = width;
    return width;
}

void TOwnerDrawMenu::changeEvent(QEvent* Event)
{
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange)
        FShortcutColumn = -1;
    QMenu::changeEvent(Event);
}

void TOwnerDrawMenu::actionEvent(QActionEvent* Event)
{
    // Reset before the base handler, which may measure the items again.
    FShortcutColumn = -1;
    QMenu::actionEvent(Event);
    // Qt sizes the shortcut column from the shortcuts it shows; showing them always keeps that
    // column the same in every drop-down, so the style can take it back out of the item widths.
    if (Event->type() == QEvent::ActionAdded && !Event->action()->isShortcutVisibleInContextMenu())
        Event->action()->setShortcutVisibleInContextMenu(true);
    // Changes inside drop-downs go to the handler of the bar at the top of the tree, which is
    // looked up afresh on each event.
    NotifyMenuChanged(RootMenuBar(), Event);
}

// ---- Sizes, colours and the plain owner drawing ----

namespace {

int TextWidthOf(TCanvas& Canvas, const std::string& Text)
{
    // DT_CALCRECT only measures, and widens the empty rect to the text. DT_EXPANDTABS makes a tab
    // inside a caption count.
    TRect r{0, 0, 0, 0};
    DrawText(Canvas, Text, r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    return r.Right - r.Left;
}

// The height the platform gives a menu-bar item: the font's cell and three pixels above and below.
int MenuBarItemHeight(TCanvas& Canvas) { return Canvas.TextHeight("Wg") + 6; }

struct TWindowOfCanvas {
    const TCanvas* Canvas;
    QWidget* Window;
};
// A stack of canvas and window pairs, one pushed for each DrawMenuItem running. WindowFromDC can
// then name the window from inside a draw handler; nested draws are found first because the stack
// is searched from its top.
std::vector<TWindowOfCanvas> CanvasWindows;

// Pops in its destructor, so the pair also leaves the stack when a handler throws.
class TCanvasWindowScope {
public:
    TCanvasWindowScope(const TCanvas& Canvas, QWidget* Window) { CanvasWindows.push_back({&Canvas, Window}); }
    ~TCanvasWindowScope() { CanvasWindows.pop_back(); }
    TCanvasWindowScope(const TCanvasWindowScope&) = delete;
    TCanvasWindowScope& operator=(const TCanvasWindowScope&) = delete;
};

// The plain look of an item that has no draw handler of its own.
void DrawPlainMenuItem(QAction* Item, TCanvas& C, const TRect& R, TOwnerDrawState State, bool OnBar,
                       const TCustomImageList* Images)
{
    // Fills with the brush colour chosen by PrepareMenuItemCanvas.
    C.FillRect(R);
    if (Item->isSeparator()) {
        TRect line = R;
        // The etched edge goes one pixel above the middle: a 5-pixel separator with its top at 10
        // draws at 10 + 2 - 1 = 11.
        line.Top += R.Height() / 2 - 1;
        // The edge is drawn only when the canvas has a pixel target.
        if (C.Target())
            DrawEdge(*C.Target(), line, EDGE_ETCHED, BF_TOP);
        return;
    }
    const bool selected = (State & OdBit(odSelected)) != 0;
    // Bar items start their text 6 pixels in. Drop-down items move it past the glyph column below.
    int textLeft = R.Left + 6;
    if (!OnBar) {
        const int gw = Images ? Images->Width() : 16;
        const int gh = Images ? Images->Height() : 16;
        // The glyph cell is 2 pixels from the left and centred vertically. Without an image list
        // it is 16 by 16.
        const int gx = R.Left + 2, gy = R.Top + (R.Height() - gh) / 2;
        const int index = MenuItemImageIndex(Item);
        if (Item->isChecked()) {
            if (MenuItemRadio(Item)) {
                TBrush saved = C.Brush();
                C.Brush().Color = C.Font().Color();
                // A 6 by 6 dot in the font colour at the cell's centre. The brush is restored
                // afterwards so the text drawing keeps the item's background.
                C.Ellipse(gx + gw / 2 - 3, gy + gh / 2 - 3, gx + gw / 2 + 3, gy + gh / 2 + 3);
                C.Brush() = saved;
            } else {
                // The check is centred in the glyph cell. A checked item shows the check or the
                // dot instead of its image.
                std::unique_ptr<TBitmap> mark = LoadCheckMarkBitmap();
                C.Draw(gx + (gw - mark->Width()) / 2, gy + (gh - mark->Height()) / 2, mark.get());
            }
        } else if (Images && index >= 0 && index < Images->Count()) {
            Images->Draw(C, gx, gy, index, Item->isEnabled());
        }
        // Text starts 8 pixels past the glyph column: with a 16-pixel column, 24 pixels from the
        // item's left edge.
        textLeft = R.Left + gw + 8;
    }
    // Selected disabled items keep the highlight text colour, so their text stays readable on the
    // highlight.
    if (!Item->isEnabled() && !selected)
        C.Font().SetColor(clGrayText);
    const TBrushStyle brush = C.Brush().Style;
    // The clear brush makes the text draw without its own background over the area filled above.
    C.Brush().Style = bsClear;
    TRect text{textLeft, R.Top, R.Right, R.Bottom};
    DrawText(C, MenuItemCaption(Item), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
    const std::string shortcut = MenuItemShortCutText(Item);
    if (!OnBar && !shortcut.empty()) {
        // The shortcut is right-aligned 10 pixels from the item's right edge. DT_NOPREFIX shows an
        // "&" in it as written.
        TRect sc{textLeft, R.Top, R.Right - 10, R.Bottom};
        DrawText(C, shortcut, sc, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    C.Brush().Style = brush;
}

// The platform draws the arrow of an item with a drop-down itself, after the item's own drawing.
void DrawSubMenuArrow(QAction* Item, TCanvas& C, const TRect& R, TOwnerDrawState State)
{
    // Only items that open a drop-down get an arrow, and only on a canvas with a pixel target.
    if (!Item->menu() || !C.Target())
        return;
    TColor color = clMenuText;
    if (State & OdBit(odSelected))
        color = clHighlightText;
    else if (!Item->isEnabled())
        color = clGrayText;
    // The arrow's tip sits 10 pixels from the right edge, centred vertically, in the text colour
    // that matches the item's state.
    FillArrowPixels(*C.Target(), R.Right - 10, R.Top + R.Height() / 2, 3, 2, ColorToPixel(color));
}

}  // namespace

void MenuItemDefaultSize(const QAction* Item, TCanvas& Canvas, bool OnBar, const TCustomImageList* Images,
                         int& Width, int& Height)
{
    Width = 0;
    // Bar items take the platform's bar height. Drop-down items start from the text height and get
    // 3 pixels more below.
    Height = OnBar ? MenuBarItemHeight(Canvas) : Canvas.TextHeight("Wg");
    bool picture = false;
    if (Item->isSeparator()) {
        Height = 5;
        Width = -2;
    } else if (Images && (MenuItemImageIndex(Item) > -1 || !OnBar)) {
        Width = Images->Width();
        if (!OnBar)
            Height = Images->Height();
        picture = true;
    } else if (MenuItemHasBitmap(Item)) {
        Width = 16;
        if (!OnBar)
            Height = 16;
        picture = true;
    } else {
        // The -7 cancels the 7 added at the end, so a plain item is exactly as wide as its text.
        Width = -7;
    }
    if (!OnBar) {
        // Example: a 16 by 16 image list and a caption measuring 30 pixels give a width of 16 + 15
        // + 30 + 7 = 68 and a height of 16 + 3 = 19.
        if (picture)
            Width += 15;
        Height += 3;
    }
    // Caption and shortcut are measured as one string, so the shortcut's width is already part of
    // the item width.
    Width += TextWidthOf(Canvas, MenuItemCaption(Item) + MenuItemShortCutText(Item)) + 7;
}

void MeasureMenuItem(QAction* Item, TCanvas& Canvas, bool OnBar, const TCustomImageList* Images, int& Width,
                     int& Height)
{
    MenuItemDefaultSize(Item, Canvas, OnBar, Images, Width, Height);
    const TMenuItemExtra* extra = TMenuItemExtra::Of(Item, false);
    if (extra && extra->OnMeasureItem) {
        // A copy: the handler may replace the item's handlers while it runs.
        const TMenuMeasureItemEvent handler = extra->OnMeasureItem.Handler;
        handler(Item, Canvas, Width, Height);
    }
}

void PrepareMenuItemCanvas(TCanvas& Canvas, TOwnerDrawState State, bool OnBar)
{
    // When this is true, a selected bar item keeps the menu colours (the bar shows it through
    // odHotLight or its handler), and an inactive one draws grey text.
    const bool win98Plus = Win98PlusPlatform();
    Canvas.Brush().Style = bsSolid;
    if ((State & OdBit(odSelected)) && !(OnBar && win98Plus)) {
        Canvas.Brush().Color = clHighlight;
        Canvas.Font().SetColor(clHighlightText);
    } else if (win98Plus && (State & OdBit(odInactive))) {
        Canvas.Brush().Color = clMenu;
        Canvas.Font().SetColor(clGrayText);
    } else {
        Canvas.Brush().Color = clMenu;
        Canvas.Font().SetColor(clMenuText);
    }
}

void DrawMenuItem(QAction* Item, TCanvas& Canvas, const TRect& ARect, TOwnerDrawState State, bool OnBar,
                  QWidget* Window, const TCustomImageList* Images)
{
    // The scope keeps this canvas's window visible to WindowFromDC while any handler runs.
    const TCanvasWindowScope scope(Canvas, Window);
    PrepareMenuItemCanvas(Canvas, State, OnBar);
    const TMenuItemExtra* extra = TMenuItemExtra::Of(Item, false);
    // The advanced handler wins over the plain one. The plain handler gets only whether the item
    // is selected, not the full state.
    if (extra && extra->OnAdvancedDrawItem) {
        const TAdvancedMenuDrawItemEvent handler = extra->OnAdvancedDrawItem.Handler;
        handler(Item, Canvas, ARect, State);
    } else if (extra && extra->OnDrawItem) {
        const TMenuDrawItemEvent handler = extra->OnDrawItem.Handler;
        handler(Item, Canvas, ARect, (State & OdBit(odSelected)) != 0);
    } else {
        DrawPlainMenuItem(Item, Canvas, ARect, State, OnBar, Images);
    }
    // The arrow is drawn after the handler, so a drop-down item's own drawing cannot cover it.
    if (!OnBar)
        DrawSubMenuArrow(Item, Canvas, ARect, State);
}

QWidget* WindowFromDC(const TCanvas& Canvas)
{
    // Searched from the newest entry. Outside a DrawMenuItem, or for another canvas, the result is
    // nullptr.
    for (auto it = CanvasWindows.rbegin(); it != CanvasWindows.rend(); ++it)
        if (it->Canvas == &Canvas)
            return it->Window;
    return nullptr;
}

bool GetMenuClientRect(const QWidget* Window, TRect& R)
{
    if (!Window)
        return false;
    // The rect is rebased to 0, 0. For an owner-draw drop-down it is the area inside the frame,
    // which is the size of the paint buffer its items are drawn into.
    QRect client = Window->rect();
    if (auto* menu = dynamic_cast<const TOwnerDrawMenu*>(Window))
        client = menu->ClientRect();
    R = TRect{0, 0, client.width(), client.height()};
    return true;
}

void AssignMenuFont(TFont& Font, const QFont& Source)
{
    // QFontInfo describes the font Qt actually matched, so the name and size are the ones Qt draws
    // with.
    const QFontInfo info(Source);
    Font.SetName(FromQString(info.family()));
    // The pixel size is stored as a negative height, and is never less than 1 pixel.
    Font.SetHeight(-std::max(1, info.pixelSize()));
    Font.SetStyle((info.bold() ? fsBold : 0) | (info.italic() ? fsItalic : 0));
}

std::unique_ptr<TBitmap> LoadCheckMarkBitmap()
{
    // The classic check: a stroke three pixels high, seven wide, on a white ground that the
    // transparent drawing leaves out.
    static const char* const rows[7] = {"......X", ".....XX", "X...XXX", "XX.XXX.", "XXXXX..", ".XXX...", "..X...."};
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    // The 7 by 7 pattern covers (5, 5) to (11, 11) of the 16 by 16 cell.
    bmp->SetSize(16, 16);
    TCanvas& c = bmp->Canvas();
    c.Brush().Color = clWhite;
    c.FillRect(TRect{0, 0, 16, 16});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (rows[y][x] == 'X')
                c.SetPixelRGB(5 + x, 5 + y, clBlack);
    bmp->Transparent = true;
    return bmp;
}

// ---- The style ----

namespace {

class TOwnerDrawMenuStyle : public QProxyStyle {
public:
    // Sizes and drawing not handled below come from Fusion. Every override first checks that the
    // widget is an owner-draw target; other widgets get the base style unchanged.
    TOwnerDrawMenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const override
    {
        if (Target(Widget)) {
            switch (Metric) {
            // Three pixels of frame and no margins make ClientRect the widget rect shrunk by 3 on
            // each side. This matches DrawMenuFrame's rings.
            case PM_MenuPanelWidth: return 3;  // a raised edge and one pixel of menu colour
            case PM_MenuHMargin:
            case PM_MenuVMargin:
            case PM_MenuBarPanelWidth:
            case PM_MenuBarItemSpacing:
            case PM_MenuBarHMargin:
            case PM_MenuBarVMargin: return 0;
            default: break;
            }
        }
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }

    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override
    {
        // Disabled items light up under the pointer as other items do.
        if (Hint == SH_Menu_AllowActiveAndDisabled && Target(Widget))
            return 1;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }

    QSize sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
                           const QWidget* Widget) const override
    {
        if (Type == CT_MenuItem || Type == CT_MenuBarItem) {
            // The recorded action is taken even when owner drawing is off, so it cannot be picked
            // up by a later request.
            const TOwnerDrawTarget* t = Target(Widget);
            const QAction* action = t ? t->TakeStyledAction() : nullptr;
            TOwnerDrawMenuBar* bar = t ? t->RootMenuBar() : nullptr;
            if (action && bar && bar->OwnerDraw) {
                const bool onBar = Type == CT_MenuBarItem;
                // A canvas with no pixel target, used only to measure text with the widget's font.
                TCanvas canvas;
                AssignMenuFont(canvas.Font(), Widget->font());
                int w = 0, h = 0;
                MeasureMenuItem(const_cast<QAction*>(action), canvas, onBar, bar->Images, w, h);
                // The platform adds twice the average character to every owner-drawn item.
                w += 2 * QFontMetrics(canvas.Font().ToQFont()).averageCharWidth();
                // Qt widens every item of a drop-down by the widest shortcut text it shows; the
                // owner-drawn width holds the shortcut already.
                if (const auto* menu = dynamic_cast<const TOwnerDrawMenu*>(Widget); menu && !onBar)
                    w -= menu->ShortcutColumnWidth();
                // An empty size would make Qt drop the item.
                return QSize(std::max(1, w), std::max(1, h));
            }
        }
        // Items with no recorded action, or under a bar with OwnerDraw off, are sized by Fusion.
        return QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
    }

    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override
    {
        const TOwnerDrawTarget* t = Target(Widget);
        TOwnerDrawMenuBar* bar = t ? t->RootMenuBar() : nullptr;
        // Owner drawing applies only when the widget's root bar has OwnerDraw set. Otherwise
        // Fusion draws everything, apart from the panels and frame handled in drawPrimitive.
        if (t && bar && bar->OwnerDraw) {
            switch (Element) {
            case CE_MenuItem:
            case CE_MenuBarItem:
                // Without a recorded action, Qt's own item drawing is used.
                if (const QAction* action = t->TakeStyledAction()) {
                    DrawItem(*t, bar, const_cast<QAction*>(action), Element == CE_MenuBarItem,
                             *static_cast<const QStyleOptionMenuItem*>(Option), Painter, Widget);
                    return;
                }
                break;
            // The empty parts of a drop-down and of the bar get the same colours as their items'
            // backgrounds.
            case CE_MenuEmptyArea:
                Painter->fillRect(Option->rect, QColor::fromRgb(ColorToPixel(clMenu)));
                return;
            case CE_MenuBarEmptyArea:
                Painter->fillRect(Option->rect, QColor::fromRgb(ColorToPixel(MenuBarColor())));
                return;
            default: break;
            }
        }
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
    }

    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override
    {
        // Panels and frame are drawn for every owner-draw target, whether or not OwnerDraw is on.
        if (Target(Widget)) {
            switch (Element) {
            case PE_PanelMenu:
                Painter->fillRect(Option->rect, QColor::fromRgb(ColorToPixel(clMenu)));
                return;
            case PE_PanelMenuBar:
                Painter->fillRect(Option->rect, QColor::fromRgb(ColorToPixel(MenuBarColor())));
                return;
            case PE_FrameMenu:
                DrawMenuFrame(Option->rect, Painter);
                return;
            default: break;
            }
        }
        QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
    }

private:
    static const TOwnerDrawTarget* Target(const QWidget* Widget) { return dynamic_cast<const TOwnerDrawTarget*>(Widget); }

    static TColor MenuBarColor()
    {
        const TWin32Version v = Win32Version();
        // Uses clBtnFace only for platform 2 with a major above 4 and a minor above 0; every other
        // version gets clMenu.
        return (v.Platform == 2 && v.Major > 4 && v.Minor > 0) ? clBtnFace : clMenu;
    }

    static TOwnerDrawState StateOf(const QStyleOptionMenuItem& Opt, const QAction* Action, bool OnBar,
                                   const QStyle* Base, const QWidget* Widget)
    {
        TOwnerDrawState state = 0;
        const bool selected = Opt.state & State_Selected;
        // On the bar, a pressed (sunken) selected item is odSelected and a merely hovered one is
        // odHotLight. In a drop-down, any selected item is odSelected.
        if (OnBar) {
            if (selected && (Opt.state & State_Sunken))
                state |= OdBit(odSelected);
            else if (selected)
                state |= OdBit(odHotLight);
            // Qt's menu bar does not say whether its window is active.
            if (!Widget->isActiveWindow())
                state |= OdBit(odInactive);
        } else if (selected) {
            state |= OdBit(odSelected);
        }
        if (!(Opt.state & State_Enabled))
            state |= OdBit(odGrayed) | OdBit(odDisabled);
        if (Opt.checked)
            state |= OdBit(odChecked);
        // odDefault comes from QMenu::defaultAction, so bar items never get it.
        if (MenuItemDefault(Action))
            state |= OdBit(odDefault);
        // odNoAccel is asked of the base style, so it follows whether that style underlines
        // shortcut letters.
        if (!Base->styleHint(SH_UnderlineShortcut, &Opt, nullptr))
            state |= OdBit(odNoAccel);
        return state;
    }

    void DrawItem(const TOwnerDrawTarget& T, TOwnerDrawMenuBar* Bar, QAction* Action, bool OnBar,
                  const QStyleOptionMenuItem& Opt, QPainter* Painter, const QWidget* Widget) const
    {
        // The buffer covers the whole client area and the item's rect is moved into client
        // coordinates. Handlers therefore see the same coordinates as GetMenuClientRect: an item
        // at (3, 20) in the widget draws at (0, 17).
        const QRect client = T.ClientRect();
        QImage& buffer = T.PaintBuffer(client.size());
        const QRect item = Opt.rect.translated(-client.topLeft());
        const TRect r{item.left(), item.top(), item.left() + item.width(), item.top() + item.height()};
        // The item's area is filled with its background first, so a handler that draws nothing
        // still leaves a clean item.
        FillPixels(buffer, r, ColorToPixel(OnBar ? MenuBarColor() : clMenu));
        TCanvas canvas;
        canvas.SetTarget(&buffer);
        AssignMenuFont(canvas.Font(), Widget->font());
        // Bar items draw in the window that holds the menu, drop-down items in the drop-down.
        QWidget* window = OnBar ? Widget->window() : const_cast<QWidget*>(Widget);
        // The window passed here is the one WindowFromDC returns to handlers while they draw.
        DrawMenuItem(Action, canvas, r, StateOf(Opt, Action, OnBar, baseStyle(), Widget), OnBar, window, Bar->Images);
        // Only the item's part of the buffer is copied back, to the item's place in the widget.
        Painter->drawImage(Opt.rect.topLeft(), buffer, item);
    }

    static void DrawMenuFrame(const QRect& R, QPainter* P)
    {
        auto line = [P](int x, int y, int w, int h, TColor c) { P->fillRect(QRect(x, y, w, h), QColor::fromRgb(ColorToPixel(c))); };
        const int l = R.left(), t = R.top(), w = R.width(), h = R.height();
        // A frame smaller than 6 pixels cannot hold the three rings, so nothing is drawn.
        if (w < 6 || h < 6)
            return;
        // The whole rect is filled with the menu colour first; this leaves the third ring in that
        // colour.
        line(l, t, w, h, clMenu);
        // Raised outer ring, raised inner ring, then the menu colour up to the items.
        line(l, t, w - 1, 1, cl3DLight);
        line(l, t, 1, h - 1, cl3DLight);
        line(l, t + h - 1, w, 1, cl3DDkShadow);
        line(l + w - 1, t, 1, h, cl3DDkShadow);
        line(l + 1, t + 1, w - 3, 1, clBtnHighlight);
        line(l + 1, t + 1, 1, h - 3, clBtnHighlight);
        line(l + 1, t + h - 2, w - 2, 1, clBtnShadow);
        line(l + w - 2, t + 1, 1, h - 2, clBtnShadow);
    }
};

}  // namespace

QStyle* OwnerDrawMenuStyle()
{
    // One shared style serves every menu widget. setStyle does not take ownership, so the style is
    // parented to the application and deleted with it. The QPointer turns null if the style is
    // deleted, and a new one is then made.
    static QPointer<QStyle> style;
    if (!style) {
        style = new TOwnerDrawMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

// ---- Layered windows ----

bool IsWindowLayered(const QWidget* Window)
{
    // A window counts as layered when it is flagged, or when its opacity is already below 1.
    return Window && (Window->property(LayeredProperty).toBool() || Window->windowOpacity() < 1.0);
}

void SetWindowLayered(QWidget* Window, bool Layered)
{
    if (Window)
        Window->setProperty(LayeredProperty, Layered);
}

bool SetLayeredWindowAttributes(QWidget* Window, uint32_t, uint8_t Alpha, unsigned Flags)
{
    if (!Window)
        return false;
    // Only LWA_ALPHA is acted on, and the colour key is ignored. An Alpha of 128 gives an opacity
    // of about 0.5. The result is true for any non-null window.
    if (Flags & LWA_ALPHA)
        Window->setWindowOpacity(Alpha / 255.0);
    return true;
}
