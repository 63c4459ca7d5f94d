// The filter host's run: loading the module, filling the record, the selector sequence with its cancel
// and error paths, and the callbacks the plug-in reaches through the record.
#include "PSFilterHost.h"

#include <cstring>
#include <vector>

#include "Modules.h"

using namespace plugin_abi;

namespace {

// The hosts whose plug-in is running on this thread, innermost last: the callbacks take no context.
thread_local std::vector<TPSFilterHost*> ActiveHosts;

TPSFilterHost* ActiveHost() { return ActiveHosts.empty() ? nullptr : ActiveHosts.back(); }

// Makes a host (and its memory) the target of the callbacks for the length of one plug-in call.
class TActiveHostScope {
public:
    TActiveHostScope(TPSFilterHost& Host, TPSBlockTable& Blocks) : FActivation(Blocks) { ActiveHosts.push_back(&Host); }
    ~TActiveHostScope() { ActiveHosts.pop_back(); }
    TActiveHostScope(const TActiveHostScope&) = delete;
    TActiveHostScope& operator=(const TActiveHostScope&) = delete;

private:
    TPSBlockTable::TActivation FActivation;
};

void PutColor(FilterColor& Dst, TColor32 C)
{
    Dst[0] = static_cast<uint8_t>(RedComponent(C));
    Dst[1] = static_cast<uint8_t>(GreenComponent(C));
    Dst[2] = static_cast<uint8_t>(BlueComponent(C));
    Dst[3] = static_cast<uint8_t>(AlphaComponent(C));
}

}  // namespace

// The plain functions the record hands out; each finds the host of the running plug-in.
struct TPSHostCallbacks {
    static Boolean TestAbort()
    {
        TPSFilterHost* h = ActiveHost();
        return h ? h->DoTestAbort() : 0;
    }
    static void Progress(int32_t Done, int32_t Total)
    {
        if (TPSFilterHost* h = ActiveHost())
            h->DoProgress(Done, Total);
    }
    static OSErr AdvanceState()
    {
        TPSFilterHost* h = ActiveHost();
        return h ? h->DoAdvanceState() : static_cast<OSErr>(paramErr);
    }
    static OSErr ColorServices(ColorServicesInfo* Info)
    {
        TPSFilterHost* h = ActiveHost();
        return h ? h->DoColorServices(Info) : static_cast<OSErr>(paramErr);
    }
    static OSErr DisplayPixels(const PSPixelMap* Source, const VRect* SrcRect, int32_t DstRow, int32_t DstCol,
                               void* PlatformContext)
    {
        TPSFilterHost* h = ActiveHost();
        return h ? h->DoDisplayPixels(Source, SrcRect, DstRow, DstCol, PlatformContext) : static_cast<OSErr>(paramErr);
    }
};

TPSFilterHost::TPSFilterHost(TComponent* AOwner) : TComponent(AOwner), FInBuffer(std::make_unique<TBitmap32>())
{
    FillBufferProcs(FBufferProcs);
    FillHandleProcs(FHandleProcs);
}

TPSFilterHost::~TPSFilterHost()
{
    FBlocks.Free(FFilterRecord.parameters);
    FBlocks.Free(reinterpret_cast<void*>(FData));
    UnloadPlugin();
}

bool TPSFilterHost::LoadPlugin(const TPSPluginInfo& Info)
{
    UnloadPlugin();
    FPluginInfo = Info;
    FModule = LoadLibrary(Info.FileName);
    if (FModule != nullptr)
        FEntry = reinterpret_cast<PSFilterEntryProc>(GetProcAddress(FModule, Info.EntryPoint));
    return FEntry != nullptr;
}

void TPSFilterHost::UnloadPlugin()
{
    FEntry = nullptr;
    if (FModule != nullptr) {
        FreeLibrary(FModule);
        FModule = nullptr;
    }
}

