// Soft shadows through the alpha channel, and rounded corners.
#include <gtest/gtest.h>

#include <string>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace shadow_test {

// Checks which pixels a soft shadow or a rounded corner may touch, and what alpha it leaves there.
// Each test makes a 24-bit bitmap, runs one of the routines on it in place and then reads alpha
// back. The shadow tests also check that the opaque picture pixels keep their colour, so a wrong
// margin shows up as a moved or altered picture.
TEST(Shadow, EnlargedSoftShadowBelowRight) {
  TIEBitmap b(100, 100, ie24RGB);
  b.Fill(0xC08040);
  const TIEColorTripleRec picture = b.GetPixel24(0, 0);
  const TIEColorTripleRec shadow{10, 20, 30};
  IEAddSoftShadow(&b, 3, 3, 2, true, shadow, nullptr, nullptr);
  ASSERT_EQ(b.Width(), 116);
  ASSERT_EQ(b.Height(), 116);
  // The picture, centred, keeps its pixels and its opacity.
  for (int y = 8; y < 108; ++y)
    for (int x = 8; x < 108; ++x) {
      ASSERT_EQ(b.GetAlpha(x, y), 255) << x << "," << y;
      ASSERT_EQ(b.GetPixel24(x, y), picture) << x << "," << y;
    }
  // The shadow lies below and to the right, fading outwards; nothing above or left.
  EXPECT_EQ(b.GetPixel24(109, 60), shadow);
  // The picture ends at column 107, so 109 is the second column outside it and 113 the sixth; the
  // alpha must have dropped between them.
  EXPECT_GT(b.GetAlpha(109, 60), b.GetAlpha(113, 60));
  EXPECT_GT(b.GetAlpha(60, 109), 100);
  EXPECT_EQ(b.GetAlpha(3, 60), 0);
  EXPECT_EQ(b.GetAlpha(60, 3), 0);
  EXPECT_FALSE(b.AlphaChannel()->Full);
}

TEST(Shadow, RectangleShadowMarginAndReach) {
  struct Case {
    int dx, dy;
    double radius;
    int margin;
  };
  for (const Case c : {Case{0, 0, 0.1, 1}, Case{0, 0, 0, 10}, Case{2, -3, 0, 16}, Case{4, 1, 1.5, 15}}) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " r " + std::to_string(c.radius));
    TIEBitmap b(80, 60, ie24RGB);
    b.Fill(0xFFFFFF);
    b.AlphaChannel()->Fill(0);
    for (int y = 20; y <= 30; ++y)
      for (int x = 30; x <= 45; ++x) b.AlphaChannel()->SetPixel8(x, y, 255);
    EXPECT_EQ(IEAddSoftShadowRect(&b, c.dx, c.dy, c.radius, 30, 20, 45, 30), c.margin);
    int shadowPixels = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const bool inside = x >= 30 && x <= 45 && y >= 20 && y <= 30;
        // Both rectangles include their last row and column. With margin 16 the reach is columns
        // 14 to 61 and rows 4 to 46, which still fits the 80 x 60 bitmap.
        const bool reach = x >= 30 - c.margin && x <= 45 + c.margin && y >= 20 - c.margin && y <= 30 + c.margin;
        if (inside) {
          ASSERT_EQ(b.GetAlpha(x, y), 255);
          ASSERT_EQ(b.GetPixel24(x, y), (TIEColorTripleRec{255, 255, 255}));
        } else if (b.GetAlpha(x, y) != 0) {
          ASSERT_TRUE(reach) << x << "," << y;
          ASSERT_EQ(b.GetPixel24(x, y), (TIEColorTripleRec{0, 0, 0})) << x << "," << y;
          ++shadowPixels;
        }
      }
    // The margin of 1 comes from a radius of 0.1, which may leave no visible shadow, so nothing is
    // demanded there.
    if (c.margin > 1) {
      EXPECT_GT(shadowPixels, 0);
    }
  }
}

TEST(Shadow, RoundCorners) {
  TIEBitmap b(100, 50, ie24RGB);
  IERoundCorners(&b, 10, 10);
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  EXPECT_EQ(b.GetAlpha(50, 25), 255);
  EXPECT_FALSE(b.AlphaChannel()->Full);
  int transparent = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(b.GetAlpha(x, y), b.GetAlpha(99 - x, y)) << x << "," << y;
      transparent += b.GetAlpha(x, y) == 0;
      // Only the corners: the arcs end on the pixel at the corner size.
      if ((x > 10 && x < 89) || (y > 10 && y < 39)) {
        ASSERT_EQ(b.GetAlpha(x, y), 255) << x << "," << y;
      }
    }
  for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 49}, std::pair{99, 49}, std::pair{1, 1}})
    EXPECT_EQ(b.GetAlpha(x, y), 0) << x << "," << y;
  // Each corner cuts away about (1 - pi / 4) of its 10 x 10 square.
  EXPECT_GT(transparent, 4 * 12);
  // One corner loses about 21 of its 100 pixels; the bounds allow an average between 12 and 45, as
  // partly covered edge pixels are not counted.
  EXPECT_LT(transparent, 4 * 45);
  // Zero sizes change nothing.
  TIEBitmap c(8, 8, ie24RGB);
  IERoundCorners(&c, 0, 5);
  // Passes with no alpha channel at all or with an opaque first pixel.
  EXPECT_FALSE(c.HasAlphaChannel() && c.GetAlpha(0, 0) != 255);
}

}  // namespace shadow_test
