#include "gfx32/Gfx32_Transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <typeinfo>
#include <vector>

#include "gfx32/Gfx32_Lanes.h"

#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"

// ---------------------------------------------------------------------------
// Matrices

const TFloatMatrix IdentityMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

namespace gfx32_transforms_cpp {
// Round to the nearest integer (halves to even) with values beyond 32 bits
// giving INT32_MIN, far outside any bitmap, instead of an error: the
// projective mapping produces such values near its horizon.
inline int32_t RoundToPosition(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return INT32_MIN;
#if GFX32_LANES_SSE2
  // The conversion rounds by the current mode, to nearest with halves to
  // even, as Round does.
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return Round(v);
#endif
}

// Element (row r, column c).
inline float& At(TFloatMatrix& M, int r, int c) { return M[c][r]; }
inline float At(const TFloatMatrix& M, int r, int c) { return M[c][r]; }
inline double Det2(double a, double b, double c, double d) { return a * d - b * c; }
}  // namespace gfx32_transforms_cpp

float MatrixDeterminant(const TFloatMatrix& M) {
  using gfx32_transforms_cpp::At;
  using gfx32_transforms_cpp::Det2;
  return static_cast<float>(At(M, 0, 0) * Det2(At(M, 1, 1), At(M, 1, 2), At(M, 2, 1), At(M, 2, 2)) -
                            At(M, 0, 1) * Det2(At(M, 1, 0), At(M, 1, 2), At(M, 2, 0), At(M, 2, 2)) +
                            At(M, 0, 2) * Det2(At(M, 1, 0), At(M, 1, 1), At(M, 2, 0), At(M, 2, 1)));
}

void MatrixAdjoint(TFloatMatrix& M) {
  using gfx32_transforms_cpp::At;
  const TFloatMatrix S = M;
  // Cofactor of (r, c), stored transposed at (c, r).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = r == 0 ? 1 : 0, r2 = r == 2 ? 1 : 2;
      const int c1 = c == 0 ? 1 : 0, c2 = c == 2 ? 1 : 2;
      const double minor = gfx32_transforms_cpp::Det2(At(S, r1, c1), At(S, r1, c2), At(S, r2, c1), At(S, r2, c2));
      At(M, c, r) = static_cast<float>(((r + c) % 2 == 0) ? minor : -minor);
    }
}

void MatrixScale(TFloatMatrix& M, float Factor) {
  for (auto& col : M)
    for (float& v : col) v *= Factor;
}

void MatrixInvert(TFloatMatrix& M) {
  const float d = MatrixDeterminant(M);
  if (std::fabs(d) < 1e-5f) {
    M = IdentityMatrix;
    return;
  }
  MatrixAdjoint(M);
  MatrixScale(M, 1.0f / d);
}

TFloatMatrix MatrixMultiply(const TFloatMatrix& M1, const TFloatMatrix& M2) {
  using gfx32_transforms_cpp::At;
  TFloatMatrix R{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += static_cast<double>(At(M1, r, k)) * At(M2, k, c);
      At(R, r, c) = static_cast<float>(s);
    }
  return R;
}

TVector3f MatrixTransformVector(const TFloatMatrix& M, const TVector3f& V) {
  using gfx32_transforms_cpp::At;
  TVector3f R{};
  for (int r = 0; r < 3; ++r)
    R[r] = static_cast<float>(static_cast<double>(At(M, r, 0)) * V[0] + static_cast<double>(At(M, r, 1)) * V[1] +
                              static_cast<double>(At(M, r, 2)) * V[2]);
  return R;
}

// ---------------------------------------------------------------------------
// Transformations

void TTransformation::SetSrcRect(const TFloatRectRec& Value) {
  FSrcRect = Value;
  FPrepared = false;
}

TAffineTransformation::TAffineTransformation() { Clear(); }

void TAffineTransformation::Clear() {
  Matrix = IdentityMatrix;
  FPrepared = false;
}

