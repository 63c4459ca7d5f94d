// PNG chunks: CRC, Paeth, pixel sizes, the chunk classes' reading and writing, header checks,
// limits on what a file may make us allocate, and the fixed messages of the PNG errors.
#include <gtest/gtest.h>

#include "AllocationCount.h"
#include "PngTiffSupport.h"

using namespace pngtest;

namespace {

// The CRC of a chunk covers its type and data, so a data-less IEND always carries the same CRC,
// 0xAE426082; a null pointer with length zero is enough to compute it.
TEST(PngShared, CrcOfIend)
{
    EXPECT_EQ(ChunkCrc("IEND", nullptr, 0), 0xAE426082u);
    const uint8_t data[] = {1, 2, 3};
    // A zero-length run leaves the running value as it was, whatever it is.
    EXPECT_EQ(UpdateCrc(0x12345678u, data, 0), 0x12345678u);
}

// Short runs go through the table, long ones through zlib: both give the standard CRC-32, also
// when a run is fed in pieces of either kind.
TEST(PngShared, CrcTableAndLongRunsAgree)
{
    // Entries of the standard reflected CRC-32 table (polynomial 0xEDB88320); entry 0 is zero, so
    // entries 1 and 255 are the first ones that show the polynomial.
    EXPECT_EQ(MakeCrcTable()[1], 0x77073096u);
    EXPECT_EQ(MakeCrcTable()[255], 0x2D02EF8Du);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // UpdateCrc neither starts nor ends with an inversion: the caller seeds 0xFFFFFFFF and inverts
    // the result, which gives the standard check value 0xCBF43926 for "123456789".
    EXPECT_EQ(~UpdateCrc(0xFFFFFFFFu, check, sizeof(check)), 0xCBF43926u);
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    const uint32_t whole = UpdateCrc(0xFFFFFFFFu, data.data(), data.size());
    // zlib's crc32 seeded with 0 inverts on its own at both ends, so it is compared against the
    // inverted running value.
    EXPECT_EQ(~whole, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    // Several piece sizes: 7, 15 and 16 do not divide 1000, so their last pieces are 6, 10 and 8
    // bytes long, and a run switches between short and long pieces.
    for (size_t piece : {size_t(1), size_t(7), size_t(15), size_t(16), size_t(100)}) {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += piece)
            crc = UpdateCrc(crc, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
}

// Paeth takes p = a + b - c and picks whichever of a, b, c lies nearest p, ties going to a, then
// to b. Worked: 3,6,5 gives p 4, distances 1,2,1, so a; 100,50,120 gives p 30, distances 70,20,90,
// so b.
TEST(PngShared, PaethPrefersLeftThenAboveThenUpperLeft)
{
    struct {
        uint8_t A, B, C, Want;
    } const cases[] = {{3, 6, 5, 3}, {6, 3, 5, 3}, {0, 5, 5, 0}, {10, 20, 30, 10}, {20, 10, 0, 20}, {100, 50, 120, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(PaethPredictor(c.A, c.B, c.C), c.Want) << int(c.A) << "," << int(c.B) << "," << int(c.C);
    // a=6, b=3, c=5: pb and pc tie at 1, pa is 2: b wins.
    EXPECT_EQ(PaethPredictor(6, 3, 5), 3);
}

// Bits per row are pixels times channels times depth, rounded up to whole bytes. RGB at 16 bits is
// 48 bits a pixel, 3 pixels 18 bytes; 9 one-bit grey pixels need 2 bytes; colour type 5 is no PNG
// type and gives 0.
TEST(PngShared, BytesForPixels)
{
    struct {
        int64_t Pixels;
        uint8_t Type, Depth;
        int64_t Want;
    } const cases[] = {{3, 0, 1, 1}, {3, 2, 16, 18}, {3, 5, 8, 0}, {9, 0, 1, 2}, {5, 3, 2, 2}, {3, 4, 16, 12}, {3, 6, 8, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(BytesForPixels(c.Pixels, c.Type, c.Depth), c.Want);
}

// Each error text is compared character for character, its \r\n breaks included, so any change of
// wording fails here.
TEST(PngShared, MessagesAreVerbatim)
{
    struct {
        const char* Class;
        const char* Actual;
        const char* Want;
    } const cases[] = {
        {"EPngError", EPngErrorCompatibleText, "The chunks must be compatible to be assigned."},
        {"EPngError", EPngErrorPaletteEntryText, "There is no such palette entry."},
        {"EPngError", EPngErrorResizeText,
         "The \"Portable Network Graphics\" image can not be resize by changing width and height properties. Try "
         "assigning the image from a bitmap."},
        {"EPNGOutMemory", EPNGOutMemoryText,
         "Some operation could not be performed because the system is out of resources. Close some windows and try again."},
        {"EPngUnexpectedEnd", EPngUnexpectedEndText,
         "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file."},
        {"EPngInvalidCRC", EPngInvalidCRCText,
         "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)"},
        {"EPngInvalidIHDR", EPngInvalidIHDRText,
         "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) "
         "might be corrupted"},
        {"EPNGMissingMultipleIDAT", EPNGMissingMultipleIDATText,
         "This \"Portable Network Graphics\" image is invalid because it has missing image parts."},
        {"EPNGZLIBError", EPNGZLIBErrorText,
         "Could not decompress the image because it contains invalid compressed data.\r\n Description: "},
        {"EPNGInvalidPalette", EPNGInvalidPaletteText, "The \"Portable Network Graphics\" image contains an invalid palette."},
        {"EPNGInvalidFileHeader", EPNGInvalidFileHeaderText,
         "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
         "header. This file may be corruped, try obtaining it again."},
        {"EPNGIHDRNotFirst", EPNGIHDRNotFirstText,
         "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the first)"},
        {"EPNGSizeExceeds", EPNGSizeExceedsText,
         "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the "
         "maximum size, which is 65535 pixels length."},
        {"EPNGUnknownCriticalChunk", EPNGUnknownCriticalChunkText,
         "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded."},
        {"EPNGUnknownCompression", EPNGUnknownCompressionText,
         "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be "
         "decoded."},
        {"EPNGUnknownInterlace", EPNGUnknownInterlaceText,
         "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded."},
        {"EPNGNoImageData", EPNGNoImageDataText, "This \"Portable Network Graphics\" image contains no data."},
        {"EPNGHeaderNotPresent", EPNGHeaderNotPresentText,
         "This operation is not valid because the current image contains no valid header."},
    };
    // EXPECT_STREQ compares the strings' content, not their addresses; the class name only labels
    // a failure.
    for (const auto& c : cases)
        EXPECT_STREQ(c.Actual, c.Want) << c.Class;
}

// Loads Data and answers the class of what it raised ("" when nothing) with its message.
std::string LoadError(const Bytes& Data, std::string* Message = nullptr, TPNGObject* Into = nullptr)
{
    // A caller that wants to inspect what was loaded passes its own object; otherwise a local one
    // is used and thrown away.
    TPNGObject own;
    TPNGObject& png = Into ? *Into : own;
    try {
        // Only exceptions derived from Exception are caught; anything else leaves the test.
        LoadPng(png, Data);
    } catch (const Exception& e) {
        if (Message)
            *Message = e.Message();
// dynamic_cast also matches derived classes, so the first class in the list that the exception is,
// or derives from, is the one named.
#define PNG_CLASS(E) \
    if (dynamic_cast<const E*>(&e)) \
        return #E;
        PNG_CLASS(EPngError) PNG_CLASS(EPNGOutMemory) PNG_CLASS(EPngUnexpectedEnd) PNG_CLASS(EPngInvalidCRC)
        PNG_CLASS(EPngInvalidIHDR) PNG_CLASS(EPNGMissingMultipleIDAT) PNG_CLASS(EPNGZLIBError)
        PNG_CLASS(EPNGInvalidPalette) PNG_CLASS(EPNGInvalidFileHeader) PNG_CLASS(EPNGIHDRNotFirst)
        PNG_CLASS(EPNGSizeExceeds) PNG_CLASS(EPNGUnknownCriticalChunk) PNG_CLASS(EPNGUnknownCompression)
        PNG_CLASS(EPNGUnknownInterlace) PNG_CLASS(EPNGNoImageData) PNG_CLASS(EPNGHeaderNotPresent)
#undef PNG_CLASS
        return "other";
    }
    // An empty string means the load raised nothing.
    return "";
}

// Builds signature, IHDR, the extra chunks in order, one IDAT and IEND. The IDAT inflates to two
// zero bytes, which is a whole 1x1 8-bit picture: one filter byte and one sample.
Bytes WithHeader(const Bytes& Ihdr, const std::vector<Bytes>& More = {})
{
    std::vector<Bytes> chunks{Chunk("IHDR", Ihdr)};
    chunks.insert(chunks.end(), More.begin(), More.end());
    chunks.push_back(Chunk("IDAT", Zlib(Bytes(2, 0))));
    chunks.push_back(Chunk("IEND", {}));
    return Png(chunks);
}

// Each case breaks one IHDR field and names the class its check raises.
TEST(PngHeaderChunk, ChecksInOrder)
{
    // IHDR data is 13 bytes: width and height, four bytes each, then depth, colour type,
    // compression, filter and interlace.
    Bytes shortIhdr = IhdrData(1, 1, 8, PngColorGrey);
    // Dropping the interlace byte leaves 12 bytes, too short to be a header.
    shortIhdr.pop_back();
    struct {
        const char* Name;
        Bytes Ihdr;
        std::string Want;
    } const cases[] = {
        {"12 bytes", shortIhdr, "EPngInvalidIHDR"},
        {"width 65536", IhdrData(65536, 1, 8, PngColorGrey), "EPNGSizeExceeds"},
        {"height 65536", IhdrData(1, 65536, 8, PngColorGrey), "EPNGSizeExceeds"},
        {"compression 1", [] { Bytes d = IhdrData(1, 1, 8, PngColorGrey); d[10] = 1; return d; }(),
         "EPNGUnknownCompression"},
        {"interlace 2", IhdrData(1, 1, 8, PngColorGrey, 2), "EPNGUnknownInterlace"},
        {"width 0", IhdrData(0, 1, 8, PngColorGrey), "EPngInvalidIHDR"},
        {"height 0", IhdrData(1, 0, 8, PngColorGrey), "EPngInvalidIHDR"},
        {"type 1", IhdrData(1, 1, 8, 1), "EPngInvalidIHDR"},
        {"type 5", IhdrData(1, 1, 8, 5), "EPngInvalidIHDR"},
        {"type 7", IhdrData(1, 1, 8, 7), "EPngInvalidIHDR"},
        {"RGB depth 4", IhdrData(1, 1, 4, PngColorRGB), "EPngInvalidIHDR"},
        {"palette depth 16", IhdrData(1, 1, 16, PngColorPalette), "EPngInvalidIHDR"},
        {"grey depth 3", IhdrData(1, 1, 3, PngColorGrey), "EPngInvalidIHDR"},
        {"grey+alpha depth 4", IhdrData(1, 1, 4, PngColorGreyAlpha), "EPngInvalidIHDR"},
        {"RGBA depth 1", IhdrData(1, 1, 1, PngColorRGBAlpha), "EPngInvalidIHDR"},
    };
    // The picture data is the same for every case; only the header decides the error.
    for (const auto& c : cases)
        EXPECT_EQ(LoadError(WithHeader(c.Ihdr)), c.Want) << c.Name;
}

// 65535 is the largest side accepted; 65536 raised EPNGSizeExceeds above.
TEST(PngHeaderChunk, WidestImageIsAccepted)
{
    // 65535 x 1: the side limit holds and the pixel cap is far away.
    TPNGObject png;
    // Bytes(65536, 0) is the one row: its filter byte and 65535 eight-bit samples.
    EXPECT_EQ(LoadError(SimplePng(65535, 1, 8, PngColorGrey, Bytes(65536, 0)), nullptr, &png), "");
    EXPECT_EQ(png.Width(), 65535);
}

// A later IHDR is refused even with valid fields; this one would ask for 5000*5000*8 = 200,000,000
// bytes of pixels.
TEST(PngHeaderChunk, SecondHeaderIsRefused)
{
    EXPECT_EQ(LoadError(WithHeader(IhdrData(1, 1, 8, PngColorGrey),
                                   {Chunk("IHDR", IhdrData(5000, 5000, 16, PngColorRGBAlpha))})),
              "EPngInvalidIHDR");
}

// PLTE length must be a multiple of three and hold at most 256 entries: 9 bytes give 3 entries, 10
// is no multiple, 771 would be 257 entries, 768 is exactly 256.
TEST(PngPalette, LengthRules)
{
    struct {
        size_t Bytes;
        std::string Want;
        int Count;
    } const cases[] = {{9, "", 3}, {10, "EPNGInvalidPalette", 0}, {771, "EPNGInvalidPalette", 0}, {768, "", 256}};
    for (const auto& c : cases) {
        TPNGObject png;
        Bytes plte(c.Bytes);
        // Byte i holds i, so entry 1 is red 3, green 4, blue 5, which the checks below read back.
        for (size_t i = 0; i < plte.size(); ++i)
            plte[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(LoadError(WithHeader(IhdrData(1, 1, 8, PngColorPalette), {Chunk("PLTE", plte)}), nullptr, &png),
                  c.Want)
            << c.Bytes;
        if (c.Want.empty()) {
            ASSERT_NE(png.Chunks.ItemFromClass<TChunkPLTE>(), nullptr);
            EXPECT_EQ(png.Chunks.ItemFromClass<TChunkPLTE>()->Count, c.Count);
            const TRGBQuad q = png.Chunks.ItemFromClass<TChunkPLTE>()->GetPaletteItem(1);
            EXPECT_EQ(q.rgbRed, 3);
            EXPECT_EQ(q.rgbBlue, 5);
        }
    }
}

// Nine bytes give entries 0 to 2, so index 3 lies beyond the count.
TEST(PngPalette, EntryBeyondCountRaises)
{
    TPNGObject png;
    LoadPng(png, WithHeader(IhdrData(1, 1, 8, PngColorPalette), {Chunk("PLTE", Bytes(9, 1))}));
    try {
        png.Chunks.ItemFromClass<TChunkPLTE>()->GetPaletteItem(3);
        // Reached only when nothing was raised; an exception of another class leaves the test with
        // an error.
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), "There is no such palette entry.");
    }
}

// A two-entry palette with four alpha tables, each naming the flag and the transparency mode it
// leads to.
TEST(PngTransparency, PaletteValues)
{
    const Bytes plte = {10, 20, 30, 40, 50, 60};
    struct {
        Bytes Trns;
        bool Bit;
        TTransparencyMode Mode;
    } const cases[] = {{{0}, true, tmBit}, {{0, 0}, false, tmPartial}, {{255, 128}, true, tmBit}, {{128, 64}, false, tmPartial}};
    for (const auto& c : cases) {
        TPNGObject png;
        LoadPng(png, WithHeader(IhdrData(1, 1, 8, PngColorPalette), {Chunk("PLTE", plte), Chunk("tRNS", c.Trns)}));
        auto* trns = png.Chunks.ItemFromClass<TChunktRNS>();
        EXPECT_EQ(trns->BitTransparency, c.Bit);
        EXPECT_EQ(png.TransparencyMode(), c.Mode);
    }
    TPNGObject png;
    // One alpha value of 0 makes the first palette entry, 10,20,30, the transparent colour.
    LoadPng(png, WithHeader(IhdrData(1, 1, 8, PngColorPalette), {Chunk("PLTE", plte), Chunk("tRNS", {0})}));
    EXPECT_EQ(png.TransparentColor(), RGB(10, 20, 30));
    // 257 alpha values for a two-entry palette are refused as a palette fault.
    EXPECT_EQ(
        LoadError(WithHeader(IhdrData(1, 1, 8, PngColorPalette), {Chunk("PLTE", plte), Chunk("tRNS", Bytes(257, 0))})),
        "EPNGInvalidPalette");
}

// The key is scaled to eight bits as pixels are: 15 is the largest 4-bit grey, so it shows as 255.
TEST(PngTransparency, KeyColourShowsAsDecoded)
{
    // A 4-bit grey key of 15 is white on screen, not (15, 15, 15).
    TPNGObject png;
    // Row {0, 0xF0}: filter None, then one byte packing the two 4-bit pixels 15 and 0.
    LoadPng(png, SimplePng(2, 1, 4, PngColorGrey, {0, 0xF0}, {Chunk("tRNS", {0, 15})}));
    EXPECT_EQ(png.TransparentColor(), clWhite);
    TPNGObject rgb;
    // A 16-bit key shows by the high byte of each channel: 0x1234, 0x5678, 0x9ABC give 0x12, 0x56,
    // 0x9A; Bytes(7, 0) is the filter byte and one six-byte pixel.
    LoadPng(rgb, SimplePng(1, 1, 16, PngColorRGB, Bytes(7, 0), {Chunk("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})}));
    EXPECT_EQ(rgb.TransparentColor(), RGB(0x12, 0x56, 0x9A));
}

// tIME is seven bytes: a big-endian year (0x07D4 = 2004), then month, day, hour, minute, second.
TEST(PngTime, LoadAndSave)
{
    TPNGObject png;
    LoadPng(png, WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("tIME", {7, 0xD4, 5, 6, 7, 8, 9})}));
    auto* time = png.Chunks.ItemFromClass<TChunktIME>();
    EXPECT_EQ(time->Year, 2004);
    EXPECT_EQ(time->Second, 9);
    TMemoryStream out;
    time->SaveToStream(out);
    // The written chunk begins with its four-byte length and four-byte type, so bytes 8 and 9 are
    // the year.
    EXPECT_EQ(Bytes(out.Bytes().begin() + 8, out.Bytes().begin() + 10), (Bytes{0x07, 0xD4}));

    TPNGObject six;
    // Six bytes instead of seven: the fields are not read and the year stays 0.
    LoadPng(six, WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("tIME", {7, 0xD4, 5, 6, 7, 8})}));
    EXPECT_EQ(six.Chunks.ItemFromClass<TChunktIME>()->Year, 0);
}

// Keyword bytes followed by Rest; no separator is added, so callers put the zero byte in Rest
// themselves.
Bytes TextData(const std::string& Keyword, const Bytes& Rest)
{
    Bytes d(Keyword.begin(), Keyword.end());
    d.insert(d.end(), Rest.begin(), Rest.end());
    return d;
}

// tEXt is keyword, zero, text; zTXt is keyword, zero, compression method 0, then zlib data, hence
// the two zero bytes.
TEST(PngText, PlainAndCompressed)
{
    const std::string longText(1000, 'x');
    Bytes ztxt = TextData("Comment", {0, 0});
    const Bytes z = Zlib(Bytes(longText.begin(), longText.end()));
    ztxt.insert(ztxt.end(), z.begin(), z.end());
    // Text that would inflate beyond the limit is dropped, not inflated.
    Bytes bomb = TextData("Bomb", {0, 0});
    const Bytes big = Zlib(Bytes(PngMaxTextSize + 1, 'a'));
    bomb.insert(bomb.end(), big.begin(), big.end());
    TPNGObject png;
    LoadPng(png, WithHeader(IhdrData(1, 1, 8, PngColorGrey),
                            {Chunk("tEXt", TextData("Title", {0, 'a', 'b'})), Chunk("zTXt", ztxt),
                             Chunk("tEXt", TextData("NoSeparator", {})), Chunk("zTXt", bomb)}));
    // zTXt chunks are found through TChunktEXt too, since a compressed text is a text class as
    // well.
    std::vector<TChunktEXt*> texts;
    for (uint32_t i = 0; i < png.Chunks.Count(); ++i)
        if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks.GetItem(i)))
            texts.push_back(t);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0]->Keyword, "Title");
    EXPECT_EQ(texts[0]->Text, "ab");
    EXPECT_EQ(texts[1]->Keyword, "Comment");
    EXPECT_EQ(texts[1]->Text, longText);
    EXPECT_EQ(texts[2]->Keyword, "NoSeparator");
    EXPECT_EQ(texts[2]->Text, "");
    EXPECT_EQ(texts[3]->Keyword, "Bomb");
    EXPECT_EQ(texts[3]->Text, "");

    // Written back and read again, the compressed text is whole.
    TMemoryStream out;
    png.SaveToStream(out);
    TPNGObject again;
    LoadPng(again, out.Bytes());
    // Index 2 is the zTXt: IHDR and the first tEXt come before it, and the chunk order survives a
    // save and a reload.
    EXPECT_EQ(dynamic_cast<TChunkzTXt*>(again.Chunks.GetItem(2))->Text, longText);
}

// Ten kilobytes of compressed text can hold ten megabytes: the texts of one picture share one limit,
// so many such chunks cannot add up to gigabytes. A new load starts with the whole limit again.
TEST(PngText, CompressedTextsShareOneLimit)
{
    auto ztxt = [](const std::string& Keyword, size_t Size) {
        Bytes d = TextData(Keyword, {0, 0});
        const Bytes z = Zlib(Bytes(Size, 'a'));
        d.insert(d.end(), z.begin(), z.end());
        return Chunk("zTXt", d);
    };
    // Half the limit plus one: the first text fits, leaving less than half, so the second cannot,
    // while 100 bytes still fit.
    const size_t big = PngMaxTextSize / 2 + 1;
    const Bytes file =
        WithHeader(IhdrData(1, 1, 8, PngColorGrey), {ztxt("one", big), ztxt("two", big), ztxt("three", 100)});
    TPNGObject png;
    // The same object is loaded twice and must give the same sizes, so the shared budget starts
    // again with every load.
    for (int load = 0; load < 2; ++load) {
        LoadPng(png, file);
        std::vector<size_t> sizes;
        for (uint32_t i = 0; i < png.Chunks.Count(); ++i)
            if (auto* t = dynamic_cast<TChunkzTXt*>(png.Chunks.GetItem(i)))
                sizes.push_back(t->Text.size());
        EXPECT_EQ(sizes, (std::vector<size_t>{big, 0, 100})) << "load " << load;
    }
}

// Each chunk of a bomb inflates to just past the text limit and is refused: what it inflated counts
// against the picture's inflation limit all the same, so a file of many such chunks (600 in 20 MB
// took a minute) costs no more than that limit, and the texts after it are not inflated.
TEST(PngText, RefusedTextsSpendTheInflationLimit)
{
    Bytes bomb = TextData("Bomb", {0, 0});
    const Bytes big = Zlib(Bytes(PngMaxTextSize + 1, 'a'));
    bomb.insert(bomb.end(), big.begin(), big.end());
    Bytes small = TextData("After", {0, 0});
    const Bytes z = Zlib({'s', 'm', 'a', 'l', 'l'});
    small.insert(small.end(), z.begin(), z.end());
    // 64 bombs, each just past the text limit, then one small text at the end.
    std::vector<Bytes> chunks(64, Chunk("zTXt", bomb));
    chunks.push_back(Chunk("zTXt", small));
    const Bytes file = WithHeader(IhdrData(1, 1, 8, PngColorGrey), chunks);

    TPNGObject png;
    uint64_t allocated = 0;
    {
        // Counts the bytes allocated while this object is alive.
        TAllocationCount count;
        LoadPng(png, file);
        allocated = count.Bytes();
    }
    // The text under way grows by doubling, so the limit is allocated about twice over; the file is
    // held once in the stream and once in the chunks. Without the limit it is 2 GB.
    EXPECT_LT(allocated, 3 * PngMaxInflateSize + 2 * file.size()) << allocated;
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < png.Chunks.Count(); ++i)
        if (auto* t = dynamic_cast<TChunkzTXt*>(png.Chunks.GetItem(i)))
            texts.push_back(t->Text);
    // All 65 texts are empty, the small one too, because the bombs have spent the inflation limit
    // before it.
    EXPECT_EQ(texts, std::vector<std::string>(65, std::string())) << "refused, and the limit is spent";
    // The picture itself still loads.
    EXPECT_EQ(png.Width(), 1);
}

TEST(PngGamma, TablesFromGama)
{
    TPNGObject png;
    // 100000 means a file gamma of 1.0. The expected values fit 255*(v/255)^(1/2.2): 128 gives
    // 0.502^0.4545 = 0.731, so 186.
    LoadPng(png, WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("gAMA", {0, 0x01, 0x86, 0xA0})}));  // 100000
    const std::pair<int, int> want[] = {{0, 0}, {1, 21}, {17, 74}, {68, 140}, {128, 186}, {204, 230}, {255, 255}};
    for (const auto& w : want)
        EXPECT_EQ(png.SampleGamma[static_cast<size_t>(w.first)], w.second) << w.first;
    // InverseGamma undoes the table: 186 goes back to 128.
    EXPECT_EQ(png.InverseGamma[186], 128);

    TPNGObject identity;
    // 45455 times 2.2 is about 100000, so the exponent is about 1 and every sample maps to itself.
    LoadPng(identity, WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("gAMA", {0, 0, 0xB1, 0x8F})}));  // 45455
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(identity.SampleGamma[static_cast<size_t>(i)], i);
}

