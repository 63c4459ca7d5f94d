// The skin's small modules: colour packing, rectangles, rotated fonts, the layered-window lookup and the
// exception messages.
#include <gtest/gtest.h>

#include "SkExceptions.h"
#include "SkFontUtilities.h"
#include "SkLayeredWindows.h"
#include "SkRectUtilities.h"
#include "SkUtilities.h"

namespace {

TEST(SkUtilities, PackRGBATakesTheLowBytes)
{
    struct Case {
        int R, G, B, A;
        uint32_t Packed;
    };
    // Each channel keeps only its low byte, with R lowest and A highest: 0x1FF, -1, 0x100 and
    // 0x2AB become FF, FF, 00 and AB, giving 0xAB00FFFF.
    const Case cases[] = {{255, 0, 0, 0, 0x000000FFu},
                          {0x12, 0x34, 0x56, 0x78, 0x78563412u},
                          {0x1FF, -1, 0x100, 0x2AB, 0xAB00FFFFu}};
    for (const Case& c : cases)
        EXPECT_EQ(PackRGBA(c.R, c.G, c.B, c.A), c.Packed);
    EXPECT_EQ(IntMin(-3, 2), -3);
    EXPECT_EQ(IntMax(-3, 2), 2);
}

TEST(SkRectUtilities, SizesAndGraphicRectangles)
{
    // Width is right minus left, 10 - (-5) = 15; height is bottom minus top, 9 - 2 = 7.
    EXPECT_EQ(RectWidth(TRect{-5, 2, 10, 9}), 15);
    EXPECT_EQ(RectHeight(TRect{-5, 2, 10, 9}), 7);
    // Both a null graphic and a bitmap with no size give the empty rectangle at the origin.
    EXPECT_EQ(GraphicRect(nullptr), (TRect{0, 0, 0, 0}));
    TBitmap b;
    EXPECT_EQ(GraphicRect(&b), (TRect{0, 0, 0, 0})) << "an empty picture";
    b.SetSize(40, 12);
    EXPECT_EQ(GraphicRect(&b), (TRect{0, 0, 40, 12}));
}

TEST(SkFontUtilities, RotatedLogicalFont)
{
    struct Case {
        const char* Name;
        int Size;
        TFontStyles Style;
        int Angle;
        TFontPitch Pitch;
        int Escapement, Weight, Italic, Underline, PitchAndFamily;
    };
    // Escapement is the angle in tenths of a degree (90 gives 900, -90 gives -900); bold gives
    // weight 700 and otherwise 400; fpDefault leaves the pitch bits at 0.
    const Case cases[] = {
        {"Tahoma", 14, fsBold | fsItalic, 90, fpDefault, 900, 700, 1, 0, 0},
        {"Courier New", 10, fsUnderline, -90, fpFixed, -900, 400, 0, 1, FIXED_PITCH},
        {"Arial", 8, 0, 0, fpVariable, 0, 400, 0, 0, VARIABLE_PITCH},
    };
    for (const Case& c : cases) {
        TFont f;
        f.SetName(c.Name);
        f.SetSize(c.Size);
        f.SetStyle(c.Style);
        const TLogFont lf = RotatedLogFont(f, c.Angle, c.Pitch);
        EXPECT_EQ(lf.lfHeight, f.Height()) << c.Name;
        // Width and orientation are expected to be 0 and the charset DEFAULT_CHARSET in every
        // case.
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfEscapement, c.Escapement) << c.Name;
        EXPECT_EQ(lf.lfOrientation, 0);
        EXPECT_EQ(lf.lfWeight, c.Weight) << c.Name;
        EXPECT_EQ(lf.lfItalic, c.Italic) << c.Name;
        EXPECT_EQ(lf.lfUnderline, c.Underline) << c.Name;
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(lf.lfPitchAndFamily, c.PitchAndFamily) << c.Name;
        EXPECT_STREQ(lf.lfFaceName, c.Name);
    }
}

TEST(SkFontUtilities, LongFaceNamesAreCutToTheRecord)
{
    TFont f;
    // A 40-character name comes back as 31 characters, which leaves room for the terminator in the
    // 32-character face-name field.
    f.SetName(std::string(40, 'x'));
    const std::unique_ptr<TFontHandle> h = CreateRotatedFont(f, 90);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::string(h->LogFont().lfFaceName), std::string(31, 'x'));
    EXPECT_DOUBLE_EQ(h->Angle(), 90.0);
    // No style was set, so the font is not bold.
    EXPECT_TRUE(h->Font().bold() == false);
}

TEST(SkLayeredWindows, AvailableOnlyWhenThePlatformOffersTheFunction)
{
    // The flag passed decides whether the function pointer is set; the calls run false then true,
    // so the test leaves layered windows available.
    InitSkLayeredWindows(false);
    EXPECT_FALSE(LayeredWindowsAvailable());
    EXPECT_EQ(SkSetLayeredWindowAttributes, nullptr);
    InitSkLayeredWindows(true);
    EXPECT_TRUE(LayeredWindowsAvailable());
    EXPECT_NE(SkSetLayeredWindowAttributes, nullptr);
}

TEST(SkExceptions, Messages)
{
    // The index and the class name are placed into fixed message texts.
    EXPECT_EQ(EInvalidPropertyIndex(2).Message(), "Invalid property index 2.");
    EXPECT_EQ(ERequireOwner("TSkBar").Message(), "Tried to create TSkBar with no owner.");
}

}  // namespace
