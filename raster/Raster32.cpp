// Update-counted objects, maps and the 32-bit bitmap's storage, exchange and persistence.
#include "Raster32.h"

#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "MemoryStats.h"
#include "Raster32Blend.h"
#include "Raster32System.h"

namespace {

// Guards every lock counter of every object; held only while a counter changes.
std::mutex& ProcessLock()
{
    static std::mutex section;
    return section;
}

}  // namespace

void InitRaster32()
{
    // The order the engine's modules start in: lock section, gamma table, theme binding, blending.
    ProcessLock();
    SetGamma(0.7f);
    InitRaster32System();
    InitRaster32Blend();
}

// ---- TThreadPersistent ----

TThreadPersistent::TThreadPersistent() = default;
TThreadPersistent::~TThreadPersistent() = default;

void TThreadPersistent::EndUpdate()
{
    if (FUpdateCount <= 0)
        throw EAssertionFailed("Unpaired TThreadPersistent.EndUpdate", "Raster32");
    --FUpdateCount;
}

void TThreadPersistent::Changed()
{
    if (FUpdateCount == 0 && OnChange)
        OnChange(this);
}

void TThreadPersistent::Lock()
{
    {
        std::lock_guard<std::mutex> guard(ProcessLock());
        ++FLockCount;
    }
    FLock.Enter();
}

void TThreadPersistent::Unlock()
{
    FLock.Leave();
    std::lock_guard<std::mutex> guard(ProcessLock());
    --FLockCount;
}

// ---- TCustomMap ----

void TCustomMap::AreaChanged(const TRect& Area)
{
    if (FUpdateCount == 0 && OnAreaChanged)
        OnAreaChanged(this, Area);
    TThreadPersistent::Changed();
}

void TCustomMap::Changed() { AreaChanged(BoundsRect()); }

void TCustomMap::ChangeSize(int& Width, int& Height, int NewWidth, int NewHeight)
{
    Width = NewWidth;
    Height = NewHeight;
}

void TCustomMap::Delete() { SetSize(0, 0); }

bool TCustomMap::Empty() const { return FWidth == 0 || FHeight == 0; }

void TCustomMap::Resized()
{
    if (OnResize)
        OnResize(this);
}

bool TCustomMap::SetSize(int NewWidth, int NewHeight)
{
    if (NewWidth < 0)
        NewWidth = 0;
    if (NewHeight < 0)
        NewHeight = 0;
    if (NewWidth == FWidth && NewHeight == FHeight)
        return false;
    ChangeSize(FWidth, FHeight, NewWidth, NewHeight);
    Changed();
    Resized();
    return true;
}

// ---- TBitmap32: storage ----

TBitmap32::TBitmap32() : FFont(std::make_unique<TFont>())
{
    FFont->OnChange = [this](TObject*) { FontChanged(); };
}

TBitmap32::~TBitmap32()
{
    BeginUpdate();
    Lock();
    try {
        DeleteCanvas();
        SetSize(0, 0);
    } catch (...) {
    }
    FFont.reset();
    Unlock();
    FreeStorage();
}

