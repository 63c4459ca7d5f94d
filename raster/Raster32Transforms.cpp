// 3 x 3 matrices, the affine and projective transformations, drawing through them by reverse mapping,
// and the transparent border.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <typeinfo>

#include "Raster32Blend.h"
#include "Raster32LowLevel.h"
#include "Raster32Parallel.h"
#include "Raster32TransformKernels.h"
#include "Raster32Transforms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Limits as doubles, so RoundToInt32 compares V without converting it.
constexpr double Int32Min = std::numeric_limits<int32_t>::min();
constexpr double Int32Max = std::numeric_limits<int32_t>::max();

// Round half to even into 32 bits; False for values that are not numbers. Out-of-range values are
// clamped, which keeps them outside every bitmap.
bool RoundToInt32(double V, int32_t& Result)
{
    // NaN has no position; callers treat false as no source pixel.
    if (std::isnan(V))
        return false;
    if (V <= Int32Min)
        Result = std::numeric_limits<int32_t>::min();
    else if (V >= Int32Max)
        Result = std::numeric_limits<int32_t>::max();
    else
        Result = static_cast<int32_t>(Round(V));
    return true;
}

int32_t RoundClamped(double V)
{
    int32_t r = 0;
    RoundToInt32(V, r);
    return r;
}

// The affine coefficients: a coefficient of 2^40 already maps every pixel of every bitmap out of range.
int64_t RoundCoefficient(double V)
{
    // NaN becomes 0 instead of reaching the integer conversion.
    if (std::isnan(V))
        return 0;
    constexpr double limit = static_cast<double>(int64_t(1) << 40);
    return static_cast<int64_t>(Round(std::clamp(V, -limit, limit)));
}

int32_t NarrowClamped(__int128 V)
{
    if (V < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (V > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(V);
}

}  // namespace

// ---- Matrices ----

const TFloatMatrix IdentityMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

float Det2x2(float a1, float a2, float b1, float b2)
{
    // Products are formed in double, so the 2 x 2 determinant is rounded to float only once.
    return static_cast<float>(static_cast<double>(a1) * b2 - static_cast<double>(b1) * a2);
}

float Det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3)
{
    // Expansion along the first entry of each triple; Determinant passes the matrix transposed,
    // which leaves the value unchanged.
    return static_cast<float>(static_cast<double>(a1) * Det2x2(b2, b3, c2, c3) -
                              static_cast<double>(b1) * Det2x2(a2, a3, c2, c3) +
                              static_cast<double>(c1) * Det2x2(a2, a3, b2, b3));
}

float Determinant(const TFloatMatrix& M)
{
    return Det3x3(M[0][0], M[0][1], M[0][2], M[1][0], M[1][1], M[1][2], M[2][0], M[2][1], M[2][2]);
}

void Adjoint(TFloatMatrix& M)
{
    // m(r, c) is row r, column c; the adjugate is the transposed matrix of cofactors.
    const TFloatMatrix s = M;
    // s is a copy because every set overwrites M while later cofactors still need the old values.
    auto m = [&s](int r, int c) { return s[c][r]; };
    auto set = [&M](int r, int c, float v) { M[c][r] = v; };
    set(0, 0, Det2x2(m(1, 1), m(1, 2), m(2, 1), m(2, 2)));
    set(0, 1, -Det2x2(m(0, 1), m(0, 2), m(2, 1), m(2, 2)));
    set(0, 2, Det2x2(m(0, 1), m(0, 2), m(1, 1), m(1, 2)));
    set(1, 0, -Det2x2(m(1, 0), m(1, 2), m(2, 0), m(2, 2)));
    set(1, 1, Det2x2(m(0, 0), m(0, 2), m(2, 0), m(2, 2)));
    set(1, 2, -Det2x2(m(0, 0), m(0, 2), m(1, 0), m(1, 2)));
    set(2, 0, Det2x2(m(1, 0), m(1, 1), m(2, 0), m(2, 1)));
    set(2, 1, -Det2x2(m(0, 0), m(0, 1), m(2, 0), m(2, 1)));
    set(2, 2, Det2x2(m(0, 0), m(0, 1), m(1, 0), m(1, 1)));
}

void ScaleMatrix(TFloatMatrix& M, float Factor)
{
    for (auto& column : M.M)
        for (float& v : column)
            v *= Factor;
}

