// EXIF patching in memory: decoding the embedded thumbnail, replacing, renewing or removing it,
// rewriting IFD0 values and the stored picture size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "pixtaExifLayout.h"
#include "pixtaJPegExif.h"

namespace {

using exif::Inside;
using exif::TypeBytes;

// The length field counts itself: a payload has at most 65533 bytes.
constexpr uint64_t MaxPayload = 0xFFFF - 2;
// Strips of an uncompressed thumbnail looked at when its bytes are cleared: cameras write one.
constexpr uint32_t MaxThumbnailStrips = 64;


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

// Value Index of a SHORT, LONG or IFD entry, stored in the entry or out of line (offsets counted
// from Base); false when the entry has no such value or it does not lie in the payload.
bool NumberOf(const std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Entry, uint32_t Index, uint32_t& Value,
              uint64_t Base = exif::Base)
{
    const uint16_t type = GetExifWord(&P[Entry + 2], Order);
    const uint32_t count = GetExifLong(&P[Entry + 4], Order);
    if ((type != ttShort && type != ttLong && type != ttIfd) || Index >= count)
        return false;
    const uint64_t width = type == ttShort ? 2 : 4;
    const uint64_t at = width * count <= 4 ? Entry + 8 : Base + uint64_t{GetExifLong(&P[Entry + 8], Order)};
    const uint64_t pos = at + width * Index;
    if (!Inside(P, pos, width))
        return false;
    Value = type == ttShort ? GetExifWord(&P[pos], Order) : GetExifLong(&P[pos], Order);
    return true;
}

// Which payload bytes the segment's structures hold: the TIFF header, every IFD reached (a chain,
// SubIFDs, the EXIF, GPS and Interop IFDs, IFDs named by their type), the values they point at and
// the whole maker note, with the IFDs and the start/length values its own IFD names where one can
// be read. Only bytes that nothing here holds are ever reused, cleared or cut: they belong to a
// thumbnail's picture alone. A guess that errs finds too much, which costs only the bytes of a
// thumbnail that then stay where they are.
class TUsedBytes {
public:
    // Picture: the IFD whose JPEG thumbnail is the one being replaced, so that its two pointers
    // hold nothing; 0 for none.
    TUsedBytes(const std::vector<uint8_t>& Payload, TExifByteOrder Order, uint64_t Picture = 0)
        : FPayload(Payload), FOrder(Order), FPicture(Picture)
    {
        Use(0, exif::HeaderSize, HeaderOwner, true);
        FDirectories.emplace_back(0, exif::HeaderSize);
    }

    // The IFD at Ifd and every IFD its chain goes on to, each once, with all they reach.
    void AddChain(uint64_t Ifd)
    {
        WalkChain(Ifd, TDir{exif::Base, FOrder, false}, 0);
        // What a maker note's plain numbers may point at is taken once the directories are known:
        // a number that would put a preview or an IFD on the header or on an IFD's entries is no
        // offset (maker notes hold many small numbers).
        while (!FAll && !FCandidates.empty()) {
            const TCandidate c = FCandidates.back();
            FCandidates.pop_back();
            if (!OnDirectory(c.Pos, c.Pos + 2 + uint64_t{exif::EntrySize} * GetExifWord(&FPayload[c.Pos], c.Dir.Order) + 4))
                Sub(c.Pos, c.Dir, c.Depth);
        }
        for (const TUse& g : FGuesses)
            if (!OnDirectory(g.From, g.To))
                FUses.push_back(g);
        FGuesses.clear();
        FMerged.clear();
    }

    // Who holds a range: the entries of the IFD at a position, or the value of the entry at one.
    static uint64_t IfdOwner(uint64_t Pos) { return Pos * 2; }
    static uint64_t ValueOwner(uint64_t Entry) { return Entry * 2 + 1; }

    // Whether any of the bytes [From, To) is held.
    bool Overlaps(uint64_t From, uint64_t To)
    {
        if (FAll)
            return true;
        if (From >= To)
            return false;
        Merge();
        const auto it = FirstEndingAfter(FMerged, From);
        return it != FMerged.end() && it->first < To;
    }

