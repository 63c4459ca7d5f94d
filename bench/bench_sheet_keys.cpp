// The window while a sheet decodes every photo: how fast it answers, and how fast a key press
// takes effect. The main window (offscreen, default settings) changes to a folder of camera-like
// 24 MP JPEG photos without EXIF thumbnails (each cell decodes its photo) and builds its sheet, in
// a process of its own confined to 2 and to 4 of the cores. Meanwhile a probe thread posts a call
// to the window's thread every 2 ms; how late each runs is how long the window would take to start
// on an event (medians and the 99th percentile of each look). Once 40 cells are placed, Esc is
// posted as the windowing system hands a key over; the time from it to the sheet's end (the window
// enabled again) and to the view's next paint after that is the key press to its paint.
//
// Against a reference build of this same program (the code before the workers ran on every core:
// goal no worse), looks alternating with ours in rounds whose order turns; medians of the per-round
// figures.
//
//   bench_sheet_keys [rounds [photos]] [--reference PROGRAM]     defaults: 5 300
//
// The reference is this file built against the reference's tree by bench/reference (its
// CMakeLists.txt tells how). Set
// PIXTA_BENCH_DATA to keep the photos between runs.
#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "ThumbFixtures.h"
#include "Unit1.h"
#include "WindowLooks.h"

