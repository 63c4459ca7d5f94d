// The contact sheet's shared decode budget against no budget, through the same code: the first look
// at a folder (the main window, offscreen, default settings, changes to the folder and builds its
// sheet) with the sheet's budget as it is, and with a budget no decode can fill (what the sheet did
// before it had one). Each look runs in a process of its own (this program started again), confined
// to four of the cores allowed, so the sheet starts four workers on both sides.
//
// Folders (made once; PIXTA_BENCH_DATA keeps them, else they are made under /tmp each run and
// removed at its end):
//   mixed   four 8000 x 6000 PNG pictures among forty camera-like 24 MP JPEG photos without EXIF
//           thumbnails (each cell decodes its photo); goal: at most 1.1 x the time without budget
//   png12   twelve 8000 x 6000 PNG pictures; goal: at most 1.2 x the time without budget, peak
//           resident memory (VmHWM, whole process) at most 420 MiB
// Rounds alternate the two sides (which one goes first changes each round); the ratio is the median
// of the per-round ratios.
//
//   bench_sheet_budget [rounds]     default 3
#include <QApplication>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "ContactSheet.h"
#include "LargePictures.h"
#include "ThumbFixtures.h"
#include "WindowLooks.h"

namespace {

using largepics::AllowedCores;
using largepics::DataFolder;
using largepics::TLookWithPeak;

constexpr int LookCores = 4;  // four sheet workers, a core each
constexpr const char* ScratchKind = "sheetbudget";

// A folder of the given files under new names, in this order (hard links where they can be had).
std::string FolderOf(const std::string& Name, const std::vector<std::string>& Files)
{
    const std::string folder = DataFolder(ScratchKind, Name);
    const std::string want = std::to_string(Files.size()) + " v1";
    if (thumbfx::MadeAs(folder, want))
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
    thumbfx::StampMade(folder, want);
    return folder;
}

// In the process started for it: the first look at Folder with the budget or without. Prints the
// sheet's workers, the look's time (ms), the peak resident memory (KiB) and whether the sheet was
// made.
int LookOnce(int argc, char** argv, const std::string& Folder, bool Budget)
{
    if (!benchproc::ConfineLookTo(LookCores))
        return 2;
    if (!Budget)
        TSheetCellQueue::DefaultDecodeBudget = UINT64_MAX;
    const TFirstLook look = FirstLookAt(argc, argv, "sheetbudget", Folder);
    std::printf("%d %.1f %.0f %d\n", look.Workers, look.Ms, look.PeakKiB, look.Made ? 1 : 0);
    return 0;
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

    const std::vector<std::string> pngs = largepics::PngPictures(ScratchKind, 12, false).Paths;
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
            const largepics::TAlternatingLooks looks = largepics::AlternateLooks(
                rounds,
                [&](bool Budget) {
                    return largepics::LookWithPeak("/proc/self/exe", {"--look", s.Folder, Budget ? "budget" : "none"},
                                                   "the look at " + s.Folder);
                },
                [](int, const TLookWithPeak&, const TLookWithPeak&) {});
            const TStats q = StatsOf(looks.Ratios);
            std::printf("%s (workers %d)\n", s.Name, looks.A.Workers);
            std::printf("  budget   %s\n", looks.A.Summary().c_str());
            std::printf("  none     %s\n", looks.B.Summary().c_str());
            std::printf("  ratio budget : none = %.2f (min %.2f, max %.2f)   goal %.1f at most; peak goal 420 MiB\n",
                        q.Median, q.Min, q.Max, s.TimeGoal);
        }
    }
    return 0;
}
