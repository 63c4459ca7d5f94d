// PNG chunks: the chunk record, CRC and shared numeric routines, the chunk classes with their
// registry, the chunk list, the zlib helpers for text chunks and the fixed error messages.
#include <zlib.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pngbytes.h"
#include "pngcodec.h"
#include "pngzlib.h"

// Fixed messages handed to the exceptions raised in this file, thrown directly or through the
// owner's RaiseError; the text is what a caller of the loader gets to see.
const char* const EPngErrorCompatibleText = "The chunks must be compatible to be assigned.";
const char* const EPngErrorPaletteEntryText = "There is no such palette entry.";
const char* const EPngErrorResizeText =
    "The \"Portable Network Graphics\" image can not be resize by changing width and height properties. "
    "Try assigning the image from a bitmap.";
const char* const EPNGOutMemoryText =
    "Some operation could not be performed because the system is out of resources. Close some windows and try again.";
const char* const EPngUnexpectedEndText =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
const char* const EPngInvalidCRCText =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
const char* const EPngInvalidIHDRText =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) might "
    "be corrupted";
const char* const EPNGMissingMultipleIDATText =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
// Ends in a label, so text appended after it reads as the description of the zlib failure.
const char* const EPNGZLIBErrorText = "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
const char* const EPNGInvalidPaletteText = "The \"Portable Network Graphics\" image contains an invalid palette.";
const char* const EPNGInvalidFileHeaderText =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid header. "
    "This file may be corruped, try obtaining it again.";
const char* const EPNGIHDRNotFirstText =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the first)";
const char* const EPNGSizeExceedsText =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the maximum "
    "size, which is 65535 pixels length.";
const char* const EPNGUnknownCriticalChunkText =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
const char* const EPNGUnknownCompressionText =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be decoded.";
const char* const EPNGUnknownInterlaceText =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
const char* const EPNGNoImageDataText = "This \"Portable Network Graphics\" image contains no data.";
const char* const EPNGHeaderNotPresentText = "This operation is not valid because the current image contains no valid header.";

// ---- Shared routines ----

const uint32_t* MakeCrcTable()
{
    // Built once, by whichever thread asks first; the others wait until the last entry is written.
    static const std::array<uint32_t, 256> table = [] {
        // Entry n is the CRC register after the single byte n: eight shift steps, each folding in
        // the polynomial when the bit shifted out is 1.
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The table lives in static storage, so the pointer stays valid for the rest of the program.
    return table.data();
}

// Works on the register without the final complement: a caller starts from 0xFFFFFFFF and
// complements only at the end, so several calls can run over one chunk's type and data in turn.
uint32_t UpdateCrc(uint32_t Crc, const uint8_t* Bytes, size_t Count)
{
    // A few bytes (the type letters every chunk starts with) go through the table one at a time;
    // longer runs through zlib's CRC-32, the same polynomial with the complements applied on both
    // sides, which takes several bytes per step.
    if (Count < 16) {
        const uint32_t* table = MakeCrcTable();
        for (size_t i = 0; i < Count; ++i)
            Crc = table[(Crc ^ Bytes[i]) & 0xFF] ^ (Crc >> 8);
        return Crc;
    }
    while (Count > 0) {
        // zlib takes the length as uInt, so a longer run goes through in steps of at most 2^30
        // bytes.
        const uInt n = static_cast<uInt>(std::min<size_t>(Count, 1u << 30));
        // zlib's crc32 takes and returns the complemented value; the complements on both sides
        // keep Crc in this function's convention. Starting from 0xFFFFFFFF, zlib is handed 0, its
        // own starting value.
        Crc = ~static_cast<uint32_t>(crc32(~Crc & 0xFFFFFFFFu, Bytes, n));
        Bytes += n;
        Count -= n;
    }
    return Crc;
}

// The CRC covers the four type letters and then the data, never the length field; a name longer
// than four characters counts only its first four.
uint32_t ChunkCrc(const std::string& Name, const uint8_t* Data, size_t Count)
{
    uint32_t crc = UpdateCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(Name.data()), std::min<size_t>(Name.size(), 4));
    crc = UpdateCrc(crc, Data, Count);
    // The final complement turns the register into the value stored after the chunk's data.
    return ~crc;
}

// A is the byte to the left, B the one above, C the one above and to the left. Ties go to A, then
// B. With A=10, B=20, C=15: pa=5, pb=5, pc=0, so C (15) is returned.
uint8_t PaethPredictor(uint8_t A, uint8_t B, uint8_t C)
{
    const int pa = std::abs(int(B) - int(C));
    const int pb = std::abs(int(A) - int(C));
    const int pc = std::abs(int(A) + int(B) - 2 * int(C));
    if (pa <= pb && pa <= pc)
        return A;
    if (pb <= pc)
        return B;
    return C;
}

