// The PNG codec: the chunk list of a PNG image, the image data decoder and encoder, and the PNG
// graphic TPNGObject that the rest of the program loads, draws and saves like any other picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"

// ---- Errors: each class stands directly on the base exception class, with fixed messages ----

class EPngError : public Exception { using Exception::Exception; };
class EPNGOutMemory : public Exception { using Exception::Exception; };
class EPngUnexpectedEnd : public Exception { using Exception::Exception; };
class EPngInvalidCRC : public Exception { using Exception::Exception; };
class EPngInvalidIHDR : public Exception { using Exception::Exception; };
class EPNGMissingMultipleIDAT : public Exception { using Exception::Exception; };
class EPNGZLIBError : public Exception { using Exception::Exception; };
class EPNGInvalidPalette : public Exception { using Exception::Exception; };
class EPNGInvalidFileHeader : public Exception { using Exception::Exception; };
class EPNGIHDRNotFirst : public Exception { using Exception::Exception; };
class EPNGSizeExceeds : public Exception { using Exception::Exception; };
class EPNGUnknownCriticalChunk : public Exception { using Exception::Exception; };
class EPNGUnknownCompression : public Exception { using Exception::Exception; };
class EPNGUnknownInterlace : public Exception { using Exception::Exception; };
class EPNGNoImageData : public Exception { using Exception::Exception; };
class EPNGHeaderNotPresent : public Exception { using Exception::Exception; };

extern const char* const EPngErrorCompatibleText;
extern const char* const EPngErrorPaletteEntryText;
extern const char* const EPngErrorResizeText;
extern const char* const EPNGOutMemoryText;
extern const char* const EPngUnexpectedEndText;
extern const char* const EPngInvalidCRCText;
extern const char* const EPngInvalidIHDRText;
extern const char* const EPNGMissingMultipleIDATText;
extern const char* const EPNGZLIBErrorText;
// The words zlib's result code adds to that message, as "data error (-3)".
const char* PngZlibCodeText(int Code);
extern const char* const EPNGInvalidPaletteText;
extern const char* const EPNGInvalidFileHeaderText;
extern const char* const EPNGIHDRNotFirstText;
extern const char* const EPNGSizeExceedsText;
extern const char* const EPNGUnknownCriticalChunkText;
extern const char* const EPNGUnknownCompressionText;
extern const char* const EPNGUnknownInterlaceText;
extern const char* const EPNGNoImageDataText;
extern const char* const EPNGHeaderNotPresentText;

// ---- Limits on what a file may make us allocate ----

// The PNG standard's largest chunk length.
constexpr uint32_t PngMaxChunkLength = 0x7FFFFFFFu;
// Largest side a header may declare.
constexpr uint32_t PngMaxSide = 65535;
// Largest pixel count a header may declare; beyond it the image is refused before any storage
// is asked for (the platform bitmap that shows it has the same cap).
constexpr uint64_t PngMaxPixels = MaxPlatformBitmapPixels;
// Largest text that the compressed text chunks of one picture may inflate to, together.
constexpr size_t PngMaxTextSize = size_t(16) << 20;
// Most that inflating the compressed text chunks of one picture may produce, together, the texts
// that are refused for their size included.
constexpr size_t PngMaxInflateSize = 2 * PngMaxTextSize;
// Compressed input is read in blocks of this size.
constexpr uint32_t PngReadBlockSize = 65535;

// The colour types of the PNG standard; 1, 5 and 7 and above are not colour types.
enum : uint8_t {
    PngColorGrey = 0,
    PngColorRGB = 2,
    PngColorPalette = 3,
    PngColorGreyAlpha = 4,
    PngColorRGBAlpha = 6,
};

// ---- Shared routines ----

