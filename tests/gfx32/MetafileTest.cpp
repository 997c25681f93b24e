// Metafiles drawn into a TBitmap32, as the vector frames, the thumbnail
// tiles and the image library's import use them: through Assign (sized,
// drawn, alpha reset) and through the bitmap's own device context.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "gfx32/Gfx32.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinGdi.h"
#include "tests/support/MetafileBytes.h"
#include "tests/support/PictureLimits.h"
#include "tests/support/TestImage.h"

namespace metafiletest_cpp {

// A frame: a dark border a fifth of each side wide, a white centre.
void Frame(TMetafile& m, int w, int h) {
  m.SetWidth(w);
  m.SetHeight(h);
  TMetafileCanvas c(&m, HDC{});
  c.Brush()->SetColor(static_cast<TColor>(0x402010));
  c.FillRect(TRect(0, 0, w, h));
  c.Brush()->SetColor(clWhite);
  c.FillRect(TRect(w / 5, h / 5, w - w / 5, h - h / 5));
}

// The metafile stretched over a bitmap of w x h cleared to `under`.
void DrawOver(TBitmap32& b, TMetafile& m, int w, int h, TColor32 under) {
  b.SetSize(w, h);
  b.ClearWith(under);
  TCanvas c;
  c.SetHandle(b.DC());
  c.StretchDraw(TRect(0, 0, w, h), &m);
  c.SetHandle(HDC{});
}

}  // namespace metafiletest_cpp

using namespace metafiletest_cpp;

TEST(Bitmap32Metafile, AssignSizesAndLeavesUnpaintedPixelsOpaqueBlack) {
  TMetafile m;
  m.SetWidth(60);
  m.SetHeight(40);
  {
    TMetafileCanvas c(&m, HDC{});
    c.Brush()->SetColor(clRed);
    c.FillRect(TRect(10, 10, 30, 20));
  }
  TBitmap32 b;
  b.Assign(&m);
  ASSERT_EQ(b.Width(), 60);
  ASSERT_EQ(b.Height(), 40);
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(b.GetPixel(59, 39), 0xFF000000u);
  EXPECT_EQ(b.GetPixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(b.GetPixel(29, 19), 0xFFFF0000u);
  EXPECT_EQ(b.GetPixel(30, 19), 0xFF000000u);
  // A placeable Windows metafile comes in at the size its header gives.
  TMetafile w;
  w.LoadFromFile(vtest::TestDataPath("metafile/placeable.wmf"));
  TBitmap32 c;
  c.Assign(&w);
  EXPECT_EQ(c.Width(), 384);
  EXPECT_EQ(c.Height(), 288);
  EXPECT_EQ(c.GetPixel(100, 80), 0xFF0000FFu);  // the blue box
}

TEST(Bitmap32Metafile, CentreKeyStaysExactFromTinyToHuge) {
  TMetafile m;
  Frame(m, 170, 130);
  for (auto [w, h] : {std::pair{17, 13}, std::pair{171, 129}, std::pair{1001, 999}, std::pair{6000, 4000}}) {
    m.SetWidth(w);
    m.SetHeight(h);
    TBitmap32 b;
    b.Assign(&m);
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    EXPECT_EQ(b.GetPixel(w / 2, h / 2), 0xFFFFFFFFu) << w << "x" << h;
    EXPECT_EQ(b.GetPixel(1, 1), 0xFF102040u) << w << "x" << h;
  }
}

TEST(Bitmap32Metafile, UnpaintedPixelsShowWhatLiesUnder) {
  TMetafile m;
  m.SetWidth(40);
  m.SetHeight(30);
  {
    TMetafileCanvas c(&m, HDC{});
    c.Brush()->SetColor(clBlue);
    c.FillRect(TRect(10, 10, 20, 20));
  }
  // At twice the size the box covers [20, 40) x [20, 40): on white and on
  // black the renderings differ exactly outside it.
  TBitmap32 white, black, key;
  DrawOver(white, m, 80, 60, clWhite32);
  DrawOver(black, m, 80, 60, clBlack32);
  DrawOver(key, m, 80, 60, 0xFF030201);  // the framework colour $010203: red 3, green 2, blue 1
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool inside = x >= 20 && x < 40 && y >= 20 && y < 40;
      const bool differ = (white.GetPixel(x, y) & 0xFFFFFF) != (black.GetPixel(x, y) & 0xFFFFFF);
      wrong += differ == inside;
      wrong += !inside && key.GetPixel(x, y) != 0xFF030201u;
      wrong += inside && (key.GetPixel(x, y) & 0xFFFFFF) != 0x0000FFu;
    }
  EXPECT_EQ(wrong, 0);
}

