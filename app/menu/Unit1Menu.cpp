// The main menu and the tool bar buttons: the description's rows, the builder that turns them into
// Qt actions with a name registry, the item behaviour (marks, radio groups, clicks by code), and
// the list's sheet-view option.
#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <map>
#include <ostream>

#include "MenuItems.h"
#include "MenuTable.h"
#include "Menus.h"
#include "Unit1Skin.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "Graphics.h"

// Columns: name, parent, caption, shortcut, flags, group index, separator caption, handler name, handler.
const TMenuRow MenuTable[] = {
#define PIXTA_MENU_ROW(Name, ...) {#Name, __VA_ARGS__},
    PIXTA_MENU_ROWS(PIXTA_MENU_ROW)
#undef PIXTA_MENU_ROW
};
// Row count of the menu table; Build walks the rows in this order, so each parent row must come
// before its children.
const size_t MenuTableSize = sizeof MenuTable / sizeof MenuTable[0];
// Fails the build unless the table has exactly one row per TMenuId, which keeps the indexing in
// MenuItemName within the table.
static_assert(sizeof MenuTable / sizeof MenuTable[0] == MenuIdCount);

// Indexes the table by the id's numeric value, so the row order must follow the TMenuId order; for
// example, an id whose value is 3 names the fourth row.
const char* MenuItemName(TMenuId Id) { return MenuTable[static_cast<size_t>(Id)].Name; }

std::ostream& operator<<(std::ostream& Out, TMenuId Id) { return Out << MenuItemName(Id); }

// Columns: object name, left edge in pixels on the panel, glyph index, and the menu item whose
// command the button runs.
const TToolButtonRow ToolButtonTable[] = {
    {"SpeedButton1", 0, 9, TMenuId::FILE_SelectFolder},
    {"SpeedButton2", 24, 2, TMenuId::FILE_OpenImage1},
    {"SpeedButton3", 48, 99, TMenuId::FILE_SaveImageAs1},
    {"SpeedButton4", 72, 6, TMenuId::FILE_SetJPEGQuality1},
    {"SpeedButton11", 95, 115, TMenuId::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1},
    {"SpeedButton7", 119, 112, TMenuId::EXTRAS_CreateContactsheet1},
    {"SpeedButton10", 142, 7, TMenuId::IMAGE_Autorotate1},
    {"SpeedButton9", 166, 105, TMenuId::IMAGE_RotateCCW1},
    {"SpeedButton8", 190, 103, TMenuId::IMAGE_RotateCW1},
    {"SpeedButton5", 214, 98, TMenuId::VIEW_PreviousImage1},
    {"SpeedButton6", 237, 97, TMenuId::VIEW_NextImage1},
};
const size_t ToolButtonTableSize = sizeof ToolButtonTable / sizeof ToolButtonTable[0];

// ---- TMenuItem ----

void TMenuItem::SetCaption(const std::string& Value)
{
    FCaption = Value;
    SyncAction();
}

// Checking a radio item clears the mark of every other radio item under the same parent with the
// same GroupIndex. Unchecking clears only this item, and items under other parents are never
// touched.
void TMenuItem::SetChecked(bool Value)
{
    FChecked = Value;
    if (Value && RadioItem && Parent)
        for (TMenuItem* sibling : Parent->Items)
            if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex && sibling->FChecked) {
                sibling->FChecked = false;
                sibling->SyncAction();
            }
    SyncAction();
}

void TMenuItem::SetEnabled(bool Value)
{
    FEnabled = Value;
    SyncAction();
}

void TMenuItem::SetVisible(bool Value)
{
    FVisible = Value;
    SyncAction();
}

void TMenuItem::SetImageIndex(int Value)
{
    FImageIndex = Value;
    SyncAction();
}

// A disabled item ignores clicks, and an item without OnClick does nothing, including the rows
// that Build gives no handler.
void TMenuItem::Click()
{
    if (!FEnabled)
        return;
    if (OnClick)
        OnClick(this);
}

