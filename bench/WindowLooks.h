// What the benchmarks of the main window's look at a folder, each look in a process of its own,
// share: the first look at a folder with its time, memory and CPU time, and the view's paint waited
// for. Built against older checkouts of the program too (bench/reference), so it uses only what the
// window has had since before the sheet's decode budget.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <utility>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "Unit1.h"

using TLookClock = std::chrono::steady_clock;

inline double Ms(TLookClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Notes the view's first paint once Due tells that it is the one waited for, and its last paint.
class TPaintWatch : public QObject {
public:
    TPaintWatch(QWidget* View, std::function<bool()> Due) : FDue(std::move(Due)) { View->installEventFilter(this); }
    TLookClock::time_point Painted{}, Last{};

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() != QEvent::Paint)
            return false;
        Last = TLookClock::now();
        if (Painted == TLookClock::time_point{} && FDue())
            Painted = Last;
        return false;
    }

private:
    std::function<bool()> FDue;
};

// What the first look at a folder gave: the sheet's workers, the look's time, the process's resident
// memory before it and its peak by its end (KiB), and whether the sheet was made. With the paints
// waited for, also the time until the view's last paint of the look, and what the look cost: the
// CPU time of the window's thread and of the whole process (ms), and how often the window's thread
// went to sleep and was woken.
struct TFirstLook {
    int Workers = 0;
    double Ms = 0, BaseKiB = 0, PeakKiB = 0;
    bool Made = false;
    double PaintedMs = -1, WindowCpuMs = 0, ProcessCpuMs = 0, WindowWakes = 0;
};

// CPU time (ms) of the calling thread, or of the whole process with the threads that have ended.
inline double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
inline double ProcessCpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& T) {
        return static_cast<double>(T.tv_sec) * 1e3 + static_cast<double>(T.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}
// The times the calling thread has given up its core while waiting.
inline double ThreadSleeps()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_nvcsw);
}

// In a process started for the look, once it is confined: the main window in a home of its own
// (Kind names it) changes to Folder and builds its contact sheet; with UntilPainted, the window then
// answers its events a while longer, and the look ends with the view's last paint if that comes after
// the change returned (the window stands at its final look).
inline TFirstLook FirstLookAt(int argc, char** argv, const std::string& Kind, const std::string& Folder,
                              bool UntilPainted = false)
{
    QApplication app(argc, argv);
    RegisterPictureFormats();
    TFirstLook look;
    {
        TBenchWindow window(Kind);
        TForm1& form = window.Form();
        QApplication::processEvents();
        look.BaseKiB = StatusKiB("VmRSS");
        TPaintWatch paint(form.Image321, [] { return false; });
        const double windowCpu = ThreadCpuMs(), processCpu = ProcessCpuMs(), sleeps = ThreadSleeps();
        QElapsedTimer clock;
        clock.start();
        const TLookClock::time_point start = TLookClock::now();
        form.ChangeDirectory(Folder, true, true);
        look.Ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        look.WindowCpuMs = ThreadCpuMs() - windowCpu;
        look.ProcessCpuMs = ProcessCpuMs() - processCpu;
        look.WindowWakes = ThreadSleeps() - sleeps;
        if (UntilPainted) {
            QEventLoop settling;
            QTimer::singleShot(300, &settling, &QEventLoop::quit);
            settling.exec();
            look.PaintedMs = std::max(look.Ms, paint.Last > start ? Ms(paint.Last - start) : 0.0);
        }
        look.PeakKiB = StatusKiB("VmHWM");
        look.Made = form.MainImage.FileName == "ContactSheet.jpg" && form.Image321->Bitmap()->Width() > 0;
    }
    look.Workers = TSheetCellQueue::DefaultWorkers();
    return look;
}