void TAffineTransformation::Rotate(float Cx, float Cy, float Alpha) {
  using gfx32_transforms_cpp::At;
  const bool centred = Cx != 0 || Cy != 0;
  if (centred) Translate(-Cx, -Cy);
  const double a = static_cast<double>(Alpha) * std::numbers::pi / 180.0;
  const float S = static_cast<float>(std::sin(a)), Co = static_cast<float>(std::cos(a));
  TFloatMatrix R = IdentityMatrix;
  At(R, 0, 0) = Co;
  At(R, 0, 1) = S;
  At(R, 1, 0) = -S;
  At(R, 1, 1) = Co;
  Matrix = MatrixMultiply(R, Matrix);
  if (centred) Translate(Cx, Cy);
  FPrepared = false;
}

void TAffineTransformation::Scale(float Sx, float Sy) {
  using gfx32_transforms_cpp::At;
  TFloatMatrix S = IdentityMatrix;
  At(S, 0, 0) = Sx;
  At(S, 1, 1) = Sy;
  Matrix = MatrixMultiply(S, Matrix);
  FPrepared = false;
}

void TAffineTransformation::Skew(float Fx, float Fy) {
  using gfx32_transforms_cpp::At;
  TFloatMatrix K = IdentityMatrix;
  At(K, 0, 1) = Fx;
  At(K, 1, 0) = Fy;
  Matrix = MatrixMultiply(K, Matrix);
  FPrepared = false;
}

void TAffineTransformation::Translate(float Dx, float Dy) {
  using gfx32_transforms_cpp::At;
  TFloatMatrix T = IdentityMatrix;
  At(T, 0, 2) = Dx;
  At(T, 1, 2) = Dy;
  Matrix = MatrixMultiply(T, Matrix);
  FPrepared = false;
}

void TAffineTransformation::PrepareTransform() {
  using gfx32_transforms_cpp::At;
  TFloatMatrix I = Matrix;
  MatrixInvert(I);
  A = Round(At(I, 0, 0) * 4096.0);
  B = Round(At(I, 0, 1) * 4096.0);
  C = Round(At(I, 0, 2) * 4096.0);
  D = Round(At(I, 1, 0) * 4096.0);
  E = Round(At(I, 1, 1) * 4096.0);
  F = Round(At(I, 1, 2) * 4096.0);
  FPrepared = true;
}

void TAffineTransformation::MapDestToSourceInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
  const int64_t x = static_cast<int64_t>(DstX) * A + static_cast<int64_t>(DstY) * B + C + 2047;
  const int64_t y = static_cast<int64_t>(DstX) * D + static_cast<int64_t>(DstY) * E + F + 2047;
  SrcX = static_cast<int32_t>(x >> 12);
  SrcY = static_cast<int32_t>(y >> 12);
}

void TAffineTransformation::MapDestToSourceFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
  // 20.12 to 24.8, rounded.
  const int64_t x = static_cast<int64_t>(DstX) * A + static_cast<int64_t>(DstY) * B + C + 7;
  const int64_t y = static_cast<int64_t>(DstX) * D + static_cast<int64_t>(DstY) * E + F + 7;
  SrcX = static_cast<int32_t>(x >> 4);
  SrcY = static_cast<int32_t>(y >> 4);
}

TRect TAffineTransformation::GetTransformedBounds() {
  const TFloatRectRec& R = FSrcRect;
  const float xs[2] = {R.Left, R.Right}, ys[2] = {R.Top, R.Bottom};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool first = true;
  for (float yv : ys)
    for (float xv : xs) {
      const TVector3f p = MatrixTransformVector(Matrix, TVector3f{xv, yv, 1.0f});
      if (first) {
        minX = maxX = p[0];
        minY = maxY = p[1];
        first = false;
      } else {
        minX = std::min<double>(minX, p[0]);
        maxX = std::max<double>(maxX, p[0]);
        minY = std::min<double>(minY, p[1]);
        maxY = std::max<double>(maxY, p[1]);
      }
    }
  return TRect(Round(minX - 0.5), Round(minY - 0.5), Round(maxX + 0.5), Round(maxY + 0.5));
}

