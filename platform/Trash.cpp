// Moving a file or folder to the freedesktop trash. The trash is done here rather than through Qt,
// whose trash takes names as text: a photo whose name is not UTF-8 (an old card, another system's
// archive) could not be trashed at all. Names are bytes here from the path to the info file.
#include "ShellApi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many other names are tried when the trash already holds the file's own.
constexpr int MaxNameAttempts = 10000;
// The longest name a folder entry may have on the file systems we meet.
constexpr size_t MaxEntryName = 255;
constexpr char InfoSuffix[] = ".trashinfo";

bool Fail(std::string* Error, const std::string& Reason)
{
    if (Error)
        *Error = Reason;
    return false;
}

bool FailErrno(std::string* Error) { return Fail(Error, std::strerror(errno)); }

// The path with every byte outside the unreserved set and '/' written as %XX, as the info file's
// Path key requires; bytes that are no text survive the round trip exactly.
std::string PercentEncoded(const std::string& Path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : Path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string ParentOf(const std::string& Path)
{
    const size_t slash = Path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return Path.substr(0, slash);
}

// Creates Dir and its missing parents with Mode; true when it is a folder afterwards.
bool MakeFolders(const std::string& Dir, mode_t Mode)
{
    struct stat st {};
    if (::stat(Dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    if (Dir != "/" && !MakeFolders(ParentOf(Dir), 0700))
        return false;
    return ::mkdir(Dir.c_str(), Mode) == 0 || errno == EEXIST;
}

// A folder that is ours to use as a trash: a real folder (no link a stranger could plant), owned by
// this user, closed to others.
bool IsOwnPrivateFolder(const std::string& Dir)
{
    struct stat st {};
    return ::lstat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

// The top folder of the file system that holds Dir (a folder): the last ancestor on its device.
std::string MountTop(const std::string& Dir, dev_t Device)
{
    std::string top = Dir;
    while (top != "/") {
        const std::string up = ParentOf(top);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != Device)
            break;
        top = up;
    }
    return top;
}

struct TTrashPlace {
    std::string Dir;        // holds files/ and info/
    std::string PathToKeep;  // what the info file records: absolute, or relative to the top folder
};

// The home trash when the file lies on its file system, else the trash at the top of the file's
// own: a shared ".Trash" with the sticky bit holding one folder per user, or ".Trash-<uid>". A
// file never crosses file systems on its way to the trash, so trashing never copies.
bool FindTrash(const std::string& Path, dev_t Device, TTrashPlace& Place, std::string* Error)
{
    std::string dataHome;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
        dataHome = x;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        dataHome = std::string(home) + "/.local/share";
    if (!dataHome.empty() && MakeFolders(dataHome, 0700)) {
        struct stat st {};
        if (::stat(dataHome.c_str(), &st) == 0 && st.st_dev == Device) {
            Place = {dataHome + "/Trash", Path};
            return true;
        }
    }
    const std::string top = MountTop(ParentOf(Path), Device);
    const std::string topSlash = top == "/" ? "/" : top + "/";
    const std::string relative = Path.substr(topSlash.size());
    const std::string uid = std::to_string(::geteuid());
    struct stat shared {};
    const std::string sharedDir = topSlash + ".Trash";
    if (::lstat(sharedDir.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const std::string own = sharedDir + "/" + uid;
        ::mkdir(own.c_str(), 0700);
        if (IsOwnPrivateFolder(own)) {
            Place = {own, relative};
            return true;
        }
    }
    const std::string own = topSlash + ".Trash-" + uid;
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(Error, "no trash on this file system (" + own + ": " + std::strerror(errno) + ")");
    if (!IsOwnPrivateFolder(own))
        return Fail(Error, "no trash on this file system (" + own + " is not a private folder of this user)");
    Place = {own, relative};
    return true;
}

// The file's name cut so that its info file's name still fits a folder entry, and never inside a
// UTF-8 sequence.
std::string TrashBaseName(const std::string& Name)
{
    const size_t room = MaxEntryName - (sizeof(InfoSuffix) - 1) - 8;  // 8: " (9999)" and spare
    if (Name.size() <= room)
        return Name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(Name[cut]) & 0xC0) == 0x80)
        --cut;
    return Name.substr(0, cut);
}

std::string Candidate(const std::string& Base, int Attempt)
{
    if (Attempt == 0)
        return Base;
    const size_t dot = Base.find_last_of('.');
    const std::string counter = " (" + std::to_string(Attempt + 1) + ")";
    if (dot == std::string::npos || dot == 0)
        return Base + counter;
    return Base.substr(0, dot) + counter + Base.substr(dot);
}

std::string DeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int Fd, const std::string& Text)
{
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Renames without replacing what stands at To: the trash may hold a file whose info file is gone.
int RenameNoReplace(const std::string& From, const std::string& To)
{
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st {};
    if (::lstat(To.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(From.c_str(), To.c_str());
}

}  // namespace

bool MoveToTrash(const std::string& Path, std::string* Error)
{
    if (Path.empty() || Path[0] != '/')
        return Fail(Error, "not a full path");
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return FailErrno(Error);
    if (path == "/")
        return Fail(Error, "the root folder cannot be trashed");
    TTrashPlace place;
    if (!FindTrash(path, st.st_dev, place, Error))
        return false;
    const std::string files = place.Dir + "/files/";
    const std::string info = place.Dir + "/info/";
    if (!MakeFolders(place.Dir + "/files", 0700) || !MakeFolders(place.Dir + "/info", 0700))
        return Fail(Error, "the trash cannot be used (" + place.Dir + ": " + std::strerror(errno) + ")");

    const std::string base = TrashBaseName(path.substr(path.find_last_of('/') + 1));
    const std::string record =
        "[Trash Info]\nPath=" + PercentEncoded(place.PathToKeep) + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const std::string name = Candidate(base, attempt);
        const std::string infoFile = info + name + InfoSuffix;
        // The info file is made first and exclusively: it claims the name, and a trash whose info
        // file could not be written is never left holding the photo without its way back.
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail(Error, "the trash cannot be used (" + infoFile + ": " + std::strerror(errno) + ")");
        }
        const bool written = WriteAll(fd, record) && ::fsync(fd) == 0;
        const int writeErrno = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(infoFile.c_str());
            return Fail(Error, std::string("the trash cannot be used (") + std::strerror(written ? errno : writeErrno) + ")");
        }
        if (RenameNoReplace(path, files + name) == 0)
            return true;
        const int renameErrno = errno;
        ::unlink(infoFile.c_str());
        if (renameErrno == EEXIST || renameErrno == ENOTEMPTY)
            continue;
        errno = renameErrno;
        return FailErrno(Error);
    }
    return Fail(Error, "the trash holds too many entries of this name");
}
