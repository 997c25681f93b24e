// The vector view's mouse: creating objects by dragging or clicking, angles
// by three clicks, polylines point by point or freehand, selecting by click
// or rubber band, moving and resizing by grips, editing polyline points, and
// the undo entries these actions leave.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Math.h"

namespace ievect_mouse_cpp {

// Turns mouse messages into changes of vector objects. MouseDown ends a text edit, keeps the undo
// state and, depending on fVMouseInteract, begins a creation, a grip drag, a selection or a point
// edit; MouseMove carries it on and MouseUp completes it. Lines, boxes and similar kinds are made
// at the release by MouseUpCreate, whereas angles and polylines exist from their first click and
// span several presses through fCreating and fNewObj. fDown and fCur are client coordinates, while
// objects hold bitmap coordinates. Rubber shapes are drawn by inversion, so the shown one is
// erased before a new one is drawn.
constexpr TIEVMouseInteract kCreating{vmiLine, vmiBox, vmiEllipse, vmiBitmap, vmiText, vmiDragLength, vmiRuler,
                                      vmiPolyline, vmiAngle, vmiMemo, vmiLineLabel, vmiEditPolyline};
// The items that may stay set while the base view has mouse modes of its own; SetMouseInteract
// drops the others.
constexpr TIEVMouseInteract kKeptBesideBaseModes{vmiMeasureArea, vmiMeasurePerimeter, vmiCreateByDragOnly};

// The kind a drag creates: the first creating item set, in this order.
TIEVObjectKind DragKind(TIEVMouseInteract M) {
  // Polyline and angle are not in the table and give iekNONE, because they are built click by
  // click. With both vmiBox and vmiText set, the box wins.
  static const struct {
    TIEVMouseInteractItems Item;
    TIEVObjectKind Kind;
  } order[] = {{vmiLine, iekLINE},   {vmiLineLabel, iekLINELABEL}, {vmiRuler, iekRULER}, {vmiBox, iekBOX},
               {vmiEllipse, iekELLIPSE}, {vmiBitmap, iekBITMAP},   {vmiText, iekTEXT},   {vmiMemo, iekMEMO},
               {vmiDragLength, iekLINE}};
  for (const auto& e : order)
    if (M.Contains(e.Item)) return e.Kind;
  return iekNONE;
}

TCursor GripCursor(int32_t Grip) {
  // Indexed by grip number, 0 to 9. Entry 0 stands for no grip; MouseMoveHover asks for grips
  // above 0.
  static const TCursor cursors[] = {0, 1786, 1786, 1790, 1788, 1788, 1789, 1789, 1787, 1787};
  return cursors[Grip];
}

// The rectangle is inverted, so that min and max with a first point move both corners onto that
// point.
void SetEmptyRect(TIEVObjectRec& o) {
  o.X1 = o.Y1 = IEV_MINSTART;
  o.X2 = o.Y2 = IEV_MAXSTART;
}

}  // namespace ievect_mouse_cpp

using namespace ievect_mouse_cpp;

// ---------------------------------------------------------------------------
// Settings

void TPictorVect::SetVectMouseInteract(TIEVMouseInteract Value) {
  HideMeasureHint();
  fVMouseInteract = Value;
  // Measuring the selection shows its hint from the start.
  fHintOn = Value.Contains(vmiMeasureArea) || Value.Contains(vmiMeasurePerimeter);
  // Creating or selecting items and the base view's mouse modes exclude each other. The inherited
  // method is named explicitly so that this class's own SetMouseInteract is not entered.
  if (!(Value * (kCreating + vmiSelectObjects)).Empty()) TPictorView::SetMouseInteract({});
  CancelInteraction();
}

void TPictorVect::SetMouseInteract(TIEMouseInteract Value) {
  TPictorView::SetMouseInteract(Value);
  // An empty Value leaves the vector items alone, so switching the base modes off does not end a
  // creating or selecting mode.
  if (!Value.Empty()) fVMouseInteract = fVMouseInteract * kKeptBesideBaseModes;
  CancelInteraction();
}

void TPictorVect::CancelInteraction() {
  if (fRubber != rbNone) ToggleRubber(fRubber);
  DropDragFrame();
  fCreating = iekNONE;
  // Gives up the handle of an angle or polyline under construction; the object itself stays in
  // fObjects with the points it has.
  fNewObj = -1;
  fGrip = 0;
  fLeftDown = false;
  if (EditingObject >= 0) {
    EndInPlaceEdit();
    EditingObject = -1;
    Update();
  }
}

void TPictorVect::OffsetMouseOrigin(int32_t DX, int32_t DY) {
  TPictorView::OffsetMouseOrigin(DX, DY);
  fCur = TPoint(fCur.X - DX, fCur.Y - DY);
}

// The mouse-down point where the image under it is now shown: a drag that
// scrolled the view keeps the dragged objects under the mouse.
TPoint TPictorVect::DownSinceScroll() const {
  // A press at X 100 with the view at 0 gives 70 once the view has scrolled to 30.
  return TPoint(fDown.X - (ViewX() - fPressView.X), fDown.Y - (ViewY() - fPressView.Y));
}

// ---------------------------------------------------------------------------
// Events

