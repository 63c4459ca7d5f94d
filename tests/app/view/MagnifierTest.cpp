// Tests of the magnifier's square size, placement, shown area and read-out lines.
#include <gtest/gtest.h>

#include "Magnifier.h"

// The expected half side is the smallest of Size, W div 4 and H div 4, so 799 x 2000 gives 199,
// below both 200 and 500.
TEST(Magnifier, HalfSideHeldToAQuarterOfTheImage)
{
    struct Case {
        int Size, W, H, S;
    } cases[] = {
        {200, 600, 400, 100},   // 400 div 4
        {200, 2000, 2000, 200},
        {200, 3, 3, 0},
        {200, 799, 2000, 199},  // the width first
        {200, 400, 2000, 100},
        {50, 600, 400, 50},
        {500, 2000, 300, 75},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MagnifierHalfSide(c.Size, c.W, c.H), c.S) << c.W << "x" << c.H;
}

TEST(Magnifier, FullSizeSquareHasItsCornerOnThePointer)
{
    // The first placement moves the 64 x 64 square of a new layer; the next one has the full size.
    TFloatRect loc = MagnifierLocation(TPoint{-1, -1}, TFloatRect{0, 0, 64, 64}, 100);
    // The left edge is the pointer plus half the old width minus the half side: -1 + 32 - 100 =
    // -69; the right edge adds twice the half side, giving 131.
    EXPECT_EQ(loc, (TFloatRect{-69, -69, 131, 131}));
    loc = MagnifierLocation(TPoint{120, 345}, loc, 100);
    // The old width is now 200, so 120 + 100 - 100 puts the corner exactly on the pointer.
    EXPECT_EQ(loc, (TFloatRect{120, 345, 320, 545}));
    // An odd width halves with truncation.
    EXPECT_EQ(MagnifierLocation(TPoint{10, 10}, TFloatRect{0, 0, 7, 9}, 5), (TFloatRect{8, 9, 18, 19}));
}

TEST(Magnifier, ShownAreaShrinksWithTheMagnification)
{
    struct Case {
        TRect Screen;
        int M;
        TSize Source;
        bool Drawable;
    } cases[] = {
        {{0, 0, 200, 200}, 100, {200, 200}, true},
        {{10, 10, 210, 110}, 400, {50, 25}, true},   // each image pixel 4 x 4 screen pixels
        {{0, 0, 11, 200}, 400, {2, 50}, false},      // 2 or less draws nothing
        {{0, 0, 12, 12}, 400, {3, 3}, true},
        {{0, 0, 100, 100}, 0, {0, 0}, false},
    };
    for (const Case& c : cases) {
        // Each source side is the screen side times 100 div M, truncated, so 11 at 400% gives 2.
        EXPECT_EQ(MagnifierSourceSize(c.Screen, c.M), c.Source) << c.M;
        EXPECT_EQ(MagnifierDrawable(MagnifierSourceSize(c.Screen, c.M)), c.Drawable) << c.M;
    }
}

// At 3 screen pixels per image pixel, the start edge rounds down and the end edge rounds up. The
// screen part is snapped to whole image pixels, so (0 + 10) div 3 = 3 maps back to -1, and 310 / 3
// rounds up to 104, ending at 302, past the buffer.
TEST(Magnifier, OnlyThePartOnTheBufferIsCopied)
{
    struct Case {
        TRect Screen;
        TSize Source;
        TRect Buffer;
        TRect PartSource, PartScreen;
        const char* What;
    } cases[] = {
        {{10, 10, 210, 110}, {50, 25}, {0, 0, 300, 200}, {0, 0, 50, 25}, {10, 10, 210, 110}, "on the buffer: all of it"},
        {{-100, 0, 3900, 400}, {1000, 100}, {0, 0, 300, 200}, {25, 0, 100, 50}, {0, 0, 300, 200}, "4 screen pixels each"},
        {{-10, -10, 89990, 89990}, {30000, 30000}, {0, 0, 300, 200}, {3, 3, 104, 70}, {-1, -1, 302, 200},
         "partial pixels at both ends"},
        {{400, 0, 800, 400}, {100, 100}, {0, 0, 300, 200}, {0, 0, 0, 50}, {400, 0, 400, 200}, "beside the buffer: none"},
    };
    for (const Case& c : cases) {
        const TMagnifierPart p = MagnifierVisiblePart(c.Screen, c.Source, c.Buffer);
        EXPECT_EQ(p.Source, c.PartSource) << c.What;
        EXPECT_EQ(p.Screen, c.PartScreen) << c.What;
    }
}

// The intensity is the truncated mean of red, green and blue: 255 + 128 + 0 gives 127. The top
// byte is alpha and the next byte is red.
TEST(Magnifier, ReadOutLines)
{
    struct Case {
        TColor32 Pixel;
        const char* Text;
    } cases[] = {
        {0xFFFF0000u, "R255 G000 B000 I085"},
        {0x00FF8000u, "R255 G128 B000 I127"},  // alpha plays no part
        {0xFF000000u, "R000 G000 B000 I000"},
        {0xFF0A0B0Cu, "R010 G011 B012 I011"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MagnifierPixelText(c.Pixel), c.Text);
    // The text is the magnification in percent, then the pixel's x and y.
    EXPECT_EQ(MagnifierPositionText(100, 120, 345), "100% (120/345)");
    EXPECT_EQ(MagnifierPositionText(400, 0, 7), "400% (0/7)");
}
