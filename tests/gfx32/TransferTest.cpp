// Block and stretch transfers: errors, clipping, draw modes, the four
// filters against double-precision references, and the large and tiny sizes
// where stepping and weight tables used to go wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gfx32/Gfx32_Transforms.h"
#include "tests/gfx32/BilinearDefinition.h"

namespace transfertest_cpp {

std::unique_ptr<TBitmap32> MakeBitmap(int w, int h, TColor32 fill) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  b->ClearWith(fill);
  return b;
}

std::unique_ptr<TBitmap32> RandomBitmap(int w, int h, uint32_t seed, bool opaque = false) {
  auto b = MakeBitmap(w, h, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel(x, y, opaque ? (rng() | 0xFF000000u) : rng());
  return b;
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETransformError& e) {
    return e.Message;
  }
  return "";
}

TEST(Transfer, ErrorsAndNothingToDo) {
  auto b = MakeBitmap(4, 4, 0xFF000000);
  TBitmap32 empty;
  const TRect all(0, 0, 4, 4);
  EXPECT_EQ(Message([&] { BlockTransfer(b.get(), 0, 0, nullptr, all, dmOpaque); }), "Source bitmap is nil or empty");
  EXPECT_EQ(Message([&] { BlockTransfer(nullptr, 0, 0, b.get(), all, dmOpaque); }),
            "Destination bitmap is nil or empty");
  EXPECT_EQ(Message([&] { BlockTransfer(nullptr, 0, 0, nullptr, all, dmOpaque); }),
            "Destination bitmap is nil or empty");
  EXPECT_EQ(Message([&] { BlockTransfer(b.get(), 0, 0, &empty, all, dmBlend); }), "Source bitmap is nil or empty");
  for (TStretchFilter f : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
    EXPECT_EQ(Message([&] { StretchTransfer(b.get(), all, b.get(), TRect(0, 0, 5, 4), f, dmOpaque); }),
              "Source rectangle is invalid")
        << f;
    EXPECT_EQ(Message([&] { StretchTransfer(b.get(), all, &empty, all, f, dmOpaque); }),
              "Source bitmap is nil or empty");
    // Empty source or destination rectangles, or a destination outside: nothing.
    auto src = MakeBitmap(10, 10, 0xFFFFFFFF);
    StretchTransfer(b.get(), all, src.get(), TRect(5, 5, 5, 9), f, dmOpaque);
    StretchTransfer(b.get(), TRect(2, 2, 2, 3), src.get(), TRect(0, 0, 10, 10), f, dmOpaque);
    StretchTransfer(b.get(), TRect(4, 0, 8, 4), src.get(), TRect(0, 0, 10, 10), f, dmOpaque);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(b->Bits()[i], 0xFF000000u);
  }
}

TEST(Transfer, OpaqueBlockLargerThanTheCacheCopiesItsPixelsAndNoOthers) {
  // A block of more than 16 MB, larger than the cache; the destination's
  // width and offset start each row at another offset from the 32-byte
  // boundary, so rows with every head and tail length are moved.
  constexpr int SW = 2100, SH = 2100, DW = 2110, DH = 2110;
  auto fill = [](TBitmap32& b, int w, int h, uint32_t k) {
    b.SetSize(w, h);
    for (size_t i = 0; i < size_t(w) * h; ++i) b.Bits()[i] = static_cast<TColor32>(i * 2654435761u + k);
  };
  TBitmap32 src, dst, before;
  fill(src, SW, SH, 1);
  fill(dst, DW, DH, 7);
  fill(before, DW, DH, 7);
  // Source (1, 2) lands on destination (3, 5): 2099 x 2098 pixels.
  BlockTransfer(&dst, 3, 5, &src, TRect(1, 2, SW, SH), dmOpaque);
  for (int y = 0; y < DH; ++y)
    for (int x = 0; x < DW; ++x) {
      const int sx = x - 2, sy = y - 3;
      const bool covered = x >= 3 && y >= 5 && sx < SW && sy < SH;
      ASSERT_EQ(dst.GetPixel(x, y), covered ? src.GetPixel(sx, sy) : before.GetPixel(x, y)) << x << "," << y;
    }
}

