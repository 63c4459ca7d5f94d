// Copying and moving files: what a copy carries over besides the bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileOps.h"
#include "Files.h"
#include "ScratchFileSystem.h"
#include "TestUtil.h"

namespace {


std::string Attribute(const std::string& FileName, const char* Name)
{
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(FileName.c_str(), Name, value.data(), value.size());
    return n < 0 ? "(none)" : value.substr(0, static_cast<size_t>(n));
}

// A photo owned by another user, with a user attribute; false when this system cannot make one.
bool MakeForeignPhoto(const std::string& FileName, const std::string& Rating, std::string& Why)
{
    WriteFileAtomically(FileName, TextBytes("photo"));
    ::chmod(FileName.c_str(), 0640);
    if (::setxattr(FileName.c_str(), "user.rating", Rating.data(), Rating.size(), 0) != 0) {
        Why = std::string("no user attributes under /tmp: ") + std::strerror(errno);
        return false;
    }
    if (::geteuid() != 0 || ::chown(FileName.c_str(), 12345, 12346) != 0) {
        Why = "only root can give a file to another user";
        return false;
    }
    return true;
}

void ExpectOwnedBy(const std::string& FileName, uid_t User, gid_t Group, mode_t Mode)
{
    struct stat st {};
    ASSERT_EQ(::stat(FileName.c_str(), &st), 0) << FileName;
    EXPECT_EQ(st.st_uid, User) << FileName;
    EXPECT_EQ(st.st_gid, Group) << FileName;
    EXPECT_EQ(st.st_mode & 07777, Mode) << FileName;
}

}  // namespace

// A new copy is the source's twin; a copy onto an existing file replaces its bytes and keeps what
// belongs to that file, as a save does.
TEST(FileOps, CopyCarriesOwnerModeAndAttributesToANewFile)
{
    TTempDir dir;
    const std::string source = dir.File("a.jpg");
    std::string why;
    if (!MakeForeignPhoto(source, "4", why))
        GTEST_SKIP() << why;

    const std::string fresh = dir.File("b.jpg");
    ASSERT_TRUE(CopyFileTo(source, fresh));
    ExpectOwnedBy(fresh, 12345, 12346, 0640);
    EXPECT_EQ(Attribute(fresh, "user.rating"), "4");

    const std::string existing = dir.File("c.jpg");
    WriteFileAtomically(existing, TextBytes("other"));
    ::chmod(existing.c_str(), 0600);
    ::setxattr(existing.c_str(), "user.rating", "1", 1, 0);
    ASSERT_TRUE(CopyFileTo(source, existing));
    EXPECT_EQ(ReadFileBytes(existing), TextBytes("photo"));
    ExpectOwnedBy(existing, 0, 0, 0600);
    EXPECT_EQ(Attribute(existing, "user.rating"), "1");

    // A name at the file system's limit can be copied to.
    const std::string longest = dir.File(std::string(251, 'l') + ".jpg");
    ASSERT_TRUE(CopyFileTo(source, longest));
    EXPECT_EQ(ReadFileBytes(longest), TextBytes("photo"));
    EXPECT_EQ(FolderNames(dir.Path()).size(), 4u);
}

// Across file systems a move is a copy, and it keeps what a rename keeps, as far as the other file
// system can hold it: a file system without extended attributes still takes the file.
TEST(FileOps, MoveAcrossFileSystemsKeepsWhatTheTargetCanHold)
{
    struct Case { const char* type; const char* rating; };
    const Case cases[] = {
        {"tmpfs", "3"},       // holds user attributes
        {"ramfs", "(none)"},  // holds none: the move still succeeds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TScratchMount other(c.type, "mode=0755");
        if (!other.Mounted())
            GTEST_SKIP() << "a second file system is needed: " << other.Reason();
        TTempDir dir;
        const std::string source = dir.File("a.jpg");
        std::string why;
        if (!MakeForeignPhoto(source, "3", why))
            GTEST_SKIP() << why;
        const std::string target = other.File("a.jpg");
        WriteFileAtomically(target, TextBytes("replaced"));
        ASSERT_TRUE(MoveFileTo(source, target));
        EXPECT_FALSE(FileExists(source));
        EXPECT_EQ(ReadFileBytes(target), TextBytes("photo"));
        ExpectOwnedBy(target, 12345, 12346, 0640);
        EXPECT_EQ(Attribute(target, "user.rating"), c.rating);
        EXPECT_EQ(FolderNames(other.Path()), std::vector<std::string>{"a.jpg"});
    }
}

