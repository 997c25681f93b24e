// Drawing vector objects: pixel probes of each kind in bitmap coordinates,
// the alpha drawing through the work bitmap, and objects on the view's back
// buffer at a zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/vect_fixture.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/TestImage.h"

namespace vect_draw_test {

using vect_fixture::WhiteImage;

constexpr TIEColorTripleRec kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{0, 0, 255};

bool Same(const TIEColorTripleRec& A, const TIEColorTripleRec& B) {
  return A.rgbtRed == B.rgbtRed && A.rgbtGreen == B.rgbtGreen && A.rgbtBlue == B.rgbtBlue;
}

std::string Show(const TIEColorTripleRec& C) {
  return "(r" + std::to_string(C.rgbtRed) + " g" + std::to_string(C.rgbtGreen) + " b" + std::to_string(C.rgbtBlue) +
         ")";
}

// The bounding box of the pixels that differ from white, or an empty rect.
TRect InkBox(TIEBitmap* B) {
  TRect r(INT32_MAX, INT32_MAX, -1, -1);
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < B->Width(); ++x)
      if (!Same(B->GetPixel24(x, y), kWhite)) IEIncludePointInRect(r, x, y);
  return r;
}

struct Probe {
  int32_t X, Y;
  TIEColorTripleRec Colour;
};

struct DrawCase {
  const char* Name;
  std::function<void(TPictorVect& V)> Make;
  std::vector<Probe> Probes;
  std::function<void(TPictorVect& V, TIEBitmap* B)> Check;  // optional
};

int32_t AddLine(TPictorVect& V, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const int32_t h = V.AddNewObject();
  V.SetObjKind(h, iekLINE);
  V.SetObjRect(h, TRect(X1, Y1, X2, Y2));
  return h;
}

const DrawCase kCases[] = {
    {"arrow end: the triangle (80,5), (80,-5), (100,0) moved down by 20",
     [](TPictorVect& V) {
       const int32_t h = AddLine(V, 0, 20, 100, 20);
       V.SetObjEndShape(h, 2);
       V.SetObjBrushColor(h, TColor(0x0000FF));
       V.SetObjBrushStyle(h, bsSolid);
     },
     {{80, 25, kBlack}, {80, 15, kBlack}, {100, 20, kBlack}, {84, 21, kRed}, {84, 19, kRed},
      {80, 27, kWhite}, {80, 13, kWhite}, {78, 24, kWhite}, {101, 20, kWhite}},
     nullptr},
    {"triangle end: base on the end point, apex inside the line",
     [](TPictorVect& V) {
       const int32_t h = AddLine(V, 10, 20, 100, 20);
       V.SetObjBeginShape(h, 1);
     },
     // Base from (10,15) to (10,25), apex at (30,20).
     {{10, 25, kBlack}, {10, 15, kBlack}, {30, 20, kBlack}, {20, 25, kWhite}, {11, 13, kWhite}},
     nullptr},
    {"vertical line with an arrow at its end",
     [](TPictorVect& V) {
       const int32_t h = AddLine(V, 50, 0, 50, 50);
       V.SetObjEndShape(h, 2);
     },
     {{45, 30, kBlack}, {55, 30, kBlack}, {44, 30, kWhite}, {56, 30, kWhite}, {50, 50, kBlack}},
     nullptr},
    {"a line of length 0 with end shapes draws only its point",
     [](TPictorVect& V) {
       const int32_t h = AddLine(V, 40, 30, 40, 30);
       V.SetObjEndShape(h, 2);
       V.SetObjBeginShape(h, 1);
     },
     {{40, 30, kBlack}},
     [](TPictorVect&, TIEBitmap* B) {
       const TRect r = InkBox(B);
       EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{40, 30, 40, 30}));
     }},
    {"box: outline on both corners, hollow inside",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekBOX);
       V.SetObjRect(h, TRect(10, 10, 30, 20));
     },
     {{10, 10, kBlack}, {30, 20, kBlack}, {30, 10, kBlack}, {20, 15, kWhite}, {31, 21, kWhite}, {9, 9, kWhite}},
     nullptr},
    {"filled ellipse touches its box's sides",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekELLIPSE);
       V.SetObjRect(h, TRect(10, 10, 50, 30));
       V.SetObjBrushStyle(h, bsSolid);
       V.SetObjBrushColor(h, TColor(0x0000FF));
     },
     {{10, 20, kBlack}, {50, 20, kBlack}, {30, 10, kBlack}, {30, 30, kBlack}, {30, 20, kRed}, {11, 11, kWhite},
      {49, 29, kWhite}},
     nullptr},
    {"arc from 0 to pi: counter-clockwise on screen, the upper half only",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekARC);
       V.SetObjRect(h, TRect(10, 10, 50, 50));
       V.GetObj(h)->ArcStart = 0;
       V.GetObj(h)->ArcEnd = 3.14159265358979;
     },
     {{30, 10, kBlack}, {30, 50, kWhite}, {30, 49, kWhite}},
     nullptr},
    {"picture without picture: a crossed box",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekBITMAP);
       V.SetObjBitmapIndex(h, -1);
       V.SetObjRect(h, TRect(10, 10, 50, 50));
     },
     {{10, 10, kBlack}, {20, 20, kBlack}, {30, 30, kBlack}, {40, 20, kBlack}, {20, 40, kBlack}, {30, 20, kWhite},
      {50, 50, kBlack}},
     nullptr},
    {"a polyline whose points coincide draws nothing",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekPOLYLINE);
       V.SetObjPolylinePoints(h, {TPoint(20, 20), TPoint(20, 20), TPoint(20, 20)});
     },
     {},
     [](TPictorVect& V, TIEBitmap* B) {
       EXPECT_LT(InkBox(B).Right, 0);
       EXPECT_TRUE(V.GetObj(0)->PolyScreen.empty());
     }},
    {"a polyline scaled from its base box to its rectangle",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekPOLYLINE);
       V.SetObjPolylinePoints(h, {TPoint(0, 0), TPoint(10, 0), TPoint(10, 10)});
       V.SetObjRect(h, TRect(20, 20, 60, 40));  // 4 times wider, 2 times taller
     },
     {{40, 20, kBlack}, {60, 30, kBlack}, {40, 30, kWhite}},
     [](TPictorVect& V, TIEBitmap*) {
       const TIEVObjectRec* o = V.GetObj(0);
       EXPECT_EQ(o->PolyScreen, (std::vector<TPoint>{TPoint(20, 20), TPoint(60, 20), TPoint(60, 40)}));
     }},
    {"a highlighter box ANDs the image with its colour",
     [](TPictorVect& V) {
       const int32_t h = V.AddNewObject();
       V.SetObjKind(h, iekBOX);
       V.SetObjRect(h, TRect(10, 10, 30, 30));
       V.SetObjBoxHighlight(h, true);
       V.SetObjBrushColor(h, TColor(0x00FFFF));
       V.SetObjPenWidth(h, 6);
     },
     {{10, 10, TIEColorTripleRec{0, 255, 255}}, {30, 30, TIEColorTripleRec{0, 255, 255}}, {31, 31, kWhite}},
     [](TPictorVect& V, TIEBitmap*) { EXPECT_EQ(V.GetObj(0)->PenWidth, 1); }},
    {"an invisible object draws nothing",
     [](TPictorVect& V) {
       const int32_t h = AddLine(V, 0, 0, 50, 50);
       V.GetObj(h)->Flags &= uint8_t(~ievfVisible);
     },
     {},
     [](TPictorVect&, TIEBitmap* B) { EXPECT_LT(InkBox(B).Right, 0); }},
};

