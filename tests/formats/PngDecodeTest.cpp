// PNG image data decoding: every colour type, depth and interlacing against libpng's decoding of
// the same file, the five row filters, tRNS keys, IDAT runs, and the failures of broken data.
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>

#include "PngTiffSupport.h"

using namespace pngtest;

namespace {

// Expected pixel of our drawing over black, from a reference RGBA16 pixel.
uint32_t ExpectedOverBlack(const uint16_t* Rgba)
{
    const uint32_t a = Rgba[3] >> 8;
    auto ch = [a](uint16_t s) { return ((uint32_t(s >> 8) * a) + 255) >> 8; };
    return (ch(Rgba[0]) << 16) | (ch(Rgba[1]) << 8) | ch(Rgba[2]);
}

// Compares our decoding with libpng's, pixel by pixel; answers the first difference or "".
std::string CompareWithReference(const TTempDir& Dir, const std::string& File)
{
    TPNGObject png;
    png.LoadFromFile(File);
    const std::vector<uint16_t> ref = ReferenceRGBA16(Dir, File);
    const size_t n = static_cast<size_t>(png.Width()) * static_cast<size_t>(png.Height());
    if (ref.size() != n * 4)
        return "reference decoder gave " + std::to_string(ref.size()) + " samples";
    const std::vector<uint32_t> ours = Pixels(png);
    // Decoded straight into 32-bit pixels, the picture is the same, opaque.
    const std::vector<uint32_t> direct = DecodedToPixels(ReadAll(File));
    if (direct.size() != n)
        return "decoded straight into pixels: " + std::to_string(direct.size()) + " pixels";
    // Handed over row by row, an interlaced one pass by pass as its rows are decoded, each pixel
    // once: the same again.
    std::vector<int> deliveries;
    int parts = 0;
    const std::vector<uint32_t> byRows = DecodedByRows(ReadAll(File), deliveries, parts);
    if (byRows != direct)
        return "decoded row by row: other pixels";
    if (std::count(deliveries.begin(), deliveries.end(), 1) != static_cast<std::ptrdiff_t>(n))
        return "decoded row by row: a pixel came other than once";
    const int passRows = png.InterlaceMethod != 0 ? Adam7PassRows(png.Width(), png.Height()) : 0;
    if (parts != passRows)
        return Format("decoded row by row: %d rows of passes, not %d", parts, passRows);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t want = ExpectedOverBlack(&ref[i * 4]);
        if ((ours[i] & 0xFFFFFFu) != want)
            return Format("pixel %zu: ours %06X, libpng %06X (alpha %u)", i, ours[i] & 0xFFFFFFu, want, ref[i * 4 + 3] >> 8);
        if (direct[i] != (0xFF000000u | want))
            return Format("pixel %zu: straight into pixels %08X, libpng %06X (alpha %u)", i, direct[i], want,
                          ref[i * 4 + 3] >> 8);
    }
    return "";
}

// ---- Every colour type, bit depth and interlacing, written by ImageMagick ----

struct TLayoutCase {
    uint8_t ColorType;
    uint8_t Depth;
    bool Interlaced;
};

void PrintTo(const TLayoutCase& c, std::ostream* os)
{
    *os << "type " << int(c.ColorType) << " depth " << int(c.Depth) << (c.Interlaced ? " Adam7" : " plain");
}

class PngLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

// A 13 x 7 source whose values fit the depth, so the written file keeps them all.
Bytes SourceFor(const TLayoutCase& c)
{
    const int w = 13, h = 7;
    const bool wide = c.Depth == 16;
    const int maxval = wide ? 65535 : 255;
    std::vector<uint16_t> s;
    if (c.ColorType == PngColorPalette) {
        // As many distinct colours as the depth holds.
        const int colours = c.Depth == 8 ? 40 : 1 << c.Depth;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int k = (x * 7 + y * 3) % colours;
                s.insert(s.end(), {uint16_t(k * 37 % 256), uint16_t(255 - k * 11 % 256), uint16_t(k * 59 % 256)});
            }
        return MakePam(w, h, 3, 255, s);
    }
    const int channels = c.ColorType == PngColorGrey        ? 1
                         : c.ColorType == PngColorRGB       ? 3
                         : c.ColorType == PngColorGreyAlpha ? 2
                                                            : 4;
    const int levels = c.ColorType == PngColorGrey && c.Depth < 8 ? (1 << c.Depth) : 256;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < channels; ++ch) {
                const bool alpha = (channels == 2 && ch == 1) || (channels == 4 && ch == 3);
                int v = (x * 29 + y * 71 + ch * 113) % levels;
                if (alpha)
                    v = (x + y) % 5 == 0 ? 0 : (x + y) % 5 == 1 ? 255 : (x * 40 + y * 9) % 256;
                uint16_t sample = static_cast<uint16_t>(levels == 256 ? v : v * 255 / (levels - 1));
                if (wide)
                    sample = static_cast<uint16_t>((sample * 257) ^ (alpha ? 0 : (x * 13 + ch) % 200));
                s.push_back(sample);
            }
    return MakePam(w, h, channels, maxval, s);
}

