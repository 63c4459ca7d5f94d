// Fuzz target: the JPEG graphic over arbitrary bytes: a reduced-scale read into a platform bitmap as
// the loaders make it, and a full-size decode into 32-bit pixels for pictures of moderate size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixtaJPegExif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream stream;
    stream.Bytes().assign(Data, Data + Size);
    stream.SetPosition(0);
    tJPegStructure s;
    TBitmap bitmap;
    try {
        ReadJpegStream(&stream, 100, &bitmap, s);
    } catch (const Exception&) {
    }
    try {
        TJPEGImage graphic;
        graphic.SetData(std::vector<uint8_t>(Data, Data + Size));
        graphic.Grayscale = Size % 2 == 1;
        const int w = graphic.Width(), h = graphic.Height();
        if (static_cast<int64_t>(w) * h <= 1 << 20) {
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
            graphic.DrawToPixels(pixels.data(), w, h);
        }
    } catch (const Exception&) {
    }
    return 0;
}
