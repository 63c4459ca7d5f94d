// Removing the pictures that a JPEG's application and comment segments carry besides the main
// picture and the EXIF thumbnails: each container by its own layout, and every JPEG stream that is
// left cleared in place.
#include "pixtaJPegPreviews.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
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

// ---- Pictures inside other bytes: JPEG, PNG and GIF streams ----

bool IsFrameHeader(uint8_t Code) { return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC; }

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The signature and a whole IHDR chunk (length, type, 13 bytes of data, CRC).
constexpr size_t PngHeader = sizeof(PngSignature) + 8 + 13 + 4;
// "GIF87a" or "GIF89a" and the logical screen descriptor.
constexpr size_t GifHeader = 6 + 7;

bool IsGifSignature(const uint8_t* B) { return std::memcmp(B, "GIF8", 4) == 0 && (B[4] == '7' || B[4] == '9') && B[5] == 'a'; }

// A picture stream found in some bytes: where it starts and ends, how many of its first bytes are
// its headers (which a stated length of it covers at least), and whether it ends as its format
// ends a picture (JPEG's end-of-image marker, PNG's IEND chunk, GIF's trailer) or runs on only as
// far as it holds.
struct TStream {
    size_t Start = 0;
    size_t End = 0;
    size_t Header = 0;
    bool Whole = false;
};

// Finds the picture streams in a run of bytes:
// - JPEG: a start-of-image marker, marker segments whose lengths hold, a frame header and a scan
//   header, then the scan data up to the end-of-image marker, or as far as it holds (a decoder
//   shows a cut-off picture too); stray FF D8 bytes are no stream;
// - PNG: the signature and an IHDR chunk, then chunks up to IEND or as far as they hold, with
//   image data (an IDAT chunk) among them;
// - GIF: the signature and screen descriptor, then blocks up to the trailer or as far as they
//   hold, with at least one image in them.
// Header walks that meet one walked before take its answer, each chain of chunks, blocks or scan
// data is walked once, and a stream's bytes are not searched again, so the search stays linear in
// the bytes however they are crafted; searches of several parts of the same bytes share those
// answers.
class TPictureStreamFinder {
public:
    TPictureStreamFinder(const uint8_t* Data, size_t Size) : D(Data), N(Size) {}

    // Whether a picture stream starts at At.
    bool StartsAt(size_t At)
    {
        TStream s;
        return At < N && StreamAt(At, s);
    }

    // The streams that start from From on and before StartsBefore; they may run on past it.
    std::vector<TStream> All(size_t From = 0, size_t StartsBefore = SIZE_MAX)
    {
        std::vector<TStream> streams;
        const size_t last = std::min(N, StartsBefore);
        for (size_t at = From; at < last;) {
            TStream s;
            if (StreamAt(at, s)) {
                streams.push_back(s);
                at = s.End;
            } else {
                ++at;
            }
        }
        return streams;
    }

private:
    static constexpr int64_t Fails = -1;

    bool StreamAt(size_t At, TStream& S)
    {
        const uint8_t b = D[At];
        if (b == 0xFF && At + 1 < N && D[At + 1] == 0xD8) {
            const int64_t scan = ScanStart(At + 2);
            if (scan < 0)
                return false;
            const auto [end, whole] = ScanEnd(static_cast<size_t>(scan));
            S = {At, end, static_cast<size_t>(scan) - At, whole};
            return true;
        }
        if (b == PngSignature[0] && N - At >= PngHeader && std::memcmp(D + At, PngSignature, sizeof PngSignature) == 0 &&
            Be32(D + At + 8) == 13 && std::memcmp(D + At + 12, "IHDR", 4) == 0) {
            const TWalk w = Follow(wkPngChunk, At + PngHeader);
            // A header without image data is no picture, whatever text or file it describes.
            if (!w.Image)
                return false;
            S = {At, w.End, PngHeader, w.Whole};
            return true;
        }
        if (b == 'G' && N - At >= GifHeader && IsGifSignature(D + At)) {
            const uint8_t flags = D[At + 10];
            const size_t table = (flags & 0x80) != 0 ? size_t{3} << ((flags & 7) + 1) : 0;
            if (table > N - At - GifHeader)
                return false;
            const TWalk w = Follow(wkGifBlock, At + GifHeader + table);
            // Bytes that only begin like a GIF hold no image.
            if (!w.Image)
                return false;
            S = {At, w.End, GifHeader + table, w.Whole};
            return true;
        }
        return false;
    }

    // ---- JPEG ----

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

    // Where a stream whose scan data begins at Pos ends, and whether at its end-of-image marker:
    // after that marker, before a marker no stream holds there, or at the end of the bytes. Crafted
    // streams nested in each other's headers share one scan: it is walked once.
    std::pair<size_t, bool> ScanEnd(size_t Pos)
    {
        const auto [known, fresh] = FEnds.try_emplace(Pos, std::pair<size_t, bool>{0, false});
        if (fresh)
            known->second = WalkScan(Pos);
        return known->second;
    }

