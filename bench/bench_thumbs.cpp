// Thumbnail preparation of a folder of camera-size JPEGs: the loader's per-file work (frame header
// and scale only) against opening each file whole, the first draw of an entry (1/8 decode and fit),
// and a whole loader run over the folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Files.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "ThumbLoaderCore.h"
#include "ThumbPicture.h"
#include "ThumbPreparer.h"
#include "pixtaJPegExif.h"

namespace {

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;
constexpr int FolderSize = 12;
constexpr int ListWidth = 286;

std::vector<uint32_t> PhotoLikePixels(int Width, int Height, uint32_t Seed)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = Seed;
    for (int y = 0; y < Height; ++y) {
        const double cy = std::cos(y * 0.004 + Seed);
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 25) - 12;
            const int texture = static_cast<int>(24 * std::sin(x * 0.31) * std::sin(y * 0.27));
            const int r = std::clamp(60 + x * 150 / Width + texture + noise, 0, 255);
            const int g = std::clamp(80 + static_cast<int>(90 * cy) + noise, 0, 255);
            const int b = std::clamp(110 + y * 120 / Height - texture + noise, 0, 255);
            px[static_cast<size_t>(y) * Width + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return px;
}

// A folder of camera-size photos, each with a 40 kB APP1 in front as cameras write it; made once.
const std::string& PhotoFolder()
{
    static const std::string folder = [] {
        const std::string dir = "/tmp/pixta-bench-thumbs-6000x4000/";
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> photo;
        for (int i = 0; i < FolderSize; ++i) {
            const std::string path = dir + "IMG_" + std::to_string(1000 + i) + ".JPG";
            if (FileExists(path))
                continue;
            if (photo.empty()) {
                const std::vector<uint32_t> px = PhotoLikePixels(PhotoWidth, PhotoHeight, 7);
                std::vector<uint8_t> jpeg = TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, 92);
                std::vector<uint8_t> app1 = {0xFF, 0xE1, 0x9C, 0x42, 'E', 'x', 'i', 'f', 0, 0};
                app1.resize(4 + 40000 - 2, 0x5A);
                photo.assign(jpeg.begin(), jpeg.begin() + 2);
                photo.insert(photo.end(), app1.begin(), app1.end());
                photo.insert(photo.end(), jpeg.begin() + 2, jpeg.end());
            }
            WriteFileAtomically(path, photo);
        }
        return dir;
    }();
    return folder;
}

std::vector<std::string> PhotoPaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < FolderSize; ++i)
        paths.push_back(PhotoFolder() + "IMG_" + std::to_string(1000 + i) + ".JPG");
    return paths;
}

// The loader's work per file: kind check, frame header, scale.
void BM_PrepareFolder(benchmark::State& State)
{
    const std::vector<std::string> paths = PhotoPaths();
    TFileThumbPreparer preparer;
    size_t held = 0;
    for (auto _ : State) {
        for (const std::string& p : paths) {
            auto item = preparer.Prepare(p, ListWidth);
            held = std::max(held, static_cast<TThumbPicture&>(*item).PixelBytes());
            benchmark::DoNotOptimize(item.get());
        }
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(paths.size()));
    State.counters["bytes_held_per_entry"] = static_cast<double>(held);
}

// For comparison: learning the size by loading each file whole into the JPEG graphic.
void BM_PrepareFolderByWholeFile(benchmark::State& State)
{
    const std::vector<std::string> paths = PhotoPaths();
    for (auto _ : State) {
        for (const std::string& p : paths) {
            TJPEGImage jpeg;
            jpeg.LoadFromFile(p);
            jpeg.SetScale(jsEighth);
            benchmark::DoNotOptimize(jpeg.Width());
        }
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(paths.size()));
}

// The main thread's share: the first draw of an entry decodes at 1/8 and fits the frame.
void BM_FirstDraw(benchmark::State& State)
{
    const std::vector<std::string> paths = PhotoPaths();
    TFileThumbPreparer preparer;
    size_t held = 0;
    for (auto _ : State) {
        State.PauseTiming();
        std::vector<std::unique_ptr<TThumbItem>> items;
        for (const std::string& p : paths)
            items.push_back(preparer.Prepare(p, ListWidth));
        State.ResumeTiming();
        for (auto& item : items) {
            auto& picture = static_cast<TThumbPicture&>(*item);
            benchmark::DoNotOptimize(picture.Pixels(ListWidth - 6));
            held = std::max(held, picture.PixelBytes());
        }
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(paths.size()));
    State.counters["bytes_held_per_entry"] = static_cast<double>(held);
}

// A whole loader run over the folder, on its own thread at its lowered priority.
void BM_LoaderRun(benchmark::State& State)
{
    TThumbJob job;
    job.Folder = PhotoFolder();
    for (int i = 0; i < FolderSize; ++i)
        job.Names.push_back("IMG_" + std::to_string(1000 + i) + ".JPG");
    job.ListWidth = ListWidth;
    auto preparer = std::make_shared<TFileThumbPreparer>();
    TThumbLoaderCore core;
    for (auto _ : State) {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        std::atomic<int> results{0};
        core.Start(
            job, preparer, [&](uint64_t, int, std::unique_ptr<TThumbItem>) { ++results; },
            [&](uint64_t, int, bool) {
                std::lock_guard<std::mutex> lock(m);
                finished = true;
                cv.notify_all();
            });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return finished; });
        benchmark::DoNotOptimize(results.load());
    }
    core.StopAndJoin();
    State.SetItemsProcessed(State.iterations() * FolderSize);
}

BENCHMARK(BM_PrepareFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareFolderByWholeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderRun)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPlatformPictureFormats();
    RegisterJpegFormats();
    PhotoFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
