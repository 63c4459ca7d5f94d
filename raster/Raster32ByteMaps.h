// A map of one byte per pixel, with conversions from and to the channels of a 32-bit bitmap.
#pragma once

#include <cstddef>

#include "Raster32.h"

// How a byte is taken from or put into a 32-bit pixel.
enum TConversionType { ctRed, ctGreen, ctBlue, ctAlpha, ctUniformRGB, ctWeightedRGB };

class TByteMap : public TCustomMap {
public:
    std::string ClassName() const override { return "TByteMap"; }
    void Assign(TPersistent* Source) override;
    bool Empty() const override { return Bytes.empty(); }

    // No bounds check.
    uint8_t* ValPtr(int X, int Y) { return Bytes.data() + static_cast<ptrdiff_t>(Y) * FWidth + X; }
    void ReadFrom(TBitmap32& Source, TConversionType Conversion);
    void WriteTo(TBitmap32& Dest, TConversionType Conversion);

    // Width x Height bytes, rows top to bottom without gaps; empty while the map is empty.
    TArrayOfByte Bytes;

protected:
    void AssignTo(TPersistent* Dest) override;
    void ChangeSize(int& Width, int& Height, int NewWidth, int NewHeight) override;
};
