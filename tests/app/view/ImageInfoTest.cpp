// Tests of the information field, the status bar texts and the miniature placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImageInfo.h"

// Up to 15 significant digits are kept, so 0.1 + 0.2 prints as 0.3. Exponent form starts at 1e15
// and below 1e-5, and has no '+' sign or leading zeros. The optional character replaces the
// decimal point.
TEST(ImageInfoNumbers, GeneralFloatText)
{
    struct Case {
        double Value;
        const char* Text;
    } cases[] = {
        {0.75, "0.75"},        {1.0 / 3.0, "0.333333333333333"}, {0.333, "0.333"}, {2.8, "2.8"},
        {0, "0"},              {-1.5, "-1.5"},                   {100, "100"},     {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},        {1.5e20, "1.5E20"},               {0.00001, "0.00001"}, {0.000001, "1E-6"},
        {1.25e-7, "1.25E-7"},  {0.1 + 0.2, "0.3"},               {1000.5, "1000.5"}, {0.004, "0.004"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrGeneral(c.Value), c.Text) << c.Value;
    EXPECT_EQ(FloatToStrGeneral(0.004, ','), "0,004");
    EXPECT_EQ(FloatToStrGeneral(1.5e20, ','), "1,5E20");
}

TEST(ImageInfoNumbers, RoundToThreeDecimalsHalfToEven)
{
    // Rounding is to three decimals with halves going to the even digit: 0.0025 gives 0.002,
    // 0.0035 gives 0.004.
    EXPECT_DOUBLE_EQ(RoundTo3(0.75), 0.75);
    EXPECT_DOUBLE_EQ(RoundTo3(1.0 / 3.0), 0.333);
    EXPECT_DOUBLE_EQ(RoundTo3(0.0025), 0.002);  // 2.5 rounds to the even 2
    EXPECT_DOUBLE_EQ(RoundTo3(0.0035), 0.004);
    // The float nearest 2.8 lies slightly below it, and still rounds to 2.8.
    EXPECT_DOUBLE_EQ(RoundTo3(static_cast<float>(2.8)), 2.8);
    EXPECT_DOUBLE_EQ(RoundTo3(1e300), 1e300);
}

TEST(ImageInfoNumbers, ExposureTimes)
{
    // Under one second, the reciprocal is rounded and shown as 1/N. Up to 60 seconds the value is
    // shown in general form. From 60 on it is minutes and whole seconds, with the seconds
    // truncated: 3725.9 is 62 minutes and 5.9 seconds, shown as 62'5". 59.9999 is still below 60,
    // so it takes the seconds form, rounded to 60. Zero, NaN and infinity give no text.
    struct Case {
        double Seconds;
        const char* Text;
    } cases[] = {
        {1.0 / 250, "1/250 Sec"},
        {static_cast<float>(1.0 / 250), "1/250 Sec"},
        {static_cast<float>(1.0 / 3), "1/3 Sec"},
        {2.5, "2.5 Sec"},
        {1, "1 Sec"},
        {59.9999, "60 Sec"},
        {60, "1'0\""},
        {61, "1'1\""},
        {150, "2'30\""},
        {3725.9, "62'5\""},
        {0, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {1e-12, "0 Sec"},  // 1/t would not fit a whole number: seconds instead
        {1e13, "10000000000000 Sec"},
        {-0.5, "1/-2 Sec"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExposureTimeText(c.Seconds), c.Text) << c.Seconds;
}

TEST(ImageInfoNumbers, WordsForQualityAndOrientation)
{
    EXPECT_EQ(DecodeQualityWord(0), "Max.Quality");
    EXPECT_EQ(DecodeQualityWord(1), "Med.Quality");
    EXPECT_EQ(DecodeQualityWord(2), "Low.Quality");
    EXPECT_EQ(DecodeQualityWord(3), "???.Quality");
    EXPECT_EQ(DecodeQualityWord(-1), "???.Quality");
    const char* words[] = {"", "Normal", "Fliped Horiz.", "Rotated 180°", "Fliped Vert.", "Rot.+90°,Flip Horiz.",
                           "Rotated -90°", "Rot.+90°,Flip Vert.", "Rotated +90°", ""};
    // Values from 1 to 8 have a text; 0 and 9 give the empty string.
    for (int o = 0; o <= 9; ++o)
        EXPECT_EQ(OrientationText(o), words[o]) << o;
}

namespace {

// A picture for which every optional line applies. Each case of the next test changes one field of
// a fresh copy. 1600 x 1024 + 500 bytes shows as 1600 kB, because the remaining 500 bytes are
// dropped.
TImageInfoFacts CameraFacts()
{
    TImageInfoFacts f;
    f.HasImage = true;
    f.FileName = "IMG_0001.JPG";
    f.FileDate = "12.05.2004 14:03:07";
    f.FileSize = 1600 * 1024 + 500;
    f.Width = 1600;
    f.Height = 1200;
    f.JpegValid = true;
    f.HasAPP1 = true;
    f.Exif.ExposureTime = static_cast<float>(1.0 / 250);
    f.Exif.FNumber = static_cast<float>(2.8);
    f.Exif.ISOSpeedRatings = 100;
    f.Exif.FocalLength = static_cast<float>(7.1);
    f.Exif.Orientation = 1;
    f.Exif.Flash = "Flash fired";
    f.Exif.MaxApertureFNumber = static_cast<float>(2.8284);
    f.Exif.XResolution = 180;
    f.Exif.YResolution = 180;
    f.Exif.ResolutionUnit = "inch";
    f.Exif.MeteringMode = "Pattern";
    f.Exif.ExposureMode = "Auto";
    f.Exif.WhiteBalance = "Auto";
    f.Exif.Make = "Canon";
    f.Exif.Model = "Canon PowerShot S40";
    return f;
}

}  // namespace

TEST(ImageInfoText, CameraFileInFull)
{
    // The aspect is height over width, 1200 / 1600 = 0.75. The maximum F-number 2.8284 is rounded
    // to three decimals as F2.828. Each EXIF line starts with "\r\n" rather than ending with one.
    const std::string expected =
        "IMG_0001.JPG\r\n"
        "Decode: Max.Quality\r\n\r\n"
        "12.05.2004 14:03:07\r\n"
        "FileSize: 1600 kB\r\n"
        "ImageDim: 1600x1200 px\r\n"
        "AspectR.: 1:0.75\r\n"
        "\r\n"
        "+EXIF Segment"
        "\r\nExp.Time: 1/250 Sec"
        "\r\nFNumber : F2.8"
        "\r\nISOSpeed: 100 ISO"
        "\r\nFocalLen: 7.1 mm"
        "\r\nOrientat: Normal"
        "\r\nFlash   : Flash fired"
        "\r\n"
        "\r\nFNum.Max: F2.828"
        "\r\nResolut.: 180x180 inch"
        "\r\nMetering: Pattern"
        "\r\nExp.Mode: Auto"
        "\r\nWhiteBal: Auto"
        "\r\nManufact: Canon"
        "\r\nCanon PowerShot S40"
        "\r\n\r\n+No IPTC Segment\r\n"
        "\r\n+No COMMENT Segment\r\n";
    EXPECT_EQ(BuildImageInfoText(CameraFacts()), expected);
}

TEST(ImageInfoText, LinesThatApplyOnlyWhenTheirValuesDo)
{
    // Change is a lambda without captures, so it converts to a plain function pointer. A case
    // passes when Present is found and Absent is not. A null in either skips that check.
    struct Case {
        const char* What;
        void (*Change)(TImageInfoFacts&);
        const char* Present;  // must appear, or nullptr
        const char* Absent;   // must not appear, or nullptr
    } cases[] = {
        {"modified", [](TImageInfoFacts& f) { f.Modified = true; }, "*IMG_0001.JPG\r\n", nullptr},
        {"medium", [](TImageInfoFacts& f) { f.DecodeQuality = 1; }, "Decode: Med.Quality\r\n\r\n", nullptr},
        {"small file", [](TImageInfoFacts& f) { f.FileSize = 1000; }, "FileSize: *unknown*\r\n", nullptr},
        {"file gone", [](TImageInfoFacts& f) { f.FileDate.clear(); f.FileSize = 0; }, "\r\n\r\n\r\nFileSize: *unknown*", nullptr},
        {"no exposure", [](TImageInfoFacts& f) { f.Exif.ExposureTime = 0; }, nullptr, "Exp.Time"},
        {"long exposure", [](TImageInfoFacts& f) { f.Exif.ExposureTime = 150; }, "Exp.Time: 2'30\"", nullptr},
        {"no F-number, ISO stays", [](TImageInfoFacts& f) { f.Exif.FNumber = 0; }, "ISOSpeed: 100 ISO", "FNumber"},
        {"F 100", [](TImageInfoFacts& f) { f.Exif.FNumber = 100; }, nullptr, "FNumber"},
        {"F 1", [](TImageInfoFacts& f) { f.Exif.FNumber = 1; }, "FNumber : F1\r\n", nullptr},
        {"ISO several values", [](TImageInfoFacts& f) { f.Exif.ISOSpeedRatings = 0; }, nullptr, "ISOSpeed"},
        {"ISO 30000", [](TImageInfoFacts& f) { f.Exif.ISOSpeedRatings = 30000; }, nullptr, "ISOSpeed"},
        {"orientation 0", [](TImageInfoFacts& f) { f.Exif.Orientation = 0; }, nullptr, "Orientat"},
        {"orientation 9", [](TImageInfoFacts& f) { f.Exif.Orientation = 9; }, nullptr, "Orientat"},
        {"orientation 6", [](TImageInfoFacts& f) { f.Exif.Orientation = 6; }, "Orientat: Rotated -90°", nullptr},
        {"no flash text", [](TImageInfoFacts& f) { f.Exif.Flash.clear(); }, nullptr, "Flash"},
        {"one resolution 0", [](TImageInfoFacts& f) { f.Exif.YResolution = 0; }, nullptr, "Resolut."},
        {"no model", [](TImageInfoFacts& f) { f.Exif.Model.clear(); }, "Manufact: Canon\r\n\r\n+No IPTC", nullptr},
        {"no EXIF", [](TImageInfoFacts& f) { f.HasAPP1 = false; }, "\r\n\r\n+No EXIF Segment\r\n\r\n+No IPTC Segment\r\n", "Exp.Time"},
        {"IPTC", [](TImageInfoFacts& f) { f.HasAPP13 = true; }, "\r\n\r\n+IPTC Segment avail.\r\n", nullptr},
        {"empty comment", [](TImageInfoFacts& f) { f.HasCOM = true; }, "\r\n+COMMENT Segment:", "No COMMENT"},
        {"comment", [](TImageInfoFacts& f) { f.HasCOM = true; f.HasComment = true; f.Comment = "<b>x</b>"; },
         "\r\n+COMMENT Segment:\r\n<b>x</b>", nullptr},
    };
    for (const Case& c : cases) {
        TImageInfoFacts f = CameraFacts();
        c.Change(f);
        std::string text = BuildImageInfoText(f);
        if (c.Present) {
            EXPECT_NE(text.find(c.Present), std::string::npos) << c.What << "\n" << text;
        }
        if (c.Absent) {
            EXPECT_EQ(text.find(c.Absent), std::string::npos) << c.What << "\n" << text;
        }
    }
}

TEST(ImageInfoText, PngAndNoImage)
{
    TImageInfoFacts f = CameraFacts();
    f.JpegValid = false;
    std::string text = BuildImageInfoText(f);
    // Without a valid JPEG structure, no segment lines follow the empty line.
    EXPECT_TRUE(text.ends_with("ImageDim: 1600x1200 px\r\nAspectR.: 1:0.75\r\n\r\n")) << "a PNG ends after the empty line";
    TImageInfoFacts none;
    EXPECT_EQ(BuildImageInfoText(none), " *** NO IMAGE ***\r\n");
    f.Width = 0;
    f.HasImage = true;
    // A width of 0 gives the ratio 1:1 instead of a division by zero.
    EXPECT_NE(BuildImageInfoText(f).find("AspectR.: 1:1\r\n"), std::string::npos);
    f.Width = 3;
    f.Height = 1;
    // 1 / 3 rounded to three decimals, printed with the given separator.
    EXPECT_NE(BuildImageInfoText(f, ',').find("AspectR.: 1:0,333\r\n"), std::string::npos);
}

TEST(StatusBars, ImageStatus)
{
    TImageStatusFacts f;
    f.ListIndex = 2;
    f.ListCount = 10;
    f.FileExists = true;
    f.FileSize = 512 * 1024;
    f.Width = 1600;
    f.Height = 1200;
    f.FileName = "a.jpg";
    // The list index is zero-based and shown plus one. 512 x 1024 bytes shows as 512kB. The
    // exposure marks go just before the file name.
    EXPECT_EQ(ImageStatusText(f), "3/10 (Max.Quality) 512kB 1600x1200 (1:0.75) a.jpg");
    f.FileSize = 1000;
    f.OverExposureShown = true;
    f.UnderExposureShown = true;
    f.DecodeQuality = 2;
    EXPECT_EQ(ImageStatusText(f), "3/10 (Low.Quality) *unknown* 1600x1200 (1:0.75) *Over* *Under* a.jpg");
    f = TImageStatusFacts();
    // Default facts give no size field at all, 0x0, and the ratio 1:1.
    EXPECT_EQ(ImageStatusText(f), "0/0 (Max.Quality) 0x0 (1:1) ");
    f.HasView = false;
    EXPECT_EQ(ImageStatusText(f), "*unknown*");
}

TEST(StatusBars, LayerStatus)
{
    // The first flag must be set. The third flag chooses Zoom, which shows even without the second
    // flag; Crop needs the second flag. Width and height are right-aligned in four characters and
    // followed by height/width and width/height. The case 10,20 to 210,120 gives 200x100, 0.5 and
    // 2.
    EXPECT_EQ(LayerStatusText(true, true, false, 10, 20, 210, 120), "Crop: 200x 100px (1:0.5)(1:2)");
    EXPECT_EQ(LayerStatusText(true, true, true, 0, 0, 30, 90), "Zoom:  30x  90px (1:3)(1:0.333)");
    EXPECT_EQ(LayerStatusText(true, false, true, 0, 0, 0, 0), "Zoom:   0x   0px (1:1)(1:1)");
    // The height 2.5 prints as 2, but the ratio 12345 / 2.5 = 4938 uses the unrounded value. 2.5 /
    // 12345 rounds to 0.
    EXPECT_EQ(LayerStatusText(true, true, false, 0, 0, 12345, 2.5f), "Crop:12345x   2px (1:0)(1:4938)");
    EXPECT_EQ(LayerStatusText(true, false, false, 0, 0, 30, 90), "");
    EXPECT_EQ(LayerStatusText(false, true, true, 0, 0, 30, 90), "");
}

TEST(StatusBars, ScaleStatus)
{
    // The percentage is rounded half to even and right-aligned in four characters before '%'.
    // 30000 needs five and simply overflows.
    EXPECT_EQ(ScaleStatusText(ssActualSize, 1.0f), " 100%");
    EXPECT_EQ(ScaleStatusText(ssFreeScale, 1.1f), " 110%");
    EXPECT_EQ(ScaleStatusText(ssFreeScale, 0.015f), "   1%");  // 0.015 in single precision is just below
    EXPECT_EQ(ScaleStatusText(ssFreeScale, 0.125f), "  12%");  // 12.5 to the even 12
    EXPECT_EQ(ScaleStatusText(ssFreeScale, 300.0f), "30000%");
    EXPECT_EQ(ScaleStatusText(ssFit, 1.0f), " Fit ");
    EXPECT_EQ(ScaleStatusText(ssStretched, 1.0f), "*unknown*");
}

TEST(Miniature, PlacedWithItsAspect)
{
    // The source is fitted into W x H with its aspect kept and centred. The rectangle is left,
    // top, right, bottom. 4000 x 3000 into 95 gives height 71, top (95 − 71) / 2 = 12, bottom 83.
    // For 3 x 2 into 100 x 50, the width decides, giving height 66, top −8 and bottom 58.
    struct Case {
        int W, H, SW, SH;
        TRect Expected;
    } cases[] = {
        {95, 95, 200, 100, {0, 24, 95, 71}},  // 95 x 47 from row 24
        {95, 95, 100, 200, {24, 0, 71, 95}},
        {95, 95, 300, 300, {0, 0, 95, 95}},
        {95, 95, 4000, 3000, {0, 12, 95, 83}},
        {100, 50, 3, 2, {0, -8, 100, 58}},  // wider than the miniature's own shape: clipped by the copy
    };
    for (const Case& c : cases)
        EXPECT_EQ(MiniatureRect(c.W, c.H, c.SW, c.SH), c.Expected) << c.SW << "x" << c.SH;
}
