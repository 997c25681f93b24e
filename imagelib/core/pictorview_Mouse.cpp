// The image view's mouse: one state machine per view in which the press
// decides, the moves carry on and the release finishes (zoom clicks, drag
// scrolling, rectangle, circle, polygon, lasso, wand and zoom selections,
// moving the selection, moving and resizing layers).
#include <algorithm>

#include "imagelib/core/pictorview.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"

namespace pictorview_mouse_cpp {

// Puts the caller's selection base back when a handler leaves.
struct TSelectionBaseGuard {
  // A reference to the live setting beside a copy of its old value. The handlers switch to client
  // coordinates while they run, and the destructor undoes that on early returns and exceptions
  // too.
  TIESelectionBase& Base;
  TIESelectionBase Saved;
  ~TSelectionBaseGuard() { Base = Saved; }
};

// Zoom selection is left out, so hovering in that mode shows no grip or move cursors.
bool InSelectionMode(TIEMouseInteract M) {
  return M.Contains(miSelect) || M.Contains(miSelectPolygon) || M.Contains(miSelectCircle) ||
         M.Contains(miSelectMagicWand) || M.Contains(miSelectLasso);
}

// Screen cursors shown over the grips 1..8.
constexpr TCursor kGripCursors[9] = {0, 1786, 1788, 1786, 1788, 1789, 1789, 1787, 1787};

}  // namespace pictorview_mouse_cpp

// Keeps a mouse position on the current layer, so that selections cannot start or run outside it.
void TPictorView::ClampToLayer(int32_t& X, int32_t& Y) {
  TIELayer* L = GetCurrentLayer();
  TRect r = L->ClientRect;
  // For layer 0 at its plain place the rectangle is computed afresh, because ClientRect is only as
  // recent as the last painting.
  if (fLayersCurrent == 0 && L->PosX == 0 && L->PosY == 0 && L->Width == 0 && L->Height == 0) {
    UpdateVisibleRect();
    BuildZoomTables();
    r = TRect(fOffX, fOffY, fOffX + fVisibleZoomedWidth, fOffY + fVisibleZoomedHeight);
  }
  // One pixel past the edge is allowed, so a drag can take in the last column and row. The inner
  // max keeps the upper bound from falling below the lower one, which std::clamp does not permit.
  X = std::clamp(X, r.Left, std::max(r.Left, r.Right + 1));
  Y = std::clamp(Y, r.Top, std::max(r.Top, r.Bottom + 1));
}

// Moves the remembered points against the scroll, so they stay on the same spot of the image. The
// anchor is left out because AutoScrollToCursor shifts it itself.
void TPictorView::OffsetMouseOrigin(int32_t DX, int32_t DY) {
  fCurrent = TPoint(fCurrent.X - DX, fCurrent.Y - DY);
  fLastClamped = TPoint(fLastClamped.X - DX, fLastClamped.Y - DY);
  fLastRaw = TPoint(fLastRaw.X - DX, fLastRaw.Y - DY);
}

// Scrolls until the cursor is over the shown area or the view can go no further, and returns
// whether it moved.
bool TPictorView::AutoScrollToCursor() {
  if (!HasParentWindow()) return false;
  bool result = false;
  fAutoScrolling = true;
  // Bounded: the cursor does not move while the view scrolls under it.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    POINT sp{};
    GetCursorPos(&sp);
    const TPoint c = ScreenToClient(sp);
    // The distance outside the shown area, 0 when inside: offset 0, shown width 200 and cursor at
    // 210 give 11.
    const int32_t dx = c.X < fOffX ? c.X - fOffX : c.X > fOffX + fShownWidth - 1 ? c.X - (fOffX + fShownWidth - 1) : 0;
    const int32_t dy = c.Y < fOffY ? c.Y - fOffY : c.Y > fOffY + fShownHeight - 1 ? c.Y - (fOffY + fShownHeight - 1) : 0;
    if (dx == 0 && dy == 0) break;
    const int32_t ox = fViewX, oy = fViewY;
    SetViewXY(fViewX + dx, fViewY + dy);
    // The view did not move, so it has reached its limit and more rounds would change nothing.
    if (ox == fViewX && oy == fViewY) break;
    result = true;
    // The anchor follows the scroll that really happened: a view going from 50 to 61 moves it by
    // -11.
    fAnchor = TPoint(fAnchor.X + ox - fViewX, fAnchor.Y + oy - fViewY);
    OffsetMouseOrigin(dx, dy);
  }
  fAutoScrolling = false;
  return result;
}

