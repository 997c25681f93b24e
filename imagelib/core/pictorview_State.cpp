// The image view's selection state: the outline record, bounds, ending and
// clearing a selection, its stream and stack, the mouse-mode rule, cursors,
// keyboard, and the view's own input/output and processing components.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"

// ---------------------------------------------------------------------------
// The outline record

void TIESelectionPolygon::Clear() {
  Points.clear();
  Points.shrink_to_fit();
  if (Owner && Owner->PaintLock() == 0 && Owner->HasParentWindow()) Owner->Invalidate();
}

// The cut is made at the last separator, which goes too: A, B, separator, C, D becomes A, B.
// Without a separator there is a single polygon, so the whole record is cleared.
void TIESelectionPolygon::RemoveLastPolygon() {
  for (size_t i = Points.size(); i-- > 0;)
    if (Points[i].X == IESelectionSeparator) {
      Points.resize(i);
      return;
    }
  Clear();
}

// Separators left at the end after the pop are stripped as well, so A, separator, B becomes A and
// the list ends in a real point or is empty.
void TIESelectionPolygon::RemoveLastPoint() {
  if (!Points.empty()) Points.pop_back();
  while (!Points.empty() && Points.back().X == IESelectionSeparator) Points.pop_back();
}

void TIESelectionPolygon::AddSeparator() {
  // Two separators in a row would enclose an empty polygon, so a repeated call adds nothing.
  if (!Points.empty() && Points.back().X == IESelectionSeparator) return;
  if (Points.size() == Points.capacity()) Points.reserve(Points.size() + 64);
  Points.emplace_back(IESelectionSeparator, IESelectionSeparator);
}

// Appends the point, then rescans the whole list, so the cost of a call grows with the length of
// the outline. A separator's marker value must stay out of the minimum and maximum, or it would
// distort the bounds.
void TIESelectionPolygon::AddPoint(int32_t X, int32_t Y) {
  if (Points.size() == Points.capacity()) Points.reserve(Points.size() + 64);
  Points.emplace_back(X, Y);
  // The bounds are those of the points that are not separators.
  int32_t n = 0;
  for (const TPoint& p : Points) {
    if (p.X == IESelectionSeparator) continue;
    if (n++ == 0) {
      X1 = X2 = p.X;
      Y1 = Y2 = p.Y;
    } else {
      X1 = std::min(X1, p.X);
      X2 = std::max(X2, p.X);
      Y1 = std::min(Y1, p.Y);
      Y2 = std::max(Y2, p.Y);
    }
  }
  // A single point is enough to mark the view as selected; EndSelection takes the mark back if the
  // finished outline leaves the mask empty.
  if (Owner) Owner->fSelected = true;
}

// ---------------------------------------------------------------------------
// Layer coordinates

int32_t TIELayer::ScreenToBitmapX(int32_t X) {
  // Removes the layer's offset, scaled to screen pixels, lets the owner undo scroll and zoom, then
  // rescales from the layer's width to its bitmap's. With a layer 200 wide over a bitmap of 100,
  // an owner result of 50 gives column 25. A zero width returns 0 before it could become a
  // divisor.
  const int32_t w = GetWidth();
  if (w == 0 || !Owner) return 0;
  const int32_t c = Owner->ScreenToBitmapX(X - Trunc(PosX * Owner->ZoomFactorX()));
  return Trunc(double(c) * Bitmap->Width() / w);
}

int32_t TIELayer::ScreenToBitmapY(int32_t Y) {
  const int32_t h = GetHeight();
  if (h == 0 || !Owner) return 0;
  const int32_t c = Owner->ScreenToBitmapY(Y - Trunc(PosY * Owner->ZoomFactorY()));
  return Trunc(double(c) * Bitmap->Height() / h);
}

