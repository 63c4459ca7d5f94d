// What the look for a photo still arriving costs on the commonest road: a move of 200 photos (by
// rename within one file system, and by copy onto another) and a lossless rotation of 200 photos,
// all changed long ago, with the look ("Checked/") and with it switched off through its seam
// ("Unchecked/"), the same work on both sides. Interleave the two:
//     bench_settling --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The photos are written anew for each rotation, so the clock the look measures by is set an hour
// ahead on both sides: every photo then counts as changed long ago, as a photographer's are.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BenchRatios.h"
#include "BenchSupport.h"
#include "ExternalPrograms.h"
#include "FileOps.h"
#include "Files.h"
#include "Jpeg.h"

namespace {

constexpr int Photos = 200;
constexpr int PhotoW = 1600;
constexpr int PhotoH = 1200;

// A 2-megapixel photo of grain over soft shading, with an EXIF segment whose orientation (6) asks
// for a quarter turn.
const std::vector<uint8_t>& CameraPhoto()
{
    static const std::vector<uint8_t> photo = [] {
        std::vector<uint32_t> px(static_cast<size_t>(PhotoW) * PhotoH);
        for (int y = 0; y < PhotoH; ++y)
            for (int x = 0; x < PhotoW; ++x) {
                const uint32_t grain = Hash(static_cast<uint32_t>(y) * PhotoW + x) & 31;
                const uint32_t r = 60 + 150 * y / PhotoH + grain, g = 90 + 100 * x / PhotoW + grain, b = 180 - grain;
                px[static_cast<size_t>(y) * PhotoW + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        std::vector<uint8_t> jpeg = TJPEGImage::EncodePixels(px.data(), PhotoW, PhotoH, 90);
        // "Exif\0\0", a little-endian TIFF header, one IFD with the orientation, no next IFD.
        const std::vector<uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0,
                                           8,    0,    0,    0,    1,   0,   0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                           6,    0,    0,    0,    0,   0,   0,    0};
        // After the JFIF segment that leads the encoder's output.
        const size_t at = jpeg.size() > 6 && jpeg[3] == 0xE0 ? 4 + (size_t(jpeg[4]) << 8 | jpeg[5]) : 2;
        jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(at), exif.begin(), exif.end());
        return jpeg;
    }();
    return photo;
}

int64_t HourAhead()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<int64_t>(ts.tv_sec) + 3600) * INT64_C(1000000000) + ts.tv_nsec;
}

struct TFolder {
    std::string Path;
    explicit TFolder(const char* Parent)
    {
        std::string templ = std::string(Parent) + "/pixta-bench-XXXXXX";
        if (::mkdtemp(templ.data()))
            Path = templ + "/";
    }
    ~TFolder()
    {
        if (!Path.empty())
            std::system(("rm -rf '" + Path + "'").c_str());
    }
    std::string File(int I) const { return Path + "photo" + std::to_string(I) + ".jpg"; }
};

// The look on or off for one benchmark, and the clock an hour ahead.
struct TSettlingSide {
    explicit TSettlingSide(bool Checked)
    {
        SetSettlingCheck(Checked);
        SetSettlingClock(HourAhead, nullptr);
    }
    ~TSettlingSide()
    {
        SetSettlingCheck(true);
        SetSettlingClock(nullptr, nullptr);
    }
};

// 200 photos moved from one folder to the other and back (400 moves per iteration).
void Move(benchmark::State& State, bool Checked, const char* OtherParent)
{
    TFolder here("/tmp"), there(OtherParent);
    if (here.Path.empty() || there.Path.empty()) {
        State.SkipWithError("no folder for the photos");
        return;
    }
    for (int i = 0; i < Photos; ++i)
        WriteFileAtomically(here.File(i), CameraPhoto());
    const TSettlingSide side(Checked);
    for (auto _ : State) {
        for (int i = 0; i < Photos; ++i)
            if (!MoveFileTo(here.File(i), there.File(i)))
                State.SkipWithError("a move failed");
        for (int i = 0; i < Photos; ++i)
            if (!MoveFileTo(there.File(i), here.File(i)))
                State.SkipWithError("a move failed");
    }
    State.SetItemsProcessed(State.iterations() * 2 * Photos);
}

// 200 photos turned upright by jpegtran and written back; the photos are put back between iterations.
void LosslessRotation(benchmark::State& State, bool Checked)
{
    TFolder folder("/tmp");
    const TSettlingSide side(Checked);
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < Photos; ++i)
            WriteFileAtomically(folder.File(i), CameraPhoto());
        State.ResumeTiming();
        for (int i = 0; i < Photos; ++i) {
            const TLosslessResult r = RotateJpegLosslessly(folder.File(i), "/usr/bin/jpegtran");
            if (r.Outcome != loRotated) {
                State.SkipWithError(("a rotation failed: " + r.Detail).c_str());
                break;
            }
        }
    }
    State.SetItemsProcessed(State.iterations() * Photos);
}

void BM_CheckedMoveByRename(benchmark::State& State) { Move(State, true, "/tmp"); }
void BM_UncheckedMoveByRename(benchmark::State& State) { Move(State, false, "/tmp"); }
void BM_CheckedMoveByCopy(benchmark::State& State) { Move(State, true, "/dev/shm"); }
void BM_UncheckedMoveByCopy(benchmark::State& State) { Move(State, false, "/dev/shm"); }
void BM_CheckedLosslessRotation(benchmark::State& State) { LosslessRotation(State, true); }
void BM_UncheckedLosslessRotation(benchmark::State& State) { LosslessRotation(State, false); }

}  // namespace

BENCHMARK(BM_CheckedMoveByRename)->Name("Checked/MoveByRename")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedMoveByRename)->Name("Unchecked/MoveByRename")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedMoveByCopy)->Name("Checked/MoveByCopy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedMoveByCopy)->Name("Unchecked/MoveByCopy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedLosslessRotation)->Name("Checked/LosslessRotation")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedLosslessRotation)->Name("Unchecked/LosslessRotation")->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv) { return RunBenchmarksWithRatios(Argc, Argv, {{"Checked/", "Unchecked/"}}); }
