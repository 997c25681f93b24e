// Colour reduction and pixel-format conversion of bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "components/VCLUtils.h"
#include "components/VxGraph.h"

namespace vxgraph_test {

// 24-bit rows of w x h from a colour function (r, g, b).
struct Rows24 {
  int w, h;
  size_t stride;
  // Starts as 24-bit pixels. The reducers take this buffer as their input and leave the 8-bit
  // indices in it, so a Rows24 serves for one reduction.
  std::vector<uint8_t> bytes;
  template <class F>
  Rows24(int width, int height, F f) : w(width), h(height), stride((size_t(width) * 3 + 3) & ~size_t(3)) {
    // Sized by the padded stride, so the bytes that round a row up to a multiple of four are zero:
    // 5 pixels take 15 bytes, padded to 16.
    bytes.assign(stride * size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t c = f(x, y);
        uint8_t* p = &bytes[size_t(y) * stride + 3 * size_t(x)];
        // Pixels are stored blue first, as in a Windows bitmap, while the colour function gives
        // 0xRRGGBB.
        p[2] = uint8_t(c >> 16);
        p[1] = uint8_t(c >> 8);
        p[0] = uint8_t(c);
      }
  }
  // Meaningful after a reduction: index rows have their own padded stride, shorter than the colour
  // rows. For a width of 5 it is 8 bytes, not 16.
  uint8_t Index(int x, int y) const { return bytes[size_t(y) * ((size_t(w) + 3) & ~size_t(3)) + size_t(x)]; }
};

// Palette entries are four bytes, blue first. The result is 0xRRGGBB, so it compares directly with
// what a Rows24 colour function returned.
uint32_t Entry(const uint8_t* pal, int i) { return (uint32_t(pal[4 * i + 2]) << 16) | (pal[4 * i + 1] << 8) | pal[4 * i]; }

}  // namespace vxgraph_test

using namespace vxgraph_test;

TEST(VxGraph, NearestLevelsPreferTheLowerOfTwo) {
  // Seven levels lie 42.5 apart, so 64 is 21 from both 43 and 85, and the tie goes down.
  EXPECT_EQ(vxgraph::NearestLevel(7, 64), 1);  // 43, not 85
  // Four levels are 0, 85, 170 and 255. The switch falls between 42 (42 from 0, 43 from 85) and
  // 43, where the distances are reversed.
  EXPECT_EQ(vxgraph::NearestLevel(4, 42), 0);
  EXPECT_EQ(vxgraph::NearestLevel(4, 43), 1);
  EXPECT_EQ(vxgraph::NearestLevel(8, 255), 7);
}

TEST(VxGraph, HistogramKeepsUpTo256ColoursExactly) {
  // 1200 pixels cycle through 200 colours. The largest, 199 * 0x010203, still fits in 24 bits, so
  // no two of them coincide.
  Rows24 rows(40, 30, [](int x, int y) { return uint32_t(((x + 40 * y) % 200) * 0x010203u); });
  std::vector<uint8_t> original = rows.bytes;
  uint8_t pal[1024];
  EXPECT_EQ(vxgraph::HistogramReduce(rows.bytes.data(), 40, 30, pal, 256), 200);
  Rows24 ref(40, 30, [](int x, int y) { return uint32_t(((x + 40 * y) % 200) * 0x010203u) & 0xFFFFFF; });
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(Entry(pal, rows.Index(x, y)), (uint32_t(((x + 40 * y) % 200) * 0x010203u)) & 0xFFFFFF);
  EXPECT_EQ(Entry(pal, 255), 0x808080u);  // unused entries are grey
}

TEST(VxGraph, HistogramKeepsTheMostFrequentAndMapsTheRestToTheNearest) {
  // 300 colours: 256 frequent ones (4 pixels each) and 44 rare ones (1 pixel).
  std::vector<uint32_t> pixels;
  for (int c = 0; c < 256; ++c)
    for (int k = 0; k < 4; ++k) pixels.push_back(uint32_t(c) << 8);  // greens
  for (int c = 0; c < 44; ++c) pixels.push_back(0xFF0000u | uint32_t(c * 5));  // reds with some blue
  const int w = int(pixels.size());
  Rows24 rows(w, 1, [&](int x, int) { return pixels[size_t(x)]; });
  uint8_t pal[1024];
  // The result counts the colours found, 300, not the 256 that fit into the palette.
  EXPECT_EQ(vxgraph::HistogramReduce(rows.bytes.data(), w, 1, pal, 256), 300);
  std::set<uint32_t> entries;
  for (int i = 0; i < 256; ++i) entries.insert(Entry(pal, i));
  for (int c = 0; c < 256; ++c) EXPECT_TRUE(entries.count(uint32_t(c) << 8)) << c;
  // A rare red maps to the green palette entry nearest to it.
  const uint32_t red = Entry(pal, rows.Index(w - 1, 0));
  // The last pixel is 0xFF00D7. The greens fill all 256 entries, so its entry can have neither red
  // nor blue.
  EXPECT_EQ(red & 0xFF00FFu, 0u);
}

