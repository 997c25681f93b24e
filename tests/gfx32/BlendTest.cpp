// The two blend variants against their channel formulas, the row routines
// against the single-pixel ones, and the table selection.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gfx32/Gfx32_Blend.h"

namespace blendtest_cpp {

// Channel values of the grid: the ends, the middle and a spread between.
const std::vector<uint32_t> kLevels = {0, 1, 2, 17, 63, 64, 100, 127, 128, 129, 200, 222, 253, 254, 255};

uint32_t Chan(uint32_t c, int i) { return (c >> (8 * i)) & 255; }

// A colour whose four channels take four different grid values.
uint32_t GridColor(size_t k) {
  const size_t n = kLevels.size();
  return kLevels[k % n] << 24 | kLevels[(k + 3) % n] << 16 | kLevels[(k + 7) % n] << 8 | kLevels[(k + 11) % n];
}

uint32_t PlainChannel(uint32_t f, uint32_t b, uint32_t w) { return ((f * w + 128) >> 8) + ((b * (255 - w) + 128) >> 8); }
uint32_t VectorChannel(uint32_t f, uint32_t b, uint32_t w) { return (f * w + b * (256 - w) + 128) >> 8; }

// Mix of F and B by w, channel by channel; alphaToo False gives alpha 0.
uint32_t PlainMix(uint32_t F, uint32_t B, uint32_t w, bool alphaToo) {
  uint32_t r = 0;
  for (int i = 0; i < (alphaToo ? 4 : 3); ++i) r |= PlainChannel(Chan(F, i), Chan(B, i), w) << (8 * i);
  return r;
}
uint32_t VectorMix(uint32_t F, uint32_t B, uint32_t w) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= VectorChannel(Chan(F, i), Chan(B, i), w) << (8 * i);
  return r;
}

struct Expected {
  uint32_t combine, combineInPlace, blend, blendInPlace, master, masterInPlace;
};

Expected PlainExpected(uint32_t F, uint32_t B, uint32_t W, uint32_t M) {
  Expected e;
  e.combine = W == 0 ? B : W == 255 ? F : PlainMix(F, B, W, true);
  e.combineInPlace = W == 0 ? B : W == 255 ? F : PlainMix(F, B, W, false);
  const uint32_t A = F >> 24;
  e.blend = A == 255 ? F : A == 0 ? B : PlainMix(F, B, A, true);
  e.blendInPlace = e.blend;
  const uint32_t w = (A * M) >> 8;
  e.master = (A == 0 || w == 0) ? B : PlainMix(F, B, w, false);
  e.masterInPlace = e.master;
  return e;
}

Expected VectorExpected(uint32_t F, uint32_t B, uint32_t W, uint32_t M) {
  Expected e;
  e.combine = VectorMix(F, B, W);
  e.combineInPlace = W == 0 ? B : W == 255 ? F : VectorMix(F, B, W);
  const uint32_t A = F >> 24;
  e.blend = VectorMix(F, B, A);
  e.blendInPlace = A == 0 ? B : A == 255 ? F : VectorMix(F, B, A);
  const uint32_t w = (A * M) >> 8;
  e.master = w == 0 ? B : VectorMix(F, B, w);
  e.masterInPlace = e.master;
  return e;
}

template <typename Variant>
void CheckGrid(Expected (*expect)(uint32_t, uint32_t, uint32_t, uint32_t)) {
  const size_t n = kLevels.size();
  for (uint32_t W = 0; W < 256; ++W) {
    const uint32_t M = 255 - W;  // every master alpha, paired with every weight
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        const uint32_t F = GridColor(i), B = GridColor(j + 5);
        const Expected e = expect(F, B, W, M);
        SCOPED_TRACE(testing::Message() << std::hex << "F=" << F << " B=" << B << " W=" << W << " M=" << M);
        ASSERT_EQ(Variant::CombineColors(F, B, W), e.combine);
        uint32_t y = B;
        Variant::CombineColorsInPlace(F, y, W);
        ASSERT_EQ(y, e.combineInPlace);
        ASSERT_EQ(Variant::BlendColors(F, B), e.blend);
        y = B;
        Variant::BlendColorsInPlace(F, y);
        ASSERT_EQ(y, e.blendInPlace);
        ASSERT_EQ(Variant::BlendColorsMaster(F, B, M), e.master);
        y = B;
        Variant::BlendColorsMasterInPlace(F, y, M);
        ASSERT_EQ(y, e.masterInPlace);
      }
  }
  // Every foreground alpha over a fixed pair of colours (the grid above only
  // meets the alphas of its levels).
  for (uint32_t A = 0; A < 256; ++A)
    for (uint32_t M : {0u, 1u, 128u, 254u, 255u}) {
      const uint32_t F = A << 24 | 0x10C0FF, B = 0x7F00FF80;
      const Expected e = expect(F, B, 77, M);
      ASSERT_EQ(Variant::BlendColors(F, B), e.blend) << A;
      ASSERT_EQ(Variant::BlendColorsMaster(F, B, M), e.master) << A << " " << M;
    }
}

