// PNG image data encoding: the default layout and chunk sizes, the filter choice, interlaced and
// 16-bit writing, and files that pngcheck accepts and libpng decodes to the same pixels.
#include <gtest/gtest.h>

#include <QImage>

#include "PngTiffSupport.h"

using namespace pngtest;

namespace {

// One chunk as the tests see it: the four-letter type and the data bytes, with the length and CRC
// left off.
struct TChunkInfo {
    std::string Name;
    Bytes Data;
};

// Walks the chunks after the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte
// type, the data and a 4-byte CRC, so each step moves 12 + n bytes. The walk stops once fewer than
// 12 bytes remain. CRCs are not checked here.
std::vector<TChunkInfo> ChunksOf(const Bytes& File)
{
    std::vector<TChunkInfo> out;
    size_t at = 8;
    while (at + 12 <= File.size()) {
        // Length n is read most significant byte first.
        const uint32_t n = (uint32_t(File[at]) << 24) | (File[at + 1] << 16) | (File[at + 2] << 8) | File[at + 3];
        out.push_back({std::string(File.begin() + long(at) + 4, File.begin() + long(at) + 8),
                       Bytes(File.begin() + long(at) + 8, File.begin() + long(at) + 8 + n)});
        at += 12 + n;
    }
    return out;
}

// Inflates a zlib stream into a buffer of at most Size bytes, then trims it to the length
// uncompress reports. Callers then check the size or the bytes, so a short inflate shows up there.
Bytes Inflate(const Bytes& Z, size_t Size)
{
    Bytes out(Size);
    uLongf n = static_cast<uLongf>(Size);
    uncompress(out.data(), &n, Z.data(), static_cast<uLong>(Z.size()));
    out.resize(n);
    return out;
}

// A 24-bit platform bitmap of noise, which compresses badly.
void NoiseBitmap(TBitmap& Bitmap, int W, int H)
{
    // Format_BGR888 holds three bytes per pixel, so each scan line is filled with W * 3 bytes.
    QImage img(W, H, QImage::Format_BGR888);
    uint32_t seed = 7;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x) {
            // A linear congruential step with a fixed seed, so every run makes the same noise.
            // Only the top byte is kept, since it varies more than the low bytes.
            seed = seed * 1664525u + 1013904223u;
            img.scanLine(y)[x] = static_cast<uint8_t>(seed >> 24);
        }
    Bitmap.SetImage(img);
}

// Writes the picture to a memory stream and returns the bytes of the whole file.
Bytes Save(TPNGObject& Png)
{
    TMemoryStream out;
    Png.SaveToStream(out);
    return out.Bytes();
}

TEST(PngEncode, DefaultsFromATrueColourBitmap)
{
    TBitmap bitmap;
    NoiseBitmap(bitmap, 300, 200);
    TPNGObject png;
    png.Assign(&bitmap);
    const Bytes file = Save(png);
    const std::vector<TChunkInfo> chunks = ChunksOf(file);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().Name, "IHDR");
    EXPECT_EQ(chunks.front().Data, IhdrData(300, 200, 8, PngColorRGB, 0));
    EXPECT_EQ(chunks.back().Name, "IEND");
    Bytes stream;
    // Every IDAT except the last must be exactly 65535 bytes, the default limit. Noise compresses
    // badly, so the image data spans several chunks.
    for (size_t i = 1; i + 1 < chunks.size(); ++i) {
        ASSERT_EQ(chunks[i].Name, "IDAT");
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].Data.size(), 65535u) << "chunk " << i;
        }
        stream.insert(stream.end(), chunks[i].Data.begin(), chunks[i].Data.end());
    }
    // Each row is one filter byte plus 300 * 3 = 900 sample bytes, which is 901. So 200 rows
    // inflate to 180200 bytes.
    const Bytes rows = Inflate(stream, 200 * 901);
    ASSERT_EQ(rows.size(), 200u * 901u);
    // The first byte of every row must be 1 (Sub), because the default filter set is Sub alone.
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(rows[size_t(y) * 901], 1) << "row " << y;

    // Reloading the written file must give the same pixels at the corners, edges and centre.
    TPNGObject back;
    LoadPng(back, file);
    for (int y : {0, 99, 199})
        for (int x : {0, 150, 299})
            EXPECT_EQ(back.GetPixels(x, y), png.GetPixels(x, y));
}