TEST_P(PngLayoutTest, DecodesAsLibpngDoes)
{
    const TLayoutCase c = GetParam();
    if (Convert().empty() || !HaveReferencePngDecoder())
        GTEST_SKIP() << "ImageMagick or netpbm is not installed";
    const bool lowPalette = c.ColorType == PngColorPalette && c.Depth < 8;
    if (lowPalette && !HaveProgram("optipng"))
        GTEST_SKIP() << "optipng is not installed";
    TTempDir dir;
    WriteAll(dir.File("src.pam"), SourceFor(c));
    const std::string file = dir.File("x.png");
    std::vector<std::string> args{Convert(), dir.File("src.pam"), "-define", "png:exclude-chunks=gAMA,cHRM,sRGB,bKGD,date,time,tEXt,zTXt,pHYs"};
    if (c.Interlaced)
        args.insert(args.end(), {"-interlace", "PNG"});
    if (c.ColorType == PngColorPalette) {
        args.push_back("PNG8:" + file);
    } else {
        args.insert(args.end(), {"-define", "png:color-type=" + std::to_string(c.ColorType), "-define",
                                 "png:bit-depth=" + std::to_string(c.Depth), "PNG:" + file});
    }
    ASSERT_EQ(RunTool(args), 0);
    if (lowPalette) {
        // libpng's optimiser packs a palette of few colours into the fewest bits.
        std::vector<std::string> opt{"optipng", "-quiet", "-o1", "-force"};
        if (c.Interlaced)
            opt.push_back("-i1");
        opt.push_back(file);
        ASSERT_EQ(RunTool(opt), 0);
    }
    TPNGObject png;
    png.LoadFromFile(file);
    ASSERT_EQ(png.GetHeader()->ColorType, c.ColorType) << "fixture";
    ASSERT_EQ(png.GetHeader()->BitDepth, c.Depth) << "fixture";
    ASSERT_EQ(png.InterlaceMethod, c.Interlaced ? 1 : 0) << "fixture";
    EXPECT_EQ(CompareWithReference(dir, file), "");
}

std::vector<TLayoutCase> AllLayouts()
{
    const std::pair<uint8_t, uint8_t> pairs[] = {
        {PngColorGrey, 1},       {PngColorGrey, 2},     {PngColorGrey, 4},     {PngColorGrey, 8},
        {PngColorGrey, 16},      {PngColorRGB, 8},      {PngColorRGB, 16},     {PngColorPalette, 1},
        {PngColorPalette, 2},    {PngColorPalette, 4},  {PngColorPalette, 8},  {PngColorGreyAlpha, 8},
        {PngColorGreyAlpha, 16}, {PngColorRGBAlpha, 8}, {PngColorRGBAlpha, 16}};
    std::vector<TLayoutCase> out;
    for (const auto& p : pairs)
        for (bool interlaced : {false, true})
            out.push_back({p.first, p.second, interlaced});
    return out;
}

// Named by the layout ("Palette4_Adam7"), the same in every build.
std::string LayoutName(const ::testing::TestParamInfo<TLayoutCase>& Info)
{
    const char* type = "Type";
    switch (Info.param.ColorType) {
    case PngColorGrey: type = "Grey"; break;
    case PngColorRGB: type = "RGB"; break;
    case PngColorPalette: type = "Palette"; break;
    case PngColorGreyAlpha: type = "GreyAlpha"; break;
    case PngColorRGBAlpha: type = "RGBAlpha"; break;
    }
    return type + std::to_string(Info.param.Depth) + (Info.param.Interlaced ? "_Adam7" : "_Plain");
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, PngLayoutTest, ::testing::ValuesIn(AllLayouts()), LayoutName);

// ---- Row filters: rows filtered here as the PNG standard says, decoded by us and by libpng ----

uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

