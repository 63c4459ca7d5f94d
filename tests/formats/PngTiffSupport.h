// Test support for the PNG and TIFF tests: running reference tools with an argument vector,
// hand-built PNG and TIFF bytes, and pixels as libpng and libtiff (through ImageMagick) decode them.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Classes.h"
#include "TestUtil.h"
#include "pngcodec.h"
#include "tiff_ReadTiffTags.h"

// Decodes each input alone, then from two threads at once Rounds times over; answers how many of
// the threaded results differed from the lone one (a decoder sharing state between calls shows here).
template <class TInput, class TDecode>
int ThreadedDecodeMismatches(const std::vector<TInput>& Inputs, int Rounds, TDecode Decode)
{
    std::vector<decltype(Decode(Inputs.front()))> expected;
    for (const TInput& i : Inputs)
        expected.push_back(Decode(i));
    std::atomic<int> mismatches{0};
    auto worker = [&] {
        for (int round = 0; round < Rounds; ++round)
            for (size_t i = 0; i < Inputs.size(); ++i)
                if (Decode(Inputs[i]) != expected[i])
                    ++mismatches;
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    return mismatches.load();
}

namespace pngtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& Path, const Bytes& Data)
{
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// Runs a program with an argument vector (no shell), its output into OutFile when given.
inline int RunTool(const std::vector<std::string>& Argv, const std::string& OutFile = std::string())
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 2);
        if (!OutFile.empty()) {
            const int out = ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
        } else {
            ::dup2(devnull, 1);
        }
        std::vector<char*> args;
        for (const auto& a : Argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ImageMagick's convert (reads PNG through libpng and TIFF through libtiff).
inline std::string Convert()
{
    if (::access("/usr/bin/convert", X_OK) == 0)
        return "/usr/bin/convert";
    return HaveProgram("convert") ? "convert" : std::string();
}

// 16-bit RGBA samples of a PAM (or PGM/PPM) file, empty when it cannot be read.
inline std::vector<uint16_t> PamToRGBA16(const Bytes& Pam)
{
    size_t at = 0;
    auto token = [&]() {
        while (at < Pam.size() && (Pam[at] == ' ' || Pam[at] == '\n' || Pam[at] == '\t' || Pam[at] == '\r'))
            ++at;
        std::string t;
        while (at < Pam.size() && !(Pam[at] == ' ' || Pam[at] == '\n' || Pam[at] == '\t' || Pam[at] == '\r'))
            t += static_cast<char>(Pam[at++]);
        return t;
    };
    const std::string magic = token();
    long w = 0, h = 0, depth = 0, maxval = 0;
    if (magic == "P7") {
        for (std::string t = token(); !t.empty() && t != "ENDHDR"; t = token()) {
            if (t == "WIDTH") w = std::stol(token());
            else if (t == "HEIGHT") h = std::stol(token());
            else if (t == "DEPTH") depth = std::stol(token());
            else if (t == "MAXVAL") maxval = std::stol(token());
            else if (t == "TUPLTYPE") token();
        }
    } else if (magic == "P5" || magic == "P6") {
        w = std::stol(token());
        h = std::stol(token());
        maxval = std::stol(token());
        depth = magic == "P5" ? 1 : 3;
    } else {
        return {};
    }
    ++at;  // the single white-space byte before the samples
    const int bytes = maxval > 255 ? 2 : 1;
    const size_t n = size_t(w) * size_t(h);
    if (maxval <= 0 || depth < 1 || depth > 4 || Pam.size() < at + n * size_t(depth) * size_t(bytes))
        return {};
    std::vector<uint16_t> out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v[4];
        for (long c = 0; c < depth; ++c) {
            const uint8_t* p = Pam.data() + at + (i * size_t(depth) + size_t(c)) * size_t(bytes);
            const uint32_t raw = bytes == 2 ? (uint32_t(p[0]) << 8) | p[1] : p[0];
            v[c] = raw * 65535u / uint32_t(maxval);
        }
        const bool grey = depth <= 2;
        const uint32_t alpha = depth == 2 ? v[1] : depth == 4 ? v[3] : 65535u;
        out.insert(out.end(), {uint16_t(v[0]), uint16_t(grey ? v[0] : v[1]), uint16_t(grey ? v[0] : v[2]), uint16_t(alpha)});
    }
    return out;
}

// 16-bit RGBA samples of a PNG as libpng decodes it (through netpbm), empty on failure.
inline std::vector<uint16_t> ReferenceRGBA16(const TTempDir& Dir, const std::string& File)
{
    const std::string out = Dir.File("reference.pam");
    if (RunTool({"pngtopam", "-alphapam", File}, out) != 0)
        return {};
    return PamToRGBA16(ReadAll(out));
}

