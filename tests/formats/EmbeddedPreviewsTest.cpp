// The pictures a JPEG's segments carry besides the main one: each container's pictures go or are
// cleared, and every other byte of the metadata stays as it was.
#include <gtest/gtest.h>


#include "../fuzz/PreviewSegments.h"
#include "AllocationCount.h"
#include "CraftedSaves.h"
#include "pixtaJPegTrailer.h"
#include "JpegFixtures.h"
#include "pixtaExifLayout.h"
#include "pixtaJPegPreviews.h"

namespace {

using fx::Bytes;

using fx::Be16;
using fx::Be32;

using fx::Find;

void Zero(Bytes& B, size_t From, size_t Count) { std::fill_n(B.begin() + ptrdiff_t(From), Count, uint8_t{0}); }

std::vector<Bytes> Payloads(const tJPegStructure& S)
{
    std::vector<Bytes> out;
    for (const tmarker& m : S.Markers)
        if (m.Code != 0xDA)
            out.push_back(m.Data);
    return out;
}

// ---- Maker-note previews ----

// A maker note's preview is cleared where it lies and its length entry set to 0, whatever the
// maker note's layout; the bytes that only look like a picture's start, the user comment after a
// preview cut short and every other byte stay. IFD1's thumbnail stays when the save made it, and
// goes too when all pictures are to go.
TEST(EmbeddedPreviews, AMakerNotePreviewIsClearedInPlaceWithItsLength)
{
    const struct {
        const char* What;
        fx::TNoteKind Kind;
        bool CutShort;
    } cases[] = {
        {"own TIFF header, preview in a sub-IFD", fx::nkOwnTiffHeader, false},
        {"offsets from the TIFF header, preview outside the maker note", fx::nkOutsideTheNote, false},
        {"offsets from the maker note, other byte order", fx::nkFromNoteStart, false},
        {"preview cut short at the maker note's end", fx::nkOwnTiffHeader, true},
    };
    const Bytes thumbnail = fx::EncodedPicture(16, 8, 0xFF10E010);
    for (const auto& c : cases)
        for (const bool keepThumbnail : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (keepThumbnail ? ", thumbnail kept" : ", thumbnail removed"));
            Bytes preview = fx::EncodedPicture(24, 16, 0xFFE01010);
            // Cut short so that it fills its value to the last byte.
            if (c.CutShort)
                preview.erase(preview.end() - (preview.size() % 2 == 0 ? 2 : 3), preview.end());
            const fx::TMakerNoteExif f = fx::MakerNoteExif(c.Kind, preview, thumbnail);
            const size_t at = Find(f.Payload, preview), lengthEntry = Find(f.Payload, f.LengthEntry);
            ASSERT_NE(at, std::string::npos);
            ASSERT_NE(lengthEntry, std::string::npos);
            ASSERT_NE(Find(f.Payload, fx::StrayPictureStart), std::string::npos);
            Bytes want = f.Payload;
            Zero(want, at, preview.size());
            Zero(want, lengthEntry + 8, 4);
            if (!keepThumbnail) {
                const Bytes ifd1Length = fx::EntryBytes(true, tagThumbnailLength, ttLong, 1, uint32_t(thumbnail.size()));
                Zero(want, Find(f.Payload, thumbnail), thumbnail.size());
                Zero(want, Find(f.Payload, ifd1Length) + 8, 4);
            }

            tJPegStructure s = fx::WithApp1(f.Payload);
            EXPECT_TRUE(RemoveEmbeddedPreviews(s, keepThumbnail));
            ASSERT_EQ(s.Markers[0].Data.size(), f.Payload.size()) << "the segment keeps its size";
            EXPECT_EQ(s.Markers[0].Data, want);
            // Every tag the reader finds outside the maker note is still there.
            auto outside = [](const tJPegStructure& S) {
                const tExifTags tags = fx::TagsOf(S);
                return std::count_if(tags.Tags.begin(), tags.Tags.end(),
                                     [](const tExifTag& T) { return T.Group.find("MAKER") == std::string::npos; });
            };
            EXPECT_EQ(outside(s), outside(fx::WithApp1(f.Payload)));
            // Once more: nothing is left to do.
            EXPECT_FALSE(RemoveEmbeddedPreviews(s, keepThumbnail));
        }
}

// A stream whose header runs on from one value over the next is cleared only within the value it
// begins in; a picture that starts in the value it ran over was part of that stream to the search
// and must go in the same removal, not only in the next one, also when it runs on past the outer
// stream's end. A value after them that holds no picture start stays.
TEST(EmbeddedPreviews, APictureInsideTheRestOfAClearedStreamGoesToo)
{
    const Bytes filler(10, 'x');
    // SOI and a comment segment that reaches over the filler and the next Covered bytes.
    auto head = [&](size_t Covered) { return fx::Cat({{0xFF, 0xD8, 0xFF, 0xFE}, Be16(uint32_t(2 + filler.size() + Covered)), filler}); };
    // The outer stream's tables, frame, scan and end, without a start of its own.
    const Bytes outer = fx::EncodedPicture(24, 16, 0xFF1010E0);
    const Bytes outerRest(outer.begin() + 2, outer.end());
    const Bytes inner = fx::EncodedPicture(16, 8, 0xFFE01010);
    const Bytes innerValue = inner.size() % 2 == 0 ? inner : fx::Cat({inner, {0}});
    // An inner picture whose first segment holds the outer stream's rest, so that the outer stream
    // ends inside it: the comment covers its start and that segment's marker and length.
    const Bytes around = fx::Cat({{0xFF, 0xD8, 0xFF, 0xE5}, Be16(uint32_t(2 + outerRest.size())), outerRest,
                                  Bytes(inner.begin() + 2, inner.end())});
    struct TCase {
        const char* What;
        std::vector<Bytes> Values;
        Bytes Cleared;  // the picture in the second value
    };
    const TCase cases[] = {
        {"the outer stream runs on over the whole picture", {head(innerValue.size()), inner, outerRest}, inner},
        {"the picture runs on past the outer stream's end", {head(6), around, fx::Str("kept")}, around},
    };
    for (const TCase& c : cases) {
        std::vector<fx::TEntry> entries;
        for (size_t i = 0; i < c.Values.size(); ++i)
            entries.push_back(fx::Undefined(uint16_t(0xC001 + i), c.Values[i]));
        const Bytes payload = fx::TExifWriter(true).Payload(fx::One(entries));
        const size_t at = Find(payload, c.Values[1]), lastAt = Find(payload, c.Values[2]);
        ASSERT_EQ(Find(payload, c.Values[0]) + c.Values[0].size(), at) << "the values lie one after the other";
        for (const bool keepThumbnail : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (keepThumbnail ? ", thumbnail kept" : ", thumbnail removed"));
            tJPegStructure s = fx::WithApp1(payload);
            EXPECT_TRUE(RemoveEmbeddedPreviews(s, keepThumbnail));
            const Bytes& after = s.Markers[0].Data;
            ASSERT_EQ(after.size(), payload.size());
            EXPECT_EQ(Bytes(after.begin() + ptrdiff_t(at), after.begin() + ptrdiff_t(at + c.Cleared.size())), Bytes(c.Cleared.size(), 0))
                << "the inner picture is cleared";
            EXPECT_EQ(Bytes(after.begin() + ptrdiff_t(lastAt), after.begin() + ptrdiff_t(lastAt + c.Values[2].size())), c.Values[2]);
            EXPECT_FALSE(RemoveEmbeddedPreviews(s, keepThumbnail)) << "nothing is left to do";
        }
    }
}

