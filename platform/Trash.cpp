// Moving a file or folder to the freedesktop trash. The trash is done here rather than through Qt,
// whose trash takes names as text: a photo whose name is not UTF-8 (an old card, another system's
// archive) could not be trashed at all. Names are bytes here from the path to the info file.
//
// A trash folder on a card or disk is opened once, without following a link, checked on its
// descriptor, and every later step (its sub-folders, the info file, the rename) is taken relative to
// that descriptor: a co-user who may rename entries beside it (anyone in a top folder open to all)
// cannot swap a folder of theirs in between the check and the use. The photo's own folder is found
// by its real path, so the way back names where the photo really lay, however the path was typed.
#include "ShellApi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"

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

std::string Joined(const std::string& Dir, const std::string& Name)
{
    return Dir == "/" ? "/" + Name : Dir + "/" + Name;
}

std::string RealPath(const std::string& Path)
{
    char* real = ::realpath(Path.c_str(), nullptr);
    if (!real)
        return {};
    std::string out = real;
    std::free(real);
    return out;
}

// Where the thing to trash really is: its real folder (no link, no "." or "..", no doubled slash),
// that folder opened, and the entry's own name, which is kept as it is (a link is trashed as a link).
struct TSource {
    std::string Folder;  // real path
    std::string Name;
    TFd FolderFd;
    struct stat Entry {};
};

