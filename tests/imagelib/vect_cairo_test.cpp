// Each kind drawn directly, compared with cairo drawing the same geometry
// without antialiasing (round caps and joins): the two may differ only
// within one pixel of an edge; texts by their ink box within 2 pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/vect/VectCairo.h"
#include "imagelib/vect/ievect.h"

namespace vect_cairo_test {

using vect_cairo::Shape;

Shape Make(TIEVObjectKind Kind, int X1, int Y1, int X2, int Y2, int Width, bool Filled) {
  Shape s;
  s.Kind = Kind;
  s.X1 = X1, s.Y1 = Y1, s.X2 = X2, s.Y2 = Y2;
  s.Width = Width;
  s.Pen = TColor(0x204080);
  s.Brush = TColor(0x30C060);
  s.Filled = Filled;
  return s;
}

struct KindCase {
  const char* Name;
  Shape S;
};

std::vector<KindCase> Cases() {
  std::vector<KindCase> c;
  c.push_back({"thin line, shallow", Make(iekLINE, 5, 10, 90, 37, 1, false)});
  c.push_back({"thin line, steep", Make(iekLINE, 40, 5, 52, 90, 1, false)});
  c.push_back({"wide line", Make(iekLINE, 10, 60, 80, 20, 7, false)});
  c.push_back({"widest line", Make(iekLINE, 20, 20, 70, 70, 12, false)});
  Shape arrow = Make(iekLINE, 10, 80, 90, 30, 3, true);
  arrow.EndShape = 2;
  c.push_back({"line with an arrow end", arrow});
  Shape thinArrow = Make(iekLINE, 90, 50, 10, 50, 1, true);
  thinArrow.EndShape = 2;
  c.push_back({"thin line with an arrow end, leftwards", thinArrow});
  c.push_back({"hollow box", Make(iekBOX, 10, 15, 80, 60, 1, false)});
  c.push_back({"filled box, wide pen", Make(iekBOX, 10, 15, 80, 60, 5, true)});
  c.push_back({"hollow ellipse", Make(iekELLIPSE, 10, 10, 90, 60, 1, false)});
  c.push_back({"filled ellipse, wide pen", Make(iekELLIPSE, 10, 10, 70, 80, 4, true)});
  Shape arc = Make(iekARC, 10, 10, 90, 70, 1, false);
  arc.ArcStart = 0.3, arc.ArcEnd = 4.0;
  c.push_back({"arc", arc});
  Shape wideArc = Make(iekARC, 10, 10, 90, 70, 5, false);
  wideArc.ArcStart = 2.0, wideArc.ArcEnd = 7.5;
  c.push_back({"wide arc over angle 0", wideArc});
  Shape poly = Make(iekPOLYLINE, 0, 0, 0, 0, 1, false);
  poly.Points = {TPoint(10, 10), TPoint(50, 30), TPoint(20, 70), TPoint(90, 80), TPoint(85, 15)};
  c.push_back({"polyline", poly});
  poly.Width = 6;
  c.push_back({"wide polyline", poly});
  Shape text = Make(iekTEXT, 10, 10, 210, 50, 1, false);
  text.Text = "Passe-partout";
  c.push_back({"text at 24 px", text});
  return c;
}

TEST(VectDraw, EachKindMatchesCairoWithinAPixelOfItsEdges) {
  for (const KindCase& k : Cases()) {
    SCOPED_TRACE(k.Name);
    int ink = 0;
    EXPECT_EQ(vect_cairo::CompareDirect(k.S, &ink), "");
  }
}

}  // namespace vect_cairo_test