// Reverses the byte order, as 0x11223344 becomes 0x44332211.
uint32_t SwapBytes32(uint32_t Value)
{
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

uint16_t SwapBytes16(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }

// Bytes for a run of pixels, rounded up to whole bytes: 10 grey pixels of 1 bit take (10+7)/8 = 2;
// 3 RGB pixels of 16 bits take (144+7)/8 = 18. An unknown colour type gives 0.
int64_t BytesForPixels(int64_t Pixels, uint8_t ColorType, uint8_t BitDepth)
{
    switch (ColorType) {
    case PngColorGrey:
    case PngColorPalette: return (Pixels * BitDepth + 7) / 8;
    case PngColorRGB: return (Pixels * BitDepth * 3 + 7) / 8;
    case PngColorGreyAlpha: return (Pixels * BitDepth * 2 + 7) / 8;
    case PngColorRGBAlpha: return (Pixels * BitDepth * 4 + 7) / 8;
    default: return 0;
    }
}

// Only the colour type and bit depth pairs the PNG standard defines pass; IHDR loading refuses
// anything else before any storage is asked for.
bool ValidColorTypeAndDepth(uint8_t ColorType, uint8_t BitDepth)
{
    switch (ColorType) {
    case PngColorGrey: return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8 || BitDepth == 16;
    case PngColorPalette: return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8;
    case PngColorRGB:
    case PngColorGreyAlpha:
    case PngColorRGBAlpha: return BitDepth == 8 || BitDepth == 16;
    default: return false;
    }
}

// The distance in bytes from a byte to the one it is filtered against: a pixel's whole size, but
// at least 1 for depths below 8. RGBA at 16 bits gives 64/8 = 8; grey at 16 bits gives 2; palette
// is always 1.
int FilterOffsetFor(uint8_t ColorType, uint8_t BitDepth)
{
    switch (ColorType) {
    case PngColorGrey: return BitDepth == 16 ? 2 : 1;
    case PngColorRGB: return BitDepth * 3 / 8;
    case PngColorPalette: return 1;
    case PngColorGreyAlpha: return BitDepth * 2 / 8;
    case PngColorRGBAlpha: return BitDepth * 4 / 8;
    default: return 0;
    }
}

int PngBitmapBits(uint8_t ColorType, uint8_t BitDepth)
{
    // Grey and palette images keep their indexes (2 bits widened to 4, 16 narrowed to 8); colour
    // images are held as 24-bit rows, their alpha apart.
    if (ColorType != PngColorGrey && ColorType != PngColorPalette && ColorType != PngColorGreyAlpha)
        return 24;
    // 2-bit samples become 4, 16-bit become 8; of the rest only 1, 4 and 8 are kept, anything else
    // falls back to 8. Grey with alpha at 16 bits so gives 8.
    const int bits = BitDepth == 2 ? 4 : BitDepth == 16 ? 8 : BitDepth;
    return bits == 1 || bits == 4 || bits == 8 ? bits : 8;
}

// Each row is padded to a multiple of 32 bits: 10 pixels of 24 bits are 240 bits, rounded to 256,
// so 32 bytes.
uint64_t PngBitmapRowBytes(uint32_t Width, int Bits) { return ((uint64_t(Bits) * Width + 31) & ~uint64_t(31)) / 8; }

// Padded rows plus one byte per pixel for every colour type but palette. A 10 by 2 RGB image takes
// 32*2 + 20 = 84 bytes. The product is done in 64 bits, so it cannot wrap for sides that fit in 32
// bits.
uint64_t PngImageBytes(const TPngHeader& Header)
{
    const uint64_t pixels = uint64_t(Header.Width) * Header.Height;
    const uint64_t rows = PngBitmapRowBytes(Header.Width, PngBitmapBits(Header.ColorType, Header.BitDepth)) * Header.Height;
    return rows + (Header.ColorType == PngColorPalette ? 0 : pixels);
}

namespace {

// zlib's own message is preferred; the numeric code is used only when zlib set none.
std::string ZlibMessage(const z_stream& Z, int Code)
{
    if (Z.msg)
        return Z.msg;
    return Format("zlib error (%d)", Code);
}

}  // namespace

// Inflates one complete zlib stream into Output, at most MaxOutput bytes. On any failure Output is
// emptied and Error says why. Inflated, when given, counts every byte zlib produced, including the
// one byte past the limit on a refused text.
bool DecompressZlib(const uint8_t* Input, size_t Size, std::string& Output, std::string& Error, size_t MaxOutput,
                    size_t* Inflated)
{
    Output.clear();
    Error.clear();
    if (Inflated)
        *Inflated = 0;
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) {
        Error = ZlibMessage(z, rc);
        return false;
    }
    z.next_in = const_cast<Bytef*>(Input);
    // avail_in is a uInt, so at most 4 GiB minus one byte of input is offered.
    z.avail_in = static_cast<uInt>(std::min<size_t>(Size, 0xFFFFFFFFu));
    uint8_t window[4096];
    bool ok = false;
    for (;;) {
        // Never more than one byte past the limit: that byte tells a text that is too large from
        // one that ends exactly at the limit, and a stream that would go on for gigabytes costs no
        // more than the limit.
        const size_t room = MaxOutput - Output.size();
        z.next_out = window;
        // With MaxOutput 10 and 8 bytes kept, room is 2 and zlib may write 3; if all 3 come, the
        // text is refused. With room 0 it still asks for one byte, to learn whether the stream
        // goes on.
        z.avail_out = static_cast<uInt>(room < sizeof(window) ? room + 1 : sizeof(window));
        const uInt asked = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = asked - z.avail_out;
        if (Inflated)
            *Inflated += produced;
        if (produced > room) {
            Error = "text too large";
            break;
        }
        Output.append(reinterpret_cast<const char*>(window), produced);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        // A stream that needs a preset dictionary, any zlib error code, or a call that made no
        // progress with no input left (a cut-off stream) all end the loop as failures.
        if (rc == Z_NEED_DICT || rc < 0 || (rc == Z_OK && produced == 0 && z.avail_in == 0)) {
            Error = rc == Z_OK ? std::string("unexpected end of compressed text") : ZlibMessage(z, rc);
            break;
        }
    }
    inflateEnd(&z);
    if (!ok)
        Output.clear();
    return ok;
}

