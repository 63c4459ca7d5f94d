// What the benchmarks of large pictures share: confining a look to some of the cores, PNG pictures
// of 8000 x 6000 made from a camera photo's detail, plain or interlaced, and the looks at them, each
// in a process of its own, with the process's peak memory, two sides' looks alternating.
#pragma once

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchProcesses.h"
#include "BenchSupport.h"
#include "Files.h"
#include "Graphics.h"
#include "Processes.h"
#include "ThumbFixtures.h"
#include "pngcodec.h"

namespace largepics {

constexpr int Side = 8000, OtherSide = 6000;

using benchproc::AllowedCores;
using benchproc::ConfineTo;

// An 8000 x 6000 picture: the detail of camera photo Seed mirrored out, so that every picture
// differs.
inline QImage LargePicture(uint32_t Seed)
{
    const std::vector<uint32_t> photo = thumbfx::PhotoPixels(Seed);
    QImage img(Side, OtherSide, QImage::Format_RGB32);
    for (int y = 0; y < OtherSide; ++y) {
        const int sy = y < thumbfx::PhotoHeight ? y : 2 * thumbfx::PhotoHeight - 1 - y;
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < Side; ++x) {
            const int sx = x < thumbfx::PhotoWidth ? x : 2 * thumbfx::PhotoWidth - 1 - x;
            row[x] = photo[static_cast<size_t>(sy) * thumbfx::PhotoWidth + static_cast<size_t>(sx)];
        }
    }
    return img;
}

// Writes Path as an 8000 x 6000 PNG picture (LargePicture); ends the program when it cannot be
// written.
inline void WritePngPicture(const std::string& Path, uint32_t Seed)
{
    const QImage img = LargePicture(Seed);
    QImageWriter writer(QString::fromStdString(Path), "png");
    writer.setQuality(80);  // a light compression: the files are made faster
    if (!writer.write(img)) {
        std::fprintf(stderr, "writing the pictures failed\n");
        std::exit(2);
    }
}

// The same picture as an interlaced (Adam7) PNG, 24-bit, written by the program's own encoder at a
// light compression (Qt's writer does not interlace).
inline void WriteInterlacedPngPicture(const std::string& Path, uint32_t Seed)
{
    try {
        TBitmap bitmap;
        bitmap.SetImage(LargePicture(Seed).convertToFormat(QImage::Format_RGB888));
        TPNGObject png;
        png.Assign(&bitmap);
        png.InterlaceMethod = 1;
        png.CompressionLevel = 2;
        png.SaveToFile(Path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writing the pictures failed: %s\n", e.what());
        std::exit(2);
    }
}

// The folder Name for a benchmark's pictures: under PIXTA_BENCH_DATA, kept for the next run, or else
// in a scratch folder of this run (/tmp/pixta-<Kind>-XXXXXX/, Kind that of the first call), removed
// at its end.
inline std::string DataFolder(const std::string& Kind, const std::string& Name)
{
    const char* keep = std::getenv("PIXTA_BENCH_DATA");
    if (keep && *keep)
        return IncludeTrailingPathDelimiter(keep) + Name + "/";
    static const TScratchFolder scratch(Kind);
    return scratch.Path + Name + "/";
}

struct TPngPictures {
    std::string Folder;
    std::vector<std::string> Paths;  // in the order of their seeds
};

// Count PNG pictures of 8000 x 6000 (LargePicture, a seed each from 1 on), plain or interlaced, in
// their data folder (DataFolder), made three at a time unless they are there already.
inline TPngPictures PngPictures(const std::string& Kind, int Count, bool Interlaced)
{
    const std::string count = std::to_string(Count);
    TPngPictures pictures{DataFolder(Kind, (Interlaced ? "png8000-adam7-" : "png8000-") + count), {}};
    for (int n = 0; n < Count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, Interlaced ? "PIC_%02d.png" : "PIC_%d.png", n);
        pictures.Paths.push_back(pictures.Folder + name);
    }
    const std::string want = count + " 8000x6000 rgb24" + (Interlaced ? " adam7" : "") + " v1";
    if (thumbfx::MadeAs(pictures.Folder, want))
        return pictures;
    std::filesystem::create_directories(pictures.Folder);
    std::fprintf(stderr, "making %d %sPNG pictures of %dx%d in %s ...\n", Count, Interlaced ? "interlaced " : "", Side,
                 OtherSide, pictures.Folder.c_str());
    auto make = [&](int n) {
        const std::string& path = pictures.Paths[static_cast<size_t>(n)];
        if (Interlaced)
            WriteInterlacedPngPicture(path, static_cast<uint32_t>(n + 1));
        else
            WritePngPicture(path, static_cast<uint32_t>(n + 1));
    };
    for (int n = 0; n < Count; n += 3) {
        std::vector<std::thread> batch;
        for (int k = n; k < std::min(Count, n + 3); ++k)
            batch.emplace_back(make, k);
        for (std::thread& t : batch)
            t.join();
    }
    thumbfx::StampMade(pictures.Folder, want);
    return pictures;
}

