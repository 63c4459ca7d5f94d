// Removing the pictures that a JPEG's application and comment segments carry besides the main
// picture and the EXIF thumbnails: each container by its own layout, and every JPEG stream that is
// left cleared in place.
#include "pixtaJPegPreviews.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "pixtaExifLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;
using exif::Inside;
using exif::TypeBytes;

// The length field counts itself: a payload has at most 65533 bytes.
constexpr size_t MaxPayload = 0xFFFF - 2;

constexpr std::string_view JfifId{"JFIF\0", 5};
constexpr std::string_view JfxxId{"JFXX\0", 5};
constexpr std::string_view FlashPixId{"FPXR\0", 5};
constexpr std::string_view MultiPictureId{"MPF\0", 4};
constexpr std::string_view PhotoshopId{"Photoshop 3.0\0", 14};
constexpr std::string_view XmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view ExtendedXmpId{"http://ns.adobe.com/xmp/extension/\0", 35};

// JFIF: identifier, version, units, two densities, then the thumbnail's width and height bytes.
constexpr size_t JfifThumbnailWidth = 12;
constexpr size_t JfifFixedSize = 14;
// FlashPix stream data: identifier, version, kind 2, the stream's index and the piece's offset.
constexpr uint8_t FlashPixStreamData = 2;
constexpr size_t FlashPixDataStart = 13;
// Photoshop's thumbnail resources: the old one (BGR data) and the current one.
constexpr uint16_t PhotoshopThumbnailOld = 0x0409;
constexpr uint16_t PhotoshopThumbnail = 0x040C;
// Extended XMP: identifier, the digest of the whole extension in hexadecimal, its length and this
// piece's offset in it.
constexpr size_t XmpGuidSize = 32;
constexpr size_t ExtendedXmpHeader = ExtendedXmpId.size() + XmpGuidSize + 4 + 4;
constexpr size_t ExtendedXmpPiece = MaxPayload - ExtendedXmpHeader;
// Elements nested deeper than any XMP packet nests them make the packet one the filter does not follow.
constexpr size_t MaxXmpDepth = 256;
// Entries on either side of a length entry where its offset entry is looked for: cameras write the
// two next to each other.
constexpr int64_t OffsetEntryReach = 16;
// A maker note's own TIFF header (Nikon's) lies within its first bytes.
constexpr uint64_t MakerNoteHeaderReach = 32;
// The offsets of a SubIFDs entry followed.
constexpr uint32_t MaxSubIfds = 32;

bool StartsWith(const Bytes& P, std::string_view Prefix)
{
    return P.size() >= Prefix.size() && std::memcmp(P.data(), Prefix.data(), Prefix.size()) == 0;
}

uint16_t Be16(const uint8_t* B) { return static_cast<uint16_t>(B[0] << 8 | B[1]); }
uint32_t Be32(const uint8_t* B) { return uint32_t{B[0]} << 24 | uint32_t{B[1]} << 16 | uint32_t{B[2]} << 8 | B[3]; }

void PutBe32(uint8_t* B, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[i] = static_cast<uint8_t>(V >> (8 * (3 - i)));
}

void SetSegmentLength(tmarker& M)
{
    const size_t length = M.Data.size() + 2;
    M.LengthHi = static_cast<uint8_t>(length >> 8);
    M.LengthLo = static_cast<uint8_t>(length);
}

bool IsApplicationOrComment(const tmarker& M) { return M.Valid && ((M.Code >= 0xE0 && M.Code <= 0xEF) || M.Code == 0xFE); }

// [Start, End) of some bytes.
struct TSpan {
    size_t Start = 0;
    size_t End = 0;
};

// ---- JPEG streams inside other bytes ----

bool IsFrameHeader(uint8_t Code) { return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC; }

// Finds the JPEG streams in a run of bytes: a start-of-image marker, marker segments whose lengths
// hold, a frame header and a scan header, then the scan data up to the end-of-image marker, or as
// far as it holds (a decoder shows a cut-off picture too). Stray FF D8 bytes are no stream. Header
// walks that meet one walked before take its answer, a scan's end is found once, and a stream's
// bytes are not searched again, so the search stays linear in the bytes however they are crafted;
// searches of several parts of the same bytes share those answers.
class TJpegStreamFinder {
public:
    TJpegStreamFinder(const uint8_t* Data, size_t Size) : D(Data), N(Size) {}

    // The streams that start from From on and before StartsBefore; they may run on past it.
    std::vector<TSpan> All(size_t From = 0, size_t StartsBefore = SIZE_MAX)
    {
        std::vector<TSpan> streams;
        if (N == 0)
            return streams;
        const size_t last = std::min(N - 1, StartsBefore);
        size_t from = From;
        while (from < last) {
            const void* ff = std::memchr(D + from, 0xFF, last - from);
            if (ff == nullptr)
                break;
            const size_t start = static_cast<size_t>(static_cast<const uint8_t*>(ff) - D);
            const int64_t scan = D[start + 1] == 0xD8 ? ScanStart(start + 2) : Fails;
            if (scan < 0) {
                from = start + 1;
                continue;
            }
            const size_t end = ScanEnd(static_cast<size_t>(scan));
            streams.push_back({start, end});
            from = end;
        }
        return streams;
    }

private:
    static constexpr int64_t Fails = -1;

