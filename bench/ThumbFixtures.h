// Camera-like folders for the thumbnail and contact sheet benchmarks, made at run time: 24-megapixel
// photos (6000 x 4000) of a detailed picture, each with a camera's EXIF block (IFD0, the EXIF
// sub-IFD with a maker note of some kilobytes, and IFD1 with a 160 x 120 JPEG thumbnail, or
// without one). Every file is a file of its own (no hard links): a cold page cache then has to read
// each one from the disk, as it would from a camera card.
//
// The picture is made once per run: fractal noise over five octaves (sky, slopes, foliage-sized
// detail), a few hundred sharp-edged shapes, and per-photo grain and shifts, so each photo differs
// and compresses as a camera's does (about 9 MB at quality 93; a flat or smooth picture compresses
// to a fraction of that and decodes faster than any photo).
//
// With PIXTA_BENCH_DATA set the folders are made under that folder and kept for the next run (a
// stamp file tells what a folder holds); otherwise they go to a temporary folder removed at exit.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "Files.h"
#include "Jpeg.h"

namespace thumbfx {

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;
constexpr int PhotoQuality = 93;

// The detailed picture every photo is cut from: a bit larger than a photo, so that photos can be
// shifted against each other. Made once (about a second).
class TDetailedPicture {
public:
    static const TDetailedPicture& Get()
    {
        static const TDetailedPicture picture;
        return picture;
    }
    static constexpr int Margin = 512;
    int Width() const { return PhotoWidth + Margin; }
    int Height() const { return PhotoHeight + Margin; }
    const uint32_t* Row(int Y) const { return FPixels.data() + static_cast<size_t>(Y) * Width(); }

private:
    TDetailedPicture() : FPixels(static_cast<size_t>(PhotoWidth + Margin) * (PhotoHeight + Margin))
    {
        const int w = Width(), h = Height();
        std::vector<float> lum(static_cast<size_t>(w) * h, 0.0f), tint(static_cast<size_t>(w) * h, 0.0f);
        // Value noise: octaves from 700 pixels down to 3.
        const int cells[] = {700, 180, 45, 11, 3};
        const float amps[] = {70, 38, 22, 14, 9};
        std::vector<std::thread> pool;
        const int threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int y = t; y < h; y += threads)
                    for (int o = 0; o < 5; ++o) {
                        const int c = cells[o];
                        const int gy = y / c;
                        const float fy = static_cast<float>(y % c) / c;
                        for (int x = 0; x < w; ++x) {
                            const int gx = x / c;
                            const float fx = static_cast<float>(x % c) / c;
                            auto v = [&](int X, int Y) {
                                return static_cast<float>(Hash(static_cast<uint32_t>(X * 7919 + Y * 104729 + o * 13)) & 0xFFFF) / 65535.0f - 0.5f;
                            };
                            const float a = v(gx, gy) + (v(gx + 1, gy) - v(gx, gy)) * fx;
                            const float b = v(gx, gy + 1) + (v(gx + 1, gy + 1) - v(gx, gy + 1)) * fx;
                            const size_t i = static_cast<size_t>(y) * w + x;
                            lum[i] += (a + (b - a) * fy) * amps[o] * 2;
                            if (o < 3)
                                tint[i] += (a + (b - a) * fy) * amps[o];
                        }
                    }
            });
        for (auto& th : pool)
            th.join();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                const float base = 120 + lum[i] - 50.0f * y / h;
                const int r = std::clamp(static_cast<int>(base + tint[i] * 0.8f + 10), 0, 255);
                const int g = std::clamp(static_cast<int>(base + 8), 0, 255);
                const int b = std::clamp(static_cast<int>(base - tint[i] * 0.6f + 30.0f * (1 - static_cast<float>(y) / h)), 0, 255);
                FPixels[i] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            }
        // Sharp edges: shapes of their own colour (windows, trunks, leaves, rocks).
        for (uint32_t s = 0; s < 900; ++s) {
            const uint32_t hs = Hash(s + 1);
            const int cx = static_cast<int>(hs % static_cast<uint32_t>(w)), cy = static_cast<int>(Hash(hs) % static_cast<uint32_t>(h));
            const int rad = 6 + static_cast<int>(Hash(hs + 2) % 160);
            const uint32_t colour = 0xFF000000u | (Hash(hs + 3) & 0x00FFFFFFu);
            const bool round = (hs & 1) != 0;
            for (int y = std::max(0, cy - rad); y < std::min(h, cy + rad); ++y)
                for (int x = std::max(0, cx - rad); x < std::min(w, cx + rad); ++x)
                    if (!round || (x - cx) * (x - cx) + (y - cy) * (y - cy) < rad * rad) {
                        uint32_t& p = FPixels[static_cast<size_t>(y) * w + x];
                        // Half the shape's colour, half the texture under it: edges with detail inside.
                        p = 0xFF000000u | (((p & 0xFEFEFE) >> 1) + ((colour & 0xFEFEFE) >> 1));
                    }
        }
    }
    std::vector<uint32_t> FPixels;
};

