// Fast resampling: 17-bit fixed-point linear enlargement and box means, the
// box reduction of 1-bit images to grey, interpolation weighted by the exact
// overlap of source and destination pixels, and the line-keeping reduction
// to 1 bit per pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace pictorproc_resamplefast {

using namespace pictorproc_resamplerows;

constexpr int32_t FracOne = 131072;  // 17-bit fixed point

// a + (b - a) * frac in 17-bit fixed point, rounding towards minus infinity.
inline uint8_t Lerp(int32_t a, int32_t b, int32_t frac) { return uint8_t(a + (((b - a) * frac) >> 17)); }

// The last source index of destination box i: boxes share their border index
// and the last box reaches the last source index.
inline int32_t BoxLast(int32_t i, double scale, int32_t sn) {
  return std::min(Trunc((i + 1) / scale + 0.0000000001), sn - 1);
}

// Fixed-point linear interpolation or box means of C bytes per pixel.
// Interpolate: interpolate in both directions whatever the scale.
template <int C>
void FastResample(const pictorproc_resamplerows::TRowIO& io, bool interpolate, const TIEProgressEvent& onProgress,
                  TObject* sender) {
  const int32_t sw = io.Source->Width(), sh = io.Source->Height(), dw = io.Dest->Width(), dh = io.Dest->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const double xs = double(dw) / sw, ys = double(dh) / sh;
  const double F = 100.0 / (sh + dh + 0.5);
  std::vector<int32_t> col(static_cast<size_t>(dw)), frac(static_cast<size_t>(dw)), last(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) {
    const double f = i / xs;
    col[size_t(i)] = Trunc(f);
    frac[size_t(i)] = Trunc((f - col[size_t(i)]) * FracOne);
    last[size_t(i)] = BoxLast(i, xs, sw);
  }
  const bool lerpX = interpolate || xs > 1, lerpY = interpolate || ys > 1;

  const size_t rowBytes = size_t(dw) * C;
  // Box means of three-byte and one-byte pixels take the vector sums where
  // the processor has them: each box as its first pixel and its count, the
  // sums divided as a row (boxes up to 8192 pixels). The sums read 16 bytes
  // from a box's first pixel and then from every fifth (every sixteenth of
  // one-byte pixels): the boxes whose reads stay inside the row read the
  // bitmap's row itself, the rest (Tail on) a copy of the row's end from the
  // first of them, with room after it. Rows of bits are widened to bytes
  // first, and go the plain way.
  std::vector<int32_t> boxCount(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) boxCount[size_t(i)] = last[size_t(i)] - col[size_t(i)] + 1;
  const bool boxSums = (C == 3 || (C == 1 && io.Source->PixelFormat() != ie1g)) && !lerpX && VectorKernelRows() &&
                       *std::max_element(boxCount.begin(), boxCount.end()) <= 8192;
  const auto boxSumsRow = C == 3 ? BoxSumsRow3 : BoxSumsRow1;
  std::vector<uint8_t> src(size_t(sw) * C + (boxSums ? 16 : 0));
  std::vector<int32_t> boxWeight, boxSum, tailFirst;
  std::vector<float> boxInverse;
  int32_t tail = dw;
  int32_t even = 0, evenStep = 0;  // the boxes that go two a step, and how far apart
  if (boxSums) {
    boxWeight.resize(rowBytes);
    boxInverse.resize(rowBytes);
    boxSum.resize(rowBytes + 1);
    for (size_t k = 0; k < rowBytes; ++k) {
      boxWeight[k] = boxCount[k / C];
      boxInverse[k] = 1.0f / float(boxWeight[k]);
    }
    while (tail > 0 && (int64_t(col[size_t(tail) - 1]) + boxCount[size_t(tail) - 1]) * C + 16 > int64_t(sw) * C) --tail;
    for (int32_t i = tail; i < dw; ++i) tailFirst.push_back(col[size_t(i)] - col[size_t(tail)]);
    // A reduction by a whole factor up to four: from the first box on, boxes
    // of one count up to five, evenly apart, go two a step.
    if (C == 3 && tail >= 2 && boxCount[0] <= 5) {
      evenStep = col[1];
      even = 1;
      while (even < tail && col[size_t(even)] == evenStep * even && boxCount[size_t(even)] == boxCount[0]) ++even;
    }
  }
  // Source row y to the destination width.
  auto horizontal = [&](int32_t y, uint8_t* out) {
    if (boxSums) {
      const auto* row = static_cast<const uint8_t*>(io.Source->Scanline(y));
      if (even > 0) BoxSumsRow3Even(row, evenStep, boxCount[0], even, boxSum.data());
      if (tail > even) boxSumsRow(row, &col[size_t(even)], &boxCount[size_t(even)], tail - even, &boxSum[size_t(even) * C]);
      if (tail < dw) {
        const size_t from = size_t(col[size_t(tail)]) * C;
        std::memcpy(src.data(), row + from, size_t(sw) * C - from);
        boxSumsRow(src.data(), tailFirst.data(), &boxCount[size_t(tail)], dw - tail, &boxSum[size_t(tail) * C]);
      }
      DivideRow(boxSum.data(), boxWeight.data(), boxInverse.data(), out, rowBytes);
      return;
    }
    io.Read(y, src.data());
    for (int32_t i = 0; i < dw; ++i) {
      const int32_t a = col[size_t(i)];
      if (lerpX) {
        const int32_t b = std::min(a + 1, sw - 1);
        for (int ch = 0; ch < C; ++ch)
          out[size_t(i) * C + size_t(ch)] =
              Lerp(src[size_t(a) * C + size_t(ch)], src[size_t(b) * C + size_t(ch)], frac[size_t(i)]);
      } else {
        int32_t sum[C] = {};
        for (int32_t x = a; x <= last[size_t(i)]; ++x)
          for (int ch = 0; ch < C; ++ch) sum[ch] += src[size_t(x) * C + size_t(ch)];
        const int32_t n = last[size_t(i)] - a + 1;
        for (int ch = 0; ch < C; ++ch) out[size_t(i) * C + size_t(ch)] = uint8_t(sum[ch] / n);
      }
    }
  };

  // The rows of each output row: two to interpolate between, or a box.
  auto rowsOf = [&](int32_t j) -> std::pair<int32_t, int32_t> {
    if (lerpY) {
      const int32_t a = Trunc(j / ys);
      return {a, a + 1 >= sh ? a : a + 1};
    }
    return {Trunc(j / ys), BoxLast(j, ys, sh)};
  };
  // The filtered rows. With progress to report, every source row is
  // filtered first (progress after each), then the vertical pass runs. With
  // none, rows are filtered as the vertical pass first needs them into a
  // ring as deep as the most rows one output row reads, which stays in the
  // cache; both give the same bytes.
  int32_t depth = sh;
  if (!onProgress) {
    depth = 1;
    for (int32_t j = 0; j < dh; ++j) {
      const auto [r0, r1] = rowsOf(j);
      depth = std::max(depth, r1 - r0 + 1);
    }
  }
  TLargeBuffer scratch(rowBytes * size_t(depth));
  std::vector<int32_t> held(size_t(depth), -1);
  auto filtered = [&](int32_t y) {
    const size_t slot = size_t(y % depth);
    uint8_t* row = scratch.Data() + rowBytes * slot;
    if (held[slot] != y) {
      horizontal(y, row);
      held[slot] = y;
    }
    return row;
  };
  if (onProgress)
    for (int32_t y = 0; y < sh; ++y) {
      filtered(y);
      onProgress(sender, Trunc(F * y));
    }

  std::vector<uint8_t> out(rowBytes);
  std::vector<const uint8_t*> rows;
  for (int32_t j = 0; j < dh; ++j) {
    const auto [r0, r1] = rowsOf(j);
    if (lerpY) {
      const double g = j / ys;
      const int32_t fr = Trunc((g - r0) * FracOne);
      const uint8_t* pa = filtered(r0);
      const uint8_t* pb = filtered(r1);
      for (size_t x = 0; x < rowBytes; ++x) out[x] = Lerp(pa[x], pb[x], fr);
    } else {
      rows.clear();
      for (int32_t r = r0; r <= r1; ++r) rows.push_back(filtered(r));
      MeanOfRows(rows.data(), int32_t(rows.size()), out.data(), rowBytes);
    }
    io.Write(j, out.data());
    if (onProgress) onProgress(sender, Trunc(F * (sh + j)));
  }
}