    // Where the scan data begins when the marker segments from Pos on lead to a scan header with a
    // frame header before it; Fails otherwise.
    int64_t ScanStart(size_t Pos)
    {
        FPath.clear();
        size_t p = Pos;
        bool frame = false;
        int64_t result = Fails;
        for (;;) {
            const size_t key = 2 * p + (frame ? 1 : 0);
            if (const auto known = FMemo.find(key); known != FMemo.end()) {
                result = known->second;
                break;
            }
            FPath.push_back(key);
            if (p + 4 > N || D[p] != 0xFF)
                break;
            const uint8_t code = D[p + 1];
            if (code == 0xFF) {  // a fill byte before a marker
                ++p;
                continue;
            }
            if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9))
                break;
            const size_t length = Be16(D + p + 2);
            if (length < 2 || length > N - p - 2)
                break;
            const uint8_t* payload = D + p + 4;
            if (IsFrameHeader(code)) {
                // Precision, height, width, the component count and three bytes per component.
                if (length < 8 || payload[5] == 0 || length != 8 + 3 * size_t{payload[5]})
                    break;
                frame = true;
            } else if (code == 0xDA) {
                if (!frame || length < 6 || payload[0] == 0 || payload[0] > 4 || length != 6 + 2 * size_t{payload[0]})
                    break;
                result = static_cast<int64_t>(p + 2 + length);
                break;
            }
            p += 2 + length;
        }
        for (const size_t key : FPath)
            FMemo[key] = result;
        return result;
    }

    // Where a stream whose scan data begins at Pos ends: after its end-of-image marker, before a
    // marker no stream holds there, or at the end of the bytes. Crafted streams nested in each
    // other's headers share one scan: it is walked once.
    size_t ScanEnd(size_t Pos)
    {
        const auto [known, fresh] = FEnds.try_emplace(Pos, 0);
        if (fresh)
            known->second = WalkScan(Pos);
        return known->second;
    }

    size_t WalkScan(size_t Pos) const
    {
        size_t q = Pos;
        while (q < N) {
            const void* ff = std::memchr(D + q, 0xFF, N - q);
            if (ff == nullptr)
                return N;
            size_t f = static_cast<size_t>(static_cast<const uint8_t*>(ff) - D);
            while (f + 1 < N && D[f + 1] == 0xFF)
                ++f;
            if (f + 1 >= N)
                return N;
            const uint8_t code = D[f + 1];
            if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
                q = f + 2;
                continue;
            }
            if (code == 0xD9)
                return f + 2;
            if (code == 0x01 || code == 0xD8 || f + 4 > N)
                return f;
            // Tables and the next scan header of a progressive picture.
            const size_t length = Be16(D + f + 2);
            if (length < 2 || length > N - f - 2)
                return f;
            q = f + 2 + length;
        }
        return N;
    }

    const uint8_t* D;
    size_t N;
    // The answer for a position and whether a frame header was met before it.
    std::unordered_map<size_t, int64_t> FMemo;
    std::vector<size_t> FPath;
    std::unordered_map<size_t, size_t> FEnds;  // by where the scan data begins
};

std::vector<TSpan> JpegStreamsIn(const uint8_t* Data, size_t Size) { return TJpegStreamFinder(Data, Size).All(); }

bool HoldsJpegStream(const Bytes& B, size_t From)
{
    return From < B.size() && !JpegStreamsIn(B.data() + From, B.size() - From).empty();
}

// ---- The segment list: segments dropped, and pieces put in after one ----

class TSegmentEdit {
public:
    explicit TSegmentEdit(std::vector<tmarker>& Markers) : FMarkers(Markers), FDrop(Markers.size(), false) {}

    std::vector<tmarker>& Markers() { return FMarkers; }
    bool Dropped(size_t I) const { return FDrop[I]; }
    void Drop(size_t I)
    {
        FDrop[I] = true;
        FChanged = true;
    }
    void InsertAfter(size_t I, tmarker M)
    {
        FAfter[I].push_back(std::move(M));
        FChanged = true;
    }

    // The list as edited, each entry numbered by its new place.
    void Apply(tJPegStructure& S)
    {
        if (!FChanged)
            return;
        std::vector<tmarker> out;
        out.reserve(FMarkers.size());
        for (size_t i = 0; i < FMarkers.size(); ++i) {
            if (!FDrop[i])
                out.push_back(std::move(FMarkers[i]));
            if (auto it = FAfter.find(i); it != FAfter.end())
                for (tmarker& m : it->second)
                    out.push_back(std::move(m));
        }
        S.Markers = std::move(out);
        RenumberJpegMarkers(S);
    }

private:
    std::vector<tmarker>& FMarkers;
    std::vector<bool> FDrop;
    std::unordered_map<size_t, std::vector<tmarker>> FAfter;
    bool FChanged = false;
};

bool IsSegment(const tmarker& M, uint8_t Code, std::string_view Id)
{
    return M.Valid && M.Code == Code && StartsWith(M.Data, Id);
}

// ---- JFIF and JFXX ----

bool RemoveJfifThumbnails(TSegmentEdit& Edit)
{
    bool changed = false;
    std::vector<tmarker>& markers = Edit.Markers();
    for (size_t i = 0; i < markers.size(); ++i) {
        tmarker& m = markers[i];
        if (IsSegment(m, 0xE0, JfxxId)) {
            // The extension segment holds nothing but a thumbnail.
            Edit.Drop(i);
            changed = true;
        } else if (IsSegment(m, 0xE0, JfifId) && m.Data.size() >= JfifFixedSize &&
                   (m.Data[JfifThumbnailWidth] != 0 || m.Data[JfifThumbnailWidth + 1] != 0)) {
            m.Data[JfifThumbnailWidth] = m.Data[JfifThumbnailWidth + 1] = 0;
            m.Data.resize(JfifFixedSize);
            SetSegmentLength(m);
            changed = true;
        }
    }
    return changed;
}

// ---- Photoshop image resources ----