int32_t TIELayer::BitmapToScreenX(int32_t X) {
  // Runs the steps of ScreenToBitmapX backwards: bitmap column 25 of 100 in a layer 200 wide
  // becomes 50, which the owner maps to the screen before the zoomed layer offset is added.
  // Truncation on both ways means a round trip can be off by a pixel.
  if (!Owner || Bitmap->Width() == 0) return 0;
  return Owner->BitmapToScreenX(Trunc(double(X) * GetWidth() / Bitmap->Width())) + Trunc(PosX * Owner->ZoomFactorX());
}

int32_t TIELayer::BitmapToScreenY(int32_t Y) {
  if (!Owner || Bitmap->Height() == 0) return 0;
  return Owner->BitmapToScreenY(Trunc(double(Y) * GetHeight() / Bitmap->Height())) +
         Trunc(PosY * Owner->ZoomFactorY());
}

// ---------------------------------------------------------------------------
// Cursors

namespace pictorview_state_cpp {

// The resource names of the view's cursors 1778..1810.
const char* const kCursorNames[33] = {
    "ZOOMMENO", "ZOOMPIU", "CROCE",   "GOMMA",   "MANO",    "PENNA",   "CROCE1", "CROCE3", "MOVE2",
    "MOVEY",    "MOVE1",   "MOVEX",   "MOVE",    "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-",
    "CROCE2-",  "1795",    "1796",    "1797",    "1798",    "1799",    "1800",   "1801",   "1802",
    "1803",     "1803",    "1805",    "1806",    "1807",    "1808"};

}  // namespace pictorview_state_cpp

const char* IEViewCursorName(int32_t Index) {
  // The range test keeps the table index within 0..32; 1785, for example, is entry 7, "CROCE3".
  // Other numbers give null, which callers must expect.
  return Index >= 1778 && Index <= 1810 ? pictorview_state_cpp::kCursorNames[Index - 1778] : nullptr;
}

void TPictorView::LoadViewCursors() {
  if (!Screen) return;
  // Registers the table under consecutive numbers so that Screen->Cursors can resolve them in
  // SetCursor and SetTempCursor. The count here, the table size and the range in IEViewCursorName
  // have to change together.
  for (int32_t i = 0; i < 33; ++i)
    Screen->SetCursors(1778 + i, LoadCursor(nullptr, std::string(pictorview_state_cpp::kCursorNames[i])));
}

void TPictorView::SetCursor(TCursor Value) {
  // Records the lasting choice, which SetTempCursor deliberately leaves untouched.
  fRememberedCursor = Value;
  TControl::SetCursor(Value);
  // Changes the pointer on screen at once instead of waiting for the next mouse movement over the
  // control.
  if (Screen) ::SetCursor(Screen->Cursors(Value));
}

void TPictorView::SetTempCursor(TCursor Value) {
  if (!fCreatedWithOwner) return;
  TControl::SetCursor(Value);
  if (Screen) ::SetCursor(Screen->Cursors(Value));
}

void TPictorView::KeyDown(WORD& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  // While Shift adds to the selection, the cursor shows its "+" form: 1785 (CROCE3) becomes 1791
  // (CROCE3+) and 1793 (CROCE2) becomes 1794 (CROCE2+). Other cursors stay, and so does the "+"
  // form when the key repeats.
  if (Shift.Contains(ssShift) && ShiftAddsSelection) {
    if (Cursor() == 1785) SetTempCursor(1791);
    else if (Cursor() == 1793) SetTempCursor(1794);
  }
}

void TPictorView::KeyUp(WORD& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  // The test is on the Shift state, not on the released key, so letting go of another key while
  // Shift is held keeps the "+" cursor.
  if (!Shift.Contains(ssShift) && ShiftAddsSelection) RestoreCursor();
}

// ---------------------------------------------------------------------------
// Own components and forwarded events

TPictorIO* TPictorView::GetIO() {
  // Created on first request and kept for later calls. The handlers are copied in at creation;
  // later changes reach the component through SetOnProgress and SetOnFinishWork.
  if (!fIO) {
    fIO = new TPictorIO(this);
    fIO->SetAttachedPictor(this);
    fIO->OnProgress = OnProgress;
    fIO->OnFinishWork = OnFinishWork;
  }
  return fIO;
}

