// Shared fixtures of the menu skin tests.
#include "SkinTestUtil.h"

#include <QPainter>

#include "ClassicDraw.h"

void TTestImageList::Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled) const
{
    // Draws nothing without a target image. Otherwise it fills a 16 x 16 square, in the index's
    // colour when enabled and in grey when disabled.
    if (Canvas.Target())
        FillPixels(*Canvas.Target(), TRect{X, Y, X + 16, Y + 16}, Enabled ? Pixel(Index) : 0xFF808080u);
}

QFont TestMenuFont()
{
    // A fixed family and pixel size keep measured heights and widths the same on every machine.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    return f;
}

void UseTestMenuFont() { QApplication::setFont(TestMenuFont()); }

TTestCanvas::TTestCanvas(int W, int H) : Image(W, H, QImage::Format_RGB32)
{
    // Filling with the menu colour lets tests tell drawn pixels from the background.
    Image.fill(ColorToPixel(clMenu));
    Canvas.SetTarget(&Image);
    AssignMenuFont(Canvas.Font(), TestMenuFont());
}

// Drops the alpha byte, so the result compares with pixels masked by 0xFFFFFF.
uint32_t Rgb(TColor Color) { return ColorToPixel(Color) & 0xFFFFFFu; }

TSkinnedMenu::TSkinnedMenu() : Owner(std::make_unique<TComponent>())
{
    // The application font is set before the menu exists, so everything it measures uses the test
    // font.
    UseTestMenuFont();
    Menu = new TSkBarMainMenu(Owner.get());
    Menu->SetImages(&Images);
    Menu->MenuBar()->setFont(TestMenuFont());
    Menu->Bar()->SetGradientStyle(gsDiagonalLeftRight);
    Menu->Bar()->SetVisible(false);
    Menu->Separators()->SeparatorStyle = ssCaption;
    Menu->Separators()->Fade = true;
    Menu->Separators()->FlatLines = true;
    Menu->SetMenuStyle(msStandard);
    File = TOwnerDrawMenuBar::NewDropDown(QStringLiteral("&FILE"), Menu->MenuBar());
    File->setFont(TestMenuFont());
    Menu->MenuBar()->addMenu(File);
}

TSkinnedMenu::~TSkinnedMenu() = default;

QAction* TSkinnedMenu::Add(QMenu* Parent, const std::string& Caption, const std::string& Hint,
                           const std::string& ShortCut)
{
    auto* a = new QAction(Parent);
    // A separator's hint becomes its text; it is also every item's status tip.
    if (Caption == "-") {
        a->setSeparator(true);
        a->setText(ToQString(Hint));
    } else {
        a->setText(ToQString(Caption));
    }
    a->setStatusTip(ToQString(Hint));
    if (!ShortCut.empty())
        a->setShortcut(QKeySequence(ToQString(ShortCut)));
    Parent->addAction(a);
    return a;
}
