// The row kernels of the bilinear stretch (the horizontal groups set up once
// per stretch, the four-pixel and single-pixel ends, the vertical pass) on
// random pictures of many sizes against the stretch's per-pixel definition,
// in every blend variant.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "gfx32/Gfx32_Transforms.h"
#include "tests/gfx32/BilinearDefinition.h"

namespace bilinearrowstest_cpp {

std::unique_ptr<TBitmap32> Noise(int w, int h, std::mt19937& rng) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  for (int i = 0; i < w * h; ++i) b->Bits()[i] = rng();
  return b;
}

// Random sizes, enlarging and shrinking each way, with sources one pixel
// wide or high, ratios just above one (where groups of eight pixels stop
// fitting eight columns), sub-rectangles of the source and destination
// rectangles reaching past the bitmap on any side.
TEST(BilinearRows, RandomPicturesEqualThePixelDefinition) {
  std::mt19937 rng(2026);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  const TBlendVariant was = BlendVariant();
  for (TBlendVariant variant : {bvPlain, bvVector, bvVectorWide}) {
    if (SetBlendVariant(variant) != variant) continue;
    for (int n = 0; n < 240; ++n) {
      // Source width: often 1, sometimes large enough for many groups.
      const int kind = n % 6;
      const int sw = kind == 0 ? 1 : kind == 1 ? pick(40, 160) : pick(2, 40);
      const int sh = n % 7 == 0 ? 1 : pick(2, 12);
      // Destination width: a ratio just above one, a large one, or any.
      const int dw = kind == 1 && n % 2 ? sw + pick(1, sw / 4 + 1) : pick(1, 4 * sw + 40);
      int dh = pick(1, 16);
      if (dw == sw && dh == sh) ++dh;  // equal sizes are a block transfer
      auto src = Noise(sw + 3, sh + 2, rng);
      const TRect S(pick(0, 3), pick(0, 2), 0, 0);
      const TRect srcRect(S.Left, S.Top, S.Left + sw, S.Top + sh);
      // The bitmap is smaller or larger than the rectangle, which may start
      // before its left or top edge.
      const int bw = pick(1, dw + 8), bh = pick(1, dh + 4);
      const TRect D(pick(-4, 4), pick(-2, 2), 0, 0);
      const TRect dstRect(D.Left, D.Top, D.Left + dw, D.Top + dh);
      const TDrawMode mode = n % 3 == 0 ? dmOpaque : n % 3 == 1 ? dmBlend : dmOpaque;
      src->SetMasterAlpha(n % 3 == 1 ? (n % 2 ? 140 : 255) : 255);
      auto dst = Noise(bw, bh, rng);
      TBitmap32 expected;
      expected.Assign(dst.get());
      StretchTransfer(dst.get(), dstRect, src.get(), srcRect, sfLinear, mode);
      gfx32test::BilinearPixelDefinition(expected, dstRect, *src, srcRect, mode);
      ASSERT_EQ(0, std::memcmp(dst->Bits(), expected.Bits(), static_cast<size_t>(bw) * bh * 4))
          << "variant " << variant << " case " << n << ": " << sw << "x" << sh << " to " << dw << "x" << dh
          << " in " << bw << "x" << bh << " at " << D.Left << "," << D.Top << " mode " << mode << " M "
          << src->MasterAlpha();
    }
  }
  SetBlendVariant(was);
}

}  // namespace bilinearrowstest_cpp
