// The side bar and the shared gradient: gradient values and mirror images, faded lines, tile starts,
// picture placement, rendering the bar cache once and copying it beside items, its events and caption.
#include <gtest/gtest.h>

#include "SkFontUtilities.h"
#include "SkinTestUtil.h"

namespace {

uint32_t BitmapRgb(TBitmap& B, int X, int Y)
{
    // Reads pixel (X, Y) of a 32-bit bitmap as 0xRRGGBB: byte 2 of the pixel becomes the top
    // channel and byte 0 the bottom one. The fourth byte is skipped, so the bitmap must have 4
    // bytes per pixel.
    const uint8_t* p = B.ScanLine(Y) + X * 4;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Repeats one channel value into all three channels, so Grey(127) is 0x7F7F7F.
uint32_t Grey(int V) { return static_cast<uint32_t>(V) * 0x010101u; }

TEST(GradientFill, VerticalRowsFromStartToEnd)
{
    TBitmap b;
    b.SetSize(10, 100);
    GradientFill(&b, nullptr, TRect{0, 0, 10, 100}, clBlack, clWhite, gsVertical);
    // BitmapRgb depends on this 32-bit format.
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    struct Case {
        int Row, Value;
    };
    // Expected values follow trunc(255 * Row / 100): row 1 gives 2.55 and so 2, row 50 gives 127.5
    // and so 127, row 99 gives 252. Both edge columns are checked, so each row must be one flat
    // colour.
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{50, 127}, Case{99, 252}}) {
        EXPECT_EQ(BitmapRgb(b, 0, c.Row), Grey(c.Value)) << c.Row;
        EXPECT_EQ(BitmapRgb(b, 9, c.Row), Grey(c.Value)) << c.Row;
    }
}

TEST(GradientFill, HorizontalRowsCopyTheFirst)
{
    TBitmap b;
    b.SetSize(100, 6);
    // The rectangle starts at row 1 and spans the full width. The loop checks every 7th column of
    // row 1 against 255 * x / 100 and then requires rows 2 to 5 to match that row exactly.
    GradientFill(&b, nullptr, TRect{0, 1, 100, 6}, clBlack, clWhite, gsHorizontal);
    for (int x = 0; x < 100; x += 7) {
        EXPECT_EQ(BitmapRgb(b, x, 1), Grey(255 * x / 100)) << x;
        for (int y = 2; y < 6; ++y)
            EXPECT_EQ(BitmapRgb(b, x, y), BitmapRgb(b, x, 1));
    }
    EXPECT_EQ(BitmapRgb(b, 50, 0), 0u) << "outside the rectangle";
    // The canvas road gives the same pixels.
    QImage img(100, 5, QImage::Format_RGB32);
    TCanvas c;
    c.SetTarget(&img);
    GradientFill(nullptr, &c, TRect{0, 0, 100, 5}, clBlack, clWhite, gsHorizontal);
    // Only the last row is checked. The 0xFFFFFF mask drops the alpha byte that QImage::pixel
    // returns.
    for (int x = 0; x < 100; x += 7)
        EXPECT_EQ(img.pixel(x, 4) & 0xFFFFFFu, Grey(255 * x / 100)) << x;
}

TEST(GradientFill, DiagonalsAreMirrorImages)
{
    TBitmap lr, rl;
    lr.SetSize(37, 23);
    rl.SetSize(37, 23);
    GradientFill(&lr, nullptr, TRect{0, 0, 37, 23}, clRed, clBlue, gsDiagonalLeftRight);
    GradientFill(&rl, nullptr, TRect{0, 0, 37, 23}, clRed, clBlue, gsDiagonalRightLeft);
    // The left-right style puts the start colour at the top-left corner, and the right-left style
    // puts it at the top-right corner.
    EXPECT_EQ(BitmapRgb(lr, 0, 0), 0xFF0000u);
    EXPECT_EQ(BitmapRgb(rl, 36, 0), 0xFF0000u);
    // Checks the whole 37 x 23 grid: column x of one bitmap must equal column 36 - x of the other
    // on every row.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(BitmapRgb(lr, x, y), BitmapRgb(rl, 36 - x, y)) << x << "," << y;
    // t = trunc((y / H + x / W) * 512) of 1024.
    const int t = static_cast<int>((10.0 / 23 + 20.0 / 37) * 512);
    // Worked case: 10/23 + 20/37 is about 0.975, and times 512 that gives t = 499. Then 255 * 499
    // / 1024 truncates to 124, so red is 255 - 124 = 131, blue is 124 and green is 0.
    EXPECT_EQ(BitmapRgb(lr, 20, 10), static_cast<uint32_t>((255 - 255 * t / 1024) << 16 | (255 * t / 1024)));
}

