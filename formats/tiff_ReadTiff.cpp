// Decoding of uncompressed TIFF pages into a platform bitmap; every decode keeps its own handle,
// buffers and colour tables, so the loader thread and the main thread may decode at once.
#include "tiff_ReadTiff.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The pixel cap that MakeBitmap enforces before it allocates an image.
constexpr uint64_t TiffMaxPixels = UINT64_C(1) << 28;

struct TPageSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// Width, height and compression, common to all four decoders; a compressed page raises ECompressed.
template <class ECompressed>
TPageSize ReadCommonTags(const TGraphicTiff& Page, const char* CompressedMessage)
{
    const TTiffEntry* w = Page.FindTag(tagImageWidth);
    // A missing tag and a value of 0 raise the same error, for height as well as for width.
    if (!w || w->Value == 0)
        RaiseTiffError<ETIFFTagImageWidth>("Error reading tag Image Width");
    const TTiffEntry* h = Page.FindTag(tagImageLength);
    if (!h || h->Value == 0)
        RaiseTiffError<ETIFFTagImageHeight>("Error reading tag Image Height");
    const TTiffEntry* c = Page.FindTag(tagCompression);
    if (!c)
        RaiseTiffError<ETIFFTagCompression>("Error reading tag Compression");
    // 1 is the TIFF value for no compression. Anything else raises the decoder's own error type.
    if (c->Value != 1)
        RaiseTiffError<ECompressed>(CompressedMessage);
    // The size limit is checked after compression, so a compressed page that is also too large
    // reports compression.
    if (w->Value > 65535 || h->Value > 65535)
        throw ERangeError("Range check error");
    return {w->Value, h->Value};
}

// What a page holds besides the samples its kind of page has.
std::string ExtraSamplesReason(const TGraphicTiff& Page, uint32_t Samples)
{
    const TTiffEntry* spp = Page.FindTag(tagSamplesPerPixel);
    const TTiffEntry* extra = Page.FindTag(tagExtraSamples);
    // Extra samples are reported before a mismatched sample count. When the SamplesPerPixel tag is
    // missing, the expected count is repeated in the message.
    if (extra && extra->Count > 0)
        return "the page has an extra sample per pixel (such as alpha), which this reader does not read";
    return "the page has " + std::to_string(spp ? spp->Value : Samples) + " samples per pixel where this reader reads " +
           std::to_string(Samples);
}

// A page whose samples are laid out otherwise than the decoder reads them (more samples per pixel,
// extra samples such as alpha, separate planes) is refused instead of being drawn sheared.
template <class ESamples>
void CheckSampleLayout(const TGraphicTiff& Page, uint32_t Samples, const char* Message)
{
    const TTiffEntry* spp = Page.FindTag(tagSamplesPerPixel);
    const TTiffEntry* extra = Page.FindTag(tagExtraSamples);
    // A page without a SamplesPerPixel tag is accepted as having the expected count.
    if ((spp && spp->Value != Samples) || (extra && extra->Count > 0))
        RaiseTiffError<ESamples>(Message, ExtraSamplesReason(Page, Samples));
    const TTiffEntry* planar = Page.FindTag(tagPlanarConfiguration);
    // Planar configuration 1 keeps a pixel's samples together. The tag is only checked when there
    // is more than one sample.
    if (Samples > 1 && planar && planar->Value != 1)
        RaiseTiffError<ETIFFImageData>("Error reading Image Data",
                                       "the page keeps its colour samples in separate planes, which this reader does not read");
}

// The bytes of all the page's strips together.
uint64_t StripBytes(const TGraphicTiff& Page)
{
    // The sum is kept in 64 bits, so many 32-bit byte counts cannot wrap.
    uint64_t total = 0;
    for (uint32_t i = 0; i < Page.StripCount(); ++i)
        total += Page.GetStrip(i)->ByteCount;
    return total;
}

