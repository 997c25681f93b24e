// Brushes and mixes on pixels, pens and lines, filled shapes, arcs, flood
// fill, and the region painters.
//
// Pixel rules: a device point (x, y) is the pixel whose top-left corner is
// (x, y). Filled areas take the pixels whose centres lie inside the outline,
// so right and bottom edges are excluded. One-pixel lines walk from the first
// point towards the last and leave the last pixel out. Shapes with a pen
// have their outline on the pixels of the bounding box minus its right and
// bottom edge; without a pen the filled area is a pixel narrower and lower.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/rtl/CopyBytes.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

uint32_t ValueMask(const PixelBuffer& pb) {
  switch (pb.BitCount) {
    case 1: return 0x1;
    case 4: return 0xF;
    case 8: return 0xFF;
    case 16: return 0xFFFF;
    case 24: return 0xFFFFFF;
    default: return 0xFFFFFFFFu;
  }
}

uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN: return p;
    case R2_XORPEN: return p ^ d;
    case R2_NOT: return ~d;
    case R2_NOP: return d;
    case R2_BLACK: return 0;
    case R2_WHITE: return 0xFFFFFFFFu;
    case R2_MASKPEN: return p & d;
    case R2_MERGEPEN: return p | d;
    default: {
      // The mix code minus one is a truth table: bit (pen*2 + dest).
      const unsigned tt = static_cast<unsigned>(rop2 - 1) & 0xF;
      uint32_t r = 0;
      if (tt & 1) r |= ~p & ~d;
      if (tt & 2) r |= ~p & d;
      if (tt & 4) r |= p & ~d;
      if (tt & 8) r |= p & d;
      return r;
    }
  }
}

uint32_t BrushPaint::At(int x, int y, bool& opaque) const {
  if (Solid) {
    opaque = true;
    return SolidValue;
  }
  int px = (x - OrgX) % W, py = (y - OrgY) % H;
  if (px < 0) px += W;
  if (py < 0) py += H;
  const size_t i = static_cast<size_t>(py) * W + px;
  opaque = Opaque[i] != 0;
  return Values[i];
}

namespace {

bool HatchBit(int hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 7 || y == 7;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

}  // namespace

BrushPaint SolidPaint(const PixelBuffer& target, COLORREF color) {
  BrushPaint bp;
  bp.Null = false;
  bp.Solid = true;
  bp.SolidValue = EncodeColor(target, color);
  return bp;
}

BrushPaint RealizeBrush(GdiDC& dc, const GdiBrush* brush, const PixelBuffer& target) {
  BrushPaint bp;
  if (!brush || brush->Style == BS_NULL) return bp;
  bp.OrgX = dc.S.BrushOrg.X + dc.DeviceOrigin.X;
  bp.OrgY = dc.S.BrushOrg.Y + dc.DeviceOrigin.Y;
  if (brush->Style == BS_SOLID) return SolidPaint(target, brush->DCColor ? dc.S.DCBrushColor : brush->Color);
  bp.Null = false;
  if (brush->Style == BS_HATCHED) {
    bp.W = bp.H = 8;
    const uint32_t fg = EncodeColor(target, brush->Color), bg = EncodeColor(target, dc.S.BkColor);
    const bool opaqueBk = dc.S.BkMode == OPAQUE;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool on = HatchBit(brush->Hatch, x, y);
        bp.Values.push_back(on ? fg : bg);
        bp.Opaque.push_back(on || opaqueBk ? 1 : 0);
      }
    return bp;
  }
  const BitmapPtr& pat = brush->Pattern;
  if (!pat || pat->Pixels.Empty()) return SolidPaint(target, RGB(0, 0, 0));
  const PixelBuffer& p = pat->Pixels;
  bp.W = p.Width;
  bp.H = p.Height;
  bp.Values.resize(static_cast<size_t>(bp.W) * bp.H);
  bp.Opaque.assign(bp.Values.size(), 1);
  const bool mono = p.Monochrome;
  const uint32_t fg = EncodeColor(target, dc.S.TextColor), bg = EncodeColor(target, dc.S.BkColor);
  std::vector<uint32_t> row(static_cast<size_t>(bp.W));
  ColorCache cache;
  if (target.BitCount <= 8) cache.Reset(target);
  for (int y = 0; y < bp.H; ++y) {
    uint32_t* out = bp.Values.data() + static_cast<size_t>(y) * bp.W;
    if (mono) {
      for (int x = 0; x < bp.W; ++x) out[x] = ReadPixel(p, x, y) ? bg : fg;
    } else {
      DecodeRow(p, y, 0, bp.W, row.data());
      EncodeRowValues(target, bp.W, row.data(), out, &cache);
    }
  }
  return bp;
}

namespace {

void FillSpan(PixelBuffer& pb, int y, int x0, int x1, const BrushPaint& bp, int rop2) {
  const uint32_t mask = ValueMask(pb);
  if (bp.Solid && rop2 == R2_COPYPEN && pb.BitCount == 32) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pb.Row(y));
    if (pb.Filled) pb.Filled->Add(pb, y, x0, x1);
    copybytes::FillDwords(row + x0, bp.SolidValue | pb.AlphaFill, static_cast<size_t>(x1 - x0));
    return;
  }
  if (bp.Solid && rop2 == R2_COPYPEN && pb.BitCount == 8) {
    std::memset(pb.Row(y) + x0, static_cast<int>(bp.SolidValue & 0xFF), static_cast<size_t>(x1 - x0));
    return;
  }
  if (bp.Solid && rop2 == R2_COPYPEN && pb.BitCount == 24 && x1 > x0) {
    // Up to sixteen pixels written one by one, then the written part copied
    // onto the rest, doubling (the copies start on whole pixels).
    uint8_t* p = pb.Row(y) + 3 * static_cast<size_t>(x0);
    const size_t n = 3 * static_cast<size_t>(x1 - x0);
    const uint8_t b = static_cast<uint8_t>(bp.SolidValue), g = static_cast<uint8_t>(bp.SolidValue >> 8),
                  r = static_cast<uint8_t>(bp.SolidValue >> 16);
    const size_t first = std::min<size_t>(48, n);
    for (size_t i = 0; i < first; i += 3) p[i] = b, p[i + 1] = g, p[i + 2] = r;
    for (size_t done = first; done < n;) {
      const size_t k = std::min(done, n - done);
      std::memcpy(p + done, p, k);
      done += k;
    }
    return;
  }
  for (int x = x0; x < x1; ++x) {
    bool opaque;
    const uint32_t v = bp.At(x, y, opaque);
    if (!opaque) continue;
    if (rop2 == R2_COPYPEN) WritePixel(pb, x, y, v & mask);
    else WritePixel(pb, x, y, ApplyRop2(rop2, v, ReadPixel(pb, x, y)) & mask);
  }
}

}  // namespace

void PaintRegion(GdiDC& dc, const Region& targetRgn, const BrushPaint& paint, int rop2) {
  if (paint.Null || targetRgn.IsEmpty()) return;
  PixelBuffer* t = dc.Target();
  if (!t || t->Empty()) return;
  const Region& clip = dc.DrawClip();
  if (clip.Rects.size() == 1) {
    // A clip of one rectangle cuts each rectangle of the region alone: the
    // rectangles are disjoint, so every pixel is still painted once.
    const RECT& c = clip.Rects[0];
    for (const RECT& rc : targetRgn.Rects) {
      const int l = std::max(rc.Left, c.Left), r = std::min(rc.Right, c.Right);
      const int top = std::max(rc.Top, c.Top), bottom = std::min(rc.Bottom, c.Bottom);
      if (l >= r) continue;
      for (int y = top; y < bottom; ++y) FillSpan(*t, y, l, r, paint, rop2);
    }
    return;
  }
  const Region r = Region::Combine(targetRgn, clip, RGN_AND);
  for (const RECT& rc : r.Rects)
    for (int y = rc.Top; y < rc.Bottom; ++y) FillSpan(*t, y, rc.Left, rc.Right, paint, rop2);
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- pens

struct PenInfo {
  bool Null = true;
  COLORREF Color = 0;
  int Width = 1;  // device pixels
  bool Thin = true;
  bool InsideFrame = false;
  UINT EndCap = PS_ENDCAP_ROUND;
  UINT Join = PS_JOIN_ROUND;
  std::vector<double> Dashes;  // on, off, on, off... in device pixels; empty: solid
  std::shared_ptr<GdiBrush> GeoBrush;  // a geometric pen's brush when it is not solid
};

PenInfo GetPen(GdiDC& dc) {
  PenInfo pi;
  const GdiPen* pen = dc.S.PenObj.get();
  if (!pen || pen->LineStyle() == PS_NULL) return pi;
  pi.Null = false;
  pi.Color = pen->DCColor ? dc.S.DCPenColor : pen->Color;
  const UINT style = pen->LineStyle();
  pi.InsideFrame = style == PS_INSIDEFRAME;
  const bool geometric = pen->Extended && pen->Geometric();
  if (pen->Width > 0 && (geometric || !pen->Extended)) {
    const double s = (dc.ScaleX() + dc.ScaleY()) / 2;
    pi.Width = std::max(1, static_cast<int>(std::lround(std::min(pen->Width * s, 1e9))));
  }
  if (geometric) {
    pi.EndCap = pen->Style & PS_ENDCAP_MASK;
    pi.Join = pen->Style & PS_JOIN_MASK;
    if (pen->Brush.lbStyle == BS_HATCHED) {
      pi.GeoBrush = std::make_shared<GdiBrush>();
      pi.GeoBrush->Style = BS_HATCHED;
      pi.GeoBrush->Hatch = static_cast<int>(pen->Brush.lbHatch);
      pi.GeoBrush->Color = pen->Brush.lbColor;
    } else if (pen->Brush.lbStyle == BS_NULL) {
      pi.Null = true;
      return pi;
    }
  }
  // Dashes of a wide geometric pen are laid one by one within its reach of
  // the visible area, which grows with the width; such pens keep a bound by
  // the surface: one many times wider than it draws as one that still spans it.
  const bool dashed = style != PS_SOLID && style != PS_INSIDEFRAME;
  if (geometric && dashed)
    if (const PixelBuffer* t = dc.Target()) pi.Width = std::min(pi.Width, 4 * (t->Width + t->Height) + 1024);
  pi.Thin = pi.Width <= 1;
  // Styled pens: cosmetic ones in device pixels; geometric ones scale with
  // the width; wide pens made by CreatePen draw solid.
  const bool styledWide = !pi.Thin && !geometric;
  if (!styledWide) {
    const double u = pi.Thin ? 1.0 : pi.Width;
    switch (style) {
      case PS_DASH: pi.Dashes = pi.Thin ? std::vector<double>{18, 6} : std::vector<double>{3 * u, u}; break;
      case PS_DOT: pi.Dashes = pi.Thin ? std::vector<double>{3, 3} : std::vector<double>{u, u}; break;
      case PS_DASHDOT:
        pi.Dashes = pi.Thin ? std::vector<double>{9, 6, 3, 6} : std::vector<double>{3 * u, u, u, u};
        break;
      case PS_DASHDOTDOT:
        pi.Dashes = pi.Thin ? std::vector<double>{9, 3, 3, 3, 3, 3} : std::vector<double>{3 * u, u, u, u, u, u};
        break;
      case PS_ALTERNATE: pi.Dashes = {1, 1}; break;
      case PS_USERSTYLE: {
        const double s = pi.Thin ? 1.0 : (dc.ScaleX() + dc.ScaleY()) / 2;
        for (DWORD e : pen->UserStyle) pi.Dashes.push_back(std::max(0.0, e * s));
        if (pi.Dashes.size() % 2) pi.Dashes.push_back(pi.Dashes.back());
        double total = 0;
        for (double d : pi.Dashes) total += d;
        if (total <= 0) pi.Dashes.clear();
        break;
      }
      default: break;
    }
  }
  return pi;
}

// Where a styled line is in its dash pattern; carried from segment to segment.
struct DashState {
  size_t Index = 0;
  double Left = 0;  // pixels left in the current entry
  bool Started = false;
  void Start(const std::vector<double>& d) {
    if (Started) return;
    Started = true;
    Index = 0;
    Left = d[0];
  }
  void Normalize(const std::vector<double>& d) {
    while (Left <= 0) {
      Index = (Index + 1) % d.size();
      Left += d[Index];
    }
  }
  bool On(const std::vector<double>& d) {
    if (d.empty()) return true;
    Start(d);
    Normalize(d);
    return Index % 2 == 0;
  }
  void Advance(const std::vector<double>& d, double n) {
    if (d.empty() || n <= 0) return;
    Start(d);
    double total = 0;
    for (double e : d) total += e;
    if (n > total) n = std::fmod(n, total);
    Left -= n;
    Normalize(d);
  }
};

// The part of the target that drawing can reach, widened by a margin so
// that shapes cut there show no false edges.
RECT DrawLimit(GdiDC& dc, int margin) {
  const RECT b = dc.DrawClip().Box();
  return RECT(b.Left - margin, b.Top - margin, b.Right + margin, b.Bottom + margin);
}

// The margin around the visible area within which a pen's shapes are worked
// out. Only pixels inside the clip are ever painted, and wide outlines are
// built from whole shapes (never eroded or traced from the cut), so the
// margin need not grow with the pen: work follows the surface, not the width.
constexpr int kPenMarginCap = 4;
RECT PenLimit(GdiDC& dc, const PenInfo& pen) { return DrawLimit(dc, std::min(pen.Width, kPenMarginCap) + 2); }

// Device -> target coordinates.
DPoint TargetPoint(GdiDC& dc, double x, double y) {
  DPoint p;
  dc.ToDevice(x, y, p.X, p.Y);
  p.X += dc.DeviceOrigin.X;
  p.Y += dc.DeviceOrigin.Y;
  return p;
}

// Device points are rounded to whole pixels. Shapes worked out on a box of
// 32-bit pixels (rectangles, ellipses, arcs, single pixels) hold points
// within +-2^28, where a pen up to 10^9 pixels wide added on each side still
// fits; a primitive with a point beyond cannot be represented and is
// dropped, never drawn as another shape (a box cut to the range would be a
// smaller ellipse or a differently bent arc). Lines and polygons are worked
// out on 64-bit and floating-point points and keep their exact shape up to
// 2^52, where doubles stop holding every whole pixel; beyond that they are
// dropped too.
constexpr double kBoxRange = 1 << 28;
constexpr double kLineRange = 4503599627370496.0;  // 2^52

// The whole pixel that names p, false when it lies beyond `range` (or is
// not a number).
bool WholePoint(const DPoint& p, double range, DPoint& out) {
  out = {std::floor(p.X + 0.5), std::floor(p.Y + 0.5)};
  return std::fabs(out.X) <= range && std::fabs(out.Y) <= range;
}

bool BoxPoint(const DPoint& p, POINT& out) {
  DPoint w;
  if (!WholePoint(p, kBoxRange, w)) return false;
  out = POINT(static_cast<int>(w.X), static_cast<int>(w.Y));
  return true;
}

// A rectangle's corner cut to the box range: the rectangle is then clipped
// to the range, which no surface reaches, so it keeps every pixel that can
// show.
POINT ClippedCorner(const DPoint& p) {
  auto r = [](double v) {
    return static_cast<int>(std::isnan(v) ? 0 : std::clamp(std::floor(v + 0.5), -kBoxRange, kBoxRange));
  };
  return POINT(r(p.X), r(p.Y));
}

// A point of a one-pixel line: 64-bit, so that a line reaching far beyond
// the 32-bit plane keeps its slope.
struct LinePoint {
  int64_t X = 0, Y = 0;
  LinePoint() = default;
  LinePoint(int64_t x, int64_t y) : X(x), Y(y) {}
  LinePoint(POINT p) : X(p.X), Y(p.Y) {}
  explicit LinePoint(DPoint p) : X(static_cast<int64_t>(p.X)), Y(static_cast<int64_t>(p.Y)) {}
};

// The whole-pixel points of a line or polygon; false when one cannot be
// represented (the primitive is then dropped).
bool WholePoints(const std::vector<DPoint>& pts, std::vector<DPoint>& out) {
  out.clear();
  out.reserve(pts.size());
  for (const DPoint& p : pts) {
    DPoint w;
    if (!WholePoint(p, kLineRange, w)) return false;
    out.push_back(w);
  }
  return true;
}

class Plotter {
 public:
  Plotter(GdiDC& dc, const PenInfo& pen) : Dc(dc) {
    T = dc.Target();
    if (!T || T->Empty()) return;
    Clip = &dc.DrawClip();
    if (Clip->Rects.size() == 1) {
      Simple = true;
      Box = Clip->Rects[0];
    }
    PenValue = EncodeColor(*T, pen.Color);
    BkValue = EncodeColor(*T, dc.S.BkColor);
    Mask = ValueMask(*T);
  }
  bool Ok() const { return T && !T->Empty() && !Clip->IsEmpty(); }
  // A pixel of a walk, which may lie far off the 32-bit plane.
  void Plot(int64_t x, int64_t y, bool on) {
    if (!on && Dc.S.BkMode != OPAQUE) return;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    if (Simple) {
      if (x < Box.Left || x >= Box.Right || y < Box.Top || y >= Box.Bottom) return;
    } else if (!Clip->Contains(static_cast<int>(x), static_cast<int>(y))) {
      return;
    }
    const uint32_t v = on ? PenValue : BkValue;
    const int rop = Dc.S.Rop2;
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    if (rop == R2_COPYPEN) WritePixel(*T, px, py, v & Mask);
    else WritePixel(*T, px, py, ApplyRop2(rop, v, ReadPixel(*T, px, py)) & Mask);
  }

 private:
  GdiDC& Dc;
  PixelBuffer* T = nullptr;
  const Region* Clip = nullptr;
  bool Simple = false;
  RECT Box;
  uint32_t PenValue = 0, BkValue = 0, Mask = 0;
};

// A one-pixel polyline through target points.
void StrokeThin(GdiDC& dc, const PenInfo& pen, const std::vector<LinePoint>& pts, bool closed, DashState& dash) {
  Plotter pl(dc, pen);
  if (!pl.Ok() || pts.size() < 2) return;
  const size_t n = pts.size();
  const size_t segs = closed ? n : n - 1;
  const RECT lim = DrawLimit(dc, 1);
  for (size_t i = 0; i < segs; ++i) {
    const LinePoint a = pts[i], b = pts[(i + 1) % n];
    // Only the steps that can reach the visible area are walked; the dash
    // pattern still runs over the rest.
    int64_t k0, k1;
    LineStepsIn(a.X, a.Y, b.X, b.Y, lim, k0, k1);
    dash.Advance(pen.Dashes, static_cast<double>(k0));
    WalkLineSteps(a.X, a.Y, b.X, b.Y, k0, k1, [&](int64_t x, int64_t y) {
      const bool on = dash.On(pen.Dashes);
      pl.Plot(x, y, on);
      dash.Advance(pen.Dashes, 1);
    });
    dash.Advance(pen.Dashes, static_cast<double>(LineSteps(a.X, a.Y, b.X, b.Y) - k1));
  }
}

// Wide strokes as polygons, all turning the same way so that the non-zero
// rule unites them.
void AddPoly(std::vector<std::vector<DPoint>>& polys, std::vector<DPoint> p) {
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const DPoint& a = p[i];
    const DPoint& b = p[(i + 1) % p.size()];
    area += a.X * b.Y - b.X * a.Y;
  }
  if (area < 0) std::reverse(p.begin(), p.end());
  if (area != 0) polys.push_back(std::move(p));
}

