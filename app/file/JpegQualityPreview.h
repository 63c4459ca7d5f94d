// The pictures of the JPEG quality dialog: a 1:1 crop from the middle of the image and the same crop
// compressed and decoded again at a chosen quality.
#pragma once

#include "Types.h"

class TBitmap32;

// The edge length of both previews.
constexpr int QualityPreviewSize = 201;

// The rectangle of the image the crop comes from: PreviewWidth x PreviewHeight around the image
// centre, clipped to the image (so a small image gives all of itself).
TRect QualityPreviewSourceRect(int ImageWidth, int ImageHeight, int PreviewWidth, int PreviewHeight);

// Sizes Preview to PreviewWidth x PreviewHeight, fills it black and copies the centre part of Image
// to its top-left corner.
void MakeQualityPreview(TBitmap32& Preview, TBitmap32& Image, int PreviewWidth = QualityPreviewSize,
                        int PreviewHeight = QualityPreviewSize);

// Dst becomes Src compressed at Quality and decoded again at full size, through the same JPEG
// graphic and reader that saving and loading use, so it shows what a save at that quality gives.
void MakeCompressedPreview(TBitmap32& Dst, TBitmap32& Src, int Quality);
