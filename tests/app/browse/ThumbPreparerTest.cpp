// The thumbnail loader's preparation of real files: every kind, broken and unusable files, the
// JPEG frame header reader, and the memory an entry keeps.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTestUtil.h"
#include "Files.h"
#include "ThumbPicture.h"
#include "ThumbPreparer.h"
#include "ThumbThread.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"

namespace {

const bool FormatsRegistered = AddTestInitHook([] {
    RegisterPngFormat();
    RegisterJpegFormats();
});

std::vector<uint8_t> JpegFile(int W, int H, uint32_t Colour = 0xFF2060C0)
{
    std::vector<uint32_t> px(static_cast<size_t>(W) * H, Colour);
    return TJPEGImage::EncodePixels(px.data(), W, H, 90);
}

void WriteQImage(const std::string& Path, int W, int H, const char* Format, QColor C = QColor(200, 40, 40))
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(C);
    ASSERT_TRUE(img.save(QString::fromStdString(Path), Format));
}

void Put16(std::vector<uint8_t>& B, uint16_t V)
{
    B.push_back(V & 0xFF);
    B.push_back(V >> 8);
}
void Put32(std::vector<uint8_t>& B, uint32_t V)
{
    Put16(B, V & 0xFFFF);
    Put16(B, V >> 16);
}

// An uncompressed 8-bit RGB TIFF, little-endian, one strip.
std::vector<uint8_t> TiffFile(int W, int H)
{
    std::vector<uint8_t> b = {'I', 'I'};
    Put16(b, 42);
    Put32(b, 8);
    const uint16_t entries = 10;
    const uint32_t bpsOffset = 8 + 2 + entries * 12 + 4;
    const uint32_t dataOffset = bpsOffset + 6;
    Put16(b, entries);
    auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
        Put16(b, Tag);
        Put16(b, Type);
        Put32(b, Count);
        if (Type == 3 && Count == 1) {
            Put16(b, static_cast<uint16_t>(Value));
            Put16(b, 0);
        } else {
            Put32(b, Value);
        }
    };
    entry(256, 3, 1, static_cast<uint32_t>(W));
    entry(257, 3, 1, static_cast<uint32_t>(H));
    entry(258, 3, 3, bpsOffset);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, dataOffset);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, static_cast<uint32_t>(H));
    entry(279, 4, 1, static_cast<uint32_t>(W * H * 3));
    entry(284, 3, 1, 1);
    Put32(b, 0);
    Put16(b, 8);
    Put16(b, 8);
    Put16(b, 8);
    for (int i = 0; i < W * H; ++i) {
        b.push_back(10);
        b.push_back(200);
        b.push_back(30);
    }
    return b;
}

// As the loader runs the preparer: a failure of one file costs that file only.
std::unique_ptr<TThumbPicture> PrepareAsTheLoader(const std::string& Path, int ListWidth)
{
    try {
        TFileThumbPreparer p;
        return std::unique_ptr<TThumbPicture>(dynamic_cast<TThumbPicture*>(p.Prepare(Path, ListWidth, {}).release()));
    } catch (...) {
        return nullptr;
    }
}

class ThumbPreparer : public ::testing::Test {
protected:
    std::string F(const std::string& Name) const { return Dir.File(Name); }
    TTempDir Dir;
};

}  // namespace

