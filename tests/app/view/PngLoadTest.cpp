// PNG files decoded straight into the viewer's 32-bit bitmaps.
#include <gtest/gtest.h>

#include "../../formats/PngTiffSupport.h"
#include "PngLoad.h"
#include "Raster32.h"

using namespace pngtest;

namespace {

std::vector<uint32_t> BitmapPixels(const TBitmap32& B)
{
    return std::vector<uint32_t>(B.Bits(), B.Bits() + static_cast<size_t>(B.Width()) * B.Height());
}

// A bitmap that already has storage of the picture's size keeps it, shows exactly what the picture
// draws (transparent pixels black, not the old picture) and reports one change.
TEST(PngLoad, ExistingBitmapOfTheSizeIsReused)
{
    TTempDir dir;
    const std::string file = dir.File("a.png");
    WriteAll(file,
             SimplePng(2, 2, 8, PngColorRGBAlpha, {0, 255, 0, 0, 255, 9, 9, 9, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}));
    TPNGObject png;
    png.LoadFromFile(file);
    TBitmap32 drawn;
    drawn.Assign(&png);

    TBitmap32 bitmap;
    bitmap.SetSize(2, 2);
    bitmap.Clear(0xFF123456u);
    TColor32* storage = bitmap.Bits();
    int changes = 0;
    bitmap.OnChange = [&changes](TObject*) { ++changes; };
    LoadPngIntoBitmap(file, bitmap);
    EXPECT_EQ(bitmap.Bits(), storage);
    EXPECT_EQ(BitmapPixels(bitmap), BitmapPixels(drawn));
    EXPECT_EQ(bitmap.Pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(changes, 1);

    // Another size: the bitmap takes it.
    WriteAll(file, SimplePng(3, 1, 8, PngColorGrey, {0, 1, 2, 3}));
    LoadPngIntoBitmap(file, bitmap);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 1);
    EXPECT_EQ(BitmapPixels(bitmap), (std::vector<uint32_t>{0xFF010101u, 0xFF020202u, 0xFF030303u}));

    // A file that is not a PNG raises the reader's error.
    WriteAll(file, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_THROW(LoadPngIntoBitmap(file, bitmap), EPNGInvalidFileHeader);
}

}  // namespace