// Deflates the whole input in one pass with Z_FINISH, gathering the output from a 4 KB window. On
// failure Output is emptied and Error is set.
bool CompressZlib(const uint8_t* Input, size_t Size, int Level, std::vector<uint8_t>& Output, std::string& Error)
{
    Output.clear();
    Error.clear();
    // avail_in is a uInt, so larger input is refused before zlib is set up.
    if (Size > 0xFFFFFFFFu) {
        Error = "text too large";
        return false;
    }
    z_stream z{};
    int rc = deflateInit(&z, Level);
    if (rc != Z_OK) {
        Error = ZlibMessage(z, rc);
        return false;
    }
    z.next_in = const_cast<Bytef*>(Input);
    z.avail_in = static_cast<uInt>(Size);
    uint8_t window[4096];
    bool ok = false;
    for (;;) {
        z.next_out = window;
        z.avail_out = sizeof(window);
        // With Z_FINISH, Z_OK means the window filled and more output follows; only Z_STREAM_END
        // ends it.
        rc = deflate(&z, Z_FINISH);
        Output.insert(Output.end(), window, window + (sizeof(window) - z.avail_out));
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK) {
            Error = ZlibMessage(z, rc);
            break;
        }
    }
    deflateEnd(&z);
    if (!ok)
        Output.clear();
    return ok;
}

// ---- The zlib stream of the image data ----

TPngZlibState::~TPngZlibState()
{
    // The Inflating and Deflating flags make these calls do nothing for a stream never started or
    // already ended, so the destructor can call both.
    ZlibEndInflate(*this);
    ZlibEndDeflate(*this);
}

// Resets the state, points it at the source stream and sizes the read buffer. Inflating records
// whether inflateInit succeeded, so inflateEnd runs only on a stream that was set up.
int ZlibInitInflate(TPngZlibState& State, TStream& Source)
{
    State.Z = z_stream{};
    State.Stream = &Source;
    State.Buffer.resize(PngReadBlockSize);
    const int rc = inflateInit(&State.Z);
    State.Inflating = rc == Z_OK;
    return rc;
}

void ZlibEndInflate(TPngZlibState& State)
{
    if (State.Inflating)
        inflateEnd(&State.Z);
    State.Inflating = false;
}

// The output window is set to the whole buffer at once. next_out points into Buffer, so Buffer
// must not be resized while deflating. A BufferSize of 0 still gives a one-byte buffer, so
// avail_out is never 0.
int ZlibInitDeflate(TPngZlibState& State, int Level, size_t BufferSize, TStream& Target)
{
    State.Z = z_stream{};
    State.Stream = &Target;
    State.Buffer.resize(std::max<size_t>(1, BufferSize));
    const int rc = deflateInit2(&State.Z, Level, Z_DEFLATED, PngZlibWindowBits, PngZlibMemLevel, PngZlibStrategy);
    State.Deflating = rc == Z_OK;
    State.Z.next_out = State.Buffer.data();
    State.Z.avail_out = static_cast<uInt>(State.Buffer.size());
    return rc;
}

void ZlibEndDeflate(TPngZlibState& State)
{
    if (State.Deflating)
        deflateEnd(&State.Z);
    State.Deflating = false;
}

// ---- TPngPlane ----

TPngPlane::~TPngPlane() { Free(); }

// Any earlier storage is released first. The new bytes come zeroed from calloc, which row-filling
// code that ORs into them depends on. A size of 0 leaves the plane empty with a null pointer; on
// allocation failure EPNGOutMemory is thrown with the plane already empty.
void TPngPlane::Allocate(size_t Size)
{
    Free();
    if (Size == 0)
        return;
    FData = static_cast<uint8_t*>(std::calloc(Size, 1));
    if (!FData)
        throw EPNGOutMemory(EPNGOutMemoryText);
    FSize = Size;
}

void TPngPlane::Free()
{
    std::free(FData);
    FData = nullptr;
    FSize = 0;
}

// ---- TPNGList ----

TChunk* TPNGList::Add(std::unique_ptr<TChunk> Item)
{
    // The list keeps the chunk only once the slot is there: a growth that fails leaves it with Item.
    // The slot comes from the vector's own geometric growth, so a file of many chunks is read in
    // time linear in their number.
    TPNGPointerList::Add(Item.get());
    // Released only after the slot was added: if adding throws, Item still owns the chunk and
    // deletes it.
    return Item.release();
}

// An index out of range is ignored and Item deletes the new chunk on return. Otherwise the old
// chunk is handed to old and deleted once its slot holds the new one.
void TPNGList::SetItem(uint32_t Index, std::unique_ptr<TChunk> Item)
{
    if (Index >= Count())
        return;
    std::unique_ptr<TChunk> old(GetItem(Index));
    TPNGPointerList::SetItem(Index, Item.release());
}

void TPNGList::SetSize(uint32_t Size)
{
    // The last chunks go first: a chunk may look at those before it (the header) while it is freed.
    while (Count() > Size) {
        // Each dropped chunk is deleted through the unique_ptr after leaving the vector.
        std::unique_ptr<TChunk> dropped(FItems.back());
        FItems.pop_back();
    }
    TPNGPointerList::SetSize(Size);
}

// The removed chunk's ownership passes to the caller.
std::unique_ptr<TChunk> TPNGList::Remove(TChunk* Item) { return std::unique_ptr<TChunk>(TPNGPointerList::Remove(Item)); }

// ---- TChunk ----

