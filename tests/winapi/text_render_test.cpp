// Text drawn into DIB pixels: placement by alignment and escapement,
// background, clipping, alpha, formats, DrawText layout and golden images.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winapi/Windows.h"

namespace text_render_test {

// Draws text through the GDI text calls into in-memory bitmaps and checks the resulting pixels.
// Most tests draw the same text in two ways, once through the feature under test and once through
// plain calls at hand-computed positions, then compare the two canvases. A canvas owns its DC,
// bitmap and font. Its font must be selected before text is measured, because extents and metrics
// come from the DC's current state. The last group compares whole canvases with stored PNG files,
// which an environment variable can regenerate.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A top-down (or bottom-up) DIB section selected into a memory DC.
class Canvas {
 public:
  // The fill colour applies to 32-bit canvases only; at other depths the bitmap starts white
  // whatever is passed. The object is usable for text right away, but with the DC's default font
  // until UseFont is called.
  Canvas(int w, int h, uint32_t fill = kWhite, int bitCount = 32, bool bottomUp = false)
      : W(w), H(h), BottomUp(bottomUp) {
    // BITMAPINFO declares room for one colour entry, so the buffer is sized by hand for the header
    // and the 256 entries an 8-bit table needs. The vector zeroes it, which leaves the compression
    // field at BI_RGB.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biWidth = w;
    // A negative height asks for top-down rows, so row 0 in memory is the top of the picture; a
    // positive one stores the bottom row first.
    bmi->bmiHeader.biHeight = bottomUp ? h : -h;
    bmi->bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    if (bitCount <= 8) {
      // Grey ramp: index i is (i, i, i) scaled to the table size.
      int n = 1 << bitCount;
      bmi->bmiHeader.biClrUsed = static_cast<DWORD>(n);
      for (int i = 0; i < n; ++i) {
        // For 1 bit, n is 2 and the entries are 0 and 255; for 8 bits, entry i is simply i. Both
        // tables hold exact black and exact white, so black text on white loses nothing to colour
        // matching.
        BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
        bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
      }
    }
    void* bits = nullptr;
    Bmp = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(Bmp, nullptr);
    Bits = static_cast<uint8_t*>(bits);
    // DIB rows are padded to whole 32-bit words. A 1-bit row of 200 pixels gives (200 + 31) / 32 =
    // 7 words, so 28 bytes instead of the 25 the pixels fill.
    Stride = ((w * bitCount + 31) / 32) * 4;
    Dc = CreateCompatibleDC(nullptr);
    Old = SelectObject(Dc, Bmp);
    if (bitCount == 32) {
      for (int i = 0; i < w * h; ++i) reinterpret_cast<uint32_t*>(Bits)[i] = fill;
    } else {
      // All bits set is white at 24 bits, and at 1 or 8 bits it selects the last table entry,
      // which the ramp makes white.
      std::memset(Bits, 0xFF, static_cast<size_t>(Stride) * h);
    }
    // A new DC starts in OPAQUE mode, which would paint the text cell along with the glyphs.
    // Transparent mode leaves just the glyph pixels for Ink and Count; tests that want the cell
    // switch it back.
    SetBkMode(Dc, TRANSPARENT);
  }
  ~Canvas() {
    // GDI objects must not be deleted while selected into a DC, so the original font and bitmap go
    // back in first, and the canvas's own font, DC and bitmap are deleted after that.
    if (OldFont) SelectObject(Dc, OldFont);
    SelectObject(Dc, Old);
    if (Font) DeleteObject(Font);
    DeleteDC(Dc);
    DeleteObject(Bmp);
  }
  Canvas(const Canvas&) = delete;

  // Selects a new font and takes ownership of it. A negative height asks for that character
  // height, a positive one for a cell height including internal leading. Escapement is in tenths
  // of a degree, counterclockwise, so 900 is a quarter turn. May be called repeatedly on one
  // canvas.
  void UseFont(const char* face, LONG height, LONG weight = FW_NORMAL, BYTE quality = DEFAULT_QUALITY,
               LONG escapement = 0, bool italic = false, bool underline = false, bool strikeOut = false) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfQuality = quality;
    lf.lfEscapement = escapement;
    lf.lfOrientation = escapement;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ prev = SelectObject(Dc, f);
    // Only the first call sees the DC's original font; later calls get back a font made here.
    // Keeping the first one lets the destructor restore it. The previous font is deleted after the
    // new one has replaced it in the DC.
    if (!OldFont) OldFont = prev;
    if (Font) DeleteObject(Font);
    Font = f;
  }

  // Reads a pixel as 0xAARRGGBB with y counted from the top in both row orders: on a bottom-up
  // canvas of height 60, y = 0 reads stored row 59. It assumes 4 bytes per pixel, so tests on
  // other depths use GetPixel. Coordinates are not range-checked.
  uint32_t At(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(Bits + (BottomUp ? H - 1 - y : y) * Stride)[x];
  }
  uint32_t Rgb(int x, int y) const { return At(x, y) & 0xFFFFFF; }
  // Bounding box of the pixels whose colour differs from bg (RGB only).
  RECT Ink(uint32_t bg = kWhite) const {
    // The box starts inverted, so the first differing pixel sets all four edges. Right and bottom
    // are exclusive. A blank canvas returns (W,H)-(0,0), which can satisfy a bounds check, so
    // tests pair such checks with a pixel count.
    RECT r(W, H, 0, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (Rgb(x, y) != (bg & 0xFFFFFF)) {
          r.Left = std::min(r.Left, x);
          r.Top = std::min(r.Top, y);
          r.Right = std::max(r.Right, x + 1);
          r.Bottom = std::max(r.Bottom, y + 1);
        }
    return r;
  }
  // Takes the colour as 0xRRGGBB with no alpha bits. A COLORREF has red in the low byte, so text
  // drawn with RGB(150, 0, 40) is counted as 0x960028.
  int Count(uint32_t rgb) const {
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) n += Rgb(x, y) == rgb;
    return n;
  }
  // Number of pixels whose RGB differs from the other canvas.
  int Diff(const Canvas& o) const {
    // The loops use this canvas's size for both, so the other one must be at least as large. Alpha
    // is ignored; tests that care about it compare At values instead.
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) n += Rgb(x, y) != o.Rgb(x, y);
    return n;
  }
  // Measures with the font and mapping currently set in the DC, so it must follow UseFont, and the
  // result is in logical units.
  SIZE Extent(const std::string& s) const {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint32(Dc, s.c_str(), static_cast<int>(s.size()), &sz));
    return sz;
  }
  TEXTMETRIC Metrics() const {
    TEXTMETRIC tm;
    EXPECT_TRUE(GetTextMetrics(Dc, &tm));
    return tm;
  }
  void Out(int x, int y, const std::string& s) { EXPECT_TRUE(TextOut(Dc, x, y, s.c_str(), static_cast<int>(s.size()))); }

  int W, H;
  bool BottomUp;
  HDC Dc = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  HGDIOBJ OldFont = nullptr;
  HFONT Font = nullptr;
  uint8_t* Bits = nullptr;
  int Stride = 0;
};

