// What the look for a photo still arriving costs on the commonest road: a move of 200 photos (by
// rename within one file system, and by copy onto another) and a lossless rotation of 200 photos,
// all changed long ago, with the look ("Checked/") and with it switched off through its seam
// ("Unchecked/"), the same work on both sides. The photos are written anew for each rotation, so the
// clock the look measures by is set an hour ahead on both sides: every photo then counts as changed
// long ago, as a photographer's are.
//
// Then the main window (offscreen) at the waits themselves, in real time, with the window thread's
// waiter ("Waiter/": the event loop runs between the looks) and without it ("Plain/": the thread
// sleeps between them, as before the waiter; the command's shared bound stays on both sides):
// - TenArriving: a batch move of ten photos that another program is still copying in, a piece every
//   half second each; counters: the photos left (10), and the event loop's longest stall in ms
//   (goal: the whole batch at most 6 s, no stall over 100 ms).
// - CommonMove, CommonRotate, CommonLossless: 200 photos copied into the folder a moment ago (not
//   timed), then the batch move, the batch rotate or the lossless rotation of all of them; the
//   ratio Waiter : Plain is the cost of the waiter on the common road (goal: 1.0).
//
// Then the memory of files standing still (a command glances at its photos before the first, and a
// photo counts as still since the first look that found it as it is), against the memory switched off
// through its seam ("Forgetful/": each photo is first seen when its turn comes, as before):
// - AheadMove: a batch move of 200 photos copied in a moment ago whose times lie ahead of the clock,
//   as a card's from a camera on local time east of UTC (the clock the settling moment measures by is
//   a minute behind the system's, waits in real time); counter: the photos left. With the memory one
//   settling moment in all and none left; without it the bound and about 198 left.
// - LongAgoMove, LongAgoRotate, LongAgoLossless: 200 photos written long ago (the clock an hour
//   ahead), the batch move, the batch rotate, the lossless rotation; the ratio Memory : Forgetful is
//   what the glance costs on the commonest road (goal: 1.0).
// Interleave the pairs:
//     bench_settling --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchRatios.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "Dialogs.h"
#include "ExternalPrograms.h"
#include "FileOps.h"
#include "Files.h"
#include "Jpeg.h"
#include "Unit7_BatchRotate.h"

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

// ---- The waits in the window ----

using TClock = std::chrono::steady_clock;

// The window of one benchmark, with its photo folder and a prompter that answers the commands'
// questions as the user would (the start question, Yes to All at the overwrite question).
struct TWindowSide {
    TBenchWindow Window{"settling"};
    TScriptedPrompter Answers;
    TPrompter* Before;
    std::string Folder;
    // Plain: the window thread sleeps between the looks, as a thread without a waiter does.
    std::unique_ptr<TSettlingWaiterScope> NoWaiter;
    // Forgetful: the settling moment remembers no file, as before it did.
    explicit TWindowSide(bool Waiter, bool Memory = true, std::function<int64_t()> Clock = nullptr)
        : Before(SetPrompter(&Answers)), Folder(Window.Form().ProgramFolder + "photos/")
    {
        SetSettlingMemory(Memory);
        SetSettlingClock(std::move(Clock), nullptr);
        TForm1& f = Window.Form();
        if (f.Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1))
            f.Click(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1);
        if (!Waiter)
            NoWaiter = std::make_unique<TSettlingWaiterScope>(nullptr);
    }
    ~TWindowSide()
    {
        NoWaiter.reset();
        SetPrompter(Before);
        SetSettlingMemory(true);
        SetSettlingClock(nullptr, nullptr);
    }
    // The folder emptied and Count photos written into it, as a copy into the folder leaves them.
    void CopyIn(int Count, const std::vector<uint8_t>& Photo) const
    {
        std::system(("rm -rf '" + Folder + "'").c_str());
        ::mkdir(Folder.c_str(), 0755);
        for (int i = 0; i < Count; ++i)
            WriteFileAtomically(Folder + "photo" + std::to_string(i) + ".jpg", Photo);
    }
    // Lists the folder with every entry selected.
    void SelectAll()
    {
        TForm1& f = Window.Form();
        f.ChangeDirectory(Folder, true, false);
        f.ListBox1->selectAll();
    }
};

enum TRoad { rdMove, rdRotate, rdLossless };

