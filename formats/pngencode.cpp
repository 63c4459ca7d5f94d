// PNG image data encoding: converts the header's bitmap back into PNG rows, filters them,
// deflates the stream and cuts it into IDAT chunks.
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "pngbytes.h"
#include "pngcodec.h"
#include "pngzlib.h"

// Computes each requested filter of the raw row Raw (RowBytes bytes, no filter byte) into Out[f]
// and returns the filter number to write. Out[0] holds the previous raw row until the end, and
// then the current one, which is also the None result. The caller must therefore zero Out[0]
// before the first row of an image or pass.
int FilterToEncode(TRowFilters Filters, const uint8_t* Raw, std::array<std::vector<uint8_t>, 5>& Out, int RowBytes,
                   int FilterOffset)
{
    // A FilterOffset below 1 is raised to 1, so the left neighbour of packed samples is the
    // previous byte.
    const int fo = std::max(1, FilterOffset);
    const uint8_t* prev = Out[0].data();
    // Bytes of the first pixel have no left neighbour and use 0. For example, with 8-bit RGB (fo
    // 3), i = 2 gives 0 and i = 5 gives Raw[2].
    auto left = [fo](const uint8_t* Row, int I) -> int { return I >= fo ? Row[I - fo] : 0; };
    if (Filters & RowFilterBit(rfSub)) {
        uint8_t* o = Out[rfSub].data();
        for (int i = 0; i < RowBytes; ++i)
            o[i] = static_cast<uint8_t>(Raw[i] - left(Raw, i));
    }
    if (Filters & RowFilterBit(rfUp)) {
        uint8_t* o = Out[rfUp].data();
        for (int i = 0; i < RowBytes; ++i)
            o[i] = static_cast<uint8_t>(Raw[i] - prev[i]);
    }
    if (Filters & RowFilterBit(rfAverage)) {
        uint8_t* o = Out[rfAverage].data();
        // The sum is taken in int, so 255 + 255 averages to 255 instead of wrapping.
        for (int i = 0; i < RowBytes; ++i)
            o[i] = static_cast<uint8_t>(Raw[i] - ((prev[i] + left(Raw, i)) >> 1));
    }
    if (Filters & RowFilterBit(rfPaeth)) {
        uint8_t* o = Out[rfPaeth].data();
        // The up-left byte is also 0 for the first pixel, matching how the decoder's FilterRow
        // treats it.
        for (int i = 0; i < RowBytes; ++i)
            o[i] = static_cast<uint8_t>(
                Raw[i] - PaethPredictor(static_cast<uint8_t>(left(Raw, i)), prev[i], static_cast<uint8_t>(left(prev, i))));
    }
    // This copy runs only after every filter has read prev, because it overwrites the row above
    // with this row.
    std::memcpy(Out[0].data(), Raw, static_cast<size_t>(RowBytes));

    const TRowFilters all = Filters & 0x1F;
    // With no filter, or with None alone, the scoring is skipped.
    if (all == 0 || all == RowFilterBit(rfNone))
        return rfNone;
    // A single filter bit's position is its number; for example, mask 0x10 gives 4.
    if (std::popcount(static_cast<unsigned>(all)) == 1)
        return std::countr_zero(static_cast<unsigned>(all));
    // Each requested filter scores the bytes equal to one of the two before them. The highest
    // score wins, and ties keep the lower number. If every score is 0, rfNone is returned even
    // when it was not requested.
    int best = rfNone, bestScore = 0;
    for (int f = rfNone; f <= rfPaeth; ++f) {
        if (!(all & (1u << f)))
            continue;
        const uint8_t* o = Out[static_cast<size_t>(f)].data();
        int score = 0;
        // Starting at 2 keeps both lookbacks inside the row, so rows shorter than 3 bytes score 0.
        for (int j = 2; j < RowBytes; ++j)
            if (o[j] == o[j - 1] || o[j] == o[j - 2])
                ++score;
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

namespace {

// Reads pixel Column of a packed row, most significant bits first. For example, with Bits 4 and
// Column 3, bit 12 is the low nibble of byte 1.
inline unsigned PackedPixel(const uint8_t* Row, int Column, int Bits)
{
    const int bit = Column * Bits;
    return (Row[bit >> 3] >> (8 - Bits - (bit & 7))) & ((1u << Bits) - 1);
}

// One encode of the image data; all of its state lives here, for one call.
class TIdatEncoder {
public:
    TIdatEncoder(TPNGObject& AOwner, TStream& AStream) : Owner(AOwner), Stream(AStream), Header(*AOwner.GetHeader()) {}
    void Run();

private:
    // zlib refused to go on: the picture cannot be written, and calling again would not help.
    [[noreturn]] void ZlibError(int Code)
    {
        Owner.RaiseError<EPNGZLIBError>(std::string(EPNGZLIBErrorText) + PngZlibCodeText(Code));
    }
    void ConvertRow(uint8_t* Raw, int Row, int First, int Step, int Count);
    void EncodeRow(int Row, int First, int Step, int Count);
    void EncodeNonInterlaced();
    void EncodeInterlacedAdam7();
    // Feeds bytes to zlib, writing an IDAT chunk each time the output buffer is full.
    void IDATZlibWrite(const uint8_t* Bytes, size_t Count);
    // Ends the zlib stream and writes the chunks that its rest fills.
    void FinishIDATZlib();
    void WriteIDAT(const uint8_t* Bytes, size_t Count);
    // Writes the full output buffer as a chunk and starts it afresh.
    void WriteFullBuffer();

    TPNGObject& Owner;
    TStream& Stream;
    TChunkIHDR& Header;
    TPngZlibState Zlib;
    std::vector<uint8_t> RawRow;
    std::array<std::vector<uint8_t>, 5> EncodeBuffer;
    int RowBytes = 0;
    int FilterOffset = 0;
    int ImageWidth = 0;
    int ImageHeight = 0;
};

void TIdatEncoder::WriteIDAT(const uint8_t* Bytes, size_t Count)
{
    uint8_t head[8];
    // The chunk length is big-endian and counts only the data bytes.
    PutBE32(head, static_cast<uint32_t>(Count));
    std::memcpy(head + 4, "IDAT", 4);
    Stream.WriteBuffer(head, 8);
    Stream.WriteBuffer(Bytes, static_cast<int64_t>(Count));
    uint8_t crc[4];
    // The CRC covers the type and the data, not the length.
    PutBE32(crc, ChunkCrc("IDAT", Bytes, Count));
    Stream.WriteBuffer(crc, 4);
}

void TIdatEncoder::WriteFullBuffer()
{
    WriteIDAT(Zlib.Buffer.data(), Zlib.Buffer.size());
    // Resets the output window so deflate fills the buffer again from its start.
    Zlib.Z.next_out = Zlib.Buffer.data();
    Zlib.Z.avail_out = static_cast<uInt>(Zlib.Buffer.size());
}

void TIdatEncoder::IDATZlibWrite(const uint8_t* Bytes, size_t Count)
{
    z_stream& z = Zlib.Z;
    // zlib's next_in is not const; deflate only reads through it.
    z.next_in = const_cast<Bytef*>(Bytes);
    z.avail_in = static_cast<uInt>(Count);
    // The loop ends once zlib has taken all input, but compressed output may stay inside zlib
    // until FinishIDATZlib.
    while (z.avail_in > 0) {
        const int rc = deflate(&z, Z_NO_FLUSH);
        if (rc < 0)
            ZlibError(rc);
        // Each full buffer becomes one chunk, so every chunk but the last has the buffer's size.
        if (z.avail_out == 0)
            WriteFullBuffer();
    }
}

void TIdatEncoder::FinishIDATZlib()
{
    z_stream& z = Zlib.Z;
    z.next_in = nullptr;
    z.avail_in = 0;
    for (;;) {
        // Z_FINISH is repeated until Z_STREAM_END, emptying the output buffer whenever it fills.
        const int rc = deflate(&z, Z_FINISH);
        if (rc < 0)
            ZlibError(rc);
        // The buffer is written before the end test, so output that fills it exactly is not lost.
        // In that case used is 0 and no empty chunk follows.
        if (z.avail_out == 0)
            WriteFullBuffer();
        if (rc == Z_STREAM_END)
            break;
    }
    const size_t used = Zlib.Buffer.size() - z.avail_out;
    if (used > 0)
        WriteIDAT(Zlib.Buffer.data(), used);
}

// Takes pixels First, First + Step, ... of bitmap row Row and packs Count of them into Raw in PNG
// layout.
void TIdatEncoder::ConvertRow(uint8_t* Raw, int Row, int First, int Step, int Count)
{
    const uint8_t* src = Header.Scanline(Row);
    const size_t rowStart = static_cast<size_t>(Row) * static_cast<size_t>(ImageWidth);
    const uint8_t* alpha = Header.ImageAlpha.Assigned() ? Header.ImageAlpha.Data() + rowStart : nullptr;
    const auto& ig = Owner.InverseGamma;
    const int depth = Header.BitDepth;
    switch (Header.ColorType) {
    case PngColorGrey:
    case PngColorPalette:
        // Each 8-bit bitmap sample becomes the high byte and the low byte is 0; for example, 0xAB
        // gives AB 00.
        if (depth == 16) {
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                Raw[2 * i] = src[x];
                Raw[2 * i + 1] = 0;
            }
        } else if (Step == 1) {
            // With Step 1 the bytes are copied from the start of the bitmap row.
            std::memcpy(Raw, src, static_cast<size_t>(BytesForPixels(Count, Header.ColorType, Header.BitDepth)));
        } else if (depth == 8) {
            for (int i = 0, x = First; i < Count; ++i, x += Step)
                Raw[i] = src[x];
        } else {
            // Packed samples are or-ed into Raw, so it is cleared first. For example, at depth 1
            // sample i = 9 lands in byte 1 at shift 6.
            std::memset(Raw, 0, static_cast<size_t>(RowBytes));
            for (int i = 0, x = First; i < Count; ++i, x += Step) {
                const int bit = i * depth;
                Raw[bit >> 3] |= static_cast<uint8_t>(PackedPixel(src, x, depth) << (8 - depth - (bit & 7)));
            }
        }
        break;
    case PngColorRGB:
        for (int i = 0, x = First; i < Count; ++i, x += Step) {
            // The bitmap holds blue first, PNG wants red first, and InverseGamma is applied to the
            // colour bytes only.
            const uint8_t* s = src + 3 * x;
            if (depth == 8) {
                uint8_t* d = Raw + 3 * i;
                d[0] = ig[s[2]];
                d[1] = ig[s[1]];
                d[2] = ig[s[0]];
            } else {
                uint8_t* d = Raw + 6 * i;
                // In 16-bit output the gamma-mapped 8-bit value is the high byte and the low byte
                // is 0.
                d[0] = ig[s[2]], d[1] = 0;
                d[2] = ig[s[1]], d[3] = 0;
                d[4] = ig[s[0]], d[5] = 0;
            }
        }
        break;
    case PngColorGreyAlpha:
        for (int i = 0, x = First; i < Count; ++i, x += Step) {
            if (depth == 8) {
                Raw[2 * i] = src[x];
                // Alpha comes from the separate alpha plane at the same pixel. Neither grey nor
                // alpha is gamma-mapped.
                Raw[2 * i + 1] = alpha[x];
            } else {
                Raw[4 * i] = src[x], Raw[4 * i + 1] = 0;
                Raw[4 * i + 2] = alpha[x], Raw[4 * i + 3] = 0;
            }
        }
        break;
    case PngColorRGBAlpha:
        for (int i = 0, x = First; i < Count; ++i, x += Step) {
            const uint8_t* s = src + 3 * x;
            if (depth == 8) {
                uint8_t* d = Raw + 4 * i;
                d[0] = ig[s[2]];
                d[1] = ig[s[1]];
                d[2] = ig[s[0]];
                d[3] = alpha[x];
            } else {
                uint8_t* d = Raw + 8 * i;
                d[0] = ig[s[2]], d[1] = 0;
                d[2] = ig[s[1]], d[3] = 0;
                d[4] = ig[s[0]], d[5] = 0;
                d[6] = alpha[x], d[7] = 0;
            }
        }
        break;
    default: break;
    }
}

void TIdatEncoder::EncodeRow(int Row, int First, int Step, int Count)
{
    ConvertRow(RawRow.data(), Row, First, Step, Count);
    // RawRow is one byte longer than RowBytes, but only RowBytes bytes are filtered.
    const int f = FilterToEncode(Owner.Filters(), RawRow.data(), EncodeBuffer, RowBytes, FilterOffset);
    const uint8_t filterByte = static_cast<uint8_t>(f);
    // The filter byte and the filtered bytes go into the same deflate stream, one after the other.
    IDATZlibWrite(&filterByte, 1);
    IDATZlibWrite(EncodeBuffer[static_cast<size_t>(f)].data(), static_cast<size_t>(RowBytes));
}

void TIdatEncoder::EncodeNonInterlaced()
{
    for (int y = 0; y < ImageHeight; ++y)
        EncodeRow(y, 0, 1, ImageWidth);
    // Closing the stream writes the last, shorter chunk.
    FinishIDATZlib();
}

void TIdatEncoder::EncodeInterlacedAdam7()
{
    // Each pass changes RowBytes to its own row width, so the full width is restored afterwards.
    const int fullRowBytes = RowBytes;
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = Adam7Columns(pass, ImageWidth);
        RowBytes = static_cast<int>(BytesForPixels(columns, Header.ColorType, Header.BitDepth));
        // A pass's first row has no row above, so the previous-row store is zeroed.
        std::fill(EncodeBuffer[0].begin(), EncodeBuffer[0].end(), 0);
        // A pass with no columns writes no rows at all, not even filter bytes.
        if (RowBytes == 0)
            continue;
        for (int y = Adam7FirstRow[pass]; y < ImageHeight; y += Adam7RowStep[pass])
            EncodeRow(y, Adam7FirstColumn[pass], Adam7ColumnStep[pass], columns);
    }
    RowBytes = fullRowBytes;
    FinishIDATZlib();
}

void TIdatEncoder::Run()
{
    // Only the layouts the standard allows have row converters; two-bit rows are held as four bits
    // and written so by the header.
    const bool alphaNeeded = Header.ColorType == PngColorGreyAlpha || Header.ColorType == PngColorRGBAlpha;
    // Two-bit depth is refused here. An image with zero width or height needs no bitmap or alpha
    // plane.
    if (!ValidColorTypeAndDepth(Header.ColorType, Header.BitDepth) || Header.BitDepth == 2 ||
        (Header.Width > 0 && Header.Height > 0 && !Header.ImageBits.Assigned()) ||
        (alphaNeeded && Header.Width > 0 && Header.Height > 0 && !Header.ImageAlpha.Assigned()))
        Owner.RaiseError<EPngInvalidIHDR>(EPngInvalidIHDRText);
    ImageWidth = static_cast<int>(Header.Width);
    ImageHeight = static_cast<int>(Header.Height);
    Owner.GetPixelInfo(RowBytes, FilterOffset);

    // The buffers are sized for a full row plus one byte; Adam7 pass rows are never longer.
    RawRow.assign(static_cast<size_t>(RowBytes) + 1, 0);
    EncodeBuffer[0].assign(static_cast<size_t>(RowBytes) + 1, 0);
    // Only the requested filters get buffers, because FilterToEncode writes to no others.
    for (int f = rfSub; f <= rfPaeth; ++f)
        if (Owner.Filters() & (1u << f))
            EncodeBuffer[static_cast<size_t>(f)].assign(static_cast<size_t>(RowBytes) + 1, 0);

    // The output buffer is one IDAT chunk, but never larger than the whole compressed stream can be.
    const uint64_t raw = (uint64_t(RowBytes) + 8) * uint64_t(ImageHeight) + 64;
    // For example, RowBytes 300 and height 100 give raw 30864. The cap keeps the value within 32
    // bits for uLong.
    const uint64_t bound = compressBound(static_cast<uLong>(std::min<uint64_t>(raw, 0xFFFFFFFFu)));
    // A small image therefore fits in one IDAT chunk; larger ones are cut at MaxIdatSize.
    const size_t bufferSize = static_cast<size_t>(std::min<uint64_t>(Owner.MaxIdatSize(), bound));
    const int rc = ZlibInitDeflate(Zlib, Owner.CompressionLevel, bufferSize, Stream);
    if (rc != Z_OK)
        ZlibError(rc);

    if (Owner.InterlaceMethod == 0)
        EncodeNonInterlaced();
    else
        EncodeInterlacedAdam7();
    // This runs only after FinishIDATZlib has written the last chunk.
    ZlibEndDeflate(Zlib);
}

}  // namespace

bool TChunkIDAT::SaveToStream(TStream& Stream)
{
    // Errors leave by exception through RaiseError, so true is returned only after every IDAT
    // chunk has been written.
    TIdatEncoder encoder(*Owner, Stream);
    encoder.Run();
    return true;
}
