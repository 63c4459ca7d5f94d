// Byte fixtures for the JPEG, EXIF and IPTC tests: segments, EXIF payloads laid out from a list of
// IFDs, encoded test pictures, the goexif camera samples and the exiv2 oracle.
#pragma once

#include <QCryptographicHash>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Files.h"
#include "Jpeg.h"
#include "TestUtil.h"
#include "pixtaJPegExif.h"

namespace fx {

using Bytes = std::vector<uint8_t>;

inline Bytes Str(const std::string& S) { return Bytes(S.begin(), S.end()); }

// Where What first occurs in In; npos when it does not.
inline size_t Find(const Bytes& In, const Bytes& What)
{
    const auto at = std::search(In.begin(), In.end(), What.begin(), What.end());
    return at == In.end() ? std::string::npos : static_cast<size_t>(at - In.begin());
}

inline Bytes Cat(std::initializer_list<Bytes> Parts)
{
    Bytes out;
    for (const Bytes& p : Parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One marker segment: FF, code, big-endian length, payload.
inline Bytes Seg(uint8_t Code, const Bytes& Payload)
{
    const size_t length = Payload.size() + 2;
    Bytes out{0xFF, Code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    out.insert(out.end(), Payload.begin(), Payload.end());
    return out;
}

// A JPEG-shaped stream: SOI, the segments, an SOS, scan bytes and EOI.
inline Bytes JpegOf(std::initializer_list<Bytes> Segments, const Bytes& Scan = {0x11, 0x22, 0x33, 0x44})
{
    Bytes out{0xFF, 0xD8};
    for (const Bytes& s : Segments)
        out.insert(out.end(), s.begin(), s.end());
    const Bytes sos = Seg(0xDA, {1, 1, 0, 0, 0x3F, 0});
    out.insert(out.end(), sos.begin(), sos.end());
    out.insert(out.end(), Scan.begin(), Scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

inline tJPegStructure Scan(const Bytes& B, bool WithData = true)
{
    tJPegStructure s;
    ScanJpegBytes(B.data(), B.size(), WithData, s);
    return s;
}

// ---- EXIF payloads ----

struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    Bytes Raw;                   // texts, UNDEFINED values and blobs, as stored
    std::vector<int64_t> Nums;   // numbers in the type's width; rationals as numerator, denominator
    int Sub = -1;                // the value is the offset of this IFD
    bool OutOfLine = false;      // Raw is stored out of line even when short; the field holds its offset
    bool FieldGiven = false;     // Field is written as it stands
    uint32_t Field = 0;
};

inline TEntry Short(uint16_t Tag, int64_t V) { TEntry e; e.Tag = Tag; e.Type = 3; e.Count = 1; e.Nums = {V}; return e; }
inline TEntry Long(uint16_t Tag, int64_t V) { TEntry e; e.Tag = Tag; e.Type = 4; e.Count = 1; e.Nums = {V}; return e; }
inline TEntry Num(uint16_t Tag, uint16_t Type, std::vector<int64_t> V)
{
    TEntry e;
    e.Tag = Tag;
    e.Type = Type;
    e.Count = static_cast<uint32_t>(Type == 5 || Type == 10 ? V.size() / 2 : V.size());
    e.Nums = std::move(V);
    return e;
}
inline TEntry Rational(uint16_t Tag, int64_t N, int64_t D) { return Num(Tag, 5, {N, D}); }
inline TEntry Ascii(uint16_t Tag, const std::string& Text)
{
    TEntry e;
    e.Tag = Tag;
    e.Type = 2;
    e.Raw = Str(Text);
    e.Raw.push_back(0);
    e.Count = static_cast<uint32_t>(e.Raw.size());
    return e;
}
inline TEntry Undefined(uint16_t Tag, const Bytes& Raw)
{
    TEntry e;
    e.Tag = Tag;
    e.Type = 7;
    e.Raw = Raw;
    e.Count = static_cast<uint32_t>(Raw.size());
    return e;
}
inline TEntry Pointer(uint16_t Tag, int Ifd) { TEntry e; e.Tag = Tag; e.Type = 4; e.Count = 1; e.Sub = Ifd; return e; }
inline TEntry Blob(uint16_t Tag, const Bytes& Raw)
{
    TEntry e;
    e.Tag = Tag;
    e.Type = 4;
    e.Count = 1;
    e.Raw = Raw;
    e.OutOfLine = true;
    return e;
}
inline TEntry Field(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value)
{
    TEntry e;
    e.Tag = Tag;
    e.Type = Type;
    e.Count = Count;
    e.FieldGiven = true;
    e.Field = Value;
    return e;
}

struct TIfd {
    std::vector<TEntry> Entries;
    int Next = -1;  // index of the next IFD of the chain
    bool Zero = false;  // an offset of 0 in the next field even when Next is set
};

// A payload of IFD0 alone.
inline std::vector<TIfd> One(std::vector<TEntry> Entries) { return {TIfd{std::move(Entries)}}; }

class TExifWriter {
public:
    explicit TExifWriter(bool Intel) : FIntel(Intel) {}

    void W16(Bytes& B, size_t At, uint32_t V) const
    {
        B[At] = static_cast<uint8_t>(FIntel ? V : V >> 8);
        B[At + 1] = static_cast<uint8_t>(FIntel ? V >> 8 : V);
    }
    void W32(Bytes& B, size_t At, uint32_t V) const
    {
        for (int i = 0; i < 4; ++i)
            B[At + i] = static_cast<uint8_t>(V >> (FIntel ? 8 * i : 8 * (3 - i)));
    }

    // The value bytes of an entry as stored.
    Bytes ValueBytes(const TEntry& E) const
    {
        if (!E.Raw.empty() || E.Type == 2 || E.Type == 7)
            return E.Raw;
        const int width = E.Type == 3 || E.Type == 8 ? 2 : E.Type == 4 || E.Type == 9 || E.Type == 5 || E.Type == 10 ? 4 : 1;
        Bytes out(E.Nums.size() * width);
        for (size_t i = 0; i < E.Nums.size(); ++i) {
            const uint32_t v = static_cast<uint32_t>(E.Nums[i]);
            if (width == 1)
                out[i] = static_cast<uint8_t>(v);
            else if (width == 2)
                W16(out, i * 2, v);
            else
                W32(out, i * 4, v);
        }
        return out;
    }

    // "Exif\0\0", the TIFF header with IFD0 at 8, then each IFD in list order followed by its
    // out-of-line values. Tail bytes come last.
    Bytes Payload(const std::vector<TIfd>& Ifds, const Bytes& Tail = {}) const
    {
        std::vector<size_t> at(Ifds.size());
        size_t pos = 8;
        for (size_t i = 0; i < Ifds.size(); ++i) {
            at[i] = pos;
            pos += 2 + 12 * Ifds[i].Entries.size() + 4;
            for (const TEntry& e : Ifds[i].Entries) {
                const size_t n = ValueBytes(e).size();
                if (e.Sub < 0 && !e.FieldGiven && (n > 4 || e.OutOfLine))
                    pos += n + (n & 1);
            }
        }
        Bytes t(pos, 0);
        t[0] = t[1] = FIntel ? 'I' : 'M';
        W16(t, 2, 42);
        W32(t, 4, 8);
        for (size_t i = 0; i < Ifds.size(); ++i) {
            size_t p = at[i];
            size_t data = p + 2 + 12 * Ifds[i].Entries.size() + 4;
            W16(t, p, static_cast<uint32_t>(Ifds[i].Entries.size()));
            p += 2;
            for (const TEntry& e : Ifds[i].Entries) {
                W16(t, p, e.Tag);
                W16(t, p + 2, e.Type);
                W32(t, p + 4, e.Count);
                const Bytes v = ValueBytes(e);
                if (e.FieldGiven) {
                    W32(t, p + 8, e.Field);
                } else if (e.Sub >= 0) {
                    W32(t, p + 8, static_cast<uint32_t>(at[e.Sub]));
                } else if (v.size() > 4 || e.OutOfLine) {
                    W32(t, p + 8, static_cast<uint32_t>(data));
                    std::copy(v.begin(), v.end(), t.begin() + static_cast<ptrdiff_t>(data));
                    data += v.size() + (v.size() & 1);
                } else {
                    std::copy(v.begin(), v.end(), t.begin() + static_cast<ptrdiff_t>(p + 8));
                }
                p += 12;
            }
            W32(t, p, Ifds[i].Next >= 0 && !Ifds[i].Zero ? static_cast<uint32_t>(at[Ifds[i].Next]) : 0);
        }
        t.insert(t.end(), Tail.begin(), Tail.end());
        Bytes out = Str(std::string("Exif\0\0", 6));
        out.insert(out.end(), t.begin(), t.end());
        return out;
    }

    // Where IFD i starts in the payload (offset from the TIFF header + 6).
    size_t IfdPosition(const std::vector<TIfd>& Ifds, size_t Index) const
    {
        size_t pos = 8;
        for (size_t i = 0; i < Index; ++i) {
            pos += 2 + 12 * Ifds[i].Entries.size() + 4;
            for (const TEntry& e : Ifds[i].Entries) {
                const size_t n = ValueBytes(e).size();
                if (e.Sub < 0 && !e.FieldGiven && (n > 4 || e.OutOfLine))
                    pos += n + (n & 1);
            }
        }
        return pos + 6;
    }

private:
    bool FIntel;
};

inline tJPegStructure WithApp1(const Bytes& Payload) { return Scan(JpegOf({Seg(0xE1, Payload)})); }

inline tExifTags TagsOf(const tJPegStructure& S)
{
    tExifTags tags;
    ReadExifTags(S, tags);
    return tags;
}

inline const tExifTag* FindTag(const tExifTags& Tags, uint16_t Tag, const std::string& Group = {})
{
    for (const tExifTag& t : Tags.Tags)
        if (t.Tag == Tag && (Group.empty() || t.Group == Group))
            return &t;
    return nullptr;
}

// A tag's value as text, for comparing the tags of a file before and after a change: the text
// itself, "-" for none, the number otherwise.
inline std::string ValueText(const TExifValue& Value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>)
                return v;
            else if constexpr (std::is_same_v<V, std::monostate>)
                return "-";
            else
                return std::to_string(v);
        },
        Value);
}

// Each APP1 segment of a structure as a structure of its own, in the file's order, so that the EXIF
// data of each is read alone; with ExifOnly, only the segments that hold EXIF data.
inline std::vector<tJPegStructure> App1Segments(const tJPegStructure& S, bool ExifOnly = false)
{
    std::vector<tJPegStructure> out;
    for (const tmarker& m : S.Markers)
        if (m.Code == 0xE1 &&
            (!ExifOnly || (m.Data.size() > 6 && std::equal(m.Data.begin(), m.Data.begin() + 6, "Exif\0\0")))) {
            tJPegStructure one;
            one.Valid = true;
            one.Markers = {m};
            out.push_back(std::move(one));
        }
    return out;
}

// ---- Pictures that other segments carry ----

inline Bytes Be16(uint32_t V) { return {uint8_t(V >> 8), uint8_t(V)}; }
inline Bytes Be32(uint32_t V) { return {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)}; }

// A directory as bytes: the count, 12-byte entries (tag, type, count, field) and a zero next field.
inline Bytes Directory(bool Intel, const std::vector<std::array<uint32_t, 4>>& Entries)
{
    const TExifWriter w(Intel);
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

// One entry's tag, type, count and field as stored, to find the entry in a payload.
inline Bytes EntryBytes(bool Intel, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Field)
{
    const Bytes d = Directory(Intel, {{Tag, Type, Count, Field}});
    return Bytes(d.begin() + 2, d.end() - 4);
}

// Bytes in a maker note that look like the start of a picture and are none.
inline const Bytes StrayPictureStart = Cat({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'a', 'b'}, {0xFF, 0xD8, 0x00}});

// How a maker note holds its preview.
enum TNoteKind {
    nkOwnTiffHeader,   // Nikon's: a TIFF header of its own, the preview in a sub-IFD, offsets from that header
    nkOutsideTheNote,  // Casio's: offsets from the segment's TIFF header, the preview after everything else
    nkFromNoteStart,   // offsets from the maker note's start, in the other byte order than the segment's
};

struct TMakerNoteExif {
    Bytes Payload;      // of the APP1 segment
    Bytes LengthEntry;  // the maker note's entry that states the preview's length
};

// A camera's EXIF segment (Intel) with Preview in its maker note, Thumbnail in IFD1, the maker's name
// in IFD0, and a user comment after the maker note and the picture's size in the EXIF sub-IFD; bytes
// that only look like a picture's start lie in the maker note too.
inline TMakerNoteExif MakerNoteExif(TNoteKind Kind, const Bytes& Preview, const Bytes& Thumbnail, const std::string& Make = "Maker",
                                    int Width = 96, int Height = 64)
{
    TMakerNoteExif f;
    const uint32_t length = uint32_t(Preview.size());
    auto payload = [&](const Bytes& Note, const Bytes& Tail) {
        return TExifWriter(true).Payload(
            {TIfd{{Ascii(tagMake, Make), Pointer(tagExifOffset, 2)}, 1},
             TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, Thumbnail), Long(tagThumbnailLength, int64_t(Thumbnail.size()))}},
             TIfd{{Undefined(tagMakerNote, Note), Undefined(tagUserComment, Str(std::string("ASCII\0\0\0the comment after", 25))),
                   Long(tagPixelXDimension, Width), Long(tagPixelYDimension, Height)}}},
            Tail);
    };
    switch (Kind) {
    case nkOwnTiffHeader: {
        Bytes inner = TExifWriter(false).Payload(
            {TIfd{{Undefined(0x0001, Str("0210")), Pointer(0x0011, 1), Undefined(0x0E00, StrayPictureStart)}},
             TIfd{{Short(tagCompression, 6), Blob(tagThumbnailOffset, Preview), Long(tagThumbnailLength, length)}}});
        inner.erase(inner.begin(), inner.begin() + 6);
        f.Payload = payload(Cat({Str(std::string("Nikon\0\x02\x10\0\0", 10)), inner}), {});
        f.LengthEntry = EntryBytes(false, tagThumbnailLength, ttLong, 1, length);
        break;
    }
    case nkOutsideTheNote: {
        auto note = [&](uint32_t Start) {
            return Cat({Str(std::string("QVC\0\0\0", 6)), Directory(false, {{0x0003, ttLong, 1, length}, {0x0004, ttLong, 1, Start}}),
                        StrayPictureStart});
        };
        const uint32_t start = uint32_t(payload(note(0), {}).size() - 6);
        f.Payload = payload(note(start), Preview);
        f.LengthEntry = EntryBytes(false, 0x0003, ttLong, 1, length);
        break;
    }
    case nkFromNoteStart: {
        const uint32_t start = uint32_t(Directory(false, {{0, 0, 0, 0}, {0, 0, 0, 0}}).size() + StrayPictureStart.size());
        f.Payload = payload(Cat({Directory(false, {{0x0101, ttLong, 1, start}, {0x0102, ttLong, 1, length}}), StrayPictureStart, Preview}), {});
        f.LengthEntry = EntryBytes(false, 0x0102, ttLong, 1, length);
        break;
    }
    }
    return f;
}

