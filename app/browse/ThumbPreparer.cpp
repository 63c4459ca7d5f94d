// The thumbnail loader's file preparation (see ThumbPreparer.h). Everything here runs on the
// loader's threads: only per-call state, QImage and the reentrant format readers.
#include "ThumbPreparer.h"

#include <QImage>
#include <optional>
#include <unistd.h>

#include "FileListing.h"
#include "Files.h"
#include "Graphics.h"
#include "ImageScales.h"
#include "ThumbPicture.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"
#include "tiff_ReadTiff.h"

namespace {

// Bigger pictures are not worth a list entry; the readers have caps of their own as well.
constexpr int64_t MaxThumbSourcePixels = INT64_C(1) << 28;

// Sequential reads through a small buffer, with skips that cost no reading.
class TByteReader {
public:
    explicit TByteReader(int Fd) : FFd(Fd) {}
    bool Byte(uint8_t& B)
    {
        if (FOff == FLen) {
            ssize_t n = ::pread(FFd, FBuf, sizeof FBuf, FPos);
            if (n <= 0)
                return false;
            FPos += n;
            FLen = static_cast<size_t>(n);
            FOff = 0;
        }
        B = FBuf[FOff++];
        return true;
    }
    bool Word(int& W)
    {
        uint8_t hi, lo;
        if (!Byte(hi) || !Byte(lo))
            return false;
        W = (hi << 8) | lo;
        return true;
    }
    void Skip(int64_t N)
    {
        const int64_t buffered = static_cast<int64_t>(FLen - FOff);
        if (N <= buffered) {
            FOff += static_cast<size_t>(N);
            return;
        }
        FPos += N - buffered;
        FOff = FLen = 0;
    }

private:
    int FFd;
    off_t FPos = 0;
    uint8_t FBuf[4096];
    size_t FLen = 0;
    size_t FOff = 0;
};

bool IsFrameMarker(uint8_t Code) { return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC; }

QImage GraphicPixels(TGraphic& Graphic)
{
    const int w = Graphic.Width(), h = Graphic.Height();
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > MaxThumbSourcePixels)
        return QImage();
    QImage img(w, h, QImage::Format_ARGB32);
    if (img.isNull())
        return QImage();
    img.fill(Qt::black);
    if (!Graphic.DrawToPixels(reinterpret_cast<uint32_t*>(img.bits()), w, h)) {
        TCanvas canvas;
        canvas.SetTarget(&img);
        Graphic.Draw(canvas, TRect{0, 0, w, h});
    }
    return img;
}

// The size a picture of Width x Height is drawn at in a list ListWidth wide (the frame's fit), but
// never more than the picture has: what an entry keeps.
void ListPictureSize(int ListWidth, int Width, int Height, int& W, int& H)
{
    const TRect d = FitThumbnailRect(ThumbnailInnerRect(TRect{0, 0, ListWidth, ListWidth}), Width, Height);
    W = std::max(1, d.Width());
    H = std::max(1, d.Height());
    if (W >= Width || H >= Height) {
        W = Width;
        H = Height;
    }
}

// Pixels reduced to the size the list draws them at; Width x Height gives the aspect.
std::unique_ptr<TThumbItem> ListPicture(const QImage& Image, int ListWidth, int Width, int Height)
{
    if (Image.isNull())
        return nullptr;
    int w = 0, h = 0;
    ListPictureSize(ListWidth, Image.width(), Image.height(), w, h);
    QImage pixels = Image.convertToFormat(QImage::Format_ARGB32);
    if (w != pixels.width() || h != pixels.height()) {
        QImage reduced(w, h, QImage::Format_ARGB32);
        if (reduced.isNull() || !ShrinkPixels(reinterpret_cast<const uint32_t*>(pixels.constBits()), pixels.width(),
                                              pixels.height(), static_cast<int>(pixels.bytesPerLine() / 4),
                                              reinterpret_cast<uint32_t*>(reduced.bits()), w, h))
            return nullptr;
        pixels = std::move(reduced);
    }
    return TThumbPicture::FromPixels(pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied), Width, Height);
}

