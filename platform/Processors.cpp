// The cores this process may use, from its CPU affinity and its control groups' CPU quota.
#include "Processors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sys/sysinfo.h>
#include <thread>
#include <vector>

namespace {

std::mutex RootLock;
std::string FilesRoot = "/";

std::string FilesRootNow()
{
    std::lock_guard<std::mutex> lock(RootLock);
    return FilesRoot;
}

// The few small files read here are the kernel's; anything past these bounds is not one of them.
constexpr size_t MaxLines = 100000;
constexpr size_t MaxLineLength = 64 * 1024;
constexpr int MaxDepth = 256;

std::vector<std::string> ReadLines(const std::string& Path)
{
    std::vector<std::string> lines;
    std::ifstream in(Path);
    std::string line;
    while (lines.size() < MaxLines && std::getline(in, line)) {
        if (line.size() > MaxLineLength)
            return {};
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Split(const std::string& Text, char Separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = Text.find(Separator, start);
        parts.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool Contains(const std::vector<std::string>& Items, const std::string& Item)
{
    return std::find(Items.begin(), Items.end(), Item) != Items.end();
}

// mountinfo writes a blank, tab, line break and backslash in a path as three octal digits.
std::string Unescape(const std::string& Field)
{
    std::string out;
    for (size_t i = 0; i < Field.size(); ++i) {
        if (Field[i] == '\\' && i + 3 < Field.size()) {
            const std::string digits = Field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += Field[i];
    }
    return out;
}

// A whole positive number of at most 18 digits (the kernel's values are far smaller).
bool ParseCount(const std::string& Text, uint64_t& Value)
{
    if (Text.empty() || Text.size() > 18 || !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    Value = std::stoull(Text);
    return Value > 0;
}

std::string FirstLine(const std::string& Path)
{
    const std::vector<std::string> lines = ReadLines(Path);
    return lines.empty() ? std::string() : lines.front();
}

// The quota set on one group, in cores rounded up; 0 for none.
uint64_t GroupLimit(const std::string& Dir, bool Unified)
{
    uint64_t quota = 0, period = 0;
    if (Unified) {
        // "max 100000" sets none; "150000 100000" allows 150 ms in every 100 ms.
        const std::vector<std::string> fields = Split(FirstLine(Dir + "/cpu.max"), ' ');
        if (fields.size() != 2 || !ParseCount(fields[0], quota) || !ParseCount(fields[1], period))
            return 0;
    } else {
        // -1 sets none.
        if (!ParseCount(FirstLine(Dir + "/cpu.cfs_quota_us"), quota) ||
            !ParseCount(FirstLine(Dir + "/cpu.cfs_period_us"), period))
            return 0;
    }
    return (quota + period - 1) / period;
}

// The smallest quota from the group Path (as /proc/self/cgroup names it) up to the top of its
// hierarchy, seen through a mount of that hierarchy whose root is MountRoot, at MountPoint.
uint64_t HierarchyLimit(const std::string& Root, const std::string& Path, const std::string& MountRoot,
                        const std::string& MountPoint, bool Unified)
{
    // Only what lies below the mount's root can be seen through it.
    std::string below;
    if (MountRoot == "/")
        below = Path == "/" ? std::string() : Path;
    else if (Path == MountRoot)
        below.clear();
    else if (Path.rfind(MountRoot + "/", 0) == 0)
        below = Path.substr(MountRoot.size());
    else
        return 0;
    const std::string top = (Root.empty() || Root.back() != '/' ? Root : Root.substr(0, Root.size() - 1)) +
                            (MountPoint == "/" ? std::string() : MountPoint);
    uint64_t limit = 0;
    for (int depth = 0; depth < MaxDepth; ++depth) {
        const uint64_t here = GroupLimit(top + below, Unified);
        if (here > 0 && (limit == 0 || here < limit))
            limit = here;
        if (below.empty())
            break;
        below.erase(below.rfind('/'));
    }
    return limit;
}

}  // namespace

void SetProcessorFilesRoot(const std::string& Root)
{
    std::lock_guard<std::mutex> lock(RootLock);
    FilesRoot = Root.empty() ? std::string("/") : Root;
}

int CgroupCpuLimit()
{
    const std::string root = FilesRootNow();
    const std::string proc = (root.back() == '/' ? root : root + "/") + "proc/self/";
    // "0::/path" names the group in the unified hierarchy; "4:cpu,cpuacct:/path" the group of the
    // older hierarchy that holds the cpu controller.
    std::string unified, older;
    bool hasUnified = false, hasOlder = false;
    for (const std::string& line : ReadLines(proc + "cgroup")) {
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (path.empty() || path[0] != '/')
            continue;
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            unified = path;
            hasUnified = true;
        } else if (Contains(Split(controllers, ','), "cpu")) {
            older = path;
            hasOlder = true;
        }
    }
    if (!hasUnified && !hasOlder)
        return 0;
    uint64_t limit = 0;
    bool unifiedSeen = false, olderSeen = false;
    for (const std::string& line : ReadLines(proc + "mountinfo")) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        const std::vector<std::string> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        const bool isUnified = type == "cgroup2";
        const bool isOlderCpu = type == "cgroup" && Contains(Split(dash[3], ','), "cpu");
        if (!(isUnified && hasUnified && !unifiedSeen) && !(isOlderCpu && hasOlder && !olderSeen))
            continue;
        (isUnified ? unifiedSeen : olderSeen) = true;
        const uint64_t here =
            HierarchyLimit(root, isUnified ? unified : older, Unescape(fields[3]), Unescape(fields[4]), isUnified);
        if (here > 0 && (limit == 0 || here < limit))
            limit = here;
    }
    return static_cast<int>(std::min<uint64_t>(limit, INT_MAX));
}

int UsableCores()
{
    int cores = 0;
    // The kernel refuses a set smaller than its own mask (EINVAL): the set grows until it fits, so
    // that machines of more cores than a default set holds are counted too.
    for (int size = std::max(CPU_SETSIZE, get_nprocs_conf()); size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(size));
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        cores = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (cores > 0 || read || error != EINVAL)
            break;
    }
    if (cores <= 0) {
        const unsigned online = std::thread::hardware_concurrency();
        cores = online > 0 ? static_cast<int>(online) : 1;
    }
    // Threads beyond the quota only take turns on the time it allows.
    const int limit = CgroupCpuLimit();
    return limit > 0 ? std::min(cores, limit) : cores;
}
