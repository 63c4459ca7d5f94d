// The platform's formatted text drawing and owner-drawn menus: text rectangles and prefixes, the default
// item sizes handed to measure handlers, the menu widgets' layout and the layered-window facility.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

#include "AllocationCount.h"
#include "ClassicDraw.h"
#include "Menus.h"
#include "TextDraw.h"

namespace {

// A single named font at a fixed pixel size. Every expected width and height below is worked out
// with QFontMetrics from this font, so the numbers follow whichever face the system substitutes
// for it.
QFont FixedMenuFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    return f;
}

// A 200 by 30 white RGB32 image with a canvas drawing on it in black with a clear brush. After
// drawing, any non-white pixel counts as ink from the text.
struct TextCanvas {
    TextCanvas() : Image(200, 30, QImage::Format_RGB32)
    {
        Image.fill(0xFFFFFFFFu);
        Canvas.SetTarget(&Image);
        // The canvas gets the same font the expectations are measured with, so Advance and the
        // drawing code agree on widths.
        AssignMenuFont(Canvas.Font(), FixedMenuFont());
        Canvas.Font().SetColor(clBlack);
        Canvas.Brush().Style = bsClear;
    }
    // Width of Text in the canvas font as Qt measures it. The tests compare measured rectangles
    // and alignment offsets against this.
    int Advance(const char* Text) { return QFontMetrics(Canvas.Font().ToQFont()).horizontalAdvance(QString::fromLatin1(Text)); }
    // The first and last columns with ink in rows Top..Bottom-1, or -1.
    std::pair<int, int> InkColumns(int Top = 0, int Bottom = 30) const
    {
        // Columns are scanned from the left. A column has ink when any of its rows Top..Bottom-1
        // differs from white in the RGB bits, with alpha masked off. With no ink at all, both
        // results stay -1.
        int first = -1, last = -1;
        for (int x = 0; x < Image.width(); ++x)
            for (int y = Top; y < Bottom; ++y)
                if ((Image.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu) {
                    // Only the first inked column sets first; last is overwritten at every inked
                    // column, so after the scan the pair spans all the ink.
                    if (first < 0)
                        first = x;
                    last = x;
                    // One inked pixel is enough for the column, so the rest of its rows are
                    // skipped.
                    break;
                }
        return {first, last};
    }
    QImage Image;
    TCanvas Canvas;
};

// "&File" shows "File" and underlines index 0. "&&" shows a literal "&" and underlines nothing. In
// "&&&x" the pair gives "&" and the third ampersand marks x, at index 1 of the shown "&x". A
// trailing "&" is dropped with no underline.
TEST(StripAccelPrefix, PrefixesAsThePlatformShowsThem)
{
    struct Case {
        const char* Text;
        const char* Shown;
        int Underline;
    };
    const Case cases[] = {{"&File", "File", 0},    {"Save &As...", "Save As...", 5}, {"A && B", "A & B", -1},
                          {"&&&x", "&x", 1},       {"end&", "end", -1},              {"", "", -1}};
    for (const Case& c : cases) {
        // The starting value 7 matches no expected result, so each case proves the function writes
        // the index, -1 included.
        int underline = 7;
        EXPECT_EQ(StripAccelPrefix(c.Text, &underline), c.Shown) << c.Text;
        EXPECT_EQ(underline, c.Underline) << c.Text;
    }
}

// The DT_CALCRECT cases check three things. Measuring keeps Left and Top and sets the width to the
// shown text's advance. With DT_NOPREFIX the ampersand is measured as a character. DT_HIDEPREFIX
// still turns "&&" into "&".
TEST(DrawText, CalcRectKeepsTheCornerAndMeasuresTheShownText)
{
    TextCanvas t;
    struct Case {
        const char* Text;
        unsigned Flags;
        const char* Measured;
    };
    const Case cases[] = {{"&Open", DT_SINGLELINE, "Open"},
                          {"&Open", DT_SINGLELINE | DT_NOPREFIX, "&Open"},
                          {"A && B", DT_SINGLELINE | DT_HIDEPREFIX, "A & B"}};
    for (const Case& c : cases) {
        // Right and Bottom start at 100, so the checks show that both are replaced by the measured
        // size.
        TRect r{5, 7, 100, 100};
        const int h = DrawText(t.Canvas, c.Text, r, c.Flags | DT_CALCRECT);
        EXPECT_EQ(r.Left, 5);
        EXPECT_EQ(r.Top, 7);
        EXPECT_EQ(r.Right - r.Left, t.Advance(c.Measured)) << c.Text;
        EXPECT_EQ(r.Bottom - r.Top, h);
        // The returned height is one line of the font, the same value the rectangle's height gets.
        EXPECT_EQ(h, QFontMetrics(t.Canvas.Font().ToQFont()).height());
    }
    // The image is checked once, after all three measurements on the same canvas, so none of them
    // drew.
    EXPECT_EQ(t.InkColumns().first, -1) << "measuring draws nothing";
}

// The cell runs from 20 to 180, 160 pixels wide. For a text width of 24, centring puts the cell's
// left at 20 + (160 - 24) / 2 = 88, and right alignment puts it at 180 - 24 = 156.
TEST(DrawText, AlignsTheTextInItsRectangle)
{
    struct Case {
        unsigned Flags;
        int ExpectedLeft;  // of the text cell
    };
    // The probe canvas only measures. Each case draws on a fresh canvas, so ink from one alignment
    // cannot show up in the next.
    TextCanvas probe;
    const int w = probe.Advance("Mm");
    const Case cases[] = {{DT_LEFT, 20}, {DT_CENTER, 20 + (160 - w) / 2}, {DT_RIGHT, 180 - w}};
    for (const Case& c : cases) {
        TextCanvas t;
        TRect r{20, 0, 180, 30};
        DrawText(t.Canvas, "Mm", r, c.Flags | DT_SINGLELINE | DT_VCENTER);
        const auto ink = t.InkColumns();
        // The ink of "Mm" starts within a pixel or two of its cell and ends before the cell does.
        EXPECT_GE(ink.first, c.ExpectedLeft) << c.Flags;
        EXPECT_LE(ink.first, c.ExpectedLeft + 2) << c.Flags;
        EXPECT_LT(ink.second, c.ExpectedLeft + w) << c.Flags;
    }
}

TEST(DrawText, UnderlinesTheMarkedCharacterUnlessPrefixesAreHidden)
{
    // With the text at the top of the rectangle, rows from ascent + 1 down lie below the baseline.
    // Any ink found there is the underline.
    const int ascent = QFontMetrics(FixedMenuFont()).ascent();
    auto underlineRow = [&](unsigned Flags) {
        TextCanvas t;
        TRect r{0, 0, 200, 30};
        DrawText(t.Canvas, "&ii", r, Flags | DT_SINGLELINE);
        // Below the baseline "ii" has no ink of its own.
        return t.InkColumns(ascent + 1, 30);
    };
    // With flags 0 the prefix is shown, so underline ink is expected.
    const auto shown = underlineRow(0);
    EXPECT_GE(shown.first, 0);
    // The underline ends before the advance of a single "i", so it covers the first shown
    // character only.
    EXPECT_LT(shown.second, TextCanvas().Advance("i")) << "only the first character is underlined";
    // DT_HIDEPREFIX leaves no ink below the baseline at all.
    EXPECT_EQ(underlineRow(DT_HIDEPREFIX).first, -1);
}

TEST(DrawText, ClipsToItsRectangleUnlessToldNotTo)
{
    for (const bool noClip : {false, true}) {
        TextCanvas t;
        // The rectangle is 10 pixels wide, far narrower than six "M"s.
        TRect r{0, 0, 10, 30};
        DrawText(t.Canvas, "MMMMMM", r, DT_SINGLELINE | (noClip ? DT_NOCLIP : 0));
        // Clipped text ends before column 10. With DT_NOCLIP the ink reaches column 10 or beyond.
        EXPECT_EQ(t.InkColumns().second >= 10, noClip);
    }
}

// ---- Owner-drawn menus ----

class ListOf16 : public TCustomImageList {
public:
    // An image list of three 16-pixel-square images whose drawing does nothing. The measuring
    // tests read its Width and Height.
    int Width() const override { return 16; }
    int Height() const override { return 16; }
    int Count() const override { return 3; }
    void Draw(TCanvas&, int, int, int, bool) const override {}
};

class OwnerDrawMenus : public ::testing::Test {
protected:
    // Each test gets a fresh owner-drawn bar holding one "&File" drop-down, plus a measuring
    // canvas in the same font.
    void SetUp() override
    {
        // The application font is set before the bar and its menus are created, so the menus
        // measure with the fixed font too.
        QApplication::setFont(FixedMenuFont());
        Bar = std::make_unique<TOwnerDrawMenuBar>();
        Bar->OwnerDraw = true;
        Menu = TOwnerDrawMenuBar::NewDropDown(QStringLiteral("&File"), Bar.get());
        Bar->addMenu(Menu);
        AssignMenuFont(Canvas.Font(), FixedMenuFont());
    }
    // Measures one line through the same DrawText, with prefixes processed and tabs expanded. The
    // rectangle starts at the origin, so Right is the width.
    int TextWidth(const std::string& Text)
    {
        TRect r{0, 0, 0, 0};
        DrawText(Canvas, Text, r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
        return r.Right;
    }
    std::unique_ptr<TOwnerDrawMenuBar> Bar;
    QMenu* Menu = nullptr;
    TCanvas Canvas;
    ListOf16 List;
};

// The expected sizes work out as follows. A separator is -2 + width of "-" + 7 wide and 5 + 3 = 8
// high. An item with a list is 16 (image width) + 15 + text + 7 wide and 19 high. Without a list
// it is only its text wide and one line + 3 high. A bar item is its text wide and one line + 6
// high.
TEST_F(OwnerDrawMenus, DefaultSizesHandedToMeasureHandlers)
{
    QAction* sep = Menu->addSeparator();
    QAction* open = Menu->addAction(QStringLiteral("&Open"));
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    QAction* pictured = Menu->addAction(QStringLiteral("Pic"));
    // The item gets a bitmap of its own, 8 by 8. With no list it is still measured with the
    // 16-wide picture column and a height of 19.
    TMenuItemExtra::Of(pictured)->Bitmap().SetSize(8, 8);
    const int textH = QFontMetrics(FixedMenuFont()).height();
    // The expected widths measure the caption followed by this shortcut text as one line.
    const std::string ctrlO = MenuItemShortCutText(open);
    struct Case {
        const char* Name;
        QAction* Item;
        bool OnBar;
        const TCustomImageList* Images;
        int Width, Height;
    };
    const Case cases[] = {
        {"separator", sep, false, &List, -2 + TextWidth("-") + 7, 5 + 3},
        {"item with a list", open, false, &List, 16 + 15 + TextWidth("&Open" + ctrlO) + 7, 19},
        {"item without a list", open, false, nullptr, TextWidth("&Open" + ctrlO), textH + 3},
        {"own picture", pictured, false, nullptr, 16 + 15 + TextWidth("Pic") + 7, 19},
        {"bar item", Menu->menuAction(), true, &List, TextWidth("&File"), textH + 6},
    };
    for (const Case& c : cases) {
        // Both outputs start at 999, so each case shows that MenuItemDefaultSize writes width and
        // height.
        int w = 999, h = 999;
        MenuItemDefaultSize(c.Item, Canvas, c.OnBar, c.Images, w, h);
        EXPECT_EQ(w, c.Width) << c.Name;
        EXPECT_EQ(h, c.Height) << c.Name;
    }
    // Once the bar item has an image index, its width gains 16 for the picture and 7 more.
    SetMenuItemImageIndex(Menu->menuAction(), 1);
    int w = 0, h = 0;
    MenuItemDefaultSize(Menu->menuAction(), Canvas, true, &List, w, h);
    EXPECT_EQ(w, 16 + TextWidth("&File") + 7) << "a bar item with a picture";
}

TEST_F(OwnerDrawMenus, MeasureHandlerDecidesTheItemSize)
{
    QAction* a = Menu->addAction(QStringLiteral("Wide one"));
    a->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+W")));
    QAction* b = Menu->addAction(QStringLiteral("B"));
    b->setShortcut(QKeySequence(QStringLiteral("F2")));
    // Each item's handler overrides the default size, so the menu's geometry must come from these
    // values.
    TMenuItemExtra::Of(a)->OnMeasureItem.Handler = [](QAction*, TCanvas&, int& W, int& H) { W = 150; H = 23; };
    TMenuItemExtra::Of(b)->OnMeasureItem.Handler = [](QAction*, TCanvas&, int& W, int& H) { W = 90; H = 17; };
    // The platform's margin is twice the average character width. For an average of 6 this is 12,
    // so both widths would be 162.
    const int extra = 2 * QFontMetrics(FixedMenuFont()).averageCharWidth();
    EXPECT_EQ(Menu->actionGeometry(a).height(), 23);
    EXPECT_EQ(Menu->actionGeometry(b).height(), 17);
    // The widest handler's width plus the platform's own margin; Qt's shortcut column is not added.
    EXPECT_EQ(Menu->actionGeometry(a).width(), 150 + extra);
    EXPECT_EQ(Menu->actionGeometry(b).width(), 150 + extra);
    // The first item's top is at 3, inside the drop-down's three-pixel frame.
    EXPECT_EQ(Menu->actionGeometry(a).top(), 3) << "items start inside the three-pixel frame";
}

// The shortcut column taken back out of the widths follows the drop-down's items as they change.
TEST_F(OwnerDrawMenus, ShortcutColumnFollowsTheItems)
{
    // Each change in turn: a longer shortcut, a new item whose shortcut is written after a tab in
    // its text, hiding that item, and removing it. After every one, the width stays the handler's
    // 150 plus the margin.
    const auto measure = [](QAction*, TCanvas&, int& W, int& H) { W = 150; H = 23; };
    QAction* a = Menu->addAction(QStringLiteral("Wide one"));
    TMenuItemExtra::Of(a)->OnMeasureItem.Handler = measure;
    const int extra = 2 * QFontMetrics(FixedMenuFont()).averageCharWidth();
    const std::function<void()> changes[] = {
        [&] { a->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Shift+W"))); },
        [&] {
            // This shortcut comes from the text after the tab, not from setShortcut.
            QAction* other = new QAction(QStringLiteral("Other\tCtrl+Shift+Alt+Backspace"), Menu);
            TMenuItemExtra::Of(other)->OnMeasureItem.Handler = measure;
            Menu->addAction(other);
        },
        [&] { Menu->actions().back()->setVisible(false); },
        [&] { Menu->removeAction(Menu->actions().back()); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        EXPECT_EQ(Menu->actionGeometry(a).width(), 150 + extra) << "change " << i;
    }
}

// A drop-down of many items is measured in time linear in their number: the shortcut column is
// worked out once, not once for every item measured (each time naming every item's shortcut).
TEST_F(OwnerDrawMenus, MeasuringADropDownAllocatesInStepWithItsItems)
{
    // There are 250 items, then 2000, which is eight times as many. Work done once per item keeps
    // the byte ratio near 8, while work per item over all items would make it about 64; the limit
    // of 12 separates the two.
    uint64_t bytes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int n = i == 0 ? 250 : 2000;
        // The menu is emptied each round, so the second count covers the 2000 items only.
        Menu->clear();
        for (int k = 0; k < n; ++k)
            Menu->addAction(QStringLiteral("Filter %1").arg(k))->setShortcut(QKeySequence(QStringLiteral("Ctrl+F%1").arg(1 + k % 12)));
        // Counting starts after the items exist, so only the measuring triggered by adjustSize is
        // counted.
        TAllocationCount count;
        Menu->adjustSize();
        bytes[i] = count.Bytes();
    }
    // A zero first count would make the ratio meaningless, so the test stops there.
    ASSERT_GT(bytes[0], 0u);
    EXPECT_LT(double(bytes[1]) / double(bytes[0]), 12.0) << bytes[0] << " bytes for 250 items, " << bytes[1] << " for 2000";
}

TEST_F(OwnerDrawMenus, ItemsWithoutHandlersGetThePlainOwnerDrawing)
{
    QAction* a = Menu->addAction(QStringLiteral("Plain"));
    // The image starts black, so the plain drawing's fill at (1, 1) is visible. The second draw
    // shows the unselected state repaints over the first.
    QImage img(120, 19, QImage::Format_RGB32);
    img.fill(0xFF000000u);
    TCanvas c;
    c.SetTarget(&img);
    AssignMenuFont(c.Font(), FixedMenuFont());
    DrawMenuItem(a, c, TRect{0, 0, 120, 19}, OdBit(odSelected), false, Menu, nullptr);
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFFu, ColorToPixel(clHighlight) & 0xFFFFFFu);
    DrawMenuItem(a, c, TRect{0, 0, 120, 19}, 0, false, Menu, nullptr);
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFFu, ColorToPixel(clMenu) & 0xFFFFFFu);
}

TEST_F(OwnerDrawMenus, CanvasColoursFollowTheState)
{
    struct Case {
        TOwnerDrawState State;
        bool OnBar;
        TColor Brush, Font;
    };
    // The platform behaves as version 5.1: flat menu bars whose selected items keep the menu colour.
    const Case cases[] = {{OdBit(odSelected), false, clHighlight, clHighlightText},
                          {OdBit(odSelected), true, clMenu, clMenuText},
                          {OdBit(odInactive), true, clMenu, clGrayText},
                          {0, false, clMenu, clMenuText}};
    for (const Case& c : cases) {
        TCanvas canvas;
        PrepareMenuItemCanvas(canvas, c.State, c.OnBar);
        EXPECT_EQ(canvas.Brush().Color, c.Brush);
        EXPECT_EQ(canvas.Font().Color(), c.Font);
    }
}

TEST_F(OwnerDrawMenus, HandlersLearnTheirWindowFromTheCanvas)
{
    QAction* a = Menu->addAction(QStringLiteral("Item"));
    QWidget* seen = nullptr;
    TMenuItemExtra::Of(a)->OnAdvancedDrawItem.Handler = [&](QAction*, TCanvas& C, const TRect&, TOwnerDrawState) {
        // WindowFromDC must name the drop-down while the handler runs.
        seen = WindowFromDC(C);
    };
    QImage img(50, 19, QImage::Format_RGB32);
    TCanvas c;
    c.SetTarget(&img);
    DrawMenuItem(a, c, TRect{0, 0, 50, 19}, 0, false, Menu, nullptr);
    EXPECT_EQ(seen, Menu);
    // Once drawing ends, the canvas no longer reports a window.
    EXPECT_EQ(WindowFromDC(c), nullptr) << "only while the item is drawn";
}

TEST_F(OwnerDrawMenus, ItemQueriesFollowTheMenuTree)
{
    QMenu* sub = TOwnerDrawMenuBar::NewDropDown(QStringLiteral("Sub"), Menu);
    Menu->addMenu(sub);
    QAction* deep = sub->addAction(QStringLiteral("Deep"));
    // An item's parent is its drop-down's menuAction. The top drop-down's item has no parent, but
    // its main menu and container is the bar.
    EXPECT_EQ(MenuItemParent(deep), sub->menuAction());
    EXPECT_EQ(MenuItemParent(sub->menuAction()), Menu->menuAction());
    EXPECT_EQ(MenuItemParent(Menu->menuAction()), nullptr);
    EXPECT_EQ(MenuItemMainMenu(deep), Bar.get());
    EXPECT_EQ(MenuItemContainer(Menu->menuAction()), Bar.get());
    QAction loose(QStringLiteral("Loose"));
    // An action in no menu has no main menu.
    EXPECT_EQ(MenuItemMainMenu(&loose), nullptr);
    // A separator's caption is "-".
    EXPECT_EQ(MenuItemCaption(Menu->addSeparator()), "-");
}

TEST(LayeredWindows, OpacityStandsForTheLayeredStyle)
{
    QWidget w;
    EXPECT_FALSE(IsWindowLayered(&w));
    SetWindowLayered(&w, true);
    EXPECT_TRUE(IsWindowLayered(&w));
    // An alpha of 128 gives an opacity of about 128 / 255, or 0.502.
    SetLayeredWindowAttributes(&w, 0, 128, LWA_ALPHA);
    EXPECT_NEAR(w.windowOpacity(), 128 / 255.0, 0.01);
    SetWindowLayered(&w, false);
    // Turning the style off does not end layering while the window is still below full opacity.
    // Only the return to 255 makes IsWindowLayered false.
    EXPECT_TRUE(IsWindowLayered(&w)) << "still translucent";
    SetLayeredWindowAttributes(&w, 0, 255, LWA_ALPHA);
    EXPECT_FALSE(IsWindowLayered(&w));
}

}  // namespace
