// Wide pens on ellipses and arcs sweep the pen along the curve: the stroke
// is the pixels within half the pen's width of the curve's middle line. And
// shapes painted span by span straight into the target (a plain copy in one
// solid colour through a clip of one rectangle) leave the same pixels as
// shapes painted through regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/winapi/GdiTestSupport.h"

namespace gdi_swept_curve_test {

using gditest::Px;
using gditest::Surface;

constexpr double kPi = 3.14159265358979323846;
constexpr COLORREF kInk = RGB(200, 0, 0), kFill = RGB(0, 120, 240);

// The middle line of a wide pen on Ellipse(l, t, r, b): the ellipse through
// the centres of the box's outermost pixels (pixel edges as coordinates).
struct MiddleLine {
  double Cx, Cy, Ra, Rb;
  MiddleLine(int l, int t, int r, int b) : Cx((l + r) / 2.0), Cy((t + b) / 2.0), Ra((r - l - 1) / 2.0), Rb((b - t - 1) / 2.0) {}
  // The point at polar angle a round the centre (y up).
  void At(double a, double& x, double& y) const {
    const double c = std::cos(a), s = std::sin(a), r = Ra * Rb / std::hypot(Rb * c, Ra * s);
    x = Cx + r * c, y = Cy - r * s;
  }
  // The part of the line from polar angle a0 counter-clockwise to a1 (the
  // whole line for a1 - a0 = 2 pi) as a polyline of short chords.
  std::vector<std::pair<double, double>> Points(double a0, double a1) const {
    std::vector<std::pair<double, double>> p(1001);
    for (int i = 0; i <= 1000; ++i) At(a0 + (a1 - a0) * i / 1000, p[size_t(i)].first, p[size_t(i)].second);
    return p;
  }
  // The distance from (x, y) to that polyline.
  static double Distance(const std::vector<std::pair<double, double>>& p, double x, double y) {
    double best = 1e9;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      const double ax = p[i].first, ay = p[i].second, dx = p[i + 1].first - ax, dy = p[i + 1].second - ay;
      const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      best = std::min(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
    }
    return best;
  }
  bool Inside(double x, double y) const {
    const double u = (x - Cx) / Ra, v = (y - Cy) / Rb;
    return u * u + v * v < 1;
  }
};

struct SweptCase {
  const char* Name;
  RECT Box;
  int Width;             // odd: the middle line runs through pixel centres
  bool Arc;              // else a filled ellipse
  POINT Start, End;      // an arc's radial points
};

// Every pixel whose centre lies more than half a pixel from the edge of the
// ideal stroke is as the ideal has it: pen within half the width of the
// middle line (of the arc: a round cap is that too), brush inside it beyond
// the pen, untouched elsewhere. The eccentric ellipses are where a ring
// widened and narrowed along the axes strays from the swept pen; the
// flattest bends more tightly at its ends than half the pen.
TEST(GdiSweptCurve, WidePensCoverWhatTheyReachFromTheCurve) {
  const std::vector<SweptCase> cases = {
      {"eccentric ellipse", {4, 10, 75, 41}, 7, false, {}, {}},
      {"flat ellipse, tighter than the pen at its ends", {4, 20, 75, 33}, 7, false, {}, {}},
      {"tall ellipse", {30, 2, 49, 61}, 5, false, {}, {}},
      {"eccentric arc over the top", {4, 10, 75, 41}, 7, true, {70, 14}, {8, 36}},
      {"flat arc round an end", {4, 20, 75, 33}, 5, true, {40, 33}, {40, 20}},
  };
  for (const SweptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Surface s(80, 64);
    HPEN pen = CreatePen(PS_SOLID, c.Width, kInk);
    HBRUSH brush = CreateSolidBrush(kFill);
    HGDIOBJ oldPen = SelectObject(s.Dc, pen), oldBrush = SelectObject(s.Dc, brush);
    const RECT& b = c.Box;
    if (c.Arc) ASSERT_TRUE(Arc(s.Dc, b.Left, b.Top, b.Right, b.Bottom, c.Start.X, c.Start.Y, c.End.X, c.End.Y));
    else ASSERT_TRUE(Ellipse(s.Dc, b.Left, b.Top, b.Right, b.Bottom));
    SelectObject(s.Dc, oldPen);
    SelectObject(s.Dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    const MiddleLine m(b.Left, b.Top, b.Right, b.Bottom);
    double a0 = 0, a1 = 2 * kPi;
    if (c.Arc) {
      a0 = std::atan2(-(c.Start.Y + 0.5 - m.Cy), c.Start.X + 0.5 - m.Cx);
      a1 = std::atan2(-(c.End.Y + 0.5 - m.Cy), c.End.X + 0.5 - m.Cx);
      while (a1 <= a0) a1 += 2 * kPi;
    }
    const double hw = c.Width / 2.0;
    const auto line = m.Points(a0, a1);
    int wrong = 0, checked = 0;
    for (int y = 0; y < s.H && wrong <= 10; ++y)
      for (int x = 0; x < s.W && wrong <= 10; ++x) {
        const double px = x + 0.5, py = y + 0.5, d = MiddleLine::Distance(line, px, py);
        if (std::fabs(d - hw) < 0.5) continue;
        const uint32_t want = d < hw ? Px(kInk) : !c.Arc && m.Inside(px, py) ? Px(kFill) : 0xFFFFFFu;
        ++checked;
        if ((s.At(x, y) & 0xFFFFFF) != want) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << (s.At(x, y) & 0xFFFFFF) << ", the swept pen's "
                        << want << std::dec << " (" << d << " from the middle line)";
        }
      }
    EXPECT_GT(checked, 3000);
  }
}

// A clip of the whole surface but its last pixel: more than one rectangle,
// so shapes are painted through regions, and nothing drawn lies in the gap.
HRGN AlmostAll(int w, int h) {
  HRGN all = CreateRectRgn(0, 0, w, h), corner = CreateRectRgn(w - 1, h - 1, w, h);
  CombineRgn(all, all, corner, RGN_DIFF);
  DeleteObject(corner);
  return all;
}

// Each shape with pens from one pixel to wide and solid or hatched brushes,
// drawn once painted straight into the target and once through regions.
TEST(GdiSweptCurve, ShapesPaintedStraightMatchShapesPaintedThroughRegions) {
  struct ShapeCase {
    const char* Name;
    std::function<void(HDC)> Draw;
  };
  const std::vector<ShapeCase> shapes = {
      {"line", [](HDC dc) { MoveToEx(dc, 5, 60, nullptr), LineTo(dc, 90, 8); }},
      {"polyline doubling back",
       [](HDC dc) {
         const POINT p[] = {{6, 6}, {60, 20}, {10, 30}, {85, 66}, {88, 10}, {40, 40}};
         Polyline(dc, p, 6);
       }},
      {"triangle", [](HDC dc) {
         const POINT p[] = {{10, 60}, {50, 4}, {90, 50}};
         Polygon(dc, p, 3);
       }},
      {"two-point polygon", [](HDC dc) {
         const POINT p[] = {{10, 60}, {80, 12}};
         Polygon(dc, p, 2);
       }},
      {"rectangle", [](HDC dc) { Rectangle(dc, 8, 6, 80, 60); }},
      {"round ellipse", [](HDC dc) { Ellipse(dc, 10, 4, 70, 64); }},
      {"eccentric ellipse", [](HDC dc) { Ellipse(dc, 4, 26, 92, 40); }},
      {"arc", [](HDC dc) { Arc(dc, 4, 8, 92, 60, 90, 10, 4, 50); }},
      {"flat arc", [](HDC dc) { Arc(dc, 4, 28, 92, 40, 50, 40, 50, 28); }},
  };
  const std::vector<std::pair<const char*, std::function<HBRUSH()>>> brushes = {
      {"solid", [] { return CreateSolidBrush(kFill); }},
      {"hatched", [] { return CreateHatchBrush(HS_DIAGCROSS, kFill); }},
  };
  for (const ShapeCase& shape : shapes)
    for (int width : {1, 2, 5, 9})
      for (const auto& [brushName, makeBrush] : brushes) {
        SCOPED_TRACE(std::string(shape.Name) + ", width " + std::to_string(width) + ", " + brushName);
        Surface straight(96, 72), regions(96, 72);
        HRGN clip = AlmostAll(96, 72);
        SelectClipRgn(regions.Dc, clip);
        DeleteObject(clip);
        for (Surface* s : {&straight, &regions}) {
          SetBkMode(s->Dc, TRANSPARENT);
          HPEN pen = CreatePen(PS_SOLID, width, kInk);
          HBRUSH brush = makeBrush();
          HGDIOBJ oldPen = SelectObject(s->Dc, pen), oldBrush = SelectObject(s->Dc, brush);
          shape.Draw(s->Dc);
          SelectObject(s->Dc, oldPen);
          SelectObject(s->Dc, oldBrush);
          DeleteObject(pen);
          DeleteObject(brush);
        }
        EXPECT_EQ(gditest::Join(straight.Mask()), gditest::Join(regions.Mask()));
        int differ = 0;
        for (int i = 0; i < 96 * 72; ++i) differ += (straight.Bits[i] & 0xFFFFFF) != (regions.Bits[i] & 0xFFFFFF);
        EXPECT_EQ(differ, 0);
      }
}

}  // namespace gdi_swept_curve_test
