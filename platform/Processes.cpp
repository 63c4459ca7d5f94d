// External programs started with fork/exec and posix_spawn on an argument vector of bytes: a file
// name reaches the program exactly as it is stored on disk, whatever its encoding, and no shell is
// involved.
#include "Processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Files.h"

extern char** environ;

namespace {

// The argument vector as exec takes it: the program itself first, then the arguments, then null.
class TArgv {
public:
    TArgv(const std::string& Program, const std::vector<std::string>& Args)
    {
        FStrings.reserve(Args.size() + 1);
        FStrings.push_back(Program);
        for (const std::string& a : Args)
            FStrings.push_back(a);
        for (std::string& s : FStrings)
            FPointers.push_back(s.data());
        FPointers.push_back(nullptr);
    }
    // A zero byte would end an argument early: the program would get something else than asked.
    bool Valid() const
    {
        for (const std::string& s : FStrings)
            if (s.find('\0') != std::string::npos)
                return false;
        return !FStrings.front().empty();
    }
    char* const* Get() { return FPointers.data(); }

private:
    std::vector<std::string> FStrings;
    std::vector<char*> FPointers;
};

bool IsExecutableFile(const std::string& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

std::string ErrnoText(int Error) { return std::strerror(Error); }

pid_t WaitFor(pid_t Pid, int& Status, int Flags)
{
    pid_t r;
    do
        r = ::waitpid(Pid, &Status, Flags);
    while (r < 0 && errno == EINTR);
    return r;
}

// Reads what is there; false at the end of the stream or on an error.
bool ReadSome(int Fd, std::string& Into, size_t Keep)
{
    char buffer[1 << 16];
    const ssize_t n = ::read(Fd, buffer, sizeof buffer);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    const size_t room = Into.size() < Keep ? Keep - Into.size() : 0;
    Into.append(buffer, std::min(room, static_cast<size_t>(n)));
    return true;
}

}  // namespace

std::string FindProgram(const std::string& Program, const std::string& BaseFolder)
{
    if (Program.empty() || Program.find('\0') != std::string::npos)
        return std::string();
    if (Program.find('/') == std::string::npos) {
        // A bare name goes through the search path; an empty entry there would mean the process's
        // current folder, which no command depends on.
        const char* env = std::getenv("PATH");
        const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
        size_t start = 0;
        while (start <= path.size()) {
            const size_t colon = path.find(':', start);
            const std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!dir.empty() && dir.front() == '/' && IsExecutableFile(JoinPath(dir, Program)))
                return JoinPath(dir, Program);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        return std::string();
    }
    // A relative path means the folder the caller names, never the process's current one.
    const std::string path = Program.front() == '/' ? Program : JoinPath(BaseFolder, Program);
    return IsExecutableFile(path) ? path : std::string();
}

bool StartProgramDetached(const std::string& Program, const std::vector<std::string>& Args, std::string& Error)
{
    TArgv argv(Program, Args);
    if (!argv.Valid() || Program.front() != '/') {
        Error = "not a program path with its arguments";
        return false;
    }
    TFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC)), report, reportEnd;
    int ends[2];
    if (!devNull.Valid() || ::pipe2(ends, O_CLOEXEC) != 0) {
        Error = ErrnoText(errno);
        return false;
    }
    report = TFd(ends[0]);
    reportEnd = TFd(ends[1]);

    // No signal handler of this process may run in the children, which only exec or exit.
    sigset_t all, old, none;
    sigfillset(&all);
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on. The program runs in a grandchild of its own
        // session, so it outlives this process and is never a zombie of it.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::dup2(devNull.Get(), STDIN_FILENO);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s)
                if (s != SIGKILL && s != SIGSTOP)
                    ::sigaction(s, &dfl, nullptr);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv(argv.Get()[0], argv.Get());
        }
        // The exec failed, or the second fork did: the reason goes back through the pipe, whose
        // end closes unseen when the exec succeeds.
        const int e = errno;
        if (grandchild < 0 || grandchild == 0)
            (void)!::write(reportEnd.Get(), &e, sizeof e);
        ::_exit(grandchild > 0 ? 0 : 127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (child < 0) {
        Error = ErrnoText(forkError);
        return false;
    }
    reportEnd.Reset();
    int status = 0;
    WaitFor(child, status, 0);
    int e = 0;
    ssize_t n;
    do
        n = ::read(report.Get(), &e, sizeof e);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof e)) {
        Error = ErrnoText(e);
        return false;
    }
    return true;
}

TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args, int TimeoutMs, size_t MaxOutput,
                          const std::vector<uint8_t>& Input)
{
    TProgramResult r;
    TArgv argv(Program, Args);
    if (!argv.Valid() || Program.front() != '/') {
        r.Error = "not a program path with its arguments";
        return r;
    }
    // The input goes through a socket, which can be written without a SIGPIPE when the program
    // stops reading early.
    TFd in, inChild, out, outChild, err, errChild;
    int ends[2];
    if (Input.empty()) {
        inChild = TFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        in = TFd(ends[0]);
        inChild = TFd(ends[1]);
        ::shutdown(in.Get(), SHUT_RD);
    }
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        out = TFd(ends[0]);
        outChild = TFd(ends[1]);
    }
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        err = TFd(ends[0]);
        errChild = TFd(ends[1]);
    }
    if (!inChild.Valid() || !out.Valid() || !err.Valid()) {
        r.Error = ErrnoText(errno);
        return r;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, inChild.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outChild.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errChild.Get(), STDERR_FILENO);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.Get()[0], &actions, &attr, argv.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    inChild.Reset();
    outChild.Reset();
    errChild.Reset();
    if (spawned != 0) {
        r.Error = ErrnoText(spawned);
        return r;
    }
    r.Started = true;

    constexpr size_t KeptErrorText = 1 << 16;
    std::string output, errorText;
    size_t written = 0;
    if (in.Valid())
        ::fcntl(in.Get(), F_SETFL, ::fcntl(in.Get(), F_GETFL) | O_NONBLOCK);
    bool tooLong = false, hangs = false;
    while (out.Valid() || err.Valid()) {
        pollfd fds[3];
        int n = 0;
        for (TFd* f : {&out, &err})
            if (f->Valid())
                fds[n++] = pollfd{f->Get(), POLLIN, 0};
        if (in.Valid())
            fds[n++] = pollfd{in.Get(), POLLOUT, 0};
        const int ready = ::poll(fds, static_cast<nfds_t>(n), TimeoutMs < 0 ? -1 : TimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Nothing happened for the whole time allowed: the program hangs.
            hangs = true;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in.Get()) {
                const ssize_t w = ::send(in.Get(), Input.data() + written, Input.size() - written, MSG_NOSIGNAL);
                if (w > 0)
                    written += static_cast<size_t>(w);
                // All of it given, or the program will take no more: the end of its input.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == Input.size())
                    in.Reset();
            } else if (fds[i].fd == out.Get()) {
                if (!ReadSome(out.Get(), output, MaxOutput < SIZE_MAX ? MaxOutput + 1 : MaxOutput))
                    out.Reset();
            } else if (!ReadSome(err.Get(), errorText, KeptErrorText)) {
                err.Reset();
            }
        }
        if (output.size() > MaxOutput) {
            tooLong = true;
            break;
        }
    }
    in.Reset();
    int status = 0;
    if (!tooLong && !hangs) {
        // Its output is closed; it gets the same time to end.
        const int steps = TimeoutMs < 0 ? -1 : TimeoutMs / 10 + 1;
        for (int i = 0; WaitFor(pid, status, WNOHANG) == 0; ++i) {
            if (steps >= 0 && i >= steps) {
                hangs = true;
                break;
            }
            ::usleep(10000);
        }
    }
    if (tooLong || hangs) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, status, 0);
        r.Error = tooLong ? "too much output" : "no answer in time";
        return r;
    }
    r.Finished = WIFEXITED(status);
    r.ExitCode = r.Finished ? WEXITSTATUS(status) : -1;
    r.Output.assign(output.begin(), output.end());
    r.Error = errorText;
    if (!r.Finished && r.Error.empty())
        r.Error = "the program crashed";
    return r;
}