// A photo still arriving from a copier that opens it by its name for each piece, appends it and
// closes it again (no lease tells of it): a copy or move waits until the photo has stood still and
// then takes it whole; a photo that does not stand still in time stays where it is, as the copier
// left it, with nothing under the target's name, and the reason says why. A move within one file
// system renames, and a rename too waits, or the copier's next piece would make a new file under the
// old name.
TEST(FileOps, APhotoStillArrivingIsTakenWholeOrLeftWhereItIs)
{
    TScratchMount other("tmpfs", "mode=0755");
    struct TOp {
        const char* What;
        bool Move;
        bool Elsewhere;
    };
    const TOp ops[] = {{"copy", false, false}, {"move by rename", true, false}, {"move across file systems", true, true}};
    for (const TOp& op : ops) {
        if (op.Elsewhere && !other.Mounted())
            continue;  // no second file system here
        for (const int pieces : {3, -1}) {
            SCOPED_TRACE(std::string(op.What) + (pieces < 0 ? ", endless" : ", three more pieces"));
            TTempDir dir;
            const std::string source = dir.File("a.jpg");
            const std::string target = op.Elsewhere ? other.File("a.jpg") : dir.File("b.jpg");
            TSettlingClock clock;
            std::string arrived = "first piece";
            WriteFileAtomically(source, TextBytes(arrived));
            int written = 0;
            clock.OnWait = [&] {
                if (pieces >= 0 && written >= pieces)
                    return;
                ++written;
                const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                ASSERT_EQ(::write(fd, "+", 1), 1);
                ::close(fd);
                arrived += "+";
            };
            std::string error;
            const bool done = op.Move ? MoveFileTo(source, target, &error) : CopyFileTo(source, target, &error);
            if (pieces >= 0) {
                ASSERT_TRUE(done) << error;
                EXPECT_EQ(written, pieces);
                EXPECT_EQ(ReadFileBytes(target), TextBytes(arrived)) << "the whole photo";
                EXPECT_EQ(FileExists(source), !op.Move);
            } else {
                EXPECT_FALSE(done);
                EXPECT_EQ(error, FileMayBeWrittenReason);
                EXPECT_EQ(ReadFileBytes(source), TextBytes(arrived)) << "as the copier left it";
                EXPECT_FALSE(FileExists(target));
            }
            ::unlink(target.c_str());
        }
    }
}

// A copy, and a move onto another file system, take a source whose status alone another program
// changed while it was copied (its mode applied again, a hard link to it), and leave one whose bytes
// another program rewrote in place meanwhile, its size and last write kept: the copy would be neither
// version of it.
TEST(FileOps, ACopyIsOfTheSourceAsReadWhateverItsStatusDid)
{
    TScratchMount other("tmpfs", "mode=0755");
    struct TCase {
        const char* What;
        void (*Change)(const std::string& Source);
        bool Taken;
    };
    const TCase cases[] = {
        {"its mode applied again", [](const std::string& S) { ASSERT_EQ(::chmod(S.c_str(), 0644), 0); }, true},
        {"a hard link to it", [](const std::string& S) { ASSERT_EQ(::link(S.c_str(), (S + ".ln").c_str()), 0); }, true},
        {"rewritten in place, its last write kept",
         [](const std::string& S) { ASSERT_TRUE(RewriteInPlaceKeepingTimes(S, 0, TextBytes("P"))); }, false},
    };
    struct TGateGuard {
        ~TGateGuard() { SetCommitGate(nullptr); }
    } guard;
    for (const bool move : {false, true}) {
        if (move && !other.Mounted())
            continue;  // no second file system here
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(move ? "move across file systems, " : "copy, ") + c.What);
            TTempDir dir;
            const std::string source = dir.File("a.jpg");
            const std::string target = move ? other.File("a.jpg") : dir.File("b.jpg");
            WriteFileAtomically(source, TextBytes("photo"));
            SetCommitGate([&](const std::string&) { c.Change(source); });
            std::string error;
            const bool done = move ? MoveFileTo(source, target, &error) : CopyFileTo(source, target, &error);
            SetCommitGate(nullptr);
            EXPECT_EQ(done, c.Taken) << error;
            if (c.Taken) {
                EXPECT_EQ(ReadFileBytes(target), TextBytes("photo"));
                EXPECT_EQ(FileExists(source), !move);
            } else {
                EXPECT_EQ(error, "it changed on disk while it was copied");
                EXPECT_FALSE(FileExists(target));
                EXPECT_EQ(ReadFileBytes(source), TextBytes("Photo")) << "as the other program left it";
            }
            ::unlink(target.c_str());
        }
    }
}
