// Every reader's memory grows in step with the counts a file controls: reading a file of 8N chunks,
// segments, datasets, entries or strips allocates about eight times what a file of N does, not the
// sixty-four times of a container copied whole at every element. Counted without a clock.
#include <gtest/gtest.h>

#include <functional>

#include "AllocationCount.h"
#include "JpegFixtures.h"
#include "PngTiffSupport.h"
#include "tiff_ReadTiff.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes PngOfTexts(int Count, bool Compressed)
{
    using namespace pngtest;
    std::vector<Bytes> chunks{Chunk("IHDR", IhdrData(1, 1, 8, PngColorGrey))};
    const Bytes plain = Chunk("tEXt", {'k', 0, 'v'});
    Bytes packed{'k', 0, 0};
    const Bytes z = Zlib({'v'});
    packed.insert(packed.end(), z.begin(), z.end());
    const Bytes compressed = Chunk("zTXt", packed);
    chunks.insert(chunks.end(), size_t(Count), Compressed ? compressed : plain);
    chunks.push_back(Chunk("IDAT", Zlib({0, 0x80})));
    chunks.push_back(Chunk("IEND", {}));
    return Png(chunks);
}

void ReadPng(const Bytes& File)
{
    TMemoryStream stream;
    stream.Bytes() = File;
    TPNGObject png;
    png.LoadFromStream(stream);
    ASSERT_GT(png.Chunks.Count(), 3u);
}

// A JPEG whose segments before the picture are Count comments.
Bytes JpegOfComments(int Count)
{
    Bytes out{0xFF, 0xD8};
    const Bytes comment = fx::Seg(0xFE, {'a', 'b'});
    for (int i = 0; i < Count; ++i)
        out.insert(out.end(), comment.begin(), comment.end());
    const Bytes tail = fx::JpegOf({});
    out.insert(out.end(), tail.begin() + 2, tail.end());
    return out;
}

void ReadJpegSegments(const Bytes& File)
{
    tJPegStructure s;
    ASSERT_TRUE(ScanJpegBytes(File.data(), File.size(), true, s));
    std::string comment;
    ReadJpegComment(s, comment);
    EXPECT_EQ(comment.size(), 2 * (s.Markers.size() - 1));
}

// One APP13 of Count datasets of one keyword letter each (at most 10,900 fit in a segment).
Bytes JpegOfDatasets(int Count)
{
    Bytes payload = fx::Str(std::string("Photoshop 3.0\0", 14));
    for (int i = 0; i < Count; ++i)
        payload.insert(payload.end(), {0x1C, 2, 25, 0, 1, uint8_t('a' + i % 26)});
    payload.push_back(0);
    return fx::JpegOf({fx::Seg(0xED, payload)});
}

void ReadDatasets(const Bytes& File)
{
    const tJPegStructure s = fx::Scan(File);
    tiptcField iptc;
    ASSERT_TRUE(ReadIptcData(s, iptc));
    EXPECT_EQ(iptc.Count, iptc.Entries.size());
}

// One EXIF segment whose IFD0 holds Count entries the reader keeps (within the 5,459 an APP1 holds).
Bytes JpegOfExifEntries(int Count)
{
    std::vector<fx::TEntry> entries;
    for (int i = 0; i < Count; ++i)
        entries.push_back(fx::Short(uint16_t(tagOrientation + i % 8), 1));
    return fx::JpegOf({fx::Seg(0xE1, fx::TExifWriter(true).Payload(fx::One(entries)))});
}

void ReadExif(const Bytes& File)
{
    const tJPegStructure s = fx::Scan(File);
    tExifTags tags;
    ASSERT_TRUE(ReadExifTags(s, tags));
    EXPECT_LE(tags.Count, MaxExifTags);
    tExifResultData result;
    FillExifResult(tags, result);
}

// An 8-bit grey page 4 pixels wide with one row in each of its Count strips.
Bytes TiffOfStrips(int Count)
{
    using namespace tifftest;
    std::vector<uint32_t> offsets, counts;
    for (int i = 0; i < Count; ++i) {
        offsets.push_back(uint32_t(4 * i));
        counts.push_back(4);
    }
    const std::vector<tifftest::TEntry> entries{{tagImageWidth, SHORT, {4}},
                                                {tagImageLength, SHORT, {uint32_t(Count)}},
                                                {tagBitsPerSample, SHORT, {8}},
                                                {tagCompression, SHORT, {1}},
                                                {tagPhotometricInterpretation, SHORT, {1}},
                                                {tagStripOffsets, LONG, offsets},
                                                {tagRowsPerStrip, SHORT, {1}},
                                                {tagStripByteCounts, LONG, counts}};
    return MakeTiff(false, {TPage{entries, Bytes(size_t(4) * size_t(Count), 0x55)}});
}

TEST(ReaderGrowth, EightTimesTheCountAllocatesAboutEightTimesTheBytes)
{
    TTempDir dir;
    struct TCase {
        const char* Name;
        int N;
        std::function<Bytes(int)> Make;
        // Reads the bytes as the viewer reads such a file.
        std::function<void(const Bytes&)> Read;
    };
    const auto readTiff = [&dir](const Bytes& File) {
        const std::string name = dir.File("strips.tif");
        pngtest::WriteAll(name, File);
        TBitmap bitmap;
        LoadTiffFile(name, bitmap);
        EXPECT_EQ(bitmap.Width(), 4);
    };
    const TCase cases[] = {
        {"PNG text chunks", 12500, [](int N) { return PngOfTexts(N, false); }, ReadPng},
        {"PNG compressed text chunks", 2500, [](int N) { return PngOfTexts(N, true); }, ReadPng},
        {"JPEG segments", 8000, JpegOfComments, ReadJpegSegments},
        {"IPTC datasets", 1300, JpegOfDatasets, ReadDatasets},
        {"EXIF entries", 640, JpegOfExifEntries, ReadExif},
        {"TIFF strips", 8000, TiffOfStrips, readTiff},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        uint64_t bytes[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const Bytes file = c.Make(i == 0 ? c.N : 8 * c.N);
            TAllocationCount count;
            c.Read(file);
            bytes[i] = count.Bytes();
        }
        ASSERT_GT(bytes[0], 0u);
        // Linear growth gives about 8, a list copied at every element about 64.
        EXPECT_LT(double(bytes[1]) / double(bytes[0]), 12.0) << bytes[0] << " bytes for N, " << bytes[1] << " for 8N";
    }
}

}  // namespace