bool IsResourceSignature(const uint8_t* B)
{
    for (const char* s : {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"})
        if (std::memcmp(B, s, 4) == 0)
            return true;
    return false;
}

// The end of the resource block at Pos (signature, number, padded name, size, padded data); 0 when
// no whole block begins there.
size_t ResourceEnd(const Bytes& B, size_t Pos)
{
    const size_t n = B.size();
    if (n - Pos < 4 + 2 + 2 || !IsResourceSignature(&B[Pos]))
        return 0;
    // A length byte and the name, padded to an even count.
    size_t name = 1 + size_t{B[Pos + 6]};
    name += name & 1;
    const size_t sizeAt = Pos + 6 + name;
    if (sizeAt > n || n - sizeAt < 4)
        return 0;
    const size_t size = Be32(&B[sizeAt]);
    const size_t data = sizeAt + 4;
    if (size > n - data)
        return 0;
    size_t end = data + size;
    // Odd data is padded to an even count; a writer that left the pad out is followed too.
    if ((size & 1) != 0 && end < n && !(n - end >= 4 && IsResourceSignature(&B[end])))
        ++end;
    return end;
}

// Takes Photoshop's thumbnail resources out of the resource blocks. The blocks run on from one
// segment to the next: they are read as one run of bytes, and each segment keeps its own bytes that
// are not cut, so nothing else moves between segments.
bool RemovePhotoshopThumbnails(TSegmentEdit& Edit)
{
    std::vector<tmarker>& markers = Edit.Markers();
    std::vector<size_t> segments;
    std::vector<size_t> starts;
    Bytes joined;
    for (size_t i = 0; i < markers.size(); ++i)
        if (!Edit.Dropped(i) && IsSegment(markers[i], 0xED, PhotoshopId)) {
            segments.push_back(i);
            starts.push_back(joined.size());
            joined.insert(joined.end(), markers[i].Data.begin() + static_cast<ptrdiff_t>(PhotoshopId.size()),
                          markers[i].Data.end());
        }
    if (segments.empty())
        return false;
    starts.push_back(joined.size());

    struct TCut {
        size_t Start;
        size_t End;
        bool Pad;  // a zero byte takes the cut's place
    };
    std::vector<TCut> cuts;
    // Whether the last block kept left out the pad of its odd data because a block followed.
    bool padLeftOut = false;
    size_t p = 0, segment = 0;
    while (p < joined.size()) {
        while (segment + 1 < segments.size() && starts[segment + 1] <= p)
            ++segment;
        const size_t end = ResourceEnd(joined, p);
        if (end == 0) {
            // Bytes that are no resource block: the next segment may begin blocks of its own.
            if (segment + 1 >= segments.size())
                break;
            p = starts[segment + 1];
            padLeftOut = false;
            continue;
        }
        const uint16_t id = Be16(&joined[p + 4]);
        if (id == PhotoshopThumbnailOld || id == PhotoshopThumbnail) {
            if (!cuts.empty() && cuts.back().End == p)
                cuts.back().End = end;
            else
                cuts.push_back({p, end, padLeftOut});
        } else {
            padLeftOut = ((end - p) & 1) != 0;
        }
        p = end;
    }
    if (cuts.empty())
        return false;
    // A kept block whose odd data went without its pad because the cut block followed would take
    // the first byte after the cut as its pad, and what follows would be read from another place
    // than it was: a zero byte stands in for the cut unless a block or the end follows it.
    for (TCut& c : cuts)
        c.Pad = c.Pad && c.End < joined.size() && !(joined.size() - c.End >= 4 && IsResourceSignature(&joined[c.End]));

    size_t c = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
        const size_t from = starts[k], to = starts[k + 1];
        if (from == to)
            continue;
        while (c < cuts.size() && cuts[c].End <= from)
            ++c;
        if (c >= cuts.size() || cuts[c].Start >= to)
            continue;
        tmarker& m = markers[segments[k]];
        Bytes kept(PhotoshopId.begin(), PhotoshopId.end());
        size_t at = from;
        for (size_t j = c; j < cuts.size() && cuts[j].Start < to; ++j) {
            if (cuts[j].Start > at)
                kept.insert(kept.end(), joined.begin() + static_cast<ptrdiff_t>(at),
                            joined.begin() + static_cast<ptrdiff_t>(cuts[j].Start));
            if (cuts[j].Pad && cuts[j].Start >= from)
                kept.push_back(0);
            at = std::max(at, std::min(cuts[j].End, to));
        }
        if (at < to)
            kept.insert(kept.end(), joined.begin() + static_cast<ptrdiff_t>(at), joined.begin() + static_cast<ptrdiff_t>(to));
        if (kept.size() == PhotoshopId.size()) {
            Edit.Drop(segments[k]);
        } else {
            m.Data = std::move(kept);
            SetSegmentLength(m);
        }
    }
    return true;
}

// ---- XMP ----

// Properties that hold pictures, by namespace and name: the thumbnails array and the image of an
// image item. Any other value that is a picture in base64 is found by how it begins.
struct TXmpName {
    std::string_view Namespace;
    std::string_view Local;
};
constexpr TXmpName PictureProperties[] = {
    {"http://ns.adobe.com/xap/1.0/", "Thumbnails"},
    {"http://ns.adobe.com/xap/1.0/g/img/", "image"},
};
// How JPEG, PNG and GIF data begin in base64.
constexpr std::string_view PictureBase64Starts[] = {"/9j/", "iVBORw0KGgo", "R0lGOD"};

bool IsXmlSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }
bool EndsXmlName(char C) { return IsXmlSpace(C) || C == '/' || C == '>' || C == '='; }

// Whether a value (attribute or element text, as stored) is a picture in base64: white space,
// character references for line breaks and a CDATA opening may come first.
bool IsPictureText(std::string_view V)
{
    size_t i = 0;
    for (;;) {
        while (i < V.size() && IsXmlSpace(V[i]))
            ++i;
        const std::string_view rest = V.substr(i);
        if (rest.starts_with("&#")) {
            const size_t semicolon = rest.find(';');
            if (semicolon == std::string_view::npos || semicolon > 8)
                break;
            i += semicolon + 1;
        } else if (rest.starts_with("<![CDATA[")) {
            i += 9;
        } else {
            break;
        }
    }
    const std::string_view rest = V.substr(i);
    return std::any_of(std::begin(PictureBase64Starts), std::end(PictureBase64Starts),
                       [&](std::string_view s) { return rest.starts_with(s); });
}

bool HoldsPictureText(std::string_view V)
{
    return std::any_of(std::begin(PictureBase64Starts), std::end(PictureBase64Starts),
                       [&](std::string_view s) { return V.find(s) != std::string_view::npos; });
}

