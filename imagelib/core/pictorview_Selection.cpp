// The image view's selection outline: rectangles, circles, grips, moving,
// the magic wand, the tests the mouse uses, and the painter (dashed outline
// with grips while editing, marching ants on the view's timer afterwards).
#include <algorithm>
#include <cmath>

#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Math.h"

// Builds, changes and draws the selection, which exists both as a polygon in bitmap pixels and as
// a mask. Mouse positions arrive in view pixels and pass through the current layer, and each drag
// step rebuilds or shifts the polygon and calls RedrawSelection. That copies the back buffer to
// the window and draws the outline on top, so the outline never enters the buffer. Select,
// MoveSelection and the wand's outline mode finish with EndSelection. PaintSelection chooses
// between dashes and marching ants and also runs the timer's countdowns.
TPoint TPictorView::ClientToLayer(int32_t X, int32_t Y) {
  TIELayer* L = GetCurrentLayer();
  return TPoint(L->ScreenToBitmapX(X), L->ScreenToBitmapY(Y));
}

void TPictorView::RedrawSelection() {
  // Set before the early return, so an outline built without a window is shown once there is one.
  fPolygon->Shown = true;
  if (!HasParentWindow() || GetViewWidth() == 0 || GetViewHeight() == 0) return;
  // The fresh copy of the buffer wipes the outline of the previous step; without it each drag step
  // would leave its dashes behind.
  if (fPaintLock == 0) RefreshBackBuffer(TRect(0, 0, GetViewWidth(), GetViewHeight()));
  PaintSelection(nullptr, false);
  if (fPolyInProgress && !fLassoInProgress) DrawRubberLine();
}

// ---------------------------------------------------------------------------
// Public selection operations

void TPictorView::Select(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op) {
  BuildRectSelection(X1, Y1, X2, Y2, Op, false, false);
  if (Op == 0) fSelectionMask->Clear();
  EndSelection();
  fBackStale = true;
  RepaintUnlessLocked();
}

void TPictorView::AddSelectionPoint(int32_t X, int32_t Y) {
  if (SelectionBase == iesbClientArea) {
    const TPoint p = ClientToLayer(X, Y);
    // The width and height themselves are allowed, because a right or bottom edge is exclusive and
    // lies one past the last pixel.
    X = std::clamp(p.X, 0, fIEBitmap->Width());
    Y = std::clamp(p.Y, 0, fIEBitmap->Height());
  }
  fPolygon->AddPoint(X, Y);
  RedrawSelection();
  fBackStale = true;
  RepaintUnlessLocked();
}

void TPictorView::MoveSelection(int32_t DX, int32_t DY) {
  // DragSelection empties the mask of a moved rectangle, so the move has to be closed with
  // EndSelection.
  DragSelection(0, DX, DY, fSelectionOptions.Contains(iesoCutBorders));
  EndSelection();
}

// ---------------------------------------------------------------------------
// Shapes

