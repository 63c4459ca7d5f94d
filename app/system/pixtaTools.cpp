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
}  // namespace

void* operator new(std::size_t Size)
{
    void* p = std::malloc(Size ? Size : 1);
    if (!p)
        throw std::bad_alloc();
    LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void operator delete(void* P) noexcept
{
    if (!P)
        return;
    LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(P);
}

void operator delete(void* P, std::size_t) noexcept { operator delete(P); }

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
