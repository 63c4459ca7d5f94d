// Heap figures from the C library's allocation statistics.
#include "MemoryStats.h"

#include <malloc.h>

uint64_t HeapAllocatedBytes()
{
    const struct mallinfo2 mi = ::mallinfo2();
    return static_cast<uint64_t>(mi.uordblks) + static_cast<uint64_t>(mi.hblkhd);
}