void TPictorVect::DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY) {
  // The handler gets the offsets by reference and may change them; MouseMoveGrip applies what
  // comes back.
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, Grip, OffsetX, OffsetY);
}
void TPictorVect::DoObjectClick(int32_t hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}
void TPictorVect::DoObjectDblClick(int32_t hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}
void TPictorVect::DoObjectOver(int32_t hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}
void TPictorVect::DoNewObject(int32_t hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}
void TPictorVect::DoUserSelectObject(int32_t hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}
void TPictorVect::DoUserDeselectObject(int32_t hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}
void TPictorVect::DoVectorialChangedOnce() {
  // MouseDown and DoVectorialChanged clear the flag, so the many moves of one drag send a single
  // event. This method does not set fChanged, so an action that needs its undo entry has to set
  // that elsewhere.
  if (fChangedOnceDone) return;
  if (OnVectorialChanged) OnVectorialChanged(this);
  fChangedOnceDone = true;
}

// ---------------------------------------------------------------------------
// In-place editing seen from the mouse: a double click on a text or memo and
// a new text open its editor; a press elsewhere and any cancel close it.

void TPictorVect::StartInPlaceEdit(int32_t hobj) { EditText(hobj); }
void TPictorVect::EndInPlaceEdit() { StopTextEdit(); }

// ---------------------------------------------------------------------------
// Undo entries of mouse actions. The state at the press is kept aside and
// enters the list only when the action changed something, so that a click
// changing nothing costs no older entry. Clicks that continue a polyline or
// an angle under construction belong to the action that started it.

void TPictorVect::StartMouseUndo() {
  fUndoArmed = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumShared) {
    // In shared mode the entry enters the list at once, and EndMouseUndo takes it off again if
    // nothing changed.
    GetProc()->SaveUndo(ieusObjects);
    return;
  }
  fPendingUndo.reset();
  // With a limit of 0 or less there is no pending stream, so EndMouseUndo has nothing to append.
  if (ObjUndoLimit <= 0) return;
  fPendingUndo = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(fPendingUndo.get());
}

void TPictorVect::EndMouseUndo() {
  // A press that adds to a polyline or an angle does not arm this, so its release leaves no entry
  // of its own.
  if (!fUndoArmed) return;
  fUndoArmed = false;
  if (ObjUndoMode == ieumShared) {
    if (!fChanged) GetProc()->ClearOneUndo();
    return;
  }
  std::unique_ptr<TMemoryStream> entry = std::move(fPendingUndo);
  if (fChanged && entry) AppendObjUndo(std::move(entry));
}

// ---------------------------------------------------------------------------
// Rubber shapes: pmNot on the view's canvas, remembered so that a repaint
// draws them again over the fresh back buffer.

void TPictorVect::DrawRubber() {
  TCanvas* C = Canvas();
  if (!C || !HasParentWindow()) return;
  C->Pen()->SetHandle(HPEN{});
  // pmNot inverts the pixels under the pen, so drawing the same shape a second time restores the
  // picture.
  C->Pen()->SetMode(pmNot);
  C->Pen()->SetWidth(1);
  C->Pen()->SetStyle(psSolid);
  const TPoint a = fRubberA, b = fRubberB;
  switch (fRubber) {
    case rbLine:
      C->MoveTo(a.X, a.Y);
      C->LineTo(b.X, b.Y);
      break;
    case rbRect:
      C->Polyline({a, TPoint(b.X, a.Y), b, TPoint(a.X, b.Y), a});
      break;
    case rbEllipse:
      C->Brush()->SetStyle(bsClear);
      // GDI leaves out the right and bottom edge of the box it is given; the added 1 lets the
      // ellipse reach the larger corner.
      C->Ellipse(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1);
      break;
    case rbNone: break;
  }
  C->Pen()->SetMode(pmCopy);
}

// Shows the shape of Kind between the mouse-down and the current point, or
// takes away the one shown.
void TPictorVect::ToggleRubber(TRubber Kind) {
  if (fRubber == rbNone) {
    fRubber = Kind;
    // The corners are remembered because erasing must invert the same pixels even after fDown and
    // fCur have changed.
    fRubberA = fDown, fRubberB = fCur;
    DrawRubber();
  } else {
    // With a shape on screen, Kind plays no part: the remembered shape is inverted back.
    DrawRubber();
    fRubber = rbNone;
  }
}

void TPictorVect::XorLine() { ToggleRubber(rbLine); }
void TPictorVect::XorRect() { ToggleRubber(rbRect); }
void TPictorVect::XorEllipse() { ToggleRubber(rbEllipse); }

void TPictorVect::Paint() {
  TPictorView::Paint();
  if (fHintBackground->Width() > 1) fHintBackground->SetWidth(1);
  TCanvas* C = Canvas();
  // The ruler and angle previews are no inverted shapes. They are drawn anew on each repaint, so
  // the moves that change them call Invalidate.
  if (fCreating == iekRULER && fLeftDown && fCur != fDown) DrawNewRuler(C);
  if (fCreating == iekANGLE && fNewObj >= 0) DrawNewAngle(C);
  if (fRubber != rbNone) DrawRubber();
  if (fHintOn) ShowMeasureHint(fRaw.X, fRaw.Y);
}

