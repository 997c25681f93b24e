// Pens far wider than the surface: the stroke must still cover exactly the
// pixels within half the pen's width of its centre line, and the work must
// follow the surface, not the pen (these run in the ordinary test time under
// the sanitizers; a pen width counted in pixels of work would not).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "GdiTestSupport.h"

using gditest::Px;
using gditest::Surface;

namespace {

constexpr COLORREF kInk = RGB(200, 0, 0);

int Inked(const Surface& s) {
  int n = 0;
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) n += (s.At(x, y) & 0xFFFFFF) == Px(kInk);
  return n;
}

struct HugeCase {
  const char* Name;
  int Width;       // logical units
  DWORD ExtStyle;  // caps and joins of a geometric pen; 0: CreatePen (round)
  int Scale;       // device pixels per logical unit
  std::vector<POINT> Pts;  // logical; the first starts the figure
  bool Bezier;
  int Expected;  // inked pixels of the 64x48 surface
};

}  // namespace

// Pens of hundreds of millions of pixels (set directly, or by the mapping)
// whose centre line passes near or far from the surface: all of it is
// covered while the surface lies inside the stroke, none where the stroke
// stays away, and a round cap's edge across the surface lands on its pixel.
TEST(GdiWidePen, HugePensCoverWhatTheyReach) {
  const int kAll = 64 * 48;
  const std::vector<HugeCase> cases = {
      {"bezier round joins through the surface", 805000000, 0, 1,
       {{-500, 900}, {100, -700}, {-300, 40}, {2000, 2000}}, true, kAll},
      {"bezier miter joins through the surface", 100000, PS_ENDCAP_SQUARE | PS_JOIN_MITER, 8050,
       {{-1, 1}, {0, -1}, {0, 0}, {1, 1}}, true, kAll},
      // The centre line stays ~250 million pixels away, closer than half the
      // width: the surface is still wholly inside the stroke.
      {"polyline far away, round", 500000000, 0, 1,
       {{-249900000, 10}, {-249900000, 500}, {-249800000, 900}}, false, kAll},
      {"polyline far away, bevel", 100000, PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 8050,
       {{-1, -30000}, {1, -30000}, {1, -29990}}, false, kAll},
      // Half the width short of the surface: nothing.
      {"polyline out of reach", 500000000, 0, 1,
       {{-250100000, 10}, {-250100000, 500}, {-250200000, 900}}, false, 0},
      // A round cap whose edge crosses the surface: the pixels left of the
      // circle through x = 32.5 are inked (its curve is far below a pixel).
      {"round cap edge across the surface", 500000000, 0, 1,
       {{32 - 250000000, 24}, {31 - 250000000, 24}}, false, 32 * 48},
      // A flat end across the surface: the same half.
      {"flat end across the surface", 100000, PS_ENDCAP_FLAT | PS_JOIN_MITER, 8000, {{-20000, 0}, {0, 0}}, false,
       32 * 48},
  };
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Surface s(64, 48);
    LOGBRUSH lb{BS_SOLID, kInk, 0};
    HPEN pen = c.ExtStyle ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | c.ExtStyle, static_cast<DWORD>(c.Width), &lb, 0, nullptr)
                          : CreatePen(PS_SOLID, c.Width, kInk);
    ASSERT_NE(pen, nullptr);
    HGDIOBJ old = SelectObject(s.Dc, pen);
    if (c.Scale != 1) {
      SetMapMode(s.Dc, MM_ANISOTROPIC);
      SetWindowExtEx(s.Dc, 1, 1, nullptr);
      SetViewportExtEx(s.Dc, c.Scale, c.Scale, nullptr);
      SetViewportOrgEx(s.Dc, 32, 24, nullptr);
    }
    if (c.Bezier) {
      MoveToEx(s.Dc, c.Pts[0].X, c.Pts[0].Y, nullptr);
      ASSERT_TRUE(PolyBezierTo(s.Dc, c.Pts.data() + 1, static_cast<DWORD>(c.Pts.size() - 1)));
    } else {
      ASSERT_TRUE(Polyline(s.Dc, c.Pts.data(), static_cast<int>(c.Pts.size())));
    }
    SelectObject(s.Dc, old);
    DeleteObject(pen);
    const int inked = Inked(s);
    EXPECT_EQ(inked, c.Expected);
    if (c.Expected == 32 * 48) {
      for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(s.At(31, y) & 0xFFFFFF, Px(kInk)) << y;
        EXPECT_EQ(s.At(32, y) & 0xFFFFFF, 0xFFFFFFu) << y;
      }
    }
  }
}

// Closed and curved shapes with a pen far wider than the surface ink all of
// it; the dotted pen's first dot is longer than the whole outline, so it too
// draws the full ring (its dashes are laid along the centre line, which must
// not cost the pen's width in rows).
TEST(GdiWidePen, HugePenShapesCoverTheSurface) {
  const std::vector<std::pair<const char*, HPEN (*)()>> pens = {
      {"solid", [] { return CreatePen(PS_SOLID, 300000000, kInk); }},
      {"geometric dotted", [] {
         LOGBRUSH b{BS_SOLID, kInk, 0};
         return ExtCreatePen(PS_GEOMETRIC | PS_DOT | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 100000, &b, 0, nullptr);
       }},
  };
  const std::vector<std::pair<const char*, void (*)(HDC)>> shapes = {
      {"ellipse", [](HDC dc) { Ellipse(dc, 10, 10, 40, 30); }},
      {"round rect", [](HDC dc) { RoundRect(dc, 10, 10, 40, 30, 8, 8); }},
      {"rectangle", [](HDC dc) { Rectangle(dc, 10, 10, 40, 30); }},
      {"chord", [](HDC dc) { Chord(dc, 10, 10, 40, 30, 40, 20, 25, 10); }},
      {"pie", [](HDC dc) { Pie(dc, 10, 10, 40, 30, 40, 20, 25, 10); }},
  };
  for (const auto& [penName, makePen] : pens) {
    for (const auto& [shapeName, draw] : shapes) {
      SCOPED_TRACE(std::string(penName) + " " + shapeName);
      Surface s(64, 48);
      HPEN pen = makePen();
      ASSERT_NE(pen, nullptr);
      HGDIOBJ old = SelectObject(s.Dc, pen);
      draw(s.Dc);
      SelectObject(s.Dc, old);
      DeleteObject(pen);
      EXPECT_EQ(Inked(s), 64 * 48);
    }
  }
}