std::string Str(const RECT& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + ")-(" + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + ")";
}

// ---------------------------------------------------------------- placement

TEST(TextDraw, AlignmentPlacesTheCellAroundTheReferencePoint) {
  struct Case {
    UINT Align;
    int Dx;  // cell left relative to x: 0 left, -1 right, -2 centre
    int Dy;  // cell top relative to y: 0 top, -1 baseline, -2 bottom
  } cases[] = {
      {TA_LEFT | TA_TOP, 0, 0},       {TA_CENTER | TA_TOP, -2, 0},       {TA_RIGHT | TA_TOP, -1, 0},
      {TA_LEFT | TA_BASELINE, 0, -1}, {TA_CENTER | TA_BASELINE, -2, -1}, {TA_RIGHT | TA_BASELINE, -1, -1},
      {TA_LEFT | TA_BOTTOM, 0, -2},   {TA_CENTER | TA_BOTTOM, -2, -2},   {TA_RIGHT | TA_BOTTOM, -1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Align);
    Canvas cv(200, 100);
    cv.UseFont("Arial", -16);
    SetBkMode(cv.Dc, OPAQUE);
    SetBkColor(cv.Dc, RGB(255, 0, 0));
    SetTextAlign(cv.Dc, c.Align);
    const std::string s = "Agy";
    SIZE sz = cv.Extent(s);
    TEXTMETRIC tm = cv.Metrics();
    cv.Out(100, 50, s);
    // Centring halves the width with integer division, so an odd width of 35 puts the left edge at
    // 100 - 17 = 83. The baseline case moves the top up by the ascent, the bottom case by the full
    // height.
    int left = c.Dx == 0 ? 100 : c.Dx == -1 ? 100 - sz.cx : 100 - sz.cx / 2;
    int top = c.Dy == 0 ? 50 : c.Dy == -1 ? 50 - tm.tmAscent : 50 - tm.tmHeight;
    // The opaque background fills exactly the text cell.
    EXPECT_EQ(cv.Ink(), RECT(left, top, left + sz.cx, top + sz.cy));
    EXPECT_EQ(sz.cy, tm.tmHeight);
    EXPECT_GT(cv.Count(0xFF0000), sz.cx * sz.cy / 2);  // red as 0xRRGGBB
    EXPECT_GT(cv.Count(0x000000), 20);
  }
}

// Pixel (x, y) relative to the reference turned by a right angle on the screen.
RECT TurnBox(const RECT& r, int quarter) {
  // One counterclockwise quarter sends (x, y) to (y, -x), as y grows downwards. Negation swaps the
  // near and far edges, which is why Right feeds Top. For example (0,-17)-(70,0) becomes
  // (-17,-70)-(0,0): text that ran right now runs up.
  switch (quarter) {
    case 1: return RECT(r.Top, -r.Right, r.Bottom, -r.Left);
    case 2: return RECT(-r.Right, -r.Bottom, -r.Left, -r.Top);
    case 3: return RECT(-r.Bottom, r.Left, -r.Top, r.Right);
    default: return r;
  }
}

TEST(TextDraw, RotatedTextTurnsAroundItsReferencePoint) {
  // The reference point is the centre of the 240 by 240 canvases, which leaves the line the same
  // room in each direction it is turned.
  const int ox = 120, oy = 120;
  auto draw = [&](Canvas& cv, LONG esc, UINT align) {
    cv.UseFont("Arial", -24, FW_BOLD, DEFAULT_QUALITY, esc);
    SetTextAlign(cv.Dc, align);
    cv.Out(ox, oy, "HHHHT");
  };
  Canvas base(240, 240);
  draw(base, 0, TA_BASELINE);
  RECT b = base.Ink();
  // The upright ink box relative to the reference point is the input for TurnBox. The width check
  // after it makes sure there is real ink to turn.
  RECT rel(b.Left - ox, b.Top - oy, b.Right - ox, b.Bottom - oy);
  ASSERT_GT(rel.Width(), 60);
  EXPECT_LT(rel.Bottom, 2);  // the ink sits on the baseline

  for (int q = 1; q <= 3; ++q) {
    SCOPED_TRACE(q);
    Canvas cv(240, 240);
    draw(cv, q * 900, TA_BASELINE);
    RECT got = cv.Ink();
    RECT want = TurnBox(rel, q);
    // Each edge may be one pixel off, since turned glyphs are rasterised separately and their
    // edges can round differently.
    EXPECT_NEAR(got.Left - ox, want.Left, 1) << Str(got);
    EXPECT_NEAR(got.Top - oy, want.Top, 1) << Str(got);
    EXPECT_NEAR(got.Right - ox, want.Right, 1) << Str(got);
    EXPECT_NEAR(got.Bottom - oy, want.Bottom, 1) << Str(got);
    // The turned ink matches the upright ink pixel for pixel, nearly.
    int same = 0, ink = 0;
    for (int y = b.Top; y < b.Bottom; ++y)
      for (int x = b.Left; x < b.Right; ++x) {
        if (base.Rgb(x, y) == 0xFFFFFF) continue;
        ++ink;
        int dx = x - ox, dy = y - oy, tx = 0, ty = 0;
        // A pixel covers the span from dx to dx + 1, so a negated coordinate needs an extra -1 to
        // name the same pixel. With dx = 0 and dy = -5, one quarter gives tx = -5 and ty = -1, the
        // pixel just above the reference point.
        if (q == 1) { tx = dy; ty = -dx - 1; }
        if (q == 2) { tx = -dx - 1; ty = -dy - 1; }
        if (q == 3) { tx = -dy - 1; ty = dx; }
        same += cv.Rgb(ox + tx, oy + ty) != 0xFFFFFF;
      }
    EXPECT_GT(same, ink * 9 / 10);
  }

  // With top alignment the cell hangs below the baseline direction: at a
  // quarter turn the text's top points left, so the cell lies right of x.
  Canvas top(240, 240);
  draw(top, 900, TA_TOP);
  Canvas baseline(240, 240);
  draw(baseline, 900, TA_BASELINE);
  TEXTMETRIC tm = top.Metrics();
  // With baseline alignment the baseline passes through x; with top alignment it lies one ascent
  // further right, and the ink moves with it. Nothing shifts along the line, so both top edges
  // agree.
  EXPECT_EQ(top.Ink().Left, baseline.Ink().Left + tm.tmAscent);
  EXPECT_EQ(top.Ink().Top, baseline.Ink().Top);

  // Thirty degrees: the centre of the ink turns with the text.
  Canvas tilted(240, 240);
  draw(tilted, 300, TA_BASELINE);
  // Averages the ink's pixel centres relative to the reference point, hence the 0.5, and returns
  // the pixel count. The canvas must hold some ink, as the sums are divided by that count.
  auto centroid = [&](const Canvas& cv, double& cx, double& cy) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < cv.H; ++y)
      for (int x = 0; x < cv.W; ++x)
        if (cv.Rgb(x, y) != 0xFFFFFF) {
          sx += x + 0.5 - ox;
          sy += y + 0.5 - oy;
          ++n;
        }
    cx = sx / n;
    cy = sy / n;
    return n;
  };
  double ux, uy, tx, ty;
  int n0 = centroid(base, ux, uy);
  int n1 = centroid(tilted, tx, ty);
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  // Expected centre after a counterclockwise turn with y pointing down. A centre at (50, -9) would
  // move to about (43.3 - 4.5, -25 - 7.8) = (38.8, -32.8). The tilted outline covers slightly
  // different pixels, so centre and ink count have tolerances.
  EXPECT_NEAR(tx, ux * c + uy * s, 1.5);
  EXPECT_NEAR(ty, -ux * s + uy * c, 1.5);
  EXPECT_NEAR(n1, n0, n0 * 0.15);
}

