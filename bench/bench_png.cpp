// Decoding and encoding a 12-megapixel RGB PNG with our codec and with libpng at the same settings
// (compression level 7, Sub filter, no interlace), and decoding a 12-megapixel uncompressed RGB TIFF.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pngcodec.h"
#include "tiff_ReadTiff.h"

#ifdef PIXTA_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

constexpr int W = 4000, H = 3000;

// A photo-like picture: smooth gradients with a little noise, so it compresses as photos do.
const QImage& Source()
{
    static const QImage img = [] {
        QImage out(W, H, QImage::Format_BGR888);
        uint32_t seed = 1;
        for (int y = 0; y < H; ++y) {
            uint8_t* row = out.scanLine(y);
            for (int x = 0; x < W; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int n = static_cast<int>(seed >> 29);
                row[3 * x] = static_cast<uint8_t>((x / 16 + n) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>((y / 12 + n) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 28 + n) & 0xFF);
            }
        }
        return out;
    }();
    return img;
}

const std::vector<uint8_t>& EncodedPng()
{
    static const std::vector<uint8_t> data = [] {
        TBitmap bitmap;
        bitmap.SetImage(Source());
        TPNGObject png;
        png.Assign(&bitmap);
        TMemoryStream out;
        png.SaveToStream(out);
        return out.Bytes();
    }();
    return data;
}

void BM_PngDecode_Ours(benchmark::State& State)
{
    const std::vector<uint8_t>& data = EncodedPng();
    for (auto _ : State) {
        TMemoryStream in;
        in.Bytes() = data;
        in.SetPosition(0);
        TPNGObject png;
        png.LoadFromStream(in);
        benchmark::DoNotOptimize(png.Width());
    }
    State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 3);
}
BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond);

void BM_PngEncode_Ours(benchmark::State& State)
{
    TBitmap bitmap;
    bitmap.SetImage(Source());
    TPNGObject png;
    png.Assign(&bitmap);
    for (auto _ : State) {
        TMemoryStream out;
        png.SaveToStream(out);
        benchmark::DoNotOptimize(out.Size());
        State.counters["bytes"] = static_cast<double>(out.Size());
    }
    State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 3);
}
BENCHMARK(BM_PngEncode_Ours)->Unit(benchmark::kMillisecond);

#ifdef PIXTA_HAVE_LIBPNG

struct TReader {
    const std::vector<uint8_t>* Data;
    size_t At;
};

void ReadFromMemory(png_structp Png, png_bytep Out, png_size_t Count)
{
    auto* r = static_cast<TReader*>(png_get_io_ptr(Png));
    if (r->At + Count > r->Data->size())
        png_error(Png, "read past the end");
    std::memcpy(Out, r->Data->data() + r->At, Count);
    r->At += Count;
}

void BM_PngDecode_Libpng(benchmark::State& State)
{
    const std::vector<uint8_t>& data = EncodedPng();
    std::vector<uint8_t> pixels(size_t(W) * H * 3);
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = pixels.data() + size_t(y) * W * 3;
    for (auto _ : State) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        TReader reader{&data, 0};
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        png_set_bgr(png);  // the same row layout as ours
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 3);
}
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond);

void WriteToMemory(png_structp Png, png_bytep In, png_size_t Count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
    out->insert(out->end(), In, In + Count);
}

void FlushNothing(png_structp) {}

void BM_PngEncode_Libpng(benchmark::State& State)
{
    const QImage& src = Source();
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(src.constScanLine(y));
    for (auto _ : State) {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
        png_set_compression_level(png, 7);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_buffer_size(png, 65535);
        png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        png_set_bgr(png);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.size());
        State.counters["bytes"] = static_cast<double>(out.size());
    }
    State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 3);
}
BENCHMARK(BM_PngEncode_Libpng)->Unit(benchmark::kMillisecond);

#endif

bool TiffWritten = false;

// An uncompressed little-endian RGB TIFF of the source, strips of 16 rows, written by hand.
std::string TiffFile()
{
    static const std::string name = [] {
        TiffWritten = true;
        char templ[] = "/tmp/pixta-bench-tiff-XXXXXX";
        const int fd = ::mkstemp(templ);
        if (fd >= 0)
            ::close(fd);
        const QImage& src = Source();
        const uint32_t rowsPerStrip = 16, strips = (H + rowsPerStrip - 1) / rowsPerStrip;
        std::vector<uint8_t> file;
        auto put = [&file](uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                file.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        file.insert(file.end(), {'I', 'I', 42, 0});
        put(0, 4);
        std::vector<uint32_t> offsets, counts;
        for (uint32_t s = 0; s < strips; ++s) {
            offsets.push_back(static_cast<uint32_t>(file.size()));
            const uint32_t first = s * rowsPerStrip, last = std::min<uint32_t>(H, first + rowsPerStrip);
            for (uint32_t y = first; y < last; ++y) {
                const uint8_t* row = src.constScanLine(static_cast<int>(y));
                for (int x = 0; x < W; ++x)
                    file.insert(file.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            }
            counts.push_back((last - first) * W * 3);
        }
        const uint32_t tables = static_cast<uint32_t>(file.size());
        for (uint32_t v : offsets)
            put(v, 4);
        for (uint32_t v : counts)
            put(v, 4);
        const uint32_t ifd = static_cast<uint32_t>(file.size());
        std::memcpy(file.data() + 4, &ifd, 4);
        struct {
            uint16_t Tag, Type;
            uint32_t Count, Value;
        } const entries[] = {{256, 3, 1, W}, {257, 3, 1, H}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
                             {273, 4, strips, tables}, {277, 3, 1, 3}, {278, 3, 1, rowsPerStrip},
                             {279, 4, strips, tables + 4 * strips}};
        put(sizeof(entries) / sizeof(entries[0]), 2);
        for (const auto& e : entries) {
            put(e.Tag, 2);
            put(e.Type, 2);
            put(e.Count, 4);
            put(e.Value, 4);
        }
        put(0, 4);
        FILE* f = std::fopen(templ, "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        return std::string(templ);
    }();
    return name;
}

void BM_TiffDecode_Ours(benchmark::State& State)
{
    const std::string file = TiffFile();
    for (auto _ : State) {
        TBitmap bitmap;
        LoadTiffFile(file, bitmap);
        benchmark::DoNotOptimize(bitmap.Width());
    }
    State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 3);
}
BENCHMARK(BM_TiffDecode_Ours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (TiffWritten)
        std::remove(TiffFile().c_str());
    return 0;
}