// Cuts the properties that hold pictures out of an XMP packet and leaves every other byte as it
// was. The packet is followed as XML with its namespace declarations in scope; a packet that is no
// such XML (unclosed, crossed or too deeply nested elements, a document type) is refused.
class TXmpFilter {
public:
    bool Run(std::string_view X, std::string& Out)
    {
        FCuts.clear();
        FStack.clear();
        FBindings.clear();
        FBound.clear();
        FRemoving = NotRemoving;
        size_t pos = 0;
        for (;;) {
            const size_t lt = X.find('<', pos);
            if (lt == std::string_view::npos)
                break;
            const std::string_view rest = X.substr(lt);
            if (rest.starts_with("<!--")) {
                if (!Skip(X, lt + 4, "-->", pos))
                    return false;
            } else if (rest.starts_with("<![CDATA[")) {
                if (!Skip(X, lt + 9, "]]>", pos))
                    return false;
            } else if (rest.starts_with("<?")) {
                if (!Skip(X, lt + 2, "?>", pos))
                    return false;
            } else if (rest.starts_with("<!")) {
                return false;
            } else if (rest.starts_with("</")) {
                if (!EndTag(X, lt, pos))
                    return false;
            } else if (!StartTag(X, lt, pos)) {
                return false;
            }
        }
        if (!FStack.empty())
            return false;
        Out.clear();
        Out.reserve(X.size());
        size_t at = 0;
        for (const TSpan& c : FCuts) {
            Out.append(X.substr(at, c.Start - at));
            at = c.End;
        }
        Out.append(X.substr(at));
        return true;
    }

private:
    static constexpr size_t NotRemoving = SIZE_MAX;

    struct TElement {
        std::string_view Name;
        size_t Start = 0;         // of its "<"
        size_t ContentStart = 0;  // after its start tag
        size_t Bound = 0;         // namespace bindings in scope before it
        size_t TextEnd = 0;       // where its first child begins, or 0 while it has none
    };
    struct TAttribute {
        size_t From = 0;  // the white space before it
        std::string_view Name;
        std::string_view Value;
        size_t End = 0;  // after its closing quote
    };

    static bool Skip(std::string_view X, size_t From, std::string_view Close, size_t& Pos)
    {
        const size_t end = X.find(Close, From);
        if (end == std::string_view::npos)
            return false;
        Pos = end + Close.size();
        return true;
    }

    // An element alone on its line goes with its line's indent and line break.
    static size_t LineStart(std::string_view X, size_t At)
    {
        size_t s = At;
        while (s > 0 && (X[s - 1] == ' ' || X[s - 1] == '\t'))
            --s;
        if (s == 0 || X[s - 1] != '\n')
            return At;
        --s;
        if (s > 0 && X[s - 1] == '\r')
            --s;
        return s;
    }

    void Cut(size_t From, size_t To)
    {
        // A cut takes in the cuts of its own attributes.
        while (!FCuts.empty() && FCuts.back().Start >= From)
            FCuts.pop_back();
        if (!FCuts.empty() && FCuts.back().End > From)
            From = FCuts.back().End;
        if (From < To)
            FCuts.push_back({From, To});
    }

    void Bind(std::string_view Prefix, std::string_view Uri)
    {
        FBindings[std::string(Prefix)].push_back(Uri);
        FBound.emplace_back(Prefix);
    }
    void Unbind(size_t To)
    {
        while (FBound.size() > To) {
            FBindings[FBound.back()].pop_back();
            FBound.pop_back();
        }
    }

    // Whether a qualified name names a picture property; a name without prefix is in the default
    // namespace for an element and in none for an attribute.
    bool IsPictureProperty(std::string_view Name, bool Element)
    {
        const size_t colon = Name.find(':');
        if (colon == std::string_view::npos && !Element)
            return false;
        const std::string prefix(colon == std::string_view::npos ? std::string_view{} : Name.substr(0, colon));
        const std::string_view local = colon == std::string_view::npos ? Name : Name.substr(colon + 1);
        const auto it = FBindings.find(prefix);
        if (it == FBindings.end() || it->second.empty())
            return false;
        const std::string_view uri = it->second.back();
        return std::any_of(std::begin(PictureProperties), std::end(PictureProperties),
                           [&](const TXmpName& n) { return n.Namespace == uri && n.Local == local; });
    }

    static bool IsNamespaceDeclaration(std::string_view Name) { return Name == "xmlns" || Name.starts_with("xmlns:"); }

    bool StartTag(std::string_view X, size_t Lt, size_t& Pos)
    {
        size_t p = Lt + 1;
        while (p < X.size() && !EndsXmlName(X[p]))
            ++p;
        if (p == Lt + 1 || p >= X.size())
            return false;
        const std::string_view name = X.substr(Lt + 1, p - Lt - 1);
        FAttributes.clear();
        bool empty = false;
        for (;;) {
            const size_t space = p;
            while (p < X.size() && IsXmlSpace(X[p]))
                ++p;
            if (p >= X.size())
                return false;
            if (X[p] == '>') {
                ++p;
                break;
            }
            if (X[p] == '/') {
                if (p + 1 >= X.size() || X[p + 1] != '>')
                    return false;
                empty = true;
                p += 2;
                break;
            }
            if (p == space)
                return false;
            const size_t nameStart = p;
            while (p < X.size() && !EndsXmlName(X[p]))
                ++p;
            if (p == nameStart)
                return false;
            const std::string_view attribute = X.substr(nameStart, p - nameStart);
            while (p < X.size() && IsXmlSpace(X[p]))
                ++p;
            if (p >= X.size() || X[p] != '=')
                return false;
            ++p;
            while (p < X.size() && IsXmlSpace(X[p]))
                ++p;
            if (p >= X.size() || (X[p] != '"' && X[p] != '\''))
                return false;
            const size_t close = X.find(X[p], p + 1);
            if (close == std::string_view::npos)
                return false;
            FAttributes.push_back({space, attribute, X.substr(p + 1, close - p - 1), close + 1});
            p = close + 1;
        }
        if (FStack.size() >= MaxXmpDepth)
            return false;
        const size_t bound = FBound.size();
        for (const TAttribute& a : FAttributes)
            if (IsNamespaceDeclaration(a.Name))
                Bind(a.Name.size() > 5 ? a.Name.substr(6) : std::string_view{}, a.Value);
        if (!FStack.empty() && FStack.back().TextEnd == 0)
            FStack.back().TextEnd = Lt;
        bool whole = false;
        if (FRemoving == NotRemoving) {
            whole = IsPictureProperty(name, true);
            if (!whole)
                for (const TAttribute& a : FAttributes)
                    if (!IsNamespaceDeclaration(a.Name) && (IsPictureProperty(a.Name, false) || IsPictureText(a.Value)))
                        Cut(a.From, a.End);
        }
        if (empty) {
            if (whole)
                Cut(LineStart(X, Lt), p);
            Unbind(bound);
        } else {
            if (whole)
                FRemoving = FStack.size();
            FStack.push_back({name, Lt, p, bound, 0});
        }
        Pos = p;
        return true;
    }

