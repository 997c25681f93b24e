// The selection and transparency mask and its exchange with image buffers.
#include <gtest/gtest.h>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

TEST(Mask, PixelsBoxAndFullFlag) {
  TIEMask m;
  m.AllocateBits(10, 4, 8);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.RowLen(), 12);
  EXPECT_GT(m.Scanline(0), m.Scanline(3));
  m.SetPixel(3, 2, 200);
  m.SetPixel(7, 1, 5);
  m.SetPixel(-1, 0, 9);  // outside: ignored
  EXPECT_EQ(m.GetPixel(3, 2), 200);
  EXPECT_EQ(m.GetPixel(20, 2), 0);
  EXPECT_EQ(m.X1, 3);
  EXPECT_EQ(m.X2, 7);
  EXPECT_EQ(m.Y1, 1);
  EXPECT_EQ(m.Y2, 2);
  m.SetPixel(7, 1, 0);  // writing 0 never shrinks the box
  EXPECT_EQ(m.X2, 7);
  m.SyncRect();
  EXPECT_EQ(m.X2, 3);
  m.Fill(255);
  EXPECT_TRUE(m.Full);
  EXPECT_EQ(m.FillRow(255, -5, 99, 9), 10);  // clamped to the last row
  EXPECT_TRUE(m.Full);
  m.SetPixel(0, 0, 254);
  EXPECT_FALSE(m.Full);
  m.SetPixel(0, 0, 255);
  EXPECT_FALSE(m.Full);
  m.SyncFull();
  EXPECT_TRUE(m.Full);
  m.Clear();
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_FALSE(m.Full);
}

TEST(Mask, ClearedOneBitMaskIsNotFullAndKeepsAlphaAlive) {
  TIEMask m;
  m.AllocateBits(10, 2, 1);
  m.Fill(255);
  EXPECT_TRUE(m.Full);
  m.Clear();
  EXPECT_FALSE(m.Full);
  TIEBitmap alpha;
  alpha.CopyFromTIEMask(&m);
  EXPECT_EQ(alpha.PixelFormat(), ie1g);
  EXPECT_FALSE(alpha.Full);
  // Exact full test: the 2 pixels after the whole bytes must be set, the padding is not looked at.
  m.FillRow(1, 0, 9, 0);
  m.FillRow(1, 0, 9, 1);
  m.SyncFull();
  EXPECT_TRUE(m.Full);
  m.SetPixel(9, 1, 0);
  EXPECT_FALSE(m.Full);
  m.SyncFull();
  EXPECT_FALSE(m.Full);
}

TEST(Mask, ResizeKeepsTheTopLeftPart) {
  TIEMask m;
  m.AllocateBits(6, 6, 8);
  m.SetPixel(1, 1, 7);
  m.SetPixel(5, 5, 9);
  m.Resize(3, 8);
  EXPECT_EQ(m.GetPixel(1, 1), 7);
  EXPECT_EQ(m.GetPixel(2, 5), 0);
  EXPECT_EQ(m.X2, 2);
  EXPECT_THROW(m.AllocateBits(2, 2, 4), EInvalidOperation);
}

TEST(Mask, ExchangeWithImageBuffers) {
  TIEMask m;
  m.AllocateBits(5, 2, 8);
  m.Fill(255);
  m.SetPixel(2, 1, 40);
  TIEBitmap b;
  b.MinFileSize = 0;
  b.CopyFromTIEMask(&m);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetPixel8(2, 1), 40);
  EXPECT_FALSE(b.Full);
  TIEMask back;
  b.CopyToTIEMask(&back);
  EXPECT_EQ(back.BitsPerPixel(), 8);
  EXPECT_EQ(back.GetPixel(2, 1), 40);
  // A colour image gives a mask of its grey levels on the mask's own 0..255 scale.
  TIEBitmap c(3, 1, ie24RGB);
  c.SetPixel24(1, 0, TIEColorTripleRec{255, 255, 255});
  c.SetPixel24(2, 0, TIEColorTripleRec{0, 0, 255});
  c.CopyToTIEMask(&back);
  EXPECT_EQ(back.GetPixel(0, 0), 0);
  EXPECT_EQ(back.GetPixel(1, 0), 255);
  EXPECT_EQ(back.GetPixel(2, 0), 53);  // red 255 * 21 div 100
  TIEBitmap f;
  f.CopyFromTIEMask(nullptr);  // nothing to fill
  EXPECT_TRUE(f.IsEmpty());
}

TEST(Mask, CopyBitmapThroughTheSelection) {
  TIEBitmap src(4, 1, ie24RGB), dst(4, 1, ie24RGB);
  src.Fill(clWhite);
  src.AlphaChannel()->Fill(100);
  TIEMask one;
  one.AllocateBits(4, 1, 1);
  one.SetPixel(1, 0, 1);
  one.CopyBitmap(&dst, &src, false, false, true);
  EXPECT_EQ(dst.GetPixel24(1, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_EQ(dst.GetPixel24(0, 0), (TIEColorTripleRec{0, 0, 0}));
  EXPECT_EQ(dst.GetAlpha(1, 0), 100);  // min(source alpha, 255)
  EXPECT_FALSE(dst.AlphaChannel()->Full);
  TIEMask soft;
  soft.AllocateBits(4, 1, 8);
  soft.SetPixel(2, 0, 128);
  soft.CopyBitmap(&dst, &src, false, false, false);
  EXPECT_EQ(dst.GetPixel24(2, 0).rgbtRed, 127);  // 0 + floor(128 x 255 / 256)
  // A destination holding only the box.
  TIEBitmap box(1, 1, ie24RGB);
  soft.CopyBitmap(&box, &src, true, false, false);
  EXPECT_EQ(box.GetPixel24(0, 0).rgbtRed, 127);
}

}  // namespace
