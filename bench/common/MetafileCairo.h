#pragma once
// Metafiles drawn by cairo, the benchmarks' peer of our metafile player: the
// records walked by libUEMF's definitions, cairo drawing what our player
// draws for them, without antialiasing (our player's pixels are whole).
// EmfCairo (which calls libUEMF's record checks) plays the
// enhanced records the vector frames hold (bench/framing), WmfCairo the
// Windows records of the placeable fixture (bench/metafile); both fill with
// the same brushes and the same rules. A record a player does not draw is
// an error, so a like-output check that plays a file fails rather than
// comparing a picture with records left out.
#include <cairo.h>
#include <uemf.h>
#include <uemf_endian.h>
#include <uemf_safe.h>
#include <uwmf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velbench::metafile_cairo {

// A solid brush or none; the stock white brush by default.
struct Brush {
  bool Null = false;
  double R = 1, G = 1, B = 1;
};

// A solid pen or none; Width in logical units (0: one pixel, whatever the
// mapping); the stock black pen by default.
struct Pen {
  bool Null = false;
  double R = 0, G = 0, B = 0;
  double Width = 0;
};

// What both walkers share: the cairo context, the selected brush and pen,
// the fill mode and the current position.
class CairoDc {
 protected:
  void Begin(cairo_surface_t* Surface) {
    cr_ = cairo_create(Surface);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  }
  void End(cairo_surface_t* Surface) {
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_flush(Surface);
  }

  cairo_fill_rule_t Rule() const { return winding_ ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD; }

  // Fills the current path with the selected brush, keeping the path.
  void FillPreserve() {
    if (brush_.Null) return;
    cairo_set_source_rgb(cr_, brush_.R, brush_.G, brush_.B);
    cairo_set_fill_rule(cr_, Rule());
    cairo_fill_preserve(cr_);
  }

  // Outlines the current path with the selected pen, keeping the path: the
  // pen's width taken to device pixels as our player takes it (by the mean
  // of the two scales, rounded, at least one), with round ends and joins.
  void StrokePreserve() {
    if (pen_.Null) return;
    double sx = 1, sy = 0;
    cairo_user_to_device_distance(cr_, &sx, &sy);
    double tx = 0, ty = 1;
    cairo_user_to_device_distance(cr_, &tx, &ty);
    const double scale = (std::hypot(sx, sy) + std::hypot(tx, ty)) / 2;
    const double width = pen_.Width > 0 ? std::max(1.0, std::round(pen_.Width * scale)) : 1.0;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_rgb(cr_, pen_.R, pen_.G, pen_.B);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr_);
    cairo_restore(cr_);
  }

  template <class P>
  void Points(const P* Pts, uint32_t N, bool Move) {
    for (uint32_t i = 0; i < N; ++i) {
      if (i == 0 && Move)
        cairo_move_to(cr_, Pts[i].x, Pts[i].y);
      else
        cairo_line_to(cr_, Pts[i].x, Pts[i].y);
    }
  }

  // The ellipse inscribed in the box as the current path.
  void Ellipse(double L, double T, double R, double B) {
    cairo_save(cr_);
    cairo_translate(cr_, (L + R) / 2.0, (T + B) / 2.0);
    cairo_scale(cr_, (R - L) / 2.0, (B - T) / 2.0);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
  }

  cairo_t* cr_ = nullptr;
  Brush brush_;
  Pen pen_;
  bool winding_ = false;
};

// The records a vector frame holds, filled by cairo onto a W x H surface
// (turned clockwise when Turned: the picture drawn at H x W and turned by
// cairo's matrix) over a black ground. Shapes are filled only: a pen other
// than the null pen would outline them, which these frames never ask.
class EmfCairo : public CairoDc {
 public:
  std::string Play(const std::vector<char>& Bytes, cairo_surface_t* Surface, int W, int H, bool Turned) {
    Begin(Surface);
    // The picture starts over a black ground (a new bitmap's pixels).
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_paint(cr_);
    // The turn: the picture's (x, y) of an H x W drawing lands at (H - y, x).
    if (Turned) {
      cairo_matrix_t t;
      cairo_matrix_init(&t, 0, 1, -1, 0, W, 0);
      cairo_transform(cr_, &t);
      std::swap(W, H);
    }
    std::string err = Walk(Bytes, W, H);
    End(Surface);
    return err;
  }

