// The transformation dialogs' logic: the reduced copy and where it sits, corner picking and dragging
// with the read-outs, the full-size projective result, and free rotation of preview and image.
#include <gtest/gtest.h>
#include <cmath>

#include "ProjectiveCorners.h"
#include "Raster32.h"
#include "Raster32Transforms.h"
#include "Unit9_FreeRotation.h"

namespace {

// Background fill handed to every transform here, so uncovered areas show TransformBackgroundGrey
// and can be told from the picture.
const TBackgroundFill Grey = [](TBitmap32& B) { B.Clear(TransformBackgroundGrey); };

// Red steps by 5 per column and green by 3 per row, wrapping at 256, so neighbouring pixels differ
// and a sample can be matched to its source.
void FillPattern(TBitmap32& B, int W, int H)
{
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B.SetPixel(x, y, Color32((x * 5) & 0xFF, (y * 3) & 0xFF, 200));
}

TEST(TransformPreview, CopyIs450WideOr450HighForTallImages)
{
    const struct {
        int W, H;
        float Factor;
        int CopyW, CopyH;
    } cases[] = {
        {4500, 3000, 10.0f, 450, 300},
        {1000, 800, 1000.0f / 450, 450, 359},  // the single factor truncates 360 to 359
        {4000, 3000, 4000.0f / 450, 450, 337},
        {450, 450, 1.0f, 450, 450},
        {90, 30, 0.2f, 450, 149},              // small images are enlarged
        {3000, 4500, 10.0f, 300, 450},         // portrait: the height is held to 450
        {10000, 1, 10000.0f / 450, 450, 1},    // never below one pixel
        {1, 10000, 10000.0f / 450, 1, 450},
    };
    // The factor is the longer side over 450 and the other side is divided by it and truncated,
    // never below 1: 1000 / 450 as a float is 2.2222223, so 800 / 2.2222223 = 359.99999 gives 359,
    // and 30 / 0.2 lands just under 150 for the same reason.
    for (const auto& c : cases) {
        const TTransformPreview p = TransformPreviewOf(c.W, c.H);
        EXPECT_FLOAT_EQ(p.PreviewFactor, c.Factor) << c.W << "x" << c.H;
        EXPECT_EQ(p.Width, c.CopyW) << c.W << "x" << c.H;
        EXPECT_EQ(p.Height, c.CopyH) << c.W << "x" << c.H;
    }
    // The copy is centred: (600 - 450) / 2 = 75 and (520 - 300) / 2 = 110, while the odd remainder
    // 163 in the second case gives 82.
    EXPECT_EQ(PreviewOffset(600, 520, 450, 300), (TPoint{75, 110}));
    EXPECT_EQ(PreviewOffset(606, 500, 450, 337), (TPoint{78, 82}));
}

TEST(TransformPreview, ReducedCopyIsTheWholeImageScaled)
{
    TBitmap32 image, copy;
    FillPattern(image, 900, 600);
    const TTransformPreview p = TransformPreviewOf(900, 600);
    MakeReducedCopy(copy, image, p);
    ASSERT_EQ(copy.Width(), 450);
    ASSERT_EQ(copy.Height(), 300);
    EXPECT_EQ(copy.Pixel(0, 0), image.Pixel(0, 0));
    // At factor 2 the copy pixel (100, 50) must be the source pixel (200, 100), the source point
    // at twice the copy coordinates.
    EXPECT_EQ(copy.Pixel(100, 50), image.Pixel(200, 100));
}

TEST(TCornerEditor, ResetPutsTheCornersOnTheCopysOutline)
{
    TCornerEditor e;
    e.CornerOffset[2] = TPoint{5, 5};
    // The right and bottom corners sit on the copy's last pixels, 75 + 449 = 524 and 110 + 299 =
    // 409, ordered top-left, top-right, bottom-right, bottom-left.
    e.Reset(TPoint{75, 110}, 450, 300);
    EXPECT_EQ(e.CornerPos[0], (TPoint{75, 110}));
    EXPECT_EQ(e.CornerPos[1], (TPoint{524, 110}));
    EXPECT_EQ(e.CornerPos[2], (TPoint{524, 409}));
    EXPECT_EQ(e.CornerPos[3], (TPoint{75, 409}));
    for (const TPoint& o : e.CornerOffset)
        EXPECT_EQ(o, (TPoint{0, 0}));
}

TEST(TCornerEditor, PressPicksTheFirstCornerWithinFourPixelsElseAll)
{
    const struct {
        int X, Y;
        int Expected;
    } cases[] = {
        {100, 100, 0}, {104, 96, 0}, {105, 100, 9}, {100, 105, 9},  // 5 away is too far
        {200, 100, 1}, {203, 104, 1}, {200, 200, 2}, {96, 200, 3},
        {150, 150, 9},                                                // inside, away from every handle
        {102, 100, 0},                                                // near 0 and the close corner 1
    };
    // A press hits a handle when it is at most four pixels from it along each axis, so (104, 96)
    // still picks corner 0; a press that hits none yields 9.
    for (const auto& c : cases) {
        TCornerEditor e;
        e.CornerPos = {TPoint{100, 100}, TPoint{200, 100}, TPoint{200, 200}, TPoint{100, 200}};
        // Corner 1 moved to x 104 puts the press at 102 within four pixels of corners 0 and 1, and
        // the lower index wins.
        if (c.X == 102)
            e.CornerPos[1] = TPoint{104, 100};  // two handles under the pointer: the first wins
        e.MouseDown(c.X, c.Y);
        EXPECT_EQ(e.DragCorner, c.Expected) << c.X << "," << c.Y;
    }
}

TEST(TCornerEditor, DraggingMovesOneCornerOrAllAndTheLabelsFollow)
{
    TCornerEditor e;
    e.Reset(TPoint{75, 110}, 450, 300);
    EXPECT_FALSE(e.MouseMove(10, 10));  // no press, no drag
    e.MouseDown(524, 110);              // the top-right handle
    ASSERT_EQ(e.DragCorner, 1);
    EXPECT_TRUE(e.MouseMove(514, 110));
    EXPECT_TRUE(e.MouseMove(504, 110));
    e.MouseUp();
    EXPECT_EQ(e.DragCorner, TCornerEditor::NoCorner);
    EXPECT_EQ(e.CornerPos[1], (TPoint{504, 110}));
    // Dragging corner 1 from x 524 to 504 leaves the offset (-20, 0) from its reset place, while
    // the untouched corner 0 shows (0/0).
    EXPECT_EQ(e.LabelText(0), "T/L: (0/0)");
    EXPECT_EQ(e.LabelText(1), "T/R: (-20/0)");

    e.MouseDown(75, 409);  // bottom-left: corner 3, shown in the third label
    e.MouseMove(78, 412);
    e.MouseUp();
    e.MouseDown(524, 409);  // bottom-right: corner 2, shown in the fourth label
    e.MouseMove(522, 409);
    e.MouseUp();
    // Labels go top-left, top-right, bottom-left, bottom-right, so label 2 shows corner 3 and
    // label 3 shows corner 2.
    EXPECT_EQ(e.LabelText(2), "B/L: (3/3)");
    EXPECT_EQ(e.LabelText(3), "B/R: (-2/0)");

    e.MouseDown(300, 250);  // away from the handles: all corners
    ASSERT_EQ(e.DragCorner, TCornerEditor::AllCorners);
    // The all-corner drag of (+10, -5) adds to every offset: corner 0 reaches (85, 105), top-right
    // goes from -20 to -10 and bottom-right from -2 to 8.
    e.MouseMove(310, 245);
    EXPECT_EQ(e.CornerPos[0], (TPoint{85, 105}));
    EXPECT_EQ(e.LabelText(1), "T/R: (-10/-5)");
    EXPECT_EQ(e.LabelText(3), "B/R: (8/-5)");
}

TEST(ProjectiveImage, OffsetsScaleUpToImagePixels)
{
    TCorners offsets{};
    offsets[1] = TPoint{-20, 0};
    // Image corners start from (0, 0), (W, 0), (W, H) and (0, H), and each preview offset is
    // multiplied by the factor: -20 x 10 moves the top-right 200 pixels left.
    const TCorners c = ImageCorners(offsets, 4500, 3000, 10.0f);
    EXPECT_EQ(c[0], (TPoint{0, 0}));
    EXPECT_EQ(c[1], (TPoint{4500 - 200, 0}));
    EXPECT_EQ(c[2], (TPoint{4500, 3000}));
    EXPECT_EQ(c[3], (TPoint{0, 3000}));
    // Truncation toward zero of the scaled offsets.
    offsets = {TPoint{-3, 7}, TPoint{0, 0}, TPoint{1, -1}, TPoint{0, 0}};
    // -3 x 8.888889 = -26.67 becomes -26, and -1 x 8.888889 becomes -8, giving 3000 - 8 = 2992:
    // the scaled offset truncates toward zero before it is added.
    const TCorners t = ImageCorners(offsets, 4000, 3000, 4000.0f / 450);
    EXPECT_EQ(t[0], (TPoint{-26, 62}));
    EXPECT_EQ(t[2], (TPoint{4008, 2992}));
}

TEST(ProjectiveImage, UnmovedCornersKeepTheSizeAndAShiftOfAllChangesNothing)
{
    TBitmap32 image;
    FillPattern(image, 300, 200);
    const TCorners none{};
    std::unique_ptr<TBitmap32> same = TransformProjectively(image, none, 300.0f / 450, Grey);
    EXPECT_NEAR(same->Width(), 300, 1);
    EXPECT_NEAR(same->Height(), 200, 1);
    EXPECT_EQ(same->Pixel(0, 0), image.Pixel(0, 0));

    const TCorners shifted{TPoint{30, -12}, TPoint{30, -12}, TPoint{30, -12}, TPoint{30, -12}};
    std::unique_ptr<TBitmap32> moved = TransformProjectively(image, shifted, 300.0f / 450, Grey);
    EXPECT_TRUE(EqualBitmaps(same.get(), moved.get()));
}

TEST(ProjectiveImage, PullingInTheTopCornersLeavesBackgroundBesideTheTop)
{
    TBitmap32 image;
    image.SetSize(450, 300);
    image.Clear(Color32(0, 0, 255));
    // Top corners 50 preview pixels inwards: a trapezoid, grey above its slanted sides.
    const TCorners offsets{TPoint{50, 0}, TPoint{-50, 0}, TPoint{0, 0}, TPoint{0, 0}};
    // At factor 1 the top edge runs from x 50 to 400 of the 450-wide frame, leaving grey at both
    // top corners and blue in the middle and along the bottom.
    std::unique_ptr<TBitmap32> r = TransformProjectively(image, offsets, 1.0f, Grey);
    EXPECT_NEAR(r->Width(), 450, 1);
    EXPECT_EQ(r->Pixel(2, 2), TransformBackgroundGrey);
    EXPECT_EQ(r->Pixel(r->Width() - 3, 2), TransformBackgroundGrey);
    EXPECT_EQ(r->Pixel(225, 5), Color32(0, 0, 255));
    EXPECT_EQ(r->Pixel(225, r->Height() - 3), Color32(0, 0, 255));
}

TEST(FreeRotation, RotatedSizesAndUncoveredCorners)
{
    TBitmap32 image;
    image.SetSize(200, 100);
    image.Clear(Color32(255, 0, 0));
    const struct {
        float Angle;
        int W, H;
        int Tolerance;
    } cases[] = {{0, 200, 100, 1}, {90, 100, 200, 1}, {-90, 100, 200, 1}, {180, 200, 100, 1}, {45, 213, 213, 2}};
    for (const auto& c : cases) {
        std::unique_ptr<TBitmap32> r = RotateFreely(image, c.Angle, Grey);
        EXPECT_NEAR(r->Width(), c.W, c.Tolerance) << c.Angle;
        EXPECT_NEAR(r->Height(), c.H, c.Tolerance) << c.Angle;
        EXPECT_EQ(r->Pixel(r->Width() / 2, r->Height() / 2), Color32(255, 0, 0)) << c.Angle;
        if (c.Angle == 45) {
            EXPECT_EQ(r->Pixel(1, 1), TransformBackgroundGrey);
            EXPECT_EQ(r->Pixel(r->Width() - 2, r->Height() - 2), TransformBackgroundGrey);
        }
    }
}

TEST(FreeRotation, QuarterTurnCounterClockwiseMovesTheLeftEdgeToTheBottom)
{
    TBitmap32 image;
    FillPattern(image, 40, 20);
    // Marked left columns (the outermost line may fall outside the rounded bounds).
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 3; ++x)
            image.SetPixel(x, y, Color32(0, 255, 0));
    // A positive angle turns counter-clockwise, so the green left columns should end up across the
    // bottom, at least 15 of about 20 columns.
    std::unique_ptr<TBitmap32> r = RotateFreely(image, 90, Grey);
    ASSERT_NEAR(r->Height(), 40, 1);
    int greenBottom = 0;
    for (int x = 0; x < r->Width(); ++x)
        greenBottom += r->Pixel(x, r->Height() - 1) == Color32(0, 255, 0) ||
                       r->Pixel(x, r->Height() - 2) == Color32(0, 255, 0);
    EXPECT_GE(greenBottom, 15);
}

