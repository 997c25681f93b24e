// Pens, brushes, mixes and shapes drawn small, against hand-checked masks.
#include <cstring>
#include <functional>

#include "platform/winapi/GdiInternal.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Px;
using gditest::Surface;

namespace {

// Draws through the GDI calls on small in-memory surfaces and then checks the pixels they leave,
// either as whole masks of '#' and '.' or by reading single pixels. A ShapeCase pairs a drawing
// function with its expected rows, and one loop gives each case its own surface. The later tests
// build surfaces by hand for what a mask can't show: colours, raster mixes, return values,
// coordinates near the integer limits and the bytes of 24-bit rows. Objects a test creates are
// deselected before they are deleted, which the order of calls has to keep.
struct ShapeCase {
  const char* Name;
  int W, H;
  std::function<void(HDC)> Draw;
  std::vector<std::string> Expected;
};

// SelectObject returns the object it displaced as a generic handle. The cast holds because
// selecting a pen displaces a pen, so callers can put the result back before deleting their own.
HPEN Select(HDC dc, HPEN p) { return static_cast<HPEN>(SelectObject(dc, p)); }

}  // namespace

TEST(GdiDraw, ShapesMatchThePixelRules) {
  const std::vector<ShapeCase> cases = {
      {"horizontal line leaves its last pixel out", 8, 3,
       [](HDC dc) {
         MoveToEx(dc, 1, 1, nullptr);
         // The end point is excluded, so going from x = 1 to 6 paints x = 1 to 5.
         LineTo(dc, 6, 1);
       },
       {"........", ".#####..", "........"}},
      {"shallow line steps at the half-way points", 7, 5,
       [](HDC dc) {
         MoveToEx(dc, 1, 1, nullptr);
         // y rises half a pixel per step: x = 2 gives 1.5, which goes to row 2, x = 3 gives 2, and
         // x = 4 gives 2.5, which goes to row 3. The end (5, 3) is left out.
         LineTo(dc, 5, 3);
       },
       {".......", ".#.....", "..##...", "....#..", "......."}},
      {"rectangle outline covers the box without its right and bottom edge", 8, 6,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         // Right and bottom are exclusive, so the outline runs over x = 1 to 5 and y = 1 to 4. The
         // null brush keeps the inside white, so the mask shows the outline alone.
         Rectangle(dc, 1, 1, 6, 5);
       },
       {"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"}},
      {"rectangle without a pen fills a pixel narrower and lower", 8, 6,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         // The same box as in the outline case now covers only x = 1 to 4 and y = 1 to 3, one
         // column and one row less than with a pen.
         Rectangle(dc, 1, 1, 6, 5);
       },
       {"........", ".####...", ".####...", ".####...", "........", "........"}},
      {"ellipse outline", 7, 7,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         Ellipse(dc, 0, 0, 7, 7);
       },
       {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
      {"dots run on from one polyline segment to the next", 5, 5,
       [](HDC dc) {
         // The dot pattern is three pixels on and three off. The first segment takes steps 0 to 3
         // along the top, the second starts at the corner with step 4, so (4, 0) and (4, 1) fall
         // in the gap and (4, 2) and (4, 3) are on.
         HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
         HPEN old = Select(dc, pen);
         SetBkMode(dc, TRANSPARENT);
         const POINT pts[] = {{0, 0}, {4, 0}, {4, 4}};
         Polyline(dc, pts, 3);
         Select(dc, old);
         DeleteObject(pen);
       },
       {"###..", ".....", "....#", "....#", "....."}},
      {"wide round-capped line", 10, 7,
       [](HDC dc) {
         // Three pixels wide around y = 3 gives rows 2 to 4. The round caps reach one pixel past
         // both ends, so x runs from 0 to 8 rather than from 1.
         HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
         HPEN old = Select(dc, pen);
         MoveToEx(dc, 1, 3, nullptr);
         LineTo(dc, 7, 3);
         Select(dc, old);
         DeleteObject(pen);
       },
       {"..........", "..........", "#########.", "#########.", "#########.", "..........", ".........."}},
      {"wide flat-capped line stops at its ends", 10, 7,
       [](HDC dc) {
         LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
         // Without caps the stroke covers x = 1 to 6 only. CreatePen has no argument for the cap
         // style, hence the geometric pen with its colour in a LOGBRUSH.
         HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 3, &lb, 0, nullptr);
         HPEN old = Select(dc, pen);
         MoveToEx(dc, 1, 3, nullptr);
         LineTo(dc, 7, 3);
         Select(dc, old);
         DeleteObject(pen);
       },
       {"..........", "..........", ".######...", ".######...", ".######...", "..........", ".........."}},
      {"nested squares, alternate fill leaves the hole", 8, 8,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         const POINT pts[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {2, 2}, {6, 2}, {6, 6}, {2, 6}};
         // Splits the eight points into two closed figures of four. The counts must add up to no
         // more than the points in the array.
         const INT counts[] = {4, 4};
         // Alternate filling goes by parity: a ray from (3, 3) outwards crosses the outer square
         // once and the inner once, two in all, so the pixel stays empty.
         SetPolyFillMode(dc, ALTERNATE);
         PolyPolygon(dc, pts, counts, 2);
       },
       {"########", "########", "##....##", "##....##", "##....##", "##....##", "########", "########"}},
      {"nested squares turning the same way, winding fill covers the hole", 8, 8,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         const POINT pts[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {2, 2}, {6, 2}, {6, 6}, {2, 6}};
         const INT counts[] = {4, 4};
         // Winding adds up directions instead: both squares turn the same way, so a pixel inside
         // the inner one counts 2, which is not zero, and is filled.
         SetPolyFillMode(dc, WINDING);
         PolyPolygon(dc, pts, counts, 2);
       },
       {"########", "########", "########", "########", "########", "########", "########", "########"}},
      {"inner square turning the other way, winding fill leaves the hole", 8, 8,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         // The inner square's second and fourth corners are swapped against the case before, so it
         // turns the other way. The count inside it is 1 - 1 = 0 and the hole stays open.
         const POINT pts[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {2, 2}, {2, 6}, {6, 6}, {6, 2}};
         const INT counts[] = {4, 4};
         SetPolyFillMode(dc, WINDING);
         PolyPolygon(dc, pts, counts, 2);
       },
       {"########", "########", "##....##", "##....##", "##....##", "##....##", "########", "########"}},
      {"vertical hatch follows the brush origin", 8, 2,
       [](HDC dc) {
         HBRUSH b = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 0));
         SetBkMode(dc, TRANSPARENT);
         // The hatch repeats over eight pixels, counted from the brush origin. The column painted
         // at x = 2 is pattern column (2 - 3) mod 8 = 7, so an ignored origin would put the line
         // elsewhere.
         SetBrushOrgEx(dc, 3, 0, nullptr);
         RECT rc{0, 0, 8, 2};
         FillRect(dc, &rc, b);
         DeleteObject(b);
       },
       {"..#.....", "..#....."}},
      {"fill rect takes its corners in either order", 5, 3,
       [](HDC dc) {
         // Left 4 and right 1 are swapped, as are top 2 and bottom 0. Once ordered, the exclusive
         // edges are 4 and 2, so x = 1 to 3 and y = 0 to 1 are filled.
         RECT rc{4, 2, 1, 0};
         FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       },
       {".###.", ".###.", "....."}},
      {"user-styled cosmetic pen", 10, 1,
       [](HDC dc) {
         LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
         // Two pixels on, one off, repeated from the line's start: steps 0 and 1 are on, 2 is off,
         // and step 9 starts a fourth dash that the line's end cuts to one pixel.
         const DWORD style[] = {2, 1};
         HPEN pen = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &lb, 2, style);
         HPEN old = Select(dc, pen);
         SetBkMode(dc, TRANSPARENT);
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 10, 0);
         Select(dc, old);
         DeleteObject(pen);
       },
       {"##.##.##.#"}},
      {"straight Bezier is its chord, last pixel left out", 10, 3,
       [](HDC dc) {
         // The four control points lie on y = 1, so the flattened curve must not wander off the
         // row, and x = 9 is excluded as for LineTo.
         const POINT pts[] = {{0, 1}, {3, 1}, {6, 1}, {9, 1}};
         PolyBezier(dc, pts, 4);
       },
       {"..........", "#########.", ".........."}},
      {"inside-frame pen stays within the box", 8, 8,
       [](HDC dc) {
         // The two-pixel border grows inwards from the box edge, covering 0 to 1 and 4 to 5 both
         // ways and leaving a hole of 2 x 2. A pen centred on the edge would reach outside the
         // box.
         HPEN pen = CreatePen(PS_INSIDEFRAME, 2, RGB(0, 0, 0));
         HPEN old = Select(dc, pen);
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         Rectangle(dc, 0, 0, 6, 6);
         Select(dc, old);
         DeleteObject(pen);
       },
       {"######..", "######..", "##..##..", "##..##..", "######..", "######..", "........", "........"}},
      {"frame rect is one unit wide", 6, 5,
       [](HDC dc) {
         RECT rc{1, 1, 5, 5};
         FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       },
       {"......", ".####.", ".#..#.", ".#..#.", ".####."}},
  };
  for (const ShapeCase& c : cases) {
    // A new surface per case matters: the draw functions leave stock brushes, fill modes and brush
    // origins set on the DC, and these would change the cases after them.
    Surface s(c.W, c.H);
    c.Draw(s.Dc);
    EXPECT_EQ(Join(s.Mask()), Join(c.Expected)) << c.Name;
  }
}