TEST(Transfer, BlockTransferClipsAndCombines) {
  auto src = RandomBitmap(5, 4, 1);
  auto dst = RandomBitmap(6, 6, 2);
  const auto before = RandomBitmap(6, 6, 2);
  // Opaque: all four bytes, clipped to both bitmaps (source rectangle hangs
  // over the source's top, destination offset hangs over the left).
  BlockTransfer(dst.get(), -1, 2, src.get(), TRect(1, -1, 5, 4), dmOpaque);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // Destination (x, y) shows source (x + 2, y - 3) where that exists.
      const int sx = x + 2, sy = y - 3;
      const bool covered = sx >= 1 && sx < 5 && sy >= 0 && sy < 4;
      EXPECT_EQ(dst->GetPixel(x, y), covered ? src->GetPixel(sx, sy) : before->GetPixel(x, y)) << x << "," << y;
    }

  // Blend with and without master alpha: the row routines per pixel.
  for (uint32_t M : {255u, 100u}) {
    auto d = RandomBitmap(6, 6, 3);
    auto expect = RandomBitmap(6, 6, 3);
    src->SetMasterAlpha(M);
    BlockTransfer(d.get(), 1, 1, src.get(), TRect(0, 0, 5, 4), dmBlend);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        TColor32 p = expect->GetPixel(x + 1, y + 1);
        if (M == 255)
          BlendColorsInPlace(src->GetPixel(x, y), p);
        else
          BlendColorsMasterInPlace(src->GetPixel(x, y), p, M);
        EXPECT_EQ(d->GetPixel(x + 1, y + 1), p);
      }
    EXPECT_EQ(d->GetPixel(0, 0), expect->GetPixel(0, 0));
  }
  // Master alpha 0 blends nothing; a callback sees F, B and M.
  src->SetMasterAlpha(0);
  auto d = RandomBitmap(6, 6, 3);
  BlockTransfer(d.get(), 0, 0, src.get(), TRect(0, 0, 5, 4), dmBlend);
  EXPECT_EQ(0, std::memcmp(d->Bits(), RandomBitmap(6, 6, 3)->Bits(), 6 * 6 * 4));
  src->SetMasterAlpha(42);
  int calls = 0;
  BlockTransfer(d.get(), 0, 0, src.get(), TRect(0, 0, 2, 2), dmCustom, [&](TColor32 F, TColor32& B, TColor32 M) {
    ++calls;
    EXPECT_EQ(M, 42u);
    B = F ^ 0xFFFFFFFF;
  });
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(d->GetPixel(1, 1), src->GetPixel(1, 1) ^ 0xFFFFFFFF);
  // dmCustom without a callback copies.
  BlockTransfer(d.get(), 0, 0, src.get(), TRect(0, 0, 5, 4), dmCustom);
  EXPECT_EQ(d->GetPixel(4, 3), src->GetPixel(4, 3));
}

TEST(Transfer, BlockTransferOntoItself) {
  for (int dy : {-2, 2}) {
    auto b = RandomBitmap(4, 6, 9);
    auto orig = RandomBitmap(4, 6, 9);
    BlockTransfer(b.get(), 0, dy, b.get(), TRect(0, 0, 4, 6), dmOpaque);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 4; ++x) {
        const int sy = y - dy;
        EXPECT_EQ(b->GetPixel(x, y), (sy >= 0 && sy < 6) ? orig->GetPixel(x, sy) : orig->GetPixel(x, y));
      }
  }
}

