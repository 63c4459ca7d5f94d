// Geometry routines, result codes and the memory suites of the filter host.
#include "PSGlobalProcs.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace plugin_abi;

namespace {

// Provides the host's geometry helpers, maps plug-in result codes to exceptions, and implements
// the buffer and handle suites handed to plug-ins. The suite routines are plain C functions with
// no table argument. Each forwards to the TPSBlockTable most recently activated on the current
// thread, and fails or does nothing when none is active. A TActivation must therefore be alive
// around any plug-in call that may use the suites. Each block lives in its table until it is freed
// or the table is destroyed.
struct TResultMessage {
    int16_t Code;
    const char* Message;
};

const TResultMessage ResultMessages[] = {
    {-19, "Driver can't respond to Read call"},
    {-20, "Driver can't respond to Write call"},
    {-23, "Requested read/write permission doesn't match driver's open permission, or Attempt to open RAM serial "
          "Driver failed"},
    {-34, "Disk full"},
    {-36, "I/O error"},
    {-39, "End of file; no additional data in the format"},
    {-43, "File not found; Folder not found; Edition container not found; Target not found"},
    {-45, "File is locked"},
    {-46, "Volume is locked through software"},
    {-50, "Error in user parameter list"},
    {-108, "Ran out of memory [not enough room in heap zone]"},
    {-109, "GetHandleSize fails on baseText or substitutionText; NIL master pointer [handle was NIL in HandleZone "
           "or other]"},
    {-111, "Attempted to operate on a free block; GetHandleSize failson baseText or substitutionText [WhichZone "
           "failed (applied to free block)]"},
    {-30900, "The plug-in requires services not provided by this host."},
    {-30901, "A requested property could not be found."},
    {-30100, "The plug-in received an erroneous parameter block."},
    {-30101, "The plug-in does not support the current color mode."},
};

// A per-thread stack: nested activations push and pop in order, and the suites use the last one
// pushed.
thread_local std::vector<TPSBlockTable*> ActiveTables;

// With no active table the request fails with memFullErr, and *Buffer is left unchanged.
OSErr HostAllocateBuffer(int32_t Size, BufferID* Buffer)
{
    TPSBlockTable* t = TPSBlockTable::Active();
    return t ? t->Allocate(Size, Buffer) : static_cast<OSErr>(memFullErr);
}
// The moveHigh flag is ignored; Lock returns the block's own address.
Ptr HostLockBuffer(BufferID Buffer, Boolean)
{
    TPSBlockTable* t = TPSBlockTable::Active();
    return t ? t->Lock(Buffer) : nullptr;
}
void HostUnlockBuffer(BufferID Buffer)
{
    if (TPSBlockTable* t = TPSBlockTable::Active())
        t->Unlock(Buffer);
}
void HostFreeBuffer(BufferID Buffer)
{
    if (TPSBlockTable* t = TPSBlockTable::Active())
        t->Free(Buffer);
}
int32_t HostBufferSpace() { return TotalPhysicalMemory(); }

Handle HostNewHandle(int32_t Size)
{
    TPSBlockTable* t = TPSBlockTable::Active();
    return t ? t->NewHandle(Size) : nullptr;
}
void HostDisposeHandle(Handle H)
{
    if (TPSBlockTable* t = TPSBlockTable::Active())
        t->Dispose(H);
}
int32_t HostGetHandleSize(Handle H)
{
    TPSBlockTable* t = TPSBlockTable::Active();
    return t ? t->GetSize(H) : 0;
}
Ptr HostLockHandle(Handle H, Boolean)
{
    TPSBlockTable* t = TPSBlockTable::Active();
    return t ? t->Lock(H) : nullptr;
}
void HostUnlockHandle(Handle H)
{
    if (TPSBlockTable* t = TPSBlockTable::Active())
        t->Unlock(H);
}
// Does nothing; the requested size is ignored.
void HostRecoverSpace(int32_t) {}

}  // namespace

// Turns a plug-in's result into control flow. It returns on noErr and throws EAbort for
// userCanceledErr or any positive code. Any other code throws an error carrying the matching table
// message, or a generic one if the code is unlisted. For example, -108 throws the out-of-memory
// text and -12345 the unknown-error text.
void CheckPluginResult(int16_t Result)
{
    if (Result == noErr)
        return;
    if (Result == userCanceledErr || Result > 0)
        throw EAbort();
    for (const TResultMessage& m : ResultMessages)
        if (m.Code == Result)
            throw EPhotoshopError(m.Message);
    throw EPhotoshopError("Unknown plug-in error.");
}

// Takes H before V but stores v first, following Point16's layout. Both values are narrowed to 16
// bits.
Point16 MakePoint16(int H, int V)
{
    Point16 p;
    p.v = static_cast<int16_t>(V);
    p.h = static_cast<int16_t>(H);
    return p;
}

// Takes left, top, right, bottom and stores them in Rect16's top, left, bottom, right order, each
// narrowed to 16 bits.
Rect16 SetRect16(int Left, int Top, int Right, int Bottom)
{
    Rect16 r;
    r.top = static_cast<int16_t>(Top);
    r.left = static_cast<int16_t>(Left);
    r.bottom = static_cast<int16_t>(Bottom);
    r.right = static_cast<int16_t>(Right);
    return r;
}

TRect Rect16ToRect(const Rect16& R) { return TRect{R.left, R.top, R.right, R.bottom}; }

Rect16 RectToRect16(const TRect& R) { return SetRect16(R.Left, R.Top, R.Right, R.Bottom); }

