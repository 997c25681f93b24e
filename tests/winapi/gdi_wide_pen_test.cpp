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