    bool EndTag(std::string_view X, size_t Lt, size_t& Pos)
    {
        const size_t gt = X.find('>', Lt + 2);
        if (gt == std::string_view::npos || FStack.empty())
            return false;
        std::string_view name = X.substr(Lt + 2, gt - Lt - 2);
        while (!name.empty() && IsXmlSpace(name.back()))
            name.remove_suffix(1);
        const TElement e = FStack.back();
        if (name != e.Name)
            return false;
        const size_t depth = FStack.size() - 1;
        if (FRemoving == depth) {
            Cut(LineStart(X, e.Start), gt + 1);
            FRemoving = NotRemoving;
        } else if (FRemoving == NotRemoving &&
                   IsPictureText(X.substr(e.ContentStart, (e.TextEnd == 0 ? Lt : e.TextEnd) - e.ContentStart))) {
            // A value that is a picture; the text before any child counts, so that an element does
            // not hide one behind a child.
            Cut(LineStart(X, e.Start), gt + 1);
        }
        Unbind(e.Bound);
        FStack.pop_back();
        Pos = gt + 1;
        return true;
    }

    std::vector<TSpan> FCuts;
    std::vector<TElement> FStack;
    std::vector<TAttribute> FAttributes;
    std::unordered_map<std::string, std::vector<std::string_view>> FBindings;
    std::vector<std::string> FBound;
    size_t FRemoving = NotRemoving;  // depth of the element being cut out
};

std::string_view TextOf(const Bytes& B, size_t From)
{
    return {reinterpret_cast<const char*>(B.data()) + From, B.size() - From};
}

// The pieces of one extended XMP, put together when they cover it exactly once.
struct TExtendedXmp {
    std::string Guid;
    std::vector<size_t> Segments;  // in file order
    std::string Whole;
    bool Complete = false;
};

std::vector<TExtendedXmp> ExtendedXmpOf(TSegmentEdit& Edit)
{
    std::vector<TExtendedXmp> out;
    std::unordered_map<std::string, size_t> byGuid;
    std::vector<tmarker>& markers = Edit.Markers();
    for (size_t i = 0; i < markers.size(); ++i) {
        if (Edit.Dropped(i) || !IsSegment(markers[i], 0xE1, ExtendedXmpId) || markers[i].Data.size() < ExtendedXmpHeader)
            continue;
        const std::string guid(TextOf(markers[i].Data, ExtendedXmpId.size()).substr(0, XmpGuidSize));
        const auto [at, added] = byGuid.try_emplace(guid, out.size());
        if (added)
            out.push_back({guid, {}, {}, false});
        out[at->second].Segments.push_back(i);
    }
    for (TExtendedXmp& x : out) {
        std::vector<std::pair<uint32_t, size_t>> pieces;  // offset, segment
        for (const size_t i : x.Segments)
            pieces.emplace_back(Be32(&markers[i].Data[ExtendedXmpHeader - 4]), i);
        std::stable_sort(pieces.begin(), pieces.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        const uint32_t total = Be32(&markers[x.Segments[0]].Data[ExtendedXmpHeader - 8]);
        bool whole = true;
        for (const auto& [offset, i] : pieces) {
            const Bytes& d = markers[i].Data;
            if (offset != x.Whole.size() || Be32(&d[ExtendedXmpHeader - 8]) != total) {
                whole = false;
                break;
            }
            x.Whole.append(TextOf(d, ExtendedXmpHeader));
        }
        x.Complete = whole && x.Whole.size() == total;
    }
    return out;
}

std::string XmpDigest(const std::string& Packet)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(Packet.data(), static_cast<qsizetype>(Packet.size())), QCryptographicHash::Md5);
    return digest.toHex().toUpper().toStdString();
}

// Writes the new digest in place of each old one that names a changed extension (in the main
// packet's xmpNote:HasExtendedXMP): a digest is a run of exactly 32 hexadecimal digits.
void Rename(std::string& Packet, const std::unordered_map<std::string, std::string>& Renamed)
{
    size_t run = 0;
    for (size_t i = 0; i <= Packet.size(); ++i) {
        if (i < Packet.size() && std::isxdigit(static_cast<unsigned char>(Packet[i]))) {
            ++run;
            continue;
        }
        if (run == XmpGuidSize)
            if (const auto it = Renamed.find(Packet.substr(i - run, run)); it != Renamed.end())
                Packet.replace(i - run, run, it->second);
        run = 0;
    }
}