    // Whether any of them is held by another than Owner.
    bool HeldByOther(uint64_t From, uint64_t To, uint64_t Owner) const
    {
        return FAll || std::any_of(FUses.begin(), FUses.end(), [&](const TUse& U) {
                   return U.Owner != Owner && U.From < To && U.To > From;
               });
    }

    // The same asked for a stored number about to be written: only what was walked counts, and no
    // picture's data. A number left unwritten is a wrong number (a picture turned twice by every
    // reader, a size that is not the picture's), while a web too large to walk whole only may hold
    // more, and a picture's stated range that covers the number's bytes belongs to an old picture
    // that goes anyway.
    bool ValueHeldByOther(uint64_t From, uint64_t To, uint64_t Owner) const
    {
        return std::any_of(FUses.begin(), FUses.end(), [&](const TUse& U) {
            return !U.Picture && U.Owner != Owner && U.From < To && U.To > From;
        });
    }

    // The parts of [From, To) that nothing holds, in order.
    std::vector<std::pair<uint64_t, uint64_t>> Free(uint64_t From, uint64_t To)
    {
        std::vector<std::pair<uint64_t, uint64_t>> free;
        if (FAll || From >= To)
            return free;
        Merge();
        uint64_t at = From;
        for (auto it = FirstEndingAfter(FMerged, From); it != FMerged.end() && it->first < To; ++it) {
            if (it->first > at)
                free.emplace_back(at, it->first);
            at = std::max(at, it->second);
        }
        if (at < To)
            free.emplace_back(at, To);
        return free;
    }

    // Whether the Picture IFD is reached in another way than as the next IFD of a chain: its
    // entries then belong to another directory as well.
    bool PictureIfdShared() const { return FAll || FPictureShared; }

private:
    // How the entries of an IFD are read: the base their offsets count from, their byte order,
    // and whether the IFD belongs to a maker note (whose tag numbers mean what its vendor says).
    struct TDir {
        uint64_t Base;
        TExifByteOrder Order;
        bool Vendor;
    };
    struct TUse {
        uint64_t From;
        uint64_t To;
        uint64_t Owner;
        bool Picture = false;  // a picture's data, by its stated range
    };

    static constexpr uint64_t HeaderOwner = UINT64_MAX;
    // Nesting followed: as deep as the IFDs followed go, so that the bound on their number alone
    // decides where a web is assumed to hold everything.
    static constexpr int MaxDepth = static_cast<int>(exif::MaxIfdsPerSegment);
    // Entries whose type is checked before a maker note's bytes are taken for an IFD.
    static constexpr uint32_t CheckedEntries = 8;
    // References to IFDs followed (each IFD is walked once, but many entries may name it): camera
    // files have a few dozen; a crafted web of them is taken to hold everything.
    static constexpr size_t MaxReferences = 16 * exif::MaxIfdsPerSegment;

    // An IFD a maker note's LONG may point at.
    struct TCandidate {
        uint64_t Pos;
        TDir Dir;
        int Depth;
    };

    // Whether [From, To) meets the TIFF header or the entries of an IFD walked.
    bool OnDirectory(uint64_t From, uint64_t To)
    {
        if (FDirectoriesJoined.empty())
            FDirectoriesJoined = Joined(FDirectories);
        const auto it = FirstEndingAfter(FDirectoriesJoined, From);
        return it != FDirectoriesJoined.end() && it->first < To;
    }

    // A range held. A range that runs past the payload's end is cut there (Clip) or, where it is
    // no more than a guess (a maker note read as an IFD yields such from its own bytes), left out.
    void Use(uint64_t From, uint64_t Size, uint64_t Owner, bool Clip, bool Picture = false)
    {
        if (Size == 0 || From >= FPayload.size())
            return;
        if (!Inside(FPayload, From, Size)) {
            if (!Clip)
                return;
            Size = FPayload.size() - From;
        }
        FUses.push_back({From, From + Size, Owner, Picture});
        FMerged.clear();
    }

