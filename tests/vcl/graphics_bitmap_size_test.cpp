// A bitmap's size changes keep the pixels it had and make the new area
// white, in every whole-byte pixel format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/vcl/Graphics.h"

namespace graphics_bitmap_size_test {

struct FormatCase {
  TPixelFormat Format;
  int Bytes;                   // per pixel
  std::vector<uint8_t> White;  // the bytes of a white pixel
};

const FormatCase kFormats[] = {
    {pf8bit, 1, {}},  // the palette's white index, read from the bitmap
    {pf15bit, 2, {0xFF, 0x7F}},
    {pf16bit, 2, {0xFF, 0xFF}},
    {pf24bit, 3, {0xFF, 0xFF, 0xFF}},
    {pf32bit, 4, {0xFF, 0xFF, 0xFF, 0x00}},
};

// A byte that differs from pixel to pixel and from every white byte.
uint8_t Mark(int x, int y, int i) { return uint8_t(16 + 7 * x + 29 * y + i); }

// Rows of Bytes-per-pixel bitmaps: width 5 leaves padding in every format
// but 32-bit.
TEST(BitmapSize, GrowingKeepsThePixelsAndWhitensTheNewArea) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(int(f.Format));
    TBitmap b;
    b.SetPixelFormat(f.Format);
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      for (int x = 0; x < 5; ++x)
        for (int i = 0; i < f.Bytes; ++i) row[x * f.Bytes + i] = f.Format == pf8bit ? uint8_t(x + 3 * y) : Mark(x, y, i);
    }
    b.SetSize(8, 6);
    ASSERT_EQ(b.PixelFormat(), f.Format);
    std::vector<uint8_t> white = f.White;
    if (f.Format == pf8bit) {
      // The index whose colour is white.
      TBitmap probe;
      probe.SetPixelFormat(pf8bit);
      probe.SetSize(1, 1);
      white = {static_cast<uint8_t*>(probe.ScanLine(0))[0]};
      ASSERT_EQ(probe.Canvas()->Pixels(0, 0), clWhite);
    }
    for (int y = 0; y < 6; ++y) {
      const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
      for (int x = 0; x < 8; ++x)
        for (int i = 0; i < f.Bytes; ++i) {
          const bool kept = x < 5 && y < 3;
          const uint8_t want = kept ? (f.Format == pf8bit ? uint8_t(x + 3 * y) : Mark(x, y, i)) : white[size_t(i)];
          ASSERT_EQ(row[x * f.Bytes + i], want) << "pixel " << x << "," << y << " byte " << i;
        }
      // Padding after the last pixel stays zero, so saved files do not vary.
      const int used = 8 * f.Bytes, stride = (used + 3) / 4 * 4;
      for (int i = used; i < stride; ++i) ASSERT_EQ(row[i], 0) << "padding of row " << y;
    }
    EXPECT_EQ(b.Canvas()->Pixels(7, 5), clWhite);
    EXPECT_EQ(b.Canvas()->Pixels(6, 0), clWhite);
  }
}

// A new bitmap is white all over; shrinking keeps the top-left corner.
TEST(BitmapSize, NewBitmapsAreWhiteAndShrinkingKeepsTheCorner) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(int(f.Format));
    TBitmap b;
    b.SetPixelFormat(f.Format);
    b.SetSize(7, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(b.Canvas()->Pixels(x, y), clWhite) << x << "," << y;
    b.Canvas()->SetPixels(1, 1, clBlack);
    b.Canvas()->SetPixels(5, 3, clBlack);
    b.SetSize(3, 2);
    EXPECT_EQ(b.Canvas()->Pixels(1, 1), clBlack);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clWhite);
    b.SetSize(7, 4);
    EXPECT_EQ(b.Canvas()->Pixels(1, 1), clBlack);
    EXPECT_EQ(b.Canvas()->Pixels(5, 3), clWhite);
  }
}

}  // namespace graphics_bitmap_size_test
