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
//   bench_sheet_memory [rounds]     default 5; PIXTA_BENCH_DATA keeps the pictures between runs
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

constexpr int Pictures = 4;

// The folder of pictures: a camera photo's detail mirrored out to 8000 x 6000, different per picture.
std::string MakeFolder()
{
    const char* keep = std::getenv("PIXTA_BENCH_DATA");
    std::string folder;
    if (keep && *keep) {
        folder = IncludeTrailingPathDelimiter(keep) + "png8000-4/";
    } else {
        char pattern[] = "/tmp/pixta-sheetmem-XXXXXX";
        folder = std::string(::mkdtemp(pattern)) + "/";
    }
    const std::string stamp = folder + ".made", want = "4 8000x6000 rgb24 v1";
    std::string have;
    if (std::ifstream in{stamp})
        std::getline(in, have);
    if (have == want)
        return folder;
    std::filesystem::create_directories(folder);
    std::fprintf(stderr, "making %d PNG pictures of %dx%d in %s ...\n", Pictures, Side, OtherSide, folder.c_str());
    for (int n = 0; n < Pictures; ++n)
        largepics::WritePngPicture(folder + "PIC_" + std::to_string(n) + ".png", static_cast<uint32_t>(n + 1));
    std::ofstream(stamp) << want << "\n";
    return folder;
}

// In the process started for it: the first look at Folder, confined to Cores cores (0: as started).
// Prints the sheet's workers, the peak and the window's resident memory before the look (KiB), and
// whether the sheet was made.
int LookOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (Cores > 0 && !ConfineTo(Cores)) {
        std::fprintf(stderr, "cannot confine the process to %d cores\n", Cores);
        return 2;
    }
    QApplication app(argc, argv);
    RegisterPictureFormats();
    double baseKib = 0, peakKib = 0;
    bool made = false;
    {
        TBenchWindow window("sheetmem");
        TForm1& form = window.Form();
        QApplication::processEvents();
        baseKib = StatusKiB("VmRSS");
        form.ChangeDirectory(Folder, true, true);
        peakKib = StatusKiB("VmHWM");
        made = form.MainImage.FileName == "ContactSheet.jpg" && form.Image321->Bitmap()->Width() > 0;
    }
    std::printf("%d %.0f %.0f %d\n", TSheetCellQueue::DefaultWorkers(), peakKib, baseKib, made ? 1 : 0);
    return 0;
}

struct TLook {
    int Workers = 0;
    double PeakMiB = 0, AboveMiB = 0;
};

TLook LookInOwnProcess(const std::string& Folder, int Cores)
{
    const TProgramResult r = RunProgram("/proc/self/exe", {"--look", Folder, std::to_string(Cores)}, 600000);
    const std::string out(r.Output.begin(), r.Output.end());
    TLook look;
    double peak = 0, base = 0;
    int made = 0;
    if (!r.Finished || r.ExitCode != 0 ||
        std::sscanf(out.c_str(), "%d %lf %lf %d", &look.Workers, &peak, &base, &made) != 4 || made != 1) {
        std::fprintf(stderr, "the look on %d cores failed: %s\n", Cores, r.Error.c_str());
        std::exit(2);
    }
    look.PeakMiB = peak / 1024;
    look.AboveMiB = (peak - base) / 1024;
    return look;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 3 && std::string(argv[1]) == "--look")
        return LookOnce(argc, argv, argv[2], std::atoi(argv[3]));
    const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 5;
    const std::string folder = MakeFolder();
    const int cores = static_cast<int>(AllowedCores().size());

    // A core a worker for one to four workers; 0 for the machine's default.
    std::vector<int> confinements;
    for (int w = 1; w <= 4; ++w)
        if (w < cores)
            confinements.push_back(w);
    confinements.push_back(0);
    std::vector<std::vector<double>> peaks(confinements.size()), above(confinements.size());
    std::vector<int> workers(confinements.size());
    std::printf("first look at %d PNG pictures of %dx%d, %d cores allowed, %d rounds (a process a look, "
                "interleaved; the machine is shared, figures are medians)\n",
                Pictures, Side, OtherSide, cores, rounds);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < confinements.size(); ++k) {
            // Each round in another order, so that no setting always runs after the same one.
            const size_t i = (k + static_cast<size_t>(r)) % confinements.size();
            const TLook look = LookInOwnProcess(folder, confinements[i]);
            workers[i] = look.Workers;
            peaks[i].push_back(look.PeakMiB);
            above[i].push_back(look.AboveMiB);
        }
    std::printf("%-26s %8s %10s %10s %10s %14s\n", "", "workers", "peak MiB", "min", "max", "above window");
    for (size_t i = 0; i < confinements.size(); ++i) {
        const TStats p = StatsOf(peaks[i]), a = StatsOf(above[i]);
        const std::string what = confinements[i] ? "confined to " + std::to_string(confinements[i]) + " cores"
                                                 : "default (" + std::to_string(cores) + " cores)";
        std::printf("%-26s %8d %10.0f %10.0f %10.0f %14.0f\n", what.c_str(), workers[i], p.Median, p.Min, p.Max,
                    a.Median);
    }
    const double one = StatsOf(peaks.front()).Median, fallback = StatsOf(peaks.back()).Median;
    double largest = 0;
    for (const std::vector<double>& p : peaks)
        largest = std::max(largest, StatsOf(p).Max);
    std::printf("ratio peak default : one worker = %.2f   goal 1.2 at most\n", fallback / one);
    std::printf("largest peak of any look = %.0f MiB   goal 420 at most\n", largest);
    return fallback / one <= 1.2 && largest <= 420 ? 0 : 1;
}
