// Regions: combinations against pixel-set arithmetic, canonical equality,
// region data, and clipping of drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/winapi/GdiInternal.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Surface;

namespace {

constexpr int kW = 16, kH = 12;

std::vector<bool> Pixels(HRGN r) {
  std::vector<bool> v;
  for (int y = -1; y <= kH; ++y)
    for (int x = -1; x <= kW; ++x) v.push_back(PtInRegion(r, x, y) != FALSE);
  return v;
}

}  // namespace

TEST(GdiRegion, CombinationsGiveTheExpectedPixelSets) {
  const POINT tri[] = {{0, 11}, {8, 0}, {15, 11}};
  const std::vector<std::pair<const char*, std::function<HRGN()>>> shapes = {
      {"rect", [] { return CreateRectRgn(2, 2, 10, 8); }},
      {"ellipse", [] { return CreateEllipticRgn(5, 0, 14, 10); }},
      {"triangle", [&] { return CreatePolygonRgn(tri, 3, ALTERNATE); }},
      {"round rect", [] { return CreateRoundRectRgn(1, 3, 15, 11, 6, 6); }},
  };
  const std::pair<int, bool (*)(bool, bool)> modes[] = {
      {RGN_AND, [](bool a, bool b) { return a && b; }},
      {RGN_OR, [](bool a, bool b) { return a || b; }},
      {RGN_XOR, [](bool a, bool b) { return a != b; }},
      {RGN_DIFF, [](bool a, bool b) { return a && !b; }},
      {RGN_COPY, [](bool a, bool) { return a; }},
  };
  for (size_t i = 0; i < shapes.size(); ++i)
    for (size_t j = 0; j < shapes.size(); ++j) {
      HRGN a = shapes[i].second(), b = shapes[j].second();
      const auto pa = Pixels(a), pb = Pixels(b);
      for (const auto& [mode, op] : modes) {
        HRGN out = CreateRectRgn(0, 0, 0, 0);
        const int kind = CombineRgn(out, a, b, mode);
        const auto po = Pixels(out);
        int count = 0;
        RECT box{kW, kH, 0, 0};
        for (size_t k = 0; k < po.size(); ++k) {
          ASSERT_EQ(po[k], op(pa[k], pb[k])) << shapes[i].first << " op " << mode << " " << shapes[j].first << " at " << k;
          if (po[k]) {
            const int x = static_cast<int>(k % (kW + 2)) - 1, y = static_cast<int>(k / (kW + 2)) - 1;
            ++count;
            box = RECT(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
          }
        }
        RECT got;
        EXPECT_EQ(GetRgnBox(out, &got), kind);
        if (count) {
          EXPECT_EQ(got, box);
        }
        EXPECT_EQ(kind, count == 0 ? NULLREGION : (count == (box.Right - box.Left) * (box.Bottom - box.Top) ? SIMPLEREGION : COMPLEXREGION));
        // Filling it paints exactly its pixels.
        Surface s(kW, kH);
        FillRgn(s.Dc, out, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        const auto mask = s.Mask();
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) ASSERT_EQ(mask[y][x] == '#', po[static_cast<size_t>((y + 1) * (kW + 2) + x + 1)]);
        DeleteObject(out);
      }
      DeleteObject(a);
      DeleteObject(b);
    }
}

TEST(GdiRegion, EqualSetsAreEqualRegionsAndSurviveRegionData) {
  HRGN whole = CreateRectRgn(0, 0, 10, 6);
  HRGN left = CreateRectRgn(0, 0, 4, 6), right = CreateRectRgn(4, 0, 10, 6);
  HRGN joined = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(joined, left, right, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(whole, joined));
  // An L shape, through region data and back.
  HRGN l = CreateRectRgn(0, 0, 0, 0);
  HRGN bar = CreateRectRgn(0, 6, 3, 12);
  CombineRgn(l, whole, bar, RGN_OR);
  const DWORD size = GetRegionData(l, 0, nullptr);
  ASSERT_GT(size, sizeof(RGNDATAHEADER));
  std::vector<uint8_t> data(size);
  ASSERT_EQ(GetRegionData(l, size, reinterpret_cast<RGNDATA*>(data.data())), size);
  EXPECT_EQ(GetRegionData(l, size - 1, reinterpret_cast<RGNDATA*>(data.data())), 0u);
  HRGN copy = ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(data.data()));
  EXPECT_TRUE(EqualRgn(l, copy));
  // A count larger than the data is refused.
  reinterpret_cast<RGNDATA*>(data.data())->rdh.nCount += 1;
  EXPECT_EQ(ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(data.data())), nullptr);
  OffsetRgn(copy, 5, 5);
  EXPECT_FALSE(EqualRgn(l, copy));
  EXPECT_TRUE(PtInRegion(copy, 5, 16));
  RECT in{14, 10, 20, 20}, out{0, 0, 5, 5};
  EXPECT_TRUE(RectInRegion(copy, &in));
  EXPECT_FALSE(RectInRegion(copy, &out));
  for (HRGN r : {whole, left, right, joined, l, bar, copy}) DeleteObject(r);
}

