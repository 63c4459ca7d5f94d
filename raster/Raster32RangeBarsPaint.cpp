// The arrow bar's looks: the classic platform look (no visual theme on this platform) and the flat look,
// painted into the bar's own 32-bit back buffer and shown from there.
#include <QPainter>
#include <algorithm>

#include "ClassicDraw.h"
#include "Raster32RangeBars.h"
#include "SysUtils.h"

namespace {

uint32_t Px(TColor C) { return ColorToPixel(C); }

// Edges drawn round a button or track: all but the one facing along Direction's opposite side.
TRBDirections EdgesFor(TRBDirection Direction)
{
    // For example, drLeft gives left, top and bottom but not right.
    const TRBDirections all = DirectionBit(drLeft) | DirectionBit(drUp) | DirectionBit(drRight) | DirectionBit(drDown);
    switch (Direction) {
    case drLeft: return all & ~DirectionBit(drRight);
    case drUp: return all & ~DirectionBit(drDown);
    case drRight: return all & ~DirectionBit(drLeft);
    default: return all & ~DirectionBit(drUp);
    }
}

// One-pixel lines on the chosen edges, in the order top, bottom, left, right, each shrinking R.
void DrawRectEdges(QImage& Dst, TRect& R, TRBDirections Edges, TColor Color)
{
    // Top and bottom span the full width and the side lines run between them. Each line shrinks R,
    // which leaves the inside for the fill that follows.
    const uint32_t c = Px(Color);
    if (Edges & DirectionBit(drUp)) {
        HorzLinePixels(Dst, R.Left, R.Right, R.Top, c);
        ++R.Top;
    }
    if (Edges & DirectionBit(drDown)) {
        HorzLinePixels(Dst, R.Left, R.Right, R.Bottom - 1, c);
        --R.Bottom;
    }
    if (Edges & DirectionBit(drLeft)) {
        VertLinePixels(Dst, R.Left, R.Top, R.Bottom, c);
        ++R.Left;
    }
    if (Edges & DirectionBit(drRight)) {
        VertLinePixels(Dst, R.Right - 1, R.Top, R.Bottom, c);
        --R.Right;
    }
}

// The two polylines of a 3-D frame: top-left colour on the left and top, bottom-right colour on the right
// and bottom (owning the two far corners). With Adjust the rectangle shrinks by one pixel on each side.
void Frame3D(QImage& Dst, TRect& R, TColor TopColor, TColor BottomColor, bool Adjust)
{
    // The bottom colour is drawn last, so the top-right and bottom-left corner pixels take it.
    if (R.Left < R.Right && R.Top < R.Bottom) {
        const uint32_t top = Px(TopColor), bottom = Px(BottomColor);
        VertLinePixels(Dst, R.Left, R.Top, R.Bottom, top);
        HorzLinePixels(Dst, R.Left, R.Right, R.Top, top);
        VertLinePixels(Dst, R.Right - 1, R.Top, R.Bottom, bottom);
        HorzLinePixels(Dst, R.Left, R.Right, R.Bottom - 1, bottom);
    }
    if (Adjust)
        InflateRect(R, -1, -1);
}

void FillPatternRect(QImage& Dst, const TRect& R, TColor First, TColor Second)
{
    if (IsRectEmpty(R))
        return;
    // Equal colours need no checker pattern, so the plain fill is used.
    if (First == Second)
        FillPixels(Dst, R, Px(First));
    else
        FillCheckerPixels(Dst, R, Px(First), Px(Second));
}

// A filled triangle centred in R, pointing along Direction.
void DrawArrow(QImage& Dst, const TRect& R, TRBDirection Direction, TColor Color)
{
    const int cx = (R.Left + R.Right - 1) / 2;
    const int cy = (R.Top + R.Bottom - 1) / 2;
    // For example, a 16×16 rectangle gives centre 7,7, m = 3 × 7 / 4 = 5 and side 4. A rectangle
    // too small to give m ≥ 1 draws nothing.
    const int m = 3 * std::min(cx - R.Left, cy - R.Top) / 4;
    const int s = m == 1 ? 1 : m - 1;
    if (s < 1)
        return;
    const uint32_t c = Px(Color);
    // FillArrowPixels takes the middle of the base; the apex lies s pixels ahead of it.
    switch (Direction) {
    // The last but one argument follows the order of TRBDirection: 0 left, 1 up, 2 right, 3 down.
    case drLeft: FillArrowPixels(Dst, cx + (s + 1) / 3, cy, s, 0, c); break;
    case drUp: FillArrowPixels(Dst, cx, cy + (s + 1) / 3, s, 1, c); break;
    case drRight: FillArrowPixels(Dst, cx - s / 3, cy, s, 2, c); break;
    default: FillArrowPixels(Dst, cx, cy - s / 3, s, 3, c); break;
    }
}

TRect Shifted(TRect R, int D)
{
    // This moves R one step down and right by D, which gives pushed and embossed drawing their
    // offset.
    OffsetRect(R, D, D);
    return R;
}

}  // namespace

