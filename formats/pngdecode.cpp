// PNG image data decoding: inflates the zlib stream that runs through the IDAT chunks, checks
// each chunk's CRC, undoes the row filters and converts plain or Adam7 rows into the header's bitmap.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pngbytes.h"
#include "pngcodec.h"
#include "pngzlib.h"

void FilterRow(uint8_t* Cur, const uint8_t* Prev, int RowBytes, int FilterOffset)
{
    const int fo = std::max(1, FilterOffset);
    const int lead = std::min(fo, RowBytes);
    switch (Cur[0]) {
    case 1:
        for (int i = fo + 1; i <= RowBytes; ++i)
            Cur[i] = static_cast<uint8_t>(Cur[i] + Cur[i - fo]);
        break;
    case 2:
        for (int i = 1; i <= RowBytes; ++i)
            Cur[i] = static_cast<uint8_t>(Cur[i] + Prev[i]);
        break;
    case 3:
        for (int i = 1; i <= lead; ++i)
            Cur[i] = static_cast<uint8_t>(Cur[i] + (Prev[i] >> 1));
        for (int i = fo + 1; i <= RowBytes; ++i)
            Cur[i] = static_cast<uint8_t>(Cur[i] + ((Cur[i - fo] + Prev[i]) >> 1));
        break;
    case 4:
        // With no pixel to the left the predictor is always the byte above.
        for (int i = 1; i <= lead; ++i)
            Cur[i] = static_cast<uint8_t>(Cur[i] + Prev[i]);
        for (int i = fo + 1; i <= RowBytes; ++i)
            Cur[i] = static_cast<uint8_t>(Cur[i] + PaethPredictor(Cur[i - fo], Prev[i], Prev[i - fo]));
        break;
    default: break;
    }
}

const char* PngZlibCodeText(int Code)
{
    switch (Code) {
    case Z_ERRNO: return "file error (-1)";
    case Z_STREAM_ERROR: return "stream error (-2)";
    case Z_DATA_ERROR: return "data error (-3)";
    case Z_MEM_ERROR: return "insufficient memory (-4)";
    case Z_BUF_ERROR: return "buffer error (-5)";
    case Z_VERSION_ERROR: return "incompatible version (-6)";
    default: return "stream error (-2)";
    }
}

namespace {

// Sample I of a packed row of Depth-bit samples, most significant bits first.
inline unsigned PackedSample(const uint8_t* Row, int I, int Depth)
{
    const int bit = I * Depth;
    return (Row[bit >> 3] >> (8 - Depth - (bit & 7))) & ((1u << Depth) - 1);
}

// Ors Value into pixel Column of a packed bitmap row of Bits bits per pixel.
inline void PutPacked(uint8_t* Row, int Column, int Bits, unsigned Value)
{
    const int bit = Column * Bits;
    Row[bit >> 3] |= static_cast<uint8_t>(Value << (8 - Bits - (bit & 7)));
}

// One decode of the image data; all of its state lives here, for one call.
class TIdatDecoder {
public:
    TIdatDecoder(TPNGObject& AOwner, TStream& AStream, uint32_t Size)
        : Owner(AOwner), Stream(AStream), Header(*AOwner.GetHeader()), Remaining(Size)
    {
    }

    void Run();

private:
    [[noreturn]] void MissingParts() { Owner.RaiseError<EPNGMissingMultipleIDAT>(EPNGMissingMultipleIDATText); }
    [[noreturn]] void ZlibError(int Code) { Owner.RaiseError<EPNGZLIBError>(std::string(EPNGZLIBErrorText) + PngZlibCodeText(Code)); }
    void ReadCrcAndCompare();
    void NextChunk();
    void FetchInput();
    // Delivers the next Count bytes of inflated data, crossing into the following IDAT chunks.
    void IDATZlibRead(uint8_t* Buffer, size_t Count);
    // Converts pixels First, First + Step, ... of a filtered row into columns of a bitmap row and of
    // its alpha and key mask rows (nullptr: none).
    void ConvertRow(const uint8_t* Src, uint8_t* Dst, uint8_t* Alpha, uint8_t* Mask, int First, int Step, int Count);
    void DecodeRow(int Row, int First, int Step, int Count);
    void DecodeNonInterlaced();
    void DecodeInterlacedAdam7();
    void CreateGrayscalePalette();

