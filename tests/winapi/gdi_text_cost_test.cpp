// Text far larger than the surface: the masks rasterised to draw it (its
// glyphs, its background box, underline and strike-out) follow the part
// that meets the clip, whatever the size of the font or its angle, and what
// shows is what the same text shows drawn into a larger surface. Text whose
// characters land at the ends of the 32-bit plane.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Math.h"
#include "platform/winapi/FontEngine.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Surface;

namespace gdi_text_cost_test {

constexpr int kSide = 64;

// An enhanced metafile written record by record, framed as kSide x kSide
// pixels at 96 dpi.
struct Emf {
  gdi_meta::Writer W;
  uint32_t Count = 0;

  void Value(uint32_t type, uint32_t v) {
    const size_t at = W.Begin(type);
    W.U32(v);
    W.End(at);
    ++Count;
  }
  // A font in slot 1, selected.
  void Font(int32_t height, int32_t escapement, bool underline = false, bool strikeOut = false) {
    size_t at = W.Begin(gdi_meta::EMR_EXTCREATEFONTINDIRECTW);
    W.U32(1);
    for (int32_t v : {height, 0, escapement, escapement, 400}) W.I32(v);
    for (int v : {0, underline ? 1 : 0, strikeOut ? 1 : 0, 0, 0, 0, 0, 0})
      W.U8(static_cast<uint8_t>(v));
    const std::u16string face = u"Arial";
    for (size_t i = 0; i < 32; ++i) W.U16(i < face.size() ? static_cast<uint16_t>(face[i]) : 0);
    W.End(at);
    Value(gdi_meta::EMR_SELECTOBJECT, 1);
    ++Count;
  }
  void World(const XFORM& x) {
    const size_t at = W.Begin(gdi_meta::EMR_SETWORLDTRANSFORM);
    for (float f : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}) W.F32(f);
    W.End(at);
    ++Count;
  }
  // EXTTEXTOUTW of the ASCII text at (x, y), with a spacing array when dx is
  // not empty.
  void Text(int32_t x, int32_t y, const std::string& s, uint32_t options = 0, RECTL rc = {},
            const std::vector<int32_t>& dx = {}) {
    const size_t at = W.Begin(gdi_meta::EMR_EXTTEXTOUTW);
    W.Rect(RECTL(0, 0, kSide - 1, kSide - 1));
    W.U32(GM_COMPATIBLE);
    W.F32(1);
    W.F32(1);
    W.I32(x);
    W.I32(y);
    const auto n = static_cast<uint32_t>(s.size());
    W.U32(n);
    W.U32(76);
    W.U32(options);
    W.Rect(rc);
    W.U32(dx.empty() ? 0 : 76 + (2 * n + 3) / 4 * 4);
    for (char c : s) W.U16(static_cast<uint8_t>(c));
    W.Pad4();
    for (int32_t d : dx) W.I32(d);
    W.End(at);
    ++Count;
  }
  std::shared_ptr<gdi_meta::EmfPicture> Picture(const std::u16string& description = u"") const {
    const RECTL frame(0, 0, MulDiv(kSide, 2540, 96), MulDiv(kSide, 2540, 96));
    return gdi_meta::LoadEmf(gdi_meta::BuildEmf(W.Bytes, Count, RECTL(0, 0, kSide - 1, kSide - 1), frame, 2, description));
  }
};

