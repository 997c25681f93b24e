// The application's glyphs and icon: flat shapes with a darker outline,
// drawn in unit coordinates and sampled 4 x 4 per pixel. Bitmap glyphs are
// 24-bit BMP files on the key colour clFuchsia (also their bottom-left
// pixel), with hard edges so no key colour bleeds onto a button face; the
// icon keeps soft edges in its alpha channel.
#include <cmath>
#include <functional>

#include "data/material/Material.h"
#include "platform/winapi/WinUser.h"

namespace material {

namespace glyphs_cpp {

using Inside = std::function<bool(float x, float y)>;

// Ops are kept in painting order, and Paint takes the colour of the last one that contains a
// sample.
struct Op {
  Inside inside;
  Rgb colour;
};

// A glyph: shapes painted in order; `px` is one pixel in unit coordinates, so
// outlines stay one pixel wide at every size.
using Glyph = std::function<void(std::vector<Op>& ops, float px)>;

// The lower edges belong to the rectangle and the upper ones do not, so rectangles sharing an edge
// neither overlap nor leave a gap. If x0 is not below x1, or y0 not below y1, it contains nothing.
Inside Rect(float x0, float y0, float x1, float y1) {
  return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}
// Neither radius may be 0. They are squared, so a negative one acts like its positive value rather
// than giving an empty shape.
Inside Ell(float cx, float cy, float rx, float ry) {
  return [=](float x, float y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) < 1; };
}
// Counts how many edges a ray from the point crosses; an odd count means inside. The direction of
// the points does not matter, and the outline closes itself.
Inside Poly(std::vector<std::pair<float, float>> p) {
  return [p](float x, float y) {
    bool in = false;
    // j starts at the last point to include the closing edge. For an empty list p.size() - 1 wraps
    // round, but the loop body never runs.
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const auto [xi, yi] = p[i];
      const auto [xj, yj] = p[j];
      // The first test passes only when the edge's ends lie on different sides of y, so yj - yi
      // cannot be 0 in the division.
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
}
// A thick line with round ends; w is its full thickness. The two end points must differ, or the
// division for t becomes 0 / 0.
Inside Seg(float x0, float y0, float x1, float y1, float w) {
  return [=](float x, float y) {
    const float dx = x1 - x0, dy = y1 - y0;
    float t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    // Holding t within the segment measures points beyond an end from that end, which is what
    // rounds it.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    return ex * ex + ey * ey < w * w / 4;
  };
}
// `keep` narrows the ring to an arc and must be callable, since it is run for each point between
// the two radii.
Inside Ring(float cx, float cy, float r0, float r1, std::function<bool(float, float)> keep) {
  return [=](float x, float y) {
    const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d >= r0 * r0 && d < r1 * r1 && keep(x, y);
  };
}
// The closures hold copies of their operands, so a combined shape stays valid after the
// temporaries it was built from are gone.
Inside Not(Inside a) { return [=](float x, float y) { return !a(x, y); }; }
Inside And(Inside a, Inside b) { return [=](float x, float y) { return a(x, y) && b(x, y); }; }

// A filled rectangle or ellipse with a one-pixel outline.
void Box(std::vector<Op>& o, float px, float x0, float y0, float x1, float y1, Rgb fill, Rgb line) {
  // The outline is the whole shape in the line colour with an inset fill painted over it, so the
  // order matters. A box no more than two pixels wide has an empty fill and shows just the line.
  o.push_back({Rect(x0, y0, x1, y1), line});
  o.push_back({Rect(x0 + px, y0 + px, x1 - px, y1 - px), fill});
}
void Oval(std::vector<Op>& o, float px, float cx, float cy, float rx, float ry, Rgb fill, Rgb line) {
  o.push_back({Ell(cx, cy, rx, ry), line});
  o.push_back({Ell(cx, cy, rx - px, ry - px), fill});
}

const Rgb kLine = Hex(0x33414F), kPaper = Hex(0xF7F7F4), kBlue = Hex(0x3A7BC8), kSky = Hex(0x8CC4EE),
          kGreen = Hex(0x4E9A3A), kGold = Hex(0xD9A62E), kGoldDark = Hex(0x8A6218), kGrey = Hex(0x9AA2AA),
          kYellow = Hex(0xF2C744), kYellowDark = Hex(0xC8961E), kRed = Hex(0xD2463C);

// Draws no outline. Most callers pass a box already inset by px so that the border painted before
// it stays visible.
void Landscape(std::vector<Op>& o, float x0, float y0, float x1, float y1) {
  o.push_back({Rect(x0, y0, x1, y1), kSky});
  const float w = x1 - x0, h = y1 - y0;
  o.push_back({And(Rect(x0, y0, x1, y1), Poly({{x0, y1}, {x0, y0 + h * 0.6f}, {x0 + w * 0.35f, y0 + h * 0.35f},
                                                {x0 + w * 0.7f, y0 + h * 0.62f}, {x1, y0 + h * 0.5f}, {x1, y1}})),
               kGreen});
  o.push_back({Ell(x0 + w * 0.72f, y0 + h * 0.28f, w * 0.12f, h * 0.12f), kYellow});
}

// Back first, then the front flap, each as a dark shape and a lighter inset one. The insets are
// worked out by hand for each corner because Poly has no way to shrink itself.
void Folder(std::vector<Op>& o, float px) {
  o.push_back({Poly({{0.06f, 0.2f}, {0.4f, 0.2f}, {0.48f, 0.3f}, {0.9f, 0.3f}, {0.9f, 0.86f}, {0.06f, 0.86f}}), kYellowDark});
  o.push_back({Poly({{0.06f + px, 0.2f + px}, {0.4f - px, 0.2f + px}, {0.48f, 0.3f + px}, {0.9f - px, 0.3f + px},
                     {0.9f - px, 0.86f - px}, {0.06f + px, 0.86f - px}}), Hex(0xE0B03A)});
  o.push_back({Poly({{0.16f, 0.42f}, {0.98f, 0.42f}, {0.88f, 0.86f}, {0.06f, 0.86f}}), kYellowDark});
  // The slanted sides need more than one px sideways at the sharp corners to keep a visible
  // outline there.
  o.push_back({Poly({{0.16f + px, 0.42f + px}, {0.98f - 1.5f * px, 0.42f + px}, {0.88f - px, 0.86f - px}, {0.06f + 1.5f * px, 0.86f - px}}), kYellow});
}
void Disk(std::vector<Op>& o, float px) {
  o.push_back({Poly({{0.08f, 0.08f}, {0.8f, 0.08f}, {0.92f, 0.2f}, {0.92f, 0.92f}, {0.08f, 0.92f}}), kLine});
  // At the cut corner the points shift by 0.4 px along the edge: insetting a 45 degree bend by one
  // pixel moves its corner by tan(22.5), about 0.41.
  o.push_back({Poly({{0.08f + px, 0.08f + px}, {0.8f - px * 0.4f, 0.08f + px}, {0.92f - px, 0.2f + px * 0.4f}, {0.92f - px, 0.92f - px}, {0.08f + px, 0.92f - px}}), kBlue});
  Box(o, px, 0.24f, 0.08f, 0.72f, 0.4f, Hex(0xD8DEE6), kLine);
  o.push_back({Rect(0.54f, 0.14f, 0.64f, 0.34f), kLine});
  Box(o, px, 0.2f, 0.54f, 0.8f, 0.92f, kPaper, kLine);
}
// The body covers the foot of the upper sheet, and the lower sheet then covers the front of the
// body, so the paper seems to pass through.
void Printer(std::vector<Op>& o, float px) {
  Box(o, px, 0.24f, 0.06f, 0.76f, 0.4f, kPaper, kLine);
  Box(o, px, 0.06f, 0.36f, 0.94f, 0.76f, kGrey, kLine);
  Box(o, px, 0.22f, 0.62f, 0.78f, 0.96f, kPaper, kLine);
  o.push_back({Rect(0.3f, 0.72f, 0.7f, 0.72f + px), kGrey});
  o.push_back({Rect(0.3f, 0.82f, 0.62f, 0.82f + px), kGrey});
  o.push_back({Rect(0.76f, 0.44f, 0.86f, 0.52f), kGreen});
}
void GiltFrame(std::vector<Op>& o, float px) {
  Box(o, px, 0.04f, 0.1f, 0.96f, 0.9f, kGold, kGoldDark);
  // Shades the half below the diagonal from bottom left to top right. The inner box and the
  // picture come afterwards and cover its middle.
  o.push_back({Poly({{0.04f + px, 0.9f - px}, {0.96f - px, 0.1f + px}, {0.96f - px, 0.9f - px}}), Hex(0xB8841E)});
  Box(o, px, 0.2f, 0.26f, 0.8f, 0.74f, kGold, kGoldDark);
  Landscape(o, 0.2f + px, 0.26f + px, 0.8f - px, 0.74f - px);
}
void Arrow(std::vector<Op>& o, float px, bool left) {
  auto m = [left](float x) { return left ? x : 1 - x; };
  o.push_back({Ring(0.55f, 0.68f, 0.2f, 0.34f, [](float, float y) { return y < 0.68f; }), kBlue});
  // Mirroring swaps the ends: 0.75 and 0.89 become 0.25 and 0.11. Rect needs the smaller one
  // first, hence the comparisons.
  o.push_back({Rect(m(0.75f) < m(0.89f) ? m(0.75f) : m(0.89f), 0.68f, m(0.75f) < m(0.89f) ? m(0.89f) : m(0.75f), 0.84f), kBlue});
  o.push_back({Poly({{m(0.06f), 0.68f}, {m(0.42f), 0.68f}, {m(0.28f), 0.88f}}), kBlue});
  (void)px;
}

// The position in this list is the glyph's index in the image strips, and Glyphs picks some
// entries by number, so a glyph must not be moved or removed from the middle.
std::vector<Glyph> ListGlyphs() {
  // Slots left unassigned hold empty functions. Paint gives them no coverage, so they stay as
  // blank cells and the later glyphs keep their places.
  std::vector<Glyph> g(25);
  g[0] = [](std::vector<Op>& o, float px) {  // Copy
    Box(o, px, 0.08f, 0.06f, 0.6f, 0.66f, kPaper, kLine);
    Box(o, px, 0.38f, 0.32f, 0.92f, 0.94f, kPaper, kLine);
    for (float y : {0.48f, 0.62f, 0.76f}) o.push_back({Rect(0.48f, y, 0.82f, y + px), kBlue});
  };
  g[1] = [](std::vector<Op>& o, float px) {  // Paste As New
    Box(o, px, 0.08f, 0.12f, 0.72f, 0.94f, Hex(0xB88A52), Hex(0x6A4A22));
    Box(o, px, 0.24f, 0.04f, 0.56f, 0.22f, kGrey, kLine);
    Box(o, px, 0.42f, 0.4f, 0.94f, 0.96f, kPaper, kLine);
    o.push_back({Rect(0.62f, 0.56f, 0.74f, 0.84f), kGreen});
    o.push_back({Rect(0.54f, 0.64f, 0.82f, 0.76f), kGreen});
  };
  g[2] = [](std::vector<Op>& o, float px) { Arrow(o, px, true); };
  g[3] = [](std::vector<Op>& o, float px) { Arrow(o, px, false); };
  g[5] = [](std::vector<Op>& o, float px) {  // Masks
    Box(o, px, 0.06f, 0.12f, 0.94f, 0.88f, Hex(0x7A4E9A), kLine);
    o.push_back({Ell(0.5f, 0.5f, 0.3f, 0.26f), kLine});
    Landscape(o, 0.2f, 0.24f, 0.8f, 0.76f);
    // The landscape is a rectangle that spills past the oval, so the purple is painted again
    // everywhere outside the opening. The oval's rim follows last for the same reason.
    o.push_back({And(Rect(0.06f + px, 0.12f + px, 0.94f - px, 0.88f - px), Not(Ell(0.5f, 0.5f, 0.3f - px, 0.26f - px))), Hex(0x7A4E9A)});
    o.push_back({And(Ell(0.5f, 0.5f, 0.3f, 0.26f), Not(Ell(0.5f, 0.5f, 0.3f - px, 0.26f - px))), kLine});
  };
  g[6] = [](std::vector<Op>& o, float px) { Folder(o, px); };
  g[7] = [](std::vector<Op>& o, float px) {  // Full Screen Preview
    Box(o, px, 0.04f, 0.1f, 0.96f, 0.74f, kBlue, kLine);
    // An inset of two pixels leaves one pixel of blue between the outline and the picture.
    Landscape(o, 0.04f + 2 * px, 0.1f + 2 * px, 0.96f - 2 * px, 0.74f - 2 * px);
    o.push_back({Rect(0.44f, 0.74f, 0.56f, 0.86f), kLine});
    o.push_back({Rect(0.26f, 0.86f, 0.74f, 0.94f), kLine});
  };
  g[11] = [](std::vector<Op>& o, float px) { Printer(o, px); };
  g[12] = [](std::vector<Op>& o, float px) { Disk(o, px); };
  g[14] = [](std::vector<Op>& o, float px) {  // Actual Size: a lens over "1:1"
    // The handle comes before the lens, which then covers its upper end.
    o.push_back({Seg(0.62f, 0.62f, 0.9f, 0.9f, 0.16f), kLine});
    Oval(o, px * 1.5f, 0.42f, 0.42f, 0.36f, 0.36f, Hex(0xDCEEFA), kLine);
    o.push_back({Rect(0.27f, 0.26f, 0.27f + 0.09f, 0.58f), kLine});
    o.push_back({Rect(0.4f, 0.32f, 0.46f, 0.38f), kLine});
    o.push_back({Rect(0.4f, 0.48f, 0.46f, 0.54f), kLine});
    o.push_back({Rect(0.51f, 0.26f, 0.51f + 0.09f, 0.58f), kLine});
  };
  g[15] = [](std::vector<Op>& o, float px) {  // the Recent Files mark: a clock
    Oval(o, px, 0.5f, 0.5f, 0.42f, 0.42f, kPaper, kLine);
    o.push_back({Seg(0.5f, 0.5f, 0.5f, 0.22f, 0.1f), kLine});
    o.push_back({Seg(0.5f, 0.5f, 0.72f, 0.6f, 0.1f), kBlue});
  };
  g[17] = [](std::vector<Op>& o, float px) {  // Fit To Window
    Box(o, px, 0.06f, 0.06f, 0.94f, 0.94f, kPaper, kLine);
    for (int c = 0; c < 4; ++c) {
      // Bit 0 of c picks left or right and bit 1 top or bottom. For c = 1 the signs are 1 and -1,
      // so the arrow points to (0.82, 0.18), the top right.
      const float sx = (c & 1) ? 1.0f : -1.0f, sy = (c & 2) ? 1.0f : -1.0f;
      const float ex = 0.5f + sx * 0.32f, ey = 0.5f + sy * 0.32f;
      o.push_back({Seg(0.5f + sx * 0.08f, 0.5f + sy * 0.08f, ex, ey, 0.1f), kBlue});
      o.push_back({Poly({{ex, ey}, {ex - sx * 0.22f, ey}, {ex, ey - sy * 0.22f}}), kBlue});
    }
  };
  g[18] = [](std::vector<Op>& o, float) {  // Crop
    o.push_back({Poly({{0.22f, 0.04f}, {0.34f, 0.04f}, {0.34f, 0.66f}, {0.96f, 0.66f}, {0.96f, 0.78f}, {0.22f, 0.78f}}), kLine});
    o.push_back({Poly({{0.04f, 0.22f}, {0.78f, 0.22f}, {0.78f, 0.96f}, {0.66f, 0.96f}, {0.66f, 0.34f}, {0.04f, 0.34f}}), kGrey});
  };
  g[19] = [](std::vector<Op>& o, float px) { GiltFrame(o, px); };
  g[21] = [](std::vector<Op>& o, float px) {  // Relief Borders
    o.push_back({Rect(0.06f, 0.06f, 0.94f, 0.94f), kLine});
    // Two triangles meet on the diagonal from top right to bottom left: light above, dark below.
    // The dark rectangle underneath remains as the outline.
    o.push_back({Poly({{0.06f + px, 0.06f + px}, {0.94f - px, 0.06f + px}, {0.06f + px, 0.94f - px}}), Hex(0xE4E8EC)});
    o.push_back({Poly({{0.94f - px, 0.06f + px}, {0.94f - px, 0.94f - px}, {0.06f + px, 0.94f - px}}), Hex(0x6A7480)});
    Box(o, px, 0.26f, 0.26f, 0.74f, 0.74f, kSky, kLine);
    Landscape(o, 0.26f + px, 0.26f + px, 0.74f - px, 0.74f - px);
  };
  g[24] = [](std::vector<Op>& o, float px) {  // Color Balance
    Oval(o, px, 0.5f, 0.34f, 0.28f, 0.28f, Hex(0xE04A3A), kLine);
    Oval(o, px, 0.34f, 0.64f, 0.28f, 0.28f, Hex(0x4CB44A), kLine);
    Oval(o, px, 0.66f, 0.64f, 0.28f, 0.28f, Hex(0x3A72D8), kLine);
    // A later disc hides the earlier ones, so the mixed colours have to be painted after all
    // three. Where the three discs meet, the last pair wins.
    o.push_back({And(Ell(0.5f, 0.34f, 0.28f - px, 0.28f - px), Ell(0.34f, 0.64f, 0.28f - px, 0.28f - px)), Hex(0xE8C83A)});
    o.push_back({And(Ell(0.5f, 0.34f, 0.28f - px, 0.28f - px), Ell(0.66f, 0.64f, 0.28f - px, 0.28f - px)), Hex(0xC84AC8)});
    o.push_back({And(Ell(0.34f, 0.64f, 0.28f - px, 0.28f - px), Ell(0.66f, 0.64f, 0.28f - px, 0.28f - px)), Hex(0x4AC8C8)});
  };
  return g;
}

Glyph Wand() {
  return [](std::vector<Op>& o, float px) {
    o.push_back({Seg(0.12f, 0.9f, 0.6f, 0.42f, 0.13f), kLine});
    // Repaints the upper end of the stick one pixel thinner on each side, which leaves a dark
    // outline around a light tip.
    o.push_back({Seg(0.5f, 0.52f, 0.6f, 0.42f, 0.13f - 2 * px), kPaper});
    // An eight-point polygon: four tips at distance r, with the points between them drawn in to a
    // quarter of r on both axes.
    auto star = [&](float cx, float cy, float r, Rgb c) {
      o.push_back({Poly({{cx, cy - r}, {cx + r * 0.25f, cy - r * 0.25f}, {cx + r, cy}, {cx + r * 0.25f, cy + r * 0.25f},
                         {cx, cy + r}, {cx - r * 0.25f, cy + r * 0.25f}, {cx - r, cy}, {cx - r * 0.25f, cy - r * 0.25f}}), c});
    };
    star(0.74f, 0.26f, 0.22f, kYellow);
    star(0.36f, 0.2f, 0.12f, Hex(0x5AB0E8));
    star(0.84f, 0.64f, 0.12f, Hex(0xE86A8A));
  };
}

// Paints a glyph at n x n: colour and coverage per pixel.
struct Painted {
  int n;
  // Row by row from the top, n * n entries, like alpha. The colour is not multiplied by the
  // coverage.
  std::vector<Rgb> colour;
  std::vector<float> alpha;
};
Painted Paint(const Glyph& g, int n) {
  Painted p{n, std::vector<Rgb>(size_t(n) * size_t(n)), std::vector<float>(size_t(n) * size_t(n), 0.0f)};
  // An empty slot returns fully transparent; calling an empty std::function would throw.
  if (!g) return p;
  std::vector<Op> ops;
  g(ops, 1.0f / float(n));
  constexpr int S = 4;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      Rgb sum;
      int hits = 0;
      for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i) {
          // Samples lie at the centres of a 4 x 4 grid within the pixel. At n = 16 the first one
          // is at 0.125 / 16, about 0.008.
          const float ux = (float(x) + (float(i) + 0.5f) / S) / float(n), uy = (float(y) + (float(j) + 0.5f) / S) / float(n);
          const Op* top = nullptr;
          // Runs through the whole list without stopping, because the last match is the one on
          // top.
          for (const Op& op : ops)
            if (op.inside(ux, uy)) top = &op;
          if (top) sum = sum + top->colour, ++hits;
        }
      const size_t k = size_t(y) * size_t(n) + size_t(x);
      // Divides by the samples hit, not by 16, so an edge keeps its full colour instead of
      // darkening. With 4 hits the colour is the mean of those four and alpha is 0.25.
      if (hits) p.colour[k] = sum * (1.0f / float(hits));
      p.alpha[k] = float(hits) / float(S * S);
    }
  return p;
}