void TProjectiveTransformation::PrepareTransform() {
  using gfx32_transforms_cpp::At;
  const double X0 = FX[0], X1 = FX[1], X2 = FX[2], X3 = FX[3];
  const double Y0 = FY[0], Y1 = FY[1], Y2 = FY[2], Y3 = FY[3];
  const double px = X0 - X1 + X2 - X3, py = Y0 - Y1 + Y2 - Y3;
  TFloatMatrix M{};
  if (px == 0 && py == 0) {
    // A parallelogram: an affine mapping.
    At(M, 0, 0) = static_cast<float>(X1 - X0);
    At(M, 0, 1) = static_cast<float>(X2 - X1);
    At(M, 0, 2) = static_cast<float>(X0);
    At(M, 1, 0) = static_cast<float>(Y1 - Y0);
    At(M, 1, 1) = static_cast<float>(Y2 - Y1);
    At(M, 1, 2) = static_cast<float>(Y0);
    At(M, 2, 0) = 0;
    At(M, 2, 1) = 0;
  } else {
    const double dx1 = X1 - X2, dx2 = X3 - X2, dy1 = Y1 - Y2, dy2 = Y3 - Y2;
    const double del = dx1 * dy2 - dx2 * dy1;
    if (del == 0)
      throw ETransformError("The corners do not form a quadrilateral that a projective transformation can map to");
    const double g = (px * dy2 - py * dx2) / del, h = (py * dx1 - px * dy1) / del;
    At(M, 0, 0) = static_cast<float>(X1 - X0 + g * X1);
    At(M, 0, 1) = static_cast<float>(X3 - X0 + h * X3);
    At(M, 0, 2) = static_cast<float>(X0);
    At(M, 1, 0) = static_cast<float>(Y1 - Y0 + g * Y1);
    At(M, 1, 1) = static_cast<float>(Y3 - Y0 + h * Y3);
    At(M, 1, 2) = static_cast<float>(Y0);
    At(M, 2, 0) = static_cast<float>(g);
    At(M, 2, 1) = static_cast<float>(h);
  }
  At(M, 2, 2) = 1;
  TFloatMatrix S = IdentityMatrix;
  At(S, 0, 0) = 1.0f / (FSrcRect.Right - FSrcRect.Left);
  At(S, 1, 1) = 1.0f / (FSrcRect.Bottom - FSrcRect.Top);
  M = MatrixMultiply(M, S);
  TFloatMatrix T = IdentityMatrix;
  At(T, 0, 2) = -FSrcRect.Left;
  At(T, 1, 2) = -FSrcRect.Top;
  M = MatrixMultiply(M, T);
  MatrixInvert(M);
  Matrix = M;
  FPrepared = true;
}

void TProjectiveTransformation::MapDestToSourceInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
  using gfx32_transforms_cpp::At;
  EndMMX();
  const TFloatMatrix& M = Matrix;
  float z = static_cast<float>(static_cast<double>(At(M, 2, 0)) * DstX + static_cast<double>(At(M, 2, 1)) * DstY +
                               At(M, 2, 2));
  if (z == 0) return;
  const double sx = static_cast<double>(At(M, 0, 0)) * DstX + static_cast<double>(At(M, 0, 1)) * DstY + At(M, 0, 2);
  const double sy = static_cast<double>(At(M, 1, 0)) * DstX + static_cast<double>(At(M, 1, 1)) * DstY + At(M, 1, 2);
  if (z == 1) {
    SrcX = gfx32_transforms_cpp::RoundToPosition(sx);
    SrcY = gfx32_transforms_cpp::RoundToPosition(sy);
    return;
  }
  z = 1.0f / z;
  SrcX = gfx32_transforms_cpp::RoundToPosition(sx * z);
  SrcY = gfx32_transforms_cpp::RoundToPosition(sy * z);
}

void TProjectiveTransformation::MapDestToSourceFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
  using gfx32_transforms_cpp::At;
  EndMMX();
  const TFloatMatrix& M = Matrix;
  float z = static_cast<float>(static_cast<double>(At(M, 2, 0)) * DstX + static_cast<double>(At(M, 2, 1)) * DstY +
                               At(M, 2, 2));
  if (z == 0) return;
  const double sx = static_cast<double>(At(M, 0, 0)) * DstX + static_cast<double>(At(M, 0, 1)) * DstY + At(M, 0, 2);
  const double sy = static_cast<double>(At(M, 1, 0)) * DstX + static_cast<double>(At(M, 1, 1)) * DstY + At(M, 1, 2);
  if (z == 1) {
    SrcX = gfx32_transforms_cpp::RoundToPosition(sx * 256.0);
    SrcY = gfx32_transforms_cpp::RoundToPosition(sy * 256.0);
    return;
  }
  z = 1.0f / z;
  SrcX = gfx32_transforms_cpp::RoundToPosition(sx * z * 256.0);
  SrcY = gfx32_transforms_cpp::RoundToPosition(sy * z * 256.0);
}

