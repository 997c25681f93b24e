// The row work of the renderers: the vector mixes against the portable one
// and the per-pixel formula, the gathers against plain table look-ups, and
// the blended and opaque 24-bit and grey renderers at sizes where the wide
// copies and the fetching ahead run, for every storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/core/vuzevavir_RenderRows.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace render_rows_test_cpp {

// Compares the row mixes, the gathers and the renderer built for whole bitmaps with plain scalar
// arithmetic on seeded random bytes. The first two tests call the row functions directly on
// buffers; the last one draws through RenderToTIEBitmapEx and works out each destination pixel
// again from a copy taken beforehand. Both the mix test and the renderer test rest on this
// formula, whose floor rounds towards minus infinity: d 1, v 0 and weight 1 give 1 + floor(-1 /
// 256) = 0, where cutting towards zero would leave 1.
uint8_t MixRef(int d, int v, int a) { return uint8_t(d + int(std::floor(a * (v - d) / 256.0))); }

// Weights with long runs of 0 and of 255 beside random ones, so that whole
// vector blocks of weight 0 occur.
uint8_t WeightAt(TestRng& rng, size_t j) {
  // Bytes 0 to 39 get weight 0, 40 to 79 get 255, 80 to 159 are random, and at 160 the cycle
  // starts again. A run of 40 can hold a whole 32-byte block even when the block starts a few
  // bytes into it.
  const size_t run = (j / 40) % 4;
  return run == 0 ? 0 : run == 1 ? 255 : rng.Byte();
}

TEST(RenderRows, EveryMixLevelMatchesTheFormula) {
  TestRng rng(5);
  const size_t kMax = 200;
  // The 32 extra bytes take up the largest offset, 31, and still leave at least one byte behind
  // the longest row to show a write past its end.
  std::vector<uint8_t> d0(kMax + 32), v(kMax + 32), w(kMax + 32);
  for (int level = 0; level <= 2; ++level) {
    // Each count up to 70 is tried, which covers the possible remainders after a vector block,
    // then steps of 13 lead to exactly 200.
    for (size_t count = 0; count <= kMax; count += count < 70 ? 1 : 13) {
      for (size_t off : {size_t(0), size_t(1), size_t(7), size_t(31)}) {
        for (size_t j = 0; j < d0.size(); ++j) {
          d0[j] = rng.Byte();
          v[j] = rng.Byte();
          w[j] = WeightAt(rng, j);
        }
        // The mix writes over its destination, so d0 keeps the old bytes for the formula.
        std::vector<uint8_t> d = d0;
        if (!renderrows::MixRowAt(level, d.data() + off, v.data() + off, w.data() + off, count)) {
          ASSERT_EQ(d, d0) << "an unsupported level must leave the row alone";
          continue;
        }
        for (size_t j = 0; j < d.size(); ++j) {
          // Bytes before the offset and behind the count are compared too, and must be unchanged.
          const bool in = j >= off && j < off + count;
          ASSERT_EQ(int(d[j]), in ? int(MixRef(d0[j], v[j], w[j])) : int(d0[j]))
              << "level " << level << " count " << count << " offset " << off << " byte " << j;
        }
      }
    }
  }
  // Every pair of values at the weights where rounding could go astray.
  for (int level = 0; level <= 2; ++level)
    for (int a : {0, 1, 127, 128, 254, 255}) {
      // The index holds the pair: its low byte is the destination and its high byte the source, so
      // i = 0x1234 mixes 0x12 into 0x34.
      std::vector<uint8_t> dd(65536), vv(65536), ww(65536, uint8_t(a));
      for (int i = 0; i < 65536; ++i) {
        dd[size_t(i)] = uint8_t(i & 255);
        vv[size_t(i)] = uint8_t(i >> 8);
      }
      if (!renderrows::MixRowAt(level, dd.data(), vv.data(), ww.data(), dd.size())) continue;
      for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(int(dd[size_t(i)]), int(MixRef(i & 255, i >> 8, a))) << "level " << level << " weight " << a;
    }
}

