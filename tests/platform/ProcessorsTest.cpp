// The cores a process may use: its affinity and its control groups' CPU quota, not the machine's
// count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sched.h>
#include <thread>
#include <vector>

#include "Processors.h"
#include "TestUtil.h"

namespace {

TEST(Processors, UsableCoresFollowTheAffinity)
{
    // The expected count is the affinity's size, capped by the cgroup limit whenever that limit is
    // above 0.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int limit = CgroupCpuLimit();
    EXPECT_EQ(UsableCores(), limit > 0 ? std::min(CPU_COUNT(&allowed), limit) : CPU_COUNT(&allowed));
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cores.push_back(c);
    // A thread confined to the first one and two of them, as a process under taskset is.
    for (size_t n : {size_t(1), size_t(2)}) {
        if (cores.size() < n || (limit > 0 && static_cast<size_t>(limit) < n))
            continue;
        int counted = 0;
        std::thread confined([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < n; ++i)
                CPU_SET(cores[i], &some);
            // sched_setaffinity with 0 confines only the calling thread, leaving the test's own
            // affinity alone. If the call fails, counted stays 0 and the check fails.
            if (sched_setaffinity(0, sizeof some, &some) == 0)
                counted = UsableCores();
        });
        confined.join();
        EXPECT_EQ(counted, static_cast<int>(n));
    }
}

// A fake root with the process's files and its groups' files, for the one test that points the
// reader at it; the real root comes back when it goes.
class TFakeSystem {
public:
    // SetProcessorFilesRoot changes a setting shared by all readers, and the destructor puts back
    // "/". Copying is deleted so that no copy can restore the real root while the original still
    // expects its fake one.
    TFakeSystem() { SetProcessorFilesRoot(FDir.Path()); }
    ~TFakeSystem() { SetProcessorFilesRoot("/"); }
    TFakeSystem(const TFakeSystem&) = delete;
    TFakeSystem& operator=(const TFakeSystem&) = delete;
    void Write(const std::string& Path, const std::string& Text) const
    {
        // Path is absolute, such as "/proc/self/cgroup", and is placed under the temporary folder
        // with its parent folders created.
        const std::filesystem::path file = FDir.Path() + Path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << Text;
    }

private:
    TTempDir FDir;
};

// The unified hierarchy mounted where systemd mounts it, and the older cpu controller's.
const char* const UnifiedMount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
const char* const OlderCpuMount = "31 23 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";