namespace {

// Blocks of at least this size come straight from the kernel, zero-filled, and their pages cost
// memory only once written. Those that their caller fills whole ask for huge pages where the kernel
// allows them: a contact sheet or a photo of a few hundred megabytes otherwise costs a page fault
// every 4 KB at its first touch, which in a virtual machine takes longer than filling the page. The
// others ask for small pages, also where the kernel gives huge pages unasked: a sparse overlay would
// otherwise make 2 MB resident for every mark.
constexpr size_t LargePixelBlock = size_t{8} << 20;

size_t PageSize()
{
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// A mapped block ends in a page that may not be touched at all: a run past the last pixel's page
// faults where it happens instead of writing into the mapping behind it. The address sanitizer does
// not watch mapped memory, so in its builds the bytes after the last pixel and the guard page are
// poisoned for it: a read or write one pixel past the end is reported with the stack of the access
// (the poisoning macros do nothing in other builds).
size_t MappingLength(size_t Bytes)
{
    const size_t page = PageSize();
    return (Bytes + page - 1) / page * page + page;
}

// The kernel starts a mapping on a huge-page boundary by itself only where its length is a whole
// number of huge pages, which the guard page never leaves it: blocks that ask for huge pages are
// aligned here, or an 8 MB block would take ten times longer to fill.
constexpr size_t HugePageAlignment = size_t{2} << 20;

// Length bytes mapped at a multiple of Alignment (itself a multiple of the page size); null when
// the kernel refuses.
uint8_t* MapAligned(size_t Length, size_t Alignment)
{
    const size_t reserved = Length + Alignment - PageSize();
    void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto* const first = static_cast<uint8_t*>(p);
    auto* const start = first + (Alignment - reinterpret_cast<uintptr_t>(first) % Alignment) % Alignment;
    if (start > first)
        ::munmap(first, static_cast<size_t>(start - first));
    if (first + reserved > start + Length)
        ::munmap(start + Length, static_cast<size_t>(first + reserved - (start + Length)));
    return start;
}

TColor32* AllocatePixels(size_t Bytes, bool FilledWhole, size_t& Mapped)
{
    Mapped = 0;
    if (Bytes >= LargePixelBlock) {
        const size_t length = MappingLength(Bytes);
        uint8_t* block = MapAligned(length, FilledWhole ? HugePageAlignment : PageSize());
        if (block == nullptr)
            return nullptr;
        const size_t pixelPages = length - PageSize();
        // Refused only where the process has no mapping left to split off: the pixels do without.
        ::mprotect(block + pixelPages, PageSize(), PROT_NONE);
        ::madvise(block, pixelPages, FilledWhole ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        ASAN_POISON_MEMORY_REGION(block + Bytes, length - Bytes);
        Mapped = Bytes;
        NoteMappedBytes(static_cast<int64_t>(Bytes));
        return reinterpret_cast<TColor32*>(block);
    }
    return static_cast<TColor32*>(std::calloc(Bytes / sizeof(TColor32), sizeof(TColor32)));
}

void ReleasePixels(TColor32* Bits, size_t Mapped)
{
    if (Mapped == 0) {
        std::free(Bits);
        return;
    }
    const size_t length = MappingLength(Mapped);
    // Whatever the kernel maps here next is not this bitmap's slack.
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(Bits) + Mapped, length - Mapped);
    ::munmap(Bits, length);
    NoteMappedBytes(-static_cast<int64_t>(Mapped));
}

}  // namespace

void TBitmap32::FreeStorage()
{
    FImageView = QImage();
    FOpaqueView = QImage();
    ReleasePixels(FBits, FMappedBytes);
    FBits = nullptr;
    FMappedBytes = 0;
}

bool TBitmap32::SetSizeFilledWhole(int NewWidth, int NewHeight)
{
    FFilledWhole = true;
    try {
        const bool changed = SetSize(NewWidth, NewHeight);
        FFilledWhole = false;
        return changed;
    } catch (...) {
        FFilledWhole = false;
        throw;
    }
}

void TBitmap32::ChangeSize(int& Width, int& Height, int NewWidth, int NewHeight)
{
    // Only the storage made for this call; a resize from a listener asks again for itself.
    const bool filledWhole = std::exchange(FFilledWhole, false);
    FontChanged();
    FreeStorage();
    Width = 0;
    Height = 0;
    if (NewWidth >= 1 && NewHeight >= 1) {
        // The size comes from files too: check it before asking for memory, and fail like a
        // refused allocation, leaving an empty bitmap.
        const int64_t pixels = static_cast<int64_t>(NewWidth) * NewHeight;
        if (pixels > MaxBitmapPixels) {
            HandleChanged();
            throw Exception("Can't allocate the DIB handle");
        }
        // New storage is zero-filled, as the platform's bitmap sections are.
        FBits = AllocatePixels(static_cast<size_t>(pixels) * sizeof(TColor32), filledWhole, FMappedBytes);
        if (FBits == nullptr) {
            HandleChanged();
            throw Exception("Can't allocate the DIB handle");
        }
        FImageView = QImage(reinterpret_cast<uchar*>(FBits), NewWidth, NewHeight,
                            static_cast<qsizetype>(NewWidth) * 4, QImage::Format_ARGB32);
        FOpaqueView = QImage(reinterpret_cast<uchar*>(FBits), NewWidth, NewHeight,
                             static_cast<qsizetype>(NewWidth) * 4, QImage::Format_RGB32);
    }
    Width = NewWidth;
    Height = NewHeight;
    HandleChanged();
}

void TBitmap32::HandleChanged()
{
    if (FCanvas)
        FCanvas->SetTarget(FBits ? &FOpaqueView : nullptr);
    if (OnHandleChanged)
        OnHandleChanged(this);
}

bool TBitmap32::Empty() const { return FBits == nullptr || FWidth == 0 || FHeight == 0; }

void TBitmap32::Delete() { SetSize(0, 0); }

void TBitmap32::Clear(TColor32 FillColor)
{
    if (Empty())
        return;
    FillLongword(FBits, FWidth * FHeight, FillColor);
    Changed();
}

void TBitmap32::ResetAlpha()
{
    if (FBits) {
        const size_t n = static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight);
        for (size_t i = 0; i < n; ++i)
            FBits[i] |= 0xFF000000u;
    }
    Changed();
}

