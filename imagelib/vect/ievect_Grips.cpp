// Hit tests, grips, selection by point and by rectangle, moving and resizing
// objects, and the point handles of a polyline being edited.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Math.h"

namespace ievect_grips_cpp {

// Half-open square [G - Size, G + Size) on both axes.
bool OnGrip(int32_t X, int32_t Y, int32_t GX, int32_t GY, int32_t Size) {
  // With G at 10 and Size 3 the hits run from 7 to 12; 13 is already outside. A Size of 0 accepts
  // nothing.
  return X >= GX - Size && X < GX + Size && Y >= GY - Size && Y < GY + Size;
}

// The grip positions 1..9 of a client box (index 3 unused).
void GripPoints(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPoint (&P)[10]) {
  // Numbers 1 and 2 are the object's own stored ends, 4 and 5 the other two corners, 6 to 9 the
  // middles of the sides. P[3] is not set here, because GripAt uses 3 for moving the object; a
  // loop over the array has to skip it.
  const int32_t mx = (X1 + X2) / 2, my = (Y1 + Y2) / 2;
  P[1] = TPoint(X1, Y1), P[2] = TPoint(X2, Y2), P[4] = TPoint(X2, Y1), P[5] = TPoint(X1, Y2);
  P[6] = TPoint(X1, my), P[7] = TPoint(X2, my), P[8] = TPoint(mx, Y1), P[9] = TPoint(mx, Y2);
}

// Smallest distance to the four sides, so a point deep inside a hollow box counts as far away, not
// as a hit.
double RectEdgesDistance(int32_t X, int32_t Y, const TIEVObjectRec& o) {
  return std::min({IEDistPointToSegment(X, Y, o.X1, o.Y1, o.X2, o.Y1), IEDistPointToSegment(X, Y, o.X2, o.Y1, o.X2, o.Y2),
                   IEDistPointToSegment(X, Y, o.X2, o.Y2, o.X1, o.Y2), IEDistPointToSegment(X, Y, o.X1, o.Y2, o.X1, o.Y1)});
}

}  // namespace ievect_grips_cpp

using namespace ievect_grips_cpp;

std::unique_ptr<TPen> TPictorVect::MakeGripPen() {
  auto p = std::make_unique<TPen>();
  p->SetColor(clBlack);
  p->SetStyle(psSolid);
  p->SetMode(pmCopy);
  p->SetWidth(1);
  return p;
}

std::unique_ptr<TBrush> TPictorVect::MakeBrush(TColor Color) {
  auto b = std::make_unique<TBrush>();
  b->SetColor(Color);
  b->SetStyle(bsSolid);
  return b;
}

std::unique_ptr<TFont> TPictorVect::MakeHintFont() {
  auto f = std::make_unique<TFont>();
  f->SetColor(clBlack);
  f->SetStyle(TFontStyles{fsBold});
  return f;
}

// ---------------------------------------------------------------------------
// Geometry

int32_t IEDistPointToEllipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Filled) {
  // The ellipse is approximated by segments around its centre: chords between neighbouring outline
  // points when hollow, spokes from the centre when filled. The smallest distance to one of them
  // is the result, with the point first moved into centre coordinates.
  const int32_t rx = (X2 - X1) / 2, ry = (Y2 - Y1) / 2;
  const int32_t px = X - (X1 + rx), py = Y - (Y1 + ry);
  // The step count comes from the circumference for the smaller radius. Radii 40 and 20 give
  // Trunc(125.66) = 125 steps for a filled ellipse and 125 / 8 = 15 for a hollow one.
  int32_t n = Trunc(std::min(rx, ry) * 2 * std::numbers::pi);
  if (!Filled) n /= 8;
  // With fewer than 2 steps the loop would not run, and a tiny ellipse would report the huge
  // starting distance.
  n = std::max(n, 2);
  double best = 2147483647.0;
  int32_t ax = rx, ay = 0;
  for (int32_t k = 1; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const int32_t bx = Trunc(std::cos(a) * rx), by = Trunc(std::sin(a) * ry);
    best = std::min(best, Filled ? IEDistPointToSegment(px, py, 0, 0, bx, by) : IEDistPointToSegment(px, py, ax, ay, bx, by));
    ax = bx, ay = by;
  }
  // The fraction is cut off, so a point 0.9 pixels away reports 0.
  return int32_t(best);
}

