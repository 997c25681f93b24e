// TBitmap32 drawing: lines, rectangles, stipple, antialiased points and
// lines, and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "gfx32/Gfx32.h"

namespace DrawingTestCpp {

constexpr TColor32 W = 0xFFFFFFFF, K = 0xFF000000;

TEST(Drawing, LinesAndRectangles) {
  TBitmap32 b;
  b.SetSize(6, 5);
  b.ClearWith(0);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };

  b.DrawHorzLine(3, 0, 2, W);  // X2 = X1 - 1: nothing
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel(x, 0), 0u);
  b.DrawHorzLineClipped(7, 1, -3, W);  // reversed and clipped: the whole row
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel(x, 1), W);
  b.DrawVertLineClipped(6, 0, 4, K);  // outside: nothing
  b.DrawVertLineClipped(0, -10, 2, K);
  EXPECT_EQ(b.GetPixel(0, 0), K);
  EXPECT_EQ(b.GetPixel(0, 2), K);
  EXPECT_EQ(b.GetPixel(0, 3), 0u);
  EXPECT_EQ(changes, 0);  // lines do not signal

  b.ClearWith(0);
  b.FillRectClipped(-2, 3, 2, 9, W);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel(x, y), (y >= 3 && x < 2) ? W : 0u) << x << "," << y;
  const int c = changes;
  b.FillRectClipped(6, 0, 9, 2, K);  // X1 >= Width: rejected without a signal
  b.FillRectClipped(2, 2, 2, 4, K);
  EXPECT_EQ(changes, c);

  b.ClearWith(0);
  b.FrameRectClipped(1, 1, 5, 4, W);
  const char* expected[5] = {"......", ".####.", ".#..#.", ".####.", "......"};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel(x, y) == W, expected[y][x] == '#') << x << "," << y;

  b.ClearWith(0xFF808080);
  b.DrawHorzLineBlended(0, 0, 5, 0x00FFFFFF);  // transparent: unchanged
  EXPECT_EQ(b.GetPixel(3, 0), 0xFF808080u);
  b.DrawVertLineBlendedClipped(5, -1, 9, 0xFFFFFFFF);
  EXPECT_EQ(b.GetPixel(5, 4), W);
}

TEST(Drawing, RaisedRectangleEdges) {
  struct Case {
    int contrast;
    TColor32 light, dark;  // edge colours over a mid-grey ground
  };
  for (const Case& k : {Case{100, ReplaceAlpha(W, 255), ReplaceAlpha(K, 255)},
                        Case{50, ReplaceAlpha(W, 255), ReplaceAlpha(K, 127)},
                        Case{-50, ReplaceAlpha(K, 127), ReplaceAlpha(W, 255)}}) {
    TBitmap32 b;
    b.SetSize(4, 4);
    b.ClearWith(0xFF808080);
    b.RaiseRectBlended(0, 0, 4, 4, k.contrast);
    TColor32 light = 0xFF808080, dark = 0xFF808080;
    BlendColorsInPlace(k.light, light);
    BlendColorsInPlace(k.dark, dark);
    EXPECT_EQ(b.GetPixel(1, 0), light) << k.contrast;  // top
    EXPECT_EQ(b.GetPixel(0, 2), light) << k.contrast;  // left
    EXPECT_EQ(b.GetPixel(2, 3), dark) << k.contrast;   // bottom
    EXPECT_EQ(b.GetPixel(3, 1), dark) << k.contrast;   // right
    EXPECT_EQ(b.GetPixel(1, 1), 0xFF808080u);
  }
}

TEST(Drawing, StippleSequence) {
  TBitmap32 b;
  EXPECT_EQ(b.GetStippleColor(), 0xFF000000u);  // no pattern
  EXPECT_EQ(b.StippleCounter, 0.0f);
  b.SetStipple({W, W, K, K});
  std::vector<TColor32> got;
  for (int i = 0; i < 8; ++i) got.push_back(b.GetStippleColor());
  EXPECT_EQ(got, (std::vector<TColor32>{W, W, K, K, W, W, K, K}));

  b.SetStipple({W, K});
  b.StippleCounter = 0.5f;  // halfway between white and black
  EXPECT_EQ(b.GetStippleColor(), CombineColors(W, K, 127));

  // A counter driven far below zero (an animated phase) still lands in the
  // pattern at once, at the same place as a small one.
  b.SetStipple({W, W, K, K});
  b.StippleCounter = -4000002.0f;
  EXPECT_EQ(b.GetStippleColor(), K);
  EXPECT_GE(b.StippleCounter, 0.0f);
  EXPECT_LT(b.StippleCounter, 5.0f);
  b.StippleCounter = 1e30f;
  b.GetStippleColor();
  EXPECT_LT(b.StippleCounter, 5.0f);
}

