// Tests of the EXIF patchers: removing the embedded thumbnail without losing other EXIF data,
// rewriting an IFD0 value in its own type, and decoding the thumbnail.
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

#include "JpegFixtures.h"

using namespace fx;

namespace {

// The tags of a structure as (group, tag, value) texts, for before/after comparisons.
std::multiset<std::string> TagSet(const tJPegStructure& S, bool WithThumbnailIfd = false)
{
    std::multiset<std::string> out;
    for (const tExifTag& t : TagsOf(S).Tags)
        if (WithThumbnailIfd || t.Group.rfind("IFD1", 0) != 0)
            out.insert(t.Group + "/" + std::to_string(t.Tag) + "=" +
                       std::visit([](const auto& v) -> std::string {
                           using V = std::decay_t<decltype(v)>;
                           if constexpr (std::is_same_v<V, std::string>)
                               return v;
                           else if constexpr (std::is_same_v<V, std::monostate>)
                               return "-";
                           else
                               return std::to_string(v);
                       }, t.Value));
    return out;
}

// The payload of the worked example: "II", IFD0 at 8 with 10 entries, IFD1 at 8192, 9000 bytes.
Bytes ExamplePayload(uint32_t Next = 8192)
{
    TExifWriter w(true);
    std::vector<TEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(Short(static_cast<uint16_t>(256 + i), i));
    Bytes p = w.Payload(One(entries));
    p.resize(9000, 0);
    w.W32(p, 136, Next);
    // IFD1: a Compression entry, so that it is recognisable.
    w.W16(p, 6 + 8192, 1);
    w.W16(p, 6 + 8192 + 2, 259);
    w.W16(p, 6 + 8192 + 4, 3);
    w.W32(p, 6 + 8192 + 6, 1);
    w.W16(p, 6 + 8192 + 10, 6);
    return p;
}

TEST(ExifThumbnailRemoval, CutsAtIfd1WhenNothingFollows)
{
    tJPegStructure s = WithApp1(ExamplePayload());
    const auto before = TagSet(s);
    ASSERT_TRUE(RemoveExifThumbnail(s));
    const tmarker& m = s.Markers[0];
    EXPECT_EQ(m.Data.size(), 8198u);
    EXPECT_EQ(Bytes(m.Data.begin() + 136, m.Data.begin() + 140), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(m.LengthHi, 0x20);
    EXPECT_EQ(m.LengthLo, 0x08);
    EXPECT_EQ(TagSet(s), before);
    EXPECT_FALSE(RemoveExifThumbnail(s));
}

TEST(ExifThumbnailRemoval, NoIfd1ChangesNothing)
{
    tJPegStructure s = WithApp1(ExamplePayload(0));
    const Bytes before = s.Markers[0].Data;
    EXPECT_FALSE(RemoveExifThumbnail(s));
    tJPegStructure thumb;
    TBitmap target;
    EXPECT_FALSE(LoadExifThumbnail(s, &target, thumb));
    EXPECT_EQ(s.Markers[0].Data, before);
}

// Camera files keep the maker note, the Interop IFD or long values after IFD1: cutting there would
// lose them, so IFD1 is unlinked and the payload stays whole.
TEST(ExifThumbnailRemoval, DataAfterIfd1IsKept)
{
    TExifWriter w(false);
    const Bytes maker = Str("MakerNote bytes of some vendor, kept whole");
    const Bytes tail = Str(std::string("far behind\0", 11));
    // A maker note that is an IFD whose one text value lies behind IFD1, at the payload's end.
    auto makerIfdPayload = [&] {
        Bytes ifd(2 + 12 + 4, 0);
        w.W16(ifd, 0, 1);
        w.W16(ifd, 2, 1);
        w.W16(ifd, 4, 2);
        w.W32(ifd, 6, static_cast<uint32_t>(tail.size()));
        const std::vector<TIfd> ifds = {TIfd{{Pointer(tagExifOffset, 1)}, 2}, TIfd{{Undefined(tagMakerNote, ifd)}},
                                        TIfd{{Short(tagCompression, 6)}}};
        const size_t size = w.Payload(ifds, tail).size();
        w.W32(ifd, 10, static_cast<uint32_t>(size - tail.size() - 6));
        return w.Payload({TIfd{{Pointer(tagExifOffset, 1)}, 2}, TIfd{{Undefined(tagMakerNote, ifd)}},
                          TIfd{{Short(tagCompression, 6)}}},
                         tail);
    };
    // IFD0's Artist text stored behind IFD1.
    auto longValuePayload = [&] {
        const TEntry artist = Field(tagArtist, ttAscii, static_cast<uint32_t>(tail.size()), 0);
        Bytes p = w.Payload({TIfd{{Short(tagOrientation, 1), artist}, 1}, TIfd{{Short(tagCompression, 6)}}}, tail);
        w.W32(p, 16 + 12 + 8, static_cast<uint32_t>(p.size() - tail.size() - 6));
        return p;
    };
    auto ifd1BeforeIfd0 = [&] {
        const std::vector<TIfd> ifds = {TIfd{{Short(tagCompression, 6)}},
                                        TIfd{{Short(tagOrientation, 1), Pointer(tagExifOffset, 2)}, 0},
                                        TIfd{{Short(tagISOSpeedRatings, 100)}}};
        Bytes p = w.Payload(ifds);
        w.W32(p, 10, static_cast<uint32_t>(w.IfdPosition(ifds, 1) - 6));
        return p;
    };
    struct {
        const char* What;
        Bytes Payload;
    } cases[] = {
        {"maker note after IFD1",
         w.Payload({TIfd{{Ascii(tagMake, "Nikon"), Pointer(tagExifOffset, 2)}, 1}, TIfd{{Short(tagCompression, 6)}},
                    TIfd{{Undefined(tagMakerNote, maker)}}})},
        {"Interop IFD after IFD1",
         w.Payload({TIfd{{Pointer(tagExifOffset, 1)}, 2}, TIfd{{Pointer(tagInteropOffset, 3)}},
                    TIfd{{Short(tagCompression, 6)}}, TIfd{{Ascii(1, "R98")}}})},
        {"GPS IFD after IFD1",
         w.Payload({TIfd{{Pointer(tagGpsInfo, 2)}, 1}, TIfd{{Short(tagCompression, 6)}}, TIfd{{Short(5, 1)}}})},
        {"a long value after IFD1", longValuePayload()},
        {"IFD1 before IFD0", ifd1BeforeIfd0()},
        {"maker note IFD with a value after IFD1", makerIfdPayload()},
    };
    for (auto& c : cases) {
        tJPegStructure s = WithApp1(c.Payload);
        const auto before = TagSet(s);
        ASSERT_NE(TagSet(s, true), before) << c.What << ": the fixture has no IFD1";
        ASSERT_TRUE(RemoveExifThumbnail(s)) << c.What;
        EXPECT_EQ(s.Markers[0].Data.size(), c.Payload.size()) << c.What;
        EXPECT_EQ(TagSet(s), before) << c.What;
        EXPECT_EQ(TagSet(s, true), before) << c.What << ": IFD1 is unlinked";
        EXPECT_FALSE(RemoveExifThumbnail(s)) << c.What;
    }
}

TEST(ExifThumbnailRemoval, MalformedPayloadsAnswerFalse)
{
    TExifWriter w(true);
    struct {
        const char* What;
        Bytes Payload;
    } cases[] = {
        {"header only", Str(std::string("Exif\0\0II*\0", 10))},
        {"IFD0 offset 0", [&] { Bytes p = ExamplePayload(); w.W32(p, 10, 0); return p; }()},
        {"IFD0 past the end", [&] { Bytes p = ExamplePayload(); w.W32(p, 10, 0xFFFFFFF0); return p; }()},
        {"count past the end", [&] { Bytes p = ExamplePayload(); w.W16(p, 14, 0xFFFF); return p; }()},
        {"IFD1 past the end", ExamplePayload(9000)},
        {"IFD1 offset that wraps", ExamplePayload(0xFFFFFFFC)},
    };
    for (const auto& c : cases) {
        tJPegStructure s = WithApp1(c.Payload);
        EXPECT_FALSE(RemoveExifThumbnail(s)) << c.What;
        EXPECT_EQ(s.Markers[0].Data, c.Payload) << c.What;
    }
    tJPegStructure none;
    EXPECT_FALSE(RemoveExifThumbnail(none));
}

TEST(ExifThumbnailRemoval, OnlyTheFirstSegmentIsCut)
{
    tJPegStructure s = Scan(JpegOf({Seg(0xE1, ExamplePayload()), Seg(0xE1, ExamplePayload())}));
    ASSERT_TRUE(RemoveExifThumbnail(s));
    EXPECT_EQ(s.Markers[0].Data.size(), 8198u);
    EXPECT_EQ(s.Markers[1].Data.size(), 9000u);
}

// ---- SetIfd0Value ----

struct TSetCase {
    const char* What;
    bool Intel;
    TEntry Entry;
    Bytes Want;
};

TEST(ExifSetIfd0Value, WritesInTheEntrysTypeAndByteOrder)
{
    const TSetCase cases[] = {
        {"MM SHORT", false, Short(tagOrientation, 1), {0, 8, 0, 0}},
        {"II SHORT", true, Short(tagOrientation, 1), {8, 0, 0, 0}},
        {"MM LONG", false, Long(tagOrientation, 1), {0, 0, 0, 8}},
        {"II LONG", true, Long(tagOrientation, 1), {8, 0, 0, 0}},
        {"MM BYTE", false, Num(tagOrientation, ttByte, {1}), {8, 0, 0, 0}},
        {"II BYTE", true, Num(tagOrientation, ttByte, {1}), {8, 0, 0, 0}},
    };
    for (const TSetCase& c : cases) {
        tJPegStructure s = WithApp1(TExifWriter(c.Intel).Payload(One({Short(tagImageWidth, 640), c.Entry})));
        ASSERT_TRUE(SetIfd0Value(8, tagOrientation, s)) << c.What;
        const Bytes& p = s.Markers[0].Data;
        // The second entry's value field: payload 16 + 12 + 8.
        EXPECT_EQ(Bytes(p.begin() + 36, p.begin() + 40), c.Want) << c.What;
        tExifResultData r;
        FillExifResult(TagsOf(s), r);
        EXPECT_EQ(r.Orientation, 8) << c.What;
        EXPECT_EQ(r.ImageWidth, 640) << c.What;
    }
}

TEST(ExifSetIfd0Value, LooksOnlyAtIfd0OfTheFirstGoodSegment)
{
    TExifWriter w(false);
    tJPegStructure sub = WithApp1(w.Payload({TIfd{{Pointer(tagExifOffset, 1)}}, TIfd{{Short(tagOrientation, 1)}}}));
    const Bytes before = sub.Markers[0].Data;
    EXPECT_FALSE(SetIfd0Value(8, tagOrientation, sub));
    EXPECT_EQ(sub.Markers[0].Data, before);

    tJPegStructure two =
        Scan(JpegOf({Seg(0xE1, Str("Exif\0\0XX")), Seg(0xE1, w.Payload(One({Short(tagImageWidth, 1)}))),
                     Seg(0xE1, w.Payload(One({Short(tagOrientation, 1)})))}));
    EXPECT_FALSE(SetIfd0Value(8, tagOrientation, two));

    tJPegStructure cut = WithApp1(w.Payload(One({Short(tagImageWidth, 1), Short(tagOrientation, 1)})));
    cut.Markers[0].Data.resize(16 + 12 + 6);
    EXPECT_FALSE(SetIfd0Value(8, tagOrientation, cut));
    tJPegStructure none;
    EXPECT_FALSE(SetIfd0Value(8, tagOrientation, none));
}

// ---- The embedded thumbnail ----

std::vector<TIfd> WithThumbnail(const Bytes& Jpeg, int Compression = 6)
{
    return {TIfd{{Short(tagOrientation, 1)}, 1},
            TIfd{{Short(tagCompression, Compression), Blob(tagThumbnailOffset, Jpeg),
                  Long(tagThumbnailLength, static_cast<int64_t>(Jpeg.size()))}}};
}

// The thumbnail with its frame header's size replaced.
Bytes ClaimingSize(Bytes Jpeg, uint16_t Width, uint16_t Height)
{
    for (size_t i = 0; i + 9 < Jpeg.size(); ++i)
        if (Jpeg[i] == 0xFF && (Jpeg[i + 1] == 0xC0 || Jpeg[i + 1] == 0xC1 || Jpeg[i + 1] == 0xC2)) {
            Jpeg[i + 5] = static_cast<uint8_t>(Height >> 8);
            Jpeg[i + 6] = static_cast<uint8_t>(Height);
            Jpeg[i + 7] = static_cast<uint8_t>(Width >> 8);
            Jpeg[i + 8] = static_cast<uint8_t>(Width);
            break;
        }
    return Jpeg;
}

TEST(ExifThumbnail, LoadsTheIfd1Picture)
{
    const Bytes thumb = EncodedPicture(16, 12);
    ASSERT_FALSE(thumb.empty());
    tJPegStructure s = WithApp1(TExifWriter(false).Payload(WithThumbnail(thumb)));
    TBitmap target;
    tJPegStructure structure;
    ASSERT_TRUE(LoadExifThumbnail(s, &target, structure));
    EXPECT_EQ(target.Width(), 16);
    EXPECT_EQ(target.Height(), 12);
    EXPECT_TRUE(structure.Valid);
    EXPECT_TRUE(structure.ImageData.Valid);

    // The largest side an embedded thumbnail may have still loads.
    const Bytes wide = EncodedPicture(MaxExifThumbnailSide, 8);
    ASSERT_TRUE(LoadExifThumbnail(WithApp1(TExifWriter(false).Payload(WithThumbnail(wide))), &target, structure));
    EXPECT_EQ(target.Width(), MaxExifThumbnailSide);
}

TEST(ExifThumbnail, NothingToLoad)
{
    const Bytes thumb = EncodedPicture(16, 12);
    TExifWriter w(true);
    auto withField = [&](uint16_t Tag, uint32_t Value) {
        auto ifds = WithThumbnail(thumb);
        for (TEntry& e : ifds[1].Entries)
            if (e.Tag == Tag)
                e = Field(Tag, ttLong, 1, Value);
        return w.Payload(ifds);
    };
    struct {
        const char* What;
        Bytes Payload;
    } cases[] = {
        {"offset 0", withField(513, 0)},
        {"length 0", withField(514, 0)},
        {"compression 0", w.Payload(WithThumbnail(thumb, 0))},
        {"compression 256", w.Payload(WithThumbnail(thumb, 256))},
        {"length past the payload", withField(514, 0x00FFFFFF)},
        {"offset that wraps", withField(513, 0xFFFFFFFF)},
        {"not JPEG data", w.Payload(WithThumbnail(Bytes(200, 0x41)))},
        {"JPEG that does not decode", w.Payload(WithThumbnail(JpegOf({Seg(0xFE, Str("broken"))}, Bytes(64, 0x55))))},
        {"a length below 2 inside the thumbnail", w.Payload(WithThumbnail(Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, Bytes(40, 0)})))},
        // libjpeg would pad the missing rows and hand back 12 megapixels of grey.
        {"a frame header claiming 4000 x 3000", w.Payload(WithThumbnail(ClaimingSize(thumb, 4000, 3000)))},
        {"a frame header claiming 1025 x 8", w.Payload(WithThumbnail(ClaimingSize(thumb, 1025, 8)))},
    };
    for (const auto& c : cases) {
        TBitmap target;
        tJPegStructure structure;
        EXPECT_FALSE(LoadExifThumbnail(WithApp1(c.Payload), &target, structure)) << c.What;
    }
}