std::vector<uint8_t> ReadPageStrips(const TTiffHandle& Handle, const TGraphicTiff& Page)
{
    std::vector<uint8_t> buffer;
    const uint64_t total = StripBytes(Page);
    // This is computed before ReadStrips, which charges the owner's allowance, so the test sees
    // what was left before this page.
    const bool repeated = Page.Owner && total <= uint64_t(Handle.Size()) && total > Page.Owner->StripBytesLeft();
    if (!ReadStrips(Handle, Page, buffer)) {
        std::string reason;
        // The reason is chosen in a fixed order: tiles, then no strip table, then bytes already
        // taken by other pages, then strips past the end of the file.
        if (Page.FindTag(tagTileOffsets))
            reason = "the page is stored in tiles, which this reader does not read";
        else if (Page.StripCount() == 0)
            reason = "the page has no usable strip table";
        else if (repeated)
            reason = "the page's strips hold bytes that the file's other pages already took";
        else
            reason = "the page's strips reach past the end of the file";
        RaiseTiffError<ETIFFImageData>("Error reading Image Data", reason);
    }
    return buffer;
}

}  // namespace

// ---- Colour tables ----

void InitColorTables(TTiffColorTables& Tables)
{
    for (uint16_t i = 0; i < 256; ++i)
        Tables.Red[i] = Tables.Green[i] = Tables.Blue[i] = i;
}

void InitGrayTables(TTiffColorTables& Tables, int BitsPerSample, uint32_t Photometric)
{
    InitColorTables(Tables);
    // A 4-bit page uses 16 entries, each spread over 0 to 255 as i x 255 / 15. For example, 1
    // gives 17 and 15 gives 255.
    const int used = BitsPerSample == 4 ? 16 : 256;
    if (BitsPerSample == 4)
        for (int i = 0; i < 16; ++i)
            Tables.Red[i] = Tables.Green[i] = Tables.Blue[i] = static_cast<uint16_t>(i * 255 / 15);
    // Photometric 0 inverts only the used entries. For example, entry 0 becomes 255, so zero is
    // white.
    if (Photometric == 0)
        for (int i = 0; i < used; ++i)
            Tables.Red[i] = Tables.Green[i] = Tables.Blue[i] = static_cast<uint16_t>(255 - Tables.Red[i]);
}

void InitBilevelTables(TTiffColorTables& Tables, uint32_t Photometric)
{
    InitColorTables(Tables);
    // With photometric 1, index 0 is black and index 1 is white. Any other value gives the
    // reverse.
    const uint16_t zero = Photometric == 1 ? 0 : 255;
    Tables.Red[0] = Tables.Green[0] = Tables.Blue[0] = zero;
    Tables.Red[1] = Tables.Green[1] = Tables.Blue[1] = static_cast<uint16_t>(255 - zero);
}

void ReadColorMap(const TTiffHandle& Handle, const TFileTiff& File, uint32_t Count, uint32_t Offset,
                  TTiffColorTables& Tables)
{
    InitColorTables(Tables);
    const uint32_t n = Count / 3;
    // A map of fewer than 1 or more than 256 entries per channel is ignored, leaving the identity
    // tables without an error.
    if (n < 1 || n > 256)
        return;
    // Each entry takes three 16-bit values, one per channel, so n entries need 6 x n bytes.
    std::vector<uint8_t> map(size_t(n) * 6);
    if (!Handle.ReadAt(Offset, map.data(), map.size()))
        RaiseTiffError<ETIFFTagColorTableOffset>("Error reading tag Color Table Offset");
    for (uint32_t i = 0; i < n; ++i) {
        // The map holds all red values, then all green, then all blue, and only the top 8 bits of
        // each 16-bit value are kept. For example, 0xFFFF gives 255 and 0x8000 gives 128.
        Tables.Red[i] = static_cast<uint16_t>(File.Read16(map.data() + 2 * i) >> 8);
        Tables.Green[i] = static_cast<uint16_t>(File.Read16(map.data() + 2 * (n + i)) >> 8);
        Tables.Blue[i] = static_cast<uint16_t>(File.Read16(map.data() + 2 * (2 * n + i)) >> 8);
    }
}

// ---- Pixel data ----

