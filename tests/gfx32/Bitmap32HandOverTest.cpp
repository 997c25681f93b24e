// Pictures handed to a TBitmap32: a JPEG becomes its decoded pixels with
// opaque alpha, whether its decode is colour (24-bit) or grey (8-bit,
// palette); another TBitmap32 gives its pixel block over without a copy.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx32/Gfx32.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Jpeg.h"

namespace bitmap32handovertest_cpp {

// A JPEG of a W x H picture with a different colour in every pixel.
void MakeJpeg(TJPEGImage& Out, int32_t W, int32_t H, bool Grey) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(source.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      row[3 * x] = uint8_t(20 * x);
      row[3 * x + 1] = uint8_t(200 - 15 * y);
      row[3 * x + 2] = uint8_t(60 + 9 * x + 11 * y);
    }
  }
  TJPEGImage encoder;
  encoder.Assign(&source);
  encoder.SetGrayscale(Grey);
  encoder.SetCompressionQuality(95);
  TMemoryStream s;
  encoder.SaveToStream(&s);
  s.SetPosition(0);
  Out.LoadFromStream(&s);
}

TEST(Bitmap32Jpeg, AssignTakesTheDecodedPixelsWithOpaqueAlpha) {
  struct Case {
    int32_t W, H;
    bool Grey;
  } cases[] = {{1, 1, false}, {7, 5, false}, {33, 9, false}, {7, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + (c.Grey ? " grey" : ""));
    TJPEGImage jpeg;
    MakeJpeg(jpeg, c.W, c.H, c.Grey);
    TBitmap32 b;
    b.Assign(&jpeg);
    ASSERT_EQ(b.Width(), c.W);
    ASSERT_EQ(b.Height(), c.H);
    TBitmap* decoded = jpeg.Bitmap();
    ASSERT_EQ(decoded->PixelFormat(), c.Grey ? pf8bit : pf24bit);
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const TColor rgb = decoded->Canvas()->Pixels(x, y);
        const TColor32 want = 0xFF000000u | uint32_t(GetRValue(rgb)) << 16 | uint32_t(GetGValue(rgb)) << 8 |
                              GetBValue(rgb);
        ASSERT_EQ(b.GetPixel(x, y), want) << x << "," << y;
      }
    // The same as the picture holding the JPEG.
    TPicture picture;
    picture.SetGraphic(&jpeg);
    TBitmap32 fromPicture;
    fromPicture.Assign(&picture);
    EXPECT_TRUE(fromPicture.HasSameImage(&b));
  }
}


// TakeOver moves the pixel block itself: the taker draws through its own
// device context onto it, the source is empty and both are told.
TEST(Bitmap32TakeOver, MovesThePixelsAndLeavesTheSourceEmpty) {
  TBitmap32 source, taker;
  source.SetSize(4, 3);
  for (int32_t i = 0; i < 12; ++i) source.Bits()[i] = 0x80000000u + uint32_t(i);
  source.SetDrawMode(dmBlend);
  source.SetMasterAlpha(77);
  taker.SetSize(9, 9);
  int sourceChanges = 0, sourceResizes = 0, takerChanges = 0, takerResizes = 0;
  source.OnChange = [&](TObject*) { ++sourceChanges; };
  source.OnResize = [&](TObject*) { ++sourceResizes; };
  taker.OnChange = [&](TObject*) { ++takerChanges; };
  taker.OnResize = [&](TObject*) { ++takerResizes; };
  const TColor32* block = source.Bits();

  taker.TakeOver(&source);
  EXPECT_EQ(taker.Bits(), block);
  EXPECT_EQ(taker.Width(), 4);
  EXPECT_EQ(taker.Height(), 3);
  EXPECT_EQ(taker.BitmapInfo().bmiHeader.biWidth, 4);
  EXPECT_EQ(taker.BitmapInfo().bmiHeader.biHeight, -3);
  EXPECT_EQ(taker.GetPixel(3, 2), 0x8000000Bu);
  EXPECT_EQ(taker.DrawMode(), dmBlend);
  EXPECT_EQ(taker.MasterAlpha(), 77u);
  EXPECT_TRUE(source.Empty());
  EXPECT_EQ(source.Bits(), nullptr);
  EXPECT_FALSE(source.DC());
  EXPECT_EQ(source.Width(), 0);
  EXPECT_EQ(sourceChanges, 1);
  EXPECT_EQ(sourceResizes, 1);
  EXPECT_EQ(takerChanges, 1);
  EXPECT_EQ(takerResizes, 1);

  // The taker's device context draws on the block it took.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  RECT r{1, 1, 2, 2};
  FillRect(taker.DC(), &r, brush);
  DeleteObject(brush);
  EXPECT_EQ(taker.GetPixel(1, 1) & 0xFFFFFFu, 0x010203u);
  // The source works as a new bitmap again.
  source.SetSize(2, 2);
  source.Clear();
  EXPECT_EQ(source.GetPixel(1, 1), 0xFF000000u);
  EXPECT_EQ(taker.GetPixel(0, 0), 0x80000000u);
}

}  // namespace bitmap32handovertest_cpp
