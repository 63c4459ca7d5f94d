// A filter plug-in run over a 24-megapixel photo: the host copies every band of 64 rows into an input
// and an output tile and writes each output tile back, as the plug-in command does for an invert filter.
#include <benchmark/benchmark.h>

#include "PSFilterHost.h"
#include "PSPIPL.h"
#include "Raster32.h"

namespace {

constexpr int PhotoW = 6000;
constexpr int PhotoH = 4000;

void BM_InvertPluginRun(benchmark::State& State)
{
#ifdef PIXTA_INVERT_MODULE
    InitRaster32();
    TPSPluginList list;
    list.AddPluginFile(PIXTA_INVERT_MODULE);
    if (list.Count() != 1) {
        State.SkipWithError("the invert test plug-in is missing");
        return;
    }
    TBitmap32 photo;
    photo.SetSize(PhotoW, PhotoH);
    TColor32* p = photo.Bits();
    for (size_t i = 0; i < static_cast<size_t>(PhotoW) * PhotoH; ++i)
        p[i] = 0xFF000000u | static_cast<TColor32>(i * 2654435761u >> 8);
    TPSFilterHost host;
    host.LoadPlugin(*list.GetPlugin(0));
    for (auto _ : State) {
        host.InBuffer()->Assign(&photo);
        host.Buffer = &photo;
        benchmark::DoNotOptimize(host.Execute());
    }
    host.UnloadPlugin();
    State.SetItemsProcessed(State.iterations() * int64_t{PhotoW} * PhotoH);
    State.SetBytesProcessed(State.iterations() * int64_t{PhotoW} * PhotoH * 4);
#else
    State.SkipWithError("built without the test plug-ins");
#endif
}
BENCHMARK(BM_InvertPluginRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
