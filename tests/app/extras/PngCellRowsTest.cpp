// A PNG's contact-sheet cell and its file-list picture made from its rows as they are decoded (an
// interlaced one's from its passes): the same pixels as the whole picture letter-boxed (or averaged
// down), for every colour type and depth the reader takes, odd sizes and both sheet filters; damaged
// files end as before; the decode asks the budget for a few rows and the frame, not the picture,
// and takes no more than it asked for.
#include <gtest/gtest.h>

#include <cstring>

#include "../../formats/PngTiffSupport.h"
#include "AllocationCount.h"
#include "ContactSheet.h"
#include "ImageCommands.h"
#include "TestUtil.h"
#include "ThumbPicture.h"
#include "ThumbPreparer.h"

namespace {

using pngtest::Bytes;
using pngtest::Chunk;

// Rows of W x H pixels of Bpp bytes each (Bpp 0: packed, RowBytes given), noise-like, each row led
// by a filter byte that runs through the five filters.
Bytes NoiseRows(int H, size_t RowBytes, uint32_t Seed)
{
    Bytes rows;
    uint32_t v = Seed;
    for (int y = 0; y < H; ++y) {
        rows.push_back(static_cast<uint8_t>(y % 5));
        for (size_t i = 0; i < RowBytes; ++i) {
            v = v * 1664525u + 1013904223u;
            // Smooth runs with some noise, so that the scaled cell shows the picture's structure.
            rows.push_back(static_cast<uint8_t>((i * 7 + static_cast<size_t>(y) * 3) / 5 + (v >> 29)));
        }
    }
    return rows;
}

struct TKind {
    const char* Name;
    uint8_t Depth;
    uint8_t Type;
    bool Palette;  // with a PLTE of 256 entries and a tRNS for some
    bool Key;      // a tRNS key colour (grey and RGB)
};

// Interlaced with Interlace 1; Change bytes cut from (below 0) or added to (above 0) the image data
// of an interlaced picture before it is compressed: passes that do not add up to the picture.
Bytes MakePng(const TKind& K, int W, int H, uint8_t Interlace = 0, int Change = 0)
{
    const size_t rowBytes = static_cast<size_t>(BytesForPixels(W, K.Type, K.Depth));
    std::vector<Bytes> before;
    if (K.Palette) {
        Bytes plte, trns;
        for (int i = 0; i < 256; ++i) {
            plte.insert(plte.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
            if (i < 40)
                trns.push_back(static_cast<uint8_t>(i * 6));
        }
        before.push_back(Chunk("PLTE", plte));
        before.push_back(Chunk("tRNS", trns));
    }
    if (K.Key)
        before.push_back(Chunk("tRNS", K.Type == PngColorGrey ? Bytes{0, 9} : Bytes{0, 9, 0, 10, 0, 11}));
    if (Interlace == 0)
        return pngtest::SimplePng(static_cast<uint32_t>(W), static_cast<uint32_t>(H), K.Depth, K.Type,
                                  NoiseRows(H, rowBytes, static_cast<uint32_t>(W * 31 + H)), before);
    // Adam7: each pass's rows in turn, of that pass's width.
    Bytes raw;
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = Adam7Columns(pass, W);
        if (columns == 0)
            continue;
        int rows = 0;
        for (int y = Adam7FirstRow[pass]; y < H; y += Adam7RowStep[pass])
            ++rows;
        const Bytes part = NoiseRows(rows, static_cast<size_t>(BytesForPixels(columns, K.Type, K.Depth)), 77u + pass);
        raw.insert(raw.end(), part.begin(), part.end());
    }
    if (Change < 0)
        raw.resize(raw.size() - static_cast<size_t>(-Change));
    else
        raw.insert(raw.end(), static_cast<size_t>(Change), uint8_t(0x5A));
    std::vector<Bytes> chunks{Chunk("IHDR", pngtest::IhdrData(static_cast<uint32_t>(W), static_cast<uint32_t>(H),
                                                               K.Depth, K.Type, Interlace))};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(Chunk("IDAT", pngtest::Zlib(raw)));
    chunks.push_back(Chunk("IEND", {}));
    return pngtest::Png(chunks);
}

// Today's road: the whole picture loaded, then letter-boxed into the frame.
TCellPicture WholePictureCell(const std::string& Path, int Cell, TStretchFilter Filter, TBitmap32& Framed)
{
    TBitmap32 picture;
    const TCellPicture result = LoadContactSheetPicture(Path, Cell, picture);
    LetterboxIntoFrame(true, Cell, Cell, ContactSheetCellFrame, Filter, picture, Framed);
    return result;
}

int Mismatches(const TBitmap32& A, const TBitmap32& B)
{
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return -1;
    int n = 0;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x)
            n += A.Pixel(x, y) != B.Pixel(x, y);
    return n;
}

