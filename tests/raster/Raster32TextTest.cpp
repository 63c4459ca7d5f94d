// Text on the 32-bit bitmap: placement by the cell's top-left corner, clipping and announced areas.
#include <gtest/gtest.h>

#include "Raster32.h"

namespace {

constexpr TColor32 Paper = 0xFFFFFFFFu;

// The bounding box of the pixels that differ from Paper; empty when none do.
TRect Ink(const TBitmap32& B)
{
    TRect r{B.Width(), B.Height(), 0, 0};
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (B.Pixel(x, y) != Paper) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r.Right > r.Left ? r : TRect{};
}

void Prepare(TBitmap32& B)
{
    B.SetSize(80, 40);
    B.Clear(Paper);
    B.Font().SetName("DejaVu Sans");
    B.Font().SetHeight(-14);
    B.Font().SetColor(MakeColor(0x000000FF));  // red
}

}  // namespace

TEST(Raster32Text, DrawsBelowAndRightOfItsPositionAndAnnouncesItsExtent)
{
    std::vector<TRect> areas;
    TBitmap32 b;
    Prepare(b);
    const TPoint extent = b.TextExtent("HgW");
    ASSERT_GT(extent.X, 0);
    ASSERT_GT(extent.Y, 0);
    b.OnAreaChanged = [&](TObject*, const TRect& R) { areas.push_back(R); };
    b.Textout(5, 3, "HgW");
    const TRect ink = Ink(b);
    // Placed by the top-left corner of its cell, not by its baseline.
    EXPECT_GE(ink.Left, 5);
    EXPECT_GE(ink.Top, 3);
    EXPECT_LE(ink.Bottom, 3 + extent.Y);
    EXPECT_LE(ink.Right, 5 + extent.X + 2);  // a glyph may overhang its advance a little
    EXPECT_GT(ink.Bottom - ink.Top, extent.Y / 2);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], (TRect{5, 3, 5 + extent.X, 3 + extent.Y}));
    // The font's colour, on a transparent background: paper stays where there is no glyph.
    bool red = false;
    for (int y = ink.Top; y < ink.Bottom; ++y)
        for (int x = ink.Left; x < ink.Right; ++x)
            red = red || (b.Pixel(x, y) & 0x00FFFFFFu) == 0x00FF0000u;
    EXPECT_TRUE(red);
}

TEST(Raster32Text, ClippedTextStaysInsideTheClipAndAnnouncesIt)
{
    std::vector<TRect> areas;
    TBitmap32 b;
    Prepare(b);
    b.OnAreaChanged = [&](TObject*, const TRect& R) { areas.push_back(R); };
    const TRect clip{10, 6, 16, 12};
    b.Textout(8, 2, clip, "WWWW");
    const TRect ink = Ink(b);
    ASSERT_FALSE(IsRectEmpty(ink));
    EXPECT_GE(ink.Left, clip.Left);
    EXPECT_GE(ink.Top, clip.Top);
    EXPECT_LE(ink.Right, clip.Right);
    EXPECT_LE(ink.Bottom, clip.Bottom);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], clip);

    // A clip rectangle outside the bitmap lets nothing through, and is still what is announced.
    TBitmap32 c;
    Prepare(c);
    c.Textout(0, 0, TRect{-20, -20, 0, 0}, "WWWW");
    EXPECT_TRUE(IsRectEmpty(Ink(c)));
}

TEST(Raster32Text, EmptyBitmapDrawsNothingButStillMeasures)
{
    int changes = 0;
    TBitmap32 b;
    b.Font().SetHeight(-14);
    EXPECT_GT(b.TextExtent("abc").X, 0);
    b.OnChange = [&](TObject*) { ++changes; };
    b.Textout(0, 0, "abc");
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_EQ(changes, 1);
}
