// Colours, fixed point, rectangles, the gamma table and the integer helpers.
#include <cmath>
#include <cstdlib>

#include "Raster32DrawingEx.h"
#include "Raster32LowLevel.h"
#include "Raster32Types.h"
#include "SysUtils.h"

// Zero-initialised until SetGamma fills it, so every entry reads 0 before the first call.
uint8_t GammaTable[256];

TColor32 Color32(TColor WinColor)
{
    // ColorToRGB yields $00BBGGRR; red and blue swap places and alpha becomes 255, e.g. $000000FF
    // (red) becomes $FFFF0000.
    const uint32_t v = ColorToRGB(WinColor);
    return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

TColor32 Color32(int R, int G, int B, int A)
{
    // Each argument is masked to its low 8 bits, so out-of-range values wrap instead of clamping:
    // 256 gives 0 and -1 gives 255.
    return (static_cast<uint32_t>(A & 0xFF) << 24) | (static_cast<uint32_t>(R & 0xFF) << 16) |
           (static_cast<uint32_t>(G & 0xFF) << 8) | static_cast<uint32_t>(B & 0xFF);
}

TColor32 Gray32(int Intensity, int Alpha)
{
    const uint32_t i = static_cast<uint32_t>(Intensity & 0xFF);
    return (static_cast<uint32_t>(Alpha & 0xFF) << 24) | (i << 16) | (i << 8) | i;
}

int Intensity(TColor32 Color)
{
    // The weights 61 + 174 + 21 add up to 256, so white gives (255 * 256) >> 8 = 255 and the
    // result stays within 0..255.
    return static_cast<int>((RedComponent(Color) * 61 + GreenComponent(Color) * 174 + BlueComponent(Color) * 21) >> 8);
}

TColor32 SetAlpha(TColor32 Color, int NewAlpha)
{
    return (Color & 0x00FFFFFFu) | (static_cast<uint32_t>(Clamp(NewAlpha)) << 24);
}

TColor WinColor(TColor32 C)
{
    // Undoes Color32(TColor): red and blue swap back and alpha is dropped.
    return MakeColor(static_cast<int32_t>(((C >> 16) & 0xFF) | (C & 0xFF00) | ((C & 0xFF) << 16)));
}

TFixed Fixed(float S)
{
    // Rounds to the nearest 1/65536, e.g. 1.5 becomes 98304.
    return static_cast<TFixed>(Round(static_cast<double>(S) * 65536.0));
}

TFixed FixedDiv(int32_t A, int32_t B)
{
    // The shift is done in 64 bits so that any 32-bit A fits; the quotient truncates toward zero,
    // e.g. FixedDiv(1, 4) = 16384. B must not be zero.
    return static_cast<TFixed>((static_cast<int64_t>(A) << 16) / B);
}

TRect MakeRect(const TFloatRect& FR, TRectRounding Rounding)
{
    TRect r;
    switch (Rounding) {
    case rrClosest:
        r = {static_cast<int32_t>(Round(FR.Left)), static_cast<int32_t>(Round(FR.Top)),
             static_cast<int32_t>(Round(FR.Right)), static_cast<int32_t>(Round(FR.Bottom))};
        break;
    case rrOutside:
        // Smallest integer rectangle that covers FR, e.g. 0.2..3.7 becomes 0..4.
        r = {static_cast<int32_t>(std::floor(FR.Left)), static_cast<int32_t>(std::floor(FR.Top)),
             static_cast<int32_t>(std::ceil(FR.Right)), static_cast<int32_t>(std::ceil(FR.Bottom))};
        break;
    case rrInside:
        r = {static_cast<int32_t>(std::ceil(FR.Left)), static_cast<int32_t>(std::ceil(FR.Top)),
             static_cast<int32_t>(std::floor(FR.Right)), static_cast<int32_t>(std::floor(FR.Bottom))};
        // ceil and floor cross when FR is narrower than a pixel, e.g. 0.2..0.8 gives Left 1 and
        // Right 0; Right is raised to Left, leaving an empty rectangle.
        if (r.Right < r.Left)
            r.Right = r.Left;
        if (r.Bottom < r.Top)
            r.Bottom = r.Top;
        break;
    }
    return r;
}

TRect SpanRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    // The pixel at the largest coordinate has no exclusive edge beyond it: the edge stays there.
    auto after = [](int32_t V) { return V == INT32_MAX ? V : V + 1; };
    // Corners may come in any order and are inclusive, e.g. SpanRect(5, 2, 1, 7) gives {1, 2, 6,
    // 8}.
    return {X1 < X2 ? X1 : X2, Y1 < Y2 ? Y1 : Y2, after(X1 > X2 ? X1 : X2), after(Y1 > Y2 ? Y1 : Y2)};
}