const TKind Kinds[] = {
    {"rgb8", 8, PngColorRGB, false, false},       {"rgba8", 8, PngColorRGBAlpha, false, false},
    {"grey8", 8, PngColorGrey, false, false},     {"greyalpha8", 8, PngColorGreyAlpha, false, false},
    {"palette8", 8, PngColorPalette, true, false}, {"palette4", 4, PngColorPalette, true, false},
    {"grey1", 1, PngColorGrey, false, false},     {"grey2", 2, PngColorGrey, false, false},
    {"rgb16", 16, PngColorRGB, false, false},     {"rgba16", 16, PngColorRGBAlpha, false, false},
    {"grey16", 16, PngColorGrey, false, false},   {"rgbkey8", 8, PngColorRGB, false, true},
    {"greykey8", 8, PngColorGrey, false, true},
};

}  // namespace

// Every kind, plain and interlaced, at odd sizes wide and tall, reduced into the two filters' cells:
// the cell made from the rows is the letter-boxed whole picture, pixel for pixel. Of the interlaced
// ones, the first two are scaled from the passes (the picture at least four times as tall as its
// place in the frame), the others from the rows held whole.
TEST(PngCellFromRows, TheCellIsTheLetterBoxOfTheWholePicturePixelForPixel)
{
    const TTempDir dir;
    const struct {
        int W, H, Cell;
        TStretchFilter Filter;
        uint8_t Interlace;
    } sizes[] = {
        {997, 613, ContactSheetSmallCell, sfLinear, 0},   {211, 1003, ContactSheetMediumCell, sfLinear, 0},
        {1001, 777, ContactSheetLargeCell, sfLanczos, 0}, {2003, 479, ContactSheetLargeCell, sfLanczos, 0},
        {661, 419, ContactSheetSmallCell, sfLinear, 1},   {2003, 211, ContactSheetLargeCell, sfLanczos, 1},
        {211, 1003, ContactSheetMediumCell, sfLinear, 1}, {601, 500, ContactSheetLargeCell, sfLanczos, 1},
    };
    for (const TKind& k : Kinds) {
        for (const auto& s : sizes) {
            const std::string what = std::string(k.Name) + " " + std::to_string(s.W) + "x" + std::to_string(s.H) +
                                     " in " + std::to_string(s.Cell) + (s.Interlace ? " interlaced" : "");
            const std::string path = dir.File(std::string(k.Name) + ".png");
            pngtest::WriteAll(path, MakePng(k, s.W, s.H, s.Interlace));
            TBitmap32 whole, rows;
            const TCellPicture expected = WholePictureCell(path, s.Cell, s.Filter, whole);
            TCellPicture result = cpUnknownKind;
            ASSERT_TRUE(PngCellFromRows(path, s.Cell, s.Filter, rows, result)) << what;
            EXPECT_EQ(expected, cpLoaded) << what;
            EXPECT_EQ(result, expected) << what;
            EXPECT_EQ(Mismatches(rows, whole), 0) << what;
        }
    }
}