TEST(PngEncode, LargerIdatChunks)
{
    TBitmap bitmap;
    NoiseBitmap(bitmap, 300, 300);
    TPNGObject png;
    png.Assign(&bitmap);
    // Raw data is 300 * 901 = 270300 bytes and noise barely shrinks, so a limit of 100000 still
    // needs at least three IDATs. Together with IHDR and IEND that makes the five chunks asserted.
    png.SetMaxIdatSize(100000);
    const std::vector<TChunkInfo> chunks = ChunksOf(Save(png));
    ASSERT_GE(chunks.size(), 5u);
    for (size_t i = 1; i + 2 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].Data.size(), 100000u);
}

// FilterToEncode fills the buffers and returns the filter it picks from the allowed set. An empty
// set falls back to None, and on the all-zero row Sub is expected to win the tie with Up.
TEST(PngEncode, FilterChoice)
{
    struct {
        const char* Name;
        TRowFilters Filters;
        Bytes Row;
        int Want;
    } const cases[] = {
        {"Sub and Up on black", TRowFilters(RowFilterBit(rfSub) | RowFilterBit(rfUp)), Bytes(12, 0), rfSub},
        {"Sub and Up on a ramp", TRowFilters(RowFilterBit(rfSub) | RowFilterBit(rfUp)),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, rfSub},
        {"Up and Paeth without repeats", TRowFilters(RowFilterBit(rfUp) | RowFilterBit(rfPaeth)),
         {0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66}, rfNone},
        {"Paeth alone", RowFilterBit(rfPaeth), {9, 9, 9}, rfPaeth},
        {"empty set", 0, {1, 1, 1, 1}, rfNone},
        {"None alone", RowFilterBit(rfNone), {1, 1, 1, 1}, rfNone},
    };
    // Whichever filter is chosen, out[0] must still hold the unfiltered row.
    for (const auto& c : cases) {
        // Five buffers, indexed by filter value, as out[rfSub] below shows.
        std::array<std::vector<uint8_t>, 5> out;
        for (auto& b : out)
            b.assign(c.Row.size(), 0);
        EXPECT_EQ(FilterToEncode(c.Filters, c.Row.data(), out, static_cast<int>(c.Row.size()), 3), c.Want) << c.Name;
        EXPECT_EQ(out[0], std::vector<uint8_t>(c.Row.begin(), c.Row.end())) << c.Name;
    }
    // The ramp through Sub: 0, 1, 2, then 3, 3, 3, ...
    std::array<std::vector<uint8_t>, 5> out;
    for (auto& b : out)
        b.assign(8, 0);
    const uint8_t ramp[] = {0, 1, 2, 3, 4, 5, 6, 7};
    // With a distance of 3, Sub takes away the byte three places back: 3 - 0, 4 - 1, and so on.
    // The first three bytes have nothing before them and stay as they are.
    FilterToEncode(RowFilterBit(rfSub), ramp, out, 8, 3);
    EXPECT_EQ(out[rfSub], (std::vector<uint8_t>{0, 1, 2, 3, 3, 3, 3, 3}));
}

