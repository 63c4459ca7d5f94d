// Peak memory of the contact sheet of a folder of four 8000 x 6000 PNG pictures (camera-like detail,
// 24-bit), made as the folder's first look: the main window (offscreen, default settings) changes to
// the folder and builds its sheet. Each look runs in a process of its own (this program started
// again), and the number of sheet workers is set as a user would set it, through the cores the
// process may use: the process confines itself to as many cores as workers before anything starts,
// and the sheet's default follows (a worker a core). One to four workers, and the default of this
// machine (the cores it has), in interleaved rounds; the medians and the largest of the peak resident
// memory (the whole process, and above the window before the folder change) stand side by side, then
// the ratio of the default's peak to one worker's (goal: 1.2 at most) and the largest peak of all
// (goal: 420 MiB at most, whatever the workers).
//
//   bench_sheet_memory [rounds]     default 5; PIXTA_BENCH_DATA keeps the pictures between runs (else
//                                   they are made under /tmp each run and removed at the end)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "LargePictures.h"
#include "WindowLooks.h"

namespace {

using largepics::AllowedCores;
using largepics::OtherSide;
using largepics::Side;

constexpr int Pictures = 4;

// In the process started for it: the first look at Folder, confined to Cores cores (0: as started).
// Prints the sheet's workers, the peak and the window's resident memory before the look (KiB), and
// whether the sheet was made.
int LookOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (Cores > 0 && !benchproc::ConfineLookTo(Cores))
        return 2;
    const TFirstLook look = FirstLookAt(argc, argv, "sheetmem", Folder);
    std::printf("%d %.0f %.0f %d\n", look.Workers, look.PeakKiB, look.BaseKiB, look.Made ? 1 : 0);
    return 0;
}

struct TLook {
    int Workers = 0;
    double PeakMiB = 0, AboveMiB = 0;
};

TLook LookInOwnProcess(const std::string& Folder, int Cores)
{
    const benchproc::TFigures f = largepics::TimedLook("/proc/self/exe", {"--look", Folder, std::to_string(Cores)},
                                                       600000, 4, "the look on " + std::to_string(Cores) + " cores");
    return {static_cast<int>(f[0]), f[1] / 1024, (f[1] - f[2]) / 1024};
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 3 && std::string(argv[1]) == "--look")
        return LookOnce(argc, argv, argv[2], std::atoi(argv[3]));
    const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 5;
    // A camera photo's detail mirrored out to 8000 x 6000, different per picture.
    const std::string folder = largepics::PngPictures("sheetmem", Pictures, false).Folder;
    const int cores = static_cast<int>(AllowedCores().size());

    // A core a worker for one to four workers; 0 for the machine's default.
    using TSetting = benchproc::TSide<TLook>;
    std::vector<TSetting> settings;
    for (int w = 1; w <= 4; ++w)
        if (w < cores)
            settings.push_back({"confined to " + std::to_string(w) + " cores", "/proc/self/exe", w, {}});
    settings.push_back({"default (" + std::to_string(cores) + " cores)", "/proc/self/exe", 0, {}});
    std::printf("first look at %d PNG pictures of %dx%d, %d cores allowed, %d rounds (a process a look, "
                "interleaved; the machine is shared, figures are medians)\n",
                Pictures, Side, OtherSide, cores, rounds);
    benchproc::RunRounds(rounds, settings, [&](const TSetting& S) { return LookInOwnProcess(folder, S.Cores); });
    std::printf("%-26s %8s %10s %10s %10s %14s\n", "", "workers", "peak MiB", "min", "max", "above window");
    for (const TSetting& s : settings) {
        const TStats p = StatsOf(benchproc::Figures(s, &TLook::PeakMiB));
        const TStats a = StatsOf(benchproc::Figures(s, &TLook::AboveMiB));
        std::printf("%-26s %8d %10.0f %10.0f %10.0f %14.0f\n", s.What.c_str(), s.Runs.back().Workers, p.Median, p.Min,
                    p.Max, a.Median);
    }
    const double one = StatsOf(benchproc::Figures(settings.front(), &TLook::PeakMiB)).Median;
    const double fallback = StatsOf(benchproc::Figures(settings.back(), &TLook::PeakMiB)).Median;
    double largest = 0;
    for (const TSetting& s : settings)
        largest = std::max(largest, StatsOf(benchproc::Figures(s, &TLook::PeakMiB)).Max);
    std::printf("ratio peak default : one worker = %.2f   goal 1.2 at most\n", fallback / one);
    std::printf("largest peak of any look = %.0f MiB   goal 420 at most\n", largest);
    return fallback / one <= 1.2 && largest <= 420 ? 0 : 1;
}
