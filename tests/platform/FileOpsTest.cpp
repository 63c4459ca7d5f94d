// Copying and moving files: what a copy carries over besides the bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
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

namespace {

// Another program's piece, appended to the file under Path by its name, as a copier that opens the
// photo for each piece does (a new file when nothing is under the name).
void AppendByName(const std::string& Path, const std::string& Piece)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, Piece.data(), Piece.size()), static_cast<ssize_t>(Piece.size()));
    ::close(fd);
}

// Whether the change time a look found moves with the next write, however soon it follows: the
// kernel gives a fine time to a change after a look (else a write within the same tick of its
// clock leaves it where it was, and only the bytes could tell).
bool ChangeTimesAreFine(const std::string& Folder)
{
    const std::string probe = Folder + "/probe";
    const TFd fd(::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    bool fine = fd.Valid();
    for (int i = 0; fine && i < 100; ++i) {
        struct statx before {}, after {};
        fine = ::statx(fd.Get(), "", AT_EMPTY_PATH, STATX_CTIME, &before) == 0 && ::pwrite(fd.Get(), "x", 1, 0) == 1 &&
               ::statx(fd.Get(), "", AT_EMPTY_PATH, STATX_CTIME, &after) == 0 &&
               (before.stx_ctime.tv_sec != after.stx_ctime.tv_sec || before.stx_ctime.tv_nsec != after.stx_ctime.tv_nsec);
    }
    ::unlink(probe.c_str());
    return fine;
}

// The three ways a photo leaves its folder: moved within its file system (a rename), moved onto
// another (a copy, then the source removed), copied.
enum TOp { opMoveByRename, opMoveAcross, opCopy };
const TOp Ops[] = {opMoveByRename, opMoveAcross, opCopy};

const char* NameOf(TOp Op)
{
    return Op == opMoveByRename ? "move by rename" : Op == opMoveAcross ? "move across file systems" : "copy";
}

bool Take(TOp Op, const std::string& Source, const std::string& Target, std::string& Error)
{
    return Op == opCopy ? CopyFileTo(Source, Target, &Error) : MoveFileTo(Source, Target, &Error);
}

std::string TextOf(const std::string& Path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(Path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// While a move or copy waits for a photo still arriving, a user or a sync tool deletes it, renames it
// away, or throws the half copy away and the copier starts it anew, and a copier that opens the photo
// by its name goes on into whatever is under it. The wait ends on the file it watched; the command
// takes that file only while the name still leads to it: otherwise the photo is left where it is,
// nothing is under the target's name, every piece the copier wrote is where it wrote it, and the
// reason says why (the system's own where the name leads nowhere).
TEST(FileOps, AMoveOrCopyTakesOnlyTheFileItWaitedFor)
{
    TScratchMount other("tmpfs", "mode=0755");
    enum TRoad { rdDeleted, rdDeletedCopierGoesOn, rdRenamedAway, rdWrittenAnew };
    struct TCase {
        const char* What;
        TRoad Road;
        const char* Reason;
    };
    const TCase cases[] = {
        {"deleted", rdDeleted, "No such file or directory"},
        {"deleted, the copier going on under its name", rdDeletedCopierGoesOn, nullptr},
        {"renamed away, the copier going on under its name", rdRenamedAway, nullptr},
        {"deleted and written anew from its start", rdWrittenAnew, nullptr},
    };
    for (const TOp op : Ops) {
        if (op == opMoveAcross && !other.Mounted())
            continue;  // no second file system here
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(NameOf(op)) + ", " + c.What);
            TTempDir dir;
            const std::string source = dir.File("arr.jpg");
            const std::string target = op == opMoveAcross ? other.File("arr.jpg") : dir.File("b.jpg");
            WriteFileAtomically(source, TextBytes("first"));
            TSettlingClock clock;
            std::string underName;  // what the copier wrote under the name since the road
            clock.OnWait = [&] {
                const int wait = clock.Waits();
                if (wait == 1) {
                    switch (c.Road) {
                    case rdDeleted:
                    case rdDeletedCopierGoesOn:
                        ASSERT_EQ(::unlink(source.c_str()), 0);
                        break;
                    case rdRenamedAway:
                        ASSERT_EQ(::rename(source.c_str(), (source + ".part").c_str()), 0);
                        break;
                    case rdWrittenAnew:
                        ASSERT_EQ(::unlink(source.c_str()), 0);
                        AppendByName(source, "first");
                        underName = "first";
                        break;
                    }
                } else if (c.Road != rdDeleted && wait <= 4) {
                    AppendByName(source, "+");
                    underName += "+";
                }
            };
            std::string error;
            const bool done = Take(op, source, target, error);
            EXPECT_FALSE(done) << "took the file under the name, holding " << underName;
            EXPECT_GT(clock.Waits(), 4);
            EXPECT_EQ(error, c.Reason                ? c.Reason
                             : op == opCopy ? "it changed on disk while it was copied"
                                            : FileChangedReason);
            EXPECT_FALSE(FileExists(target)) << "nothing under the target's name";
            if (c.Road == rdDeleted) {
                EXPECT_FALSE(FileExists(source));
            } else {
                EXPECT_EQ(TextOf(source), underName) << "the copier's pieces where it wrote them";
            }
            if (c.Road == rdRenamedAway) {
                EXPECT_EQ(TextOf(source + ".part"), "first") << "the photo renamed away, as it was";
            }
            ::unlink(target.c_str());
        }
    }
}

// A wait that ends because the photo can no longer be looked at (its card pulled out, its driver
// ended: every look answers "Transport endpoint is not connected") says the system's reason, not
// that another program may still be writing it; the photo is left and nothing is under the target's
// name.
TEST(FileOps, AWaitEndedByACardPulledOutSaysWhy)
{
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "copy");
        TTempDir dir;
        const std::string source = dir.File("a.jpg");
        const std::string target = dir.File("b.jpg");
        WriteFileAtomically(source, TextBytes("photo"));
        TSettlingClock clock;
        std::atomic<bool> pulled{false};
        clock.OnWait = [&] { pulled = true; };
        SetStatusLook([&](int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out) {
            if (pulled) {
                errno = ENOTCONN;
                return -1;
            }
            return ::statx(Dir, Name, Flags, Mask, Out);
        });
        std::string error;
        const bool done = move ? MoveFileTo(source, target, &error) : CopyFileTo(source, target, &error);
        SetStatusLook(nullptr);
        EXPECT_FALSE(done);
        EXPECT_EQ(error, "Transport endpoint is not connected");
        EXPECT_EQ(clock.Waits(), 1);
        EXPECT_FALSE(FileExists(target));
        EXPECT_EQ(TextOf(source), "photo");
    }
}

