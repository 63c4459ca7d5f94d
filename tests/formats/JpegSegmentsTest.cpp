// Tests of the marker-segment structure: the scanner, the comment, decoding at a scale, and saving
// with the old segments kept.
#include <gtest/gtest.h>
#include <functional>
#include <numeric>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JpegFixtures.h"
#include "ReadFaults.h"

using namespace fx;

namespace {

const bool JpegFormatsRegistered = AddTestInitHook(RegisterJpegFormats);

// A structure with something in it, to see that failed scans leave it alone.
tJPegStructure Sentinel()
{
    tJPegStructure s = Scan(JpegOf({Seg(0xFE, Str("keep me"))}));
    EXPECT_TRUE(s.Valid);
    return s;
}

void ExpectSentinel(const tJPegStructure& S)
{
    ASSERT_EQ(S.MarkerCount, 2);
    EXPECT_EQ(S.Markers[0].Data, Str("keep me"));
}

std::vector<uint8_t> Codes(const tJPegStructure& S)
{
    std::vector<uint8_t> out;
    for (const tmarker& m : S.Markers)
        out.push_back(m.Code);
    return out;
}

// ---- Scanning ----

TEST(JpegSegments, ShortOrForeignStreamsAnswerFalseAndLeaveTheStructure)
{
    const Bytes sixteen = Cat({{0xFF, 0xD8}, Bytes(14, 0)});
    const Bytes noSoi = Cat({{0xFF, 0xD9}, Bytes(30, 0)});
    for (const Bytes& b : {sixteen, noSoi, Bytes{}}) {
        tJPegStructure s = Sentinel();
        EXPECT_FALSE(ScanJpegBytes(b.data(), b.size(), true, s));
        ExpectSentinel(s);
    }
    tJPegStructure s = Sentinel();
    EXPECT_FALSE(ScanJpegSegments(nullptr, true, s));
    ExpectSentinel(s);
}

TEST(JpegSegments, SeventeenBytesScanWithoutMarkers)
{
    const Bytes b = Cat({{0xFF, 0xD8}, Bytes(15, 0)});
    tJPegStructure s;
    ASSERT_TRUE(ScanJpegBytes(b.data(), b.size(), true, s));
    EXPECT_TRUE(s.Valid);
    EXPECT_TRUE(s.SOIValid);
    EXPECT_EQ(s.MarkerCount, 0);
    EXPECT_FALSE(s.ImageData.Valid);
    EXPECT_TRUE(s.EOIValid);
    EXPECT_EQ(s.EOI, (std::array<uint8_t, 2>{0xFF, 0xD9}));
}

TEST(JpegSegments, SegmentsPayloadsScanDataAndFlags)
{
    const Bytes scan{0x01, 0x02, 0xFF, 0x00, 0x03};
    const Bytes b = JpegOf({Seg(0xE0, Str("JFIF")), {0x00}, Seg(0xE1, Str("Exif")), Seg(0xFE, Str("hi")),
                            Seg(0xDB, Bytes(65, 1))},
                           scan);
    tJPegStructure s = Scan(b);
    ASSERT_TRUE(s.Valid);
    // The stray 00 between APP0 and APP1 makes no entry.
    EXPECT_EQ(Codes(s), (std::vector<uint8_t>{0xE0, 0xE1, 0xFE, 0xDB, 0xDA}));
    EXPECT_EQ(s.MarkerCount, 5);
    for (size_t i = 0; i < s.Markers.size(); ++i) {
        EXPECT_EQ(s.Markers[i].Index, i);
        EXPECT_TRUE(s.Markers[i].Valid);
        EXPECT_EQ(s.Markers[i].Prefix, 0xFF);
    }
    EXPECT_EQ(s.Markers[1].Data, Str("Exif"));
    EXPECT_EQ(s.Markers[1].LengthHi, 0);
    EXPECT_EQ(s.Markers[1].LengthLo, 6);
    EXPECT_TRUE(s.HasAPP0 && s.HasAPP1 && s.HasCOM);
    EXPECT_FALSE(s.HasAPP2 || s.HasAPP13 || s.HasAPP14);
    EXPECT_TRUE(s.ImageData.Valid);
    EXPECT_EQ(s.ImageData.Data, scan);
    EXPECT_EQ(s.EOI, (std::array<uint8_t, 2>{0xFF, 0xD9}));

    tJPegStructure headerOnly = Scan(b, false);
    EXPECT_EQ(headerOnly.MarkerCount, 5);
    EXPECT_FALSE(headerOnly.ImageData.Valid);
    EXPECT_TRUE(headerOnly.ImageData.Data.empty());
}

// A marker may be preceded by any number of FF fill bytes: they are not a marker of their own.
TEST(JpegSegments, FillBytesBeforeAMarker)
{
    const Bytes b = JpegOf({Seg(0xE1, Str("Exif")), {0xFF, 0xFF}, Seg(0xE2, Str("ICC")), {0xFF}, Seg(0xFE, Str("c"))});
    tJPegStructure s = Scan(b);
    ASSERT_TRUE(s.Valid);
    EXPECT_EQ(Codes(s), (std::vector<uint8_t>{0xE1, 0xE2, 0xFE, 0xDA}));
    EXPECT_EQ(s.Markers[1].Data, Str("ICC"));
    EXPECT_EQ(s.Markers[1].Kind, mkAPP2);
    EXPECT_EQ(s.ImageData.Data, (Bytes{0x11, 0x22, 0x33, 0x44}));
    // Kept on save, without the fill.
    const tJPegStructure saved = Scan(AssembleJpegKeepSegments(JpegOf({Seg(0xDB, Bytes(65, 3))}), s));
    EXPECT_EQ(Codes(saved), (std::vector<uint8_t>{0xE1, 0xE2, 0xFE, 0xDB, 0xDA}));
}

struct TKindCase {
    uint8_t Code;
    uint8_t Kind;
};

TEST(JpegSegments, KindCodes)
{
    const TKindCase cases[] = {{0xD8, 1},  {0xFE, 2},  {0xE0, 3},  {0xE1, 4},  {0xE2, 5},  {0xED, 6},
                               {0xEE, 7},  {0xE5, 8},  {0xE3, 8},  {0xEC, 8},  {0xEF, 8},  {0xDB, 9},
                               {0xC0, 10}, {0xC4, 11}, {0xDA, 12}, {0xD9, 13}, {0xD3, 14}, {0xD0, 14},
                               {0xD7, 14}, {0x01, 15}, {0xC2, 0},  {0xDD, 0},  {0x00, 0}};
    for (const TKindCase& c : cases)
        EXPECT_EQ(JpegMarkerKind(c.Code), c.Kind) << std::hex << int(c.Code);
    // Through the scanner, including the markers without a length.
    const Bytes b = JpegOf({{0xFF, 0x01}, {0xFF, 0xD3}, Seg(0xC2, Bytes(6, 0)), Seg(0xE5, {})});
    tJPegStructure s = Scan(b);
    ASSERT_EQ(s.MarkerCount, 5);
    EXPECT_EQ(s.Markers[0].Kind, 15);
    EXPECT_EQ(s.Markers[1].Kind, 14);
    EXPECT_EQ(s.Markers[1].LengthHi + s.Markers[1].LengthLo, 0);
    EXPECT_EQ(s.Markers[2].Kind, 0);
    EXPECT_EQ(s.Markers[3].Kind, 8);
    EXPECT_TRUE(s.Markers[3].Data.empty());
}

TEST(JpegSegments, BadLengthsRaiseAndLeaveTheStructure)
{
    const Bytes lengthOne = Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, Bytes(20, 0)});
    const Bytes pastEnd = Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00}, Bytes(20, 0)});
    // The SOS segment itself runs past the end: a file cut inside its header.
    const Bytes cutSos = Cat({{0xFF, 0xD8}, Seg(0xFE, Bytes(12, 'a')), {0xFF, 0xDA, 0x00, 0x0C, 1, 1}});
    tJPegStructure s = Sentinel();
    EXPECT_THROW(ScanJpegBytes(lengthOne.data(), lengthOne.size(), true, s), ERangeError);
    ExpectSentinel(s);
    EXPECT_THROW(ScanJpegBytes(pastEnd.data(), pastEnd.size(), true, s), EReadError);
    ExpectSentinel(s);
    EXPECT_THROW(ScanJpegBytes(cutSos.data(), cutSos.size(), true, s), EReadError);
    ExpectSentinel(s);
    // The file ends one byte into a length field. The byte after its end, which the scanner must
    // not read, would complete the field as a length of 2.
    const Bytes cutLength = Cat({{0xFF, 0xD8}, Seg(0xFE, Bytes(14, 'a')), {0xFF, 0xE1, 0x00}, {0x02}});
    EXPECT_THROW(ScanJpegBytes(cutLength.data(), cutLength.size() - 1, true, s), EReadError);
    ExpectSentinel(s);
    TMemoryStream stream;
    stream.Bytes().assign(cutLength.begin(), cutLength.end() - 1);
    EXPECT_THROW(ScanJpegSegments(&stream, true, s), EReadError);
    ExpectSentinel(s);
}

