// Regular-file tests, path pieces and the atomic writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "SysUtils.h"
#include "TestUtil.h"

namespace {
std::string ReadAll(const std::string& name)
{
    const auto bytes = ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(Paths, Pieces)
{
    struct Case { const char* name; const char* ext; const char* file; const char* path; };
    const Case cases[] = {
        {"/a/b/photo.JPG", ".JPG", "photo.JPG", "/a/b/"},
        {"/a.b/photo", "", "photo", "/a.b/"},
        {"photo.tar.gz", ".gz", "photo.tar.gz", ""},
        {"/a/b/", "", "", "/a/b/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    }
    EXPECT_EQ(ChangeFileExt("/x/y.jpg", ".INI"), "/x/y.INI");
    EXPECT_EQ(ChangeFileExt("/x/pixtalume", ".INI"), "/x/pixtalume.INI");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
    EXPECT_EQ(JoinPath("/x", "y.jpg"), "/x/y.jpg");
    EXPECT_EQ(JoinPath("/x/", "/abs.jpg"), "/abs.jpg");
}

TEST(Files, OnlyRegularFilesCountAndNothingBlocks)
{
    TTempDir dir;
    WriteFileAtomically(dir.File("a.jpg"), std::vector<uint8_t>{1, 2});
    ASSERT_EQ(::mkdir(dir.File("folder.jpg").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
    EXPECT_TRUE(FileExists(dir.File("a.jpg")));
    EXPECT_EQ(FileSizeOf(dir.File("a.jpg")), 2);
    for (const char* name : {"folder.jpg", "pipe.jpg", "missing.jpg"}) {
        EXPECT_FALSE(FileExists(dir.File(name))) << name;
        EXPECT_EQ(FileSizeOf(dir.File(name)), -1) << name;
        // Opening a FIFO must neither block nor succeed.
        EXPECT_THROW(ReadFileBytes(dir.File(name)), EFOpenError) << name;
    }
    EXPECT_TRUE(DirectoryExists(dir.File("folder.jpg")));
}

TEST(Files, ReadRefusesFilesAboveTheLimit)
{
    TTempDir dir;
    WriteFileAtomically(dir.File("big"), std::vector<uint8_t>(100, 7));
    EXPECT_EQ(ReadFileBytes(dir.File("big"), 100).size(), 100u);
    EXPECT_THROW(ReadFileBytes(dir.File("big"), 99), EReadError);
}

TEST(AtomicWriter, ReplacesWholeAndKeepsPermissions)
{
    TTempDir dir;
    const std::string name = dir.File("photo.jpg");
    WriteFileAtomically(name, std::vector<uint8_t>{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    WriteFileAtomically(name, std::vector<uint8_t>{'n', 'e', 'w', '!'});
    EXPECT_EQ(ReadAll(name), "new!");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(AtomicWriter, UncommittedOrFailedWriteLeavesTheOldFile)
{
    TTempDir dir;
    const std::string name = dir.File("keep.bmp");
    WriteFileAtomically(name, std::vector<uint8_t>{'o', 'l', 'd'});
    {
        TAtomicFileWriter w(name);
        w.Write("partial", 7);
        // an exception before Commit: the writer goes away
    }
    EXPECT_EQ(ReadAll(name), "old");
    EXPECT_THROW(WriteFileAtomically(dir.File("no/such/folder/x.bmp"), std::vector<uint8_t>{1}), EFCreateError);
    // A folder in the way of the rename: the write fails and reports it.
    ASSERT_EQ(::mkdir(dir.File("taken").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.File("taken/inner").c_str(), 0700), 0);
    EXPECT_THROW(WriteFileAtomically(dir.File("taken"), std::vector<uint8_t>{1}), EWriteError);
    EXPECT_TRUE(DirectoryExists(dir.File("taken/inner")));
}

TEST(AtomicWriter, WritesThroughASymbolicLink)
{
    TTempDir dir;
    const std::string target = dir.File("real.ini");
    WriteFileAtomically(target, std::vector<uint8_t>{'a'});
    ASSERT_EQ(::symlink(target.c_str(), dir.File("link.ini").c_str()), 0);
    WriteFileAtomically(dir.File("link.ini"), std::vector<uint8_t>{'b'});
    struct stat st {};
    ASSERT_EQ(::lstat(dir.File("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(target), "b");
}