TEST(GdiRegion, PolygonFillModesDifferOnOverlaps) {
  // A five-pointed star drawn in one stroke: its centre is covered twice.
  const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN wind = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 10, 10));
  EXPECT_TRUE(PtInRegion(wind, 10, 10));
  EXPECT_TRUE(PtInRegion(alt, 10, 2));
  EXPECT_EQ(CreatePolygonRgn(star, 1, ALTERNATE), nullptr);
  EXPECT_EQ(CreatePolygonRgn(star, 5, 3), nullptr);
  DeleteObject(alt);
  DeleteObject(wind);
}

TEST(GdiRegion, ClippingLimitsDrawingAndIsSavedWithTheDC) {
  Surface s(8, 6);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT all{0, 0, 8, 6};
  HRGN clip = CreateRectRgn(1, 1, 7, 5);
  EXPECT_EQ(SelectClipRgn(s.Dc, clip), SIMPLEREGION);
  // The DC keeps its own copy.
  SetRectRgn(clip, 0, 0, 1, 1);
  EXPECT_EQ(ExcludeClipRect(s.Dc, 3, 2, 5, 4), COMPLEXREGION);
  const int saved = SaveDC(s.Dc);
  EXPECT_EQ(IntersectClipRect(s.Dc, 0, 0, 2, 6), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetClipBox(s.Dc, &box), SIMPLEREGION);
  EXPECT_EQ(box, RECT(1, 1, 2, 5));
  ASSERT_TRUE(RestoreDC(s.Dc, saved));
  FillRect(s.Dc, &all, black);
  EXPECT_EQ(Join(s.Mask()), Join({"........", ".######.", ".##..##.", ".##..##.", ".######.", "........"}));
  // Transfers are clipped too.
  Surface src(8, 6);
  src.Clear(0x00FF0000);
  BitBlt(s.Dc, 0, 0, 8, 6, src.Dc, 0, 0, SRCCOPY);
  EXPECT_EQ(s.At(3, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(s.At(1, 1) & 0xFFFFFF, 0xFF0000u);
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(s.Dc, got), 1);
  EXPECT_FALSE(PtInRegion(got, 3, 2));
  EXPECT_TRUE(PtInRegion(got, 1, 1));
  // Removing the clip region opens the whole surface again.
  SelectClipRgn(s.Dc, nullptr);
  EXPECT_EQ(GetClipRgn(s.Dc, got), 0);
  FillRect(s.Dc, &all, black);
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, 0u);
  // Clip regions are in device units: a viewport offset does not move them.
  SelectClipRgn(s.Dc, clip);  // (0,0)-(1,1)
  SetViewportOrgEx(s.Dc, 2, 2, nullptr);
  EXPECT_FALSE(PtVisible(s.Dc, 0, 0));
  EXPECT_TRUE(PtVisible(s.Dc, -2, -2));
  DeleteObject(clip);
  DeleteObject(got);
}

