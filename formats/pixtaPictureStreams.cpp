// Finding the JPEG, PNG and GIF streams a decoder could show in a run of bytes: each header walk
// and each chain of chunks, blocks or scan data walked once, whatever the bytes.
#include "pixtaPictureStreams.h"

#include <algorithm>

namespace previews {

namespace {

uint16_t Be16(const uint8_t* B) { return static_cast<uint16_t>(B[0] << 8 | B[1]); }
uint32_t Be32(const uint8_t* B) { return uint32_t{B[0]} << 24 | uint32_t{B[1]} << 16 | uint32_t{B[2]} << 8 | B[3]; }

bool IsFrameHeader(uint8_t Code) { return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC; }

// The signature and a whole IHDR chunk (length, type, 13 bytes of data, CRC).
constexpr size_t PngHeader = sizeof(PngSignature) + 8 + 13 + 4;
// "GIF87a" or "GIF89a" and the logical screen descriptor.
constexpr size_t GifHeader = 6 + 7;

constexpr int64_t Fails = -1;
// A header walk that ran into the end of the bytes.
constexpr int64_t RunsOut = -2;
// The steps of a header walk that is walked again rather than kept.
constexpr size_t ShortWalk = 16;

bool IsChunkType(const uint8_t* B)
{
    return std::all_of(B, B + 4, [](uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); });
}

// The first byte of each format's signature.
bool MayBegin(uint8_t B) { return B == 0xFF || B == PngSignature[0] || B == 'G'; }

// The first place from At on, before Last, whose byte may begin a stream; Last for none. Most
// bytes of a segment begin none: they are passed sixteen at a time.
size_t NextBeginning(const uint8_t* D, size_t At, size_t Last)
{
    using TBytes16 = uint8_t __attribute__((vector_size(16)));
    if (At >= Last)
        return At;
    for (; Last - At >= 16; At += 16) {
        TBytes16 b;
        std::memcpy(&b, D + At, sizeof b);
        const TBytes16 begins = (TBytes16)(b == 0xFF) | (TBytes16)(b == PngSignature[0]) | (TBytes16)(b == 'G');
        uint64_t halves[2];
        std::memcpy(halves, &begins, sizeof halves);
        if ((halves[0] | halves[1]) != 0)
            break;
    }
    while (At < Last && !MayBegin(D[At]))
        ++At;
    return At;
}

}  // namespace

void TPictureStreamFinder::Reset(const uint8_t* Data, size_t Size)
{
    D = Data;
    N = Size;
    // Most finders of a few bytes keep nothing.
    if (!FMemo.empty())
        FMemo.clear();
    FPath.clear();
    if (!FEnds.empty())
        FEnds.clear();
    if (!FWalks.empty())
        FWalks.clear();
}

bool TPictureStreamFinder::StartsAt(size_t At)
{
    TPictureStream s;
    return At < N && StreamAt(At, s);
}

std::vector<TPictureStream> TPictureStreamFinder::All(size_t From, size_t StartsBefore)
{
    std::vector<TPictureStream> streams;
    const size_t last = std::min(N, StartsBefore);
    for (size_t at = NextBeginning(D, From, last); at < last; at = NextBeginning(D, at, last)) {
        TPictureStream s;
        if (StreamAt(at, s)) {
            streams.push_back(s);
            at = s.End;
        } else {
            ++at;
        }
    }
    return streams;
}

bool TPictureStreamFinder::StreamAt(size_t At, TPictureStream& S)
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