// A placeable Windows metafile of kSide x kSide pixels (a unit a pixel):
// one font of the height and escapement given, face "Arial", and one
// TEXTOUT of the text at (x, y).
std::shared_ptr<gdi_meta::EmfPicture> WmfText(int16_t height, int16_t escapement, const std::string& text, int16_t x,
                                              int16_t y) {
  std::vector<int16_t> font = {height, 0, escapement, escapement, 400, 0, 0, 0, 0};
  char face[32] = "Arial";
  for (int i = 0; i < 16; ++i)
    font.push_back(static_cast<int16_t>(static_cast<uint8_t>(face[2 * i]) | static_cast<uint8_t>(face[2 * i + 1]) << 8));
  std::vector<int16_t> out = {static_cast<int16_t>(text.size())};
  for (size_t i = 0; i < text.size(); i += 2)
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(text[i]) |
                                       (i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0) << 8));
  out.push_back(y);
  out.push_back(x);
  std::vector<uint8_t> b;
  auto u16 = [&b](int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  // The placeable header (a box of kSide units at 96 units an inch, its
  // checksum) and the header of one object.
  const int head[10] = {0xCDD7, 0x9AC6, 0, 0, 0, kSide, kSide, 96, 0, 0};
  int sum = 0;
  for (int v : head) u16(v), sum ^= v;
  u16(sum);
  const std::vector<std::pair<int, std::vector<int16_t>>> records = {{0x02FB, font}, {0x012D, {0}}, {0x0521, out}};
  int words = 9 + 3;
  for (const auto& r : records) words += 3 + static_cast<int>(r.second.size());
  for (int v : {1, 9, 0x300, words & 0xFFFF, words >> 16, 1, 3 + static_cast<int>(font.size()), 0, 0}) u16(v);
  for (const auto& [function, params] : records) {
    u16(3 + static_cast<int>(params.size()));
    u16(0);
    u16(function);
    for (int16_t v : params) u16(v);
  }
  for (int v : {3, 0, 0}) u16(v);
  gdi_meta::WmfFacts facts;
  return gdi_meta::LoadWmf(b, facts);
}

// Plays a picture onto a surface, its frame on the surface's kSide x kSide.
void PlayInto(Surface& s, const gdi_meta::EmfPicture& pic) {
  gdi_meta::Play(*gdi::LookupDC(s.Dc), s.Dc, pic, RECT(0, 0, kSide, kSide));
}

// 64 characters, all different: no glyph is drawn twice.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&@";
// 64 narrow characters: a line about a third as long (what its box costs
// unbounded stays within a gigabyte).
const std::string kNarrow = [] {
  std::string s;
  for (int i = 0; i < 64; ++i) s += "ilt.,;:!|fj"[i % 11];
  return s;
}();

// The world turned by 30 degrees and scaled by s, moved by (dx, dy).
XFORM Turn(float s, float dx, float dy) {
  XFORM x;
  x.eM11 = 0.8660254f * s;
  x.eM12 = 0.5f * s;
  x.eM21 = -0.5f * s;
  x.eM22 = 0.8660254f * s;
  x.eDx = dx;
  x.eDy = dy;
  return x;
}

}  // namespace gdi_text_cost_test
using namespace gdi_text_cost_test;