constexpr uint32_t kKeyFuchsia = 0xFF00FF;

// Glyphs side by side on the key colour, hard-edged.
std::vector<uint8_t> Strip(const std::vector<Glyph>& glyphs, int n) {
  Pixels out;
  out.w = n * int(glyphs.size()), out.h = n;
  // Starts out as key colour, so uncovered pixels and empty slots need no further work. The 25
  // list glyphs at n = 16 give a picture of 400 x 16.
  out.px.assign(size_t(out.w) * size_t(n), kKeyFuchsia);
  for (size_t g = 0; g < glyphs.size(); ++g) {
    const Painted p = Paint(glyphs[g], n);
    Image img(n, n);
    img.px = p.colour;
    const Pixels q = Quantize(img);
    // A pixel is taken when at least 8 of its 16 samples are covered, and then at full strength.
    // The bottom-left pixel of the first glyph is skipped so that it holds the key colour even if
    // the shape reaches it.
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        if (p.alpha[size_t(y) * size_t(n) + size_t(x)] >= 0.5f && !(y == n - 1 && x == 0 && g == 0))
          out.px[size_t(y) * size_t(out.w) + g * size_t(n) + size_t(x)] = q.px[size_t(y) * size_t(n) + size_t(x)];
  }
  return EncodeBmp24(out);
}

