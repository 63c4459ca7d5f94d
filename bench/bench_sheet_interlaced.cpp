// The first look at a folder of twenty interlaced 8000 x 6000 PNG pictures: this build against a
// reference build of the program (the one before the sheet's decode budget, say), through the same
// look (sheet_look: the main window, offscreen, default settings, changes to the folder and builds
// its sheet, each look a process of its own). bench/reference builds the reference's sheet_look from
// another checkout. Both sides run confined to the same cores, as each program sets its own workers
// for them; rounds alternate the two (which one goes first changes each round). Prints the medians of
// both times and of the per-round ratios (goal: at most 1.5 x the reference), and of the peaks of
// resident memory (goal: this build's within the sheet's bound, 420 MiB).
//
//   bench_sheet_interlaced REFERENCE_SHEET_LOOK [rounds [cores]]     default 3 rounds on 4 cores
//
// The pictures are made once (PIXTA_BENCH_DATA keeps them, else they are made under /tmp each run
// and removed at the end).
#include <QCoreApplication>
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
#include "Files.h"
#include "LargePictures.h"
#include "Processes.h"

namespace {

using largepics::AllowedCores;

constexpr int Pictures = 20;

struct TScratch {
    std::string Path;
    ~TScratch()
    {
        if (!Path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Path, ignored);
        }
    }
};

// The folder of pictures: a camera photo's detail mirrored out to 8000 x 6000, different per picture,
// interlaced.
std::string MakeFolder(TScratch& Scratch)
{
    const char* keep = std::getenv("PIXTA_BENCH_DATA");
    std::string folder;
    if (keep && *keep) {
        folder = IncludeTrailingPathDelimiter(keep) + "png8000-adam7-20/";
    } else {
        char pattern[] = "/tmp/pixta-sheetadam7-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::exit(2);
        Scratch.Path = made;
        folder = Scratch.Path + "/";
    }
    const std::string stamp = folder + ".made", want = "20 8000x6000 rgb24 adam7 v1";
    std::string have;
    if (std::ifstream in{stamp})
        std::getline(in, have);
    if (have == want)
        return folder;
    std::filesystem::create_directories(folder);
    std::fprintf(stderr, "making %d interlaced PNG pictures of %dx%d in %s ...\n", Pictures, largepics::Side,
                 largepics::OtherSide, folder.c_str());
    auto make = [&](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "PIC_%02d.png", n);
        largepics::WriteInterlacedPngPicture(folder + name, static_cast<uint32_t>(n + 1));
    };
    for (int n = 0; n < Pictures; n += 3) {
        std::vector<std::thread> batch;
        for (int k = n; k < std::min(Pictures, n + 3); ++k)
            batch.emplace_back(make, k);
        for (std::thread& t : batch)
            t.join();
    }
    std::ofstream(stamp) << want << "\n";
    return folder;
}

struct TLook {
    int Workers = 0;
    double Ms = 0, PeakMiB = 0;
};

TLook Look(const std::string& Program, const std::string& Folder, int Cores)
{
    const TProgramResult r = RunProgram(Program, {Folder, std::to_string(Cores)}, 900000);
    const std::string out(r.Output.begin(), r.Output.end());
    TLook look;
    double peak = 0;
    int made = 0;
    if (!r.Finished || r.ExitCode != 0 ||
        std::sscanf(out.c_str(), "%d %lf %lf %d", &look.Workers, &look.Ms, &peak, &made) != 4 || made != 1) {
        std::fprintf(stderr, "the look of %s failed: %s %s\n", Program.c_str(), r.Error.c_str(), out.c_str());
        std::exit(2);
    }
    look.PeakMiB = peak / 1024;
    return look;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_sheet_interlaced REFERENCE_SHEET_LOOK [rounds [cores]]\n");
        return 2;
    }
    const std::string reference = argv[1];
    const int rounds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 50) : 3;
    const int cores = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    if (AllowedCores().size() < static_cast<size_t>(cores)) {
        std::fprintf(stderr, "needs %d cores allowed\n", cores);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string ours = PIXTA_SHEET_LOOK;
    TScratch scratch;
    const std::string folder = MakeFolder(scratch);

    std::printf("first look at %d interlaced PNG %dx%d, this build against %s, %d cores each, %d rounds (a process "
                "a look, alternating; the machine is shared, figures are medians)\n",
                Pictures, largepics::Side, largepics::OtherSide, reference.c_str(), cores, rounds);
    std::vector<double> oursMs, refMs, ratios, oursPeak, refPeak;
    int oursWorkers = 0, refWorkers = 0;
    for (int r = 0; r < rounds; ++r) {
        TLook a, b;
        if (r % 2 == 0) {
            a = Look(ours, folder, cores);
            b = Look(reference, folder, cores);
        } else {
            b = Look(reference, folder, cores);
            a = Look(ours, folder, cores);
        }
        std::printf("  round %d: this %.0f ms %.0f MiB, reference %.0f ms %.0f MiB\n", r + 1, a.Ms, a.PeakMiB, b.Ms,
                    b.PeakMiB);
        oursWorkers = a.Workers;
        refWorkers = b.Workers;
        oursMs.push_back(a.Ms);
        refMs.push_back(b.Ms);
        ratios.push_back(a.Ms / b.Ms);
        oursPeak.push_back(a.PeakMiB);
        refPeak.push_back(b.PeakMiB);
    }
    const TStats a = StatsOf(oursMs), b = StatsOf(refMs), q = StatsOf(ratios);
    const TStats pa = StatsOf(oursPeak), pb = StatsOf(refPeak);
    std::printf("  this build  %7.0f ms (min %.0f, max %.0f)  peak %5.0f MiB (max %.0f)  %d sheet workers\n", a.Median,
                a.Min, a.Max, pa.Median, pa.Max, oursWorkers);
    std::printf("  reference   %7.0f ms (min %.0f, max %.0f)  peak %5.0f MiB (max %.0f)  %d sheet workers\n", b.Median,
                b.Min, b.Max, pb.Median, pb.Max, refWorkers);
    std::printf("  ratio this : reference = %.2f (min %.2f, max %.2f)   goal 1.5 at most; peak goal 420 MiB\n", q.Median,
                q.Min, q.Max);
    return 0;
}
