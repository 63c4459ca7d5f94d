// The pictures a JPEG's segments carry besides the main one: each container's pictures go or are
// cleared, and every other byte of the metadata stays as it was.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "JpegFixtures.h"
#include "pixtaJPegPreviews.h"

namespace {

using fx::Bytes;

Bytes Be16(uint32_t V) { return {uint8_t(V >> 8), uint8_t(V)}; }
Bytes Be32(uint32_t V) { return {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)}; }

size_t Find(const Bytes& In, const Bytes& What)
{
    const auto at = std::search(In.begin(), In.end(), What.begin(), What.end());
    return at == In.end() ? std::string::npos : size_t(at - In.begin());
}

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

// A directory as bytes: the count, 12-byte entries (tag, type, count, field) and a zero next field.
Bytes Directory(bool Intel, const std::vector<std::array<uint32_t, 4>>& Entries)
{
    const fx::TExifWriter w(Intel);
    Bytes out(2 + 12 * Entries.size() + 4, 0);
    w.W16(out, 0, uint32_t(Entries.size()));
    for (size_t i = 0; i < Entries.size(); ++i) {
        w.W16(out, 2 + 12 * i, Entries[i][0]);
        w.W16(out, 4 + 12 * i, Entries[i][1]);
        w.W32(out, 6 + 12 * i, Entries[i][2]);
        w.W32(out, 10 + 12 * i, Entries[i][3]);
    }
    return out;
}

// An entry as the bytes of its tag, type, count and field, to find it in a payload.
Bytes EntryBytes(bool Intel, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Field)
{
    Bytes out(12, 0);
    const fx::TExifWriter w(Intel);
    w.W16(out, 0, Tag);
    w.W16(out, 2, Type);
    w.W32(out, 4, Count);
    w.W32(out, 8, Field);
    return out;
}

// Bytes in a maker note that look like the start of a picture and are none: kept as they are.
const Bytes StrayStart = fx::Cat({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'a', 'b'}, {0xFF, 0xD8, 0x00}});

// How a maker note holds its preview.
enum TNoteKind {
    nkOwnTiffHeader,   // Nikon: a TIFF header of its own, the preview in a sub-IFD, offsets from that header
    nkOutsideTheNote,  // Casio: offsets from the segment's TIFF header, the preview after the maker note
    nkFromNoteStart,   // offsets from the maker note's start, in the other byte order
    nkCutShort,        // Nikon's layout with a preview that lacks its end-of-image marker
};

struct TMakerNoteFile {
    Bytes Payload;
    Bytes Preview;      // as stored
    Bytes LengthEntry;  // the maker note's entry that states the preview's length
    Bytes Thumbnail;    // IFD1's
};

// A camera's EXIF segment (Intel) with a 24 x 16 preview in its maker note and a 16 x 8 thumbnail in
// IFD1, and a user comment after the maker note.
TMakerNoteFile MakerNoteFile(TNoteKind Kind)
{
    TMakerNoteFile f;
    f.Preview = fx::EncodedPicture(24, 16, 0xFFE01010);
    // Cut short so that it fills its value to the last byte.
    if (Kind == nkCutShort)
        f.Preview.resize(f.Preview.size() - (f.Preview.size() % 2 == 0 ? 2 : 3));
    f.Thumbnail = fx::EncodedPicture(16, 8, 0xFF10E010);
    const uint32_t length = uint32_t(f.Preview.size());
    auto payload = [&](const Bytes& Note, const Bytes& Tail) {
        return fx::TExifWriter(true).Payload(
            {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Pointer(tagExifOffset, 2)}, 1},
             fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, f.Thumbnail),
                       fx::Long(tagThumbnailLength, int64_t(f.Thumbnail.size()))}},
             fx::TIfd{{fx::Undefined(tagMakerNote, Note),
                       fx::Undefined(tagUserComment, fx::Str(std::string("ASCII\0\0\0the comment after", 25)))}}},
            Tail);
    };
    switch (Kind) {
    case nkOwnTiffHeader:
    case nkCutShort: {
        Bytes inner = fx::TExifWriter(false).Payload(
            {fx::TIfd{{fx::Undefined(0x0001, fx::Str("0210")), fx::Pointer(0x0011, 1), fx::Undefined(0x0E00, StrayStart)}},
             fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, f.Preview),
                       fx::Long(tagThumbnailLength, length)}}});
        inner.erase(inner.begin(), inner.begin() + 6);
        f.Payload = payload(fx::Cat({fx::Str(std::string("Nikon\0\x02\x10\0\0", 10)), inner}), {});
        f.LengthEntry = EntryBytes(false, tagThumbnailLength, ttLong, 1, length);
        break;
    }
    case nkOutsideTheNote: {
        // The preview lies behind everything else; its offset counts from the TIFF header.
        auto note = [&](uint32_t Start) {
            return fx::Cat({fx::Str(std::string("QVC\0\0\0", 6)),
                            Directory(false, {{0x0003, ttLong, 1, length}, {0x0004, ttLong, 1, Start}}), StrayStart});
        };
        const uint32_t start = uint32_t(payload(note(0), {}).size() - 6);
        f.Payload = payload(note(start), f.Preview);
        f.LengthEntry = EntryBytes(false, 0x0003, ttLong, 1, length);
        break;
    }
    case nkFromNoteStart: {
        const Bytes directory = Directory(false, {{0x0101, ttLong, 1, 0}, {0x0102, ttLong, 1, length}});
        const uint32_t start = uint32_t(directory.size() + StrayStart.size());
        f.Payload = payload(fx::Cat({Directory(false, {{0x0101, ttLong, 1, start}, {0x0102, ttLong, 1, length}}),
                                     StrayStart, f.Preview}),
                            {});
        f.LengthEntry = EntryBytes(false, 0x0102, ttLong, 1, length);
        break;
    }
    }
    return f;
}