TEST(GdiRegion, ExtremeCoordinatesNeitherOverflowNorMoveTheClip) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  // Shapes across the whole coordinate range, a few rows high.
  HRGN shapes[] = {CreateEllipticRgn(kMin, -1, kMax, 1), CreateRoundRectRgn(kMin, -1, kMax, 1, kMax, 2),
                   CreateRoundRectRgn(kMax - 3, 0, kMax, 2, 2, 2), CreateEllipticRgn(kMin, 0, kMin + 3, 2)};
  for (HRGN r : shapes) ASSERT_NE(r, nullptr);
  EXPECT_TRUE(PtInRegion(shapes[0], 0, 0));
  EXPECT_TRUE(PtInRegion(shapes[1], 0, 0));
  EXPECT_TRUE(PtInRegion(shapes[2], kMax - 2, 0));
  EXPECT_TRUE(PtInRegion(shapes[3], kMin + 1, 0));
  for (HRGN r : shapes) DeleteObject(r);
  const POINT tri[] = {{kMin, 0}, {kMax, 0}, {0, 4}};
  HRGN poly = CreatePolygonRgn(tri, 3, ALTERNATE);
  ASSERT_NE(poly, nullptr);
  EXPECT_TRUE(PtInRegion(poly, 0, 1));
  DeleteObject(poly);

  // Moving a clip region by an offset that would leave the coordinate range
  // fails and leaves the clip where it was.
  Surface s(8, 8);
  HRGN clip = CreateRectRgn(1, 1, 5, 5);
  ASSERT_EQ(SelectClipRgn(s.Dc, clip), SIMPLEREGION);
  const struct {
    int Dx, Dy;
  } moves[] = {{kMax, 0}, {kMin, 0}, {0, kMax}, {0, kMin}, {kMax, kMin}, {(1 << 27) - 2, 0}};
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m.Dx << "," << m.Dy);
    EXPECT_EQ(OffsetClipRgn(s.Dc, m.Dx, m.Dy), ERROR);
    RECT box;
    EXPECT_EQ(GetClipBox(s.Dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, RECT(1, 1, 5, 5));
  }
  // An ordinary move still works.
  EXPECT_EQ(OffsetClipRgn(s.Dc, 2, 1), SIMPLEREGION);
  RECT box;
  GetClipBox(s.Dc, &box);
  EXPECT_EQ(box, RECT(3, 2, 7, 6));
  DeleteObject(clip);

  // A clip across the whole coordinate range (a round-rectangle region keeps its
  // extreme spans) in a DC that sits at an origin inside a shared buffer:
  // drawing covers the DC's visible part only.
  auto buffer = gdi::NewBitmap(10, 6, 32, true);
  HDC win = gdi::CreateDCOverBitmap(buffer, nullptr, POINT(3, 2), gdi::Region(RECT(3, 2, 8, 5)));
  ASSERT_NE(win, nullptr);
  HRGN everything = CreateRoundRectRgn(kMin, -8, kMax, 16, 4, 4);
  for (int mode : {RGN_COPY, RGN_OR, RGN_AND}) EXPECT_NE(ExtSelectClipRgn(win, everything, mode), ERROR) << mode;
  const RECT all{-5, -5, 20, 20};
  FillRect(win, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int white = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) white += (reinterpret_cast<uint32_t*>(buffer->Pixels.Row(y))[x] & 0xFFFFFF) != 0;
  EXPECT_EQ(white, 15);
  DeleteObject(everything);
  ReleaseDC(nullptr, win);
}

