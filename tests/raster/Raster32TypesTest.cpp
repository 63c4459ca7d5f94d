// Colours, fixed point, rectangles, gamma and the integer helpers.
#include <gtest/gtest.h>

#include "Raster32.h"
#include "TestUtil.h"

// Registers InitRaster32 through AddTestInitHook during static initialisation, so the Gamma test
// can check GammaTable values that are only expected after start-up.
static const bool RasterStarted = AddTestInitHook(&InitRaster32);

TEST(Colours, Conversions)
{
    // The byte order flips between the two forms: red 0xFF, green 0x80 and blue 0x00 become ARGB
    // 0xFFFF8000, with alpha forced to 255.
    EXPECT_EQ(Color32(MakeColor(0x000080FF)), 0xFFFF8000u);
    // Components are not clamped but keep their low byte: 300 gives 0x2C.
    EXPECT_EQ(Color32(300, 0, 0, 255), 0xFF2C0000u);
    EXPECT_EQ(Gray32(0x180, 0x1FF), 0xFF808080u);
    // A system colour resolves through the table, with alpha 255.
    const uint32_t face = GetSysColor(15);
    EXPECT_EQ(Color32(clBtnFace), 0xFF000000u | ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF));
    // WinColor reverses the swap and drops the alpha byte.
    EXPECT_EQ(WinColor(0xFFFF8000u), MakeColor(0x000080FF));
}

TEST(Colours, IntensityAndAlpha)
{
    struct Case { TColor32 c; int intensity; };
    // Pure green gives 173, not the plain average 85, so the channels carry different weights.
    for (const Case& k : {Case{0xFFFFFFFFu, 255}, Case{0xFF000000u, 0}, Case{0xFF00FF00u, 173}})
        EXPECT_EQ(Intensity(k.c), k.intensity) << std::hex << k.c;
    // Alpha is clamped to 0..255 (-5 gives 0, 300 gives 0xFF), and the RGB bytes stay as they
    // were.
    EXPECT_EQ(SetAlpha(0x12345678u, -5), 0x00345678u);
    EXPECT_EQ(SetAlpha(0x12345678u, 300), 0xFF345678u);
}

TEST(FixedPoint, RoundsHalfToEven)
{
    // Fixed is 16.16, so 0.5 becomes 32768; ties round to even, so 1.5 and 2.5 units both give 2.
    EXPECT_EQ(Fixed(0.5f), 32768);
    EXPECT_EQ(Fixed(1.5f / 65536), 2);
    EXPECT_EQ(Fixed(2.5f / 65536), 2);
    EXPECT_EQ(Fixed(-1.0f), -65536);
    // FixedDiv takes integers and returns a 16.16 quotient: -3/2 = -1.5 = -98304.
    EXPECT_EQ(FixedDiv(1, 2), 32768);
    EXPECT_EQ(FixedDiv(-3, 2), -98304);
    // A raw -1 is just below zero, so flooring it gives -1.
    EXPECT_EQ(FixedFloor(-1), -1);
}