TEST(TextDraw, RotatingWorldTransformTurnsTheGlyphs) {
  // A quarter turn clockwise by the world transform draws what an escapement
  // of 270 degrees draws.
  Canvas world(200, 200), esc(200, 200);
  world.UseFont("Arial", -20);
  // SetWorldTransform fails in the default compatible mode, so the advanced mode has to be set
  // first.
  SetGraphicsMode(world.Dc, GM_ADVANCED);
  XFORM xf;
  // This matrix maps (x, y) to (100 - y, 20 + x): the text's x axis runs down the screen and the
  // logical origin lands on (100, 20), the point used for the escapement version.
  xf.eM11 = 0;
  xf.eM12 = 1;
  xf.eM21 = -1;
  xf.eM22 = 0;
  xf.eDx = 100;
  xf.eDy = 20;
  ASSERT_TRUE(SetWorldTransform(world.Dc, &xf));
  world.Out(0, 0, "Turned");  // device (100, 20)
  esc.UseFont("Arial", -20, FW_NORMAL, DEFAULT_QUALITY, 2700);
  esc.Out(100, 20, "Turned");
  EXPECT_GT(esc.Count(0), 40);
  // The two routes may round glyph edges differently, so up to a twentieth of the ink may differ;
  // the ink count before this keeps that limit from being met by two blank canvases.
  EXPECT_LE(world.Diff(esc), esc.Count(0) / 20);
  RECT w = world.Ink(), e = esc.Ink();
  EXPECT_NEAR(w.Left, e.Left, 1);
  EXPECT_NEAR(w.Top, e.Top, 1);
  EXPECT_NEAR(w.Right, e.Right, 1);
  EXPECT_NEAR(w.Bottom, e.Bottom, 1);
}

TEST(TextDraw, UpdateCurrentPositionContinuesTheLine) {
  Canvas a(300, 60), b(300, 60);
  a.UseFont("Times New Roman", -20);
  b.UseFont("Times New Roman", -20);
  MoveToEx(a.Dc, 10, 10, nullptr);
  SetTextAlign(a.Dc, TA_UPDATECP);
  a.Out(999, 999, "Wave");  // x and y are ignored
  POINT cp;
  GetCurrentPositionEx(a.Dc, &cp);
  EXPECT_EQ(cp, POINT(10 + a.Extent("Wave").cx, 10));
  // Drawing the second half from the stored position must equal drawing the word whole, which
  // holds only if the position advanced by exactly the measured width of the first half.
  a.Out(0, 0, "form");
  b.Out(10, 10, "Waveform");
  EXPECT_EQ(a.Diff(b), 0);

  // Right alignment draws to the left of the position and moves it back.
  SetTextAlign(a.Dc, TA_UPDATECP | TA_RIGHT);
  MoveToEx(a.Dc, 200, 30, nullptr);
  a.Out(0, 0, "xy");
  GetCurrentPositionEx(a.Dc, &cp);
  EXPECT_EQ(cp.X, 200 - a.Extent("xy").cx);
}

TEST(TextDraw, SpacingArrayPlacesEveryCharacter) {
  Canvas a(300, 60), b(300, 60);
  a.UseFont("Arial", -18);
  b.UseFont("Arial", -18);
  // Each entry is the distance from one character's origin to the next, replacing the font's own
  // advance. Starting at 5, the origins are 5, 35, 60 and 100; the last entry places no glyph
  // here.
  const INT dx[4] = {30, 25, 40, 10};
  ASSERT_TRUE(ExtTextOut(a.Dc, 5, 5, 0, nullptr, "Mini", 4, dx));
  b.Out(5, 5, "M");
  b.Out(35, 5, "i");
  b.Out(60, 5, "n");
  b.Out(100, 5, "i");
  EXPECT_EQ(a.Diff(b), 0);
}

TEST(TextDraw, MappingModeMovesAndScalesTheText) {
  Canvas a(300, 100), b(300, 100);
  a.UseFont("Arial", -10);
  // The extents take effect only in a scalable mapping mode, so the mode is set before them. The
  // font was selected earlier, so its height has to follow a mapping that is set afterwards.
  SetMapMode(a.Dc, MM_ANISOTROPIC);
  SetWindowExtEx(a.Dc, 1, 1, nullptr);
  SetViewportExtEx(a.Dc, 2, 2, nullptr);
  SetViewportOrgEx(a.Dc, 50, 20, nullptr);
  // Device position is 50 + 10 * 2 = 70 and 20 + 10 * 2 = 40, and the font height of 10 doubles to
  // 20, which is what the unmapped canvas draws.
  a.Out(10, 10, "Scaled");
  b.UseFont("Arial", -20);
  b.Out(70, 40, "Scaled");
  EXPECT_GT(b.Count(0), 30);
  EXPECT_EQ(a.Diff(b), 0);

  // A mapping whose y axis points up still draws upright text below the
  // reference point for top alignment, at the device size of the height.
  Canvas c(300, 100), d(300, 100);
  SetMapMode(c.Dc, MM_ANISOTROPIC);
  SetWindowExtEx(c.Dc, 10, 10, nullptr);
  SetViewportExtEx(c.Dc, 10, -10, nullptr);
  SetViewportOrgEx(c.Dc, 0, 100, nullptr);
  c.UseFont("Arial", -20);
  // The negative viewport extent flips y: 100 - 80 = 20. The glyphs themselves must not be
  // mirrored by it.
  c.Out(30, 80, "Upright");  // device (30, 20)
  d.UseFont("Arial", -20);
  d.Out(30, 20, "Upright");
  EXPECT_GT(d.Count(0), 30);
  EXPECT_EQ(c.Diff(d), 0);
}

