// A hand-over during the first look at a large folder: the main window (offscreen, default
// settings) changes to a folder of 2,000 camera-like 24 MP JPEG photos without EXIF thumbnails and
// builds its sheet, each cell decoding its photo; once 30 cells are placed, the program is started a
// second time naming one of the photos (the real program: it hands the photo over through the
// single-instance socket and ends with 183). The time from that start to the photo shown (its
// image record) and to the view's next paint, beside the times to the sheet's end (its cells) and
// to the end of the look's command (the sheet shown whole).
//
// Each look runs in a process of its own confined to 1, 2 and 4 of the cores, ours alternating with
// a reference build of this same program (today's code), rounds in turning order; medians. Goal:
// the hand-over on any number of cores at most 1.1 times its time with one worker (the reference
// on two cores, where it starts one; ours on one core).
//
//   bench_handover [rounds [photos]] [--reference PROGRAM]     defaults: 5 2000
//
// The reference is this file built against the reference's tree by bench/reference (its
// CMakeLists.txt tells how). Both send the
// hand-over with this build's program (app/pixtalume beside bench/). Set PIXTA_BENCH_DATA to keep the
// photos between runs (about 17 GB for 2,000).
#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "pixtaOneInst.h"
#include "pixtaOneInstReceiver.h"

namespace {

using TClock = TLookClock;

constexpr int HandOverAtCell = 30;

// In the process started for it: the first look at Folder on Cores cores, and the hand-over of
// Folder + Photo by Sender started a second time. Prints the sheet's workers, the times (ms) from
// the second start to the sheet's end, to the photo shown and to its paint, the second start's exit
// code and the cells placed when it was started.
int HandOverOnce(int argc, char** argv, const std::string& Folder, int Cores, const std::string& Sender,
                 const std::string& Photo)
{
    if (!benchproc::ConfineLookTo(Cores))
        return 2;
    QApplication app(argc, argv);
    RegisterPictureFormats();
    char pattern[] = "/tmp/pixta-handover-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        return 2;
    const std::string runtime = made;
    int result = 2;
    {
        TBenchWindow window("handover");
        TForm1& form = window.Form();
        TInstanceLock instance;
        if (instance.Acquire(runtime) != irFirst) {
            std::fprintf(stderr, "the instance lock in %s was not taken\n", runtime.c_str());
            return 2;
        }
        THandOverReceiver receiver(runtime + "/Pixt4Lum3q2oo9zw.sock");
        receiver.OnHandOver = [&form](const std::vector<std::string>& Lines) { form.HandOverReceived(Lines); };
        QApplication::processEvents();

        std::atomic<int64_t> startedAt{0};
        std::atomic<int> exitCode{-1};
        std::thread second;
        int cellsAtStart = -1;
        TClock::time_point sheetEnded{}, lookEnded{}, shown{};
        const auto isShown = [&] { return form.MainImage.FileName == Photo && form.MainImage.Directory == Folder; };
        TPaintWatch paints(form.Image321, [&] { return startedAt != 0 && isShown(); });
        QEventLoop loop;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const TClock::time_point now = TClock::now();
            if (startedAt == 0) {
                if (form.ContactSheet.Building() && form.ProgressBar1->value() >= HandOverAtCell) {
                    cellsAtStart = form.ProgressBar1->value();
                    startedAt = now.time_since_epoch().count();
                    second = std::thread([&] {
                        const benchproc::TChild r = benchproc::RunConfined(
                            Sender, {Folder + Photo}, 0, {{"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "offscreen"}});
                        exitCode = r.ExitCode;
                    });
                }
                return;
            }
            if (sheetEnded == TClock::time_point{} && !form.ContactSheet.Building())
                sheetEnded = now;
            if (shown == TClock::time_point{} && isShown())
                shown = now;
            if (shown != TClock::time_point{} && paints.Painted != TClock::time_point{} && exitCode != -1)
                loop.quit();
        });
        watch.start();
        QTimer::singleShot(0, &form, [&] {
            form.RunCommand([&] { form.ChangeDirectory(Folder, true, true); });
            lookEnded = TClock::now();
        });
        // The sheet alone takes minutes: a hand-over that never comes ends the look after 10.
        QTimer::singleShot(600000, &loop, [&] { loop.quit(); });
        loop.exec();
        watch.stop();
        if (second.joinable())
            second.join();
        if (startedAt != 0 && shown != TClock::time_point{} && paints.Painted != TClock::time_point{}) {
            const TClock::time_point start{TClock::duration(startedAt.load())};
            std::printf("%d %.1f %.1f %.1f %.1f %d %d\n", TSheetCellQueue::DefaultWorkers(), Ms(sheetEnded - start),
                        Ms(lookEnded - start), Ms(shown - start), Ms(paints.Painted - start), exitCode.load(),
                        cellsAtStart);
            result = 0;
        } else {
            std::fprintf(stderr, "the hand-over was not seen (started %d, shown %d)\n", startedAt != 0 ? 1 : 0,
                         shown != TClock::time_point{} ? 1 : 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}

struct THandOver {
    int Workers = 0;
    double SheetEndMs = 0, LookEndMs = 0, ShownMs = 0, PaintMs = 0;
};

THandOver HandOver(const std::string& Program, const std::string& Folder, int Cores, const std::string& Sender,
                   const std::string& Photo)
{
    // The second start ends with 183, as the program does once it has handed its photo over.
    const benchproc::TFigures f = benchproc::RunLook(
        Program, {"--handover", Folder, std::to_string(Cores), Sender, Photo}, 7,
        "the hand-over of " + Program + " on " + std::to_string(Cores) + " cores",
        [](const benchproc::TFigures& F) { return F[5] == 183; });
    return {static_cast<int>(f[0]), f[1], f[2], f[3], f[4]};
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::string(argv[1]) == "--handover") {
        // Never the rounds: a look that misread its arguments would start looks of its own.
        if (argc != 6)
            return 2;
        return HandOverOnce(argc, argv, argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    }
    const benchproc::TRoundsArgs args = benchproc::RoundsArgs(argc, argv, 2000, HandOverAtCell + 10);
    if (!benchproc::AllowsCores(4))
        return 2;
    const std::string sender =
        std::filesystem::path(benchproc::OwnProgram()).parent_path().parent_path() / "app" / "pixtalume";
    const thumbfx::TPhotoFolder folder("plain", args.Photos, false);
    // A photo far down the list, so that the sheet has not come to it.
    const std::string photo = folder.Names()[static_cast<size_t>(args.Photos) * 3 / 4];
    using TSide = benchproc::TSide<THandOver>;
    std::vector<TSide> sides = benchproc::OursAndReference<THandOver>({1, 2, 4}, args.Reference);
    std::printf("hand-over of %s at cell %d of the first look at %d photos without EXIF thumbnails, %d rounds of "
                "interleaved looks; load average before: %s\n",
                photo.c_str(), HandOverAtCell, args.Photos, args.Rounds, benchproc::LoadAverage().c_str());
    benchproc::RunRounds(args.Rounds, sides,
                         [&](const TSide& S) { return HandOver(S.Program, folder.Path(), S.Cores, sender, photo); });
    std::printf("%-10s %5s %7s   from the second start to: %12s %12s %12s %12s\n", "", "cores", "workers",
                "sheet's end", "look's end", "photo shown", "its paint");
    const auto median = [](const TSide& S, double THandOver::*Field) { return StatsOf(benchproc::Figures(S, Field)); };
    for (const TSide& s : sides) {
        const TStats paint = median(s, &THandOver::PaintMs);
        std::printf("%-10s %5d %7d   %38.0f ms %9.0f ms %9.0f ms %9.0f ms (min %.0f, max %.0f)\n", s.What.c_str(),
                    s.Cores, s.Runs.back().Workers, median(s, &THandOver::SheetEndMs).Median,
                    median(s, &THandOver::LookEndMs).Median, median(s, &THandOver::ShownMs).Median, paint.Median,
                    paint.Min, paint.Max);
    }
    // Against one worker: ours on one core, and the reference on two, where it starts one.
    for (const TSide& one : sides) {
        if (one.Runs.back().Workers != 1)
            continue;
        for (const TSide& s : sides)
            if (s.What == "ours" && &s != &one)
                std::printf("ratio ours on %d cores (%d workers) : %s with one worker (%d cores) = %.2f   goal 1.1 at "
                            "most\n",
                            s.Cores, s.Runs.back().Workers, one.What.c_str(), one.Cores,
                            median(s, &THandOver::PaintMs).Median / median(one, &THandOver::PaintMs).Median);
    }
    std::printf("load average after: %s\n", benchproc::LoadAverage().c_str());
    return 0;
}