    TPNGObject& Owner;
    TStream& Stream;
    TChunkIHDR& Header;
    TPngZlibState Zlib;
    uint32_t Remaining;  // data bytes of the current IDAT not read yet
    uint32_t Crc = 0;    // running CRC of the current IDAT
    std::vector<uint8_t> RowBuffer[2];
    int RowUsed = 1;
    int RowBytes = 0;
    int FilterOffset = 0;
    int ImageWidth = 0;
    int ImageHeight = 0;
    bool HasKey = false;
    uint16_t Key[3] = {0, 0, 0};
    // Decoding straight into 32-bit pixels: the target, and one bitmap row with its alpha and key
    // mask bytes on the way there.
    uint32_t* Pixels = nullptr;
    // Decoding row by row: the rows' target, and the pixels held on the way (one row, or the
    // whole picture of an interlaced image whose target takes no parts of rows).
    const TPngRowTarget* Rows = nullptr;
    bool RowByRow = false;
    std::vector<uint32_t> OwnPixels;
    TPngPlane OwnPicture;
    std::unique_ptr<TPngArgbRows> Argb;
    bool OpaqueRgb8 = false;
    std::vector<uint8_t> BitsRow, AlphaRow, MaskRow;
};

void TIdatDecoder::ReadCrcAndCompare()
{
    uint8_t stored[4];
    if (Stream.Read(stored, 4) != 4 || GetBE32(stored) != ~Crc)
        Owner.RaiseError<EPngInvalidCRC>(EPngInvalidCRCText);
}

void TIdatDecoder::NextChunk()
{
    ReadCrcAndCompare();
    uint8_t head[8];
    if (Stream.Read(head, 8) != 8)
        MissingParts();
    if (std::memcmp(head + 4, "IDAT", 4) != 0)
        MissingParts();
    const uint32_t length = GetBE32(head);
    if (length > PngMaxChunkLength)
        Owner.RaiseError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    Crc = UpdateCrc(0xFFFFFFFFu, head + 4, 4);
    Remaining = length;
}

void TIdatDecoder::FetchInput()
{
    while (Remaining == 0)
        NextChunk();
    const uint32_t want = std::min(static_cast<uint32_t>(Zlib.Buffer.size()), Remaining);
    const int64_t got = Stream.Read(Zlib.Buffer.data(), want);
    if (got <= 0)
        MissingParts();  // the file ended inside the image data
    Crc = UpdateCrc(Crc, Zlib.Buffer.data(), static_cast<size_t>(got));
    Remaining -= static_cast<uint32_t>(got);
    Zlib.Z.next_in = Zlib.Buffer.data();
    Zlib.Z.avail_in = static_cast<uInt>(got);
}

void TIdatDecoder::IDATZlibRead(uint8_t* Buffer, size_t Count)
{
    z_stream& z = Zlib.Z;
    z.next_out = Buffer;
    z.avail_out = static_cast<uInt>(Count);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            // zlib may still hold output for input it has already taken: drain that before
            // asking the file for more, so a stream that ends with its last chunk is read whole.
            const uInt before = z.avail_out;
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT)
                ZlibError(Z_STREAM_ERROR);
            if (rc < 0 && rc != Z_BUF_ERROR)
                ZlibError(rc);
            if (z.avail_out == 0)
                break;
            if (rc == Z_STREAM_END)
                MissingParts();
            if (z.avail_out != before)
                continue;
            FetchInput();
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT)
            ZlibError(Z_STREAM_ERROR);
        if (rc < 0 && rc != Z_BUF_ERROR)
            ZlibError(rc);
        if (rc == Z_STREAM_END && z.avail_out > 0)
            MissingParts();
    }
}

