// The settling moment: whether another program may still be writing a file, and the waits for it.
#include "Settling.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileLayer.h"
#include "Files.h"

using filelayer::PathOfDescriptor;

namespace {

std::mutex SeamsLock;
std::function<int(int)> LeaseSeam;
std::function<int64_t()> SettlingNow;
std::function<void(int64_t)> SettlingWait;
std::atomic<bool> SettlingOn{true};

int64_t NanosOf(const TFileTime& T) { return T.Sec * INT64_C(1000000000) + T.Nsec; }
int64_t NanosOf(const struct timespec& T) { return static_cast<int64_t>(T.tv_sec) * INT64_C(1000000000) + T.tv_nsec; }

int64_t SystemNow()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return NanosOf(ts);
}

void SystemWait(int64_t Nanos)
{
    struct timespec ts {static_cast<time_t>(Nanos / 1000000000), static_cast<long>(Nanos % 1000000000)};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The last moment a writer may have moved the file. Where the file system keeps a change time of
// the file's own, that: every write moves it and no program sets it back, so a writer that sets the
// last write back after each piece is still seen, and a last write set ahead (a camera's clock, a
// copy that keeps it) counts no later than the change. A change of status alone moves it too: it
// starts a watch, which only what a writer moves prolongs (see WaitUntilStill). On cards the change
// time reported may be the last write or the birth read back: the later counts.
int64_t LastWriteOf(const TFileSeen& Seen)
{
    const int64_t changed = NanosOf(Seen.Changed), written = NanosOf(Seen.Written);
    return Seen.NumbersKept ? changed : std::max(changed, written);
}

// The clock the settling moment is measured by: the tests' when they set one.
std::function<int64_t()> SettlingClock()
{
    const std::lock_guard<std::mutex> lock(SeamsLock);
    return SettlingNow ? SettlingNow : SystemNow;
}

// How often a file that is waited for is looked at again.
constexpr int64_t SettlingLook = INT64_C(100000000);

// ---- File systems whose status lags ----

std::function<int64_t(int)> StatusLagSeam;
constexpr int64_t Second = INT64_C(1000000000);
// A cache's lifetime beyond this is read as this, so that no option overflows a time.
constexpr int64_t LongestLagTaken = 86400 * Second;

// A mount point as mountinfo escapes it, unescaped ("\040" is a blank).
std::string Unescaped(const std::string& Field)
{
    std::string out;
    for (size_t i = 0; i < Field.size(); ++i) {
        if (Field[i] == '\\' && i + 3 < Field.size() &&
            Field[i + 1] >= '0' && Field[i + 1] <= '3' && Field[i + 2] >= '0' && Field[i + 2] <= '7' &&
            Field[i + 3] >= '0' && Field[i + 3] <= '7') {
            out += static_cast<char>((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0'));
            i += 3;
        } else {
            out += Field[i];
        }
    }
    return out;
}

// A whole number of seconds from an option's value, within LongestLagTaken; false when it is none.
bool SecondsOf(const std::string& Value, int64_t& Nanos)
{
    if (Value.empty() || Value.size() > 9 || Value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    Nanos = std::min<int64_t>(std::stoll(Value) * Second, LongestLagTaken);
    return true;
}

// The words of a process's command line; empty when it cannot be read.
std::vector<std::string> CommandLineOf(const std::string& Pid)
{
    std::ifstream in("/proc/" + Pid + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    std::string word;
    while (std::getline(in, word, '\0'))
        words.push_back(word);
    return words;
}

// The lifetime of the status cache of the sshfs that serves the mount at Point, as the options on
// its command line set it: sshfs keeps a file's status for 20 s unless told (cache=no, dir_cache=no:
// not at all; [d]cache_timeout, or [d]cache_stat_timeout for the status alone). An sshfs that cannot
// be found (another user's, whose command line is hidden) is taken to keep its default.
int64_t SshfsLag(const std::string& Point)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return DefaultStatusLag;
    int64_t lag = DefaultStatusLag;
    while (const dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "sshfs")
            continue;
        const std::vector<std::string> words = CommandLineOf(pid);
        std::vector<std::string> options;
        bool serves = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "-o" && i + 1 < words.size())
                options.push_back(words[++i]);
            else if (w.rfind("-o", 0) == 0)
                options.push_back(w.substr(2));
            else if (!w.empty() && w[0] != '-') {
                // The mount point as given, maybe relative to where sshfs was started.
                std::string given = w;
                while (given.size() > 1 && given.back() == '/')
                    given.pop_back();
                serves = serves || given == Point ||
                         (given[0] != '/' && Point.size() > given.size() &&
                          Point.compare(Point.size() - given.size() - 1, std::string::npos, "/" + given) == 0);
            }
        }
        if (!serves)
            continue;
        int64_t all = DefaultStatusLag, status = -1, n = 0;
        bool cached = true;
        for (const std::string& list : options) {
            std::string option;
            std::istringstream split(list);
            while (std::getline(split, option, ',')) {
                const size_t eq = option.find('=');
                const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
                if ((key == "cache" || key == "dir_cache") && (value == "no" || value == "0"))
                    cached = false;
                else if ((key == "cache" || key == "dir_cache") && (value == "yes" || value == "1"))
                    cached = true;
                else if ((key == "cache_timeout" || key == "dcache_timeout") && SecondsOf(value, n))
                    all = n;
                else if ((key == "cache_stat_timeout" || key == "dcache_stat_timeout") && SecondsOf(value, n))
                    status = n;
            }
        }
        lag = !cached ? 0 : status >= 0 ? status : all;
        break;
    }
    ::closedir(proc);
    return lag;
}

// Drivers that answer a file's status from the card or disk they were given, not from a cache of
// another machine's answers.
bool AnswersFromItsDevice(const filelayer::TMountEntry& Mount)
{
    if (Mount.Type == "fuseblk" || Mount.Source.rfind("/dev/", 0) == 0)
        return true;
    const std::string driver = Mount.Type.rfind("fuse.", 0) == 0 ? Mount.Type.substr(5) : std::string();
    return driver == "fusefat" || driver == "exfat" || driver == "exfat-fuse";
}

std::mutex LagsLock;
std::map<std::pair<uint64_t, dev_t>, int64_t> Lags;  // by mount and device: a mount's options stay

int64_t SystemStatusLag(int Fd)
{
    struct statfs fs {};
    if (::fstatfs(Fd, &fs) != 0 || static_cast<unsigned long>(fs.f_type) != FUSE_SUPER_MAGIC)
        return 0;
    struct statx sx {};
    if (::statx(Fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return DefaultStatusLag;
    const auto key = std::make_pair(static_cast<uint64_t>(sx.stx_mnt_id), ::makedev(sx.stx_dev_major, sx.stx_dev_minor));
    {
        const std::lock_guard<std::mutex> lock(LagsLock);
        const auto found = Lags.find(key);
        if (found != Lags.end())
            return found->second;
    }
    filelayer::TMountEntry mount;
    int64_t lag = DefaultStatusLag;
    if (filelayer::MountEntryOf(key.first, mount)) {
        if (AnswersFromItsDevice(mount))
            lag = 0;
        else if (mount.Type == "fuse.sshfs")
            lag = SshfsLag(Unescaped(mount.Point));
    }
    const std::lock_guard<std::mutex> lock(LagsLock);
    if (Lags.size() >= 256)
        Lags.clear();
    Lags[key] = lag;
    return lag;
}

// The lag of the file system of the open file Fd. Asked for every file, however old its status
// shows it: a share whose cache holds longer than any met so far would otherwise pass its first
// photos on a still look. Off FUSE it costs one fstatfs.
int64_t StatusLagFor(int Fd)
{
    std::function<int64_t(int)> seam;
    {
        const std::lock_guard<std::mutex> lock(SeamsLock);
        seam = StatusLagSeam;
    }
    return std::clamp<int64_t>(seam ? seam(Fd) : SystemStatusLag(Fd), 0, LongestLagTaken);
}

}  // namespace

int64_t StatusLagOf(int Fd) { return StatusLagFor(Fd); }

void SetStatusLag(std::function<int64_t(int Fd)> Lag)
{
    const std::lock_guard<std::mutex> lock(SeamsLock);
    StatusLagSeam = std::move(Lag);
}

void SetLeaseAnswer(std::function<int(int Fd)> Answer)
{
    const std::lock_guard<std::mutex> lock(SeamsLock);
    LeaseSeam = std::move(Answer);
}

namespace {

// ---- The memory of files standing still ----

// Which file a remembered look found: by its numbers where the file system keeps them (the birth, where
// kept, is compared with the look), else by its device and real path, as the program's one rule tells
// files apart (see IsSameFileAsSeen).
struct TStillKey {
    bool NumbersKept = true;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Path;
    auto operator<=>(const TStillKey&) const = default;
};

// What the first look that found a file as it is found of what a writer moves, and when.
struct TStillLook {
    bool BirthKept = true;
    TFileTime Born;
    int64_t Size = 0;
    TFileTime Written;
    int64_t LastWrite = 0;  // LastWriteOf the look
    int64_t Since = 0;      // by the settling clock
};

std::mutex StillLock;
std::map<TStillKey, TStillLook> StillFiles;
std::atomic<bool> StillRemembered{true};
// A command's photos are remembered only while their last write is recent or ahead of the clock; a
// process that met this many such files at once forgets those the clock has passed, and then, should
// that not do, all (they then wait as files first seen).
constexpr size_t MaxStillFiles = size_t(1) << 16;

void ForgetStillFiles()
{
    const std::lock_guard<std::mutex> lock(StillLock);
    StillFiles.clear();
}

// Whether a writer moved the file between the looks Then and Now: its size or its last write. Its
// change time also moves with a change of status alone, which is no writer's.
bool MovedByAWriter(const TFileSeen& Then, const TFileSeen& Now)
{
    return Then.Size != Now.Size || !(Then.Written == Now.Written);
}

bool KeyOfLook(int Fd, const TFileSeen& Seen, TStillKey& Key)
{
    Key.NumbersKept = Seen.NumbersKept;
    Key.Device = Seen.Device;
    if (Seen.NumbersKept) {
        Key.Inode = Seen.Inode;
        return true;
    }
    Key.Path = PathOfDescriptor(Fd);
    return !Key.Path.empty();
}

// The moment since which the open file Fd, found At as Seen, has stood still as far as looks found
// it: the first look that found it as it is now, or At, which starts its moment when the file was
// not remembered so, or when a look just saw it change (Anew).
int64_t StillSince(int Fd, const TFileSeen& Seen, int64_t At, bool Anew = false)
{
    if (!StillRemembered)
        return At;
    TStillKey key;
    if (!KeyOfLook(Fd, Seen, key))
        return At;
    TStillLook look;
    look.BirthKept = Seen.BirthKept;
    look.Born = Seen.Born;
    look.Size = Seen.Size;
    look.Written = Seen.Written;
    look.LastWrite = LastWriteOf(Seen);
    look.Since = At;
    const std::lock_guard<std::mutex> lock(StillLock);
    const auto found = StillFiles.find(key);
    if (found != StillFiles.end()) {
        const TStillLook& then = found->second;
        const bool sameFile = !then.BirthKept || !look.BirthKept || then.Born == look.Born;
        if (!Anew && sameFile && then.Size == look.Size && then.Written == look.Written)
            return std::min(then.Since, At);
        found->second = look;
        return At;
    }
    if (StillFiles.size() >= MaxStillFiles) {
        std::erase_if(StillFiles, [At](const auto& F) { return At - F.second.LastWrite >= SettlingMoment; });
        if (StillFiles.size() >= MaxStillFiles)
            StillFiles.clear();
    }
    StillFiles.emplace(std::move(key), look);
    return At;
}

// Remembers the look only where it may be needed: a file last written long ago stands still by its age.
void NoteLookBy(int Fd, const TFileSeen& Seen, const std::function<int64_t()>& Now)
{
    if (!SettlingOn || !StillRemembered || !S_ISREG(Seen.Type))
        return;
    const int64_t at = Now();
    if (at - LastWriteOf(Seen) < SettlingMoment)
        StillSince(Fd, Seen, at);
}

}  // namespace

void filelayer::NoteLook(int Fd, const TFileSeen& Seen) { NoteLookBy(Fd, Seen, SettlingClock()); }

void SetSettlingClock(std::function<int64_t()> Now, std::function<void(int64_t Nanos)> Wait)
{
    {
        const std::lock_guard<std::mutex> lock(SeamsLock);
        SettlingNow = std::move(Now);
        SettlingWait = std::move(Wait);
    }
    // Moments taken by another clock say nothing by this one.
    ForgetStillFiles();
}

void SetSettlingMemory(bool On)
{
    StillRemembered = On;
    ForgetStillFiles();
}

void GlanceAtFiles(const std::vector<std::string>& Paths)
{
    if (!SettlingOn || !StillRemembered)
        return;
    const std::function<int64_t()> now = SettlingClock();
    for (const std::string& path : Paths) {
        // What the system holds of the file in memory is enough to pass over one written long ago (a
        // file passed over is looked at as ever when its command comes to it); one that may have been
        // written a moment ago is looked at as the settling moment looks, at the file system itself.
        struct statx sx {};
        if (path.empty() ||
            filelayer::LookAt(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &sx) != 0 ||
            !S_ISREG(sx.stx_mode))
            continue;
        const int64_t changed = std::max(NanosOf(TFileTime{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec}),
                                         NanosOf(TFileTime{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec}));
        if (now() - changed >= SettlingMoment)
            continue;
        const TFd file(::open(path.c_str(), O_PATH | O_CLOEXEC));
        TFileSeen seen;
        if (file.Valid() && SeeFile(file.Get(), "", KeepsInodeNumbers(file.Get()), seen, true))
            NoteLookBy(file.Get(), seen, now);
    }
}

void SetSettlingCheck(bool On) { SettlingOn = On; }

namespace {
thread_local TSettlingWaiter* ThreadWaiter = nullptr;
thread_local TSettlingBudget* ThreadBudget = nullptr;
}  // namespace

void PassSettlingTime(int64_t Nanos, const std::function<void(int64_t Nanos)>& Spend)
{
    std::function<void(int64_t)> seam;
    {
        const std::lock_guard<std::mutex> lock(SeamsLock);
        seam = SettlingWait;
    }
    if (seam) {
        seam(Nanos);
        if (Spend)
            Spend(0);
    } else if (Spend) {
        Spend(Nanos);
    } else {
        SystemWait(Nanos);
    }
}

TSettlingWaiterScope::TSettlingWaiterScope(TSettlingWaiter* Waiter) : FBefore(ThreadWaiter), FMine(Waiter)
{
    ThreadWaiter = Waiter;
}

TSettlingWaiterScope::~TSettlingWaiterScope()
{
    // Scopes end in the order they began; should one outlive a later one, that one's waiter stays.
    if (ThreadWaiter == FMine)
        ThreadWaiter = FBefore;
}

void TSettlingBudget::Spend(int64_t Nanos)
{
    if (Nanos <= 0)
        return;
    int64_t left = FLeft.load();
    while (!FLeft.compare_exchange_weak(left, std::max<int64_t>(0, left - Nanos))) {
    }
}

TSettlingBudgetScope::TSettlingBudgetScope(TSettlingBudget* Budget) : FBefore(ThreadBudget) { ThreadBudget = Budget; }

TSettlingBudgetScope::~TSettlingBudgetScope() { ThreadBudget = FBefore; }

bool IsBeingWritten(int Fd)
{
    // The lease is given back at once. Should another process open the file for writing in that
    // moment, its open waits for the give-back, and the system tells this process with a signal:
    // one that is ignored unless handled, not SIGIO, whose default would end the program.
    if (Fd < 0 || ::fcntl(Fd, F_SETSIG, SIGURG) != 0)
        return false;
    std::function<int(int)> seam;
    {
        const std::lock_guard<std::mutex> lock(SeamsLock);
        seam = LeaseSeam;
    }
    if (seam)
        return seam(Fd) == EAGAIN;
    if (::fcntl(Fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(Fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}

bool MayHaveChangedAMomentAgo(const std::string& Path, const struct stat& St)
{
    if (!SettlingOn)
        return false;
    const int64_t age = SettlingClock()() - std::max(NanosOf(St.st_ctim), NanosOf(St.st_mtim));
    // A time ahead of the clock is looked at closer too: WaitUntilStill tells a camera's wrong clock.
    if (age < SettlingMoment)
        return true;
    {
        const std::lock_guard<std::mutex> lock(SeamsLock);
        if (StatusLagSeam)
            return true;
    }
    // Only a FUSE mount's status may lag: the closer look asks which.
    struct statfs fs {};
    return ::statfs(Path.c_str(), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) == FUSE_SUPER_MAGIC;
}

std::string WhyStillWritten(int Fd, const TFileStamp& AsRead, const std::string& Path)
{
    if (IsBeingWritten(Fd))
        return FileBeingWrittenReason;
    return WaitUntilStill(Fd, AsRead, Path);
}

namespace {

// One wait for a file, as its thread's waiter and the command's budget see it: the waiter is told
// of it only once a look finds the file changed a moment ago, and the budget pays what it took.
class TSettlingWait {
public:
    TSettlingWait(const std::function<int64_t()>& Now, const std::string& Path)
        : FNow(Now), FPath(Path), FWaiter(ThreadWaiter), FBudget(ThreadBudget), FStart(Now())
    {
    }
    ~TSettlingWait()
    {
        if (!FBegun)
            return;
        // Counted as asked as well as timed, so that a clock set back meanwhile cannot keep the
        // command's next waits waiting.
        if (FBudget)
            FBudget->Spend(std::max(FNow() - FStart, FAsked));
        if (FWaiter)
            FWaiter->WaitEnds();
    }
    TSettlingWait(const TSettlingWait&) = delete;
    TSettlingWait& operator=(const TSettlingWait&) = delete;
    int64_t Start() const { return FStart; }
    // What this wait may take: the bound, or what the command has left of it.
    int64_t Bound() const { return FBudget ? std::clamp<int64_t>(FBudget->Left(), 0, SettlingBound) : SettlingBound; }
    int64_t Asked() const { return FAsked; }
    // Lets Nanos pass; false when the waiter ended the wait.
    bool Pass(int64_t Nanos)
    {
        if (!FBegun) {
            FBegun = true;
            if (FWaiter)
                FWaiter->WaitBegins(FPath, FileMayBeWrittenReason);
        }
        FAsked += Nanos;
        if (FWaiter)
            return FWaiter->Pass(Nanos);
        PassSettlingTime(Nanos, nullptr);
        return true;
    }

private:
    const std::function<int64_t()>& FNow;
    const std::string& FPath;
    TSettlingWaiter* FWaiter;
    TSettlingBudget* FBudget;
    int64_t FStart;
    int64_t FAsked = 0;
    bool FBegun = false;
};

}  // namespace

std::string WaitUntilStill(int Fd, const TFileStamp& AsRead, const std::string& Path)
{
    if (!SettlingOn)
        return {};
    TFileStamp last = FileStampOfFd(Fd);
    if (AsRead.Known && !IsFileAsRead(AsRead, last, Fd))
        return FileChangedReason;
    // The writer's own file, unchanged since, was open to no other program.
    if (!last.Known || (AsRead.Known && AsRead.Own))
        return {};
    const std::function<int64_t()> now = SettlingClock();
    TSettlingWait wait(now, Path);
    const int64_t start = wait.Start();
    const int64_t bound = wait.Bound();
    // Where the status may come from a driver's cache, looks that find the file still tell nothing,
    // and neither do earlier ones: only the age the status shows, beyond the cache's lifetime.
    const int64_t lag = StatusLagFor(Fd);
    // A file that looks before this one (its command's glance, its read, an earlier wait) found as it
    // is now has stood still since the first of them: the photos of one command settle together.
    int64_t stillSince = start;
    if (lag == 0 && start - LastWriteOf(last.File) < SettlingMoment)
        stillSince = StillSince(Fd, last.File, start);
    bool seenChanging = false;
    // The bytes as a look found them, once only the change time moved: a change of status leaves
    // them, a writer that sets the last write back after writing in place does not.
    bool bytesKnown = false;
    uint64_t bytes = 0;
    // Counted as well as timed, so that a clock set back meanwhile cannot keep the command waiting.
    for (int64_t looks = 0;; ++looks) {
        const int64_t at = now();
        // Once the file was seen changing, only what was seen counts: the time the file system
        // gives may come from another clock (a network file system's server). A last write ahead
        // of the clock tells no age: such a file counts as still only once it was seen so.
        const int64_t age = at - LastWriteOf(last.File);
        const int64_t still = lag > 0 ? age - lag : seenChanging ? at - stillSince : std::max(age, at - stillSince);
        if (still >= SettlingMoment)
            return {};
        // Where only the status's age can settle a file, one that cannot get old enough within the
        // bound is left at once, leaving the bound to the command's other files.
        if (lag > 0 && SettlingMoment - still > bound - (at - start))
            return FileMayBeWrittenReason;
        if (at - start >= bound || wait.Asked() >= bound || looks > bound / SettlingLook)
            return FileMayBeWrittenReason;
        if (!wait.Pass(std::min(SettlingLook, SettlingMoment - still)))
            return FileMayBeWrittenReason;
        const TFileStamp next = FileStampOfFd(Fd);
        if (!next.Known)
            return std::strerror(errno);  // the file or its card went away: the system says why
        if (AsRead.Known && !IsFileAsRead(AsRead, next, Fd))
            return FileChangedReason;
        bool moved = MovedByAWriter(last.File, next.File);
        if (!moved && !(last.File.Changed == next.File.Changed)) {
            uint64_t found = 0;
            moved = !HashOfFile(Fd, next.File.Size, found) || (bytesKnown && found != bytes);
            bytesKnown = true;
            bytes = found;
        }
        if (moved) {
            stillSince = StillSince(Fd, next.File, now(), true);
            seenChanging = true;
        }
        last = next;
    }
}

const char* const FileBeingWrittenReason = "another program is still writing it";
const char* const FileMayBeWrittenReason = "another program may still be writing it";