// Points are kept in layer pixels, so the outline survives zooming and scrolling. The range
// includes the full width and height, so it can follow the far edges.
void TPictorView::AddOutlinePoint(int32_t X, int32_t Y) {
  const TPoint p = ClientToLayer(X, Y);
  fPolygon->AddPoint(std::clamp(p.X, 0, fIEBitmap->Width()), std::clamp(p.Y, 0, fIEBitmap->Height()));
}

// As in MouseUp, the old mask is emptied before EndSelection unless the new area is to be added to
// it.
void TPictorView::EndPolygonAndFill(bool KeepMask) {
  if (!KeepMask) fSelectionMask->Clear();
  EndSelection();
}

void TPictorView::LayerDragPress(int32_t X, int32_t Y) {
  fMovingLayer = -1;
  // A locked layer has no grips to take.
  fLayerGrip = fMouseInteract.Contains(miResizeLayers) && !GetCurrentLayer()->Locked ? GetGripAt(X, Y) : 0;
  // Grips are tried before moving, because they lie over the layer and would otherwise always
  // start a move.
  if (fLayerGrip != 0) {
    // DragLayerGrip measures from this rectangle for the whole drag, while ClientRect changes with
    // each painting.
    fLayerPressRect = GetCurrentLayer()->ClientRect;
  } else if (fMouseInteract.Contains(miMoveLayers)) {
    fMovingLayer = FindLayerAt(X, Y);
    if (fMovingLayer >= 0) {
      SetLayersCurrent(fMovingLayer);
      DoLayerNotify(fLayersCurrent, 0);
      // A locked layer can still be picked and reported, but gets no move cursor, and MouseMove
      // does not shift it.
      if (!GetCurrentLayer()->Locked) SetTempCursor(1790);
    }
  }
}

void TPictorView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  TCustomForm* form = GetParentForm(this);
  if (form && form->Visible() && CanFocus()) SetFocus();
  fPressZoomFilter = fZoomFilter;
  // The application's selection base is kept aside, since the handler works in client coordinates.
  fAppSelectionBase = SelectionBase;
  SelectionBase = iesbClientArea;
  pictorview_mouse_cpp::TSelectionBaseGuard guard{SelectionBase, fAppSelectionBase};
  // A right press while the left button is held must not restart the drag in progress.
  if (Button == mbRight && Shift.Contains(ssLeft)) return;
  if (Button != mbLeft && !fMouseInteract.Contains(miZoom)) return;
  // Filtering is switched off for the length of the drag; MouseUp puts the saved filter back.
  if (!fMouseInteract.Contains(miScroll) && DelayZoomFilter) fZoomFilter = rfNone;
  int32_t cx = X, cy = Y;
  ClampToLayer(cx, cy);
  // Selections work from the clamped point, layer moves and resizes from the raw one in fLastRaw.
  fAnchor = fCurrent = fLastClamped = TPoint(cx, cy);
  fLastRaw = TPoint(X, Y);
  fPressViewX = fViewX;
  fPressViewY = fViewY;
  fPressPointCount = fPolygon->Count();
  fMoved = false;
  const TIEMouseInteract mi = fMouseInteract;
  if (Button == mbLeft) {
    if (mi.Contains(miSelectPolygon) || mi.Contains(miSelectLasso)) {
      FireBeforeSelectionChange();
      // -1 means the press starts something new, 0 that the existing selection is dragged.
      fMoveCode = GetSelectionMoveCode(cx, cy, Shift);
      if (fMoveCode == -1) {
        // With Alt the new segment is turned to a multiple of 45 degrees from the last point,
        // which is converted to screen coordinates for the comparison.
        if ((Shift.Contains(ssAlt) || AlwaysConstrain) && fPolygon->EndsWithPoint()) {
          TIELayer* L = GetCurrentLayer();
          const TPoint& last = fPolygon->Points.back();
          IESnapTo45Degrees(L->BitmapToScreenX(last.X), L->BitmapToScreenY(last.Y), cx, cy);
        }
        if (!fPolyInProgress) {
          // Only the first point of an outline comes here. With Shift a separator starts a further
          // outline beside the old ones; otherwise the old selection goes.
          if (Shift.Contains(ssShift) && ShiftAddsSelection) {
            if (fPolygon->Count() > 0) fPolygon->AddSeparator();
          } else {
            Deselect();
          }
        }
        AddOutlinePoint(cx, cy);
        fPolyInProgress = true;
        // A lasso sets both flags: the polygon flag makes MouseMove collect points, and this one
        // tells it apart from a polygon built click by click.
        if (mi.Contains(miSelectLasso)) fLassoInProgress = true;
        fCurrent = TPoint(cx, cy);
        RedrawSelection();
        FireSelectionChanging();
      }
    } else if (mi.Contains(miSelect)) {
      FireBeforeSelectionChange();
      fRectGrip = GetSelectionGripAt(X, Y, Shift);
      // Asked only when no grip was hit, so a grip on the outline wins over moving the selection.
      if (fRectGrip == 0) fMoveCode = GetSelectionMoveCode(X, Y, Shift);
      if (fRectGrip == 0 && fMoveCode == -1) {
        fRectInProgress = true;
        if (fSelectionShapeRatio == 0) DragRectSelection(cx, cy, Shift);
        FireSelectionChanging();
      } else if (fRectGrip != 0) {
        fPressX1 = fPolygon->X1;
        fPressY1 = fPolygon->Y1;
        fPressX2 = fPolygon->X2;
        fPressY2 = fPolygon->Y2;
      }
    } else if (mi.Contains(miSelectZoom)) {
      fRectInProgress = true;
      FireSelectionChanging();
      // The zoom rectangle is temporary; MouseUp brings back the selection saved here after
      // zooming.
      SaveSelection();
    } else if (mi.Contains(miSelectCircle)) {
      FireBeforeSelectionChange();
      fMoveCode = GetSelectionMoveCode(cx, cy, Shift);
      if (fMoveCode == -1) {
        fCircleInProgress = true;
        fPolygon->Shown = true;
        if (fSelectionShapeRatio == 0) DragCircleSelection(cx, cy, Shift);
        FireSelectionChanging();
      }
    } else if (mi.Contains(miSelectMagicWand)) {
      FireBeforeSelectionChange();
      // The press only finds out whether the selection is to be moved; the wand itself runs at the
      // release.
      fMoveCode = GetSelectionMoveCode(cx, cy, Shift);
    } else if (mi.Contains(miMoveLayers) || mi.Contains(miResizeLayers)) {
      LayerDragPress(X, Y);
    }
    if (mi.Contains(miScroll) && CanScroll()) SetTempCursor(1782);
  }
}

