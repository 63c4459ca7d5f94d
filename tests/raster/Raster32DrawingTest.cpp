// Drawing primitives of the 32-bit bitmap: lines, runs, stipple, rectangles, bevels and the
// promise that no coordinates reach memory outside the pixels.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "BitmapEvents.h"
#include "Raster32.h"
#include "Raster32Blend.h"
#include "TestUtil.h"

// The call runs during static initialisation, and the stored result exists only to force it;
// AddTestInitHook receives InitRaster32 before main starts the tests.
static const bool init = AddTestInitHook(&InitRaster32);

namespace {

// Background of every drawing test unless one passes another colour; Changed compares against it
// by default, so a test detects only writes that differ from it.
constexpr TColor32 Bg = 0xFF102030u;
// Ink has the same value as White; the two names keep the colour drawn apart from the colour
// expected, and Ink differs from Bg, so each write shows in Changed.
constexpr TColor32 Ink = 0xFFFFFFFFu;
constexpr TColor32 White = 0xFFFFFFFFu;
constexpr TColor32 Black = 0xFF000000u;

using Pixels = std::set<std::pair<int, int>>;

// Clears after sizing, so every pixel of the new size holds C before a test draws.
void Fill(TBitmap32& B, int W, int H, TColor32 C = Bg)
{
    B.SetSize(W, H);
    B.Clear(C);
}

// Returns the coordinates of every pixel that differs from Background, as an ordered set, so
// expectations compare regardless of the order in which a primitive wrote them.
Pixels Changed(const TBitmap32& B, TColor32 Background = Bg)
{
    Pixels p;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (B.Pixel(x, y) != Background)
                p.insert({x, y});
    return p;
}

// The walk of the line algorithm on an unbounded plane, as the reference for clipped drawing.
Pixels ReferenceLine(int X1, int Y1, int X2, int Y2, bool L)
{
    Pixels p;
    int dx = X2 - X1, dy = Y2 - Y1;
    // Axis-parallel lines list every pixel from the smaller to the larger coordinate, so direction
    // doesn't matter. With L false the end point is erased afterwards, which makes a zero-length
    // line (dx and dy both 0) with L false empty and with L true the single start pixel.
    if (dx == 0 || dy == 0) {
        if (dx == 0)
            for (int y = std::min(Y1, Y2); y <= std::max(Y1, Y2); ++y)
                p.insert({X1, y});
        else
            for (int x = std::min(X1, X2); x <= std::max(X1, X2); ++x)
                p.insert({x, Y1});
        if (!L)
            p.erase({X2, Y2});
        return p;
    }
    // Step signs for each axis; the walk then works on absolute lengths.
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    dx = std::abs(dx);
    dy = std::abs(dy);
    int x = X1, y = Y1;
    // The longer axis leads; with dx equal to dy the y branch runs, and its error term moves x on
    // every step, which gives a true diagonal.
    if (dx > dy) {
        // The error starts at half the major length, and the minor axis steps only when it exceeds
        // the major length. Example (0,0)-(4,2): e=2, then 4 with no step, 6 so y=1 and e=2, 4, 6
        // so y=2. The pixels are (0,0),(1,0),(2,1),(3,1).
        int e = dx >> 1;
        for (int i = 0; i < dx; ++i) {
            p.insert({x, y});
            x += sx;
            e += dy;
            if (e > dx) {
                y += sy;
                e -= dx;
            }
        }
    } else {
        int e = dy >> 1;
        for (int i = 0; i < dy; ++i) {
            p.insert({x, y});
            y += sy;
            e += dx;
            if (e > dy) {
                x += sx;
                e -= dy;
            }
        }
    }
    if (L)
        p.insert({X2, Y2});
    return p;
}

}  // namespace

// ---- Bresenham lines ----