void TPictorVect::DrawNewRuler(TCanvas* C) {
  TIEVObjectRec& d = fDefault;
  if (!d.Font) return;
  const double bx = BitmapPerClientX(), by = BitmapPerClientY();
  DrawRuler(C, d, fDown.X, fDown.Y, fCur.X, fCur.Y, *d.Font, by, bx, d.RulerType, d.PenWidth, d.PenColor,
            d.RulerUnit);
}

void TPictorVect::DrawNewAngle(TCanvas* C) {
  TIEVObjectRec& o = fObjects[size_t(fNewObj)];
  if (!o.Font) return;
  TPoint pts[3] = {o.AnglePoints[0], o.AnglePoints[1], o.AnglePoints[2]};
  for (TPoint& p : pts)
    if (p.X == IEV_MAXSTART) {
      // The first point still marked with IEV_MAXSTART follows the mouse. The points are a local
      // copy, so the object itself is not changed by the preview.
      p = TPoint(ScreenToBitmapX(fCur.X), ScreenToBitmapY(fCur.Y));
      break;
    }
  // The angle is drawn in client coordinates at scale 1.
  fDrawScale = 1;
  fDrawViewCoords = true;
  fZX = ZoomFactorX(), fZY = ZoomFactorY();
  DrawAngle(C, o, pts, *o.Font, BitmapPerClientY(), BitmapPerClientX(), 1, true, o.PenWidth, o.PenColor);
}

// ---------------------------------------------------------------------------
// Mouse down

void TPictorVect::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPictorView::MouseDown(Button, Shift, X, Y);
  fDblClick = Shift.Contains(ssDouble);
  int32_t cx = X, cy = Y;
  // The clamped position becomes the press point, while X and Y keep the true one for hit tests
  // and for drawing outside the image.
  ClampToImage(cx, cy);
  if (Button != mbLeft) return;
  fLeftDown = true;
  if (EditingObject >= 0) {
    EndInPlaceEdit();
    EditingObject = -1;
    Update();
  }
  fGrabbedSegment = -1;
  fGrabbedPoint = -1;
  fDeferredSel = false;
  // Cleared before the press does anything, because EndMouseUndo judges the action by it at the
  // release.
  fChanged = false;
  fChangedOnceDone = false;
  if (!((fCreating == iekPOLYLINE || fCreating == iekANGLE) && fNewObj >= 0)) StartMouseUndo();
  fDown = TPoint(cx, cy);
  fPressView = TPoint(ViewX(), ViewY());
  const TIEVMouseInteract mi = fVMouseInteract;
  const TIEVObjectKind kind = DragKind(mi);
  // A drag kind is just noted here; the object is made at the release from fDown and fCur.
  if (kind != iekNONE) {
    fCreating = kind;
    fMeasuringDrag = mi.Contains(vmiDragLength);
  } else if (mi.Contains(vmiAngle) && !fDblClick) {
    MouseDownAngle(Shift, X, Y);
  } else if (mi.Contains(vmiPolyline)) {
    MouseDownPolyline(Shift, X, Y, cx, cy);
  } else if (mi.Contains(vmiEditPolyline)) {
    if (!AllowOutsideDraw) X = cx, Y = cy;
    fGrabbedPoint = PolylinePointAt(X, Y);
    if (fGrabbedPoint < 0) fGrabbedSegment = PolylineSegmentAt(X, Y);
  } else if (mi.Contains(vmiSelectObjects) && !fDblClick) {
    GripAt(X, Y, fGrip);
    // Grip 0 means no grip was hit, and grip 3 moves objects. Selecting first and then asking for
    // the grip again lets the same press drag the object it has just selected.
    if ((fGrip == 0 || fGrip == 3) && SelectOnMouseDown) {
      SelectAtPoint(Shift, X, Y, true);
      GripAt(X, Y, fGrip);
    }
    if (fGrip > 0) {
      for (int32_t h : fSelection) {
        TIEVObjectRec& o = fObjects[size_t(h)];
        // Keeps the rectangles as they are at the start of the drag, before MouseMoveGrip changes
        // them.
        o.DragX1 = o.X1, o.DragY1 = o.Y1, o.DragX2 = o.X2, o.DragY2 = o.Y2;
      }
      if (!fSelection.empty()) ReadyDragCopy();
    }
  } else if (mi.Contains(vmiSelectObjects)) {
    double d;
    const int32_t h = FindObjectAt(ScreenToBitmapX(X), ScreenToBitmapY(Y), true, d);
    if (h >= 0) {
      DoObjectDblClick(h);
      const TIEVObjectKind k = fObjects[size_t(h)].Kind;
      // The editor opens when d comes back as 0; a text or memo hit with another value has had its
      // double-click event and nothing more.
      if ((k == iekTEXT || k == iekMEMO) && d == 0) {
        const bool was = IsSelObject(h);
        // The selection is copied because a deselect handler may change fSelection while the loop
        // runs.
        const std::vector<int32_t> sel = fSelection;
        for (int32_t s : sel)
          if (s != h) DoUserDeselectObject(s);
        fSelection.assign(1, h);
        if (OnSelectObject) OnSelectObject(this);
        if (!was) DoUserSelectObject(h);
        StartInPlaceEdit(h);
      }
      Update();
    }
  }
  // MouseDownPolyline takes X and Y by reference, so a clamped or snapped point arrives here as
  // well.
  fCur = TPoint(X, Y);
  // The distance already applied by the drag starts at 0; the move methods subtract it from the
  // total travel.
  fLastTX = fLastTY = 0;
}