// The smallest stream the search takes for a picture, Length bytes long: start, a frame header and
// a scan header of one component, scan bytes and end.
Bytes SmallestStream(size_t Length)
{
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    b.resize(Length - 2, 0x55);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A length entry is set to 0 only where that changes no directory: an entry of the segment's own
// directories that points at a directory, bytes that only look like an entry across a directory's
// count, and a length entry whose value is also a crafted directory's count and next field keep
// their value even when it equals a cleared preview's length. A real length entry beside them is
// still set to 0.
TEST(EmbeddedPreviews, NoDirectoryIsLostToANumberThatOnlyLooksLikeAPreviewsLength)
{
    using fx::TIfd;
    const fx::TExifWriter w(true);
    // Lays the directories out, points the offset entry at the preview and gives the payload with
    // the preview's position in it.
    auto build = [](const fx::TExifWriter& Writer, std::vector<TIfd> Ifds, const Bytes& Preview, size_t* At) {
        const size_t at = Find(Writer.Payload(Ifds), Preview);
        for (fx::TEntry& e : Ifds[0].Entries)
            if (e.Tag == 0xC001)
                e.Field = uint32_t(at - exif::Base);
        *At = at;
        return Writer.Payload(Ifds);
    };
    struct TCase {
        const char* What;
        Bytes Payload;
        size_t PreviewAt = 0;
        size_t PreviewSize = 0;
        bool RealLengthEntry = false;
        bool Intel = true;
        bool ExifTags = true;  // the Exif directory holds the picture's width
    };
    std::vector<TCase> cases;
    {
        // The Exif directory lies exactly one preview's length after the TIFF header, and its
        // pointer is the offset entry's other neighbour.
        std::vector<TIfd> ifds = {TIfd{{fx::Pointer(tagExifOffset, 1), fx::Field(0xC001, ttLong, 1, 0), fx::Field(0xC002, ttLong, 1, 0),
                                        fx::Ascii(tagMake, std::string(39, 'M'))}},
                                  TIfd{{fx::Long(tagPixelXDimension, 96)}}};
        const size_t length = w.IfdPosition(ifds, 1) - exif::Base;
        ifds[0].Entries[2].Field = uint32_t(length);
        ifds[1].Entries.push_back(fx::Undefined(tagUserComment, SmallestStream(length)));
        TCase c{"a pointer to a directory", {}, 0, length, true};
        c.Payload = build(w, ifds, SmallestStream(length), &c.PreviewAt);
        cases.push_back(std::move(c));
    }
    {
        // A value of IFD0 ends in the first 8 bytes of a SHORT entry whose value would be the next
        // directory's count, 36 bytes (three entries) after the offset entry.
        const Bytes looksLikeAnEntry = fx::Cat({Bytes(8, 0x20), {0xAA, 0xAA, 3, 0, 1, 0, 0, 0}});
        const size_t length = 40;
        std::vector<TIfd> ifds = {TIfd{{fx::Field(0xC001, ttLong, 1, 0), fx::Pointer(tagExifOffset, 1), fx::Undefined(0xC003, looksLikeAnEntry)}},
                                  TIfd{{fx::Long(tagPixelXDimension, 96), fx::Undefined(tagUserComment, SmallestStream(length))}}};
        for (uint16_t i = 2; i < length; ++i)
            ifds[1].Entries.push_back(fx::Short(uint16_t(0xD000 + i), i));
        TCase c{"bytes across a directory's count", {}, 0, length, false};
        c.Payload = build(w, ifds, SmallestStream(length), &c.PreviewAt);
        ASSERT_EQ(Find(c.Payload, looksLikeAnEntry) + looksLikeAnEntry.size(), w.IfdPosition(ifds, 1));
        ASSERT_EQ((w.IfdPosition(ifds, 1) - 8 - w.IfdPosition(ifds, 0) - 2) % exif::EntrySize, 0u);
        cases.push_back(std::move(c));
    }
    {
        // The Exif pointer names the length entry's value as a directory: in this byte order its
        // count is 0 and its next field holds the rest of the length.
        const fx::TExifWriter m(false);
        const size_t length = 40;
        std::vector<TIfd> ifds = {TIfd{{fx::Field(0xC001, ttLong, 1, 0), fx::Field(0xC002, ttLong, 1, uint32_t(length)),
                                        fx::Field(tagExifOffset, ttLong, 1, 0), fx::Undefined(tagUserComment, SmallestStream(length))}}};
        ifds[0].Entries[2].Field = uint32_t(m.IfdPosition(ifds, 0) + 2 + exif::EntrySize + 8 - exif::Base);
        TCase c{"a length that is also a directory's count", {}, 0, length, false, false, false};
        c.Payload = build(m, ifds, SmallestStream(length), &c.PreviewAt);
        cases.push_back(std::move(c));
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes want = c.Payload;
        Zero(want, c.PreviewAt, c.PreviewSize);
        if (c.RealLengthEntry)
            Zero(want, Find(c.Payload, fx::EntryBytes(c.Intel, 0xC002, ttLong, 1, uint32_t(c.PreviewSize))) + 8, 4);
        tJPegStructure s = fx::WithApp1(c.Payload);
        ASSERT_EQ(fx::FindTag(fx::TagsOf(s), tagPixelXDimension) != nullptr, c.ExifTags);
        EXPECT_TRUE(RemoveEmbeddedPreviews(s, true));
        EXPECT_EQ(s.Markers[0].Data, want);
        EXPECT_EQ(fx::FindTag(fx::TagsOf(s), tagPixelXDimension) != nullptr, c.ExifTags) << "the Exif directory is read as before";
        EXPECT_FALSE(RemoveEmbeddedPreviews(s, false));
    }
}

// Each input the preview fuzzer starts from, and each it found a fault with, is cleared by the
// first two clearings (the thumbnail kept, then not): a third finds nothing left to do, and so
// does a second removal of the names of what follows the end. Among them a picture whose start
// lies inside a directory's entries, which no clearing may touch: each clearing must find it as
// long as the one before did.
TEST(EmbeddedPreviews, EveryFuzzerSeedIsClearedOnce)
{
    const std::filesystem::path seeds = std::filesystem::path(PIXTA_TEST_DATA_DIR).parent_path() / "fuzz" / "seeds" / "fuzz_previews";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes input = fx::ReadBytes(entry.path().string());
        tJPegStructure s = PreviewSegments(input.data(), input.size());
        RemoveEmbeddedPreviews(s, true);
        RemoveEmbeddedPreviews(s, false);
        EXPECT_FALSE(RemoveEmbeddedPreviews(s, false));
        RemoveAllAfterEnd(s);
        EXPECT_FALSE(RemoveAllAfterEnd(s));
        ++read;
    }
    EXPECT_GT(read, 20);
}