TRect IEAngleBounds(const TPoint* P) {
  const int32_t hw = std::abs(P[1].X - std::max(P[0].X, P[2].X)), hh = std::abs(P[1].Y - std::max(P[0].Y, P[2].Y));
  return TRect(P[1].X - hw, P[1].Y - hh, P[1].X + hw, P[1].Y + hh);
}

// Zoom is a percentage: at 200 one client pixel spans 0.5 bitmap pixels. A zoom that is not
// positive yields 1 instead of a division by zero.
double TPictorVect::BitmapPerClientX() const { return ZoomX() > 0 ? 100.0 / ZoomX() : 1.0; }
double TPictorVect::BitmapPerClientY() const { return ZoomY() > 0 ? 100.0 / ZoomY() : 1.0; }

void TPictorVect::ClampToImage(int32_t& X, int32_t& Y) {
  const int32_t l = CentreOffsetX(), t = CentreOffsetY();
  // std::clamp needs an upper bound not below the lower one; the inner max keeps that true when
  // the shown width is 0.
  X = std::clamp(X, l, std::max(l, l + ShownWidth() - 1));
  Y = std::clamp(Y, t, std::max(t, t + ShownHeight() - 1));
}

// The corners keep the object's stored order, so X1 may exceed X2 for a line drawn leftwards.
// Callers that need a centre sort them first.
void TPictorVect::ClientBox(const TIEVObjectRec& o, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  X1 = BitmapToScreenX(o.X1), Y1 = BitmapToScreenY(o.Y1);
  X2 = BitmapToScreenX(o.X2), Y2 = BitmapToScreenY(o.Y2);
  // A picture reaches the start of its next pixel, as drawing stretches it.
  if (o.Kind == iekBITMAP && ZoomObjectsWidth()) {
    // If bitmap pixel 9 covers screen columns 36 to 39 at a factor of 4, its own start is 36, but
    // the start of pixel 10 less one gives 39, the true last column.
    if (ZoomFactorX() != 1) X2 = BitmapToScreenX(o.X2 + 1) - 1;
    if (ZoomFactorY() != 1) Y2 = BitmapToScreenY(o.Y2 + 1) - 1;
  }
}

// Both GripAt and DrawObjGrips ask this first, so an object whose grips are not drawn cannot be
// caught by them either. The bounds passed are inclusive, hence the - 1.
bool TPictorVect::MeetsDisplayedImage(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const int32_t l = CentreOffsetX(), t = CentreOffsetY();
  return IEBoxIntersectsRect(X1, Y1, X2, Y2, l, t, l + ShownWidth() - 1, t + ShownHeight() - 1) != 0;
}

// ---------------------------------------------------------------------------
// Hit tests

double TPictorVect::DistanceToObj(int32_t hobj, int32_t X, int32_t Y) {
  // X, Y and the result are in bitmap pixels. The handle is dereferenced unchecked, so it must
  // belong to an existing object.
  const TIEVObjectRec& o = *GetObj(hobj);
  switch (o.Kind) {
    case iekLINE:
    case iekLINELABEL: {
      const double d = IEDistPointToSegment(X, Y, o.X1, o.Y1, o.X2, o.Y2);
      if (o.PenWidth < 2) return d;
      // The distance is taken from the edge of the stroke, not its middle: with a pen of 6, a
      // point 5 away reports 2, and one 2 away reports 0.
      const double half = o.PenWidth / 2.0;
      return d < half ? 0 : d - half;
    }
    case iekELLIPSE: return IEDistPointToEllipse(X, Y, o.X1, o.Y1, o.X2, o.Y2, o.BrushStyle != bsClear);
    case iekARC: return IEDistPointToEllipse(X, Y, o.X1, o.Y1, o.X2, o.Y2, false);
    case iekRULER: return IEDistPointToSegment(X, Y, o.X1, o.Y1, o.X2, o.Y2);
    case iekPOLYLINE: {
      double sx, sy;
      // The points stay in their own base coordinates; base origin, box origin and scale are
      // passed along so that they need not be rewritten when the object is moved or resized.
      PolylineScale(o, sx, sy);
      return IEDistPointToPolyline(X, Y, o.PolyPoints.data(), o.PolyCount(), o.PolyBaseX1, o.PolyBaseY1, o.X1, o.Y1, sx,
                                   sy);
    }
    case iekANGLE: {
      // IEV_MAXSTART marks a point not yet placed. Counting stops at the first of these, so an
      // angle still being drawn is tested by the points it has.
      int32_t n = 0;
      while (n < 3 && o.AnglePoints[n].X != IEV_MAXSTART) ++n;
      return IEDistPointToPolyline(X, Y, o.AnglePoints, n, 0, 0, 0, 0, 1, 1);
    }
    case iekBOX:
    case iekBITMAP:
    case iekTEXT:
    case iekMEMO: {
      // Pictures, texts and memos are hit anywhere inside. A box needs a brush or
      // SelectInsideHollowBox for that; otherwise its outline alone counts.
      const bool solid = o.Kind != iekBOX || o.BrushStyle != bsClear || SelectInsideHollowBox;
      if (solid && IEPointInRect(X, Y, o.X1, o.Y1, o.X2, o.Y2)) return 0;
      return RectEdgesDistance(X, Y, o);
    }
    default: return -1;
  }
}

