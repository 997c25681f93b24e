// Resampling: kernel filters against a convolution computed here from the
// filter definitions, the area-weighted interpolation against a direct
// overlap sum, the fast and projection routines, and peers (Pillow,
// ImageMagick) on smooth images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"
#include "tests/support/PeerTool.h"

namespace resample_test {

// Plain pixels: C bytes per pixel, rows top-down.
struct Pix {
  int W = 0, H = 0, C = 3;
  std::vector<uint8_t> D;
  Pix() = default;
  Pix(int w, int h, int c) : W(w), H(h), C(c), D(size_t(w) * h * c) {}
  uint8_t& at(int x, int y, int ch) { return D[(size_t(y) * W + x) * C + ch]; }
  uint8_t at(int x, int y, int ch) const { return D[(size_t(y) * W + x) * C + ch]; }
};

Pix RandomPix(int w, int h, int c, uint32_t seed) {
  Pix p(w, h, c);
  TestRng rng(seed);
  for (auto& v : p.D) v = rng.Byte();
  return p;
}

// Gentle gradients and a slow wave: resamplers that differ only in sample
// placement agree closely on it.
Pix SmoothPix(int w, int h) {
  Pix p(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.at(x, y, 0) = uint8_t(40 + 150.0 * x / w);
      p.at(x, y, 1) = uint8_t(30 + 180.0 * y / h);
      p.at(x, y, 2) = uint8_t(128 + 60 * std::sin(x * 0.09) * std::cos(y * 0.07));
    }
  return p;
}

void ToBitmap(const Pix& p, TIEBitmap& b) {
  b.Allocate(p.W, p.H, p.C == 3 ? ie24RGB : ie8g);
  for (int y = 0; y < p.H; ++y) std::memcpy(b.Scanline(y), &p.D[size_t(y) * p.W * p.C], size_t(p.W) * p.C);
}

Pix FromBitmap(TIEBitmap& b) {
  const int c = b.PixelFormat() == ie24RGB ? 3 : 1;
  Pix p(b.Width(), b.Height(), c);
  for (int y = 0; y < p.H; ++y) std::memcpy(&p.D[size_t(y) * p.W * c], b.Scanline(y), size_t(p.W) * c);
  return p;
}

// 1-bit bitmap from a 0/255 one-channel image.
void ToBitmap1(const Pix& p, TIEBitmap& b) {
  b.Allocate(p.W, p.H, ie1g);
  for (int y = 0; y < p.H; ++y) {
    std::vector<uint8_t> row(size_t(b.RowLen()), 0);
    for (int x = 0; x < p.W; ++x)
      if (p.at(x, y, 0)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    std::memcpy(b.Scanline(y), row.data(), row.size());
  }
}

int MaxDiff(const Pix& a, const Pix& b) {
  EXPECT_EQ(a.W, b.W);
  EXPECT_EQ(a.H, b.H);
  if (a.D.size() != b.D.size()) return 999;
  int m = 0;
  for (size_t i = 0; i < a.D.size(); ++i) m = std::max(m, std::abs(int(a.D[i]) - int(b.D[i])));
  return m;
}

double MeanDiff(const Pix& a, const Pix& b) {
  double s = 0;
  for (size_t i = 0; i < a.D.size(); ++i) s += std::abs(int(a.D[i]) - int(b.D[i]));
  return s / double(a.D.size());
}

// ---------------------------------------------------------------------------
// Reference kernel resampling

double RefKernel(int f, double x) {
  const double a = std::fabs(x);
  const double pi = std::acos(-1.0);
  auto sinc = [&](double v) { return v == 0 ? 1.0 : std::sin(pi * v) / (pi * v); };
  switch (f) {
    case 1: return a < 1 ? 1 - a : 0;
    case 2: return a < 1 ? 2 * a * a * a - 3 * a * a + 1 : 0;
    case 3: return a < 0.5 ? 0.75 - a * a : a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0;
    case 4: return a < 1 ? 0.5 * a * a * a - a * a + 2.0 / 3 : a < 2 ? std::pow(2 - a, 3) / 6 : 0;
    case 5: return a < 3 ? sinc(x) * sinc(x / 3) : 0;
    case 6: {
      const double B = 1.0 / 3, C = 1.0 / 3;  // the general Mitchell-Netravali form
      if (a < 1) return ((12 - 9 * B - 6 * C) * a * a * a + (-18 + 12 * B + 6 * C) * a * a + (6 - 2 * B)) / 6;
      if (a < 2)
        return ((-B - 6 * C) * a * a * a + (6 * B + 30 * C) * a * a + (-12 * B - 48 * C) * a + (8 * B + 24 * C)) / 6;
      return 0;
    }
    case 7: return x > -0.5 && x <= 0.5 ? 1 : 0;
    case 8: return x >= -1 && x < 1 ? 1 - a : 0;
  }
  return 0;
}
const double RefSupport[9] = {0, 1, 1, 1.5, 2, 3, 2, 1, 1};

// Weights of destination index i: (source index, weight), reflected at the
// edges; Quantized gives the integer weights (kernel times 256, rounded half
// to even), else the exact kernel values.
std::vector<std::pair<int, double>> RefWeights(int f, int sn, int dn, int i, bool quantized) {
  const double scale = (sn == 1 || dn == 1) ? double(dn) / sn : double(dn - 1) / (sn - 1);
  const double c = i / scale;
  const double width = scale >= 1 ? RefSupport[f] : RefSupport[f] / scale;
  std::vector<std::pair<int, double>> out;
  for (int j = int(std::floor(c - width)); j <= int(std::ceil(c + width)); ++j) {
    double w = scale >= 1 ? RefKernel(f, c - j) : RefKernel(f, (c - j) * scale) * scale;
    if (quantized) w = std::nearbyint(w * 256);
    if (w == 0) continue;
    int n = j < 0 ? -j : j >= sn ? 2 * sn - 1 - j : j;
    n = std::clamp(n, 0, sn - 1);
    out.push_back({n, w});
  }
  return out;
}

// Two-pass convolution in floating point. With quantized weights the scratch
// image holds bytes (truncated and clamped) as the resampler's does.
Pix RefResample(const Pix& s, int dw, int dh, int f, bool quantized) {
  std::fesetround(FE_TONEAREST);
  std::vector<double> mid(size_t(dw) * s.H * s.C);
  for (int i = 0; i < dw; ++i) {
    const auto w = RefWeights(f, s.W, dw, i, quantized);
    double ws = 0;
    for (auto& p : w) ws += p.second;
    for (int y = 0; y < s.H; ++y)
      for (int ch = 0; ch < s.C; ++ch) {
        double acc = 0;
        for (auto& p : w) acc += p.second * s.at(p.first, y, ch);
        double v = acc / ws;
        if (quantized) v = std::clamp(std::trunc(v), 0.0, 255.0);
        mid[(size_t(y) * dw + i) * s.C + ch] = v;
      }
  }
  Pix d(dw, dh, s.C);
  for (int i = 0; i < dh; ++i) {
    const auto w = RefWeights(f, s.H, dh, i, quantized);
    double ws = 0;
    for (auto& p : w) ws += p.second;
    for (int x = 0; x < dw; ++x)
      for (int ch = 0; ch < s.C; ++ch) {
        double acc = 0;
        for (auto& p : w) acc += p.second * mid[(size_t(p.first) * dw + x) * s.C + ch];
        d.at(x, i, ch) = uint8_t(std::clamp(std::trunc(acc / ws), 0.0, 255.0));
      }
  }
  return d;
}

Pix Resample24(const Pix& s, int dw, int dh, TResampleFilter f) {
  TIEBitmap src, dst;
  ToBitmap(s, src);
  dst.Allocate(dw, dh, ie24RGB);
  _ResampleEx(&src, &dst, f, nullptr, nullptr);
  return FromBitmap(dst);
}

struct SizeCase {
  int sw, sh, dw, dh;
};
const SizeCase kSizes[] = {{9, 7, 23, 16}, {40, 31, 13, 9}, {30, 12, 11, 29}, {1, 6, 4, 11}, {17, 17, 17, 17}};

TEST(Resample, KernelFiltersMatchConvolution) {
  for (int f = rfTriangle; f <= rfLinear; ++f)
    for (const SizeCase& sc : kSizes) {
      SCOPED_TRACE("filter " + std::to_string(f) + " " + std::to_string(sc.sw) + "x" + std::to_string(sc.sh) + " to " +
                   std::to_string(sc.dw) + "x" + std::to_string(sc.dh));
      const Pix s = RandomPix(sc.sw, sc.sh, 3, uint32_t(f * 31 + sc.dw));
      const Pix got = Resample24(s, sc.dw, sc.dh, TResampleFilter(f));
      EXPECT_LE(MaxDiff(got, RefResample(s, sc.dw, sc.dh, f, true)), 1);
      // Against exact kernel weights the integer weights cost little on average.
      EXPECT_LE(MeanDiff(got, RefResample(s, sc.dw, sc.dh, f, false)), 2.0);

      // One byte per pixel, and 1 bit per pixel read as 0 / 255 into grey.
      Pix g = RandomPix(sc.sw, sc.sh, 1, uint32_t(f + sc.sh));
      TIEBitmap g8, d8;
      ToBitmap(g, g8);
      d8.Allocate(sc.dw, sc.dh, ie8g);
      IEResample8Bit(&g8, &d8, TResampleFilter(f));
      EXPECT_LE(MaxDiff(FromBitmap(d8), RefResample(g, sc.dw, sc.dh, f, true)), 1);

      for (auto& v : g.D) v = v & 0x40 ? 255 : 0;
      TIEBitmap b1, d24;
      ToBitmap1(g, b1);
      d24.Allocate(sc.dw, sc.dh, ie8g);  // the grey result comes as 24-bit RGB
      _Resample1BitEx(&b1, &d24, TResampleFilter(f));
      ASSERT_EQ(d24.PixelFormat(), ie24RGB);
      const Pix got1 = FromBitmap(d24);
      Pix red(sc.dw, sc.dh, 1);
      for (int y = 0; y < sc.dh; ++y)
        for (int x = 0; x < sc.dw; ++x) {
          red.at(x, y, 0) = got1.at(x, y, 2);
          ASSERT_EQ(got1.at(x, y, 0), got1.at(x, y, 1));
          ASSERT_EQ(got1.at(x, y, 1), got1.at(x, y, 2));
        }
      EXPECT_LE(MaxDiff(red, RefResample(g, sc.dw, sc.dh, f, true)), 1);
    }
}

// The vector sums of three-byte rows and the rows filtered on demand give
// the bytes of the plain loops over every filtered row, on odd widths that
// leave partial groups of taps and of eight output bytes, reduced and
// enlarged, with weights rounded to 0 inside the taps (Nearest, Lanczos).
TEST(Resample, VectorRowsMatchPlainLoops) {
  if (!pictorproc_resamplerows::VectorKernelRows()) GTEST_SKIP() << "no vector sums on this processor";
  const SizeCase sizes[] = {{37, 21, 11, 9}, {13, 29, 31, 7}, {5, 3, 41, 17}, {101, 9, 3, 23}, {2, 45, 1, 3}};
  for (int f = rfTriangle; f <= rfLinear; ++f)
    for (const SizeCase& sc : sizes) {
      SCOPED_TRACE("filter " + std::to_string(f) + " " + std::to_string(sc.sw) + "x" + std::to_string(sc.sh) + " to " +
                   std::to_string(sc.dw) + "x" + std::to_string(sc.dh));
      const Pix s = RandomPix(sc.sw, sc.sh, 3, uint32_t(f * 7 + sc.sw));
      auto run = [&](bool vector, bool progress) {
        pictorproc_resamplerows::UseVectorKernelRows(vector);
        TIEBitmap src, dst;
        ToBitmap(s, src);
        dst.Allocate(sc.dw, sc.dh, ie24RGB);
        std::vector<int32_t> steps;
        TIEProgressEvent report = [&](TObject*, int32_t per) { steps.push_back(per); };
        _ResampleEx(&src, &dst, TResampleFilter(f), progress ? report : nullptr, nullptr);
        pictorproc_resamplerows::UseVectorKernelRows(true);
        if (progress) {
          // Every source row, then every destination row, each reported.
          EXPECT_EQ(steps.size(), size_t(sc.sh + sc.dh));
          EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        }
        return FromBitmap(dst).D;
      };
      const std::vector<uint8_t> plain = run(false, true);
      EXPECT_EQ(run(true, true), plain);
      EXPECT_EQ(run(true, false), plain);
      EXPECT_EQ(run(false, false), plain);
    }
}

// The row division of box sums through reciprocals gives the truncated
// quotient for every divisor it takes (1 to 8192) at every multiple of the
// divisor and on both sides of it, from 0 to 255 times the divisor.
TEST(Resample, BoxDivisionMatchesIntegerDivision) {
  std::vector<int32_t> sum, divisor;
  std::vector<float> inverse;
  for (int32_t d = 1; d <= 8192; ++d)
    for (int32_t q = 0; q <= 255; ++q)
      for (int32_t s : {q * d - 1, q * d, q * d + d - 1})
        if (s >= 0 && s <= 255 * d) {
          sum.push_back(s);
          divisor.push_back(d);
          inverse.push_back(1.0f / float(d));
        }
  for (bool vector : {true, false}) {
    SCOPED_TRACE(vector ? "vector" : "plain loops");
    pictorproc_resamplerows::UseVectorKernelRows(vector);
    std::vector<uint8_t> out(sum.size());
    pictorproc_resamplerows::DivideRow(sum.data(), divisor.data(), inverse.data(), out.data(), sum.size());
    pictorproc_resamplerows::UseVectorKernelRows(true);
    size_t wrong = 0;
    for (size_t k = 0; k < sum.size(); ++k)
      if (out[k] != sum[k] / divisor[k] && wrong++ < 5)
        ADD_FAILURE() << sum[k] << " / " << divisor[k] << " gave " << int(out[k]);
    EXPECT_EQ(wrong, 0u);
  }
}

// The vertical pass's division of a row of sums by one weight, eight at a
// time, gives FinishSum's bytes: for weights from 1 to past 16 bits, sums
// around every multiple of the weight from below 0 to above 255 times it,
// at every start in the row and every length, so that each tail after the
// whole groups of eight shows; the plain loops give the same.
TEST(Resample, UniformRowDivisionMatchesFinishSum) {
  // 49 and 103 among them: their reciprocals times some multiples truncate one low.
  for (int32_t weight : {1, 2, 3, 7, 49, 103, 255, 256, 4095, 65536, 65537, 1 << 20}) {
    std::vector<int32_t> sum;
    for (int32_t q = -2; q <= 258; ++q)
      for (int32_t s : {q * weight - 1, q * weight, q * weight + 1, q * weight + weight / 2, q * weight + weight - 1})
        sum.push_back(s);
    const double inverse = 1.0 / weight;
    std::vector<uint8_t> want(sum.size());
    for (size_t k = 0; k < sum.size(); ++k) want[k] = pictorproc_resamplerows::FinishSum(sum[k], weight, inverse);
    for (bool vector : {true, false}) {
      SCOPED_TRACE(std::string(vector ? "vector" : "plain loops") + ", weight " + std::to_string(weight));
      pictorproc_resamplerows::UseVectorKernelRows(vector);
      size_t wrong = 0;
      std::vector<uint8_t> out(sum.size());
      pictorproc_resamplerows::FinishRowUniform(sum.data(), weight, inverse, out.data(), sum.size());
      wrong += out != want;
      for (size_t start = 0; start < 9; ++start)
        for (size_t n = 0; n <= 41 && start + n <= sum.size(); ++n) {
          std::vector<uint8_t> part(n + 2, 0xA5);
          pictorproc_resamplerows::FinishRowUniform(sum.data() + start, weight, inverse, part.data() + 1, n);
          // Nothing written outside the n bytes asked for.
          wrong += part.front() != 0xA5 || part.back() != 0xA5 ||
                   !std::equal(part.begin() + 1, part.end() - 1, want.begin() + std::ptrdiff_t(start));
        }
      pictorproc_resamplerows::UseVectorKernelRows(true);
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// Fast linear reductions: each destination pixel the truncated mean of its
// box of source columns, then of its box of those rows, boxes sharing their
// border and the last reaching the last source pixel. Computed here
// directly, against the vector sums and the plain loops, on sizes that give
// boxes of one to five pixels and of several groups of five, boxes whose
// reads run past the row's end (read from a copy), boxes of more than 257
// rows (plain mean), one-pixel sizes and a width kept while the height
// shrinks, and for one-byte pixels (summed sixteen bytes at a time) boxes
// of 15, 16, 17 and 32 pixels and a page's width to a thumbnail's; with
// progress (every row filtered first) and without (rows filtered into a
// ring as needed).
TEST(Resample, FastBoxMeansMatchDirectSums) {
  const SizeCase sizes[] = {{37, 23, 9, 5},  {23, 17, 23, 6}, {100, 7, 3, 2},  {7, 300, 2, 1},
                            {16, 16, 15, 15}, {5, 5, 1, 1},   {6, 2, 2, 1},    {1, 9, 1, 4},
                            {61, 3, 12, 2},  {8, 1, 3, 1},    {60, 2, 4, 1},   {64, 3, 4, 1},
                            {68, 2, 4, 2},   {128, 2, 4, 1},  {827, 9, 71, 1},
                            // Whole factors up to four, whose boxes go two a step: an odd
                            // count of boxes, a last box shorter than the rest, boxes
                            // even only as far as the fifth, and boxes one pixel apart.
                            {40, 3, 10, 1},  {30, 2, 10, 2},  {20, 2, 10, 1},  {28, 2, 7, 1},
                            {42, 2, 10, 1},  {10, 3, 10, 1},  {400, 2, 100, 1}};
  auto last = [](int i, double scale, int n) { return std::min(int(std::trunc((i + 1) / scale + 0.0000000001)), n - 1); };
  for (const SizeCase& sc : sizes)
    for (int c : {3, 1}) {
      SCOPED_TRACE(std::to_string(sc.sw) + "x" + std::to_string(sc.sh) + " to " + std::to_string(sc.dw) + "x" +
                   std::to_string(sc.dh) + (c == 3 ? " rgb" : " grey"));
      const Pix s = RandomPix(sc.sw, sc.sh, c, uint32_t(sc.sw * 3 + sc.dh));
      const double xs = double(sc.dw) / sc.sw, ys = double(sc.dh) / sc.sh;
      std::vector<int> mid(size_t(sc.dw) * sc.sh * c);
      for (int y = 0; y < sc.sh; ++y)
        for (int i = 0; i < sc.dw; ++i)
          for (int ch = 0; ch < c; ++ch) {
            const int a = int(std::trunc(i / xs)), b = last(i, xs, sc.sw);
            int sum = 0;
            for (int x = a; x <= b; ++x) sum += s.at(x, y, ch);
            mid[(size_t(y) * sc.dw + i) * c + ch] = sum / (b - a + 1);
          }
      Pix want(sc.dw, sc.dh, c);
      for (int j = 0; j < sc.dh; ++j)
        for (int i = 0; i < sc.dw * c; ++i) {
          const int a = int(std::trunc(j / ys)), b = last(j, ys, sc.sh);
          int sum = 0;
          for (int y = a; y <= b; ++y) sum += mid[size_t(y) * sc.dw * c + i];
          want.D[size_t(j) * sc.dw * c + i] = uint8_t(sum / (b - a + 1));
        }
      for (bool vector : {true, false})
        for (bool progress : {false, true}) {
          SCOPED_TRACE(std::string(vector ? "vector" : "plain loops") + (progress ? ", progress" : ""));
          TIEBitmap src, dst;
          ToBitmap(s, src);
          dst.Allocate(sc.dw, sc.dh, c == 3 ? ie24RGB : ie8g);
          int calls = 0;
          TIEProgressEvent report = [&](TObject*, int32_t) { ++calls; };
          pictorproc_resamplerows::UseVectorKernelRows(vector);
          if (c == 3)
            IEFastLinearResample24(&src, &dst, progress ? report : nullptr, nullptr);
          else
            IEFastResample8Bit(&src, &dst, progress ? report : nullptr, nullptr);
          pictorproc_resamplerows::UseVectorKernelRows(true);
          EXPECT_EQ(MaxDiff(FromBitmap(dst), want), 0);
          if (progress && (sc.sw != sc.dw || sc.sh != sc.dh)) {
            EXPECT_EQ(calls, sc.sh + sc.dh);
          }
        }
    }
}

// ---------------------------------------------------------------------------
// Area-weighted interpolation, computed per destination pixel from the
// overlaps of its extent with the source pixels.

struct Overlap {
  int Src;
  double Len, End;
};

std::vector<Overlap> Overlaps(int sn, int dn, int d) {
  const double g = double(sn) / dn, a = g * d, b = d + 1 == dn ? sn : g * (d + 1);
  std::vector<Overlap> out;
  for (int s = int(std::floor(a)); s < sn && s < b; ++s) {
    const double lo = std::max<double>(s, a), hi = std::min<double>(s + 1, b);
    if (hi - lo <= 1e-9) continue;
    const bool endsAtSource = hi >= s + 1 - 0.0001;
    out.push_back({s, hi - lo, endsAtSource ? 1.0 : hi - s});
  }
  return out;
}

double Cubic(double p0, double p1, double p2, double p3, double t) {
  auto w = [](double x) {
    const double a = std::fabs(x);
    return a <= 1 ? (a - 2) * a * a + 1 : a < 2 ? ((-a + 5) * a - 8) * a + 4 : 0.0;
  };
  return std::clamp(p0 * w(t + 1) + p1 * w(t) + p2 * w(t - 1) + p3 * w(t - 2), 0.0, 255.0);
}

Pix RefArea(const Pix& s, int dw, int dh, bool bicubic) {
  const double gx = double(s.W) / dw, gy = double(s.H) / dh;
  const int mode = gx < 1 ? (gy < 1 ? 0 : 1) : (gy < 1 ? 2 : 3);
  auto px = [&](int x, int y, int ch) {
    return double(s.at(std::clamp(x, 0, s.W - 1), std::clamp(y, 0, s.H - 1), ch));
  };
  Pix d(dw, dh, 3);
  for (int dy = 0; dy < dh; ++dy)
    for (int dx = 0; dx < dw; ++dx)
      for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        for (const Overlap& v : Overlaps(s.H, dh, dy))
          for (const Overlap& h : Overlaps(s.W, dw, dx)) {
            const int x = h.Src, y = v.Src;
            const double t = h.End, u = v.End;
            double val;
            if (mode == 3) {
              val = px(x, y, ch);
            } else if (!bicubic) {
              const double s0 = px(x, y, ch), sR = px(x + 1, y, ch), sD = px(x, y + 1, ch), sDR = px(x + 1, y + 1, ch);
              val = mode == 0 ? (1 - u) * ((1 - t) * s0 + t * sR) + u * ((1 - t) * sD + t * sDR)
                    : mode == 1 ? (1 - t) * s0 + t * sR
                                : (1 - u) * s0 + u * sD;
            } else {
              auto row = [&](int yy) {
                return Cubic(px(x - 1, yy, ch), px(x, yy, ch), px(x + 1, yy, ch), px(x + 2, yy, ch), t);
              };
              val = mode == 0   ? Cubic(std::trunc(row(y - 1)), std::trunc(row(y)), std::trunc(row(y + 1)),
                                        std::trunc(row(y + 2)), u)
                    : mode == 1 ? row(y)
                                : Cubic(px(x, y - 1, ch), px(x, y, ch), px(x, y + 1, ch), px(x, y + 2, ch), u);
            }
            sum += h.Len * v.Len * val;
          }
        d.at(dx, dy, ch) = uint8_t(std::clamp(std::trunc(sum / (gx * gy)), 0.0, 255.0));
      }
  return d;
}

TEST(Resample, AreaWeightedMatchesOverlapSum) {
  // One size pair per mode: both enlarged, width only, height only, reduced.
  const SizeCase cases[] = {{7, 5, 19, 12}, {8, 20, 21, 7}, {20, 6, 9, 14}, {23, 17, 10, 6}, {10, 8, 5, 4}};
  for (bool bicubic : {false, true})
    for (const SizeCase& sc : cases) {
      SCOPED_TRACE(std::string(bicubic ? "bicubic " : "bilinear ") + std::to_string(sc.sw) + "x" +
                   std::to_string(sc.sh) + " to " + std::to_string(sc.dw) + "x" + std::to_string(sc.dh));
      const Pix s = RandomPix(sc.sw, sc.sh, 3, uint32_t(sc.dw * 7 + bicubic));
      const Pix got = Resample24(s, sc.dw, sc.dh, bicubic ? rfBicubic : rfBilinear);
      EXPECT_LE(MaxDiff(got, RefArea(s, sc.dw, sc.dh, bicubic)), 1);
    }
}

// The bicubic's vector path gives the bytes of its plain loops: enlarged by
// whole factors (every destination column one piece) and by others (a
// column of two pieces), odd widths that leave partial groups of four, one-
// and two-pixel sources whose taps all clamp to the edge, and the width
// alone enlarged (horizontal values only); bilinear rides along, whose
// final step takes the same row finish.
TEST(Resample, AreaWeightedVectorMatchesPlainLoops) {
  const SizeCase sizes[] = {{7, 5, 14, 10}, {9, 6, 27, 13}, {13, 7, 20, 11}, {5, 4, 11, 9},
                            {1, 1, 3, 5},   {2, 2, 7, 3},   {11, 9, 25, 9}, {11, 9, 25, 4}};
  for (bool bicubic : {true, false})
    for (const SizeCase& sc : sizes) {
      SCOPED_TRACE(std::string(bicubic ? "bicubic " : "bilinear ") + std::to_string(sc.sw) + "x" +
                   std::to_string(sc.sh) + " to " + std::to_string(sc.dw) + "x" + std::to_string(sc.dh));
      const Pix s = RandomPix(sc.sw, sc.sh, 3, uint32_t(sc.dw * 5 + sc.sh));
      auto run = [&](bool vector) {
        pictorproc_resamplerows::UseVectorKernelRows(vector);
        const Pix d = Resample24(s, sc.dw, sc.dh, bicubic ? rfBicubic : rfBilinear);
        pictorproc_resamplerows::UseVectorKernelRows(true);
        return d.D;
      };
      EXPECT_EQ(run(true), run(false));
    }
}

// ---------------------------------------------------------------------------
// Exact cases

TEST(Resample, ExactCases) {
  // A 1 x 1 source with a kernel filter leaves Dest as it was.
  {
    TIEBitmap s, d;
    ToBitmap(Pix(1, 1, 3), s);
    d.Allocate(3, 3, ie24RGB);
    d.Fill(77);
    const TIEColorTripleRec before = d.GetPixel24(1, 1);
    _ResampleEx(&s, &d, rfLanczos3, nullptr, nullptr);
    EXPECT_EQ(d.GetPixel24(1, 1), before);
    // One side below 2 is still resampled.
    Pix col(1, 5, 3);
    for (int y = 0; y < 5; ++y)
      for (int ch = 0; ch < 3; ++ch) col.at(0, y, ch) = uint8_t(y * 50);
    const Pix d2 = Resample24(col, 2, 9, rfTriangle);
    EXPECT_EQ(d2.at(1, 8, 0), 200);
    EXPECT_EQ(d2.at(0, 1, 0), 25);
  }
  // rfNearest enlarging 2 x 1 to 4 x 1 doubles each pixel.
  {
    Pix s(2, 1, 3);
    for (int ch = 0; ch < 3; ++ch) {
      s.at(0, 0, ch) = uint8_t(10 + ch);
      s.at(1, 0, ch) = uint8_t(200 + ch);
    }
    const Pix d = Resample24(s, 4, 1, rfNearest);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, 0, 1), x < 2 ? 11 : 201) << x;
  }
  // Fast linear: equal sizes copy; 4 columns to 2 are the means of 0..2 and 2..3.
  {
    const Pix s = RandomPix(5, 4, 3, 3);
    EXPECT_EQ(MaxDiff(Resample24(s, 5, 4, rfFastLinear), s), 0);
    Pix r(4, 1, 3);
    const uint8_t v[4] = {0, 30, 90, 200};
    for (int x = 0; x < 4; ++x)
      for (int ch = 0; ch < 3; ++ch) r.at(x, 0, ch) = v[x];
    const Pix d = Resample24(r, 2, 1, rfFastLinear);
    EXPECT_EQ(d.at(0, 0, 0), 40);
    EXPECT_EQ(d.at(1, 0, 0), 145);
  }
  // Doubling the width only: columns interpolated, each row the mean of itself
  // and the next, the last row unchanged.
  {
    Pix s(2, 3, 3);
    const uint8_t v[3][2] = {{0, 100}, {50, 150}, {20, 21}};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x)
        for (int ch = 0; ch < 3; ++ch) s.at(x, y, ch) = v[y][x];
    const Pix d = Resample24(s, 4, 3, rfFastLinear);
    const int want[3][4] = {{25, 75, 125, 125}, {35, 60, 85, 85}, {20, 20, 21, 21}};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, y, 2), want[y][x]) << x << "," << y;
  }
  // Area means with gx = gy = 2 are exact 2 x 2 means, truncated.
  {
    const Pix s = RandomPix(6, 4, 3, 9);
    for (bool bicubic : {false, true}) {
      const Pix d = Resample24(s, 3, 2, bicubic ? rfBicubic : rfBilinear);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int sum = s.at(2 * x, 2 * y, ch) + s.at(2 * x + 1, 2 * y, ch) + s.at(2 * x, 2 * y + 1, ch) +
                            s.at(2 * x + 1, 2 * y + 1, ch);
            EXPECT_EQ(d.at(x, y, ch), sum / 4);
          }
    }
  }
  // A 1-bit source reduced to grey: all set is white, stripes give the share of set bits.
  {
    Pix ones(8, 6, 1);
    for (auto& v : ones.D) v = 255;
    TIEBitmap s, d;
    ToBitmap1(ones, s);
    d.Allocate(3, 2, ie24RGB);
    IEResample1BitToGray(&s, 0, 0, 7, 5, &d);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(d.GetPixel24(x, y), (TIEColorTripleRec{255, 255, 255}));
    Pix stripes(4, 4, 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) stripes.at(x, y, 0) = x % 2 ? 255 : 0;
    ToBitmap1(stripes, s);
    d.Allocate(2, 2, ie24RGB);
    IEResample1BitToGray(&s, 0, 0, 3, 3, &d);
    // Boxes overlap by a pixel: (0, 0) covers 2 x 2 source pixels, (1, 1) 3 x 3.
    EXPECT_EQ(d.GetPixel24(0, 0).rgbtGreen, 127);
    EXPECT_EQ(d.GetPixel24(1, 1).rgbtGreen, 170);
  }
}