TEST(VectDraw, KindsInBitmapCoordinates) {
  for (const DrawCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TPictorVect v(nullptr);
    c.Make(v);
    auto img = WhiteImage(120, 60);
    v.DrawObjectsToBitmap(img.get(), false);
    for (const Probe& p : c.Probes) {
      const TIEColorTripleRec got = img->GetPixel24(p.X, p.Y);
      EXPECT_TRUE(Same(got, p.Colour)) << "at (" << p.X << "," << p.Y << ") " << Show(got) << " wanted "
                                       << Show(p.Colour);
    }
    if (c.Check) c.Check(v, img.get());
  }
}

// An arrow head's brush stays inside its pen: no brush pixel touches the
// background across a side, in any direction of the line and for thin and
// wide pens (a sharp point pointing up or left once had a brush pixel
// outside its outline).
TEST(VectDraw, ArrowHeadBrushStaysInsideItsPen) {
  for (const int32_t width : {1, 2, 4}) {
    for (int32_t deg = 0; deg < 360; deg += 3) {
      const double a = deg * std::numbers::pi / 180;
      // The tip at (80,80), the line 70 pixels long towards the angle; and
      // the line from the shape that showed the fault, tip at the lower left.
      const TPoint around(80 + int32_t(std::lround(70 * std::cos(a))), 80 - int32_t(std::lround(70 * std::sin(a))));
      for (const TPoint from : {around, TPoint(80 + 199 * (deg % 2 ? -1 : 1) / 3, 80 - 219 / 3)}) {
        SCOPED_TRACE("width " + std::to_string(width) + ", from (" + std::to_string(from.X) + "," +
                     std::to_string(from.Y) + ") to (80,80)");
        TPictorVect v(nullptr);
        const int32_t h = AddLine(v, from.X, from.Y, 80, 80);
        v.SetObjEndShape(h, 2);
        v.SetObjPenWidth(h, width);
        v.SetObjBrushColor(h, TColor(0x0000FF));
        v.SetObjBrushStyle(h, bsSolid);
        auto img = WhiteImage(160, 160);
        v.DrawObjectsToBitmap(img.get(), false);
        int32_t outside = 0, fx = -1, fy = -1;
        for (int32_t y = 1; y < 159; ++y)
          for (int32_t x = 1; x < 159; ++x) {
            if (!Same(img->GetPixel24(x, y), kRed)) continue;
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
              if (Same(img->GetPixel24(x + dx, y + dy), kWhite)) ++outside, fx = x, fy = y;
          }
        EXPECT_EQ(outside, 0) << "brush beside the background at (" << fx << "," << fy << ")";
        EXPECT_TRUE(Same(img->GetPixel24(80, 80), kBlack)) << "the tip is the pen's";
      }
    }
  }
}

TEST(VectDraw, HighlighterAndsTheImageWithItsColour) {
  struct Case {
    TColor Colour;
    TIEColorTripleRec Inside;  // blue, green, red
  };
  // The image is r 80, g 90, b a0. Yellow keeps red and green and clears blue.
  for (const Case& c : {Case{TColor(0x00FFFF), TIEColorTripleRec{0, 0x90, 0x80}},
                        Case{TColor(0x3C33F0), TIEColorTripleRec{0x20, 0x10, 0x80}}})
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(alpha ? "alpha drawing " : "direct ") + std::to_string(c.Colour));
      TPictorVect v(nullptr);
      const int32_t h = v.AddNewObject();
      v.SetObjKind(h, iekBOX);
      v.SetObjRect(h, TRect(0, 0, 9, 9));
      v.SetObjBoxHighlight(h, true);
      v.SetObjBrushColor(h, c.Colour);
      v.SetAlphaObjectDrawing(alpha);
      auto img = WhiteImage(20, 20);
      img->Fill(double(0x00A09080));
      v.DrawObjectsToBitmap(img.get(), false);
      const TIEColorTripleRec in = img->GetPixel24(5, 5), out = img->GetPixel24(15, 15);
      EXPECT_TRUE(Same(in, c.Inside)) << Show(in);
      EXPECT_TRUE(Same(out, TIEColorTripleRec{0xA0, 0x90, 0x80})) << Show(out);
    }
}

