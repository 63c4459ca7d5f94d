// The processor cores this process may run on, which is what a pool of worker threads should size
// itself by: a process confined to a few cores (taskset, a container's cpuset) gets no more from
// more threads, only more memory in flight.
#pragma once

// The cores the calling thread may run on (its CPU affinity, which new threads inherit), at least
// 1; the machine's online count where the kernel does not tell.
int UsableCores();