void TIdatDecoder::CreateGrayscalePalette()
{
    if (Header.ColorType != PngColorGrey && Header.ColorType != PngColorGreyAlpha)
        return;
    const int n = 1 << Header.BitmapInfo.biBitCount;
    for (int i = 0; i < n; ++i) {
        const int level = (i * 255 + (n - 1) / 2) / (n - 1);
        const uint8_t v = Owner.SampleGamma[static_cast<size_t>(level)];
        Header.BitmapInfo.bmiColors[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
    }
}

void TIdatDecoder::ConvertRow(const uint8_t* Src, uint8_t* dst, uint8_t* alpha, uint8_t* mask, int First, int Step,
                              int Count)
{
    const auto& g = Owner.SampleGamma;
    const int depth = Header.BitDepth;
    switch (Header.ColorType) {
    case PngColorGrey:
    case PngColorPalette: {
        const bool grey = Header.ColorType == PngColorGrey;
        if (depth == 16) {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                dst[x] = Src[2 * i];
                if (mask)
                    mask[x] = ((Src[2 * i] << 8) | Src[2 * i + 1]) == Key[0];
            }
        } else if (depth == 8) {
            if (Step == 1 && !mask) {
                std::memcpy(dst, Src, static_cast<size_t>(Count));
            } else {
                for (int i = 0, x = First; i < Count; ++i, x += Step) {
                    dst[x] = Src[i];
                    if (mask)
                        mask[x] = Src[i] == Key[0];
                }
            }
        } else if (Step == 1 && !mask && depth != 2) {
            std::memcpy(dst, Src, static_cast<size_t>(BytesForPixels(Count, Header.ColorType, Header.BitDepth)));
        } else {
            // Two-bit grey is widened to full scale (0, 5, 10, 15 of 15), two-bit indices keep their value.
            const int bits = depth == 2 ? 4 : depth;
            const unsigned scale = depth == 2 && grey ? 5 : 1;
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                const unsigned s = PackedSample(Src, i, depth);
                PutPacked(dst, x, bits, s * scale);
                if (mask)
                    mask[x] = s == Key[0];
            }
        }
        break;
    }
    case PngColorRGB:
        if (depth == 8) {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                const uint8_t* s = Src + 3 * i;
                uint8_t* d = dst + 3 * x;
                d[0] = g[s[2]];
                d[1] = g[s[1]];
                d[2] = g[s[0]];
                if (mask)
                    mask[x] = s[0] == Key[0] && s[1] == Key[1] && s[2] == Key[2];
            }
        } else {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                const uint8_t* s = Src + 6 * i;
                uint8_t* d = dst + 3 * x;
                d[0] = g[s[4]];
                d[1] = g[s[2]];
                d[2] = g[s[0]];
                if (mask)
                    mask[x] = ((s[0] << 8) | s[1]) == Key[0] && ((s[2] << 8) | s[3]) == Key[1] &&
                              ((s[4] << 8) | s[5]) == Key[2];
            }
        }
        break;
    case PngColorGreyAlpha: {
        const int size = depth == 16 ? 4 : 2;
        for (int i = 0, x = First; i < Count; ++i, x += Step) {
            dst[x] = Src[size * i];
            alpha[x] = Src[size * i + size / 2];
        }
        break;
    }
    case PngColorRGBAlpha:
        if (depth == 8) {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                const uint8_t* s = Src + 4 * i;
                uint8_t* d = dst + 3 * x;
                d[0] = g[s[2]];
                d[1] = g[s[1]];
                d[2] = g[s[0]];
                alpha[x] = s[3];
            }
        } else {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                const uint8_t* s = Src + 8 * i;
                uint8_t* d = dst + 3 * x;
                d[0] = g[s[4]];
                d[1] = g[s[2]];
                d[2] = g[s[0]];
                alpha[x] = s[6];
            }
        }
        break;
    default: break;
    }
}

