// Records, on the calling thread, the calls that make a write durable and visible: fsync of a file
// or folder (by its device and inode) and the rename that puts a file in place. The test program
// provides fsync and renameat itself, passing each call on to the C library, so the platform layer's
// own calls are seen in the order it makes them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TSyncCall {
    enum TKind { Fsync, Rename } Kind = Fsync;
    dev_t Device = 0;  // of the file or folder synced
    ino_t Inode = 0;
    std::string NewName;  // of a rename
};

class TSyncCallRecorder {
public:
    // Records from now on, on this thread; recorders do not nest.
    TSyncCallRecorder();
    ~TSyncCallRecorder();
    TSyncCallRecorder(const TSyncCallRecorder&) = delete;
    TSyncCallRecorder& operator=(const TSyncCallRecorder&) = delete;
    const std::vector<TSyncCall>& Calls() const;
};