TEST(Drawing, StippledFrameWalksClockwise) {
  TBitmap32 b;
  b.SetSize(4, 3);
  b.ClearWith(0);
  // A pattern of ten distinct opaque colours shows the order of the walk.
  std::vector<TColor32> pattern;
  for (uint32_t i = 0; i < 10; ++i) pattern.push_back(0xFF000000u | i);
  b.SetStipple(pattern);
  b.FrameRectStippled(0, 0, 4, 3);
  const int order[3][4] = {{0, 1, 2, 3}, {9, -1, -1, 4}, {8, 7, 6, 5}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(b.GetPixel(x, y), order[y][x] < 0 ? 0u : 0xFF000000u | order[y][x]) << x << "," << y;
  EXPECT_EQ(b.StippleCounter, 10.0f);  // ten steps: once round

  // Stippled lines walk from X1 towards X2 and clamp to the bitmap.
  b.ClearWith(0);
  b.SetStipple(pattern);
  b.DrawHorzLineStippled(10, 1, 1);
  EXPECT_EQ(b.GetPixel(3, 1), 0xFF000000u);
  EXPECT_EQ(b.GetPixel(1, 1), 0xFF000002u);
  EXPECT_EQ(b.GetPixel(0, 1), 0u);
  b.DrawHorzLineStippled(-5, 0, -1);  // wholly outside
  EXPECT_EQ(b.StippleCounter, 3.0f);
}

TEST(Drawing, AntialiasedPointWeights) {
  TBitmap32 b;
  b.SetSize(4, 4);
  b.ClearWith(0xFF000000);
  // Half a pixel right and a quarter down from pixel (1, 1), in 24.8.
  b.SetPixelAA(256 + 128, 256 + 64, 0xFFFFFFFF);
  const uint8_t* G = AntialiasGamma;
  auto expectWeight = [&](int x, int y, uint32_t w) {
    TColor32 p = 0xFF000000;
    CombineColorsInPlace(0xFFFFFFFF, p, w);
    EXPECT_EQ(b.GetPixel(x, y), p) << x << "," << y;
  };
  expectWeight(1, 1, (G[127] * 255u * G[191]) >> 16);
  expectWeight(2, 1, (G[128] * 255u * G[191]) >> 16);
  expectWeight(2, 2, (G[128] * 255u * G[64]) >> 16);
  expectWeight(1, 2, (G[127] * 255u * G[64]) >> 16);
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF000000u);

  // The clipped form only touches pixels inside.
  TBitmap32 small;
  small.SetSize(2, 2);
  small.ClearWith(0xFF000000);
  small.SetPixelAAClipped(-128, -128, 0xFFFFFFFF);
  EXPECT_NE(small.GetPixel(0, 0), 0xFF000000u);
  small.SetPixelAAClipped(256 + 128, 256 + 128, 0xFFFFFFFF);
  small.SetPixelAAClipped(-300, 0, 0xFFFFFFFF);
  small.SetPixelAAClipped(512, 0, 0xFFFFFFFF);
  EXPECT_NE(small.GetPixel(1, 1), 0xFF000000u);
}

