// The resize dialog's values: recomputation after each kind of entry with and without the kept ratio,
// the single-precision ratio's truncations, the key filters, the texts and the resampling.
#include <gtest/gtest.h>

#include "Raster32.h"
#include "ResizeDialogValues.h"

namespace {

// Holds the four sizes a resize entry recomputes, so each case can compare them as one expected
// row.
struct TSizes {
    int32_t W, H, WP, HP;
};

TSizes Sizes(const TResizeValues& V) { return {V.NewWidth, V.NewHeight, V.WidthPercent, V.HeightPercent}; }

TEST(ResizeValues, ResetTakesTheBitmapSizeWithZeroAsOne)
{
    // 3000 / 2000 gives the source aspect 1.5, and the new size starts equal to the source at 100
    // percent on both axes.
    TResizeValues v = ResetResizeValues(3000, 2000);
    EXPECT_EQ(v.SourceWidth, 3000);
    EXPECT_EQ(v.SourceHeight, 2000);
    EXPECT_FLOAT_EQ(v.SourceAspect, 1.5f);
    EXPECT_EQ(v.NewWidth, 3000);
    EXPECT_EQ(v.NewHeight, 2000);
    EXPECT_EQ(v.WidthPercent, 100);
    EXPECT_EQ(v.HeightPercent, 100);
    EXPECT_FLOAT_EQ(v.NewAspect, 1.5f);
    // A 0 x 0 bitmap is treated as 1 x 1.
    v = ResetResizeValues(0, 0);
    EXPECT_EQ(v.SourceWidth, 1);
    EXPECT_EQ(v.SourceHeight, 1);
}

TEST(ResizeValues, EntriesRecomputeTheOtherFields)
{
    const struct {
        int W, H;
        TResizeField Field;
        const char* Text;
        bool Keep;
        TSizes Expected;
    } cases[] = {
        {3000, 2000, rfWidth, "1500", true, {1500, 1000, 50, 50}},
        {3000, 2000, rfHeightPercent, "25", true, {750, 500, 25, 25}},
        {3000, 2000, rfWidthPercent, "50", true, {1500, 1000, 50, 50}},
        {3000, 2000, rfHeight, "1000", true, {1500, 1000, 50, 50}},
        // The ratio is a single: 4000/3000 is a little above 4/3, so the heights truncate one lower.
        {4000, 3000, rfWidth, "1000", true, {1000, 749, 25, 24}},
        {1920, 1080, rfWidth, "1280", true, {1280, 719, 66, 66}},
        {3264, 2448, rfWidth, "1024", true, {1024, 767, 31, 31}},
        // Without the kept ratio the other dimension stays.
        {3000, 2000, rfWidth, "1500", false, {1500, 2000, 50, 100}},
        {3000, 2000, rfHeightPercent, "25", false, {3000, 500, 100, 25}},
        // Zero is a value; enlarging works.
        {3000, 2000, rfWidth, "0", true, {0, 0, 0, 0}},
        {100, 50, rfWidthPercent, "300", true, {300, 150, 300, 300}},
        // The largest entries the fields allow stay in range, and more is held at the 32-bit end.
        {1, 1, rfWidth, "999999", true, {999999, 999999, 99999900, 99999900}},
        {268435456, 1, rfWidthPercent, "99999", true, {2147483647, 999, 99999, 99999}},
    };
    // For 4000 x 3000 the ratio as a float is 1.33333337, so 1000 / 1.33333337 = 749.99997
    // truncates to 749 and 749 / 3000 gives 24 percent; in the last row 268435456 x 99999 / 100
    // passes INT32_MAX and is held there, while the height 1 x 99999 / 100 truncates to 999.
    for (const auto& c : cases) {
        TResizeValues v = ResetResizeValues(c.W, c.H);
        ASSERT_TRUE(ApplyResizeEntry(v, c.Field, c.Text, c.Keep)) << c.Text;
        const TSizes s = Sizes(v);
        EXPECT_EQ(s.W, c.Expected.W) << c.W << "x" << c.H << " " << c.Text;
        EXPECT_EQ(s.H, c.Expected.H) << c.W << "x" << c.H << " " << c.Text;
        EXPECT_EQ(s.WP, c.Expected.WP) << c.W << "x" << c.H << " " << c.Text;
        EXPECT_EQ(s.HP, c.Expected.HP) << c.W << "x" << c.H << " " << c.Text;
        // The new aspect must equal width over height computed in double and narrowed to float,
        // with 0 standing for a zero height, as in the "0" row.
        const float aspect = s.H == 0 ? 0.0f : static_cast<float>(static_cast<double>(s.W) / s.H);
        EXPECT_EQ(v.NewAspect, aspect) << c.Text;
    }
}

TEST(ResizeValues, TextsThatAreNoNonNegativeIntegerChangeNothing)
{
    // The refused texts cover empty, a decimal point or comma, a sign, an exponent, one past
    // INT32_MAX and a leading space; each must leave the reset width and percent as they were.
    for (const char* text : {"", "12.5", "12,5", "-5", "abc", "1e3", "2147483648", " 12"}) {
        TResizeValues v = ResetResizeValues(3000, 2000);
        EXPECT_FALSE(ApplyResizeEntry(v, rfWidthPercent, text, true)) << text;
        EXPECT_EQ(v.NewWidth, 3000) << text;
        EXPECT_EQ(v.WidthPercent, 100) << text;
    }
}

TEST(ResizeValues, IntegerTexts)
{
    const struct {
        const char* Text;
        bool Integer;
        int32_t Value;
    } cases[] = {{"0", true, 0},          {"123", true, 123},    {"+7", true, 7},      {"-7", true, -7},
                 {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN}, {"2147483648", false, -1},
                 {"", false, -1},         {"-", false, -1},      {"1.5", false, -1},   {"12a", false, -1}};
    // A leading + or - is accepted across the whole int32 range, and every text that is not an
    // integer converts to -1.
    for (const auto& c : cases) {
        EXPECT_EQ(IsIntegerText(c.Text), c.Integer) << c.Text;
        EXPECT_EQ(StrToIntOrMinusOne(c.Text), c.Value) << c.Text;
    }
}

TEST(ResizeKeyFilter, DigitsLengthsAndTheCommaOfTheRatio)
{
    const struct {
        TResizeKeyKind Kind;
        const char* Text;
        char Key;
        char Result;
    } cases[] = {
        {rkPixels, "", '5', '5'},          {rkPixels, "12345", '6', '6'},   // the sixth digit
        {rkPixels, "123456", '7', 0},      {rkPixels, "123456", '\b', '\b'},  // the seventh is refused
        {rkPixels, "12", 'a', 0},          {rkPixels, "12", '.', 0},        {rkPixels, "12", '\t', '\t'},
        {rkPixels, "12", '-', 0},          {rkPercent, "12", '.', '.'},     {rkPercent, "12", ',', ','},
        {rkPercent, "1234", '5', '5'},     {rkPercent, "12345", '6', 0},    // the sixth character
        {rkPercent, "12345", '\b', '\b'},  {rkPercent, "1", 'x', 0},        {rkRatio, "1", ',', '.'},
        {rkRatio, "1", '.', '.'},          {rkRatio, "1", '7', '7'},        {rkRatio, "1", 'e', 0},
        {rkPixels, "", ' ', 0},
    };
    // The filter returns the key to accept it or 0 to refuse it: pixel fields take up to six
    // digits, percent fields up to five characters including '.' and ',', the ratio field turns
    // ',' into '.', and backspace passes even at full length.
    for (const auto& c : cases)
        EXPECT_EQ(ResizeKeyFilter(c.Kind, c.Text, c.Key), c.Result) << c.Kind << " '" << c.Text << "' " << c.Key;
}

TEST(ResizeValues, RatioTexts)
{
    EXPECT_EQ(RatioText(1.5f), "1.5");
    // 4000 / 3000 as a float is not exactly 4/3, and the expected text shows that float widened to
    // 15 significant digits; whole values print without a decimal point.
    EXPECT_EQ(RatioText(4000.0f / 3000.0f), "1.33333337306976");
    EXPECT_EQ(RatioText(0.0f), "0");
    EXPECT_EQ(RatioText(2.0f), "2");
}

TEST(ResampleImage, FiltersByIndexAndTheNewSize)
{
    const TStretchFilter expected[] = {sfNearest, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ResizeFilterOf(i), expected[i]);
    // Indices outside 0 to 5 fall back to Lanczos.
    EXPECT_EQ(ResizeFilterOf(-1), sfLanczos);
    EXPECT_EQ(ResizeFilterOf(6), sfLanczos);

    TBitmap32 image;
    image.SetSize(40, 20);
    image.Clear(Color32(10, 200, 30));
    image.SetStretchFilter(sfLinear);
    for (const TStretchFilter f : expected) {
        std::unique_ptr<TBitmap32> r = ResampleImage(image, 20, 10, f);
        EXPECT_EQ(r->Width(), 20);
        EXPECT_EQ(r->Height(), 10);
        // A plain colour stays that colour under every filter.
        EXPECT_EQ(r->Pixel(10, 5), Color32(10, 200, 30)) << f;
        // The result carries the source's own stretch filter, sfLinear, whatever filter did the
        // resampling.
        EXPECT_EQ(r->StretchFilter(), sfLinear);
    }
    // 65536 x 65536 is 2^32 pixels, a size the resampler must refuse by throwing.
    EXPECT_THROW(ResampleImage(image, 1 << 16, 1 << 16, sfNearest), Exception);
}

}  // namespace
