// Measuring units: the factors that turn bitmap pixels into the chosen unit.
#include <cmath>
#include <numbers>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

// Turns pixel distances into a chosen unit, measures the selection with them and draws rulers and
// angles. The units per pixel of the two axes are cached in fUX and fUY, and the setters for
// scale, unit and resolution store their value first and then recompute the pair. Selection length
// and area read this cache, whereas DrawRuler computes its own factors for the unit it is given.
// The drawing methods also extend the object's DrawnRect by what they paint.
void TPictorVect::ComputeUnitsPerPixel(double& UX, double& UY, TIEUnits Unit) {
  // A resolution that is not positive counts as 1, which avoids a division by zero.
  const double dx = DpiX() > 0 ? DpiX() : 1, dy = DpiY() > 0 ? DpiY() : 1;
  double perInch = 1;  // units per inch; pixels are 1 per pixel
  switch (Unit) {
    // Pixels ignore the resolution, but the measure scale still applies.
    case ieuPIXELS: UX = UY = fMeasureScale; return;
    case ieuINCHES: perInch = 1; break;
    case ieuKM: perInch = 2.54 / 100000; break;
    case ieuMETERS: perInch = 2.54 / 100; break;
    case ieuCENTIMETERS: perInch = 2.54; break;
    case ieuMILLIMETERS: perInch = 2.54 * 10; break;
    case ieuMICRONS: perInch = 2.54 * 10000; break;
    case ieuNANOMETERS: perInch = 2.54 * 10000000; break;
    default: UX = UY = fMeasureScale; return;
  }
  // At 300 dpi in millimetres with a scale of 1 this is 25.4 / 300, about 0.085 mm per pixel.
  UX = 1 / dx * perInch * fMeasureScale;
  UY = 1 / dy * perInch * fMeasureScale;
}

void TPictorVect::SetMeasureScale(double Value) {
  // Must be stored before the factors are computed, since ComputeUnitsPerPixel reads it.
  fMeasureScale = Value;
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
  Update();
}

void TPictorVect::SetMUnit(TIEUnits Value) {
  fMUnit = Value;
  // The default ruler unit follows the view's unit; rulers that already exist are not touched
  // here.
  fDefault.RulerUnit = Value;
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
}

void TPictorVect::SetDpiX(int32_t Value) {
  // The inherited setter comes first, because the factors are computed from what DpiX() returns.
  TPictorView::SetDpiX(Value);
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
  Update();
}

void TPictorVect::SetDpiY(int32_t Value) {
  TPictorView::SetDpiY(Value);
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
  Update();
}

// ---------------------------------------------------------------------------
// Geometry

namespace ievect_measure_cpp {

// Indexed by the TIEUnits value, so the order must follow the enumeration. A new unit needs an
// entry here and a wider bound in IEUnitText.
const char* const kUnitText[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};

constexpr int32_t kMaxTicks = 100000;

double Len(double X, double Y) { return std::sqrt(X * X + Y * Y); }

// The polygons of a selection outline: runs of points cut at separators.
std::vector<std::vector<TPoint>> Polygons(const std::vector<TPoint>& Points) {
  // Begins with one open polygon. Repeated separators do not open further ones and an empty last
  // one is removed, so no polygon returned is empty; the callers rely on that for front(), back()
  // and the modulo. No points give an empty list.
  std::vector<std::vector<TPoint>> polys(1);
  for (const TPoint& p : Points) {
    if (p.X == IESelectionSeparator) {
      if (!polys.back().empty()) polys.emplace_back();
    } else {
      polys.back().push_back(p);
    }
  }
  if (polys.back().empty()) polys.pop_back();
  return polys;
}

}  // namespace ievect_measure_cpp

using namespace ievect_measure_cpp;

// A value beyond the table reads as pixels, as ComputeUnitsPerPixel treats it.
const char* IEUnitText(TIEUnits Unit) { return Unit <= ieuNANOMETERS ? kUnitText[Unit] : kUnitText[0]; }

double IELineAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (X1 == X2 && Y1 == Y2) return 0;
  // Screen y grows downwards: up is a positive angle.
  double a = std::atan2(double(Y1 - Y2), double(X2 - X1));
  // atan2 gives -pi to pi; negative results are shifted into 0 to 2 pi. A line straight down the
  // screen yields -pi / 2 and so becomes 3 pi / 2.
  if (a < 0) a += 2 * std::numbers::pi;
  return a;
}