// Runs a look in a process of its own (Program with Args, ended when it shows no sign of life for
// TimeoutMs) that ends its line telling whether it made the sheet, and answers the first Count
// figures of its line (benchproc::LookFigures); What names the look when it fails.
inline benchproc::TFigures TimedLook(const std::string& Program, const std::vector<std::string>& Args, int TimeoutMs,
                                     size_t Count, const std::string& What)
{
    const TProgramResult r = RunProgram(Program, Args, TimeoutMs);
    const std::string out(r.Output.begin(), r.Output.end());
    return benchproc::LookFigures(r.Finished && r.ExitCode == 0, out, Count, What + " failed: " + r.Error + " " + out,
                                  benchproc::SheetMade);
}

// A first look at a folder: the sheet's workers, the look's time and the process's peak resident
// memory.
struct TLookWithPeak {
    int Workers = 0;
    double Ms = 0, PeakMiB = 0;
};

// A look in a process of its own that prints as sheet_look does: the sheet's workers, the look's time
// (ms), the peak (KiB) and whether the sheet was made.
inline TLookWithPeak LookWithPeak(const std::string& Program, const std::vector<std::string>& Args,
                                  const std::string& What)
{
    const benchproc::TFigures f = TimedLook(Program, Args, 900000, 4, What);
    return {static_cast<int>(f[0]), f[1], f[2] / 1024};
}

// One side's looks over the rounds.
struct TLookSeries {
    std::vector<double> Ms, PeakMiB;
    int Workers = 0;  // the last look's

    void Add(const TLookWithPeak& Look)
    {
        Ms.push_back(Look.Ms);
        PeakMiB.push_back(Look.PeakMiB);
        Workers = Look.Workers;
    }
    // The median time with its range, and the median peak with the largest:
    // "   1234 ms (min 1200, max 1300)  peak   400 MiB (max 410)".
    std::string Summary() const
    {
        const TStats t = StatsOf(Ms), p = StatsOf(PeakMiB);
        char text[160];
        std::snprintf(text, sizeof text, "%7.0f ms (min %.0f, max %.0f)  peak %5.0f MiB (max %.0f)", t.Median, t.Min,
                      t.Max, p.Median, p.Max);
        return text;
    }
};

struct TAlternatingLooks {
    TLookSeries A, B;
    std::vector<double> Ratios;  // A's time to B's, round by round
};

// Two sides' looks in rounds that alternate them (which one goes first changes each round): Look(true)
// is A's look, Look(false) B's; Round(R, A's, B's) hears each round's pair.
template <class TLook, class TRound>
TAlternatingLooks AlternateLooks(int Rounds, const TLook& Look, const TRound& Round)
{
    TAlternatingLooks looks;
    for (int r = 0; r < Rounds; ++r) {
        TLookWithPeak a, b;
        if (r % 2 == 0) {
            a = Look(true);
            b = Look(false);
        } else {
            b = Look(false);
            a = Look(true);
        }
        Round(r, a, b);
        looks.A.Add(a);
        looks.B.Add(b);
        looks.Ratios.push_back(a.Ms / b.Ms);
    }
    return looks;
}

}  // namespace largepics