// Pieces of one axis cut by the source and the destination grids.
struct TPiece {
  int32_t Src;
  int32_t Dst;
  double Len;   // in source pixels
  double T;     // end position inside the source pixel, 1 at its far boundary
  bool EndsDst; // the piece closes its destination pixel
};

std::vector<TPiece> CutPieces(int32_t sn, int32_t dn) {
  const double g = double(sn) / dn;
  std::vector<TPiece> pieces;
  pieces.reserve(size_t(sn) + size_t(dn));
  double pos = 0;
  int32_t s = 0, d = 0;
  while (s < sn && d < dn) {
    const double nd = d + 1 == dn ? double(sn) : g * (d + 1);
    const double ns = s + 1;
    if (std::fabs(ns - nd) < 0.0001) {
      pieces.push_back({s, d, nd - pos, 1.0, true});
      pos = nd;
      ++s;
      ++d;
    } else if (ns < nd) {
      pieces.push_back({s, d, ns - pos, 1.0, false});
      pos = ns;
      ++s;
    } else {
      pieces.push_back({s, d, nd - pos, nd - s, true});
      pos = nd;
      ++d;
    }
  }
  return pieces;
}

// Four source rows around the current one, loaded as needed.
class TRowWindow {
 public:
  TRowWindow(TIEBitmap* source) : fSource(source), fBytes(size_t(source->Width()) * 3) {
    for (auto& r : fRows) r.resize(fBytes);
  }
  const uint8_t* Row(int32_t y) {
    const size_t slot = size_t(y & 3);
    if (fIndex[slot] != y) {
      std::memcpy(fRows[slot].data(), fSource->Scanline(y), fBytes);
      fIndex[slot] = y;
    }
    return fRows[slot].data();
  }

