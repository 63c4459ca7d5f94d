// Decoding a 24-megapixel camera-sized JPEG through DrawToPixels (the road of the 32-bit bitmap's
// assignment) at every scale and performance setting, and encoding it. The open route (file ->
// segments -> the view's 32-bit bitmap) is paired with libjpeg alone reading the same file with the
// same DCT into a 32-bit buffer, fresh or reused on both sides; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "Files.h"
#include "Jpeg.h"
#include "Raster32.h"
#include "pixtaJPegExif.h"

namespace {

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;

// Smooth gradients, a few hard edges and sensor-like noise: compresses about as a camera photo does.
std::vector<uint32_t> PhotoLikePixels(int Width, int Height)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = 99;
    for (int y = 0; y < Height; ++y) {
        const double cy = std::cos(y * 0.004);
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 25) - 12;
            const int texture = static_cast<int>(24 * std::sin(x * 0.31) * std::sin(y * 0.27));
            int r = 60 + x * 150 / Width + texture, g = 80 + static_cast<int>(90 * cy), b = 110 + y * 120 / Height - texture;
            if (((x / 250) + (y / 250)) % 5 == 0) {
                r = 220;
                g -= 40;
            }
            r = std::clamp(r + noise, 0, 255);
            g = std::clamp(g + noise, 0, 255);
            b = std::clamp(b + noise, 0, 255);
            px[static_cast<size_t>(y) * Width + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return px;
}

std::string PhotoPath() { return "/tmp/pixta-bench-6000x4000.jpg"; }

void BM_DecodeToPixels(benchmark::State& State)
{
    const auto scale = static_cast<TJPEGScale>(State.range(0));
    const auto perf = static_cast<TJPEGPerformance>(State.range(1));
    TJPEGImage jpeg;
    jpeg.LoadFromFile(PhotoPath());
    jpeg.SetScale(scale);
    jpeg.SetPerformance(perf);
    std::vector<uint32_t> bits(static_cast<size_t>(jpeg.Width()) * jpeg.Height());
    for (auto _ : State) {
        jpeg.DrawToPixels(bits.data(), jpeg.Width(), jpeg.Height());
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * int64_t(PhotoWidth) * PhotoHeight);  // source pixels
    State.SetLabel(std::to_string(jpeg.Width()) + "x" + std::to_string(jpeg.Height()) +
                   (perf == jpBestSpeed ? " best speed" : " best quality"));
}
BENCHMARK(BM_DecodeToPixels)
    ->ArgNames({"scale", "speed"})
    ->ArgsProduct({{jsFullSize, jsHalf, jsQuarter, jsEighth}, {jpBestQuality, jpBestSpeed}})
    ->Unit(benchmark::kMillisecond);

// The road of every image open: the 32-bit bitmap takes the graphic over (size, decode, notifications).
void BM_DecodeIntoBitmap32(benchmark::State& State)
{
    const auto scale = static_cast<TJPEGScale>(State.range(0));
    TJPEGImage jpeg;
    jpeg.LoadFromFile(PhotoPath());
    jpeg.SetScale(scale);
    TBitmap32 bitmap;
    for (auto _ : State) {
        bitmap.Assign(&jpeg);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    State.SetLabel(std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()));
}
BENCHMARK(BM_DecodeIntoBitmap32)
    ->ArgName("scale")
    ->DenseRange(jsFullSize, jsEighth)
    ->Unit(benchmark::kMillisecond);

// ---- The open route against libjpeg alone ----

struct TReferenceError {
    jpeg_error_mgr Pub;
    jmp_buf Jump;
};

void ReferenceErrorExit(j_common_ptr Info) { longjmp(reinterpret_cast<TReferenceError*>(Info->err)->Jump, 1); }

// What a program that only wants the pixels does: the file's bytes, libjpeg with the floating-point
// DCT, fancy upsampling and block smoothing (the load quality High), BGRA rows straight into Bits.
bool ReferenceDecode(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Bits, bool Fresh)
{
    jpeg_decompress_struct info;
    TReferenceError err;
    info.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = ReferenceErrorExit;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * 4;
    if (Fresh)
        Bits = std::vector<uint8_t>();  // give the old block back first, as a bitmap of a new size does
    Bits.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        const unsigned n = std::min(16u, info.output_height - info.output_scanline);
        for (unsigned i = 0; i < n; ++i)
            rows[i] = Bits.data() + (info.output_scanline + i) * stride;
        jpeg_read_scanlines(&info, rows, n);
    }
    jpeg_destroy_decompress(&info);
    return true;
}

// Arg 1: a fresh buffer every time (the first picture, or one of another size); 0: the same one.
void BM_LibjpegReference(benchmark::State& State)
{
    const bool fresh = State.range(0) != 0;
    std::vector<uint8_t> bits;
    for (auto _ : State) {
        const std::vector<uint8_t> data = ReadFileBytes(PhotoPath());
        if (!ReferenceDecode(data, bits, fresh))
            State.SkipWithError("libjpeg failed");
        benchmark::DoNotOptimize(bits.data());
    }
}
BENCHMARK(BM_LibjpegReference)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The file opened as the image loader opens it at High quality: read, segments scanned (scan data
// kept in the structure), decoded into the 32-bit bitmap with its notifications.
void BM_OpenRoute(benchmark::State& State)
{
    const bool fresh = State.range(0) != 0;
    TBitmap32 bitmap;
    for (auto _ : State) {
        if (fresh)
            bitmap.SetSize(0, 0);
        tJPegStructure structure;
        TJpegDecodeResult decode = jdNotAsked;
        if (!ReadJpegFile(PhotoPath(), 0, &bitmap, structure, &decode) || decode != jdDecoded)
            State.SkipWithError("open failed");
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    State.SetLabel(std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()));
}
BENCHMARK(BM_OpenRoute)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_EncodePixels(benchmark::State& State)
{
    static const std::vector<uint32_t> px = PhotoLikePixels(PhotoWidth, PhotoHeight);
    size_t size = 0;
    for (auto _ : State) {
        const std::vector<uint8_t> data = TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, 90);
        size = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(PhotoWidth) * PhotoHeight);
    State.SetLabel(std::to_string(size / 1024) + " KiB at quality 90");
}
BENCHMARK(BM_EncodePixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The test photo is made once per run, before any benchmark.
    {
        const std::vector<uint32_t> px = PhotoLikePixels(PhotoWidth, PhotoHeight);
        WriteFileAtomically(PhotoPath(), TJPEGImage::EncodePixels(px.data(), PhotoWidth, PhotoHeight, 92));
    }
    return RunBenchmarksWithRatios(argc, argv, {{"BM_OpenRoute", "BM_LibjpegReference"}});
}
