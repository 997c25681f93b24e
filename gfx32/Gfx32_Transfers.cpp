#include "gfx32/Gfx32_Transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "gfx32/Gfx32_Lanes.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"

namespace gfx32_transfers_cpp {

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

}  // namespace gfx32_transfers_cpp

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
  if (!gfx32_transfers_cpp::ClipBlock(Dst, DstX, DstY, Src, SrcRect, C)) return;
  const int32_t sx = C.Left + SrcRect.Left - DstX;
  const int32_t sy0 = C.Top + SrcRect.Top - DstY;
  const int32_t w = C.Width();

  if (DrawMode == dmOpaque) {
    // A row copy with the clipping of the platform's block copy; rows are
    // walked upwards when a bitmap copies onto a lower part of itself.
    // Blocks larger than the cache take the same copy: for rows of these
    // lengths it writes whole lines without reading them first, and it
    // beats cache-bypassing stores on a reused and on a fresh destination.
    const bool upwards = Src == Dst && C.Top > sy0;
    for (int32_t k = 0; k < C.Height(); ++k) {
      const int32_t y = upwards ? C.Bottom - 1 - k : C.Top + k;
      std::memmove(Dst->GetPixelPtr(C.Left, y), Src->GetPixelPtr(sx, y - C.Top + sy0), static_cast<size_t>(w) * 4);
    }
    return;
  }

  TEndMMXScope endMMX;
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

namespace gfx32_transfers_cpp {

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
  TEndMMXScope endMMX;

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

}  // namespace gfx32_transfers_cpp

namespace gfx32_transfers_cpp {
// The two nearest stretches: same sizes go to the block transfer. The
// blending one draws nothing at a master alpha of 0, whatever the mode.
void StretchNearestBy(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, const TRect& SrcRect, TDrawMode Mode,
                      const TPixelCombineEvent& Combine, bool Blending) {
  TRect C;
  if (!StretchPrologue(Dst, DstRect, Src, SrcRect, C)) return;
  if (Blending && Src->MasterAlpha() == 0) return;
  if (Mode == dmCustom && !Combine) Mode = dmOpaque;
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    BlockTransfer(Dst, DstRect.Left, DstRect.Top, Src, SrcRect, Mode, Combine);
    return;
  }
  StretchNearest(Dst, DstRect, Src, SrcRect, C, Mode, Combine);
}
}  // namespace gfx32_transfers_cpp

void StretchNearestOpaque(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect) {
  gfx32_transfers_cpp::StretchNearestBy(Dst, DstRect, Src, SrcRect, dmOpaque, nullptr, false);
}

void StretchNearestBlend(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                         const TPixelCombineEvent& OnPixelCombine) {
  gfx32_transfers_cpp::StretchNearestBy(Dst, DstRect, Src, SrcRect, DrawMode, OnPixelCombine, true);
}

