// What the benchmarks that run each look in a process of its own share: the cores this process may
// use, confining a process to some of them, and starting a program (this one again, a reference
// build of it, or another command) confined so, its output read back.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sched.h>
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

struct TChild {
    bool Ran = false;  // started and ended by itself with exit code 0
    int ExitCode = -1;
    std::string Output;  // what it wrote to its standard output
};

// Runs Program with Args (looked up on PATH when it names no folder), confined to the first Cores
// allowed cores (0: as this process) and with Env set besides this process's environment; waits for
// its end. Its standard error goes where this process's goes. Safe from a process with threads:
// everything the child needs is made before it is forked.
inline TChild RunConfined(const std::string& Program, const std::vector<std::string>& Args, int Cores,
                          const std::vector<std::pair<std::string, std::string>>& Env = {})
{
    TChild child;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (Cores > 0) {
        const std::vector<int> cores = AllowedCores();
        if (static_cast<size_t>(Cores) > cores.size())
            return child;
        for (int i = 0; i < Cores; ++i)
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
        for (const auto& [name, value] : Env)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    for (const auto& [name, value] : Env)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return child;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return child;
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (Cores > 0 && sched_setaffinity(0, sizeof set, &set) != 0)
            ::_exit(126);
        ::execvpe(Program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            child.Output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        child.ExitCode = WEXITSTATUS(status);
        child.Ran = child.ExitCode == 0;
    }
    return child;
}

// This program's own file.
inline std::string OwnProgram()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace benchproc
