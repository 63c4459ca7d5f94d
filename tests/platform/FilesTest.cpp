// Regular-file tests, path pieces and the atomic writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Classes.h"
#include "Files.h"
#include "ScratchFileSystem.h"
#include "SyncCalls.h"
#include "SysUtils.h"
#include "TestUtil.h"

namespace {
std::string ReadAll(const std::string& name)
{
    const auto bytes = ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

using TTemporary = TAtomicFileWriter::TTemporary;

// Whether a name is one of the writer's temporaries: the fixed prefix and the fixed length.
bool IsWritersTemporary(const std::string& Name)
{
    static const size_t length = [] {
        TTempDir dir;
        std::string name;
        TAtomicFileWriter w(dir.File("x"), TTemporary::Named);
        for (const std::string& n : FolderNames(dir.Path()))
            name = n;
        return name.size();
    }();
    return Name.rfind(TemporaryPrefix, 0) == 0 && Name.size() == length;
}

enum class TKillPoint { AfterLastByte, BeforeRename };

// A child process ends itself after this, longer than the test waits for it.
constexpr unsigned ChildPatienceSeconds = 2 * TestPatienceMs / 1000;

// Saves Content to Target in a child process and kills the child (SIGKILL) at Point. True when the
// child reached that point and died of the kill.
bool KillSaveAt(const std::string& Target, const std::vector<uint8_t>& Content, TTemporary Kind, TKillPoint Point)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::alarm(ChildPatienceSeconds);  // never outlives a test that went wrong
        const auto stop = [&] {
            const char c = '!';
            if (::write(ready[1], &c, 1) == 1)
                for (;;)
                    ::pause();
        };
        try {
            TAtomicFileWriter w(Target, Kind);
            w.Write(Content.data(), Content.size());
            if (Point == TKillPoint::AfterLastByte)
                stop();
            w.OnBeforeRename = stop;
            w.Commit();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    struct pollfd p = {ready[0], POLLIN, 0};
    char c = 0;
    const bool reached = pid > 0 && ::poll(&p, 1, TestPatienceMs) == 1 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}


// Writes Text to Name and answers the stamp of a read of it through one descriptor.
TFileStamp WrittenAndRead(const std::string& Name, const std::string& Text = "as read")
{
    WriteFileAtomically(Name, TextBytes(Text));
    TFileStream in(Name);
    const TFileStamp before = in.Stamp();
    std::string read(Text.size() + 1, '\0');
    read.resize(static_cast<size_t>(in.Read(read.data(), static_cast<int64_t>(read.size()))));
    return StampOfRead(before, HashOfBytes(read.data(), read.size()), in.Handle());
}

// Whether the file under Name now is the file as read as Read, asked as a command asks it.
bool AsReadNow(const TFileStamp& Read, const std::string& Name)
{
    const TFd fd(::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return IsFileAsRead(Read, FileStampOfFd(fd.Get()), fd.Get());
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

// Reading at places answers the bytes that lie there and no more than the file holds; what is no
// regular file is refused as by every other read.
TEST(Files, ReadingAtPlacesStopsAtTheFilesEnd)
{
    TTempDir dir;
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    WriteFileAtomically(dir.File("a.jpg"), bytes);
    const TRandomReadFile file(dir.File("a.jpg"));
    EXPECT_EQ(file.Size(), 10000);
    struct {
        int64_t Offset;
        size_t Count;
        size_t Read;
    } const cases[] = {{0, 2, 2}, {4096, 5000, 5000}, {9990, 64, 10}, {10000, 4, 0}, {20000, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Offset);
        std::vector<uint8_t> buffer(c.Count, 0xEE);
        ASSERT_EQ(file.ReadAt(c.Offset, buffer.data(), c.Count), c.Read);
        const auto at = bytes.begin() + std::min<int64_t>(c.Offset, 10000);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.Read), at));
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(c.Read), buffer.end(),
                                [](uint8_t b) { return b == 0xEE; }))
            << "nothing written past what was read";
    }
    ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.jpg").c_str(), 0700), 0);
    for (const char* name : {"pipe.jpg", "folder.jpg", "missing.jpg"})
        EXPECT_THROW(TRandomReadFile{dir.File(name)}, EFOpenError) << name;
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

// After a power cut the photo comes back whole, old or new: the new bytes reach the disk before the
// rename makes them the photo, and the folder, which holds the rename, is synced after it.
TEST(AtomicWriter, SyncsTheTemporaryBeforeTheRenameAndTheFolderAfter)
{
    for (const TTemporary kind : {TTemporary::Unnamed, TTemporary::Named}) {
        SCOPED_TRACE(kind == TTemporary::Unnamed ? "unnamed temporary" : "named temporary");
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        WriteFileAtomically(name, TextBytes("old"));
        std::vector<TSyncCall> calls;
        {
            TSyncCallRecorder recorder;
            TAtomicFileWriter w(name, kind);
            w.Write("new", 3);
            w.Commit();
            calls = recorder.Calls();
        }
        struct stat photo {}, folder {};
        ASSERT_EQ(::stat(name.c_str(), &photo), 0);
        ASSERT_EQ(::stat(dir.Path().c_str(), &folder), 0);
        auto synced = [&calls](const struct stat& St, size_t From, size_t To) {
            for (size_t i = From; i < To && i < calls.size(); ++i)
                if (calls[i].Kind == TSyncCall::Fsync && calls[i].Device == St.st_dev && calls[i].Inode == St.st_ino)
                    return true;
            return false;
        };
        size_t rename = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].Kind == TSyncCall::Rename && calls[i].NewName == "photo.jpg")
                rename = i;
        ASSERT_LT(rename, calls.size()) << "the temporary is renamed over the photo";
        EXPECT_TRUE(synced(photo, 0, rename)) << "the new bytes are synced before the rename";
        EXPECT_TRUE(synced(folder, rename + 1, calls.size())) << "the folder is synced after the rename";
        EXPECT_EQ(ReadAll(name), "new");
    }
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

