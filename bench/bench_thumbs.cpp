// List thumbnails of camera photos (24 MP with a camera EXIF block, made at run time, see
// ThumbFixtures.h): the loader's per-file work (read, DCT-scaled decode, reduction to the size the
// list draws) against libvips making the same thumbnails from the same files into memory, on the
// same number of threads, each thread taking the next file. Pairs are interleaved (ours, then the
// references, again and again) and each pair gives a ratio; the program prints median, min and max.
//
// The work each side does, as classes:
//   ours           libjpeg-turbo at DCT scale 1/8 (fast integer IDCT, chroma replicated), then a
//                  box average (area) to the list size
//   vips_thumbnail shrink-on-load at 1/8 (libjpeg's accurate integer IDCT, fancy chroma
//                  upsampling), then vips_resize with its default lanczos3 kernel
//   vips fastest   vips_jpegload shrink=8, then vips_resize with the linear kernel: the least work
//                  libvips offers for an averaged thumbnail (vips_thumbnail has no kernel option)
// At scale 1/8 the IDCT is the DC value alone whatever the DCT method, so the decodes differ in the
// chroma upsampling only.
//
//   bench_thumbs [photos [pairs]]     defaults: 100 7
//
// Set PIXTA_BENCH_DATA to a folder to keep the photos between runs.
// glib's headers use a name that Qt makes a keyword: they come first.
#ifdef PIXTA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "ThumbFixtures.h"
#include "ThumbLoaderCore.h"
#include "ThumbPicture.h"
#include "ThumbPreparer.h"
#include "pixtaJPegExif.h"

namespace {

constexpr int ListWidth = 286;  // the list's default width: pictures fit into 280 x 280

// Every file once, Threads threads each taking the next file; the time in milliseconds, or -1 when a
// thumbnail failed.
double OverFolder(const thumbfx::TPhotoFolder& Photos, int Threads,
                  const std::function<bool(const std::string&)>& Thumbnail)
{
    const auto& names = Photos.Names();
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < names.size();)
            if (!Thumbnail(Photos.Path() + names[i]))
                failed = true;
    };
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> pool;
    for (int t = 1; t < Threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return failed ? -1 : ms;
}

bool Ours(const std::string& Path, int& W, int& H)
{
    static thread_local TFileThumbPreparer preparer;
    auto item = preparer.Prepare(Path, ListWidth, {});
    auto* p = dynamic_cast<TThumbPicture*>(item.get());
    if (!p || !p->Pixels())
        return false;
    W = p->Pixels()->width();
    H = p->Pixels()->height();
    return true;
}

#ifdef PIXTA_HAVE_VIPS
// The pixels in memory, as ours are.
bool Realise(VipsImage* Out, int& W, int& H)
{
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(Out, &size);
    W = Out->Xsize;
    H = Out->Ysize;
    g_free(pixels);
    g_object_unref(Out);
    return pixels != nullptr;
}

bool VipsThumbnail(const std::string& Path, int& W, int& H)
{
    VipsImage* out = nullptr;
    const bool ok = vips_thumbnail(Path.c_str(), &out, 280, "height", 280, nullptr) == 0 && Realise(out, W, H);
    vips_thread_shutdown();
    return ok;
}

bool VipsFastest(const std::string& Path, int& W, int& H)
{
    VipsImage* in = nullptr;
    VipsImage* out = nullptr;
    bool ok = vips_jpegload(Path.c_str(), &in, "shrink", 8, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) == 0;
    if (ok) {
        const double scale = 280.0 / std::max(in->Xsize, in->Ysize);
        ok = vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr) == 0 && Realise(out, W, H);
        g_object_unref(in);
    }
    vips_thread_shutdown();
    return ok;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // Each line as it comes, also into a file: the runs take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100000) : 100;
    const int pairs = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 1000) : 7;
#ifdef PIXTA_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    // One thread per thumbnail, as each of our workers is; and no answers from the cache.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
#endif
    RegisterPlatformPictureFormats();
    RegisterJpegFormats();
    thumbfx::TPhotoFolder photos("exif", count, true);
    std::printf("%d photos of %dx%d with a camera EXIF block, %.1f MB a file, list %d pixels wide\n", count,
                thumbfx::PhotoWidth, thumbfx::PhotoHeight, static_cast<double>(photos.Bytes()) / count / 1e6,
                ListWidth);
    int w = 0, h = 0;
    if (!Ours(photos.Path() + photos.Names()[0], w, h))
        return 1;
    std::printf("ours: %dx%d, DCT scale 1/8 (fast integer IDCT, chroma replicated) + box average\n", w, h);
#ifdef PIXTA_HAVE_VIPS
    VipsThumbnail(photos.Path() + photos.Names()[0], w, h);
    std::printf("vips_thumbnail: %dx%d, shrink-on-load 1/8 (accurate integer IDCT, fancy upsampling) + lanczos3\n", w, h);
    VipsFastest(photos.Path() + photos.Names()[0], w, h);
    std::printf("vips fastest: %dx%d, jpegload shrink=8 + vips_resize linear kernel\n", w, h);
#else
    std::printf("built without libvips (libvips-dev): no reference\n");
#endif
    std::printf("warm page cache, %d interleaved pairs, each over all %d files\n\n", pairs, count);
    for (int threads : {1, 2}) {
        auto ours = [&](const std::string& P) { int a, b; return Ours(P, a, b); };
        OverFolder(photos, threads, ours);  // warms the cache and the code
        std::vector<double> tOurs, tVips, tFast, rVips, rFast;
        for (int i = 0; i < pairs; ++i) {
            const double o = OverFolder(photos, threads, ours);
            tOurs.push_back(o);
#ifdef PIXTA_HAVE_VIPS
            const double v = OverFolder(photos, threads, [](const std::string& P) { int a, b; return VipsThumbnail(P, a, b); });
            const double f = OverFolder(photos, threads, [](const std::string& P) { int a, b; return VipsFastest(P, a, b); });
            if (o < 0 || v < 0 || f < 0) {
                std::printf("a thumbnail failed\n");
                return 1;
            }
            tVips.push_back(v);
            tFast.push_back(f);
            rVips.push_back(o / v);
            rFast.push_back(o / f);
#endif
        }
        const TStats so = StatsOf(tOurs);
        std::printf("%d thread%s: ours %.2f ms a photo (median; min %.2f, max %.2f)\n", threads, threads > 1 ? "s" : "",
                    so.Median / count, so.Min / count, so.Max / count);
#ifdef PIXTA_HAVE_VIPS
        const TStats sv = StatsOf(tVips), sf = StatsOf(tFast), qv = StatsOf(rVips), qf = StatsOf(rFast);
        std::printf("  vips_thumbnail %.2f ms a photo   ratio ours : vips_thumbnail median %.2f (min %.2f, max %.2f)   goal 0.70\n",
                    sv.Median / count, qv.Median, qv.Min, qv.Max);
        std::printf("  vips fastest   %.2f ms a photo   ratio ours : vips fastest   median %.2f (min %.2f, max %.2f)\n",
                    sf.Median / count, qf.Median, qf.Min, qf.Max);
#endif
    }
    return 0;
}