// Runs the command over the selection; answers the longest time the window's event loop stood still
// meanwhile, in ms.
double RunCommand(TWindowSide& Side, TRoad Road)
{
    TForm1& f = Side.Window.Form();
    TClock::time_point last = TClock::now();
    double longest = 0;
    // A beat of a millisecond: the window thread still sleeps in between, as it would without it.
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const TClock::time_point now = TClock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    beat.start();
    switch (Road) {
    case rdMove:
        Side.Answers.MessageAnswers = {mrYes};
        f.Click(mi::BATCH_MoveallSelectedtonewFolder1);
        break;
    case rdRotate: {
        Side.Answers.MessageAnswers = {mrYesToAll};
        TForm7_batch_rotate dialog(&f, f.AbortRequested);
        dialog.show();
        dialog.BitBtn1Click(nullptr);
        break;
    }
    case rdLossless:
        f.Click(mi::RotateLosslessbyEXIF1);
        break;
    }
    beat.stop();
    const TClock::time_point now = TClock::now();
    return std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
}

// Ten photos that another program copies in, a piece of 64 KiB every half second each, for longer
// than the command takes; the batch move leaves them all.
void TenArriving(benchmark::State& State, bool Waiter)
{
    TWindowSide side(Waiter);
    const std::vector<uint8_t>& photo = CameraPhoto();
    constexpr size_t Piece = 64 * 1024;
    double longest = 0, left = 0;
    for (auto _ : State) {
        State.PauseTiming();
        side.CopyIn(0, photo);
        std::vector<std::string> names;
        for (int i = 0; i < 10; ++i) {
            names.push_back(side.Folder + "arriving" + std::to_string(i) + ".jpg");
            WriteFileAtomically(names.back(), photo.data(), Piece);
        }
        side.SelectAll();
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (size_t at = Piece; !done; at = (at + Piece) % (photo.size() - Piece)) {
                for (int i = 0; i < 50 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                for (const std::string& n : names) {
                    const int fd = ::open(n.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    if (fd >= 0) {
                        if (::write(fd, photo.data() + at, Piece) != static_cast<ssize_t>(Piece))
                            done = true;
                        ::close(fd);
                    }
                }
            }
        });
        State.ResumeTiming();
        longest = std::max(longest, RunCommand(side, rdMove));
        State.PauseTiming();
        done = true;
        writer.join();
        left = 0;
        for (const std::string& n : names)
            left += FileExists(n) ? 1 : 0;
        State.ResumeTiming();
    }
    State.counters["left"] = left;
    State.counters["stall_ms"] = longest;
}

// 200 photos copied in a moment ago, then the command over all of them.
void CommonRoad(benchmark::State& State, bool Waiter, TRoad Road)
{
    TWindowSide side(Waiter);
    double longest = 0;
    for (auto _ : State) {
        State.PauseTiming();
        side.CopyIn(Photos, CameraPhoto());
        side.SelectAll();
        State.ResumeTiming();
        longest = std::max(longest, RunCommand(side, Road));
    }
    State.counters["stall_ms"] = longest;
    State.SetItemsProcessed(State.iterations() * Photos);
}

int64_t MinuteBehind()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<int64_t>(ts.tv_sec) - 60) * INT64_C(1000000000) + ts.tv_nsec;
}

// 200 photos copied in a moment ago whose times lie ahead of the clock, then the batch move.
void AheadMove(benchmark::State& State, bool Memory)
{
    TWindowSide side(true, Memory, MinuteBehind);
    double left = 0;
    for (auto _ : State) {
        State.PauseTiming();
        side.CopyIn(Photos, CameraPhoto());
        side.SelectAll();
        State.ResumeTiming();
        RunCommand(side, rdMove);
        State.PauseTiming();
        left = 0;
        for (int i = 0; i < Photos; ++i)
            left += FileExists(side.Folder + "photo" + std::to_string(i) + ".jpg") ? 1 : 0;
        State.ResumeTiming();
    }
    State.counters["left"] = left;
    State.SetItemsProcessed(State.iterations() * Photos);
}

// 200 photos written long ago, then the command over all of them.
void LongAgo(benchmark::State& State, bool Memory, TRoad Road)
{
    TWindowSide side(true, Memory, HourAhead);
    for (auto _ : State) {
        State.PauseTiming();
        side.CopyIn(Photos, CameraPhoto());
        side.SelectAll();
        State.ResumeTiming();
        RunCommand(side, Road);
    }
    State.SetItemsProcessed(State.iterations() * Photos);
}

