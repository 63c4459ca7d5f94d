// A home of its own for each test program.
#include "TestHome.h"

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
    char templ[] = "/tmp/pixta-test-home-XXXXXX";
    if (!made.empty() || !::mkdtemp(templ))
        return;
    made = templ;
    owner = ::getpid();
    setenv("HOME", templ, 1);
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