// Walks fOrder from its end and replaces the best on a strictly smaller distance, so of two
// objects equally near, the one later in fOrder wins. IEV_ALL as the result means nothing was
// found.
int32_t TPictorVect::FindObjectAt(int32_t X, int32_t Y, bool SelectableOnly, double& Distance) {
  double best = 2147483647.0;
  int32_t result = IEV_ALL;
  const TRect vis = VisibleBitmapRect();
  for (auto it = fOrder.rbegin(); it != fOrder.rend(); ++it) {
    const TIEVObjectRec& o = fObjects[size_t(*it)];
    if (SelectableOnly && !(o.Flags & ievfSelectable)) continue;
    // Right and Bottom of the visible rectangle are used as width and height here: Left 100 with
    // Right 50 covers 100 to 149.
    if (!IEBoxIntersectsRect(o.X1, o.Y1, o.X2, o.Y2, vis.Left, vis.Top, vis.Left + vis.Right - 1,
                             vis.Top + vis.Bottom - 1))
      continue;
    const double d = DistanceToObj(*it, X, Y);
    if (d < best) best = d, result = *it;
  }
  // The limit is in client pixels: 5 at a zoom of 200 allows 2.5 bitmap pixels. A negative limit
  // switches the check off. Distance is filled in even when the object is refused.
  if (MaxSelectionDistance >= 0 && best > MaxSelectionDistance * BitmapPerClientX()) result = IEV_ALL;
  Distance = best;
  return result;
}

int32_t TPictorVect::FindObjectAtScreen(int32_t X, int32_t Y, double& Distance) {
  return FindObjectAt(ScreenToBitmapX(X), ScreenToBitmapY(Y), false, Distance);
}

// Returns a position in fSelection, not an object handle, and the grip number through Grip. The
// first selected object that is hit wins, in selection order.
int32_t TPictorVect::GripAt(int32_t X, int32_t Y, int32_t& Grip) {
  Grip = 0;
  for (size_t i = 0; i < fSelection.size(); ++i) {
    const int32_t h = fSelection[i];
    const TIEVObjectRec& o = fObjects[size_t(h)];
    int32_t x1, y1, x2, y2;
    ClientBox(o, x1, y1, x2, y2);
    if (!MeetsDisplayedImage(x1, y1, x2, y2)) continue;
    int32_t g = 0;
    if (OnGrip(X, Y, x1, y1, GripSize)) {
      g = 1;
    } else if (OnGrip(X, Y, x2, y2, GripSize)) {
      g = 2;
    } else {
      // The ends are sorted so the centre also comes out right for lines drawn backwards. The
      // rounding must stay the same as in DrawObjGrips, or the diamond and its hit square part: 10
      // to 20 gives 10 + 11 / 2 = 15.
      const int32_t ox1 = std::min(x1, x2), oy1 = std::min(y1, y2), ox2 = std::max(x1, x2), oy2 = std::max(y1, y2);
      const int32_t cx = ox1 + (ox2 - ox1 + 1) / 2, cy = oy1 + (oy2 - oy1 + 1) / 2;
      // Unless moving is bound to the centre grip, a point less than one bitmap pixel from the
      // object also starts a move.
      if ((!ObjMoveByCenterGrip && DistanceToObj(h, ScreenToBitmapX(X), ScreenToBitmapY(Y)) < 1) ||
          OnGrip(X, Y, cx, cy, GripSize))
        g = 3;
    }
    // This runs even when a grip was already found, and replaces it. The inner half of a side grip
    // lies over the object's body, which has just reported 3; without this pass it would move the
    // object instead of resizing it.
    if (!IEVIsLineKind(o.Kind)) {
      TPoint p[10];
      GripPoints(x1, y1, x2, y2, p);
      for (int32_t k = 4; k <= 9; ++k)
        if (OnGrip(X, Y, p[k].X, p[k].Y, GripSize)) {
          g = k;
          break;
        }
    }
    // An angle or an object that is not sizeable turns a hit on whichever grip into a move.
    if (g != 0 && (o.Kind == iekANGLE || !(o.Flags & ievfSizeable))) g = 3;
    if (g != 0) {
      Grip = g;
      return int32_t(i);
    }
  }
  return IEV_NONE;
}