TEST(Rectangles, MakeRectRounding)
{
    struct Case { TFloatRect in; TRectRounding r; TRect out; };
    // rrClosest rounds ties to even (-1.5 to -2, 3.5 to 4); rrOutside widens and rrInside narrows,
    // and 1.2..1.8 narrows to an empty {2,2,2,2}.
    const Case cases[] = {
        {FloatRect(0.5f, 0.5f, 2.5f, 2.5f), rrClosest, {0, 0, 2, 2}},
        {FloatRect(0.5f, 0.5f, 2.5f, 2.5f), rrOutside, {0, 0, 3, 3}},
        {FloatRect(0.5f, 0.5f, 2.5f, 2.5f), rrInside, {1, 1, 2, 2}},
        {FloatRect(1.2f, 1.2f, 1.8f, 1.8f), rrInside, {2, 2, 2, 2}},
        {FloatRect(-1.5f, -0.5f, 1.5f, 3.5f), rrClosest, {-2, 0, 2, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRect(c.in, c.r), c.out);
}

TEST(Rectangles, SetOperations)
{
    TRect d;
    // Rectangles that only touch at x=10 still count as intersecting, leaving a zero-width result;
    // disjoint ones return false and zero d.
    EXPECT_TRUE(IntersectRect(d, {0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_EQ(d, (TRect{10, 0, 10, 10}));
    EXPECT_FALSE(IntersectRect(d, {0, 0, 10, 10}, {11, 0, 20, 10}));
    EXPECT_EQ(d, (TRect{0, 0, 0, 0}));
    // The left edge is inclusive and the right edge exclusive.
    EXPECT_FALSE(PtInRect({0, 0, 10, 10}, {10, 5}));
    EXPECT_TRUE(PtInRect({0, 0, 10, 10}, {0, 5}));
    // The first two arguments are inclusive far corners, so the exclusive right and bottom come
    // out one greater: 5 gives 6, 7 gives 8.
    EXPECT_EQ(SpanRect(5, 7, 2, 3), (TRect{2, 3, 6, 8}));
    // Every argument is 16.16; a raw -1 rounds down to -1.
    EXPECT_EQ(SpanRectX(5 << 16, 7 << 16, -1, 3 << 16), (TRect{-1, 3, 6, 8}));
    TRect r{1, 2, 3, 4};
    // Each side moves outward by dx or dy.
    InflateRect(r, 1, 2);
    EXPECT_EQ(r, (TRect{0, 0, 4, 6}));
    OffsetRect(r, -1, 1);
    EXPECT_EQ(r, (TRect{-1, 1, 3, 7}));
    EXPECT_TRUE(IsRectEmpty(TRect{0, 0, 0, 5}));
    EXPECT_FALSE(IsRectEmpty(TRect{0, 0, 1, 1}));
    // A NaN coordinate counts as empty, while a float width of 0.5 does not.
    EXPECT_TRUE(IsRectEmpty(FloatRect(0, 0, NAN, 1)));
    EXPECT_FALSE(IsRectEmpty(FloatRect(0, 0, 0.5f, 0.5f)));
}

TEST(Gamma, TableAfterStartUp)
{
    EXPECT_EQ(GammaTable[0], 0);
    EXPECT_EQ(GammaTable[128], 157);
    EXPECT_EQ(GammaTable[255], 255);
}

TEST(LowLevel, MulDiv)
{
    struct Case { int32_t a, b, d, r; };
    // Results round half away from zero (2.5 to 3, -4.5 to -5), a zero divisor or a 32-bit
    // overflow gives -1, and 0x7FFFFFFF*2/2 stays exact.
    const Case cases[] = {
        {5, 1, 2, 3},   {-5, 1, 2, -3},  {7, 3, 0, -1},   {0x40000000, 4, 1, -1}, {10, 10, 3, 33},
        {-7, -3, 2, 11}, {1, 1, -2, -1}, {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},           {3, 3, -2, -5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.d), c.r) << c.a << "*" << c.b << "/" << c.d;
}

TEST(LowLevel, ClampConstrainAndClip)
{
    EXPECT_EQ(Clamp(-1), 0);
    EXPECT_EQ(Clamp(256), 255);
    EXPECT_EQ(Constrain(5, 10, 0), 10);  // the lower bound is tested first
    int32_t a = 12, b = -3;
    // The two ends are ordered, then clipped to 0..size-1: -3..12 becomes 0..9.
    EXPECT_TRUE(TestClip(a, b, 10));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 9);
    a = 10;
    b = 15;
    // A range starting at or beyond the size fails, but b is still clipped.
    EXPECT_FALSE(TestClip(a, b, 10));
    EXPECT_EQ(b, 9);
    // The shifts are arithmetic and round toward minus infinity: -17/16 gives -2.
    EXPECT_EQ(ShiftRight8(-1), -1);
    EXPECT_EQ(ShiftRight4(-17), -2);
    uint32_t cells[3] = {1, 2, 3};
    // A count of zero writes nothing, and a count of two fills only the first two cells.
    FillLongword(cells, 0, 9);
    EXPECT_EQ(cells[0], 1u);
    FillLongword(cells, 2, 9);
    EXPECT_EQ(cells[1], 9u);
    EXPECT_EQ(cells[2], 3u);
}

TEST(LowLevel, ClipLine)
{
    struct Case { int32_t x1, y1, x2, y2; bool ok; int32_t rx1, ry1, rx2, ry2; };
    const Case cases[] = {
        {-2, 5, 5, -2, true, 0, 3, 3, 0},
        {-5, 2, 2, -5, false, -5, 2, -3, 0},     // found outside after the vertical pass
        {1, 1, 5, 5, true, 1, 1, 5, 5},          // wholly inside: unchanged
        {-10, 5, 20, 5, true, 0, 5, 10, 5},      // through both sides
        {5, -10, 5, 20, true, 5, 0, 5, 10},
        {11, 0, 20, 10, false, 11, 0, 20, 10},   // both beyond the right edge
    };
    for (const Case& c : cases) {
        int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        // The endpoints are clipped in place and stay partly moved even when the call returns
        // false.
        EXPECT_EQ(ClipLine(x1, y1, x2, y2, 0, 0, 10, 10), c.ok);
        EXPECT_EQ((std::array<int32_t, 4>{x1, y1, x2, y2}), (std::array<int32_t, 4>{c.rx1, c.ry1, c.rx2, c.ry2}))
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}