TEST(Transfer, DrawMethodsSignalTheDestination) {
  auto src = MakeBitmap(2, 2, 0xFF00FF00);
  auto dst = MakeBitmap(4, 4, 0xFF000000);
  int changes = 0;
  dst->OnChange = [&](TObject*) { ++changes; };
  src->DrawTo(dst.get());
  src->DrawToAt(dst.get(), 2, 2);
  dst->DrawFrom(1, 1, nullptr);
  src->StretchDrawTo(dst.get(), TRect(0, 0, 4, 1));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(dst->GetPixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(dst->GetPixel(3, 0), 0xFF00FF00u);
  EXPECT_EQ(dst->GetPixel(2, 1), 0xFF000000u);
  TBitmap32 empty;
  empty.DrawTo(dst.get());
  src->DrawTo(&empty);
  EXPECT_EQ(changes, 3);
}

TEST(Transfer, NearestRepeatsAndStartsFromTheScaledPosition) {
  auto src = RandomBitmap(2, 2, 5);
  auto dst = MakeBitmap(4, 4, 0);
  StretchTransfer(dst.get(), TRect(0, 0, 4, 4), src.get(), TRect(0, 0, 2, 2), sfNearest, dmOpaque);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->GetPixel(x, y), src->GetPixel(x / 2, y / 2));
  // Only the right half of the destination rectangle lies inside: the walk
  // starts from 65535/65536 of the exact position, so column 0, not 1.
  auto row = RandomBitmap(2, 1, 6);
  auto half = MakeBitmap(2, 1, 0);
  StretchTransfer(half.get(), TRect(-2, 0, 2, 1), row.get(), TRect(0, 0, 2, 1), sfNearest, dmOpaque);
  EXPECT_EQ(half->GetPixel(0, 0), row->GetPixel(0, 0));
  EXPECT_EQ(half->GetPixel(1, 0), row->GetPixel(1, 0));
  // The nearest stretch copies even at master alpha 0; the bilinear one
  // draws nothing then, whatever the mode.
  src->SetMasterAlpha(0);
  auto a = MakeBitmap(4, 4, 0), c = MakeBitmap(4, 4, 0);
  StretchTransfer(a.get(), TRect(0, 0, 4, 4), src.get(), TRect(0, 0, 2, 2), sfNearest, dmOpaque);
  StretchTransfer(c.get(), TRect(0, 0, 4, 4), src.get(), TRect(0, 0, 2, 2), sfLinear, dmOpaque);
  EXPECT_EQ(a->GetPixel(3, 3), src->GetPixel(1, 1));
  EXPECT_EQ(c->GetPixel(3, 3), 0u);
}

// Channel k of the double-precision bilinear value at the source position
// (sx, sy) relative to the source rectangle's corner.
double BilinearReference(TBitmap32& s, double sx, double sy, int k) {
  const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
  const int x1 = std::min(x0 + 1, s.Width() - 1), y1 = std::min(y0 + 1, s.Height() - 1);
  const double fx = sx - x0, fy = sy - y0;
  auto ch = [&](int x, int y) { return static_cast<double>((s.GetPixel(x, y) >> (8 * k)) & 255); };
  return (1 - fy) * ((1 - fx) * ch(x0, y0) + fx * ch(x1, y0)) + fy * ((1 - fx) * ch(x0, y1) + fx * ch(x1, y1));
}

// The resampler's weights for one axis in double precision: kernel values
// at the mapped centre, scaled to about 255 when shrinking and 256 when
// enlarging, positions clamped to the source.
std::vector<std::vector<std::pair<int, double>>> ResampleReference(int dst, int src, TStretchFilter f) {
  const double width = f == sfSpline ? 1.5 : 1.001;
  auto kernel = f == sfSpline ? &StretchSplineKernel : &StretchLinearKernel;
  const double scale = src == 1 ? 1.0 : (dst - 1) / static_cast<double>(src - 1);
  std::vector<std::vector<std::pair<int, double>>> table(dst);
  for (int i = 0; i < dst; ++i) {
    const double center = i / scale;
    double sum = 0;
    const double reach = scale < 1 ? width / scale : 1 / width;
    for (int j = static_cast<int>(std::floor(center - reach)); j <= static_cast<int>(std::ceil(center + reach)); ++j) {
      const double w = scale < 1 ? kernel((center - j) * scale) * scale : kernel(center - j);
      if (w != 0) {
        table[i].push_back({std::clamp(j, 0, src - 1), w});
        sum += w;
      }
    }
    for (auto& e : table[i]) e.second *= scale < 1 ? 255.0 / sum : 256.0;
  }
  return table;
}

