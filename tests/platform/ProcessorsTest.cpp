// The cores a process may use: its affinity, not the machine's count.
#include <gtest/gtest.h>

#include <sched.h>
#include <thread>
#include <vector>

#include "Processors.h"

namespace {

TEST(Processors, UsableCoresFollowTheAffinity)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(UsableCores(), CPU_COUNT(&allowed));
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cores.push_back(c);
    // A thread confined to the first one and two of them, as a process under taskset is.
    for (size_t n : {size_t(1), size_t(2)}) {
        if (cores.size() < n)
            continue;
        int counted = 0;
        std::thread confined([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < n; ++i)
                CPU_SET(cores[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) == 0)
                counted = UsableCores();
        });
        confined.join();
        EXPECT_EQ(counted, static_cast<int>(n));
    }
}

}  // namespace