 private:
  std::string Walk(const std::vector<char>& Bytes, int W, int H) {
    const char* at = Bytes.data();
    const char* end = at + Bytes.size();
    bool ended = false;
    while (!ended && at < end) {
      uint32_t size = 0, type = 0;
      if (!U_emf_record_sizeok(at, end, &size, &type, U_LE) || !U_emf_record_safe(at)) {
        // Our recorder writes the fill of a path as its type and size
        // alone, without the bounds the format gives it (the player reads
        // nothing more); libUEMF asks for the bounds.
        uint32_t head[2] = {0, 0};
        if (end - at >= 8) std::memcpy(head, at, 8);
        if (head[0] != U_EMR_FILLPATH || head[1] != 8)
          return "a damaged record at byte " + std::to_string(at - Bytes.data());
        type = head[0];
        size = head[1];
      }
      std::string err = Step(at, type, W, H, ended);
      if (!err.empty()) return err;
      at += size;
    }
    return ended ? std::string() : "no end record";
  }

  // Fills the current cairo path with the selected brush.
  std::string FillWithBrush() {
    if (!pen_.Null) return "a shape outlined by a pen";
    FillPreserve();
    cairo_new_path(cr_);
    return {};
  }

  template <class P>
  std::string Beziers(const P* Pts, uint32_t N) {
    if (N % 3) return "a Bezier record with a broken count";
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, cur_.x, cur_.y);
    for (uint32_t i = 0; i + 2 < N; i += 3)
      cairo_curve_to(cr_, Pts[i].x, Pts[i].y, Pts[i + 1].x, Pts[i + 1].y, Pts[i + 2].x, Pts[i + 2].y);
    cur_ = {int32_t(Pts[N - 1].x), int32_t(Pts[N - 1].y)};
    return {};
  }

  std::string Step(const char* Rec, uint32_t Type, int W, int H, bool& Ended) {
    switch (Type) {
      case U_EMR_HEADER: {
        const auto* h = reinterpret_cast<const U_EMRHEADER*>(Rec);
        // The frame (hundredths of a millimetre) in the reference device's
        // pixels, by its micrometre size where the header has one, mapped
        // onto the whole target.
        const bool micro = h->emr.nSize >= U_SIZE_EMRHEADER && h->szlMicrometers.cx > 0 && h->szlMicrometers.cy > 0;
        const double px = micro ? h->szlDevice.cx * 10.0 / h->szlMicrometers.cx
                                : h->szlDevice.cx / (h->szlMillimeters.cx * 100.0);
        const double py = micro ? h->szlDevice.cy * 10.0 / h->szlMicrometers.cy
                                : h->szlDevice.cy / (h->szlMillimeters.cy * 100.0);
        auto r = [](double v) { return std::floor(v + 0.5); };
        const double l = r(h->rclFrame.left * px), t = r(h->rclFrame.top * py), rr = r(h->rclFrame.right * px),
                     b = r(h->rclFrame.bottom * py);
        if (rr == l || b == t) return "an empty frame";
        cairo_scale(cr_, W / (rr - l), H / (b - t));
        cairo_translate(cr_, -l, -t);
        return {};
      }
      case U_EMR_EOF:
        Ended = true;
        return {};
      case U_EMR_SETPOLYFILLMODE:
        winding_ = reinterpret_cast<const U_EMRSETPOLYFILLMODE*>(Rec)->iMode == U_WINDING;
        return {};
      case U_EMR_CREATEBRUSHINDIRECT: {
        const auto* b = reinterpret_cast<const U_EMRCREATEBRUSHINDIRECT*>(Rec);
        Brush br;
        if (b->lb.lbStyle == U_BS_NULL)
          br.Null = true;
        else if (b->lb.lbStyle == U_BS_SOLID)
          br = {false, b->lb.lbColor.Red / 255.0, b->lb.lbColor.Green / 255.0, b->lb.lbColor.Blue / 255.0};
        else
          return "a brush of style " + std::to_string(b->lb.lbStyle);
        brushes_[b->ihBrush] = br;
        return {};
      }
      case U_EMR_SELECTOBJECT: {
        const uint32_t o = reinterpret_cast<const U_EMRSELECTOBJECT*>(Rec)->ihObject;
        if (o == U_NULL_PEN) {
          pen_.Null = true;
        } else if (o == U_BLACK_PEN || o == U_WHITE_PEN) {
          pen_.Null = false;
        } else if (o == U_NULL_BRUSH) {
          brush_ = Brush{true};
        } else if (o == U_WHITE_BRUSH || o == U_BLACK_BRUSH) {
          const double v = o == U_WHITE_BRUSH ? 1 : 0;
          brush_ = Brush{false, v, v, v};
        } else if (auto it = brushes_.find(o); it != brushes_.end()) {
          brush_ = it->second;
        } else if (fonts_.count(o) || (o & U_STOCK_OBJECT && o >= U_OEM_FIXED_FONT && o <= U_DEFAULT_GUI_FONT)) {
          // A font changes no fill.
        } else {
          return "a selected object " + std::to_string(o) + " this player does not know";
        }
        return {};
      }
      case U_EMR_DELETEOBJECT: {
        const uint32_t o = reinterpret_cast<const U_EMRDELETEOBJECT*>(Rec)->ihObject;
        brushes_.erase(o);
        fonts_.erase(o);
        return {};
      }
      case U_EMR_EXTCREATEFONTINDIRECTW:
        // The canvas's font: selected, never drawn with (a text record
        // would fail below).
        fonts_.insert(reinterpret_cast<const U_EMREXTCREATEFONTINDIRECTW*>(Rec)->ihFont);
        return {};
      case U_EMR_GRADIENTFILL: {
        const auto* g = reinterpret_cast<const U_EMRGRADIENTFILL*>(Rec);
        if (g->ulMode != U_GRADIENT_FILL_RECT_H && g->ulMode != U_GRADIENT_FILL_RECT_V)
          return "a triangle gradient";
        const auto* v = reinterpret_cast<const U_TRIVERTEX*>(Rec + sizeof(U_EMRGRADIENTFILL));
        const auto* rects = reinterpret_cast<const U_GRADIENT4*>(v + g->nTriVert);
        for (uint32_t i = 0; i < g->nGradObj; ++i) {
          if (rects[i].UpperLeft >= g->nTriVert || rects[i].LowerRight >= g->nTriVert) return "a gradient index";
          const U_TRIVERTEX &a = v[rects[i].UpperLeft], &b = v[rects[i].LowerRight];
          cairo_pattern_t* p = g->ulMode == U_GRADIENT_FILL_RECT_V ? cairo_pattern_create_linear(0, a.y, 0, b.y)
                                                                    : cairo_pattern_create_linear(a.x, 0, b.x, 0);
          cairo_pattern_add_color_stop_rgb(p, 0, (a.Red >> 8) / 255.0, (a.Green >> 8) / 255.0, (a.Blue >> 8) / 255.0);
          cairo_pattern_add_color_stop_rgb(p, 1, (b.Red >> 8) / 255.0, (b.Green >> 8) / 255.0, (b.Blue >> 8) / 255.0);
          cairo_rectangle(cr_, a.x, a.y, b.x - a.x, b.y - a.y);
          cairo_set_source(cr_, p);
          cairo_fill(cr_);
          cairo_pattern_destroy(p);
        }
        return {};
      }
      case U_EMR_POLYGON16: {
        const auto* p = reinterpret_cast<const U_EMRPOLYGON16*>(Rec);
        Points(p->apts, p->cpts, true);
        cairo_close_path(cr_);
        return FillWithBrush();
      }
      case U_EMR_POLYGON: {
        const auto* p = reinterpret_cast<const U_EMRPOLYGON*>(Rec);
        Points(p->aptl, p->cptl, true);
        cairo_close_path(cr_);
        return FillWithBrush();
      }
      case U_EMR_ELLIPSE: {
        const U_RECTL& b = reinterpret_cast<const U_EMRELLIPSE*>(Rec)->rclBox;
        Ellipse(b.left, b.top, b.right, b.bottom);
        return FillWithBrush();
      }
      case U_EMR_BEGINPATH:
        cairo_new_path(cr_);
        inPath_ = true;
        return {};
      case U_EMR_ENDPATH:
        inPath_ = false;
        return {};
      case U_EMR_MOVETOEX: {
        const U_POINTL& p = reinterpret_cast<const U_EMRMOVETOEX*>(Rec)->ptl;
        cur_ = p;
        if (inPath_) cairo_move_to(cr_, p.x, p.y);
        return {};
      }
      case U_EMR_LINETO: {
        const U_POINTL& p = reinterpret_cast<const U_EMRLINETO*>(Rec)->ptl;
        if (!inPath_) return "a line drawn by a pen";
        if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, cur_.x, cur_.y);
        cairo_line_to(cr_, p.x, p.y);
        cur_ = p;
        return {};
      }
      case U_EMR_POLYBEZIERTO16: {
        if (!inPath_) return "a Bezier drawn by a pen";
        const auto* p = reinterpret_cast<const U_EMRPOLYBEZIERTO16*>(Rec);
        return Beziers(p->apts, p->cpts);
      }
      case U_EMR_POLYBEZIERTO: {
        if (!inPath_) return "a Bezier drawn by a pen";
        const auto* p = reinterpret_cast<const U_EMRPOLYBEZIERTO*>(Rec);
        return Beziers(p->aptl, p->cptl);
      }
      case U_EMR_CLOSEFIGURE:
        cairo_close_path(cr_);
        return {};
      case U_EMR_FILLPATH:
        return FillWithBrush();
      default:
        return "record type " + std::to_string(Type) + " is not drawn by the cairo player";
    }
  }

  std::map<uint32_t, Brush> brushes_;
  std::set<uint32_t> fonts_;
  bool inPath_ = false;
  U_POINTL cur_{0, 0};
};