namespace gdi_region_test_cpp {

// A region from single pixels, row by row (the plain way to build one).
gdi::Region FromPixels(const std::vector<POINT>& px) {
  int top = INT32_MAX, bottom = INT32_MIN;
  for (const POINT& p : px) top = std::min(top, p.Y), bottom = std::max(bottom, p.Y + 1);
  if (px.empty()) return gdi::Region();
  std::vector<std::vector<std::pair<int, int>>> rows(static_cast<size_t>(bottom - top));
  for (const POINT& p : px) rows[static_cast<size_t>(p.Y - top)].emplace_back(p.X, p.X + 1);
  return gdi::Region::FromRowSpans(top, rows);
}

// Shapes with several spans a band, holes, bands that repeat and gaps.
std::vector<std::pair<const char*, gdi::Region>> Shapes() {
  std::vector<POINT> ring, scatter;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) {
      const int d = (2 * x - 23) * (2 * x - 23) + (2 * y - 19) * (2 * y - 19);
      if (d < 400 && d >= 144) ring.push_back(POINT(x, y));
      if ((x * 7 + y * 3) % 5 == 0 || (y >= 8 && y < 12 && x >= 4 && x < 18)) scatter.push_back(POINT(x, y));
    }
  const std::vector<std::vector<gdi::DPoint>> star{{{12, 0}, {16, 19}, {0, 6}, {24, 6}, {8, 19}}};
  return {{"ring", FromPixels(ring)},
          {"scatter", FromPixels(scatter)},
          {"star", gdi::Region::FromPolygons(star, ALTERNATE)},
          {"ellipse", gdi::Region::Ellipse(1, 2, 23, 18)},
          {"box", gdi::Region(RECT(3, 4, 20, 15))}};
}

}  // namespace gdi_region_test_cpp

// Cutting to a rectangle band by band, directly or through a combination
// with it, gives the very rectangles a general combination gives (merged
// bands included), and building from rectangles
// gives the region the pixels make.
TEST(GdiRegion, RectangleCutsAndRectangleListsKeepTheCanonicalBands) {
  using namespace gdi_region_test_cpp;
  const RECT cuts[] = {RECT(-5, -5, 40, 40), RECT(5, 3, 19, 17), RECT(0, 9, 24, 11), RECT(11, -2, 13, 30),
                       RECT(6, 6, 7, 7),     RECT(30, 0, 40, 20), RECT(10, 10, 4, 4),  RECT(0, 19, 24, 25)};
  for (const auto& [name, shape] : Shapes()) {
    for (const RECT& c : cuts) {
      // The general band merge: the cut beside a rectangle far from every shape.
      const gdi::Region want =
          gdi::Region::Combine(shape, gdi::Region::FromRects({c, RECT(1000, 1000, 1001, 1001)}), RGN_AND);
      const gdi::Region got = shape.Intersect(c);
      ASSERT_EQ(got.Rects.size(), want.Rects.size()) << name << " cut to " << c.Left << "," << c.Top << "," << c.Right
                                                     << "," << c.Bottom;
      for (size_t i = 0; i < want.Rects.size(); ++i) EXPECT_EQ(got.Rects[i], want.Rects[i]) << name << " rect " << i;
      // A combination with the one rectangle, either way round, cuts too.
      for (const gdi::Region& cut : {gdi::Region::Combine(shape, gdi::Region(c), RGN_AND),
                                     gdi::Region::Combine(gdi::Region(c), shape, RGN_AND)})
        EXPECT_TRUE(cut == want) << name << " combined with " << c.Left << "," << c.Top << "," << c.Right << ","
                                 << c.Bottom;
    }
    // The region's rectangles split into single pixels, in reverse order,
    // with copies: the same region again.
    std::vector<RECT> bits;
    std::vector<POINT> px;
    for (const RECT& r : shape.Rects)
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) bits.push_back(RECT(x, y, x + 1, y + 1)), px.push_back(POINT(x, y));
    std::vector<RECT> list(bits.rbegin(), bits.rend());
    list.insert(list.end(), shape.Rects.begin(), shape.Rects.end());
    const gdi::Region built = gdi::Region::FromRects(list), want = FromPixels(px);
    ASSERT_EQ(built.Rects.size(), want.Rects.size()) << name;
    for (size_t i = 0; i < want.Rects.size(); ++i) EXPECT_EQ(built.Rects[i], want.Rects[i]) << name << " rect " << i;
  }
}

