// The binary layout of the filter record and its companions: the published offsets with 4-byte
// pointers, and this platform's own layout that host and plug-ins compile from the same header.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

// The header once more with every pointer-sized member declared as 4 bytes.
namespace layout32 {
// While the header is read inside layout32, every pointer-sized member becomes a 4-byte integer,
// which gives a second set of the same types. Undefining the macro and the guard afterwards lets
// the plain include below expand the header again, outside layout32 and without the 4-byte
// override.
#define PS_PTR(T) uint32_t
#include "PSFilterInterface.h"
#undef PS_PTR
#undef PIXTA_PS_FILTER_INTERFACE_H
}  // namespace layout32

#include "PSFilterInterface.h"

namespace {

using R32 = layout32::plugin_abi::FilterRecord;
using R64 = plugin_abi::FilterRecord;

// Each check is a static_assert, so a wrong offset stops the build. The message names the record
// and the field, for example "R32.inData".
#define AT(Record, Field, Offset) static_assert(offsetof(Record, Field) == (Offset), #Record "." #Field)

// With 4-byte pointers, each pointer member moves the next field on by 4: abortProc at 4,
// progressProc at 8, parameters at 12.
AT(R32, abortProc, 4);
AT(R32, progressProc, 8);
AT(R32, parameters, 12);
AT(R32, imageSize, 16);
AT(R32, planes, 20);
// filterRect at 22 follows planes at 20 directly, so planes takes 2 bytes and no padding comes
// between them.
AT(R32, filterRect, 22);
AT(R32, maxSpace, 44);
AT(R32, inRect, 52);
AT(R32, inLoPlane, 60);
AT(R32, outRect, 64);
AT(R32, inData, 76);
AT(R32, inRowBytes, 80);
AT(R32, outData, 84);
AT(R32, outRowBytes, 88);
// isFloating, haveMask and autoMask take one byte each, at 92, 93 and 94, and maskRect then starts
// at 96.
AT(R32, isFloating, 92);
AT(R32, haveMask, 93);
AT(R32, autoMask, 94);
AT(R32, maskRect, 96);
AT(R32, maskData, 104);
AT(R32, maskRowBytes, 108);
AT(R32, backColor, 112);
AT(R32, foreColor, 116);
AT(R32, hostSig, 120);
AT(R32, hostProc, 124);
AT(R32, imageMode, 128);
AT(R32, imageHRes, 132);
AT(R32, imageVRes, 136);
AT(R32, wholeSize, 144);
AT(R32, monitor, 148);
AT(R32, platformData, 188);
AT(R32, bufferProcs, 192);
AT(R32, displayPixels, 204);
AT(R32, handleProcs, 208);
AT(R32, supportsDummyChannels, 212);
AT(R32, supportsAlternateLayouts, 213);
AT(R32, filterCase, 216);
AT(R32, dummyPlaneValue, 218);
AT(R32, advanceState, 224);
AT(R32, supportsAbsolute, 228);
AT(R32, wantsAbsolute, 229);
AT(R32, cannotUndo, 236);
AT(R32, supportsPadding, 237);
AT(R32, inputRate, 248);
AT(R32, maskRate, 252);
AT(R32, colorServices, 256);
AT(R32, inNonLayerPlanes, 268);
AT(R32, outNonLayerPlanes, 278);
AT(R32, absNonLayerPlanes, 288);
AT(R32, inPreDummyPlanes, 290);
AT(R32, inColumnBytes, 300);
AT(R32, inPlaneBytes, 304);
AT(R32, outColumnBytes, 308);
AT(R32, outPlaneBytes, 312);
AT(R32, inTileHeight, 324);
AT(R32, inTileWidth, 326);
AT(R32, absTileHeight, 332);
AT(R32, absTileWidth, 334);
AT(R32, outTileHeight, 340);
AT(R32, outTileWidth, 342);
AT(R32, maskTileHeight, 348);
AT(R32, maskTileWidth, 350);
AT(R32, errorString, 360);
AT(R32, depth, 380);
// The total size catches a member added, removed or resized after depth, which none of the offsets
// above would notice.
static_assert(sizeof(R32) == 452);
// These are the same companion tables with 4-byte pointers; their native sizes below are 48 and
// 64.
static_assert(sizeof(layout32::plugin_abi::BufferProcs) == 24);
static_assert(sizeof(layout32::plugin_abi::HandleProcs) == 32);
AT(layout32::plugin_abi::PSPixelMap, imageMode, 20);
AT(layout32::plugin_abi::PSPixelMap, baseAddr, 36);
static_assert(sizeof(layout32::plugin_abi::PSPixelMap) == 40);
AT(layout32::plugin_abi::ColorServicesInfo, selector, 4);
AT(layout32::plugin_abi::ColorServicesInfo, resultSpace, 8);
AT(layout32::plugin_abi::ColorServicesInfo, resultInGamut, 11);
AT(layout32::plugin_abi::ColorServicesInfo, reservedSourceSpaceInfo, 12);
AT(layout32::plugin_abi::ColorServicesInfo, colorComponents, 20);
AT(layout32::plugin_abi::ColorServicesInfo, reserved, 28);
AT(layout32::plugin_abi::ColorServicesInfo, selectorParameter, 32);
static_assert(sizeof(layout32::plugin_abi::ColorServicesInfo) == 36);

// The native layout with 8-byte pointers, which every plug-in for this platform is built against.
static_assert(sizeof(void*) == 8, "the native layout below is the one of 64-bit platforms");
// With 8-byte pointers the same three leading fields sit at 8, 16 and 24. Every later offset grows
// with them, up to a total of 584 bytes instead of 452.
AT(R64, abortProc, 8);
AT(R64, progressProc, 16);
AT(R64, parameters, 24);
AT(R64, imageSize, 32);
AT(R64, planes, 36);
AT(R64, filterRect, 38);
AT(R64, maxSpace, 60);
AT(R64, inRect, 68);
AT(R64, outRect, 80);
// inData lands on 96, a multiple of 8, as outData at 112 and maskData at 136 also do.
AT(R64, inData, 96);
AT(R64, inRowBytes, 104);
AT(R64, outData, 112);
AT(R64, outRowBytes, 120);
AT(R64, isFloating, 124);
AT(R64, haveMask, 125);
AT(R64, autoMask, 126);
AT(R64, maskRect, 128);
AT(R64, maskData, 136);
AT(R64, maskRowBytes, 144);
AT(R64, backColor, 148);
AT(R64, foreColor, 152);
AT(R64, hostSig, 156);
AT(R64, imageMode, 168);
AT(R64, wholeSize, 184);
AT(R64, monitor, 188);
AT(R64, platformData, 232);
AT(R64, bufferProcs, 240);
AT(R64, displayPixels, 264);
AT(R64, handleProcs, 272);
AT(R64, advanceState, 296);
AT(R64, colorServices, 344);
AT(R64, inColumnBytes, 392);
AT(R64, errorString, 464);
AT(R64, depth, 504);
static_assert(sizeof(R64) == 584);
static_assert(sizeof(plugin_abi::BufferProcs) == 48);
static_assert(sizeof(plugin_abi::HandleProcs) == 64);
// baseAddr moves from 36 to 40, and the map grows from 40 to 48 bytes.
AT(plugin_abi::PSPixelMap, baseAddr, 40);
static_assert(sizeof(plugin_abi::PSPixelMap) == 48);
static_assert(sizeof(plugin_abi::ColorServicesInfo) == 56);

#undef AT

}  // namespace

TEST(PSFilterInterface, FourCharacterCodesPutTheFirstCharacterHighest)
{
    // The first character lands in the top byte: 'Q' gives 0x51 in bits 24 to 31, and 'B' gives
    // 0x42 in bits 0 to 7.
    EXPECT_EQ(PS_FOURCC('Q', 'V', 'R', 'B'), 0x51565242u);
    // Stored little-endian, the code reads backwards in memory.
    const uint32_t code = PS_FOURCC('k', 'i', 'n', 'd');
    EXPECT_EQ(reinterpret_cast<const char*>(&code)[0], 'd');
}
