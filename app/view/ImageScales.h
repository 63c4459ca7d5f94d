// The reduced sizes at which pictures are decoded: the JPEG target size of each load quality, and
// the DCT scale of a list thumbnail.
#pragma once

#include <cstdint>

#include "Jpeg.h"

// The load qualities of the settings: 0 High, 1 Medium, 2 Low.
// The target size handed to the JPEG reader: 0 (full size, best quality) for High and any unknown
// value, the view's width for Medium, a quarter of it for Low.
int JpegLoadTargetSize(int LoadJpegQuality, int ViewWidth);
// The quality recorded with a decoded JPEG: the low byte of the setting.
uint8_t DecodeQualityOf(int LoadJpegQuality);

// The width libjpeg gives a picture at 1/Denominator (it rounds up).
int ScaledJpegWidth(int FullWidth, int Denominator);
// The thumbnail scale: the largest of 1/4, 1/2 and full whose width stays below the list's width,
// else 1/8.
TJPEGScale ChooseThumbnailScale(int FullWidth, int ListWidth);
// 1, 2, 4 or 8.
int ScaleDenominator(TJPEGScale Scale);
