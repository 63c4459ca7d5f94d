// Decoding a 24-megapixel camera-sized JPEG through DrawToPixels (the road of the 32-bit bitmap's
// assignment) at every scale and performance setting, and encoding it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Files.h"
#include "Jpeg.h"
#include "Raster32.h"

namespace {

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;

// Smooth gradients, a few hard edges and sensor-like noise: compresses about as a camera photo does.
std::vector<uint32_t> PhotoLikePixels(int Width, int Height)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = 99;
    for (int y = 0; y < Height; ++y) {
        const double cy = std::cos(y * 0.004);
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 25) - 12;
            const int texture = static_cast<int>(24 * std::sin(x * 0.31) * std::sin(y * 0.27));
            int r = 60 + x * 150 / Width + texture, g = 80 + static_cast<int>(90 * cy), b = 110 + y * 120 / Height - texture;
            if (((x / 250) + (y / 250)) % 5 == 0) {
                r = 220;
                g -= 40;
            }
            r = std::clamp(r + noise, 0, 255);
            g = std::clamp(g + noise, 0, 255);
            b = std::clamp(b + noise, 0, 255);
            px[static_cast<size_t>(y) * Width + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return px;
}

std::string PhotoPath() { return "/tmp/pixta-bench-6000x4000.jpg"; }

void BM_DecodeToPixels(benchmark::State& State)
{
    const auto scale = static_cast<TJPEGScale>(State.range(0));
    const auto perf = static_cast<TJPEGPerformance>(State.range(1));
    TJPEGImage jpeg;
    jpeg.LoadFromFile(PhotoPath());
    jpeg.SetScale(scale);
    jpeg.SetPerformance(perf);
    std::vector<uint32_t> bits(static_cast<size_t>(jpeg.Width()) * jpeg.Height());
    for (auto _ : State) {
        jpeg.DrawToPixels(bits.data(), jpeg.Width(), jpeg.Height());
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * int64_t(PhotoWidth) * PhotoHeight);  // source pixels
    State.SetLabel(std::to_string(jpeg.Width()) + "x" + std::to_string(jpeg.Height()) +
                   (perf == jpBestSpeed ? " best speed" : " best quality"));
}
BENCHMARK(BM_DecodeToPixels)
    ->ArgNames({"scale", "speed"})
    ->ArgsProduct({{jsFullSize, jsHalf, jsQuarter, jsEighth}, {jpBestQuality, jpBestSpeed}})
    ->Unit(benchmark::kMillisecond);

// The road of every image open: the 32-bit bitmap takes the graphic over (size, decode, notifications).
void BM_DecodeIntoBitmap32(benchmark::State& State)
{
    const auto scale = static_cast<TJPEGScale>(State.range(0));
    TJPEGImage jpeg;
    jpeg.LoadFromFile(PhotoPath());
    jpeg.SetScale(scale);
    TBitmap32 bitmap;
    for (auto _ : State) {
        bitmap.Assign(&jpeg);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    State.SetLabel(std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()));
}
BENCHMARK(BM_DecodeIntoBitmap32)
    ->ArgName("scale")
    ->DenseRange(jsFullSize, jsEighth)
    ->Unit(benchmark::kMillisecond);

void BM_EncodePixels(benchmark::State& State)
{
    static const std::vector<uint32_t> px = PhotoLikePixels(PhotoWidth, PhotoHeight);
    size_t size = 0;
    for (auto _ : State) {
        const std::vector<uint8_t> data = TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, 90);
        size = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(PhotoWidth) * PhotoHeight);
    State.SetLabel(std::to_string(size / 1024) + " KiB at quality 90");
}
BENCHMARK(BM_EncodePixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The test photo is made once per run, before any benchmark.
    {
        const std::vector<uint32_t> px = PhotoLikePixels(PhotoWidth, PhotoHeight);
        WriteFileAtomically(PhotoPath(), TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, 92));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