void StretchBilinear(TBitmap32* Dst, TRect DstRect, TBitmap32* Src, TRect SrcRect, TDrawMode DrawMode,
                     const TPixelCombineEvent& OnPixelCombine, const TRect& Skip) {
  using namespace gfx32_transfers_cpp;
  TRect C;
  if (!StretchPrologue(Dst, DstRect, Src, SrcRect, C)) return;
  const TColor32 M = Src->MasterAlpha();
  if (M == 0) return;
  if (DrawMode == dmCustom && !OnPixelCombine) DrawMode = dmOpaque;
  // The skipped columns of a row: none outside Skip's rows.
  TRect K;
  const bool skips = IntersectRects(K, Skip, C) && !RectIsEmpty(K);
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    if (!skips) {
      BlockTransfer(Dst, DstRect.Left, DstRect.Top, Src, SrcRect, DrawMode, OnPixelCombine);
      return;
    }
    // The bands above and below Skip, then left and right of it.
    const TRect around[4] = {TRect(C.Left, C.Top, C.Right, K.Top), TRect(C.Left, K.Bottom, C.Right, C.Bottom),
                             TRect(C.Left, K.Top, K.Left, K.Bottom), TRect(K.Right, K.Top, C.Right, K.Bottom)};
    for (const TRect& r : around) {
      if (RectIsEmpty(r)) continue;
      const int32_t sx = SrcRect.Left + r.Left - DstRect.Left, sy = SrcRect.Top + r.Top - DstRect.Top;
      BlockTransfer(Dst, r.Left, r.Top, Src, TRect(sx, sy, sx + r.Width(), sy + r.Height()), DrawMode, OnPixelCombine);
    }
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
  const TBlendVariant variant = BlendVariant();
  TEndMMXScope endMMX;
  // The vector variant works whole rows (see gfx32_lanes::TBilinearRows).
  const bool vectorRows = GFX32_LANES_SSE2 && variant != bvPlain;
  const int32_t count = C.Width();
  // A row through Skip is two spans: the columns left of it and right of
  // it, each with the positions the whole row has there.
  struct TSpan {
    int32_t Left, Count;
    int64_t X0;
  };
  const TSpan whole{C.Left, count, X0};
  const TSpan spans[2] = {{C.Left, skips ? K.Left - C.Left : 0, X0},
                          {skips ? K.Right : C.Right, skips ? C.Right - K.Right : 0,
                           X0 + (skips ? K.Right - C.Left : 0) * DX}};
#if GFX32_LANES_SSE2
  std::optional<gfx32_lanes::TBilinearRows> rows[3];
  std::vector<TColor32> row;
  if (vectorRows) {
    const TSpan all[3] = {whole, spans[0], spans[1]};
    for (int32_t i = 0; i < 3; ++i) {
      const TSpan& s = all[i];
      if (s.Count <= 0 || (i > 0 && !skips)) continue;
      const int32_t first = static_cast<int32_t>(s.X0 >> 16) + SrcRect.Left;
      const int32_t last = static_cast<int32_t>((s.X0 + (s.Count - 1) * DX) >> 16) + SrcRect.Left;
      rows[i].emplace(first, last, lastCol, s.X0, DX, SrcRect.Left, s.Count, horizontalFirst, variant == bvVectorWide);
    }
    if (DrawMode != dmOpaque) row.resize(static_cast<size_t>(count));
  }
#endif
  for (int32_t y = C.Top; y < C.Bottom; ++y, Y += DY) {
    const int32_t sy = static_cast<int32_t>(Y >> 16) + SrcRect.Top;
    const TColor32* R0 = Src->GetScanLine(sy);
    const TColor32* R1 = sy < SrcRect.Bottom - 1 ? Src->GetScanLine(sy + 1) : R0;
    const uint32_t wy = 255 - ((Y >> 8) & 255);
    const bool split = skips && y >= K.Top && y < K.Bottom;
    for (int32_t part = split ? 1 : 0; part < (split ? 3 : 1); ++part) {
      const TSpan& span = part == 0 ? whole : spans[part - 1];
      if (span.Count <= 0) continue;
      TColor32* d = Dst->GetPixelPtr(span.Left, y);
#if GFX32_LANES_SSE2
      if (vectorRows) {
        TColor32* out = DrawMode == dmOpaque ? d : row.data();
        rows[part]->Row(R0, R1, wy, out);
        if (horizontalFirst) {
          BlendRowMaster(out, d, span.Count, M);
        } else if (DrawMode == dmBlend) {
          BlendRow(out, d, span.Count);
        } else if (DrawMode == dmCustom) {
          for (int32_t k = 0; k < span.Count; ++k) OnPixelCombine(out[k], d[k], M);
        }
        continue;
      }
#endif
      int64_t X = span.X0;
      for (int32_t x = span.Left; x < span.Left + span.Count; ++x, X += DX, ++d) {
        const int32_t i = static_cast<int32_t>(X >> 16) + SrcRect.Left;
        const int32_t i1 = i < lastCol ? i + 1 : i;
        const uint32_t wx = 255 - ((X >> 8) & 255);
        if (horizontalFirst) {
          const TColor32 c = CombineColors(CombineColors(R0[i], R0[i1], wx), CombineColors(R1[i], R1[i1], wx), wy);
          BlendColorsMasterInPlace(c, *d, M);
          continue;
        }
        const TColor32 c = CombineColors(CombineColors(R0[i], R1[i], wy), CombineColors(R0[i1], R1[i1], wy), wx);
        switch (DrawMode) {
          case dmOpaque: *d = c; break;
          case dmBlend: BlendColorsInPlace(c, *d); break;
          case dmCustom: OnPixelCombine(c, *d, M); break;
        }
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

namespace gfx32_transfers_cpp {

// The largest sum of absolute weights of a table's clusters.
int64_t LargestSpread(const TMappingTable& T) {
  int64_t most = 0;
  for (const TCluster& c : T) {
    int64_t s = 0;
    for (const TClusterEntry& e : c) s += std::abs(static_cast<int64_t>(e.Weight));
    most = std::max(most, s);
  }
  return most;
}

#if GFX32_LANES_AVX2
// The resampler in 32-bit lanes, for tables whose sums cannot leave 32 bits
// (checked by the caller): the same integer sums as the 64-bit loop, so the
// same pixels. A source row is filtered horizontally into four sums per
// destination column (in the pixel's byte order), the rows of a destination
// row weighed and added, the sums clamped and shifted down.
__attribute__((target("avx2"))) void HorizontalSums(const TColor32* Row, const int32_t* Start, const int32_t* Pos,
                                                   const int32_t* Weight, int32_t Width, int32_t* Out) {
  for (int32_t x = 0; x < Width; ++x) {
    __m128i sum = _mm_setzero_si128();
    for (int32_t k = Start[x]; k < Start[x + 1]; ++k) {
      const __m128i px = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(Row[Pos[k]])));
      sum = _mm_add_epi32(sum, _mm_mullo_epi32(px, _mm_set1_epi32(Weight[k])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 4 * static_cast<ptrdiff_t>(x)), sum);
  }
}

__attribute__((target("avx2"))) void AddWeighted(int32_t* Acc, const int32_t* Sums, int32_t W, int32_t Count) {
  const __m256i w = _mm256_set1_epi32(W);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    __m256i* a = reinterpret_cast<__m256i*>(Acc + i);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Sums + i));
    _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_mullo_epi32(s, w)));
  }
  for (; i < Count; ++i) Acc[i] += W * Sums[i];
}

