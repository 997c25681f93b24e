// The selection mask's polygon fill, movement and drawing over a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace mask_polygon_test_cpp {

// The rows of a polygon fill worked out pixel by pixel: on row y an edge lies
// at its upper x plus (y - upper y) x dx / dy rounded to nearest with halves
// toward the upper x; the sorted crossings pair up even-odd, the left end in,
// the right end out.
std::vector<std::vector<bool>> Reference(const std::vector<std::vector<TPoint>>& Polys, int W, int H) {
  std::vector<std::vector<bool>> px(size_t(H), std::vector<bool>(size_t(W), false));
  for (const auto& P : Polys) {
    if (P.size() < 3) continue;
    int ymin = INT32_MAX, ymax = INT32_MIN;
    for (const TPoint& p : P) ymin = std::min(ymin, p.Y), ymax = std::max(ymax, p.Y);
    // Rows outside the mask write nothing, so only the mask's rows are worked out.
    for (int y = std::max(ymin, 0); y < std::min(ymax, H); ++y) {
      std::vector<long long> xs;
      for (size_t k = 0; k < P.size(); ++k) {
        TPoint a = P[k], b = P[(k + 1) % P.size()];
        if (a.Y == b.Y) continue;
        if (a.Y > b.Y) std::swap(a, b);
        if (y < a.Y || y >= b.Y) continue;
        // Wide enough for edges spanning the whole coordinate range.
        const __int128 num = __int128(int64_t(y) - a.Y) * (int64_t(b.X) - a.X), den = int64_t(b.Y) - a.Y;
        // Nearest with halves toward zero offset.
        __int128 q = num / den, r = num % den;
        if (2 * (r < 0 ? -r : r) > den) q += num < 0 ? -1 : 1;
        xs.push_back((long long)(a.X + q));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        for (long long x = std::max(xs[i], 0LL); x < std::min(xs[i + 1], (long long)W); ++x)
          if (y >= 0 && y < H) px[size_t(y)][size_t(x)] = true;
    }
  }
  return px;
}

// Differences between a mask and the reference for the given polygons.
// Overlapping polygons are filled one after the other: each covers its own pixels.
int Mismatches(TIEMask& M, const std::vector<std::vector<TPoint>>& Polys, int W, int H) {
  std::vector<std::vector<bool>> want(size_t(H), std::vector<bool>(size_t(W), false));
  for (const auto& P : Polys) {
    auto one = Reference({P}, W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (one[size_t(y)][size_t(x)]) want[size_t(y)][size_t(x)] = true;
  }
  int bad = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((M.GetPixel(x, y) != 0) != want[size_t(y)][size_t(x)]) ++bad;
  return bad;
}

TEST(MaskPolygon, FillEqualsTheReferenceOnRandomPolygons) {
  TestRng rng(29);
  for (int round = 0; round < 300; ++round) {
    const int bpp = round % 2 ? 8 : 1;
    const int W = 13 + int(rng.Next() % 40), H = 9 + int(rng.Next() % 40);
    std::vector<std::vector<TPoint>> polys(1 + rng.Next() % 3);
    std::vector<TPoint> all;
    for (auto& P : polys) {
      const int n = 3 + int(rng.Next() % 9);
      for (int k = 0; k < n; ++k)  // a little beyond the mask on every side
        P.emplace_back(int(rng.Next() % uint32_t(W + 10)) - 5, int(rng.Next() % uint32_t(H + 10)) - 5);
      if (!all.empty()) all.emplace_back(IESelectionSeparator, IESelectionSeparator);
      all.insert(all.end(), P.begin(), P.end());
    }
    TIEMask m;
    m.AllocateBits(W, H, bpp);
    const int value = bpp == 1 ? 1 : 77;
    m.DrawPolygons(value, all.data(), int(all.size()));
    ASSERT_EQ(Mismatches(m, polys, W, H), 0) << "round " << round << " (" << W << " x " << H << ", " << bpp << " bits)";
  }
}

TEST(MaskPolygon, FillEqualsTheReferenceOnHardPolygons) {
  // Each kind stresses one part of the scan: many crossings on a row,
  // horizontal runs, edges that begin far above the mask or reach far beside
  // it, masks of one pixel's width or height, and coordinates near the ends
  // of the integer range.
  struct Kind {
    const char* name;
    int minW, spanW, minH, spanH;  // mask size: min + random(span)
    int minN, spanN;               // vertices per polygon
    int64_t lo, hi;                // vertex coordinates, relative to the mask size when rel
    bool rel;
    int horizontalPct;             // chance that a vertex repeats the previous y
  };
  const Kind kinds[] = {
      {"many edges", 20, 60, 20, 60, 40, 200, -3, 3, true, 0},
      {"horizontal runs", 10, 30, 10, 30, 4, 20, -1, 2, true, 60},
      {"far outside", 5, 30, 5, 30, 3, 8, -400, 400, true, 10},
      {"one column", 1, 1, 1, 40, 3, 10, -2, 3, true, 10},
      {"one row", 1, 40, 1, 1, 3, 10, -2, 3, true, 10},
      {"one pixel", 1, 1, 1, 1, 3, 6, -1, 2, true, 10},
      {"huge coordinates", 8, 30, 8, 30, 3, 6, -2000000000, 2000000000, false, 0},
  };
  TestRng rng(2029);
  auto pick = [&](int64_t lo, int64_t hi) { return lo + int64_t((uint64_t(rng.Next()) << 32 | rng.Next()) % uint64_t(hi - lo + 1)); };
  for (const Kind& k : kinds) {
    for (int round = 0; round < 60; ++round) {
      const int bpp = round % 2 ? 8 : 1;
      const int W = k.minW + int(rng.Next() % uint32_t(k.spanW)), H = k.minH + int(rng.Next() % uint32_t(k.spanH));
      std::vector<std::vector<TPoint>> polys(1 + rng.Next() % 2);
      std::vector<TPoint> all;
      for (auto& P : polys) {
        const int n = k.minN + int(rng.Next() % uint32_t(k.spanN));
        for (int v = 0; v < n; ++v) {
          const int64_t x = k.rel ? pick(k.lo * W, k.hi * W) : pick(k.lo, k.hi);
          int64_t y = k.rel ? pick(k.lo * H, k.hi * H) : pick(k.lo, k.hi);
          if (v > 0 && int(rng.Next() % 100) < k.horizontalPct) y = P.back().Y;
          P.emplace_back(int32_t(x), int32_t(y));
        }
        if (!all.empty()) all.emplace_back(IESelectionSeparator, IESelectionSeparator);
        all.insert(all.end(), P.begin(), P.end());
      }
      TIEMask m;
      m.AllocateBits(W, H, bpp);
      m.DrawPolygons(bpp == 1 ? 1 : 200, all.data(), int(all.size()));
      ASSERT_EQ(Mismatches(m, polys, W, H), 0) << k.name << ", round " << round << " (" << W << " x " << H << ", "
                                               << bpp << " bits)";
    }
  }
}

TEST(MaskPolygon, SquaresSeparatorsBoxAndFullFlag) {
  TIEMask m;
  m.AllocateBits(20, 20, 8);
  std::vector<TPoint> pts{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  m.DrawPolygons(255, pts.data(), 4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(m.GetPixel(x, y), x < 10 && y < 10 ? 255 : 0) << x << "," << y;
  EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{0, 0, 9, 9}));
  EXPECT_FALSE(m.Full);
  pts.insert(pts.end(), {{IESelectionSeparator, 0}, {12, 12}, {20, 12}, {20, 20}, {12, 20}});
  m.DrawPolygons(255, pts.data(), int(pts.size()));
  EXPECT_EQ(m.GetPixel(15, 15), 255);
  EXPECT_EQ(m.GetPixel(11, 11), 0);
  EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{0, 0, 19, 19}));
  // The whole mask covered: the flag is worked out exactly at the end.
  std::vector<TPoint> whole{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  m.DrawPolygons(255, whole.data(), 4);
  EXPECT_TRUE(m.Full);
  // A 1-bit mask: value 1 sets, anything else clears, and the flag follows.
  TIEMask b;
  b.AllocateBits(9, 3, 1);
  std::vector<TPoint> all9{{0, 0}, {9, 0}, {9, 3}, {0, 3}};
  b.DrawPolygons(1, all9.data(), 4);
  EXPECT_TRUE(b.Full);
  std::vector<TPoint> dot{{8, 2}, {9, 2}, {9, 3}, {8, 3}};
  b.DrawPolygons(0, dot.data(), 4);
  EXPECT_EQ(b.GetPixel(8, 2), 0);
  EXPECT_FALSE(b.Full);
  // A single polygon keeps the flag as its rows would: only the full value keeps it.
  TIEMask f;
  f.AllocateBits(6, 6, 8);
  const std::vector<TPoint> tri{{0, 0}, {6, 0}, {0, 6}};
  f.Fill(255);
  f.DrawPolygon(255, tri.data(), 3);
  EXPECT_TRUE(f.Full);
  f.DrawPolygon(77, tri.data(), 3);
  EXPECT_FALSE(f.Full);
  EXPECT_EQ(f.GetPixel(1, 1), 77);
}

TEST(MaskPolygon, FullFlagFindsAnyUnselectedPixelAndIgnoresPadding) {
  // Rows long enough for whole blocks of 256 bytes and a tail; the one pixel
  // left unselected sits at a block's start or end, in the tail, or in a
  // 1-bit row's last partial byte.
  struct Case {
    int bpp, w, h;
    int x, y;  // the unselected pixel; x < 0: none
  };
  const Case cases[] = {
      {8, 600, 3, -1, 0},   {8, 600, 3, 0, 0},    {8, 600, 3, 255, 1},  {8, 600, 3, 256, 2},
      {8, 600, 3, 512, 2},  {8, 600, 3, 599, 1},  {1, 4500, 2, -1, 0},  {1, 4500, 2, 7, 0},
      {1, 4500, 2, 2047, 1}, {1, 4500, 2, 2048, 1}, {1, 4500, 2, 4100, 0}, {1, 4500, 2, 4497, 1},
  };
  for (const Case& c : cases) {
    TIEMask m;
    m.AllocateBits(c.w, c.h, c.bpp);
    m.Fill(255);
    // Row padding holds no pixels and is not looked at.
    const int used = c.bpp == 1 ? (c.w + 7) / 8 : c.w;
    for (int y = 0; y < c.h; ++y) std::fill(m.Scanline(y) + used, m.Scanline(y) + m.RowLen(), uint8_t(0));
    if (c.bpp == 1) m.Scanline(c.h - 1)[used - 1] &= uint8_t(0xFF00 >> (c.w % 8) & 0xFF);
    if (c.x >= 0) m.SetPixel(c.x, c.y, c.bpp == 1 ? 0 : 254);
    m.Full = c.x >= 0;
    m.SyncFull();
    EXPECT_EQ(m.Full, c.x < 0) << c.bpp << " bits, " << c.w << " wide, pixel " << c.x << "," << c.y;
  }
}

// A mask full of an earlier selection, cleared, then given new polygons
// over some of its rows: whatever way the mask is read, it holds exactly what
// a fresh mask given the same polygon holds, the rows the polygon leaves
// alone included (Clear may leave their memory to later).
TEST(MaskPolygon, ClearThenFillReadsAsAFreshMaskEveryWay) {
  struct Reader {
    const char* name;
    // The mask's content as bytes, read the reader's way.
    std::vector<uint8_t> (*read)(TIEMask&);
  };
  const Reader readers[] = {
      {"GetPixel",
       [](TIEMask& m) {
         std::vector<uint8_t> v;
         for (int y = 0; y < m.Height(); ++y)
           for (int x = 0; x < m.Width(); ++x) v.push_back(uint8_t(m.GetPixel(x, y)));
         return v;
       }},
      {"Scanline",
       [](TIEMask& m) {
         std::vector<uint8_t> v;
         for (int y = 0; y < m.Height(); ++y) v.insert(v.end(), m.Scanline(y), m.Scanline(y) + m.RowLen());
         return v;
       }},
      {"Bits", [](TIEMask& m) { return std::vector<uint8_t>(m.Bits(), m.Bits() + m.RowLen() * m.Height()); }},
      {"copy to an image buffer",
       [](TIEMask& m) {
         TIEBitmap b;
         b.CopyFromTIEMask(&m);
         std::vector<uint8_t> v;
         const int used = m.BitsPerPixel() == 1 ? (m.Width() + 7) / 8 : m.Width();
         for (int y = 0; y < b.Height(); ++y) {
           const auto* r = static_cast<const uint8_t*>(b.Scanline(y));
           v.insert(v.end(), r, r + used);
         }
         return v;
       }},
      {"box from the pixels",
       [](TIEMask& m) {
         m.SyncRect();
         return std::vector<uint8_t>{uint8_t(m.X1), uint8_t(m.Y1), uint8_t(m.X2), uint8_t(m.Y2)};
       }},
      {"moved one pixel right and down",
       [](TIEMask& m) {
         int32_t dx = 1, dy = 1;
         m.MoveSelection(dx, dy, true);
         return std::vector<uint8_t>(m.Bits(), m.Bits() + m.RowLen() * m.Height());
       }},
  };
  // Two polygons with cleared rows between them, inside the box.
  const std::vector<TPoint> poly{{-2, 9},  {20, 6},  {37, 12}, {25, 18}, {3, 17},
                                 {IESelectionSeparator, 0}, {5, 24}, {15, 23}, {12, 28}};
  for (int bpp : {1, 8}) {
    const int value = bpp == 1 ? 1 : 200;
    for (const Reader& r : readers) {
      TIEMask fresh;
      fresh.AllocateBits(35, 30, bpp);
      fresh.DrawPolygons(value, poly.data(), int(poly.size()));
      TIEMask used;
      used.AllocateBits(35, 30, bpp);
      used.Fill(255);
      used.Clear();
      EXPECT_FALSE(used.Full);
      EXPECT_TRUE(used.IsEmpty());
      used.DrawPolygons(value, poly.data(), int(poly.size()));
      EXPECT_FALSE(used.Full) << r.name;
      EXPECT_EQ((std::vector<int>{used.X1, used.Y1, used.X2, used.Y2}),
                (std::vector<int>{fresh.X1, fresh.Y1, fresh.X2, fresh.Y2}))
          << r.name;
      EXPECT_EQ(r.read(used), r.read(fresh)) << r.name << ", " << bpp << " bits";
    }
  }
  // Cleared rows are empty for the full flag even where their memory still
  // holds the earlier selection: a polygon over all rows but the last.
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocateBits(16, 8, bpp);
    m.Fill(255);
    ASSERT_TRUE(m.Full);
    m.Clear();
    const std::vector<TPoint> most{{0, 0}, {16, 0}, {16, 7}, {0, 7}};
    m.DrawPolygons(bpp == 1 ? 1 : 255, most.data(), 4);
    EXPECT_FALSE(m.Full) << bpp << " bits";
    const std::vector<TPoint> all{{0, 0}, {16, 0}, {16, 8}, {0, 8}};
    m.DrawPolygons(bpp == 1 ? 1 : 255, all.data(), 4);
    EXPECT_TRUE(m.Full) << bpp << " bits";
  }
}

