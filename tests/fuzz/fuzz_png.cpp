// Fuzz target: the PNG reader over arbitrary bytes, then drawing and writing what it read; and the
// same bytes decoded straight into 32-bit pixels, and row by row (an interlaced picture pass by
// pass), where every pixel handed over must lie in the picture and come once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pngcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TPNGObject png;
    TMemoryStream stream;
    stream.Bytes().assign(Data, Data + Size);
    stream.SetPosition(0);
    try {
        png.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    try {
        const int w = png.Width(), h = png.Height();
        if (static_cast<int64_t>(w) * h <= 1 << 20) {
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
            png.DrawToPixels(pixels.data(), w, h);
            TMemoryStream out;
            png.SaveToStream(out);
        }
    } catch (const Exception&) {
    }
    std::vector<uint32_t> direct;
    stream.SetPosition(0);
    try {
        TPNGObject straight;
        straight.LoadFromStreamToPixels(stream, [&direct](int W, int H) -> uint32_t* {
            if (static_cast<int64_t>(W) * H > 1 << 20)
                return nullptr;
            direct.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
            return direct.data();
        });
    } catch (const Exception&) {
    }
    stream.SetPosition(0);
    try {
        int width = 0, height = 0;
        std::vector<uint8_t> seen;
        auto put = [&](int Y, int First, int Step, int Count) {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                if (Y < 0 || Y >= height || x < 0 || x >= width)
                    std::abort();
                uint8_t& s = seen[static_cast<size_t>(Y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                if (s++ != 0)
                    std::abort();
            }
        };
        TPngRowTarget rows;
        rows.Begin = [&](int W, int H) {
            if (static_cast<int64_t>(W) * H > 1 << 20)
                throw EPNGOutMemory(EPNGOutMemoryText);
            width = W;
            height = H;
            seen.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
        };
        rows.Row = [&](int Y, const uint32_t*) { put(Y, 0, 1, width); };
        rows.PassRow = [&](int Y, int First, int Step, int Count, const uint32_t*) { put(Y, First, Step, Count); };
        TPNGObject byRows;
        byRows.LoadFromStreamToRows(stream, rows);
    } catch (const Exception&) {
    }
    return 0;
}
