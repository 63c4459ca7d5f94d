// The quality dialog's pictures: where the crop comes from, and that the compressed preview is what a
// save at that quality gives when it is read back.
#include <gtest/gtest.h>

#include "JpegQualityPreview.h"
#include "Raster32.h"
#include "TestUtil.h"
#include "pixtaJPegExif.h"

namespace {

// A picture whose every pixel tells its position.
void FillPositions(TBitmap32& B, int W, int H)
{
    // The bitmap passed in may already hold another picture, so its size is always reset first.
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B.SetPixel(x, y, Color32(x & 0xFF, y & 0xFF, (x * 7 + y * 3) & 0xFF));
}

TEST(QualityPreviewSourceRect, CentreCropClippedToTheImage)
{
    const struct {
        int W, H;
        TRect Expected;
    } cases[] = {
        {1000, 800, {400, 300, 601, 501}},  // the central 201 x 201
        {100, 50, {0, 0, 100, 50}},         // small: all of it
        {300, 100, {50, 0, 251, 100}},      // wide and low
        {201, 201, {0, 0, 201, 201}},
        {202, 202, {1, 1, 202, 202}},
        {1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        // The expected rects are half-open and centred on W/2 and H/2, 100 each side, clipped to
        // the image. For 1000 x 800 that gives 500 - 100 = 400 to 400 + 201 = 601. For 202 x 202
        // it gives 101 - 100 = 1 to 202.
        const TRect r = QualityPreviewSourceRect(c.W, c.H, 201, 201);
        EXPECT_EQ(r, c.Expected) << c.W << "x" << c.H;
    }
}

TEST(MakeQualityPreview, LargeImageShowsItsCentreSmallOneLiesTopLeftOnBlack)
{
    TBitmap32 image, preview;
    FillPositions(image, 1000, 800);
    MakeQualityPreview(preview, image);
    ASSERT_EQ(preview.Width(), 201);
    ASSERT_EQ(preview.Height(), 201);
    // These are the first and last pixels of the half-open rect 400..601 x 300..501.
    EXPECT_EQ(preview.Pixel(0, 0), image.Pixel(400, 300));
    EXPECT_EQ(preview.Pixel(200, 200), image.Pixel(600, 500));

    // The same preview bitmap is reused, so the black below must be written by this call and not
    // left over from the large picture.
    FillPositions(image, 100, 50);
    MakeQualityPreview(preview, image);
    EXPECT_EQ(preview.Pixel(0, 0), image.Pixel(0, 0));
    EXPECT_EQ(preview.Pixel(99, 49), image.Pixel(99, 49));
    // Outside the 100 x 50 source, the 201 x 201 preview holds opaque black.
    EXPECT_EQ(preview.Pixel(100, 0), 0xFF000000u);
    EXPECT_EQ(preview.Pixel(0, 50), 0xFF000000u);
    EXPECT_EQ(preview.Pixel(200, 200), 0xFF000000u);
}

TEST(MakeCompressedPreview, EqualsTheSavedFileReadBackAtEveryQuality)
{
    TBitmap32 crop, image;
    FillPositions(image, 640, 480);
    MakeQualityPreview(crop, image);
    TTempDir dir;
    // An empty structure, so the saved file carries no extra segments to compare.
    const tJPegStructure none;
    for (const int quality : {1, 50, 90, 100}) {
        TBitmap32 preview;
        MakeCompressedPreview(preview, crop, quality);
        const std::string path = dir.File("q" + std::to_string(quality) + ".jpg");
        // The crop is saved at the same quality, and the decoded file must match the preview pixel
        // for pixel.
        ASSERT_TRUE(SaveJpegPixelsKeepSegments(path, static_cast<uint8_t>(quality), crop.Bits(), crop.Width(),
                                               crop.Height(), none));
        TBitmap32 saved;
        tJPegStructure s;
        ASSERT_TRUE(ReadJpegFile(path, 0, &saved, s));
        ASSERT_EQ(preview.Width(), 201);
        ASSERT_EQ(preview.Height(), 201);
        EXPECT_TRUE(EqualBitmaps(&preview, &saved)) << "quality " << quality;
    }
    // The quality shows: the lowest setting is visibly worse than the highest.
    TBitmap32 low, high;
    MakeCompressedPreview(low, crop, 1);
    MakeCompressedPreview(high, crop, 100);
    // The sum of absolute red-channel differences from the uncompressed crop, over all 201 x 201
    // pixels.
    auto error = [&crop](TBitmap32& b) {
        int64_t sum = 0;
        for (int y = 0; y < crop.Height(); ++y)
            for (int x = 0; x < crop.Width(); ++x)
                sum += std::abs(RedComponent(b.Pixel(x, y)) - RedComponent(crop.Pixel(x, y)));
        return sum;
    };
    // Quality 1 must be more than four times as far from the crop as quality 100.
    EXPECT_GT(error(low), 4 * error(high));
}

}  // namespace
