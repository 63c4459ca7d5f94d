// The crop frame's arithmetic: format ratios, constraints, drawing and the crop and zoom rectangles.
#include "CropFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ViewInteraction.h"

float FrameRatioOf(const TCropFormatMarks& Marks)
{
    // The marks are tested in this order and the first one set wins, so if several are marked the
    // earlier format's ratio comes back.
    if (Marks.Layer23)
        return 0.6666667f;
    if (Marks.Layer32)
        return 1.5f;
    if (Marks.Layer1144)
        return 0.6923077f;
    if (Marks.Layer1441)
        return 1.4444444f;
    if (Marks.Layer11)
        return 1.0f;
    return 0.0f;
}

TRBHandles FrameHandlesFor(float Ratio)
{
    // The free format is recognised by an exact comparison with zero, which FrameRatioOf returns
    // for it.
    return Ratio == 0.0f ? TRBHandles(rhCenter | rhSides | rhCorners | rhFrame) : TRBHandles(rhCenter | rhSides | rhFrame);
}

TFloatRect ConstrainFrameRect(TFloatRect F, float W, float H, float Ratio)
{
    // Each edge is clamped on its own before the ratio is applied. For example, with W 100, H 80,
    // ratio 1.5, Left 10, Top 0 and Right 70, Bottom becomes 90, which passes H, so Bottom is 80
    // and Right becomes 10 + 80 / 1.5, about 63.3.
    F.Right = std::min(F.Right, W);
    F.Top = std::max(F.Top, 0.0f);
    F.Left = std::max(F.Left, 0.0f);
    F.Bottom = std::min(F.Bottom, H);
    if (Ratio > 0) {
        F.Bottom = F.Top + (F.Right - F.Left) * Ratio;
        if (F.Bottom > H) {
            F.Bottom = H;
            F.Right = F.Left + (F.Bottom - F.Top) / Ratio;
        }
    }
    return F;
}

void AdjustFrameResizing(const TFloatRect& Old, TFloatRect& N, TRBDragState DragState, bool Ctrl, float W, float H,
                         float Ratio)
{
    // With Ctrl held, the old location is written back, so the drag leaves the frame where it was.
    if (Ctrl) {
        N = Old;
        return;
    }
    const bool fixed = Ratio > 0;
    switch (DragState) {
    case dsNone:
        break;
    case dsMove: {
        // Width and height are taken before any edge moves, so each slide shifts the whole frame
        // instead of shrinking it.
        const float w = N.Right - N.Left;
        const float h = N.Bottom - N.Top;
        if (N.Left < 0) {
            N.Left = 0;
            N.Right = w;
        }
        if (N.Top < 0) {
            N.Top = 0;
            N.Bottom = h;
        }
        if (N.Right > W) {
            N.Right = W;
            N.Left = N.Right - w;
        }
        if (N.Bottom > H) {
            N.Bottom = H;
            N.Top = N.Bottom - h;
        }
        break;
    }
    case dsSizeL:
        N.Left = std::max(N.Left, 0.0f);
        if (fixed) {
            // The height follows the new width from the fixed top. With ratio 1, Top 20, H 100,
            // Right 90 and Left 0, Bottom would be 110, so it is capped to 100 and Left moves to
            // 90 - 80 = 10.
            N.Bottom = N.Top + (N.Right - N.Left) * Ratio;
            if (N.Bottom > H) {
                N.Bottom = H;
                N.Left = N.Right - (N.Bottom - N.Top) / Ratio;
            }
        }
        break;
    case dsSizeT:
        N.Top = std::max(N.Top, 0.0f);
        if (fixed) {
            // Dragging the top or bottom edge works the other way round: the width follows the
            // height through division by the ratio, with the left edge fixed.
            N.Right = N.Left + (N.Bottom - N.Top) / Ratio;
            if (N.Right > W) {
                N.Right = W;
                N.Top = N.Bottom - (N.Right - N.Left) * Ratio;
            }
        }
        break;
    case dsSizeR:
        N.Right = std::min(N.Right, W);
        if (fixed) {
            N.Bottom = N.Top + (N.Right - N.Left) * Ratio;
            if (N.Bottom > H) {
                N.Bottom = H;
                N.Right = N.Left + (N.Bottom - N.Top) / Ratio;
            }
        }
        break;
    case dsSizeB:
        N.Bottom = std::min(N.Bottom, H);
        if (fixed) {
            N.Right = N.Left + (N.Bottom - N.Top) / Ratio;
            if (N.Right > W) {
                N.Right = W;
                N.Bottom = N.Top + (N.Right - N.Left) * Ratio;
            }
        }
        break;
    case dsSizeTL:
    case dsSizeTR:
    case dsSizeBL:
    case dsSizeBR: {
        // A free-format corner drag only clamps the two edges it moves. With a fixed ratio, the
        // whole proposal is replaced by the old location.
        const bool left = DragState == dsSizeTL || DragState == dsSizeBL;
        const bool top = DragState == dsSizeTL || DragState == dsSizeTR;
        if (left)
            N.Left = std::max(N.Left, 0.0f);
        else
            N.Right = std::min(N.Right, W);
        if (top)
            N.Top = std::max(N.Top, 0.0f);
        else
            N.Bottom = std::min(N.Bottom, H);
        if (fixed)
            N = Old;
        break;
    }
    }
}

