// Magic wand: the connected fill against a breadth-first fill written here,
// the global variant, and the outline rasterised back onto the pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace magicwand_test {

using Grid = std::vector<std::vector<int>>;  // [y][x]

// A grey-ish ie24RGB image whose pixel (x, y) has the colour level g[y][x] in
// every channel, shifted per channel so that the tolerance applies per channel.
void FromGrid(const Grid& g, TIEBitmap& b) {
  // The size comes from the first row, so the grid must be non-empty and rectangular.
  b.Allocate(int(g[0].size()), int(g.size()), ie24RGB);
  for (size_t y = 0; y < g.size(); ++y)
    for (size_t x = 0; x < g[0].size(); ++x) {
      const int v = g[y][x];
      // Two pixels differ by the same amount in all three channels, so Similar can compare one
      // level in place of three. Levels must stay within 0..252, as 253 + 3 would wrap to 0 in the
      // second channel.
      b.SetPixel24(int(x), int(y), TIEColorTripleRec{uint8_t(v), uint8_t(v + 3), uint8_t(255 - v)});
    }
}

// Compares with the seed, not with the neighbour the fill came from, so a slow ramp cannot creep
// on: from a seed of 0 with tolerance 12, a pixel of 12 joins but a 24 beside it does not.
bool Similar(const Grid& g, int x, int y, int sx, int sy, int tol) { return std::abs(g[y][x] - g[sy][sx]) <= tol; }

// The seed must lie inside the grid, since it is marked without a check.
Grid Bfs(const Grid& g, int sx, int sy, int tol, bool grow) {
  const int h = int(g.size()), w = int(g[0].size());
  Grid in(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w), 0));
  std::deque<std::pair<int, int>> q{{sx, sy}};
  in[sy][sx] = 1;
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop_front();
    // Four neighbours only: regions that touch at a corner stay separate.
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int nx = x + dx[k], ny = y + dy[k];
      // The bounds tests come first because the later ones index the grid with nx and ny.
      if (nx < 0 || ny < 0 || nx >= w || ny >= h || in[ny][nx] || !Similar(g, nx, ny, sx, sy, tol)) continue;
      // Marked when queued, not when taken out, so no pixel enters the queue twice.
      in[ny][nx] = 1;
      q.push_back({nx, ny});
    }
  }
  if (!grow) return in;
  // Growth reads the untouched fill and writes to a copy; done in place, new pixels would spread
  // further. It takes all eight neighbours, whatever their colour.
  Grid out = in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx)
          if (in[yy][xx]) out[y][x] = 1;
  return out;
}

Grid MaskGrid(TIEMask& m, int value) {
  Grid out(size_t(m.Height()), std::vector<int>(size_t(m.Width()), 0));
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) out[y][x] = m.GetPixel(x, y) == value ? 1 : 0;
  return out;
}

Grid RandomGrid(int w, int h, uint32_t seed) {
  TestRng rng(seed);
  Grid g(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
  // Levels form four bands, 0, 20, 40 and 60, plus 0 to 4 of noise. Levels in one band differ by
  // at most 4, those in adjacent bands by 16 to 24.
  for (auto& row : g)
    for (auto& v : row) v = int(rng.Next() % 4) * 20 + int(rng.Next() % 5);
  return g;
}

TEST(MagicWand, FillEqualsBreadthFirstFill) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const Grid g = RandomGrid(23, 17, seed);
    TIEBitmap b;
    FromGrid(g, b);
    // The tolerance cycles through 0, 12 and 24: equal levels only, the seed's whole band, or the
    // adjacent bands too.
    const int sx = int(seed * 7 % 23), sy = int(seed * 5 % 17), tol = int(seed % 3) * 12;
    for (bool grow : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (grow ? " grown" : ""));
      TIEMask m;
      m.AllocateBits(23, 17, 8);
      IEMagicWandFill(&b, sx, sy, grow, tol, &m, 200);
      const Grid want = Bfs(g, sx, sy, tol, grow);
      EXPECT_EQ(MaskGrid(m, 200), want);
      // The bounding box of the mask follows the region.
      int x1 = 99, x2 = -1;
      // The seed is always in the region, so both starting values, chosen outside the columns
      // 0..22, get replaced.
      for (const auto& row : want)
        for (int x = 0; x < 23; ++x)
          if (row[x]) x1 = std::min(x1, x), x2 = std::max(x2, x);
      EXPECT_EQ(m.X1, x1);
      EXPECT_EQ(m.X2, x2);
    }
  }
}