void BM_CheckedMoveByRename(benchmark::State& State) { Move(State, true, "/tmp"); }
void BM_UncheckedMoveByRename(benchmark::State& State) { Move(State, false, "/tmp"); }
void BM_CheckedMoveByCopy(benchmark::State& State) { Move(State, true, "/dev/shm"); }
void BM_UncheckedMoveByCopy(benchmark::State& State) { Move(State, false, "/dev/shm"); }
void BM_CheckedLosslessRotation(benchmark::State& State) { LosslessRotation(State, true); }
void BM_UncheckedLosslessRotation(benchmark::State& State) { LosslessRotation(State, false); }
void BM_WaiterTenArriving(benchmark::State& State) { TenArriving(State, true); }
void BM_PlainTenArriving(benchmark::State& State) { TenArriving(State, false); }
void BM_WaiterCommonMove(benchmark::State& State) { CommonRoad(State, true, rdMove); }
void BM_PlainCommonMove(benchmark::State& State) { CommonRoad(State, false, rdMove); }
void BM_WaiterCommonRotate(benchmark::State& State) { CommonRoad(State, true, rdRotate); }
void BM_PlainCommonRotate(benchmark::State& State) { CommonRoad(State, false, rdRotate); }
void BM_WaiterCommonLossless(benchmark::State& State) { CommonRoad(State, true, rdLossless); }
void BM_PlainCommonLossless(benchmark::State& State) { CommonRoad(State, false, rdLossless); }
void BM_MemoryAheadMove(benchmark::State& State) { AheadMove(State, true); }
void BM_ForgetfulAheadMove(benchmark::State& State) { AheadMove(State, false); }
void BM_MemoryLongAgoMove(benchmark::State& State) { LongAgo(State, true, rdMove); }
void BM_ForgetfulLongAgoMove(benchmark::State& State) { LongAgo(State, false, rdMove); }
void BM_MemoryLongAgoRotate(benchmark::State& State) { LongAgo(State, true, rdRotate); }
void BM_ForgetfulLongAgoRotate(benchmark::State& State) { LongAgo(State, false, rdRotate); }
void BM_MemoryLongAgoLossless(benchmark::State& State) { LongAgo(State, true, rdLossless); }
void BM_ForgetfulLongAgoLossless(benchmark::State& State) { LongAgo(State, false, rdLossless); }

}  // namespace

BENCHMARK(BM_CheckedMoveByRename)->Name("Checked/MoveByRename")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedMoveByRename)->Name("Unchecked/MoveByRename")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedMoveByCopy)->Name("Checked/MoveByCopy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedMoveByCopy)->Name("Unchecked/MoveByCopy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedLosslessRotation)->Name("Checked/LosslessRotation")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedLosslessRotation)->Name("Unchecked/LosslessRotation")->Unit(benchmark::kMillisecond);
// One command per iteration, seconds long: one iteration each, repeated.
BENCHMARK(BM_WaiterTenArriving)->Name("Waiter/TenArriving")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTenArriving)->Name("Plain/TenArriving")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaiterCommonMove)->Name("Waiter/CommonMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCommonMove)->Name("Plain/CommonMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaiterCommonRotate)->Name("Waiter/CommonRotate")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCommonRotate)->Name("Plain/CommonRotate")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaiterCommonLossless)->Name("Waiter/CommonLossless")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCommonLossless)->Name("Plain/CommonLossless")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAheadMove)->Name("Memory/AheadMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForgetfulAheadMove)->Name("Forgetful/AheadMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryLongAgoMove)->Name("Memory/LongAgoMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForgetfulLongAgoMove)->Name("Forgetful/LongAgoMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryLongAgoRotate)->Name("Memory/LongAgoRotate")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForgetfulLongAgoRotate)->Name("Forgetful/LongAgoRotate")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryLongAgoLossless)->Name("Memory/LongAgoLossless")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForgetfulLongAgoLossless)->Name("Forgetful/LongAgoLossless")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(Argc, Argv);
    RegisterPictureFormats();
    return RunBenchmarksWithRatios(Argc, Argv, {{"Checked/", "Unchecked/"}, {"Waiter/", "Plain/"}, {"Memory/", "Forgetful/"}});
}
