// The main window's owner-drawn main menu: the skin's settings from the window description and the
// window's image list as the menu's picture list.
#include "Unit1Skin.h"

#include <QIcon>
#include <QPainter>

#include "WindowControls.h"

namespace {

// ImageList1 as the menu reads it: 16 x 16 glyphs by index.
class TMenuImageList : public TCustomImageList {
public:
    int Width() const override { return 16; }
    int Height() const override { return 16; }
    int Count() const override { return 116; }
    void Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled) const override
    {
        if (!Canvas.Target() || Index < 0 || Index >= Count())
            return;
        const QPixmap pm = TImageList::Icon(Index).pixmap(16, 16, Enabled ? QIcon::Normal : QIcon::Disabled);
        QPainter p(Canvas.Target());
        p.drawPixmap(X, Y, pm);
    }
};

TMenuImageList ImageList1;

void SetFont(TFont* Font, const char* Name, int Height, TColor Color, TFontStyles Style)
{
    Font->SetName(Name);
    Font->SetHeight(Height);
    Font->SetColor(Color);
    Font->SetStyle(Style);
}

}  // namespace

TSkBarMainMenu* CreateMainMenu1(TComponent* Owner)
{
    auto* menu = new TSkBarMainMenu(Owner);
    menu->SetName("MainMenu1");
    menu->Loading = true;
    menu->SetImages(&ImageList1);
    menu->SetOwnerDraw(true);
    menu->MenuBar()->setLayoutDirection(Qt::LeftToRight);
    menu->Bar()->SetGradientStyle(gsDiagonalLeftRight);
    menu->Bar()->SetVisible(false);
    SetFont(menu->Bar()->BarCaption()->Font(), "Tahoma", -19, clWhite, fsBold | fsItalic);
    menu->Separators()->SeparatorStyle = ssCaption;
    menu->Separators()->Fade = true;
    menu->Separators()->FlatLines = true;
    SetFont(menu->Separators()->Font(), "MS Sans Serif", -11, clWindowText, fsBold);
    SetFont(menu->MenuFont(), "MS Sans Serif", -11, clWindowText, 0);
    menu->SetMenuStyle(msStandard);
    return menu;
}