TEST(Transfer, FiltersFollowDoublePrecisionReferences) {
  struct Size {
    int sw, sh, dw, dh;
  };
  for (const Size& z : {Size{4, 3, 7, 9}, Size{7, 9, 4, 3}, Size{10, 4, 3, 11}, Size{3, 11, 10, 4}, Size{9, 2, 2, 2},
                        Size{16, 16, 5, 5}}) {
    auto src = RandomBitmap(z.sw, z.sh, 77 + z.sw);
    SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh);
    // Nearest: the source pixel at the scaled position, or its left/top
    // neighbour where the 16.16 step falls just short.
    {
      auto dst = MakeBitmap(z.dw, z.dh, 0);
      StretchTransfer(dst.get(), TRect(0, 0, z.dw, z.dh), src.get(), TRect(0, 0, z.sw, z.sh), sfNearest, dmOpaque);
      for (int y = 0; y < z.dh; ++y)
        for (int x = 0; x < z.dw; ++x) {
          const int rx = x * z.sw / z.dw, ry = y * z.sh / z.dh;
          const TColor32 got = dst->GetPixel(x, y);
          bool ok = false;
          for (int ox = 0; ox <= 1; ++ox)
            for (int oy = 0; oy <= 1; ++oy)
              ok |= rx - ox >= 0 && ry - oy >= 0 && got == src->GetPixel(rx - ox, ry - oy);
          EXPECT_TRUE(ok) << x << "," << y;
        }
    }
    // Bilinear: the first source pixel centre on the first destination pixel,
    // stepping (source - 1) / destination.
    {
      auto dst = MakeBitmap(z.dw, z.dh, 0);
      StretchTransfer(dst.get(), TRect(0, 0, z.dw, z.dh), src.get(), TRect(0, 0, z.sw, z.sh), sfLinear, dmOpaque);
      for (int y = 0; y < z.dh; ++y)
        for (int x = 0; x < z.dw; ++x)
          for (int k = 0; k < 4; ++k) {
            const double ref = BilinearReference(*src, x * (z.sw - 1.0) / z.dw, y * (z.sh - 1.0) / z.dh, k);
            EXPECT_NEAR((dst->GetPixel(x, y) >> (8 * k)) & 255, ref, 3.0) << x << "," << y << " channel " << k;
          }
    }
    // Resampling kernels.
    for (TStretchFilter f : {sfLinear2, sfSpline}) {
      auto dst = MakeBitmap(z.dw, z.dh, 0);
      StretchTransfer(dst.get(), TRect(0, 0, z.dw, z.dh), src.get(), TRect(0, 0, z.sw, z.sh), f, dmOpaque);
      const auto H = ResampleReference(z.dw, z.sw, f), V = ResampleReference(z.dh, z.sh, f);
      for (int y = 0; y < z.dh; ++y)
        for (int x = 0; x < z.dw; ++x)
          for (int k = 0; k < 4; ++k) {
            double sum = 0;
            for (auto [sy, wy] : V[y])
              for (auto [sx, wx] : H[x]) sum += wx * wy * ((src->GetPixel(sx, sy) >> (8 * k)) & 255);
            const double ref = std::min(255.0, sum / 65536.0);
            // Each integer weight is rounded (and rounded again when a
            // shrinking cluster is normalised): half a level per tap.
            const double tolerance = 2.0 + 0.5 * static_cast<double>(V[y].size() + H[x].size());
            EXPECT_NEAR((dst->GetPixel(x, y) >> (8 * k)) & 255, ref, tolerance)
                << "filter " << f << " at " << x << "," << y << " channel " << k;
          }
    }
  }
}

