// EXIF patching in memory: decoding the embedded thumbnail, replacing, renewing or removing it,
// rewriting IFD0 values and the stored picture size.
#include <algorithm>
#include <cmath>

#include "pixtaExifLayout.h"
#include "pixtaJPegExif.h"

namespace {

using exif::Inside;

// The length field counts itself: a payload has at most 65533 bytes.
constexpr uint64_t MaxPayload = 0xFFFF - 2;
// Strips of an uncompressed thumbnail looked at when its bytes are cleared: cameras write one.
constexpr uint32_t MaxThumbnailStrips = 64;

// Bytes of a value that is not stored in its entry, for every type that has a size.
uint32_t TypeBytes(uint16_t Type)
{
    switch (Type) {
    case ttByte: case ttAscii: case ttSByte: case ttUndefined: return 1;
    case ttShort: case ttSShort: return 2;
    case ttLong: case ttSLong: case ttFloat: case ttIfd: return 4;
    case ttRational: case ttSRational: case ttDouble: return 8;
    default: return 0;
    }
}

void PutWord(uint8_t* Field, uint16_t Value, TExifByteOrder Order)
{
    Field[Order == eoIntel ? 0 : 1] = static_cast<uint8_t>(Value);
    Field[Order == eoIntel ? 1 : 0] = static_cast<uint8_t>(Value >> 8);
}

void PutLong(uint8_t* Field, uint32_t Value, TExifByteOrder Order)
{
    for (int i = 0; i < 4; ++i)
        Field[i] = static_cast<uint8_t>(Value >> (Order == eoIntel ? 8 * i : 8 * (3 - i)));
}

void SetSegmentLength(tmarker& M)
{
    const size_t length = M.Data.size() + 2;
    M.LengthHi = static_cast<uint8_t>(length >> 8);
    M.LengthLo = static_cast<uint8_t>(length);
}

// Whether anything the IFDs point at overlaps the payload bytes [From, To): looked for in every IFD
// that describes the picture, in the maker note and, when asked, in an IFD chain. A guess that errs
// finds too much, which costs only the bytes of a thumbnail that then stay where they are.
class TReferenced {
public:
    // WholeOnly: a value that runs past the payload's end is no data of this segment (a maker note
    // read as an IFD yields such from its own bytes) and is not counted.
    TReferenced(const std::vector<uint8_t>& Payload, TExifByteOrder Order, uint64_t From, uint64_t To = UINT64_MAX,
                bool WholeOnly = false)
        : FPayload(Payload), FOrder(Order), FFrom(From), FTo(To), FWholeOnly(WholeOnly)
    {
    }

    // The IFD at Ifd with its sub-IFDs and maker note. Callable for more than one IFD: what was
    // found stays found.
    bool Found(uint64_t Ifd)
    {
        Walk(Ifd, 0, FPayload.size());
        return FFound;
    }
    // The same for the IFD and every IFD its chain goes on to.
    bool FoundInChain(uint64_t Ifd)
    {
        uint64_t at = Ifd;
        for (size_t i = 0; i < exif::MaxIfdsPerSegment && at != 0 && !FFound && Inside(FPayload, at, 2); ++i) {
            Walk(at, 0, FPayload.size());
            const uint64_t next = at + 2 + uint64_t{exif::EntrySize} * GetExifWord(&FPayload[at], FOrder);
            at = Inside(FPayload, next, 4) && GetExifLong(&FPayload[next], FOrder) != 0
                     ? exif::Base + uint64_t{GetExifLong(&FPayload[next], FOrder)}
                     : 0;
        }
        return FFound;
    }

private:
    static constexpr int MaxDepth = 4;

    void Region(uint64_t Start, uint64_t Length)
    {
        if (FWholeOnly && !Inside(FPayload, Start, Length))
            return;
        if (Length > 0 && Start < FPayload.size() && Start < FTo && Start + Length > FFrom)
            FFound = true;
    }