// What another program may do to a file between a command's read and its replacement, each seen by
// the stamp: data appended by a copy still running, a new version renamed over it, the file
// rewritten in place with its time set, the file removed.
struct TChangeCase {
    const char* What;
    std::function<void(const std::string& Path)> Change;
    const char* After;  // what the name holds afterwards; nullptr: nothing
};

const TChangeCase ChangeCases[] = {
    {"appended through another descriptor",
     [](const std::string& P) {
         const int fd = ::open(P.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_EQ(::write(fd, " and more", 9), 9);
         ::close(fd);
     },
     "as read and more"},
    {"a new version renamed over it",
     [](const std::string& P) {
         const std::string other = P + ".new";
         const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         ASSERT_EQ(::write(fd, "as read", 7), 7);  // even the same bytes
         ::close(fd);
         ASSERT_EQ(::rename(other.c_str(), P.c_str()), 0);
     },
     "as read"},
    {"rewritten in place, the same size",
     [](const std::string& P) {
         const int fd = ::open(P.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_EQ(::pwrite(fd, "AS READ", 7, 0), 7);
         struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
         struct stat st {};
         ::fstat(fd, &st);
         times[1] = st.st_mtim;
         times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;  // whatever the clock's step
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
     },
     "AS READ"},
    {"rewritten in place, the same size, its times set back",
     [](const std::string& P) {
         struct stat st {};
         ASSERT_EQ(::stat(P.c_str(), &st), 0);
         const int fd = ::open(P.c_str(), O_WRONLY | O_CLOEXEC);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         // Written until the change time shows it, as it does once the system's clock has ticked.
         struct stat now {};
         do {
             ASSERT_EQ(::pwrite(fd, "As", 2, 0), 2);
             ASSERT_EQ(::futimens(fd, times), 0);
             ASSERT_EQ(::fstat(fd, &now), 0);
         } while (now.st_ctim.tv_sec == st.st_ctim.tv_sec && now.st_ctim.tv_nsec == st.st_ctim.tv_nsec);
         ::close(fd);
     },
     "As read"},
    {"removed", [](const std::string& P) { ASSERT_EQ(::unlink(P.c_str()), 0); }, nullptr},
    {"a link put in its place",
     [](const std::string& P) {
         ASSERT_EQ(::unlink(P.c_str()), 0);
         ASSERT_EQ(::symlink("elsewhere", P.c_str()), 0);
     },
     nullptr},
};

TEST(FileStamp, TellsTheFileAsItWasReadFromAnyChange)
{
    for (const TChangeCase& c : ChangeCases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        const TFileStamp read = WrittenAndRead(name);
        ASSERT_TRUE(read.Known && read.Steady);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_TRUE(AsReadNow(read, name));
        c.Change(name);
        EXPECT_FALSE(AsReadNow(read, name));
        // The same change during a read makes a read that no file is.
        WriteFileAtomically(name, TextBytes("as read"));
        TFd again(OpenRegularFileForRead(name));
        const TFileStamp before = FileStampOfFd(again.Get());
        c.Change(name);
        const TFileStamp during = StampOfRead(before, HashOfBytes("as read", 7), again.Get());
        const bool sameFileChanged = c.After && std::string(c.What).find("renamed") == std::string::npos;
        if (sameFileChanged) {
            EXPECT_TRUE(during.Known);
            EXPECT_FALSE(during.Steady);
        }
        if (::stat(name.c_str(), &st) == 0) {
            EXPECT_FALSE(AsReadNow(during, name));
        }
    }
    // A stamp never taken, and an unsteady one, are no file at all.
    TTempDir dir;
    WriteFileAtomically(dir.File("a"), TextBytes("a"));
    const TFileStamp a = FileStampOfPath(dir.File("a"));
    TFileStamp unsteady = a;
    EXPECT_TRUE(IsFileAsRead(unsteady, a, -1));
    unsteady.Steady = false;
    EXPECT_FALSE(IsFileAsRead(unsteady, a, -1));
    EXPECT_FALSE(IsFileAsRead(TFileStamp{}, a, -1));
}

// A picture reader that opens the file by its name is vouched for by a descriptor held around it.
TEST(FileStamp, AReadByNameIsStampedByTheFileHeldAroundIt)
{
    for (const TChangeCase& c : ChangeCases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string name = dir.File("photo.png");
        WriteFileAtomically(name, TextBytes("as read"));
        const TFileStamp read = StampAroundRead(name, [&] { c.Change(name); });
        EXPECT_TRUE(read.Known);
        EXPECT_FALSE(read.Steady);
    }
    TTempDir dir;
    const std::string name = dir.File("photo.png");
    WriteFileAtomically(name, TextBytes("as read"));
    std::string got;
    const TFileStamp read = StampAroundRead(name, [&] { got = ReadAll(name); });
    EXPECT_EQ(got, "as read");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_TRUE(AsReadNow(read, name));
    EXPECT_FALSE(StampAroundRead(dir.File("missing"), [] {}).Steady);
}

// A copy into the folder that pauses between its blocks leaves the file as it was read, but still
// open for writing: it is not replaced until that program has closed it.
TEST(FileStamp, AFileStillOpenForWritingIsNotReplaced)
{
    TTempDir dir;
    const std::string name = dir.File("photo.jpg");
    const TFileStamp read = WrittenAndRead(name, "first part");
    {
        TFd probe(OpenRegularFileForRead(name));
        if (::fcntl(probe.Get(), F_SETLEASE, F_RDLCK) != 0)
            GTEST_SKIP() << "no leases here: " << std::strerror(errno);
        ::fcntl(probe.Get(), F_SETLEASE, F_UNLCK);
    }
    TFd writer(::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(writer.Valid());
    {
        TFd fd(OpenRegularFileForRead(name));
        EXPECT_TRUE(IsBeingWritten(fd.Get()));
    }
    TFileStamp replaced = read;
    try {
        WriteFileAtomically(name, TextBytes("edited"), &replaced);
        ADD_FAILURE() << "replaced while another program writes it";
    } catch (const EFileChanged& e) {
        EXPECT_EQ(e.Reason(), FileBeingWrittenReason);
    }
    EXPECT_EQ(ReadAll(name), "first part");
    EXPECT_EQ(FolderNames(dir.Path()).size(), 1u);
    writer.Reset();
    {
        TFd fd(OpenRegularFileForRead(name));
        EXPECT_FALSE(IsBeingWritten(fd.Get()));
    }
    WriteFileAtomically(name, TextBytes("edited"), &replaced);
    EXPECT_EQ(ReadAll(name), "edited");
}

namespace {

// Another program writing on: a byte appended to Path through a descriptor of its own.
void AppendAByteTo(const std::string& Path)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, "+", 1), 1);
    ::close(fd);
}

// The settling clock's wait of a file still being written: a byte appended to Path at each of the
// first Pieces waits (-1: at every one).
std::function<void()> AppendAtWaits(const std::string& Path, int Pieces)
{
    return [Path, Pieces, appended = 0]() mutable {
        if (Pieces < 0 || appended < Pieces) {
            ++appended;
            AppendAByteTo(Path);
        }
    };
}

}  // namespace

