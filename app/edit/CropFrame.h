// The crop frame's arithmetic in bitmap coordinates: the format ratios, the frame kept inside the
// image and at its ratio while it is moved, resized or drawn anew, and the rectangles the crop and
// the zoom to the frame take from it. Single precision throughout, as the frame stores its place.
#pragma once

#include <optional>

#include "Raster32Layers.h"
#include "Types.h"

// The marks of the five fixed formats; none marked means the free format.
struct TCropFormatMarks {
    bool Layer11 = false;
    bool Layer23 = false;
    bool Layer32 = false;
    bool Layer1144 = false;
    bool Layer1441 = false;
};

// Height divided by width of the marked format (2:3, 3:2, 9:13, 13:9 and 1:1 asked in this order);
// 0 for the free format.
float FrameRatioOf(const TCropFormatMarks& Marks);
// The handles a frame of that ratio shows: a fixed format has no corner handles.
TRBHandles FrameHandlesFor(float Ratio);

// The frame held to the image (0..W, 0..H) and, with a ratio, its bottom following its width; when
// that runs past the bottom, the width gives way instead.
TFloatRect ConstrainFrameRect(TFloatRect Frame, float W, float H, float Ratio);

// The rubber band's proposal for a drag adjusted before it is applied: Ctrl freezes the frame; a
// move slides back inside the image; an edge stops at the image border and drags the opposite
// dimension along to keep the ratio; corners of a fixed-format frame do not resize it.
void AdjustFrameResizing(const TFloatRect& OldLocation, TFloatRect& NewLocation, TRBDragState DragState, bool Ctrl,
                         float W, float H, float Ratio);

// The frame a full refresh gives: the middle fifth of each side.
TFloatRect MiddleFifthFrame(int W, int H);

// A control point mapped into the bitmap without truncation, through the displayed bitmap rectangle.
TFloatPoint ControlToBitmapFloat(int X, int Y, const TRect& BitmapRect, int W, int H);

// The rectangle spanned by the two points of a drawn frame, whichever way it was drawn, with every
// edge held to the image.
TFloatRect DragFrameRect(const TFloatPoint& Start, const TFloatPoint& End, float W, float H);

// The pixels a crop takes: each edge of the frame truncated toward zero.
TRect CropSourceRect(const TFloatRect& Frame);
// A crop result narrower or lower than this leaves the image as it is.
constexpr int MinCropSide = 3;

// The view scale at which the frame fills the control along its tighter side, kept within the zoom
// commands' range; nothing when the control or the frame has no size.
std::optional<float> ZoomToFrameScale(const TFloatRect& Frame, int ControlWidth, int ControlHeight);