    using TRanges = std::vector<std::pair<uint64_t, uint64_t>>;

    // Ranges sorted and joined where they meet, so that each question is a binary search.
    static TRanges Joined(TRanges Ranges)
    {
        std::sort(Ranges.begin(), Ranges.end());
        TRanges joined;
        for (const auto& r : Ranges)
            if (!joined.empty() && r.first <= joined.back().second)
                joined.back().second = std::max(joined.back().second, r.second);
            else
                joined.push_back(r);
        return joined;
    }

    void Merge()
    {
        if (!FMerged.empty() || FUses.empty())
            return;
        TRanges ranges;
        ranges.reserve(FUses.size());
        for (const TUse& u : FUses)
            ranges.emplace_back(u.From, u.To);
        FMerged = Joined(std::move(ranges));
    }

    static TRanges::const_iterator FirstEndingAfter(const TRanges& Ranges, uint64_t Pos)
    {
        return std::upper_bound(Ranges.begin(), Ranges.end(), Pos,
                                [](uint64_t P, const std::pair<uint64_t, uint64_t>& R) { return P < R.second; });
    }

    void WalkChain(uint64_t Pos, const TDir& Dir, int Depth)
    {
        for (uint64_t at = Pos; at != 0 && !FAll;)
            at = WalkIfd(at, Dir, Depth);
    }

    // An IFD reached through an entry of another one.
    void Sub(uint64_t Pos, const TDir& Dir, int Depth, bool Chain = false)
    {
        if (++FReferences > MaxReferences) {
            FAll = true;
            return;
        }
        if (Pos == FPicture)
            FPictureShared = true;
        if (Chain)
            WalkChain(Pos, Dir, Depth + 1);
        else
            WalkIfd(Pos, Dir, Depth + 1);
    }

    // The IFD at Pos with all it reaches; answers the next IFD of its chain, 0 for none or for an
    // IFD walked before.
    uint64_t WalkIfd(uint64_t Pos, const TDir& Dir, int Depth)
    {
        const std::vector<uint8_t>& p = FPayload;
        if (FAll || !Inside(p, Pos, 2) || std::find(FVisited.begin(), FVisited.end(), Pos) != FVisited.end())
            return 0;
        if (FVisited.size() >= exif::MaxIfdsPerSegment || Depth > MaxDepth) {
            FAll = true;
            return 0;
        }
        FVisited.push_back(Pos);
        const uint32_t count = GetExifWord(&p[Pos], Dir.Order);
        const uint64_t nextField = Pos + 2 + uint64_t{exif::EntrySize} * count;
        Use(Pos, nextField + 4 - Pos, IfdOwner(Pos), true);
        FDirectories.emplace_back(Pos, nextField + 4);
        FDirectoriesJoined.clear();
        TPairs pairs;
        uint64_t previous = 0;
        for (uint32_t i = 0; i < count && !FAll; ++i) {
            const uint64_t e = Pos + 2 + uint64_t{exif::EntrySize} * i;
            if (!Inside(p, e, exif::EntrySize))
                break;
            Entry(e, Dir, Depth, pairs);
            if (Dir.Vendor)
                VendorPair(previous, e, Dir);
            previous = e;
        }
        if (!Dir.Vendor)
            PictureData(Pos, Dir, pairs);
        if (!Inside(p, nextField, 4))
            return 0;
        const uint32_t next = GetExifLong(&p[nextField], Dir.Order);
        return next == 0 ? 0 : Dir.Base + uint64_t{next};
    }

    // Entries of a TIFF IFD that together name picture data: JPEG data by start and length,
    // strips and tiles by tables of offsets and byte counts.
    struct TPairs {
        uint64_t JpegStart = 0, JpegLength = 0, StripOffsets = 0, StripCounts = 0, TileOffsets = 0, TileCounts = 0;
    };

