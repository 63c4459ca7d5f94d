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
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "Files.h"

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
    QApplication app(argc, argv);
    RegisterPictureFormats();
    double ms = 0, peakKib = 0;
    bool made = false;
    {
        TBenchWindow window("sheetlook");
        TForm1& form = window.Form();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        form.ChangeDirectory(folder, true, true);
        ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        peakKib = StatusKiB("VmHWM");
        made = form.MainImage.FileName == "ContactSheet.jpg" && form.Image321->Bitmap()->Width() > 0;
    }
    std::printf("%d %.1f %.0f %d\n", TSheetCellQueue::DefaultWorkers(), ms, peakKib, made ? 1 : 0);
    return 0;
}
