// Copying rectangles between 32-bit bitmaps (same size or resampled), and drawing a bitmap through an
// affine or projective transformation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Classes.h"
#include "Raster32.h"
#include "SysUtils.h"

class ETransformError : public Exception {
    using Exception::Exception;
};

// ---- Block and stretch transfers ----

// Copies SrcRect of Src to Dst with its top-left corner at (DstX, DstY), drawing only inside DstClip.
void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& DstClip, TBitmap32* Src,
                   const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack = {});

// Maps SrcRect of Src onto DstRect of Dst, drawing only inside DstClip.
void StretchTransfer(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src,
                     const TRect& SrcRect, TStretchFilter StretchFilter, TDrawMode CombineOp,
                     const TPixelCombineEvent& CombineCallBack = {});

// One source position of a resampling cluster and its weight in 1/256.
struct TClusterEntry {
    int32_t Pos = 0;
    int32_t Weight = 0;
    friend bool operator==(const TClusterEntry&, const TClusterEntry&) = default;
};
// The weighted source positions of one destination column (or row); the weights add up to 256.
using TCluster = std::vector<TClusterEntry>;
// One cluster per destination column (or row) of the clip.
using TMappingTable = std::vector<TCluster>;

// The resampling weights of one axis: destination DstLo..DstHi (clipped to ClipLo..ClipHi) from
// source SrcLo..SrcHi.
TMappingTable BuildMappingTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                                int32_t SrcHi, TStretchFilter Filter);

// The filters' kernels and support widths.
float FilterKernel(TStretchFilter Filter, float X);
float FilterWidth(TStretchFilter Filter);

// ---- Geometric transformations ----

// 3 x 3 single-precision matrix indexed [column][row].
struct TFloatMatrix {
    float M[3][3] = {};
    float* operator[](int Column) { return M[Column]; }
    const float* operator[](int Column) const { return M[Column]; }
};
using TVector3f = std::array<float, 3>;

extern const TFloatMatrix IdentityMatrix;

float Det2x2(float a1, float a2, float b1, float b2);
float Det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3);
float Determinant(const TFloatMatrix& M);
void Adjoint(TFloatMatrix& M);
void ScaleMatrix(TFloatMatrix& M, float Factor);
// A nearly singular matrix (abs(determinant) < 0.00001) becomes the identity.
void InvertMatrix(TFloatMatrix& M);
// Applying the product applies M2 first, then M1.
TFloatMatrix MultMatrix(const TFloatMatrix& M1, const TFloatMatrix& M2);
TVector3f VectorTransform(const TFloatMatrix& M, const TVector3f& V);

class TTransformation : public TObject {
public:
    std::string ClassName() const override { return "TTransformation"; }

    const TFloatRect& SrcRect() const { return FSrcRect; }
    void SetSrcRect(const TFloatRect& Value);
    // False whenever something changed since the last preparation.
    bool TransformValid = false;

    // The source pixel of a destination pixel; False when the transformation gives none.
    virtual bool ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY);
    // The same as 24.8 fixed-point values (256 = one pixel).
    virtual bool ReverseTransformFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY);
    virtual void PrepareTransform();
    virtual TRect GetTransformedBounds();

protected:
    TFloatRect FSrcRect;
};

// Rotations about a centre and translations; the reverse mapping works in integers scaled by 4096.
class TAffineTransformation : public TTransformation {
public:
    TAffineTransformation();
    std::string ClassName() const override { return "TAffineTransformation"; }

    void Clear();
    // The translation happens after what the matrix already does.
    void Translate(float Dx, float Dy);
    // A positive angle (degrees) turns the picture counter-clockwise on the screen.
    void Rotate(float Cx, float Cy, float Alpha);

    bool ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
    bool ReverseTransformFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
    void PrepareTransform() override;
    TRect GetTransformedBounds() override;

    // The inverse matrix scaled by 4096, filled by PrepareTransform. 64 bits wide: the translation of a
    // bitmap more than 2^19 pixels across does not fit 32 bits once scaled.
    int64_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
    // The forward transformation.
    TFloatMatrix Matrix;
};

// Maps the source rectangle onto the quadrilateral of corners 0 (top-left) to 3 (bottom-left).
class TProjectiveTransformation : public TTransformation {
public:
    std::string ClassName() const override { return "TProjectiveTransformation"; }

    float X0() const { return FX0; }
    float X1() const { return FX1; }
    float X2() const { return FX2; }
    float X3() const { return FX3; }
    float Y0() const { return FY0; }
    float Y1() const { return FY1; }
    float Y2() const { return FY2; }
    float Y3() const { return FY3; }
    void SetX0(float Value);
    void SetX1(float Value);
    void SetX2(float Value);
    void SetX3(float Value);
    void SetY0(float Value);
    void SetY1(float Value);
    void SetY2(float Value);
    void SetY3(float Value);

    bool ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
    bool ReverseTransformFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
    void PrepareTransform() override;
    TRect GetTransformedBounds() override;

    // After preparation the inverse mapping, from destination to source.
    TFloatMatrix Matrix;

private:
    float FX0 = 0, FX1 = 0, FX2 = 0, FX3 = 0, FY0 = 0, FY1 = 0, FY2 = 0, FY3 = 0;
};

// Draws Src into Dst through T by reverse mapping, with Src's drawing mode, combiner, master alpha and
// filter (nearest, or bilinear for every other filter).
void Transform(TBitmap32* Dst, TBitmap32* Src, TTransformation* T);

// Clears the alpha of the outline of the inclusive rectangle R, clipped to the bitmap.
void SetBorderTransparent(TBitmap32* Bitmap, const TRect& R);
