// Tests of the load target sizes and the thumbnail scale choice.
#include <gtest/gtest.h>

#include "ImageScales.h"

TEST(ImageScales, LoadTargetSizeByQuality)
{
    struct Case {
        int Quality, ViewWidth, Target;
        uint8_t Recorded;
    } cases[] = {
        {0, 600, 0, 0}, {1, 600, 600, 1}, {2, 600, 150, 2}, {2, 601, 150, 2},
        {3, 600, 0, 3}, {-1, 600, 0, 255}, {258, 600, 0, 2}, {2, 3, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JpegLoadTargetSize(c.Quality, c.ViewWidth), c.Target) << c.Quality;
        EXPECT_EQ(DecodeQualityOf(c.Quality), c.Recorded) << c.Quality;
    }
}

TEST(ImageScales, ThumbnailScaleStaysBelowTheListWidth)
{
    struct Case {
        int FullWidth, ListWidth;
        TJPEGScale Scale;
    } cases[] = {
        {1200, 400, jsQuarter},  // 300 fits, 600 does not
        {3000, 250, jsEighth},   // not even 750 fits
        {300, 400, jsFullSize},
        {400, 400, jsHalf},      // "below": the full width equal to the list's does not count
        {800, 400, jsQuarter},
        {799, 400, jsQuarter},  // half of 799 rounds up to 400
        {798, 400, jsHalf},
        {1001, 126, jsEighth},   // 1001 at 1/8 is 126 (rounded up)
        {0, 400, jsFullSize},
        {6000, 0, jsEighth},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseThumbnailScale(c.FullWidth, c.ListWidth), c.Scale) << c.FullWidth << "/" << c.ListWidth;
    EXPECT_EQ(ScaledJpegWidth(1001, 8), 126);
    EXPECT_EQ(ScaledJpegWidth(1000, 8), 125);
    EXPECT_EQ(ScaledJpegWidth(2147483647, 8), 268435456);
    EXPECT_EQ(ScaleDenominator(jsQuarter), 4);
}
