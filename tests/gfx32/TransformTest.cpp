// Affine and projective transformations, TransformBitmap and the border
// helper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "gfx32/Gfx32_Transforms.h"

namespace transformtest_cpp {

std::unique_ptr<TBitmap32> RandomBitmap(int w, int h, uint32_t seed) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h; ++i) b->Bits()[i] = rng() | 0xFF000000u;
  return b;
}

std::unique_ptr<TBitmap32> Filled(int w, int h, TColor32 c) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  b->ClearWith(c);
  return b;
}

TVector3f Apply(const TFloatMatrix& M, float x, float y) { return MatrixTransformVector(M, TVector3f{x, y, 1}); }

TEST(Transform, AffineMapping) {
  TAffineTransformation t;
  t.SetSrcRect(MakeFloatRect(0, 0, 10, 10));
  int32_t sx = 0, sy = 0;
  t.PrepareTransform();
  t.MapDestToSourceInt(3, 4, sx, sy);
  EXPECT_EQ(sx, 3);
  EXPECT_EQ(sy, 4);
  t.MapDestToSourceFixed(3, 4, sx, sy);
  EXPECT_EQ(sx, 3 * 256);  // 24.8
  EXPECT_EQ(sy, 4 * 256);
  EXPECT_EQ(t.GetTransformedBounds(), TRect(0, 0, 10, 10));

  t.Rotate(0, 0, 90);
  EXPECT_FALSE(t.Prepared());
  TVector3f p = Apply(t.Matrix, 1, 0);
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], -1, 1e-6);

  t.Clear();
  t.Rotate(5, 0, 90);
  p = Apply(t.Matrix, 5, 0);
  EXPECT_NEAR(p[0], 5, 1e-5);
  EXPECT_NEAR(p[1], 0, 1e-5);

  // Operations apply in call order: scale, then skew, then translate.
  t.Clear();
  t.Scale(2, 3);
  t.Skew(0.5f, 0);
  t.Translate(10, 20);
  p = Apply(t.Matrix, 1, 1);
  EXPECT_NEAR(p[0], 2 + 0.5 * 3 + 10, 1e-5);
  EXPECT_NEAR(p[1], 3 + 20, 1e-5);
  t.PrepareTransform();
  t.MapDestToSourceInt(16, 26, sx, sy);  // the image of (1.5, 2); halves go down
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 2);

  // A singular matrix inverts to the identity.
  TFloatMatrix s = IdentityMatrix;
  s[0][0] = 0;
  MatrixInvert(s);
  EXPECT_EQ(s, IdentityMatrix);
  TFloatMatrix m = {{{2, 1, 0}, {0, 4, 0}, {3, 5, 1}}};
  TFloatMatrix inv = m;
  MatrixInvert(inv);
  const TFloatMatrix one = MatrixMultiply(m, inv);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(one[c][r], c == r ? 1 : 0, 1e-6);
  EXPECT_FLOAT_EQ(MatrixDeterminant(m), 8);
}

// Rotations by 90 and 180 degrees with nearest sampling are permutations of
// the pixels.
TEST(Transform, QuarterAndHalfTurnsPermute) {
  const int W = 5, H = 3;
  auto src = RandomBitmap(W, H, 3);

  TAffineTransformation quarter;
  quarter.SetSrcRect(MakeFloatRect(0, 0, W, H));
  quarter.Rotate(0, 0, 90);
  quarter.Translate(0, W - 1);
  auto q = Filled(H, W, 0);
  int changes = 0;
  q->OnChange = [&](TObject*) { ++changes; };
  TransformBitmap(q.get(), src.get(), &quarter);
  EXPECT_EQ(changes, 1);
  for (int y = 0; y < W; ++y)
    for (int x = 0; x < H; ++x) EXPECT_EQ(q->GetPixel(x, y), src->GetPixel(W - 1 - y, x)) << x << "," << y;

  TAffineTransformation half;
  half.SetSrcRect(MakeFloatRect(0, 0, W, H));
  half.Rotate((W - 1) / 2.0f, (H - 1) / 2.0f, 180);
  auto h = Filled(W, H, 0);
  TransformBitmap(h.get(), src.get(), &half);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(h->GetPixel(x, y), src->GetPixel(W - 1 - x, H - 1 - y)) << x << "," << y;
}