std::unique_ptr<TThumbItem> Reduced(const QImage& Image, int ListWidth)
{
    return ListPicture(Image, ListWidth, Image.width(), Image.height());
}

// A PNG that the list reduces, averaged down from its rows as they are decoded: the decode holds a
// few rows and the reduced picture, never the whole one. An interlaced picture's rows are whole only
// once its last pass is in: it is averaged from the parts of rows its passes bring, holding the sums
// of every reduced row (16 bytes a source column each), where the picture is at least four times as
// tall as the reduced one, else from its 32-bit pixels held whole, which are then less. Nothing (the
// whole-picture road then) for a PNG the list does not reduce; a file that fails to load gives no
// picture, as it does on that road.
std::optional<std::unique_ptr<TThumbItem>> PngListPictureFromRows(const std::string& Path, int ListWidth,
                                                                  const TDecodeStop& Stop)
{
    TPngHeader header;
    if (!ReadPngHeader(Path, header))
        return std::nullopt;
    const int width = static_cast<int>(header.Width), height = static_cast<int>(header.Height);
    if (static_cast<int64_t>(width) * height > MaxThumbSourcePixels)
        return std::nullopt;
    int w = 0, h = 0;
    ListPictureSize(ListWidth, width, height, w, h);
    if (w == width && h == height)
        return std::nullopt;
    QImage reduced(w, h, QImage::Format_ARGB32);
    if (reduced.isNull())
        return std::nullopt;
    TShrinkFromRows shrink(reinterpret_cast<uint32_t*>(reduced.bits()), w, h, width, height);
    if (!shrink.Valid() || reduced.bytesPerLine() != static_cast<qsizetype>(w) * 4)
        return std::nullopt;
    TPngRowTarget rows;
    rows.Begin = [&](int W, int H) {
        // The file is read anew: it may have changed since its header was.
        if (W != width || H != height)
            throw EPngError(EPngErrorResizeText);
    };
    rows.Row = [&](int Y, const uint32_t* Line) { shrink.Row(Y, Line); };
    const bool fromPasses = header.InterlaceMethod != 0 && 4 * static_cast<int64_t>(h) <= height;
    if (fromPasses)
        rows.PassRow = [&](int Y, int First, int Step, int Count, const uint32_t* Line) {
            shrink.Part(Y, Line, First, Step, Count);
        };
    TPNGObject png;
    png.Stop = Stop;
    png.LoadFromFileToRows(Path, rows);
    if (fromPasses)
        shrink.Finish();
    return TThumbPicture::FromPixels(reduced.convertToFormat(QImage::Format_ARGB32_Premultiplied), width, height);
}

// A JPEG decoded at the smallest DCT scale that still gives the size the list draws it at, then
// averaged down to that size. Width and height are the ones at the list's own scale choice
// (ChooseThumbnailScale), which only give the frame's fit.
std::unique_ptr<TThumbItem> JpegListPicture(const std::string& Path, int ListWidth, const TDecodeStop& Stop)
{
    // The frame header first, from the head of the file: a file without one, or claiming more
    // pixels than any picture may have, is never read whole (each worker would hold it).
    int frameWidth = 0, frameHeight = 0;
    if (!ReadJpegFrameSize(Path, frameWidth, frameHeight) ||
        static_cast<int64_t>(frameWidth) * frameHeight > TJPEGImage::MaxPixels)
        return nullptr;
    TJPEGImage jpeg;
    jpeg.Stop = Stop;
    jpeg.LoadFromFile(Path);
    jpeg.SetPerformance(jpBestSpeed);
    const int fullWidth = jpeg.Width(), fullHeight = jpeg.Height();
    if (fullWidth <= 0 || fullHeight <= 0)
        return nullptr;
    const TJPEGScale listScale = ChooseThumbnailScale(fullWidth, ListWidth);
    const int d = ScaleDenominator(listScale);
    const int width = ScaledJpegWidth(fullWidth, d), height = ScaledJpegWidth(fullHeight, d);
    int w = 0, h = 0;
    ListPictureSize(ListWidth, fullWidth, fullHeight, w, h);
    TJPEGScale scale = jsFullSize;
    for (TJPEGScale s : {jsEighth, jsQuarter, jsHalf}) {
        const int sd = ScaleDenominator(s);
        if (ScaledJpegWidth(fullWidth, sd) >= w && ScaledJpegWidth(fullHeight, sd) >= h) {
            scale = s;
            break;
        }
    }
    jpeg.SetScale(scale);
    const int dw = jpeg.Width(), dh = jpeg.Height();
    if (static_cast<int64_t>(dw) * dh > MaxThumbSourcePixels)
        return nullptr;
    QImage decoded(dw, dh, QImage::Format_ARGB32);
    if (decoded.isNull() || !jpeg.DrawToPixels(reinterpret_cast<uint32_t*>(decoded.bits()), dw, dh))
        return nullptr;
    return ListPicture(decoded, ListWidth, width, height);
}

}  // namespace

