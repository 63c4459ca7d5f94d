// What the filter host shares with a plug-in besides the record: the 16-bit geometry routines, the
// movable memory blocks behind the buffer and handle suites, and the translation of result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Modules.h"
#include "PSFilterInterface.h"
#include "SysUtils.h"
#include "Types.h"

// The interface's types that the host's own declarations use. Fixed stays qualified: the raster
// engine has a routine of that name.
using plugin_abi::AboutRecord;
using plugin_abi::Boolean;
using plugin_abi::BufferID;
using plugin_abi::BufferProcs;
using plugin_abi::ColorServicesInfo;
using plugin_abi::FilterRecord;
using plugin_abi::Handle;
using plugin_abi::HandleProcs;
using plugin_abi::OSErr;
using plugin_abi::PlatformData;
using plugin_abi::Point16;
using plugin_abi::PSPixelMap;
using plugin_abi::Ptr;
using plugin_abi::Rect16;
using plugin_abi::VRect;

// A plug-in's error code turned into a message; raised by CheckPluginResult only.
class EPhotoshopError : public Exception {
    using Exception::Exception;
};

// 0 passes; the codes of the interface raise EPhotoshopError with their message, -128 and every
// positive value (the plug-in has already told the user) raise the silent EAbort, any other negative
// value raises "Unknown plug-in error.".
void CheckPluginResult(int16_t Result);

// Geometry of the interface. Conversions to 16 bits keep the low 16 bits of each value.
Point16 MakePoint16(int H, int V);
Rect16 SetRect16(int Left, int Top, int Right, int Bottom);
TRect Rect16ToRect(const Rect16& R);
Rect16 RectToRect16(const TRect& R);
bool IsEmptyRect16(const Rect16& R);
// Dst := the overlap of A and B; True when it has bottom >= top and right >= left (touching edges
// give a rectangle of zero size), otherwise Dst := (0, 0, 0, 0) and False.
bool IntersectRect16(Rect16& Dst, const Rect16& A, const Rect16& B);
// True when A lies inside B.
bool Rect16InRect16(const Rect16& A, const Rect16& B);

// The movable, zero-filled memory blocks a plug-in allocates through either suite. One table serves
// both suites, since a block from one may be freed through the other. Blocks are named to the plug-in
// by their address; a name the table does not hold is ignored (lock answers nil, size 0).
class TPSBlockTable {
public:
    TPSBlockTable() = default;
    ~TPSBlockTable();  // frees whatever the plug-in left
    TPSBlockTable(const TPSBlockTable&) = delete;
    TPSBlockTable& operator=(const TPSBlockTable&) = delete;

    // The buffer suite's allocation: size 0 answers -109 and leaves Buffer untouched; a negative size
    // or a failed allocation answers -108; no place to put the buffer answers -50.
    OSErr Allocate(int32_t Size, BufferID* Buffer);
    // The handle suite's allocation: nil for a negative size or a failed allocation.
    Handle NewHandle(int32_t Size);
    Ptr Lock(void* Block);
    void Unlock(void* Block);
    void Free(void* Block);
    // Unlocks the block until its lock count is 0, then frees it.
    void Dispose(void* Block);
    int32_t GetSize(void* Block) const;
    int LockCount(void* Block) const;
    bool Contains(void* Block) const { return FBlocks.count(Block) != 0; }
    size_t Count() const { return FBlocks.size(); }

    // While an activation lives, the suite routines (which take no context) work on its table.
    class TActivation {
    public:
        explicit TActivation(TPSBlockTable& Table);
        ~TActivation();
        TActivation(const TActivation&) = delete;
        TActivation& operator=(const TActivation&) = delete;
    };
    // The table of the innermost activation on this thread, or nullptr.
    static TPSBlockTable* Active();

private:
    struct TBlock {
        int32_t Size = 0;
        int LockCount = 0;
    };
    void* AllocateBlock(int32_t Size);
    std::unordered_map<void*, TBlock> FBlocks;
};

// Fills the suites with the routines that act on the active block table (setSizeProc stays nil).
void FillBufferProcs(BufferProcs& Procs);
void FillHandleProcs(HandleProcs& Procs);