namespace {

// The factory each registry entry keeps, building a T for the given owner.
template <class T>
std::unique_ptr<TChunk> MakeChunk(TPNGObject* Owner)
{
    return std::make_unique<T>(Owner);
}

// Name is the four-letter chunk type; Create builds a chunk of the matching class.
struct TChunkClass {
    std::string Name;
    std::unique_ptr<TChunk> (*Create)(TPNGObject*);
};

using TChunkRegistry = std::vector<TChunkClass>;

// Appends the class T to the registry under the chunk type it stands for.
template <class T>
void RegisterChunk(TChunkRegistry& Registry)
{
    // A throwaway chunk without an owner is built only to ask for its name, so each registered
    // class must be constructible, and answer GetName, with a null owner.
    Registry.push_back({T(nullptr).GetName(), MakeChunk<T>});
}

// The registered chunk classes, in the order the lookup tries them: filled once, before any thread
// can look, and only read after that.
const TChunkRegistry& ChunkClasses()
{
    // The lookup compares names in this order and takes the first match.
    static const TChunkRegistry registry = [] {
        TChunkRegistry r;
        RegisterChunk<TChunkIEND>(r);
        RegisterChunk<TChunkIHDR>(r);
        RegisterChunk<TChunkIDAT>(r);
        RegisterChunk<TChunkPLTE>(r);
        RegisterChunk<TChunkgAMA>(r);
        RegisterChunk<TChunktRNS>(r);
        RegisterChunk<TChunktIME>(r);
        RegisterChunk<TChunktEXt>(r);
        RegisterChunk<TChunkzTXt>(r);
        return r;
    }();
    return registry;
}

}  // namespace

// A name no registered class has gets a plain TChunk, which keeps the bytes it reads and writes
// them back unchanged.
std::unique_ptr<TChunk> CreateChunkByName(TPNGObject* Owner, const std::string& Name)
{
    for (const TChunkClass& c : ChunkClasses()) {
        if (Name == c.Name) {
            std::unique_ptr<TChunk> chunk = c.Create(Owner);
            // The requested name overwrites the one the class set in its constructor.
            chunk->Name = Name;
            return chunk;
        }
    }
    return std::make_unique<TChunk>(Owner, Name);
}

TChunk::TChunk(TPNGObject* AOwner, std::string AName) : Owner(AOwner), Name(std::move(AName)) {}

TChunk::~TChunk() = default;

// A plain chunk of the same name; the bytes are not carried over, Assign does that.
std::unique_ptr<TChunk> TChunk::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunk>(AOwner, Name); }

// Copies only the name and the raw bytes; derived classes copy their own fields around this.
void TChunk::Assign(TChunk* Source)
{
    Name = Source->Name;
    Data = Source->Data;
}

// The caller has already read the length and type and passes them in; this reads the Size data
// bytes and the four CRC bytes. A short data read throws at once; a CRC mismatch, or a short CRC,
// is reported through the owner's RaiseError.
bool TChunk::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    Name = ChunkName;
    ResizeData(Size);
    if (Size > 0 && Stream.Read(Data.data(), Size) != static_cast<int64_t>(Size))
        throw EPngInvalidCRC(EPngInvalidCRCText);
    uint8_t stored[4] = {0, 0, 0, 0};
    // The stored CRC is big-endian and covers the type letters and the data.
    if (Stream.Read(stored, 4) != 4 || GetBE32(stored) != ChunkCrc(Name, Data.data(), Data.size()))
        Owner->RaiseError<EPngInvalidCRC>(EPngInvalidCRCText);
    return true;
}

bool TChunk::SaveToStream(TStream& Stream) { return SaveData(Stream); }

void TChunk::ResizeData(uint32_t Size) { Data.resize(Size); }

// Writes the chunk as PNG lays it out: four-byte length, type letters, data, CRC. Derived classes
// rebuild Data from their fields and then call this.
bool TChunk::SaveData(TStream& Stream)
{
    uint8_t head[8];
    PutBE32(head, DataSize());
    // Only the first four characters of Name are written as the type.
    std::memcpy(head + 4, Name.data(), std::min<size_t>(Name.size(), 4));
    Stream.WriteBuffer(head, 8);
    if (!Data.empty())
        Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    uint8_t crc[4];
    PutBE32(crc, ChunkCrc(Name, Data.data(), Data.size()));
    Stream.WriteBuffer(crc, 4);
    return true;
}

// The header is found through the owner, so a chunk built without an owner must not call this.
TChunkIHDR* TChunk::GetHeader() const { return Owner->GetHeader(); }

// ---- TChunkIHDR ----

TChunkIHDR::~TChunkIHDR() { FreeImageData(); }

std::unique_ptr<TChunk> TChunkIHDR::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunkIHDR>(AOwner); }

// IHDR data: width and height as big-endian 32-bit numbers, then one byte each for bit depth,
// colour type, compression, filter and interlace. Extra bytes past 13 are read but ignored.
bool TChunkIHDR::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    if (DataSize() < 13)
        Owner->RaiseError<EPngInvalidIHDR>(EPngInvalidIHDRText);
    const uint8_t* d = Data.data();
    Width = GetBE32(d);
    Height = GetBE32(d + 4);
    BitDepth = d[8];
    ColorType = d[9];
    CompressionMethod = d[10];
    FilterMethod = d[11];
    InterlaceMethod = d[12];
    if (Width > PngMaxSide || Height > PngMaxSide)
        Owner->RaiseError<EPNGSizeExceeds>(EPNGSizeExceedsText);
    if (CompressionMethod != 0)
        Owner->RaiseError<EPNGUnknownCompression>(EPNGUnknownCompressionText);
    if (InterlaceMethod > 1)
        Owner->RaiseError<EPNGUnknownInterlace>(EPNGUnknownInterlaceText);
    // An empty image or a layout the standard does not have cannot be decoded: refuse it here,
    // before any storage is asked for.
    if (Width == 0 || Height == 0 || !ValidColorTypeAndDepth(ColorType, BitDepth))
        Owner->RaiseError<EPngInvalidIHDR>(EPngInvalidIHDRText);
    // Saving writes the owner's interlace method, not this chunk's, so the two are kept the same
    // here.
    Owner->InterlaceMethod = InterlaceMethod;
    PrepareImageData();
    return true;
}