TEST(VectDraw, TextWithHeightZeroTakesTheBoxHeight) {
  auto inkOf = [](int32_t Height) {
    TPictorVect v(nullptr);
    const int32_t h = v.AddNewObject();
    v.SetObjKind(h, iekTEXT);
    v.SetObjText(h, "H");
    v.SetObjFontName(h, "Liberation Sans");
    v.SetObjFontHeight(h, Height);
    v.SetObjRect(h, TRect(10, 10, 110, 50));  // 40 pixels high
    v.SetObjPenColor(h, clBlack);
    v.GetObj(h)->Flags |= ievfVisible;
    auto img = WhiteImage(130, 70);
    v.DrawObjectsToBitmap(img.get(), false);
    // The box outline is black too: look inside it.
    TRect r(INT32_MAX, INT32_MAX, -1, -1);
    for (int32_t y = 11; y < 50; ++y)
      for (int32_t x = 11; x < 110; ++x)
        if (img->GetPixel24(x, y).rgbtRed < 128) IEIncludePointInRect(r, x, y);
    EXPECT_EQ(v.GetObj(h)->Font->lfQuality, 4);
    return r.Bottom - r.Top + 1;
  };
  const int32_t zero = inkOf(0), forty = inkOf(40), twenty = inkOf(20);
  EXPECT_EQ(zero, forty);
  EXPECT_GT(zero, twenty + 8);
}

TEST(VectDraw, TextAlongACurveByGlyphBoxes) {
  // "III" along a horizontal line through the middle of a 100-pixel box: one
  // character every trunc(100 / 3) pixels, centred on its place, on the line
  // as baseline.
  auto draw = [](std::vector<double> Curve, int32_t CharAngle) {
    TPictorVect v(nullptr);
    const int32_t h = v.AddNewObject();
    v.SetObjKind(h, iekTEXT);
    v.SetObjText(h, "III");
    v.SetObjFontName(h, "Liberation Sans");
    v.SetObjFontHeight(h, -20);
    v.SetObjRect(h, TRect(10, 10, 110, 110));
    v.GetObj(h)->CurvePoints = std::move(Curve);
    v.GetObj(h)->CharAngle = CharAngle;
    auto img = WhiteImage(130, 130);
    v.DrawObjectsToBitmap(img.get(), false);
    return img;
  };
  auto horizontal = draw({0, 0.5, 1, 0.5}, -10);
  auto columnInk = [](TIEBitmap* B, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) {
    int32_t n = 0;
    for (int32_t y = Y0; y <= Y1; ++y)
      for (int32_t x = X0; x <= X1; ++x) n += B->GetPixel24(x, y).rgbtGreen < 128;
    return n;
  };
  for (int32_t place : {10, 43, 76}) {
    SCOPED_TRACE(place);
    EXPECT_GT(columnInk(horizontal.get(), place - 3, place + 3, 45, 59), 10);  // above the baseline at 60
    EXPECT_EQ(columnInk(horizontal.get(), place - 3, place + 3, 61, 70), 0);
  }
  EXPECT_EQ(columnInk(horizontal.get(), 20, 36, 0, 129), 0);   // between characters
  EXPECT_EQ(columnInk(horizontal.get(), 85, 129, 0, 129), 0);  // no fourth one
  // Down a vertical curve each "I" lies on its side: wider than high.
  auto vertical = draw({0.5, 0, 0.5, 1}, -10);
  const TRect r = InkBox(vertical.get());
  EXPECT_GT(r.Bottom - r.Top, 60);
  int32_t rowWidth = 0;
  for (int32_t x = 0; x < 130; ++x) rowWidth += vertical->GetPixel24(x, 10 + 1).rgbtGreen < 128;
  EXPECT_GT(columnInk(vertical.get(), 40, 80, 8, 14), 6);
}

TEST(VectDraw, BeforeEventSuppressesTheDrawingAndAfterStillFires) {
  TPictorVect v(nullptr);
  AddLine(v, 0, 0, 50, 50);
  std::vector<std::string> calls;
  TRect seen{};
  v.OnBeforeDrawObject = [&](TObject*, int32_t hobj, TBitmap*, const TRect& r, bool alpha, bool& handled) {
    calls.push_back("before " + std::to_string(hobj) + (alpha ? " alpha" : "") + (handled ? " handled" : ""));
    seen = r;
    handled = true;
  };
  v.OnAfterDrawObject = [&](TObject*, int32_t hobj, TBitmap*, const TRect&, bool, bool& handled) {
    calls.push_back("after " + std::to_string(hobj) + (handled ? " handled" : ""));
  };
  auto img = WhiteImage(60, 60);
  v.DrawObjectsToBitmap(img.get(), false);
  EXPECT_EQ(calls, (std::vector<std::string>{"before 0", "after 0 handled"}));
  EXPECT_EQ((std::vector<int32_t>{seen.Left, seen.Top, seen.Right, seen.Bottom}),
            (std::vector<int32_t>{0, 0, 50, 50}));
  EXPECT_LT(InkBox(img.get()).Right, 0);
}

