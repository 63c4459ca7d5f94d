// Transfers on a 24-megapixel photograph-like bitmap: stretches with each filter, block copies, a free
// rotation, and (when libvips is there) the same resizes with vips_resize for comparison.
// glib's headers go before Qt's, whose "signals" macro they cannot take.
#ifdef PIXTA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "BenchSupport.h"
#include "Raster32.h"
#include "Raster32Parallel.h"
#include "Raster32Transforms.h"

namespace {

constexpr int PhotoW = 6000;
constexpr int PhotoH = 4000;

// Smooth gradients and soft waves (sky, shading), fine grain (texture and sensor noise) and a few
// hard-edged shapes (buildings, branches), opaque like a decoded JPEG.
TBitmap32& Photo()
{
    // Built once, on the first benchmark that asks for it, and kept for the whole process, so its
    // 6000 x 4000 x 4 = 96,000,000 bytes are filled a single time; C++ makes this function-local
    // static's initialisation thread-safe.
    static std::unique_ptr<TBitmap32> photo = [] {
        auto b = std::make_unique<TBitmap32>();
        b->SetSize(PhotoW, PhotoH);
        for (int y = 0; y < PhotoH; ++y) {
            TColor32* row = b->ScanLine(y);
            const float fy = static_cast<float>(y) / PhotoH;
            for (int x = 0; x < PhotoW; ++x) {
                const float fx = static_cast<float>(x) / PhotoW;
                const float wave = 0.5f + 0.5f * std::sin(fx * 17.0f + std::sin(fy * 9.0f) * 2.0f);
                // Hash & 31 gives 0..31, so the grain runs from -16 to 15. It is keyed on the
                // linear pixel index, so each run draws the same pattern.
                const int grain = static_cast<int>(Hash(static_cast<uint32_t>(y) * PhotoW + x) & 31) - 16;
                // Before Clamp a channel can leave byte range: r reaches 60 + 150 + 40 + 15 = 265
                // at the bottom, at a wave crest, with the largest grain.
                int r = static_cast<int>(60 + 150 * fy + 40 * wave) + grain;
                int g = static_cast<int>(90 + 100 * (1 - fy) * wave) + grain;
                int bl = static_cast<int>(200 - 120 * fy) + grain / 2;
                // Hard edges: a grid of dark window frames in the lower half, a bright disc.
                if (fy > 0.55f && (x % 240 < 12 || y % 180 < 10)) {
                    r /= 4;
                    g /= 4;
                    bl /= 4;
                }
                const float dx = fx - 0.7f, dy = fy - 0.25f;
                // The factor 2.25 = 1.5² undoes the 3:2 aspect. The half-width is 0.1 / 1.5 of
                // 6000 = 400 pixels and the half-height is 0.1 of 4000 = 400 pixels, so the shape
                // is a true circle of radius 400 centred at (4200, 1000).
                if (dx * dx * 2.25f + dy * dy < 0.01f)
                    r = g = bl = 250;
                row[x] = Color32(Clamp(r), Clamp(g), Clamp(bl), 255);
            }
        }
        return b;
    }();
    return *photo;
}

// A half-transparent overlay of the same size, as the exposure warnings blend over the view.
TBitmap32& Overlay()
{
    static std::unique_ptr<TBitmap32> overlay = [] {
        auto b = std::make_unique<TBitmap32>();
        b->SetSize(PhotoW, PhotoH);
        for (int y = 0; y < PhotoH; ++y)
            for (int x = 0; x < PhotoW; ++x) {
                const uint32_t h = Hash(static_cast<uint32_t>(y) * PhotoW + x);
                // Mostly clear, patches opaque, the rest partly covered.
                const uint32_t a = ((x / 64 + y / 64) % 3 == 0) ? 0 : ((x / 64) % 5 == 0 ? 255 : (h & 0xFF));
                // The alpha goes in the top byte over one fixed colour.
                b->SetPixel(x, y, (a << 24) | 0x00FF2000u);
            }
        return b;
    }();
    return *overlay;
}

const char* FilterName(TStretchFilter F)
{
    static const char* names[] = {"Nearest", "Linear", "Cosine", "Spline", "Lanczos", "Mitchell"};
    // The array is indexed by the enum's value, so it must follow the order of TStretchFilter's
    // values for the six filters registered below.
    return names[F];
}

void BM_Stretch(benchmark::State& State, TStretchFilter Filter, int W, int H, int Workers)
{
    TBitmap32& src = Photo();
    TBitmap32 dst;
    dst.SetSize(W, H);
    // The worker count is global. It is saved and restored so that later benchmarks run with the
    // default, and Workers 0 leaves the pool as it is.
    const int saved = ParallelWorkers();
    if (Workers > 0)
        SetParallelWorkers(Workers);
    for (auto _ : State) {
        // The whole source goes into the whole destination. 1920 x 1280 keeps the 3:2 aspect, a
        // scale of 0.32, while 160 x 120 scales x by about 0.027 and y by 0.03.
        StretchTransfer(&dst, dst.BoundsRect(), dst.BoundsRect(), &src, src.BoundsRect(), Filter, dmOpaque);
        // DoNotOptimize and ClobberMemory keep the compiler from treating the destination writes
        // as dead.
        benchmark::DoNotOptimize(dst.Bits());
        benchmark::ClobberMemory();
    }
    SetParallelWorkers(saved);
    // Counted in source pixels, so items per second compare the two output sizes by the input they
    // consume.
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(PhotoW) * PhotoH);
}