// Any rectangle with no area counts as empty, including an inverted one.
bool IsEmptyRect16(const Rect16& R) { return R.bottom <= R.top || R.right <= R.left; }

// Unlike the tile code's Intersect, touching rectangles count as intersecting: a zero-width
// overlap returns true. A disjoint pair sets Dst to all zeros and returns false.
bool IntersectRect16(Rect16& Dst, const Rect16& A, const Rect16& B)
{
    Rect16 r;
    r.top = std::max(A.top, B.top);
    r.left = std::max(A.left, B.left);
    r.bottom = std::min(A.bottom, B.bottom);
    r.right = std::min(A.right, B.right);
    if (r.bottom >= r.top && r.right >= r.left) {
        Dst = r;
        return true;
    }
    Dst = Rect16{0, 0, 0, 0};
    return false;
}

bool Rect16InRect16(const Rect16& A, const Rect16& B)
{
    return A.top >= B.top && A.left >= B.left && A.bottom <= B.bottom && A.right <= B.right;
}

// Frees every block still held, locked or not, so pointers given to a plug-in become invalid with
// the table.
TPSBlockTable::~TPSBlockTable()
{
    for (auto& [block, info] : FBlocks)
        std::free(block);
}

// Records each block with its requested size and a lock count of 0. A negative size yields null,
// and if recording fails the block is freed again.
void* TPSBlockTable::AllocateBlock(int32_t Size)
{
    if (Size < 0)
        return nullptr;
    // An empty block still gets an address of its own, so it can be named and freed.
    void* block = std::calloc(static_cast<size_t>(std::max<int32_t>(Size, 1)), 1);
    if (block == nullptr)
        return nullptr;
    try {
        FBlocks.emplace(block, TBlock{Size, 0});
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// Zero is refused here with nilHandleErr, whereas NewHandle accepts it and hands out a one-byte
// block that reports size 0.
OSErr TPSBlockTable::Allocate(int32_t Size, BufferID* Buffer)
{
    if (Size == 0)
        return nilHandleErr;
    if (Buffer == nullptr)
        return paramErr;
    void* block = AllocateBlock(Size);
    if (block == nullptr)
        return memFullErr;
    *Buffer = static_cast<BufferID>(block);
    return noErr;
}

Handle TPSBlockTable::NewHandle(int32_t Size) { return static_cast<Handle>(AllocateBlock(Size)); }

// Only this table's blocks are locked, and an unknown pointer yields null. The lock count is kept
// but never stops Free or Dispose.
Ptr TPSBlockTable::Lock(void* Block)
{
    const auto it = FBlocks.find(Block);
    if (it == FBlocks.end())
        return nullptr;
    ++it->second.LockCount;
    return static_cast<Ptr>(Block);
}

// Extra unlocks stop at zero.
void TPSBlockTable::Unlock(void* Block)
{
    const auto it = FBlocks.find(Block);
    if (it != FBlocks.end() && it->second.LockCount > 0)
        --it->second.LockCount;
}

// Unknown or already freed pointers are ignored, so a second free of the same block does nothing.
void TPSBlockTable::Free(void* Block)
{
    const auto it = FBlocks.find(Block);
    if (it == FBlocks.end())
        return;
    FBlocks.erase(it);
    std::free(Block);
}

void TPSBlockTable::Dispose(void* Block)
{
    // However often it was locked, the block goes: unlocking it first changes nothing in this table.
    Free(Block);
}

// Returns 0 for an unknown block, the same as for an empty handle.
int32_t TPSBlockTable::GetSize(void* Block) const
{
    const auto it = FBlocks.find(Block);
    return it == FBlocks.end() ? 0 : it->second.Size;
}

int TPSBlockTable::LockCount(void* Block) const
{
    const auto it = FBlocks.find(Block);
    return it == FBlocks.end() ? 0 : it->second.LockCount;
}

// Makes Table current for this thread, and the destructor pops it off again. Activations must
// therefore end in the reverse order of their creation.
TPSBlockTable::TActivation::TActivation(TPSBlockTable& Table) { ActiveTables.push_back(&Table); }

TPSBlockTable::TActivation::~TActivation() { ActiveTables.pop_back(); }

TPSBlockTable* TPSBlockTable::Active() { return ActiveTables.empty() ? nullptr : ActiveTables.back(); }

// Every field is reset first, so any slot not set below stays zero.
void FillBufferProcs(BufferProcs& Procs)
{
    Procs = BufferProcs{};
    Procs.bufferProcsVersion = kCurrentBufferProcsVersion;
    Procs.numBufferProcs = kCurrentBufferProcsCount;
    Procs.allocateProc = HostAllocateBuffer;
    Procs.lockProc = HostLockBuffer;
    Procs.unlockProc = HostUnlockBuffer;
    Procs.freeProc = HostFreeBuffer;
    Procs.spaceProc = HostBufferSpace;
}

void FillHandleProcs(HandleProcs& Procs)
{
    Procs = HandleProcs{};
    Procs.handleProcsVersion = kCurrentHandleProcsVersion;
    Procs.numHandleProcs = kCurrentHandleProcsCount;
    Procs.newProc = HostNewHandle;
    Procs.disposeProc = HostDisposeHandle;
    Procs.getSizeProc = HostGetHandleSize;
    Procs.setSizeProc = nullptr;
    Procs.lockProc = HostLockHandle;
    Procs.unlockProc = HostUnlockHandle;
    Procs.recoverSpaceProc = HostRecoverSpace;
}