TEST(Raster32Line, WritesTheWalkOfTheLine)
{
    // One expected pixel set per call of Line on an 8 x 8 bitmap. L chooses whether the end point
    // is drawn.
    struct Case {
        int X1, Y1, X2, Y2;
        bool L;
        Pixels Expected;
    };
    const Case cases[] = {
        {0, 0, 3, 0, false, {{0, 0}, {1, 0}, {2, 0}}},
        {0, 0, 3, 0, true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {3, 0, 0, 0, false, {{3, 0}, {2, 0}, {1, 0}}},
        {1, 3, 1, 0, false, {{1, 3}, {1, 2}, {1, 1}}},
        {2, 2, 2, 2, false, {}},
        {2, 2, 2, 2, true, {{2, 2}}},
        {0, 0, 4, 2, true, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {0, 0, 2, 4, true, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {4, 2, 0, 0, false, {{4, 2}, {3, 2}, {2, 1}, {1, 1}}},
        {0, 0, 3, 3, true, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // A one-step diagonal ends on its end point.
        {0, 0, 1, 1, true, {{0, 0}, {1, 1}}},
        {1, 1, 0, 0, false, {{1, 1}}},
    };
    // Each case gets a fresh bitmap and event recorder, so neither pixels nor log entries leak
    // between cases.
    for (const Case& c : cases) {
        TBitmap32 b;
        Fill(b, 8, 8);
        TBitmapEvents ev;
        ev.Attach(b);
        // Line writes the pixels of ReferenceLine's walk exactly. A reversed line starts from its
        // own first point, so (4,2)-(0,0) yields (4,2),(3,2),(2,1),(1,1), not the mirror of the
        // forward walk.
        b.Line(c.X1, c.Y1, c.X2, c.Y2, Ink, c.L);
        EXPECT_EQ(Changed(b), c.Expected) << c.X1 << "," << c.Y1 << " - " << c.X2 << "," << c.Y2 << " L=" << c.L;
        // Every case expects one area entry built from SpanRect of the end points, followed by one
        // change entry. This holds even for the zero-length line with L false, which writes
        // nothing.
        const TRect span = SpanRect(c.X1, c.Y1, c.X2, c.Y2);
        const std::vector<std::string> want = {"A" + std::to_string(span.Left) + "," + std::to_string(span.Top) + "," +
                                                   std::to_string(span.Right) + "," + std::to_string(span.Bottom),
                                               "C"};
        EXPECT_EQ(ev.Log, want);
    }
}

// End points outside the bitmap: the pixels inside are exactly those of the unbounded walk.
TEST(Raster32Line, OutsideEndPointsDrawTheVisiblePartOfTheSameWalk)
{
    // A fixed seed keeps the 3000 random lines the same on every run, so a failure can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&seed](int Lo, int Hi) {
        // This is a linear congruential step on 32-bit unsigned arithmetic. It wraps by
        // definition.
        seed = seed * 1103515245u + 12345u;
        // The low 8 bits are dropped because they repeat with short periods in a power-of-two
        // modulus generator. The modulo maps the value into the inclusive range [Lo, Hi].
        return Lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(Hi - Lo + 1));
    };
    for (int i = 0; i < 3000; ++i) {
        // The range -40..50 reaches past every side of the 10 x 7 bitmap, so end points fall
        // inside, outside and on both sides at once.
        const int x1 = next(-40, 50), y1 = next(-40, 50), x2 = next(-40, 50), y2 = next(-40, 50);
        const bool l = (i & 1) != 0;
        TBitmap32 b;
        Fill(b, 10, 7);
        // This calls Line, not LineS. Line itself must clip and still keep the same walk as the
        // unbounded reference.
        b.Line(x1, y1, x2, y2, Ink, l);
        Pixels expected;
        for (const auto& p : ReferenceLine(x1, y1, x2, y2, l))
            if (p.first >= 0 && p.first < 10 && p.second >= 0 && p.second < 7)
                expected.insert(p);
        // ASSERT stops at the first mismatch, so a fault doesn't produce thousands of messages.
        ASSERT_EQ(Changed(b), expected) << x1 << "," << y1 << " - " << x2 << "," << y2 << " L=" << l;
    }
}

// LineS treats the point where the line leaves the bitmap as the end. With L false, (-10,5)-(20,5)
// stops at x = 8 and leaves x = 9 untouched although the true end lies at 20. With L true it
// reaches 9.
TEST(Raster32Line, LineSClipsAndExcludesTheClippedEnd)
{
    struct Case {
        bool L;
        int LastX;
    };
    for (const Case c : {Case{false, 8}, Case{true, 9}}) {
        TBitmap32 b;
        Fill(b, 10, 10);
        TBitmapEvents ev;
        ev.Attach(b);
        b.LineS(-10, 5, 20, 5, Ink, c.L);
        Pixels expected;
        for (int x = 0; x <= c.LastX; ++x)
            expected.insert({x, 5});
        EXPECT_EQ(Changed(b), expected);
        // Unlike FrameRectS, LineS announces the clipped area: one row, from x 0 to 10 with right
        // and bottom exclusive.
        EXPECT_EQ(ev.Log, (std::vector<std::string>{"A0,5,10,6", "C"}));
    }
    // End points at the ends of the integer range clip like near ones.
    struct Far {
        int X1, Y1, X2, Y2;
        Pixels Expected;
    };
    // Each far line yields nine pixels, one short of the edge where it ends. This holds for the
    // vertical line too, which runs from INT_MAX down to INT_MIN and so ends at row 0, leaving row
    // 0 untouched.
    const Far far[] = {
        {INT_MIN, 5, INT_MAX, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}},
        {INT_MIN + 1, INT_MIN + 1, INT_MAX, INT_MAX, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        {3, INT_MAX, 3, INT_MIN, {{3, 9}, {3, 8}, {3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 1}}},
    };
    for (const Far& c : far) {
        TBitmap32 b;
        Fill(b, 10, 10);
        b.LineS(c.X1, c.Y1, c.X2, c.Y2, Ink, false);
        EXPECT_EQ(Changed(b), c.Expected) << c.X1 << "," << c.Y1 << " - " << c.X2 << "," << c.Y2;
    }

    // Wholly outside: nothing, not even a notification.
    TBitmap32 b;
    // The segment (-5,2)-(2,-5) lies on x + y = -3, which never meets a pixel with x and y at
    // least 0. LineS must then write nothing and, unlike Line with a zero-length segment, announce
    // nothing.
    Fill(b, 10, 10);
    TBitmapEvents ev;
    ev.Attach(b);
    b.LineS(-5, 2, 2, -5, Ink, true);
    EXPECT_TRUE(Changed(b).empty());
    EXPECT_TRUE(ev.Log.empty());
}

// Each LineToS leaves out its own end, and the next segment starts on that point. So (4,1) is
// drawn as the start of the second segment, the final (4,4) stays unwritten, and the pen still
// moves there.
TEST(Raster32Line, LineToSDrawsWithThePenAndMovesIt)
{
    TBitmap32 b;
    Fill(b, 6, 6);
    b.PenColor = 0xFF00FF00u;
    b.MoveTo(1, 1);
    b.LineToS(4, 1);
    b.LineToS(4, 4);
    EXPECT_EQ(Changed(b), (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}));
    EXPECT_EQ(b.Pixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(b.PenPos().X, 4);
    EXPECT_EQ(b.PenPos().Y, 4);
}

// ---- Rectangles ----

TEST(Raster32Rect, FillAndFrameWriteAndAnnounce)
{
    struct Case {
        const char* Name;
        void (TBitmap32::*Draw)(int, int, int, int, TColor32);
        int X1, Y1, X2, Y2;
        Pixels Expected;
        std::vector<std::string> Events;
    };
    // Rectangles exclude their right and bottom edges: FillRect 1,1,3,2 writes (1,1) and (2,1). An
    // empty or wholly outside rectangle writes nothing and sends no notification.
    const Case cases[] = {
        {"FillRectS clipped", &TBitmap32::FillRectS, -5, -5, 3, 2,
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, {"A0,0,3,2", "C"}},
        {"FillRectS empty", &TBitmap32::FillRectS, 5, 5, 5, 9, {}, {}},
        {"FillRectS outside", &TBitmap32::FillRectS, 6, 0, 9, 3, {}, {}},
        {"FillRect", &TBitmap32::FillRect, 1, 1, 3, 2, {{1, 1}, {2, 1}}, {"A1,1,3,2", "C"}},
        {"FrameRectS 1x1", &TBitmap32::FrameRectS, 0, 0, 1, 1, {{0, 0}}, {"A0,0,1,1", "C"}},
        {"FrameRectS 2x2", &TBitmap32::FrameRectS, 0, 0, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {"A0,0,2,2", "C"}},
        {"FrameRectS ring", &TBitmap32::FrameRectS, 1, 1, 4, 5,
         {{1, 1}, {2, 1}, {3, 1}, {1, 4}, {2, 4}, {3, 4}, {1, 2}, {1, 3}, {3, 2}, {3, 3}}, {"A1,1,4,5", "C"}},
        // The announced area is the rectangle as given, the drawing is clipped.
        {"FrameRectS clipped", &TBitmap32::FrameRectS, -1, 4, 3, 9, {{0, 4}, {1, 4}, {2, 4}, {2, 5}}, {"A-1,4,3,9", "C"}},
    };
    // Every method shares the signature (X1, Y1, X2, Y2, colour), so the table calls them through
    // a member-function pointer.
    for (const Case& c : cases) {
        TBitmap32 b;
        Fill(b, 6, 6);
        TBitmapEvents ev;
        ev.Attach(b);
        (b.*c.Draw)(c.X1, c.Y1, c.X2, c.Y2, Ink);
        EXPECT_EQ(Changed(b), c.Expected) << c.Name;
        EXPECT_EQ(ev.Log, c.Events) << c.Name;
    }
}

TEST(Raster32Rect, RaiseRectBlendsLightAndDarkEdges)
{
    struct Case {
        int Contrast;
        TColor32 Light, Dark;
    };
    // The table's alphas fit light = Contrast x 512 div 100 and dark = half of that, each capped
    // at 255. So 35 gives 179 and 89, and 100 gives 512, capped to 255. A negative contrast swaps
    // black and white. The extreme ints must give opaque colours rather than overflow.
    const Case cases[] = {
        {35, SetAlpha(White, 179), SetAlpha(Black, 89)},
        {-35, SetAlpha(Black, 89), SetAlpha(White, 179)},
        {100, White, SetAlpha(Black, 255)},  // 512 clamps to 255
        {INT_MAX, White, Black},
        {INT_MIN, Black, White},
    };
    for (const Case& c : cases) {
        TBitmap32 b;
        Fill(b, 6, 6);
        TBitmapEvents ev;
        ev.Attach(b);
        b.RaiseRectTS(1, 1, 5, 5, c.Contrast);
        // The edges are blended over the background, not written as given, so the expected colours
        // are the same blend applied to Bg.
        const TColor32 light = BlendReg(c.Light, Bg), dark = BlendReg(c.Dark, Bg);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                TColor32 want = Bg;
                // The rectangle covers x and y 1..4. The top row, including the top-right corner,
                // and the left column are light. The bottom row, including the bottom-left corner,
                // and the right column are dark. The inside is left alone.
                if (y == 1 && x >= 1 && x <= 4)
                    want = light;
                else if (y == 4 && x >= 1 && x <= 4)
                    want = dark;
                else if (x == 1 && y >= 2 && y <= 3)
                    want = light;
                else if (x == 4 && y >= 2 && y <= 3)
                    want = dark;
                EXPECT_EQ(b.Pixel(x, y), want) << "contrast " << c.Contrast << " at " << x << "," << y;
            }
        EXPECT_EQ(ev.Log, (std::vector<std::string>{"A1,1,5,5", "C"}));
    }
    TBitmap32 b;
    Fill(b, 6, 6);
    TBitmapEvents ev;
    ev.Attach(b);
    // Contrast 0 blends with alpha 0 and changes no pixel, but the area and change are still
    // announced.
    b.RaiseRectTS(0, 0, 6, 6, 0);
    EXPECT_TRUE(Changed(b).empty());
    EXPECT_EQ(ev.Log, (std::vector<std::string>{"A0,0,6,6", "C"}));
}

// ---- Pixels and runs ----

TEST(Raster32Pixel, SubPixelPlotAtAnIntegerPositionHitsOnePixel)
{
    TBitmap32 b;
    Fill(b, 3, 3, Black);
    // SetPixelXT takes positions with 8 fraction bits, so 1 << 8 is exactly pixel 1.
    b.SetPixelXT(1 << 8, 1 << 8, White);
    // Weight (255 x 255 x 255) shr 16 = 253; the mix keeps no alpha.
    TColor32 want = Black;
    CombineMem(White, want, 253);
    EXPECT_EQ(want, 0x00FCFCFCu);
    EXPECT_EQ(b.Pixel(1, 1), want);
    // At an integer position the three neighbours get no weight, so only (1,1) changes.
    EXPECT_EQ(Changed(b, Black), (Pixels{{1, 1}}));
}

TEST(Raster32Pixel, ClippedSubPixelPlotWritesOnlyInsidePixels)
{
    TBitmap32 b;
    Fill(b, 2, 2, Black);
    // Only column 0 lies inside, so only its two rows are written; the column -1 half of the
    // weight goes nowhere.
    b.SetPixelXTS(-128, 128, White);  // between columns -1 and 0, rows 0 and 1
    EXPECT_EQ(Changed(b, Black), (Pixels{{0, 0}, {0, 1}}));
    Fill(b, 2, 2, Black);
    // -257 is just past -1.0, so all four weighted pixels sit in columns -2 and -1. 2 << 8 hits
    // column 2 alone, one past the width; neither call writes.
    b.SetPixelXTS(-257, 0, White);
    b.SetPixelXTS(2 << 8, 0, White);
    EXPECT_TRUE(Changed(b, Black).empty());
}

TEST(Raster32Runs, BlendedRunsBlendAndPlainRunsReplace)
{
    TBitmap32 b;
    Fill(b, 5, 5);
    const TColor32 half = 0x80FF0000u;
    // Runs are inclusive and may be given in either order. 7 down to -2 clips to the whole row 1,
    // and 9 down to 3 clips to rows 3 and 4 of column 2.
    b.HorzLineTS(7, 1, -2, half);
    b.VertLineTS(2, 9, 3, half);
    // The plain run 3 down to 1 replaces row 4 from x 1 to 3, including (2,4), which the blended
    // column had already written.
    b.HorzLineS(3, 4, 1, Ink);
    // Rows -3..0 clip to the single pixel (0,0).
    b.VertLineS(0, -3, 0, Ink);
    const TColor32 blended = BlendReg(half, Bg);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(b.Pixel(x, 1), blended) << x;
    EXPECT_EQ(b.Pixel(2, 3), blended);
    EXPECT_EQ(b.Pixel(2, 4), Ink);  // the plain run came last
    EXPECT_EQ(Changed(b), (Pixels{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {2, 3}, {1, 4}, {2, 4}, {3, 4}, {0, 0}}));
}

// ---- Stipple ----

TEST(Raster32Stipple, SamplesThePatternWithLinearBlending)
{
    struct Case {
        float Step;
        std::vector<TColor32> Expected;
    };
    // Each GetStippleColor returns the colour at the counter, then advances it by StippleStep.
    // Between entries it mixes linearly, and the mix from the last entry wraps to the first. So at
    // step 0.5 the halfway colours are 0x7F7F7F toward black and 0x808080 toward white. Step -1
    // still alternates from White, and step 2 always lands on entry 0 of this two-entry pattern.
    const Case cases[] = {
        {1.0f, {White, Black, White, Black}},
        {0.5f, {White, 0xFF7F7F7Fu, Black, 0xFF808080u, White}},
        {-1.0f, {White, Black, White}},
        {2.0f, {White, White, White}},
    };
    for (const Case& c : cases) {
        TBitmap32 b;
        b.SetStipple({White, Black});
        b.StippleStep = c.Step;
        std::vector<TColor32> got;
        for (size_t i = 0; i < c.Expected.size(); ++i)
            got.push_back(b.GetStippleColor());
        EXPECT_EQ(got, c.Expected) << "step " << c.Step;
    }
}

TEST(Raster32Stipple, CounterWrapsAndEmptyPatternGivesBlack)
{
    TBitmap32 b;
    // Without a pattern the colour is Black, and advancing leaves the counter where it was.
    EXPECT_EQ(b.GetStippleColor(), Black);
    b.StippleCounter = 1.5f;
    b.AdvanceStippleCounter(10);
    EXPECT_EQ(b.StippleCounter, 1.5f);

    // SetStipple restarts the counter at 0.
    b.SetStipple({1u, 2u, 3u});
    EXPECT_EQ(b.StippleCounter, 0.0f);
    // The counter wraps modulo the length of 3: 7.5 gives 1.5, and 1.5 - 2 = -0.5 gives 2.5.
    b.AdvanceStippleCounter(7.5f);
    EXPECT_FLOAT_EQ(b.StippleCounter, 1.5f);
    b.AdvanceStippleCounter(-2.0f);
    EXPECT_FLOAT_EQ(b.StippleCounter, 2.5f);
    b.StippleStep = 0.5f;
    // Advancing scales by StippleStep: 1.0 x 0.5 takes 2.5 to 3.0, which wraps to 0.
    b.AdvanceStippleCounter(1.0f);
    EXPECT_FLOAT_EQ(b.StippleCounter, 0.0f);

    // Counters far off the pattern (a huge step) still answer at once; invalid ones restart it.
    b.StippleStep = 1e30f;
    // The huge counters are only required to return without hanging; their colours are not
    // checked.
    for (float c : {1e30f, -1e30f, 3e9f})
        b.StippleCounter = c, b.GetStippleColor();
    // Infinity and NaN restart the pattern, so the first entry, 1, comes back.
    for (float c : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        b.StippleCounter = c;
        EXPECT_EQ(b.GetStippleColor(), 1u);
    }

    // A counter just below 0 wraps to the pattern's start (it comes out as exactly the length), never
    // to an entry past its end, whatever the pattern's length; a negative step leaves such counters.
    for (size_t len : {size_t{2}, size_t{3}, size_t{4}}) {
        TArrayOfColor32 pattern;
        for (size_t i = 0; i < len; ++i)
            pattern.push_back(0xFF000000u | static_cast<TColor32>(i + 1));
        b.SetStipple(pattern);
        b.StippleStep = 1.0f;
        // The three counters range from the smallest denormal to -1e-7. Each must answer with
        // entry 0, never an index equal to the length.
        for (float c : {-1e-9f, -std::numeric_limits<float>::denorm_min(), -1e-7f}) {
            b.StippleCounter = c;
            EXPECT_EQ(b.GetStippleColor(), pattern[0]) << "length " << len << " counter " << c;
        }
    }
}

// The stippled runs sample the pattern at the same phase whether or not they are clipped:
// each run is drawn on a 10-pixel bitmap and shifted by 15 on a 40-pixel one, which holds it all.
TEST(Raster32Stipple, ClippedRunsKeepThePhase)
{
    // Five entries with a step of 1.25 don't divide evenly, so a phase error of any amount shows
    // in some pixel.
    const std::vector<TColor32> pattern = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFF00FFFFu};
    // The runs include reversed ones, runs wholly left or right of the narrow bitmap, a single
    // pixel at (0,0), and runs clipped at one or both ends. They span -7..22, so shifted by 15
    // they occupy 8..37, wholly inside the 40-pixel bitmap.
    const std::pair<int, int> runs[] = {{-3, 12}, {12, -3}, {-5, -1}, {14, 11}, {2, 7}, {9, 22}, {-7, 4}, {0, 0}};
    for (float step : {1.0f, 0.5f, 1.25f}) {
        for (bool vertical : {false, true}) {
            for (const auto& run : runs) {
                TBitmap32 narrow, wide;
                Fill(narrow, vertical ? 3 : 10, vertical ? 10 : 3, Black);
                Fill(wide, vertical ? 3 : 40, vertical ? 40 : 3, Black);
                for (TBitmap32* b : {&narrow, &wide}) {
                    b->SetStipple(pattern);
                    b->StippleStep = step;
                }
                if (vertical) {
                    narrow.VertLineTSP(1, run.first, run.second);
                    wide.VertLineTSP(1, run.first + 15, run.second + 15);
                } else {
                    narrow.HorzLineTSP(run.first, 1, run.second);
                    wide.HorzLineTSP(run.first + 15, 1, run.second + 15);
                }
                // Only the ten positions that the narrow bitmap holds are compared. Runs that miss
                // it entirely must leave them black on both bitmaps.
                for (int i = 0; i < 10; ++i) {
                    const TColor32 n = vertical ? narrow.Pixel(1, i) : narrow.Pixel(i, 1);
                    const TColor32 w = vertical ? wide.Pixel(1, i + 15) : wide.Pixel(i + 15, 1);
                    ASSERT_EQ(n, w) << "run " << run.first << ".." << run.second << " step " << step << " at " << i;
                }
                // And the pattern goes on where the unclipped run leaves it.
                EXPECT_EQ(narrow.GetStippleColor(), wide.GetStippleColor())
                    << "run " << run.first << ".." << run.second << " step " << step;
            }
        }
    }
}

