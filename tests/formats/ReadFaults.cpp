// The program's own pread: a read of the file a fault is armed for on this thread meets that fault;
// every other read passes straight on to the C library's.
#include "ReadFaults.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

thread_local TReadFault* tFault = nullptr;

using TPread = ssize_t (*)(int, void*, size_t, off_t);

TPread NextPread()
{
    static const auto next = reinterpret_cast<TPread>(::dlsym(RTLD_NEXT, "pread"));
    return next;
}

}  // namespace

TReadFault::TReadFault(const std::string& FileName, TKind Kind, off_t At) : FFileName(FileName), FKind(Kind), FAt(At)
{
    struct stat st {};
    if (tFault != nullptr || ::stat(FileName.c_str(), &st) != 0)
        throw std::logic_error("a read fault needs an existing file and none armed yet");
    FDevice = st.st_dev;
    FInode = st.st_ino;
    tFault = this;
}

TReadFault::~TReadFault() { tFault = nullptr; }

bool TReadFault::Holds(int Fd) const
{
    struct stat st {};
    return ::fstat(Fd, &st) == 0 && st.st_dev == FDevice && st.st_ino == FInode;
}

ssize_t TReadFault::Read(int Fd, void* Buffer, size_t Count, off_t Offset)
{
    ++FReads;
    if (FKind == Unreadable) {
        if (Offset >= FAt) {
            errno = EIO;
            return -1;
        }
        // As the kernel does, the bytes before the bad block are given and the error waits for the
        // read that starts at it.
        if (static_cast<off_t>(Count) > FAt - Offset)
            Count = static_cast<size_t>(FAt - Offset);
        return NextPread()(Fd, Buffer, Count, Offset);
    }
    const ssize_t n = NextPread()(Fd, Buffer, Count, Offset);
    if (FReads == 1 && ::truncate(FFileName.c_str(), FAt) != 0)
        ADD_FAILURE() << "cannot shorten " << FFileName;
    return n;
}

extern "C" ssize_t pread(int Fd, void* Buffer, size_t Count, off_t Offset)
{
    if (tFault != nullptr && tFault->Holds(Fd))
        return tFault->Read(Fd, Buffer, Count, Offset);
    return NextPread()(Fd, Buffer, Count, Offset);
}
