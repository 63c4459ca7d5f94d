// Test helpers.
#include "TestUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Files.h"
#include "Graphics.h"
#include "ScratchFileSystem.h"

namespace {
// Shared test helpers, used mostly as one-shot set-up calls or as scoped objects whose destructors
// undo what their constructors did. PrepareTestRuntimeDir makes one runtime folder per process,
// and only the process that made it removes it at exit. InitTestProcess runs the module steps and
// then every hook added so far, in the order they were added. TGrowingFile and
// RewriteInPlaceKeepingTimes stand in for another program writing a file. UseSettledClock and
// TSettlingClock each install clock functions through SetSettlingClock, each call replacing the
// last. The hook list is a function-local static, built on first use, so it is ready for a hook
// added at any point.
std::vector<TInitHook>& Hooks()
{
    static std::vector<TInitHook> hooks;
    return hooks;
}
}  // namespace

void PrepareTestRuntimeDir()
{
    // Every test process makes one: it goes when the process ends, or a few suite runs leave
    // thousands of folders in /tmp. A child that forked and exits normally leaves it alone.
    static std::string made;
    static pid_t owner = 0;
    // A second call keeps the first folder; when making it failed, made stays empty and a later
    // call tries again.
    if (!made.empty())
        return;
    // Owned by name, as the home is: PrepareTestHome takes a killed program's away.
    made = MakeOwnedScratchFolder("/tmp", scratch::Runtime);
    if (made.empty())
        return;
    // A forked child inherits both the exit handler and this static, but gets a different pid, so
    // its exit leaves the folder alone.
    owner = ::getpid();
    setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        if (::getpid() == owner)
            std::filesystem::remove_all(made, ec);
    });
}

bool AddTestInitHook(TInitHook Hook)
{
    // Duplicates are kept and run twice.
    Hooks().push_back(Hook);
    // Always true, whatever the hook.
    return true;
}

void InitTestProcess()
{
    // The settled clock is in place before any hook runs.
    RegisterPlatformPictureFormats();
    UseSettledClock();
    for (TInitHook h : Hooks())
        h();
}

TTempDir::TTempDir() : TTempDir("/tmp", scratch::Test) {}

// When the folder cannot be made, FPath stays empty and the destructor removes nothing.
TTempDir::TTempDir(const std::string& Parent, const char* Prefix) : FPath(MakeOwnedScratchFolder(Parent, Prefix)) {}

TTempDir::~TTempDir()
{
    std::error_code ec;
    if (!FPath.empty())
        std::filesystem::remove_all(FPath, ec);
}

std::string TTempDir::File(const std::string& Name) const { return FPath + "/" + Name; }

bool WaitUntil(const std::function<bool()>& Done, int Ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Done()) {
        // Past the deadline Done is asked once more, so a condition that came true during the last
        // sleep still counts; with Ms 0, Done is asked twice.
        if (std::chrono::steady_clock::now() > deadline)
            return Done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool RewriteInPlaceKeepingTimes(const std::string& Path, size_t At, const std::vector<uint8_t>& Bytes, bool BothTimes)
{
    // These times are taken before the write so they can be set back afterwards.
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0)
        return false;
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = ::pwrite(fd, Bytes.data(), Bytes.size(), static_cast<off_t>(At)) == static_cast<ssize_t>(Bytes.size());
    // An access time left alone is given all the same, as the write left it: exfat-fuse takes no last
    // write given without an access time beside it, and keeps the one the write gave.
    struct stat written {};
    done = done && ::fstat(fd, &written) == 0;
    // The first entry is the access time and the second the last write.
    const struct timespec times[2] = {BothTimes ? st.st_atim : written.st_atim, st.st_mtim};
    done = done && ::futimens(fd, times) == 0;
    ::close(fd);
    struct stat after {};
    // A write that reaches past the end grows the file and fails the size check even when every
    // step succeeded.
    return done && ::stat(Path.c_str(), &after) == 0 && after.st_size == st.st_size &&
           after.st_mtim.tv_sec == st.st_mtim.tv_sec && after.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
}