    void Entry(uint64_t E, const TDir& Dir, int Depth, TPairs& Pairs)
    {
        const std::vector<uint8_t>& p = FPayload;
        const uint16_t tag = GetExifWord(&p[E], Dir.Order);
        const uint16_t type = GetExifWord(&p[E + 2], Dir.Order);
        const uint64_t size = uint64_t{GetExifLong(&p[E + 4], Dir.Order)} * TypeBytes(type);
        const uint64_t at = Dir.Base + uint64_t{GetExifLong(&p[E + 8], Dir.Order)};
        if (size > 4)
            Use(at, size, ValueOwner(E), !Dir.Vendor);
        if (type == ttIfd || (!Dir.Vendor && tag == tagSubIfds)) {
            uint32_t offset = 0;
            for (uint32_t k = 0; !FAll && NumberOf(p, Dir.Order, E, k, offset, Dir.Base); ++k)
                Sub(Dir.Base + uint64_t{offset}, Dir, Depth, true);
            return;
        }
        if (Dir.Vendor) {
            // A maker note names its sub-IFDs by LONG offsets as often as by their own type.
            if (type == ttLong && size == 4 && LooksLikeIfd(at, Dir.Order, p.size()))
                FCandidates.push_back({at, Dir, Depth});
            return;
        }
        switch (tag) {
        case tagExifOffset: case tagGpsInfo: case tagInteropOffset: Sub(at, Dir, Depth); break;
        case tagMakerNote:
            if (size > 4 && at < p.size())
                MakerNote(at, std::min<uint64_t>(size, p.size() - at), Depth);
            break;
        case tagThumbnailOffset: Pairs.JpegStart = E; break;
        case tagThumbnailLength: Pairs.JpegLength = E; break;
        case tagStripOffsets: Pairs.StripOffsets = E; break;
        case tagStripByteCounts: Pairs.StripCounts = E; break;
        case tagTileOffsets: Pairs.TileOffsets = E; break;
        case tagTileByteCounts: Pairs.TileCounts = E; break;
        default: break;
        }
    }

    void PictureData(uint64_t Ifd, const TDir& Dir, const TPairs& Pairs)
    {
        const std::vector<uint8_t>& p = FPayload;
        uint32_t start = 0, length = 0;
        if (Ifd != FPicture && Pairs.JpegStart != 0 && Pairs.JpegLength != 0 &&
            NumberOf(p, Dir.Order, Pairs.JpegStart, 0, start) && NumberOf(p, Dir.Order, Pairs.JpegLength, 0, length))
            Use(Dir.Base + uint64_t{start}, length, ValueOwner(Pairs.JpegStart), true, true);
        for (const auto& [offsets, counts] : {std::pair{Pairs.StripOffsets, Pairs.StripCounts},
                                              std::pair{Pairs.TileOffsets, Pairs.TileCounts}}) {
            if (offsets == 0 || counts == 0)
                continue;
            for (uint32_t k = 0; NumberOf(p, Dir.Order, offsets, k, start) && NumberOf(p, Dir.Order, counts, k, length); ++k)
                Use(Dir.Base + uint64_t{start}, length, ValueOwner(offsets), true, true);
        }
    }

    // Two neighbouring LONGs of a maker note whose tags follow each other may be the start and the
    // length of a picture (a preview, a full-size JPEG), in either order. Maker notes hold many
    // such pairs of plain numbers: a reading is a guess only where it lies in the payload and a
    // JPEG stream starts.
    void VendorPair(uint64_t First, uint64_t Second, const TDir& Dir)
    {
        const std::vector<uint8_t>& p = FPayload;
        auto single = [&](uint64_t E) {
            return E != 0 && GetExifWord(&p[E + 2], Dir.Order) == ttLong && GetExifLong(&p[E + 4], Dir.Order) == 1;
        };
        if (!single(First) || !single(Second) || GetExifWord(&p[First], Dir.Order) + 1 != GetExifWord(&p[Second], Dir.Order))
            return;
        const uint32_t a = GetExifLong(&p[First + 8], Dir.Order), b = GetExifLong(&p[Second + 8], Dir.Order);
        const std::pair<uint32_t, uint32_t> readings[] = {{a, b}, {b, a}};
        for (const auto& [start, length] : readings)
            if (start != 0 && length >= 2 && Inside(p, Dir.Base + uint64_t{start}, length) &&
                p[Dir.Base + start] == 0xFF && p[Dir.Base + start + 1] == 0xD8)
                FGuesses.push_back({Dir.Base + uint64_t{start}, Dir.Base + uint64_t{start} + length,
                                    ValueOwner(start == a ? First : Second), true});
    }