// The box reduction of 1-bit images against a count of set bits per box:
// boxes reach half a step to each side of their position.
TEST(Resample, OneBitBoxReductionCountsSetBits) {
  const Pix p = RandomPix(29, 23, 1, 5);
  Pix bits = p;
  for (auto& v : bits.D) v = v & 1 ? 255 : 0;
  TIEBitmap s, d;
  ToBitmap1(bits, s);
  const int X1 = 3, Y1 = 2, X2 = 27, Y2 = 20, dw = 7, dh = 4;
  d.Allocate(dw, dh, ie8g);
  IEResample1BitToGray(&s, X1, Y1, X2, Y2, &d);
  ASSERT_EQ(d.PixelFormat(), ie24RGB);
  const double fx = double(X2 - X1 + 1) / dw, fy = double(Y2 - Y1 + 1) / dh;
  for (int i = 0; i < dh; ++i)
    for (int j = 0; j < dw; ++j) {
      const int r0 = std::clamp(Y1 + int(fy * i - fy / 2), 0, 22);
      const int r1 = std::clamp(Y1 + int(std::floor(fy) / 2 + fy * i), 0, 22);
      const int c0 = std::clamp(X1 + int(fx * j - fx / 2), 0, 28), c1 = std::clamp(X1 + int(fx / 2 + fx * j), 0, 28);
      int set = 0;
      for (int y = r0; y <= r1; ++y)
        for (int x = c0; x <= c1; ++x) set += bits.at(x, y, 0) ? 1 : 0;
      const int want = 255 * set / ((r1 - r0 + 1) * (c1 - c0 + 1));
      EXPECT_EQ(d.GetPixel24(j, i), (TIEColorTripleRec{uint8_t(want), uint8_t(want), uint8_t(want)})) << j << "," << i;
    }
}