// Works only on an item that owns a drop-down menu; a null entry is ignored. Every radio entry
// added here shares the menu's one group whatever its GroupIndex, and Chosen runs after the marks
// are restored.
void TMenuItem::Add(TMenuItem* Entry, const std::function<void(TMenuItem*)>& Chosen)
{
    if (!Entry || !FMenu)
        return;
    Entry->Parent = this;
    Items.push_back(Entry);
    QAction* action = FMenu->addAction(ToQString(Entry->FCaption));
    action->setObjectName(ToQString(Entry->Name()));
    if (Entry->RadioItem) {
        // Only the radio look: the items keep the mark themselves, as the described ones do.
        action->setCheckable(true);
        if (!FEntryGroup) {
            FEntryGroup = new QActionGroup(FMenu);
            FEntryGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        FEntryGroup->addAction(action);
    }
    Entry->FAction = action;
    // Qt has already moved the radio check among the group's actions, so every sibling is
    // re-synced to put the marks back from the items' own state before Chosen runs.
    QObject::connect(action, &QAction::triggered, action, [this, Entry, Chosen] {
        for (TMenuItem* sibling : Items)
            sibling->SyncAction();
        if (Chosen)
            Chosen(Entry);
    });
    Entry->SyncAction();
}

// An out-of-range index is ignored; the entry and its action are deleted, so the entry must have
// been allocated with new.
void TMenuItem::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    TMenuItem* entry = Items[static_cast<size_t>(Index)];
    Items.erase(Items.begin() + Index);
    if (entry->FAction)
        delete entry->FAction.data();
    delete entry;
}

// Copies the item's caption, hint, picture, mark, visibility and enabled state onto its action; an
// item without an action keeps its state only in its fields.
void TMenuItem::SyncAction()
{
    if (!FAction)
        return;
    // Blocks the action's signals so these setters notify no listener.
    const QSignalBlocker block(FAction.data());
    FAction->setText(ToQString(IsSeparator() ? FHint : FCaption));
    // The skin shows a separator's hint as its caption and draws pictures by image index.
    if (IsSeparator())
        FAction->setStatusTip(ToQString(FHint));
    SetMenuItemImageIndex(FAction, FImageIndex);
    if (FAction->isCheckable())
        FAction->setChecked(FChecked);
    FAction->setVisible(FVisible);
    FAction->setEnabled(FEnabled);
    // A negative image index means no picture, so the icon is left as it is.
    if (FImageIndex >= 0)
        FAction->setIcon(TImageList::Icon(FImageIndex));
}

// ---- Builder ----

class TMenuBuilder {
public:
    static void Build(TForm1& Form, QMenuBar* Bar, std::map<std::string, TMenuItem*>& Items,
                      std::vector<TMenuItem*>& Order);
};