// Rectangle the pen's polygons are worked out in: the limit rows and
// columns, plus a pixel so that no edge of a stand-in shape falls on them.
struct ClipBox {
  double L, T, R, B;
  explicit ClipBox(const RECT& r) : L(r.Left - 1.0), T(r.Top - 1.0), R(r.Right + 1.0), B(r.Bottom + 1.0) {}
  bool Holds(DPoint c, double r) const { return c.X - r >= L && c.X + r <= R && c.Y - r >= T && c.Y + r <= B; }
  // Whether a convex polygon holds the whole box (all four corners).
  bool HeldBy(const std::vector<DPoint>& p) const {
    int pos = 0, neg = 0;
    for (const DPoint k : {DPoint{L, T}, DPoint{R, T}, DPoint{R, B}, DPoint{L, B}}) {
      for (size_t i = 0; i < p.size(); ++i) {
        const DPoint& a = p[i];
        const DPoint& b = p[(i + 1) % p.size()];
        const double cross = (b.X - a.X) * (k.Y - a.Y) - (b.Y - a.Y) * (k.X - a.X);
        pos += cross > 0;
        neg += cross < 0;
      }
    }
    return (pos > 0) != (neg > 0);
  }
  std::vector<DPoint> Outline() const { return {{L, T}, {R, T}, {R, B}, {L, B}}; }
};

// Once one piece of a stroke holds the whole box the stroke fills it: the
// pieces so far give way to the box itself, and the rest need not be built.
bool CoverBox(std::vector<std::vector<DPoint>>& polys, const ClipBox& box) {
  polys.clear();
  AddPoly(polys, box.Outline());
  return true;
}

// A round cap or join: a polygon of 4 vertices per pixel of radius. One
// that holds the whole box stands in as the box, one that misses it is left
// out, and of one whose edge crosses the box only the fan of vertices that
// can face the box is built (the same vertices, so the same pixels): a disk
// a billion pixels across costs what the surface shows.
// The directions of the vertices of a disk of n vertices (cosine, sine),
// kept for the small disks of joins and caps, which come by the thousand.
const std::vector<DPoint>* DiskDirections(double n) {
  constexpr int kKept = 64;
  if (n > kKept) return nullptr;
  thread_local std::vector<DPoint> kept[kKept + 1];
  std::vector<DPoint>& d = kept[static_cast<size_t>(n)];
  if (d.empty())
    for (double i = 0; i < n; ++i) {
      const double a = 2 * kPi * (i + 0.5) / n;
      d.push_back({std::cos(a), std::sin(a)});
    }
  return &d;
}

bool AddDisk(std::vector<std::vector<DPoint>>& polys, DPoint c, double r, const ClipBox& box) {
  const double n = std::max(16.0, std::ceil(r * 4));
  const std::vector<DPoint>* dirs = DiskDirections(n);
  auto vertex = [&](double i) {
    if (dirs) {
      const DPoint& d = (*dirs)[static_cast<size_t>(i)];
      return DPoint{c.X + r * d.X, c.Y + r * d.Y};
    }
    const double a = 2 * kPi * (i + 0.5) / n;
    return DPoint{c.X + r * std::cos(a), c.Y + r * std::sin(a)};
  };
  std::vector<DPoint> p;
  if (box.Holds(c, r)) {
    p.reserve(static_cast<size_t>(n));
    for (double i = 0; i < n; ++i) p.push_back(vertex(i));
    AddPoly(polys, std::move(p));
    return false;
  }
  const double nearX = std::clamp(c.X, box.L, box.R) - c.X, nearY = std::clamp(c.Y, box.T, box.B) - c.Y;
  if (std::hypot(nearX, nearY) > r) return false;
  const double farX = std::max(std::fabs(box.L - c.X), std::fabs(box.R - c.X));
  const double farY = std::max(std::fabs(box.T - c.Y), std::fabs(box.B - c.Y));
  if (std::hypot(farX, farY) < r * std::cos(kPi / n) * (1 - 1e-9)) {
    return CoverBox(polys, box);
  }
  const bool inside = nearX == 0 && nearY == 0;
  if (!inside) {
    // The angles under which the box is seen from outside span less than a
    // half turn; the fan from the centre covers them with two vertices to
    // spare on each side.
    const double ref = std::atan2((box.T + box.B) / 2 - c.Y, (box.L + box.R) / 2 - c.X);
    double lo = 0, hi = 0;
    for (const DPoint k : {DPoint{box.L, box.T}, DPoint{box.R, box.T}, DPoint{box.R, box.B}, DPoint{box.L, box.B}}) {
      double d = std::atan2(k.Y - c.Y, k.X - c.X) - ref;
      if (d > kPi) d -= 2 * kPi;
      if (d < -kPi) d += 2 * kPi;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    const double i0 = std::floor((ref + lo) * n / (2 * kPi) - 0.5) - 2;
    const double i1 = std::ceil((ref + hi) * n / (2 * kPi) - 0.5) + 2;
    if (i1 - i0 + 1 < n) {
      p.push_back(c);
      for (double i = i0; i <= i1; ++i) p.push_back(vertex(i - n * std::floor(i / n)));
      AddPoly(polys, std::move(p));
      return false;
    }
  }
  // The centre lies in the box and the edge crosses it: the radius is below
  // the box's diagonal.
  for (double i = 0; i < n; ++i) p.push_back(vertex(i));
  AddPoly(polys, std::move(p));
  return false;
}

void AddWidePolyline(std::vector<std::vector<DPoint>>& polys, const std::vector<DPoint>& pts, bool closed,
                     const PenInfo& pen, double miterLimit, const ClipBox& box) {
  const double hw = pen.Width / 2.0;
  const size_t n = pts.size();
  if (n == 0) return;
  // A closed figure of two points goes there and back over the same band:
  // the band once is the same union.
  const size_t segs = closed ? (n == 2 ? 1 : n) : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    DPoint a = pts[i], b = pts[(i + 1) % n];
    const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
    if (len == 0) continue;
    const double ux = dx / len, uy = dy / len, nx = -uy * hw, ny = ux * hw;
    if (!closed && pen.EndCap == PS_ENDCAP_SQUARE) {
      if (i == 0) a = {a.X - ux * hw, a.Y - uy * hw};
      if (i == segs - 1) b = {b.X + ux * hw, b.Y + uy * hw};
    }
    std::vector<DPoint> quad{{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}};
    if (box.HeldBy(quad)) {
      CoverBox(polys, box);
      return;
    }
    AddPoly(polys, std::move(quad));
  }
  // Caps.
  if (!closed && pen.EndCap == PS_ENDCAP_ROUND) {
    if (AddDisk(polys, pts.front(), hw, box) || AddDisk(polys, pts.back(), hw, box)) return;
  }
  if (segs == 0 && pen.EndCap == PS_ENDCAP_ROUND) AddDisk(polys, pts.front(), hw, box);
  // Joins.
  const size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
  for (size_t i = first; i < last; ++i) {
    const DPoint v = pts[i];
    const DPoint p0 = pts[(i + n - 1) % n], p1 = pts[(i + 1) % n];
    if (pen.Join == PS_JOIN_ROUND) {
      if (AddDisk(polys, v, hw, box)) return;
      continue;
    }
    const double d0x = v.X - p0.X, d0y = v.Y - p0.Y, l0 = std::hypot(d0x, d0y);
    const double d1x = p1.X - v.X, d1y = p1.Y - v.Y, l1 = std::hypot(d1x, d1y);
    if (l0 == 0 || l1 == 0) continue;
    const double u0x = d0x / l0, u0y = d0y / l0, u1x = d1x / l1, u1y = d1y / l1;
    for (int side : {1, -1}) {
      const DPoint a{v.X - u0y * hw * side, v.Y + u0x * hw * side};
      const DPoint b{v.X - u1y * hw * side, v.Y + u1x * hw * side};
      bool mitred = false;
      if (pen.Join == PS_JOIN_MITER) {
        const double cross = u0x * u1y - u0y * u1x;
        if (std::fabs(cross) > 1e-9) {
          const double t = ((b.X - a.X) * u1y - (b.Y - a.Y) * u1x) / cross;
          const DPoint m{a.X + u0x * t, a.Y + u0y * t};
          if (std::hypot(m.X - v.X, m.Y - v.Y) <= miterLimit * hw) {
            AddPoly(polys, {v, a, m, b});
            mitred = true;
          }
        }
      }
      if (!mitred) AddPoly(polys, {v, a, b});
    }
  }
}

// The dashes that can reach `lim`: a wide dash reaches no further than its
// width from its centre line.
RECT DashReach(const RECT& lim, const PenInfo& pen) {
  const int64_t w = pen.Width + int64_t{2};
  auto c = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return RECT(c(lim.Left - w), c(lim.Top - w), c(lim.Right + w), c(lim.Bottom + w));
}

// Splits a polyline into its dashes (for wide styled pens); only the parts
// of segments within `box` are cut up; the pattern runs over the rest, so
// huge shapes cost no more than what shows.
std::vector<std::vector<DPoint>> DashPathIn(const std::vector<DPoint>& pts, bool closed, const std::vector<double>& dashes,
                                            const RECT& box) {
  std::vector<std::vector<DPoint>> out;
  const size_t n = pts.size();
  double total = 0;
  for (double d : dashes) total += d;
  if (n < 2 || total <= 0) return out;
  size_t idx = 0;
  double left = dashes[0];
  std::vector<DPoint> cur;
  auto flush = [&] {
    if (cur.size() >= 2) out.push_back(cur);
    cur.clear();
  };
  auto next = [&] {
    idx = (idx + 1) % dashes.size();
    left = dashes[idx];
  };
  auto skip = [&](double d) {
    flush();
    d = std::fmod(d, total);
    while (d > 0) {
      const double step = std::min(d, left);
      left -= step;
      d -= step;
      if (left <= 1e-9) next();
    }
  };
  auto walk = [&](DPoint a, DPoint b) {
    double len = std::hypot(b.X - a.X, b.Y - a.Y);
    if (idx % 2 == 0 && cur.empty()) cur.push_back(a);
    while (len > 0) {
      const double step = std::min(len, left), t = step / len;
      const DPoint m{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
      if (idx % 2 == 0) cur.push_back(m);
      a = m;
      len -= step;
      left -= step;
      if (left <= 1e-9) {
        if (idx % 2 == 0) flush();
        next();
        if (idx % 2 == 0) cur.push_back(a);
      }
    }
  };
  const size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    const DPoint a = pts[i], b = pts[(i + 1) % n];
    const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
    if (!(len > 0)) continue;
    // The part of the segment inside the box, as parameters t0..t1.
    double t0 = 0, t1 = 1;
    auto clip = [&](double p, double q) {
      if (p == 0) return q >= 0;
      const double r = q / p;
      if (p < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
      return t0 <= t1;
    };
    const bool inside = clip(-dx, a.X - box.Left) && clip(dx, box.Right - a.X) && clip(-dy, a.Y - box.Top) &&
                        clip(dy, box.Bottom - a.Y);
    if (!inside) {
      skip(len);
      continue;
    }
    if (t0 > 0) skip(t0 * len);
    walk({a.X + dx * t0, a.Y + dy * t0}, {a.X + dx * t1, a.Y + dy * t1});
    if (t1 < 1) skip((1 - t1) * len);
  }
  flush();
  return out;
}

// The pieces of a wide stroke (segments, caps, joins, or the box they
// cover) through points naming pixels: the stroke is centred on the pixel
// centres.
std::vector<std::vector<DPoint>> WideStrokePieces(GdiDC& dc, const PenInfo& pen, std::vector<DPoint> pts, bool closed) {
  for (DPoint& p : pts) {
    p.X += 0.5;
    p.Y += 0.5;
  }
  std::vector<std::vector<DPoint>> polys;
  const RECT lim = PenLimit(dc, pen);
  const ClipBox box(lim);
  if (pen.Dashes.empty()) {
    AddWidePolyline(polys, pts, closed, pen, dc.S.MiterLimit, box);
  } else {
    for (const auto& d : DashPathIn(pts, closed, pen.Dashes, DashReach(lim, pen)))
      AddWidePolyline(polys, d, false, pen, dc.S.MiterLimit, box);
  }
  return polys;
}

Region WideStrokeRegion(GdiDC& dc, const PenInfo& pen, std::vector<DPoint> pts, bool closed) {
  // Every piece (segment, cap, join, the box) is a simple polygon turned the
  // same way, so their union is their non-zero fill.
  return Region::UnionOfPolygons(WideStrokePieces(dc, pen, std::move(pts), closed), PenLimit(dc, pen));
}

// Whether the pen's pixels may be painted span by span as a shape yields
// them: copied in one solid colour without a style, through a clip of one
// rectangle. Painting a pixel twice then leaves what painting it once does,
// so overlapping pieces need no union, and a fill painted before the outline
// over it needs no hole for it.
bool PaintsPlainly(GdiDC& dc, const PenInfo& pen) {
  const PixelBuffer* t = dc.Target();
  return t && !t->Empty() && !pen.Null && !pen.GeoBrush && pen.Dashes.empty() && dc.S.Rop2 == R2_COPYPEN &&
         dc.DrawClip().Rects.size() == 1;
}

// Paints spans straight into the target, cut to the clip's one rectangle
// (the caller made sure there is one).
class SpanPainter {
 public:
  SpanPainter(GdiDC& dc, BrushPaint paint) : T(dc.Target()), Box(dc.DrawClip().Rects[0]), Paint(std::move(paint)) {}
  void operator()(int y, int l, int r) const {
    if (Paint.Null || y < Box.Top || y >= Box.Bottom) return;
    l = std::max(l, Box.Left);
    r = std::min(r, Box.Right);
    if (l < r) FillSpan(*T, y, l, r, Paint, R2_COPYPEN);
  }

 private:
  PixelBuffer* T;
  RECT Box;
  BrushPaint Paint;
};

// A wide stroke painted plainly, piece by piece.
void PaintStrokePieces(GdiDC& dc, const PenInfo& pen, const std::vector<std::vector<DPoint>>& polys) {
  const SpanPainter paint(dc, SolidPaint(*dc.Target(), pen.Color));
  Region::PieceSpans(polys, PenLimit(dc, pen), [&paint](int y, int l, int r) { paint(y, l, r); });
}

void PaintPenRegion(GdiDC& dc, const PenInfo& pen, const Region& rgn) {
  PixelBuffer* t = dc.Target();
  if (!t) return;
  if (pen.GeoBrush) PaintRegion(dc, rgn, RealizeBrush(dc, pen.GeoBrush.get(), *t), dc.S.Rop2);
  else PaintRegion(dc, rgn, SolidPaint(*t, pen.Color), dc.S.Rop2);
}

// Strokes a polyline given in target coordinates; false when one of its
// points cannot be represented (nothing is drawn).
bool Stroke(GdiDC& dc, const PenInfo& pen, const std::vector<DPoint>& pts, bool closed, DashState& dash) {
  std::vector<DPoint> rp;
  if (!WholePoints(pts, rp)) return false;
  if (pen.Null || pts.size() < 2) return true;
  if (pen.Thin) {
    std::vector<LinePoint> ip;
    ip.reserve(rp.size());
    for (const DPoint& p : rp) ip.push_back(LinePoint(p));
    StrokeThin(dc, pen, ip, closed, dash);
    return true;
  }
  if (PaintsPlainly(dc, pen)) PaintStrokePieces(dc, pen, WideStrokePieces(dc, pen, rp, closed));
  else PaintPenRegion(dc, pen, WideStrokeRegion(dc, pen, rp, closed));
  return true;
}

// The pixels of a one-pixel line within `lim` as a region.
Region ThinLineRegion(LinePoint a, LinePoint b, bool includeEnd, const RECT& lim) {
  std::vector<RECT> rects;
  // Only pixels within `lim` become rectangles: the walk keeps to its
  // columns or rows along the major axis only, and a pixel on the last
  // column or row of the 32-bit plane has no edge after it.
  auto put = [&](int64_t x, int64_t y) {
    if (x >= lim.Left && x < lim.Right && y >= lim.Top && y < lim.Bottom)
      rects.push_back(RECT(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + 1, static_cast<int>(y) + 1));
  };
  int64_t k0, k1;
  LineStepsIn(a.X, a.Y, b.X, b.Y, lim, k0, k1);
  WalkLineSteps(a.X, a.Y, b.X, b.Y, k0, k1, put);
  if (includeEnd || LineSteps(a.X, a.Y, b.X, b.Y) == 0) put(b.X, b.Y);
  return Region::FromRects(rects);
}

// The pixels of r whose whole neighbourhood of dx across and dy down lies
// in r; doubling steps keep huge distances cheap.
Region Erode(const Region& r, int dx, int dy) {
  Region e = r;
  int64_t covered = 0;
  const int64_t want = dx ? dx : dy;
  while (covered < want && !e.IsEmpty()) {
    const int64_t step = std::min(covered + 1, want - covered);
    Region a = e, b = e;
    a.Offset(dx ? static_cast<int>(step) : 0, dy ? static_cast<int>(step) : 0);
    b.Offset(dx ? -static_cast<int>(step) : 0, dy ? -static_cast<int>(step) : 0);
    e = Region::Combine(Region::Combine(e, a, RGN_AND), b, RGN_AND);
    covered += step;
  }
  return e;
}

// Pixels of r that have a 4-neighbour outside r.
Region Boundary(const Region& r) {
  Region e = r;
  for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    Region s = r;
    s.Offset(dx, dy);
    e = Region::Combine(e, s, RGN_AND);
  }
  return Region::Combine(r, e, RGN_DIFF);
}

BrushPaint CurrentBrush(GdiDC& dc) {
  PixelBuffer* t = dc.Target();
  if (!t) return BrushPaint();
  return RealizeBrush(dc, dc.S.BrushObj.get(), *t);
}

// The box of a shape in target coordinates, normalised; false when a
// corner lies beyond the box range (the shape is dropped).
bool TargetBox(GdiDC& dc, int l, int t, int r, int b, RECT& box) {
  POINT a, c;
  if (!BoxPoint(TargetPoint(dc, l, t), a) || !BoxPoint(TargetPoint(dc, r, b), c)) return false;
  box = RECT(std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y));
  return true;
}

