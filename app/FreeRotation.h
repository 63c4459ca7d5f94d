// The free rotation dialog's pictures: the reduced copy turned inside the preview area, and the whole
// image turned into a new bitmap that holds all its rotated corners.
#pragma once

#include <memory>
#include <string>

#include "TransformPreview.h"

class TAffineTransformation;

// Sets T to the preview's mapping: the copy (CopyWidth x CopyHeight) moved by Offset and turned by
// Angle degrees (positive: counter-clockwise on the screen) about its centre.
void SetRotationPreview(TAffineTransformation& T, int CopyWidth, int CopyHeight, TPoint Offset, float Angle);
// Draws the preview into Area: its background, then the copy through the preview's mapping.
void DrawRotationPreview(TBitmap32& Area, TBitmap32& Copy, TAffineTransformation& T, float Angle,
                         const TBackgroundFill& Fill);

// The whole image turned by Angle about (W div 2, H div 2), in a new bitmap of the rotated bounds
// whose uncovered areas Fill paints; resampled as the image's StretchFilter says.
std::unique_ptr<TBitmap32> RotateFreely(TBitmap32& Image, float Angle, const TBackgroundFill& Fill);

// The read-out under the angle.
std::string AngleLabelText(int Angle);