void TIdatDecoder::DecodeRow(int Row, int First, int Step, int Count)
{
    if (Owner.Stop && Owner.Stop())
        throw EAbort();
    uint8_t* cur = RowBuffer[RowUsed].data();
    const uint8_t* prev = RowBuffer[RowUsed ^ 1].data();
    IDATZlibRead(cur, static_cast<size_t>(RowBytes) + 1);
    FilterRow(cur, prev, RowBytes, FilterOffset);
    const size_t planeRow = static_cast<size_t>(Row) * static_cast<size_t>(ImageWidth);
    const size_t pixelRow = RowByRow ? 0 : planeRow;
    if (Pixels && OpaqueRgb8) {
        // The common photo goes from its samples to 32-bit pixels in one step.
        const auto& g = Owner.SampleGamma;
        const uint8_t* src = cur + 1;
        uint32_t* line = Pixels + pixelRow;
        for (int i = 0, x = First; i < Count; ++i, x += Step, src += 3)
            line[x] = 0xFF000000u | (uint32_t(g[src[0]]) << 16) | (uint32_t(g[src[1]]) << 8) | g[src[2]];
    } else if (Pixels) {
        // Packed pixels are or-ed into their byte.
        if (Header.BitmapInfo.biBitCount < 8)
            std::fill(BitsRow.begin(), BitsRow.end(), 0);
        uint8_t* alpha = AlphaRow.empty() ? nullptr : AlphaRow.data();
        uint8_t* mask = MaskRow.empty() ? nullptr : MaskRow.data();
        ConvertRow(cur + 1, BitsRow.data(), alpha, mask, First, Step, Count);
        Argb->ConvertOverBlack(BitsRow.data(), alpha, mask, Pixels + pixelRow, First, Step, Count);
    } else {
        uint8_t* alpha = Header.ImageAlpha.Assigned() ? Header.ImageAlpha.Data() + planeRow : nullptr;
        uint8_t* mask = HasKey ? Header.ImageMask.Data() + planeRow : nullptr;
        ConvertRow(cur + 1, Header.Scanline(Row), alpha, mask, First, Step, Count);
    }
    RowUsed ^= 1;
    if (RowByRow) {
        if (Owner.InterlaceMethod == 0)
            Rows->Row(Row, Pixels);
        else
            Rows->PassRow(Row, First, Step, Count, Pixels);
    }
}

void TIdatDecoder::DecodeNonInterlaced()
{
    for (int y = 0; y < ImageHeight; ++y)
        DecodeRow(y, 0, 1, ImageWidth);
}

void TIdatDecoder::DecodeInterlacedAdam7()
{
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = Adam7Columns(pass, ImageWidth);
        RowBytes = static_cast<int>(BytesForPixels(columns, Header.ColorType, Header.BitDepth));
        std::fill(RowBuffer[RowUsed ^ 1].begin(), RowBuffer[RowUsed ^ 1].end(), 0);
        if (RowBytes == 0)
            continue;
        for (int y = Adam7FirstRow[pass]; y < ImageHeight; y += Adam7RowStep[pass])
            DecodeRow(y, Adam7FirstColumn[pass], Adam7ColumnStep[pass], columns);
    }
}