void BM_BlockTransfer(benchmark::State& State, TDrawMode Mode, uint32_t Master)
{
    // dmOpaque copies the photo. The blend modes use the overlay, whose alpha varies per tile, so
    // the blend cannot take a single path for every pixel.
    TBitmap32& src = Mode == dmOpaque ? Photo() : Overlay();
    TBitmap32 dst;
    dst.Assign(&Photo());
    // Master alpha is state on a shared static bitmap and is put back to 255 below, or the later
    // benchmarks would inherit 128.
    src.SetMasterAlpha(Master);
    for (auto _ : State) {
        BlockTransfer(&dst, 0, 0, dst.BoundsRect(), &src, src.BoundsRect(), Mode);
        benchmark::DoNotOptimize(dst.Bits());
        benchmark::ClobberMemory();
    }
    src.SetMasterAlpha(255);
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(PhotoW) * PhotoH);
}

void BM_FreeRotation(benchmark::State& State, TStretchFilter Filter, int Workers)
{
    const int saved = ParallelWorkers();
    if (Workers > 0)
        SetParallelWorkers(Workers);
    TBitmap32& src = Photo();
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, PhotoW - 1, PhotoH - 1));
    t.Rotate(PhotoW / 2.0f, PhotoH / 2.0f, 10);
    // The rotated bounds start at negative coordinates. Translating by minus their top-left corner
    // lands the whole result inside a destination sized to those bounds.
    const TRect b = t.GetTransformedBounds();
    t.Translate(static_cast<float>(-b.Left), static_cast<float>(-b.Top));
    TBitmap32 dst;
    dst.SetSize(b.Right - b.Left, b.Bottom - b.Top);
    // The filter is also state on the shared photo, reset to nearest after the loop.
    src.SetStretchFilter(Filter);
    for (auto _ : State) {
        Transform(&dst, &src, &t);
        benchmark::DoNotOptimize(dst.Bits());
        benchmark::ClobberMemory();
    }
    src.SetStretchFilter(sfNearest);
    SetParallelWorkers(saved);
    // Unlike the other benchmarks, this one counts destination pixels, since the rotated bounds
    // are larger than the photo.
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(dst.Width()) * dst.Height());
}

#ifdef PIXTA_HAVE_VIPS

VipsImage* PhotoAsVips()
{
    static VipsImage* image = [] {
        TBitmap32& p = Photo();
        // The image wraps Photo's buffer, which libvips requires to stay valid while the image
        // lives; the static bitmap does. Its four bands are resized alike, whatever their byte
        // order.
        return vips_image_new_from_memory(p.Bits(), static_cast<size_t>(PhotoW) * PhotoH * 4, PhotoW, PhotoH, 4,
                                          VIPS_FORMAT_UCHAR);
    }();
    return image;
}