// CRC-32 of the PNG standard, without the initial and final complement: a chunk's CRC is
// ~UpdateCrc(0xFFFFFFFF, type + data).
uint32_t UpdateCrc(uint32_t Crc, const uint8_t* Bytes, size_t Count);
// The 256 entries of the CRC table (made on first use, safely from any thread).
const uint32_t* MakeCrcTable();
uint32_t ChunkCrc(const std::string& Name, const uint8_t* Data, size_t Count);
uint8_t PaethPredictor(uint8_t A, uint8_t B, uint8_t C);
uint32_t SwapBytes32(uint32_t Value);
uint16_t SwapBytes16(uint16_t Value);
// Bytes that Pixels samples take in a PNG row (0 for a colour type the standard does not have).
int64_t BytesForPixels(int64_t Pixels, uint8_t ColorType, uint8_t BitDepth);
// The colour type and bit depth pairs of the PNG standard.
bool ValidColorTypeAndDepth(uint8_t ColorType, uint8_t BitDepth);
// Bytes per complete pixel as the row filters see them (at least 1 for a valid pair).
int FilterOffsetFor(uint8_t ColorType, uint8_t BitDepth);
// Bits per pixel of the bitmap that holds a decoded image of that colour type and depth (1, 4, 8
// or 24), and the bytes of one of its rows, which end on a 32-bit boundary.
int PngBitmapBits(uint8_t ColorType, uint8_t BitDepth);
uint64_t PngBitmapRowBytes(uint32_t Width, int Bits);

// What a PNG file's header announces.
struct TPngHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t InterlaceMethod = 0;
};
// Reads the signature and the header chunk that must follow it, without the image data; false when
// they are not there or announce an image the reader refuses (a side or pixel count over the
// limits, a layout the standard does not have). EFOpenError when the file cannot be opened.
bool ReadPngHeader(const std::string& FileName, TPngHeader& Header);
// The most TPNGObject holds for the decoded image of such a header: the bitmap's rows, and a byte a
// pixel for the alpha plane (or, for grey and RGB images, the key colour's mask).
uint64_t PngImageBytes(const TPngHeader& Header);

// zlib over a whole buffer, for the text chunks. Failure answers false with zlib's message in Error;
// inflating stops with false once the output would pass MaxOutput bytes, having inflated at most one
// byte more. Inflated (when given) receives the bytes inflated, also when the answer is false.
bool DecompressZlib(const uint8_t* Input, size_t Size, std::string& Output, std::string& Error,
                    size_t MaxOutput = PngMaxTextSize, size_t* Inflated = nullptr);
bool CompressZlib(const uint8_t* Input, size_t Size, int Level, std::vector<uint8_t>& Output, std::string& Error);

// ---- The device-independent bitmap that holds a decoded image ----

struct TRGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

struct TPngBitmapInfo {
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows run bottom-up
    uint16_t biBitCount = 0;
    std::array<TRGBQuad, 256> bmiColors{};
};

// A zero-filled block of bytes. calloc leaves large blocks untouched until they are written, so a
// header that announces a large image costs no memory for rows that never arrive.
class TPngPlane {
public:
    TPngPlane() = default;
    ~TPngPlane();
    TPngPlane(const TPngPlane&) = delete;
    TPngPlane& operator=(const TPngPlane&) = delete;
    // Raises EPNGOutMemory when the block cannot be had.
    void Allocate(size_t Size);
    void Free();
    uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }
    bool Assigned() const { return FData != nullptr; }

private:
    uint8_t* FData = nullptr;
    size_t FSize = 0;
};

// ---- Chunks ----

class TPNGObject;
class TChunkIHDR;

class TChunk {
public:
    // Name is the type of a chunk of a registered class; a plain TChunk gets its type from the reader.
    explicit TChunk(TPNGObject* AOwner, std::string AName = std::string());
    virtual ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The chunk type this class stands for ("" for a chunk of an unregistered type).
    virtual std::string GetName() const { return ""; }
    // A new chunk of this object's class for another owner (what the assignment of a picture needs).
    virtual std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const;
    virtual void Assign(TChunk* Source);
    // The stream stands right after the type field; reads the data and the CRC.
    virtual bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size);
    virtual bool SaveToStream(TStream& Stream);

    void ResizeData(uint32_t Size);
    uint32_t DataSize() const { return static_cast<uint32_t>(Data.size()); }
    // Writes the chunk record from Name and Data.
    bool SaveData(TStream& Stream);
    // The owner's first chunk, which is the header.
    TChunkIHDR* GetHeader() const;

    std::vector<uint8_t> Data;
    TPNGObject* Owner;
    std::string Name;
};

