// Tests of the exposure marking rule and thresholds, and of the histogram's tables, gain and drawing.
#include <gtest/gtest.h>

#include "ExposureHistogram.h"

namespace {

// W x H of one colour, with the first N pixels (row by row) set to Mark.
void Fill(TBitmap32& B, int W, int H, TColor32 Base, int N = 0, TColor32 Mark = 0)
{
    B.SetSize(W, H);
    B.Clear(Base);
    // Pixel i lies at column i % W and row i / W. With W = 100 and N = 11, that is row 0, columns
    // 0 to 10.
    for (int i = 0; i < N; ++i)
        B.SetPixel(i % W, i / W, Mark);
}

}  // namespace

TEST(ExposureWarnings, MarkingAndThresholds)
{
    // Count is how many pixels MarkExposure marks. Blinks is what ExposureMatters decides for that
    // count and size. Over means R, G and B are all 255, and under means all are 0, whatever the
    // alpha. Eleven black pixels in a million already matter while eleven white ones do not, so
    // the two kinds use different thresholds.
    struct Case {
        const char* What;
        TExposureKind Kind;
        int W, H, N;
        TColor32 Mark;
        int64_t Count;
        bool Blinks;
    } cases[] = {
        {"10 white: none to blink", ekOver, 100, 100, 10, 0xFFFFFFFFu, 10, false},
        {"11 white in 100x100", ekOver, 100, 100, 11, 0xFFFFFFFFu, 11, true},
        {"11 white in 1000x1000 are too few", ekOver, 1000, 1000, 11, 0xFFFFFFFFu, 11, false},
        {"alpha plays no part", ekOver, 100, 100, 11, 0x00FFFFFFu, 11, true},
        {"255,255,254 is not burnt out", ekOver, 100, 100, 50, 0xFFFFFFFEu, 0, false},
        {"11 black in 1000x1000", ekUnder, 1000, 1000, 11, 0xFF000000u, 11, true},
        {"10 black", ekUnder, 100, 100, 10, 0x00000000u, 10, false},
        {"0,0,1 is not black", ekUnder, 100, 100, 50, 0xFF000001u, 0, false},
    };
    for (const Case& c : cases) {
        TBitmap32 image, overlay;
        Fill(image, c.W, c.H, 0xFF808080u, c.N, c.Mark);
        const int64_t count = MarkExposure(image, overlay, c.Kind);
        EXPECT_EQ(count, c.Count) << c.What;
        EXPECT_EQ(ExposureMatters(c.Kind, count, c.W, c.H), c.Blinks) << c.What;
        ASSERT_EQ(overlay.Width(), c.W) << c.What;
        ASSERT_EQ(overlay.Height(), c.H) << c.What;
        // Over-exposed pixels are marked opaque black and under-exposed ones opaque white. Every
        // other overlay pixel is 0.
        const TColor32 marked = c.Kind == ekOver ? 0xFF000000u : 0xFFFFFFFFu;
        EXPECT_EQ(overlay.Pixel(0, 0), c.Count > 0 ? marked : 0u) << c.What;
        // N is below W*H in every case, so the last pixel is never a marked one.
        EXPECT_EQ(overlay.Pixel(c.W - 1, c.H - 1), 0u) << c.What;
    }
}

