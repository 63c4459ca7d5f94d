// The first look at the commonest folder on small machines, as fast as before the decode budget: 300
// camera-like 24 MP JPEG photos without EXIF thumbnails (each cell decodes its photo), the main window
// (offscreen, default settings) changing to the folder and building its sheet, in a process of its
// own confined to 2 and to 4 of the cores, against
//   - a reference build of this same program (the code before the budget: goal at most 1.05x on
//     both), its looks alternating with ours;
//   - the `vipsthumbnail` command (libvips-tools, default settings, thumbnails of the cell size
//     written as JPEG files) over the same photos, confined to the same 4 cores (goal at most 0.3x).
// Each round runs every look once, in an order that turns from round to round; the ratios are the
// medians of the per-round ratios. The machine's load is printed beside them.
//
//   bench_sheet_cores [rounds [photos]] [--reference PROGRAM]     defaults: 5 300
//
// The reference is this file built against the reference's tree by bench/reference (its
// CMakeLists.txt tells how). Set
// PIXTA_BENCH_DATA to keep the photos between runs (about 9 MB each); both programs take them from
// there.
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "ContactSheet.h"
#include "ThumbFixtures.h"
#include "WindowLooks.h"

namespace {

// In the process started for it: the first look at Folder on Cores cores. Prints the sheet's
// workers, the look's time in ms and whether the sheet was made.
int LookOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (!benchproc::ConfineLookTo(Cores))
        return 2;
    const TFirstLook look = FirstLookAt(argc, argv, "sheetcores", Folder);
    std::printf("%d %.1f %d\n", look.Workers, look.Ms, look.Made ? 1 : 0);
    return 0;
}

// A look's figures: the sheet's workers (none for vipsthumbnail) and its time.
struct TLook {
    int Workers = 0;
    double Ms = 0;
};

TLook Look(const std::string& Program, const std::string& Folder, int Cores)
{
    const benchproc::TFigures f =
        benchproc::RunLook(Program, {"--look", Folder, std::to_string(Cores)}, 3,
                           "the look of " + Program + " on " + std::to_string(Cores) + " cores", benchproc::SheetMade);
    return {static_cast<int>(f[0]), f[1]};
}

// vipsthumbnail over the photos on Cores cores, thumbnails of Size written to a scratch folder;
// its time in ms, or a negative number when it did not run.
double Vipsthumbnail(const thumbfx::TPhotoFolder& Photos, int Size, int Cores)
{
    char pattern[] = "/tmp/pixta-vipscores-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        return -1;
    const std::string out = std::string(made) + "/";
    std::vector<std::string> args = {"-s", std::to_string(Size), "-o", out + "%s.jpg"};
    for (const std::string& n : Photos.Names())
        args.push_back(Photos.Path() + n);
    QElapsedTimer clock;
    clock.start();
    const benchproc::TChild r = benchproc::RunConfined("vipsthumbnail", args, Cores);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    return r.Ran ? ms : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::vector<int> cores = {2, 4};
    const benchproc::TBenchStart start = benchproc::StartBench(argc, argv, "look", LookOnce, 300, 1, cores.back());
    if (!start.Go)
        return start.Code;
    const benchproc::TRoundsArgs& args = start.Args;
    const thumbfx::TPhotoFolder folder("plain", args.Photos, false);

    // The looks of one round: ours and the reference's on each number of cores, vipsthumbnail on
    // the most.
    using TSide = benchproc::TSide<TLook>;
    std::vector<TSide> sides = benchproc::OursAndReference<TLook>(cores, args.Reference);
    sides.push_back({"vipsthumbnail", "", cores.back(), {}});
    const auto look = [&](const TSide& S) {
        return S.Program.empty() ? TLook{0, Vipsthumbnail(folder, ContactSheetSmallCell, S.Cores)}
                                 : Look(S.Program, folder.Path(), S.Cores);
    };
    std::printf("first look at %d photos of %dx%d without EXIF thumbnails, %d rounds of interleaved looks, "
                "a process a look; load average before: %s\n",
                args.Photos, thumbfx::PhotoWidth, thumbfx::PhotoHeight, args.Rounds, benchproc::LoadAverage().c_str());
    // One look of each first, not counted: the photos come into the page cache.
    for (const TSide& s : sides)
        look(s);
    benchproc::RunRounds(args.Rounds, sides, [&](const TSide& S) {
        const TLook l = look(S);
        if (l.Ms < 0) {
            std::printf("vipsthumbnail did not run (package libvips-tools)\n");
            std::exit(2);
        }
        return l;
    });
    for (const TSide& t : sides) {
        const TStats s = StatsOf(benchproc::Figures(t, &TLook::Ms));
        std::printf("  %-14s %d cores  %s%-2d  median %7.0f ms (min %.0f, max %.0f)\n", t.What.c_str(), t.Cores,
                    t.Program.empty() ? "          " : "workers ", t.Runs.back().Workers, s.Median, s.Min, s.Max);
    }
    for (const TSide& a : sides)
        for (const TSide& b : sides)
            if (a.What == "ours" && a.Cores == b.Cores && b.What != "ours") {
                const TStats s = StatsOf(benchproc::RoundRatios(a, b, &TLook::Ms));
                std::printf("ratio ours : %s on %d cores = %.2f (min %.2f, max %.2f)   goal %s\n", b.What.c_str(),
                            a.Cores, s.Median, s.Min, s.Max, b.Program.empty() ? "0.30 at most" : "1.05 at most");
            }
    std::printf("load average after: %s\n", benchproc::LoadAverage().c_str());
    return 0;
}