    std::pair<size_t, bool> WalkScan(size_t Pos) const
    {
        size_t q = Pos;
        while (q < N) {
            const void* ff = std::memchr(D + q, 0xFF, N - q);
            if (ff == nullptr)
                return {N, false};
            size_t f = static_cast<size_t>(static_cast<const uint8_t*>(ff) - D);
            while (f + 1 < N && D[f + 1] == 0xFF)
                ++f;
            if (f + 1 >= N)
                return {N, false};
            const uint8_t code = D[f + 1];
            if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
                q = f + 2;
                continue;
            }
            if (code == 0xD9)
                return {f + 2, true};
            if (code == 0x01 || code == 0xD8 || f + 4 > N)
                return {f, false};
            // Tables and the next scan header of a progressive picture.
            const size_t length = Be16(D + f + 2);
            if (length < 2 || length > N - f - 2)
                return {f, false};
            q = f + 2 + length;
        }
        return {N, false};
    }

    // ---- PNG chunks, GIF blocks and sub-blocks: one step at a time ----

    enum TWalkKind { wkPngChunk, wkGifBlock, wkGifSubBlock };
    struct TWalk {
        size_t End = 0;
        bool Whole = false;
        bool Image = false;  // an image lies on the way
    };
    // One step: where the walk goes on, or where it ends.
    struct TStep {
        bool Ends = false;
        TWalkKind Kind = wkPngChunk;
        size_t Pos = 0;
        TWalk Result;  // when it ends
        bool Image = false;
    };

    static TStep EndsAt(size_t End, bool Whole = false) { return {true, wkPngChunk, 0, {End, Whole, false}, false}; }
    static TStep GoesOn(TWalkKind Kind, size_t Pos, bool Image = false) { return {false, Kind, Pos, {}, Image}; }

    static bool IsChunkType(const uint8_t* B)
    {
        return std::all_of(B, B + 4, [](uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); });
    }

    TStep Step(TWalkKind Kind, size_t P) const
    {
        switch (Kind) {
        case wkPngChunk: {
            // Length, type, data and CRC; bytes that run out leave a picture cut off.
            if (N - P < 8)
                return EndsAt(N);
            const size_t length = Be32(D + P);
            if (!IsChunkType(D + P + 4) || length > 0x7FFFFFFF)
                return EndsAt(P);
            if (N - P < 12 || length > N - P - 12)
                return EndsAt(N);
            const size_t end = P + 12 + length;
            if (std::memcmp(D + P + 4, "IEND", 4) == 0)
                return EndsAt(end, true);
            return GoesOn(wkPngChunk, end, std::memcmp(D + P + 4, "IDAT", 4) == 0);
        }
        case wkGifBlock: {
            if (P >= N)
                return EndsAt(N);
            switch (D[P]) {
            case 0x3B: return EndsAt(P + 1, true);
            case 0x21: return N - P < 2 ? EndsAt(N) : GoesOn(wkGifSubBlock, P + 2);
            case 0x2C: {
                // The image descriptor, its colour table, the LZW code size and the data.
                if (N - P < 10)
                    return EndsAt(N);
                const uint8_t flags = D[P + 9];
                const size_t table = (flags & 0x80) != 0 ? size_t{3} << ((flags & 7) + 1) : 0;
                if (table >= N - P - 10)
                    return EndsAt(N);
                const uint8_t codeSize = D[P + 10 + table];
                if (codeSize < 2 || codeSize > 8)
                    return EndsAt(P);
                return GoesOn(wkGifSubBlock, P + 11 + table, true);
            }
            default: return EndsAt(P);
            }
        }
        case wkGifSubBlock:
            if (P >= N)
                return EndsAt(N);
            if (D[P] == 0)
                return GoesOn(wkGifBlock, P + 1);
            return D[P] >= N - P ? EndsAt(N) : GoesOn(wkGifSubBlock, P + 1 + D[P]);
        }
        return EndsAt(P);
    }

    // Where a walk from Pos ends. Each position's answer is kept, so that walks that meet one
    // walked before take its answer.
    TWalk Follow(TWalkKind Kind, size_t Pos)
    {
        std::vector<std::pair<size_t, bool>> path;  // keys walked and whether their step is an image
        TWalk result;
        for (;;) {
            const size_t key = 3 * Pos + Kind;
            if (const auto known = FWalks.find(key); known != FWalks.end()) {
                result = known->second;
                break;
            }
            const TStep step = Step(Kind, Pos);
            path.emplace_back(key, step.Image);
            if (step.Ends) {
                result = step.Result;
                break;
            }
            Kind = step.Kind;
            Pos = step.Pos;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            result.Image = result.Image || it->second;
            FWalks[it->first] = result;
        }
        return result;
    }

    const uint8_t* D;
    size_t N;
    // The answer for a position and whether a frame header was met before it.
    std::unordered_map<size_t, int64_t> FMemo;
    std::vector<size_t> FPath;
    std::unordered_map<size_t, std::pair<size_t, bool>> FEnds;  // by where the scan data begins
    std::unordered_map<size_t, TWalk> FWalks;  // by position and kind of step
};

std::vector<TSpan> PictureStreamsIn(const uint8_t* Data, size_t Size)
{
    std::vector<TSpan> spans;
    for (const TStream& s : TPictureStreamFinder(Data, Size).All())
        spans.push_back({s.Start, s.End});
    return spans;
}

bool HoldsPictureStream(const Bytes& B, size_t From)
{
    return From < B.size() && !PictureStreamsIn(B.data() + From, B.size() - From).empty();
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
// image item. Any other value that holds a picture in base64 is found by decoding it.
struct TXmpName {
    std::string_view Namespace;
    std::string_view Local;
};
constexpr TXmpName PictureProperties[] = {
    {"http://ns.adobe.com/xap/1.0/", "Thumbnails"},
    {"http://ns.adobe.com/xap/1.0/g/img/", "image"},
};
bool IsXmlSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }
bool EndsXmlName(char C) { return IsXmlSpace(C) || C == '/' || C == '>' || C == '='; }

