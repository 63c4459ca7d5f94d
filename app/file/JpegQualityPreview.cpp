// The quality dialog's crop and its compressed copy.
#include "JpegQualityPreview.h"

#include <algorithm>

#include "Graphics.h"
#include "Jpeg.h"
#include "Raster32.h"
#include "Raster32Transforms.h"
#include "pixtaJPegExif.h"

// The crop is PreviewWidth x PreviewHeight centred on the image centre and then clipped to the
// image. For a 1000x800 image and 201x201, cx=500 and left=500-100=400, so the rectangle is
// 400..601 across and 300..501 down.
TRect QualityPreviewSourceRect(int ImageWidth, int ImageHeight, int PreviewWidth, int PreviewHeight)
{
    const int cx = ImageWidth / 2;
    const int cy = ImageHeight / 2;
    const int left = cx - PreviewWidth / 2;
    const int top = cy - PreviewHeight / 2;
    TRect r{left, top, left + PreviewWidth, top + PreviewHeight};
    // Clipping a 100x50 image with a 201 preview: left=50-100=-50 becomes 0 and right=151 becomes
    // 100, so the whole width is used.
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, ImageWidth);
    r.Bottom = std::min(r.Bottom, ImageHeight);
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

void MakeQualityPreview(TBitmap32& Preview, TBitmap32& Image, int PreviewWidth, int PreviewHeight)
{
    Preview.SetSize(PreviewWidth, PreviewHeight);
    Preview.Clear(0xFF000000u);
    // With no image, the preview stays sized and black.
    if (Image.Empty())
        return;
    const TRect src = QualityPreviewSourceRect(Image.Width(), Image.Height(), PreviewWidth, PreviewHeight);
    // Only the clipped crop is copied. Where it is smaller than the preview, the rest keeps the
    // black fill.
    BlockTransfer(&Preview, 0, 0, Preview.BoundsRect(), &Image, src, dmOpaque);
}

void MakeCompressedPreview(TBitmap32& Dst, TBitmap32& Src, int Quality)
{
    TMemoryStream stream;
    TJPEGImage jpeg;
    TBitmap bitmap;
    // The JPEG graphic is filled from a TBitmap, so the 32-bit raster is first assigned to one.
    bitmap.Assign(&Src);
    jpeg.Assign(&bitmap);
    jpeg.ProgressiveEncoding = false;
    jpeg.CompressionQuality = Quality;
    jpeg.Compress();
    jpeg.SaveToStream(stream);
    Dst.Clear(0xFF000000u);
    // SaveToStream leaves the position at the end of the data. Without this rewind the reader
    // would start past it.
    stream.Seek(0, soBeginning);
    tJPegStructure structure;
    // The decoded pixels land in Dst. The segment structure is only needed by the reader and is
    // dropped.
    ReadJpegStream(&stream, 0, &Dst, structure);
}
