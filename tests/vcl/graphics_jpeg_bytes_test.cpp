// TJPEGImage saving: the file is byte for byte what libjpeg-turbo makes of
// the same pixels with the same settings, for colour and grey bitmaps with
// padded bottom-up rows, grey and progressive output, and files larger than
// the encoder's first output block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Jpeg.h"
#include "tests/support/JpegCompress.h"

#include <jpeglib.h>

namespace graphics_jpeg_bytes_test {

using Bytes = std::vector<uint8_t>;

struct Settings {
  int quality;
  bool greyOutput;
  bool progressive;
};

// libjpeg-turbo's own encode of top-down, tightly packed rows (blue, green,
// red, or one grey byte a pixel).
Bytes DirectEncode(const Bytes& rows, int w, int h, bool greyInput, const Settings& s) {
  const size_t rowBytes = size_t(w) * (greyInput ? 1 : 3);
  return vtest::JpegCompress(
      w, h, greyInput ? 1 : 3, greyInput ? JCS_GRAYSCALE : JCS_EXT_BGR,
      [&](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, s.quality, TRUE);
        if (s.greyOutput && !greyInput) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
        if (s.progressive) jpeg_simple_progression(&cinfo);
      },
      [&](int y) { return const_cast<JSAMPROW>(&rows[size_t(y) * rowBytes]); });
}

// Smooth ramps with some noise, or noise only (which takes more room than
// the encoder's first guess of the file's size).
Bytes Pixels(int w, int h, int channels, bool noiseOnly, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes px(size_t(w) * size_t(h) * size_t(channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const unsigned noise = rng() & (noiseOnly ? 255 : 15);
        px[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)] =
            uint8_t(noiseOnly ? noise : (x * 7 + y * (c + 2) * 3 + noise) & 255);
      }
  return px;
}

// The headers of an 8-bit BMP file with the 256 greys as its colour table.
Bytes GreyBmpHeader(int w, int h) {
  Bytes f(14 + 40 + 1024, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, uint32_t(f.size() + size_t((w + 3) & ~3) * size_t(h)));
  put32(10, uint32_t(f.size()));
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1;
  f[28] = 8;
  put32(46, 256);
  for (size_t i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = uint8_t(i);
  return f;
}

}  // namespace graphics_jpeg_bytes_test

TEST(JpegBytes, SavedFilesEqualTheLibrarysOwnEncodeOfTheSameRows) {
  using namespace graphics_jpeg_bytes_test;
  struct Case {
    const char* name;
    TPixelFormat pf;  // pf24bit, pf32bit, or pf8bit with a grey palette
    int w, h;
    bool noiseOnly;
    Settings s;
  };
  const Case cases[] = {
      {"24-bit, padded rows", pf24bit, 37, 23, false, {90, false, false}},
      {"24-bit noise past the first block", pf24bit, 400, 300, true, {100, false, false}},
      {"24-bit to grey", pf24bit, 33, 20, false, {90, true, false}},
      {"24-bit progressive", pf24bit, 64, 48, false, {85, false, true}},
      {"32-bit", pf32bit, 19, 13, false, {90, false, false}},
      {"grey, padded rows", pf8bit, 41, 17, false, {75, false, false}},
      {"grey noise past the first block", pf8bit, 601, 400, true, {100, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool grey = c.pf == pf8bit;
    const int inBytes = grey ? 1 : c.pf == pf32bit ? 4 : 3;
    const Bytes px = Pixels(c.w, c.h, inBytes, c.noiseOnly, uint32_t(c.w * 1000 + c.h));
    TBitmap bmp;
    if (grey) {
      TMemoryStream bmpFile;
      const Bytes head = GreyBmpHeader(c.w, c.h);
      bmpFile.WriteBuffer(head.data(), int64_t(head.size()));
      bmpFile.SetSize(int64_t(head.size()) + int64_t((c.w + 3) & ~3) * c.h);
      bmpFile.SetPosition(0);
      bmp.LoadFromStream(&bmpFile);
    } else {
      bmp.SetPixelFormat(c.pf);
      bmp.SetSize(c.w, c.h);
    }
    // The peer's rows: what the picture should read, without the alpha byte.
    Bytes rows;
    for (int y = 0; y < c.h; ++y) {
      auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < inBytes; ++k) {
          const uint8_t v = px[(size_t(y) * size_t(c.w) + size_t(x)) * size_t(inBytes) + size_t(k)];
          row[x * inBytes + k] = v;
          if (k < 3) rows.push_back(v);
        }
    }
    TJPEGImage jpg;
    jpg.Assign(&bmp);
    jpg.SetCompressionQuality(c.s.quality);
    jpg.SetGrayscale(c.s.greyOutput);
    jpg.SetProgressiveEncoding(c.s.progressive);
    TMemoryStream ms;
    jpg.SaveToStream(&ms);
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    const Bytes ours(p, p + ms.Size());
    const Bytes theirs = DirectEncode(rows, c.w, c.h, grey, c.s);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
    // The picture keeps the file it wrote: a second save gives it again.
    TMemoryStream again;
    jpg.SaveToStream(&again);
    EXPECT_EQ(again.Size(), ms.Size());
    EXPECT_EQ(jpg.GrayscaleFile(), grey || c.s.greyOutput);
  }
}
