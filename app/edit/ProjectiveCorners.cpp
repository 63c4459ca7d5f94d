// Corner editing and the projective transformation of the whole image.
#include "ProjectiveCorners.h"

#include <cstdlib>

#include "Raster32.h"
#include "Raster32Transforms.h"
#include "SysUtils.h"

void TCornerEditor::Reset(TPoint Offset, int Width, int Height)
{
    // Pixel positions are inclusive, so the right and bottom corners sit at Width-1 and Height-1:
    // offset (10,20) and a 450 x 300 copy give (10,20), (459,20), (459,319) and (10,319). The
    // offsets go back to zero with the positions.
    const int dx = Offset.X, dy = Offset.Y;
    CornerPos = {TPoint{dx, dy}, TPoint{dx + Width - 1, dy}, TPoint{dx + Width - 1, dy + Height - 1},
                 TPoint{dx, dy + Height - 1}};
    CornerOffset = {};
}

void TCornerEditor::MouseDown(int X, int Y)
{
    // Set before the search, so a press 5 or more pixels (on either axis) from every handle drags
    // all four corners.
    DragCorner = AllCorners;
    for (int i = 0; i < 4; ++i) {
        if (std::abs(CornerPos[i].X - X) < 5 && std::abs(CornerPos[i].Y - Y) < 5) {
            DragCorner = i;
            break;
        }
    }
    // MouseMove measures each step from here, so corners move by deltas and do not jump to the
    // pointer.
    LastPos = TPoint{X, Y};
}

bool TCornerEditor::MouseMove(int X, int Y)
{
    if (DragCorner == NoCorner)
        return false;
    // Example: LastPos (100,100) and a move to (103,98) give dx 3 and dy -2, added to the position
    // and to the running offset of each dragged corner.
    const int dx = X - LastPos.X, dy = Y - LastPos.Y;
    LastPos = TPoint{X, Y};
    for (int i = 0; i < 4; ++i) {
        if (DragCorner != AllCorners && DragCorner != i)
            continue;
        CornerPos[i].X += dx;
        CornerPos[i].Y += dy;
        CornerOffset[i].X += dx;
        CornerOffset[i].Y += dy;
    }
    return dx != 0 || dy != 0;
}

std::string TCornerEditor::LabelText(int Index) const
{
    static const char* const Names[4] = {"T/L: (", "T/R: (", "B/L: (", "B/R: ("};
    // The labels go round the picture row by row; the corners go round its outline.
    static const int Corner[4] = {0, 1, 3, 2};
    // The labels Index 2 (bottom-left) and 3 (bottom-right) read corners 3 and 2; any other index
    // outside 0..3 gives an empty text.
    if (Index < 0 || Index > 3)
        return {};
    const TPoint& o = CornerOffset[Corner[Index]];
    return Names[Index] + IntToStr(o.X) + "/" + IntToStr(o.Y) + ")";
}

void DrawProjectivePreview(TBitmap32& Area, TBitmap32& Copy, TProjectiveTransformation& T, const TCorners& Corners,
                           const TBackgroundFill& Fill)
{
    Fill(Area);
    // The whole copy, pixel 0 to Width-1, is mapped so that its four corners land on Corners, in
    // the area's coordinates.
    T.SetSrcRect(FloatRect(0, 0, static_cast<float>(Copy.Width() - 1), static_cast<float>(Copy.Height() - 1)));
    T.SetX0(static_cast<float>(Corners[0].X));
    T.SetY0(static_cast<float>(Corners[0].Y));
    T.SetX1(static_cast<float>(Corners[1].X));
    T.SetY1(static_cast<float>(Corners[1].Y));
    T.SetX2(static_cast<float>(Corners[2].X));
    T.SetY2(static_cast<float>(Corners[2].Y));
    T.SetX3(static_cast<float>(Corners[3].X));
    T.SetY3(static_cast<float>(Corners[3].Y));
    Transform(&Area, &Copy, &T);
}

TCorners ImageCorners(const TCorners& Offsets, int Width, int Height, float Factor)
{
    const double f = Factor;
    // Factor turns preview offsets into image pixels. Factor 2 and offset (5,-3) on corner 1 of a
    // 900-wide image give (910,-6). Corners 1 and 2 start from Width, corners 2 and 3 from Height.
    auto scaled = [f](int32_t v) { return static_cast<int32_t>(Trunc(v * f)); };
    return {TPoint{scaled(Offsets[0].X), scaled(Offsets[0].Y)},
            TPoint{Width + scaled(Offsets[1].X), scaled(Offsets[1].Y)},
            TPoint{Width + scaled(Offsets[2].X), Height + scaled(Offsets[2].Y)},
            TPoint{scaled(Offsets[3].X), Height + scaled(Offsets[3].Y)}};
}

std::unique_ptr<TBitmap32> TransformProjectively(TBitmap32& Image, const TCorners& Offsets, float Factor,
                                                 const TBackgroundFill& Fill)
{
    const int w = Image.Width(), h = Image.Height();
    TCorners c = ImageCorners(Offsets, w, h, Factor);
    TProjectiveTransformation t;
    t.SetSrcRect(FloatRect(0, 0, static_cast<float>(w - 1), static_cast<float>(h - 1)));
    auto setCorners = [&t, &c] {
        t.SetX0(static_cast<float>(c[0].X));
        t.SetY0(static_cast<float>(c[0].Y));
        t.SetX1(static_cast<float>(c[1].X));
        t.SetY1(static_cast<float>(c[1].Y));
        t.SetX2(static_cast<float>(c[2].X));
        t.SetY2(static_cast<float>(c[2].Y));
        t.SetX3(static_cast<float>(c[3].X));
        t.SetY3(static_cast<float>(c[3].Y));
    };
    setCorners();
    // The mapped outline may reach left of or above the origin. Each corner is moved by the
    // bounds' top-left, so bounds starting at (-40,-10) move every corner 40 right and 10 down,
    // and the result starts at (0,0).
    const TRect b = t.GetTransformedBounds();
    for (TPoint& p : c) {
        p.X -= b.Left;
        p.Y -= b.Top;
    }
    // The shifted corners reach the transformation only through its setters, so they are set again
    // before rendering.
    setCorners();
    return TransformIntoNewBitmap(Image, t, b, Fill);
}