 private:
  TIEBitmap* fSource;
  size_t fBytes;
  std::vector<uint8_t> fRows[4];
  int32_t fIndex[4] = {-1, -1, -1, -1};
};

// One channel of the piece's value: columns l, c, r, r2 (left, this, right,
// right + 1) and rows a, t, b, b2 (above, this, below, below + 1).
struct TNeighbours {
  const uint8_t *A, *T, *B, *B2;
  size_t L, C, R, R2;
};

// Weights of the cubic convolution (parameter -1) of four samples at T.
struct TCubicWeights {
  double W[4];
  explicit TCubicWeights(double t) {
    auto w = [](double x) {
      const double a = std::fabs(x);
      if (a <= 1) return a * a * a - 2 * a * a + 1;
      if (a < 2) return -a * a * a + 5 * a * a - 8 * a + 4;
      return 0.0;
    };
    W[0] = w(t + 1);
    W[1] = w(t);
    W[2] = w(t - 1);
    W[3] = w(t - 2);
  }
  double Apply(double p0, double p1, double p2, double p3) const {
    return std::clamp(p0 * W[0] + p1 * W[1] + p2 * W[2] + p3 * W[3], 0.0, 255.0);
  }
};

inline double PieceValue(const TNeighbours& n, int mode, bool bicubic, double t, double u, const TCubicWeights& ct,
                         const TCubicWeights& cu) {
  const double s = n.T[n.C];
  if (mode == 3) return s;
  if (!bicubic) {
    switch (mode) {
      case 0:
        return (1 - u) * ((1 - t) * s + t * n.T[n.R]) + u * ((1 - t) * n.B[n.C] + t * n.B[n.R]);
      case 1: return (1 - t) * s + t * n.T[n.R];
      default: return (1 - u) * s + u * n.B[n.C];
    }
  }
  auto h = [&](const uint8_t* row) { return ct.Apply(row[n.L], row[n.C], row[n.R], row[n.R2]); };
  switch (mode) {
    case 0: return cu.Apply(Trunc(h(n.A)), Trunc(h(n.T)), Trunc(h(n.B)), Trunc(h(n.B2)));
    case 1: return h(n.T);
    default: return cu.Apply(n.A[n.C], s, n.B[n.C], n.B2[n.C]);
  }
}

