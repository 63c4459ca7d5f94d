// One entry's picture in the file list: either pixels the loader prepared (already reduced to the
// list's width), or a JPEG file remembered by path and DCT scale whose pixels are decoded on the
// main thread the first time the entry is drawn. Either way an entry holds no more than a
// thumbnail's worth of memory.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "Jpeg.h"
#include "ThumbLoaderCore.h"

class TThumbPicture : public TThumbItem {
public:
    // Pixels of any size; kept reduced to fit MaxSide x MaxSide. Width and height stay the
    // picture's own, so the list fits it into its frame with the original aspect.
    static std::unique_ptr<TThumbPicture> FromImage(const QImage& Image, int MaxSide);
    // A JPEG file to decode at Scale when first drawn; Width x Height is its size at that scale.
    static std::unique_ptr<TThumbPicture> DeferredJpeg(std::string Path, TJPEGScale Scale, int Width, int Height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
    bool Deferred() const { return FDeferred; }
    const std::string& Path() const { return FPath; }
    TJPEGScale Scale() const { return FScale; }

    // The pixels to draw, decoding a deferred JPEG now (main thread only) and keeping the result
    // reduced to fit MaxSide x MaxSide. Null when the file could not be decoded; that is
    // remembered, so a broken file is not read again at every repaint.
    const QImage* Pixels(int MaxSide);
    bool Failed() const { return FFailed; }
    // Memory held by the pixels, for tests and the benchmark.
    size_t PixelBytes() const { return static_cast<size_t>(FImage.sizeInBytes()); }

private:
    TThumbPicture() = default;
    QImage FImage;
    std::string FPath;
    TJPEGScale FScale = jsFullSize;
    int FWidth = 0;
    int FHeight = 0;
    bool FDeferred = false;
    bool FFailed = false;
};

// Reduces an image to fit MaxSide x MaxSide keeping its aspect; smaller images stay as they are.
QImage FitImageInto(const QImage& Image, int MaxSide);

// The loader's placeholder picture: a small framed page glyph, 31 by 31 pixels.
const QImage& ThumbPlaceholderImage();