TEST(Raster32Stipple, RunAdvancesOverTheClippedStart)
{
    TBitmap32 b;
    Fill(b, 10, 2, Black);
    const std::vector<TColor32> pattern = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    b.SetStipple(pattern);
    // The run -3..2 has six pixels. The three clipped ones still advance the counter, so x = 0
    // gets entry 3, then 0 and 1, and the next colour is entry 2.
    b.HorzLineTSP(-3, 0, 2);
    EXPECT_EQ(b.Pixel(0, 0), pattern[3]);
    EXPECT_EQ(b.Pixel(1, 0), pattern[0]);
    EXPECT_EQ(b.Pixel(2, 0), pattern[1]);
    EXPECT_EQ(b.Pixel(3, 0), Black);
    EXPECT_EQ(b.GetStippleColor(), pattern[2]);
    // Rows outside the bitmap leave the counter alone.
    b.SetStipple(pattern);
    // Row 5 is outside the 2-row bitmap, and unlike clipped columns the whole run leaves the
    // counter at 0.
    b.HorzLineTSP(0, 5, 9);
    EXPECT_EQ(b.StippleCounter, 0.0f);
}

TEST(Raster32Stipple, FrameRunsClockwiseFromTheTopLeft)
{
    TBitmap32 b;
    Fill(b, 5, 5, Black);
    std::vector<TColor32> pattern;
    for (int i = 0; i < 12; ++i)
        pattern.push_back(0xFF000000u | static_cast<TColor32>(i + 1));
    b.SetStipple(pattern);
    TBitmapEvents ev;
    ev.Attach(b);
    // Twelve distinct entries for ten pixels show each frame pixel is written once, in the listed
    // order. No corner is visited twice. The area is announced as given.
    b.FrameRectTSP(1, 1, 5, 4);  // 4 x 3: ten frame pixels
    const std::pair<int, int> order[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {1, 2}};
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(b.Pixel(order[i].first, order[i].second), pattern[i]) << i;
    EXPECT_EQ(Changed(b, Black).size(), std::size(order));
    EXPECT_EQ(ev.Log, (std::vector<std::string>{"A1,1,5,4", "C"}));
}