// Low byte first, as BMP and ICO files require, whatever the machine's own byte order. Higher bits
// are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// An icon file with one 32-bit entry (alpha plus AND mask) per size.
std::vector<uint8_t> IconFile(const Glyph& g, const std::vector<int>& sizes) {
  std::vector<std::vector<uint8_t>> entries;
  for (int n : sizes) {
    const Painted p = Paint(g, n);
    std::vector<uint8_t> e;
    // A 40-byte bitmap header. The height is doubled because the icon format counts the colour
    // rows and the AND mask rows together.
    Put32(e, 40), Put32(e, uint32_t(n)), Put32(e, uint32_t(2 * n)), Put16(e, 1), Put16(e, 32);
    // Mask rows hold one bit per pixel and are padded to 4 bytes: 4 bytes for n = 16, 8 for 48 and
    // 32 for 256.
    const int maskRow = ((n + 31) / 32) * 4;
    Put32(e, 0), Put32(e, uint32_t(n * n * 4 + maskRow * n)), Put32(e, 0), Put32(e, 0), Put32(e, 0), Put32(e, 0);
    // Bitmap rows are stored from the bottom up; the mask loop below must run the same way.
    for (int y = n - 1; y >= 0; --y)
      for (int x = 0; x < n; ++x) {
        const size_t k = size_t(y) * size_t(n) + size_t(x);
        const float a = p.alpha[k];
        const Rgb c = p.colour[k];
        auto ch = [](float v) { return uint8_t(v < 0 ? 0 : (v > 254 ? 254 : v + 0.5f)); };
        // Bytes go out as blue, green, red and alpha. Pixels without coverage are written as 0.
        e.push_back(a > 0 ? ch(c.b) : 0), e.push_back(a > 0 ? ch(c.g) : 0), e.push_back(a > 0 ? ch(c.r) : 0);
        e.push_back(uint8_t(a * 255.0f + 0.5f));
      }
    for (int y = n - 1; y >= 0; --y) {
      // A set bit marks a transparent pixel, with the leftmost pixel in the highest bit. Partly
      // covered pixels stay unset, so their alpha decides.
      std::vector<uint8_t> row(size_t(maskRow), 0);
      for (int x = 0; x < n; ++x)
        if (p.alpha[size_t(y) * size_t(n) + size_t(x)] == 0.0f) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      e.insert(e.end(), row.begin(), row.end());
    }
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> f;
  Put16(f, 0), Put16(f, 1), Put16(f, uint16_t(sizes.size()));
  // Image data starts after the 6-byte header and one 16-byte directory record per size: with four
  // sizes, at byte 70.
  uint32_t offset = 6 + 16 * uint32_t(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The size has one byte, which cannot hold 256; the format uses 0 for that.
    f.push_back(uint8_t(sizes[i] >= 256 ? 0 : sizes[i])), f.push_back(uint8_t(sizes[i] >= 256 ? 0 : sizes[i]));
    f.push_back(0), f.push_back(0);
    Put16(f, 1), Put16(f, 32), Put32(f, uint32_t(entries[i].size())), Put32(f, offset);
    offset += uint32_t(entries[i].size());
  }
  // The images must follow in the order of the directory records, since the offsets were added up
  // in that order.
  for (const auto& e : entries) f.insert(f.end(), e.begin(), e.end());
  return f;
}

}  // namespace glyphs_cpp

std::vector<Resource> Glyphs() {
  using namespace glyphs_cpp;
  // The two image lists and several of the larger pictures come from this one list. Each size is
  // painted afresh from the shapes, so outlines stay one pixel wide instead of being scaled.
  const std::vector<Glyph> list = ListGlyphs();
  return {
      {"PFLIST16", RT_BITMAP, Strip(list, 16)},
      {"PFLIST24", RT_BITMAP, Strip(list, 24)},
      {"STEPS_OPEN", RT_BITMAP, Strip({list[6]}, 32)},
      {"STEPS_FRAMES", RT_BITMAP, Strip({list[19]}, 32)},
      {"STEPS_EFFECTS", RT_BITMAP, Strip({Wand()}, 32)},
      {"STEPS_SAVE", RT_BITMAP, Strip({list[12]}, 32)},
      {"STEPS_PRINT", RT_BITMAP, Strip({list[11]}, 32)},
      {"MAINICON", RT_ICON, IconFile(list[19], {16, 32, 48, 256})},
  };
}

}  // namespace material
