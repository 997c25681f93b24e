// The component's metafile import of a large picture: drawn band by band
// straight into the work bitmap, the picture and its alpha channel are
// those of one whole drawing, and the import holds the picture once, never
// beside a second picture of its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/MetafileBytes.h"

namespace io_metafile_bands_test_cpp {

constexpr int kW = 4000, kH = 3000;

// The picture drawn whole, as it was imported before bands: the metafile
// played once over a 24-bit DIB of its size filled with Fill.
void DrawWhole(TMetafile& m, TColor Fill, TIEDibbitmap& Dib) {
  Dib.AllocateBits(m.Width(), m.Height(), 24);
  TCanvas canvas;
  canvas.SetHandle(Dib.DC);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Fill);
  canvas.FillRect(TRect(0, 0, Dib.Width(), Dib.Height()));
  canvas.Draw(0, 0, &m);
  canvas.SetHandle(HDC{});
}

TEST(MetafileImportBands, ABandedPictureIsTheWholeDrawing) {
  // Shapes across many bands' edges: a wide pen's diagonal, an ellipse, a
  // polygon, and a rectangle in the key colour (left transparent).
  TMetafile m;
  m.SetWidth(kW);
  m.SetHeight(kH);
  {
    TMetafileCanvas c(&m, HDC{});
    c.Pen()->SetColor(clNavy);
    c.Pen()->SetWidth(9);
    c.MoveTo(5, 5);
    c.LineTo(kW - 7, kH - 3);
    c.Brush()->SetColor(clYellow);
    c.Ellipse(300, 100, 3700, 2900);
    c.Brush()->SetColor(clGreen);
    c.Polygon({TPoint(2000, 40), TPoint(2600, 2900), TPoint(1000, 900), TPoint(3000, 900), TPoint(1400, 2900)});
    c.Pen()->SetStyle(psClear);
    c.Brush()->SetColor(static_cast<TColor>(0x010203));
    c.Rectangle(100, 1000, 900, 2000);
  }
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.SetBackground(clBlue);
  io.ImportMetafileGraphic(&m, -1, -1, true);
  ASSERT_FALSE(io.Aborting) << io.AbortMessage;
  ASSERT_EQ(b.Width(), kW);
  ASSERT_EQ(b.Height(), kH);
  ASSERT_TRUE(b.HasAlphaChannel());
  TIEDibbitmap colour, keyed;
  DrawWhole(m, clBlue, colour);
  DrawWhole(m, static_cast<TColor>(0x010203), keyed);
  int differ = 0, transparent = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < kH; ++y) {
    const auto* want = static_cast<const TIEColorTripleRec*>(colour.Scanline(y));
    const auto* key = static_cast<const TIEColorTripleRec*>(keyed.Scanline(y));
    const auto* got = static_cast<const TIEColorTripleRec*>(b.Scanline(y));
    const auto* alpha = static_cast<const uint8_t*>(b.AlphaChannel()->Scanline(y));
    for (int x = 0; x < kW; ++x) {
      const bool untouched = key[x].rgbtBlue == 1 && key[x].rgbtGreen == 2 && key[x].rgbtRed == 3;
      transparent += untouched;
      if (got[x] == want[x] && alpha[x] == (untouched ? 0 : 255)) continue;
      if (differ++ == 0) firstX = x, firstY = y;
    }
  }
  EXPECT_EQ(differ, 0) << "first at (" << firstX << ", " << firstY << ")";
  // Both kinds of pixel are there: the test compares something.
  EXPECT_GT(transparent, kW * kH / 20);
  EXPECT_LT(transparent, kW * kH / 2);
}

TEST(MetafileImportBands, AFewBytesDeclaringALargePictureHoldItOnce) {
  // A WMF file of a few dozen bytes declaring 6000 x 4000 pixels, with one
  // rectangle across the picture's middle rows, opened by name: the import
  // holds the 24-bit picture and its alpha channel, and no more than a
  // small part of another picture beside them.
  constexpr int kBigW = 6000, kBigH = 4000;
  const std::string path = ImagelibTestTempDir() + "declared.wmf";
  {
    const std::string bytes = vtest::WmfBytes(kBigW, kBigH, 96, {vtest::WmfRectangle(100, 1200, 5900, 2800)});
    ASSERT_LT(bytes.size(), 100u);
    TFileStream f(path, fmCreate);
    f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
  const size_t picture = size_t(IEBitmapRowLen(kBigW, 24, 32)) * kBigH;
  const size_t alpha = size_t(IEBitmapRowLen(kBigW, 8, 32)) * kBigH;
  TPictorIO io(nullptr);
  ResetPixelBlockPeak();
  const size_t before = PixelBlockBytesInUse();
  io.LoadFromFile(path);
  const size_t peak = PixelBlockBytesPeak() - before;
  std::remove(path.c_str());
  ASSERT_FALSE(io.Aborting) << io.AbortMessage;
  TIEBitmap& b = *io.WorkBitmap();
  ASSERT_EQ(b.Width(), kBigW);
  ASSERT_EQ(b.Height(), kBigH);
  // A picture kept in a file holds no pixel blocks of its own: then only
  // the bands count.
  if (b.Location() != ieFile) {
    EXPECT_GE(peak, picture + alpha);
  }
  EXPECT_LE(peak, picture + alpha + picture / 4) << "a picture of " << picture << " bytes";
  // The rectangle across the bands, opaque: its black outline on rows 1200
  // and 2799 and white inside; around it the background, transparent.
  for (int y : {1200, 2799}) {
    EXPECT_EQ(b.GetPixel24(3000, y), (TIEColorTripleRec{0, 0, 0})) << y;
    EXPECT_EQ(b.GetAlpha(3000, y), 255) << y;
  }
  for (int y = 1201; y < 2799; y += 7) {
    ASSERT_EQ(b.GetPixel24(3000, y), (TIEColorTripleRec{255, 255, 255})) << y;
    ASSERT_EQ(b.GetAlpha(3000, y), 255) << y;
  }
  for (const TPoint p : {TPoint(3000, 1199), TPoint(3000, 2800), TPoint(50, 2000), TPoint(5950, 2000)})
    EXPECT_EQ(b.GetAlpha(p.X, p.Y), 0) << p.X << ", " << p.Y;
}

}  // namespace io_metafile_bands_test_cpp