// Filled polygon with outline, target coordinates (used for rotated shapes
// too); false when a point cannot be represented (nothing is drawn).
bool PolygonShape(GdiDC& dc, const std::vector<std::vector<DPoint>>& polys, int fillMode) {
  const PenInfo pen = GetPen(dc);
  std::vector<std::vector<DPoint>> rounded;
  for (const auto& p : polys) {
    std::vector<DPoint> q;
    if (!WholePoints(p, q)) return false;
    rounded.push_back(std::move(q));
  }
  const RECT lim = PenLimit(dc, pen);
  // Polygons of one or two points enclose nothing.
  bool flat = true;
  for (const auto& p : rounded) flat = flat && p.size() <= 2;
  Region fill = flat ? Region() : Region::FromPolygons(rounded, fillMode, &lim).Intersect(lim);
  if (!pen.Thin && PaintsPlainly(dc, pen)) {
    // The outline is painted over the fill.
    PaintRegion(dc, fill, CurrentBrush(dc), dc.S.Rop2);
    for (const auto& p : rounded) PaintStrokePieces(dc, pen, WideStrokePieces(dc, pen, p, true));
    return true;
  }
  Region outline;
  if (!pen.Null) {
    if (pen.Thin) {
      // Outline pixels drawn by the pen are not painted twice (nothing to
      // keep them from when nothing is filled).
      for (const auto& p : rounded) {
        if (fill.IsEmpty()) break;
        for (size_t i = 0; i < p.size(); ++i) {
          const LinePoint a(p[i]), b(p[(i + 1) % p.size()]);
          outline = Region::Combine(outline, ThinLineRegion(a, b, false, lim), RGN_OR);
        }
      }
    } else {
      for (const auto& p : rounded)
        outline = Region::Combine(outline, WideStrokeRegion(dc, pen, p, true), RGN_OR);
    }
    fill = Region::Combine(fill, outline, RGN_DIFF);
  }
  PaintRegion(dc, fill, CurrentBrush(dc), dc.S.Rop2);
  if (pen.Null) return true;
  if (pen.Thin) {
    DashState dash;
    for (const auto& p : rounded) Stroke(dc, pen, p, true, dash);
  } else {
    PaintPenRegion(dc, pen, outline);
  }
  return true;
}

// Shapes built from a full region: outline on its edge, brush inside.
void RegionShape(GdiDC& dc, const PenInfo& pen, const Region& full, const Region& inner, const Region& noPenFill) {
  if (pen.Null) {
    PaintRegion(dc, noPenFill, CurrentBrush(dc), dc.S.Rop2);
    return;
  }
  PaintRegion(dc, inner, CurrentBrush(dc), dc.S.Rop2);
  PaintPenRegion(dc, pen, Region::Combine(full, inner, RGN_DIFF));
}

// Pen extents around a box: a pen of width w centred on the box's outline pixels.
void PenBoxes(const PenInfo& pen, const RECT& box, RECT& outer, RECT& inner) {
  const int w = pen.Thin ? 1 : pen.Width;
  const int lo = (w - 1) / 2, hi = w / 2;
  outer = pen.InsideFrame || w == 1 ? box : RECT(box.Left - lo, box.Top - lo, box.Right + hi, box.Bottom + hi);
  inner = RECT(outer.Left + w, outer.Top + w, outer.Right - w, outer.Bottom - w);
  // A pen wider than the shape leaves no inside (a turned-over box would
  // read as another shape and cut a hole in the outline).
  if (inner.Left >= inner.Right || inner.Top >= inner.Bottom) inner = RECT(outer.Left, outer.Top, outer.Left, outer.Top);
}

// Angle-based selection for arcs, pies and chords.
struct Sector {
  double Cx, Cy, Start, Span;
  // The directions of the start and end rays (y up).
  double SX = 1, SY = 0, EX = 1, EY = 0;
  bool Contains(double x, double y) const {
    const double vx = x - Cx, vy = -(y - Cy);
    // Clear of both rays (the sines of the angles to them are well above
    // any rounding), the sides of the rays decide; near one, the angle.
    const double s = SX * vy - SY * vx, e = EX * vy - EY * vx;
    const double margin = 1e-7 * (std::fabs(vx) + std::fabs(vy));
    if (std::fabs(s) > margin && std::fabs(e) > margin) {
      if (Span <= kPi) return s > 0 && e < 0;
      return !(e > 0 && s < 0);
    }
    double a = std::atan2(vy, vx) - Start;
    while (a < 0) a += 2 * kPi;
    while (a >= 2 * kPi) a -= 2 * kPi;
    return a <= Span + 1e-12;
  }
};

Sector MakeSector(const RECT& box, DPoint s, DPoint e, bool clockwise) {
  Sector sec;
  sec.Cx = (box.Left + box.Right) / 2.0;
  sec.Cy = (box.Top + box.Bottom) / 2.0;
  double as = std::atan2(-(s.Y - sec.Cy), s.X - sec.Cx);
  double ae = std::atan2(-(e.Y - sec.Cy), e.X - sec.Cx);
  if (clockwise) std::swap(as, ae);
  double span = ae - as;
  while (span <= 0) span += 2 * kPi;
  if (span > 2 * kPi) span -= 2 * kPi;
  sec.Start = as;
  sec.Span = span;
  sec.SX = std::cos(as), sec.SY = std::sin(as);
  sec.EX = std::cos(as + span), sec.EY = std::sin(as + span);
  return sec;
}

template <class Keep>
Region FilterRegion(const Region& r, const Keep& keep) {
  if (r.IsEmpty()) return r;
  const RECT box = r.Box();
  std::vector<std::vector<std::pair<int, int>>> rows(static_cast<size_t>(box.Bottom - box.Top));
  ShapeWorkDone.Rows += rows.size();
  // A row's pixels come left to right (a band's rectangles are sorted), so a
  // kept pixel next to the row's last run lengthens it.
  for (const RECT& rc : r.Rects)
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      auto& row = rows[static_cast<size_t>(y - box.Top)];
      ShapeWorkDone.Pixels += static_cast<uint64_t>(rc.Right - rc.Left);
      for (int x = rc.Left; x < rc.Right; ++x) {
        if (!keep(x, y)) continue;
        if (!row.empty() && row.back().second == x) ++row.back().second;
        else row.emplace_back(x, x + 1);
      }
    }
  return Region::FromRowSpans(box.Top, rows);
}

// The point where the ray from the box centre through p meets the ellipse.
POINT OnEllipse(const RECT& box, DPoint p) {
  const double cx = (box.Left + box.Right) / 2.0, cy = (box.Top + box.Bottom) / 2.0;
  const double a = std::max(0.5, (box.Right - box.Left) / 2.0), b = std::max(0.5, (box.Bottom - box.Top) / 2.0);
  const double dx = p.X - cx, dy = p.Y - cy;
  const double k = std::sqrt((dx / a) * (dx / a) + (dy / b) * (dy / b));
  const double px = k == 0 ? cx + a : cx + dx / k, py = k == 0 ? cy : cy + dy / k;
  // The pixel that holds the point, kept inside the box.
  return POINT(std::clamp(static_cast<int>(std::floor(px)), box.Left, std::max(box.Left, box.Right - 1)),
               std::clamp(static_cast<int>(std::floor(py)), box.Top, std::max(box.Top, box.Bottom - 1)));
}

std::vector<DPoint> EllipsePoints(double l, double t, double r, double b, double a0, double span, int n) {
  std::vector<DPoint> p;
  const double cx = (l + r) / 2, cy = (t + b) / 2, ra = (r - l) / 2, rb = (b - t) / 2;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + span * i / n;
    p.push_back({cx + ra * std::cos(a), cy - rb * std::sin(a)});
  }
  return p;
}

std::vector<DPoint> ToTarget(GdiDC& dc, const std::vector<DPoint>& logical) {
  std::vector<DPoint> out;
  out.reserve(logical.size());
  for (const DPoint& p : logical) out.push_back(TargetPoint(dc, p.X, p.Y));
  return out;
}

// Cubic Béziers (1 + 3n control points) as a polyline, logical coordinates.
std::vector<DPoint> FlattenBeziers(const std::vector<DPoint>& ctrl) {
  std::vector<DPoint> flat{ctrl[0]};
  for (size_t i = 0; i + 3 < ctrl.size(); i += 3) {
    const DPoint p0 = ctrl[i], p1 = ctrl[i + 1], p2 = ctrl[i + 2], p3 = ctrl[i + 3];
    const double len = std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p1.X, p2.Y - p1.Y) +
                       std::hypot(p3.X - p2.X, p3.Y - p2.Y);
    const int n = std::clamp(static_cast<int>(len / 4), 2, 1000);
    for (int j = 1; j <= n; ++j) {
      const double t = static_cast<double>(j) / n, u = 1 - t;
      flat.push_back({u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                      u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
    }
  }
  return flat;
}

// The outline of an arc from the start ray to the end ray (logical points),
// in the DC's arc direction.
std::vector<DPoint> ArcPoints(GdiDC& dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  const bool clockwise = dc.S.ArcDirection == AD_CLOCKWISE;
  // In doubles: sums and sizes of 32-bit coordinates overflow an int.
  const double cx = (static_cast<double>(l) + r) / 2.0, cy = (static_cast<double>(t) + b) / 2.0;
  const double w = static_cast<double>(r) - l, h = static_cast<double>(b) - t;
  const double as = std::atan2(-(ys - cy) / (h != 0 ? h : 1), (xs - cx) / (w != 0 ? w : 1));
  const double ae = std::atan2(-(ye - cy) / (h != 0 ? h : 1), (xe - cx) / (w != 0 ? w : 1));
  double span = clockwise ? as - ae : ae - as;
  while (span <= 0) span += 2 * kPi;
  return EllipsePoints(l, t, r, b, as, clockwise ? -span : span, 64);
}

// ---------------------------------------------------------------- paths

// A path keeps whole-pixel points; one that cannot be represented becomes
// NaN, which drops the figures it is in when the path is drawn.
DPoint PathPoint(const DPoint& p) {
  DPoint q;
  if (!WholePoint(p, kLineRange, q)) return {std::nan(""), std::nan("")};
  return q;
}

// Lines from the current position on (target points).
void PathLines(GdiDC& dc, const std::vector<DPoint>& pts) {
  auto& figs = dc.Path.Figures;
  if (dc.Path.NewFigure || figs.empty() || figs.back().Closed) {
    figs.push_back(PathFigure{{PathPoint(TargetPoint(dc, dc.S.CurrentPos.X, dc.S.CurrentPos.Y))}, false});
    dc.Path.NewFigure = false;
  }
  for (const DPoint& p : pts) figs.back().Pts.push_back(PathPoint(p));
}

// A figure of its own (target points).
void PathFigureOf(GdiDC& dc, const std::vector<DPoint>& pts, bool closed) {
  PathFigure f;
  for (const DPoint& p : pts) f.Pts.push_back(PathPoint(p));
  f.Closed = closed;
  dc.Path.Figures.push_back(std::move(f));
  dc.Path.NewFigure = true;
}

std::vector<std::vector<DPoint>> PathPolygons(const DCPath& path) {
  std::vector<std::vector<DPoint>> polys;
  for (const PathFigure& f : path.Figures)
    if (f.Pts.size() >= 2) polys.push_back(f.Pts);
  return polys;
}

}  // namespace

// ---------------------------------------------------------------- styled curved outlines
//
// Ellipses, arcs, chords, pies and round rectangles with a styled pen walk
// their outline in drawing order, the dash pattern running on along it as it
// does along a polyline. The solid outline is computed as usual; the pattern
// then picks which of its pixels the pen draws.
namespace {
namespace gdipaint {

// The rows a styled outline's shape is worked out in: a one-pixel outline
// that fits in the visible area is walked whole; one that does not is
// worked out a row and a column beyond it, so that the visible pixels know
// their neighbours, and its pattern's phase there is counted (see
// PlaceRing). Wide dashes are laid along the shape's centre line, not its
// pixels: the rows they need are only those drawn on.
bool WalkedWhole(const RECT& box, const RECT& lim) {
  return box.Left >= lim.Left && box.Right <= lim.Right && box.Top >= lim.Top && box.Bottom <= lim.Bottom;
}

RECT StyledRows(const PenInfo& pen, const RECT& box, const RECT& lim) {
  if (!pen.Thin || WalkedWhole(box, lim)) return lim;
  return RECT(lim.Left - 1, lim.Top - 1, lim.Right + 1, lim.Bottom + 1);
}

// Where a pixel comes in a walk by angle round (cx, cy) from the polar
// angle `start`, counter-clockwise unless `clockwise`: by angle, then
// nearer the centre first.
struct WalkKey {
  double Rel = 0, Dist = 0;
  WalkKey() = default;
  WalkKey(int64_t x, int64_t y, double cx, double cy, double start, bool clockwise) {
    const double dx = static_cast<double>(x) + 0.5 - cx, dy = static_cast<double>(y) + 0.5 - cy;
    double rel = std::atan2(-dy, dx) - start;
    if (clockwise) rel = -rel;
    rel = std::fmod(rel, 2 * kPi);
    if (rel < 0) rel += 2 * kPi;
    if (rel >= 2 * kPi - 1e-12) rel = 0;
    Rel = rel;
    Dist = std::hypot(dx, dy);
  }
  friend bool operator<(const WalkKey& a, const WalkKey& b) { return a.Rel != b.Rel ? a.Rel < b.Rel : a.Dist < b.Dist; }
};

// The pixels of a convex one-pixel outline in drawing order: by angle round
// the centre, from `start`, counter-clockwise unless `clockwise`.
std::vector<POINT> OrderAlong(const Region& ring, double cx, double cy, double start, bool clockwise) {
  std::vector<std::pair<WalkKey, POINT>> items;
  for (const RECT& rc : ring.Rects)
    for (int y = rc.Top; y < rc.Bottom; ++y)
      for (int x = rc.Left; x < rc.Right; ++x) {
        ++ShapeWorkDone.Pixels;
        items.emplace_back(WalkKey(x, y, cx, cy, start, clockwise), POINT(x, y));
      }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<POINT> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(i.second);
  return out;
}

// Draws a one-pixel styled outline pixel by pixel; a pixel met a second time
// (where a straight edge joins the curve) is neither drawn nor counted again.
class DashedThinOutline {
 public:
  DashedThinOutline(GdiDC& dc, const PenInfo& pen, DashState& dash) : Dc(dc), Pen(pen), Dash(dash), Pl(dc, pen) {}
  void Put(int64_t x, int64_t y) {
    const RECT& w = PlacedWindow;
    if (PlacedBeyond && !(x >= w.Left && x < w.Right && y >= w.Top && y < w.Bottom) && PlacedBeyond(x, y)) return;
    if (!Seen.insert(Key(x, y)).second) return;
    const bool on = Dash.On(Pen.Dashes);
    if (Pl.Ok()) Pl.Plot(x, y, on);
    Dash.Advance(Pen.Dashes, 1);
  }
  template <class Point>
  void Pixels(const std::vector<Point>& pts) {
    for (const Point& p : pts) Put(p.X, p.Y);
  }
  // Pixels of a part of the outline whose places in it are known (in
  // order): each is drawn with the pattern as it stands that many pixels on
  // from here; the pattern then runs on over the part's `length` pixels.
  // Only the part's pixels in PlacedWindow are met there; PlacedBeyond
  // tells the others.
  std::function<bool(int64_t, int64_t)> PlacedBeyond;
  RECT PlacedWindow;
  void Placed(const std::vector<std::pair<int64_t, POINT>>& pixels, int64_t length) {
    DashState at = Dash;
    int64_t done = 0;
    for (const auto& [k, p] : pixels) {
      at.Advance(Pen.Dashes, static_cast<double>(k - done));
      done = k;
      Seen.insert(Key(p.X, p.Y));
      const bool on = at.On(Pen.Dashes);
      if (Pl.Ok()) Pl.Plot(p.X, p.Y, on);
    }
    Dash.Advance(Pen.Dashes, static_cast<double>(length));
  }
  // A straight edge with the pixels of the one-pixel line from a to b, both
  // ends included, walked from b back to a when `backwards`. Only the steps
  // that can reach the visible area are visited; the pattern runs over the rest.
  void Line(POINT a, POINT b, bool backwards) {
    const RECT lim = DrawLimit(Dc, 1);
    int64_t k0, k1;
    LineStepsIn(a.X, a.Y, b.X, b.Y, lim, k0, k1);
    const int64_t n = LineSteps(a.X, a.Y, b.X, b.Y);
    std::vector<LinePoint> px;
    WalkLineSteps(a.X, a.Y, b.X, b.Y, k0, k1, [&](int64_t x, int64_t y) { px.push_back(LinePoint(x, y)); });
    if (!backwards) {
      Dash.Advance(Pen.Dashes, static_cast<double>(k0));
      Pixels(px);
      Dash.Advance(Pen.Dashes, static_cast<double>(n - k1));
      Put(b.X, b.Y);
      return;
    }
    Put(b.X, b.Y);
    Dash.Advance(Pen.Dashes, static_cast<double>(n - k1));
    std::reverse(px.begin(), px.end());
    Pixels(px);
    Dash.Advance(Pen.Dashes, static_cast<double>(k0));
  }

