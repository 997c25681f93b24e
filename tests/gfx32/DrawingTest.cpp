// TBitmap32 drawing: lines, rectangles, stipple, antialiased points and
// lines, and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gfx32/Gfx32.h"

namespace drawingtest_cpp {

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
  // (the sanitizer watches the pixel memory).
  b.ClearWith(0xFF000000);
  b.MoveToFloat(-30.5f, -12.25f);
  b.LineToFloat(45.75f, 22.5f);
  b.LineToFloat(-3.0f, 9.9f);
  b.LineToFloat(19.99f, -0.01f);
  b.SetStipple({W, K, 0x80FF0000});
  b.StippledLineAAFloat(25.0f, 11.0f, -6.0f, -1.0f, true);
  b.StippledLineAAFloat(1.0f, 1.0f, 17.0f, 8.0f, false);
  EXPECT_EQ(b.PenPosX, SingleToFixed(19.99f));
}

// One antialiased point of a line: 24.8 position and the alpha of white.
struct AAPoint {
  int32_t x, y;
  uint32_t alpha;
};

// The bitmap that the points give, plotted in order on opaque black.
std::unique_ptr<TBitmap32> Plotted(int w, int h, const std::vector<AAPoint>& points) {
  auto r = std::make_unique<TBitmap32>();
  r->SetSize(w, h);
  r->ClearWith(0xFF000000);
  for (const AAPoint& p : points) r->SetPixelAAClipped(p.x, p.y, (p.alpha << 24) | 0xFFFFFF);
  return r;
}

bool SamePixels(TBitmap32& a, TBitmap32& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::memcmp(a.Bits(), b.Bits(), static_cast<size_t>(a.Width()) * a.Height() * 4) == 0;
}

// The points of diagonal and steep lines worked out by hand from the walk:
// Len = round(hypot(dx, dy)), n = Len shr 16 whole points stepping by
// round(d / Len * 65536), then the midpoint of the end and the last position
// (in 24.8: (X2 + X - StepX) shr 9) at alpha 255 * (Len - n * 65536) div
// 65536. These lines are long enough for a truncated step to drift a point.
TEST(Drawing, AntialiasedLinePoints) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;  // 16.16
    std::vector<AAPoint> points;
  };
  const std::vector<Case> cases = {
      {"diagonal (1.3125, 2.4375) to (24.375, 19.125)", 86016, 159744, 1597440, 1253376,
       {{336, 624, 255},   {543, 774, 255},   {750, 924, 255},   {958, 1074, 255},  {1165, 1224, 255},
        {1373, 1374, 255}, {1580, 1524, 255}, {1787, 1674, 255}, {1995, 1824, 255}, {2202, 1974, 255},
        {2410, 2124, 255}, {2617, 2274, 255}, {2824, 2424, 255}, {3032, 2574, 255}, {3239, 2724, 255},
        {3447, 2875, 255}, {3654, 3025, 255}, {3861, 3175, 255}, {4069, 3325, 255}, {4276, 3475, 255},
        {4484, 3625, 255}, {4691, 3775, 255}, {4898, 3925, 255}, {5106, 4075, 255}, {5313, 4225, 255},
        {5521, 4375, 255}, {5728, 4525, 255}, {5935, 4675, 255}, {6087, 4785, 119}}},
      {"steep (1.4375, 3.25) to (7.6875, 25.6875)", 94208, 212992, 503808, 1683456,
       {{368, 832, 255},   {436, 1078, 255},  {505, 1325, 255},  {574, 1571, 255},  {642, 1818, 255},
        {711, 2065, 255},  {780, 2311, 255},  {848, 2558, 255},  {917, 2804, 255},  {986, 3051, 255},
        {1054, 3298, 255}, {1123, 3544, 255}, {1192, 3791, 255}, {1261, 4037, 255}, {1329, 4284, 255},
        {1398, 4531, 255}, {1467, 4777, 255}, {1535, 5024, 255}, {1604, 5270, 255}, {1673, 5517, 255},
        {1741, 5764, 255}, {1810, 6010, 255}, {1879, 6257, 255}, {1923, 6416, 74}}},
  };
  for (const Case& k : cases) {
    auto want = Plotted(32, 32, k.points);
    TBitmap32 b;
    b.SetSize(32, 32);
    b.ClearWith(0xFF000000);
    b.LineAAFixed(k.x1, k.y1, k.x2, k.y2, W, false);
    EXPECT_TRUE(SamePixels(b, *want)) << k.name;
    // Wholly inside, the clipped form draws the same line and ignores the
    // extension.
    b.ClearWith(0xFF000000);
    b.LineAAFixedClipped(k.x1, k.y1, k.x2, k.y2, W, true);
    EXPECT_TRUE(SamePixels(b, *want)) << k.name << " clipped";
  }
}

