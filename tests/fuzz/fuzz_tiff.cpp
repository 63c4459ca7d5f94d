// Fuzz target: the TIFF reader over arbitrary bytes, read from a private temporary file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tiff_ReadTiff.h"

namespace {

std::string FuzzFile()
{
    static const std::string name = [] {
        char templ[] = "/tmp/pixta-fuzz-tiff-XXXXXX";
        const int fd = ::mkstemp(templ);
        if (fd >= 0)
            ::close(fd);
        return std::string(templ);
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string file = FuzzFile();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
    TBitmap bitmap;
    try {
        LoadTiffFile(file, bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
