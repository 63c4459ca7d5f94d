// What the free rotation and projective transformation dialogs share: the reduced copy of the image
// they preview, where it sits in the editing area, and the background of uncovered areas.
#pragma once

#include <functional>
#include <memory>

#include "Raster32Types.h"
#include "Types.h"

class TBitmap32;
class TTransformation;

// The reduced copy is this many pixels wide.
constexpr int TransformPreviewWidth = 450;
// Opaque grey 127: the background unless the checkerboard is chosen.
constexpr TColor32 TransformBackgroundGrey = 0xFF7F7F7Fu;
// Fills a bitmap with the background the user chose.
using TBackgroundFill = std::function<void(TBitmap32&)>;

struct TTransformPreview {
    float PreviewFactor = 1;  // image pixels per preview pixel
    int Width = 1;            // the reduced copy's size
    int Height = 1;
};

// The copy is 450 pixels wide; an image taller than wide is reduced to 450 pixels of height instead,
// so the whole copy and its corner handles stay inside the editing area. Never below 1 x 1.
TTransformPreview TransformPreviewOf(int ImageWidth, int ImageHeight);
// Dst becomes the whole image scaled to the preview's size (nearest neighbour, opaque, on black).
void MakeReducedCopy(TBitmap32& Dst, TBitmap32& Image, const TTransformPreview& Preview);
// The top-left corner of a copy centred in an area of AreaWidth x AreaHeight.
TPoint PreviewOffset(int AreaWidth, int AreaHeight, int CopyWidth, int CopyHeight);
// The new bitmap takes the image's drawing properties, so assigning it to the image keeps them.
void KeepDrawingProperties(TBitmap32& NewBitmap, const TBitmap32& Image);
// The whole image transformed by T into a new bitmap of Bounds' size (T already maps into it), its
// uncovered areas painted by Fill, with the image's drawing properties.
std::unique_ptr<TBitmap32> TransformIntoNewBitmap(TBitmap32& Image, TTransformation& T, const TRect& Bounds,
                                                  const TBackgroundFill& Fill);
