// Photos as phones write them, with what follows their picture's end: a motion photo's video named
// by the XMP in the old form (MicroVideo*, with the video's distance from the file's end) or the new
// one (MotionPhoto and a container directory whose items give each part's length), as a camera
// writes it (attributes) or as exiftool writes it (elements); a Samsung trailer of tagged blocks;
// an Ultra HDR photo's gain map behind an MPF index, named by its container directory.
#pragma once

#include <regex>

#include "JpegFixtures.h"
#include "pixtaJPegTrailer.h"

namespace fx {

// An MP4 video: a file-type box and a media-data box of Frames bytes, none of them FF, so that
// nothing in it begins a picture.
inline Bytes Mp4Video(size_t Frames)
{
    Bytes data(Frames);
    for (size_t i = 0; i < Frames; ++i)
        data[i] = uint8_t(i * 37 % 251);
    return Cat({Be32(24), Str("ftypisom"), Be32(0x200), Str("isommp41"), Be32(uint32_t(8 + Frames)), Str("mdat"), data});
}

// A Samsung trailer: tagged blocks (two zero bytes, the type, the name's length, the name, the
// data), then their directory ("SEFH", version, count, and per block its type, its distance back
// from the directory and its length), the directory's length and "SEFT"; all little-endian.
inline Bytes SamsungTrailer(const std::string& UtcMillis, const Bytes& Video)
{
    auto le16 = [](uint32_t V) { return Bytes{uint8_t(V), uint8_t(V >> 8)}; };
    auto le32 = [](uint32_t V) { return Bytes{uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}; };
    const struct {
        uint16_t Type;
        std::string Name;
        Bytes Data;
    } blocks[] = {{0x0A01, "Image_UTC_Data", Str(UtcMillis)}, {0x0A30, "MotionPhoto_Data", Video}};
    Bytes out, entries;
    std::vector<std::pair<size_t, size_t>> placed;
    for (const auto& b : blocks) {
        const Bytes block = Cat({{0, 0}, le16(b.Type), le32(uint32_t(b.Name.size())), Str(b.Name), b.Data});
        placed.emplace_back(out.size(), block.size());
        out = Cat({out, block});
    }
    for (size_t i = 0; i < placed.size(); ++i)
        entries = Cat({entries, {0, 0}, le16(blocks[i].Type), le32(uint32_t(out.size() - placed[i].first)), le32(uint32_t(placed[i].second))});
    const Bytes directory = Cat({Str("SEFH"), le32(106), le32(uint32_t(placed.size())), entries});
    return Cat({out, directory, le32(uint32_t(directory.size())), Str("SEFT")});
}

// A gain map as phones write it: a JPEG of its own with the map's parameters in its XMP.
inline Bytes GainMapPicture()
{
    return Graft(EncodedPicture(24, 16, 0xFF404040),
                 {Seg(0xE1, XmpPayload("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-"
                                       "syntax-ns#\"><rdf:Description xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
                                       "hdrgm:Version=\"1.0\" hdrgm:GainMapMax=\"2.3\" hdrgm:HDRCapacityMax=\"2.3\"/></rdf:RDF></x:xmpmeta>"))});
}

// An MPF index of the primary picture and one more after its end; PlaceMultiPictures states
// where they lie once the file is put together.
inline Bytes MultiPictureIndex()
{
    return Cat({Str(std::string("MPF\0", 4)), Str("MM"), {0, 42}, Be32(8),
                Directory(false, {{0xB000, ttUndefined, 4, 0x30313030}, {0xB001, ttLong, 1, 2}, {0xB002, ttUndefined, 32, 50}}),
                Be32(0x20030000), Be32(0), Be32(0), Be32(0), Be32(0x00010001), Be32(0), Be32(0), Be32(0)});
}

// Writes into the MPF index of File the sizes and places of its primary picture and of the
// Second bytes at its end, the second picture's place counted from the index's TIFF header.
inline void PlaceMultiPictures(Bytes& File, size_t Second)
{
    const size_t mpf = Find(File, Str(std::string("MPF\0", 4)));
    if (mpf == std::string::npos)
        return;
    const size_t base = mpf + 4, entries = base + 50;
    const Bytes sizes[] = {Be32(uint32_t(File.size() - Second)), Be32(uint32_t(Second)), Be32(uint32_t(File.size() - Second - base))};
    std::copy(sizes[0].begin(), sizes[0].end(), File.begin() + ptrdiff_t(entries + 4));
    std::copy(sizes[1].begin(), sizes[1].end(), File.begin() + ptrdiff_t(entries + 20));
    std::copy(sizes[2].begin(), sizes[2].end(), File.begin() + ptrdiff_t(entries + 24));
}

// An XMP packet in pieces, each marked by whether it names a part after the picture's end. Every
// piece but the first begins with its line break, as a name cut out takes its line.
struct TPhoneXmp {
    struct TPiece {
        std::string Text;
        bool Names = false;
    };
    std::vector<TPiece> Pieces;