TEST(MaskPolygon, APolygonWritingNothingKeepsTheEarlierBox) {
  struct Case {
    const char* name;
    std::vector<TPoint> pts;
  };
  const std::vector<Case> cases{
      {"two points", {{0, 0}, {15, 15}}},
      {"no area", {{1, 1}, {8, 1}, {14, 1}}},
      {"wholly outside", {{30, 30}, {40, 30}, {40, 40}}},
  };
  for (const Case& c : cases) {
    TIEMask m;
    m.AllocateBits(16, 16, 1);
    m.SetPixel(3, 4, 1);
    m.DrawPolygon(1, c.pts.data(), int(c.pts.size()));
    EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{3, 4, 3, 4})) << c.name;
    EXPECT_EQ(m.GetPixel(3, 4), 1) << c.name;
  }
}

TEST(MaskPolygon, MoveSelection) {
  struct Case {
    int bpp;
    bool cut;
    int dx, dy;
    int wantDX, wantDY;
    int x1, x2, y1, y2;  // the box afterwards
  };
  const Case cases[] = {
      {8, false, 15, 0, 10, 0, 10, 19, 2, 9},   // stops at the right edge
      {8, true, 15, 0, 15, 0, 15, 19, 2, 9},    // keeps old columns 0..4
      {1, false, -3, 4, 0, 4, 0, 9, 6, 13},     // the left edge already reached
      {1, true, -3, -5, -3, -5, 0, 6, 0, 4},    // cut on the left and at the top
  };
  for (const Case& c : cases) {
    TIEMask m;
    m.AllocateBits(20, 16, c.bpp);
    for (int y = 2; y <= 9; ++y)
      for (int x = 0; x <= 9; ++x) m.SetPixel(x, y, (x + y) % 3 ? 1 : 0);
    m.SetPixel(0, 2, 1);
    int dx = c.dx, dy = c.dy;
    m.MoveSelection(dx, dy, c.cut);
    EXPECT_EQ(dx, c.wantDX);
    EXPECT_EQ(dy, c.wantDY);
    EXPECT_EQ((std::vector<int>{m.X1, m.X2, m.Y1, m.Y2}), (std::vector<int>{c.x1, c.x2, c.y1, c.y2}))
        << c.bpp << " " << c.cut;
    // Every pixel of the (cut) old box is at its new place; nothing else is set.
    int bad = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        const int ox = x - dx, oy = y - dy;
        int want = ox >= 0 && ox <= 9 && oy >= 2 && oy <= 9 ? ((ox + oy) % 3 || (ox == 0 && oy == 2) ? 1 : 0) : 0;
        if (c.cut && (ox < -c.dx || oy < -c.dy || ox > 19 - c.dx)) want = 0;
        if ((m.GetPixel(x, y) != 0) != (want != 0)) ++bad;
      }
    EXPECT_EQ(bad, 0) << c.bpp << " " << c.cut;
  }
  // Cut away wholly: the mask is cleared.
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  m.SetPixel(2, 2, 1);
  int dx = 20, dy = 0;
  m.MoveSelection(dx, dy, true);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(2, 2), 0);
}