    // An IFD at Pos, which must fit in Limit bytes from Pos (the maker note's own size for a
    // maker note read as an IFD).
    void Walk(uint64_t Pos, int Depth, uint64_t Limit)
    {
        const std::vector<uint8_t>& p = FPayload;
        if (FFound || Depth > MaxDepth || !Inside(p, Pos, 2))
            return;
        if (std::find(FVisited.begin(), FVisited.end(), Pos) != FVisited.end())
            return;
        // Too many IFDs to follow: assume the worst.
        if (FVisited.size() >= exif::MaxIfdsPerSegment) {
            FFound = true;
            return;
        }
        FVisited.push_back(Pos);
        const uint32_t count = GetExifWord(&p[Pos], FOrder);
        const uint64_t span = 2 + uint64_t{exif::EntrySize} * count + 4;
        if (Depth > 0 && span > Limit + 4)
            return;
        Region(Pos, span);
        for (uint32_t i = 0; i < count && !FFound; ++i) {
            const uint64_t e = Pos + 2 + uint64_t{exif::EntrySize} * i;
            if (!Inside(p, e, exif::EntrySize))
                break;
            const uint16_t tag = GetExifWord(&p[e], FOrder);
            const uint64_t size = uint64_t{GetExifLong(&p[e + 4], FOrder)} * TypeBytes(GetExifWord(&p[e + 2], FOrder));
            const uint64_t at = exif::Base + uint64_t{GetExifLong(&p[e + 8], FOrder)};
            if (size > 4)
                Region(at, size);
            if (tag == tagExifOffset || tag == tagGpsInfo || tag == tagInteropOffset)
                Walk(at, Depth + 1, FPayload.size());
            else if (tag == tagMakerNote && size > 4)
                Walk(at, Depth + 1, size);
        }
    }

    const std::vector<uint8_t>& FPayload;
    TExifByteOrder FOrder;
    uint64_t FFrom;
    uint64_t FTo;
    bool FWholeOnly;
    bool FFound = false;
    std::vector<uint64_t> FVisited;
};

// Where IFD0 of an EXIF payload lies and its next-IFD field, the whole IFD inside the payload.
struct TIfd0Place {
    TExifByteOrder Order = eoMotorola;
    uint64_t Ifd0 = 0;
    uint64_t NextField = 0;
};

bool Ifd0Of(const tmarker& M, TIfd0Place& Place)
{
    if (!exif::IsExifSegment(M) || !exif::GoodHeader(M.Data, Place.Order))
        return false;
    const std::vector<uint8_t>& p = M.Data;
    Place.Ifd0 = exif::Base + uint64_t{GetExifLong(&p[10], Place.Order)};
    if (!Inside(p, Place.Ifd0, 2))
        return false;
    Place.NextField = Place.Ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&p[Place.Ifd0], Place.Order);
    return Inside(p, Place.NextField, 4);
}

// IFD1 when the next-IFD field names one whose entries lie whole in the payload, else 0.
uint64_t Ifd1Of(const std::vector<uint8_t>& P, const TIfd0Place& Place)
{
    const uint32_t next = GetExifLong(&P[Place.NextField], Place.Order);
    const uint64_t ifd1 = exif::Base + uint64_t{next};
    if (next == 0 || !Inside(P, ifd1, 2))
        return 0;
    return Inside(P, ifd1, 2 + uint64_t{exif::EntrySize} * GetExifWord(&P[ifd1], Place.Order)) ? ifd1 : 0;
}

// The entry with that tag in the IFD at Ifd, whose entries must lie whole in the payload; 0 when
// there is none.
uint64_t FindEntry(const std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Ifd, uint16_t Tag)
{
    if (!Inside(P, Ifd, 2))
        return 0;
    const uint32_t count = GetExifWord(&P[Ifd], Order);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = Ifd + 2 + uint64_t{exif::EntrySize} * i;
        if (!Inside(P, e, exif::EntrySize))
            return 0;
        if (GetExifWord(&P[e], Order) == Tag)
            return e;
    }
    return 0;
}