    std::string Packet() const
    {
        std::string out;
        for (const TPiece& p : Pieces)
            out += p.Text;
        return out;
    }
    // The packet once what it names is gone: the rest byte for byte.
    std::string WithoutNames() const
    {
        std::string out;
        for (const TPiece& p : Pieces)
            if (!p.Names)
                out += p.Text;
        return out;
    }
};

enum TMotionForm { mfOld, mfNew };
enum TXmpStyle { xsAttributes, xsElements };

namespace phone {

inline const std::string Head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
                                "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
inline const std::string Tail = "\n  </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
inline const std::string Camera = "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"";
inline const std::string Container = "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"";
inline const std::string Item = "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"";

// A directory item as the camera writes it, attributes on the item element.
inline TPhoneXmp::TPiece AttributeItem(const std::string& Mime, const std::string& Semantic, size_t Length, bool Padding)
{
    std::string item = "\n          <rdf:li rdf:parseType=\"Resource\">\n            <Container:Item\n              Item:Mime=\"" + Mime +
                       "\"\n              Item:Semantic=\"" + Semantic + "\"";
    if (Semantic != "Primary" || Length != 0)
        item += "\n              Item:Length=\"" + std::to_string(Length) + "\"";
    if (Padding)
        item += "\n              Item:Padding=\"0\"";
    return {item + "/>\n          </rdf:li>", Semantic != "Primary"};
}

// The same as exiftool writes it: an element per field.
inline TPhoneXmp::TPiece ElementItem(const std::string& Mime, const std::string& Semantic, size_t Length)
{
    return {"\n    <rdf:li rdf:parseType='Resource'>\n     <Container:Item rdf:parseType='Resource'>\n      <Item:Length>" +
                std::to_string(Length) + "</Item:Length>\n      <Item:Mime>" + Mime + "</Item:Mime>\n      <Item:Semantic>" +
                Semantic + "</Item:Semantic>\n     </Container:Item>\n    </rdf:li>",
            Semantic != "Primary"};
}

}  // namespace phone

// A motion photo's XMP naming a video of VideoLength bytes at the file's end.
inline TPhoneXmp MotionPhotoXmp(TMotionForm Form, TXmpStyle Style, size_t VideoLength)
{
    using namespace phone;
    const std::string length = std::to_string(VideoLength);
    TPhoneXmp x;
    auto add = [&](const std::string& Text, bool Names = false) { x.Pieces.push_back({Text, Names}); };
    add(Head);
    if (Style == xsAttributes) {
        add("\n    <rdf:Description rdf:about=\"\"\n        " + Camera);
        if (Form == mfNew)
            add("\n        " + Container + "\n        " + Item);
        // A property of the camera's that names no part of the file.
        add("\n      GCamera:SpecialTypeID=\"com.google.android.apps.camera.gallery.specialtype.SpecialType-MOTION\"");
        if (Form == mfOld) {
            add("\n      GCamera:MicroVideoVersion=\"1\"", true);
            add("\n      GCamera:MicroVideo=\"1\"", true);
            add("\n      GCamera:MicroVideoOffset=\"" + length + "\"", true);
            add("\n      GCamera:MicroVideoPresentationTimestampUs=\"1079355\"", true);
            add("/>");
        } else {
            add("\n      GCamera:MotionPhoto=\"1\"", true);
            add("\n      GCamera:MotionPhotoVersion=\"1\"", true);
            add("\n      GCamera:MotionPhotoPresentationTimestampUs=\"968644\"", true);
            add(">\n      <Container:Directory>\n        <rdf:Seq>");
            x.Pieces.push_back(AttributeItem("image/jpeg", "Primary", 0, true));
            x.Pieces.push_back(AttributeItem("video/mp4", "MotionPhoto", VideoLength, true));
            add("\n        </rdf:Seq>\n      </Container:Directory>\n    </rdf:Description>");
        }
    } else {
        add("\n <rdf:Description rdf:about=''\n  " + Camera + ">");
        if (Form == mfOld) {
            add("\n  <GCamera:MicroVideo>1</GCamera:MicroVideo>", true);
            add("\n  <GCamera:MicroVideoOffset>" + length + "</GCamera:MicroVideoOffset>", true);
            add("\n  <GCamera:MicroVideoPresentationTimestampUs>1079355</GCamera:MicroVideoPresentationTimestampUs>", true);
            add("\n  <GCamera:MicroVideoVersion>1</GCamera:MicroVideoVersion>", true);
        } else {
            add("\n  <GCamera:MotionPhoto>1</GCamera:MotionPhoto>", true);
            add("\n  <GCamera:MotionPhotoPresentationTimestampUs>968644</GCamera:MotionPhotoPresentationTimestampUs>", true);
            add("\n  <GCamera:MotionPhotoVersion>1</GCamera:MotionPhotoVersion>", true);
        }
        add("\n  <GCamera:SpecialTypeID>com.google.android.apps.camera.gallery.specialtype.SpecialType-MOTION</GCamera:SpecialTypeID>"
            "\n </rdf:Description>");
        if (Form == mfNew) {
            add("\n <rdf:Description rdf:about=''\n  " + Container + "\n  " + Item + ">\n  <Container:Directory>\n   <rdf:Seq>");
            x.Pieces.push_back(ElementItem("image/jpeg", "Primary", 0));
            x.Pieces.push_back(ElementItem("video/mp4", "MotionPhoto", VideoLength));
            add("\n   </rdf:Seq>\n  </Container:Directory>\n </rdf:Description>");
        }
    }
    add(Tail);
    return x;
}

// An Ultra HDR photo's XMP: the gain map's version and a container directory of the primary
// picture and the gain map of GainMapLength bytes.
inline TPhoneXmp UltraHdrXmp(size_t GainMapLength)
{
    using namespace phone;
    TPhoneXmp x;
    auto add = [&](const std::string& Text, bool Names = false) { x.Pieces.push_back({Text, Names}); };
    add(Head);
    add("\n    <rdf:Description\n        " + Container + "\n        " + Item +
        "\n        xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"");
    add("\n        hdrgm:Version=\"1.0\"", true);
    add(">\n      <Container:Directory>\n        <rdf:Seq>");
    x.Pieces.push_back(AttributeItem("image/jpeg", "Primary", 0, false));
    x.Pieces.push_back(AttributeItem("image/jpeg", "GainMap", GainMapLength, false));
    add("\n        </rdf:Seq>\n      </Container:Directory>\n    </rdf:Description>");
    add(Tail);
    return x;
}

// What a reader finds by a motion photo's XMP: the bytes it says the video takes at the end of
// File (the old form's offset, or the lengths of the new form's items after the primary's, which
// pad nothing here); empty when the XMP names no video or more bytes than the file holds.
inline Bytes VideoTheXmpNames(const Bytes& File, const std::string& Packet)
{
    std::smatch m;
    size_t fromEnd = 0;
    if (std::regex_search(Packet, m, std::regex("MicroVideoOffset(?:=\"|>)([0-9]+)"))) {
        fromEnd = std::stoul(m[1]);
    } else {
        // Each item from its element's start to the next one's or the directory's end.
        const std::regex length("Item:Length(?:=\"|>)([0-9]+)");
        for (size_t at = Packet.find("<Container:Item"); at != std::string::npos;) {
            const size_t next = Packet.find("<Container:Item", at + 1);
            const std::string item = Packet.substr(at, std::min(next, Packet.find("</rdf:Seq>", at)) - at);
            if (item.find("Item:Semantic=\"Primary\"") == std::string::npos && item.find("<Item:Semantic>Primary<") == std::string::npos &&
                std::regex_search(item, m, length))
                fromEnd += std::stoul(m[1]);
            at = next;
        }
    }
    if (fromEnd == 0 || fromEnd > File.size())
        return {};
    return Bytes(File.end() - ptrdiff_t(fromEnd), File.end());
}

// The first XMP packet of a JPEG file's segments, as text.
inline std::string XmpPacketOf(const Bytes& File)
{
    const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
    for (const tmarker& m : Scan(File, false).Markers)
        if (m.Code == 0xE1 && m.Data.size() >= id.size() && std::equal(id.begin(), id.end(), m.Data.begin()))
            return std::string(m.Data.begin() + ptrdiff_t(id.size()), m.Data.end());
    return {};
}

}  // namespace fx