namespace {

// A polygon turned counter-clockwise on screen (the way wide pens turn all
// their pieces).
std::vector<gdi::DPoint> Turned(std::vector<gdi::DPoint> p) {
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) area += p[i].X * p[(i + 1) % p.size()].Y - p[(i + 1) % p.size()].X * p[i].Y;
  if (area < 0) std::reverse(p.begin(), p.end());
  return p;
}

// A regular n-gon round (cx, cy).
std::vector<gdi::DPoint> Disk(double cx, double cy, double r, int n) {
  std::vector<gdi::DPoint> p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * (i + 0.5) / n;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return Turned(p);
}

// The rectangle of a segment widened by hw on each side.
std::vector<gdi::DPoint> Band(gdi::DPoint a, gdi::DPoint b, double hw) {
  const double len = std::hypot(b.X - a.X, b.Y - a.Y), nx = -(b.Y - a.Y) / len * hw, ny = (b.X - a.X) / len * hw;
  return Turned({{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}});
}

}  // namespace

// Pieces of wide strokes (bands, disks, a fan that is not convex, pieces
// that touch or share edges through pixel centres) united one polygon at a
// time give the pixels of their non-zero fill, row limit and columns cut
// alike.
TEST(GdiRegion, UnionOfPolygonsEqualsTheirNonZeroFill) {
  using Polys = std::vector<std::vector<gdi::DPoint>>;
  std::vector<std::pair<const char*, Polys>> cases = {
      {"band and its round ends", {Band({2.5, 3.5}, {20.5, 11.5}, 3), Disk(2.5, 3.5, 3, 16), Disk(20.5, 11.5, 3, 16)}},
      {"edges through pixel centres",
       {Turned({{1.5, 1.5}, {6.5, 1.5}, {6.5, 6.5}, {1.5, 6.5}}), Turned({{6.5, 1.5}, {9.5, 1.5}, {9.5, 4.5}, {6.5, 4.5}}),
        Turned({{3.5, 6.5}, {5.5, 6.5}, {5.5, 9.5}})}},
      {"a polyline doubling back",
       {Band({3.5, 3.5}, {18.5, 5.5}, 2), Band({18.5, 5.5}, {4.5, 7.5}, 2), Disk(18.5, 5.5, 2, 16),
        Band({4.5, 7.5}, {19.5, 10.5}, 2), Disk(4.5, 7.5, 2, 16)}},
      // A fan of more than half a turn open upwards: two spans on the rows
      // above its centre.
      {"fan wider than half a turn", {[] {
         std::vector<gdi::DPoint> p{{12, 8}};
         for (int i = 0; i <= 20; ++i) {
           const double a = -1.0 + 5.0 * i / 20;
           p.push_back({12 + 7 * std::cos(a), 8 + 7 * std::sin(a)});
         }
         return Turned(p);
       }()}},
      {"nested and far apart", {Disk(8, 8, 6, 24), Disk(8, 8, 2, 16), Disk(40, 30, 3, 16)}},
      {"only flat pieces", {Turned({{1, 2}, {5, 2}, {9, 2}})}},
  };
  std::mt19937 rng(7);
  for (int k = 0; k < 6; ++k) {
    Polys p;
    for (int i = 0; i < 5; ++i) {
      const gdi::DPoint a{double(rng() % 200) / 8, double(rng() % 160) / 8}, b{double(rng() % 200) / 8, double(rng() % 160) / 8};
      const double hw = 0.5 + double(rng() % 8) / 2;
      if (a.X != b.X || a.Y != b.Y) p.push_back(Band(a, b, hw));
      p.push_back(Disk(a.X, a.Y, hw, 16));
    }
    cases.push_back({"random strokes", p});
  }
  const RECT limits[] = {RECT(-5, -5, 60, 60), RECT(3, 2, 14, 9), RECT(0, 7, 25, 8), RECT(10, 10, 10, 12)};
  for (const auto& [name, polys] : cases) {
    for (const RECT& lim : limits) {
      const gdi::Region want = gdi::Region::FromPolygons(polys, WINDING, &lim).Intersect(lim);
      const gdi::Region got = gdi::Region::UnionOfPolygons(polys, lim);
      EXPECT_TRUE(got == want) << name << " within " << lim.Left << "," << lim.Top << "," << lim.Right << ","
                               << lim.Bottom << ": " << got.Rects.size() << " rectangles, " << want.Rects.size()
                               << " wanted";
    }
  }
}