// Value Index of a SHORT or LONG entry, stored in the entry or out of line; false when the entry
// has no such value or it does not lie in the payload.
bool NumberOf(const std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Entry, uint32_t Index, uint32_t& Value)
{
    const uint16_t type = GetExifWord(&P[Entry + 2], Order);
    const uint32_t count = GetExifLong(&P[Entry + 4], Order);
    if ((type != ttShort && type != ttLong) || Index >= count)
        return false;
    const uint64_t width = type == ttShort ? 2 : 4;
    const uint64_t at = width * count <= 4 ? Entry + 8 : exif::Base + uint64_t{GetExifLong(&P[Entry + 8], Order)};
    const uint64_t pos = at + width * Index;
    if (!Inside(P, pos, width))
        return false;
    Value = type == ttShort ? GetExifWord(&P[pos], Order) : GetExifLong(&P[pos], Order);
    return true;
}

// Writes Value into an entry of one SHORT or LONG in place, the other bytes of its field as they
// were; false for any other entry or a value its type cannot hold.
bool PutNumber(std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Entry, uint32_t Value)
{
    const uint16_t type = GetExifWord(&P[Entry + 2], Order);
    if (GetExifLong(&P[Entry + 4], Order) != 1)
        return false;
    if (type == ttShort && Value <= 0xFFFF)
        PutWord(&P[Entry + 8], static_cast<uint16_t>(Value), Order);
    else if (type == ttLong)
        PutLong(&P[Entry + 8], Value, Order);
    else
        return false;
    return true;
}

// The JPEG data IFD1 points at. IFD1's entries are read while they lie in the payload; later
// entries with the same tag replace earlier ones.
struct TThumbnailData {
    uint64_t Start = 0;
    uint32_t Length = 0;
    bool Jpeg = false;  // the data lies whole in the payload and is taken for JPEG data
};

TThumbnailData ThumbnailDataOf(const std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Ifd1)
{
    TThumbnailData t;
    if (!Inside(P, Ifd1, 2))
        return t;
    uint16_t compression = 0;
    bool hasCompression = false;
    uint32_t offset = 0;
    const uint32_t count = GetExifWord(&P[Ifd1], Order);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = Ifd1 + 2 + uint64_t{exif::EntrySize} * i;
        if (!Inside(P, e, exif::EntrySize))
            break;
        switch (GetExifWord(&P[e], Order)) {
        case tagCompression:
            compression = GetExifWord(&P[e + 8], Order);
            hasCompression = true;
            break;
        case tagThumbnailOffset: offset = GetExifLong(&P[e + 8], Order); break;
        case tagThumbnailLength: t.Length = GetExifLong(&P[e + 8], Order); break;
        default: break;
        }
    }
    t.Start = exif::Base + uint64_t{offset};
    // A thumbnail that reaches past the payload is refused rather than read in part.
    if (offset == 0 || t.Length == 0 || !Inside(P, t.Start, t.Length))
        return t;
    // Any compression value but 0 is taken at its word (uncompressed data then fails to scan); some
    // cameras write no Compression entry at all beside a JPEG thumbnail.
    t.Jpeg = hasCompression ? (compression & 0xFF) != 0
                            : t.Length >= 2 && P[t.Start] == 0xFF && P[t.Start + 1] == 0xD8;
    return t;
}

// The payload bytes holding IFD1's picture: its JPEG data and the strips of an uncompressed one.
std::vector<std::pair<uint64_t, uint64_t>> PictureRegionsOf(const std::vector<uint8_t>& P, TExifByteOrder Order,
                                                            uint64_t Ifd1)
{
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    // Only data that lies whole in the payload is taken for a picture: a length that runs past
    // it says nothing about the bytes it would cover.
    auto add = [&](uint64_t Start, uint64_t Length) {
        if (Length > 0 && Start > exif::Base && Inside(P, Start, Length))
            regions.emplace_back(Start, Start + Length);
    };
    const TThumbnailData jpeg = ThumbnailDataOf(P, Order, Ifd1);
    add(jpeg.Start, jpeg.Length);
    const uint64_t offsets = FindEntry(P, Order, Ifd1, tagStripOffsets);
    const uint64_t counts = FindEntry(P, Order, Ifd1, tagStripByteCounts);
    if (offsets != 0 && counts != 0) {
        uint32_t offset = 0, length = 0;
        for (uint32_t i = 0; i < MaxThumbnailStrips && NumberOf(P, Order, offsets, i, offset) &&
                             NumberOf(P, Order, counts, i, length);
             ++i)
            add(exif::Base + uint64_t{offset}, length);
    }
    return regions;
}

