// The draw module: a component that can take over measuring and drawing of the items of a skinned menu.
#pragma once

#include <string>

#include "Classes.h"
#include "Graphics.h"
#include "Menus.h"

class TSkSkinMenusDrawModule : public TComponent {
public:
    explicit TSkSkinMenusDrawModule(TComponent* AOwner = nullptr);
    // Clears Menu; the menu hears of the removal through the component notification and lets go.
    ~TSkSkinMenusDrawModule() override;
    std::string ClassName() const override { return "TSkSkinMenusDrawModule"; }

    // A concrete module overrides both; leaving the default flag True lets the skin's own drawing
    // or measuring run after it. The base raises the abstract-call error.
    virtual void DrawItem(QAction* AMenuItem, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState State,
                          bool ABarVisible, bool& DefaultDraw);
    virtual void MeasureItem(QAction* AMenuItem, TCanvas& ACanvas, int& Width, int& Height, bool ABarVisible,
                             bool& DefaultMeasure);
    // Assigns this module to its menu again, which hooks the items again and refreshes the menu.
    virtual void UpdateMenu();

    // The menu whose DrawModule this module is; set and cleared by the menu.
    TComponent* Menu = nullptr;
    std::string Description;

protected:
    // A freed menu is let go.
    void Notification(TComponent* AComponent, TOperation Operation) override;
};