// The resampler's pixels are its integer sums exactly: for each channel
// the sum over the row and column weights of its tables of wy * wx * value,
// clamped to 0 .. 255 after the shift by 16. Shrinks and enlargements with
// both kernels, blended with a master alpha as well.
TEST(Transfer, ResamplerSumsExactly) {
  struct Size {
    int sw, sh, dw, dh;
  };
  for (const Size& z : {Size{61, 37, 23, 17}, Size{23, 17, 61, 37}, Size{40, 9, 13, 30}, Size{7, 5, 3, 2}})
    for (TStretchFilter f : {sfLinear2, sfSpline})
      for (TDrawMode mode : {dmOpaque, dmBlend}) {
        SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh << " filter " << f
                                        << " mode " << mode);
        auto src = RandomBitmap(z.sw, z.sh, 90 + z.dw);
        // Blocks of black beside white in the left half, transparent beside
        // opaque: sums at both ends of the range.
        for (int y = 0; y < z.sh; ++y)
          for (int x = 0; x < z.sw / 2; ++x) src->SetPixel(x, y, (x / 3 + y / 3) % 2 ? 0xFFFFFFFFu : 0x00000000u);
        src->SetMasterAlpha(mode == dmBlend ? 180 : 255);
        auto dst = RandomBitmap(z.dw, z.dh, 91);
        auto want = RandomBitmap(z.dw, z.dh, 91);
        StretchTransfer(dst.get(), TRect(0, 0, z.dw, z.dh), src.get(), TRect(0, 0, z.sw, z.sh), f, mode);
        const TMappingTable H = MakeWeightTable(z.dw, z.sw, 0, z.sw, f), V = MakeWeightTable(z.dh, z.sh, 0, z.sh, f);
        for (int y = 0; y < z.dh; ++y)
          for (int x = 0; x < z.dw; ++x) {
            TColor32 c = 0;
            for (int k = 3; k >= 0; --k) {
              int64_t sum = 0;
              for (const TClusterEntry& ve : V[y])
                for (const TClusterEntry& he : H[x])
                  sum += int64_t(ve.Weight) * he.Weight * ((src->GetPixel(he.Pos, ve.Pos) >> (8 * k)) & 255);
              c = c << 8 | uint32_t(std::clamp<int64_t>(sum, 0, 0xFF0000) >> 16);
            }
            TColor32& w = *want->GetPixelPtr(x, y);
            if (mode == dmOpaque)
              w = c;
            else
              BlendColorsMasterInPlace(c, w, 180);
          }
        for (int y = 0; y < z.dh; ++y)
          for (int x = 0; x < z.dw; ++x) ASSERT_EQ(dst->GetPixel(x, y), want->GetPixel(x, y)) << x << "," << y;
      }
}

TEST(Transfer, ResamplerWeights) {
  // Shrinking weighs about 255, enlarging about 256.
  auto white = MakeBitmap(4, 4, 0xFFFFFFFF);
  auto small = MakeBitmap(2, 2, 0);
  StretchTransfer(small.get(), TRect(0, 0, 2, 2), white.get(), TRect(0, 0, 4, 4), sfLinear2, dmOpaque);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small->Bits()[i], 0xFDFDFDFDu);
  auto big = MakeBitmap(8, 8, 0);
  StretchTransfer(big.get(), TRect(0, 0, 8, 8), white.get(), TRect(0, 0, 4, 4), sfLinear2, dmOpaque);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(big->Bits()[i], 0xFFFFFFFFu);
  // A one-pixel source gives every destination pixel its single pixel.
  const TMappingTable one = MakeWeightTable(3, 1, 0, 1, sfSpline);
  ASSERT_EQ(one.size(), 3u);
  for (const TCluster& c : one) EXPECT_EQ(c, (TCluster{TClusterEntry{0, 255}}));
  EXPECT_TRUE(MakeWeightTable(3, 0, 0, 0, sfSpline).empty());
}

