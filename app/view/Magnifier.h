// The magnifier's arithmetic: the size of its square on the image, where the square lies for a
// pointer position, how much of the image it shows, and its two read-out lines.
#pragma once

#include <string>

#include "Raster32.h"
#include "Types.h"

// Half the side of the square in bitmap pixels: the set size, held to a quarter of the image's
// width and then of its height.
int MagnifierHalfSide(int Size, int BitmapWidth, int BitmapHeight);

// The square's place for the bitmap point under the pointer: the point moved by half the square's
// current size, so that a square of full size has its top-left corner on the pointer.
TFloatRect MagnifierLocation(TPoint BitmapPoint, const TFloatRect& Current, int HalfSide);

// The image area shown, in bitmap pixels, for a square of that size on the screen at that
// magnification in percent; nothing worth drawing when a side is 2 or less.
TSize MagnifierSourceSize(const TRect& ScreenRect, int Magnification);
bool MagnifierDrawable(const TSize& Source);

// The part of the shown area that lands on the buffer: the source pixels (counted from the area's
// top-left corner) and the screen rectangle they stretch over. The whole square when it lies on the
// buffer; at a high zoom, when the square is many times the buffer's size, only the pixels the
// buffer shows, on screen edges rounded to the nearest pixel.
struct TMagnifierPart {
    TRect Source;
    TRect Screen;
};
TMagnifierPart MagnifierVisiblePart(const TRect& ScreenRect, const TSize& Source, const TRect& Buffer);

// "R255 G128 B000 I127": the channels and their integer mean, each of three digits at least.
std::string MagnifierPixelText(TColor32 Pixel);
// "100% (120/345)": the magnification, then the row before the column.
std::string MagnifierPositionText(int Magnification, int Row, int Column);