// Where no lease tells whether another program still writes a file, one changed a moment ago is taken
// only once it has stood still for the settling moment, waited for at most the bound; a file changed
// long ago, and the program's own save, are taken without a wait.
TEST(FileStamp, AFileChangedAMomentAgoIsTakenOnceItStandsStill)
{
    struct TCase {
        const char* What;
        bool LongAgo;          // the clock is past the settling moment before the question
        bool Own;              // the stamp is the writer's own save
        int Pieces;            // another program appends a piece at each of the first waits; -1: at every wait
        int Lease;             // the system's answer to the lease (0 granted)
        bool Known;            // the question comes with the stamp of a read before
        const char* Answer;    // nullptr: taken
        bool Waits;
    };
    const TCase cases[] = {
        {"changed long ago", true, false, 0, 0, true, nullptr, false},
        {"the program's own save", false, true, 0, 0, true, nullptr, false},
        {"a moment ago, then still", false, false, 0, 0, true, nullptr, true},
        {"a moment ago, then still, the lease refused", false, false, 0, EACCES, true, nullptr, true},
        {"a writer holds it", true, false, 0, EAGAIN, true, FileBeingWrittenReason, false},
        {"a piece after it was read", false, false, 1, 0, true, FileChangedReason, true},
        {"a piece after it was read, no read before", false, false, 3, 0, false, nullptr, true},
        {"pieces beyond the bound, no read before", false, false, -1, 0, false, FileMayBeWrittenReason, true},
    };
    struct TLeaseGuard {
        ~TLeaseGuard() { SetLeaseAnswer(nullptr); }
    } leaseGuard;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        TFileStamp read = WrittenAndRead(name, "as read");
        if (c.Own)
            WriteFileAtomically(name, TextBytes("saved"), &read);
        TSettlingClock clock;
        clock.OnWait = AppendAtWaits(name, c.Pieces);
        if (c.LongAgo)
            clock.Advance(2 * SettlingMoment);
        SetLeaseAnswer([&](int) { return c.Lease; });
        const TFd fd(OpenRegularFileForRead(name));
        EXPECT_EQ(WhyStillWritten(fd.Get(), c.Known ? read : TFileStamp()), c.Answer ? c.Answer : "");
        EXPECT_EQ(clock.Waits() > 0, c.Waits);
        EXPECT_LE(clock.Waits(), SettlingBound / INT64_C(100000000) + 2) << "the bound holds";
    }
}

