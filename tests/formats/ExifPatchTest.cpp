// Tests of the EXIF patchers: removing, replacing and renewing the embedded thumbnail without losing
// other EXIF data (crafted layouts checked by exiftool too), writing IFD0 values and the picture size
// in their entries' own types, and decoding the thumbnail.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "CraftedSaves.h"
#include "JpegFixtures.h"

using namespace fx;

namespace {

// The tags of a structure as (group, tag, value) texts, for before/after comparisons.
std::multiset<std::string> TagSet(const tJPegStructure& S, bool WithThumbnailIfd = false)
{
    std::multiset<std::string> out;
    for (const tExifTag& t : TagsOf(S).Tags)
        if (WithThumbnailIfd || t.Group.rfind("IFD1", 0) != 0)
            out.insert(t.Group + "/" + std::to_string(t.Tag) + "=" + ValueText(t.Value));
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

// Readers differ in which EXIF segment they take the orientation from: every segment whose IFD0
// holds the tag gets the value, and only IFD0 is looked at.
TEST(ExifSetIfd0Value, WritesIfd0OfEverySegmentThatHoldsTheTag)
{
    TExifWriter w(false);
    tJPegStructure sub = WithApp1(w.Payload({TIfd{{Pointer(tagExifOffset, 1)}}, TIfd{{Short(tagOrientation, 1)}}}));
    const Bytes before = sub.Markers[0].Data;
    EXPECT_FALSE(SetIfd0Value(8, tagOrientation, sub));
    EXPECT_EQ(sub.Markers[0].Data, before);

    const Bytes without = w.Payload(One({Short(tagImageWidth, 1)}));
    tJPegStructure three =
        Scan(JpegOf({Seg(0xE1, Str("Exif\0\0XX")), Seg(0xE1, w.Payload(One({Short(tagOrientation, 6)}))),
                     Seg(0xE1, without), Seg(0xE1, TExifWriter(true).Payload(One({Short(tagOrientation, 6)})))}));
    ASSERT_TRUE(SetIfd0Value(8, tagOrientation, three));
    EXPECT_EQ(three.Markers[2].Data, without);
    std::vector<int64_t> values;
    for (const tExifTag& t : TagsOf(three).Tags)
        if (t.Tag == tagOrientation)
            values.push_back(std::get<int64_t>(t.Value));
    EXPECT_EQ(values, (std::vector<int64_t>{8, 8}));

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

// ---- Replacing the embedded thumbnail ----

// The value of an IFD1 entry of the first segment, -1 when it has none.
int64_t Ifd1Value(const tJPegStructure& S, uint16_t Tag)
{
    const tExifTags tags = TagsOf(S);
    const tExifTag* t = FindTag(tags, Tag, "IFD1EXIF");
    return t && std::holds_alternative<int64_t>(t->Value) ? std::get<int64_t>(t->Value) : -1;
}

// Where the 4-byte value field of an IFD1 entry lies in the payload.
size_t Ifd1Field(const TExifWriter& W, const std::vector<TIfd>& Ifds, size_t Ifd1, uint16_t Tag)
{
    for (size_t i = 0; i < Ifds[Ifd1].Entries.size(); ++i)
        if (Ifds[Ifd1].Entries[i].Tag == Tag)
            return W.IfdPosition(Ifds, Ifd1) + 2 + 12 * i + 8;
    return 0;
}

// The thumbnail's size as LoadExifThumbnail decodes it, "none" when it does not.
std::string ThumbnailSize(const tJPegStructure& S)
{
    TBitmap target;
    tJPegStructure structure;
    if (!LoadExifThumbnail(S, &target, structure))
        return "none";
    return std::to_string(target.Width()) + "x" + std::to_string(target.Height());
}

// The thumbnail ends the payload: its bytes are taken over and the payload ends with the new one.
TEST(ExifThumbnailReplacement, ALastThumbnailIsReplacedInPlace)
{
    const Bytes old = EncodedPicture(16, 12);
    for (const bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        const TExifWriter w(intel);
        const std::vector<TIfd> ifds = WithThumbnail(old);
        Bytes payload = w.Payload(ifds);
        payload.resize(payload.size() - (old.size() & 1));  // no padding byte behind it
        const size_t start = payload.size() - old.size();
        tJPegStructure s = WithApp1(payload);
        const auto tags = TagSet(s);
        for (const Bytes& next : {EncodedPicture(12, 16, 0xFF00FF00), EncodedPicture(60, 45), EncodedPicture(4, 4)}) {
            ASSERT_TRUE(ReplaceExifThumbnail(s, next));
            const tmarker& m = s.Markers[0];
            ASSERT_EQ(m.Data.size(), start + next.size());
            EXPECT_EQ(Bytes(m.Data.begin() + static_cast<ptrdiff_t>(start), m.Data.end()), next);
            EXPECT_EQ(size_t{m.LengthHi} << 8 | m.LengthLo, m.Data.size() + 2);
            EXPECT_EQ(Ifd1Value(s, tagThumbnailOffset), static_cast<int64_t>(start - 6));
            EXPECT_EQ(Ifd1Value(s, tagThumbnailLength), static_cast<int64_t>(next.size()));
            EXPECT_EQ(TagSet(s), tags);
            // Nothing before the thumbnail changed but the length entry's value.
            Bytes want(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(start));
            Bytes got(m.Data.begin(), m.Data.begin() + static_cast<ptrdiff_t>(start));
            const size_t lengthField = Ifd1Field(w, ifds, 1, tagThumbnailLength);
            std::fill_n(want.begin() + static_cast<ptrdiff_t>(lengthField), 4, uint8_t{0});
            std::fill_n(got.begin() + static_cast<ptrdiff_t>(lengthField), 4, uint8_t{0});
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(ThumbnailSize(s), "4x4");
        // The scanned file holds the same segment.
        const Bytes file = AssembleJpegKeepSegments(EncodedPicture(8, 8), s);
        tJPegStructure again = Scan(file);
        ASSERT_TRUE(again.Valid);
        EXPECT_EQ(again.Markers[0].Data, s.Markers[0].Data);
    }
}

// Anything behind the thumbnail (maker note, Interop IFD, bytes no IFD names) or IFD1's own
// values keeps its place. A new thumbnail that fits takes the old one's bytes, the rest cleared; a
// larger one is appended and the old bytes are cleared: no replaced picture stays in the file.
TEST(ExifThumbnailReplacement, DataBehindTheThumbnailStaysWhereItWas)
{
    const Bytes old = NoisyPicture(24, 18);
    const Bytes smaller = EncodedPicture(12, 16, 0xFF00FF00);
    const Bytes larger = NoisyPicture(48, 36);
    ASSERT_LT(smaller.size(), old.size());
    ASSERT_GT(larger.size(), old.size());
    const TEntry offset = Blob(tagThumbnailOffset, old);
    const TEntry length = Long(tagThumbnailLength, static_cast<int64_t>(old.size()));
    struct {
        const char* What;
        std::vector<TIfd> Ifds;
        Bytes Tail;
    } cases[] = {
        {"maker note behind the thumbnail",
         {TIfd{{Pointer(tagExifOffset, 2)}, 1}, TIfd{{Short(tagCompression, 6), offset, length}},
          TIfd{{Undefined(tagMakerNote, Cat({Bytes(6, 0), Str("vendor bytes that must stay whole")}))}}},
         {}},
        {"Interop IFD behind the thumbnail",
         {TIfd{{Pointer(tagExifOffset, 2)}, 1}, TIfd{{Short(tagCompression, 6), offset, length}},
          TIfd{{Pointer(tagInteropOffset, 3)}}, TIfd{{Ascii(1, "R98")}}},
         {}},
        {"IFD1's own text behind the thumbnail",
         {TIfd{{Short(tagOrientation, 1)}, 1},
          TIfd{{Short(tagCompression, 6), offset, length, Ascii(tagSoftware, "firmware 1.0")}}},
         {}},
        {"bytes no IFD names", WithThumbnail(old), Str("padding a camera left")},
    };
    for (const bool intel : {true, false})
        for (const auto& c : cases)
            for (const Bytes* next : {&smaller, &larger}) {
                const bool fits = next == &smaller;
                SCOPED_TRACE(std::string(c.What) + (intel ? " II" : " MM") + (fits ? ", smaller" : ", larger"));
                const TExifWriter w(intel);
                const Bytes payload = w.Payload(c.Ifds, c.Tail);
                tJPegStructure s = WithApp1(payload);
                ASSERT_EQ(ThumbnailSize(s), "24x18");
                const size_t start = static_cast<size_t>(Ifd1Value(s, tagThumbnailOffset)) + 6;
                const auto tags = TagSet(s);
                ASSERT_TRUE(ReplaceExifThumbnail(s, *next));
                const Bytes& p = s.Markers[0].Data;
                const size_t at = fits ? start : payload.size();
                ASSERT_EQ(p.size(), fits ? payload.size() : payload.size() + next->size());
                EXPECT_EQ(Bytes(p.begin() + static_cast<ptrdiff_t>(at), p.begin() + static_cast<ptrdiff_t>(at + next->size())),
                          *next);
                EXPECT_EQ(size_t{s.Markers[0].LengthHi} << 8 | s.Markers[0].LengthLo, p.size() + 2);
                EXPECT_EQ(Ifd1Value(s, tagThumbnailOffset), static_cast<int64_t>(at - 6));
                EXPECT_EQ(Ifd1Value(s, tagThumbnailLength), static_cast<int64_t>(next->size()));
                EXPECT_EQ(TagSet(s), tags);
                EXPECT_EQ(ThumbnailSize(s), fits ? "12x16" : "48x36");
                // Every old byte but the two value fields and the old thumbnail's is where it was;
                // of the old thumbnail's, those the new one does not take are cleared.
                Bytes want = payload, got(p.begin(), p.begin() + static_cast<ptrdiff_t>(payload.size()));
                for (const uint16_t tag : {tagThumbnailOffset, tagThumbnailLength}) {
                    const size_t field = Ifd1Field(w, c.Ifds, 1, tag);
                    std::fill_n(want.begin() + static_cast<ptrdiff_t>(field), 4, uint8_t{0});
                    std::fill_n(got.begin() + static_cast<ptrdiff_t>(field), 4, uint8_t{0});
                }
                std::fill_n(want.begin() + static_cast<ptrdiff_t>(start), old.size(), uint8_t{0});
                if (fits)
                    std::copy(next->begin(), next->end(), want.begin() + static_cast<ptrdiff_t>(start));
                EXPECT_EQ(got, want);
            }
}

// A camera puts data behind the thumbnail, so the first new one larger than the old is appended;
// from then on the thumbnail ends the segment and takes the new ones in place, however their sizes
// go: ten replacements grow the segment by no more than one thumbnail. A maker note read as an IFD
// may name values that run past the segment: they are no data of it and hold no bytes in place.
TEST(ExifThumbnailReplacement, RepeatedReplacementsGrowTheSegmentByOneThumbnailAtMost)
{
    const Bytes old = NoisyPicture(24, 18);
    const TEntry offset = Blob(tagThumbnailOffset, old);
    const TEntry length = Long(tagThumbnailLength, static_cast<int64_t>(old.size()));
    const TEntry note = Undefined(tagMakerNote, Cat({Bytes(6, 0), Str("vendor bytes that must stay whole")}));
    // One entry of 4 million LONGs from the start of IFD0 on.
    TExifWriter intel(true);
    Bytes vendorIfd(2 + 12 + 4, 0);
    intel.W16(vendorIfd, 0, 1);
    intel.W16(vendorIfd, 2, 0x1234);
    intel.W16(vendorIfd, 4, ttLong);
    intel.W32(vendorIfd, 6, 0x00400000);
    intel.W32(vendorIfd, 10, 8);
    Bytes runningOn = intel.Payload({TIfd{{Pointer(tagExifOffset, 1)}, 2}, TIfd{{Undefined(tagMakerNote, vendorIfd)}},
                                     TIfd{{Short(tagCompression, 6), offset, length}}});
    runningOn.resize(runningOn.size() - (old.size() & 1));
    // Two neighbouring LONGs that read as a start 10 bytes into the thumbnail and its length, a range
    // that runs past the segment until the segment grows: plain numbers, for no JPEG stream starts
    // there.
    Bytes numbersIfd(2 + 2 * 12 + 4, 0);
    intel.W16(numbersIfd, 0, 2);
    for (const int i : {0, 1}) {
        intel.W16(numbersIfd, 2 + 12 * i, 0x2D + i);
        intel.W16(numbersIfd, 2 + 12 * i + 2, ttLong);
        intel.W32(numbersIfd, 2 + 12 * i + 4, 1);
        intel.W32(numbersIfd, 2 + 12 * i + 8, i == 0 ? 0xABCDEF01 : static_cast<uint32_t>(old.size()));
    }
    Bytes numbers = intel.Payload({TIfd{{Pointer(tagExifOffset, 1)}, 2}, TIfd{{Undefined(tagMakerNote, numbersIfd)}},
                                   TIfd{{Short(tagCompression, 6), offset, length}}});
    numbers.resize(numbers.size() - (old.size() & 1));
    const Bytes placeholder = {0x01, 0xEF, 0xCD, 0xAB};
    intel.W32(numbers, static_cast<size_t>(std::search(numbers.begin(), numbers.end(), placeholder.begin(), placeholder.end()) - numbers.begin()),
              static_cast<uint32_t>(numbers.size() - old.size() - 6 + 10));
    const struct {
        const char* What;
        Bytes Payload;
        bool StaysPut;  // the thumbnail ends the payload from the first: every new one takes its place
    } cases[] = {
        {"a maker note behind the thumbnail",
         intel.Payload({TIfd{{Pointer(tagExifOffset, 2)}, 1}, TIfd{{Short(tagCompression, 6), offset, length}}, TIfd{{note}}}),
         false},
        {"a maker note whose entries run past the segment", runningOn, true},
        {"a maker note whose numbers read as a range over the thumbnail", numbers, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = WithApp1(c.Payload);
        ASSERT_EQ(ThumbnailSize(s), "24x18");
        const auto tags = TagSet(s);
        const int64_t start = Ifd1Value(s, tagThumbnailOffset);
        size_t largest = 0;
        for (int round = 0; round < 10; ++round) {
            const Bytes next = NoisyPicture(20 + 7 * (round % 4), 18 + 5 * (round % 3));
            largest = std::max(largest, next.size());
            ASSERT_TRUE(ReplaceExifThumbnail(s, next)) << round;
            ASSERT_EQ(ThumbnailSize(s), std::to_string(20 + 7 * (round % 4)) + "x" + std::to_string(18 + 5 * (round % 3)));
            if (c.StaysPut) {
                EXPECT_EQ(Ifd1Value(s, tagThumbnailOffset), start) << round;
            }
        }
        const Bytes& p = s.Markers[0].Data;
        EXPECT_LE(p.size(), c.Payload.size() + largest);
        EXPECT_EQ(TagSet(s), tags);
        EXPECT_EQ(std::search(p.begin(), p.end(), old.begin() + 2, old.end()), p.end()) << "the first thumbnail is gone";
    }
}

// The length field counts itself: a payload of 65533 bytes is the most a segment holds.
TEST(ExifThumbnailReplacement, ASegmentThatWouldOverflowIsLeftAlone)
{
    const Bytes old = EncodedPicture(16, 12);
    // Payload with the thumbnail last, Fill bytes of maker note in front of it; Behind bytes no
    // IFD names behind it.
    auto payloadWith = [&](size_t Fill, const Bytes& Behind) {
        Bytes p = TExifWriter(true).Payload({TIfd{{Undefined(tagMakerNote, Bytes(Fill, 0x5A))}, 1},
                                             TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, old),
                                                   Long(tagThumbnailLength, static_cast<int64_t>(old.size()))}}},
                                            Behind);
        if (Behind.empty())
            p.resize(p.size() - (old.size() & 1));
        return p;
    };
    // The thumbnail's start moves with an even fill byte for byte; a new thumbnail of the right
    // parity then lands exactly on the limit.
    const size_t base = payloadWith(6, {}).size() - old.size() - 6;
    Bytes next;
    for (uint32_t colour = 0xFF000000; next.empty() || (65533 - next.size() - base) % 2 != 0; colour += 0x10101)
        next = EncodedPicture(24, 18, colour);
    const size_t fits = 65533 - next.size() - base;
    // With bytes behind the thumbnail the new one is appended: the tail that lands on the limit.
    const size_t fill = fits - old.size() - 200;
    const size_t tail = 65533 - next.size() - (payloadWith(fill, Bytes(1, 0)).size() - 1);
    struct {
        const char* What;
        Bytes Payload;
        bool Fits;
    } cases[] = {
        {"last, ending on the limit", payloadWith(fits, {}), true},
        {"last, one byte over", payloadWith(fits + 2, {}), false},
        {"appended, ending on the limit", payloadWith(fill, Bytes(tail, 0)), true},
        {"appended, one byte over", payloadWith(fill, Bytes(tail + 1, 0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_LE(c.Payload.size(), 65533u);
        tJPegStructure s = WithApp1(c.Payload);
        const tmarker before = s.Markers[0];
        ASSERT_EQ(ReplaceExifThumbnail(s, next), c.Fits);
        if (c.Fits) {
            EXPECT_EQ(s.Markers[0].Data.size(), 65533u);
            EXPECT_EQ(s.Markers[0].LengthHi, 0xFF);
            EXPECT_EQ(s.Markers[0].LengthLo, 0xFF);
            EXPECT_EQ(ThumbnailSize(s), "24x18");
            continue;
        }
        EXPECT_EQ(s.Markers[0].Data, before.Data);
        EXPECT_EQ(s.Markers[0].LengthHi, before.LengthHi);
        EXPECT_EQ(s.Markers[0].LengthLo, before.LengthLo);
        EXPECT_EQ(ThumbnailSize(s), "16x12");
    }
}

TEST(ExifThumbnailReplacement, MalformedPointersAnswerFalseAndChangeNothing)
{
    const Bytes old = EncodedPicture(16, 12);
    const Bytes next = EncodedPicture(12, 16);
    TExifWriter w(false);
    const std::vector<TIfd> good = WithThumbnail(old);
    auto withEntry = [&](uint16_t Tag, TEntry Entry) {
        auto ifds = good;
        for (TEntry& e : ifds[1].Entries)
            if (e.Tag == Tag)
                e = Entry;
        return w.Payload(ifds);
    };
    auto patched = [&](size_t At, uint32_t Value, bool Word = false) {
        Bytes p = w.Payload(good);
        Word ? w.W16(p, At, Value) : w.W32(p, At, Value);
        return p;
    };
    const size_t ifd1 = w.IfdPosition(good, 1);
    const size_t offsetField = Ifd1Field(w, good, 1, tagThumbnailOffset);
    struct {
        const char* What;
        Bytes Payload;
    } cases[] = {
        {"header only", Str(std::string("Exif\0\0MM\0*", 10))},
        {"IFD0 past the end", patched(10, 0xFFFFFFF0)},
        {"IFD0 count past the end", patched(14, 0xFFFF, true)},
        {"no IFD1", w.Payload(One({Short(tagOrientation, 1)}))},
        {"IFD1 past the end", patched(14 + 2 + 12, 0x00FFFFFF)},
        {"IFD1 offset that wraps", patched(14 + 2 + 12, 0xFFFFFFFC)},
        {"IFD1 count past the end", patched(ifd1, 0x4000, true)},
        {"offset 0", withEntry(tagThumbnailOffset, Field(tagThumbnailOffset, ttLong, 1, 0))},
        {"length 0", withEntry(tagThumbnailLength, Long(tagThumbnailLength, 0))},
        {"length past the payload", withEntry(tagThumbnailLength, Long(tagThumbnailLength, 0x00FFFFFF))},
        {"offset that wraps", patched(offsetField, 0xFFFFFFFF)},
        {"offset past the payload", patched(offsetField, 0x7FFFFFFF)},
        {"offset as a SHORT", withEntry(tagThumbnailOffset, Field(tagThumbnailOffset, ttShort, 1, 0))},
        {"length with two values", withEntry(tagThumbnailLength, Num(tagThumbnailLength, ttLong, {1, 2}))},
        {"no length entry", withEntry(tagThumbnailLength, Short(tagImageWidth, 16))},
        {"no offset entry", withEntry(tagThumbnailOffset, Short(tagImageWidth, 16))},
    };
    for (const auto& c : cases) {
        tJPegStructure s = WithApp1(c.Payload);
        const tmarker before = s.Markers[0];
        EXPECT_FALSE(ReplaceExifThumbnail(s, next)) << c.What;
        EXPECT_EQ(s.Markers[0].Data, before.Data) << c.What;
        EXPECT_EQ(s.Markers[0].LengthLo, before.LengthLo) << c.What;
    }
    tJPegStructure s = WithApp1(w.Payload(good));
    EXPECT_FALSE(ReplaceExifThumbnail(s, {})) << "no new data";
    tJPegStructure none;
    EXPECT_FALSE(ReplaceExifThumbnail(none, next));
}

TEST(ExifThumbnailReplacement, OnlyTheFirstGoodSegmentChanges)
{
    const Bytes first = TExifWriter(true).Payload(WithThumbnail(EncodedPicture(16, 12)));
    const Bytes second = TExifWriter(false).Payload(WithThumbnail(EncodedPicture(24, 8)));
    tJPegStructure s = Scan(JpegOf({Seg(0xE1, Str("Exif\0\0XX")), Seg(0xE1, first), Seg(0xE1, second)}));
    ASSERT_TRUE(ReplaceExifThumbnail(s, EncodedPicture(8, 24)));
    EXPECT_NE(s.Markers[1].Data, first);
    EXPECT_EQ(s.Markers[2].Data, second);
    tJPegStructure only = WithApp1(first);
    ASSERT_TRUE(ReplaceExifThumbnail(only, EncodedPicture(8, 24)));
    EXPECT_EQ(ThumbnailSize(only), "8x24");
}

// Some cameras write IFD1 with only the two pointer entries: data that starts like a JPEG stream is
// their thumbnail, for the inset and for the turns alike. An explicit Compression entry keeps its
// word.
TEST(ExifThumbnail, Ifd1WithoutACompressionEntry)
{
    const Bytes thumb = EncodedPicture(16, 12);
    auto payload = [](int Compression, const Bytes& Data) {
        std::vector<TEntry> ifd1;
        if (Compression >= 0)
            ifd1.push_back(Short(tagCompression, Compression));
        ifd1.push_back(Blob(tagThumbnailOffset, Data));
        ifd1.push_back(Long(tagThumbnailLength, static_cast<int64_t>(Data.size())));
        return TExifWriter(false).Payload({TIfd{{Short(tagOrientation, 1)}, 1}, TIfd{ifd1}});
    };
    const struct {
        const char* What;
        int Compression;  // -1: no entry
        Bytes Data;
        const char* Loads;
        const char* Renewed;
    } cases[] = {
        {"no Compression, JPEG data", -1, thumb, "16x12", "16x8"},
        {"no Compression, other data", -1, Bytes(200, 0x41), "none", "none"},
        {"no Compression, a JPEG start only", -1, Cat({{0xFF, 0xD8}, Bytes(60, 0)}), "none", "none"},
        {"Compression 6", 6, thumb, "16x12", "16x8"},
        {"Compression 1 with JPEG data", 1, thumb, "16x12", "16x8"},
        {"Compression 0", 0, thumb, "none", "none"},
    };
    const std::vector<uint32_t> picture(64 * 32, 0xFF208040);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = WithApp1(payload(c.Compression, c.Data));
        EXPECT_EQ(ThumbnailSize(s), c.Loads);
        ASSERT_TRUE(RenewExifThumbnails(s, picture.data(), 64, 32));
        EXPECT_EQ(ThumbnailSize(s), c.Renewed);
    }
}

// ---- Removing leaves no picture behind ----

// IFD1 is only unlinked when other data lies behind it; the bytes of its picture, which no IFD
// points at any more, are cleared all the same, so that the picture cannot be dug out of the file.
// Bytes other data also uses stay.
TEST(ExifThumbnailRemoval, UnlinkedPictureBytesAreCleared)
{
    const Bytes jpeg = NoisyPicture(24, 18);
    const Bytes strip(300, 0x7E);
    const TEntry note = Undefined(tagMakerNote, Cat({Bytes(6, 0), Str("vendor bytes that must stay whole")}));
    const std::vector<TIfd> jpegIfds = {
        TIfd{{Pointer(tagExifOffset, 2)}, 1},
        TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, jpeg), Long(tagThumbnailLength, static_cast<int64_t>(jpeg.size()))}},
        TIfd{{note}}};
    const std::vector<TIfd> stripIfds = {
        TIfd{{Pointer(tagExifOffset, 2)}, 1},
        TIfd{{Short(tagCompression, 1), Blob(tagStripOffsets, strip), Long(tagStripByteCounts, 300)}}, TIfd{{note}}};
    for (const bool intel : {true, false}) {
        const TExifWriter w(intel);
        // The maker note names the thumbnail's bytes as its own.
        Bytes sharedPayload = w.Payload(jpegIfds);
        const size_t noteField = w.IfdPosition(jpegIfds, 2) + 2 + 8;
        w.W32(sharedPayload, noteField - 4, static_cast<uint32_t>(jpeg.size()));
        w.W32(sharedPayload, noteField, static_cast<uint32_t>(Find(sharedPayload, jpeg) - 6));
        const struct {
            const char* What;
            Bytes Payload;
            Bytes Picture;
            bool Cleared;
        } cases[] = {
            {"JPEG thumbnail", w.Payload(jpegIfds), jpeg, true},
            {"uncompressed strip", w.Payload(stripIfds), strip, true},
            {"bytes the maker note names too", sharedPayload, jpeg, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (intel ? " II" : " MM"));
            tJPegStructure s = WithApp1(c.Payload);
            const auto tags = TagSet(s);
            const size_t at = Find(c.Payload, c.Picture);
            ASSERT_NE(at, std::string::npos);
            ASSERT_TRUE(RemoveExifThumbnail(s));
            Bytes want = c.Payload;
            std::fill_n(want.begin() + 6 + 8 + 2 + 12, 4, uint8_t{0});  // IFD0's next field
            if (c.Cleared)
                std::fill_n(want.begin() + static_cast<ptrdiff_t>(at), c.Picture.size(), uint8_t{0});
            EXPECT_EQ(s.Markers[0].Data, want);
            EXPECT_EQ(TagSet(s, true), tags);
        }
    }
}

// ---- Renewing the thumbnail from the picture ----

// The mean difference per channel between the decoded thumbnail and the picture scaled to its size
// by Qt; -1 when no thumbnail decodes.
double ThumbnailDifference(const tJPegStructure& S, const uint32_t* Bits, int W, int H)
{
    TBitmap target;
    tJPegStructure structure;
    if (!LoadExifThumbnail(S, &target, structure))
        return -1;
    const QImage thumb = target.ToARGB();
    const QImage scaled = QImage(reinterpret_cast<const uchar*>(Bits), W, H, QImage::Format_ARGB32)
                              .scaled(thumb.width(), thumb.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x) {
            const QRgb a = thumb.pixel(x, y), b = scaled.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (3.0 * thumb.width() * thumb.height());
}

// A segment with an old thumbnail of OldW x OldH that shows something else, a maker note behind it.
Bytes SegmentWithThumbnail(bool Intel, int OldW, int OldH, std::vector<TEntry> Ifd0 = {Short(tagOrientation, 1)},
                           std::vector<TEntry> Ifd1 = {})
{
    const Bytes old = EncodedPicture(OldW, OldH, 0xFF000000);
    Ifd0.push_back(Pointer(tagExifOffset, 2));
    Ifd1.insert(Ifd1.begin(), {Short(tagCompression, 6), Blob(tagThumbnailOffset, old),
                               Long(tagThumbnailLength, static_cast<int64_t>(old.size()))});
    return TExifWriter(Intel).Payload(
        {TIfd{Ifd0, 1}, TIfd{Ifd1}, TIfd{{Undefined(tagMakerNote, Cat({Bytes(6, 0), Str("vendor bytes")}))}}});
}

// The picture fitted into the old thumbnail's bounding size, its long side along the picture's,
// up or down, and showing the picture.
TEST(ExifThumbnailRenewal, TheNewThumbnailIsThePictureInTheOldBoundingSize)
{
    const struct {
        int OldW, OldH, W, H;
        const char* Want;
    } cases[] = {
        {32, 24, 205, 153, "32x24"}, {32, 24, 100, 200, "16x32"}, {32, 24, 400, 100, "32x8"},
        {24, 32, 300, 200, "32x21"}, {32, 24, 20, 10, "32x16"},   {32, 24, 2, 700, "1x32"},
        {160, 120, 64, 64, "120x120"},
    };
    for (const bool intel : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " into " + std::to_string(c.OldW) + "x" +
                         std::to_string(c.OldH) + (intel ? " II" : " MM"));
            tJPegStructure s = WithApp1(SegmentWithThumbnail(intel, c.OldW, c.OldH));
            const auto tags = TagSet(s);
            const std::vector<uint32_t> picture = QuadrantPixels(c.W, c.H);
            ASSERT_TRUE(RenewExifThumbnails(s, picture.data(), c.W, c.H));
            EXPECT_EQ(ThumbnailSize(s), c.Want);
            if (c.W >= 4 && c.H >= 4) {
                EXPECT_LT(ThumbnailDifference(s, picture.data(), c.W, c.H), 12.0);
            }
            EXPECT_EQ(TagSet(s), tags);
        }
}

// IFD1's own orientation and size entries describe the new thumbnail: it stands as the stored
// picture does.
TEST(ExifThumbnailRenewal, Ifd1SaysHowTheNewThumbnailStands)
{
    const struct {
        const char* What;
        std::vector<TEntry> Ifd0;
        int Want;
    } cases[] = {
        {"IFD0 says 6", {Short(tagOrientation, 6)}, 6},
        {"IFD0 says 1", {Short(tagOrientation, 1)}, 1},
        {"IFD0 without one", {Ascii(tagMake, "Maker")}, 1},
    };
    const std::vector<uint32_t> picture = QuadrantPixels(90, 60);
    for (const bool intel : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (intel ? " II" : " MM"));
            tJPegStructure s = WithApp1(SegmentWithThumbnail(
                intel, 32, 24, c.Ifd0,
                {Short(tagOrientation, 8), Long(tagImageWidth, 32), Short(tagImageLength, 24), Short(tagResolutionUnit, 2)}));
            ASSERT_TRUE(RenewExifThumbnails(s, picture.data(), 90, 60));
            EXPECT_EQ(ThumbnailSize(s), "32x21");
            EXPECT_EQ(Ifd1Value(s, tagOrientation), c.Want);
            EXPECT_EQ(Ifd1Value(s, tagImageWidth), 32);
            EXPECT_EQ(Ifd1Value(s, tagImageLength), 21);
            EXPECT_EQ(Ifd1Value(s, tagResolutionUnit), 2);
        }
}