inline bool HaveReferencePngDecoder() { return HaveProgram("pngtopam"); }

// 16-bit RGBA samples as ImageMagick reads the file (TIFF through libtiff), empty on failure.
inline std::vector<uint16_t> ConvertRGBA16(const TTempDir& Dir, const std::string& File)
{
    const std::string out = Dir.File("reference.rgba");
    if (RunTool({Convert(), File, "-depth", "16", "rgba:-"}, out) != 0)
        return {};
    const Bytes raw = ReadAll(out);
    std::vector<uint16_t> v(raw.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    return v;
}

// A PAM picture (grey, grey+alpha, RGB or RGBA by Channels) at 8 or 16 bits per sample.
inline Bytes MakePam(int W, int H, int Channels, int MaxVal, const std::vector<uint16_t>& Samples)
{
    static const char* const types[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    const std::string head = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                             std::to_string(Channels) + "\nMAXVAL " + std::to_string(MaxVal) + "\nTUPLTYPE " +
                             types[Channels] + "\nENDHDR\n";
    Bytes out(head.begin(), head.end());
    for (uint16_t s : Samples) {
        if (MaxVal > 255)
            out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(static_cast<uint8_t>(s));
    }
    return out;
}

// ---- Hand-built PNG files ----

inline void PutBE32(Bytes& B, uint32_t V)
{
    B.push_back(static_cast<uint8_t>(V >> 24));
    B.push_back(static_cast<uint8_t>(V >> 16));
    B.push_back(static_cast<uint8_t>(V >> 8));
    B.push_back(static_cast<uint8_t>(V));
}

inline Bytes Chunk(const std::string& Type, const Bytes& Data)
{
    Bytes out(12 + Data.size());
    const uint32_t n = static_cast<uint32_t>(Data.size());
    out[0] = static_cast<uint8_t>(n >> 24), out[1] = static_cast<uint8_t>(n >> 16);
    out[2] = static_cast<uint8_t>(n >> 8), out[3] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(Type[i]);
    std::copy(Data.begin(), Data.end(), out.begin() + 8);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(4 + Data.size())));
    for (size_t i = 0; i < 4; ++i)
        out[8 + Data.size() + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return out;
}

inline Bytes IhdrData(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type, uint8_t Interlace = 0)
{
    Bytes d;
    PutBE32(d, W);
    PutBE32(d, H);
    d.insert(d.end(), {Depth, Type, 0, 0, Interlace});
    return d;
}

inline Bytes Zlib(const Bytes& Raw)
{
    uLongf size = compressBound(static_cast<uLong>(Raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, Raw.data(), static_cast<uLong>(Raw.size()), 9);
    out.resize(size);
    return out;
}

inline Bytes Signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

// A PNG of the given chunks (each already built with Chunk).
inline Bytes Png(const std::vector<Bytes>& Chunks)
{
    Bytes out = Signature();
    for (const auto& c : Chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// A non-interlaced PNG whose rows (each with its filter byte) are Rows, in one IDAT.
inline Bytes SimplePng(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type, const Bytes& Rows,
                       const std::vector<Bytes>& Before = {})
{
    std::vector<Bytes> chunks{Chunk("IHDR", IhdrData(W, H, Depth, Type))};
    chunks.insert(chunks.end(), Before.begin(), Before.end());
    chunks.push_back(Chunk("IDAT", Zlib(Rows)));
    chunks.push_back(Chunk("IEND", {}));
    return Png(chunks);
}

inline void LoadPng(TPNGObject& Png, const Bytes& Data)
{
    TMemoryStream stream;
    stream.Bytes() = Data;
    stream.SetPosition(0);
    Png.LoadFromStream(stream);
}

// The picture drawn at its own size into zeroed 32-bit pixels.
inline std::vector<uint32_t> Pixels(TPNGObject& Png)
{
    std::vector<uint32_t> out(static_cast<size_t>(Png.Width()) * static_cast<size_t>(Png.Height()), 0);
    Png.DrawToPixels(out.data(), Png.Width(), Png.Height());
    return out;
}

// The picture decoded straight into 32-bit pixels (the road of the viewer's bitmap).
inline std::vector<uint32_t> DecodedToPixels(const Bytes& Data)
{
    TMemoryStream stream;
    stream.Bytes() = Data;
    stream.SetPosition(0);
    std::vector<uint32_t> out;
    TPNGObject png;
    png.LoadFromStreamToPixels(stream, [&out](int W, int H) {
        out.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0x12345678u);
        return out.data();
    });
    return out;
}

// The picture decoded row by row, an interlaced one pass by pass (the road of the sheet's cells and
// the list's pictures), put together into 32-bit pixels; Deliveries counts how often each pixel
// came, Parts the rows of passes handed over.
inline std::vector<uint32_t> DecodedByRows(const Bytes& Data, std::vector<int>& Deliveries, int& Parts)
{
    TMemoryStream stream;
    stream.Bytes() = Data;
    stream.SetPosition(0);
    std::vector<uint32_t> out;
    int width = 0, height = 0;
    Parts = 0;
    auto put = [&](int Y, int First, int Step, int Count, const uint32_t* Line) {
        for (int i = 0, x = First; i < Count; ++i, x += Step) {
            if (Y < 0 || Y >= height || x < 0 || x >= width)
                throw std::out_of_range("a pixel outside the picture");
            const size_t at = static_cast<size_t>(Y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            out[at] = Line[x];
            ++Deliveries[at];
        }
    };
    TPngRowTarget rows;
    rows.Begin = [&](int W, int H) {
        width = W;
        height = H;
        out.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0x12345678u);
        Deliveries.assign(out.size(), 0);
    };
    rows.Row = [&](int Y, const uint32_t* Line) { put(Y, 0, 1, width, Line); };
    rows.PassRow = [&](int Y, int First, int Step, int Count, const uint32_t* Line) {
        ++Parts;
        put(Y, First, Step, Count, Line);
    };
    TPNGObject png;
    png.LoadFromStreamToRows(stream, rows);
    return out;
}

// The rows of the passes of an interlaced picture of that size that hold pixels.
inline int Adam7PassRows(int Width, int Height)
{
    int rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (Adam7Columns(pass, Width) > 0)
            for (int y = Adam7FirstRow[pass]; y < Height; y += Adam7RowStep[pass])
                ++rows;
    return rows;
}

// Pixels drawn by Pixels() as they stand once made opaque, the way a bitmap takes a picture.
inline std::vector<uint32_t> Opaque(std::vector<uint32_t> Px)
{
    for (uint32_t& v : Px)
        v |= 0xFF000000u;
    return Px;
}

}  // namespace pngtest

namespace tifftest {

using pngtest::Bytes;

enum : uint16_t { BYTE = ttByte, SHORT = ttShort, LONG = ttLong };

struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    std::vector<uint32_t> Values;
};

struct TPage {
    std::vector<TEntry> Entries;  // StripOffsets values count from the start of Pixels
    Bytes Pixels;
};

// A TIFF file of the given pages, in the byte order asked for: per page its pixel data, then its
// directory, then the values that do not fit in their entries. NextOverride, when set, replaces the
// last page's next-directory offset (cycles, dangling pointers).
inline Bytes MakeTiff(bool BigEndian, const std::vector<TPage>& Pages, int64_t NextOverride = -1)
{
    Bytes out = BigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    auto put = [BigEndian](Bytes& B, uint32_t V, int Size) {
        for (int i = 0; i < Size; ++i)
            B.push_back(static_cast<uint8_t>(V >> (BigEndian ? 8 * (Size - 1 - i) : 8 * i)));
    };
    auto patch32 = [BigEndian](Bytes& B, size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i)
            B[At + size_t(i)] = static_cast<uint8_t>(V >> (BigEndian ? 8 * (3 - i) : 8 * i));
    };
    size_t nextField = out.size();
    put(out, 0, 4);
    for (size_t p = 0; p < Pages.size(); ++p) {
        const TPage& page = Pages[p];
        const uint32_t pixelBase = static_cast<uint32_t>(out.size());
        out.insert(out.end(), page.Pixels.begin(), page.Pixels.end());
        if (out.size() % 2)
            out.push_back(0);
        patch32(out, nextField, static_cast<uint32_t>(out.size()));
        const size_t ifd = out.size();
        put(out, static_cast<uint32_t>(page.Entries.size()), 2);
        const size_t extraAt = ifd + 2 + 12 * page.Entries.size() + 4;
        Bytes extra;
        for (const TEntry& e : page.Entries) {
            const int size = e.Type == SHORT ? 2 : e.Type == LONG ? 4 : 1;
            Bytes values;
            for (uint32_t v : e.Values)
                put(values, e.Tag == tagStripOffsets ? v + pixelBase : v, size);
            put(out, e.Tag, 2);
            put(out, e.Type, 2);
            put(out, static_cast<uint32_t>(e.Values.size()), 4);
            if (values.size() <= 4) {
                values.resize(4, 0);
                out.insert(out.end(), values.begin(), values.end());
            } else {
                put(out, static_cast<uint32_t>(extraAt + extra.size()), 4);
                extra.insert(extra.end(), values.begin(), values.end());
            }
        }
        nextField = out.size();
        put(out, 0, 4);
        out.insert(out.end(), extra.begin(), extra.end());
    }
    if (NextOverride >= 0)
        patch32(out, nextField, static_cast<uint32_t>(NextOverride));
    return out;
}

}  // namespace tifftest
