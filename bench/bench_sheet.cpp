// The contact sheet as the user waits for it: the main window (offscreen) builds the sheet of a
// folder of camera photos (24 MP, made at run time, see ThumbFixtures.h), from the command to the
// last cell placed, the window disabled all that time.
//
// 1. A folder of photos with EXIF thumbnails, normal quality (cells of 160 use the thumbnails):
//    warm (files in the page cache) and cold (the page cache dropped before each run, as root where
//    the kernel allows it); bytes read per cell, peak memory besides the sheet.
// 2. Sheets that must decode each picture (photos without EXIF thumbnails at normal quality, and
//    the high and very high quality sheets) against the `vipsthumbnail` command making thumbnails
//    of the cell size of the same photos, in interleaved pairs.
//
//   bench_sheet [photos [decoded [pairs]]]     defaults: 2000 300 3
//
// Set PIXTA_BENCH_DATA to a folder to keep the photos between runs (about 9 MB each).
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ContactSheet.h"
#include "MenuItems.h"
#include "Raster32.h"
#include "ThumbFixtures.h"
#include "Unit1.h"

namespace {

// Bytes handed to this process by read calls, and bytes it had fetched from the disk.
struct TIo {
    long long Read = 0, Disk = 0;
};
TIo ProcessIo()
{
    TIo io;
    std::ifstream f("/proc/self/io");
    std::string key;
    long long v = 0;
    while (f >> key >> v) {
        if (key == "rchar:")
            io.Read = v;
        else if (key == "read_bytes:")
            io.Disk = v;
    }
    return io;
}

struct TRun {
    double Ms = 0;
    double ReadPerCell = 0, DiskPerCell = 0;
    double PeakBesidesSheetMiB = 0;
};

TRun Sheet(TForm1& Form, TMenuId Command, bool Cold)
{
    if (Cold)
        thumbfx::DropPageCache();
    QApplication::processEvents();
    const double base = StatusMiB("VmRSS");
    ResetPeak();
    const TIo before = ProcessIo();
    QElapsedTimer clock;
    clock.start();
    Form.Click(Command);
    TRun r;
    r.Ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const TIo after = ProcessIo();
    const int cells = Form.ListBox1->count();
    r.ReadPerCell = static_cast<double>(after.Read - before.Read) / std::max(1, cells);
    r.DiskPerCell = static_cast<double>(after.Disk - before.Disk) / std::max(1, cells);
    const TBitmap32& sheet = *Form.Image321->Bitmap();
    const double sheetMiB = static_cast<double>(sheet.Width()) * sheet.Height() * 4 / (1 << 20);
    r.PeakBesidesSheetMiB = StatusMiB("VmHWM") - base - sheetMiB;
    if (Form.MainImage.FileName != "ContactSheet.jpg")
        std::fprintf(stderr, "the sheet was not made\n");
    // Back to the picture shown before (none): each sheet is made as the first one after a folder
    // change is, not over a sheet of hundreds of megabytes that its undo step would copy first.
    Form.Click(mi::EDIT_Undo1);
    QApplication::processEvents();
    return r;
}

// The command over the same photos, thumbnails of the cell size written to a scratch folder; true
// when it ran.
bool Vipsthumbnail(const thumbfx::TPhotoFolder& Photos, int Size, double& Ms)
{
    char pattern[] = "/tmp/pixta-vipsthumb-XXXXXX";
    const std::string out = std::string(::mkdtemp(pattern)) + "/";
    QStringList args = {QStringLiteral("-s"), QString::number(Size), QStringLiteral("-o"),
                        QString::fromStdString(out + "%s.jpg")};
    for (const std::string& n : Photos.Names())
        args << QString::fromStdString(Photos.Path() + n);
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral("vipsthumbnail"), args);
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    Ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Each line as it comes, also into a file: the runs take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100000) : 2000;
    const int decoded = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 100000) : 300;
    const int pairs = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 100) : 3;
    QApplication app(argc, argv);
    RegisterPictureFormats();

    thumbfx::TPhotoFolder withThumbnails("exif", count, true);
    std::unique_ptr<thumbfx::TPhotoFolder> without;
    if (decoded > 0)
        without = std::make_unique<thumbfx::TPhotoFolder>("plain", decoded, false);

    {
        TBenchWindow window("sheet");
        TForm1& form = window.Form();
        form.ChangeDirectory(withThumbnails.Path(), true, false);
        std::printf("%d photos of %dx%d with EXIF thumbnails, %.1f MB a file; sheet workers %d; %u cores\n", count,
                    thumbfx::PhotoWidth, thumbfx::PhotoHeight,
                    static_cast<double>(withThumbnails.Bytes()) / count / 1e6, TSheetCellQueue::DefaultWorkers(),
                    std::thread::hardware_concurrency());

        // 1. The normal-quality sheet from the EXIF thumbnails.
        Sheet(form, mi::EXTRAS_CreateContactsheet1, false);  // warms the cache
        std::vector<double> warm, cold;
        TRun last{};
        for (int i = 0; i < 5; ++i) {
            last = Sheet(form, mi::EXTRAS_CreateContactsheet1, false);
            warm.push_back(last.Ms);
        }
        const TStats w = StatsOf(warm);
        std::printf("normal-quality sheet of %d photos, warm:  median %7.0f ms (min %.0f, max %.0f, 5 runs)   goal 1500\n",
                    count, w.Median, w.Min, w.Max);
        std::printf("  read per cell %.1f KB; memory besides the sheet at peak %.0f MiB   goal 100\n",
                    last.ReadPerCell / 1024, last.PeakBesidesSheetMiB);
        if (thumbfx::DropPageCache()) {
            TRun c{};
            for (int i = 0; i < 3; ++i) {
                c = Sheet(form, mi::EXTRAS_CreateContactsheet1, true);
                cold.push_back(c.Ms);
            }
            const TStats k = StatsOf(cold);
            std::printf("normal-quality sheet of %d photos, cold:  median %7.0f ms (min %.0f, max %.0f, 3 runs), "
                        "%.1f KB a cell from the disk\n",
                        count, k.Median, k.Min, k.Max, c.DiskPerCell / 1024);
            std::printf("ratio cold : warm = %.2f   goal 3\n", k.Median / w.Median);
        } else {
            std::printf("cold runs skipped: this process may not drop the page cache (run as root)\n");
        }

        // 2. Sheets that decode every picture, against the command on the same photos.
        if (without) {
            form.ChangeDirectory(without->Path(), true, false);
            struct TKind {
                const char* What;
                TMenuId Command;
                int Cell;
            };
            const TKind kinds[] = {
                {"normal, no EXIF thumbnails", mi::EXTRAS_CreateContactsheet1, ContactSheetSmallCell},
                {"high quality", mi::EXTRAS_Create_ContactsheetHighQuality1, ContactSheetMediumCell},
                {"very high quality", mi::EXTRAS_CreateContactsheetVeryHighQuality1, ContactSheetLargeCell},
            };
            std::printf("\nsheets that decode %d photos against `vipsthumbnail -s CELL` (default settings, one "
                        "process, JPEG files written) on the same files, warm, %d interleaved pairs:\n",
                        decoded, pairs);
            for (const TKind& k : kinds) {
                Sheet(form, k.Command, false);  // warms the cache
                std::vector<double> ours, theirs, ratios;
                double peak = 0;
                for (int i = 0; i < pairs; ++i) {
                    const TRun r = Sheet(form, k.Command, false);
                    peak = std::max(peak, r.PeakBesidesSheetMiB);
                    double v = 0;
                    if (!Vipsthumbnail(*without, k.Cell, v)) {
                        std::printf("  vipsthumbnail did not run (package libvips-tools)\n");
                        break;
                    }
                    ours.push_back(r.Ms);
                    theirs.push_back(v);
                    ratios.push_back(r.Ms / v);
                }
                if (ratios.empty())
                    continue;
                const TStats o = StatsOf(ours), t = StatsOf(theirs), q = StatsOf(ratios);
                std::printf("  %-27s sheet %6.0f ms  vipsthumbnail %6.0f ms  ratio median %.2f (min %.2f, max %.2f)"
                            "   goal 0.30; memory besides the sheet %.0f MiB\n",
                            k.What, o.Median, t.Median, q.Median, q.Min, q.Max, peak);
            }
        }
    }
    return 0;
}