namespace {

// The ideal pixels of a wide circular arc: pixel centres by how far inside
// the stroke they lie (negative: outside). The centre line is the circle of
// radius R round (Cx, Cy), y down, from polar angle A0 counter-clockwise
// (y up) to A1; caps as the pen asks.
struct ArcReference {
  double Cx, Cy, R, Hw, A0, A1;
  UINT Cap;
  double Margin(double px, double py) const {
    const double dx = px - Cx, dy = py - Cy;
    const double ring = Hw - std::fabs(std::hypot(dx, dy) - R);
    // Signed distances to the two radial cuts, positive on the arc's side.
    const double h0 = dx * -std::sin(A0) + dy * -std::cos(A0);
    const double h1 = dx * std::sin(A1) + dy * std::cos(A1);
    const double wedge = A1 - A0 <= 3.14159265358979 ? std::min(h0, h1) : std::max(h0, h1);
    double m = std::min(ring, wedge);
    for (int end = 0; end < 2; ++end) {
      const double a = end == 0 ? A0 : A1;
      const double ex = Cx + R * std::cos(a), ey = Cy - R * std::sin(a);
      if (Cap == PS_ENDCAP_ROUND) {
        m = std::max(m, Hw - std::hypot(px - ex, py - ey));
      } else if (Cap == PS_ENDCAP_SQUARE) {
        // Outward tangent: the start leaves towards smaller angles.
        const double ux = end == 0 ? std::sin(a) : -std::sin(a), uy = end == 0 ? std::cos(a) : -std::cos(a);
        const double along = (px - ex) * ux + (py - ey) * uy, across = (px - ex) * -uy + (py - ey) * ux;
        m = std::max(m, std::min({along, Hw - along, Hw - std::fabs(across)}));
      }
    }
    return m;
  }
};

}  // namespace

// Wide arcs end as the pen's cap style asks: round and square caps reach
// half the width beyond the ends of the centre line, flat ends stop at the
// radial cuts. Every pixel more than half a pixel from the ideal outline's
// edge must be as the ideal stroke has it.
TEST(GdiWidePen, ArcsEndWithThePensCaps) {
  constexpr double kPi = 3.14159265358979323846;
  struct Case {
    const char* Name;
    UINT Cap;        // geometric pen's cap; 0: CreatePen (round)
    bool Clockwise;
    POINT Start, End;  // radial points
    double A0, A1;     // the drawn sector, counter-clockwise (y up)
  };
  // Box (10,10)-(51,51), width 9: the centre line is the circle of radius
  // 20 round (30.5, 30.5).
  const std::vector<Case> cases = {
      {"round, top right quarter", PS_ENDCAP_ROUND, false, {60, 30}, {30, 0}, 0, kPi / 2},
      {"square, top right quarter", PS_ENDCAP_SQUARE, false, {60, 30}, {30, 0}, 0, kPi / 2},
      {"flat, top right quarter", PS_ENDCAP_FLAT, false, {60, 30}, {30, 0}, 0, kPi / 2},
      {"CreatePen, bottom left quarter", 0, false, {0, 30}, {30, 60}, kPi, 3 * kPi / 2},
      {"square, clockwise three quarters", PS_ENDCAP_SQUARE, true, {60, 30}, {30, 0}, kPi / 2, 2 * kPi},
      {"round, clockwise three quarters", PS_ENDCAP_ROUND, true, {60, 30}, {30, 0}, kPi / 2, 2 * kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Surface s(64, 64);
    LOGBRUSH lb{BS_SOLID, kInk, 0};
    HPEN pen = c.Cap ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | c.Cap | PS_JOIN_ROUND, 9, &lb, 0, nullptr)
                     : CreatePen(PS_SOLID, 9, kInk);
    ASSERT_NE(pen, nullptr);
    HGDIOBJ old = SelectObject(s.Dc, pen);
    SetArcDirection(s.Dc, c.Clockwise ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
    ASSERT_TRUE(Arc(s.Dc, 10, 10, 51, 51, c.Start.X, c.Start.Y, c.End.X, c.End.Y));
    SelectObject(s.Dc, old);
    DeleteObject(pen);
    const ArcReference ref{30.5, 30.5, 20, 4.5, c.A0, c.A1, c.Cap ? c.Cap : static_cast<UINT>(PS_ENDCAP_ROUND)};
    int wrong = 0, checked = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const double m = ref.Margin(x + 0.5, y + 0.5);
        if (std::fabs(m) < 0.5) continue;
        ++checked;
        const bool inked = (s.At(x, y) & 0xFFFFFF) == Px(kInk);
        if (inked != (m > 0)) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << (inked ? " inked outside" : " left out inside") << " the stroke";
          if (wrong > 10) return;
        }
      }
    EXPECT_GT(checked, 3000);
  }
}