// A thumbnail that cannot be made anew would go on showing another picture: it is removed, and
// nothing else goes with it.
TEST(ExifThumbnailRenewal, OneThatCannotBeMadeIsRemoved)
{
    // Noise: its thumbnail is larger than the old one of one colour.
    std::vector<uint32_t> picture(64 * 48);
    uint32_t seed = 7;
    for (uint32_t& p : picture)
        p = 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8);
    const Bytes note = Cat({Bytes(6, 0), Str("vendor bytes that must stay whole")});
    auto withIfd1 = [&](std::vector<TEntry> Ifd1, size_t NoteSize = 0) {
        return TExifWriter(true).Payload(
            {TIfd{{Short(tagOrientation, 1), Pointer(tagExifOffset, 2)}, 1}, TIfd{std::move(Ifd1)},
             TIfd{{Undefined(tagMakerNote, NoteSize ? Bytes(NoteSize, 0x5A) : note)}}});
    };
    auto pointing = [](const Bytes& Data) {
        return std::vector<TEntry>{Short(tagCompression, 6), Blob(tagThumbnailOffset, Data),
                                   Long(tagThumbnailLength, static_cast<int64_t>(Data.size()))};
    };
    const Bytes small = EncodedPicture(8, 6, 0xFF000000);
    // A maker note that leaves no room for a thumbnail larger than the old one.
    const size_t full = 65533 - withIfd1(pointing(small), 8).size() - 8;
    const struct {
        const char* What;
        Bytes Payload;
    } cases[] = {
        {"uncompressed strips", withIfd1({Short(tagCompression, 1), Blob(tagStripOffsets, Bytes(96, 0x7E)),
                                          Long(tagStripByteCounts, 96)})},
        {"data that does not scan", withIfd1(pointing(Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, Bytes(40, 0)})))},
        {"no frame header", withIfd1(pointing(JpegOf({Seg(0xFE, Str("no frame"))})))},
        {"a frame header claiming 4000 x 3000", withIfd1(pointing(ClaimingSize(small, 4000, 3000)))},
        {"no room for the new one", withIfd1(pointing(small), full)},
        {"no picture at all", withIfd1({Short(tagResolutionUnit, 2)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_LE(c.Payload.size(), 65533u);
        tJPegStructure s = WithApp1(c.Payload);
        const auto tags = TagSet(s);
        ASSERT_NE(TagSet(s, true), tags);
        ASSERT_TRUE(RenewExifThumbnails(s, picture.data(), 64, 48));
        EXPECT_EQ(TagSet(s, true), tags);
        EXPECT_EQ(ThumbnailSize(s), "none");
    }
}

TEST(ExifThumbnailRenewal, EverySegmentAndNothingElse)
{
    const Bytes xmp = Str("http://ns.adobe.com/xap/1.0/\0<x/>");
    tJPegStructure s = Scan(JpegOf({Seg(0xE1, SegmentWithThumbnail(true, 32, 24)), Seg(0xE1, xmp),
                                    Seg(0xE1, SegmentWithThumbnail(false, 16, 12)), Seg(0xE2, Str("ICC_PROFILE"))}));
    const std::vector<uint32_t> picture = QuadrantPixels(48, 64);
    ASSERT_TRUE(RenewExifThumbnails(s, picture.data(), 48, 64));
    std::vector<std::string> sizes;
    for (const tJPegStructure& one : App1Segments(s))
        sizes.push_back(ThumbnailSize(one));
    EXPECT_EQ(sizes, (std::vector<std::string>{"24x32", "none", "12x16"}));
    EXPECT_EQ(s.Markers[1].Data, xmp);
    EXPECT_EQ(s.Markers[3].Data, Str("ICC_PROFILE"));

    const std::vector<uint32_t> none;
    tJPegStructure without = WithApp1(TExifWriter(true).Payload(One({Short(tagOrientation, 1)})));
    const Bytes before = without.Markers[0].Data;
    EXPECT_FALSE(RenewExifThumbnails(without, picture.data(), 48, 64));
    EXPECT_EQ(without.Markers[0].Data, before);
    EXPECT_FALSE(RenewExifThumbnails(s, nullptr, 48, 64));
    EXPECT_FALSE(RenewExifThumbnails(s, picture.data(), 0, 64));
    tJPegStructure invalid;
    EXPECT_FALSE(RenewExifThumbnails(invalid, picture.data(), 48, 64));
}

// A crafted file's thousands of EXIF segments cannot make the save pass over the picture once
// for each: the first few sizes are made (and reused by every segment that asks for one of them
// again), and a segment that asks for yet another size loses its thumbnail.
TEST(ExifThumbnailRenewal, ManySegmentsMakeAFewSizesOnly)
{
    const std::pair<int, int> olds[] = {{32, 24}, {16, 12}, {8, 6}, {40, 30}, {48, 36}, {64, 48}};
    Bytes segments;
    auto add = [&segments](int W, int H) {
        const Bytes one = Seg(0xE1, SegmentWithThumbnail(true, W, H));
        segments.insert(segments.end(), one.begin(), one.end());
    };
    for (int i = 0; i < 200; ++i)
        add(32, 24);
    for (const auto& [w, h] : olds)
        add(w, h);
    add(16, 12);
    tJPegStructure s = Scan(JpegOf({segments}));
    const std::vector<uint32_t> picture = QuadrantPixels(48, 64);
    ASSERT_TRUE(RenewExifThumbnails(s, picture.data(), 48, 64));
    std::vector<std::string> sizes;
    for (const tJPegStructure& one : App1Segments(s))
        sizes.push_back(ThumbnailSize(one));
    ASSERT_EQ(sizes.size(), 207u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.begin() + 200, "24x32"), 200);
    EXPECT_EQ(std::vector<std::string>(sizes.begin() + 200, sizes.end()),
              (std::vector<std::string>{"24x32", "12x16", "6x8", "30x40", "none", "none", "12x16"}));
}