// ---- Photoshop image resources ----

using fx::PhotoshopPayload;
using fx::PhotoshopResource;

Bytes Photoshop(const Bytes& Resources) { return fx::Seg(0xED, PhotoshopPayload(Resources)); }

// The thumbnail resources leave the APP13 blocks, wherever they lie; IPTC and every other resource
// stay byte for byte, a block that cannot be followed is left alone, and the blocks left are read
// where they were read before.
TEST(EmbeddedPreviews, PhotoshopLosesItsThumbnailResourcesOnly)
{
    const Bytes iptc = PhotoshopResource(0x0404, "", {0x1C, 2, 120, 0, 3, 'c', 'a', 'r'});  // odd data, padded
    const Bytes resolution = PhotoshopResource(0x03ED, "ab", Bytes(16, 0x48));
    const Bytes thumbnail = fx::PhotoshopThumbnail(fx::EncodedPicture(16, 8, 0xFFE01010));
    const Bytes oldThumbnail = PhotoshopResource(0x0409, "abc", Bytes(41, 0x22));
    const Bytes unpadded = PhotoshopResource(0x0428, "", Bytes(5, 0x33), false);
    Bytes both = fx::Cat({iptc, thumbnail, resolution});
    const size_t split = iptc.size() + thumbnail.size() / 2;
    const Bytes bad = fx::Cat({fx::Str("8BIM"), Be16(0x040C), {0, 0}, Be32(0xFFFFFFF0), Bytes(8, 0)});
    const Bytes longName = fx::Cat({fx::Str("8BIM"), Be16(0x040C), {200}, fx::Str("short")});
    struct TCase {
        const char* What;
        std::vector<Bytes> In;   // resources of each segment
        std::vector<Bytes> Out;  // empty: unchanged
    };
    const TCase cases[] = {
        {"one segment", {both}, {fx::Cat({iptc, resolution})}},
        {"the old thumbnail, odd names and sizes", {fx::Cat({resolution, oldThumbnail, iptc})}, {fx::Cat({resolution, iptc})}},
        {"a thumbnail running on into the next segment",
         {Bytes(both.begin(), both.begin() + ptrdiff_t(split)), Bytes(both.begin() + ptrdiff_t(split), both.end())},
         {iptc, resolution}},
        {"a segment of nothing but the thumbnail goes", {iptc, thumbnail}, {iptc}},
        {"a pad byte left out", {fx::Cat({unpadded, thumbnail, iptc})}, {fx::Cat({unpadded, iptc})}},
        // The block before the thumbnail would take the byte after it as its pad: a zero byte
        // stands in, so the bytes after it are still no block.
        {"a pad byte left out, then bytes that are no block", {fx::Cat({unpadded, thumbnail, {0}, oldThumbnail})},
         {fx::Cat({unpadded, {0, 0}, oldThumbnail})}},
        {"bytes that are no block, then a segment of its own", {fx::Cat({iptc, fx::Str("junk")}), fx::Cat({thumbnail, resolution})},
         {fx::Cat({iptc, fx::Str("junk")}), resolution}},
        {"a size past the end", {fx::Cat({iptc, bad})}, {}},
        {"a name past the end", {fx::Cat({iptc, longName})}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<Bytes> segments;
        for (const Bytes& r : c.In)
            segments.push_back(Photoshop(r));
        tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xFE, fx::Str("before")), segments.size() > 0 ? segments[0] : Bytes{},
                                                segments.size() > 1 ? segments[1] : fx::Seg(0xFE, fx::Str("after"))}));
        const std::vector<Bytes> before = Payloads(s);
        EXPECT_EQ(RemoveEmbeddedPreviews(s, true), !c.Out.empty());
        std::vector<Bytes> want = before;
        if (!c.Out.empty()) {
            want.erase(want.begin() + 1, want.begin() + 1 + ptrdiff_t(c.In.size()));
            for (size_t i = 0; i < c.Out.size(); ++i)
                want.insert(want.begin() + 1 + ptrdiff_t(i), PhotoshopPayload(c.Out[i]));
        }
        EXPECT_EQ(Payloads(s), want);
        for (size_t i = 0; i < s.Markers.size(); ++i) {
            EXPECT_EQ(s.Markers[i].Index, i);
            EXPECT_EQ(size_t(s.Markers[i].LengthHi) << 8 | s.Markers[i].LengthLo, s.Markers[i].Data.size() + 2);
        }
        EXPECT_TRUE(s.HasAPP13);
        EXPECT_FALSE(RemoveEmbeddedPreviews(s, true)) << "the blocks left are read as they were";
    }
}

// ---- XMP ----

const std::string XmpHead =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmp:CreatorTool=\"Camera 1.0\">\n"
    "   <xmp:Rating>3</xmp:Rating>\n";
const std::string XmpTail =
    "   <dc:source>see /9j/ in the text</dc:source>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";
// A small picture in base64: only text that holds a picture a decoder could show counts as one.
const std::string Base64Jpeg = fx::Base64(fx::EncodedPicture(8, 8, 0xFFE01010));

const auto Xmp = fx::XmpPayload;