// The channels of Count pixels: each sum clamped to 0 .. 255 * 65536, then
// shifted down by 16 (above that range the channel is 255, below it 0).
__attribute__((target("avx2"))) void PackSums(const int32_t* Acc, int32_t Count, TColor32* Out) {
  const __m256i lo = _mm256_setzero_si256(), hi = _mm256_set1_epi32(0xFF0000);
  int32_t x = 0;
  for (; x + 4 <= Count; x += 4) {
    const __m256i a = _mm256_srli_epi32(
        _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Acc + 4 * x)), lo), hi), 16);
    const __m256i b = _mm256_srli_epi32(
        _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Acc + 4 * x + 8)), lo), hi),
        16);
    // Lanes of pixels 0, 1 | 2, 3 in a and 4 .. in b: packed per 128-bit half.
    const __m256i w16 = _mm256_packus_epi32(a, b);  // p0 p2 | p1 p3 (words)
    const __m256i b8 = _mm256_packus_epi16(w16, w16);
    const __m256i ordered = _mm256_permutevar8x32_epi32(b8, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + x), _mm256_castsi256_si128(ordered));
  }
  for (; x < Count; ++x) {
    uint32_t c = 0;
    for (int k = 3; k >= 0; --k) {
      const int32_t v = std::clamp(Acc[4 * x + k], 0, 0xFF0000) >> 16;
      c = c << 8 | static_cast<uint32_t>(v);
    }
    Out[x] = c;
  }
}

