// Fuzz target: the PNG reader over arbitrary bytes, then drawing and writing what it read.
#include <cstddef>
#include <cstdint>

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
    return 0;
}