bool RemoveXmpPictures(TSegmentEdit& Edit)
{
    std::vector<tmarker>& markers = Edit.Markers();
    bool changed = false;
    TXmpFilter filter;
    std::string filtered;
    // The digests that name an extension which changed: the new one by the old.
    std::unordered_map<std::string, std::string> renamed;
    for (TExtendedXmp& x : ExtendedXmpOf(Edit)) {
        if (!x.Complete || !filter.Run(x.Whole, filtered)) {
            // An extension that cannot be followed goes only when it holds a picture.
            bool picture = false;
            for (const size_t i : x.Segments)
                picture = picture || HoldsPictureText(TextOf(markers[i].Data, ExtendedXmpHeader));
            if (picture) {
                for (const size_t i : x.Segments)
                    Edit.Drop(i);
                changed = true;
            }
            continue;
        }
        if (filtered.size() == x.Whole.size())
            continue;
        // The extension is named by the digest of its content: new content, new name.
        const std::string guid = XmpDigest(filtered);
        renamed.emplace(x.Guid, guid);
        const tmarker pattern = markers[x.Segments[0]];
        std::vector<tmarker> pieces;
        for (size_t at = 0; at < filtered.size() || pieces.empty(); at += ExtendedXmpPiece) {
            tmarker m = pattern;
            m.Data.assign(ExtendedXmpId.begin(), ExtendedXmpId.end());
            m.Data.insert(m.Data.end(), guid.begin(), guid.end());
            m.Data.resize(ExtendedXmpHeader);
            PutBe32(&m.Data[ExtendedXmpHeader - 8], static_cast<uint32_t>(filtered.size()));
            PutBe32(&m.Data[ExtendedXmpHeader - 4], static_cast<uint32_t>(at));
            const std::string_view piece = std::string_view(filtered).substr(at, ExtendedXmpPiece);
            m.Data.insert(m.Data.end(), piece.begin(), piece.end());
            SetSegmentLength(m);
            pieces.push_back(std::move(m));
        }
        const size_t first = *std::min_element(x.Segments.begin(), x.Segments.end());
        for (const size_t i : x.Segments)
            if (i != first)
                Edit.Drop(i);
        markers[first] = std::move(pieces[0]);
        for (size_t k = 1; k < pieces.size(); ++k)
            Edit.InsertAfter(first, std::move(pieces[k]));
        changed = true;
    }

    for (size_t i = 0; i < markers.size(); ++i) {
        tmarker& m = markers[i];
        if (Edit.Dropped(i) || !IsSegment(m, 0xE1, XmpId))
            continue;
        const std::string_view packet = TextOf(m.Data, XmpId.size());
        if (!filter.Run(packet, filtered)) {
            if (HoldsPictureText(packet)) {
                Edit.Drop(i);
                changed = true;
            }
            continue;
        }
        if (!renamed.empty())
            Rename(filtered, renamed);
        if (filtered == packet)
            continue;
        m.Data.resize(XmpId.size());
        m.Data.insert(m.Data.end(), filtered.begin(), filtered.end());
        SetSegmentLength(m);
        changed = true;
    }
    return changed;
}

// ---- FlashPix ----

// The FlashPix segments are one set (a contents list and the pieces of its streams): when any
// stream holds a picture, the whole set goes.
bool DropFlashPixPictures(TSegmentEdit& Edit)
{
    std::vector<tmarker>& markers = Edit.Markers();
    std::vector<size_t> set;
    std::unordered_map<uint16_t, Bytes> streams;
    bool picture = false;
    for (size_t i = 0; i < markers.size(); ++i) {
        const tmarker& m = markers[i];
        if (Edit.Dropped(i) || !IsSegment(m, 0xE2, FlashPixId))
            continue;
        set.push_back(i);
        picture = picture || HoldsJpegStream(m.Data, FlashPixId.size());
        if (m.Data.size() > FlashPixDataStart && m.Data[FlashPixId.size() + 1] == FlashPixStreamData) {
            Bytes& s = streams[Be16(&m.Data[FlashPixId.size() + 2])];
            s.insert(s.end(), m.Data.begin() + static_cast<ptrdiff_t>(FlashPixDataStart), m.Data.end());
        }
    }
    // A picture whose stream runs on over several segments shows only in the stream put together.
    for (const auto& [index, s] : streams)
        picture = picture || HoldsJpegStream(s, 0);
    if (!picture)
        return false;
    for (const size_t i : set)
        Edit.Drop(i);
    return true;
}

// ---- JPEG streams left in segments, and the EXIF entries that describe them ----


// What an EXIF payload's clearing leaves alone, where a cleared stream must stop, and where its
// offsets may count from.
struct TExifPlaces {
    std::vector<TSpan> Structure;     // the TIFF header, and each IFD's count, entries and next field, and
                                      // the thumbnail when it is kept
    std::vector<TSpan> Entries;       // each IFD's entries
    std::vector<size_t> Boundaries;   // where the structure, a value or the maker note begins or ends
    TSpan Thumbnail;                  // IFD1's JPEG data; empty when there is none
    std::vector<uint64_t> Bases;      // the TIFF header, each maker note and a TIFF header inside it
};

