#include "gfx32/Gfx32_Transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/rtl/Math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GFX32_TRANSFORMS_AVX2 1
#else
#define GFX32_TRANSFORMS_AVX2 0
#endif

namespace Gfx32Transforms {

// Marks the end of a run of blend calls on every way out of a scope.
struct EndMMXGuard {
  ~EndMMXGuard() { EndMMX(); }
};

// A * B / C with halves rounded away from zero, in 64 bits: the starting
// positions of the stretch walks, whose products outgrow 32 bits for large
// bitmaps.
int64_t MulDivRound64(int64_t A, int64_t B, int64_t C) {
  const __int128 p = static_cast<__int128>(A) * B;
  const __int128 ap = p < 0 ? -p : p;
  const __int128 ac = C < 0 ? -static_cast<__int128>(C) : C;
  const __int128 q = (2 * ap + ac) / (2 * ac);
  return static_cast<int64_t>(((p < 0) != (C < 0)) ? -q : q);
}

// The clipped source and destination of a one-to-one copy: the part of
// SrcRect inside Src, moved to (DstX, DstY) and cut to Dst. Returns False
// when nothing is left; R is in destination coordinates.
bool ClipBlock(TBitmap32* Dst, int32_t DstX, int32_t DstY, TBitmap32* Src, const TRect& SrcRect, TRect& R) {
  if (!IntersectRects(R, SrcRect, TRect(0, 0, Src->Width(), Src->Height()))) return false;
  ShiftRect(R, DstX - SrcRect.Left, DstY - SrcRect.Top);
  if (!IntersectRects(R, R, TRect(0, 0, Dst->Width(), Dst->Height()))) return false;
  return !RectIsEmpty(R);
}

// Round to the nearest integer (halves to even) with values beyond 32 bits
// giving INT32_MIN, far outside any bitmap, instead of an error: the
// projective mapping produces such values near its horizon.
int32_t RoundToPosition(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return INT32_MIN;
  return Round(v);
}

}  // namespace Gfx32Transforms

// ---------------------------------------------------------------------------
// Kernels

double StretchBoxKernel(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double StretchLinearKernel(double x) {
  if (x >= -1.0 && x < 0.0) return 1.0 + x;
  if (x >= 0.0 && x < 1.0) return 1.0 - x;
  return 0.0;
}

double StretchSplineKernel(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return a * a * a / 2.0 - a * a + 2.0 / 3.0;
  if (a < 2.0) {
    const double t = 2.0 - a;
    return t * t * t / 6.0;
  }
  return 0.0;
}

const TFilterKernel StretchFilterKernels[4] = {&StretchBoxKernel, &StretchLinearKernel, &StretchLinearKernel,
                                               &StretchSplineKernel};

// ---------------------------------------------------------------------------
// Checks

void CheckBitmaps(TBitmap32* Dst, TBitmap32* Src) {
  if (!Dst || Dst->Empty()) throw ETransformError("Destination bitmap is nil or empty");
  if (!Src || Src->Empty()) throw ETransformError("Source bitmap is nil or empty");
}

bool CheckSrcRect(TBitmap32* Src, const TRect& SrcRect) {
  if (RectIsEmpty(SrcRect)) return false;
  if (SrcRect.Left >= 0 && SrcRect.Right <= Src->Width() && SrcRect.Top >= 0 && SrcRect.Bottom <= Src->Height())
    return true;
  throw ETransformError("Source rectangle is invalid");
}

// ---------------------------------------------------------------------------
// Block transfer

void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                   const TPixelCombineEvent& OnPixelCombine) {
  CheckBitmaps(Dst, Src);
  if (DrawMode == dmCustom && !OnPixelCombine) DrawMode = dmOpaque;
  const TColor32 M = Src->MasterAlpha();
  if (DrawMode == dmBlend && M == 0) return;

  TRect C;
  if (!Gfx32Transforms::ClipBlock(Dst, DstX, DstY, Src, SrcRect, C)) return;
  const int32_t sx = C.Left + SrcRect.Left - DstX;
  const int32_t sy0 = C.Top + SrcRect.Top - DstY;
  const int32_t w = C.Width();

  if (DrawMode == dmOpaque) {
    // A row copy with the clipping of the platform's block copy; rows are
    // walked upwards when a bitmap copies onto a lower part of itself.
    const bool upwards = Src == Dst && C.Top > sy0;
    for (int32_t k = 0; k < C.Height(); ++k) {
      const int32_t y = upwards ? C.Bottom - 1 - k : C.Top + k;
      std::memmove(Dst->GetPixelPtr(C.Left, y), Src->GetPixelPtr(sx, y - C.Top + sy0), static_cast<size_t>(w) * 4);
    }
    return;
  }

  Gfx32Transforms::EndMMXGuard guard;
  for (int32_t y = C.Top; y < C.Bottom; ++y) {
    const TColor32* s = Src->GetPixelPtr(sx, y - C.Top + sy0);
    TColor32* d = Dst->GetPixelPtr(C.Left, y);
    if (DrawMode == dmCustom) {
      for (int32_t i = 0; i < w; ++i) OnPixelCombine(s[i], d[i], M);
    } else if (M == 255) {
      BlendRow(s, d, w);
    } else {
      BlendRowMaster(s, d, w, M);
    }
  }
}

