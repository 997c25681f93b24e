// Vector frames: enhanced metafiles recorded through a metafile canvas, built
// only from gradient fills, polygons, ellipses, Béziers and paths, so they
// stay sharp at any size. Each paints its whole rectangle; the window is pure
// white and holds the centre; every other colour stays at or below 250 per
// channel and above 0, so neither the key nor black appears in the art.
#include <algorithm>
#include <cmath>

#include "data/material/Material.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinGdi.h"

namespace material {

namespace vectorframes_cpp {

enum class Window { Rect, Oval, Arch, Octagon, Scallop };
enum class Band { Plain, Beads, Leaves };

struct VectorSpec {
  const char* path;
  int w, h;
  uint32_t light, mid, dark;  // the moulding's shades, 0xRRGGBB
  uint32_t accent;            // beads, leaves and the inner lip
  double border;              // moulding width as a share of the shorter side
  Window window;
  Band band;
};

const std::vector<VectorSpec>& Catalogue() {
  static const std::vector<VectorSpec> specs = {
      {"Simple/oak-bevel.emf", 1200, 900, 0xC89A62, 0x9C6E3E, 0x5E3F20, 0xE0C890, 0.14, Window::Rect, Band::Plain},
      {"Simple/slate-gilt-lip.emf", 1200, 900, 0x8A9098, 0x5E646C, 0x33373D, 0xD8B456, 0.12, Window::Rect, Band::Beads},
      {"Horiz/walnut-panorama.emf", 1600, 800, 0x9A6A44, 0x6E4628, 0x3C2412, 0xD2B078, 0.13, Window::Rect, Band::Leaves},
      {"Horiz/ivory-octagon.emf", 1500, 900, 0xEEE6D2, 0xD2C6A8, 0x9E9276, 0xB08A4A, 0.12, Window::Octagon, Band::Beads},
      {"Vert/cherry-portrait.emf", 900, 1200, 0xB0603C, 0x84402A, 0x4E2216, 0xE8C89A, 0.13, Window::Rect, Band::Beads},
      {"Vert/pewter-arch.emf", 900, 1300, 0xB4B8BC, 0x868A90, 0x4E5258, 0xE6E2D4, 0.12, Window::Arch, Band::Plain},
      {"Oval/gilt-oval.emf", 1200, 900, 0xE6C468, 0xB88C2E, 0x6E4E14, 0xF4E4A4, 0.10, Window::Oval, Band::Beads},
      {"Oval/ebony-cameo.emf", 1200, 900, 0x5A4C44, 0x3A302A, 0x1C1612, 0xC8B8A0, 0.10, Window::Oval, Band::Leaves},
      {"Huge/baroque-gold.emf", 1200, 900, 0xEAC870, 0xBA8C34, 0x70501A, 0xF6E8B0, 0.26, Window::Rect, Band::Leaves},
      {"Huge/museum-wenge.emf", 1200, 900, 0x7A5A44, 0x523A2A, 0x2A1C14, 0xDCCCAE, 0.24, Window::Rect, Band::Beads},
      {"Other/gothic-arch.emf", 1200, 900, 0x8E6A4C, 0x64462E, 0x3A2618, 0xD8BC84, 0.12, Window::Arch, Band::Leaves},
      {"Other/octagon-silver.emf", 1200, 900, 0xC8CCD2, 0x989EA6, 0x5A6068, 0xEEEAE0, 0.12, Window::Octagon, Band::Plain},
      {"Other/scalloped-rose.emf", 1200, 900, 0xC88C8C, 0x9A5E60, 0x5E3436, 0xF0D8C8, 0.12, Window::Scallop, Band::Beads},
  };
  return specs;
}

// Art colours never reach the key (pure white) nor pure black.
uint32_t Safe(uint32_t rgb) {
  uint32_t out = 0;
  for (int s : {16, 8, 0}) out |= std::clamp<uint32_t>((rgb >> s) & 255, 8, 250) << s;
  return out;
}
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int s : {16, 8, 0}) {
    const double va = double((a >> s) & 255), vb = double((b >> s) & 255);
    out |= uint32_t(va + (vb - va) * t + 0.5) << s;
  }
  return Safe(out);
}
COLORREF Ref(uint32_t rgb) { return COLORREF(((rgb & 255) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 255)); }

