// Removing from XMP packets the pictures they hold (their thumbnails and every value whose base64
// text holds a picture) or the names of the parts after the main picture's end, from the main
// packet and from extended XMP however its pieces lie; the rest of each packet stays as it was.
#include "pixtaXmpPictures.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pixtaBase64Pictures.h"
#include "pixtaPictureStreams.h"
#include "pixtaSegmentEdit.h"

namespace previews {

namespace {

constexpr std::string_view XmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view ExtendedXmpId{"http://ns.adobe.com/xmp/extension/\0", 35};
// Extended XMP: identifier, the digest of the whole extension in hexadecimal, its length and this
// piece's offset in it.
constexpr size_t XmpGuidSize = 32;
constexpr size_t ExtendedXmpHeader = ExtendedXmpId.size() + XmpGuidSize + 4 + 4;
constexpr size_t ExtendedXmpPiece = MaxPayload - ExtendedXmpHeader;
// Elements nested deeper than any XMP packet nests them make the packet one the filter does not follow.
constexpr size_t MaxXmpDepth = 256;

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
// What names the parts after the main picture's end: a motion photo's properties (MicroVideo* in
// the old form, MotionPhoto* in the new one), every property of the gain-map description, and the
// items of a container directory, each of which is one part of the file, the first the primary
// picture.
constexpr std::string_view CameraNamespace{"http://ns.google.com/photos/1.0/camera/"};
constexpr std::string_view MotionPhotoPrefixes[] = {"MicroVideo", "MotionPhoto"};
constexpr std::string_view GainMapNamespace{"http://ns.adobe.com/hdr-gain-map/1.0/"};
constexpr TXmpName ContainerDirectory{"http://ns.google.com/photos/1.0/container/", "Directory"};
constexpr TXmpName ItemSemantic{"http://ns.google.com/photos/1.0/container/item/", "Semantic"};
constexpr TXmpName ListItem{"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "li"};
constexpr std::string_view PrimaryItem{"Primary"};

// What a pass over a packet cuts out of it.
enum TXmpCut : uint8_t { xcPictures, xcNamesAfterEnd };
bool IsXmlSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }
bool EndsXmlName(char C) { return IsXmlSpace(C) || C == '/' || C == '>' || C == '='; }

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
        size_t cut = 0;
        for (const TSpan& c : Cuts)
            cut += (c.End - c.Start) * FUnit;
        std::string out;
        out.reserve(FRaw.size() - std::min(cut, FRaw.size()));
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

// Cuts the properties that hold pictures, or those that name the parts after the end, out of an
// XMP packet and leaves every other byte as it was. The packet is followed as XML with its
// namespace declarations in scope; a packet that is no such XML (unclosed, crossed or too deeply
// nested elements, a document type) is refused.
class TXmpFilter {
public:
    // Follows the packet; false when it is no XML the filter follows. Cuts() then tells what to cut.
    // Runs are the packet's runs of picture text (PictureRunsIn): a value holds a picture when one
    // of them begins in it, as the quotes or the tags around a value end every run.
    bool Run(std::string_view X, const std::vector<TSpan>& Runs, TXmpCut What)
    {
        FRuns = &Runs;
        FWhat = What;
        FCuts.clear();
        FStack.clear();
        FItems.clear();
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

    // Where an element stands in a container directory.
    enum TRole : uint8_t { roNone, roDirectory, roList, roItem };

    struct TElement {
        std::string_view Name;
        size_t Start = 0;         // of its "<"
        size_t ContentStart = 0;  // after its start tag
        size_t Bound = 0;         // namespace bindings in scope before it
        size_t TextEnd = 0;       // where its first child begins, or 0 while it has none
        TRole Role = roNone;
        bool Primary = false;     // an item that says it is the primary picture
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

    // The namespace and local name of a qualified name; a name without prefix is in the default
    // namespace for an element and in none for an attribute (false then, as for an unbound prefix).
    bool Resolve(std::string_view Name, bool Element, TXmpName& Out)
    {
        const size_t colon = Name.find(':');
        if (colon == std::string_view::npos && !Element)
            return false;
        const std::string prefix(colon == std::string_view::npos ? std::string_view{} : Name.substr(0, colon));
        const auto it = FBindings.find(prefix);
        if (it == FBindings.end() || it->second.empty())
            return false;
        Out = {it->second.back(), colon == std::string_view::npos ? Name : Name.substr(colon + 1)};
        return true;
    }

    bool IsName(std::string_view Name, bool Element, const TXmpName& What)
    {
        TXmpName n;
        return Resolve(Name, Element, n) && n.Namespace == What.Namespace && n.Local == What.Local;
    }

    // Whether a qualified name names a property this pass cuts whole: one that holds a picture, or
    // one that names the parts after the end.
    bool IsCutProperty(std::string_view Name, bool Element)
    {
        TXmpName n;
        if (!Resolve(Name, Element, n))
            return false;
        if (FWhat == xcPictures)
            return std::any_of(std::begin(PictureProperties), std::end(PictureProperties),
                               [&](const TXmpName& p) { return p.Namespace == n.Namespace && p.Local == n.Local; });
        return n.Namespace == GainMapNamespace ||
               (n.Namespace == CameraNamespace &&
                std::any_of(std::begin(MotionPhotoPrefixes), std::end(MotionPhotoPrefixes),
                            [&](std::string_view P) { return n.Local.starts_with(P); }));
    }

    // The role in a container directory of an element named Name that begins under the open ones.
    TRole RoleOf(std::string_view Name)
    {
        if (FWhat != xcNamesAfterEnd)
            return roNone;
        if (IsName(Name, true, ContainerDirectory))
            return roDirectory;
        const TRole parent = FStack.empty() ? roNone : FStack.back().Role;
        if (parent == roDirectory)
            return roList;
        if (parent == roList && IsName(Name, true, ListItem))
            return roItem;
        return roNone;
    }

    static std::string_view Trimmed(std::string_view S)
    {
        while (!S.empty() && IsXmlSpace(S.front()))
            S.remove_prefix(1);
        while (!S.empty() && IsXmlSpace(S.back()))
            S.remove_suffix(1);
        return S;
    }

    // Whether a run of picture text begins in Part of the packet X.
    bool HoldsRun(std::string_view X, std::string_view Part) const
    {
        const size_t from = static_cast<size_t>(Part.data() - X.data()), to = from + Part.size();
        const auto it = std::partition_point(FRuns->begin(), FRuns->end(), [&](const TSpan& R) { return R.Start < from; });
        return it != FRuns->end() && it->Start < to;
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
        TRole role = roNone;
        // An item is the primary picture's when it, or what it holds, says so.
        bool primary = false;
        if (FRemoving == NotRemoving) {
            whole = IsCutProperty(name, true);
            role = whole ? roNone : RoleOf(name);
            if (!whole)
                for (const TAttribute& a : FAttributes) {
                    if (IsNamespaceDeclaration(a.Name))
                        continue;
                    if (IsCutProperty(a.Name, false) || (FWhat == xcPictures && HoldsRun(X, a.Value)))
                        Cut(a.From, a.End);
                    else if (FWhat == xcNamesAfterEnd && a.Value == PrimaryItem && IsName(a.Name, false, ItemSemantic))
                        primary = true;
                }
        }
        if (primary && role != roItem && !FItems.empty())
            FStack[FItems.back()].Primary = true;
        if (empty) {
            if (whole || (role == roItem && !primary))
                Cut(LineStart(X, Lt), p);
            Unbind(bound);
        } else {
            if (whole)
                FRemoving = FStack.size();
            if (role == roItem)
                FItems.push_back(FStack.size());
            FStack.push_back({name, Lt, p, bound, 0, role, role == roItem && primary});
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
        // The text before any child counts, so that an element does not hide a value behind a child.
        const std::string_view text = X.substr(e.ContentStart, (e.TextEnd == 0 ? Lt : e.TextEnd) - e.ContentStart);
        if (e.Role == roItem)
            FItems.pop_back();
        const bool free = FRemoving == NotRemoving;
        // A value that is a picture, or an item that is a part of the file after the primary picture.
        if (FRemoving == depth || (free && FWhat == xcPictures && HoldsRun(X, text)) ||
            (free && e.Role == roItem && !e.Primary))
            Cut(LineStart(X, e.Start), gt + 1);
        else if (free && !FItems.empty() && Trimmed(text) == PrimaryItem && IsName(e.Name, true, ItemSemantic))
            FStack[FItems.back()].Primary = true;
        if (FRemoving == depth)
            FRemoving = NotRemoving;
        Unbind(e.Bound);
        FStack.pop_back();
        Pos = gt + 1;
        return true;
    }

    const std::vector<TSpan>* FRuns = nullptr;
    TXmpCut FWhat = xcPictures;
    std::vector<TSpan> FCuts;
    std::vector<TElement> FStack;
    std::vector<size_t> FItems;  // the places in FStack of the directory items open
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
        // Put together in one go: the extension is no longer than the length it states, nor than
        // its pieces.
        size_t bytes = 0;
        for (const auto& [offset, i] : x.Pieces)
            bytes += markers[i].Data.size() - ExtendedXmpHeader;
        x.Whole.reserve(std::min<size_t>(total, bytes));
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

// What to cut from a packet's text: the properties the filter finds, and for pictures every run of
// base64 picture text left anywhere (a comment, text beside a child, a packet the filter cannot
// follow, whose other properties then stay).
std::vector<TSpan> CutsOf(TXmpFilter& Filter, std::string_view Text, TXmpCut What)
{
    std::vector<TSpan> runs = What == xcPictures ? PictureRunsIn(Text) : std::vector<TSpan>{};
    std::vector<TSpan> cuts;
    if (Filter.Run(Text, runs, What))
        cuts = Filter.Cuts();
    return Joined(std::move(cuts), runs);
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

// Cuts What out of every XMP packet among the segments, an extension's pieces written anew under
// the digest of their new content. An extension whose pieces do not make one text only loses its
// pictures' text: it cannot be followed as XML.
bool CutFromXmp(TSegmentEdit& Edit, TXmpCut What)
{
    std::vector<tmarker>& markers = Edit.Markers();
    bool changed = false;
    TXmpFilter filter;
    // The digests that name an extension which changed: the new one by the old.
    std::unordered_map<std::string, std::string> renamed;
    for (TExtendedXmp& x : ExtendedXmpOf(Edit)) {
        if (!x.Complete) {
            if (What == xcPictures)
                changed = BlankPictures(markers, x) || changed;
            continue;
        }
        const TXmpText text(x.Whole);
        const std::vector<TSpan> cuts = CutsOf(filter, text.Text(), What);
        if (cuts.empty())
            continue;
        const std::string filtered = text.Without(cuts);
        // The extension is named by the digest of its content: new content, new name.
        const std::string guid = XmpDigest(filtered);
        renamed.emplace(x.Guid, guid);
        // The pieces are segments as the first was, with bytes of their own.
        const tmarker& model = markers[x.Segments[0]];
        tmarker pattern;
        pattern.Prefix = model.Prefix;
        pattern.Code = model.Code;
        pattern.Kind = model.Kind;
        pattern.Index = model.Index;
        pattern.Valid = model.Valid;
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
        std::string filtered = text.Without(CutsOf(filter, text.Text(), What));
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

}  // namespace

bool RemoveXmpPictures(TSegmentEdit& Edit) { return CutFromXmp(Edit, xcPictures); }

bool RemoveXmpNamesAfterEnd(TSegmentEdit& Edit) { return CutFromXmp(Edit, xcNamesAfterEnd); }

}  // namespace previews
