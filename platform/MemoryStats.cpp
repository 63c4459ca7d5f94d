// Heap figures from the C library's allocation statistics.
#include "MemoryStats.h"

#include <malloc.h>

#include <atomic>

namespace {
std::atomic<int64_t> MappedBytes{0};
}

// Sums mallinfo2's bytes in use in the heap's arenas (uordblks), the blocks the allocator mapped
// itself (hblkhd), and the blocks noted through NoteMappedBytes, which mallinfo2 does not see.
uint64_t HeapAllocatedBytes()
{
    const struct mallinfo2 mi = ::mallinfo2();
    return static_cast<uint64_t>(mi.uordblks) + static_cast<uint64_t>(mi.hblkhd) +
           static_cast<uint64_t>(MappedBytes.load(std::memory_order_relaxed));
}

void NoteMappedBytes(int64_t Delta) { MappedBytes.fetch_add(Delta, std::memory_order_relaxed); }

uint64_t MappedBytesNoted() { return static_cast<uint64_t>(MappedBytes.load(std::memory_order_relaxed)); }