void InvertMatrix(TFloatMatrix& M)
{
    const float d = Determinant(M);
    // A determinant below 0.00001 in size counts as singular: the matrix becomes the identity
    // instead of being divided by nearly zero.
    if (std::fabs(d) < 0.00001f) {
        M = IdentityMatrix;
        return;
    }
    Adjoint(M);
    ScaleMatrix(M, static_cast<float>(1.0 / d));
}

TFloatMatrix MultMatrix(const TFloatMatrix& M1, const TFloatMatrix& M2)
{
    TFloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = static_cast<float>(static_cast<double>(M1[0][j]) * M2[i][0] +
                                         static_cast<double>(M1[1][j]) * M2[i][1] +
                                         static_cast<double>(M1[2][j]) * M2[i][2]);
    return r;
}

TVector3f VectorTransform(const TFloatMatrix& M, const TVector3f& V)
{
    TVector3f r;
    // Column-vector product: component j sums row j of M times V, so with V[2] = 1 the third
    // column adds the translation.
    for (int j = 0; j < 3; ++j)
        r[static_cast<size_t>(j)] = static_cast<float>(static_cast<double>(M[0][j]) * V[0] +
                                                       static_cast<double>(M[1][j]) * V[1] +
                                                       static_cast<double>(M[2][j]) * V[2]);
    return r;
}

// ---- TTransformation ----

void TTransformation::SetSrcRect(const TFloatRect& Value)
{
    FSrcRect = Value;
    // Clears TransformValid so Transform calls PrepareTransform before the next drawing.
    TransformValid = false;
}

// The base methods throw EAbstractError; a transformation drawn through Transform must override
// them, as the affine and projective classes do.
bool TTransformation::ReverseTransformInt(int32_t, int32_t, int32_t&, int32_t&) { throw EAbstractError("Abstract Error"); }
bool TTransformation::ReverseTransformFixed(int32_t, int32_t, int32_t&, int32_t&) { throw EAbstractError("Abstract Error"); }
void TTransformation::PrepareTransform() { throw EAbstractError("Abstract Error"); }
TRect TTransformation::GetTransformedBounds() { throw EAbstractError("Abstract Error"); }

// ---- TAffineTransformation ----

namespace {

// The reverse mappings of both transformation kinds, inlined into the drawing loop by Transform.
struct TAffineMap {
    int64_t A, B, C, D, E, F;

    explicit TAffineMap(const TAffineTransformation& T) : A(T.A), B(T.B), C(T.C), D(T.D), E(T.E), F(T.F) {}

    // Products of coefficients and coordinates overflow 32 bits on large bitmaps and strong
    // reductions; they are formed in 128 bits and the result clamped.
    bool Int(int32_t X, int32_t Y, int32_t& SX, int32_t& SY) const
    {
        // Coefficients are 12-bit fixed point (scaled by 4096); adding 2047 before the floor shift
        // rounds to the nearest pixel, halves going down. Example: an inverse that only shifts by
        // 10.3 has C = 42189, and at X = Y = 0 the sum 44236 >> 12 gives 10.
        SX = NarrowClamped((static_cast<__int128>(A) * X + static_cast<__int128>(B) * Y + C + 2047) >> 12);
        SY = NarrowClamped((static_cast<__int128>(D) * X + static_cast<__int128>(E) * Y + F + 2047) >> 12);
        return true;
    }
    bool Fixed(int32_t X, int32_t Y, int32_t& SX, int32_t& SY) const
    {
        // Dropping 4 of the 12 fraction bits leaves 24.8 fixed point for bilinear sampling: the
        // same C gives (42189 + 7) >> 4 = 2637, which is 10 and 77/256.
        SX = NarrowClamped((static_cast<__int128>(A) * X + static_cast<__int128>(B) * Y + C + 7) >> 4);
        SY = NarrowClamped((static_cast<__int128>(D) * X + static_cast<__int128>(E) * Y + F + 7) >> 4);
        return true;
    }
};

struct TProjectiveMap {
    double M00, M10, M20, M01, M11, M21, M02, M12, M22;

    explicit TProjectiveMap(const TFloatMatrix& M)
        : M00(M[0][0]), M10(M[1][0]), M20(M[2][0]), M01(M[0][1]), M11(M[1][1]), M21(M[2][1]), M02(M[0][2]),
          M12(M[1][2]), M22(M[2][2])
    {
    }