// A gAMA chunk that holds no gamma (wrong length, or 0) is ignored: a palette picture shows its
// own colours instead of black, and the chunk is written back byte for byte.
TEST(PngGamma, InvalidGamaIsIgnoredAndKept)
{
    const Bytes palette = {200, 100, 50, 10, 20, 30};
    // With palette entries 200,100,50 and 10,20,30, the pixels read as opaque 0xFFC86432 and
    // 0xFF0A141E whenever the gamma chunk is ignored.
    const Bytes rows = {0, 0x01};  // one row: filter None, pixel 0 then pixel 1 (4 bits each)
    const struct {
        const char* Name;
        Bytes Gama;
    } cases[] = {{"no bytes", {}}, {"three bytes", {0, 1, 0x86}}, {"five bytes", {0, 1, 0x86, 0xA0, 0}},
                 {"gamma 0", {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes gama = Chunk("gAMA", c.Gama);
        // The gAMA chunk comes before PLTE, so it is met before the palette it would have
        // darkened.
        const Bytes file = SimplePng(2, 1, 4, PngColorPalette, rows, {gama, Chunk("PLTE", palette)});
        TPNGObject png;
        ASSERT_EQ(LoadError(file, nullptr, &png), "");
        EXPECT_EQ(Pixels(png), (std::vector<uint32_t>{0xFFC86432u, 0xFF0A141Eu}));
        TMemoryStream out;
        png.SaveToStream(out);
        const Bytes& written = out.Bytes();
        // The chunk, its CRC included, must be found in the output byte for byte.
        EXPECT_NE(std::search(written.begin(), written.end(), gama.begin(), gama.end()), written.end());
        const Bytes plte = Chunk("PLTE", palette);
        EXPECT_NE(std::search(written.begin(), written.end(), plte.begin(), plte.end()), written.end());
        // A copy of the picture keeps the chunk as it is too.
        TPNGObject copy;
        // Assign copies the picture; its save must equal the original's byte for byte.
        copy.Assign(&png);
        TMemoryStream copied;
        copy.SaveToStream(copied);
        EXPECT_EQ(copied.Bytes(), written);
    }
}

// The case of a chunk type's first letter marks it: lowercase "prIv" is ancillary and kept,
// uppercase "PRIV" is critical and, being unknown, refused.
TEST(PngChunkList, UnknownChunks)
{
    const Bytes privateData = {1, 2, 3, 4, 5};
    const Bytes file = WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("prIv", privateData)});
    TPNGObject png;
    LoadPng(png, file);
    // Index 1 is right after IHDR, where WithHeader put the extra chunk.
    ASSERT_EQ(png.Chunks.GetItem(1)->Name, "prIv");
    TMemoryStream out;
    png.SaveToStream(out);
    const Bytes written = Chunk("prIv", privateData);
    EXPECT_NE(std::search(out.Bytes().begin(), out.Bytes().end(), written.begin(), written.end()), out.Bytes().end());

    EXPECT_EQ(LoadError(WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("PRIV", privateData)})),
              "EPNGUnknownCriticalChunk");
}

