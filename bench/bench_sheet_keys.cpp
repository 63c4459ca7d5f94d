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
#include <fstream>
#include <functional>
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

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

constexpr int EscAtCell = 40;

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// Notes the view's first paint once Due tells that it is the one waited for.
class TPaintWatch : public QObject {
public:
    TPaintWatch(QWidget* View, std::function<bool()> Due) : FDue(std::move(Due)) { View->installEventFilter(this); }
    TClock::time_point Painted{};

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint && Painted == TClock::time_point{} && FDue())
            Painted = TClock::now();
        return false;
    }

private:
    std::function<bool()> FDue;
};

// In the process started for it: the look at Folder on Cores cores with Esc during the sheet.
// Prints: workers, the probes' median and 99th percentile lateness (ms) before the Esc, the Esc to
// the sheet's end and to the next paint (ms), the cells placed by then.
int KeysOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (!benchproc::ConfineTo(Cores)) {
        std::fprintf(stderr, "cannot confine the process to %d cores\n", Cores);
        return 2;
    }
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
    const benchproc::TChild r = benchproc::RunConfined(Program, {"--keys", Folder, std::to_string(Cores)}, 0);
    TKeys k;
    int cells = 0;
    if (!r.Ran || std::sscanf(r.Output.c_str(), "%d %lf %lf %lf %lf %d", &k.Workers, &k.Median, &k.P99, &k.EscToEnd,
                              &k.EscToPaint, &cells) != 6) {
        std::fprintf(stderr, "the look of %s on %d cores failed: %s\n", Program.c_str(), Cores, r.Output.c_str());
        std::exit(2);
    }
    return k;
}

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    f >> a >> b >> c;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", a, b, c);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::string(argv[1]) == "--keys") {
        // Never the rounds: a look that misread its arguments would start looks of its own.
        if (argc != 4)
            return 2;
        return KeysOnce(argc, argv, argv[2], std::atoi(argv[3]));
    }
    std::vector<std::string> plain;
    std::string reference;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reference" && i + 1 < argc)
            reference = argv[++i];
        else
            plain.push_back(argv[i]);
    }
    const int rounds = !plain.empty() ? std::clamp(std::atoi(plain[0].c_str()), 1, 50) : 5;
    const int photos = plain.size() > 1 ? std::clamp(std::atoi(plain[1].c_str()), EscAtCell + 10, 100000) : 300;
    if (benchproc::AllowedCores().size() < 4) {
        std::fprintf(stderr, "needs 4 cores allowed\n");
        return 2;
    }
    const thumbfx::TPhotoFolder folder("plain", photos, false);
    struct TSide {
        std::string What, Program;
        int Cores;
        std::vector<TKeys> Runs;
    };
    std::vector<TSide> sides;
    for (const int c : {2, 4}) {
        sides.push_back({"ours", benchproc::OwnProgram(), c, {}});
        if (!reference.empty())
            sides.push_back({"reference", reference, c, {}});
    }
    std::printf("a sheet of %d photos without EXIF thumbnails, Esc at cell %d, %d rounds of interleaved looks; "
                "load average before: %s\n",
                photos, EscAtCell, rounds, LoadAverage().c_str());
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) {
            TSide& s = sides[(k + static_cast<size_t>(r)) % sides.size()];
            s.Runs.push_back(Keys(s.Program, folder.Path(), s.Cores));
        }
    std::printf("%-10s %5s %7s | window's answer during the sheet: %8s %8s | Esc to the end %8s, to the paint %8s\n", "",
                "cores", "workers", "median", "p99", "median", "median");
    for (const TSide& s : sides) {
        std::vector<double> med, p99, end, paint;
        for (const TKeys& k : s.Runs) {
            med.push_back(k.Median);
            p99.push_back(k.P99);
            end.push_back(k.EscToEnd);
            paint.push_back(k.EscToPaint);
        }
        std::printf("%-10s %5d %7d |                                  %6.2f ms %6.2f ms |                %6.1f ms           %6.1f ms"
                    "   (paint max %.1f)\n",
                    s.What.c_str(), s.Cores, s.Runs.back().Workers, StatsOf(med).Median, StatsOf(p99).Median,
                    StatsOf(end).Median, StatsOf(paint).Median, StatsOf(paint).Max);
    }
    for (const TSide& a : sides)
        for (const TSide& b : sides)
            if (a.What == "ours" && b.What != "ours" && a.Cores == b.Cores) {
                std::vector<double> paint, p99;
                for (size_t i = 0; i < a.Runs.size() && i < b.Runs.size(); ++i) {
                    paint.push_back(a.Runs[i].EscToPaint / b.Runs[i].EscToPaint);
                    p99.push_back(a.Runs[i].P99 / b.Runs[i].P99);
                }
                std::printf("ratio ours : reference on %d cores: Esc to paint %.2f (min %.2f, max %.2f), window's "
                            "answer p99 %.2f   goal: no worse (1.0)\n",
                            a.Cores, StatsOf(paint).Median, StatsOf(paint).Min, StatsOf(paint).Max, StatsOf(p99).Median);
            }
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}