TEST(RenderRows, GathersFollowTheColumnTable) {
  TestRng rng(11);
  for (int width : {1, 2, 5, 40, 97}) {
    // Exactly as long as the row, so that a read past it is caught.
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> src(3 * w), alpha(w), next(3 * w), nextAlpha(w);
    for (uint8_t& b : src) b = rng.Byte();
    // Nine transparent columns are followed by eighteen random ones, so the gathers meet weight 0
    // in runs as well as singly.
    for (size_t c = 0; c < alpha.size(); ++c) alpha[c] = (c / 9) % 3 == 0 ? 0 : rng.Byte();
    for (int n : {1, 2, 3, 36, 37, 38, 150}) {
      // Rising tables that end on the last column, and a shuffled one.
      for (int kind = 0; kind < 2; ++kind) {
        // For width 5 and n 3 the rising table is 0, 1, 4: 1 * 5 / 3 is cut to 1, and the last
        // entry is forced to the last column. The shuffled table may repeat columns and step
        // backwards.
        std::vector<int32_t> xs(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
          xs[size_t(i)] = kind == 0 ? (i == n - 1 ? width - 1 : int32_t(int64_t(i) * width / n))
                                    : int32_t(rng.Next() % uint32_t(width));
        // Worked out from this table, n and width, and handed to both 24-bit gathers along with
        // the same table.
        const int32_t wide = renderrows::WideGatherCount(xs.data(), n, width);
        // The next-row pointers must not change the result. Those rows stay all zero while the
        // source is random, so pixels taken from them by mistake would show.
        for (int ahead = 0; ahead < 2; ++ahead) {
          const uint8_t* nx = ahead ? next.data() : nullptr;
          const uint8_t* na = ahead ? nextAlpha.data() : nullptr;
          for (uint8_t cap : {uint8_t(0), uint8_t(100), uint8_t(255)}) {
            // The pixel buffers are exactly 3 * n bytes long. The weight buffers have one byte
            // more, which the checks do not look at.
            std::vector<uint8_t> pixels(3 * size_t(n), 0xEE), values(3 * size_t(n), 0xEE),
                weights(3 * size_t(n) + 1), weightsOnly(3 * size_t(n) + 1);
            renderrows::GatherPixels24(src.data(), xs.data(), n, wide, pixels.data(), nx);
            renderrows::GatherPixelsWeights24(src.data(), alpha.data(), xs.data(), n, wide, cap, values.data(),
                                              weights.data(), nx, na);
            renderrows::GatherWeights(alpha.data(), xs.data(), n, cap, weightsOnly.data(), na);
            for (int i = 0; i < n; ++i) {
              const int c = xs[size_t(i)];
              const uint8_t a = std::min(alpha[size_t(c)], cap);
              for (int k = 0; k < 3; ++k) {
                const size_t j = 3 * size_t(i) + size_t(k);
                ASSERT_EQ(pixels[j], src[3 * size_t(c) + size_t(k)]) << "width " << width << " n " << n << " i " << i;
                ASSERT_EQ(weights[j], a) << "width " << width << " n " << n << " i " << i;
                ASSERT_EQ(weightsOnly[j], a) << "width " << width << " n " << n << " i " << i;
                // With weight 0 a mix leaves the destination as it is, so the pixel value gathered
                // there is left open and not compared.
                if (a != 0) {
                  ASSERT_EQ(values[j], src[3 * size_t(c) + size_t(k)]) << "n " << n << " i " << i;
                }
              }
            }
          }
        }
      }
    }
  }
}

struct Px {
  uint8_t b, g, r;
};

// Spreads a grey sample over three channels. Other formats are read as three bytes a pixel, so
// this fits just the two formats the test below uses.
Px PixelAt(TIEBitmap& b, int x, int y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.Scanline(y));
  if (b.PixelFormat() == ie8g) return {p[x], p[x], p[x]};
  return {p[3 * x], p[3 * x + 1], p[3 * x + 2]};
}