Bytes FilterRows(const Bytes& Raw, int RowBytes, int Bpp, const std::vector<int>& Types)
{
    Bytes out;
    const int rows = static_cast<int>(Raw.size()) / RowBytes;
    for (int y = 0; y < rows; ++y) {
        const int t = Types[static_cast<size_t>(y) % Types.size()];
        out.push_back(static_cast<uint8_t>(t));
        for (int i = 0; i < RowBytes; ++i) {
            const int x = Raw[size_t(y * RowBytes + i)];
            const int a = i >= Bpp ? Raw[size_t(y * RowBytes + i - Bpp)] : 0;
            const int b = y > 0 ? Raw[size_t((y - 1) * RowBytes + i)] : 0;
            const int c = y > 0 && i >= Bpp ? Raw[size_t((y - 1) * RowBytes + i - Bpp)] : 0;
            const int pred = t == 1 ? a : t == 2 ? b : t == 3 ? (a + b) / 2 : t == 4 ? Paeth(a, b, c) : 0;
            out.push_back(static_cast<uint8_t>(x - pred));
        }
    }
    return out;
}

struct TFilterCase {
    const char* Name;
    uint8_t ColorType;
    uint8_t Depth;
    std::vector<int> Types;
};

TEST(PngFilters, EachFilterDecodesAsLibpngDoes)
{
    if (!HaveReferencePngDecoder())
        GTEST_SKIP() << "netpbm is not installed";
    const TFilterCase cases[] = {
        {"none", PngColorRGB, 8, {0}},
        {"sub", PngColorRGB, 8, {1}},
        {"up", PngColorRGB, 8, {2}},
        {"average", PngColorRGB, 8, {3}},
        {"paeth", PngColorRGB, 8, {4}},
        {"mixed RGB", PngColorRGB, 8, {0, 1, 2, 3, 4}},
        {"mixed RGBA", PngColorRGBAlpha, 8, {4, 3, 2, 1, 0}},
        {"mixed grey 16", PngColorGrey, 16, {3, 4, 1, 2}},
        {"mixed grey 4", PngColorGrey, 4, {4, 3, 1, 2}},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int w = 37, h = 11;
        const int rowBytes = static_cast<int>(BytesForPixels(w, c.ColorType, c.Depth));
        Bytes raw(static_cast<size_t>(rowBytes * h));
        uint32_t seed = 12345;
        for (auto& b : raw) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>((seed >> 16) & 0xFF);
        }
        if (c.ColorType == PngColorRGBAlpha)
            for (size_t i = 3; i < raw.size(); i += 4)
                raw[i] = 255;
        const std::string file = dir.File(std::string("f.png"));
        WriteAll(file, SimplePng(w, h, c.Depth, c.ColorType, FilterRows(raw, rowBytes, FilterOffsetFor(c.ColorType, c.Depth), c.Types)));
        EXPECT_EQ(CompareWithReference(dir, file), "");
    }
}

// A filter type above 4 leaves the row's bytes as stored.
TEST(PngFilters, UnknownFilterTypeLeavesRow)
{
    TPNGObject png;
    LoadPng(png, SimplePng(3, 1, 8, PngColorGrey, {5, 10, 20, 30}));
    EXPECT_EQ(Pixels(png), (std::vector<uint32_t>{0xFF0A0A0A, 0xFF141414, 0xFF1E1E1E}));
}

// ---- Sample scaling ----

TEST(PngSamples, TwoBitGreyShowsFullScale)
{
    // Samples 0, 1, 2, 3 in one byte: white is white.
    TPNGObject png;
    LoadPng(png, SimplePng(4, 1, 2, PngColorGrey, {0, 0x1B}));
    EXPECT_EQ(Pixels(png), (std::vector<uint32_t>{0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}));
}

TEST(PngSamples, SixteenBitKeepsHighByte)
{
    TPNGObject rgb;
    LoadPng(rgb, SimplePng(1, 1, 16, PngColorRGB, {0, 0x12, 0xFF, 0x34, 0x01, 0x56, 0x80}));
    EXPECT_EQ(Pixels(rgb)[0], 0xFF123456u);
    TPNGObject rgba;
    LoadPng(rgba, SimplePng(1, 1, 16, PngColorRGBAlpha, {0, 0xFF, 0, 0, 0, 0, 0, 0x80, 0xFF}));
    EXPECT_EQ(rgba.GetHeader()->ImageAlpha.Data()[0], 0x80);
}

// ---- tRNS keys are compared with the samples as stored, at full depth ----