// ---- Anti-aliased lines ----

namespace {
// Collects Count pixels of row Y starting at From; Column does the same down column X.
std::vector<TColor32> Row(const TBitmap32& B, int Y, int From, int Count)
{
    std::vector<TColor32> r;
    for (int x = From; x < From + Count; ++x)
        r.push_back(B.Pixel(x, Y));
    return r;
}
std::vector<TColor32> Column(const TBitmap32& B, int X, int From, int Count)
{
    std::vector<TColor32> r;
    for (int y = From; y < From + Count; ++y)
        r.push_back(B.Pixel(X, y));
    return r;
}
}  // namespace

TEST(Raster32LineX, UnclippedLineSamplesOncePerPixel)
{
    TBitmap32 b;
    Fill(b, 12, 4, Black);
    b.SetStipple({White});
    TBitmapEvents ev;
    ev.Attach(b);
    // Positions have 16 fraction bits. The run from 2.0 to 8.0 without its end writes x = 2..7,
    // each with the same weight 253 that a single plot at an integer position gets.
    b.LineXP(2 << 16, 1 << 16, 8 << 16, 1 << 16, false);
    TColor32 plot = Black;
    CombineMem(White, plot, 253);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(b.Pixel(x, 1), x >= 2 && x < 8 ? plot : Black) << x;
    EXPECT_EQ(Changed(b, Black).size(), 6u);
    // This pins the area exactly as announced. It is wider than the six pixels written.
    EXPECT_EQ(ev.Log, (std::vector<std::string>{"A0,-1,11,4", "C"}));
}