// Derives the bitmap description from the header fields and allocates the planes. Both the header
// and Assign call it after setting the fields, since the sizes depend on them.
void TChunkIHDR::PrepareImageData()
{
    BitmapInfo = TPngBitmapInfo{};
    FreeImageData();
    const int bits = PngBitmapBits(ColorType, BitDepth);
    // Grey kinds count as paletted too: their levels are drawn through the colour table.
    HasPalette = ColorType == PngColorGrey || ColorType == PngColorPalette || ColorType == PngColorGreyAlpha;
    BitmapInfo.biWidth = static_cast<int32_t>(Width);
    BitmapInfo.biHeight = static_cast<int32_t>(Height);
    BitmapInfo.biBitCount = static_cast<uint16_t>(bits);
    // Checked before any allocation, so an oversized header fails without asking for the storage.
    if (static_cast<uint64_t>(Width) * Height > PngMaxPixels)
        Owner->RaiseError<EPNGOutMemory>(EPNGOutMemoryText);
    const uint64_t rowBytes = PngBitmapRowBytes(Width, bits);
    BytesPerRow = static_cast<int32_t>(rowBytes);
    Owner->DeletePalette();
    // A decode straight into another's pixels holds no rows of its own.
    if (Owner->PixelTarget() || Owner->RowTarget())
        return;
    // Rows sized with their 32-bit padding; the calloc inside Allocate leaves them zero.
    ImageBits.Allocate(static_cast<size_t>(rowBytes * Height));
    // The alpha plane, one byte per pixel, exists only for the two colour types that carry alpha.
    if (ColorType == PngColorGreyAlpha || ColorType == PngColorRGBAlpha)
        ImageAlpha.Allocate(static_cast<size_t>(uint64_t(Width) * Height));
}

void TChunkIHDR::FreeImageData()
{
    ImageBits.Free();
    ImageAlpha.Free();
    ImageMask.Free();
}

// Rows are kept bottom-up: with Height 3, row 0 starts at 2 * BytesPerRow and row 2 at offset 0.
uint8_t* TChunkIHDR::Scanline(int Row) const
{
    return ImageBits.Data() + static_cast<size_t>(Height - 1 - static_cast<uint32_t>(Row)) * static_cast<size_t>(BytesPerRow);
}

// The bitmap holds 2-bit samples widened to 4 bits, so the header written says 4 to match the rows
// that follow it.
bool TChunkIHDR::SaveToStream(TStream& Stream)
{
    if (BitDepth == 2)
        BitDepth = 4;
    ResizeData(13);
    uint8_t* d = Data.data();
    PutBE32(d, Width);
    PutBE32(d + 4, Height);
    d[8] = BitDepth;
    d[9] = ColorType;
    d[10] = CompressionMethod;
    d[11] = FilterMethod;
    d[12] = Owner->InterlaceMethod;
    return SaveData(Stream);
}

// Copies the header fields, rebuilds the planes for them and copies the pixels only where the new
// plane has the source's size. The mask is reallocated to the source's size. A source of another
// class is refused through RaiseError.
void TChunkIHDR::Assign(TChunk* Source)
{
    auto* src = dynamic_cast<TChunkIHDR*>(Source);
    if (!src)
        Owner->RaiseError<EPngError>(EPngErrorCompatibleText);
    Width = src->Width;
    Height = src->Height;
    BitDepth = src->BitDepth;
    ColorType = src->ColorType;
    CompressionMethod = src->CompressionMethod;
    FilterMethod = src->FilterMethod;
    InterlaceMethod = src->InterlaceMethod;
    PrepareImageData();
    if (src->ImageBits.Assigned() && ImageBits.Size() == src->ImageBits.Size())
        std::memcpy(ImageBits.Data(), src->ImageBits.Data(), ImageBits.Size());
    if (src->ImageAlpha.Assigned() && ImageAlpha.Size() == src->ImageAlpha.Size())
        std::memcpy(ImageAlpha.Data(), src->ImageAlpha.Data(), ImageAlpha.Size());
    if (src->ImageMask.Assigned()) {
        ImageMask.Allocate(src->ImageMask.Size());
        std::memcpy(ImageMask.Data(), src->ImageMask.Data(), ImageMask.Size());
    }
    // The colour table comes over too, since PLTE and grey images read their colours from it.
    BitmapInfo.bmiColors = src->BitmapInfo.bmiColors;
}

// Bitmaps below 16 bits become palette images at their own depth; 16 bits and more become 8-bit
// RGB held as 24-bit rows. The planes are prepared before the pixels are copied into them.
void TChunkIHDR::PrepareFromBitmap(TBitmap& Bitmap)
{
    QImage img = Bitmap.Image();
    int bits;
    switch (img.format()) {
    case QImage::Format_Mono: bits = 1; break;
    case QImage::Format_MonoLSB:
        // The least-significant-bit-first layout is converted, so the first pixel is in each
        // byte's top bit, as PNG stores it.
        img = img.convertToFormat(QImage::Format_Mono);
        bits = 1;
        break;
    case QImage::Format_Indexed8: bits = Bitmap.PixelFormat() == pf4bit ? 4 : 8; break;
    // 15-, 16-, 24- and 32-bit bitmaps all take the 24-bit path.
    default: bits = (Bitmap.PixelFormat() == pf15bit || Bitmap.PixelFormat() == pf16bit) ? 16
                  : Bitmap.PixelFormat() == pf24bit ? 24 : 32;
    }
    Width = static_cast<uint32_t>(std::max(0, img.width()));
    Height = static_cast<uint32_t>(std::max(0, img.height()));
    if (bits < 16) {
        ColorType = PngColorPalette;
        BitDepth = static_cast<uint8_t>(bits);
    } else {
        ColorType = PngColorRGB;
        BitDepth = 8;
    }
    CompressionMethod = 0;
    FilterMethod = 0;
    InterlaceMethod = 0;
    PrepareImageData();
    // An empty bitmap leaves empty planes and nothing to copy.
    if (Width == 0 || Height == 0)
        return;
    if (bits < 16) {
        const QList<QRgb> table = img.colorTable();
        for (int i = 0; i < std::min<int>(256, static_cast<int>(table.size())); ++i) {
            TRGBQuad& q = BitmapInfo.bmiColors[static_cast<size_t>(i)];
            q.rgbRed = static_cast<uint8_t>(qRed(table[i]));
            q.rgbGreen = static_cast<uint8_t>(qGreen(table[i]));
            q.rgbBlue = static_cast<uint8_t>(qBlue(table[i]));
        }
    } else {
        // Converted so each pixel is three bytes, blue first, the layout the 24-bit rows hold.
        img = img.convertToFormat(QImage::Format_BGR888);
    }
    for (uint32_t y = 0; y < Height; ++y) {
        const uint8_t* src = img.constScanLine(static_cast<int>(y));
        uint8_t* dst = Scanline(static_cast<int>(y));
        if (bits == 4) {
            // The indexed source holds one index per byte; two are packed per byte here, the first
            // in the high nibble. x=3 goes to byte 1, low nibble. The OR depends on the rows
            // starting zeroed.
            for (uint32_t x = 0; x < Width; ++x)
                dst[x / 2] |= static_cast<uint8_t>((src[x] & 0x0F) << ((x & 1) ? 0 : 4));
        } else {
            // Bytes of real pixels per row; the padding at the row's end stays zero.
            const size_t bytes = bits == 1 ? (Width + 7) / 8 : bits == 8 ? Width : size_t(Width) * 3;
            std::memcpy(dst, src, bytes);
        }
    }
}