TEST(PngChunkList, LengthsAreCheckedBeforeAllocation)
{
    // A text chunk that claims a gigabyte in a file of a few dozen bytes, and one past the PNG limit.
    Bytes huge = WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("tEXt", {'a', 0, 'b'})});
    // 8 signature bytes plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC) put this on
    // the high byte of the tEXt length.
    const size_t at = 8 + 25;
    huge[at] = 0x40;  // length 0x40000003
    EXPECT_EQ(LoadError(huge), "EPngUnexpectedEnd");
    // 0x80000003 is past the 2^31-1 chunk limit; both lengths must fail as a short file rather
    // than be allocated.
    huge[at] = 0x80;
    EXPECT_EQ(LoadError(huge), "EPngUnexpectedEnd");
    // The same for an image data chunk after the first, which is skipped.
    Bytes tooLong = SimplePng(1, 1, 8, PngColorGrey, {0, 0});
    const Bytes extra = Chunk("IDAT", {1});
    // The IEND chunk is the last 12 bytes, so the extra IDAT goes just before it.
    tooLong.insert(tooLong.end() - 12, extra.begin(), extra.end());
    // This index is the first byte of the extra chunk's length, making it 0xFF000001.
    tooLong[tooLong.size() - 12 - extra.size()] = 0xFF;
    EXPECT_EQ(LoadError(tooLong), "EPngUnexpectedEnd");
}

