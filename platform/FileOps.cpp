// File copy, move and rename over POSIX, the copy through the one atomic writer.
#include "FileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"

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

// AsMove: the target takes the source's attributes even when it replaces a file, as a rename would.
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
        const bool existed = FileExists(Target);
        {
            TAtomicFileWriter writer(Target);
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
            }
            writer.Commit();
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, Target.c_str(), times, 0);
        return true;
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
    if (::rename(Source.c_str(), Target.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return FailErrno(Error);
    // Another file system: the source goes only once its copy is complete.
    if (!CopyThroughWriter(Source, Target, true, Error))
        return false;
    return ::unlink(Source.c_str()) == 0 || FailErrno(Error);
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