struct TKeyCase {
    const char* Name;
    uint8_t ColorType;
    uint8_t Depth;
    uint32_t Width;
    Bytes Row;        // one row with its filter byte
    Bytes Key;        // tRNS data
    std::vector<bool> Transparent;
};

TEST(PngKeyColour, MatchesStoredSamples)
{
    const TKeyCase cases[] = {
        {"grey 4-bit key 15", PngColorGrey, 4, 4, {0, 0xF1, 0xEF}, {0, 15}, {true, false, false, true}},
        {"grey 2-bit key 3", PngColorGrey, 2, 4, {0, 0x1B}, {0, 3}, {false, false, false, true}},
        {"grey 1-bit key 0", PngColorGrey, 1, 3, {0, 0x40}, {0, 0}, {true, false, true}},
        {"grey 8-bit key 200", PngColorGrey, 8, 3, {0, 200, 201, 199}, {0, 200}, {true, false, false}},
        {"grey 16-bit key FFFF", PngColorGrey, 16, 2, {0, 0xFF, 0x00, 0xFF, 0xFF}, {0xFF, 0xFF}, {false, true}},
        {"RGB 8-bit key", PngColorRGB, 8, 2, {0, 1, 2, 3, 1, 2, 4}, {0, 1, 0, 2, 0, 3}, {true, false}},
        {"RGB 16-bit key", PngColorRGB, 16, 2, {0, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 4}, {1, 1, 2, 2, 3, 3},
         {true, false}},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes data = SimplePng(c.Width, 1, c.Depth, c.ColorType, c.Row, {Chunk("tRNS", c.Key)});
        TPNGObject png;
        LoadPng(png, data);
        EXPECT_EQ(png.TransparencyMode(), tmBit);
        const std::vector<uint32_t> px = Pixels(png);
        for (size_t i = 0; i < c.Transparent.size(); ++i)
            EXPECT_EQ((px[i] >> 24) == 0, c.Transparent[i]) << "pixel " << i;
        EXPECT_EQ(DecodedToPixels(data), Opaque(px)) << "straight into pixels, key pixels black";
        if (!Convert().empty()) {
            // ImageMagick's reading through libpng gives the key's alpha for grey and RGB alike.
            WriteAll(dir.File("k.png"), data);
            const std::vector<uint16_t> ref = ConvertRGBA16(dir, dir.File("k.png"));
            ASSERT_EQ(ref.size(), c.Transparent.size() * 4);
            for (size_t i = 0; i < c.Transparent.size(); ++i)
                EXPECT_EQ(ref[i * 4 + 3] == 0, c.Transparent[i]) << "libpng, pixel " << i;
        }
    }
}

// ---- IDAT runs ----

TEST(PngIdat, SplitRunDecodesLikeOneChunk)
{
    const Bytes rows = {0, 1, 2, 3, 0, 4, 5, 6, 1, 7, 8, 9};
    const Bytes z = Zlib(rows);
    const Bytes one = Png({Chunk("IHDR", IhdrData(1, 3, 8, PngColorRGB)), Chunk("IDAT", z), Chunk("IEND", {})});
    const Bytes three =
        Png({Chunk("IHDR", IhdrData(1, 3, 8, PngColorRGB)), Chunk("IDAT", Bytes(z.begin(), z.begin() + 1)),
             Chunk("IDAT", Bytes(z.begin() + 1, z.begin() + 2)), Chunk("IDAT", Bytes(z.begin() + 2, z.end())),
             Chunk("IEND", {})});
    TPNGObject a, b;
    LoadPng(a, one);
    LoadPng(b, three);
    EXPECT_EQ(Pixels(a), Pixels(b));
    EXPECT_EQ(Pixels(a)[2], 0xFF070809u);  // Sub with no pixel to the left: as stored
    // Only the first image data chunk stays in the list.
    int idats = 0;
    for (uint32_t i = 0; i < b.Chunks.Count(); ++i)
        idats += b.Chunks.GetItem(i)->Name == "IDAT";
    EXPECT_EQ(idats, 1);
}

TEST(PngIdat, OnePixelInterlacedReadsFirstPassOnly)
{
    // Pass 1 holds the single pixel; the other passes have no rows or no columns.
    TPNGObject png;
    LoadPng(png, Png({Chunk("IHDR", IhdrData(1, 1, 8, PngColorRGB, 1)), Chunk("IDAT", Zlib({0, 9, 8, 7})),
                      Chunk("IEND", {})}));
    EXPECT_EQ(Pixels(png)[0], 0xFF090807u);
}