// The road is taken only where the letter-box reduces the picture: not for a small picture the
// frame enlarges (with either filter, interlaced or not), nor for other kinds. The cell road of the
// queue then gives the same cell as before.
TEST(PngCellFromRows, OtherPicturesKeepTheWholePictureRoad)
{
    const TTempDir dir;
    const TKind rgb{"rgb8", 8, PngColorRGB, false, false};
    pngtest::WriteAll(dir.File("small.png"), MakePng(rgb, 90, 61));
    pngtest::WriteAll(dir.File("interlaced.png"), MakePng(rgb, 101, 77, 1));
    QImage bmp(300, 200, QImage::Format_RGB888);
    bmp.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(bmp.save(QString::fromStdString(dir.File("b.bmp")), "BMP"));
    const struct {
        const char* Name;
        int Cell;
        TStretchFilter Filter;
    } cases[] = {
        {"small.png", ContactSheetSmallCell, sfLinear},
        {"small.png", ContactSheetLargeCell, sfLanczos},
        {"interlaced.png", ContactSheetSmallCell, sfLinear},
        {"b.bmp", ContactSheetSmallCell, sfLinear},
    };
    for (const auto& c : cases) {
        const std::string name = c.Name + std::string(" in ") + std::to_string(c.Cell);
        TBitmap32 framed;
        TCellPicture result = cpUnknownKind;
        EXPECT_FALSE(PngCellFromRows(dir.File(c.Name), c.Cell, c.Filter, framed, result)) << name;
        EXPECT_TRUE(framed.Empty()) << name;
        TBitmap32 whole;
        EXPECT_EQ(WholePictureCell(dir.File(c.Name), c.Cell, c.Filter, whole), cpLoaded) << name;
        const std::unique_ptr<TSheetCell> cell = PrepareContactSheetCell(dir.File(c.Name), c.Cell, c.Filter);
        EXPECT_EQ(cell->Result, cpLoaded) << name;
        EXPECT_EQ(Mismatches(cell->Framed, whole), 0) << name;
    }
}

// A file cut inside its image data, one whose image data fails its CRC, one whose zlib stream is
// broken, and interlaced, one whose passes end before the picture does: as before, the cell is the
// frame alone and the picture counts as failed, though rows had been scaled into the frame before
// the fault was met. Passes followed by more data than they need load as before. Interlaced, the
// small cell is scaled from the passes, the medium one from the rows held whole.
TEST(PngCellFromRows, ADamagedFileLeavesTheFrameAloneAsBefore)
{
    const TTempDir dir;
    const TKind rgb{"rgb8", 8, PngColorRGB, false, false};
    const struct {
        uint8_t Interlace;
        int Cell;
    } roads[] = {{0, ContactSheetMediumCell}, {1, ContactSheetSmallCell}, {1, ContactSheetMediumCell}};
    for (const auto& road : roads) {
        const Bytes good = MakePng(rgb, 801, 533, road.Interlace);
        // The IDAT chunk starts after the signature (8) and the header chunk (25).
        const size_t idat = 8 + 25;
        const uint32_t length = static_cast<uint32_t>(good[idat]) << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3];
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 8 + length * 2 / 3));
        Bytes crc = good;
        crc[idat + 8 + length] ^= 0x55;
        Bytes zlib = good;
        zlib[idat + 8 + length / 2] ^= 0xFF;
        zlib[idat + 8 + length / 2 + 1] ^= 0xFF;
        const Bytes few = road.Interlace ? MakePng(rgb, 801, 533, 1, -1000) : Bytes{};
        const Bytes more = road.Interlace ? MakePng(rgb, 801, 533, 1, 1000) : Bytes{};
        const struct {
            const char* Name;
            const Bytes& Data;
            TCellPicture Result;
        } files[] = {
            {"cut.png", cut, cpFailed}, {"crc.png", crc, cpFailed},   {"zlib.png", zlib, cpFailed},
            {"few.png", few, cpFailed}, {"more.png", more, cpLoaded},
        };
        for (const auto& f : files) {
            if (f.Data.empty())
                continue;
            const std::string what = std::string(f.Name) + (road.Interlace ? " interlaced" : "") + " in " +
                                     std::to_string(road.Cell);
            const std::string path = dir.File(f.Name);
            pngtest::WriteAll(path, f.Data);
            TBitmap32 whole, rows;
            const TCellPicture expected = WholePictureCell(path, road.Cell, sfLinear, whole);
            TCellPicture result = cpUnknownKind;
            ASSERT_TRUE(PngCellFromRows(path, road.Cell, sfLinear, rows, result)) << what;
            EXPECT_EQ(expected, f.Result) << what;
            EXPECT_EQ(result, f.Result) << what;
            EXPECT_EQ(Mismatches(rows, whole), 0) << what;
            if (f.Result == cpFailed) {
                EXPECT_EQ(rows.Pixel(road.Cell / 2, road.Cell / 2), whole.Pixel(0, 0)) << what;
            }
        }
    }
}