TPictureStreamFinder::TTold TPictureStreamFinder::Tells(size_t At)
{
    if (At >= N)
        return tlUntold;
    const size_t left = N - At;
    const uint8_t b = D[At];
    if (b == 0xFF) {
        if (left < 2)
            return tlUntold;
        if (D[At + 1] != 0xD8)
            return tlNo;
        const int64_t scan = ScanStart(At + 2);
        return scan >= 0 ? tlYes : scan == RunsOut ? tlUntold : tlNo;
    }
    if (b == PngSignature[0]) {
        if (left < PngHeader)
            return tlUntold;
        if (std::memcmp(D + At, PngSignature, sizeof PngSignature) != 0 || Be32(D + At + 8) != 13 ||
            std::memcmp(D + At + 12, "IHDR", 4) != 0)
            return tlNo;
        return Told(Follow(wkPngChunk, At + PngHeader));
    }
    if (b == 'G') {
        if (left < GifHeader)
            return tlUntold;
        if (!IsGifSignature(D + At))
            return tlNo;
        const uint8_t flags = D[At + 10];
        const size_t table = (flags & 0x80) != 0 ? size_t{3} << ((flags & 7) + 1) : 0;
        if (table > left - GifHeader)
            return tlUntold;
        return Told(Follow(wkGifBlock, At + GifHeader + table));
    }
    return tlNo;
}

// An image met on the walk, or none before it ended as its format ends or breaks off, or none
// before the bytes ended (every step that runs out ends at N, and only such a step).
TPictureStreamFinder::TTold TPictureStreamFinder::Told(const TWalk& W) const
{
    return W.Image ? tlYes : W.End == N && !W.Whole ? tlUntold : tlNo;
}

// ---- JPEG ----

// Where the scan data begins when the marker segments from Pos on lead to a scan header with a
// frame header before it; Fails otherwise, or RunsOut when the bytes end on the way.
int64_t TPictureStreamFinder::ScanStart(size_t Pos)
{
    FPath.clear();
    size_t p = Pos;
    bool frame = false;
    int64_t result = Fails;
    for (;;) {
        if (p + 4 > N) {
            result = RunsOut;
            break;
        }
        if (D[p] != 0xFF)
            break;
        const uint8_t code = D[p + 1];
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9))
            break;
        const size_t length = Be16(D + p + 2);
        if (code != 0xFF && length < 2)
            break;
        if (code != 0xFF && length > N - p - 2) {
            result = RunsOut;
            break;
        }
        const size_t key = 2 * p + (frame ? 1 : 0);
        if (const auto known = FMemo.find(key); known != FMemo.end()) {
            result = known->second;
            break;
        }
        if (code == 0xFF) {  // a fill byte before a marker
            FPath.push_back(key);
            ++p;
            continue;
        }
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
        FPath.push_back(key);
        p += 2 + length;
    }
    // A walk of a few steps is as soon walked again as looked up: the answer is kept only for the
    // places of a longer one, so that every walk costs a few steps more than the places it is the
    // first to pass.
    if (FPath.size() > ShortWalk)
        for (const size_t key : FPath)
            FMemo[key] = result;
    return result;
}

// Where a stream whose scan data begins at Pos ends, and whether at its end-of-image marker:
// after that marker, before a marker no stream holds there, or at the end of the bytes. Crafted
// streams nested in each other's headers share one scan: it is walked once.
std::pair<size_t, bool> TPictureStreamFinder::ScanEnd(size_t Pos)
{
    const auto [known, fresh] = FEnds.try_emplace(Pos, std::pair<size_t, bool>{0, false});
    if (fresh)
        known->second = WalkScan(Pos);
    return known->second;
}

std::pair<size_t, bool> TPictureStreamFinder::WalkScan(size_t Pos) const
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

TPictureStreamFinder::TStep TPictureStreamFinder::Step(TWalkKind Kind, size_t P) const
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
TPictureStreamFinder::TWalk TPictureStreamFinder::Follow(TWalkKind Kind, size_t Pos)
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

std::vector<TSpan> PictureStreamsIn(const uint8_t* Data, size_t Size)
{
    std::vector<TSpan> spans;
    for (const TPictureStream& s : TPictureStreamFinder(Data, Size).All())
        spans.push_back({s.Start, s.End});
    return spans;
}

bool HoldsPictureStream(const std::vector<uint8_t>& B, size_t From)
{
    return From < B.size() && !PictureStreamsIn(B.data() + From, B.size() - From).empty();
}

std::vector<TSpan> Joined(std::vector<TSpan> Cuts, const std::vector<TSpan>& More)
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

}  // namespace previews