// ---------------------------------------------------------------------------
// Stretch transfer

namespace Gfx32Transforms {

// Shared start of the nearest and bilinear stretches: the checks, and the
// destination rectangle clipped to Dst. False when nothing is to be drawn.
bool StretchPrologue(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, const TRect& SrcRect, TRect& C) {
  CheckBitmaps(Dst, Src);
  if (!CheckSrcRect(Src, SrcRect) || RectIsEmpty(DstRect)) return false;
  if (!IntersectRects(C, DstRect, TRect(0, 0, Dst->Width(), Dst->Height()))) return false;
  return !RectIsEmpty(C);
}

void Deliver(TDrawMode Mode, TColor32 M, const TPixelCombineEvent& Combine, TColor32 C, TColor32& P) {
  switch (Mode) {
    case dmOpaque: P = C; break;
    case dmBlend:
      if (M == 255)
        BlendColorsInPlace(C, P);
      else
        BlendColorsMasterInPlace(C, P, M);
      break;
    case dmCustom: Combine(C, P, M); break;
  }
}

// Out[i] := Row[Col[i]] for a row of W pixels. Meanwhile the cache lines of
// NextRow (the source row of the following destination row, or null) that
// the next gather reads are requested, one every Step pixels: a reduced
// picture is read every other row or sparser, a jump the processor's own
// prefetch does not follow.
void GatherRow(const TColor32* Row, const TColor32* NextRow, const int32_t* Col, int32_t W, int32_t Step,
               TColor32* Out) {
  if (!NextRow) {
    for (int32_t i = 0; i < W; ++i) Out[i] = Row[Col[i]];
    return;
  }
  for (int32_t i = 0; i < W; i += Step) {
    __builtin_prefetch(NextRow + Col[i]);
    const int32_t e = std::min(W, i + Step);
    for (int32_t k = i; k < e; ++k) Out[k] = Row[Col[k]];
  }
}

void StretchNearest(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, const TRect& SrcRect, const TRect& C,
                    TDrawMode Mode, const TPixelCombineEvent& Combine) {
  const int64_t SW = SrcRect.Width(), SH = SrcRect.Height();
  const int64_t DW = DstRect.Width(), DH = DstRect.Height();
  // 16.16 positions in 64 bits: sources of 32768 pixels and more overflow 32.
  const int64_t X0 = MulDivRound64(static_cast<int64_t>(C.Left - DstRect.Left) * SW, 65535, DW);
  int64_t Y = MulDivRound64(static_cast<int64_t>(C.Top - DstRect.Top) * SH, 65535, DH);
  const int64_t DX = (SW << 16) / DW, DY = (SH << 16) / DH;
  const TColor32 M = Src->MasterAlpha();
  const int32_t W = C.Width();
  EndMMXGuard guard;

  // The source column of every destination column, found once for all rows.
  std::vector<int32_t> cols(static_cast<size_t>(W));
  {
    int64_t X = X0;
    for (int32_t i = 0; i < W; ++i, X += DX) cols[static_cast<size_t>(i)] = static_cast<int32_t>(X >> 16);
  }
  const int32_t* col = cols.data();

  // A bitmap stretched onto itself is read and written pixel by pixel in
  // the order of the walk, so that every pixel sees the writes before it.
  if (Src == Dst || Mode == dmCustom) {
    for (int32_t y = C.Top; y < C.Bottom; ++y, Y += DY) {
      const TColor32* srow = Src->GetScanLine(static_cast<int32_t>(Y >> 16) + SrcRect.Top) + SrcRect.Left;
      TColor32* d = Dst->GetPixelPtr(C.Left, y);
      if (Mode == dmOpaque) {
        for (int32_t i = 0; i < W; ++i) d[i] = srow[col[i]];
      } else {
        for (int32_t i = 0; i < W; ++i) Deliver(Mode, M, Combine, srow[col[i]], d[i]);
      }
    }
    return;
  }

  // Distinct bitmaps: each source row is gathered once (into the destination
  // row itself when copying, into a row buffer when blending) and reused by
  // the following destination rows that fall on the same source row; the
  // blend then runs over the whole row with the row routines, which give
  // the per-pixel result.
  std::vector<TColor32> gathered(Mode == dmBlend ? static_cast<size_t>(W) : 0);
  // One prefetch per cache line of source pixels (16 of them).
  const int32_t step =
      DX > 0 ? static_cast<int32_t>(std::clamp<int64_t>((int64_t{16} << 16) / DX, 1, W)) : W;
  const TColor32* prev = nullptr;  // the last gathered row
  int32_t prevRow = -1;
  for (int32_t y = C.Top; y < C.Bottom; ++y, Y += DY) {
    const int32_t sy = static_cast<int32_t>(Y >> 16);
    TColor32* d = Dst->GetPixelPtr(C.Left, y);
    TColor32* out = Mode == dmOpaque ? d : gathered.data();
    if (sy != prevRow) {
      const TColor32* srow = Src->GetScanLine(sy + SrcRect.Top) + SrcRect.Left;
      const int32_t nextRow = static_cast<int32_t>((Y + DY) >> 16);
      const TColor32* next = y + 1 < C.Bottom && nextRow != sy ? Src->GetScanLine(nextRow + SrcRect.Top) + SrcRect.Left
                                                                : nullptr;
      GatherRow(srow, next, col, W, step, out);
    } else if (Mode == dmOpaque) {
      std::memcpy(d, prev, static_cast<size_t>(W) * 4);
    }
    prev = d;
    prevRow = sy;
    if (Mode == dmBlend) {
      if (M == 255)
        BlendRow(gathered.data(), d, W);
      else
        BlendRowMaster(gathered.data(), d, W, M);
    }
  }
}

#if defined(__SSE2__)
// The bilinear mix of four pixels by the vector blend arithmetic, exactly as
// CombineColors(CombineColors(P00, P01, wy), CombineColors(P10, P11, wy), wx)
// of the vector variant: both columns are mixed vertically in one register,
// then the two results horizontally.
inline TColor32 BilinearVector(TColor32 P00, TColor32 P10, TColor32 P01, TColor32 P11, uint32_t wx, uint32_t wy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  // Lanes 0-3: column i, lanes 4-7: column i + 1.
  const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(P00)),
                                                           _mm_cvtsi32_si128(static_cast<int>(P10))),
                                        zero);
  const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(P01)),
                                                              _mm_cvtsi32_si128(static_cast<int>(P11))),
                                           zero);
  __m128i v = _mm_mullo_epi16(_mm_sub_epi16(top, bottom), _mm_set1_epi16(static_cast<short>(wy)));
  v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_slli_epi16(bottom, 8)), bias), 8);
  const __m128i right = _mm_unpackhi_epi64(v, v);
  __m128i h = _mm_mullo_epi16(_mm_sub_epi16(v, right), _mm_set1_epi16(static_cast<short>(wx)));
  h = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(h, _mm_slli_epi16(right, 8)), bias), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(h, h)));
}


