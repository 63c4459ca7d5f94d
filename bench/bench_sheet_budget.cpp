// The contact sheet's shared decode budget against no budget, through the same code: the first look
// at a folder (the main window, offscreen, default settings, changes to the folder and builds its
// sheet) with the sheet's budget as it is, and with a budget no decode can fill (what the sheet did
// before it had one). Each look runs in a process of its own (this program started again), confined
// to four of the cores allowed, so the sheet starts four workers on both sides.
//
// Folders (made once; PIXTA_BENCH_DATA keeps them, else they are made under /tmp each run):
//   mixed   four 8000 x 6000 PNG pictures among forty camera-like 24 MP JPEG photos without EXIF
//           thumbnails (each cell decodes its photo); goal: at most 1.1 x the time without budget
//   png12   twelve 8000 x 6000 PNG pictures; goal: at most 1.2 x the time without budget, peak
//           resident memory (VmHWM, whole process) at most 420 MiB
// Rounds alternate the two sides (which one goes first changes each round); the ratio is the median
// of the per-round ratios.
//
//   bench_sheet_budget [rounds]     default 3
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "Processes.h"
#include "LargePictures.h"
#include "ThumbFixtures.h"
#include "Unit1.h"

namespace {

using largepics::AllowedCores;
using largepics::ConfineTo;
using largepics::OtherSide;
using largepics::Side;

constexpr int LookCores = 4;  // four sheet workers, a core each

std::string DataFolder(const std::string& Name)
{
    const char* keep = std::getenv("PIXTA_BENCH_DATA");
    if (keep && *keep)
        return IncludeTrailingPathDelimiter(keep) + Name + "/";
    static const std::string scratch = [] {
        char pattern[] = "/tmp/pixta-sheetbudget-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made) + "/";
    }();
    return scratch + Name + "/";
}

// Count PNG pictures of 8000 x 6000: a camera photo's detail mirrored out, different per picture.
std::vector<std::string> PngPictures(int Count)
{
    const std::string folder = DataFolder("png8000-" + std::to_string(Count));
    std::vector<std::string> paths;
    for (int n = 0; n < Count; ++n)
        paths.push_back(folder + "PIC_" + std::to_string(n) + ".png");
    const std::string stamp = folder + ".made", want = std::to_string(Count) + " 8000x6000 rgb24 v1";
    std::string have;
    if (std::ifstream in{stamp})
        std::getline(in, have);
    if (have == want)
        return paths;
    std::filesystem::create_directories(folder);
    std::fprintf(stderr, "making %d PNG pictures of %dx%d in %s ...\n", Count, Side, OtherSide, folder.c_str());
    auto make = [&](int n) { largepics::WritePngPicture(paths[static_cast<size_t>(n)], static_cast<uint32_t>(n + 1)); };
    for (int n = 0; n < Count; n += 3) {
        std::vector<std::thread> batch;
        for (int k = n; k < std::min(Count, n + 3); ++k)
            batch.emplace_back(make, k);
        for (std::thread& t : batch)
            t.join();
    }
    std::ofstream(stamp) << want << "\n";
    return paths;
}

// A folder of the given files under new names, in this order (hard links where they can be had).
std::string FolderOf(const std::string& Name, const std::vector<std::string>& Files)
{
    const std::string folder = DataFolder(Name);
    const std::string stamp = folder + ".made", want = std::to_string(Files.size()) + " v1";
    std::string have;
    if (std::ifstream in{stamp})
        std::getline(in, have);
    if (have == want)
        return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < Files.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%03zu", i);
        const std::string target = folder + name + std::filesystem::path(Files[i]).extension().string();
        std::error_code ec;
        std::filesystem::create_hard_link(Files[i], target, ec);
        if (ec)
            std::filesystem::copy_file(Files[i], target);
    }
    std::ofstream(stamp) << want << "\n";
    return folder;
}

// In the process started for it: the first look at Folder with the budget or without. Prints the
// sheet's workers, the look's time (ms), the peak resident memory (KiB) and whether the sheet was
// made.
int LookOnce(int argc, char** argv, const std::string& Folder, bool Budget)
{
    if (!ConfineTo(LookCores)) {
        std::fprintf(stderr, "cannot confine the process to %d cores\n", LookCores);
        return 2;
    }
    if (!Budget)
        TSheetCellQueue::DefaultDecodeBudget = UINT64_MAX;
    QApplication app(argc, argv);
    RegisterPictureFormats();
    double ms = 0, peakKib = 0;
    bool made = false;
    {
        TBenchWindow window("sheetbudget");
        TForm1& form = window.Form();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        form.ChangeDirectory(Folder, true, true);
        ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        peakKib = StatusKiB("VmHWM");
        made = form.MainImage.FileName == "ContactSheet.jpg" && form.Image321->Bitmap()->Width() > 0;
    }
    std::printf("%d %.1f %.0f %d\n", TSheetCellQueue::DefaultWorkers(), ms, peakKib, made ? 1 : 0);
    return 0;
}