bool FindSource(const std::string& Path, TSource& Source, std::string* Error)
{
    if (Path.empty() || Path[0] != '/')
        return Fail(Error, "not a full path");
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name == "." || name == "..") {
        // The path names a folder by a step: the folder it reaches is what goes.
        path = RealPath(path);
        if (path.empty())
            return FailErrno(Error);
        name = path.substr(path.find_last_of('/') + 1);
    }
    if (name.empty())
        return Fail(Error, "the root folder cannot be trashed");
    Source.Folder = RealPath(ParentOf(path));
    if (Source.Folder.empty())
        return FailErrno(Error);
    Source.Name = name;
    Source.FolderFd = TFd(::open(Source.Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int folder = Source.FolderFd.Get();
    if (folder < 0 || ::fstatat(folder, name.c_str(), &Source.Entry, AT_SYMLINK_NOFOLLOW) != 0)
        return FailErrno(Error);
    return true;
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

// Opens the folder Name inside Dir, making it (closed to others) when it is missing; a link there is
// never followed. The descriptor is invalid, with errno set, when that fails.
TFd OpenFolderIn(int Dir, const char* Name)
{
    if (::mkdirat(Dir, Name, 0700) != 0 && errno != EEXIST)
        return TFd();
    return TFd(::openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool OwnFolder(int Fd, struct stat& St)
{
    return ::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == ::geteuid();
}

// Whether the file system keeps the modes it is given. Cards formatted FAT or exFAT have no room for
// them: the mount options fix every folder's mode, and a chmod is refused or does not take. A folder
// of ours whose mode does take is put back as it was.
bool KeepsModes(int Fd, const struct stat& St)
{
    const mode_t mode = St.st_mode & 07777;
    if (::fchmod(Fd, mode & ~mode_t(0077)) != 0)
        return errno != EPERM && errno != EOPNOTSUPP;
    struct stat after {};
    if (::fstat(Fd, &after) != 0 || (after.st_mode & 0077) != 0)
        return false;
    ::fchmod(Fd, mode);
    return true;
}

// A folder that is ours to use as a trash: a real folder (checked on the descriptor, which was opened
// without following a link), owned by this user, closed to others where the file system can close it.
bool IsOwnPrivateFolder(int Fd)
{
    struct stat st {};
    return OwnFolder(Fd, st) && ((st.st_mode & 0077) == 0 || !KeepsModes(Fd, st));
}

// The top folder of the file system that holds Dir (a real folder): the last ancestor on its device.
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
    std::string Dir;        // holds files/ and info/; for messages only
    TFd DirFd;              // the folder itself
    std::string PathToKeep;  // what the info file records: absolute, or relative to the top folder
};

// The home trash when the file lies on its file system, else the trash at the top of the file's
// own: a shared ".Trash" holding one folder per user when only root may rename in it (its owner
// could rename anything in it, sticky bit or not), or ".Trash-<uid>". A file never crosses file
// systems on its way to the trash, so trashing never copies.
bool FindTrash(const TSource& Source, TTrashPlace& Place, std::string* Error)
{
    const std::string real = Joined(Source.Folder, Source.Name);
    const dev_t device = Source.Entry.st_dev;
    std::string dataHome;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
        dataHome = x;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        dataHome = std::string(home) + "/.local/share";
    if (!dataHome.empty() && MakeFolders(dataHome, 0700)) {
        struct stat st {};
        if (::stat(dataHome.c_str(), &st) == 0 && st.st_dev == device) {
            // The user's own data folder: a link the user made in it is followed.
            const std::string dir = dataHome + "/Trash";
            if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
                return Fail(Error, "the trash cannot be used (" + dir + ": " + std::strerror(errno) + ")");
            Place = {dir, TFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), real};
            if (!Place.DirFd.Valid())
                return Fail(Error, "the trash cannot be used (" + dir + ": " + std::strerror(errno) + ")");
            if (!OwnFolder(Place.DirFd.Get(), st))
                return Fail(Error, "the trash cannot be used (" + dir + " is not a folder of this user)");
            if (st.st_dev != device)
                return Fail(Error, "the trash cannot be used (" + dir + " lies on another file system)");
            return true;
        }
    }
    const std::string top = MountTop(Source.Folder, device);
    const TFd topFd(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.Valid())
        return Fail(Error, "no trash on this file system (" + top + ": " + std::strerror(errno) + ")");
    const std::string relative = real.substr(top == "/" ? 1 : top.size() + 1);
    const std::string uid = std::to_string(::geteuid());

    const TFd shared(::openat(topFd.Get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared.Valid() && ::fstat(shared.Get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
        (st.st_mode & S_ISVTX)) {
        TFd own = OpenFolderIn(shared.Get(), uid.c_str());
        if (own.Valid() && IsOwnPrivateFolder(own.Get())) {
            Place = {Joined(top, ".Trash/" + uid), std::move(own), relative};
            return true;
        }
    }
    const std::string ownName = ".Trash-" + uid;
    const std::string ownPath = Joined(top, ownName);
    TFd own = OpenFolderIn(topFd.Get(), ownName.c_str());
    if (!own.Valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            return Fail(Error, "no trash on this file system (" + ownPath + " is not a private folder of this user)");
        return Fail(Error, "no trash on this file system (" + ownPath + ": " + std::strerror(errno) + ")");
    }
    if (!IsOwnPrivateFolder(own.Get()))
        return Fail(Error, "no trash on this file system (" + ownPath + " is not a private folder of this user)");
    Place = {ownPath, std::move(own), relative};
    return true;
}

bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence a byte leads; 1 for a byte that leads none.
size_t SequenceLength(char C)
{
    const unsigned char c = static_cast<unsigned char>(C);
    return c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
}

// The file's name cut so that its info file's name still fits a folder entry. A cut never splits a
// UTF-8 sequence; bytes that are no UTF-8 (Latin-1 letters and symbols) are cut where the room ends.
std::string TrashBaseName(const std::string& Name)
{
    const size_t room = MaxEntryName - (sizeof(InfoSuffix) - 1) - 8;  // 8: " (9999)" and spare
    if (Name.size() <= room)
        return Name;
    size_t cut = room;
    if (IsContinuation(Name[cut])) {
        // The byte that leads the run of continuation bytes the cut falls in, at most three back.
        size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && IsContinuation(Name[lead - 1]))
            --lead;
        if (lead > 0) {
            --lead;
            const size_t length = SequenceLength(Name[lead]);
            bool whole = length > 1 && lead + length > cut && lead + length <= Name.size();
            for (size_t i = lead + 1; whole && i < lead + length; ++i)
                whole = IsContinuation(Name[i]);
            if (whole && lead > 0)
                cut = lead;
        }
    }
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
int RenameNoReplace(int FromDir, const std::string& From, int ToDir, const std::string& To)
{
    if (::renameat2(FromDir, From.c_str(), ToDir, To.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag (FUSE file systems of cards): look, then rename inside the
    // trash folder that this user alone writes to.
    struct stat st {};
    if (::fstatat(ToDir, To.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(FromDir, From.c_str(), ToDir, To.c_str());
}

}  // namespace

bool MoveToTrash(const std::string& Path, std::string* Error)
{
    TSource source;
    if (!FindSource(Path, source, Error))
        return false;
    TTrashPlace place;
    if (!FindTrash(source, place, Error))
        return false;
    const TFd files = OpenFolderIn(place.DirFd.Get(), "files");
    const TFd info = files.Valid() ? OpenFolderIn(place.DirFd.Get(), "info") : TFd();
    struct stat st {};
    if (!info.Valid())
        return Fail(Error, "the trash cannot be used (" + place.Dir + ": " + std::strerror(errno) + ")");
    if (!OwnFolder(files.Get(), st) || !OwnFolder(info.Get(), st))
        return Fail(Error, "the trash cannot be used (" + place.Dir + " holds folders of another user)");

    const std::string base = TrashBaseName(source.Name);
    const std::string record =
        "[Trash Info]\nPath=" + PercentEncoded(place.PathToKeep) + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const std::string name = Candidate(base, attempt);
        const std::string infoName = name + InfoSuffix;
        // The info file is made first and exclusively: it claims the name, and a trash whose info
        // file could not be written is never left holding the photo without its way back.
        const int fd =
            ::openat(info.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail(Error, "the trash cannot be used (" + place.Dir + "/info/" + infoName + ": " +
                                   std::strerror(errno) + ")");
        }
        const bool written = WriteAll(fd, record) && ::fsync(fd) == 0;
        const int writeErrno = errno;
        if (::close(fd) != 0 || !written) {
            const int reason = written ? errno : writeErrno;
            ::unlinkat(info.Get(), infoName.c_str(), 0);
            return Fail(Error, std::string("the trash cannot be used (") + std::strerror(reason) + ")");
        }
        if (RenameNoReplace(source.FolderFd.Get(), source.Name, files.Get(), name) == 0)
            return true;
        const int renameErrno = errno;
        ::unlinkat(info.Get(), infoName.c_str(), 0);
        if (renameErrno == EEXIST || renameErrno == ENOTEMPTY)
            continue;
        errno = renameErrno;
        return FailErrno(Error);
    }
    return Fail(Error, "the trash holds too many entries of this name");
}