 private:
  GdiDC& Dc;
  const PenInfo& Pen;
  DashState& Dash;
  Plotter Pl;
  std::unordered_set<uint64_t> Seen;
  static uint64_t Key(int64_t x, int64_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
  }
};

// ---------------------------------------------------------------- the phase of a huge styled outline
//
// A one-pixel styled outline of an ellipse or a round rectangle is the
// shape's pixels with a 4-neighbour outside it, walked by angle round the
// centre (OrderAlong). Where the shape reaches beyond the visible area its
// walk is not made pixel by pixel: a pixel's place in it is the number of
// outline pixels before it, and those far from the visible area are counted
// by whole rows.
//
// Going round, the walk meets the outline's pixels quarter by quarter, row
// by row and along each row in turn (the shape is convex and symmetric about
// its centre), except that pixels at one angle come nearer first: on the
// centre row and column exactly, and, rounded, far out on long rows. Pixels
// near the visible area, and near the rays where an arc or the walk starts
// and ends, are placed one by one by their angles; the rest by that order.

// Outline pixels left of, on and right of the centre column.
struct SideCounts {
  int64_t L = 0, C = 0, R = 0;
  SideCounts& operator+=(const SideCounts& o) {
    L += o.L, C += o.C, R += o.R;
    return *this;
  }
  friend SideCounts operator+(SideCounts a, const SideCounts& b) { return a += b; }
  friend SideCounts operator-(const SideCounts& a, const SideCounts& b) { return {a.L - b.L, a.C - b.C, a.R - b.R}; }
  SideCounts Times(int64_t n) const { return {L * n, C * n, R * n}; }
};

int64_t FloorDiv2(int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// The outline of a shape row by row, and its pixels counted over ranges of
// rows: a range whose rows all follow one pattern (one pixel each side where
// the outline is steep, a run as long as the row is wider than the next
// where it is flat, or the same pixels in every row) is counted from its
// end rows, the others split. The patterns are proven from the edges at the
// ends of a range and their rounding bounds: the edges step from row to row
// by amounts that only shrink (then grow the other way) down the shape.
class RingRows {
 public:
  explicit RingRows(const ConvexRows& s) : S(s) {
    C2x = static_cast<int64_t>(std::llround(2 * s.Cx));
    C2y = static_cast<int64_t>(std::llround(2 * s.Cy));
    // Pixel x is left of the centre column when 2x + 1 < C2x.
    XL = -FloorDiv2(1 - C2x);
    XR = FloorDiv2(C2x - 1) + 1;
    UpperEnd = static_cast<int>(std::clamp<int64_t>(-FloorDiv2(1 - C2y), s.Top, s.Bottom));
    LowerBegin = static_cast<int>(std::clamp<int64_t>(FloorDiv2(C2y - 1) + 1, s.Top, s.Bottom));
    AddHints();
  }

  // A row's outline pixels: [A0, A1) and [B0, B1) (B empty for a row that
  // is outline all along).
  struct Ring {
    int A0 = 0, A1 = 0, B0 = 0, B1 = 0;
  };
  Ring RowRing(int y) {
    const Edge& e = At(y);
    if (!e.Ok) return {};
    const Edge& up = At(y - 1);
    const Edge& down = At(y + 1);
    if (!up.Ok || !down.Ok) return {e.L, e.R, 0, 0};
    const int il = std::max({e.L + 1, up.L, down.L}), ir = std::min({e.R - 1, up.R, down.R});
    if (il >= ir) return {e.L, e.R, 0, 0};
    return {e.L, il, ir, e.R};
  }
  static bool Holds(const Ring& g, int64_t x) { return (x >= g.A0 && x < g.A1) || (x >= g.B0 && x < g.B1); }
  // The pixels of a row's outline within columns [lo, hi).
  static int64_t Within(const Ring& g, int64_t lo, int64_t hi) {
    auto part = [&](int a, int b) { return std::max<int64_t>(0, std::min<int64_t>(b, hi) - std::max<int64_t>(a, lo)); };
    return part(g.A0, g.A1) + part(g.B0, g.B1);
  }
  SideCounts Count(const Ring& g) const {
    constexpr int64_t kFar = int64_t{1} << 40;
    return {Within(g, -kFar, XL), Within(g, XL, XR), Within(g, XR, kFar)};
  }
  // The outline pixels of rows [ya, yb).
  SideCounts Sum(int ya, int yb) {
    ya = std::max(ya, S.Top), yb = std::min(yb, S.Bottom);
    SideCounts total;
    if (yb <= ya) return total;
    // A shape's rows are nested, each within those nearer its centre: the
    // rows too narrow to hold a pixel come only at its ends, before the
    // first row that holds one and after the last (a thin shape's ends can
    // be millions of such rows).
    if (2 * int64_t{yb - 1} + 1 < C2y && !At(yb - 1).Ok) return total;
    if (2 * int64_t{ya} + 1 > C2y && !At(ya).Ok) return total;
    if (yb - ya > 2 && (Steep(ya, yb, total) || Flat(ya, yb, total) || Same(ya, yb, total))) return total;
    if (yb - ya <= 48) {
      for (int y = ya; y < yb; ++y) total += Count(RowRing(y));
      return total;
    }
    // Split at the row nearest the middle where a pattern may change, else
    // in the middle.
    const int mid = ya + (yb - ya) / 2;
    int at = mid, best = yb - ya;
    for (int h : Hints)
      if (h > ya && h < yb && std::abs(h - mid) < best) at = h, best = std::abs(h - mid);
    return Sum(ya, at) + Sum(at, yb);
  }

  const ConvexRows& S;
  int64_t C2x, C2y, XL, XR;
  // Rows above the centre: [Top, UpperEnd); below: [LowerBegin, Bottom).
  int UpperEnd, LowerBegin;

 private:
  struct Edge {
    bool Ok = false;
    double Lo = 0, Hi = 0, Err = 0;
    int L = 0, R = 0;
  };
  const Edge& At(int y) {
    auto [it, fresh] = Memo.try_emplace(y);
    Edge& e = it->second;
    if (fresh && S.Edges(y, e.Lo, e.Hi)) {
      ++ShapeWorkDone.Rows;
      e.L = static_cast<int>(std::ceil(e.Lo));
      e.R = static_cast<int>(std::floor(e.Hi)) + 1;
      e.Ok = e.R > e.L;
      e.Err = S.EdgeError(y);
    }
    return e;
  }
  // Every row of [ya, yb) and the rows next to it is at least three pixels
  // wide and moves each edge by a pixel at most: one outline pixel a side.
  bool Steep(int ya, int yb, SideCounts& out) {
    const Edge &p = At(ya - 1), &a = At(ya), &b = At(yb - 1), &n = At(yb);
    if (!(p.Ok && a.Ok && b.Ok && n.Ok)) return false;
    const double err = std::max({p.Err, a.Err, b.Err, n.Err});
    const double step = std::max({std::fabs(a.Hi - p.Hi), std::fabs(n.Hi - b.Hi), std::fabs(a.Lo - p.Lo), std::fabs(n.Lo - b.Lo)});
    if (step + 4 * err > 1) return false;
    if ((p.Hi - p.Lo) / 2 < 1.5 + 2 * err || (n.Hi - n.Lo) / 2 < 1.5 + 2 * err) return false;
    out = {yb - ya, 0, yb - ya};
    return true;
  }
  // Above the centre, every edge moves out by a pixel or more from row to
  // row down to row yb: a row's outline is where it is wider than the row
  // above. Below it, the same upside down.
  bool Flat(int ya, int yb, SideCounts& out) {
    const Edge &p = At(ya - 1), &a = At(ya), &b = At(yb - 1), &n = At(yb);
    if (!(p.Ok && a.Ok && b.Ok && n.Ok)) return false;
    const double err = std::max({p.Err, a.Err, b.Err, n.Err});
    if (2 * int64_t{yb - 1} + 1 < C2y) {
      if (n.Hi - b.Hi - 4 * err < 1 || b.Lo - n.Lo - 4 * err < 1) return false;
      if (2 * int64_t{p.R} + 1 <= C2x || 2 * int64_t{p.L} - 1 >= C2x) return false;
      out = {p.L - b.L, 0, b.R - p.R};
      return true;
    }
    if (2 * int64_t{ya} + 1 > C2y) {
      if (p.Hi - a.Hi - 4 * err < 1 || a.Lo - p.Lo - 4 * err < 1) return false;
      if (2 * int64_t{n.R} + 1 <= C2x || 2 * int64_t{n.L} - 1 >= C2x) return false;
      out = {n.L - a.L, 0, a.R - n.R};
      return true;
    }
    return false;
  }
  // On one side of the centre every row from ya - 1 to yb has the same
  // pixels: the edges at both ends lie well inside the same pixel, and
  // between them they move one way only.
  bool Same(int ya, int yb, SideCounts& out) {
    if (!(2 * int64_t{yb} + 1 <= C2y || 2 * int64_t{ya - 1} + 1 >= C2y)) return false;
    const Edge &p = At(ya - 1), &n = At(yb);
    if (!(p.Ok && n.Ok) || p.L != n.L || p.R != n.R) return false;
    const double m = 2 * std::max(p.Err, n.Err);
    for (const Edge* e : {&p, &n})
      if (e->Hi - (e->R - 1) < m || e->R - e->Hi <= m || e->L - e->Lo < m || e->Lo - (e->L - 1) <= m) return false;
    out = Count(RowRing(ya)).Times(yb - ya);
    return true;
  }
  // Rows where a pattern may change: next to the top and bottom rows and
  // the centre, and either side of where the edge's slope is one pixel a
  // row, as far as its rounding reaches.
  void AddHints() {
    Hints = {S.Top + 1, S.Top + 2, S.Bottom - 1, S.Bottom - 2, UpperEnd, LowerBegin};
    if (S.Plain || !(S.A > 0) || !(S.B > 0)) return;
    const double a = S.A, b = S.B, k = std::hypot(a, b);
    const double centres[2] = {S.Round ? S.Cyt : S.Cy, S.Round ? S.Cyb : S.Cy};
    if (a <= 64) {
      // A narrow shape's edges keep to a column for long runs of rows: the
      // rows where the half width crosses a pixel edge split them.
      const double cx = S.Round ? S.Cxl : S.Cx, f = cx - 0.5 - std::floor(cx - 0.5);
      for (double v = f; v <= a; v += 1) {
        const double along = b * std::sqrt(std::max(0.0, 1 - (v / a) * (v / a)));
        for (const double y : {centres[0] - along - 0.5, centres[1] + along - 0.5})
          if (y > S.Top && y < S.Bottom) {
            Hints.push_back(static_cast<int>(std::floor(y)) - 1);
            Hints.push_back(static_cast<int>(std::floor(y)) + 2);
          }
      }
    }
    const double reach = b * b / k;
    const double bend = k * k * k / (a * a * b * b);  // the edge's second derivative there
    for (int side = 0; side < 2; ++side) {
      const double yc = side == 0 ? centres[0] - reach - 0.5 : centres[1] + reach - 0.5;
      if (!(yc > S.Top) || !(yc < S.Bottom)) continue;
      const int row = static_cast<int>(std::lround(yc));
      const double span = std::min(4 * S.EdgeError(row) / bend + 3, 1e6);
      Hints.push_back(static_cast<int>(std::floor(yc - span)));
      Hints.push_back(static_cast<int>(std::ceil(yc + span)));
    }
  }

  std::unordered_map<int, Edge> Memo;
  std::vector<int> Hints;
};

// The places of outline pixels in the walk from the polar angle 0 round the
// whole outline: the quarters one after another, between them the pixels
// on the centre row or column (nearer first).
class RingWalk {
 public:
  RingWalk(const ConvexRows& s, bool clockwise) : Rows(s), Dir(clockwise ? -1 : 1) {
    Upper = Rows.Sum(s.Top, Rows.UpperEnd);
    Lower = Rows.Sum(Rows.LowerBegin, s.Bottom);
    if (Rows.UpperEnd < Rows.LowerBegin) Centre = Rows.Count(Rows.RowRing(Rows.UpperEnd));
    const int up0 = s.Top, up1 = Rows.UpperEnd - 1, lo0 = Rows.LowerBegin, lo1 = s.Bottom - 1;
    auto row = [](bool right) { return Seg{kRow, 0, false, right, 0, 0, 0, 0}; };
    auto column = [](bool upper) { return Seg{kColumn, 0, upper, false, 0, 0, 0, 0}; };
    // A quarter's rows from the centre outwards or back, its pixels along
    // each row rightwards or leftwards.
    auto quarter = [&](bool upper, bool right, bool outwards, int xStep) {
      const int nearRow = upper ? up1 : lo0, farRow = upper ? up0 : lo1, away = upper ? -1 : 1;
      return outwards ? Seg{kQuarter, 0, upper, right, nearRow, farRow, away, xStep}
                      : Seg{kQuarter, 0, upper, right, farRow, nearRow, -away, xStep};
    };
    // Walk order, counter-clockwise: the centre row rightwards, the upper
    // right quarter up, the centre column upwards, the upper left quarter
    // down, the centre row leftwards, and the same below; clockwise the
    // quarters below come first.
    const Seg ccw[8] = {row(true),  quarter(true, true, true, -1),    column(true),  quarter(true, false, false, -1),
                        row(false), quarter(false, false, true, 1),   column(false), quarter(false, true, false, 1)};
    const Seg cw[8] = {row(true),  quarter(false, true, true, -1),  column(false), quarter(false, false, false, -1),
                       row(false), quarter(true, false, true, 1),   column(true),  quarter(true, true, false, 1)};
    const Seg* order = clockwise ? cw : ccw;
    for (int i = 0; i < 8; ++i) {
      Seg g = order[i];
      const SideCounts& half = g.Upper ? Upper : Lower;
      g.Size = g.Kind == kRow ? (g.Right ? Centre.C + Centre.R : Centre.L) : g.Kind == kColumn ? half.C : g.Right ? half.R : half.L;
      g.Base = Total;
      Total += g.Size;
      Segs[i] = g;
    }
  }

  RingRows Rows;
  int64_t Total = 0;

  // A pixel of the outline and its place in the walk from angle 0.
  struct Spot {
    int Seg = 0, X = 0, Y = 0;
    int64_t Place = 0;
  };

  // The place of pixel x of row y, whose outline is g.
  int64_t Place(int x, int y, const RingRows::Ring& g) {
    const int64_t row = 2 * int64_t{y} + 1, col = 2 * int64_t{x} + 1;
    const int seg = SegOf(row, col);
    const Seg& s = Segs[seg];
    if (s.Kind == kRow) return s.Base + (s.Right ? RingRows::Within(g, Rows.XL, x) : RingRows::Within(g, x + 1, Rows.XL));
    if (s.Kind == kColumn) return s.Base + (s.Upper ? Upper.C - Above(y + 1).C : Below(y).C);
    const SideCounts before = s.YStep > 0 ? (s.Upper ? Above(y) : Below(y))
                                          : (s.Upper ? Upper - Above(y + 1) : Lower - Below(y + 1));
    const auto [lo, hi] = Side(s);
    return s.Base + (s.Right ? before.R : before.L) + (s.XStep > 0 ? RingRows::Within(g, lo, x) : RingRows::Within(g, x + 1, hi));
  }

  // The walk's angle of a pixel: its polar angle (y up) the way the walk
  // turns, in [0, 2 pi).
  double Angle(int x, int y) const {
    double a = Dir * std::atan2(-(y + 0.5 - Rows.S.Cy), x + 0.5 - Rows.S.Cx);
    if (a < 0) a += 2 * kPi;
    return a < 2 * kPi ? a : std::nextafter(2 * kPi, 0.0);
  }

  // The first pixel of the walk whose angle is phi or more (the walk's
  // first pixel when none is); `near` is a pixel the search starts from.
  Spot FirstFrom(double phi, DPoint near) {
    const int quarter = std::clamp(static_cast<int>(phi / (kPi / 2)), 0, 3);
    int seg = phi == quarter * (kPi / 2) ? 2 * quarter : 2 * quarter + 1;
    Spot at;
    if (Segs[seg].Kind == kQuarter && Segs[seg].Size > 0 && InQuarter(seg, phi, near, at)) return at;
    if (Segs[seg].Kind == kQuarter) seg = (seg + 1) % 8;
    return FirstOf(seg);
  }

  // The next and the previous pixel of the walk (round and round); false
  // where the outline's rows break the order the walk assumes.
  bool Next(Spot& p) { return Step(p, 1); }
  bool Prev(Spot& p) { return Step(p, -1); }
  // Whether p lies in a run of pixels at one angle (the centre row or
  // column) more than k from its ends, and the spot k before its end.
  bool DeepInRun(const Spot& p, int64_t k, Spot& end) {
    const Seg& s = Segs[p.Seg];
    if (s.Kind == kQuarter || p.Place - s.Base < k || s.Base + s.Size - 1 - p.Place <= k) return false;
    end = LastOf(p.Seg);
    for (int64_t i = 0; i < k; ++i)
      if (!Step(end, -1)) return false;
    return true;
  }

 private:
  enum { kRow, kQuarter, kColumn };
  struct Seg {
    int Kind;
    int64_t Size;
    bool Upper, Right;
    int YFirst, YLast, YStep, XStep;
    int64_t Base = 0;
  };
  static constexpr int64_t kFar = int64_t{1} << 40;

  int SegOf(int64_t row, int64_t col) const {
    for (int i = 0; i < 8; ++i) {
      const Seg& s = Segs[i];
      if (s.Kind == kRow ? row == Rows.C2y && (col >= Rows.C2x) == s.Right
          : s.Kind == kColumn ? row != Rows.C2y && col == Rows.C2x && (row < Rows.C2y) == s.Upper
                              : row != Rows.C2y && col != Rows.C2x && (row < Rows.C2y) == s.Upper && (col > Rows.C2x) == s.Right)
        return i;
    }
    return 0;
  }
  std::pair<int64_t, int64_t> Side(const Seg& s) const {
    if (s.Kind == kRow) return s.Right ? std::pair{Rows.XL, kFar} : std::pair{-kFar, Rows.XL};
    if (s.Kind == kColumn) return {Rows.XL, Rows.XR};
    return s.Right ? std::pair{Rows.XR, kFar} : std::pair{-kFar, Rows.XL};
  }
  // The pixels of row y's outline within [lo, hi): the first and last in
  // the step's direction, and the next after x.
  bool Ends(int y, int64_t lo, int64_t hi, int step, int& first, int& last) {
    const RingRows::Ring g = Rows.RowRing(y);
    int64_t a = kFar, b = -kFar;
    for (auto [r0, r1] : {std::pair{g.A0, g.A1}, std::pair{g.B0, g.B1}}) {
      const int64_t p = std::max<int64_t>(r0, lo), q = std::min<int64_t>(r1, hi);
      if (p < q) a = std::min(a, p), b = std::max(b, q - 1);
    }
    if (a > b) return false;
    first = static_cast<int>(step > 0 ? a : b), last = static_cast<int>(step > 0 ? b : a);
    return true;
  }
  bool NextInRow(int y, int64_t lo, int64_t hi, int step, int& x) {
    const RingRows::Ring g = Rows.RowRing(y);
    const int64_t n = int64_t{x} + step;
    if (n < lo || n >= hi) return false;
    if ((n >= g.A0 && n < g.A1) || (n >= g.B0 && n < g.B1)) {
      x = static_cast<int>(n);
      return true;
    }
    // Across the gap between the row's two runs.
    const int64_t m = step > 0 ? g.B0 : int64_t{g.A1} - 1;
    if (g.B0 >= g.B1 || (step > 0 ? m <= x : m >= x) || m < lo || m >= hi) return false;
    x = static_cast<int>(m);
    return true;
  }
  int Column() const { return static_cast<int>(Rows.XL); }
  bool OnRing(int x, int y) { return RingRows::Holds(Rows.RowRing(y), x); }
  // The row of the centre column's outline pixel farthest above (or below)
  // the centre: that column's outline pixels on one side are the rows from
  // there towards the centre, as many as the side has.
  int ColumnEnd(bool upper) {
    const int x = Column(), from = upper ? Rows.S.Top : Rows.S.Bottom - 1;
    for (int k = 0, y = from; k < 64; ++k, y += upper ? 1 : -1)
      if (OnRing(x, y)) return y;
    return from;
  }
  Spot FirstOf(int seg) {
    for (int k = 0; k < 8; ++k, seg = (seg + 1) % 8)
      if (Segs[seg].Size > 0) return EndOf(seg, true);
    return {};
  }
  Spot LastOf(int seg) { return EndOf(seg, false); }
  Spot EndOf(int seg, bool first) {
    const Seg& s = Segs[seg];
    Spot p{seg, 0, 0, first ? s.Base : s.Base + s.Size - 1};
    const auto [lo, hi] = Side(s);
    if (s.Kind == kRow) {
      p.Y = Rows.UpperEnd;
      int a, b;
      if (Ends(p.Y, lo, hi, s.Right ? 1 : -1, a, b)) p.X = first ? a : b;
    } else if (s.Kind == kColumn) {
      p.X = Column();
      const int end = ColumnEnd(s.Upper);
      const int nearest = s.Upper ? end + static_cast<int>(s.Size) - 1 : end - static_cast<int>(s.Size) + 1;
      p.Y = first ? nearest : end;
    } else {
      // Rows next to the centre all have pixels on the quarter's side; near
      // the top or bottom a narrow row may have none.
      const int n = std::abs(s.YLast - s.YFirst) + 1;
      const bool outwards = (s.YStep < 0) == s.Upper;
      auto has = [&, lo = lo, hi = hi](int i) {
        int a, b;
        return Ends(s.YFirst + i * s.YStep, lo, hi, s.XStep, a, b);
      };
      int i = first ? 0 : n - 1;
      if (!has(i)) {
        // The last row with pixels going outwards, the first coming in.
        int yes = outwards ? 0 : n - 1, no = i;
        while (std::abs(yes - no) > 1) {
          const int mid = (yes + no) / 2;
          (has(mid) ? yes : no) = mid;
        }
        i = yes;
      }
      int a, b;
      p.Y = s.YFirst + i * s.YStep;
      if (Ends(p.Y, lo, hi, s.XStep, a, b)) p.X = first ? a : b;
    }
    return p;
  }
  bool Step(Spot& p, int dir) {
    const Seg& s = Segs[p.Seg];
    const int64_t index = p.Place - s.Base + dir;
    if (index < 0 || index >= s.Size) {
      // Into the next (or previous) segment that has pixels.
      int seg = p.Seg;
      for (int k = 0; k < 8; ++k) {
        seg = (seg + dir + 8) % 8;
        if (Segs[seg].Size > 0) break;
      }
      p = EndOf(seg, dir > 0);
      return OnRing(p.X, p.Y);
    }
    p.Place += dir;
    const auto [lo, hi] = Side(s);
    if (s.Kind == kRow) return NextInRow(p.Y, lo, hi, (s.Right ? 1 : -1) * dir, p.X);
    if (s.Kind == kColumn) {
      p.Y += (s.Upper ? -1 : 1) * dir;
      return OnRing(p.X, p.Y);
    }
    if (NextInRow(p.Y, lo, hi, s.XStep * dir, p.X)) return true;
    for (int k = 0; k < 4096; ++k) {
      p.Y += s.YStep * dir;
      int a, b;
      if (Ends(p.Y, lo, hi, s.XStep * dir, a, b)) {
        p.X = a;
        return true;
      }
    }
    return false;
  }
  // The first pixel of quarter seg whose angle is phi or more: the rows,
  // whose pixels' angles grow along the walk, searched outwards from the
  // row of `near`, then that row's pixels.
  bool InQuarter(int seg, double phi, DPoint near, Spot& at) {
    const Seg& s = Segs[seg];
    const auto [lo, hi] = Side(s);
    const int n = std::abs(s.YLast - s.YFirst) + 1;
    const bool outwards = (s.YStep < 0) == s.Upper;
    // Whether the angle reaches phi by the end of row i.
    auto reached = [&, lo = lo, hi = hi](int i) {
      int a, b;
      if (!Ends(s.YFirst + i * s.YStep, lo, hi, s.XStep, a, b)) return outwards;
      return Angle(b, s.YFirst + i * s.YStep) >= phi;
    };
    const double guess = (std::floor(near.Y) - s.YFirst) * s.YStep;
    int g = static_cast<int>(std::clamp(guess, 0.0, n - 1.0));
    int yes = -1, no = -1;  // a row reaching phi, one before it not reaching it
    if (reached(g)) {
      yes = g;
      for (int d = 1; yes > 0; d *= 2) {
        const int i = std::max(0, yes - d);
        if (!reached(i)) {
          no = i;
          break;
        }
        yes = i;
      }
    } else {
      no = g;
      for (int d = 1;; d *= 2) {
        if (no == n - 1) return false;
        const int i = std::min(n - 1, no + d);
        if (reached(i)) {
          yes = i;
          break;
        }
        no = i;
      }
    }
    while (yes - no > 1) {
      const int mid = no + (yes - no) / 2;
      (reached(mid) ? yes : no) = mid;
    }
    const int y = s.YFirst + yes * s.YStep;
    // The row's pixels in the walk's direction (one run, or two with a gap).
    const RingRows::Ring ring = Rows.RowRing(y);
    std::vector<std::pair<int64_t, int64_t>> runs;  // first pixel, count
    for (auto [r0, r1] : {std::pair{ring.A0, ring.A1}, std::pair{ring.B0, ring.B1}}) {
      const int64_t p = std::max<int64_t>(r0, lo), q = std::min<int64_t>(r1, hi);
      if (p < q) runs.push_back({s.XStep > 0 ? p : q - 1, q - p});
    }
    if (s.XStep < 0) std::reverse(runs.begin(), runs.end());
    int64_t count = 0;
    for (const auto& r : runs) count += r.second;
    auto pixel = [&](int64_t i) {
      for (const auto& [first, n] : runs) {
        if (i < n) return static_cast<int>(first + i * s.XStep);
        i -= n;
      }
      return 0;
    };
    if (count == 0) return false;
    // The first of them at phi or more.
    int64_t i0 = 0, i1 = count - 1;
    while (i0 < i1) {
      const int64_t mid = i0 + (i1 - i0) / 2;
      ++ShapeWorkDone.Pixels;
      if (Angle(pixel(mid), y) >= phi) i1 = mid;
      else i0 = mid + 1;
    }
    at.Seg = seg;
    at.X = pixel(i0);
    at.Y = y;
    at.Place = Place(at.X, at.Y, Rows.RowRing(y));
    return true;
  }

  // The outline pixels of the rows above the centre before row y, and of
  // the rows below it before row y, each from the nearest row worked out.
  SideCounts Above(int y) { return Prefix(AboveMemo, Rows.S.Top, y); }
  SideCounts Below(int y) { return Prefix(BelowMemo, Rows.LowerBegin, y); }
  SideCounts Prefix(std::map<int, SideCounts>& memo, int from, int y) {
    auto it = memo.upper_bound(y);
    SideCounts s = it == memo.begin() ? Rows.Sum(from, y) : std::prev(it)->second + Rows.Sum(std::prev(it)->first, y);
    memo[y] = s;
    return s;
  }

  int Dir;
  SideCounts Upper, Lower, Centre;
  Seg Segs[8];
  std::map<int, SideCounts> AboveMemo, BelowMemo;
};

// The point where the ray from the centre at the polar angle a (y up)
// leaves the shape's pixel centres.
DPoint BoundaryPoint(const ConvexRows& s, double a) {
  const double c = std::cos(a), sn = std::sin(a), ac = std::fabs(c), as = std::fabs(sn);
  double rho;
  if (!s.Round && !s.Plain) {
    rho = 1 / std::hypot(c / s.A, sn / s.B);
  } else {
    const double hx = (static_cast<double>(s.Right) - s.Left) / 2, hy = (static_cast<double>(s.Bottom) - s.Top) / 2;
    rho = std::min(ac > 0 ? hx / ac : HUGE_VAL, as > 0 ? hy / as : HUGE_VAL);
    if (s.Round && rho * ac > hx - s.A && rho * as > hy - s.B) {
      // Through a corner's quarter ellipse.
      const double u = ac / s.A, v = as / s.B, p = (hx - s.A) / s.A, q = (hy - s.B) / s.B;
      const double k = u * u + v * v, m = p * u + q * v;
      rho = (m + std::sqrt(std::max(0.0, m * m - k * (p * p + q * q - 1)))) / k;
    }
  }
  return {s.Cx + rho * c, s.Cy - rho * sn};
}

// The outline pixels round where the ray at the polar angle a crosses it, in
// walk order: every pixel whose angle lies within far more than the walk's
// and a sector's rounding allow of it, and three more each way. A run of
// pixels at one angle (the centre row or column) is kept by its ends.
std::vector<RingWalk::Spot> RayPixels(RingWalk& walk, double a, bool clockwise) {
  constexpr double kTurn = 2e-12;
  constexpr int kMore = 3;
  constexpr size_t kMost = size_t{1} << 20;
  const DPoint near = BoundaryPoint(walk.Rows.S, a);
  auto wrap = [](double v) {
    v = std::fmod(v, 2 * kPi);
    return v < 0 ? v + 2 * kPi : v;
  };
  const double phi = wrap(clockwise ? -a : a);
  RingWalk::Spot p = walk.FirstFrom(wrap(phi - kTurn), near);
  const RingWalk::Spot last = walk.FirstFrom(wrap(phi + kTurn), near);
  for (int k = 0; k < kMore; ++k)
    if (!walk.Prev(p)) break;
  // Pixels from p on, as far as kMore past `last` (places counted round
  // from p's).
  const int64_t from = p.Place, total = walk.Total;
  auto along = [&](const RingWalk::Spot& q) { return ((q.Place - from) % total + total) % total; };
  const int64_t stop = std::min(along(last) + kMore, total - 1);
  std::vector<RingWalk::Spot> out;
  while (out.size() < kMost) {
    out.push_back(p);
    RingWalk::Spot end;
    if (walk.DeepInRun(p, kMore, end) && along(end) > along(p)) p = end;
    else if (!walk.Next(p)) break;
    if (along(p) == 0 || along(p) > stop) break;
  }
  return out;
}

// How far beyond `lim` pixels must be placed one by one so that every pixel
// at the same rounded angle as one in it is: far from the centre the angles
// of neighbours along a row nearly level with the centre, or along a column
// nearly level with it, differ by less than the rounding of an angle, and
// the walk meets such pixels nearer first. Such a run lies in the row or
// the column of the pixel in `lim`.
int PlateauReach(RingRows& rows, const RECT& lim) {
  constexpr int kMost = 1024;
  constexpr double kAngleStep = 3.6e-15;  // four times the rounding of an angle near a whole turn
  const ConvexRows& s = rows.S;
  double far = 0;
  for (int x : {lim.Left - kMost, lim.Right + kMost})
    for (int y : {lim.Top - kMost, lim.Bottom + kMost}) far = std::max(far, std::hypot(x + 0.5 - s.Cx, y + 0.5 - s.Cy));
  const double reach = kAngleStep * far * far;
  if (reach < 0.5) return 2;
  double most = 0;
  auto in = [&rows](int x, int y) { return RingRows::Holds(rows.RowRing(y), x); };
  for (int y = std::max(lim.Top, s.Top); y < std::min(lim.Bottom, s.Bottom); ++y) {
    const double up = std::fabs(y + 0.5 - s.Cy);
    const RingRows::Ring g = rows.RowRing(y);
    for (auto [a, b] : {std::pair{g.A0, g.A1}, std::pair{g.B0, g.B1}})
      for (int x = std::max(a, lim.Left); x < std::min(b, lim.Right); ++x) {
        ++ShapeWorkDone.Pixels;
        if (up > 0) most = std::max(most, std::min<double>(b - a, reach / up));
        const double dx = std::fabs(x + 0.5 - s.Cx), along = dx > 0 ? std::min<double>(reach / dx, kMost) : 0;
        if (along <= 1) continue;
        int run = 1;
        for (int k = 1; k <= along && in(x, y - k); ++k) ++run;
        for (int k = 1; k <= along && in(x, y + k); ++k) ++run;
        most = std::max(most, std::min<double>(run, along));
      }
  }
  return 2 + static_cast<int>(std::min<double>(std::ceil(most), kMost));
}

// Draws the outline pixels of a shape within `lim` (a one-pixel styled
// outline that reaches beyond it) as the walk of the whole outline from the
// polar angle `start` draws them: of an arc, the pixels in `sec`. The
// pattern then runs on over the walk's length when `more` follows.
void PlaceRing(DashedThinOutline& line, const ConvexRows& shape, const RECT& lim, double start, bool clockwise,
               const Sector* sec, bool more) {
  RingWalk walk(shape, clockwise);
  RingRows& rows = walk.Rows;
  const int64_t total = walk.Total;
  if (total == 0) return;
  // The pixels placed one by one: near the visible area, and where the walk
  // starts and an arc ends.
  const int g = PlateauReach(rows, lim);
  const RECT near(lim.Left - g, lim.Top - g, lim.Right + g, lim.Bottom + g);
  const bool whole = !sec || sec->Span >= 2 * kPi;
  std::vector<RingWalk::Spot> starts, ends;
  if (sec) {
    starts = RayPixels(walk, start, clockwise);
    if (!whole) ends = RayPixels(walk, clockwise ? sec->Start : sec->Start + sec->Span, clockwise);
  }
  struct Px {
    Px(int x, int y) : X(x), Y(y) {}
    int X, Y;
    bool In = true;
    int64_t Place = 0, Rp = 0, Before = 0;
    WalkKey Key;
  };
  std::vector<Px> px;
  for (int y = std::max(near.Top, shape.Top); y < std::min(near.Bottom, shape.Bottom); ++y) {
    const RingRows::Ring r = rows.RowRing(y);
    for (auto [a, b] : {std::pair{r.A0, r.A1}, std::pair{r.B0, r.B1}})
      for (int x = std::max(a, near.Left); x < std::min(b, near.Right); ++x) px.emplace_back(x, y);
  }
  for (const auto* list : {&starts, &ends})
    for (const RingWalk::Spot& q : *list) px.emplace_back(q.X, q.Y);
  std::sort(px.begin(), px.end(), [](const Px& a, const Px& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
  size_t n = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    if (n == 0 || px[n - 1].X != px[i].X || px[n - 1].Y != px[i].Y) px[n++] = px[i];
  }
  px.erase(px.begin() + static_cast<std::ptrdiff_t>(n), px.end());
  ShapeWorkDone.Pixels += n;
  for (Px& p : px) {
    p.Place = walk.Place(p.X, p.Y, rows.RowRing(p.Y));
    p.Key = WalkKey(p.X, p.Y, shape.Cx, shape.Cy, start, clockwise);
    if (sec) p.In = sec->Contains(p.X + 0.5, p.Y + 0.5);
  }
  // The walk's first pixel in the order of places: where, near the start
  // ray, the angle falls back (else the least angle there); the walk of a
  // whole outline from 0 starts at place 0.
  int64_t first = 0;
  if (!starts.empty()) {
    size_t cut = 0;
    std::vector<double> rel;
    for (const RingWalk::Spot& q : starts) rel.push_back(WalkKey(q.X, q.Y, shape.Cx, shape.Cy, start, clockwise).Rel);
    for (size_t i = 1; i < rel.size(); ++i)
      if (rel[i] < rel[cut]) cut = i;
    for (size_t i = 1; i < rel.size(); ++i)
      if (rel[i] < rel[i - 1]) {
        cut = i;
        break;
      }
    first = walk.Place(starts[cut].X, starts[cut].Y, rows.RowRing(starts[cut].Y));
  }
  // A pixel's place in the walk is the pixels placed one by one before it
  // plus those between the others before it.
  std::vector<Px*> byPlace, byKey;
  for (Px& p : px) {
    p.Rp = ((p.Place - first) % total + total) % total;
    byPlace.push_back(&p);
    if (p.In) byKey.push_back(&p);
  }
  std::sort(byPlace.begin(), byPlace.end(), [](const Px* a, const Px* b) { return a->Rp < b->Rp; });
  for (size_t i = 0; i < byPlace.size(); ++i) byPlace[i]->Before = byPlace[i]->Rp - static_cast<int64_t>(i);
  std::sort(byKey.begin(), byKey.end(), [](const Px* a, const Px* b) { return a->Key < b->Key; });
  std::vector<std::pair<int64_t, POINT>> shown;
  int64_t last = -1;
  for (size_t i = 0; i < byKey.size(); ++i) {
    const Px& p = *byKey[i];
    last = std::max(last, p.Rp);
    if (p.X >= lim.Left && p.X < lim.Right && p.Y >= lim.Top && p.Y < lim.Bottom)
      shown.push_back({static_cast<int64_t>(i) + p.Before, POINT(p.X, p.Y)});
  }
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The arc's length: the pixels in it placed one by one, and the others up
  // to its last one.
  int64_t length = 0;
  if (more && whole) {
    length = total;
  } else if (more && last >= 0) {
    int64_t placed = 0;
    for (const Px* p : byPlace) placed += p->Rp <= last;
    length = static_cast<int64_t>(byKey.size()) + last + 1 - placed;
  }
  line.Placed(shown, length);
  if (more) {
    line.PlacedWindow = lim;
    line.PlacedBeyond = [shape, sector = sec ? *sec : Sector()](int64_t x, int64_t y) {
      if (y < shape.Top || y >= shape.Bottom || x < shape.Left || x >= shape.Right) return false;
      RingRows rows(shape);
      return RingRows::Holds(rows.RowRing(static_cast<int>(y)), x) &&
             sector.Contains(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
    };
  }
}

// Points at polar angles round an ellipse centred on (cx, cy) with radii
// ra, rb, from `start` over the signed `span`.
std::vector<DPoint> PolarArcPath(double cx, double cy, double ra, double rb, double start, double span) {
  ra = std::max(ra, 0.0);
  rb = std::max(rb, 0.0);
  const double arc = std::fabs(span) * std::max(ra, rb);
  const int n = std::clamp(static_cast<int>(std::ceil(arc / 2)), 8, 4096);
  std::vector<DPoint> p;
  p.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const double a = start + span * i / n, c = std::cos(a), s = std::sin(a);
    const double d = std::hypot(rb * c, ra * s);
    const double r = d > 0 ? ra * rb / d : 0;
    p.push_back({cx + r * c, cy - r * s});
  }
  return p;
}

// The centre line of a wide pen whose solid outline lies between the
// ellipses of `outer` and `inner`, in pixel-naming coordinates.
void PenCentreEllipse(const PenInfo& pen, const RECT& outer, double& cx, double& cy, double& ra, double& rb) {
  const double hw = pen.Width / 2.0;
  cx = (outer.Left + outer.Right) / 2.0 - 0.5;
  cy = (outer.Top + outer.Bottom) / 2.0 - 0.5;
  ra = (outer.Right - outer.Left) / 2.0 - hw;
  rb = (outer.Bottom - outer.Top) / 2.0 - hw;
}

// The caps a wide pen puts on the two ends of an arc's centre line (the
// ellipse between `outer` and the inside of the outline) at the sector's
// start and end rays: a disk for round caps, half a square beyond the end
// for square caps. Flat ends are the radial cuts of the outline itself.
Region ArcCaps(GdiDC& dc, const PenInfo& pen, const RECT& outer, double start, double span) {
  if (pen.Null || pen.Thin || pen.EndCap == PS_ENDCAP_FLAT) return Region();
  double cx, cy, ra, rb;
  PenCentreEllipse(pen, outer, cx, cy, ra, rb);
  ra = std::max(ra, 0.0);
  rb = std::max(rb, 0.0);
  const double hw = pen.Width / 2.0;
  // The centre line's point at a polar angle (y up), in pixel-edge
  // coordinates like the stroke's polygons.
  auto at = [&](double a) {
    const double c = std::cos(a), s = std::sin(a), d = std::hypot(rb * c, ra * s);
    const double r = d > 0 ? ra * rb / d : 0;
    return DPoint{cx + 0.5 + r * c, cy + 0.5 - r * s};
  };
  const RECT lim = PenLimit(dc, pen);
  const ClipBox box(lim);
  std::vector<std::vector<DPoint>> polys;
  for (const double sense : {-1.0, 1.0}) {
    // The start leaves the arc towards smaller angles, the end towards greater.
    const double a = sense < 0 ? start : start + span;
    const DPoint e = at(a);
    if (pen.EndCap == PS_ENDCAP_ROUND) {
      if (AddDisk(polys, e, hw, box)) break;
      continue;
    }
    const DPoint q = at(a + sense * 1e-6);
    double ux = q.X - e.X, uy = q.Y - e.Y;
    const double len = std::hypot(ux, uy);
    if (!(len > 0)) continue;  // an arc of no size has no direction to extend in
    ux /= len;
    uy /= len;
    const double nx = -uy * hw, ny = ux * hw;
    std::vector<DPoint> half{{e.X + nx, e.Y + ny}, {e.X + nx + ux * hw, e.Y + ny + uy * hw},
                             {e.X - nx + ux * hw, e.Y - ny + uy * hw}, {e.X - nx, e.Y - ny}};
    if (box.HeldBy(half)) {
      CoverBox(polys, box);
      break;
    }
    AddPoly(polys, std::move(half));
  }
  return Region::FromPolygons(polys, WINDING, &lim).Intersect(lim);
}

// A wide styled outline: the dashes of `path` (pixel-naming coordinates),
// each drawn as a wide line with the pen's caps, kept to the solid
// outline's pixels.
Region WideDashedOutline(GdiDC& dc, const PenInfo& pen, std::vector<DPoint> path, bool closed, const Region& solid) {
  if (path.size() < 2) return Region();
  for (DPoint& p : path) {
    p.X += 0.5;
    p.Y += 0.5;
  }
  const RECT lim = PenLimit(dc, pen);
  std::vector<std::vector<DPoint>> polys;
  for (const auto& d : DashPathIn(path, closed, pen.Dashes, DashReach(lim, pen)))
    AddWidePolyline(polys, d, false, pen, dc.S.MiterLimit, ClipBox(lim));
  return Region::Combine(Region::FromPolygons(polys, WINDING, &lim).Intersect(lim), solid, RGN_AND);
}

// The stroke of a wide solid pen along an ellipse, row by row: the pixels
// whose centres lie within half the pen's width of the centre line. What
// lies within that distance of a closed convex curve is its filled shape
// grown by the distance (convex) less the shape shrunk by it (convex too, or
// empty), so a row of the stroke is one span less another, and the shrunk
// shape is what the brush fills. The grown shape's edge is the centre line
// moved out along its normals. The shrunk shape's edge is the centre line
// moved in, except where the ellipse bends more tightly than the distance
// (about the ends of its long axis): there the moved curve loops back over
// the axis, and the edge is the point where it crosses the axis.
struct EllipseRing {
  // Rows [Top, Top + Rows.size()): grown shape [0], [1); shrunk shape [2], [3).
  int Top = 0;
  std::vector<std::array<int, 4>> Rows;
  // False when the ellipse is too thin or too large to be worked out so.
  bool Ok = false;
  // Fn(y, left, right) for the stroke's spans.
  template <class Fn>
  void Ring(Fn&& fn) const {
    for (size_t i = 0; i < Rows.size(); ++i) {
      const auto& r = Rows[i];
      const int y = Top + static_cast<int>(i);
      if (r[0] >= r[1]) continue;
      if (r[2] >= r[3]) {
        fn(y, r[0], r[1]);
        continue;
      }
      if (r[0] < std::min(r[2], r[1])) fn(y, r[0], std::min(r[2], r[1]));
      if (std::max(r[3], r[0]) < r[1]) fn(y, std::max(r[3], r[0]), r[1]);
    }
  }
  // Fn(y, left, right) for the spans inside the stroke.
  template <class Fn>
  void Inside(Fn&& fn) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i][2] < Rows[i][3]) fn(Top + static_cast<int>(i), Rows[i][2], Rows[i][3]);
  }
};

// The ring of the ellipse centred on (cx, cy) (pixel edges) with radii ra,
// rb, for a pen reaching hw from it, within the rows and columns of `lim`.
EllipseRing MakeEllipseRing(double cx, double cy, double ra, double rb, double hw, const RECT& lim) {
  EllipseRing ring;
  const double lo = std::min(ra, rb), hi = std::max(ra, rb);
  if (!(lo >= 1) || !(hi < (1 << 27)) || !(hw < (1 << 27))) return ring;
  // Points at equal steps of the ellipse's parameter, close enough that the
  // chords of both moved curves stay within a twentieth of a pixel of them.
  const double bend = hi + hw * (hi / lo) * (hi / lo);
  const double n = 4 * std::ceil(2 * kPi / std::sqrt(0.4 / bend) / 4);
  if (n > (1 << 18)) return ring;
  const double y0 = std::max<double>(lim.Top, std::floor(cy - rb - hw) - 1);
  const double y1 = std::min<double>(lim.Bottom, std::ceil(cy + rb + hw) + 1);
  ring.Ok = true;
  if (y1 <= y0) return ring;
  ring.Top = static_cast<int>(y0);
  ring.Rows.assign(static_cast<size_t>(y1 - y0), {0, 0, 0, 0});
  ShapeWorkDone.Rows += ring.Rows.size();
  // Both shapes are symmetric about the ellipse's axes: a quarter of each
  // outline, from the horizontal axis up to the vertical one (y up, rising
  // all the way, as the outline is convex), gives every row's half width.
  const int q = static_cast<int>(n) / 4;
  std::vector<DPoint> grown, shrunk;
  grown.reserve(static_cast<size_t>(q) + 1);
  shrunk.reserve(static_cast<size_t>(q) + 2);
  const bool inside = hw < lo;  // else nothing lies that far inside
  // Where the moved-in curve loops over an axis, the point it crosses it
  // at: the parameter where its distance across the axis is nought.
  double xc = -1, yc = -1;
  if (inside && ra > rb && hw > rb * rb / ra) {
    const double s2 = std::clamp((hw * ra / rb * (hw * ra / rb) - rb * rb) / (ra * ra - rb * rb), 0.0, 1.0);
    xc = std::sqrt(1 - s2) * (ra * ra - rb * rb) / ra;
  }
  if (inside && rb > ra && hw > ra * ra / rb) {
    const double c2 = std::clamp((hw * rb / ra * (hw * rb / ra) - ra * ra) / (rb * rb - ra * ra), 0.0, 1.0);
    yc = std::sqrt(1 - c2) * (rb * rb - ra * ra) / rb;
  }
  if (xc >= 0) shrunk.push_back({xc, 0});
  for (int i = 0; i <= q; ++i) {
    const double t = kPi / 2 * i / q, c = i == q ? 0 : std::cos(t), s = i == q ? 1 : std::sin(t);
    const double d = hw / std::sqrt(rb * c * rb * c + ra * s * ra * s);
    grown.push_back({(ra + rb * d) * c, (rb + ra * d) * s});
    if (!inside || (i == 0 && xc >= 0) || (i == q && yc >= 0)) continue;
    const double x = (ra - rb * d) * c, y = (rb - ra * d) * s;
    // A point of a loop lies across an axis.
    if (x >= 0 && y >= 0 && (shrunk.empty() || y >= shrunk.back().Y)) shrunk.push_back({x, y});
  }
  if (yc >= 0) shrunk.push_back({0, yc});
  // The half width of a quarter outline at height h above the centre; -1
  // above it.
  auto halfWidth = [](const std::vector<DPoint>& chain, double h) {
    if (chain.empty() || h > chain.back().Y) return -1.0;
    const auto it = std::lower_bound(chain.begin(), chain.end(), h, [](const DPoint& p, double v) { return p.Y < v; });
    if (it == chain.begin()) return it->X;
    const DPoint& a = *(it - 1);
    const DPoint& b = *it;
    return b.Y > a.Y ? a.X + (h - a.Y) * (b.X - a.X) / (b.Y - a.Y) : b.X;
  };
  for (size_t i = 0; i < ring.Rows.size(); ++i) {
    const double h = std::fabs(ring.Top + static_cast<double>(i) + 0.5 - cy);
    auto& row = ring.Rows[i];
    for (size_t k = 0; k < 2; ++k) {
      const double w = halfWidth(k == 0 ? grown : shrunk, h);
      if (w < 0) continue;
      const int l = static_cast<int>(std::max<double>(std::ceil(cx - w - 0.5), lim.Left));
      const int r = static_cast<int>(std::min<double>(std::ceil(cx + w - 0.5), lim.Right));
      if (l < r) row[2 * k] = l, row[2 * k + 1] = r;
    }
  }
  return ring;
}

// Which pixels of an ellipse's stroke belong to an arc of it: those the pen
// reaches from the arc, the stroke cut at each end along the ellipse's
// normal there. Away from the ends the sector's rays from the centre decide
// (they cross the stroke where the normals do); within reach of an end, the
// side of that end's normal line does.
class ArcCut {
 public:
  ArcCut(const Sector& sec, double cx, double cy, double ra, double rb, double hw, bool exact) : Sec(sec) {
    for (int k = 0; k < 2 && exact; ++k) {
      const double a = k == 0 ? sec.Start : sec.Start + sec.Span;
      // The end point by its angle round the centre, and its parameter.
      const double t = std::atan2(ra * std::sin(a), rb * std::cos(a));
      const double px = ra * std::cos(t), py = rb * std::sin(t);
      P[k] = {cx + px, cy - py};
      // The tangent into the arc (counter-clockwise at the start, back at the end).
      double tx = -ra * std::sin(t), ty = -rb * std::cos(t);
      const double tl = std::hypot(tx, ty);
      if (!(tl > 0)) return;
      tx /= tl, ty /= tl;
      T[k] = k == 0 ? DPoint{tx, ty} : DPoint{-tx, -ty};
      // The stroke's width along the ray grows as the ray leans off the normal.
      const double pl = std::hypot(px, py), cosine = pl > 0 ? std::fabs(px * -ty + -py * tx) / pl : 1;
      const double reach = hw / std::max(cosine, 0.05) + 2;
      // Another part of the stroke within reach would be cut wrongly.
      if (reach >= 2 * (std::min(ra, rb) - hw)) return;
      Reach2[k] = reach * reach;
    }
  }
  bool Contains(double x, double y) const {
    bool near[2], side[2];
    for (int k = 0; k < 2; ++k) {
      const double dx = x - P[k].X, dy = y - P[k].Y;
      near[k] = dx * dx + dy * dy <= Reach2[k];
      side[k] = dx * T[k].X + dy * T[k].Y >= 0;
    }
    // Near one end its cut alone bounds the arc there (the other end's ray
    // from the centre may pass close by, across the ellipse).
    if (near[0] && near[1]) return Sec.Span <= kPi ? side[0] && side[1] : side[0] || side[1];
    if (near[0] || near[1]) return near[0] ? side[0] : side[1];
    return Sec.Contains(x, y);
  }