struct TBrokenCase {
    const char* Name;
    Bytes Data;
    std::string Class;
    std::string MessageEnd;
};

template <class E>
std::string Raises(const Bytes& Data, std::string* Message)
{
    TPNGObject png;
    try {
        LoadPng(png, Data);
    } catch (const E& e) {
        *Message = e.Message();
        return "ok";
    } catch (const Exception& e) {
        return std::string("other: ") + e.Message();
    }
    return "no error";
}

TEST(PngIdat, BrokenDataRaisesItsClass)
{
    const Bytes rows(1 + 3 * 4, 0);  // 4 x 1 RGB
    // Stored deflate blocks: a changed data byte is seen only by the chunk's CRC.
    uLongf storedSize = 200;
    Bytes stored(storedSize);
    const Bytes plain(2 * 13, 0x41);
    compress2(stored.data(), &storedSize, plain.data(), static_cast<uLong>(plain.size()), 0);
    stored.resize(storedSize);
    Bytes secondBad =
        Png({Chunk("IHDR", IhdrData(4, 2, 8, PngColorRGB)), Chunk("IDAT", Bytes(stored.begin(), stored.begin() + 8)),
             Chunk("IDAT", Bytes(stored.begin() + 8, stored.begin() + 20)),
             Chunk("IDAT", Bytes(stored.begin() + 20, stored.end())), Chunk("IEND", {})});
    // A data byte of the second IDAT: 8 signature + 25 IHDR + 20 first IDAT + 8 header.
    secondBad[8 + 25 + 20 + 8 + 3] ^= 0x01;
    const Bytes early =
        Png({Chunk("IHDR", IhdrData(4, 2, 8, PngColorRGB)), Chunk("IDAT", Zlib(rows)), Chunk("IEND", {})});
    Bytes truncated = SimplePng(4, 2, 8, PngColorRGB, Bytes(2 * 13, 7));
    truncated.resize(8 + 25 + 8 + 5);
    const Bytes garbage = Png({Chunk("IHDR", IhdrData(4, 1, 8, PngColorRGB)),
                               Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}), Chunk("IEND", {})});
    std::string message;
    EXPECT_EQ(Raises<EPngInvalidCRC>(secondBad, &message), "ok");
    EXPECT_EQ(Raises<EPNGMissingMultipleIDAT>(early, &message), "ok");
    EXPECT_EQ(Raises<EPNGMissingMultipleIDAT>(truncated, &message), "ok");
    ASSERT_EQ(Raises<EPNGZLIBError>(garbage, &message), "ok");
    EXPECT_EQ(message, std::string(EPNGZLIBErrorText) + "data error (-3)");
}

// ---- Headers that must be refused before any row ----

TEST(PngHeader, PaletteImageWithoutPaletteIsRefused)
{
    std::string message;
    EXPECT_EQ(Raises<EPNGInvalidPalette>(SimplePng(2, 1, 8, PngColorPalette, {0, 0, 1}), &message), "ok");
}

TEST(PngHeader, DecompressionBombIsBounded)
{
    // A 2^28-pixel header with a few bytes of data costs no memory for the rows that never come.
    std::string message;
    EXPECT_EQ(Raises<EPNGMissingMultipleIDAT>(SimplePng(16384, 16384, 8, PngColorGrey, Bytes(100, 0)), &message), "ok");
    // One row more is past the cap.
    EXPECT_EQ(Raises<EPNGOutMemory>(SimplePng(16384, 16385, 8, PngColorGrey, Bytes(100, 0)), &message), "ok");
    EXPECT_EQ(Raises<EPNGOutMemory>(SimplePng(65535, 65535, 16, PngColorRGBAlpha, Bytes(100, 0)), &message), "ok");
}

// ---- Decoding straight into 32-bit pixels ----

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A stream over bytes that notes, at every read, the most heap the process held.
class THeapWatchingStream : public TMemoryStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override
    {
        Sample();
        return TMemoryStream::Read(Buffer, Count);
    }
    void Sample() { Peak = std::max(Peak, HeapInUse()); }
    size_t Peak = 0;
};

