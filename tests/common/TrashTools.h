// The desktop's trash tools (trash-cli), run as a given user, to see what they list and restore of
// what the program trashed.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"

// Runs one of the desktop's trash tools (trash-cli) as the user, in Folder, with Input on its
// standard input; what it printed.
inline std::string TrashToolAs(uid_t Uid, const std::string& Home, const std::string& Folder, const char* Tool,
                               const std::string& Input = "")
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return "pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Uid, Uid, Uid) != 0 || ::setresuid(Uid, Uid, Uid) != 0 ||
            ::chdir(Folder.c_str()) != 0)
            ::_exit(126);
        const std::string home = "HOME=" + Home, data = "XDG_DATA_HOME=" + Home + "/.local/share";
        char* const env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(data.c_str()),
                             const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"), nullptr};
        char* const argv[] = {const_cast<char*>(Tool), nullptr};
        ::execvpe(Tool, argv, env);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!Input.empty() && ::write(in[1], Input.data(), Input.size()) < 0)
        ADD_FAILURE() << "could not answer " << Tool;
    ::close(in[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

inline bool HaveTrashTools() { return HaveProgram("trash-list") && HaveProgram("trash-restore"); }