// Projections keep a one-pixel line of the foreground colour at every
// position, the last column and row included.
TEST(Resample, ProjectionKeepsThinLines) {
  const SizeCase sizes[] = {{40, 30, 7, 5}, {33, 17, 10, 4}, {16, 16, 3, 3}};
  for (const SizeCase& sc : sizes)
    for (bool whiteOnBlack : {false, true})
      for (bool vertical : {false, true})
        for (int pos = 0; pos < (vertical ? sc.sw : sc.sh); ++pos) {
          SCOPED_TRACE(std::to_string(sc.sw) + "x" + std::to_string(sc.sh) + (vertical ? " column " : " row ") +
                       std::to_string(pos) + (whiteOnBlack ? " white on black" : " black on white"));
          const uint8_t bg = whiteOnBlack ? 0 : 255, fg = 255 - bg;
          Pix p(sc.sw, sc.sh, 1);
          for (int y = 0; y < sc.sh; ++y)
            for (int x = 0; x < sc.sw; ++x) p.at(x, y, 0) = (vertical ? x : y) == pos ? fg : bg;
          TIEBitmap b1, b24, d1, d24;
          ToBitmap1(p, b1);
          Pix rgb(sc.sw, sc.sh, 3);
          for (size_t i = 0; i < p.D.size(); ++i) rgb.D[3 * i] = rgb.D[3 * i + 1] = rgb.D[3 * i + 2] = p.D[i];
          ToBitmap(rgb, b24);
          d1.Allocate(sc.dw, sc.dh, ie24RGB);
          d24.Allocate(sc.dw, sc.dh, ie24RGB);
          _Resample1BitEx(&b1, &d1, whiteOnBlack ? rfProjectWB : rfProjectBW);
          _ResampleEx(&b24, &d24, whiteOnBlack ? rfProjectWB : rfProjectBW, nullptr, nullptr);
          for (TIEBitmap* d : {&d1, &d24}) {
            ASSERT_EQ(d->PixelFormat(), ie1g);
            // Every row (vertical line) or column (horizontal line) holds a foreground pixel.
            const int lines = vertical ? sc.dh : sc.dw, along = vertical ? sc.dw : sc.dh;
            for (int l = 0; l < lines; ++l) {
              bool found = false;
              for (int a = 0; a < along && !found; ++a) {
                const int x = vertical ? a : l, y = vertical ? l : a;
                found = IEGetBit(d->Scanline(y), x) == whiteOnBlack;
              }
              EXPECT_TRUE(found) << "line " << l;
            }
          }
        }
}