TEST_F(ThumbPreparer, EveryKindOfFile)
{
    WriteFileAtomically(F("a.jpg"), JpegFile(1200, 900));
    WriteFileAtomically(F("b.JPEG"), JpegFile(300, 200));
    WriteFileAtomically(F("c.thm"), JpegFile(160, 120));
    WriteFileAtomically(F("d.jpe"), JpegFile(160, 120));
    WriteQImage(F("e.png"), 500, 250, "PNG");
    WriteQImage(F("f.bmp"), 64, 32, "BMP");
    WriteFileAtomically(F("g.tif"), TiffFile(40, 30));
    WriteQImage(F("png.jpg"), 50, 50, "PNG");                   // a PNG named .jpg: no kind fits
    WriteQImage(F("h.cur"), 20, 20, "BMP");                     // a bitmap kind, but no picture class
    WriteFileAtomically(F("nosof.jpg"), std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xD9, 0, 0});
    WriteFileAtomically(F("short.jpg"), std::vector<uint8_t>{0xFF, 0xD8, 0xFF});
    {
        std::vector<uint8_t> cut = JpegFile(800, 600);
        cut.resize(300);  // tables and frame, no scan
        WriteFileAtomically(F("noscan.jpg"), cut);
    }
    {
        std::vector<uint8_t> png;
        WriteQImage(F("tmp.png"), 100, 100, "PNG");
        png = ReadFileBytes(F("tmp.png"));
        png.resize(png.size() / 2);
        WriteFileAtomically(F("truncated.png"), png);
    }
    std::vector<uint8_t> tif = TiffFile(40, 30);
    tif.resize(60);
    WriteFileAtomically(F("cut.tif"), tif);
    ::mkdir(F("folder.jpg").c_str(), 0755);
    ::mkfifo(F("fifo.png").c_str(), 0644);

    // Width x Height gives the frame's fit (a JPEG's at the list's DCT scale); the pixels kept
    // are the size the list draws the picture at, never more than the picture has.
    struct Case {
        const char* Name;
        bool Pictured;
        int Width, Height;
        int PixelWidth, PixelHeight;
    } cases[] = {
        {"a.jpg", true, 300, 225, 394, 295},  // 1/4 of 1200 is below 400, 1/2 is not
        {"b.JPEG", true, 300, 200, 300, 200},
        {"c.thm", true, 160, 120, 160, 120},
        {"d.jpe", false, 0, 0, 0, 0},
        {"e.png", true, 500, 250, 394, 197},
        {"f.bmp", true, 64, 32, 64, 32},
        {"g.tif", true, 40, 30, 40, 30},
        {"png.jpg", false, 0, 0, 0, 0},
        {"h.cur", false, 0, 0, 0, 0},
        {"nosof.jpg", false, 0, 0, 0, 0},
        {"short.jpg", false, 0, 0, 0, 0},
        {"noscan.jpg", false, 0, 0, 0, 0},
        {"truncated.png", false, 0, 0, 0, 0},
        {"cut.tif", false, 0, 0, 0, 0},
        {"folder.jpg", false, 0, 0, 0, 0},
        {"fifo.png", false, 0, 0, 0, 0},
        {"missing.jpg", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto p = PrepareAsTheLoader(F(c.Name), 400);
        ASSERT_EQ(p != nullptr, c.Pictured) << c.Name;
        if (!p)
            continue;
        EXPECT_EQ(p->Width(), c.Width) << c.Name;
        EXPECT_EQ(p->Height(), c.Height) << c.Name;
        const QImage* px = p->Pixels();
        ASSERT_NE(px, nullptr) << c.Name;
        EXPECT_EQ(px->width(), c.PixelWidth) << c.Name;
        EXPECT_EQ(px->height(), c.PixelHeight) << c.Name;
        EXPECT_EQ(p->PixelBytes(), size_t(c.PixelWidth) * c.PixelHeight * 4) << c.Name;
    }
}

TEST_F(ThumbPreparer, AnUnreadableFileRaisesAndCostsOnlyItsEntry)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    WriteFileAtomically(F("locked.jpg"), JpegFile(100, 100));
    ::chmod(F("locked.jpg").c_str(), 0);
    TFileThumbPreparer p;
    EXPECT_THROW(p.Prepare(F("locked.jpg"), 400, {}), EFOpenError);
    EXPECT_EQ(PrepareAsTheLoader(F("locked.jpg"), 400), nullptr);
}

TEST_F(ThumbPreparer, ACameraJpegIsDecodedSmallAndKeepsOnlyWhatTheListDraws)
{
    // Left half one colour, right half another: the reduction keeps where they are.
    std::vector<uint32_t> px(4000 * 3000);
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 4000; ++x)
            px[static_cast<size_t>(y) * 4000 + x] = x < 2000 ? 0xFF30A050u : 0xFFE02040u;
    WriteFileAtomically(F("big.jpg"), TJPEGImage::EncodePixels(px.data(), 4000, 3000, 90));
    auto p = PrepareAsTheLoader(F("big.jpg"), 286);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Width(), 500) << "the frame's fit is that of the 1/8 scale";
    EXPECT_EQ(p->Height(), 375);
    const QImage* pixels = p->Pixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->size(), QSize(280, 210));
    EXPECT_EQ(p->PixelBytes(), size_t(280) * 210 * 4);
    for (auto [x, colour] : {std::pair{70, QColor(0x30, 0xA0, 0x50)}, std::pair{210, QColor(0xE0, 0x20, 0x40)}}) {
        const QColor c = pixels->pixelColor(x, 105);
        EXPECT_NEAR(c.red(), colour.red(), 6) << x;
        EXPECT_NEAR(c.green(), colour.green(), 6) << x;
        EXPECT_NEAR(c.blue(), colour.blue(), 6) << x;
        EXPECT_EQ(c.alpha(), 255);
    }
    // The list gives the pixels back when it holds too many; the size stays for the frame.
    p->ReleasePixels();
    EXPECT_EQ(p->Pixels(), nullptr);
    EXPECT_EQ(p->PixelBytes(), 0u);
    EXPECT_EQ(p->Width(), 500);
}