TFloatRect MiddleFifthFrame(int W, int H)
{
    // The arithmetic is done in double and then narrowed. For W 1000, the frame runs from 400 to
    // 600.
    const float l = static_cast<float>(0.4 * W);
    const float t = static_cast<float>(0.4 * H);
    return TFloatRect{l, t, static_cast<float>(W - 0.4 * W), static_cast<float>(H - 0.4 * H)};
}

TFloatPoint ControlToBitmapFloat(int X, int Y, const TRect& B, int W, int H)
{
    float w = static_cast<float>(B.Right - B.Left);
    float h = static_cast<float>(B.Bottom - B.Top);
    // A displayed rectangle of zero size counts as one pixel, which keeps the division finite. For
    // example, with B from 10 to 210 and W 400, X 60 maps to 50 * 400 / 200 = 100.
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    return TFloatPoint{static_cast<float>((X - B.Left) * static_cast<float>(W) / w),
                       static_cast<float>((Y - B.Top) * static_cast<float>(H) / h)};
}

TFloatRect DragFrameRect(const TFloatPoint& S, const TFloatPoint& E, float W, float H)
{
    // Every edge is held to the image, not only the outer ones: a drawing that starts in the view's
    // margin beside the image would otherwise give a frame whose left lies past its right.
    return TFloatRect{std::clamp(std::min(S.X, E.X), 0.0f, W), std::clamp(std::min(S.Y, E.Y), 0.0f, H),
                      std::clamp(std::max(S.X, E.X), 0.0f, W), std::clamp(std::max(S.Y, E.Y), 0.0f, H)};
}

namespace {

// Truncation toward zero; values past what an int holds stop at its ends.
int32_t TruncSide(float V)
{
    // The negated test also catches NaN, since NaN fails every comparison. NaN maps to 0, and
    // values at or below the int range map to INT32_MIN.
    if (!(V > -2147483648.0f))
        return V != V ? 0 : INT32_MIN;
    // The float constant rounds up to 2147483648, so any value that does not fit is capped here
    // before the cast.
    if (V >= 2147483647.0f)
        return INT32_MAX;
    return static_cast<int32_t>(std::trunc(V));
}

}  // namespace

TRect CropSourceRect(const TFloatRect& F)
{
    // For example, Left 10.9 gives 10 and Right 99.99 gives 99, so a fractional far edge loses its
    // partial pixel.
    return TRect{TruncSide(F.Left), TruncSide(F.Top), TruncSide(F.Right), TruncSide(F.Bottom)};
}

std::optional<float> ZoomToFrameScale(const TFloatRect& F, int ControlWidth, int ControlHeight)
{
    if (ControlWidth == 0 || ControlHeight == 0)
        return std::nullopt;
    const float h = F.Bottom - F.Top;
    const float w = F.Right - F.Left;
    const float hr = h / static_cast<float>(ControlHeight);
    const float wr = w / static_cast<float>(ControlWidth);
    // The larger ratio belongs to the tighter side. A 400 x 300 frame in an 800 x 400 control
    // gives hr 0.75 and wr 0.5, so the scale is 1 / 0.75, about 1.33.
    const float m = hr <= wr ? wr : hr;
    // A frame with neither width nor height gives m of zero, and the division would fail.
    if (m == 0)
        return std::nullopt;
    // A sliver of a frame would ask for millions; the view's zoom range holds here as for the zoom
    // commands.
    return std::clamp(1.0f / m, ZoomMinScale, ZoomMaxScale);
}
