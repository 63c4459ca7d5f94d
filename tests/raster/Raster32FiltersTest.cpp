// Colour filters: values, in place against out of place, empty sources and the argument errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Raster32.h"
#include "Raster32Filters.h"
#include "SysUtils.h"

namespace {

using TFilter = void (*)(TBitmap32*, TBitmap32*);

// SelfInverse marks filters that give the source back when applied twice. Grayscale is not one of
// them.
struct TFilterInfo {
    const char* Name;
    TFilter Filter;
    bool SelfInverse;
};

const TFilterInfo Filters[] = {
    {"Invert", &Invert, true},
    {"InvertRGB", &InvertRGB, true},
    {"ColorToGrayscale", &ColorToGrayscale, false},
};

// Multiplying by an odd constant maps distinct indices to distinct colours, with varied alpha and
// channels.
void MakeMixed(TBitmap32& B, int W, int H)
{
    B.SetSize(W, H);
    for (int i = 0; i < W * H; ++i)
        B.Bits()[i] = 0x2545F491u * static_cast<TColor32>(i + 7);
}

}  // namespace

TEST(Raster32Filters, PixelValues)
{
    struct Case {
        TFilter Filter;
        TColor32 In, Out;
    };
    // Grayscale forces alpha to 255 even for transparent inputs. The trailing comments give the
    // channel results.
    const Case cases[] = {
        {&Invert, 0x80FF0A00u, 0x7F00F5FFu},        // alpha inverted too
        {&InvertRGB, 0x80FF0A00u, 0x8000F5FFu},     // alpha kept
        {&ColorToGrayscale, 0xFFFF0000u, 0xFF3C3C3Cu},  // 255 x 61 shr 8 = 60
        {&ColorToGrayscale, 0xFF00FF00u, 0xFFADADADu},  // 173
        {&ColorToGrayscale, 0x000000FFu, 0xFF141414u},  // 20, and opaque
        {&ColorToGrayscale, 0x00FFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        TBitmap32 src, dst;
        src.SetSize(2, 1);
        src.Bits()[0] = c.In;
        src.Bits()[1] = c.In;
        // The destination comes first. It must take the source's size, and the source must stay
        // unchanged.
        c.Filter(&dst, &src);
        ASSERT_EQ(dst.Width(), 2);
        EXPECT_EQ(dst.Pixel(0, 0), c.Out) << std::hex << c.In;
        EXPECT_EQ(dst.Pixel(1, 0), c.Out) << std::hex << c.In;
        EXPECT_EQ(src.Pixel(0, 0), c.In);
    }
}

TEST(Raster32Filters, InPlaceEqualsOutOfPlaceAndInversionsUndoThemselves)
{
    for (const TFilterInfo& f : Filters) {
        int changes = 0;
        TBitmap32 src, out, in, twice;
        MakeMixed(src, 37, 11);
        f.Filter(&out, &src);
        // The in-place copy gets its handler only after Assign, so only the filter's own
        // notifications are counted, and exactly one is expected.
        in.Assign(&src);
        in.OnChange = [&](TObject*) { ++changes; };
        f.Filter(&in, &in);
        EXPECT_TRUE(EqualBitmaps(&in, &out)) << f.Name;
        EXPECT_EQ(changes, 1) << f.Name;
        if (f.SelfInverse) {
            // Applying a self-inverse filter to its own result must give back the source bit for
            // bit.
            f.Filter(&twice, &out);
            EXPECT_TRUE(EqualBitmaps(&twice, &src)) << f.Name;
        }
    }
}

TEST(Raster32Filters, EmptySourceGivesEmptyDestinationAndNotifies)
{
    for (const TFilterInfo& f : Filters) {
        std::vector<std::string> log;
        TBitmap32 src, dst;
        dst.SetSize(4, 4);
        dst.OnChange = [&](TObject*) { log.push_back("C"); };
        dst.OnResize = [&](TObject*) { log.push_back("R"); };
        // The 4 x 4 destination must become empty. Its log must be change, resize, change, in that
        // order.
        f.Filter(&dst, &src);
        EXPECT_TRUE(dst.Empty()) << f.Name;
        EXPECT_EQ(log, (std::vector<std::string>{"C", "R", "C"})) << f.Name;
    }
}

TEST(Raster32Filters, MissingBitmapsAreReportedBeforeAnythingChanges)
{
    for (const TFilterInfo& f : Filters) {
        int changes = 0;
        TBitmap32 bmp;
        MakeMixed(bmp, 3, 3);
        TBitmap32 copy;
        copy.Assign(&bmp);
        bmp.OnChange = [&](TObject*) { ++changes; };
        try {
            // A missing argument throws Exception before the bitmap is touched, with a fixed
            // message per argument.
            f.Filter(&bmp, nullptr);
            ADD_FAILURE() << f.Name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "The source is nil") << f.Name;
        }
        try {
            f.Filter(nullptr, &bmp);
            ADD_FAILURE() << f.Name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Destination is nil") << f.Name;
        }
        // Both missing: the source is named first.
        EXPECT_THROW(
            {
                try {
                    f.Filter(nullptr, nullptr);
                } catch (const Exception& e) {
                    EXPECT_EQ(std::string(e.what()), "The source is nil");
                    throw;
                }
            },
            Exception);
        // After all three throws, the pixels and the change count show that nothing was written or
        // announced.
        EXPECT_TRUE(EqualBitmaps(&bmp, &copy)) << f.Name;
        EXPECT_EQ(changes, 0) << f.Name;
    }
}