bool ReadJpegFrameSize(const std::string& Path, int& Width, int& Height)
{
    const TFd file(OpenRegularFileForRead(Path));
    TByteReader r(file.Get());
    uint8_t b0, b1;
    if (!r.Byte(b0) || !r.Byte(b1) || b0 != 0xFF || b1 != 0xD8)
        return false;
    // Bounded however the file is made: a segment costs at least four bytes of the file, and
    // junk between segments is given up on after a while.
    for (int segments = 0; segments < 100000; ++segments) {
        uint8_t b = 0;
        int junk = 0;
        do {
            if (!r.Byte(b) || ++junk > 65536)
                return false;
        } while (b != 0xFF);
        do {
            if (!r.Byte(b))
                return false;
        } while (b == 0xFF);
        const uint8_t code = b;
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (code == 0xD9 || code == 0xDA)
            return false;  // no frame before the scan
        int length = 0;
        if (!r.Word(length) || length < 2)
            return false;
        if (IsFrameMarker(code)) {
            uint8_t precision;
            int h = 0, w = 0;
            if (length < 7 || !r.Byte(precision) || !r.Word(h) || !r.Word(w))
                return false;
            if (w <= 0 || h <= 0)
                return false;
            Width = w;
            Height = h;
            return true;
        }
        r.Skip(length - 2);
    }
    return false;
}

std::unique_ptr<TThumbItem> TFileThumbPreparer::Prepare(const std::string& Path, int ListWidth, const TDecodeStop& Stop)
{
    const std::string ext = ExtractFileExt(Path).empty() ? std::string() : ExtractFileExt(Path).substr(1);
    if (CheckJpegFile(Path) > 0) {
        // The picture container loads by extension: ".jpe" is not registered, so such a file
        // keeps the placeholder (it still opens in the view).
        std::unique_ptr<TGraphic> probe = TPicture::CreateGraphicFor(ext);
        if (!dynamic_cast<TJPEGImage*>(probe.get()))
            return nullptr;
        return JpegListPicture(Path, ListWidth, Stop);
    }
    if (CheckPngFile(Path) > 0) {
        if (auto picture = PngListPictureFromRows(Path, ListWidth, Stop))
            return std::move(*picture);
        TPNGObject png;
        png.Stop = Stop;
        png.LoadFromFile(Path);
        return Reduced(GraphicPixels(png), ListWidth);
    }
    if (CheckBmpFile(Path) > 0) {
        TPicture picture;
        picture.LoadFromFile(Path);  // ".cur" is not registered: the placeholder stays
        if (!picture.Graphic())
            return nullptr;
        return Reduced(GraphicPixels(*picture.Graphic()), ListWidth);
    }
    if (CheckTiffFile(Path) > 0) {
        TBitmap bitmap;
        LoadTiffFile(Path, bitmap);
        return Reduced(GraphicPixels(bitmap), ListWidth);
    }
    return nullptr;
}
