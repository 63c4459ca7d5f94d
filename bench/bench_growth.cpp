// Whether the time to open a file grows in step with the counts the file controls: a PNG of N and 8N
// small text chunks, a JPEG of N and 8N segments before its picture, an EXIF block of N and 8N IFD
// entries and an uncompressed TIFF of N and 8N strips, each opened as the viewer opens it, the
// resources of a plug-in module of N and 8N numbered pairs as the catalogue reads them, an EXIF
// block of N and 8N preview streams nested in each other's headers, one of N and 8N PNG pictures
// that share one chain of chunks, an extended XMP of N and 8N overlapping pieces that hold
// pictures, one of N and 8N words that begin like a picture in base64 and hold none and one of a
// picture's base64 text of N and 8N characters, as a save clears them. The program ends with each
// reader's ratio of the 8N time to the N time, measured in the same run: about 8 when the time is
// linear, about 64 when it is quadratic. Run the pairs alternately:
//     bench_growth --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "Modules.h"
#include "PSPIPL.h"
#include "pixtaJPegExif.h"
#include "pixtaJPegPreviews.h"
#include "pngcodec.h"
#include "tiff_ReadTiff.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The counts: N and 8N for each reader, the larger within what the format allows (a JPEG keeps at
// most 65535 segments, an APP1 payload holds at most 5459 IFD entries, a TIFF page 65535 rows, a
// module's resource section 16 MB). The goal for every ratio: below 12.
constexpr int PngChunks = 25000;
constexpr int JpegSegments = 8000;
constexpr int ExifEntries = 640;
constexpr int TiffStrips = 8000;
constexpr int ModulePairs = 20000;
constexpr int NestedStreams = 200;  // 8N fills an APP1 payload
constexpr int NestedPngs = 100;     // 8N nearly fills an APP1 payload
constexpr int XmpPieces = 50;
// Runs of base64 text in extended XMP, 8N about 4 MB of it: words that each begin like a picture
// and hold none, and one picture's text. The goal for these: below 9.
constexpr int XmpLookAlikes = 37450;
constexpr int XmpPictureText = 512 * 1024;

void PutBE16(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V >> 8), uint8_t(V)}); }
void PutBE32(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)}); }
void PutLE16(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8)}); }
void PutLE32(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}); }

// The fixture of a benchmark's argument: made by Make at the first run with that argument and kept
// for the repetitions.
template <auto Make>
const auto& FixtureFor(const benchmark::State& State)
{
    static std::map<int64_t, decltype(Make(0))> made;
    auto& fixture = made[State.range(0)];
    if (fixture.empty())
        fixture = Make(int(State.range(0)));
    return fixture;
}

// ---- PNG ----

void PutChunk(Bytes& Out, const char* Type, const Bytes& Data)
{
    PutBE32(Out, uint32_t(Data.size()));
    const size_t start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    PutBE32(Out, uint32_t(crc32(0, Out.data() + start, uInt(Out.size() - start))));
}