TEST(VectDraw, TransparencyIsHalfStrengthOnlyInAlphaDrawing) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha drawing" : "direct");
    TPictorVect v(nullptr);
    const int32_t h = v.AddNewObject();
    v.SetObjKind(h, iekBOX);
    v.SetObjRect(h, TRect(5, 5, 30, 30));
    v.SetObjBrushStyle(h, bsSolid);
    v.SetObjBrushColor(h, clBlack);
    v.SetObjTransparency(h, 128);
    v.SetAlphaObjectDrawing(alpha);
    auto img = WhiteImage(40, 40);
    v.DrawObjectsToBitmap(img.get(), false);
    const TIEColorTripleRec in = img->GetPixel24(15, 15), out = img->GetPixel24(35, 35);
    if (alpha)
      EXPECT_NEAR(in.rgbtGreen, 127, 2) << Show(in);
    else
      EXPECT_EQ(in.rgbtGreen, 0) << Show(in);
    EXPECT_TRUE(Same(out, kWhite)) << Show(out);
  }
}

TEST(VectDraw, AntialiasedMergeDrawsAtTwiceTheSizeAndReduces) {
  TPictorVect v(nullptr);
  const int32_t h = AddLine(v, 0, 10, 39, 30);
  v.SetObjPenWidth(h, 1);
  auto sharp = WhiteImage(40, 40), smooth = WhiteImage(40, 40);
  v.DrawObjectsToBitmap(sharp.get(), false);
  v.DrawObjectsToBitmap(smooth.get(), true);
  EXPECT_FALSE(v.AlphaObjectDrawing());
  // The sharp line is only black and white; the reduced one has greys.
  int32_t greysSharp = 0, greysSmooth = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t a = sharp->GetPixel24(x, y).rgbtGreen, b = smooth->GetPixel24(x, y).rgbtGreen;
      greysSharp += a > 0 && a < 255;
      greysSmooth += b > 0 && b < 255;
    }
  EXPECT_EQ(greysSharp, 0);
  EXPECT_GT(greysSmooth, 20);
  // Same place: the ink boxes agree within a pixel.
  const TRect a = InkBox(sharp.get()), b = InkBox(smooth.get());
  EXPECT_NEAR(a.Left, b.Left, 1);
  EXPECT_NEAR(a.Top, b.Top, 1);
  EXPECT_NEAR(a.Right, b.Right, 1);
  EXPECT_NEAR(a.Bottom, b.Bottom, 1);
}

