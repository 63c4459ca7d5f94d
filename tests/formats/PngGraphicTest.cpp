// The PNG graphic: registration, reading a stream, pixel access, assignment to and from platform
// bitmaps, drawing in its three transparency modes, and decoding on two threads at once.
#include <gtest/gtest.h>

#include <QImage>

#include "PngTiffSupport.h"

using namespace pngtest;

namespace {

// Holds what AddTestInitHook returned for RegisterPngFormat; IsRegistered expects it to be true.
const bool Registered = AddTestInitHook(&RegisterPngFormat);

// Loads Data and returns the message of an E thrown by the load. E is caught before the general
// Exception, so a wrong type shows up as "other: " plus its message. A load that succeeds gives
// "no error".
template <class E>
std::string MessageOf(const Bytes& Data)
{
    TPNGObject png;
    try {
        LoadPng(png, Data);
    } catch (const E& e) {
        return e.Message();
    } catch (const Exception& e) {
        return "other: " + e.Message();
    }
    return "no error";
}

TEST(PngGraphic, IsRegistered)
{
    EXPECT_TRUE(Registered);
    // Lookup works with lowercase "png" and the description with "PNG". The file below uses a
    // capital extension and must still load as a TPNGObject.
    EXPECT_TRUE(TPicture::IsRegistered("png"));
    EXPECT_EQ(TPicture::FormatDescription("PNG"), "Portable Network Graphics");
    TTempDir dir;
    WriteAll(dir.File("a.PNG"), SimplePng(2, 1, 8, PngColorGrey, {0, 5, 6}));
    TPicture picture;
    picture.LoadFromFile(dir.File("a.PNG"));
    ASSERT_NE(dynamic_cast<TPNGObject*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 2);
}

TEST(PngGraphic, StreamErrors)
{
    // Signature alone is an unexpected end. A damaged signature is an invalid header. A gAMA chunk
    // first breaks the rule that IHDR comes first. IHDR followed by IEND has no image data.
    EXPECT_EQ(MessageOf<EPngUnexpectedEnd>(Signature()), EPngUnexpectedEndText);
    EXPECT_EQ(MessageOf<EPNGInvalidFileHeader>({0x89, 'P', 'N', 'G', 0, 0, 0, 0}), EPNGInvalidFileHeaderText);
    EXPECT_EQ(MessageOf<EPNGIHDRNotFirst>(Png({Chunk("gAMA", {0, 0, 0xB1, 0x8F})})), EPNGIHDRNotFirstText);
    EXPECT_EQ(MessageOf<EPNGNoImageData>(Png({Chunk("IHDR", IhdrData(1, 1, 8, PngColorGrey)), Chunk("IEND", {})})),
              EPNGNoImageDataText);
    TPNGObject empty;
    std::string message;
    try {
        // A fresh object has no header, so GetHeader throws.
        empty.GetHeader();
    } catch (const EPNGHeaderNotPresent& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, EPNGHeaderNotPresentText);
}

TEST(PngGraphic, ChunksKeptAndDropped)
{
    TPNGObject png;
    LoadPng(png, SimplePng(1, 1, 8, PngColorGrey, {0, 0}, {Chunk("cHRM", Bytes(32, 1)), Chunk("tEXt", {'k', 0, 'v'})}));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < png.Chunks.Count(); ++i)
        names.push_back(png.Chunks.GetItem(i)->Name);
    // The loaded chunk list keeps tEXt but has no cHRM.
    EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));
}

TEST(PngGraphic, NewObject)
{
    TPNGObject png;
    EXPECT_TRUE(png.Empty());
    EXPECT_EQ(png.Width(), 0);
    // Defaults: filters Sub alone, compression level 7, IDAT limit 65535.
    EXPECT_EQ(png.Filters(), RowFilterBit(rfSub));
    EXPECT_EQ(png.CompressionLevel, 7);
    EXPECT_EQ(png.MaxIdatSize(), 65535u);
    // A limit below 65535 is ignored; 100000 is accepted.
    png.SetMaxIdatSize(1000);
    EXPECT_EQ(png.MaxIdatSize(), 65535u);
    png.SetMaxIdatSize(100000);
    EXPECT_EQ(png.MaxIdatSize(), 100000u);
    std::string message;
    try {
        // Resizing a picture by setting its width throws the resize error.
        png.SetWidth(5);
    } catch (const EPngError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, EPngErrorResizeText);
}