// Every filter set and interlacing writes a file that libpng reads as we read it.
TEST(PngEncode, WrittenFilesDecodeInLibpng)
{
    // Needs pngtopam as the libpng reference and pngcheck for validation; without them the test is
    // skipped.
    if (!HaveReferencePngDecoder() || !HaveProgram("pngcheck"))
        GTEST_SKIP() << "netpbm or pngcheck is not installed";
    TTempDir dir;
    // Sources of several layouts: hand-built files, decoded, then written by us.
    struct {
        const char* Name;
        Bytes Source;
    } const sources[] = {
        {"RGB 8", SimplePng(3, 2, 8, PngColorRGB, {0, 1, 2, 3, 40, 50, 60, 200, 100, 0, 2, 5, 5, 5, 1, 1, 1, 9, 9, 9})},
        {"RGBA 8",
         SimplePng(2, 2, 8, PngColorRGBAlpha, {0, 255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 0, 255, 0, 7, 7, 7, 0})},
        {"grey 16", SimplePng(3, 1, 16, PngColorGrey, {0, 0x12, 0x00, 0xAB, 0x00, 0xFF, 0x00})},
        {"grey+alpha 16", SimplePng(2, 1, 16, PngColorGreyAlpha, {0, 0x80, 0, 0xFF, 0, 0x40, 0, 0x20, 0})},
        {"palette 4", SimplePng(3, 2, 4, PngColorPalette, {0, 0x01, 0x20, 0, 0x21, 0x00},
                                {Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255})})},
        {"grey 1", SimplePng(10, 2, 1, PngColorGrey, {0, 0xA5, 0x80, 0, 0x5A, 0x40})},
    };
    // Three filter sets: Sub alone, None alone, and Sub, Up, Average and Paeth together.
    const TRowFilters sets[] = {RowFilterBit(rfSub), RowFilterBit(rfNone),
                                TRowFilters(RowFilterBit(rfSub) | RowFilterBit(rfUp) | RowFilterBit(rfAverage) | RowFilterBit(rfPaeth))};
    for (const auto& s : sources) {
        for (TRowFilters filters : sets) {
            // Interlace 0 writes rows in order; 1 writes Adam7 passes.
            for (uint8_t interlace : {0, 1}) {
                SCOPED_TRACE(Format("%s filters %02X interlace %d", s.Name, filters, interlace));
                TPNGObject png;
                LoadPng(png, s.Source);
                const std::vector<uint32_t> before = Pixels(png);
                png.SetFilters(filters);
                png.InterlaceMethod = interlace;
                const std::string file = dir.File("out.png");
                png.SaveToFile(file);
                // pngcheck with -q exits 0 only for a file it accepts.
                EXPECT_EQ(RunTool({"pngcheck", "-q", file}), 0);
                TPNGObject back;
                back.LoadFromFile(file);
                EXPECT_EQ(back.InterlaceMethod, interlace);
                EXPECT_EQ(Pixels(back), before);
                const std::vector<uint16_t> ref = ReferenceRGBA16(dir, file);
                ASSERT_EQ(ref.size(), before.size() * 4);
                for (size_t i = 0; i < before.size(); ++i) {
                    // The reference is made comparable to our pixels, which are drawn over zeroed
                    // pixels. Each colour's top byte is scaled by the top byte of alpha with
                    // rounding up: (v * a + 255) >> 8. At a = 255 this gives v back, for example
                    // (128 * 255 + 255) >> 8 = 128, and at a = 0 it gives 0.
                    const uint32_t a = ref[i * 4 + 3] >> 8;
                    auto ch = [a](uint16_t v) { return ((uint32_t(v >> 8) * a) + 255) >> 8; };
                    EXPECT_EQ(before[i] & 0xFFFFFFu, (ch(ref[i * 4]) << 16) | (ch(ref[i * 4 + 1]) << 8) | ch(ref[i * 4 + 2]))
                        << "pixel " << i;
                }
            }
        }
    }
}

TEST(PngEncode, TwoBitPaletteIsWrittenAsFourBits)
{
    TPNGObject png;
    // Row byte 0x1B holds four 2-bit indices: 00 01 10 11, that is 0, 1, 2, 3.
    LoadPng(png, SimplePng(4, 1, 2, PngColorPalette, {0, 0x1B}, {Chunk("PLTE", {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3})}));
    const std::vector<TChunkInfo> chunks = ChunksOf(Save(png));
    EXPECT_EQ(chunks[0].Data, IhdrData(4, 1, 4, PngColorPalette, 0));
    // IDAT is chunks[2] because PLTE sits at chunks[1].
    const Bytes z = chunks[2].Data;
    ASSERT_EQ(chunks[2].Name, "IDAT");
    // Three bytes: a filter byte, then four 4-bit indices packed into 0x01 0x23.
    const Bytes rows = Inflate(z, 3);
    // Sub filter over 4-bit indices 0, 1, 2, 3: 0x01, then 0x23 - 0x01.
    EXPECT_EQ(rows, (Bytes{1, 0x01, 0x22}));
}

TEST(PngEncode, CompressionErrorEndsTheWrite)
{
    TBitmap bitmap;
    NoiseBitmap(bitmap, 8, 8);
    TPNGObject png;
    png.Assign(&bitmap);
    // Saving must throw EPNGZLIBError, whose message adds zlib's text and code to the fixed
    // prefix. If nothing is thrown, message stays empty and the check fails.
    png.CompressionLevel = 12;  // zlib refuses levels above 9
    TMemoryStream out;
    std::string message;
    try {
        png.SaveToStream(out);
    } catch (const EPNGZLIBError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, std::string(EPNGZLIBErrorText) + "stream error (-2)");
}

TEST(PngEncode, SixteenBitSamplesAreValueTimes256)
{
    TPNGObject png;
    LoadPng(png, SimplePng(1, 1, 16, PngColorGrey, {0, 0xAB, 0xCD}));
    // Filter None keeps the written bytes raw, so the two sample bytes can be compared directly.
    // Sample 0xABCD comes out as 0xAB00: only the high byte is kept.
    png.SetFilters(RowFilterBit(rfNone));
    const std::vector<TChunkInfo> chunks = ChunksOf(Save(png));
    EXPECT_EQ(Inflate(chunks[1].Data, 3), (Bytes{0, 0xAB, 0x00}));
}

}  // namespace
