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
#include "RoadPhotos.h"
#include "ScratchFileSystem.h"
#include "ThumbFixtures.h"
#include "pixtaJPegExif.h"

namespace {

constexpr int Photos = 200;

const std::vector<uint8_t>& LargePhoto()
{
    static const std::vector<uint8_t> photo = thumbfx::CameraPhoto(1, true);
    return photo;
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
        SetSettlingClock(roadfx::HourAhead, nullptr);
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

// The place for the photos on the side asked for, or empty once the benchmark is skipped for want of
// one.
std::string PlaceOrSkip(benchmark::State& State, bool Card, const std::string& Photos)
{
    const std::string place = PlaceFor(Card);
    if (place.empty())
        State.SkipWithError(("no place for the " + Photos + " (a card needs root, loop devices and FUSE)").c_str());
    return place;
}

void Save(benchmark::State& State, bool Bytes, bool Card)
{
    const std::string place = PlaceOrSkip(State, Card, "photo");
    if (place.empty())
        return;
    const TSide side(Bytes);
    for (auto _ : State) {
        State.PauseTiming();
        WriteFileAtomically(place + "IMG_24MP.JPG", LargePhoto());
        State.ResumeTiming();
        if (!ReadTurnAndSave(place + "IMG_24MP.JPG"))
            State.SkipWithError("the save failed");
    }
}

// The photos written anew before each pass (not timed), then Turn over each of them; Turn answers
// why it failed, empty when it did not.
void TurnEach(benchmark::State& State, bool Bytes, bool Card, std::string (*Turn)(const std::string& Path))
{
    const std::string place = PlaceOrSkip(State, Card, "photos");
    if (place.empty())
        return;
    const TSide side(Bytes);
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < Photos; ++i)
            WriteFileAtomically(PhotoName(place, i), roadfx::PhotoToTurn());
        State.ResumeTiming();
        for (int i = 0; i < Photos; ++i) {
            const std::string failed = Turn(PhotoName(place, i));
            if (!failed.empty()) {
                State.SkipWithError(failed.c_str());
                break;
            }
        }
    }
    State.SetItemsProcessed(State.iterations() * Photos);
}

void BatchRotate(benchmark::State& State, bool Bytes, bool Card)
{
    TurnEach(State, Bytes, Card, [](const std::string& Path) {
        return ReadTurnAndSave(Path) ? std::string() : std::string("a rotation failed");
    });
}

void LosslessRotation(benchmark::State& State, bool Bytes, bool Card)
{
    TurnEach(State, Bytes, Card, [](const std::string& Path) {
        const TLosslessResult r = RotateJpegLosslessly(Path, "/usr/bin/jpegtran");
        return r.Outcome == loRotated ? std::string() : "a rotation failed: " + r.Detail;
    });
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
