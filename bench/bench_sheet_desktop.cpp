// The first look as a user's desktop runs the program: 300 camera-like 24 MP JPEG photos without EXIF
// thumbnails (each cell decodes its photo), the main window (default settings) changing to the folder
// and building its sheet, a real window on a display server (Xvfb) that runs on the same cores as
// the look. Each look is a process of its own confined to 2 and to 4 of the cores, started in a
// session of its own as a desktop starts an application apart from its display server: with the
// kernel's autogroups the nice values of its threads then weigh only against each other, and the
// display server, in its own session too, takes its share beside the whole program.
//
// Against a reference build of this same program (the code before the decode budget: goal at most
// 1.05x on 4 cores and 1.0x on 2), looks alternating with ours in rounds whose order turns; the
// ratio is the median of the per-round ratios of the time until the view's first paint after the
// look (the window at its final look), each round's ratio printed too. Beside it, what each look
// cost: the CPU time of the window's thread, of the whole program and of the display server, and
// how often the window's thread slept and was woken.
//
//   bench_sheet_desktop [rounds [photos]] [--reference PROGRAM]     defaults: 5 300
//
// The reference is this file built against the reference's tree by bench/reference (its
// CMakeLists.txt tells how). Needs Xvfb (package xvfb). Set PIXTA_BENCH_DATA to keep the photos
// between runs (about 9 MB each); both programs take them from there.
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "ThumbFixtures.h"
#include "WindowLooks.h"