// Zeroes each region that nothing reachable from IFD0 (but IFD1) uses, so that a thumbnail no IFD
// points at any more cannot be read from the file either.
void ClearUnusedRegions(std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Ifd0,
                        const std::vector<std::pair<uint64_t, uint64_t>>& Regions)
{
    for (const auto& [from, to] : Regions) {
        const uint64_t end = std::min<uint64_t>(to, P.size());
        if (from >= end || TReferenced(P, Order, from, end).Found(Ifd0))
            continue;
        std::fill(P.begin() + static_cast<ptrdiff_t>(from), P.begin() + static_cast<ptrdiff_t>(end), uint8_t{0});
    }
}

// RemoveExifThumbnail on one segment whose header is good and whose payload holds it.
bool RemoveFrom(tmarker& M, TExifByteOrder Order)
{
    std::vector<uint8_t>& p = M.Data;
    const uint32_t offset = GetExifLong(&p[10], Order);
    if (offset == 0)
        return false;
    const uint64_t ifd0 = exif::Base + uint64_t{offset};
    if (!(p.size() > ifd0 + 2))
        return false;
    const uint64_t nextField = ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&p[ifd0], Order);
    if (!(p.size() > nextField + 4))
        return false;
    const uint32_t next = GetExifLong(&p[nextField], Order);
    if (next == 0)
        return false;
    const uint64_t ifd1 = exif::Base + uint64_t{next};
    if (ifd1 >= p.size())
        return false;

    const std::vector<std::pair<uint64_t, uint64_t>> pictures = PictureRegionsOf(p, Order, ifd1);
    // Camera files often keep the maker note or the Interop IFD after IFD1, and IFD1 may even
    // lie before IFD0: cutting there would lose them, so IFD1 is then only unlinked.
    const bool keepTail = TReferenced(p, Order, ifd1).Found(ifd0);
    std::fill_n(p.begin() + static_cast<ptrdiff_t>(nextField), 4, uint8_t{0});
    if (!keepTail) {
        p.resize(static_cast<size_t>(ifd1));
        SetSegmentLength(M);
    }
    // What stays of the picture in the payload would still show it to anyone who looks for it.
    ClearUnusedRegions(p, Order, ifd0, pictures);
    return true;
}

// ReplaceExifThumbnail on one segment.
bool ReplaceIn(tmarker& M, const std::vector<uint8_t>& Jpeg)
{
    TIfd0Place place;
    if (Jpeg.empty() || !Ifd0Of(M, place))
        return false;
    const uint64_t ifd1 = Ifd1Of(M.Data, place);
    if (ifd1 == 0)
        return false;
    const std::vector<uint8_t>& p = M.Data;
    const TExifByteOrder order = place.Order;
    const uint64_t ifd0 = place.Ifd0;
    const uint32_t count = GetExifWord(&p[ifd1], order);

    // The two entries must be single LONGs: anything else is no thumbnail pointer to rewrite.
    uint64_t offsetEntry = 0, lengthEntry = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = ifd1 + 2 + uint64_t{exif::EntrySize} * i;
        const uint16_t tag = GetExifWord(&p[e], order);
        if (tag != tagThumbnailOffset && tag != tagThumbnailLength)
            continue;
        if (GetExifWord(&p[e + 2], order) != ttLong || GetExifLong(&p[e + 4], order) != 1)
            return false;
        (tag == tagThumbnailOffset ? offsetEntry : lengthEntry) = e;
    }
    if (offsetEntry == 0 || lengthEntry == 0)
        return false;
    const uint32_t offset = GetExifLong(&p[offsetEntry + 8], order);
    const uint32_t length = GetExifLong(&p[lengthEntry + 8], order);
    const uint64_t start = exif::Base + uint64_t{offset};
    const uint64_t end = start + length;
    if (offset == 0 || length == 0 || !Inside(p, start, length))
        return false;

    // The old bytes are free when nothing else the IFDs point at (IFD1, its values and its chain
    // included) lies in them. A free slot at the payload's end takes the new thumbnail whatever its
    // size; one in the middle takes it when it fits, the rest cleared. Otherwise the new one goes
    // behind everything, so that nothing else moves, and a free old slot is cleared: the next
    // replacement then finds the thumbnail at the end, so repeated ones do not grow the segment.
    TReferenced others(p, order, start, end, true);
    const bool shared = others.Found(ifd0) || others.FoundInChain(ifd1);
    const uint64_t n = Jpeg.size();
    const bool atEnd = !shared && end == p.size();
    const bool inSlot = !shared && !atEnd && n <= length;
    const uint64_t at = atEnd || inSlot ? start : p.size();
    const uint64_t size = atEnd ? start + n : inSlot ? p.size() : p.size() + n;
    if (size > MaxPayload)
        return false;

    std::vector<uint8_t>& q = M.Data;
    if (!shared && !atEnd)
        std::fill(q.begin() + static_cast<ptrdiff_t>(start), q.begin() + static_cast<ptrdiff_t>(end), uint8_t{0});
    q.resize(static_cast<size_t>(std::max<uint64_t>(size, q.size())));
    std::copy(Jpeg.begin(), Jpeg.end(), q.begin() + static_cast<ptrdiff_t>(at));
    q.resize(static_cast<size_t>(size));
    PutLong(&q[offsetEntry + 8], static_cast<uint32_t>(at - exif::Base), order);
    PutLong(&q[lengthEntry + 8], static_cast<uint32_t>(n), order);
    SetSegmentLength(M);
    return true;
}