TExifPlaces ExifPlacesOf(const Bytes& P, TExifByteOrder O)
{
    TExifPlaces places;
    places.Structure.push_back({0, exif::HeaderSize});
    places.Bases.push_back(exif::Base);
    struct TIfd {
        uint64_t Pos;
        int Chain;  // its number in IFD0's chain; -1 for a sub-IFD
    };
    std::vector<TIfd> todo{{exif::Base + uint64_t{GetExifLong(&P[10], O)}, 0}};
    std::unordered_set<uint64_t> seen;
    auto value = [&](uint64_t Start, uint64_t Size) {
        if (Inside(P, Start, Size)) {
            places.Boundaries.push_back(static_cast<size_t>(Start));
            places.Boundaries.push_back(static_cast<size_t>(Start + Size));
        }
    };
    while (!todo.empty() && seen.size() < exif::MaxIfdsPerSegment) {
        const TIfd ifd = todo.back();
        todo.pop_back();
        if (!Inside(P, ifd.Pos, 2) || !seen.insert(ifd.Pos).second)
            continue;
        const uint32_t count = GetExifWord(&P[ifd.Pos], O);
        const uint64_t next = ifd.Pos + 2 + uint64_t{exif::EntrySize} * count;
        places.Structure.push_back({static_cast<size_t>(ifd.Pos), static_cast<size_t>(std::min<uint64_t>(next + 4, P.size()))});
        places.Entries.push_back({static_cast<size_t>(ifd.Pos + 2), static_cast<size_t>(std::min<uint64_t>(next, P.size()))});
        uint64_t thumbnail = 0, length = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t e = ifd.Pos + 2 + uint64_t{exif::EntrySize} * i;
            if (!Inside(P, e, exif::EntrySize))
                break;
            const uint16_t tag = GetExifWord(&P[e], O);
            const uint16_t type = GetExifWord(&P[e + 2], O);
            const uint32_t n = GetExifLong(&P[e + 4], O);
            const uint32_t field = GetExifLong(&P[e + 8], O);
            if (const uint64_t size = uint64_t{TypeBytes(type)} * n; size > 4)
                value(exif::Base + uint64_t{field}, size);
            switch (tag) {
            case tagExifOffset:
            case tagGpsInfo:
            case tagInteropOffset: todo.push_back({exif::Base + uint64_t{field}, -1}); break;
            case tagSubIfds:
                if (n == 1) {
                    todo.push_back({exif::Base + uint64_t{field}, -1});
                } else if (type == ttLong || type == ttIfd) {
                    for (uint32_t j = 0; j < std::min(n, MaxSubIfds); ++j) {
                        const uint64_t at = exif::Base + uint64_t{field} + 4 * uint64_t{j};
                        if (Inside(P, at, 4))
                            todo.push_back({exif::Base + uint64_t{GetExifLong(&P[at], O)}, -1});
                    }
                }
                break;
            case tagMakerNote:
                // Cameras write one maker note: a crafted file's thousands would only multiply the
                // bases every entry is tried with.
                if (places.Bases.size() == 1 && n > 4 && Inside(P, exif::Base + uint64_t{field}, n)) {
                    const uint64_t note = exif::Base + uint64_t{field};
                    places.Bases.push_back(note);
                    for (uint64_t h = 0; h + 8 <= std::min<uint64_t>(n, MakerNoteHeaderReach); ++h) {
                        const uint8_t* b = &P[note + h];
                        if (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0) {
                            places.Bases.push_back(note + h);
                            break;
                        }
                    }
                }
                break;
            case tagThumbnailOffset: thumbnail = exif::Base + uint64_t{field}; break;
            case tagThumbnailLength: length = field; break;
            default: break;
            }
        }
        if (ifd.Chain == 1 && thumbnail > exif::Base && length > 0 && Inside(P, thumbnail, length))
            places.Thumbnail = {static_cast<size_t>(thumbnail), static_cast<size_t>(thumbnail + length)};
        if (ifd.Chain >= 0 && Inside(P, next, 4) && GetExifLong(&P[next], O) != 0)
            todo.push_back({exif::Base + uint64_t{GetExifLong(&P[next], O)}, ifd.Chain + 1});
    }
    for (const TSpan& s : places.Structure) {
        places.Boundaries.push_back(s.Start);
        places.Boundaries.push_back(s.End);
    }
    std::sort(places.Boundaries.begin(), places.Boundaries.end());
    places.Boundaries.erase(std::unique(places.Boundaries.begin(), places.Boundaries.end()), places.Boundaries.end());
    return places;
}

// Zeroes Streams in the payload but for the bytes Kept says. True when a byte changed.
bool ClearStreams(Bytes& P, const std::vector<TSpan>& Streams, const std::vector<TSpan>& Kept)
{
    std::vector<bool> kept;
    if (!Kept.empty()) {
        kept.assign(P.size(), false);
        for (const TSpan& k : Kept)
            std::fill(kept.begin() + static_cast<ptrdiff_t>(std::min(k.Start, P.size())),
                      kept.begin() + static_cast<ptrdiff_t>(std::min(k.End, P.size())), true);
    }
    bool changed = false;
    for (const TSpan& s : Streams)
        for (size_t i = s.Start; i < s.End; ++i)
            if (P[i] != 0 && (kept.empty() || !kept[i])) {
                P[i] = 0;
                changed = true;
            }
    return changed;
}

// Whether the 12 bytes at Pos, read in byte order O, may be a length entry whose first Width value
// bytes are set to 0. In a directory of the segment's own only its entries count, in the segment's
// byte order, and not those that point at a directory; elsewhere the bytes must lie outside every
// directory and the kept thumbnail. Either way the bytes set to 0 touch no other directory (crafted
// ones overlap), so that a run of bytes that only looks like an entry never changes a count, a next
// field or another entry.
bool MayZero(const TExifPlaces& Places, TExifByteOrder Order, const Bytes& P, size_t Pos, TExifByteOrder O, size_t Width)
{
    auto touches = [](const TSpan& K, size_t Start, size_t End) { return Start < K.End && End > K.Start; };
    size_t ownDirectory = SIZE_MAX;
    for (const TSpan& e : Places.Entries)
        if (Pos >= e.Start && Pos < e.End) {
            if (O != Order || (Pos - e.Start) % exif::EntrySize != 0)
                return false;
            const uint16_t tag = GetExifWord(&P[Pos], O);
            if (tag == tagExifOffset || tag == tagGpsInfo || tag == tagInteropOffset || tag == tagSubIfds)
                return false;
            ownDirectory = e.Start - 2;
            break;
        }
    const size_t from = ownDirectory == SIZE_MAX ? Pos : Pos + 8;
    const size_t to = ownDirectory == SIZE_MAX ? Pos + exif::EntrySize : Pos + 8 + Width;
    return std::none_of(Places.Structure.begin(), Places.Structure.end(),
                        [&](const TSpan& K) { return K.Start != ownDirectory && touches(K, from, to); });
}

