// What the benchmarks of the commands' common roads over many photos share: a small camera-like
// photo that asks to be turned, and the settling clock an hour ahead, by which every photo just
// written counts as written long ago, as a photographer's are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "BenchSupport.h"
#include "Jpeg.h"

namespace roadfx {

constexpr int PhotoW = 1600;
constexpr int PhotoH = 1200;

// A 2-megapixel photo of grain over soft shading, with an EXIF segment whose orientation (6) asks
// for a quarter turn.
inline const std::vector<uint8_t>& PhotoToTurn()
{
    static const std::vector<uint8_t> photo = [] {
        std::vector<uint32_t> px(static_cast<size_t>(PhotoW) * PhotoH);
        for (int y = 0; y < PhotoH; ++y)
            for (int x = 0; x < PhotoW; ++x) {
                const uint32_t grain = Hash(static_cast<uint32_t>(y) * PhotoW + x) & 31;
                const uint32_t r = 60 + 150 * y / PhotoH + grain, g = 90 + 100 * x / PhotoW + grain, b = 180 - grain;
                px[static_cast<size_t>(y) * PhotoW + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        std::vector<uint8_t> jpeg = TJPEGImage::EncodePixels(px.data(), PhotoW, PhotoH, 90);
        // "Exif\0\0", a little-endian TIFF header, one IFD with the orientation, no next IFD.
        const std::vector<uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0,
                                           8,    0,    0,    0,    1,   0,   0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                           6,    0,    0,    0,    0,   0,   0,    0};
        // After the JFIF segment that leads the encoder's output.
        const size_t at = jpeg.size() > 6 && jpeg[3] == 0xE0 ? 4 + (size_t(jpeg[4]) << 8 | jpeg[5]) : 2;
        jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(at), exif.begin(), exif.end());
        return jpeg;
    }();
    return photo;
}

// The real clock moved by Seconds, in nanoseconds since the epoch: a settling clock set ahead of it or
// behind.
inline int64_t RealClockMovedBy(int64_t Seconds)
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<int64_t>(ts.tv_sec) + Seconds) * INT64_C(1000000000) + ts.tv_nsec;
}

// The settling clock an hour ahead.
inline int64_t HourAhead() { return RealClockMovedBy(3600); }

}  // namespace roadfx
