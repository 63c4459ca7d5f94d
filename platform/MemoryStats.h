// The memory manager's figure that the main window's caption shows.
#pragma once

#include <cstdint>

// Bytes currently allocated from the heap (small and mapped blocks together).
uint64_t HeapAllocatedBytes();
