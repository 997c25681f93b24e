// Rectangles, fills, single pixels, and the exchange with framework bitmaps
// and DIB sections.
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

// Checks what pixels, alpha values and the Full flag hold after copies, fills, resizes and
// conversions, using small bitmaps whose results can be worked out by hand. The parameterized
// tests take a storage kind from GetParam(), hand it to PrepareStorage before Allocate, and must
// give the same results for each kind. The plain tests build their bitmaps directly and
// concentrate on formats, clamping and framework exchange. Colour triples are written blue, green,
// red, while TRGB48 values start with red.
class PixelStorage : public ::testing::TestWithParam<Storage> {};

TEST_P(PixelStorage, CopyRectToClipsToBothBuffers) {
  TIEBitmap src, dst;
  PrepareStorage(src, GetParam());
  PrepareStorage(dst, GetParam());
  src.Allocate(20, 4, ie8g);
  dst.Allocate(10, 3, ie8g);
  // Every pixel gets its own value, at most 19 + 60 = 79, so a wrong source column or row shows up
  // in the number read back.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x) src.SetPixel8(x, y, uint8_t(x + 20 * y));
  // A negative destination column starts the copy 5 columns further right in the source.
  src.CopyRectTo(&dst, 2, 1, -5, 0, 8, 10);
  // Source column 2 moves to 2 + 5 = 7 and the width shrinks from 8 to 3, so destination columns 0
  // to 2 receive source columns 7 to 9.
  EXPECT_EQ(dst.GetPixel8(0, 0), 7 + 20);
  EXPECT_EQ(dst.GetPixel8(2, 0), 9 + 20);
  EXPECT_EQ(dst.GetPixel8(3, 0), 0);       // past the shortened width
  EXPECT_EQ(dst.GetPixel8(0, 2), 7 + 60);  // rows clipped at the source's end
  // A destination outside the buffer copies nothing.
  TIEBitmap out(3, 3, ie8g);
  // Column 3 is the first one outside a bitmap 3 pixels wide.
  src.CopyRectTo(&out, 0, 0, 3, 0, 5, 5);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(out.GetPixel8(x, 0), 0);
}

