// Measuring and drawing items of a skinned menu into an image: the size steps, captioned bands, embossed
// disabled text, shortcuts, check and radio marks, menu-bar edges and short-line separators.
#include <gtest/gtest.h>

#include "SkinTestUtil.h"

namespace {

class SkinItems : public ::testing::Test {
public:
    void SetUp() override
    {
        SetSkinVersion(5, 1, 2);
        M = std::make_unique<TSkinnedMenu>();
        Open = M->Add(M->File, "&Open Image", "", "Ctrl+O");
        // The text after "-" is the separator's hint, and a captioned band draws it. The disabled
        // separator has a hint too, and the third separator has none.
        Sep = M->Add(M->File, "-", "Directory Operations");
        DisabledSep = M->Add(M->File, "-", "Image Operations");
        DisabledSep->setEnabled(false);
        PlainSep = M->Add(M->File, "-");
        Disabled = M->Add(M->File, "Disabled");
        Disabled->setEnabled(false);
        Check = M->Add(M->File, "Checked");
        Check->setCheckable(true);
        Check->setChecked(true);
        Radio = M->Add(M->File, "Radio");
        Radio->setCheckable(true);
        Radio->setChecked(true);
        // The "radio" property makes this checked item draw a dot instead of a check mark.
        Radio->setProperty("radio", true);
        M->Menu->Loaded();
    }
    // Returns the File menu's own action, which sits on the menu bar.
    QAction* Top() const { return M->File->menuAction(); }
    // Measures Item from a platform size of W x H.
    std::pair<int, int> Measure(QAction* Item, int W, int H, bool BarVisible = false)
    {
        TCanvas c;
        AssignMenuFont(c.Font(), TestMenuFont());
        // W and H are in-out values. The canvas gets the test menu font before the measuring call.
        MeasureBarMenuItem(Item, c, W, H, BarVisible);
        return {W, H};
    }
    // Draws Item as the platform does, into a fresh image of the menu colour.
    std::unique_ptr<TTestCanvas> Draw(QAction* Item, int W, int H, TOwnerDrawState State = 0)
    {
        auto t = std::make_unique<TTestCanvas>(W, H);
        // Menu-bar items take the bar-item drawing path. IsTopLevelItem decides which path is
        // used.
        const bool onBar = IsTopLevelItem(Item);
        DrawMenuItem(Item, t->Canvas, TRect{0, 0, W, H}, State, onBar, M->File, M->Menu->Images());
        return t;
    }
    std::unique_ptr<TSkinnedMenu> M;
    QAction *Open, *Sep, *DisabledSep, *PlainSep, *Disabled, *Check, *Radio;
};

TEST_F(SkinItems, MeasuredSizes)
{
    struct Case {
        const char* Name;
        // A pointer to member, so each row of the table can pick one of the fixture's item fields.
        QAction* SkinItems::*Item;
        TSkMenuStyle Style;
        bool Images;
        int W, H;
        int ExpectedW, ExpectedH;
    };
    // Hinted separators grow from 8 to 14 in both styles. Other separators become 12 in the
    // standard style and 9 in XP. A standard item without images gains 15 pixels of width. XP
    // items gain 2 pixels of width and reach height 18 from 17 or 18. XP without images goes from
    // 100 x 19 to 117 x 20.
    const Case cases[] = {
        {"separator with hint", &SkinItems::Sep, msStandard, true, 40, 8, 40, 14},
        {"separator with hint, XP", &SkinItems::Sep, msWindowsXP, true, 40, 8, 40, 14},
        {"disabled separator", &SkinItems::DisabledSep, msStandard, true, 40, 8, 40, 12},
        {"disabled separator, XP", &SkinItems::DisabledSep, msWindowsXP, true, 40, 8, 40, 9},
        {"hint-less separator", &SkinItems::PlainSep, msStandard, true, 40, 8, 40, 12},
        {"hint-less separator, XP", &SkinItems::PlainSep, msWindowsXP, true, 40, 8, 40, 9},
        {"item with images", &SkinItems::Open, msStandard, true, 100, 19, 100, 19},
        {"item without images or bitmap", &SkinItems::Open, msStandard, false, 100, 17, 115, 17},
        {"XP 17", &SkinItems::Open, msWindowsXP, true, 100, 17, 102, 18},
        {"XP 18", &SkinItems::Open, msWindowsXP, true, 100, 18, 102, 18},
        {"XP without images", &SkinItems::Open, msWindowsXP, false, 100, 19, 117, 20},
    };
    for (const Case& c : cases) {
        M->Menu->SetMenuStyle(c.Style);
        M->Menu->SetImages(c.Images ? &M->Images : nullptr);
        EXPECT_EQ(Measure(this->*c.Item, c.W, c.H), std::make_pair(c.ExpectedW, c.ExpectedH)) << c.Name;
    }
    M->Menu->SetMenuStyle(msStandard);
    M->Menu->SetImages(nullptr);
    // With no image list set, the item's own 16 x 16 bitmap is the only picture it has.
    TMenuItemExtra::Of(Open)->Bitmap().SetSize(16, 16);
    EXPECT_EQ(Measure(Open, 100, 19).first, 100) << "an item with its own picture";
    EXPECT_EQ(Measure(Top(), 50, 20), std::make_pair(50, 20)) << "bar items keep the platform's size";
}

TEST_F(SkinItems, ShortLinesEventsModulesAndTheBar)
{
    TCountingModule module;
    M->Menu->SetDrawModule(&module);
    M->Menu->Separators()->SeparatorStyle = ssShortLine;
    // The short-line style widens an ordinary item by 10 pixels, from 100 to 110.
    EXPECT_EQ(Measure(Open, 100, 19).first, 110);
    EXPECT_EQ(Measure(Top(), 50, 20).first, 50) << "not on the bar";
    // A visible bar adds its default width of 32 plus the default Space of 1.
    EXPECT_EQ(Measure(Open, 100, 19, true).first, 110 + 32 + 1);
    const int before = module.Measures;
    M->Menu->OnMeasureMenuItem = [](TObject*, QAction*, TCanvas&, int&, int&, bool, bool& Default) { Default = false; };
    EXPECT_EQ(Measure(Open, 100, 19).first, 100) << "no short-line widening";
    // The event turned off only the default measuring, so 100 + 33 = 133.
    EXPECT_EQ(Measure(Open, 100, 19, true).first, 133) << "the bar still widens the item";
    EXPECT_EQ(module.Measures, before) << "the module is not asked";
    M->Menu->OnMeasureMenuItem = nullptr;
    TMenuItemExtra::Of(Open)->Break = mbBarBreak;
    EXPECT_EQ(Measure(Open, 100, 19, true).first, 110) << "an item in a later column has no bar beside it";
    M->Menu->SetDrawModule(nullptr);
}

TEST_F(SkinItems, DirtyCacheGathersTheHeightsOfVisibleItems)
{
    TSkBarProtected* cache = M->Menu->BarProtected();
    cache->SetDirty(true);
    Measure(Open, 100, 19, true);
    Measure(Sep, 40, 8, true);
    Disabled->setVisible(false);
    Measure(Disabled, 100, 19, true);
    // That is 19 from Open plus 14, the measured height of the hinted separator rather than its
    // platform height of 8. The hidden item adds nothing.
    EXPECT_EQ(cache->BarHeight(), 19 + 14);
    cache->SetDirty(false);
    Measure(Check, 100, 19, true);
    // Once Dirty is cleared, further measuring leaves the gathered height alone.
    EXPECT_EQ(cache->BarHeight(), 33);
}

TEST_F(SkinItems, CaptionedBandIsAHorizontalGradientWithTheHintCentred)
{
    const int w = 200;
    const auto t = Draw(Sep, w, 14);
    for (const int x : {0, 1, 50, 100, 150, 199}) {
        // Row 0 holds no text, so it follows 128 + 64 * x / 200 exactly: 128 at the left edge, 160
        // at x 100 and 191 at x 199.
        const uint32_t v = 128 + 64 * x / w;
        EXPECT_EQ(t->Pixel(x, 0), v | (v << 8) | (v << 16)) << x;
    }
    // " Directory Operations " in the font colour, centred: its ink is as far from both ends.
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < 14; ++y) {
            const uint32_t v = 128 + 64 * x / w;
            if (Differs(t->Pixel(x, y), v | (v << 8) | (v << 16))) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
    ASSERT_GE(first, 0);
    EXPECT_GT(first, 10) << "a blank before the text";
    // For centred text, the gap before the first ink column must be within 3 pixels of the gap
    // after the last one.
    EXPECT_NEAR(first, w - 1 - last, 3);
}

TEST_F(SkinItems, DisabledSeparatorDrawsNoText)
{
    M->Menu->Separators()->Fade = false;
    M->Menu->Separators()->FlatLines = false;
    // Height 12 is what a disabled separator measures in the standard style.
    const auto t = Draw(DisabledSep, 100, 12);
    // An etched line at row 5 over the whole width, nothing else.
    for (int x = 0; x < 100; x += 9) {
        EXPECT_EQ(t->Pixel(x, 5), Rgb(clBtnShadow)) << x;
        EXPECT_EQ(t->Pixel(x, 6), Rgb(clBtnHighlight)) << x;
        EXPECT_EQ(t->Pixel(x, 2), Rgb(clMenu)) << x;
        EXPECT_EQ(t->Pixel(x, 9), Rgb(clMenu)) << x;
    }
}

TEST_F(SkinItems, DisabledTextIsEmbossed)
{
    const auto t = Draw(Disabled, 150, 19);
    int shadow = 0, highlight = 0;
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 150; ++x) {
            const uint32_t p = t->Pixel(x, y);
            if (p == Rgb(clBtnHighlight))
                ++highlight;
            if (p != Rgb(clBtnShadow))
                continue;
            ++shadow;
            // For embossed text, every shadow-coloured pixel must have a highlight or shadow pixel
            // one step down and to the right, where a copy offset by (1, 1) would show.
            const uint32_t below = t->Pixel(x + 1, y + 1);
            EXPECT_TRUE(below == Rgb(clBtnHighlight) || below == Rgb(clBtnShadow)) << x << "," << y;
        }
    EXPECT_GT(shadow, 20);
    EXPECT_GT(highlight, 5);
    // Selected, only the shadow-coloured text is drawn.
    const auto s = Draw(Disabled, 150, 19, OdBit(odSelected));
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 150; ++x)
            EXPECT_NE(s->Pixel(x, y), Rgb(clBtnHighlight));
}

