#pragma once
// The vector view and cairo drawing the same objects: a plain description of
// an object, our view made from a list of them, cairo's drawing of them, and
// the pixel comparisons of the two (the drawing tests and the cairo
// benchmark share them).
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/vect/ievect.h"

namespace vect_cairo {

constexpr int kTextPx = 24;

// One object of the scene, in bitmap coordinates.
struct Shape {
  TIEVObjectKind Kind = iekLINE;
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  int Width = 1;
  TColor Pen = 0, Brush = 0xFFFFFF;
  bool Filled = false;
  uint8_t EndShape = 0;
  double ArcStart = 0, ArcEnd = 0;
  std::vector<TPoint> Points;
  std::string Text;
  int Transparency = 255;
};

// ---------------------------------------------------------------------------
// Our side

// Adds the shapes to V, moved by (-OX, -OY); Transparent keeps their
// transparency, otherwise all are opaque.
inline void AddShapes(TPictorVect& V, const std::vector<const Shape*>& Shapes, int OX, int OY, bool Transparent) {
  for (const Shape* s : Shapes) {
    const int32_t h = V.AddNewObject();
    V.SetObjKind(h, s->Kind);
    TIEVObjectRec* o = V.GetObj(h);
    if (s->Kind == iekPOLYLINE) {
      std::vector<TPoint> pts;
      for (const TPoint& p : s->Points) pts.push_back(TPoint(p.X - OX, p.Y - OY));
      V.SetObjPolylinePoints(h, pts);
    } else {
      V.SetObjRect(h, TRect(s->X1 - OX, s->Y1 - OY, s->X2 - OX, s->Y2 - OY));
    }
    o->PenColor = s->Pen;
    o->PenWidth = s->Width;
    o->BrushColor = s->Brush;
    o->BrushStyle = s->Filled ? bsSolid : bsClear;
    o->EndShape = s->EndShape;
    o->ArcStart = s->ArcStart, o->ArcEnd = s->ArcEnd;
    o->Transparency = Transparent ? s->Transparency : 255;
    if (s->Kind == iekTEXT) {
      LOGFONT lf;
      lf.lfHeight = -kTextPx;
      lf.lfWeight = 400;
      std::strcpy(lf.lfFaceName, "Liberation Sans");
      o->Font = lf;
      o->Text = s->Text;
      o->PenStyle = psClear;  // the glyphs only, no box outline
      o->BrushStyle = bsClear;
    }
  }
}

// ---------------------------------------------------------------------------
// cairo's side

// Liberation Sans's regular file (the one our platform draws "Liberation
// Sans" and "Arial" with), opened by FreeType.
struct Font {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  cairo_font_face_t* Cairo = nullptr;
  Font() {
    for (const char* dir : {"/usr/share/fonts/truetype/liberation2/", "/usr/share/fonts/truetype/liberation/"}) {
      FontFile = std::string(dir) + "LiberationSans-Regular.ttf";
      if (FILE* f = std::fopen(FontFile.c_str(), "rb")) {
        std::fclose(f);
        break;
      }
    }
    if (FT_Init_FreeType(&Library) != 0 || FT_New_Face(Library, FontFile.c_str(), 0, &Face) != 0) {
      std::fprintf(stderr, "cannot open the font file '%s'\n", FontFile.c_str());
      std::abort();
    }
    Cairo = cairo_ft_font_face_create_for_ft_face(Face, 0);
  }
  std::string FontFile;
};

inline cairo_font_face_t* TheFont() {
  static Font f;
  return f.Cairo;
}

inline void Source(cairo_t* cr, TColor C) {
  const uint32_t c = uint32_t(C);
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// Fills the current path with the brush (when filled) and strokes it with the
// pen. Pixel centres are at +0.5.
inline void FillStroke(cairo_t* cr, const Shape& s, bool Filled) {
  if (Filled) {
    Source(cr, s.Brush);
    cairo_fill_preserve(cr);
  }
  Source(cr, s.Pen);
  cairo_set_line_width(cr, s.Width);
  cairo_stroke(cr);
}

// The corners of the arrow head our view draws, in the coordinates of the
// pixels they name: tip at the end point (TX, TY), base ShapeLength (20)
// back along the line towards (OX, OY), ShapeWidth (10) wide, offsets
// truncated.
inline std::vector<std::pair<double, double>> ArrowCorners(int TX, int TY, int OX, int OY) {
  const double dx = OX - TX, dy = OY - TY, len = std::hypot(dx, dy);
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux, hw = 5;
  const int mx = TX + int(std::trunc(20 * ux)), my = TY + int(std::trunc(20 * uy));
  return {{mx + std::trunc(hw * nx), my + std::trunc(hw * ny)},
          {mx + std::trunc(-hw * nx), my + std::trunc(-hw * ny)},
          {double(TX), double(TY)}};
}

inline void ArrowPath(cairo_t* cr, int TX, int TY, int OX, int OY) {
  const auto c = ArrowCorners(TX, TY, OX, OY);
  cairo_move_to(cr, c[0].first + 0.5, c[0].second + 0.5);
  cairo_line_to(cr, c[1].first + 0.5, c[1].second + 0.5);
  cairo_line_to(cr, c[2].first + 0.5, c[2].second + 0.5);
  cairo_close_path(cr);
}

// Where an arc of S starting or ending at angle A ends on its ellipse, as
// an angle on the unit circle the ellipse is scaled from. Our view
// truncates the radial point (cos A, sin A) with y down to whole pixels,
// and the arc ends where the ray from the centre through that pixel's
// centre meets the ellipse.
inline double ArcEndAngle(const Shape& S, double A) {
  const double cx = (S.X1 + S.X2) / 2.0, cy = (S.Y1 + S.Y2) / 2.0;
  const double rx = (S.X2 - S.X1) / 2.0, ry = (S.Y2 - S.Y1) / 2.0;
  const double px = S.X1 + std::trunc(rx + std::cos(A) * rx), py = S.Y1 + std::trunc(ry + std::sin(A) * ry);
  return std::atan2((py - cy) / ry, (px - cx) / rx);
}

inline void DrawShape(cairo_t* cr, const Shape& s) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (s.Kind) {
    case iekLINE:
      Source(cr, s.Pen);
      cairo_set_line_width(cr, s.Width);
      cairo_move_to(cr, s.X1 + 0.5, s.Y1 + 0.5);
      cairo_line_to(cr, s.X2 + 0.5, s.Y2 + 0.5);
      cairo_stroke(cr);
      if (s.EndShape == 2) {
        ArrowPath(cr, s.X2, s.Y2, s.X1, s.Y1);
        FillStroke(cr, s, true);
      }
      break;
    case iekBOX:
      cairo_rectangle(cr, s.X1 + 0.5, s.Y1 + 0.5, s.X2 - s.X1, s.Y2 - s.Y1);
      FillStroke(cr, s, s.Filled);
      break;
    case iekELLIPSE:
    case iekARC: {
      const double cx = (s.X1 + s.X2 + 1) / 2.0, cy = (s.Y1 + s.Y2 + 1) / 2.0;
      const double rx = (s.X2 - s.X1) / 2.0, ry = (s.Y2 - s.Y1) / 2.0;
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx, ry);
      if (s.Kind == iekELLIPSE) {
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
      } else {
        // The arc runs counter-clockwise on screen from the start to the
        // end: cairo's negative direction.
        cairo_arc_negative(cr, 0, 0, 1, ArcEndAngle(s, s.ArcStart), ArcEndAngle(s, s.ArcEnd));
      }
      cairo_restore(cr);
      FillStroke(cr, s, s.Kind == iekELLIPSE && s.Filled);
      break;
    }
    case iekPOLYLINE:
      for (size_t k = 0; k < s.Points.size(); ++k)
        (k ? cairo_line_to : cairo_move_to)(cr, s.Points[k].X + 0.5, s.Points[k].Y + 0.5);
      Source(cr, s.Pen);
      cairo_set_line_width(cr, s.Width);
      cairo_stroke(cr);
      break;
    case iekTEXT: {
      cairo_set_font_face(cr, TheFont());
      cairo_set_font_size(cr, kTextPx);
      cairo_font_extents_t fe;
      cairo_font_extents(cr, &fe);
      // Left-aligned, centred vertically in the box by the font's height.
      const int th = int(std::lround(fe.ascent + fe.descent));
      const int dv = ((s.Y2 - s.Y1) - th) / 2;
      Source(cr, s.Pen);
      cairo_move_to(cr, s.X1, s.Y1 + dv + std::lround(fe.ascent));
      cairo_show_text(cr, s.Text.c_str());
      cairo_new_path(cr);
      break;
    }
    default: break;
  }
}

