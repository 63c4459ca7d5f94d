// Recognising JPEG, PNG, BMP and TIFF files by extension and leading bytes.
#include <cstring>
#include <initializer_list>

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

    // Opening refuses anything that stopped being a regular file since the test above. A few
    // bytes are wanted, not the read-ahead of every file a folder lists.
    const TRandomReadFile file(FileName);
    const int64_t size = file.Size();
    if (size < MinImageFileSize || size > MaxImageFileSize)
        return -1;
    char lead[4] = {};
    if (file.ReadAt(0, lead, Kind.SignatureLength) != Kind.SignatureLength)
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