namespace {

// In the process started for it: the first look at Folder on Cores cores, until the view's paint
// after it. Prints the sheet's workers, the look's time and the time to that paint (ms), the CPU
// time of the window's thread and of the process (ms), the window thread's sleeps and whether the
// sheet was made.
int LookOnce(int argc, char** argv, const std::string& Folder, int Cores)
{
    if (!benchproc::ConfineLookTo(Cores))
        return 2;
    const TFirstLook look = FirstLookAt(argc, argv, "sheetdesktop", Folder, true);
    std::printf("%d %.1f %.1f %.1f %.1f %.0f %d\n", look.Workers, look.Ms, look.PaintedMs, look.WindowCpuMs,
                look.ProcessCpuMs, look.WindowWakes, look.Made ? 1 : 0);
    return 0;
}

struct TLook {
    int Workers = 0;
    double Ms = 0, PaintedMs = 0, WindowCpuMs = 0, ProcessCpuMs = 0, Wakes = 0, ServerCpuMs = 0;
};

// A display server of this run: Xvfb in a session of its own, confined to the first Cores allowed
// cores, ended with the run (also when the run is killed).
class TDisplayServer {
public:
    explicit TDisplayServer(int Cores)
    {
        benchproc::TStart start;
        start.Cores = Cores;
        start.OwnSession = true;
        start.EndsWithRun = true;
        // The server tells its display's number on its standard output once it takes connections.
        const benchproc::TStarted s = benchproc::StartConfined(
            "Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, start);
        FPid = s.Pid;
        if (s.Pid < 0)
            return;
        std::string line;
        char c = 0;
        while (::read(s.Output, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(s.Output);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            Display = ":" + line;
    }
    ~TDisplayServer()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    TDisplayServer(const TDisplayServer&) = delete;
    TDisplayServer& operator=(const TDisplayServer&) = delete;

    // ":N", or empty when the server did not come up.
    std::string Display;

    // The server's CPU time so far (ms).
    double CpuMs() const
    {
        std::ifstream f("/proc/" + std::to_string(FPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The fields after the command's name, which stands in parentheses: utime and stime are
        // the 12th and 13th of them.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i)
            if (i >= 12)
                ticks += std::atof(field.c_str());
        return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t FPid = -1;
};

TLook Look(const std::string& Program, const std::string& Folder, int Cores, const TDisplayServer& Server)
{
    benchproc::TStart start;
    start.OwnSession = true;
    start.Env = {{"DISPLAY", Server.Display}, {"QT_QPA_PLATFORM", "xcb"}};
    const double server = Server.CpuMs();
    const benchproc::TFigures f = benchproc::RunLook(
        Program, {"--look", Folder, std::to_string(Cores)}, 7,
        "the look of " + Program + " on " + std::to_string(Cores) + " cores",
        [](const benchproc::TFigures& F) { return benchproc::SheetMade(F) && F[2] >= 0; }, start);
    return {static_cast<int>(f[0]), f[1], f[2], f[3], f[4], f[5], Server.CpuMs() - server};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<int> cores = {2, 4};
    const benchproc::TBenchStart start = benchproc::StartBench(argc, argv, "look", LookOnce, 300, 1, cores.back());
    if (!start.Go)
        return start.Code;
    const benchproc::TRoundsArgs& args = start.Args;
    // A display server on the cores of each number of cores, as the look's own.
    std::vector<std::unique_ptr<TDisplayServer>> servers;
    for (const int c : cores) {
        servers.push_back(std::make_unique<TDisplayServer>(c));
        if (servers.back()->Display.empty()) {
            std::fprintf(stderr, "Xvfb did not start (package xvfb)\n");
            return 2;
        }
    }
    const auto serverFor = [&](int Cores) -> const TDisplayServer& {
        for (size_t i = 0; i < cores.size(); ++i)
            if (cores[i] == Cores)
                return *servers[i];
        std::abort();
    };
    const thumbfx::TPhotoFolder folder("plain", args.Photos, false);

    using TSide = benchproc::TSide<TLook>;
    std::vector<TSide> sides = benchproc::OursAndReference<TLook>(cores, args.Reference);
    std::printf("first look at %d photos of %dx%d without EXIF thumbnails on Xvfb, each look in a session of its own, "
                "%d rounds of interleaved looks; load average before: %s\n",
                args.Photos, thumbfx::PhotoWidth, thumbfx::PhotoHeight, args.Rounds, benchproc::LoadAverage().c_str());
    const auto look = [&](const TSide& S) { return Look(S.Program, folder.Path(), S.Cores, serverFor(S.Cores)); };
    // One look of each first, not counted: the photos come into the page cache.
    for (const TSide& s : sides)
        look(s);
    std::printf("%-10s %5s %7s | %8s %8s | CPU ms: %8s %8s %8s | %s\n", "", "cores", "workers", "look ms", "paint ms",
                "window", "program", "server", "window's sleeps");
    const auto row = [](const TSide& S, const TLook& L) {
        std::printf("%-10s %5d %7d | %8.0f %8.0f |         %8.0f %8.0f %8.0f | %.0f\n", S.What.c_str(), S.Cores,
                    L.Workers, L.Ms, L.PaintedMs, L.WindowCpuMs, L.ProcessCpuMs, L.ServerCpuMs, L.Wakes);
    };
    benchproc::RunRounds(args.Rounds, sides, [&](const TSide& S) {
        const TLook l = look(S);
        row(S, l);
        return l;
    });
    std::printf("medians:\n");
    for (const TSide& s : sides) {
        const auto median = [&](double TLook::*Field) { return StatsOf(benchproc::Figures(s, Field)).Median; };
        TLook m{s.Runs.back().Workers,  median(&TLook::Ms),           median(&TLook::PaintedMs),
                median(&TLook::WindowCpuMs), median(&TLook::ProcessCpuMs), median(&TLook::Wakes),
                median(&TLook::ServerCpuMs)};
        row(s, m);
    }
    for (const TSide& a : sides)
        for (const TSide& b : sides)
            if (a.What == "ours" && b.What != "ours" && a.Cores == b.Cores) {
                const std::vector<double> ratios = benchproc::RoundRatios(a, b, &TLook::PaintedMs);
                const TStats s = StatsOf(ratios);
                std::printf("ratio ours : reference on %d cores = %.2f (rounds:", a.Cores, s.Median);
                for (const double r : ratios)
                    std::printf(" %.2f", r);
                std::printf(")   goal %s\n", a.Cores >= 4 ? "1.05 at most" : "1.0 at most");
            }
    std::printf("load average after: %s\n", benchproc::LoadAverage().c_str());
    return 0;
}
