// probe.8bf: a scripted filter plug-in. The tests fill its exported control block after the host has
// loaded it; the probe follows the script at each selector and records what it found.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "ProbeControl.h"
#include "ResourceBuilder.h"

using namespace probe;

// The one resource names ProbeMain, the only entry exported here, through wx86, and adds a filter
// cases property built by FilterCases.
PIXTA_MODULE_RESOURCES(rsrc::Resource{"PIPL", 16000,
                                      rsrc::PiPL({rsrc::Property("kind", rsrc::CodeData("8BFM")),
                                                  rsrc::Property("name", rsrc::PString("Probe")),
                                                  rsrc::Property("catg", rsrc::PString("Test")),
                                                  rsrc::Property("wx86", rsrc::CString("ProbeMain")),
                                                  rsrc::Property("fici", rsrc::FilterCases())})})

PS_EXTERN_C __attribute__((visibility("default"))) TControl probe_control;
// It is declared above with C linkage and default visibility, so a test can find it by its plain
// name once the module is loaded and fill in the script.
TControl probe_control;

namespace {

// Running the module's start-up code shows in the process environment, so a test can tell whether
// anything loaded the module.
__attribute__((constructor)) void ProbeConstructed() { setenv("PIXTA_PROBE_CONSTRUCTED", "1", 1); }

// Width and Height clamp at zero, so a rectangle whose right is left of its left edge, or whose
// bottom is above its top, gives loops that run no times.
int Width(const Rect16& R) { return std::max(0, R.right - R.left); }
int Height(const Rect16& R) { return std::max(0, R.bottom - R.top); }

void SetRequest(FilterRecord* Fr, int Index)
{
    // Past the scripted requests, or past the block's capacity, all three rectangles go empty to
    // tell the host there is nothing more to process. Planes, dummy planes and rates keep their
    // last values.
    if (Index >= probe_control.requestCount || Index >= MaxRequests) {
        Fr->inRect = Fr->outRect = Fr->maskRect = Rect16{0, 0, 0, 0};
        return;
    }
    const TRequest& q = probe_control.requests[Index];
    Fr->inRect = q.inRect;
    Fr->outRect = q.outRect;
    Fr->maskRect = q.maskRect;
    Fr->inLoPlane = q.inLoPlane;
    Fr->inHiPlane = q.inHiPlane;
    Fr->outLoPlane = q.outLoPlane;
    Fr->outHiPlane = q.outHiPlane;
    Fr->inPreDummyPlanes = q.inPreDummyPlanes;
    Fr->inPostDummyPlanes = q.inPostDummyPlanes;
    Fr->outPreDummyPlanes = q.outPreDummyPlanes;
    Fr->outPostDummyPlanes = q.outPostDummyPlanes;
    Fr->inputRate = q.inputRate;
    Fr->maskRate = q.maskRate;
}

void Record(const FilterRecord* Fr, TSeen& S)
{
    S.inData = reinterpret_cast<uintptr_t>(Fr->inData);
    S.outData = reinterpret_cast<uintptr_t>(Fr->outData);
    S.maskData = reinterpret_cast<uintptr_t>(Fr->maskData);
    S.inRowBytes = Fr->inRowBytes;
    S.inColumnBytes = Fr->inColumnBytes;
    S.inPlaneBytes = Fr->inPlaneBytes;
    S.outRowBytes = Fr->outRowBytes;
    S.outColumnBytes = Fr->outColumnBytes;
    S.outPlaneBytes = Fr->outPlaneBytes;
    S.maskRowBytes = Fr->maskRowBytes;
    // -1 means the abort callback was not asked; Continue overwrites it with 1 or 0, and only at
    // abortAt.
    S.abortAnswer = -1;
    if (Fr->inData && Height(Fr->inRect) > 0) {
        // Copies at most 16 bytes from the start of the first input row. A 3-pixel rectangle with
        // 4 column bytes gives 12 bytes, and 10 such pixels are capped at 16.
        const int n = std::min(16, Width(Fr->inRect) * Fr->inColumnBytes);
        for (int i = 0; i < n; ++i)
            S.inBytes[i] = static_cast<const uint8_t*>(Fr->inData)[i];
    }
    if (Fr->maskData && Height(Fr->maskRect) > 0) {
        const int n = std::min(16, Width(Fr->maskRect));
        for (int i = 0; i < n; ++i)
            S.maskBytes[i] = static_cast<const uint8_t*>(Fr->maskData)[i];
    }
}

// Touches every byte of a request as a plug-in that trusts its own rectangle would.
unsigned Walk(void* Data, const Rect16& R, int32_t RowBytes, int32_t ColumnBytes, bool Write, uint8_t Value)
{
    if (Data == nullptr)
        return 0;
    auto* p = static_cast<uint8_t*>(Data);
    unsigned sum = 0;
    for (int y = 0; y < Height(R); ++y)
        for (int x = 0; x < Width(R); ++x)
            for (int b = 0; b < ColumnBytes; ++b) {
                // Offsets are built in ptrdiff_t so that a row index times a large row stride is
                // not computed in int.
                uint8_t& v = p[static_cast<ptrdiff_t>(y) * RowBytes + static_cast<ptrdiff_t>(x) * ColumnBytes + b];
                if (Write)
                    v = Value;
                else
                    sum += v;
            }
    return sum;
}

void Act(FilterRecord* Fr, const TRequest& Q)
{
    switch (Q.action) {
    case paInvert: {
        // Writes one output byte per plane from outLoPlane to outHiPlane. Each byte is 255 minus
        // the input byte at the same pixel and plane, using each buffer's own row and column
        // strides.
        const int planes = Fr->outHiPlane - Fr->outLoPlane + 1;
        auto* in = static_cast<const uint8_t*>(Fr->inData);
        auto* out = static_cast<uint8_t*>(Fr->outData);
        if (!in || !out)
            break;
        for (int y = 0; y < Height(Fr->outRect); ++y)
            for (int x = 0; x < Width(Fr->outRect); ++x)
                for (int p = 0; p < planes; ++p)
                    out[y * Fr->outRowBytes + x * Fr->outColumnBytes + p] =
                        static_cast<uint8_t>(255 - in[y * Fr->inRowBytes + x * Fr->inColumnBytes + p]);
        break;
    }
    case paFill:
        Walk(Fr->outData, Fr->outRect, Fr->outRowBytes, Fr->outColumnBytes, true, Q.value);
        break;
    case paWalk: {
        // Each buffer is walked once with the host's row stride and once with a packed stride of
        // width times column bytes. The volatile sink keeps the reads from being dropped.
        volatile unsigned sink = 0;
        sink = sink + Walk(Fr->inData, Fr->inRect, Fr->inRowBytes, Fr->inColumnBytes, false, 0);
        sink = sink + Walk(Fr->inData, Fr->inRect, Width(Fr->inRect) * Fr->inColumnBytes, Fr->inColumnBytes, false, 0);
        sink = sink + Walk(Fr->maskData, Fr->maskRect, Fr->maskRowBytes, 1, false, 0);
        sink = sink + Walk(Fr->maskData, Fr->maskRect, Width(Fr->maskRect), 1, false, 0);
        Walk(Fr->outData, Fr->outRect, Fr->outRowBytes, Fr->outColumnBytes, true, Q.value);
        Walk(Fr->outData, Fr->outRect, Width(Fr->outRect) * Fr->outColumnBytes, Fr->outColumnBytes, true, Q.value);
        break;
    }
    case paWriteIn:
        if (Fr->inData)
            static_cast<uint8_t*>(Fr->inData)[0] = Q.value;
        break;
    default:
        break;
    }
}

void Parameters(FilterRecord* Fr, intptr_t* Data)
{
    // The ID of a buffer allocated here goes into *Data, so later selectors show it in dataAtCall.
    // Nothing is stored if the allocation fails.
    if (probe_control.allocateSize != 0) {
        BufferID id = nullptr;
        if (Fr->bufferProcs->allocateProc(probe_control.allocateSize, &id) == noErr)
            *Data = reinterpret_cast<intptr_t>(id);
    }
    if (probe_control.parametersSize != 0) {
        Handle h = Fr->handleProcs->newProc(probe_control.parametersSize);
        // The new handle's first byte is marked 'P' for Prepare to read back. If locking fails,
        // the handle is still installed, just unmarked.
        if (Ptr p = Fr->handleProcs->lockProc(h, 0)) {
            p[0] = 'P';
            Fr->handleProcs->unlockProc(h);
        }
        Fr->parameters = h;
    }
}

void Prepare(FilterRecord* Fr)
{
    // Copies the whole record as the host prepared it, then reads the first parameter byte. The
    // marker stays -1 when there is no handle or it cannot be locked.
    probe_control.atPrepare = *Fr;
    probe_control.parametersMarker = -1;
    if (Fr->parameters)
        if (Ptr p = Fr->handleProcs->lockProc(Fr->parameters, 0)) {
            probe_control.parametersMarker = static_cast<uint8_t>(p[0]);
            Fr->handleProcs->unlockProc(Fr->parameters);
        }
}

// Answers the result of a continue call.
int16_t Continue(FilterRecord* Fr)
{
    // k counts the Continue calls recorded so far. Once all MaxRequests slots are used, each call
    // only sets empty rectangles and reports noErr.
    const int k = probe_control.seenCount;
    if (k >= MaxRequests) {
        SetRequest(Fr, MaxRequests);
        return noErr;
    }
    TSeen& seen = probe_control.seen[k];
    Record(Fr, seen);
    probe_control.seenCount = k + 1;
    // The order is fixed: record request k, act on it, then the optional progress, failure and
    // abort steps, and only then set request k+1. An early return leaves k's rectangles in place.
    if (k < probe_control.requestCount)
        Act(Fr, probe_control.requests[k]);
    if (k == probe_control.progressAt)
        Fr->progressProc(probe_control.progressDone, probe_control.progressTotal);
    if (k == probe_control.failAtContinue)
        return probe_control.failResult;
    if (k == probe_control.abortAt) {
        seen.abortAnswer = Fr->abortProc() ? 1 : 0;
        if (seen.abortAnswer)
            return probe_control.resultWhenAborted;
    }
    SetRequest(Fr, k + 1);
    // With advanceInside, the next request is set before advanceState is called, so the host
    // delivers request k+1 within this same call.
    if (k < probe_control.requestCount && probe_control.requests[k].advanceInside)
        seen.advanceResult = Fr->advanceState();
    return probe_control.results[filterSelectorContinue];
}

}  // namespace