// ---- The stored picture size ----

// Other types than one SHORT or LONG: ExifStoredNumbers below.
TEST(ExifPictureSize, WrittenInPlaceInIfd0AndTheExifIfdOnly)
{
    const struct {
        const char* What;
        std::vector<TIfd> Ifds;
        std::vector<std::pair<std::string, int64_t>> Want;  // group/tag and value afterwards
    } cases[] = {
        {"SHORTs in the EXIF sub-IFD",
         {TIfd{{Pointer(tagExifOffset, 1)}}, TIfd{{Short(tagPixelXDimension, 1024), Short(tagPixelYDimension, 768)}}},
         {{"IFD0SUBEXIF/40962", 205}, {"IFD0SUBEXIF/40963", 153}}},
        {"LONGs in the EXIF sub-IFD",
         {TIfd{{Pointer(tagExifOffset, 1)}}, TIfd{{Long(tagPixelXDimension, 1024), Long(tagPixelYDimension, 768)}}},
         {{"IFD0SUBEXIF/40962", 205}, {"IFD0SUBEXIF/40963", 153}}},
        {"IFD0's width and length",
         {TIfd{{Short(tagImageWidth, 1024), Long(tagImageLength, 768)}}},
         {{"IFD0EXIF/256", 205}, {"IFD0EXIF/257", 153}}},
        {"IFD1's width is the thumbnail's",
         {TIfd{{Short(tagOrientation, 1)}, 1}, TIfd{{Short(tagImageWidth, 160), Short(tagImageLength, 120)}}},
         {}},
    };
    for (const bool intel : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (intel ? " II" : " MM"));
            const Bytes payload = TExifWriter(intel).Payload(c.Ifds);
            tJPegStructure s = WithApp1(payload);
            auto before = TagSet(s, true);
            EXPECT_EQ(SetExifPictureSize(s, 205, 153), !c.Want.empty());
            EXPECT_EQ(s.Markers[0].Data.size(), payload.size());
            const auto after = TagSet(s, true);
            for (const auto& [tag, value] : c.Want) {
                std::string old;
                for (const std::string& t : before)
                    if (t.rfind(tag + "=", 0) == 0)
                        old = t;
                ASSERT_FALSE(old.empty()) << tag;
                before.erase(before.find(old));
                before.insert(tag + "=" + std::to_string(value));
            }
            EXPECT_EQ(after, before);
        }
    // Every segment: the record is read from all of them.
    const Bytes one = TExifWriter(true).Payload({TIfd{{Pointer(tagExifOffset, 1)}}, TIfd{{Short(tagPixelXDimension, 9)}}});
    tJPegStructure two = Scan(JpegOf({Seg(0xE1, one), Seg(0xE1, one)}));
    ASSERT_TRUE(SetExifPictureSize(two, 77, 88));
    int found = 0;
    for (const tExifTag& t : TagsOf(two).Tags)
        if (t.Tag == tagPixelXDimension) {
            ++found;
            EXPECT_EQ(std::get<int64_t>(t.Value), 77);
        }
    EXPECT_EQ(found, 2);
    tJPegStructure invalid;
    EXPECT_FALSE(SetExifPictureSize(invalid, 77, 88));
}