    // Whether the bytes at Pos read as an IFD whose entries end by End: at least one entry, and
    // the first few of a known type.
    bool LooksLikeIfd(uint64_t Pos, TExifByteOrder Order, uint64_t End) const
    {
        const std::vector<uint8_t>& p = FPayload;
        if (!Inside(p, Pos, 2))
            return false;
        const uint32_t count = GetExifWord(&p[Pos], Order);
        const uint64_t end = Pos + 2 + uint64_t{exif::EntrySize} * count;
        if (count == 0 || end > End || !Inside(p, Pos, end - Pos))
            return false;
        for (uint32_t i = 0; i < std::min(count, CheckedEntries); ++i)
            if (TypeBytes(GetExifWord(&p[Pos + 2 + uint64_t{exif::EntrySize} * i + 2], Order)) == 0)
                return false;
        return true;
    }

    // The maker note of Size bytes at Start, whose bytes are held already: its own IFD where one
    // can be read. Vendors put it at the start, behind a signature, or behind a TIFF header of
    // its own (whose offsets then count from that header); a few count offsets from the maker
    // note's start.
    void MakerNote(uint64_t Start, uint64_t Size, int Depth)
    {
        const std::vector<uint8_t>& p = FPayload;
        const uint64_t end = Start + Size;
        for (uint64_t k = 0; k + 8 <= std::min<uint64_t>(Size, 18); ++k) {
            const uint8_t* h = &p[Start + k];
            const bool intel = h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0;
            const bool motorola = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42;
            if (!intel && !motorola)
                continue;
            const TDir dir{Start + k, intel ? eoIntel : eoMotorola, true};
            const uint64_t ifd = dir.Base + uint64_t{GetExifLong(h + 4, dir.Order)};
            if (LooksLikeIfd(ifd, dir.Order, end)) {
                Sub(ifd, dir, Depth);
                return;
            }
        }
        static const char* const relative[] = {"OLYMPUS", "OM SYSTEM", "FUJIFILM", "Apple iOS"};
        const bool fromStart = std::any_of(std::begin(relative), std::end(relative), [&](const char* S) {
            return Size >= std::strlen(S) && std::memcmp(&p[Start], S, std::strlen(S)) == 0;
        });
        const TExifByteOrder other = FOrder == eoIntel ? eoMotorola : eoIntel;
        for (const uint64_t signature : {0, 6, 8, 12, 14, 16, 18})
            for (const TExifByteOrder order : {FOrder, other})
                if (signature < Size && LooksLikeIfd(Start + signature, order, end)) {
                    Sub(Start + signature, TDir{fromStart ? Start : exif::Base, order, true}, Depth);
                    return;
                }
    }

    const std::vector<uint8_t>& FPayload;
    TExifByteOrder FOrder;
    uint64_t FPicture;
    bool FPictureShared = false;
    // Set when the IFDs are too many or too deep to follow: every byte is then taken as held.
    bool FAll = false;
    std::vector<uint64_t> FVisited;
    size_t FReferences = 0;
    TRanges FDirectories;  // the header and each IFD's entries
    TRanges FDirectoriesJoined;  // the same joined; empty until asked
    std::vector<TCandidate> FCandidates;
    std::vector<TUse> FGuesses;
    std::vector<TUse> FUses;
    TRanges FMerged;  // FUses joined; empty until asked
};

// Where IFD0 of an EXIF payload lies and its next-IFD field, the whole IFD inside the payload.
struct TIfd0Place {
    TExifByteOrder Order = eoMotorola;
    uint64_t Ifd0 = 0;
    uint64_t NextField = 0;
};

// IFD0's position in an EXIF segment whose header is good, where its entry count lies in the
// payload behind the header.
bool Ifd0PositionOf(const tmarker& M, TExifByteOrder& Order, uint64_t& Ifd0)
{
    if (!exif::IsExifSegment(M) || !exif::GoodHeader(M.Data, Order))
        return false;
    Ifd0 = exif::Base + uint64_t{GetExifLong(&M.Data[10], Order)};
    return Ifd0 >= exif::HeaderSize && Inside(M.Data, Ifd0, 2);
}

// The same with the next-IFD field, which may end the payload.
bool Ifd0Of(const tmarker& M, TIfd0Place& Place)
{
    if (!Ifd0PositionOf(M, Place.Order, Place.Ifd0))
        return false;
    Place.NextField = Place.Ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&M.Data[Place.Ifd0], Place.Order);
    return Inside(M.Data, Place.NextField, 4);
}