// The chunk list owns its chunks: what is replaced or cut off is freed, what is removed is handed over.
TEST(PngChunkList, Accessors)
{
    TPNGObject png;
    TPNGList& list = png.Chunks;
    EXPECT_EQ(list.Owner, &png);
    // Add returns a raw pointer; the list keeps ownership.
    TChunk* header = list.Add(std::make_unique<TChunkIHDR>(&png));
    TChunk* text = list.Add(std::make_unique<TChunktEXt>(&png));
    list.Add(std::make_unique<TChunkzTXt>(&png));
    // Index 3 is past the three chunks and gives null rather than raising.
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.ItemFromClass<TChunktEXt>(), text);
    EXPECT_EQ(list.ItemFromClass<TChunkIHDR>(), header);
    EXPECT_EQ(list.ItemFromClass<TChunkPLTE>(), nullptr);

    list.SetItem(1, std::make_unique<TChunkIEND>(&png));  // the text chunk is freed
    EXPECT_EQ(list.GetItem(1)->Name, "IEND");
    // ItemFromClass returns the first chunk of the class or a class derived from it.
    EXPECT_EQ(list.ItemFromClass<TChunktEXt>(), list.GetItem(2)) << "a compressed text is a text too";
    // The new chunk is not stored and is freed with its unique_ptr.
    list.SetItem(7, std::make_unique<TChunkIEND>(&png));  // beyond the list: nothing happens
    EXPECT_EQ(list.Count(), 3u);

    // Remove hands ownership back to the caller; removing a chunk no longer in the list gives
    // null.
    std::unique_ptr<TChunk> removed = list.Remove(list.GetItem(2));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->Name, "zTXt");
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Remove(removed.get()), nullptr);

    list.SetSize(1);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetItem(0), header);
    // Growing the list fills the new places with null.
    list.SetSize(3);
    EXPECT_EQ(list.GetItem(2), nullptr);
}

TEST(PngChunkList, CrcMismatchRaises)
{
    Bytes file = WithHeader(IhdrData(1, 1, 8, PngColorGrey), {Chunk("tEXt", {'a', 0, 'b'})});
    // 8 + 25 + 8 skips the signature, the IHDR chunk and the tEXt length and type, landing on its
    // first data byte; one flipped bit breaks the CRC.
    file[8 + 25 + 8] ^= 1;
    EXPECT_EQ(LoadError(file), "EPngInvalidCRC");
}

TEST(PngChunkList, AssignAcrossClassesRaises)
{
    TPNGObject png;
    TChunkPLTE plte(&png);
    TChunkgAMA gama(&png);
    std::string message;
    try {
        // If nothing is raised, message stays empty and the check below fails.
        plte.Assign(&gama);
    } catch (const EPngError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "The chunks must be compatible to be assigned.");
}

}  // namespace