#if GFX32_TRANSFORMS_AVX2
// The processor model is read explicitly: this runs while units start, maybe
// before the runtime has read it itself.
const bool ProcessorHasAVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// The vertical pass over eight columns at a time in 256-bit registers
// (same arithmetic as the four-column form); returns the next column.
__attribute__((target("avx2"))) int32_t VerticalMixWide(const TColor32* R0, const TColor32* R1, uint32_t wy,
                                                       int32_t first, int32_t end, TColor32* V) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias8 = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i wv = _mm256_set1_epi16(static_cast<short>(wy));
  int32_t c = first;
  for (; c + 8 <= end + 1; c += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R0 + c));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R1 + c));
    __m256i lo = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero)), wv);
    __m256i hi = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero)), wv);
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_unpacklo_epi8(bias8, b)), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_unpackhi_epi8(bias8, b)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(V + (c - first)), _mm256_packus_epi16(lo, hi));
  }
  return c;
}

// The horizontal pass for four destination pixels at a time in 256-bit
// registers (same arithmetic as the two-pixel form); returns the number of
// pixels done. Vb[X shr 16] and Vb[(X shr 16) + 1] are a pixel's neighbours.
__attribute__((target("avx2"))) int32_t HorizontalMixWide(const TColor32* Vb, int64_t X0, int64_t DX,
                                                         int32_t Count, TColor32* Out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias16 = _mm256_set1_epi16(128);
  const __m256i m255 = _mm256_set1_epi64x(255);
  __m256i Xv = _mm256_set_epi64x(X0 + 3 * DX, X0 + 2 * DX, X0 + DX, X0);
  const __m256i step = _mm256_set1_epi64x(4 * DX);
  int64_t X = X0;
  int32_t k = 0;
  for (; k + 4 <= Count; k += 4, X += 4 * DX, Xv = _mm256_add_epi64(Xv, step)) {
    int64_t p0, p1, p2, p3;
    std::memcpy(&p0, Vb + (X >> 16), 8);
    std::memcpy(&p1, Vb + ((X + DX) >> 16), 8);
    std::memcpy(&p2, Vb + ((X + 2 * DX) >> 16), 8);
    std::memcpy(&p3, Vb + ((X + 3 * DX) >> 16), 8);
    const __m256i q = _mm256_set_epi64x(p3, p2, p1, p0);
    // Per 128-bit half: pixels (a, b) as [left a, right a] and [left b, right b].
    const __m256i lo = _mm256_unpacklo_epi8(q, zero), hi = _mm256_unpackhi_epi8(q, zero);
    const __m256i left = _mm256_unpacklo_epi64(lo, hi), right = _mm256_unpackhi_epi64(lo, hi);
    __m256i w = _mm256_sub_epi64(m255, _mm256_and_si256(_mm256_srli_epi64(Xv, 8), m255));
    w = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w, 0), 0);
    __m256i h = _mm256_mullo_epi16(_mm256_sub_epi16(left, right), w);
    h = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(h, _mm256_slli_epi16(right, 8)), bias16), 8);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(h, h), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm256_castsi256_si128(packed));
  }
  return k;
}
#endif

// The vertical pass: V[c - first] := the mix of R0[c] and R1[c] by wy for
// the columns first .. end (inclusive), with the vector arithmetic.
void VerticalMix(const TColor32* R0, const TColor32* R1, uint32_t wy, int32_t first, int32_t end, TColor32* V) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias8 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i wv = _mm_set1_epi16(static_cast<short>(wy));
  int32_t c = first;