TRect SpanRectX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2)
{
    // The shift floors, so -0.5 (-32768) lands in pixel -1.
    return SpanRect(X1 >> 16, Y1 >> 16, X2 >> 16, Y2 >> 16);
}

bool IntersectRect(TRect& Dst, const TRect& R1, const TRect& R2)
{
    TRect r{R1.Left > R2.Left ? R1.Left : R2.Left, R1.Top > R2.Top ? R1.Top : R2.Top,
            R1.Right < R2.Right ? R1.Right : R2.Right, R1.Bottom < R2.Bottom ? R1.Bottom : R2.Bottom};
    // Rectangles that only touch give a zero-width result and still return true; on failure Dst is
    // set to all zeros.
    if (r.Right >= r.Left && r.Bottom >= r.Top) {
        Dst = r;
        return true;
    }
    Dst = TRect{};
    return false;
}

void InflateRect(TRect& R, int32_t Dx, int32_t Dy)
{
    R.Left -= Dx;
    R.Top -= Dy;
    R.Right += Dx;
    R.Bottom += Dy;
}

void OffsetRect(TRect& R, int32_t Dx, int32_t Dy)
{
    R.Left += Dx;
    R.Right += Dx;
    R.Top += Dy;
    R.Bottom += Dy;
}

bool IsRectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// Written with negations so that NaN edges count as empty.
bool IsRectEmpty(const TFloatRect& FR) { return !(FR.Right > FR.Left) || !(FR.Bottom > FR.Top); }