// How a transparent object's group is sized: the whole target (a plain
// cairo_push_group, as a newcomer writes it) or the object's ink extents
// (what an expert does: the group is only as large as the object).
enum class Groups { WholeTarget, InkExtents };

// The pixels a shape's drawing touches on cr's target, as whole pixels with
// one more on every side for the antialiasing: the ink extents of the shape
// drawn into an unbounded recording surface with cr's settings.
inline void InkExtents(cairo_t* cr, const Shape& S, double& X, double& Y, double& W, double& H) {
  cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* rc = cairo_create(rec);
  cairo_set_antialias(rc, cairo_get_antialias(cr));
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_get_font_options(cr, fo);
  cairo_set_font_options(rc, fo);
  cairo_font_options_destroy(fo);
  DrawShape(rc, S);
  cairo_destroy(rc);
  cairo_recording_surface_ink_extents(rec, &X, &Y, &W, &H);
  cairo_surface_destroy(rec);
  const double l = std::floor(X) - 1, t = std::floor(Y) - 1;
  W = std::ceil(X + W) + 1 - l, H = std::ceil(Y + H) + 1 - t, X = l, Y = t;
}

// Draws the shapes; with Antialias the transparent ones go through a group
// painted at their transparency.
inline void DrawCairo(cairo_t* cr, const std::vector<const Shape*>& Shapes, bool Antialias,
                      Groups GroupSize = Groups::InkExtents) {
  cairo_set_antialias(cr, Antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, Antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  for (const Shape* s : Shapes) {
    if (Antialias && s->Transparency < 255) {
      const bool clip = GroupSize == Groups::InkExtents;
      if (clip) {
        double x, y, w, h;
        InkExtents(cr, *s, x, y, w, h);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
      }
      cairo_push_group(cr);
      DrawShape(cr, *s);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, s->Transparency / 255.0);
      if (clip) cairo_restore(cr);
    } else {
      DrawShape(cr, *s);
    }
  }
}