// A wait passes its time through its thread's waiter, which hears which file it waits for and why
// and may end it (the file is then left as after the bound); the waits of one command draw on one
// budget, so that files that never stand still cost it the bound once in all. Outside a command
// each wait has the bound of its own.
TEST(FileStamp, TheWaitsOfOneCommandShareTheBoundAndTheirWaiterMayEndThem)
{
    struct TWaiter : TSettlingWaiter {
        std::vector<std::string> Told;
        std::vector<int64_t> Passes;
        int EndAt = -1;  // the pass that ends the wait; -1: none
        void WaitBegins(const std::string& Path, const std::string& Reason) override
        {
            Told.push_back("begins " + ExtractFileName(Path) + ": " + Reason);
        }
        bool Pass(int64_t Nanos) override
        {
            Passes.push_back(Nanos);
            PassSettlingTime(Nanos, nullptr);
            return static_cast<int>(Passes.size()) != EndAt;
        }
        void WaitEnds() override { Told.push_back("ends"); }
    };
    struct TCase {
        const char* What;
        bool Budget;
        int EndAt;
        int Waits[2];  // the waits for the first and the second file
    };
    const int bound = static_cast<int>(SettlingBound / INT64_C(100000000));
    const TCase cases[] = {
        {"one command", true, -1, {bound, 0}},
        {"no command", false, -1, {bound, bound}},
        {"ended by the waiter", true, 3, {3, bound - 3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string names[2] = {dir.File("a.jpg"), dir.File("b.jpg")};
        for (const std::string& n : names)
            WriteFileAtomically(n, TextBytes("first piece"));
        // Both are still being written, a piece at every wait, in real time.
        TSettlingClock clock(true);
        clock.OnWait = [&] {
            for (const std::string& n : names)
                AppendAByteTo(n);
        };
        TWaiter waiter;
        waiter.EndAt = c.EndAt;
        const TSettlingWaiterScope installed(&waiter);
        TSettlingBudget budget;
        const TSettlingBudgetScope command(c.Budget ? &budget : nullptr);
        std::vector<std::string> told;
        for (int i = 0; i < 2; ++i) {
            const int before = clock.Waits();
            const TFd fd(OpenRegularFileForRead(names[i]));
            EXPECT_EQ(WaitUntilStill(fd.Get(), TFileStamp(), names[i]), FileMayBeWrittenReason);
            EXPECT_EQ(clock.Waits() - before, c.Waits[i]) << names[i];
            if (c.Waits[i] > 0)
                told.insert(told.end(), {"begins " + ExtractFileName(names[i]) + ": " + FileMayBeWrittenReason, "ends"});
        }
        EXPECT_EQ(waiter.Told, told);
        EXPECT_EQ(static_cast<int>(waiter.Passes.size()), clock.Waits());
        for (const int64_t p : waiter.Passes)
            EXPECT_LE(p, INT64_C(100000000)) << "the waits between looks";
    }
}

// The settling moment watches what a writer moves. A change of status alone (a sync client that
// applies a photo's mode again every second) moves the change time, which starts a watch, as a
// writer that sets the last write back does; but it never prolongs the watch: the file is taken
// once it has stood still for the moment, counted from the first look. A rewrite in place that sets the last write
// back is no change of status: the bytes tell it from one, and the file read before is left alone.
TEST(FileStamp, AChangeOfStatusAloneIsNoWriterToWaitFor)
{
    struct TCase {
        const char* What;
        bool WrittenLongAgo;  // its last write is an hour old; otherwise it was written a moment ago
        bool Read;            // the question comes with the stamp of a read before
        bool InPlace;         // at the first wait, its bytes are rewritten in place, its last write set back
        const char* Answer;   // nullptr: taken
        bool Waits;
    };
    const TCase cases[] = {
        {"written long ago, its mode applied again now", true, false, false, nullptr, true},
        {"written long ago, read, its mode applied again now", true, true, false, nullptr, true},
        {"written a moment ago, its mode applied again at every look", false, false, false, nullptr, true},
        {"written a moment ago, read, its mode applied again at every look", false, true, false, nullptr, true},
        {"written a moment ago, read, rewritten in place with its last write set back", false, true, true,
         FileChangedReason, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        WriteFileAtomically(name, TextBytes("as read"));
        if (c.WrittenLongAgo)
            AgeByAnHour(name);
        const TFileStamp asRead = c.Read ? FileStampWithBytes(name) : TFileStamp();
        TSettlingClock clock;
        mode_t mode = 0640;
        const auto applyMode = [&] {
            mode ^= 0004;  // whether it is the same mode or another, the change time moves
            ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        };
        applyMode();
        clock.OnWait = [&] {
            if (c.InPlace && clock.Waits() == 1) {
                ASSERT_TRUE(RewriteInPlaceKeepingTimes(name, 0, TextBytes("AS")));
            } else {
                applyMode();
            }
        };
        SetLeaseAnswer([](int) { return 0; });
        const TFd fd(OpenRegularFileForRead(name));
        EXPECT_EQ(WhyStillWritten(fd.Get(), asRead), c.Answer ? c.Answer : "");
        SetLeaseAnswer(nullptr);
        EXPECT_EQ(clock.Waits() > 0, c.Waits);
        EXPECT_LE(clock.Waits(), SettlingMoment / INT64_C(100000000) + 2) << "no longer than the moment itself";
        EXPECT_LE(clock.Waited(), SettlingMoment) << "no longer than the moment itself";
    }
}

// A file whose times lie ahead of the clock (a server's clock that runs two minutes ahead, a camera's
// set wrong) tells no age by them: it is watched until it has been seen still for the settling
// moment, so that a copy into a share still arriving is not taken while it grows.
TEST(FileStamp, AFileWhoseTimesLieAheadIsWatchedUntilSeenStill)
{
    struct TCase {
        const char* What;
        int Pieces;          // another program appends a piece at each of the first waits; -1: at every one
        const char* Answer;  // nullptr: taken
    };
    const TCase cases[] = {
        {"still", 0, nullptr},
        {"two more pieces, then still", 2, nullptr},
        {"pieces beyond the bound", -1, FileMayBeWrittenReason},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        WriteFileAtomically(name, TextBytes("first part"));
        TSettlingClock clock;
        clock.Advance(-120 * INT64_C(1000000000));
        clock.OnWait = AppendAtWaits(name, c.Pieces);
        const TFd fd(OpenRegularFileForRead(name));
        EXPECT_EQ(WaitUntilStill(fd.Get(), TFileStamp()), c.Answer ? c.Answer : "");
        EXPECT_GE(clock.Waits(), SettlingMoment / INT64_C(100000000)) << "seen still for the whole moment";
    }
}

// Where the system answers a file's status from what it holds in memory (a network file system or a
// FUSE driver, seconds behind a file another machine is copying in), the looks that decide whether a
// file is still arriving or is the one read ask the file system itself. Played here by a look that
// keeps answering the first status of the file unless it is told to ask anew.
TEST(FileStamp, TheLooksAtAFileAskTheFileSystemNotWhatIsHeldInMemory)
{
    TTempDir dir;
    const std::string name = dir.File("photo.jpg");
    WriteFileAtomically(name, TextBytes("first part"));
    std::map<std::pair<uint32_t, uint64_t>, struct statx> held;
    std::mutex heldLock;
    SetStatusLook([&](int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out) {
        const int r = ::statx(Dir, Name, Flags, Mask, Out);
        if (r != 0 || (Flags & AT_STATX_SYNC_TYPE) == AT_STATX_FORCE_SYNC)
            return r;
        const std::lock_guard<std::mutex> lock(heldLock);
        const auto key = std::make_pair(Out->stx_dev_minor, static_cast<uint64_t>(Out->stx_ino));
        const auto at = held.emplace(key, *Out).first;
        *Out = at->second;
        return 0;
    });
    struct TLookGuard {
        ~TLookGuard() { SetStatusLook(nullptr); }
    } guard;
    TSettlingClock clock;
    clock.OnWait = AppendAtWaits(name, -1);
    const TFd fd(OpenRegularFileForRead(name));
    EXPECT_EQ(WaitUntilStill(fd.Get(), TFileStamp()), FileMayBeWrittenReason);
}

// The settling moment remembers since when a file has stood still. A file looked at once (a
// command's glance at its files, a read, an earlier wait) and found again a settling moment later with
// the same size and last write is taken at once, though its times lie ahead of the clock and tell no
// age; another size or last write, or another file put under its name, starts its moment anew, and a
// change of status alone does not. On a local folder, where the file system keeps its numbers, and on
// an exFAT card, where the file is told by its path (and a file of its name, size and last write is
// the same file).
class TSettlingMemory : public testing::TestWithParam<const char*> {};

TEST_P(TSettlingMemory, AFileFoundStillAMomentAfterALookIsTakenAtOnce)
{
    enum TFirstLook { flNone, flGlance, flRead, flWait };
    enum TMeanwhile { mwNothing, mwAppended, mwWrittenAgain, mwMode, mwReplaced };
    struct TCase {
        const char* What;
        TFirstLook First;
        TMeanwhile Meanwhile;  // between the first look and the second, a settling moment later
        bool Waits;            // the second look waits a whole settling moment anew
        bool WaitsOnCard;
    };
    const TCase cases[] = {
        {"not looked at before", flNone, mwNothing, true, true},
        {"glanced at", flGlance, mwNothing, false, false},
        {"read", flRead, mwNothing, false, false},
        {"waited for before", flWait, mwNothing, false, false},
        {"glanced at, then a piece appended", flGlance, mwAppended, true, true},
        {"glanced at, then written again in place, its size kept", flGlance, mwWrittenAgain, true, true},
        {"glanced at, then its mode changed", flGlance, mwMode, false, false},
        {"glanced at, then another file of its size and last write put in its place", flGlance, mwReplaced, true, false},
    };
    const std::string type = GetParam();
    std::unique_ptr<TTempDir> local;
    std::unique_ptr<TImageMount> card;
    std::string folder;
    if (type == "local") {
        local = std::make_unique<TTempDir>();
        folder = local->Path();
    } else {
        card = std::make_unique<TImageMount>(type, ::geteuid(), ::getegid());
        if (!card->Mounted())
            GTEST_SKIP() << type << " card image cannot be mounted here: " << card->Reason();
        folder = card->Path();
    }
    int round = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string name = JoinPath(folder, "IMG_000" + std::to_string(++round) + ".JPG");
        WriteFileAtomically(name, TextBytes("a photo"));
        // A day behind the file system's times: the photo's lie ahead, as a card's from a camera on
        // local time east of UTC, and its change time as well.
        TSettlingClock clock;
        clock.Advance(-86400 * INT64_C(1000000000));
        switch (c.First) {
        case flNone:
            break;
        case flGlance:
            GlanceAtFiles({name});
            break;
        case flRead:
            EXPECT_TRUE(FileStampWithBytes(name).Known);
            break;
        case flWait: {
            const TFd fd(OpenRegularFileForRead(name));
            EXPECT_EQ(WaitUntilStill(fd.Get(), TFileStamp()), "");
            EXPECT_GE(clock.Waited(), SettlingMoment) << "first seen here";
            break;
        }
        }
        clock.Advance(SettlingMoment);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        switch (c.Meanwhile) {
        case mwNothing:
            break;
        case mwAppended: {
            // At its end by position: fusefat takes no writes opened for appending.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(::pwrite(fd, "+", 1, st.st_size), 1) << std::strerror(errno);
            ::close(fd);
            break;
        }
        case mwWrittenAgain: {
            const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(::pwrite(fd, "A", 1, 0), 1);
            ::close(fd);
            // Its last write surely another than at the first look, whatever the file system's tick.
            // (Both times given: exfat-fuse took no last write given alone.)
            const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
            break;
        }
        case mwMode:
            if (::chmod(name.c_str(), (st.st_mode & 07777) ^ 0004) != 0 || ::stat(name.c_str(), &st) != 0) {
                // A card keeps no modes.
                continue;
            }
            break;
        case mwReplaced: {
            // A file of its own, complete before it takes the name, given its size and last write.
            const std::string other = JoinPath(folder, "other.jpg");
            WriteFileAtomically(other, TextBytes("A photo"));
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
            ASSERT_EQ(::rename(other.c_str(), name.c_str()), 0);
            break;
        }
        }
        const int64_t before = clock.Waited();
        const TFd fd(OpenRegularFileForRead(name));
        EXPECT_EQ(WaitUntilStill(fd.Get(), TFileStamp()), "");
        if (card ? c.WaitsOnCard : c.Waits)
            EXPECT_GE(clock.Waited() - before, SettlingMoment) << "a whole moment anew";
        else
            EXPECT_EQ(clock.Waited(), before) << "taken at once";
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TSettlingMemory, testing::Values("local", "exfat"),
                         [](const testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

// A write that replaces the file a command read replaces only that file: when another program
// changed it between the read and the rename, the writer leaves whatever that program left, raises
// the error its callers tell apart, and leaves no temporary behind.
TEST(AtomicWriter, ReplacesOnlyTheFileAsItWasRead)
{
    struct TGateGuard {
        ~TGateGuard() { SetCommitGate(nullptr); }
    } guard;
    for (const TTemporary kind : {TTemporary::Unnamed, TTemporary::Named}) {
        for (const TChangeCase& c : ChangeCases) {
            SCOPED_TRACE(c.What);
            TTempDir dir;
            const std::string name = dir.File("photo.jpg");
            const TFileStamp read = WrittenAndRead(name);
            SetCommitGate([&](const std::string& Target) {
                EXPECT_EQ(Target, name);
                c.Change(name);
            });
            const bool removed = std::string(c.What) == "removed";
            {
                TAtomicFileWriter w(name, kind);
                w.Write("edited", 6);
                TFileStamp replaced = read;
                if (removed)
                    EXPECT_NO_THROW(w.Commit(&replaced)) << "a name that holds nothing loses nothing";
                else
                    EXPECT_THROW(w.Commit(&replaced), EFileChanged);
            }
            SetCommitGate(nullptr);
            struct stat st {};
            if (removed)
                EXPECT_EQ(ReadAll(name), "edited");
            else if (c.After)
                EXPECT_EQ(ReadAll(name), c.After);
            else
                EXPECT_TRUE(::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays";
            EXPECT_EQ(FolderNames(dir.Path()).size(), 1u) << "no temporary stays";
        }
    }
    // Unchanged, the file is replaced, and the program's own save is the file as read for the next.
    TTempDir dir;
    const std::string name = dir.File("photo.jpg");
    TFileStamp stamp = WrittenAndRead(name);
    WriteFileAtomically(name, TextBytes("saved once"), &stamp);
    EXPECT_EQ(ReadAll(name), "saved once");
    WriteFileAtomically(name, TextBytes("saved twice"), &stamp);
    EXPECT_EQ(ReadAll(name), "saved twice");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_TRUE(AsReadNow(stamp, name));
    // A read during which the file changed matches no file, not even the one now there.
    stamp.Steady = false;
    EXPECT_THROW(WriteFileAtomically(name, TextBytes("lost"), &stamp), EFileChanged);
    EXPECT_EQ(ReadAll(name), "saved twice");
    // A stamp that is not known expects nothing: a new file, or one the command never read.
    TFileStamp none;
    WriteFileAtomically(dir.File("new.jpg"), TextBytes("new"), &none);
    EXPECT_TRUE(none.Known);
    EXPECT_EQ(ReadAll(dir.File("new.jpg")), "new");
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

// A save killed after its last byte or just before the rename: the old file stays whole, and whatever
// the kill left is one of the writer's temporaries, kept while it may belong to a running write and
// removed once stale by the next write to the folder.
TEST(AtomicWriter, KilledSaveLeavesTheOldFileAndNoLastingLeftover)
{
    struct Case { TTemporary kind; TKillPoint point; size_t leftovers; };
    const Case cases[] = {
        {TTemporary::Unnamed, TKillPoint::AfterLastByte, 0},  // an unnamed file goes with the process
        {TTemporary::Unnamed, TKillPoint::BeforeRename, 1},
        {TTemporary::Named, TKillPoint::AfterLastByte, 1},
        {TTemporary::Named, TKillPoint::BeforeRename, 1},
    };
    const std::vector<uint8_t> content(1 << 20, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "named " << (c.kind == TTemporary::Named) << ", before rename "
                                        << (c.point == TKillPoint::BeforeRename));
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        WriteFileAtomically(name, TextBytes("old"));
        ASSERT_TRUE(KillSaveAt(name, content, c.kind, c.point));
        EXPECT_EQ(ReadAll(name), "old");
        std::vector<std::string> leftovers;
        for (const std::string& n : FolderNames(dir.Path()))
            if (n != "photo.jpg")
                leftovers.push_back(n);
        ASSERT_EQ(leftovers.size(), c.leftovers);
        for (const std::string& n : leftovers)
            EXPECT_TRUE(IsWritersTemporary(n)) << n;
        // A young leftover may still be written by another process: it stays.
        WriteFileAtomically(dir.File("other.jpg"), TextBytes("o"));
        EXPECT_EQ(FolderNames(dir.Path()).size(), c.leftovers + 2);
        for (const std::string& n : leftovers)
            AgeByAnHour(dir.File(n));
        WriteFileAtomically(dir.File("other.jpg"), TextBytes("p"));
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"other.jpg", "photo.jpg"}));
    }
}

// Kills at random moments of a stream of saves: the file is always one complete version, and the
// leftovers are only the writer's temporaries, which go once stale.
TEST(AtomicWriter, SavesKilledAtRandomMomentsNeverLeaveAPartialFile)
{
    TTempDir dir;
    const std::string name = dir.File("photo.jpg");
    constexpr size_t Size = 256 * 1024;
    WriteFileAtomically(name, std::vector<uint8_t>(Size, 0));
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        const TTemporary kind = round % 2 ? TTemporary::Named : TTemporary::Unnamed;
        int started[2];
        ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(ChildPatienceSeconds);
            try {
                for (uint8_t version = 1;; ++version) {
                    TAtomicFileWriter w(name, kind);
                    if (version == 1 && ::write(started[1], "!", 1) != 1)
                        break;
                    const std::vector<uint8_t> part(4096, version);
                    for (size_t done = 0; done < Size; done += part.size())
                        w.Write(part.data(), part.size());
                    w.Commit();
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        ASSERT_GT(pid, 0);
        ::close(started[1]);
        char c = 0;
        ASSERT_EQ(::read(started[0], &c, 1), 1);
        ::close(started[0]);
        // A save takes a few milliseconds, most of them waiting for the disk.
        ::usleep(std::uniform_int_distribution<unsigned>(0, 20000)(random));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself in round " << round;

        const auto bytes = ReadFileBytes(name);
        ASSERT_EQ(bytes.size(), Size) << "round " << round;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), static_cast<std::ptrdiff_t>(Size))
            << "a mix of two versions in round " << round;
        for (const std::string& n : FolderNames(dir.Path()))
            EXPECT_TRUE(n == "photo.jpg" || IsWritersTemporary(n)) << n;
    }
    for (const std::string& n : FolderNames(dir.Path()))
        if (n != "photo.jpg")
            AgeByAnHour(dir.File(n));
    RemoveStaleTemporaries(dir.Path());
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"photo.jpg"});
}

