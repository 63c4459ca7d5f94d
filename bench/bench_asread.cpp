// What telling a photo "as read" by its bytes costs on the commonest roads, against the same roads
// told by status alone, as the program did before it compared bytes (SetBytesCheck(false): no hash
// taken, the status asked as the system holds it): the save of an edited 24-megapixel photo (read,
// turned, written over itself), the batch rotation of 200 photos (each read, turned and written over
// itself) and the lossless rotation of 200 photos by jpegtran, on the local disk (/tmp) and on an
// exFAT card image read through exfat-fuse. The same work on both sides; interleave them:
//     bench_asread --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The card needs root, loop devices and FUSE; without them its benchmarks are skipped. The photos
// are written anew before each pass, and the clock the settling look measures by is set an hour ahead
// on both sides, so that every photo counts as written long ago, as a photographer's are.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatios.h"
#include "BenchSupport.h"
#include "ExternalPrograms.h"
#include "Files.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "Raster32.h"
#include "ScratchFileSystem.h"
#include "ThumbFixtures.h"
#include "pixtaJPegExif.h"

namespace {

constexpr int Photos = 200;
constexpr int SmallW = 1600;
constexpr int SmallH = 1200;

// A 2-megapixel photo of grain over soft shading, with an EXIF segment whose orientation (6) asks
// for a quarter turn.
const std::vector<uint8_t>& SmallPhoto()
{
    static const std::vector<uint8_t> photo = [] {
        std::vector<uint32_t> px(static_cast<size_t>(SmallW) * SmallH);
        for (int y = 0; y < SmallH; ++y)
            for (int x = 0; x < SmallW; ++x) {
                const uint32_t grain = Hash(static_cast<uint32_t>(y) * SmallW + x) & 31;
                const uint32_t r = 60 + 150 * y / SmallH + grain, g = 90 + 100 * x / SmallW + grain, b = 180 - grain;
                px[static_cast<size_t>(y) * SmallW + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        std::vector<uint8_t> jpeg = TJPEGImage::EncodePixels(px.data(), SmallW, SmallH, 90);
        // "Exif\0\0", a little-endian TIFF header, one IFD with the orientation, no next IFD.
        const std::vector<uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0,
                                           8,    0,    0,    0,    1,   0,   0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                           6,    0,    0,    0,    0,   0,   0,    0};
        const size_t at = jpeg.size() > 6 && jpeg[3] == 0xE0 ? 4 + (size_t(jpeg[4]) << 8 | jpeg[5]) : 2;
        jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(at), exif.begin(), exif.end());
        return jpeg;
    }();
    return photo;
}

const std::vector<uint8_t>& LargePhoto()
{
    static const std::vector<uint8_t> photo = thumbfx::CameraPhoto(1, true);
    return photo;
}

int64_t HourAhead()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<int64_t>(ts.tv_sec) + 3600) * INT64_C(1000000000) + ts.tv_nsec;
}

// Where the photos lie: a folder in /tmp, or the camera folder of an exFAT card image made once.
std::string PlaceFor(bool Card)
{
    static std::string disk = [] {
        std::string templ = "/tmp/pixta-bench-asread-XXXXXX";
        return ::mkdtemp(templ.data()) ? templ + "/" : std::string();
    }();
    static std::unique_ptr<TImageMount> card;
    static std::string cardPath;
    static const bool cleanup = [] {
        std::atexit([] {
            card.reset();
            if (!disk.empty())
                std::system(("rm -rf '" + disk + "'").c_str());
        });
        return true;
    }();
    (void)cleanup;
    if (!Card)
        return disk;
    if (!card) {
        card = std::make_unique<TImageMount>("exfat", ::geteuid(), ::getegid(), std::vector<std::string>{},
                                             INT64_C(512) << 20);
        if (card->Mounted() && ::mkdir(card->File("DCIM").c_str(), 0755) == 0)
            cardPath = card->File("DCIM") + "/";
    }
    return cardPath;
}

// One side: the bytes compared or not, and the clock an hour ahead.
struct TSide {
    explicit TSide(bool Bytes)
    {
        SetBytesCheck(Bytes);
        SetSettlingClock(HourAhead, nullptr);
    }
    ~TSide()
    {
        SetBytesCheck(true);
        SetSettlingClock(nullptr, nullptr);
    }
};

