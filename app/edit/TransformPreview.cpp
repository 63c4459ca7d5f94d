// The reduced copy the transformation dialogs work on.
#include "TransformPreview.h"

#include <algorithm>

#include "Raster32.h"
#include "Raster32Transforms.h"
#include "SysUtils.h"

TTransformPreview TransformPreviewOf(int ImageWidth, int ImageHeight)
{
    TTransformPreview p;
    // Sizes below 1 count as 1, so the factor is never 0 or negative.
    const int w = std::max(ImageWidth, 1);
    const int h = std::max(ImageHeight, 1);
    // The longer side becomes 450 pixels: 1000 x 3000 gives factor 6.67, height 450 and width 150.
    // A square image takes the else branch.
    if (h > w) {
        p.PreviewFactor = static_cast<float>(static_cast<double>(h) / TransformPreviewWidth);
        p.Height = TransformPreviewWidth;
        // The clamp keeps a very thin image at least one pixel wide: 1 x 10000 gives 1, not 0.
        p.Width = static_cast<int>(std::clamp<int64_t>(Trunc(w / static_cast<double>(p.PreviewFactor)), 1, TransformPreviewWidth));
    } else {
        p.PreviewFactor = static_cast<float>(static_cast<double>(w) / TransformPreviewWidth);
        p.Width = TransformPreviewWidth;
        p.Height = static_cast<int>(std::clamp<int64_t>(Trunc(h / static_cast<double>(p.PreviewFactor)), 1, TransformPreviewWidth));
    }
    return p;
}

void MakeReducedCopy(TBitmap32& Dst, TBitmap32& Image, const TTransformPreview& Preview)
{
    TBitmap32 temp;
    temp.SetSize(Preview.Width, Preview.Height);
    // Opaque black is what remains where the image is empty.
    temp.Clear(0xFF000000u);
    if (!Image.Empty())
        StretchTransfer(&temp, temp.BoundsRect(), temp.BoundsRect(), &Image, Image.BoundsRect(), sfNearest, dmOpaque);
    Dst.ChangeInUpdate([&Dst, &temp] { Dst.Assign(&temp); });
}

TPoint PreviewOffset(int AreaWidth, int AreaHeight, int CopyWidth, int CopyHeight)
{
    // Each half is truncated on its own: a 600 x 500 area and a 450 x 300 copy give (75,100).
    return TPoint{AreaWidth / 2 - CopyWidth / 2, AreaHeight / 2 - CopyHeight / 2};
}

void KeepDrawingProperties(TBitmap32& NewBitmap, const TBitmap32& Image)
{
    NewBitmap.SetDrawMode(Image.DrawMode());
    NewBitmap.SetMasterAlpha(Image.MasterAlpha());
    NewBitmap.OuterColor = Image.OuterColor;
    NewBitmap.SetStretchFilter(Image.StretchFilter());
}

std::unique_ptr<TBitmap32> TransformIntoNewBitmap(TBitmap32& Image, TTransformation& T, const TRect& Bounds,
                                                  const TBackgroundFill& Fill)
{
    auto n = std::make_unique<TBitmap32>();
    n->BeginUpdate();
    // The fill comes before the transform, so pixels the transformation does not reach keep Fill's
    // background. The drawing properties are copied after EndUpdate.
    n->SetSizeFilledWhole(Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top);
    Fill(*n);
    Transform(n.get(), &Image, &T);
    n->EndUpdate();
    KeepDrawingProperties(*n, Image);
    return n;
}
