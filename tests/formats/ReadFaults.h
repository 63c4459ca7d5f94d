// Faults met while a file is read, at the read a test chooses: the file is cut shorter once its first
// read is done, or a block of it cannot be read. The test program provides pread itself, passing each
// call on to the C library's, so the platform layer's own reads meet the fault where they would meet
// a card pulled or a bad block, without timing.
#pragma once

#include <sys/types.h>

#include <string>

class TReadFault {
public:
    enum TKind {
        Shortened,   // the file is cut to At bytes as soon as its first read returns
        Unreadable,  // reads reach no further than byte At: the one that starts there fails (EIO)
    };
    // Armed from now on for the reads of this thread of the file named (by its device and inode);
    // faults do not nest.
    TReadFault(const std::string& FileName, TKind Kind, off_t At);
    ~TReadFault();
    TReadFault(const TReadFault&) = delete;
    TReadFault& operator=(const TReadFault&) = delete;
    // The reads of the file made so far.
    int Reads() const { return FReads; }

    // For the program's pread: whether Fd is the armed file, and its read with the fault.
    bool Holds(int Fd) const;
    ssize_t Read(int Fd, void* Buffer, size_t Count, off_t Offset);

private:
    std::string FFileName;
    TKind FKind;
    off_t FAt;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    int FReads = 0;
};