TEST(GradientFill, EqualColoursFillFlatAndEmptyRectanglesDrawNothing)
{
    TBitmap b;
    b.SetSize(8, 8);
    // Equal start and end colours give a flat fill, even with a diagonal style.
    GradientFill(&b, nullptr, TRect{0, 0, 8, 8}, clBtnFace, clBtnFace, gsDiagonalLeftRight);
    EXPECT_EQ(BitmapRgb(b, 7, 7), Rgb(clBtnFace));
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(0xFF000000u);
    TCanvas c;
    c.SetTarget(&img);
    GradientFill(nullptr, &c, TRect{0, 0, 8, 8}, clHighlight, clHighlight, gsVertical);
    EXPECT_EQ(img.pixel(3, 3) & 0xFFFFFFu, Rgb(clHighlight));
    img.fill(0xFF000000u);
    // One rectangle has zero height and the other has its bottom above its top. Neither may paint,
    // so pixel (3, 5) stays black.
    GradientFill(nullptr, &c, TRect{0, 5, 8, 5}, clRed, clBlue, gsVertical);
    GradientFill(nullptr, &c, TRect{0, 5, 8, 2}, clRed, clBlue, gsHorizontal);
    EXPECT_EQ(img.pixel(3, 5) & 0xFFFFFFu, 0u);
    // Rows outside the bitmap end the fill quietly.
    EXPECT_NO_THROW(GradientFill(&b, nullptr, TRect{0, 4, 8, 20}, clRed, clBlue, gsVertical));
}

TEST(DrawFadeLine, RampsFromTheBackgroundAtBothEnds)
{
    const uint32_t bg = 0xC86432;  // red 200, green 100, blue 50
    auto make = [&](QImage& img, TCanvas& c) {
        img = QImage(120, 20, QImage::Format_RGB32);
        img.fill(0xFF000000u | bg);
        c.SetTarget(&img);
    };
    // Builds the colour that lies Num/W of the way from the background to blue, per channel, using
    // C++ integer division. At Num 16 of 32, red goes from 200 to 100, green from 100 to 50, and
    // blue from 50 to 50 + 102 = 152.
    auto expected = [&](int Num, int W) {
        auto ch = [&](int s, int target) {
            const int p = static_cast<int>((bg >> s) & 0xFF);
            return static_cast<uint32_t>(p + (target - p) * Num / W) << s;
        };
        return ch(16, 0) | ch(8, 0) | ch(0, 255);  // towards blue
    };
    QImage img;
    TCanvas c;
    make(img, c);
    const TRect L{0, 5, 100, 6};
    DrawFadeLine(c, TRect{0, 0, 0, 0}, L, clBlue, 32, false);
    struct Case {
        int X;
        uint32_t Value;
    };
    // The left ramp uses Num = x for x below 32. The right ramp mirrors it with Num = 100 - x, so
    // x 69 gives 31 and x 100 gives 0. Columns 32 to 68 get the full colour. Column 100, the
    // rectangle's right value, is still drawn.
    const Case cases[] = {{0, expected(0, 32)},   {16, expected(16, 32)}, {31, expected(31, 32)},
                          {32, 0x0000FF},          {50, 0x0000FF},         {68, 0x0000FF},
                          {69, expected(31, 32)},  {90, expected(10, 32)}, {100, expected(0, 32)}};
    for (const Case& k : cases)
        EXPECT_EQ(img.pixel(k.X, 5) & 0xFFFFFFu, k.Value) << k.X;
    EXPECT_EQ(img.pixel(101, 5) & 0xFFFFFFu, bg);

    make(img, c);
    // With the last argument true and a text rectangle from 40 to 60, the line is split around the
    // text. The left run ends at 39, the right run starts at 60, and columns 40 to 59 keep the
    // background.
    DrawFadeLine(c, TRect{40, 0, 60, 14}, L, clBlue, 32, true);
    EXPECT_EQ(img.pixel(39, 5) & 0xFFFFFFu, 0x0000FFu) << "the left run stops one pixel before the text";
    EXPECT_EQ(img.pixel(40, 5) & 0xFFFFFFu, bg);
    EXPECT_EQ(img.pixel(59, 5) & 0xFFFFFFu, bg);
    EXPECT_EQ(img.pixel(60, 5) & 0xFFFFFFu, 0x0000FFu) << "and resumes at its right edge";

    make(img, c);
    // With a fade width of 0, even the first pixel gets the full colour.
    DrawFadeLine(c, TRect{0, 0, 0, 0}, L, clBlue, 0, false);
    EXPECT_EQ(img.pixel(0, 5) & 0xFFFFFFu, 0x0000FFu) << "no fade width: a solid line";
}

