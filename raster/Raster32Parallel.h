// A small pool of worker threads that runs disjoint row ranges of one pixel operation side by side.
#pragma once

#include <cstdint>
#include <functional>

// Calls Body(Lo, Hi) over disjoint ranges that together cover 0..Count-1. Runs everything on the
// calling thread when the work is small (Count x CostPerItem below a few ten thousand operations), when
// only one worker is allowed or when another caller is using the pool. Body must not depend on the
// order of the ranges.
void ParallelFor(int32_t Count, int64_t CostPerItem, const std::function<void(int32_t Lo, int32_t Hi)>& Body);

// Threads used by ParallelFor, the caller included; 1 runs everything serially.
int ParallelWorkers();
void SetParallelWorkers(int Count);