// A Photoshop image resource: signature, number, name padded to an even count, size and data (padded
// unless asked not to be).
inline Bytes PhotoshopResource(uint16_t Id, const std::string& Name, const Bytes& Data, bool Pad = true)
{
    Bytes out = Cat({Str("8BIM"), Be16(Id), {uint8_t(Name.size())}, Str(Name)});
    if (Name.size() % 2 == 0)
        out.push_back(0);
    out = Cat({out, Be32(uint32_t(Data.size())), Data});
    if (Pad && Data.size() % 2 == 1)
        out.push_back(0);
    return out;
}
inline Bytes PhotoshopPayload(const Bytes& Resources) { return Cat({Str(std::string("Photoshop 3.0\0", 14)), Resources}); }
// Photoshop's thumbnail resource: a 28-byte header (format, size, ...) and the JPEG data.
inline Bytes PhotoshopThumbnail(const Bytes& Jpeg) { return PhotoshopResource(0x040C, "", Cat({Bytes(28, 0x11), Jpeg})); }

// The digest that names an extended XMP by its content: MD5, in upper-case hexadecimal.
inline std::string Md5(const std::string& Text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(Text), QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

inline Bytes XmpPayload(const std::string& Packet) { return Cat({Str(std::string("http://ns.adobe.com/xap/1.0/\0", 29)), Str(Packet)}); }
// The pieces of an extended XMP, each an APP1 segment: identifier, digest, whole length, offset, piece.
inline std::vector<Bytes> ExtendedXmp(const std::string& Whole, const std::string& Guid, size_t Piece)
{
    std::vector<Bytes> out;
    for (size_t at = 0; at < Whole.size(); at += Piece)
        out.push_back(Seg(0xE1, Cat({Str(std::string("http://ns.adobe.com/xmp/extension/\0", 35)), Str(Guid),
                                      Be32(uint32_t(Whole.size())), Be32(uint32_t(at)), Str(Whole.substr(at, Piece))})));
    return out;
}

// A FlashPix segment: identifier, version, kind (1 contents list, 2 stream data) and the rest.
inline Bytes FlashPix(uint8_t Kind, const Bytes& Rest) { return Cat({Str(std::string("FPXR\0", 5)), {0, Kind}, Rest}); }

// ---- Real pictures ----

// W x H pixels in four quadrants, red and blue over green and white, so that every turn, flip and
// crop shows.
inline std::vector<uint32_t> QuadrantPixels(int W, int H)
{
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[static_cast<size_t>(y) * W + x] =
                y < H / 2 ? (x < W / 2 ? 0xFFFF0000u : 0xFF0000FFu) : (x < W / 2 ? 0xFF00FF00u : 0xFFFFFFFFu);
    return px;
}

// Width x Height of one colour ($AARRGGBB), encoded by the JPEG graphic.
inline Bytes EncodedPicture(int Width, int Height, uint32_t Colour = 0xFF2060C1, int Quality = 90)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height, Colour);
    return TJPEGImage::EncodePixels(px.data(), Width, Height, Quality);
}