void TMenuBuilder::Build(TForm1& Form, QMenuBar* Bar, std::map<std::string, TMenuItem*>& Items,
                         std::vector<TMenuItem*>& Order)
{
    // Marks every name that appears as some row's parent, so an item becomes a drop-down if any
    // row hangs under it, even without mfSubmenu.
    std::map<std::string, bool> hasChildren;
    for (size_t i = 0; i < MenuTableSize; ++i)
        hasChildren[MenuTable[i].Parent] = true;
    // Radio items share one QActionGroup per (parent, GroupIndex) pair; for example, two groups
    // under one menu with indexes 1 and 2 get two separate groups.
    std::map<std::pair<TMenuItem*, int>, QActionGroup*> groups;

    for (size_t i = 0; i < MenuTableSize; ++i) {
        const TMenuRow& row = MenuTable[i];
        auto* item = new TMenuItem(&Form);
        item->SetName(row.Name);
        item->FCaption = row.Caption;
        item->FHint = row.Hint;
        item->FShortCut = row.ShortCut;
        item->FChecked = (row.Flags & mfChecked) != 0;
        item->FEnabled = (row.Flags & mfDisabled) == 0;
        item->FVisible = (row.Flags & mfHidden) == 0;
        item->RadioItem = (row.Flags & mfRadio) != 0;
        item->GroupIndex = row.GroupIndex;
        // Rows whose parent is "MainMenu1" go straight onto the bar and keep a null Parent; for
        // any other row, Items.at throws std::out_of_range unless the parent's row came earlier.
        const bool topLevel = std::string(row.Parent) == "MainMenu1";
        if (!topLevel) {
            item->Parent = Items.at(row.Parent);
            item->Parent->Items.push_back(item);
        }
        const bool dropDown = hasChildren.count(row.Name) || (row.Flags & mfSubmenu);
        QMenu* parentMenu = topLevel ? nullptr : item->Parent->FMenu.data();
        QAction* action = nullptr;
        if (dropDown) {
            // Drop-downs of the skinned main menu are owner-drawn too.
            QMenu* menu = TOwnerDrawMenuBar::NewDropDown(ToQString(row.Caption), topLevel ? static_cast<QWidget*>(Bar) : parentMenu);
            if (topLevel)
                Bar->addMenu(menu);
            else
                parentMenu->addMenu(menu);
            menu->setObjectName(row.Name);
            menu->setSeparatorsCollapsible(false);
            menu->setToolTipsVisible(true);
            item->FMenu = menu;
            action = menu->menuAction();
        } else if (item->IsSeparator()) {
            action = new QAction(parentMenu);
            action->setSeparator(true);
            parentMenu->addAction(action);
        } else {
            action = topLevel ? Bar->addAction(ToQString(row.Caption)) : parentMenu->addAction(ToQString(row.Caption));
            // An empty shortcut text adds no shortcut; otherwise the text is read as a portable
            // key sequence.
            if (row.ShortCut[0]) {
                action->setShortcut(QKeySequence(QString::fromLatin1(row.ShortCut)));
                // The window holds the action too, so its shortcut works while its menu is hidden
                // (the layer menu's items are reached only through their keys).
                Form.addAction(action);
            }
            // Initially checked rows are made checkable too, so their mark can show even when they
            // are neither toggles nor radio items.
            if (row.Flags & (mfToggle | mfRadio | mfChecked))
                action->setCheckable(true);
            if (item->RadioItem) {
                QActionGroup*& g = groups[{item->Parent, item->GroupIndex}];
                if (!g) {
                    // Only the radio look: which item holds the mark is the items' own business.
                    g = new QActionGroup(parentMenu);
                    g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                }
                g->addAction(action);
                item->FGroup = g;
            }
            // The connection uses the form as its context, so it is dropped when the form is
            // destroyed; the command goes through UserCommandFromMenu and its RunCommand guard.
            QObject::connect(action, &QAction::triggered, &Form, [&Form, item] {
                // The action flipped itself; the mark belongs to the item and its command.
                if (item->Parent)
                    for (TMenuItem* sibling : item->Parent->Items)
                        sibling->SyncAction();
                item->SyncAction();
                Form.UserCommandFromMenu(item);
            });
        }
        action->setObjectName(row.Name);
        item->FAction = action;
        // A named handler wins over the built-in behaviour; a toggle row without one flips its own
        // mark, a radio row marks itself, and any other row gets no OnClick.
        if (row.Handler) {
            const TFormHandler h = row.Handler;
            item->OnClick = [&Form, h](TObject* Sender) { (Form.*h)(Sender); };
        } else if (row.Flags & mfToggle) {
            item->OnClick = [item](TObject*) { item->SetChecked(!item->Checked()); };
        } else if (row.Flags & mfRadio) {
            item->OnClick = [item](TObject*) { item->SetChecked(true); };
        }
        // Runs after FAction is set, so the action starts with the row's caption, flags and
        // picture.
        item->SyncAction();
        Items[row.Name] = item;
        Order.push_back(item);
    }
}

// The skin is created first so its bar exists for the builder. Every item is registered under its
// row name, and skin->Loaded runs only after the batch commands are bound and all items exist.
void TForm1::BuildMenu()
{
    TSkBarMainMenu* skin = CreateMainMenu1(this);
    MainMenu1 = skin->MenuBar();
    setMenuBar(MainMenu1);
    MainMenu1->setObjectName("MainMenu1");
    Register("MainMenu1", MainMenu1);
    TMenuBuilder::Build(*this, MainMenu1, FItems, FMenuOrder);
    for (TMenuItem* item : FMenuOrder)
        Register(item->Name(), item->Action());
    BindBatchCommands();
    // The description has been read: the skin hooks every item now present.
    skin->Loaded();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->addAction("Copy to ...");
    PopupMenu1->addAction("Move to ...");
    // A disabled dash caption serves as the popup's divider line.
    PopupMenu1->addAction("----------------")->setEnabled(false);
    PopupMenu1->addAction("Delete");
    PopupMenu1->addAction("Rename");
    Register("PopupMenu1", PopupMenu1);
}