TEST(ExposureWarnings, AnOverlayOfAnOldImageTakesTheNewSizeAndForgetsItsMarks)
{
    TBitmap32 image, overlay;
    Fill(image, 20, 20, 0xFFFFFFFFu);
    EXPECT_EQ(MarkExposure(image, overlay, ekOver), 400);
    Fill(image, 30, 10, 0xFF101010u);
    EXPECT_EQ(MarkExposure(image, overlay, ekOver), 0);
    EXPECT_EQ(overlay.Width(), 30);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(overlay.Pixel(x, y), 0u);
    // An overlay of the same size is rewritten, not only marked: the old marks go.
    Fill(image, 30, 10, 0xFFFFFFFFu);
    EXPECT_EQ(MarkExposure(image, overlay, ekOver), 300);
    image.Clear(0xFF101010u);
    image.SetPixel(29, 9, 0xFFFFFFFFu);
    EXPECT_EQ(MarkExposure(image, overlay, ekOver), 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(overlay.Pixel(x, y), x == 29 && y == 9 ? 0xFF000000u : 0u) << x << "," << y;
    // The percentage is taken over 64 bits: a huge image does not overflow it.
    EXPECT_FALSE(ExposureMatters(ekOver, 11, 70000, 70000));
    // 70000 x 70000 is 4.9e9 pixels, beyond a 32-bit int. Five million of them pass the threshold,
    // while 11 do not.
    EXPECT_TRUE(ExposureMatters(ekOver, INT64_C(5000000), 70000, 70000));
}

TEST(Histogram, MidGreyGivesOneFullBarAndTheReferenceAtTwentyTwoPercent)
{
    TBitmap32 image;
    Fill(image, 40, 25, 0xFF808080u);
    THistogramTables t;
    // 40 x 25 = 1000 grey pixels fall into bin 128. The values are scaled so the tallest bin is
    // 1.0, and the returned mean averages them over 256 bins: 1/256.
    const float mean = ComputeHistogramTables(image, t);
    EXPECT_EQ(t.Red[128], 1000u);
    EXPECT_EQ(t.Intensity[128], 1000u);
    EXPECT_FLOAT_EQ(t.IntensityValue[128], 1.0f);
    EXPECT_FLOAT_EQ(t.IntensityValue[127], 0.0f);
    EXPECT_FLOAT_EQ(mean, 1.0f / 256.0f);

    TBitmap32 inset;
    inset.SetSize(256, 100);
    DrawHistogramTables(inset, t, mean, 1.0f, 0xFF000000u);
    EXPECT_EQ(inset.Pixel(10, 100 - 22), 0x00FFFFFFu);  // H - Trunc(0.22 H)
    EXPECT_EQ(inset.Pixel(10, 100 - 23), 0xFF000000u);
    // The bar at 128 reaches 1.0 * k = 5632 pixels: the whole column, clipped.
    EXPECT_EQ(inset.Pixel(128, 5), 0x00DDDDDDu);
    // Column 200 holds no counts, so it keeps the background colour passed in.
    EXPECT_EQ(inset.Pixel(200, 5), 0xFF000000u);
}

TEST(Histogram, EachChannelCurvePeaksAtItsValueInItsColour)
{
    TBitmap32 image;
    // Red 50, green 100 and blue 150 put each channel's spike in its own bin.
    Fill(image, 40, 25, Color32(50, 100, 150));
    THistogramTables t;
    const float mean = ComputeHistogramTables(image, t);
    TBitmap32 inset;
    inset.SetSize(256, 100);
    DrawHistogramTables(inset, t, mean, 1.0f, 0xFF000000u);
    struct Case {
        int Value;
        TColor32 Curve;
    } cases[] = {{50, 0x00FF0000u}, {100, 0x0000FF00u}, {150, 0x005555FFu}};
    for (const Case& c : cases) {
        // The spike runs far above the inset; near its top it is the curve, drawn over the bar.
        bool found = false;
        // The curve is looked for in the column of the value and in the columns on either side of
        // it.
        for (int x = c.Value - 1; x <= c.Value + 1; ++x)
            found = found || inset.Pixel(x, 5) == c.Curve;
        EXPECT_TRUE(found) << c.Value;
        EXPECT_EQ(inset.Pixel(c.Value + 20, 5), 0xFF000000u) << c.Value;
    }
}

// The counts kept in the end bins are scaled down: 0.01 at 0 and 255, 0.07 at 1 and 254, 0.25 at 2
// and 253, and 0.65 at 3 and 252. Values from 4 to 251 are counted whole. The values are divided
// by the largest count of any channel, so RedValue[0] is 10 / 1000.
TEST(Histogram, EndBinsAreDampedAndChannelsCountedApart)
{
    TBitmap32 image;
    image.SetSize(100, 10);
    image.Clear(0xFF00FF10u);  // red 0, green 255, blue 16
    THistogramTables t;
    ComputeHistogramTables(image, t);
    EXPECT_EQ(t.Red[0], 10u);     // 1000 * 0.01
    EXPECT_EQ(t.Green[255], 10u);
    EXPECT_EQ(t.Blue[16], 1000u);
    // 333 is the 1000 blue pixels divided by 3 and truncated, the only undamped count in this
    // picture.
    EXPECT_EQ(t.Intensity[16], 333u);
    EXPECT_FLOAT_EQ(t.BlueValue[16], 1.0f);
    EXPECT_FLOAT_EQ(t.RedValue[0], 0.01f);

    struct Case {
        int Value;
        uint32_t Kept;
    } cases[] = {{0, 10}, {1, 70}, {2, 250}, {3, 650}, {4, 1000}, {251, 1000}, {252, 650}, {253, 250}, {254, 70}, {255, 10}};
    for (const Case& c : cases) {
        image.Clear(Color32(c.Value, 128, 128));
        ComputeHistogramTables(image, t);
        EXPECT_EQ(t.Red[c.Value], c.Kept) << c.Value;
    }
}

TEST(Histogram, FewClippedPixelsDoNotDivideByZero)
{
    TBitmap32 image;
    // 81 x 0.01 = 0.81 truncates to 0, so every table is empty and the mean is 0.
    Fill(image, 9, 9, 0xFF000000u);  // 81 black pixels damp to 0 everywhere
    THistogramTables t;
    const float mean = ComputeHistogramTables(image, t);
    EXPECT_EQ(mean, 0.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t.RedValue[i], 0.0f);
    // The factor is 0.22 x height x gain / mean, with a mean of 0 taken as 1: 0.22 x 100 x 1.0 =
    // 22. At mean 1/256 it is 22 x 256 = 5632, and at mean 0.5 with gain 1.1 it is 48.4.
    EXPECT_FLOAT_EQ(HistogramScaleFactor(mean, 100, 1.0f), 22.0f);
    TBitmap32 inset;
    inset.SetSize(64, 50);
    DrawHistogramTables(inset, t, mean, 1.0f, 0xFF000000u);
    EXPECT_EQ(inset.Pixel(3, 50 - 11), 0x00FFFFFFu);  // a mean of 0 draws as 1.0
}

TEST(Histogram, GainStepsStopAtTheirLimits)
{
    float up = 1.0f, down = 1.0f;
    up = HistogramGainUp(up);
    EXPECT_FLOAT_EQ(up, 1.1f);
    // Thirty steps of 1.1 would reach about 17.4, so the upper limit is met well before the loop
    // ends. The exact equalities show that the limits are set as values, not merely approached.
    for (int i = 0; i < 30; ++i) {
        up = HistogramGainUp(up);
        down = HistogramGainDown(down);
    }
    EXPECT_EQ(up, 10.0f);
    EXPECT_EQ(down, 0.1f);
    EXPECT_FLOAT_EQ(HistogramScaleFactor(0.5f, 100, 1.1f), 48.4f);
}