// Pixels of a 24-bit bitmap as text: '#' black, 'o' white, '.' grey 128,
// 'x' the outer marking's grey 97, '?' anything else.
std::string Picture(TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t v = row[x * 3];
      const bool grey = row[x * 3 + 1] == v && row[x * 3 + 2] == v;
      s += !grey ? '?' : v == 0 ? '#' : v == 255 ? 'o' : v == 128 ? '.' : v == 97 ? 'x' : '?';
    }
    s += '\n';
  }
  return s;
}

struct DrawFixture {
  TIEMask mask;
  TBitmap bmp;
  DrawFixture() {
    // An L over a 12 x 8 mask, drawn at twice its size into 24 x 16 pixels.
    mask.AllocateBits(12, 8, 1);
    const std::vector<TPoint> pts{{2, 1}, {6, 1}, {6, 4}, {10, 4}, {10, 7}, {2, 7}};
    mask.DrawPolygons(1, pts.data(), int(pts.size()));
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(24, 16);
    bmp.Canvas()->Brush()->SetColor(TColor(0x808080));
    bmp.Canvas()->FillRect(TRect(0, 0, 24, 16));
  }
};

TEST(MaskDrawing, MarchingAntsAtPhasesZeroAndFour) {
  // The inner boundary of the L in stripes four pixels long.
  const char* phase0 =
      "........................\n"
      "........................\n"
      "....##oooo##............\n"
      "....#......#............\n"
      "....o......#............\n"
      "....o......o............\n"
      "....o......o............\n"
      "....o......o............\n"
      "....#......o####oooo....\n"
      "....#..............#....\n"
      "....#..............#....\n"
      "....#..............#....\n"
      "....o..............#....\n"
      "....ooo####oooo####o....\n"
      "........................\n"
      "........................\n";
  for (int phase : {0, 4}) {
    DrawFixture f;
    f.mask.DrawMarchingAnts(f.bmp.Canvas(), 0, 0, 24, 16, 0, 0, 12, 8, phase, clBlack, clWhite);
    std::string want = phase0;
    if (phase == 4)
      for (char& c : want) c = c == '#' ? 'o' : c == 'o' ? '#' : c;
    EXPECT_EQ(Picture(f.bmp), want) << "phase " << phase;
  }
  // The two single pixels the view relies on: (0, 0) in the second colour, (4, 0) in the first.
  TIEMask m;
  m.AllocateBits(8, 1, 1);
  m.FillRow(1, 0, 7, 0);
  m.SyncRect();
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(8, 1);
  m.DrawMarchingAnts(b.Canvas(), 0, 0, 8, 1, 0, 0, 8, 1, 0, clBlack, clWhite);
  EXPECT_EQ(b.Canvas()->Pixels(0, 0), clWhite);
  EXPECT_EQ(b.Canvas()->Pixels(4, 0), clBlack);
}