 private:
  Sector Sec;
  DPoint P[2], T[2];
  double Reach2[2] = {-1, -1};
};

// The pixels of the stroke a closed polyline through the ellipse makes, for
// ellipses the ring cannot be worked out for: round joins sweep the pen.
Region EllipsePolylineStroke(GdiDC& dc, const PenInfo& pen, double cx, double cy, double ra, double rb) {
  const double hi = std::max({ra, rb, 1.0});
  const int n = static_cast<int>(std::clamp(std::ceil(2 * kPi / std::sqrt(0.4 / hi)), 8.0, 65536.0));
  std::vector<DPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    pts.push_back({cx + ra * std::cos(t), cy - rb * std::sin(t)});
  }
  PenInfo round = pen;
  round.Join = PS_JOIN_ROUND;
  std::vector<std::vector<DPoint>> polys;
  const RECT lim = PenLimit(dc, pen);
  AddWidePolyline(polys, pts, true, round, dc.S.MiterLimit, ClipBox(lim));
  return Region::UnionOfPolygons(polys, lim);
}

// Spans gathered row by row into a region.
class RowsRegion {
 public:
  RowsRegion(int top, size_t rows) : Top(top), Rows(rows) {}
  void operator()(int y, int l, int r) {
    if (l < r) Rows[static_cast<size_t>(y - Top)].emplace_back(l, r);
  }
  Region Build() const { return Region::FromRowSpans(Top, Rows); }