TEST(SideBarPlacement, TileStarts)
{
    struct Case {
        int Size, Value, Start;
    };
    // Worked cases for size 10: 25 gives -5, 10 and 0 give 0, and -4 stays -4. With size 0 the
    // value comes back unchanged.
    for (const Case c : {Case{10, -4, -4}, Case{10, 25, -5}, Case{10, 0, 0}, Case{10, 10, 0}, Case{0, 5, 5}})
        EXPECT_EQ(TileStart(c.Size, c.Value), c.Start) << c.Size << " " << c.Value;
}

TEST(SideBarPlacement, PicturePositions)
{
    TSkinnedMenu m;
    m.Menu->BarProtected()->SetDirty(false);
    m.Menu->BarProtected()->SetBarHeight(200);
    TSkBarPicture* pic = m.Menu->Bar()->BarPicture();
    TBitmap p;
    p.SetSize(10, 20);
    pic->SetPicture(&p);
    pic->OffsetX = 2;
    pic->OffsetY = 3;
    struct Case {
        TVertAlignment V;
        THorzAlignment H;
        int X, Y;
    };
    // The bar is 200 tall and 32 wide by default, and the picture is 10 x 20 with offsets added.
    // Bottom-right gives x = 32 - 10 + 2 = 24 and y = 200 - 20 + 3 = 183. Centred gives x = 22 / 2
    // + 2 = 13 and y = 180 / 2 + 3 = 93.
    const Case cases[] = {{vaTop, haLeft, 2, 3}, {vaBottom, haRight, 24, 183}, {vaMiddle, haCenter, 13, 93}};
    for (const Case& c : cases) {
        pic->VertAlignment = c.V;
        pic->HorzAlignment = c.H;
        int x = 0, y = 0;
        pic->GetPicturePosition(x, y);
        EXPECT_EQ(x, c.X);
        EXPECT_EQ(y, c.Y);
    }
}

class SideBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSkinVersion(5, 1, 2);
        M = std::make_unique<TSkinnedMenu>();
        Item = M->Add(M->File, "&Open");
        M->Menu->Loaded();
        M->File->resize(156, 106);  // a client area of 150 x 100 inside the frame
        M->Menu->Bar()->SetVisible(true);
        M->Menu->Bar()->SetGradientStyle(gsVertical);
        M->Menu->Bar()->SetGradientStart(clBlack);
        M->Menu->Bar()->SetGradientEnd(clWhite);
        // Counts bar renders through the after-draw event. The tests use this count to tell a
        // fresh render from a copy of the cache.
        M->Menu->OnAfterDrawBar = [this](TObject*, TCanvas&, const TRect&) { ++Renders; };
    }
    // Draws the bar part of one item rectangle into a fresh 150 x 100 test canvas and returns that
    // canvas for pixel checks.
    std::unique_ptr<TTestCanvas> Step(const TRect& ARect)
    {
        auto t = std::make_unique<TTestCanvas>(150, 100);
        DrawBarStep(M->Menu, t->Canvas, M->File, ARect);
        return t;
    }
    std::unique_ptr<TSkinnedMenu> M;
    QAction* Item = nullptr;
    int Renders = 0;
};

