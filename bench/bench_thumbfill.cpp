// The window while a folder of 2,000 camera photos (4000 x 3000, made at run time in a temporary
// folder) fills its thumbnail list: the longest step of the window's thread, the time to the first
// thumbnail and to the last, and the peak memory. A probe thread posts a call to the window's
// thread every millisecond; how late each one runs is how long the thread was busy with one step.
// Two runs: the list alone, and the list with the contact sheet that a folder change shows by
// default. Run it on the offscreen platform or under Xvfb.
//
// Input while the folder fills: 300 ms after the list is filled in, a click on an entry of the list
// (press and release posted to the list as the windowing system would) and, in runs of their own,
// Esc; the time from the input to its effect (the entry current; the loader stopped, or the sheet
// ended and the window enabled again) stands beside the longest step.
//
//   bench_thumbfill [photos]     default 2000; PIXTA_BENCH_DATA keeps the photos between runs
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <ctime>
#include <memory>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ThumbFixtures.h"
#include "Unit1.h"
#include "MenuItems.h"
#include "WindowControls.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times every event the window's thread handles, to name the longest ones.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override
    {
        if (FDepth > 0)
            return QApplication::notify(Receiver, Event);
        ++FDepth;
        const double start = ThreadCpuMs();
        bool result = false;
        try {
            result = QApplication::notify(Receiver, Event);
        } catch (...) {
            --FDepth;
            throw;
        }
        --FDepth;
        const double took = ThreadCpuMs() - start;
        if (Recording && took > (std::getenv("THUMBFILL_DEBUG") ? 1.0 : 8.0)) {
            const char* cls = Receiver ? Receiver->metaObject()->className() : "?";
            Slow.push_back({took, std::string(cls) + " " + Receiver->objectName().toStdString() + " event " +
                                      std::to_string(static_cast<int>(Event->type()))});
        }
        return result;
    }
    bool Recording = false;
    std::vector<std::pair<double, std::string>> Slow;

private:
    int FDepth = 0;
};

// The input posted while the folder fills.
enum TInput { inClick, inEsc };

struct TFillResult {
    double InputMs = -1;        // from the input to its effect; -1: no effect
    bool InputSent = false;
    double ListingStepMs = 0;   // the listing: one step of the window's thread
    double LongestStepMs = 0;   // the longest step after the list was filled in
    double LongestCpuMs = 0;    // the most processor time the thread spent between two probes
    double ThreadCpuMs = 0;     // all the processor time of the window's thread
    double FirstThumbMs = -1;   // from the folder change
    double LastThumbMs = -1;
    double BaseMiB = 0, PeakMiB = 0, SheetMiB = 0;
};