// Photo Seed: the picture shifted by a seed-given offset, its colours a little changed, with fresh
// grain; Width x Height pixels (at most the photo's size).
inline std::vector<uint32_t> PhotoPixels(uint32_t Seed, int Width = PhotoWidth, int Height = PhotoHeight)
{
    const TDetailedPicture& pic = TDetailedPicture::Get();
    const int dx = static_cast<int>(Hash(Seed * 3 + 1) % TDetailedPicture::Margin);
    const int dy = static_cast<int>(Hash(Seed * 3 + 2) % TDetailedPicture::Margin);
    const int gain = 232 + static_cast<int>(Hash(Seed * 3 + 3) % 48);
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t grain = Hash(Seed) | 1;
    for (int y = 0; y < Height; ++y) {
        const uint32_t* src = pic.Row(y + dy) + dx;
        uint32_t* dst = px.data() + static_cast<size_t>(y) * Width;
        for (int x = 0; x < Width; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int n = static_cast<int>((grain >> 24) % 17) - 8;
            const uint32_t p = src[x];
            const int r = std::clamp((static_cast<int>((p >> 16) & 0xFF) * gain >> 8) + n, 0, 255);
            const int g = std::clamp((static_cast<int>((p >> 8) & 0xFF) * gain >> 8) + n, 0, 255);
            const int b = std::clamp(static_cast<int>(p & 0xFF) + n, 0, 255);
            dst[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return px;
}

// A little-endian TIFF structure for the EXIF block: entries whose values do not fit four bytes
// point into a data area after all the IFDs.
class TExifBuilder {
public:
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count;
        std::vector<uint8_t> Value;  // the value's bytes
        int SubIfd = -1;             // >= 0: a LONG pointing at that IFD
    };
    using TIfd = std::vector<TEntry>;

    static TEntry Ascii(uint16_t Tag, const std::string& S)
    {
        std::vector<uint8_t> v(S.begin(), S.end());
        v.push_back(0);
        return {Tag, 2, static_cast<uint32_t>(v.size()), v};
    }
    static TEntry Short(uint16_t Tag, uint16_t V) { return {Tag, 3, 1, {uint8_t(V), uint8_t(V >> 8)}}; }
    static TEntry Long(uint16_t Tag, uint32_t V) { return {Tag, 4, 1, Le32(V)}; }
    static TEntry Rational(uint16_t Tag, uint32_t N, uint32_t D)
    {
        std::vector<uint8_t> v = Le32(N), d = Le32(D);
        v.insert(v.end(), d.begin(), d.end());
        return {Tag, 5, 1, v};
    }
    static TEntry Undefined(uint16_t Tag, std::vector<uint8_t> Bytes)
    {
        const uint32_t n = static_cast<uint32_t>(Bytes.size());
        return {Tag, 7, n, std::move(Bytes)};
    }
    static TEntry Pointer(uint16_t Tag, int Ifd) { return {Tag, 4, 1, {}, Ifd}; }

    // IFD 0 is IFD0 and IFD 1 (when given) its next, IFD1; others are sub-IFDs. Thumbnail, when
    // not empty, is stored last and pointed at by IFD1's offset and length entries.
    static std::vector<uint8_t> Payload(std::vector<TIfd> Ifds, const std::vector<uint8_t>& Thumbnail)
    {
        if (!Thumbnail.empty() && Ifds.size() > 1) {
            Ifds[1].push_back({513, 4, 1, {}, -2});
            Ifds[1].push_back(Long(514, static_cast<uint32_t>(Thumbnail.size())));
        }
        std::vector<uint32_t> at(Ifds.size());
        uint32_t pos = 8;
        for (size_t i = 0; i < Ifds.size(); ++i) {
            at[i] = pos;
            pos += static_cast<uint32_t>(2 + 12 * Ifds[i].size() + 4);
        }
        std::vector<uint8_t> data;
        std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
        Put(tiff, Le32(8));
        const uint32_t dataStart = pos;
        const uint32_t thumbAt = dataStart + static_cast<uint32_t>(DataSize(Ifds));
        for (size_t i = 0; i < Ifds.size(); ++i) {
            Put(tiff, {uint8_t(Ifds[i].size()), uint8_t(Ifds[i].size() >> 8)});
            for (const TEntry& e : Ifds[i]) {
                Put(tiff, {uint8_t(e.Tag), uint8_t(e.Tag >> 8), uint8_t(e.Type), uint8_t(e.Type >> 8)});
                Put(tiff, Le32(e.Count));
                if (e.SubIfd >= 0)
                    Put(tiff, Le32(at[static_cast<size_t>(e.SubIfd)]));
                else if (e.SubIfd == -2)
                    Put(tiff, Le32(thumbAt));
                else if (e.Value.size() <= 4) {
                    std::vector<uint8_t> v = e.Value;
                    v.resize(4);
                    Put(tiff, v);
                } else {
                    Put(tiff, Le32(dataStart + static_cast<uint32_t>(data.size())));
                    Put(data, e.Value);
                    if (data.size() & 1)
                        data.push_back(0);
                }
            }
            Put(tiff, Le32(i == 0 && Ifds.size() > 1 ? at[1] : 0));
        }
        Put(tiff, data);
        Put(tiff, Thumbnail);
        std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
        Put(payload, tiff);
        return payload;
    }

private:
    static std::vector<uint8_t> Le32(uint32_t V) { return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}; }
    static void Put(std::vector<uint8_t>& B, const std::vector<uint8_t>& V) { B.insert(B.end(), V.begin(), V.end()); }
    static size_t DataSize(const std::vector<TIfd>& Ifds)
    {
        size_t n = 0;
        for (const TIfd& ifd : Ifds)
            for (const TEntry& e : ifd)
                if (e.SubIfd == -1 && e.Value.size() > 4)
                    n += e.Value.size() + (e.Value.size() & 1);
        return n;
    }
};

// APP1 of a camera: IFD0 (make, model, orientation, resolution, dates), the EXIF sub-IFD with the
// exposure values and a maker note of 24 KB, and IFD1 with the thumbnail when there is one.
inline std::vector<uint8_t> CameraExifSegment(uint32_t Seed, const std::vector<uint8_t>& Thumbnail)
{
    using B = TExifBuilder;
    std::vector<uint8_t> maker(24 * 1024);
    for (size_t i = 0; i < maker.size(); ++i)
        maker[i] = static_cast<uint8_t>(Hash(static_cast<uint32_t>(i) + Seed) & 0x3F);
    std::vector<B::TIfd> ifds = {
        {B::Ascii(271, "Canon"), B::Ascii(272, "Canon EOS 80D"), B::Short(274, 1), B::Rational(282, 72, 1),
         B::Rational(283, 72, 1), B::Short(296, 2), B::Ascii(306, "2024:06:01 12:00:00"), B::Pointer(34665, 2)},
        {B::Short(259, 6), B::Rational(282, 72, 1), B::Rational(283, 72, 1), B::Short(296, 2)},
        {B::Rational(33434, 1, 250), B::Rational(33437, 56, 10), B::Short(34855, 200),
         B::Undefined(36864, {'0', '2', '3', '1'}), B::Ascii(36867, "2024:06:01 12:00:00"),
         B::Rational(37386, 350, 10), B::Short(37385, 16), B::Undefined(37500, maker), B::Short(40961, 1),
         B::Long(40962, PhotoWidth), B::Long(40963, PhotoHeight)},
    };
    if (Thumbnail.empty())
        ifds.erase(ifds.begin() + 1);  // no IFD1: the EXIF sub-IFD moves up
    if (Thumbnail.empty())
        ifds[0].back().SubIfd = 1;
    const std::vector<uint8_t> payload = B::Payload(ifds, Thumbnail);
    std::vector<uint8_t> seg = {0xFF, 0xE1, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    return seg;
}

// One camera file: the photo encoded at PhotoQuality, the EXIF segment in front of the encoder's own.
inline std::vector<uint8_t> CameraPhoto(uint32_t Seed, bool WithThumbnail)
{
    const std::vector<uint32_t> px = PhotoPixels(Seed);
    const std::vector<uint8_t> main = TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, PhotoQuality);
    std::vector<uint8_t> thumbnail;
    if (WithThumbnail) {
        std::vector<uint32_t> small(160 * 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                small[static_cast<size_t>(y) * 160 + x] =
                    px[static_cast<size_t>(y * PhotoHeight / 120) * PhotoWidth + x * PhotoWidth / 160];
        thumbnail = TJPEGImage::EncodePixels(small.data(), 160, 120, 85);
    }
    const std::vector<uint8_t> app1 = CameraExifSegment(Seed, thumbnail);
    std::vector<uint8_t> file(main.begin(), main.begin() + 2);
    file.insert(file.end(), app1.begin(), app1.end());
    file.insert(file.end(), main.begin() + 2, main.end());
    return file;
}

// Whether the fixture folder Folder holds what Want tells: its stamp file, written once it was whole,
// says so.
inline bool MadeAs(const std::string& Folder, const std::string& Want)
{
    std::string have;
    if (std::ifstream in{Folder + ".made"})
        std::getline(in, have);
    return have == Want;
}

// Marks the fixture folder Folder, now whole, as holding what Want tells.
inline void StampMade(const std::string& Folder, const std::string& Want)
{
    std::ofstream(Folder + ".made") << Want << "\n";
}

// A folder of Count camera photos named IMG_0000.JPG and on, all different files.
class TPhotoFolder {
public:
    TPhotoFolder(const std::string& Kind, int Count, bool WithThumbnail)
    {
        const char* keep = std::getenv("PIXTA_BENCH_DATA");
        if (keep && *keep) {
            FPath = IncludeTrailingPathDelimiter(keep) + Kind + "-" + std::to_string(Count) + "/";
            FKeep = true;
        } else {
            char pattern[] = "/tmp/pixta-photos-XXXXXX";
            const char* made = ::mkdtemp(pattern);
            if (!made)
                std::abort();
            FPath = std::string(made) + "/";
        }
        for (int i = 0; i < Count; ++i)
            FNames.push_back(Name(i));
        const std::string want = std::to_string(Count) + " " + std::to_string(PhotoWidth) + "x" +
                                 std::to_string(PhotoHeight) + " q" + std::to_string(PhotoQuality) +
                                 (WithThumbnail ? " thumbnail" : " none") + " v3";
        if (MadeAs(FPath, want))
            return;
        std::error_code ignored;
        std::filesystem::create_directories(FPath, ignored);
        std::fprintf(stderr, "making %d camera photos of %dx%d in %s ...\n", Count, PhotoWidth, PhotoHeight,
                     FPath.c_str());
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2);
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i; (i = next.fetch_add(1)) < Count;)
                    WriteFileAtomically(FPath + Name(i), CameraPhoto(static_cast<uint32_t>(i + 1), WithThumbnail));
            });
        for (auto& t : pool)
            t.join();
        StampMade(FPath, want);
    }
    ~TPhotoFolder()
    {
        std::error_code ignored;
        if (!FKeep)
            std::filesystem::remove_all(FPath, ignored);
    }
    TPhotoFolder(const TPhotoFolder&) = delete;
    TPhotoFolder& operator=(const TPhotoFolder&) = delete;

    static std::string Name(int I)
    {
        std::string n = std::to_string(I);
        return "IMG_" + std::string(4 - std::min<size_t>(4, n.size()), '0') + n + ".JPG";
    }
    const std::string& Path() const { return FPath; }
    const std::vector<std::string>& Names() const { return FNames; }
    // The bytes of all the photos.
    uint64_t Bytes() const
    {
        uint64_t n = 0;
        std::error_code ignored;
        for (const std::string& name : FNames)
            n += std::filesystem::file_size(FPath + name, ignored);
        return n;
    }

private:
    std::string FPath;
    std::vector<std::string> FNames;
    bool FKeep = false;
};

// Empties the kernel's page cache, so that the next reads come from the disk; false where this
// process may not (not root, or a container that does not allow it).
inline bool DropPageCache()
{
    ::sync();
    std::ofstream f("/proc/sys/vm/drop_caches");
    if (!f)
        return false;
    f << "3\n";
    f.flush();
    return static_cast<bool>(f);
}

}  // namespace thumbfx
