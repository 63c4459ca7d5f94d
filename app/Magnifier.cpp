// The magnifier's arithmetic and read-out texts.
#include "Magnifier.h"

#include <cmath>

#include "pixtaTools.h"

int MagnifierHalfSide(int Size, int BitmapWidth, int BitmapHeight)
{
    int s = Size;
    // The half side shrinks until the square's side of 2·s is at most half of each bitmap side.
    // Size 100 on a 300 x 200 bitmap gives 75 after the width check and 50 after the height check.
    if (BitmapWidth < 4 * s)
        s = BitmapWidth / 4;
    if (BitmapHeight < 4 * s)
        s = BitmapHeight / 4;
    return s;
}

TFloatRect MagnifierLocation(TPoint P, const TFloatRect& Current, int S)
{
    // The square is centred half the current rectangle's size beyond P. With P.X = 10 and a
    // 40-wide rectangle, x = 30, giving 30 - S to 30 + S.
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
    // A 200-pixel-wide client at magnification 400 (m = 4) takes 50 source pixels.
    const double m = Magnification / 100.0;
    return TSize{static_cast<int>(std::trunc((C.Right - C.Left) / m)), static_cast<int>(std::trunc((C.Bottom - C.Top) / m))};
}

// The source must be at least 3 pixels both ways.
bool MagnifierDrawable(const TSize& Source) { return Source.cx > 2 && Source.cy > 2; }

std::string MagnifierPixelText(TColor32 Pixel)
{
    const int r = RedComponent(Pixel);
    const int g = GreenComponent(Pixel);
    const int b = BlueComponent(Pixel);
    const int i = (r + g + b) / 3;
    return "R" + PadLeftZero(std::to_string(r), 3) + " G" + PadLeftZero(std::to_string(g), 3) + " B" +
           PadLeftZero(std::to_string(b), 3) + " I" + PadLeftZero(std::to_string(i), 3);
}

std::string MagnifierPositionText(int Magnification, int Row, int Column)
{
    // Row comes before Column, for example "200% (12/34)".
    return std::to_string(Magnification) + "% (" + std::to_string(Row) + "/" + std::to_string(Column) + ")";
}