// Bands of rows Top .. Bottom - 1 drawn at row At of a 67-row bitmap,
// against the same rows of one whole W x H drawing, for the picture
// stretched over the whole bitmap and partly off its edges: the band's
// rows equal, the bitmap's other rows untouched.
struct TBandCase {
  int Top, Bottom, At;
};
void ExpectBandsAreTheWholeDrawingsRows(TMetafile& m, int W, int H, std::initializer_list<TBandCase> Cases) {
  constexpr TColor32 kUntouched = 0x12345678u;
  for (const TRect& onto : {TRect(0, 0, W, H), TRect(-9, 13, W + 5, H - 4)}) {
    // Unpainted pixels (outside a picture drawn off the edge) stay as they
    // were on both sides.
    TBitmap32 whole;
    whole.SetSize(W, H);
    whole.ClearWith(kUntouched);
    TCanvas wc;
    wc.SetHandle(whole.DC());
    m.Draw(&wc, onto);
    wc.SetHandle(HDC{});
    for (const TBandCase& c : Cases) {
      SCOPED_TRACE("rows " + std::to_string(c.Top) + ".." + std::to_string(c.Bottom) + " at " + std::to_string(c.At) +
                   " onto " + std::to_string(onto.Left) + "," + std::to_string(onto.Top));
      TBitmap32 band;
      band.SetSize(W, 67);
      band.ClearWith(kUntouched);
      TCanvas bc;
      bc.SetHandle(band.DC());
      m.DrawRows(&bc, onto, H, c.Top, c.Bottom, c.At);
      bc.SetHandle(HDC{});
      for (int y = 0; y < band.Height(); ++y) {
        const bool drawn = y >= c.At && y < c.At + c.Bottom - c.Top;
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(band.GetPixel(x, y), drawn ? whole.GetPixel(x, c.Top + y - c.At) : kUntouched) << x << "," << y;
      }
    }
  }
}

TEST(Bitmap32Metafile, RowsDrawnIntoABandAreTheWholeDrawingsRows) {
  // Every pixel painted: a hatched ground (its pattern follows the whole
  // picture's rows), an ellipse, a slanted polygon and a rounded box, all
  // with edges between pixel centres once stretched.
  TMetafile m;
  m.SetWidth(90);
  m.SetHeight(70);
  {
    TMetafileCanvas c(&m, HDC{});
    c.Pen()->SetStyle(psClear);
    c.Brush()->SetColor(clYellow);
    c.FillRect(TRect(0, 0, 90, 70));
    c.Brush()->SetColor(clNavy);
    c.Brush()->SetStyle(bsDiagCross);
    c.FillRect(TRect(0, 0, 90, 70));
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clRed);
    c.Ellipse(7, 5, 61, 47);
    c.Brush()->SetColor(clGreen);
    c.Polygon({TPoint(3, 66), TPoint(88, 30), TPoint(50, 69)});
    c.Brush()->SetColor(clWhite);
    c.RoundRect(40, 12, 83, 58, 17, 11);
  }
  ExpectBandsAreTheWholeDrawingsRows(m, 173, 131, {{0, 17, 0}, {17, 64, 3}, {64, 130, 0}, {130, 131, 66}});
}

