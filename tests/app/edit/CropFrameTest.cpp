// Tests of the crop frame's arithmetic: format ratios, the constraints of moving, resizing and
// drawing it, and the crop and zoom rectangles.
#include <gtest/gtest.h>

#include "CropFrame.h"

namespace {

::testing::AssertionResult SameRect(const TFloatRect& A, const TFloatRect& B)
{
    // The comparison uses ==, so each expected edge below must equal the computed float exactly.
    // On a mismatch both rectangles are printed as (Left,Top,Right,Bottom), which shows the edge
    // that differs.
    if (A == B)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << A.Left << "," << A.Top << "," << A.Right << "," << A.Bottom
                                         << ") != (" << B.Left << "," << B.Top << "," << B.Right << "," << B.Bottom << ")";
}

}  // namespace

TEST(CropFrame, FormatMarksGiveTheRatioAndTheHandles)
{
    struct Case {
        TCropFormatMarks Marks;
        float Ratio;
    } cases[] = {
        {{}, 0.0f},
        {{true, false, false, false, false}, 1.0f},
        {{false, true, false, false, false}, 0.6666667f},
        {{false, false, true, false, false}, 1.5f},
        {{false, false, false, true, false}, 0.6923077f},
        {{false, false, false, false, true}, 1.4444444f},
        // Asked in the order 2:3, 3:2, 9:13, 13:9, 1:1: the first marked one wins.
        {{true, false, false, false, true}, 1.4444444f},
        {{false, true, true, false, false}, 0.6666667f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameRatioOf(c.Marks), c.Ratio);
    // A free frame (ratio 0) gets corner handles and a fixed ratio drops them. This matches the
    // corner drags that stay frozen under a fixed ratio in the resizing test.
    EXPECT_EQ(FrameHandlesFor(0.0f), rhCenter | rhSides | rhCorners | rhFrame);
    EXPECT_EQ(FrameHandlesFor(1.5f), rhCenter | rhSides | rhFrame);
}

// The image is 600x400. The free cases only clip: (-5,-5) goes to 0 and (700,500) to (600,400).
// With ratio 1.5 the height is the width times 1.5, so a width of 200 gives bottom 100 + 300 =
// 400. From top 200 only 200 rows remain, so the width shrinks to 200/1.5 = 133.33 and right
// becomes 233.33.
TEST(CropFrame, ConstraintHoldsTheFrameInsideAndAtItsRatio)
{
    struct Case {
        TFloatRect In;
        float Ratio;
        TFloatRect Out;
    } cases[] = {
        {{-5, -5, 50, 40}, 0, {0, 0, 50, 40}},
        {{10, 10, 700, 500}, 0, {10, 10, 600, 400}},
        {{100, 100, 300, 120}, 1.5f, {100, 100, 300, 400}},        // bottom follows the width
        {{100, 200, 300, 220}, 1.5f, {100, 200, 233.33333f, 400}}, // the bottom stops it: width gives way
        {{0, 0, 90, 10}, 0.6666667f, {0, 0, 90, 60}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameRect(ConstrainFrameRect(c.In, 600, 400, c.Ratio), c.Out));
}

TEST(CropFrame, ResizingPerDragState)
{
    const float W = 600, H = 400;
    const TFloatRect old{100, 50, 300, 150};
    struct Case {
        const char* What;
        TRBDragState State;
        bool Ctrl;
        float Ratio;
        TFloatRect Proposed, Result;
    } cases[] = {
        {"ctrl freezes", dsSizeR, true, 0, {100, 50, 350, 150}, old},
        {"ctrl freezes a move", dsMove, true, 1.5f, {120, 60, 320, 160}, old},
        {"none keeps", dsNone, false, 1.5f, {-10, 50, 700, 150}, {-10, 50, 700, 150}},
        {"move slides back left/top", dsMove, false, 0, {-20, -10, 180, 90}, {0, 0, 200, 100}},
        {"move slides back right/bottom", dsMove, false, 0, {450, 350, 650, 450}, {400, 300, 600, 400}},
        {"left edge free", dsSizeL, false, 0, {-30, 50, 300, 150}, {0, 50, 300, 150}},
        {"top edge free", dsSizeT, false, 0, {100, -8, 300, 150}, {100, 0, 300, 150}},
        {"right edge free", dsSizeR, false, 0, {100, 50, 640, 150}, {100, 50, 600, 150}},
        {"bottom edge free", dsSizeB, false, 0, {100, 50, 300, 420}, {100, 50, 300, 400}},
        // 3:2 frame 200 wide dragged by its right edge: 300 high, unless the bottom stops it.
        {"3:2 right", dsSizeR, false, 1.5f, {0, 0, 200, 10}, {0, 0, 200, 300}},
        {"3:2 right stopped", dsSizeR, false, 1.5f, {0, 200, 200, 210}, {0, 200, 133.33333f, 400}},
        {"3:2 left", dsSizeL, false, 1.5f, {100, 50, 300, 80}, {100, 50, 300, 350}},
        {"3:2 left stopped", dsSizeL, false, 1.5f, {-50, 50, 300, 80}, {66.66667f, 50, 300, 400}},
        {"3:2 top", dsSizeT, false, 1.5f, {100, 50, 110, 350}, {100, 50, 300, 350}},
        {"3:2 top stopped", dsSizeT, false, 1.5f, {500, -100, 510, 350}, {500, 200, 600, 350}},
        {"3:2 bottom", dsSizeB, false, 1.5f, {100, 50, 110, 200}, {100, 50, 200, 200}},
        {"3:2 bottom stopped", dsSizeB, false, 1.5f, {500, 50, 510, 350}, {500, 50, 600, 200}},
        {"free corner clamps", dsSizeBR, false, 0, {100, 50, 650, 420}, {100, 50, 600, 400}},
        {"free corner clamps TL", dsSizeTL, false, 0, {-4, -4, 300, 150}, {0, 0, 300, 150}},
        {"fixed corner freezes", dsSizeTR, false, 1.5f, {100, 20, 380, 150}, old},
        {"fixed corner freezes BL", dsSizeBL, false, 1.0f, {90, 50, 300, 170}, old},
    };
    // AdjustFrameResizing rewrites the proposed rectangle in place, judged against old, the image
    // size and the ratio.
    for (const Case& c : cases) {
        TFloatRect n = c.Proposed;
        AdjustFrameResizing(old, n, c.State, c.Ctrl, W, H, c.Ratio);
        EXPECT_TRUE(SameRect(n, c.Result)) << c.What;
    }
}

// Start and end are put in order, so either drag direction gives the same rectangle, and the
// fractions are kept.
TEST(CropFrame, DrawingEitherWayGivesTheSameFrameStoppedAtTheEdge)
{
    const TFloatPoint a{30.5f, 20.25f}, b{250, 180};
    EXPECT_TRUE(SameRect(DragFrameRect(a, b, 600, 400), DragFrameRect(b, a, 600, 400)));
    EXPECT_TRUE(SameRect(DragFrameRect(b, a, 600, 400), TFloatRect{30.5f, 20.25f, 250, 180}));
    // Each coordinate is clipped to 0..600 and 0..400, so (-40,500) to (700,100) becomes
    // (0,100,600,400).
    EXPECT_TRUE(SameRect(DragFrameRect({-40, 500}, {700, 100}, 600, 400), TFloatRect{0, 100, 600, 400}));
    // Mixed corners: top-right to bottom-left.
    EXPECT_TRUE(SameRect(DragFrameRect({250, 20}, {30, 180}, 600, 400), TFloatRect{30, 20, 250, 180}));
}

TEST(CropFrame, DrawingWhollyBesideTheImageGivesAnEmptyFrameOnItsEdge)
{
    // A press in the view's margin beside the image starts a drawing too; the frame must never turn
    // inside out (left past right), whichever side of the image the pointer stays on.
    struct Case {
        TFloatPoint Start, End;
        TFloatRect Frame;
        const char* What;
    } cases[] = {
        {{650, 100}, {700, 200}, {600, 100, 600, 200}, "right of the image"},
        {{100, 450}, {200, 500}, {100, 400, 200, 400}, "below the image"},
        {{-50, 100}, {-10, 200}, {0, 100, 0, 200}, "left of the image"},
        {{100, -90}, {200, -5}, {100, 0, 200, 0}, "above the image"},
        {{650, 450}, {900, 800}, {600, 400, 600, 400}, "beyond the bottom-right corner"},
    };
    // Both points are clipped to the same edge. From x 650 and 700 both become 600, so left equals
    // right and the width is zero.
    for (const Case& c : cases) {
        const TFloatRect r = DragFrameRect(c.Start, c.End, 600, 400);
        EXPECT_TRUE(SameRect(r, c.Frame)) << c.What;
        EXPECT_LE(r.Left, r.Right) << c.What;
        EXPECT_LE(r.Top, r.Bottom) << c.What;
    }
}

// A point maps as (X - Left) * W / displayed width, in floats. Shown at 300x200 for a 600x400
// bitmap the scale is 2, so (15,25) gives (5*2, 5*2) = (10,10). Shown at 1200x800 the scale is
// 0.5, so 5 gives 2.5. An empty rectangle at 3 counts as 1 wide: (5-3)*600 = 1200.
TEST(CropFrame, ControlPointsMapWithoutTruncation)
{
    struct Case {
        int X, Y;
        TRect Bitmap;
        int W, H;
        TFloatPoint P;
    } cases[] = {
        {10, 20, {0, 0, 600, 400}, 600, 400, {10, 20}},
        {15, 25, {10, 20, 310, 220}, 600, 400, {10, 10}},   // half scale
        {11, 21, {10, 20, 310, 220}, 600, 400, {2, 2}},
        {5, 5, {0, 0, 1200, 800}, 600, 400, {2.5f, 2.5f}},   // double scale keeps the fraction
        {5, 5, {3, 3, 3, 3}, 600, 400, {1200, 800}},         // an empty rectangle counts as 1 wide
    };
    for (const Case& c : cases) {
        const TFloatPoint p = ControlToBitmapFloat(c.X, c.Y, c.Bitmap, c.W, c.H);
        EXPECT_FLOAT_EQ(p.X, c.P.X) << c.X;
        EXPECT_FLOAT_EQ(p.Y, c.P.Y) << c.Y;
    }
}

// The middle fifth runs from 2/5 to 3/5 of each side: 600 gives 240..360, 400 gives 160..240 and 7
// gives 2.8..4.2. CropSourceRect cuts each edge down to the integer below, so 110.99 becomes 110
// and 70.01 becomes 70.
TEST(CropFrame, MiddleFifthCropRectAndZoomScale)
{
    EXPECT_TRUE(SameRect(MiddleFifthFrame(600, 400), TFloatRect{240, 160, 360, 240}));
    EXPECT_TRUE(SameRect(MiddleFifthFrame(7, 3), TFloatRect{2.8f, 1.2f, 4.2f, 1.8f}));
    const TRect s = CropSourceRect(TFloatRect{10.9f, 20.5f, 110.99f, 70.01f});
    EXPECT_EQ(s.Left, 10);
    EXPECT_EQ(s.Top, 20);
    EXPECT_EQ(s.Right, 110);
    EXPECT_EQ(s.Bottom, 70);

    // The scale is the smaller of client width over frame width and client height over frame
    // height: 400/200 = 2 against 300/100 = 3 gives 2. A zero client side or an empty frame gives
    // no scale. The last two cases show the scale held at 300 above and at 0.015 below, where
    // 400/2000000 would be 0.0002.
    struct Case {
        TFloatRect Frame;
        int CW, CH;
        std::optional<float> Scale;
    } cases[] = {
        {{0, 0, 200, 100}, 400, 300, 2.0f},       // width is tighter
        {{0, 0, 100, 300}, 400, 300, 1.0f},       // height is tighter
        {{50, 50, 850, 650}, 400, 300, 0.5f},
        {{0, 0, 200, 100}, 0, 300, std::nullopt},
        {{0, 0, 200, 100}, 400, 0, std::nullopt},
        {{5, 5, 5, 5}, 400, 300, std::nullopt},
        {{0, 0, 0.0001f, 0.0001f}, 400, 300, 300.0f},  // a sliver zooms no further than the commands
        {{0, 0, 2000000, 1000}, 400, 300, 0.015f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoomToFrameScale(c.Frame, c.CW, c.CH), c.Scale);
}