TEST(GdiDraw, AOnePixelWideRectangleIsAllOutline) {
  Surface s(3, 5);
  // The grey brush tells fill from outline: any pixel painted by the brush would show in the mask
  // as well, but would fail the test for black below.
  SelectObject(s.Dc, GetStockObject(GRAY_BRUSH));
  Rectangle(s.Dc, 1, 0, 2, 5);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(s.At(1, y) & 0xFFFFFF, 0u) << y;
  EXPECT_EQ(Join(s.Mask()), Join({".#.", ".#.", ".#.", ".#.", ".#."}));
}

TEST(GdiDraw, LineDdaReportsTheLineWalk) {
  std::vector<POINT> seen;
  // The callback captures nothing, so that it converts to a plain function pointer. The vector
  // travels through the LPARAM, which works because LineDDA makes its calls before it returns.
  LineDDA(1, 1, 5, 3, [](int x, int y, LPARAM p) { reinterpret_cast<std::vector<POINT>*>(p)->push_back(POINT(x, y)); },
          reinterpret_cast<LPARAM>(&seen));
  const std::vector<POINT> expected = {{1, 1}, {2, 2}, {3, 2}, {4, 3}};
  EXPECT_EQ(seen, expected);
  // The line drawn by LineTo is the same walk.
  Surface s(7, 5);
  MoveToEx(s.Dc, 1, 1, nullptr);
  LineTo(s.Dc, 5, 3);
  for (const POINT& p : expected) EXPECT_EQ(s.At(p.X, p.Y) & 0xFFFFFF, 0u);
}