void BM_Vips(benchmark::State& State, VipsKernel Kernel, int W, int H)
{
    VipsImage* in = PhotoAsVips();
    // Separate scales give exactly the stretch's output size: 1920 / 6000 = 0.32 and 1280 / 4000 =
    // 0.32, but 160 / 6000 ≈ 0.027 against 120 / 4000 = 0.03.
    const double hscale = static_cast<double>(W) / PhotoW, vscale = static_cast<double>(H) / PhotoH;
    for (auto _ : State) {
        VipsImage* out = nullptr;
        if (vips_resize(in, &out, hscale, "vscale", vscale, "kernel", Kernel, nullptr) != 0) {
            // On failure the run is marked with libvips' error text and the loop stops.
            State.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        // vips_resize only builds a lazy pipeline; writing to memory is what makes the pixels get
        // computed, as the stretch does.
        void* pixels = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(out);
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(PhotoW) * PhotoH);
}

#endif

void Register()
{
    const TStretchFilter filters[] = {sfNearest, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell};
    // Two sizes times six filters give twelve stretch benchmarks on the default pool.
    for (const auto& [w, h] : {std::pair{1920, 1280}, std::pair{160, 120}})
        for (TStretchFilter f : filters)
            benchmark::RegisterBenchmark(
                (std::string("Stretch/") + FilterName(f) + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(),
                [=](benchmark::State& s) { BM_Stretch(s, f, w, h, 0); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    // One thread, to read the vector code apart from the row split.
    for (TStretchFilter f : {sfLinear, sfLanczos})
        benchmark::RegisterBenchmark((std::string("Stretch/") + FilterName(f) + "/1920x1280/1thread").c_str(),
                                     [=](benchmark::State& s) { BM_Stretch(s, f, 1920, 1280, 1); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("BlockTransfer/Opaque", [](benchmark::State& s) { BM_BlockTransfer(s, dmOpaque, 255); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BlockTransfer/Blend", [](benchmark::State& s) { BM_BlockTransfer(s, dmBlend, 255); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BlockTransfer/Blend/MasterAlpha128",
                                 [](benchmark::State& s) { BM_BlockTransfer(s, dmBlend, 128); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Workers 0 keeps the default pool, and 1 measures the rotation on one thread.
    for (const auto& [name, f] : {std::pair{"Nearest", sfNearest}, std::pair{"Bilinear", sfLinear}})
        for (int workers : {0, 1})
            benchmark::RegisterBenchmark(
                (std::string("FreeRotation10/") + name + (workers == 1 ? "/1thread" : "")).c_str(),
                [=](benchmark::State& s) { BM_FreeRotation(s, f, workers); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#ifdef PIXTA_HAVE_VIPS
    const std::pair<const char*, VipsKernel> kernels[] = {{"Nearest", VIPS_KERNEL_NEAREST},
                                                          {"Linear", VIPS_KERNEL_LINEAR},
                                                          {"Cubic", VIPS_KERNEL_CUBIC},
                                                          {"Mitchell", VIPS_KERNEL_MITCHELL},
                                                          {"Lanczos3", VIPS_KERNEL_LANCZOS3}};
    // These are the same two output sizes as the stretches, so each filter can be read against a
    // vips kernel.
    for (const auto& [w, h] : {std::pair{1920, 1280}, std::pair{160, 120}})
        for (const auto& [name, k] : kernels)
            benchmark::RegisterBenchmark(
                (std::string("vips_resize/") + name + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(),
                [=](benchmark::State& s) { BM_Vips(s, k, w, h); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#endif
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef PIXTA_HAVE_VIPS
    // libvips must be started before any other vips call, PhotoAsVips included.
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    // Every iteration must resize again, not answer from the operation cache.
    vips_cache_set_max(0);
#endif
    InitRaster32();
    // Registration only stores lambdas; the photo and overlay are not built until a benchmark
    // runs.
    Register();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the library's own flags from argc and argv, and anything left over ends
    // the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