TEST(Transform, NearestLeavesUnmappedPixelsAlone) {
  auto src = RandomBitmap(10, 10, 4);
  auto dst = Filled(10, 10, 0x12345678);
  TAffineTransformation t;
  t.SetSrcRect(MakeFloatRect(0, 0, 10, 10));
  t.Scale(0.5f, 0.5f);
  TransformBitmap(dst.get(), src.get(), &t);
  EXPECT_EQ(dst->GetPixel(2, 3), src->GetPixel(4, 6));
  EXPECT_EQ(dst->GetPixel(5, 5), 0x12345678u);  // maps to (10, 10), outside
  EXPECT_EQ(dst->GetPixel(8, 1), 0x12345678u);  // outside the bounds

  // Blending through the transformation uses the master alpha.
  src->SetDrawMode(dmBlend);
  src->SetMasterAlpha(128);
  auto blended = Filled(10, 10, 0xFF000000);
  TransformBitmap(blended.get(), src.get(), &t);
  TColor32 expect = 0xFF000000;
  BlendColorsMasterInPlace(src->GetPixel(4, 6), expect, 128);
  EXPECT_EQ(blended->GetPixel(2, 3), expect);

  // An empty source draws nothing and signals nothing; so does a nil one.
  TBitmap32 empty;
  const auto before = Filled(10, 10, 0);
  std::memcpy(before->Bits(), dst->Bits(), 10 * 10 * 4);
  int changes = 0;
  dst->OnChange = [&](TObject*) { ++changes; };
  EXPECT_NO_THROW(TransformBitmap(dst.get(), &empty, &t));
  EXPECT_NO_THROW(TransformBitmap(dst.get(), nullptr, &t));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(0, std::memcmp(before->Bits(), dst->Bits(), 10 * 10 * 4));
}

TEST(Transform, BilinearSamplingOfAnAffineMapping) {
  // Doubling a picture's width with bilinear sampling: even destination
  // pixels sit on source pixels, odd ones halfway between two.
  auto src = Filled(4, 3, 0xFF000000);
  src->FillRect(1, 0, 2, 3, 0xFFFFFFFF);
  src->SetStretchFilter(sfLinear);
  TAffineTransformation t;
  t.SetSrcRect(MakeFloatRect(0, 0, 4, 3));
  t.Scale(2, 1);
  auto dst = Filled(8, 3, 0x00000000);
  TransformBitmap(dst.get(), src.get(), &t);
  int32_t fx = 0, fy = 0;
  t.MapDestToSourceFixed(3, 1, fx, fy);
  EXPECT_EQ(fx, 384);  // 1.5 in 24.8
  EXPECT_EQ(fy, 256);
  EXPECT_NEAR(GreenComponent(dst->GetPixel(3, 1)), 128, 2);
  EXPECT_GT(GreenComponent(dst->GetPixel(2, 1)), 250u);
  EXPECT_LT(GreenComponent(dst->GetPixel(0, 1)), 5u);
  EXPECT_EQ(AlphaComponent(dst->GetPixel(3, 1)), 255u);
}