TEST(Transfer, ResamplingToOnePixelAveragesTheSource) {
  // Left half black, right half white.
  auto src = MakeBitmap(4, 4, 0xFF000000);
  src->FillRect(2, 0, 4, 4, 0xFFFFFFFF);
  for (TStretchFilter f : {sfLinear2, sfSpline}) {
    for (TRect r : {TRect(0, 0, 1, 1), TRect(0, 0, 1, 3), TRect(0, 0, 3, 1)}) {
      auto dst = MakeBitmap(3, 3, 0x12345678);
      StretchTransfer(dst.get(), r, src.get(), TRect(0, 0, 4, 4), f, dmOpaque);
      const TColor32 p = dst->GetPixel(0, 0);
      EXPECT_GE(AlphaComponent(p), 250u) << f;
      if (r.Width() == 1) {
        EXPECT_NEAR(GreenComponent(p), 128, 8) << f;
        EXPECT_EQ(RedComponent(p), GreenComponent(p));
      }
    }
  }
}

TEST(Transfer, StrongShrinksGiveAPicture) {
  // A left-to-right ramp shrunk 600 times: no single kernel weight survives
  // rounding, yet the picture keeps the ramp's average and direction.
  const int w = 1200;
  auto src = MakeBitmap(w, 1, 0);
  for (int x = 0; x < w; ++x) src->SetPixel(x, 0, MakeColor32(x * 255 / (w - 1), 0, 0, 255));
  for (TStretchFilter f : {sfLinear2, sfSpline}) {
    auto dst = MakeBitmap(2, 1, 0);
    EXPECT_NO_THROW(StretchTransfer(dst.get(), TRect(0, 0, 2, 1), src.get(), TRect(0, 0, w, 1), f, dmOpaque));
    const TColor32 a = dst->GetPixel(0, 0), b = dst->GetPixel(1, 0);
    EXPECT_GE(AlphaComponent(a), 250u) << f;
    EXPECT_GE(AlphaComponent(b), 250u) << f;
    EXPECT_LT(RedComponent(a), RedComponent(b)) << f;
    EXPECT_GT(RedComponent(a), 20u) << f;
    EXPECT_LT(RedComponent(b), 235u) << f;
    for (const TCluster& c : MakeWeightTable(2, w, 0, w, f)) {
      int total = 0;
      for (const TClusterEntry& e : c) total += e.Weight;
      EXPECT_EQ(total, 255) << f;
    }
  }
}

TEST(Transfer, BilinearFromOnePixelWideSource) {
  // A column of two pixels: no second column may be read, not even the pixel
  // that follows in memory.
  auto src = MakeBitmap(1, 2, 0);
  src->SetPixel(0, 0, 0xFF000000);
  src->SetPixel(0, 1, 0xFFFFFFFF);
  for (bool vector : {false, true}) {
    const TBlendVariant was = BlendVariant();
    SetBlendVariant(vector ? bvVector : bvPlain);
    auto dst = MakeBitmap(3, 4, 0);
    StretchTransfer(dst.get(), TRect(0, 0, 3, 4), src.get(), TRect(0, 0, 1, 2), sfLinear, dmOpaque);
    SetBlendVariant(was);
    for (int y = 0; y < 4; ++y) {
      const uint32_t Y = static_cast<uint32_t>(y * (65536 / 4));
      const TColor32 expected = (vector ? &Gfx32BlendVector::CombineColors : &Gfx32BlendPlain::CombineColors)(
          0xFF000000, 0xFFFFFFFF, 255 - ((Y >> 8) & 255));
      for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->GetPixel(x, y), expected) << vector << " " << x << "," << y;
    }
  }
}