// A picture of $AARRGGBB rows and its reductions to thumbnail sizes, each made once, and no more
// than MaxSizes of them: each is a pass over the whole picture, and a crafted file's thousands of
// EXIF segments could otherwise ask for one each (camera files have one or two, of one size).
class TThumbnailSource {
public:
    static constexpr size_t MaxSizes = 4;

    TThumbnailSource(const uint32_t* Bits, int Width, int Height) : FBits(Bits), FWidth(Width), FHeight(Height)
    {
        // Never moved once made: callers hold on to what Encoded answers.
        FMade.reserve(MaxSizes);
    }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // The picture at W x H, encoded; empty when it cannot be, or when MaxSizes other sizes were
    // made already.
    const std::vector<uint8_t>& Encoded(int W, int H)
    {
        for (const TMade& m : FMade)
            if (m.W == W && m.H == H)
                return m.Jpeg;
        if (FMade.size() >= MaxSizes)
            return FNone;
        const std::vector<uint32_t> pixels = Resample(W, H);
        FMade.push_back({W, H, TJPEGImage::EncodePixels(pixels.data(), W, H, ExifThumbnailQuality)});
        return FMade.back().Jpeg;
    }

private:
    // Each pixel of the W x H result is the mean of the picture's area it covers, so that a
    // reduction keeps every detail's share; the weights of one axis sum to 1.
    struct TSpan {
        int First = 0;
        std::vector<double> Weights;
    };
    static std::vector<TSpan> Spans(int From, int To)
    {
        std::vector<TSpan> spans(static_cast<size_t>(To));
        const double step = static_cast<double>(From) / To;
        for (int t = 0; t < To; ++t) {
            const double a = t * step, b = (t + 1) * step;
            TSpan& s = spans[static_cast<size_t>(t)];
            s.First = std::min(static_cast<int>(a), From - 1);
            for (int i = s.First; i < From && i < b; ++i)
                s.Weights.push_back((std::min<double>(b, i + 1) - std::max<double>(a, i)) / step);
        }
        return spans;
    }

