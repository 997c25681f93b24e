// Quarter turns, rotation by any angle, flips and EXIF orientations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

using Grid = std::vector<std::vector<int>>;  // [y][x]

Grid Mirror(const Grid& g) {
  Grid o = g;
  for (auto& row : o) std::reverse(row.begin(), row.end());
  return o;
}
Grid Flip(const Grid& g) { return Grid(g.rbegin(), g.rend()); }
// Row y of the result is column w - 1 - y of the input read downwards, so kStart becomes {{3, 13},
// {2, 12}, {1, 11}}. The width comes from g[0], so the grid needs at least one row.
Grid TurnCCW(const Grid& g) {  // top-right corner becomes top-left
  const size_t h = g.size(), w = g[0].size();
  Grid o(w, std::vector<int>(h));
  for (size_t y = 0; y < w; ++y)
    for (size_t x = 0; x < h; ++x) o[y][x] = g[x][w - 1 - y];
  return o;
}
// Three left turns equal one right turn; kStart becomes {{11, 1}, {12, 2}, {13, 3}}.
Grid TurnCW(const Grid& g) { return TurnCCW(TurnCCW(TurnCCW(g))); }

// A 3 x 2 grey image with distinct values, and its content as a grid.
void Fill(TIEBitmap& b, TIEPixelFormat f) {
  b.Allocate(3, 2, f);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Gives 1, 2, 3 in the top row and 11, 12, 13 below, which is kStart; the two must change
      // together. In a colour image the value sits in blue, the channel Read looks at, while green
      // and red hold other numbers so that swapped channels would show.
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

// The turns act on one bitmap in sequence, so a failure in an early step also upsets the later
// comparisons. A positive angle turns counterclockwise, and the alpha marker therefore moves from
// (2, 0) to (0, 0).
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
  // The source has a single colour, so any one of its pixels gives the foreground. Without
  // antialiasing whole pixels are moved, and no third colour may appear.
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
  // Rotation keeps the area, so about 20 * 10 = 200 foreground pixels remain; the tolerance allows
  // for jagged edges.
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
  // Bit 9 of row 0 is the top-right pixel of a 10 x 3 image, which a quarter turn to the left
  // brings to the top-left of a 3 x 10 one.
  IESetBit(q.Scanline(0), 9, true);
  IERotateBitmap(&q, 90, false, TIEColorTripleRec{}, nullptr, nullptr);
  EXPECT_EQ(q.Width(), 3);
  EXPECT_EQ(q.Height(), 10);
  EXPECT_TRUE(IEGetBit(q.Scanline(0), 0));
}