TColor LightenColor(TColor Color, int Amount)
{
    // ColorToRGB resolves system colours first. Red is the low byte and blue the third. Each
    // channel gets Amount added and is clamped, so +24 on 250 gives 255.
    const uint32_t c = ColorToRGB(Color);
    const int r = std::clamp(static_cast<int>(c & 0xFF) + Amount, 0, 255);
    const int g = std::clamp(static_cast<int>((c >> 8) & 0xFF) + Amount, 0, 255);
    const int b = std::clamp(static_cast<int>((c >> 16) & 0xFF) + Amount, 0, 255);
    return RGB(r, g, b);
}

TColor BlendColors(TColor C1, TColor C2, int W)
{
    if (W < 0 || W > 255)
        throw EAssertionFailed("BlendColors: weight out of range", "Raster32RangeBars");
    const uint32_t a = ColorToRGB(C1), b = ColorToRGB(C2);
    const uint32_t w = static_cast<uint32_t>(W), iw = 255 - w;
    // Red and blue share one multiply. Each 8-bit product stays below 65536, so the masked
    // channels cannot spill into each other. For example, channels 200 and 100 at W 255 give
    // (51000 + 0) >> 8 = 199.
    const uint32_t rb = (((a & 0xFF00FFu) * w + (b & 0xFF00FFu) * iw) >> 8) & 0xFF00FFu;
    const uint32_t g = (((a & 0xFF00u) * w + (b & 0xFF00u) * iw) >> 8) & 0xFF00u;
    return MakeColor(static_cast<int32_t>(rb | g));
}

TRect TArrowBar::ToTarget(const TRect& R) const
{
    // Client coordinates are moved past the one-pixel border of a bordered bar, into the buffer
    // that holds the whole window.
    TRect r = R;
    OffsetRect(r, NonClientBorder(), NonClientBorder());
    return r;
}

void TArrowBar::DoDrawButton(TRect R, TRBDirection Direction, bool Pushed, bool Enabled, bool Hot)
{
    R = ToTarget(R);
    if (IsRectEmpty(R))
        return;
    QImage& dst = Target();
    if (FStyle == rbsDefault) {
        // This table is indexed in TRBDirection order.
        static const unsigned kind[4] = {DFCS_SCROLLLEFT, DFCS_SCROLLUP, DFCS_SCROLLRIGHT, DFCS_SCROLLDOWN};
        unsigned state = kind[Direction];
        if (!Enabled)
            state |= DFCS_INACTIVE;
        if (Pushed)
            state |= DFCS_PUSHED | DFCS_FLAT;
        DrawFrameControl(dst, R, DFC_SCROLL, state);
        return;
    }
    const TRBDirections edges = EdgesFor(Direction);
    if (!Enabled) {
        DrawRectEdges(dst, R, edges, clBtnShadow);
        FillPixels(dst, R, Px(clBtnFace));
        // A disabled arrow is embossed: a highlight copy one pixel down-right under the shadow
        // arrow.
        DrawArrow(dst, Shifted(R, 1), Direction, clBtnHighlight);
        DrawArrow(dst, R, Direction, clBtnShadow);
        return;
    }
    DrawRectEdges(dst, R, edges, clWindowFrame);
    if (Pushed) {
        // A pushed button loses its bevel, and its arrow moves one pixel down and right.
        FillPixels(dst, R, Px(clBtnFace));
        DrawArrow(dst, Shifted(R, 1), Direction, clBtnText);
    } else {
        Frame3D(dst, R, clBtnHighlight, clBtnShadow, true);
        FillPixels(dst, R, Px(clBtnFace));
        DrawArrow(dst, R, Direction, clBtnText);
    }
}

void TArrowBar::DoDrawTrack(TRect R, TRBDirection Direction, bool Pushed, bool Enabled, bool Hot)
{
    R = ToTarget(R);
    if (IsRectEmpty(R))
        return;
    QImage& dst = Target();
    if (FStyle == rbsDefault) {
        if (Pushed)
            FillPixels(dst, R, Px(clWindowFrame));
        else
            FillCheckerPixels(dst, R, Px(clBtnHighlight), Px(Color()));
        return;
    }
    DrawRectEdges(dst, R, EdgesFor(Direction), Enabled ? clWindowFrame : clBtnShadow);
    if (Pushed) {
        FillPixels(dst, R, Px(clWindowFrame));
    } else if (Enabled) {
        // The track colour is a half-way blend of highlight and control colour, darkened by 32/255
        // of the frame colour to a faint inner shade line.
        const TColor shadow = BlendColors(clWindowFrame, BlendColors(clBtnHighlight, Color(), 127), 32);
        TRBDirections lines;
        // The previous track is shaded on its left and top. The next track is shaded only along
        // the edge across the bar's length.
        if (Direction == drLeft || Direction == drUp)
            lines = DirectionBit(drLeft) | DirectionBit(drUp);
        else if (FKind == sbHorizontal)
            lines = DirectionBit(drUp);
        else
            lines = DirectionBit(drLeft);
        DrawRectEdges(dst, R, lines, shadow);
        if (FBackgnd == bgSolid)
            FillPatternRect(dst, R, Color(), Color());
        else
            FillPatternRect(dst, R, clBtnHighlight, Color());
    } else {
        FillPixels(dst, R, Px(clBtnFace));
    }
}