// Lines cut by the edges: a start cut at the left edge keeps its length, an
// end cut at the right edge is extended by one pixel length (which shortens
// the step: 16.5 pixels walked in 17.5 parts).
TEST(Drawing, AntialiasedLinesCutAtTheEdges) {
  TBitmap32 b;
  b.SetSize(20, 10);
  b.ClearWith(0xFF000000);
  b.LineAAFixedClipped(-5 << 16, 4 << 16, 6 << 16, 4 << 16, W, false);  // starts at -1 after the cut
  b.LineAAFixedClipped(7 << 15, 7 << 16, 30 << 16, 7 << 16, W, false);  // ends at 20 after the cut
  std::vector<AAPoint> points;
  for (int k = 0; k < 7; ++k) points.push_back({-256 + 256 * k, 1024, 255});
  points.push_back({1408, 1024, 0});
  const int32_t xs[] = {896,  1137, 1378, 1620, 1861, 2102, 2344, 2585, 2826,
                        3068, 3309, 3551, 3792, 4033, 4275, 4516, 4757};
  for (int32_t x : xs) points.push_back({x, 1792, 255});
  points.push_back({4938, 1792, 127});
  EXPECT_TRUE(SamePixels(b, *Plotted(20, 10, points)));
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

// RenderText's coverage: at level n > 0 the text is drawn white in a font
// 2^n times larger and each 2^n x 2^n block averages its blue bytes into
// one alpha; at level 0 the blue byte of each drawn pixel is the alpha. The
// colour's own alpha is the master alpha of the blend onto the bitmap.
TEST(Drawing, RenderedTextAlphaAtEveryLevel) {
  const std::string text = "Velmora";
  auto render = [&](int level, TColor32 colour) {
    auto b = std::make_unique<TBitmap32>();
    b->SetSize(90, 40);
    b->ClearWith(0xFF204060);
    b->Font()->SetName("Arial");
    b->Font()->SetSize(14);
    b->RenderText(3, 5, text, level, colour);
    return b;
  };
  auto expected = [&](int level, TColor32 colour) {
    const int n = level;
    TBitmap32 big;
    big.Font()->SetName("Arial");
    big.Font()->SetSize(14 << n);
    SIZE sz = big.MeasureText(text + " ");
    if (n > 0) sz.cx = ((sz.cx >> n) + 1) << n;
    big.SetSize(sz.cx, sz.cy);
    big.ClearWith(0);
    big.Font()->SetColor(clWhite);
    big.TextOutAt(0, 0, text);
    auto want = std::make_unique<TBitmap32>();
    want->SetSize(90, 40);
    want->ClearWith(0xFF204060);
    const TColor32 M = colour >> 24, rgb = colour & 0xFFFFFF;
    std::set<uint32_t> alphas;
    for (int y = 0; y < (sz.cy >> n); ++y)
      for (int x = 0; x < (sz.cx >> n); ++x) {
        TColor32 t;
        if (n == 0) {
          const TColor32 p = big.GetPixel(x, y);
          t = p == 0 ? 0 : ((p & 0xFF) << 24) + rgb;
        } else {
          uint32_t sum = 0;
          for (int by = 0; by < (1 << n); ++by)
            for (int bx = 0; bx < (1 << n); ++bx) sum += big.GetPixel((x << n) + bx, (y << n) + by) & 0xFF;
          t = (sum >> n >> n) << 24 | rgb;
        }
        alphas.insert(t >> 24);
        if (x + 3 >= 90 || y + 5 >= 40) continue;
        TColor32& d = *want->GetPixelPtr(x + 3, y + 5);
        if (M == 255)
          BlendColorsInPlace(t, d);
        else
          BlendColorsMasterInPlace(t, d, M);
      }
    return std::make_pair(std::move(want), alphas);
  };
  for (int level = 0; level <= 4; ++level)
    for (TColor32 colour : {0xFF00FF00u, 0xC8F08010u}) {
      auto [want, alphas] = expected(level, colour);
      auto got = render(level, colour);
      EXPECT_TRUE(SamePixels(*got, *want)) << "level " << level << " colour " << std::hex << colour;
      // Antialiasing gives partial coverage: more alpha levels than on and off.
      if (level > 0) {
        EXPECT_GT(alphas.size(), 2u) << level;
      }
    }
  // Level 7 behaves as level 4; colour alpha 0 draws nothing.
  EXPECT_TRUE(SamePixels(*render(7, 0xFF00FF00), *render(4, 0xFF00FF00)));
  TBitmap32 background;
  background.SetSize(90, 40);
  background.ClearWith(0xFF204060);
  EXPECT_TRUE(SamePixels(*render(2, 0x0000FF00), background));
}

}  // namespace drawingtest_cpp