 private:
  int Top;
  std::vector<std::vector<std::pair<int, int>>> Rows;
};

// Out(y, l, r) for the runs of [l, r) in row y whose pixel centres Keep takes.
template <class Keep, class Fn>
void KeptRuns(int y, int l, int r, const Keep& keep, Fn& out) {
  if (l < r) ShapeWorkDone.Pixels += static_cast<uint64_t>(r - l);
  int start = l;
  for (int x = l; x < r; ++x) {
    if (keep(x + 0.5, y + 0.5)) continue;
    if (start < x) out(y, start, x);
    start = x + 1;
  }
  if (start < r) out(y, start, r);
}

// The pixels inside the ellipse centred on (cx, cy) (pixel edges) with radii
// ra, rb, within the rows of `lim`.
Region CentreLineInside(double cx, double cy, double ra, double rb, const RECT& lim) {
  const int y0 = static_cast<int>(std::max<double>(lim.Top, std::floor(cy - rb) - 1));
  const int y1 = static_cast<int>(std::min<double>(lim.Bottom, std::ceil(cy + rb) + 1));
  if (y1 <= y0 || !(ra > 0) || !(rb > 0)) return Region();
  RowsRegion out(y0, static_cast<size_t>(y1 - y0));
  ShapeWorkDone.Rows += static_cast<uint64_t>(y1 - y0);
  for (int y = y0; y < y1; ++y) {
    const double dy = (y + 0.5 - cy) / rb, q = 1 - dy * dy;
    if (q < 0) continue;
    const double w = ra * std::sqrt(q);
    out(y, static_cast<int>(std::max<double>(std::ceil(cx - w - 0.5), lim.Left)),
        static_cast<int>(std::min<double>(std::ceil(cx + w - 0.5), lim.Right)));
  }
  return out.Build();
}

// The one-pixel outline of the ellipse on `outer` and what it encloses, row
// by row within the rows and columns of `lim`: the outline is the ellipse's
// pixels with a neighbour across or down outside it. Edge(y, l, r) and
// Inside(y, l, r). The rows just above and below `lim` are worked out too, so
// that its first and last rows know their neighbours, and spans are cut to
// its columns: a huge ellipse costs the rows and columns that can show.
template <class EdgeFn, class InsideFn>
void ThinEllipseRows(const RECT& outer, const RECT& lim, EdgeFn& edge, InsideFn& inside) {
  int top = 0;
  std::vector<std::pair<int, int>> rows;  // empty: first >= second
  const RECT around(lim.Left, lim.Top - 1, lim.Right, lim.Bottom + 1);
  Region::EllipseSpans(outer.Left, outer.Top, outer.Right, outer.Bottom, &around, [&](int y, int l, int r) {
    if (rows.empty()) top = y;
    rows.resize(static_cast<size_t>(y - top) + 1, {0, 0});
    rows.back() = {l, r};
  });
  auto cut = [&lim](auto& fn, int y, int l, int r) {
    l = std::max(l, lim.Left);
    r = std::min(r, lim.Right);
    if (l < r) fn(y, l, r);
  };
  const std::pair<int, int> none{0, 0};
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto [l, r] = rows[i];
    const int y = top + static_cast<int>(i);
    if (l >= r || y < lim.Top || y >= lim.Bottom) continue;
    const auto& up = i > 0 ? rows[i - 1] : none;
    const auto& down = i + 1 < rows.size() ? rows[i + 1] : none;
    int il = std::max({l + 1, up.first, down.first}), ir = std::min({r - 1, up.second, down.second});
    if (up.first >= up.second || down.first >= down.second) il = ir = 0;
    if (il >= ir) {
      cut(edge, y, l, r);
      continue;
    }
    cut(inside, y, il, ir);
    cut(edge, y, l, il);
    cut(edge, y, ir, r);
  }
}

}  // namespace gdipaint
}  // namespace

// ---------------------------------------------------------------- GdiDC drawing members

bool GdiDC::MoveTo(int x, int y) {
  S.CurrentPos = POINT(x, y);
  Path.NewFigure = true;
  return true;
}

bool GdiDC::LineTo(int x, int y) {
  if (PathOpen()) {
    PathLines(*this, {TargetPoint(*this, x, y)});
    S.CurrentPos = POINT(x, y);
    return true;
  }
  const PenInfo pen = GetPen(*this);
  DashState dash;
  const bool drawn = Stroke(*this, pen, {TargetPoint(*this, S.CurrentPos.X, S.CurrentPos.Y), TargetPoint(*this, x, y)}, false, dash);
  S.CurrentPos = POINT(x, y);
  return drawn;
}

bool GdiDC::Polyline(const POINT* pts, int count) {
  if (!pts || count < 2) return false;
  const PenInfo pen = GetPen(*this);
  std::vector<DPoint> p;
  for (int i = 0; i < count; ++i) p.push_back(TargetPoint(*this, pts[i].X, pts[i].Y));
  if (PathOpen()) {
    PathFigureOf(*this, p, false);
    return true;
  }
  DashState dash;
  return Stroke(*this, pen, p, false, dash);
}

bool GdiDC::PolylineTo(const POINT* pts, DWORD count) {
  if (!pts || count == 0) return false;
  if (PathOpen()) {
    std::vector<DPoint> p;
    for (DWORD i = 0; i < count; ++i) p.push_back(TargetPoint(*this, pts[i].X, pts[i].Y));
    PathLines(*this, p);
  } else {
    std::vector<POINT> p{S.CurrentPos};
    p.insert(p.end(), pts, pts + count);
    Polyline(p.data(), static_cast<int>(p.size()));
  }
  S.CurrentPos = pts[count - 1];
  return true;
}

bool GdiDC::PolyPolyline(const POINT* pts, const DWORD* counts, DWORD polys) {
  if (!pts || !counts) return false;
  for (DWORD i = 0; i < polys; ++i)
    if (counts[i] < 2) return false;
  size_t k = 0;
  for (DWORD i = 0; i < polys; ++i) {
    Polyline(pts + k, static_cast<int>(counts[i]));
    k += counts[i];
  }
  return true;
}

bool GdiDC::PolyBezier(const POINT* pts, DWORD count, bool to) {
  if (!pts) return false;
  std::vector<DPoint> ctrl;
  if (to) ctrl.push_back({static_cast<double>(S.CurrentPos.X), static_cast<double>(S.CurrentPos.Y)});
  for (DWORD i = 0; i < count; ++i) ctrl.push_back({static_cast<double>(pts[i].X), static_cast<double>(pts[i].Y)});
  if (ctrl.size() < 4 || (ctrl.size() - 1) % 3 != 0) return false;
  const std::vector<DPoint> flat = FlattenBeziers(ctrl);
  if (PathOpen()) {
    const std::vector<DPoint> tp = ToTarget(*this, flat);
    if (to) PathLines(*this, std::vector<DPoint>(tp.begin() + 1, tp.end()));
    else PathFigureOf(*this, tp, false);
    if (to) S.CurrentPos = pts[count - 1];
    return true;
  }
  const PenInfo pen = GetPen(*this);
  DashState dash;
  const bool drawn = Stroke(*this, pen, ToTarget(*this, flat), false, dash);
  if (to) S.CurrentPos = pts[count - 1];
  return drawn;
}

bool GdiDC::PolyPolygon(const POINT* pts, const INT* counts, int polys) {
  if (!pts || !counts || polys <= 0) return false;
  std::vector<std::vector<DPoint>> ps;
  size_t k = 0;
  for (int i = 0; i < polys; ++i) {
    if (counts[i] < 2) return false;
    std::vector<DPoint> p;
    for (int j = 0; j < counts[i]; ++j, ++k) p.push_back(TargetPoint(*this, pts[k].X, pts[k].Y));
    ps.push_back(std::move(p));
  }
  if (PathOpen()) {
    for (const auto& p : ps) PathFigureOf(*this, p, true);
    return true;
  }
  return PolygonShape(*this, ps, S.PolyFillMode);
}

