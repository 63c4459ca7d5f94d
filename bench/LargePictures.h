// What the benchmarks of large pictures share: confining a look to some of the cores, and PNG
// pictures of 8000 x 6000 made from a camera photo's detail.
#pragma once

#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "ThumbFixtures.h"

namespace largepics {

constexpr int Side = 8000, OtherSide = 6000;

using benchproc::AllowedCores;
using benchproc::ConfineTo;

// Writes Path as an 8000 x 6000 PNG picture: the detail of camera photo Seed mirrored out, so that
// every picture differs; ends the program when it cannot be written.
inline void WritePngPicture(const std::string& Path, uint32_t Seed)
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
    QImageWriter writer(QString::fromStdString(Path), "png");
    writer.setQuality(80);  // a light compression: the files are made faster
    if (!writer.write(img)) {
        std::fprintf(stderr, "writing the pictures failed\n");
        std::exit(2);
    }
}

}  // namespace largepics