TEST(GdiTextCost, HugeTurnedTextCostsWhatMeetsTheClip) {
  // A glyph or box that meets the surface costs a few times the surface's
  // area (what shows of it, and the parts of its mask around that), and
  // only a few of the glyphs of these fonts, thousands of pixels tall, meet
  // it. Without the bound the background box alone is gigabytes, and every
  // glyph costs millions of pixels.
  constexpr uint64_t kPixels = 6 * 6 * kSide * kSide;
  struct Case {
    const char* Name;
    std::shared_ptr<gdi_meta::EmfPicture> Pic;
  };
  std::vector<Case> cases;
  // A placeable Windows metafile of 138 bytes: a 30000-unit font at 45
  // degrees, sixteen characters, the default opaque background.
  cases.push_back({"WMF, 45 degrees, opaque", WmfText(30000, 450, "Sixteen letters!", 0, 0)});
  // An enhanced metafile of 464 bytes: one EXTTEXTOUTW of 64 characters in
  // a 3000-pixel font at 45 degrees; and the same transparent, underlined
  // or struck out. The surface lies over the glyphs, the underline or the
  // strike-out: the point (u along the line, v down across it) of the text
  // lands on its middle.
  for (int kind = 0; kind < 4; ++kind) {
    Emf e;
    if (kind > 0) e.Value(gdi_meta::EMR_SETBKMODE, TRANSPARENT);
    e.Font(-3000, 450, kind == 1, kind == 2);
    const double u = 1500, v = kind == 1 ? 2950 : kind == 2 ? 2050 : 1500, k = std::sqrt(0.5);
    e.Text(static_cast<int32_t>(32 - k * (u + v)), static_cast<int32_t>(32 + k * (u - v)), kind == 3 ? kAlphabet : kNarrow);
    const char* names[] = {"EMF, 45 degrees, opaque", "EMF, 45 degrees, transparent, underlined",
                           "EMF, 45 degrees, transparent, struck out", "EMF, 45 degrees, transparent"};
    cases.push_back({names[kind], e.Picture(u"Tilted45")});
  }
  {
    // A 100-unit font in a world turned by 30 degrees and scaled by 30,
    // with an opaque rectangle turned with it.
    Emf e;
    e.World(Turn(30, 32, 32));
    e.Font(-100, 0, true, true);
    e.Text(-20, -20, kAlphabet.substr(0, 8), ETO_OPAQUE, RECTL(-200, -200, 200, 200));
    cases.push_back({"EMF, turned world, opaque rectangle, underlined and struck out", e.Picture()});
  }
  {
    // Upright, a font of 10^8 pixels.
    Emf e;
    e.Font(-100000000, 0, true);
    e.Text(-500, -1500, kAlphabet);
    cases.push_back({"EMF, upright, 10^8-pixel font", e.Picture()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Surface s(kSide, kSide);
    FontEngine::MaskWorkDone = {};
    PlayInto(s, *c.Pic);
    EXPECT_LE(FontEngine::MaskWorkDone.Pixels, kPixels);
  }
}

namespace gdi_text_cost_test {

// Text drawn straight onto a surface: a font, an optional world transform
// (moved by the surface's offset), background and colours.
struct TextCase {
  const char* Name;
  LONG Height, Escapement;
  bool Underline, StrikeOut, Smooth;
  bool World;  // the world turned by 30 degrees and scaled by Scale
  float Scale;
  int X, Y;
  std::string Text;
};

void DrawCase(Surface& s, const TextCase& c, int offset) {
  LOGFONT lf{};
  lf.lfHeight = c.Height;
  lf.lfEscapement = lf.lfOrientation = c.Escapement;
  lf.lfUnderline = c.Underline;
  lf.lfStrikeOut = c.StrikeOut;
  lf.lfQuality = c.Smooth ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(s.Dc, font);
  SetBkMode(s.Dc, OPAQUE);
  SetBkColor(s.Dc, RGB(90, 160, 250));
  SetTextColor(s.Dc, RGB(120, 0, 0));
  int x = c.X + offset, y = c.Y + offset;
  if (c.World) {
    SetGraphicsMode(s.Dc, GM_ADVANCED);
    const XFORM xf = Turn(c.Scale, static_cast<float>(x), static_cast<float>(y));
    SetWorldTransform(s.Dc, &xf);
    x = y = 0;
  }
  TextOut(s.Dc, x, y, c.Text.data(), static_cast<int>(c.Text.size()));
  SelectObject(s.Dc, old);
  DeleteObject(font);
}

}  // namespace gdi_text_cost_test

TEST(GdiTextCost, TurnedTextShowsWhatItShowsInALargerSurface) {
  // The same text drawn into the surface and, moved by kMargin, into one
  // larger by kMargin on each side: the larger surface's middle holds the
  // same pixels. Text inside the surface, and huge text across it.
  constexpr int kMargin = 72;
  const std::vector<TextCase> cases = {
      {"small, 45 degrees, inside", -12, 450, true, true, false, false, 1, 14, 50, "Tilt"},
      {"small, 45 degrees, smooth, inside", -12, 450, true, true, true, false, 1, 14, 50, "Tilt"},
      {"small, 200 degrees, inside", -11, 2000, true, false, false, false, 1, 54, 24, "Down"},
      {"small, turned world, inside", -10, 0, true, true, false, true, 1, 12, 12, "Turn"},
      {"small, 45 degrees, across the edge", -14, 450, true, true, false, false, 1, -10, 40, "Across"},
      {"small, upright, across the bottom", -14, 0, true, false, false, false, 1, 4, 55, "Edge"},
      {"small, 90 degrees, across the left", -14, 900, false, true, false, false, 1, -8, 60, "Side"},
      {"huge, 45 degrees, the box's end and the underline", -3000, 450, true, true, false, false, 1, -2056, -2014, "Wg"},
      {"huge, 45 degrees, smooth, the strike-out over a glyph", -3000, 450, true, true, true, false, 1, -2399, -278, "Wg"},
      {"huge, 30 degrees, the foot of a glyph", -2000, 300, true, false, false, false, 1, -960, -1486, "Ag"},
      {"huge, turned world, the box's end and the underline", -100, 0, true, true, false, true, 20, 990, -1666, "Ng"},
      {"huge, turned world, smooth, the stem of a glyph", -100, 0, true, true, true, true, 20, 493, -1087, "Ng"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Surface small(kSide, kSide), large(kSide + 2 * kMargin, kSide + 2 * kMargin);
    DrawCase(small, c, 0);
    DrawCase(large, c, kMargin);
    EXPECT_NE(Join(small.Mask()), Join(Surface(kSide, kSide).Mask()));
    EXPECT_EQ(gditest::DifferingPixels(small, large, kMargin, kMargin), "");
  }
}

TEST(GdiTextCost, BackgroundOfAHugeTurnedLineCoversTheSurface) {
  // A line of spaces in a 3000-pixel font, over a million pixels long, at 45
  // degrees or in a turned world: the surface lies inside its background
  // box, away from its edges, so every pixel takes the background colour.
  std::vector<std::shared_ptr<gdi_meta::EmfPicture>> pics;
  const std::string spaces(2000, ' ');
  {
    Emf e;
    e.Value(gdi_meta::EMR_SETBKCOLOR, RGB(200, 0, 0));
    e.Font(-3000, 450);
    e.Text(32 - 1000, 32, spaces);
    pics.push_back(e.Picture());
  }
  {
    Emf e;
    e.Value(gdi_meta::EMR_SETBKCOLOR, RGB(200, 0, 0));
    e.World(Turn(1, 32, 32));
    e.Font(-3000, 0);
    e.Text(-1000, -1000, spaces);
    pics.push_back(e.Picture());
  }
  for (size_t i = 0; i < pics.size(); ++i) {
    SCOPED_TRACE(i);
    Surface s(kSide, kSide);
    PlayInto(s, *pics[i]);
    Surface red(kSide, kSide);
    red.Clear(0x00C80000);
    EXPECT_EQ(gditest::DifferingPixels(s, red, 0, 0), "");
  }
}

TEST(GdiTextCost, CharactersAtTheEndsOfThePlaneArePlacedWithoutOverflow) {
  // An EXTTEXTOUTW of 24 characters whose spacing array holds INT_MAX (a
  // file of 348 bytes, here after a transparent background): the first
  // character shows where a run of it alone shows, the rest lies far beyond.
  Emf spaced, alone;
  for (Emf* e : {&spaced, &alone}) e->Value(gdi_meta::EMR_SETBKMODE, TRANSPARENT);
  spaced.Text(20, 20, "WWWWWWWWWWWWWWWWWWWWWWWW", 0, {}, std::vector<int32_t>(24, INT_MAX));
  alone.Text(20, 20, "W");
  Surface a(kSide, kSide), b(kSide, kSide);
  PlayInto(a, *spaced.Picture());
  PlayInto(b, *alone.Picture());
  EXPECT_NE(Join(b.Mask()), Join(Surface(kSide, kSide).Mask()));
  EXPECT_EQ(gditest::DifferingPixels(a, b, 0, 0), "");

  // The reference point at x = 2147483000, with the opaque background: the
  // run lies off the surface.
  Emf far;
  far.Value(gdi_meta::EMR_SETBKCOLOR, RGB(200, 0, 0));
  far.Text(2147483000, 20, "WWWWWWWWWWWWWWWWWWWWWWWW");
  Surface c(kSide, kSide);
  PlayInto(c, *far.Picture());
  EXPECT_EQ(Join(c.Mask()), Join(Surface(kSide, kSide).Mask()));

  // Drawn at the current position near the end of the plane, right and left
  // aligned: the position moves to the end of the plane and stops there.
  for (UINT align : {TA_LEFT, TA_RIGHT}) {
    SCOPED_TRACE(align);
    Surface d(kSide, kSide);
    SetTextAlign(d.Dc, TA_UPDATECP | align);
    const int start = align == TA_LEFT ? INT_MAX - 10 : INT_MIN + 10;
    MoveToEx(d.Dc, start, 20, nullptr);
    ASSERT_TRUE(TextOut(d.Dc, 0, 0, "Wide", 4));
    POINT p;
    GetCurrentPositionEx(d.Dc, &p);
    EXPECT_EQ(p.X, align == TA_LEFT ? INT_MAX : INT_MIN);
    EXPECT_EQ(p.Y, 20);
    EXPECT_EQ(Join(d.Mask()), Join(Surface(kSide, kSide).Mask()));
  }
}

namespace gdi_text_cost_test {

// Differences between a part of a mask and the same pixels of the whole
// mask: how many differ at all, and the largest difference.
struct PartDiff {
  int Pixels = 0, Largest = 0;
};

PartDiff CompareParts(const FontEngine::GlyphImage& part, const FontEngine::GlyphImage& whole) {
  PartDiff d;
  for (int y = part.Top; y < part.Top + part.Height; ++y)
    for (int x = part.Left; x < part.Left + part.Width; ++x) {
      const int p = part.Coverage[static_cast<size_t>(y - part.Top) * part.Width + (x - part.Left)];
      const bool in = x >= whole.Left && x < whole.Left + whole.Width && y >= whole.Top && y < whole.Top + whole.Height;
      const int w = in ? whole.Coverage[static_cast<size_t>(y - whole.Top) * whole.Width + (x - whole.Left)] : 0;
      if (p == w) continue;
      ++d.Pixels;
      d.Largest = std::max(d.Largest, std::abs(p - w));
    }
  return d;
}

// The windows of kSide pixels, every 101 pixels across a box (a mask's
// parts, at odd offsets from its tiles).
std::vector<FontEngine::PixelRect> WindowsAcross(const FontEngine::GlyphImage& whole) {
  std::vector<FontEngine::PixelRect> w;
  for (int y = whole.Top - 20; y < whole.Top + whole.Height; y += 101)
    for (int x = whole.Left - 20; x < whole.Left + whole.Width; x += 101) w.push_back({x, y, x + kSide, y + kSide});
  return w;
}

}  // namespace gdi_text_cost_test

TEST(GdiTextCost, PartsOfHugeMasksHoldTheWholeMasksPixels) {
  // Glyphs of a 2000-pixel font (by escapement, and through a matrix that
  // turns and scales a 100-pixel one): the part of each mask within a
  // window holds the pixels of the whole mask, but for a few pixels on the
  // outline, which the rasteriser decides a little differently when it
  // fills another window (8-bit masks: a few levels where it flattens a
  // curve; 1-bit masks: a very few pixels).
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  for (bool smooth : {false, true}) {
    FontEngine::FontRequest req;
    req.FaceName = "Arial";
    req.Antialiased = smooth;
    req.Height = -2000;
    auto big = FontEngine::FontInstance::Get(req);
    req.Height = -100;
    auto small = FontEngine::FontInstance::Get(req);
    int checked = 0, differ = 0;
    auto check = [&](const FontEngine::GlyphImage& whole, auto&& part) {
      for (const FontEngine::PixelRect& w : WindowsAcross(whole)) {
        FontEngine::GlyphImage p;
        part(w, p);
        ASSERT_TRUE(p.Coverage.empty() || (p.Left >= w.Left && p.Top >= w.Top && p.Left + p.Width <= w.Right &&
                                           p.Top + p.Height <= w.Bottom));
        const PartDiff d = CompareParts(p, whole);
        checked += p.Width * p.Height;
        differ += d.Pixels;
        EXPECT_LE(d.Largest, smooth ? 8 : 255);
        EXPECT_LE(d.Pixels, smooth ? kSide * kSide : 4);
      }
    };
    for (uint32_t ch : {uint32_t{'A'}, uint32_t{'g'}})
      for (int32_t esc : {0, 300}) {
        SCOPED_TRACE(std::string(smooth ? "smooth " : "") + static_cast<char>(ch) + " at " + std::to_string(esc));
        const FontEngine::GlyphImage whole = big->Glyph(ch, esc);
        ASSERT_GT(whole.Width * whole.Height, 1 << 20);  // too large to be rendered whole
        check(whole, [&](const FontEngine::PixelRect& w, FontEngine::GlyphImage& p) {
          FontEngine::GlyphImage scratch;
          p = big->Glyph(ch, esc, w, scratch);
        });
        // Turned by 30 degrees and scaled by 20 (y up).
        const double m[4] = {17.32, -10, 10, 17.32};
        FontEngine::GlyphBox box;
        int32_t ax, ay;
        FontEngine::GlyphImage turned;
        ASSERT_TRUE(small->RenderTransformed(ch, m, smooth, box, ax, ay, turned));
        ASSERT_GT(turned.Width * turned.Height, 1 << 20);
        check(turned, [&](const FontEngine::PixelRect& w, FontEngine::GlyphImage& p) {
          small->RenderTransformed(ch, m, smooth, box, ax, ay, p, &w);
        });
      }
    EXPECT_LE(differ, checked / (smooth ? 1000 : 20000)) << checked;
  }
}
