#pragma once
// Moving pixels between bitmaps: the block and stretch transfers with their
// filters (Gfx32_Transfers.cpp, with the vector rows of the bilinear stretch
// in Gfx32_BilinearRows.cpp), and the affine and projective transformations
// with TransformBitmap (Gfx32_Transforms.cpp).
#include <array>
#include <cstdint>
#include <vector>

#include "gfx32/Gfx32.h"

VELMORA_DECLARE_EXCEPTION(ETransformError, Exception)

// ---------------------------------------------------------------------------
// Transfers

// One source position feeding a destination column or row, with its weight.
struct TClusterEntry {
  int32_t Pos = 0;
  int32_t Weight = 0;
  friend bool operator==(const TClusterEntry&, const TClusterEntry&) = default;
};
using TCluster = std::vector<TClusterEntry>;
// One cluster per destination column (or row).
using TMappingTable = std::vector<TCluster>;

using TFilterKernel = double (*)(double x);
double StretchBoxKernel(double x);     // 1 on (-0.5, 0.5]
double StretchLinearKernel(double x);  // triangle on [-1, 1)
double StretchSplineKernel(double x);  // cubic B-spline on (-2, 2)
// The kernels by filter: box, linear, linear, spline.
extern const TFilterKernel StretchFilterKernels[4];

// "Destination bitmap is nil or empty" / "Source bitmap is nil or empty".
void CheckBitmaps(TBitmap32* Dst, TBitmap32* Src);
// False for an empty rectangle, True for one inside Src, else raises
// "Source rectangle is invalid".
bool CheckSrcRect(TBitmap32* Src, const TRect& SrcRect);

// Copies SrcRect of Src to (DstX, DstY) of Dst, combining by DrawMode with
// Src's master alpha. Clipped to both bitmaps; Dst's Changed is not called.
void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                   const TPixelCombineEvent& OnPixelCombine = nullptr);
// Scales SrcRect of Src into DstRect of Dst with StretchFilter.
void StretchTransfer(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TStretchFilter StretchFilter,
                     TDrawMode DrawMode, const TPixelCombineEvent& OnPixelCombine = nullptr);

void StretchNearestOpaque(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect);
void StretchNearestBlend(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                         const TPixelCombineEvent& OnPixelCombine);
// The destination pixels inside Skip (of Dst) are left as they are, for a
// caller that covers them afterwards; every other pixel is the one the
// whole stretch gives.
void StretchBilinear(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                     const TPixelCombineEvent& OnPixelCombine, const TRect& Skip = TRect());
// The weight clusters of the resampler for one axis: DstSize destination
// pixels from the source span SrcLo .. SrcHi of a source SrcSize long.
TMappingTable MakeWeightTable(int32_t DstSize, int32_t SrcSize, int32_t SrcLo, int32_t SrcHi,
                              TStretchFilter Filter);

// ---------------------------------------------------------------------------
// Matrices: 3 x 3 Single, element (row r, column c) at [c][r]; points are
// column vectors (x, y, 1) multiplied from the right.

using TFloatMatrix = std::array<std::array<float, 3>, 3>;
using TVector3f = std::array<float, 3>;
extern const TFloatMatrix IdentityMatrix;

float MatrixDeterminant(const TFloatMatrix& M);
void MatrixAdjoint(TFloatMatrix& M);
void MatrixScale(TFloatMatrix& M, float Factor);
// M := its inverse; the identity when |determinant| < 1e-5.
void MatrixInvert(TFloatMatrix& M);
TFloatMatrix MatrixMultiply(const TFloatMatrix& M1, const TFloatMatrix& M2);
TVector3f MatrixTransformVector(const TFloatMatrix& M, const TVector3f& V);

// ---------------------------------------------------------------------------
// Transformations

class TTransformation : public TObject {
 public:
  const TFloatRectRec& SrcRect() const { return FSrcRect; }
  void SetSrcRect(const TFloatRectRec& Value);
  bool Prepared() const { return FPrepared; }

  virtual void MapDestToSourceInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) = 0;
  // 24.8 fixed point.
  virtual void MapDestToSourceFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) = 0;
  virtual void PrepareTransform() = 0;
  virtual TRect GetTransformedBounds() = 0;

 protected:
  TFloatRectRec FSrcRect;
  bool FPrepared = false;
};

class TAffineTransformation : public TTransformation {
 public:
  TAffineTransformation();
  void Clear();
  // Alpha in degrees; a positive angle turns counter-clockwise on the screen.
  void Rotate(float Cx, float Cy, float Alpha);
  void Scale(float Sx, float Sy);
  void Skew(float Fx, float Fy);
  void Translate(float Dx, float Dy);

  void MapDestToSourceInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
  void MapDestToSourceFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
  void PrepareTransform() override;
  TRect GetTransformedBounds() override;

  // The reverse mapping in 20.12 fixed point, valid while Prepared.
  int32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
  // The forward matrix.
  TFloatMatrix Matrix = IdentityMatrix;
};

// Maps SrcRect onto the quadrilateral (X0, Y0) top-left, (X1, Y1) top-right,
// (X2, Y2) bottom-right, (X3, Y3) bottom-left.
class TProjectiveTransformation : public TTransformation {
 public:
  float X0() const { return FX[0]; }
  float X1() const { return FX[1]; }
  float X2() const { return FX[2]; }
  float X3() const { return FX[3]; }
  float Y0() const { return FY[0]; }
  float Y1() const { return FY[1]; }
  float Y2() const { return FY[2]; }
  float Y3() const { return FY[3]; }
  void SetX0(float Value) { SetCorner(FX[0], Value); }
  void SetX1(float Value) { SetCorner(FX[1], Value); }
  void SetX2(float Value) { SetCorner(FX[2], Value); }
  void SetX3(float Value) { SetCorner(FX[3], Value); }
  void SetY0(float Value) { SetCorner(FY[0], Value); }
  void SetY1(float Value) { SetCorner(FY[1], Value); }
  void SetY2(float Value) { SetCorner(FY[2], Value); }
  void SetY3(float Value) { SetCorner(FY[3], Value); }

  // Where the denominator is 0 the outputs are left as they are.
  void MapDestToSourceInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
  void MapDestToSourceFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
  // Raises ETransformError for a quadrilateral without a projective mapping.
  void PrepareTransform() override;
  TRect GetTransformedBounds() override;

  // The reverse mapping, valid while Prepared.
  TFloatMatrix Matrix = IdentityMatrix;

 private:
  void SetCorner(float& Corner, float Value) {
    Corner = Value;
    FPrepared = false;
  }
  float FX[4] = {0, 0, 0, 0};
  float FY[4] = {0, 0, 0, 0};
};

// Draws Src onto Dst through Transformation, by Src's draw mode, master alpha
// and stretch filter (sfNearest samples the nearest pixel, the others
// interpolate bilinearly); Dst's Changed follows. A nil or empty Src or Dst
// draws nothing and signals nothing. The only error is that of preparing a
// projective transformation whose corners form no quadrilateral
// (ETransformError, see TProjectiveTransformation::PrepareTransform).
void TransformBitmap(TBitmap32* Dst, TBitmap32* Src, TTransformation* Transformation);

// Alpha 0 on the outline of R (edges inclusive, clipped to the bitmap).
void SetBorderTransparent(TBitmap32* Bitmap, TRect R);