namespace {

// A picture of W x H decoded into a cell of Cell with Filter; an interlaced one FromPasses is scaled
// from the rows of its passes, else from its rows held whole.
struct TPngCellCase {
    TKind Kind;
    int W, H, Cell;
    TStretchFilter Filter;
    bool FromPasses = false;
};

// Refused by the budget, the decode of Path into a cell fails before it reads the image data: no more
// than 64 KiB of the file, where the system counts a thread's reads.
void ExpectRefusedDecodeReadsNoImageData(const std::string& Path, int Cell, TStretchFilter Filter, const std::string& What)
{
    TBitmap32 refused;
    TCellPicture result = cpUnknownKind;
    const long long before = ThreadBytesRead();
    ASSERT_TRUE(PngCellFromRows(Path, Cell, Filter, refused, result, [](uint64_t) { return false; })) << What;
    EXPECT_EQ(result, cpFailed) << What;
    if (ThreadBytesRead() >= 0) {
        EXPECT_LT(ThreadBytesRead() - before, 64 * 1024) << What;
    }
}

}  // namespace

// The decode asks the budget, before any row, for what it holds: the frame and a few source-wide
// rows, far below the whole picture the other road holds; refused, it reads no image data.
TEST(PngCellFromRows, TheDecodeAsksForAFewRowsAndTheFrameNotThePicture)
{
    const TTempDir dir;
    const TPngCellCase cases[] = {
        {{"rgb8", 8, PngColorRGB, false, false}, 2400, 1600, ContactSheetSmallCell, sfLinear},
        {{"rgba16", 16, PngColorRGBAlpha, false, false}, 2400, 1600, ContactSheetLargeCell, sfLanczos},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(std::string(c.Kind.Name) + ".png");
        pngtest::WriteAll(path, MakePng(c.Kind, c.W, c.H));
        std::vector<uint64_t> asked;
        TBitmap32 framed;
        TCellPicture result = cpUnknownKind;
        ASSERT_TRUE(PngCellFromRows(path, c.Cell, c.Filter, framed, result, [&](uint64_t Bytes) {
            asked.push_back(Bytes);
            return true;
        }));
        EXPECT_EQ(result, cpLoaded) << c.Kind.Name;
        ASSERT_EQ(asked.size(), 1u) << c.Kind.Name;
        const uint64_t frame = uint64_t(c.Cell) * c.Cell * 4;
        const uint64_t sourceRow = uint64_t(c.W) * 16;  // one row of sums: four 32-bit sums a pixel
        EXPECT_GE(asked[0], frame + 2 * sourceRow) << c.Kind.Name;
        EXPECT_LE(asked[0], frame + 16 * sourceRow + (uint64_t(1) << 20)) << c.Kind.Name;
        EXPECT_LT(asked[0], uint64_t(c.W) * c.H) << c.Kind.Name;
        ExpectRefusedDecodeReadsNoImageData(path, c.Cell, c.Filter, c.Kind.Name);
    }
}