// ---- TChunkPLTE ----

std::unique_ptr<TChunk> TChunkPLTE::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunkPLTE>(AOwner); }

// The length must be a multiple of 3, at most 256 entries. Colours pass through the owner's
// SampleGamma into the header's table, so a gAMA chunk must be read before PLTE for its gamma to
// apply.
bool TChunkPLTE::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    if (DataSize() % 3 != 0 || DataSize() / 3 > 256)
        Owner->RaiseError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
    Count = static_cast<int>(DataSize() / 3);
    TChunkIHDR* header = GetHeader();
    const auto& g = Owner->SampleGamma;
    for (int i = 0; i < Count; ++i) {
        TRGBQuad& q = header->BitmapInfo.bmiColors[static_cast<size_t>(i)];
        q.rgbRed = g[Data[size_t(i) * 3]];
        q.rgbGreen = g[Data[size_t(i) * 3 + 1]];
        q.rgbBlue = g[Data[size_t(i) * 3 + 2]];
        q.rgbReserved = 0;
    }
    Owner->DeletePalette();
    return true;
}

// The table's colours go back through InverseGamma, so a palette read under a gamma is written
// with roughly its stored values. Count is clamped to 0..256 entries.
bool TChunkPLTE::SaveToStream(TStream& Stream)
{
    const int n = std::clamp(Count, 0, 256);
    ResizeData(static_cast<uint32_t>(n * 3));
    TChunkIHDR* header = GetHeader();
    const auto& ig = Owner->InverseGamma;
    for (int i = 0; i < n; ++i) {
        const TRGBQuad& q = header->BitmapInfo.bmiColors[static_cast<size_t>(i)];
        Data[size_t(i) * 3] = ig[q.rgbRed];
        Data[size_t(i) * 3 + 1] = ig[q.rgbGreen];
        Data[size_t(i) * 3 + 2] = ig[q.rgbBlue];
    }
    return SaveData(Stream);
}

void TChunkPLTE::Assign(TChunk* Source)
{
    auto* src = dynamic_cast<TChunkPLTE*>(Source);
    if (!src)
        Owner->RaiseError<EPngError>(EPngErrorCompatibleText);
    TChunk::Assign(Source);
    Count = src->Count;
}

// The colour comes from the header's table; Count bounds the index.
TRGBQuad TChunkPLTE::GetPaletteItem(int Index) const
{
    if (Index < 0 || Index >= Count)
        Owner->RaiseError<EPngError>(EPngErrorPaletteEntryText);
    return GetHeader()->BitmapInfo.bmiColors[static_cast<size_t>(Index)];
}

// ---- TChunkgAMA ----

std::unique_ptr<TChunk> TChunkgAMA::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunkgAMA>(AOwner); }

uint32_t TChunkgAMA::GetGamma() const
{
    // A chunk of another length keeps its bytes: it is ignored for the picture and written back
    // as it was read.
    return Valid() ? GetBE32(Data.data()) : 1;
}

// The stored value is the gamma times 100000; four bytes and a nonzero value are needed.
bool TChunkgAMA::Valid() const { return DataSize() == 4 && GetBE32(Data.data()) != 0; }

// Changes only the stored bytes; the owner's gamma tables are built only when the chunk is loaded.
void TChunkgAMA::SetGamma(uint32_t Value)
{
    if (DataSize() != 4)
        ResizeData(4);
    PutBE32(Data.data(), Value);
}

void TChunkgAMA::Assign(TChunk* Source)
{
    if (!dynamic_cast<TChunkgAMA*>(Source))
        Owner->RaiseError<EPngError>(EPngErrorCompatibleText);
    // The bytes are the gamma: copying them copies an invalid chunk unchanged too.
    TChunk::Assign(Source);
}

