// Scaling a picture that arrives row by row, top first (a decode that never holds the picture
// whole), into what the resampler makes of the whole picture.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Raster32Transforms.h"

// The first pass of a separable scale, fed with the source rows one at a time, top first: each
// destination row's vertical sums (four 32-bit channel sums a source column, blue first) are made
// as its source rows go by and handed to Finish once its last one has, so only the sums of the
// destination rows under way are held, never the source. The sums wrap as 32-bit integers do, so a
// finish that reads them as signed gets what a signed pass makes.
class TRowSums {
public:
    // Destination row j sums source rows Pos[e] x Weight[e] for e in Start[j] .. Start[j+1]-1;
    // each row's positions lie between its Min and Max, and both grow with j.
    using TFinish = std::function<void(int Row, const uint32_t* Sums)>;
    TRowSums(int SourceWidth, std::vector<int32_t> Start, std::vector<int32_t> Pos, std::vector<int32_t> Weight,
             std::vector<int32_t> Min, std::vector<int32_t> Max, TFinish Finish);
    // Source row Row (rows come in order, each once) of SourceWidth pixels.
    void Add(int Row, const uint32_t* Pixels);
    // Part of source row Row as an interlaced picture's pass brings it: pixels First, First + Step,
    // ... (Count of them) of Pixels, a row SourceWidth wide. Each pixel comes once, the rows in any
    // order; every destination row takes parts from the first pass to the last, so the sums of all
    // of them are held (each from its first part on) until FinishAll hands them over, top first,
    // once every part is in. Not to be mixed with Add.
    void AddPart(int Row, const uint32_t* Pixels, int First, int Step, int Count);
    void FinishAll();
    // The most destination rows whose sums such a table holds at once.
    static int PeakRows(const std::vector<int32_t>& Min, const std::vector<int32_t>& Max);

private:
    int FWidth;
    std::vector<int32_t> FStart, FPos, FWeight, FMin, FMax;
    TFinish FFinish;
    int FFirst = 0;  // the first destination row not finished
    std::deque<std::vector<uint32_t>> FSums;  // rows FFirst, FFirst + 1, ... begun
    std::vector<std::vector<uint32_t>> FSpare;
    std::vector<std::vector<uint32_t>> FAll;  // by parts: every row's sums, empty until its first part
};

// What StretchTransfer makes of a whole SrcWidth x SrcHeight source into DstRect of Dst (opaque,
// clipped to Dst) when it resamples, made from the source's rows as they arrive (TRowSums), without
// the source ever being whole. For a reduction on both axes the pixels are the same; an enlargement
// with Lanczos was seen to differ in some pixels and is not taken this way (the sheet's cells use it
// for reductions only).
class TResampleFromRows {
public:
    TResampleFromRows(TBitmap32& Dst, const TRect& DstRect, int SrcWidth, int SrcHeight, TStretchFilter Filter);
    void Row(int Y, const TColor32* Line);
    // The same from the parts of rows an interlaced picture's passes bring (TRowSums::AddPart), then
    // Finish once every part is in: the same pixels, holding the sums of every destination row.
    void Part(int Y, const TColor32* Line, int First, int Step, int Count);
    void Finish();
    // StretchTransfer takes its resampler for this source, rectangle and filter (not a copy, the
    // nearest pixel or the bilinear enlarger): only then does this class make what it makes.
    static bool Resamples(int SrcWidth, int SrcHeight, const TRect& DstRect, TStretchFilter Filter);
    // The most bytes an instance holds for that scale: its tables and the sums under way (of every
    // destination row, when made from parts).
    static uint64_t HeldBytes(int SrcWidth, int SrcHeight, const TRect& DstRect, TStretchFilter Filter,
                              bool FromParts = false);

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