// ---------------------------------------------------------------------------
// Selection

void TPictorVect::SelectAtPoint(TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown) {
  double d;
  const int32_t h = FindObjectAt(ScreenToBitmapX(X), ScreenToBitmapY(Y), true, d);
  const bool shift = Shift.Contains(ssShift);
  auto deselectOthers = [&](int32_t Keep) {
    // The loop runs over a copy, so it stays valid even if a notification changes fSelection.
    const std::vector<int32_t> sel = fSelection;
    for (int32_t s : sel)
      if (s != Keep) DoUserDeselectObject(s);
    // This drops Keep as well, merely without a notification; the caller has to add it again, as
    // the last branch does.
    ClearSelection();
  };
  // A click on nothing clears the selection, but with Shift held it leaves it alone.
  if (h < 0) {
    if (!shift) deselectOthers(IEV_NONE);
  } else if (IsSelObject(h) && FromMouseDown && SelectOnMouseDown) {
    // Pressing on an object already selected must not yet reduce a multiple selection, since the
    // press may begin a drag of the whole group. The flag records that the decision is still open.
    fDeferredSel = true;
    return;
  } else if (!IsSelObject(h)) {
    if (!shift) deselectOthers(IEV_NONE);
    AddSelObject(h);
    DoUserSelectObject(h);
  } else if (shift) {
    DoUserDeselectObject(h);
    UnSelObject(h);
  } else {
    deselectOthers(h);
    AddSelObject(h);
  }
  Update();
}

// Adds to the selection without clearing it. An object must lie wholly inside the rectangle, edges
// included.
void TPictorVect::SelectObjectsInRect(int32_t hobj, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  auto test = [&](int32_t h) {
    const TIEVObjectRec& o = fObjects[size_t(h)];
    int32_t x1 = o.X1, y1 = o.Y1, x2 = o.X2, y2 = o.Y2;
    // These kinds can have their ends stored in either order. A line from (50, 10) to (20, 40) is
    // tested as 20 to 50 by 10 to 40; unsorted, it could pass with an end outside.
    if (IEVIsLineKind(o.Kind) || o.Kind == iekPOLYLINE || o.Kind == iekANGLE) {
      if (x1 > x2) std::swap(x1, x2);
      if (y1 > y2) std::swap(y1, y2);
    }
    if (x1 >= Left && x2 <= Right && y1 >= Top && y2 <= Bottom && !IsSelObject(h)) AddToSelection(h);
  };
  if (hobj == IEV_ALL) {
    for (int32_t h : fOrder) test(h);
  } else {
    test(Handle(hobj));
  }
}

void TPictorVect::SelectionBounds(TRect& R) {
  // Starts inside out so that the first object sets the sides. With an empty selection it stays
  // that way, Left at the image width and Right at 0, which callers have to expect.
  R = TRect(ImageWidth(), ImageHeight(), 0, 0);
  for (int32_t h : fSelection) {
    const TIEVObjectRec& o = fObjects[size_t(h)];
    R.Left = std::min({R.Left, o.X1, o.X2}), R.Top = std::min({R.Top, o.Y1, o.Y2});
    R.Right = std::max({R.Right, o.X1, o.X2}), R.Bottom = std::max({R.Bottom, o.Y1, o.Y2});
  }
}

// ---------------------------------------------------------------------------
// Moving and resizing

void TPictorVect::MoveObj(int32_t hobj, int32_t DX, int32_t DY) {
  TIEVObjectRec& o = *GetObj(hobj);
  // Moving the box is enough for a polyline, whose points are placed relative to X1 and Y1. An
  // angle holds its own absolute points, so they are shifted too, except the markers of unplaced
  // ones.
  o.X1 += DX, o.Y1 += DY, o.X2 += DX, o.Y2 += DY;
  if (o.Kind == iekANGLE)
    for (TPoint& p : o.AnglePoints)
      if (p.X != IEV_MAXSTART) p = TPoint(p.X + DX, p.Y + DY);
}