void TPictorVect::MouseDownAngle(TShiftState Shift, int32_t X, int32_t Y) {
  TPoint p(ScreenToBitmapX(X), ScreenToBitmapY(Y));
  if (fCreating != iekANGLE || fNewObj < 0) {
    fCreating = iekANGLE;
    fDefault.Kind = iekANGLE;
    fDefault.AnglePoints[0] = p;
    // IEV_MAXSTART in X marks the second and third point as not yet placed. The next clicks and
    // the preview test for it.
    fDefault.AnglePoints[1].X = fDefault.AnglePoints[2].X = IEV_MAXSTART;
    SetEmptyRect(fDefault);
    fNewObj = AddObjectCopy(fDefault);
    // The angle exists from its first click on: the action changed the objects.
    fChanged = true;
    UnSelAllObjects();
    return;
  }
  TIEVObjectRec& o = fObjects[size_t(fNewObj)];
  if (o.AnglePoints[1].X == IEV_MAXSTART) {
    if (Shift.Contains(ssCtrl)) {
      IESnapTo45Degrees(o.AnglePoints[0].X, o.AnglePoints[0].Y, p.X, p.Y);
      // The snapped point becomes the press point, because MouseMoveHover snaps the second leg
      // from fDown.
      fDown = TPoint(BitmapToScreenX(p.X), BitmapToScreenY(p.Y));
    }
    o.AnglePoints[1] = p;
    Update();
    return;
  }
  if (Shift.Contains(ssCtrl)) IESnapTo45Degrees(o.AnglePoints[1].X, o.AnglePoints[1].Y, p.X, p.Y);
  o.AnglePoints[2] = p;
  const TRect r = IEAngleBounds(o.AnglePoints);
  o.X1 = r.Left, o.Y1 = r.Top, o.X2 = r.Right, o.Y2 = r.Bottom;
  // The default object takes over the bounds, and MouseUpCreate gives an object made by a plain
  // click the default object's size.
  fDefault.X1 = r.Left, fDefault.Y1 = r.Top, fDefault.X2 = r.Right, fDefault.Y2 = r.Bottom;
  const int32_t h = fNewObj;
  AddSelObject(h);
  DoVectorialChanged();
  DoNewObject(h);
  fCreating = iekNONE;
  fNewObj = -1;
  Update();
}

void TPictorVect::MouseDownPolyline(TShiftState Shift, int32_t& X, int32_t& Y, int32_t CX, int32_t CY) {
  if (!AllowOutsideDraw) X = CX, Y = CY;
  if (fCreating == iekPOLYLINE && fNewObj >= 0) {
    // Snaps from the last placed point in client coordinates, before the conversion to bitmap
    // coordinates.
    if (Shift.Contains(ssCtrl)) IESnapTo45Degrees(fPolyLast.X, fPolyLast.Y, X, Y);
    fDown = TPoint(X, Y);
    fPolyLast = TPoint(X, Y);
    AddPolylinePoint(fNewObj, ScreenToBitmapX(X), ScreenToBitmapY(Y));
    // A double click ends the polyline unless PolylineIgnoreDblClick is set. Its point has gone
    // through AddPolylinePoint already, which skips it when it repeats the last one.
    if (fDblClick && !PolylineIgnoreDblClick) {
      const int32_t h = fNewObj;
      const TIEVObjectRec& o = fObjects[size_t(h)];
      fDefault.X1 = o.X1, fDefault.Y1 = o.Y1, fDefault.X2 = o.X2, fDefault.Y2 = o.Y2;
      AddSelObject(h);
      DoVectorialChanged();
      fChanged = false;
      DoNewObject(h);
      fCreating = iekNONE;
      fNewObj = -1;
    }
    Update();
    return;
  }
  fCreating = iekPOLYLINE;
  fDefault.Kind = iekPOLYLINE;
  SetEmptyRect(fDefault);
  fChanged = true;
  fNewObj = AddObjectCopy(fDefault);
  TIEVObjectRec& o = fObjects[size_t(fNewObj)];
  // AddObjectCopy keeps the points of a polyline source, so those still held by fDefault have to
  // be dropped here.
  o.PolyPoints.clear();
  o.PolyClosed = false;
  fPolyLast = TPoint(X, Y);
  AddPolylinePoint(fNewObj, ScreenToBitmapX(X), ScreenToBitmapY(Y));
  UnSelAllObjects();
}

// ---------------------------------------------------------------------------
// Mouse move

