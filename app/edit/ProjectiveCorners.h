// The projective transformation dialog's corner editing: the four handles over the preview, how a press
// picks one (or all), how a drag moves them, the read-outs, and the transformation of the whole image
// with the moved corners scaled up.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "TransformPreview.h"

class TProjectiveTransformation;

// Corners in the order of the transformation: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
using TCorners = std::array<TPoint, 4>;

class TCornerEditor {
public:
    // No corner is being dragged.
    static constexpr int NoCorner = -1;
    // A press away from every handle drags all four corners.
    static constexpr int AllCorners = 9;

    int32_t DragCorner = NoCorner;
    TPoint LastPos;
    TCorners CornerPos{};     // in the editing area's coordinates
    TCorners CornerOffset{};  // how far each corner was moved, in preview pixels

    // The corners on the copy's outline: Offset is its top-left corner, Width x Height its size.
    void Reset(TPoint Offset, int Width, int Height);
    // Picks the first corner, in order 0 to 3, closer than 5 pixels in both directions; else all.
    void MouseDown(int X, int Y);
    // Moves the dragged corner (or all); answers whether anything moved.
    bool MouseMove(int X, int Y);
    void MouseUp() { DragCorner = NoCorner; }
    // The read-outs Label1 to Label4 (Index 0 to 3): top-left, top-right, bottom-left, bottom-right.
    std::string LabelText(int Index) const;
};

// Draws the preview into Area: its background, then Copy mapped onto the corner positions.
void DrawProjectivePreview(TBitmap32& Area, TBitmap32& Copy, TProjectiveTransformation& T, const TCorners& Corners,
                           const TBackgroundFill& Fill);

// The destination corners of a W x H image for offsets in preview pixels at Factor image pixels per
// preview pixel (before the result is moved to the origin).
TCorners ImageCorners(const TCorners& Offsets, int Width, int Height, float Factor);

// The whole image through the moved corners, in a new bitmap of the transformed bounds moved to the
// origin, the uncovered areas painted by Fill; resampled as the image's StretchFilter says.
std::unique_ptr<TBitmap32> TransformProjectively(TBitmap32& Image, const TCorners& Offsets, float Factor,
                                                 const TBackgroundFill& Fill);
