// The processor cores this process may use, which is what a pool of worker threads should size
// itself by: a process confined to a few cores (taskset, a container's cpuset) or to a share of the
// machine's time (a container's or sandbox's CPU quota) gets no more from more threads, only more
// memory in flight.
#pragma once

#include <string>

// The cores the calling thread may run on (its CPU affinity, which new threads inherit), but no
// more than the CPU quota of the process's control group allows (CgroupCpuLimit); at least 1. The
// machine's online count where the kernel does not tell the affinity.
int UsableCores();

// The processor time the control groups over this process allow, in cores rounded up: a quota of
// 150 ms in every 100 ms is 2 cores. The smallest of the quotas set on the way from the process's
// group to the top of its hierarchy that this process can see: cpu.max in the unified hierarchy
// (cgroup v2), cpu.cfs_quota_us over cpu.cfs_period_us in the older one. 0 when no quota is set or
// none can be read.
int CgroupCpuLimit();

// Where CgroupCpuLimit reads /proc/self/cgroup, /proc/self/mountinfo and the groups' files: "/"
// until changed (tests point it at a fake tree of the same layout).
void SetProcessorFilesRoot(const std::string& Root);