    bool Map(int32_t X, int32_t Y, double Unit, int32_t& SX, int32_t& SY) const
    {
        // Coordinates and z are rounded to float before use, matching the single-precision matrix
        // they come from.
        const double x = static_cast<float>(X), y = static_cast<float>(Y);
        const float z = static_cast<float>(M02 * x + M12 * y + M22);
        // A z of 0 has no source point; ForSegment then leaves the pixel out.
        if (z == 0)
            return false;
        const double nx = (M00 * x + M10 * y + M20) * Unit;
        const double ny = (M01 * x + M11 * y + M21) * Unit;
        // Skips the division when the projective matrix is affine at this point.
        if (z == 1)
            return RoundToInt32(nx, SX) && RoundToInt32(ny, SY);
        // Unit 256 gives 24.8 fixed point for the bilinear path; Unit 1 gives whole pixels for
        // nearest.
        const double iz = static_cast<float>(1.0 / z);
        return RoundToInt32(nx * iz, SX) && RoundToInt32(ny * iz, SY);
    }
    bool Int(int32_t X, int32_t Y, int32_t& SX, int32_t& SY) const { return Map(X, Y, 1, SX, SY); }
    bool Fixed(int32_t X, int32_t Y, int32_t& SX, int32_t& SY) const { return Map(X, Y, 256, SX, SY); }
};

struct TVirtualMap {
    TTransformation* T;
    // Used for any other transformation class: each pixel costs a virtual call, and RunTransform
    // keeps this kind on one thread in row order.
    bool Int(int32_t X, int32_t Y, int32_t& SX, int32_t& SY) const { return T->ReverseTransformInt(X, Y, SX, SY); }
    bool Fixed(int32_t X, int32_t Y, int32_t& SX, int32_t& SY) const
    {
        return T->ReverseTransformFixed(X, Y, SX, SY);
    }
};

TRect BoundsOf(double MinX, double MinY, double MaxX, double MaxY)
{
    // Widened by half a pixel each way before rounding so partly covered pixels are included; e.g.
    // x from 2.3 to 5.2 gives columns 2 to 6 (1.8 and 5.7 rounded). A NaN corner yields 0 from
    // RoundClamped.
    return {RoundClamped(MinX - 0.5), RoundClamped(MinY - 0.5), RoundClamped(MaxX + 0.5), RoundClamped(MaxY + 0.5)};
}

}  // namespace

TAffineTransformation::TAffineTransformation() { Clear(); }

void TAffineTransformation::Clear()
{
    Matrix = IdentityMatrix;
    TransformValid = false;
}

void TAffineTransformation::Translate(float Dx, float Dy)
{
    TransformValid = false;
    // t is the identity with the shift in column 2; Matrix = t · Matrix applies it after what
    // Matrix already held.
    TFloatMatrix t = IdentityMatrix;
    t[2][0] = Dx;
    t[2][1] = Dy;
    Matrix = MultMatrix(t, Matrix);
}

void TAffineTransformation::Rotate(float Cx, float Cy, float Alpha)
{
    TransformValid = false;
    // A centre other than the origin is moved there, turned about and moved back, each step
    // multiplied on the left.
    const bool centred = Cx != 0 || Cy != 0;
    if (centred)
        Translate(-Cx, -Cy);
    const double a = static_cast<double>(Alpha) * std::numbers::pi / 180;
    const float s = static_cast<float>(std::sin(a));
    const float c = static_cast<float>(std::cos(a));
    TFloatMatrix r = IdentityMatrix;
    // These signs take (1, 0) to (cos, -sin): at 90 degrees it goes to (0, -1), counter-clockwise
    // on a y-down bitmap.
    r[0][0] = c;
    r[1][0] = s;
    r[0][1] = -s;
    r[1][1] = c;
    Matrix = MultMatrix(r, Matrix);
    if (centred)
        Translate(Cx, Cy);
}

void TAffineTransformation::PrepareTransform()
{
    TFloatMatrix m = Matrix;
    InvertMatrix(m);
    // The inverse is taken from a copy so Matrix keeps the forward map that GetTransformedBounds
    // uses; A, B, C give the source x and D, E, F the source y, each times 4096.
    A = RoundCoefficient(static_cast<double>(m[0][0]) * 4096);
    B = RoundCoefficient(static_cast<double>(m[1][0]) * 4096);
    C = RoundCoefficient(static_cast<double>(m[2][0]) * 4096);
    D = RoundCoefficient(static_cast<double>(m[0][1]) * 4096);
    E = RoundCoefficient(static_cast<double>(m[1][1]) * 4096);
    F = RoundCoefficient(static_cast<double>(m[2][1]) * 4096);
    TransformValid = true;
}

bool TAffineTransformation::ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY)
{
    return TAffineMap(*this).Int(DstX, DstY, SrcX, SrcY);
}

