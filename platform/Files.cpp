// Regular-file tests, path pieces, whole-file reads and the atomic writer.
#include "Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileLayer.h"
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
        std::string folder = filelayer::PathOfDescriptor(FFolder);
        if (folder.empty())
            folder = RealPathOf(ExtractFilePath(FTarget));
        filelayer::NoteRewrite(replaced, written, JoinPath(folder, FTargetName));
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
    const filelayer::TOneLook look;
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
