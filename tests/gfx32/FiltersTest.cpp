// Colour/alpha filters and line clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Filters.h"

namespace filterstest_cpp {

TEST(Filters, PixelRules) {
  struct Case {
    void (*filter)(TBitmap32*, TBitmap32*);
    TColor32 src, dst, expected;
  };
  const Case cases[] = {
      {&IntensityToAlpha, 0xFFFFFFFF, 0x00808080, 0xFF808080},
      {&IntensityToAlpha, 0xFF0000FF, 0xFF102030, 0x14102030},  // blue: (255 * 21) shr 8 = 20
      {&InvertRGB, 0x80FF0000, 0, 0x8000FFFF},
      {&AlphaToGrayscale, 0x00FFFFFF, 0, 0xFF000000},
      {&AlphaToGrayscale, 0x7F123456, 0, 0xFF7F7F7F},
      {&ColorToGrayscale, 0x00FF0000, 0, 0xFF3C3C3C},  // red: (255 * 61) shr 8 = 60
      {&ColorToGrayscale, 0x12FFFFFF, 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    TBitmap32 src, dst;
    src.SetSize(2, 1);
    src.ClearWith(c.src);
    dst.SetSize(2, 1);
    dst.ClearWith(c.dst);
    int changes = 0;
    dst.OnChange = [&](TObject*) { ++changes; };
    c.filter(&dst, &src);
    EXPECT_EQ(dst.GetPixel(1, 0), c.expected) << std::hex << c.src;
    EXPECT_EQ(changes, 1);
  }
  // In place, and into a bitmap of another size.
  TBitmap32 a;
  a.SetSize(3, 2);
  a.ClearWith(0xFFFFFFFF);
  IntensityToAlpha(&a, &a);
  EXPECT_EQ(a.GetPixel(2, 1), 0xFFFFFFFFu);
  InvertRGB(&a, &a);
  EXPECT_EQ(a.GetPixel(0, 0), 0xFF000000u);
  TBitmap32 other;
  other.SetSize(7, 7);
  ColorToGrayscale(&other, &a);
  EXPECT_EQ(other.Width(), 3);
  EXPECT_EQ(other.Height(), 2);
  EXPECT_EQ(other.GetPixel(2, 1), 0xFF000000u);
}

TEST(Filters, NilBitmaps) {
  TBitmap32 b;
  auto message = [](TBitmap32* d, TBitmap32* s) {
    try {
      InvertRGB(d, s);
    } catch (const Exception& e) {
      return e.Message;
    }
    return std::string();
  };
  EXPECT_EQ(message(nullptr, nullptr), "The source is nil");
  EXPECT_EQ(message(&b, nullptr), "The source is nil");
  EXPECT_EQ(message(nullptr, &b), "Destination is nil");
}

TEST(ClipLine, Cases) {
  struct Case {
    int x1, y1, x2, y2;
    bool ok;
    int cx1, cy1, cx2, cy2;
  };
  const Case cases[] = {
      {-10, 5, 10, 5, true, 0, 5, 10, 5},
      {-10, -10, -5, 30, false, -10, -10, -5, 30},
      {3, 4, 5, 6, true, 3, 4, 5, 6},          // inside: untouched
      {30, 5, 25, 8, false, 30, 5, 25, 8},     // both right
      {10, -10, 10, 30, true, 10, 0, 10, 20},  // vertical through
      {-10, -10, 30, 30, true, 0, 0, 20, 20},  // diagonal through two corners
      {25, 10, 10, 25, true, 20, 15, 15, 20},
  };
  for (const Case& c : cases) {
    int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    EXPECT_EQ(ClipLine(x1, y1, x2, y2, 0, 0, 20, 20), c.ok) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    if (c.ok) {
      EXPECT_EQ(x1, c.cx1);
      EXPECT_EQ(y1, c.cy1);
      EXPECT_EQ(x2, c.cx2);
      EXPECT_EQ(y2, c.cy2);
    }
  }
}

// Exact clipping with rationals: the parameter range [t0, t1] of the segment
// inside the rectangle (Liang-Barsky with 128-bit numerators), or empty.
struct Exact {
  bool hit;
  double x1, y1, x2, y2;
};

Exact ExactClip(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t minX, int64_t minY, int64_t maxX,
                int64_t maxY) {
  // t as a fraction num/den with den > 0.
  __int128 t0n = 0, t0d = 1, t1n = 1, t1d = 1;
  const int64_t dx = x2 - x1, dy = y2 - y1;
  auto edge = [&](int64_t p, int64_t q) {  // p * t <= q must hold
    if (p == 0) return q >= 0;
    __int128 n = q, d = p;
    if (d < 0) {
      n = -n;
      d = -d;
    }
    if (p < 0) {  // t >= n/d
      if (n * t0d > t0n * d) {
        t0n = n;
        t0d = d;
      }
    } else {  // t <= n/d
      if (n * t1d < t1n * d) {
        t1n = n;
        t1d = d;
      }
    }
    return true;
  };
  const bool ok = edge(-dx, x1 - minX) && edge(dx, maxX - x1) && edge(-dy, y1 - minY) && edge(dy, maxY - y1);
  if (!ok || t0n * t1d > t1n * t0d) return {false, 0, 0, 0, 0};
  const double t0 = static_cast<double>(t0n) / static_cast<double>(t0d);
  const double t1 = static_cast<double>(t1n) / static_cast<double>(t1d);
  return {true, x1 + t0 * dx, y1 + t0 * dy, x1 + t1 * dx, y1 + t1 * dy};
}

TEST(ClipLine, AgreesWithExactClipping) {
  std::mt19937 rng(99);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    // 16.16-sized coordinates around a bitmap-sized rectangle.
    const int scale = (i % 2) ? 65536 : 1;
    auto coord = [&](int lo, int hi) { return static_cast<int32_t>(lo + static_cast<int>(rng() % (hi - lo + 1))) * scale; };
    const int32_t minX = -scale, minY = -scale, maxX = 200 * scale, maxY = 120 * scale;
    int32_t x1 = coord(-300, 500), y1 = coord(-300, 400), x2 = coord(-300, 500), y2 = coord(-300, 400);
    const int32_t ox1 = x1, oy1 = y1, ox2 = x2, oy2 = y2;
    const Exact e = ExactClip(x1, y1, x2, y2, minX, minY, maxX, maxY);
    const bool got = ClipLine(x1, y1, x2, y2, minX, minY, maxX, maxY);
    // Decisions and end points may differ from the exact ones by rounding
    // only: compare where the exact answer is clear by a margin.
    const double margin = 2.0 * scale;
    if (e.hit && std::hypot(e.x2 - e.x1, e.y2 - e.y1) > margin) {
      ASSERT_TRUE(got) << i;
      // The kept end points lie in the rectangle, on the original line up to
      // the rounding of the two clipping steps, and in the original order.
      const double len = std::hypot(static_cast<double>(ox2) - ox1, static_cast<double>(oy2) - oy1);
      auto offLine = [&](double px, double py) {
        return std::fabs((px - ox1) * (static_cast<double>(oy2) - oy1) - (py - oy1) * (static_cast<double>(ox2) - ox1)) /
               len;
      };
      EXPECT_LE(offLine(x1, y1), 1.5) << i;
      EXPECT_LE(offLine(x2, y2), 1.5) << i;
      EXPECT_TRUE(x1 >= minX && x1 <= maxX && y1 >= minY && y1 <= maxY) << i;
      EXPECT_TRUE(x2 >= minX && x2 <= maxX && y2 >= minY && y2 <= maxY) << i;
      const double along1 = (x1 - ox1) * (static_cast<double>(ox2) - ox1) + (y1 - oy1) * (static_cast<double>(oy2) - oy1);
      const double along2 = (x2 - ox1) * (static_cast<double>(ox2) - ox1) + (y2 - oy1) * (static_cast<double>(oy2) - oy1);
      EXPECT_LT(along1, along2) << i;
      // Where the line crosses the boundary at a good angle, the end points
      // are the exact ones up to rounding.
      const double dxr = std::fabs(static_cast<double>(ox2) - ox1), dyr = std::fabs(static_cast<double>(oy2) - oy1);
      if (dxr > 0.2 * len && dyr > 0.2 * len) {
        EXPECT_NEAR(x1, e.x1, 6.0) << i;
        EXPECT_NEAR(y1, e.y1, 6.0) << i;
        EXPECT_NEAR(x2, e.x2, 6.0) << i;
        EXPECT_NEAR(y2, e.y2, 6.0) << i;
      }
      ++compared;
    }
    if (!e.hit && got) {
      // Accepted although the exact segment misses: only possible by a
      // rounding hair; the kept part must then be tiny.
      EXPECT_LE(std::hypot(static_cast<double>(x2) - x1, static_cast<double>(y2) - y1), margin) << i;
    }
  }
  EXPECT_GT(compared, 5000);
}

}  // namespace filterstest_cpp