TEST(VxGraph, HistogramWidensItsMasksWhenColoursOverflow) {
  // 2050 distinct colours differing only in the lowest blue bit and above.
  Rows24 rows(2050, 1, [](int x, int) { return uint32_t(x); });
  uint8_t pal[1024];
  const int found = vxgraph::HistogramReduce(rows.bytes.data(), 2050, 1, pal, 256);
  // Without the lowest blue bit, colours such as 0 and 1 become one, which alone would leave 1025
  // of the 2050.
  EXPECT_LT(found, 2050);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(pal[4 * i] & 1, 0) << i;  // blue lost its lowest bit first
}

TEST(VxGraph, MedianCutOfOneColour) {
  Rows24 rows(5, 5, [](int, int) { return 0x405060u; });
  uint8_t pal[1024];
  EXPECT_EQ(vxgraph::MedianCutQuantize(rows.bytes.data(), 5, 5, pal, 256), 1);
  // Four bits of each channel survive and the low four are set: 0x40, 0x50, 0x60 become 0x4F,
  // 0x5F, 0x6F.
  EXPECT_EQ(Entry(pal, 0), (uint32_t(4 * 16 + 15) << 16) | ((5 * 16 + 15) << 8) | (6 * 16 + 15));
  for (int i = 1; i < 256; ++i) ASSERT_EQ(Entry(pal, i), 0u);
  Rows24 dark(3, 3, [](int, int) { return 0x0A0B0Cu; });
  vxgraph::MedianCutQuantize(dark.bytes.data(), 3, 3, pal, 256);
  // Channels below 16 have no high bits left and give plain black, not 15.
  EXPECT_EQ(Entry(pal, 0), 0u);
}

TEST(VxGraph, MedianCutSplitsDistinctColoursApart) {
  // Red takes four values and blue sixteen, all differing in the upper four bits, so the coarser
  // precision merges none of the 64 colours.
  Rows24 rows(64, 1, [](int x, int) { return uint32_t((x % 4) * 0x500000 + (x / 4) * 0x10); });
  uint8_t pal[1024];
  const int n = vxgraph::MedianCutQuantize(rows.bytes.data(), 64, 1, pal, 256);
  EXPECT_EQ(n, 64);
  std::set<uint8_t> used;
  for (int x = 0; x < 64; ++x) used.insert(rows.Index(x, 0));
  EXPECT_EQ(used.size(), 64u);
}