// Sets to 0 each length entry (one SHORT or LONG, in either byte order) that states the length of
// a cleared stream while an offset entry near it in the same directory (one LONG, counted from any
// of the bases) points at that stream's start. Every position outside the segment's own directories
// is tried as an entry, so that a maker note's directories need not be known. A stream may be
// stated by its whole length or by the part of it that lay in its own value.
bool ZeroLengthEntries(Bytes& P, const std::vector<TSpan>& Cleared, const TExifPlaces& Places, TExifByteOrder Order)
{
    const std::vector<uint64_t>& Bases = Places.Bases;
    std::unordered_map<uint64_t, std::vector<uint64_t>> lengthsAt;  // by start
    std::unordered_set<uint64_t> lengths;
    for (const TSpan& s : Cleared) {
        lengthsAt[s.Start].push_back(s.End - s.Start);
        lengths.insert(s.End - s.Start);
    }
    auto states = [&](uint64_t Start, uint64_t Length) {
        const auto it = lengthsAt.find(Start);
        return it != lengthsAt.end() && std::find(it->second.begin(), it->second.end(), Length) != it->second.end();
    };
    bool changed = false;
    for (size_t p = exif::Base; p + exif::EntrySize <= P.size(); ++p)
        for (const TExifByteOrder o : {eoIntel, eoMotorola}) {
            const uint16_t type = GetExifWord(&P[p + 2], o);
            if ((type != ttShort && type != ttLong) || GetExifLong(&P[p + 4], o) != 1)
                continue;
            const uint64_t length = type == ttShort ? GetExifWord(&P[p + 8], o) : GetExifLong(&P[p + 8], o);
            if (lengths.count(length) == 0)
                continue;
            bool paired = false;
            for (int64_t k = -OffsetEntryReach; k <= OffsetEntryReach && !paired; ++k) {
                const int64_t q = static_cast<int64_t>(p) + k * static_cast<int64_t>(exif::EntrySize);
                if (k == 0 || q < static_cast<int64_t>(exif::Base) || !Inside(P, static_cast<uint64_t>(q), exif::EntrySize))
                    continue;
                const uint8_t* e = &P[static_cast<size_t>(q)];
                if (GetExifWord(e + 2, o) != ttLong || GetExifLong(e + 4, o) != 1)
                    continue;
                const uint64_t offset = GetExifLong(e + 8, o);
                paired = std::any_of(Bases.begin(), Bases.end(), [&](uint64_t Base) { return states(Base + offset, length); });
            }
            if (!paired || !MayZero(Places, Order, P, p, o, type == ttShort ? 2 : 4))
                continue;
            std::fill_n(P.begin() + static_cast<ptrdiff_t>(p + 8), type == ttShort ? 2 : 4, uint8_t{0});
            changed = true;
            break;
        }
    return changed;
}

// Clears the JPEG streams of one segment. In an EXIF segment a stream is cleared no further than
// the value or gap it begins in (a stream that lacks its end-of-image marker would otherwise run
// on over other values), the structure and the kept thumbnail stay, and the length entries that
// describe a stream are set to 0.
bool ClearPreviewStreams(tmarker& M, bool KeepThumbnail)
{
    TExifByteOrder order = eoMotorola;
    Bytes& p = M.Data;
    if (!exif::IsExifSegment(M) || !exif::GoodHeader(p, order))
        return ClearStreams(p, JpegStreamsIn(p.data(), p.size()), {});
    TExifPlaces places = ExifPlacesOf(p, order);
    const TSpan thumbnail = places.Thumbnail;
    const bool keep = KeepThumbnail && thumbnail.End > thumbnail.Start;
    if (keep)
        places.Structure.push_back(thumbnail);
    // A stream cleared only up to a boundary leaves the rest of its bytes, which may hold the start
    // of a stream of their own that the search passed over as part of the outer one: each rest is
    // searched again for streams that start in it, wherever they end. A rest begins at a boundary
    // after its stream's start, so the rounds are no more than the boundaries; each start is taken
    // once, and the rests of a round are merged, so no byte is searched twice in a round.
    std::vector<TSpan> streams, cleared;
    TJpegStreamFinder finder(p.data() + exif::Base, p.size() - exif::Base);
    std::unordered_set<size_t> taken;
    std::vector<TSpan> searched{{exif::Base, p.size()}};
    while (!searched.empty()) {
        std::vector<TSpan> rests;
        for (const TSpan& r : searched)
            for (TSpan s : finder.All(r.Start - exif::Base, r.End - exif::Base)) {
                s.Start += exif::Base;
                s.End += exif::Base;
                if (!taken.insert(s.Start).second)
                    continue;
                // The thumbnail a save has just made shows the saved picture.
                if (keep && s.Start < thumbnail.End && s.End > thumbnail.Start)
                    continue;
                streams.push_back(s);
                const auto limit = std::upper_bound(places.Boundaries.begin(), places.Boundaries.end(), s.Start);
                const size_t end = limit == places.Boundaries.end() ? s.End : std::min(s.End, *limit);
                cleared.push_back({s.Start, end});
                if (end < s.End)
                    rests.push_back({end, s.End});
            }
        std::sort(rests.begin(), rests.end(), [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
        searched.clear();
        for (const TSpan& r : rests)
            if (!searched.empty() && r.Start <= searched.back().End)
                searched.back().End = std::max(searched.back().End, r.End);
            else
                searched.push_back(r);
    }
    if (streams.empty())
        return false;
    const bool zeroed = ClearStreams(p, cleared, places.Structure);
    streams.insert(streams.end(), cleared.begin(), cleared.end());
    return ZeroLengthEntries(p, streams, places, order) || zeroed;
}

}  // namespace

bool IsMultiPictureIndex(const tmarker& Segment) { return IsSegment(Segment, 0xE2, MultiPictureId); }

bool RemoveEmbeddedPreviews(tJPegStructure& Structure, bool KeepExifThumbnails)
{
    if (!Structure.Valid)
        return false;
    TSegmentEdit edit(Structure.Markers);
    bool changed = RemoveJfifThumbnails(edit);
    changed = RemovePhotoshopThumbnails(edit) || changed;
    changed = RemoveXmpPictures(edit) || changed;
    changed = DropFlashPixPictures(edit) || changed;
    std::vector<tmarker>& markers = edit.Markers();
    for (size_t i = 0; i < markers.size(); ++i) {
        if (edit.Dropped(i) || !IsApplicationOrComment(markers[i]))
            continue;
        changed = ClearPreviewStreams(markers[i], KeepExifThumbnails) || changed;
    }
    edit.Apply(Structure);
    return changed;
}
