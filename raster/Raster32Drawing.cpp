// Drawing primitives of the 32-bit bitmap: blended and anti-aliased pixels, runs, the stipple,
// Bresenham and anti-aliased stippled lines, filled, framed and bevelled rectangles.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Raster32.h"
#include "Raster32Blend.h"
#include "SysUtils.h"

namespace {

inline int Clamp255(int64_t Value) { return Value < 0 ? 0 : Value > 255 ? 255 : static_cast<int>(Value); }

// Anti-aliased plot at a 24.8 position: the four pixels around it get C mixed in by their
// gamma-corrected share of the coverage. Pixels outside the bitmap are skipped, which is also
// exactly what the clipped form promises (its positions never lie further out than one pixel).
void PlotXT(TBitmap32& B, int32_t X, int32_t Y, TColor32 C)
{
    TColor32* bits = B.Bits();
    if (bits == nullptr)
        return;
    const int w = B.Width();
    const int h = B.Height();
    const uint32_t fx = static_cast<uint32_t>(X) & 255u;
    const uint32_t fy = static_cast<uint32_t>(Y) & 255u;
    const int32_t x = X >> 8;
    const int32_t y = Y >> 8;
    const uint32_t a = C >> 24;
    const uint32_t wx0 = a * GammaTable[255 - fx];
    const uint32_t wx1 = a * GammaTable[fx];
    const uint32_t wy0 = GammaTable[255 - fy];
    const uint32_t wy1 = GammaTable[fy];
    auto put = [&](int64_t px, int64_t py, uint32_t weight) {
        if (px >= 0 && px < w && py >= 0 && py < h)
            CombineMem(C, bits[py * w + px], weight);
    };
    put(x, y, (wx0 * wy0) >> 16);
    put(int64_t{x} + 1, y, (wx1 * wy0) >> 16);
    put(int64_t{x} + 1, int64_t{y} + 1, (wx1 * wy1) >> 16);
    put(x, int64_t{y} + 1, (wx0 * wy1) >> 16);
}

// The anti-aliased stippled stroke shared by the unclipped and the clipped fixed-point line: one
// sample per pixel of length, then the remaining fraction with its share of the alpha at the
// midpoint between the last sample and the end. 64-bit throughout: 16.16 sums and differences of
// far-apart points do not fit in 32 bits.
void StrokeX(TBitmap32& B, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, bool L)
{
    const int64_t dx = X2 - X1;
    const int64_t dy = Y2 - Y1;
    X1 += 127;
    Y1 += 127;
    X2 += 127;
    Y2 += 127;
    int64_t n = Round(std::hypot(static_cast<double>(dx), static_cast<double>(dy)));
    if (L)
        n += 65536;
    if (n < 256)
        return;
    const int64_t count = n >> 16;
    int64_t sx = dx;
    int64_t sy = dy;
    if (count > 0) {
        sx = Round(static_cast<double>(dx) / static_cast<double>(n) * 65536.0);
        sy = Round(static_cast<double>(dy) / static_cast<double>(n) * 65536.0);
        for (int64_t i = 0; i < count; ++i) {
            PlotXT(B, static_cast<int32_t>(X1 >> 8), static_cast<int32_t>(Y1 >> 8), B.GetStippleColor());
            EMMS();
            X1 += sx;
            Y1 += sy;
        }
    }
    TColor32 c = B.GetStippleColor();
    const uint64_t alpha = (static_cast<uint64_t>(c >> 24) * static_cast<uint64_t>(n - count * 65536)) >> 16;
    c = (c & 0x00FFFFFFu) | (static_cast<TColor32>(alpha) << 24);
    PlotXT(B, static_cast<int32_t>((X1 + X2 - sx) >> 9), static_cast<int32_t>((Y1 + Y2 - sy) >> 9), c);
    EMMS();
}

// A float coordinate as 16.16, saturated to the representable range (NaN counts as 0), so that
// far-away or invalid corners cannot wrap around to the other side.
TFixed FixedSat(float S)
{
    if (std::isnan(S))
        return 0;
    const double v = static_cast<double>(S) * 65536.0;
    if (v >= 2147483647.0)
        return std::numeric_limits<TFixed>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<TFixed>::min();
    return Fixed(S);
}

}  // namespace

// ---- Pixels ----

void TBitmap32::SetPixelT(int X, int Y, TColor32 Value)
{
    if (FBits == nullptr || X < 0 || X >= FWidth || Y < 0 || Y >= FHeight)
        return;
    BlendMem(Value, *PixelPtr(X, Y));
    EMMS();
}