// The encoded picture with Segments put right after its SOI and without its JFIF APP0, as a
// camera writes it.
inline Bytes Graft(const Bytes& Jpeg, std::initializer_list<Bytes> Segments)
{
    if (Jpeg.size() < 4)
        return {};
    size_t rest = 2;
    if (Jpeg[2] == 0xFF && Jpeg[3] == 0xE0 && Jpeg.size() > 6)
        rest = 4 + (size_t{Jpeg[4]} << 8 | Jpeg[5]);
    Bytes out(Jpeg.begin(), Jpeg.begin() + 2);
    for (const Bytes& s : Segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), Jpeg.begin() + static_cast<ptrdiff_t>(rest), Jpeg.end());
    return out;
}

// A picture whose scan data is most of the file: noise compresses badly.
inline Bytes NoisyPicture(int Width, int Height)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = 12345;
    for (uint32_t& p : px) {
        seed = seed * 1103515245u + 12345u;
        p = 0xFF000000u | (seed >> 8);
    }
    return TJPEGImage::EncodePixels(px.data(), Width, Height, 90);
}

inline void WriteBytes(const std::string& FileName, const Bytes& B)
{
    std::ofstream f(FileName, std::ios::binary);
    f.write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}

inline Bytes ReadBytes(const std::string& FileName) { return ReadFileBytes(FileName); }