TPictorProc* TPictorView::GetProc() {
  if (!fProc) {
    fProc = new TPictorProc(this);
    fProc->SetAttachedPictor(this);
    fProc->OnProgress = OnProgress;
    fProc->OnFinishWork = OnFinishWork;
    // The processing component also gets the undo handler, which GetIO does not pass on.
    fProc->OnSaveUndo = OnSaveUndo;
  }
  return fProc;
}

void TPictorView::SetOnProgress(TIEProgressEvent Value) {
  // The view's own copy is stored first, because a component not yet created picks it up from
  // there in GetIO or GetProc. Existing components hold separate copies and must be given the new
  // handler here.
  OnProgress = std::move(Value);
  if (fIO) fIO->OnProgress = OnProgress;
  if (fProc) fProc->OnProgress = OnProgress;
}

void TPictorView::SetOnFinishWork(TNotifyEvent Value) {
  OnFinishWork = std::move(Value);
  if (fIO) fIO->OnFinishWork = OnFinishWork;
  if (fProc) fProc->OnFinishWork = OnFinishWork;
}

void TPictorView::SetOnSaveUndo(TIESaveUndoEvent Value) {
  OnSaveUndo = std::move(Value);
  if (fProc) fProc->OnSaveUndo = OnSaveUndo;
}

// ---------------------------------------------------------------------------
// Settings

void TPictorView::SetSelectionOptions(TIESelectionOptions Value) {
  fSelectionOptions = Value;
  // The outline record keeps its own flags for these two options, so they have to be copied
  // whenever the set changes.
  fPolygon->Animated = Value.Contains(iesoAnimated);
  fPolygon->Sizeable = Value.Contains(iesoSizeable);
  Update();
}

void TPictorView::SetSelectionShapeRatio(double Value) {
  // An unchanged ratio returns early, so it does not override a sizeable option that was set
  // separately.
  if (Value == fSelectionShapeRatio) return;
  fSelectionShapeRatio = Value;
  TIESelectionOptions o = fSelectionOptions;
  if (Value != 0)
    o.Include(iesoSizeable);
  else
    o.Exclude(iesoSizeable);
  // Goes through the setter rather than the field so that the outline's Sizeable flag follows.
  SetSelectionOptions(o);
}

void TPictorView::SetSelectionMaskBits(int32_t Value) {
  if (Value != 1 && Value != 8) throw EInvalidOperation("A selection mask has 1 or 8 bits per pixel");
  // The same depth leaves the current mask alone. A different depth lays the mask out anew at the
  // image's size; its pixels are not converted here.
  if (Value == fSelectionMask->BitsPerPixel()) return;
  fSelectionMask->AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), Value);
}

void TPictorView::SetMouseInteract(TIEMouseInteract Value) {
  const TIEMouseInteract old = fMouseInteract;
  if (Value == old) return;
  // An unfinished polygon is closed while the old mode is still in force, before any rule below
  // can replace it.
  if (fPolyInProgress && old.Contains(miSelectPolygon)) {
    EndPolygonAndFill(false);
    fPolyInProgress = false;
    Invalidate();
  }
  // The first item newly added decides; only the items up to miSelectLasso
  // of the old set are compared.
  struct Rule {
    TIEMouseInteractItems Added;
    TIEMouseInteract Keep;
  };
  // Row order is priority, and Keep lists the items that may stay beside the new one. Going from
  // {miSelect} to {miSelect, miScroll}, miScroll is the new item, so the result is {miScroll}.
  static const Rule rules[] = {
      {miScroll, {miZoom, miScroll}},
      {miSelect, {miZoom, miSelect}},
      {miSelectPolygon, {miSelectPolygon}},
      {miSelectCircle, {miZoom, miSelectCircle}},
      {miSelectLasso, {miZoom, miSelectLasso}},
      {miSelectZoom, {miZoom, miSelectZoom}},
      {miZoom, {miZoom, miScroll, miSelect, miSelectCircle, miSelectZoom, miSelectLasso}},
      {miSelectMagicWand, {miSelectMagicWand}},
  };
  const uint64_t oldLow = old.Bits & 0xFF;
  for (const Rule& r : rules) {
    if (Value.Contains(r.Added) && !(oldLow & TIEMouseInteract::Bit(r.Added))) {
      fMouseInteract = Value * r.Keep;
      return;
    }
  }
  // Reached when no rule found a new item. A layer item then pushes out everything but the two
  // layer items: {miZoom, miMoveLayers} with miZoom already on becomes {miMoveLayers}. Had miZoom
  // been new, its rule would have dropped miMoveLayers instead.
  if (Value.Contains(miMoveLayers) || Value.Contains(miResizeLayers))
    fMouseInteract = Value * TIEMouseInteract{miMoveLayers, miResizeLayers};
  else
    fMouseInteract = Value;
}