// A start clipped away by whole pixels: the stipple and the samples continue exactly as on a
// bitmap large enough to hold the whole line (shifted by 6 pixels there).
TEST(Raster32LineX, ClippedStartKeepsThePhase)
{
    const std::vector<TColor32> pattern = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (bool vertical : {false, true}) {
        TBitmap32 small, large;
        Fill(small, vertical ? 6 : 20, vertical ? 20 : 6, Black);
        Fill(large, vertical ? 6 : 30, vertical ? 30 : 6, Black);
        small.SetStipple(pattern);
        large.SetStipple(pattern);
        auto line = [vertical](TBitmap32& B, int From, int To) {
            if (vertical)
                B.LineXSP(3 << 16, From << 16, 3 << 16, To << 16, false);
            else
                B.LineXSP(From << 16, 3 << 16, To << 16, 3 << 16, false);
        };
        // On the large bitmap the same line runs from 2 to 16, six pixels to the right. So small
        // pixel i is compared with large pixel i + 6.
        line(small, -4, 10);
        line(large, 2, 16);
        const std::vector<TColor32> got = vertical ? Column(small, 3, 0, 12) : Row(small, 3, 0, 12);
        EXPECT_EQ(got, vertical ? Column(large, 3, 6, 12) : Row(large, 3, 6, 12));
        // Pixel 0 must be drawn and must differ from pixel 1, so a passing comparison can't come
        // from two blank rows or a stalled stipple. Pixel 11 lies past the end at 10 and stays
        // black.
        EXPECT_NE(got[0], Black);
        EXPECT_NE(got[0], got[1]);
        EXPECT_EQ(got[11], Black);
        EXPECT_FLOAT_EQ(small.StippleCounter, large.StippleCounter);
    }
}