bool HaveProgram(const std::string& Name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string p(path);
    size_t start = 0;
    // The test is <= so that an empty entry after a trailing colon is tried: for "a:" the second
    // entry gives "/Name".
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string candidate = p.substr(start, end - start) + "/" + Name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

TScopedEnv::TScopedEnv(const char* Name, const std::string& Value) : FName(Name)
{
    // Only a variable that was unset is removed again; one set to the empty string is restored to
    // empty.
    if (const char* old = std::getenv(Name)) {
        FHad = true;
        FOld = old;
    }
    ::setenv(Name, Value.c_str(), 1);
}

TScopedEnv::~TScopedEnv()
{
    if (FHad)
        ::setenv(FName.c_str(), FOld.c_str(), 1);
    else
        ::unsetenv(FName.c_str());
}

long long ThreadBytesRead()
{
    std::FILE* f = std::fopen("/proc/thread-self/io", "r");
    if (!f)
        return -1;
    long long value = -1;
    char key[64];
    long long v = 0;
    // Pairs are read until the key "rchar:" is found; a file without it gives -1.
    while (std::fscanf(f, "%63s %lld", key, &v) == 2)
        if (std::string(key) == "rchar:") {
            value = v;
            break;
        }
    std::fclose(f);
    return value;
}

std::string HugePageAdvice(const void* Address)
{
    const auto at = reinterpret_cast<uintptr_t>(Address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        // An entry starts with its range ("7f12a000-7f12c000 rw-p ..."); its fields follow.
        if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2) {
            // Each range line resets inside, so only the VmFlags line of the mapping that holds
            // Address is looked at.
            inside = at >= start && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            std::string flag;
            while (flags >> flag)
                if (flag == "hg" || flag == "nh")
                    return flag;
            // The first VmFlags line of that mapping decides; one with neither flag gives "".
            return "";
        }
    }
    return "";
}

std::string MappingAccess(const void* Address)
{
    const auto at = reinterpret_cast<uintptr_t>(Address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0;
        char access[5] = {};
        // %4s reads at most four characters, leaving the terminating null inside the five-byte
        // buffer.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, access) == 3 && at >= start && at < end)
            return access;
    }
    return "";
}

bool KernelTellsHugePageAdvice()
{
    const size_t bytes = size_t{4} << 20;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    // Both are needed: madvise must accept the advice and smaps must then show "hg". The block is
    // unmapped either way.
    const bool told = ::madvise(block, bytes, MADV_HUGEPAGE) == 0 && HugePageAdvice(block) == "hg";
    ::munmap(block, bytes);
    return told;
}

namespace {

bool WriteAllTo(int Fd, const uint8_t* Data, size_t Count)
{
    while (Count > 0) {
        const ssize_t n = ::write(Fd, Data, Count);
        // The loop stops at the first write that returns zero or less, which leaves the rest
        // unwritten.
        if (n <= 0)
            return false;
        Data += n;
        Count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// FWhole is declared before FWritten, so the clamp reads the moved-in vector; a Part beyond its
// size writes everything, and the file is finished at once.
TGrowingFile::TGrowingFile(const std::string& Path, std::vector<uint8_t> Whole, size_t Part, bool ByPieces)
    : FPath(Path), FWhole(std::move(Whole)), FWritten(std::min(Part, FWhole.size()))
{
    FFd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FFd >= 0)
        WriteAllTo(FFd, FWhole.data(), FWritten);
    // With ByPieces the descriptor is closed after the first part, so each later piece reopens the
    // file by name.
    if (ByPieces || Finished()) {
        ::close(FFd);
        FFd = -1;
    }
}

TGrowingFile::~TGrowingFile()
{
    if (FFd >= 0)
        ::close(FFd);
}

void TGrowingFile::WritePiece(size_t Count)
{
    if (Finished())
        return;
    // With 10 bytes in all, 7 written and Count 5, only 3 are written.
    Count = std::min(Count, FWhole.size() - FWritten);
    const bool byName = FFd < 0;
    const int fd = byName ? ::open(FPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : FFd;
    if (fd >= 0)
        WriteAllTo(fd, FWhole.data() + FWritten, Count);
    // FWritten advances even when the open failed, so Finished is still reached.
    FWritten += Count;
    if (fd >= 0 && (byName || Finished()))
        ::close(fd);
    if (Finished())
        FFd = -1;
}

namespace {
constexpr int64_t NanosPerSecond = 1000000000;
int64_t RealNow()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * NanosPerSecond + ts.tv_nsec;
}
}  // namespace

void UseSettledClock()
{
    // No wait function is given.
    SetSettlingClock([] { return RealNow() + 3600 * NanosPerSecond; }, nullptr);
}

TSettlingClock::TSettlingClock(bool OnRealTime) : FNow(RealNow())
{
    // FNow starts at the real time. With OnRealTime the time read ignores FNow, but waits are
    // still counted.
    SetSettlingClock([this, OnRealTime] { return OnRealTime ? RealNow() : FNow.load(); },
                     [this](int64_t Nanos) {
                         // A wait returns at once; it only moves FNow on by the time asked for.
                         FNow += Nanos;
                         FWaited += Nanos;
                         ++FWaits;
                         if (OnWait)
                             OnWait();
                     });
}

// Putting the default clock back drops the functions that capture this before the object goes.
TSettlingClock::~TSettlingClock() { UseSettledClock(); }