void TPictorView::BuildRectSelection(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Op, bool Square,
                                     bool KeepInside) {
  // A rectangle without width or height changes nothing here; the polygon and the mask stay as
  // they were.
  if (X1 == X2 || Y1 == Y2) return;
  if (SelectionBase == iesbClientArea) {
    const TPoint a = ClientToLayer(X1, Y1), b = ClientToLayer(X2, Y2);
    X1 = a.X;
    Y1 = a.Y;
    X2 = b.X;
    Y2 = b.Y;
  }
  fSelected = true;
  // Op 1 appends the rectangle behind a separator; other values replace the polygon, and 0 also
  // empties the mask.
  if (Op == 1 && fPolygon->Count() > 0)
    fPolygon->AddSeparator();
  else
    fPolygon->Clear();
  if (Op == 0) fSelectionMask->Clear();
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  const double r = fSelectionShapeRatio;
  // A ratio of -1 means free, and here Square makes the height follow the width.
  if (Square && r == -1) {
    Y2 = Y1 + (X2 - X1);
  } else if (r > 0) {
    // The ratio is height over width. With ratio 0.5, X from 10 to 110 and Y1 at 20, Y2 becomes
    // 70. If the bitmap is only 60 high, X2 drops to (60 - 20 - 1 + 5) / 0.5 = 88, and without
    // KeepInside the clamp below cuts Y2 to 60.
    Y2 = Round((X2 - X1) * r) + Y1;
    if (Y2 >= h) X2 = Round((h - Y1 - 1 + X1 * r) / r);
    if (Y2 < 0) X2 = Round((X1 * r - Y1) / r);
  }
  if (KeepInside) {
    // The rectangle is shifted, not cropped: -5 to 20 becomes 0 to 25, and 90 to 110 on a width of
    // 100 becomes 79 to 99.
    if (X1 < 0) { X2 -= X1; X1 = 0; }
    if (Y1 < 0) { Y2 -= Y1; Y1 = 0; }
    if (X2 >= w) { X1 += w - X2 - 1; X2 = w - 1; }
    if (Y2 >= h) { Y1 += h - Y2 - 1; Y2 = h - 1; }
  }
  // Sorted only now, because the ratio above needs X1, Y1 as the corner where the drag began.
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // Right and bottom are exclusive, as the polygon fill leaves them out.
  X1 = std::clamp(X1, 0, std::max(w - 1, 0));
  // The inner max keeps the upper bound from falling below 0 on an empty bitmap, which clamp does
  // not allow.
  Y1 = std::clamp(Y1, 0, std::max(h - 1, 0));
  X2 = std::clamp(X2, 0, w);
  Y2 = std::clamp(Y2, 0, h);
  // The corners run clockwise from the top left. GetSelectionGripAt derives its grip numbers from
  // this order, and DrawDashedOutline takes points 0 and 2 as opposite corners.
  fPolygon->AddPoint(X1, Y1);
  fPolygon->AddPoint(X2, Y1);
  fPolygon->AddPoint(X2, Y2);
  fPolygon->AddPoint(X1, Y2);
  RedrawSelection();
}

void TPictorView::DragRectSelection(int32_t X, int32_t Y, TShiftState Shift) {
  AutoScrollToCursor();
  TPoint corner(X, Y);
  if (fSelectionShapeRatio == 0) {
    // Ratio 0 means a fixed size, centred on the cursor. The size is in bitmap pixels and is
    // scaled to view pixels here: a width of 100 at factor 1 runs from X - 50 to X + 49.
    const int32_t hx = Round(SelectionFixedWidth * fZoomFactorX) / 2, hy = Round(SelectionFixedHeight * fZoomFactorY) / 2;
    fAnchor = TPoint(X - hx, Y - hy);
    corner = TPoint(X + hx - 1, Y + hy - 1);
  }
  const bool square = Shift.Contains(ssAlt) || AlwaysConstrain;
  // A selection that cannot be sized is pushed back inside the bitmap whole instead of being cut
  // at its edge.
  const bool keepInside = !fSelectionOptions.Contains(iesoSizeable);
  if (Shift.Contains(ssShift) && ShiftAddsSelection) {
    // A count other than the one at the press means that an earlier step of this drag already
    // added its rectangle. It is removed first, or each mouse move would add another.
    if (fPolygon->Count() != fPressPointCount) fPolygon->RemoveLastPolygon();
    BuildRectSelection(fAnchor.X, fAnchor.Y, corner.X, corner.Y, 1, square, keepInside);
  } else {
    BuildRectSelection(fAnchor.X, fAnchor.Y, corner.X, corner.Y, 0, square, keepInside);
  }
  FireSelectionChanging();
}

void TPictorView::DragCircleSelection(int32_t X, int32_t Y, TShiftState Shift) {
  AutoScrollToCursor();
  TPoint centre = fAnchor, radius(X, Y);
  if (fSelectionShapeRatio == 0) {
    const int32_t hx = Round(SelectionFixedWidth * fZoomFactorX) / 2, hy = Round(SelectionFixedHeight * fZoomFactorY) / 2;
    // With a fixed size the cursor is the centre; otherwise the centre is the pressed point and
    // the cursor sets the radii.
    centre = TPoint(X, Y);
    radius = TPoint(X + hx, Y + hy);
  }
  if (Shift.Contains(ssShift) && ShiftAddsSelection) {
    if (fPolygon->Count() != fPressPointCount) fPolygon->RemoveLastPolygon();
    if (fPolygon->Count() > 0) fPolygon->AddSeparator();
  } else {
    fPolygon->Clear();
  }
  const int32_t dx = std::abs(centre.X - radius.X), dy = std::abs(centre.Y - radius.Y);
  int32_t rx = dx, ry = dy;
  if ((Shift.Contains(ssAlt) || AlwaysConstrain) && fSelectionShapeRatio == -1) {
    rx = ry = std::max(dx, dy);
  } else if (fSelectionShapeRatio > 0) {
    // The larger distance gives the horizontal radius and the ratio the vertical one: distances of
    // 40 and 60 with ratio 0.5 give 60 and 30.
    rx = std::max(dx, dy);
    ry = Round(rx * fSelectionShapeRatio);
  }
  const int32_t Rx = Trunc(rx * fInvZoomX), Ry = Trunc(ry * fInvZoomY);
  // About one point for each pixel of the smaller radius's circumference, but at least 50: radius
  // 100 gives 628 points, radius 5 gives 50.
  const int32_t n = std::max(Trunc(std::min(Rx, Ry) * 2 * M_PI), 50);
  const TPoint c = ClientToLayer(centre.X, centre.Y);
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  for (int32_t k = 0; k < n; ++k) {
    // k stops before n, so the first point is not repeated; the outline painter closes the shape
    // itself.
    const double a = 2 * M_PI * k / n;
    fPolygon->AddPoint(std::clamp(Round(c.X + std::cos(a) * Rx), 0, w), std::clamp(Round(c.Y + std::sin(a) * Ry), 0, h));
  }
  RedrawSelection();
  FireSelectionChanging();
}