TEST(MaskDrawing, MarkOuterAndDrawOutline) {
  DrawFixture f;
  f.mask.MarkOuter(&f.bmp, 0, 0, 24, 16, 0, 0, 12, 8);
  EXPECT_EQ(Picture(f.bmp),
            "x.x.x.x.x.x.x.x.x.x.x.x.\n"
            ".x.x.x.x.x.x.x.x.x.x.x.x\n"
            "x.x.........x.x.x.x.x.x.\n"
            ".x.x.........x.x.x.x.x.x\n"
            "x.x.........x.x.x.x.x.x.\n"
            ".x.x.........x.x.x.x.x.x\n"
            "x.x.........x.x.x.x.x.x.\n"
            ".x.x.........x.x.x.x.x.x\n"
            "x.x.................x.x.\n"
            ".x.x.................x.x\n"
            "x.x.................x.x.\n"
            ".x.x.................x.x\n"
            "x.x.................x.x.\n"
            ".x.x.................x.x\n"
            "x.x.x.x.x.x.x.x.x.x.x.x.\n"
            ".x.x.x.x.x.x.x.x.x.x.x.x\n");
  DrawFixture g;
  g.bmp.Canvas()->Brush()->SetColor(clBlack);
  g.bmp.Canvas()->FillRect(TRect(0, 0, 24, 16));
  g.mask.DrawOutline(g.bmp.Canvas(), 0, 0, 24, 16, 0, 0, 12, 8);
  EXPECT_EQ(Picture(g.bmp),
            "########################\n"
            "########################\n"
            "####oooooooo############\n"
            "####oooooooo############\n"
            "####oooooooo############\n"
            "####oooooooo############\n"
            "####oooooooo############\n"
            "####oooooooo############\n"
            "####oooooooooooooooo####\n"
            "####oooooooooooooooo####\n"
            "####oooooooooooooooo####\n"
            "####oooooooooooooooo####\n"
            "####oooooooooooooooo####\n"
            "####oooooooooooooooo####\n"
            "########################\n"
            "########################\n");
  // An 8-bit mask is not drawn as an inverted area.
  TIEMask soft;
  soft.AllocateBits(12, 8, 8);
  soft.Fill(255);
  soft.SyncRect();
  g.bmp.Canvas()->FillRect(TRect(0, 0, 24, 16));
  soft.DrawOutline(g.bmp.Canvas(), 0, 0, 24, 16, 0, 0, 12, 8);
  EXPECT_EQ(g.bmp.Canvas()->Pixels(10, 10), clBlack);
  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(4, 4);
  EXPECT_THROW(f.mask.MarkOuter(&mono, 0, 0, 4, 4, 0, 0, 12, 8), EInvalidOperation);
}

}  // namespace mask_polygon_test_cpp