void TArrowBar::DoDrawHandle(TRect R, bool Horz, bool Pushed, bool Hot)
{
    R = ToTarget(R);
    if (IsRectEmpty(R))
        return;
    QImage& dst = Target();
    if (FStyle == rbsDefault) {
        DrawEdge(dst, R, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        return;
    }
    // The rectangle is kept before the frames shrink it, so the grip is centred on the whole
    // handle.
    const TRect whole = R;
    Frame3D(dst, R, clWindowFrame, clWindowFrame, true);
    // A pushed handle is darker at the top-left; otherwise it is lighter there, with a blend of
    // frame and handle colour below.
    if (Pushed)
        Frame3D(dst, R, LightenColor(FHandleColor, -24), FHandleColor, true);
    else
        Frame3D(dst, R, LightenColor(FHandleColor, 24), BlendColors(clWindowFrame, FHandleColor, 96), true);
    FillPixels(dst, R, Px(FHandleColor));
    if (!FShowHandleGrip)
        return;
    const int length = Horz ? whole.Width() : whole.Height();
    const int shift = Pushed ? 1 : 0;
    const TColor light = LightenColor(FHandleColor, 24), dark = LightenColor(FHandleColor, -24);
    auto gripLine = [&](int Offset) {
        TRect g;
        if (Horz) {
            const int c = (whole.Left + whole.Right) / 2 + Offset;
            g = TRect{c, whole.Top + 1, c + 2, whole.Bottom - 1};
        } else {
            const int c = (whole.Top + whole.Bottom) / 2 + Offset;
            g = TRect{whole.Left + 1, c, whole.Right - 1, c + 2};
        }
        g = Shifted(g, shift);
        Frame3D(dst, g, light, dark, false);
    };
    gripLine(-2);
    gripLine(1);
    // A handle longer than 10 pixels gets four grip lines instead of two. For example, a
    // horizontal handle from 100 to 140 puts them at 115, 118, 121 and 124.
    if (length > 10) {
        gripLine(-5);
        gripLine(4);
    }
}

void TArrowBar::DrawNCArea()
{
    if (FBorderStyle != bsSingle)
        return;
    // The border covers the whole window, not just the client area.
    TRect r{0, 0, Width(), Height()};
    DrawEdge(Target(), r, BDR_SUNKENOUTER, BF_RECT);
}

void TArrowBar::Paint()
{
    const TRect client = ClientRect();
    const bool horz = FKind == sbHorizontal;
    const bool enabled = DrawEnabled();
    const int b = GetButtonSize();
    // The client area is filled first, so any gap the zones leave shows the control colour.
    FillPixels(Target(), ToTarget(client), Px(Color()));
    if (FShowArrows) {
        const TRect first = horz ? TRect{0, 0, b, client.Bottom} : TRect{0, 0, client.Right, b};
        const TRect last = horz ? TRect{client.Right - b, 0, client.Right, client.Bottom}
                                : TRect{0, client.Bottom - b, client.Right, client.Bottom};
        DoDrawButton(first, horz ? drLeft : drUp, FDragZone == zButtonPrev, enabled, FHotZone == zButtonPrev);
        DoDrawButton(last, horz ? drRight : drDown, FDragZone == zButtonNext, enabled, FHotZone == zButtonNext);
    }
    // A disabled bar gets no handle. GetZoneRect then splits the track at its middle.
    const TRect handle = enabled ? GetHandleRect() : TRect{};
    DoDrawTrack(GetZoneRect(zTrackPrev), horz ? drLeft : drUp, FDragZone == zTrackPrev, enabled,
                FHotZone == zTrackPrev);
    DoDrawTrack(GetZoneRect(zTrackNext), horz ? drRight : drDown, FDragZone == zTrackNext, enabled,
                FHotZone == zTrackNext);
    if (!IsRectEmpty(handle))
        DoDrawHandle(handle, horz, FDragZone == zHandle, FHotZone == zHandle);
}

void TArrowBar::PaintTo(TBitmap32& Dst)
{
    Dst.SetSize(Width(), Height());
    if (Dst.Empty())
        return;
    // Target() reads through FTarget, so it points at Dst only while painting and is reset even
    // when drawing throws.
    FTarget = &Dst;
    try {
        DrawNCArea();
        Paint();
    } catch (...) {
        FTarget = nullptr;
        throw;
    }
    FTarget = nullptr;
}

void TArrowBar::PaintWindow(QPainter& Painter, const TRect& ClipRect)
{
    // The whole bar is repainted and copied at every paint, whatever the clip rectangle. Source
    // mode copies the pixels as they are, without blending.
    PaintTo(FBuffer);
    if (FBuffer.Empty())
        return;
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.drawImage(0, 0, FBuffer.OpaqueView());
}