// Pieces that reach, or lie wholly, billions of pixels off the surface (a
// wide stroke whose points a metafile's transform throws far out): within
// the limit they give the pixels the same pieces ending just outside it
// give, and pieces wholly that far away give none, above and below.
TEST(GdiRegion, PiecesFarPastTheIntegerRangeGiveOnlyTheirPixelsWithinTheLimit) {
  using Polys = std::vector<std::vector<gdi::DPoint>>;
  const RECT lim(0, 0, 32, 24);
  // A stroke going up and right from inside the limit, its ends (and a cap
  // there) at End; two pieces reaching up and down from inside whose ends
  // are cut at a slant, so that one edge of each lies wholly that far out;
  // a piece wholly below at Below.
  auto stroke = [](double End, double Below) {
    return Polys{Band({10.5, 4.5}, {10.5, -End}, 2), Disk(10.5, -End, 2, 16), Band({10.5, 12.5}, {End, 12.5}, 3),
                 Disk(End, 12.5, 3, 16), Turned({{4, 6.5}, {20, 6.5}, {20, -End}, {4, -2 * End}}),
                 Turned({{4, 18.5}, {20, 18.5}, {20, 2 * End}, {4, End}}),
                 Turned({{4, Below}, {20, Below}, {12, Below + 9}})};
  };
  const Polys near = stroke(100, 300);
  const gdi::Region want = gdi::Region::UnionOfPolygons(near, lim);
  ASSERT_FALSE(want.Rects.empty());
  ASSERT_TRUE(want == gdi::Region::FromPolygons(near, WINDING, &lim).Intersect(lim));
  for (double far : {3e9, 5e12, 1e300}) {
    SCOPED_TRACE(far);
    const Polys polys = stroke(far, far);
    EXPECT_TRUE(gdi::Region::UnionOfPolygons(polys, lim) == want);
    EXPECT_TRUE(gdi::Region::FromPolygons(polys, WINDING, &lim).Intersect(lim) == want);
    // Only the far pieces: nothing, whichever way they lie.
    for (double side : {-far, far}) {
      const Polys away = {Disk(10.5, side, 3, 16), Turned({{4, side}, {20, side}, {12, side + 9}})};
      EXPECT_TRUE(gdi::Region::UnionOfPolygons(away, lim).Rects.empty()) << side;
      EXPECT_TRUE(gdi::Region::FromPolygons(away, WINDING, &lim).Rects.empty()) << side;
    }
  }
}

namespace gdi_region_test_cpp {

// Whether the centre of pixel (x, y) lies inside the polygon, worked out on
// its own: the crossings of the edges (each taking the rows whose centres
// lie from its upper end up to, not including, its lower end) at or left of
// the centre, counted by direction (WINDING) or by parity (ALTERNATE).
bool CentreInside(const std::vector<POINT>& p, int fillMode, int x, int y) {
  const double xc = x + 0.5, yc = y + 0.5;
  int wind = 0, crossings = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    POINT a = p[i], b = p[(i + 1) % p.size()];
    int dir = 1;
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b), dir = -1;
    if (yc < a.Y || yc >= b.Y) continue;
    const double cx = a.X + (yc - a.Y) * double(b.X - a.X) / double(b.Y - a.Y);
    if (cx <= xc) wind += dir, ++crossings;
  }
  return fillMode == WINDING ? wind != 0 : crossings % 2 == 1;
}

}  // namespace gdi_region_test_cpp