void TPictorVect::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Drops one move after a double click, before it can drag or draw anything.
  if (fDblClick) {
    fDblClick = false;
    return;
  }
  HideMeasureHint();
  TPictorView::MouseMove(Shift, X, Y);
  fRaw = TPoint(X, Y);
  // From here on X and Y are clamped to the image. fRaw keeps the true position for measuring,
  // hovering and drawing outside.
  ClampToImage(X, Y);
  // The order of the tests matters: a creation in progress wins over a grip, and the rubber band
  // comes last, when neither these nor a grabbed polyline point claims the move.
  if (fLeftDown && fCreating != iekNONE) {
    MouseMoveCreating(Shift, X, Y);
  } else if (fLeftDown && fGrip > 0) {
    MouseMoveGrip(Shift, X, Y);
  } else if (fLeftDown && fVMouseInteract.Contains(vmiEditPolyline) && fGrabbedPoint >= 0) {
    MouseMovePoint(X, Y);
  } else if (fLeftDown && fVMouseInteract.Contains(vmiSelectObjects) && SelectByRect) {
    MouseMoveBand(Shift, X, Y);
  } else if (!fLeftDown) {
    MouseMoveHover(Shift);
  }
  ShowMeasureHint(fRaw.X, fRaw.Y);
}

void TPictorVect::MouseMoveCreating(TShiftState Shift, int32_t X, int32_t Y) {
  fDragging = true;
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool resizable = (fDefault.Flags & ievfSizeable) != 0;
  // With fDown equal to fCur, MouseUpCreate takes the release for a click and uses the default
  // object's width and height. Polylines and angles are exempt because they are not made there.
  if (!resizable && fCreating != iekPOLYLINE && fCreating != iekANGLE) {
    // A fixed-size object follows the mouse and is made at its default size.
    fDown = fCur = TPoint(X, Y);
    return;
  }
  switch (fCreating) {
    case iekLINE:
    case iekLINELABEL:
      if (fMeasuringDrag) {
        X = fRaw.X, Y = fRaw.Y;
        fHintOn = true;
      }
      // The old line goes before the view scrolls. After scrolling, its inverted pixels would lie
      // elsewhere and a second drawing would not cancel them.
      if (fRubber != rbNone) ToggleRubber(fRubber);
      AutoScrollToCursor();
      if (ctrl) IESnapTo45Degrees(fDown.X, fDown.Y, X, Y);
      fCur = TPoint(X, Y);
      XorLine();
      break;
    case iekBOX:
    case iekELLIPSE:
      if (fRubber != rbNone) ToggleRubber(fRubber);
      AutoScrollToCursor();
      fCur = TPoint(X, Y);
      if (ctrl) {
        // The longer distance sets both sides: 40 across and 25 down gives 40 by 40.
        const int32_t s = std::abs(Y - fDown.Y) < std::abs(X - fDown.X) ? X - fDown.X : Y - fDown.Y;
        fCur = TPoint(fDown.X + s, fDown.Y + s);
      }
      if (fCreating == iekBOX)
        XorRect();
      else
        XorEllipse();
      break;
    case iekBITMAP: {
      if (fRubber != rbNone) ToggleRubber(fRubber);
      AutoScrollToCursor();
      fCur = TPoint(X, Y);
      TIEBitmap* pic = GetSharedBitmap(fDefault.BitmapIndex);
      // The height follows from the width: a picture of 200 by 100 dragged 80 wide gets 40.
      // Testing the picture and its width first avoids a null access and a division by zero;
      // without a picture the shape stays free.
      if ((Shift.Contains(ssAlt) || AlwaysConstrain || fDefault.KeepAspect) && pic && pic->Width() > 0)
        fCur.Y = Trunc(double(pic->Height()) / pic->Width() * (fCur.X - fDown.X) + fDown.Y);
      XorRect();
      break;
    }
    case iekTEXT:
    case iekMEMO:
      if (fRubber != rbNone) ToggleRubber(fRubber);
      fCur = TPoint(X, Y);
      XorRect();
      break;
    case iekRULER:
      AutoScrollToCursor();
      if (ctrl) IESnapTo45Degrees(fDown.X, fDown.Y, X, Y);
      fCur = TPoint(X, Y);
      Invalidate();
      break;
    case iekPOLYLINE:
      if (fNewObj < 0) break;
      // The freehand point is taken from fRaw, so the clamped position replaces it unless drawing
      // outside is allowed.
      if (!AllowOutsideDraw) fRaw = TPoint(X, Y);
      AddPolylinePoint(fNewObj, ScreenToBitmapX(fRaw.X), ScreenToBitmapY(fRaw.Y));
      // The next click snaps from this point, and the hover line starts at it.
      fPolyLast = fRaw;
      Update();
      break;
    case iekANGLE:
      AutoScrollToCursor();
      if (ctrl) IESnapTo45Degrees(fDown.X, fDown.Y, X, Y);
      fCur = TPoint(X, Y);
      Invalidate();
      break;
  }
}