// The records of a Windows metafile with a placeable header, drawn by cairo
// onto the whole of a W x H surface as our player draws it: the placeable
// box mapped onto the surface, the file's window records moving that
// window, shapes filled with the brush and outlined with the pen, lines
// drawn with the pen. Nothing is painted before the records: the surface
// holds what a picture of ours holds when the playback starts.
//
// The records are read here, field by field with every size checked, by
// libUEMF's numbers and names but without its functions: a program that
// also reads WMF through ImageMagick (libwmf) cannot link libUEMF, whose
// exported wmf_free takes the place of libwmf's own and breaks its reads.
class WmfCairo : public CairoDc {
 public:
  std::string Play(const std::vector<char>& Bytes, cairo_surface_t* Surface, int W, int H) {
    const size_t n = Bytes.size();
    // The placeable header (22 bytes) and the file's header (18).
    if (n < 40 || U32(Bytes, 0) != 0x9AC6CDD7u) return "no placeable header";
    orgX_ = I16(Bytes, 6), orgY_ = I16(Bytes, 8);
    extX_ = I16(Bytes, 10) - orgX_, extY_ = I16(Bytes, 12) - orgY_;
    if (U16(Bytes, 22 + 2) != 9) return "no Windows metafile header";
    w_ = W, h_ = H;
    Begin(Surface);
    std::string err = Map();
    for (size_t at = 40; err.empty() && !ended_;) {
      // Each record: its size in 16-bit words (six bytes of head
      // included), its function, its parameters.
      if (n - at < 6) {
        err = "no end record";
        break;
      }
      const uint64_t size = uint64_t(U32(Bytes, at)) * 2;
      if (size < 6 || size > n - at) {
        err = "a damaged record at byte " + std::to_string(at);
        break;
      }
      err = Step(Bytes, at + 6, size_t(size - 6), uint8_t(U16(Bytes, at + 4)));
      at += size_t(size);
    }
    End(Surface);
    return err;
  }

