// Starts a display with its window manager and holds them until it is killed, as a screen test is
// killed at a timeout. Prints "screen <server's pid> <manager's pid>" once both are up, or
// "skip <reason>" (a tool is not installed) or "fail <reason>" and ends.
#include <cstdio>
#include <unistd.h>

#include "ManagedScreen.h"

int main()
{
    TManagedScreen screen;
    if (!screen.SkipReason().empty()) {
        std::printf("skip %s\n", screen.SkipReason().c_str());
        return 0;
    }
    if (!screen.Failure().empty()) {
        std::printf("fail %s\n", screen.Failure().c_str());
        return 1;
    }
    std::printf("screen %lld %lld\n", static_cast<long long>(screen.ServerId()),
                static_cast<long long>(screen.ManagerId()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