// Horizontal cubic values of whole source rows at every horizontal piece,
// three channels each, kept for the four rows in use: each source row is
// interpolated once, however many vertical pieces read it.
class THorizontalCubics {
 public:
  THorizontalCubics(TRowWindow& window, const std::vector<TPiece>& pieces, const std::vector<TCubicWeights>& weights,
                    int32_t sw)
      : fWindow(window), fPieces(pieces), fWeights(weights), fWidth(sw) {
    // The vector sums take a piece a step, writing one element past its
    // three values and reading one past its last source pixel's.
    for (auto& r : fRows) r.resize(pieces.size() * 3 + 1);
    for (auto& r : fTruncated) r.resize(pieces.size() * 3 + 1);
    fVector = VectorKernelRows();
    if (!fVector) return;
    fRowValues.assign(size_t(sw) * 3 + 1, 0.0);
    fTapIndex.resize(pieces.size() * 4);
    fTapWeights.resize(pieces.size() * 4);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int32_t x = pieces[i].Src;
      const int32_t taps[4] = {std::max(x - 1, 0), x, std::min(x + 1, sw - 1), std::min(x + 2, sw - 1)};
      for (size_t j = 0; j < 4; ++j) {
        fTapIndex[i * 4 + j] = taps[j] * 3;
        fTapWeights[i * 4 + j] = weights[i].W[j];
      }
    }
  }
  const double* Row(int32_t y) {
    const size_t slot = size_t(y & 3);
    if (fIndex[slot] != y && fVector) {
      const uint8_t* row = fWindow.Row(y);
      for (size_t k = 0; k + 1 < fRowValues.size(); ++k) fRowValues[k] = row[k];
      CubicPiecesRow3(fRowValues.data(), fTapIndex.data(), fTapWeights.data(), fPieces.size(), fRows[slot].data(),
                      fTruncated[slot].data());
      fIndex[slot] = y;
    } else if (fIndex[slot] != y) {
      const uint8_t* row = fWindow.Row(y);
      double* out = fRows[slot].data();
      for (size_t i = 0; i < fPieces.size(); ++i) {
        const int32_t x = fPieces[i].Src;
        const size_t l = size_t(std::max(x - 1, 0)) * 3, c = size_t(x) * 3;
        const size_t r = size_t(std::min(x + 1, fWidth - 1)) * 3, r2 = size_t(std::min(x + 2, fWidth - 1)) * 3;
        for (size_t ch = 0; ch < 3; ++ch)
          out[i * 3 + ch] = fWeights[i].Apply(row[l + ch], row[c + ch], row[r + ch], row[r2 + ch]);
      }
      // The values lie in 0 .. 255 (Apply clamps), where a cast truncates.
      double* whole = fTruncated[slot].data();
      for (size_t k = 0; k < fPieces.size() * 3; ++k) whole[k] = double(int32_t(out[k]));
      fIndex[slot] = y;
    }
    return fRows[slot].data();
  }
  // The same values truncated to whole numbers.
  const double* Truncated(int32_t y) {
    Row(y);
    return fTruncated[size_t(y & 3)].data();
  }

 private:
  TRowWindow& fWindow;
  const std::vector<TPiece>& fPieces;
  const std::vector<TCubicWeights>& fWeights;
  int32_t fWidth;
  std::vector<double> fRows[4];
  std::vector<double> fTruncated[4];
  int32_t fIndex[4] = {-1, -1, -1, -1};
  bool fVector = false;
  std::vector<double> fRowValues;  // the source row as doubles
  std::vector<int32_t> fTapIndex;  // per piece its four source pixels' first elements
  std::vector<double> fTapWeights; // per piece its four weights
};