void TBitmap32::SetPixelXT(int32_t X, int32_t Y, TColor32 Value) { PlotXT(*this, X, Y, Value); }

void TBitmap32::SetPixelXTS(int32_t X, int32_t Y, TColor32 Value)
{
    if (X < -256 || Y < -256 || (X >> 8) >= FWidth || (Y >> 8) >= FHeight)
        return;
    PlotXT(*this, X, Y, Value);
}

// ---- Runs ----

void TBitmap32::HorzLine(int X1, int Y, int X2, TColor32 Value)
{
    if (FBits == nullptr || Y < 0 || Y >= FHeight)
        return;
    const int64_t a = std::max<int64_t>(X1, 0);
    const int64_t b = std::min<int64_t>(X2, FWidth - 1);
    if (b >= a)
        FillLongword(PixelPtr(static_cast<int>(a), Y), static_cast<int>(b - a + 1), Value);
}

void TBitmap32::HorzLineS(int X1, int Y, int X2, TColor32 Value)
{
    if (Y >= 0 && Y < FHeight && TestClip(X1, X2, FWidth))
        HorzLine(X1, Y, X2, Value);
}

void TBitmap32::HorzLineT(int X1, int Y, int X2, TColor32 Value)
{
    if (FBits == nullptr || Y < 0 || Y >= FHeight)
        return;
    const int64_t a = std::max<int64_t>(X1, 0);
    const int64_t b = std::min<int64_t>(X2, FWidth - 1);
    TColor32* p = ScanLine(Y);
    for (int64_t x = a; x <= b; ++x)
        BlendMem(Value, p[x]);
    EMMS();
}

void TBitmap32::HorzLineTS(int X1, int Y, int X2, TColor32 Value)
{
    if (Y >= 0 && Y < FHeight && TestClip(X1, X2, FWidth))
        HorzLineT(X1, Y, X2, Value);
}

namespace {

// Visits the pixels of column X from Y1 down to Y2 that lie inside a Width x Height block.
template <class TVisit> void VisitColumn(TColor32* Bits, int Width, int Height, int X, int Y1, int Y2, TVisit Visit)
{
    if (Bits == nullptr || X < 0 || X >= Width)
        return;
    const int64_t a = std::max<int64_t>(Y1, 0);
    const int64_t b = std::min<int64_t>(Y2, Height - 1);
    const ptrdiff_t stride = Width;
    TColor32* p = Bits + a * stride + X;
    for (int64_t y = a; y <= b; ++y, p += stride)
        Visit(*p);
}

}  // namespace

void TBitmap32::VertLine(int X, int Y1, int Y2, TColor32 Value)
{
    VisitColumn(FBits, FWidth, FHeight, X, Y1, Y2, [Value](TColor32& P) { P = Value; });
}

void TBitmap32::VertLineS(int X, int Y1, int Y2, TColor32 Value)
{
    if (X >= 0 && X < FWidth && TestClip(Y1, Y2, FHeight))
        VertLine(X, Y1, Y2, Value);
}

void TBitmap32::VertLineT(int X, int Y1, int Y2, TColor32 Value)
{
    VisitColumn(FBits, FWidth, FHeight, X, Y1, Y2, [Value](TColor32& P) { BlendMem(Value, P); });
    EMMS();
}

void TBitmap32::VertLineTS(int X, int Y1, int Y2, TColor32 Value)
{
    if (X >= 0 && X < FWidth && TestClip(Y1, Y2, FHeight))
        VertLineT(X, Y1, Y2, Value);
}

namespace {

// A stippled run from A1 to A2 (either direction) along a line of Length pixels, the first of which
// is First and the next Stride further. It clips without losing the pattern's phase: whatever lies
// outside the bitmap still advances the counter, so a run looks the same whether or not it is clipped.
void StippleRun(TBitmap32& B, int A1, int A2, int Length, TColor32* First, int64_t Stride)
{
    const int64_t last = Length - 1;
    int64_t a1 = A1;
    int64_t a2 = A2;
    if ((a1 < 0 && a2 < 0) || (a1 > last && a2 > last)) {
        B.AdvanceStippleCounter(static_cast<float>(std::llabs(a2 - a1) + 1));
        return;
    }
    if (a1 < 0) {
        B.AdvanceStippleCounter(static_cast<float>(-a1));
        a1 = 0;
    } else if (a1 > last) {
        B.AdvanceStippleCounter(static_cast<float>(a1 - last));
        a1 = last;
    }
    int64_t excess = 0;
    if (a2 < 0) {
        excess = -a2;
        a2 = 0;
    } else if (a2 > last) {
        excess = a2 - last;
        a2 = last;
    }
    const int64_t step = a2 >= a1 ? 1 : -1;
    for (int64_t a = a1;; a += step) {
        BlendMem(B.GetStippleColor(), First[a * Stride]);
        EMMS();
        if (a == a2)
            break;
    }
    if (excess > 0)
        B.AdvanceStippleCounter(static_cast<float>(excess));
}

}  // namespace