// A 1024 x 1024 RGBA picture (4 MiB as 32-bit pixels): the decode takes the target's pixels and a
// few rows, never a picture of its own beside them.
TEST(PngToPixels, TakesTheTargetAndAFewRows)
{
    const int side = 1024;
    Bytes rows;
    uint32_t seed = 7;
    for (int y = 0; y < side; ++y) {
        rows.push_back(0);
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            rows.insert(rows.end(), {uint8_t(x), uint8_t(y), uint8_t(seed >> 28), uint8_t(x + y)});
        }
    }
    const Bytes file = SimplePng(side, side, 8, PngColorRGBAlpha, rows);
    TPNGObject reference;
    LoadPng(reference, file);
    const std::vector<uint32_t> want = Opaque(Pixels(reference));
    reference.ClearChunks();

    std::vector<uint32_t> target(size_t(side) * side);
    THeapWatchingStream stream;
    stream.Bytes() = file;
    stream.SetPosition(0);
    const size_t base = HeapInUse();
    if (base == 0)
        GTEST_SKIP() << "the allocator does not report its heap";
    int calls = 0;
    TPNGObject png;
    png.LoadFromStreamToPixels(stream, [&](int W, int H) {
        ++calls;
        stream.Sample();
        EXPECT_EQ(W, side);
        EXPECT_EQ(H, side);
        return target.data();
    });
    EXPECT_EQ(calls, 1);
    // zlib's state, its input block and the row buffers; rows of the picture would be 3 MiB and its alpha 1 MiB.
    EXPECT_LT(stream.Peak - base, size_t(512) << 10);
    EXPECT_EQ(target, want);
    EXPECT_EQ(png.Width(), side);
    EXPECT_FALSE(png.GetHeader()->ImageBits.Assigned());
}

// A target that held another picture shows the new one only: transparent and interlaced pixels
// included, every pixel is written.
TEST(PngToPixels, ReusedTargetShowsOnlyTheNewPicture)
{
    const Bytes rgba =
        SimplePng(2, 2, 8, PngColorRGBAlpha, {0, 255, 0, 0, 255, 9, 9, 9, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255});
    const Bytes interlaced = Png({Chunk("IHDR", IhdrData(3, 3, 8, PngColorGrey, 1)),
                                  Chunk("IDAT", Zlib([] {
                                            // Passes 1, 4, 5, 6, 7 of a 3 x 3 grey picture: rows of pixels 0..8.
                                            return Bytes{0, 0, 0, 2, 0, 6, 8, 0, 1, 0, 7, 0, 3, 4, 5};
                                        }())),
                                  Chunk("IEND", {})});
    const Bytes keyed = SimplePng(3, 1, 8, PngColorGrey, {0, 7, 200, 7}, {Chunk("tRNS", {0, 7})});
    for (const Bytes* file : {&rgba, &interlaced, &keyed}) {
        TPNGObject fresh;
        LoadPng(fresh, *file);
        const std::vector<uint32_t> want = Opaque(Pixels(fresh));
        std::vector<uint32_t> target(want.size(), 0xFF123456u);  // a previous picture
        TMemoryStream stream;
        stream.Bytes() = *file;
        stream.SetPosition(0);
        TPNGObject png;
        png.LoadFromStreamToPixels(stream, [&target](int, int) { return target.data(); });
        EXPECT_EQ(target, want);
    }
    EXPECT_EQ(DecodedToPixels(rgba), (std::vector<uint32_t>{0xFFFF0000u, 0xFF000000u, 0xFF008000u, 0xFF0000FFu}));
}

TEST(PngToPixels, RefusedTargetAndBrokenData)
{
    const Bytes file = SimplePng(2, 2, 8, PngColorGrey, {0, 10, 20, 0, 30, 40});
    TMemoryStream stream;
    stream.Bytes() = file;
    stream.SetPosition(0);
    TPNGObject png;
    EXPECT_THROW(png.LoadFromStreamToPixels(stream, [](int, int) { return nullptr; }), EPNGOutMemory);
    EXPECT_EQ(png.PixelTarget(), nullptr) << "a failed decode forgets its target";

    // Data that ends after the first row: that row is in the target, the error is the reader's.
    const Bytes early =
        Png({Chunk("IHDR", IhdrData(2, 2, 8, PngColorGrey)), Chunk("IDAT", Zlib({0, 10, 20})), Chunk("IEND", {})});
    stream.Bytes() = early;
    stream.SetPosition(0);
    std::vector<uint32_t> target(4, 0);
    EXPECT_THROW(png.LoadFromStreamToPixels(stream, [&target](int, int) { return target.data(); }), EPNGMissingMultipleIDAT);
    EXPECT_EQ(target[0], 0xFF0A0A0Au);
    EXPECT_EQ(target[1], 0xFF141414u);
}

}  // namespace