TEST(Rotate, FlipsKeepPaletteAndAlpha) {
  // Ten pixels do not fill two bytes, so a flip that reversed whole bytes would put the bit at 15
  // instead of 9.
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
  // Applied on top of the vertical flip above, so the expected grid is reversed both ways.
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
  // Orientation 9 lies past the end of the table and must leave the image as it was; the test o <
  // 9 below keeps the lookup in range.
  for (int o = 0; o <= 9; ++o) {
    TIEBitmap b;
    Fill(b, ie24RGB);
    IEAdjustOrientation(&b, o);
    EXPECT_EQ(Read(b), o < 9 ? expected[o](kStart) : kStart) << "orientation " << o;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotation by any angle against the three shears written out plainly over
// whole intermediate images, pixel for pixel: random pixels, odd sizes, both
// directions, with and without antialiasing, a coloured background, and the
// alpha channel taken through the same shears with background 0.
namespace rotate_reference {

struct Px {
  uint8_t C[3];
  bool operator==(const Px& o) const { return C[0] == o.C[0] && C[1] == o.C[1] && C[2] == o.C[2]; }
};

// nearbyint follows the current rounding mode; in the default one ties go to the even number, so
// 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// Weights a by frac / 4096 and b by the rest. Half a unit is added first, and the sum is then
// rounded half to even, so even a blend with frac 0 can change a value: b = 201 gives 201.5 and
// then 202, while b = 30 gives 30.5 and then 30. The callers round offsets to the nearest pixel,
// so frac may be negative and push the result outside 0 to 255, hence the clamp.
uint8_t Mix(int a, int b, int frac) {
  const int v = a * frac + b * (4096 - frac) + 2048;
  const int q = (v + 2047 + ((v >> 12) & 1)) >> 12;
  return uint8_t(std::clamp(q, 0, 255));
}
Px Mix(const Px& a, const Px& b, int frac) {
  return Px{{Mix(a.C[0], b.C[0], frac), Mix(a.C[1], b.C[1], frac), Mix(a.C[2], b.C[2], frac)}};
}

// Image: W x H pixels, row after row.
struct Image {
  int W = 0, H = 0;
  std::vector<Px> P;
};

// Computes the sizes first, then moves rows, columns and rows again. K and K3 are margins cut from
// both ends of the second and third results. For 64 x 48 at 7.5 degrees, T is about 0.0655 and S
// about 0.1305, giving W1 = 68, K = 1, H2full = 58, K3 = 1, H2 = 56 and W3 = 71. There are no
// quarter turns here, so the test cases stay within 45 degrees either way.
Image Shear3(const Image& src, double degrees, bool aa, Px bg) {
  const int W = src.W, H = src.H;
  const double theta = degrees * M_PI / 180, T = std::fabs(std::sin(theta / 2) / std::cos(theta / 2)), S = std::fabs(std::sin(theta));
  const int W1 = RoundHalfEven(H * T + W + 1), K = RoundHalfEven((W1 - W) * S);
  const int H2full = RoundHalfEven(S * W1 + H + 1), K3 = RoundHalfEven(T * (H2full - H - K));
  const int H2 = H2full - 2 * K, W3 = RoundHalfEven(T * H2 + W1 + 1 - 2 * K3);
  // First shear, along rows.
  std::vector<Px> b1(size_t(W1) * H, bg);
  for (int y = 0; y < H; ++y) {
    const double offset = (theta > 0 ? y : H - y) * T;
    // This fraction is truncated, whereas the two later shears round theirs. The difference must
    // stay, because results are compared pixel for pixel.
    const int skew = RoundHalfEven(offset), frac = int((offset - skew) * 4096);
    Px prev = bg;
    for (int x = 0; x < W; ++x) {
      const Px px = src.P[size_t(y) * W + x];
      if (skew + x >= 0 && skew + x < W1) b1[size_t(y) * W1 + skew + x] = aa ? Mix(prev, px, frac) : px;
      prev = px;
    }
    // With a positive fraction the last pixel spills over into one more column, where it is
    // blended with the background.
    if (aa && frac > 0 && skew + W < W1 && skew + W >= 0) b1[size_t(y) * W1 + skew + W] = Mix(prev, bg, frac);
  }
  // Second shear, along columns.
  std::vector<Px> b2(size_t(W1) * H2, bg);
  for (int x = 0; x < W1; ++x) {
    // For a positive angle the left columns move down furthest and the right ones least, which
    // turns the image counterclockwise.
    const double offset = (theta > 0 ? W1 - x : x) * S;
    const int whole = RoundHalfEven(offset), frac = RoundHalfEven((offset - whole) * 4096), skew = whole - K;
    for (int y = 0; y < H; ++y) {
      const int t = y + skew;
      if (t < 0 || t >= H2) continue;
      const Px px = b1[size_t(y) * W1 + x];
      // At the top row of the result the neighbour above counts as background, even if the source
      // has a pixel there that was cut off by K.
      const Px prev = y > 0 && t > 0 ? b1[size_t(y - 1) * W1 + x] : bg;
      b2[size_t(t) * W1 + x] = aa ? Mix(prev, px, frac) : px;
    }
    const int end = skew + H;
    if (aa && frac > 0 && end < H2 && end >= 0)
      b2[size_t(end) * W1 + x] = Mix(end - 1 >= 0 ? b1[size_t(H - 1) * W1 + x] : bg, bg, frac);
  }
  // Third shear, along rows: pixels that fall outside do not carry over.
  Image out{W3, H2, std::vector<Px>(size_t(W3) * H2, bg)};
  for (int y = 0; y < H2; ++y) {
    const double offset = (theta > 0 ? y : H2 - y) * T;
    int skew = RoundHalfEven(offset);
    const int frac = RoundHalfEven((offset - skew) * 4096);
    // The margin is taken off only after the fraction is computed, since frac must be measured
    // against the uncropped offset.
    skew -= K3;
    Px prev = bg;
    for (int x = 0; x < W1; ++x) {
      const int t = skew + x;
      if (t < 0 || t >= W3) continue;
      const Px px = b2[size_t(y) * W1 + x];
      out.P[size_t(y) * W3 + t] = aa ? Mix(prev, px, frac) : px;
      prev = px;
    }
    if (aa && frac > 0 && skew + W1 < W3 && skew + W1 >= 0) out.P[size_t(y) * W3 + skew + W1] = Mix(prev, bg, frac);
  }
  return out;
}

TEST(Rotate, ShearsMatchPlainReference) {
  struct Case {
    int W, H;
    double Angle;
  };
  const Case cases[] = {{37, 23, 30}, {23, 37, -30}, {41, 19, 45}, {19, 41, -45}, {64, 48, 7.5},
                        {5, 3, 12}, {1, 9, 33}, {9, 1, -17}, {101, 67, 0.4}, {50, 70, -44.9},
                        // Several strips of columns and bands of rows in the column moves.
                        {150, 90, 30}, {90, 150, -38}};
  uint32_t seed = 99;
  // The fixed seed makes failures repeatable. The top byte is used because the low bits of such a
  // generator repeat after short periods.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  for (const Case& c : cases)
    for (int mode = 0; mode < 3; ++mode) {
      // Antialiased with the vector blends, with the plain loops, and sharp.
      const bool aa = mode < 2;
      pictorproc_resamplerows::UseVectorKernelRows(mode != 1);
      SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " by " + std::to_string(c.Angle) +
                   (aa ? " antialiased" : "") + (mode == 1 ? ", plain loops" : ""));
      Image src{c.W, c.H, std::vector<Px>(size_t(c.W) * c.H)};
      // Copied only for its size; the loop below overwrites the pixels with alpha in all three
      // channels, so that Shear3 can serve for alpha too.
      Image alpha = src;
      TIEBitmap b(c.W, c.H, ie24RGB);
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          Px& p = src.P[size_t(y) * c.W + x];
          for (auto& v : p.C) v = next();
          b.SetPixel24(x, y, TIEColorTripleRec{p.C[0], p.C[1], p.C[2]});
          const uint8_t a = next();
          alpha.P[size_t(y) * c.W + x] = Px{{a, a, a}};
          b.AlphaChannel()->SetPixel8(x, y, a);
        }
      const Px bg{{201, 30, 127}};  // odd values: a blend of Bg with itself with weight 0 is not Bg
      IERotateBitmap(&b, c.Angle, aa, TIEColorTripleRec{bg.C[0], bg.C[1], bg.C[2]}, nullptr, nullptr);
      // Restored before the ASSERT lines, which leave the test on failure and would otherwise keep
      // the plain loops switched on for whatever runs next.
      pictorproc_resamplerows::UseVectorKernelRows(true);
      const Image want = Shear3(src, c.Angle, aa, bg), wantAlpha = Shear3(alpha, c.Angle, aa, Px{{0, 0, 0}});
      ASSERT_EQ(b.Width(), want.W);
      ASSERT_EQ(b.Height(), want.H);
      ASSERT_EQ(b.AlphaChannel()->Width(), want.W);
      // Mismatches are counted rather than asserted one by one, so a failure shows how much of the
      // image differs.
      int wrong = 0, wrongAlpha = 0;
      for (int y = 0; y < want.H; ++y)
        for (int x = 0; x < want.W; ++x) {
          const TIEColorTripleRec p = b.GetPixel24(x, y);
          wrong += !(Px{{p.rgbtBlue, p.rgbtGreen, p.rgbtRed}} == want.P[size_t(y) * want.W + x]);
          wrongAlpha += b.GetAlpha(x, y) != wantAlpha.P[size_t(y) * want.W + x].C[0];
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(wrongAlpha, 0);
    }
}

}  // namespace rotate_reference