void TBitmap32::HorzLineTSP(int X1, int Y, int X2)
{
    if (Empty() || Y < 0 || Y >= FHeight)
        return;
    StippleRun(*this, X1, X2, FWidth, ScanLine(Y), 1);
}

void TBitmap32::VertLineTSP(int X, int Y1, int Y2)
{
    if (Empty() || X < 0 || X >= FWidth)
        return;
    StippleRun(*this, Y1, Y2, FHeight, FBits + X, FWidth);
}

// ---- Stipple ----

void TBitmap32::SetStipple(const TArrayOfColor32& NewStipple)
{
    StipplePattern = NewStipple;
    StippleCounter = 0;
}

void TBitmap32::AdvanceStippleCounter(float LengthPixels)
{
    const float d = LengthPixels * StippleStep;
    const size_t len = StipplePattern.size();
    if (len == 0 || d == 0)
        return;
    StippleCounter = StippleCounter + d;
    if (!std::isfinite(StippleCounter)) {
        StippleCounter = 0;
        return;
    }
    const double l = static_cast<double>(len);
    StippleCounter = static_cast<float>(StippleCounter - std::floor(StippleCounter / l) * l);
}

TColor32 TBitmap32::GetStippleColor()
{
    const size_t len = StipplePattern.size();
    if (len == 0)
        return 0xFF000000u;
    const float l = static_cast<float>(len);
    float c = StippleCounter;
    // A counter far outside the pattern (a huge or invalid step) is first brought near it, so
    // that the wrapping below always ends.
    if (!std::isfinite(c))
        c = 0;
    else if (c >= 4 * l || c < -4 * l)
        c = static_cast<float>(c - std::floor(static_cast<double>(c) / len) * len);
    while (c >= l)
        c -= l;
    while (c < 0)
        c += l;
    // A counter a hair below 0 comes back as exactly l in single precision: that is 0 again, not an
    // entry past the last one.
    if (c >= l)
        c = 0;
    const int64_t i = Round(static_cast<double>(c) - 0.5);
    const int64_t w = 255 - Round((static_cast<double>(c) - static_cast<double>(i)) * 255.0);
    const size_t j = static_cast<size_t>(i) + 1 >= len ? 0 : static_cast<size_t>(i) + 1;
    TColor32 result;
    if (w == 255)
        result = StipplePattern[static_cast<size_t>(i)];
    else
        result = CombineReg(StipplePattern[static_cast<size_t>(i)], StipplePattern[j], static_cast<uint32_t>(w));
    EMMS();
    StippleCounter = c + StippleStep;
    return result;
}

// ---- Lines ----

namespace {

// Bresenham along the major axis a (length Da, direction Sa) with the minor axis b. Only the steps
// whose pixel lies inside the bitmap are visited: the error term at the first of them comes from
// its closed form, e_k = T_k - m_k x Da with T_k = (Da shr 1) + k x Db and m_k = floor((T_k - 1) / Da)
// minor steps taken, so the pixels are exactly those of the full walk while far-away end points
// cost nothing. Put(a, b) writes one pixel.
template <class TPut>
void Bresenham(int64_t A1, int64_t B1, int64_t Sa, int64_t Sb, int64_t Da, int64_t Db, int64_t SizeA, int64_t SizeB,
               TPut Put)
{
    int64_t klo = 0;
    int64_t khi = Da - 1;
    if (Sa > 0) {
        klo = std::max(klo, -A1);
        khi = std::min(khi, SizeA - 1 - A1);
    } else {
        klo = std::max(klo, A1 - (SizeA - 1));
        khi = std::min(khi, A1);
    }
    if (klo > khi)
        return;
    const __int128 t = static_cast<__int128>(Da >> 1) + static_cast<__int128>(klo) * Db;
    const int64_t m = t >= 1 ? static_cast<int64_t>((t - 1) / Da) : 0;
    int64_t e = static_cast<int64_t>(t - static_cast<__int128>(m) * Da);
    int64_t a = A1 + Sa * klo;
    int64_t b = B1 + Sb * m;
    for (int64_t k = klo; k <= khi; ++k) {
        if (b >= 0 && b < SizeB)
            Put(a, b);
        else if ((Sb > 0) == (b >= SizeB))
            break;  // moving further away from the bitmap
        a += Sa;
        e += Db;
        if (e > Da) {
            b += Sb;
            e -= Da;
        }
    }
}

}  // namespace