int32_t IECcw(const TPoint& P0, const TPoint& P1, const TPoint& P2) {
  // Products of coordinate differences can exceed 32 bits, hence the 64-bit arithmetic.
  const int64_t dx1 = int64_t(P1.X) - P0.X, dy1 = int64_t(P1.Y) - P0.Y;
  const int64_t dx2 = int64_t(P2.X) - P0.X, dy2 = int64_t(P2.Y) - P0.Y;
  if (dx1 * dy2 > dy1 * dx2) return 1;
  if (dx1 * dy2 < dy1 * dx2) return -1;
  // From here the three points are in line. The result is -1 when P1 and P2 lie on opposite sides
  // of P0, 1 when P2 is farther out than P1, and 0 otherwise.
  if (dx1 * dx2 < 0 || dy1 * dy2 < 0) return -1;
  if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2) return 1;
  return 0;
}

// The angle at P1 in radians, by the law of cosines from the three side lengths. A side of length
// 0 is taken as 1 so that the division stays defined.
double IEAngleAt(const TPoint& P0, const TPoint& P1, const TPoint& P2) {
  auto dist = [](const TPoint& A, const TPoint& B) {
    const double d = Len(double(A.X) - B.X, double(A.Y) - B.Y);
    return d == 0 ? 1.0 : d;
  };
  const double a = dist(P1, P2), b = dist(P1, P0), c = dist(P0, P2);
  double angle = IEArcCos((a * a + b * b - c * c) / (2 * a * b));
  // The arc cosine covers 0 to pi, and the turning direction decides which side is meant. For (10,
  // 0), (0, 0), (0, 10) the cosine gives 90 degrees and IECcw gives -1, so the result is 270; with
  // the ends swapped it is 90.
  if (IECcw(P0, P1, P2) == -1) angle = 2 * std::numbers::pi - angle;
  return angle;
}

std::string TPictorVect::MeasureText(double Value) const {
  return FloatToStrF(Value, ffFixed, FloatPrecision, FloatDigits);
}

// ---------------------------------------------------------------------------
// Measuring the selection

double TPictorVect::MeasureSelectionLength() {
  const std::vector<TPoint>& pts = SelectionPolygon()->Points;
  const bool drawing = SelectionInProgress();
  double len = 0;
  auto seg = [&](const TPoint& A, const TPoint& B) {
    // Each axis is scaled before the root is taken, since the two resolutions may differ.
    return Len(std::abs(double(A.X) - B.X) * fUX, std::abs(double(A.Y) - B.Y) * fUY);
  };
  const auto polys = Polygons(pts);
  // An outline of two points is not closed: its way back would count the same segment twice.
  int32_t count = 0;
  for (const auto& p : polys) count += int32_t(p.size());
  for (size_t k = 0; k < polys.size(); ++k) {
    const auto& p = polys[k];
    for (size_t i = 0; i + 1 < p.size(); ++i) len += seg(p[i], p[i + 1]);
    // Every polygon but the last one is closed by its separator; the last one
    // when it is finished.
    const bool last = k + 1 == polys.size();
    if (!last || (count > 2 && !drawing)) len += seg(p.back(), p.front());
  }
  return len;
}

double TPictorVect::MeasureSelectionArea() {
  const std::vector<TPoint>& pts = SelectionPolygon()->Points;
  const auto polys = Polygons(pts);
  int32_t count = 0;
  for (const auto& p : polys) count += int32_t(p.size());
  if (count > 2) {
    double sum = 0;
    for (const auto& p : polys)
      for (size_t i = 0; i < p.size(); ++i) {
        const TPoint& a = p[i];
        const TPoint& b = p[(i + 1) % p.size()];
        // Each edge adds a signed strip, so polygons of opposite direction subtract from one
        // another; the sign of the total is dropped afterwards. A 10 x 10 square sums to 200
        // pixels in size, and half of that is 100.
        sum += fUX * fUY * (double(a.X) - b.X) * (double(b.Y) + a.Y);
      }
    return std::fabs(sum) / 2;
  }
  // With fewer than three outline points the area comes from counting the set pixels of the mask.
  // That works for a 1-bit mask; another depth, or an empty mask, gives 0.
  TIEMask* mask = SelectionMask();
  if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return 0;
  int64_t n = 0;
  for (int32_t y = mask->Y1; y <= mask->Y2; ++y)
    for (int32_t x = mask->X1; x <= mask->X2; ++x)
      if (mask->GetPixel(x, y)) ++n;
  return double(n) * fUX * fUY;
}

// ---------------------------------------------------------------------------
// Rulers and angles

namespace ievect_measure_cpp {

void SetMeasureFont(TCanvas* C, const LOGFONT& Font, double BY, TColor Color) {
  C->Font()->SetName(Font.lfFaceName);
  // The height is brought to the destination's scale: a height of -24 with BY 2 gives size 12. It
  // does not drop below 3.
  C->Font()->SetSize(std::max(3, Trunc(std::abs(Font.lfHeight) / BY)));
  C->Font()->SetStyle(IELogFontToFontStyles(&Font));
  C->Font()->SetColor(Color);
  C->Brush()->SetStyle(bsClear);
}

void SetMeasurePen(TCanvas* C, int32_t PenWidth, TColor Color) {
  C->Pen()->SetHandle(HPEN{});
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetWidth(PenWidth);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(Color);
}

}  // namespace ievect_measure_cpp