// The picture properties go from the packet in element and attribute form, under whatever prefix
// names their namespace, and any value that is a picture in base64; the rest of the packet stays
// byte for byte. A packet that is no XML loses the base64 text of its pictures and nothing else.
TEST(EmbeddedPreviews, XmpLosesItsPicturePropertiesOnly)
{
    const std::string thumbnails = "   <xmp:Thumbnails>\n"
                                   "    <rdf:Alt>\n"
                                   "     <rdf:li rdf:parseType=\"Resource\">\n"
                                   "      <xmpGImg:width>16</xmpGImg:width>\n"
                                   "      <xmpGImg:format>JPEG</xmpGImg:format>\n"
                                   "      <xmpGImg:image>" + Base64Jpeg + "&#xA;AAAA</xmpGImg:image>\n"
                                   "     </rdf:li>\n"
                                   "    </rdf:Alt>\n"
                                   "   </xmp:Thumbnails>\n";
    std::string thumbnailsWithoutPicture = thumbnails;
    thumbnailsWithoutPicture.erase(thumbnails.find(Base64Jpeg), Base64Jpeg.size() + 9);
    struct TCase {
        const char* What;
        std::string In;
        std::string Out;
    };
    const TCase cases[] = {
        {"element form", XmpHead + thumbnails + XmpTail, XmpHead + XmpTail},
        {"attribute form",
         XmpHead + "   <xmp:Thumbnails><rdf:Alt><rdf:li xmpGImg:width=\"16\" xmpGImg:image=\"" + Base64Jpeg +
             "\"/></rdf:Alt></xmp:Thumbnails>\n" + XmpTail,
         XmpHead + XmpTail},
        {"an image item elsewhere keeps its other fields",
         XmpHead + "   <xmp:Other><rdf:Bag><rdf:li xmpGImg:format=\"JPEG\"\n     xmpGImg:image='" + Base64Jpeg +
             "'/></rdf:Bag></xmp:Other>\n" + XmpTail,
         XmpHead + "   <xmp:Other><rdf:Bag><rdf:li xmpGImg:format=\"JPEG\"/></rdf:Bag></xmp:Other>\n" + XmpTail},
        {"other prefixes for the same namespaces",
         XmpHead + "   <xap:Thumbnails xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"><rdf:Alt><rdf:li "
                   "xmlns:g=\"http://ns.adobe.com/xap/1.0/g/img/\" g:image=\"x\"/></rdf:Alt></xap:Thumbnails>\n" + XmpTail,
         XmpHead + XmpTail},
        {"the same names in another namespace stay",
         XmpHead + "   <o:Box xmlns:xmp=\"http://example.com/other/\"><xmp:Thumbnails>kept</xmp:Thumbnails></o:Box>\n" +
             thumbnails + XmpTail,
         XmpHead + "   <o:Box xmlns:xmp=\"http://example.com/other/\"><xmp:Thumbnails>kept</xmp:Thumbnails></o:Box>\n" +
             XmpTail},
        {"pictures in base64 in other properties",
         XmpHead + "   <GDepth:Data xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\">\n" + fx::Base64(fx::PngPicture(8, 8, 0xFF2060E0)) +
             "</GDepth:Data>\n   <rdf:Description GImage:Mime=\"image/jpeg\" GImage:Data=\"" + Base64Jpeg +
             "\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\"/>\n" + XmpTail,
         XmpHead + "   <rdf:Description GImage:Mime=\"image/jpeg\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\"/>\n" +
             XmpTail},
        {"a comment and CDATA", XmpHead + "   <!-- <xmp:Thumbnails> -->\n   <xmp:Note><![CDATA[" + Base64Jpeg + "]]></xmp:Note>\n" + XmpTail,
         XmpHead + "   <!-- <xmp:Thumbnails> -->\n" + XmpTail},
        {"a picture before a child", XmpHead + "   <xmp:Note>" + Base64Jpeg + "<xmp:Inner>x</xmp:Inner></xmp:Note>\n" + XmpTail,
         XmpHead + XmpTail},
        {"nothing to remove", XmpHead + XmpTail, XmpHead + XmpTail},
        {"no XML, with a picture", XmpHead + thumbnails, XmpHead + thumbnailsWithoutPicture},
        {"no XML, without a picture", XmpHead + "</rdf:RDF>", XmpHead + "</rdf:RDF>"},
        {"crossed elements", "<a><b></a></b>" + Base64Jpeg, "<a><b></a></b>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(c.In)), fx::Seg(0xFE, fx::Str("kept"))}));
        EXPECT_EQ(RemoveEmbeddedPreviews(s, true), c.Out != c.In);
        ASSERT_EQ(Payloads(s).size(), 2u);
        EXPECT_EQ(std::string(s.Markers[0].Data.begin() + 29, s.Markers[0].Data.end()), c.Out);
        EXPECT_EQ(size_t(s.Markers[0].LengthHi) << 8 | s.Markers[0].LengthLo, s.Markers[0].Data.size() + 2);
        EXPECT_EQ(Payloads(s).back(), fx::Str("kept"));
    }
}

// A value counts as a picture only when it holds one a decoder could show: a sentence that names a
// JPEG's first bytes in base64, and a picture's headers without what a decoder shows, stay where
// they are, as XMP text (an element's or an attribute's value) and as a comment's or an APP11
// segment's bytes; the pictures they were cut from go.
TEST(EmbeddedPreviews, OnlyWhatADecoderCouldShowCountsAsAPicture)
{
    struct TCase {
        std::string What;
        std::string Text;  // as XMP holds it
        Bytes Binary;      // as a segment holds it; empty: text only
        bool Picture;
    };
    std::vector<TCase> cases = {{"a sentence that names a JPEG's signature", "JPEG files begin with /9j/4AAQSkZJRg in base64.", {}, false}};
    for (const fx::TLookAlike& l : fx::PicturesAndLookAlikes())
        cases.push_back({l.What, fx::Base64(l.Content), l.Content, l.Picture});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string element = "   <xmp:Note>" + c.Text + "</xmp:Note>\n";
        const std::string attribute = " xmp:Label=\"" + c.Text + "\"";
        const struct {
            std::string In, Out;
        } forms[] = {{element, ""}, {"   <xmp:Box" + attribute + "/>\n", "   <xmp:Box/>\n"}};
        for (const auto& f : forms) {
            tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(XmpHead + f.In + XmpTail))}));
            EXPECT_EQ(RemoveEmbeddedPreviews(s, true), c.Picture);
            EXPECT_EQ(Payloads(s), std::vector<Bytes>{Xmp(XmpHead + (c.Picture ? f.Out : f.In) + XmpTail)});
        }
        if (c.Binary.empty())
            continue;
        for (const uint8_t code : {uint8_t(0xFE), uint8_t(0xEB)}) {
            const Bytes payload = fx::Cat({fx::Str("before "), c.Binary, fx::Str(" after")});
            Bytes want = payload;
            if (c.Picture)
                Zero(want, 7, c.Binary.size());
            tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(code, payload)}));
            EXPECT_EQ(RemoveEmbeddedPreviews(s, true), c.Picture) << "segment " << int(code);
            EXPECT_EQ(Payloads(s), std::vector<Bytes>{want}) << "segment " << int(code);
        }
    }
}