void TBitmap32::Line(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L)
{
    const int64_t dx = int64_t{X2} - X1;
    const int64_t dy = int64_t{Y2} - Y1;
    if (FBits != nullptr) {
        if (dx == 0) {
            if (dy > 0)
                VertLine(X1, Y1, Y2 - 1, Value);
            else if (dy < 0)
                VertLine(X1, Y2 + 1, Y1, Value);
        } else if (dy == 0) {
            if (X2 > X1)
                HorzLine(X1, Y1, X2 - 1, Value);
            else
                HorzLine(X2 + 1, Y1, X1, Value);
        } else {
            const int64_t sx = dx > 0 ? 1 : -1;
            const int64_t sy = dy > 0 ? 1 : -1;
            const int64_t adx = dx * sx;
            const int64_t ady = dy * sy;
            TColor32* bits = FBits;
            const int64_t w = FWidth;
            if (adx > ady)
                Bresenham(X1, Y1, sx, sy, adx, ady, FWidth, FHeight,
                          [&](int64_t x, int64_t y) { bits[y * w + x] = Value; });
            else
                Bresenham(Y1, X1, sy, sx, ady, adx, FHeight, FWidth,
                          [&](int64_t y, int64_t x) { bits[y * w + x] = Value; });
        }
        // The walk ends on the end point itself (a one-step diagonal too).
        if (L && X2 >= 0 && X2 < FWidth && Y2 >= 0 && Y2 < FHeight)
            SetPixel(X2, Y2, Value);
    }
    AreaChanged(SpanRect(X1, Y1, X2, Y2));
}

void TBitmap32::LineS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L)
{
    if (Empty())
        return;
    if (ClipLine(X1, Y1, X2, Y2, 0, 0, FWidth - 1, FHeight - 1))
        Line(X1, Y1, X2, Y2, Value, L);
}

void TBitmap32::MoveTo(int X, int Y)
{
    FPenPosX = X;
    FPenPosY = Y;
}

void TBitmap32::LineToS(int X, int Y)
{
    LineS(FPenPosX, FPenPosY, X, Y, PenColor, false);
    FPenPosX = X;
    FPenPosY = Y;
}

void TBitmap32::LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L)
{
    TRect r = SpanRectX(X1, Y1, X2, Y2);
    InflateRect(r, 2, 2);
    StrokeX(*this, X1, Y1, X2, Y2, L);
    AreaChanged(r);
}

void TBitmap32::LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L)
{
    // The clipping box runs from -1.0 to Width, Height; in 16.16 that bound exceeds 32 bits from
    // 32768 pixels on, where no coordinate can reach it anyway.
    const int64_t maxX = std::min<int64_t>(int64_t{FWidth} << 16, std::numeric_limits<int32_t>::max());
    const int64_t maxY = std::min<int64_t>(int64_t{FHeight} << 16, std::numeric_limits<int32_t>::max());
    int32_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
    auto pixels = [](int64_t Dx, int64_t Dy) {
        return std::hypot(static_cast<double>(Dx) / 65536.0, static_cast<double>(Dy) / 65536.0);
    };
    if (!ClipLine(x1, y1, x2, y2, -65536, -65536, static_cast<int32_t>(maxX), static_cast<int32_t>(maxY))) {
        AdvanceStippleCounter(static_cast<float>(pixels(int64_t{x2} - x1, int64_t{y2} - y1) - (L ? 1 : 0)));
        return;
    }
    const bool startMoved = x1 != X1 || y1 != Y1;
    const bool endMoved = x2 != X2 || y2 != Y2;
    if (endMoved)
        L = true;
    const int64_t limX = (int64_t{FWidth} << 16) - 0x20000;
    const int64_t limY = (int64_t{FHeight} << 16) - 0x20000;
    auto within = [](int64_t V, int64_t Lim) { return V > 0 && V < Lim; };
    if (within(x1, limX) && within(x2, limX) && within(y1, limY) && within(y2, limY)) {
        LineXP(x1, y1, x2, y2, L);
        return;
    }
    TRect r = SpanRectX(x1, y1, x2, y2);
    InflateRect(r, 1, 1);
    if (startMoved)
        AdvanceStippleCounter(static_cast<float>(pixels(int64_t{x1} - X1, int64_t{y1} - Y1)));
    StrokeX(*this, x1, y1, x2, y2, L);
    if (endMoved)
        AdvanceStippleCounter(static_cast<float>(pixels(int64_t{X2} - x2, int64_t{Y2} - y2) - 1));
    AreaChanged(r);
}

