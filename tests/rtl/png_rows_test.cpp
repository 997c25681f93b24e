// The PNG readers' row work: the vector filter reversal against the portable
// one, the portable one against a plain reading of the filter rules, and the
// row copies into the display bitmap, on rows of awkward widths held in
// buffers of exactly their size (so that the sanitizer sees any stray byte).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/rtl/PngRows.h"

namespace png_rows_test {

using Bytes = std::vector<uint8_t>;

const size_t kPixelCounts[] = {1, 2, 3, 15, 16, 17, 1001};

// Random bytes; every other row draws from the values where the predictors
// tie or wrap, so that the tie order and the carries are exercised.
Bytes RandomBytes(std::mt19937& rng, size_t n, bool edgeValues) {
  static const uint8_t edges[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  Bytes b(n);
  for (uint8_t& v : b) v = edgeValues ? edges[rng() % std::size(edges)] : uint8_t(rng());
  return b;
}

// The filter rules read plainly, byte by byte.
void ReferenceUnfilter(uint8_t type, Bytes& row, const Bytes& prior, size_t dist) {
  for (size_t i = 0; i < row.size(); ++i) {
    const uint8_t a = i >= dist ? row[i - dist] : 0, b = prior[i], c = i >= dist ? prior[i - dist] : 0;
    switch (type) {
      case 1: row[i] = uint8_t(row[i] + a); break;
      case 2: row[i] = uint8_t(row[i] + b); break;
      case 3: row[i] = uint8_t(row[i] + (a + b) / 2); break;
      case 4: row[i] = uint8_t(row[i] + pngrows::PaethPredict(a, b, c)); break;
      default: break;
    }
  }
}

TEST(PngRows, VectorUnfilterMatchesThePortableOne) {
  {
    Bytes probe(3, 1), above(3, 2);
    if (!pngrows::UnfilterRowVector(4, probe.data(), above.data(), 3, 3))
      GTEST_SKIP() << "no vector unfiltering on this processor";
  }
  std::mt19937 rng(22);
  for (size_t dist : {3, 4, 6, 8})
    for (size_t pixels : kPixelCounts)
      for (uint8_t type = 1; type <= 4; ++type)
        for (bool edges : {false, true}) {
          const size_t len = pixels * dist;
          const Bytes raw = RandomBytes(rng, len, edges), prior = RandomBytes(rng, len, edges);
          Bytes expected = raw, got = raw;
          pngrows::UnfilterRowPortable(type, expected.data(), prior.data(), len, dist);
          ASSERT_TRUE(pngrows::UnfilterRowVector(type, got.data(), prior.data(), len, dist));
          ASSERT_EQ(got, expected) << "filter " << int(type) << ", " << dist << " bytes a pixel, " << pixels
                                   << " pixels" << (edges ? ", edge values" : "");
        }
}

TEST(PngRows, UnfilterFollowsTheFilterRulesAtEveryDistance) {
  std::mt19937 rng(7);
  for (size_t dist : {1, 2, 3, 4, 6, 8})
    for (size_t len : {1, 2, 5, 16, 17, 48, 1001})
      for (uint8_t type = 0; type <= 5; ++type)
        for (bool edges : {false, true}) {
          const Bytes raw = RandomBytes(rng, len, edges), prior = RandomBytes(rng, len, edges);
          Bytes expected = raw, portable = raw, chosen = raw;
          ReferenceUnfilter(type, expected, prior, dist);
          pngrows::UnfilterRowPortable(type, portable.data(), prior.data(), len, dist);
          pngrows::UnfilterRow(type, chosen.data(), prior.data(), len, dist);
          ASSERT_EQ(portable, expected) << "portable, filter " << int(type) << ", distance " << dist << ", " << len;
          ASSERT_EQ(chosen, expected) << "filter " << int(type) << ", distance " << dist << ", " << len;
        }
}

TEST(PngRows, RowCopiesReverseTheSamplesAndSplitAlpha) {
  std::mt19937 rng(3);
  for (size_t pixels : kPixelCounts) {
    const Bytes rgb = RandomBytes(rng, 3 * pixels, false), rgba = RandomBytes(rng, 4 * pixels, false);
    Bytes bgr(3 * pixels), bgr2(3 * pixels), alpha(pixels);
    pngrows::RgbToBgr(rgb.data(), bgr.data(), pixels);
    pngrows::RgbaToBgrAlpha(rgba.data(), bgr2.data(), alpha.data(), pixels);
    for (size_t i = 0; i < pixels; ++i)
      for (size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(bgr[3 * i + k], rgb[3 * i + 2 - k]) << pixels << " pixels, pixel " << i;
        ASSERT_EQ(bgr2[3 * i + k], rgba[4 * i + 2 - k]) << pixels << " pixels, pixel " << i;
        ASSERT_EQ(alpha[i], rgba[4 * i + 3]) << pixels << " pixels, pixel " << i;
      }
  }
}

TEST(PngRows, SixteenBitRowCopiesSplitHighAndLowBytes) {
  std::mt19937 rng(16);
  for (size_t pixels : kPixelCounts) {
    const Bytes rgb = RandomBytes(rng, 6 * pixels, false), rgba = RandomBytes(rng, 8 * pixels, false);
    Bytes hi(3 * pixels), lo(3 * pixels), hi2(3 * pixels), lo2(3 * pixels), alpha(pixels);
    pngrows::Rgb16ToBgr(rgb.data(), hi.data(), lo.data(), pixels);
    pngrows::Rgba16ToBgrAlpha(rgba.data(), hi2.data(), lo2.data(), alpha.data(), pixels);
    for (size_t i = 0; i < pixels; ++i) {
      for (size_t k = 0; k < 3; ++k) {
        // Channel k of blue, green, red is sample 2 - k of red, green, blue.
        ASSERT_EQ(hi[3 * i + k], rgb[6 * i + 2 * (2 - k)]) << pixels << " pixels, pixel " << i;
        ASSERT_EQ(lo[3 * i + k], rgb[6 * i + 2 * (2 - k) + 1]) << pixels << " pixels, pixel " << i;
        ASSERT_EQ(hi2[3 * i + k], rgba[8 * i + 2 * (2 - k)]) << pixels << " pixels, pixel " << i;
        ASSERT_EQ(lo2[3 * i + k], rgba[8 * i + 2 * (2 - k) + 1]) << pixels << " pixels, pixel " << i;
      }
      ASSERT_EQ(alpha[i], rgba[8 * i + 6]) << pixels << " pixels, pixel " << i;
    }
  }
}

}  // namespace png_rows_test
