// Window colours, fonts, the platform bitmap, BMP files and the picture-format registry.
#include <gtest/gtest.h>
#include <QFontMetrics>

#include "Files.h"
#include "Graphics.h"
#include "TestUtil.h"

TEST(WindowColours, SystemColoursResolveThroughOneTable)
{
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(15));
    EXPECT_EQ(ColorValue(clBtnFace), -16777201);
    uint32_t custom[31] = {};
    custom[15] = 0x123456;
    SetSysColors(custom);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0x123456u);
    ResetSysColors();
    EXPECT_NE(ColorToRGB(clBtnFace), 0x123456u);
}

TEST(Fonts, SizeAndHeight)
{
    TFont f;
    int changes = 0;
    f.OnChange = [&](TObject*) { ++changes; };
    EXPECT_EQ(f.Size(), 8);
    f.SetSize(10);
    EXPECT_EQ(f.Height(), -13);
    f.SetHeight(-13);
    EXPECT_EQ(changes, 1);
    f.SetName("Courier New");  // absent here: falls back to a fixed font
    EXPECT_FALSE(f.ToQFont().family().isEmpty());
    EXPECT_EQ(f.ToQFont().pixelSize(), 13);
}

// A positive height is the character cell: text drawn into a cell of that height keeps its
// descenders (file names under contact-sheet cells, magnifier read-outs).
TEST(Fonts, PositiveHeightIsTheWholeCell)
{
    for (int h : {14, 20, 40}) {
        for (TFontStyles style : {TFontStyles(0), TFontStyles(fsBold)}) {
            TFont f;
            f.SetName("Arial");
            f.SetStyle(style);
            f.SetHeight(h);
            const QFont q = f.ToQFont();
            EXPECT_LE(QFontMetrics(q).height(), h) << h;
            EXPECT_GE(q.pixelSize(), h / 2) << h;  // shrunk to fit, not to nothing
            f.SetHeight(-h);
            EXPECT_EQ(f.ToQFont().pixelSize(), h);
        }
    }
}

TEST(Text, BytesBecomeUtf8OrLatin1)
{
    // A text built from several sources (a file name in an old encoding beside the system's own
    // UTF-8 words) keeps each valid UTF-8 sequence; only the bytes that are not one read as Latin-1.
    struct Case {
        const char* Bytes;
        QString Text;
    } cases[] = {
        {"caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9")},
        {"caf\xE9", QString::fromLatin1("caf\xE9")},
        {"caf\xE9 180\xC2\xB0", QString::fromLatin1("caf\xE9 180") + QChar(0xB0)},
        {"\xFF\xFE\xE2\x82\xAC", QString::fromLatin1("\xFF\xFE") + QChar(0x20AC)},
        {"\xE2\x82", QString::fromLatin1("\xE2\x82")},           // cut short
        {"\xC0\xAF", QString::fromLatin1("\xC0\xAF")},           // overlong
        {"\xED\xA0\x80", QString::fromLatin1("\xED\xA0\x80")},   // a surrogate
        {"\xF0\x9F\x98\x80\xE9", QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0xE9)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToQString(c.Bytes), c.Text) << c.Bytes;
}

TEST(PlatformBitmap, Bmp32KeepsAlphaAndOtherDepthsRoundTrip)
{
    TTempDir dir;
    struct Case { TPixelFormat format; };
    for (TPixelFormat fmt : {pf32bit, pf24bit, pf8bit}) {
        TBitmap b;
        b.SetPixelFormat(fmt);
        b.SetSize(5, 3);
        if (fmt == pf8bit) {
            b.SetPalette({0x000000, 0xFF0000, 0x00FF00});
            b.ScanLine(1)[2] = 2;
        } else if (fmt == pf32bit) {
            reinterpret_cast<uint32_t*>(b.ScanLine(1))[2] = 0x7F00FF00u;
        } else {
            uint8_t* p = b.ScanLine(1) + 6;
            p[0] = 0; p[1] = 0xFF; p[2] = 0;  // blue, green, red
        }
        const std::string name = dir.File("b.bmp");
        b.SaveToFile(name);
        TBitmap back;
        back.LoadFromFile(name);
        EXPECT_EQ(back.PixelFormat(), fmt);
        ASSERT_EQ(back.Width(), 5);
        const QImage argb = back.ToARGB();
        EXPECT_EQ(argb.pixel(2, 1), fmt == pf32bit ? 0x7F00FF00u : 0xFF00FF00u) << fmt;
        EXPECT_EQ(argb.pixel(0, 0), fmt == pf32bit ? 0x00000000u : 0xFF000000u) << fmt;
    }
}

TEST(PlatformBitmap, HostileBmpHeadersAreRefused)
{
    auto header = [](int32_t w, int32_t h, uint16_t bits, uint32_t offset, size_t total) {
        std::vector<uint8_t> d(total, 0);
        d[0] = 'B'; d[1] = 'M';
        auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
        put32(10, offset);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(w));
        put32(22, static_cast<uint32_t>(h));
        d[26] = 1;
        d[28] = static_cast<uint8_t>(bits);
        return d;
    };
    const std::vector<std::vector<uint8_t>> cases = {
        header(100000, 100000, 32, 54, 200),  // beyond the pixel cap
        header(10, 10, 32, 54, 100),          // pixels past the end of the file
        header(10, 10, 32, 0xFFFFFFF0u, 500), // offset past the end
        header(0, 10, 32, 54, 500),
        header(10, INT32_MIN, 32, 54, 500),
        {'B', 'M', 1, 2},
    };
    for (const auto& data : cases) {
        TPixelFormat fmt;
        EXPECT_THROW(ReadBmpImage(data, fmt), EInvalidGraphic);
    }
}

TEST(PictureRegistry, ExtensionsWithoutRegardToCase)
{
    EXPECT_TRUE(TPicture::IsRegistered("BMP"));
    EXPECT_TRUE(TPicture::IsRegistered(".Jpeg"));
    EXPECT_FALSE(TPicture::IsRegistered("jpe"));
    EXPECT_FALSE(TPicture::IsRegistered("cur"));
    EXPECT_EQ(TPicture::CreateGraphicFor("JPG")->ClassName(), "TJPEGImage");
    TTempDir dir;
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(2, 2);
    b.SaveToFile(dir.File("UPPER.BMP"));
    TPicture pic;
    pic.LoadFromFile(dir.File("UPPER.BMP"));
    EXPECT_EQ(pic.Width(), 2);
    EXPECT_EQ(pic.Graphic()->ClassName(), "TBitmap");
    try {
        pic.LoadFromFile(dir.File("a.wmf"));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Unknown picture file extension (.wmf)");
    }
    EXPECT_EQ(pic.Width(), 2);  // a failed load keeps the old picture
}