 private:
  static uint16_t U16(const std::vector<char>& B, size_t At) {
    return uint16_t(uint8_t(B[At]) | uint8_t(B[At + 1]) << 8);
  }
  static int16_t I16(const std::vector<char>& B, size_t At) { return int16_t(U16(B, At)); }
  static uint32_t U32(const std::vector<char>& B, size_t At) { return U16(B, At) | uint32_t(U16(B, At + 2)) << 16; }

  // One object slot: a brush or a pen (a new object takes the lowest free
  // slot, as the format numbers them).
  struct Object {
    bool IsPen = false;
    Brush B;
    Pen P;
  };

  // The window (org_, ext_) onto the whole surface.
  std::string Map() {
    if (extX_ == 0 || extY_ == 0) return "an empty window";
    cairo_identity_matrix(cr_);
    cairo_scale(cr_, double(w_) / extX_, double(h_) / extY_);
    cairo_translate(cr_, -orgX_, -orgY_);
    return {};
  }

  void Create(const Object& O) {
    size_t i = 0;
    while (i < objects_.size() && objects_[i].second) ++i;
    if (i == objects_.size()) objects_.emplace_back();
    objects_[i] = {O, true};
  }

  // A colour reference (red, green, blue, flags) at At.
  static void Colour(const std::vector<char>& B, size_t At, double& R, double& G, double& Bl) {
    R = uint8_t(B[At]) / 255.0, G = uint8_t(B[At + 1]) / 255.0, Bl = uint8_t(B[At + 2]) / 255.0;
  }

  // Fills and outlines the current path, then forgets it.
  void Paint() {
    FillPreserve();
    StrokePreserve();
    cairo_new_path(cr_);
  }