TEST(Transfer, SourcesOfMoreThan32768Pixels) {
  const int w = 40000;
  auto src = MakeBitmap(w, 2, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < w; ++x) src->SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * 255 / (w - 1)) << 8);
  auto dst = MakeBitmap(4, 2, 0);
  StretchTransfer(dst.get(), TRect(0, 0, 4, 2), src.get(), TRect(0, 0, w, 2), sfNearest, dmOpaque);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->GetPixel(x, 0), src->GetPixel(x * w / 4, 0)) << x;
  StretchTransfer(dst.get(), TRect(0, 0, 4, 2), src.get(), TRect(0, 0, w, 2), sfLinear, dmOpaque);
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(GreenComponent(dst->GetPixel(x, 0)), x * 255.0 / 4, 2.0) << x;
  // Enlarging a long source keeps the steps right too.
  auto tall = MakeBitmap(2, w, 0xFF102030);
  auto out = MakeBitmap(2, 3, 0);
  StretchTransfer(out.get(), TRect(0, 0, 2, 3), tall.get(), TRect(0, 0, 2, w), sfNearest, dmOpaque);
  EXPECT_EQ(out->GetPixel(1, 2), 0xFF102030u);
}

TEST(Transfer, StretchBlendModes) {
  auto src = RandomBitmap(3, 3, 11);
  for (TStretchFilter f : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
    // Equal sizes fall back to the block transfer.
    auto a = RandomBitmap(5, 5, 12), b = RandomBitmap(5, 5, 12);
    src->SetMasterAlpha(200);
    StretchTransfer(a.get(), TRect(1, 1, 4, 4), src.get(), TRect(0, 0, 3, 3), f, dmBlend);
    BlockTransfer(b.get(), 1, 1, src.get(), TRect(0, 0, 3, 3), dmBlend);
    EXPECT_EQ(0, std::memcmp(a->Bits(), b->Bits(), 5 * 5 * 4)) << f;
    // A callback sees every covered destination pixel once.
    int calls = 0;
    auto c = MakeBitmap(7, 7, 0);
    StretchTransfer(c.get(), TRect(-1, 0, 6, 7), src.get(), TRect(0, 0, 3, 3), f, dmCustom,
                    [&](TColor32, TColor32& B, TColor32 M) {
                      ++calls;
                      EXPECT_EQ(M, 200u);
                      B = 1;
                    });
    EXPECT_EQ(calls, 6 * 7) << f;
    // Blending at master alpha 0 changes nothing.
    src->SetMasterAlpha(0);
    auto d = RandomBitmap(5, 5, 13);
    StretchTransfer(d.get(), TRect(0, 0, 5, 5), src.get(), TRect(0, 0, 3, 3), f, dmBlend);
    EXPECT_EQ(0, std::memcmp(d->Bits(), RandomBitmap(5, 5, 13)->Bits(), 5 * 5 * 4)) << f;
  }
}

}  // namespace transfertest_cpp

