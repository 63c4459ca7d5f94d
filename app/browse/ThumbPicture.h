// One entry's picture in the file list: pixels the loader's workers decoded and reduced to the size
// the entry is drawn at, together with the picture's own width and height, which the list uses to
// fit it into its frame. The window's thread only draws them; it never decodes.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

#include "ThumbLoaderCore.h"

class TThumbPicture : public TThumbItem {
public:
    // Pixels of any size, reduced to fit MaxSide x MaxSide. Width and height stay the picture's
    // own, so the list fits it into its frame with the original aspect.
    static std::unique_ptr<TThumbPicture> FromImage(const QImage& Image, int MaxSide);
    // Pixels already reduced for the list; Width x Height is the size that gives the aspect.
    static std::unique_ptr<TThumbPicture> FromPixels(QImage Pixels, int Width, int Height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }

    // The pixels to draw; null once they were released.
    const QImage* Pixels() const { return FImage.isNull() ? nullptr : &FImage; }
    // Gives the pixels back (the list keeps only so many); the size stays for the frame.
    void ReleasePixels() { FImage = QImage(); }
    // Memory held by the pixels.
    size_t PixelBytes() const { return FImage.isNull() ? 0 : static_cast<size_t>(FImage.sizeInBytes()); }

private:
    TThumbPicture() = default;
    QImage FImage;
    int FWidth = 0;
    int FHeight = 0;
};

// Reduces Width x Height pixels of 32 bits (rows Stride pixels apart) to DestWidth x DestHeight by
// averaging the area each destination pixel covers: a box filter, which is all a picture reduced by
// a factor below 2 or 3 needs after a DCT-scaled decode. The destination is never larger than the
// source; the channels are averaged alike, alpha included. False for sizes that do not fit that.
bool ShrinkPixels(const uint32_t* Source, int Width, int Height, int Stride, uint32_t* Dest, int DestWidth,
                  int DestHeight);

// ShrinkPixels made from the source's rows as they arrive, top first, into Dest (DestWidth x
// DestHeight, rows DestWidth apart): the same pixels, holding the sums of the destination rows under
// way, never the source. The sizes must be ones ShrinkPixels takes (Valid tells).
class TShrinkFromRows {
public:
    TShrinkFromRows(uint32_t* Dest, int DestWidth, int DestHeight, int Width, int Height);
    ~TShrinkFromRows();
    bool Valid() const;
    void Row(int Y, const uint32_t* Line);
    // The same from the parts of rows an interlaced picture's passes bring (TRowSums::AddPart), then
    // Finish once every part is in: the sums of every destination row are held meanwhile.
    void Part(int Y, const uint32_t* Line, int First, int Step, int Count);
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The size Width x Height takes when fitted into MaxSide x MaxSide keeping its aspect (at least one
// pixel a side); smaller pictures keep their size.
void FitSizeInto(int Width, int Height, int MaxSide, int& FitWidth, int& FitHeight);

// Reduces an image to fit MaxSide x MaxSide keeping its aspect; smaller images stay as they are.
QImage FitImageInto(const QImage& Image, int MaxSide);

// The loader's placeholder picture: a small framed page glyph, 31 by 31 pixels.
const QImage& ThumbPlaceholderImage();