// A maker note's preview is cleared where it lies and its length entry set to 0, whatever the
// maker note's layout; the bytes that only look like a picture's start, the user comment after a
// preview cut short and every other byte stay. IFD1's thumbnail stays when the save made it, and
// goes too when all pictures are to go.
TEST(EmbeddedPreviews, AMakerNotePreviewIsClearedInPlaceWithItsLength)
{
    const struct {
        const char* What;
        TNoteKind Kind;
    } cases[] = {
        {"own TIFF header, preview in a sub-IFD", nkOwnTiffHeader},
        {"offsets from the TIFF header, preview outside the maker note", nkOutsideTheNote},
        {"offsets from the maker note, other byte order", nkFromNoteStart},
        {"preview cut short at the maker note's end", nkCutShort},
    };
    for (const auto& c : cases)
        for (const bool keepThumbnail : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (keepThumbnail ? ", thumbnail kept" : ", thumbnail removed"));
            const TMakerNoteFile f = MakerNoteFile(c.Kind);
            const size_t preview = Find(f.Payload, f.Preview), lengthEntry = Find(f.Payload, f.LengthEntry);
            ASSERT_NE(preview, std::string::npos);
            ASSERT_NE(lengthEntry, std::string::npos);
            ASSERT_NE(Find(f.Payload, StrayStart), std::string::npos);
            Bytes want = f.Payload;
            Zero(want, preview, f.Preview.size());
            Zero(want, lengthEntry + 8, 4);
            if (!keepThumbnail) {
                const Bytes ifd1Length = EntryBytes(true, tagThumbnailLength, ttLong, 1, uint32_t(f.Thumbnail.size()));
                Zero(want, Find(f.Payload, f.Thumbnail), f.Thumbnail.size());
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

// ---- Photoshop image resources ----

Bytes Resource(uint16_t Id, const std::string& Name, const Bytes& Data, bool Pad = true)
{
    Bytes out = fx::Cat({fx::Str("8BIM"), Be16(Id), {uint8_t(Name.size())}, fx::Str(Name)});
    if (Name.size() % 2 == 0)
        out.push_back(0);
    out = fx::Cat({out, Be32(uint32_t(Data.size())), Data});
    if (Pad && Data.size() % 2 == 1)
        out.push_back(0);
    return out;
}

Bytes Photoshop(const Bytes& Resources) { return fx::Seg(0xED, fx::Cat({fx::Str(std::string("Photoshop 3.0\0", 14)), Resources})); }
Bytes PhotoshopPayload(const Bytes& Resources) { return fx::Cat({fx::Str(std::string("Photoshop 3.0\0", 14)), Resources}); }

// The thumbnail resources leave the APP13 blocks, wherever they lie; IPTC and every other resource
// stay byte for byte, and a block that cannot be followed is left alone.
TEST(EmbeddedPreviews, PhotoshopLosesItsThumbnailResourcesOnly)
{
    const Bytes thumbnailData = fx::Cat({Bytes(28, 0x11), fx::EncodedPicture(16, 8, 0xFFE01010)});
    const Bytes iptc = Resource(0x0404, "", {0x1C, 2, 120, 0, 3, 'c', 'a', 'r'});  // odd data, padded
    const Bytes resolution = Resource(0x03ED, "ab", Bytes(16, 0x48));
    const Bytes thumbnail = Resource(0x040C, "", thumbnailData);
    const Bytes oldThumbnail = Resource(0x0409, "abc", Bytes(41, 0x22));
    const Bytes unpadded = Resource(0x0428, "", Bytes(5, 0x33), false);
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
const std::string Base64Jpeg = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U";

Bytes Xmp(const std::string& Packet) { return fx::Cat({fx::Str(std::string("http://ns.adobe.com/xap/1.0/\0", 29)), fx::Str(Packet)}); }

// The picture properties go from the packet in element and attribute form, under whatever prefix
// names their namespace, and any value that is a picture in base64; the rest of the packet stays
// byte for byte. A packet that is no XML goes only when it holds a picture.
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
    struct TCase {
        const char* What;
        std::string In;
        std::string Out;  // "-": the segment goes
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
         XmpHead + "   <GDepth:Data xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\">\n" + "iVBORw0KGgoAAAANSUhEUg" +
             "</GDepth:Data>\n   <rdf:Description GImage:Mime=\"image/jpeg\" GImage:Data=\"" + Base64Jpeg +
             "\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\"/>\n" + XmpTail,
         XmpHead + "   <rdf:Description GImage:Mime=\"image/jpeg\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\"/>\n" +
             XmpTail},
        {"a comment and CDATA", XmpHead + "   <!-- <xmp:Thumbnails> -->\n   <xmp:Note><![CDATA[" + Base64Jpeg + "]]></xmp:Note>\n" + XmpTail,
         XmpHead + "   <!-- <xmp:Thumbnails> -->\n" + XmpTail},
        {"nothing to remove", XmpHead + XmpTail, XmpHead + XmpTail},
        {"no XML, with a picture", XmpHead + thumbnails, "-"},
        {"no XML, without a picture", XmpHead + "</rdf:RDF>", XmpHead + "</rdf:RDF>"},
        {"crossed elements", "<a><b></a></b>" + Base64Jpeg, "-"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(c.In)), fx::Seg(0xFE, fx::Str("kept"))}));
        EXPECT_EQ(RemoveEmbeddedPreviews(s, true), c.Out != c.In);
        if (c.Out == "-") {
            ASSERT_EQ(Payloads(s).size(), 1u);
            EXPECT_FALSE(s.HasAPP1);
        } else {
            ASSERT_EQ(Payloads(s).size(), 2u);
            EXPECT_EQ(std::string(s.Markers[0].Data.begin() + 29, s.Markers[0].Data.end()), c.Out);
            EXPECT_EQ(size_t(s.Markers[0].LengthHi) << 8 | s.Markers[0].LengthLo, s.Markers[0].Data.size() + 2);
        }
        EXPECT_EQ(Payloads(s).back(), fx::Str("kept"));
    }
}

