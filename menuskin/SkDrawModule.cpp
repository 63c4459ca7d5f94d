// The draw module's base behaviour.
#include "SkDrawModule.h"

#include "SkinMenus.h"

TSkSkinMenusDrawModule::TSkSkinMenusDrawModule(TComponent* AOwner) : TComponent(AOwner) {}

TSkSkinMenusDrawModule::~TSkSkinMenusDrawModule() { Menu = nullptr; }

void TSkSkinMenusDrawModule::DrawItem(QAction*, TCanvas&, const TRect&, TOwnerDrawState, bool, bool&)
{
    // Reached only when a subclass leaves DrawItem unoverridden; the arguments go unused and
    // DefaultDraw keeps whatever the caller set.
    throw EAbstractError("Abstract Error");
}

void TSkSkinMenusDrawModule::MeasureItem(QAction*, TCanvas&, int&, int&, bool, bool&)
{
    throw EAbstractError("Abstract Error");
}

void TSkSkinMenusDrawModule::UpdateMenu()
{
    // When Menu gives no skin interface, nothing is assigned and the call does nothing.
    if (ISkinMenusIntf* intf = GetSkinMenusIntf(Menu))
        intf->SetDrawModule(this);
}

void TSkSkinMenusDrawModule::Notification(TComponent* AComponent, TOperation Operation)
{
    // Menu is cleared before the notice is passed on, so UpdateMenu never reaches a menu being
    // freed.
    if (Operation == opRemove && AComponent == Menu)
        Menu = nullptr;
    TComponent::Notification(AComponent, Operation);
}
