// invert.8bf: inverts red, green and blue in bands of 64 rows, reports progress after each band and
// stops with the cancel code when the host says abort.
#include <algorithm>

#include "PSFilterInterface.h"
#include "ResourceBuilder.h"

using namespace plugin_abi;

// The "wx86" property names InvertMain, the function exported below, as the entry the host calls.
PIXTA_MODULE_RESOURCES(rsrc::Resource{"PIPL", 16000,
                                      rsrc::PiPL({rsrc::Property("kind", rsrc::CodeData("8BFM")),
                                                  rsrc::Property("vers", rsrc::Raw({0, 1, 0, 0})),
                                                  rsrc::Property("name", rsrc::PString("Invert Colors")),
                                                  rsrc::Property("catg", rsrc::PString("Test")),
                                                  rsrc::Property("mode", rsrc::Raw({0x20, 0, 0, 0})),
                                                  rsrc::Property("wx86", rsrc::CString("InvertMain")),
                                                  rsrc::Property("fici", rsrc::FilterCases())})})

namespace {

constexpr int BandRows = 64;

void SetBand(FilterRecord* Fr, int Top)
{
    // Bands are measured against filterRect.bottom, an absolute row. With filterRect rows 0 to
    // 150, the bands are 0–64, 64–128 and 128–150, followed by an empty request.
    const int height = Fr->filterRect.bottom;
    if (Top >= height) {
        // Empty in and out rectangles tell the host that no more data is wanted.
        Fr->inRect = Fr->outRect = Rect16{0, 0, 0, 0};
        return;
    }
    const Rect16 band{static_cast<int16_t>(Top), Fr->filterRect.left,
                      static_cast<int16_t>(std::min(Top + BandRows, height)), Fr->filterRect.right};
    Fr->inRect = Fr->outRect = band;
    Fr->inLoPlane = Fr->outLoPlane = 0;
    // Planes 0 to 2 request three interleaved bytes per pixel, which is why InvertBand walks cols
    // * 3 bytes per row.
    Fr->inHiPlane = Fr->outHiPlane = 2;
}

int16_t InvertBand(FilterRecord* Fr)
{
    const auto* in = static_cast<const uint8_t*>(Fr->inData);
    auto* out = static_cast<uint8_t*>(Fr->outData);
    if (!in || !out)
        return filterBadParameters;
    const int rows = Fr->outRect.bottom - Fr->outRect.top;
    const int cols = Fr->outRect.right - Fr->outRect.left;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols * 3; ++x)
            out[y * Fr->outRowBytes + x] = static_cast<uint8_t>(255 - in[y * Fr->inRowBytes + x]);
    // Reports rows finished out of filterRect.bottom, for example 64 of 150 after the first band.
    Fr->progressProc(Fr->outRect.bottom, Fr->filterRect.bottom);
    // The band is already written when abort is asked, so a cancelled run still leaves it
    // inverted.
    if (Fr->abortProc())
        return userCanceledErr;
    // The next band starts where this one ended.
    SetBand(Fr, Fr->outRect.bottom);
    return noErr;
}

}  // namespace

PS_PLUGIN_EXPORT void InvertMain(int16_t Selector, FilterRecord* Fr, intptr_t*, int16_t* Result)
{
    *Result = noErr;
    switch (Selector) {
    case filterSelectorPrepare:
        // Only RGB images are accepted; any other mode ends the run at prepare.
        if (Fr->imageMode != plugInModeRGBColor)
            *Result = filterBadMode;
        break;
    case filterSelectorStart: SetBand(Fr, Fr->filterRect.top); break;
    case filterSelectorContinue: *Result = InvertBand(Fr); break;
    default: break;
    }
}
