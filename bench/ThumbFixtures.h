// Camera-like folders for the thumbnail benchmarks, made at run time in a temporary folder and
// removed at exit: 4000 x 3000 photos with an EXIF block that carries a 160 x 120 thumbnail, as
// cameras write them. A few distinct photos are made; the other names are hard links to them, so a
// folder of thousands costs the disk no more than a few files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Files.h"
#include "Jpeg.h"

namespace thumbfx {

constexpr int PhotoWidth = 4000, PhotoHeight = 3000;

inline std::vector<uint32_t> PhotoLikePixels(int Width, int Height, uint32_t Seed)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = Seed * 2654435761u + 1;
    std::vector<int> wave(static_cast<size_t>(Width));
    for (int x = 0; x < Width; ++x)
        wave[static_cast<size_t>(x)] = static_cast<int>(24 * std::sin(x * 0.031 + Seed));
    for (int y = 0; y < Height; ++y) {
        const int cy = static_cast<int>(90 * std::cos(y * 0.004 + Seed));
        const int wy = static_cast<int>(20 * std::sin(y * 0.027));
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 17) - 8;
            const int texture = wave[static_cast<size_t>(x)] + wy;
            const int r = std::clamp(60 + x * 150 / Width + texture + noise, 0, 255);
            const int g = std::clamp(80 + cy + noise, 0, 255);
            const int b = std::clamp(110 + y * 120 / Height - texture + noise, 0, 255);
            px[static_cast<size_t>(y) * Width + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return px;
}

inline void Put16(std::vector<uint8_t>& B, uint16_t V)
{
    B.push_back(static_cast<uint8_t>(V));
    B.push_back(static_cast<uint8_t>(V >> 8));
}
inline void Put32(std::vector<uint8_t>& B, uint32_t V)
{
    Put16(B, static_cast<uint16_t>(V));
    Put16(B, static_cast<uint16_t>(V >> 16));
}

// APP1 "Exif": IFD0 with the orientation, IFD1 pointing at the embedded JPEG thumbnail.
inline std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& Thumbnail)
{
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
    Put32(tiff, 8);
    Put16(tiff, 1);  // IFD0: one entry
    Put16(tiff, 274);
    Put16(tiff, 3);
    Put32(tiff, 1);
    Put32(tiff, 1);
    Put32(tiff, 8 + 2 + 12 + 4);  // IFD1 follows
    Put16(tiff, 3);
    const uint32_t data = 8 + 2 + 12 + 4 + 2 + 3 * 12 + 4;
    auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Value) {
        Put16(tiff, Tag);
        Put16(tiff, Type);
        Put32(tiff, 1);
        Put32(tiff, Value);
    };
    entry(259, 3, 6);
    entry(513, 4, data);
    entry(514, 4, static_cast<uint32_t>(Thumbnail.size()));
    Put32(tiff, 0);
    tiff.insert(tiff.end(), Thumbnail.begin(), Thumbnail.end());
    std::vector<uint8_t> seg;
    seg.reserve(10 + tiff.size());
    for (int b : {0xFF, 0xE1, 0, 0, int('E'), int('x'), int('i'), int('f'), 0, 0})
        seg.push_back(static_cast<uint8_t>(b));
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    const size_t length = seg.size() - 2;
    seg[2] = static_cast<uint8_t>(length >> 8);
    seg[3] = static_cast<uint8_t>(length);
    return seg;
}

inline std::vector<uint8_t> CameraPhoto(uint32_t Seed)
{
    const std::vector<uint32_t> px = PhotoLikePixels(PhotoWidth, PhotoHeight, Seed);
    const std::vector<uint8_t> main = TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, 90);
    std::vector<uint32_t> small(160 * 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            small[static_cast<size_t>(y) * 160 + x] = px[static_cast<size_t>(y * 25) * PhotoWidth + x * 25];
    const std::vector<uint8_t> app1 = ExifSegment(TJPEGImage::EncodePixels(small.data(), 160, 120, 80));
    std::vector<uint8_t> file(main.begin(), main.begin() + 2);
    file.insert(file.end(), app1.begin(), app1.end());
    file.insert(file.end(), main.begin() + 2, main.end());
    return file;
}

// A temporary folder of Count camera photos named IMG_0000.JPG and on, Distinct of them different.
class TPhotoFolder {
public:
    TPhotoFolder(int Count, int Distinct)
    {
        char pattern[] = "/tmp/pixta-thumbs-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        FPath = made ? std::string(made) + "/" : std::string();
        if (FPath.empty())
            std::abort();
        for (int i = 0; i < Count; ++i) {
            const std::string name = Name(i);
            if (i < Distinct)
                WriteFileAtomically(FPath + name, CameraPhoto(static_cast<uint32_t>(i + 1)));
            else
                std::filesystem::create_hard_link(FPath + Name(i % Distinct), FPath + name);
            FNames.push_back(name);
        }
    }
    ~TPhotoFolder()
    {
        std::error_code ignored;
        if (!FKeep)
            std::filesystem::remove_all(FPath, ignored);
    }
    // Leaves the folder in place at exit (to measure one run again by hand).
    void Keep() { FKeep = true; }
    TPhotoFolder(const TPhotoFolder&) = delete;
    TPhotoFolder& operator=(const TPhotoFolder&) = delete;

    static std::string Name(int I)
    {
        std::string n = std::to_string(I);
        return "IMG_" + std::string(4 - std::min<size_t>(4, n.size()), '0') + n + ".JPG";
    }
    const std::string& Path() const { return FPath; }
    const std::vector<std::string>& Names() const { return FNames; }

private:
    std::string FPath;
    std::vector<std::string> FNames;
    bool FKeep = false;
};

}  // namespace thumbfx