// Base64 text holds a picture when the bytes it decodes to would hold one in a segment, read as
// the rest of its run is read: a JPEG whose start is followed by fill bytes before its first
// marker goes from XMP as it is cleared from a comment, and so does a picture whose text has
// padding among its first characters.
TEST(EmbeddedPreviews, XmpTextHoldsAPictureAsASegmentsBytesDo)
{
    const Bytes picture = fx::EncodedPicture(8, 8, 0xFFE01010);
    const Bytes filled = fx::Cat({{0xFF, 0xD8, 0xFF, 0xFF}, Bytes(picture.begin() + 2, picture.end())});
    const struct {
        const char* What;
        std::string Text;
        Bytes Binary;  // empty: text only
    } cases[] = {
        {"fill bytes before the first marker", fx::Base64(filled), filled},
        {"padding among the first characters", Base64Jpeg.substr(0, 5) + "=" + Base64Jpeg.substr(5), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(XmpHead + "   <xmp:Note>" + c.Text + "</xmp:Note>\n" + XmpTail))}));
        EXPECT_TRUE(RemoveEmbeddedPreviews(s, true));
        EXPECT_EQ(Payloads(s), std::vector<Bytes>{Xmp(XmpHead + XmpTail)});
        if (c.Binary.empty())
            continue;
        const Bytes payload = fx::Cat({fx::Str("before "), c.Binary, fx::Str(" after")});
        Bytes want = payload;
        Zero(want, 7, c.Binary.size());
        s = fx::Scan(fx::JpegOf({fx::Seg(0xFE, payload)}));
        EXPECT_TRUE(RemoveEmbeddedPreviews(s, true));
        EXPECT_EQ(Payloads(s), std::vector<Bytes>{want});
    }
}

using fx::Md5;

using fx::ExtendedXmp;

// A picture in extended XMP leaves it; the extension is named anew by its digest, in the main
// packet too, and written in pieces that put it together again. One whose pieces do not fit
// together keeps them, its pictures' text overwritten with spaces.
TEST(EmbeddedPreviews, ExtendedXmpLosesItsPicturesAndIsNamedAnew)
{
    const std::string big(70000, 'A');
    const std::string extension = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" GImage:Mime=\"image/jpeg\""
                                  " GImage:Data=\"" + Base64Jpeg + big + "\"/></rdf:RDF></x:xmpmeta>";
    const std::string kept = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" GImage:Mime=\"image/jpeg\""
                             "/></rdf:RDF></x:xmpmeta>";
    const std::string guid = Md5(extension);
    auto main = [](const std::string& Guid) {
        return XmpHead + "   <xmpNote:HasExtendedXMP xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\">" + Guid +
               "</xmpNote:HasExtendedXMP>\n" + XmpTail;
    };
    {
        SCOPED_TRACE("whole");
        std::vector<Bytes> pieces = ExtendedXmp(extension, guid, 40000);
        ASSERT_EQ(pieces.size(), 2u);
        tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(main(guid))), pieces[1], fx::Seg(0xFE, fx::Str("c")), pieces[0]}));
        ASSERT_TRUE(RemoveEmbeddedPreviews(s, true));
        const std::vector<Bytes> out = Payloads(s);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], Xmp(main(Md5(kept))));
        EXPECT_EQ(fx::Seg(0xE1, out[1]), ExtendedXmp(kept, Md5(kept), 65000)[0]);
        EXPECT_EQ(out[2], fx::Str("c"));
    }
    {
        SCOPED_TRACE("a piece missing");
        const std::vector<Bytes> pieces = ExtendedXmp(extension, guid, 40000);
        tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(main(guid))), pieces[0]}));
        ASSERT_TRUE(RemoveEmbeddedPreviews(s, true));
        // The piece keeps its place and length; its picture's text is spaces.
        std::string blanked = extension;
        std::fill(blanked.begin() + ptrdiff_t(extension.find("/9j/")), blanked.end(), ' ');
        const Bytes piece = ExtendedXmp(blanked, guid, 40000)[0];
        EXPECT_EQ(Payloads(s), (std::vector<Bytes>{Xmp(main(guid)), Bytes(piece.begin() + 4, piece.end())}));
        const std::vector<Bytes> plain = ExtendedXmp(kept + std::string(70000, ' '), Md5(kept), 40000);
        s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(main(guid))), plain[1]}));
        EXPECT_FALSE(RemoveEmbeddedPreviews(s, true));
        EXPECT_EQ(Payloads(s).size(), 2u);
    }
}

