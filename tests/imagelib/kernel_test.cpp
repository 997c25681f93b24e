// 3 x 3 kernels and the Gaussian blur of whole images against direct
// computations written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace kernel_test {

std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.Scanline(y));
    out.insert(out.end(), p, p + b.Width() * (b.PixelFormat() == ie24RGB ? 3 : 1));
  }
  return out;
}

void RandomGrey(TIEBitmap& b, int w, int h, uint32_t seed) {
  TestRng rng(seed);
  b.Allocate(w, h, ie8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel8(x, y, rng.Byte());
}

TEST(Kernels, BuiltInKernelsOnRectangles) {
  ASSERT_EQ(IEKernelList.size(), 9u);
  const std::vector<std::string> names = {"None",        "Blur",       "Edges",      "Emboss",    "High Pass 1",
                                          "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  EXPECT_EQ(IEKernelNames, names);
  const int table[9][10] = {
      {0, 0, 0, 0, 1, 0, 0, 0, 0, 0},          {1, 1, 1, 1, 1, 1, 1, 1, 1, 9},
      {1, 1, 1, 1, -8, 1, 1, 1, 1, 1},         {-1, 0, 1, -1, 1, 1, -1, 0, 1, 1},
      {0, -1, 0, -1, 5, -1, 0, -1, 0, 1},      {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1},
      {1, -2, 1, -2, 5, -2, 1, -2, 1, 1},      {1, 1, 1, 1, 1, 1, 1, 1, 1, 10},
      {1, 2, 1, 2, 4, 2, 1, 2, 1, 16},
  };
  for (size_t k = 0; k < 9; ++k) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(IEKernelList[k]->Weights[i], table[k][i]) << names[k];
    EXPECT_EQ(IEKernelList[k]->Divisor, table[k][9]) << names[k];
  }
  const int w = 11, h = 9;
  struct Rect {
    int x1, y1, x2, y2;
  };
  // The whole image (right and bottom bounds exclusive), an inner part, and
  // bounds beyond the image.
  for (const Rect r : {Rect{0, 0, w, h}, Rect{2, 3, 7, 6}, Rect{-3, 4, 40, 40}})
    for (size_t k = 0; k < IEKernelList.size(); ++k) {
      SCOPED_TRACE(IEKernelNames[k] + " " + std::to_string(r.x1) + "," + std::to_string(r.y1));
      const TIEKernel3x3Rec& kr = *IEKernelList[k];
      TIEBitmap b;
      RandomGrey(b, w, h, uint32_t(k + 3));
      const std::vector<uint8_t> before = Bytes(b);
      IEApplyKernel3x3(&b, kr, r.x1, r.y1, r.x2, r.y2);
      const std::vector<uint8_t> after = Bytes(b);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int want = before[size_t(y * w + x)];
          if (x >= std::max(r.x1, 0) && x < std::min(r.x2, w) && y >= std::max(r.y1, 0) && y < std::min(r.y2, h)) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                sum += kr.Weights[(dy + 1) * 3 + dx + 1] * before[size_t(sy * w + sx)];
              }
            want = std::min(std::abs(sum) / (kr.Divisor ? kr.Divisor : 1), 255);
          }
          ASSERT_EQ(after[size_t(y * w + x)], want) << x << "," << y;
        }
    }
  // A bright pixel on black: "Edges" gives the absolute value of the negative sum.
  TIEBitmap dot;
  dot.Allocate(3, 3, ie8g);
  dot.Fill(0);
  dot.SetPixel8(1, 1, 20);
  IEApplyKernel3x3(&dot, *IEKernelList[2], 0, 0, 3, 3);
  EXPECT_EQ(dot.GetPixel8(1, 1), 160);
  EXPECT_EQ(dot.GetPixel8(0, 0), 20);
  // Other formats are left alone.
  TIEBitmap rgb(4, 4, ie24RGB);
  rgb.Fill(0x102030);
  const std::vector<uint8_t> rgbBefore = Bytes(rgb);
  IEApplyKernel3x3(&rgb, *IEKernelList[2], 0, 0, 4, 4);
  EXPECT_EQ(Bytes(rgb), rgbBefore);
}

// Rows, then columns, with the integer kernel and the ends repeated.
std::vector<uint8_t> RefBlur(const std::vector<uint8_t>& in, int w, int h, int c, const IEGaussKernelRec& k) {
  std::vector<uint8_t> mid(in.size()), out(in.size());
  const int hw = k.HalfWidth;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < c; ++ch) {
        int acc = 32768;
        for (int i = -hw; i <= hw; ++i) acc += k.Weight[i + 100] * in[size_t((y * w + std::clamp(x + i, 0, w - 1)) * c + ch)];
        mid[size_t((y * w + x) * c + ch)] = uint8_t(acc >> 16);
      }
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      for (int ch = 0; ch < c; ++ch) {
        int acc = 32768;
        for (int i = -hw; i <= hw; ++i) acc += k.Weight[i + 100] * mid[size_t((std::clamp(y + i, 0, h - 1) * w + x) * c + ch)];
        out[size_t((y * w + x) * c + ch)] = uint8_t(acc >> 16);
      }
  return out;
}

