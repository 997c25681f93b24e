// Colour, rectangle and number helpers of the bitmap engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gfx32/Gfx32.h"

namespace colorstest_cpp {

TEST(Colors, BuildAndTakeApart) {
  // Arguments run red, green, blue, alpha; alpha lands in the top byte.
  EXPECT_EQ(MakeColor32(0x12, 0x34, 0x56, 0x78), 0x78123456u);
  EXPECT_EQ(MakeColor32(0x112, 0x134, 0x156, 0x178), 0x78123456u);  // low bytes only
  EXPECT_EQ(MakeGray32(0x40, 0x80), 0x80404040u);
  // Red and blue swap ends and alpha is set to 255. The way back on the next line drops the alpha,
  // so 0x80 is lost.
  EXPECT_EQ(BGRToColor32(0x00112233), 0xFF332211u);
  EXPECT_EQ(Color32ToWinColor(0x80332211), 0x00112233);
  EXPECT_EQ(WinColorToColor32(clRed), 0xFFFF0000u);
  EXPECT_EQ(RedComponent(0x11223344), 0x22u);
  EXPECT_EQ(GreenComponent(0x11223344), 0x33u);
  EXPECT_EQ(BlueComponent(0x11223344), 0x44u);
  EXPECT_EQ(AlphaComponent(0x11223344), 0x11u);
  // White reaches 255 only if the three weights sum to at least 256: a sum of 255 would give (255
  // * 255) shr 8 = 254.
  EXPECT_EQ(ColorIntensity(0xFFFFFFFF), 255u);
  EXPECT_EQ(ColorIntensity(0xFF0000FF), 20u);  // (255 * 21) shr 8
  EXPECT_EQ(ColorIntensity(0x00FF0000), 60u);  // (255 * 61) shr 8, alpha ignored
  // Alpha is clamped to 0..255 here, not cut to its low byte as in MakeColor32, where 300 would
  // become 0x2C.
  EXPECT_EQ(ReplaceAlpha(0x12345678, -1), 0x00345678u);
  EXPECT_EQ(ReplaceAlpha(0x12345678, 300), 0xFF345678u);
  EXPECT_EQ(ReplaceAlpha(0x12345678, 0x80), 0x80345678u);
}

TEST(Colors, FloatRectRounding) {
  const TFloatRectRec r = MakeFloatRect(0.4f, 0.6f, 2.5f, 3.5f);
  // Each edge rounds on its own, ties to even: 2.5 gives 2 but 3.5 gives 4.
  EXPECT_EQ(FloatRectToRect(r, rmNearest), TRect(0, 1, 2, 4));
  // Cover rounds left and top down, right and bottom up; inner does the reverse.
  EXPECT_EQ(FloatRectToRect(r, rmCover), TRect(0, 0, 3, 4));
  EXPECT_EQ(FloatRectToRect(r, rmInner), TRect(1, 1, 2, 3));
  // An inner rectangle never turns inside out.
  EXPECT_EQ(FloatRectToRect(MakeFloatRect(0.2f, 0.2f, 0.8f, 0.9f), rmInner), TRect(1, 1, 1, 1));
  EXPECT_EQ(FloatRectToRect(MakeFloatRect(-1.5f, -2.5f, 1.5f, 2.5f), rmNearest), TRect(-2, -2, 2, 2));
}

TEST(Colors, RectangleHelpers) {
  TRect d;
  // Rectangles that only share an edge still count as intersecting, so True can come with a
  // zero-width result.
  EXPECT_TRUE(IntersectRects(d, TRect(0, 0, 10, 10), TRect(10, 0, 20, 10)));
  EXPECT_EQ(d, TRect(10, 0, 10, 10));
  // Non-zero values beforehand show that a miss clears the destination.
  d = TRect(1, 2, 3, 4);
  EXPECT_FALSE(IntersectRects(d, TRect(0, 0, 10, 10), TRect(11, 0, 20, 10)));
  EXPECT_EQ(d, TRect(0, 0, 0, 0));
  // The destination may be one of the sources.
  TRect a(0, 0, 10, 10);
  // Right and bottom must be worked out from the old values, even though the result overwrites a
  // source.
  EXPECT_TRUE(IntersectRects(a, a, TRect(5, -5, 15, 5)));
  EXPECT_EQ(a, TRect(5, 0, 10, 5));
  TRect b(5, -5, 15, 5);
  EXPECT_TRUE(IntersectRects(b, TRect(0, 0, 10, 10), b));
  EXPECT_EQ(b, TRect(5, 0, 10, 5));

  TRect s(1, 2, 3, 4);
  ShiftRect(s, 10, -2);
  EXPECT_EQ(s, TRect(11, 0, 13, 2));
  EXPECT_TRUE(RectIsEmpty(TRect(0, 0, 0, 5)));
  EXPECT_TRUE(RectIsEmpty(TRect(3, 0, 2, 5)));
  EXPECT_FALSE(RectIsEmpty(TRect(0, 0, 1, 1)));
  EXPECT_TRUE(FloatRectIsEmpty(MakeFloatRect(0, 0, 0, 1)));
  EXPECT_FALSE(FloatRectIsEmpty(MakeFloatRect(0, 0, 0.5f, 1)));
  EXPECT_TRUE(PointInRect(TRect(0, 0, 2, 2), TPoint(1, 1)));
  // Right edge is exclusive: x = 2 lies outside 0..2.
  EXPECT_FALSE(PointInRect(TRect(0, 0, 2, 2), TPoint(2, 1)));
}

TEST(Colors, FixedPointAndGamma) {
  EXPECT_EQ(SingleToFixed(1.0f), 65536);
  EXPECT_EQ(SingleToFixed(-0.5f), -32768);
  EXPECT_EQ(SingleToFixed(1.5f / 65536.0f), 2);  // half to even
  EXPECT_EQ(SingleToFixed(2.5f / 65536.0f), 2);
  EXPECT_EQ(AntialiasGamma[0], 0);
  EXPECT_EQ(AntialiasGamma[255], 255);
  // 255 * (128 / 255)^0.7 is about 157.4.
  EXPECT_EQ(AntialiasGamma[128], 157);
  for (int i = 0; i < 256; ++i)
    EXPECT_NEAR(AntialiasGamma[i], 255.0 * std::pow(i / 255.0, 0.7), 0.5 + 1e-9) << i;
  // The start-up table is exactly what SetGamma computes for 0.7.
  uint8_t initial[256];
  // Copied first, because SetGamma rewrites the shared table in place.
  std::copy(AntialiasGamma, AntialiasGamma + 256, initial);
  SetGamma(1.0f);
  EXPECT_EQ(AntialiasGamma[128], 128);
  SetGamma(0.7f);
  EXPECT_TRUE(std::equal(initial, initial + 256, AntialiasGamma));
}

}  // namespace colorstest_cpp