// A 1 x 1 grey picture with Count tEXt chunks of one letter each before its image data.
Bytes PngWithTextChunks(int Count)
{
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBE32(header, 1);
    PutBE32(header, 1);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    for (int i = 0; i < Count; ++i)
        PutChunk(out, "tEXt", {'k', 0, uint8_t('a' + i % 26)});
    const Bytes row{0, 0x80};
    uLongf size = compressBound(uLong(row.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, row.data(), uLong(row.size()), 9);
    packed.resize(size);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

void BM_PngTextChunks(benchmark::State& State)
{
    const Bytes& file = FixtureFor<PngWithTextChunks>(State);
    uint32_t chunks = 0;
    for (auto _ : State) {
        TMemoryStream stream;
        stream.Bytes() = file;
        TPNGObject png;
        png.LoadFromStream(stream);
        chunks = png.Chunks.Count();
    }
    State.counters["chunks"] = chunks;
}
BENCHMARK(BM_PngTextChunks)->Arg(PngChunks)->Arg(8 * PngChunks)->Unit(benchmark::kMillisecond);

// ---- JPEG segments ----

Bytes Segment(uint8_t Code, const Bytes& Payload)
{
    Bytes out{0xFF, Code};
    PutBE16(out, uint32_t(Payload.size() + 2));
    out.insert(out.end(), Payload.begin(), Payload.end());
    return out;
}

// A 16 x 16 grey picture with Segments before it, in place of the encoder's JFIF segment.
Bytes SmallJpegAfter(const Bytes& Segments)
{
    std::vector<uint32_t> pixels(16 * 16, 0xFF808080u);
    const Bytes encoded = TJPEGImage::EncodePixels(pixels.data(), 16, 16, 90);
    Bytes out{0xFF, 0xD8};
    out.insert(out.end(), Segments.begin(), Segments.end());
    // The encoding after its SOI and JFIF segment.
    const size_t rest = 4 + (size_t{encoded[4]} << 8 | encoded[5]);
    out.insert(out.end(), encoded.begin() + ptrdiff_t(rest), encoded.end());
    return out;
}

// A small encoded picture with Count segments before it, by turns a comment, an IPTC block of one
// keyword and an APP2 of four bytes.
Bytes JpegWithSegments(int Count)
{
    Bytes iptc{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, 0x1C, 2, 25, 0, 2, 'h', 'i'};
    const Bytes kinds[] = {Segment(0xFE, {'a', 'b'}), Segment(0xED, iptc), Segment(0xE2, {1, 2, 3, 4})};
    Bytes segments;
    for (int i = 0; i < Count; ++i)
        segments.insert(segments.end(), kinds[i % 3].begin(), kinds[i % 3].end());
    return SmallJpegAfter(segments);
}

// What opening a JPEG reads: the segments and the decode, then the comment, EXIF and IPTC.
void OpenJpeg(const Bytes& File)
{
    TMemoryStream stream;
    stream.Bytes() = File;
    TBitmap bitmap;
    tJPegStructure s;
    ReadJpegStream(&stream, 0, &bitmap, s);
    std::string comment;
    ReadJpegComment(s, comment);
    tExifTags tags;
    ReadExifTags(s, tags);
    tExifResultData exif;
    FillExifResult(tags, exif);
    tiptcField iptc;
    ReadIptcData(s, iptc);
    benchmark::DoNotOptimize(iptc.Count);
}

void BM_JpegSegments(benchmark::State& State)
{
    const Bytes& file = FixtureFor<JpegWithSegments>(State);
    for (auto _ : State)
        OpenJpeg(file);
}
BENCHMARK(BM_JpegSegments)->Arg(JpegSegments)->Arg(8 * JpegSegments)->Unit(benchmark::kMillisecond);

// ---- EXIF entries ----

// A JPEG whose one EXIF segment has an IFD0 of Count entries: eight tags a camera writes, then
// entries of a type the reader does not keep (it keeps at most 300 tags, so kept entries would end
// the walk early), which it still has to walk past.
Bytes JpegWithExifEntries(int Count)
{
    Bytes t{'I', 'I', 42, 0};
    PutLE32(t, 8);
    PutLE16(t, uint32_t(Count));
    const uint16_t shorts[] = {tagOrientation, tagResolutionUnit, tagISOSpeedRatings, tagExposureProgram,
                               tagMeteringMode, tagFlash, tagExposureMode, tagWhiteBalance};
    for (int i = 0; i < Count; ++i) {
        const bool kept = i < 8;
        PutLE16(t, kept ? shorts[i] : uint32_t(50000 + i % 1000));
        PutLE16(t, kept ? 3 : 0);  // SHORT, or no type at all
        PutLE32(t, 1);
        PutLE32(t, kept ? 1 : 0);
    }
    PutLE32(t, 0);
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return SmallJpegAfter(Segment(0xE1, payload));
}

void BM_ExifEntries(benchmark::State& State)
{
    const Bytes& file = FixtureFor<JpegWithExifEntries>(State);
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(file.data(), file.size(), false, s);
        tExifTags tags;
        ReadExifTags(s, tags);
        tExifResultData exif;
        FillExifResult(tags, exif);
        benchmark::DoNotOptimize(exif.Orientation);
    }
}
BENCHMARK(BM_ExifEntries)->Arg(ExifEntries)->Arg(8 * ExifEntries)->Unit(benchmark::kMicrosecond);

// ---- Nested preview streams ----

// A TIFF header and an IFD0 of Count UNDEFINED entries, each with a value of Size bytes of its own,
// the values (which the caller adds) one after another behind the IFD.
Bytes TiffWithValues(uint32_t Count, uint32_t Size)
{
    const uint32_t first = 8 + 2 + 12 * Count + 4;
    Bytes t{'I', 'I', 42, 0};
    PutLE32(t, 8);
    PutLE16(t, Count);
    for (uint32_t i = 0; i < Count; ++i) {
        PutLE16(t, 40000 + i);
        PutLE16(t, 7);  // UNDEFINED
        PutLE32(t, Size);
        PutLE32(t, first + Size * i);
    }
    PutLE32(t, 0);
    return t;
}

// A small picture behind an EXIF segment of the TIFF data.
Bytes JpegWithExif(const Bytes& Tiff)
{
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), Tiff.begin(), Tiff.end());
    return SmallJpegAfter(Segment(0xE1, payload));
}