// Projection of one destination row: Any[x] tells whether source column x
// holds a foreground pixel within the row's block of source rows.
template <typename TFg>
void ProjectRows(TIEBitmap* source, TIEBitmap* dest, bool whiteOnBlack, const TFg& isForeground,
                 const TIEProgressEvent& onProgress, TObject* sender) {
  const int32_t sw = source->Width(), sh = source->Height();
  if (dest->PixelFormat() != ie1g) dest->Allocate(dest->Width(), dest->Height(), ie1g);
  const int32_t dw = dest->Width(), dh = dest->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  WithRowAccess(source, dest, [&] {
    std::vector<int32_t> col(static_cast<size_t>(dw));
    for (int32_t k = 0; k < dw; ++k) col[size_t(k)] = Trunc(double(sw) / dw * k);
    std::vector<uint8_t> any(static_cast<size_t>(sw)), out(size_t(dest->RowLen()));
    const int32_t bytes = (dw + 7) / 8;
    for (int32_t j = 0; j < dh; ++j) {
      int32_t r0 = j == 0 ? 0 : Trunc(double(sh) / dh * (j - 1));
      int32_t r1 = Trunc(double(sh) / dh * j);
      // The last block reaches the last source row, so that no line is lost.
      if (j == dh - 1) r1 = sh - 1;
      r0 = std::clamp(r0, 0, sh - 1);
      r1 = std::clamp(r1, r0, sh - 1);
      std::fill(any.begin(), any.end(), 0);
      for (int32_t r = r0; r <= r1; ++r) {
        const auto* s = static_cast<const uint8_t*>(source->Scanline(r));
        for (int32_t x = 0; x < sw; ++x) any[size_t(x)] |= isForeground(s, x);
      }
      std::fill(out.begin(), out.end(), whiteOnBlack ? 0 : 0xFF);
      for (int32_t k = 0; k < dw; ++k) {
        const int32_t c0 = k == 0 ? 0 : std::min(col[size_t(k) - 1], sw - 1);
        const int32_t c1 = k == dw - 1 ? sw - 1 : std::min(col[size_t(k)], sw - 1);
        bool hit = false;
        for (int32_t x = c0; x <= c1 && !hit; ++x) hit = any[size_t(x)] != 0;
        if (hit) {
          if (whiteOnBlack)
            out[size_t(k >> 3)] |= uint8_t(0x80 >> (k & 7));
          else
            out[size_t(k >> 3)] &= uint8_t(~(0x80 >> (k & 7)));
        }
      }
      std::memcpy(dest->Scanline(j), out.data(), size_t(bytes));
      if (onProgress) onProgress(sender, Trunc(100 / (dh + 0.5) * j));
    }
  });
}

}  // namespace pictorproc_resamplefast

using namespace pictorproc_resamplefast;
using namespace pictorproc_resamplerows;

void IEFastLinearResample24(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Source->PixelFormat() != ie24RGB) throw Exception("IEFastLinearResample24: the source is not 24-bit RGB");
  if (Dest->Width() == Source->Width() && Dest->Height() == Source->Height()) {
    Dest->Assign(Source);
    return;
  }
  EnsureFormat(Dest, ie24RGB);
  WithRowAccess(Source, Dest, [&] { FastResample<3>(TRowIO{Source, Dest, false}, false, OnProgress, Sender); });
}

void IEFastResample8Bit(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Source->BitCount() != 8) throw Exception("IEFastResample8Bit: the source has not one byte per pixel");
  if (Dest->Width() == Source->Width() && Dest->Height() == Source->Height()) {
    Dest->Assign(Source);
    return;
  }
  if (Dest->BitCount() != 8) EnsureFormat(Dest, Source->PixelFormat());
  WithRowAccess(Source, Dest, [&] { FastResample<1>(TRowIO{Source, Dest, false}, false, OnProgress, Sender); });
}

void IEFastResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Source->PixelFormat() != ie1g) throw Exception("IEFastResample1Bit: the source is not 1 bit per pixel");
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  if (dw == sw && dh == sh) {
    Dest->Assign(Source);
    return;
  }
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (double(dw) / sw < 1 && double(dh) / sh < 1) {
    IEResample1BitToGray(Source, 0, 0, sw - 1, sh - 1, Dest);
    return;
  }
  EnsureFormat(Dest, ie24RGB);
  WithRowAccess(Source, Dest, [&] { FastResample<1>(TRowIO{Source, Dest, true}, true, OnProgress, Sender); });
}