// The fringe of a bilinear transformation: a destination pixel whose source
// position lies up to one pixel before the usable source pixels mixes them
// with the outer colour; from the last usable column or row on (and more
// than one pixel before) there is no sample and the pixel stays as it was.
// The source is enlarged 1.5 x 1.25 times and moved half a pixel, so the
// weights vary along the fringe.
TEST(Transform, BilinearEdgeFringe) {
  for (bool vector : {false, true}) {
    const TBlendVariant was = BlendVariant();
    SetBlendVariant(vector ? bvVector : bvPlain);
    auto src = RandomBitmap(4, 3, 6);
    src->OuterColor = 0x80402010;
    src->SetStretchFilter(sfLinear);
    TAffineTransformation t;
    t.SetSrcRect(MakeFloatRect(0, 0, 4, 3));
    t.Scale(1.5f, 1.25f);
    t.Translate(0.5f, 0.5f);
    const TColor32 untouched = 0x11223344;
    auto dst = Filled(9, 7, untouched);
    TransformBitmap(dst.get(), src.get(), &t);
    // Usable source pixels (0, 0) .. (3, 2), edges inclusive; destination
    // bounds (0, 0) .. (7, 5).
    const TRect SR(0, 0, 3, 2);
    int fringe = 0, none = 0;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        TColor32 want = untouched;
        int32_t fx = 0, fy = 0;
        t.MapDestToSourceFixed(x, y, fx, fy);
        const int32_t col = fx >> 8, row = fy >> 8;
        const bool inBounds = x <= 7 && y <= 5;
        if (inBounds && col >= -1 && row >= -1 && col < SR.Right && row < SR.Bottom) {
          const uint32_t wx = 255 - (fx & 255), wy = 255 - (fy & 255);
          auto P = [&](int32_t c, int32_t r) { return src->GetPixelClipped(c, r); };
          want = CombineColors(CombineColors(P(col, row), P(col + 1, row), wx),
                               CombineColors(P(col, row + 1), P(col + 1, row + 1), wx), wy);
          fringe += col == -1 || row == -1 || col == SR.Right - 1 || row == SR.Bottom - 1;
        } else {
          none += inBounds;
        }
        EXPECT_EQ(dst->GetPixel(x, y), want) << vector << " " << x << "," << y;
      }
    EXPECT_GT(fringe, 0);
    EXPECT_GT(none, 0);
    SetBlendVariant(was);
  }
}

TEST(Transform, ProjectiveMapping) {
  const int w = 6, h = 4;
  auto src = RandomBitmap(w, h, 5);
  TProjectiveTransformation p;
  p.SetSrcRect(MakeFloatRect(0, 0, w, h));
  p.SetX1(w);
  p.SetX2(w);
  p.SetY2(h);
  p.SetY3(h);
  auto dst = Filled(w, h, 0);
  TransformBitmap(dst.get(), src.get(), &p);
  EXPECT_EQ(0, std::memcmp(dst->Bits(), src->Bits(), w * h * 4));
  EXPECT_EQ(p.GetTransformedBounds(), TRect(0, 0, w, h));

  // A trapezoid: the corners map back onto the source rectangle's corners.
  TProjectiveTransformation t;
  t.SetSrcRect(MakeFloatRect(0, 0, 100, 50));
  t.SetX0(10);
  t.SetY0(0);
  t.SetX1(90);
  t.SetY1(10);
  t.SetX2(100);
  t.SetY2(60);
  t.SetX3(0);
  t.SetY3(50);
  t.PrepareTransform();
  struct Corner {
    int dx, dy, sx, sy;
  };
  for (const Corner& c : {Corner{10, 0, 0, 0}, Corner{90, 10, 100, 0}, Corner{100, 60, 100, 50}, Corner{0, 50, 0, 50}}) {
    int32_t sx = 0, sy = 0;
    t.MapDestToSourceInt(c.dx, c.dy, sx, sy);
    EXPECT_NEAR(sx, c.sx, 1) << c.dx << "," << c.dy;
    EXPECT_NEAR(sy, c.sy, 1) << c.dx << "," << c.dy;
    t.MapDestToSourceFixed(c.dx, c.dy, sx, sy);
    EXPECT_NEAR(sx, c.sx * 256, 64);
    EXPECT_NEAR(sy, c.sy * 256, 64);
  }
  t.SetX0(11);
  EXPECT_FALSE(t.Prepared());
}