bool TAffineTransformation::ReverseTransformFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY)
{
    return TAffineMap(*this).Fixed(DstX, DstY, SrcX, SrcY);
}

TRect TAffineTransformation::GetTransformedBounds()
{
    // The forward Matrix is applied to the source rectangle's four corners; the box around them is
    // the destination area to scan.
    const TFloatRect& r = FSrcRect;
    const TVector3f corners[4] = {VectorTransform(Matrix, {r.Left, r.Top, 1}),
                                  VectorTransform(Matrix, {r.Right, r.Top, 1}),
                                  VectorTransform(Matrix, {r.Left, r.Bottom, 1}),
                                  VectorTransform(Matrix, {r.Right, r.Bottom, 1})};
    float minX = corners[0][0], maxX = minX, minY = corners[0][1], maxY = minY;
    for (const TVector3f& v : corners) {
        minX = std::min(minX, v[0]);
        maxX = std::max(maxX, v[0]);
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
    }
    return BoundsOf(minX, minY, maxX, maxY);
}

// ---- TProjectiveTransformation ----

void TProjectiveTransformation::SetX0(float Value) { FX0 = Value; TransformValid = false; }
void TProjectiveTransformation::SetX1(float Value) { FX1 = Value; TransformValid = false; }
void TProjectiveTransformation::SetX2(float Value) { FX2 = Value; TransformValid = false; }
void TProjectiveTransformation::SetX3(float Value) { FX3 = Value; TransformValid = false; }
void TProjectiveTransformation::SetY0(float Value) { FY0 = Value; TransformValid = false; }
void TProjectiveTransformation::SetY1(float Value) { FY1 = Value; TransformValid = false; }
void TProjectiveTransformation::SetY2(float Value) { FY2 = Value; TransformValid = false; }
void TProjectiveTransformation::SetY3(float Value) { FY3 = Value; TransformValid = false; }

void TProjectiveTransformation::PrepareTransform()
{
    // px and py are both 0 exactly when the corners form a parallelogram (X3 = X0 - X1 + X2),
    // which needs only an affine map of the unit square.
    const float px = FX0 - FX1 + FX2 - FX3;
    const float py = FY0 - FY1 + FY2 - FY3;
    TFloatMatrix q;
    if (px == 0 && py == 0) {
        // Unit-square corners (0,0), (1,0), (1,1) and (0,1) go to corners 0, 1, 2 and 3: e.g.
        // (1,1) gives X1 - X0 + X2 - X1 + X0 = X2.
        q[0][0] = FX1 - FX0;
        q[1][0] = FX2 - FX1;
        q[2][0] = FX0;
        q[0][1] = FY1 - FY0;
        q[1][1] = FY2 - FY1;
        q[2][1] = FY0;
        q[0][2] = 0;
        q[1][2] = 0;
        q[2][2] = 1;
    } else {
        const float dx1 = FX1 - FX2, dx2 = FX3 - FX2, dy1 = FY1 - FY2, dy2 = FY3 - FY2;
        // Otherwise the perspective terms g and h solve a 2 x 2 system by Cramer's rule, with den
        // as its determinant.
        const float den = static_cast<float>(static_cast<double>(dx1) * dy2 - static_cast<double>(dx2) * dy1);
        // A degenerate quadrilateral leaves q zero, which inverts to the identity.
        if (den != 0) {
            const float g = static_cast<float>((static_cast<double>(px) * dy2 - static_cast<double>(py) * dx2) / den);
            const float h = static_cast<float>((static_cast<double>(dx1) * py - static_cast<double>(dy1) * px) / den);
            q[0][0] = static_cast<float>(FX1 - FX0 + static_cast<double>(g) * FX1);
            q[1][0] = static_cast<float>(FX3 - FX0 + static_cast<double>(h) * FX3);
            q[2][0] = FX0;
            q[0][1] = static_cast<float>(FY1 - FY0 + static_cast<double>(g) * FY1);
            q[1][1] = static_cast<float>(FY3 - FY0 + static_cast<double>(h) * FY3);
            q[2][1] = FY0;
            q[0][2] = g;
            q[1][2] = h;
            q[2][2] = 1;
        }
    }
    // The source rectangle is moved to the origin and scaled to the unit square. One of no width or
    // height leaves the scale 0 (a singular matrix, so the identity) instead of dividing by zero;
    // Transform draws nothing for it.
    TFloatMatrix s = IdentityMatrix;
    const double w = static_cast<double>(FSrcRect.Right) - FSrcRect.Left;
    const double h = static_cast<double>(FSrcRect.Bottom) - FSrcRect.Top;
    s[0][0] = w != 0 ? static_cast<float>(1 / w) : 0.0f;
    s[1][1] = h != 0 ? static_cast<float>(1 / h) : 0.0f;
    TFloatMatrix t = IdentityMatrix;
    t[2][0] = -FSrcRect.Left;
    t[2][1] = -FSrcRect.Top;
    // Matrix becomes q · s · t: t moves the source rectangle to the origin, s scales it to the
    // unit square and q maps that to the quadrilateral; e.g. with SrcRect 0..100 the point (100,
    // 0) goes to (1, 0), then to (X1, Y1).
    Matrix = MultMatrix(MultMatrix(q, s), t);
    // Inverted in place: from here Matrix maps destination to source and is read directly by
    // TProjectiveMap.
    InvertMatrix(Matrix);
    TransformValid = true;
}