TEST(VxGraph, FixedPalettes) {
  uint8_t pal[1024];
  Rows24 a(2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
  vxgraph::Truncate784(a.bytes.data(), 2, 1, pal);
  EXPECT_EQ(a.Index(0, 0), 0);
  // 7 * 8 * 4 levels make 224 entries, so white is the last one, 223, and grey filling starts at
  // 224.
  EXPECT_EQ(a.Index(1, 0), 223);
  EXPECT_EQ(Entry(pal, 223), 0xFFFFFFu);
  EXPECT_EQ(pal[4 * 224], 128);
  Rows24 b(1, 1, [](int, int) { return 0xFFFFFFu; });
  vxgraph::Truncate666(b.bytes.data(), 1, 1, pal);
  // Six levels per channel give 216 entries, with white last.
  EXPECT_EQ(b.Index(0, 0), 215);
  Rows24 c(3, 1, [](int, int) { return 0x8040C0u; });
  vxgraph::Tripel(c.bytes.data(), 3, 1, pal);
  // Neighbouring pixels keep red, green and blue in turn, cut to six bits and offset by 0, 64 and
  // 128: here 32, 80 and 176.
  EXPECT_EQ(c.Index(0, 0), 0x80 >> 2);
  EXPECT_EQ(c.Index(1, 0), 64 + (0x40 >> 2));
  EXPECT_EQ(c.Index(2, 0), 128 + (0xC0 >> 2));
  Rows24 d(1, 1, [](int, int) { return 0x336699u; });
  vxgraph::Grayscale(d.bytes.data(), 1, 1, pal);
  // The weights add up to 256, so white would stay 255. This colour gives 23664 >> 8 = 92.
  EXPECT_EQ(d.Index(0, 0), (77 * 0x33 + 150 * 0x66 + 29 * 0x99) >> 8);
}

namespace vxgraph_test {

std::unique_ptr<TBitmap> Bitmap(TPixelFormat pf, int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Canvas()->SetPixels(x, y, TColor(RGB(uint8_t(x * 40), uint8_t(y * 60), 90)));
  return b;
}

// The bit count sits 14 bytes into the info header, which follows the 14-byte file header. Its low
// byte is enough for values up to 24.
int BitCountOf(TMemoryStream* s) { return static_cast<const uint8_t*>(s->Memory())[28]; }

}  // namespace vxgraph_test

TEST(VxGraph, ConvertsBitmapsToBmpImages) {
  std::unique_ptr<TBitmap> rgb = Bitmap(pf24bit, 6, 4);
  // Fewer than 256 colours: the 8-bit image shows each pixel's own colour.
  std::unique_ptr<TMemoryStream> s(ConvertBitmapToDIBStream(rgb.get(), pf8bit, cmHistogram));
  ASSERT_EQ(BitCountOf(s.get()), 8);
  TBitmap back;
  back.LoadFromStream(s.get());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(back.Canvas()->Pixels(x, y), rgb->Canvas()->Pixels(x, y));
  // Colour counts choose the pixel format.
  const std::pair<int, int> counts[] = {{2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 24}};
  for (auto [colors, bits] : counts) {
    std::unique_ptr<TMemoryStream> c(ConvertBitmapToDIBStreamByColors(rgb.get(), colors));
    EXPECT_EQ(BitCountOf(c.get()), bits) << colors;
  }
  // The same format writes the bitmap itself, unless grey is asked for.
  std::unique_ptr<TBitmap> pal8 = Bitmap(pf8bit, 5, 3);
  std::unique_ptr<TMemoryStream> same(ConvertBitmapToDIBStream(pal8.get(), pf8bit, cmHistogram));
  TMemoryStream own;
  pal8->SaveToStream(&own);
  // Must stop the test on a mismatch, or the comparison below could read past the shorter stream.
  ASSERT_EQ(same->Size(), own.Size());
  EXPECT_EQ(std::memcmp(same->Memory(), own.Memory(), size_t(own.Size())), 0);
  std::unique_ptr<TMemoryStream> grey(ConvertBitmapToDIBStream(pal8.get(), pf8bit, cmGrayscale));
  const auto* g = static_cast<const uint8_t*>(grey->Memory());
  // The palette begins after 54 bytes of headers. Entry 77 having blue and red of 77 shows the
  // grey ramp.
  EXPECT_EQ(g[54 + 4 * 77], 77);
  EXPECT_EQ(g[54 + 4 * 77 + 2], 77);
}

TEST(VxGraph, UnsupportedFormatsStopWithTheNotImplementedMessage) {
  std::unique_ptr<TBitmap> rgb = Bitmap(pf24bit, 2, 2);
  std::string shown;
  SetMessageBoxHook([&](HWND, const std::string& text, const std::string&, UINT) {
    shown = text;
    return 1;
  });
  // The delete frees the stream should the call return instead of throwing.
  EXPECT_THROW(delete ConvertBitmapToDIBStream(rgb.get(), pf16bit, cmHistogram), EAbort);
  // The hook refers to a local string, so it has to be removed before the test ends.
  SetMessageBoxHook(nullptr);
  EXPECT_EQ(shown, SNotImplemented);
  TBitmap empty;
  EXPECT_THROW(delete ConvertBitmapToDIBStream(&empty, pf8bit, cmHistogram), EInvalidGraphic);
}

TEST(VCLUtils, MemoryAndRectangles) {
  const uint8_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 6};
  EXPECT_TRUE(MemoryBlocksEqual(a, b, 4));
  EXPECT_FALSE(MemoryBlocksEqual(a, b, 5));
  EXPECT_TRUE(MemoryBlocksEqual(a, b, 0));
  void* p = AllocGlobalBlock(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p)[15], 0);
  // Takes the pointer by reference and clears it.
  FreeGlobalBlock(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(AllocGlobalBlock(0), nullptr);
  const int w = GetSystemMetrics(SM_CXSCREEN);
  TRect r(-10, 5, 90, 50);
  FitRectToScreen(r);
  // The rectangle is moved, not clipped: 10 to the right, still 100 wide.
  EXPECT_EQ(r, TRect(0, 5, 100, 50));
  TRect wide(0, 0, w + 100, 10);
  FitRectToScreen(wide);
  // A rectangle wider than the screen cannot fit, and its left edge takes precedence.
  EXPECT_EQ(wide.Left, 0);
}

TEST(VCLUtils, MaskedStretchLeavesTheKeyColourOut) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(2, 1);
  src.Canvas()->SetPixels(0, 0, clFuchsia);
  src.Canvas()->SetPixels(1, 0, clBlue);
  TBitmap dst;
  dst.SetPixelFormat(pf24bit);
  dst.SetSize(4, 2);
  dst.Canvas()->Brush()->SetColor(clLime);
  dst.Canvas()->FillRect(TRect(0, 0, 4, 2));
  // Doubling both directions turns each source pixel into a 2 x 2 block: the left block is the key
  // colour and leaves the lime, the right one is blue.
  StretchBitmapRectTransparent(dst.Canvas(), 0, 0, 4, 2, TRect(0, 0, 2, 1), &src, clFuchsia);
  EXPECT_EQ(dst.Canvas()->Pixels(0, 0), clLime);
  EXPECT_EQ(dst.Canvas()->Pixels(1, 1), clLime);
  EXPECT_EQ(dst.Canvas()->Pixels(2, 0), clBlue);
  EXPECT_EQ(dst.Canvas()->Pixels(3, 1), clBlue);
}