TEST(FreeRotation, PreviewCentresTheCopyAndTurnsItAboutItsCentre)
{
    TBitmap32 area, copy;
    area.SetSize(606, 500);
    copy.SetSize(450, 300);
    copy.Clear(Color32(0, 0, 255));
    TAffineTransformation t;
    DrawRotationPreview(area, copy, t, 0, Grey);
    const TPoint o = PreviewOffset(606, 500, 450, 300);
    EXPECT_EQ(o, (TPoint{78, 100}));
    EXPECT_EQ(area.Pixel(o.X + 1, o.Y + 1), Color32(0, 0, 255));
    EXPECT_EQ(area.Pixel(o.X - 2, o.Y + 1), TransformBackgroundGrey);
    DrawRotationPreview(area, copy, t, 90, Grey);
    // Turned a quarter: the copy now stands 300 wide and 450 high about the same centre.
    EXPECT_EQ(area.Pixel(303, 250 - 220), Color32(0, 0, 255));
    EXPECT_EQ(area.Pixel(303 - 200, 250), TransformBackgroundGrey);
}

TEST(FreeRotation, AngleReadOut)
{
    // The read-out shows the whole angle with its sign, with the same text around it for each
    // value.
    EXPECT_EQ(AngleLabelText(30), "Angel: 30\xC2\xB0");
    EXPECT_EQ(AngleLabelText(-180), "Angel: -180\xC2\xB0");
    EXPECT_EQ(AngleLabelText(0), "Angel: 0\xC2\xB0");
}

}  // namespace
