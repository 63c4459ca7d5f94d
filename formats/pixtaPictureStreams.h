// Pictures inside other bytes: the JPEG, PNG and GIF streams a decoder could show, found wherever
// they begin in a run of bytes (a segment's payload, or what a run of base64 text decodes to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace previews {

// [Start, End) of some bytes.
struct TSpan {
    size_t Start = 0;
    size_t End = 0;
};

// Spans joined with more spans, sorted, where they meet made one.
std::vector<TSpan> Joined(std::vector<TSpan> Cuts, const std::vector<TSpan>& More = {});

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline bool IsGifSignature(const uint8_t* B)
{
    return std::memcmp(B, "GIF8", 4) == 0 && (B[4] == '7' || B[4] == '9') && B[5] == 'a';
}

// A picture stream found in some bytes: where it starts and ends, how many of its first bytes are
// its headers (which a stated length of it covers at least), and whether it ends as its format
// ends a picture (JPEG's end-of-image marker, PNG's IEND chunk, GIF's trailer) or runs on only as
// far as it holds.
struct TPictureStream {
    size_t Start = 0;
    size_t End = 0;
    size_t Header = 0;
    bool Whole = false;
};

// Finds the picture streams in a run of bytes:
// - JPEG: a start-of-image marker, marker segments whose lengths hold (fill bytes before a marker
//   too, but no other bytes between them, nor a marker without a length), a frame header and a scan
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

    // The finder of other bytes: what it found in the bytes before is forgotten, the memory it
    // took for that kept.
    void Reset(const uint8_t* Data, size_t Size);

    // Whether a picture stream starts at At.
    bool StartsAt(size_t At);

    // Whether a picture stream starts at At as far as these bytes tell, when they are the first
    // ones of a longer run: tlUntold when they end before the stream's headers do or before its
    // image data shows. Yes and no are the answers StartsAt gives over the whole run.
    enum TTold { tlNo, tlYes, tlUntold };
    TTold Tells(size_t At);

    // The streams that start from From on and before StartsBefore; they may run on past it.
    std::vector<TPictureStream> All(size_t From = 0, size_t StartsBefore = SIZE_MAX);

private:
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

    bool StreamAt(size_t At, TPictureStream& S);
    TTold Told(const TWalk& W) const;
    int64_t ScanStart(size_t Pos);
    std::pair<size_t, bool> ScanEnd(size_t Pos);
    std::pair<size_t, bool> WalkScan(size_t Pos) const;
    TStep Step(TWalkKind Kind, size_t P) const;
    TWalk Follow(TWalkKind Kind, size_t Pos);

    const uint8_t* D;
    size_t N;
    // The answer for a position and whether a frame header was met before it.
    std::unordered_map<size_t, int64_t> FMemo;
    std::vector<size_t> FPath;
    std::unordered_map<size_t, std::pair<size_t, bool>> FEnds;  // by where the scan data begins
    std::unordered_map<size_t, TWalk> FWalks;  // by position and kind of step
};

// The picture streams in some bytes, as spans of them.
std::vector<TSpan> PictureStreamsIn(const uint8_t* Data, size_t Size);
// Whether a picture stream begins in B from From on.
bool HoldsPictureStream(const std::vector<uint8_t>& B, size_t From);

}  // namespace previews