TEST(Bitmap32Metafile, RowsDrawnIntoABandKeepThePicturesClipGradientAndBrushOrigin) {
  // A vertical gradient over the whole picture; then, through a clip of a
  // box less a hole (the picture's own clip, which the band's rows narrow
  // further), a hatched ground from a moved brush origin and an ellipse
  // reaching past the picture's bottom.
  TMetafile m;
  m.SetWidth(80);
  m.SetHeight(60);
  {
    TMetafileCanvas c(&m, HDC{});
    const HDC h = c.Handle();
    c.Pen()->SetStyle(psClear);
    TRIVERTEX v[2] = {{0, 0, 0xFF00, 0x2000, 0x1000, 0}, {80, 60, 0x1000, 0x8000, 0xF000, 0}};
    GRADIENT_RECT g{0, 1};
    GradientFill(h, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
    IntersectClipRect(h, 5, 7, 71, 53);
    ExcludeClipRect(h, 30, 20, 45, 41);
    SetBrushOrgEx(h, 3, 5, nullptr);
    c.Brush()->SetColor(clNavy);
    c.Brush()->SetStyle(bsDiagCross);
    c.FillRect(TRect(0, 0, 80, 60));
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clRed);
    c.Ellipse(-10, 25, 60, 75);
  }
  ExpectBandsAreTheWholeDrawingsRows(m, 157, 119, {{0, 23, 0}, {23, 61, 5}, {61, 119, 0}, {118, 119, 40}});
}