bool GdiDC::Rectangle(int l, int t, int r, int b) {
  if (PathOpen()) {
    PathFigureOf(*this, ToTarget(*this, {{double(l), double(t)}, {double(r), double(t)}, {double(r), double(b)}, {double(l), double(b)}}), true);
    return true;
  }
  if (!AxisAligned()) {
    return PolygonShape(*this, {ToTarget(*this, {{double(l), double(t)}, {double(r - 1), double(t)}, {double(r - 1), double(b - 1)}, {double(l), double(b - 1)}})}, ALTERNATE);
  }
  RECT box;
  if (!TargetBox(*this, l, t, r, b, box)) return false;
  if (box.Right <= box.Left || box.Bottom <= box.Top) return true;
  const PenInfo pen = GetPen(*this);
  if (pen.Null) {
    PaintRegion(*this, Region(RECT(box.Left, box.Top, box.Right - 1, box.Bottom - 1)), CurrentBrush(*this), S.Rop2);
    return true;
  }
  if (pen.Thin && !pen.Dashes.empty()) {
    // Styled outlines walk the frame once round, the pattern running on.
    PaintRegion(*this, Region(RECT(box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1)), CurrentBrush(*this), S.Rop2);
    const int r1 = box.Right - 1, b1 = box.Bottom - 1;
    if (r1 == box.Left || b1 == box.Top) {
      PaintPenRegion(*this, pen, Region(box));
      return true;
    }
    DashState dash;
    StrokeThin(*this, pen, {POINT(box.Left, box.Top), POINT(r1, box.Top), POINT(r1, b1), POINT(box.Left, b1)}, true, dash);
    return true;
  }
  RECT outer, inner;
  PenBoxes(pen, box, outer, inner);
  if (!pen.Thin && pen.Join == PS_JOIN_ROUND && !pen.InsideFrame) {
    // Round corners of a wide pen.
    const std::vector<DPoint> frame{{double(box.Left), double(box.Top)}, {double(box.Right - 1), double(box.Top)},
                                    {double(box.Right - 1), double(box.Bottom - 1)}, {double(box.Left), double(box.Bottom - 1)}};
    if (PaintsPlainly(*this, pen)) {
      // The outline is painted over the fill.
      PaintRegion(*this, Region(RECT(box.Left, box.Top, box.Right - 1, box.Bottom - 1)), CurrentBrush(*this), S.Rop2);
      PaintStrokePieces(*this, pen, WideStrokePieces(*this, pen, frame, true));
      return true;
    }
    const Region stroke = WideStrokeRegion(*this, pen, frame, true);
    // The brush fills what lies inside the frame and off the stroke, so that
    // an even-width pen (one pixel more outside than in) leaves no gap.
    const Region in = Region::Combine(Region(RECT(box.Left, box.Top, box.Right - 1, box.Bottom - 1)), stroke, RGN_DIFF);
    PaintRegion(*this, in, CurrentBrush(*this), S.Rop2);
    PaintPenRegion(*this, pen, Region::Combine(stroke, in, RGN_DIFF));
    return true;
  }
  RegionShape(*this, pen, Region(outer), Region(inner), Region());
  return true;
}

bool GdiDC::RoundRect(int l, int t, int r, int b, int w, int h) {
  if (PathOpen()) {
    // Four quarter ellipses of the corner size, clockwise from the top right.
    const double cw = std::min(std::fabs(w), std::fabs(static_cast<double>(r) - l)),
                 ch = std::min(std::fabs(h), std::fabs(static_cast<double>(b) - t));
    const double L = std::min(l, r), T = std::min(t, b), R = std::max(l, r), B = std::max(t, b);
    std::vector<DPoint> p;
    auto corner = [&](double x0, double y0, double a0) {
      const auto q = EllipsePoints(x0, y0, x0 + cw, y0 + ch, a0, kPi / 2, 16);
      p.insert(p.end(), q.begin(), q.end());
    };
    corner(R - cw, T, 0);
    corner(L, T, kPi / 2);
    corner(L, B - ch, kPi);
    corner(R - cw, B - ch, 3 * kPi / 2);
    PathFigureOf(*this, ToTarget(*this, p), true);
    return true;
  }
  const double sw = std::fabs(w * ScaleX()), sh = std::fabs(h * ScaleY());
  if (!AxisAligned()) {
    // Corner arcs as polygon points.
    const double cw = std::min(std::fabs(w), std::fabs(static_cast<double>(r) - l)) / 2,
                 ch = std::min(std::fabs(h), std::fabs(static_cast<double>(b) - t)) / 2;
    std::vector<DPoint> p;
    auto corner = [&](double cx, double cy, double a0) {
      for (int i = 0; i <= 8; ++i) {
        const double a = a0 + kPi / 2 * i / 8;
        p.push_back({cx + cw * std::cos(a), cy - ch * std::sin(a)});
      }
    };
    corner(r - cw, t + ch, 0);
    corner(l + cw, t + ch, kPi / 2);
    corner(l + cw, b - ch, kPi);
    corner(r - cw, b - ch, 3 * kPi / 2);
    return PolygonShape(*this, {ToTarget(*this, p)}, ALTERNATE);
  }
  RECT box;
  if (!TargetBox(*this, l, t, r, b, box)) return false;
  const PenInfo pen = GetPen(*this);
  const RECT lim = PenLimit(*this, pen);
  const int iw = static_cast<int>(std::min(sw, 1e9)), ih = static_cast<int>(std::min(sh, 1e9));
  if (pen.Null) {
    PaintRegion(*this, Region::RoundRect(box.Left, box.Top, box.Right - 1, box.Bottom - 1, iw, ih, &lim), CurrentBrush(*this), S.Rop2);
    return true;
  }
  RECT outer, inner;
  PenBoxes(pen, box, outer, inner);
  const int ow = iw + (outer.Right - box.Right) * 2, oh = ih + (outer.Bottom - box.Bottom) * 2;
  const RECT rows = pen.Dashes.empty() ? lim : gdipaint::StyledRows(pen, outer, lim);
  const Region full = Region::RoundRect(outer.Left, outer.Top, outer.Right, outer.Bottom, ow, oh, &rows).Intersect(rows);
  Region in = pen.Thin ? Region::Combine(full, Boundary(full), RGN_DIFF)
                       : Region::RoundRect(inner.Left, inner.Top, inner.Right, inner.Bottom, std::max(0, iw - pen.Width),
                                           std::max(0, ih - pen.Width), &rows);
  if (pen.Dashes.empty()) {
    RegionShape(*this, pen, full, in, Region());
    return true;
  }
  // Styled outline: from the middle of the right edge, counter-clockwise.
  PaintRegion(*this, in, CurrentBrush(*this), S.Rop2);
  const Region solid = Region::Combine(full, in, RGN_DIFF);
  if (pen.Thin) {
    DashState dash;
    gdipaint::DashedThinOutline line(*this, pen, dash);
    if (gdipaint::WalkedWhole(outer, lim))
      line.Pixels(gdipaint::OrderAlong(solid, (box.Left + box.Right) / 2.0, (box.Top + box.Bottom) / 2.0, 0, false));
    else
      gdipaint::PlaceRing(line, ConvexRows::RoundRect(outer.Left, outer.Top, outer.Right, outer.Bottom, ow, oh), lim, 0,
                          false, nullptr, false);
    return true;
  }
  double cx, cy, hx, hy;
  gdipaint::PenCentreEllipse(pen, outer, cx, cy, hx, hy);
  const double rx = std::clamp(ow / 2.0 - pen.Width / 2.0, 0.0, std::max(0.0, hx)),
               ry = std::clamp(oh / 2.0 - pen.Width / 2.0, 0.0, std::max(0.0, hy));
  std::vector<DPoint> path{{cx + hx, cy}};
  const DPoint corners[4] = {{cx + hx - rx, cy - hy + ry}, {cx - hx + rx, cy - hy + ry}, {cx - hx + rx, cy + hy - ry},
                             {cx + hx - rx, cy + hy - ry}};
  for (int k = 0; k < 4; ++k) {
    const auto arc = gdipaint::PolarArcPath(corners[k].X, corners[k].Y, rx, ry, k * kPi / 2, kPi / 2);
    path.insert(path.end(), arc.begin(), arc.end());
  }
  PaintPenRegion(*this, pen, gdipaint::WideDashedOutline(*this, pen, path, true, solid));
  return true;
}

bool GdiDC::Ellipse(int l, int t, int r, int b) {
  if (PathOpen()) {
    auto p = EllipsePoints(l, t, r, b, 0, 2 * kPi, 64);
    p.pop_back();
    PathFigureOf(*this, ToTarget(*this, p), true);
    return true;
  }
  if (!AxisAligned()) {
    auto p = EllipsePoints(l, t, r, b, 0, 2 * kPi, 64);
    p.pop_back();
    return PolygonShape(*this, {ToTarget(*this, p)}, ALTERNATE);
  }
  RECT box;
  if (!TargetBox(*this, l, t, r, b, box)) return false;
  const PenInfo pen = GetPen(*this);
  const RECT lim = PenLimit(*this, pen);
  if (pen.Null) {
    PaintRegion(*this, Region::Ellipse(box.Left, box.Top, box.Right - 1, box.Bottom - 1, &lim), CurrentBrush(*this), S.Rop2);
    return true;
  }
  RECT outer, inner;
  PenBoxes(pen, box, outer, inner);
  if (!pen.Dashes.empty() && pen.Thin) {
    const RECT rows = gdipaint::StyledRows(pen, outer, lim);
    const Region full = Region::Ellipse(outer.Left, outer.Top, outer.Right, outer.Bottom, &rows).Intersect(rows);
    const Region in = Region::Combine(full, Boundary(full), RGN_DIFF);
    PaintRegion(*this, in, CurrentBrush(*this), S.Rop2);
    // From the rightmost point round in the arc direction.
    DashState dash;
    gdipaint::DashedThinOutline line(*this, pen, dash);
    const bool cw = S.ArcDirection == AD_CLOCKWISE;
    if (gdipaint::WalkedWhole(outer, lim))
      line.Pixels(gdipaint::OrderAlong(Region::Combine(full, in, RGN_DIFF), (box.Left + box.Right) / 2.0,
                                       (box.Top + box.Bottom) / 2.0, 0, cw));
    else
      gdipaint::PlaceRing(line, ConvexRows::Ellipse(outer.Left, outer.Top, outer.Right, outer.Bottom), lim, 0, cw, nullptr,
                          false);
    return true;
  }
  const bool plain = PaintsPlainly(*this, pen);
  if (pen.Thin) {
    if (plain) {
      // Straight into the target, row by row.
      const SpanPainter brush(*this, CurrentBrush(*this)), ink(*this, SolidPaint(*Target(), pen.Color));
      gdipaint::ThinEllipseRows(outer, lim, ink, brush);
      return true;
    }
    const Region full = Region::Ellipse(outer.Left, outer.Top, outer.Right, outer.Bottom, &lim).Intersect(lim);
    RegionShape(*this, pen, full, Region::Combine(full, Boundary(full), RGN_DIFF), Region());
    return true;
  }
  // A wide pen strokes the ellipse through the middle of its outline pixels.
  double cx, cy, ra, rb;
  gdipaint::PenCentreEllipse(pen, outer, cx, cy, ra, rb);
  cx += 0.5, cy += 0.5;
  const gdipaint::EllipseRing ring = gdipaint::MakeEllipseRing(cx, cy, ra, rb, pen.Width / 2.0, lim);
  if (plain && ring.Ok) {
    const SpanPainter brush(*this, CurrentBrush(*this)), ink(*this, SolidPaint(*Target(), pen.Color));
    ring.Inside(brush);
    ring.Ring(ink);
    return true;
  }
  Region inside, stroke;
  if (ring.Ok) {
    gdipaint::RowsRegion in(ring.Top, ring.Rows.size()), on(ring.Top, ring.Rows.size());
    ring.Inside(in);
    ring.Ring(on);
    inside = in.Build(), stroke = on.Build();
  } else {
    stroke = gdipaint::EllipsePolylineStroke(*this, pen, cx, cy, ra, rb);
    inside = Region::Combine(gdipaint::CentreLineInside(cx, cy, ra, rb, lim), stroke, RGN_DIFF);
  }
  PaintRegion(*this, inside, CurrentBrush(*this), S.Rop2);
  if (pen.Dashes.empty()) {
    PaintPenRegion(*this, pen, stroke);
    return true;
  }
  // Dashes laid along the middle line, from the rightmost point round in the
  // arc direction, keep to the solid stroke's pixels.
  const bool cw = S.ArcDirection == AD_CLOCKWISE;
  auto path = gdipaint::PolarArcPath(cx - 0.5, cy - 0.5, ra, rb, 0, cw ? -2 * kPi : 2 * kPi);
  path.pop_back();
  PaintPenRegion(*this, pen, gdipaint::WideDashedOutline(*this, pen, path, true, stroke));
  return true;
}

bool GdiDC::ArcShape(int kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  const bool clockwise = S.ArcDirection == AD_CLOCKWISE;
  const PenInfo pen = GetPen(*this);
  if (PathOpen()) {
    auto p = ArcPoints(*this, l, t, r, b, xs, ys, xe, ye);
    if (kind == 3) p.push_back({(static_cast<double>(l) + r) / 2.0, (static_cast<double>(t) + b) / 2.0});
    const auto tp = ToTarget(*this, p);
    if (kind == 1) {
      PathLines(*this, tp);
      double ex, ey;
      ToLogical(tp.back().X - DeviceOrigin.X, tp.back().Y - DeviceOrigin.Y, ex, ey);
      S.CurrentPos = POINT(static_cast<int>(std::lround(ex)), static_cast<int>(std::lround(ey)));
    } else {
      PathFigureOf(*this, tp, kind >= 2);
    }
    return true;
  }
  if (!AxisAligned()) {
    // Through polygon points in logical space.
    auto p = ArcPoints(*this, l, t, r, b, xs, ys, xe, ye);
    if (kind == 3) p.push_back({(static_cast<double>(l) + r) / 2.0, (static_cast<double>(t) + b) / 2.0});
    auto tp = ToTarget(*this, p);
    if (kind <= 1) {
      DashState dash;
      if (kind == 1) {
        tp.insert(tp.begin(), TargetPoint(*this, S.CurrentPos.X, S.CurrentPos.Y));
        double ex, ey;
        ToLogical(tp.back().X - DeviceOrigin.X, tp.back().Y - DeviceOrigin.Y, ex, ey);
        S.CurrentPos = POINT(static_cast<int>(std::lround(ex)), static_cast<int>(std::lround(ey)));
      }
      return Stroke(*this, pen, tp, false, dash);
    }
    return PolygonShape(*this, {tp}, ALTERNATE);
  }
  RECT box;
  if (!TargetBox(*this, l, t, r, b, box)) return false;
  if (box.Right <= box.Left || box.Bottom <= box.Top) return true;
  // Radial points name pixels: their rays start from the pixel centres' frame.
  DPoint ps = TargetPoint(*this, xs, ys), pe = TargetPoint(*this, xe, ye);
  ps.X += 0.5;
  ps.Y += 0.5;
  pe.X += 0.5;
  pe.Y += 0.5;
  const Sector sec = MakeSector(box, ps, pe, clockwise);
  auto inSector = [&sec](int x, int y) { return sec.Contains(x + 0.5, y + 0.5); };
  const POINT startPt = OnEllipse(box, ps), endPt = OnEllipse(box, pe);
  // A styled outline's pattern runs on from the ArcTo line into the arc.
  DashState dash;
  if (kind == 1) {
    // ArcTo: a line from the current position to the arc's start first.
    Stroke(*this, pen, {TargetPoint(*this, S.CurrentPos.X, S.CurrentPos.Y), DPoint{double(startPt.X), double(startPt.Y)}},
           false, dash);
    double ex, ey;
    ToLogical(endPt.X - DeviceOrigin.X, endPt.Y - DeviceOrigin.Y, ex, ey);
    S.CurrentPos = POINT(static_cast<int>(std::lround(ex)), static_cast<int>(std::lround(ey)));
  }
  RECT outer, inner;
  PenBoxes(pen, box, outer, inner);
  const RECT lim = PenLimit(*this, pen);
  const bool styled = !pen.Null && !pen.Dashes.empty();
  const RECT rows = styled ? gdipaint::StyledRows(pen, outer, lim) : lim;
  auto sectorHolds = [&sec](double x, double y) { return sec.Contains(x, y); };
  // A wide solid pen strokes the arc through the middle of the ellipse's
  // outline pixels: its ring is the ellipse's stroke cut along the normals
  // at the arc's ends.
  const bool swept = !pen.Null && !pen.Thin;
  double ecx = 0, ecy = 0, era = 0, erb = 0;
  gdipaint::EllipseRing swath;
  if (swept) {
    gdipaint::PenCentreEllipse(pen, outer, ecx, ecy, era, erb);
    ecx += 0.5, ecy += 0.5;
    swath = gdipaint::MakeEllipseRing(ecx, ecy, era, erb, pen.Width / 2.0, lim);
  }
  const gdipaint::ArcCut cut(sec, ecx, ecy, era, erb, pen.Width / 2.0, swath.Ok);
  auto cutHolds = [&cut](double x, double y) { return cut.Contains(x, y); };
  if (kind <= 1 && PaintsPlainly(*this, pen)) {
    // Straight into the target, row by row.
    const SpanPainter ink(*this, SolidPaint(*Target(), pen.Color));
    if (pen.Thin) {
      auto edge = [&](int y, int l, int r) { gdipaint::KeptRuns(y, l, r, sectorHolds, ink); };
      auto inside = [](int, int, int) {};
      gdipaint::ThinEllipseRows(outer, lim, edge, inside);
      return true;
    }
    if (swath.Ok) {
      swath.Ring([&](int y, int l, int r) { gdipaint::KeptRuns(y, l, r, cutHolds, ink); });
      PaintPenRegion(*this, pen, gdipaint::ArcCaps(*this, pen, outer, sec.Start, sec.Span));
      return true;
    }
  }
  Region full, ring, outline;
  if (!swept) {
    full = Region::Ellipse(outer.Left, outer.Top, outer.Right, outer.Bottom, &rows).Intersect(rows);
    ring = pen.Null ? Region()
           : pen.Thin ? Boundary(full)
                      : Region::Combine(full, Region::Ellipse(inner.Left, inner.Top, inner.Right, inner.Bottom, &rows), RGN_DIFF);
    outline = FilterRegion(ring, inSector);
  } else if (swath.Ok) {
    gdipaint::RowsRegion kept(swath.Top, swath.Rows.size());
    swath.Ring([&](int y, int l, int r) { gdipaint::KeptRuns(y, l, r, cutHolds, kept); });
    outline = kept.Build();
  } else {
    outline = FilterRegion(gdipaint::EllipsePolylineStroke(*this, pen, ecx, ecy, era, erb), inSector);
  }
  // An open arc ends as its pen's caps ask.
  if (kind <= 1) outline = Region::Combine(outline, gdipaint::ArcCaps(*this, pen, outer, sec.Start, sec.Span), RGN_OR);
  const DPoint c{(box.Left + box.Right) / 2.0, (box.Top + box.Bottom) / 2.0};
  const POINT cp(static_cast<int>(std::floor(c.X - 0.5 + 0.5)), static_cast<int>(std::floor(c.Y - 0.5 + 0.5)));
  // A styled outline in drawing order: the arc from its start point, then
  // the chord back to the start, or the radii through the centre.
  auto paintStyled = [&](const Region& solid) {
    const double from = clockwise ? sec.Start + sec.Span : sec.Start;
    if (pen.Thin) {
      gdipaint::DashedThinOutline line(*this, pen, dash);
      if (gdipaint::WalkedWhole(outer, lim))
        line.Pixels(gdipaint::OrderAlong(FilterRegion(ring, inSector), sec.Cx, sec.Cy, from, clockwise));
      else
        gdipaint::PlaceRing(line, ConvexRows::Ellipse(outer.Left, outer.Top, outer.Right, outer.Bottom), lim, from,
                            clockwise, &sec, kind >= 2);
      if (kind == 2) {
        line.Line(startPt, endPt, true);
      } else if (kind == 3) {
        line.Line(cp, endPt, true);
        line.Line(cp, startPt, false);
      }
      return;
    }
    double cx, cy, ra, rb;
    gdipaint::PenCentreEllipse(pen, outer, cx, cy, ra, rb);
    auto path = gdipaint::PolarArcPath(cx, cy, ra, rb, from, clockwise ? -sec.Span : sec.Span);
    if (kind == 3) path.push_back({c.X - 0.5, c.Y - 0.5});
    PaintPenRegion(*this, pen, gdipaint::WideDashedOutline(*this, pen, path, kind >= 2, solid));
  };
  if (kind <= 1) {
    if (styled) paintStyled(outline);
    else PaintPenRegion(*this, pen, outline);
    return true;
  }
  Region area;
  // What the brush may fill: without a pen the ellipse a pixel narrower and
  // lower; under a wide solid pen what the stroke's middle line encloses.
  const Region body = pen.Null  ? Region::Ellipse(box.Left, box.Top, box.Right - 1, box.Bottom - 1, &lim).Intersect(lim)
                      : swept   ? gdipaint::CentreLineInside(ecx, ecy, era, erb, lim)
                      : styled ? full.Intersect(lim)
                                : full;
  if (kind == 3) {
    area = FilterRegion(body, inSector);
  } else {
    // Chord: the side of the chord line away from the centre... the arc's side.
    const double ax = startPt.X + 0.5, ay = startPt.Y + 0.5, bx = endPt.X + 0.5, by = endPt.Y + 0.5;
    auto side = [=](double x, double y) { return (bx - ax) * (y - ay) - (by - ay) * (x - ax); };
    // A point in the middle of the arc tells which side to keep.
    const double mid = sec.Start + sec.Span / 2;
    const double mx = c.X + std::cos(mid) * (box.Right - box.Left) / 2, my = c.Y - std::sin(mid) * (box.Bottom - box.Top) / 2;
    const double keep = side(mx, my);
    area = FilterRegion(body, [&](int x, int y) {
      const double s = side(x + 0.5, y + 0.5);
      return keep >= 0 ? s >= 0 : s <= 0;
    });
  }
  if (!pen.Null) {
    // Straight edges of the outline.
    Region lines;
    if (pen.Thin) {
      if (kind == 3) {
        lines = Region::Combine(ThinLineRegion(cp, startPt, true, lim), ThinLineRegion(cp, endPt, true, lim), RGN_OR);
      } else {
        lines = ThinLineRegion(startPt, endPt, true, lim);
      }
    } else {
      std::vector<DPoint> path;
      if (kind == 3) path = {{double(startPt.X), double(startPt.Y)}, {c.X - 0.5, c.Y - 0.5}, {double(endPt.X), double(endPt.Y)}};
      else path = {{double(startPt.X), double(startPt.Y)}, {double(endPt.X), double(endPt.Y)}};
      lines = WideStrokeRegion(*this, pen, path, false);
    }
    outline = Region::Combine(outline, lines, RGN_OR);
    area = Region::Combine(area, outline, RGN_DIFF);
  }
  PaintRegion(*this, area, CurrentBrush(*this), S.Rop2);
  if (styled) paintStyled(outline);
  else if (!pen.Null) PaintPenRegion(*this, pen, outline);
  return true;
}

