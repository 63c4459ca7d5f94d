// Menu items as the window description declares them: a name, a caption, a shortcut, a check mark
// that is an option's state, radio groups, a hint, and a click handler that code can run too.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"

class QAction;
class QActionGroup;
class QMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TMenuItem"; }

    TMenuItem* Parent = nullptr;
    std::vector<TMenuItem*> Items;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    const std::string& Hint() const { return FHint; }
    bool IsSeparator() const { return FCaption == "-"; }
    const std::string& ShortCut() const { return FShortCut; }

    // The check mark. Marking a radio item clears the other radio items of its menu that share
    // its group index; unmarking touches nothing else.
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool RadioItem = false;
    int GroupIndex = 0;

    // Enabled is the item's own switch: a hidden item keeps it, so code can still click it.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);

    // Runs the item's command as a click does; nothing while the item is disabled.
    void Click();
    TNotifyEvent OnClick;

    // Entries added at run time (the plug-in lists): Add appends Entry to this drop-down, shown with
    // the platform's own drawing; a user's choice of it runs Chosen. Delete frees the entry at Index.
    void Add(TMenuItem* Entry, const std::function<void(TMenuItem*)>& Chosen);
    void Delete(int Index);
    int Count() const { return static_cast<int>(Items.size()); }

    // The Qt action that shows the item (a submenu's action for items with a drop-down).
    QAction* Action() const { return FAction; }
    QMenu* SubMenu() const { return FMenu; }

private:
    friend class TMenuBuilder;
    void SyncAction();
    std::string FCaption;
    std::string FHint;
    std::string FShortCut;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    int FImageIndex = -1;
    QPointer<QAction> FAction;
    QPointer<QMenu> FMenu;
    QPointer<QActionGroup> FGroup;
    QPointer<QActionGroup> FEntryGroup;  // the radio look of run-time entries
};
