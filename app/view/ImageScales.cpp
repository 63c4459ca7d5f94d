// Decoding sizes of the loads and the thumbnails (see ImageScales.h).
#include "ImageScales.h"

// Medium answers the view's width and Low a quarter of it, so a view 1600 wide gives 400; every
// other setting asks for full size.
int JpegLoadTargetSize(int LoadJpegQuality, int ViewWidth)
{
    switch (LoadJpegQuality) {
    case 1:
        return ViewWidth;
    case 2:
        return ViewWidth / 4;
    default:
        return 0;
    }
}

uint8_t DecodeQualityOf(int LoadJpegQuality) { return static_cast<uint8_t>(LoadJpegQuality & 0xFF); }

int ScaledJpegWidth(int FullWidth, int Denominator)
{
    if (Denominator <= 0 || FullWidth <= 0)
        return FullWidth;
    // Ceiling division, done in 64 bits so that adding Denominator-1 cannot overflow: 1001 at 1/8
    // gives 126.
    return static_cast<int>((static_cast<int64_t>(FullWidth) + Denominator - 1) / Denominator);
}

// Each passing test overrides the last, so the largest passing scale wins: width 3000 in a
// 1000-wide list passes 1/4 (750) but not 1/2 (1500), giving a quarter.
TJPEGScale ChooseThumbnailScale(int FullWidth, int ListWidth)
{
    TJPEGScale scale = jsEighth;
    if (ScaledJpegWidth(FullWidth, 4) < ListWidth)
        scale = jsQuarter;
    if (ScaledJpegWidth(FullWidth, 2) < ListWidth)
        scale = jsHalf;
    if (FullWidth < ListWidth)
        scale = jsFullSize;
    return scale;
}

int ScaleDenominator(TJPEGScale Scale)
{
    switch (Scale) {
    case jsHalf:
        return 2;
    case jsQuarter:
        return 4;
    case jsEighth:
        return 8;
    default:
        return 1;
    }
}