// ---------------------------------------------------------------------------
// Like-output checks

struct Rgb {
  uint8_t B, G, R;
  bool operator==(const Rgb&) const = default;
};

// W x H pixels of one side, blue green red.
struct Pixels {
  int W = 0, H = 0;
  std::vector<Rgb> P;
  const Rgb& At(int x, int y) const { return P[size_t(y) * W + x]; }
};

inline Pixels FromOurs(TIEBitmap* B) {
  Pixels p{B->Width(), B->Height(), {}};
  p.P.resize(size_t(p.W) * p.H);
  for (int y = 0; y < p.H; ++y) {
    const auto* row = static_cast<const uint8_t*>(B->Scanline(y));
    for (int x = 0; x < p.W; ++x) p.P[size_t(y) * p.W + x] = Rgb{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
  }
  return p;
}

inline Pixels FromCairo(cairo_surface_t* S) {
  cairo_surface_flush(S);
  Pixels p{cairo_image_surface_get_width(S), cairo_image_surface_get_height(S), {}};
  const uint8_t* d = cairo_image_surface_get_data(S);
  const int stride = cairo_image_surface_get_stride(S);
  p.P.resize(size_t(p.W) * p.H);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      const uint8_t* q = d + size_t(y) * stride + x * 4;
      p.P[size_t(y) * p.W + x] = Rgb{q[0], q[1], q[2]};
    }
  return p;
}

// The bounding box of the pixels darker than near-white (ink), as l t r b.
inline std::vector<int> InkBox(const Pixels& P) {
  std::vector<int> b{INT32_MAX, INT32_MAX, -1, -1};
  for (int y = 0; y < P.H; ++y)
    for (int x = 0; x < P.W; ++x) {
      const Rgb& c = P.At(x, y);
      if (std::min({c.B, c.G, c.R}) > 200) continue;
      b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
    }
  return b;
}


// The bounding box of a shape's points, l t r b.
inline std::vector<int> ShapeBox(const Shape& s) {
  int l = std::min(s.X1, s.X2), t = std::min(s.Y1, s.Y2), r = std::max(s.X1, s.X2), b = std::max(s.Y1, s.Y2);
  if (!s.Points.empty()) l = r = s.Points[0].X, t = b = s.Points[0].Y;
  for (const TPoint& p : s.Points) l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
  return {l, t, r, b};
}