void IEResample1BitToGray(TIEBitmap* Source, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEBitmap* Dest) {
  if (Source->PixelFormat() != ie1g) throw Exception("IEResample1BitToGray: the source is not 1 bit per pixel");
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  EnsureFormat(Dest, ie24RGB);
  WithRowAccess(Source, Dest, [&] {
    const double fx = double(X2 - X1 + 1) / dw, fy = double(Y2 - Y1 + 1) / dh;
    std::vector<int32_t> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw));
    for (int32_t j = 0; j < dw; ++j) {
      c0[size_t(j)] = std::clamp(X1 + Trunc(fx * j - fx / 2), 0, sw - 1);
      c1[size_t(j)] = std::clamp(X1 + Trunc(fx / 2 + fx * j), 0, sw - 1);
    }
    std::vector<uint8_t> bits(static_cast<size_t>(sw));
    std::vector<int32_t> prefix(size_t(sw) + 1);
    std::vector<uint8_t> grey(static_cast<size_t>(dw));
    for (int32_t i = 0; i < dh; ++i) {
      const int32_t r0 = std::clamp(Y1 + Trunc(fy * i - fy / 2), 0, sh - 1);
      const int32_t r1 = std::clamp(Y1 + Trunc(Trunc(fy) / 2.0 + fy * i), 0, sh - 1);
      // Set bits per source column over the box's rows, then summed along the row.
      std::fill(prefix.begin(), prefix.end(), 0);
      for (int32_t r = std::min(r0, r1); r <= std::max(r0, r1); ++r) {
        ReadRow(Source, r, bits.data());
        for (int32_t x = 0; x < sw; ++x) prefix[size_t(x) + 1] += bits[size_t(x)] & 1;
      }
      for (int32_t x = 0; x < sw; ++x) prefix[size_t(x) + 1] += prefix[size_t(x)];
      const int32_t rows = std::abs(r1 - r0) + 1;
      for (int32_t j = 0; j < dw; ++j) {
        const int32_t a = std::min(c0[size_t(j)], c1[size_t(j)]), b = std::max(c0[size_t(j)], c1[size_t(j)]);
        const int32_t set = prefix[size_t(b) + 1] - prefix[size_t(a)];
        grey[size_t(j)] = uint8_t(255 * set / ((b - a + 1) * rows));
      }
      WriteGreyAs24(Dest, i, grey.data(), dw);
    }
  });
}

double IECubicInterpolate(double P0, double P1, double P2, double P3, double T) {
  return TCubicWeights(T).Apply(P0, P1, P2, P3);
}

