// Telling one file from another over time, and a file as a command read it.
#include "FileIdentity.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "FileLayer.h"
#include "Files.h"

using filelayer::NoteLook;
using filelayer::PathOfDescriptor;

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

// The piece in which a file's bytes are read for their hash.
constexpr size_t HashPiece = size_t(1) << 18;

}  // namespace

int filelayer::LookAt(int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out)
{
    TStatusLook seam;
    {
        const std::lock_guard<std::mutex> lock(StatusLookLock);
        seam = StatusLookSeam;
    }
    return seam ? seam(Dir, Name, Flags, Mask, Out) : ::statx(Dir, Name, Flags, Mask, Out);
}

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
    if (filelayer::LookAt(Dir, Name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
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

// The mount numbered Id as a remount of the same card at the same place gives it again: its file
// system's type, the part of the file system it shows and where it is mounted. Where the system does
// not tell, the mount's number, which ends with the mount.
std::string MountDescription(uint64_t Id)
{
    filelayer::TMountEntry mount;
    if (filelayer::MountEntryOf(Id, mount))
        return mount.Type + " " + mount.Root + " " + mount.Point;
    return "mount " + std::to_string(Id);
}

}  // namespace

// The path the system gives for an open descriptor (its real path), "" when it gives none.
std::string filelayer::PathOfDescriptor(int Fd)
{
    char path[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(Fd);
    const ssize_t n = ::readlink(link.c_str(), path, PATH_MAX);
    return n > 0 && path[0] == '/' ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool IsSameFileAsSeen(const TFileSeen& Then, const TFileSeen& Now) { return KeyOf(Then, "") == KeyOf(Now, ""); }

bool filelayer::MountEntryOf(uint64_t Id, TMountEntry& Entry)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, options, word;
        if (!(fields >> id >> parent >> device >> Entry.Root >> Entry.Point >> options) || id != std::to_string(Id))
            continue;
        // Optional fields up to the "-" that leads the file system's own.
        while (fields >> word && word != "-") {
        }
        if (word == "-" && fields >> Entry.Type) {
            if (!(fields >> Entry.Source))
                Entry.Source.clear();
            return true;
        }
    }
    return false;
}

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

}  // namespace

void filelayer::NoteRewrite(const TFileSeen& Old, const TFileSeen& New, const std::string& RealPath)
{
    const std::lock_guard<std::mutex> lock(RewritesLock);
    if (Rewrites.size() >= MaxRewrites)
        Rewrites.clear();
    Rewrites[KeyOf(Old, RealPath)] = KeyOf(New, RealPath);
}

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

// Within the writer's last look before a rename (filelayer::TOneLook), the bytes its own compare found as read,
// with the status the file had then: the settling look's first compare, which follows at once, takes
// that answer instead of reading a photo from a card twice in a row. Taken once; every later compare
// (after a wait) reads the bytes again.
struct TBytesFound {
    enum { Outside, Looking, Found, Taken } State = Outside;
    TFileSeen File;
    uint64_t Bytes = 0;
};
thread_local TBytesFound BytesFound;

}  // namespace

filelayer::TOneLook::TOneLook() { BytesFound.State = TBytesFound::Looking; }
filelayer::TOneLook::~TOneLook() { BytesFound.State = TBytesFound::Outside; }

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

const char* const FileChangedReason = "it changed on disk since it was read";