// Only the writer's own temporaries go, and only when stale: not a user's file that looks alike, not
// a folder, not a link.
TEST(AtomicWriter, StaleTemporariesAreRecognisedExactly)
{
    TTempDir dir;
    std::string own;
    {
        TAtomicFileWriter w(dir.File("x.jpg"), TTemporary::Named);
        own = FolderNames(dir.Path()).at(0);
    }
    ASSERT_TRUE(IsWritersTemporary(own));
    const std::string alike[] = {std::string(TemporaryPrefix) + "notes.txt", own + "x", own.substr(1)};
    for (const std::string& n : alike)
        WriteFileAtomically(dir.File(n), TextBytes("user's"));
    WriteFileAtomically(dir.File(own), TextBytes("stale"));
    ASSERT_EQ(::mkdir(dir.File(own.substr(0, own.size() - 1) + "x").c_str(), 0700), 0);
    for (const std::string& n : FolderNames(dir.Path()))
        AgeByAnHour(dir.File(n));
    const auto before = FolderNames(dir.Path());
    RemoveStaleTemporaries(dir.Path());
    auto expected = before;
    expected.erase(std::find(expected.begin(), expected.end(), own));
    EXPECT_EQ(FolderNames(dir.Path()), expected);
    RemoveStaleTemporaries(dir.File("missing"));  // no folder, nothing to do, no failure
}

