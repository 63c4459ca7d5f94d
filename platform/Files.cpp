// Regular-file tests, path pieces and the atomic writer.
#include "Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <xxhash.h>

#include "SysUtils.h"

bool FileExists(const std::string& FileName)
{
    struct stat st {};
    return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Dir)
{
    struct stat st {};
    return !Dir.empty() && ::stat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& FileName)
{
    struct stat st {};
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

TFileId FileIdOf(const struct stat& St) { return {St.st_dev, St.st_ino}; }

bool KeepsInodeNumbers(int Fd)
{
    struct statfs fs {};
    if (::fstatfs(Fd, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
        return false;
    default:
        return true;
    }
}

namespace {

std::mutex StatusLookLock;
TStatusLook StatusLookSeam;
std::atomic<bool> BytesChecked{true};

int LookAt(int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out)
{
    TStatusLook seam;
    {
        const std::lock_guard<std::mutex> lock(StatusLookLock);
        seam = StatusLookSeam;
    }
    return seam ? seam(Dir, Name, Flags, Mask, Out) : ::statx(Dir, Name, Flags, Mask, Out);
}

// The piece in which a file's bytes are read for their hash.
constexpr size_t HashPiece = size_t(1) << 18;

// Remembers the look Seen at the open file Fd for the settling moment (see GlanceAtFiles).
void NoteLook(int Fd, const TFileSeen& Seen);

}  // namespace

void SetStatusLook(TStatusLook Look)
{
    const std::lock_guard<std::mutex> lock(StatusLookLock);
    StatusLookSeam = std::move(Look);
}

void SetBytesCheck(bool On) { BytesChecked = On; }
bool BytesCheck() { return BytesChecked; }

TBytesHash::TBytesHash() : FState(XXH3_createState())
{
    if (!FState || XXH3_64bits_reset(static_cast<XXH3_state_t*>(FState)) != XXH_OK)
        throw std::bad_alloc();
}

TBytesHash::~TBytesHash() { XXH3_freeState(static_cast<XXH3_state_t*>(FState)); }

void TBytesHash::Add(const void* Data, size_t Count)
{
    if (BytesChecked && Count > 0)
        XXH3_64bits_update(static_cast<XXH3_state_t*>(FState), Data, Count);
}

uint64_t TBytesHash::Value() const { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(FState)); }

uint64_t HashOfBytes(const void* Data, size_t Count) { return BytesChecked ? XXH3_64bits(Data, Count) : 0; }

bool HashOfFile(int Fd, int64_t Size, uint64_t& Hash)
{
    if (Fd < 0 || Size < 0)
        return false;
    if (!BytesChecked) {
        Hash = 0;
        return true;
    }
    TBytesHash hash;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[HashPiece]);
    int64_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(Fd, piece.get(), HashPiece, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.Add(piece.get(), static_cast<size_t>(n));
        at += n;
        // A file that grows while it is read is not the one of Size bytes.
        if (at > Size)
            return false;
    }
    Hash = hash.Value();
    return at == Size;
}