// A keystone and a turn, bilinear, in every blend variant and draw mode,
// against each pixel worked out on its own: its source position from
// MapDestToSourceFixed, the four neighbours mixed through CombineColors, the
// result drawn by the mode (pixels without a sample stay as they were).
TEST(Transform, BilinearPixelByPixel) {
  auto src = RandomBitmap(41, 29, 8);
  for (int i = 0; i < 41 * 29; i += 3) src->Bits()[i] &= 0x7FFFFFFFu;  // some alpha below 255
  src->OuterColor = 0x40102030;
  src->SetStretchFilter(sfLinear);
  const TBlendVariant was = BlendVariant();
  TProjectiveTransformation keystone;
  keystone.SetSrcRect(MakeFloatRect(0, 0, 41, 29));
  keystone.SetX0(6.5f), keystone.SetY0(-2), keystone.SetX1(40), keystone.SetY1(3.25f);
  keystone.SetX2(47), keystone.SetY2(33), keystone.SetX3(-3), keystone.SetY3(27);
  TAffineTransformation turn;
  turn.SetSrcRect(MakeFloatRect(0, 0, 41, 29));
  turn.Rotate(20, 14, 23);
  turn.Translate(3.5f, -1.25f);
  TTransformation* ts[] = {&keystone, &turn};
  for (TBlendVariant v : {bvPlain, bvVector, bvVectorWide})
    for (TTransformation* t : ts)
      for (TDrawMode mode : {dmOpaque, dmBlend}) {
        SetBlendVariant(v);
        src->SetDrawMode(mode);
        src->SetMasterAlpha(mode == dmBlend ? 200 : 255);
        auto dst = RandomBitmap(48, 36, 9);
        auto want = RandomBitmap(48, 36, 9);
        TransformBitmap(dst.get(), src.get(), t);
        const TRect SR(0, 0, 40, 28);
        TRect DR;
        IntersectRects(DR, t->GetTransformedBounds(), TRect(0, 0, 47, 35));
        int sampled = 0, inner = 0;
        for (int y = DR.Top; y <= DR.Bottom; ++y)
          for (int x = DR.Left; x <= DR.Right; ++x) {
            int32_t fx = 0, fy = 0;
            t->MapDestToSourceFixed(x, y, fx, fy);
            const int32_t col = fx >> 8, row = fy >> 8;
            if (col < -1 || row < -1 || col >= SR.Right || row >= SR.Bottom) continue;
            const uint32_t wx = 255 - (fx & 255), wy = 255 - (fy & 255);
            auto P = [&](int32_t c, int32_t r) { return src->GetPixelClipped(c, r); };
            const TColor32 c = CombineColors(CombineColors(P(col, row), P(col + 1, row), wx),
                                             CombineColors(P(col, row + 1), P(col + 1, row + 1), wx), wy);
            TColor32& w = *want->GetPixelPtr(x, y);
            if (mode == dmOpaque)
              w = c;
            else
              BlendColorsMasterInPlace(c, w, 200);
            ++sampled;
            inner += col > 0 && row > 0 && col < SR.Right - 1 && row < SR.Bottom - 1;
          }
        EXPECT_GT(inner, 500);
        EXPECT_LT(sampled, (DR.Right - DR.Left + 1) * (DR.Bottom - DR.Top + 1));
        for (int y = 0; y < 36; ++y)
          for (int x = 0; x < 48; ++x)
            ASSERT_EQ(dst->GetPixel(x, y), want->GetPixel(x, y))
                << "variant " << v << ", " << (t == &turn ? "turn" : "keystone") << ", mode " << mode << " at " << x
                << "," << y;
      }
  SetBlendVariant(was);
}