// Reads the file and clears its pictures as a save does, each round.
void ClearPictures(benchmark::State& State, const Bytes& File)
{
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(File.data(), File.size(), true, s);
        if (!RemoveEmbeddedPreviews(s, false))
            State.SkipWithError("no picture was cleared");
    }
}

// A JPEG whose one EXIF segment has an IFD0 of Count entries, each with an 8-byte value of its own,
// the values one after another. A stream starts at each value and runs, through an APP0 that holds
// the streams after it, to a frame and a scan all of them share: 20 bytes of scan data per stream,
// stuffed FF 00 pairs. Each stream is cleared up to its value's end, and the rest of it is searched
// again for the stream after it, Count times over.
Bytes JpegWithNestedStreams(int Count)
{
    const uint32_t n = uint32_t(Count), chain = 8 + 2 + 12 * n + 4, frame = chain + 8 * n;
    Bytes t = TiffWithValues(n, 8);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = chain + 8 * i;
        t.insert(t.end(), {0xFF, 0xD8, 0xFF, 0xE0});
        PutBE16(t, frame - (at + 2) - 2);
        t.insert(t.end(), {0, 0});
    }
    t.insert(t.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    t.insert(t.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    for (uint32_t i = 0; i < 10 * n; ++i)
        t.insert(t.end(), {0xFF, 0x00});
    t.insert(t.end(), {0xFF, 0xD9});
    return JpegWithExif(t);
}

void BM_NestedPreviewStreams(benchmark::State& State) { ClearPictures(State, FixtureFor<JpegWithNestedStreams>(State)); }
BENCHMARK(BM_NestedPreviewStreams)->Arg(NestedStreams)->Arg(8 * NestedStreams)->Unit(benchmark::kMicrosecond);

// ---- Nested PNG streams ----

// A JPEG whose one EXIF segment has an IFD0 of Count entries, each with a value of its own that
// begins a PNG picture: the signature, IHDR and a chunk that reaches over the values after it to
// a chain of Count empty chunks all of them share, and IEND. Each picture is cleared up to its
// value's end, and the rest of it is searched again for the picture after it, Count times over.
Bytes JpegWithNestedPngs(int Count)
{
    const uint32_t n = uint32_t(Count), value = 8 + 25 + 8, chain = 8 + 2 + 12 * n + 4, shared = chain + value * n;
    Bytes t = TiffWithValues(n, value);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = chain + value * i;
        t.insert(t.end(), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
        PutBE32(t, 13);
        t.insert(t.end(), {'I', 'H', 'D', 'R'});
        PutBE32(t, 1);
        PutBE32(t, 1);
        t.insert(t.end(), {8, 0, 0, 0, 0});
        PutBE32(t, 0);  // the CRC, which the search does not check
        // A chunk whose data and CRC reach to the shared chain.
        PutBE32(t, shared - (at + 33 + 8) - 4);
        t.insert(t.end(), {'s', 'k', 'I', 'p'});
    }
    // The chain begins with (empty) image data: a PNG without any is no picture.
    for (uint32_t i = 0; i < n; ++i) {
        PutBE32(t, 0);
        const char* type = i == 0 ? "IDAT" : "tEXt";
        t.insert(t.end(), type, type + 4);
        t.insert(t.end(), {0, 0, 0, 0});
    }
    PutBE32(t, 0);
    t.insert(t.end(), {'I', 'E', 'N', 'D', 0, 0, 0, 0});
    return JpegWithExif(t);
}

void BM_NestedPngStreams(benchmark::State& State) { ClearPictures(State, FixtureFor<JpegWithNestedPngs>(State)); }
BENCHMARK(BM_NestedPngStreams)->Arg(NestedPngs)->Arg(8 * NestedPngs)->Unit(benchmark::kMicrosecond);

// ---- Extended XMP pieces ----

std::string Base64Of(const Bytes& B)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i + 3 <= B.size(); i += 3) {
        const uint32_t v = uint32_t(B[i]) << 16 | uint32_t(B[i + 1]) << 8 | B[i + 2];
        for (int k = 3; k >= 0; --k)
            out += digits[(v >> (6 * k)) & 63];
    }
    return out;
}