bool ReadStrips(const TTiffHandle& Handle, const TGraphicTiff& Page, std::vector<uint8_t>& Buffer)
{
    // The buffer is emptied first, so every false return leaves it empty.
    Buffer.clear();
    if (Page.StripCount() == 0)
        return false;
    // Strips lie in the file one after another; a table whose strips add up to more than the
    // file holds names the same bytes again and again and is refused before anything is allocated.
    const uint64_t total = StripBytes(Page);
    // The file size and the owner's allowance are both checked before anything is allocated.
    if (total > uint64_t(Handle.Size()) || (Page.Owner && !Page.Owner->ChargeStrips(total)))
        return false;
    try {
        Buffer.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        // A failed allocation becomes the TIFF out-of-memory error.
        RaiseTiffError<ETIFFOutOfMemory>("Out of Memory");
    }
    size_t at = 0;
    for (uint32_t i = 0; i < Page.StripCount(); ++i) {
        const TTiffStrip* strip = Page.GetStrip(i);
        // The strips are joined in table order with no gap, so the buffer holds the page's rows
        // back to back.
        if (!Handle.ReadAt(strip->Offset, Buffer.data() + at, strip->ByteCount)) {
            Buffer.clear();
            return false;
        }
        at += strip->ByteCount;
    }
    return true;
}

uint32_t PadRows(const TGraphicTiff& Page, uint32_t Height, uint32_t MinRowBytes, size_t BufferSize)
{
    const TTiffStrip* first = Page.GetStrip(0);
    const TTiffEntry* rps = Page.FindTag(tagRowsPerStrip);
    // Without RowsPerStrip the whole image is one strip; zero rows per strip lays out nothing.
    const uint32_t rowsPerStrip = rps ? rps->Value : Height;
    // A missing first strip, 0 rows per strip and 0 height all raise.
    if (!first || rowsPerStrip == 0 || Height == 0)
        RaiseTiffError<ETIFFImageData>("Error reading Image Data");
    // The smaller value is used, so a RowsPerStrip larger than the image still gives one strip of
    // Height rows.
    const uint32_t rows = std::min(rowsPerStrip, Height);
    // The row stride comes from the first strip. For example, 300 bytes and 10 rows give 30 bytes
    // per row, and then 30 x Height must fit in the buffer while 30 must be at least MinRowBytes.
    const uint32_t rowBytes = first->ByteCount / rows;
    if (rowBytes < MinRowBytes || uint64_t(rowBytes) * Height > BufferSize)
        RaiseTiffError<ETIFFImageData>("Error reading Image Data");
    return rowBytes;
}

void ReadRGBBits(const TTiffHandle& Handle, const TFileTiff& File, const TTiffEntry& Entry, uint16_t Bits[3])
{
    uint8_t raw[6];
    // With three samples, the entry's value is the file offset of three 16-bit values, read in the
    // file's byte order.
    if (!Handle.ReadAt(Entry.Value, raw, 6))
        RaiseTiffError<ETIFFTagBitsPerSample>("Error reading tag Bits per Sample");
    for (int i = 0; i < 3; ++i)
        Bits[i] = File.Read16(raw + 2 * i);
}

void SwapRB(uint8_t* Pixels, uint32_t RowBytes, uint32_t Width, uint32_t Height)
{
    for (uint32_t y = 0; y < Height; ++y) {
        uint8_t* p = Pixels + size_t(y) * RowBytes;
        for (uint32_t x = 0; x < Width; ++x, p += 3)
            std::swap(p[0], p[2]);
    }
}

