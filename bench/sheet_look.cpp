// One first look at a folder, in a process of its own: the main window (offscreen, default settings,
// a home of its own) changes to the folder and builds its contact sheet, as bench_sheet_budget's
// looks do. It uses only what this program has had since before the sheet's decode budget, so
// bench/reference builds the same file against another checkout of the program, and
// bench_sheet_interlaced runs the two side by side.
//
//   sheet_look FOLDER CORES
//
// Confines itself to the first CORES of the cores it may use, then prints one line: the sheet's
// workers, the look's time (ms), the peak resident memory of the process (VmHWM, KiB) and 1 when the
// sheet was made (else 0).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchProcesses.h"
#include "Files.h"
#include "WindowLooks.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: sheet_look FOLDER CORES\n");
        return 2;
    }
    const std::string folder = IncludeTrailingPathDelimiter(argv[1]);
    if (!benchproc::ConfineTo(std::atoi(argv[2]))) {
        std::fprintf(stderr, "cannot confine the process to %s cores\n", argv[2]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const TFirstLook look = FirstLookAt(argc, argv, "sheetlook", folder);
    std::printf("%d %.1f %.0f %d\n", look.Workers, look.Ms, look.PeakKiB, look.Made ? 1 : 0);
    return 0;
}