// A large picture is drawn by Assign in bands of rows, each made opaque
// as it is played: the pixels are those of one play over black (or, on a
// bitmap of the same size, over what it held) followed by an opaque alpha,
// for a picture of shapes alone (written opaque as they are drawn, a new
// picture written once) and one with a block fill (made opaque after). A
// flood fill reads rows beyond any band and keeps the picture played whole.
TEST(Bitmap32Metafile, AssignOfALargePictureIsOnePlayMadeOpaque) {
  constexpr int W = 1201, H = 1003;  // past the size drawn in bands, rows not a multiple of a band
  enum TGround { Shapes, Block, Flood };
  auto record = [](TMetafile& m, TGround Ground) {
    m.SetWidth(120);
    m.SetHeight(100);
    TMetafileCanvas c(&m, HDC{});
    c.Pen()->SetStyle(psClear);
    c.Brush()->SetColor(clNavy);
    c.Brush()->SetStyle(bsDiagCross);
    // A hatch that follows the whole picture's rows; a shape leaves the
    // last row and column to the ground under it.
    if (Ground == Shapes) c.Rectangle(0, 0, 120, 100);
    else c.FillRect(TRect(0, 0, 120, 100));
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clMaroon);
    c.Rectangle(2, 2, 40, 30);
    c.Rectangle(70, 10, 118, 20);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetColor(clBlue);
    c.Pen()->SetWidth(3);
    c.Brush()->SetColor(clRed);
    c.Ellipse(7, 5, 61, 97);
    c.Brush()->SetColor(clGreen);
    c.Polygon({TPoint(3, 96), TPoint(118, 3), TPoint(50, 99)});
    c.MoveTo(0, 50);
    c.LineTo(119, 2);
    c.Pen()->SetStyle(psClear);
    c.Brush()->SetColor(clWhite);
    c.Rectangle(80, 60, 110, 90);
    if (Ground == Flood) {
      // The white box (a few rows of a band at most) flooded through its
      // whole height.
      c.Brush()->SetColor(clYellow);
      c.FloodFill(95, 75, clWhite, fsSurface);
    }
  };
  for (TGround ground : {Shapes, Block, Flood}) {
    const bool flood = ground == Flood;
    SCOPED_TRACE(ground == Shapes ? "shapes alone" : ground == Block ? "with a block fill" : "with a flood fill");
    TMetafile m;
    record(m, ground);
    m.SetWidth(W);
    m.SetHeight(H);
    TBitmap32 whole;
    whole.SetSize(W, H);
    TCanvas c;
    c.SetHandle(whole.DC());
    m.Draw(&c, TRect(0, 0, W, H));
    c.SetHandle(HDC{});
    whole.ResetAlpha();
    TBitmap32 assigned;
    assigned.Assign(&m);
    ASSERT_EQ(assigned.Width(), W);
    ASSERT_EQ(assigned.Height(), H);
    size_t differ = 0, yellow = 0;
    int first = -1;
    for (int i = 0; i < W * H; ++i) {
      if (assigned.Bits()[i] != whole.Bits()[i]) {
        if (first < 0) first = i;
        ++differ;
      }
      yellow += whole.Bits()[i] == 0xFFFFFF00u;
    }
    EXPECT_EQ(differ, 0u) << "first at " << first % W << "," << first / W;
    if (flood) {
      EXPECT_GT(yellow, size_t(200 * 200));  // the fill reached over many bands' rows
    }
    // Onto a bitmap of that size holding pixels of every alpha.
    TBitmap32 held, under;
    for (TBitmap32* b : {&held, &under}) {
      b->SetSize(W, H);
      for (int i = 0; i < W * H; ++i) b->Bits()[i] = uint32_t(i) * 2654435761u;
    }
    c.SetHandle(under.DC());
    m.Draw(&c, TRect(0, 0, W, H));
    c.SetHandle(HDC{});
    under.ResetAlpha();
    held.Assign(&m);
    differ = 0;
    first = -1;
    for (int i = 0; i < W * H; ++i)
      if (held.Bits()[i] != under.Bits()[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "over a held picture, first at " << first % W << "," << first / W;
  }
}

TEST(Bitmap32Metafile, RowsOutsideThePictureOrTheBandAreRefused) {
  TMetafile m;
  Frame(m, 60, 40);
  TBitmap32 band;
  band.SetSize(60, 10);
  TCanvas bc;
  bc.SetHandle(band.DC());
  struct Case {
    int Height, Top, Bottom, At;
  };
  for (const Case& c : {Case{40, 5, 5, 0}, Case{40, -1, 5, 0}, Case{40, 35, 41, 0}, Case{40, 0, 10, 1},
                        Case{40, 0, 5, -1}})
    EXPECT_THROW(m.DrawRows(&bc, TRect(0, 0, 60, 40), c.Height, c.Top, c.Bottom, c.At), EInvalidGraphic)
        << c.Top << ".." << c.Bottom << " at " << c.At;
  bc.SetHandle(HDC{});
  // A bitmap stored bottom row first cannot hold the rows of a taller picture.
  TBitmap upward;
  upward.SetPixelFormat(pf32bit);
  upward.SetSize(60, 10);
  EXPECT_THROW(m.DrawRows(upward.Canvas(), TRect(0, 0, 60, 40), 40, 0, 10, 0), EInvalidGraphic);
}

// A picture file of a few bytes opened as the main window and the framing
// tools open pictures: a metafile that draws nothing is refused at any
// declared size, and one that draws is refused when its picture would pass
// the picture memory limit (forced small here), before any pixel is made.
TEST(Bitmap32Metafile, LoadFromFileBoundsWhatAMetafileDeclares) {
  using namespace vtest;
  struct Case {
    const char* Name;
    const char* File;
    std::string Bytes;
    const char* Error;  // a part of the message; nullptr: loaded
  };
  const Case cases[] = {
      {"placeable, no records, 4000 x 3000", "empty.wmf", WmfBytes(4000, 3000, 96, {}), "draws nothing"},
      {"placeable, state records only", "state.wmf", WmfBytes(4000, 3000, 96, {WmfSetBkColor(0xFF)}),
       "draws nothing"},
      {"enhanced, header and end only", "empty.emf", EmptyEmfBytes(4000, 3000), "draws nothing"},
      {"a rectangle on 4000 x 3000", "big.wmf", WmfBytes(4000, 3000, 96, {WmfRectangle(0, 0, 10, 10)}),
       "is too large to open: 4000 x 3000 pixels"},
      {"a rectangle on 300 x 200", "small.wmf", WmfBytes(300, 200, 96, {WmfRectangle(10, 10, 100, 50)}), nullptr},
  };
  AvailableMemory small(16 << 20);  // 8 MB a picture
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("gfx32_metafile_" + std::to_string(::getpid()) + c.File)).string();
    {
      TFileStream f(path, fmCreate);
      f.WriteBuffer(c.Bytes.data(), int64_t(c.Bytes.size()));
    }
    TBitmap32 b;
    b.SetSize(5, 4);
    std::string error;
    try {
      b.LoadFromFile(path);
    } catch (const EInvalidGraphic& e) {
      error = e.Message;
    }
    std::filesystem::remove(path);
    if (c.Error) {
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
      EXPECT_EQ(b.Width(), 5);
    } else {
      ASSERT_EQ(error, "");
      ASSERT_EQ(b.Width(), 300);
      ASSERT_EQ(b.Height(), 200);
      EXPECT_EQ(b.GetPixel(50, 30), 0xFFFFFFFFu);   // the white rectangle
      EXPECT_EQ(b.GetPixel(200, 100), 0xFF000000u);  // left alone
    }
  }
}