void MakeBitmap(int Width, int Height, int BitsPerPixel, const uint8_t* Pixels, uint32_t RowBytes,
                const TTiffColorTables& Tables, TBitmap& Target)
{
    try {
        // The target is emptied first, so a failure leaves it empty instead of holding an earlier
        // picture.
        Target.SetImage(QImage());
        if (uint64_t(Width) * uint64_t(Height) > TiffMaxPixels)
            RaiseTiffError<ETIFFOutOfMemory>("Out of Memory", "the page's " + std::to_string(Width) + " x " +
                                                                  std::to_string(Height) +
                                                                  " pixels are more than this reader shows");
        QImage img;
        TPixelFormat format;
        auto colour = [&Tables](int i) {
            // The table entries are 16-bit, and only their low byte is used as the colour.
            return qRgb(Tables.Red[static_cast<size_t>(i)] & 0xFF, Tables.Green[static_cast<size_t>(i)] & 0xFF,
                        Tables.Blue[static_cast<size_t>(i)] & 0xFF);
        };
        switch (BitsPerPixel) {
        case 1: format = pf1bit; img = QImage(Width, Height, QImage::Format_Mono); break;
        // A 4-bit page is widened to one index byte per pixel with a 16-entry table.
        case 4: format = pf4bit; img = QImage(Width, Height, QImage::Format_Indexed8); break;
        case 8: format = pf8bit; img = QImage(Width, Height, QImage::Format_Indexed8); break;
        case 24: format = pf24bit; img = QImage(Width, Height, QImage::Format_BGR888); break;
        default: RaiseTiffError<ETIFFOutOfMemory>("Out of Memory");
        }
        if (img.isNull())
            RaiseTiffError<ETIFFOutOfMemory>("Out of Memory");
        if (BitsPerPixel < 24) {
            QList<QRgb> table;
            // The table has two to the bit count entries, for example 2 for 1 bit and 256 for 8
            // bits.
            for (int i = 0; i < (1 << BitsPerPixel); ++i)
                table.push_back(colour(i));
            img.setColorTable(table);
        }
        for (int y = 0; y < Height; ++y) {
            const uint8_t* src = Pixels + size_t(y) * RowBytes;
            uint8_t* dst = img.scanLine(y);
            switch (BitsPerPixel) {
            case 1: std::memcpy(dst, src, static_cast<size_t>(Width + 7) / 8); break;
            case 4:
                for (int x = 0; x < Width; ++x)
                    dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
                break;
            case 8: std::memcpy(dst, src, static_cast<size_t>(Width)); break;
            default: std::memcpy(dst, src, static_cast<size_t>(Width) * 3); break;
            }
        }
        Target.SetPixelFormat(format);
        Target.SetImage(img);
        Target.SetPixelFormat(format);
    } catch (const ETIFFOutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        RaiseTiffError<ETIFFOutOfMemory>("Out of Memory");
    } catch (const EOutOfMemory&) {
        RaiseTiffError<ETIFFOutOfMemory>("Out of Memory");
    }
}

// ---- The four decoders ----

void DecodeBilevel(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target)
{
    const char* compressed = "Error reading compressed bilevel Image";
    const TPageSize size = ReadCommonTags<ETIFFBilevel>(Page, compressed);
    const TTiffEntry* photometric = Page.FindTag(tagPhotometricInterpretation);
    if (!photometric)
        RaiseTiffError<ETIFFTagPhotometric>("Error reading tag Photometric interpretation");
    // A bilevel page must have exactly one sample per pixel, in one plane.
    CheckSampleLayout<ETIFFBilevel>(Page, 1, compressed);
    TTiffColorTables tables;
    InitBilevelTables(tables, photometric->Value);
    // Each decode opens its own handle on the file.
    TTiffHandle handle(FileName);
    const std::vector<uint8_t> pixels = ReadPageStrips(handle, Page);
    // A row needs at least one bit per pixel, rounded up to whole bytes. For example, a width of
    // 10 needs 2 bytes.
    const uint32_t rowBytes = PadRows(Page, size.Height, (size.Width + 7) / 8, pixels.size());
    MakeBitmap(static_cast<int>(size.Width), static_cast<int>(size.Height), 1, pixels.data(), rowBytes, tables, Target);
}