// Every path of the blur against the reference: the vector rows and the
// plain loops; widths that leave partial steps of 32 and 16 bytes; strips of
// columns (the wide images: a strip is 128 KB over the kernel's taps, so
// 1952 bytes at radius 8 and 640 at radius 50); one-pixel rows and columns;
// a centre weight split in two (radius 0.3), too large to split (0.1), odd
// and even half widths, and the widest kernel (radius 50).
TEST(Kernels, GaussianBlurOfWholeImages) {
  struct Case {
    double Radius;
    int W, H;
  };
  const Case cases[] = {{0.1, 19, 7},  {0.3, 37, 23}, {0.5, 37, 23}, {2, 37, 23}, {8, 37, 23},
                        {8, 700, 31},  {50, 300, 9},  {2, 1, 13},    {8, 45, 1},  {0.3, 250, 3}};
  for (const Case& cs : cases)
    for (TIEPixelFormat f : {ie8g, ie24RGB})
      for (bool vector : {true, false}) {
        SCOPED_TRACE(std::to_string(cs.Radius) + " " + std::to_string(cs.W) + "x" + std::to_string(cs.H) +
                     (f == ie8g ? " grey" : " rgb") + (vector ? "" : ", plain loops"));
        const int w = cs.W, h = cs.H, c = f == ie24RGB ? 3 : 1;
        TIEBitmap b(w, h, f);
        TestRng rng(uint32_t(cs.Radius * 10) + uint32_t(c + w));
        for (int y = 0; y < h; ++y) {
          auto* p = static_cast<uint8_t*>(b.Scanline(y));
          for (int x = 0; x < w * c; ++x) p[x] = rng.Byte();
        }
        const std::vector<uint8_t> before = Bytes(b);
        IEGaussKernelRec k;
        IEBuildGaussianKernel(k, cs.Radius);
        int last = -1;
        bool rising = true;
        pictorproc_resamplerows::UseVectorKernelRows(vector);
        IEGaussianBlur(&b, cs.Radius, [&](TObject*, int32_t per) {
          rising = rising && per >= last && per <= 100;
          last = per;
        }, nullptr);
        pictorproc_resamplerows::UseVectorKernelRows(true);
        EXPECT_EQ(Bytes(b), RefBlur(before, w, h, c, k));
        EXPECT_TRUE(rising);
      }
  // Palette images and radius 0 are left alone.
  TIEBitmap p(5, 5, ie8p), g(5, 5, ie8g);
  p.SetPixel8(2, 2, 200);
  g.SetPixel8(2, 2, 200);
  IEGaussianBlur(&p, 3, nullptr, nullptr);
  IEGaussianBlur(&g, 0, nullptr, nullptr);
  EXPECT_EQ(p.GetPixel8(2, 2), 200);
  EXPECT_EQ(g.GetPixel8(2, 2), 200);
}

// A caller's own kernel record through the row blurs: weights that do not
// mirror each other or are negative are applied as given, each to its own
// side (the low byte of the shifted sum), and a half width past the 100
// weights the record holds uses those 100.
TEST(Kernels, RowBlurOfCallersKernels) {
  auto direct = [](const IEGaussKernelRec& k, const std::vector<uint8_t>& in, int c) {
    const int w = int(in.size()) / c, hw = std::min<int>(k.HalfWidth, 100);
    std::vector<uint8_t> out(in.size());
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < c; ++ch) {
        uint32_t acc = 32768;
        for (int i = -hw; i <= hw; ++i) acc += uint32_t(k.Weight[100 + i]) * in[size_t(std::clamp(x + i, 0, w - 1) * c + ch)];
        out[size_t(x * c + ch)] = uint8_t(int32_t(acc) >> 16);
      }
    return out;
  };
  IEGaussKernelRec lopsided, negative, wide;
  lopsided.HalfWidth = 3;
  for (int i = -3; i <= 3; ++i) lopsided.Weight[100 + i] = 4000 * (i + 4);  // rising to the right
  negative.HalfWidth = 2;
  const int32_t sharpen[5] = {-9000, -20000, 124000, -20000, -9000};
  for (int i = 0; i < 5; ++i) negative.Weight[98 + i] = sharpen[i];
  wide.HalfWidth = 250;
  for (int i = 0; i < 201; ++i) wide.Weight[i] = 326;
  for (const IEGaussKernelRec* k : {&lopsided, &negative, &wide})
    for (bool vector : {true, false})
      for (int c : {1, 3}) {
        SCOPED_TRACE(std::to_string(k->HalfWidth) + (vector ? "" : ", plain loops") + " " + std::to_string(c));
        TestRng rng(uint32_t(k->HalfWidth + c));
        std::vector<uint8_t> in(size_t(53 * c)), out(in.size());
        for (auto& v : in) v = rng.Byte();
        pictorproc_resamplerows::UseVectorKernelRows(vector);
        (c == 1 ? IEBlurRow8 : IEBlurRow24)(*k, in.data(), out.data(), 53);
        pictorproc_resamplerows::UseVectorKernelRows(true);
        EXPECT_EQ(out, direct(*k, in, c));
      }
}

}  // namespace kernel_test
