// The memory manager's figures that the main window's caption shows.
#pragma once

#include <cstdint>

// Bytes currently allocated from the heap (small and mapped blocks together).
uint64_t HeapAllocatedBytes();
// Blocks allocated with operator new and not yet freed.
uint64_t HeapAllocationCount();
