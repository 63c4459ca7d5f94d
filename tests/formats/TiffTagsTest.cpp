// TIFF structure: header and byte order, directory entries, strip tables in their own field
// types, and directory chains that end.
#include <gtest/gtest.h>

#include "PngTiffSupport.h"
#include "tiff_ReadTiffTags.h"

using namespace tifftest;
using pngtest::WriteAll;

namespace {

TEST(TiffTags, SwapLong) { EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u); }

TEST(TiffTags, Header)
{
    // Each case gives the file bytes and the expected validity, byte order and page count; bytes 0
    // and 1 name the order, bytes 2 and 3 hold 42 in that order, and bytes 4 to 7 hold the first
    // directory's offset.
    struct {
        const char* Name;
        Bytes Data;
        bool Valid;
        // The invalid cases with II or an unrecognised order all expect Little to be true.
        bool Little;
        // The last case expects one page: its first directory offset reads as 255 (FF 00 00 00 in
        // II order), which is past the 8-byte file, yet the header still counts as valid.
        int Pages;
    } const cases[] = {
        {"II, first IFD 0", {'I', 'I', 42, 0, 0, 0, 0, 0}, true, true, 0},
        {"MM, first IFD 0", {'M', 'M', 0, 42, 0, 0, 0, 0}, true, false, 0},
        {"wrong magic", {'I', 'I', 43, 0, 0, 0, 0, 0}, false, true, 0},
        {"unknown order", {'X', 'X', 42, 0, 0, 0, 0, 0}, false, true, 0},
        {"seven bytes", {'I', 'I', 42, 0, 0, 0, 0}, false, true, 0},
        {"first IFD past the end", {'I', 'I', 42, 0, 0xFF, 0, 0, 0}, true, true, 1},
    };
    TTempDir dir;
    // All cases share one file name, so each case rewrites the file and reads it with a fresh
    // TFileTiff, and nothing carries over between cases.
    for (const auto& c : cases) {
        WriteAll(dir.File("h.tif"), c.Data);
        TFileTiff file;
        file.SetFileName(dir.File("h.tif"));
        EXPECT_EQ(file.Valid, c.Valid) << c.Name;
        EXPECT_EQ(file.LittleEndian, c.Little) << c.Name;
        EXPECT_EQ(file.PageCount(), c.Pages) << c.Name;
    }
    TFileTiff missing;
    missing.SetFileName(dir.File("none.tif"));
    EXPECT_FALSE(missing.Valid);
}

TEST(TiffTags, EntriesInBothByteOrders)
{
    TTempDir dir;
    // The same page is written once little-endian and once big-endian, and every expectation must
    // hold for both.
    for (bool big : {false, true}) {
        // There are five entries in mixed field types, with ImageWidth given twice, so EntryCount
        // counts both while FindTag reports the later value.
        const TPage page{{{tagImageWidth, SHORT, {640}},
                          {tagImageLength, LONG, {3}},
                          {tagPhotometricInterpretation, SHORT, {1}},
                          {tagBitsPerSample, BYTE, {8}},
                          {tagImageWidth, SHORT, {641}}},
                         {}};
        WriteAll(dir.File("e.tif"), MakeTiff(big, {page}));
        TFileTiff file;
        file.SetFileName(dir.File("e.tif"));
        ASSERT_EQ(file.PageCount(), 1);
        const TGraphicTiff* p = file.GetPage(0);
        EXPECT_EQ(p->EntryCount, 5);
        // The last entry of a tag wins.
        EXPECT_EQ(p->FindTag(tagImageWidth)->Value, 641u);
        EXPECT_EQ(p->FindTag(tagImageLength)->Value, 3u);
        EXPECT_EQ(p->FindTag(tagBitsPerSample)->Value, 8u);
        EXPECT_EQ(p->FindTag(999), nullptr);
        EXPECT_EQ(file.GetPage(1), nullptr);
    }
    // MM SHORT 640 stands in the leading bytes of the value field: 02 80 00 00.
    const Bytes mm = MakeTiff(true, {TPage{{{tagImageWidth, SHORT, {640}}}, {}}});
    // The first entry starts at byte 10, after the 8-byte header and the 2-byte entry count, and
    // its value field begins 8 bytes into the entry, at bytes 18 to 21.
    EXPECT_EQ(Bytes(mm.begin() + 18, mm.begin() + 22), (Bytes{0x02, 0x80, 0x00, 0x00}));
}

