// The resampler and TransformBitmap spread large pictures' rows over the
// cores: their output must be the very bytes of one pass over every row. A
// custom combine event that only stores the sample keeps the work on the
// calling thread in one pass, so it gives the reference for the same call
// in dmOpaque, which goes in bands.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Parallel.h"

namespace rowbandstest_cpp {

void RandomPicture(TBitmap32& B, int32_t W, int32_t H, uint32_t Seed) {
  B.SetSize(W, H);
  std::mt19937 rng(Seed);
  for (size_t i = 0; i < size_t(W) * size_t(H); ++i) B.Bits()[i] = rng();
}

bool SameBits(const TBitmap32& A, const TBitmap32& B) {
  return A.Width() == B.Width() && A.Height() == B.Height() &&
         std::memcmp(A.Bits(), B.Bits(), size_t(A.Width()) * size_t(A.Height()) * 4) == 0;
}

// Draws with Src in dmOpaque (in bands) and with a storing combine event
// (one pass) onto two copies of Start; both results are returned.
template <class Draw>
void BandedAndSingle(TBitmap32& Src, const TBitmap32& Start, Draw&& DrawTo, TBitmap32& Banded, TBitmap32& Single) {
  Banded.Assign(const_cast<TBitmap32*>(&Start));
  Single.Assign(const_cast<TBitmap32*>(&Start));
  Src.SetDrawMode(dmOpaque);
  DrawTo(&Banded);
  Src.SetDrawMode(dmCustom);
  Src.OnPixelCombine = [](TColor32 F, TColor32& B, TColor32) { B = F; };
  DrawTo(&Single);
  Src.OnPixelCombine = nullptr;
  Src.SetDrawMode(dmOpaque);
}

TEST(RowBands, ResamplingInBandsGivesTheBytesOfOnePass) {
  if (RowBandCount(4096, 4096) < 2) GTEST_SKIP() << "one core: no bands";
  // Enlarged and reduced, so that bands start inside the clusters of
  // source rows that neighbouring destination rows share.
  struct Case {
    int32_t SrcW, SrcH, DstW, DstH;
    TStretchFilter Filter;
  };
  const Case cases[] = {{700, 500, 1900, 1300, sfLinear2}, {2600, 1900, 1500, 1500, sfLinear2},
                        {900, 700, 1600, 1400, sfSpline}, {3000, 2200, 1700, 1400, sfSpline}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.SrcW << "x" << c.SrcH << " to " << c.DstW << "x" << c.DstH);
    ASSERT_GT(RowBandCount(c.DstH, c.DstW), 1) << "too small to go in bands";
    TBitmap32 src, start, banded, single;
    RandomPicture(src, c.SrcW, c.SrcH, 11);
    start.SetSize(c.DstW, c.DstH);
    src.SetStretchFilter(c.Filter);
    BandedAndSingle(
        src, start, [&](TBitmap32* D) { src.StretchDrawTo(D, TRect(0, 0, c.DstW, c.DstH)); }, banded, single);
    EXPECT_TRUE(SameBits(banded, single));
  }
}

// Shrinks to three quarters, but places only every 97th row, and on it
// only the pixels left of a slanting edge: every other pixel keeps the
// last position placed, which a band must take over from the rows above
// its first.
class TGappyTransformation : public TTransformation {
 public:
  TGappyTransformation() {
    SetSrcRect(TFloatRectRec{0, 0, 1000, 1000});
    FPrepared = true;
  }
  static bool Placed(int32_t X, int32_t Y) { return Y % 97 == 0 && X < 200 + Y % 700; }
  void MapDestToSourceInt(int32_t X, int32_t Y, int32_t& SrcX, int32_t& SrcY) override {
    if (!Placed(X, Y)) return;
    SrcX = X * 3 / 4;
    SrcY = Y * 3 / 4;
  }
  void MapDestToSourceFixed(int32_t X, int32_t Y, int32_t& SrcX, int32_t& SrcY) override {
    if (!Placed(X, Y)) return;
    SrcX = X * 192 + 37;
    SrcY = Y * 192 + 101;
  }
  void PrepareTransform() override { FPrepared = true; }
  TRect GetTransformedBounds() override { return TRect(0, 0, 1700, 1700); }
};

TEST(RowBands, TransformingInBandsGivesTheBytesOfOnePass) {
  if (RowBandCount(4096, 4096) < 2) GTEST_SKIP() << "one core: no bands";
  TBitmap32 src, start, banded, single;
  RandomPicture(src, 1000, 1000, 5);
  src.SetStretchFilter(sfLinear);
  RandomPicture(start, 1800, 1800, 9);
  ASSERT_GT(RowBandCount(1701, 1701), 1) << "too small to go in bands";
  {
    SCOPED_TRACE("positions carried over unplaced rows");
    TGappyTransformation t;
    BandedAndSingle(src, start, [&](TBitmap32* D) { TransformBitmap(D, &src, &t); }, banded, single);
    EXPECT_TRUE(SameBits(banded, single));
  }
  {
    SCOPED_TRACE("a perspective");
    TProjectiveTransformation t;
    t.SetSrcRect(TFloatRectRec{0, 0, 1000, 1000});
    t.SetX0(40);
    t.SetY0(10);
    t.SetX1(1750);
    t.SetY1(120);
    t.SetX2(1450);
    t.SetY2(1790);
    t.SetX3(5);
    t.SetY3(1600);
    BandedAndSingle(src, start, [&](TBitmap32* D) { TransformBitmap(D, &src, &t); }, banded, single);
    EXPECT_TRUE(SameBits(banded, single));
  }
}

}  // namespace rowbandstest_cpp
