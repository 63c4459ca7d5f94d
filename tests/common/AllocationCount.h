// Counts what the calling thread allocates while a count is open, so that a test can tell a
// reader whose memory grows in step with its input from one that copies its containers again and
// again (or inflates far more than it keeps), without a clock.
#pragma once

#include <cstdint>

class TAllocationCount {
public:
    // Starts counting on this thread; counts do not nest.
    TAllocationCount();
    ~TAllocationCount();
    TAllocationCount(const TAllocationCount&) = delete;
    TAllocationCount& operator=(const TAllocationCount&) = delete;
    // Bytes asked for since the count started, freed or not.
    uint64_t Bytes() const;
};
