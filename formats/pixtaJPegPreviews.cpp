// Removing the pictures that a JPEG's application and comment segments carry besides the main
// picture and the EXIF thumbnails: each container by its own layout (the XMP in pixtaXmpPictures),
// and every JPEG, PNG or GIF stream that is left cleared in place.
#include "pixtaJPegPreviews.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "pixtaExifLayout.h"
#include "pixtaPictureStreams.h"
#include "pixtaSegmentEdit.h"
#include "pixtaXmpPictures.h"

namespace {

using namespace previews;
using exif::Inside;
using exif::TypeBytes;

constexpr std::string_view JfifId{"JFIF\0", 5};
constexpr std::string_view JfxxId{"JFXX\0", 5};
constexpr std::string_view FlashPixId{"FPXR\0", 5};
constexpr std::string_view MultiPictureId{"MPF\0", 4};
constexpr std::string_view PhotoshopId{"Photoshop 3.0\0", 14};

// JFIF: identifier, version, units, two densities, then the thumbnail's width and height bytes.
constexpr size_t JfifThumbnailWidth = 12;
constexpr size_t JfifFixedSize = 14;
// FlashPix stream data: identifier, version, kind 2, the stream's index and the piece's offset.
constexpr uint8_t FlashPixStreamData = 2;
constexpr size_t FlashPixDataStart = 13;
// Photoshop's thumbnail resources: the old one (BGR data) and the current one.
constexpr uint16_t PhotoshopThumbnailOld = 0x0409;
constexpr uint16_t PhotoshopThumbnail = 0x040C;
// A maker note's own TIFF header (Nikon's) lies within its first bytes.
constexpr uint64_t MakerNoteHeaderReach = 32;
// The offsets of a SubIFDs entry followed.
constexpr uint32_t MaxSubIfds = 32;

bool IsApplicationOrComment(const tmarker& M) { return M.Valid && ((M.Code >= 0xE0 && M.Code <= 0xEF) || M.Code == 0xFE); }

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
    std::vector<std::pair<TEntryAt, uint64_t>> LengthsOf(const TPictureStream& S) const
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
        std::vector<TPictureStream> found;
        for (const TSpan& r : searched)
            for (TPictureStream s : finder.All(r.Start - exif::Base, r.End - exif::Base)) {
                s.Start += exif::Base;
                s.End += exif::Base;
                found.push_back(s);
            }
        std::vector<TSpan> rests;
        for (const TPictureStream& s : found) {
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