// Needs BuildMenu to have run first, since each button looks up its menu item for the tooltip and
// the click. A click takes the same UserCommand path as the menu.
void TForm1::BuildToolButtons()
{
    for (size_t i = 0; i < ToolButtonTableSize; ++i) {
        const TToolButtonRow& row = ToolButtonTable[i];
        auto* b = new TSpeedButton(Panel10);
        b->setObjectName(row.Name);
        // Each button is 23 by 20 pixels at its row's left edge on the panel's top line.
        b->setGeometry(row.Left, 0, 23, 20);
        b->SetGlyph(row.ImageIndex);
        const TMenuId id = row.Item;
        QObject::connect(b, &QToolButton::clicked, this, [this, id] { SpeedButtonClick(id); });
        // Drops the accelerator marks from the caption, so "&Open" becomes the tooltip "Open".
        b->setToolTip(ToQString(Item(id).Caption()).remove('&'));
        Register(row.Name, b);
    }
    // Reads the buttons back from the registry by name into the form's fields; this has to come
    // after the loop that registers them.
    SpeedButton1 = Component<TSpeedButton>("SpeedButton1");
    SpeedButton2 = Component<TSpeedButton>("SpeedButton2");
    SpeedButton3 = Component<TSpeedButton>("SpeedButton3");
    SpeedButton4 = Component<TSpeedButton>("SpeedButton4");
    SpeedButton5 = Component<TSpeedButton>("SpeedButton5");
    SpeedButton6 = Component<TSpeedButton>("SpeedButton6");
    SpeedButton7 = Component<TSpeedButton>("SpeedButton7");
    SpeedButton8 = Component<TSpeedButton>("SpeedButton8");
    SpeedButton9 = Component<TSpeedButton>("SpeedButton9");
    SpeedButton10 = Component<TSpeedButton>("SpeedButton10");
    SpeedButton11 = Component<TSpeedButton>("SpeedButton11");
}

// Returns null for a name with no item; ItemNamed is the throwing form.
TMenuItem* TForm1::FindItem(const std::string& Name) const
{
    const auto it = FItems.find(Name);
    return it == FItems.end() ? nullptr : it->second;
}

TMenuItem& TForm1::ItemNamed(const std::string& Name) const
{
    TMenuItem* item = FindItem(Name);
    // An unknown name raises EAssertionFailed, so a misspelt item name fails loudly rather than
    // yielding a null item.
    if (!item)
        throw EAssertionFailed("No menu item " + Name);
    return *item;
}

void TForm1::Click(TMenuId Id) { Item(Id).Click(); }

bool TForm1::Marked(TMenuId Id) const { return Item(Id).Checked(); }

// Returns the new mark. Flipping a radio item on also clears its group siblings through
// SetChecked.
bool TForm1::FlipMark(TMenuId Id)
{
    TMenuItem& item = Item(Id);
    item.SetChecked(!item.Checked());
    return item.Checked();
}

void TForm1::UserCommandFromMenu(TMenuItem* Item) { UserCommand(Item); }

// A null item is ignored. The click runs inside RunCommand rather than directly.
void TForm1::UserCommand(TMenuItem* Item)
{
    // While a command, a dialog or a question runs, the window takes no commands of the user: keys,
    // timers and queued events still arrive while it pumps, and must not start a second command.
    if (Item)
        RunCommand([Item] { Item->Click(); });
}

void TForm1::SpeedButtonClick(TMenuId Id) { UserCommand(&Item(Id)); }

// Flips the sheet-view mark, then refreshes the file list with false so it reflects the new mode.
void TForm1::OPTIONS_Toggle_ThumbSheetView1Click(TObject*)
{
    FlipMark(mi::OPTIONS_Toggle_ThumbSheetView1);
    RefreshFileList(false);
}