// ---------------------------------------------------------------- pixels

TEST(TextDraw, TouchedPixelsGetAlphaZeroAndOthersKeepTheirs) {
  // Smooth text: every partly covered pixel changes colour, so the
  // unchanged ones are those left alone.
  for (BYTE q : {DEFAULT_QUALITY, ANTIALIASED_QUALITY}) {
    SCOPED_TRACE(static_cast<int>(q));
    Canvas cv(200, 50, 0xFF808080);
    cv.UseFont("Arial", -20, FW_NORMAL, q);
    SetTextColor(cv.Dc, RGB(0, 0, 255));
    cv.Out(5, 5, "Alpha");
    int touched = 0;
    for (int y = 0; y < cv.H; ++y)
      for (int x = 0; x < cv.W; ++x) {
        uint32_t p = cv.At(x, y);
        // An untouched pixel must keep its full alpha, while a changed one must have alpha 0. With
        // default quality a changed pixel also has the exact text colour, as no blending takes
        // place.
        if ((p & 0xFFFFFF) == 0x808080) {
          EXPECT_EQ(p >> 24, 0xFFu);
        } else {
          EXPECT_EQ(p >> 24, 0u);
          if (q == DEFAULT_QUALITY) {
            EXPECT_EQ(p, 0x000000FFu);  // blue text, alpha 0
          }
          ++touched;
        }
      }
    EXPECT_GT(touched, 50);
  }

  // An opaque background clears the alpha of the whole cell.
  Canvas op(200, 50, 0xFF808080);
  op.UseFont("Arial", -20);
  SetBkMode(op.Dc, OPAQUE);
  SetBkColor(op.Dc, RGB(255, 255, 0));
  op.Out(5, 5, "Alpha");
  SIZE sz = op.Extent("Alpha");
  for (int y = 5; y < 5 + sz.cy; ++y)
    for (int x = 5; x < 5 + sz.cx; ++x) ASSERT_EQ(op.At(x, y) >> 24, 0u) << x << "," << y;
  // The first column right of the cell keeps alpha 0xFF, so the background fill stops at the
  // measured width.
  EXPECT_EQ(op.At(5 + sz.cx, 5) >> 24, 0xFFu);
}

TEST(TextDraw, OnlyAntialiasedQualityBlendsEdges) {
  for (BYTE q : {DEFAULT_QUALITY, NONANTIALIASED_QUALITY, ANTIALIASED_QUALITY}) {
    SCOPED_TRACE(static_cast<int>(q));
    Canvas cv(200, 50);
    cv.UseFont("Times New Roman", -22, FW_NORMAL, q);
    cv.Out(5, 5, "Smooth");
    int black = cv.Count(0), white = cv.Count(0xFFFFFF);
    // What is neither black nor white is a blended edge. Default and non-antialiased quality must
    // leave none of these, so other tests can match ink by exact colour.
    int other = cv.W * cv.H - black - white;
    if (q == ANTIALIASED_QUALITY) {
      EXPECT_GT(other, 50);
    } else {
      EXPECT_EQ(other, 0);
    }
    EXPECT_GT(black, 20);
  }
}

TEST(TextDraw, UnderlineAndStrikeOutSpanTheRun) {
  Canvas cv(300, 60);
  cv.UseFont("Arial", -20, FW_NORMAL, DEFAULT_QUALITY, 0, false, true, true);
  SetTextAlign(cv.Dc, TA_BASELINE);
  // The letters leave gaps between them, so a row that is black over the whole extent can come
  // only from a bar and not from the glyphs.
  const std::string s = "i i i";
  cv.Out(10, 30, s);
  SIZE sz = cv.Extent(s);
  auto fullRows = [&](int y0, int y1) {
    int rows = 0;
    for (int y = y0; y < y1; ++y) {
      bool full = true;
      for (int x = 10; x < 10 + sz.cx; ++x) full = full && cv.Rgb(x, y) == 0;
      rows += full;
    }
    return rows;
  };
  EXPECT_GE(fullRows(30, 40), 1);  // underline below the baseline
  EXPECT_GE(fullRows(15, 30), 1);  // strike-out through the letters
  EXPECT_EQ(cv.Rgb(10 + sz.cx, 32), 0xFFFFFFu);
}

TEST(TextDraw, ClippingKeepsInkInside) {
  Canvas cv(200, 50);
  cv.UseFont("Arial", -24);
  RECT clip(20, 0, 50, 50);
  // The line is wider than the clip on both sides, so glyphs are cut at 20 and at 50. The ink
  // count matters because an empty box would pass both edge checks.
  ASSERT_TRUE(ExtTextOut(cv.Dc, 5, 5, ETO_CLIPPED, &clip, "WWWWW", 5, nullptr));
  RECT ink = cv.Ink();
  EXPECT_GE(ink.Left, 20);
  EXPECT_LE(ink.Right, 50);
  EXPECT_GT(cv.Count(0), 30);

  Canvas rg(200, 50);
  rg.UseFont("Arial", -24);
  IntersectClipRect(rg.Dc, 0, 0, 200, 15);
  rg.Out(5, 5, "WWWWW");
  EXPECT_LE(rg.Ink().Bottom, 15);
  EXPECT_GT(rg.Count(0), 30);

  // ETO_OPAQUE fills the rectangle even without text.
  Canvas op(100, 50);
  SetBkColor(op.Dc, RGB(0, 255, 0));
  RECT r(10, 10, 30, 20);
  ASSERT_TRUE(ExtTextOut(op.Dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr));
  EXPECT_EQ(op.Ink(), r);
  // The rectangle is 20 by 10 pixels, so exactly 200 are filled. The fill uses the background
  // colour although the canvas is in transparent mode.
  EXPECT_EQ(op.Count(0x00FF00), 200);
}

