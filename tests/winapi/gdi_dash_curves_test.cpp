// Styled pens on curved outlines: ellipses, arcs, chords, pies and round
// rectangles follow the pen's dash pattern along the outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/winapi/GdiTestSupport.h"

namespace gdi_dash_curves_test {

using gditest::Surface;

constexpr uint32_t kWhite = 0x00FFFFFF;

using ShapeFn = std::function<void(HDC)>;

struct NamedShape {
  const char* Name;
  ShapeFn Draw;
};

const std::vector<NamedShape>& Shapes() {
  static const std::vector<NamedShape> shapes{
      {"ellipse", [](HDC dc) { Ellipse(dc, 4, 6, 76, 58); }},
      {"arc", [](HDC dc) { Arc(dc, 4, 6, 76, 58, 76, 32, 4, 58); }},
      {"chord", [](HDC dc) { Chord(dc, 4, 6, 76, 58, 76, 10, 10, 58); }},
      {"pie", [](HDC dc) { Pie(dc, 4, 6, 76, 58, 76, 10, 4, 40); }},
      {"roundrect", [](HDC dc) { RoundRect(dc, 4, 6, 76, 58, 30, 24); }},
  };
  return shapes;
}

// Draws a shape with the given pen on a white surface, no brush, and
// returns which pixels the pen touched.
std::vector<bool> Drawn(HPEN pen, const ShapeFn& draw, int bkMode = TRANSPARENT) {
  Surface s(80, 64);
  SelectObject(s.Dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ old = SelectObject(s.Dc, pen);
  SetBkMode(s.Dc, bkMode);
  draw(s.Dc);
  SelectObject(s.Dc, old);
  std::vector<bool> on(static_cast<size_t>(s.W * s.H));
  for (int i = 0; i < s.W * s.H; ++i) on[static_cast<size_t>(i)] = (s.Bits[i] & 0xFFFFFF) != kWhite;
  return on;
}

HPEN GeometricPen(DWORD style, DWORD width) {
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  return ExtCreatePen(PS_GEOMETRIC | style | PS_ENDCAP_FLAT, width, &lb, 0, nullptr);
}

TEST(GdiDashCurves, StyledOutlinesLeaveGapsInTheSolidOutline) {
  struct PenCase {
    const char* Name;
    std::function<HPEN()> Make;
    std::function<HPEN()> Solid;
  };
  const std::vector<PenCase> pens{
      {"dash", [] { return CreatePen(PS_DASH, 0, 0); }, [] { return CreatePen(PS_SOLID, 0, 0); }},
      {"dot", [] { return CreatePen(PS_DOT, 0, 0); }, [] { return CreatePen(PS_SOLID, 0, 0); }},
      {"dashdot", [] { return CreatePen(PS_DASHDOT, 0, 0); }, [] { return CreatePen(PS_SOLID, 0, 0); }},
      {"dashdotdot", [] { return CreatePen(PS_DASHDOTDOT, 0, 0); }, [] { return CreatePen(PS_SOLID, 0, 0); }},
      {"alternate",
       [] {
         LOGBRUSH lb{BS_SOLID, 0, 0};
         return ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr);
       },
       [] { return CreatePen(PS_SOLID, 0, 0); }},
      {"geometric dash", [] { return GeometricPen(PS_DASH, 5); }, [] { return GeometricPen(PS_SOLID, 5); }},
      {"geometric dot", [] { return GeometricPen(PS_DOT, 4); }, [] { return GeometricPen(PS_SOLID, 4); }},
  };
  for (const PenCase& pc : pens) {
    for (const NamedShape& shape : Shapes()) {
      SCOPED_TRACE(std::string(pc.Name) + " " + shape.Name);
      HPEN solidPen = pc.Solid(), dashedPen = pc.Make();
      const auto solid = Drawn(solidPen, shape.Draw), dashed = Drawn(dashedPen, shape.Draw);
      DeleteObject(solidPen);
      DeleteObject(dashedPen);
      size_t nSolid = 0, nDashed = 0, outside = 0;
      for (size_t i = 0; i < solid.size(); ++i) {
        nSolid += solid[i];
        nDashed += dashed[i];
        outside += dashed[i] && !solid[i];
      }
      EXPECT_EQ(outside, 0u);
      EXPECT_GT(nDashed, nSolid / 4);
      EXPECT_LT(nDashed, nSolid * 9 / 10);
    }
  }
}

// The runs of pen and gap pixels met walking the outline of a circle from
// the polar angle `start`, counter-clockwise or clockwise.
std::vector<int> RunsAlongCircle(const Surface& s, double cx, double cy, double start, bool clockwise) {
  struct P {
    double Rel;
    bool On;
  };
  std::vector<P> pts;
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) {
      const uint32_t v = s.At(x, y) & 0xFFFFFF;
      if (v == kWhite) continue;
      double rel = std::atan2(-(y + 0.5 - cy), x + 0.5 - cx) - start;
      if (clockwise) rel = -rel;
      rel = std::fmod(rel + 8 * M_PI, 2 * M_PI);
      if (rel > 2 * M_PI - 1e-9) rel = 0;
      pts.push_back({rel, v == 0});
    }
  std::sort(pts.begin(), pts.end(), [](const P& a, const P& b) { return a.Rel < b.Rel; });
  std::vector<int> runs;
  bool cur = true;
  int len = 0;
  for (const P& p : pts) {
    if (p.On != cur && len > 0) {
      runs.push_back(len);
      len = 0;
    }
    cur = p.On;
    ++len;
  }
  if (len) runs.push_back(len);
  return runs;
}