bool TProjectiveTransformation::ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY)
{
    // EMMS before the floating-point mapping clears MMX state a caller may have left from
    // blending.
    EMMS();
    return TProjectiveMap(Matrix).Int(DstX, DstY, SrcX, SrcY);
}

bool TProjectiveTransformation::ReverseTransformFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY)
{
    EMMS();
    return TProjectiveMap(Matrix).Fixed(DstX, DstY, SrcX, SrcY);
}

TRect TProjectiveTransformation::GetTransformedBounds()
{
    // The quadrilateral's own corners bound it, so no matrix is needed here.
    return BoundsOf(std::min({FX0, FX1, FX2, FX3}), std::min({FY0, FY1, FY2, FY3}), std::max({FX0, FX1, FX2, FX3}),
                    std::max({FY0, FY1, FY2, FY3}));
}

// ---- The bilinear blend ----

namespace transform_detail {

TColor32 BilinearPlain(TColor32 C00, TColor32 C10, TColor32 C01, TColor32 C11, uint32_t WX, uint32_t WY)
{
    // CombineReg takes its third argument as the weight of the first colour, so WX and WY are the
    // shares of the right and lower pixels: WX 0 keeps C00 and C01.
    return CombineReg(CombineReg(C00, C10, 255 - WX), CombineReg(C01, C11, 255 - WX), 255 - WY);
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Two colours as channel words, mixed as CombineReg mixes them: X by W, Y by 255 - W, where W is
// neither 0 nor 255. XY holds X in its low and Y in its high four words.
inline __m128i MixPair(__m128i XY, uint32_t W)
{
    // w holds W in the four low words and 255 - W in the four high ones, matching the X and Y
    // halves of XY.
    const __m128i w = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(W)), _mm_set1_epi16(static_cast<short>(255 - W)));
    // Each word stays below 255 * 255 + 128 = 65153, so the 16-bit multiply, add and logical shift
    // cannot overflow; each half is rounded by itself before the halves are added into the low
    // four words.
    const __m128i t = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(XY, w), _mm_set1_epi16(128)), 8);
    return _mm_add_epi16(t, _mm_srli_si128(t, 8));
}

// CombineReg over channel words: weight 255 keeps X, weight 0 keeps Y exactly.
inline __m128i CombinePair(__m128i XY, uint32_t W)
{
    // The end weights are handled apart: only the low four words carry the result, and the high
    // four are left as they are, which callers never read.
    if (W == 255)
        return XY;
    if (W == 0)
        return _mm_srli_si128(XY, 8);
    return MixPair(XY, W);
}

}  // namespace

TColor32 BilinearFast(const TColor32* Upper, const TColor32* Lower, uint32_t WX, uint32_t WY)
{
    const __m128i zero = _mm_setzero_si128();
    // Eight bytes, two adjacent pixels, are loaded per row and widened to words, so Upper[1] and
    // Lower[1] must be readable.
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Upper)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Lower)), zero);
    const uint32_t w = 255 - WX;
    // The two horizontal mixes become the low and high halves of one register for the vertical
    // mix.
    const __m128i rows = _mm_unpacklo_epi64(CombinePair(top, w), CombinePair(bottom, w));
    const __m128i r = CombinePair(rows, 255 - WY);
    // packus narrows the low four words back to bytes; the low 32 bits are the pixel.
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, zero)));
}

#else

TColor32 BilinearFast(const TColor32* Upper, const TColor32* Lower, uint32_t WX, uint32_t WY)
{
    return BilinearPlain(Upper[0], Upper[1], Lower[0], Lower[1], WX, WY);
}