// A run of base64 text is read where it stands, however long: removing the pictures of an XMP
// asks for memory in step with its text (the extension put together, the bytes a run decodes to,
// the packet without its pictures), not for a table of the run's characters. Whether the run holds
// one picture, is wrapped in lines, or is made of words that each begin like a picture and hold
// none.
TEST(EmbeddedPreviews, XmpTextIsReadInMemoryNearItsSize)
{
    const std::string head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" GImage:Data=\"";
    const std::string tail = "\"/></rdf:RDF></x:xmpmeta>";
    const std::string small = fx::Base64(fx::NoisyPicture(64, 48)), large = fx::Base64(fx::NoisyPicture(400, 300));
    std::string wrapped, lookAlikes;
    for (size_t at = 0; at < large.size(); at += 76)
        wrapped += large.substr(at, 76) + "\n";
    while (lookAlikes.size() < large.size())
        lookAlikes += "/9j/4AAQSkZJR ";
    const struct {
        const char* What;
        std::string Text;
        bool Extended;
        bool Picture;
    } cases[] = {
        {"a picture in the main packet", small, false, true},
        {"a picture in extended XMP", large, true, true},
        {"a picture in lines of 76 characters", wrapped, true, true},
        {"words that begin like a picture", lookAlikes, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string packet = head + c.Text + tail;
        Bytes segments;
        for (const Bytes& piece : c.Extended ? ExtendedXmp(packet, std::string(32, 'A'), 65000) : std::vector<Bytes>{fx::Seg(0xE1, Xmp(packet))})
            segments.insert(segments.end(), piece.begin(), piece.end());
        tJPegStructure s = fx::Scan(fx::JpegOf({segments}));
        uint64_t bytes = 0;
        {
            TAllocationCount count;
            EXPECT_EQ(RemoveEmbeddedPreviews(s, false), c.Picture);
            bytes = count.Bytes();
        }
        EXPECT_LE(double(bytes) / double(packet.size()), 3.0) << bytes << " bytes asked for " << packet.size() << " of text";
    }
}

// ---- The other containers ----

// A JFXX thumbnail segment goes and a JFIF segment's own thumbnail is cut; a FlashPix set that holds
// a picture goes whole, also when the picture runs on from one segment to the next; a picture in any
// other segment is cleared in place. What holds no picture stays, and an MPF index is the writer's.
TEST(EmbeddedPreviews, EachContainersPicturesGoAndTheRestStays)
{
    const Bytes jfif = fx::Cat({fx::Str(std::string("JFIF\0", 5)), {1, 2, 0, 0, 1, 0, 1}});
    const Bytes picture = fx::EncodedPicture(16, 8, 0xFFE01010);
    const Bytes icc = fx::Cat({fx::Str(std::string("ICC_PROFILE\0", 12)), {1, 1}, Bytes(40, 0x5A)});
    const Bytes mpf = fx::Cat({fx::Str(std::string("MPF\0", 4)), fx::Str("MM"), Bytes(30, 0)});
    const auto fpxr = fx::FlashPix;
    const Bytes contents = fpxr(1, fx::Cat({Be16(1), Bytes(20, 0x41)}));
    const size_t half = picture.size() / 2;
    const Bytes stream1 = fpxr(2, fx::Cat({Be16(0), Be32(0), Bytes(picture.begin(), picture.begin() + ptrdiff_t(half))}));
    const Bytes stream2 = fpxr(2, fx::Cat({Be16(0), Be32(uint32_t(half)), Bytes(picture.begin() + ptrdiff_t(half), picture.end())}));
    const Bytes audio = fpxr(2, fx::Cat({Be16(1), Be32(0), Bytes(64, 0x7F)}));
    Bytes inComment = fx::Cat({fx::Str("before "), picture, fx::Str(" after"), fx::StrayPictureStart});
    Bytes cleared = inComment;
    Zero(cleared, 7, picture.size());
    struct TCase {
        const char* What;
        std::vector<Bytes> In;   // segments
        std::vector<Bytes> Out;  // payloads
    };
    const TCase cases[] = {
        {"JFIF thumbnail", {fx::Seg(0xE0, fx::Cat({jfif, {2, 1}, Bytes(6, 0xC8)}))}, {fx::Cat({jfif, {0, 0}})}},
        {"JFXX thumbnail", {fx::Seg(0xE0, fx::Cat({jfif, {0, 0}})), fx::Seg(0xE0, fx::Cat({fx::Str(std::string("JFXX\0", 5)), {0x10}, picture}))},
         {fx::Cat({jfif, {0, 0}})}},
        {"FlashPix picture over two segments",
         {fx::Seg(0xE2, icc), fx::Seg(0xE2, contents), fx::Seg(0xE2, stream1), fx::Seg(0xE2, stream2)}, {icc}},
        {"FlashPix without a picture", {fx::Seg(0xE2, contents), fx::Seg(0xE2, audio)}, {contents, audio}},
        {"a picture in a comment", {fx::Seg(0xFE, inComment)}, {cleared}},
        {"an MPF index", {fx::Seg(0xE2, mpf)}, {mpf}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = fx::Scan(fx::JpegOf({c.In.size() > 0 ? c.In[0] : Bytes{}, c.In.size() > 1 ? c.In[1] : Bytes{},
                                                c.In.size() > 2 ? c.In[2] : Bytes{}, c.In.size() > 3 ? c.In[3] : Bytes{}}));
        const std::vector<Bytes> before = Payloads(s);
        EXPECT_EQ(RemoveEmbeddedPreviews(s, true), before != c.Out);
        EXPECT_EQ(Payloads(s), c.Out);
        EXPECT_EQ(s.MarkerCount, s.Markers.size());
    }
}

// The pictures an MPF index names lay after the old end of image, which a save never writes: the
// index is not written either; every other segment is.
TEST(EmbeddedPreviews, TheWriterLeavesOutAnMpfIndex)
{
    const Bytes mpf = fx::Cat({fx::Str(std::string("MPF\0", 4)), fx::Str("II*"), Bytes(30, 0)});
    const Bytes icc = fx::Cat({fx::Str(std::string("ICC_PROFILE\0", 12)), {1, 1}, Bytes(40, 0x5A)});
    const tJPegStructure old = fx::Scan(fx::JpegOf({fx::Seg(0xE2, icc), fx::Seg(0xE2, mpf), fx::Seg(0xFE, fx::Str("c"))}));
    const Bytes file = AssembleJpegKeepSegments(fx::EncodedPicture(16, 8), old);
    const tJPegStructure saved = fx::Scan(file);
    std::vector<Bytes> app;
    for (const tmarker& m : saved.Markers)
        if (m.Code == 0xE2 || m.Code == 0xFE)
            app.push_back(m.Data);
    EXPECT_EQ(app, (std::vector<Bytes>{icc, fx::Str("c")}));
    EXPECT_EQ(Find(file, fx::Str(std::string("MPF\0", 4))), std::string::npos);
}

}  // namespace

// ---- Crafted files saved as the viewer saves them, checked by exiftool ----

namespace {

using fx::TCraftedFile;

// Scan data from the end of a picture as stored: bytes no other picture shares.
Bytes Middle(const Bytes& Picture) { return Bytes(Picture.end() - 40, Picture.end() - 16); }

// An EXIF segment of IFD0 alone, in either byte order, with Tail behind it.
Bytes ExifSegment(bool Intel, std::vector<fx::TEntry> Entries, const Bytes& Tail = {})
{
    return fx::Seg(0xE1, fx::TExifWriter(Intel).Payload(fx::One(std::move(Entries)), Tail));
}

// A camera's EXIF segment: IFD0 with the maker, the Exif IFD with the picture's size and Note as
// its maker note, IFD1 with a thumbnail; Tail behind it all.
Bytes CameraSegment(bool Intel, const std::string& Make, const Bytes& Note, const Bytes& Tail = {})
{
    const Bytes thumbnail = fx::EncodedPicture(16, 12, 0xFF806040);
    return fx::Seg(0xE1, fx::TExifWriter(Intel).Payload(
                             {fx::TIfd{{fx::Ascii(tagMake, Make), fx::Short(tagOrientation, 1), fx::Pointer(tagExifOffset, 2)}, 1},
                              fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumbnail),
                                        fx::Long(tagThumbnailLength, int64_t(thumbnail.size()))}},
                              fx::TIfd{{fx::Undefined(tagMakerNote, Note), fx::Long(tagPixelXDimension, 64), fx::Long(tagPixelYDimension, 48)}}},
                             Tail));
}

}  // namespace