void DecodeGray(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target)
{
    const TPageSize size = ReadCommonTags<ETIFFGrayError>(Page, "Cant read compressed Gray Scale Image");
    const TTiffEntry* bits = Page.FindTag(tagBitsPerSample);
    if (!bits)
        RaiseTiffError<ETIFFTagBitsPerSample>("Error reading tag Bits per Sample");
    if (bits->Value != 4 && bits->Value != 8)
        RaiseTiffError<ETIFFTagBitsPerSample48>("Error: Bits per Sample not 4 or 8");
    CheckSampleLayout<ETIFFTagBitsPerSample48>(Page, 1, "Error: Bits per Sample not 4 or 8");
    const int depth = static_cast<int>(bits->Value);
    TTiffColorTables tables;
    InitGrayTables(tables, depth, Page.FindTag(tagPhotometricInterpretation)->Value);
    TTiffHandle handle(FileName);
    const std::vector<uint8_t> pixels = ReadPageStrips(handle, Page);
    // For example, depth 4 and width 5 need (20 + 7) / 8 = 3 bytes per row.
    const uint32_t rowBytes = PadRows(Page, size.Height, (size.Width * uint32_t(depth) + 7) / 8, pixels.size());
    MakeBitmap(static_cast<int>(size.Width), static_cast<int>(size.Height), depth, pixels.data(), rowBytes, tables,
               Target);
}

void DecodePalette(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target)
{
    const TPageSize size = ReadCommonTags<ETIFFColorPalette>(Page, "Error reading compressed Color Pal. Image");
    const TTiffEntry* bits = Page.FindTag(tagBitsPerSample);
    if (!bits)
        RaiseTiffError<ETIFFTagBitsPerSample>("Error reading tag Bits per Sample");
    const TTiffEntry* colorMap = Page.FindTag(tagColorMap);
    if (!colorMap)
        RaiseTiffError<ETIFFTagColorTableOffset>("Error reading tag Color Table Offset");
    CheckSampleLayout<ETIFFTagBitsPerSample>(Page, 1, "Error reading tag Bits per Sample");
    // Only 1, 4 and 8 bits make a bitmap with a colour table.
    const uint32_t depth = bits->Value;
    if (depth != 1 && depth != 4 && depth != 8)
        RaiseTiffError<ETIFFOutOfMemory>("Out of Memory", "palette pages of " + std::to_string(depth) +
                                                              " bits per sample are not read (only 1, 4 and 8)");
    TTiffHandle handle(FileName);
    TTiffColorTables tables;
    // The owning file supplies the byte order of the map's 16-bit values.
    ReadColorMap(handle, *Page.Owner, colorMap->Count, colorMap->Value, tables);
    const std::vector<uint8_t> pixels = ReadPageStrips(handle, Page);
    const uint32_t rowBytes = PadRows(Page, size.Height, (size.Width * depth + 7) / 8, pixels.size());
    MakeBitmap(static_cast<int>(size.Width), static_cast<int>(size.Height), static_cast<int>(depth), pixels.data(),
               rowBytes, tables, Target);
}

void DecodeRGB(const std::string& FileName, const TGraphicTiff& Page, TBitmap& Target)
{
    const char* notEight = "Error: Bits per Sample (RGB) not 8";
    const TPageSize size = ReadCommonTags<ETIFFRGBFullColor>(Page, "Error reading compressed RGB Full Color Image");
    const TTiffEntry* bits = Page.FindTag(tagBitsPerSample);
    if (!bits)
        RaiseTiffError<ETIFFTagBitsPerSample>("Error reading tag Bits per Sample");
    TTiffHandle handle(FileName);
    uint16_t sampleBits[3] = {0, 0, 0};
    // With one value the bit count is stored in the entry itself. It is clamped to 0xFFFF so a
    // value such as 65544 is refused instead of wrapping to 8.
    if (bits->Count == 1)
        sampleBits[0] = sampleBits[1] = sampleBits[2] = static_cast<uint16_t>(std::min<uint32_t>(bits->Value, 0xFFFF));
    else if (bits->Count == 3)
        ReadRGBBits(handle, *Page.Owner, *bits, sampleBits);
    else  // a fourth sample (alpha) or fewer than three
        RaiseTiffError<ETIFFTagBitsPerSample8>(notEight, "the page has " + std::to_string(bits->Count) +
                                                             " samples per pixel where this reader reads 3");
    if (sampleBits[0] != 8 || sampleBits[1] != 8 || sampleBits[2] != 8)
        RaiseTiffError<ETIFFTagBitsPerSample8>(notEight);
    CheckSampleLayout<ETIFFTagBitsPerSample8>(Page, 3, notEight);
    TTiffColorTables tables;
    InitColorTables(tables);
    std::vector<uint8_t> pixels = ReadPageStrips(handle, Page);
    // An RGB row needs 3 bytes per pixel.
    const uint32_t rowBytes = PadRows(Page, size.Height, size.Width * 3, pixels.size());
    // The swap runs before MakeBitmap copies the rows, so the bitmap receives blue, green, red
    // order.
    SwapRB(pixels.data(), rowBytes, size.Width, size.Height);
    MakeBitmap(static_cast<int>(size.Width), static_cast<int>(size.Height), 24, pixels.data(), rowBytes, tables, Target);
}