struct Plain {
  static TColor32 CombineColors(TColor32 X, TColor32 Y, TColor32 W) { return Gfx32BlendPlain::CombineColors(X, Y, W); }
  static void CombineColorsInPlace(TColor32 X, TColor32& Y, TColor32 W) { Gfx32BlendPlain::CombineColorsInPlace(X, Y, W); }
  static TColor32 BlendColors(TColor32 F, TColor32 B) { return Gfx32BlendPlain::BlendColors(F, B); }
  static void BlendColorsInPlace(TColor32 F, TColor32& B) { Gfx32BlendPlain::BlendColorsInPlace(F, B); }
  static TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M) { return Gfx32BlendPlain::BlendColorsMaster(F, B, M); }
  static void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M) { Gfx32BlendPlain::BlendColorsMasterInPlace(F, B, M); }
};
struct Vector {
  static TColor32 CombineColors(TColor32 X, TColor32 Y, TColor32 W) { return Gfx32BlendVector::CombineColors(X, Y, W); }
  static void CombineColorsInPlace(TColor32 X, TColor32& Y, TColor32 W) { Gfx32BlendVector::CombineColorsInPlace(X, Y, W); }
  static TColor32 BlendColors(TColor32 F, TColor32 B) { return Gfx32BlendVector::BlendColors(F, B); }
  static void BlendColorsInPlace(TColor32 F, TColor32& B) { Gfx32BlendVector::BlendColorsInPlace(F, B); }
  static TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M) { return Gfx32BlendVector::BlendColorsMaster(F, B, M); }
  static void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M) { Gfx32BlendVector::BlendColorsMasterInPlace(F, B, M); }
};

TEST(Blend, PlainVariantFollowsItsFormulaOnTheGrid) { CheckGrid<Plain>(&PlainExpected); }

TEST(Blend, VectorVariantFollowsItsFormulaOnTheGrid) { CheckGrid<Vector>(&VectorExpected); }

TEST(Blend, KnownValuesOfBothVariants) {
  // Two channels 200 mixed by 100: the plain form loses one to rounding.
  EXPECT_EQ(Gfx32BlendPlain::CombineColors(0xC8C8C8C8, 0xC8C8C8C8, 100), 0xC7C7C7C7u);
  EXPECT_EQ(Gfx32BlendVector::CombineColors(0xC8C8C8C8, 0xC8C8C8C8, 100), 0xC8C8C8C8u);
  // The vector form has no shortcut at 255: a little of Y stays.
  EXPECT_EQ(Gfx32BlendVector::CombineColors(0x00000000, 0xFFFFFFFF, 255), 0x01010101u);
  EXPECT_EQ(Gfx32BlendPlain::CombineColors(0x00000000, 0xFFFFFFFF, 255), 0x00000000u);
  EXPECT_EQ(Gfx32BlendVector::CombineColors(0x12345678, 0x9ABCDEF0, 0), 0x9ABCDEF0u);
  // Master blends: the plain variant leaves alpha 0, the vector one mixes it.
  uint32_t b = 0xFF000000;
  Gfx32BlendPlain::BlendColorsMasterInPlace(0x80FFFFFF, b, 255);
  EXPECT_EQ(b >> 24, 0u);
  b = 0xFF000000;
  Gfx32BlendVector::BlendColorsMasterInPlace(0x80FFFFFF, b, 255);
  EXPECT_EQ(b >> 24, 0xC0u);  // (128 * 127 + 255 * 129 + 128) shr 8
  // An opaque foreground under master 255 is mixed with weight 254.
  b = 0xFF000000;
  Gfx32BlendVector::BlendColorsMasterInPlace(0xFFFFFFFF, b, 255);
  EXPECT_EQ(b, 0xFFFDFDFDu);  // (255 * 254 + 128) shr 8 = 253
  // A transparent foreground never touches the background, whatever its colour.
  for (auto fn : {&Gfx32BlendPlain::BlendColorsInPlace, &Gfx32BlendVector::BlendColorsInPlace}) {
    b = 0x12345678;
    fn(0x00FFFFFF, b);
    EXPECT_EQ(b, 0x12345678u);
  }
}