bool SeeFile(int Dir, const char* Name, bool NumbersKept, TFileSeen& Seen, bool Fresh)
{
    struct statx sx {};
    const int flags = (*Name ? 0 : AT_EMPTY_PATH) | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT |
                      (Fresh && BytesChecked ? AT_STATX_FORCE_SYNC : AT_STATX_SYNC_AS_STAT);
    if (LookAt(Dir, Name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    const auto timeOf = [](const struct statx_timestamp& T) { return TFileTime{T.tv_sec, T.tv_nsec}; };
    Seen.NumbersKept = NumbersKept;
    Seen.Type = sx.stx_mode & S_IFMT;
    Seen.Device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    Seen.Inode = static_cast<ino_t>(sx.stx_ino);
    Seen.BirthKept = (sx.stx_mask & STATX_BTIME) != 0;
    Seen.Born = timeOf(Seen.BirthKept ? sx.stx_btime : sx.stx_ctime);
    Seen.Size = static_cast<int64_t>(sx.stx_size);
    Seen.Written = timeOf(sx.stx_mtime);
    Seen.Changed = timeOf(sx.stx_ctime);
    return true;
}

namespace {

// What tells a file apart by the rule (see Files.h), the fields the rule does not look at left out:
// two files are the same exactly when their keys are equal. Path: the file's real path, or "" where
// the name is known to be the same.
struct TSeenKey {
    bool NumbersKept = true;
    mode_t Type = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
    int64_t BornSec = 0;
    uint32_t BornNsec = 0;
    std::string Path;
    int64_t Size = 0;
    int64_t WrittenSec = 0;
    uint32_t WrittenNsec = 0;
    auto operator<=>(const TSeenKey&) const = default;
};

TSeenKey KeyOf(const TFileSeen& Seen, const std::string& Path)
{
    TSeenKey key;
    key.NumbersKept = Seen.NumbersKept;
    key.Type = Seen.Type;
    if (Seen.NumbersKept) {
        key.Device = Seen.Device;
        key.Inode = Seen.Inode;
        key.BornSec = Seen.Born.Sec;
        key.BornNsec = Seen.Born.Nsec;
    } else {
        key.Path = Path;
        key.Size = Seen.Size;
        key.WrittenSec = Seen.Written.Sec;
        key.WrittenNsec = Seen.Written.Nsec;
    }
    return key;
}

// The path the system gives for an open descriptor (its real path), "" when it gives none.
std::string PathOfDescriptor(int Fd)
{
    char path[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(Fd);
    const ssize_t n = ::readlink(link.c_str(), path, PATH_MAX);
    return n > 0 && path[0] == '/' ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The mount numbered Id as a remount of the same card at the same place gives it again: its file
// system's type, the part of the file system it shows and where it is mounted (/proc/self/mountinfo).
// Where the system does not tell, the mount's number, which ends with the mount.
std::string MountDescription(uint64_t Id)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, word;
        if (!(fields >> id >> parent >> device >> root >> point >> options) || id != std::to_string(Id))
            continue;
        // Optional fields up to the "-" that leads the file system's own.
        while (fields >> word && word != "-") {
        }
        std::string type;
        if (word == "-" && fields >> type)
            return type + " " + root + " " + point;
    }
    return "mount " + std::to_string(Id);
}

}  // namespace

bool IsSameFileAsSeen(const TFileSeen& Then, const TFileSeen& Now) { return KeyOf(Then, "") == KeyOf(Now, ""); }

bool MountIdOf(int Fd, uint64_t& Id)
{
    struct statx sx {};
    if (::statx(Fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return false;
    Id = sx.stx_mnt_id;
    return true;
}

bool SeeFolder(int Folder, const std::string& RealPath, TFolderSeen& Seen)
{
    if (!SeeFile(Folder, "", KeepsInodeNumbers(Folder), Seen.Folder))
        return false;
    Seen.RealPath.clear();
    Seen.Mount.clear();
    if (Seen.Folder.NumbersKept)
        return true;
    uint64_t mount = 0;
    if (!MountIdOf(Folder, mount))
        return false;
    Seen.RealPath = RealPath.empty() ? PathOfDescriptor(Folder) : RealPath;
    Seen.Mount = MountDescription(mount);
    if (Seen.RealPath.empty()) {
        errno = ENOENT;
        return false;
    }
    return true;
}

bool IsSameFolderAsSeen(const TFolderSeen& Then, const TFolderSeen& Now)
{
    if (Then.Folder.NumbersKept != Now.Folder.NumbersKept)
        return false;
    if (Then.Folder.NumbersKept) {
        // A folder's change time moves with every entry made or removed in it (each delete from it):
        // where it stands in for the birth, the folder is told by its numbers alone.
        TFileSeen then = Then.Folder, now = Now.Folder;
        if (!then.BirthKept || !now.BirthKept)
            then.Born = now.Born = {};
        return IsSameFileAsSeen(then, now);
    }
    return Then.Folder.Type == Now.Folder.Type && Then.RealPath == Now.RealPath && Then.Mount == Now.Mount;
}

namespace {

// The files the atomic writer replaced in this process, each with the file that took its name. Saves
// run on the window's thread and on batch workers alike.
std::mutex RewritesLock;
std::map<TSeenKey, TSeenKey> Rewrites;
// Each save adds one pair; a session that saves this often without the list being read again
// starts afresh (its older entries then read as changed files, which are kept, never wrongly taken).
constexpr size_t MaxRewrites = size_t(1) << 16;

void NoteRewrite(const TFileSeen& Old, const TFileSeen& New, const std::string& RealPath)
{
    const std::lock_guard<std::mutex> lock(RewritesLock);
    if (Rewrites.size() >= MaxRewrites)
        Rewrites.clear();
    Rewrites[KeyOf(Old, RealPath)] = KeyOf(New, RealPath);
}

}  // namespace

bool IsFileOrItsRewrite(const TFileSeen& Then, const TFileSeen& Now, const std::string& RealPath)
{
    const TSeenKey now = KeyOf(Now, RealPath);
    TSeenKey at = KeyOf(Then, RealPath);
    if (at == now)
        return true;
    const std::lock_guard<std::mutex> lock(RewritesLock);
    // A freed inode number may come back for a later file, and a card's file may come back to a size
    // and time it had, so the chain can close on itself: it is followed no further than it has links.
    for (size_t step = 0; step < Rewrites.size(); ++step) {
        const auto next = Rewrites.find(at);
        if (next == Rewrites.end())
            return false;
        if (next->second == now)
            return true;
        at = next->second;
    }
    return false;
}

std::string RealPathOf(const std::string& Path)
{
    if (Path.empty()) {
        errno = ENOENT;
        return {};
    }
    char* real = ::realpath(Path.c_str(), nullptr);
    if (!real)
        return {};
    std::string out = real;
    std::free(real);
    return out;
}

TFileStamp StampOfSeen(const TFileSeen& Seen)
{
    TFileStamp s;
    s.Known = true;
    s.File = Seen;
    return s;
}

TFileStamp FileStampOfFd(int Fd)
{
    TFileSeen seen;
    if (Fd < 0 || !SeeFile(Fd, "", KeepsInodeNumbers(Fd), seen, true))
        return {};
    return StampOfSeen(seen);
}

TFileStamp FileStampOfPath(const std::string& Path)
{
    const TFd file(::open(Path.c_str(), O_PATH | O_CLOEXEC));
    return FileStampOfFd(file.Get());
}

TFileStamp FileStampWithBytes(const std::string& Path)
{
    const TFd file(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const TFileStamp before = FileStampOfFd(file.Get());
    uint64_t bytes = 0;
    if (!before.Known || !S_ISREG(before.File.Type))
        return {};
    if (!HashOfFile(file.Get(), before.File.Size, bytes)) {
        TFileStamp changed = before;
        changed.Steady = false;
        return changed;
    }
    return StampOfRead(before, bytes, file.Get());
}

TFileStamp StampOfRead(const TFileStamp& Before, uint64_t Bytes, int Fd)
{
    TFileStamp read = Before;
    if (!read.Known)
        return read;
    read.Hashed = BytesChecked;
    read.Bytes = Bytes;
    const TFileStamp now = FileStampOfFd(Fd);
    if (!IsFileAsRead(read, now, Fd))
        read.Steady = false;
    // A photo loaded a moment ago and saved some seconds later has stood still since its read.
    if (now.Known)
        NoteLook(Fd, now.File);
    return read;
}

namespace {

// What the status tells of a file as read: another file or other bytes; the same bytes; or that
// only the bytes can tell.
enum class TStatusSays { Other, Same, AskTheBytes };

// Which file it is: by the rule every comparison of files over time goes through, but where the
// change time stands in for a birth the file system does not keep (a network file system), by its
// numbers, the bytes deciding once that moved. What it holds: its size and its last write to the
// nanosecond (a writer that appends within one second still moves the time where the file system
// keeps nanoseconds, and the size wherever it does not), and where the file system keeps a change
// time of the file's own, that: no program sets it back, so when it is as read, nothing was written.
// It also moves with a change of status alone, and with a rewrite in place whose tool sets the last
// write back (as "keep the file date" options do): the bytes tell those apart.
TStatusSays StatusAsRead(const TFileStamp& Read, const TFileStamp& Now)
{
    if (!Read.Known || !Read.Steady || !Now.Known || !Now.Steady)
        return TStatusSays::Other;
    const TFileSeen& then = Read.File;
    const TFileSeen& now = Now.File;
    if (then.Size != now.Size || !(then.Written == now.Written))
        return TStatusSays::Other;
    if (!then.NumbersKept || !now.NumbersKept)
        return IsSameFileAsSeen(then, now) ? TStatusSays::AskTheBytes : TStatusSays::Other;
    TFileSeen numbered = now;
    if (!then.BirthKept || !now.BirthKept)
        numbered.Born = then.Born;
    if (!IsSameFileAsSeen(then, numbered))
        return TStatusSays::Other;
    return then.Changed == now.Changed ? TStatusSays::Same : TStatusSays::AskTheBytes;
}

// Within the writer's last look before a rename (TOneLook), the bytes its own compare found as read,
// with the status the file had then: the settling look's first compare, which follows at once, takes
// that answer instead of reading a photo from a card twice in a row. Taken once; every later compare
// (after a wait) reads the bytes again.
struct TBytesFound {
    enum { Outside, Looking, Found, Taken } State = Outside;
    TFileSeen File;
    uint64_t Bytes = 0;
};
thread_local TBytesFound BytesFound;

struct TOneLook {
    TOneLook() { BytesFound.State = TBytesFound::Looking; }
    ~TOneLook() { BytesFound.State = TBytesFound::Outside; }
    TOneLook(const TOneLook&) = delete;
    TOneLook& operator=(const TOneLook&) = delete;
};

}  // namespace

bool IsFileAsRead(const TFileStamp& Read, const TFileStamp& Now, int Fd)
{
    switch (StatusAsRead(Read, Now)) {
    case TStatusSays::Same:
        return true;
    case TStatusSays::Other:
        return false;
    case TStatusSays::AskTheBytes:
        break;
    }
    if (!BytesChecked)
        return !Read.File.NumbersKept;
    if (BytesFound.State == TBytesFound::Found) {
        BytesFound.State = TBytesFound::Taken;
        if (Read.Hashed && BytesFound.Bytes == Read.Bytes && BytesFound.File == Now.File)
            return true;
    }
    uint64_t bytes = 0;
    if (!Read.Hashed || !HashOfFile(Fd, Now.File.Size, bytes) || bytes != Read.Bytes)
        return false;
    // The bytes were those of the file Now only if nothing moved while they were read.
    const TFileStamp after = FileStampOfFd(Fd);
    const TStatusSays still = StatusAsRead(Now, after);
    if (still != TStatusSays::Same && (Now.File.NumbersKept || still != TStatusSays::AskTheBytes))
        return false;
    if (BytesFound.State == TBytesFound::Looking) {
        BytesFound.State = TBytesFound::Found;
        BytesFound.File = after.File;
        BytesFound.Bytes = bytes;
    }
    return true;
}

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

// The last moment a writer moved the file: its last write. Where the file system keeps a change
// time of the file's own, that bounds it (every write moves the change time, and no program sets it
// back): a last write set ahead (a camera's clock, a copy that keeps it) counts no later than the
// change, and a change of status alone, which moves only the change time, counts not at all. On
// cards the change time reported may be the last write or the birth read back: the later counts.
int64_t LastWriteOf(const TFileSeen& Seen)
{
    const int64_t changed = NanosOf(Seen.Changed), written = NanosOf(Seen.Written);
    return Seen.NumbersKept ? std::min(changed, written) : std::max(changed, written);
}

// The clock the settling moment is measured by: the tests' when they set one.
std::function<int64_t()> SettlingClock()
{
    const std::lock_guard<std::mutex> lock(SeamsLock);
    return SettlingNow ? SettlingNow : SystemNow;
}

// How often a file that is waited for is looked at again.
constexpr int64_t SettlingLook = INT64_C(100000000);

}  // namespace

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
void NoteLook(int Fd, const TFileSeen& Seen, const std::function<int64_t()>& Now)
{
    if (!SettlingOn || !StillRemembered || !S_ISREG(Seen.Type))
        return;
    const int64_t at = Now();
    if (at - LastWriteOf(Seen) < SettlingMoment)
        StillSince(Fd, Seen, at);
}

void NoteLook(int Fd, const TFileSeen& Seen) { NoteLook(Fd, Seen, SettlingClock()); }

}  // namespace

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
            LookAt(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &sx) != 0 ||
            !S_ISREG(sx.stx_mode))
            continue;
        const int64_t changed = std::max(NanosOf(TFileTime{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec}),
                                         NanosOf(TFileTime{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec}));
        if (now() - changed >= SettlingMoment)
            continue;
        const TFd file(::open(path.c_str(), O_PATH | O_CLOEXEC));
        TFileSeen seen;
        if (file.Valid() && SeeFile(file.Get(), "", KeepsInodeNumbers(file.Get()), seen, true))
            NoteLook(file.Get(), seen, now);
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

bool MayHaveChangedAMomentAgo(const struct stat& St)
{
    if (!SettlingOn)
        return false;
    const int64_t changed = std::max(NanosOf(St.st_ctim), NanosOf(St.st_mtim));
    // A time ahead of the clock is looked at closer too: WaitUntilStill tells a camera's wrong clock.
    return SettlingClock()() - changed < SettlingMoment;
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
    // A file that looks before this one (its command's glance, its read, an earlier wait) found as it
    // is now has stood still since the first of them: the photos of one command settle together.
    int64_t stillSince = start;
    if (start - LastWriteOf(last.File) < SettlingMoment)
        stillSince = StillSince(Fd, last.File, start);
    bool seenChanging = false;
    // Counted as well as timed, so that a clock set back meanwhile cannot keep the command waiting.
    for (int64_t looks = 0;; ++looks) {
        const int64_t at = now();
        // Once the file was seen changing, only what was seen counts: the time the file system
        // gives may come from another clock (a network file system's server). A last write ahead
        // of the clock tells no age: such a file counts as still only once it was seen so.
        const int64_t age = at - LastWriteOf(last.File);
        const int64_t still = seenChanging ? at - stillSince : std::max(age, at - stillSince);
        if (still >= SettlingMoment)
            return {};
        if (at - start >= bound || wait.Asked() >= bound || looks > bound / SettlingLook)
            return FileMayBeWrittenReason;
        if (!wait.Pass(std::min(SettlingLook, SettlingMoment - still)))
            return FileMayBeWrittenReason;
        const TFileStamp next = FileStampOfFd(Fd);
        if (!next.Known)
            return FileMayBeWrittenReason;
        if (AsRead.Known && !IsFileAsRead(AsRead, next, Fd))
            return FileChangedReason;
        if (MovedByAWriter(last.File, next.File)) {
            stillSince = StillSince(Fd, next.File, now(), true);
            seenChanging = true;
        }
        last = next;
    }
}

namespace {

// The hash of the file FileName leads to, read through a descriptor of its own, when that is still
// the file Expected (as StatusAsRead says Unchanged).
bool HashOfFileAt(const std::string& FileName, const TFileStamp& Expected, TStatusSays Unchanged, uint64_t& Hash)
{
    const TFd file(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return file.Valid() && StatusAsRead(Expected, FileStampOfFd(file.Get())) == Unchanged &&
           HashOfFile(file.Get(), Expected.File.Size, Hash);
}

}  // namespace

TFileStamp StampAroundRead(const std::string& FileName, const std::function<void()>& Read)
{
    // The file is held by its path alone while the reader reads it through its own descriptor: a
    // FUSE driver may serve a file open twice at once wrongly (fusefat answers zeros). Its bytes are
    // read through descriptors of their own after the reader (and before it on cards). Where the
    // file system keeps a change time of the file's own, a status unchanged from before to after
    // proves they are what the reader read; on cards it proves nothing, and the bytes read before
    // the reader must be the same.
    const TFd held(::open(FileName.c_str(), O_PATH | O_CLOEXEC));
    const TFileStamp before = FileStampOfFd(held.Get());
    const bool card = before.Known && !before.File.NumbersKept;
    const TStatusSays unchanged = card ? TStatusSays::AskTheBytes : TStatusSays::Same;
    uint64_t first = 0, bytes = 0;
    bool hashed = before.Known && S_ISREG(before.File.Type) &&
                  (!card || HashOfFileAt(FileName, before, unchanged, first));
    Read();
    hashed = hashed && HashOfFileAt(FileName, before, unchanged, bytes) && (!card || bytes == first);
    TFileStamp read = before;
    read.Hashed = BytesChecked;
    read.Bytes = bytes;
    const TFileStamp after = FileStampOfFd(held.Get());
    if (after.Known)
        NoteLook(held.Get(), after.File);
    // The name must have led to the held file all along: it did before and does after, and the file
    // did not change in between.
    if (!read.Known || !hashed || StatusAsRead(before, after) != unchanged ||
        StatusAsRead(before, FileStampOfPath(FileName)) != unchanged) {
        read.Known = true;
        read.Steady = false;
    }
    return read;
}

std::string ExtractFileExt(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    const size_t dot = FileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return FileName.substr(dot);
}

std::string ExtractFileName(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension)
{
    const std::string ext = ExtractFileExt(FileName);
    return FileName.substr(0, FileName.size() - ext.size()) + Extension;
}

std::string IncludeTrailingPathDelimiter(const std::string& Dir)
{
    if (!Dir.empty() && Dir.back() == '/')
        return Dir;
    return Dir + "/";
}

std::string JoinPath(const std::string& Dir, const std::string& Name)
{
    if (!Name.empty() && Name.front() == '/')
        return Name;
    if (Dir.empty())
        return Name;
    return IncludeTrailingPathDelimiter(Dir) + Name;
}

int OpenRegularFileForRead(const std::string& FileName)
{
    // O_NONBLOCK keeps open() from waiting for a writer on a FIFO; the type test then refuses it.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName.c_str(), std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName.c_str(), std::strerror(err)));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::vector<uint8_t> ReadFileBytes(const std::string& FileName, int64_t MaxSize)
{
    const int fd = OpenRegularFileForRead(FileName);
    std::vector<uint8_t> data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > MaxSize) {
        ::close(fd);
        throw EReadError("Stream read error");
    }
    if (st.st_size > 0)
        data.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            throw EReadError("Stream read error");
        }
        if (n == 0)
            break;
        if (static_cast<int64_t>(data.size()) + n > MaxSize) {
            ::close(fd);
            throw EReadError("Stream read error");
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

void TFd::Reset()
{
    if (FFd >= 0) {
        const int saved = errno;
        ::close(FFd);
        errno = saved;
    }
    FFd = -1;
}

TRandomReadFile::TRandomReadFile(const std::string& FileName) : FFd(OpenRegularFileForRead(FileName))
{
    ::posix_fadvise(FFd.Get(), 0, 0, POSIX_FADV_RANDOM);
}

int64_t TRandomReadFile::Size() const
{
    struct stat st {};
    return ::fstat(FFd.Get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

size_t TRandomReadFile::ReadAt(int64_t Offset, void* Buffer, size_t Count) const
{
    size_t got = 0;
    while (got < Count) {
        const ssize_t n = ::pread(FFd.Get(), static_cast<uint8_t*>(Buffer) + got, Count - got,
                                  static_cast<off_t>(Offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

namespace {

// The real target of a symbolic link chain, so that writing replaces the file and keeps the link.
std::string ResolveTarget(const std::string& FileName)
{
    char resolved[PATH_MAX];
    struct stat st {};
    if (::lstat(FileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(FileName.c_str(), resolved))
        return resolved;
    return FileName;
}

// Temporary names are ".pixtalume-" + RandomLength letters and digits + ".tmp": short enough beside
// any target name the folder can hold, and recognisable as the writer's own.
constexpr const char TemporarySuffix[] = ".tmp";
constexpr size_t RandomLength = 12;
constexpr const char NameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t AlphabetSize = sizeof NameAlphabet - 1;
// Tries before giving up on finding a free temporary name.
constexpr int NameAttempts = 100;

std::string NewTemporaryName()
{
    uint8_t random[RandomLength];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet (early boot): time, process and a counter still make collisions rare, and
        // a collision only costs another attempt.
        static std::atomic<uint64_t> counter{0};
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
                     (static_cast<uint64_t>(::getpid()) << 40) ^ (counter++ * UINT64_C(0x9E3779B97F4A7C15));
        for (uint8_t& r : random) {
            x ^= x >> 33;
            x *= UINT64_C(0xFF51AFD7ED558CCD);
            x ^= x >> 29;
            r = static_cast<uint8_t>(x);
        }
    }
    std::string name = TemporaryPrefix;
    for (uint8_t r : random)
        name += NameAlphabet[r % AlphabetSize];
    return name + TemporarySuffix;
}

bool IsTemporaryName(const char* Name)
{
    const size_t prefix = std::strlen(TemporaryPrefix);
    const size_t suffix = sizeof TemporarySuffix - 1;
    if (std::strlen(Name) != prefix + RandomLength + suffix || std::strncmp(Name, TemporaryPrefix, prefix) != 0 ||
        std::strcmp(Name + prefix + RandomLength, TemporarySuffix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + RandomLength; ++i)
        if (!std::strchr(NameAlphabet, Name[i]))
            return false;
    return true;
}

// The answers of fchmod and fchown on a file system that keeps no modes or owners where the kernel
// does not fake them (FAT through fusefat says "Function not implemented"): the file is written as on
// any file system without modes.
bool KeepsNoModes(int Err) { return Err == ENOSYS || Err == EOPNOTSUPP; }

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Err)
{
    throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(Err)));
}

[[noreturn]] void RaiseWriteError(const std::string& FileName, int Err)
{
    throw EWriteError(Format("Cannot write file \"%s\". %s", FileName.c_str(), std::strerror(Err)));
}

// Errors that mean "this file system or these rights do not take this attribute": the attribute is
// skipped and the write goes on, as it would on a file system that has no extended attributes.
bool AttributeNotTaken(int Err)
{
    return Err == ENOTSUP || Err == EOPNOTSUPP || Err == EPERM || Err == EACCES || Err == ENODATA || Err == E2BIG ||
           Err == ERANGE || Err == EINVAL;
}

// Reads a list or a value whose size is asked first and may grow in between; false (errno set)
// when it cannot be read.
template <typename Read>
bool ReadSized(Read R, std::vector<char>& Out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = R(nullptr, 0);
        if (size < 0)
            return false;
        Out.resize(static_cast<size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = R(Out.data(), Out.size());
        if (got >= 0) {
            Out.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

// Copies every extended attribute of the model (an open file when ModelFd >= 0, else the file
// named ModelPath) to the open file Fd. Returns 0, or the errno of a failure that must fail the write.
int CopyExtendedAttributes(int ModelFd, const std::string& ModelPath, int Fd)
{
    std::vector<char> names;
    const bool listed = ReadSized(
        [&](char* Buf, size_t Size) {
            return ModelFd >= 0 ? ::flistxattr(ModelFd, Buf, Size) : ::listxattr(ModelPath.c_str(), Buf, Size);
        },
        names);
    if (!listed)
        return AttributeNotTaken(errno) ? 0 : errno;
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const size_t length = ::strnlen(name, names.size() - at);
        at += length + 1;
        if (length == 0 || at > names.size())
            continue;
        const bool read = ReadSized(
            [&](char* Buf, size_t Size) {
                return ModelFd >= 0 ? ::fgetxattr(ModelFd, name, Buf, Size)
                                    : ::getxattr(ModelPath.c_str(), name, Buf, Size);
            },
            value);
        if (!read) {
            if (AttributeNotTaken(errno))
                continue;
            return errno;
        }
        if (::fsetxattr(Fd, name, value.data(), value.size(), 0) != 0 && !AttributeNotTaken(errno))
            return errno;
    }
    return 0;
}

}  // namespace

const char* const TemporaryPrefix = ".pixtalume-";
const char* const FileChangedReason = "it changed on disk since it was read";
const char* const FileBeingWrittenReason = "another program is still writing it";
const char* const FileMayBeWrittenReason = "another program may still be writing it";

namespace {

std::mutex CommitGateLock;
std::function<void(const std::string&)> CommitGate;

void PassCommitGate(const std::string& Target)
{
    std::function<void(const std::string&)> gate;
    {
        const std::lock_guard<std::mutex> lock(CommitGateLock);
        gate = CommitGate;
    }
    if (gate)
        gate(Target);
}

}  // namespace

void SetCommitGate(std::function<void(const std::string& Target)> Gate)
{
    const std::lock_guard<std::mutex> lock(CommitGateLock);
    CommitGate = std::move(Gate);
}

void RemoveStaleTemporaries(const std::string& Dir, int MaxAge)
{
    const int fd = ::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        if (!IsTemporaryName(e->d_name))
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A temporary written a moment ago may belong to a running write, in this or another process.
        if (st.st_mtime > now - MaxAge)
            continue;
        ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(d);
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& FileName, TTemporary Kind)
    : FTarget(ResolveTarget(FileName)), FTargetName(ExtractFileName(FTarget))
{
    std::string dir = ExtractFilePath(FTarget);
    if (dir.empty())
        dir = "./";
    // Leftovers of killed writes go first: on a nearly full disk they may hold the space this write needs.
    RemoveStaleTemporaries(dir);
    // O_PATH: a folder that may be written but not read (a drop box) still takes the file.
    FFolder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        RaiseCreateError(FileName, errno);
    // An unnamed temporary vanishes with the process when a write is killed. It is linked in through
    // /proc at Commit, so without /proc the named kind is used.
    if (Kind == TTemporary::Unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        FHandle = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (FHandle < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int err = errno;
            ::close(FFolder);
            RaiseCreateError(FileName, err);
        }
    }
    for (int attempt = 0; FHandle < 0 && attempt < NameAttempts; ++attempt) {
        const std::string name = NewTemporaryName();
        FHandle = ::openat(FFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (FHandle >= 0) {
            FTempName = name;
        } else if (errno != EEXIST || attempt + 1 == NameAttempts) {
            const int err = errno;
            ::close(FFolder);
            RaiseCreateError(FileName, err);
        }
    }
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    if (FHandle >= 0)
        ::close(FHandle);
    if (!FCommitted && !FTempName.empty())
        ::unlinkat(FFolder, FTempName.c_str(), 0);
    if (FFolder >= 0)
        ::close(FFolder);
}

void TAtomicFileWriter::Write(const void* Data, size_t Count)
{
    FBytes.Add(Data, Count);
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const ssize_t n = ::write(FHandle, p, Count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseWriteError(FTarget, errno);
        }
        p += n;
        Count -= static_cast<size_t>(n);
    }
}

void TAtomicFileWriter::CopyAttributes()
{
    // The model: a copy's source, else the regular file this write replaces.
    struct stat model {};
    bool haveModel = false;
    if (FAttributeSource >= 0)
        haveModel = ::fstat(FAttributeSource, &model) == 0;
    else
        haveModel = ::stat(FTarget.c_str(), &model) == 0 && S_ISREG(model.st_mode);

    mode_t mode;
    if (haveModel) {
        mode = model.st_mode & 07777;
        // Owner before mode: a change of owner clears the set-user-ID and set-group-ID bits.
        struct stat own {};
        if (::fstat(FHandle, &own) == 0 && (own.st_uid != model.st_uid || own.st_gid != model.st_gid) &&
            ::fchown(FHandle, model.st_uid, model.st_gid) != 0) {
            // Only a privileged process gives a file away: an ordinary user's save keeps at least the
            // group when the user belongs to it, and otherwise the file becomes the user's, as it must.
            if (errno != EPERM && errno != EINVAL && !KeepsNoModes(errno))
                RaiseWriteError(FTarget, errno);
            if (::fchown(FHandle, static_cast<uid_t>(-1), model.st_gid) != 0 && errno != EPERM && errno != EINVAL &&
                !KeepsNoModes(errno))
                RaiseWriteError(FTarget, errno);
        }
    } else {
        // A new file gets the usual mode under the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    mode &= static_cast<mode_t>(ModeMask);
    if (::fchmod(FHandle, mode) != 0 && !KeepsNoModes(errno))
        RaiseWriteError(FTarget, errno);
    // After the mode: an access control list carries its own copy of the group bits.
    if (haveModel) {
        if (const int err = CopyExtendedAttributes(FAttributeSource, FTarget, FHandle))
            RaiseWriteError(FTarget, err);
    }
}

void TAtomicFileWriter::LinkTemporary()
{
    const std::string self = "/proc/self/fd/" + std::to_string(FHandle);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string name = NewTemporaryName();
        // linkat cannot replace a name, so the file gets a temporary one first and is renamed after.
        if (::linkat(AT_FDCWD, self.c_str(), FFolder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            FTempName = name;
            return;
        }
        if (errno != EEXIST)
            RaiseWriteError(FTarget, errno);
    }
    RaiseWriteError(FTarget, EEXIST);
}

void TAtomicFileWriter::Commit()
{
    if (FCommitted)
        return;
    CopyAttributes();
    if (::fsync(FHandle) != 0)
        RaiseWriteError(FTarget, errno);
    if (FTempName.empty())
        LinkTemporary();
    const bool numbersKept = KeepsInodeNumbers(FFolder);
    TFileSeen written;
    const bool knowWritten = SeeFile(FHandle, "", numbersKept, written, true);
    const int fd = FHandle;
    FHandle = -1;
    if (::close(fd) != 0)
        RaiseWriteError(FTarget, errno);
    PassCommitGate(FTarget);
    if (OnBeforeRename)
        OnBeforeRename();
    TFileSeen replaced;
    bool present = SeeFile(FFolder, FTargetName.c_str(), numbersKept, replaced, true);
    bool replacing = present && S_ISREG(replaced.Type);
    if (FExpectTarget)
        CheckTarget(replaced, present, replacing);
    if (::renameat(FFolder, FTempName.c_str(), FFolder, FTargetName.c_str()) != 0)
        RaiseWriteError(FTarget, errno);
    FCommitted = true;
    if (knowWritten) {
        // The rename itself changes the inode's change time, which stands in for the birth where the
        // file system keeps none: the new file is noted as it stands under its name.
        TFileSeen renamed;
        if (SeeFile(FFolder, FTargetName.c_str(), numbersKept, renamed, true) && renamed.Device == written.Device &&
            renamed.Inode == written.Inode)
            written = renamed;
        FWritten = StampOfSeen(written);
        FWritten.Own = true;
        FWritten.Hashed = BytesCheck();
        FWritten.Bytes = FBytes.Value();
    }
    if (knowWritten && replacing) {
        std::string folder = PathOfDescriptor(FFolder);
        if (folder.empty())
            folder = RealPathOf(ExtractFilePath(FTarget));
        NoteRewrite(replaced, written, JoinPath(folder, FTargetName));
    }
    // Make the rename itself durable.
    const int dfd = ::openat(FFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void TAtomicFileWriter::CheckTarget(TFileSeen& Replaced, bool& Present, bool& Replacing) const
{
    // Looked at as late as the system allows, through the folder held open since the write began,
    // on the file itself: between this look and the rename there is only the lease's question. A
    // name that holds nothing any more loses nothing to the write.
    const TFd target(::openat(FFolder, FTargetName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (target.Valid()) {
        Present = SeeFile(target.Get(), "", Replaced.NumbersKept, Replaced, true);
        Replacing = Present && S_ISREG(Replaced.Type);
    }
    if (!Present)
        return;
    const TOneLook look;
    if (!Replacing || !IsFileAsRead(FExpected, StampOfSeen(Replaced), target.Get()))
        throw EFileChanged(FTarget, FileChangedReason);
    const std::string still = WhyStillWritten(target.Get(), FExpected, FTarget);
    if (!still.empty())
        throw EFileChanged(FTarget, still);
}

void TAtomicFileWriter::Commit(TFileStamp* Replaced)
{
    if (Replaced && Replaced->Known)
        ExpectTarget(*Replaced);
    Commit();
    if (Replaced)
        *Replaced = FWritten;
}

void WriteFileAtomically(const std::string& FileName, const void* Data, size_t Count, TFileStamp* Replaced)
{
    TAtomicFileWriter w(FileName);
    w.Write(Data, Count);
    w.Commit(Replaced);
}