TEST(ShrinkPixels, AveragesTheAreaEachPixelCovers)
{
    // Four columns 0, 100, 200, 40 in each channel, halved: (0+100)/2 and (200+40)/2.
    auto grey = [](uint32_t v) { return v << 24 | v << 16 | v << 8 | v; };
    const uint32_t row[4] = {grey(0), grey(100), grey(200), grey(40)};
    uint32_t src[8] = {row[0], row[1], row[2], row[3], row[0], row[1], row[2], row[3]};
    uint32_t dst[2] = {};
    ASSERT_TRUE(ShrinkPixels(src, 4, 2, 4, dst, 2, 1));
    EXPECT_EQ(dst[0], grey(50));
    EXPECT_EQ(dst[1], grey(120));
    // Three to two: each destination pixel covers one and a half source pixels.
    const uint32_t three[3] = {grey(0), grey(90), grey(180)};
    ASSERT_TRUE(ShrinkPixels(three, 3, 1, 3, dst, 2, 1));
    EXPECT_EQ(dst[0], grey(30));   // (0 + 90 / 2) / 1.5
    EXPECT_EQ(dst[1], grey(150));  // (90 / 2 + 180) / 1.5
    // Rows further apart than they are wide (a stride) are read as rows; the same size is a copy.
    uint32_t padded[6] = {grey(7), grey(9), 0xDEADBEEF, grey(11), grey(13), 0xDEADBEEF};
    uint32_t same[4] = {};
    ASSERT_TRUE(ShrinkPixels(padded, 2, 2, 3, same, 2, 2));
    EXPECT_EQ(same[0], grey(7));
    EXPECT_EQ(same[3], grey(13));
    // Growing, empty and missing pictures are refused.
    EXPECT_FALSE(ShrinkPixels(three, 3, 1, 3, dst, 4, 1));
    EXPECT_FALSE(ShrinkPixels(three, 0, 1, 3, dst, 1, 1));
    EXPECT_FALSE(ShrinkPixels(nullptr, 3, 1, 3, dst, 1, 1));
    EXPECT_FALSE(ShrinkPixels(three, 3, 1, 2, dst, 1, 1));
}

TEST_F(ThumbPreparer, FrameHeaderBehindLargeSegments)
{
    std::vector<uint8_t> jpeg = JpegFile(321, 123);
    // A 60000-byte APP1 and some fill bytes in front of the rest of the file.
    std::vector<uint8_t> withApp1 = {0xFF, 0xD8, 0xFF, 0xE1, 0xEA, 0x62};
    withApp1.resize(withApp1.size() + 60000 - 2, 0xAB);
    withApp1.insert(withApp1.end(), {0xFF, 0xFF});
    withApp1.insert(withApp1.end(), jpeg.begin() + 2, jpeg.end());
    WriteFileAtomically(F("app1.jpg"), withApp1);
    int w = 0, h = 0;
    ASSERT_TRUE(ReadJpegFrameSize(F("app1.jpg"), w, h));
    EXPECT_EQ(w, 321);
    EXPECT_EQ(h, 123);

    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
    } bad[] = {
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xC0, 0, 11, 8, 0, 10, 0, 10, 3}},
        {"scan before frame", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2}},
        {"length below 2", {0xFF, 0xD8, 0xFF, 0xE0, 0, 1}},
        {"height 0", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 10, 3}},
        {"frame cut short", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0}},
        {"segment past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 1, 2, 3}},
        {"only junk", std::vector<uint8_t>(200000, 0x11)},
    };
    for (const Case& c : bad) {
        std::vector<uint8_t> bytes = c.Bytes;
        if (std::string(c.What) == "only junk") {
            bytes[0] = 0xFF;
            bytes[1] = 0xD8;
        }
        WriteFileAtomically(F("bad.jpg"), bytes);
        EXPECT_FALSE(ReadJpegFrameSize(F("bad.jpg"), w, h)) << c.What;
    }
    // Progressive files carry their size in SOF2.
    std::vector<uint32_t> px(64 * 48, 0xFF808080);
    WriteFileAtomically(F("prog.jpg"), TJPEGImage::EncodePixels(px.data(), 64, 48, 80, true));
    ASSERT_TRUE(ReadJpegFrameSize(F("prog.jpg"), w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

TEST_F(ThumbPreparer, TheLoaderRunsOverAMixedFolder)
{
    WriteFileAtomically(F("a.jpg"), JpegFile(640, 480));
    WriteQImage(F("b.png"), 30, 20, "PNG");
    WriteFileAtomically(F("c.jpg"), std::vector<uint8_t>(50, 0xFF));
    ::mkfifo(F("d.jpg").c_str(), 0644);
    WriteFileAtomically(F("e.tif"), TiffFile(8, 8));
    TThumbThread loader;
    std::vector<int> pictured;
    bool finished = false;
    int done = -1;
    loader.OnPicture = [&](uint64_t, int Index, std::unique_ptr<TThumbPicture>) { pictured.push_back(Index); };
    loader.OnTerminate = [&](uint64_t, int Done, bool) {
        finished = true;
        done = Done;
    };
    TThumbJob job;
    job.Generation = 1;
    job.Folder = Dir.Path();
    job.Names = {"a.jpg", "b.png", "c.jpg", "d.jpg", "e.tif"};
    job.ListWidth = 286;
    loader.Start(job, std::make_shared<TFileThumbPreparer>());
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, TestPatienceMs));
    EXPECT_EQ(done, 5);
    // The workers hand their pictures over as each is ready, not necessarily in the list's order.
    std::sort(pictured.begin(), pictured.end());
    EXPECT_EQ(pictured, (std::vector<int>{0, 1, 4}));
}