TEST(VectDraw, AntialiasedMergeKeepsStraightEdgesOnTheirPixels) {
  // Across a scan that meets the shapes' edges square on, the antialiased
  // merge gives the very pixels drawing without antialiasing gives: strokes
  // and ellipse sides neither move nor smear into a neighbour.
  struct Case {
    const char* Name;
    TIEVObjectKind Kind;
    int32_t Width;
    bool Column;  // scan column 20 instead of row 20
  };
  const Case cases[] = {{"line", iekLINE, 1, false},         {"wide line", iekLINE, 3, false},
                        {"box", iekBOX, 1, false},           {"wide box", iekBOX, 3, false},
                        {"polyline", iekPOLYLINE, 1, false}, {"ellipse", iekELLIPSE, 1, false},
                        {"wide ellipse", iekELLIPSE, 3, false}, {"arc", iekARC, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPictorVect v(nullptr);
    const int32_t h = v.AddNewObject();
    v.SetObjKind(h, c.Kind);
    if (c.Kind == iekLINE)
      v.SetObjRect(h, TRect(20, 5, 20, 40));
    else if (c.Kind == iekPOLYLINE)
      v.SetObjPolylinePoints(h, {TPoint(20, 5), TPoint(20, 40), TPoint(40, 40)});
    else
      v.SetObjRect(h, TRect(10, 10, 30, 30));
    v.GetObj(h)->ArcStart = 0.5, v.GetObj(h)->ArcEnd = 3.5;
    v.SetObjPenWidth(h, c.Width);
    auto sharp = WhiteImage(50, 50), smooth = WhiteImage(50, 50);
    v.DrawObjectsToBitmap(sharp.get(), false);
    v.DrawObjectsToBitmap(smooth.get(), true);
    for (int32_t i = 0; i < 50; ++i) {
      const int32_t x = c.Column ? 20 : i, y = c.Column ? i : 20;
      const TIEColorTripleRec a = sharp->GetPixel24(x, y), b = smooth->GetPixel24(x, y);
      EXPECT_TRUE(Same(a, b)) << "at (" << x << "," << y << ") " << Show(b) << " wanted " << Show(a);
    }
  }
}

TEST(VectDraw, HalfSizeCompositeWeightsColoursByAlpha) {
  // Work pixels, blue green red, two blocks of 2 x 2: the left block half red
  // at full alpha and half green at alpha 0; the right one red 201 at 128.
  struct Case {
    const char* Name;
    int32_t L, W;  // the area's columns in the work bitmap
    TIEColorTripleRec Left, Right;
  };
  const TIEColorTripleRec black{0, 0, 0};
  const Case cases[] = {
      {"both blocks", 0, 4, {0, 0, 128}, {0, 0, 101}},
      {"one work column grows to its block", 1, 1, {0, 0, 128}, black},
      {"the right block alone", 2, 2, black, {0, 0, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap work(4, 2, ie24RGB);
    TIEBitmap* alpha = work.AlphaChannel();
    for (int32_t y = 0; y < 2; ++y) {
      auto* p = static_cast<uint8_t*>(work.Scanline(y));
      auto* a = static_cast<uint8_t*>(alpha->Scanline(y));
      const uint8_t px[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 0}, {0, 0, 201, 128}, {0, 0, 201, 128}};
      for (int32_t x = 0; x < 4; ++x) std::copy_n(px[x], 3, p + 3 * x), a[x] = px[x][3];
    }
    TBitmap dest;
    dest.SetPixelFormat(pf24bit);
    dest.SetSize(2, 1);
    std::fill_n(static_cast<uint8_t*>(dest.ScanLine(0)), 6, uint8_t(0));
    IECompositeHalf(&work, &dest, c.L, 0, c.W, 2);
    const auto* d = static_cast<const uint8_t*>(dest.ScanLine(0));
    const TIEColorTripleRec left{d[0], d[1], d[2]}, right{d[3], d[4], d[5]};
    EXPECT_TRUE(Same(left, c.Left)) << Show(left);
    EXPECT_TRUE(Same(right, c.Right)) << Show(right);
  }
  TIEBitmap work(4, 2, ie24RGB);
  work.AlphaChannel();
  TBitmap grey;
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(2, 1);
  EXPECT_THROW(IECompositeHalf(&work, &grey, 0, 0, 4, 2), EInvalidOperation);
}

TEST(VectDraw, EachAlphaObjectStartsFromACleanWorkBitmap) {
  // A filled box, then objects whose composited areas cover it: what the box
  // left in the work bitmap must not come back with them (at either scale,
  // and when the box is the one object drawn through the whole bitmap).
  struct Case {
    const char* Name;
    bool Antialias;
    bool Shadowed;  // a shadowed object prepares the whole work bitmap
  };
  for (const Case& c : {Case{"direct scale", false, false}, Case{"antialiased", true, false},
                        Case{"after a shadowed object", true, true}}) {
    SCOPED_TRACE(c.Name);
    TPictorVect v(nullptr);
    v.SetAlphaObjectDrawing(true);
    int32_t h = v.AddNewObject();
    v.SetObjKind(h, iekBOX);
    v.SetObjRect(h, TRect(10, 10, 30, 30));
    v.SetObjBrushStyle(h, bsSolid);
    v.SetObjBrushColor(h, TColor(0x0000FF));
    v.SetObjPenColor(h, TColor(0x0000FF));
    if (c.Shadowed) {
      v.GetObj(h)->SoftShadow->Enabled = true;
      v.GetObj(h)->SoftShadow->Radius = 2;
    }
    h = v.AddNewObject();
    v.SetObjKind(h, iekBOX);
    v.SetObjRect(h, TRect(2, 2, 70, 50));
    v.SetObjPenColor(h, TColor(0xFF0000));
    h = AddLine(v, 0, 45, 79, 5);  // its box covers the red box too
    v.SetObjPenColor(h, TColor(0x00FF00));
    v.SetObjPenWidth(h, 3);
    auto img = WhiteImage(80, 60);
    v.DrawObjectsToBitmap(img.get(), c.Antialias);
    const TIEColorTripleRec mid = img->GetPixel24(14, 14);
    EXPECT_TRUE(Same(mid, kRed)) << Show(mid);
    const TIEColorTripleRec inside = img->GetPixel24(26, 13);
    EXPECT_TRUE(Same(inside, kRed)) << Show(inside);
    // Outside both: white, untouched by stale alpha.
    const TIEColorTripleRec far = img->GetPixel24(60, 40);
    EXPECT_TRUE(Same(far, kWhite)) << Show(far);
  }
}

TEST(VectDraw, APolylineLeavingItsBaseBoxLeavesNothingForTheNextObject) {
  // A polyline with a point outside its base box draws past its rectangle
  // in the work bitmap. A hollow box drawn after it over that part shows
  // the same pixels as when the two are drawn one after the other.
  auto polyline = [](TPictorVect& V) {
    const int32_t h = V.AddNewObject();
    V.SetObjKind(h, iekPOLYLINE);
    V.SetObjPolylinePoints(h, {{10, 10}, {30, 31}});
    V.GetObj(h)->PolyPoints.push_back(TPoint(70, 31));
    V.SetObjPenColor(h, TColor(0xFF0000));
    V.SetObjPenWidth(h, 2);
  };
  auto box = [](TPictorVect& V) {
    const int32_t h = V.AddNewObject();
    V.SetObjKind(h, iekBOX);
    V.SetObjRect(h, TRect(40, 20, 77, 57));
    V.SetObjPenColor(h, TColor(0x0000FF));
    V.SetObjBrushStyle(h, bsClear);
  };
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias ? "antialiased" : "direct scale");
    TPictorVect both(nullptr), first(nullptr), second(nullptr);
    for (TPictorVect* v : {&both, &first, &second}) v->SetAlphaObjectDrawing(true);
    polyline(both), box(both);
    polyline(first), box(second);
    auto together = WhiteImage(80, 60), apart = WhiteImage(80, 60);
    both.DrawObjectsToBitmap(together.get(), antialias);
    first.DrawObjectsToBitmap(apart.get(), antialias);
    second.DrawObjectsToBitmap(apart.get(), antialias);
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x)
        ASSERT_TRUE(Same(together->GetPixel24(x, y), apart->GetPixel24(x, y)))
            << "(" << x << ", " << y << ") " << Show(together->GetPixel24(x, y)) << " apart "
            << Show(apart->GetPixel24(x, y));
  }
}