// ---------------------------------------------------------------------------
// The exact drawing

inline Rgb ToRgb(TColor C) {
  const uint32_t c = uint32_t(C);
  return Rgb{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

// The colour every point of the plane takes when a shape is drawn exactly,
// with the pixel (x, y) at the point (x, y) (both sides draw a coordinate
// through the middle of the pixel it names): layers painted in order, pens
// as the points within half the width of their path (round caps and joins)
// and fills as the points inside their outline, edges included.
class IdealDrawing {
 public:
  explicit IdealDrawing(const Shape& S) {
    const Rgb pen = ToRgb(S.Pen), brush = ToRgb(S.Brush);
    const double hw = S.Width / 2.0;
    const double cx = (S.X1 + S.X2) / 2.0, cy = (S.Y1 + S.Y2) / 2.0;
    const double rx = (S.X2 - S.X1) / 2.0, ry = (S.Y2 - S.Y1) / 2.0;
    // The ellipse from angle A0 over Span, in steps of at most half a pixel.
    auto ellipse = [&](double A0, double Span) {
      std::vector<std::pair<double, double>> p;
      const int n = std::max(8, int(std::ceil(std::fabs(Span) * std::max(rx, ry) * 2)));
      for (int k = 0; k <= n; ++k) {
        const double a = A0 + Span * k / n;
        p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
      }
      return p;
    };
    switch (S.Kind) {
      case iekLINE:
        AddPen({{double(S.X1), double(S.Y1)}, {double(S.X2), double(S.Y2)}}, hw, pen);
        if (S.EndShape == 2) {
          std::vector<std::pair<double, double>> t = ArrowCorners(S.X2, S.Y2, S.X1, S.Y1);
          AddFill([t](double x, double y) { return InTriangle(t, x, y); }, brush);
          t.push_back(t[0]);
          AddPen(t, hw, pen);
        }
        break;
      case iekBOX: {
        const double l = std::min(S.X1, S.X2), r = std::max(S.X1, S.X2);
        const double t = std::min(S.Y1, S.Y2), b = std::max(S.Y1, S.Y2);
        if (S.Filled) AddFill([=](double x, double y) { return x >= l && x <= r && y >= t && y <= b; }, brush);
        AddPen({{l, t}, {r, t}, {r, b}, {l, b}, {l, t}}, hw, pen);
        break;
      }
      case iekELLIPSE:
        if (S.Filled)
          AddFill([=](double x, double y) { return std::hypot((x - cx) / rx, (y - cy) / ry) <= 1; }, brush);
        AddPen(ellipse(0, 2 * std::numbers::pi), hw, pen);
        break;
      case iekARC: {
        // From the start towards smaller angles, down to the end taken
        // below the start.
        const double a0 = ArcEndAngle(S, S.ArcStart);
        double a1 = ArcEndAngle(S, S.ArcEnd);
        while (a1 > a0) a1 -= 2 * std::numbers::pi;
        AddPen(ellipse(a0, a1 - a0), hw, pen);
        break;
      }
      case iekPOLYLINE: {
        std::vector<std::pair<double, double>> p;
        for (const TPoint& q : S.Points) p.push_back({double(q.X), double(q.Y)});
        AddPen(p, hw, pen);
        break;
      }
      default: break;
    }
  }

  // The colour at (X, Y), with pens Slack wider on each side: a point on an
  // edge of a pen takes its colour with a positive slack and not with a
  // negative one.
  Rgb At(double X, double Y, double Slack = 0) const {
    for (size_t k = Layers.size(); k-- > 0;)
      if (Layers[k].Holds(X, Y, Slack)) return Layers[k].Colour;
    return Rgb{255, 255, 255};
  }

  // Whether some point within R of (X, Y) takes the colour C, a point on an
  // edge taking either side's colour (the disc is sampled on rings, every
  // tenth of a pixel along them).
  bool Near(double X, double Y, double R, const Rgb& C) const {
    return !AllWithin(X, Y, R, [&](double x, double y) { return !(At(x, y, kTie) == C || At(x, y, -kTie) == C); });
  }

  // Whether an edge lies within R of (X, Y): some point there, or the point
  // itself taken either way, has another colour than (X, Y).
  bool EdgeWithin(double X, double Y, double R) const {
    const Rgb c = At(X, Y);
    return !AllWithin(X, Y, R, [&](double x, double y) { return At(x, y, kTie) == c && At(x, y, -kTie) == c; });
  }

 private:
  static constexpr double kTie = 1e-9;

  // Whether Test holds at (X, Y) and on rings around it up to R.
  template <class F>
  static bool AllWithin(double X, double Y, double R, F Test) {
    if (!Test(X, Y)) return false;
    for (int ring = 1; ring <= 4; ++ring) {
      const double r = R * ring / 4;
      const int n = std::max(8, int(std::ceil(2 * std::numbers::pi * r * 10)));
      for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        if (!Test(X + r * std::cos(a), Y + r * std::sin(a))) return false;
      }
    }
    return true;
  }

  static bool InTriangle(const std::vector<std::pair<double, double>>& T, double X, double Y) {
    double s[3];
    for (int k = 0; k < 3; ++k) {
      const auto [ax, ay] = T[size_t(k)];
      const auto [bx, by] = T[size_t(k + 1) % 3];
      s[k] = (bx - ax) * (Y - ay) - (by - ay) * (X - ax);
    }
    return (s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0);
  }

  // A pen along a path, its segments filed by the cells of a grid that
  // their reach touches, so that a point looks only at those near it.
  struct Layer {
    Rgb Colour;
    std::function<bool(double, double)> Inside;  // a fill
    std::vector<std::array<double, 4>> Segments;  // a pen
    double Half = 0;
    std::map<std::pair<int, int>, std::vector<size_t>> Cells;
    static constexpr double kCell = 8;
    bool Holds(double X, double Y, double Slack) const {
      if (Inside) return Inside(X, Y);
      const auto it = Cells.find({int(std::floor(X / kCell)), int(std::floor(Y / kCell))});
      if (it == Cells.end()) return false;
      for (size_t i : it->second) {
        const auto& [ax, ay, bx, by] = Segments[i];
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((X - ax) * dx + (Y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
        if (std::hypot(X - ax - t * dx, Y - ay - t * dy) <= Half + Slack) return true;
      }
      return false;
    }
  };
  std::vector<Layer> Layers;

  void AddFill(std::function<bool(double, double)> Inside, const Rgb& Colour) {
    Layer l;
    l.Colour = Colour;
    l.Inside = std::move(Inside);
    Layers.push_back(std::move(l));
  }
  void AddPen(const std::vector<std::pair<double, double>>& Path, double Half, const Rgb& Colour) {
    Layer l;
    l.Colour = Colour;
    l.Half = Half;
    // A path of one point is a dot.
    for (size_t k = 0; k + 1 < std::max<size_t>(Path.size(), 2); ++k) {
      const auto [ax, ay] = Path[k];
      const auto [bx, by] = Path[std::min(k + 1, Path.size() - 1)];
      l.Segments.push_back({ax, ay, bx, by});
      const int x0 = int(std::floor((std::min(ax, bx) - Half) / Layer::kCell));
      const int x1 = int(std::floor((std::max(ax, bx) + Half) / Layer::kCell));
      const int y0 = int(std::floor((std::min(ay, by) - Half) / Layer::kCell));
      const int y1 = int(std::floor((std::max(ay, by) + Half) / Layer::kCell));
      for (int cy = y0; cy <= y1; ++cy)
        for (int cx = x0; cx <= x1; ++cx) l.Cells[{cx, cy}].push_back(l.Segments.size() - 1);
    }
    Layers.push_back(std::move(l));
  }
};

// Whether our drawing of a shape differs from cairo's only within one
// pixel of an edge of the shape's exact drawing: wherever the two differ,
// our colour is one the exact drawing takes within Reach of the pixel's
// centre (an edge moved by less than that, not a stray or wrongly coloured
// pixel); and unless an edge passes within a quarter of a pixel of the
// centre (a sliver that thin may show or not), the exact colour there is
// ours at the pixel or one of its neighbours (an edge moved by a pixel, not
// a stroke left out). Cairo's pixel only marks where to look: where its
// stroker fills the inside of a sharp turn, the difference it makes is not
// held against ours. False with the first pixel that breaks the rule in X, Y.
inline bool AlikeToIdeal(const Pixels& Ours, const Pixels& Theirs, const IdealDrawing& Ideal, double Reach, int& X,
                         int& Y) {
  for (int y = 0; y < Ours.H; ++y)
    for (int x = 0; x < Ours.W; ++x) {
      const Rgb a = Ours.At(x, y);
      if (a == Theirs.At(x, y)) continue;
      bool shown = Ideal.EdgeWithin(x, y, 0.25);
      const Rgb exact = Ideal.At(x, y);
      for (int dy = -1; dy <= 1 && !shown; ++dy)
        for (int dx = -1; dx <= 1 && !shown; ++dx) {
          const int u = x + dx, v = y + dy;
          shown = u >= 0 && v >= 0 && u < Ours.W && v < Ours.H && Ours.At(u, v) == exact;
        }
      if (shown && Ideal.Near(x, y, Reach, a)) continue;
      X = x, Y = y;
      return false;
    }
  return true;
}

// Draws the shape alone on white on both sides without antialiasing and
// compares them by AlikeToIdeal, within Reach pixels; a text by its ink box,
// within 2 pixels (*InkDiff gets the largest difference). Empty when alike.
inline std::string CompareDirect(const Shape& s, int* InkDiff = nullptr, double Reach = 1) {
  const std::vector<int> box = ShapeBox(s);
  const int m = s.Width + 24;
  const int ox = box[0] - m, oy = box[1] - m, w = box[2] - box[0] + 2 * m + 1, h = box[3] - box[1] + 2 * m + 1;
  Shape moved = s;
  moved.X1 -= ox, moved.X2 -= ox, moved.Y1 -= oy, moved.Y2 -= oy;
  for (TPoint& p : moved.Points) p = TPoint(p.X - ox, p.Y - oy);

  TPictorVect v(nullptr);
  AddShapes(v, {&s}, ox, oy, false);
  TIEBitmap img;
  img.SetLocation(ieTBitmap);
  img.Allocate(w, h, ie24RGB);
  img.Fill(clWhite);
  v.DrawObjectsToBitmap(&img, false);
  const Pixels ours = FromOurs(&img);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawCairo(cr, {&moved}, false);
  cairo_destroy(cr);
  const Pixels theirs = FromCairo(surface);
  if (const char* dump = std::getenv("VELMORA_VECT_CAIRO_DUMP")) {
    // Both sides as PNG files, to look at a disagreement.
    cairo_surface_write_to_png(surface, (std::string(dump) + "_cairo.png").c_str());
    cairo_surface_flush(surface);
    uint8_t* d = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb& c = ours.At(x, y);
        uint8_t* q = d + size_t(y) * stride + x * 4;
        q[0] = c.B, q[1] = c.G, q[2] = c.R;
      }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, (std::string(dump) + "_ours.png").c_str());
  }
  cairo_surface_destroy(surface);

  if (s.Kind == iekTEXT) {
    const std::vector<int> a = InkBox(ours), c = InkBox(theirs);
    int worst = 0;
    for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - c[k]));
    if (InkDiff) *InkDiff = worst;
    if (worst > 2 || a[2] < 0)
      return "text ink box (" + std::to_string(a[0]) + "," + std::to_string(a[1]) + ")-(" + std::to_string(a[2]) +
             "," + std::to_string(a[3]) + "), cairo's (" + std::to_string(c[0]) + "," + std::to_string(c[1]) +
             ")-(" + std::to_string(c[2]) + "," + std::to_string(c[3]) + ")";
    return "";
  }
  int x = 0, y = 0;
  const IdealDrawing ideal(moved);
  if (AlikeToIdeal(ours, theirs, ideal, Reach, x, y)) return "";
  const Rgb a = ours.At(x, y), c = theirs.At(x, y), e = ideal.At(x, y);
  char why[300];
  std::snprintf(why, sizeof why,
                "kind %d, width %d: pixel (%d,%d) is #%02x%02x%02x, cairo's #%02x%02x%02x; drawn exactly it is "
                "#%02x%02x%02x, and ours is not within %.2f pixel of an edge of the exact drawing",
                int(s.Kind), s.Width, x + ox, y + oy, a.R, a.G, a.B, c.R, c.G, c.B, e.R, e.G, e.B, Reach);
  return why;
}

}  // namespace vect_cairo
