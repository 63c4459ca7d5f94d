// Colours, 16.16 fixed-point values, points and rectangles of the raster engine, and its gamma table.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"

using TColor32 = uint32_t;
using PColor32 = TColor32*;
using TArrayOfColor32 = std::vector<TColor32>;
using TArrayOfByte = std::vector<uint8_t>;

// Signed 16.16 fixed point: 1.0 is 65536.
using TFixed = int32_t;
constexpr TFixed FixedOne = 0x10000;

struct TFloatPoint {
    float X = 0;
    float Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

enum TRectRounding { rrClosest, rrOutside, rrInside };

// Colours.
TColor32 Color32(TColor WinColor);
TColor32 Color32(int R, int G, int B, int A = 255);
TColor32 Gray32(int Intensity, int Alpha = 255);
int Intensity(TColor32 Color);
TColor32 SetAlpha(TColor32 Color, int NewAlpha);
inline int AlphaComponent(TColor32 C) { return static_cast<int>(C >> 24); }
inline int RedComponent(TColor32 C) { return static_cast<int>((C >> 16) & 0xFF); }
inline int GreenComponent(TColor32 C) { return static_cast<int>((C >> 8) & 0xFF); }
inline int BlueComponent(TColor32 C) { return static_cast<int>(C & 0xFF); }

// A window colour from a 32-bit colour: red, green and blue moved back to $00BBGGRR.
TColor WinColor(TColor32 Color32);

// Fixed point.
TFixed Fixed(float S);
TFixed FixedDiv(int32_t A, int32_t B);
// The integer part, rounding toward minus infinity.
inline int32_t FixedFloor(TFixed F) { return F >> 16; }

// Points and rectangles.
inline TPoint Point(int32_t X, int32_t Y) { return TPoint{X, Y}; }
inline TFloatPoint FloatPoint(float X, float Y) { return TFloatPoint{X, Y}; }
inline TRect MakeRect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }
TRect MakeRect(const TFloatRect& FR, TRectRounding Rounding = rrClosest);
inline TFloatRect FloatRect(float L, float T, float R, float B) { return TFloatRect{L, T, R, B}; }
inline TFloatRect FloatRect(const TRect& R)
{
    return TFloatRect{static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Right),
                      static_cast<float>(R.Bottom)};
}
TRect SpanRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
TRect SpanRectX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2);
bool IntersectRect(TRect& Dst, const TRect& R1, const TRect& R2);
void InflateRect(TRect& R, int32_t Dx, int32_t Dy);
void OffsetRect(TRect& R, int32_t Dx, int32_t Dy);
bool IsRectEmpty(const TRect& R);
bool IsRectEmpty(const TFloatRect& FR);
bool PtInRect(const TRect& R, const TPoint& P);

// Gamma: entry i is the corrected weight of an 8-bit coverage i.
extern uint8_t GammaTable[256];
void SetGamma(float Gamma);