// What a decode into a cell asked the budget for and what it took from the heap meanwhile (counting
// what it freed: the tables as they are built, the frame it copies out).
struct TCellDecode {
    TCellPicture Result = cpUnknownKind;
    uint64_t Asked = 0, Taken = 0;
};

TCellDecode DecodeIntoCell(const std::string& Path, int Cell, TStretchFilter Filter)
{
    TCellDecode d;
    TBitmap32 framed;
    TAllocationCount count;
    if (!PngCellFromRows(Path, Cell, Filter, framed, d.Result, [&](uint64_t Bytes) {
            d.Asked = Bytes;
            return true;
        }))
        d.Result = cpUnknownKind;
    d.Taken = count.Bytes();
    return d;
}

// An interlaced picture's decode asks the budget, before any row, for what it holds: scaled from
// its passes, the sums of every frame row (16 bytes a source column each), below its 32-bit pixels
// (the taller the picture, the further); scaled from its rows held whole, those pixels, not the
// 24-bit rows beside them that the whole-picture road also holds. It takes no more beyond that than
// the same picture not interlaced does. Refused, it reads no image data.
TEST(PngCellFromRows, AnInterlacedDecodeHoldsItsFrameRowsSumsOrItsPixelsWhicheverIsLess)
{
    const TTempDir dir;
    const TPngCellCase cases[] = {
        {{"rgb8", 8, PngColorRGB, false, false}, 1200, 900, ContactSheetSmallCell, sfLinear, true},
        {{"rgba8", 8, PngColorRGBAlpha, false, false}, 1200, 900, ContactSheetSmallCell, sfLanczos, true},
        {{"rgb8", 8, PngColorRGB, false, false}, 900, 600, ContactSheetLargeCell, sfLanczos, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.Kind.Name) + " " + std::to_string(c.W) + "x" + std::to_string(c.H) +
                                 " in " + std::to_string(c.Cell);
        const std::string path = dir.File("adam7.png"), plainPath = dir.File("plain.png");
        pngtest::WriteAll(path, MakePng(c.Kind, c.W, c.H, 1));
        pngtest::WriteAll(plainPath, MakePng(c.Kind, c.W, c.H, 0));
        const TCellDecode adam7 = DecodeIntoCell(path, c.Cell, c.Filter);
        const TCellDecode plain = DecodeIntoCell(plainPath, c.Cell, c.Filter);
        ASSERT_EQ(adam7.Result, cpLoaded) << what;
        ASSERT_EQ(plain.Result, cpLoaded) << what;

        const TRect target = FramePictureRect(c.W, c.H, c.Cell);
        const uint64_t frame = uint64_t(c.Cell) * c.Cell * 4;
        const uint64_t sourceRow = uint64_t(c.W) * 16;  // one row of sums: four 32-bit sums a pixel
        const uint64_t pixels = uint64_t(c.W) * c.H * 4;
        const uint64_t held = c.FromPasses ? uint64_t(target.Bottom - target.Top) * sourceRow : pixels;
        EXPECT_GE(adam7.Asked, frame + held) << what;
        EXPECT_LE(adam7.Asked, frame + held + 16 * sourceRow + (uint64_t(1) << 20)) << what;
        if (c.FromPasses) {
            EXPECT_LT(adam7.Asked, pixels) << what;
        }
        EXPECT_LE(adam7.Taken - std::min(adam7.Taken, adam7.Asked), plain.Taken - std::min(plain.Taken, plain.Asked) + 65536)
            << what;
        ExpectRefusedDecodeReadsNoImageData(path, c.Cell, c.Filter, what);
    }
}