struct Box {
  double l, t, r, b;
  Box Inset(double d) const { return {l + d, t + d, r - d, b - d}; }
  double W() const { return r - l; }
  double H() const { return b - t; }
};

int I(double v) { return int(std::lround(v)); }

// A painter over the recording device: solid fills with no outline.
class Painter {
 public:
  explicit Painter(HDC dc) : dc_(dc) {
    SelectObject(dc_, GetStockObject(NULL_PEN));
    SetPolyFillMode(dc_, WINDING);
  }
  void Colour(uint32_t rgb) { Select(Safe(rgb)); }
  // The window's key colour, the only pure white of a frame.
  void Key() { Select(kKeyWhite); }
  ~Painter() {
    if (brush_) {
      SelectObject(dc_, oldBrush_);
      DeleteObject(brush_);
    }
  }
  void Polygon(const std::vector<POINT>& pts) { ::Polygon(dc_, pts.data(), int(pts.size())); }
  void Ellipse(const Box& b) { ::Ellipse(dc_, I(b.l), I(b.t), I(b.r), I(b.b)); }
  // A vertical or horizontal gradient over a box.
  void Gradient(const Box& b, uint32_t from, uint32_t to, bool vertical) {
    auto v = [](double x, double y, uint32_t c) {
      TRIVERTEX t;
      t.x = I(x), t.y = I(y);
      t.Red = COLOR16(((c >> 16) & 255) << 8), t.Green = COLOR16(((c >> 8) & 255) << 8), t.Blue = COLOR16((c & 255) << 8);
      return t;
    };
    const TRIVERTEX vs[2] = {v(b.l, b.t, Safe(from)), v(b.r, b.b, Safe(to))};
    GRADIENT_RECT g{0, 1};
    GradientFill(dc_, vs, 2, &g, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
  }
  // Fills the window shape of a box through a path.
  void Shape(Window kind, const Box& b) {
    const double k = 0.5523;
    BeginPath(dc_);
    switch (kind) {
      case Window::Rect:
        Move(b.l, b.t), Line(b.r, b.t), Line(b.r, b.b), Line(b.l, b.b);
        break;
      case Window::Oval: {
        const double cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2, rx = b.W() / 2, ry = b.H() / 2;
        Move(cx, b.t);
        Bezier(cx + k * rx, b.t, b.r, cy - k * ry, b.r, cy);
        Bezier(b.r, cy + k * ry, cx + k * rx, b.b, cx, b.b);
        Bezier(cx - k * rx, b.b, b.l, cy + k * ry, b.l, cy);
        Bezier(b.l, cy - k * ry, cx - k * rx, b.t, cx, b.t);
        break;
      }
      case Window::Arch: {
        const double hw = b.W() / 2, ah = std::min(hw, b.H() * 0.45), cx = b.l + hw;
        Move(b.l, b.b), Line(b.l, b.t + ah);
        Bezier(b.l, b.t + ah - k * ah, cx - k * hw, b.t, cx, b.t);
        Bezier(cx + k * hw, b.t, b.r, b.t + ah - k * ah, b.r, b.t + ah);
        Line(b.r, b.b);
        break;
      }
      case Window::Octagon: {
        const double c = std::min(b.W(), b.H()) * 0.24;
        Move(b.l + c, b.t), Line(b.r - c, b.t), Line(b.r, b.t + c), Line(b.r, b.b - c);
        Line(b.r - c, b.b), Line(b.l + c, b.b), Line(b.l, b.b - c), Line(b.l, b.t + c);
        break;
      }
      case Window::Scallop: {
        // Round lobes bulging outwards along each side of the inner box.
        const double d = std::min(b.W(), b.H()) * 0.06;
        const Box in = b.Inset(d);
        const int nx = std::max(2, I(in.W() / (6 * d))), ny = std::max(2, I(in.H() / (6 * d)));
        Move(in.l, in.t);
        auto side = [&](double x0, double y0, double x1, double y1, int n, double ox, double oy) {
          for (int i = 0; i < n; ++i) {
            const double a = double(i) / n, e = double(i + 1) / n;
            const double ax = x0 + (x1 - x0) * a, ay = y0 + (y1 - y0) * a, ex = x0 + (x1 - x0) * e, ey = y0 + (y1 - y0) * e;
            Bezier(ax + ox * 1.33 * d, ay + oy * 1.33 * d, ex + ox * 1.33 * d, ey + oy * 1.33 * d, ex, ey);
          }
        };
        side(in.l, in.t, in.r, in.t, nx, 0, -1);
        side(in.r, in.t, in.r, in.b, ny, 1, 0);
        side(in.r, in.b, in.l, in.b, nx, 0, 1);
        side(in.l, in.b, in.l, in.t, ny, -1, 0);
        break;
      }
    }
    CloseFigure(dc_);
    EndPath(dc_);
    FillPath(dc_);
  }
  HDC dc_;

 private:
  void Move(double x, double y) { MoveToEx(dc_, I(x), I(y), nullptr); }
  void Line(double x, double y) { LineTo(dc_, I(x), I(y)); }
  void Select(uint32_t rgb) {
    HBRUSH b = CreateSolidBrush(Ref(rgb));
    HGDIOBJ old = SelectObject(dc_, b);
    if (brush_) DeleteObject(brush_);
    else oldBrush_ = old;
    brush_ = b;
  }
  void Bezier(double x1, double y1, double x2, double y2, double x3, double y3) {
    const POINT p[3] = {{I(x1), I(y1)}, {I(x2), I(y2)}, {I(x3), I(y3)}};
    PolyBezierTo(dc_, p, 3);
  }
  HBRUSH brush_{};
  HGDIOBJ oldBrush_{};
};

// Four trapezoids between two boxes, lit from the top left: the rectangular
// bevel of a moulding (raised when `raised`, sunk otherwise).
void Bevel(Painter& p, const Box& o, const Box& i, const VectorSpec& s, bool raised) {
  const uint32_t top = raised ? Mix(s.light, s.mid, 0.15) : Mix(s.dark, s.mid, 0.3);
  const uint32_t bottom = raised ? Mix(s.dark, s.mid, 0.3) : Mix(s.light, s.mid, 0.15);
  const uint32_t left = raised ? Mix(s.light, s.mid, 0.5) : Mix(s.dark, s.mid, 0.6);
  const uint32_t right = raised ? Mix(s.dark, s.mid, 0.6) : Mix(s.light, s.mid, 0.5);
  auto pt = [](double x, double y) { return POINT{I(x), I(y)}; };
  p.Colour(top), p.Polygon({pt(o.l, o.t), pt(o.r, o.t), pt(i.r, i.t), pt(i.l, i.t)});
  p.Colour(bottom), p.Polygon({pt(o.l, o.b), pt(i.l, i.b), pt(i.r, i.b), pt(o.r, o.b)});
  p.Colour(left), p.Polygon({pt(o.l, o.t), pt(i.l, i.t), pt(i.l, i.b), pt(o.l, o.b)});
  p.Colour(right), p.Polygon({pt(o.r, o.t), pt(o.r, o.b), pt(i.r, i.b), pt(i.r, i.t)});
}

// Ornaments along the middle line of a band around a box.
void Ornaments(Painter& p, const Box& line, double size, const VectorSpec& s) {
  if (s.band == Band::Plain) return;
  const double step = size * (s.band == Band::Beads ? 1.6 : 2.4);
  auto along = [&](double x0, double y0, double x1, double y1, bool horizontal) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    const int n = std::max(1, I(len / step));
    for (int k = 0; k <= n; ++k) {
      const double x = x0 + (x1 - x0) * k / n, y = y0 + (y1 - y0) * k / n;
      if (s.band == Band::Beads) {
        p.Colour(Mix(s.accent, s.dark, 0.45));
        p.Ellipse({x - size / 2 + size * 0.08, y - size / 2 + size * 0.08, x + size / 2 + size * 0.08, y + size / 2 + size * 0.08});
        p.Colour(s.accent);
        p.Ellipse({x - size / 2, y - size / 2, x + size / 2, y + size / 2});
        p.Colour(Mix(s.accent, 0xFFFFFF, 0.5));
        p.Ellipse({x - size * 0.28, y - size * 0.3, x - size * 0.02, y - size * 0.06});
      } else {
        // A leaf pointing along the band: two Béziers meeting at its tips.
        const double a = size * 0.9, b = size * 0.45;
        auto P = [&](double u, double v) { return horizontal ? POINT{I(x + u), I(y + v)} : POINT{I(x + v), I(y + u)}; };
        p.Colour(s.accent);
        BeginPath(p.dc_);
        const POINT start = P(-a, 0);
        MoveToEx(p.dc_, start.X, start.Y, nullptr);
        const POINT c1[3] = {P(-a / 2, -b * 1.3), P(a / 2, -b * 1.3), P(a, 0)};
        const POINT c2[3] = {P(a / 2, b * 1.3), P(-a / 2, b * 1.3), P(-a, 0)};
        PolyBezierTo(p.dc_, c1, 3);
        PolyBezierTo(p.dc_, c2, 3);
        CloseFigure(p.dc_);
        EndPath(p.dc_);
        FillPath(p.dc_);
        p.Colour(Mix(s.accent, s.dark, 0.5));
        const POINT vein[4] = {P(-a * 0.8, 0), P(-a * 0.3, b * 0.25), P(a * 0.3, -b * 0.25), P(a * 0.8, 0)};
        std::vector<POINT> rib = {vein[0], vein[1], vein[2], vein[3], P(a * 0.3, -b * 0.05), P(-a * 0.3, b * 0.45)};
        p.Polygon(rib);
      }
    }
  };
  along(line.l, line.t, line.r, line.t, true);
  along(line.r, line.t, line.r, line.b, false);
  along(line.l, line.b, line.r, line.b, true);
  along(line.l, line.t, line.l, line.b, false);
}