TEST(Drawing, AntialiasedLines) {
  TBitmap32 b;
  b.SetSize(20, 10);
  b.ClearWith(0xFF000000);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };

  // Shorter than 1/256 pixel: nothing drawn, the change still signalled.
  b.LineAAFixed(5 << 16, 5 << 16, (5 << 16) + 100, 5 << 16, W, false);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(b.GetPixel(x, y), 0xFF000000u);
  EXPECT_EQ(changes, 1);

  // Wholly outside: nothing at all, not even the signal.
  b.LineAAFixedClipped(-50 << 16, -5 << 16, -10 << 16, -7 << 16, W, true);
  b.LineAAFixedClipped(2 << 16, 30 << 16, 15 << 16, 40 << 16, W, false);
  EXPECT_EQ(changes, 1);

  // A horizontal line on a pixel row lights that row from its start to its
  // end (each point at the full weight 253 of the gamma curve) and nothing
  // above or below.
  b.LineAAFixedClipped(2 << 16, 4 << 16, 12 << 16, 4 << 16, W, false);
  EXPECT_EQ(changes, 2);
  TColor32 full = 0xFF000000;
  CombineColorsInPlace(W, full, 253);
  for (int x = 2; x < 12; ++x) EXPECT_EQ(b.GetPixel(x, 4), full) << x;
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(b.GetPixel(x, 3), 0xFF000000u) << x;
    EXPECT_EQ(b.GetPixel(x, 5), 0xFF000000u) << x;
  }
  EXPECT_EQ(b.GetPixel(0, 4), 0xFF000000u);
  EXPECT_EQ(b.GetPixel(14, 4), 0xFF000000u);

  // Lines crossing the edges, in every direction, stay inside the bitmap
  // (the sanitizer watches the pixel memory) and light pixels along them.
  b.ClearWith(0xFF000000);
  b.MoveToFloat(-30.5f, -12.25f);
  b.LineToFloat(45.75f, 22.5f);
  b.LineToFloat(-3.0f, 9.9f);
  b.LineToFloat(19.99f, -0.01f);
  b.SetStipple({W, K, 0x80FF0000});
  b.StippledLineAAFloat(25.0f, 11.0f, -6.0f, -1.0f, true);
  b.StippledLineAAFloat(1.0f, 1.0f, 17.0f, 8.0f, false);
  int lit = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) lit += b.GetPixel(x, y) != 0xFF000000u;
  EXPECT_GT(lit, 30);
  EXPECT_EQ(b.PenPosX, SingleToFixed(19.99f));
}

TEST(Drawing, TextOutput) {
  TBitmap32 b;
  b.SetSize(80, 30);
  b.ClearWith(0xFF000000);
  b.Font()->SetName("Arial");
  b.Font()->SetSize(12);
  b.Font()->SetColor(clWhite);
  const SIZE sz = b.MeasureText("Frame");
  EXPECT_GT(sz.cx, 10);
  EXPECT_GT(sz.cy, 8);
  EXPECT_EQ(b.TextWidth("Frame"), sz.cx);

  // A bitmap without a device context measures through the screen.
  TBitmap32 none;
  none.Font()->Assign(b.Font());
  EXPECT_EQ(none.MeasureText("Frame").cx, sz.cx);

  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.TextOutAt(2, 2, "Frame");
  EXPECT_EQ(changes, 1);
  int lit = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) lit += (b.GetPixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 20);
  // A font change drops the selection; the next output selects it again.
  b.Font()->SetColor(clRed);
  b.ClearWith(0xFF000000);
  b.TextOutAt(2, 2, "Frame");
  std::set<TColor32> colours;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) colours.insert(b.GetPixel(x, y) & 0xFFFFFF);
  EXPECT_TRUE(colours.count(0xFF0000)) << "red text";
  EXPECT_FALSE(colours.count(0xFFFFFF));
}

TEST(Drawing, RenderedText) {
  auto render = [](int level, TColor32 colour) {
    auto b = std::make_unique<TBitmap32>();
    b->SetSize(90, 40);
    b->ClearWith(0xFF000000);
    b->Font()->SetName("Arial");
    b->Font()->SetSize(14);
    b->RenderText(3, 3, "Velmora", level, colour);
    return b;
  };
  auto countLit = [](TBitmap32& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) != 0xFF000000u;
    return n;
  };
  for (int level : {0, 2}) {
    auto b = render(level, 0xFF00FF00);
    EXPECT_GT(countLit(*b), 30) << level;
    // Only green is drawn, over black.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 90; ++x) ASSERT_EQ(b->GetPixel(x, y) & 0x00FF00FF, 0u) << level;
  }
  // Level 7 behaves as level 4; colour alpha 0 draws nothing.
  auto a7 = render(7, 0xFF00FF00), a4 = render(4, 0xFF00FF00);
  EXPECT_EQ(0, std::memcmp(a7->Bits(), a4->Bits(), 90 * 40 * 4));
  auto none = render(2, 0x0000FF00);
  EXPECT_EQ(countLit(*none), 0);
}

}  // namespace DrawingTestCpp
