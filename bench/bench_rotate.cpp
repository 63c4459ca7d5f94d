// Turning and mirroring a 24-megapixel photo, as auto-rotation at load and the rotate commands do.
#include <benchmark/benchmark.h>

#include "Raster32.h"

namespace {

// Times quarter and half turns and horizontal and vertical mirroring of a 6000 by 4000 32-bit
// bitmap, in place and into a second bitmap. Every benchmark except the square one uses the one
// bitmap Photo() builds, so each starts from whatever state the ones before left it in.
constexpr int PhotoW = 6000;
constexpr int PhotoH = 4000;

TBitmap32& Photo()
{
    // Built on the first call and never freed, so the bitmap lasts the whole run; InitRaster32
    // runs before the first bitmap is made.
    static TBitmap32* photo = [] {
        InitRaster32();
        auto* b = new TBitmap32();
        b->SetSize(PhotoW, PhotoH);
        TColor32* p = b->Bits();
        // Each pixel gets the top byte 0xFF and a value spread from its index, so the picture is
        // not uniform.
        for (size_t i = 0; i < static_cast<size_t>(PhotoW) * PhotoH; ++i)
            p[i] = 0xFF000000u | static_cast<TColor32>(i * 2654435761u >> 8);
        return b;
    }();
    return *photo;
}

void SetPixelCounters(benchmark::State& State)
{
    // One iteration counts 6000 × 4000 = 24,000,000 pixels and, at 4 bytes each, 96,000,000 bytes.
    State.SetItemsProcessed(State.iterations() * int64_t{PhotoW} * PhotoH);
    State.SetBytesProcessed(State.iterations() * int64_t{PhotoW} * PhotoH * 4);
}

// In place, with a listener, as the image view's bitmap is turned.
void BM_Rotate90InPlace(benchmark::State& State)
{
    TBitmap32& b = Photo();
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    for (auto _ : State)
        b.Rotate90();
    // The listener holds the local counter by reference and the shared bitmap outlives this
    // function, so it is cleared before returning.
    b.OnChange = nullptr;
    benchmark::DoNotOptimize(changes);
    SetPixelCounters(State);
}
BENCHMARK(BM_Rotate90InPlace)->Unit(benchmark::kMillisecond);

void BM_Rotate270InPlace(benchmark::State& State)
{
    TBitmap32& b = Photo();
    for (auto _ : State)
        b.Rotate270();
    SetPixelCounters(State);
}
BENCHMARK(BM_Rotate270InPlace)->Unit(benchmark::kMillisecond);

void BM_Rotate90IntoTarget(benchmark::State& State)
{
    TBitmap32& b = Photo();
    TBitmap32 target;
    for (auto _ : State)
        b.Rotate90(&target);
    SetPixelCounters(State);
}
BENCHMARK(BM_Rotate90IntoTarget)->Unit(benchmark::kMillisecond);

void BM_Rotate90Square(benchmark::State& State)
{
    TBitmap32 b;
    // A bitmap of its own, 4000 × 4000 and left unfilled; only pixels are counted, 16,000,000 per
    // iteration.
    b.SetSize(PhotoH, PhotoH);
    for (auto _ : State)
        b.Rotate90();
    State.SetItemsProcessed(State.iterations() * int64_t{PhotoH} * PhotoH);
}
BENCHMARK(BM_Rotate90Square)->Unit(benchmark::kMillisecond);

void BM_Rotate180InPlace(benchmark::State& State)
{
    TBitmap32& b = Photo();
    for (auto _ : State)
        b.Rotate180();
    SetPixelCounters(State);
}
BENCHMARK(BM_Rotate180InPlace)->Unit(benchmark::kMillisecond);

void BM_FlipHorzInPlace(benchmark::State& State)
{
    TBitmap32& b = Photo();
    for (auto _ : State)
        b.FlipHorz();
    SetPixelCounters(State);
}
BENCHMARK(BM_FlipHorzInPlace)->Unit(benchmark::kMillisecond);

void BM_FlipVertInPlace(benchmark::State& State)
{
    TBitmap32& b = Photo();
    for (auto _ : State)
        b.FlipVert();
    SetPixelCounters(State);
}
BENCHMARK(BM_FlipVertInPlace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