TRect TProjectiveTransformation::GetTransformedBounds() {
  const double minX = std::min({FX[0], FX[1], FX[2], FX[3]}), maxX = std::max({FX[0], FX[1], FX[2], FX[3]});
  const double minY = std::min({FY[0], FY[1], FY[2], FY[3]}), maxY = std::max({FY[0], FY[1], FY[2], FY[3]});
  return TRect(Round(minX - 0.5), Round(minY - 0.5), Round(maxX + 0.5), Round(maxY + 0.5));
}

// ---------------------------------------------------------------------------
// TransformBitmap

namespace gfx32_transforms_cpp {

// The bilinear sample at the 24.8 position (Fx, Fy) inside the usable source
// pixels SR (edges inclusive); False when the position is too far outside.
bool BilinearSample(TBitmap32* Src, const TRect& SR, int32_t Fx, int32_t Fy, TColor32& Result) {
  const int32_t col = Fx >> 8, row = Fy >> 8;
  const uint32_t wx = 255 - (static_cast<uint32_t>(Fx) & 255), wy = 255 - (static_cast<uint32_t>(Fy) & 255);
  TColor32 P00, P10, P01, P11;
  if (SR.Left < col && col < SR.Right - 1 && SR.Top < row && row < SR.Bottom - 1) {
    const TColor32* p = Src->GetPixelPtr(col, row);
    P00 = p[0];
    P10 = p[1];
    P01 = p[Src->Width()];
    P11 = p[Src->Width() + 1];
  } else if (col < -1 || row < -1 || col >= SR.Right || row >= SR.Bottom) {
    return false;
  } else {
    P00 = Src->GetPixelClipped(col, row);
    P10 = Src->GetPixelClipped(col + 1, row);
    P01 = Src->GetPixelClipped(col, row + 1);
    P11 = Src->GetPixelClipped(col + 1, row + 1);
  }
  Result = CombineColors(CombineColors(P00, P10, wx), CombineColors(P01, P11, wx), wy);
  return true;
}

#if GFX32_LANES_AVX2
// Four pixels at a time of the projective row below, with the same
// operations in the same order (no fused multiply-adds): the denominator
// rounded to single precision, its single-precision reciprocal, the
// positions rounded by the conversion (INT32_MIN beyond 32 bits). A z of 1
// needs no case of its own: its reciprocal is 1 exactly. Stops before the
// first group with a zero denominator and returns the pixels done.
// RoundToPosition of four values.
// The conversion itself gives INT32_MIN below -2^31 - 1/2, above 2^31 - 1/2
// and for NaN; only [2^31 - 1, 2^31 - 1/2) converts to 2^31 - 1 where
// RoundToPosition gives INT32_MIN.
__attribute__((target("avx2"), always_inline)) inline __m128i RoundPositions4(__m256d V) {
  const __m256i high = _mm256_castpd_si256(_mm256_cmp_pd(V, _mm256_set1_pd(2147483647.0), _CMP_GE_OQ));
  // The mask's 64-bit lanes narrowed to 32 bits.
  const __m128i mask =
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(high, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
  return _mm_blendv_epi8(_mm256_cvtpd_epi32(V), _mm_set1_epi32(INT32_MIN), mask);
}

__attribute__((target("avx2"))) int32_t ProjectiveRowAvx2(double m00, double m10, double m20, double yx, double yy,
                                                         double yz, double m02, double m12, double m22, int32_t DstX,
                                                         int32_t Count, int32_t* SrcX, int32_t* SrcY) {
  const __m256d a0 = _mm256_set1_pd(m00), a1 = _mm256_set1_pd(m10), a2 = _mm256_set1_pd(m20);
  const __m256d b0 = _mm256_set1_pd(yx), b1 = _mm256_set1_pd(yy), b2 = _mm256_set1_pd(yz);
  const __m256d c0 = _mm256_set1_pd(m02), c1 = _mm256_set1_pd(m12), c2 = _mm256_set1_pd(m22);
  const __m256d k256 = _mm256_set1_pd(256.0);
  const __m128 one = _mm_set1_ps(1.0f);
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const __m256d X = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(DstX + i), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128 z = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a2, X), b2), c2));
    if (_mm_movemask_ps(_mm_cmpeq_ps(z, _mm_setzero_ps()))) break;
    const __m256d r = _mm256_cvtps_pd(_mm_div_ps(one, z));
    const __m256d sx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, X), b0), c0);
    const __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a1, X), b1), c1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(SrcX + i), RoundPositions4(_mm256_mul_pd(_mm256_mul_pd(sx, r), k256)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(SrcY + i), RoundPositions4(_mm256_mul_pd(_mm256_mul_pd(sy, r), k256)));
  }
  return i;
}