void TPictorVect::DrawRuler(TCanvas* C, TIEVObjectRec& Obj, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                            const LOGFONT& Font, double BY, double BX, uint8_t RulerType, int32_t PenWidth,
                            TColor Color, TIEUnits Unit) {
  // A ruler without length has no direction, and the division by L below would fail.
  if (X1 == X2 && Y1 == Y2) return;
  TRect& dr = Obj.DrawnRect;
  auto include = [&dr](int32_t x, int32_t y) { IEIncludePointInRect(dr, x, y); };
  SetMeasurePen(C, PenWidth, Color);
  const double L = IEDistance(X1, Y1, X2, Y2);
  const double ux = (X2 - X1) / L, uy = (Y2 - Y1) / L;
  double nx, ny;
  // The normal along which ticks are drawn. For lines that are not vertical its y part is negative
  // whichever way the line was drawn, so it points up the screen and labels start from the same
  // side.
  if (X1 == X2) {
    nx = Y2 > Y1 ? 1 : -1, ny = 0;
  } else if (X1 < X2) {
    nx = uy, ny = -ux;
  } else {
    nx = -uy, ny = ux;
  }
  SetMeasureFont(C, Font, BY, Color);
  IEPolyLine2(C, X1, Y1, X2, Y2);
  include(X1, Y1), include(X2, Y2);
  double UX, UY;
  ComputeUnitsPerPixel(UX, UY, Unit);
  if (RulerType == 0) {
    // Tenths of a unit per destination pixel, so tick i lies i / SX pixels along a horizontal
    // ruler. With BX 1 and 0.01 inches per pixel SX is 0.1, and tick 10 falls at pixel 100,
    // labelled 1.
    const double SX = BX * UX * 10, SY = BY * UY * 10;
    // A measure scale of 0 leads here; the ticks would divide by zero.
    if (SX == 0 || SY == 0) return;
    const int32_t shortLen = Trunc(6 / BY), midLen = Trunc(8 / BY), longLen = Trunc(12 / BY);
    double prev = 0;
    // Ticks closer than a pixel in a unit far below the pixel would run for
    // billions of steps over the same pixels: a ruler stops at kMaxTicks.
    for (int32_t i = 0; prev < L && i <= kMaxTicks; ++i) {
      const int32_t ox = Trunc(ux * i / SX), oy = Trunc(uy * i / SY);
      prev = Trunc(Len(ox, oy));
      const int32_t fx = X1 + ox, fy = Y1 + oy;
      // The loop looks at the distance of the previous tick, so the last one can fall beyond the
      // end; it is dropped here.
      if (!IEPointInUnorderedRect(fx, fy, X1, Y1, X2, Y2)) continue;
      // Long ticks mark whole units, middle ones halves and short ones the remaining tenths.
      const int32_t len = i % 10 == 0 ? longLen : i % 5 == 0 ? midLen : shortLen;
      const int32_t sx = Trunc(fx + len * nx), sy = Trunc(fy + len * ny);
      const int32_t ex = Trunc(fx - len * nx), ey = Trunc(fy - len * ny);
      C->MoveTo(sx, sy);
      C->LineTo(ex, ey);
      include(sx, sy), include(ex, ey);
      if (i % 10 == 0) {
        const std::string t = std::to_string(i / 10);
        const TSize ext = C->TextExtent(t);
        const int32_t h2 = ext.cy * 2, hw = ext.cx / 2;
        int32_t x, y;
        if ((X1 < X2 && Y1 < Y2) || (X1 > X2 && Y1 > Y2)) {
          x = Trunc(h2 * nx + sx - 2 * hw * nx + hw * ny);
          y = Trunc(h2 * ny + sy - hw * nx) + 20;
        } else {
          x = Trunc(h2 * nx + sx + hw * ny);
          y = Trunc(h2 * ny + sy + hw * nx) + 20;
        }
        C->TextOut(x, y, t);
        include(x - 15, y - 15), include(x + 15, y + 15);
      }
    }
    return;
  }
  // The other ruler types have a bar across each end and one text with the whole length.
  const int32_t ex = Trunc(9 / BX * nx), ey = Trunc(9 / BY * ny);
  for (const TPoint P : {TPoint(X1, Y1), TPoint(X2, Y2)}) {
    C->MoveTo(P.X + ex, P.Y + ey);
    C->LineTo(P.X - ex, P.Y - ey);
    include(P.X + ex, P.Y + ey), include(P.X - ex, P.Y - ey);
  }
  // The line's direction with y growing downwards, so cos(a) and sin(a) step along it on screen.
  const double a = 2 * std::numbers::pi - IELineAngle(X1, Y1, X2, Y2);
  LOGFONT lf;
  GetObject(C->Font()->Handle(), int(sizeof lf), &lf);
  // Windows counts text rotation in tenths of a degree, counterclockwise. A line falling 45
  // degrees to the right has a = pi / 4 and gives about -450.
  lf.lfEscapement = lf.lfOrientation = Trunc(-a * 1800 / std::numbers::pi);
  // A LOGFONT holds no colour, so it is carried over to the rotated font by hand.
  const TColor colour = C->Font()->Color();
  C->Font()->SetHandle(CreateFontIndirect(&lf));
  C->Font()->SetColor(colour);
  const double value = std::sqrt(std::pow(BX * std::abs(X2 - X1 + 1) * UX, 2) + std::pow(BY * std::abs(Y2 - Y1 + 1) * UY, 2));
  std::string text = MeasureText(value) + " " + IEUnitText(Unit);
  // The added space keeps the text off the end bar and has to be there before the text is
  // measured.
  if (RulerType == 1) text = " " + text;
  if (RulerType == 3) text += " ";
  const TSize ext = C->TextExtent(text);
  const int32_t tw = ext.cx, th = ext.cy;
  int32_t px = X1, py = Y1;
  // Type 2 centres the text and type 3 ends it at the second point. With L 200 and a text 60 wide
  // they start 70 and 140 pixels along the line; type 1 starts at the first point.
  if (RulerType == 2) px += Trunc(std::cos(a) * (L - tw) / 2), py += Trunc(std::sin(a) * (L - tw) / 2);
  if (RulerType == 3) px += Trunc(std::cos(a) * (L - tw)), py += Trunc(std::sin(a) * (L - tw));
  C->TextOut(px, py, text);
  // The corner of the rotated text opposite its start: the width along the line plus the height
  // across it. Both corners enter DrawnRect with a margin of 15.
  const int32_t qx = px + Trunc(std::cos(a) * tw - std::sin(a) * th), qy = py + Trunc(std::sin(a) * tw + std::cos(a) * th);
  include(px - 15, py - 15), include(px + 15, py + 15), include(qx - 15, qy - 15), include(qx + 15, qy + 15);
  // The rotated font goes; the canvas takes a plain one again.
  C->Font()->SetHandle(HFONT{});
}

