// File copy, move and rename over POSIX, the copy through the one atomic writer.
#include "FileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "SysUtils.h"

namespace {

bool SameFile(const struct stat& A, const std::string& Other)
{
    struct stat b {};
    return ::stat(Other.c_str(), &b) == 0 && A.st_dev == b.st_dev && A.st_ino == b.st_ino;
}

// Gives the caller the reason of a failure, when it asked for one; always false.
bool Fail(std::string* Error, const std::string& Reason)
{
    if (Error)
        *Error = Reason;
    return false;
}

bool FailErrno(std::string* Error) { return Fail(Error, std::strerror(errno)); }

const char* const NotARegularFile = "not a regular file";
const char* const SameFileText = "source and target are the same file";
const char* const SourceChangedText = "it changed on disk while it was copied";

// Why the name Path does not lead (a link not followed) to the file last seen as Seen any more,
// unchanged since, or nothing when it does: after a wait, a user or a sync tool
// may have deleted the photo, renamed it away or put another file under its name, and a copier that
// opens the photo by its name goes on into whatever is there. A name that leads nowhere says the
// system's reason.
std::string NameNotLeadingTo(const std::string& Path, const TFileSeen& Seen)
{
    TFileSeen named;
    if (!SeeFile(AT_FDCWD, Path.c_str(), Seen.NumbersKept, named, true))
        return std::strerror(errno);
    if (!IsSameFileAsSeen(Seen, named) || named.Size != Seen.Size || !(named.Written == Seen.Written))
        return FileChangedReason;
    return {};
}

// Why the source is not the file that was copied, Copied bytes of it, or nothing when it is: held
// open as In since Before, unchanged, whole in the copy, no other program writing it or, where no
// lease tells, having written it a moment ago (a copy into the folder that pauses between its
// blocks, or one that has grown), and, looked at last, still the file under its name (not a file
// another program put in its place meanwhile).
std::string SourceNotAsCopied(int In, const TFileStamp& Before, int64_t Copied, const std::string& Source)
{
    TFileStamp now = FileStampOfFd(In);
    if (Copied != Before.File.Size || !IsFileAsRead(Before, now, In))
        return SourceChangedText;
    const std::string still = WhyStillWritten(In, Before, Source);
    if (still == FileChangedReason)
        return SourceChangedText;
    if (!still.empty())
        return still;
    // The name still leads to that file: its status tells so at once. Only should it not is the file
    // there opened to be read as the held one was: a FUSE driver may serve a file open twice at once
    // wrongly (fusefat answers zeros), so the copy's own descriptor stays the only one otherwise.
    now = FileStampOfFd(In);
    const TFileStamp there = FileStampOfPath(Source);
    if (!there.Known || !now.Known || !(there.File == now.File)) {
        const TFd named(::open(Source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!named.Valid())
            return std::strerror(errno);
        if (!IsFileAsRead(Before, FileStampOfFd(named.Get()), named.Get()))
            return SourceChangedText;
    }
    return {};
}

// AsMove: the target takes the source's attributes even when it replaces a file, as a rename would,
// and the source is removed once the copy is in place and the source still the file copied.
bool CopyThroughWriter(const std::string& Source, const std::string& Target, bool AsMove, std::string* Error)
{
    try {
        const TFd in(OpenRegularFileForRead(Source));
        struct stat st {};
        if (::fstat(in.Get(), &st) != 0)
            return FailErrno(Error);
        if (!S_ISREG(st.st_mode))
            return Fail(Error, NotARegularFile);
        if (SameFile(st, Target))
            return Fail(Error, SameFileText);
        // A photo still arriving is waited for before it is read, so that the copy takes it whole;
        // one that does not stand still in time is left where it is. (A writer the lease sees is
        // told once the copy is made.)
        const std::string arriving = WaitUntilStill(in.Get(), TFileStamp(), Source);
        if (!arriving.empty())
            return Fail(Error, arriving);
        // The bytes are hashed as they are copied: the copy is of the source as read.
        TFileStamp before = FileStampOfFd(in.Get());
        TBytesHash bytes;
        int64_t copied = 0;
        const bool existed = FileExists(Target);
        TFileStamp written;
        {
            TAtomicFileWriter writer(Target);
            // Looked at as late as can be, just before the copy takes the target's name: a copy of
            // less than the source holds never replaces anything.
            writer.OnBeforeRename = [&] {
                before.Hashed = BytesCheck();
                before.Bytes = bytes.Value();
                const std::string changed = SourceNotAsCopied(in.Get(), before, copied, Source);
                if (!changed.empty())
                    throw EFileChanged(Source, changed);
            };
            // A new copy is the source's twin (mode, owner, group, extended attributes); a replaced
            // target keeps its own, as any save does.
            if (!existed || AsMove)
                writer.TakeAttributesFrom(in.Get());
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return FailErrno(Error);
                }
                if (n == 0)
                    break;
                writer.Write(buffer, static_cast<size_t>(n));
                bytes.Add(buffer, static_cast<size_t>(n));
                copied += n;
            }
            writer.Commit();
            written = writer.WrittenStamp();
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, Target.c_str(), times, 0);
        if (!AsMove)
            return true;
        // The source goes only while it is still what the copy holds; otherwise the copy, which is
        // less than the source now, goes instead (only it: not a file another program put there).
        const std::string changed = SourceNotAsCopied(in.Get(), before, copied, Source);
        if (!changed.empty()) {
            struct stat placed {};
            if (::lstat(Target.c_str(), &placed) == 0 && FileIdOf(placed) == TFileId{written.File.Device, written.File.Inode})
                ::unlink(Target.c_str());
            return Fail(Error, changed);
        }
        // Nothing between the last look at the name (SourceNotAsCopied) and its removal.
        return ::unlink(Source.c_str()) == 0 || FailErrno(Error);
    } catch (const EFileChanged& e) {
        return Fail(Error, e.Reason());
    } catch (const std::exception& e) {
        return Fail(Error, e.what());
    }
}

}  // namespace

