// A home of its own for each test program.
#include "TestHome.h"

#include "ScratchFileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

void PrepareTestHome()
{
    // Removed at exit as the runtime folder is: only by the process that made it, not by a child
    // that forked and exits normally.
    static std::string made;
    static pid_t owner = 0;
    if (!made.empty())
        return;
    // What killed test programs left of their homes, runtime and scratch folders goes first.
    TakeAwayEndedTestsFolders();
    // The owner in the name tells a later run whose folder it is (see EndedOwnersScratchFolders).
    made = MakeOwnedScratchFolder("/tmp", scratch::Home);
    if (made.empty())
        return;
    owner = ::getpid();
    setenv("HOME", made.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (made + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (made + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (made + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (made + "/.local/state").c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        if (::getpid() == owner)
            std::filesystem::remove_all(made, ec);
    });
}