TEST(ExifThumbnail, TheLastSegmentWithAThumbnailWins)
{
    const Bytes first = TExifWriter(true).Payload(WithThumbnail(EncodedPicture(16, 12)));
    const Bytes second = TExifWriter(false).Payload(WithThumbnail(EncodedPicture(24, 8)));
    tJPegStructure s = Scan(JpegOf({Seg(0xE1, first), Seg(0xE1, second)}));
    TBitmap target;
    tJPegStructure structure;
    ASSERT_TRUE(LoadExifThumbnail(s, &target, structure));
    EXPECT_EQ(target.Width(), 24);
    ASSERT_TRUE(RemoveExifThumbnail(s));
    EXPECT_LT(s.Markers[0].Data.size(), first.size());
    EXPECT_EQ(s.Markers[1].Data, second);
    TBitmap again;
    ASSERT_TRUE(LoadExifThumbnail(s, &again, structure));
    EXPECT_EQ(again.Width(), 24);
}

// ---- A camera file end to end, checked by exiv2 ----

std::set<std::string> Exiv2Keys(const std::string& Path, std::string* Errors)
{
    QProcess p;
    p.start("exiv2", {"-pa", "-u", QString::fromStdString(Path)});
    p.waitForFinished(30000);
    *Errors = p.readAllStandardError().toStdString();
    std::set<std::string> keys;
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QString key = l.section(' ', 0, 0);
        if (key.startsWith("Exif."))
            keys.insert(key.toStdString());
    }
    return keys;
}