// ---- Loading ----

uint64_t TiffLargestPagePixels(const std::string& FileName)
{
    TFileTiff file;
    file.SetFileName(FileName);
    uint64_t largest = 0;
    // An invalid file gives 0, and pages missing either size tag are skipped. The product is
    // formed in 64 bits.
    for (int i = 0; file.Valid && i < file.PageCount(); ++i) {
        const TGraphicTiff& page = *file.GetPage(i);
        const TTiffEntry* w = page.FindTag(tagImageWidth);
        const TTiffEntry* h = page.FindTag(tagImageLength);
        if (w && h)
            largest = std::max(largest, uint64_t(w->Value) * h->Value);
    }
    return largest;
}

void LoadTiffFile(const std::string& FileName, TBitmap& Target, std::string* Reason)
{
    try {
        TFileTiff file;
        file.SetFileName(FileName);
        if (!file.Valid)
            RaiseTiffError<ETIFFNoValidTiff>("<" + FileName + "> is  not a Valid TIFF File");
        // Every page is decoded in turn into the same Target, so the last page that decodes is the
        // one left in it.
        for (int i = 0; i < file.PageCount(); ++i) {
            // The 257th page raises a range error before it is read.
            if (i > 255)
                throw ERangeError("Range check error");
            const TGraphicTiff& page = *file.GetPage(i);
            const TTiffEntry* photometric = page.FindTag(tagPhotometricInterpretation);
            if (!photometric)
                RaiseTiffError<ETIFFTagError>("Error reading tag Photometric interpretation");
            const int32_t kind = static_cast<int32_t>(photometric->Value);
            // Only photometric values 0 to 3 are decoded. Any other value raises an error that
            // names the value.
            if (kind < 0 || kind > 3)
                RaiseTiffError<ETIFFEvalError>("Error evaluating Photometric interpretation" + IntToStr(kind));
            switch (kind) {
            case 0:
            case 1: {
                // A second sample (grey with alpha) would be read as pixels of its own.
                const TTiffEntry* spp = page.FindTag(tagSamplesPerPixel);
                const TTiffEntry* extra = page.FindTag(tagExtraSamples);
                if ((spp && spp->Value != 1) || (extra && extra->Count > 0))
                    RaiseTiffError<ETIFFTagBitsPerSample48>("Error: Bits per Sample not 4 or 8",
                                                            ExtraSamplesReason(page, 1));
                const TTiffEntry* bits = page.FindTag(tagBitsPerSample);
                // A depth of 4 or 8 goes to DecodeGray, and a missing depth or a depth of 1 goes
                // to DecodeBilevel. Any other depth only records a reason and does not throw.
                if (bits && bits->Value != 1 && (bits->Value == 4 || bits->Value == 8))
                    DecodeGray(FileName, page, Target);
                else if (!bits || bits->Value == 1)
                    DecodeBilevel(FileName, page, Target);
                else if (Reason)
                    // Left undecoded without an error; the caller that finds no picture can say why.
                    *Reason = "grey pages of " + std::to_string(bits->Value) +
                              " bits per sample are not read (only 1, 4 and 8)";
                break;
            }
            case 2: DecodeRGB(FileName, page, Target); break;
            case 3: DecodePalette(FileName, page, Target); break;
            default: break;
            }
        }
    } catch (const TTiffReason& error) {
        // The reason is copied out for the caller, and the same exception is then rethrown
        // unchanged.
        if (Reason)
            *Reason = error.Reason();
        throw;
    }
}