// Renders a random source with alpha over a random destination through
// RenderToTIEBitmapEx and compares every destination byte with the formula:
// inside the drawn rectangle each channel is D + floor(a * (V - D) / 256)
// with a = min(clamped opacity, alpha), or V when nothing blends.
TEST(RenderRows, BlendedAndOpaqueRowsMatchThePerPixelFormula) {
  const int SW = 150, SH = 23;
  // In order: 1:1, reduced, enlarged and cut at the left, right and bottom of the 200 x 40
  // destination, and cut at the top.
  struct Zoom {
    int dx, dy, dw, dh;
  } zooms[] = {{0, 0, 150, 23}, {3, 2, 61, 9}, {-7, 1, 260, 58}, {5, -3, 140, 30}};
  for (Storage storage : {Storage::Memory, Storage::File, Storage::VclBitmap}) {
    for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
      if (storage == Storage::VclBitmap && pf != ie24RGB) continue;
      TIEBitmap src;
      PrepareStorage(src, storage);
      src.Allocate(SW, SH, pf);
      TestRng rng(uint32_t(pf) * 7 + uint32_t(storage));
      for (int y = 0; y < SH; ++y) {
        auto* p = static_cast<uint8_t*>(src.Scanline(y));
        for (int i = 0; i < src.RowLen(); ++i) p[i] = rng.Byte();
      }
      TIEBitmap* alpha = src.AlphaChannel();
      // Transparent strips 20 columns wide, shifted from row to row: row 0 has them at columns 0
      // to 19 and 60 to 79, row 1 at 40 to 59.
      for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) alpha->SetPixel8(x, y, (x / 20 + y) % 3 == 0 ? 0 : rng.Byte());
      // A channel marked full is not read, so the values above would have no effect.
      alpha->Full = false;
      for (const Zoom& z : zooms)
        for (bool useAlpha : {false, true})
          for (int opacity : {-5, 0, 1, 128, 254, 255, 300}) {
            TIEBitmap dest;
            PrepareStorage(dest, Storage::Memory);
            dest.Allocate(200, 40, ie24RGB);
            for (int y = 0; y < 40; ++y) {
              auto* p = static_cast<uint8_t*>(dest.Scanline(y));
              for (int i = 0; i < dest.RowLen(); ++i) p[i] = rng.Byte();
            }
            std::vector<std::vector<uint8_t>> before(40);
            for (int y = 0; y < 40; ++y) {
              const auto* p = static_cast<const uint8_t*>(dest.Scanline(y));
              before[size_t(y)].assign(p, p + dest.RowLen());
            }
            uint8_t** rows = nullptr;
            int32_t* xt = nullptr;
            int32_t* yt = nullptr;
            src.RenderToTIEBitmapEx(&dest, rows, xt, yt, nullptr, z.dx, z.dy, z.dw, z.dh, 0, 0, SW, SH, useAlpha,
                                    false, opacity, rfNone, true, iboCopy);
            const double rx = double(SW) / z.dw, ry = double(SH) / z.dh;
            // Opacity 300 without alpha is a plain copy, while opacity 255 with alpha still goes
            // through the mix, where even weight 255 need not reach the source value exactly.
            const bool blended = opacity < 255 || useAlpha;
            const int cap = std::clamp(opacity, 0, 255);
            for (int y = 0; y < 40; ++y) {
              const auto* p = static_cast<const uint8_t*>(dest.Scanline(y));
              for (int x = 0; x < 200; ++x) {
                const uint8_t* d0 = before[size_t(y)].data() + 3 * x;
                uint8_t expected[3] = {d0[0], d0[1], d0[2]};
                // A rectangle cut at the destination's left or top edge
                // starts its columns (rows) at the cut's source position.
                const int sx = z.dx < 0 ? int(std::trunc(-z.dx * rx)) : 0, sy = z.dy < 0 ? int(std::trunc(-z.dy * ry)) : 0;
                const int ox = std::max(z.dx, 0), oy = std::max(z.dy, 0);
                // Zoom 260 x 58 at -7 has 150 / 260 = 0.577 source columns a pixel. The cut starts
                // at trunc(7 * 0.577) = 4, so destination column 10 shows trunc(5.77 + 4) = 9.
                const int c = int(std::trunc((x - ox) * rx + sx)), r = int(std::trunc((y - oy) * ry + sy));
                if (x >= ox && y >= oy && x < z.dx + z.dw && y < z.dy + z.dh && c < SW && r < SH) {
                  const Px v = PixelAt(src, c, r);
                  const uint8_t vv[3] = {v.b, v.g, v.r};
                  const int a = std::min(cap, useAlpha ? int(alpha->GetPixel8(c, r)) : cap);
                  for (int k = 0; k < 3; ++k) expected[k] = blended ? MixRef(d0[k], vv[k], a) : vv[k];
                }
                for (int k = 0; k < 3; ++k)
                  ASSERT_EQ(int(p[3 * x + k]), int(expected[k]))
                      << StorageName(storage) << " format " << int(pf) << " zoom " << z.dw << "x" << z.dh << " alpha "
                      << useAlpha << " opacity " << opacity << " at " << x << "," << y << " channel " << k;
              }
            }
          }
    }
  }
}

}  // namespace render_rows_test_cpp
