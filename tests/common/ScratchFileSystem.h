// Small file systems of their own for tests that fill a disk, make a folder read-only, need one
// without extended attributes or a real disk format (a camera card's exFAT or FAT, an ext4 disk), and
// the folder checks those tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <linux/loop.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The names a folder holds, sorted.
inline std::vector<std::string> FolderNames(const std::string& Dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(Dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// When a process started, in clock ticks after the machine's start (the 22nd field of its stat);
// 0 when it has ended (a zombie has ended too: it holds nothing any more).
inline unsigned long long ProcessStartTime(pid_t Pid)
{
    std::ifstream file("/proc/" + std::to_string(Pid) + "/stat");
    std::string text;
    std::getline(file, text);
    // The program's name, in parentheses, may hold spaces and parentheses itself.
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string state, skipped;
    fields >> state;
    for (int field = 4; field < 22 && fields >> skipped; ++field) {
    }
    unsigned long long start = 0;
    if (state == "Z" || !(fields >> start))
        return 0;
    return start;
}

// The owner of the scratch folders this process makes, written into their names
// (pixta-image-<pid>-<start>-XXXXXX), so that a later test can tell the leftovers of one that was
// killed from those of one still running, whatever worktree it runs from.
inline std::string ScratchOwnerTag()
{
    const pid_t self = ::getpid();
    return std::to_string(self) + "-" + std::to_string(ProcessStartTime(self));
}

// Where tests make their scratch folders: the temporary folder, and the shared-memory one for a
// second file system beside it.
inline const char* const ScratchParents[] = {"/tmp", "/dev/shm"};

// The names of the scratch folders that tests make, each followed by its owner. A scratch folder is
// made only under one of these, so that every one that a killed test leaves is found again.
namespace scratch {
inline constexpr const char* Image = "pixta-image-";          // a card image and its mount point
inline constexpr const char* Mount = "pixta-mount-";          // a small file system mounted on it
inline constexpr const char* Home = "pixta-test-home-";       // a test program's home
inline constexpr const char* Runtime = "pixta-test-runtime-"; // and its runtime folder
inline constexpr const char* Test = "pixta-test-";            // a test's own folder (TTempDir)
inline constexpr const char* Move = "pixta-move-";            // a move's target on another file system
inline constexpr const char* RunHome = "pixta-run-home-";      // the home of a whole run (scripts/run-home)
}  // namespace scratch

// A fresh folder "<Parent>/<Prefix><owner>-XXXXXX"; empty with errno set when it could not be made.
inline std::string MakeOwnedScratchFolder(const std::string& Parent, const char* Prefix)
{
    std::string templ = Parent + "/" + Prefix + ScratchOwnerTag() + "-XXXXXX";
    return ::mkdtemp(templ.data()) ? templ : std::string();
}

// A fresh folder in Parent with a file system of Type mounted on it (needs the right to mount,
// normally root); unmounted and removed when the object goes.
class TScratchMount {
public:
    TScratchMount(const char* Type, const char* Options, const std::string& Parent = "/tmp")
    {
        FPath = MakeOwnedScratchFolder(Parent, scratch::Mount);
        if (FPath.empty()) {
            FReason = std::strerror(errno);
            return;
        }
        if (::mount(Type, FPath.c_str(), Type, MS_NOSUID | MS_NODEV, Options) == 0)
            FMounted = true;
        else
            FReason = std::string("mount -t ") + Type + ": " + std::strerror(errno);
    }
    ~TScratchMount()
    {
        if (FMounted && ::umount(FPath.c_str()) != 0)
            ::umount2(FPath.c_str(), MNT_DETACH);
        if (!FPath.empty())
            ::rmdir(FPath.c_str());
    }
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& Reason() const { return FReason; }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }
    const std::string& Path() const { return FPath; }
    bool MakeReadOnly() const
    {
        return ::mount(nullptr, FPath.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    std::string FPath;
    std::string FReason;
    bool FMounted = false;
};

// The full path of a system program (also from the sbin folders, which a user's PATH may lack);
// empty when it is not installed.
inline std::string SystemProgram(const std::string& Name)
{
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + Name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a program (argument vector, output discarded) and waits for it; true when it ended with 0.
inline bool RunQuietly(const std::vector<std::string>& Args)
{
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // A daemon it leaves behind (a FUSE file system) must hold none of the test's pipes open.
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The scratch folders of test processes that have ended (a test killed at a timeout, a cancelled
// run): their names carry the owner, and only those whose owner is gone are leftovers. Folders of a
// live owner, and of names without one, are never touched.
// The test programs' own homes and runtime folders are among them: a killed test leaves those too.
inline std::vector<std::string> EndedOwnersScratchFolders(
    std::initializer_list<const char*> Prefixes = {scratch::Image, scratch::Mount, scratch::Home, scratch::Runtime,
                                                   scratch::Test, scratch::Move, scratch::RunHome})
{
    std::vector<std::string> left;
    for (const char* parent : ScratchParents) {
        for (const std::string& name : FolderNames(parent)) {
            for (const char* prefix : Prefixes) {
                if (name.rfind(prefix, 0) != 0)
                    continue;
                // A longer name that begins alike ("pixta-test-home-" after "pixta-test-") reads no
                // owner here: the owner's number comes right after the prefix.
                int pid = 0;
                unsigned long long start = 0;
                char rest[16] = {};
                if (std::sscanf(name.c_str() + std::strlen(prefix), "%d-%llu-%15s", &pid, &start, rest) == 3 && pid > 0 &&
                    start > 0 && ProcessStartTime(pid) != start)
                    left.push_back(std::string(parent) + "/" + name);
            }
        }
    }
    return left;
}

// The mount points at Folder or inside it, the deepest first.
inline std::vector<std::string> MountsIn(const std::string& Folder)
{
    std::vector<std::string> points;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && (point == Folder || point.rfind(Folder + "/", 0) == 0))
            points.push_back(point);
    }
    std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return points;
}

// Takes away what test programs that have ended left of their own folders: their homes and runtime
// folders, the tests' scratch folders and a move's targets on the shared-memory file system, and the
// home of a whole test run that has ended. A
// folder with a file system still mounted in it is left to the card tests, which take the card
// away before it (TakeAwayEndedTestsImages). Every test program runs it first thing.
inline void TakeAwayEndedTestsFolders()
{
    for (const std::string& folder :
         EndedOwnersScratchFolders({scratch::Home, scratch::Runtime, scratch::Test, scratch::Move, scratch::RunHome})) {
        std::error_code ec;
        if (MountsIn(folder).empty())
            std::filesystem::remove_all(folder, ec);
    }
}

// The processes that name a path in Folder among their arguments: the FUSE daemons that serve its
// cards (mount.exfat-fuse and fusefat are given the loop device and the folder to mount on).
inline std::vector<pid_t> ProcessesNaming(const std::string& Folder)
{
    std::vector<pid_t> found;
    for (const std::string& entry : FolderNames("/proc")) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.c_str()));
        if (pid <= 0 || pid == ::getpid())
            continue;
        std::ifstream file("/proc/" + entry + "/cmdline");
        std::string arg;
        while (std::getline(file, arg, '\0'))
            if (arg == Folder || arg.rfind(Folder + "/", 0) == 0) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

// The loop devices bound to an image in Folder ("/dev/loop3").
inline std::vector<std::string> LoopDevicesOf(const std::string& Folder)
{
    std::vector<std::string> devices;
    for (const std::string& name : FolderNames("/sys/block")) {
        if (name.rfind("loop", 0) != 0)
            continue;
        std::ifstream file("/sys/block/" + name + "/loop/backing_file");
        std::string backing;
        if (std::getline(file, backing) && backing.rfind(Folder + "/", 0) == 0)
            devices.push_back("/dev/" + name);
    }
    return devices;
}

// Waits, for a bounded while, until Gone holds; whether it did.
template <typename TGone> bool AwaitCleared(TGone Gone)
{
    for (int i = 0; i < 3000; ++i) {
        if (Gone())
            return true;
        ::usleep(10000);
    }
    return Gone();
}

// Takes away what test processes that have ended left of their images and scratch mounts: the
// mounts (which ends their FUSE daemons; one that does not end is ended), the loop devices and the
// folders with the images. Says on standard output what it took away, so that a run tells of the
// test that was killed. Run in the image turn, where no live test mounts or takes out a card of
// its own except by the turn.
inline void TakeAwayEndedTestsImages()
{
    for (const std::string& folder : EndedOwnersScratchFolders()) {
        std::string said = "Took away what an ended test left in " + folder + ":";
        const std::vector<pid_t> daemons = ProcessesNaming(folder);
        const std::vector<std::string> devices = LoopDevicesOf(folder);
        for (const std::string& point : MountsIn(folder)) {
            if (::umount(point.c_str()) != 0)
                ::umount2(point.c_str(), MNT_DETACH);
            said += " unmounted " + point + ";";
        }
        // Unmounted, a FUSE daemon ends by itself; one hanging on a dead connection is ended.
        const auto ended = [](pid_t Pid) { return ProcessStartTime(Pid) == 0; };
        for (pid_t pid : daemons) {
            if (!AwaitCleared([&] { return ended(pid); }))
                ::kill(pid, SIGKILL);
            AwaitCleared([&] { return ended(pid); });
            said += " FUSE daemon " + std::to_string(pid) + (ended(pid) ? " ended;" : " still running;");
        }
        // Bound to clear themselves once no one holds them; told again in case they were not.
        for (const std::string& device : LoopDevicesOf(folder)) {
            const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::ioctl(fd, LOOP_CLR_FD, 0);
                ::close(fd);
            }
        }
        const bool freed = AwaitCleared([&] { return LoopDevicesOf(folder).empty(); });
        for (const std::string& device : devices)
            said += " loop device " + device + (freed ? " freed;" : " still bound;");
        // Never a folder that still has a file system on it: its files are not the leftovers'.
        std::error_code ec;
        if (MountsIn(folder).empty() && std::filesystem::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec)
            said += " folder and all it held removed.";
        else
            said += " folder kept (" + (ec ? ec.message() : std::string("still mounted")) + ").";
        std::printf("%s\n", said.c_str());
        std::fflush(stdout);
    }
}

// The turn of one test, across the test programs, to have images mounted: tools that read every
// mounted volume (trash-list) misread one test's card while another test mounts or takes out its
// own. Shared by the images one test holds at once; given back with the last of them.
struct TImageTurn {
    int Fd = -1;
    ~TImageTurn()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};
struct TImageTurns {
    std::mutex Lock;
    std::weak_ptr<TImageTurn> Held;
};
inline TImageTurns& ImageTurns()
{
    static TImageTurns turns;
    return turns;
}
inline std::shared_ptr<TImageTurn> TakeImageTurn()
{
    TImageTurns& turns = ImageTurns();
    std::lock_guard<std::mutex> guard(turns.Lock);
    if (std::shared_ptr<TImageTurn> turn = turns.Held.lock())
        return turn;
    auto turn = std::make_shared<TImageTurn>();
    turn->Fd = ::open("/tmp/pixta-image-turn.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (turn->Fd >= 0 && ::flock(turn->Fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    turns.Held = turn;
    return turn;
}
// The turn a parent process holds, handed to this one on descriptor Fd: a program that a test
// starts to mount an image in the test's own turn.
inline std::shared_ptr<TImageTurn> AdoptImageTurn(int Fd)
{
    TImageTurns& turns = ImageTurns();
    std::lock_guard<std::mutex> guard(turns.Lock);
    auto turn = std::make_shared<TImageTurn>();
    turn->Fd = Fd;
    turns.Held = turn;
    return turn;
}

// A disk image of a real format ("ext4", "btrfs", or a camera card's "exfat" and "vfat", read through
// FUSE as this system reads them: exfat-fuse and fusefat) on a loop device, mounted on a fresh folder
// whose files belong to Uid:Gid (a card has no owners of its own; the top folder of the others is
// given to them). Needs root, loop devices and, for the cards, FUSE; Reason() tells what was missing.
// Remount() takes the card out and puts it back, as into another reader. Unmounted, detached and
// removed when it goes.
class TImageMount {
public:
    // MkfsOptions: more for mkfs (an ext4 of small inodes: {"-I", "128"}); Bytes: the image's size.
    TImageMount(const std::string& Type, uid_t Uid, gid_t Gid, const std::vector<std::string>& MkfsOptions = {},
                int64_t Bytes = 16 << 20)
        : FTurn(TakeImageTurn()), FType(Type), FUid(Uid), FGid(Gid)
    {
        TakeAwayEndedTestsImages();
        FFolder = MakeOwnedScratchFolder("/tmp", scratch::Image);
        if (FFolder.empty()) {
            FReason = std::strerror(errno);
            return;
        }
        ::chmod(FFolder.c_str(), 0711);  // the card's users pass through to it
        FImage = FFolder + "/card.img";
        FPath = FFolder + "/card";
        const std::string mkfs = SystemProgram("mkfs." + Type);
        if (mkfs.empty() || (IsCard() && FuseProgram().empty())) {
            FReason = "mkfs." + Type + (IsCard() ? " or " + FuseName() : "") + " is not installed";
            return;
        }
        if (IsCard() && ::access("/dev/fuse", R_OK | W_OK) != 0) {
            FReason = "no FUSE here (/dev/fuse: " + std::string(std::strerror(errno)) + ")";
            return;
        }
        if (::mkdir(FPath.c_str(), 0755) != 0) {
            FReason = FPath + ": " + std::strerror(errno);
            return;
        }
        const int image = ::open(FImage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = image >= 0 && ::ftruncate(image, static_cast<off_t>(Bytes)) == 0;
        if (!sized)
            FReason = FImage + ": " + std::strerror(errno);
        if (image >= 0)
            ::close(image);
        if (!sized)
            return;
        // A btrfs this small keeps data and metadata together (-M).
        std::vector<std::string> command = IsCard()          ? std::vector<std::string>{mkfs}
                                           : Type == "btrfs" ? std::vector<std::string>{mkfs, "-q", "-f", "-M"}
                                                             : std::vector<std::string>{mkfs, "-q", "-F"};
        command.insert(command.end(), MkfsOptions.begin(), MkfsOptions.end());
        command.push_back(FImage);
        const bool made = RunQuietly(command);
        if (!made) {
            FReason = mkfs + " failed";
            return;
        }
        FMounted = Mount();
        if (FMounted && !IsCard() && (::chown(FPath.c_str(), Uid, Gid) != 0 || ::chmod(FPath.c_str(), 0755) != 0))
            FReason = std::string("chown: ") + std::strerror(errno);
    }
    ~TImageMount()
    {
        Unmount();
        if (!FFolder.empty()) {
            ::rmdir(FPath.c_str());
            ::unlink(FImage.c_str());
            ::rmdir(FFolder.c_str());
        }
    }
    TImageMount(const TImageMount&) = delete;
    TImageMount& operator=(const TImageMount&) = delete;

    bool Mounted() const { return FMounted && FReason.empty(); }
    const std::string& Reason() const { return FReason; }
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

    // Takes the file system out and mounts it again at the same place, once everything written is on
    // the image, as into another reader: with another device number. The new loop device is bound
    // while the old one still is, so it has another number; a file system of no device (FUSE without
    // one) would get its freed number again, so small file systems hold that meanwhile. False (with
    // Reason) when it could not be mounted again.
    bool Remount()
    {
        struct stat old {};
        const bool knewOld = ::stat(FPath.c_str(), &old) == 0;
        const std::string oldDevice = FDevice;
        const int loop = AttachLoop();
        const std::string newDevice = FDevice;
        FDevice = oldDevice;
        Unmount();
        FDevice = newDevice;
        std::vector<std::unique_ptr<TScratchMount>> holders;
        for (int i = 0; knewOld && major(old.st_dev) == 0 && i < 64; ++i) {
            holders.push_back(std::make_unique<TScratchMount>("tmpfs", "size=4k", FFolder));
            struct stat held {};
            if (!holders.back()->Mounted() || ::stat(holders.back()->Path().c_str(), &held) != 0 ||
                held.st_dev == old.st_dev)
                break;
        }
        FMounted = loop >= 0 && MountOn(loop);
        return FMounted;
    }

private:
    bool IsCard() const { return FType == "exfat" || FType == "vfat"; }
    std::string FuseName() const { return FType == "exfat" ? "mount.exfat-fuse" : "fusefat"; }
    std::string FuseProgram() const { return SystemProgram(FuseName()); }

    // Mounts the image through a fresh loop device; false with Reason set when it did not.
    bool Mount()
    {
        const int loop = AttachLoop();
        return loop >= 0 && MountOn(loop);
    }

    // Mounts the image through the loop device Loop is open on (FDevice), and closes it.
    bool MountOn(int Loop)
    {
        bool mounted = false;
        if (IsCard()) {
            // As exfat-fuse does by itself: every user may come in, the kernel checking the modes.
            std::string options = "allow_other,default_permissions,uid=" + std::to_string(FUid) +
                                  ",gid=" + std::to_string(FGid);
            // fusefat mounts read-only unless told, and closes everything to others unless given the
            // modes a desktop mounts a FAT card with.
            if (FType == "vfat")
                options = "rw+,umask=022," + options;
            mounted = RunQuietly({FuseProgram(), FDevice, FPath, "-o", options});
            if (!mounted)
                FReason = FuseName() + " " + FDevice + " failed (FUSE or the driver's daemon unavailable)";
        } else {
            mounted = ::mount(FDevice.c_str(), FPath.c_str(), FType.c_str(), MS_NOSUID | MS_NODEV, nullptr) == 0;
            if (!mounted)
                FReason = "mount -t " + FType + " " + FDevice + ": " + std::strerror(errno);
        }
        // The loop device goes by itself once the file system lets go of it (autoclear).
        ::close(Loop);
        return mounted;
    }

    void Unmount()
    {
        if (!FMounted)
            return;
        FMounted = false;
        // A FUSE daemon may still be answering the last calls: a few tries before letting go lazily.
        bool gone = false;
        for (int i = 0; i < 50 && !(gone = ::umount(FPath.c_str()) == 0) && errno == EBUSY; ++i)
            ::usleep(20000);
        if (!gone)
            ::umount2(FPath.c_str(), MNT_DETACH);
        // A FUSE daemon writes what it still holds and ends after the unmount; the loop device is let
        // go (cleared) once it has, and only then is the image whole.
        for (int i = 0; gone && i < 3000 && LoopInUse(); ++i)
            ::usleep(10000);
    }

    bool LoopInUse() const
    {
        const int fd = ::open(FDevice.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct loop_info64 info {};
        const bool bound = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        return bound;
    }

    // Binds the image to a free loop device that detaches itself when the last user closes it; the
    // device's descriptor, or -1 with Reason set.
    int AttachLoop()
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            FReason = std::string("no loop devices here (/dev/loop-control: ") + std::strerror(errno) + ")";
            return -1;
        }
        const int image = ::open(FImage.c_str(), O_RDWR | O_CLOEXEC);
        int loop = -1;
        // Other programs may take the free device between the question and the binding.
        for (int attempt = 0; attempt < 20 && loop < 0 && image >= 0; ++attempt) {
            const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (n < 0) {
                FReason = std::string("no free loop device: ") + std::strerror(errno);
                break;
            }
            FDevice = "/dev/loop" + std::to_string(n);
            loop = ::open(FDevice.c_str(), O_RDWR | O_CLOEXEC);
            if (loop < 0) {
                FReason = FDevice + ": " + std::strerror(errno);
                break;
            }
            struct loop_config config {};
            config.fd = static_cast<__u32>(image);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
                const int error = errno;
                FReason = FDevice + ": " + std::strerror(error);
                ::close(loop);
                loop = -1;
                if (error != EBUSY)
                    break;
                ::usleep(10000);
            }
        }
        if (loop >= 0)
            FReason.clear();
        if (image >= 0)
            ::close(image);
        ::close(control);
        return loop;
    }

    // First: taken before anything is made, given back after everything is gone.
    std::shared_ptr<TImageTurn> FTurn;
    std::string FType;
    uid_t FUid;
    gid_t FGid;
    std::string FFolder, FImage, FPath, FDevice, FReason;
    bool FMounted = false;
};

// Dates a file's last write an hour back, as a leftover of a write killed long ago would be.
inline void AgeByAnHour(const std::string& FileName)
{
    const struct timespec old = {::time(nullptr) - 3600, 0};
    const struct timespec times[2] = {old, old};
    ::utimensat(AT_FDCWD, FileName.c_str(), times, AT_SYMLINK_NOFOLLOW);
}