TEST_F(SideBar, RenderedOnceThenCopiedSliceBySlice)
{
    const auto first = Step(TRect{0, 0, 150, 19});
    TSkBarProtected* cache = M->Menu->BarProtected();
    EXPECT_TRUE(cache->Valid);
    EXPECT_FALSE(cache->Dirty());
    // The cache takes its height from the 100-row client area and its width from the 32-pixel bar
    // width.
    EXPECT_EQ(cache->BarHeight(), 100);
    EXPECT_EQ(cache->GetBitmap()->Width(), 32);
    EXPECT_EQ(Renders, 1);
    EXPECT_EQ(first->Pixel(5, 90), Grey(255 * 90 / 100)) << "the whole bar at once";
    EXPECT_EQ(first->Pixel(40, 90), Rgb(clMenu));

    // This second step reuses the cache, so Renders stays at 1, and it copies only the rows beside
    // this item. Row 45 gets trunc(255 * 45 / 100) = 114, while row 90 keeps the menu colour.
    // Column 31 is the last bar column.
    const auto slice = Step(TRect{0, 40, 150, 59});
    EXPECT_EQ(Renders, 1);
    EXPECT_EQ(slice->Pixel(5, 45), Grey(255 * 45 / 100));
    EXPECT_EQ(slice->Pixel(5, 90), Rgb(clMenu)) << "only beside this item";
    EXPECT_EQ(slice->Pixel(31, 45), Grey(255 * 45 / 100));
    EXPECT_EQ(slice->Pixel(32, 45), Rgb(clMenu));

    // Reset empties the cache, so the next step must render again.
    M->Menu->BarProtected()->Reset();
    Step(TRect{0, 0, 150, 19});
    EXPECT_EQ(Renders, 2) << "a reset cache is rendered again";
}

TEST_F(SideBar, RightSidePutsTheBarAtTheItemsRightEdge)
{
    M->Menu->Bar()->Side = sRight;
    const auto t = Step(TRect{0, 0, 150, 19});
    // On the right side the bar covers columns 150 - 32 = 118 to 149. Row 50 gets 127, and column
    // 117 is already menu-coloured.
    EXPECT_EQ(t->Pixel(118, 50), Grey(127));
    EXPECT_EQ(t->Pixel(117, 50), Rgb(clMenu));
    EXPECT_EQ(t->Pixel(5, 50), Rgb(clMenu));
}

TEST_F(SideBar, BeforeDrawEventCanSuppressEveryPart)
{
    int before = 0;
    M->Menu->OnBeforeDrawBar = [&](TObject* Sender, TCanvas&, const TRect& R, bool& Default) {
        ++before;
        EXPECT_EQ(Sender, M->Menu);
        // The event receives the whole bar in bar coordinates: 32 wide and 100 tall, not the
        // item's rectangle.
        EXPECT_EQ(R, (TRect{0, 0, 32, 100}));
        Default = false;
    };
    const auto t = Step(TRect{0, 0, 150, 19});
    EXPECT_EQ(before, 1);
    EXPECT_EQ(Renders, 1) << "the after event still runs";
    EXPECT_TRUE(M->Menu->BarProtected()->Valid);
    // With the default drawing turned off, the cache is still marked valid, and its unpainted zero
    // bitmap is what gets copied.
    EXPECT_EQ(t->Pixel(5, 90), 0u) << "the empty bitmap is copied";
}

TEST_F(SideBar, RemovingTheGradientKeepsThePreviousPixels)
{
    Step(TRect{0, 0, 150, 19});
    M->Menu->Bar()->SetGradientEnd(clRed);
    M->Menu->OnAdvancedBeforeDrawBar = [](TObject*, TCanvas&, const TRect&, TBarParts& Parts) {
        // Removes the gradient bit from the parts to draw, so the render after the refresh paints
        // no gradient over the cached bitmap.
        Parts &= static_cast<TBarParts>(~BarPart(bpGradient));
    };
    M->Menu->Refresh(true, false);
    const auto t = Step(TRect{0, 0, 150, 19});
    EXPECT_EQ(Renders, 2);
    // Row 90 still holds 229, the black-to-white value, not a shade towards red. This shows the
    // bitmap from the first render was kept.
    EXPECT_EQ(t->Pixel(5, 90), Grey(255 * 90 / 100));
}

