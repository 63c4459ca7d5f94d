// Fuzz target: the PNG reader over arbitrary bytes, then drawing and writing what it read; and the
// same bytes decoded straight into 32-bit pixels.
#include <cstddef>
#include <cstdint>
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
    return 0;
}
