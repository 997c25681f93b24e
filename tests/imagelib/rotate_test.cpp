// Quarter turns, rotation by any angle, flips and EXIF orientations.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

using Grid = std::vector<std::vector<int>>;  // [y][x]

Grid Mirror(const Grid& g) {
  Grid o = g;
  for (auto& row : o) std::reverse(row.begin(), row.end());
  return o;
}
Grid Flip(const Grid& g) { return Grid(g.rbegin(), g.rend()); }
Grid TurnCCW(const Grid& g) {  // top-right corner becomes top-left
  const size_t h = g.size(), w = g[0].size();
  Grid o(w, std::vector<int>(h));
  for (size_t y = 0; y < w; ++y)
    for (size_t x = 0; x < h; ++x) o[y][x] = g[x][w - 1 - y];
  return o;
}
Grid TurnCW(const Grid& g) { return TurnCCW(TurnCCW(TurnCCW(g))); }

// A 3 x 2 grey image with distinct values, and its content as a grid.
void Fill(TIEBitmap& b, TIEPixelFormat f) {
  b.Allocate(3, 2, f);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t v = uint8_t(10 * y + x + 1);
      if (f == ie24RGB)
        b.SetPixel24(x, y, TIEColorTripleRec{v, uint8_t(v + 100), 7});
      else
        b.SetPixel8(x, y, v);
    }
}
Grid Read(TIEBitmap& b) {
  Grid g(size_t(b.Height()), std::vector<int>(size_t(b.Width())));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      g[size_t(y)][size_t(x)] = b.PixelFormat() == ie24RGB ? b.GetPixel24(x, y).rgbtBlue : b.GetPixel8(x, y);
  return g;
}
const Grid kStart = {{1, 2, 3}, {11, 12, 13}};

TEST(Rotate, QuarterTurnsOfColourAndGreyImages) {
  for (TIEPixelFormat f : {ie24RGB, ie8g}) {
    TIEBitmap b;
    Fill(b, f);
    b.AlphaChannel()->SetPixel8(2, 0, 50);  // top-right
    IERotateBitmap(&b, 90, false, TIEColorTripleRec{}, nullptr, nullptr);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(Read(b), TurnCCW(kStart));
    EXPECT_EQ(b.GetAlpha(0, 0), 50);  // the alpha channel turns with the image
    IERotateBitmap(&b, -90, false, TIEColorTripleRec{}, nullptr, nullptr);
    EXPECT_EQ(Read(b), kStart);
    IERotateBitmap(&b, 360, false, TIEColorTripleRec{}, nullptr, nullptr);
    EXPECT_EQ(Read(b), kStart);
    IERotateBitmap(&b, 180, false, TIEColorTripleRec{}, nullptr, nullptr);
    EXPECT_EQ(Read(b), Flip(Mirror(kStart)));
  }
}

TEST(Rotate, AnyAngleWithAndWithoutAntialiasing) {
  TIEBitmap b(20, 10, ie24RGB);
  b.Fill(0x4080C0);
  const TIEColorTripleRec bg{0, 0, 0};
  TIEBitmap sharp, smooth;
  sharp.Assign(&b);
  smooth.Assign(&b);
  IERotateBitmap(&sharp, 30, false, bg, nullptr, nullptr);
  IERotateBitmap(&smooth, 30, true, bg, nullptr, nullptr);
  EXPECT_GT(sharp.Width(), 20);
  EXPECT_GT(sharp.Height(), 10);
  const TIEColorTripleRec fg = b.GetPixel24(0, 0);
  int blends = 0, inside = 0;
  for (int y = 0; y < sharp.Height(); ++y)
    for (int x = 0; x < sharp.Width(); ++x) {
      const auto p = sharp.GetPixel24(x, y);
      ASSERT_TRUE(p == fg || p == bg);
      inside += p == fg;
      const auto q = smooth.GetPixel24(x, y);
      blends += !(q == fg || q == bg);
    }
  EXPECT_NEAR(inside, 200, 30);
  EXPECT_GT(blends, 0);
}

TEST(Rotate, OneBitImages) {
  TIEBitmap b(10, 10, ie1g);
  b.Fill(1);
  TIEProgressRec progress;
  IERotateBitmapAnyFormat(&b, false, progress, 45);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_GT(b.Width(), 10);
  EXPECT_FALSE(IEGetBit(b.Scanline(0), 0));  // outside the source: black
  TIEBitmap w(10, 10, ie1g);
  IERotateBitmap(&w, 45, false, TIEColorTripleRec{255, 255, 255}, nullptr, nullptr);
  EXPECT_TRUE(IEGetBit(w.Scanline(0), 0));  // white background fills the corners
  TIEBitmap q(10, 3, ie1g);
  IESetBit(q.Scanline(0), 9, true);
  IERotateBitmap(&q, 90, false, TIEColorTripleRec{}, nullptr, nullptr);
  EXPECT_EQ(q.Width(), 3);
  EXPECT_EQ(q.Height(), 10);
  EXPECT_TRUE(IEGetBit(q.Scanline(0), 0));
}

TEST(Rotate, FlipsKeepPaletteAndAlpha) {
  TIEBitmap bits(10, 1, ie1g);
  IESetBit(bits.Scanline(0), 0, true);
  IEFlipBitmap(&bits, 0);
  EXPECT_TRUE(IEGetBit(bits.Scanline(0), 9));
  EXPECT_FALSE(IEGetBit(bits.Scanline(0), 0));
  TIEBitmap p;
  Fill(p, ie8p);
  p.SetPaletteEntry(3, TIEColorTripleRec{9, 9, 9});
  p.AlphaChannel()->SetPixel8(0, 1, 60);
  IEFlipBitmap(&p, 1);
  EXPECT_EQ(Read(p), Flip(kStart));
  EXPECT_EQ(p.GetPaletteEntry(3), (TIEColorTripleRec{9, 9, 9}));
  EXPECT_EQ(p.GetAlpha(0, 0), 60);
  IEFlipBitmap(&p, 0);
  EXPECT_EQ(Read(p), Flip(Mirror(kStart)));
}

TEST(Rotate, ExifOrientations) {
  const std::function<Grid(const Grid&)> expected[9] = {
      [](const Grid& g) { return g; },
      [](const Grid& g) { return g; },
      [](const Grid& g) { return Mirror(g); },
      [](const Grid& g) { return Mirror(Flip(g)); },
      [](const Grid& g) { return Flip(g); },
      [](const Grid& g) { return Mirror(TurnCCW(g)); },
      [](const Grid& g) { return TurnCW(g); },
      [](const Grid& g) { return Mirror(TurnCW(g)); },
      [](const Grid& g) { return TurnCCW(g); }};
  for (int o = 0; o <= 9; ++o) {
    TIEBitmap b;
    Fill(b, ie24RGB);
    IEAdjustOrientation(&b, o);
    EXPECT_EQ(Read(b), o < 9 ? expected[o](kStart) : kStart) << "orientation " << o;
  }
}

}  // namespace