TEST(Raster32LineX, WhollyClippedLineOnlyAdvancesTheStipple)
{
    TBitmap32 b;
    Fill(b, 10, 10, Black);
    b.SetStipple({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u});
    TBitmapEvents ev;
    ev.Attach(b);
    // Nothing of either line lies inside, yet both still advance the stipple counter.
    b.LineXSP(-5 << 16, -3 << 16, -5 << 16, 2 << 16, false);  // 5 pixels, left of the box
    EXPECT_FLOAT_EQ(b.StippleCounter, 5.0f);
    b.LineXSP(20 << 16, 0, 20 << 16, 3 << 16, true);  // 3 pixels, end point included
    EXPECT_FLOAT_EQ(b.StippleCounter, 7.0f);
    EXPECT_TRUE(Changed(b, Black).empty());
    EXPECT_TRUE(ev.Log.empty());
}

TEST(Raster32LineX, FloatLineMatchesTheFixedOne)
{
    TBitmap32 a, b;
    Fill(a, 16, 16, Black);
    Fill(b, 16, 16, Black);
    a.SetStipple({White, 0xFF00FF00u});
    b.SetStipple({White, 0xFF00FF00u});
    a.LineFSP(1.25f, 2.5f, 13.75f, 11.0f, true);
    b.LineXSP(Fixed(1.25f), Fixed(2.5f), Fixed(13.75f), Fixed(11.0f), true);
    // The float form converted through Fixed must give the same pixels. The non-empty check keeps
    // the comparison from passing on two blank bitmaps.
    EXPECT_TRUE(EqualBitmaps(&a, &b));
    EXPECT_FALSE(Changed(a, Black).empty());
}