int16_t TPSFilterHost::CallPlugin(int16_t Selector)
{
    if (FModule == nullptr || FEntry == nullptr)
        return 0;
    int16_t result = 0;
    {
        const TActiveHostScope scope(*this, FBlocks);
        FilterRecord* record =
            Selector == filterSelectorAbout ? reinterpret_cast<FilterRecord*>(&FAboutRecord) : &FFilterRecord;
        try {
            FEntry(Selector, record, &FData, &result);
        } catch (...) {
            // The plug-in's own exception object belongs to its module, which may be unloaded before
            // anyone catches it: it ends here, as a plug-in error of the host's own kind.
            KeepException(std::make_exception_ptr(EPhotoshopError("Unknown plug-in error.")));
        }
    }
    if (FKeptException) {
        std::exception_ptr e = FKeptException;
        FKeptException = nullptr;
        std::rethrow_exception(e);
    }
    return result;
}

void TPSFilterHost::KeepException(std::exception_ptr E)
{
    if (!FKeptException)
        FKeptException = E;
    // The plug-in keeps running until it returns; from now on it is told to stop.
    FAborted = true;
}

void TPSFilterHost::Call(int16_t Selector)
{
    CheckPluginResult(CallPlugin(Selector));
    if (FAborted)
        throw EAbort();
}

void TPSFilterHost::FillFilterRecord()
{
    const int w = Buffer ? Buffer->Width() : 0;
    const int h = Buffer ? Buffer->Height() : 0;
    FilterRecord& r = FFilterRecord;
    std::memset(&r, 0, sizeof r);
    std::memset(FErrorString, 0, sizeof FErrorString);
    FPlatformData = PlatformData{};
    r.abortProc = &TPSHostCallbacks::TestAbort;
    r.progressProc = &TPSHostCallbacks::Progress;
    r.parameters = nullptr;
    r.imageSize = MakePoint16(w, h);
    r.planes = 3;
    r.filterRect = SetRect16(0, 0, w, h);
    r.maxSpace = FBufferProcs.spaceProc();
    r.isFloating = 0;
    r.haveMask = Mask != nullptr;
    // Flags 1 of the filter case "flat image with selection" (the second entry) says whether the
    // plug-in masks its own output; otherwise the host applies the mask when writing back.
    const uint8_t caseFlags = FPluginInfo.FilterCaseInfo[4 * (filterCaseFlatImageWithSelection - 1) + 2];
    r.autoMask = (Mask != nullptr && (caseFlags & 0x08) == 0) ? 1 : 0;
    PutColor(r.backColor, BackColor);
    PutColor(r.foreColor, ForeColor);
    r.hostSig = PS_FOURCC('Q', 'V', 'R', 'B');
    r.hostProc = nullptr;
    r.imageMode = plugInModeRGBColor;
    r.imageHRes = 0x00480000;
    r.imageVRes = 0x00480000;
    r.wholeSize = MakePoint16(w, h);
    r.monitor = PlugInMonitor{0x0001CCCC, 0x0000A000, 0x00005709, 0x000047AE, 0x00009851,
                              0x000027AE, 0x000011EB, 0x0000500D, 0x00005439, 0x00008000};
    r.platformData = &FPlatformData;
    r.bufferProcs = &FBufferProcs;
    r.displayPixels = &TPSHostCallbacks::DisplayPixels;
    r.handleProcs = &FHandleProcs;
    r.supportsDummyChannels = 0;
    r.supportsAlternateLayouts = 0;
    r.filterCase = filterCaseFlatImageWithSelection;
    r.dummyPlaneValue = -1;
    r.advanceState = &TPSHostCallbacks::AdvanceState;
    r.supportsAbsolute = 0;
    r.wantsAbsolute = 0;
    r.cannotUndo = 1;
    r.supportsPadding = 0;
    r.colorServices = &TPSHostCallbacks::ColorServices;
    r.inNonLayerPlanes = 3;
    r.outNonLayerPlanes = 3;
    r.absNonLayerPlanes = 3;
    r.inTileHeight = r.absTileHeight = r.outTileHeight = r.maskTileHeight = static_cast<int16_t>(h);
    r.inTileWidth = r.absTileWidth = r.outTileWidth = r.maskTileWidth = static_cast<int16_t>(w);
    r.errorString = FErrorString;
    r.depth = 8;
}