// More segments than the original 25-entry list held: none may be lost, the scan data is found.
TEST(JpegSegments, ThirtyApp2BeforeTheScanAreAllKept)
{
    Bytes b{0xFF, 0xD8};
    for (int i = 0; i < 30; ++i) {
        const Bytes seg = Seg(0xE2, Str("ICC_PROFILE#" + std::to_string(i)));
        b.insert(b.end(), seg.begin(), seg.end());
    }
    const Bytes tail = JpegOf({Seg(0xDB, Bytes(65, 2))}, {9, 8, 7});
    b.insert(b.end(), tail.begin() + 2, tail.end());
    tJPegStructure s = Scan(b);
    ASSERT_EQ(s.MarkerCount, 32);
    EXPECT_EQ(s.Markers[29].Data, Str("ICC_PROFILE#29"));
    EXPECT_EQ(s.Markers[31].Code, 0xDA);
    EXPECT_EQ(s.ImageData.Data, (Bytes{9, 8, 7}));

    const Bytes saved = AssembleJpegKeepSegments(JpegOf({Seg(0xDB, Bytes(65, 3)), Seg(0xC0, Bytes(15, 0))}), s);
    tJPegStructure again = Scan(saved);
    int app2 = 0;
    for (const tmarker& m : again.Markers)
        app2 += m.Code == 0xE2;
    EXPECT_EQ(app2, 30);
    EXPECT_EQ(again.Markers[29].Data, Str("ICC_PROFILE#29"));
}

