// The cores this process may use, from its CPU affinity.
#include "Processors.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/sysinfo.h>
#include <thread>

int UsableCores()
{
    // The kernel refuses a set smaller than its own mask (EINVAL): the set grows until it fits, so
    // that machines of more cores than a default set holds are counted too.
    for (int cores = std::max(CPU_SETSIZE, get_nprocs_conf()); cores <= (1 << 20); cores *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(cores));
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(cores));
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (count > 0)
            return count;
        if (read || error != EINVAL)
            break;
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? static_cast<int>(online) : 1;
}