int32_t TPictorView::DragSelectionGrip(int32_t Grip, int32_t X, int32_t Y, bool KeepRatio) {
  // Grips 1 to 4 are the corners clockwise from the top left, 5 to 8 the left, right, top and
  // bottom sides. The result is the grip to go on dragging with, which changes when the rectangle
  // is turned over.
  if (!IsRectPolygon(fPolygon->Points.data(), fPolygon->Count())) return Grip;
  TIELayer* L = GetCurrentLayer();
  int32_t x = L->ScreenToBitmapX(X), y = L->ScreenToBitmapY(Y);
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  const int32_t SX1 = fPressX1, SY1 = fPressY1, SX2 = fPressX2, SY2 = fPressY2;
  int32_t g = Grip;
  double r = 1;
  if (KeepRatio) {
    const int32_t h0 = SY2 - SY1 + 1;
    if (h0 == 0) return Grip;
    // r is width over height, the inverse of fSelectionShapeRatio. Without a set ratio it comes
    // from the rectangle at the press, so rounding does not add up over the drag.
    r = fSelectionShapeRatio > 0 ? 1 / fSelectionShapeRatio : double(SX2 - SX1 + 1) / h0;
    if (r <= 0) return Grip;
    // The coordinate the grip does not set follows from the other one.
    const int32_t limit = 1 << 20;
    switch (Grip) {
      case 1:
      case 5:
        y = Round(SY2 + 1 + (x - SX2 - 1) / r);
        // If y falls above the bitmap, x is moved a pixel at a time until y is back inside. The
        // limit ends the search when that never happens.
        for (int32_t i = 0; y < 0 && i < limit; ++i) y = Round(SY2 + 1 + (++x - SX2 - 1) / r);
        g = 1;
        break;
      case 2:
        y = Round(SY2 + (SX1 - x - 1) / r);
        for (int32_t i = 0; y < 0 && i < limit; ++i) y = Round(SY2 + (SX1 - --x - 1) / r);
        break;
      case 3:
      case 6:
        // With a pressed rectangle of 0 to 199 by 0 to 99, r is 2, and dragging to x = 299 gives y
        // = -1 + 300 / 2 = 149. After the increments below the result is 300 by 150.
        y = Round(SY1 - 1 + (x - SX1 + 1) / r);
        // With a kept ratio a side moves both coordinates, so from here on it acts as a corner.
        // Grip keeps the number of the side for the caller.
        g = 3;
        break;
      case 4:
        y = Round(SY1 + 1 + (SX2 - x + 1) / r);
        for (int32_t i = 0; y > h && i < limit; ++i) y = Round(SY1 + 1 + (SX2 - ++x + 1) / r);
        break;
      case 7:
        x = Round(SX2 + 1 + r * (y - SY2 - 1));
        for (int32_t i = 0; x < 0 && i < limit; ++i) x = Round(SX2 + 1 + r * (++y - SY2 - 1));
        g = 1;
        break;
      case 8:
        x = Round(SX1 - 1 + r * (y - SY1 + 1));
        for (int32_t i = 0; x > w && i < limit; ++i) x = Round(SX1 - 1 + r * (--y - SY1 + 1));
        g = 3;
        break;
      default: break;
    }
  }
  // Right and bottom edges are exclusive, so one is added to take in the pixel under the cursor.
  if (g == 2 || g == 3 || g == 6) ++x;
  if (g == 3 || g == 4 || g == 8) ++y;
  int32_t X1 = fPolygon->X1, Y1 = fPolygon->Y1, X2 = fPolygon->X2, Y2 = fPolygon->Y2;
  // An edge dragged onto the opposite one stops a pixel away, so the rectangle does not collapse
  // to nothing.
  if (g == 2 || g == 3 || g == 6) X2 = x == X1 ? X1 + 1 : x;
  if (g == 1 || g == 4 || g == 5) X1 = x == X2 ? X2 - 1 : x;
  if (g == 1 || g == 2 || g == 7) Y1 = y == Y2 ? Y2 - 1 : y;
  if (g == 3 || g == 4 || g == 8) Y2 = y == Y1 ? Y1 + 1 : y;
  // A rectangle turned over: the grip passed in becomes its mirror.
  if (X2 < X1) {
    static const int32_t mirrorH[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
    // The edges are sorted below, so the next mouse move has to act on the edge that now lies
    // under the cursor.
    Grip = mirrorH[std::clamp(Grip, 0, 8)];
  }
  if (Y2 < Y1) {
    static const int32_t mirrorV[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
    Grip = mirrorV[std::clamp(Grip, 0, 8)];
  }
  fPolygon->Clear();
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  if (KeepRatio) {
    // The clamp alone would cut one side and lose the ratio, so the other side is shortened first.
    // With r = 2, a bitmap 120 high and a rectangle of 300 by 150 from 0, 0, X2 becomes 238 and
    // the clamp then sets Y2 to 120.
    if (Y2 > h)
      X2 = Round(X1 + (h - Y1 - 1) * r);
    else if (Y1 < 0)
      X1 = Round(X2 - Y2 * r);
    else if (X2 > w)
      Y2 = Round(Y1 + (w - X1 - 1) / r);
    else if (X1 < 0)
      Y1 = Round(Y2 - X2 / r);
  }
  X1 = std::clamp(X1, 0, w);
  X2 = std::clamp(X2, 0, w);
  Y1 = std::clamp(Y1, 0, h);
  Y2 = std::clamp(Y2, 0, h);
  // Sorted a second time because fitting to the ratio can carry an edge past its opposite.
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  fPolygon->AddPoint(X1, Y1);
  fPolygon->AddPoint(X2, Y1);
  fPolygon->AddPoint(X2, Y2);
  fPolygon->AddPoint(X1, Y2);
  RedrawSelection();
  return Grip;
}

int32_t TPictorView::DragSelection(int32_t Code, int32_t DX, int32_t DY, bool CutBorders) {
  // Paint and PaintSelection read this flag: the mask of a moved rectangle is empty, so it is
  // outlined with dashes instead of ants.
  fLastMoveWasRect = IsRectPolygon(fPolygon->Points.data(), fPolygon->Count());
  if (fLastMoveWasRect)
    fSelectionMask->Clear();  // refilled at the release
  else
    fSelectionMask->MoveSelection(DX, DY, CutBorders);
  if (DX == 0 && DY == 0) return Code;
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  RepaintUnlessLocked();
  TIESelectionPolygon* P = fPolygon.get();
  auto outside = [&] {
    // True when no part would remain on the bitmap. The 64-bit sums keep a very large shift from
    // overflowing.
    return int64_t(P->X1) + DX >= W || int64_t(P->Y1) + DY >= H || int64_t(P->X2) + DX <= 0 ||
           int64_t(P->Y2) + DY <= 0;
  };
  auto reduce = [&] {
    // Shortens the shift until the bounds touch the border: with X1 at 30, a shift of -50 becomes
    // -30.
    if (int64_t(P->X1) + DX < 0) DX = -P->X1;
    if (int64_t(P->X2) + DX > W) DX = W - P->X2;
    if (int64_t(P->Y1) + DY < 0) DY = -P->Y1;
    if (int64_t(P->Y2) + DY > H) DY = H - P->Y2;
  };
  // Without CutBorders the selection stays wholly inside. With it, the selection may hang over the
  // border and is pulled back only when it would leave the bitmap altogether.
  if (!CutBorders) {
    reduce();
    if (outside()) return Code;
  } else if (outside()) {
    reduce();
  }
  P->X1 = std::clamp(P->X1 + DX, 0, W);
  P->X2 = std::clamp(P->X2 + DX, 0, W);
  P->Y1 = std::clamp(P->Y1 + DY, 0, H);
  P->Y2 = std::clamp(P->Y2 + DY, 0, H);
  for (TPoint& p : P->Points) {
    // A separator is a marker and not a coordinate; shifting it would join two polygons into one.
    if (p.X == IESelectionSeparator) continue;
    // Clamping each point flattens the part beyond the border for good, so moving back does not
    // restore the shape.
    p.X = std::clamp(p.X + DX, 0, W);
    p.Y = std::clamp(p.Y + DY, 0, H);
  }
  RedrawSelection();
  return Code;
}

void TPictorView::MagicWandSelect(int32_t X, int32_t Y, bool Add) {
  const TPoint p = ClientToLayer(X, Y);
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  if (p.X < 0 || p.X > w || p.Y < 0 || p.Y > h) return;
  TIEMask* m = fSelectionMask.get();
  if (WandMode == 1 || WandMode == 2) {
    // Modes 1 and 2 write the mask directly and need no EndSelection. The other modes produce an
    // outline that is added to the polygon.
    if (!Add) {
      fPolygon->Clear();
      m->Clear();
    }
    if (WandMode == 1)
      IEMagicWandFill(fIEBitmap, p.X, p.Y, WandMaxFilter, WandTolerance, m, SelectionMaskValue);
    else
      IEMagicWandGlobal(fIEBitmap, p.X, p.Y, WandTolerance, m, SelectionMaskValue);
    fSelected = !m->IsEmpty();
    RedrawSelection();
  } else {
    int32_t count = 0;
    std::unique_ptr<TPoint[]> pts = IEMagicWandOutline(fIEBitmap, p.X, p.Y, WandMaxFilter, WandTolerance, count);
    // If no outline is found, the present selection is kept, even without Add.
    if (count > 0 && pts) {
      fSelected = true;
      if (Add && fPolygon->Count() > 0) {
        fPolygon->AddSeparator();
      } else {
        fPolygon->Clear();
        m->Clear();
      }
      for (int32_t k = 0; k < count; ++k) fPolygon->AddPoint(std::clamp(pts[k].X, 0, w), std::clamp(pts[k].Y, 0, h));
      pts.reset();
      if (!Add) m->Clear();
      EndSelection();
      RedrawSelection();
    }
  }
  fBackStale = true;
  RepaintUnlessLocked();
}

// ---------------------------------------------------------------------------
// What is under the mouse

int32_t TPictorView::GetSelectionGripAt(int32_t X, int32_t Y, TShiftState Shift) {
  // With Shift held no grip is reported.
  if (Shift.Contains(ssShift)) return 0;
  TIESelectionPolygon* P = fPolygon.get();
  if (!P->Shown || !P->Sizeable || !IsRectPolygon(P->Points.data(), P->Count()) || fRectInProgress) return 0;
  TIELayer* L = GetCurrentLayer();
  const int32_t g = SelectionGripSize;
  // Corners are tested before sides, since a point on a corner is also close to two sides. The
  // result k + 1 relies on the corner order of the polygon.
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t cx = L->BitmapToScreenX(P->Points[size_t(k)].X), cy = L->BitmapToScreenY(P->Points[size_t(k)].Y);
    if (std::abs(X - cx) <= g && std::abs(Y - cy) <= g) return k + 1;
  }
  const int32_t l = L->BitmapToScreenX(P->X1), r = L->BitmapToScreenX(P->X2);
  const int32_t t = L->BitmapToScreenY(P->Y1), b = L->BitmapToScreenY(P->Y2);
  if (IEDistPointToSegment(X, Y, l, t, l, b) < 3) return 5;
  if (IEDistPointToSegment(X, Y, r, t, r, b) < 3) return 6;
  if (IEDistPointToSegment(X, Y, l, t, r, t) < 3) return 7;
  if (IEDistPointToSegment(X, Y, l, b, r, b) < 3) return 8;
  return 0;
}

int32_t TPictorView::GetSelectionMoveCode(int32_t X, int32_t Y, TShiftState Shift) {
  // 0 means the selection can be moved from this point, -1 that it cannot. The test uses the mask,
  // so an empty mask gives -1 whatever the polygon holds.
  if (Shift.Contains(ssShift) || fSelectionMask->IsEmpty() || fRectInProgress || fPolyInProgress ||
      fCircleInProgress)
    return -1;
  const TPoint p = ClientToLayer(X, Y);
  return fSelectionMask->IsPointInside(p.X, p.Y) && fSelectionOptions.Contains(iesoMoveable) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// The painter

namespace pictorview_selection_cpp {

// Passed to DashPixel through LineDDA's data argument. Counter points into the polygon record, so
// the dash pattern runs on from one line to the next.
struct DashState {
  HDC DC;
  COLORREF C1, C2;
  int32_t* Counter;
};

void DashPixel(int x, int y, LPARAM data) {
  auto* s = reinterpret_cast<DashState*>(data);
  const int32_t c = *s->Counter;
  // The pattern repeats every eight pixels, counts 0 to 3 in C1 and 4 to 7 in C2. Phase can start
  // it at 8 or 9, which draws one C2 pixel and then wraps to 0.
  SetPixelV(s->DC, x, y, c <= 3 ? s->C1 : s->C2);
  *s->Counter = c >= 7 ? 0 : c + 1;
}

}  // namespace pictorview_selection_cpp

void TPictorView::DrawDashedOutline(TIESelectionPolygon* Rec, bool OwnRecord) {
  using pictorview_selection_cpp::DashState;
  TCanvas* c = Canvas();
  c->Pen()->SetMode(pmCopy);
  Rec->DashCounter = Rec->Phase;
  DashState st{c->Handle(), COLORREF(ColorToRGB(Rec->AntsColor1)), COLORREF(ColorToRGB(Rec->AntsColor2)),
               &Rec->DashCounter};
  const LPARAM data = reinterpret_cast<LPARAM>(&st);
  TIELayer* L = GetCurrentLayer();
  const auto& pts = Rec->Points;
  auto fire = [&](int32_t k, int32_t x, int32_t y) {
    if (OnDrawPolygon) OnDrawPolygon(this, 0, k, c, x, y);
  };
  if (IsRectPolygon(pts.data(), Rec->Count())) {
    const int32_t x0 = L->BitmapToScreenX(pts[0].X), y0 = L->BitmapToScreenY(pts[0].Y);
    // The right and bottom edges are exclusive, so the line is drawn one screen pixel inside them.
    const int32_t x2 = L->BitmapToScreenX(pts[2].X) - 1, y2 = L->BitmapToScreenY(pts[2].Y) - 1;
    const int32_t sides[4][4] = {{x0, y0, x2, y0}, {x2, y0, x2, y2}, {x2, y2, x0, y2}, {x0, y0, x0, y2}};
    for (int32_t k = 0; k < 4; ++k) {
      // With OwnRecord each side of a rectangle starts a new dash, so Phase has no effect on it.
      if (OwnRecord) Rec->DashCounter = 0;
      LineDDA(sides[k][0], sides[k][1], sides[k][2], sides[k][3], pictorview_selection_cpp::DashPixel, data);
      fire(k, sides[k][2], sides[k][3]);
    }
    return;
  }
  size_t first = 0;
  auto client = [&](size_t k) { return TPoint(L->BitmapToScreenX(pts[k].X), L->BitmapToScreenY(pts[k].Y)); };
  // The extra round at k == size closes the last polygon. For points 0 to 2, a separator at 3 and
  // points 4 and 5, k = 3 joins 2 to 0 and sets first to 4. The two increments then lead to k = 5,
  // which joins 4 to 5.
  for (size_t k = 1; k <= pts.size(); ++k) {
    const bool end = k == pts.size();
    if (end || pts[k].X == IESelectionSeparator) {
      // Close this polygon back to its first point (not a polygon still being drawn).
      if (k - first >= 2 && !(end && fPolyInProgress)) {
        const TPoint a = client(k - 1), b = client(first);
        LineDDA(a.X, a.Y, b.X, b.Y, pictorview_selection_cpp::DashPixel, data);
        fire(int32_t(first), b.X, b.Y);
      }
      first = k + 1;
      ++k;
      continue;
    }
    if (k == first) continue;
    const TPoint a = client(k - 1), b = client(k);
    LineDDA(a.X, a.Y, b.X, b.Y, pictorview_selection_cpp::DashPixel, data);
    fire(int32_t(k), b.X, b.Y);
  }
}

void TPictorView::DrawRubberLine() {
  if (!fPolygon->EndsWithPoint() || !HasParentWindow()) return;
  TIELayer* L = GetCurrentLayer();
  const TPoint& p = fPolygon->Points.back();
  TCanvas* c = Canvas();
  // Inverts the screen pixels, so drawing the same line a second time removes it. The mode is set
  // back to pmCopy afterwards.
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->MoveTo(L->BitmapToScreenX(p.X), L->BitmapToScreenY(p.Y));
  c->LineTo(fCurrent.X, fCurrent.Y);
  c->Pen()->SetMode(pmCopy);
}

void TPictorView::PaintSelection(TObject* Sender, bool Force) {
  const bool fromTimer = Sender != nullptr && Sender == fTimer;
  TIESelectionPolygon* rec = fPolygon.get();
  bool animated = false;
  if (HasParentWindow() && rec->Shown) {
    animated = rec->Animated;
    // Only ticks of the view's own timer advance the ants, so extra repaints do not speed them up.
    // They stand still while a selection is drawn, sized or moved; fMoveCode 0 means a move.
    if (fromTimer && rec->Animated && !SelectionInProgress() && fRectGrip == 0 && fMoveCode != 0) {
      rec->Phase = (rec->Phase + 1) % 10;
      ++fAntsPhase;
    }
    const TRect clip = Canvas()->ClipRect();
    const bool clipEmpty = clip.Right <= clip.Left || clip.Bottom <= clip.Top;
    // Force asks for drawing even outside a paint; our canvas is never locked.
    (void)Force;
    if (!clipEmpty && fPaintLock == 0 && !fAutoScrolling) {
      TCanvas* c = Canvas();
      TIELayer* L = GetCurrentLayer();
      const bool isRect = IsRectPolygon(rec->Points.data(), rec->Count());
      // Only a sizeable rectangle has grips, and they are left out while it is being drawn or
      // moved.
      if (rec->Sizeable && isRect && !fRectInProgress && fMoveCode != 0) {
        c->Brush()->SetStyle(GripBrushStyle);
        c->Brush()->SetColor(GripBrushColor);
        c->Pen()->SetColor(GripPenColor);
        c->Pen()->SetStyle(psSolid);
        c->Pen()->SetMode(pmCopy);
        const int32_t g = SelectionGripSize;
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (const TPoint& p : rec->Points) {
          const int32_t x = L->BitmapToScreenX(p.X), y = L->BitmapToScreenY(p.Y);
          c->Rectangle(x - g, y - g, x + g, y + g);
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        if (MiddleGrips) {
          const int32_t mx = (minX + maxX) / 2, my = (minY + maxY) / 2;
          const TPoint mids[4] = {{mx, minY}, {maxX, my}, {mx, maxY}, {minX, my}};
          for (const TPoint& p : mids) c->Rectangle(p.X - g, p.Y - g, p.X + g, p.Y + g);
        }
      }
      // Ants are drawn from the mask, so dashes take over while the mask is empty or the shape is
      // still changing.
      if (fSelectionMask->IsEmpty() || fRectGrip != 0 || SelectionInProgress() || fLastMoveWasRect) {
        DrawDashedOutline(rec, true);
      } else if (fAnimPause == 0) {
        const int32_t* di = L->DrawingInfo;
        const uint32_t t0 = GetTickCount();
        fSelectionMask->DrawMarchingAnts(c, di[0], di[1], di[2], di[3], di[4], di[5], di[6], di[7], fAntsPhase,
                                         rec->AntsColor1, rec->AntsColor2);
        const uint32_t t = GetTickCount() - t0;
        // A negative AntsTimeShare is the percentage of time that painting the ants may take. A
        // paint of 30 ms at -10 gives an interval of 300 ms, and one of 10 ms would give 100 and
        // is raised to 210.
        if (AntsTimeShare < 0 && fTimer)
          fTimer->SetInterval(uint32_t(std::max<int64_t>(210, Trunc(double(t) * 100 / -AntsTimeShare))));
      }
    }
  }
  // The timer also counts down fFilterDelay and fAnimPause, so it must run for them even when
  // nothing is animated.
  if (fTimer) fTimer->SetEnabled(fFilterDelay > 0 || fAnimPause > 0 || animated);
  if (fromTimer) {
    // Each tick takes one off the delay, and Update runs once, on the tick that reaches 0.
    if (fFilterDelay > 0 && --fFilterDelay == 0) Update();
    if (fAnimPause > 0) --fAnimPause;
  }
}
