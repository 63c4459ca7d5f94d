// Classic edges, frame controls, checkerboards and focus rectangles, drawn pixel by pixel.
#include "ClassicDraw.h"

#include <algorithm>

namespace {

// Every pixel routine writes through 32-bit scan lines, so null images and images of any other
// depth are left untouched.
bool Drawable(const QImage& Dst)
{
    return !Dst.isNull() && Dst.depth() == 32;
}

// R clipped to the image; False when nothing is left.
bool ClipToImage(const QImage& Dst, TRect& R)
{
    // Rectangles are half-open, with Right and Bottom one past the last pixel. For example, {-3,
    // 2, 50, 8} on a 40 x 5 image becomes {0, 2, 40, 5}.
    R.Left = std::max(R.Left, 0);
    R.Top = std::max(R.Top, 0);
    R.Right = std::min(R.Right, Dst.width());
    R.Bottom = std::min(R.Bottom, Dst.height());
    return R.Left < R.Right && R.Top < R.Bottom;
}

uint32_t* Row(QImage& Dst, int Y) { return reinterpret_cast<uint32_t*>(Dst.scanLine(Y)); }

uint32_t Sys(TColor C) { return ColorToPixel(C); }

}  // namespace

uint32_t ColorToPixel(TColor Color)
{
    const uint32_t bgr = ColorToRGB(Color);
    // Swaps the low and third bytes of the colour value, keeps the middle byte and sets full
    // alpha. For example, 0x000000FF becomes 0xFFFF0000 and 0x0000FF00 becomes 0xFF00FF00.
    return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

void FillPixels(QImage& Dst, const TRect& R, uint32_t Pixel)
{
    TRect r = R;
    if (!Drawable(Dst) || !ClipToImage(Dst, r))
        return;
    for (int y = r.Top; y < r.Bottom; ++y)
        std::fill(Row(Dst, y) + r.Left, Row(Dst, y) + r.Right, Pixel);
}

void HorzLinePixels(QImage& Dst, int X1, int X2, int Y, uint32_t Pixel)
{
    // The line is a one-pixel-high rectangle, so X2 itself is excluded and X1 >= X2 draws nothing.
    FillPixels(Dst, TRect{X1, Y, X2, Y + 1}, Pixel);
}

void VertLinePixels(QImage& Dst, int X, int Y1, int Y2, uint32_t Pixel)
{
    FillPixels(Dst, TRect{X, Y1, X + 1, Y2}, Pixel);
}

void FillCheckerPixels(QImage& Dst, const TRect& R, uint32_t First, uint32_t Second)
{
    TRect r = R;
    if (!Drawable(Dst) || !ClipToImage(Dst, r))
        return;
    for (int y = r.Top; y < r.Bottom; ++y) {
        uint32_t* p = Row(Dst, y);
        for (int x = r.Left; x < r.Right; ++x)
            p[x] = ((x + y) & 1) == 0 ? First : Second;
    }
}

namespace {

// One ring of an edge on the chosen sides; the bottom and right lines own the two far corners.
void EdgeRing(QImage& Dst, TRect& R, unsigned Flags, uint32_t TopLeft, uint32_t BottomRight)
{
    // Once the remaining area is empty, further rings drawn on a small rectangle do nothing.
    if (R.Left >= R.Right || R.Top >= R.Bottom)
        return;
    if (Flags & BF_TOP)
        HorzLinePixels(Dst, R.Left, R.Right, R.Top, TopLeft);
    if (Flags & BF_LEFT)
        VertLinePixels(Dst, R.Left, R.Top, R.Bottom, TopLeft);
    if (Flags & BF_BOTTOM)
        HorzLinePixels(Dst, R.Left, R.Right, R.Bottom - 1, BottomRight);
    if (Flags & BF_RIGHT)
        VertLinePixels(Dst, R.Right - 1, R.Top, R.Bottom, BottomRight);
    // Shrinking only after all four lines are drawn keeps them on the same ring, and the next call
    // then draws just inside it.
    if (Flags & BF_TOP)
        ++R.Top;
    if (Flags & BF_LEFT)
        ++R.Left;
    if (Flags & BF_BOTTOM)
        --R.Bottom;
    if (Flags & BF_RIGHT)
        --R.Right;
}

}  // namespace

bool DrawEdge(QImage& Dst, TRect& R, unsigned Edge, unsigned Flags)
{
    TRect inner = R;
    if (Drawable(Dst)) {
        // The outer ring goes first and shrinks inner, so the inner ring lands inside it. When
        // both the raised and the sunken bit of one ring are set, raised wins.
        if (Edge & BDR_RAISEDOUTER)
            EdgeRing(Dst, inner, Flags, Sys(cl3DLight), Sys(cl3DDkShadow));
        else if (Edge & BDR_SUNKENOUTER)
            EdgeRing(Dst, inner, Flags, Sys(clBtnShadow), Sys(clBtnHighlight));
        if (Edge & BDR_RAISEDINNER)
            EdgeRing(Dst, inner, Flags, Sys(clBtnHighlight), Sys(clBtnShadow));
        else if (Edge & BDR_SUNKENINNER)
            EdgeRing(Dst, inner, Flags, Sys(cl3DDkShadow), Sys(cl3DLight));
        // inner is what the rings left over, so the face never covers them.
        if (Flags & BF_MIDDLE)
            FillPixels(Dst, inner, Sys(clBtnFace));
    }
    // R is adjusted even when the image cannot be drawn on, so the caller's layout stays the same.
    // For example, EDGE_RAISED with BF_RECT turns {0, 0, 16, 16} into {2, 2, 14, 14}.
    if (Flags & BF_ADJUST)
        R = inner;
    return true;
}

void FillArrowPixels(QImage& Dst, int Cx, int Cy, int S, int Direction, uint32_t Pixel)
{
    if (S < 0)
        return;
    // Line k lies k pixels from the base towards the apex and has 2(S - k) + 1 pixels, so for S =
    // 2 the lengths are 5, 3 and 1.
    for (int k = 0; k <= S; ++k) {
        const int half = S - k;
        switch (Direction) {
        case 0: VertLinePixels(Dst, Cx - k, Cy - half, Cy + half + 1, Pixel); break;
        case 1: HorzLinePixels(Dst, Cx - half, Cx + half + 1, Cy - k, Pixel); break;
        case 2: VertLinePixels(Dst, Cx + k, Cy - half, Cy + half + 1, Pixel); break;
        default: HorzLinePixels(Dst, Cx - half, Cx + half + 1, Cy + k, Pixel); break;
        }
    }
}

namespace {

// The arrow glyph centred in R: a triangle with a base of 2S + 1 pixels and a depth of S + 1.
void ScrollArrowGlyph(QImage& Dst, const TRect& R, int Direction, int Dx, uint32_t Pixel)
{
    const int w = R.Right - R.Left, h = R.Bottom - R.Top;
    // A 16 x 16 rectangle gives s = 3, which means a 7-pixel base and a depth of 4. Any rectangle
    // smaller than 12 pixels on its short side still gets s = 1.
    const int s = std::max(1, (std::min(w, h) - 4) / 4);
    const bool vertical = Direction == 1 || Direction == 3;
    // across0 and along0 are the top-left corner of the centred glyph box. For a 16 x 16 up arrow,
    // across0 = 4 and along0 = 6, so mid = 7, the base row is 9 and the apex row is 6.
    const int across0 = vertical ? R.Left + (w - (2 * s + 1)) / 2 : R.Top + (h - (2 * s + 1)) / 2;
    const int along0 = vertical ? R.Top + (h - (s + 1)) / 2 : R.Left + (w - (s + 1)) / 2;
    const int mid = across0 + s;
    int base;
    switch (Direction) {
    case 0: base = along0 + s; break;  // apex at the left
    case 1: base = along0 + s; break;  // apex at the top
    // Right and down arrows put their base on the near side of the box and grow away from it.
    case 2: base = along0; break;
    default: base = along0; break;
    }
    // Dx moves the glyph right and down together, for the pushed and the disabled looks.
    if (vertical)
        FillArrowPixels(Dst, mid + Dx, base + Dx, s, Direction, Pixel);
    else
        FillArrowPixels(Dst, base + Dx, mid + Dx, s, Direction, Pixel);
}

void SizeGrip(QImage& Dst, const TRect& R)
{
    FillPixels(Dst, R, Sys(clBtnFace));
    const int n = std::min(R.Right - R.Left, R.Bottom - R.Top);
    const uint32_t light = Sys(clBtnHighlight), dark = Sys(clBtnShadow);
    // Three ridges along the diagonal, each a highlight line above two shadow lines.
    for (int ridge = 0; ridge < 3; ++ridge) {
        for (int line = 0; line < 3; ++line) {
            // d is the diagonal's distance from the bottom-right corner. The ridges take d = 1-3,
            // 5-7 and 9-11, which leaves d = 4 and 8 as face colour.
            const int d = 4 * ridge + line + 1;
            // A diagonal that does not fit in the shorter side ends the grip, so a 6-pixel square
            // gets d = 1, 2, 3 and 5.
            if (d >= n)
                return;
            const uint32_t px = line == 0 ? light : dark;
            // Pixel (Right-1-j, Bottom-1-(d-j)) keeps x + y constant, so j walks along one
            // anti-diagonal.
            for (int j = 0; j <= d; ++j)
                FillPixels(Dst, TRect{R.Right - 1 - j, R.Bottom - 1 - (d - j), R.Right - j, R.Bottom - (d - j)}, px);
        }
    }
}

}  // namespace

bool DrawFrameControl(QImage& Dst, const TRect& R, unsigned Type, unsigned State)
{
    if (Type != DFC_SCROLL || !Drawable(Dst) || R.Left >= R.Right || R.Top >= R.Bottom)
        return false;
    // The low byte selects the part, and the higher bits are state flags.
    const unsigned kind = State & 0xFF;
    if (kind == DFCS_SCROLLSIZEGRIP || kind == DFCS_SCROLLSIZEGRIPRIGHT) {
        SizeGrip(Dst, R);
        return true;
    }
    if (kind > DFCS_SCROLLRIGHT)
        return false;
    TRect face = R;
    int shift = 0;
    if ((State & DFCS_PUSHED) && (State & DFCS_FLAT)) {
        // The flat pushed look is a single shadow ring with no highlight.
        EdgeRing(Dst, face, BF_RECT, Sys(clBtnShadow), Sys(clBtnShadow));
        FillPixels(Dst, face, Sys(clBtnFace));
        shift = 1;
    } else if (State & DFCS_PUSHED) {
        DrawEdge(Dst, face, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
        shift = 1;
    } else {
        DrawEdge(Dst, face, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
    // Glyph directions: left 0, up 1, right 2, down 3.
    static const int direction[4] = {1, 3, 0, 2};
    // kind is at most 3 here, so the index stays in range; up 0 maps to glyph 1, down 1 to 3, left
    // 2 to 0 and right 3 to 2.
    const int dir = direction[kind];
    if (State & DFCS_INACTIVE) {
        // The glyph is placed from R, not face. A highlight copy one pixel lower-right with the
        // shadow copy drawn over it gives the etched disabled look.
        ScrollArrowGlyph(Dst, R, dir, shift + 1, Sys(clBtnHighlight));
        ScrollArrowGlyph(Dst, R, dir, shift, Sys(clBtnShadow));
    } else {
        ScrollArrowGlyph(Dst, R, dir, shift, Sys(clBtnText));
    }
    return true;
}

void DrawFocusRect(QImage& Dst, const TRect& R)
{
    TRect r = R;
    if (!Drawable(Dst) || r.Left >= r.Right || r.Top >= r.Bottom)
        return;
    auto invert = [&](int x, int y) {
        // XOR with 0x00FFFFFF inverts the colour and keeps the alpha, so drawing the same
        // rectangle again restores the pixels.
        if (x >= 0 && y >= 0 && x < Dst.width() && y < Dst.height() && ((x + y) & 1) == 0)
            Row(Dst, y)[x] ^= 0x00FFFFFFu;
    };
    for (int x = r.Left; x < r.Right; ++x) {
        invert(x, r.Top);
        // A one-row rectangle skips the bottom pass, because inverting each pixel twice would
        // cancel out.
        if (r.Bottom - 1 > r.Top)
            invert(x, r.Bottom - 1);
    }
    // The sides skip the corner rows that the horizontal passes already inverted.
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        invert(r.Left, y);
        if (r.Right - 1 > r.Left)
            invert(r.Right - 1, y);
    }
}