std::vector<uint8_t> Record(const VectorSpec& s) {
  TMetafile m;
  m.SetWidth(s.w);
  m.SetHeight(s.h);
  {
    TMetafileCanvas c(&m, HDC{}, "Velmora", s.path);
    Painter p(c.Handle());
    const double bw = std::min(s.w, s.h) * s.border;
    const Box whole{0, 0, double(s.w), double(s.h)};
    // The ground: the moulding's face as a soft vertical gradient over the
    // whole rectangle, so no pixel is left to what lies beneath.
    p.Gradient(whole, Mix(s.light, s.mid, 0.6), Mix(s.mid, s.dark, 0.4), true);
    // Outer raised bevel, a flat with its ornaments, a sunk cove, an inner lip.
    const Box b1 = whole.Inset(bw * 0.28), b2 = whole.Inset(bw * 0.72), b3 = whole.Inset(bw * 0.9);
    Bevel(p, whole, b1, s, true);
    p.Gradient(b1, Mix(s.mid, s.light, 0.35), Mix(s.mid, s.dark, 0.25), false);
    Bevel(p, b2.Inset(-bw * 0.04), b2, s, false);
    Ornaments(p, b1.Inset((bw * 0.44) / 2), bw * 0.22, s);
    Bevel(p, b2, b3, s, false);
    p.Colour(Mix(s.accent, s.dark, 0.2));
    p.Shape(Window::Rect, b3);
    const Box win = whole.Inset(bw);
    if (s.window != Window::Rect) {
      // A shaped opening cut in a mat of the accent colour, with a rim.
      p.Colour(Mix(s.accent, 0xF4F0E8, 0.55));
      p.Shape(Window::Rect, b3.Inset(bw * 0.05));
      p.Colour(Mix(s.dark, s.mid, 0.5));
      p.Shape(s.window, win.Inset(-bw * 0.12));
      p.Colour(s.accent);
      p.Shape(s.window, win.Inset(-bw * 0.06));
      p.Colour(Mix(s.light, s.mid, 0.3));
      p.Shape(s.window, win.Inset(-bw * 0.02));
    }
    p.Key();
    p.Shape(s.window, win);
  }
  TMemoryStream st;
  m.SaveToStream(&st);
  std::vector<uint8_t> bytes(size_t(st.Size()));
  st.SetPosition(0);
  st.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

}  // namespace vectorframes_cpp

std::vector<Item> VectorFrames() {
  using namespace vectorframes_cpp;
  std::vector<Item> items;
  for (const VectorSpec& s : Catalogue()) items.push_back({std::string("Vector/") + s.path, Record(s)});
  return items;
}

}  // namespace material