namespace {

Region LogicalToTargetRegion(GdiDC& dc, const Region& logicalIn) {
  constexpr int kMax = 1 << 28;
  const Region logical = logicalIn.Intersect(RECT(-kMax, -kMax, kMax, kMax));
  if (dc.AxisAligned()) {
    std::vector<RECT> rects;
    rects.reserve(logical.Rects.size());
    const bool plain = dc.S.MapMode == MM_TEXT && dc.S.GraphicsMode != GM_ADVANCED && !dc.S.HasBase;
    if (plain) {
      Region r = logical;
      r.Offset(dc.S.ViewportOrg.X - dc.S.WindowOrg.X + dc.DeviceOrigin.X,
               dc.S.ViewportOrg.Y - dc.S.WindowOrg.Y + dc.DeviceOrigin.Y);
      return r;
    }
    for (const RECT& rc : logical.Rects) {
      const POINT a = ClippedCorner(TargetPoint(dc, rc.Left, rc.Top)), b = ClippedCorner(TargetPoint(dc, rc.Right, rc.Bottom));
      rects.push_back(RECT(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)));
    }
    return Region::FromRects(rects);
  }
  std::vector<std::vector<DPoint>> polys;
  for (const RECT& rc : logical.Rects)
    polys.push_back(ToTarget(dc, {{double(rc.Left), double(rc.Top)}, {double(rc.Right), double(rc.Top)},
                                  {double(rc.Right), double(rc.Bottom)}, {double(rc.Left), double(rc.Bottom)}}));
  return Region::FromPolygons(polys, WINDING);
}

}  // namespace

bool GdiDC::FillRect(const RECT& rc, const BrushPtr& brush) {
  PixelBuffer* t = Target();
  if (!t || !brush) return false;
  PaintRegion(*this, LogicalToTargetRegion(*this, Region(rc)), RealizeBrush(*this, brush.get(), *t), R2_COPYPEN);
  return true;
}

bool GdiDC::FillRegion(const Region& logicalRgn, const BrushPtr& brush, int rop2) {
  PixelBuffer* t = Target();
  if (!t) return false;
  const Region r = LogicalToTargetRegion(*this, logicalRgn);
  if (rop2 == R2_NOT) {
    BrushPaint none = SolidPaint(*t, 0);
    PaintRegion(*this, r, none, R2_NOT);
    return true;
  }
  if (!brush) return false;
  PaintRegion(*this, r, RealizeBrush(*this, brush.get(), *t), rop2);
  return true;
}

COLORREF GdiDC::SetPixel(int x, int y, COLORREF color) {
  PixelBuffer* t = Target();
  if (!t) return CLR_INVALID;
  POINT p;
  if (!BoxPoint(TargetPoint(*this, x, y), p) || !DrawClip().Contains(p.X, p.Y)) return CLR_INVALID;
  const uint32_t v = EncodeColor(*t, color);
  WritePixel(*t, p.X, p.Y, v);
  return DecodePixel(*t, v);
}

bool GdiDC::PathCall(PathOp op, int mode) {
  switch (op) {
    case PathOp::Begin:
      Path = DCPath();
      Path.Open = true;
      return true;
    case PathOp::End:
      if (!Path.Open) return false;
      Path.Open = false;
      Path.Closed = true;
      return true;
    case PathOp::CloseFigure:
      if (!Path.Open) return false;
      if (!Path.Figures.empty() && !Path.Figures.back().Closed) Path.Figures.back().Closed = true;
      Path.NewFigure = true;
      return true;
    case PathOp::Abort:
      Path = DCPath();
      return true;
    case PathOp::Flatten:
      // Béziers and arcs are flattened as they are added.
      return Path.Closed;
    default: break;
  }
  if (!Path.Closed) return false;
  const DCPath path = std::move(Path);
  Path = DCPath();
  const auto polys = PathPolygons(path);
  if (op == PathOp::SelectClip) {
    if (mode < RGN_AND || mode > RGN_COPY) return false;
    Region r = Region::FromPolygons(polys, S.PolyFillMode);
    r.Offset(-DeviceOrigin.X, -DeviceOrigin.Y);
    if (mode == RGN_COPY || !S.Clip) {
      PixelBuffer* t = Target();
      const Region surface = t ? Region(RECT(-DeviceOrigin.X, -DeviceOrigin.Y, t->Width - DeviceOrigin.X, t->Height - DeviceOrigin.Y))
                               : Region(RECT(-(1 << 27), -(1 << 27), 1 << 27, 1 << 27));
      S.Clip = mode == RGN_COPY ? r : Region::Combine(surface, r, mode);
    } else {
      S.Clip = Region::Combine(*S.Clip, r, mode);
    }
    InvalidateClip();
    return true;
  }
  if (!Target()) return true;
  const PenInfo pen = GetPen(*this);
  if (op == PathOp::Fill || op == PathOp::StrokeAndFill) {
    const RECT lim = DrawLimit(*this, 2);
    PaintRegion(*this, Region::FromPolygons(polys, S.PolyFillMode, &lim).Intersect(lim), CurrentBrush(*this), S.Rop2);
  }
  if (op == PathOp::Stroke || op == PathOp::StrokeAndFill) {
    // Each figure starts the dash pattern afresh.
    for (const PathFigure& f : path.Figures) {
      DashState dash;
      Stroke(*this, pen, f.Pts, f.Closed, dash);
    }
  }
  return true;
}

bool GdiDC::FloodFill(int x, int y, COLORREF color, UINT type) {
  PixelBuffer* t = Target();
  if (!t || (type != FLOODFILLBORDER && type != FLOODFILLSURFACE)) return false;
  POINT p;
  if (!BoxPoint(TargetPoint(*this, x, y), p)) return false;
  const Region& clip = DrawClip();
  if (!clip.Contains(p.X, p.Y)) return false;
  const uint32_t mask = ValueMask(*t);
  const uint32_t ref = EncodeColor(*t, color) & mask;
  // 32-bit pixels compare by colour, not by their alpha byte.
  const uint32_t cmpMask = t->BitCount == 32 ? 0x00FFFFFFu & mask : mask;
  auto fillable = [&](int px, int py) {
    const uint32_t v = ReadPixel(*t, px, py) & cmpMask;
    return type == FLOODFILLSURFACE ? v == (ref & cmpMask) : v != (ref & cmpMask);
  };
  if (!fillable(p.X, p.Y)) return false;
  const RECT box = clip.Box();
  const int w = box.Right - box.Left, h = box.Bottom - box.Top;
  std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
  std::vector<std::vector<std::pair<int, int>>> rows(static_cast<size_t>(h));
  std::vector<POINT> stack{p};
  auto ok = [&](int px, int py) {
    if (px < box.Left || px >= box.Right || py < box.Top || py >= box.Bottom) return false;
    if (seen[static_cast<size_t>(py - box.Top) * w + (px - box.Left)]) return false;
    return clip.Contains(px, py) && fillable(px, py);
  };
  while (!stack.empty()) {
    const POINT s = stack.back();
    stack.pop_back();
    if (!ok(s.X, s.Y)) continue;
    int x0 = s.X, x1 = s.X;
    while (ok(x0 - 1, s.Y)) --x0;
    while (ok(x1 + 1, s.Y)) ++x1;
    for (int k = x0; k <= x1; ++k) seen[static_cast<size_t>(s.Y - box.Top) * w + (k - box.Left)] = 1;
    rows[static_cast<size_t>(s.Y - box.Top)].emplace_back(x0, x1 + 1);
    for (int dy : {-1, 1}) {
      const int ny = s.Y + dy;
      for (int k = x0; k <= x1; ++k)
        if (ok(k, ny) && (k == x0 || !ok(k - 1, ny))) stack.push_back(POINT(k, ny));
    }
  }
  PaintRegion(*this, Region::FromRowSpans(box.Top, rows), CurrentBrush(*this), R2_COPYPEN);
  return true;
}

}  // namespace gdi

using namespace gdi;

// ---------------------------------------------------------------- API

#define VELMORA_PAINT_DC(fail) \
  DCPtr dc = LookupDC(hdc);    \
  if (!dc) return fail;

BOOL LineTo(HDC hdc, int x, int y) {
  VELMORA_PAINT_DC(FALSE)
  return dc->LineTo(x, y) ? TRUE : FALSE;
}
BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  VELMORA_PAINT_DC(FALSE)
  return dc->Polyline(pts, count) ? TRUE : FALSE;
}
BOOL PolylineTo(HDC hdc, const POINT* pts, DWORD count) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PolylineTo(pts, count) ? TRUE : FALSE;
}
BOOL PolyPolyline(HDC hdc, const POINT* pts, const DWORD* counts, DWORD polys) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PolyPolyline(pts, counts, polys) ? TRUE : FALSE;
}
BOOL PolyBezier(HDC hdc, const POINT* pts, DWORD count) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PolyBezier(pts, count, false) ? TRUE : FALSE;
}
BOOL PolyBezierTo(HDC hdc, const POINT* pts, DWORD count) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PolyBezier(pts, count, true) ? TRUE : FALSE;
}
BOOL Polygon(HDC hdc, const POINT* pts, int count) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PolyPolygon(pts, &count, 1) ? TRUE : FALSE;
}
BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polys) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PolyPolygon(pts, counts, polys) ? TRUE : FALSE;
}
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  VELMORA_PAINT_DC(FALSE)
  return dc->Rectangle(left, top, right, bottom) ? TRUE : FALSE;
}
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  VELMORA_PAINT_DC(FALSE)
  return dc->RoundRect(left, top, right, bottom, width, height) ? TRUE : FALSE;
}
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  VELMORA_PAINT_DC(FALSE)
  return dc->Ellipse(left, top, right, bottom) ? TRUE : FALSE;
}
BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  VELMORA_PAINT_DC(FALSE)
  return dc->ArcShape(0, l, t, r, b, xs, ys, xe, ye) ? TRUE : FALSE;
}
BOOL ArcTo(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  VELMORA_PAINT_DC(FALSE)
  return dc->ArcShape(1, l, t, r, b, xs, ys, xe, ye) ? TRUE : FALSE;
}
BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  VELMORA_PAINT_DC(FALSE)
  return dc->ArcShape(2, l, t, r, b, xs, ys, xe, ye) ? TRUE : FALSE;
}
BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  VELMORA_PAINT_DC(FALSE)
  return dc->ArcShape(3, l, t, r, b, xs, ys, xe, ye) ? TRUE : FALSE;
}
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  VELMORA_PAINT_DC(0)
  if (!rc) return 0;
  // A system colour index plus one stands for that colour's brush.
  auto b = Lookup<GdiBrush>(brush);
  if (!b) {
    const intptr_t idx = reinterpret_cast<intptr_t>(brush) - 1;
    if (idx >= 0 && idx <= COLOR_ENDCOLORS) b = Lookup<GdiBrush>(GetSysColorBrush(static_cast<int>(idx)));
  }
  if (!b) return 0;
  return dc->FillRect(Region::Normalized(*rc), b) ? 1 : 0;
}
int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  VELMORA_PAINT_DC(0)
  auto b = Lookup<GdiBrush>(brush);
  if (!rc || !b) return 0;
  const RECT r = Region::Normalized(*rc);
  const Region outer(r);
  const Region inner(RECT(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
  dc->FillRegion(Region::Combine(outer, inner, RGN_DIFF), b, R2_COPYPEN);
  return 1;
}
BOOL InvertRect(HDC hdc, const RECT* rc) {
  VELMORA_PAINT_DC(FALSE)
  if (!rc) return FALSE;
  return dc->FillRegion(Region(Region::Normalized(*rc)), nullptr, R2_NOT) ? TRUE : FALSE;
}
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  VELMORA_PAINT_DC(CLR_INVALID)
  return dc->SetPixel(x, y, color);
}
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
  VELMORA_PAINT_DC(FALSE)
  return dc->SetPixel(x, y, color) != CLR_INVALID ? TRUE : FALSE;
}
COLORREF GetPixel(HDC hdc, int x, int y) {
  VELMORA_PAINT_DC(CLR_INVALID)
  PixelBuffer* t = dc->Target();
  if (!t) return CLR_INVALID;
  POINT p = dc->ToDevice(x, y);
  p.X += dc->DeviceOrigin.X;
  p.Y += dc->DeviceOrigin.Y;
  if (!dc->DrawClip().Contains(p.X, p.Y)) return CLR_INVALID;
  return DecodePixel(*t, ReadPixel(*t, p.X, p.Y));
}
BOOL LineDDA(int xStart, int yStart, int xEnd, int yEnd, LINEDDAPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  WalkLine(xStart, yStart, xEnd, yEnd, [&](int x, int y) { proc(x, y, data); });
  return TRUE;
}
BOOL FloodFill(HDC hdc, int x, int y, COLORREF color) {
  VELMORA_PAINT_DC(FALSE)
  return dc->FloodFill(x, y, color, FLOODFILLBORDER) ? TRUE : FALSE;
}
BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type) {
  VELMORA_PAINT_DC(FALSE)
  return dc->FloodFill(x, y, color, type) ? TRUE : FALSE;
}
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  VELMORA_PAINT_DC(FALSE)
  auto r = Lookup<GdiRegion>(rgn);
  auto b = Lookup<GdiBrush>(brush);
  if (!r || !b) return FALSE;
  return dc->FillRegion(r->Rgn, b, R2_COPYPEN) ? TRUE : FALSE;
}
BOOL PaintRgn(HDC hdc, HRGN rgn) {
  VELMORA_PAINT_DC(FALSE)
  auto r = Lookup<GdiRegion>(rgn);
  if (!r) return FALSE;
  return dc->FillRegion(r->Rgn, dc->S.BrushObj, dc->S.Rop2) ? TRUE : FALSE;
}
BOOL InvertRgn(HDC hdc, HRGN rgn) {
  VELMORA_PAINT_DC(FALSE)
  auto r = Lookup<GdiRegion>(rgn);
  if (!r) return FALSE;
  return dc->FillRegion(r->Rgn, nullptr, R2_NOT) ? TRUE : FALSE;
}
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h) {
  VELMORA_PAINT_DC(FALSE)
  auto r = Lookup<GdiRegion>(rgn);
  auto b = Lookup<GdiBrush>(brush);
  if (!r || !b || w < 0 || h < 0) return FALSE;
  // The frame: pixels of the region within w across or h down of its edge.
  const Region inner = Erode(Erode(r->Rgn, std::min(w, 1 << 28), 0), 0, std::min(h, 1 << 28));
  return dc->FillRegion(Region::Combine(r->Rgn, inner, RGN_DIFF), b, R2_COPYPEN) ? TRUE : FALSE;
}

BOOL BeginPath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::Begin, 0) ? TRUE : FALSE;
}
BOOL EndPath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::End, 0) ? TRUE : FALSE;
}
BOOL CloseFigure(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::CloseFigure, 0) ? TRUE : FALSE;
}
BOOL AbortPath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::Abort, 0) ? TRUE : FALSE;
}
BOOL FlattenPath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::Flatten, 0) ? TRUE : FALSE;
}
BOOL FillPath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::Fill, 0) ? TRUE : FALSE;
}
BOOL StrokePath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::Stroke, 0) ? TRUE : FALSE;
}
BOOL StrokeAndFillPath(HDC hdc) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::StrokeAndFill, 0) ? TRUE : FALSE;
}
BOOL SelectClipPath(HDC hdc, int mode) {
  VELMORA_PAINT_DC(FALSE)
  return dc->PathCall(PathOp::SelectClip, mode) ? TRUE : FALSE;
}

#undef VELMORA_PAINT_DC