using TProjectiveRow = int32_t (*)(double, double, double, double, double, double, double, double, double, int32_t,
                                   int32_t, int32_t*, int32_t*);
#endif

// The 24.8 source positions of Count destination pixels of row DstY from
// DstX on, exactly as MapDestToSourceFixed gives them one by one (Sx, Sy
// carry the last position through pixels the mapping cannot place). The
// engine's own transformations are mapped here without a call per pixel.
void MapRowFixed(TTransformation* T, int32_t DstY, int32_t DstX, int32_t Count, int32_t* SrcX, int32_t* SrcY,
                 int32_t& Sx, int32_t& Sy) {
  if (typeid(*T) == typeid(TProjectiveTransformation)) {
    const TFloatMatrix& M = static_cast<TProjectiveTransformation*>(T)->Matrix;
    const double m00 = At(M, 0, 0), m10 = At(M, 1, 0), m20 = At(M, 2, 0);
    const double m02 = At(M, 0, 2), m12 = At(M, 1, 2), m22 = At(M, 2, 2);
    // The products with the row are exact (a float times an int).
    const double yx = static_cast<double>(At(M, 0, 1)) * DstY, yy = static_cast<double>(At(M, 1, 1)) * DstY,
                 yz = static_cast<double>(At(M, 2, 1)) * DstY;
    int32_t i = 0;
#if GFX32_LANES_AVX2
    // Chosen once, where the processor has AVX2.
    static const TProjectiveRow ProjectiveRowWide = cpufeatures::HasAVX2() ? ProjectiveRowAvx2 : nullptr;
    if (ProjectiveRowWide && Count >= 4) {
      i = ProjectiveRowWide(m00, m10, m20, yx, yy, yz, m02, m12, m22, DstX, Count, SrcX, SrcY);
      if (i > 0) Sx = SrcX[i - 1], Sy = SrcY[i - 1];
    }
#endif
    for (; i < Count; ++i) {
      const int32_t X = DstX + i;
      float z = static_cast<float>(m20 * X + yz + m22);
      if (z != 0) {
        const double sx = m00 * X + yx + m02;
        const double sy = m10 * X + yy + m12;
        if (z == 1) {
          Sx = RoundToPosition(sx * 256.0);
          Sy = RoundToPosition(sy * 256.0);
        } else {
          z = 1.0f / z;
          Sx = RoundToPosition(sx * z * 256.0);
          Sy = RoundToPosition(sy * z * 256.0);
        }
      }
      SrcX[i] = Sx;
      SrcY[i] = Sy;
    }
    return;
  }
  if (typeid(*T) == typeid(TAffineTransformation)) {
    const auto* A = static_cast<TAffineTransformation*>(T);
    const int64_t x0 = static_cast<int64_t>(DstY) * A->B + A->C + 7;
    const int64_t y0 = static_cast<int64_t>(DstY) * A->E + A->F + 7;
    for (int32_t i = 0; i < Count; ++i) {
      const int64_t X = DstX + i;
      SrcX[i] = static_cast<int32_t>((X * A->A + x0) >> 4);
      SrcY[i] = static_cast<int32_t>((X * A->D + y0) >> 4);
    }
    if (Count > 0) Sx = SrcX[Count - 1], Sy = SrcY[Count - 1];
    return;
  }
  for (int32_t i = 0; i < Count; ++i) {
    T->MapDestToSourceFixed(DstX + i, DstY, Sx, Sy);
    SrcX[i] = Sx;
    SrcY[i] = Sy;
  }
}