void TPSFilterHost::RestoreOutput()
{
    FPending = TPendingOutput{};
    if (Buffer != nullptr && Buffer != FInBuffer.get())
        Buffer->Assign(FInBuffer.get());
}

bool TPSFilterHost::Execute()
{
    const TFPUEnvironmentScope fpu;
    ResetTiles();
    FAborted = false;
    FKeptException = nullptr;
    FillFilterRecord();

    bool cancelled = false;
    bool finishing = false;
    try {
        if (ExecuteLastFilter) {
            FFilterRecord.parameters = FSavedParameters;
        } else {
            FBlocks.Free(FSavedParameters);
            FSavedParameters = nullptr;
            FBlocks.Free(reinterpret_cast<void*>(FData));
            FData = 0;
            Call(filterSelectorParameters);
        }
        Call(filterSelectorPrepare);
        Call(filterSelectorStart);
        if (OnProgress)
            OnProgress(this, 0, 1);
        while (!IsEmptyRect16(FFilterRecord.inRect) || !IsEmptyRect16(FFilterRecord.outRect) ||
               !IsEmptyRect16(FFilterRecord.maskRect)) {
            CheckPluginResult(AdvanceState());
            Call(filterSelectorContinue);
        }
        FlushOutput();
        if (OnProgress)
            OnProgress(this, 1, 1);
        finishing = true;
        Call(filterSelectorFinish);
    } catch (const EAbort&) {
        cancelled = true;
    } catch (...) {
        // Whatever went wrong, the image is not left half filtered.
        RestoreOutput();
        throw;
    }
    if (cancelled) {
        // Nothing of a cancelled run reaches the output, not even a tile the finish call would flush.
        FPending = TPendingOutput{};
        // A plug-in that cancels from its finish call has finished: a second call could free its
        // memory twice.
        if (!finishing) {
            try {
                Call(filterSelectorFinish);
            } catch (const EAbort&) {
                // Already cancelling.
            } catch (...) {
                RestoreOutput();
                throw;
            }
        }
        RestoreOutput();
    }
    FSavedParameters = FFilterRecord.parameters;
    return !cancelled;
}

Boolean TPSFilterHost::DoTestAbort()
{
    if (FKeptException)
        return 1;
    if (!OnTestAbort)
        return 0;
    try {
        OnTestAbort(this, FAborted);
    } catch (...) {
        KeepException(std::current_exception());
    }
    return FAborted ? 1 : 0;
}

void TPSFilterHost::DoProgress(int32_t Done, int32_t Total)
{
    if (!OnProgress)
        return;
    try {
        OnProgress(this, Done, Total);
    } catch (...) {
        KeepException(std::current_exception());
    }
}

OSErr TPSFilterHost::DoAdvanceState()
{
    try {
        return AdvanceState();
    } catch (...) {
        KeepException(std::current_exception());
        return userCanceledErr;
    }
}

OSErr TPSFilterHost::DoColorServices(ColorServicesInfo* Info)
{
    if (Info == nullptr)
        return paramErr;
    if (OnColorServices) {
        try {
            OnColorServices(this, *Info);
        } catch (...) {
            KeepException(std::current_exception());
        }
    }
    Info->infoSize = static_cast<int32_t>(sizeof(ColorServicesInfo));
    Info->sourceSpace = 0;
    Info->resultSpace = 0;
    Info->reservedSourceSpaceInfo = nullptr;
    Info->reservedResultSpaceInfo = nullptr;
    Info->reserved = nullptr;
    return noErr;
}
