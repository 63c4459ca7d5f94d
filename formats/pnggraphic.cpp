// The PNG graphic: reads and writes the chunk list, converts to and from the platform bitmap and
// draws itself opaque, with its key colour left out, or alpha-blended.
#include <QImage>
#include <algorithm>
#include <cstring>

#include "Files.h"
#include "pngbytes.h"
#include "pngcodec.h"

namespace {

// The whole byte array is compared against the first 8 bytes of every stream that LoadFromStream
// reads and every file that ReadPngHeader reads, and SaveToStream writes it before any chunk.
const uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk is critical when bit 5 (0x20) of the first byte of its name is clear, which is an
// uppercase ASCII letter. For example, "IDAT" is critical and "tEXt" is not.
bool IsCritical(const std::string& Name) { return !Name.empty() && (static_cast<uint8_t>(Name[0]) & 0x20) == 0; }

}  // namespace

TPNGObject::TPNGObject() = default;

// The chunk list owns its chunks, so clearing it here also releases every chunk that the object
// loaded or built.
TPNGObject::~TPNGObject() { ClearChunks(); }

void TPNGObject::ClearChunks()
{
    // Both gamma tables become identity maps, so value i maps to i (for example, 200 maps to 200).
    // A new load therefore starts with no gamma correction left over from the image before it.
    for (int i = 0; i < 256; ++i) {
        SampleGamma[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        InverseGamma[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    Chunks.Clear();
    // Both budgets are restored to their full maximum, so each load has the whole text and inflate
    // allowance again whatever the previous image used.
    TextBudget = PngMaxTextSize;
    InflateBudget = PngMaxInflateSize;
    // The cached palette is dropped together with the chunks, so GetPalette never serves colours
    // from a header that no longer exists.
    DeletePalette();
}

void TPNGObject::DeletePalette()
{
    FPalette.clear();
    FPaletteValid = false;
}

// A header counts only in position 0 of the list. An IHDR chunk anywhere else leaves the object
// without a header.
bool TPNGObject::HeaderPresent() const { return Chunks.Count() > 0 && dynamic_cast<TChunkIHDR*>(Chunks.GetItem(0)); }

TChunkIHDR* TPNGObject::GetHeader() const
{
    // This raises rather than returning null. Methods that must work without a header call
    // HeaderPresent first and use this only after that check.
    auto* header = Chunks.Count() > 0 ? dynamic_cast<TChunkIHDR*>(Chunks.GetItem(0)) : nullptr;
    if (!header)
        RaiseError<EPNGHeaderNotPresent>(EPNGHeaderNotPresentText);
    return header;
}

int TPNGObject::Width() const { return HeaderPresent() ? static_cast<int>(GetHeader()->Width) : 0; }

int TPNGObject::Height() const { return HeaderPresent() ? static_cast<int>(GetHeader()->Height) : 0; }

// The size comes only from the header, so both setters always raise whatever value they are given.
void TPNGObject::SetWidth(int) { RaiseError<EPngError>(EPngErrorResizeText); }

void TPNGObject::SetHeight(int) { RaiseError<EPngError>(EPngErrorResizeText); }

// For example, 1000 becomes 65535 and any value above PngMaxChunkLength becomes PngMaxChunkLength.
void TPNGObject::SetMaxIdatSize(uint32_t Value) { FMaxIdatSize = std::clamp(Value, uint32_t(65535), PngMaxChunkLength); }

void TPNGObject::GetPixelInfo(int& LineSize, int& Offset) const
{
    // Both outputs are zeroed first, so a caller without a header receives 0 and 0 instead of
    // stale values.
    LineSize = 0;
    Offset = 0;
    if (!HeaderPresent())
        return;
    const TChunkIHDR* h = GetHeader();
    LineSize = static_cast<int>(BytesForPixels(h->Width, h->ColorType, h->BitDepth));
    Offset = FilterOffsetFor(h->ColorType, h->BitDepth);
}

// Scanline reaches the header through GetHeader, so it raises when no header is present.
uint8_t* TPNGObject::Scanline(int Row) const { return GetHeader()->Scanline(Row); }

TTransparencyMode TPNGObject::TransparencyMode() const
{
    if (!HeaderPresent())
        return tmNone;
    const TChunkIHDR* h = GetHeader();
    auto* trns = Chunks.ItemFromClass<TChunktRNS>();
    switch (h->ColorType) {
    case PngColorGrey:
    // For grey and RGB images, tRNS names one key colour, so the image can only be
    // bit-transparent.
    case PngColorRGB: return trns ? tmBit : tmNone;
    case PngColorPalette:
        if (!trns)
            return tmNone;
        // A palette's tRNS is bit transparency when its chunk reports BitTransparency, and
        // per-entry alpha otherwise.
        return trns->BitTransparency ? tmBit : tmPartial;
    case PngColorGreyAlpha:
    // Alpha colour types are partial whether or not a tRNS chunk exists.
    case PngColorRGBAlpha: return tmPartial;
    default: return tmNone;
    }
}

TColor TPNGObject::TransparentColor() const
{
    auto* trns = Chunks.ItemFromClass<TChunktRNS>();
    // The result is clBlack when there is no tRNS chunk or no header, which callers cannot tell
    // apart from a black key.
    return trns && HeaderPresent() ? trns->GetTransparentColor() : clBlack;
}

const std::vector<uint32_t>& TPNGObject::GetPalette()
{
    // The palette is built once and cached until DeletePalette runs. Other colour types leave it
    // empty and unmarked, so they re-check on every call.
    if (!FPaletteValid && HeaderPresent()) {
        const TChunkIHDR* h = GetHeader();
        if (h->ColorType == PngColorGrey || h->ColorType == PngColorPalette) {
            FPalette.clear();
            for (const TRGBQuad& q : h->BitmapInfo.bmiColors)
                FPalette.push_back((uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue);
            FPaletteValid = true;
        }
    }
    return FPalette;
}

// ---- Reading and writing ----

void TPNGObject::LoadFromStream(TStream& Stream)
{
    // Every load starts from an empty list, identity gamma and full budgets, whatever this object
    // held before.
    ClearChunks();
    uint8_t signature[8];
    // A short read and a signature mismatch both raise the same invalid-header error.
    if (Stream.Read(signature, 8) != 8 || std::memcmp(signature, PngSignature, 8) != 0)
        RaiseError<EPNGInvalidFileHeader>(EPNGInvalidFileHeaderText);
    // The size is taken once and compared with Position() for each chunk, to find how many bytes
    // remain.
    const int64_t streamSize = Stream.Size();
    bool hasIdat = false;
    int count = 0;
    for (;;) {
        uint8_t head[8];
        if (Stream.Read(head, 4) != 4)
            RaiseError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
        if (Stream.Read(head + 4, 4) != 4)
            RaiseError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
        // The length is big-endian and counts only the data. The 4 CRC bytes after the data are
        // added separately in the checks below.
        const uint32_t length = GetBE32(head);
        const std::string name(reinterpret_cast<const char*>(head + 4), 4);
        ++count;
        // The first chunk kept must be IHDR. Otherwise later chunks would be loaded without the
        // layout they depend on.
        if (count == 1 && name != "IHDR")
            RaiseError<EPNGIHDRNotFirst>(EPNGIHDRNotFirstText);
        // An oversized length is reported as an unexpected end, the same error as a truncated
        // stream.
        if (length > PngMaxChunkLength)
            RaiseError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
        if ((name == "IDAT" && hasIdat) || name == "cHRM") {
            Stream.Seek(int64_t(length) + 4, soCurrent);
            --count;
            continue;
        }
        // A second header would replace the image's layout under rows already prepared.
        if (name == "IHDR" && count > 1)
            RaiseError<EPngInvalidIHDR>(EPngInvalidIHDRText);
        // Chunks other than the image data are held whole: one that claims more bytes than the
        // file still has is refused before its buffer is made.
        if (name != "IDAT" && int64_t(length) + 4 > streamSize - Stream.Position())
            RaiseError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
        if (name == "IDAT")
            hasIdat = true;
        // The chunk is added to the list before the critical check. An unknown critical chunk is
        // therefore still released by the list when the error propagates.
        std::unique_ptr<TChunk> created = CreateChunkByName(this, name);
        const bool plain = created->GetName().empty();  // no registered class for the type
        TChunk* chunk = Chunks.Add(std::move(created));
        // An unknown ancillary chunk is kept as a plain chunk. An unknown critical chunk stops the
        // load, since the image cannot be understood without it.
        if (plain && IsCritical(name))
            RaiseError<EPNGUnknownCriticalChunk>(EPNGUnknownCriticalChunkText);
        // A chunk loader that returns false ends the reading without an error. The IDAT check
        // below still applies.
        if (!chunk->LoadFromStream(Stream, name, length))
            break;
        if (name == "IEND")
            break;
    }
    // A stream that ends cleanly but has no image data still fails.
    if (!hasIdat)
        RaiseError<EPNGNoImageData>(EPNGNoImageDataText);
    // The palette cache is dropped again because the new header's colour table may differ from
    // anything cached while loading.
    DeletePalette();
    Changed();
}

bool ReadPngHeader(const std::string& FileName, TPngHeader& Header)
{
    // The signature, the chunk's length and name, its 13 bytes of data.
    uint8_t head[8 + 8 + 13];
    const TRandomReadFile file(FileName);
    // Only the first 29 bytes are read, without loading any chunk. The first chunk must be IHDR
    // with a data length of exactly 13. Any failure returns false instead of raising.
    if (file.ReadAt(0, head, sizeof head) != sizeof head || std::memcmp(head, PngSignature, 8) != 0 ||
        GetBE32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    // The data starts after the 8-byte signature, the 4-byte length and the 4-byte name.
    const uint8_t* d = head + 16;
    TPngHeader h;
    h.Width = GetBE32(d);
    h.Height = GetBE32(d + 4);
    h.BitDepth = d[8];
    h.ColorType = d[9];
    // Data bytes 10 and 11 are not read, and byte 12 is the interlace method.
    h.InterlaceMethod = d[12];
    // The pixel product is formed in 64 bits, so 65535 x 65535 cannot wrap before it is compared
    // with PngMaxPixels.
    if (h.Width == 0 || h.Height == 0 || h.Width > PngMaxSide || h.Height > PngMaxSide ||
        uint64_t(h.Width) * h.Height > PngMaxPixels || !ValidColorTypeAndDepth(h.ColorType, h.BitDepth))
        return false;
    // Header is written only after every check passes. On false it keeps whatever the caller put
    // in it.
    Header = h;
    return true;
}

void TPNGObject::LoadFromStreamToPixels(TStream& Stream, const TPngPixelTarget& Target)
{
    // The target is set only while LoadFromStream runs. It is cleared on both the normal and the
    // exceptional path, so a later plain load cannot write into a target that may no longer exist.
    FPixelTarget = &Target;
    try {
        LoadFromStream(Stream);
    } catch (...) {
        FPixelTarget = nullptr;
        throw;
    }
    FPixelTarget = nullptr;
}

void TPNGObject::LoadFromFileToPixels(const std::string& FileName, const TPngPixelTarget& Target)
{
    TFileStream stream(FileName);
    LoadFromStreamToPixels(stream, Target);
}

void TPNGObject::LoadFromStreamToRows(TStream& Stream, const TPngRowTarget& Target)
{
    // As with the pixel target, the row target lives only for this one load and is cleared even
    // when the load throws.
    FRowTarget = &Target;
    try {
        LoadFromStream(Stream);
    } catch (...) {
        FRowTarget = nullptr;
        throw;
    }
    FRowTarget = nullptr;
}

void TPNGObject::LoadFromFileToRows(const std::string& FileName, const TPngRowTarget& Target)
{
    TFileStream stream(FileName);
    LoadFromStreamToRows(stream, Target);
}

void TPNGObject::SaveToStream(TStream& Stream)
{
    // The chunks are written in list order after the signature. Nothing checks that IHDR comes
    // first or that IEND comes last.
    Stream.WriteBuffer(PngSignature, 8);
    for (uint32_t i = 0; i < Chunks.Count(); ++i)
        Chunks.GetItem(i)->SaveToStream(Stream);
}

// ---- Assignment ----

void TPNGObject::AssignPNG(TPNGObject* Source)
{
    // The source's settings are copied before ClearChunks, which does not touch them.
    InterlaceMethod = Source->InterlaceMethod;
    SetMaxIdatSize(Source->MaxIdatSize());
    CompressionLevel = Source->CompressionLevel;
    FFilters = Source->FFilters;
    ClearChunks();
    // The gamma tables are copied after ClearChunks because ClearChunks resets them to identity.
    SampleGamma = Source->SampleGamma;
    InverseGamma = Source->InverseGamma;
    for (uint32_t i = 0; i < Source->Chunks.Count(); ++i) {
        TChunk* src = Source->Chunks.GetItem(i);
        // Each chunk is recreated as the same class, owned by this object, and then filled from
        // the source. The result is a separate copy of every chunk, in the source's order.
        TChunk* chunk = Chunks.Add(src->CreateSameClass(this));
        chunk->Assign(src);
    }
    Changed();
}

void TPNGObject::AssignHandle(TBitmap& Bitmap, bool IsTransparent, TColor ColorTransparent)
{
    const QImage::Format fmt = Bitmap.Image().format();
    const bool palette = fmt == QImage::Format_Mono || fmt == QImage::Format_MonoLSB || fmt == QImage::Format_Indexed8;
    ClearChunks();
    // The chunks are built in the order IHDR, PLTE (only for mono and 8-bit indexed bitmaps), tRNS
    // (only when transparent), IDAT, IEND. The header is prepared only after all of them exist.
    auto* header = static_cast<TChunkIHDR*>(Chunks.Add(std::make_unique<TChunkIHDR>(this)));
    TChunkPLTE* plte = nullptr;
    if (palette)
        plte = static_cast<TChunkPLTE*>(Chunks.Add(std::make_unique<TChunkPLTE>(this)));
    TChunktRNS* trns = nullptr;
    if (IsTransparent)
        trns = static_cast<TChunktRNS*>(Chunks.Add(std::make_unique<TChunktRNS>(this)));
    Chunks.Add(std::make_unique<TChunkIDAT>(this));
    Chunks.Add(std::make_unique<TChunkIEND>(this));
    header->PrepareFromBitmap(Bitmap);
    if (plte)
        plte->Count = 1 << header->BitDepth;
    if (trns)
        trns->SetTransparentColor(ColorTransparent);
    Changed();
}

void TPNGObject::Assign(TPersistent* Source)
{
    if (auto* png = dynamic_cast<TPNGObject*>(Source)) {
        // Assigning an object to itself is skipped because AssignPNG clears this object's chunks
        // before it copies from the source.
        if (png != this)
            AssignPNG(png);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        TColor key = bitmap->TransparentColor;
        if (bitmap->Transparent && key == clDefault && !bitmap->Image().isNull()) {
            // The platform's default key colour is the bottom-left pixel.
            const QRgb c = bitmap->Image().pixel(0, bitmap->Height() - 1);
            // The key colour is built from the pixel's red, green and blue. The pixel's alpha is
            // dropped.
            key = RGB(qRed(c), qGreen(c), qBlue(c));
        }
        AssignHandle(*bitmap, bitmap->Transparent, key);
        return;
    }
    TGraphic::Assign(Source);
}

void TPNGObject::AssignTo(TPersistent* Dest)
{
    if (auto* png = dynamic_cast<TPNGObject*>(Dest)) {
        png->AssignPNG(this);
        return;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(Dest);
    if (!bitmap) {
        TGraphic::AssignTo(Dest);
        return;
    }
    // Without a header the bitmap is left exactly as it was.
    if (!HeaderPresent())
        return;
    const TChunkIHDR* h = GetHeader();
    const int w = static_cast<int>(h->Width), ht = static_cast<int>(h->Height);
    const int bits = h->BitmapInfo.biBitCount;
    QImage img;
    // pf24bit stays the format when there are no image bits, and the bitmap then receives an empty
    // image.
    TPixelFormat fmt = pf24bit;
    if (w > 0 && ht > 0 && h->ImageBits.Assigned()) {
        if (bits == 24) {
            // A 24-bit row is copied as is, 3 bytes per pixel in blue, green, red order, which
            // matches Format_BGR888.
            img = QImage(w, ht, QImage::Format_BGR888);
            for (int y = 0; y < ht; ++y)
                std::memcpy(img.scanLine(y), h->Scanline(y), static_cast<size_t>(w) * 3);
        } else {
            // 4-bit images are widened to one index byte per pixel, because QImage has no 4-bit
            // format.
            img = QImage(w, ht, bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
            fmt = bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit;
            QList<QRgb> table;
            // The table has two to the bit count entries, for example 16 for 4 bits.
            for (int i = 0; i < (1 << bits); ++i) {
                const TRGBQuad& q = h->BitmapInfo.bmiColors[static_cast<size_t>(i)];
                table.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
            }
            img.setColorTable(table);
            for (int y = 0; y < ht; ++y) {
                const uint8_t* src = h->Scanline(y);
                uint8_t* dst = img.scanLine(y);
                if (bits == 4) {
                    for (int x = 0; x < w; ++x)
                        dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
                } else {
                    // A mono row needs (w + 7) / 8 bytes. For example, w = 10 gives 2 bytes.
                    std::memcpy(dst, src, bits == 1 ? static_cast<size_t>(w + 7) / 8 : static_cast<size_t>(w));
                }
            }
        }
        if (img.isNull())
            RaiseError<EPNGOutMemory>(EPNGOutMemoryText);
    }
    bitmap->SetImage(QImage());
    bitmap->SetPixelFormat(fmt);
    bitmap->SetImage(img);
    bitmap->SetPixelFormat(fmt);
    // Only bit transparency carries over, as the bitmap's key colour. Partial alpha has no place
    // in the bitmap and is dropped.
    if (TransparencyMode() == tmBit) {
        bitmap->TransparentColor = TransparentColor();
        bitmap->Transparent = true;
    }
}

// ---- Pixels ----

namespace {

// Pixel X of a bitmap row with a colour table, as a table index.
inline unsigned IndexAt(const uint8_t* Row, int X, int Bits)
{
    switch (Bits) {
    // Pixels are packed most significant bit first. For example, X = 10 reads byte 1 at bit 7 - 2
    // = 5.
    case 1: return (Row[X >> 3] >> (7 - (X & 7))) & 1u;
    case 4: return (X & 1) ? (Row[X >> 1] & 0x0Fu) : (Row[X >> 1] >> 4);
    default: return Row[X];
    }
}

// d := (s x a + 255 + (255 - a) x d) div 256 for each channel; opaque.
inline uint32_t BlendPixel(uint32_t S, uint32_t D)
{
    const uint32_t a = S >> 24;
    // The destination alpha is ignored. For example, a = 128, s = 255 and d = 0 give (32640 + 255)
    // >> 8 = 128, and a = 0 with d = 100 gives (255 + 25500) >> 8 = 100, so d is kept.
    auto blend = [a](uint32_t sc, uint32_t dc) { return (sc * a + 255 + (255 - a) * dc) >> 8; };
    const uint32_t r = blend((S >> 16) & 0xFF, (D >> 16) & 0xFF);
    const uint32_t g = blend((S >> 8) & 0xFF, (D >> 8) & 0xFF);
    const uint32_t b = blend(S & 0xFF, D & 0xFF);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline uint32_t QuadToARGB(const TRGBQuad& Q)
{
    return 0xFF000000u | (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
}

}  // namespace

TColor TPNGObject::GetPixels(int X, int Y) const
{
    // No header, coordinates outside the image and missing pixel data all give clBlack, just like
    // a real black pixel.
    if (!HeaderPresent())
        return clBlack;
    const TChunkIHDR* h = GetHeader();
    if (X < 0 || Y < 0 || uint32_t(X) >= h->Width || uint32_t(Y) >= h->Height || !h->ImageBits.Assigned())
        return clBlack;
    const uint8_t* row = h->Scanline(Y);
    if (h->BitmapInfo.biBitCount == 24) {
        const uint8_t* p = row + 3 * X;
        // The bytes of a pixel are stored blue, green, red.
        return RGB(p[2], p[1], p[0]);
    }
    const TRGBQuad& q = h->BitmapInfo.bmiColors[IndexAt(row, X, h->BitmapInfo.biBitCount)];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void TPNGObject::SetPixels(int X, int Y, TColor Value)
{
    if (!HeaderPresent())
        return;
    TChunkIHDR* h = GetHeader();
    if (X < 0 || Y < 0 || uint32_t(X) >= h->Width || uint32_t(Y) >= h->Height || !h->ImageBits.Assigned())
        return;
    const uint32_t c = ColorToRGB(Value);
    // ColorToRGB keeps red in the low byte, so blue is the third byte.
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    uint8_t* row = h->Scanline(Y);
    const int bits = h->BitmapInfo.biBitCount;
    if (bits == 24) {
        uint8_t* p = row + 3 * X;
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
    } else {
        // The nearest entry of the colour table, the first one on ties.
        const int n = 1 << bits;
        int best = 0;
        int bestDistance = -1;
        // The distance is the squared RGB distance. For example, with black and white in the
        // table, grey (100, 100, 100) is 30000 from black and 72075 from white, so black is
        // chosen.
        for (int i = 0; i < n; ++i) {
            const TRGBQuad& q = h->BitmapInfo.bmiColors[static_cast<size_t>(i)];
            const int d = (q.rgbRed - r) * (q.rgbRed - r) + (q.rgbGreen - g) * (q.rgbGreen - g) +
                          (q.rgbBlue - b) * (q.rgbBlue - b);
            // The strict comparison keeps the earlier entry when two entries are equally near.
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        switch (bits) {
        // The pixel's bit is cleared first and then set from the chosen index, which is only 0 or
        // 1 at this depth. The other 7 pixels of the byte are unchanged.
        case 1: row[X >> 3] = static_cast<uint8_t>((row[X >> 3] & ~(0x80u >> (X & 7))) | (unsigned(best) << (7 - (X & 7)))); break;
        case 4:
            row[X >> 1] = (X & 1) ? static_cast<uint8_t>((row[X >> 1] & 0xF0) | best)
                                  : static_cast<uint8_t>((row[X >> 1] & 0x0F) | (best << 4));
            break;
        default: row[X] = static_cast<uint8_t>(best); break;
        }
    }
    // Changed is signalled only when a pixel was actually written.
    Changed();
}

// ---- Drawing ----

TPngArgbRows::TPngArgbRows(const TPNGObject& Png)
{
    // Construction raises through GetHeader when there is no header. Every caller in this file has
    // checked HeaderPresent first.
    const TChunkIHDR* h = Png.GetHeader();
    FMode = Png.TransparencyMode();
    FBits = h->BitmapInfo.biBitCount;
    FColors = &h->BitmapInfo.bmiColors;
    FTrns = Png.Chunks.ItemFromClass<TChunktRNS>();
    FPlte = Png.Chunks.ItemFromClass<TChunkPLTE>();
    // Palette alpha applies only to palette images with a tRNS chunk in a transparent mode.
    FPaletteAlpha = FMode != tmNone && h->ColorType == PngColorPalette && FTrns;
    // A palette entry shown through its tRNS value must exist in the palette.
    if (FMode == tmPartial && FPaletteAlpha && !FPlte)
        Png.RaiseError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
    // A key colour is matched only for grey and RGB images in bit mode. Palette images use their
    // tRNS entries instead.
    FKeyByColour = FMode == tmBit && (h->ColorType == PngColorGrey || h->ColorType == PngColorRGB);
    if (FKeyByColour) {
        // Held as 8-bit samples, the same domain as the pixels.
        const uint32_t k = ColorToRGB(Png.TransparentColor());
        // Red and blue are swapped because ColorToRGB keeps red in the low byte while the
        // converted pixels keep red in bits 16-23. For example, 0x0000FF becomes 0xFF0000.
        FKey = ((k & 0xFF) << 16) | (k & 0xFF00) | ((k >> 16) & 0xFF);
    }
}

void TPngArgbRows::Convert(const uint8_t* Row, const uint8_t* Alpha, const uint8_t* Mask, uint32_t* Line, int First,
                           int Step, int Count) const
{
    // Columns x = First + i x Step are written at Line[x], not at Line[i]. For example, First = 1,
    // Step = 2 and Count = 3 fill columns 1, 3 and 5.
    const bool indexed = FBits != 24;
    if (!indexed && FMode == tmNone) {
        // The common photo: opaque 24-bit pixels.
        for (int i = 0, x = First; i < Count; ++i, x += Step) {
            const uint8_t* p = Row + 3 * x;
            Line[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
        return;
    }
    for (int i = 0, x = First; i < Count; ++i, x += Step) {
        uint32_t a = 255;
        uint32_t c;
        if (indexed) {
            const unsigned index = IndexAt(Row, x, FBits);
            c = QuadToARGB((*FColors)[index]);
            if (FPaletteAlpha) {
                if (FMode == tmPartial) {
                    // With per-entry alpha, an index beyond the PLTE chunk's entry count raises
                    // instead of reading an alpha value for a colour that does not exist.
                    if (static_cast<int>(index) >= FPlte->Count)
                        throw EPngError(EPngErrorPaletteEntryText);
                    a = FTrns->PaletteValues[index];
                } else if (FTrns->PaletteValues[index] == 0) {
                    a = 0;
                }
            }
        } else {
            const uint8_t* p = Row + 3 * x;
            c = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
        // An alpha plane, when present, replaces any palette alpha. A nonzero mask byte makes a
        // bit-mode pixel transparent, and the key colour is compared only when there is no mask.
        if (FMode == tmPartial && Alpha)
            a = Alpha[x];
        else if (FMode == tmBit && (Mask ? Mask[x] != 0 : FKeyByColour && (c & 0xFFFFFFu) == FKey))
            a = 0;
        Line[x] = (c & 0xFFFFFFu) | (a << 24);
    }
}

void TPngArgbRows::ConvertOverBlack(const uint8_t* Row, const uint8_t* Alpha, const uint8_t* Mask, uint32_t* Line,
                                    int First, int Step, int Count) const
{
    Convert(Row, Alpha, Mask, Line, First, Step, Count);
    // Without transparency every pixel is already opaque, so nothing needs blending.
    if (FMode == tmNone)
        return;
    for (int i = 0, x = First; i < Count; ++i, x += Step)
        if ((Line[x] >> 24) != 255)
            Line[x] = BlendPixel(Line[x], 0);
}

namespace {

enum class TStretchOp {
    Copy,    // every pixel as it is
    Masked,  // pixels of alpha 0 left out
    Blend,   // each pixel over the target's by its alpha
};

// Stretches a SW x SH picture into Rect of Target (nearest pixel); only the part of Rect that lies on
// the target is touched, and each source row is fetched once however often it is drawn.
void StretchRows(const TPngPixelBlock& Target, int SW, int SH, const TPngRowSource& SourceRow, const TRect& Rect,
                 TStretchOp Op)
{
    const int rw = Rect.Width(), rh = Rect.Height();
    // Empty sizes, empty rectangles and a target without pixels draw nothing.
    if (SW <= 0 || SH <= 0 || rw <= 0 || rh <= 0 || !Target.Bits)
        return;
    // The rectangle is clipped to the target, while the scaling below still uses the unclipped
    // rectangle. A partly visible rectangle therefore shows the same source pixels it would show
    // in full.
    const int x0 = std::max(0, Rect.Left), x1 = std::min(Target.Width, Rect.Right);
    const int y0 = std::max(0, Rect.Top), y1 = std::min(Target.Height, Rect.Bottom);
    if (x0 >= x1 || y0 >= y1)
        return;
    std::vector<uint32_t> line(static_cast<size_t>(SW));
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] = static_cast<int>(int64_t(x - Rect.Left) * SW / rw);
    int lineRow = -1;
    for (int y = y0; y < y1; ++y) {
        const int sy = static_cast<int>(int64_t(y - Rect.Top) * SH / rh);
        // sy never decreases as y rises, so each source row is fetched once and reused for every
        // target row that maps to it.
        if (sy != lineRow) {
            lineRow = sy;
            SourceRow(sy, line.data());
        }
        // Rows are StridePixels apart, which can be more than the target's width.
        uint32_t* out = Target.Bits + static_cast<size_t>(y) * Target.StridePixels;
        for (int x = x0; x < x1; ++x) {
            const uint32_t s = line[static_cast<size_t>(columns[static_cast<size_t>(x - x0)])];
            const uint32_t a = s >> 24;
            // Copy forces every pixel opaque. Masked keeps the target pixel for any alpha below
            // 255, and bit-mode rows carry only 0 or 255. Blend mixes only alphas between 1 and
            // 254.
            if (Op == TStretchOp::Copy || a == 255)
                out[x] = s | 0xFF000000u;
            else if (a != 0 && Op == TStretchOp::Blend)
                out[x] = BlendPixel(s, out[x]);
        }
    }
}

}  // namespace

void DrawMaskedBitmap(const TPngPixelBlock& Target, int SourceWidth, int SourceHeight, const TPngRowSource& SourceRow,
                      const TRect& Rect)
{
    StretchRows(Target, SourceWidth, SourceHeight, SourceRow, Rect, TStretchOp::Masked);
}

TPngRowSource TPNGObject::ImageRows(const TPngArgbRows& Rows) const
{
    const TChunkIHDR* h = GetHeader();
    // The lambda holds a reference to Rows, so it must not outlive the local TPngArgbRows that
    // DrawTo or DrawPartialTrans passes in.
    return [h, &Rows](int Row, uint32_t* Line) {
        // The alpha and mask planes hold one byte per pixel, so a row starts at Row x Width.
        const size_t planeRow = static_cast<size_t>(Row) * h->Width;
        const uint8_t* alpha = h->ImageAlpha.Assigned() ? h->ImageAlpha.Data() + planeRow : nullptr;
        const uint8_t* mask = h->ImageMask.Assigned() ? h->ImageMask.Data() + planeRow : nullptr;
        Rows.Convert(h->Scanline(Row), alpha, mask, Line, 0, 1, static_cast<int>(h->Width));
    };
}

void TPNGObject::DrawPartialTrans(const TPngPixelBlock& Target, const TRect& Rect)
{
    if (!HeaderPresent() || !GetHeader()->ImageBits.Assigned())
        return;
    const TPngArgbRows rows(*this);
    // The Blend operation mixes each pixel over what the target already shows.
    StretchRows(Target, Width(), Height(), ImageRows(rows), Rect, TStretchOp::Blend);
}

void TPNGObject::DrawTo(const TPngPixelBlock& Target, const TRect& Rect)
{
    if (!HeaderPresent() || !GetHeader()->ImageBits.Assigned())
        return;
    // The mode chooses the operation: Copy for opaque images, Masked for bit transparency and
    // Blend for partial alpha.
    switch (TransparencyMode()) {
    case tmNone: {
        const TPngArgbRows rows(*this);
        StretchRows(Target, Width(), Height(), ImageRows(rows), Rect, TStretchOp::Copy);
        break;
    }
    case tmBit: {
        const TPngArgbRows rows(*this);
        DrawMaskedBitmap(Target, Width(), Height(), ImageRows(rows), Rect);
        break;
    }
    case tmPartial: DrawPartialTrans(Target, Rect); break;
    }
}

void TPNGObject::Draw(TCanvas& ACanvas, const TRect& Rect)
{
    QImage* target = ACanvas.Target();
    if (!target || target->isNull() || !HeaderPresent())
        return;
    auto block = [](QImage& Image) {
        // The stride is given in 32-bit pixels, so the byte length of a line is divided by 4.
        return TPngPixelBlock{reinterpret_cast<uint32_t*>(Image.bits()), static_cast<size_t>(Image.bytesPerLine() / 4),
                              Image.width(), Image.height()};
    };
    const QImage::Format format = target->format();
    // RGB32 and ARGB32 hold one 32-bit 0xAARRGGBB word per pixel, the layout TPngArgbRows writes,
    // so they are drawn in place. Any other format goes through an ARGB32 copy that is converted
    // back afterwards.
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) {
        DrawTo(block(*target), Rect);
    } else {
        QImage work = target->convertToFormat(QImage::Format_ARGB32);
        DrawTo(block(work), Rect);
        *target = work.convertToFormat(format);
    }
    ACanvas.Changed();
}

bool TPNGObject::DrawToPixels(uint32_t* Bits, int AWidth, int AHeight)
{
    // The buffer must match the image size exactly, since it is drawn unscaled with a stride equal
    // to the width.
    if (!HeaderPresent() || AWidth != Width() || AHeight != Height())
        return false;
    DrawTo(TPngPixelBlock{Bits, static_cast<size_t>(AWidth), AWidth, AHeight}, TRect{0, 0, AWidth, AHeight});
    return true;
}

void RegisterPngFormat()
{
    // Each use of the format gets a new, empty TPNGObject from the factory.
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", [] { return std::make_unique<TPNGObject>(); });
}