int Base64Value(char C)
{
    if (C >= 'A' && C <= 'Z')
        return C - 'A';
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 26;
    if (C >= '0' && C <= '9')
        return C - '0' + 52;
    return C == '+' ? 62 : C == '/' ? 63 : -1;
}

// The character at At of stored XML text, a character reference standing for the one it names,
// and where the next one begins; 0 for a reference that names none or a NUL.
char XmlCharAt(std::string_view T, size_t At, size_t& Next)
{
    Next = At + 1;
    if (T[At] != '&' || At + 3 >= T.size() || T[At + 1] != '#')
        return T[At];
    const bool hex = T[At + 2] == 'x' || T[At + 2] == 'X';
    uint32_t code = 0;
    size_t i = At + (hex ? 3 : 2);
    const size_t digits = i;
    for (; i < T.size() && i < digits + 8 && std::isxdigit(static_cast<unsigned char>(T[i])); ++i) {
        if (!hex && !std::isdigit(static_cast<unsigned char>(T[i])))
            return T[At];
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(T[i])) ? T[i] - '0'
                                                                                                          : (T[i] | 0x20) - 'a' + 10);
    }
    if (i == digits || i >= T.size() || T[i] != ';')
        return T[At];
    Next = i + 1;
    return code < 0x80 ? static_cast<char>(code) : '\0';
}

bool IsPictureSignature(const uint8_t* B, size_t N)
{
    // A JPEG stream's start is followed by a marker; PNG's and GIF's signatures are whole.
    return (N >= 4 && B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF && B[3] >= 0xC0 && B[3] != 0xFF) ||
           (N >= sizeof PngSignature && std::memcmp(B, PngSignature, sizeof PngSignature) == 0) ||
           (N >= 6 && IsGifSignature(B));
}

// A run of base64 text in stored XML text: its characters read through white space, character
// references and padding, up to the first character that is none of these. The bytes it decodes
// to are made for each of the four places a word in it may begin at within a group of four
// characters, each once and only when asked, so that every word of the run is told a picture or
// not by one search of the same bytes.
class TBase64Run {
public:
    // Reads the run that begins at From.
    void Read(std::string_view T, size_t From)
    {
        FStart = FEnd = From;
        FPlaces.clear();
        FValues.clear();
        for (auto& d : FDecoded)
            d.reset();
        size_t i = From, next = 0;
        while (i < T.size()) {
            const char c = XmlCharAt(T, i, next);
            const int v = Base64Value(c);
            if (v >= 0) {
                FPlaces.push_back(i);
                FValues.push_back(static_cast<uint8_t>(v));
                FEnd = next;
            } else if (c == '=') {
                FEnd = next;
            } else if (!IsXmlSpace(c)) {
                break;
            }
            i = next;
        }
    }

    bool Covers(size_t At) const { return At >= FStart && At < FEnd; }
    // Where the run ends: after its last base64 character or padding.
    size_t End() const { return FEnd; }

    // Whether the bytes decoded from the base64 character at text position At on hold a picture
    // a decoder could show, from their first byte.
    bool PictureAt(size_t At)
    {
        const auto it = std::lower_bound(FPlaces.begin(), FPlaces.end(), At);
        if (it == FPlaces.end() || *it != At)
            return false;
        const size_t index = static_cast<size_t>(it - FPlaces.begin()), phase = index % 4;
        TDecoded& d = Decoded(phase);
        return d.Finder.StartsAt((index - phase) / 4 * 3);
    }

private:
    struct TDecoded {
        explicit TDecoded(Bytes B) : Data(std::move(B)), Finder(Data.data(), Data.size()) {}
        const Bytes Data;
        TPictureStreamFinder Finder;
    };

    TDecoded& Decoded(size_t Phase)
    {
        if (!FDecoded[Phase]) {
            Bytes out;
            out.reserve(FValues.size() * 3 / 4 + 1);
            uint32_t bits = 0;
            int held = 0;
            for (size_t k = Phase; k < FValues.size(); ++k) {
                bits = (bits << 6 | FValues[k]) & 0xFFFFFF;
                held += 6;
                if (held >= 8) {
                    held -= 8;
                    out.push_back(static_cast<uint8_t>(bits >> held));
                }
            }
            FDecoded[Phase] = std::make_unique<TDecoded>(std::move(out));
        }
        return *FDecoded[Phase];
    }

    size_t FStart = 0, FEnd = 0;
    std::vector<size_t> FPlaces;  // of each base64 character in the text
    Bytes FValues;
    std::unique_ptr<TDecoded> FDecoded[4];
};