// The quota in cores is quota / period, rounded up: 150000 / 100000 is 1.5 and gives 2, 20000 /
// 100000 gives 1, and 250000 / 100000 gives 3. Going up from the process's group, the smallest
// value found wins, and 0 means no limit. When both hierarchies apply, the older gives 3 and the
// unified 100000 / 50000 gives 2, so the result is 2.
TEST(Processors, TheCgroupQuotaCountsInCoresRoundedUpTheSmallestOnTheWayUp)
{
    struct TCase {
        const char* What;
        std::string Cgroup, Mountinfo;
        std::vector<std::pair<std::string, std::string>> Files;
        int Limit;
    };
    // In mountinfo the fourth field is the root of the mounted part of the hierarchy and the fifth
    // is where it is mounted.
    const std::string unified = "/sys/fs/cgroup";
    const std::string older = "/sys/fs/cgroup/cpu,cpuacct";
    const TCase cases[] = {
        {"no quota", "0::/user.slice/app\n", UnifiedMount,
         {{unified + "/user.slice/app/cpu.max", "max 100000\n"}, {unified + "/user.slice/cpu.max", "max 100000\n"}}, 0},
        {"the process's own group: 150 ms in 100 ms", "0::/user.slice/app\n", UnifiedMount,
         {{unified + "/user.slice/app/cpu.max", "150000 100000\n"}}, 2},
        {"a whole number of cores", "0::/box\n", UnifiedMount, {{unified + "/box/cpu.max", "400000 100000\n"}}, 4},
        {"less than a core is one", "0::/box\n", UnifiedMount, {{unified + "/box/cpu.max", "20000 100000\n"}}, 1},
        {"an ancestor's quota holds below it", "0::/pod/ctr\n", UnifiedMount,
         {{unified + "/pod/ctr/cpu.max", "max 100000\n"}, {unified + "/pod/cpu.max", "100000 100000\n"}}, 1},
        {"the smallest on the way up", "0::/pod/ctr\n", UnifiedMount,
         {{unified + "/pod/ctr/cpu.max", "200000 100000\n"}, {unified + "/pod/cpu.max", "300000 100000\n"}}, 2},
        // In a container with a namespace of its own, its group is the top that it sees.
        {"a container's own top", "0::/\n", UnifiedMount, {{unified + "/cpu.max", "250000 100000\n"}}, 3},
        // A mount of part of the hierarchy shows the groups below its root.
        {"a mount of a subtree", "0::/kubepods/pod1/ctr\n",
         "40 23 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{unified + "/ctr/cpu.max", "max 100000\n"}, {unified + "/cpu.max", "200000 100000\n"}}, 2},
        {"a group outside the mounted subtree", "0::/elsewhere\n",
         "40 23 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{unified + "/cpu.max", "100000 100000\n"}}, 0},
        {"a mount point with a blank", "0::/box\n", "30 23 0:26 / /my\\040groups rw - cgroup2 cgroup2 rw\n",
         {{"/my groups/box/cpu.max", "300000 100000\n"}}, 3},
        {"the older hierarchy's cpu controller", "5:cpu,cpuacct:/user.slice\n0::/user.slice\n",
         std::string(UnifiedMount) + OlderCpuMount,
         {{older + "/user.slice/cpu.cfs_quota_us", "250000\n"}, {older + "/user.slice/cpu.cfs_period_us", "100000\n"}},
         3},
        {"the older hierarchy without a quota", "5:cpu,cpuacct:/\n", OlderCpuMount,
         {{older + "/cpu.cfs_quota_us", "-1\n"}, {older + "/cpu.cfs_period_us", "100000\n"}}, 0},
        {"both hierarchies: the smaller", "5:cpu,cpuacct:/a\n0::/b\n", std::string(UnifiedMount) + OlderCpuMount,
         {{older + "/a/cpu.cfs_quota_us", "300000\n"},
          {older + "/a/cpu.cfs_period_us", "100000\n"},
          {unified + "/b/cpu.max", "100000 50000\n"}},
         2},
        {"not a number", "0::/box\n", UnifiedMount, {{unified + "/box/cpu.max", "1e9 100000\n"}}, 0},
        {"a period of 0", "0::/box\n", UnifiedMount, {{unified + "/box/cpu.max", "100000 0\n"}}, 0},
        {"no cpu.max (the controller is not enabled there)", "0::/box\n", UnifiedMount, {}, 0},
        {"no cgroup mounted", "0::/box\n", "22 1 0:21 / /proc rw - proc proc rw\n",
         {{unified + "/box/cpu.max", "100000 100000\n"}}, 0},
    };
    for (const TCase& c : cases) {
        // Each case gets a fresh fake root, so files from one case never reach the next.
        const TFakeSystem system;
        system.Write("/proc/self/cgroup", c.Cgroup);
        system.Write("/proc/self/mountinfo", c.Mountinfo);
        for (const auto& [path, text] : c.Files)
            system.Write(path, text);
        EXPECT_EQ(CgroupCpuLimit(), c.Limit) << c.What;
    }
    {
        // An empty fake root, with neither cgroup nor mountinfo present, gives 0.
        const TFakeSystem nothing;
        EXPECT_EQ(CgroupCpuLimit(), 0) << "no files to read";
    }
}

TEST(Processors, UsableCoresAreNoMoreThanTheQuotaAllows)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int affinity = CPU_COUNT(&allowed);
    for (const int quota : {1, 2, 1000}) {
        const TFakeSystem system;
        system.Write("/proc/self/cgroup", "0::/box\n");
        system.Write("/proc/self/mountinfo", UnifiedMount);
        // A quota of quota * 50000 over a 50000 period allows exactly quota cores. The case of
        // 1000 exceeds any affinity, so the affinity decides.
        system.Write("/sys/fs/cgroup/box/cpu.max", std::to_string(quota * 50000) + " 50000\n");
        EXPECT_EQ(UsableCores(), std::min(affinity, quota)) << quota;
    }
}

}  // namespace