void TPictorVect::MouseMoveGrip(TShiftState Shift, int32_t X, int32_t Y) {
  DoVectorialChangedOnce();
  fDragging = true;
  DraggingObjects = true;
  AutoScrollToCursor();
  // Snapping looks at the first selected object and applies when that is a line kind held by one
  // of its ends.
  if (Shift.Contains(ssCtrl) && !fSelection.empty() && (fGrip == 1 || fGrip == 2)) {
    TIEVObjectRec& o = fObjects[size_t(fSelection[0])];
    if (IEVIsLineKind(o.Kind)) {
      // The end held still, in bitmap and in client coordinates.
      if (fGrip == 1) {
        IESnapTo45Degrees(o.X2, o.Y2, o.X1, o.Y1);
        IESnapTo45Degrees(BitmapToScreenX(o.X2), BitmapToScreenY(o.Y2), X, Y);
      } else {
        IESnapTo45Degrees(o.X1, o.Y1, o.X2, o.Y2);
        IESnapTo45Degrees(BitmapToScreenX(o.X1), BitmapToScreenY(o.Y1), X, Y);
      }
    }
  }
  const TPoint down = DownSinceScroll();
  // The whole travel since the press is converted and the part already applied is subtracted, so
  // truncation does not add up. At half a bitmap pixel per client pixel, moves to 1, 2 and 3 give
  // totals 0, 1, 1 and steps 0, 1, 0; truncating single steps would give 0 throughout.
  const int32_t tx = Trunc((X - down.X) * BitmapPerClientX()), ty = Trunc((Y - down.Y) * BitmapPerClientY());
  const int32_t dx = tx - fLastTX, dy = ty - fLastTY;
  fLastTX = tx, fLastTY = ty;
  TRect b;
  // Measured once before the loop, so objects already moved do not alter the test for the rest.
  SelectionBounds(b);
  // Runs over a copy, because an OnObjectMoveResize handler may change the selection.
  for (int32_t h : std::vector<int32_t>(fSelection)) {
    TIEVObjectRec& o = fObjects[size_t(h)];
    const bool keep = Shift.Contains(ssAlt) || AlwaysConstrain || o.KeepAspect;
    int32_t ox = dx, oy = dy;
    DoObjectMoveResize(h, fGrip, ox, oy);
    if ((o.Flags & ievfSizeable) && o.Kind != iekANGLE) {
      // Grip 1 is the corner X1,Y1 and 2 the corner X2,Y2; 4 and 5 are the other two corners, and
      // 6 to 9 the left, right, top and bottom sides. Grip 3 changes no size and is handled by the
      // move below.
      switch (fGrip) {
        case 1: ResizeObj(h, ox, oy, 0, 0, keep, fGrip); break;
        case 2: ResizeObj(h, 0, 0, ox, oy, keep, fGrip); break;
        case 4: ResizeObj(h, 0, oy, ox, 0, keep, fGrip); break;
        case 5: ResizeObj(h, ox, 0, 0, oy, keep, fGrip); break;
        case 6: ResizeObj(h, ox, 0, 0, 0, keep, fGrip); break;
        case 7: ResizeObj(h, 0, 0, ox, 0, keep, fGrip); break;
        case 8: ResizeObj(h, 0, oy, 0, 0, keep, fGrip); break;
        case 9: ResizeObj(h, 0, 0, 0, oy, keep, fGrip); break;
        default: break;
      }
    }
    if ((o.Flags & ievfMoveable) && fGrip == 3) {
      // The bounds of the whole selection must stay inside the image unless AllowOutsideMove is
      // set. In an image 800 wide, a right edge at 790 may move by 9 but not by 10.
      const bool inside = b.Left + ox >= 0 && b.Top + oy >= 0 && b.Right + ox < ImageWidth() &&
                          b.Bottom + oy < ImageHeight();
      if (inside || AllowOutsideMove) MoveObj(h, ox, oy);
    }
  }
  RepaintMovedSelection();
}

void TPictorVect::MouseMovePoint(int32_t X, int32_t Y) {
  if (fSelection.size() != 1) return;
  const int32_t h = fSelection[0];
  TIEVObjectRec& o = fObjects[size_t(h)];
  // The index dates from the press, so it is checked against the present number of points.
  if (o.Kind != iekPOLYLINE || fGrabbedPoint >= o.PolyCount()) return;
  AutoScrollToCursor();
  const TPoint down = DownSinceScroll();
  const int32_t tx = Trunc((X - down.X) * BitmapPerClientX()), ty = Trunc((Y - down.Y) * BitmapPerClientY());
  const int32_t dx = tx - fLastTX, dy = ty - fLastTY;
  fLastTX = tx, fLastTY = ty;
  // Works from the rectangle as it is at each call, giving one area before the point moves and one
  // after. Repainting their union removes the old outline as well as showing the new one.
  auto widened = [&] {
    return TRect(BitmapToScreenX(o.X1 - 8), BitmapToScreenY(o.Y1 - 8), BitmapToScreenX(o.X2 + 8),
                 BitmapToScreenY(o.Y2 + 8));
  };
  const TRect before = widened();
  TPoint& p = o.PolyPoints[size_t(fGrabbedPoint)];
  p = TPoint(p.X + dx, p.Y + dy);
  // The moved point can widen or shrink the polyline, so its rectangle is renewed before the
  // second area is taken.
  RecalcPolylineBounds(h);
  const TRect after = widened();
  InvalidateClientRect(TRect(std::min(before.Left, after.Left), std::min(before.Top, after.Top),
                             std::max(before.Right, after.Right), std::max(before.Bottom, after.Bottom)));
}

