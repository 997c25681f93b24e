// The nearest stretch (column table, row gather and row blend) against a
// straightforward walk: every destination pixel takes the source pixel at
// the truncated 16.16 position and goes through the per-pixel routine.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "gfx32/Gfx32_Blend.h"
#include "gfx32/Gfx32_Transforms.h"

namespace stretchnearestfasttest_cpp {

// Runs of transparent, opaque and partly transparent pixels, long enough
// for the row blend's skip and copy blocks.
std::unique_ptr<TBitmap32> RunsBitmap(int w, int h, uint32_t seed) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  std::mt19937 rng(seed);
  int i = 0;
  while (i < w * h) {
    const int kind = static_cast<int>(rng() % 3);
    const int len = 1 + static_cast<int>(rng() % 150);
    for (int k = 0; k < len && i < w * h; ++k, ++i) {
      const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
      b->Bits()[i] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
  return b;
}

// A * B / C rounded, for the non-negative values of the walk.
int64_t RoundedDiv(int64_t p, int64_t q) { return (2 * p + q) / (2 * q); }

void CustomCombine(TColor32 F, TColor32& B, TColor32 M) { B = (F ^ B) + M * 0x01010101u; }

// The walk of the stretch, one pixel at a time, on copies of the bitmaps.
void ReferenceStretch(TBitmap32& Dst, const TRect& DstRect, TBitmap32& Src, const TRect& SrcRect, TDrawMode Mode) {
  TRect C;
  if (!IntersectRects(C, DstRect, TRect(0, 0, Dst.Width(), Dst.Height()))) return;
  const TColor32 M = Src.MasterAlpha();
  if (Mode == dmBlend && M == 0) return;
  const int64_t SW = SrcRect.Width(), SH = SrcRect.Height(), DW = DstRect.Width(), DH = DstRect.Height();
  const int64_t X0 = RoundedDiv((C.Left - DstRect.Left) * SW * 65535, DW);
  const int64_t Y0 = RoundedDiv((C.Top - DstRect.Top) * SH * 65535, DH);
  const int64_t DX = (SW << 16) / DW, DY = (SH << 16) / DH;
  for (int32_t y = C.Top; y < C.Bottom; ++y) {
    const int32_t sy = static_cast<int32_t>((Y0 + (y - C.Top) * DY) >> 16) + SrcRect.Top;
    for (int32_t x = C.Left; x < C.Right; ++x) {
      const int32_t sx = static_cast<int32_t>((X0 + (x - C.Left) * DX) >> 16) + SrcRect.Left;
      const TColor32 F = Src.Bits()[sx + sy * Src.Width()];
      TColor32& B = Dst.Bits()[x + y * Dst.Width()];
      if (Mode == dmOpaque)
        B = F;
      else if (Mode == dmCustom)
        CustomCombine(F, B, M);
      else if (M == 255)
        BlendColorsInPlace(F, B);
      else
        BlendColorsMasterInPlace(F, B, M);
    }
  }
}

std::unique_ptr<TBitmap32> Copy(const TBitmap32& b) {
  auto c = std::make_unique<TBitmap32>();
  c->SetSize(b.Width(), b.Height());
  std::copy(b.Bits(), b.Bits() + b.Width() * b.Height(), c->Bits());
  c->SetMasterAlpha(b.MasterAlpha());
  return c;
}

// The first differing pixel, or "" when the bitmaps are equal.
std::string FirstDifference(const TBitmap32& a, const TBitmap32& b) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Bits()[x + y * a.Width()] != b.Bits()[x + y * b.Width()])
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

struct Variant {
  const char* name;
  TBlendVariant variant;
};

class StretchNearestFast : public ::testing::Test {
 protected:
  void TearDown() override {
    SelectBlendRoutines();
  }
};

TEST_F(StretchNearestFast, MatchesPerPixelWalkForScalesModesMastersAndClipping) {
  const Variant variants[] = {{"plain", bvPlain}, {"vector", bvVector}, {"vector wide", bvVectorWide}};
  struct Layout {
    int sw, sh;       // source size
    TRect srcRect;    // part of the source drawn
    double scale;     // destination size over source part size
    int dx, dy;       // destination rectangle origin (may lie outside)
  };
  const Layout layouts[] = {
      {200, 40, TRect(0, 0, 200, 40), 0.5, 3, 2},             // halving, inside
      {200, 40, TRect(0, 0, 200, 40), 0.37, -11, -3},         // clipped left and top
      {90, 30, TRect(5, 3, 85, 29), 1.6, 20, 30},             // enlarged, sub-rectangle, clipped right and bottom
      {120, 50, TRect(0, 0, 120, 50), 1.6, -25, -9},          // enlarged, clipped on every side
      {300, 17, TRect(10, 2, 290, 15), 0.37, 0, 0},           // odd steps on long rows
      {64, 64, TRect(1, 1, 63, 63), 0.5, 130, 50},            // only the top-left corner visible
  };
  const TDrawMode modes[] = {dmOpaque, dmBlend, dmCustom};
  const uint32_t masters[] = {255, 192, 128, 1};
  uint32_t seed = 1;
  for (const Variant& v : variants) {
    if (v.variant != bvPlain && !Gfx32BlendVector::Available()) continue;
    SetBlendVariant(v.variant);
    for (const Layout& l : layouts) {
      for (TDrawMode mode : modes) {
        for (uint32_t master : masters) {
          auto src = RunsBitmap(l.sw, l.sh, seed++);
          src->SetMasterAlpha(master);
          auto dst = RunsBitmap(150, 60, seed++);
          auto expected = Copy(*dst);
          const int w = static_cast<int>(l.srcRect.Width() * l.scale + 0.5);
          const int h = static_cast<int>(l.srcRect.Height() * l.scale + 0.5);
          const TRect dstRect(l.dx, l.dy, l.dx + w, l.dy + h);
          ReferenceStretch(*expected, dstRect, *src, l.srcRect, mode);
          if (mode == dmOpaque)
            StretchNearestOpaque(dst.get(), dstRect, src.get(), l.srcRect);
          else
            StretchNearestBlend(dst.get(), dstRect, src.get(), l.srcRect, mode, &CustomCombine);
          EXPECT_EQ(FirstDifference(*dst, *expected), "")
              << v.name << ", source " << l.sw << "x" << l.sh << ", scale " << l.scale << ", mode " << mode
              << ", master " << master;
        }
      }
    }
  }
}

// A bitmap stretched onto an overlapping part of itself reads the pixels
// already written earlier in the walk, as the per-pixel walk does: here each
// row is widened in place, so a row gathered before writing would differ.
TEST_F(StretchNearestFast, StretchOntoItselfFollowsTheWalkOrder) {
  const TDrawMode modes[] = {dmOpaque, dmBlend};
  for (TDrawMode mode : modes) {
    auto bmp = RunsBitmap(80, 40, 77);
    bmp->SetMasterAlpha(200);
    auto expected = Copy(*bmp);
    const TRect srcRect(0, 0, 50, 40), dstRect(3, 0, 83, 40);
    ReferenceStretch(*expected, dstRect, *expected, srcRect, mode);
    if (mode == dmOpaque)
      StretchNearestOpaque(bmp.get(), dstRect, bmp.get(), srcRect);
    else
      StretchNearestBlend(bmp.get(), dstRect, bmp.get(), srcRect, mode, nullptr);
    EXPECT_EQ(FirstDifference(*bmp, *expected), "") << "mode " << mode;
  }
}

}  // namespace stretchnearestfasttest_cpp
