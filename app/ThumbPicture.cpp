// File list pictures and the placeholder (see ThumbPicture.h).
#include "ThumbPicture.h"

#include <QPainter>

#include "Graphics.h"

QImage FitImageInto(const QImage& Image, int MaxSide)
{
    // The image is returned unchanged when it is null, when there is no positive limit, or when it
    // already fits. Otherwise it shrinks with its aspect kept: 800 x 600 at MaxSide 200 becomes
    // 200 x 150.
    if (Image.isNull() || MaxSide <= 0 || (Image.width() <= MaxSide && Image.height() <= MaxSide))
        return Image;
    return Image.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::unique_ptr<TThumbPicture> TThumbPicture::FromImage(const QImage& Image, int MaxSide)
{
    std::unique_ptr<TThumbPicture> p(new TThumbPicture);
    // FWidth and FHeight keep the unscaled size, not the fitted one.
    p->FWidth = Image.width();
    p->FHeight = Image.height();
    p->FImage = FitImageInto(Image, MaxSide).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return p;
}

// Only the path, the scale and the given size are stored; decoding waits for the first Pixels
// call.
std::unique_ptr<TThumbPicture> TThumbPicture::DeferredJpeg(std::string Path, TJPEGScale Scale, int Width, int Height)
{
    std::unique_ptr<TThumbPicture> p(new TThumbPicture);
    p->FPath = std::move(Path);
    p->FScale = Scale;
    p->FWidth = Width;
    p->FHeight = Height;
    p->FDeferred = true;
    return p;
}

const QImage* TThumbPicture::Pixels(int MaxSide)
{
    if (FFailed)
        return nullptr;
    // The decode runs once; later calls reuse FImage.
    if (FDeferred && FImage.isNull()) {
        try {
            // The compressed file lives only for this decode.
            TJPEGImage jpeg;
            jpeg.LoadFromFile(FPath);
            jpeg.SetPerformance(jpBestSpeed);
            jpeg.SetScale(FScale);
            const int w = jpeg.Width(), h = jpeg.Height();
            // The size is checked after scaling. The product is formed in 64 bits so that large
            // sides cannot wrap before the comparison with MaxPixels.
            if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > TJPEGImage::MaxPixels)
                throw EInvalidGraphic("bad picture size");
            QImage full(w, h, QImage::Format_ARGB32);
            if (full.isNull() || !jpeg.DrawToPixels(reinterpret_cast<uint32_t*>(full.bits()), w, h))
                throw EInvalidGraphic("not decoded");
            FImage = FitImageInto(full, MaxSide).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } catch (...) {
            // FFailed makes every later call answer nullptr without touching the file again.
            FFailed = true;
            return nullptr;
        }
    }
    // A picture built from a null image also answers nullptr.
    return FImage.isNull() ? nullptr : &FImage;
}

const QImage& ThumbPlaceholderImage()
{
    // The static local is built once, on the first call, and shared by all callers.
    static const QImage glyph = [] {
        QImage img(31, 31, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setBrush(QColor(0xF0, 0xF0, 0xF0));
        p.drawRect(5, 2, 20, 26);
        p.setBrush(QColor(0x40, 0x80, 0xC0));
        p.drawRect(8, 8, 14, 10);
        p.setPen(QColor(0xFF, 0xD0, 0x40));
        p.drawLine(9, 16, 14, 11);
        p.drawLine(14, 11, 21, 17);
        return img;
    }();
    return glyph;
}