// A crafted file of nothing but marker pairs cannot make the list grow without end.
TEST(JpegSegments, MarkerListIsBounded)
{
    Bytes b{0xFF, 0xD8};
    for (size_t i = 0; i < MaxJpegMarkers + 1000; ++i) {
        b.push_back(0xFF);
        b.push_back(0x01);
    }
    b.insert(b.end(), 100, 0);
    tJPegStructure s = Scan(b);
    EXPECT_TRUE(s.Valid);
    EXPECT_EQ(s.Markers.size(), MaxJpegMarkers);
    EXPECT_EQ(s.MarkerCount, MaxJpegMarkers);
}

TEST(JpegSegments, ScanEndingRightAfterSos)
{
    // Nothing but the end marker after SOS: no scan data, the last two bytes are EOI.
    Bytes b = JpegOf({Seg(0xFE, Bytes(12, 'c'))}, {});
    tJPegStructure s = Scan(b);
    EXPECT_FALSE(s.ImageData.Valid);
    EXPECT_EQ(s.EOI, (std::array<uint8_t, 2>{0xFF, 0xD9}));
    // SOS is the last thing in the stream: no bytes remain for EOI.
    b.resize(b.size() - 2);
    s = Scan(b);
    EXPECT_TRUE(s.Valid);
    EXPECT_FALSE(s.ImageData.Valid);
    EXPECT_TRUE(s.EOIValid);
}

TEST(JpegSegments, StreamScanRewinds)
{
    const Bytes b = JpegOf({Seg(0xE1, Str("Exif"))});
    TMemoryStream stream;
    stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    tJPegStructure s;
    ASSERT_TRUE(ScanJpegSegments(&stream, true, s));
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(s.MarkerCount, 2);
    ASSERT_TRUE(ReadJpegStream(&stream, 0, nullptr, s));
    EXPECT_FALSE(s.ImageData.Valid);
}

TEST(JpegSegments, CopiesAreIndependent)
{
    TExifWriter w(false);
    tJPegStructure a = WithApp1(w.Payload(One({Short(tagOrientation, 1)})));
    tJPegStructure b = a;
    ASSERT_TRUE(SetIfd0Value(8, tagOrientation, b));
    EXPECT_EQ(FindTag(TagsOf(a), tagOrientation)->Value, TExifValue(int64_t{1}));
    EXPECT_EQ(FindTag(TagsOf(b), tagOrientation)->Value, TExifValue(int64_t{8}));
    ClearJpegStructure(b);
    EXPECT_FALSE(b.Valid);
    EXPECT_TRUE(b.Markers.empty());
    EXPECT_EQ(a.MarkerCount, 2);
}

TEST(JpegSegments, Comment)
{
    struct {
        std::initializer_list<Bytes> Segments;
        const char* Text;
    } cases[] = {
        {{Seg(0xFE, Str("ab")), Seg(0xE1, Str("x")), Seg(0xFE, Str("cd"))}, "abcd"},
        {{Seg(0xFE, Bytes{'a', 0, 'b'})}, "a"},
        {{Seg(0xFE, {})}, ""},
        {{Seg(0xE1, Str("no comment"))}, ""},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        EXPECT_EQ(ReadJpegComment(Scan(JpegOf(c.Segments)), text), *c.Text != 0);
        EXPECT_EQ(text, c.Text);
    }
    std::string text;
    EXPECT_FALSE(ReadJpegComment(tJPegStructure(), text));
}

// ---- Assembling a saved file ----