// The smallest JPEG stream a decoder could show, in base64: start, a frame header and a scan
// header of one component and two bytes of scan data, whatever text follows.
const std::string SmallestPictureText = Base64Of({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1,
                                                  1, 0, 0, 63, 0, 0x55, 0x55});

// A small picture whose extended XMP holds Value as the text of one property.
Bytes JpegWithXmpValue(const std::string& Value)
{
    const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description xmlns:my=\"http://example.com/my/\"><my:Note>" +
                             Value + "</my:Note></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string id("http://ns.adobe.com/xmp/extension/\0", 35), guid(32, 'A');
    constexpr size_t Piece = 65000;
    Bytes segments;
    for (size_t at = 0; at < text.size(); at += Piece) {
        Bytes payload(id.begin(), id.end());
        payload.insert(payload.end(), guid.begin(), guid.end());
        PutBE32(payload, uint32_t(text.size()));
        PutBE32(payload, uint32_t(at));
        const std::string piece = text.substr(at, Piece);
        payload.insert(payload.end(), piece.begin(), piece.end());
        const Bytes segment = Segment(0xE1, payload);
        segments.insert(segments.end(), segment.begin(), segment.end());
    }
    return SmallJpegAfter(segments);
}

// An extended XMP whose pieces make one text of Count words after one another, each of which
// begins like a JPEG in base64 and holds none (as "/9j/4AAQSkZJRg" names one), so that every word
// of the one run of base64 text is looked at as a picture and found to be none: 13 characters
// each, so that the words begin at each place within a group of four characters by turns.
Bytes JpegWithXmpLookAlikes(int Count)
{
    std::string words;
    words.reserve(size_t(Count) * 14);
    for (int i = 0; i < Count; ++i)
        words += "/9j/4AAQSkZJR ";
    return JpegWithXmpValue(words);
}

// An extended XMP whose one property holds a picture of Size characters of base64 text, as a
// phone keeps its original or a depth map: the smallest JPEG stream's headers, scan data that
// holds no marker, its end.
Bytes JpegWithXmpPicture(int Size)
{
    Bytes picture = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    const size_t bytes = size_t(Size) / 4 * 3;
    for (uint32_t i = 0; picture.size() + 2 < bytes; ++i)
        picture.push_back(uint8_t((i * 2654435761u) >> 24) & 0x7F);
    picture.insert(picture.end(), {0xFF, 0xD9});
    return JpegWithXmpValue(Base64Of(picture));
}

void BM_XmpLookAlikes(benchmark::State& State)
{
    const Bytes& file = FixtureFor<JpegWithXmpLookAlikes>(State);
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(file.data(), file.size(), true, s);
        if (RemoveEmbeddedPreviews(s, false))
            State.SkipWithError("a word that only names a picture was taken for one");
    }
}
BENCHMARK(BM_XmpLookAlikes)->Arg(XmpLookAlikes)->Arg(8 * XmpLookAlikes)->Unit(benchmark::kMicrosecond);