TEST(ExifSamples, RemovingTheThumbnailOfCameraFilesLosesNothingElse)
{
    if (!HaveGoexif() || !HaveProgram("exiv2"))
        GTEST_SKIP() << "goexif samples or exiv2 not installed";
    const Bytes picture = EncodedPicture(32, 32);
    ASSERT_FALSE(picture.empty());
    TTempDir dir;
    int removed = 0, unlinked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GoexifDir() + "/samples")) {
        const Bytes app1 = SegmentOfFile(entry.path().string(), 0xE1);
        if (app1.empty())
            continue;
        const std::string src = dir.File("src.jpg");
        WriteBytes(src, Graft(picture, {app1}));
        tJPegStructure s;
        TBitmap bitmap;
        ASSERT_TRUE(ReadJpegFile(src, 0, &bitmap, s));
        const size_t sizeBefore = s.Markers[0].Data.size();
        if (!RemoveExifThumbnail(s))
            continue;
        ++removed;
        unlinked += s.Markers[0].Data.size() == sizeBefore;
        const std::string out = dir.File("out.jpg");
        ASSERT_TRUE(SaveJpegKeepSegments(out, 90, &bitmap, s));

        std::string errBefore, errAfter;
        std::set<std::string> before = Exiv2Keys(src, &errBefore);
        const std::set<std::string> after = Exiv2Keys(out, &errAfter);
        for (auto it = before.begin(); it != before.end();)
            it = it->rfind("Exif.Thumbnail.", 0) == 0 ? before.erase(it) : std::next(it);
        EXPECT_EQ(after, before) << entry.path();
        if (errBefore.empty()) {
            EXPECT_EQ(errAfter, "") << entry.path();
        }
    }
    EXPECT_GT(removed, 10);
    EXPECT_GT(unlinked, 0);
}

}  // namespace