// ---------------------------------------------------------------------------
// Selection state

bool TPictorView::IsRectPolygon(const TPoint* Points, int32_t Count) {
  // Accepts four corners whose edges alternate between horizontal and vertical, starting with
  // either, such as (0,0), (10,0), (10,5), (0,5). The closing edge is tested through the modulo,
  // edges of zero length fail, and an outline that repeats its first point has five entries and is
  // refused.
  if (!Points || Count != 4) return false;
  bool vertical = Points[0].X == Points[1].X;
  for (int32_t k = 0; k < 4; ++k) {
    const TPoint& a = Points[k];
    const TPoint& b = Points[(k + 1) % 4];
    const bool v = a.X == b.X && a.Y != b.Y, h = a.Y == b.Y && a.X != b.X;
    if (vertical ? !v : !h) return false;
    vertical = !vertical;
  }
  return true;
}

bool TPictorView::BoundsFromPolygon() {
  // During a drag the mask does not hold the new shape yet, as EndSelection draws it there, so the
  // outline supplies the bounds. A moved rectangle is read from its outline too; other shapes use
  // the mask.
  return SelectionInProgress() || (fLastMoveWasRect && IsRectPolygon(fPolygon->Points.data(), fPolygon->Count()));
}

int32_t TPictorView::SelectionLeft() { return BoundsFromPolygon() ? fPolygon->X1 : fSelectionMask->X1; }
int32_t TPictorView::SelectionTop() { return BoundsFromPolygon() ? fPolygon->Y1 : fSelectionMask->Y1; }
// The outline's right and bottom bounds lie one past the last pixel, while the mask's are
// inclusive. An outline from 10 to 20 thus gives 10..19, a width of 10.
int32_t TPictorView::SelectionRight() { return BoundsFromPolygon() ? fPolygon->X2 - 1 : fSelectionMask->X2; }
int32_t TPictorView::SelectionBottom() { return BoundsFromPolygon() ? fPolygon->Y2 - 1 : fSelectionMask->Y2; }

void TPictorView::EndSelection() {
  // Turns the outline into mask pixels. An outline that covers no pixel, with nothing selected
  // earlier, leaves the mask empty, and the selection is then dropped.
  fSelectionMask->DrawPolygons(SelectionMaskValue, fPolygon->Points.data(), fPolygon->Count());
  if (fSelectionMask->IsEmpty()) {
    fSelected = false;
    fPolygon->Clear();
  }
}

void TPictorView::RepaintUnlessLocked() {
  // Set even under a paint lock, so the need to rebuild is not lost when the repaint itself is
  // held back.
  fBackStale = true;
  if (fPaintLock == 0 && HasParentWindow()) Invalidate();
}

void TPictorView::Deselect() {
  if (fSelected) {
    fSelected = false;
    fPolygon->Shown = false;
    RepaintUnlessLocked();
  }
  // Done even when nothing was selected, so that leftover points, mask pixels and drag states of
  // an unfinished selection are reset as well.
  fPolygon->Clear();
  fSelectionMask->Clear();
  fPolyInProgress = fLassoInProgress = fRectInProgress = fCircleInProgress = false;
  fRectGrip = 0;
  fMoveCode = -1;
  RestoreCursor();
  Update();
}

