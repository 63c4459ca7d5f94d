// Tests of the file-kind checks: extension and leading bytes, sizes, and files that are no files.
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JpegFixtures.h"

namespace {

struct TFileKindCase {
    const char* Name;     // relative to the temporary folder; folders in it are created
    std::string Content;
    int Jpeg, Png, Bmp, Tiff;  // 1: the file's size, -1: refused
};

// Fills Size bytes with 'x' and writes Lead over the start. Lead must not be longer than Size.
std::string LeadBytes(std::initializer_list<int> Lead, size_t Size)
{
    std::string s(Size, 'x');
    size_t i = 0;
    for (int b : Lead)
        s[i++] = static_cast<char>(b);
    return s;
}

// A JPEG needs at least 10 bytes (9 is refused). Extensions match in any case, and only the last
// one counts, so "photo.jpg.bak" and the dotted folder of "a.b/photo" are refused. The leading
// bytes must agree with the extension, as "png.jpg" shows.
const TFileKindCase KindCases[] = {
    {"PHOTO.JPG", LeadBytes({0xFF, 0xD8}, 100), 1, -1, -1, -1},
    {"x.jpg", LeadBytes({0xFF, 0xD8}, 9), -1, -1, -1, -1},
    {"y.jpg", LeadBytes({0xFF, 0xD8}, 10), 1, -1, -1, -1},
    {"photo.jpg.bak", LeadBytes({0xFF, 0xD8}, 100), -1, -1, -1, -1},
    {"nodot", LeadBytes({0xFF, 0xD8}, 100), -1, -1, -1, -1},
    {"a.b/photo", LeadBytes({0xFF, 0xD8}, 100), -1, -1, -1, -1},
    {"png.jpg", LeadBytes({0x89, 'P', 'N', 'G'}, 100), -1, -1, -1, -1},
    {"real.png", LeadBytes({0x89, 'P', 'N', 'G'}, 100), -1, 1, -1, -1},
    {"bad.png", LeadBytes({0x89, 'P', 'N', 'X'}, 100), -1, -1, -1, -1},
    {"dir.ico", LeadBytes({0, 0, 1, 0}, 100), -1, -1, -1, -1},
    {"ic.ico", LeadBytes({'I', 'C'}, 100), -1, -1, 1, -1},
    {"pointer.cur", LeadBytes({'P', 'T'}, 100), -1, -1, 1, -1},
    {"array.bmp", LeadBytes({'B', 'A'}, 100), -1, -1, 1, -1},
    {"bitmap.BMP", LeadBytes({'B', 'M'}, 100), -1, -1, 1, -1},
    {"other.bmp", LeadBytes({'B', 'X'}, 100), -1, -1, -1, -1},
    {"garbage.tif", LeadBytes({'I', 'I'}, 100), -1, -1, -1, 1},
    {"motorola.tiff", LeadBytes({'M', 'M'}, 100), -1, -1, -1, 1},
    {"mixed.tif", LeadBytes({'I', 'M'}, 100), -1, -1, -1, -1},
    {"canon.thm", LeadBytes({0xFF, 0xD8}, 100), 1, -1, -1, -1},
    {"old.jpe", LeadBytes({0xFF, 0xD8}, 100), 1, -1, -1, -1},
    {"long.jpeg", LeadBytes({0xFF, 0xD8}, 100), 1, -1, -1, -1},
    {"reversed.jpg", LeadBytes({0xD8, 0xFF}, 100), -1, -1, -1, -1},
};

TEST(FileKinds, ExtensionAndLeadingBytesDecide)
{
    TTempDir dir;
    for (const TFileKindCase& c : KindCases) {
        const std::string path = dir.File(c.Name);
        // Names such as "a.b/photo" need their folder created first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        fx::WriteBytes(path, fx::Bytes(c.Content.begin(), c.Content.end()));
        const int size = static_cast<int>(c.Content.size());
        // Maps the table's 1 to the file's size and anything else to -1.
        auto expect = [&](int Want) { return Want == 1 ? size : -1; };
        EXPECT_EQ(CheckJpegFile(path), expect(c.Jpeg)) << c.Name;
        EXPECT_EQ(CheckPngFile(path), expect(c.Png)) << c.Name;
        EXPECT_EQ(CheckBmpFile(path), expect(c.Bmp)) << c.Name;
        EXPECT_EQ(CheckTiffFile(path), expect(c.Tiff)) << c.Name;
    }
}

TEST(FileKinds, MissingFileIsNoKind)
{
    TTempDir dir;
    EXPECT_EQ(CheckJpegFile(dir.File("missing.jpg")), -1);
    // An empty path is answered like a missing file.
    EXPECT_EQ(CheckPngFile(""), -1);
}

// A folder or a FIFO named like a picture answers at once: opening a FIFO for reading would wait
// for a writer for ever.
TEST(FileKinds, FoldersAndFifosAnswerWithoutBlocking)
{
    TTempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("d.jpg")));
    ASSERT_EQ(::mkfifo(dir.File("f.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("f.png").c_str(), 0600), 0);
    // The checks run on their own thread, so a blocking open can be timed out instead of hanging
    // the test.
    auto answers = std::async(std::launch::async, [&] {
        return std::vector<int>{CheckJpegFile(dir.File("d.jpg")), CheckJpegFile(dir.File("f.jpg")),
                                CheckPngFile(dir.File("f.png")), CheckTiffFile(dir.File("d.jpg"))};
    });
    if (answers.wait_for(std::chrono::milliseconds(TestPatienceMs)) != std::future_status::ready) {
        // Unblock the check so the test program can end, then fail.
        const int fd = ::open(dir.File("f.jpg").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        FAIL() << "a check blocked on a FIFO";
    }
    EXPECT_EQ(answers.get(), (std::vector<int>{-1, -1, -1, -1}));
}

// Sizes are answered in 32 bits; a JPEG is held in memory whole.
TEST(FileKinds, FilesOf2GiBAndMoreAreRefused)
{
    TTempDir dir;
    // 0x7FFFFFFF is INT32_MAX and still answered; 0x80000000 no longer fits and is refused.
    for (int64_t size : {INT64_C(0x7FFFFFFF), INT64_C(0x80000000)}) {
        const std::string path = dir.File("big.jpg");
        fx::WriteBytes(path, {0xFF, 0xD8});
        // Truncating extends the file to the size without writing its bytes.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        EXPECT_EQ(CheckJpegFile(path), size > INT32_MAX ? -1 : INT32_MAX) << size;
    }
}

TEST(FileKinds, UnreadableFileRaisesOpenError)
{
    // Root ignores the file mode, so the open would not fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TTempDir dir;
    const std::string path = dir.File("locked.jpg");
    fx::WriteBytes(path, fx::Bytes(100, 0xFF));
    // Mode 0 makes the open fail, which is expected to raise EFOpenError rather than answer -1.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_THROW(CheckJpegFile(path), EFOpenError);
}

}  // namespace
