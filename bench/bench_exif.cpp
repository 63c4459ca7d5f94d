// Benchmarks of the JPEG metadata paths: reading every EXIF value of a camera file as an image open
// does, and scanning and re-saving a 24-megapixel photo with its segments kept, the embedded thumbnail
// removed or made anew from the saved pixels (printed as a ratio to the save that removes it).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatios.h"
#include "pixtaJPegExif.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8)}); }
void Put32(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}); }

Bytes Segment(uint8_t Code, const Bytes& Payload)
{
    const size_t length = Payload.size() + 2;
    Bytes out{0xFF, Code, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), Payload.begin(), Payload.end());
    return out;
}

// An "II" EXIF payload shaped like a camera's: IFD0 with 12 tags, an EXIF sub-IFD with 40 (texts,
// rationals, a maker note), IFD1 with a thumbnail (6 KB of filler unless one is given).
Bytes CameraExif(const Bytes& Thumbnail = Bytes(6000, 0x22))
{
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count;
        Bytes Data;  // inline when 4 bytes or less
    };
    auto shortE = [](uint16_t t, uint16_t v) { return TEntry{t, 3, 1, {uint8_t(v), uint8_t(v >> 8), 0, 0}}; };
    auto ratE = [](uint16_t t, uint32_t n, uint32_t d) {
        Bytes b;
        Put32(b, n);
        Put32(b, d);
        return TEntry{t, 5, 1, b};
    };
    auto textE = [](uint16_t t, const std::string& s) { Bytes b(s.begin(), s.end()); b.push_back(0); return TEntry{t, 2, uint32_t(b.size()), b}; };

    std::vector<TEntry> ifd0 = {textE(tagMake, "Canon"), textE(tagModel, "Canon EOS 5D Mark IV"),
                                shortE(tagOrientation, 6), ratE(tagXResolution, 72, 1), ratE(tagYResolution, 72, 1),
                                shortE(tagResolutionUnit, 2), textE(tagSoftware, "Firmware 1.4.2"),
                                textE(tagDateTime, "2021:08:21 12:00:00"), textE(tagArtist, "Someone"),
                                textE(tagCopyright, "(c) Someone"), shortE(531, 2), TEntry{tagExifOffset, 4, 1, {}}};
    std::vector<TEntry> sub = {ratE(tagExposureTime, 1, 250), ratE(tagFNumber, 28, 10), shortE(tagExposureProgram, 3),
                               shortE(tagISOSpeedRatings, 400), TEntry{tagExifVersion, 7, 4, {'0', '2', '3', '1'}},
                               textE(tagDateTimeOriginal, "2021:08:21 12:00:00"),
                               textE(tagDateTimeDigitized, "2021:08:21 12:00:00"), ratE(37377, 8, 1), ratE(37378, 3, 1),
                               ratE(tagExposureBiasValue, 0, 3), ratE(tagMaxApertureValue, 3, 1),
                               shortE(tagMeteringMode, 5), shortE(tagFlash, 16), ratE(tagFocalLength, 50, 1),
                               TEntry{tagMakerNote, 7, 2000, Bytes(2000, 0x11)},
                               TEntry{tagUserComment, 7, 40, Bytes(40, ' ')}, shortE(40961, 1),
                               shortE(tagExposureMode, 0), shortE(tagWhiteBalance, 0), shortE(41990, 0)};
    for (uint16_t t = 0; t < 20; ++t)
        sub.push_back(shortE(uint16_t(42000 + t), t));
    const Bytes& thumbnail = Thumbnail;
    std::vector<TEntry> ifd1 = {shortE(tagCompression, 6), TEntry{tagThumbnailOffset, 4, 1, {}},
                                TEntry{tagThumbnailLength, 4, 1, {}}};

    // Layout: header, IFD0 and its values, sub-IFD and its values, IFD1, thumbnail.
    auto ifdSize = [](const std::vector<TEntry>& e) {
        size_t n = 2 + 12 * e.size() + 4;
        for (const TEntry& x : e)
            if (x.Data.size() > 4)
                n += x.Data.size();
        return n;
    };
    const uint32_t at0 = 8, atSub = uint32_t(at0 + ifdSize(ifd0)), at1 = uint32_t(atSub + ifdSize(sub));
    const uint32_t atThumb = uint32_t(at1 + ifdSize(ifd1));
    ifd0.back().Data = {uint8_t(atSub), uint8_t(atSub >> 8), 0, 0};
    ifd1[1].Data = {uint8_t(atThumb), uint8_t(atThumb >> 8), 0, 0};
    ifd1[2].Data = {uint8_t(thumbnail.size()), uint8_t(thumbnail.size() >> 8), 0, 0};

    Bytes t{'I', 'I', 42, 0};
    Put32(t, at0);
    auto writeIfd = [&](std::vector<TEntry>& e, uint32_t next) {
        size_t data = t.size() + 2 + 12 * e.size() + 4;
        Bytes values;
        Put16(t, uint32_t(e.size()));
        for (TEntry& x : e) {
            Put16(t, x.Tag);
            Put16(t, x.Type);
            Put32(t, x.Count);
            if (x.Data.size() > 4) {
                Put32(t, uint32_t(data + values.size()));
                values.insert(values.end(), x.Data.begin(), x.Data.end());
            } else {
                Bytes field = x.Data;
                field.resize(4);
                t.insert(t.end(), field.begin(), field.end());
            }
        }
        Put32(t, next);
        t.insert(t.end(), values.begin(), values.end());
    };
    writeIfd(ifd0, at1);
    writeIfd(sub, 0);
    writeIfd(ifd1, 0);
    t.insert(t.end(), thumbnail.begin(), thumbnail.end());
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return payload;
}

