// The reader of uncompressed TIFF files: bilevel, 4- and 8-bit grey, palette and 8-bit RGB pages,
// in both byte orders, decoded into a platform bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.h"
#include "SysUtils.h"
#include "tiff_ReadTiffTags.h"

// Why a page could not be shown, in plain words for the log. The errors keep their fixed messages,
// and those may name another cause (a palette of 2 bits is refused as "Out of Memory"); empty where
// the message says it all.
class TTiffReason {
public:
    const std::string& Reason() const { return FReason; }
    void SetReason(std::string Value) { FReason = std::move(Value); }

private:
    std::string FReason;
};

class ETIFFNoValidTiff : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagError : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFEvalError : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagImageWidth : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagImageHeight : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagPhotometric : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagCompression : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFBilevel : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFGrayError : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFColorPalette : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFRGBFullColor : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagBitsPerSample : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagBitsPerSample48 : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagBitsPerSample8 : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFTagColorTableOffset : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFImageData : public Exception, public TTiffReason { using Exception::Exception; };
class ETIFFOutOfMemory : public Exception, public TTiffReason { using Exception::Exception; };

// The colour tables of one decode: 16-bit entries whose low bytes make the bitmap's palette.
struct TTiffColorTables {
    std::array<uint16_t, 256> Red{};
    std::array<uint16_t, 256> Green{};
    std::array<uint16_t, 256> Blue{};
};

template <class E>
[[noreturn]] void RaiseTiffError(const std::string& Message, std::string Reason = std::string())
{
    E error(Message);
    error.SetReason(std::move(Reason));
    throw error;
}

// Decodes every page of the file into Target, which ends up holding the last one. Reason, when
// given, receives why a page was left undecoded (that is no error: Target keeps what it held) or
// why the load failed, when the error's fixed message does not say it.
void LoadTiffFile(const std::string& FileName, TBitmap& Target, std::string* Reason = nullptr);

// The pixels of the file's largest page, as the tags of its pages announce them (before anything
// is decoded); 0 when the file does not read as a TIFF file or no page gives its size.
uint64_t TiffLargestPagePixels(const std::string& FileName);

void InitColorTables(TTiffColorTables& Tables);
void InitGrayTables(TTiffColorTables& Tables, int BitsPerSample, uint32_t Photometric);
void InitBilevelTables(TTiffColorTables& Tables, uint32_t Photometric);
void ReadColorMap(const TTiffHandle& Handle, const TFileTiff& File, uint32_t Count, uint32_t Offset,
                  TTiffColorTables& Tables);
// All strips of the page, in order, in one buffer; false when a strip is not wholly in the file, or
// when the strips of the file's pages read so far would add up to more than the file holds.
bool ReadStrips(const TTiffHandle& Handle, const TGraphicTiff& Page, std::vector<uint8_t>& Buffer);
// The length of one row in the strip data: the first strip's bytes over the rows it holds. Raises
// ETIFFImageData when rows of MinRowBytes bytes cannot be had from it or the buffer is too short.
uint32_t PadRows(const TGraphicTiff& Page, uint32_t Height, uint32_t MinRowBytes, size_t BufferSize);
void ReadRGBBits(const TTiffHandle& Handle, const TFileTiff& File, const TTiffEntry& Entry, uint16_t Bits[3]);
// Turns Height rows (RowBytes apart) of Width pixels in red, green, blue order into blue, green, red.
void SwapRB(uint8_t* Pixels, uint32_t RowBytes, uint32_t Width, uint32_t Height);
// Builds the bitmap from rows RowBytes apart (24-bit rows in blue, green, red order) and puts it in Target.
void MakeBitmap(int Width, int Height, int BitsPerPixel, const uint8_t* Pixels, uint32_t RowBytes,
                const TTiffColorTables& Tables, TBitmap& Target);

void DecodeBilevel(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
void DecodeGray(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
void DecodePalette(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
void DecodeRGB(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target);