// Glyphs cut by the clip at every kind of place (single columns and rows,
// both sides, the canvas edges, a hole making two rectangles per band) leave
// exactly the pixels of the whole line inside the clip, alpha included, and
// none outside; a line starting left of the canvas is placed as one starting
// inside it.
TEST(TextDraw, ClippedGlyphsKeepTheWholeLinesPixels) {
  constexpr int kW = 160, kH = 40, kPad = 20;
  constexpr uint32_t kGrey = 0xFF808080;
  struct Case {
    BYTE Quality;
    int X;         // pen position
    RECT Clip;     // ETO_CLIPPED rectangle
    RECT Hole;     // excluded from the DC's clip (empty: none)
  };
  const Case cases[] = {
      {DEFAULT_QUALITY, 4, {0, 0, kW, kH}, {}},
      {DEFAULT_QUALITY, 4, {23, 0, 24, kH}, {}},
      {DEFAULT_QUALITY, 4, {17, 9, 61, 12}, {}},
      {DEFAULT_QUALITY, 3, {9, 0, 74, kH}, {30, 0, 33, kH}},
      {DEFAULT_QUALITY, -7, {0, 0, kW, kH}, {}},
      {DEFAULT_QUALITY, 101, {0, 0, kW, kH}, {}},
      {ANTIALIASED_QUALITY, 4, {13, 5, 58, 30}, {40, 10, 45, 20}},
      {ANTIALIASED_QUALITY, -5, {0, 0, 41, kH}, {}},
  };
  const std::string line = "WAVE jig, Qk&7";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Quality) + " at " + std::to_string(c.X) + " clip " + Str(c.Clip));
    // The reference has 20 spare columns on each side, so a line starting at -7 is drawn there
    // from 13 with its first glyph whole. Reading it back at x + kPad lines the two up.
    Canvas ref(kW + 2 * kPad, kH, kGrey), cv(kW, kH, kGrey);
    for (Canvas* k : {&ref, &cv}) {
      k->UseFont("Arial", -22, FW_NORMAL, c.Quality);
      SetTextColor(k->Dc, RGB(20, 60, 200));
    }
    ref.Out(c.X + kPad, 6, line);
    // An empty hole skips the call and also contains no pixel in the later test, so those cases
    // depend on the clip rectangle alone.
    if (c.Hole.Right > c.Hole.Left) ExcludeClipRect(cv.Dc, c.Hole.Left, c.Hole.Top, c.Hole.Right, c.Hole.Bottom);
    ASSERT_TRUE(ExtTextOut(cv.Dc, c.X, 6, ETO_CLIPPED, &c.Clip, line.data(), static_cast<UINT>(line.size()), nullptr));
    int wrong = 0, inked = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        auto in = [&](const RECT& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
        // Inside the clip and outside the hole the full value of the reference is expected, alpha
        // included; elsewhere the fill must be untouched. Counting the expected ink rejects a case
        // whose clip happens to miss the text.
        const uint32_t want = in(c.Clip) && !in(c.Hole) ? ref.At(x + kPad, y) : kGrey;
        wrong += cv.At(x, y) != want;
        inked += want != kGrey;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 0);
  }
}

// Rows stored bottom-up get the text of a top-down target, pixel for pixel.
TEST(TextDraw, BottomUpTargetGetsTheSamePixels) {
  for (BYTE q : {DEFAULT_QUALITY, ANTIALIASED_QUALITY}) {
    SCOPED_TRACE(static_cast<int>(q));
    Canvas top(200, 60, 0xFF808080), bottom(200, 60, 0xFF808080, 32, true);
    for (Canvas* k : {&top, &bottom}) {
      k->UseFont("Times New Roman", -22, FW_NORMAL, q);
      SetTextColor(k->Dc, RGB(150, 0, 40));
      k->Out(3, 4, "Below, jumping: gyp");
      k->UseFont("Arial", -14, FW_NORMAL, q, 300);
      k->Out(10, 55, "rotated");
    }
    int wrong = 0;
    // At flips y for the bottom-up canvas, so equal coordinates mean equal places on screen, and
    // the comparison covers alpha as well as colour.
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) wrong += top.At(x, y) != bottom.At(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(top.Count(0x960028), 100);
  }
}

// 1-bit glyphs on a 32-bit target are stored eight pixels at a time; a
// 24-bit target takes them pixel by pixel. Glyphs narrower than eight
// pixels, of exactly eight and sixteen, and wider, whole or cut by the clip
// on any side (so that a glyph's rows start and end inside its mask, and its
// last rows are not the mask's last), leave the same pixels on both.
TEST(TextDraw, OneBitGlyphsOfEveryWidthMatchTheTrueColourTarget) {
  constexpr int kW = 760, kH = 96;
  const std::string line = "WAVE jig, Qk&7 Mm|il";
  const RECT whole(0, 0, kW, kH);
  struct Case {
    LONG Height;
    RECT Clip;
  };
  const Case cases[] = {
      {-7, whole},  {-11, whole},  {-16, whole},  {-23, whole},          {-40, whole},
      {-75, whole}, {-16, {13, 0, 97, kH}},  {-23, {0, 9, kW, 17}},     {-40, {31, 20, 301, 33}},
      {-75, {5, 0, 700, 52}},   {-75, {47, 61, 690, kH}}, {-11, {0, 4, 61, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Height) + " clip " + Str(c.Clip));
    Canvas bgra(kW, kH, 0xFF808080), rgb(kW, kH, kWhite, 24);
    for (Canvas* k : {&bgra, &rgb}) {
      k->UseFont("Arial", c.Height);
      SetTextColor(k->Dc, RGB(20, 60, 200));
      ASSERT_TRUE(ExtTextOut(k->Dc, 3, 2, ETO_CLIPPED, &c.Clip, line.data(), static_cast<UINT>(line.size()), nullptr));
    }
    int wrong = 0, inked = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The two canvases have different backgrounds and depths, so what is compared is whether a
        // pixel is ink and not its value. The 24-bit side goes through GetPixel because At reads
        // four bytes per pixel.
        const bool inkRgb = GetPixel(rgb.Dc, x, y) == RGB(20, 60, 200);
        // RGB(20, 60, 200) is 0x14, 0x3C, 0xC8 and text writes alpha 0. A pixel must be exactly
        // this or the untouched grey, which rules out half-written groups.
        const bool inkBgra = bgra.At(x, y) == 0x00143CC8u;
        EXPECT_TRUE(inkBgra || bgra.At(x, y) == 0xFF808080u) << x << "," << y;
        wrong += inkRgb != inkBgra;
        inked += inkRgb;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 20);
  }
}

TEST(TextDraw, IndexedAndTrueColourTargetsGetTheSameShapes) {
  Canvas ref(200, 40);
  ref.UseFont("Arial", -20);
  ref.Out(3, 3, "Depth");
  for (int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    Canvas cv(200, 40, kWhite, bits);
    cv.UseFont("Arial", -20);
    cv.Out(3, 3, "Depth");
    int mismatched = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) {
        // GetPixel translates a table index back to its colour, so the same black-or-white test
        // works for 1, 8 and 24 bits.
        COLORREF c = GetPixel(cv.Dc, x, y);
        bool ink = c == RGB(0, 0, 0);
        EXPECT_TRUE(ink || c == RGB(255, 255, 255)) << x << "," << y;
        mismatched += ink != (ref.Rgb(x, y) == 0);
      }
    EXPECT_EQ(mismatched, 0);
  }
}

// ---------------------------------------------------------------- DrawText

// Courier New maps to a fixed-pitch face, so widths count characters.
struct Mono {
  // Building one selects the font into the canvas as a side effect. That is why tests create it
  // for the comparison canvas too, even when its measurements are never read.
  Mono(Canvas& cv) {
    cv.UseFont("Courier New", -20);
    Cw = cv.Extent("x").cx;
    Lh = cv.Metrics().tmHeight;
  }
  int Cw = 0, Lh = 0;
};

