// Regular-file tests, path pieces and the atomic writer.
#include "Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& FileName) : FTarget(ResolveTarget(FileName))
{
    std::string dir = ExtractFilePath(FTarget);
    if (dir.empty())
        dir = "./";
    std::string templ = dir + "." + ExtractFileName(FTarget) + ".tmpXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    FHandle = ::mkostemp(buf.data(), O_CLOEXEC);
    if (FHandle < 0)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(errno)));
    FTempName = buf.data();
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    if (FHandle >= 0)
        ::close(FHandle);
    if (!FCommitted && !FTempName.empty())
        ::unlink(FTempName.c_str());
}

void TAtomicFileWriter::Write(const void* Data, size_t Count)
{
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const ssize_t n = ::write(FHandle, p, Count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(Format("Cannot write file \"%s\". %s", FTarget.c_str(), std::strerror(errno)));
        }
        p += n;
        Count -= static_cast<size_t>(n);
    }
}

void TAtomicFileWriter::Commit()
{
    if (FCommitted)
        return;
    // A replaced file keeps its permission bits; a new one gets the usual mode under the umask.
    struct stat st {};
    mode_t mode;
    if (::stat(FTarget.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    mode &= static_cast<mode_t>(ModeMask);
    if (::fchmod(FHandle, mode) != 0 || ::fsync(FHandle) != 0)
        throw EWriteError(Format("Cannot write file \"%s\". %s", FTarget.c_str(), std::strerror(errno)));
    const int fd = FHandle;
    FHandle = -1;
    if (::close(fd) != 0)
        throw EWriteError(Format("Cannot write file \"%s\". %s", FTarget.c_str(), std::strerror(errno)));
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        throw EWriteError(Format("Cannot write file \"%s\". %s", FTarget.c_str(), std::strerror(errno)));
    FCommitted = true;
    // Make the rename itself durable.
    std::string dir = ExtractFilePath(FTarget);
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void WriteFileAtomically(const std::string& FileName, const void* Data, size_t Count)
{
    TAtomicFileWriter w(FileName);
    w.Write(Data, Count);
    w.Commit();
}
