// What the benchmarks of the main window's look at a folder, each look in a process of its own,
// share: the first look at a folder with its time and memory, and the view's paint waited for. Built
// against older checkouts of the program too (bench/reference), so it uses only what the window has
// had since before the sheet's decode budget.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "Unit1.h"

using TLookClock = std::chrono::steady_clock;

inline double Ms(TLookClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Notes the view's first paint once Due tells that it is the one waited for.
class TPaintWatch : public QObject {
public:
    TPaintWatch(QWidget* View, std::function<bool()> Due) : FDue(std::move(Due)) { View->installEventFilter(this); }
    TLookClock::time_point Painted{};

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint && Painted == TLookClock::time_point{} && FDue())
            Painted = TLookClock::now();
        return false;
    }

private:
    std::function<bool()> FDue;
};

// What the first look at a folder gave: the sheet's workers, the look's time, the process's resident
// memory before it and its peak by its end (KiB), and whether the sheet was made.
struct TFirstLook {
    int Workers = 0;
    double Ms = 0, BaseKiB = 0, PeakKiB = 0;
    bool Made = false;
};

// In a process started for the look, once it is confined: the main window in a home of its own
// (Kind names it) changes to Folder and builds its contact sheet.
inline TFirstLook FirstLookAt(int argc, char** argv, const std::string& Kind, const std::string& Folder)
{
    QApplication app(argc, argv);
    RegisterPictureFormats();
    TFirstLook look;
    {
        TBenchWindow window(Kind);
        TForm1& form = window.Form();
        QApplication::processEvents();
        look.BaseKiB = StatusKiB("VmRSS");
        QElapsedTimer clock;
        clock.start();
        form.ChangeDirectory(Folder, true, true);
        look.Ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        look.PeakKiB = StatusKiB("VmHWM");
        look.Made = form.MainImage.FileName == "ContactSheet.jpg" && form.Image321->Bitmap()->Width() > 0;
    }
    look.Workers = TSheetCellQueue::DefaultWorkers();
    return look;
}