// Draws wrapped text in one call and the expected lines one by one at multiples of the line
// height. In the first case "The quick" is 9 characters and adding " brown" makes 15, over the
// limit of 10, so the line ends there. Spaces at a break are dropped, and CR, LF or the pair each
// end one line.
TEST(DrawTextLayout, WordBreakMatchesLineByLineOutput) {
  struct Case {
    std::string Text;
    int Chars;  // rectangle width in characters
    UINT Extra;
    std::vector<std::string> Lines;
  } cases[] = {
      {"The quick brown fox jumps", 10, 0, {"The quick", "brown fox", "jumps"}},
      {"aaa bbbbbbbbbbbbb cc", 6, 0, {"aaa", "bbbbbbbbbbbbb", "cc"}},
      {"one\r\ntwo\nthree\rfour", 20, 0, {"one", "two", "three", "four"}},
      {"ab cd", 4, 0, {"ab", "cd"}},
      {"ab   cd", 5, 0, {"ab", "cd"}},
      {"abcdefghij", 4, DT_EDITCONTROL, {"abcd", "efgh", "ij"}},
      {"para\n\nafter", 10, 0, {"para", "", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Canvas a(300, 200), b(300, 200);
    Mono m(a);
    Mono m_b(b);
    RECT rc(10, 10, 10 + c.Chars * m.Cw, 190);
    int h = DrawText(a.Dc, c.Text.c_str(), static_cast<int>(c.Text.size()), &rc, DT_WORDBREAK | c.Extra);
    // Each line counts with the full line height, blank ones too, so the text with two newlines in
    // a row returns three heights.
    EXPECT_EQ(h, m.Lh * static_cast<int>(c.Lines.size()));
    size_t widest = 0;
    for (size_t i = 0; i < c.Lines.size(); ++i) {
      // Clipped like DrawText: a word wider than the rectangle is cut.
      const std::string& l = c.Lines[i];
      ExtTextOut(b.Dc, 10, 10 + static_cast<int>(i) * m.Lh, ETO_CLIPPED, &rc, l.c_str(), static_cast<UINT>(l.size()),
                 nullptr);
      widest = std::max(widest, l.size());
    }
    EXPECT_EQ(a.Diff(b), 0);

    // The calculating call starts from a rectangle of zero height and replaces its right and
    // bottom edges. The width becomes that of the longest line: "ab cd" in 4 columns shrinks to 2,
    // while the 13-letter word in 6 columns widens to 13.
    RECT calc(10, 10, 10 + c.Chars * m.Cw, 10);
    EXPECT_EQ(DrawText(a.Dc, c.Text.c_str(), -1, &calc, DT_WORDBREAK | DT_CALCRECT | c.Extra), h);
    EXPECT_EQ(calc, RECT(10, 10, 10 + static_cast<int>(widest) * m.Cw, 10 + h));
  }
}

TEST(DrawTextLayout, EditControlLeavesOutAPartlyVisibleLastLine) {
  Canvas a(200, 100), b(200, 100);
  Mono m(a);
  Mono m_b(b);
  // Five columns hold one word per line, and the height leaves room for two and a half lines, so
  // the third word is the partly visible one.
  RECT rc(10, 10, 10 + 5 * m.Cw, 10 + 2 * m.Lh + m.Lh / 2);
  DrawText(a.Dc, "one two six", -1, &rc, DT_WORDBREAK | DT_EDITCONTROL);
  b.Out(10, 10, "one");
  b.Out(10, 10 + m.Lh, "two");
  EXPECT_EQ(a.Diff(b), 0);
  // Without the flag the third line shows as far as the rectangle allows.
  Canvas c(200, 100);
  Mono m_c(c);
  DrawText(c.Dc, "one two six", -1, &rc, DT_WORDBREAK);
  EXPECT_GT(c.Diff(b), 0);
}

// An ellipsis takes three columns of the available width. Path mode keeps the last component and
// drops directories before it: in 14 columns "C:" (2), the dots (3) and "\file.txt" (9) just fit,
// and 18 columns leave room for "\dir" as well. In 8 columns the last component is too long
// itself, so its end is shortened too.
TEST(DrawTextLayout, EllipsesShortenLinesThatDoNotFit) {
  struct Case {
    std::string Text;
    int Chars;
    UINT Flag;
    std::string Shown;
  } cases[] = {
      {"abcdefghij", 6, DT_END_ELLIPSIS, "abc..."},
      {"abcdefghij", 10, DT_END_ELLIPSIS, "abcdefghij"},
      {"abcdefghij", 2, DT_END_ELLIPSIS, "..."},
      {"C:\\dir\\sub\\file.txt", 14, DT_PATH_ELLIPSIS, "C:...\\file.txt"},
      {"C:\\dir\\sub\\file.txt", 18, DT_PATH_ELLIPSIS, "C:\\dir...\\file.txt"},
      {"C:\\dir\\sub\\file.txt", 8, DT_PATH_ELLIPSIS, "...\\f..."},
      {"two words", 7, DT_WORD_ELLIPSIS, "two ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text + " " + std::to_string(c.Chars));
    Canvas a(400, 40), b(400, 40);
    Mono m(a);
    Mono m_b(b);
    RECT rc(10, 5, 10 + c.Chars * m.Cw, 35);
    DrawText(a.Dc, c.Text.c_str(), -1, &rc, DT_SINGLELINE | DT_NOPREFIX | c.Flag);
    // The clipping rectangle cuts the "..." of a line that cannot fit at all.
    ExtTextOut(b.Dc, 10, 5, ETO_CLIPPED, &rc, c.Shown.c_str(), static_cast<UINT>(c.Shown.size()), nullptr);
    EXPECT_EQ(a.Diff(b), 0) << "expected " << c.Shown;
  }
}

TEST(DrawTextLayout, AlignmentFlagsPlaceTheLine) {
  struct Case {
    UINT Flags;
    int X;  // 0 left, 1 centre, 2 right
    int Y;  // 0 top, 1 centre, 2 bottom
  } cases[] = {
      {DT_LEFT | DT_TOP, 0, 0},
      {DT_CENTER, 1, 0},
      {DT_RIGHT, 2, 0},
      {DT_SINGLELINE | DT_VCENTER | DT_CENTER, 1, 1},
      {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 2, 2},
      {DT_VCENTER, 0, 0},  // vertical placement needs a single line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flags);
    Canvas a(300, 120), b(300, 120);
    Mono m(a);
    Mono m_b(b);
    // The rectangle is 261 by 101, both odd, so centring a line of even width or height leaves an
    // odd remainder and the test also fixes the rounding: with a text width of 72 the left edge is
    // 20 + 189 / 2 = 114.
    RECT rc(20, 10, 281, 111);
    const std::string s = "Placed";
    int tw = 6 * m.Cw;
    int h = DrawText(a.Dc, s.c_str(), -1, &rc, c.Flags);
    int x = c.X == 0 ? 20 : c.X == 1 ? 20 + (261 - tw) / 2 : 281 - tw;
    int y = c.Y == 0 ? 10 : c.Y == 1 ? 10 + (101 - m.Lh) / 2 : 111 - m.Lh;
    b.Out(x, y, s);
    EXPECT_EQ(a.Diff(b), 0);
    // The returned height runs from the rectangle's top to the bottom of the text, so centred and
    // bottom-aligned lines include the empty space above them.
    EXPECT_EQ(h, y - 10 + m.Lh);
  }
}

TEST(DrawTextLayout, PrefixesUnderlineOrShowTheAmpersand) {
  Canvas plain(200, 40);
  Mono m(plain);
  plain.Out(10, 5, "File");

  Canvas pre(200, 40);
  Mono m_pre(pre);
  RECT rc(10, 5, 190, 35);
  DrawText(pre.Dc, "&File", -1, &rc, DT_SINGLELINE);
  // Everything of the plain text, plus a bar under the first letter only.
  int extra = 0;
  // The bar may add pixels but must not remove any, and added ones must lie within the first
  // character's width and at or below the baseline. The count after the loop requires the bar to
  // exist at all.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      if (plain.Rgb(x, y) == 0) {
        EXPECT_EQ(pre.Rgb(x, y), 0u);
      }
      if (pre.Rgb(x, y) == 0 && plain.Rgb(x, y) != 0) {
        ++extra;
        EXPECT_GE(x, 10);
        EXPECT_LT(x, 10 + m.Cw);
        EXPECT_GE(y, 5 + plain.Metrics().tmAscent);
      }
    }
  EXPECT_GE(extra, m.Cw / 2);

  struct Case {
    const char* Text;
    UINT Flags;
    const char* Shown;
  } cases[] = {
      {"&File", DT_HIDEPREFIX, "File"},
      {"&File", DT_NOPREFIX, "&File"},
      {"A&&B", 0, "A&B"},
      {"Tail&", 0, "Tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Canvas a(200, 40), b(200, 40);
    Mono m_a(a);
    Mono m_b(b);
    RECT r(10, 5, 190, 35);
    DrawText(a.Dc, c.Text, -1, &r, DT_SINGLELINE | c.Flags);
    b.Out(10, 5, c.Shown);
    EXPECT_EQ(a.Diff(b), 0);
  }
}

TEST(DrawTextLayout, TabsExpandToStops) {
  Canvas a(300, 40), b(300, 40);
  Mono m(a);
  Mono m_b(b);
  TEXTMETRIC tm = a.Metrics();
  RECT rc(10, 5, 290, 35);
  DrawText(a.Dc, "a\tb", -1, &rc, DT_SINGLELINE | DT_EXPANDTABS);
  b.Out(10, 5, "a");
  // Without explicit stops a tab advances to the next multiple of eight average character widths
  // from the left edge.
  b.Out(10 + 8 * tm.tmAveCharWidth, 5, "b");
  EXPECT_EQ(a.Diff(b), 0);

  Canvas t(300, 40), u(300, 40);
  Mono m_t(t);
  Mono m_u(u);
  const INT stops[] = {70, 150};
  // The stops are measured from the tab origin, the last argument, so 70 and 150 land on 80 and
  // 160. The returned width runs from the starting x to the end of the last character, giving 150
  // plus one character, with the height in the high word.
  LONG ext = TabbedTextOut(t.Dc, 10, 5, "x\ty\tz", 5, 2, stops, 10);
  u.Out(10, 5, "x");
  u.Out(80, 5, "y");
  u.Out(160, 5, "z");
  EXPECT_EQ(t.Diff(u), 0);
  EXPECT_EQ(LOWORD(ext), 150 + m.Cw);
  EXPECT_EQ(HIWORD(ext), m.Lh);
  EXPECT_EQ(GetTabbedTextExtent(t.Dc, "x\ty\tz", 5, 2, stops), static_cast<DWORD>(ext));
}

TEST(DrawTextLayout, ClipsToTheRectangleUnlessNoClip) {
  for (UINT extra : {0u, DT_NOCLIP}) {
    Canvas a(200, 60);
    Mono m_a(a);
    RECT rc(10, 10, 40, 30);
    DrawText(a.Dc, "Overflowing", -1, &rc, DT_SINGLELINE | extra);
    RECT ink = a.Ink();
    // The rectangle is 30 pixels wide and far too narrow for the text, so ink beyond column 60
    // shows that no clipping took place.
    if (extra) {
      EXPECT_GT(ink.Right, 60);
    } else {
      EXPECT_LE(ink.Right, 40);
    }
  }
  Canvas a(100, 40);
  RECT rc(0, 0, 10, 10);
  // A null string or a null DC returns 0.
  EXPECT_EQ(DrawText(a.Dc, nullptr, 3, &rc, 0), 0);
  EXPECT_EQ(DrawText(nullptr, "x", 1, &rc, 0), 0);
}

TEST(DrawTextLayout, ArbitraryBytesAndFlagsNeverFailHard) {
  // Random text (broken UTF-8, controls, prefixes, tabs) under random flags and
  // rectangles: every call returns, stays inside the buffer and keeps CALCRECT sane.
  Canvas cv(120, 80);
  cv.UseFont("Arial", -12);
  uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential generator in unsigned arithmetic, so overflow wraps as intended. The
    // low bits of such a generator repeat with short periods, and the shift discards them before
    // callers take remainders. The fixed seed keeps failures repeatable.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const char pool[] = {'a', 'W', ' ', ' ', '\t', '\r', '\n', '&', '\\', '.', '\xC3', '\xA9', '\xE2', '\x82', '\xFF', 'i'};
  const UINT flags[] = {DT_WORDBREAK, DT_SINGLELINE, DT_EXPANDTABS, DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM,
                        DT_END_ELLIPSIS, DT_PATH_ELLIPSIS, DT_WORD_ELLIPSIS, DT_NOPREFIX, DT_HIDEPREFIX,
                        DT_PREFIXONLY, DT_EDITCONTROL, DT_NOCLIP, DT_CALCRECT, DT_EXTERNALLEADING};
  for (int round = 0; round < 300; ++round) {
    std::string s;
    for (uint32_t n = next() % 40; n > 0; --n) s += pool[next() % sizeof pool];
    UINT f = 0;
    for (UINT fl : flags)
      if (next() % 4 == 0) f |= fl;
    // The corner ranges from -20 to 119 across and -20 to 79 down, and the size from -10 to 79 by
    // -10 to 49, so rectangles may lie partly outside the canvas, be empty or be inverted.
    int l = static_cast<int>(next() % 140) - 20, t = static_cast<int>(next() % 100) - 20;
    RECT rc(l, t, l + static_cast<int>(next() % 90) - 10, t + static_cast<int>(next() % 60) - 10);
    RECT before = rc;
    int h = DrawText(cv.Dc, s.c_str(), static_cast<int>(s.size()), &rc, f);
    // Bottom and centre placement return an offset, negative for an upside-down rectangle.
    if (!(f & (DT_VCENTER | DT_BOTTOM))) {
      EXPECT_GE(h, 0);
    }
    if (f & DT_CALCRECT) {
      EXPECT_EQ(rc.Left, before.Left);
      EXPECT_EQ(rc.Top, before.Top);
      // The width must not come out negative even when the input rectangle was inverted.
      EXPECT_GE(rc.Right, rc.Left);
    }
    // The alignment stays in the DC, so it also applies to the DrawText call of the next round.
    SetTextAlign(cv.Dc, static_cast<UINT>(next() % 32));
    TextOut(cv.Dc, rc.Left, rc.Top, s.c_str(), static_cast<int>(s.size()));
    TabbedTextOut(cv.Dc, rc.Left, rc.Top, s.c_str(), static_cast<int>(s.size()), 0, nullptr, 0);
  }
}

// ---------------------------------------------------------------- golden images

std::string GoldenPath(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/data/winapi/text/" + name + ".png";
}

// Returns false when the file cannot be written. The format constant matches the canvas because a
// little-endian 0xAARRGGBB value lies in memory as blue, green, red, alpha.
bool WritePng(const std::string& path, const Canvas& cv) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(cv.W);
  img.height = static_cast<png_uint_32>(cv.H);
  img.format = PNG_FORMAT_BGRA;
  // Stored opaque: text leaves alpha 0, which would hide it in a viewer.
  std::vector<uint32_t> px(static_cast<size_t>(cv.W) * cv.H);
  for (int y = 0; y < cv.H; ++y)
    for (int x = 0; x < cv.W; ++x) px[static_cast<size_t>(y) * cv.W + x] = cv.Rgb(x, y) | 0xFF000000u;
  return png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& px) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // The format is set between the two reading steps: the first fills in the file's own size and
  // format, and the second converts to whatever is requested here. The buffer can be sized only
  // once the header has been read.
  img.format = PNG_FORMAT_BGRA;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  px.assign(static_cast<size_t>(w) * h, 0);
  return png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) != 0;
}

