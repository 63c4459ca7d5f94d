// The count of TAllocationCount. In a plain build this program's malloc, calloc and realloc count
// and pass the call on to the C library's own (every operator new of the C++ library, Qt's
// containers and zlib go through them); under AddressSanitizer the sanitizer's allocation hook
// counts, so that its own allocator and checks stay in place.
#include "AllocationCount.h"

#include <cstddef>

namespace {

thread_local bool tCounting = false;
thread_local uint64_t tBytes = 0;

void Counted(size_t Size)
{
    if (tCounting)
        tBytes += Size;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define PIXTA_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXTA_COUNT_THROUGH_SANITIZER 1
#endif
#endif

#ifdef PIXTA_COUNT_THROUGH_SANITIZER

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                          void (*Free)(const volatile void*));

namespace {

[[maybe_unused]] const int HooksInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t Size) { Counted(Size); }, [](const volatile void*) {});

}  // namespace

#else

// The C library's allocator under its own names; the heap is the same, so memory from either side
// may be freed by the other.
extern "C" void* __libc_malloc(size_t Size);
extern "C" void* __libc_calloc(size_t Count, size_t Size);
extern "C" void* __libc_realloc(void* Block, size_t Size);
extern "C" void __libc_free(void* Block);

extern "C" void* malloc(size_t Size)
{
    Counted(Size);
    return __libc_malloc(Size);
}

extern "C" void* calloc(size_t Count, size_t Size)
{
    Counted(Count * Size);
    return __libc_calloc(Count, Size);
}

extern "C" void* realloc(void* Block, size_t Size)
{
    Counted(Size);
    return __libc_realloc(Block, Size);
}

extern "C" void free(void* Block) { __libc_free(Block); }

#endif

TAllocationCount::TAllocationCount()
{
    tBytes = 0;
    tCounting = true;
}

TAllocationCount::~TAllocationCount() { tCounting = false; }

uint64_t TAllocationCount::Bytes() const { return tBytes; }