void TPictorVect::ResizeObj(int32_t hobj, int32_t DX1, int32_t DY1, int32_t DX2, int32_t DY2, bool KeepAspect,
                            int32_t Grip) {
  TIEVObjectRec& o = *GetObj(hobj);
  o.X1 += DX1, o.Y1 += DY1, o.X2 += DX2, o.Y2 += DY2;
  if (!KeepAspect) return;
  // m / w is the new width times the height-to-width ratio of the Drag box. With a Drag box of 100
  // x 50 and a new width of 160, m is 8000 and m / w is 80, so grip 2 puts Y2 at Y1 + 80.
  const double m = double(o.X2 - o.X1) * (o.DragY2 - o.DragY1);
  const double w = o.DragX2 - o.DragX1;
  // A flat box has no ratio to keep, and a zero width would divide by zero; the free resize above
  // then stands.
  if (m == 0 || w == 0) return;
  // Round to nearest, ties to even (the default rounding mode).
  if (Grip == 1 || Grip == 4) o.Y1 = int32_t(std::nearbyint(o.Y2 - m / w));
  // Grips 1 and 4 move the Y1 side and 2 and 5 the Y2 side, so the opposite side stays put. The
  // side grips 6 to 9 get no correction.
  if (Grip == 2 || Grip == 5) o.Y2 = int32_t(std::nearbyint(m / w + o.Y1));
}

// ---------------------------------------------------------------------------
// Polyline points

int32_t TPictorVect::PolylinePointAt(int32_t X, int32_t Y) {
  // Point handles exist just while a single polyline is selected. The test uses PolyScreen, so X
  // and Y are screen coordinates.
  if (fSelection.size() != 1) return -1;
  const TIEVObjectRec& o = fObjects[size_t(fSelection[0])];
  if (o.Kind != iekPOLYLINE) return -1;
  for (size_t i = 0; i < o.PolyScreen.size(); ++i) {
    const TPoint& p = o.PolyScreen[i];
    // The 3 matches the radius that DrawPolylinePoints draws; change both together.
    if (X >= p.X - 3 && X <= p.X + 3 && Y >= p.Y - 3 && Y <= p.Y + 3) return int32_t(i);
  }
  return -1;
}

int32_t TPictorVect::PolylineSegmentAt(int32_t X, int32_t Y) {
  if (fSelection.size() != 1) return -1;
  const TIEVObjectRec& o = fObjects[size_t(fSelection[0])];
  if (o.Kind != iekPOLYLINE) return -1;
  const auto& p = o.PolyScreen;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (IEDistPointToSegment(X, Y, p[i].X, p[i].Y, p[i + 1].X, p[i + 1].Y) < 1.5) return int32_t(i);
  // The closing segment takes the index of the last point: in a closed polyline of 4 points it is
  // 3.
  if (o.PolyClosed && p.size() > 1 && IEDistPointToSegment(X, Y, p.back().X, p.back().Y, p[0].X, p[0].Y) < 1.5)
    return int32_t(p.size()) - 1;
  return -1;
}

void TPictorVect::RecalcPolylineBounds(int32_t hobj) {
  TIEVObjectRec& o = *GetObj(hobj);
  // Without points the extreme starting values below would end up as the object's bounds.
  if (o.PolyPoints.empty()) return;
  double sx, sy;
  // The scale has to be read before the boxes it depends on are replaced.
  PolylineScale(o, sx, sy);
  int32_t mx1 = IEV_MINSTART, my1 = IEV_MINSTART, mx2 = IEV_MAXSTART, my2 = IEV_MAXSTART;
  int32_t bx1 = IEV_MINSTART, by1 = IEV_MINSTART, bx2 = IEV_MAXSTART, by2 = IEV_MAXSTART;
  for (const TPoint& p : o.PolyPoints) {
    const int32_t x = Round((p.X - o.PolyBaseX1) * sx) + o.X1, y = Round((p.Y - o.PolyBaseY1) * sy) + o.Y1;
    mx1 = std::min(mx1, x), my1 = std::min(my1, y), mx2 = std::max(mx2, x), my2 = std::max(my2, y);
    bx1 = std::min(bx1, p.X), by1 = std::min(by1, p.Y), bx2 = std::max(bx2, p.X), by2 = std::max(by2, p.Y);
  }
  // Both boxes are written together, after the loop, since the mapping above uses the old ones.
  // With scale 2, base 0 and X1 100, a point at 15 lands on 130: the new widths are 30 and 15, and
  // the scale is still 2.
  o.X1 = mx1, o.Y1 = my1, o.X2 = mx2, o.Y2 = my2;
  o.PolyBaseX1 = bx1, o.PolyBaseY1 = by1, o.PolyBaseX2 = bx2, o.PolyBaseY2 = by2;
}

