// The pure rules behind the image and save commands: the sepia tone, the thumbnail frame, and the
// kind and name of a save.
#include <gtest/gtest.h>

#include "ImageCommands.h"
#include "Raster32.h"

namespace {

TEST(SepiaTone, DepthAddsToRedTwiceAndGreenOnceCappedAndModulo16Bits)
{
    struct Case {
        uint16_t Depth;
        TColor32 In, Out;
    };
    const Case cases[] = {
        {25, 0xFF808080, 0xFFB29980},     // mid-grey -> (178, 153, 128)
        {25, 0xFFFFFFFF, 0xFFFFFFFF},     // white stays white
        {0, 0xFF808080, 0xFF808080},      // plain greyscale
        {150, 0xFF808080, 0xFFFFFF80},    // both capped
        {32768, 0xFF808080, 0xFF80FF80},  // twice the depth wraps to 0: red unchanged
        {65535, 0xFF808080, 0xFF7E7F80},  // the sums wrap below 255
        {25, 0x40000000, 0x40321900},     // alpha and blue are kept
    };
    for (const Case& c : cases) {
        TBitmap32 b;
        b.SetSize(1, 1);
        b.SetPixel(0, 0, c.In);
        ApplySepiaTone(b, c.Depth);
        EXPECT_EQ(b.Pixel(0, 0), c.Out) << c.Depth << " " << std::hex << c.In;
    }
}

TEST(ThumbnailFrame, PictureLetterboxedIntoTheSquare)
{
    struct Case {
        int W, H, Frame;
        TRect Expected;
    };
    const Case cases[] = {
        {300, 400, 160, {20, 0, 140, 160}},     // portrait: 120 wide at x 20
        {4000, 3000, 160, {0, 20, 160, 139}},   // landscape: 119 high at y 20
        {4000, 3000, 400, {0, 50, 400, 349}},
        {3000, 2000, 160, {0, 27, 160, 133}},
        {1920, 1080, 160, {0, 35, 160, 124}},
        {50, 50, 160, {0, 0, 160, 160}},
        {10, 0, 160, {0, 0, 160, 160}},          // no height: ratio 1
    };
    for (const Case& c : cases) {
        const TRect r = FramePictureRect(c.W, c.H, c.Frame);
        EXPECT_EQ(r.Left, c.Expected.Left) << c.W << "x" << c.H;
        EXPECT_EQ(r.Top, c.Expected.Top) << c.W << "x" << c.H;
        EXPECT_EQ(r.Right, c.Expected.Right) << c.W << "x" << c.H;
        EXPECT_EQ(r.Bottom, c.Expected.Bottom) << c.W << "x" << c.H;
    }
}

TEST(ThumbnailFrame, InPlaceFramingAndTheDisabledFrame)
{
    TBitmap32 b;
    b.SetSize(300, 400);
    b.Clear(0xFFFF0000);
    LetterboxIntoFrame(false, 160, 160, 0xFF111111, sfNearest, b, b);
    EXPECT_EQ(b.Width(), 300);
    EXPECT_EQ(b.Height(), 400);
    // The height is ignored: the frame is as high as it is wide.
    LetterboxIntoFrame(true, 160, 90, 0xFF111111, sfNearest, b, b);
    ASSERT_EQ(b.Width(), 160);
    ASSERT_EQ(b.Height(), 160);
    EXPECT_EQ(b.Pixel(19, 80), 0xFF111111u);
    EXPECT_EQ(b.Pixel(20, 80), 0xFFFF0000u);
    EXPECT_EQ(b.Pixel(139, 0), 0xFFFF0000u);
    EXPECT_EQ(b.Pixel(140, 159), 0xFF111111u);
}

TEST(SaveNames, KindByExtensionAndTheAutoRenamePrefix)
{
    struct Case {
        const char* Name;
        uint8_t Current, Kind;
    };
    const Case cases[] = {
        {"/a/x.bmp", ikJpeg, ikBmp},  {"x.cur", ikJpeg, ikBmp},     {"x.ICO", ikJpeg, ikBmp},
        {"x.png", ikJpeg, ikPng},     {"x.Png", ikBmp, ikPng},      {"x.jpg", ikPng, ikJpeg},
        {"x.JPG", ikPng, ikJpeg},     {"x.jpe", ikPng, ikJpeg},     {"x.jpeg", ikPng, ikJpeg},
        {"x.thm", ikPng, ikJpeg},     {"x.tif", ikJpeg, ikTiff},    {"x.TIFF", ikJpeg, ikTiff},
        {"x.gif", ikPng, ikPng},      {"x", ikBmp, ikBmp},          {"/a.b/x", ikJpeg, ikJpeg},
        {"x.jpg.txt", ikPng, ikPng},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveKindOfFileName(c.Name, c.Current), c.Kind) << c.Name;
    EXPECT_EQ(SaveTargetName("a.jpg", false), "a.jpg");
    EXPECT_EQ(SaveTargetName("a.jpg", true), "batch_a.jpg");
    EXPECT_EQ(SaveTargetName(SaveTargetName("a.jpg", true), true), "batch_batch_a.jpg");
}

}  // namespace
