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
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "ThumbFixtures.h"
#include "Unit1.h"

namespace {

// In the process started for it: the first look at Folder on Cores cores. Prints the sheet's
// workers, the look's time in ms and whether the sheet was made.
int LookOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (!benchproc::ConfineTo(Cores)) {
        std::fprintf(stderr, "cannot confine the process to %d cores\n", Cores);
        return 2;
    }
    QApplication app(argc, argv);
    RegisterPictureFormats();
    double ms = 0;
    bool made = false;
    {
        TBenchWindow window("sheetcores");
        TForm1& form = window.Form();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        form.ChangeDirectory(Folder, true, true);
        ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        made = form.MainImage.FileName == "ContactSheet.jpg" && form.Image321->Bitmap()->Width() > 0;
    }
    std::printf("%d %.1f %d\n", TSheetCellQueue::DefaultWorkers(), ms, made ? 1 : 0);
    return 0;
}

struct TLook {
    int Workers = 0;
    double Ms = 0;
};

TLook Look(const std::string& Program, const std::string& Folder, int Cores)
{
    const benchproc::TChild r = benchproc::RunConfined(Program, {"--look", Folder, std::to_string(Cores)}, 0);
    TLook look;
    int made = 0;
    if (!r.Ran || std::sscanf(r.Output.c_str(), "%d %lf %d", &look.Workers, &look.Ms, &made) != 3 || made != 1) {
        std::fprintf(stderr, "the look of %s on %d cores failed: %s\n", Program.c_str(), Cores, r.Output.c_str());
        std::exit(2);
    }
    return look;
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
    if (argc > 1 && std::string(argv[1]) == "--look") {
        // Never the rounds: a look that misread its arguments would start looks of its own.
        if (argc != 4)
            return 2;
        return LookOnce(argc, argv, argv[2], std::atoi(argv[3]));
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
    const int photos = plain.size() > 1 ? std::clamp(std::atoi(plain[1].c_str()), 1, 100000) : 300;
    const std::vector<int> cores = {2, 4};
    if (benchproc::AllowedCores().size() < static_cast<size_t>(cores.back())) {
        std::fprintf(stderr, "needs %d cores allowed\n", cores.back());
        return 2;
    }
    const std::string self = benchproc::OwnProgram();
    const thumbfx::TPhotoFolder folder("plain", photos, false);

    // The looks of one round: ours and the reference's on each number of cores, vipsthumbnail on
    // the most.
    struct TTask {
        std::string What;
        std::string Program;  // empty: vipsthumbnail
        int Cores;
        std::vector<double> Ms;
        int Workers = 0;
    };
    std::vector<TTask> tasks;
    for (const int c : cores) {
        tasks.push_back({"ours", self, c, {}});
        if (!reference.empty())
            tasks.push_back({"reference", reference, c, {}});
    }
    tasks.push_back({"vipsthumbnail", "", cores.back(), {}});
    std::printf("first look at %d photos of %dx%d without EXIF thumbnails, %d rounds of interleaved looks, "
                "a process a look; load average before: %s\n",
                photos, thumbfx::PhotoWidth, thumbfx::PhotoHeight, rounds, LoadAverage().c_str());
    // One look of each first, not counted: the photos come into the page cache.
    for (TTask& t : tasks)
        t.Program.empty() ? Vipsthumbnail(folder, ContactSheetSmallCell, t.Cores) : Look(t.Program, folder.Path(), t.Cores).Ms;
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < tasks.size(); ++k) {
            TTask& t = tasks[(k + static_cast<size_t>(r)) % tasks.size()];
            if (t.Program.empty()) {
                const double ms = Vipsthumbnail(folder, ContactSheetSmallCell, t.Cores);
                if (ms < 0) {
                    std::printf("vipsthumbnail did not run (package libvips-tools)\n");
                    return 2;
                }
                t.Ms.push_back(ms);
            } else {
                const TLook look = Look(t.Program, folder.Path(), t.Cores);
                t.Workers = look.Workers;
                t.Ms.push_back(look.Ms);
            }
        }
    for (const TTask& t : tasks) {
        const TStats s = StatsOf(t.Ms);
        std::printf("  %-14s %d cores  %s%-2d  median %7.0f ms (min %.0f, max %.0f)\n", t.What.c_str(), t.Cores,
                    t.Program.empty() ? "          " : "workers ", t.Program.empty() ? 0 : t.Workers, s.Median, s.Min,
                    s.Max);
    }
    const auto ratio = [&](const TTask& A, const TTask& B, const char* Goal) {
        std::vector<double> q;
        for (size_t i = 0; i < A.Ms.size() && i < B.Ms.size(); ++i)
            q.push_back(A.Ms[i] / B.Ms[i]);
        const TStats s = StatsOf(q);
        std::printf("ratio ours : %s on %d cores = %.2f (min %.2f, max %.2f)   goal %s\n", B.What.c_str(), A.Cores,
                    s.Median, s.Min, s.Max, Goal);
    };
    for (const TTask& a : tasks)
        for (const TTask& b : tasks)
            if (a.What == "ours" && a.Cores == b.Cores && b.What != "ours")
                ratio(a, b, b.Program.empty() ? "0.30 at most" : "1.05 at most");
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}