// Names up to the file system's limit of 255 bytes can be written and replaced: the temporary's name
// does not grow with the target's.
TEST(AtomicWriter, LongestNamesCanBeSaved)
{
    for (const size_t length : {245u, 250u, 255u}) {
        TTempDir dir;
        const std::string name = dir.File(std::string(length - 4, 'a') + ".jpg");
        ASSERT_NO_THROW(WriteFileAtomically(name, TextBytes("one"))) << length;
        ASSERT_NO_THROW(WriteFileAtomically(name, TextBytes("two"))) << length;
        for (const TTemporary kind : {TTemporary::Unnamed, TTemporary::Named}) {
            TAtomicFileWriter w(name, kind);
            w.Write("three", 5);
            ASSERT_NO_THROW(w.Commit()) << length;
        }
        EXPECT_EQ(ReadAll(name), "three");
        EXPECT_EQ(FolderNames(dir.Path()).size(), 1u);
    }
}

// A save replaces the contents of a file, never what is attached to it: its mode, user attributes and
// an access list (and, in the next test, its owner and group).
TEST(AtomicWriter, ReplacedFileKeepsModeAndExtendedAttributes)
{
    // An access list: owner rw, user 12345 r, owning group r, mask r, others nothing.
    const uint8_t acl[] = {2, 0, 0, 0,                                  // version
                           0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,      // owner
                           0x02, 0, 4, 0, 0x39, 0x30, 0, 0,            // user 12345
                           0x04, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,      // owning group
                           0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,      // mask
                           0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};     // others
    struct Case { const char* what; const char* attribute; std::string value; };
    const Case cases[] = {
        {"user attribute", "user.rating", "5 stars"},
        {"empty user attribute", "user.flag", ""},
        {"access list", "system.posix_acl_access", std::string(reinterpret_cast<const char*>(acl), sizeof acl)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        WriteFileAtomically(name, TextBytes("old"));
        if (::setxattr(name.c_str(), c.attribute, c.value.data(), c.value.size(), 0) != 0)
            GTEST_SKIP() << "the file system under /tmp takes no " << c.attribute << ": " << std::strerror(errno);
        std::string before(256, '\0');
        const ssize_t n = ::getxattr(name.c_str(), c.attribute, before.data(), before.size());
        ASSERT_GE(n, 0);
        before.resize(static_cast<size_t>(n));
        struct stat old {};
        ASSERT_EQ(::stat(name.c_str(), &old), 0);

        WriteFileAtomically(name, TextBytes("new"));
        EXPECT_EQ(ReadAll(name), "new");
        std::string after(256, '\0');
        const ssize_t m = ::getxattr(name.c_str(), c.attribute, after.data(), after.size());
        ASSERT_GE(m, 0) << std::strerror(errno);
        after.resize(static_cast<size_t>(m));
        EXPECT_EQ(after, before);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, old.st_mode);
    }
}