// The row routines must equal the single-pixel routine on every pixel,
// whatever the count (the vector rows work in groups of four and eight
// pixels and in blocks of 64) and whatever mixture of transparent, opaque
// and partial pixels; both widths of the vector rows.
TEST(Blend, RowsEqualThePixelRoutines) {
  std::mt19937 rng(12345);
  std::vector<int> counts;
  for (int c = -1; c <= 21; ++c) counts.push_back(c);
  for (int c : {63, 64, 65, 71, 127, 128, 130, 200}) counts.push_back(c);
  const TBlendVariant before = BlendVariant();
  for (TBlendVariant variant : {bvPlain, bvVector, bvVectorWide}) {
    const bool vector = variant != bvPlain;
    SetBlendVariant(variant);  // the vector rows follow the table's width
    auto row = vector ? &Gfx32BlendVector::BlendRow : &Gfx32BlendPlain::BlendRow;
    auto rowM = vector ? &Gfx32BlendVector::BlendRowMaster : &Gfx32BlendPlain::BlendRowMaster;
    auto px = vector ? &Gfx32BlendVector::BlendColorsInPlace : &Gfx32BlendPlain::BlendColorsInPlace;
    auto pxM = vector ? &Gfx32BlendVector::BlendColorsMasterInPlace : &Gfx32BlendPlain::BlendColorsMasterInPlace;
    for (int count : counts) {
      for (int trial = 0; trial < 12; ++trial) {
        const size_t n = 208;
        std::vector<uint32_t> src(n), dst(n);
        for (size_t i = 0; i < n; ++i) {
          uint32_t c = rng();
          const uint32_t kind = rng() % 4;  // favour the shortcut alphas
          if (kind == 0) c &= 0x00FFFFFF;
          if (kind == 1) c |= 0xFF000000;
          // Whole blocks of one kind: all transparent, all opaque, or the
          // first block transparent and the second opaque.
          if (trial == 0 || (trial == 2 && i < 64)) c &= 0x00FFFFFF;
          if (trial == 1 || (trial == 2 && i >= 64 && i < 128)) c |= 0xFF000000;
          src[i] = c;
        }
        for (auto& c : dst) c = rng();
        const uint32_t M = trial == 3 ? 255 : trial == 4 ? 0 : rng() % 256;
        auto expected = dst, expectedM = dst;
        for (int i = 0; i < count; ++i) {
          px(src[i], expected[i]);
          pxM(src[i], expectedM[i], M);
        }
        auto got = dst, gotM = dst;
        row(src.data(), got.data(), count);
        rowM(src.data(), gotM.data(), count, M);
        ASSERT_EQ(got, expected) << "variant=" << variant << " count=" << count << " trial=" << trial;
        ASSERT_EQ(gotM, expectedM) << "variant=" << variant << " count=" << count << " M=" << M;
      }
    }
  }
  SetBlendVariant(before);
}

TEST(Blend, TableFollowsTheSelectedVariant) {
#if defined(__x86_64__)
  EXPECT_TRUE(MMXActive) << "x86-64 always has the vector routines";
#endif
  const TBlendVariant initial = BlendVariant();
  EXPECT_EQ(SetBlendVariant(bvPlain), bvPlain);
  EXPECT_FALSE(MMXActive);
  EXPECT_EQ(MMXAlphaTable, nullptr);
  EXPECT_EQ(CombineColors(0xC8C8C8C8, 0xC8C8C8C8, 100), 0xC7C7C7C7u);
  if (SetBlendVariant(bvVector) == bvVector) {
    EXPECT_TRUE(MMXActive);
    EXPECT_EQ(CombineColors(0xC8C8C8C8, 0xC8C8C8C8, 100), 0xC8C8C8C8u);
    ASSERT_NE(MMXAlphaTable, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MMXAlphaTable) % 8, 0u);
    EXPECT_EQ(MMXAlphaTable[4 * 77 + 2], 77);
    EXPECT_EQ(MMXBias[0], 128);
    EXPECT_EQ(MMXBias[3], 128);
  }
  SetBlendVariant(initial);
}

}  // namespace blendtest_cpp