TEST(PngGraphic, PixelAccess)
{
    Bytes rows;
    // Each row is filter 0 followed by 400 pixels of (x & 0xFF, y, 3x & 0xFF). For x = 399 that is
    // (143, 10, 173).
    for (int y = 0; y < 20; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 400; ++x)
            rows.insert(rows.end(), {uint8_t(x), uint8_t(y), uint8_t(x * 3)});
    }
    TPNGObject png;
    LoadPng(png, SimplePng(400, 20, 8, PngColorRGB, rows));
    EXPECT_EQ(png.GetPixels(399, 10), RGB(399 & 0xFF, 10, (399 * 3) & 0xFF));
    // Reads outside the picture give clBlack.
    EXPECT_EQ(png.GetPixels(400, 10), clBlack);
    EXPECT_EQ(png.GetPixels(-1, 10), clBlack);
    // Writes outside the picture are dropped. (0, 10) is checked afterwards to be unchanged.
    png.SetPixels(400, 10, clWhite);
    png.SetPixels(-1, 10, clWhite);
    png.SetPixels(5, 5, RGB(1, 2, 3));
    EXPECT_EQ(png.GetPixels(5, 5), RGB(1, 2, 3));
    EXPECT_EQ(png.GetPixels(0, 10), RGB(0, 10, 0));

    // Palette pixels take the nearest palette entry.
    TPNGObject pal;
    // Bytes 0x01 and 0x20 hold the 4-bit indices 0, 1, 2, pointing at red, green and blue.
    LoadPng(pal,
            SimplePng(3, 1, 4, PngColorPalette, {0, 0x01, 0x20}, {Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255})}));
    EXPECT_EQ(pal.GetPixels(1, 0), RGB(0, 255, 0));
    // (10, 10, 240) is nearest the blue entry, so the pixel reads back as pure blue.
    pal.SetPixels(1, 0, RGB(10, 10, 240));
    EXPECT_EQ(pal.GetPixels(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(pal.GetPixels(0, 0), RGB(255, 0, 0));
}

TEST(PngGraphic, AssignFromPlatformBitmaps)
{
    TBitmap mono;
    // A 9 x 2 one-bit image with a two-colour table must become a palette PNG with two PLTE
    // entries.
    QImage img(9, 2, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(0);
    img.setPixel(3, 1, 1);
    mono.SetImage(img);
    TPNGObject png;
    png.Assign(&mono);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < png.Chunks.Count(); ++i)
        names.push_back(png.Chunks.GetItem(i)->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(png.Chunks.ItemFromClass<TChunkPLTE>()->Count, 2);
    EXPECT_EQ(png.GetHeader()->ColorType, PngColorPalette);
    EXPECT_EQ(png.GetPixels(3, 1), clWhite);
    EXPECT_EQ(png.GetPixels(4, 1), clBlack);

    TBitmap rgb;
    QImage colour(4, 3, QImage::Format_BGR888);
    colour.fill(QColor(10, 20, 30));
    colour.setPixel(1, 1, qRgb(250, 0, 0));
    rgb.SetImage(colour);
    rgb.Transparent = true;
    rgb.TransparentColor = RGB(250, 0, 0);
    TPNGObject keyed;
    keyed.Assign(&rgb);
    names.clear();
    for (uint32_t i = 0; i < keyed.Chunks.Count(); ++i)
        names.push_back(keyed.Chunks.GetItem(i)->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    // For RGB, tRNS holds the key as three 16-bit samples, which makes 6 bytes.
    EXPECT_EQ(keyed.Chunks.ItemFromClass<TChunktRNS>()->DataSize(), 6u);
    EXPECT_EQ(keyed.TransparencyMode(), tmBit);
    // The key colour is left out when drawn.
    const std::vector<uint32_t> px = Pixels(keyed);
    // Index 5 is (1, 1) in a 4-wide picture. The key colour there is drawn fully transparent, so
    // the zeroed pixel stays 0. px[0] is opaque (10, 20, 30).
    EXPECT_EQ(px[5], 0u);
    EXPECT_EQ(px[0], 0xFF0A141Eu);
}

TEST(PngGraphic, AssignToPlatformBitmap)
{
    struct {
        const char* Name;
        Bytes File;
        TPixelFormat Format;
        uint32_t Pixel0;
    } const cases[] = {
        {"grey 1", SimplePng(3, 1, 1, PngColorGrey, {0, 0x80}), pf1bit, 0xFFFFFFFF},
        {"grey 2 as 4", SimplePng(2, 1, 2, PngColorGrey, {0, 0x80}), pf4bit, 0xFFAAAAAA},
        {"grey 16 as 8", SimplePng(1, 1, 16, PngColorGrey, {0, 0x40, 0x99}), pf8bit, 0xFF404040},
        {"RGB", SimplePng(1, 1, 8, PngColorRGB, {0, 1, 2, 3}), pf24bit, 0xFF010203},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        LoadPng(png, c.File);
        TBitmap bitmap;
        png.AssignTo(&bitmap);
        EXPECT_EQ(bitmap.PixelFormat(), c.Format) << c.Name;
        EXPECT_EQ(bitmap.ToARGB().pixel(0, 0), c.Pixel0) << c.Name;
    }
    TPNGObject keyed;
    // The tRNS key (4, 5, 6) matches the second pixel and must carry over to the bitmap's
    // transparent colour.
    LoadPng(keyed, SimplePng(2, 1, 8, PngColorRGB, {0, 1, 2, 3, 4, 5, 6}, {Chunk("tRNS", {0, 4, 0, 5, 0, 6})}));
    TBitmap bitmap;
    keyed.AssignTo(&bitmap);
    EXPECT_TRUE(bitmap.Transparent);
    EXPECT_EQ(bitmap.TransparentColor, RGB(4, 5, 6));
    // Copies between two pictures are independent.
    TPNGObject copy;
    // Writing to the copy must leave the source unchanged, and the copy keeps its bit
    // transparency.
    copy.Assign(&keyed);
    copy.SetPixels(0, 0, clWhite);
    EXPECT_EQ(keyed.GetPixels(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(copy.TransparencyMode(), tmBit);
}

// A 2 x 2 RGBA picture: opaque red, transparent, half green, opaque blue.
Bytes HalfTransparent()
{
    // Opaque red (255, 0, 0, 255); transparent (9, 9, 9, 0), whose colour must never show; half
    // green (0, 255, 0, 128); opaque blue. Each row starts with filter byte 0.
    return SimplePng(2, 2, 8, PngColorRGBAlpha, {0, 255, 0, 0, 255, 9, 9, 9, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255});
}

TEST(PngDraw, PartialTransparencyHonoursRectangleAndTarget)
{
    TPNGObject png;
    LoadPng(png, HalfTransparent());
    QImage target(6, 6, QImage::Format_RGB32);
    target.fill(qRgb(100, 100, 100));
    TCanvas canvas;
    canvas.SetTarget(&target);
    // Twice the picture's size, one pixel in from the corner.
    png.Draw(canvas, TRect{1, 1, 5, 5});
    auto at = [&target](int x, int y) { return target.pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(at(0, 0), 0x646464u);  // outside the rectangle
    EXPECT_EQ(at(5, 5), 0x646464u);
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(at(2, 2), 0xFF0000u);  // the first pixel covers 2 x 2
    EXPECT_EQ(at(3, 1), 0x646464u);  // transparent: the target's own pixel
    // Half green over grey: (0*128 + 255 + 127*100) / 256 = 50, (255*128 + 255 + 127*100) / 256 = 178.
    EXPECT_EQ(at(1, 3), 0x32B232u);
    EXPECT_EQ(at(4, 4), 0x0000FFu);

    // A rectangle that runs off the target only touches the target.
    QImage small(2, 2, QImage::Format_ARGB32);
    small.fill(qRgb(0, 0, 0));
    canvas.SetTarget(&small);
    // An 8 x 8 rectangle gives each source pixel 4 x 4. Red spans -3..0, so it lands on target (0,
    // 0); blue spans 1..4, so it lands on (1, 1).
    png.Draw(canvas, TRect{-3, -3, 5, 5});
    EXPECT_EQ(small.pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(small.pixel(1, 1) & 0xFFFFFFu, 0x0000FFu);
}

TEST(PngDraw, OpaqueAndKeyedStretch)
{
    TPNGObject opaque;
    LoadPng(opaque, SimplePng(2, 1, 8, PngColorRGB, {0, 255, 0, 0, 0, 0, 255}));
    QImage target(4, 2, QImage::Format_RGB32);
    target.fill(0);
    TCanvas canvas;
    canvas.SetTarget(&target);
    // Stretched 2 x 1 to 4 x 2: target (1, 1) comes from source (0, 0), red, and (2, 0) from
    // source (1, 0), blue.
    opaque.Draw(canvas, TRect{0, 0, 4, 2});
    EXPECT_EQ(target.pixel(1, 1) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(target.pixel(2, 0) & 0xFFFFFFu, 0x0000FFu);

    TPNGObject keyed;
    // The grey key 7 makes the first pixel transparent, so the target keeps (1, 2, 3). The second
    // pixel, 200, shows as 0xC8C8C8.
    LoadPng(keyed, SimplePng(2, 1, 8, PngColorGrey, {0, 7, 200}, {Chunk("tRNS", {0, 7})}));
    target.fill(qRgb(1, 2, 3));
    keyed.Draw(canvas, TRect{0, 0, 4, 2});
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFFu, 0x010203u);
    EXPECT_EQ(target.pixel(3, 1) & 0xFFFFFFu, 0xC8C8C8u);

    // A 24-bit platform bitmap's canvas is drawn through as well.
    TBitmap bitmap;
    bitmap.Assign(&opaque);
    // A bitmap assigned from the picture must hold the same pixels; (1, 0) is opaque blue.
    EXPECT_EQ(bitmap.ToARGB().pixel(1, 0), 0xFF0000FFu);
}

TEST(PngDraw, PaletteAlphaIndexBeyondPaletteRaises)
{
    TPNGObject png;
    // PLTE has two entries, but the second pixel uses index 5. The draw must then throw the
    // palette-entry error rather than read past the palette.
    LoadPng(png, SimplePng(2, 1, 8, PngColorPalette, {0, 0, 5},
                           {Chunk("PLTE", {1, 2, 3, 4, 5, 6}), Chunk("tRNS", {10, 20})}));
    std::vector<uint32_t> px(2, 0);
    std::string message;
    try {
        png.DrawToPixels(px.data(), 2, 1);
    } catch (const EPngError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, EPngErrorPaletteEntryText);
}

TEST(PngGraphic, SavedFilesPassPngcheckAndLoadInQt)
{
    TTempDir dir;
    TPNGObject png;
    LoadPng(png, HalfTransparent());
    const std::string file = dir.File("saved.png");
    png.SaveToFile(file);
    if (HaveProgram("pngcheck")) {
        EXPECT_EQ(RunTool({"pngcheck", "-q", file}), 0);
    }
    // Qt must read the saved file: (1, 1) is opaque blue and (0, 1) keeps alpha 128. The pngcheck
    // step runs only when the tool is present.
    QImage img(QString::fromStdString(file));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(qAlpha(img.pixel(0, 1)), 128);
}

// The reader keeps all its state per call: two threads decoding at once get what one thread gets.
TEST(PngGraphic, TwoThreadsDecodeAlike)
{
    std::vector<Bytes> files;
    for (int k = 0; k < 6; ++k) {
        Bytes rows;
        for (int y = 0; y < 40; ++y) {
            // Filter bytes y % 5 cycle through all five filter types, so every unfiltering path
            // runs. The factor k + 1 makes each of the six files different.
            rows.push_back(static_cast<uint8_t>(y % 5));
            for (int x = 0; x < 60 * 4; ++x)
                rows.push_back(static_cast<uint8_t>(x * (k + 1) + y));
        }
        files.push_back(SimplePng(60, 40, 8, PngColorRGBAlpha, rows));
    }
    // Twenty rounds on each of two threads; any result that differs from the single-thread decode
    // counts as a mismatch.
    EXPECT_EQ(ThreadedDecodeMismatches(files, 20, [](const auto& File) {
                  TPNGObject png;
                  LoadPng(png, File);
                  return Pixels(png);
              }),
              0);
}

}  // namespace
