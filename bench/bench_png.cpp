// Decoding and encoding a 12-megapixel RGB PNG with our codec and with libpng, paired like with
// like: decoding from the same bytes in memory into a reused 32-bit buffer of the same layout,
// encoding the same rows into a reused output buffer with the same filter (Sub), zlib level, window,
// memory level and strategy as our encoder. The program ends with each pair's time ratio, measured in
// the same run; on a busy machine run the pairs alternately and take medians:
//     bench_png --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Also decoding a 12-megapixel uncompressed RGB TIFF.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pngcodec.h"
#include "pngzlib.h"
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

// Our encoder's settings, for both sides of the encoding pair.
struct TEncoderSettings {
    int Level;
    uint32_t BufferSize;
};

TEncoderSettings OurSettings()
{
    const TPNGObject defaults;
    return {defaults.CompressionLevel, defaults.MaxIdatSize()};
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

// A read-only stream over bytes held elsewhere: the decoder reads them where they are, as libpng's
// reader below does.
class TBytesStream : public TStream {
public:
    explicit TBytesStream(const std::vector<uint8_t>& Data) : FData(Data) {}
    int64_t Read(void* Buffer, int64_t Count) override
    {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, int64_t(FData.size()) - FPosition));
        std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
        FPosition += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : int64_t(FData.size());
        FPosition = std::clamp<int64_t>(base + Offset, 0, int64_t(FData.size()));
        return FPosition;
    }
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }

private:
    const std::vector<uint8_t>& FData;
    int64_t FPosition = 0;
};

// The 32-bit pixels both decoders write into, reused by every iteration of either.
std::vector<uint32_t>& DecodeTarget()
{
    static std::vector<uint32_t> pixels(size_t(W) * H);
    return pixels;
}

void DecodeOurs(const std::vector<uint8_t>& Data, std::vector<uint32_t>& Pixels)
{
    TBytesStream in(Data);
    TPNGObject png;
    png.LoadFromStreamToPixels(in, [&Pixels](int, int) { return Pixels.data(); });
}

void BM_PngDecode_Ours(benchmark::State& State)
{
    const std::vector<uint8_t>& data = EncodedPng();
    std::vector<uint32_t>& pixels = DecodeTarget();
    for (auto _ : State) {
        DecodeOurs(data, pixels);
        benchmark::DoNotOptimize(pixels.data());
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
    TMemoryStream out;
    for (auto _ : State) {
        out.SetSize(0);  // the buffer keeps its capacity from the first round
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

void DecodeLibpng(const std::vector<uint8_t>& Data, std::vector<uint32_t>& Pixels, std::vector<png_bytep>& Rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TReader reader{&Data, 0};
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    // Blue, green, red, opaque alpha: the bytes of our $AARRGGBB pixels.
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_image(png, Rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

std::vector<png_bytep> TargetRows(std::vector<uint32_t>& Pixels)
{
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = reinterpret_cast<png_bytep>(Pixels.data() + size_t(y) * W);
    return rows;
}

void BM_PngDecode_Libpng(benchmark::State& State)
{
    const std::vector<uint8_t>& data = EncodedPng();
    std::vector<uint32_t>& pixels = DecodeTarget();
    std::vector<png_bytep> rows = TargetRows(pixels);
    for (auto _ : State) {
        DecodeLibpng(data, pixels, rows);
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
    const TEncoderSettings settings = OurSettings();
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(src.constScanLine(y));
    std::vector<uint8_t> out;
    for (auto _ : State) {
        out.clear();  // the buffer keeps its capacity from the first round
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        // libpng picks a filtered strategy of its own for filtered rows: give it ours.
        png_set_compression_level(png, settings.Level);
        png_set_compression_strategy(png, PngZlibStrategy);
        png_set_compression_window_bits(png, PngZlibWindowBits);
        png_set_compression_mem_level(png, PngZlibMemLevel);
        png_set_compression_buffer_size(png, settings.BufferSize);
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

// Both decoders must give the same pixels, or the pair compares different work.
bool DecodersAgree()
{
    const std::vector<uint8_t>& data = EncodedPng();
    std::vector<uint32_t> ours(size_t(W) * H), theirs(size_t(W) * H);
    DecodeOurs(data, ours);
    std::vector<png_bytep> rows = TargetRows(theirs);
    DecodeLibpng(data, theirs, rows);
    return ours == theirs;
}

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
        } const entries[] = {{tagImageWidth, ttShort, 1, W},
                             {tagImageLength, ttShort, 1, H},
                             {tagBitsPerSample, ttShort, 1, 8},
                             {tagCompression, ttShort, 1, 1},
                             {tagPhotometricInterpretation, ttShort, 1, 2},
                             {tagStripOffsets, ttLong, strips, tables},
                             {tagSamplesPerPixel, ttShort, 1, 3},
                             {tagRowsPerStrip, ttShort, 1, rowsPerStrip},
                             {tagStripByteCounts, ttLong, strips, tables + 4 * strips}};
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

// Keeps each benchmark's time per iteration (the median when it ran repeatedly), to print the
// pairs' ratios after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            if (r.error_occurred)
                continue;
            const TTimes t{r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    Medians[r.run_name.str()] = t;
            } else {
                Times[r.run_name.str()] = t;
            }
        }
        ConsoleReporter::ReportRuns(Runs);
    }
    struct TTimes {
        double Real = 0;
        double Cpu = 0;
    };
    TTimes TimeOf(const std::string& Name) const
    {
        if (auto m = Medians.find(Name); m != Medians.end())
            return m->second;
        auto t = Times.find(Name);
        return t == Times.end() ? TTimes{} : t->second;
    }

private:
    std::map<std::string, TTimes> Times, Medians;
};

void PrintRatio(const TRatioReporter& Reporter, const char* What, const std::string& Ours, const std::string& Reference)
{
    // Both sides run on one thread: on a busy machine the processor time is the steadier measure.
    const TRatioReporter::TTimes ours = Reporter.TimeOf(Ours), reference = Reporter.TimeOf(Reference);
    if (ours.Real > 0 && reference.Real > 0 && reference.Cpu > 0)
        std::printf("%s: ours / libpng = %.2f (time), %.2f (processor time)\n", What, ours.Real / reference.Real,
                    ours.Cpu / reference.Cpu);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
#ifdef PIXTA_HAVE_LIBPNG
    if (!DecodersAgree()) {
        std::fprintf(stderr, "our decoder and libpng decode the bench picture differently\n");
        return 1;
    }
#endif
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "PNG decode", "BM_PngDecode_Ours", "BM_PngDecode_Libpng");
    PrintRatio(reporter, "PNG encode", "BM_PngEncode_Ours", "BM_PngEncode_Libpng");
    benchmark::Shutdown();
    if (TiffWritten)
        std::remove(TiffFile().c_str());
    return 0;
}
