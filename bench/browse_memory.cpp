// Memory while browsing: the main window opens the first of 60 photos of 6000 x 4000 and then gets
// a Space press every 250 ms (the key held down), as a user pages through a camera's folder. The
// peak resident memory above the window's own (measured before the first photo) is printed per pixel
// of the largest photo, beside the goal of 5 bytes a pixel (the photo itself takes 4).
//
//     browse_memory [PHOTOS] [INTERVAL_MS]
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
#include "SysUtils.h"
#include "Unit1.h"

namespace {

constexpr int PhotoW = 6000, PhotoH = 4000;

// A camera-like photo: gradients, texture and noise, different per Seed.
std::vector<uint8_t> Photo(uint32_t Seed)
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

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int photos = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const int intervalMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;
    QApplication app(argc, argv);
    RegisterPictureFormats();

    char pattern[] = "/tmp/pixta-browse-XXXXXX";
    const std::string dir = std::string(mkdtemp(pattern)) + "/";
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
        code = perPixel <= 5.0 ? 0 : 1;
        form.Shutdown();
    }
    for (const std::string& n : names)
        ::unlink(n.c_str());
    ::unlink((dir + "pixtalume.INI").c_str());
    ::rmdir(dir.c_str());
    return code;
}
