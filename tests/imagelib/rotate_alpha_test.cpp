// Rotation by any angle carries the alpha channel through the same quarter
// turns and shears as the image.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace rotate_alpha_test {

// Red and alpha both hold a value unique to the pixel, so that wherever the
// image moves a pixel, its alpha must show the same value.
void Fill(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = uint8_t(1 + x * 17 + y * 3);
      b.SetPixel24(x, y, TIEColorTripleRec{50, 100, v});
      b.AlphaChannel()->SetPixel8(x, y, v);
    }
  b.AlphaChannel()->Full = false;
}

TEST(RotateAlpha, AlphaTurnsWithTheImage) {
  for (double angle : {30.0, -20.0, 100.0, 200.0, 359.9})
    for (bool aa : {false, true}) {
      SCOPED_TRACE(std::to_string(angle) + (aa ? " antialiased" : ""));
      TIEBitmap b;
      Fill(b, 12, 9);
      IERotateBitmap(&b, angle, aa, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
      ASSERT_EQ(b.AlphaChannel()->Width(), b.Width());
      ASSERT_EQ(b.AlphaChannel()->Height(), b.Height());
      int covered = 0;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
          const TIEColorTripleRec p = b.GetPixel24(x, y);
          // Background red 0 and alpha 0 blend alike, so red equals alpha everywhere.
          ASSERT_EQ(b.GetAlpha(x, y), p.rgbtRed) << x << "," << y;
          if (!aa) {
            ASSERT_TRUE(p.rgbtBlue == 0 || p.rgbtBlue == 50) << x << "," << y;
          }
          covered += p.rgbtRed != 0;
        }
      EXPECT_GT(covered, 12 * 9 / 2);
      EXPECT_FALSE(b.AlphaChannel()->Full);
    }
}

}  // namespace rotate_alpha_test