// The runs of base64 text in stored XML text whose decoded bytes hold a JPEG, PNG or GIF picture
// a decoder could show, wherever they stand: a value, a data URI's data, a comment. White space
// and character references inside a run are read through, so that the text may be wrapped in any
// way. A word or sentence that only names a picture's first bytes in base64 holds none.
std::vector<TSpan> PictureRunsIn(std::string_view T)
{
    std::vector<TSpan> runs;
    // Decoded bytes enough for any of the signatures: 16 characters, so that each place where a
    // word begins is read no further than 16 base64 characters on before its run is decoded.
    constexpr size_t Probe = 12;
    TBase64Run run;
    bool haveRun = false;
    size_t at = 0;
    while (at < T.size()) {
        size_t next = 0;
        const char first = XmlCharAt(T, at, next);
        // Runs begin where a word does: after a character that is no base64 character.
        if (Base64Value(first) < 0 || (at > 0 && Base64Value(T[at - 1]) >= 0)) {
            at = next;
            continue;
        }
        uint8_t bytes[Probe];
        size_t decoded = 0, i = at;
        uint32_t bits = 0;
        int held = 0;
        while (i < T.size() && decoded < Probe) {
            const char c = XmlCharAt(T, i, next);
            const int v = Base64Value(c);
            if (v < 0 && !IsXmlSpace(c))
                break;
            if (v >= 0) {
                bits = (bits << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
                held += 6;
                if (held >= 8) {
                    held -= 8;
                    bytes[decoded++] = static_cast<uint8_t>(bits >> held);
                }
            }
            i = next;
        }
        XmlCharAt(T, at, next);
        if (!IsPictureSignature(bytes, decoded)) {
            at = next;
            continue;
        }
        // The words of one run share its decoded bytes: it is read once, at its first word that
        // begins like a picture.
        if (!haveRun || !run.Covers(at)) {
            run.Read(T, at);
            haveRun = true;
        }
        if (!run.PictureAt(at)) {
            at = next;
            continue;
        }
        runs.push_back({at, run.End()});
        at = run.End();
    }
    return runs;
}

// An XMP packet's text, one byte per character: UTF-8 as it stands, UTF-16 with each code unit
// read as its character where that is ASCII and as 0x80 otherwise. Positions in the text are the
// packet's characters, so that what is found in the text is cut from the packet's bytes.
class TXmpText {
public:
    // The layout told by the packet's first character: a byte-order mark or "<".
    explicit TXmpText(std::string_view Raw) : TXmpText(Raw, UnitOf(Raw), BigEndianOf(Raw)) {}
    explicit TXmpText(const std::string& Raw) : TXmpText(std::string_view(Raw)) {}
    TXmpText(std::string_view Raw, size_t Unit, bool BigEndian) : FRaw(Raw), FUnit(Unit), FBigEndian(BigEndian)
    {
        if (FUnit == 2) {
            FNarrow.resize(Raw.size() / 2);
            for (size_t i = 0; i < FNarrow.size(); ++i) {
                const uint8_t hi = static_cast<uint8_t>(Raw[2 * i + (FBigEndian ? 0 : 1)]);
                const uint8_t lo = static_cast<uint8_t>(Raw[2 * i + (FBigEndian ? 1 : 0)]);
                FNarrow[i] = hi == 0 && lo < 0x80 ? static_cast<char>(lo) : static_cast<char>(0x80);
            }
        }
    }

    std::string_view Text() const { return FUnit == 1 ? FRaw : std::string_view(FNarrow); }
    size_t Unit() const { return FUnit; }
    bool BigEndian() const { return FBigEndian; }

    // The packet's bytes without the spans of the text (sorted, apart).
    std::string Without(const std::vector<TSpan>& Cuts) const
    {
        std::string out;
        out.reserve(FRaw.size());
        size_t at = 0;
        for (const TSpan& c : Cuts) {
            out.append(FRaw.substr(at, c.Start * FUnit - at));
            at = c.End * FUnit;
        }
        out.append(FRaw.substr(std::min(at, FRaw.size())));
        return out;
    }

    // Writes the character C at text position At of Bytes, which are laid out as this text is.
    void Put(std::string& Bytes, size_t At, char C) const
    {
        if (FUnit == 1) {
            Bytes[At] = C;
        } else {
            Bytes[2 * At + (FBigEndian ? 0 : 1)] = '\0';
            Bytes[2 * At + (FBigEndian ? 1 : 0)] = C;
        }
    }

private:
    static bool Utf16(std::string_view Raw, bool BigEndian)
    {
        if (Raw.size() < 2)
            return false;
        const uint8_t a = static_cast<uint8_t>(Raw[0]), b = static_cast<uint8_t>(Raw[1]);
        return BigEndian ? (a == 0xFE && b == 0xFF) || (a == 0 && b == '<') : (a == 0xFF && b == 0xFE) || (a == '<' && b == 0);
    }
    static size_t UnitOf(std::string_view Raw) { return Utf16(Raw, true) || Utf16(Raw, false) ? 2 : 1; }
    static bool BigEndianOf(std::string_view Raw) { return Utf16(Raw, true); }

    std::string_view FRaw;
    size_t FUnit = 1;
    bool FBigEndian = false;
    std::string FNarrow;
};

// Spans joined with more spans, sorted, where they meet made one.
std::vector<TSpan> Joined(std::vector<TSpan> Cuts, const std::vector<TSpan>& More = {})
{
    Cuts.insert(Cuts.end(), More.begin(), More.end());
    std::sort(Cuts.begin(), Cuts.end(), [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
    std::vector<TSpan> out;
    for (const TSpan& c : Cuts)
        if (!out.empty() && c.Start <= out.back().End)
            out.back().End = std::max(out.back().End, c.End);
        else
            out.push_back(c);
    return out;
}

// Cuts the properties that hold pictures out of an XMP packet and leaves every other byte as it
// was. The packet is followed as XML with its namespace declarations in scope; a packet that is no
// such XML (unclosed, crossed or too deeply nested elements, a document type) is refused.
class TXmpFilter {
public:
    // Follows the packet; false when it is no XML the filter follows. Cuts() then tells what to cut.
    bool Run(std::string_view X)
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
        return FStack.empty();
    }

    // The spans of the packet to cut out, sorted and apart.
    const std::vector<TSpan>& Cuts() const { return FCuts; }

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
                    if (!IsNamespaceDeclaration(a.Name) && (IsPictureProperty(a.Name, false) || !PictureRunsIn(a.Value).empty()))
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
                   !PictureRunsIn(X.substr(e.ContentStart, (e.TextEnd == 0 ? Lt : e.TextEnd) - e.ContentStart)).empty()) {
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

// The pieces of one extended XMP, put together however they lie: in any order, a piece repeated or
// overlapping another with the same bytes, empty pieces anywhere. Complete when they cover the
// whole length they state, each byte once or with the same value each time.
struct TExtendedXmp {
    std::string Guid;
    std::vector<size_t> Segments;  // in file order
    std::vector<std::pair<uint32_t, size_t>> Pieces;  // offset and segment, by offset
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
            out.push_back({guid, {}, {}, {}, false});
        out[at->second].Segments.push_back(i);
    }
    for (TExtendedXmp& x : out) {
        for (const size_t i : x.Segments)
            x.Pieces.emplace_back(Be32(&markers[i].Data[ExtendedXmpHeader - 4]), i);
        std::stable_sort(x.Pieces.begin(), x.Pieces.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        const uint32_t total = Be32(&markers[x.Segments[0]].Data[ExtendedXmpHeader - 8]);
        bool whole = true;
        for (const auto& [offset, i] : x.Pieces) {
            const Bytes& d = markers[i].Data;
            const std::string_view piece = TextOf(d, ExtendedXmpHeader);
            if (piece.empty())
                continue;
            if (Be32(&d[ExtendedXmpHeader - 8]) != total || offset > x.Whole.size() || piece.size() > total - offset) {
                whole = false;
                break;
            }
            const size_t known = std::min(piece.size(), x.Whole.size() - offset);
            if (x.Whole.compare(offset, known, piece.substr(0, known)) != 0) {
                whole = false;
                break;
            }
            x.Whole.append(piece.substr(known));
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
    const TXmpText t(Packet);
    const std::string text(t.Text());
    size_t run = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++run;
            continue;
        }
        if (run == XmpGuidSize)
            if (const auto it = Renamed.find(text.substr(i - run, run)); it != Renamed.end())
                for (size_t k = 0; k < run; ++k)
                    t.Put(Packet, i - run + k, it->second[k]);
        run = 0;
    }
}

// What to cut from a packet's text: the properties the filter finds, and every run of base64
// picture text left anywhere (a comment, text beside a child, a packet the filter cannot follow,
// whose other properties then stay).
std::vector<TSpan> PictureCuts(TXmpFilter& Filter, std::string_view Text)
{
    std::vector<TSpan> cuts;
    if (Filter.Run(Text))
        cuts = Filter.Cuts();
    return Joined(std::move(cuts), PictureRunsIn(Text));
}

// An extension whose pieces do not make one text keeps every piece where it is, with the length
// and offset it states: only the base64 text of its pictures is overwritten with spaces. Pictures
// are looked for in each piece and in the text the pieces make where they meet (the first piece
// at a place counting), so that one split over two pieces is found too. True when a byte changed.
bool BlankPictures(std::vector<tmarker>& Markers, const TExtendedXmp& X)
{
    auto piece = [&](size_t I) { return TextOf(Markers[I].Data, ExtendedXmpHeader); };
    // The layout of the characters: that of the piece at the start, if any.
    std::string_view startPiece;
    for (const auto& [offset, i] : X.Pieces)
        if (offset == 0 && !piece(i).empty()) {
            startPiece = piece(i);
            break;
        }
    const TXmpText start(startPiece);
    const size_t unit = start.Unit();
    const bool bigEndian = start.BigEndian();
    // Runs found, as places in the whole extension.
    std::vector<TSpan> runs;
    auto look = [&](uint64_t At, std::string_view Part) {
        // Two-byte characters begin at even places.
        const size_t skip = static_cast<size_t>((unit - At % unit) % unit);
        if (skip >= Part.size())
            return;
        const TXmpText t(Part.substr(skip, (Part.size() - skip) / unit * unit), unit, bigEndian);
        for (const TSpan& r : PictureRunsIn(t.Text()))
            runs.push_back({static_cast<size_t>(At + skip + r.Start * unit), static_cast<size_t>(At + skip + r.End * unit)});
    };
    std::string group;
    size_t bytes = 0;
    for (const auto& [offset, i] : X.Pieces)
        bytes += piece(i).size();
    group.reserve(bytes);
    uint64_t groupStart = 0;
    for (const auto& [offset, i] : X.Pieces) {
        const std::string_view p = piece(i);
        look(offset, p);
        if (offset > groupStart + group.size()) {
            look(groupStart, group);
            group.clear();
            groupStart = offset;
        }
        const size_t known = static_cast<size_t>(groupStart + group.size() - offset);
        if (known < p.size())
            group.append(p.substr(known));
    }
    look(groupStart, group);
    if (runs.empty())
        return false;
    // Joined where they meet, so that each piece finds the runs in it by a binary search.
    const std::vector<TSpan> apart = Joined(std::move(runs));
    bool changed = false;
    for (const auto& [pieceOffset, i] : X.Pieces) {
        const uint64_t offset = pieceOffset;
        Bytes& d = Markers[i].Data;
        const uint64_t end = offset + (d.size() - ExtendedXmpHeader);
        auto it = std::partition_point(apart.begin(), apart.end(), [&](const TSpan& R) { return R.End <= offset; });
        for (; it != apart.end() && it->Start < end; ++it)
            for (uint64_t k = std::max<uint64_t>(it->Start, offset); k < std::min<uint64_t>(it->End, end); ++k) {
                // A space in the layout's characters: the low byte of a two-byte one.
                const bool low = unit == 1 || (k % 2 == 1) == bigEndian;
                const uint8_t space = low ? ' ' : 0;
                uint8_t& b = d[ExtendedXmpHeader + static_cast<size_t>(k - offset)];
                if (b != space) {
                    b = space;
                    changed = true;
                }
            }
    }
    return changed;
}

bool RemoveXmpPictures(TSegmentEdit& Edit)
{
    std::vector<tmarker>& markers = Edit.Markers();
    bool changed = false;
    TXmpFilter filter;
    // The digests that name an extension which changed: the new one by the old.
    std::unordered_map<std::string, std::string> renamed;
    for (TExtendedXmp& x : ExtendedXmpOf(Edit)) {
        if (!x.Complete) {
            changed = BlankPictures(markers, x) || changed;
            continue;
        }
        const TXmpText text(x.Whole);
        const std::vector<TSpan> cuts = PictureCuts(filter, text.Text());
        if (cuts.empty())
            continue;
        const std::string filtered = text.Without(cuts);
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
        const TXmpText text(packet);
        std::string filtered = text.Without(PictureCuts(filter, text.Text()));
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
        picture = picture || HoldsPictureStream(m.Data, FlashPixId.size());
        if (m.Data.size() > FlashPixDataStart && m.Data[FlashPixId.size() + 1] == FlashPixStreamData) {
            Bytes& s = streams[Be16(&m.Data[FlashPixId.size() + 2])];
            s.insert(s.end(), m.Data.begin() + static_cast<ptrdiff_t>(FlashPixDataStart), m.Data.end());
        }
    }
    // A picture whose stream runs on over several segments shows only in the stream put together.
    for (const auto& [index, s] : streams)
        picture = picture || HoldsPictureStream(s, 0);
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
    TSpan MakerNote;                  // empty when there is none
    std::vector<size_t> NoteValues;   // where the values the maker note's own entries point at begin
                                      // or end, sorted
};

// Maker-note directories followed, and signatures a maker note's directory is looked for behind.
constexpr size_t MaxNoteIfds = 16;
constexpr uint64_t NoteSignatures[] = {0, 6, 8, 10, 12, 14, 16, 18};

// Whether the bytes at Pos read in byte order O as a directory that lies whole in Span: entries,
// the first few of a known type (a look at each entry would make a crafted maker note's thousands
// of pointers at long directories cost their product).
bool LooksLikeDirectory(const Bytes& P, uint64_t Pos, TExifByteOrder O, const TSpan& Span)
{
    constexpr uint32_t Checked = 8;
    if (Pos < Span.Start || Pos + 2 > Span.End)
        return false;
    const uint32_t count = GetExifWord(&P[Pos], O);
    if (count == 0 || Pos + 2 + uint64_t{exif::EntrySize} * count > Span.End)
        return false;
    for (uint32_t i = 0; i < std::min(count, Checked); ++i)
        if (TypeBytes(GetExifWord(&P[Pos + 2 + uint64_t{exif::EntrySize} * i + 2], O)) == 0)
            return false;
    return true;
}

// The values the maker note's own directories point at, where they can be read: the directory
// behind its own TIFF header or behind a signature, in either byte order, its offsets counted from
// whichever base puts the most of its values inside the maker note, and the directories its
// entries point at.
void NoteValuesOf(const Bytes& P, TExifPlaces& Places)
{
    const TSpan note = Places.MakerNote;
    struct TDir {
        uint64_t Pos;
        TExifByteOrder Order;
        uint64_t Base;
    };
    std::vector<TDir> todo;
    for (uint64_t h = 0; h + 8 <= std::min<uint64_t>(note.End - note.Start, MakerNoteHeaderReach) && todo.empty(); ++h) {
        const uint8_t* b = &P[note.Start + h];
        const bool intel = std::memcmp(b, "II*\0", 4) == 0;
        if (intel || std::memcmp(b, "MM\0*", 4) == 0) {
            const TExifByteOrder o = intel ? eoIntel : eoMotorola;
            const uint64_t ifd = note.Start + h + GetExifLong(b + 4, o);
            if (LooksLikeDirectory(P, ifd, o, note))
                todo.push_back({ifd, o, note.Start + h});
        }
    }
    for (const uint64_t at : NoteSignatures)
        for (const TExifByteOrder o : {eoIntel, eoMotorola})
            if (todo.empty() && LooksLikeDirectory(P, note.Start + at, o, note)) {
                // The base that puts the most values inside the maker note.
                uint64_t best = exif::Base;
                int most = -1;
                for (const uint64_t base : {uint64_t{exif::Base}, uint64_t{note.Start}}) {
                    int inside = 0;
                    const uint32_t count = GetExifWord(&P[note.Start + at], o);
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint8_t* e = &P[note.Start + at + 2 + uint64_t{exif::EntrySize} * i];
                        const uint64_t size = uint64_t{TypeBytes(GetExifWord(e + 2, o))} * GetExifLong(e + 4, o);
                        const uint64_t value = base + GetExifLong(e + 8, o);
                        inside += size > 4 && value >= note.Start && value <= note.End && size <= note.End - value;
                    }
                    if (inside > most) {
                        most = inside;
                        best = base;
                    }
                }
                todo.push_back({note.Start + at, o, best});
            }
    std::vector<uint64_t> seen;
    while (!todo.empty() && seen.size() < MaxNoteIfds) {
        const TDir d = todo.back();
        todo.pop_back();
        if (std::find(seen.begin(), seen.end(), d.Pos) != seen.end())
            continue;
        seen.push_back(d.Pos);
        const uint32_t count = GetExifWord(&P[d.Pos], d.Order);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = &P[d.Pos + 2 + uint64_t{exif::EntrySize} * i];
            const uint16_t type = GetExifWord(e + 2, d.Order);
            const uint32_t n = GetExifLong(e + 4, d.Order);
            const uint64_t value = d.Base + GetExifLong(e + 8, d.Order);
            if (const uint64_t size = uint64_t{TypeBytes(type)} * n; size > 4 && Inside(P, value, size)) {
                Places.NoteValues.push_back(static_cast<size_t>(value));
                Places.NoteValues.push_back(static_cast<size_t>(value + size));
            } else if (n == 1 && (type == ttLong || type == ttIfd) && LooksLikeDirectory(P, value, d.Order, note)) {
                todo.push_back({value, d.Order, d.Base});
            }
        }
    }
    std::sort(Places.NoteValues.begin(), Places.NoteValues.end());
}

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
                    places.MakerNote = {static_cast<size_t>(note), static_cast<size_t>(note + n)};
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
    if (places.MakerNote.End > places.MakerNote.Start)
        NoteValuesOf(P, places);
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

// An entry found in an EXIF payload: where it lies and in which byte order it reads.
struct TEntryAt {
    size_t Pos = 0;
    TExifByteOrder Order = eoIntel;
};

// The value of the entry at E when it is one SHORT or one LONG; Width is then 2 or 4.
bool SingleNumber(const Bytes& P, const TEntryAt& E, uint64_t& Value, size_t& Width)
{
    if (E.Pos < exif::Base || !Inside(P, E.Pos, exif::EntrySize))
        return false;
    const uint16_t type = GetExifWord(&P[E.Pos + 2], E.Order);
    if ((type != ttShort && type != ttLong) || GetExifLong(&P[E.Pos + 4], E.Order) != 1)
        return false;
    Width = type == ttShort ? 2 : 4;
    Value = type == ttShort ? GetExifWord(&P[E.Pos + 8], E.Order) : GetExifLong(&P[E.Pos + 8], E.Order);
    return true;
}

bool BeginsAPicture(const Bytes& P, size_t At)
{
    if (P.size() - At < 3)
        return false;
    return (P[At] == 0xFF && P[At + 1] == 0xD8) || (P[At] == PngSignature[0] && P[At + 1] == 'P') ||
           (P[At] == 'G' && P[At + 1] == 'I' && P[At + 2] == 'F');
}

// The offset entries of an EXIF payload that point at its pictures, and their length entries,
// found without knowing a maker note's directories: every position is read as an entry in either
// byte order, its offset counted from each base.
class TPictureEntries {
public:
    TPictureEntries(const Bytes& P, const TExifPlaces& Places) : FP(P), FPlaces(Places)
    {
        for (size_t p = exif::Base; p + exif::EntrySize <= P.size(); ++p)
            for (const TExifByteOrder o : {eoIntel, eoMotorola}) {
                if (GetExifWord(&P[p + 2], o) != ttLong || GetExifLong(&P[p + 4], o) != 1)
                    continue;
                const uint64_t offset = GetExifLong(&P[p + 8], o);
                for (const uint64_t base : Places.Bases)
                    if (base + offset < P.size() && BeginsAPicture(P, static_cast<size_t>(base + offset)))
                        FOffsets[static_cast<size_t>(base + offset)].push_back({p, o});
            }
    }

    // The length entry of each offset entry that points at the stream's start: the entry right
    // after or right before it, as cameras write start and length, one SHORT or LONG. One whose tag
    // neighbours the offset entry's may state any length that covers the stream's headers and
    // lies in the payload; another neighbour counts only where it states the stream's length as
    // found. Any other number, however like the stream's length, is no length of it.
    std::vector<std::pair<TEntryAt, uint64_t>> LengthsOf(const TStream& S) const
    {
        std::vector<std::pair<TEntryAt, uint64_t>> out;
        const auto it = FOffsets.find(S.Start);
        if (it == FOffsets.end())
            return out;
        for (const TEntryAt& offset : it->second) {
            const uint16_t tag = GetExifWord(&FP[offset.Pos], offset.Order);
            int best = INT_MAX;
            std::pair<TEntryAt, uint64_t> chosen;
            for (const bool after : {true, false}) {
                if (!after && offset.Pos < exif::Base + exif::EntrySize)
                    continue;
                const TEntryAt e{after ? offset.Pos + exif::EntrySize : offset.Pos - exif::EntrySize, offset.Order};
                uint64_t length = 0;
                size_t width = 0;
                if (!SingleNumber(FP, e, length, width) || length < S.Header || length > FP.size() - S.Start)
                    continue;
                const uint16_t its = GetExifWord(&FP[e.Pos], e.Order);
                const int rank = its == static_cast<uint16_t>(tag + 1) ? 0 : its == static_cast<uint16_t>(tag - 1) ? 1 : after ? 2 : 3;
                if (rank >= 2 && length != S.End - S.Start)
                    continue;
                if (rank < best) {
                    best = rank;
                    chosen = {e, length};
                }
            }
            if (best != INT_MAX)
                out.push_back(chosen);
        }
        return out;
    }

    // The first place after Start where a value that one of the maker note's own entries points
    // at begins or ends; SIZE_MAX for none. (The values of the segment's own directories are
    // known boundaries already.)
    size_t NextValueEdge(size_t Start) const
    {
        const auto it = std::upper_bound(FPlaces.NoteValues.begin(), FPlaces.NoteValues.end(), Start);
        return it == FPlaces.NoteValues.end() ? SIZE_MAX : *it;
    }

private:
    const Bytes& FP;
    const TExifPlaces& FPlaces;
    std::unordered_map<size_t, std::vector<TEntryAt>> FOffsets;  // by the position they point at
};

// Clears the picture streams of one segment. In an EXIF segment a stream is cleared only as far as
// its own length entry states, or, without one, to its end; one that runs on without its end
// (as a maker note's preview cut short does) stops before the first value behind its start that
// another entry points at. It never runs past the value or gap it begins in, the structure and
// the kept thumbnail stay, and the length entry paired with the offset entry that names a stream
// is set to 0.
bool ClearPreviewStreams(tmarker& M, bool KeepThumbnail)
{
    TExifByteOrder order = eoMotorola;
    Bytes& p = M.Data;
    if (!exif::IsExifSegment(M) || !exif::GoodHeader(p, order))
        return ClearStreams(p, PictureStreamsIn(p.data(), p.size()), {});
    TExifPlaces places = ExifPlacesOf(p, order);
    const TSpan thumbnail = places.Thumbnail;
    const bool keep = KeepThumbnail && thumbnail.End > thumbnail.Start;
    if (keep)
        places.Structure.push_back(thumbnail);
    // A stream cleared only in part leaves the rest of its bytes, which may hold the start of a
    // stream of their own that the search passed over as part of the outer one: each rest is
    // searched again for streams that start in it, wherever they end. A rest begins after its
    // stream's start, each start is taken once, and the rests of a round are merged, so no byte is
    // searched twice in a round.
    std::optional<TPictureEntries> entries;
    std::vector<TSpan> cleared;
    std::vector<TEntryAt> lengths;
    TPictureStreamFinder finder(p.data() + exif::Base, p.size() - exif::Base);
    std::unordered_set<size_t> taken;
    std::vector<TSpan> searched{{exif::Base, p.size()}};
    while (!searched.empty()) {
        std::vector<TStream> found;
        for (const TSpan& r : searched)
            for (TStream s : finder.All(r.Start - exif::Base, r.End - exif::Base)) {
                s.Start += exif::Base;
                s.End += exif::Base;
                found.push_back(s);
            }
        std::vector<TSpan> rests;
        for (const TStream& s : found) {
            if (!taken.insert(s.Start).second)
                continue;
            // The thumbnail a save has just made shows the saved picture.
            if (keep && s.Start < thumbnail.End && s.End > thumbnail.Start)
                continue;
            if (!entries)
                entries.emplace(p, places);
            size_t end = s.End;
            uint64_t stated = 0;
            // A stream whose start lies in the structure stays a stream: its length entry stays
            // too, so that the next clearing finds the stream as long as this one did.
            const bool startStays = std::any_of(places.Structure.begin(), places.Structure.end(),
                                                [&](const TSpan& K) { return s.Start >= K.Start && s.Start < K.End; });
            for (const auto& [entry, length] : entries->LengthsOf(s)) {
                stated = std::max(stated, length);
                if (!startStays)
                    lengths.push_back(entry);
            }
            // A stated length covers a stream that lacks its end as far as it states, and one that
            // has its end no further.
            if (stated != 0)
                end = s.Whole ? std::min(end, s.Start + static_cast<size_t>(stated)) : s.Start + static_cast<size_t>(stated);
            else if (!s.Whole)
                end = std::min(end, entries->NextValueEdge(s.Start));
            const auto limit = std::upper_bound(places.Boundaries.begin(), places.Boundaries.end(), s.Start);
            if (limit != places.Boundaries.end())
                end = std::min(end, *limit);
            cleared.push_back({s.Start, end});
            if (end < s.End)
                rests.push_back({end, s.End});
        }
        searched = Joined(std::move(rests));
    }
    if (cleared.empty())
        return false;
    // The length entries are read before any byte is cleared, and set to 0 after.
    std::vector<std::pair<size_t, size_t>> zero;
    for (const TEntryAt& e : lengths) {
        uint64_t value = 0;
        size_t width = 0;
        if (SingleNumber(p, e, value, width) && MayZero(places, order, p, e.Pos, e.Order, width))
            zero.emplace_back(e.Pos + 8, width);
    }
    bool changed = ClearStreams(p, cleared, places.Structure);
    for (const auto& [at, width] : zero)
        for (size_t i = at; i < at + width; ++i)
            if (p[i] != 0) {
                p[i] = 0;
                changed = true;
            }
    return changed;
}

}  // namespace


bool IsMultiPictureIndex(const tmarker& Segment) { return IsSegment(Segment, 0xE2, MultiPictureId); }

bool HoldsPicture(const uint8_t* Data, size_t Size) { return Data != nullptr && !PictureStreamsIn(Data, Size).empty(); }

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
