// The TIFF reader: the kinds of page it decodes, against libtiff's decoding of files written by
// ImageMagick and libtiff's tools, its seventeen errors, and the layouts it refuses.
#include <gtest/gtest.h>

#include <QImage>

#include "PngTiffSupport.h"
#include "tiff_ReadTiff.h"

using namespace tifftest;
using pngtest::Convert;
using pngtest::ConvertRGBA16;
using pngtest::MakePam;
using pngtest::RunTool;
using pngtest::WriteAll;

namespace {

// Tags of a one-strip page.
std::vector<TEntry> Page(uint32_t W, uint32_t H, uint32_t Photometric, std::vector<uint32_t> Bits, uint32_t Bytes)
{
    // Rows per strip equals H, so the page is one strip of Bytes bytes at offset 0; callers swap
    // StripOffsets, StripByteCounts or RowsPerStrip with With to make several strips.
    std::vector<TEntry> e{{tagImageWidth, SHORT, {W}},
                          {tagImageLength, SHORT, {H}},
                          {tagCompression, SHORT, {1}},
                          {tagPhotometricInterpretation, SHORT, {Photometric}},
                          {tagStripOffsets, LONG, {0}},
                          {tagRowsPerStrip, SHORT, {H}},
                          {tagStripByteCounts, LONG, {Bytes}}};
    // An empty Bits leaves BitsPerSample out altogether, so the reader falls back on whatever it
    // assumes without it; the first bilevel case and the "RGB without BitsPerSample" error both
    // depend on that.
    if (!Bits.empty())
        e.push_back({tagBitsPerSample, SHORT, Bits});
    return e;
}

// E is taken by value, so the caller's list is untouched; every entry with Tag goes, and a tag
// that is absent leaves the list as it was.
std::vector<TEntry> Without(std::vector<TEntry> E, uint16_t Tag)
{
    std::erase_if(E, [Tag](const TEntry& x) { return x.Tag == Tag; });
    return E;
}

// Removing the tag first keeps one entry per tag, so With replaces an existing entry rather than
// adding a second one; the new entry always ends up last in the list.
std::vector<TEntry> With(std::vector<TEntry> E, const TEntry& Entry)
{
    E = Without(E, Entry.Tag);
    E.push_back(Entry);
    return E;
}

// Loads Data as a TIFF into Target; answers "" or the failure's class name and message.
std::string Load(const Bytes& Data, TBitmap& Target, const std::string& Name = "t.tif")
{
    // Each call writes Data to a fresh temporary directory, so the file read is always exactly
    // Data and no earlier case's file can be read by mistake.
    TTempDir dir;
    const std::string file = dir.File(Name);
    WriteAll(file, Data);
    try {
        LoadTiffFile(file, Target);
    } catch (const Exception& e) {
// Each TIFF_CLASS tests e against one class and returns on the first match, so the order of the
// list decides the name reported when e matches more than one; any class not listed falls through
// to "other: ".
#define TIFF_CLASS(E) \
    if (dynamic_cast<const E*>(&e)) \
        return std::string(#E) + ": " + e.Message();
        TIFF_CLASS(ETIFFNoValidTiff) TIFF_CLASS(ETIFFTagError) TIFF_CLASS(ETIFFEvalError)
        TIFF_CLASS(ETIFFTagImageWidth) TIFF_CLASS(ETIFFTagImageHeight) TIFF_CLASS(ETIFFTagPhotometric)
        TIFF_CLASS(ETIFFTagCompression) TIFF_CLASS(ETIFFBilevel) TIFF_CLASS(ETIFFGrayError)
        TIFF_CLASS(ETIFFColorPalette) TIFF_CLASS(ETIFFRGBFullColor) TIFF_CLASS(ETIFFTagBitsPerSample)
        TIFF_CLASS(ETIFFTagBitsPerSample48) TIFF_CLASS(ETIFFTagBitsPerSample8) TIFF_CLASS(ETIFFTagColorTableOffset)
        TIFF_CLASS(ETIFFImageData) TIFF_CLASS(ETIFFOutOfMemory) TIFF_CLASS(ERangeError)
#undef TIFF_CLASS
        return "other: " + e.Message();
    }
    // An empty answer means only that nothing was thrown; pages the reader leaves undecoded
    // without an error also come back as "".
    return "";
}

// Pixels are collected row by row, so pixel (x, y) sits at index y * width + x; the tests compare
// the first few indices against their Want lists.
std::vector<uint32_t> Argb(const TBitmap& Bitmap)
{
    const QImage img = Bitmap.ToARGB();
    std::vector<uint32_t> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.push_back(img.pixel(x, y));
    return out;
}

// A grey page 10 pixels wide is read as three rows of 10 bytes each, decoded under two
// RowsPerStrip values.
TEST(TiffRead, GreyRowsArePaddedPerRow)
{
    // 10 pixels wide, one strip: rows of 10 bytes.
    Bytes pixels;
    // Each byte is y * 10 + x, so the byte's value tells which row and column it came from: pixel
    // (9, 2) is 29 (0x1D) and pixel (0, 1) is 10 (0x0A).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            pixels.push_back(static_cast<uint8_t>(y * 10 + x));
    // Both 3 and 8192 put all three rows in one strip; 8192 checks that a RowsPerStrip far above
    // the height is read as one strip of the rows the page has.
    for (uint32_t rowsPerStrip : {3u, 8192u}) {
        TBitmap bitmap;
        // Photometric 1 at 8 bits with 30 bytes: exactly 3 rows of 10, with no padding in the
        // strip.
        ASSERT_EQ(Load(MakeTiff(false, {TPage{With(Page(10, 3, 1, {8}, 30), {tagRowsPerStrip, SHORT, {rowsPerStrip}}), pixels}}), bitmap), "");
        EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
        EXPECT_EQ(bitmap.Width(), 10);
        EXPECT_EQ(bitmap.ToARGB().pixel(9, 2), 0xFF1D1D1Du);
        EXPECT_EQ(bitmap.ToARGB().pixel(0, 1), 0xFF0A0A0Au);
    }
}

TEST(TiffRead, KindsOfPage)
{
    struct {
        const char* Name;
        bool Big;
        std::vector<TEntry> Tags;
        Bytes Pixels;
        TPixelFormat Format;
        std::vector<uint32_t> Want;  // first pixels, $AARRGGBB
    } const cases[] = {
        {"bilevel, 0 is white", false, Page(3, 1, 0, {}, 1), {0x40}, pf1bit, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
        {"bilevel, 0 is black", false, Page(3, 1, 1, {1}, 1), {0x40}, pf1bit, {0xFF000000, 0xFFFFFFFF, 0xFF000000}},
        {"grey 4", false, Page(3, 1, 1, {4}, 2), {0xF1, 0x00}, pf4bit, {0xFFFFFFFF, 0xFF111111, 0xFF000000}},
        {"grey 4, 0 is white", true, Page(2, 1, 0, {4}, 1), {0xF0}, pf4bit, {0xFF000000, 0xFFFFFFFF}},
        {"grey 8, 0 is white", true, Page(2, 1, 0, {8}, 2), {0, 200}, pf8bit, {0xFFFFFFFF, 0xFF373737}},
        {"palette 8", false,
         With(Page(2, 1, 3, {8}, 2), {tagColorMap, SHORT, std::vector<uint32_t>(768, 0x1200)}), {0, 1}, pf8bit, {0xFF121212, 0xFF121212}},
        {"palette 4", true,
         With(Page(3, 1, 3, {4}, 2), {tagColorMap, SHORT, [] {
                  // The ColorMap holds all reds, then all greens, then all blues, 16 of each for 4
                  // bits. Entries are 16-bit, so 0xFF00 shows as 0xFF and 0x8000 as 0x80. The
                  // bytes 0x12, 0x00 give the indices 1, 2 and 0, high nibble first: pure red,
                  // then 0x008040, then black.
                  std::vector<uint32_t> m(48, 0);
                  m[1] = 0xFF00;        // red of entry 1
                  m[16 + 2] = 0x8000;   // green of entry 2
                  m[32 + 2] = 0x4000;   // blue of entry 2
                  return m;
              }()}),
         {0x12, 0x00}, pf4bit, {0xFFFF0000, 0xFF008040, 0xFF000000}},
        {"RGB II", false, Page(2, 1, 2, {8, 8, 8}, 6), {1, 2, 3, 4, 5, 6}, pf24bit, {0xFF010203, 0xFF040506}},
        {"RGB MM, one BitsPerSample", true, Page(2, 1, 2, {8}, 6), {1, 2, 3, 4, 5, 6}, pf24bit, {0xFF010203, 0xFF040506}},
        {"RGB MM, SHORT width 640", true, Page(640, 1, 2, {8, 8, 8}, 1920), Bytes(1920, 9), pf24bit, {0xFF090909}},
        {"multi-strip, SHORT counts at an offset", false,
         With(With(With(Page(2, 3, 1, {8}, 0), {tagStripOffsets, LONG, {0, 2, 4}}), {tagStripByteCounts, SHORT, {2, 2, 2}}), {tagRowsPerStrip, SHORT, {1}}),
         {1, 2, 3, 4, 5, 6}, pf8bit, {0xFF010101, 0xFF020202, 0xFF030303}},
        {"two strips, SHORT tables inline", true,
         With(With(With(Page(1, 2, 1, {8}, 0), {tagStripOffsets, SHORT, {0, 1}}), {tagStripByteCounts, SHORT, {1, 1}}), {tagRowsPerStrip, SHORT, {1}}),
         {7, 8}, pf8bit, {0xFF070707, 0xFF080808}},
        {"no RowsPerStrip: one strip", false, Without(Page(2, 2, 1, {8}, 4), tagRowsPerStrip), {1, 2, 3, 4}, pf8bit,
         {0xFF010101, 0xFF020202, 0xFF030303}},
        {"strips padded beyond the row", false, With(Page(2, 2, 1, {8}, 8), {tagRowsPerStrip, SHORT, {2}}), {1, 2, 0, 0, 3, 4, 0, 0},
         pf8bit, {0xFF010101, 0xFF020202, 0xFF030303}},
    };
    // c.Big is passed to MakeTiff as its first argument; it is set in the cases named MM.
    for (const auto& c : cases) {
        TBitmap bitmap;
        ASSERT_EQ(Load(MakeTiff(c.Big, {TPage{c.Tags, c.Pixels}}), bitmap), "") << c.Name;
        EXPECT_EQ(bitmap.PixelFormat(), c.Format) << c.Name;
        const std::vector<uint32_t> px = Argb(bitmap);
        // Only the first Want.size() pixels are compared; the assertion stops px from being
        // indexed past its end.
        ASSERT_GE(px.size(), c.Want.size()) << c.Name;
        for (size_t i = 0; i < c.Want.size(); ++i)
            EXPECT_EQ(px[i], c.Want[i]) << c.Name << ", pixel " << i;
    }
}

TEST(TiffRead, Pages)
{
    const TPage first{Page(1, 1, 1, {8}, 1), {10}};
    const TPage second{Page(2, 1, 1, {8}, 2), {20, 30}};
    TBitmap bitmap;
    // With two pages the bitmap is the second one: it is 2 wide, and its pixel 1 is 30, which is
    // 0x1E.
    ASSERT_EQ(Load(MakeTiff(true, {first, second}), bitmap), "");
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(Argb(bitmap)[1], 0xFF1E1E1Eu);
    // A cycle back to the first page ends after the two pages.
    ASSERT_EQ(Load(MakeTiff(false, {first, second}, 10), bitmap), "");  // the first directory follows 2 bytes of pixels
    EXPECT_EQ(bitmap.Width(), 2);
    // No pages: no error, the target keeps what it held.
    EXPECT_EQ(Load({'I', 'I', 42, 0, 0, 0, 0, 0}, bitmap), "");
    EXPECT_EQ(bitmap.Width(), 2);
    // A 16-bit grey page is left undecoded without an error.
    EXPECT_EQ(Load(MakeTiff(false, {TPage{Page(1, 1, 1, {16}, 2), {1, 2}}}), bitmap), "");
    EXPECT_EQ(bitmap.Width(), 2);
    // A chain as long as the reader follows ends one page beyond what the loader shows.
    std::vector<TPage> many(TiffMaxPages, first);
    EXPECT_EQ(Load(MakeTiff(false, many), bitmap), "ERangeError: Range check error");
}

// Pages whose strips add up to more than the file holds name the same bytes again, and would have
// the reader decode one file's pixels up to 256 times over: the page that passes the file's size is
// refused.
TEST(TiffRead, PagesNamingTheSameStripsAreRefused)
{
    // Eight pixels by 64 rows at 8 bits is one strip of exactly 512 bytes, so a second page that
    // names the same strip asks for another 512 bytes the file does not have.
    Bytes file = MakeTiff(false, {TPage{Page(8, 64, 1, {8}, 512), Bytes(512, 9)}});
    // A copy of the first directory after it, as a second page.
    const uint32_t first = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte next offset; with eight
    // entries that is 2 + 96 + 4 = 102 bytes.
    const size_t length = 2 + 12 * size_t(file[first] | file[first + 1] << 8) + 4;
    const Bytes directory(file.begin() + first, file.begin() + first + length);
    // The copy is appended at the current end of the file, so that end becomes the second page's
    // offset.
    const uint32_t second = static_cast<uint32_t>(file.size());
    file.insert(file.end(), directory.begin(), directory.end());
    // The first directory's last four bytes, its next-directory offset, are overwritten
    // little-endian so that they point at the copy.
    for (int i = 0; i < 4; ++i)
        file[first + length - 4 + size_t(i)] = static_cast<uint8_t>(second >> (8 * i));

    TBitmap bitmap;
    // Load reports only the class and message; the direct call below passes a reason string, which
    // Load never does.
    EXPECT_EQ(Load(file, bitmap), "ETIFFImageData: Error reading Image Data");
    TTempDir dir;
    WriteAll(dir.File("twice.tif"), file);
    std::string reason;
    EXPECT_THROW(LoadTiffFile(dir.File("twice.tif"), bitmap, &reason), ETIFFImageData);
    EXPECT_EQ(reason, "the page's strips hold bytes that the file's other pages already took");
}

// The seventeen errors, with their messages as the user sees them.
TEST(TiffRead, Errors)
{
    // Six bytes are two 8-bit RGB pixels, the strip size the RGB cases declare.
    const Bytes rgb6 = {1, 2, 3, 4, 5, 6};
    struct {
        const char* Name;
        Bytes File;
        std::string Want;
    } const cases[] = {
        {"cut off before its directory", {'I', 'I', 42, 0, 0x00, 0x10, 0, 0, 1, 2, 3},
         "ETIFFTagError: Error reading tag Photometric interpretation"},
        {"no photometric", MakeTiff(false, {TPage{Without(Page(2, 1, 1, {8}, 2), tagPhotometricInterpretation), {1, 2}}}),
         "ETIFFTagError: Error reading tag Photometric interpretation"},
        {"photometric 5", MakeTiff(false, {TPage{Page(2, 1, 5, {8}, 2), {1, 2}}}),
         "ETIFFEvalError: Error evaluating Photometric interpretation5"},
        {"no width", MakeTiff(false, {TPage{Without(Page(2, 1, 1, {8}, 2), tagImageWidth), {1, 2}}}),
         "ETIFFTagImageWidth: Error reading tag Image Width"},
        {"no height", MakeTiff(false, {TPage{Without(Page(2, 1, 1, {8}, 2), tagImageLength), {1, 2}}}),
         "ETIFFTagImageHeight: Error reading tag Image Height"},
        {"bilevel, no compression tag", MakeTiff(false, {TPage{Without(Page(8, 1, 1, {1}, 1), tagCompression), {1}}}),
         "ETIFFTagCompression: Error reading tag Compression"},
        {"bilevel, compression 4", MakeTiff(false, {TPage{With(Page(8, 1, 1, {1}, 1), {tagCompression, SHORT, {4}}), {1}}}),
         "ETIFFBilevel: Error reading compressed bilevel Image"},
        {"grey, compressed", MakeTiff(false, {TPage{With(Page(2, 1, 1, {8}, 2), {tagCompression, SHORT, {5}}), {1, 2}}}),
         "ETIFFGrayError: Cant read compressed Gray Scale Image"},
        {"palette, compressed",
         MakeTiff(false, {TPage{With(With(Page(2, 1, 3, {8}, 2), {tagCompression, SHORT, {32773}}), {tagColorMap, SHORT, std::vector<uint32_t>(768)}), {1, 2}}}),
         "ETIFFColorPalette: Error reading compressed Color Pal. Image"},
        {"RGB, compressed", MakeTiff(false, {TPage{With(Page(2, 1, 2, {8, 8, 8}, 6), {tagCompression, SHORT, {8}}), rgb6}}),
         "ETIFFRGBFullColor: Error reading compressed RGB Full Color Image"},
        {"RGB without BitsPerSample", MakeTiff(false, {TPage{Page(2, 1, 2, {}, 6), rgb6}}),
         "ETIFFTagBitsPerSample: Error reading tag Bits per Sample"},
        {"RGB 8, 8, 16", MakeTiff(false, {TPage{Page(2, 1, 2, {8, 8, 16}, 6), rgb6}}),
         "ETIFFTagBitsPerSample8: Error: Bits per Sample (RGB) not 8"},
        {"palette without ColorMap", MakeTiff(false, {TPage{Page(2, 1, 3, {8}, 2), {1, 2}}}),
         "ETIFFTagColorTableOffset: Error reading tag Color Table Offset"},
        {"strip past the end of the file", MakeTiff(false, {TPage{With(Page(2, 1, 1, {8}, 2), {tagStripOffsets, LONG, {5000}}), {1, 2}}}),
         "ETIFFImageData: Error reading Image Data"},
        {"palette of 2 bits", MakeTiff(false, {TPage{With(Page(4, 1, 3, {2}, 1), {tagColorMap, SHORT, std::vector<uint32_t>(12)}), {1}}}),
         "ETIFFOutOfMemory: Out of Memory"},
        {"RowsPerStrip 0", MakeTiff(false, {TPage{With(Page(2, 1, 1, {8}, 2), {tagRowsPerStrip, SHORT, {0}}), {1, 2}}}),
         "ETIFFImageData: Error reading Image Data"},
        {"fewer bytes than the rows need", MakeTiff(false, {TPage{Page(4, 2, 1, {8}, 6), {1, 2, 3, 4, 5, 6}}}),
         "ETIFFImageData: Error reading Image Data"},
        // Each row is whole, but one strip of one row cannot hold four: what lies after it on the
        // heap must not be shown.
        {"one strip of one row for four rows", MakeTiff(false, {TPage{With(Page(2, 4, 1, {8}, 2), {tagRowsPerStrip, SHORT, {1}}), {1, 2}}}),
         "ETIFFImageData: Error reading Image Data"},
        {"strips adding up to more than the file", MakeTiff(false, {TPage{
             With(With(Page(2, 1, 1, {8}, 0), {tagStripOffsets, LONG, std::vector<uint32_t>(100, 0)}), {tagStripByteCounts, LONG, std::vector<uint32_t>(100, 0x7FFFFFFF)}), {1, 2}}}),
         "ETIFFImageData: Error reading Image Data"},
        {"no strips", MakeTiff(false, {TPage{Without(Page(2, 1, 1, {8}, 2), tagStripByteCounts), {1, 2}}}),
         "ETIFFImageData: Error reading Image Data"},
        {"width over 65535", MakeTiff(false, {TPage{With(Page(2, 1, 1, {8}, 2), {tagImageWidth, LONG, {70000}}), {1, 2}}}),
         "ERangeError: Range check error"},
        // Layouts the decoders do not read are refused instead of drawn sheared.
        {"RGBA", MakeTiff(false, {TPage{With(Page(1, 1, 2, {8, 8, 8, 8}, 4), {tagSamplesPerPixel, SHORT, {4}}), {1, 2, 3, 4}}}),
         "ETIFFTagBitsPerSample8: Error: Bits per Sample (RGB) not 8"},
        {"RGB with an extra sample", MakeTiff(false, {TPage{With(With(Page(2, 1, 2, {8, 8, 8}, 6), {tagSamplesPerPixel, SHORT, {3}}), {tagExtraSamples, SHORT, {2}}), rgb6}}),
         "ETIFFTagBitsPerSample8: Error: Bits per Sample (RGB) not 8"},
        {"RGB in separate planes",
         MakeTiff(false, {TPage{With(With(Page(2, 1, 2, {8, 8, 8}, 6), {tagSamplesPerPixel, SHORT, {3}}), {tagPlanarConfiguration, SHORT, {2}}), rgb6}}),
         "ETIFFImageData: Error reading Image Data"},
        {"grey with alpha", MakeTiff(false, {TPage{With(With(Page(1, 1, 1, {8, 8}, 2), {tagSamplesPerPixel, SHORT, {2}}), {tagExtraSamples, SHORT, {2}}), {1, 2}}}),
         "ETIFFTagBitsPerSample48: Error: Bits per Sample not 4 or 8"},
        {"palette with two samples", MakeTiff(false, {TPage{With(With(Page(1, 1, 3, {8}, 2), {tagSamplesPerPixel, SHORT, {2}}), {tagColorMap, SHORT, std::vector<uint32_t>(768)}), {1, 2}}}),
         "ETIFFTagBitsPerSample: Error reading tag Bits per Sample"},
    };
    // Each case gets a fresh bitmap, so an error case never sees a page left over from the case
    // before it.
    for (const auto& c : cases) {
        TBitmap bitmap;
        EXPECT_EQ(Load(c.File, bitmap), c.Want) << c.Name;
    }
    // A missing bilevel photometric cannot reach the bilevel decoder through the loader.
    TTempDir dir;
    // Through the loader a missing photometric tag reports ETIFFTagError, as in the "no
    // photometric" case, so the bilevel decoder is called directly to reach ETIFFTagPhotometric.
    WriteAll(dir.File("b.tif"), MakeTiff(false, {TPage{Without(Page(8, 1, 1, {1}, 1), tagPhotometricInterpretation), {1}}}));
    // The TIFF file object supplies page 0 of the file for the direct decoder call.
    TFileTiff file;
    file.SetFileName(dir.File("b.tif"));
    TBitmap bitmap;
    try {
        DecodeBilevel(dir.File("b.tif"), *file.GetPage(0), bitmap);
        ADD_FAILURE() << "no error";
    } catch (const ETIFFTagPhotometric& e) {
        EXPECT_EQ(e.Message(), "Error reading tag Photometric interpretation");
    }
    // Not a TIFF at all, or no file: two blanks before "not".
    WriteAll(dir.File("bad.tif"), {'I', 'I', 43, 0, 8, 0, 0, 0});
    try {
        // The header holds 43 where a TIFF has 42.
        LoadTiffFile(dir.File("bad.tif"), bitmap);
        ADD_FAILURE() << "no error";
    } catch (const ETIFFNoValidTiff& e) {
        EXPECT_EQ(e.Message(), "<" + dir.File("bad.tif") + "> is  not a Valid TIFF File");
    }
    try {
        // A file that does not exist is reported with the same exception class and the same
        // wording as a file that is not a TIFF.
        LoadTiffFile(dir.File("missing.tif"), bitmap);
        ADD_FAILURE() << "no error";
    } catch (const ETIFFNoValidTiff& e) {
        EXPECT_EQ(e.Message(), "<" + dir.File("missing.tif") + "> is  not a Valid TIFF File");
    }
}

// Pages the reader does not decode: the error (or its absence) stays as it is, and the reason says
// what the page really holds, in words the log shows.
TEST(TiffRead, UndecodedLayoutsSayWhy)
{
    const Bytes rgb6 = {1, 2, 3, 4, 5, 6};
    // The strip tags are dropped so that the tiled page carries only tile tags.
    const std::vector<TEntry> untiled = Without(Without(Page(16, 16, 1, {8}, 0), tagStripOffsets), tagStripByteCounts);
    // One 16 by 16 tile at offset 0 covers the whole 16 by 16 page, whose 256 pixel bytes follow
    // in the case below.
    const std::vector<TEntry> tiled =
        With(With(With(untiled, {tagTileWidth, SHORT, {16}}), {tagTileLength, SHORT, {16}}), {tagTileOffsets, LONG, {0}});
    struct {
        const char* Name;
        Bytes File;
        // The message part after ": " must also match what the direct call throws.
        std::string Error;  // class and fixed message, "" for none
        std::string Reason;
    } const cases[] = {
        {"grey of 2 bits", MakeTiff(false, {TPage{Page(4, 1, 1, {2}, 1), {0x1B}}}), "",
         "grey pages of 2 bits per sample are not read (only 1, 4 and 8)"},
        {"grey of 16 bits", MakeTiff(true, {TPage{Page(1, 1, 1, {16}, 2), {1, 2}}}), "",
         "grey pages of 16 bits per sample are not read (only 1, 4 and 8)"},
        {"palette of 2 bits", MakeTiff(false, {TPage{With(Page(4, 1, 3, {2}, 1), {tagColorMap, SHORT, std::vector<uint32_t>(12)}), {1}}}),
         "ETIFFOutOfMemory: Out of Memory", "palette pages of 2 bits per sample are not read (only 1, 4 and 8)"},
        {"tiled grey", MakeTiff(false, {TPage{tiled, Bytes(256, 7)}}), "ETIFFImageData: Error reading Image Data",
         "the page is stored in tiles, which this reader does not read"},
        {"RGB in separate planes",
         MakeTiff(false, {TPage{With(With(Page(2, 1, 2, {8, 8, 8}, 6), {tagSamplesPerPixel, SHORT, {3}}), {tagPlanarConfiguration, SHORT, {2}}), rgb6}}),
         "ETIFFImageData: Error reading Image Data",
         "the page keeps its colour samples in separate planes, which this reader does not read"},
        {"RGBA", MakeTiff(false, {TPage{With(Page(1, 1, 2, {8, 8, 8, 8}, 4), {tagSamplesPerPixel, SHORT, {4}}), {1, 2, 3, 4}}}),
         "ETIFFTagBitsPerSample8: Error: Bits per Sample (RGB) not 8", "the page has 4 samples per pixel where this reader reads 3"},
        {"grey with alpha", MakeTiff(false, {TPage{With(With(Page(1, 1, 1, {8, 8}, 2), {tagSamplesPerPixel, SHORT, {2}}), {tagExtraSamples, SHORT, {2}}), {1, 2}}}),
         "ETIFFTagBitsPerSample48: Error: Bits per Sample not 4 or 8",
         "the page has an extra sample per pixel (such as alpha), which this reader does not read"},
        {"bilevel with an extra sample",
         MakeTiff(false, {TPage{With(With(Page(8, 1, 1, {1}, 1), {tagSamplesPerPixel, SHORT, {1}}), {tagExtraSamples, SHORT, {2}}), {1}}}),
         "ETIFFTagBitsPerSample48: Error: Bits per Sample not 4 or 8",
         "the page has an extra sample per pixel (such as alpha), which this reader does not read"},
        {"grey of two samples", MakeTiff(false, {TPage{With(Page(1, 1, 1, {8}, 2), {tagSamplesPerPixel, SHORT, {2}}), {1, 2}}}),
         "ETIFFTagBitsPerSample48: Error: Bits per Sample not 4 or 8", "the page has 2 samples per pixel where this reader reads 1"},
        {"a strip past the end", MakeTiff(false, {TPage{With(Page(2, 1, 1, {8}, 2), {tagStripOffsets, LONG, {5000}}), {1, 2}}}),
         "ETIFFImageData: Error reading Image Data", "the page's strips reach past the end of the file"},
        {"a page that decodes", MakeTiff(false, {TPage{Page(2, 1, 1, {8}, 2), {1, 2}}}), "", ""},
    };
    // Each file is read twice: directly, with a reason string, to get the bare message and the
    // reason, and then through Load to get the class name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteAll(dir.File("t.tif"), c.File);
        TBitmap bitmap;
        std::string reason, error;
        try {
            LoadTiffFile(dir.File("t.tif"), bitmap, &reason);
        } catch (const Exception& e) {
            error = e.Message();
        }
        TBitmap again;
        const std::string classAndMessage = Load(c.File, again);
        EXPECT_EQ(classAndMessage, c.Error);
        // Removing the class and ": " from c.Error leaves what the direct call threw;
        // "ETIFFOutOfMemory: Out of Memory", for example, gives "Out of Memory".
        EXPECT_EQ(error, c.Error.empty() ? "" : c.Error.substr(c.Error.find(": ") + 2));
        EXPECT_EQ(reason, c.Reason);
        // The bitmap stays empty whenever there is a reason or an error; "grey of 2 bits" has a
        // reason but no error and must still leave it empty.
        EXPECT_EQ(bitmap.Empty(), c.Reason != "" || c.Error != "");
    }
}

// Files written by ImageMagick and libtiff's tools decode as libtiff decodes them.
struct TToolCase {
    const char* Name;
    int Channels;  // of the source: 1 grey, 3 RGB
    int Levels;    // distinct values per channel in the source
    std::vector<std::string> ConvertArgs;
    std::vector<std::string> TiffcpArgs;  // empty: no rewrite; {"tiffset"}: photometric set to 0 (0 is white)
    TPixelFormat Format;
};

TEST(TiffRead, ToolFilesMatchLibtiff)
{
    if (Convert().empty())
        GTEST_SKIP() << "ImageMagick is not installed";
    // tiffcp is checked once here; tiffset is checked in the one case that uses it.
    const bool haveTiffcp = HaveProgram("tiffcp");
    const TToolCase cases[] = {
        {"grey 8 LSB", 1, 256, {"-depth", "8", "-type", "Grayscale", "-endian", "LSB"}, {}, pf8bit},
        {"grey 8 MSB, strips of 2 rows", 1, 256, {"-depth", "8", "-type", "Grayscale", "-endian", "MSB", "-define", "tiff:rows-per-strip=2"}, {}, pf8bit},
        {"grey 4", 1, 16, {"-depth", "4", "-type", "Grayscale"}, {}, pf4bit},
        {"bilevel", 1, 2, {"-type", "Bilevel", "-depth", "1"}, {}, pf1bit},
        {"bilevel, 0 is white", 1, 2, {"-type", "Bilevel", "-depth", "1"}, {"tiffset"}, pf1bit},
        {"palette of 5 colours", 3, 5, {"-type", "Palette"}, {}, pf4bit},
        {"palette of 40 colours", 3, 40, {"-type", "Palette"}, {}, pf8bit},
        {"palette of two colours", 3, 2, {"-type", "Palette"}, {}, pf1bit},
        {"RGB LSB one strip", 3, 256, {"-type", "TrueColor", "-define", "tiff:rows-per-strip=64"}, {}, pf24bit},
        {"RGB MSB, strips of 3 rows", 3, 256, {"-type", "TrueColor", "-endian", "MSB", "-define", "tiff:rows-per-strip=3"}, {}, pf24bit},
        {"RGB rewritten big-endian, one row per strip", 3, 256, {"-type", "TrueColor"}, {"-c", "none", "-B", "-r", "1"}, pf24bit},
        {"grey rewritten little-endian, strips of 4", 1, 256, {"-depth", "8", "-type", "Grayscale"}, {"-c", "none", "-L", "-r", "4"}, pf8bit},
        {"palette rewritten, one row per strip", 3, 40, {"-type", "Palette"}, {"-c", "none", "-r", "1"}, pf8bit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The tiffset case also has non-empty TiffcpArgs, so it is skipped as well when tiffcp is
        // not installed.
        if (!c.TiffcpArgs.empty() && !haveTiffcp)
            continue;
        TTempDir dir;
        // A 13 by 7 source is small but wider than one byte of bilevel pixels, and seven rows do
        // not divide evenly into strips of 2, 3 or 4.
        const int w = 13, h = 7;
        std::vector<uint16_t> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < c.Channels; ++ch) {
                    // For palette sources every channel of a pixel takes (x + y) % Levels, so the
                    // image has at most Levels colours; other sources spread each channel over all
                    // levels.
                    const int k = c.Channels == 3 && c.Levels < 256 ? (x + y) % c.Levels : (x * 37 + y * 11 + ch * 101) % c.Levels;
                    // Level k is scaled to 0 to 255: with 16 levels k = 1 becomes 17 and k = 15
                    // becomes 255, and with 2 levels the values are 0 and 255.
                    s.push_back(static_cast<uint16_t>(c.Levels == 256 ? k : k * 255 / (c.Levels - 1)));
                }
        // Green is inverted so that palette colours are not grey: with 5 levels, k = 1 gives 63
        // and the pixel becomes R 63, G 192, B 63.
        if (c.Channels == 3 && c.Levels < 256)
            for (size_t i = 0; i < s.size(); i += 3)
                s[i + 1] = static_cast<uint16_t>(255 - s[i + 1]);
        WriteAll(dir.File("src.pam"), MakePam(w, h, c.Channels, 255, s));
        // The file is written uncompressed, since the reader refuses compressed strips, as the
        // Errors cases show.
        std::vector<std::string> args{Convert(), dir.File("src.pam"), "-compress", "none"};
        args.insert(args.end(), c.ConvertArgs.begin(), c.ConvertArgs.end());
        args.push_back("TIFF:" + dir.File("a.tif"));
        ASSERT_EQ(RunTool(args), 0);
        std::string file = dir.File("a.tif");
        if (c.TiffcpArgs == std::vector<std::string>{"tiffset"}) {
            if (!HaveProgram("tiffset"))
                continue;
            // Tag 262 is PhotometricInterpretation; setting it to 0 makes 0 white.
            ASSERT_EQ(RunTool({"tiffset", "-s", "262", "0", file}), 0);
        } else if (!c.TiffcpArgs.empty()) {
            std::vector<std::string> cp{"tiffcp"};
            cp.insert(cp.end(), c.TiffcpArgs.begin(), c.TiffcpArgs.end());
            cp.insert(cp.end(), {file, dir.File("b.tif")});
            ASSERT_EQ(RunTool(cp), 0);
            // From here on the rewritten copy is what gets decoded and compared.
            file = dir.File("b.tif");
        }
        TBitmap bitmap;
        ASSERT_NO_THROW(LoadTiffFile(file, bitmap));
        // This checks that the tool produced the layout the case is meant to test, before any
        // pixel is compared.
        EXPECT_EQ(bitmap.PixelFormat(), c.Format) << "fixture layout";
        // The reference has four 16-bit values per pixel.
        const std::vector<uint16_t> ref = ConvertRGBA16(dir, file);
        const std::vector<uint32_t> ours = Argb(bitmap);
        ASSERT_EQ(ref.size(), ours.size() * 4);
        for (size_t i = 0; i < ours.size(); ++i) {
            // The high byte of each 16-bit channel builds an opaque ARGB value, so a red of 0x3F3F
            // becomes 0x3F; the reference's alpha is ignored.
            const uint32_t want = 0xFF000000u | (uint32_t(ref[4 * i] >> 8) << 16) | (uint32_t(ref[4 * i + 1] >> 8) << 8) | (ref[4 * i + 2] >> 8);
            ASSERT_EQ(ours[i], want) << "pixel " << i;
        }
    }
}

TEST(TiffRead, UnsupportedToolLayoutsAreRefused)
{
    if (Convert().empty() || !HaveProgram("tiffcp"))
        GTEST_SKIP() << "ImageMagick or tiffcp is not installed";
    TTempDir dir;
    std::vector<uint16_t> rgba;
    // Twelve RGBA pixels fill the 4 by 3 source, with alpha values that vary from pixel to pixel.
    for (int i = 0; i < 12; ++i)
        rgba.insert(rgba.end(), {uint16_t(i * 20), uint16_t(i), uint16_t(255 - i), uint16_t(i * 10)});
    WriteAll(dir.File("src.pam"), MakePam(4, 3, 4, 255, rgba));
    ASSERT_EQ(RunTool({Convert(), dir.File("src.pam"), "-compress", "none", "TIFF:" + dir.File("rgba.tif")}), 0);
    // The same source with alpha removed gives the layout the reader does decode, which serves as
    // the control.
    ASSERT_EQ(RunTool({Convert(), dir.File("src.pam"), "-alpha", "off", "-compress", "none", "-type", "TrueColor",
                       "TIFF:" + dir.File("rgb.tif")}), 0);
    // tiffcp rewrites the control into separate colour planes.
    ASSERT_EQ(RunTool({"tiffcp", "-c", "none", "-p", "separate", dir.File("rgb.tif"), dir.File("planar.tif")}), 0);
    TBitmap bitmap;
    // These three outcomes match the hand-built "RGBA", "RGB in separate planes" and decodable RGB
    // cases.
    EXPECT_THROW(LoadTiffFile(dir.File("rgba.tif"), bitmap), ETIFFTagBitsPerSample8);
    EXPECT_THROW(LoadTiffFile(dir.File("planar.tif"), bitmap), ETIFFImageData);
    EXPECT_NO_THROW(LoadTiffFile(dir.File("rgb.tif"), bitmap));
}

// Each decode keeps its own tables: two threads decoding different palettes at once get what one gets.
TEST(TiffRead, TwoThreadsDecodeAlike)
{
    TTempDir dir;
    std::vector<std::string> files;
    for (int k = 0; k < 4; ++k) {
        std::vector<uint32_t> map(768);
        for (int i = 0; i < 256; ++i) {
            // Red steps by k + 1 per index, green falls from 255 and blue is k * 60, so the four
            // palettes differ wherever the red or blue entries differ.
            map[size_t(i)] = uint32_t((i * (k + 1)) % 256) << 8;
            map[size_t(256 + i)] = uint32_t(255 - i) << 8;
            map[size_t(512 + i)] = uint32_t(k * 60) << 8;
        }
        Bytes pixels(64 * 32);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + size_t(k));
        files.push_back(dir.File("p" + std::to_string(k) + ".tif"));
        // Odd k passes true to MakeTiff, so the files alternate between its two settings.
        WriteAll(files.back(), MakeTiff(k % 2 == 1, {TPage{With(Page(64, 32, 3, {8}, 64 * 32), {tagColorMap, SHORT, map}), pixels}}));
    }
    // The lambda decodes one file to ARGB values; the test passes only if no mismatches are
    // reported.
    EXPECT_EQ(ThreadedDecodeMismatches(files, 25, [](const std::string& File) {
                  TBitmap b;
                  LoadTiffFile(File, b);
                  return Argb(b);
              }),
              0);
}

}  // namespace