class TChunkIHDR : public TChunk {
public:
    explicit TChunkIHDR(TPNGObject* AOwner) : TChunk(AOwner, "IHDR") {}
    ~TChunkIHDR() override;
    std::string GetName() const override { return "IHDR"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    void Assign(TChunk* Source) override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;

    // Sets up an empty bitmap of the header's size and layout.
    void PrepareImageData();
    void FreeImageData();
    // Takes size, layout, rows and colour table from a platform bitmap.
    void PrepareFromBitmap(TBitmap& Bitmap);
    // Row Row of the image, 0 being the top.
    uint8_t* Scanline(int Row) const;

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;

    bool HasPalette = false;
    TPngBitmapInfo BitmapInfo;
    int32_t BytesPerRow = 0;
    TPngPlane ImageBits;   // bottom-up rows of BytesPerRow bytes
    TPngPlane ImageAlpha;  // one byte per pixel, top row first; colour types 4 and 6 only
    // One byte per pixel, top row first, 1 where the pixel's samples equal the tRNS key colour;
    // made by the decoder for grey and RGB images that carry a key.
    TPngPlane ImageMask;
};

class TChunkPLTE : public TChunk {
public:
    explicit TChunkPLTE(TPNGObject* AOwner) : TChunk(AOwner, "PLTE") {}
    std::string GetName() const override { return "PLTE"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    void Assign(TChunk* Source) override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;
    TRGBQuad GetPaletteItem(int Index) const;

    int Count = 0;
};

class TChunkgAMA : public TChunk {
public:
    explicit TChunkgAMA(TPNGObject* AOwner) : TChunk(AOwner, "gAMA") {}
    std::string GetName() const override { return "gAMA"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    void Assign(TChunk* Source) override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    // The stored gamma x 100000; 1 for a chunk that holds no valid gamma.
    uint32_t GetGamma() const;
    void SetGamma(uint32_t Value);
    // Four bytes holding a gamma other than 0.
    bool Valid() const;
};

class TChunktRNS : public TChunk {
public:
    explicit TChunktRNS(TPNGObject* AOwner) : TChunk(AOwner, "tRNS") {}
    std::string GetName() const override { return "tRNS"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    void Assign(TChunk* Source) override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;
    // The colour that shows where the image is transparent, as a window colour.
    TColor GetTransparentColor() const;
    void SetTransparentColor(TColor Value);
    // The key sample Index (0 grey or red, 1 green, 2 blue) of a grey or RGB image, full 16 bits.
    uint16_t KeySample(int Index) const;

    bool BitTransparency = false;
    std::array<uint8_t, 256> PaletteValues{};
};

class TChunktIME : public TChunk {
public:
    explicit TChunktIME(TPNGObject* AOwner) : TChunk(AOwner, "tIME") {}
    std::string GetName() const override { return "tIME"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    void Assign(TChunk* Source) override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;

    uint16_t Year = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunk {
public:
    explicit TChunktEXt(TPNGObject* AOwner, std::string AName = "tEXt") : TChunk(AOwner, std::move(AName)) {}
    std::string GetName() const override { return "tEXt"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    void Assign(TChunk* Source) override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;

    std::string Keyword;
    std::string Text;
};

class TChunkzTXt : public TChunktEXt {
public:
    explicit TChunkzTXt(TPNGObject* AOwner) : TChunktEXt(AOwner, "zTXt") {}
    std::string GetName() const override { return "zTXt"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;
};

class TChunkIEND : public TChunk {
public:
    explicit TChunkIEND(TPNGObject* AOwner) : TChunk(AOwner, "IEND") {}
    std::string GetName() const override { return "IEND"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
};

// The image data: loading the first IDAT decodes the whole image into the header's bitmap,
// saving encodes it afresh as one or more IDAT chunks.
class TChunkIDAT : public TChunk {
public:
    explicit TChunkIDAT(TPNGObject* AOwner) : TChunk(AOwner, "IDAT") {}
    std::string GetName() const override { return "IDAT"; }
    std::unique_ptr<TChunk> CreateSameClass(TPNGObject* AOwner) const override;
    bool LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size) override;
    bool SaveToStream(TStream& Stream) override;
};

// A chunk object for a type read from a file: the registered class, else a plain TChunk.
std::unique_ptr<TChunk> CreateChunkByName(TPNGObject* Owner, const std::string& Name);

// A growable array of pointers; it never frees what they point at.
template <class T>
class TPNGPointerList {
public:
    explicit TPNGPointerList(TObject* AOwner = nullptr) : Owner(AOwner) {}
    TPNGPointerList(const TPNGPointerList&) = delete;
    TPNGPointerList& operator=(const TPNGPointerList&) = delete;

    uint32_t Count() const { return static_cast<uint32_t>(FItems.size()); }
    // Grows by one and stores Item at the end.
    void Add(T* Item) { FItems.push_back(Item); }
    // nullptr when Index is not below Count.
    T* GetItem(uint32_t Index) const { return Index < FItems.size() ? FItems[Index] : nullptr; }
    // Ignored when Index is not below Count.
    void SetItem(uint32_t Index, T* Item)
    {
        if (Index < FItems.size())
            FItems[Index] = Item;
    }
    // Count becomes Size; new items are nullptr.
    void SetSize(uint32_t Size) { FItems.resize(Size, nullptr); }
    // Takes the last occurrence of Item out of the list and answers it, or nullptr.
    T* Remove(T* Item)
    {
        for (size_t i = FItems.size(); i-- > 0;) {
            if (FItems[i] == Item) {
                FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
                return Item;
            }
        }
        return nullptr;
    }

    // The object the list belongs to, or nullptr.
    TObject* Owner;

protected:
    std::vector<T*> FItems;
};

// The chunk list of a picture. Unlike its base it owns the chunks: what leaves the list (cleared,
// replaced, cut off by SetSize) is freed, and Remove hands the chunk over.
class TPNGList : public TPNGPointerList<TChunk> {
public:
    explicit TPNGList(TObject* AOwner = nullptr) : TPNGPointerList(AOwner) {}
    ~TPNGList() { Clear(); }
    TChunk* Add(std::unique_ptr<TChunk> Item);
    void SetItem(uint32_t Index, std::unique_ptr<TChunk> Item);
    void SetSize(uint32_t Size);
    std::unique_ptr<TChunk> Remove(TChunk* Item);
    void Clear() { SetSize(0); }
    // The first chunk of class T or of a class derived from it.
    template <class T>
    T* ItemFromClass() const
    {
        for (TChunk* c : FItems)
            if (auto* t = dynamic_cast<T*>(c))
                return t;
        return nullptr;
    }
};

// ---- Row filters and the Adam7 passes, shared by the decoder and the encoder ----

inline constexpr int Adam7FirstRow[7] = {0, 0, 4, 0, 2, 0, 1};
inline constexpr int Adam7FirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
inline constexpr int Adam7RowStep[7] = {8, 8, 8, 4, 4, 2, 2};
inline constexpr int Adam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
// Columns of an image Width wide that pass Pass (0 to 6) holds.
inline int Adam7Columns(int Pass, int Width)
{
    const int first = Adam7FirstColumn[Pass], step = Adam7ColumnStep[Pass];
    return Width > first ? (Width - first + step - 1) / step : 0;
}

// Undoes the filter named by Cur[0] on Cur[1..RowBytes], Prev being the previous restored row
// (also with its filter byte in front); filter types above 4 leave the row as it is.
void FilterRow(uint8_t* Cur, const uint8_t* Prev, int RowBytes, int FilterOffset);

enum TRowFilter : uint8_t { rfNone, rfSub, rfUp, rfAverage, rfPaeth };
// A set of row filters, bit n for filter n.
using TRowFilters = uint8_t;
constexpr TRowFilters RowFilterBit(TRowFilter F) { return static_cast<TRowFilters>(1u << F); }

// Filters Raw (RowBytes bytes) with every filter in Filters into Out[f], copies Raw into Out[0]
// (the previous row of the next call: Out[0] must hold the previous raw row on entry) and answers
// the filter to write.
int FilterToEncode(TRowFilters Filters, const uint8_t* Raw, std::array<std::vector<uint8_t>, 5>& Out,
                   int RowBytes, int FilterOffset);

// ---- The PNG graphic ----

enum TTransparencyMode { tmNone, tmBit, tmPartial };

class TPngArgbRows;

// A block of 32-bit pixels ($AARRGGBB) to draw into: Height rows of Width pixels, StridePixels apart.
struct TPngPixelBlock {
    uint32_t* Bits = nullptr;
    size_t StridePixels = 0;
    int Width = 0;
    int Height = 0;
};

// Delivers row Row (0 the top) of a picture as 32-bit pixels, with the alpha that its transparency
// gives each pixel, into Line.
using TPngRowSource = std::function<void(int Row, uint32_t* Line)>;

// Draws a picture of SourceWidth x SourceHeight pixels, stretched into Rect of Target, leaving out
// every pixel whose alpha is 0: the pixels of the transparent colour.
void DrawMaskedBitmap(const TPngPixelBlock& Target, int SourceWidth, int SourceHeight, const TPngRowSource& SourceRow,
                      const TRect& Rect);

// Where a decode straight into 32-bit pixels writes: asked once the header is read, with the
// picture's size; answers Width x Height pixels (rows of Width pixels) to fill, or nullptr to refuse.
using TPngPixelTarget = std::function<uint32_t*(int Width, int Height)>;

// Where a decode row by row delivers: Begin with the picture's size once the header is read, then
// Row for each row, top first, as 32-bit pixels (the row's Width of them, valid for the call only).
// An interlaced picture goes to PassRow instead where it is set: each row of each pass as it is
// decoded, pixels First, First + Step, ... (Count of them) of a Line Width wide (its other pixels
// mean nothing), so every pixel comes once, pass by pass.
struct TPngRowTarget {
    std::function<void(int Width, int Height)> Begin;
    std::function<void(int Row, const uint32_t* Line)> Row;
    std::function<void(int Row, int First, int Step, int Count, const uint32_t* Line)> PassRow;
};

class TPNGObject : public TGraphic {
public:
    TPNGObject();
    ~TPNGObject() override;
    std::string ClassName() const override { return "TPNGObject"; }

    void Assign(TPersistent* Source) override;
    // To another TPNGObject or a platform bitmap.
    void AssignTo(TPersistent* Dest) override;
    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool DrawToPixels(uint32_t* Bits, int AWidth, int AHeight) override;
    bool Empty() const override { return Chunks.Count() == 0; }
    int Width() const override;
    int Height() const override;
    // A PNG keeps its size: both raise EPngError.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Reads the picture like LoadFromStream, but decodes its image straight into the pixels that
    // Target hands out, as the picture draws over black, opaque. The rows are never held here, so a
    // decode takes Target's pixels and a few rows; the object keeps its chunks, without an image.
    void LoadFromStreamToPixels(TStream& Stream, const TPngPixelTarget& Target);
    void LoadFromFileToPixels(const std::string& FileName, const TPngPixelTarget& Target);
    // The target of the decode under way straight into pixels, else nullptr.
    const TPngPixelTarget* PixelTarget() const { return FPixelTarget; }
    // Reads the picture like LoadFromStreamToPixels, but hands its rows to Target one at a time as
    // they are decoded: a non-interlaced picture holds one row of pixels and the file's few rows,
    // never the whole picture. An interlaced one is only whole once its last pass is in: it goes to
    // Target's PassRow pass by pass, holding as few rows, or, without a PassRow, its pixels are held
    // whole and handed over at the end. Rows already handed over stand when the decode fails later.
    void LoadFromStreamToRows(TStream& Stream, const TPngRowTarget& Target);
    void LoadFromFileToRows(const std::string& FileName, const TPngRowTarget& Target);
    const TPngRowTarget* RowTarget() const { return FRowTarget; }
    // Asked before each row of the image data a load decodes: once it answers true, the load stops
    // there and raises EAbort (rows already handed over stand). Not copied by Assign.
    TDecodeStop Stop;

    // The window colour at (X, Y), 0 outside the image; writes outside are ignored.
    TColor GetPixels(int X, int Y) const;
    void SetPixels(int X, int Y, TColor Value);

    void ClearChunks();
    bool HeaderPresent() const;
    TChunkIHDR* GetHeader() const;
    // Row bytes and filter offset of the whole width; both 0 without a header.
    void GetPixelInfo(int& LineSize, int& Offset) const;
    template <class E>
    [[noreturn]] void RaiseError(const std::string& Message) const
    {
        throw E(Message);
    }
    void AssignHandle(TBitmap& Bitmap, bool IsTransparent, TColor ColorTransparent);
    void AssignPNG(TPNGObject* Source);
    uint8_t* Scanline(int Row) const;
    TColor TransparentColor() const;
    TTransparencyMode TransparencyMode() const;
    bool GetTransparent() const { return TransparencyMode() != tmNone; }
    // The colour table of a grey or palette image as $00RRGGBB entries; empty for other types.
    const std::vector<uint32_t>& GetPalette();

    TRowFilters Filters() const { return FFilters; }
    void SetFilters(TRowFilters Value) { FFilters = Value; }
    uint8_t CompressionLevel = 7;
    uint32_t MaxIdatSize() const { return FMaxIdatSize; }
    // Values below 65535 store 65535; above the chunk limit store the limit.
    void SetMaxIdatSize(uint32_t Value);
    uint8_t InterlaceMethod = 0;

    std::array<uint8_t, 256> SampleGamma{};
    std::array<uint8_t, 256> InverseGamma{};
    TPNGList Chunks{this};
    // What the compressed text chunks still to be read may inflate to; ClearChunks resets it. Each
    // such chunk can inflate a thousandfold, so a limit per chunk alone would let a file of many
    // small chunks claim gigabytes.
    size_t TextBudget = PngMaxTextSize;
    // What inflating them may still produce, kept or refused; ClearChunks resets it.
    size_t InflateBudget = PngMaxInflateSize;

    // Forgets the colour table handed out by GetPalette (the image data changed).
    void DeletePalette();

    // Draws the picture as its transparency mode asks, stretched into Rect of Target.
    void DrawTo(const TPngPixelBlock& Target, const TRect& Rect);
    // Blends the picture, by its alpha, over what Target holds in Rect.
    void DrawPartialTrans(const TPngPixelBlock& Target, const TRect& Rect);

private:
    // The image's rows as 32-bit pixels.
    TPngRowSource ImageRows(const TPngArgbRows& Rows) const;

    const TPngPixelTarget* FPixelTarget = nullptr;
    const TPngRowTarget* FRowTarget = nullptr;

    TRowFilters FFilters = RowFilterBit(rfSub);
    uint32_t FMaxIdatSize = 65535;
    std::vector<uint32_t> FPalette;
    bool FPaletteValid = false;
};

// Turns rows of a picture's bitmap into 32-bit pixels ($AARRGGBB) with the alpha that its
// transparency mode gives each pixel: what drawing and the decode into 32-bit pixels share.
class TPngArgbRows {
public:
    // Raises EPNGInvalidPalette for palette alpha without a palette.
    explicit TPngArgbRows(const TPNGObject& Png);
    // Pixels First, First + Step, ... (Count of them) of one bitmap row, with the row's alpha and
    // key mask bytes (nullptr: none), into the same columns of Line.
    void Convert(const uint8_t* Row, const uint8_t* Alpha, const uint8_t* Mask, uint32_t* Line, int First, int Step,
                 int Count) const;
    // The same pixels as they draw over black: opaque, each channel weighed by the pixel's alpha.
    void ConvertOverBlack(const uint8_t* Row, const uint8_t* Alpha, const uint8_t* Mask, uint32_t* Line, int First,
                          int Step, int Count) const;
    TTransparencyMode Mode() const { return FMode; }

private:
    TTransparencyMode FMode = tmNone;
    int FBits = 24;
    const std::array<TRGBQuad, 256>* FColors = nullptr;
    const TChunktRNS* FTrns = nullptr;
    const TChunkPLTE* FPlte = nullptr;
    bool FPaletteAlpha = false;
    // A picture built from a bitmap has no key mask: its key colour is compared with its pixels.
    bool FKeyByColour = false;
    uint32_t FKey = 0;
};

// Registers "PNG" ("Portable Network Graphics") with the picture-format registry.
void RegisterPngFormat();