TFillResult Fill(TForm1& Form, const std::string& Folder, size_t Count, bool LoadFirst, TInput Input)
{
    TFillResult r;
    QApplication::processEvents();
    r.BaseMiB = StatusMiB("VmRSS");
    ResetPeak();

    std::mutex m;
    std::vector<std::pair<TClock::time_point, double>> probes;  // posted at, late by
    TClock::time_point listed{}, firstThumb{};
    std::atomic<int64_t> listedAt{0};  // for the prober: when the list was filled in (0: not yet)
    std::atomic<int64_t> inputAt{0};   // when the input was posted
    TClock::time_point effect{};
    // The entry clicked: one in sight, not the current one.
    const int target = 3;
    std::vector<std::pair<QObject*, std::unique_ptr<QEvent>>> inputEvents;  // under m
    double lastCpu = -1, longestCpu = 0;
    std::atomic<bool> probing{true};
    const TClock::time_point start = TClock::now();
    std::thread prober([&] {
        while (probing) {
            const TClock::time_point posted = TClock::now();
            const int64_t was = listedAt.load();
            if (was != 0 && inputAt.load() == 0 &&
                posted.time_since_epoch().count() - was > std::chrono::nanoseconds(std::chrono::milliseconds(300)).count()) {
                // As the windowing system hands them over: posted to the receiver, from outside (the
                // events were made on the window's thread, where Qt wants its input devices made).
                inputAt = TClock::now().time_since_epoch().count();
                std::lock_guard<std::mutex> lock(m);
                for (auto& [to, event] : inputEvents)
                    QCoreApplication::postEvent(to, event.release());
            }
            QMetaObject::invokeMethod(
                &Form,
                [&, posted] {
                    const TClock::time_point now = TClock::now();
                    const double cpu = ThreadCpuMs();
                    if (listed != TClock::time_point{} && lastCpu >= 0 && cpu - lastCpu > longestCpu) {
                        longestCpu = cpu - lastCpu;
                        if (std::getenv("THUMBFILL_DEBUG"))
                            std::fprintf(stderr, "cpu step %.1f ms at %.1f ms (listed at %.1f)\n", longestCpu,
                                         Ms(now - start), Ms(listed - start));
                    }
                    lastCpu = cpu;
                    if (listed == TClock::time_point{} && static_cast<size_t>(Form.ListBox1->count()) == Count) {
                        listed = now;
                        std::lock_guard<std::mutex> lock(m);
                        if (Input == inClick) {
                            QWidget* viewport = Form.ListBox1->viewport();
                            const QRect rect = Form.ListBox1->visualItemRect(Form.ListBox1->item(target));
                            const QPointF at(rect.center());
                            for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                                inputEvents.emplace_back(
                                    viewport, std::make_unique<QMouseEvent>(
                                                  t, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                  Qt::NoModifier));
                        } else {
                            QWidget* to = Form.focusWidget() ? Form.focusWidget() : &Form;
                            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
                                inputEvents.emplace_back(to, std::make_unique<QKeyEvent>(t, Qt::Key_Escape, Qt::NoModifier));
                        }
                        listedAt = now.time_since_epoch().count();
                    }
                    if (inputAt.load() != 0 && effect == TClock::time_point{}) {
                        const bool done = Input == inClick ? Form.ListBox1->currentRow() == target
                                          : LoadFirst      ? Form.isEnabled()
                                                           : Form.Browse.Thumbnails().LoaderCount == 0;
                        if (done)
                            effect = now;
                    }
                    if (firstThumb == TClock::time_point{})
                        for (const auto& t : Form.Browse.Thumbnails().Thumbs)
                            if (t) {
                                firstThumb = now;
                                break;
                            }
                    std::lock_guard<std::mutex> lock(m);
                    probes.emplace_back(posted, Ms(now - posted));
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const double cpuStart = ThreadCpuMs();
    Form.ChangeDirectory(Folder, true, LoadFirst);
    // Until every entry holds its picture or gave it back (the loader has ended).
    {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (Form.Browse.Thumbnails().LoaderCount == 0 && Form.Browse.Thumbnails().Thumbs.size() == Count)
                loop.quit();
        });
        check.start(10);
        loop.exec();
    }
    const TClock::time_point end = TClock::now();
    r.ThreadCpuMs = ThreadCpuMs() - cpuStart;
    QApplication::processEvents();
    probing = false;
    prober.join();
    QApplication::processEvents();

    std::lock_guard<std::mutex> lock(m);
    for (const auto& [posted, late] : probes) {
        if (listed != TClock::time_point{} && posted >= listed)
            r.LongestStepMs = std::max(r.LongestStepMs, late);
        else
            r.ListingStepMs = std::max(r.ListingStepMs, late);
    }
    if (firstThumb != TClock::time_point{})
        r.FirstThumbMs = Ms(firstThumb - start);
    r.LastThumbMs = Ms(end - start);
    r.InputSent = inputAt.load() != 0;
    if (r.InputSent && effect != TClock::time_point{})
        r.InputMs = Ms(effect - TClock::time_point(TClock::duration(inputAt.load())));
    r.LongestCpuMs = longestCpu;
    r.PeakMiB = StatusMiB("VmHWM");
    if (Form.MainImage.FileName == "ContactSheet.jpg" && Form.Image321)
        r.SheetMiB = static_cast<double>(Form.Image321->Bitmap()->Width()) * Form.Image321->Bitmap()->Height() * 4 /
                     (1 << 20);
    return r;
}

void PrintInput(TInput Input, const TFillResult& R)
{
    const char* what = Input == inClick ? "click on the list -> its entry current" : "Esc -> the work stopped";
    if (!R.InputSent)
        std::printf("  %-33s  not sent (the fill ended first)\n", what);
    else if (R.InputMs < 0)
        std::printf("  %-33s  no effect: dropped (the window was disabled)\n", what);
    else
        std::printf("  %-33s %8.1f ms   beside the longest step %.1f ms\n", what, R.InputMs, R.LongestStepMs);
}

void Print(const char* What, const TFillResult& R, TInput Input)
{
    std::printf("%s\n", What);
    std::printf("  listing step                      %8.1f ms\n", R.ListingStepMs);
    std::printf("  longest step while filling        %8.1f ms   (goal 16)\n", R.LongestStepMs);
    std::printf("    of which processor time at most %8.1f ms\n", R.LongestCpuMs);
    PrintInput(Input, R);
    std::printf("  first thumbnail after             %8.1f ms   (goal 100)\n", R.FirstThumbMs);
    std::printf("  all entries done after            %8.1f ms\n", R.LastThumbMs);
    std::printf("  the window's thread was busy      %8.1f ms of it\n", R.ThreadCpuMs);
    std::printf("  memory: before %.0f MiB, peak %.0f MiB, peak above before %.0f MiB", R.BaseMiB, R.PeakMiB,
                R.PeakMiB - R.BaseMiB);
    if (R.SheetMiB > 0)
        std::printf(", of which the sheet %.0f MiB: %.0f MiB besides it (goal 100)", R.SheetMiB,
                    R.PeakMiB - R.BaseMiB - R.SheetMiB);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Each line as it comes, also into a file: the runs take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int count = 2000;
    if (argc > 1)
        count = std::clamp(std::atoi(argv[1]), 1, 100000);
    // Given a mode and a folder, this process measures that one run; otherwise it makes the folder
    // and runs itself once for each mode.
    const std::string mode = argc > 3 ? argv[2] : "";
    TTimedApplication app(argc, argv);
    RegisterPictureFormats();

    if (mode.empty()) {
        thumbfx::TPhotoFolder photos("exif", count, true);
        for (const char* m : {"list", "sheet", "list-esc", "sheet-esc"}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(QCoreApplication::applicationFilePath(),
                    {QString::number(count), QString::fromLatin1(m), QString::fromStdString(photos.Path())});
            p.waitForFinished(-1);
        }
        return 0;
    }
    const std::string folder = argv[3];

    {
        TBenchWindow window("thumbfill");
        TForm1& form = window.Form();
        form.Click(mi::OPTIONS_Toggle_ShowThumbnailsImages1);
        const bool sheet = mode.rfind("sheet", 0) == 0;
        const TInput input = mode.find("-esc") != std::string::npos ? inEsc : inClick;
        if (form.Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1) != sheet)
            form.Click(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1);
        if (!sheet && input == inClick) {
            std::printf("%d photos of %dx%d, list %d pixels wide, %d loader threads\n", count, thumbfx::PhotoWidth,
                        thumbfx::PhotoHeight, form.ListBox1->viewport()->width(), DefaultThumbWorkers());
        }
        if (!sheet) {
            // The folder listed without opening its first photo: the list alone.
            app.Recording = input == inClick;
            if (input == inEsc) {
                std::printf("thumbnail list, Esc while it fills:\n");
                PrintInput(input, Fill(form, folder, static_cast<size_t>(count), false, input));
            }
            else
                Print("thumbnail list:", Fill(form, folder, static_cast<size_t>(count), false, input), input);
        } else {
            // As the user's folder change does: the contact sheet instead of the first photo.
            app.Recording = input == inClick;
            if (input == inEsc) {
                std::printf("thumbnail list and the contact sheet, Esc while the sheet is made:\n");
                PrintInput(input, Fill(form, folder, static_cast<size_t>(count), true, input));
            }
            else
                Print("thumbnail list and the contact sheet of the folder change:",
                      Fill(form, folder, static_cast<size_t>(count), true, input), input);
        }
        app.Recording = false;
        std::sort(app.Slow.begin(), app.Slow.end(), std::greater<>());
        for (size_t i = 0; i < app.Slow.size() && i < (std::getenv("THUMBFILL_DEBUG") ? 40u : 5u); ++i)
            std::printf("  slow event: %6.1f ms %s\n", app.Slow[i].first, app.Slow[i].second.c_str());
        std::fflush(stdout);
        // A picture of the window as it stands, to look at.
        if (const char* shot = std::getenv("THUMBFILL_SHOT"))
            form.grab().save(QString::fromLocal8Bit(shot) + QString::fromStdString("-" + mode + ".png"));
    }
    return 0;
}