#if GFX32_TRANSFORMS_AVX2
  if (ProcessorHasAVX2 && Gfx32BlendVector::UseWideRows) c = VerticalMixWide(R0, R1, wy, first, end, V);
#endif
  for (; c + 4 <= end + 1; c += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R0 + c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R1 + c));
    __m128i lo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero)), wv);
    __m128i hi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero)), wv);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_unpacklo_epi8(bias8, b)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_unpackhi_epi8(bias8, b)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(V + (c - first)), _mm_packus_epi16(lo, hi));
  }
  for (; c <= end; ++c) V[c - first] = Gfx32BlendVector::CombineColors(R0[c], R1[c], wy);
}

// The horizontal pass: Out[k] := the mix of Vb[X shr 16] and its right
// neighbour by 255 - ((X shr 8) and 255), X stepping from X0 by DX.
void HorizontalMix(const TColor32* Vb, int64_t X0, int64_t DX, int32_t Count, TColor32* Out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias16 = _mm_set1_epi16(128);
  int64_t X = X0;
  int32_t k = 0;
#if GFX32_TRANSFORMS_AVX2
  if (ProcessorHasAVX2 && Gfx32BlendVector::UseWideRows) {
    k = HorizontalMixWide(Vb, X0, DX, Count, Out);
    X += k * DX;
  }
#endif
  auto pair = [&](int64_t Xa, int64_t Xb) {
    const __m128i qa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Vb + (Xa >> 16)));
    const __m128i qb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Vb + (Xb >> 16)));
    const __m128i la = _mm_unpacklo_epi8(qa, zero), lb = _mm_unpacklo_epi8(qb, zero);
    const __m128i left = _mm_unpacklo_epi64(la, lb), right = _mm_unpackhi_epi64(la, lb);
    const int wa = 255 - static_cast<int>((Xa >> 8) & 255), wb = 255 - static_cast<int>((Xb >> 8) & 255);
    __m128i w = _mm_shufflelo_epi16(_mm_cvtsi32_si128(wa | wb << 16), 0x50);
    w = _mm_unpacklo_epi16(w, w);
    const __m128i h = _mm_mullo_epi16(_mm_sub_epi16(left, right), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(h, _mm_slli_epi16(right, 8)), bias16), 8);
  };
  for (; k + 4 <= Count; k += 4, X += 4 * DX) {
    const __m128i p01 = pair(X, X + DX), p23 = pair(X + 2 * DX, X + 3 * DX);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm_packus_epi16(p01, p23));
  }
  for (; k < Count; ++k, X += DX) {
    const TColor32* q = Vb + (X >> 16);
    Out[k] = Gfx32BlendVector::CombineColors(q[0], q[1], 255 - static_cast<uint32_t>((X >> 8) & 255));
  }
}

// One destination row of the bilinear stretch with the vector arithmetic,
// in two passes that give exactly the per-pixel result. Vertical first: the
// source columns first .. last + 1 of rows R0 and R1 are mixed by wy into V
// (the column after the last source column repeats it), then each pixel
// mixes its two neighbours in V by its wx. Horizontal first (blending with a
// master alpha): both rows are mixed horizontally, then the two results
// vertically. V, H0 and H1 have room for last - first + 2 and Count pixels.
void BilinearRowVector(const TColor32* R0, const TColor32* R1, uint32_t wy, int32_t first, int32_t last,
                       int32_t lastCol, int64_t X0, int64_t DX, int32_t Left, int32_t Count, bool horizontalFirst,
                       TColor32* V, TColor32* H0, TColor32* H1, TColor32* Out) {
  const TColor32* Vb = V - first + Left;  // Vb[X shr 16] is the column of position X
  const int32_t end = std::min(last + 1, lastCol);  // inclusive
  if (!horizontalFirst) {
    VerticalMix(R0, R1, wy, first, end, V);
    if (last + 1 > lastCol) V[last + 1 - first] = V[lastCol - first];
    HorizontalMix(Vb, X0, DX, Count, Out);
    return;
  }
  for (int r = 0; r < 2; ++r) {
    const TColor32* R = r == 0 ? R0 : R1;
    std::memcpy(V, R + first, static_cast<size_t>(end - first + 1) * 4);
    if (last + 1 > lastCol) V[last + 1 - first] = V[lastCol - first];
    HorizontalMix(Vb, X0, DX, Count, r == 0 ? H0 : H1);
  }
  VerticalMix(H0, H1, wy, 0, Count - 1, Out);
}
#endif

}  // namespace Gfx32Transforms

void StretchNearestOpaque(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect) {
  TRect C;
  if (!Gfx32Transforms::StretchPrologue(Dst, DstRect, Src, SrcRect, C)) return;
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    BlockTransfer(Dst, DstRect.Left, DstRect.Top, Src, SrcRect, dmOpaque, nullptr);
    return;
  }
  Gfx32Transforms::StretchNearest(Dst, DstRect, Src, SrcRect, C, dmOpaque, nullptr);
}

