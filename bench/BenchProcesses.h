// What the benchmarks that run each look in a process of its own share: the cores this process may
// use, confining a process to some of them, and starting a program (this one again, a reference
// build of it, or another command) confined so, in a session of its own when asked, its output read
// back and its line of figures read; the rounds in which such looks of ours and of a reference build
// alternate, and the machine's load printed beside them.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace benchproc {

// The cores this process may run on now, by number.
inline std::vector<int> AllowedCores()
{
    cpu_set_t set;
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
    return cores;
}

// The first Count of the allowed cores for the calling thread (a process's main thread, before any
// other starts, confines the process).
inline bool ConfineTo(int Count)
{
    const std::vector<int> cores = AllowedCores();
    if (Count <= 0 || static_cast<size_t>(Count) > cores.size())
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < Count; ++i)
        CPU_SET(cores[static_cast<size_t>(i)], &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// ConfineTo for a look's process, which tells on its standard error when it could not be confined.
inline bool ConfineLookTo(int Count)
{
    if (ConfineTo(Count))
        return true;
    std::fprintf(stderr, "cannot confine the process to %d cores\n", Count);
    return false;
}

struct TChild {
    bool Ran = false;  // started and ended by itself with exit code 0
    int ExitCode = -1;
    std::string Output;  // what it wrote to its standard output
};

// How a program is started besides its arguments: confined to the first Cores allowed cores (0: as
// this process), with Env set besides this process's environment, and in a session of its own
// (OwnSession) as a desktop starts an application apart from its display server, so that with the
// kernel's autogroups its threads weigh against each other only. A server the run keeps going
// (EndsWithRun) is ended by the kernel when the thread that started it ends, also when it is killed.
struct TStart {
    int Cores = 0;
    std::vector<std::pair<std::string, std::string>> Env;
    bool OwnSession = false;
    bool EndsWithRun = false;
};

// A started program: its process and the read end of its standard output (-1 when it did not start).
struct TStarted {
    pid_t Pid = -1;
    int Output = -1;
};

// Starts Program with Args (looked up on PATH when it names no folder) as Start says, its standard
// output into a pipe and its standard error where this process's goes. Safe from a process with
// threads: everything the child needs is made before it is forked.
inline TStarted StartConfined(const std::string& Program, const std::vector<std::string>& Args, const TStart& Start)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (Start.Cores > 0) {
        const std::vector<int> cores = AllowedCores();
        if (static_cast<size_t>(Start.Cores) > cores.size())
            return {};
        for (int i = 0; i < Start.Cores; ++i)
            CPU_SET(cores[static_cast<size_t>(i)], &set);
    }
    std::vector<char*> argv{const_cast<char*>(Program.c_str())};
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : Start.Env)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    for (const auto& [name, value] : Start.Env)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (Start.Cores > 0 && sched_setaffinity(0, sizeof set, &set) != 0)
            ::_exit(126);
        if (Start.OwnSession && ::setsid() < 0)
            ::_exit(126);
        if (Start.EndsWithRun && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent))
            ::_exit(126);
        ::execvpe(Program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    return {pid, out[0]};
}

// Runs Program with Args as Start says and waits for its end, its standard output read back.
inline TChild RunConfined(const std::string& Program, const std::vector<std::string>& Args, const TStart& Start)
{
    TChild child;
    const TStarted started = StartConfined(Program, Args, Start);
    if (started.Pid < 0)
        return child;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(started.Output, buffer, sizeof buffer);
        if (n > 0)
            child.Output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(started.Output);
    int status = 0;
    while (::waitpid(started.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        child.ExitCode = WEXITSTATUS(status);
        child.Ran = child.ExitCode == 0;
    }
    return child;
}

// The same, confined to the first Cores allowed cores (0: as this process), in this session.
inline TChild RunConfined(const std::string& Program, const std::vector<std::string>& Args, int Cores,
                          const std::vector<std::pair<std::string, std::string>>& Env = {})
{
    return RunConfined(Program, Args, TStart{Cores, Env, false});
}

// This program's own file.
inline std::string OwnProgram()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The figures a look printed on its line, as many as asked for.
using TFigures = std::vector<double>;

// The first Count figures of the line a look in a process of its own printed (Line), once the look
// has ended well (Ended), all of them are there and Sound (when given) takes them; otherwise this
// program ends, telling Failure on its standard error.
inline TFigures LookFigures(bool Ended, const std::string& Line, size_t Count, const std::string& Failure,
                            const std::function<bool(const TFigures&)>& Sound = nullptr)
{
    TFigures figures;
    const char* at = Line.c_str();
    while (Ended && figures.size() < Count) {
        char* end = nullptr;
        const double f = std::strtod(at, &end);
        if (end == at)
            break;
        figures.push_back(f);
        at = end;
    }
    if (figures.size() != Count || (Sound && !Sound(figures))) {
        std::fprintf(stderr, "%s\n", Failure.c_str());
        std::exit(2);
    }
    return figures;
}

// The figures of a look that ends its line telling whether it made the sheet (1).
inline bool SheetMade(const TFigures& Figures) { return Figures.back() == 1; }

// Runs a look in a process of its own (Program with Args, confined as this process is unless Start
// says otherwise) and answers the first Count figures of its line (LookFigures); What names the look
// when it fails.
inline TFigures RunLook(const std::string& Program, const std::vector<std::string>& Args, size_t Count,
                        const std::string& What, const std::function<bool(const TFigures&)>& Sound = nullptr,
                        const TStart& Start = {})
{
    const TChild r = RunConfined(Program, Args, Start);
    return LookFigures(r.Ran, r.Output, Count, What + " failed: " + r.Output, Sound);
}

// The machine's load average over 1, 5 and 15 minutes ("0.5 1.2 2.0"), printed beside the figures.
inline std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    f >> a >> b >> c;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", a, b, c);
    return text;
}

