// The window while a folder of 2,000 camera photos (4000 x 3000, made at run time in a temporary
// folder) fills its thumbnail list: the longest step of the window's thread, the time to the first
// thumbnail and to the last, and the peak memory. A probe thread posts a call to the window's
// thread every millisecond; how late each one runs is how long the thread was busy with one step.
// Two runs: the list alone, and the list with the contact sheet that a folder change shows by
// default. Run it on the offscreen platform or under Xvfb.
#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Graphics.h"
#include "Raster32.h"
#include "ThumbFixtures.h"
#include "Unit1.h"
#include "MenuItems.h"
#include "WindowControls.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// The process's peak resident memory in MiB since the last reset.
double PeakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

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

struct TFillResult {
    double ListingStepMs = 0;   // the listing: one step of the window's thread
    double LongestStepMs = 0;   // the longest step after the list was filled in
    double LongestCpuMs = 0;    // the most processor time the thread spent between two probes
    double ThreadCpuMs = 0;     // all the processor time of the window's thread
    double FirstThumbMs = -1;   // from the folder change
    double LastThumbMs = -1;
    double BaseMiB = 0, PeakMiB = 0, SheetMiB = 0;
};

TFillResult Fill(TForm1& Form, const std::string& Folder, size_t Count, bool LoadFirst)
{
    TFillResult r;
    QApplication::processEvents();
    r.BaseMiB = ResidentMiB();
    ResetPeak();

    std::mutex m;
    std::vector<std::pair<TClock::time_point, double>> probes;  // posted at, late by
    TClock::time_point listed{}, firstThumb{};
    double lastCpu = -1, longestCpu = 0;
    std::atomic<bool> probing{true};
    const TClock::time_point start = TClock::now();
    std::thread prober([&] {
        while (probing) {
            const TClock::time_point posted = TClock::now();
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
                    if (listed == TClock::time_point{} && static_cast<size_t>(Form.ListBox1->count()) == Count)
                        listed = now;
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
    r.LongestCpuMs = longestCpu;
    r.PeakMiB = PeakMiB();
    if (Form.MainImage.FileName == "ContactSheet.jpg" && Form.Image321)
        r.SheetMiB = static_cast<double>(Form.Image321->Bitmap()->Width()) * Form.Image321->Bitmap()->Height() * 4 /
                     (1 << 20);
    return r;
}

void Print(const char* What, const TFillResult& R)
{
    std::printf("%s\n", What);
    std::printf("  listing step                      %8.1f ms\n", R.ListingStepMs);
    std::printf("  longest step while filling        %8.1f ms   (goal 16)\n", R.LongestStepMs);
    std::printf("    of which processor time at most %8.1f ms\n", R.LongestCpuMs);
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
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int count = 2000;
    if (argc > 1)
        count = std::clamp(std::atoi(argv[1]), 1, 100000);
    // Given a mode and a folder, this process measures that one run; otherwise it makes the folder
    // and runs itself once for each mode.
    const std::string mode = argc > 3 ? argv[2] : "";
    TTimedApplication app(argc, argv);
    InitRaster32();
    RegisterPlatformPictureFormats();
    RegisterPngFormat();
    RegisterJpegFormats();

    if (mode.empty()) {
        std::fprintf(stderr, "making %d camera photos in a temporary folder ...\n", count);
        thumbfx::TPhotoFolder photos(count, 8);
        if (std::getenv("THUMBFILL_KEEP")) {
            photos.Keep();
            std::printf("folder kept: %s (measure one run: %s %d list|sheet FOLDER)\n", photos.Path().c_str(), argv[0],
                        count);
        }
        for (const char* m : {"list", "sheet"}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(QCoreApplication::applicationFilePath(),
                    {QString::number(count), QString::fromLatin1(m), QString::fromStdString(photos.Path())});
            p.waitForFinished(-1);
        }
        return 0;
    }
    const std::string folder = argv[3];

    char pattern[] = "/tmp/pixta-thumbfill-XXXXXX";
    const std::string home = std::string(::mkdtemp(pattern)) + "/";
    TStartupInfo info;
    info.ProgramFile = home + "pixtalume";
    info.SettingsFile = home + "pixtalume.INI";
    info.LaunchFolder = home;
    info.DefaultFolder = home;
    info.ShowSplash = false;
    {
        TForm1 form(info);
        form.resize(1280, 900);
        form.show();
        form.FormActivate(&form);
        QApplication::processEvents();
        form.Click(mi::OPTIONS_Toggle_ShowThumbnailsImages1);
        const bool sheet = mode == "sheet";
        if (form.Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1) != sheet)
            form.Click(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1);
        if (!sheet) {
            std::printf("%d photos of %dx%d, list %d pixels wide, %d loader threads\n", count, thumbfx::PhotoWidth,
                        thumbfx::PhotoHeight, form.ListBox1->viewport()->width(), DefaultThumbWorkers());
            // The folder listed without opening its first photo: the list alone.
            app.Recording = true;
            Print("thumbnail list:", Fill(form, folder, static_cast<size_t>(count), false));
        } else {
            // As the user's folder change does: the contact sheet instead of the first photo.
            app.Recording = true;
            Print("thumbnail list and the contact sheet of the folder change:",
                  Fill(form, folder, static_cast<size_t>(count), true));
        }
        app.Recording = false;
        std::sort(app.Slow.begin(), app.Slow.end(), std::greater<>());
        for (size_t i = 0; i < app.Slow.size() && i < (std::getenv("THUMBFILL_DEBUG") ? 40u : 5u); ++i)
            std::printf("  slow event: %6.1f ms %s\n", app.Slow[i].first, app.Slow[i].second.c_str());
        std::fflush(stdout);
        // A picture of the window as it stands, to look at.
        if (const char* shot = std::getenv("THUMBFILL_SHOT"))
            form.grab().save(QString::fromLocal8Bit(shot) + QString::fromStdString("-" + mode + ".png"));
        form.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
        form.Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