void TPictorVect::MouseMoveBand(TShiftState Shift, int32_t X, int32_t Y) {
  if (fRubber != rbNone) ToggleRubber(fRubber);
  AutoScrollToCursor();
  fCur = TPoint(X, Y);
  const std::vector<int32_t> before = fSelection;
  // Without Shift the selection is built anew at each move, so objects the band no longer takes in
  // drop out; with Shift the earlier ones stay.
  if (!Shift.Contains(ssShift)) fSelection.clear();
  int32_t l = ScreenToBitmapX(fDown.X), t = ScreenToBitmapY(fDown.Y);
  int32_t r = ScreenToBitmapX(fCur.X), b = ScreenToBitmapY(fCur.Y);
  // The band may have been pulled to the left or upwards, so its corners are put in order.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  SelectObjectsInRect(IEV_ALL, l, t, r, b);
  if (OnSelectObject) OnSelectObject(this);
  // The grips live in the back buffer: it is painted again when they change.
  if (fSelection != before) {
    Update();
    Repaint();
  }
  // Drawn last, after a possible repaint, so that the inverted band lies over the finished
  // picture.
  XorRect();
}

void TPictorVect::MouseMoveHover(TShiftState Shift) {
  const bool ctrl = Shift.Contains(ssCtrl);
  if (fCreating == iekPOLYLINE && fNewObj >= 0) {
    if (fRubber != rbNone) ToggleRubber(fRubber);
    int32_t x = fRaw.X, y = fRaw.Y;
    if (ctrl) IESnapTo45Degrees(fPolyLast.X, fPolyLast.Y, x, y);
    if (fVMouseInteract.Contains(vmiDragLength)) fHintOn = true;
    // XorLine takes its ends from fDown and fCur, so both are lent for the call and then put back.
    // Erasing still works later, because ToggleRubber keeps its own corners.
    const TPoint down = fDown, cur = fCur;
    fDown = fPolyLast, fCur = TPoint(x, y);
    XorLine();
    fDown = down, fCur = cur;
  } else if (fCreating == iekANGLE && fNewObj >= 0) {
    int32_t x = fRaw.X, y = fRaw.Y;
    if (ctrl) IESnapTo45Degrees(fDown.X, fDown.Y, x, y);
    fCur = TPoint(x, y);
    Invalidate();
  } else {
    double d;
    const int32_t h = FindObjectAtScreen(fRaw.X, fRaw.Y, d);
    if (h >= 0) DoObjectOver(h);
  }
  if (fVMouseInteract.Contains(vmiEditPolyline)) {
    // A release with Ctrl deletes a grabbed point in MouseUp, and Ctrl also changes the cursor
    // shown over a point.
    if (PolylinePointAt(fRaw.X, fRaw.Y) >= 0)
      SetTempCursor(ctrl ? 1792 : 1790);
    else if (PolylineSegmentAt(fRaw.X, fRaw.Y) >= 0)
      SetTempCursor(1791);
    else
      RestoreCursor();
  }
  if (fVMouseInteract.Contains(vmiSelectObjects)) {
    int32_t g;
    GripAt(fRaw.X, fRaw.Y, g);
    if (g > 0)
      SetTempCursor(GripCursor(g));
    else
      RestoreCursor();
  }
}

// ---------------------------------------------------------------------------
// Mouse up

