// EXIF patching in memory: decoding the embedded thumbnail, replacing or removing it, and rewriting one
// IFD0 value.
#include "pixtaExifLayout.h"
#include "pixtaJPegExif.h"

namespace {

using exif::Inside;

// Anything that cutting the payload at Cut would lose, looked for in every IFD that describes the
// picture and in the maker note. A guess that errs finds too much, which costs only the bytes of a
// thumbnail that stays in the file unreferenced.
class TDataAfterCut {
public:
    TDataAfterCut(const std::vector<uint8_t>& Payload, TExifByteOrder Order, uint64_t Cut)
        : FPayload(Payload), FOrder(Order), FCut(Cut)
    {
    }

    // Callable for more than one IFD: what was found stays found.
    bool Found(uint64_t Ifd0)
    {
        Ifd(Ifd0, 0, FPayload.size());
        return FFound;
    }

private:
    static constexpr int MaxDepth = 4;

    // Bytes of a value that is not stored in its entry, for every type that has a size.
    static uint32_t Width(uint16_t Type)
    {
        switch (Type) {
        case ttByte: case ttAscii: case ttSByte: case ttUndefined: return 1;
        case ttShort: case ttSShort: return 2;
        case ttLong: case ttSLong: case ttFloat: case ttIfd: return 4;
        case ttRational: case ttSRational: case ttDouble: return 8;
        default: return 0;
        }
    }

    void Region(uint64_t Start, uint64_t Length)
    {
        if (Length > 0 && Start < FPayload.size() && Start + Length > FCut)
            FFound = true;
    }

    // An IFD at Pos, which must fit in Limit bytes from Pos (the maker note's own size for a
    // maker note read as an IFD).
    void Ifd(uint64_t Pos, int Depth, uint64_t Limit)
    {
        const std::vector<uint8_t>& p = FPayload;
        if (FFound || Depth > MaxDepth || !Inside(p, Pos, 2))
            return;
        for (uint64_t v : FVisited)
            if (v == Pos)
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
            const uint64_t size = uint64_t{GetExifLong(&p[e + 4], FOrder)} * Width(GetExifWord(&p[e + 2], FOrder));
            const uint64_t at = exif::Base + uint64_t{GetExifLong(&p[e + 8], FOrder)};
            if (size > 4)
                Region(at, size);
            if (tag == tagExifOffset || tag == tagGpsInfo || tag == tagInteropOffset)
                Ifd(at, Depth + 1, FPayload.size());
            else if (tag == tagMakerNote && size > 4)
                Ifd(at, Depth + 1, size);
        }
    }

    const std::vector<uint8_t>& FPayload;
    TExifByteOrder FOrder;
    uint64_t FCut;
    bool FFound = false;
    std::vector<uint64_t> FVisited;
};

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

        uint16_t compression = 0;
        uint32_t offset = 0, length = 0;
        const uint32_t count = GetExifWord(&p[ifd1], order);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t e = ifd1 + 2 + uint64_t{exif::EntrySize} * i;
            if (!Inside(p, e, exif::EntrySize))
                break;
            switch (GetExifWord(&p[e], order)) {
            case tagCompression: compression = GetExifWord(&p[e + 8], order); break;
            case tagThumbnailOffset: offset = GetExifLong(&p[e + 8], order); break;
            case tagThumbnailLength: length = GetExifLong(&p[e + 8], order); break;
            default: break;
            }
        }
        const uint64_t start = exif::Base + uint64_t{offset};
        // A thumbnail that reaches past the payload is refused rather than read in part.
        if ((compression & 0xFF) == 0 || offset == 0 || length == 0 || !Inside(p, start, length))
            continue;
        try {
            // The thumbnail decodes at full size: one whose header claims more than an embedded
            // thumbnail ever has (broken or crafted) is refused before its pixels are allocated.
            if (Target) {
                TMemoryStream probe;
                probe.WriteBuffer(&p[start], length);
                int width = 0, height = 0;
                if (!ReadJpegStream(&probe, 0, nullptr, Thumbnail) || !JpegFrameSize(Thumbnail, width, height) ||
                    width > MaxExifThumbnailSide || height > MaxExifThumbnailSide)
                    continue;
            }
            TMemoryStream stream;
            stream.WriteBuffer(&p[start], length);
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
        std::vector<uint8_t>& p = m.Data;
        if (p.size() < exif::HeaderSize)
            return false;
        TExifByteOrder order = eoMotorola;
        if (!exif::GoodHeader(p, order))
            continue;
        const uint32_t offset = GetExifLong(&p[10], order);
        if (offset == 0)
            return false;
        const uint64_t ifd0 = exif::Base + uint64_t{offset};
        if (!(p.size() > ifd0 + 2))
            return false;
        const uint64_t nextField = ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&p[ifd0], order);
        if (!(p.size() > nextField + 4))
            return false;
        const uint32_t next = GetExifLong(&p[nextField], order);
        if (next == 0)
            return false;
        const uint64_t ifd1 = exif::Base + uint64_t{next};
        if (ifd1 >= p.size())
            return false;

        // Camera files often keep the maker note or the Interop IFD after IFD1, and IFD1 may even
        // lie before IFD0: cutting there would lose them, so IFD1 is then only unlinked.
        const bool keepTail = TDataAfterCut(p, order, ifd1).Found(ifd0);
        std::fill_n(p.begin() + static_cast<ptrdiff_t>(nextField), 4, uint8_t{0});
        if (!keepTail) {
            p.resize(static_cast<size_t>(ifd1));
            const size_t length = p.size() + 2;
            m.LengthHi = static_cast<uint8_t>(length >> 8);
            m.LengthLo = static_cast<uint8_t>(length);
        }
        return true;
    }
    return false;
}