TEST(GdiDraw, EveryMixCombinesPenAndDestinationByItsTable) {
  using Fn = uint32_t (*)(uint32_t, uint32_t);
  // Each function works on the pen p and the destination d, both in pixel order. Inverting also
  // flips the top byte, so the comparison below masks both sides to 24 bits.
  const std::pair<int, Fn> mixes[] = {
      {R2_BLACK, [](uint32_t, uint32_t) { return 0u; }},
      {R2_NOTMERGEPEN, [](uint32_t p, uint32_t d) { return ~(p | d); }},
      {R2_MASKNOTPEN, [](uint32_t p, uint32_t d) { return ~p & d; }},
      {R2_NOTCOPYPEN, [](uint32_t p, uint32_t) { return ~p; }},
      {R2_MASKPENNOT, [](uint32_t p, uint32_t d) { return p & ~d; }},
      {R2_NOT, [](uint32_t, uint32_t d) { return ~d; }},
      {R2_XORPEN, [](uint32_t p, uint32_t d) { return p ^ d; }},
      {R2_NOTMASKPEN, [](uint32_t p, uint32_t d) { return ~(p & d); }},
      {R2_MASKPEN, [](uint32_t p, uint32_t d) { return p & d; }},
      {R2_NOTXORPEN, [](uint32_t p, uint32_t d) { return ~(p ^ d); }},
      {R2_NOP, [](uint32_t, uint32_t d) { return d; }},
      {R2_MERGENOTPEN, [](uint32_t p, uint32_t d) { return ~p | d; }},
      {R2_COPYPEN, [](uint32_t p, uint32_t) { return p; }},
      {R2_MERGEPENNOT, [](uint32_t p, uint32_t d) { return p | ~d; }},
      {R2_MERGEPEN, [](uint32_t p, uint32_t d) { return p | d; }},
      {R2_WHITE, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }},
  };
  // Within each colour byte, pen and destination together show the four bit pairs 00, 01, 10 and
  // 11, so no two of the sixteen mixes give the same result. XOR, for instance, gives 0x66AA63.
  const COLORREF penColor = RGB(0xA5, 0x3C, 0x0F);
  const uint32_t dst = 0x00C3966Cu;
  for (const auto& [mix, fn] : mixes) {
    Surface s(4, 1);
    s.Clear(dst);
    HPEN pen = CreatePen(PS_SOLID, 0, penColor);
    HPEN old = Select(s.Dc, pen);
    SetROP2(s.Dc, mix);
    MoveToEx(s.Dc, 0, 0, nullptr);
    LineTo(s.Dc, 3, 0);
    EXPECT_EQ(s.At(1, 0) & 0xFFFFFF, fn(Px(penColor), dst) & 0xFFFFFF) << "mix " << mix;
    // Compares the full 32 bits, top byte included: the line from 0 to 3 stops at x = 2, so this
    // pixel must still hold what Clear wrote.
    EXPECT_EQ(s.At(3, 0), dst) << "last pixel of the line, mix " << mix;
    Select(s.Dc, old);
    DeleteObject(pen);
  }
}