void TPictorView::ZoomSelection(bool KeepAspect) {
  if (!fSelected) return;
  // The bounds must be taken before Deselect, which empties the outline and the mask they come
  // from.
  const int32_t x1 = SelectionLeft(), y1 = SelectionTop(), x2 = SelectionRight(), y2 = SelectionBottom();
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  Deselect();
  if (KeepAspect) {
    // Zoom is in percent, and the smaller factor lets the whole selection fit. A selection of 200
    // by 300 in a view of 800 by 600 allows 400 across and 200 down, so 200 is used.
    SetZoom(std::min(Height() / (h / 100.0), Width() / (w / 100.0)));
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  // Scrolls to the selection's zoomed corner less half the spare room, which centres it. With x1 =
  // 100, a width of 200, zoom 200 and a view 800 wide, that is 200 - (800 - 400) / 2 = 0. The zoom
  // fields are read after the zoom is set, so this must come last.
  SetViewXY(Trunc(x1 * fZoomX / 100) - (GetViewWidth() - Trunc(w * fZoomX / 100)) / 2,
            Trunc(y1 * fZoomY / 100) - (GetViewHeight() - Trunc(h * fZoomY / 100)) / 2);
}

void TPictorView::SaveSelectionToStream(TStream* Stream) {
  if (!Stream) throw EInvalidOperation("No stream to save the selection to");
  TIEMask* m = fSelectionMask.get();
  TIELayer* L = GetCurrentLayer();
  const int32_t n = fPolygon->Count();
  std::vector<uint8_t> b;
  // Integers are stored low byte first, independent of the machine; ReadStoredSelection
  // reassembles them the same way. The order of the fields below is the format, so both routines
  // must change together.
  auto i32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  };
  i32(m->Width());
  i32(m->Height());
  i32(n);
  for (const TPoint& p : fPolygon->Points) {
    i32(p.X);
    i32(p.Y);
  }
  i32(fPolygon->X1);
  i32(fPolygon->Y1);
  i32(fPolygon->X2);
  i32(fPolygon->Y2);
  b.push_back(fSelected ? 1 : 0);
  i32(L->PosX);
  i32(L->PosY);
  i32(m->BitsPerPixel());
  i32(m->X1);
  i32(m->Y1);
  i32(m->X2);
  i32(m->Y2);
  b.push_back(m->Full ? 1 : 0);
  Stream->WriteBuffer(b.data(), int64_t(b.size()));
  // The mask rows follow as raw bytes, padding included; a mask without rows ends the record at
  // the header.
  if (m->Height() > 0 && m->RowLen() > 0 && m->Bits())
    Stream->WriteBuffer(m->Bits(), int64_t(m->RowLen()) * m->Height());
}

