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
#include "RoadPhotos.h"
#include "Unit7_BatchRotate.h"

namespace {

constexpr int Photos = 200;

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
        SetSettlingClock(roadfx::HourAhead, nullptr);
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
        WriteFileAtomically(here.File(i), roadfx::PhotoToTurn());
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
            WriteFileAtomically(folder.File(i), roadfx::PhotoToTurn());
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
    std::string PhotoFile(int I) const { return Folder + "photo" + std::to_string(I) + ".jpg"; }
    // The folder emptied and Count photos written into it, as a copy into the folder leaves them.
    void CopyIn(int Count, const std::vector<uint8_t>& Photo) const
    {
        std::system(("rm -rf '" + Folder + "'").c_str());
        ::mkdir(Folder.c_str(), 0755);
        for (int i = 0; i < Count; ++i)
            WriteFileAtomically(PhotoFile(i), Photo);
    }
    // Lists the folder with every entry selected.
    void SelectAll()
    {
        TForm1& f = Window.Form();
        f.ChangeDirectory(Folder, true, false);
        f.ListBox1->selectAll();
    }
    // Before a command, not timed: Photos photos copied in a moment ago, all of them selected.
    void CopyInAndSelectAll(benchmark::State& State)
    {
        State.PauseTiming();
        CopyIn(Photos, roadfx::PhotoToTurn());
        SelectAll();
        State.ResumeTiming();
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
    const std::vector<uint8_t>& photo = roadfx::PhotoToTurn();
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
        side.CopyInAndSelectAll(State);
        longest = std::max(longest, RunCommand(side, Road));
    }
    State.counters["stall_ms"] = longest;
    State.SetItemsProcessed(State.iterations() * Photos);
}

int64_t MinuteBehind() { return roadfx::RealClockMovedBy(-60); }

// 200 photos copied in a moment ago whose times lie ahead of the clock, then the batch move.
void AheadMove(benchmark::State& State, bool Memory)
{
    TWindowSide side(true, Memory, MinuteBehind);
    double left = 0;
    for (auto _ : State) {
        side.CopyInAndSelectAll(State);
        RunCommand(side, rdMove);
        State.PauseTiming();
        left = 0;
        for (int i = 0; i < Photos; ++i)
            left += FileExists(side.PhotoFile(i)) ? 1 : 0;
        State.ResumeTiming();
    }
    State.counters["left"] = left;
    State.SetItemsProcessed(State.iterations() * Photos);
}

// 200 photos written long ago, then the command over all of them.
void LongAgo(benchmark::State& State, bool Memory, TRoad Road)
{
    TWindowSide side(true, Memory, roadfx::HourAhead);
    for (auto _ : State) {
        side.CopyInAndSelectAll(State);
        RunCommand(side, Road);
    }
    State.SetItemsProcessed(State.iterations() * Photos);
}

// Each road on its two sides, the first with the look, the waiter or the memory, the second without;
// a road of one command per iteration, seconds long, runs one iteration each, repeated.
void RegisterRoads()
{
    using TRun = std::function<void(benchmark::State&, bool)>;
    const auto common = [](TRoad Road) -> TRun {
        return [Road](benchmark::State& S, bool On) { CommonRoad(S, On, Road); };
    };
    const auto longAgo = [](TRoad Road) -> TRun {
        return [Road](benchmark::State& S, bool On) { LongAgo(S, On, Road); };
    };
    const struct {
        const char *With, *Without, *Road;
        TRun Run;
        bool Once;
    } roads[] = {
        {"Checked", "Unchecked", "MoveByRename", [](benchmark::State& S, bool On) { Move(S, On, "/tmp"); }, false},
        {"Checked", "Unchecked", "MoveByCopy", [](benchmark::State& S, bool On) { Move(S, On, "/dev/shm"); }, false},
        {"Checked", "Unchecked", "LosslessRotation", LosslessRotation, false},
        {"Waiter", "Plain", "TenArriving", TenArriving, true},
        {"Waiter", "Plain", "CommonMove", common(rdMove), true},
        {"Waiter", "Plain", "CommonRotate", common(rdRotate), true},
        {"Waiter", "Plain", "CommonLossless", common(rdLossless), true},
        {"Memory", "Forgetful", "AheadMove", AheadMove, true},
        {"Memory", "Forgetful", "LongAgoMove", longAgo(rdMove), true},
        {"Memory", "Forgetful", "LongAgoRotate", longAgo(rdRotate), true},
        {"Memory", "Forgetful", "LongAgoLossless", longAgo(rdLossless), true},
    };
    for (const auto& r : roads)
        for (const bool on : {true, false}) {
            const std::string name = std::string(on ? r.With : r.Without) + "/" + r.Road;
            benchmark::internal::Benchmark* b =
                benchmark::RegisterBenchmark(name.c_str(), [run = r.Run, on](benchmark::State& S) { run(S, on); });
            b->Unit(benchmark::kMillisecond);
            if (r.Once)
                b->Iterations(1)->UseRealTime();
        }
}

}  // namespace

int main(int Argc, char** Argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(Argc, Argv);
    RegisterPictureFormats();
    RegisterRoads();
    return RunBenchmarksWithRatios(Argc, Argv, {{"Checked/", "Unchecked/"}, {"Waiter/", "Plain/"}, {"Memory/", "Forgetful/"}});
}