void StretchNearestBlend(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                         const TPixelCombineEvent& OnPixelCombine) {
  TRect C;
  if (!Gfx32Transforms::StretchPrologue(Dst, DstRect, Src, SrcRect, C)) return;
  if (Src->MasterAlpha() == 0) return;
  if (DrawMode == dmCustom && !OnPixelCombine) DrawMode = dmOpaque;
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    BlockTransfer(Dst, DstRect.Left, DstRect.Top, Src, SrcRect, DrawMode, OnPixelCombine);
    return;
  }
  Gfx32Transforms::StretchNearest(Dst, DstRect, Src, SrcRect, C, DrawMode, OnPixelCombine);
}

void StretchBilinear(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                     const TPixelCombineEvent& OnPixelCombine) {
  using namespace Gfx32Transforms;
  TRect C;
  if (!StretchPrologue(Dst, DstRect, Src, SrcRect, C)) return;
  const TColor32 M = Src->MasterAlpha();
  if (M == 0) return;
  if (DrawMode == dmCustom && !OnPixelCombine) DrawMode = dmOpaque;
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    BlockTransfer(Dst, DstRect.Left, DstRect.Top, Src, SrcRect, DrawMode, OnPixelCombine);
    return;
  }
  const int64_t SW = SrcRect.Width(), SH = SrcRect.Height();
  const int64_t DW = DstRect.Width(), DH = DstRect.Height();
  const int64_t X0 = MulDivRound64(static_cast<int64_t>(C.Left - DstRect.Left) * (SW - 1), 65535, DW);
  int64_t Y = MulDivRound64(static_cast<int64_t>(C.Top - DstRect.Top) * (SH - 1), 65535, DH);
  const int64_t DX = ((SW - 1) << 16) / DW, DY = ((SH - 1) << 16) / DH;
  // The right neighbour of the last source column is the column itself: a
  // source one pixel wide has no second column to read.
  const int32_t lastCol = SrcRect.Right - 1;
  const bool horizontalFirst = DrawMode == dmBlend && M < 255;
#if defined(__SSE2__)
  const bool vectorMix = CombineColors == &Gfx32BlendVector::CombineColors;
#endif
  EndMMXGuard guard;
#if defined(__SSE2__)
  if (vectorMix) {
    const int32_t count = C.Width();
    const int32_t first = static_cast<int32_t>(X0 >> 16) + SrcRect.Left;
    const int32_t last = static_cast<int32_t>((X0 + (count - 1) * DX) >> 16) + SrcRect.Left;
    std::vector<TColor32> V(static_cast<size_t>(last - first + 2));
    std::vector<TColor32> H0(horizontalFirst ? static_cast<size_t>(count) : 0), H1(H0.size());
    std::vector<TColor32> row(DrawMode == dmOpaque ? 0 : static_cast<size_t>(count));
    for (int32_t y = C.Top; y < C.Bottom; ++y, Y += DY) {
      const int32_t sy = static_cast<int32_t>(Y >> 16) + SrcRect.Top;
      const TColor32* R0 = Src->GetScanLine(sy);
      const TColor32* R1 = sy < SrcRect.Bottom - 1 ? Src->GetScanLine(sy + 1) : R0;
      const uint32_t wy = 255 - ((Y >> 8) & 255);
      TColor32* d = Dst->GetPixelPtr(C.Left, y);
      TColor32* out = DrawMode == dmOpaque ? d : row.data();
      BilinearRowVector(R0, R1, wy, first, last, lastCol, X0, DX, SrcRect.Left, count, horizontalFirst, V.data(),
                        H0.data(), H1.data(), out);
      if (horizontalFirst) {
        BlendRowMaster(out, d, count, M);
      } else if (DrawMode == dmBlend) {
        BlendRow(out, d, count);
      } else if (DrawMode == dmCustom) {
        for (int32_t k = 0; k < count; ++k) OnPixelCombine(out[k], d[k], M);
      }
    }
    return;
  }
#endif
  for (int32_t y = C.Top; y < C.Bottom; ++y, Y += DY) {
    const int32_t sy = static_cast<int32_t>(Y >> 16) + SrcRect.Top;
    const TColor32* R0 = Src->GetScanLine(sy);
    const TColor32* R1 = sy < SrcRect.Bottom - 1 ? Src->GetScanLine(sy + 1) : R0;
    const uint32_t wy = 255 - ((Y >> 8) & 255);
    TColor32* d = Dst->GetPixelPtr(C.Left, y);
    int64_t X = X0;
    for (int32_t x = C.Left; x < C.Right; ++x, X += DX, ++d) {
      const int32_t i = static_cast<int32_t>(X >> 16) + SrcRect.Left;
      const int32_t i1 = i < lastCol ? i + 1 : i;
      const uint32_t wx = 255 - ((X >> 8) & 255);
      if (horizontalFirst) {
        const TColor32 c = CombineColors(CombineColors(R0[i], R0[i1], wx), CombineColors(R1[i], R1[i1], wx), wy);
        BlendColorsMasterInPlace(c, *d, M);
        continue;
      }
      TColor32 c;
#if defined(__SSE2__)
      if (vectorMix)
        c = BilinearVector(R0[i], R0[i1], R1[i], R1[i1], wx, wy);
      else
#endif
        c = CombineColors(CombineColors(R0[i], R1[i], wy), CombineColors(R0[i1], R1[i1], wy), wx);
      switch (DrawMode) {
        case dmOpaque: *d = c; break;
        case dmBlend: BlendColorsInPlace(c, *d); break;
        case dmCustom: OnPixelCombine(c, *d, M); break;
      }
    }
  }
}