struct TLook {
    int Workers = 0;
    double Ms = 0, PeakMiB = 0;
};

TLook LookInOwnProcess(const std::string& Folder, bool Budget)
{
    const TProgramResult r =
        RunProgram("/proc/self/exe", {"--look", Folder, Budget ? "budget" : "none"}, 900000);
    const std::string out(r.Output.begin(), r.Output.end());
    TLook look;
    double peak = 0;
    int made = 0;
    if (!r.Finished || r.ExitCode != 0 ||
        std::sscanf(out.c_str(), "%d %lf %lf %d", &look.Workers, &look.Ms, &peak, &made) != 4 || made != 1) {
        std::fprintf(stderr, "the look at %s failed: %s %s\n", Folder.c_str(), r.Error.c_str(), out.c_str());
        std::exit(2);
    }
    look.PeakMiB = peak / 1024;
    return look;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 3 && std::string(argv[1]) == "--look")
        return LookOnce(argc, argv, argv[2], std::string(argv[3]) == "budget");
    const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 3;
    if (AllowedCores().size() < static_cast<size_t>(LookCores)) {
        std::fprintf(stderr, "needs %d cores allowed\n", LookCores);
        return 2;
    }
    QCoreApplication app(argc, argv);

    const std::vector<std::string> pngs = PngPictures(12);
    std::vector<std::string> mixed;
    {
        const thumbfx::TPhotoFolder photos("plain", 40, false);
        for (int i = 0, p = 0; i < 40; ++i) {
            if (i % 10 == 3 && p < 4)
                mixed.push_back(pngs[static_cast<size_t>(p++)]);
            mixed.push_back(photos.Path() + photos.Names()[static_cast<size_t>(i)]);
        }
        // The scratch photo folder goes with the object unless PIXTA_BENCH_DATA keeps it: the links
        // (or copies) stay.
        struct TScenario {
            const char* Name;
            std::string Folder;
            double TimeGoal;
        };
        const TScenario scenarios[] = {
            {"mixed: 4 PNG 8000x6000 among 40 JPEG 24 MP", FolderOf("sheet-mixed", mixed), 1.1},
            {"png12: 12 PNG 8000x6000", FolderOf("sheet-png12", pngs), 1.2},
        };
        std::printf("first look, budget %llu MiB against none, %d workers on both sides, %d rounds (a process a "
                    "look, alternating; the machine is shared, figures are medians)\n",
                    static_cast<unsigned long long>(TSheetCellQueue::SheetDecodeBudget >> 20), LookCores, rounds);
        for (const TScenario& s : scenarios) {
            std::vector<double> withMs, withoutMs, ratios, withPeak, withoutPeak;
            int workers = 0;
            for (int r = 0; r < rounds; ++r) {
                TLook with, without;
                if (r % 2 == 0) {
                    with = LookInOwnProcess(s.Folder, true);
                    without = LookInOwnProcess(s.Folder, false);
                } else {
                    without = LookInOwnProcess(s.Folder, false);
                    with = LookInOwnProcess(s.Folder, true);
                }
                workers = with.Workers;
                withMs.push_back(with.Ms);
                withoutMs.push_back(without.Ms);
                ratios.push_back(with.Ms / without.Ms);
                withPeak.push_back(with.PeakMiB);
                withoutPeak.push_back(without.PeakMiB);
            }
            const TStats a = StatsOf(withMs), b = StatsOf(withoutMs), q = StatsOf(ratios);
            const TStats pa = StatsOf(withPeak), pb = StatsOf(withoutPeak);
            std::printf("%s (workers %d)\n", s.Name, workers);
            std::printf("  budget   %7.0f ms (min %.0f, max %.0f)  peak %5.0f MiB (max %.0f)\n", a.Median, a.Min, a.Max,
                        pa.Median, pa.Max);
            std::printf("  none     %7.0f ms (min %.0f, max %.0f)  peak %5.0f MiB (max %.0f)\n", b.Median, b.Min, b.Max,
                        pb.Median, pb.Max);
            std::printf("  ratio budget : none = %.2f (min %.2f, max %.2f)   goal %.1f at most; peak goal 420 MiB\n",
                        q.Median, q.Min, q.Max, s.TimeGoal);
        }
    }
    return 0;
}