// From 32768 pixels on, Width shl 16 and sums of two 16.16 positions leave 32 bits.
TEST(Raster32LineX, WideBitmapsKeepTheFixedPointArithmeticInRange)
{
    TBitmap32 b;
    Fill(b, 40000, 3, Black);
    b.SetStipple({White});
    // The line runs from 32000 to 32767 in 16.16, whose end still fits in an int. The samples
    // along it and the black pixel before the start show that nothing wrapped.
    b.LineXSP(32000 << 16, 1 << 16, 32767 << 16, 1 << 16, false);
    for (int x : {32000, 32400, 32766})
        EXPECT_NE(b.Pixel(x, 1), Black) << x;
    EXPECT_EQ(b.Pixel(31999, 1), Black);

    // The last fraction lands between the last sample and the end, not at a wrapped position.
    Fill(b, 40000, 3, Black);
    // The end lies at 32766.5, so pixel 32766 is written and neither 32767 nor anything before
    // 32700 is.
    b.LineXP(32700 << 16, 1 << 16, (32766 << 16) + 0x8000, 1 << 16, false);
    EXPECT_NE(b.Pixel(32766, 1), Black);
    EXPECT_EQ(b.Pixel(32767, 1), Black);
    EXPECT_EQ(b.Pixel(32699, 1), Black);
}

// ---- Far-away coordinates and bitmaps without pixels (run under AddressSanitizer) ----