#endif

}  // namespace transform_detail

// ---- Transform ----

namespace {

struct TTransformJob {
    TBitmap32* Dst;
    TBitmap32* Src;
    TRect SrcRectI;  // inclusive
    TRect DstRect;   // inclusive
    TDrawMode CombineOp;
    // Points at Src's OnPixelCombine and is called only for dmCustom, which Transform turns into
    // dmOpaque when no handler is set.
    const TPixelCombineEvent* Handler;
    uint32_t Master;
};

// The bilinear sample at the 24.8 position (FX, FY); False when there is none. On the left and top it
// starts one pixel outside the source (blending into OuterColor), on the right and bottom it stops
// one pixel inside.
inline bool BilinearSample(const TBitmap32& Src, const TRect& R, int32_t FX, int32_t FY, TColor32& Result)
{
    using namespace transform_detail;
    // FX and FY are 24.8: the high part is the pixel, the low byte the weight of the next one;
    // e.g. FX 2637 gives ix 10 and wx 77.
    const int32_t ix = FX >> 8, iy = FY >> 8;
    const uint32_t wx = static_cast<uint32_t>(FX & 255), wy = static_cast<uint32_t>(FY & 255);
    // Both neighbours lie strictly inside R, so the four pixels are read straight from memory, the
    // lower pair one Src width further on.
    if (R.Left < ix && ix < R.Right - 1 && R.Top < iy && iy < R.Bottom - 1) {
        const TColor32* p = Src.PixelPtr(ix, iy);
        Result = BilinearFast(p, p + Src.Width(), wx, wy);
        return true;
    }
    // Otherwise the band from one pixel left of and above R to its last column and row reads each
    // pixel through PixelS; anything further out has no sample.
    if (R.Left - 1 <= ix && ix < R.Right && R.Top - 1 <= iy && iy < R.Bottom) {
        Result = BilinearPlain(Src.PixelS(ix, iy), Src.PixelS(ix + 1, iy), Src.PixelS(ix, iy + 1),
                               Src.PixelS(ix + 1, iy + 1), wx, wy);
        return true;
    }
    return false;
}

// Source positions of the destination pixels X0..X1 (inclusive) of row Y, handed to Fn(x, sx, sy);
// pixels without a source point are left out.
template <bool Fixed, class TMap, class TFn>
inline void ForSegment(const TMap& Map, int32_t Y, int32_t X0, int32_t X1, TFn&& Fn)
{
    for (int32_t x = X0; x <= X1; ++x) {
        int32_t sx, sy;
        if (Fixed ? Map.Fixed(x, Y, sx, sy) : Map.Int(x, Y, sx, sy))
            Fn(x, sx, sy);
    }
}

// The affine map steps by A and D from pixel to pixel; 64 bits hold the sums whenever the
// coefficients and coordinates allow (checked once per drawing), else every pixel is mapped alone.
struct TAffineWalk {
    TAffineMap Map;
    bool Steps;
    // Src only feeds the prefetch, which is skipped when it is null.
    const TBitmap32* Src;
};

inline int32_t Clamp32(int64_t V)
{
    return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

template <bool Fixed, class TFn>
inline void ForSegment(const TAffineWalk& W, int32_t Y, int32_t X0, int32_t X1, TFn&& Fn)
{
    if (!W.Steps) {
        ForSegment<Fixed>(W.Map, Y, X0, X1, Fn);
        return;
    }
    // Coefficients stay 12-bit fixed point in both modes; only the final shift differs, with the
    // same bias as TAffineMap so stepped and per-pixel results agree.
    constexpr int shift = Fixed ? 4 : 12;
    constexpr int64_t bias = Fixed ? 7 : 2047;
    const TAffineMap& m = W.Map;
    // vx and vy start at the first pixel's unshifted sum and grow by A and D per pixel, replacing
    // two multiplications.
    int64_t vx = m.A * X0 + m.B * Y + m.C + bias;
    int64_t vy = m.D * X0 + m.E * Y + m.F + bias;
    // A turned picture reads its source across many rows at once, which the processor does not
    // foresee: the rows a few pixels ahead are asked for early.
    constexpr int ahead = 48;
    int64_t px = vx + ahead * m.A, py = vy + ahead * m.D;
    for (int32_t x = X0; x <= X1; ++x, vx += m.A, vy += m.D, px += m.A, py += m.D) {
        // Every fourth pixel, the whole-pixel source position 48 pixels ahead (always >> 12, the
        // coefficient scale) is checked against Src, and that pixel and the one below it, which a
        // bilinear read also needs, are prefetched.
        if (W.Src && (x & 3) == 0) {
            const int64_t sx = px >> 12, sy = py >> 12;
            if (sx >= 0 && sy >= 0 && sx < W.Src->Width() && sy + 1 < W.Src->Height()) {
                const TColor32* p = W.Src->PixelPtr(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
                __builtin_prefetch(p);
                __builtin_prefetch(p + W.Src->Width());
            }
        }
        // Clamping matches NarrowClamped, so positions far outside every bitmap stay outside.
        Fn(x, Clamp32(vx >> shift), Clamp32(vy >> shift));
    }
}

// Maps other than the affine one are used as they are and computed per pixel.
template <class TMap>
TMap Walker(const TMap& Map, const TRect&, const TBitmap32*)
{
    return Map;
}

TAffineWalk Walker(const TAffineMap& Map, const TRect& DstRect, const TBitmap32* Src)
{
    auto mag = [](int64_t V) { return static_cast<__int128>(V < 0 ? -V : V); };
    // One is added to the widest column because vx is advanced once more after the last pixel;
    // 4096 covers the bias, and a bound below 2^62 keeps every running sum inside 64 bits.
    const __int128 mx = std::max(mag(DstRect.Left), mag(DstRect.Right)) + 1;
    const __int128 my = std::max(mag(DstRect.Top), mag(DstRect.Bottom));
    const __int128 limit = static_cast<__int128>(1) << 62;
    const bool steps = mag(Map.A) * mx + mag(Map.B) * my + mag(Map.C) + 4096 < limit &&
                       mag(Map.D) * mx + mag(Map.E) * my + mag(Map.F) + 4096 < limit;
    return {Map, steps, Src};
}

// Draws the destination rows Lo..Hi-1 (counted from DstRect.Top) in column blocks of TileW pixels:
// the source area that a block of a turned picture reads stays in the caches.
template <bool Nearest, class TWalk>
void TransformRows(const TTransformJob& J, const TWalk& Walk, int32_t Lo, int32_t Hi, int32_t TileW)
{
    const TRect& s = J.SrcRectI;
    const TBitmap32& src = *J.Src;
    // Example: DstRect.Left 0, Right 299 and TileW 128 give blocks 0..127, 128..255 and 256..299;
    // each block runs through all rows Lo..Hi-1 before the next.
    for (int32_t x0 = J.DstRect.Left; x0 <= J.DstRect.Right; x0 += TileW) {
        // Summed in 64 bits so a block near INT32_MAX cannot wrap.
        const int32_t x1 = std::min<int64_t>(J.DstRect.Right, static_cast<int64_t>(x0) + TileW - 1);
        for (int32_t y = J.DstRect.Top + Lo; y < J.DstRect.Top + Hi; ++y) {
            TColor32* row = J.Dst->ScanLine(y);
            // put applies the draw mode to one destination pixel; pixels without a source sample
            // never reach it.
            auto put = [&](int32_t x, TColor32 c) {
                switch (J.CombineOp) {
                case dmOpaque:
                    row[x] = c;
                    break;
                case dmBlend:
                    BlendMemEx(c, row[x], J.Master);
                    break;
                case dmCustom:
                    (*J.Handler)(c, row[x], J.Master);
                    break;
                }
            };
            if constexpr (Nearest) {
                ForSegment<false>(Walk, y, x0, x1, [&](int32_t x, int32_t sx, int32_t sy) {
                    // Nearest reads only points inside the inclusive source rectangle; others
                    // leave the destination pixel untouched.
                    if (sx >= s.Left && sx <= s.Right && sy >= s.Top && sy <= s.Bottom)
                        put(x, src.Pixel(sx, sy));
                });
            } else {
                ForSegment<true>(Walk, y, x0, x1, [&](int32_t x, int32_t fx, int32_t fy) {
                    TColor32 c;
                    if (BilinearSample(src, s, fx, fy, c))
                        put(x, c);
                });
            }
        }
        // Stops at the last block instead of adding TileW, which could overflow x0 at the right
        // end of the range.
        if (x1 == J.DstRect.Right)
            break;
    }
}

template <class TMap>
void RunTransform(const TTransformJob& J, const TMap& Map, bool Nearest)
{
    const int32_t rows = J.DstRect.Bottom - J.DstRect.Top + 1;
    const int32_t width = J.DstRect.Right - J.DstRect.Left + 1;
    const auto walk = Walker(Map, J.DstRect, J.Src);
    // Rows (and blocks) in any order only where no pixel read was written before and no handler
    // or transformation of another kind can see the order; otherwise whole rows from the top.
    const bool free = J.Dst != J.Src && J.CombineOp != dmCustom && !std::is_same_v<TMap, TVirtualMap>;
    // Without free drawing one block spans the whole width, so rows are drawn whole, from the top,
    // in order.
    const int32_t tileW = free ? 128 : width;
    auto body = [&](int32_t Lo, int32_t Hi) {
        if (Nearest)
            TransformRows<true>(J, walk, Lo, Hi, tileW);
        else
            TransformRows<false>(J, walk, Lo, Hi, tileW);
    };
    // ParallelFor gets the row count and eight times the width as the row figure.
    if (free)
        ParallelFor(rows, static_cast<int64_t>(width) * 8, body);
    else
        body(0, rows);
}

}  // namespace

void Transform(TBitmap32* Dst, TBitmap32* Src, TTransformation* T)
{
    if (Dst == nullptr || Src == nullptr || T == nullptr)
        return;
    // A projective source rectangle without width or height maps nothing (its scale divides by zero).
    if (auto* p = dynamic_cast<TProjectiveTransformation*>(T)) {
        if (p->SrcRect().Right - p->SrcRect().Left == 0 || p->SrcRect().Bottom - p->SrcRect().Top == 0)
            return;
    }
    // Preparation is lazy: the setters shown clear TransformValid, and the next drawing rebuilds
    // the coefficients.
    if (!T->TransformValid)
        T->PrepareTransform();
    TTransformJob job{Dst, Src, {}, {}, Src->DrawMode(), &Src->OnPixelCombine, Src->MasterAlpha()};
    // A custom mode without a handler draws as a plain copy.
    if (job.CombineOp == dmCustom && !Src->OnPixelCombine)
        job.CombineOp = dmOpaque;
    // An empty source has nothing to sample.
    if (Src->Empty())
        return;
    // The source rectangle is rounded to whole pixels (rrClosest) and cut to Src's inclusive
    // bounds; the destination box is cut to Dst's the same way.
    IntersectRect(job.SrcRectI, MakeRect(T->SrcRect(), rrClosest), TRect{0, 0, Src->Width() - 1, Src->Height() - 1});
    IntersectRect(job.DstRect, T->GetTransformedBounds(), TRect{0, 0, Dst->Width() - 1, Dst->Height() - 1});
    if (IsRectEmpty(job.DstRect))
        return;
    const bool nearest = Src->StretchFilter() == sfNearest;
    try {
        // Exact type tests: the two known classes get inlined maps, while a subclass of either,
        // which may override the reverse mapping, goes through the virtual calls.
        if (typeid(*T) == typeid(TAffineTransformation))
            RunTransform(job, TAffineMap(static_cast<TAffineTransformation&>(*T)), nearest);
        else if (typeid(*T) == typeid(TProjectiveTransformation))
            RunTransform(job, TProjectiveMap(static_cast<TProjectiveTransformation&>(*T).Matrix), nearest);
        else
            RunTransform(job, TVirtualMap{T}, nearest);
    } catch (...) {
        EMMS();
        throw;
    }
    EMMS();
    // Changed is signalled once after all rows, and not when an exception escapes.
    Dst->Changed();
}

void SetBorderTransparent(TBitmap32* Bitmap, const TRect& R)
{
    if (Bitmap == nullptr || Bitmap->Empty())
        return;
    int32_t l = R.Left, r = R.Right, t = R.Top, b = R.Bottom;
    // TestClip narrows the inclusive edges to the bitmap; a false result for either axis leaves
    // the bitmap unchanged.
    if (!TestClip(l, r, Bitmap->Width()) || !TestClip(t, b, Bitmap->Height()))
        return;
    // Clears only the alpha byte and keeps the colour; clearing twice changes nothing, so a
    // rectangle one row or column wide is handled too.
    auto clear = [Bitmap](int32_t x, int32_t y) { Bitmap->SetPixel(x, y, Bitmap->Pixel(x, y) & 0x00FFFFFFu); };
    for (int32_t x = l; x <= r; ++x) {
        clear(x, t);
        clear(x, b);
    }
    // The side columns skip the top and bottom rows, whose pixels the loop above already cleared.
    for (int32_t y = t + 1; y < b; ++y) {
        clear(l, y);
        clear(r, y);
    }
    Bitmap->Changed();
}