// The file list's picture of a PNG it reduces: what averaging the whole picture, drawn over black,
// down to the list's size gives, pixel for pixel, plain and interlaced (the larger picture from its
// passes, the other from its rows held whole); a damaged file raises, as it did.
TEST(PngListPictureFromRows, ThePictureIsTheWholePictureAveragedDown)
{
    const TTempDir dir;
    const int listWidth = 256;
    const struct {
        int W, H;
    } sizes[] = {{1003, 611}, {401, 307}};
    for (const auto& size : sizes) {
        for (const TKind& k : Kinds) {
            for (const uint8_t interlace : {0, 1}) {
                const std::string what = std::string(k.Name) + " " + std::to_string(size.W) + "x" +
                                         std::to_string(size.H) + (interlace ? " interlaced" : "");
                const std::string path = dir.File(std::string(k.Name) + ".png");
                pngtest::WriteAll(path, MakePng(k, size.W, size.H, interlace));
                TFileThumbPreparer preparer;
                std::unique_ptr<TThumbItem> item = preparer.Prepare(path, listWidth, {});
                auto* picture = dynamic_cast<TThumbPicture*>(item.get());
                ASSERT_TRUE(picture && picture->Pixels()) << what;
                EXPECT_EQ(picture->Width(), size.W) << what;
                EXPECT_EQ(picture->Height(), size.H) << what;
                const QImage& got = *picture->Pixels();
                ASSERT_LT(got.width(), size.W) << what;

                TPNGObject png;
                png.LoadFromFile(path);
                QImage whole(size.W, size.H, QImage::Format_ARGB32);
                whole.fill(Qt::black);
                ASSERT_TRUE(png.DrawToPixels(reinterpret_cast<uint32_t*>(whole.bits()), size.W, size.H)) << what;
                QImage expected(got.width(), got.height(), QImage::Format_ARGB32);
                ASSERT_TRUE(ShrinkPixels(reinterpret_cast<const uint32_t*>(whole.constBits()), size.W, size.H, size.W,
                                         reinterpret_cast<uint32_t*>(expected.bits()), got.width(), got.height()));
                EXPECT_TRUE(got == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied)) << what;
            }
        }
    }
    const TKind rgb{"rgb8", 8, PngColorRGB, false, false};
    for (const uint8_t interlace : {0, 1}) {
        Bytes cut = MakePng(rgb, 1003, 611, interlace);
        cut.resize(cut.size() / 2);
        pngtest::WriteAll(dir.File("cut.png"), cut);
        TFileThumbPreparer preparer;
        EXPECT_ANY_THROW(preparer.Prepare(dir.File("cut.png"), listWidth, {})) << int(interlace);
    }
}

// The list's picture of an interlaced PNG at least four times as tall as it takes, while it is
// made, the sums of its reduced rows (16 bytes a source column each) and a few rows, not the
// picture: under two bytes a pixel here (less the taller the picture), where the whole picture's
// rows and its 32-bit pixels would be seven.
TEST(PngListPictureFromRows, AnInterlacedPictureIsAveragedFromItsPasses)
{
    const TTempDir dir;
    const TKind rgb{"rgb8", 8, PngColorRGB, false, false};
    const int w = 1200, h = 2400;
    const std::string path = dir.File("tall.png");
    pngtest::WriteAll(path, MakePng(rgb, w, h, 1));
    TFileThumbPreparer preparer;
    std::unique_ptr<TThumbItem> item;
    uint64_t taken = 0;
    {
        TAllocationCount count;
        item = preparer.Prepare(path, 256, {});
        taken = count.Bytes();
    }
    auto* picture = dynamic_cast<TThumbPicture*>(item.get());
    ASSERT_TRUE(picture && picture->Pixels());
    const QImage& got = *picture->Pixels();
    EXPECT_LT(got.height(), h / 4);
    EXPECT_GE(taken, uint64_t(got.height()) * w * 16);
    EXPECT_LT(taken, uint64_t(w) * h * 2);
}
