// List thumbnails of a folder of 200 camera photos (4000 x 3000, made at run time): the loader's
// per-file work (read, DCT-scaled decode, reduction to the size the list draws) against libvips'
// thumbnail at the same size, both from the file to pixels in memory, on the same number of
// threads, each thread taking the next file. With libvips the program ends by printing the ratios;
// the vipsthumbnail command (one process over all files, writing JPEGs) is timed as well.
// glib's headers use a name that Qt makes a keyword: they come first.
#ifdef PIXTA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "ThumbFixtures.h"
#include "ThumbLoaderCore.h"
#include "ThumbPicture.h"
#include "ThumbPreparer.h"
#include "pixtaJPegExif.h"

namespace {

constexpr int FolderSize = 200;
constexpr int ListWidth = 286;             // the list's default width
constexpr int ThumbW = 280, ThumbH = 210;  // what a 4:3 photo is drawn at in it

thumbfx::TPhotoFolder& Folder()
{
    static thumbfx::TPhotoFolder folder(FolderSize, 8);
    return folder;
}

// Every file once, Threads threads each taking the next file.
void OverFolder(int Threads, const std::function<bool(const std::string&)>& Thumbnail, benchmark::State& State)
{
    const auto& names = Folder().Names();
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < names.size();)
            if (!Thumbnail(Folder().Path() + names[i]))
                failed = true;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < Threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    if (failed)
        State.SkipWithError("a thumbnail failed");
}

void BM_Thumbnails_Ours(benchmark::State& State)
{
    TFileThumbPreparer preparer;
    for (auto _ : State)
        OverFolder(static_cast<int>(State.range(0)),
                   [&](const std::string& Path) {
                       auto item = preparer.Prepare(Path, ListWidth);
                       auto* p = dynamic_cast<TThumbPicture*>(item.get());
                       return p && p->Pixels() && p->Pixels()->width() == ThumbW && p->Pixels()->height() == ThumbH;
                   },
                   State);
    State.SetItemsProcessed(State.iterations() * FolderSize);
}

#ifdef PIXTA_HAVE_VIPS
void BM_Thumbnails_Vips(benchmark::State& State)
{
    for (auto _ : State)
        OverFolder(static_cast<int>(State.range(0)),
                   [](const std::string& Path) {
                       VipsImage* out = nullptr;
                       if (vips_thumbnail(Path.c_str(), &out, ThumbW, "height", ThumbH, nullptr) != 0)
                           return false;
                       size_t size = 0;
                       void* pixels = vips_image_write_to_memory(out, &size);
                       const bool ok = pixels && out->Xsize == ThumbW && out->Ysize == ThumbH;
                       g_free(pixels);
                       g_object_unref(out);
                       vips_thread_shutdown();
                       return ok;
                   },
                   State);
    State.SetItemsProcessed(State.iterations() * FolderSize);
}
BENCHMARK(BM_Thumbnails_Vips)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif
BENCHMARK(BM_Thumbnails_Ours)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The command-line tool over the whole folder in one process, one thread, writing its JPEGs.
void BM_Thumbnails_VipsthumbnailCommand(benchmark::State& State)
{
    const std::string out = Folder().Path() + "tn/";
    std::filesystem::create_directories(out);
    QStringList args = {QStringLiteral("--vips-concurrency=1"), QStringLiteral("-s"),
                        QStringLiteral("%1x%2").arg(ThumbW).arg(ThumbH), QStringLiteral("-o"),
                        QString::fromStdString(out + "%s.jpg")};
    for (const std::string& n : Folder().Names())
        args << QString::fromStdString(Folder().Path() + n);
    for (auto _ : State) {
        QProcess p;
        p.start(QStringLiteral("vipsthumbnail"), args);
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            State.SkipWithError("vipsthumbnail did not run");
            break;
        }
    }
    State.SetItemsProcessed(State.iterations() * FolderSize);
}
BENCHMARK(BM_Thumbnails_VipsthumbnailCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Collects each run's time per iteration to print the ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                Times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(Runs);
    }
    std::map<std::string, double> Times;
};

// The time of the first run whose name starts with Prefix (names carry the benchmark's options).
double TimeOf(const TRatioReporter& R, const std::string& Prefix)
{
    for (const auto& [name, time] : R.Times)
        if (name.rfind(Prefix, 0) == 0)
            return time;
    return 0;
}

void PrintRatio(const TRatioReporter& R, const std::string& Ours, const std::string& Reference)
{
    const double a = TimeOf(R, Ours), b = TimeOf(R, Reference);
    if (a > 0 && b > 0)
        std::printf("ratio %-28s / %-40s = %.2fx\n", Ours.c_str(), Reference.c_str(), a / b);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef PIXTA_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    // One thread per thumbnail, as each of our workers is; and no answers from the cache.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
#endif
    RegisterPlatformPictureFormats();
    RegisterJpegFormats();
    std::fprintf(stderr, "making %d camera photos in a temporary folder ...\n", FolderSize);
    Folder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* t : {"1", "2"})
        PrintRatio(reporter, std::string("BM_Thumbnails_Ours/") + t + "/", std::string("BM_Thumbnails_Vips/") + t + "/");
    PrintRatio(reporter, "BM_Thumbnails_Ours/1/", "BM_Thumbnails_VipsthumbnailCommand/");
    benchmark::Shutdown();
    return 0;
}
