// The filter host: runs one filter plug-in over a 32-bit bitmap, handing it tiles of interleaved 8-bit
// RGB copied from an input bitmap and writing each finished output tile back into the output bitmap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"
#include "PSFilterInterface.h"
#include "PSGlobalProcs.h"
#include "PSPIPL.h"
#include "Raster32.h"
#include "Raster32ByteMaps.h"

class QPainter;

using TColorServicesInfo = ColorServicesInfo;
using TProgressEvent = std::function<void(TObject* Sender, int32_t Done, int32_t Total)>;
using TTestAbortEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TColorServicesEvent = std::function<void(TObject* Sender, TColorServicesInfo& Info)>;

// A tile larger than this is refused with the out-of-memory code.
constexpr int64_t PSMaxTileBytes = INT32_MAX;
// Requests reaching outside the image get a block for the whole request, since a plug-in may walk all
// of it; such a block may exceed the whole image's tile by at most this much.
constexpr int64_t PSTileMarginBytes = int64_t{64} << 20;

class TPSFilterHost : public TComponent {
public:
    explicit TPSFilterHost(TComponent* AOwner = nullptr);
    // Frees what the plug-in left in the host's memory and releases a module still loaded.
    ~TPSFilterHost() override;
    std::string ClassName() const override { return "TPSFilterHost"; }

    bool DisplayOutput = false;
    TNotifyEvent OnAdvanceState;
    TProgressEvent OnProgress;
    TTestAbortEvent OnTestAbort;
    TColorServicesEvent OnColorServices;
    // The input, owned by the host: the caller gives it a copy of Buffer before Execute.
    TBitmap32* InBuffer() const { return FInBuffer.get(); }
    // The output, not owned; its size is the image size.
    TBitmap32* Buffer = nullptr;
    TByteMap* Mask = nullptr;
    TColor32 ForeColor = 0;
    TColor32 BackColor = 0;
    bool ExecuteLastFilter = false;

    // Loads the plug-in's module and resolves its entry function; True when the entry was found.
    bool LoadPlugin(const TPSPluginInfo& Info);
    void UnloadPlugin();
    // Runs the plug-in: True when it ran to the end, False when it was cancelled (Buffer then equals
    // InBuffer again). Errors leave as exceptions, with Buffer restored from InBuffer as well.
    bool Execute();
    // Calls the entry function with a selector and answers its result (0 without a module or entry).
    // An exception raised by an event during the call, or thrown by the plug-in itself, is raised
    // here once the plug-in has returned.
    int16_t CallPlugin(int16_t Selector);

    // What the plug-in sees and the memory it holds, for callers that inspect a run.
    const FilterRecord& GetFilterRecord() const { return FFilterRecord; }
    const TPSBlockTable& Blocks() const { return FBlocks; }
    bool ModuleLoaded() const { return FModule != nullptr; }

private:
    friend struct TPSHostCallbacks;

    // A cached input or output tile.
    struct TTile {
        bool Valid = false;
        TRect Rect;  // the clipped request, in sampled coordinates
        int32_t Rate = 1;
        int Lo = 0, Hi = 0, Pre = 0, Post = 0;
        int64_t RowBytes = 0;
        std::unique_ptr<uint8_t, decltype(&std::free)> Block{nullptr, &std::free};
        int64_t BlockSize = 0;
    };
    // The output tile handed out last, written back at the next flush.
    struct TPendingOutput {
        bool Valid = false;
        TRect Rect;
        int Lo = 0, Hi = 0, Pre = 0;
        int64_t ColumnBytes = 0, RowBytes = 0;
        const uint8_t* Data = nullptr;
    };

    void FillFilterRecord();
    void ResetTiles();
    // Calls a selector, checks its result and turns a raised abort flag into the silent abort.
    void Call(int16_t Selector);
    void RestoreOutput();
    TRect ImageBounds() const;
    OSErr AdvanceState();
    OSErr FillImageTile(TTile& Tile, const Rect16& Request, plugin_abi::Fixed Rate, int16_t LoPlane, int16_t HiPlane,
                        int16_t PreDummy, int16_t PostDummy, void*& Data, int32_t& RowBytes, int32_t& ColumnBytes,
                        int32_t& PlaneBytes);
    OSErr FillMaskTile();
    void FlushOutput();

    // The callbacks' bodies; an exception from an event is kept for CallPlugin to raise.
    Boolean DoTestAbort();
    void DoProgress(int32_t Done, int32_t Total);
    OSErr DoAdvanceState();
    OSErr DoColorServices(ColorServicesInfo* Info);
    OSErr DoDisplayPixels(const PSPixelMap* Source, const VRect* SrcRect, int32_t DstRow, int32_t DstCol,
                          void* PlatformContext);
    void KeepException(std::exception_ptr E);

    TTile FInTile;
    TTile FOutTile;
    TPendingOutput FPending;
    std::unique_ptr<uint8_t, decltype(&std::free)> FMaskBlock{nullptr, &std::free};
    TPSPluginInfo FPluginInfo;
    FilterRecord FFilterRecord{};
    AboutRecord FAboutRecord{};
    BufferProcs FBufferProcs{};
    HandleProcs FHandleProcs{};
    TPSBlockTable FBlocks;
    plugin_abi::PSFilterEntryProc FEntry = nullptr;
    PlatformData FPlatformData{};
    intptr_t FData = 0;
    HMODULE FModule = nullptr;
    unsigned char FErrorString[256] = {};
    Handle FSavedParameters = nullptr;
    bool FAborted = false;
    std::exception_ptr FKeptException;
    std::unique_ptr<TBitmap32> FInBuffer;
};

// While one of these lives, a plug-in may name its painter as the platform context of displayPixels
// (by the address Context() answers). Any other non-nil context is refused with -50.
class TPSDisplayContext {
public:
    explicit TPSDisplayContext(QPainter& Painter);
    ~TPSDisplayContext();
    TPSDisplayContext(const TPSDisplayContext&) = delete;
    TPSDisplayContext& operator=(const TPSDisplayContext&) = delete;
    void* Context() const { return FPainter; }
    static QPainter* Find(void* Context);

private:
    QPainter* FPainter;
};