TEST(VectDraw, ASecondDrawingOfTheSameViewStartsFromACleanWorkBitmap) {
  // The view keeps its work bitmap between drawings. Its last object, a
  // polyline leaving its base box, draws past the area it composites; a
  // hollow transparent box drawn first composites over that part. Drawn
  // again onto a fresh picture, the view gives the same pixels as the first
  // time.
  TPictorVect v(nullptr);
  v.SetAlphaObjectDrawing(true);
  int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekBOX);
  v.SetObjRect(h, TRect(2, 2, 77, 57));
  v.SetObjPenColor(h, TColor(0x0000FF));
  v.SetObjBrushStyle(h, bsClear);
  v.SetObjTransparency(h, 128);
  h = v.AddNewObject();
  v.SetObjKind(h, iekPOLYLINE);
  v.SetObjPolylinePoints(h, {{10, 10}, {30, 31}});
  v.GetObj(h)->PolyPoints.push_back(TPoint(70, 31));
  v.SetObjPenColor(h, TColor(0xFF0000));
  v.SetObjPenWidth(h, 2);
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias ? "antialiased" : "direct scale");
    auto first = WhiteImage(80, 60), second = WhiteImage(80, 60);
    v.DrawObjectsToBitmap(first.get(), antialias);
    v.DrawObjectsToBitmap(second.get(), antialias);
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x)
        ASSERT_TRUE(Same(first->GetPixel24(x, y), second->GetPixel24(x, y)))
            << "(" << x << ", " << y << ") " << Show(first->GetPixel24(x, y)) << " the second time "
            << Show(second->GetPixel24(x, y));
  }
}

TEST(VectDraw, TransparentObjectsAcrossTheEdgesMatchTheWholeWorkBitmap) {
  // Transparent objects of every bounded kind over a shaded picture, near and
  // across each of its edges and overlapping one another. Each object's work
  // area is only what it reaches; an event handler makes every object
  // prepare the whole work bitmap instead, which must give the same pixels.
  auto scene = [](TPictorVect& V) {
    V.SetAlphaObjectDrawing(true);
    auto add = [&V](TIEVObjectKind Kind, TRect R, TColor Pen, TColor Brush, int32_t Width, int32_t T) {
      const int32_t h = V.AddNewObject();
      V.SetObjKind(h, Kind);
      V.SetObjRect(h, R);
      V.SetObjPenColor(h, Pen);
      V.SetObjBrushColor(h, Brush);
      V.SetObjBrushStyle(h, bsSolid);
      V.SetObjPenWidth(h, Width);
      V.SetObjTransparency(h, T);
      return h;
    };
    add(iekBOX, TRect(-10, -8, 15, 12), TColor(0xFF0000), TColor(0x0000FF), 3, 128);  // over the top-left corner
    add(iekELLIPSE, TRect(48, 5, 75, 30), TColor(0x00FF00), TColor(0x00FFFF), 2, 100);  // past the right edge
    int32_t h = add(iekLINE, TRect(50, -6, 20, 46), TColor(0x800080), TColor(0x808000), 4, 160);  // top to bottom
    V.SetObjEndShape(h, 2);
    h = add(iekARC, TRect(-12, 20, 14, 50), TColor(0x0080FF), TColor(0), 3, 128);  // over the bottom-left corner
    V.GetObj(h)->ArcStart = 0.3, V.GetObj(h)->ArcEnd = 5.5;
    h = add(iekPOLYLINE, TRect(0, 0, 0, 0), TColor(0xFF8000), TColor(0), 2, 128);
    V.SetObjPolylinePoints(h, {TPoint(40, 35), TPoint(55, 44), TPoint(62, 33), TPoint(45, 28)});  // bottom-right
    // A text blends its glyphs' edges into what is under them.
    h = add(iekTEXT, TRect(22, 26, 70, 43), TColor(0x0000FF), TColor(0), 1, 128);
    V.SetObjBrushStyle(h, bsClear);
    V.SetObjText(h, "Wg");
    V.SetObjFontName(h, "Liberation Sans");
    V.SetObjFontHeight(h, 14);
    V.GetObj(h)->Flags |= ievfVisible;
  };
  auto shaded = [] {
    auto b = WhiteImage(60, 40);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y)) + 3 * x;
        p[0] = uint8_t(4 * x), p[1] = uint8_t(6 * y), p[2] = uint8_t(200 - 2 * x);
      }
    return b;
  };
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias ? "antialiased" : "direct scale");
    TPictorVect reached(nullptr), whole(nullptr);
    scene(reached), scene(whole);
    whole.OnBeforeDrawObject = [](TObject*, int32_t, TBitmap*, const TRect&, bool, bool&) {};
    auto a = shaded(), b = shaded(), untouched = shaded();
    reached.DrawObjectsToBitmap(a.get(), antialias);
    whole.DrawObjectsToBitmap(b.get(), antialias);
    int32_t changed = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        ASSERT_TRUE(Same(a->GetPixel24(x, y), b->GetPixel24(x, y)))
            << "(" << x << ", " << y << ") " << Show(a->GetPixel24(x, y)) << " with the whole work bitmap "
            << Show(b->GetPixel24(x, y));
        changed += !Same(a->GetPixel24(x, y), untouched->GetPixel24(x, y));
      }
    EXPECT_GT(changed, 600);
    // The box's inside, at the picture's corner: its red brush over the
    // picture at half strength.
    const TIEColorTripleRec under = untouched->GetPixel24(2, 2), got = a->GetPixel24(2, 2);
    EXPECT_NEAR(got.rgbtRed, (255 + under.rgbtRed) / 2, 2) << Show(got);
    EXPECT_NEAR(got.rgbtGreen, under.rgbtGreen / 2, 2) << Show(got);
    EXPECT_NEAR(got.rgbtBlue, under.rgbtBlue / 2, 2) << Show(got);
    // Far from every object the picture stays as it was.
    EXPECT_TRUE(Same(a->GetPixel24(35, 2), untouched->GetPixel24(35, 2))) << Show(a->GetPixel24(35, 2));
  }
}

