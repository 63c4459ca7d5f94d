// Memory of the main window with camera photos of 6000 x 4000, in two parts.
//
// 1. One photo shown with the over-exposure warning on, the plain photo against the same photo with
//    63 small pure-white squares scattered over it: the warning's overlay costs memory only where it
//    marks, so the two stay close. Each photo is shown by a process of its own (this program started
//    again), in interleaved pairs; the medians of the resident memory once the photo is shown are
//    printed, beside the goal of 1.1 times the plain photo's.
// 2. Browsing: the main window opens the first of 60 photos and then gets a Space press every
//    250 ms (the key held down), as a user pages through a camera's folder. The peak resident memory
//    above the window's own (measured before the first photo) is printed per pixel of the largest
//    photo, beside the goal of 5 bytes a pixel (the photo itself takes 4).
//
//     browse_memory [PHOTOS] [INTERVAL_MS] [PAIRS]     defaults: 60 250 3
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "Files.h"
#include "Jpeg.h"
#include "Processes.h"
#include "Raster32Layers.h"
#include "SysUtils.h"
#include "Unit1.h"

namespace {

constexpr int PhotoW = 6000, PhotoH = 4000;

// A camera-like photo: gradients, texture and noise, different per Seed; no pixel is pure white.
// With Marks, 63 squares of 16 x 16 pure-white pixels lie scattered over it, each a band of rows of
// its own and at a place across of its own, on the coder's blocks so that they decode white.
constexpr int MarkSide = 16, Marks = 63;
std::vector<uint8_t> Photo(uint32_t Seed, bool WithMarks = false)
{
    std::vector<uint32_t> px(static_cast<size_t>(PhotoW) * PhotoH);
    uint32_t s = Seed * 7919u + 1;
    for (int y = 0; y < PhotoH; ++y)
        for (int x = 0; x < PhotoW; ++x) {
            s = s * 1103515245u + 12345u;
            const uint32_t n = (s >> 16) % 24;
            const uint32_t r = (x * 180 / PhotoW + n + Seed * 20) & 0xFF, g = (y * 160 / PhotoH + n) & 0xFF,
                           b = ((x + y) * 100 / (PhotoW + PhotoH) + 60 + n) & 0xFF;
            px[static_cast<size_t>(y) * PhotoW + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    for (int i = 0; WithMarks && i < Marks; ++i) {
        const int top = PhotoH * i / Marks / 16 * 16;
        const int left = static_cast<int>(Hash(static_cast<uint32_t>(i)) % (PhotoW - MarkSide)) / 16 * 16;
        for (int y = top; y < top + MarkSide; ++y)
            std::fill_n(px.begin() + static_cast<ptrdiff_t>(y) * PhotoW + left, MarkSide, 0xFFFFFFFFu);
    }
    return TJPEGImage::EncodePixels(px.data(), PhotoW, PhotoH, 92);
}

// The photo with an EXIF segment whose orientation says "turn clockwise", as a camera held upright
// writes it: auto-rotation turns it at every load.
std::vector<uint8_t> Upright(std::vector<uint8_t> Jpeg)
{
    const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    Jpeg.insert(Jpeg.begin() + 2, std::begin(exif), std::end(exif));
    return Jpeg;
}

// Part 1 in the process started for it: the window shows the photo File with the over-exposure
// warning on and prints its resident and peak memory then (KiB), and the pixels the warning marks.
int ShowOnePhoto(int argc, char** argv, const std::string& File)
{
    QApplication app(argc, argv);
    RegisterPictureFormats();
    const size_t slash = File.rfind('/');
    const std::string dir = File.substr(0, slash + 1);
    int64_t marked = -1;
    double residentKib = 0, peakKib = 0;
    {
        TBenchWindow window("shown");
        TForm1& form = window.Form();
        form.Item(mi::VIEW_TOGGLE_ShowOverExposure1).SetChecked(true);
        form.LoadImage(dir, File.substr(slash + 1), 0);
        form.repaint();
        QApplication::processEvents();
        residentKib = StatusKiB("VmRSS");
        peakKib = StatusKiB("VmHWM");
        // Counted after the memory was read: reading untouched pages makes none of them resident,
        // but the count is no part of what is measured.
        if (TBitmapLayer* layer = form.Exposure.OverExposureLayer()) {
            const TBitmap32& overlay = *layer->Bitmap();
            marked = 0;
            for (int64_t p = 0; p < int64_t(overlay.Width()) * overlay.Height(); ++p)
                marked += overlay.Bits()[p] != 0;
        }
        if (form.Image321->Bitmap()->Width() != PhotoW)
            marked = -2;  // not the photo at its full size
    }
    std::printf("%.0f %.0f %lld\n", residentKib, peakKib, static_cast<long long>(marked));
    return 0;
}

struct TShown {
    double ResidentMiB = 0, PeakMiB = 0;
    long long Marked = -1;
};

TShown ShowInOwnProcess(const std::string& File)
{
    const TProgramResult r = RunProgram("/proc/self/exe", {"--show-one", File}, 120000);
    TShown shown;
    double resident = 0, peak = 0;
    const std::string out(r.Output.begin(), r.Output.end());
    if (!r.Finished || r.ExitCode != 0 || std::sscanf(out.c_str(), "%lf %lf %lld", &resident, &peak, &shown.Marked) != 3) {
        std::fprintf(stderr, "showing %s failed: %s\n", File.c_str(), r.Error.c_str());
        std::exit(2);
    }
    shown.ResidentMiB = resident / 1024.0;
    shown.PeakMiB = peak / 1024.0;
    return shown;
}

// Part 1: answers whether the photo with white squares stayed within the goal.
bool ScatteredMarks(const std::string& Dir, int Pairs)
{
    const std::string plain = Dir + "plain.jpg", marked = Dir + "marked.jpg";
    WriteFileAtomically(plain, Photo(1));
    WriteFileAtomically(marked, Photo(1, true));
    std::vector<double> plainRes, plainPeak, markedRes, markedPeak;
    long long plainMarks = -1, markedMarks = -1;
    for (int i = 0; i < Pairs; ++i) {
        const TShown p = ShowInOwnProcess(plain);
        const TShown m = ShowInOwnProcess(marked);
        plainRes.push_back(p.ResidentMiB);
        plainPeak.push_back(p.PeakMiB);
        markedRes.push_back(m.ResidentMiB);
        markedPeak.push_back(m.PeakMiB);
        plainMarks = p.Marked;
        markedMarks = m.Marked;
    }
    ::unlink(plain.c_str());
    ::unlink(marked.c_str());
    const double ratio = StatsOf(markedRes).Median / StatsOf(plainRes).Median;
    std::printf("one photo shown, over-exposure warning on (median of %d pairs, a process each):\n", Pairs);
    std::printf("  plain photo            resident %6.1f MiB  peak %6.1f MiB  marked pixels %lld\n",
                StatsOf(plainRes).Median, StatsOf(plainPeak).Median, plainMarks);
    std::printf("  63 white squares       resident %6.1f MiB  peak %6.1f MiB  marked pixels %lld (%d white before coding)\n",
                StatsOf(markedRes).Median, StatsOf(markedPeak).Median, markedMarks,
                Marks * MarkSide * MarkSide);
    std::printf("ratio resident white squares : plain = %.2f (goal 1.1 at most)\n", ratio);
    return ratio <= 1.1 && markedMarks > 0 && plainMarks == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 2 && std::string(argv[1]) == "--show-one")
        return ShowOnePhoto(argc, argv, argv[2]);
    const int photos = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const int intervalMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;
    const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    char pattern[] = "/tmp/pixta-browse-XXXXXX";
    const std::string dir = std::string(mkdtemp(pattern)) + "/";
    const bool marksWithin = ScatteredMarks(dir, pairs);

    QApplication app(argc, argv);
    RegisterPictureFormats();

    // Three different photos under 60 names (one of them taken upright): decoding is the same work
    // for every name.
    std::vector<std::vector<uint8_t>> kinds = {Photo(1), Upright(Photo(2)), Photo(3)};
    std::vector<std::string> names;
    for (int i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        names.push_back(dir + name);
        WriteFileAtomically(names.back(), kinds[i % 3]);
    }
    kinds.clear();
    kinds.shrink_to_fit();

    int code = 0;
    {
        TForm1 form(StartupInfoIn(dir));
        ShowAsAtStartUp(form);  // lists the folder (the contact-sheet option opens none yet)
        const double baseKib = StatusKiB("VmRSS");
        ResetPeak();
        form.LoadImage(dir, names[0].substr(dir.size()), 0);
        form.ListBox1->setFocus();

        int pressed = 0;
        QTimer keys;
        keys.setInterval(intervalMs);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (pressed++ >= photos - 1) {
                keys.stop();
                QTimer::singleShot(2 * intervalMs, [] { QCoreApplication::quit(); });
                return;
            }
            // What a held key sends: a press auto-repeated, without releases in between.
            QCoreApplication::postEvent(form.ListBox1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                                                     QStringLiteral(" "), true));
        });
        keys.start();
        QCoreApplication::exec();

        const double peakKib = StatusKiB("VmHWM");
        const double pixels = double(PhotoW) * PhotoH;
        const double perPixel = (peakKib - baseKib) * 1024.0 / pixels;
        std::printf("photos %d, a Space press every %d ms, reached entry %d of %d (%s)\n", photos, intervalMs,
                    form.MainImage.ListIndex + 1, photos, form.MainImage.FileName.c_str());
        std::printf("window alone %.1f MiB, peak %.1f MiB, above the window %.1f MiB\n", baseKib / 1024.0,
                    peakKib / 1024.0, (peakKib - baseKib) / 1024.0);
        std::printf("ratio peak above the window : largest photo's pixels = %.2f bytes a pixel (goal 5, the photo 4)\n",
                    perPixel);
        code = perPixel <= 5.0 && marksWithin ? 0 : 1;
        form.Shutdown();
    }
    for (const std::string& n : names)
        ::unlink(n.c_str());
    ::unlink((dir + "pixtalume.INI").c_str());
    ::rmdir(dir.c_str());
    return code;
}