TMappingTable MakeWeightTable(int32_t DstSize, int32_t SrcSize, int32_t SrcLo, int32_t SrcHi,
                              TStretchFilter Filter) {
  TMappingTable Result;
  if (SrcSize <= 0 || DstSize <= 0) return Result;
  if (SrcSize == 1) {
    Result.assign(static_cast<size_t>(DstSize), TCluster{TClusterEntry{0, 255}});
    return Result;
  }
  const TFilterKernel Kernel = StretchFilterKernels[Filter];
  const double FilterWidth = Filter < sfSpline ? 1.001 : 1.5;
  Result.resize(static_cast<size_t>(DstSize));
  if (SrcHi < SrcLo) return Result;
  const int32_t SrcW = SrcHi - SrcLo;
  // The first and the last pixel centres map onto each other. A destination
  // one pixel long has no such pair: its pixel takes the centre of the span,
  // weighing the whole span.
  float Scale;
  double Offset = SrcLo;
  if (DstSize == 1) {
    Scale = SrcW > 1 ? 1.0f / static_cast<float>(SrcW) : 1.0f;
    Offset = SrcLo + (SrcW - 1) / 2.0;
  } else {
    Scale = SrcW == 1 ? 1.0f : static_cast<float>(DstSize - 1) / static_cast<float>(SrcW - 1);
  }
  const double S = Scale;
  const double Step = 1.0 / S;
  auto clampPos = [&](int64_t j) { return static_cast<int32_t>(std::clamp<int64_t>(j, 0, SrcSize - 1)); };

  if (Scale < 1.0f) {
    const double W = FilterWidth * Step;
    for (int32_t i = 0; i < DstSize; ++i) {
      const double Center = i * Step + Offset;
      TCluster& cl = Result[static_cast<size_t>(i)];
      double sum = 0;
      const int64_t j0 = static_cast<int64_t>(std::floor(Center - W)), j1 = static_cast<int64_t>(std::ceil(Center + W));
      for (int64_t j = j0; j <= j1; ++j) {
        const int32_t weight = Round(Kernel((Center - static_cast<double>(j)) * S) * 255.0 * S);
        if (weight != 0) {
          cl.push_back(TClusterEntry{clampPos(j), weight});
          sum += weight / 255.0;
        }
      }
      if (sum > 0) {
        if (sum != 1.0)
          for (TClusterEntry& e : cl) e.Weight = Round(e.Weight / sum);
        continue;
      }
      // So strong a shrink that every single weight rounds to 0: the kernel's
      // weights are spread over 255 by running totals instead, so that the
      // cluster still weighs 255 in all.
      cl.clear();
      std::vector<double> k;
      double total = 0;
      for (int64_t j = j0; j <= j1; ++j) {
        k.push_back(Kernel((Center - static_cast<double>(j)) * S));
        total += k.back();
      }
      if (total <= 0) continue;
      double running = 0;
      int32_t given = 0;
      for (int64_t j = j0; j <= j1; ++j) {
        running += k[static_cast<size_t>(j - j0)];
        const int32_t upto = Round(running / total * 255.0);
        if (upto > given) cl.push_back(TClusterEntry{clampPos(j), upto - given});
        given = std::max(given, upto);
      }
    }
  } else {
    const double W = 1.0 / FilterWidth;
    for (int32_t i = 0; i < DstSize; ++i) {
      const double Center = i * Step + Offset;
      TCluster& cl = Result[static_cast<size_t>(i)];
      const int64_t j0 = static_cast<int64_t>(std::floor(Center - W)), j1 = static_cast<int64_t>(std::ceil(Center + W));
      for (int64_t j = j0; j <= j1; ++j) {
        const int32_t weight = Round(Kernel(Center - static_cast<double>(j)) * 256.0);
        if (weight != 0) cl.push_back(TClusterEntry{clampPos(j), weight});
      }
    }
  }
  return Result;
}