#if GFX32_LANES_SSE2
// The bilinear sample of an inner position with the vector variant's
// arithmetic: the same mixes as BilinearSample through that variant's
// CombineColors, both rows' horizontal mixes in one register.
inline TColor32 BilinearInner(const TColor32* P, int32_t Width, uint32_t Wx, uint32_t Wy) {
  using namespace gfx32_lanes;
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P));
  const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + Width));
  // P00, P01, P10, P11.
  const __m128i four = _mm_unpacklo_epi32(top, bottom);
  const __m128i left = _mm_unpacklo_epi8(four, zero), right = _mm_unpackhi_epi8(four, zero);
  const __m128i h = MixLanes(left, right, ScaledLanes(right), _mm_set1_epi16(static_cast<short>(Wx)));
  const __m128i lower = _mm_unpackhi_epi64(h, h);
  const __m128i v = MixLanes(h, lower, ScaledLanes(lower), _mm_set1_epi16(static_cast<short>(Wy)));
  return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}
#endif

#if GFX32_LANES_AVX2
// BilinearInner of four pixels at a time, lane for lane the same
// operations: each 128-bit half holds one pixel's four neighbours as the
// single-pixel form does. Goes through consecutive groups of four inner
// positions (as TransformBitmap tells them) and stops before the first group
// with a position that is not; returns the pixels done.
// Two pixels' neighbours P00, P01, P10, P11 in each 128-bit half, mixed
// across by Wx and down by Wy (16-bit lanes per half): the pixels in the
// low 32 bits of each half.
__attribute__((target("avx2"), always_inline)) inline __m256i MixNeighbours(__m256i Four, __m256i Wx, __m256i Wy) {
  using namespace gfx32_lanes;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i l = _mm256_unpacklo_epi8(Four, zero), r = _mm256_unpackhi_epi8(Four, zero);
  const __m256i h = MixLanes(l, r, ScaledLanes(r), Wx);
  const __m256i lower = _mm256_unpackhi_epi64(h, h);
  return MixLanes(h, lower, ScaledLanes(lower), Wy);
}

// The pixel pairs at P and Q (each a pixel and its right neighbour).
__attribute__((target("avx2"), always_inline)) inline __m128i PairsOf(const TColor32* P, const TColor32* Q) {
  const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)));
  return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(Q)));
}

__attribute__((target("avx2"))) int32_t BilinearInnerGroupsAvx2(const TColor32* Bits, int32_t Width, const TRect& SR,
                                                                const int32_t* Fx, const int32_t* Fy, int32_t Count,
                                                                TColor32* Out) {
  using namespace gfx32_lanes;
  const __m128i left = _mm_set1_epi32(SR.Left), right = _mm_set1_epi32(SR.Right - 1);
  const __m128i top = _mm_set1_epi32(SR.Top), bottom = _mm_set1_epi32(SR.Bottom - 1);
  const __m128i width = _mm_set1_epi32(Width), low = _mm_set1_epi32(255);
  // Pixels 0 and 2 of a group in the halves of one register, 1 and 3 in the other.
  const __m256i evens = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), odds = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m256i gather = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const __m128i fx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Fx + i));
    const __m128i fy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Fy + i));
    const __m128i col = _mm_srai_epi32(fx, 8), row = _mm_srai_epi32(fy, 8);
    const __m128i inner = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(col, left), _mm_cmpgt_epi32(right, col)),
                                        _mm_and_si128(_mm_cmpgt_epi32(row, top), _mm_cmpgt_epi32(bottom, row)));
    if (_mm_movemask_epi8(inner) != 0xFFFF) break;
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_mullo_epi32(row, width), col));
    // Per pixel its two upper neighbours, and its two lower ones: plain
    // loads, which outpace the gather instructions on many processors.
    const __m256i up = _mm256_set_m128i(PairsOf(Bits + at[2], Bits + at[3]), PairsOf(Bits + at[0], Bits + at[1]));
    const __m256i down = _mm256_set_m128i(PairsOf(Bits + Width + at[2], Bits + Width + at[3]),
                                          PairsOf(Bits + Width + at[0], Bits + Width + at[1]));
    // 255 - the fractions, twice per 32 bits as 16-bit lanes.
    const __m128i wx = _mm_sub_epi32(low, _mm_and_si128(fx, low)), wy = _mm_sub_epi32(low, _mm_and_si128(fy, low));
    const __m256i wx2 = _mm256_castsi128_si256(_mm_or_si128(wx, _mm_slli_epi32(wx, 16)));
    const __m256i wy2 = _mm256_castsi128_si256(_mm_or_si128(wy, _mm_slli_epi32(wy, 16)));
    const __m256i even = MixNeighbours(_mm256_unpacklo_epi32(up, down), _mm256_permutevar8x32_epi32(wx2, evens),
                                       _mm256_permutevar8x32_epi32(wy2, evens));
    const __m256i odd = MixNeighbours(_mm256_unpackhi_epi32(up, down), _mm256_permutevar8x32_epi32(wx2, odds),
                                      _mm256_permutevar8x32_epi32(wy2, odds));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(even, odd), gather);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm256_castsi256_si128(packed));
  }
  return i;
}
#endif

}  // namespace gfx32_transforms_cpp

