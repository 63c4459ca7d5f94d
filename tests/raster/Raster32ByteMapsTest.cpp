// Byte maps: reading channels from bitmaps, writing them back, assignment in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Raster32ByteMaps.h"
#include "SysUtils.h"

TEST(Raster32ByteMaps, ReadFromTakesTheChannel)
{
    struct Case {
        TConversionType Conversion;
        uint8_t Expected;
    };
    // Pixel $FF0A0B0D: red 10, green 11, blue 13.
    const Case cases[] = {
        {ctRed, 10},  {ctGreen, 11}, {ctBlue, 13}, {ctAlpha, 255},
        {ctUniformRGB, 11},                                   // (10 + 11 + 13) div 3
        {ctWeightedRGB, (10 * 61 + 11 * 174 + 13 * 21) >> 8},  // 10
    };
    for (const Case& c : cases) {
        TBitmap32 bmp;
        bmp.SetSize(3, 2);
        bmp.Clear(0xFF0A0B0Du);
        // Pixel (2,1) is all zero, so every conversion, alpha included, must read 0 there.
        bmp.SetPixel(2, 1, 0x00000000u);
        std::vector<std::string> log;
        TByteMap map;
        map.OnChange = [&](TObject*) { log.push_back("C"); };
        map.OnResize = [&](TObject*) { log.push_back("R"); };
        // ReadFrom resizes the map before filling it, so exactly one resize and then one change
        // notification are logged.
        map.ReadFrom(bmp, c.Conversion);
        ASSERT_EQ(map.Width(), 3);
        ASSERT_EQ(map.Height(), 2);
        ASSERT_EQ(map.Bytes.size(), 6u);
        EXPECT_EQ(*map.ValPtr(0, 0), c.Expected) << c.Conversion;
        EXPECT_EQ(*map.ValPtr(1, 1), c.Expected) << c.Conversion;
        EXPECT_EQ(*map.ValPtr(2, 1), 0) << c.Conversion;
        // Bytes are stored row by row: (2,1) in a width of 3 is index 1 x 3 + 2 = 5.
        EXPECT_EQ(map.ValPtr(2, 1), &map.Bytes[5]);
        EXPECT_EQ(log, (std::vector<std::string>{"R", "C"}));
    }
}

TEST(Raster32ByteMaps, WriteToReplacesOneChannelOrTheWholePixel)
{
    struct Case {
        TConversionType Conversion;
        TColor32 Expected;
    };
    // Byte $42 written over the pixel $80112233.
    const Case cases[] = {
        {ctRed, 0x80422233u},   {ctGreen, 0x80114233u},        {ctBlue, 0x80112242u},
        {ctAlpha, 0x42112233u}, {ctUniformRGB, 0xFF424242u}, {ctWeightedRGB, 0xFF424242u},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        TBitmap32 bmp;
        bmp.SetSize(2, 2);
        bmp.Clear(0x80112233u);
        TByteMap map;
        map.SetSize(2, 2);
        std::fill(map.Bytes.begin(), map.Bytes.end(), 0x42);
        bmp.OnChange = [&](TObject*) { log.push_back("C"); };
        bmp.OnResize = [&](TObject*) { log.push_back("R"); };
        // The single-channel conversions replace just that byte and keep the rest, alpha included;
        // both grey conversions write an opaque grey. Sizes already match, so only a change event
        // fires and the update count returns to 0.
        map.WriteTo(bmp, c.Conversion);
        EXPECT_EQ(bmp.Pixel(1, 1), c.Expected) << c.Conversion;
        EXPECT_EQ(log, (std::vector<std::string>{"C"})) << c.Conversion;
        EXPECT_EQ(bmp.UpdateCount(), 0);
    }
    // A bitmap of another size takes the map's size first.
    TBitmap32 bmp;
    TByteMap map;
    map.SetSize(3, 1);
    map.Bytes = {1, 2, 3};
    // The bitmap is first resized to 3 x 1; the test expects the other bytes of the new pixels to
    // be zero.
    map.WriteTo(bmp, ctBlue);
    ASSERT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Pixel(2, 0), 0x00000003u);
}

TEST(Raster32ByteMaps, AssignmentBetweenMapsAndBitmaps)
{
    TBitmap32 bmp;
    bmp.SetSize(2, 1);
    bmp.SetPixel(0, 0, 0xFFFF0000u);
    bmp.SetPixel(1, 0, 0xFF00FF00u);

    // From a bitmap: the weighted intensity.
    TByteMap map;
    // Weighted intensity: red 255 x 61 >> 8 = 60, green 255 x 174 >> 8 = 173.
    map.Assign(&bmp);
    EXPECT_EQ(map.Bytes, (TArrayOfByte{60, 173}));

    // From another map: an independent copy.
    TByteMap copy;
    copy.Assign(&map);
    // Changing the source after Assign must not reach the copy.
    map.Bytes[0] = 1;
    EXPECT_EQ(copy.Bytes, (TArrayOfByte{60, 173}));
    EXPECT_EQ(copy.Width(), 2);

    // Into a bitmap: opaque greys.
    TBitmap32 grey;
    // Each byte becomes R, G and B of an opaque pixel: 60 is 0x3C, 173 is 0xAD.
    grey.Assign(&copy);
    ASSERT_EQ(grey.Width(), 2);
    EXPECT_EQ(grey.Pixel(0, 0), 0xFF3C3C3Cu);
    EXPECT_EQ(grey.Pixel(1, 0), 0xFFADADADu);

    // Anything else is refused, and the update bracket still closes.
    TFont font;
    try {
        // An unsupported source raises EConvertError naming both classes.
        copy.Assign(&font);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot assign a TFont to a TByteMap");
    }
    // The update count is back at 0 even though Assign threw.
    EXPECT_EQ(copy.UpdateCount(), 0);
}

TEST(Raster32ByteMaps, EmptyMapsAndSizes)
{
    TByteMap map;
    EXPECT_TRUE(map.Empty());
    // A zero width counts as empty whatever the height.
    map.SetSize(0, 4);
    EXPECT_TRUE(map.Empty());
    map.SetSize(4, 3);
    EXPECT_FALSE(map.Empty());
    EXPECT_EQ(map.Bytes.size(), 12u);

    TBitmap32 empty;
    // Reading from an empty bitmap leaves the map empty as well.
    map.ReadFrom(empty, ctRed);
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.Width(), 0);

    TBitmap32 target;
    target.SetSize(2, 2);
    // Writing an empty map resizes the target to empty too.
    map.WriteTo(target, ctUniformRGB);
    EXPECT_TRUE(target.Empty());
}