// A value that only holds the same number as a cleared picture's length keeps it: only the length
// entry paired with the offset entry that names the picture is set to 0, in IFD0 as in a maker
// note that counts its offsets from the TIFF header.
TEST(CraftedSaves, NoValueIsLostToANumberThatLooksLikeAPicturesLength)
{
    const Bytes picture = fx::NoisyPicture(24, 16);
    const uint32_t length = uint32_t(picture.size());
    std::vector<TCraftedFile> files;
    for (const bool intel : {true, false}) {
        const std::string order = intel ? " (II)" : " (MM)";
        files.push_back({"IFD0's ISO is the picture's length" + order,
                         {ExifSegment(intel, {fx::Ascii(tagMake, "Maker"), fx::Blob(0xC001, picture), fx::Long(0xC002, length),
                                              fx::Short(0x8827, length), fx::Short(0xC100, length)})},
                         {Middle(picture)},
                         {"IFD0:Exif_0xc001", "IFD0:Exif_0xc002"}});
        // The preview lies behind everything; the maker note's offsets count from the TIFF header.
        auto note = [&](uint32_t Start) {
            return fx::Cat({fx::Str(std::string("QVC\0\0\0", 6)),
                            fx::Directory(false, {{0x0003, ttLong, 1, length}, {0x0004, ttLong, 1, Start}, {0x0014, ttShort, 1, 100 << 16},
                                                  {0x0022, ttLong, 1, length}})});
        };
        const std::string casio = "CASIO COMPUTER CO.,LTD.";
        const uint32_t start = uint32_t(CameraSegment(intel, casio, note(0)).size() - 4 - 6);
        files.push_back({"a maker note's object distance is the preview's length" + order,
                         {CameraSegment(intel, casio, note(start), picture)},
                         {Middle(picture)},
                         {"Casio:PreviewImageLength", "Casio:PreviewImage"}});
    }
    fx::CheckCraftedSaves(files, {fx::csCrop, fx::csTurn, fx::csRemove});
}

// A maker note's preview without its end-of-image marker is cleared only as far as its own length
// entry states; without one, as far as its value reaches or, where neither is known, up to the
// first value behind it that another entry points at. The serial number and the four LONGs behind
// it keep their values.
TEST(CraftedSaves, APreviewWithoutItsEndClearsNoValueBehindIt)
{
    Bytes preview = fx::NoisyPicture(24, 16);
    preview.resize(preview.size() - 2);
    const uint32_t length = uint32_t(preview.size());
    const struct {
        const char* What;
        std::vector<fx::TEntry> Names;  // the entries that name the preview
        std::set<std::string> Pictures;
    } forms[] = {
        {"named by a start and a length", {fx::Blob(0x0040, preview), fx::Long(0x0041, length)}, {"Nikon:Nikon_0x0040", "Nikon:Nikon_0x0041"}},
        {"named by its start alone", {fx::Blob(0x0040, preview), fx::Short(0x0042, 7)}, {"Nikon:Nikon_0x0040"}},
        {"a value of its own", {fx::Undefined(0x0040, preview)}, {"Nikon:Nikon_0x0040"}},
    };
    std::vector<TCraftedFile> files;
    for (const bool intel : {true, false})
        for (const auto& f : forms) {
            // Nikon's maker note: its own TIFF header, whose offsets count from it; the values lie
            // in the order of their entries, the preview's first.
            std::vector<fx::TEntry> entries = {fx::Undefined(0x0001, fx::Str("0210"))};
            entries.insert(entries.end(), f.Names.begin(), f.Names.end());
            entries.push_back(fx::Ascii(0x00A0, "SERIAL-4711-0815"));
            entries.push_back(fx::Num(0x00F0, ttLong, {11, 22, 33, 44}));
            Bytes inner = fx::TExifWriter(intel).Payload(fx::One(entries));
            inner.erase(inner.begin(), inner.begin() + 6);
            const Bytes note = fx::Cat({fx::Str(std::string("Nikon\0\x02\x10\0\0", 10)), inner});
            files.push_back({std::string(f.What) + (intel ? " (II)" : " (MM)"),
                             {CameraSegment(intel, "NIKON CORPORATION", note)},
                             {Middle(preview)},
                             f.Pictures});
        }
    fx::CheckCraftedSaves(files, {fx::csCrop, fx::csRemove});
}