bool TChunkgAMA::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    // A gamma of the wrong length or of 0 would make a table that draws every sample below 255
    // black; such a chunk leaves the tables as they are (the identity).
    if (!Valid())
        return true;
    const uint32_t g = GetGamma();
    // A stored 45455 gives 0.45455 * 2.2, about 1, so the table stays near the identity. A stored
    // 100000 gives an exponent of 1/2.2: sample 128 becomes about 0.502^0.4545 * 255, near 186.
    const long double exponent = 1.0L / (static_cast<long double>(g) / 100000.0L * 2.2L);
    for (int i = 0; i < 256; ++i) {
        const long double x = static_cast<long double>(i) / 255.0L;
        // log(0) is not defined, so 0 maps straight to 0.
        const long double p = x == 0.0L ? 0.0L : std::exp(exponent * std::log(x));
        const int v = std::clamp(static_cast<int>(std::nearbyint(p * 255.0L)), 0, 255);
        Owner->SampleGamma[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        // Where several samples map to one level, the last of them is kept as its inverse.
        Owner->InverseGamma[static_cast<size_t>(v)] = static_cast<uint8_t>(i);
    }
    return true;
}

// ---- TChunktRNS ----

std::unique_ptr<TChunk> TChunktRNS::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunktRNS>(AOwner); }

// At most 256 bytes. PaletteValues starts all opaque (255) and the read bytes overwrite its first
// entries, so palette entries beyond the chunk stay opaque.
bool TChunktRNS::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    if (DataSize() > 256)
        Owner->RaiseError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
    PaletteValues.fill(255);
    std::copy(Data.begin(), Data.end(), PaletteValues.begin());
    const uint8_t type = GetHeader()->ColorType;
    // Grey and RGB images name one key colour, a plain on/off transparency. A palette image counts
    // as on/off only when exactly one entry is below 255. Other colour types leave the flag
    // unchanged.
    if (type == PngColorGrey || type == PngColorRGB)
        BitTransparency = true;
    else if (type == PngColorPalette)
        BitTransparency = std::count_if(Data.begin(), Data.end(), [](uint8_t v) { return v < 255; }) == 1;
    return true;
}

// The chunk keeps its length: PaletteValues, which may have been changed, is copied back over the
// bytes read.
bool TChunktRNS::SaveToStream(TStream& Stream)
{
    if (DataSize() <= 256)
        std::copy_n(PaletteValues.begin(), DataSize(), Data.begin());
    return SaveData(Stream);
}

// The extra fields are copied only from a tRNS source; the raw bytes are copied in any case.
void TChunktRNS::Assign(TChunk* Source)
{
    if (auto* src = dynamic_cast<TChunktRNS*>(Source)) {
        PaletteValues = src->PaletteValues;
        BitTransparency = src->BitTransparency;
    }
    TChunk::Assign(Source);
}

// Each key sample is two big-endian bytes: index 0 is the grey level, 0 to 2 are red, green and
// blue. Bytes 0x01 0x2C give 300.
uint16_t TChunktRNS::KeySample(int Index) const
{
    const size_t i = static_cast<size_t>(Index) * 2;
    return static_cast<uint16_t>((PaletteValues[i] << 8) | PaletteValues[i + 1]);
}

TColor TChunktRNS::GetTransparentColor() const
{
    const TChunkIHDR* header = GetHeader();
    const auto& colors = header->BitmapInfo.bmiColors;
    switch (header->ColorType) {
    case PngColorGrey: {
        // The level that a pixel of the key's sample shows with, through the grey table.
        const uint16_t key = KeySample(0);
        uint32_t pixel;
        switch (header->BitDepth) {
        // A 2-bit key picks entry 5 times its value, as key 3 picks entry 15; a 16-bit key uses
        // its high byte, the same narrowing the rows got.
        case 2: pixel = (key & 3u) * 5; break;
        case 16: pixel = key >> 8; break;
        default: pixel = key & ((1u << header->BitDepth) - 1); break;
        }
        const TRGBQuad& q = colors[pixel & 0xFF];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    case PngColorRGB: {
        const auto& g = Owner->SampleGamma;
        // 16-bit keys use their high byte; each component then passes through the sample gamma as
        // the pixels did.
        const int shift = header->BitDepth == 16 ? 8 : 0;
        return RGB(g[(KeySample(0) >> shift) & 0xFF], g[(KeySample(1) >> shift) & 0xFF], g[(KeySample(2) >> shift) & 0xFF]);
    }
    // The colour of the first fully transparent entry; an entry beyond the palette's count ends
    // the search, and finding none gives black.
    case PngColorPalette: {
        auto* plte = Owner->Chunks.ItemFromClass<TChunkPLTE>();
        for (uint32_t i = 0; i < DataSize() && plte; ++i) {
            if (PaletteValues[i] == 0) {
                if (static_cast<int>(i) >= plte->Count)
                    break;
                const TRGBQuad q = plte->GetPaletteItem(static_cast<int>(i));
                return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
        }
        return clBlack;
    }
    default: return clBlack;
    }
}

// The red byte is taken from the low byte of the RGB value. Grey and RGB store the key in the low
// bytes of the 16-bit samples; grey uses red only.
void TChunktRNS::SetTransparentColor(TColor Value)
{
    const uint32_t c = ColorToRGB(Value);
    const uint8_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    PaletteValues.fill(0);
    BitTransparency = true;
    const TChunkIHDR* header = GetHeader();
    switch (header->ColorType) {
    case PngColorGrey:
        ResizeData(2);
        PaletteValues[1] = r;
        break;
    case PngColorRGB:
        ResizeData(6);
        PaletteValues[1] = r;
        PaletteValues[3] = g;
        PaletteValues[5] = b;
        break;
    // The first table entry with exactly this colour becomes the transparent one: entries before
    // it are opaque (255), it gets 0, and the chunk ends right after it.
    case PngColorPalette: {
        int found = 0;
        for (int i = 0; i < 256; ++i) {
            const TRGBQuad& q = header->BitmapInfo.bmiColors[static_cast<size_t>(i)];
            if (q.rgbRed == r && q.rgbGreen == g && q.rgbBlue == b) {
                found = i;
                break;
            }
        }
        for (int i = 0; i < found; ++i)
            PaletteValues[static_cast<size_t>(i)] = 255;
        ResizeData(static_cast<uint32_t>(found + 1));
        break;
    }
    default: break;
    }
    // The chosen values become the chunk's bytes, at the length set above.
    std::copy_n(PaletteValues.begin(), DataSize(), Data.begin());
}

// ---- TChunktIME ----

std::unique_ptr<TChunk> TChunktIME::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunktIME>(AOwner); }

// Seven bytes: a big-endian year, then month, day, hour, minute and second. A chunk of another
// length keeps its bytes but leaves the fields as they were.
bool TChunktIME::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    if (DataSize() == 7) {
        Year = static_cast<uint16_t>(Data[0] * 256 + Data[1]);
        Month = Data[2];
        Day = Data[3];
        Hour = Data[4];
        Minute = Data[5];
        Second = Data[6];
    }
    return true;
}