// A photo as a camera writes it: SOI, EXIF, an ICC-sized APP2, then the encoded picture without JFIF.
Bytes CameraFile(const Bytes& Encoded, const Bytes& Thumbnail = Bytes(6000, 0x22))
{
    Bytes out{0xFF, 0xD8};
    const Bytes app1 = Segment(0xE1, CameraExif(Thumbnail));
    const Bytes app2 = Segment(0xE2, Bytes(3144, 0x33));
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), app2.begin(), app2.end());
    size_t rest = 2;
    if (Encoded.size() > 6 && Encoded[2] == 0xFF && Encoded[3] == 0xE0)
        rest = 4 + (size_t{Encoded[4]} << 8 | Encoded[5]);
    out.insert(out.end(), Encoded.begin() + static_cast<ptrdiff_t>(rest), Encoded.end());
    return out;
}

std::vector<uint32_t> PhotoPixels(int Width, int Height)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = 1;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t n = (seed >> 28) & 7;
            px[size_t(y) * Width + x] = 0xFF000000u | uint32_t(((x >> 4) + n) & 255) << 16 |
                                        uint32_t(((y >> 4) + n) & 255) << 8 | uint32_t((x + y) >> 5 & 255);
        }
    return px;
}

void BM_ReadAllExifValues(benchmark::State& State)
{
    const Bytes file = CameraFile(TJPEGImage::EncodePixels(PhotoPixels(64, 48).data(), 64, 48, 90));
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(file.data(), file.size(), false, s);
        tExifTags tags;
        ReadExifTags(s, tags);
        tExifResultData result;
        FillExifResult(tags, result);
        benchmark::DoNotOptimize(result.Orientation);
    }
}
BENCHMARK(BM_ReadAllExifValues);

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;

struct TPhoto {
    std::vector<uint32_t> Pixels = PhotoPixels(PhotoWidth, PhotoHeight);
    // A camera's 160 x 120 thumbnail of the same picture, so that both saves below find one.
    Bytes File = CameraFile(TJPEGImage::EncodePixels(Pixels.data(), PhotoWidth, PhotoHeight, 90),
                            TJPEGImage::EncodePixels(PhotoPixels(160, 120).data(), 160, 120, 90));
};

const TPhoto& Photo()
{
    static const TPhoto photo;
    return photo;
}

void BM_Scan24MegapixelFile(benchmark::State& State)
{
    const Bytes& file = Photo().File;
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(file.data(), file.size(), true, s);
        benchmark::DoNotOptimize(s.ImageData.Data.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_Scan24MegapixelFile)->Unit(benchmark::kMillisecond);

// Scans the photo, lets Patch change its EXIF data, and saves its pixels with the segments kept,
// orientation 1 written, as often as the state asks; into a file of its own (Name) in the temporary
// folder, removed at the end.
void ResavePhoto(benchmark::State& State, const std::string& Name, void (*Patch)(tJPegStructure&, const TPhoto&))
{
    const TPhoto& photo = Photo();
    const std::string target =
        (std::filesystem::temp_directory_path() / (Name + std::to_string(::getpid()) + ".jpg")).string();
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(photo.File.data(), photo.File.size(), true, s);
        Patch(s, photo);
        SetIfd0Value(1, tagOrientation, s);
        benchmark::DoNotOptimize(SaveJpegPixelsKeepSegments(target, 90, photo.Pixels.data(), PhotoWidth, PhotoHeight, s));
    }
    std::remove(target.c_str());
}

void BM_Resave24MegapixelWithSegments(benchmark::State& State)
{
    ResavePhoto(State, "pixta-bench-exif-", [](tJPegStructure& S, const TPhoto&) { RemoveExifThumbnail(S); });
}
BENCHMARK(BM_Resave24MegapixelWithSegments)->Unit(benchmark::kMillisecond);

// The save of an edited photo: the same scan and save, the stored size written and the thumbnail
// made anew from the saved pixels instead of removed.
void BM_Resave24MegapixelRenewingThumbnail(benchmark::State& State)
{
    ResavePhoto(State, "pixta-bench-exif-r", [](tJPegStructure& S, const TPhoto& Photo) {
        SetExifPictureSize(S, PhotoWidth, PhotoHeight);
        RenewExifThumbnails(S, Photo.Pixels.data(), PhotoWidth, PhotoHeight);
    });
}
BENCHMARK(BM_Resave24MegapixelRenewingThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int Argc, char** Argv)
{
    return RunBenchmarksWithRatios(Argc, Argv,
                                   {{"BM_Resave24MegapixelRenewingThumbnail", "BM_Resave24MegapixelWithSegments"}});
}