// IFD1 when the next-IFD field names one whose entries lie whole in the payload, else 0. An IFD0
// whose chain comes back to itself has no IFD1: its own entries are the picture's.
uint64_t Ifd1Of(const std::vector<uint8_t>& P, const TIfd0Place& Place)
{
    const uint32_t next = GetExifLong(&P[Place.NextField], Place.Order);
    const uint64_t ifd1 = exif::Base + uint64_t{next};
    if (next == 0 || ifd1 == Place.Ifd0 || !Inside(P, ifd1, 2))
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

// Writes Value as the first value of the entry at Entry of the IFD at Ifd, in the entry's own type
// and the file's byte order: in the entry's field where its values fit there, otherwise where the
// field points (a field that holds an offset is never written over). Only bytes the entry alone
// holds are written. False, nothing written, for a type that cannot hold Value (texts, bytes of
// no type, floating point), a value outside the payload or bytes that something else holds too.
// With ClearPadding the field's bytes behind values that fit in it are zeroed.
bool PutValue(std::vector<uint8_t>& P, TExifByteOrder Order, uint64_t Ifd, uint64_t Entry, uint32_t Value,
              const TUsedBytes& Used, bool ClearPadding = false)
{
    const uint16_t type = GetExifWord(&P[Entry + 2], Order);
    const uint32_t count = GetExifLong(&P[Entry + 4], Order);
    uint64_t width = 0;
    switch (type) {
    case ttByte: width = Value <= 0xFF ? 1 : 0; break;
    case ttSByte: width = Value <= 0x7F ? 1 : 0; break;
    case ttShort: width = Value <= 0xFFFF ? 2 : 0; break;
    case ttSShort: width = Value <= 0x7FFF ? 2 : 0; break;
    case ttLong: width = 4; break;
    case ttSLong: width = Value <= 0x7FFFFFFF ? 4 : 0; break;
    case ttRational: width = 8; break;
    case ttSRational: width = Value <= 0x7FFFFFFF ? 8 : 0; break;
    default: break;
    }
    if (width == 0 || count == 0)
        return false;
    const bool inField = width * count <= 4;
    const uint64_t at = inField ? Entry + 8 : exif::Base + uint64_t{GetExifLong(&P[Entry + 8], Order)};
    if (!Inside(P, at, width) ||
        Used.ValueHeldByOther(at, at + width, inField ? TUsedBytes::IfdOwner(Ifd) : TUsedBytes::ValueOwner(Entry)))
        return false;
    if (width == 1) {
        P[at] = static_cast<uint8_t>(Value);
    } else if (width == 2) {
        PutWord(&P[at], static_cast<uint16_t>(Value), Order);
    } else {
        PutLong(&P[at], Value, Order);
        if (width == 8)
            PutLong(&P[at + 4], 1, Order);  // the denominator
    }
    if (ClearPadding && inField)
        std::fill(P.begin() + static_cast<ptrdiff_t>(at + width * count), P.begin() + static_cast<ptrdiff_t>(Entry + 12),
                  uint8_t{0});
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

// Zeroes the bytes of each region that nothing else holds, so that a thumbnail no IFD points at
// any more cannot be read from the file either.
void ClearUnusedRegions(std::vector<uint8_t>& P, TUsedBytes& Used, const std::vector<std::pair<uint64_t, uint64_t>>& Regions)
{
    for (const auto& [from, to] : Regions)
        for (const auto& [a, b] : Used.Free(from, std::min<uint64_t>(to, P.size())))
            std::fill(P.begin() + static_cast<ptrdiff_t>(a), P.begin() + static_cast<ptrdiff_t>(b), uint8_t{0});
}

// Takes IFD1 out of IFD0's chain: IFD0 goes on to the IFD after IFD1, which keeps its values, and
// a chain that comes back to IFD1 further on ends there instead.
void Unlink(std::vector<uint8_t>& P, const TIfd0Place& Place, uint64_t Ifd1)
{
    const TExifByteOrder order = Place.Order;
    uint64_t after = 0;
    if (Inside(P, Ifd1, 2)) {
        const uint64_t field = Ifd1 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&P[Ifd1], order);
        if (Inside(P, field, 4))
            after = GetExifLong(&P[field], order);
    }
    const uint64_t next = exif::Base + uint64_t{after};
    if (after == 0 || next == Ifd1 || next == Place.Ifd0 || !Inside(P, next, 2))
        after = 0;
    PutLong(&P[Place.NextField], static_cast<uint32_t>(after), order);
    std::vector<uint64_t> seen{Place.Ifd0};
    for (uint64_t ifd = after == 0 ? 0 : next; ifd != 0 && seen.size() < exif::MaxIfdsPerSegment;) {
        if (std::find(seen.begin(), seen.end(), ifd) != seen.end() || !Inside(P, ifd, 2))
            break;
        seen.push_back(ifd);
        const uint64_t field = ifd + 2 + uint64_t{exif::EntrySize} * GetExifWord(&P[ifd], order);
        if (!Inside(P, field, 4))
            break;
        const uint32_t to = GetExifLong(&P[field], order);
        if (to == 0)
            break;
        if (exif::Base + uint64_t{to} == Ifd1) {
            PutLong(&P[field], 0, order);
            break;
        }
        ifd = exif::Base + uint64_t{to};
    }
}

// RemoveExifThumbnail on one segment: IFD1 leaves IFD0's chain, the payload is cut at
// IFD1 when nothing held lies from there on, and what stays of the picture is cleared.
bool RemoveFrom(tmarker& M)
{
    TIfd0Place place;
    if (!Ifd0Of(M, place))
        return false;
    std::vector<uint8_t>& p = M.Data;
    const uint32_t next = GetExifLong(&p[place.NextField], place.Order);
    const uint64_t ifd1 = exif::Base + uint64_t{next};
    if (next == 0 || ifd1 >= p.size() || ifd1 == place.Ifd0)
        return false;

    const std::vector<std::pair<uint64_t, uint64_t>> pictures = PictureRegionsOf(p, place.Order, ifd1);
    Unlink(p, place, ifd1);
    // Camera files often keep the maker note or the Interop IFD after IFD1, and IFD1 may even
    // lie before IFD0: cutting there would lose them, so IFD1 is then only unlinked.
    TUsedBytes used(p, place.Order);
    used.AddChain(place.Ifd0);
    if (!used.Overlaps(ifd1, p.size())) {
        p.resize(static_cast<size_t>(ifd1));
        SetSegmentLength(M);
    }
    // What stays of the picture in the payload would still show it to anyone who looks for it.
    ClearUnusedRegions(p, used, pictures);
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

    // IFD1's two value fields are rewritten: they must be IFD1's alone, not also those of another
    // IFD or bytes of another value.
    TUsedBytes used(p, order, ifd1);
    used.AddChain(place.Ifd0);
    if (used.PictureIfdShared() ||
        used.HeldByOther(offsetEntry + 8, offsetEntry + 12, TUsedBytes::IfdOwner(ifd1)) ||
        used.HeldByOther(lengthEntry + 8, lengthEntry + 12, TUsedBytes::IfdOwner(ifd1)))
        return false;
    // The old bytes are free when nothing else (IFD1, its values and its chain included) holds
    // any of them. A free slot at the payload's end takes the new thumbnail whatever its size; one
    // in the middle takes it when it fits, the rest cleared. Otherwise the new one goes behind
    // everything, so that nothing else moves, and what no other holds of the old slot is cleared:
    // the next replacement then finds the thumbnail at the end, so repeated ones do not grow the
    // segment.
    const bool shared = used.Overlaps(start, end);
    const uint64_t n = Jpeg.size();
    const bool atEnd = !shared && end == p.size();
    const bool inSlot = !shared && !atEnd && n <= length;
    const uint64_t at = atEnd || inSlot ? start : p.size();
    const uint64_t size = atEnd ? start + n : inSlot ? p.size() : p.size() + n;
    if (size > MaxPayload)
        return false;

    std::vector<uint8_t>& q = M.Data;
    if (!atEnd)
        ClearUnusedRegions(q, used, {{start, end}});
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
    TUsedBytes used(P, Place.Order);
    used.AddChain(Place.Ifd0);
    const std::pair<uint16_t, uint32_t> values[] = {
        {tagOrientation, orientation}, {tagImageWidth, static_cast<uint32_t>(W)}, {tagImageLength, static_cast<uint32_t>(H)}};
    for (const auto& [tag, value] : values)
        if (const uint64_t e = FindEntry(P, Place.Order, Ifd1, tag))
            PutValue(P, Place.Order, Ifd1, e, value, used);
}

// Makes one segment's thumbnail anew from the picture, or removes it. True when it changed.
bool RenewIn(tmarker& M, TThumbnailSource& Source)
{
    TIfd0Place place;
    if (!Ifd0Of(M, place))
        return false;
    const uint64_t ifd1 = Ifd1Of(M.Data, place);
    if (ifd1 != 0) {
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
    }
    // One that cannot be made anew (not JPEG data, no size of its own, no room in the segment, a
    // size beyond the few the picture is reduced to, an IFD1 that is not its own) would go on
    // showing another picture.
    return RemoveFrom(M);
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
        // A chain that comes back to IFD0 names no thumbnail.
        if (ifd1 == ifd0)
            continue;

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
        return RemoveFrom(m);
    }
    return false;
}