std::string Md5(const std::string& Text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(Text), QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

// Extended XMP pieces: identifier, digest, whole length, offset, piece.
std::vector<Bytes> ExtendedXmp(const std::string& Whole, const std::string& Guid, size_t Piece)
{
    std::vector<Bytes> out;
    for (size_t at = 0; at < Whole.size(); at += Piece)
        out.push_back(fx::Seg(0xE1, fx::Cat({fx::Str(std::string("http://ns.adobe.com/xmp/extension/\0", 35)), fx::Str(Guid),
                                              Be32(uint32_t(Whole.size())), Be32(uint32_t(at)), fx::Str(Whole.substr(at, Piece))})));
    return out;
}

// A picture in extended XMP leaves it; the extension is named anew by its digest, in the main
// packet too, and written in pieces that put it together again. One whose pieces do not fit
// together goes when it holds a picture and stays otherwise.
TEST(EmbeddedPreviews, ExtendedXmpLosesItsPicturesAndIsNamedAnew)
{
    const std::string big(70000, 'A');
    const std::string extension = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" GImage:Mime=\"image/jpeg\""
                                  " GImage:Data=\"/9j/" + big + "\"/></rdf:RDF></x:xmpmeta>";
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
        EXPECT_EQ(Payloads(s), std::vector<Bytes>{Xmp(main(guid))});
        const std::vector<Bytes> plain = ExtendedXmp(kept + std::string(70000, ' '), Md5(kept), 40000);
        s = fx::Scan(fx::JpegOf({fx::Seg(0xE1, Xmp(main(guid))), plain[1]}));
        EXPECT_FALSE(RemoveEmbeddedPreviews(s, true));
        EXPECT_EQ(Payloads(s).size(), 2u);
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
    auto fpxr = [](uint8_t Kind, const Bytes& Rest) { return fx::Cat({fx::Str(std::string("FPXR\0", 5)), {0, Kind}, Rest}); };
    const Bytes contents = fpxr(1, fx::Cat({Be16(1), Bytes(20, 0x41)}));
    const size_t half = picture.size() / 2;
    const Bytes stream1 = fpxr(2, fx::Cat({Be16(0), Be32(0), Bytes(picture.begin(), picture.begin() + ptrdiff_t(half))}));
    const Bytes stream2 = fpxr(2, fx::Cat({Be16(0), Be32(uint32_t(half)), Bytes(picture.begin() + ptrdiff_t(half), picture.end())}));
    const Bytes audio = fpxr(2, fx::Cat({Be16(1), Be32(0), Bytes(64, 0x7F)}));
    Bytes inComment = fx::Cat({fx::Str("before "), picture, fx::Str(" after"), StrayStart});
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