TCanvas& TBitmap32::Canvas()
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        FCanvas->SetTarget(FBits ? &FOpaqueView : nullptr);
        FCanvas->OnChange = [this](TObject*) { Changed(); };
    }
    return *FCanvas;
}

void TBitmap32::DeleteCanvas()
{
    if (FCanvas) {
        FCanvas->SetTarget(nullptr);
        FCanvas.reset();
    }
}

void TBitmap32::FontChanged() { FFontSelected = false; }

void TBitmap32::UpdateFont() { FFontSelected = FBits != nullptr; }

void TBitmap32::SetDrawMode(TDrawMode Value)
{
    if (Value != FDrawMode) {
        FDrawMode = Value;
        Changed();
    }
}

void TBitmap32::SetMasterAlpha(uint32_t Value)
{
    if (Value != FMasterAlpha) {
        FMasterAlpha = Value;
        Changed();
    }
}

void TBitmap32::SetStretchFilter(TStretchFilter Value)
{
    if (Value != FStretchFilter) {
        FStretchFilter = Value;
        Changed();
    }
}

void TBitmap32::DrawTo(QPainter& Dst, int DstX, int DstY)
{
    if (Empty())
        return;
    const QPainter::CompositionMode mode = Dst.compositionMode();
    Dst.setCompositionMode(QPainter::CompositionMode_Source);
    Dst.drawImage(DstX, DstY, FOpaqueView);
    Dst.setCompositionMode(mode);
}

// ---- TBitmap32: exchange with pictures ----

void TBitmap32::AssignFromPlatformBitmap(TBitmap& Source)
{
    SetSizeFilledWhole(Source.Width(), Source.Height());
    if (Empty())
        return;
    const QImage src = Source.ToARGB();
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(ScanLine(y), src.constScanLine(y), static_cast<size_t>(FWidth) * 4);
    if (Source.PixelFormat() != pf32bit)
        ResetAlpha();
}

namespace {

// New storage of a decoded picture has its pages given by the kernel on the first write, each
// cleared on the way: for a camera photo that is tens of milliseconds spent in the decoding thread.
// A helper takes them from the far end meanwhile, without touching the contents (the decoder writes
// from the near end, so the two rarely meet on a page).
class TPagesAhead {
public:
    TPagesAhead(void* Block, size_t Bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const auto start = (reinterpret_cast<uintptr_t>(Block) + page - 1) / page * page;
        const auto end = (reinterpret_cast<uintptr_t>(Block) + Bytes) / page * page;
        if (Bytes < MinBytes || end <= start)
            return;
        FThread = std::thread([start, end] {
            constexpr uintptr_t Chunk = uintptr_t{4} << 20;
            for (uintptr_t hi = end; hi > start;) {
                const uintptr_t lo = hi - start > Chunk ? hi - Chunk : start;
                if (madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) != 0)
                    return;  // an older kernel: the decoder takes the pages itself
                hi = lo;
            }
        });
    }
    ~TPagesAhead()
    {
        if (FThread.joinable())
            FThread.join();
    }
    TPagesAhead(const TPagesAhead&) = delete;
    TPagesAhead& operator=(const TPagesAhead&) = delete;

private:
    static constexpr size_t MinBytes = size_t{16} << 20;
    std::thread FThread;
};

}  // namespace

void TBitmap32::AssignFromGraphic(TGraphic& Source, int W, int H)
{
    // What can fail before the first pixel (a decoder's start) fails while the old picture is intact.
    if (W >= 1 && H >= 1)
        Source.PrepareToDraw();
    // Storage of the same size is reused: the old picture's memory holds the new one.
    const bool newStorage = SetSizeFilledWhole(W, H);
    if (Empty())
        return;
    const bool opaque = Source.FillsOpaque();
    // Graphics draw over what is there, through their transparent parts too, whether into the pixels
    // directly or through a canvas: only the new picture may show, not the old one that a bitmap of
    // unchanged size still holds (new storage is zero-filled already).
    const size_t bytes = static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 4;
    if (!newStorage && !opaque)
        std::memset(FBits, 0, bytes);
    std::unique_ptr<TPagesAhead> pages;
    if (newStorage && opaque)
        pages = std::make_unique<TPagesAhead>(FBits, bytes);
    if (Source.DrawToPixels(FBits, FWidth, FHeight)) {
        if (opaque) {
            Changed();  // every alpha is 255 already
            return;
        }
    } else {
        if (!newStorage && opaque)
            std::memset(FBits, 0, static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 4);
        TCanvas canvas;
        canvas.SetTarget(&FImageView);
        Source.Draw(canvas, TRect{0, 0, FWidth, FHeight});
    }
    ResetAlpha();
}