// The dispatch: every pixel format, the alpha channel, and the grey that
// stands in for the colour under transparent pixels.
TEST(Resample, DispatchCoversFormatsAndAlpha) {
  const Pix px = RandomPix(13, 11, 3, 21);
  TIEBitmap rgb;
  ToBitmap(px, rgb);
  // Formats other than 24-bit RGB and grey are resampled from a 24-bit copy.
  for (TIEPixelFormat f : {ie8p, ie16g, ieCMYK, ieRGB48, ieCIELab}) {
    SCOPED_TRACE("format " + std::to_string(int(f)));
    TIEBitmap src, want24, ref, dst;
    src.Assign(&rgb);
    src.SetPixelFormat(f);
    want24.Assign(&src);
    want24.SetPixelFormat(ie24RGB);
    ref.Allocate(7, 5, ie24RGB);
    _ResampleEx(&want24, &ref, rfMitchell, nullptr, nullptr);
    dst.Allocate(7, 5, f);
    IEResampleBitmap(&src, &dst, rfMitchell, nullptr, nullptr);
    ASSERT_EQ(dst.PixelFormat(), ie24RGB);
    EXPECT_EQ(MaxDiff(FromBitmap(dst), FromBitmap(ref)), 0);
  }
  // Grey stays grey; rfNone keeps any format.
  {
    TIEBitmap g, d, ref;
    g.Assign(&rgb);
    g.SetPixelFormat(ie8g);
    d.Allocate(20, 17, ie8g);
    ref.Allocate(20, 17, ie8g);
    IEResampleBitmap(&g, &d, rfBSpline, nullptr, nullptr);
    IEResample8Bit(&g, &ref, rfBSpline);
    ASSERT_EQ(d.PixelFormat(), ie8g);
    EXPECT_EQ(MaxDiff(FromBitmap(d), FromBitmap(ref)), 0);
    TIEBitmap p, dp;
    p.Assign(&rgb);
    p.SetPixelFormat(ie8p);
    dp.Allocate(26, 22, ie24RGB);
    IEResampleBitmap(&p, &dp, rfNone, nullptr, nullptr);
    ASSERT_EQ(dp.PixelFormat(), ie8p);
    EXPECT_EQ(dp.GetPixelAsRGB(3, 5), p.GetPixelAsRGB(1, 2));
  }
  // 1 bit: grey 24-bit with a kernel, 1 bit with a projection.
  {
    TIEBitmap b, d1, d2;
    b.Allocate(9, 9, ie1g);
    d1.Allocate(4, 4, ie1g);
    d2.Allocate(4, 4, ie24RGB);
    IEResampleBitmap(&b, &d1, rfLanczos3, nullptr, nullptr);
    IEResampleBitmap(&b, &d2, rfProjectWB, nullptr, nullptr);
    EXPECT_EQ(d1.PixelFormat(), ie24RGB);
    EXPECT_EQ(d2.PixelFormat(), ie1g);
  }
  // Transparent pixels: their colour is read as grey 128, the caller's
  // pixels stay as they were, and the alpha channel is resampled alongside.
  {
    TIEBitmap src;
    src.Assign(&rgb);
    for (int y = 0; y < 11; ++y) src.AlphaChannel()->SetPixel8(4, y, 0);
    src.AlphaChannel()->SetPixel8(0, 0, 90);
    src.AlphaChannel()->Full = false;
    TIEBitmap grey, ref, refAlpha, dst;
    grey.Assign(&rgb);
    for (int y = 0; y < 11; ++y) grey.SetPixel24(4, y, TIEColorTripleRec{128, 128, 128});
    ref.Allocate(6, 19, ie24RGB);
    _ResampleEx(&grey, &ref, rfLanczos3, nullptr, nullptr);
    refAlpha.Allocate(6, 19, ie8g);
    IEResample8Bit(src.AlphaChannel(), &refAlpha, rfLanczos3);
    dst.Allocate(6, 19, ie24RGB);
    IEResampleBitmap(&src, &dst, rfLanczos3, nullptr, nullptr);
    EXPECT_EQ(MaxDiff(FromBitmap(dst), FromBitmap(ref)), 0);
    ASSERT_TRUE(dst.HasAlphaChannel());
    EXPECT_EQ(MaxDiff(FromBitmap(*dst.AlphaChannel()), FromBitmap(refAlpha)), 0);
    EXPECT_FALSE(dst.AlphaChannel()->Full);
    EXPECT_EQ(MaxDiff(FromBitmap(src), px), 0);
  }
}

