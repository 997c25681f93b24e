// Paths and triangle gradients, against the same shapes drawn directly.
#include <functional>

#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Surface;

namespace {

// Both functions draw on blank surfaces of their own, and the two masks must match pixel for
// pixel.
struct PathCase {
  const char* Name;
  std::function<void(HDC)> ViaPath;
  std::function<void(HDC)> Direct;
};

// Listed in stroke order, so the edges cross and the centre is wound twice: even-odd leaves it
// open, winding fills it.
const POINT kStar[5] = {{16, 2}, {26, 28}, {3, 11}, {29, 11}, {6, 28}};

}  // namespace

TEST(GdiPath, FiguresDrawAsTheShapesTheyRecord) {
  const std::vector<PathCase> cases = {
      {"filled star, even-odd",
       [](HDC dc) {
         BeginPath(dc);
         Polygon(dc, kStar, 5);
         EndPath(dc);
         FillPath(dc);
       },
       [](HDC dc) {
         // FillPath paints the interior only, while Polygon also outlines with the DC's pen, which
         // would add pixels along the edges.
         SelectObject(dc, GetStockObject(NULL_PEN));
         Polygon(dc, kStar, 5);
       }},
      {"filled star, winding",
       [](HDC dc) {
         SetPolyFillMode(dc, WINDING);
         BeginPath(dc);
         // PolylineTo starts from the current position, so the first point is set here and the
         // other four follow; CloseFigure then adds the edge from the fifth back to the first.
         MoveToEx(dc, kStar[0].X, kStar[0].Y, nullptr);
         PolylineTo(dc, kStar + 1, 4);
         CloseFigure(dc);
         EndPath(dc);
         FillPath(dc);
       },
       [](HDC dc) {
         SetPolyFillMode(dc, WINDING);
         SelectObject(dc, GetStockObject(NULL_PEN));
         Polygon(dc, kStar, 5);
       }},
      {"stroked open polyline",
       [](HDC dc) {
         BeginPath(dc);
         Polyline(dc, kStar, 5);
         EndPath(dc);
         StrokePath(dc);
       },
       [](HDC dc) { Polyline(dc, kStar, 5); }},
      {"stroked Bézier",
       [](HDC dc) {
         const POINT b[4] = {{2, 28}, {2, 0}, {30, 0}, {30, 28}};
         BeginPath(dc);
         PolyBezier(dc, b, 4);
         EndPath(dc);
         StrokePath(dc);
       },
       [](HDC dc) {
         const POINT b[4] = {{2, 28}, {2, 0}, {30, 0}, {30, 28}};
         PolyBezier(dc, b, 4);
       }},
      {"clip to a path",
       [](HDC dc) {
         BeginPath(dc);
         Rectangle(dc, 4, 5, 20, 17);
         EndPath(dc);
         SelectClipPath(dc, RGN_COPY);
         // The blit asks for the whole surface, so only the clip can hold it to columns 4 to 19
         // and rows 5 to 16, the 16 x 12 block drawn directly.
         PatBlt(dc, 0, 0, 32, 32, BLACKNESS);
       },
       [](HDC dc) { PatBlt(dc, 4, 5, 16, 12, BLACKNESS); }},
      {"nothing is drawn while the path is open, an aborted path fills nothing",
       [](HDC dc) {
         BeginPath(dc);
         Rectangle(dc, 4, 5, 20, 17);
         EXPECT_TRUE(AbortPath(dc));
         // With the path discarded there is none to fill, so the call fails; the blank surface
         // also shows that Rectangle only recorded.
         EXPECT_FALSE(FillPath(dc));
       },
       [](HDC) {}},
  };
  for (const auto& c : cases) {
    // New surfaces for each case keep a fill mode, pen or clip set by one from reaching the next.
    Surface a(32, 32), b(32, 32);
    SelectObject(a.Dc, GetStockObject(BLACK_BRUSH));
    SelectObject(b.Dc, GetStockObject(BLACK_BRUSH));
    c.ViaPath(a.Dc);
    c.Direct(b.Dc);
    EXPECT_EQ(Join(a.Mask()), Join(b.Mask())) << c.Name;
  }
}

TEST(GdiPath, TriangleGradientShadesFromItsCorners) {
  Surface s(40, 40);
  TRIVERTEX v[3];
  // Colour channels are 16 bits wide, so 0xFF00 is full intensity, 255 in the high byte.
  v[0] = {0, 0, 0xFF00, 0, 0, 0};
  v[1] = {40, 0, 0, 0xFF00, 0, 0};
  v[2] = {0, 40, 0, 0, 0xFF00, 0};
  GRADIENT_TRIANGLE t{0, 1, 2};
  ASSERT_TRUE(GradientFill(s.Dc, v, 3, &t, 1, GRADIENT_FILL_TRIANGLE));
  auto rgb = [&](int x, int y) { return s.At(x, y) & 0xFFFFFF; };
  // Near each corner its own colour dominates.
  EXPECT_GE((rgb(0, 0) >> 16) & 0xFF, 0xF0u);
  // Two pixels short of the corner green is still about 255 * 38 / 40 = 242, just over the bound
  // of 240.
  EXPECT_GE((rgb(38, 0) >> 8) & 0xFF, 0xF0u);
  EXPECT_GE(rgb(0, 38) & 0xFF, 0xF0u);
  // Half way along the top edge red and green are even.
  const uint32_t mid = rgb(19, 0);
  EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), static_cast<int>((mid >> 8) & 0xFF), 8);
  // Beyond the hypotenuse nothing is painted.
  EXPECT_EQ(rgb(30, 30), 0xFFFFFFu);
  // The hypotenuse is x + y = 40; this pixel is the far corner of the bounding box, which a fill
  // of the whole box would colour.
  EXPECT_EQ(rgb(39, 39), 0xFFFFFFu);
  // A vertex index past the list fails.
  GRADIENT_TRIANGLE bad{0, 1, 3};
  // Three vertices allow indices 0 to 2.
  EXPECT_FALSE(GradientFill(s.Dc, v, 3, &bad, 1, GRADIENT_FILL_TRIANGLE));
}

TEST(GdiPath, EvenWidthPenRectangleLeavesNoGapInside) {
  for (int width : {2, 3, 4}) {
    Surface s(40, 16);
    HPEN p = CreatePen(PS_SOLID, width, RGB(255, 0, 0));
    SelectObject(s.Dc, p);
    SelectObject(s.Dc, GetStockObject(BLACK_BRUSH));
    Rectangle(s.Dc, 4, 4, 30, 12);
    // From the outline inwards every pixel is pen or brush.
    for (int y = 4; y < 11; ++y)
      for (int x = 4; x < 29; ++x)
        EXPECT_NE(s.At(x, y) & 0xFFFFFF, 0xFFFFFFu) << "width " << width << " at " << x << "," << y;
    EXPECT_EQ(s.At(15, 8) & 0xFFFFFF, 0u) << width;
    // GDI does not delete a pen that is still selected into a DC, so a stock pen replaces it
    // first.
    SelectObject(s.Dc, GetStockObject(BLACK_PEN));
    DeleteObject(p);
  }
}