TEST(AtomicWriter, ReplacedFileOfAnotherUserStaysTheirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    struct Case { mode_t mode; unsigned modeMask; mode_t expected; };
    const Case cases[] = {
        {0644, 07777, 0644},
        {04750, 07777, 04750},  // set-user-ID survives the change of owner
        {02775, 07777, 02775},
        {0666, 0755, 0644},     // the settings file's mask still applies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        TTempDir dir;
        const std::string name = dir.File("photo.jpg");
        WriteFileAtomically(name, TextBytes("old"));
        ASSERT_EQ(::chown(name.c_str(), 12345, 12346), 0);
        ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
        TAtomicFileWriter w(name);
        w.ModeMask = c.modeMask;
        w.Write("new", 3);
        w.Commit();
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 12346u);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(ReadAll(name), "new");
    }
}

// On a full disk: a save that does not fit fails with the system's reason and leaves the old file and
// nothing else; the leftover of a save killed long ago does not keep the next one from fitting.
TEST(AtomicWriter, FullDiskLosesNothingAndLeftoversDoNotHoldItsSpace)
{
    for (const TTemporary kind : {TTemporary::Unnamed, TTemporary::Named}) {
        SCOPED_TRACE(kind == TTemporary::Named ? "named" : "unnamed");
        TScratchMount disk("tmpfs", "size=64k,mode=0755");
        if (!disk.Mounted())
            GTEST_SKIP() << "a small tmpfs is needed: " << disk.Reason();
        const std::string name = disk.File("photo.jpg");
        WriteFileAtomically(name, std::vector<uint8_t>(16 * 1024, 'o'));
        ASSERT_TRUE(KillSaveAt(name, std::vector<uint8_t>(40 * 1024, 'k'), kind, TKillPoint::BeforeRename));
        for (const std::string& n : FolderNames(disk.Path()))
            AgeByAnHour(disk.File(n));  // long ago (the photo's date does not matter)
        ASSERT_NO_THROW(WriteFileAtomically(name, std::vector<uint8_t>(40 * 1024, 'n')));
        EXPECT_EQ(FileSizeOf(name), 40 * 1024);

        try {
            WriteFileAtomically(name, std::vector<uint8_t>(100 * 1024, 'x'));
            ADD_FAILURE() << "a save larger than the disk succeeded";
        } catch (const EWriteError& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFileBytes(name), std::vector<uint8_t>(40 * 1024, 'n'));
        EXPECT_EQ(FolderNames(disk.Path()), std::vector<std::string>{"photo.jpg"});
    }
}

