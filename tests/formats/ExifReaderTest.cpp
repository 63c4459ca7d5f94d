// Tests of the EXIF reader: entry decoding, the IFD walk with its guards, the display record, and
// camera samples cross-checked with exiv2.
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "JpegFixtures.h"

using namespace fx;

namespace {

// Intel order puts the low byte first, so 12 34 reads as 0x3412 and Motorola as 0x1234. The mixed
// pair 'I','M' is expected to give Motorola, so only "II" selects Intel.
TEST(ExifReader, ByteOrders)
{
    const uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(GetExifWord(b, eoIntel), 0x3412);
    EXPECT_EQ(GetExifWord(b, eoMotorola), 0x1234);
    EXPECT_EQ(GetExifLong(b, eoIntel), 0x78563412u);
    EXPECT_EQ(GetExifLong(b, eoMotorola), 0x12345678u);
    EXPECT_EQ(ExifByteOrderOf('I', 'I'), eoIntel);
    EXPECT_EQ(ExifByteOrderOf('M', 'M'), eoMotorola);
    EXPECT_EQ(ExifByteOrderOf('I', 'M'), eoMotorola);
}

// ---- One entry ----

struct TEntryCase {
    // Label streamed with each failed expectation of the case.
    const char* What;
    bool Intel;
    TEntry Entry;
    // Expected return of ReadIfdEntry. Every case expecting false also expects evNone and an empty
    // variant.
    bool Found;
    uint8_t Kind;
    TExifValue Value;
};

// Builds an entry whose decoding depends only on type, count and the given bytes. The tag is fixed
// at 1000, and OutOfLine is handed on to the writer unchanged.
TEntry Raw(uint16_t Type, uint32_t Count, Bytes Data, bool OutOfLine = false)
{
    TEntry e;
    e.Tag = 1000;
    e.Type = Type;
    e.Count = Count;
    e.Raw = std::move(Data);
    e.OutOfLine = OutOfLine;
    return e;
}

// An 8-byte character-code prefix ("ASCII" and three zeros) followed by 12 text bytes gives the 20
// bytes that the UNDEFINED comment case declares as its count.
const Bytes UserComment = Cat({Str(std::string("ASCII\0\0\0", 8)), Str("twelve bytes")});

// Notable expectations: UNDEFINED of 4 bytes is kept whole while 6 bytes gives an empty text, a
// 1/0 rational gives 1.0, and counts above 1 switch the kind to evIntegers or evRationals with
// only the kind checked. Offsets past the payload or wrapping 32 bits make a RATIONAL unreadable,
// whereas an ASCII entry is still found with an empty text.
const TEntryCase EntryCases[] = {
    {"MM SHORT inline", false, Raw(3, 1, {0x00, 0x06, 0x00, 0x00}), true, evInteger, int64_t{6}},
    {"II SHORT inline", true, Raw(3, 1, {0x06, 0x00, 0x00, 0x00}), true, evInteger, int64_t{6}},
    {"MM LONG", false, Raw(4, 1, {0xFF, 0xFF, 0xFF, 0xFF}), true, evInteger, int64_t{4294967295}},
    {"II BYTE", true, Raw(1, 1, {200, 1, 2, 3}), true, evInteger, int64_t{200}},
    {"SBYTE", true, Raw(6, 1, {0xFF, 0, 0, 0}), true, evInteger, int64_t{-1}},
    {"MM SSHORT", false, Raw(8, 1, {0xFF, 0xFE, 0, 0}), true, evInteger, int64_t{-2}},
    {"II SLONG", true, Raw(9, 1, {0xFB, 0xFF, 0xFF, 0xFF}), true, evInteger, int64_t{-5}},
    {"ASCII with its zero", false, Ascii(1000, "Canon"), true, evText, std::string("Canon")},
    {"ASCII inline", true, Raw(2, 3, {'a', 'b', 0, 'z'}), true, evText, std::string("ab")},
    {"ASCII count 0", true, Raw(2, 0, {}), true, evText, std::string()},
    {"UNDEFINED comment drops its code prefix", true, Raw(7, 20, UserComment), true, evText,
     std::string("twelve bytes")},
    {"UNDEFINED 4 bytes whole", false, Raw(7, 4, Str("0220")), true, evText, std::string("0220")},
    {"UNDEFINED 6 bytes", false, Raw(7, 6, Str("abcdef")), true, evText, std::string()},
    {"RATIONAL 1/0", false, Num(1000, ttRational, {1, 0}), true, evFloat, 1.0},
    {"RATIONAL 1/250", true, Num(1000, ttRational, {1, 250}), true, evFloat, 0.004},
    {"SRATIONAL -1/3", true, Num(1000, ttSRational, {-1, 3}), true, evFloat, -1.0 / 3.0},
    {"SHORT count 2", true, Num(1000, ttShort, {100, 0}), true, evIntegers, int64_t{0}},
    {"LONG count 3", false, Num(1000, ttLong, {1, 2, 3}), true, evIntegers, int64_t{0}},
    {"RATIONAL count 2", false, Num(1000, ttRational, {1, 2, 3, 4}), true, evRationals, int64_t{0}},
    {"FLOAT not kept", true, Raw(11, 1, {0, 0, 0x80, 0x3F}), false, evNone, std::monostate()},
    {"type 0 not kept", true, Raw(0, 1, {1, 0, 0, 0}), false, evNone, std::monostate()},
    {"RATIONAL past the payload", true, Field(1000, ttRational, 1, 0x00FFFFFF), false, evNone, std::monostate()},
    {"RATIONAL offset that wraps 32 bits", true, Field(1000, ttRational, 1, 0xFFFFFFFA), false, evNone, std::monostate()},
    {"ASCII past the payload", true, Field(1000, ttAscii, 10, 0x00FFFFFF), true, evText, std::string()},
    {"ASCII offset that wraps 32 bits", false, Field(1000, ttAscii, 10, 0xFFFFFFFC), true, evText, std::string()},
};

TEST(ExifReader, ReadIfdEntryDecodesByType)
{
    for (const TEntryCase& c : EntryCases) {
        // Each case gets its own payload with the entry as the only one in IFD0, written in the
        // case's byte order.
        const Bytes p = TExifWriter(c.Intel).Payload(One({c.Entry}));
        // Kind and value start with contents no case expects. This shows that ReadIfdEntry
        // overwrites both, including resetting them when the entry is refused.
        uint8_t kind = 99;
        TExifValue value = std::string("stale");
        // IFD0 at 8: count at payload 14, the entry at 16.
        EXPECT_EQ(ReadIfdEntry(p, 6, 16, c.Intel ? eoIntel : eoMotorola, kind, value), c.Found) << c.What;
        EXPECT_EQ(kind, c.Kind) << c.What;
        // Rationals such as 1/250 and -1/3 are not exact in binary, so doubles are compared with a
        // tolerance and every other alternative is compared exactly.
        if (const double* d = std::get_if<double>(&c.Value)) {
            ASSERT_TRUE(std::holds_alternative<double>(value)) << c.What;
            EXPECT_DOUBLE_EQ(std::get<double>(value), *d) << c.What;
        } else {
            EXPECT_EQ(value, c.Value) << c.What;
        }
    }
}

TEST(ExifReader, TextsAreCutAtThePayloadEnd)
{
    // Count 100 for a text of which only "tail" lies in the payload.
    TExifWriter w(true);
    // Count 100 marks the text as stored apart, yet only four bytes exist. The reader is expected
    // to stop at the payload end rather than refuse the entry.
    const Bytes p = w.Payload(One({Raw(2, 100, Str("tail"), true)}));
    uint8_t kind = 0;
    TExifValue v;
    ASSERT_TRUE(ReadIfdEntry(p, 6, 16, eoIntel, kind, v));
    EXPECT_EQ(std::get<std::string>(v), "tail");
}

TEST(ExifReader, EntryEndingAtThePayloadEndIsNotDecoded)
{
    Bytes p = TExifWriter(true).Payload(One({Short(tagOrientation, 6)}));
    // 16 + 12 = 28 ends the payload exactly where the 12-byte entry ends.
    p.resize(16 + 12);
    uint8_t kind = 0;
    TExifValue v;
    // An entry that reaches the last byte is refused; one extra byte after it is needed.
    EXPECT_FALSE(ReadIfdEntry(p, 6, 16, eoIntel, kind, v));
    p.push_back(0);
    EXPECT_TRUE(ReadIfdEntry(p, 6, 16, eoIntel, kind, v));
    // 0xFFFFFFFFFFFFFFF8 + 12 wraps 64 bits to 4, so the end check must not add the offset
    // blindly.
    EXPECT_FALSE(ReadIfdEntry(p, 6, UINT64_C(0xFFFFFFFFFFFFFFF8), eoIntel, kind, v));
}

// Tag 0 has its own table name "Unknown", distinct from the "*unknown tag*" given to numbers
// absent from the table. Names are compared letter for letter with the table's spelling.
TEST(ExifReader, TagNames)
{
    EXPECT_EQ(ExifTagName(0), "Unknown");
    EXPECT_EQ(ExifTagName(700), "ExtensibleMetadataPlatform");
    EXPECT_EQ(ExifTagName(50000), "*unknown tag*");
    EXPECT_EQ(ExifTagName(41989), "FocalLengthin35mmFilm");
    EXPECT_EQ(ExifTagName(290), "GrayReponseUnit");
    EXPECT_EQ(ExifTagName(42016), "ImageUniqueID");
    EXPECT_EQ(ExifTagName(1), "InteroperabilityIndex");
}

// ---- The IFD walk ----

// IFD0 with a sub-IFD and a maker note that is itself an IFD, then IFD1.
std::vector<TIfd> CameraLayout(const Bytes& MakerNote)
{
    // Index 1 is reached through IFD0's Next field and index 2 through the tagExifOffset pointer.
    // The trailing tag-0 entry in IFD0 shows up later as "Unknown" after the sub-IFD's tags.
    std::vector<TIfd> ifds(3);
    ifds[0].Entries = {Ascii(tagMake, "Canon"), Short(tagOrientation, 1), Rational(tagXResolution, 72, 1),
                       Pointer(tagExifOffset, 2), Field(0, ttShort, 1, 0)};
    ifds[0].Next = 1;
    ifds[1].Entries = {Short(tagCompression, 6), Short(tagOrientation, 6), Rational(tagXResolution, 180, 1)};
    ifds[2].Entries = {Rational(tagExposureTime, 1, 250), Short(tagISOSpeedRatings, 200),
                       Undefined(tagMakerNote, MakerNote), Short(tagWhiteBalance, 1)};
    return ifds;
}

TEST(ExifReader, WalksTheChainSubIfdAndMakerNote)
{
    for (bool intel : {true, false}) {
        TExifWriter w(intel);
        // A maker note that parses as an IFD: one SHORT tag numbered like Orientation.
        Bytes maker(2 + 12 + 4, 0);
        // Count 1, then tag, type 3 (SHORT) and count 1 at offsets 2, 4 and 6, with the value 3 at
        // offset 10 in the entry's value field.
        w.W16(maker, 0, 1);
        w.W16(maker, 2, tagOrientation);
        w.W16(maker, 4, 3);
        w.W32(maker, 6, 1);
        w.W16(maker, 10, 3);
        const auto ifds = CameraLayout(maker);
        // The APP0 segment comes first, so the EXIF segment has marker index 1.
        const tJPegStructure s = Scan(JpegOf({Seg(0xE0, Str("JFIF")), Seg(0xE1, w.Payload(ifds))}));
        tExifTags tags;
        ASSERT_TRUE(ReadExifTags(s, tags));
        std::vector<std::pair<std::string, int>> got;
        for (const tExifTag& t : tags.Tags)
            got.emplace_back(t.Group, t.Tag);
        // The walk is depth-first. The sub-IFD's tags follow the pointer entry, the maker note's
        // tag follows the maker note entry, IFD0 then resumes with tag 0, and IFD1 comes last.
        const std::vector<std::pair<std::string, int>> want = {
            {"IFD0EXIF", tagMake},          {"IFD0EXIF", tagOrientation},          {"IFD0EXIF", tagXResolution},
            {"IFD0EXIF", tagExifOffset},    {"IFD0SUBEXIF", tagExposureTime},      {"IFD0SUBEXIF", tagISOSpeedRatings},
            {"IFD0SUBEXIF", tagMakerNote},  {"IFD0MAKER", tagOrientation},         {"IFD0SUBEXIF", tagWhiteBalance},
            {"IFD0EXIF", 0},                {"IFD1EXIF", tagCompression},          {"IFD1EXIF", tagOrientation},
            {"IFD1EXIF", tagXResolution}};
        EXPECT_EQ(got, want) << intel;
        EXPECT_EQ(tags.Count, want.size());
        EXPECT_EQ(tags.Tags[0].MarkerIndex, 1);
        EXPECT_EQ(tags.Tags[0].Name, "Make");
        // 16 is the payload position of IFD0's first entry: 6 header bytes, then IFD0 at 8 and its
        // 2-byte count.
        EXPECT_EQ(tags.Tags[0].EntryOffset, 16u);
        EXPECT_EQ(tags.Tags[9].Name, "Unknown");
        // Index 7 is the tag decoded from inside the maker note, carrying the 3 written at its
        // offset 10.
        EXPECT_EQ(tags.Tags[7].Value, TExifValue(int64_t{3}));

        tExifResultData r;
        FillExifResult(tags, r);
        EXPECT_TRUE(r.ExifValid);
        EXPECT_EQ(r.Make, "Canon");
        // Neither the thumbnail's IFD1 nor the maker note stands for the picture.
        EXPECT_EQ(r.Orientation, 1);
        EXPECT_EQ(r.XResolution, 72);
        EXPECT_EQ(r.ISOSpeedRatings, 200);
        EXPECT_FLOAT_EQ(r.ExposureTime, 0.004f);
        // The sub-IFD's white balance 1 gives "Manual" here, as 2 does in CodedTexts.
        EXPECT_EQ(r.WhiteBalance, "Manual");
    }
}

// Links Length IFDs through Next, with -1 ending the last. Each holds one Orientation entry whose
// value is its index.
std::vector<TIfd> Chain(int Length)
{
    std::vector<TIfd> ifds(static_cast<size_t>(Length));
    for (int i = 0; i < Length; ++i) {
        ifds[static_cast<size_t>(i)].Entries = {Short(tagOrientation, i)};
        ifds[static_cast<size_t>(i)].Next = i + 1 < Length ? i + 1 : -1;
    }
    return ifds;
}

TEST(ExifReader, ChainEndsAfterIfd10)
{
    // 13 IFDs are written, but only IFD0 to IFD10 are read, giving 11 tags.
    const tExifTags tags = TagsOf(WithApp1(TExifWriter(true).Payload(Chain(13))));
    ASSERT_EQ(tags.Count, 11);
    EXPECT_EQ(tags.Tags.back().Group, "IFD10EXIF");
}

TEST(ExifReader, EmptyIfdAddsNothingAndItsNextFieldFollowsTheCount)
{
    std::vector<TIfd> ifds(2);
    // IFD0 has no entries, so its next field must be found right after its 2-byte count to reach
    // IFD1.
    ifds[0].Next = 1;
    ifds[1].Entries = {Short(tagOrientation, 3)};
    const tExifTags tags = TagsOf(WithApp1(TExifWriter(false).Payload(ifds)));
    ASSERT_EQ(tags.Count, 1);
    EXPECT_EQ(tags.Tags[0].Group, "IFD1EXIF");
}

TEST(ExifReader, SegmentsWithoutGoodHeadersAreSkipped)
{
    const Bytes good = TExifWriter(true).Payload(One({Short(tagOrientation, 6)}));
    Bytes badMagic = good;
    // After the 6-byte "Exif" header, bytes 6 and 7 hold the byte-order pair and bytes 8 and 9 the
    // TIFF magic 42. Intel order puts its low byte at 8, which is now 43.
    badMagic[8] = 43;
    Bytes mixedOrder = good;
    // ExifByteOrderOf maps 'I','M' to Motorola, yet the header check refuses the mixed pair.
    mixedOrder[7] = 'M';
    // The cases are the header alone, a payload cut to 12 bytes, the bad magic, the mixed pair,
    // and an APP1 carrying another identifier instead of an EXIF header.
    const Bytes cases[] = {Str(std::string("Exif\0\0", 6)), Bytes(good.begin(), good.begin() + 12), badMagic,
                           mixedOrder, Str("http://ns.adobe.com/xap/1.0/")};
    for (const Bytes& p : cases) {
        tExifTags tags;
        EXPECT_FALSE(ReadExifTags(WithApp1(p), tags));
        EXPECT_FALSE(tags.Valid);
        EXPECT_EQ(tags.Count, 0);
        tExifResultData r;
        // A stale value shows that FillExifResult clears the record when the tags are not valid.
        r.Make = "stale";
        FillExifResult(tags, r);
        EXPECT_FALSE(r.ExifValid);
        EXPECT_EQ(r.Make, "");
    }
    tExifTags tags;
    // A structure with no segments at all also yields false.
    EXPECT_FALSE(ReadExifTags(tJPegStructure(), tags));
}

TEST(ExifReader, EverySegmentIsReadInOrder)
{
    const Bytes a = TExifWriter(true).Payload(One({Ascii(tagMake, "First")}));
    const Bytes b = TExifWriter(false).Payload(One({Ascii(tagMake, "Second")}));
    // The APP2 between them still counts as a segment, so the second APP1 is marker index 2.
    const tExifTags tags = TagsOf(Scan(JpegOf({Seg(0xE1, a), Seg(0xE2, Str("x")), Seg(0xE1, b)})));
    ASSERT_EQ(tags.Count, 2);
    EXPECT_EQ(tags.Tags[0].MarkerIndex, 0);
    EXPECT_EQ(tags.Tags[1].MarkerIndex, 2);
    tExifResultData r;
    FillExifResult(tags, r);
    // Both segments feed one record, and the later segment's Make replaces the earlier one.
    EXPECT_EQ(r.Make, "Second");
}

// Offsets that lead back into IFDs already read, counts beyond the payload, and more tags than the
// list holds: every walk ends, and no byte outside the payload is read.
TEST(ExifReader, MalformedLayoutsEnd)
{
    TExifWriter w(true);
    // Tags is the count expected when every IFD is read at most once. For example, IFD1 pointing
    // back at IFD0 gives 2: one tag from each.
    struct {
        const char* What;
        Bytes Payload;
        size_t Tags;
    } cases[] = {
        {"sub-IFD pointing at itself", w.Payload({TIfd{{Short(tagOrientation, 1), Pointer(tagExifOffset, 0)}}}), 2},
        {"sub-IFD and maker note pointing at IFD0",
         w.Payload({TIfd{{Pointer(tagExifOffset, 1)}},
                    TIfd{{Short(tagExposureTime, 1), Pointer(tagMakerNote, 0), Pointer(tagExifOffset, 1)}}}),
         4},
        {"IFD1 pointing back at IFD0",
         w.Payload({TIfd{{Short(tagOrientation, 1)}, 1}, TIfd{{Short(tagOrientation, 2)}, 0}}), 2},
        {"IFD0 pointing at itself", w.Payload({TIfd{{Short(tagOrientation, 1)}, 0}}), 1},
        {"IFD0 offset that wraps",
         [&] { Bytes p = w.Payload(One({Short(tagOrientation, 1)})); w.W32(p, 10, 0xFFFFFFFA); return p; }(), 0},
        {"count far beyond the payload",
         [&] { Bytes p = w.Payload(One({Short(tagOrientation, 1)})); w.W16(p, 14, 0xFFFF); return p; }(), 1},
        {"sub-IFD pointer past the payload", w.Payload(One({Field(tagExifOffset, ttLong, 1, 0x7FFFFFFF)})), 1},
        {"next field outside the payload",
         [&] { Bytes p = w.Payload(One({Short(tagOrientation, 1)})); p.erase(p.end() - 3, p.end()); return p; }(), 1},
    };
    // The return value is not checked, since some layouts legitimately yield no tags; only the
    // count matters.
    for (const auto& c : cases) {
        tExifTags tags;
        ReadExifTags(WithApp1(c.Payload), tags);
        EXPECT_EQ(tags.Count, c.Tags) << c.What;
    }
}

// A web of pointers is followed only so far: every IFD costs a pass over its entries.
TEST(ExifReader, FollowsAtMost100IfdsPerSegment)
{
    // IFD0 points at 200 one-entry IFDs. With IFD0 itself counted among the 100, only 99 are
    // followed, giving 200 pointer tags + 99 = 299.
    std::vector<TIfd> ifds(201);
    for (int i = 1; i <= 200; ++i) {
        ifds[0].Entries.push_back(Pointer(tagExifOffset, i));
        ifds[static_cast<size_t>(i)].Entries = {Short(tagOrientation, i)};
    }
    const tExifTags tags = TagsOf(WithApp1(TExifWriter(true).Payload(ifds)));
    EXPECT_EQ(tags.Count, 200 + 99);
    // The last tag is a pointer entry of IFD0, since the IFDs of the final pointers are never
    // entered.
    EXPECT_EQ(tags.Tags.back().Group, "IFD0EXIF");
}

TEST(ExifReader, AtMost300Tags)
{
    std::vector<TEntry> many;
    for (int i = 0; i < 400; ++i)
        many.push_back(Short(static_cast<uint16_t>(1000 + i), i));
    // The first segment's 400 tags overflow the list, so the second segment's Orientation is
    // expected to be dropped.
    const tExifTags tags =
        TagsOf(Scan(JpegOf({Seg(0xE1, TExifWriter(true).Payload(One(many))),
                            Seg(0xE1, TExifWriter(true).Payload(One({Short(tagOrientation, 1)})))})));
    EXPECT_EQ(tags.Count, MaxExifTags);
    // 1299 = 1000 + 299, the 300th tag of the first segment.
    EXPECT_EQ(tags.Tags.back().Tag, 1299);
}

// ---- The display record ----

tExifTag T(uint16_t Tag, TExifValue V, const std::string& Group = "IFD0EXIF")
{
    // ValueKind follows the variant's alternative, with any other alternative counted as
    // evInteger. This matches what ReadIfdEntry gives single values.
    tExifTag t;
    t.Tag = Tag;
    t.Group = Group;
    t.Value = std::move(V);
    t.ValueKind = std::holds_alternative<std::string>(t.Value) ? evText
                  : std::holds_alternative<double>(t.Value)    ? evFloat
                                                               : evInteger;
    return t;
}

// Hands a ready tag list to FillExifResult so the record's mapping is tested apart from reading.
tExifResultData Fill(std::vector<tExifTag> List)
{
    tExifTags tags;
    tags.Tags = std::move(List);
    tags.Count = static_cast<uint16_t>(tags.Tags.size());
    tags.Valid = true;
    tExifResultData r;
    FillExifResult(tags, r);
    return r;
}

struct TTextCase {
    tExifTag Tag;
    // Pointer to the record's string member that the case checks.
    std::string tExifResultData::*Field;
    const char* Text;
};

TEST(ExifResult, CodedTexts)
{
    using R = tExifResultData;
    // Unlisted codes such as flash 16, exposure program 9 or light source 4 give an empty text
    // rather than a number.
    const TTextCase cases[] = {
        {T(tagFlash, int64_t{16}), &R::Flash, ""},
        {T(tagFlash, int64_t{0}), &R::Flash, "not fired"},
        {T(tagFlash, int64_t{5}), &R::Flash, "fired (#1)"},
        {T(tagFlash, int64_t{7}), &R::Flash, "fired (#2)"},
        {T(tagWhiteBalance, int64_t{2}), &R::WhiteBalance, "Manual"},
        {T(tagWhiteBalance, int64_t{0}), &R::WhiteBalance, "Auto"},
        {T(tagResolutionUnit, int64_t{1}), &R::ResolutionUnit, ""},
        {T(tagResolutionUnit, int64_t{2}), &R::ResolutionUnit, "DPI"},
        {T(tagResolutionUnit, int64_t{3}), &R::ResolutionUnit, "CM"},
        {T(tagExposureProgram, int64_t{3}), &R::ExposureProgram, "Aperture priority"},
        {T(tagExposureProgram, int64_t{8}), &R::ExposureProgram, "Landscape mode"},
        {T(tagExposureProgram, int64_t{9}), &R::ExposureProgram, ""},
        {T(tagLightSource, int64_t{17}), &R::LightSource, "Std A"},
        {T(tagLightSource, int64_t{4}), &R::LightSource, ""},
        {T(tagMeteringMode, int64_t{5}), &R::MeteringMode, "MultiSeg."},
        {T(tagExposureMode, int64_t{2}), &R::ExposureMode, "Auto bracket"},
        {T(tagExifVersion, std::string("0220")), &R::ExifVersion, "0220"},
        {T(tagDateTime, int64_t{5}), &R::DateTime, "5"},
        {T(tagMake, std::string("Canon")), &R::Make, "Canon"},
        {T(tagUserComment, std::string("caf\xC3\xA9")), &R::UserComment, "caf\xC3\xA9"},
    };
    // Each case fills a fresh record holding only its own tag.
    for (const TTextCase& c : cases)
        EXPECT_EQ(Fill({c.Tag}).*c.Field, c.Text) << c.Tag.Tag;
    // A code without a text leaves what an earlier tag set.
    EXPECT_EQ(Fill({T(tagFlash, int64_t{1}), T(tagFlash, int64_t{16})}).Flash, "fired");
}

TEST(ExifResult, Numbers)
{
    // Text values are parsed as numbers, so " 640 " with its spaces and "2.8" are accepted, and
    // 262 is 256 + 6.
    tExifResultData r = Fill({T(tagMaxApertureValue, 3.0), T(tagOrientation, int64_t{262}), T(tagXResolution, 72.5),
                              T(tagYResolution, 73.5), T(tagISOSpeedRatings, int64_t{0}), T(tagExposureTime, 0.004),
                              T(tagImageWidth, std::string(" 640 ")), T(tagFNumber, std::string("2.8")),
                              T(tagFocalLength, int64_t{50})});
    // 2^(3/2) ≈ 2.8284, the f-number for an APEX aperture value of 3.
    EXPECT_NEAR(r.MaxApertureFNumber, 2.8283, 1e-4);
    EXPECT_EQ(r.Orientation, 6);  // the low 8 bits
    EXPECT_EQ(r.XResolution, 72);  // half to even
    EXPECT_EQ(r.YResolution, 74);
    EXPECT_FLOAT_EQ(r.ExposureTime, 0.004f);
    EXPECT_EQ(r.ImageWidth, 640);
    EXPECT_FLOAT_EQ(r.FNumber, 2.8f);
    EXPECT_FLOAT_EQ(r.FocalLength, 50.f);
    // Aperture values of 0.5 and 51 leave the field at 0, while 50 is converted.
    EXPECT_EQ(Fill({T(tagMaxApertureValue, 0.5)}).MaxApertureFNumber, 0);
    EXPECT_EQ(Fill({T(tagMaxApertureValue, 51.0)}).MaxApertureFNumber, 0);
    EXPECT_GT(Fill({T(tagMaxApertureValue, 50.0)}).MaxApertureFNumber, 0);
}

// Numbers that do not fit their field leave it instead of being converted unchecked.
TEST(ExifResult, OutOfRangeNumbersLeaveTheField)
{
    // 0x80000000 is 2^31, one past the largest 32-bit signed value, so the earlier 480 stays.
    tExifResultData r = Fill({T(tagImageLength, int64_t{480}), T(tagImageLength, int64_t{0x80000000}),
                              T(tagXResolution, 1e300), T(tagSubjectDistance, -1e12), T(tagExposureTime, 1e300)});
    EXPECT_EQ(r.ImageLength, 480);
    EXPECT_EQ(r.XResolution, 0);
    EXPECT_EQ(r.SubjectDistance, 0);
    EXPECT_EQ(r.ExposureTime, 0);
}

TEST(ExifResult, TextThatIsNoNumberRaises)
{
    // An empty text fails like any other text that is no number.
    EXPECT_THROW(Fill({T(tagImageWidth, std::string("wide"))}), EConvertError);
    EXPECT_THROW(Fill({T(tagFNumber, std::string(""))}), EConvertError);
    // Only the picture's own IFDs are converted.
    EXPECT_NO_THROW(Fill({T(tagImageWidth, std::string("wide"), "IFD0MAKER")}));
}

TEST(ExifResult, OnlyIfd0AndTheExifSubIfdDescribeThePicture)
{
    // IFD1, maker-note and IFD1SUBEXIF tags are all ignored, so the IFD0 and IFD0SUBEXIF values
    // stand.
    tExifResultData r =
        Fill({T(tagOrientation, int64_t{1}), T(tagXResolution, int64_t{72}),
              T(tagISOSpeedRatings, int64_t{100}, "IFD0SUBEXIF"), T(tagOrientation, int64_t{6}, "IFD1EXIF"),
              T(tagXResolution, int64_t{180}, "IFD1EXIF"), T(tagOrientation, int64_t{8}, "IFD0MAKER"),
              T(tagISOSpeedRatings, int64_t{3}, "IFD0MAKER"), T(tagMake, std::string("Vendor"), "IFD1SUBEXIF")});
    EXPECT_EQ(r.Orientation, 1);
    EXPECT_EQ(r.XResolution, 72);
    EXPECT_EQ(r.ISOSpeedRatings, 100);
    EXPECT_EQ(r.Make, "");
    // Within the picture's IFDs a later tag replaces an earlier one.
    EXPECT_EQ(Fill({T(tagOrientation, int64_t{1}), T(tagOrientation, int64_t{3}, "IFD0SUBEXIF")}).Orientation, 3);
}

// ---- Camera samples ----

TEST(ExifSamples, OrientationSamples)
{
    // The sample pictures come from that package; without it the test is skipped rather than
    // failed.
    if (!HaveGoexif())
        GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev not installed";
    for (int i = 1; i <= 8; ++i) {
        // Sample fN is expected to carry orientation N.
        const std::string path = GoexifDir() + "/samples/f" + std::to_string(i) + "-exif.jpg";
        tJPegStructure s;
        ASSERT_TRUE(ReadJpegFile(path, 0, nullptr, s)) << path;
        tExifTags tags;
        ASSERT_TRUE(ReadExifTags(s, tags)) << path;
        tExifResultData r;
        FillExifResult(tags, r);
        EXPECT_EQ(r.Orientation, i) << path;
    }
}

TEST(ExifSamples, CorruptSamplesEnd)
{
    if (!HaveGoexif())
        GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev not installed";
    // Each call below only has to return. Apart from the tag bound, results are not checked.
    for (const char* name : {"infinite_loop_exif.jpg", "huge_tag_exif.jpg", "max_uint32_exif.jpg"}) {
        const std::string path = GoexifDir() + "/corrupt/" + name;
        tJPegStructure s;
        try {
            ReadJpegFile(path, 0, nullptr, s);
        } catch (const Exception&) {
            // Cut-short samples may raise the scanner's read error; the EXIF segment came first.
        }
        tExifTags tags;
        ReadExifTags(s, tags);
        EXPECT_LE(tags.Count, MaxExifTags) << name;
        tExifResultData r;
        try {
            // Corrupt texts may not parse as numbers, so the conversion error is tolerated.
            FillExifResult(tags, r);
        } catch (const EConvertError&) {
        }
        tJPegStructure thumb;
        TBitmap target;
        // Thumbnail loading, thumbnail removal and an IFD0 write also run on the corrupt structure
        // and must return too.
        LoadExifThumbnail(s, &target, thumb);
        RemoveExifThumbnail(s);
        SetIfd0Value(1, tagOrientation, s);
    }
}

// Every IFD0 and EXIF sub-IFD tag that exiv2 reports (types 1 to 10) is read with the same value
// where the value is a single number.
TEST(ExifSamples, TagsAgreeWithExiv2)
{
    if (!HaveGoexif() || !HaveProgram("exiv2"))
        GTEST_SKIP() << "goexif samples or exiv2 not installed";
    TTempDir dir;
    // Each sample's APP1 is grafted onto this small picture, so exiv2 and the reader see the same
    // EXIF in the same file.
    const Bytes picture = EncodedPicture(32, 32);
    if (picture.empty())
        GTEST_SKIP() << "no JPEG encoder";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GoexifDir() + "/samples")) {
        const Bytes app1 = SegmentOfFile(entry.path().string(), 0xE1);
        if (app1.empty())
            continue;
        const std::string path = dir.File("grafted.jpg");
        WriteBytes(path, Graft(picture, {app1}));
        int code = 0;
        const std::string listing = RunProgram("exiv2", {"-pv", "-u", QString::fromStdString(path)}, &code);
        // Lines: tag, group, name, type, count, value.
        std::map<std::pair<std::string, int>, std::string> exiv;
        // Captures the hex tag, group, type, count and value text. The name column is skipped by
        // \S+.
        static const QRegularExpression line(R"(^0x([0-9a-f]{4})\s+(\w+)\s+\S+\s+(\w+)\s+(\d+)\s+(.*)$)");
        for (const QString& l : QString::fromStdString(listing).split('\n')) {
            const auto m = line.match(l);
            if (!m.hasMatch())
                continue;
            const std::string group = m.captured(2).toStdString();
            const std::string type = m.captured(3).toStdString();
            // Only IFD0 ("Image") and the EXIF sub-IFD ("Photo") are compared. Float, Double and
            // Ifd types are left out.
            if ((group != "Image" && group != "Photo") || type == "Float" || type == "Double" || type == "Ifd")
                continue;
            const int tag = m.captured(1).toInt(nullptr, 16);
            // Entries with a count other than 1 are stored as "*", so only their presence is
            // checked.
            exiv[{group == "Image" ? "IFD0EXIF" : "IFD0SUBEXIF", tag}] =
                m.captured(4).toInt() == 1 ? m.captured(5).trimmed().toStdString() : std::string("*");
        }
        tExifTags tags;
        ReadExifTags(Scan(ReadBytes(path), false), tags);
        // A segment that filled the tag list may lack later tags, so it is not compared.
        if (tags.Count >= MaxExifTags)
            continue;
        for (const auto& [key, value] : exiv) {
            const tExifTag* t = FindTag(tags, static_cast<uint16_t>(key.second), key.first);
            ASSERT_NE(t, nullptr) << entry.path() << " tag " << key.second << " in " << key.first;
            // Only single integer values are compared, as decimal text.
            if (value != "*" && t->ValueKind == evInteger) {
                EXPECT_EQ(std::to_string(std::get<int64_t>(t->Value)), value) << entry.path() << " " << key.second;
            }
        }
        ++compared;
    }
    // At least 31 samples must be compared, so the test cannot pass by skipping nearly every file.
    EXPECT_GT(compared, 30);
}

}  // namespace
