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
  // Eccentric curves with wide pens: the stroke is the pen swept along the
  // curve, not the ellipse widened and narrowed along its axes.
  c.push_back({"eccentric ellipse, wide pen", Make(iekELLIPSE, 5, 30, 195, 70, 6, true)});
  Shape flatArc = Make(iekARC, 5, 40, 195, 66, 5, false);
  flatArc.ArcStart = 0.5, flatArc.ArcEnd = 3.6;
  c.push_back({"flat arc, wide pen", flatArc});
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

namespace vect_cairo_test {

using vect_cairo::Pixels;
using vect_cairo::Rgb;

// A small drawing from rows of letters: '.' white, 'p' the pen, 'b' the
// brush, 'x' another colour.
Pixels Draw(const std::vector<std::string>& Rows) {
  Pixels p{int(Rows[0].size()), int(Rows.size()), {}};
  for (const std::string& r : Rows)
    for (char ch : r)
      p.P.push_back(ch == 'p' ? Rgb{20, 40, 200} : ch == 'b' ? Rgb{60, 190, 40} : ch == 'x' ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
  return p;
}

}  // namespace vect_cairo_test

namespace vect_cairo_test {

struct IdealCase {
  const char* Name;
  Shape S;
  std::vector<std::string> Ours, Theirs;
  bool Alike;
};

// The like-output rule against the exact drawing, on hand-made drawings of
// a thin line along row 3 and of a filled box: edges within a pixel of the
// exact ones pass whatever cairo shows; a stroke or fill left out, a stray
// pixel, a wrong colour, brush outside its pen or an edge two pixels off fail.
TEST(VectDraw, AlikeToIdealJudgesOursByTheExactDrawing) {
  // 'p' and 'b' of Draw as colours.
  Shape line = Make(iekLINE, 2, 3, 12, 3, 1, false);
  line.Pen = TColor(200 | 40 << 8 | 20 << 16);
  Shape box = Make(iekBOX, 2, 1, 12, 5, 1, true);
  box.Pen = line.Pen;
  box.Brush = TColor(40 | 190 << 8 | 60 << 16);
  const std::string blank = "................", thin = "..ppppppppppp...";
  const std::vector<std::string> exactLine = {blank, blank, blank, thin, blank, blank, blank};
  const std::vector<std::string> exactBox = {blank,
                                             "..ppppppppppp...",
                                             "..pbbbbbbbbbp...",
                                             "..pbbbbbbbbbp...",
                                             "..pbbbbbbbbbp...",
                                             "..ppppppppppp...",
                                             blank};
  const std::vector<IdealCase> cases = {
      {"ours exact, cairo's a row thicker", line, exactLine, {blank, blank, blank, thin, thin, blank, blank}, true},
      {"ours exact, cairo's filling far around it", line, exactLine,
       {blank, blank, "..ppppppppppp...", thin, thin, thin, blank}, true},
      {"ours a row lower", line, {blank, blank, blank, blank, thin, blank, blank}, exactLine, true},
      {"ours two rows lower", line, {blank, blank, blank, blank, blank, thin, blank}, exactLine, false},
      {"the line left out", line, {blank, blank, blank, blank, blank, blank, blank}, exactLine, false},
      {"a stray pixel two rows off", line, {blank, ".......p........", blank, thin, blank, blank, blank}, exactLine,
       false},
      {"the line in another colour", line, {blank, blank, blank, "..xxxxxxxxxxx...", blank, blank, blank},
       exactLine, false},
      {"brush outside its pen", box,
       {blank, "..ppppppppppp...", "..pbbbbbbbbbp...", ".bpbbbbbbbbbp...", "..pbbbbbbbbbp...", "..ppppppppppp...",
        blank},
       exactBox, false},
      {"the box's fill left out", box,
       {blank, "..ppppppppppp...", "..p.........p...", "..p.........p...", "..p.........p...", "..ppppppppppp...",
        blank},
       exactBox, false},
      {"the box's right side a pixel further", box,
       {blank, "..pppppppppppp..", "..pbbbbbbbbbbp..", "..pbbbbbbbbbbp..", "..pbbbbbbbbbbp..", "..pppppppppppp..",
        blank},
       exactBox, true},
  };
  for (const IdealCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int x = -1, y = -1;
    EXPECT_EQ(vect_cairo::AlikeToIdeal(Draw(c.Ours), Draw(c.Theirs), vect_cairo::IdealDrawing(c.S), 1, x, y), c.Alike)
        << x << "," << y;
  }
}

}  // namespace vect_cairo_test