    std::vector<uint32_t> Resample(int W, int H) const
    {
        const std::vector<TSpan> columns = Spans(FWidth, W), rows = Spans(FHeight, H);
        std::vector<double> sums(static_cast<size_t>(W) * H * 3, 0.0), row(static_cast<size_t>(W) * 3);
        // Each source row once: reduced across, then added into the result rows it belongs to.
        int firstTarget = 0;
        for (int y = 0; y < FHeight; ++y) {
            const uint32_t* src = FBits + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
            for (int x = 0; x < W; ++x) {
                const TSpan& c = columns[static_cast<size_t>(x)];
                double r = 0, g = 0, b = 0;
                for (size_t i = 0; i < c.Weights.size(); ++i) {
                    const uint32_t px = src[c.First + static_cast<int>(i)];
                    r += c.Weights[i] * (px >> 16 & 0xFF);
                    g += c.Weights[i] * (px >> 8 & 0xFF);
                    b += c.Weights[i] * (px & 0xFF);
                }
                row[3 * static_cast<size_t>(x)] = r;
                row[3 * static_cast<size_t>(x) + 1] = g;
                row[3 * static_cast<size_t>(x) + 2] = b;
            }
            while (firstTarget < H && rows[static_cast<size_t>(firstTarget)].First +
                                              static_cast<int>(rows[static_cast<size_t>(firstTarget)].Weights.size()) <=
                                          y)
                ++firstTarget;
            for (int t = firstTarget; t < H && rows[static_cast<size_t>(t)].First <= y; ++t) {
                const TSpan& s = rows[static_cast<size_t>(t)];
                const size_t i = static_cast<size_t>(y - s.First);
                if (i >= s.Weights.size())
                    continue;
                double* out = &sums[static_cast<size_t>(t) * static_cast<size_t>(W) * 3];
                for (size_t k = 0; k < row.size(); ++k)
                    out[k] += s.Weights[i] * row[k];
            }
        }
        std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
        for (size_t i = 0; i < pixels.size(); ++i) {
            auto channel = [&](size_t k) {
                return static_cast<uint32_t>(std::clamp(std::lround(sums[3 * i + k]), 0L, 255L));
            };
            pixels[i] = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
        }
        return pixels;
    }

    const uint32_t* FBits;
    int FWidth;
    int FHeight;
    struct TMade {
        int W = 0;
        int H = 0;
        std::vector<uint8_t> Jpeg;
    };
    std::vector<TMade> FMade;
    const std::vector<uint8_t> FNone;
};

// The size of the picture fitted into the bounding size of an old thumbnail of OldW x OldH,
// whose long side goes the way the picture's does.
void FitThumbnail(int Width, int Height, int OldW, int OldH, int& W, int& H)
{
    const int longSide = std::max(OldW, OldH), shortSide = std::min(OldW, OldH);
    const int boxW = Width >= Height ? longSide : shortSide;
    const int boxH = Width >= Height ? shortSide : longSide;
    const double scale = std::min(static_cast<double>(boxW) / Width, static_cast<double>(boxH) / Height);
    W = std::clamp(static_cast<int>(std::lround(Width * scale)), 1, boxW);
    H = std::clamp(static_cast<int>(std::lround(Height * scale)), 1, boxH);
}

// The size an old JPEG thumbnail's frame header states; false when it has none or states one no
// embedded thumbnail has.
bool OldThumbnailSize(const std::vector<uint8_t>& P, const TThumbnailData& T, int& W, int& H)
{
    tJPegStructure old;
    try {
        if (!ScanJpegBytes(&P[T.Start], T.Length, false, old) || !JpegFrameSize(old, W, H))
            return false;
    } catch (const Exception&) {
        return false;
    }
    return W > 0 && H > 0 && W <= MaxExifThumbnailSide && H <= MaxExifThumbnailSide;
}

// The new thumbnail stands as the stored picture does: IFD1's orientation says what IFD0's does
// (1 without one), and IFD1's size entries, where it has them, the new size.
void DescribeNewThumbnail(std::vector<uint8_t>& P, const TIfd0Place& Place, uint64_t Ifd1, int W, int H)
{
    uint32_t orientation = oriNormal;
    const uint64_t picture = FindEntry(P, Place.Order, Place.Ifd0, tagOrientation);
    if (picture != 0)
        NumberOf(P, Place.Order, picture, 0, orientation);
    const std::pair<uint16_t, uint32_t> values[] = {
        {tagOrientation, orientation}, {tagImageWidth, static_cast<uint32_t>(W)}, {tagImageLength, static_cast<uint32_t>(H)}};
    for (const auto& [tag, value] : values)
        if (const uint64_t e = FindEntry(P, Place.Order, Ifd1, tag))
            PutNumber(P, Place.Order, e, value);
}

