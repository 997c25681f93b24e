// VxGIF::TGIFImage saving palette bitmaps: 1-, 4- and 8-bit bitmaps of odd
// widths whose colour tables fill only part of their depth, long enough for
// the code table to restart many times, read back through giflib.
#include <gtest/gtest.h>

#include <random>

#include "pictures/GifLzw.h"
#include "pictures/VxGIF.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/GifPeer.h"

namespace gif_save_test {

using Bytes = std::vector<uint8_t>;

// A BMP file of top-down indices (one byte each) at 1, 4 or 8 bits with a
// colour table of `colors` entries.
Bytes PaletteBmp(int bits, int w, int h, const Bytes& indices, const Bytes& rgb) {
  const size_t colors = rgb.size() / 3;
  const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
  const uint32_t offset = uint32_t(14 + 40 + 4 * colors);
  Bytes f(offset + stride * size_t(h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1;
  f[28] = uint8_t(bits);
  put32(46, uint32_t(colors));
  for (size_t i = 0; i < colors; ++i) {
    f[54 + 4 * i] = rgb[3 * i + 2];
    f[55 + 4 * i] = rgb[3 * i + 1];
    f[56 + 4 * i] = rgb[3 * i];
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &f[offset + size_t(h - 1 - y) * stride];
    for (int x = 0; x < w; ++x) {
      const unsigned v = indices[size_t(y) * size_t(w) + size_t(x)];
      if (bits == 8) row[x] = uint8_t(v);
      else if (bits == 4) row[x >> 1] = uint8_t(row[x >> 1] | ((x & 1) ? v : v << 4));
      else row[x >> 3] = uint8_t(row[x >> 3] | (v << (7 - (x & 7))));
    }
  }
  return f;
}

}  // namespace gif_save_test

TEST(VxGIFSave, PaletteBitmapsOfOddWidthsReadBackThroughGiflib) {
  using namespace gif_save_test;
  struct Case {
    int bits, width, height, colors;
  };
  // Sizes that restart the code table many times, end a row right at a
  // restart, or hold a single pixel; tables smaller than the depth.
  const Case cases[] = {{1, 1, 3, 2},      {1, 317, 301, 2}, {4, 1, 2049, 5}, {4, 333, 201, 16},
                        {8, 7, 3, 200},    {8, 1001, 61, 256}, {8, 2, 9000, 3}, {8, 1, 1, 1}};
  std::mt19937 rng(22);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.width << "x" << c.height << ", " << c.colors
                                    << " colours");
    // Runs of one index among noise: long strings and many short ones.
    Bytes idx(size_t(c.width) * size_t(c.height));
    for (size_t i = 0; i < idx.size();) {
      const size_t run = rng() % 4 == 0 ? 1 + rng() % 40 : 1;
      const uint8_t v = uint8_t(rng() % unsigned(c.colors));
      for (size_t k = 0; k < run && i < idx.size(); ++k) idx[i++] = v;
    }
    Bytes rgb(3 * size_t(c.colors));
    for (auto& v : rgb) v = uint8_t(1 + rng() % 255);
    TBitmap bmp;
    pictest::LoadFromBytes(bmp, PaletteBmp(c.bits, c.width, c.height, idx, rgb));
    VxGIF::TGIFImage gif;
    gif.Assign(&bmp);
    const Bytes file = pictest::SaveToBytes(gif);

    std::vector<vtest::GifPeerFrame> frames;
    ASSERT_TRUE(vtest::GifPeerDecode(file, frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, c.width);
    EXPECT_EQ(frames[0].height, c.height);
    ASSERT_EQ(frames[0].indices, idx);
    // The table has the bitmap's depth; entries the bitmap lacks are black.
    Bytes expect = rgb;
    expect.resize(3u << c.bits, 0);
    EXPECT_EQ(frames[0].palette, expect);

    // The raster kept by the picture is what the coder makes of the rows.
    Bytes raster;
    const TBitmapImage& image = bmp.Image();
    giflzw::EncodeGIFRaster(raster, image.Bits, c.width, c.height, c.bits, size_t(image.Stride), false, nullptr);
    TMemoryStream* kept = gif.Frames(0)->RasterItem->RasterData.get();
    const auto* p = static_cast<const uint8_t*>(kept->Memory());
    EXPECT_EQ(Bytes(p, p + kept->Size()), raster);
  }
}