void TBitmap32::Assign(TPersistent* Source)
{
    ChangeInUpdate([&] {
        if (Source == nullptr) {
            SetSize(0, 0);
        } else if (auto* b32 = dynamic_cast<TBitmap32*>(Source)) {
            SetSizeFilledWhole(b32->FWidth, b32->FHeight);
            if (!Empty()) {
                std::memcpy(FBits, b32->FBits, static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 4);
                FDrawMode = b32->FDrawMode;
                FMasterAlpha = b32->FMasterAlpha;
                OuterColor = b32->OuterColor;
                FStretchFilter = b32->FStretchFilter;
            }
        } else if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
            AssignFromPlatformBitmap(*bmp);
        } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
            AssignFromGraphic(*graphic, graphic->Width(), graphic->Height());
        } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
            if (auto* pb = dynamic_cast<TBitmap*>(picture->Graphic()))
                AssignFromPlatformBitmap(*pb);
            else if (picture->Graphic())
                AssignFromGraphic(*picture->Graphic(), picture->Width(), picture->Height());
            else
                SetSize(0, 0);
        } else {
            TCustomMap::Assign(Source);
        }
    });
}

void TBitmap32::AssignTo(TPersistent* Dest)
{
    TBitmap* target = nullptr;
    if (auto* picture = dynamic_cast<TPicture*>(Dest))
        target = picture->Bitmap();
    else
        target = dynamic_cast<TBitmap*>(Dest);
    if (!target) {
        TCustomMap::AssignTo(Dest);
        return;
    }
    target->HandleType = bmDIB;
    if (Empty()) {
        target->SetImage(QImage());
        target->SetPixelFormat(pf32bit);
        return;
    }
    target->SetImage(FImageView.copy());
}

void TBitmap32::LoadFromFile(const std::string& FileName)
{
    TPicture picture;
    picture.LoadFromFile(FileName);
    Assign(&picture);
}

void TBitmap32::SaveToFile(const std::string& FileName)
{
    TBitmap bitmap;
    AssignTo(&bitmap);
    bitmap.SaveToFile(FileName);
}

// ---- TBitmap32: persistence ----

void TBitmap32::DefineProperties(TFiler& Filer)
{
    bool hasData;
    if (Filer.Ancestor == nullptr)
        hasData = !Empty();
    else if (auto* ancestor = dynamic_cast<TBitmap32*>(Filer.Ancestor))
        hasData = !EqualBitmaps(this, ancestor);
    else
        hasData = true;
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, hasData);
}

void TBitmap32::ReadData(TStream& Stream)
{
    int32_t w = 0, h = 0;
    Stream.ReadBuffer(&w, 4);
    Stream.ReadBuffer(&h, 4);
    // A stream that cannot hold the pixels it announces fails before any storage is asked for.
    const int64_t pixels = static_cast<int64_t>(w < 0 ? 0 : w) * (h < 0 ? 0 : h);
    if (pixels > (Stream.Size() - Stream.Position()) / 4)
        throw EReadError("Stream read error");
    SetSizeFilledWhole(w, h);
    if (!Empty())
        Stream.ReadBuffer(FBits, static_cast<int64_t>(FWidth) * FHeight * 4);
    Changed();
}

void TBitmap32::WriteData(TStream& Stream)
{
    Stream.WriteBuffer(&FWidth, 4);
    Stream.WriteBuffer(&FHeight, 4);
    if (!Empty())
        Stream.WriteBuffer(FBits, static_cast<int64_t>(FWidth) * FHeight * 4);
}

bool EqualBitmaps(TBitmap32* A, TBitmap32* B)
{
    const bool ea = A == nullptr || A->Empty();
    const bool eb = B == nullptr || B->Empty();
    if (ea || eb)
        return ea && eb;
    if (A->ClassName() != B->ClassName() || A->Width() != B->Width() || A->Height() != B->Height())
        return false;
    return std::memcmp(A->Bits(), B->Bits(), static_cast<size_t>(A->Width()) * static_cast<size_t>(A->Height()) * 4) == 0;
}
