// What the benchmarks of large pictures share: confining a look to some of the cores, and PNG
// pictures of 8000 x 6000 made from a camera photo's detail, plain or interlaced.
#pragma once

#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "Graphics.h"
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

}  // namespace largepics