void TPictorVect::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPictorView::MouseUp(Button, Shift, X, Y);
  if (Shift.Contains(ssDouble)) fDblClick = true;
  const bool left = Button == mbLeft;
  if (left) fLeftDown = false;
  int32_t cx = X, cy = Y;
  ClampToImage(cx, cy);
  // The release counts as a click when its clamped position is exactly the press point.
  const bool click = TPoint(cx, cy) == fDown;
  const TIEVMouseInteract mi = fVMouseInteract;
  // Polylines and angles go on after the release, so their state must not be reset here; MouseDown
  // finishes them.
  if (fCreating != iekPOLYLINE && fCreating != iekANGLE && left) {
    if (fRubber != rbNone) ToggleRubber(fRubber);
    // With vmiCreateByDragOnly a plain click creates nothing, unless selecting or measuring is on
    // as well.
    const bool dragOnly = click && mi.Contains(vmiCreateByDragOnly) && !mi.Contains(vmiSelectObjects) &&
                          !mi.Contains(vmiMeasurePerimeter) && !mi.Contains(vmiMeasureArea);
    if (!dragOnly) {
      // With an editor open the release stops here, before anything is created, selected or
      // reported as clicked.
      if (EditingObject >= 0) return;
      if (fCreating != iekNONE) {
        MouseUpCreate();
      } else if ((fGrip > 0 && (!click || fGrip != 3)) ||
                 !(mi.Contains(vmiSelectObjects) || mi.Contains(vmiEditPolyline)) || !click) {
        // A grip gets here after a drag, or when a grip other than 3 was pressed. In the selecting
        // mode, grip 3 without movement is a plain click and goes on to the selection.
        if (fGrip > 0) {
          for (int32_t h : fSelection) {
            TIEVObjectRec& o = fObjects[size_t(h)];
            if (IEVIsLineKind(o.Kind) || o.Kind == iekPOLYLINE) continue;
            // An edge pulled past the opposite one leaves the corners reversed: X1 at 50 and X2 at
            // 20 become 20 and 50. For a line kind, passed over above, the swap could change the
            // line's direction.
            if (o.X1 > o.X2) std::swap(o.X1, o.X2);
            if (o.Y1 > o.Y2) std::swap(o.Y1, o.Y2);
          }
          // This sets fChanged, so EndMouseUndo keeps the entry for this drag.
          DoVectorialChanged();
        }
      } else if (!SelectOnMouseDown || fDeferredSel) {
        // Selects at the release when SelectOnMouseDown is off or when fDeferredSel was set since
        // the press.
        SelectAtPoint(Shift, X, Y, false);
      }
      if (fGrabbedPoint >= 0 && Shift.Contains(ssCtrl) && fSelection.size() == 1) {
        TIEVObjectRec& o = fObjects[size_t(fSelection[0])];
        // Points are deleted down to two; from a polyline of two points Ctrl removes nothing.
        if (o.PolyCount() > 2 && fGrabbedPoint < o.PolyCount()) {
          o.PolyPoints.erase(o.PolyPoints.begin() + fGrabbedPoint);
          RecalcPolylineBounds(fSelection[0]);
        }
      }
      if (fGrabbedSegment >= 0 && fSelection.size() == 1) {
        TIEVObjectRec& o = fObjects[size_t(fSelection[0])];
        double sx, sy;
        PolylineScale(o, sx, sy);
        // A rectangle without width or height maps every point onto its one
        // coordinate: the new point takes the base box's edge there.
        const int32_t bx = ScreenToBitmapX(X), by = ScreenToBitmapY(Y);
        // Undoes the scaling from the base box to the rectangle. With a base edge of 10, a
        // rectangle edge of 100 and a scale of 2, a release at 140 gives (140 + 20 - 100) / 2 =
        // 30.
        const int32_t px = sx != 0 ? Round((bx + o.PolyBaseX1 * sx - o.X1) / sx) : o.PolyBaseX1;
        const int32_t py = sy != 0 ? Round((by + o.PolyBaseY1 * sy - o.Y1) / sy) : o.PolyBaseY1;
        // The point goes in behind the segment's first end: grabbing segment 2 inserts at index 3.
        // The limit keeps the index from passing the end of the list.
        const size_t at = std::min(size_t(fGrabbedSegment) + 1, o.PolyPoints.size());
        o.PolyPoints.insert(o.PolyPoints.begin() + ptrdiff_t(at), TPoint(px, py));
        fGrabbedSegment = -1;
      }
    }
    Update();
    fCreating = iekNONE;
    fGrip = 0;
    DraggingObjects = false;
    if (fDragging) {
      fDragging = false;
      Invalidate();
    }
    // The object under the release point gets its click event after a drag too, once the drag
    // state has been reset.
    if (mi.Contains(vmiSelectObjects)) {
      double d;
      const int32_t h = FindObjectAtScreen(X, Y, d);
      if (h >= 0) DoObjectClick(h);
    }
  }
  // Comes after the changes above, because fChanged must have its final value for this action.
  if (left) EndMouseUndo();
  ShowMeasureHint(X, Y);
}

void TPictorVect::MouseUpCreate() {
  TIEVObjectRec& d = fDefault;
  int32_t x1, y1, x2, y2;
  if (fCur == fDown) {
    // A click makes an object of the default object's present size. At 100 by 60, centred on
    // 200,150, it spans 150,120 to 250,180.
    const int32_t w = d.X2 - d.X1, h = d.Y2 - d.Y1;
    x1 = ScreenToBitmapX(fDown.X), y1 = ScreenToBitmapY(fDown.Y);
    if (CenterNewObjects) x1 -= w / 2, y1 -= h / 2;
    x2 = x1 + w, y2 = y1 + h;
  } else {
    x1 = ScreenToBitmapX(fDown.X), y1 = ScreenToBitmapY(fDown.Y);
    x2 = ScreenToBitmapX(fCur.X), y2 = ScreenToBitmapY(fCur.Y);
  }
  // AddNewObject copies fDefault, so the new geometry and kind go there first. The size also stays
  // behind for the next plain click.
  d.X1 = x1, d.Y1 = y1, d.X2 = x2, d.Y2 = y2;
  d.Kind = fCreating;
  if (fMeasuringDrag) {
    // A measuring drag reports its length and ends without making an object.
    HideMeasureHint();
    fHintOn = false;
    if (OnDragLenEnd) OnDragLenEnd(this, fLastMeasure);
    return;
  }
  DoVectorialChangedOnce();
  const int32_t h = AddNewObject();
  // The old selection goes first. The new object is then reported before it is selected, whereas
  // angles and polylines are selected before they are reported.
  UnSelAllObjects();
  DoNewObject(h);
  AddSelObject(h);
  // Set directly because the text branch below opens the editor without calling
  // DoVectorialChanged, and EndMouseUndo would otherwise find no change.
  fChanged = true;
  if ((d.Kind == iekTEXT || d.Kind == iekMEMO) && EditNewText)
    StartInPlaceEdit(h);
  else
    DoVectorialChanged();
}