namespace pictorview_state_cpp {

// A selection read whole from a stream and checked before it is used.
struct TStoredSelection {
  int32_t W = 0, H = 0, Bpp = 0;
  std::vector<TPoint> Points;
  // Bounds of the outline, kept apart from the mask's own bounds below.
  int32_t PX1 = 0, PY1 = 0, PX2 = 0, PY2 = 0;
  bool Selected = false;
  // Position of the current layer when the selection was saved; used by load mode 2.
  int32_t SX = 0, SY = 0;
  // Inclusive bounds of the mask's selected pixels.
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Full = false;
  std::vector<uint8_t> Rows;
};

TStoredSelection ReadStoredSelection(TStream* Stream) {
  TStoredSelection s;
  const int64_t available = Stream->Size() - Stream->Position();
  int64_t used = 0;
  // Every read is charged against the bytes left in the stream at the start, so a truncated record
  // fails before the read is attempted.
  auto need = [&](int64_t n) {
    if (n < 0 || used + n > available) throw EReadError(SReadError);
    used += n;
  };
  auto i32 = [&]() {
    need(4);
    uint8_t b[4];
    Stream->ReadBuffer(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  };
  auto u8 = [&]() {
    need(1);
    uint8_t v;
    Stream->ReadBuffer(&v, 1);
    return v;
  };
  s.W = i32();
  s.H = i32();
  const int32_t n = i32();
  if (s.W < 0 || s.H < 0 || n < 0) throw EReadError(SReadError);
  // Points, bounds, flags and the mask header must be there before any room is taken.
  need(int64_t(n) * 8 + 46);
  // The check above was a trial for the fixed 46 bytes and the points, 78 bytes for 4 points. It
  // is handed back because i32 and u8 charge the same bytes again as they read.
  used -= int64_t(n) * 8 + 46;
  s.Points.resize(size_t(n));
  for (TPoint& p : s.Points) {
    p.X = i32();
    p.Y = i32();
  }
  s.PX1 = i32();
  s.PY1 = i32();
  s.PX2 = i32();
  s.PY2 = i32();
  s.Selected = u8() != 0;
  s.SX = i32();
  s.SY = i32();
  s.Bpp = i32();
  if (s.Bpp != 1 && s.Bpp != 8) throw EReadError(SReadError);
  s.X1 = i32();
  s.Y1 = i32();
  s.X2 = i32();
  s.Y2 = i32();
  s.Full = u8() != 0;
  // INT32_MAX in X1 marks a mask with nothing selected; its box is exempt from the range test,
  // which it could not pass.
  const bool emptyBox = s.X1 == INT32_MAX;
  if (!emptyBox && (s.X1 < 0 || s.Y1 < 0 || s.X1 > s.X2 || s.Y1 > s.Y2 || s.X2 >= s.W || s.Y2 >= s.H))
    throw EReadError(SReadError);
  // Rows are padded to 32 bits: a width of 100 takes 16 bytes at 1 bit and 100 bytes at 8 bits.
  // The arithmetic is 64-bit so that large stored sizes do not wrap before the check against the
  // stream.
  const int64_t rowLen = ((int64_t(s.W) * s.Bpp + 31) / 32) * 4;
  const int64_t bytes = rowLen * s.H;
  need(bytes);
  s.Rows.resize(size_t(bytes));
  if (bytes > 0) Stream->ReadBuffer(s.Rows.data(), bytes);
  return s;
}

}  // namespace pictorview_state_cpp

bool TPictorView::LoadSelectionFromStream(TStream* Stream, int32_t Mode) {
  if (!Stream) throw EInvalidOperation("No stream to load the selection from");
  const int64_t start = Stream->Position();
  pictorview_state_cpp::TStoredSelection s;
  try {
    // Reading into a separate record leaves the present selection untouched if the data is bad;
    // the stream then returns to where it stood and the error goes on to the caller.
    s = pictorview_state_cpp::ReadStoredSelection(Stream);
  } catch (...) {
    Stream->SetPosition(start);
    throw;
  }
  // Everything read and checked: now the selection changes.
  TIEMask* m = fSelectionMask.get();
  fPolygon->Points = std::move(s.Points);
  fPolygon->Points.reserve(fPolygon->Points.size() + 64);
  fPolygon->X1 = s.PX1;
  fPolygon->Y1 = s.PY1;
  fPolygon->X2 = s.PX2;
  fPolygon->Y2 = s.PY2;
  fSelected = s.Selected;
  m->AllocateBits(s.W, s.H, s.Bpp);
  // The copy depends on AllocateBits laying out rows with the length that ReadStoredSelection
  // computed.
  if (!s.Rows.empty()) std::memcpy(m->Bits(), s.Rows.data(), s.Rows.size());
  m->X1 = s.X1;
  m->Y1 = s.Y1;
  m->X2 = s.X2;
  m->Y2 = s.Y2;
  m->Full = s.Full;
  LockUpdate();
  const int32_t iw = fIEBitmap->Width(), ih = fIEBitmap->Height();
  auto cutToImage = [&] {
    m->Resize(iw, ih);
    m->SyncFull();
    m->SyncRect();
  };
  if (Mode == 2) {
    // Re-anchored to the current layer: each selected pixel moves by the
    // saved position less the current one; what leaves the image is cut.
    fPolygon->Clear();
    TIELayer* L = GetCurrentLayer();
    TIEMask moved;
    moved.AllocateBits(iw, ih, s.Bpp);
    // With a saved position of 30 and a current one of 10 the offset is 20, so mask column 5 lands
    // in column 25. The sums are 64-bit so extreme positions cannot overflow.
    const int64_t ox = int64_t(s.SX) - L->PosX, oy = int64_t(s.SY) - L->PosY;
    for (int32_t y = 0; y < s.H; ++y) {
      const int64_t ty = y + oy;
      if (int64_t(y) + s.SY < 0 || ty < 0 || ty >= ih) continue;
      for (int32_t x = 0; x < s.W; ++x) {
        const int64_t tx = x + ox;
        if (int64_t(x) + s.SX < 0 || tx < 0 || tx >= iw) continue;
        if (const int32_t v = m->GetPixel(x, y)) moved.SetPixel(int32_t(tx), int32_t(ty), v);
      }
    }
    // The mask takes on the size and depth of the temporary one, so the rows match and can be
    // copied in one block.
    m->AllocateBits(iw, ih, s.Bpp);
    if (moved.Bits() && m->Bits()) std::memcpy(m->Bits(), moved.Bits(), size_t(m->RowLen()) * size_t(ih));
    m->SyncFull();
    m->SyncRect();
  } else if ((iw != s.W || ih != s.H) && !m->IsEmpty()) {
    if (Mode == 1) {
      // Mode 1 first shifts the selection back by its overhang: in an image 100 wide, a right
      // bound of 119 moves it by -20. What still does not fit is cut afterwards, as in the other
      // modes.
      if (iw < m->X2 + 1) MoveSelection(-(m->X2 + 1 - iw), 0);
      if (ih < m->Y2 + 1) MoveSelection(0, -(m->Y2 + 1 - ih));
    }
    cutToImage();
  } else if (iw != s.W || ih != s.H) {
    cutToImage();
  }
  // The mask has the last word over the stored selected flag: if nothing is left after cutting,
  // the selection is dropped entirely.
  if (m->IsEmpty()) {
    Deselect();
  } else {
    fSelected = true;
    fPolygon->Shown = true;
    RepaintUnlessLocked();
  }
  UnlockUpdate();
  Update();
  return true;
}

void TPictorView::SaveSelection() {
  auto s = std::make_unique<TMemoryStream>();
  SaveSelectionToStream(s.get());
  fSavedSelections.push_back(std::move(s));
}

bool TPictorView::RestoreSelection(bool Remove, int32_t Mode) {
  if (fSavedSelections.empty()) return false;
  TMemoryStream* s = fSavedSelections.back().get();
  // Saving left the stream at its end, and an earlier restore that kept the entry did too, so it
  // is rewound before reading.
  s->SetPosition(0);
  const bool r = LoadSelectionFromStream(s, Mode);
  // Reached only after a successful load; if loading throws, the entry stays on the stack.
  if (Remove) fSavedSelections.pop_back();
  return r;
}

// ---------------------------------------------------------------------------
// Events with the application's selection base in force

void TPictorView::SelectionEvent(const std::function<void()>& Fire) {
  // The handler sees the application's base in SelectionBase, and the view's own is put back
  // afterwards, also when the handler throws. A base the handler assigns ends up in
  // fAppSelectionBase and so holds for later events.
  std::swap(SelectionBase, fAppSelectionBase);
  try {
    Fire();
  } catch (...) {
    std::swap(SelectionBase, fAppSelectionBase);
    throw;
  }
  std::swap(SelectionBase, fAppSelectionBase);
}

void TPictorView::FireSelectionChanging() {
  if (OnSelectionChanging) SelectionEvent([&] { OnSelectionChanging(this); });
}

void TPictorView::FireBeforeSelectionChange() {
  if (OnBeforeSelectionChange) SelectionEvent([&] { OnBeforeSelectionChange(this); });
}

// ---------------------------------------------------------------------------
// Legacy bitmap, external images and Assign

void TPictorView::SetLegacyBitmap(bool Value) {
  if (Value == fLegacyBitmap) return;
  if (!Value) {
    // The pixels move to the buffer's own storage; the framework bitmap goes.
    fIEBitmap->SetLocation(ieFile);
    // The pixels have already left the framework bitmap, so it can be freed. One that the view
    // does not own is merely forgotten.
    if (fLegacyRef == fLegacy.get()) fLegacy.reset();
    fLegacyRef = nullptr;
  } else {
    fIEBitmap->SetLocation(ieTBitmap);
    TBitmap* vcl = fIEBitmap->VclBitmap();
    // The view keeps the framework bitmap; the buffer only wraps it.
    if (fLegacy.get() != vcl) fLegacy.reset(vcl);
    // The buffer is told it does not own the bitmap, since fLegacy now does; two owners would free
    // it twice.
    fIEBitmap->EncapsulateTBitmap(vcl, false);
    fLegacyRef = vcl;
  }
  fLegacyBitmap = Value;
  NotifyBitmapChange();
  Update();
}

void TPictorView::SetExternalBitmap(TIEBitmap* Bitmap) {
  if (fLayers.empty()) return;
  TIELayer* L = GetCurrentLayer();
  if (Bitmap) {
    if (L->OwnsBitmap && L->Bitmap && L->Bitmap != Bitmap) {
      // Worked out before the delete because it reads the layer's bitmap. The framework bitmap is
      // released after the buffer that wraps it.
      const bool wrapsLegacy = L->Bitmap->Location() == ieTBitmap && fLegacy && L->Bitmap->VclBitmapNotOwned() &&
                               fLegacyRef == fLegacy.get();
      delete L->Bitmap;
      if (wrapsLegacy) fLegacy.reset();
    }
    L->Bitmap = Bitmap;
    // The caller keeps ownership, so the bitmap must outlive its use here. The layer and fIEBitmap
    // must point to the same object, hence both are changed together.
    L->OwnsBitmap = false;
    fIEBitmap = Bitmap;
    fLegacyRef = Bitmap->Location() == ieTBitmap ? Bitmap->VclBitmap() : nullptr;
    NotifyBitmapChange();
    Update();
  } else {
    // Allocated before the old bitmap is freed, so a failed allocation leaves the layer as it was.
    auto* own = new TIEBitmap();
    if (L->OwnsBitmap && L->Bitmap) {
      const bool wrapsLegacy = L->Bitmap->Location() == ieTBitmap && fLegacy && fLegacyRef == fLegacy.get();
      delete L->Bitmap;
      if (wrapsLegacy) fLegacy.reset();
    }
    L->Bitmap = own;
    L->OwnsBitmap = true;
    fIEBitmap = own;
    fLegacyRef = nullptr;
  }
}

void TPictorView::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  // From another view the image, background and resolution are taken, not its selection or zoom. A
  // source that is neither a view nor a TBitmap is ignored without an error.
  if (auto* v = dynamic_cast<TPictorView*>(Source)) {
    fIEBitmap->Assign(v->GetIEBitmap());
    TIEView::SetBackground(v->Background());
    SetDpi(v->DpiX(), v->DpiY());
    Update();
    DoImageChange();
  } else if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    if (b->PixelFormat() == pf1bit || b->PixelFormat() == pf24bit) {
      fIEBitmap->CopyFromTBitmap(b);
    } else {
      // Any other depth arrives as 24 bits.
      TBitmap rgb;
      // The conversion works on a copy so that the caller's bitmap keeps its own pixel format.
      rgb.Assign(b);
      rgb.SetPixelFormat(pf24bit);
      fIEBitmap->CopyFromTBitmap(&rgb);
    }
    Update();
    DoImageChange();
  }
}
