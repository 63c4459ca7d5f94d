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
#include <string>

#include "BenchSupport.h"
#include "LargePictures.h"

namespace {

using largepics::AllowedCores;
using largepics::TLookWithPeak;

constexpr int Pictures = 20;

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
    // A camera photo's detail mirrored out to 8000 x 6000, different per picture, interlaced.
    const std::string folder = largepics::PngPictures("sheetadam7", Pictures, true).Folder;

    std::printf("first look at %d interlaced PNG %dx%d, this build against %s, %d cores each, %d rounds (a process "
                "a look, alternating; the machine is shared, figures are medians)\n",
                Pictures, largepics::Side, largepics::OtherSide, reference.c_str(), cores, rounds);
    const largepics::TAlternatingLooks looks = largepics::AlternateLooks(
        rounds,
        [&](bool Ours) {
            const std::string& program = Ours ? ours : reference;
            return largepics::LookWithPeak(program, {folder, std::to_string(cores)}, "the look of " + program);
        },
        [](int R, const TLookWithPeak& A, const TLookWithPeak& B) {
            std::printf("  round %d: this %.0f ms %.0f MiB, reference %.0f ms %.0f MiB\n", R + 1, A.Ms, A.PeakMiB, B.Ms,
                        B.PeakMiB);
        });
    const TStats q = StatsOf(looks.Ratios);
    std::printf("  this build  %s  %d sheet workers\n", looks.A.Summary().c_str(), looks.A.Workers);
    std::printf("  reference   %s  %d sheet workers\n", looks.B.Summary().c_str(), looks.B.Workers);
    std::printf("  ratio this : reference = %.2f (min %.2f, max %.2f)   goal 1.5 at most; peak goal 420 MiB\n",
                q.Median, q.Min, q.Max);
    return 0;
}