void TPictorVect::DrawAngle(TCanvas* C, TIEVObjectRec& Obj, const TPoint* Points, const LOGFONT& Font, double BY,
                            double BX, int32_t Scale, bool ViewCoords, int32_t PenWidth, TColor Color) {
  (void)BX, (void)Scale, (void)ViewCoords;
  if (Points[0].X == IEV_MAXSTART) return;
  SetMeasurePen(C, PenWidth, Color);
  SetMeasureFont(C, Font, BY, Color);
  std::vector<TPoint> pts;
  // Stops at the first unplaced point, so an angle in progress draws just its finished part.
  for (int32_t i = 0; i < 3 && Points[i].X != IEV_MAXSTART; ++i)
    pts.push_back(TPoint(ObjToDestX(Points[i].X), ObjToDestY(Points[i].Y)));
  C->Polyline(pts);
  for (const TPoint& p : pts) IEIncludePointInRect(Obj.DrawnRect, p.X, p.Y);
  // Two points make a single arm, which has no angle to label.
  if (pts.size() < 3) return;
  const double v = IEAngleAt(pts[0], pts[1], pts[2]) * 180 / std::numbers::pi;
  const std::string text = MeasureText(v) + "\xC2\xB0";
  C->TextOut(pts[1].X, pts[1].Y, text);
  const TSize ext = C->TextExtent(text);
  IEIncludePointInRect(Obj.DrawnRect, pts[1].X, pts[1].Y);
  IEIncludePointInRect(Obj.DrawnRect, pts[1].X + ext.cx, pts[1].Y + ext.cy);
  // A quarter of the shorter arm, so the arc stays within both: arms of 80 and 120 give 20.
  const int32_t R = std::min(Trunc(IEDistance(pts[1].X, pts[1].Y, pts[0].X, pts[0].Y)) / 4,
                             Trunc(IEDistance(pts[1].X, pts[1].Y, pts[2].X, pts[2].Y)) / 4);
  C->Brush()->SetStyle(bsClear);
  // Arc runs counterclockwise from the first arm to the second by default, the same sense in which
  // IEAngleAt measures, so the arc shows the angle in the label.
  C->Arc(pts[1].X - R, pts[1].Y - R, pts[1].X + R, pts[1].Y + R, pts[0].X, pts[0].Y, pts[2].X, pts[2].Y);
  IEIncludePointInRect(Obj.DrawnRect, pts[1].X - R, pts[1].Y - R);
  IEIncludePointInRect(Obj.DrawnRect, pts[1].X + R, pts[1].Y + R);
}