namespace Gfx32Transforms {

void Resample(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TStretchFilter Filter, TDrawMode Mode,
              const TPixelCombineEvent& Combine) {
  TRect C;
  if (!StretchPrologue(Dst, DstRect, Src, SrcRect, C)) return;
  const TColor32 M = Src->MasterAlpha();
  if (Mode == dmBlend && M == 0) return;
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    BlockTransfer(Dst, DstRect.Left, DstRect.Top, Src, SrcRect, Mode, nullptr);
    return;
  }
  const TMappingTable H = MakeWeightTable(DstRect.Width(), Src->Width(), SrcRect.Left, SrcRect.Right, Filter);
  const TMappingTable V = MakeWeightTable(DstRect.Height(), Src->Height(), SrcRect.Top, SrcRect.Bottom, Filter);
  EndMMXGuard guard;
  auto channel = [](int64_t sum) -> uint32_t {
    if (sum > 0xFF0000) return 255;
    if (sum < 0) return 0;
    return static_cast<uint32_t>(sum >> 16);
  };
  // The sum over every pair of a row weight wy and a column weight wx of
  // wx * wy * channel equals the sum over the rows of wy times the row's
  // horizontal sum, so each source row is filtered horizontally once (four
  // channel sums per destination column) and kept while the clusters of the
  // next destination rows still use it.
  const int32_t width = C.Width();
  std::vector<std::pair<int32_t, std::vector<int64_t>>> rows;  // source row, its sums
  std::vector<int64_t> acc(static_cast<size_t>(width) * 4);
  auto filteredRow = [&](int32_t sy) -> const std::vector<int64_t>& {
    for (auto& r : rows)
      if (r.first == sy) return r.second;
    std::vector<int64_t> sums(static_cast<size_t>(width) * 4, 0);
    const TColor32* row = Src->GetScanLine(sy);
    for (int32_t x = 0; x < width; ++x) {
      const TCluster& Hc = H[static_cast<size_t>(x + C.Left - DstRect.Left)];
      int64_t a = 0, r = 0, g = 0, b = 0;
      for (const TClusterEntry& he : Hc) {
        const TColor32 p = row[he.Pos];
        a += static_cast<int64_t>(he.Weight) * (p >> 24);
        r += static_cast<int64_t>(he.Weight) * ((p >> 16) & 255);
        g += static_cast<int64_t>(he.Weight) * ((p >> 8) & 255);
        b += static_cast<int64_t>(he.Weight) * (p & 255);
      }
      int64_t* o = &sums[static_cast<size_t>(x) * 4];
      o[0] = a;
      o[1] = r;
      o[2] = g;
      o[3] = b;
    }
    rows.emplace_back(sy, std::move(sums));
    return rows.back().second;
  };
  for (int32_t y = C.Top; y < C.Bottom; ++y) {
    const TCluster& Vc = V[static_cast<size_t>(y - DstRect.Top)];
    // Forget the rows this cluster no longer uses.
    std::erase_if(rows, [&](const auto& r) {
      for (const TClusterEntry& ve : Vc)
        if (ve.Pos == r.first) return false;
      return true;
    });
    std::fill(acc.begin(), acc.end(), 0);
    for (const TClusterEntry& ve : Vc) {
      const std::vector<int64_t>& sums = filteredRow(ve.Pos);
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += ve.Weight * sums[i];
    }
    TColor32* d = Dst->GetPixelPtr(C.Left, y);
    for (int32_t x = 0; x < width; ++x, ++d) {
      const int64_t* s4 = &acc[static_cast<size_t>(x) * 4];
      const TColor32 c = channel(s4[0]) << 24 | channel(s4[1]) << 16 | channel(s4[2]) << 8 | channel(s4[3]);
      switch (Mode) {
        case dmOpaque: *d = c; break;
        case dmBlend: BlendColorsMasterInPlace(c, *d, M); break;
        case dmCustom: Combine(c, *d, M); break;
      }
    }
  }
}

}  // namespace Gfx32Transforms

void StretchTransfer(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TStretchFilter StretchFilter,
                     TDrawMode DrawMode, const TPixelCombineEvent& OnPixelCombine) {
  if (DrawMode == dmCustom && !OnPixelCombine) DrawMode = dmOpaque;
  switch (StretchFilter) {
    case sfNearest:
      if (DrawMode == dmOpaque)
        StretchNearestOpaque(Dst, DstRect, Src, SrcRect);
      else
        StretchNearestBlend(Dst, DstRect, Src, SrcRect, DrawMode, OnPixelCombine);
      break;
    case sfLinear: StretchBilinear(Dst, DstRect, Src, SrcRect, DrawMode, OnPixelCombine); break;
    case sfLinear2:
    case sfSpline:
      Gfx32Transforms::Resample(Dst, DstRect, Src, SrcRect, StretchFilter, DrawMode, OnPixelCombine);
      break;
  }
}

// ---------------------------------------------------------------------------
// Matrices

const TFloatMatrix IdentityMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

namespace Gfx32Transforms {
// Element (row r, column c).
inline float& At(TFloatMatrix& M, int r, int c) { return M[c][r]; }
inline float At(const TFloatMatrix& M, int r, int c) { return M[c][r]; }
inline double Det2(double a, double b, double c, double d) { return a * d - b * c; }
}  // namespace Gfx32Transforms

float MatrixDeterminant(const TFloatMatrix& M) {
  using Gfx32Transforms::At;
  using Gfx32Transforms::Det2;
  return static_cast<float>(At(M, 0, 0) * Det2(At(M, 1, 1), At(M, 1, 2), At(M, 2, 1), At(M, 2, 2)) -
                            At(M, 0, 1) * Det2(At(M, 1, 0), At(M, 1, 2), At(M, 2, 0), At(M, 2, 2)) +
                            At(M, 0, 2) * Det2(At(M, 1, 0), At(M, 1, 1), At(M, 2, 0), At(M, 2, 1)));
}

void MatrixAdjoint(TFloatMatrix& M) {
  using Gfx32Transforms::At;
  const TFloatMatrix S = M;
  // Cofactor of (r, c), stored transposed at (c, r).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = r == 0 ? 1 : 0, r2 = r == 2 ? 1 : 2;
      const int c1 = c == 0 ? 1 : 0, c2 = c == 2 ? 1 : 2;
      const double minor = Gfx32Transforms::Det2(At(S, r1, c1), At(S, r1, c2), At(S, r2, c1), At(S, r2, c2));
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
  using Gfx32Transforms::At;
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
  using Gfx32Transforms::At;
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
  using Gfx32Transforms::At;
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
  using Gfx32Transforms::At;
  TFloatMatrix S = IdentityMatrix;
  At(S, 0, 0) = Sx;
  At(S, 1, 1) = Sy;
  Matrix = MatrixMultiply(S, Matrix);
  FPrepared = false;
}