bool RemoveExifThumbnail(tmarker& Segment)
{
    TExifByteOrder order = eoMotorola;
    return exif::IsExifSegment(Segment) && exif::GoodHeader(Segment.Data, order) && RemoveFrom(Segment);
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
        TExifByteOrder order = eoMotorola;
        uint64_t ifd0 = 0;
        if (!Ifd0PositionOf(m, order, ifd0))
            continue;
        std::vector<uint8_t>& p = m.Data;
        // What the segment's structures hold is only looked at in a segment that has a size.
        std::optional<TUsedBytes> used;
        auto put = [&](uint64_t Ifd, uint16_t Tag, int Value) {
            const uint64_t e = FindEntry(p, order, Ifd, Tag);
            if (e == 0)
                return;
            if (!used) {
                used.emplace(p, order);
                used->AddChain(ifd0);
            }
            written = PutValue(p, order, Ifd, e, static_cast<uint32_t>(Value), *used) || written;
        };
        put(ifd0, tagImageWidth, Width);
        put(ifd0, tagImageLength, Height);
        const uint64_t pointer = FindEntry(p, order, ifd0, tagExifOffset);
        const uint32_t sub = pointer != 0 && GetExifLong(&p[pointer + 4], order) == 1
                                 ? GetExifLong(&p[pointer + 8], order)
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
        uint64_t ifd0 = 0;
        if (!Ifd0PositionOf(m, order, ifd0))
            continue;
        const uint64_t e = FindEntry(m.Data, order, ifd0, Tag);
        if (e == 0)
            continue;
        TUsedBytes used(m.Data, order);
        used.AddChain(ifd0);
        if (PutValue(m.Data, order, ifd0, e, Value, used, true))
            patched = true;
    }
    return patched;
}