// What the encoder writes: JFIF APP0, two DQT, SOF0 (three components), four DHT, SOS.
Bytes NewEncoding(const Bytes& Scan = {1, 2, 3})
{
    const Bytes sof = {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    return JpegOf({Seg(0xE0, Str(std::string("JFIF\0\1\1", 7))), Seg(0xDB, Bytes(65, 1)), Seg(0xDB, Bytes(65, 2)),
                   Seg(0xC0, sof), Seg(0xC4, Bytes(29, 0)), Seg(0xC4, Bytes(179, 0)), Seg(0xC4, Bytes(29, 1)),
                   Seg(0xC4, Bytes(179, 1))},
                  Scan);
}

TEST(JpegSave, CameraSegmentsReplaceTheNewApplicationSegments)
{
    const Bytes exifPayload = TExifWriter(true).Payload(One({Short(tagOrientation, 6)}));
    const tJPegStructure old = Scan(JpegOf({Seg(0xE1, exifPayload), Seg(0xE2, Str("ICC")), Seg(0xDB, Bytes(65, 9)),
                                            Seg(0xFE, Str("note"))}));
    const Bytes out = AssembleJpegKeepSegments(NewEncoding({7, 7, 7}), old);
    const tJPegStructure s = Scan(out);
    EXPECT_EQ(Codes(s), (std::vector<uint8_t>{0xE1, 0xE2, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    EXPECT_EQ(s.Markers[0].Data, exifPayload);
    EXPECT_EQ(s.Markers[3].Data, Bytes(65, 1));  // the new tables, not the old ones
    EXPECT_EQ(s.ImageData.Data, (Bytes{7, 7, 7}));
    EXPECT_EQ(Bytes(out.end() - 2, out.end()), (Bytes{0xFF, 0xD9}));
    EXPECT_FALSE(s.HasAPP0);
}

TEST(JpegSave, WithoutAValidSourceEverySegmentOfTheEncodingIsWritten)
{
    const Bytes encoded = NewEncoding();
    EXPECT_EQ(AssembleJpegKeepSegments(encoded, tJPegStructure()), encoded);
}

TEST(JpegSave, PatchedPayloadWritesItsNewLength)
{
    tJPegStructure old = Scan(JpegOf({Seg(0xE1, Str("Exif-long-payload"))}));
    old.Markers[0].Data.resize(4);
    old.Markers[0].LengthHi = 0;
    old.Markers[0].LengthLo = 6;
    const tJPegStructure s = Scan(AssembleJpegKeepSegments(NewEncoding(), old));
    EXPECT_EQ(s.Markers[0].Data, Str("Exif"));
}

// A kept Adobe segment must name the new data's colour transform (YCbCr, 1), or decoders take the
// YCbCr samples for RGB.
TEST(JpegSave, AdobeTransformFollowsTheNewEncoding)
{
    const Bytes adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
    const tJPegStructure old = Scan(JpegOf({Seg(0xEE, adobe)}));
    const tJPegStructure s = Scan(AssembleJpegKeepSegments(NewEncoding(), old));
    ASSERT_EQ(s.Markers[0].Code, 0xEE);
    EXPECT_EQ(s.Markers[0].Data[11], 1);
    EXPECT_EQ(Bytes(s.Markers[0].Data.begin(), s.Markers[0].Data.begin() + 11), Bytes(adobe.begin(), adobe.begin() + 11));
    // The structure itself keeps what the file said.
    EXPECT_EQ(old.Markers[0].Data[11], 0);
    // A short or foreign APP14 is written as it stands.
    const tJPegStructure foreign = Scan(JpegOf({Seg(0xEE, Str("Other-data-0"))}));
    EXPECT_EQ(Scan(AssembleJpegKeepSegments(NewEncoding(), foreign)).Markers[0].Data, Str("Other-data-0"));
}

// New data that names its own transform (a lossless turn of an RGB picture, whose samples are not
// YCbCr) has the kept segment say that one, or decoders would mix up the colours.
TEST(JpegSave, AdobeTransformFollowsTheNewDatasOwnAdobeSegment)
{
    const Bytes sof = {8, 0, 16, 0, 16, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
    for (const uint8_t transform : {0, 1}) {
        Bytes adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
        adobe[11] = transform;
        const Bytes turned = JpegOf({Seg(0xEE, adobe), Seg(0xDB, Bytes(65, 1)), Seg(0xC0, sof), Seg(0xC4, Bytes(29, 0))});
        Bytes kept = adobe;
        kept[11] = transform == 0 ? 1 : 0;
        kept[6] = 99;
        const tJPegStructure old = Scan(JpegOf({Seg(0xE1, Str("Exif-data")), Seg(0xEE, kept)}));
        const tJPegStructure s = Scan(AssembleJpegKeepSegments(turned, old));
        EXPECT_EQ(Codes(s), (std::vector<uint8_t>{0xE1, 0xEE, 0xDB, 0xC0, 0xC4, 0xDA})) << int{transform};
        ASSERT_EQ(s.Markers[1].Data.size(), adobe.size());
        EXPECT_EQ(s.Markers[1].Data[11], transform);
        EXPECT_EQ(s.Markers[1].Data[6], 99) << "the kept segment, not the new data's";
    }
}

TEST(JpegSave, NewDataThatDoesNotScanGivesNothing)
{
    EXPECT_TRUE(AssembleJpegKeepSegments({}, tJPegStructure()).empty());
    EXPECT_TRUE(AssembleJpegKeepSegments(Cat({{0xFF, 0xD9}, Bytes(40, 0)}), tJPegStructure()).empty());
    // Scans, but holds no scan data.
    EXPECT_TRUE(AssembleJpegKeepSegments(Cat({{0xFF, 0xD8}, Seg(0xFE, Bytes(30, 'x'))}), tJPegStructure()).empty());
}

// ---- With the JPEG graphic ----

TEST(JpegSave, EmptyOrMissingBitmapWritesNothing)
{
    TTempDir dir;
    const std::string path = dir.File("out.jpg");
    TBitmap empty;
    EXPECT_FALSE(SaveJpegKeepSegments(path, 90, &empty, tJPegStructure()));
    EXPECT_FALSE(SaveJpegKeepSegments(path, 90, nullptr, tJPegStructure()));
    EXPECT_FALSE(FileExists(path));
}

TEST(JpegSave, SavedFileDecodesAndKeepsTheCameraSegments)
{
    TTempDir dir;
    const Bytes exifPayload = TExifWriter(false).Payload(One({Short(tagOrientation, 6), Ascii(tagMake, "Canon")}));
    const std::string src = dir.File("camera.jpg");
    WriteBytes(src, Graft(EncodedPicture(64, 48), {Seg(0xE1, exifPayload), Seg(0xE2, Str("Test-APP2-data"))}));
    tJPegStructure old;
    TBitmap bitmap;
    TJpegDecodeResult decode = jdNotAsked;
    ASSERT_TRUE(ReadJpegFile(src, 0, &bitmap, old, &decode));
    ASSERT_EQ(decode, jdDecoded);
    ASSERT_EQ(bitmap.Width(), 64);

    const std::string out = dir.File("saved.jpg");
    ASSERT_TRUE(SaveJpegKeepSegments(out, 85, &bitmap, old));
    const tJPegStructure s = Scan(ReadBytes(out));
    ASSERT_GE(s.MarkerCount, 4);
    EXPECT_EQ(s.Markers[0].Code, 0xE1);
    EXPECT_EQ(s.Markers[0].Data, exifPayload);
    EXPECT_EQ(s.Markers[1].Code, 0xE2);
    EXPECT_FALSE(s.HasAPP0);
    EXPECT_TRUE(s.ImageData.Valid);

    TBitmap again;
    ASSERT_TRUE(ReadJpegFile(out, 0, &again, old, &decode));
    EXPECT_EQ(decode, jdDecoded);
    EXPECT_EQ(again.Width(), 64);
    EXPECT_EQ(again.Height(), 48);

    if (HaveProgram("exiv2")) {
        const std::string listing = RunProgram("exiv2", {"-pS", QString::fromStdString(out)});
        EXPECT_NE(listing.find("APP1"), std::string::npos) << listing;
        EXPECT_NE(listing.find("APP2"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("APP0"), std::string::npos) << listing;
        EXPECT_NE(listing.find("SOS"), std::string::npos) << listing;
    }
}

TEST(JpegSave, ReplacingAFileKeepsItsModeAndFailuresKeepTheOldFile)
{
    TTempDir dir;
    const std::string path = dir.File("photo.jpg");
    WriteBytes(path, Str("old content"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::vector<uint32_t> px(16 * 16, 0xFF808080);
    ASSERT_TRUE(SaveJpegPixelsKeepSegments(path, 90, px.data(), 16, 16, tJPegStructure()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CheckJpegFile(path), static_cast<int>(st.st_size));

    EXPECT_THROW(SaveJpegPixelsKeepSegments(dir.File("no/such/folder/x.jpg"), 90, px.data(), 16, 16, tJPegStructure()),
                 EStreamError);

    // A target that cannot be replaced (here a folder) raises and stays as it was.
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder.jpg")));
    WriteBytes(dir.File("folder.jpg/inside"), Str("x"));
    EXPECT_THROW(SaveJpegPixelsKeepSegments(dir.File("folder.jpg"), 90, px.data(), 16, 16, tJPegStructure()),
                 EStreamError);
    EXPECT_EQ(ReadBytes(dir.File("folder.jpg/inside")), Str("x"));

    if (::geteuid() != 0) {
        const Bytes before = ReadBytes(path);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);
        EXPECT_THROW(SaveJpegPixelsKeepSegments(path, 50, px.data(), 16, 16, tJPegStructure()), EStreamError);
        ::chmod(dir.Path().c_str(), 0700);
        EXPECT_EQ(ReadBytes(path), before);
    }
}

// A source written as RGB with an Adobe segment saying so: the saved YCbCr data must not be read
// as RGB (blue would come out green).
TEST(JpegSave, AdobeRgbSourceSavesWithRightColours)
{
    if (!HaveProgram("cjpeg"))
        GTEST_SKIP() << "cjpeg not installed";
    TTempDir dir;
    // A 16x16 PPM of one blue.
    std::string ppm = "P6\n16 16\n255\n";
    for (int i = 0; i < 256; ++i)
        ppm += std::string{char(32), char(96), char(193)};
    WriteBytes(dir.File("blue.ppm"), Str(ppm));
    int code = -1;
    RunProgram("cjpeg", {"-rgb", "-outfile", QString::fromStdString(dir.File("rgb.jpg")),
                         QString::fromStdString(dir.File("blue.ppm"))},
               &code);
    ASSERT_EQ(code, 0);
    tJPegStructure old;
    TBitmap bitmap;
    ASSERT_TRUE(ReadJpegFile(dir.File("rgb.jpg"), 0, &bitmap, old));
    ASSERT_TRUE(old.HasAPP14);
    ASSERT_TRUE(SaveJpegKeepSegments(dir.File("saved.jpg"), 95, &bitmap, old));
    const tJPegStructure saved = Scan(ReadBytes(dir.File("saved.jpg")));
    ASSERT_TRUE(saved.HasAPP14);
    for (const tmarker& m : saved.Markers)
        if (m.Code == 0xEE) {
            EXPECT_EQ(m.Data[11], 1);
        }
    TBitmap again;
    ASSERT_TRUE(ReadJpegFile(dir.File("saved.jpg"), 0, &again, old));
    const QRgb c = again.ToARGB().pixel(8, 8);
    EXPECT_NEAR(qRed(c), 32, 6);
    EXPECT_NEAR(qGreen(c), 96, 6);
    EXPECT_NEAR(qBlue(c), 193, 6);
}

// ---- Decoding ----

TEST(JpegRead, ScaleIsTheLargestBelowTwiceTheTarget)
{
    TJPEGImage graphic;
    graphic.SetData(EncodedPicture(4000, 16));
    struct {
        int Target;
        TJPEGScale Scale;
        int Width;
    } cases[] = {{600, jsQuarter, 1000}, {3000, jsFullSize, 4000}, {150, jsEighth, 500}, {1000, jsQuarter, 1000}, {1001, jsHalf, 2000}};
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseJpegScale(graphic, c.Target), c.Scale) << c.Target;
        EXPECT_EQ(graphic.Width(), c.Width) << c.Target;
    }
}

TEST(JpegRead, ReducedDecodeHasTheScaledSize)
{
    TMemoryStream stream;
    const Bytes b = EncodedPicture(4000, 16);
    stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    TBitmap bitmap;
    tJPegStructure s;
    TJpegDecodeResult decode = jdNotAsked;
    ASSERT_TRUE(ReadJpegStream(&stream, 600, &bitmap, s, &decode));
    EXPECT_EQ(decode, jdDecoded);
    EXPECT_EQ(bitmap.Width(), 1000);
    EXPECT_TRUE(s.ImageData.Valid);
}

// The scan succeeds for anything that begins FF D8; pixels that do not decode must not pass for a
// loaded picture.
TEST(JpegRead, UndecodableDataIsReportedAndLeavesTheTarget)
{
    TTempDir dir;
    const std::string path = dir.File("broken.jpg");
    WriteBytes(path, JpegOf({Seg(0xFE, Str("not a picture"))}, Bytes(100, 0x55)));
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(7, 5);
    tJPegStructure s;
    TJpegDecodeResult decode = jdNotAsked;
    EXPECT_TRUE(ReadJpegFile(path, 0, &bitmap, s, &decode));
    EXPECT_EQ(decode, jdFailed);
    EXPECT_EQ(bitmap.Width(), 7);
    EXPECT_EQ(bitmap.Height(), 5);
}

// A header within the pixel cap whose decode the graphic refuses (a progressive file of 16384 x 16384
// with three full-size components needs more working memory than it allows): the platform bitmap
// that was to take it keeps its picture.
TEST(JpegRead, RefusedDecodeLeavesABitmapTarget)
{
    std::vector<uint32_t> px(32 * 32, 0xFF336699);
    Bytes b = TJPEGImage::EncodePixels(px.data(), 32, 32, 90, true);
    bool patched = false;
    for (size_t pos = 2; pos + 4 < b.size() && b[pos] == 0xFF && !patched;) {
        const size_t length = size_t{b[pos + 2]} << 8 | b[pos + 3];
        if (b[pos + 1] == 0xC2) {
            b[pos + 5] = b[pos + 7] = 0x40;  // height and width 16384
            b[pos + 6] = b[pos + 8] = 0;
            for (int c = 0; c < b[pos + 9]; ++c)
                b[pos + 11 + 3 * static_cast<size_t>(c)] = 0x11;
            patched = true;
        }
        pos += 2 + length;
    }
    ASSERT_TRUE(patched);
    for (int target : {0, 100}) {
        TMemoryStream stream;
        stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(7, 5);
        tJPegStructure s;
        TJpegDecodeResult decode = jdNotAsked;
        EXPECT_TRUE(ReadJpegStream(&stream, target, &bitmap, s, &decode));
        EXPECT_EQ(decode, jdFailed) << target;
        EXPECT_EQ(bitmap.Width(), 7) << target;
        EXPECT_EQ(bitmap.Height(), 5) << target;
    }
}

TEST(JpegRead, PictureTargetsTakeTheGraphic)
{
    TMemoryStream stream;
    const Bytes b = EncodedPicture(40, 20);
    stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    TPicture picture;
    tJPegStructure s;
    TJpegDecodeResult decode = jdNotAsked;
    ASSERT_TRUE(ReadJpegStream(&stream, 5, &picture, s, &decode));
    EXPECT_EQ(decode, jdDecoded);
    auto* graphic = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->Scale(), jsEighth);
    EXPECT_EQ(picture.Width(), 5);
}

TEST(JpegRead, TruncatedScanStillDecodes)
{
    TTempDir dir;
    Bytes b = NoisyPicture(64, 64);
    ASSERT_GT(b.size(), 3000u);
    b.resize(b.size() * 2 / 3);
    WriteBytes(dir.File("cut.jpg"), b);
    TBitmap bitmap;
    tJPegStructure s;
    TJpegDecodeResult decode = jdNotAsked;
    EXPECT_TRUE(ReadJpegFile(dir.File("cut.jpg"), 0, &bitmap, s, &decode));
    EXPECT_EQ(decode, jdDecoded);
    EXPECT_EQ(bitmap.Width(), 64);
}

TEST(JpegRead, MissingFilesAndFifosAnswerFalse)
{
    TTempDir dir;
    tJPegStructure s;
    TBitmap bitmap;
    EXPECT_FALSE(ReadJpegFile(dir.File("none.jpg"), 0, &bitmap, s));
    ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(ReadJpegFile(dir.File("pipe.jpg"), 0, &bitmap, s));
}

// Scanning a file without a target gives the structure (or the error) the whole file gives, for
// files whose segments end anywhere, also ones that end inside a segment or never reach a scan.
TEST(JpegRead, ScanningAFileGivesWhatTheWholeFileGives)
{
    Bytes manyApp2{0xFF, 0xD8};
    for (int i = 0; i < 30; ++i) {
        const Bytes seg = Seg(0xE2, Bytes(3000, static_cast<uint8_t>(i)));
        manyApp2.insert(manyApp2.end(), seg.begin(), seg.end());
    }
    manyApp2 = Cat({manyApp2, JpegOf({Seg(0xDB, Bytes(65, 2))}, Bytes(20000, 7))});
    manyApp2.erase(manyApp2.begin() + 30 * 3004 + 2, manyApp2.begin() + 30 * 3004 + 4);
    Bytes markerPairs{0xFF, 0xD8};
    for (size_t i = 0; i < MaxJpegMarkers + 10; ++i)
        markerPairs.insert(markerPairs.end(), {0xFF, 0x01});
    markerPairs.insert(markerPairs.end(), 100, 0);
    const struct Case {
        const char* What;
        Bytes File;
    } cases[] = {
        {"a camera file", Graft(NoisyPicture(64, 64), {Seg(0xE1, Cat({Str("Exif"), Bytes(2, 0), Bytes(9000, 1)}))})},
        {"sixteen bytes", Cat({{0xFF, 0xD8}, Bytes(14, 0)})},
        {"seventeen bytes", Cat({{0xFF, 0xD8}, Bytes(15, 0)})},
        {"no JPEG", Cat({Str("GIF89a"), Bytes(40, 0)})},
        {"a scan right after the start", Cat({{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, Bytes(30000, 5)})},
        {"junk between segments", Cat({{0xFF, 0xD8, 0, 0, 7}, Seg(0xFE, Bytes(6000, 'c')), {1, 2}, JpegOf({}, {9, 9})})},
        {"thirty ICC segments", manyApp2},
        {"no scan at all", Cat({{0xFF, 0xD8}, Seg(0xFE, Bytes(5000, 'x')), Seg(0xFE, Bytes(10, 'y'))})},
        {"a length of one", Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, Bytes(20, 0)})},
        {"a segment past the end", Cat({{0xFF, 0xD8}, Seg(0xFE, Bytes(9000, 'a')), {0xFF, 0xE1, 0x40, 0x00}, Bytes(200, 0)})},
        {"a scan header cut off", Cat({{0xFF, 0xD8}, Seg(0xFE, Bytes(12, 'a')), {0xFF, 0xDA, 0x00, 0x0C, 1, 1}})},
        {"the marker cap", markerPairs},
    };
    auto outcome = [](const std::function<bool(tJPegStructure&)>& Read) {
        tJPegStructure s = Scan(JpegOf({Seg(0xFE, Str("before"))}));
        std::string answer;
        try {
            answer = Read(s) ? "true" : "false";
        } catch (const ERangeError&) {
            answer = "range error";
        } catch (const EReadError&) {
            answer = "read error";
        }
        answer += " markers " + std::to_string(s.MarkerCount) + " valid " + std::to_string(s.Valid);
        for (const tmarker& m : s.Markers)
            answer += " " + std::to_string(m.Code) + ":" + std::to_string(m.Data.size()) + ":" +
                      std::to_string(std::accumulate(m.Data.begin(), m.Data.end(), 0u));
        answer += " EOI " + std::to_string(s.EOI[0]) + std::to_string(s.EOI[1]) + " scan " +
                  std::to_string(s.ImageData.Valid);
        return answer;
    };
    TTempDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir.File("f.jpg"), c.File);
        const std::string whole = outcome([&](tJPegStructure& s) {
            TMemoryStream stream;
            stream.WriteBuffer(c.File.data(), static_cast<int64_t>(c.File.size()));
            return ReadJpegStream(&stream, 0, nullptr, s);
        });
        EXPECT_EQ(outcome([&](tJPegStructure& s) { return ReadJpegFile(dir.File("f.jpg"), 0, nullptr, s); }), whole)
            << c.What;
    }
}

// A camera file's segments are read without its scan data: the EXIF segment and a few kilobytes.
TEST(JpegRead, ScanningACameraFileReadsItsSegmentsOnly)
{
    if (ThreadBytesRead() < 0)
        GTEST_SKIP() << "the kernel does not count this thread's reads";
    const Bytes exif = Cat({Str("Exif"), Bytes(2, 0), Bytes(40000, 3)});
    Bytes scan(3 << 20);
    for (size_t i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<uint8_t>(i * 7 % 255);
    const Bytes file = JpegOf({Seg(0xE1, exif), Seg(0xDB, Bytes(130, 1)), Seg(0xC0, Bytes(15, 0)), Seg(0xC4, Bytes(400, 2))}, scan);
    TTempDir dir;
    WriteBytes(dir.File("IMG_0001.JPG"), file);
    tJPegStructure s;
    const long long before = ThreadBytesRead();
    ASSERT_TRUE(ReadJpegFile(dir.File("IMG_0001.JPG"), 0, nullptr, s));
    const long long read = ThreadBytesRead() - before;
    EXPECT_GE(read, static_cast<long long>(exif.size()));
    EXPECT_LE(read, static_cast<long long>(exif.size()) + 12 * 1024) << "the scan data is not read";
    ASSERT_EQ(s.MarkerCount, 5);
    EXPECT_EQ(s.Markers[0].Data, exif);
    EXPECT_EQ(s.Markers[4].Code, 0xDA);
    EXPECT_FALSE(s.ImageData.Valid);
}

// A file whose segments cannot all be read, because it was cut shorter while it was scanned (a card
// pulled, another program rewriting it) or because a block of it fails to read, raises the read error
// and leaves the structure as it was: the scan never goes on over bytes it did not get.
TEST(JpegRead, ScanningAFileThatCannotBeReadToTheEndOfItsSegmentsRaisesAReadError)
{
    // The EXIF segment reaches far past the first few kilobytes the scan reads.
    const Bytes exif = Cat({Str("Exif"), Bytes(2, 0), Bytes(30000, 3)});
    const Bytes file = JpegOf({Seg(0xE1, exif), Seg(0xDB, Bytes(130, 1)), Seg(0xC0, Bytes(15, 0))}, Bytes(40000, 9));
    const struct Case {
        const char* What;
        TReadFault::TKind Kind;
        off_t At;
    } cases[] = {
        {"shortened inside the EXIF segment after the first read", TReadFault::Shortened, 12000},
        {"shortened to what the first read took", TReadFault::Shortened, 4098},
        {"a block inside the EXIF segment that fails to read", TReadFault::Unreadable, 16384},
    };
    TTempDir dir;
    const std::string path = dir.File("IMG_0003.JPG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(path, file);
        tJPegStructure s = Sentinel();
        TReadFault fault(path, c.Kind, c.At);
        try {
            ReadJpegFile(path, 0, nullptr, s);
            ADD_FAILURE() << "no read error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), "Stream read error");
        }
        EXPECT_GE(fault.Reads(), 2) << "the fault was met by a read after the first";
        ExpectSentinel(s);
    }
}

// From a cold disk (the file's pages not in memory), checking a camera file's kind and scanning its
// segments fetch those segments and a few kilobytes, not the read-ahead of the scan data behind them.
TEST(JpegRead, CheckingAndScanningACameraFileFetchesOnlyItsSegmentsFromTheDisk)
{
    const Bytes exif = Cat({Str("Exif"), Bytes(2, 0), Bytes(40000, 3)});
    Bytes scan(3 << 20);
    for (size_t i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<uint8_t>(i * 7 % 255);
    const Bytes file = JpegOf({Seg(0xE1, exif), Seg(0xDB, Bytes(130, 1)), Seg(0xC0, Bytes(15, 0))}, scan);
    TTempDir dir;
    const std::string path = dir.File("IMG_0002.JPG");
    WriteBytes(path, file);
    const long page = ::sysconf(_SC_PAGESIZE);
    // The file's pages in memory, and a way to put them out of it (clean pages only: synced first).
    auto resident = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* map = ::mmap(nullptr, file.size(), PROT_READ, MAP_SHARED, fd, 0);
        std::vector<unsigned char> in((file.size() + page - 1) / page);
        ::mincore(map, file.size(), in.data());
        ::munmap(map, file.size());
        ::close(fd);
        return static_cast<long>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
    };
    auto evict = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    };
    evict();
    if (resident() != 0)
        GTEST_SKIP() << "this file system keeps the file's pages in memory";
    ASSERT_EQ(CheckJpegFile(path), static_cast<int32_t>(file.size()));
    EXPECT_LE(resident(), 1) << "the signature costs a page";
    tJPegStructure s;
    ASSERT_TRUE(ReadJpegFile(path, 0, nullptr, s));
    EXPECT_EQ(s.MarkerCount, 4);
    EXPECT_LE(resident() * page, static_cast<long>(exif.size()) + 12 * 1024);
}

TEST(JpegRead, ThmFilesOpenThroughThePictureContainer)
{
    ASSERT_TRUE(JpegFormatsRegistered);
    ASSERT_TRUE(TPicture::IsRegistered("thm"));
    EXPECT_EQ(TPicture::FormatDescription("THM"), "Canon JPEG Image File");
    TTempDir dir;
    WriteBytes(dir.File("IMG_0001.THM"), EncodedPicture(40, 30));
    TPicture picture;
    picture.LoadFromFile(dir.File("IMG_0001.THM"));
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 40);
}

}  // namespace