// Compares the canvas with its golden image; VELMORA_UPDATE_GOLDENS=1 rewrites it.
void ExpectGolden(const Canvas& cv, const std::string& name) {
  const std::string path = GoldenPath(name);
  // In update mode the image is written and the function returns without comparing, so such a run
  // cannot detect a change. A failed assertion here ends this function, not the calling test.
  if (const char* u = std::getenv("VELMORA_UPDATE_GOLDENS"); u && std::string(u) == "1") {
    ASSERT_TRUE(WritePng(path, cv)) << path;
    return;
  }
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadPng(path, w, h, px)) << "missing golden image " << path;
  // The sizes must match before the loop starts, as it uses one pair of coordinates for the file
  // and the canvas.
  ASSERT_EQ(w, cv.W);
  ASSERT_EQ(h, cv.H);
  int diff = 0;
  // Alpha is masked off because the stored image was made opaque, while text pixels on the canvas
  // have alpha 0.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) diff += (px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) != cv.Rgb(x, y);
  if (diff) WritePng(std::string(VELMORA_BUILD_DIR) + "/" + name + ".actual.png", cv);
  EXPECT_EQ(diff, 0) << name << ": actual image written to the build folder";
}

TEST(TextGolden, PlainStyledAndSmoothText) {
  Canvas cv(420, 150);
  cv.UseFont("Arial", -16);
  cv.Out(8, 6, "The quick brown fox jumps over the lazy dog 0123456789");
  cv.UseFont("Times New Roman", -24, FW_BOLD, DEFAULT_QUALITY, 0, true, true);
  SetTextColor(cv.Dc, RGB(0, 0, 160));
  // The coloured background is wanted for the second line only, so transparent mode is restored
  // before the third.
  SetBkMode(cv.Dc, OPAQUE);
  SetBkColor(cv.Dc, RGB(255, 240, 150));
  cv.Out(8, 32, "Bold italic, underlined");
  SetBkMode(cv.Dc, TRANSPARENT);
  SetTextColor(cv.Dc, RGB(120, 0, 0));
  cv.UseFont("Courier New", -18, FW_NORMAL, ANTIALIASED_QUALITY, 0, false, false, true);
  cv.Out(8, 70, "Smooth mono, struck out");
  SetTextColor(cv.Dc, RGB(0, 0, 0));
  cv.UseFont("Tahoma", -13);
  // The literal is split before the last letter because a hex escape takes in all hex digits that
  // follow, and C is one.
  cv.Out(8, 100, "Tahoma stands in: \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 5 \xC2\xB0" "C");
  // The positive height requests a cell of 13 units, unlike the negative character heights used
  // for the other lines.
  cv.UseFont("MS Sans Serif", 13, FW_BOLD);
  cv.Out(8, 122, "MS Sans Serif bold");
  ExpectGolden(cv, "styles");
}