bool ReplaceExifThumbnail(tJPegStructure& Structure, const std::vector<uint8_t>& Jpeg)
{
    if (!Structure.Valid || Jpeg.empty())
        return false;
    for (tmarker& m : Structure.Markers) {
        if (!exif::IsExifSegment(m))
            continue;
        const std::vector<uint8_t>& p = m.Data;
        TExifByteOrder order = eoMotorola;
        if (!exif::GoodHeader(p, order))
            continue;
        const uint64_t ifd0 = exif::Base + uint64_t{GetExifLong(&p[10], order)};
        if (!Inside(p, ifd0, 2))
            return false;
        const uint64_t nextField = ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&p[ifd0], order);
        if (!Inside(p, nextField, 4))
            return false;
        const uint32_t next = GetExifLong(&p[nextField], order);
        if (next == 0)
            return false;
        const uint64_t ifd1 = exif::Base + uint64_t{next};
        if (!Inside(p, ifd1, 2))
            return false;
        const uint32_t count = GetExifWord(&p[ifd1], order);
        const uint64_t ifd1End = ifd1 + 2 + uint64_t{exif::EntrySize} * count;
        if (!Inside(p, ifd1, ifd1End - ifd1))
            return false;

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
        if (offset == 0 || length == 0 || !Inside(p, start, length))
            return false;

        // The old thumbnail's bytes are taken over only when it ends the payload and nothing the
        // IFDs point at (IFD1 and its values included) lies from its start on; otherwise the new
        // one goes behind everything and the old bytes stay, unreferenced, so that nothing moves.
        const bool chained = Inside(p, ifd1End, 4) && GetExifLong(&p[ifd1End], order) != 0;
        TDataAfterCut after(p, order, start);
        const bool last =
            start + length == p.size() && !chained && !after.Found(ifd0) && !after.Found(ifd1);
        const uint64_t at = last ? start : p.size();
        // The length field counts itself: a payload has at most 65533 bytes.
        if (at + Jpeg.size() > 0xFFFF - 2)
            return false;

        std::vector<uint8_t>& q = m.Data;
        q.resize(static_cast<size_t>(at));
        q.insert(q.end(), Jpeg.begin(), Jpeg.end());
        auto putLong = [&](uint64_t Entry, uint32_t Value) {
            uint8_t* f = &q[Entry + 8];
            for (int i = 0; i < 4; ++i)
                f[i] = static_cast<uint8_t>(Value >> (order == eoIntel ? 8 * i : 8 * (3 - i)));
        };
        putLong(offsetEntry, static_cast<uint32_t>(at - exif::Base));
        putLong(lengthEntry, static_cast<uint32_t>(Jpeg.size()));
        const size_t total = q.size() + 2;
        m.LengthHi = static_cast<uint8_t>(total >> 8);
        m.LengthLo = static_cast<uint8_t>(total);
        return true;
    }
    return false;
}

bool SetIfd0Value(uint8_t Value, uint16_t Tag, tJPegStructure& Structure)
{
    if (!Structure.Valid)
        return false;
    for (tmarker& m : Structure.Markers) {
        TExifByteOrder order = eoMotorola;
        if (!exif::IsExifSegment(m) || !exif::GoodHeader(m.Data, order))
            continue;
        std::vector<uint8_t>& p = m.Data;
        if (!(p.size() > exif::HeaderSize))
            return false;
        uint64_t pos = exif::Base + uint64_t{GetExifLong(&p[10], order)};
        if (!(p.size() > pos + 2))
            return false;
        const uint32_t count = GetExifWord(&p[pos], order);
        pos += 2;
        for (uint32_t i = 0; i < count; ++i, pos += exif::EntrySize) {
            if (!(p.size() > pos + exif::EntrySize))
                return false;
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
            return true;
        }
        return false;
    }
    return false;
}