// Makes one segment's thumbnail anew from the picture, or removes it. True when it changed.
bool RenewIn(tmarker& M, TThumbnailSource& Source)
{
    TIfd0Place place;
    if (!Ifd0Of(M, place))
        return false;
    const uint64_t ifd1 = Ifd1Of(M.Data, place);
    if (ifd1 == 0)
        return false;
    const TThumbnailData old = ThumbnailDataOf(M.Data, place.Order, ifd1);
    int oldW = 0, oldH = 0, w = 0, h = 0;
    if (old.Jpeg && OldThumbnailSize(M.Data, old, oldW, oldH)) {
        FitThumbnail(Source.Width(), Source.Height(), oldW, oldH, w, h);
        const std::vector<uint8_t>& encoded = Source.Encoded(w, h);
        if (ReplaceIn(M, encoded)) {
            DescribeNewThumbnail(M.Data, place, ifd1, w, h);
            return true;
        }
    }
    // One that cannot be made anew (not JPEG data, no size of its own, no room in the segment, a
    // size beyond the few the picture is reduced to) would go on showing another picture.
    return RemoveFrom(M, place.Order);
}

}  // namespace

bool LoadExifThumbnail(const tJPegStructure& Structure, TPersistent* Target, tJPegStructure& Thumbnail)
{
    bool found = false;
    if (!Structure.Valid)
        return false;
    for (const tmarker& m : Structure.Markers) {
        if (!exif::IsExifSegment(m))
            continue;
        const std::vector<uint8_t>& p = m.Data;
        if (!(p.size() > exif::HeaderSize))
            break;
        TExifByteOrder order = eoMotorola;
        if (!exif::GoodHeader(p, order))
            continue;
        const uint64_t ifd0 = exif::Base + uint64_t{GetExifLong(&p[10], order)};
        if (!(p.size() > ifd0 + 2))
            break;
        const uint64_t nextField = ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&p[ifd0], order);
        // A payload may end with this field: removing the thumbnail leaves it so.
        if (!Inside(p, nextField, 4))
            break;
        const uint32_t next = GetExifLong(&p[nextField], order);
        if (next == 0)
            continue;
        const uint64_t ifd1 = exif::Base + uint64_t{next};
        if (!(p.size() > ifd1 + 2))
            break;

        const TThumbnailData t = ThumbnailDataOf(p, order, ifd1);
        if (!t.Jpeg)
            continue;
        try {
            // The thumbnail decodes at full size: one whose header claims more than an embedded
            // thumbnail ever has (broken or crafted) is refused before its pixels are allocated.
            if (Target) {
                TMemoryStream probe;
                probe.WriteBuffer(&p[t.Start], t.Length);
                int width = 0, height = 0;
                if (!ReadJpegStream(&probe, 0, nullptr, Thumbnail) || !JpegFrameSize(Thumbnail, width, height) ||
                    width > MaxExifThumbnailSide || height > MaxExifThumbnailSide)
                    continue;
            }
            TMemoryStream stream;
            stream.WriteBuffer(&p[t.Start], t.Length);
            TJpegDecodeResult decode = jdNotAsked;
            // Only pixels that decoded count as a thumbnail found.
            if (ReadJpegStream(&stream, 0, Target, Thumbnail, &decode) && (Target == nullptr || decode == jdDecoded))
                found = true;
        } catch (const Exception&) {
        }
    }
    return found;
}

bool RemoveExifThumbnail(tJPegStructure& Structure)
{
    if (!Structure.Valid)
        return false;
    for (tmarker& m : Structure.Markers) {
        if (!exif::IsExifSegment(m))
            continue;
        if (m.Data.size() < exif::HeaderSize)
            return false;
        TExifByteOrder order = eoMotorola;
        if (!exif::GoodHeader(m.Data, order))
            continue;
        return RemoveFrom(m, order);
    }
    return false;
}

bool RemoveExifThumbnail(tmarker& Segment)
{
    TExifByteOrder order = eoMotorola;
    return exif::IsExifSegment(Segment) && exif::GoodHeader(Segment.Data, order) && RemoveFrom(Segment, order);
}