void BM_XmpPictureText(benchmark::State& State) { ClearPictures(State, FixtureFor<JpegWithXmpPicture>(State)); }
BENCHMARK(BM_XmpPictureText)->Arg(XmpPictureText)->Arg(8 * XmpPictureText)->Unit(benchmark::kMicrosecond);

// A JPEG with an extended XMP of Count pieces of 1000 bytes, each beginning 900 bytes after the one
// before with other bytes where they overlap, so that they make no one text: each piece holds a
// picture's base64 text, which is overwritten with spaces in every piece it lies in.
Bytes JpegWithXmpPieces(int Count)
{
    const std::string id("http://ns.adobe.com/xmp/extension/\0", 35), guid(32, 'A');
    const uint32_t total = uint32_t(Count) * 900 + 100;
    Bytes segments;
    for (int i = 0; i < Count; ++i) {
        std::string piece = "<my:P" + std::to_string(i) + ">" + SmallestPictureText;
        while (piece.size() < 990)
            piece += char('A' + (i + piece.size()) % 26);
        piece += "</my:P>\n ";
        piece.resize(1000, ' ');
        Bytes payload(id.begin(), id.end());
        payload.insert(payload.end(), guid.begin(), guid.end());
        PutBE32(payload, total);
        PutBE32(payload, uint32_t(i) * 900);
        payload.insert(payload.end(), piece.begin(), piece.end());
        const Bytes segment = Segment(0xE1, payload);
        segments.insert(segments.end(), segment.begin(), segment.end());
    }
    return SmallJpegAfter(segments);
}

void BM_ExtendedXmpPieces(benchmark::State& State) { ClearPictures(State, FixtureFor<JpegWithXmpPieces>(State)); }
BENCHMARK(BM_ExtendedXmpPieces)->Arg(XmpPieces)->Arg(8 * XmpPieces)->Unit(benchmark::kMicrosecond);

// ---- TIFF strips ----

// Where the TIFF of Count strips is written: in the temporary folder, for this run only.
std::string TiffPath(int Count)
{
    return (std::filesystem::temp_directory_path() /
            ("pixta-bench-strips-" + std::to_string(::getpid()) + "-" + std::to_string(Count) + ".tif"))
        .string();
}

// An 8-bit grey "II" picture 4 pixels wide and Count rows high, one row per strip, written to
// TiffPath(Count).
std::string TiffWithStrips(int Count)
{
    const uint32_t strips = uint32_t(Count), rowBytes = 4;
    const uint32_t pixelsAt = 8, offsetsAt = pixelsAt + strips * rowBytes, countsAt = offsetsAt + 4 * strips;
    const uint32_t ifdAt = countsAt + 4 * strips;
    Bytes file{'I', 'I', 42, 0};
    PutLE32(file, ifdAt);
    for (uint32_t i = 0; i < strips * rowBytes; ++i)
        file.push_back(uint8_t(i * 7));
    for (uint32_t i = 0; i < strips; ++i)
        PutLE32(file, pixelsAt + i * rowBytes);
    for (uint32_t i = 0; i < strips; ++i)
        PutLE32(file, rowBytes);
    struct {
        uint16_t Tag, Type;
        uint32_t Count, Value;
    } const entries[] = {{tagImageWidth, ttShort, 1, rowBytes}, {tagImageLength, ttShort, 1, strips},
                         {tagBitsPerSample, ttShort, 1, 8},     {tagCompression, ttShort, 1, 1},
                         {tagPhotometricInterpretation, ttShort, 1, 1}, {tagStripOffsets, ttLong, strips, offsetsAt},
                         {tagRowsPerStrip, ttShort, 1, 1},      {tagStripByteCounts, ttLong, strips, countsAt}};
    PutLE16(file, sizeof(entries) / sizeof(entries[0]));
    for (const auto& e : entries) {
        PutLE16(file, e.Tag);
        PutLE16(file, e.Type);
        PutLE32(file, e.Count);
        PutLE32(file, e.Value);
    }
    PutLE32(file, 0);
    const std::string name = TiffPath(Count);
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return name;
}