// ---- Crafted layouts: only the thumbnail's own bytes are reused, cleared or cut ----

// The bytes of a small IFD of LONG-sized fields (tag, type, count, field) with a zero next field.
Bytes IfdBytes(const TExifWriter& W, const std::vector<std::array<uint32_t, 4>>& Entries)
{
    Bytes b(2 + 12 * Entries.size() + 4, 0);
    W.W16(b, 0, static_cast<uint32_t>(Entries.size()));
    for (size_t i = 0; i < Entries.size(); ++i) {
        W.W16(b, 2 + 12 * i, Entries[i][0]);
        W.W16(b, 2 + 12 * i + 2, Entries[i][1]);
        W.W32(b, 2 + 12 * i + 4, Entries[i][2]);
        W.W32(b, 2 + 12 * i + 8, Entries[i][3]);
    }
    return b;
}

// A crafted payload and the bytes in it that every change must leave as they are.
struct TCrafted {
    const char* What;
    Bytes Payload;
    size_t KeptFrom, KeptTo;  // bytes that every change must leave as they are
    bool HasPicture;          // the thumbnail's stated range starts with a JPEG picture
};

using TPatch = std::function<void(const TExifWriter& W, Bytes& P, size_t Tail, const std::vector<TIfd>& Ifds)>;

