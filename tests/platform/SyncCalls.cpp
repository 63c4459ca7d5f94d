// The program's own fsync and renameat: each records the call when a recorder is open on the
// thread and passes it on to the C library's.
#include "SyncCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

thread_local std::vector<TSyncCall>* tCalls = nullptr;

template <class F>
F Next(const char* Name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, Name));
}

}  // namespace

extern "C" int fsync(int Fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    if (tCalls) {
        TSyncCall call;
        call.Kind = TSyncCall::Fsync;
        struct stat st {};
        if (::fstat(Fd, &st) == 0) {
            call.Device = st.st_dev;
            call.Inode = st.st_ino;
        }
        tCalls->push_back(call);
    }
    return next(Fd);
}

extern "C" int renameat(int OldFolder, const char* OldName, int NewFolder, const char* NewName)
{
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (tCalls) {
        TSyncCall call;
        call.Kind = TSyncCall::Rename;
        call.NewName = NewName;
        tCalls->push_back(call);
    }
    return next(OldFolder, OldName, NewFolder, NewName);
}

TSyncCallRecorder::TSyncCallRecorder() { tCalls = new std::vector<TSyncCall>(); }

TSyncCallRecorder::~TSyncCallRecorder()
{
    delete tCalls;
    tCalls = nullptr;
}

const std::vector<TSyncCall>& TSyncCallRecorder::Calls() const { return *tCalls; }