TEST_F(SkinItems, ShortcutEndsTenPixelsBeforeTheTextArea)
{
    const int w = 300;
    const auto t = Draw(Open, w, 19);
    int last = -1;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < 19; ++y)
            if (t->Pixel(x, y) != Rgb(clMenu))
                last = x;
    // The text area ends one pixel inside the item; the shortcut's cell 10 pixels before that.
    EXPECT_LE(last, w - 1 - 10 - 1);
    EXPECT_GE(last, w - 1 - 10 - 4);
}

TEST_F(SkinItems, CheckedItemsShowTheRadioDotOrTheCheckMark)
{
    auto blackInGlyph = [&](QAction* Item) {
        const auto t = Draw(Item, 150, 19);
        int n = 0;
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 20; ++x)
                n += t->Pixel(x, y) == 0;
        return n;
    };
    // Counts black pixels in the first 20 columns: the radio dot must total 32 of them and the
    // check mark 21.
    EXPECT_EQ(blackInGlyph(Radio), 36 - 4);
    EXPECT_EQ(blackInGlyph(Check), 1 + 2 + 4 + 5 + 5 + 3 + 1);
    // The box behind the mark is the checker of face and highlight, framed sunken.
    const auto t = Draw(Check, 150, 19);
    EXPECT_EQ(t->Pixel(0, 0), Rgb(clMenu));
    EXPECT_EQ(t->Pixel(1, 1), Rgb(clBtnShadow));
    EXPECT_EQ(t->Pixel(18, 18), Rgb(clBtnHighlight));
    EXPECT_TRUE(t->Pixel(3, 3) == Rgb(clBtnFace) || t->Pixel(3, 3) == Rgb(clBtnHighlight));
    // Neighbouring pixels in the box differ, which is how the checker pattern shows.
    EXPECT_NE(t->Pixel(3, 3), t->Pixel(4, 3));
}

