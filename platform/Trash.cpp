// Moving a file or folder to the freedesktop trash. The trash is done here rather than through Qt,
// whose trash takes names as text: a photo whose name is not UTF-8 (an old card, another system's
// archive) could not be trashed at all. Names are bytes here from the path to the info file.
//
// A co-user may rename entries on the photo's path (anyone in a top folder open to all, or the owner
// of a folder above the photo) and on the trash's (a top folder open to all). So once the photo's
// real path is taken, nothing is followed: its folder is opened step by step without following a
// link and checked on its descriptor against what the list showed; the top of its mount is climbed
// to from that descriptor; the trash folder is opened once, without following a link, and checked;
// and every later step (its sub-folders, the info file, the rename) is taken relative to those
// descriptors. The file that moves is checked before and after the rename to be the listed one.
#include "ShellApi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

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

std::string SystemError(int Code) { return std::strerror(Code); }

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

// The names of a full path, in order.
std::vector<std::string> StepsOf(const std::string& Path)
{
    std::vector<std::string> steps;
    size_t start = 0;
    while (start < Path.size()) {
        const size_t end = std::min(Path.find('/', start), Path.size());
        if (end > start)
            steps.push_back(Path.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

// Steps [First, Last) joined by "/".
std::string JoinedSteps(const std::vector<std::string>& Steps, size_t First, size_t Last)
{
    std::string out;
    for (size_t i = First; i < Last; ++i)
        out += (i > First ? "/" : "") + Steps[i];
    return out;
}

// Opens the folder that Steps [First, Last) lead to from the folder From, one step at a time and
// following no link: a link or a file standing on the way fails it (ENOTDIR or ELOOP).
TFd OpenFolderBelow(int From, const std::vector<std::string>& Steps, size_t First, size_t Last)
{
    TFd at(::openat(From, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = First; at.Valid() && i < Last; ++i)
        at = TFd(::openat(at.Get(), Steps[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return at;
}

bool IdOf(int Fd, TFileId& Id)
{
    struct stat st {};
    if (::fstat(Fd, &st) != 0)
        return false;
    Id = FileIdOf(st);
    return true;
}

// The mount that holds Path, or would hold it once made: that of its nearest folder that exists
// (links followed: this is the user's own data folder).
bool MountIdOfPath(const std::string& Path, uint64_t& Id)
{
    for (std::string at = Path;; at = ParentOf(at)) {
        const TFd fd(::open(at.c_str(), O_PATH | O_CLOEXEC));
        if (fd.Valid())
            return MountIdOf(fd.Get(), Id);
        if (errno != ENOENT || at == "/")
            return false;
    }
}

// 1 when Name in Dir (Dir itself for "") is the root folder of a mount, 0 when not, -1 when the
// kernel does not tell.
int IsMountRoot(int Dir, const char* Name)
{
    struct statx sx {};
    if (::statx(Dir, Name, (*Name ? 0 : AT_EMPTY_PATH) | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0 ||
        !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return -1;
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? 1 : 0;
}

// The folders one delete made, taken away again (those still empty) when it fails: a delete that
// fails leaves nothing behind.
class TMadeFolders {
public:
    TMadeFolders() = default;
    TMadeFolders(const TMadeFolders&) = delete;
    TMadeFolders& operator=(const TMadeFolders&) = delete;
    ~TMadeFolders()
    {
        if (FKept)
            return;
        for (auto made = FMade.rbegin(); made != FMade.rend(); ++made)
            ::unlinkat(made->Parent.Valid() ? made->Parent.Get() : AT_FDCWD, made->Name.c_str(), AT_REMOVEDIR);
    }
    // Name was made in the open folder Parent.
    void Add(int Parent, const std::string& Name)
    {
        TFd parent(::fcntl(Parent, F_DUPFD_CLOEXEC, 0));
        if (parent.Valid())
            FMade.push_back({std::move(parent), Name});
    }
    // FullPath was made by its path.
    void Add(const std::string& FullPath) { FMade.push_back({TFd(), FullPath}); }
    void Keep() { FKept = true; }

private:
    struct TMade {
        TFd Parent;  // none: Name is a full path
        std::string Name;
    };
    std::vector<TMade> FMade;
    bool FKept = false;
};

// Where the thing to trash is: its real folder (no link, no "." or "..", no doubled slash), that
// folder opened, and the entry's own name, which is kept as it is (a link is trashed as a link).
struct TSource {
    std::string Folder;  // real path
    std::vector<std::string> FolderSteps;
    std::string Name;
    TFd FolderFd;
    TFileId FolderId;
    uint64_t Mount = 0;
    // The entry, held open from its check to the check after the move: a card's file keeps the number
    // it was checked with only while it is held.
    TFd EntryFd;
    struct stat Entry {};
};

// A refusal because the list no longer shows what is there: the reason says so and what helps.
bool OutOfDate(std::string* Error, bool* ListOutOfDate, const std::string& What)
{
    if (ListOutOfDate)
        *ListOutOfDate = true;
    return Fail(Error, What + "; " + ListOutOfDateText);
}

bool FindSource(const std::string& Path, const TListedFile* Listed, TSource& Source, std::string* Error,
                bool* ListOutOfDate)
{
    if (Path.empty() || Path[0] != '/')
        return Fail(Error, "not a full path");
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name == "." || name == "..") {
        // The path names a folder by a step: the folder it reaches is what goes.
        path = RealPathOf(path);
        if (path.empty())
            return Fail(Error, SystemError(errno));
        name = path.substr(path.find_last_of('/') + 1);
    }
    if (name.empty())
        return Fail(Error, "the root folder cannot be trashed");
    Source.Folder = RealPathOf(ParentOf(path));
    if (Source.Folder.empty())
        return Fail(Error, "its folder cannot be reached (" + ParentOf(path) + ": " + SystemError(errno) + ")");
    Source.Name = name;
    Source.FolderSteps = StepsOf(Source.Folder);
    // The real path was taken by its names; from here on no link is followed, so a link put on the
    // path meanwhile fails the open, and another folder put there fails the checks below.
    const TFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.Valid())
        Source.FolderFd = OpenFolderBelow(root.Get(), Source.FolderSteps, 0, Source.FolderSteps.size());
    if (!Source.FolderFd.Valid()) {
        const int code = errno;
        return Fail(Error, "its folder changed while it was opened (" + Source.Folder + ": " +
                               (code == ENOTDIR || code == ELOOP ? "a link or a file stands on its path now"
                                                                 : SystemError(code)) +
                               ")");
    }
    if (!IdOf(Source.FolderFd.Get(), Source.FolderId) || !MountIdOf(Source.FolderFd.Get(), Source.Mount))
        return Fail(Error, "its folder cannot be examined (" + Source.Folder + ": " + SystemError(errno) + ")");
    TFolderSeen folder;
    if (Listed && !SeeFolder(Source.FolderFd.Get(), Source.Folder, folder))
        return Fail(Error, "its folder cannot be examined (" + Source.Folder + ": " + SystemError(errno) + ")");
    if (Listed && !IsSameFolderAsSeen(Listed->Folder, folder))
        return OutOfDate(Error, ListOutOfDate,
                         "its folder is not the one the list showed (the path leads to " + Source.Folder + " now)");
    Source.EntryFd = TFd(::openat(Source.FolderFd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!Source.EntryFd.Valid() || ::fstat(Source.EntryFd.Get(), &Source.Entry) != 0)
        return Fail(Error, SystemError(errno));
    TFileSeen entry;
    if (Listed && !SeeFile(Source.EntryFd.Get(), "", folder.Folder.NumbersKept, entry))
        return Fail(Error, SystemError(errno));
    if (Listed && !IsFileOrItsRewrite(Listed->Entry, entry, Joined(Source.Folder, name)))
        return OutOfDate(Error, ListOutOfDate,
                         "it is not the file the list showed (it was replaced or moved since the list was read)");
    if (IsMountRoot(Source.FolderFd.Get(), name.c_str()) == 1)
        return Fail(Error,
                    Joined(Source.Folder, name) + " is a mount point: a whole file system cannot go to the trash");
    return true;
}

// The root folder of the mount that holds the source's folder: its trash is the one the desktop
// lists for files there. It is climbed to from the folder's descriptor, one ".." at a time, to
// where the kernel says a mount begins; a btrfs subvolume, which has a device number of its own but
// is no mount, is climbed past.
struct TTop {
    std::string Path;      // for messages
    std::string Relative;  // the source's path below the top, as the info file records it
    TFd Fd;
};

bool FindTop(const TSource& Source, TTop& Top, std::string* Error)
{
    const std::vector<std::string>& steps = Source.FolderSteps;
    TFd at(::openat(Source.FolderFd.Get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    size_t up = 0;
    for (;;) {
        if (!at.Valid())
            return Fail(Error, "no trash on this file system (climbing from " + Source.Folder + ": " +
                                   SystemError(errno) + ")");
        const int root = IsMountRoot(at.Get(), "");
        if (root < 0)
            return Fail(Error, "no trash on this file system (the system does not tell where the mount of " +
                                   Source.Folder + " begins)");
        // The process's root folder ends the climb even where it is no mount's (a changed root).
        if (root == 1 || up == steps.size())
            break;
        at = TFd(::openat(at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        ++up;
    }
    const size_t below = steps.size() - up;
    Top.Path = "/" + JoinedSteps(steps, 0, below);
    // The climb counts on the folder's real path: it must still lead from this top to the folder,
    // on the top's mount, or the way back would name another place.
    const TFd again = OpenFolderBelow(at.Get(), steps, below, steps.size());
    TFileId reached;
    uint64_t topMount = 0;
    if (!again.Valid() || !IdOf(again.Get(), reached) || !(reached == Source.FolderId) ||
        !MountIdOf(at.Get(), topMount) || topMount != Source.Mount)
        return Fail(Error, "its folder moved while the top of its file system was sought (" + Source.Folder + ")");
    Top.Relative = below == steps.size() ? Source.Name : JoinedSteps(steps, below, steps.size()) + "/" + Source.Name;
    Top.Fd = std::move(at);
    return true;
}

// Creates Dir and its missing parents with Mode; true when it is a folder afterwards. The folders
// it made are noted in Made.
bool MakeFolders(const std::string& Dir, mode_t Mode, TMadeFolders& Made)
{
    struct stat st {};
    if (::stat(Dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    if (Dir != "/" && !MakeFolders(ParentOf(Dir), 0700, Made))
        return false;
    if (::mkdir(Dir.c_str(), Mode) == 0) {
        Made.Add(Dir);
        return true;
    }
    return errno == EEXIST;
}

// Opens the folder Name inside Dir, making it (closed to others) when it is missing; a link there is
// never followed. The descriptor is invalid, with errno set, when that fails.
TFd OpenFolderIn(int Dir, const char* Name, TMadeFolders& Made)
{
    if (::mkdirat(Dir, Name, 0700) == 0)
        Made.Add(Dir, Name);
    else if (errno != EEXIST)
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
    // FAT through the kernel refuses a mode it cannot keep (EPERM); through fusefat the call is not
    // there at all (ENOSYS).
    if (::fchmod(Fd, mode & ~mode_t(0077)) != 0)
        return errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS;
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

struct TTrashPlace {
    std::string Dir;         // holds files/ and info/; for messages only
    TFd DirFd;               // the folder itself
    std::string PathToKeep;  // what the info file records: absolute, or relative to the top folder
};

std::string DataHome()
{
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
        return x;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return {};
}

// The home trash when it lies on the mount that holds the file, else the trash at the top of that
// mount: a shared ".Trash" holding one folder per user when only root may rename in it (its owner
// could rename anything in it, sticky bit or not), or ".Trash-<uid>". A file never leaves its mount
// on its way to the trash, so trashing never copies.
bool FindTrash(const TSource& Source, TTrashPlace& Place, TMadeFolders& Made, std::string* Error)
{
    const std::string dataHome = DataHome();
    uint64_t homeMount = 0;
    if (!dataHome.empty() && MountIdOfPath(dataHome + "/Trash", homeMount) && homeMount == Source.Mount) {
        // The user's own data folder: a link the user made in it is followed.
        const std::string dir = dataHome + "/Trash";
        if (!MakeFolders(dataHome, 0700, Made))
            return Fail(Error, "the trash cannot be used (making " + dataHome + ": " + SystemError(errno) + ")");
        if (::mkdir(dir.c_str(), 0700) == 0)
            Made.Add(dir);
        else if (errno != EEXIST)
            return Fail(Error, "the trash cannot be used (making " + dir + ": " + SystemError(errno) + ")");
        Place = {dir, TFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), Joined(Source.Folder, Source.Name)};
        if (!Place.DirFd.Valid())
            return Fail(Error, "the trash cannot be used (opening " + dir + ": " + SystemError(errno) + ")");
        struct stat st {};
        if (!OwnFolder(Place.DirFd.Get(), st))
            return Fail(Error, "the trash cannot be used (" + dir + " is not a folder of this user)");
        uint64_t mount = 0;
        if (!MountIdOf(Place.DirFd.Get(), mount) || mount != Source.Mount)
            return Fail(Error, "the trash cannot be used (" + dir + " lies on another mount)");
        return true;
    }
    TTop top;
    if (!FindTop(Source, top, Error))
        return false;
    const std::string uid = std::to_string(::geteuid());

    const TFd shared(::openat(top.Fd.Get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared.Valid() && ::fstat(shared.Get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
        (st.st_mode & S_ISVTX)) {
        TFd own = OpenFolderIn(shared.Get(), uid.c_str(), Made);
        if (own.Valid() && IsOwnPrivateFolder(own.Get())) {
            Place = {Joined(top.Path, ".Trash/" + uid), std::move(own), top.Relative};
            return true;
        }
    }
    const std::string ownName = ".Trash-" + uid;
    const std::string ownPath = Joined(top.Path, ownName);
    TFd own = OpenFolderIn(top.Fd.Get(), ownName.c_str(), Made);
    if (!own.Valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            return Fail(Error, "no trash on this file system (" + ownPath + " is not a private folder of this user)");
        return Fail(Error, "no trash on this file system (" + ownPath + ": " + SystemError(errno) + ")");
    }
    if (!IsOwnPrivateFolder(own.Get()))
        return Fail(Error, "no trash on this file system (" + ownPath + " is not a private folder of this user)");
    Place = {ownPath, std::move(own), top.Relative};
    return true;
}

// Opens the trash's folder Name ("files" or "info"), making it when missing; the reason of a
// failure names the folder and the step.
bool OpenTrashFolder(const TTrashPlace& Place, const char* Name, TFd& Folder, TMadeFolders& Made, std::string* Error)
{
    const std::string path = Place.Dir + "/" + Name;
    Folder = OpenFolderIn(Place.DirFd.Get(), Name, Made);
    if (!Folder.Valid()) {
        const int code = errno;
        struct stat st {};
        if (code != EEXIST && ::fstatat(Place.DirFd.Get(), Name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            return Fail(Error, "the trash cannot be used (opening " + path + ": it is " +
                                   (S_ISLNK(st.st_mode) ? "a link" : "a file") + ", not a folder)");
        return Fail(Error, "the trash cannot be used (making or opening " + path + ": " + SystemError(code) + ")");
    }
    struct stat st {};
    if (!OwnFolder(Folder.Get(), st))
        return Fail(Error, "the trash cannot be used (" + path + " is a folder of another user)");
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

// Why the rename into the trash failed, with the step.
std::string MoveFailure(int Code, const TSource& Source, int Files, const std::string& FilesPath)
{
    std::string reason = "moving it into " + FilesPath + ": " + SystemError(Code);
    struct stat files {};
    struct statfs fs {};
    if (Code == EXDEV && ::fstat(Files, &files) == 0 && files.st_dev != Source.Entry.st_dev &&
        ::fstatfs(Files, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC)
        reason += " (it lies in another btrfs subvolume than this trash; a trash inside its subvolume would be "
                  "listed nowhere, so it stays where it is)";
    return reason;
}

}  // namespace

const char* const ListOutOfDateText = "the list is out of date: press F5 to read it again";

bool MoveToTrash(const std::string& Path, std::string* Error, const TListedFile* Listed, bool* ListOutOfDate)
{
    if (ListOutOfDate)
        *ListOutOfDate = false;
    TSource source;
    if (!FindSource(Path, Listed, source, Error, ListOutOfDate))
        return false;
    TMadeFolders made;
    TTrashPlace place;
    if (!FindTrash(source, place, made, Error))
        return false;
    TFd files, info;
    if (!OpenTrashFolder(place, "files", files, made, Error) || !OpenTrashFolder(place, "info", info, made, Error))
        return false;
    const std::string filesPath = place.Dir + "/files";

    const std::string base = TrashBaseName(source.Name);
    const std::string record =
        "[Trash Info]\nPath=" + PercentEncoded(place.PathToKeep) + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const std::string name = Candidate(base, attempt);
        const std::string infoName = name + InfoSuffix;
        const std::string infoPath = place.Dir + "/info/" + infoName;
        // The info file is made first and exclusively: it claims the name, and a trash whose info
        // file could not be written is never left holding the photo without its way back.
        const int fd =
            ::openat(info.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail(Error, "the trash cannot be used (making " + infoPath + ": " + SystemError(errno) + ")");
        }
        const bool written = WriteAll(fd, record) && ::fsync(fd) == 0;
        const int writeErrno = errno;
        if (::close(fd) != 0 || !written) {
            const int reason = written ? errno : writeErrno;
            ::unlinkat(info.Get(), infoName.c_str(), 0);
            return Fail(Error, "the trash cannot be used (writing " + infoPath + ": " + SystemError(reason) + ")");
        }
        if (RenameNoReplace(source.FolderFd.Get(), source.Name, files.Get(), name) != 0) {
            const int renameErrno = errno;
            ::unlinkat(info.Get(), infoName.c_str(), 0);
            if (renameErrno == EEXIST || renameErrno == ENOTEMPTY)
                continue;
            return Fail(Error, MoveFailure(renameErrno, source, files.Get(), filesPath));
        }
        // Whoever may write in the file's own folder could have put another file in its place
        // between the check and the rename: what moved is looked at in this user's own trash.
        struct stat moved {};
        if (::fstatat(files.Get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
            FileIdOf(moved) == FileIdOf(source.Entry)) {
            made.Keep();
            return true;
        }
        // Its info file names the file's place, which that file never held.
        ::unlinkat(info.Get(), infoName.c_str(), 0);
        if (RenameNoReplace(files.Get(), name, source.FolderFd.Get(), source.Name) == 0)
            return Fail(Error, "another file took its place while it was moved to the trash; that file was put back");
        made.Keep();
        return Fail(Error, "another file took its place while it was moved to the trash; that file lies in " +
                               place.Dir + "/files/" + name);
    }
    return Fail(Error, "the trash holds too many entries of this name");
}