// This process may use at least Cores cores; tells on its standard error when not.
inline bool AllowsCores(int Cores)
{
    if (AllowedCores().size() >= static_cast<size_t>(Cores))
        return true;
    std::fprintf(stderr, "needs %d cores allowed\n", Cores);
    return false;
}

// What a benchmark whose looks alternate with a reference build's is started with:
//   [rounds [photos]] [--reference PROGRAM]
// rounds from 1 to 50, photos from MinPhotos to 100,000.
struct TRoundsArgs {
    int Rounds = 5;
    int Photos = 0;
    std::string Reference;  // empty: ours alone
};

inline TRoundsArgs RoundsArgs(int argc, char** argv, int DefaultPhotos, int MinPhotos)
{
    std::vector<std::string> plain;
    TRoundsArgs args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reference" && i + 1 < argc)
            args.Reference = argv[++i];
        else
            plain.push_back(argv[i]);
    }
    if (!plain.empty())
        args.Rounds = std::clamp(std::atoi(plain[0].c_str()), 1, 50);
    args.Photos = plain.size() > 1 ? std::clamp(std::atoi(plain[1].c_str()), MinPhotos, 100000) : DefaultPhotos;
    return args;
}

// How a benchmark whose looks run in processes of their own starts. In a look's own process (started
// with "--<Mode> FOLDER CORES") it runs Look, and never the rounds, as a look that misread its
// arguments would start looks of its own: Go is false and Code the look's exit code (2 for other
// arguments). Otherwise Go, with the rounds' arguments (RoundsArgs), once the looks on Cores cores
// are allowed (else Code 2). Standard output goes by lines.
struct TBenchStart {
    bool Go = false;
    int Code = 2;
    TRoundsArgs Args;
};

inline TBenchStart StartBench(int argc, char** argv, const std::string& Mode,
                              int (*Look)(int argc, char** argv, const std::string& Folder, int Cores),
                              int DefaultPhotos, int MinPhotos, int Cores)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TBenchStart start;
    if (argc > 1 && std::string(argv[1]) == "--" + Mode) {
        if (argc == 4)
            start.Code = Look(argc, argv, argv[2], std::atoi(argv[3]));
        return start;
    }
    if (!AllowsCores(Cores))
        return start;
    start.Go = true;
    start.Code = 0;
    start.Args = RoundsArgs(argc, argv, DefaultPhotos, MinPhotos);
    return start;
}

// One program's looks on a number of cores: ours (this program) or the reference build's, or
// another command's (no program of ours), with the figures of each round's look.
template <class TRun>
struct TSide {
    std::string What, Program;
    int Cores = 0;
    std::vector<TRun> Runs;
};

// Ours and, when there is one, the reference's side on each number of cores, in that order.
template <class TRun>
std::vector<TSide<TRun>> OursAndReference(const std::vector<int>& Cores, const std::string& Reference)
{
    std::vector<TSide<TRun>> sides;
    for (const int c : Cores) {
        sides.push_back({"ours", OwnProgram(), c, {}});
        if (!Reference.empty())
            sides.push_back({"reference", Reference, c, {}});
    }
    return sides;
}

// Each side's look (Look(Side) answers its figures) once a round, in an order that turns from
// round to round, so that no side always runs after the same one.
template <class TRun, class TLook>
void RunRounds(int Rounds, std::vector<TSide<TRun>>& Sides, const TLook& Look)
{
    for (int r = 0; r < Rounds; ++r)
        for (size_t k = 0; k < Sides.size(); ++k) {
            TSide<TRun>& s = Sides[(k + static_cast<size_t>(r)) % Sides.size()];
            s.Runs.push_back(Look(s));
        }
}

// One figure of a side's looks, round by round.
template <class TRun, class TField>
std::vector<double> Figures(const TSide<TRun>& Side, TField TRun::*Field)
{
    std::vector<double> v;
    for (const TRun& run : Side.Runs)
        v.push_back(static_cast<double>(run.*Field));
    return v;
}

// The ratios of A's figure to B's, round by round.
template <class TRun, class TField>
std::vector<double> RoundRatios(const TSide<TRun>& A, const TSide<TRun>& B, TField TRun::*Field)
{
    std::vector<double> q;
    for (size_t i = 0; i < A.Runs.size() && i < B.Runs.size(); ++i)
        q.push_back(static_cast<double>(A.Runs[i].*Field) / static_cast<double>(B.Runs[i].*Field));
    return q;
}

}  // namespace benchproc