TEST_F(SkinItems, SelectedItemsAreHighlighted)
{
    const auto t = Draw(Open, 150, 19, OdBit(odSelected));
    // The highlight covers the whole rectangle, from (1, 1) to the far corner (149, 18).
    EXPECT_EQ(t->Pixel(1, 1), Rgb(clHighlight));
    EXPECT_EQ(t->Pixel(149, 18), Rgb(clHighlight));
    bool text = false;
    for (int x = 20; x < 100; ++x)
        text |= t->Pixel(x, 10) == Rgb(clHighlightText);
    EXPECT_TRUE(text);
}

TEST_F(SkinItems, MenuBarItemsSinkWhenOpenAndRiseWhenHot)
{
    struct Case {
        const char* Name;
        TOwnerDrawState State;
        TColor TopLine, BottomLine;
    };
    // An open bar item is framed sunken, with a shadow top line and a highlight bottom line. A hot
    // item is the reverse. A plain item has only face colour. The left edge always matches the top
    // line.
    const Case cases[] = {{"open", OdBit(odSelected), clBtnShadow, clBtnHighlight},
                          {"hot", OdBit(odHotLight), clBtnHighlight, clBtnShadow},
                          {"plain", 0, clBtnFace, clBtnFace}};
    for (const Case& c : cases) {
        const auto t = Draw(Top(), 60, 20, c.State);
        EXPECT_EQ(t->Pixel(30, 0), Rgb(c.TopLine)) << c.Name;
        EXPECT_EQ(t->Pixel(30, 19), Rgb(c.BottomLine)) << c.Name;
        EXPECT_EQ(t->Pixel(0, 10), Rgb(c.TopLine)) << c.Name;
    }
}