void TAffineTransformation::Skew(float Fx, float Fy) {
  using Gfx32Transforms::At;
  TFloatMatrix K = IdentityMatrix;
  At(K, 0, 1) = Fx;
  At(K, 1, 0) = Fy;
  Matrix = MatrixMultiply(K, Matrix);
  FPrepared = false;
}

void TAffineTransformation::Translate(float Dx, float Dy) {
  using Gfx32Transforms::At;
  TFloatMatrix T = IdentityMatrix;
  At(T, 0, 2) = Dx;
  At(T, 1, 2) = Dy;
  Matrix = MatrixMultiply(T, Matrix);
  FPrepared = false;
}

void TAffineTransformation::PrepareTransform() {
  using Gfx32Transforms::At;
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
  using Gfx32Transforms::At;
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
  using Gfx32Transforms::At;
  EndMMX();
  const TFloatMatrix& M = Matrix;
  float z = static_cast<float>(static_cast<double>(At(M, 2, 0)) * DstX + static_cast<double>(At(M, 2, 1)) * DstY +
                               At(M, 2, 2));
  if (z == 0) return;
  const double sx = static_cast<double>(At(M, 0, 0)) * DstX + static_cast<double>(At(M, 0, 1)) * DstY + At(M, 0, 2);
  const double sy = static_cast<double>(At(M, 1, 0)) * DstX + static_cast<double>(At(M, 1, 1)) * DstY + At(M, 1, 2);
  if (z == 1) {
    SrcX = Gfx32Transforms::RoundToPosition(sx);
    SrcY = Gfx32Transforms::RoundToPosition(sy);
    return;
  }
  z = 1.0f / z;
  SrcX = Gfx32Transforms::RoundToPosition(sx * z);
  SrcY = Gfx32Transforms::RoundToPosition(sy * z);
}

void TProjectiveTransformation::MapDestToSourceFixed(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
  using Gfx32Transforms::At;
  EndMMX();
  const TFloatMatrix& M = Matrix;
  float z = static_cast<float>(static_cast<double>(At(M, 2, 0)) * DstX + static_cast<double>(At(M, 2, 1)) * DstY +
                               At(M, 2, 2));
  if (z == 0) return;
  const double sx = static_cast<double>(At(M, 0, 0)) * DstX + static_cast<double>(At(M, 0, 1)) * DstY + At(M, 0, 2);
  const double sy = static_cast<double>(At(M, 1, 0)) * DstX + static_cast<double>(At(M, 1, 1)) * DstY + At(M, 1, 2);
  if (z == 1) {
    SrcX = Gfx32Transforms::RoundToPosition(sx * 256.0);
    SrcY = Gfx32Transforms::RoundToPosition(sy * 256.0);
    return;
  }
  z = 1.0f / z;
  SrcX = Gfx32Transforms::RoundToPosition(sx * z * 256.0);
  SrcY = Gfx32Transforms::RoundToPosition(sy * z * 256.0);
}

TRect TProjectiveTransformation::GetTransformedBounds() {
  const double minX = std::min({FX[0], FX[1], FX[2], FX[3]}), maxX = std::max({FX[0], FX[1], FX[2], FX[3]});
  const double minY = std::min({FY[0], FY[1], FY[2], FY[3]}), maxY = std::max({FY[0], FY[1], FY[2], FY[3]});
  return TRect(Round(minX - 0.5), Round(minY - 0.5), Round(maxX + 0.5), Round(maxY + 0.5));
}

// ---------------------------------------------------------------------------
// TransformBitmap

namespace Gfx32Transforms {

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

}  // namespace Gfx32Transforms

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

  Gfx32Transforms::EndMMXGuard guard;
  const bool nearest = Src->StretchFilter() == sfNearest;
  // A position no source pixel has, for the first pixel when the mapping
  // cannot place it (a zero projective denominator keeps the last position).
  int32_t Sx = INT32_MIN, Sy = INT32_MIN;
  for (int32_t Y = DR.Top; Y <= DR.Bottom; ++Y) {
    TColor32* P = Dst->GetPixelPtr(DR.Left, Y);
    for (int32_t X = DR.Left; X <= DR.Right; ++X, ++P) {
      TColor32 C;
      if (nearest) {
        Transformation->MapDestToSourceInt(X, Y, Sx, Sy);
        if (!(SR.Left <= Sx && Sx <= SR.Right && SR.Top <= Sy && Sy <= SR.Bottom)) continue;
        C = Src->GetPixel(Sx, Sy);
      } else {
        Transformation->MapDestToSourceFixed(X, Y, Sx, Sy);
        if (!Gfx32Transforms::BilinearSample(Src, SR, Sx, Sy, C)) continue;
      }
      switch (Mode) {
        case dmOpaque: *P = C; break;
        case dmBlend: BlendColorsMasterInPlace(C, *P, M); break;
        case dmCustom: Combine(C, *P, M); break;
      }
    }
  }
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