bool TChunktIME::SaveToStream(TStream& Stream)
{
    // Always rewritten as seven bytes from the fields, whatever length was read.
    ResizeData(7);
    Data[0] = static_cast<uint8_t>(Year >> 8);
    Data[1] = static_cast<uint8_t>(Year);
    Data[2] = Month;
    Data[3] = Day;
    Data[4] = Hour;
    Data[5] = Minute;
    Data[6] = Second;
    return SaveData(Stream);
}

// The fields are copied only from a tIME source; the raw bytes in any case.
void TChunktIME::Assign(TChunk* Source)
{
    if (auto* src = dynamic_cast<TChunktIME*>(Source)) {
        Year = src->Year;
        Month = src->Month;
        Day = src->Day;
        Hour = src->Hour;
        Minute = src->Minute;
        Second = src->Second;
    }
    TChunk::Assign(Source);
}

// ---- TChunktEXt and TChunkzTXt ----

namespace {

// The keyword runs to the first zero byte; without one it takes every byte and nothing follows.
size_t SplitKeyword(const std::vector<uint8_t>& Data, std::string& Keyword)
{
    const auto zero = std::find(Data.begin(), Data.end(), uint8_t(0));
    Keyword.assign(Data.begin(), zero);
    // For the bytes "Title", 0, "Hi" the keyword is "Title" and the text starts at 6.
    return zero == Data.end() ? Data.size() : static_cast<size_t>(zero - Data.begin()) + 1;
}

}  // namespace

std::unique_ptr<TChunk> TChunktEXt::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunktEXt>(AOwner); }

// The text is everything after the keyword's zero byte, kept as raw bytes. Under 3 bytes, Keyword
// and Text stay as they were.
bool TChunktEXt::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    if (DataSize() >= 3) {
        const size_t start = SplitKeyword(Data, Keyword);
        Text.assign(Data.begin() + static_cast<std::ptrdiff_t>(start), Data.end());
    }
    return true;
}

// Data is rebuilt from Keyword and Text on each save, so edits to the fields reach the file.
bool TChunktEXt::SaveToStream(TStream& Stream)
{
    Data.assign(Keyword.begin(), Keyword.end());
    Data.push_back(0);
    Data.insert(Data.end(), Text.begin(), Text.end());
    return SaveData(Stream);
}

void TChunktEXt::Assign(TChunk* Source)
{
    if (auto* src = dynamic_cast<TChunktEXt*>(Source)) {
        Keyword = src->Keyword;
        Text = src->Text;
    }
    TChunk::Assign(Source);
}

std::unique_ptr<TChunk> TChunkzTXt::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunkzTXt>(AOwner); }

// After the keyword's zero byte comes a compression method byte, then the zlib stream. Under 4
// bytes, Keyword and Text stay as they were.
bool TChunkzTXt::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    TChunk::LoadFromStream(Stream, ChunkName, Size);
    if (DataSize() >= 4) {
        const size_t start = SplitKeyword(Data, Keyword);
        Text.clear();
        // What a refused text inflated counts against the picture's inflation limit too: each of a
        // file's chunks could otherwise inflate up to the text limit and be refused, one after the
        // other (600 such chunks in 20 MB inflated 9.6 GB). Once the limit is spent nothing more is
        // inflated.
        const size_t limit = std::min(Owner->TextBudget, Owner->InflateBudget);
        // Only method 0 (deflate) is inflated, and only while both budgets have room.
        if (start < Data.size() && Data[start] == 0 && limit > 0) {
            std::string error;
            size_t inflated = 0;
            // A failure (also text beyond what the picture's texts may still take) leaves the text empty.
            DecompressZlib(Data.data() + start + 1, Data.size() - start - 1, Text, error, limit, &inflated);
            // Both budgets are shared by every zTXt chunk of the picture; the min keeps them from
            // going below 0. The inflate budget is charged for all output, the text budget only
            // for the text kept.
            Owner->InflateBudget -= std::min(Owner->InflateBudget, inflated);
            Owner->TextBudget -= std::min(Owner->TextBudget, Text.size());
        }
    }
    return true;
}

// An empty text is saved as a single space.
bool TChunkzTXt::SaveToStream(TStream& Stream)
{
    if (Text.empty())
        Text = " ";
    std::vector<uint8_t> packed;
    std::string error;
    // On a compression failure nothing is written and the chunk's bytes stay as they were.
    if (!CompressZlib(reinterpret_cast<const uint8_t*>(Text.data()), Text.size(), Owner->CompressionLevel, packed, error))
        return false;
    Data.assign(Keyword.begin(), Keyword.end());
    Data.push_back(0);
    // The keyword's zero byte, then compression method 0 (deflate).
    Data.push_back(0);
    Data.insert(Data.end(), packed.begin(), packed.end());
    return SaveData(Stream);
}

// ---- TChunkIEND ----

std::unique_ptr<TChunk> TChunkIEND::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunkIEND>(AOwner); }