bool CopyFileTo(const std::string& Source, const std::string& Target, std::string* Error)
{
    return CopyThroughWriter(Source, Target, false, Error);
}

bool MoveFileTo(const std::string& Source, const std::string& Target, std::string* Error)
{
    struct stat st {};
    if (::lstat(Source.c_str(), &st) != 0)
        return FailErrno(Error);
    if (!S_ISREG(st.st_mode))
        return Fail(Error, NotARegularFile);
    if (SameFile(st, Target))
        return Fail(Error, SameFileText);
    // A copier that opens the photo by its name for each piece would put its next piece into a new
    // file under the old name: a photo still arriving is moved only once it stands still. One
    // written long ago, as most are, costs no more than the look above.
    if (MayHaveChangedAMomentAgo(Source, st)) {
        const TFd in(::open(Source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!in.Valid())
            return FailErrno(Error);
        const std::string arriving = WaitUntilStill(in.Get(), TFileStamp(), Source);
        if (!arriving.empty())
            return Fail(Error, arriving);
        const TFileStamp waited = FileStampOfFd(in.Get());
        if (!waited.Known)
            return FailErrno(Error);
        // Only the file waited for goes, looked at as late as the system allows: the rename follows.
        const std::string other = NameNotLeadingTo(Source, waited.File);
        if (!other.empty())
            return Fail(Error, other);
    }
    if (::rename(Source.c_str(), Target.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return FailErrno(Error);
    // Another file system: the source goes only once its copy is complete.
    return CopyThroughWriter(Source, Target, true, Error);
}

bool RenameFileTo(const std::string& Source, const std::string& Target, std::string* Error)
{
    if (ExtractFilePath(Source) != ExtractFilePath(Target))
        return Fail(Error, "source and target lie in different folders");
    struct stat own {}, file {};
    if (::lstat(Source.c_str(), &own) != 0 || ::stat(Source.c_str(), &file) != 0)
        return FailErrno(Error);
    if (!S_ISREG(file.st_mode))
        return Fail(Error, NotARegularFile);
    // A link renamed over the file it points to would leave only a link to itself.
    if (SameFile(file, Target))
        return Fail(Error, SameFileText);
    struct stat target {};
    if (::lstat(Target.c_str(), &target) == 0 && own.st_dev == target.st_dev && own.st_ino == target.st_ino)
        return Fail(Error, SameFileText);
    return ::rename(Source.c_str(), Target.c_str()) == 0 || FailErrno(Error);
}

bool CreateFolder(const std::string& Dir)
{
    if (DirectoryExists(Dir))
        return true;
    return ::mkdir(Dir.c_str(), 0777) == 0 || DirectoryExists(Dir);
}

bool RemoveEmptyFolder(const std::string& Dir) { return ::rmdir(Dir.c_str()) == 0; }