TEST(MagicWand, GlobalTakesEverySimilarPixel) {
  // Two squares of one colour meeting only at a corner.
  Grid g(6, std::vector<int>(6, 100));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) g[y][x] = g[y + 3][x + 3] = 10;
  TIEBitmap b;
  FromGrid(g, b);
  TIEMask connected, global;
  connected.AllocateBits(6, 6, 1);
  global.AllocateBits(6, 6, 1);
  IEMagicWandFill(&b, 0, 0, false, 0, &connected, 1);
  IEMagicWandGlobal(&b, 0, 0, 0, &global, 1);
  int nConnected = 0, nGlobal = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      nConnected += connected.GetPixel(x, y) != 0;
      nGlobal += global.GetPixel(x, y) != 0;
      EXPECT_EQ(global.GetPixel(x, y) != 0, g[y][x] == 10) << x << "," << y;
    }
  EXPECT_EQ(nConnected, 9);
  EXPECT_EQ(nGlobal, 18);

  // A seed outside the image changes nothing, in every variant.
  TIEMask m;
  m.AllocateBits(6, 6, 8);
  // One step beyond the left, bottom and right edges. Tolerance 255 rules out colour as the reason
  // for an empty result.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, 6}, std::pair{6, 2}}) {
    IEMagicWandGlobal(&b, x, y, 255, &m, 9);
    IEMagicWandFill(&b, x, y, true, 255, &m, 9);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_EQ(IEMagicWandOutline(&b, x, y, false, 255, count), nullptr);
    EXPECT_EQ(count, 0);
  }
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(MaskGrid(m, 9), Grid(6, std::vector<int>(6, 0)));
}

// Pixel centres inside the polygon (even-odd rule).
Grid Rasterise(const TPoint* p, int n, int w, int h) {
  Grid out(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w), 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Outline points are whole numbers, so a centre at a half never falls on a vertex's row.
      const double px = x + 0.5, py = y + 0.5;
      bool in = false;
      // j trails i and starts at the last point, which closes the polygon.
      for (int i = 0, j = n - 1; i < n; j = i++) {
        // Horizontal and zero-length edges fail this test, which also keeps the division below
        // from having a zero divisor.
        if ((p[i].Y > py) != (p[j].Y > py) &&
            px < double(p[j].X - p[i].X) * (py - p[i].Y) / double(p[j].Y - p[i].Y) + p[i].X)
          in = !in;
      }
      out[y][x] = in;
    }
  return out;
}

TEST(MagicWand, OutlineFollowsTheRegion) {
  // Single pixel: its square along the pixel edges.
  {
    Grid g(5, std::vector<int>(6, 100));
    g[2][3] = 0;
    TIEBitmap b;
    FromGrid(g, b);
    int n = 0;
    auto pts = IEMagicWandOutline(&b, 3, 2, false, 10, n);
    // Each side is given as its two end points, so corners appear twice: four sides, eight points.
    const std::vector<TPoint> want = {{3, 2}, {4, 2}, {4, 2}, {4, 3}, {4, 3}, {3, 3}, {3, 3}, {3, 2}};
    ASSERT_EQ(n, int(want.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(pts[i], want[size_t(i)]) << i;
  }
  // Shapes (1 = region), traced with and without growing; the outline,
  // rasterised, gives back the region.
  const std::vector<std::vector<std::string>> shapes = {
      {"......", "......", "......", "......"},  // uniform: the whole image
      {"#.....", "##....", "###...", "####..", ".####."},
      {"..#..", ".###.", "#####", ".###.", "..#.."},
      {"........", ".##.....", ".##.....", ".######.", ".######.", "........"},
      {"...##...", "..####..", ".######.", "..####..", "...##...", "........"},
  };
  for (size_t s = 0; s < shapes.size(); ++s)
    for (bool grow : {false, true}) {
      SCOPED_TRACE("shape " + std::to_string(s) + (grow ? " grown" : ""));
      const auto& rows = shapes[s];
      const int h = int(rows.size()), w = int(rows[0].size());
      Grid g(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
      int sx = -1, sy = -1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool in = s == 0 || rows[y][x] == '#';
          g[y][x] = in ? 30 : 200;
          // The seed is the first region pixel in row order, such as (2, 0) for the diamond.
          if (in && sx < 0) sx = x, sy = y;
        }
      TIEBitmap b;
      FromGrid(g, b);
      int n = 0;
      auto pts = IEMagicWandOutline(&b, sx, sy, grow, 0, n);
      // Stops here if no outline came back, before the points are read.
      ASSERT_GT(n, 3);
      Grid want = Bfs(g, sx, sy, 0, false);
      if (grow) {
        // Grown within the region's bounding box only.
        int x1 = w, y1 = h, x2 = -1, y2 = -1;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (want[y][x]) x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
        Grid grown = Bfs(g, sx, sy, 0, true);
        // In the fourth shape the box is x 1..6, y 1..4: growing adds (3, 1) but not (0, 1).
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) want[y][x] = grown[y][x] && x >= x1 && x <= x2 && y >= y1 && y <= y2;
      }
      // Comparing pixels rather than points leaves the tracing's start and direction open.
      EXPECT_EQ(Rasterise(pts.get(), n, w, h), want);
    }
}

}  // namespace magicwand_test