TEST(Raster32Safety, FarCoordinatesNeverReachOutsideThePixels)
{
    // The values mix the int extremes, magnitudes that overflow once shifted by 16, and values
    // around the tiny bitmap's edges.
    const int coords[] = {INT_MIN, -1000000000, -70000, -2, -1, 0, 1, 2, 3, 70000, 1000000000, INT_MAX};
    // Bitmaps of 1 and 2 pixels a side put nearly every coordinate outside. Results are not
    // checked; only out-of-bounds access would fail.
    for (int size : {1, 2}) {
        TBitmap32 b;
        Fill(b, size, size);
        b.SetStipple({White, 0x80FF0000u});
        for (int x1 : coords)
            for (int y1 : coords)
                for (int x2 : coords) {
                    // y2 is picked by hashing the other three coordinates, which varies it without
                    // a fourth nested loop. That leaves 12^3 combinations of twenty calls each.
                    // RaiseRectTS reuses y2 as contrast, so extreme contrasts are tried too.
                    const int y2 = coords[(static_cast<unsigned>(x1) ^ static_cast<unsigned>(y1) ^ static_cast<unsigned>(x2)) % std::size(coords)];
                    b.Line(x1, y1, x2, y2, Ink, true);
                    b.LineS(x1, y1, x2, y2, Ink, true);
                    b.HorzLine(x1, y1, x2, Ink);
                    b.HorzLineS(x1, y1, x2, Ink);
                    b.HorzLineT(x1, y1, x2, 0x80FFFFFFu);
                    b.HorzLineTS(x1, y1, x2, 0x80FFFFFFu);
                    b.HorzLineTSP(x1, y1, x2);
                    b.VertLine(x1, y1, x2, Ink);
                    b.VertLineS(x1, y1, x2, Ink);
                    b.VertLineT(x1, y1, x2, 0x80FFFFFFu);
                    b.VertLineTS(x1, y1, x2, 0x80FFFFFFu);
                    b.VertLineTSP(x1, y1, x2);
                    b.FillRect(x1, y1, x2, y2, Ink);
                    b.FillRectS(x1, y1, x2, y2, Ink);
                    b.FrameRectS(x1, y1, x2, y2, Ink);
                    b.FrameRectTSP(x1, y1, x2, y2);
                    b.RaiseRectTS(x1, y1, x2, y2, y2);
                    b.SetPixelT(x1, y1, 0x80FFFFFFu);
                    b.SetPixelXT(x1, y1, White);
                    b.SetPixelXTS(x1, y1, White);
                }
        // The anti-aliased lines walk up to the length of the line: fewer, but extreme, cases.
        const TFixed fixeds[] = {INT_MIN, -(3 << 16), -128, 0, 1 << 15, 1 << 16, 3 << 16, INT_MAX};
        // The second call repeats one coordinate into both axes and the third swaps them, giving
        // degenerate, diagonal and reversed lines at every extreme.
        for (TFixed x1 : fixeds)
            for (TFixed y2 : fixeds) {
                b.LineXP(x1, 0, INT_MAX, y2, true);
                b.LineXSP(x1, x1, y2, y2, true);
                b.LineXSP(x1, y2, y2, x1, false);
                b.LineXP(x1, y2, y2, x1, false);
            }
        const float floats[] = {-1e30f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                -0.5f, 0.5f, 1.5f, 40000.0f, 1e30f};
        // Infinity, NaN and 1e30 must be handled without drawing anywhere outside the pixels.
        for (float x : floats)
            for (float y : floats)
                b.LineFSP(x, y, y, x, true);
        b.Textout(INT_MIN, INT_MAX, "far away");
        b.Textout(INT_MAX, INT_MIN, TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "far away");
        b.Textout(-3, -3, "near");
    }
}

TEST(Raster32Safety, BitmapWithoutPixelsDrawsNothing)
{
    // Any zero side leaves Bits null. Every primitive must tolerate that, and none may allocate
    // pixels or change the size.
    for (auto size : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        TBitmap32 b;
        b.SetSize(size.first, size.second);
        ASSERT_EQ(b.Bits(), nullptr);
        b.SetStipple({White});
        b.Line(0, 0, 3, 3, Ink, true);
        b.LineS(-1, -1, 3, 3, Ink, true);
        b.LineToS(4, 4);
        b.HorzLine(0, 0, 3, Ink);
        b.HorzLineT(0, 0, 3, Ink);
        b.HorzLineTSP(0, 0, 3);
        b.VertLine(0, 0, 3, Ink);
        b.VertLineT(0, 0, 3, Ink);
        b.VertLineTSP(0, 0, 3);
        b.FillRect(0, 0, 3, 3, Ink);
        b.FillRectS(-1, -1, 3, 3, Ink);
        b.FrameRectS(-1, -1, 3, 3, Ink);
        b.FrameRectTSP(-1, -1, 3, 3);
        b.RaiseRectTS(-1, -1, 3, 3, 50);
        b.SetPixelT(0, 0, Ink);
        b.SetPixelXT(0, 0, Ink);
        b.SetPixelXTS(0, 0, Ink);
        b.LineXP(0, 0, 3 << 16, 3 << 16, true);
        b.LineXSP(-(1 << 16), 0, 3 << 16, 3 << 16, true);
        b.Textout(0, 0, "nothing");
        b.Textout(0, 0, TRect{0, 0, 5, 5}, "nothing");
        EXPECT_EQ(b.Bits(), nullptr);
        EXPECT_EQ(b.Width(), size.first);
    }
}