// An MM payload whose thumbnail (Old, in IFD1) lies just before Tail, the payload's last bytes,
// which hold what a maker note or a SubIFDs entry of IFD0 points at; with Covering the thumbnail's
// stated length runs on over Tail to the payload's end. Patch fills in the offsets that point into
// Tail (given its payload position), counted as the maker note or IFD that holds them counts.

TCrafted TailLayout(const char* What, const Bytes& Old, const std::string& Make, std::vector<TEntry> Ifd0,
                    std::vector<TEntry> ExifIfd, const Bytes& Tail, bool Covering, const TPatch& Patch)
{
    const TExifWriter w(false);
    Ifd0.insert(Ifd0.begin(), {Ascii(tagMake, Make), Short(tagOrientation, 1)});
    Ifd0.push_back(Pointer(tagExifOffset, 1));
    const std::vector<TIfd> ifds = {TIfd{Ifd0, 2}, TIfd{ExifIfd},
                                    TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, Old),
                                          Long(tagThumbnailLength, static_cast<int64_t>(Old.size()))}}};
    Bytes p = w.Payload(ifds, Tail);
    const size_t tail = p.size() - Tail.size();
    if (Covering) {
        const size_t start = 6 + GetExifLong(&p[Ifd1Field(w, ifds, 2, tagThumbnailOffset)], eoMotorola);
        w.W32(p, Ifd1Field(w, ifds, 2, tagThumbnailLength), static_cast<uint32_t>(p.size() - start));
    }
    Patch(w, p, tail, ifds);
    return {What, p, tail, p.size(), true};
}

std::vector<TCrafted> CraftedLayouts(const Bytes& Old)
{
    std::vector<TCrafted> rows;
    const Bytes preview = EncodedPicture(20, 15, 0xFF8040C0);
    const TExifWriter mm(false);

    // The thumbnail's stated range is bytes 1 to 7 of the TIFF header.
    {
        Bytes p = mm.Payload({TIfd{{Short(tagOrientation, 6)}, 1},
                              TIfd{{Short(tagCompression, 6), Field(tagThumbnailOffset, ttLong, 1, 1), Long(tagThumbnailLength, 7)}}});
        rows.push_back({"the TIFF header", p, 0, 14, false});
    }
    // A SubIFDs directory of IFD0 with a text value of its own.
    const Bytes subIfd = Cat({IfdBytes(mm, {{tagImageWidth, ttLong, 1, 77}, {tagSoftware, ttAscii, 16, 0}}),
                              Str(std::string("reduced picture", 16))});
    for (const bool covering : {true, false})
        rows.push_back(TailLayout(covering ? "a SubIFDs directory the thumbnail's range covers" : "a SubIFDs directory behind the thumbnail",
                                  Old, "Maker", {Field(tagSubIfds, ttLong, 1, 0)}, {Short(tagISOSpeedRatings, 100)}, subIfd,
                                  covering, [](const TExifWriter& W, Bytes& P, size_t Tail, const std::vector<TIfd>& Ifds) {
                                      // The text lies behind the IFD's 30 bytes.
                                      W.W32(P, Ifd1Field(W, Ifds, 0, tagSubIfds), static_cast<uint32_t>(Tail - 6));
                                      W.W32(P, Tail + 2 + 12 + 8, static_cast<uint32_t>(Tail + 30 - 6));
                                  }));
    // A Nikon maker note with a TIFF header of its own, whose preview IFD (offsets counted from
    // that header) and the preview it names lie outside the maker note.
    const Bytes nikon = Cat({Str(std::string("Nikon\0\x02\x10\0\0MM\0*\0\0\0\x08", 18)),
                             IfdBytes(mm, {{0x0001, ttUndefined, 4, 0x30323130}, {0x0011, ttLong, 1, 0}})});
    for (const bool covering : {true, false})
        rows.push_back(TailLayout(covering ? "a maker note's sub-IFD the thumbnail's range covers" : "a maker note's sub-IFD behind the thumbnail",
                                  Old, "NIKON CORPORATION", {}, {Undefined(tagMakerNote, nikon)},
                                  Cat({IfdBytes(mm, {{0x0201, ttLong, 1, 0}, {0x0202, ttLong, 1, static_cast<uint32_t>(preview.size())}}), preview}),
                                  covering, [](const TExifWriter& W, Bytes& P, size_t Tail, const std::vector<TIfd>&) {
                                      const size_t inner = Find(P, Str(std::string("Nikon\0\x02", 7))) + 10;
                                      W.W32(P, inner + 8 + 2 + 12 + 8, static_cast<uint32_t>(Tail - inner));
                                      W.W32(P, Tail + 2 + 8, static_cast<uint32_t>(Tail + 30 - inner));
                                  }));
    // Maker-note previews named by a start and a length, start first (offsets from the TIFF
    // header, the IFD at the maker note's start) or length first (behind a signature).
    const Bytes minolta = IfdBytes(mm, {{0x0088, ttLong, 1, 0}, {0x0089, ttLong, 1, static_cast<uint32_t>(preview.size())}});
    for (const bool covering : {true, false})
        rows.push_back(TailLayout(covering ? "a maker-note preview the thumbnail's range covers" : "a maker-note preview behind the thumbnail",
                                  Old, "Minolta Co., Ltd.", {}, {Undefined(tagMakerNote, minolta)}, preview, covering,
                                  [](const TExifWriter& W, Bytes& P, size_t Tail, const std::vector<TIfd>&) {
                                      const size_t note = Find(P, Bytes{0x00, 0x02, 0x00, 0x88});
                                      W.W32(P, note + 2 + 8, static_cast<uint32_t>(Tail - 6));
                                  }));
    const Bytes pentax = Cat({Str(std::string("AOC\0MM", 6)),
                              IfdBytes(mm, {{0x0003, ttLong, 1, static_cast<uint32_t>(preview.size())}, {0x0004, ttLong, 1, 0}})});
    rows.push_back(TailLayout("a maker-note preview named length first", Old, "PENTAX Corporation", {},
                              {Undefined(tagMakerNote, pentax)}, preview, true,
                              [](const TExifWriter& W, Bytes& P, size_t Tail, const std::vector<TIfd>&) {
                                  const size_t note = Find(P, Str(std::string("AOC\0MM", 6)));
                                  W.W32(P, note + 6 + 2 + 12 + 8, static_cast<uint32_t>(Tail - 6));
                              }));
    return rows;
}

