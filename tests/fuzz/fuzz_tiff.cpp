// Fuzz target: the TIFF reader over arbitrary bytes, read from a private file in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tiff_ReadTiff.h"

namespace {

// The reader takes a file's name: the bytes go into a file that lives in memory only and is named
// through this process's descriptor of it, so that no run leaves a file behind, however it ends (a
// crash or a timeout ends it without clean-up).
std::string FuzzFile()
{
    static const std::string name = [] {
        const int fd = ::memfd_create("pixta-fuzz-tiff", MFD_CLOEXEC);
        return fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string();
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string file = FuzzFile();
    FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "wb");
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