std::string PhotoName(const std::string& Place, int I) { return Place + "IMG_" + std::to_string(I) + ".JPG"; }

// Read as the window or the batch rotation reads a photo (decoded into a 32-bit bitmap, stamped),
// turned, and written over itself through the atomic writer, replacing only the photo as read.
bool ReadTurnAndSave(const std::string& Path)
{
    TBitmap32 picture;
    tJPegStructure structure;
    TJpegDecodeResult decoded = jdNotAsked;
    TJpegDecodeDetails details;
    if (!ReadJpegFile(Path, 0, &picture, structure, &decoded, &details) || decoded != jdDecoded)
        return false;
    picture.Rotate90();
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    picture.AssignTo(&bitmap);
    TFileStamp replaced = details.File;
    return SaveJpegKeepSegments(Path, 90, &bitmap, structure, &replaced);
}

void Save(benchmark::State& State, bool Bytes, bool Card)
{
    const std::string place = PlaceFor(Card);
    if (place.empty()) {
        State.SkipWithError("no place for the photo (a card needs root, loop devices and FUSE)");
        return;
    }
    const TSide side(Bytes);
    for (auto _ : State) {
        State.PauseTiming();
        WriteFileAtomically(place + "IMG_24MP.JPG", LargePhoto());
        State.ResumeTiming();
        if (!ReadTurnAndSave(place + "IMG_24MP.JPG"))
            State.SkipWithError("the save failed");
    }
}

void BatchRotate(benchmark::State& State, bool Bytes, bool Card)
{
    const std::string place = PlaceFor(Card);
    if (place.empty()) {
        State.SkipWithError("no place for the photos (a card needs root, loop devices and FUSE)");
        return;
    }
    const TSide side(Bytes);
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < Photos; ++i)
            WriteFileAtomically(PhotoName(place, i), SmallPhoto());
        State.ResumeTiming();
        for (int i = 0; i < Photos; ++i)
            if (!ReadTurnAndSave(PhotoName(place, i))) {
                State.SkipWithError("a rotation failed");
                break;
            }
    }
    State.SetItemsProcessed(State.iterations() * Photos);
}

void LosslessRotation(benchmark::State& State, bool Bytes, bool Card)
{
    const std::string place = PlaceFor(Card);
    if (place.empty()) {
        State.SkipWithError("no place for the photos (a card needs root, loop devices and FUSE)");
        return;
    }
    const TSide side(Bytes);
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < Photos; ++i)
            WriteFileAtomically(PhotoName(place, i), SmallPhoto());
        State.ResumeTiming();
        for (int i = 0; i < Photos; ++i) {
            const TLosslessResult r = RotateJpegLosslessly(PhotoName(place, i), "/usr/bin/jpegtran");
            if (r.Outcome != loRotated) {
                State.SkipWithError(("a rotation failed: " + r.Detail).c_str());
                break;
            }
        }
    }
    State.SetItemsProcessed(State.iterations() * Photos);
}

#define PIXTA_ASREAD_BENCH(Road, Where, Card)                                                               \
    void BM_Bytes##Road##Where(benchmark::State& S) { Road(S, true, Card); }                               \
    void BM_Today##Road##Where(benchmark::State& S) { Road(S, false, Card); }                              \
    BENCHMARK(BM_Bytes##Road##Where)->Name("Bytes/" #Road "/" #Where)->Unit(benchmark::kMillisecond);      \
    BENCHMARK(BM_Today##Road##Where)->Name("Today/" #Road "/" #Where)->Unit(benchmark::kMillisecond);

PIXTA_ASREAD_BENCH(Save, Disk, false)
PIXTA_ASREAD_BENCH(Save, Card, true)
PIXTA_ASREAD_BENCH(BatchRotate, Disk, false)
PIXTA_ASREAD_BENCH(BatchRotate, Card, true)
PIXTA_ASREAD_BENCH(LosslessRotation, Disk, false)
PIXTA_ASREAD_BENCH(LosslessRotation, Card, true)

}  // namespace

int main(int Argc, char** Argv) { return RunBenchmarksWithRatios(Argc, Argv, {{"Bytes/", "Today/"}}); }