// A thumbnail's stated range that covers another structure, or a structure behind the thumbnail
// that nothing but a maker note or a SubIFDs entry points at: replacing, renewing or removing the
// thumbnail reuses, clears or cuts none of its bytes, and every value our reader and exiftool
// read stays as it was (IFD1's but the thumbnail's own too, where IFD1 stays). The thumbnail's
// picture is gone all the same.
TEST(ExifThumbnailLayouts, NoOtherValueIsTouched)
{
    const Bytes old = NoisyPicture(24, 18);
    const Bytes smaller = EncodedPicture(12, 16, 0xFF00FF00);
    const Bytes larger = NoisyPicture(48, 36);
    const std::vector<uint32_t> picture = QuadrantPixels(64, 48);
    struct TChange {
        const char* What;
        std::function<bool(tJPegStructure&)> Run;
        const Bytes* Thumbnail;  // the bytes the change puts in as the thumbnail, if it is given them
        bool Ifd1Stays;          // IFD1's other entries keep their values
        const char* Shows;       // the thumbnail afterwards: of a layout with a picture, of one without
        const char* ShowsWithout;
    };
    const TChange changes[] = {
        {"replaced by a smaller one", [&](tJPegStructure& S) { return ReplaceExifThumbnail(S, smaller); }, &smaller,
         true, "12x16", "12x16"},
        {"replaced by a larger one", [&](tJPegStructure& S) { return ReplaceExifThumbnail(S, larger); }, &larger,
         true, "48x36", "48x36"},
        {"renewed", [&](tJPegStructure& S) { return RenewExifThumbnails(S, picture.data(), 64, 48); }, nullptr,
         false, "24x18", "none"},
        {"removed", [&](tJPegStructure& S) { return RemoveExifThumbnail(S); }, nullptr, false, "none", "none"},
    };
    const bool oracle = HaveProgram("exiftool");
    TTempDir dir;
    std::vector<std::string> files;
    // File, the file it is compared with, the change, the row.
    std::vector<std::tuple<std::string, std::string, const TChange*, std::string>> checks;
    const std::vector<TCrafted> rows = CraftedLayouts(old);
    for (size_t r = 0; r < rows.size(); ++r) {
        const TCrafted& row = rows[r];
        SCOPED_TRACE(row.What);
        ASSERT_LE(row.Payload.size(), 65533u);
        const tJPegStructure before = WithApp1(row.Payload);
        ASSERT_EQ(ThumbnailSize(before), row.HasPicture ? "24x18" : "none");
        const std::string original = dir.File(std::to_string(r) + ".jpg");
        WriteBytes(original, AssembleJpegKeepSegments(EncodedPicture(8, 8), before));
        files.push_back(original);
        for (const TChange& c : changes) {
            SCOPED_TRACE(c.What);
            tJPegStructure s = before;
            ASSERT_TRUE(c.Run(s));
            const Bytes& p = s.Markers[0].Data;
            if (p.size() < row.KeptTo) {
                ADD_FAILURE() << "cut to " << p.size() << " bytes";
                continue;
            }
            EXPECT_EQ(Bytes(p.begin() + static_cast<ptrdiff_t>(row.KeptFrom), p.begin() + static_cast<ptrdiff_t>(row.KeptTo)),
                      Bytes(row.Payload.begin() + static_cast<ptrdiff_t>(row.KeptFrom),
                            row.Payload.begin() + static_cast<ptrdiff_t>(row.KeptTo)));
            // A maker note counts as the bytes it is (exiftool reads its entries): ours reads one
            // that starts with a signature on through bytes that are not its own.
            auto ours = [](const tJPegStructure& S) {
                std::multiset<std::string> out;
                for (const std::string& t : TagSet(S))
                    if (t.rfind("IFD0MAKER/", 0) != 0)
                        out.insert(t);
                return out;
            };
            EXPECT_EQ(ours(s), ours(before));
            if (c.Ifd1Stays) {
                auto ifd1 = [&](const tJPegStructure& S) {
                    std::multiset<std::string> out;
                    for (const tExifTag& t : TagsOf(S).Tags)
                        if (t.Group.rfind("IFD1", 0) == 0 && t.Tag != tagThumbnailOffset && t.Tag != tagThumbnailLength)
                            out.insert(std::to_string(t.Tag) + "=" + ValueText(t.Value));
                    return out;
                };
                EXPECT_EQ(ifd1(s), ifd1(before));
            }
            EXPECT_EQ(ThumbnailSize(s), row.HasPicture ? c.Shows : c.ShowsWithout);
            if (row.HasPicture) {
                EXPECT_EQ(std::search(p.begin(), p.end(), old.begin() + 2, old.end()), p.end()) << "the old picture is gone";
            }
            const std::string changed = dir.File(std::to_string(r) + "-" + std::to_string(&c - changes) + ".jpg");
            WriteBytes(changed, AssembleJpegKeepSegments(EncodedPicture(8, 8), s));
            files.push_back(changed);
            checks.emplace_back(changed, original, &c, std::string(row.What) + ", " + c.What);
        }
    }
    if (!oracle)
        GTEST_SKIP() << "exiftool not installed: checked by our own reader only";
    const auto tags = ExiftoolTags(files);
    ASSERT_EQ(tags.size(), files.size());
    for (const auto& [changed, original, change, what] : checks) {
        SCOPED_TRACE(what);
        auto kept = [&](const std::map<std::string, std::string>& Tags) {
            std::map<std::string, std::string> out;
            for (const auto& [key, value] : Tags) {
                const bool ifd1 = key.rfind("IFD1:", 0) == 0;
                if (ifd1 && (!change->Ifd1Stays || key == "IFD1:ThumbnailOffset" || key == "IFD1:ThumbnailLength" ||
                             key == "IFD1:ThumbnailImage"))
                    continue;
                out[key] = value;
            }
            return out;
        };
        const auto& now = tags.at(changed);
        EXPECT_EQ(kept(now), kept(tags.at(original)));
        if (change->Thumbnail) {
            const auto thumbnail = now.find("IFD1:ThumbnailImage");
            EXPECT_EQ(thumbnail == now.end() ? "none" : thumbnail->second,
                      "[\"base64:" + QByteArray(reinterpret_cast<const char*>(change->Thumbnail->data()),
                                                static_cast<qsizetype>(change->Thumbnail->size()))
                                         .toBase64()
                                         .toStdString() +
                          "\"]");
        }
    }
}

// ---- IFD0 last in the segment ----

// IFD1 and the thumbnail may come first and IFD0 last, its next-IFD field ending the payload: the
// thumbnail is removed all the same, and so is one a save cannot make anew, leaving no byte of
// its picture.
TEST(ExifThumbnailRemoval, Ifd0LastInTheSegment)
{
    const Bytes jpeg = NoisyPicture(24, 18);
    const Bytes claiming = ClaimingSize(jpeg, 4000, 3000);
    const Bytes strip(96, 0x7E);
    auto pointing = [](const Bytes& Data) {
        return std::vector<TEntry>{Short(tagCompression, 6), Blob(tagThumbnailOffset, Data),
                                   Long(tagThumbnailLength, static_cast<int64_t>(Data.size()))};
    };
    const struct {
        const char* What;
        std::vector<TEntry> Ifd1;
        const Bytes& Picture;
        const char* Renewed;
    } cases[] = {
        {"a JPEG thumbnail", pointing(jpeg), jpeg, "24x18"},
        {"an uncompressed one", {Short(tagCompression, 1), Blob(tagStripOffsets, strip), Long(tagStripByteCounts, 96)}, strip, "none"},
        {"one claiming 4000 x 3000", pointing(claiming), claiming, "none"},
    };
    const std::vector<uint32_t> picture = QuadrantPixels(64, 48);
    const std::function<bool(tJPegStructure&)> changes[] = {
        [](tJPegStructure& S) { return RemoveExifThumbnail(S); },
        [](tJPegStructure& S) { return RemoveExifThumbnails(S); },
        [&](tJPegStructure& S) { return RenewExifThumbnails(S, picture.data(), 64, 48); },
    };
    for (const bool intel : {true, false})
        for (const auto& c : cases)
            for (const auto& change : changes) {
                const bool renew = &change == &changes[2];
                SCOPED_TRACE(std::string(c.What) + (intel ? " II" : " MM") + (renew ? ", renewed" : ", removed"));
                const TExifWriter w(intel);
                const std::vector<TIfd> ifds = {TIfd{c.Ifd1}, TIfd{{Short(tagOrientation, 1), Short(tagResolutionUnit, 2)}, 0}};
                Bytes payload = w.Payload(ifds);
                w.W32(payload, 10, static_cast<uint32_t>(w.IfdPosition(ifds, 1) - 6));
                ASSERT_EQ(payload.size(), w.IfdPosition(ifds, 1) + 2 + 2 * 12 + 4);
                tJPegStructure s = WithApp1(payload);
                const auto tags = TagSet(s);
                ASSERT_NE(TagSet(s, true), tags);
                ASSERT_TRUE(change(s));
                EXPECT_EQ(ThumbnailSize(s), renew ? c.Renewed : "none");
                EXPECT_EQ(TagSet(s), tags);
                EXPECT_EQ(Find(s.Markers[0].Data, c.Picture), std::string::npos);
            }
}

// ---- Numbers stored in other types ----

// The values of the first entry with that tag in the group, as stored: numbers joined by blanks,
// rationals as n/d, texts as they are; "none" without such an entry.
std::string StoredValues(const tJPegStructure& S, uint16_t Tag, const std::string& Group)
{
    const tExifTags tags = TagsOf(S);
    const tExifTag* t = FindTag(tags, Tag, Group);
    if (!t)
        return "none";
    const Bytes& p = S.Markers[0].Data;
    const TExifByteOrder order = ExifByteOrderOf(p[6], p[7]);
    const size_t e = t->EntryOffset;
    const uint16_t type = GetExifWord(&p[e + 2], order);
    const uint32_t count = GetExifLong(&p[e + 4], order);
    const size_t width = type == ttShort || type == ttSShort ? 2 : type == ttLong || type == ttSLong ? 4
                         : type == ttRational || type == ttSRational                                ? 8
                                                                                                    : 1;
    const uint64_t at = width * count <= 4 ? e + 8 : 6 + uint64_t{GetExifLong(&p[e + 8], order)};
    if (at + uint64_t{width} * count > p.size())
        return "outside the payload";
    if (type == ttAscii)
        return std::string(p.begin() + static_cast<ptrdiff_t>(at), p.begin() + static_cast<ptrdiff_t>(at + count));
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* v = &p[at + width * i];
        out += (i ? " " : "") + (width == 1   ? std::to_string(v[0])
                                 : width == 2 ? std::to_string(GetExifWord(v, order))
                                 : width == 4 ? std::to_string(GetExifLong(v, order))
                                              : std::to_string(GetExifLong(v, order)) + "/" +
                                                    std::to_string(GetExifLong(v + 4, order)));
    }
    return out;
}