void TIdatDecoder::Run()
{
    Rows = Owner.RowTarget();
    const bool toPixels = Owner.PixelTarget() != nullptr || Rows;
    // A header the standard does not allow has no row converter: refuse it before any row.
    if (!ValidColorTypeAndDepth(Header.ColorType, Header.BitDepth) || (!toPixels && !Header.ImageBits.Assigned()))
        Owner.RaiseError<EPngInvalidIHDR>(EPngInvalidIHDRText);
    // Without a palette the indices would point at nothing.
    if (Header.ColorType == PngColorPalette && !Owner.Chunks.ItemFromClass<TChunkPLTE>())
        Owner.RaiseError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
    if (Header.HasPalette)
        CreateGrayscalePalette();
    ImageWidth = static_cast<int>(Header.Width);
    ImageHeight = static_cast<int>(Header.Height);
    Owner.GetPixelInfo(RowBytes, FilterOffset);

    // A key colour is compared with the samples as they stand in the file, at full depth.
    const size_t planeSize = static_cast<size_t>(ImageWidth) * static_cast<size_t>(ImageHeight);
    if (Header.ColorType == PngColorGrey || Header.ColorType == PngColorRGB) {
        if (auto* trns = Owner.Chunks.ItemFromClass<TChunktRNS>()) {
            HasKey = true;
            for (int i = 0; i < 3; ++i)
                Key[i] = trns->KeySample(i);
            if (toPixels)
                MaskRow.assign(static_cast<size_t>(ImageWidth), 0);
            else
                Header.ImageMask.Allocate(planeSize);
        }
    }
    if (toPixels) {
        Argb = std::make_unique<TPngArgbRows>(Owner);
        OpaqueRgb8 = Header.ColorType == PngColorRGB && Header.BitDepth == 8 && Argb->Mode() == tmNone;
        BitsRow.assign(static_cast<size_t>(Header.BytesPerRow), 0);
        if (Header.ColorType == PngColorGreyAlpha || Header.ColorType == PngColorRGBAlpha)
            AlphaRow.assign(static_cast<size_t>(ImageWidth), 0);
        if (Rows) {
            if (Rows->Begin)
                Rows->Begin(ImageWidth, ImageHeight);
            RowByRow = Owner.InterlaceMethod == 0 || Rows->PassRow;
            if (RowByRow) {
                try {
                    OwnPixels.assign(static_cast<size_t>(ImageWidth), 0);
                } catch (const std::bad_alloc&) {
                    Owner.RaiseError<EPNGOutMemory>(EPNGOutMemoryText);
                }
                Pixels = OwnPixels.data();
            } else {
                // Taken from the system as the rows arrive: a file cut short costs only its rows.
                OwnPicture.Allocate(planeSize * sizeof(uint32_t));
                Pixels = reinterpret_cast<uint32_t*>(OwnPicture.Data());
            }
        } else {
            Pixels = (*Owner.PixelTarget())(ImageWidth, ImageHeight);
        }
        if (!Pixels)
            Owner.RaiseError<EPNGOutMemory>(EPNGOutMemoryText);
    }

    Crc = UpdateCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("IDAT"), 4);
    const int rc = ZlibInitInflate(Zlib, Stream);
    if (rc != Z_OK)
        ZlibError(rc);
    for (auto& b : RowBuffer)
        b.assign(static_cast<size_t>(RowBytes) + 1, 0);
    RowUsed = 1;

    if (Owner.InterlaceMethod == 0)
        DecodeNonInterlaced();
    else
        DecodeInterlacedAdam7();
    ZlibEndInflate(Zlib);
    if (Rows && !RowByRow)
        for (int y = 0; y < ImageHeight; ++y)
            Rows->Row(y, Pixels + static_cast<size_t>(y) * static_cast<size_t>(ImageWidth));

    // The rest of the current chunk is read only for its CRC.
    while (Remaining > 0) {
        const uint32_t want = std::min(static_cast<uint32_t>(Zlib.Buffer.size()), Remaining);
        const int64_t got = Stream.Read(Zlib.Buffer.data(), want);
        if (got <= 0)
            break;
        Crc = UpdateCrc(Crc, Zlib.Buffer.data(), static_cast<size_t>(got));
        Remaining -= static_cast<uint32_t>(got);
    }
    ReadCrcAndCompare();
}

}  // namespace

bool TChunkIDAT::LoadFromStream(TStream& Stream, const std::string& ChunkName, uint32_t Size)
{
    Name = ChunkName;
    TIdatDecoder decoder(*Owner, Stream, Size);
    decoder.Run();
    return true;
}

std::unique_ptr<TChunk> TChunkIDAT::CreateSameClass(TPNGObject* AOwner) const { return std::make_unique<TChunkIDAT>(AOwner); }