  // The record of function Type whose N parameter bytes start at P.
  std::string Step(const std::vector<char>& B, size_t P, size_t N, uint8_t Type) {
    // Parameter bytes a record of its kind must hold.
    auto needs = [&](size_t Bytes) { return N >= Bytes; };
    const std::string shortRecord = "record type " + std::to_string(Type) + " is too short";
    switch (Type) {
      case U_WMR_EOF:
        ended_ = true;
        return {};
      case U_WMR_SETWINDOWORG:  // y, x
        if (!needs(4)) return shortRecord;
        orgY_ = I16(B, P), orgX_ = I16(B, P + 2);
        return Map();
      case U_WMR_SETWINDOWEXT:  // y, x
        if (!needs(4)) return shortRecord;
        extY_ = I16(B, P), extX_ = I16(B, P + 2);
        return Map();
      case U_WMR_SETPOLYFILLMODE:
        if (!needs(2)) return shortRecord;
        winding_ = U16(B, P) == U_WINDING;
        return {};
      case U_WMR_CREATEBRUSHINDIRECT: {  // style, colour, hatch
        if (!needs(8)) return shortRecord;
        Object o;
        const uint16_t style = U16(B, P);
        if (style == U_BS_NULL)
          o.B.Null = true;
        else if (style == U_BS_SOLID)
          Colour(B, P + 2, o.B.R, o.B.G, o.B.B);
        else
          return "a brush of style " + std::to_string(style);
        Create(o);
        return {};
      }
      case U_WMR_CREATEPENINDIRECT: {  // style, width (x, y), colour
        if (!needs(10)) return shortRecord;
        Object o;
        o.IsPen = true;
        const uint16_t style = U16(B, P) & 0x0F;
        if (style == U_PS_NULL) {
          o.P.Null = true;
        } else if (style == U_PS_SOLID) {
          o.P.Width = I16(B, P + 2);
          Colour(B, P + 6, o.P.R, o.P.G, o.P.B);
        } else {
          return "a pen of style " + std::to_string(style);
        }
        Create(o);
        return {};
      }
      case U_WMR_SELECTOBJECT: {
        if (!needs(2)) return shortRecord;
        const uint16_t i = U16(B, P);
        if (i >= objects_.size() || !objects_[i].second) return "a selected object " + std::to_string(i) + " not made";
        const Object& o = objects_[i].first;
        if (o.IsPen)
          pen_ = o.P;
        else
          brush_ = o.B;
        return {};
      }
      case U_WMR_DELETEOBJECT: {
        if (!needs(2)) return shortRecord;
        const uint16_t i = U16(B, P);
        if (i < objects_.size()) objects_[i].second = false;
        return {};
      }
      case U_WMR_RECTANGLE:  // bottom, right, top, left
      case U_WMR_ELLIPSE: {
        if (!needs(8)) return shortRecord;
        const double b = I16(B, P), r = I16(B, P + 2), t = I16(B, P + 4), l = I16(B, P + 6);
        if (Type == U_WMR_RECTANGLE)
          cairo_rectangle(cr_, l, t, r - l, b - t);
        else
          Ellipse(l, t, r, b);
        Paint();
        return {};
      }
      case U_WMR_POLYGON: {  // count, then x, y of each point
        if (!needs(2)) return shortRecord;
        const int16_t count = I16(B, P);
        if (count < 0 || !needs(2 + 4 * size_t(count))) return shortRecord;
        for (int16_t i = 0; i < count; ++i) {
          const double x = I16(B, P + 2 + 4 * size_t(i)), y = I16(B, P + 4 + 4 * size_t(i));
          if (i == 0)
            cairo_move_to(cr_, x, y);
          else
            cairo_line_to(cr_, x, y);
        }
        cairo_close_path(cr_);
        Paint();
        return {};
      }
      case U_WMR_MOVETO:  // y, x
        if (!needs(4)) return shortRecord;
        curY_ = I16(B, P), curX_ = I16(B, P + 2);
        return {};
      case U_WMR_LINETO: {  // y, x
        if (!needs(4)) return shortRecord;
        const double y = I16(B, P), x = I16(B, P + 2);
        cairo_move_to(cr_, curX_, curY_);
        cairo_line_to(cr_, x, y);
        StrokePreserve();
        cairo_new_path(cr_);
        curX_ = x, curY_ = y;
        return {};
      }
      default:
        return "record type " + std::to_string(Type) + " is not drawn by the cairo player";
    }
  }

  std::vector<std::pair<Object, bool>> objects_;  // the slots, and whether each holds an object
  double orgX_ = 0, orgY_ = 0, extX_ = 1, extY_ = 1;
  double curX_ = 0, curY_ = 0;
  int w_ = 0, h_ = 0;
  bool ended_ = false;
};

}  // namespace velbench::metafile_cairo