// A picture size or an orientation is written in the type its entry has where that type holds it,
// out of line where the entry's values do not fit in its field (whose offset stays), and nowhere
// else: an entry whose type cannot hold it, or whose value bytes are also the header's or another
// value's, keeps what it holds.
TEST(ExifStoredNumbers, WrittenInTheEntrysOwnTypeNeverOverAnOffset)
{
    const struct {
        const char* What;
        TEntry Entry;           // IFD0's Orientation or the EXIF IFD's PixelXDimension
        int Points;             // 0: where the payload's layout puts it; 1: at the header; 2: at XResolution's value
        std::string Want;       // the entry's values afterwards; empty: as they were
    } cases[] = {
        {"width: one SHORT", Short(tagPixelXDimension, 1024), 0, "300"},
        {"width: two SHORTs", Num(tagPixelXDimension, ttShort, {1024, 1}), 0, "300 1"},
        {"width: three SHORTs", Num(tagPixelXDimension, ttShort, {1024, 1, 1}), 0, "300 1 1"},
        {"width: two LONGs", Num(tagPixelXDimension, ttLong, {1024, 0}), 0, "300 0"},
        {"width: a RATIONAL", Rational(tagPixelXDimension, 1024, 1), 0, "300/1"},
        {"width: an SRATIONAL", Num(tagPixelXDimension, ttSRational, {2048, 2}), 0, "300/1"},
        {"width: an SSHORT", Num(tagPixelXDimension, ttSShort, {1024}), 0, "300"},
        {"width: an SLONG", Num(tagPixelXDimension, ttSLong, {1024}), 0, "300"},
        {"width: a BYTE, too small", Num(tagPixelXDimension, ttByte, {200}), 0, ""},
        {"width: a text", Ascii(tagPixelXDimension, "1024"), 0, ""},
        {"width: a RATIONAL at the header", Field(tagPixelXDimension, ttRational, 1, 0), 1, ""},
        {"width: a RATIONAL that is XResolution's", Field(tagPixelXDimension, ttRational, 1, 0), 2, ""},
        {"orientation: a RATIONAL", Rational(tagOrientation, 6, 1), 0, "8/1"},
        {"orientation: three SHORTs", Num(tagOrientation, ttShort, {6, 6, 6}), 0, "8 6 6"},
        {"orientation: a text", Ascii(tagOrientation, "6"), 0, ""},
        {"orientation: a RATIONAL that is XResolution's", Field(tagOrientation, ttRational, 1, 0), 2, ""},
    };
    for (const bool intel : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (intel ? " II" : " MM"));
            const bool orientation = c.Entry.Tag == tagOrientation;
            const TExifWriter w(intel);
            std::vector<TIfd> ifds = {TIfd{{Rational(tagXResolution, 72, 1), Pointer(tagExifOffset, 1)}},
                                      TIfd{{Short(tagPixelYDimension, 768)}}};
            (orientation ? ifds[0] : ifds[1]).Entries.insert((orientation ? ifds[0] : ifds[1]).Entries.begin(), c.Entry);
            Bytes payload = w.Payload(ifds);
            const size_t field = Ifd1Field(w, ifds, orientation ? 0 : 1, c.Entry.Tag);
            if (c.Points == 2)
                w.W32(payload, field, GetExifLong(&payload[Ifd1Field(w, ifds, 0, tagXResolution)], intel ? eoIntel : eoMotorola));
            tJPegStructure s = WithApp1(payload);
            const std::string group = orientation ? "IFD0EXIF" : "IFD0SUBEXIF";
            // The bytes the value may take: its field, or where the field points.
            const TExifByteOrder order = intel ? eoIntel : eoMotorola;
            const uint64_t size = uint64_t{GetExifLong(&payload[field - 4], order)} *
                                  (c.Entry.Type == ttShort || c.Entry.Type == ttSShort ? 2
                                   : c.Entry.Type == ttRational || c.Entry.Type == ttSRational ? 8
                                   : c.Entry.Type == ttLong || c.Entry.Type == ttSLong         ? 4
                                                                                               : 1);
            const size_t at = size <= 4 ? field : 6 + GetExifLong(&payload[field], order);
            const std::string before = StoredValues(s, c.Entry.Tag, group);
            const bool written = !c.Want.empty();
            if (orientation) {
                EXPECT_EQ(SetIfd0Value(8, tagOrientation, s), written);
            } else {
                ASSERT_TRUE(SetExifPictureSize(s, 300, 153));
                EXPECT_EQ(StoredValues(s, tagPixelYDimension, "IFD0SUBEXIF"), "153");
            }
            EXPECT_EQ(StoredValues(s, c.Entry.Tag, group), written ? c.Want : before);
            EXPECT_EQ(StoredValues(s, tagXResolution, "IFD0EXIF"), "72/1");
            // Nothing else changed: not the field that holds an offset, not the header.
            const Bytes& p = s.Markers[0].Data;
            ASSERT_EQ(p.size(), payload.size());
            for (size_t i = 0; i < p.size(); ++i)
                if (p[i] != payload[i]) {
                    const bool value = written && i >= at && i < at + std::min<uint64_t>(size, 8);
                    const bool height = !orientation && i >= Ifd1Field(w, ifds, 1, tagPixelYDimension) &&
                                        i < Ifd1Field(w, ifds, 1, tagPixelYDimension) + 2;
                    EXPECT_TRUE(value || height) << "byte " << i << " changed";
                }
        }
}

// An IFD0 whose next-IFD field points back at itself names no thumbnail: the picture's own
// entries take neither a thumbnail's size nor its removal, and its data is shown as no thumbnail.
TEST(ExifStoredNumbers, AnIfd0ChainBackToItselfNamesNoThumbnail)
{
    const Bytes jpeg = EncodedPicture(16, 12);
    const std::vector<uint32_t> picture = QuadrantPixels(64, 48);
    for (const bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        tJPegStructure s = WithApp1(TExifWriter(intel).Payload(
            {TIfd{{Short(tagImageWidth, 1024), Short(tagImageLength, 768), Short(tagCompression, 6), Short(tagOrientation, 1),
                   Blob(tagThumbnailOffset, jpeg), Long(tagThumbnailLength, static_cast<int64_t>(jpeg.size()))},
                  0}}));
        EXPECT_EQ(ThumbnailSize(s), "none");
        ASSERT_TRUE(SetExifPictureSize(s, 64, 48));
        const Bytes sized = s.Markers[0].Data;
        EXPECT_FALSE(RenewExifThumbnails(s, picture.data(), 64, 48));
        EXPECT_FALSE(RemoveExifThumbnail(s));
        EXPECT_EQ(s.Markers[0].Data, sized);
        EXPECT_EQ(StoredValues(s, tagImageWidth, "IFD0EXIF"), "64");
        EXPECT_EQ(StoredValues(s, tagImageLength, "IFD0EXIF"), "48");
    }
}

// The orientation and the stored size are written wherever their entries are: behind a web of
// SubIFDs nested deeper than any camera nests them, and in an Exif IFD that lies inside the old
// thumbnail's stated range. Every other value stays.
TEST(ExifStoredNumbers, WrittenHoweverDeepTheWebAndWhateverARangeCovers)
{
    const Bytes thumbnail = EncodedPicture(16, 12, 0xFF806040);
    auto ifd1 = [&](int64_t Length) {
        return TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, thumbnail), Long(tagThumbnailLength, Length)}};
    };
    std::vector<TCraftedFile> files;
    for (const bool intel : {true, false}) {
        const std::string order = intel ? " (II)" : " (MM)";
        const TExifWriter w(intel);
        {
            // IFD0, IFD1, the Exif IFD, then ten SubIFDs each inside the one before.
            std::vector<TIfd> ifds = {TIfd{{Ascii(tagMake, "Maker"), Short(tagOrientation, 6), Pointer(tagExifOffset, 2), Pointer(tagSubIfds, 3)}, 1},
                                      ifd1(int64_t(thumbnail.size())),
                                      TIfd{{Long(tagPixelXDimension, 64), Long(tagPixelYDimension, 48)}}};
            for (int level = 0; level < 10; ++level) {
                TIfd sub{{Long(0x00FE, 1), Ascii(tagImageDescription, "level " + std::to_string(level))}};
                if (level < 9)
                    sub.Entries.push_back(Pointer(tagSubIfds, 4 + level));
                ifds.push_back(sub);
            }
            files.push_back({"ten SubIFDs deep" + order, {Seg(0xE1, w.Payload(ifds))}, {}, {}});
        }
        {
            // The thumbnail's stated length runs on over the Exif IFD behind it.
            std::vector<TIfd> ifds = {TIfd{{Ascii(tagMake, "Maker"), Short(tagOrientation, 6), Pointer(tagExifOffset, 2)}, 1}, ifd1(0),
                                      TIfd{{Long(tagPixelXDimension, 64), Long(tagPixelYDimension, 48), Ascii(tagUserComment, "after the IFD")}}};
            Bytes payload = w.Payload(ifds);
            const size_t start = std::search(payload.begin(), payload.end(), thumbnail.begin(), thumbnail.end()) - payload.begin();
            ASSERT_LT(start, w.IfdPosition(ifds, 2));
            // IFD1's length entry is its third.
            w.W32(payload, w.IfdPosition(ifds, 1) + 2 + 2 * 12 + 8, uint32_t(payload.size() - start));
            files.push_back({"the Exif IFD inside the thumbnail's stated range" + order, {Seg(0xE1, payload)}, {}, {}});
        }
    }
    CheckCraftedSaves(files, {csCrop, csTurn});
}

// ---- IFD2 ----

