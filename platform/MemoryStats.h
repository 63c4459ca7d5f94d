// The memory manager's figure that the main window's caption shows.
#pragma once

#include <cstdint>

// Bytes currently allocated: from the heap (small and mapped blocks together) and the blocks noted
// below.
uint64_t HeapAllocatedBytes();

// Blocks that are mapped from the kernel directly, outside the heap (large bitmaps), are announced
// here with their size, and taken back with a negative one, so that the figure still holds them.
void NoteMappedBytes(int64_t Delta);
// The bytes of the blocks noted now and not yet taken back.
uint64_t MappedBytesNoted();
