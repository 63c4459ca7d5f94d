// Free rotation: the preview mapping and the rotation of the whole image.
#include "FreeRotation.h"

#include "Raster32.h"
#include "Raster32Transforms.h"
#include "SysUtils.h"

void SetRotationPreview(TAffineTransformation& T, int CopyWidth, int CopyHeight, TPoint Offset, float Angle)
{
    // The pivot is the copy's centre after the move. Integer halving drops odd pixels: CopyWidth
    // 101 with Offset.X 20 gives cx = 50 + 20 = 70.
    const float cx = static_cast<float>(CopyWidth / 2 + Offset.X);
    const float cy = static_cast<float>(CopyHeight / 2 + Offset.Y);
    T.SetSrcRect(FloatRect(0, 0, static_cast<float>(CopyWidth - 1), static_cast<float>(CopyHeight - 1)));
    // Clear comes after SetSrcRect and before the move and turn. T is reused across redraws, so
    // without it a mapping built by an earlier call would be composed with this one.
    T.Clear();
    // The move is applied first and the turn second, which is why the pivot above already includes
    // Offset.
    T.Translate(static_cast<float>(Offset.X), static_cast<float>(Offset.Y));
    T.Rotate(cx, cy, Angle);
}

void DrawRotationPreview(TBitmap32& Area, TBitmap32& Copy, TAffineTransformation& T, float Angle,
                         const TBackgroundFill& Fill)
{
    // The background goes down first: Transform covers only the turned copy, so the corners it
    // leaves keep the fill.
    Fill(Area);
    const TPoint offset = PreviewOffset(Area.Width(), Area.Height(), Copy.Width(), Copy.Height());
    SetRotationPreview(T, Copy.Width(), Copy.Height(), offset, Angle);
    Transform(&Area, &Copy, &T);
}

std::unique_ptr<TBitmap32> RotateFreely(TBitmap32& Image, float Angle, const TBackgroundFill& Fill)
{
    const int w = Image.Width(), h = Image.Height();
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, static_cast<float>(w - 1), static_cast<float>(h - 1)));
    t.Clear();
    // After turning about the centre, corners can land at negative coordinates. For example,
    // bounds with Top = -25 make the next step move the picture down by 25, so that row ends up at
    // 0.
    t.Rotate(static_cast<float>(w / 2), static_cast<float>(h / 2), Angle);
    TRect b = t.GetTransformedBounds();
    t.Translate(static_cast<float>(-b.Left), static_cast<float>(-b.Top));
    // The bounds are read again after the shift, so the new bitmap's rectangle matches the shifted
    // mapping.
    b = t.GetTransformedBounds();
    return TransformIntoNewBitmap(Image, t, b, Fill);
}

std::string AngleLabelText(int Angle) { return "Angel: " + IntToStr(Angle) + "\xC2\xB0"; }