// ---------------------------------------------------------------------------
// Grips on screen

void TPictorVect::SetGripImage(TPicture* Value) {
  fGripImage->Assign(Value);
  // Half the longer side becomes the hit radius, so a 16 x 12 picture gives 8. An empty picture
  // leaves GripSize as it was.
  if (TGraphic* g = fGripImage->Graphic(); g && !g->Empty()) GripSize = std::max(g->Width(), g->Height()) / 2;
}

void TPictorVect::DrawGrip(TCanvas* C, int32_t X, int32_t Y, bool Diamond) {
  if (TGraphic* pic = fGripImage->Graphic(); pic && !pic->Empty()) {
    const int32_t w = pic->Width(), h = pic->Height();
    // Set again at drawing time so that the hit squares in GripAt follow the picture in use.
    GripSize = std::max(w, h) / 2;
    C->Draw(X - w / 2, Y - h / 2, pic);
    return;
  }
  C->Pen()->Assign(fGripPen.get());
  C->Brush()->Assign(fGripBrush.get());
  const int32_t g = GripSize;
  if (Diamond) {
    C->Pen()->SetWidth(1);
    C->Polygon({TPoint(X, Y - g), TPoint(X + g, Y), TPoint(X, Y + g), TPoint(X - g, Y)});
  } else {
    // Rectangle leaves out its right and bottom edge, so the square drawn covers the same pixels
    // that OnGrip accepts.
    C->Rectangle(X - g, Y - g, X + g, Y + g);
  }
}

void TPictorVect::DrawObjGrips(TCanvas* C, int32_t hobj) {
  const TIEVObjectRec& o = *GetObj(hobj);
  int32_t x1, y1, x2, y2;
  ClientBox(o, x1, y1, x2, y2);
  if (!MeetsDisplayedImage(x1, y1, x2, y2)) return;
  if (o.Flags & ievfSizeable) {
    // An angle shows a grip on each placed point instead of on its box.
    if (o.Kind == iekANGLE) {
      for (const TPoint& p : o.AnglePoints)
        if (p.X != IEV_MAXSTART) DrawGrip(C, BitmapToScreenX(p.X), BitmapToScreenY(p.Y), false);
    } else {
      TPoint p[10];
      GripPoints(x1, y1, x2, y2, p);
      // A line has grips at its two ends alone; other kinds use the full set without 3.
      const int32_t last = IEVIsLineKind(o.Kind) ? 2 : 9;
      for (int32_t k = 1; k <= last; ++k)
        if (k != 3) DrawGrip(C, p[k].X, p[k].Y, false);
    }
  }
  // The diamond does not depend on ievfSizeable: an object of fixed size can still be moved.
  if (ObjMoveByCenterGrip) {
    const int32_t ox1 = std::min(x1, x2), oy1 = std::min(y1, y2), ox2 = std::max(x1, x2), oy2 = std::max(y1, y2);
    DrawGrip(C, ox1 + (ox2 - ox1 + 1) / 2, oy1 + (oy2 - oy1 + 1) / 2, true);
  }
}

void TPictorVect::DrawSelectionGrips(TCanvas* C) {
  for (int32_t h : fSelection) DrawObjGrips(C, h);
}

void TPictorVect::DrawPolylinePoints(TCanvas* C) {
  if (fSelection.size() != 1) return;
  const TIEVObjectRec& o = fObjects[size_t(fSelection[0])];
  if (o.Kind != iekPOLYLINE) return;
  C->Pen()->SetHandle(HPEN{});
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(clBlack);
  C->Brush()->SetStyle(bsSolid);
  // TColor keeps red in the low byte, so this is red.
  C->Brush()->SetColor(TColor(0x0000FF));
  for (const TPoint& p : o.PolyScreen) C->Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}
