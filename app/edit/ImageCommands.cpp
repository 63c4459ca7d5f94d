// The pure rules of the image and save commands (sepia, the thumbnail frame, the kind and name of a
// save).
#include "ImageCommands.h"

#include <QString>

#include "Files.h"
#include "Raster32Transforms.h"
#include "pixtaJPegPreviews.h"
#include "pixtaJPegTrailer.h"

void ApplySepiaTone(TBitmap32& Bitmap, uint16_t Depth)
{
    const uint32_t red = (uint32_t{Depth} * 2) & 0xFFFF;
    const uint32_t green = Depth;
    const int64_t count = int64_t{Bitmap.Width()} * Bitmap.Height();
    TColor32* p = Bitmap.Bits();
    if (!p)
        return;
    for (int64_t i = 0; i < count; ++i) {
        const TColor32 c = p[i];
        const uint32_t r = std::min<uint32_t>(((c >> 16 & 0xFF) + red) & 0xFFFF, 255);
        const uint32_t g = std::min<uint32_t>(((c >> 8 & 0xFF) + green) & 0xFFFF, 255);
        p[i] = (c & 0xFF0000FFu) | r << 16 | g << 8;
    }
    Bitmap.Changed();
}

TRect FramePictureRect(int Width, int Height, int FrameSize)
{
    // The ratio is a single-precision value; the sizes are taken from it at higher precision, so that
    // 4000 x 3000 in 160 gives 119 rows, not the 120 of a rounded single result.
    const float ratio = Height == 0 ? 1.0f : static_cast<float>(Width) / static_cast<float>(Height);
    if (Width == Height)
        return TRect{0, 0, FrameSize, FrameSize};
    if (Height > Width) {
        const int w = static_cast<int>(static_cast<double>(FrameSize) * static_cast<double>(ratio));
        const int left = (FrameSize - w) / 2;
        return TRect{left, 0, left + w, FrameSize};
    }
    const int h = static_cast<int>(static_cast<double>(FrameSize) / static_cast<double>(ratio));
    const int top = (FrameSize - h) / 2;
    return TRect{0, top, FrameSize, top + h};
}

void LetterboxIntoFrame(bool Enabled, int Width, int Height, TColor32 FillColor, TStretchFilter Filter,
                        TBitmap32& Source, TBitmap32& Dest)
{
    (void)Height;  // the frame is square: the width stands for both
    if (!Enabled)
        return;
    TBitmap32 frame;
    frame.SetSizeFilledWhole(Width, Width);
    frame.Clear(FillColor);
    if (!Source.Empty() && !frame.Empty()) {
        const TRect target = FramePictureRect(Source.Width(), Source.Height(), Width);
        StretchTransfer(&frame, target, frame.BoundsRect(), &Source, Source.BoundsRect(), Filter, dmOpaque);
    }
    Dest.Assign(&frame);
}

void DescribeSavedPixels(tJPegStructure& Segments, const TBitmap32& Pixels, TSavedThumbnails Thumbnails)
{
    if (!Segments.Valid || Pixels.Empty())
        return;
    SetExifPictureSize(Segments, Pixels.Width(), Pixels.Height());
    if (Thumbnails == stRenew)
        RenewExifThumbnails(Segments, Pixels.Bits(), Pixels.Width(), Pixels.Height());
    else if (Thumbnails == stRemove)
        RemoveExifThumbnails(Segments);
    // The other pictures a camera or an editor put in the segments (maker-note previews, Photoshop
    // and XMP thumbnails, ...) cannot be made anew: once the pixels are new they go, and so does
    // whatever followed the old picture's end (a motion photo's video shows the old pixels too),
    // with the XMP that names it. Pixels as read keep what followed their end unless it holds a
    // picture.
    if (Thumbnails != stKeep) {
        RemoveEmbeddedPreviews(Segments, Thumbnails == stRenew);
        RemoveAllAfterEnd(Segments);
    } else {
        RemovePicturesAfterEnd(Segments);
    }
}

uint8_t SaveKindOfFileName(const std::string& FileName, uint8_t CurrentKind)
{
    const std::string ext = QString::fromStdString(ExtractFileExt(FileName)).toLower().toStdString();
    if (ext == ".bmp" || ext == ".cur" || ext == ".ico")
        return ikBmp;
    if (ext == ".png")
        return ikPng;
    if (ext == ".jpg" || ext == ".jpe" || ext == ".jpeg" || ext == ".thm")
        return ikJpeg;
    if (ext == ".tif" || ext == ".tiff")
        return ikTiff;
    return CurrentKind;
}

std::string SaveTargetName(const std::string& FileName, bool AutoRename)
{
    return AutoRename ? "batch_" + FileName : FileName;
}