TEST(GdiDashCurves, CosmeticPatternsKeepTheirRunLengthsAlongACircle) {
  struct Case {
    int Style;
    std::vector<int> Pattern;
  };
  const std::vector<Case> cases{
      {PS_DASH, {18, 6}},
      {PS_DOT, {3, 3}},
      {PS_DASHDOT, {9, 6, 3, 6}},
      {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}},
  };
  for (const bool clockwise : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Style) + (clockwise ? " clockwise" : " counter-clockwise"));
      // Gaps drawn in the background colour (red) so that both runs show.
      Surface s(210, 210);
      HPEN pen = CreatePen(c.Style, 0, RGB(0, 0, 0));
      HGDIOBJ old = SelectObject(s.Dc, pen);
      SelectObject(s.Dc, GetStockObject(NULL_BRUSH));
      SetBkMode(s.Dc, OPAQUE);
      SetBkColor(s.Dc, RGB(255, 0, 0));
      SetArcDirection(s.Dc, clockwise ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
      // Most of a circle, starting at its top: the first run is a whole dash.
      ASSERT_TRUE(Arc(s.Dc, 2, 2, 203, 203, 102, 0, 204, 102));
      SelectObject(s.Dc, old);
      DeleteObject(pen);
      const auto runs = RunsAlongCircle(s, 102.5, 102.5, M_PI / 2, clockwise);
      ASSERT_GT(runs.size(), c.Pattern.size() * 4);
      // Every run but the last (cut where the arc ends) follows the pattern.
      for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], c.Pattern[i % c.Pattern.size()]) << "run " << i;
    }
  }
}

TEST(GdiDashCurves, ClippingKeepsThePatternInPlace) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "geometric" : "cosmetic");
    HPEN pen = wide ? GeometricPen(PS_DASHDOT, 3) : CreatePen(PS_DASHDOT, 0, 0);
    const auto whole = Drawn(pen, [](HDC dc) { Ellipse(dc, 4, 6, 76, 58); });
    const auto clipped = Drawn(pen, [](HDC dc) {
      IntersectClipRect(dc, 30, 0, 80, 40);
      Ellipse(dc, 4, 6, 76, 58);
    });
    DeleteObject(pen);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 80; ++x) {
        const size_t i = static_cast<size_t>(y * 80 + x);
        const bool visible = x >= 30 && y < 40;
        EXPECT_EQ(clipped[i], visible && whole[i]) << x << "," << y;
      }
  }
}

TEST(GdiDashCurves, ChordEdgeContinuesThePatternAndHugeShapesStayCheap) {
  // The chord's straight edge carries on from the arc: its pixels are not
  // all drawn, and are not a fresh dash either.
  HPEN pen = CreatePen(PS_DOT, 0, 0);
  const auto chord = Drawn(pen, [](HDC dc) { Chord(dc, 4, 6, 76, 58, 76, 32, 4, 32); });
  int onEdge = 0;
  for (int x = 5; x < 75; ++x) onEdge += chord[static_cast<size_t>(32 * 80 + x)];
  EXPECT_GT(onEdge, 20);
  EXPECT_LT(onEdge, 50);
  DeleteObject(pen);

  constexpr int kBig = 2000000000;
  // Shapes on a box reach to 2^28 pixels (beyond, they are dropped).
  constexpr int kBox = 1 << 28;
  for (HPEN p : {CreatePen(PS_DASH, 0, 0), GeometricPen(PS_DASH, 7)}) {
    Surface s(16, 16);
    SelectObject(s.Dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ old = SelectObject(s.Dc, p);
    EXPECT_TRUE(Ellipse(s.Dc, -kBox, -kBox, kBox, 8));
    EXPECT_TRUE(Pie(s.Dc, -kBox, -kBox, kBox, kBox, kBox, 0, 0, -kBox));
    EXPECT_TRUE(RoundRect(s.Dc, -kBox, 3, kBox, kBox, kBox, kBox));
    // A wide dashed line across the whole range shows its dashes here.
    s.Clear(kWhite);
    MoveToEx(s.Dc, -kBig, 12, nullptr);
    EXPECT_TRUE(LineTo(s.Dc, kBig, 12));
    int on = 0;
    for (int x = 0; x < 16; ++x) on += (s.At(x, 12) & 0xFFFFFF) == 0;
    EXPECT_GT(on, 0);
    SelectObject(s.Dc, old);
    DeleteObject(p);
  }
}

}  // namespace gdi_dash_curves_test
