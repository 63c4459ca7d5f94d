// Heap figures: the C library's allocation statistics, and a count kept by the program's own
// operator new and delete (the C library has no count of live blocks).
#include "MemoryStats.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
std::atomic<int64_t> LiveBlocks{0};
}

void* operator new(std::size_t Size)
{
    void* p = std::malloc(Size ? Size : 1);
    if (!p)
        throw std::bad_alloc();
    LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void operator delete(void* P) noexcept
{
    if (!P)
        return;
    LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(P);
}

void operator delete(void* P, std::size_t) noexcept { operator delete(P); }

uint64_t HeapAllocatedBytes()
{
    const struct mallinfo2 mi = ::mallinfo2();
    return static_cast<uint64_t>(mi.uordblks) + static_cast<uint64_t>(mi.hblkhd);
}

uint64_t HeapAllocationCount()
{
    const int64_t n = LiveBlocks.load(std::memory_order_relaxed);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}