void IEBilinearBicubicResample24(TIEBitmap* Source, TIEBitmap* Dest, bool Bicubic, const TIEProgressEvent& OnProgress,
                                 TObject* Sender) {
  if (Source->PixelFormat() != ie24RGB) return;
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  EnsureFormat(Dest, ie24RGB);
  WithRowAccess(Source, Dest, [&] {
    const double gx = double(sw) / dw, gy = double(sh) / dh;
    const int mode = gx < 1 ? (gy < 1 ? 0 : 1) : (gy < 1 ? 2 : 3);
    const std::vector<TPiece> hp = CutPieces(sw, dw), vp = CutPieces(sh, dh);
    TRowWindow window(Source);
    std::vector<double> sums(size_t(dw) * 3);
    std::vector<uint8_t> out(size_t(dw) * 3);
    const double area = 1 / (gx * gy);
    int32_t written = 0;
    std::vector<TCubicWeights> hcw;
    hcw.reserve(hp.size());
    for (const TPiece& h : hp) hcw.emplace_back(h.T);
    THorizontalCubics cubics(window, hp, hcw, sw);
    // The vector path: when every destination column is one horizontal
    // piece (enlargements by a whole factor and most others), a row of
    // pieces is a row of sums, weighed and added four values a step;
    // otherwise the values are made as a row and added piece by piece.
    const bool vector = VectorKernelRows();
    bool oneToOne = hp.size() == size_t(dw);
    for (size_t i = 0; i < hp.size() && oneToOne; ++i) oneToOne = hp[i].Dst == int32_t(i);
    std::vector<double> hLen, values;
    if (vector && Bicubic && mode == 0) {
      if (oneToOne) {
        hLen.resize(hp.size() * 3);
        for (size_t k = 0; k < hLen.size(); ++k) hLen[k] = hp[k / 3].Len;
      } else {
        values.resize(hp.size() * 3);
      }
    }
    for (const TPiece& v : vp) {
      const TCubicWeights vcw(v.T);
      if (Bicubic && mode != 2 && mode != 3) {
        if (mode == 0 && vector) {
          const double* rows[4] = {cubics.Truncated(std::max(v.Src - 1, 0)), cubics.Truncated(v.Src),
                                   cubics.Truncated(std::min(v.Src + 1, sh - 1)),
                                   cubics.Truncated(std::min(v.Src + 2, sh - 1))};
          if (oneToOne) {
            CubicColumns(rows, vcw.W, hLen.data(), v.Len, sums.data(), sums.size());
          } else {
            CubicColumns(rows, vcw.W, nullptr, 0, values.data(), values.size());
            for (size_t hi = 0; hi < hp.size(); ++hi) {
              const double weight = hp[hi].Len * v.Len;
              double* s = &sums[size_t(hp[hi].Dst) * 3];
              for (size_t ch = 0; ch < 3; ++ch) s[ch] += weight * values[hi * 3 + ch];
            }
          }
        } else if (mode == 0) {
          const double* hA = cubics.Truncated(std::max(v.Src - 1, 0));
          const double* hT = cubics.Truncated(v.Src);
          const double* hB = cubics.Truncated(std::min(v.Src + 1, sh - 1));
          const double* hB2 = cubics.Truncated(std::min(v.Src + 2, sh - 1));
          for (size_t hi = 0; hi < hp.size(); ++hi) {
            const double weight = hp[hi].Len * v.Len;
            double* s = &sums[size_t(hp[hi].Dst) * 3];
            for (size_t ch = 0, k = hi * 3; ch < 3; ++ch, ++k) s[ch] += weight * vcw.Apply(hA[k], hT[k], hB[k], hB2[k]);
          }
        } else {
          const double* hT = cubics.Row(v.Src);
          for (size_t hi = 0; hi < hp.size(); ++hi) {
            const double weight = hp[hi].Len * v.Len;
            double* s = &sums[size_t(hp[hi].Dst) * 3];
            for (size_t ch = 0, k = hi * 3; ch < 3; ++ch, ++k) s[ch] += weight * hT[k];
          }
        }
      } else {
        TNeighbours n{};
        n.A = window.Row(std::max(v.Src - 1, 0));
        n.B = window.Row(std::min(v.Src + 1, sh - 1));
        n.B2 = window.Row(std::min(v.Src + 2, sh - 1));
        n.T = window.Row(v.Src);
        for (size_t hi = 0; hi < hp.size(); ++hi) {
          const TPiece& h = hp[hi];
          n.C = size_t(h.Src) * 3;
          n.L = size_t(std::max(h.Src - 1, 0)) * 3;
          n.R = size_t(std::min(h.Src + 1, sw - 1)) * 3;
          n.R2 = size_t(std::min(h.Src + 2, sw - 1)) * 3;
          const double weight = h.Len * v.Len;
          double* s = &sums[size_t(h.Dst) * 3];
          for (size_t ch = 0; ch < 3; ++ch) {
            TNeighbours c = n;
            c.L += ch;
            c.C += ch;
            c.R += ch;
            c.R2 += ch;
            s[ch] += weight * PieceValue(c, mode, Bicubic, h.T, v.T, hcw[hi], vcw);
          }
        }
      }
      if (v.EndsDst) {
        // Clamped first, then truncated: the same bytes as truncating first.
        if (vector) {
          FinishAreaRow(sums.data(), area, out.data(), out.size());
        } else {
          for (size_t x = 0; x < out.size(); ++x) out[x] = uint8_t(int32_t(std::clamp(sums[x] * area, 0.0, 255.0)));
          std::fill(sums.begin(), sums.end(), 0.0);
        }
        WriteRow(Dest, v.Dst, out.data());
        ++written;
        if (OnProgress) OnProgress(Sender, Trunc(double(written) / dh * 100));
      }
    }
  });
}

void IEProjectResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, bool WhiteOnBlack, const TIEProgressEvent& OnProgress,
                           TObject* Sender) {
  if (Source->PixelFormat() != ie1g) throw Exception("IEProjectResample1Bit: the source is not 1 bit per pixel");
  ProjectRows(
      Source, Dest, WhiteOnBlack,
      [WhiteOnBlack](const uint8_t* row, int32_t x) -> uint8_t {
        const bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
        return set == WhiteOnBlack;
      },
      OnProgress, Sender);
}

void IEProjectResample24To1Bit(TIEBitmap* Source, TIEBitmap* Dest, bool WhiteOnBlack,
                               const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Source->PixelFormat() != ie24RGB) throw Exception("IEProjectResample24To1Bit: the source is not 24-bit RGB");
  ProjectRows(
      Source, Dest, WhiteOnBlack,
      [WhiteOnBlack](const uint8_t* row, int32_t x) -> uint8_t {
        const uint8_t* p = row + 3 * x;
        return WhiteOnBlack ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128);
      },
      OnProgress, Sender);
}