TEST(VectDraw, PaletteGreyLandsOnItsIndexInAGreyBitmap) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(256, 1);
  IESetGrayPalette(&b);
  for (int32_t t = 0; t < 256; ++t) {
    b.Canvas()->Brush()->SetStyle(bsSolid);
    b.Canvas()->Brush()->SetColor(TColor(0x02000000 + t + t * 256 + t * 65536));
    b.Canvas()->FillRect(TRect(t, 0, t + 1, 1));
  }
  const auto* row = static_cast<const uint8_t*>(b.ScanLine(0));
  for (int32_t t = 0; t < 256; ++t) ASSERT_EQ(row[t], t) << "grey " << t;
}

TEST(VectDraw, PicturesKeepTheirTransparencyInDirectDrawing) {
  TPictorVect v(nullptr);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekBITMAP);
  auto pic = std::make_unique<TIEBitmap>(4, 4, ie24RGB);
  pic->Fill(0.0);  // black
  v.SetObjBitmap(h, pic.get());
  v.SetObjRect(h, TRect(2, 2, 9, 9));
  v.SetObjTransparency(h, 128);
  auto img = WhiteImage(12, 12);
  v.DrawObjectsToBitmap(img.get(), false);
  EXPECT_NEAR(img->GetPixel24(5, 5).rgbtGreen, 127, 2);
  EXPECT_EQ(img->GetPixel24(10, 10).rgbtGreen, 255);
  EXPECT_EQ(img->GetPixel24(1, 1).rgbtGreen, 255);
}

TEST(VectDraw, DrawingIntoAnImageOfAnotherFormatKeepsTheFormat) {
  TPictorVect v(nullptr);
  AddLine(v, 0, 5, 19, 5);
  TIEBitmap grey(20, 10, ie8g);
  grey.Fill(255.0);
  v.DrawObjectsToBitmap(&grey, false);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_EQ(static_cast<const uint8_t*>(grey.Scanline(5))[10], 0);
  EXPECT_EQ(static_cast<const uint8_t*>(grey.Scanline(4))[10], 255);
}

// ---------------------------------------------------------------------------
// On the view

// One object of every kind in a 200 x 150 image, pens without green; with
// Shadows each casts a soft shadow.
void AddEveryKind(TPictorVect& V, bool Shadows) {
  auto add = [&](TIEVObjectKind Kind, TRect R) {
    const int32_t h = V.AddNewObject();
    V.SetObjKind(h, Kind);
    V.SetObjRect(h, R);
    V.SetObjPenColor(h, TColor(0x000080));
    V.GetObj(h)->SoftShadow->Enabled = Shadows;
    V.GetObj(h)->SoftShadow->Radius = 3;
    V.GetObj(h)->SoftShadow->OffsetX = 3;
    V.GetObj(h)->SoftShadow->OffsetY = 3;
    return h;
  };
  int32_t h = add(iekLINE, TRect(5, 5, 60, 30));
  V.SetObjPenWidth(h, 3);
  V.SetObjEndShape(h, 2);
  V.SetObjBrushStyle(h, bsSolid);
  h = add(iekBOX, TRect(70, 5, 110, 30));
  V.SetObjBrushStyle(h, bsSolid);
  V.SetObjBrushColor(h, TColor(0x00C0FF));
  V.SetObjTransparency(h, 160);
  add(iekELLIPSE, TRect(120, 5, 160, 35));
  h = add(iekARC, TRect(165, 5, 195, 35));
  V.GetObj(h)->ArcEnd = 4;
  add(iekBITMAP, TRect(5, 40, 35, 70));
  h = add(iekTEXT, TRect(40, 40, 110, 60));
  V.SetObjText(h, "Velmora");
  V.SetObjFontName(h, "Liberation Sans");
  V.SetObjFontHeight(h, -14);
  h = add(iekRULER, TRect(120, 60, 190, 60));
  V.GetObj(h)->RulerType = 2;
  h = add(iekPOLYLINE, TRect(0, 0, 0, 0));
  V.SetObjPolylinePoints(h, {TPoint(5, 80), TPoint(30, 110), TPoint(55, 85), TPoint(80, 115)});
  h = add(iekANGLE, TRect(90, 80, 140, 120));
  V.GetObj(h)->AnglePoints[0] = TPoint(140, 120);
  V.GetObj(h)->AnglePoints[1] = TPoint(90, 120);
  V.GetObj(h)->AnglePoints[2] = TPoint(110, 80);
  h = add(iekMEMO, TRect(145, 75, 195, 145));
  V.SetObjFontName(h, "Liberation Sans");
  V.SetObjFontHeight(h, -11);
  V.SetObjText(h, "A memo of three short lines justified");
  V.SetObjTextAlign(h, 3);
  V.SetObjBrushStyle(h, bsSolid);
  h = add(iekLINELABEL, TRect(10, 140, 120, 125));
  V.SetObjText(h, "label");
  V.SetObjFontName(h, "Liberation Sans");
  V.SetObjFontHeight(h, -11);
}

class VectViewTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    view = view_fixture::PlaceTestView<TPictorVect>(form);
    TIEBitmap* b = view->GetIEBitmap();
    b->Allocate(200, 150, ie24RGB);
    b->Fill(clWhite);
    view->Update();
    Pump();
  }
  void Repaint() {
    view->Update();
    view->Paint();
  }
  TIEColorTripleRec BB(int x, int y) { return view->BackBuffer()->GetPixel24(x, y); }
  // The back buffer as a PNG in the build folder, to look at.
  void SaveBackBuffer(const std::string& name) { view_fixture::SaveBitmapPng(view->BackBuffer(), name); }
  // Black pixels down column X.
  int32_t InkDown(int32_t X) {
    int32_t n = 0;
    for (int32_t y = 0; y < view->BackBuffer()->Height(); ++y) n += BB(X, y).rgbtGreen == 0;
    return n;
  }
  TForm* form = nullptr;
  TPictorVect* view = nullptr;
};

TEST_F(VectViewTest, PenWidthFollowsTheZoomUnlessSwitchedOff) {
  const int32_t h = view->AddNewObject();
  view->SetObjKind(h, iekLINE);
  view->SetObjRect(h, TRect(20, 50, 120, 50));
  view->SetObjPenWidth(h, 5);
  view->SetZoom(200);
  Repaint();
  // Bitmap y 50 is client y 100 at 200 %; x 70 -> 140.
  EXPECT_EQ(InkDown(140), 10);
  EXPECT_EQ(BB(140, 100).rgbtGreen, 0);
  // Round caps: the line reaches past its end point by half its width.
  EXPECT_EQ(BB(244, 100).rgbtGreen, 0);
  view->SetZoomObjectsWidth(false);
  Repaint();
  EXPECT_EQ(InkDown(140), 5);
  // The image itself stays clean.
  EXPECT_TRUE(Same(view->GetIEBitmap()->GetPixel24(70, 50), kWhite));
}

TEST_F(VectViewTest, MergeBurnsTheObjectsIntoTheImageAndKeepsThem) {
  const int32_t h = view->AddNewObject();
  view->SetObjKind(h, iekBOX);
  view->SetObjRect(h, TRect(10, 10, 20, 20));
  view->SetZoom(300);
  int changes = 0;
  view->OnImageChange = [&](TObject*) { ++changes; };
  view->MergeObjectsIntoImage(false);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view->ObjectsCount(), 1);
  // Bitmap coordinates, whatever the zoom.
  EXPECT_TRUE(Same(view->GetIEBitmap()->GetPixel24(10, 10), kBlack));
  EXPECT_TRUE(Same(view->GetIEBitmap()->GetPixel24(20, 15), kBlack));
  EXPECT_TRUE(Same(view->GetIEBitmap()->GetPixel24(21, 15), kWhite));
}

TEST_F(VectViewTest, ObjectsCanBeKeptOutOfTheBackBuffer) {
  const int32_t h = view->AddNewObject();
  view->SetObjKind(h, iekBOX);
  view->SetObjRect(h, TRect(10, 10, 20, 20));
  Repaint();
  EXPECT_TRUE(Same(BB(10, 10), kBlack));
  view->ObjectsOutOfBackBuffer = true;
  Repaint();
  EXPECT_TRUE(Same(BB(10, 10), kWhite));
  view->ObjectsOutOfBackBuffer = false;
  view->SuspendObjectsDrawing = true;
  Repaint();
  EXPECT_TRUE(Same(BB(10, 10), kWhite));
}

// Screenshots to look at, in the build folder: every kind over a photograph
// at three zooms, and the same in alpha drawing with soft shadows.
TEST_F(VectViewTest, ScreenshotsOfEveryKind) {
  TIEBitmap* b = view->GetIEBitmap();
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x)
      b->SetPixel24(x, y, TIEColorTripleRec{uint8_t(60 + x / 2), uint8_t(90 + y / 2), uint8_t(200 - x / 2)});
  AddEveryKind(*view, true);
  for (bool alpha : {false, true})
    for (int zoom : {50, 100, 300}) {
      view->SetAlphaObjectDrawing(alpha);
      view->SetZoom(zoom);
      Repaint();
      SaveBackBuffer(std::string("vect_kinds_") + (alpha ? "alpha_" : "") + std::to_string(zoom));
      // The objects are on the screen: the photograph's green is 90 or more,
      // the objects' pens have none.
      TIEBitmap* bb = view->BackBuffer();
      int32_t pen = 0;
      for (int32_t y = 0; y < std::min(150 * zoom / 100, bb->Height()); ++y)
        for (int32_t x = 0; x < std::min(200 * zoom / 100, bb->Width()); ++x) pen += BB(x, y).rgbtGreen < 40;
      EXPECT_GT(pen, 50) << zoom;
    }
  view->SetZoom(100);
  view->MergeObjectsIntoImage(true);
  view->ObjectsOutOfBackBuffer = true;
  Repaint();
  SaveBackBuffer("vect_kinds_merged_antialiased");
}

// Every kind drawn straight into a white image, and merged with
// antialiasing, against the pictures once looked at and kept.
TEST(VectDraw, GoldenPicturesOfEveryKind) {
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias ? "antialiased merge" : "direct");
    const std::string name = antialias ? "vect_kinds_antialiased.png" : "vect_kinds_direct.png";
    TPictorVect v(nullptr);
    AddEveryKind(v, false);
    auto img = WhiteImage(200, 150);
    v.DrawObjectsToBitmap(img.get(), antialias);
    view_fixture::SaveBitmapPng(img.get(), name.substr(0, name.size() - 4));
    const std::string golden = std::string(VELMORA_SOURCE_DIR) + "/tests/data/imagelib/" + name;
    ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden picture; this run's is in the build folder";
    const vtest::RgbaImage want = vtest::ReadPng(golden), got = IEBitmapToRgba(*img);
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    int32_t differ = 0;
    for (size_t i = 0; i < got.Pixels.size(); ++i) differ += got.Pixels[i] != want.Pixels[i];
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace vect_draw_test