void TPictorView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseMove(Shift, X, Y);
  fAppSelectionBase = SelectionBase;
  SelectionBase = iesbClientArea;
  pictorview_mouse_cpp::TSelectionBaseGuard guard{SelectionBase, fAppSelectionBase};
  int32_t cx = X, cy = Y;
  ClampToLayer(cx, cy);
  const TIEMouseInteract mi = fMouseInteract;
  if (MouseCapture()) {
    // Stays set once the mouse has moved, so MouseUp can tell a lasso that returned to its start
    // from a plain click.
    if (TPoint(cx, cy) != fLastClamped) fMoved = true;
    if (mi.Contains(miScroll)) {
      // Always computed from the position at the press, so rounding does not add up: view 100,
      // drag 30 to the right and factor 1 give 70.
      SetViewXY(fPressViewX - Trunc((X - fAnchor.X) * ScrollDragFactor),
                fPressViewY - Trunc((Y - fAnchor.Y) * ScrollDragFactor));
    } else if (fRectGrip != 0) {
      AutoScrollToCursor();
      // The returned grip replaces the old one and is used for the next move.
      fRectGrip = DragSelectionGrip(fRectGrip, cx, cy,
                                    Shift.Contains(ssAlt) || AlwaysConstrain || fSelectionShapeRatio > 0);
      FireSelectionChanging();
    } else if (fMoveCode == 0) {
      // Scrolling goes first, since it shifts fLastClamped, from which the step below is taken.
      if (fSelectionOptions.Contains(iesoCanScroll)) AutoScrollToCursor();
      const TPoint a = ClientToLayer(cx, cy), b = ClientToLayer(fLastClamped.X, fLastClamped.Y);
      DragSelection(0, a.X - b.X, a.Y - b.Y, fSelectionOptions.Contains(iesoCutBorders));
      FireSelectionChanging();
    } else if (fRectInProgress) {
      DragRectSelection(cx, cy, Shift);
    } else if (fPolyInProgress) {
      AutoScrollToCursor();
      AddOutlinePoint(cx, cy);
      fCurrent = TPoint(cx, cy);
      RedrawSelection();
      FireSelectionChanging();
    } else if (fCircleInProgress) {
      DragCircleSelection(cx, cy, Shift);
    } else if (fMovingLayer >= 0) {
      TIELayer* L = GetCurrentLayer();
      if (!L->Locked) {
        AutoScrollToCursor();
        // The difference of two converted positions, not a converted difference: successive steps
        // join end to end, so slow drags at a high zoom lose nothing to rounding.
        L->PosX += ScreenToBitmapX(X) - ScreenToBitmapX(fLastRaw.X);
        L->PosY += ScreenToBitmapY(Y) - ScreenToBitmapY(fLastRaw.Y);
      }
      Update();
      DoLayerNotify(fLayersCurrent, 3);
    } else if (fLayerGrip != 0) {
      if (!GetCurrentLayer()->Locked) {
        AutoScrollToCursor();
        DragLayerGrip(X, Y, Shift.Contains(ssAlt) || AlwaysConstrain);
      }
      Update();
      DoLayerNotify(fLayersCurrent, 4);
    }
  } else if (!fPolyInProgress || fLassoInProgress) {
    if (pictorview_mouse_cpp::InSelectionMode(mi)) {
      const int32_t grip = GetSelectionGripAt(X, Y, Shift);
      if (OnMouseInResizingGrip) SelectionEvent([&] { OnMouseInResizingGrip(this, grip); });
      if (grip == 0)
        GetSelectionMoveCode(cx, cy, Shift) == 0 ? SetTempCursor(1790) : RestoreCursor();
      else
        SetTempCursor(pictorview_mouse_cpp::kGripCursors[grip]);
    } else if (mi.Contains(miMoveLayers) || mi.Contains(miResizeLayers)) {
      const int32_t grip =
          mi.Contains(miResizeLayers) && !GetCurrentLayer()->Locked ? GetGripAt(X, Y) : 0;
      if (grip != 0) {
        SetTempCursor(pictorview_mouse_cpp::kGripCursors[grip]);
      } else {
        const int32_t under = FindLayerAt(X, Y);
        if (under >= 0 && !fLayers[size_t(under)]->Locked && mi.Contains(miMoveLayers))
          SetTempCursor(1790);
        else
          RestoreCursor();
      }
    }
  } else {
    // A polygon in progress: the rubber line follows the mouse.
    DrawRubberLine();
    if (Shift.Contains(ssAlt) || AlwaysConstrain) {
      TIELayer* L = GetCurrentLayer();
      if (fPolygon->EndsWithPoint()) {
        const TPoint& last = fPolygon->Points.back();
        IESnapTo45Degrees(L->BitmapToScreenX(last.X), L->BitmapToScreenY(last.Y), cx, cy);
      }
    }
    // The point has to change between the two calls: the first handles the line to the old
    // position, the second the line to the new one.
    fCurrent = TPoint(cx, cy);
    DrawRubberLine();
    FireSelectionChanging();
  }
  const TPoint p = ClientToLayer(cx, cy);
  if (fSelectionMask->IsPointInside(p.X, p.Y) && OnMouseInSel) SelectionEvent([&] { OnMouseInSel(this); });
  // Updated last, because the branches above need the previous positions to find their step.
  fCurrent = fLastClamped = TPoint(cx, cy);
  fLastRaw = TPoint(X, Y);
}