// Returns False (nothing drawn) where the sums could leave 32 bits.
bool ResampleLanes(TBitmap32* Dst, const TRect& DstRect, const TRect& C, TBitmap32* Src, const TMappingTable& H,
                   const TMappingTable& V, TDrawMode Mode, TColor32 M, const TPixelCombineEvent& Combine) {
  const int64_t h = LargestSpread(H), v = LargestSpread(V);
  if (h * 255 > INT32_MAX / 2 || h * v * 255 > INT32_MAX / 2) return false;
  const int32_t width = C.Width();
  std::vector<int32_t> start(static_cast<size_t>(width) + 1), pos, weight;
  for (int32_t x = 0; x < width; ++x) {
    start[static_cast<size_t>(x)] = static_cast<int32_t>(pos.size());
    for (const TClusterEntry& e : H[static_cast<size_t>(x + C.Left - DstRect.Left)]) {
      pos.push_back(e.Pos);
      weight.push_back(e.Weight);
    }
  }
  start[static_cast<size_t>(width)] = static_cast<int32_t>(pos.size());
  const size_t lanes = static_cast<size_t>(width) * 4;
  // Each destination row depends on its own cluster only, so bands of rows
  // go to the cores, each with its own filtered rows; a combine event of
  // the caller's runs on the calling thread alone.
  auto band = [&](int32_t First, int32_t Last) {
    // The filtered source rows still in use, by source row; buffers are reused.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> rows;
    std::vector<std::vector<int32_t>> spare;
    std::vector<int32_t> acc(lanes);
    std::vector<TColor32> out(static_cast<size_t>(width));
    auto filteredRow = [&](int32_t sy) -> const std::vector<int32_t>& {
      for (auto& r : rows)
        if (r.first == sy) return r.second;
      std::vector<int32_t> sums;
      if (!spare.empty()) {
        sums = std::move(spare.back());
        spare.pop_back();
      }
      sums.resize(lanes);
      HorizontalSums(Src->GetScanLine(sy), start.data(), pos.data(), weight.data(), width, sums.data());
      rows.emplace_back(sy, std::move(sums));
      return rows.back().second;
    };
    for (int32_t y = C.Top + First; y < C.Top + Last; ++y) {
      const TCluster& Vc = V[static_cast<size_t>(y - DstRect.Top)];
      for (size_t i = 0; i < rows.size();) {
        bool used = false;
        for (const TClusterEntry& ve : Vc) used |= ve.Pos == rows[i].first;
        if (used) {
          ++i;
          continue;
        }
        spare.push_back(std::move(rows[i].second));
        rows.erase(rows.begin() + static_cast<ptrdiff_t>(i));
      }
      std::fill(acc.begin(), acc.end(), 0);
      for (const TClusterEntry& ve : Vc)
        AddWeighted(acc.data(), filteredRow(ve.Pos).data(), ve.Weight, static_cast<int32_t>(lanes));
      TColor32* d = Dst->GetPixelPtr(C.Left, y);
      if (Mode == dmOpaque) {
        PackSums(acc.data(), width, d);
        continue;
      }
      PackSums(acc.data(), width, out.data());
      for (int32_t x = 0; x < width; ++x) {
        if (Mode == dmBlend)
          BlendColorsMasterInPlace(out[static_cast<size_t>(x)], d[x], M);
        else
          Combine(out[static_cast<size_t>(x)], d[x], M);
      }
    }
  };
  if (Mode == dmCustom)
    band(0, C.Height());
  else
    ForEachRowBand(C.Height(), width, band);
  return true;
}
#endif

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
  TEndMMXScope endMMX;
#if GFX32_LANES_AVX2
  static const bool lanes = __builtin_cpu_supports("avx2");
  if (lanes && ResampleLanes(Dst, DstRect, C, Src, H, V, Mode, M, Combine)) return;
#endif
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

}  // namespace gfx32_transfers_cpp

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
      gfx32_transfers_cpp::Resample(Dst, DstRect, Src, SrcRect, StretchFilter, DrawMode, OnPixelCombine);
      break;
  }
}