// Source coordinates outside the source are clamped to its edge (the block
// keeps its place in the destination); a destination start past the
// destination's right or bottom edge copies nothing.
TEST(Pixels, CopyRectToClampsTheSourceAndNeverMovesPastTheDestination) {
  TIEBitmap src(6, 4, ie8g);
  // Values start at 1, so a 0 in the expected tables can only mean a destination pixel that was
  // not written.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) src.SetPixel8(x, y, uint8_t(10 * y + x + 1));
  // The two kinds of negative start differ. Source column -2 is clamped to 0 and the full width of
  // 3 is still copied, giving 1, 2, 3 from destination column 1. Destination column -2 instead
  // moves source column 1 to 3 and cuts the width from 4 to 2, giving 14 and 15.
  struct Case {
    int32_t srcX, srcY, dstX, dstY, width, height;
    uint8_t expected[3][5];
  } cases[] = {
      {-2, 0, 1, 0, 3, 1, {{0, 1, 2, 3, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},      // source column clamped to 0
      {0, -1, 0, 1, 2, 2, {{0, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {11, 12, 0, 0, 0}}},    // source row clamped to 0
      {7, 0, 2, 2, 3, 1, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 6, 0, 0}}},       // past the source: its last column
      {1, 1, -2, 0, 4, 2, {{14, 15, 0, 0, 0}, {24, 25, 0, 0, 0}, {0, 0, 0, 0, 0}}},  // negative destination shifts the source
      {0, 0, 0, -1, 2, 2, {{11, 12, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
      {0, 0, 4, 0, 2, 1, {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},       // the last column fits
      {0, 0, 5, 0, 2, 1, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},       // past the right edge: nothing
      {0, 0, 0, 3, 2, 1, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},       // past the bottom edge: nothing
  };
  for (const auto& c : cases) {
    TIEBitmap dst(5, 3, ie8g);
    dst.Fill(0);
    src.CopyRectTo(&dst, c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(dst.GetPixel8(x, y), c.expected[y][x])
            << "copy (" << c.srcX << "," << c.srcY << ") to (" << c.dstX << "," << c.dstY << ") at " << x << "," << y;
  }
}

// A copy inside one buffer reaches its rows in every storage, including a
// temporary file, where a row only persists when written back.
TEST_P(PixelStorage, CopyRectToWithinOneBuffer) {
  TIEBitmap b;
  PrepareStorage(b, GetParam());
  b.Allocate(8, 2, ie8g);
  for (int x = 0; x < 8; ++x) b.SetPixel8(x, 1, uint8_t(x + 1));
  // Source columns 0 to 2 of row 1 land in columns 4 to 6 of row 0, and the source row must stay
  // as it was.
  b.CopyRectTo(&b, 0, 1, 4, 0, 3, 1);
  EXPECT_EQ(RowBytes(b, 0)[4], 1);
  EXPECT_EQ(RowBytes(b, 0)[6], 3);
  EXPECT_EQ(RowBytes(b, 1)[7], 8);
}

TEST_P(PixelStorage, CopyRectToBetweenFormats) {
  TIEBitmap bits, colour, grey;
  PrepareStorage(bits, GetParam());
  PrepareStorage(colour, GetParam());
  bits.Allocate(16, 1, ie1g);
  colour.Allocate(4, 1, ie24RGB);
  grey.Allocate(4, 1, ie8g);
  IESetBit(bits.Scanline(0), 5, true);
  // The run starts at source bit 4, so the set bit 5 becomes destination column 1; set bits expand
  // to white and clear bits to black.
  bits.CopyRectTo(&colour, 4, 0, 0, 0, 4, 1);
  EXPECT_EQ(colour.GetPixel24(1, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_EQ(colour.GetPixel24(0, 0), (TIEColorTripleRec{0, 0, 0}));
  grey.Fill(9);
  grey.CopyRectTo(&colour, 0, 0, 0, 0, 4, 1);  // different formats: nothing
  EXPECT_EQ(colour.GetPixel24(2, 0).rgbtRed, 0);
  // 1-bit into 1-bit keeps the destination bits around the run.
  TIEBitmap dst(16, 1, ie1g);
  dst.Fill(1);
  TIEBitmap zero(16, 1, ie1g);
  // Bits 7 to 9 straddle the boundary between the first and second byte, so both bytes are only
  // partly overwritten.
  zero.CopyRectTo(&dst, 0, 0, 7, 0, 3, 1);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(IEGetBit(dst.Scanline(0), x), x < 7 || x > 9) << x;
}

TEST(Pixels, MergeAlphaKeepsTheLargerValue) {
  TIEBitmap a(4, 4, ie24RGB), b(4, 4, ie24RGB);
  a.AlphaChannel()->Fill(10);
  a.SetAlpha(1, 1, 200);
  b.AlphaChannel()->Fill(50);
  a.MergeAlphaRectTo(&b, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(b.GetAlpha(0, 0), 50);
  EXPECT_EQ(b.GetAlpha(1, 1), 200);
  TIEBitmap c(4, 4, ie24RGB);
  a.MergeAlphaRectTo(&c, 0, 0, 0, 0, 4, 4);  // a missing alpha channel is opaque
  EXPECT_EQ(c.GetAlpha(1, 1), 255);
}

TEST_P(PixelStorage, ResizeCanvasAnchorsTheImage) {
  TIEBitmap b;
  PrepareStorage(b, GetParam());
  b.Allocate(4, 2, ie24RGB);
  for (int x = 0; x < 4; ++x) b.SetPixel24(x, 0, TIEColorTripleRec{uint8_t(x + 1), 0, 0});
  b.AlphaChannel()->Fill(100);
  // Horizontal anchor 1 centres the image: (14 - 4) / 2 = 5 new columns on each side, so the old
  // pixels sit in columns 5 to 8. The added area takes the background colour and alpha 255.
  b.ResizeCanvas(14, 2, clWhite, 255, 1, 0);
  EXPECT_EQ(b.Width(), 14);
  EXPECT_EQ(b.GetPixel24(4, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_EQ(b.GetPixel24(5, 0).rgbtBlue, 1);
  EXPECT_EQ(b.GetPixel24(8, 0).rgbtBlue, 4);
  EXPECT_EQ(b.GetPixel24(9, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  EXPECT_EQ(b.GetAlpha(5, 1), 100);
  // Shrinking with the right anchor keeps the right-hand part.
  b.ResizeCanvas(3, 1, clBlack, 0, 2, 0);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 1);
  EXPECT_EQ(b.GetPixel24(0, 0).rgbtRed, 255);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
}

TEST_P(PixelStorage, FillAndFillRect) {
  TIEBitmap b;
  PrepareStorage(b, GetParam());
  b.Allocate(5, 3, ie24RGB);
  b.Fill(clRed);
  EXPECT_EQ(b.GetPixel24(4, 2), (TIEColorTripleRec{0, 0, 255}));
  EXPECT_FALSE(b.Full);
  b.Fill(clWhite);
  EXPECT_TRUE(b.Full);
  // The corners are inclusive and clipped to the bitmap, so y from 1 to 1 paints exactly one row.
  b.FillRect(-3, 1, 100, 1, clBlue);
  EXPECT_EQ(b.GetPixel24(0, 1), (TIEColorTripleRec{255, 0, 0}));
  EXPECT_EQ(b.GetPixel24(0, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_TRUE(b.Full);  // FillRect leaves the flag alone
}

TEST(Pixels, FillPerFormat) {
  TIEBitmap f(10, 10, ie32f);
  // FillRect leaves a float bitmap unchanged, whereas Fill writes the value to it.
  f.FillRect(0, 0, 9, 9, 0.5);
  EXPECT_EQ(f.GetPixel32f(3, 3), 0.0f);
  f.Fill(0.5);
  EXPECT_EQ(f.GetPixel32f(3, 3), 0.5f);
  TIEBitmap a(3, 3, ie8g);
  a.IsAlphaChannel = true;
  a.Fill(255);
  EXPECT_TRUE(a.Full);
  // On a bitmap marked as an alpha channel, SetAlpha must clear that bitmap's own Full flag.
  a.SetAlpha(1, 1, 128);
  EXPECT_FALSE(a.Full);
  TIEBitmap w(2, 2, ie16g);
  w.Fill(65535);
  EXPECT_TRUE(w.Full);
  EXPECT_EQ(w.GetPixel16(1, 1), 65535);
  TIEBitmap c(2, 1, ieCMYK);
  c.Fill(clWhite);
  // White is all bytes at 255, so the CMYK channels are stored inverted: a higher value means less
  // ink.
  EXPECT_EQ(c.GetPixelCMYK(1, 0), 0xFFFFFFFFu);
  TIEBitmap l(2, 1, ieCIELab);
  l.Fill(clWhite);
  EXPECT_EQ(l.GetPixel24(1, 0), (TIEColorTripleRec{250, 0, 0}));
  TIEBitmap r(2, 1, ieRGB48);
  r.Fill(0x0000FF);
  // A full 8-bit channel must reach the 16-bit maximum of 65535; shifting 255 left by 8 would give
  // only 65280.
  EXPECT_EQ(r.GetPixel48(0, 0), (TIEBitmap::TRGB48{65535, 0, 0}));
  TIEBitmap bw(9, 1, ie1g);
  // Any non-zero value here counts as a set bit, so 3 fills the row and sets Full.
  bw.Fill(3);
  EXPECT_TRUE(bw.Full);
  bw.FillRect(2, 0, 4, 0, 0);
  EXPECT_FALSE(IEGetBit(bw.Scanline(0), 3));
  EXPECT_TRUE(IEGetBit(bw.Scanline(0), 5));
}

TEST(Pixels, SettersClearFullBelowTheMaximum) {
  TIEBitmap g(2, 1, ie8g);
  g.Fill(255);
  g.SetPixel8(0, 0, 255);
  EXPECT_TRUE(g.Full);
  g.SetPixel8(0, 0, 254);
  EXPECT_FALSE(g.Full);
  TIEBitmap f(1, 1, ie32f);
  f.Fill(1.0);
  // A float above 1.0 still counts as full; only a value below 1.0 clears the flag.
  f.SetPixel32f(0, 0, 2.0f);
  EXPECT_TRUE(f.Full);
  f.SetPixel32f(0, 0, 0.99f);
  EXPECT_FALSE(f.Full);
  TIEBitmap r(1, 1, ieRGB48);
  // The flag is set by hand so that the setter has something to clear; one channel a single step
  // below 65535 is enough.
  r.Full = true;
  r.SetPixel48(0, 0, {65535, 65535, 65534});
  EXPECT_FALSE(r.Full);
}

TEST(Pixels, GetPixelAsRGBReadsEveryFormat) {
  TIEBitmap b1(9, 1, ie1g);
  IESetBit(b1.Scanline(0), 8, true);
  EXPECT_EQ(b1.GetPixelAsRGB(8, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_EQ(b1.GetPixelAsRGB(7, 0), (TIEColorTripleRec{0, 0, 0}));
  TIEBitmap p(1, 1, ie8p);
  p.SetPaletteEntry(0, TIEColorTripleRec{1, 2, 3});
  EXPECT_EQ(p.GetPixelAsRGB(0, 0), (TIEColorTripleRec{1, 2, 3}));
  TIEBitmap w(1, 1, ie16g);
  w.SetPixel16(0, 0, 0x1234);
  // Only the high byte of a 16-bit grey survives, so 0x1234 gives 0x12 in all three channels.
  EXPECT_EQ(w.GetPixelAsRGB(0, 0), (TIEColorTripleRec{0x12, 0x12, 0x12}));
  TIEBitmap f(1, 1, ie32f);
  f.SetPixel32f(0, 0, 0.5f);
  // 0.5 * 255 = 127.5 is truncated, not rounded.
  EXPECT_EQ(f.GetPixelAsRGB(0, 0).rgbtRed, 127);
  TIEBitmap c(1, 1, ieCMYK);
  // The argument has red in its top byte, so 0x102030 comes back as red 0x10 and blue 0x30. This
  // is the reverse of the order Fill takes, where 0x0000FF is red.
  c.SetPixelCMYK(0, 0, IEConvertRGBToCMYK(0x102030));
  EXPECT_EQ(c.GetPixelAsRGB(0, 0), (TIEColorTripleRec{0x30, 0x20, 0x10}));
  TIEBitmap r(1, 1, ieRGB48);
  r.SetPixel48(0, 0, {0x1100, 0x2200, 0x33FF});
  // The low byte is dropped without rounding: 0x33FF gives 0x33, not 0x34.
  EXPECT_EQ(r.GetPixelAsRGB(0, 0), (TIEColorTripleRec{0x33, 0x22, 0x11}));
  TIEBitmap l(1, 1, ieCIELab);
  l.SetPixel24(0, 0, IERGB2CIELab(0x000000));
  EXPECT_EQ(l.GetPixelAsRGB(0, 0), (TIEColorTripleRec{0, 0, 0}));
}

// Framework bitmaps of every format into memory and framework storage.
TEST(Pixels, AssignFromFrameworkBitmaps) {
  TBitmap b16;
  b16.SetPixelFormat(pf16bit);
  b16.SetSize(2, 1);
  static_cast<uint16_t*>(b16.ScanLine(0))[0] = 0xFFFF;
  static_cast<uint16_t*>(b16.ScanLine(0))[1] = 0x07E0;
  TIEBitmap m;
  m.Assign(&b16);
  EXPECT_EQ(m.PixelFormat(), ie24RGB);
  // The 5-6-5 channels are shifted up without filling the low bits: 31 * 8 = 248 and 63 * 4 = 252,
  // so white does not reach 255.
  EXPECT_EQ(m.GetPixel24(0, 0), (TIEColorTripleRec{248, 252, 248}));
  EXPECT_EQ(m.GetPixel24(1, 0), (TIEColorTripleRec{0, 252, 0}));

  TBitmap b15;
  b15.SetPixelFormat(pf15bit);
  b15.SetSize(1, 1);
  static_cast<uint16_t*>(b15.ScanLine(0))[0] = 0x7C00;
  m.Assign(&b15);
  EXPECT_EQ(m.GetPixel24(0, 0), (TIEColorTripleRec{0, 0, 248}));

  TBitmap b32;
  b32.SetPixelFormat(pf32bit);
  b32.SetSize(2, 1);
  uint8_t* p = static_cast<uint8_t*>(b32.ScanLine(0));
  const uint8_t px[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  std::memcpy(p, px, 8);
  m.Assign(&b32);
  EXPECT_EQ(m.GetPixel24(1, 0), (TIEColorTripleRec{4, 5, 6}));
  EXPECT_FALSE(m.HasAlphaChannel());
  TIEBitmap v;
  v.SetLocation(ieTBitmap);
  v.Assign(&b32);  // every alpha byte 0: no alpha channel
  EXPECT_EQ(v.PixelFormat(), ie24RGB);
  EXPECT_EQ(v.GetPixel24(0, 0), (TIEColorTripleRec{1, 2, 3}));
  EXPECT_FALSE(v.HasAlphaChannel());
  // Byte 7 is the fourth byte of the second pixel. One non-zero alpha byte makes the whole channel
  // count, so the first pixel now reads as 0.
  p[7] = 90;
  v.Assign(&b32);
  ASSERT_TRUE(v.HasAlphaChannel());
  EXPECT_EQ(v.GetAlpha(1, 0), 90);
  EXPECT_EQ(v.GetAlpha(0, 0), 0);

  TBitmap b4;
  b4.SetPixelFormat(pf4bit);
  b4.SetSize(3, 1);
  // Each byte holds two pixels, high nibble first: 0x3C gives 3 and 12, and 0x90 gives 9 for the
  // third pixel.
  static_cast<uint8_t*>(b4.ScanLine(0))[0] = 0x3C;
  static_cast<uint8_t*>(b4.ScanLine(0))[1] = 0x90;
  m.Assign(&b4);
  EXPECT_EQ(m.PixelFormat(), ie8p);
  EXPECT_EQ(m.GetPixel8(0, 0), 3);
  EXPECT_EQ(m.GetPixel8(1, 0), 12);
  EXPECT_EQ(m.GetPixel8(2, 0), 9);

  TBitmap b8;
  b8.SetPixelFormat(pf8bit);
  b8.SetSize(2, 2);
  static_cast<uint8_t*>(b8.ScanLine(1))[1] = 77;
  TIEBitmap v8;
  v8.SetLocation(ieTBitmap);
  v8.Assign(&b8);
  EXPECT_EQ(v8.Location(), ieTBitmap);
  EXPECT_EQ(v8.GetPixel8(1, 1), 77);
  m.Assign(&b8);
  EXPECT_EQ(m.PixelFormat(), ie8p);
  EXPECT_EQ(m.GetPixel8(1, 1), 77);
}

TEST(Pixels, DibSectionsAndWorkBitmaps) {
  TIEDibbitmap d;
  // A format the DIB section does not accept leaves it empty, with ieNone and width 0.
  d.Allocate(10, 10, ie8g);
  EXPECT_EQ(d.PixelFormat(), ieNone);
  EXPECT_EQ(d.Width(), 0);
  d.Allocate(33, 2, ie1g);
  // 33 bits need 5 bytes, padded to a multiple of 4.
  EXPECT_EQ(d.RowLen(), 8);
  EXPECT_EQ(d.PixelFormat(), ie1g);
  // Rows are stored bottom-up, so row 0 has the higher address.
  EXPECT_GT(d.Scanline(0), d.Scanline(1));
  ASSERT_NE(d.DC, HDC{});
  // 0xA0 is binary 10100000; the leftmost pixel is the highest bit, so pixel 0 is set and pixel 1
  // is clear.
  static_cast<uint8_t*>(d.Scanline(0))[0] = 0xA0;
  TIEBitmap b;
  b.CopyFromTIEDibbitmap(&d);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(b.Width(), 33);
  EXPECT_TRUE(IEGetBit(b.Scanline(0), 0));
  EXPECT_FALSE(IEGetBit(b.Scanline(0), 1));
  TIEDibbitmap copy;
  copy.Assign(&d);
  EXPECT_EQ(static_cast<uint8_t*>(copy.Scanline(0))[0], 0xA0);

  TIEWorkBitmap w(0, 10, 24);
  EXPECT_EQ(w.Bits, nullptr);
  w.Allocate(5, 2, 24);
  void* bits = w.Bits;
  // 5 pixels of 3 bytes make 15, padded to 16.
  EXPECT_EQ(w.RowLen, 16);
  w.Allocate(5, 2, 24);
  // Allocating again with the same size and depth must keep the existing buffer.
  EXPECT_EQ(w.Bits, bits);
  EXPECT_EQ(static_cast<uint8_t*>(w.Scanline(0)) - static_cast<uint8_t*>(w.Scanline(1)), 16);
  w.Allocate(5, 2, 8);
  EXPECT_EQ(w.RowLen, 8);
}

// Each TEST_P above runs once per storage listed here; a further storage kind is covered only when
// added. The names become part of the test names, so they must be unique and contain only
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Storages, PixelStorage, ::testing::Values(Storage::Memory, Storage::File, Storage::VclBitmap),
                         [](const auto& info) { return std::string(StorageName(info.param)); });

}  // namespace