void TPictorView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  fAppSelectionBase = SelectionBase;
  SelectionBase = iesbClientArea;
  pictorview_mouse_cpp::TSelectionBaseGuard guard{SelectionBase, fAppSelectionBase};
  int32_t cx = X, cy = Y;
  ClampToLayer(cx, cy);
  const bool click = TPoint(cx, cy) == fAnchor;
  const bool left = Button == mbLeft;
  const bool adds = Shift.Contains(ssShift) && ShiftAddsSelection;
  const TIEMouseInteract mi = fMouseInteract;
  bool changed = false;
  // Compares the raw position with the clamped anchor, so a click outside the layer does not zoom.
  if (mi.Contains(miZoom) && TPoint(X, Y) == fAnchor && !IsEmpty() && Button != mbMiddle) {
    double z;
    if (left) {
      if (mi.Contains(miScroll)) RestoreCursor();
      static const double up[] = {2, 5, 10, 25, 33, 50, 75, 100};
      // From 100 upwards the zoom grows by 100, so 250 becomes 350; below that it goes to the next
      // step in the table, so 40 becomes 50.
      z = fZoomX >= 100 ? fZoomX + 100 : 100;
      if (fZoomX < 100)
        for (double s : up)
          if (s > fZoomX) {
            z = s;
            break;
          }
      if (OnZoomIn) SelectionEvent([&] { OnZoomIn(this, z); });
    } else {
      static const double down[] = {100, 75, 50, 33, 25, 10, 5, 2};
      // From 200 upwards 100 is taken off; below that the next lower step applies, so 150 becomes
      // 100 and 30 becomes 25. With no lower step the result is 2.
      z = 2;
      if (fZoomX >= 200)
        z = fZoomX - 100;
      else
        for (double s : down)
          if (s < fZoomX) {
            z = s;
            break;
          }
      if (OnZoomOut) SelectionEvent([&] { OnZoomOut(this, z); });
    }
    if (z != fZoomX || z != fZoomY) ZoomAt(X, Y, false, z);
    fPolyInProgress = false;
  } else if (left && mi.Contains(miScroll) && CanScroll()) {
    SetViewXY(fPressViewX - Trunc((X - fAnchor.X) * ScrollDragFactor),
              fPressViewY - Trunc((Y - fAnchor.Y) * ScrollDragFactor));
    RestoreCursor();
  } else if (left && mi.Contains(miSelectZoom)) {
    // Zooming needs the dragged rectangle, so the saved selection comes back only afterwards.
    ZoomSelection(ZoomSelectKeepAspect);
    fRectInProgress = false;
    RestoreSelection(true, 1);
  } else if (left && mi.Contains(miSelect)) {
    // A release at the anchor without a grip or a move counts as a click and drops the selection.
    if (!click || fRectGrip != 0 || fMoveCode == 0) {
      if (fRectInProgress || fRectGrip != 0) {
        // Without Shift the old mask is emptied first, so that the new area replaces it.
        if (!adds) fSelectionMask->Clear();
        EndSelection();
      }
      fRectInProgress = false;
      fRectGrip = 0;
      fMoveCode = -1;
      changed = true;
      Update();
    } else {
      Deselect();
      changed = true;
    }
  } else if (left && mi.Contains(miSelectCircle)) {
    if (click && fMoveCode != 0 && fSelectionShapeRatio != 0) {
      Deselect();
    } else {
      if (fCircleInProgress) {
        if (!adds) fSelectionMask->Clear();
        EndSelection();
      }
      fCircleInProgress = false;
      fMoveCode = -1;
      changed = true;
      Update();
    }
  } else if (!(left && mi.Contains(miSelectLasso))) {
    if (left && mi.Contains(miSelectPolygon)) {
      // The release ends only a move of the selection. fPolyInProgress is left set, so the polygon
      // goes on with the next click.
      if (fMoveCode == 0) changed = true;
      fMoveCode = -1;
      Update();
    } else if (left && mi.Contains(miSelectMagicWand)) {
      if (fMoveCode != 0) {
        SetTempCursor(crHourGlass);
        MagicWandSelect(X, Y, adds);
        RestoreCursor();
      }
      fMoveCode = -1;
      changed = true;
      Update();
    }
  }
  if (left && mi.Contains(miSelectLasso)) {
    // Ending where it began is not enough to make a click, since a closed lasso does that as well;
    // the mouse must not have moved in between.
    if (click && fMoveCode != 0 && !fMoved) {
      Deselect();
    } else {
      if (fLassoInProgress) {
        if (!adds) fSelectionMask->Clear();
        EndSelection();
      }
      fLassoInProgress = fPolyInProgress = false;
      fMoveCode = -1;
      changed = true;
      Update();
    }
  }
  if (left) {
    if (fLastMoveWasRect) {
      // A moved rectangle outline is filled again at its new place.
      fSelectionMask->Clear();
      EndSelection();
      fLastMoveWasRect = false;
    }
    // The layer is released before the event is sent, so the handler finds no move in progress.
    if (fMovingLayer >= 0) {
      fMovingLayer = -1;
      RestoreCursor();
      DoLayerNotify(fLayersCurrent, 1);
    }
    if (fLayerGrip != 0) {
      fLayerGrip = 0;
      DoLayerNotify(fLayersCurrent, 2);
      Update();
    }
    // Clears what any left drag may have left behind, whichever mode was active. The polygon flag
    // is not among them, as a polygon lasts over several clicks.
    fMoveCode = -1;
    fRectGrip = 0;
    fRectInProgress = fCircleInProgress = fLassoInProgress = false;
    if (changed && OnSelectionChange) OnSelectionChange(this);
  }
  // Gives back the filter held since the press, and the repaint below then shows the image with
  // it.
  fZoomFilter = fPressZoomFilter;
  fBackStale = true;
  if (HasParentWindow()) Invalidate();
}