namespace {

// A main XMP packet with a title, a description and Body, as UTF-8 text.
std::string XmpWith(const std::string& Body, const std::string& Before = "")
{
    return Before + "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                    "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmlns:my=\"http://example.com/my/1.0/\">\n"
                    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A title</rdf:li></rdf:Alt></dc:title>\n"
                    "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">A description</rdf:li></rdf:Alt></dc:description>\n" +
           Body +
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// The text in UTF-16 with a byte-order mark.
Bytes Utf16(const std::string& Text, bool BigEndian)
{
    Bytes out = BigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    const QString s = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
    for (const QChar c : s)
        out.insert(out.end(), {uint8_t(BigEndian ? c.unicode() >> 8 : c.unicode()), uint8_t(BigEndian ? c.unicode() : c.unicode() >> 8)});
    return out;
}

Bytes XmpSegment(const Bytes& Packet) { return fx::Seg(0xE1, fx::Cat({fx::Str(std::string("http://ns.adobe.com/xap/1.0/\0", 29)), Packet})); }

// One piece of an extended XMP as a segment: the digest, the whole length and the piece's offset.
Bytes ExtensionPiece(const std::string& Guid, size_t Total, size_t Offset, const std::string& Piece)
{
    return fx::Seg(0xE1, fx::Cat({fx::Str(std::string("http://ns.adobe.com/xmp/extension/\0", 35)), fx::Str(Guid), Be32(uint32_t(Total)),
                                  Be32(uint32_t(Offset)), fx::Str(Piece)}));
}

}  // namespace

// A picture in XMP goes however its base64 text is written: behind a data URI's prefix, with a
// line break or a character reference in its first characters, in a UTF-16 packet, and in an
// extended XMP whose pieces repeat, come empty past the end and split the text. The title and the
// description stay.
TEST(CraftedSaves, AnXmpPictureGoesHoweverItIsWritten)
{
    const Bytes picture = fx::NoisyPicture(24, 16);
    const std::string text = fx::Base64(picture);
    const Bytes stored = fx::Str(text.substr(text.size() - 60, 40));
    const std::string png = fx::Base64(fx::PngPicture(20, 12, 0xFFE02060));
    auto property = [](const std::string& Value) { return "   <my:Preview>" + Value + "</my:Preview>\n"; };
    std::vector<TCraftedFile> files = {
        {"a data URI", {XmpSegment(fx::Str(XmpWith(property("data:image/jpeg;base64," + text))))}, {stored}, {"XMP-my:Preview"}},
        {"a PNG in a data URI", {XmpSegment(fx::Str(XmpWith(property("data:image/png;base64," + png))))},
         {fx::Str(png.substr(png.size() - 40, 30))}, {"XMP-my:Preview"}},
        {"a line break in the first characters", {XmpSegment(fx::Str(XmpWith(property(text.substr(0, 2) + "\n" + text.substr(2)))))},
         {stored}, {"XMP-my:Preview"}},
        {"a character reference in the first characters",
         {XmpSegment(fx::Str(XmpWith(property(text.substr(0, 3) + "&#10;" + text.substr(3)))))}, {stored}, {"XMP-my:Preview"}},
        {"an attribute", {XmpSegment(fx::Str(XmpWith("   <my:Box my:Data='  &#xA;" + text + "'/>\n")))}, {stored}, {"XMP-my:BoxData"}},
    };
    for (const bool bigEndian : {true, false}) {
        const std::string what = bigEndian ? "a UTF-16 packet (big-endian)" : "a UTF-16 packet (little-endian)";
        const Bytes wide = Utf16(text.substr(text.size() - 60, 40), bigEndian);
        files.push_back({what, {XmpSegment(Utf16(XmpWith(property(text)), bigEndian))}, {Bytes(wide.begin() + 2, wide.end())},
                         {"XMP-my:Preview"}});
    }
    {
        // The extension's pieces: the picture's text split between the second and the third, the
        // second piece twice, and an empty piece past the end.
        const std::string extension = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                      "<rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/1.0/\">"
                                      "<my:Label>kept</my:Label><my:Large>" + text + "</my:Large></rdf:Description></rdf:RDF></x:xmpmeta>";
        const std::string guid = Md5(extension);
        const size_t split = extension.find(text) + 2, first = split / 2;
        const std::string main = XmpWith("   <xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP>\n");
        files.push_back({"an extension in irregular pieces",
                         {XmpSegment(fx::Str(main)), ExtensionPiece(guid, extension.size(), 0, extension.substr(0, first)),
                          ExtensionPiece(guid, extension.size(), first, extension.substr(first, split - first)),
                          ExtensionPiece(guid, extension.size(), first, extension.substr(first, split - first)),
                          ExtensionPiece(guid, extension.size(), split, extension.substr(split)),
                          ExtensionPiece(guid, extension.size(), extension.size() + 10, "")},
                         {stored},
                         {"XMP-my:Large", "XMP-xmpNote:HasExtendedXMP"}});
    }
    fx::CheckCraftedSaves(files, {fx::csCrop, fx::csRemove});
}

// An XMP the filter cannot follow (a document type before the packet, extension pieces that
// overlap with other bytes) loses only its pictures' base64 text: its title, its description and
// the extension's other values stay.
TEST(CraftedSaves, AnXmpThatCannotBeFollowedLosesOnlyItsPicture)
{
    const Bytes picture = fx::NoisyPicture(24, 16);
    const std::string text = fx::Base64(picture);
    const Bytes stored = fx::Str(text.substr(text.size() - 60, 40));
    std::vector<TCraftedFile> files = {
        {"a document type", {XmpSegment(fx::Str(XmpWith("   <my:Preview>" + text + "</my:Preview>\n", "<!DOCTYPE x>\n")))},
         {stored}, {"XMP-my:Preview"}},
    };
    const std::string extension = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/1.0/\">"
                                  "<my:Label>kept</my:Label><my:Large>" + text + "</my:Large><my:After>kept too</my:After>"
                                  "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string guid = Md5(extension);
    const std::string main = XmpWith("   <xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP>\n");
    const size_t half = extension.find(text) + text.size() / 2;
    for (const bool same : {true, false}) {
        // The second piece begins 200 bytes before the first ends: with the same bytes there, or
        // with other ones.
        std::string second = extension.substr(half - 200);
        if (!same)
            second[100] = second[100] == 'A' ? 'B' : 'A';
        files.push_back({same ? "overlapping pieces" : "overlapping pieces with other bytes",
                         {XmpSegment(fx::Str(main)), ExtensionPiece(guid, extension.size(), 0, extension.substr(0, half)),
                          ExtensionPiece(guid, extension.size(), half - 200, second)},
                         {stored},
                         {"XMP-my:Large", "XMP-xmpNote:HasExtendedXMP"},
                         {},
                         // exiftool reads no extension whose pieces overlap.
                         {fx::Str("<my:Label>kept</my:Label>"), fx::Str("<my:After>kept too</my:After>")}});
    }
    fx::CheckCraftedSaves(files, {fx::csCrop, fx::csRemove});
}

// Pictures that are no JPEG streams go too: a PNG in a comment, a GIF in an APP11 segment, a PNG
// and a GIF an EXIF segment names by a start and a length, which is set to 0.
TEST(CraftedSaves, PngAndGifPicturesGoToo)
{
    const Bytes png = fx::PngPicture(24, 16, 0xFF2060E0), gif = fx::GifPicture(24, 16);
    auto tail = [](const Bytes& B) { return Bytes(B.end() - 30, B.end() - 14); };
    std::vector<TCraftedFile> files = {
        {"a PNG in a comment", {fx::Seg(0xFE, fx::Cat({fx::Str("before "), png, fx::Str(" after")}))}, {tail(png)}, {}},
        {"a GIF in APP11", {fx::Seg(0xEB, fx::Cat({fx::Str(std::string("Data\0", 5)), gif}))}, {tail(gif)}, {}},
    };
    for (const bool intel : {true, false})
        for (const Bytes* p : {&png, &gif})
            files.push_back({std::string(p == &png ? "a PNG" : "a GIF") + " an EXIF segment names" + (intel ? " (II)" : " (MM)"),
                             {ExifSegment(intel, {fx::Ascii(tagMake, "Maker"), fx::Blob(0xC001, *p), fx::Long(0xC002, int64_t(p->size())),
                                                  fx::Ascii(0xC003, "after the picture")})},
                             {tail(*p)},
                             {"IFD0:Exif_0xc001", "IFD0:Exif_0xc002"}});
    fx::CheckCraftedSaves(files, {fx::csCrop, fx::csRemove});
}
