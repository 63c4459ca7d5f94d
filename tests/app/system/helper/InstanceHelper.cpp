// Runs the single-instance guard the way the viewer does, for the tests that start real processes.
// Usage: pixta_instance_helper first now|gated | second <wait-ms> [parameters...]
// The first instance prints LOCKED, READY once it listens (a gated one only after a line on its
// standard input), then COUNT and one LINE per handed-over line, and ends after one hand-over. A
// second instance ends inside the guard with code 183 once the first has answered; without an
// answer it prints its role (unguarded) and ends with code 2.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixtaOneInst.h"
#include "pixtaOneInstReceiver.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    TSingleInstanceConfig config = MakeSingleInstanceConfig(std::vector<std::string>(argv + 3, argv + argc));
    config.WaitMs = mode == "second" ? std::atoi(argv[2]) : 0;
    const TInstanceRole role = CheckSingleInstance(config);
    if (mode != "first" || role != irFirst) {
        std::printf("ROLE %d\n", static_cast<int>(role));
        return 2;
    }
    std::printf("LOCKED\n");
    std::fflush(stdout);

    int rc;
    {
        QCoreApplication app(argc, argv);
        // Stands for the start-up work a real first instance does before its receiver exists: it
        // ends when the test says so.
        if (std::string(argv[2]) == "gated") {
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                return 5;
        }
        THandOverReceiver receiver;
        if (!receiver.Listening()) {
            std::printf("NOLISTEN\n");
            return 3;
        }
        receiver.OnHandOver = [&app](const std::vector<std::string>& Lines) {
            std::printf("COUNT %zu\n", Lines.size());
            for (const std::string& line : Lines)
                std::printf("LINE %s\n", line.c_str());
            std::fflush(stdout);
            app.quit();
        };
        // Never outlives a test that went wrong: longer than any test waits for it.
        QTimer::singleShot(120000, &app, [&app] { app.exit(4); });
        std::printf("READY\n");
        std::fflush(stdout);
        rc = app.exec();
    }
    ReleaseSingleInstance();
    return rc;
}
