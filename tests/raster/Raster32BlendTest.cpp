// The eight mixing functions.
#include <gtest/gtest.h>

#include <random>

#include "Raster32Blend.h"
#include "Raster32System.h"

namespace {
// The per-channel definition the two-channel arithmetic must reproduce.
uint32_t MixReference(uint32_t X, uint32_t Y, uint32_t W, bool rgbOnly)
{
    uint32_t out = 0;
    // With rgbOnly the top byte of the result stays zero, which is the form the memory and Ex
    // variants below are checked against.
    for (int shift = 0; shift < (rgbOnly ? 24 : 32); shift += 8) {
        const uint32_t x = (X >> shift) & 0xFF, y = (Y >> shift) & 0xFF;
        // Each byte is scaled with rounding on both sides before summing, then masked; e.g. x 255,
        // y 0, W 128 gives (32640 + 128) >> 8 = 128, which is the 0x80 blue byte expected from the
        // first CombineReg example.
        out |= ((((x * W + 128) >> 8) + ((y * (255 - W) + 128) >> 8)) & 0xFF) << shift;
    }
    return out;
}
}  // namespace

TEST(Blend, PartExamples)
{
    EXPECT_EQ(CombineReg(0xFF0000FFu, 0xFF00FF00u, 128), 0xFF007F80u);
    EXPECT_EQ(CombineReg(1, 2, 0), 2u);
    EXPECT_EQ(CombineReg(1, 2, 255), 1u);
    EXPECT_EQ(CombineReg(1, 2, 0x10000), 2u);  // the weight is tested on its low 16 bits

    TColor32 b = 0xFF112233u;
    // A source with alpha 0 leaves the destination as it was; alpha 255 replaces it outright.
    BlendMem(0x00FFFFFFu, b);
    EXPECT_EQ(b, 0xFF112233u);
    BlendMem(0xFF123456u, b);
    EXPECT_EQ(b, 0xFF123456u);

    b = 0xFF000000u;
    // Opaque white over opaque black at master 255 is expected to give 0x00FEFEFE: zero alpha and
    // 254 per channel.
    BlendMemEx(0xFFFFFFFFu, b, 255);
    EXPECT_EQ(b, 0x00FEFEFEu);
    b = 0xFF000000u;
    BlendMemEx(0xC8FFFFFFu, b, 0);
    EXPECT_EQ(b, 0xFF000000u);

    TColor32 src[1] = {0xFFFFFFFFu}, dst[1] = {0xFF000000u};
    // A count of zero or below leaves the destination untouched.
    BlendLine(src, dst, 0);
    EXPECT_EQ(dst[0], 0xFF000000u);
    BlendLineEx(src, dst, -1, 255);
    EXPECT_EQ(dst[0], 0xFF000000u);
}

TEST(Blend, TwoChannelArithmeticMatchesPerChannelDefinition)
{
    std::mt19937 rng(7);
    // Weights 0 and 255 are left to the part examples above.
    for (uint32_t w = 1; w < 255; ++w) {
        for (int i = 0; i < 200; ++i) {
            const uint32_t x = rng(), y = rng();
            ASSERT_EQ(CombineReg(x, y, w), MixReference(x, y, w, false));
            TColor32 b = y;
            CombineMem(x, b, w);
            ASSERT_EQ(b, MixReference(x, y, w, true));
            // f carries w in its alpha byte, so BlendReg must mix exactly as CombineReg with
            // weight w.
            const uint32_t f = (x & 0x00FFFFFFu) | (w << 24);
            ASSERT_EQ(BlendReg(f, y), MixReference(f, y, w, false));
            const uint32_t m = rng() & 0xFF;
            // The master alpha scales the weight, e.g. m 127 and w 200 give (128 x 200) >> 8 =
            // 100; a result of 0 must return y unchanged.
            const uint32_t we = ((m + 1) * w) >> 8;
            ASSERT_EQ(BlendRegEx(f, y, m), we == 0 ? y : MixReference(f, y, we, true));
        }
    }
}

TEST(ThemeBinding, NoThemeLibraryMeansNoThemes)
{
    EXPECT_FALSE(UseThemes);
    TThemeNexus nexus;
    // Without a theme library a theme change still leaves UseThemes false and ScrollbarTheme at 0.
    nexus.ThemeChanged();
    EXPECT_FALSE(UseThemes);
    EXPECT_EQ(ScrollbarTheme, 0u);
    EXPECT_TRUE(HasMMX());  // every x86-64 processor has it
}
