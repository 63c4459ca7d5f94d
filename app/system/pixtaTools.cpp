// Shell utilities of the viewer.
#include "pixtaTools.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <new>

#include "Dialogs.h"
#include "Files.h"
#include "Graphics.h"
#include "MemoryStats.h"
#include "ShellApi.h"

namespace {
uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }
bool HourglassShown = false;
// Blocks handed out by operator new and not yet given back: the C library keeps no such count, so
// the viewer's own operator new keeps it. Only programs built on the viewer carry this counter.
std::atomic<int64_t> LiveBlocks{0};

// Every form of new below takes its block here and every form of delete gives it back through
// Release, so whichever delete the code or the C++ library pairs with whichever new, the block goes
// back to where it came from. The library does mix them (its sort buffers come from the nothrow new
// and go back through the plain delete); a form left to the library would take its block from the
// library's own allocator, which under the address sanitizer is the sanitizer's, and the pair
// would not match.
constexpr std::size_t PlainAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* Allocate(std::size_t Size, std::size_t Alignment) noexcept
{
    if (Size == 0)
        Size = 1;
    void* p = nullptr;
    if (Alignment <= PlainAlignment)
        p = std::malloc(Size);
    else if (::posix_memalign(&p, Alignment, Size) != 0)
        p = nullptr;
    if (p)
        LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// As the standard's operator new: the new-handler is called until there is memory or it gives up.
void* AllocateOrThrow(std::size_t Size, std::size_t Alignment)
{
    for (;;) {
        if (void* p = Allocate(Size, Alignment))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(std::size_t Size, std::size_t Alignment) noexcept
{
    try {
        return AllocateOrThrow(Size, Alignment);
    } catch (...) {
        return nullptr;
    }
}

void Release(void* P) noexcept
{
    if (!P)
        return;
    LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(P);
}

std::size_t AlignmentOf(std::align_val_t Alignment) { return static_cast<std::size_t>(Alignment); }
}  // namespace

void* operator new(std::size_t Size) { return AllocateOrThrow(Size, PlainAlignment); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Size, PlainAlignment); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return AllocateOrNull(Size, PlainAlignment); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return AllocateOrNull(Size, PlainAlignment); }
void* operator new(std::size_t Size, std::align_val_t A) { return AllocateOrThrow(Size, AlignmentOf(A)); }
void* operator new[](std::size_t Size, std::align_val_t A) { return AllocateOrThrow(Size, AlignmentOf(A)); }
void* operator new(std::size_t Size, std::align_val_t A, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(Size, AlignmentOf(A));
}
void* operator new[](std::size_t Size, std::align_val_t A, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(Size, AlignmentOf(A));
}

void operator delete(void* P) noexcept { Release(P); }
void operator delete[](void* P) noexcept { Release(P); }
void operator delete(void* P, std::size_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t) noexcept { Release(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { Release(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { Release(P); }
void operator delete(void* P, std::align_val_t) noexcept { Release(P); }
void operator delete[](void* P, std::align_val_t) noexcept { Release(P); }
void operator delete(void* P, std::size_t, std::align_val_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept { Release(P); }
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept { Release(P); }
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept { Release(P); }

uint32_t GetAllocatedBytes() { return Clamp32(HeapAllocatedBytes()); }

uint32_t GetAllocationCount()
{
    const int64_t n = LiveBlocks.load(std::memory_order_relaxed);
    return n > 0 ? Clamp32(static_cast<uint64_t>(n)) : 0;
}

int32_t GetFormComponentCount()
{
    int32_t n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += static_cast<int32_t>(w->findChildren<QObject*>().size());
    return n;
}

std::string AddTrailingSeparator(const std::string& Path)
{
    if (Path.empty() || Path.back() == '/')
        return Path;
    return Path + "/";
}

std::string GetFileDateString(const std::string& Path)
{
    if (!FileExists(Path))
        return {};
    const QDateTime t = QFileInfo(ToQString(Path)).lastModified();
    const QLocale l;
    return FromQString(l.toString(t.date(), QLocale::ShortFormat) + " " + t.time().toString("HH:mm:ss"));
}

int64_t GetFileSizeBytes(const std::string& Path)
{
    const int64_t s = FileSizeOf(Path);
    return s < 0 ? 0 : s;
}

std::string BrowseForFolder(QWidget*, const std::string& Title, const std::string& InitialFolder)
{
    return Prompter().BrowseForFolder(Title, InitialFolder);
}

bool ExploreFolder(const std::string& Path) { return ShellOpenPath(Path); }

std::string PadLeft(const std::string& Text, int Width)
{
    return static_cast<int>(Text.size()) >= Width ? Text : std::string(static_cast<size_t>(Width) - Text.size(), ' ') + Text;
}

std::string PadLeftZero(const std::string& Text, int Width)
{
    return static_cast<int>(Text.size()) >= Width ? Text : std::string(static_cast<size_t>(Width) - Text.size(), '0') + Text;
}

void SetHourglassCursor(bool Busy)
{
    // Qt's override cursors stack; the program's screen cursor is one setting.
    if (Busy == HourglassShown)
        return;
    HourglassShown = Busy;
    if (Busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}