// What a progressive decode keeps besides the picture: the coefficients of every block of every
// plane at full size, two bytes each. Full-resolution chroma (4:4:4) costs three planes of the whole
// picture, twice what the usual 4:2:0 costs: about 137 MiB against 69 MiB for 24 megapixels.
TEST(JpegSegments, CoefficientsOfAProgressiveFrameCountEveryPlaneAtItsSampling)
{
    const struct {
        const char* Name;
        uint8_t Luma, Chroma;  // sampling factors, horizontal in the high nibble
        int64_t Bytes;
    } cases[] = {
        {"4:4:4", 0x11, 0x11, int64_t(3) * 750 * 500 * 128},
        {"4:2:0", 0x22, 0x11, int64_t(750) * 500 * 128 + 2 * int64_t(375) * 250 * 128},
        {"4:2:2", 0x21, 0x11, int64_t(750) * 500 * 128 + 2 * int64_t(375) * 500 * 128},
    };
    for (const auto& c : cases) {
        // SOF2: precision 8, 4000 rows of 6000, three components.
        const Bytes sof{8, 0x0F, 0xA0, 0x17, 0x70, 3, 1, c.Luma, 0, 2, c.Chroma, 1, 3, c.Chroma, 1};
        const tJPegStructure s = Scan(JpegOf({Seg(0xC2, sof)}), false);
        ASSERT_TRUE(s.Valid) << c.Name;
        EXPECT_EQ(JpegCoefficientBytes(s), c.Bytes) << c.Name;
    }
}