// ---------------------------------------------------------------------------
// Peers. Their sample placement (pixel centres) and edge handling differ from
// the corner-aligned placement here, so smooth images and tolerances are used.

Pix PeerResize(const std::string& command, const Pix& s, int dw, int dh) {
  std::vector<uint8_t> in;
  const std::string head = "P6\n" + std::to_string(s.W) + " " + std::to_string(s.H) + "\n255\n";
  in.assign(head.begin(), head.end());
  in.insert(in.end(), s.D.begin(), s.D.end());
  const vtest::CommandResult r = vtest::RunCommand(command, 60000, in);
  if (!r.Ok()) {
    ADD_FAILURE() << command << ": " << r.Stderr;
    return Pix();
  }
  const vtest::RgbaImage img = vtest::ParseNetpbm(r.Stdout);
  Pix d(img.Width, img.Height, 3);
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x)
      for (int ch = 0; ch < 3; ++ch) d.at(x, y, ch) = img.Pixel(x, y)[ch];
  EXPECT_EQ(d.W, dw);
  EXPECT_EQ(d.H, dh);
  return d;
}

const char* kPillowResize =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.stdin.buffer)\n"
    "im = im.resize((int(sys.argv[1]), int(sys.argv[2])), int(sys.argv[3]))\n"
    "im.save(sys.stdout.buffer, 'PPM')\n";