// A read-only folder: the save is refused with the system's reason, and nothing changes.
TEST(AtomicWriter, ReadOnlyFolderRefusesTheSaveAndKeepsTheFile)
{
    TScratchMount disk("tmpfs", "size=64k,mode=0755");
    if (!disk.Mounted())
        GTEST_SKIP() << "a tmpfs to remount read-only is needed: " << disk.Reason();
    const std::string name = disk.File("photo.jpg");
    WriteFileAtomically(name, TextBytes("old"));
    ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    for (const TTemporary kind : {TTemporary::Unnamed, TTemporary::Named}) {
        try {
            TAtomicFileWriter w(name, kind);
            w.Write("new", 3);
            w.Commit();
            ADD_FAILURE() << "saved into a read-only folder";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()),
                      Format("Cannot create file \"%s\". %s", name.c_str(), std::strerror(EROFS)));
        }
    }
    EXPECT_EQ(ReadAll(name), "old");
    EXPECT_EQ(FolderNames(disk.Path()), std::vector<std::string>{"photo.jpg"});
}

// An ordinary user's saves: one into a folder that can be written but not read, and one over another
// user's file in a shared folder, which cannot stay that user's but must still be saved.
TEST(AtomicWriter, OrdinaryUserSavesWhereOwnerCannotBeKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root is needed to act as another user here";
    constexpr uid_t User = 65534;
    struct Case { const char* what; mode_t folderMode; bool existing; };
    const Case cases[] = {
        {"drop box", 0333, false},
        {"shared folder, another user's file", 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        const std::string folder = dir.File("f");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string name = folder + "/photo.jpg";
        if (c.existing) {
            WriteFileAtomically(name, TextBytes("old"));
            ASSERT_EQ(::chown(name.c_str(), 12345, 12345), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), User, User), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(ChildPatienceSeconds);
            int code = 2;
            if (::setgroups(0, nullptr) == 0 && ::setgid(User) == 0 && ::setuid(User) == 0) {
                try {
                    WriteFileAtomically(name, TextBytes("new"));
                    code = 0;
                } catch (...) {
                    code = 1;
                }
            }
            ::_exit(code);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save failed, 2: could not become another user";
        EXPECT_EQ(ReadAll(name), "new");
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, User);
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"photo.jpg"});
    }
}
