// BMP files. 32-bit files are read and written here so that their fourth byte, the alpha, survives
// a round trip (Qt would force it opaque); other depths are read by Qt.
#include <QBuffer>
#include <QImageReader>
#include <cstring>

#include "Files.h"
#include "Graphics.h"

namespace {

// Assembles a little-endian 32-bit value from the four bytes at `at`; for example the bytes 28 00
// 00 00 give 40. The caller must make sure at + 4 is within the vector.
uint32_t Get32(const std::vector<uint8_t>& d, size_t at)
{
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
uint16_t Get16(const std::vector<uint8_t>& d, size_t at)
{
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
void Put32(std::vector<uint8_t>& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& d, uint16_t v)
{
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

// The picture size of a file that starts with Head (its first 26 bytes at least): false unless it is
// a BMP with an info header of 40 bytes or more, which the reader takes, of a size it may hold.
bool HeaderSize(const std::vector<uint8_t>& Head, int32_t& Width, int32_t& Height)
{
    // The file header takes 14 bytes and the info header's size field sits at offset 14, so 26
    // bytes reach through the height field at 22. A size below 40 (the 12-byte core header) is
    // turned away.
    if (Head.size() < 14 + 12 || Head[0] != 'B' || Head[1] != 'M' || Get32(Head, 14) < 40)
        return false;
    const int32_t width = static_cast<int32_t>(Get32(Head, 18));
    const int32_t rawHeight = static_cast<int32_t>(Get32(Head, 22));
    // A negative height marks top-down rows. INT32_MIN is rejected because negating it would
    // overflow.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return false;
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    // The product is formed in 64 bits, so 100000 by 100000 gives 10^10 rather than wrapping
    // before the limit check.
    if (static_cast<int64_t>(width) * height > MaxPlatformBitmapPixels)
        return false;
    Width = width;
    Height = height;
    return true;
}

}  // namespace

QImage ReadBmpImage(const std::vector<uint8_t>& Data, TPixelFormat& Format)
{
    int32_t width = 0, height = 0;
    // 54 bytes cover the file header plus a 40-byte info header, so the bit count at 28 and the
    // compression at 30 can be read.
    if (Data.size() < 14 + 40 || !HeaderSize(Data, width, height))
        Invalid();
    const uint32_t offset = Get32(Data, 10);
    const uint32_t headerSize = Get32(Data, 14);
    if (14 + static_cast<uint64_t>(headerSize) > Data.size())
        Invalid();
    const int32_t rawHeight = static_cast<int32_t>(Get32(Data, 22));
    const uint16_t bitCount = Get16(Data, 28);
    const uint32_t compression = Get32(Data, 30);

    // Compression 0 is uncompressed RGB and 3 is bitfields; only these 32-bit cases are copied
    // directly.
    if (bitCount == 32 && (compression == 0 || compression == 3)) {
        if (compression == 3) {
            // Only the standard channel layout is read here; other masks go to Qt.
            const size_t masks = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
            if (masks + 12 > Data.size() || Get32(Data, masks) != 0x00FF0000u || Get32(Data, masks + 4) != 0x0000FF00u ||
                Get32(Data, masks + 8) != 0x000000FFu)
                goto viaQt;
        }
        {
            // Each 32-bit row is already a multiple of 4 bytes, so no padding is skipped. The
            // offset is checked first so that Data.size() - offset cannot underflow.
            const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
            if (offset > Data.size() || rowBytes * static_cast<uint64_t>(height) > Data.size() - offset)
                Invalid();
            QImage img(width, height, QImage::Format_ARGB32);
            if (img.isNull())
                Invalid();
            for (int32_t y = 0; y < height; ++y) {
                // Bottom-up files store the last row first: with height 3, image row 0 comes from
                // file row 2.
                const int32_t src = rawHeight < 0 ? y : height - 1 - y;
                std::memcpy(img.scanLine(y), Data.data() + offset + rowBytes * static_cast<uint64_t>(src), rowBytes);
            }
            Format = pf32bit;
            return img;
        }
    }
viaQt:
    QByteArray bytes(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(Data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "bmp");
    // The named "bmp" plugin is used rather than guessing the format from the bytes.
    reader.setDecideFormatFromContent(false);
    QImage img = reader.read();
    if (img.isNull())
        Invalid();
    // Qt picks its own output format, so the image is converted to match the file's bit count.
    // Counts not listed, 24 among them, are reported as pf24bit.
    switch (bitCount) {
    case 1: Format = pf1bit; img = img.convertToFormat(QImage::Format_Mono); break;
    case 4: Format = pf4bit; img = img.convertToFormat(QImage::Format_Indexed8); break;
    case 8: Format = pf8bit; img = img.convertToFormat(QImage::Format_Indexed8); break;
    case 16: Format = pf16bit; img = img.convertToFormat(QImage::Format_RGB16); break;
    case 32: Format = pf32bit; img = img.convertToFormat(QImage::Format_ARGB32); break;
    default: Format = pf24bit; img = img.convertToFormat(QImage::Format_BGR888); break;
    }
    return img;
}

// Only the first 26 bytes are read. On a short or non-BMP file this returns false and leaves Width
// and Height untouched.
bool ReadBmpSize(const std::string& FileName, int& Width, int& Height)
{
    std::vector<uint8_t> head(14 + 12);
    const TRandomReadFile file(FileName);
    int32_t width = 0, height = 0;
    if (file.ReadAt(0, head.data(), head.size()) != head.size() || !HeaderSize(head, width, height))
        return false;
    Width = width;
    Height = height;
    return true;
}

std::vector<uint8_t> WriteBmpImage(const QImage& Image, TPixelFormat Format)
{
    std::vector<uint8_t> out;
    const int w = Image.width(), h = Image.height();
    const bool indexed = Image.format() == QImage::Format_Indexed8 || Image.format() == QImage::Format_Mono;
    // A pf32bit request gives 32 bits, any other indexed image (Indexed8 or Mono) 8, and
    // everything else 24.
    const uint16_t bits = Format == pf32bit ? 32 : indexed ? 8 : 24;
    const QList<QRgb> table = indexed ? Image.colorTable() : QList<QRgb>();
    const uint32_t paletteBytes = indexed ? 256 * 4 : 0;
    // Rows are padded to whole 4-byte words: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16
    // bytes, 15 of them pixels.
    const uint32_t rowBytes = ((static_cast<uint32_t>(w) * bits + 31) / 32) * 4;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(h);
    // For indexed images this is 14 + 40 + 1024 = 1078.
    const uint32_t offset = 14 + 40 + paletteBytes;
    out.reserve(offset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(w));
    Put32(out, static_cast<uint32_t>(h));  // bottom-up, as the platform writes them
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);
    Put32(out, imageBytes);
    Put32(out, 0);
    Put32(out, 0);
    // 256 colours are used, matching the full palette written below; 0 means none.
    Put32(out, indexed ? 256 : 0);
    Put32(out, 0);
    if (indexed) {
        for (int i = 0; i < 256; ++i) {
            // Palette slots past the image's table are written as zero. Each entry is stored blue,
            // green, red, then a reserved byte.
            const QRgb c = i < table.size() ? table[i] : 0;
            out.push_back(static_cast<uint8_t>(qBlue(c)));
            out.push_back(static_cast<uint8_t>(qGreen(c)));
            out.push_back(static_cast<uint8_t>(qRed(c)));
            out.push_back(0);
        }
    }
    // Mono is widened to Indexed8 so every pixel takes one byte, as the 8-bit header says.
    const QImage src = indexed ? Image.convertToFormat(QImage::Format_Indexed8)
                               : Image.convertToFormat(bits == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    // The row buffer starts zeroed and only its first w * bits / 8 bytes are overwritten, so the
    // padding bytes stay zero.
    std::vector<uint8_t> row(rowBytes, 0);
    // A positive height declares bottom-up rows, so the last scanline is written first.
    for (int y = h - 1; y >= 0; --y) {
        std::memcpy(row.data(), src.constScanLine(y), static_cast<size_t>(w) * (bits / 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}
