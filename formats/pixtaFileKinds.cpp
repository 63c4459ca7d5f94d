// Recognising JPEG, PNG, BMP and TIFF files by extension and leading bytes.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "pixtaJPegExif.h"

namespace {

// A file shorter than this is no picture of any kind.
constexpr int64_t MinImageFileSize = 10;
// Sizes are answered as signed 32-bit numbers.
constexpr int64_t MaxImageFileSize = INT32_MAX;

struct TFileKind {
    std::initializer_list<const char*> Extensions;
    size_t SignatureLength;
    std::initializer_list<const char*> Signatures;
};

const TFileKind JpegKind{{".jpg", ".jpe", ".jpeg", ".thm"}, 2, {"\xFF\xD8"}};
const TFileKind PngKind{{".png"}, 4, {"\x89PNG"}};
const TFileKind BmpKind{{".bmp", ".cur", ".ico"}, 2, {"BM", "BA", "CI", "CP", "IC", "PT"}};
const TFileKind TiffKind{{".tif", ".tiff"}, 2, {"II", "MM"}};

int32_t CheckFileKind(const std::string& FileName, const TFileKind& Kind)
{
    // FileExists is true for regular files only, so a FIFO is never opened (that would block the
    // thumbnail loader for ever).
    if (!FileExists(FileName))
        return -1;
    const std::string ext = LowerCase(ExtractFileExt(FileName));
    bool known = false;
    for (const char* e : Kind.Extensions)
        known = known || ext == e;
    if (!known)
        return -1;

    // Opening refuses anything that stopped being a regular file since the test above.
    const int fd = OpenRegularFileForRead(FileName);
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    const int64_t size = st.st_size;
    if (size < MinImageFileSize || size > MaxImageFileSize)
        return -1;
    // A few bytes are wanted, not the kernel's read-ahead: from a card or a cold disk that would
    // fetch a hundred kilobytes and more of every file a folder lists, and mark pages whose later
    // reading fetches more again.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    char lead[4] = {};
    ssize_t got = 0;
    do
        got = ::pread(fd, lead, Kind.SignatureLength, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(Kind.SignatureLength))
        return -1;
    for (const char* sig : Kind.Signatures)
        if (std::memcmp(lead, sig, Kind.SignatureLength) == 0)
            return static_cast<int32_t>(size);
    return -1;
}

}  // namespace

int32_t CheckJpegFile(const std::string& FileName) { return CheckFileKind(FileName, JpegKind); }
int32_t CheckPngFile(const std::string& FileName) { return CheckFileKind(FileName, PngKind); }
int32_t CheckBmpFile(const std::string& FileName) { return CheckFileKind(FileName, BmpKind); }
int32_t CheckTiffFile(const std::string& FileName) { return CheckFileKind(FileName, TiffKind); }
