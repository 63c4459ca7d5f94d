// The control block of the scripted test plug-in (probe.8bf): what it does at each call of its entry
// function, and what it found in the filter record. Shared by the plug-in and the tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "PSFilterInterface.h"

namespace probe {

using namespace plugin_abi;

enum TAction : int32_t {
    paNone,
    paInvert,   // out := 255 - in, plane by plane, over the requested out rectangle
    paFill,     // every byte of the out request := Value, walked with the row and column bytes given
    paWalk,     // reads every byte of the in and mask requests and writes Value to every byte of the out
                // request, once with the row bytes given and once with the plug-in's own row length
    paWriteIn,  // the first byte of the in tile := Value
};

// One request, set at start (the first) or after a continue call (the next).
struct TRequest {
    Rect16 inRect, outRect, maskRect;
    int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
    int16_t inPreDummyPlanes, inPostDummyPlanes, outPreDummyPlanes, outPostDummyPlanes;
    plugin_abi::Fixed inputRate, maskRate;
    int32_t action;  // done by the continue call that receives this request
    uint8_t value;
    // The continue call that receives this request sets the next one itself and calls advanceState.
    int32_t advanceInside;
};

// What one continue call found.
struct TSeen {
    uintptr_t inData, outData, maskData;
    int32_t inRowBytes, inColumnBytes, inPlaneBytes;
    int32_t outRowBytes, outColumnBytes, outPlaneBytes;
    int32_t maskRowBytes;
    uint8_t inBytes[16];
    uint8_t maskBytes[16];
    int16_t advanceResult;
    int32_t abortAnswer;  // -1 when not asked
};

constexpr int MaxRequests = 16;
constexpr int MaxLog = 64;

struct TControl {
    int32_t armed;  // set by Reset; an unarmed probe only logs its calls
    // The script.
    int16_t results[6];  // the answer per selector
    int32_t throwAtCall;  // the call (0-based, counting every selector) at which the entry throws, -1 never
    int32_t failAtContinue;  // the continue call (0-based) that answers failResult, -1 never
    int16_t failResult;
    int32_t requestCount;
    TRequest requests[MaxRequests];
    int32_t abortAt;  // the continue call (0-based) that asks abortProc, -1 never
    int16_t resultWhenAborted;
    int32_t progressAt;  // the continue call that reports progress, -1 never
    int32_t progressDone, progressTotal;
    int32_t divideByZeroAt;   // selector, -1 never
    int32_t colorServicesAt;  // selector, -1 never
    int32_t displayAt;        // selector, -1 never
    void* displayContext;
    PSPixelMap displayMap;
    VRect displayRect;
    int32_t displayRow, displayCol;
    int32_t allocateSize;    // a buffer of this size goes into the data slot at the parameters call
    int32_t parametersSize;  // a handle of this size becomes the parameters at the parameters call

    // What the probe saw.
    int32_t logCount;
    int16_t log[MaxLog];
    intptr_t dataAtCall[MaxLog];
    FilterRecord atPrepare;
    int32_t seenCount;
    TSeen seen[MaxRequests];
    ColorServicesInfo colorInfo;
    int16_t colorResult;
    int16_t displayResult;
    double divisionResult;
    int32_t parametersMarker;  // first byte of the parameters at prepare, -1 without parameters
};

// Every script entry off, every answer 0, nothing seen.
inline void Reset(TControl& C)
{
    std::memset(&C, 0, sizeof C);
    C.armed = 1;
    C.throwAtCall = -1;
    C.failAtContinue = -1;
    C.abortAt = -1;
    C.progressAt = -1;
    C.divideByZeroAt = -1;
    C.colorServicesAt = -1;
    C.displayAt = -1;
    C.parametersMarker = -1;
}

inline Rect16 R16(int Top, int Left, int Bottom, int Right)
{
    return Rect16{static_cast<int16_t>(Top), static_cast<int16_t>(Left), static_cast<int16_t>(Bottom),
                  static_cast<int16_t>(Right)};
}

}  // namespace probe