TEST(Transform, DegenerateQuadrilateralIsAnError) {
  TProjectiveTransformation t;
  t.SetSrcRect(MakeFloatRect(0, 0, 10, 10));
  t.SetX1(10);
  t.SetX2(20);
  t.SetX3(30);  // all four corners on one line
  EXPECT_THROW(t.PrepareTransform(), ETransformError);
  auto src = RandomBitmap(4, 4, 6), dst = Filled(4, 4, 0);
  EXPECT_THROW(TransformBitmap(dst.get(), src.get(), &t), ETransformError);
}

// T maps the N x N square onto itself, prepared (the tests then replace its
// matrix; the bounds stay the square).
void SquareOnItself(TProjectiveTransformation& T, int N) {
  T.SetSrcRect(MakeFloatRect(0, 0, N, N));
  T.SetX1(N);
  T.SetX2(N);
  T.SetY2(N);
  T.SetY3(N);
  T.PrepareTransform();
}

TEST(Transform, ZeroDenominatorAtTheFirstPixel) {
  for (TStretchFilter f : {sfNearest, sfLinear}) {
    auto src = RandomBitmap(4, 4, 7);
    src->SetStretchFilter(f);
    TProjectiveTransformation t;
    SquareOnItself(t, 4);
    // A mapping whose denominator is X: 0 at the first pixel of the walk.
    t.Matrix = IdentityMatrix;
    t.Matrix[0][2] = 1;  // row 2, column 0
    t.Matrix[2][2] = 0;
    int32_t sx = 123, sy = 456;
    t.MapDestToSourceInt(0, 2, sx, sy);
    EXPECT_EQ(sx, 123);
    EXPECT_EQ(sy, 456);
    auto dst = Filled(4, 4, 0x0BADF00D);
    TransformBitmap(dst.get(), src.get(), &t);
    // No earlier pixel gives the first one a position: it stays untouched.
    EXPECT_EQ(dst->GetPixel(0, 0), 0x0BADF00Du) << f;
    if (f == sfNearest) {
      EXPECT_EQ(dst->GetPixel(1, 0), src->GetPixel(1, 0));
    }
  }
}

// A denominator of 0 inside a row (at X = 5): that pixel keeps the position
// of the one before it, and so its sample.
TEST(Transform, ZeroDenominatorInsideARow) {
  auto src = RandomBitmap(8, 8, 10);
  src->SetStretchFilter(sfLinear);
  TProjectiveTransformation t;
  SquareOnItself(t, 8);
  // Source position (X / (5 - X), Y / (5 - X)).
  t.Matrix = TFloatMatrix{};
  t.Matrix[0][0] = -1;  // row 0, column 0
  t.Matrix[1][1] = -1;  // row 1, column 1
  t.Matrix[0][2] = 1;   // row 2, column 0
  t.Matrix[2][2] = -5;  // row 2, column 2
  const TColor32 untouched = 0x0BADF00D;
  auto dst = Filled(8, 8, untouched);
  TransformBitmap(dst.get(), src.get(), &t);
  for (int y = 1; y < 7; ++y) {
    EXPECT_NE(dst->GetPixel(4, y), untouched) << y;
    EXPECT_EQ(dst->GetPixel(5, y), dst->GetPixel(4, y)) << y;
    EXPECT_EQ(dst->GetPixel(6, y), untouched) << y;
  }
}

TEST(Transform, BorderTransparent) {
  auto b = Filled(4, 3, 0xFF123456);
  SetBorderTransparent(b.get(), TRect(-5, 0, 3, 2));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool ring = (y == 0 || y == 2) || x == 0 || x == 3;
      EXPECT_EQ(b->GetPixel(x, y), ring ? 0x00123456u : 0xFF123456u) << x << "," << y;
    }
  auto c = Filled(4, 3, 0xFF123456);
  SetBorderTransparent(c.get(), TRect(5, 0, 9, 2));  // outside: nothing
  EXPECT_EQ(c->GetPixel(3, 0), 0xFF123456u);
}

}  // namespace transformtest_cpp