namespace transfertest_cpp {

// The bilinear stretch equals its per-pixel definition exactly: the 16.16
// walk from the 65535-scaled start, vertical mix first, with the last
// source row and column as their own neighbours; in every delivery mode,
// clipped or not, enlarging and shrinking.
TEST(Transfer, BilinearEqualsItsPixelDefinition) {
  struct Case {
    int sw, sh;
    TRect srcRect, dstRect;
    int dw, dh;
  };
  const Case cases[] = {
      {9, 7, TRect(0, 0, 9, 7), TRect(0, 0, 23, 17), 23, 17},
      {23, 17, TRect(0, 0, 23, 17), TRect(0, 0, 9, 7), 9, 7},
      {20, 12, TRect(3, 2, 17, 11), TRect(-5, -3, 30, 16), 21, 10},
      {5, 40, TRect(0, 0, 5, 40), TRect(2, 1, 13, 7), 20, 20},
      {2, 2, TRect(0, 0, 2, 2), TRect(0, 0, 9, 1), 9, 1},
      {61, 5, TRect(0, 0, 61, 5), TRect(0, 0, 37, 3), 37, 3},
      {37, 3, TRect(1, 0, 36, 3), TRect(-2, 0, 70, 6), 66, 6},
  };
  const TBlendVariant was = BlendVariant();
  for (TBlendVariant variant : {bvPlain, bvVector, bvVectorWide}) {
    SetBlendVariant(variant);
    for (const Case& k : cases)
      for (TDrawMode mode : {dmOpaque, dmBlend, dmCustom})
        for (uint32_t M : {255u, 140u}) {
          auto src = RandomBitmap(k.sw, k.sh, 31 + k.sw);
          src->SetMasterAlpha(M);
          auto dst = RandomBitmap(k.dw, k.dh, 32);
          auto expected = RandomBitmap(k.dw, k.dh, 32);
          auto combine = [](TColor32 F, TColor32& B, TColor32 m) { B = (F ^ B) + m; };
          StretchTransfer(dst.get(), k.dstRect, src.get(), k.srcRect, sfLinear, mode, combine);

          gfx32test::BilinearPixelDefinition(*expected, k.dstRect, *src, k.srcRect, mode, combine);
          ASSERT_EQ(0, std::memcmp(dst->Bits(), expected->Bits(), static_cast<size_t>(k.dw) * k.dh * 4))
              << "variant " << variant << " case " << k.sw << "x" << k.sh << " mode " << mode << " M " << M;
        }
  }
  SetBlendVariant(was);
}

}  // namespace transfertest_cpp

namespace transfertest_cpp {

// The resampler equals its definition exactly: for every destination pixel,
// the sum over all pairs of a row and a column weight of wx * wy * channel,
// shifted right by 16 and clamped to 255.
TEST(Transfer, ResamplerEqualsItsDefinition) {
  struct Case {
    int sw, sh;
    TRect srcRect, dstRect;
    int dw, dh;
  };
  const Case cases[] = {
      {13, 9, TRect(0, 0, 13, 9), TRect(0, 0, 31, 20), 31, 20},
      {31, 20, TRect(2, 1, 30, 19), TRect(-3, -2, 9, 7), 8, 6},
      {40, 3, TRect(0, 0, 40, 3), TRect(1, 0, 6, 9), 7, 9},
  };
  for (TStretchFilter f : {sfLinear2, sfSpline})
    for (const Case& k : cases) {
      auto src = RandomBitmap(k.sw, k.sh, 41 + k.sw);
      auto dst = RandomBitmap(k.dw, k.dh, 42);
      auto expected = RandomBitmap(k.dw, k.dh, 42);
      StretchTransfer(dst.get(), k.dstRect, src.get(), k.srcRect, f, dmOpaque);
      const TMappingTable H = MakeWeightTable(k.dstRect.Width(), k.sw, k.srcRect.Left, k.srcRect.Right, f);
      const TMappingTable V = MakeWeightTable(k.dstRect.Height(), k.sh, k.srcRect.Top, k.srcRect.Bottom, f);
      TRect C;
      IntersectRects(C, k.dstRect, TRect(0, 0, k.dw, k.dh));
      for (int y = C.Top; y < C.Bottom; ++y)
        for (int x = C.Left; x < C.Right; ++x) {
          TColor32 c = 0;
          for (int ch = 0; ch < 4; ++ch) {
            int64_t sum = 0;
            for (const TClusterEntry& v : V[y - k.dstRect.Top])
              for (const TClusterEntry& h : H[x - k.dstRect.Left])
                sum += static_cast<int64_t>(h.Weight) * v.Weight * ((src->GetPixel(h.Pos, v.Pos) >> (8 * ch)) & 255);
            c |= static_cast<TColor32>(sum > 0xFF0000 ? 255 : sum >> 16) << (8 * ch);
          }
          expected->SetPixel(x, y, c);
        }
      ASSERT_EQ(0, std::memcmp(dst->Bits(), expected->Bits(), static_cast<size_t>(k.dw) * k.dh * 4))
          << "filter " << f << " case " << k.sw << "x" << k.sh;
    }
}

}  // namespace transfertest_cpp
