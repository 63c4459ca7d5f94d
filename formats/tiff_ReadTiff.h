// The reader of uncompressed TIFF files: bilevel, 4- and 8-bit grey, palette and 8-bit RGB pages,
// in both byte orders, decoded into a platform bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"
#include "SysUtils.h"
#include "tiff_ReadTiffTags.h"

class ETIFFNoValidTiff : public Exception { using Exception::Exception; };
class ETIFFTagError : public Exception { using Exception::Exception; };
class ETIFFEvalError : public Exception { using Exception::Exception; };
class ETIFFTagImageWidth : public Exception { using Exception::Exception; };
class ETIFFTagImageHeight : public Exception { using Exception::Exception; };
class ETIFFTagPhotometric : public Exception { using Exception::Exception; };
class ETIFFTagCompression : public Exception { using Exception::Exception; };
class ETIFFBilevel : public Exception { using Exception::Exception; };
class ETIFFGrayError : public Exception { using Exception::Exception; };
class ETIFFColorPalette : public Exception { using Exception::Exception; };
class ETIFFRGBFullColor : public Exception { using Exception::Exception; };
class ETIFFTagBitsPerSample : public Exception { using Exception::Exception; };
class ETIFFTagBitsPerSample48 : public Exception { using Exception::Exception; };
class ETIFFTagBitsPerSample8 : public Exception { using Exception::Exception; };
class ETIFFTagColorTableOffset : public Exception { using Exception::Exception; };
class ETIFFImageData : public Exception { using Exception::Exception; };
class ETIFFOutOfMemory : public Exception { using Exception::Exception; };

// The colour tables of one decode: 16-bit entries whose low bytes make the bitmap's palette.
struct TTiffColorTables {
    std::array<uint16_t, 256> Red{};
    std::array<uint16_t, 256> Green{};
    std::array<uint16_t, 256> Blue{};
};

template <class E>
[[noreturn]] void RaiseTiffError(const std::string& Message)
{
    throw E(Message);
}

// Decodes every page of the file into Target, which ends up holding the last one.
void LoadTiffFile(const std::string& FileName, TBitmap& Target);

void InitColorTables(TTiffColorTables& Tables);
void InitGrayTables(TTiffColorTables& Tables, int BitsPerSample, uint32_t Photometric);
void InitBilevelTables(TTiffColorTables& Tables, uint32_t Photometric);
void ReadColorMap(const TTiffHandle& Handle, const TFileTiff& File, uint32_t Count, uint32_t Offset,
                  TTiffColorTables& Tables);
// All strips of the page, in order, in one buffer; false when a strip is not wholly in the file.
bool ReadStrips(const TTiffHandle& Handle, const TGraphicTiff& Page, std::vector<uint8_t>& Buffer);
// The length of one row in the strip data: the first strip's bytes over the rows it holds. Raises
// ETIFFImageData when rows of MinRowBytes bytes cannot be had from it or the buffer is too short.
uint32_t PadRows(const TGraphicTiff& Page, uint32_t Height, uint32_t MinRowBytes, size_t BufferSize);
void ReadRGBBits(const TTiffHandle& Handle, const TFileTiff& File, const TTiffEntry& Entry, uint16_t Bits[3]);
// Builds the bitmap from rows RowBytes apart (RGB rows in red, green, blue order) and puts it in Target.
void MakeBitmap(int Width, int Height, int BitsPerPixel, const uint8_t* Pixels, uint32_t RowBytes,
                const TTiffColorTables& Tables, TBitmap& Target);

void DecodeBilevel(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
void DecodeGray(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
void DecodePalette(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
void DecodeRGB(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