namespace {

using TClock = TLookClock;

constexpr int EscAtCell = 40;

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// In the process started for it: the look at Folder on Cores cores with Esc during the sheet.
// Prints: workers, the probes' median and 99th percentile lateness (ms) before the Esc, the Esc to
// the sheet's end and to the next paint (ms), the cells placed by then.
int KeysOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (!benchproc::ConfineLookTo(Cores))
        return 2;
    QApplication app(argc, argv);
    RegisterPictureFormats();
    TBenchWindow window("sheetkeys");
    TForm1& form = window.Form();
    QApplication::processEvents();
    std::mutex lock;
    std::vector<double> lateness;  // under lock: probes while the sheet ran, before the Esc
    std::atomic<bool> probing{true}, escDue{false};
    std::atomic<int64_t> escAt{0};
    TClock::time_point ended{};
    int cellsAtEsc = -1;
    // The first paint of the view once the sheet has ended after the Esc.
    TPaintWatch paints(form.Image321, [&] { return escAt != 0 && !form.ContactSheet.Building(); });
    std::vector<std::unique_ptr<QEvent>> keys;
    QObject* keyTarget = nullptr;
    std::thread prober([&] {
        while (probing) {
            const TClock::time_point posted = TClock::now();
            if (escDue && escAt == 0) {
                // As the windowing system hands keys over: posted to the window, from outside.
                std::lock_guard<std::mutex> guard(lock);
                escAt = TClock::now().time_since_epoch().count();
                for (auto& k : keys)
                    QCoreApplication::postEvent(keyTarget, k.release());
            }
            QMetaObject::invokeMethod(
                &form,
                [&, posted] {
                    const TClock::time_point now = TClock::now();
                    const bool building = form.ContactSheet.Building();
                    if (building && escAt == 0) {
                        std::lock_guard<std::mutex> guard(lock);
                        lateness.push_back(Ms(now - posted));
                        if (!escDue && form.ProgressBar1->value() >= EscAtCell) {
                            keyTarget = form.focusWidget() ? static_cast<QObject*>(form.focusWidget()) : &form;
                            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
                                keys.push_back(std::make_unique<QKeyEvent>(t, Qt::Key_Escape, Qt::NoModifier));
                            cellsAtEsc = form.ProgressBar1->value();
                            escDue = true;
                        }
                    }
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The sheet's end, seen as soon as the window's thread is back in its own loop.
    QTimer end;
    end.setInterval(0);
    QObject::connect(&end, &QTimer::timeout, [&] {
        if (escAt != 0 && ended == TClock::time_point{} && !form.ContactSheet.Building() && form.isEnabled())
            ended = TClock::now();
    });
    end.start();
    form.ChangeDirectory(Folder, true, true);
    if (ended == TClock::time_point{} && escAt != 0)
        ended = TClock::now();
    // The paint that follows (the window repaints what the sheet's end changed).
    for (int i = 0; i < 200 && paints.Painted == TClock::time_point{}; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    probing = false;
    prober.join();
    end.stop();
    if (escAt == 0) {
        std::fprintf(stderr, "the sheet ended before %d cells\n", EscAtCell);
        return 2;
    }
    const TClock::time_point esc{TClock::duration(escAt.load())};
    std::lock_guard<std::mutex> guard(lock);
    std::printf("%d %.2f %.2f %.2f %.2f %d\n", TSheetCellQueue::DefaultWorkers(), Percentile(lateness, 0.5),
                Percentile(lateness, 0.99), Ms(ended - esc),
                paints.Painted == TClock::time_point{} ? -1.0 : Ms(paints.Painted - esc), cellsAtEsc);
    return 0;
}

struct TKeys {
    int Workers = 0;
    double Median = 0, P99 = 0, EscToEnd = 0, EscToPaint = 0;
};

TKeys Keys(const std::string& Program, const std::string& Folder, int Cores)
{
    const benchproc::TFigures f =
        benchproc::RunLook(Program, {"--keys", Folder, std::to_string(Cores)}, 6,
                           "the look of " + Program + " on " + std::to_string(Cores) + " cores");
    return {static_cast<int>(f[0]), f[1], f[2], f[3], f[4]};
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const benchproc::TBenchStart start = benchproc::StartBench(argc, argv, "keys", KeysOnce, 300, EscAtCell + 10, 4);
    if (!start.Go)
        return start.Code;
    const benchproc::TRoundsArgs& args = start.Args;
    const thumbfx::TPhotoFolder folder("plain", args.Photos, false);
    using TSide = benchproc::TSide<TKeys>;
    std::vector<TSide> sides = benchproc::OursAndReference<TKeys>({2, 4}, args.Reference);
    std::printf("a sheet of %d photos without EXIF thumbnails, Esc at cell %d, %d rounds of interleaved looks; "
                "load average before: %s\n",
                args.Photos, EscAtCell, args.Rounds, benchproc::LoadAverage().c_str());
    benchproc::RunRounds(args.Rounds, sides, [&](const TSide& S) { return Keys(S.Program, folder.Path(), S.Cores); });
    std::printf("%-10s %5s %7s | window's answer during the sheet: %8s %8s | Esc to the end %8s, to the paint %8s\n", "",
                "cores", "workers", "median", "p99", "median", "median");
    for (const TSide& s : sides) {
        const TStats paint = StatsOf(benchproc::Figures(s, &TKeys::EscToPaint));
        std::printf("%-10s %5d %7d |                                  %6.2f ms %6.2f ms |                %6.1f ms           %6.1f ms"
                    "   (paint max %.1f)\n",
                    s.What.c_str(), s.Cores, s.Runs.back().Workers,
                    StatsOf(benchproc::Figures(s, &TKeys::Median)).Median,
                    StatsOf(benchproc::Figures(s, &TKeys::P99)).Median,
                    StatsOf(benchproc::Figures(s, &TKeys::EscToEnd)).Median, paint.Median, paint.Max);
    }
    for (const TSide& a : sides)
        for (const TSide& b : sides)
            if (a.What == "ours" && b.What != "ours" && a.Cores == b.Cores) {
                const TStats paint = StatsOf(benchproc::RoundRatios(a, b, &TKeys::EscToPaint));
                std::printf("ratio ours : reference on %d cores: Esc to paint %.2f (min %.2f, max %.2f), window's "
                            "answer p99 %.2f   goal: no worse (1.0)\n",
                            a.Cores, paint.Median, paint.Min, paint.Max,
                            StatsOf(benchproc::RoundRatios(a, b, &TKeys::P99)).Median);
            }
    std::printf("load average after: %s\n", benchproc::LoadAverage().c_str());
    return 0;
}
