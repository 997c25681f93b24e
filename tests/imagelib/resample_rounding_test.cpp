// How the resamplers and the rotation turn their sums into bytes, one
// hand-computed pixel each where truncating and rounding part. The
// resamplers truncate (a kernel sum divided by its weights, a box mean, an
// area sum times the area's inverse), so that on photographs they come out
// about half a level darker per pass than peers that round; the rotation's
// shear blend adds half before rounding to nearest, so that a flat area of
// an odd level comes out one level brighter. These are the rules the
// resampling is built to; a change to them shows here first.
#include <gtest/gtest.h>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"

namespace resample_rounding_test_cpp {

// Two pixels (10 and 13 in every channel) side by side, in one row.
void TenAndThirteen(TIEBitmap& b, int32_t Rows) {
  b.Allocate(2, Rows, ie24RGB);
  for (int32_t y = 0; y < Rows; ++y) {
    b.SetPixel24(0, y, TIEColorTripleRec{10, 10, 10});
    b.SetPixel24(1, y, TIEColorTripleRec{13, 13, 13});
  }
}

TEST(ResampleRounding, SumsAreTruncated) {
  TIEBitmap src;
  TenAndThirteen(src, 1);
  // Triangle kernel, 2 -> 3 columns: the middle column lies halfway, taps
  // 0 and 1 with weights 128 each: (10 * 128 + 13 * 128) div 256 = 11, not
  // the 11.5 rounded to 12. One row keeps its single tap of weight 256.
  TIEBitmap k(3, 1, ie24RGB);
  _ResampleEx(&src, &k, rfTriangle, nullptr, nullptr);
  EXPECT_EQ(k.GetPixel24(0, 0).rgbtRed, 10);
  EXPECT_EQ(k.GetPixel24(1, 0).rgbtRed, 11);
  EXPECT_EQ(k.GetPixel24(2, 0).rgbtRed, 13);
  // Fast linear, 2 -> 1 column: the integer mean of columns 0 and 1.
  TIEBitmap box(1, 1, ie24RGB);
  IEFastLinearResample24(&src, &box, nullptr, nullptr);
  EXPECT_EQ(box.GetPixel24(0, 0).rgbtGreen, 11);
  // Area-weighted, 2 x 2 -> 1 x 1: Trunc((10 + 13 + 10 + 13) / 4).
  TIEBitmap square;
  TenAndThirteen(square, 2);
  TIEBitmap area(1, 1, ie24RGB);
  IEBilinearBicubicResample24(&square, &area, false, nullptr, nullptr);
  EXPECT_EQ(area.GetPixel24(0, 0).rgbtBlue, 11);
}

TEST(ResampleRounding, ShearBlendAddsHalfBeforeRounding) {
  // blend(a, b) = Round((a * frac + b * (4096 - frac) + 2048) / 4096), halves
  // to even: inside a flat area a = b, so 101 gives Round(101.5) = 102 and
  // 100 gives Round(100.5) = 100, whatever frac is.
  for (uint8_t level : {uint8_t(100), uint8_t(101)}) {
    TIEBitmap b(40, 40, ie24RGB);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) b.SetPixel24(x, y, TIEColorTripleRec{level, level, level});
    IERotateBitmap(&b, 10, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
    const TIEColorTripleRec centre = b.GetPixel24(b.Width() / 2, b.Height() / 2);
    EXPECT_EQ(centre.rgbtRed, level == 101 ? 102 : 100) << int(level);
    // Without antialiasing the pixels are moved, not blended.
    TIEBitmap c(40, 40, ie24RGB);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) c.SetPixel24(x, y, TIEColorTripleRec{level, level, level});
    IERotateBitmap(&c, 10, false, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
    EXPECT_EQ(c.GetPixel24(c.Width() / 2, c.Height() / 2).rgbtRed, level) << int(level);
  }
}

}  // namespace resample_rounding_test_cpp