TEST(Resample, AgreesWithPeers) {
  const bool havePillow = vtest::HavePythonModules({"PIL"});
  const bool haveMagick = vtest::HaveProgram("convert-im6.q16");
  VELMORA_REQUIRE_PEER(havePillow && haveMagick, std::string(havePillow ? "" : "Pillow ") +
                                                      (haveMagick ? "" : "ImageMagick ") + "not installed");
  struct PeerCase {
    TResampleFilter Filter;
    int Pillow;  // resize filter number, -1 none
    const char* Magick;
    int MaxDiff;
    double MeanDiff;
  };
  const PeerCase cases[] = {
      {rfTriangle, 2, "Triangle", 6, 1.5},   {rfHermite, -1, "Hermite", 6, 1.5},
      {rfBell, -1, "Quadratic", 6, 1.5},     {rfBSpline, -1, "Cubic", 6, 1.5},
      {rfLanczos3, 1, "Lanczos", 6, 1.5},    {rfMitchell, -1, "Mitchell", 6, 1.5},
      {rfLinear, 2, "Triangle", 6, 1.5},     {rfFastLinear, 4, "Box", 6, 1.5},
      {rfBicubic, 3, "Catrom", 6, 1.5},
  };
  const Pix s = SmoothPix(120, 90);
  for (const SizeCase& sz : {SizeCase{120, 90, 47, 35}, SizeCase{120, 90, 250, 170}})
    for (const PeerCase& pc : cases) {
      SCOPED_TRACE("filter " + std::to_string(int(pc.Filter)) + " to " + std::to_string(sz.dw) + "x" +
                   std::to_string(sz.dh));
      const Pix ours = Resample24(s, sz.dw, sz.dh, pc.Filter);
      const std::string size = std::to_string(sz.dw) + " " + std::to_string(sz.dh);
      if (havePillow && pc.Pillow >= 0) {
        const Pix p = PeerResize("/usr/bin/python3 -c " + vtest::ShellQuote(kPillowResize) + " " + size + " " +
                                     std::to_string(pc.Pillow),
                                 s, sz.dw, sz.dh);
        EXPECT_LE(MaxDiff(ours, p), pc.MaxDiff) << "Pillow";
        EXPECT_LE(MeanDiff(ours, p), pc.MeanDiff) << "Pillow";
      }
      if (haveMagick) {
        const Pix m = PeerResize(std::string("convert-im6.q16 ppm:- -filter ") + pc.Magick + " -resize " +
                                     std::to_string(sz.dw) + "x" + std::to_string(sz.dh) + "! -depth 8 ppm:-",
                                 s, sz.dw, sz.dh);
        EXPECT_LE(MaxDiff(ours, m), pc.MaxDiff) << "ImageMagick";
        EXPECT_LE(MeanDiff(ours, m), pc.MeanDiff) << "ImageMagick";
      }
    }
}

}  // namespace resample_test