// Removing the thumbnail takes IFD1 out of the chain and keeps the IFD chained behind it, with its
// values (read as IFD1's then); a crop keeps it as it was. The thumbnail's picture goes.
TEST(ExifThumbnailRemoval, AnIfd2BehindIfd1IsKept)
{
    const Bytes thumbnail = NoisyPicture(24, 18);
    std::vector<TCraftedFile> files;
    for (const bool intel : {true, false})
        for (const bool before : {false, true}) {
            // IFD2 lies behind IFD1 or, laid out first, before it.
            std::vector<TIfd> ifds = {TIfd{{Ascii(tagMake, "Maker"), Short(tagOrientation, 1)}, 1},
                                      TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, thumbnail),
                                            Long(tagThumbnailLength, int64_t(thumbnail.size()))}, 2},
                                      TIfd{{Long(0x00FE, 2), Short(tagImageWidth, 123), Ascii(tagImageDescription, "the second IFD")}}};
            if (before) {
                std::swap(ifds[1], ifds[2]);
                ifds[0].Next = 2;
                ifds[2].Next = 1;
            }
            files.push_back({std::string(before ? "IFD2 laid out before IFD1" : "IFD2 behind IFD1") + (intel ? " (II)" : " (MM)"),
                             {Seg(0xE1, TExifWriter(intel).Payload(ifds))},
                             {Bytes(thumbnail.end() - 40, thumbnail.end() - 16)},
                             {},
                             {{"IFD2:SubfileType", "IFD1:SubfileType"},
                              {"IFD2:ImageWidth", "IFD1:ImageWidth"},
                              {"IFD2:ImageDescription", "IFD1:ImageDescription"}}});
        }
    CheckCraftedSaves(files, {csCrop, csRemove});
}

// ---- A camera file end to end, checked by exiv2 ----

std::set<std::string> Exiv2Keys(const std::string& Path, std::string* Errors)
{
    QProcess p;
    p.start("exiv2", {"-pa", "-u", QString::fromStdString(Path)});
    p.waitForFinished(TestPatienceMs);
    *Errors = p.readAllStandardError().toStdString();
    std::set<std::string> keys;
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QString key = l.section(' ', 0, 0);
        if (key.startsWith("Exif."))
            keys.insert(key.toStdString());
    }
    return keys;
}

// Each camera sample's EXIF segment grafted onto a small picture, written to Src and read back into
// S and Bitmap for Check.
void ForEachCameraSegment(const TTempDir& Dir,
                          const std::function<void(const std::filesystem::path& Sample, const std::string& Src,
                                                   tJPegStructure& S, TBitmap& Bitmap)>& Check)
{
    const Bytes picture = EncodedPicture(32, 32);
    ASSERT_FALSE(picture.empty());
    for (const auto& entry : std::filesystem::directory_iterator(GoexifDir() + "/samples")) {
        const Bytes app1 = SegmentOfFile(entry.path().string(), 0xE1);
        if (app1.empty())
            continue;
        const std::string src = Dir.File("src.jpg");
        WriteBytes(src, Graft(picture, {app1}));
        tJPegStructure s;
        TBitmap bitmap;
        ASSERT_TRUE(ReadJpegFile(src, 0, &bitmap, s)) << entry.path();
        Check(entry.path(), src, s, bitmap);
    }
}

TEST(ExifSamples, RemovingTheThumbnailOfCameraFilesLosesNothingElse)
{
    if (!HaveGoexif() || !HaveProgram("exiv2"))
        GTEST_SKIP() << "goexif samples or exiv2 not installed";
    TTempDir dir;
    int removed = 0, unlinked = 0;
    ForEachCameraSegment(dir, [&](const std::filesystem::path& sample, const std::string& src, tJPegStructure& s,
                                  TBitmap& bitmap) {
        const size_t sizeBefore = s.Markers[0].Data.size();
        if (!RemoveExifThumbnail(s))
            return;
        ++removed;
        unlinked += s.Markers[0].Data.size() == sizeBefore;
        const std::string out = dir.File("out.jpg");
        ASSERT_TRUE(SaveJpegKeepSegments(out, 90, &bitmap, s));

        std::string errBefore, errAfter;
        std::set<std::string> before = Exiv2Keys(src, &errBefore);
        const std::set<std::string> after = Exiv2Keys(out, &errAfter);
        for (auto it = before.begin(); it != before.end();)
            it = it->rfind("Exif.Thumbnail.", 0) == 0 ? before.erase(it) : std::next(it);
        EXPECT_EQ(after, before) << sample;
        if (errBefore.empty()) {
            EXPECT_EQ(errAfter, "") << sample;
        }
    });
    EXPECT_GT(removed, 10);
    EXPECT_GT(unlinked, 0);
}

// A new thumbnail in the EXIF segment of every camera sample that has one, a small one that takes
// the old bytes and a large one that goes behind everything: exiv2 reads the same keys (maker
// notes and sub-IFDs intact) and no new complaint, and the new thumbnail decodes.
TEST(ExifSamples, ReplacingTheThumbnailOfCameraFilesLosesNothingElse)
{
    if (!HaveGoexif() || !HaveProgram("exiv2"))
        GTEST_SKIP() << "goexif samples or exiv2 not installed";
    const Bytes small = EncodedPicture(90, 120, 0xFF30A050);
    const Bytes large = NoisyPicture(120, 90);
    TTempDir dir;
    int replaced = 0, reused = 0, appended = 0;
    ForEachCameraSegment(dir, [&](const std::filesystem::path& sample, const std::string& src, tJPegStructure& camera,
                                  TBitmap& bitmap) {
        if (ThumbnailSize(camera) == "none")
            return;
        for (const Bytes* next : {&small, &large}) {
            tJPegStructure s = camera;
            const size_t sizeBefore = s.Markers[0].Data.size();
            const int64_t offsetBefore = Ifd1Value(s, tagThumbnailOffset);
            if (!ReplaceExifThumbnail(s, *next)) {
                EXPECT_GT(sizeBefore + next->size(), 65533u) << sample;
                continue;
            }
            ++replaced;
            reused += Ifd1Value(s, tagThumbnailOffset) == offsetBefore;
            appended += s.Markers[0].Data.size() == sizeBefore + next->size();
            const std::string out = dir.File("out.jpg");
            ASSERT_TRUE(SaveJpegKeepSegments(out, 90, &bitmap, s));
            tJPegStructure reread;
            TBitmap again;
            ASSERT_TRUE(ReadJpegFile(out, 0, &again, reread));
            EXPECT_EQ(ThumbnailSize(reread), next == &small ? "90x120" : "120x90") << sample;

            std::string errBefore, errAfter;
            EXPECT_EQ(Exiv2Keys(out, &errAfter), Exiv2Keys(src, &errBefore)) << sample;
            if (errBefore.empty()) {
                EXPECT_EQ(errAfter, "") << sample;
            }
        }
    });
    EXPECT_GT(replaced, 20);
    EXPECT_GT(reused, 0);
    EXPECT_GT(appended, 0);
}

// Ten saves of an edited camera file, the picture turning each time: every thumbnail the camera
// put in is made anew from the picture (or, where it cannot be, removed), every other value and
// the maker note stay as they were, the stored size follows the picture, and the segment grows by
// one thumbnail at most.
TEST(ExifSamples, RenewingTheThumbnailOfCameraFilesTenTimes)
{
    if (!HaveGoexif() || !HaveProgram("exiv2"))
        GTEST_SKIP() << "goexif samples or exiv2 not installed";
    TTempDir dir;
    int renewed = 0;
    ForEachCameraSegment(dir, [&](const std::filesystem::path& sample, const std::string& src, tJPegStructure& s,
                                  TBitmap& bitmap) {
        SCOPED_TRACE(sample.filename().string());
        const bool hadThumbnail = ThumbnailSize(s) != "none";
        // Everything but IFD1 and the two values a save writes. A maker note is compared as the
        // bytes it is (exiv2 reads its entries below): read as an IFD, many run on through bytes
        // that are not theirs.
        auto kept = [](const tJPegStructure& S) {
            std::multiset<std::string> out;
            for (const std::string& t : TagSet(S))
                if (t.rfind("IFD0SUBEXIF/40962=", 0) != 0 && t.rfind("IFD0SUBEXIF/40963=", 0) != 0 &&
                    t.rfind("IFD0MAKER/", 0) != 0)
                    out.insert(t);
            return out;
        };
        const auto tags = kept(s);
        const size_t sizeBefore = s.Markers[0].Data.size();
        size_t largest = 0;
        for (int round = 0; round < 10; ++round) {
            const int w = round % 2 ? 48 : 64, h = round % 2 ? 64 : 48;
            const std::vector<uint32_t> picture = QuadrantPixels(w, h);
            SetExifPictureSize(s, w, h);
            RenewExifThumbnails(s, picture.data(), w, h);
            const double difference = ThumbnailDifference(s, picture.data(), w, h);
            if (difference >= 0) {
                EXPECT_LT(difference, 12.0) << round;
                TBitmap thumb;
                tJPegStructure scratch;
                ASSERT_TRUE(LoadExifThumbnail(s, &thumb, scratch));
                EXPECT_NEAR(static_cast<double>(thumb.Width()) / thumb.Height(), static_cast<double>(w) / h, 0.1) << round;
                largest = std::max<size_t>(largest, static_cast<size_t>(Ifd1Value(s, tagThumbnailLength)));
            }
            EXPECT_EQ(kept(s), tags) << round;
        }
        EXPECT_EQ(ThumbnailSize(s) != "none", hadThumbnail && largest > 0);
        renewed += largest > 0;
        EXPECT_LE(s.Markers[0].Data.size(), sizeBefore + largest);
        const tExifTags after = TagsOf(s);
        if (const tExifTag* x = FindTag(after, tagPixelXDimension, "IFD0SUBEXIF")) {
            EXPECT_EQ(x->Value, TExifValue{int64_t{48}});
        }

        const std::string out = dir.File("out.jpg");
        ASSERT_TRUE(SaveJpegKeepSegments(out, 90, &bitmap, s));
        std::string errBefore, errAfter;
        std::set<std::string> before = Exiv2Keys(src, &errBefore);
        std::set<std::string> now = Exiv2Keys(out, &errAfter);
        for (std::set<std::string>* keys : {&before, &now})
            for (auto it = keys->begin(); it != keys->end();)
                it = it->rfind("Exif.Thumbnail.", 0) == 0 ? keys->erase(it) : std::next(it);
        EXPECT_EQ(now, before);
        if (errBefore.empty()) {
            EXPECT_EQ(errAfter, "");
        }
    });
    EXPECT_GT(renewed, 20);
}

}  // namespace