// The spans of a polygon within a rectangle: exactly the pixels whose
// centres lie inside it and inside the rectangle, one row high, rows top to
// bottom and each row's spans left to right; the polygon region holds the
// same pixels.
TEST(GdiRegion, PolygonSpansAreThePolygonsPixelsWithinTheLimit) {
  struct Case {
    const char* Name;
    std::vector<POINT> Points;
    int FillMode;
  };
  const std::vector<POINT> star{{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  const Case cases[] = {
      {"star, one stroke, non-zero", star, WINDING},
      {"star, one stroke, even-odd", star, ALTERNATE},
      {"triangle reaching far outside", {{-40, -30}, {70, 5}, {-10, 60}}, WINDING},
      {"turned square with edges on the limit", {{12, -2}, {26, 12}, {12, 26}, {-2, 12}}, WINDING},
      {"eight-pointed star", {{2, 12}, {9, 9}, {12, 2}, {15, 9}, {22, 12}, {15, 15}, {12, 22}, {9, 15}}, WINDING},
      {"flat", {{1, 4}, {20, 4}, {9, 4}}, WINDING},
  };
  const RECT limits[] = {RECT(0, 0, 24, 20), RECT(3, 2, 14, 9), RECT(-5, 7, 30, 8), RECT(6, 3, 6, 15)};
  for (const Case& c : cases) {
    HRGN region = CreatePolygonRgn(c.Points.data(), int(c.Points.size()), c.FillMode);
    for (const RECT& lim : limits) {
      SCOPED_TRACE(std::string(c.Name) + " within " + std::to_string(lim.Left) + "," + std::to_string(lim.Top) + "," +
                   std::to_string(lim.Right) + "," + std::to_string(lim.Bottom));
      std::vector<RECT> spans{RECT(100, 100, 101, 101)};  // kept: the spans are appended
      PolygonRgnSpans(c.Points.data(), int(c.Points.size()), c.FillMode, lim, spans);
      ASSERT_FALSE(spans.empty());
      EXPECT_EQ(spans[0].Left, 100);
      // The pixels counted over a grid of -10..39 both ways.
      std::vector<int> got(50 * 50, 0);
      for (size_t i = 1; i < spans.size(); ++i) {
        const RECT& s = spans[i];
        EXPECT_EQ(s.Bottom, s.Top + 1);
        EXPECT_LT(s.Left, s.Right);
        if (i > 1) {
          const RECT& q = spans[i - 1];
          EXPECT_TRUE(q.Top < s.Top || (q.Top == s.Top && q.Right <= s.Left)) << "span " << i << " out of order";
        }
        for (int x = s.Left; x < s.Right; ++x) {
          if (x >= -10 && x < 40 && s.Top >= -10 && s.Top < 40) ++got[size_t((s.Top + 10) * 50 + x + 10)];
          else ADD_FAILURE() << "pixel " << x << "," << s.Top << " far outside";
        }
      }
      for (int y = -10; y < 40; ++y)
        for (int x = -10; x < 40; ++x) {
          const bool inLimit = x >= lim.Left && x < lim.Right && y >= lim.Top && y < lim.Bottom;
          const bool want = inLimit && gdi_region_test_cpp::CentreInside(c.Points, c.FillMode, x, y);
          EXPECT_EQ(got[size_t((y + 10) * 50 + x + 10)], want ? 1 : 0) << "pixel " << x << "," << y;
          if (inLimit) {
            EXPECT_EQ(PtInRegion(region, x, y) != FALSE, want) << "region at " << x << "," << y;
          }
        }
    }
    DeleteObject(region);
  }
  // Points the polygon region refuses give no spans.
  std::vector<RECT> none;
  PolygonRgnSpans(star.data(), 1, WINDING, RECT(0, 0, 24, 20), none);
  PolygonRgnSpans(star.data(), 5, 3, RECT(0, 0, 24, 20), none);
  PolygonRgnSpans(nullptr, 5, WINDING, RECT(0, 0, 24, 20), none);
  EXPECT_TRUE(none.empty());
}