void TransformBitmap(TBitmap32* Dst, TBitmap32* Src, TTransformation* Transformation) {
  // An empty picture on either side has nothing to draw or nowhere to draw
  // it: nothing happens, not even the change signal.
  if (!Src || Src->Empty() || !Dst || Dst->Empty()) return;
  if (!Transformation->Prepared()) Transformation->PrepareTransform();
  TPixelCombineEvent Combine = Src->OnPixelCombine;
  TDrawMode Mode = Src->DrawMode();
  if (Mode == dmCustom && !Combine) Mode = dmOpaque;
  const TColor32 M = Src->MasterAlpha();

  TRect SR;
  IntersectRects(SR, FloatRectToRect(Transformation->SrcRect(), rmNearest),
                 TRect(0, 0, Src->Width() - 1, Src->Height() - 1));
  TRect DR;
  IntersectRects(DR, Transformation->GetTransformedBounds(), TRect(0, 0, Dst->Width() - 1, Dst->Height() - 1));
  if (RectIsEmpty(DR)) return;

  TEndMMXScope endMMX;
  const bool nearest = Src->StretchFilter() == sfNearest;
  if (nearest) {
    // A position no source pixel has, for the first pixel when the mapping
    // cannot place it (a zero projective denominator keeps the last position).
    int32_t Sx = INT32_MIN, Sy = INT32_MIN;
    for (int32_t Y = DR.Top; Y <= DR.Bottom; ++Y) {
      TColor32* P = Dst->GetPixelPtr(DR.Left, Y);
      for (int32_t X = DR.Left; X <= DR.Right; ++X, ++P) {
        Transformation->MapDestToSourceInt(X, Y, Sx, Sy);
        if (!(SR.Left <= Sx && Sx <= SR.Right && SR.Top <= Sy && Sy <= SR.Bottom)) continue;
        const TColor32 C = Src->GetPixel(Sx, Sy);
        switch (Mode) {
          case dmOpaque: *P = C; break;
          case dmBlend: BlendColorsMasterInPlace(C, *P, M); break;
          case dmCustom: Combine(C, *P, M); break;
        }
      }
    }
    EndMMX();
    Dst->Changed();
    return;
  }
  // Bilinear, a row at a time: the positions, then the samples of the run
  // of pixels that have one, then each run drawn onto the row at once.
  const int32_t count = DR.Right - DR.Left + 1;
  const bool vectorMix = GFX32_LANES_SSE2 && BlendVariant() != bvPlain;
#if GFX32_LANES_AVX2
  const bool wideMix = vectorMix && cpufeatures::HasAVX2();
#endif
  const int32_t width = Src->Width();
  // Rows go to the cores in bands. A band starts from the position the rows
  // above it leave behind (that of their last placed pixel), found by
  // mapping rows upwards until one places a pixel: its result then does
  // not depend on the position it was given.
  auto band = [&](int32_t First, int32_t Last) {
    std::vector<int32_t> fx(static_cast<size_t>(count)), fy(static_cast<size_t>(count));
    std::vector<TColor32> samples(static_cast<size_t>(count));
    int32_t sx = INT32_MIN, sy = INT32_MIN;
    for (int32_t Y = DR.Top + First - 1; Y >= DR.Top; --Y) {
      int32_t ax = INT32_MIN, ay = INT32_MIN, bx = 0, by = 0;
      gfx32_transforms_cpp::MapRowFixed(Transformation, Y, DR.Left, count, fx.data(), fy.data(), ax, ay);
      gfx32_transforms_cpp::MapRowFixed(Transformation, Y, DR.Left, count, fx.data(), fy.data(), bx, by);
      if (ax == bx && ay == by) {
        sx = ax;
        sy = ay;
        break;
      }
    }
    for (int32_t Y = DR.Top + First; Y < DR.Top + Last; ++Y) {
      gfx32_transforms_cpp::MapRowFixed(Transformation, Y, DR.Left, count, fx.data(), fy.data(), sx, sy);
      TColor32* row = Dst->GetPixelPtr(DR.Left, Y);
      auto draw = [&](int32_t From, int32_t End) {
        const int32_t n = End - From;
        if (n <= 0) return;
        switch (Mode) {
          case dmOpaque:
            std::memcpy(row + From, samples.data() + From, static_cast<size_t>(n) * sizeof(TColor32));
            break;
          case dmBlend: BlendRowMaster(samples.data() + From, row + From, n, M); break;
          case dmCustom:
            for (int32_t i = From; i < End; ++i) Combine(samples[static_cast<size_t>(i)], row[i], M);
            break;
        }
      };
      int32_t runStart = 0;
      for (int32_t i = 0; i < count; ++i) {
#if GFX32_LANES_AVX2
        // Whole groups of four inner pixels at once, from each fourth pixel on.
        if (wideMix && (i & 3) == 0)
          i += gfx32_transforms_cpp::BilinearInnerGroupsAvx2(Src->Bits(), width, SR, fx.data() + i, fy.data() + i,
                                                             count - i, samples.data() + i);
        if (i == count) break;
#endif
        const int32_t Fx = fx[static_cast<size_t>(i)], Fy = fy[static_cast<size_t>(i)];
        const int32_t col = Fx >> 8, rw = Fy >> 8;
        TColor32& C = samples[static_cast<size_t>(i)];
#if GFX32_LANES_SSE2
        if (vectorMix && SR.Left < col && col < SR.Right - 1 && SR.Top < rw && rw < SR.Bottom - 1) {
          C = gfx32_transforms_cpp::BilinearInner(Src->GetPixelPtr(col, rw), width,
                                                  255 - (static_cast<uint32_t>(Fx) & 255),
                                                  255 - (static_cast<uint32_t>(Fy) & 255));
          continue;
        }
#endif
        if (!gfx32_transforms_cpp::BilinearSample(Src, SR, Fx, Fy, C)) {
          draw(runStart, i);
          runStart = i + 1;
        }
      }
      draw(runStart, count);
    }
  };
  if (Mode == dmCustom)
    band(0, DR.Bottom - DR.Top + 1);
  else
    ForEachRowBand(DR.Bottom - DR.Top + 1, count, band);
  (void)width;
  EndMMX();
  Dst->Changed();
}

void SetBorderTransparent(TBitmap32* Bitmap, TRect R) {
  if (!Bitmap) return;
  if (!ClipSpan(R.Left, R.Right, Bitmap->Width()) || !ClipSpan(R.Top, R.Bottom, Bitmap->Height())) return;
  if (Bitmap->Empty()) return;
  auto clearAlpha = [&](int32_t x, int32_t y) { *Bitmap->GetPixelPtr(x, y) &= 0x00FFFFFFu; };
  for (int32_t x = R.Left; x <= R.Right; ++x) {
    clearAlpha(x, R.Top);
    clearAlpha(x, R.Bottom);
  }
  for (int32_t y = R.Top + 1; y < R.Bottom; ++y) {
    clearAlpha(R.Left, y);
    clearAlpha(R.Right, y);
  }
  Bitmap->Changed();
}