TEST_F(SkinItems, DefaultItemsAreBold)
{
    auto inkRight = [&](TOwnerDrawState State) {
        const auto t = Draw(Check, 200, 19, State);
        int last = -1;
        // The scan starts at column 22 to skip the check glyph, so only the caption's width is
        // compared.
        for (int x = 22; x < 200; ++x)
            for (int y = 0; y < 19; ++y)
                if (t->Pixel(x, y) != Rgb(clMenu))
                    last = x;
        return last;
    };
    EXPECT_GT(inkRight(OdBit(odDefault)), inkRight(0));
}

TEST_F(SkinItems, ShortLineStyleInsetsSeparatorsAndFillsTheStrip)
{
    TSkSeparators* seps = M->Menu->Separators();
    seps->SeparatorStyle = ssShortLine;
    seps->Fade = false;
    seps->FlatLines = false;
    const auto line = Draw(PlainSep, 200, 12);
    // The short-line style leaves 12 columns blank at each end of a 200-wide separator, so the
    // line runs from column 12 to column 187.
    EXPECT_EQ(line->Pixel(11, 5), Rgb(clMenu));
    EXPECT_EQ(line->Pixel(12, 5), Rgb(clBtnShadow));
    EXPECT_EQ(line->Pixel(187, 5), Rgb(clBtnShadow));
    EXPECT_EQ(line->Pixel(188, 5), Rgb(clMenu));
    const auto item = Draw(Open, 200, 19, OdBit(odSelected));
    // A selected item's highlight still reaches the last columns.
    for (const int x : {190, 195, 199})
        EXPECT_EQ(item->Pixel(x, 10), Rgb(clHighlight)) << x;
}

}  // namespace
