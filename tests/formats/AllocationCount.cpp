// The count of TAllocationCount. In a plain build this program's operator new counts (every other
// form of new and every delete of the C++ library goes through it and free); under AddressSanitizer
// the sanitizer's allocation hook does, so that its own new and delete checks stay in place.
#include "AllocationCount.h"

#include <cstdlib>
#include <new>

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

void* operator new(std::size_t Size)
{
    Counted(Size);
    for (;;) {
        if (void* p = std::malloc(Size == 0 ? 1 : Size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

#endif

TAllocationCount::TAllocationCount()
{
    tBytes = 0;
    tCounting = true;
}

TAllocationCount::~TAllocationCount() { tCounting = false; }

uint64_t TAllocationCount::Bytes() const { return tBytes; }