PS_PLUGIN_EXPORT void ProbeMain(int16_t Selector, FilterRecord* Fr, intptr_t* Data, int16_t* Result)
{
    TControl& c = probe_control;
    // call is this selector's index in the log. Once MaxLog entries exist, it stays at MaxLog for
    // every later call.
    const int32_t call = c.logCount;
    if (c.logCount < MaxLog) {
        c.log[c.logCount] = Selector;
        c.dataAtCall[c.logCount] = *Data;
        ++c.logCount;
    }
    *Result = noErr;
    // Unarmed, the probe only logs and answers noErr, so loading it and filling the script cause
    // no scripted action.
    if (!c.armed)
        return;
    if (call == c.throwAtCall)
        throw std::runtime_error("probe failure");
    if (Selector == c.divideByZeroAt) {
        // volatile keeps the division at run time instead of being folded away. Its result lands
        // in divisionResult.
        volatile double zero = 0.0;
        c.divisionResult = 1.0 / zero;
    }
    // Selectors outside 0 to filterSelectorFinish are refused before they can index results.
    if (Selector < 0 || Selector > filterSelectorFinish) {
        *Result = filterBadParameters;
        return;
    }
    *Result = c.results[Selector];
    switch (Selector) {
    case filterSelectorParameters: Parameters(Fr, Data); break;
    case filterSelectorPrepare: Prepare(Fr); break;
    case filterSelectorStart: SetRequest(Fr, 0); break;
    case filterSelectorContinue: *Result = Continue(Fr); break;
    default: break;
    }
    if (Selector == c.colorServicesAt) {
        c.colorInfo.infoSize = 0;
        c.colorResult = Fr->colorServices(&c.colorInfo);
    }
    if (Selector == c.displayAt)
        c.displayResult = Fr->displayPixels(&c.displayMap, &c.displayRect, c.displayRow, c.displayCol, c.displayContext);
}