// Writers the status alone does not show. A share whose driver answers a file's status from its own
// cache (sshfs keeps it 20 s unless told otherwise), played by a status look that keeps answering
// the file's first status, while another machine appends a piece at every look: the photo is not
// taken on looks that find it still; one whose status shows it written longer ago than the cache
// lives is taken, within the bound if it gets that old meanwhile, at once if it is. And a copier
// that sets the photo's last write back after each piece, appended or written in place (as some give
// it the source's date): the change time, which no program sets back, starts the watch, and the size
// or, where they tell nothing, the bytes show the writer. Either is left, as the copier left it, or
// taken whole once it stands still.
TEST(FileOps, AWriterTheStatusHidesIsSeenOrThePhotoIsLeft)
{
    TScratchMount other("tmpfs", "mode=0755");
    enum TWriter { wrNone, wrAppends, wrAppendsSettingBack, wrInPlaceSettingBack };
    struct TCase {
        const char* What;
        int64_t Lag;        // the status cache's lifetime; 0: none
        int64_t Age;        // how old the photo's status shows it when the command begins
        TWriter Writer;
        int Pieces;         // pieces the writer writes, one at each of the first waits; -1: at every one
        bool Taken;
        bool Waits;
    };
    const int64_t s = INT64_C(1000000000);
    const TCase cases[] = {
        {"a share whose status lags, written a moment ago, arriving", 20 * s, 0, wrAppends, -1, false, false},
        {"a share whose status lags, written 10 s ago", 20 * s, 10 * s, wrNone, 0, false, false},
        {"a share whose status lags, written 19 s ago", 20 * s, 19 * s, wrNone, 0, true, true},
        {"a share whose status lags, written long ago", 20 * s, 3600 * s, wrNone, 0, true, false},
        // Its cache holds longer than sshfs's default, and it is the first such share met: its own
        // lifetime counts, not the longest met so far.
        {"a share whose status lags 60 s, written 30 s ago, arriving", 60 * s, 30 * s, wrAppends, -1, false, false},
        {"a share whose status lags 60 s, written 63 s ago", 60 * s, 63 * s, wrNone, 0, true, false},
        {"pieces appended, the last write set back each time", 0, 0, wrAppendsSettingBack, -1, false, true},
        {"three pieces appended, the last write set back each time", 0, 0, wrAppendsSettingBack, 3, true, true},
        {"written in place, the last write set back each time", 0, 0, wrInPlaceSettingBack, -1, false, true},
        {"three times written in place, the last write set back each time", 0, 0, wrInPlaceSettingBack, 3, true, true},
    };
    struct TSeamGuard {
        ~TSeamGuard()
        {
            SetStatusLook(nullptr);
            SetStatusLag(nullptr);
        }
    } guard;
    for (const TOp op : Ops) {
        if (op == opMoveAcross && !other.Mounted())
            continue;  // no second file system here
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(NameOf(op)) + ", " + c.What);
            TTempDir dir;
            if (c.Writer == wrInPlaceSettingBack && !ChangeTimesAreFine(dir.Path()))
                continue;  // a write in place within a tick of the kernel's clock shows in nothing here
            const std::string source = dir.File("a.jpg");
            const std::string target = op == opMoveAcross ? other.File("a.jpg") : dir.File("b.jpg");
            std::string photo = "ABCDEFGH";
            WriteFileAtomically(source, TextBytes(photo));
            struct stat first {};
            ASSERT_EQ(::stat(source.c_str(), &first), 0);
            // The date the copier gives the photo: the source's, an hour ago.
            const struct timespec sourceDate[2] = {first.st_atim, {first.st_mtim.tv_sec - 3600, 0}};
            if (c.Writer == wrAppendsSettingBack || c.Writer == wrInPlaceSettingBack) {
                ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), sourceDate, 0), 0);
            }
            TSettlingClock clock;
            clock.Advance(c.Age);
            // The driver's cache: the first status of each file, whatever is asked.
            std::map<std::pair<uint64_t, uint64_t>, struct statx> held;
            std::mutex heldLock;
            if (c.Lag > 0) {
                SetStatusLag([&](int) { return c.Lag; });
                SetStatusLook([&](int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out) {
                    const int r = ::statx(Dir, Name, Flags, Mask, Out);
                    if (r != 0)
                        return r;
                    const std::lock_guard<std::mutex> lock(heldLock);
                    const auto file = std::make_pair(uint64_t{Out->stx_dev_minor}, uint64_t{Out->stx_ino});
                    *Out = held.emplace(file, *Out).first->second;
                    return 0;
                });
            }
            int written = 0;
            clock.OnWait = [&] {
                if (c.Writer == wrNone || (c.Pieces >= 0 && written >= c.Pieces))
                    return;
                ++written;
                if (c.Writer == wrInPlaceSettingBack) {
                    const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
                    const char piece = static_cast<char>('a' + written % 26);
                    ASSERT_EQ(::pwrite(fd, &piece, 1, written % 8), 1);
                    ::close(fd);
                    photo[static_cast<size_t>(written % 8)] = piece;
                } else {
                    AppendByName(source, "+");
                    photo += "+";
                }
                if (c.Writer != wrAppends) {
                    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), sourceDate, 0), 0);
                }
            };
            std::string error;
            const bool done = Take(op, source, target, error);
            SetStatusLook(nullptr);
            SetStatusLag(nullptr);
            EXPECT_EQ(done, c.Taken) << error;
            EXPECT_EQ(clock.Waits() > 0, c.Waits);
            EXPECT_LE(clock.Waited(), SettlingBound + INT64_C(100000000)) << "within the bound";
            if (c.Taken) {
                EXPECT_EQ(TextOf(target), photo) << "the whole photo";
                EXPECT_EQ(FileExists(source), op == opCopy);
            } else {
                EXPECT_EQ(error, FileMayBeWrittenReason);
                EXPECT_FALSE(FileExists(target)) << "no piece reported done";
                EXPECT_EQ(TextOf(source), photo) << "as the copier left it";
            }
            ::unlink(target.c_str());
        }
    }
}