TEST(GdiDraw, StyledPenFillsGapsWithTheBackgroundWhenOpaque) {
  Surface s(8, 1);
  HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
  HPEN old = Select(s.Dc, pen);
  // With three on and three off, x = 0 to 2 are black, 3 to 5 take the background colour and 6 to
  // 7 are black again. In transparent mode the gap would keep the surface's white.
  SetBkMode(s.Dc, OPAQUE);
  SetBkColor(s.Dc, RGB(255, 0, 0));
  MoveToEx(s.Dc, 0, 0, nullptr);
  LineTo(s.Dc, 8, 0);
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.At(3, 0) & 0xFFFFFF, Px(RGB(255, 0, 0)));
  EXPECT_EQ(s.At(6, 0) & 0xFFFFFF, 0u);
  Select(s.Dc, old);
  DeleteObject(pen);
}

TEST(GdiDraw, ArcsPiesAndChordsStayOnTheirSideOfTheEllipse) {
  // Counter-clockwise from the right (3 o'clock) to the top (12 o'clock): the top-right quarter.
  Surface arc(11, 11);
  SelectObject(arc.Dc, GetStockObject(NULL_BRUSH));
  // The box covers pixels 0 to 10 with its centre at (5, 5). The last two points, (11, 5) and (5,
  // 0), only give directions from the centre and need not lie on the ellipse.
  Arc(arc.Dc, 0, 0, 11, 11, 11, 5, 5, 0);
  Surface pie(11, 11);
  SelectObject(pie.Dc, GetStockObject(BLACK_BRUSH));
  Pie(pie.Dc, 0, 0, 11, 11, 11, 5, 5, 0);
  Surface chord(11, 11);
  SelectObject(chord.Dc, GetStockObject(BLACK_BRUSH));
  Chord(chord.Dc, 0, 0, 11, 11, 11, 5, 5, 0);
  int arcCount = 0, pieCount = 0, chordCount = 0;
  const auto arcMask = arc.Mask(), pieMask = pie.Mask(), chordMask = chord.Mask();
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      if (arcMask[y][x] == '#') {
        ++arcCount;
        EXPECT_TRUE(x >= 5 && y <= 5) << "arc pixel " << x << "," << y;
      }
      if (pieMask[y][x] == '#') {
        ++pieCount;
        EXPECT_TRUE(x >= 5 && y <= 5) << "pie pixel " << x << "," << y;
      }
      if (chordMask[y][x] == '#') {
        ++chordCount;
        // The sum is 15 at both ends of the chord, (10, 5) and (5, 0), and 10 at the centre. The
        // bound thus leaves room for rounding and fails only for pixels beyond the diagonal
        // through the centre.
        EXPECT_GE(x + (10 - y), 10) << "chord pixel " << x << "," << y << " on the centre's side";
      }
    }
  EXPECT_GE(arcCount, 6);
  // A pie has the arc, two radii and the area between them. The chord shape lacks the triangle
  // between the centre and the chord, so its count lies between the other two.
  EXPECT_GT(pieCount, arcCount);
  EXPECT_GT(chordCount, arcCount);
  EXPECT_LT(chordCount, pieCount);
  // The arc ends on the ellipse: the pixel at 3 o'clock and at 12 o'clock.
  EXPECT_EQ(arc.Mask()[5][10], '#');
  EXPECT_EQ(arc.Mask()[0][5], '#');
  // Clockwise the same call draws the other three quarters.
  Surface cw(11, 11);
  // The end points stay the same and only the direction changes, so the arc now passes the bottom,
  // row 10 column 5, and the left, row 5 column 0.
  SetArcDirection(cw.Dc, AD_CLOCKWISE);
  Arc(cw.Dc, 0, 0, 11, 11, 11, 5, 5, 0);
  EXPECT_EQ(cw.Mask()[10][5], '#');
  EXPECT_EQ(cw.Mask()[5][0], '#');
}