void BM_TiffStrips(benchmark::State& State)
{
    const std::string& file = FixtureFor<TiffWithStrips>(State);
    for (auto _ : State) {
        TBitmap bitmap;
        LoadTiffFile(file, bitmap);
        benchmark::DoNotOptimize(bitmap.Height());
    }
}
BENCHMARK(BM_TiffStrips)->Arg(TiffStrips)->Arg(8 * TiffStrips)->Unit(benchmark::kMillisecond);

// ---- Numbered resources of a plug-in module ----

// The resource section of an old-style plug-in module with Count numbered pairs of resources, each
// pair a category and a name, as the catalogue reads them: pair 1, pair 2, ... until one is missing.
std::vector<uint8_t> SectionWithPairs(int Count)
{
    const uint32_t entries = uint32_t(2 * Count);
    const uint32_t dataAt = uint32_t(ModuleResourceHeaderSize + ModuleResourceEntrySize * entries);
    Bytes section{'8', 'B', 'F', 'R'};
    PutLE32(section, ModuleResourceVersion);
    PutLE32(section, entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const char* type = i % 2 == 0 ? "PIMI" : "_8BFM";
        for (size_t k = 0; k < 8; ++k)
            section.push_back(k < std::strlen(type) ? uint8_t(type[k]) : 0);
        PutLE32(section, i / 2 + 1);
        PutLE32(section, dataAt + 4 * i);
        PutLE32(section, 4);
    }
    for (uint32_t i = 0; i < entries; ++i)
        section.insert(section.end(), {0, 0, 'x', 0});
    return section;
}

void BM_ModuleResourcePairs(benchmark::State& State)
{
    const Bytes& section = FixtureFor<SectionWithPairs>(State);
    for (auto _ : State) {
        TModuleResources resources;
        resources.LoadFromSection(section);
        benchmark::DoNotOptimize(OldStylePairs(resources).size());
    }
}
BENCHMARK(BM_ModuleResourcePairs)->Arg(ModulePairs)->Arg(8 * ModulePairs)->Unit(benchmark::kMillisecond);

std::string Name(const char* Benchmark, int Count) { return std::string(Benchmark) + "/" + std::to_string(Count); }

}  // namespace

int main(int argc, char** argv)
{
    const int result = RunBenchmarksWithRatios(
        argc, argv,
        {{Name("BM_PngTextChunks", 8 * PngChunks), Name("BM_PngTextChunks", PngChunks)},
         {Name("BM_JpegSegments", 8 * JpegSegments), Name("BM_JpegSegments", JpegSegments)},
         {Name("BM_ExifEntries", 8 * ExifEntries), Name("BM_ExifEntries", ExifEntries)},
         {Name("BM_TiffStrips", 8 * TiffStrips), Name("BM_TiffStrips", TiffStrips)},
         {Name("BM_ModuleResourcePairs", 8 * ModulePairs), Name("BM_ModuleResourcePairs", ModulePairs)},
         {Name("BM_NestedPreviewStreams", 8 * NestedStreams), Name("BM_NestedPreviewStreams", NestedStreams)},
         {Name("BM_NestedPngStreams", 8 * NestedPngs), Name("BM_NestedPngStreams", NestedPngs)},
         {Name("BM_ExtendedXmpPieces", 8 * XmpPieces), Name("BM_ExtendedXmpPieces", XmpPieces)},
         {Name("BM_XmpLookAlikes", 8 * XmpLookAlikes), Name("BM_XmpLookAlikes", XmpLookAlikes)},
         {Name("BM_XmpPictureText", 8 * XmpPictureText), Name("BM_XmpPictureText", XmpPictureText)}});
    // The TIFF files are made in the temporary folder; they go with the run.
    for (int n : {TiffStrips, 8 * TiffStrips})
        std::remove(TiffPath(n).c_str());
    return result;
}
