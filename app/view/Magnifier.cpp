// The magnifier's arithmetic and read-out texts.
#include "Magnifier.h"

#include <algorithm>
#include <cmath>

#include "pixtaTools.h"

int MagnifierHalfSide(int Size, int BitmapWidth, int BitmapHeight)
{
    int s = Size;
    // The height test sees the size the width test may already have cut: 100 on a 300x1000 bitmap
    // becomes 75, and 1000 then needs no cut.
    if (BitmapWidth < 4 * s)
        s = BitmapWidth / 4;
    if (BitmapHeight < 4 * s)
        s = BitmapHeight / 4;
    return s;
}

TFloatRect MagnifierLocation(TPoint P, const TFloatRect& Current, int S)
{
    // Half of the square's current size, truncated toward zero, is added to the pointer's
    // position.
    const int x = P.X + static_cast<int>(std::trunc((Current.Right - Current.Left) / 2));
    const int y = P.Y + static_cast<int>(std::trunc((Current.Bottom - Current.Top) / 2));
    return TFloatRect{static_cast<float>(x - S), static_cast<float>(y - S), static_cast<float>(x + S),
                      static_cast<float>(y + S)};
}

TSize MagnifierSourceSize(const TRect& C, int Magnification)
{
    // The settings hold the magnification to 100..500; a zero from elsewhere shows nothing.
    if (Magnification <= 0)
        return TSize{0, 0};
    // Example: a 200-pixel square at 200 % shows 100 source pixels per side.
    const double m = Magnification / 100.0;
    return TSize{static_cast<int>(std::trunc((C.Right - C.Left) / m)), static_cast<int>(std::trunc((C.Bottom - C.Top) / m))};
}

bool MagnifierDrawable(const TSize& Source) { return Source.cx > 2 && Source.cy > 2; }

namespace {

// One axis: screen C0..C1 shows source 0..S; the buffer spans V0..V1.
void VisibleSpan(int C0, int C1, int S, int V0, int V1, int32_t& U0, int32_t& U1, int32_t& D0, int32_t& D1)
{
    // The whole span lies on the buffer, so all of the source maps onto the whole screen span.
    if (V0 <= C0 && C1 <= V1) {
        U0 = 0;
        U1 = S;
        D0 = C0;
        D1 = C1;
        return;
    }
    const int lo = std::max(C0, V0);
    const int hi = std::min(C1, V1);
    // No source pixels or no overlap with the buffer gives an empty span placed at lo.
    if (S <= 0 || hi <= lo) {
        U0 = U1 = 0;
        D0 = D1 = lo;
        return;
    }
    // k is screen pixels per source pixel; floor and ceil widen to whole source pixels covering
    // lo..hi, so the screen span may reach past the buffer, and at the far end C1 is taken
    // exactly.
    const double k = (static_cast<double>(C1) - C0) / S;
    // Example: C 0..1000, S 10, buffer 250..480 gives k 100, source 2..5 and screen 200..500.
    U0 = static_cast<int32_t>(std::clamp(std::floor((lo - static_cast<double>(C0)) / k), 0.0, static_cast<double>(S)));
    U1 = static_cast<int32_t>(std::clamp(std::ceil((hi - static_cast<double>(C0)) / k), static_cast<double>(U0),
                                         static_cast<double>(S)));
    D0 = static_cast<int32_t>(C0 + std::llround(U0 * k));
    D1 = U1 == S ? C1 : static_cast<int32_t>(C0 + std::llround(U1 * k));
}

}  // namespace

TMagnifierPart MagnifierVisiblePart(const TRect& C, const TSize& Source, const TRect& Buffer)
{
    TMagnifierPart p;
    VisibleSpan(C.Left, C.Right, Source.cx, Buffer.Left, Buffer.Right, p.Source.Left, p.Source.Right, p.Screen.Left,
                p.Screen.Right);
    VisibleSpan(C.Top, C.Bottom, Source.cy, Buffer.Top, Buffer.Bottom, p.Source.Top, p.Source.Bottom, p.Screen.Top,
                p.Screen.Bottom);
    return p;
}

std::string MagnifierPixelText(TColor32 Pixel)
{
    const int r = RedComponent(Pixel);
    const int g = GreenComponent(Pixel);
    const int b = BlueComponent(Pixel);
    // The mean is truncated: 255, 128 and 0 give 383 / 3 = 127.
    const int i = (r + g + b) / 3;
    return "R" + PadLeftZero(std::to_string(r), 3) + " G" + PadLeftZero(std::to_string(g), 3) + " B" +
           PadLeftZero(std::to_string(b), 3) + " I" + PadLeftZero(std::to_string(i), 3);
}

std::string MagnifierPositionText(int Magnification, int Row, int Column)
{
    return std::to_string(Magnification) + "% (" + std::to_string(Row) + "/" + std::to_string(Column) + ")";
}
