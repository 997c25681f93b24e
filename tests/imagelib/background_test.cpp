// Background styles and the wall paper.
#include <gtest/gtest.h>

#include "imagelib/core/pictorview.h"

namespace background_test_cpp {

// Checks IEDrawBackground by painting on small 24-bit bitmaps and reading single pixels back from
// their canvases. Area supplies a bitmap filled with one known colour, so a pixel that still has
// it was left untouched. Draw then paints over the whole bitmap with fixed values for the
// arguments that do not vary here. Expected colours come from a reference drawn with plain canvas
// calls or from positions worked out by hand.
std::unique_ptr<TBitmap> Area(int w, int h, TColor fill) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(fill);
  b->Canvas()->FillRect(TRect(0, 0, w, h));
  return b;
}

// With withBitmap false only the bitmap argument becomes null; the canvas still belongs to b, so
// the result can be read from it.
void Draw(TBitmap* b, TIEBackgroundStyle style, TColor c, TRect image = TRect(0, 0, 0, 0), TPicture* wall = nullptr,
          TIEWallPaperStyle ws = iewoNormal, bool withBitmap = true) {
  IEDrawBackground(TComponentState{}, b->Canvas(), withBitmap ? b : nullptr, style, c, 0, 0, b->Width(), b->Height(),
                   image.Left, image.Top, image.Right, image.Bottom, 16, bsSolid, clBlue, wall, ws);
}

TEST(Background, HatchesAreTheDrawingLayersAndTransparent) {
  const TIEBackgroundStyle styles[] = {iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross,
                                      iebsDiagCross};
  // Paired with styles by index: a new entry needs its partner here and a higher loop bound.
  const TBrushStyle brushes[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  for (int i = 0; i < 6; ++i) {
    auto ours = Area(40, 30, clWhite);
    Draw(ours.get(), styles[i], clRed);
    auto ref = Area(40, 30, clWhite);
    ref->Canvas()->Brush()->SetColor(clRed);
    ref->Canvas()->Brush()->SetStyle(brushes[i]);
    // GDI paints the gaps of a hatch brush in the background colour unless the mode is
    // transparent.
    SetBkMode(ref->Canvas()->Handle(), TRANSPARENT);
    ref->Canvas()->FillRect(TRect(0, 0, 40, 30));
    int white = 0, red = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const TColor c = ours->Canvas()->Pixels(x, y);
        ASSERT_EQ(c, ref->Canvas()->Pixels(x, y)) << "style " << i << " at " << x << "," << y;
        white += c == clWhite;
        red += c == clRed;
      }
    EXPECT_GT(white, 0) << "gaps keep what was there";
    EXPECT_GT(red, 0);
    EXPECT_EQ(white + red, 40 * 30);
  }
}

TEST(Background, GradientDiagonalsAndCropped) {
  auto g = Area(30, 40, clWhite);
  Draw(g.get(), iebsGradient, clRed);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(g->Canvas()->Pixels(x, 0), clRed) << x;
  const TColor last = g->Canvas()->Pixels(15, 39);
  // Over 40 rows one colour step is 255 / 40 = 6, so the last row may hold at most 7 of red and at
  // least 248 of blue.
  EXPECT_LE(GetRValue(last), 255 / 40 + 1);
  EXPECT_GE(GetBValue(last), 255 - 255 / 40 - 1);

  auto d = Area(40, 40, clWhite);
  Draw(d.get(), iebsDiagonals, TColor(0x102030));
  // In a 40 x 40 area (10,10) lies on x = y and (30,10) on x + y = 40, while (20,10) is on neither
  // line. The complement, 0xFFEFDFCF, has its top byte set, hence ColorToRGB before the
  // comparison.
  EXPECT_EQ(d->Canvas()->Pixels(10, 10), ColorToRGB(TColor(~0x102030u)));
  EXPECT_EQ(d->Canvas()->Pixels(30, 10), ColorToRGB(TColor(~0x102030u)));
  EXPECT_EQ(d->Canvas()->Pixels(20, 10), TColor(0x102030));

  auto c = Area(40, 40, clWhite);
  Draw(c.get(), iebsCropped, clRed, TRect(10, 10, 30, 30));
  EXPECT_EQ(c->Canvas()->Pixels(1, 1), ColorToRGB(clBtnFace)) << "Background is not used";
  EXPECT_NE(c->Canvas()->Pixels(8, 20), ColorToRGB(clBtnFace)) << "the sunken edge";
  auto thin = Area(40, 40, clWhite);
  Draw(thin.get(), iebsCropped, clRed, TRect(10, 10, 11, 30));
  EXPECT_EQ(thin->Canvas()->Pixels(8, 20), ColorToRGB(clBtnFace)) << "no edge around a 1-pixel image";
  auto shadow = Area(40, 40, clWhite);
  Draw(shadow.get(), iebsCropShadow, clWhite, TRect(10, 10, 11, 30));
  EXPECT_EQ(shadow->Canvas()->Pixels(12, 20), clWhite) << "no shadow for a 1-pixel image";
  auto soft = Area(40, 40, clWhite);
  Draw(soft.get(), iebsSoftShadow, clRed, TRect(10, 10, 30, 30), nullptr, iewoNormal, false);
  // White rather than clRed shows that even the plain fill is left out.
  EXPECT_EQ(soft->Canvas()->Pixels(5, 5), clWhite) << "without a bitmap the soft shadow draws nothing";
}

TEST(Background, WallPaperTilesAndStretches) {
  TPicture wall;
  auto tile = Area(64, 64, clGreen);
  tile->Canvas()->SetPixels(0, 0, clRed);
  wall.Assign(tile.get());
  auto b = Area(100, 100, clWhite);
  Draw(b.get(), iebsSolid, clBlack, TRect(), &wall, iewoTile);
  for (TPoint p : {TPoint(0, 0), TPoint(64, 0), TPoint(0, 64), TPoint(64, 64)})
    EXPECT_EQ(b->Canvas()->Pixels(p.X, p.Y), clRed) << p.X << "," << p.Y;
  // Offset 35,35 in the fourth tile, which the area's edge cuts off.
  EXPECT_EQ(b->Canvas()->Pixels(99, 99), clGreen);
  auto n = Area(100, 100, clWhite);
  Draw(n.get(), iebsSolid, clBlack, TRect(), &wall, iewoNormal);
  EXPECT_EQ(n->Canvas()->Pixels(64, 64), clBlack);
  EXPECT_EQ(n->Canvas()->Pixels(63, 63), clGreen);
  auto s = Area(128, 128, clWhite);
  Draw(s.get(), iebsSolid, clBlack, TRect(), &wall, iewoStretch);
  // Stretching 64 to 128 doubles each pixel, so the red one covers (0,0) to (1,1).
  EXPECT_EQ(s->Canvas()->Pixels(1, 1), clRed);
  EXPECT_EQ(s->Canvas()->Pixels(127, 127), clGreen);
  // A picture without width draws nothing and the drawing ends.
  TPicture flat;
  auto empty = Area(0, 64, clGreen);
  flat.Assign(empty.get());
  auto e = Area(50, 50, clWhite);
  Draw(e.get(), iebsSolid, clBlack, TRect(), &flat, iewoTile);
  // Tiling in steps of width 0 would never cross the area; black is the solid fill alone.
  EXPECT_EQ(e->Canvas()->Pixels(0, 0), clBlack);
}

}  // namespace background_test_cpp