TEST(TiffTags, StripTablesInTheirOwnTypes)
{
    // Offsets and counts each keep their own type and count: SHORT pairs fit the 4-byte value
    // field, while three values sit in a separate table. Tables of different lengths, or a
    // RATIONAL offsets type, give no strips.
    struct {
        const char* Name;
        TEntry Offsets;
        TEntry Counts;
        std::vector<TTiffStrip> Want;  // offsets relative to the pixel data
    } const cases[] = {
        {"LONG count 1", {tagStripOffsets, LONG, {0}}, {tagStripByteCounts, LONG, {6}}, {{0, 6}}},
        {"SHORT count 1", {tagStripOffsets, SHORT, {0}}, {tagStripByteCounts, SHORT, {6}}, {{0, 6}}},
        {"SHORT pair inline", {tagStripOffsets, SHORT, {0, 3}}, {tagStripByteCounts, SHORT, {3, 3}}, {{0, 3}, {3, 3}}},
        {"LONG offsets, SHORT counts", {tagStripOffsets, LONG, {0, 2, 4}}, {tagStripByteCounts, SHORT, {2, 2, 2}}, {{0, 2}, {2, 2}, {4, 2}}},
        {"LONG both", {tagStripOffsets, LONG, {0, 2, 4}}, {tagStripByteCounts, LONG, {2, 2, 2}}, {{0, 2}, {2, 2}, {4, 2}}},
        {"counts differ", {tagStripOffsets, LONG, {0, 3}}, {tagStripByteCounts, LONG, {6}}, {}},
        {"RATIONAL type", {tagStripOffsets, 5, {0}}, {tagStripByteCounts, LONG, {6}}, {}},
    };
    TTempDir dir;
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(Format("%s %s", c.Name, big ? "MM" : "II"));
            // Six zero bytes of pixel data follow the header, so a stored offset of 0 reads back
            // as 8.
            WriteAll(dir.File("s.tif"), MakeTiff(big, {TPage{{c.Offsets, c.Counts}, Bytes(6, 0)}}));
            TFileTiff file;
            file.SetFileName(dir.File("s.tif"));
            ASSERT_EQ(file.PageCount(), 1);
            const TGraphicTiff* p = file.GetPage(0);
            ASSERT_EQ(p->StripCount(), c.Want.size());
            for (uint32_t i = 0; i < p->StripCount(); ++i) {
                // Adding the 8-byte header turns the relative offsets into file offsets.
                EXPECT_EQ(p->GetStrip(i)->Offset, c.Want[i].Offset + 8);
                EXPECT_EQ(p->GetStrip(i)->ByteCount, c.Want[i].ByteCount);
            }
            // Asking for the strip one past the last gives nullptr.
            EXPECT_EQ(p->GetStrip(p->StripCount()), nullptr);
        }
    }
}

TEST(TiffTags, StripTableOutsideTheFileGivesNoStrips)
{
    TTempDir dir;
    // Three LONG offsets do not fit in the entry, so its value field holds the table's offset; 8 +
    // 4 + 2 + 8 steps over the header, the pixel area, the entry count and the first entry's tag,
    // type and count.
    Bytes data = MakeTiff(false, {TPage{{{tagStripOffsets, LONG, {0, 1, 2}}, {tagStripByteCounts, LONG, {1, 1, 1}}}, Bytes(3, 0)}});
    // Point the StripOffsets table far past the end.
    data[8 + 4 + 2 + 8] = 0xF0;
    // In II order, F0 FF are the low two bytes, so the table offset becomes at least 0xFFF0, far
    // past this small file.
    data[8 + 4 + 2 + 9] = 0xFF;
    WriteAll(dir.File("o.tif"), data);
    TFileTiff file;
    file.SetFileName(dir.File("o.tif"));
    ASSERT_EQ(file.PageCount(), 1);
    // A table that cannot be read yields no strips at all rather than a partial list.
    EXPECT_EQ(file.GetPage(0)->StripCount(), 0u);
}

TEST(TiffTags, ChainsEnd)
{
    TTempDir dir;
    const TPage page{{{tagImageWidth, SHORT, {1}}}, {}};
    // The last directory points back at the first: two pages, then the chain ends.
    WriteAll(dir.File("c.tif"), MakeTiff(false, {page, page}, 8));
    TFileTiff cycle;
    cycle.SetFileName(dir.File("c.tif"));
    EXPECT_EQ(cycle.PageCount(), 2);
    // A directory pointing at itself.
    Bytes self = MakeTiff(false, {page});
    // Byte 20 is the low byte of the next-directory offset that follows the single 12-byte entry,
    // so setting it to 8 in II order points the directory at itself.
    self[8 + 2 + 12] = 8;
    WriteAll(dir.File("self.tif"), self);
    TFileTiff one;
    one.SetFileName(dir.File("self.tif"));
    EXPECT_EQ(one.PageCount(), 1);
    // A long chain stops one page after the last the loader can show.
    std::vector<TPage> many(300, page);
    // 300 directories exceed TiffMaxPages, so the count is capped at that value.
    WriteAll(dir.File("many.tif"), MakeTiff(false, many));
    TFileTiff chain;
    chain.SetFileName(dir.File("many.tif"));
    EXPECT_EQ(chain.PageCount(), TiffMaxPages);
}

}  // namespace
