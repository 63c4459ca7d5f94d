// The batch move on the commonest road, set beside a reference build of the program (the code before
// a change, built by bench/reference): 200 photos copied into a folder on the local disk a moment
// ago, then the batch move of all of them to the folder "Batch" beside them, through the window's
// own command (the photos settle together: one settling moment, then 200 renames); and the same 200
// photos written long ago (the settling clock an hour ahead), where nothing is waited for. Each move
// is a look in a process of its own; ours and the reference's alternate round by round, and each
// round's ratio is of looks run next to each other, so that the machine's other load weighs on both.
//     bench_common_move [rounds] --reference REFERENCE_BUILD/bench_common_move
#include <QApplication>
#include <QListWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "Dialogs.h"
#include "Files.h"
#include "RoadPhotos.h"

namespace {

constexpr int Photos = 200;

// One look: prints the move's milliseconds and the photos it left.
int MoveOnce(int argc, char** argv, bool LongAgo)
{
    QApplication app(argc, argv);
    RegisterPictureFormats();
    TBatchBenchWindow window("common-move");
    TForm1& f = window.Form();
    TScriptedPrompter& answers = window.Answers;
    if (LongAgo)
        SetSettlingClock(roadfx::HourAhead, nullptr);
    const std::string folder = f.ProgramFolder + "photos/";
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < Photos; ++i)
        WriteFileAtomically(folder + "photo" + std::to_string(i) + ".jpg", roadfx::PhotoToTurn());
    f.ChangeDirectory(folder, true, false);
    f.ListBox1->selectAll();
    answers.MessageAnswers = {mrYes};
    answers.FolderAnswers = {""};
    const auto start = std::chrono::steady_clock::now();
    f.Click(mi::BATCH_MoveallSelectedtonewFolder1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int left = 0;
    for (int i = 0; i < Photos; ++i)
        left += FileExists(folder + "photo" + std::to_string(i) + ".jpg") ? 1 : 0;
    SetSettlingClock(nullptr, nullptr);
    std::printf("%.3f %d\n", ms, left);
    return 0;
}

struct TMove {
    double Ms = 0;
    double Left = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::string(argv[1]) == "--look")
        return MoveOnce(argc, argv, std::string(argv[2]) == "long-ago");
    const benchproc::TRoundsArgs args = benchproc::RoundsArgs(argc, argv, Photos, 1);
    std::printf("the batch move of %d photos on the local disk, %d rounds of interleaved looks; load average before: "
                "%s\n",
                Photos, args.Rounds, benchproc::LoadAverage().c_str());
    for (const char* road : {"moment-ago", "long-ago"}) {
        using TSide = benchproc::TSide<TMove>;
        std::vector<TSide> sides = benchproc::OursAndReference<TMove>({0}, args.Reference);
        benchproc::RunRounds(args.Rounds, sides, [&](const TSide& S) {
            const benchproc::TFigures f = benchproc::RunLook(S.Program, {"--look", road}, 2, S.What + " " + road);
            return TMove{f[0], f[1]};
        });
        for (const TSide& s : sides) {
            const TStats t = StatsOf(benchproc::Figures(s, &TMove::Ms));
            std::printf("%-10s %-10s median %8.1f ms (min %.1f, max %.1f), photos left %.0f\n", s.What.c_str(), road,
                        t.Median, t.Min, t.Max, s.Runs.back().Left);
        }
        if (sides.size() == 2)
            std::printf("ratio ours : reference, %s = %.3f (median of the rounds' ratios; goal 1.05 at most)\n", road,
                        StatsOf(benchproc::RoundRatios(sides[0], sides[1], &TMove::Ms)).Median);
    }
    std::printf("load average after: %s\n", benchproc::LoadAverage().c_str());
    return 0;
}