TEST_F(SideBar, TiledBackPictureStartsLeftOfTheBar)
{
    TSkBarBackPicture* back = M->Menu->Bar()->BarBackPicture();
    TBitmap tile;
    tile.SetSize(10, 10);
    tile.Canvas().Brush().Color = clWhite;
    // Each 10 x 10 tile is white with a black first column, so every black column marks where a
    // tile starts.
    tile.Canvas().FillRect(TRect{0, 0, 10, 10});
    tile.Canvas().Brush().Color = clBlack;
    tile.Canvas().FillRect(TRect{0, 0, 1, 10});
    back->SetPicture(&tile);
    back->SetTransparent(false);
    back->DrawStyle = dsTile;
    back->HorzAlignment = haCenter;
    // Hiding the picture and the caption leaves only the tiles in the bar.
    M->Menu->Bar()->BarPicture()->Visible = false;
    M->Menu->Bar()->BarCaption()->Visible = false;
    const auto t = Step(TRect{0, 0, 150, 19});
    // Tiles at -4, 6, 16, 26: their black first columns.
    for (const int x : {6, 16, 26})
        EXPECT_EQ(t->Pixel(x, 3), 0u) << x;
    // These columns lie between tile starts and must be white. Columns 0 and 5 come from the tile
    // that starts at -4.
    for (const int x : {0, 5, 7, 15, 31})
        EXPECT_EQ(t->Pixel(x, 3), 0xFFFFFFu) << x;
}

TEST_F(SideBar, RotatedCaptionPlacement)
{
    TSkBarCaption* cap = M->Menu->Bar()->BarCaption();
    cap->Caption = "Pixta";
    cap->Font()->SetName("DejaVu Sans");
    cap->Font()->SetHeight(-14);
    cap->Font()->SetColor(clRed);
    cap->Font()->SetStyle(0);
    M->Menu->Bar()->SetGradientEnd(clBlack);  // a flat black bar
    // Refreshes, steps the first item, and returns the bounding box of every non-black pixel in
    // the 32 x 100 bar. The bar is flat black, so only the red caption counts.
    auto inkBox = [&]() {
        M->Menu->Refresh(true, false);
        const auto t = Step(TRect{0, 0, 150, 19});
        QRect box;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 32; ++x)
                if (t->Pixel(x, y) != 0)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QFontMetrics fm(CreateRotatedFont(*cap->Font(), 90)->Font());
    const int cy = fm.height();
    // Centres the rotated text's thickness cy across the 32-pixel bar. For example, if cy were 17,
    // then 15 / 2 - 0.5 = 7.
    const int x = static_cast<int>(Round((32 - cy) / 2.0 - 0.5));
    const QRect up = inkBox();
    ASSERT_FALSE(up.isEmpty());
    EXPECT_GE(up.left(), x);
    EXPECT_LT(up.right(), x + cy);
    EXPECT_LE(up.bottom(), 100 - 6) << "bottom to top, from OffsetY above the bottom";
    // The lowest ink must lie between rows 91 and 94, which allows three rows of slack under
    // OffsetY 6.
    EXPECT_GE(up.bottom(), 100 - 6 - 3);

    // A picture at the bottom lifts the caption by its height, shown or not.
    TBitmap pic;
    pic.SetSize(10, 40);
    M->Menu->Bar()->BarPicture()->SetPicture(&pic);
    M->Menu->Bar()->BarPicture()->Visible = false;
    const QRect lifted = inkBox();
    // The hidden 40-pixel picture still moves the caption up by exactly 40 rows.
    EXPECT_EQ(lifted.bottom(), up.bottom() - 40);
    EXPECT_EQ(lifted.left(), up.left());

    M->Menu->Bar()->BarPicture()->SetPicture(nullptr);
    cap->Direction = dUpToDown;
    cap->Alignment = vaTop;
    const QRect down = inkBox();
    ASSERT_FALSE(down.isEmpty());
    EXPECT_GE(down.top(), 6) << "top to bottom, from OffsetY below the top";
    EXPECT_LE(down.top(), 6 + 3);
    // When drawn top to bottom, the allowed columns shift one pixel to the right compared with the
    // upward caption.
    EXPECT_GE(down.left(), x + 1);
    EXPECT_LE(down.right(), x + cy + 1);
}

}  // namespace