bool RemoveExifThumbnails(tJPegStructure& Structure)
{
    bool removed = false;
    if (!Structure.Valid)
        return false;
    for (tmarker& m : Structure.Markers)
        if (RemoveExifThumbnail(m))
            removed = true;
    return removed;
}

bool ReplaceExifThumbnail(tJPegStructure& Structure, const std::vector<uint8_t>& Jpeg)
{
    if (!Structure.Valid || Jpeg.empty())
        return false;
    for (tmarker& m : Structure.Markers) {
        TExifByteOrder order = eoMotorola;
        if (exif::IsExifSegment(m) && exif::GoodHeader(m.Data, order))
            return ReplaceIn(m, Jpeg);
    }
    return false;
}

bool ReplaceExifThumbnail(tmarker& Segment, const std::vector<uint8_t>& Jpeg) { return ReplaceIn(Segment, Jpeg); }

bool RenewExifThumbnails(tJPegStructure& Structure, const uint32_t* Bits, int Width, int Height)
{
    if (!Structure.Valid || Bits == nullptr || Width <= 0 || Height <= 0)
        return false;
    TThumbnailSource source(Bits, Width, Height);
    bool changed = false;
    for (tmarker& m : Structure.Markers)
        if (RenewIn(m, source))
            changed = true;
    return changed;
}

bool SetExifPictureSize(tJPegStructure& Structure, int Width, int Height)
{
    if (!Structure.Valid || Width <= 0 || Height <= 0)
        return false;
    bool written = false;
    for (tmarker& m : Structure.Markers) {
        TIfd0Place place;
        if (!Ifd0Of(m, place))
            continue;
        std::vector<uint8_t>& p = m.Data;
        auto put = [&](uint64_t Ifd, uint16_t Tag, int Value) {
            if (const uint64_t e = FindEntry(p, place.Order, Ifd, Tag))
                written = PutNumber(p, place.Order, e, static_cast<uint32_t>(Value)) || written;
        };
        put(place.Ifd0, tagImageWidth, Width);
        put(place.Ifd0, tagImageLength, Height);
        const uint64_t pointer = FindEntry(p, place.Order, place.Ifd0, tagExifOffset);
        const uint32_t sub = pointer != 0 && GetExifLong(&p[pointer + 4], place.Order) == 1
                                 ? GetExifLong(&p[pointer + 8], place.Order)
                                 : 0;
        if (sub != 0) {
            put(exif::Base + uint64_t{sub}, tagPixelXDimension, Width);
            put(exif::Base + uint64_t{sub}, tagPixelYDimension, Height);
        }
    }
    return written;
}

bool SetIfd0Value(uint8_t Value, uint16_t Tag, tJPegStructure& Structure)
{
    if (!Structure.Valid)
        return false;
    bool patched = false;
    for (tmarker& m : Structure.Markers) {
        TExifByteOrder order = eoMotorola;
        if (!exif::IsExifSegment(m) || !exif::GoodHeader(m.Data, order))
            continue;
        std::vector<uint8_t>& p = m.Data;
        if (!(p.size() > exif::HeaderSize))
            continue;
        uint64_t pos = exif::Base + uint64_t{GetExifLong(&p[10], order)};
        if (!(p.size() > pos + 2))
            continue;
        const uint32_t count = GetExifWord(&p[pos], order);
        pos += 2;
        for (uint32_t i = 0; i < count; ++i, pos += exif::EntrySize) {
            if (!(p.size() > pos + exif::EntrySize))
                break;
            if (GetExifWord(&p[pos], order) != Tag)
                continue;
            // The value goes in the entry's own width, left-justified in its value field.
            uint8_t* field = &p[pos + 8];
            const uint16_t type = GetExifWord(&p[pos + 2], order);
            std::fill_n(field, 4, uint8_t{0});
            if (type == ttByte || type == ttSByte || order == eoIntel)
                field[0] = Value;
            else if (type == ttLong || type == ttSLong)
                field[3] = Value;
            else
                field[1] = Value;
            patched = true;
            break;
        }
    }
    return patched;
}