// ---- Camera samples and the exiv2 oracle ----

inline std::string GoexifDir() { return "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif"; }
inline bool HaveGoexif() { return std::filesystem::exists(GoexifDir() + "/samples/f1-exif.jpg"); }

// The first whole segment of a file with the given code, or empty. Walked here rather than
// scanned: the samples are cut short after their application segments, which the scanner refuses.
inline Bytes SegmentOfFile(const std::string& FileName, uint8_t Code)
{
    const Bytes b = ReadFileBytes(FileName);
    size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        const size_t length = size_t{b[pos + 2]} << 8 | b[pos + 3];
        if (length < 2 || pos + 2 + length > b.size())
            return {};
        if (b[pos + 1] == Code)
            return Bytes(b.begin() + static_cast<ptrdiff_t>(pos), b.begin() + static_cast<ptrdiff_t>(pos + 2 + length));
        pos += 2 + length;
    }
    return {};
}

// Standard output of a program run with an argument vector; empty when it cannot run.
inline std::string RunProgram(const std::string& Program, const QStringList& Args, int* ExitCode = nullptr)
{
    QProcess p;
    p.start(QString::fromStdString(Program), Args);
    if (!p.waitForFinished(TestPatienceMs))
        return {};
    if (ExitCode)
        *ExitCode = p.exitCode();
    return p.readAllStandardOutput().toStdString();
}

}  // namespace fx