TEST(TextGolden, RotatedText) {
  Canvas cv(260, 260);
  SetTextAlign(cv.Dc, TA_BASELINE);
  // Tenths of a degree, while the printed label divides by ten: 300 is drawn as "Angle 30". All
  // lines share one reference point, so a wrong pivot shows up as lines that do not meet.
  const LONG angles[] = {0, 300, 900, 1800, 2700};
  const COLORREF colours[] = {RGB(0, 0, 0), RGB(200, 0, 0), RGB(0, 130, 0), RGB(0, 0, 200), RGB(150, 0, 150)};
  for (int i = 0; i < 5; ++i) {
    cv.UseFont("Arial", -16, FW_NORMAL, DEFAULT_QUALITY, angles[i]);
    SetTextColor(cv.Dc, colours[i]);
    std::string s = "Angle " + std::to_string(angles[i] / 10);
    cv.Out(130, 130, s);
  }
  // Set last so that no glyph covers the mark at the shared reference point.
  SetPixel(cv.Dc, 130, 130, RGB(255, 0, 255));
  ExpectGolden(cv, "rotated");
}

TEST(TextGolden, WrappedParagraph) {
  Canvas cv(240, 130);
  cv.UseFont("Times New Roman", -15);
  RECT rc(10, 10, 230, 120);
  // Prefix handling is on here, so the ampersand is not shown and the letter after it is
  // underlined in the middle of a wrapped, centred line.
  const char* text =
      "Frames are cut to the picture with a margin of &mat board; long lines wrap at word "
      "boundaries and every line is centred.\nA new paragraph starts here.";
  DrawText(cv.Dc, text, -1, &rc, DT_WORDBREAK | DT_CENTER);
  ExpectGolden(cv, "paragraph");
}

}  // namespace text_render_test