bool PtInRect(const TRect& R, const TPoint& P)
{
    return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

void SetGamma(float Gamma)
{
    // Entry i is 255 * (i / 255)^Gamma rounded, so a Gamma of 1 gives i itself.
    for (int i = 0; i < 256; ++i)
        GammaTable[i] = static_cast<uint8_t>(Round(255.0 * std::pow(i / 255.0, static_cast<double>(Gamma))));
}

int32_t MulDiv(int32_t Multiplicand, int32_t Multiplier, int32_t Divisor)
{
    // -1 is returned both for a zero divisor and for a quotient that does not fit.
    if (Divisor == 0)
        return -1;
    // The XOR of the three values is negative exactly when an odd number of them are negative.
    const bool negative = ((Multiplicand ^ Multiplier ^ Divisor) < 0);
    const uint64_t a = static_cast<uint64_t>(std::llabs(Multiplicand));
    const uint64_t b = static_cast<uint64_t>(std::llabs(Multiplier));
    const uint64_t d = static_cast<uint64_t>(std::llabs(Divisor));
    const uint64_t product = a * b;
    // Rejects, before dividing, products whose quotient would be about 2^31 or more.
    if (2 * (product >> 32) >= d)
        return -1;
    uint64_t q = product / d;
    const uint64_t r = product % d;
    // Halves round away from zero: MulDiv(1, 3, 2) = 2 and MulDiv(-1, 3, 2) = -2.
    if (2 * r >= d)
        ++q;
    // A negative result may reach magnitude 2^31, which is INT32_MIN.
    if (q > (negative ? UINT64_C(0x80000000) : UINT64_C(0x7FFFFFFF)))
        return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

namespace {

// MulDiv on 64-bit operands: differences of 32-bit coordinates need 33 bits. Same rounding (halves
// away from zero); the quotients ClipLine asks for always fit, so no overflow answer is needed.
int64_t MulDiv64(int64_t Multiplicand, int64_t Multiplier, int64_t Divisor)
{
    const bool negative = ((Multiplicand < 0) != (Multiplier < 0)) != (Divisor < 0);
    const unsigned __int128 product = static_cast<unsigned __int128>(Multiplicand < 0 ? -Multiplicand : Multiplicand) *
                                      static_cast<unsigned __int128>(Multiplier < 0 ? -Multiplier : Multiplier);
    const unsigned __int128 d = static_cast<unsigned __int128>(Divisor < 0 ? -Divisor : Divisor);
    unsigned __int128 q = product / d;
    if (2 * (product % d) >= d)
        ++q;
    return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

}  // namespace

bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t MinX, int32_t MinY, int32_t MaxX,
              int32_t MaxY)
{
    // Worked in 64 bits: end points far apart (or on opposite ends of the 32-bit range) have
    // differences that 32 bits cannot hold. Where they can, the results are those of 32-bit MulDiv.
    // A moved point lies between the two end points, so it fits in 32 bits again.
    int64_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
    // Bits: 1 left of MinX, 2 right of MaxX, 4 above MinY, 8 below MaxY.
    auto outcode = [&](int64_t X, int64_t Y) {
        int c = 0;
        if (X < MinX)
            c |= 1;
        else if (X > MaxX)
            c |= 2;
        if (Y < MinY)
            c |= 4;
        else if (Y > MaxY)
            c |= 8;
        return c;
    };
    auto xbits = [&](int64_t X) { return X < MinX ? 1 : X > MaxX ? 2 : 0; };
    int c1 = outcode(x1, y1), c2 = outcode(x2, y2);
    // Both points lie beyond the same edge, so nothing is visible and the points are left
    // unchanged.
    if (c1 & c2)
        return false;
    if ((c1 | c2) == 0)
        return true;
    bool result = true;
    // A point beyond the top or bottom slides along the line onto that edge, then only its x bits
    // are recomputed. y2 - y1 cannot be 0 here, because equal y values beyond an edge share a bit
    // and were rejected above. For example, (-10,-10)-(10,10) in 0..5 becomes (0,0)-(5,5).
    if (c1 & 12) {
        const int64_t yb = (c1 & 4) ? MinY : MaxY;
        x1 = x1 + MulDiv64(yb - y1, x2 - x1, y2 - y1);
        y1 = yb;
        c1 = xbits(x1);
    }
    if (c2 & 12) {
        const int64_t yb = (c2 & 4) ? MinY : MaxY;
        x2 = x2 + MulDiv64(yb - y2, x2 - x1, y2 - y1);
        y2 = yb;
        c2 = xbits(x2);
    }
    // Both points can still be beyond the same side after the vertical step; the partly moved
    // points are written back anyway.
    if (c1 & c2) {
        result = false;
    } else if ((c1 | c2) != 0) {
        // x2 - x1 is non-zero here for the same reason y2 - y1 was above.
        if (c1 != 0) {
            const int64_t xb = (c1 == 1) ? MinX : MaxX;
            y1 = y1 + MulDiv64(xb - x1, y2 - y1, x2 - x1);
            x1 = xb;
        }
        if (c2 != 0) {
            const int64_t xb = (c2 == 1) ? MinX : MaxX;
            y2 = y2 + MulDiv64(xb - x2, y2 - y1, x2 - x1);
            x2 = xb;
        }
    }
    X1 = static_cast<int32_t>(x1);
    Y1 = static_cast<int32_t>(y1);
    X2 = static_cast<int32_t>(x2);
    Y2 = static_cast<int32_t>(y2);
    return result;
}