TEST(GdiDraw, FloodFillStopsAtTheBorderColour) {
  Surface s(8, 8);
  SelectObject(s.Dc, GetStockObject(NULL_BRUSH));
  Rectangle(s.Dc, 1, 1, 7, 7);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(s.Dc, red);
  // Here the colour names the border: the fill spreads from (3, 3) with the selected brush until
  // it meets black, so the frame and the white outside it must survive.
  ASSERT_TRUE(FloodFill(s.Dc, 3, 3, RGB(0, 0, 0)));
  EXPECT_EQ(s.At(3, 3) & 0xFFFFFF, Px(RGB(255, 0, 0)));
  EXPECT_EQ(s.At(5, 5) & 0xFFFFFF, Px(RGB(255, 0, 0)));
  EXPECT_EQ(s.At(1, 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  // Surface fill replaces one colour: the black frame becomes red.
  ASSERT_TRUE(ExtFloodFill(s.Dc, 1, 1, RGB(0, 0, 0), FLOODFILLSURFACE));
  EXPECT_EQ(s.At(6, 6) & 0xFFFFFF, Px(RGB(255, 0, 0)));
  // Starting on the border colour fails.
  EXPECT_FALSE(FloodFill(s.Dc, 0, 0, RGB(255, 255, 255)));
  // Takes the red brush out of the DC first, since GDI does not delete an object that is still
  // selected.
  SelectObject(s.Dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiDraw, InvertingTwiceRestoresAndFocusRectangleDotsEveryOtherPixel) {
  Surface s(6, 4);
  RECT rc{0, 0, 6, 4};
  DrawFocusRect(s.Dc, &rc);
  // Border pixels are dotted where x + y is even, counted around the whole frame: (5, 1) is on and
  // (0, 1) is off. The inside is never touched.
  EXPECT_EQ(Join(s.Mask()), Join({"#.#.#.", ".....#", "#.....", ".#.#.#"}));
  DrawFocusRect(s.Dc, &rc);
  EXPECT_EQ(Join(s.Mask()), Join({"......", "......", "......", "......"}));
  s.At(2, 2) = 0x00123456;
  const std::vector<uint32_t> before(s.Bits, s.Bits + 24);
  InvertRect(s.Dc, &rc);
  // Inverting flips each bit, so 0x123456 becomes 0xEDCBA9. The later comparison of all 24 pixels
  // uses full 32-bit values, so the top byte has to come back as well.
  EXPECT_EQ(s.At(2, 2) & 0xFFFFFF, 0xEDCBA9u);
  InvertRect(s.Dc, &rc);
  EXPECT_EQ(std::vector<uint32_t>(s.Bits, s.Bits + 24), before);
}

TEST(GdiDraw, EdgesPaintLightTopLeftAndDarkBottomRight) {
  Surface s(6, 6);
  RECT rc{0, 0, 6, 6};
  ASSERT_TRUE(DrawEdge(s.Dc, &rc, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
  // A raised edge has an outer and an inner ring of one pixel each, so BF_ADJUST moves each side
  // in by two: 0 to 6 becomes 2 to 4. What is left is the area BF_MIDDLE fills with the face
  // colour.
  EXPECT_EQ(rc, RECT(2, 2, 4, 4));
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, Px(GetSysColor(COLOR_3DLIGHT)));
  EXPECT_EQ(s.At(5, 0) & 0xFFFFFF, Px(GetSysColor(COLOR_3DDKSHADOW)));  // top-right corner belongs to the dark side
  EXPECT_EQ(s.At(0, 5) & 0xFFFFFF, Px(GetSysColor(COLOR_3DDKSHADOW)));
  EXPECT_EQ(s.At(1, 1) & 0xFFFFFF, Px(GetSysColor(COLOR_BTNHIGHLIGHT)));
  EXPECT_EQ(s.At(4, 4) & 0xFFFFFF, Px(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(s.At(2, 2) & 0xFFFFFF, Px(GetSysColor(COLOR_BTNFACE)));
  RECT sunk{0, 0, 6, 6};
  // Drawn over the raised edge that is still on the surface. With BF_TOP alone, the left column
  // must keep the light colour from the first call.
  DrawEdge(s.Dc, &sunk, BDR_SUNKENOUTER, BF_TOP);
  EXPECT_EQ(s.At(3, 0) & 0xFFFFFF, Px(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(s.At(0, 3) & 0xFFFFFF, Px(GetSysColor(COLOR_3DLIGHT)));  // left side untouched
}

TEST(GdiDraw, FrameControlsDrawInsideTheirRectangle) {
  const std::pair<UINT, UINT> controls[] = {
      {DFC_SCROLL, DFCS_SCROLLUP},      {DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_PUSHED},
      {DFC_SCROLL, DFCS_SCROLLSIZEGRIP}, {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED},
      {DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED}, {DFC_BUTTON, DFCS_BUTTONPUSH},
      {DFC_CAPTION, DFCS_CAPTIONCLOSE}, {DFC_CAPTION, DFCS_CAPTIONMAX | DFCS_INACTIVE},
  };
  for (const auto& [kind, state] : controls) {
    Surface s(21, 21);
    // Leaves a margin of two pixels on each side of a 17 x 17 box, so that anything drawn past the
    // rectangle shows up as a pixel that is not white.
    RECT rc{2, 2, 19, 19};
    ASSERT_TRUE(DrawFrameControl(s.Dc, &rc, kind, state));
    int inside = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) {
        const bool drawn = (s.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
        if (x < 2 || y < 2 || x >= 19 || y >= 19) { EXPECT_FALSE(drawn) << kind << "/" << state << " at " << x << "," << y; }
        else inside += drawn;
      }
    // Parts a control paints white count as undrawn here, so the limit is low: it only shows that
    // something was drawn.
    EXPECT_GT(inside, 10) << kind << "/" << state;
  }
  // A checked box differs from an unchecked one only by its mark, in the window text colour.
  Surface a(13, 13), b(13, 13);
  RECT r{0, 0, 13, 13};
  DrawFrameControl(a.Dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK);
  DrawFrameControl(b.Dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  int marks = 0;
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 13; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        ++marks;
        EXPECT_EQ(b.At(x, y) & 0xFFFFFF, Px(GetSysColor(COLOR_WINDOWTEXT)));
      }
  EXPECT_GE(marks, 15);
}

TEST(GdiDraw, HugeCoordinatesDrawOnlyWhatShows) {
  // Fits in an int, but the distance from -kBig to kBig is 4,000,000,000 and does not, so widths
  // and heights worked out in 32 bits would overflow.
  constexpr int kBig = 2000000000;
  // Shapes on a box (ellipses, round rectangles, pies) reach to 2^28 pixels.
  constexpr int kBox = 1 << 28;
  Surface s(16, 16);
  SelectObject(s.Dc, GetStockObject(BLACK_BRUSH));
  // The surface lies deep inside the ellipse: all brush, no outline.
  ASSERT_TRUE(Ellipse(s.Dc, -kBox, -kBox, kBox, kBox));
  // The argument is the colour shown as '.', so with 0 a wholly black surface gives sixteen rows
  // of dots.
  EXPECT_EQ(Join(s.Mask(0)), Join(std::vector<std::string>(16, std::string(16, '.'))));
  s.Clear(0x00FFFFFF);
  // A line across the whole coordinate range still walks through the surface.
  HPEN dash = CreatePen(PS_DASH, 0, RGB(0, 0, 0));
  HPEN old = Select(s.Dc, dash);
  MoveToEx(s.Dc, -kBig, 5, nullptr);
  ASSERT_TRUE(LineTo(s.Dc, kBig, 5));
  int on = 0;
  for (int x = 0; x < 16; ++x) on += (s.At(x, 5) & 0xFFFFFF) == 0;
  // Both a dash and a gap must show among the sixteen pixels. A line that was dropped would give
  // 0, and one that lost its pattern would give 16.
  EXPECT_GT(on, 0);
  EXPECT_LT(on, 16);
  Select(s.Dc, old);
  DeleteObject(dash);
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
  old = Select(s.Dc, wide);
  const POINT poly[] = {{-kBig, -kBig}, {kBig, 3}, {-kBig, kBig}};
  ASSERT_TRUE(Polygon(s.Dc, poly, 3));
  ASSERT_TRUE(RoundRect(s.Dc, -kBox, -kBox, kBox, kBox, kBox, kBox));
  ASSERT_TRUE(Pie(s.Dc, -kBox, -kBox, kBox, kBox, kBox, 0, 0, -kBox));
  Select(s.Dc, old);
  DeleteObject(wide);
  Surface src(4, 4);
  // The target runs from -kBig over kBig pixels and so ends just short of 0. Nothing lands on the
  // surface, yet the call has to succeed.
  EXPECT_TRUE(StretchBlt(s.Dc, -kBig, -kBig, kBig, kBig, src.Dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_TRUE(PatBlt(s.Dc, 0, 0, kBig, kBig, BLACKNESS));
  EXPECT_EQ(s.At(15, 15) & 0xFFFFFF, 0u);
  RECT rc{-kBig, -kBig, kBig, kBig};
  EXPECT_TRUE(DrawFocusRect(s.Dc, &rc));
  HRGN r = CreateRectRgn(-kBig, -kBig, kBig, kBig);
  EXPECT_TRUE(FrameRgn(s.Dc, r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), kBig, kBig));
  // Moving the right edge from 2,000,000,000 by as much again leaves the 32-bit range, so the call
  // reports an error instead of wrapping round.
  EXPECT_EQ(OffsetRgn(r, kBig, kBig), ERROR);
  DeleteObject(r);
  // The rectangular region above accepts the same coordinates, but an ellipse 4,000,000,000 units
  // high is refused.
  EXPECT_EQ(CreateEllipticRgn(0, -kBig, 10, kBig), nullptr);
}

// Points far beyond the 32-bit plane: lines and polygons keep their shape
// (what shows is what the same shape drawn short shows), and a primitive
// that cannot be represented draws nothing and fails, never a different
// shape cut to the range.
TEST(GdiDraw, FarPointsKeepTheShapeOrDropThePrimitive) {
  constexpr int kFar = 1 << 30;
  struct Case {
    const char* Name;
    std::function<bool(HDC)> Far, Near;  // Near: nullptr when nothing may show
  };
  auto line = [](int width, POINT a, POINT b) {
    // Captures by value because the returned function outlives this call. References to width, a
    // and b would dangle by the time the case runs.
    return [=](HDC dc) {
      HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
      HPEN old = Select(dc, pen);
      MoveToEx(dc, a.X, a.Y, nullptr);
      const bool ok = LineTo(dc, b.X, b.Y);
      Select(dc, old);
      DeleteObject(pen);
      return ok;
    };
  };
  auto triangle = [](POINT b, POINT c) {
    return [=](HDC dc) {
      SelectObject(dc, GetStockObject(GRAY_BRUSH));
      const POINT pts[] = {{0, 0}, b, c};
      return bool(Polygon(dc, pts, 3));
    };
  };
  // The short twins keep the slope and leave the surface at the same place. The line from far off,
  // for example, rises 2^29 + 4 over 2^30 + 8, and its twin 36 over 72, both one half.
  const std::vector<Case> cases = {
      {"thin line, slope one half", line(0, {0, 0}, {kFar, kFar / 2}), line(0, {0, 0}, {64, 32})},
      {"thin line from far off into the surface", line(0, {-kFar, -kFar / 2 + 8}, {8, 12}), line(0, {-64, -24}, {8, 12})},
      {"wide line, slope one half", line(5, {0, 8}, {kFar, 8 + kFar / 2}), line(5, {0, 8}, {64, 40})},
      {"polygon with outline", triangle({kFar, kFar / 2}, {0, kFar / 2}), triangle({64, 32}, {0, 32})},
      {"ellipse whose box reaches beyond 2^28",
       [](HDC dc) { return bool(Ellipse(dc, -(1 << 29), 0, 16, 16)); }, nullptr},
      {"arc whose box reaches beyond 2^28",
       [](HDC dc) { return bool(Arc(dc, -(1 << 29), -4, 12, 20, 12, 8, 0, -4)); }, nullptr},
      // Scaled by 2^31 the end lies at 2^53 pixels, past what is held exactly.
      {"line scaled past 2^52",
       [](HDC dc) {
         // The mode comes first, since window and viewport extents can only be set freely in this
         // mapping mode; under the default text mapping the two calls below would have no effect.
         SetMapMode(dc, MM_ANISOTROPIC);
         SetWindowExtEx(dc, 1, 1, nullptr);
         // One unit becomes 2^30 pixels, so the end point at x = 2^23 lands on 2^53.
         SetViewportExtEx(dc, 1 << 30, 1 << 30, nullptr);
         MoveToEx(dc, 0, 0, nullptr);
         return bool(LineTo(dc, 1 << 23, 1 << 22));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Surface far(16, 16), near(16, 16);
    const bool drawn = c.Far(far.Dc);
    if (c.Near) {
      EXPECT_TRUE(drawn);
      ASSERT_TRUE(c.Near(near.Dc));
      // Makes sure the reference shows something: two blank surfaces would match and prove
      // nothing.
      EXPECT_NE(Join(near.Mask()), Join(Surface(16, 16).Mask()));
    } else {
      EXPECT_FALSE(drawn);
    }
    // Without a Near function, near is never drawn on, so this also checks that a refused
    // primitive left no pixels behind.
    EXPECT_EQ(Join(far.Mask()), Join(near.Mask()));
  }
}

TEST(GdiDraw, MonochromePatternBrushesTakeTheDCColours) {
  // 8x2 pattern: first row 1111 0000, second row 0000 1111 (rows are word aligned).
  const uint8_t rows[4] = {0xF0, 0x00, 0x0F, 0x00};
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(mono);
  DeleteObject(mono);  // the brush keeps its own copy
  Surface s(8, 2);
  // The pattern holds bits and no colours, which come from the DC when the fill runs. Both colours
  // therefore have to be set before FillRect.
  SetTextColor(s.Dc, RGB(255, 0, 0));
  SetBkColor(s.Dc, RGB(0, 0, 255));
  RECT rc{0, 0, 8, 2};
  ASSERT_TRUE(FillRect(s.Dc, &rc, brush));
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, Px(RGB(0, 0, 255)));  // 1 bits: background colour
  EXPECT_EQ(s.At(7, 0) & 0xFFFFFF, Px(RGB(255, 0, 0)));  // 0 bits: text colour
  EXPECT_EQ(s.At(0, 1) & 0xFFFFFF, Px(RGB(255, 0, 0)));
  EXPECT_EQ(s.At(7, 1) & 0xFFFFFF, Px(RGB(0, 0, 255)));
  DeleteObject(brush);
}

// Solid fills on a 24-bit surface: every span length up to beyond the fill's
// run of sixteen pixels, at every start within a 4-byte word, writes blue,
// green and red over exactly its pixels.
TEST(GdiDraw, SolidFillsOnTwentyFourBitsCoverExactlyTheirSpans) {
  // One row for each pair of 40 lengths and 4 starts, so the spans never share a row and can be
  // checked together at the end.
  constexpr int kW = 64, kRows = 4 * 40;
  Surface s(kW, kRows, 24);
  const int stride = gdi::DibStride(kW, 24);
  auto* bytes = reinterpret_cast<uint8_t*>(s.Bits);
  // Fills the surface with a byte that does not occur in the brush colour, so a byte the fill
  // missed or wrote by mistake can be told apart.
  std::memset(bytes, 0xAB, static_cast<size_t>(stride) * kRows);
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  for (int len = 1; len <= 40; ++len)
    for (int x0 = 0; x0 < 4; ++x0) {
      const int y = (len - 1) * 4 + x0;
      // The start pixels 3 to 6 lie at byte offsets 9, 12, 15 and 18, which are 1, 0, 3 and 2 past
      // a 4-byte boundary. The longest span ends before x = 46, well inside the 64 pixels.
      const RECT rc(x0 + 3, y, x0 + 3 + len, y + 1);
      FillRect(s.Dc, &rc, brush);
    }
  DeleteObject(brush);
  for (int y = 0; y < kRows; ++y) {
    // Undoes the row formula above: row 13 gives length 13 / 4 + 1 = 4 and start 13 % 4 + 3 = 4,
    // as drawn for len = 4 and x0 = 1.
    const int len = y / 4 + 1, l = y % 4 + 3;
    const uint8_t* row = bytes + static_cast<size_t>(y) * stride;
    for (int i = 0; i < stride; ++i) {
      const int x = i / 3;
      const bool in = i < 3 * kW && x >= l && x < l + len;
      const uint8_t colour[3] = {0x56, 0x34, 0x12};  // blue, green, red
      ASSERT_EQ(row[i], in ? colour[i % 3] : 0xAB) << "span of " << len << " from " << l << ", byte " << i;
    }
  }
}