void TBitmap32::LineFSP(float X1, float Y1, float X2, float Y2, bool L)
{
    LineXSP(FixedSat(X1), FixedSat(Y1), FixedSat(X2), FixedSat(Y2), L);
}

// ---- Rectangles ----

void TBitmap32::FillRect(int X1, int Y1, int X2, int Y2, TColor32 Value)
{
    if (FBits != nullptr) {
        const int x1 = std::max(X1, 0);
        const int x2 = std::min(X2, FWidth);
        const int y1 = std::max(Y1, 0);
        const int y2 = std::min(Y2, FHeight);
        if (x2 > x1)
            for (int y = y1; y < y2; ++y)
                FillLongword(PixelPtr(x1, y), x2 - x1, Value);
    }
    AreaChanged(MakeRect(X1, Y1, X2, Y2));
}

namespace {
// The acceptance test of the clipped rectangles: non-empty and overlapping the bitmap.
inline bool Overlaps(int X1, int Y1, int X2, int Y2, int W, int H)
{
    return X1 < X2 && Y1 < Y2 && X1 < W && Y1 < H && X2 >= 1 && Y2 >= 1;
}
}  // namespace

void TBitmap32::FillRectS(int X1, int Y1, int X2, int Y2, TColor32 Value)
{
    if (!Overlaps(X1, Y1, X2, Y2, FWidth, FHeight))
        return;
    FillRect(std::max(X1, 0), std::max(Y1, 0), std::min(X2, FWidth), std::min(Y2, FHeight), Value);
}

void TBitmap32::FrameRectS(int X1, int Y1, int X2, int Y2, TColor32 Value)
{
    if (!Overlaps(X1, Y1, X2, Y2, FWidth, FHeight))
        return;
    HorzLineS(X1, Y1, X2 - 1, Value);
    if (Y2 - 1 > Y1)
        HorzLineS(X1, Y2 - 1, X2 - 1, Value);
    if (Y2 - 2 >= Y1 + 1) {
        VertLineS(X1, Y1 + 1, Y2 - 2, Value);
        if (X2 - 1 > X1)
            VertLineS(X2 - 1, Y1 + 1, Y2 - 2, Value);
    }
    AreaChanged(MakeRect(X1, Y1, X2, Y2));
}

// Clockwise from the top-left corner, so the pattern runs on around the corners.
void TBitmap32::FrameRectTSP(int X1, int Y1, int X2, int Y2)
{
    if (!Overlaps(X1, Y1, X2, Y2, FWidth, FHeight))
        return;
    if (X2 - 1 == X1 && Y2 - 1 == Y1) {
        SetPixelT(X1, Y1, GetStippleColor());
    } else if (X2 - 1 == X1) {
        VertLineTSP(X1, Y1, Y2 - 1);
    } else if (Y2 - 1 == Y1) {
        HorzLineTSP(X1, Y1, X2 - 1);
    } else {
        HorzLineTSP(X1, Y1, X2 - 2);
        VertLineTSP(X2 - 1, Y1, Y2 - 2);
        HorzLineTSP(X2 - 1, Y2 - 1, X1 + 1);
        VertLineTSP(X1, Y2 - 1, Y1 + 1);
    }
    AreaChanged(MakeRect(X1, Y1, X2, Y2));
}

void TBitmap32::RaiseRectTS(int X1, int Y1, int X2, int Y2, int Contrast)
{
    if (!Overlaps(X1, Y1, X2, Y2, FWidth, FHeight))
        return;
    const int64_t c = Contrast;
    if (c != 0) {
        TColor32 light;
        TColor32 dark;
        if (c > 0) {
            light = SetAlpha(0xFFFFFFFFu, Clamp255(c * 512 / 100));
            dark = SetAlpha(0xFF000000u, Clamp255(c * 255 / 100));
        } else {
            light = SetAlpha(0xFF000000u, Clamp255(-c * 255 / 100));
            dark = SetAlpha(0xFFFFFFFFu, Clamp255(-c * 512 / 100));
        }
        HorzLineTS(X1, Y1, X2 - 1, light);
        HorzLineTS(X1, Y2 - 1, X2 - 1, dark);
        VertLineTS(X1, Y1 + 1, Y2 - 2, light);
        VertLineTS(X2 - 1, Y1 + 1, Y2 - 2, dark);
    }
    AreaChanged(MakeRect(X1, Y1, X2, Y2));
}
