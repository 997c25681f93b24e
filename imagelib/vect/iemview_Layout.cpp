// The thumbnail view's grid: layout, offsets, scroll bars, hit tests, the
// mouse, the keyboard and the slide show.
#include <algorithm>
#include <cmath>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/vect/iemview.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"

namespace iemview_layout_cpp {

// Lays the entries out in a grid, keeps the view offset within the content, and turns messages,
// mouse, keys and timer ticks into scrolling, selection and slide show steps. Entry positions are
// content coordinates, and subtracting fViewX and fViewY gives client coordinates, so UpdateCoords
// has to run before hit tests and clamping can be right. UpdateEx does that, then clamps the
// offset and sets up the scroll bars. Scrolling ends in SetViewX and SetViewY, which clamp again
// and move the bar. Selection runs from the mouse methods through SelectAtPos, or from KeyDown
// through MoveSelection. PlayFrame shows one image and sets the timer that brings the next call.
constexpr UINT_PTR kPlayTimer = 1;

}  // namespace iemview_layout_cpp

using namespace iemview_layout_cpp;

// While a mouse, key or wheel message is handled the view's events fire.
struct TPictorMView::TUserAction {
  TPictorMView* View;
  // A counter rather than a flag, so handlers that nest keep the outer one in force. The
  // destructor takes the count back on early returns and exceptions too.
  explicit TUserAction(TPictorMView* V) : View(V) { ++View->fUserAction; }
  ~TUserAction() { --View->fUserAction; }
};

// A grid width of -1 fits as many columns as the client area holds: with a client width of 320,
// border 5 and thumbnails of 100, (320 - 5) / 105 gives 3. A result of 0, either set or because
// not even one column fits, means a single endless row.
int32_t TPictorMView::Columns() {
  if (fGridWidth == -1) {
    const int32_t step = fHorizBorder + fThumbWidth;
    return step > 0 ? std::max(0, (ClientWidth() - fHorizBorder) / step) : 0;
  }
  return fGridWidth;
}

// Positions don't depend on the view offset, so scrolling needs no new layout. In grid mode each
// cell starts with its border: with 3 columns, thumbnails of 100 and borders of 5, entry 4 is at
// row 1, column 1 and gets X = 105 + 5 = 110.
void TPictorMView::UpdateCoords() {
  const int32_t columns = Columns();
  int32_t ew = 0, eh = 0, c = 0, r = 0;
  for (auto& e : fEntries) {
    int32_t x = c * (fThumbWidth + fHorizBorder), y = r * (fThumbHeight + fVertBorder);
    if (fDisplayMode == mdGrid) {
      x += fHorizBorder;
      y += fVertBorder;
    }
    e->X = x;
    e->Y = y;
    e->Row = r;
    e->Col = c;
    ew = std::max(ew, x);
    eh = std::max(eh, y);
    // Single mode stacks all entries at the same place, so the extent is that of one image.
    if (fDisplayMode == mdSingle) {
      c = r = 0;
    } else if (++c == columns) {
      c = 0;
      ++r;
    }
  }
  fCoordsInOrder = fDisplayMode == mdGrid;
  // ew is the largest left edge, so one thumbnail and the closing border are added: 3 columns of
  // 100 with borders of 5 give 215 + 105 = 320. An empty list still gets the extent of one cell.
  fExtentWidth = ew + fThumbWidth + fHorizBorder;
  fExtentHeight = eh + fThumbHeight + fVertBorder;
}

// The largest offsets that still show content to the edge; 0 when the content fits in the client
// area.
void TPictorMView::GetMaxViewXY(int32_t& MaxX, int32_t& MaxY) {
  MaxX = std::max(fExtentWidth - ClientWidth(), 0);
  MaxY = std::max(fExtentHeight - ClientHeight(), 0);
}

// Asking for Handle() would create the window, so callers get an empty handle before it exists and
// leave the scroll bars alone.
HWND TPictorMView::ScrollHandle() { return HandleAllocated() ? Handle() : HWND{}; }

void TPictorMView::Update() { UpdateEx(true); }

void TPictorMView::UpdateEx(bool ClearCacheToo) {
  // fUpdating stops re-entry: showing or hiding a scroll bar can send WM_SIZE, which calls
  // UpdateEx again from inside the loop below.
  if (fPaintLock > 0 || fUpdating || fDestroying) return;
  const TComponentState st = ComponentState();
  // Goes on just when the component state is empty, or is designing or free notification alone; a
  // component being loaded or destroyed is left as it is.
  if (!(st.Empty() || st == TComponentState{csDesigning} || st == TComponentState{csFreeNotification})) return;
  if (!GetParentForm(this) && !ParentWindow()) return;
  if (!st.Contains(csDesigning)) {
    fUpdating = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{fUpdating};
    if (ClearCacheToo) ClearCache();
    UpdateCoords();
    // Showing or hiding a bar changes the client size, and with it the largest offsets and
    // possibly the need for the other bar. The round is repeated until the client size holds, with
    // a limit of 9 so that bars that keep switching cannot loop forever.
    for (int round = 0; round < 9; ++round) {
      const int32_t cw = ClientWidth(), ch = ClientHeight();
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      const int32_t vx = std::clamp(fViewX, 0, mx), vy = std::clamp(fViewY, 0, my);
      if (vx != fViewX || vy != fViewY) {
        fViewX = vx;
        fViewY = vy;
        DoViewChange(0);
      }
      try {
        SetupScrollBars();
      } catch (...) {
        // A failing scroll bar never stops the update.
      }
      if (cw == ClientWidth() && ch == ClientHeight()) break;
    }
    NotifyBitmapChange();
  }
  Invalidate();
}

void TPictorMView::SetupScrollBars() {
  HWND h = ScrollHandle();
  if (!h) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  // Both bars use the fixed range 0 to 65535 whatever the content size, and factor holds the
  // pixels per bar unit. Client 400 and a largest offset of 1201 give 1600 / 65536, so the page is
  // 16384 units and offset 800 stands at 32768. The factor is stored because DoScroll and the view
  // setters convert with it later; when there is nothing to scroll it keeps its former value.
  auto one = [&](int bar, int32_t client, int32_t maxv, int32_t view, double& factor) {
    if (maxv < 1) {
      if (ShowDisabledScrollBars) {
        IEEnableScrollBar(h, bar, ESB_DISABLE_BOTH, fFlatScrollBars);
        IEShowScrollBar(h, bar, true, fFlatScrollBars);
      } else {
        IEShowScrollBar(h, bar, false, fFlatScrollBars);
      }
      return;
    }
    factor = (double(client) + maxv - 1) / 65536.0;
    IESetScrollRange(h, bar, 0, 65535, false, fFlatScrollBars);
    IESetScrollPage(h, bar, Round(client / factor), true, fFlatScrollBars);
    IESetScrollPos(h, bar, Round(view / factor), true, fFlatScrollBars);
    IEEnableScrollBar(h, bar, ESB_ENABLE_BOTH, fFlatScrollBars);
    IEShowScrollBar(h, bar, true, fFlatScrollBars);
  };
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) one(SB_HORZ, ClientWidth(), mx, fViewX, fHScrollFactor);
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) one(SB_VERT, ClientHeight(), my, fViewY, fVScrollFactor);
}

void TPictorMView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  if (GetParentForm(this) || ParentWindow()) {
    if (HWND h = ScrollHandle()) {
      // SetupScrollBars touches just the bars named by the style, so a bar that the new style
      // drops has to be hidden here.
      if (Value != ssVertical && Value != ssBoth) IEShowScrollBar(h, SB_VERT, false, fFlatScrollBars);
      if (Value != ssHorizontal && Value != ssBoth) IEShowScrollBar(h, SB_HORZ, false, fFlatScrollBars);
    }
  }
  UpdateEx(false);
}

void TPictorMView::SetFlatScrollBars(bool Value) {
  if (Value == fFlatScrollBars) return;
  fFlatScrollBars = Value;
  HWND h = ScrollHandle();
  if (!h) return;
  if (Value) {
    IESetScrollRange(h, SB_HORZ, 0, 65535, false, true);
    IESetScrollRange(h, SB_VERT, 0, 65535, false, true);
    IEShowScrollBar(h, SB_HORZ, false, true);
    IEShowScrollBar(h, SB_VERT, false, true);
  }
}

// The value may lie outside the range: it is clamped, so callers can pass plain sums such as view
// minus one step. MoveFrame gets the offset from before the move. The view change event is left to
// the caller.
void TPictorMView::SetViewX(int32_t Value) {
  if (Value == fViewX) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  const int32_t old = fViewX;
  fViewX = std::clamp(Value, 0, mx);
  MoveFrame(old, fViewY);
  if ((fScrollBars == ssHorizontal || fScrollBars == ssBoth) && ScrollHandle())
    IESetScrollPos(ScrollHandle(), SB_HORZ, Round(fViewX / fHScrollFactor), true, fFlatScrollBars);
}

void TPictorMView::SetViewY(int32_t Value) {
  if (Value == fViewY) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  const int32_t old = fViewY;
  fViewY = std::clamp(Value, 0, my);
  MoveFrame(fViewX, old);
  if ((fScrollBars == ssVertical || fScrollBars == ssBoth) && ScrollHandle())
    IESetScrollPos(ScrollHandle(), SB_VERT, Round(fViewY / fVScrollFactor), true, fFlatScrollBars);
}

void TPictorMView::SetViewXY(int32_t X, int32_t Y) {
  SetViewX(X);
  SetViewY(Y);
}

int32_t TPictorMView::ImageAtGridPos(int32_t Row, int32_t Col) { return Col + Row * Columns(); }

// Finds the cell by division, then checks the thumbnail's own rectangle, because a cell also holds
// its border. With border 5 and thumbnails of 100, X = 107 at offset 0 falls in column 1, whose
// thumbnail starts at 110, so the result is -1.
int32_t TPictorMView::ImageAtPos(int32_t X, int32_t Y) {
  const int32_t sy = fVertBorder + fThumbHeight, sx = fHorizBorder + fThumbWidth;
  if (sx <= 0 || sy <= 0) return -1;
  const int32_t row = Div(Y + fViewY, sy), col = Div(X + fViewX, sx);
  const int32_t index = ImageAtGridPos(row, col);
  // Points left of or above the grid give negative indexes: no image there.
  TIEMImageInfoRec* e = Entry(index);
  if (!e) return -1;
  // A point right of the last column can still give a valid index: with 3 columns, row 0 and
  // column 3 make index 3, which lies in row 1. The comparison with that entry's real position
  // rejects it.
  const int32_t left = e->X - fViewX, top = e->Y - fViewY;
  if (X >= left && X <= left + fThumbWidth - 1 && Y >= top && Y <= top + fThumbHeight) return index;
  return -1;
}

// Any overlap counts, and the offset is applied at the time of the call. KeepsLoading relies on
// this to decide which background loads go on, so a stricter test would drop loads for cells
// partly in view.
bool TPictorMView::IsImageVisible(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return false;
  const int32_t left = e->X - fViewX, top = e->Y - fViewY;
  return IEBoxIntersectsRect(left, top, left + fThumbWidth - 1, top + fThumbHeight - 1, 0, 0, Width() - 1,
                             Height() - 1) != 0;
}

// Measures against the client area, without the scroll bars. MoveSelection scrolls for every
// result but 2; an index without an entry gives 0.
int32_t TPictorMView::ImageVisibleKind(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return 0;
  const int32_t left = e->X - fViewX, top = e->Y - fViewY;
  return IERectOverlapKind(0, 0, ClientWidth() - 1, ClientHeight() - 1, left, top, left + fThumbWidth - 1,
                           top + fThumbHeight - 1);
}

void TPictorMView::DoScroll(bool Horizontal, int32_t Code, int32_t Pos) {
  TIEScrollBarParams& sp = Horizontal ? fHScrollParams : fVScrollParams;
  const int32_t view = Horizontal ? fViewX : fViewY;
  // A step of -1 selects the default: one cell for a line, one client width or height for a page.
  const int32_t line = sp.LineScrollStep != -1 ? sp.LineScrollStep
                                               : (Horizontal ? fThumbWidth + fHorizBorder : fThumbHeight + fVertBorder);
  const int32_t page = sp.PageScrollStep != -1 ? sp.PageScrollStep : (Horizontal ? ClientWidth() : ClientHeight());
  const double factor = Horizontal ? fHScrollFactor : fVScrollFactor;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  int32_t v = view;
  switch (Code) {
    case SB_LINEUP: v = view - line; break;
    case SB_LINEDOWN: v = view + line; break;
    case SB_PAGEUP: v = view - page; break;
    case SB_PAGEDOWN: v = view + page; break;
    case SB_THUMBTRACK:
      // Without thumb tracking v keeps the current offset, and the drag takes effect at
      // SB_THUMBPOSITION.
      if (sp.ThumbTracking) v = Round(Pos * factor);
      break;
    case SB_THUMBPOSITION: v = Round(Pos * factor); break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = Horizontal ? mx : my; break;
    default: break;
  }
  if (Horizontal)
    SetViewX(v);
  else
    SetViewY(v);
  DoViewChange(0);
}

// ---------------------------------------------------------------------------
// Messages

void TPictorMView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      // Nothing is erased and the base class is not asked, so the painting code has to fill the
      // background itself.
      Message.Result = 0;
      return;
    case WM_HSCROLL:
    case WM_VSCROLL:
      TIEView::WndProc(Message);
      // The message carries the thumb position in 16 bits, which is why the bar range ends at
      // 65535 and DoScroll multiplies by the factor.
      DoScroll(Message.Msg == WM_HSCROLL, LOWORD(Message.WParam), int32_t(HIWORD(Message.WParam)));
      return;
    case WM_MOUSEWHEEL: {
      TIEView::WndProc(Message);
      TUserAction action(this);
      // The signed cast matters: a turn of -120 arrives as 65416 in the high word and would
      // otherwise count as upward. Just the sign is used, so each message moves one row.
      const int16_t delta = int16_t(HIWORD(Message.WParam));
      const int32_t step = fThumbHeight + fVertBorder;
      SetViewY(delta > 0 ? fViewY - step : fViewY + step);
      DoViewChange(0);
      return;
    }
    case WM_SIZE:
      TIEView::WndProc(Message);
      UpdateEx(false);
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TIEView::WndProc(Message);
      Invalidate();
      return;
    case WM_LBUTTONDBLCLK:
      // Set before the base class handles the message, because that leads to MouseDown, which
      // clears the flag and returns without starting a press.
      fDoubleClick = true;
      TIEView::WndProc(Message);
      return;
    case CM_WANTSPECIALKEY:
      TIEView::WndProc(Message);
      // 33 to 40 are the page, end, home and arrow keys. Claiming them brings them to KeyDown
      // instead of letting the form move the focus.
      if (Message.WParam >= 33 && Message.WParam <= 40) Message.Result = 1;
      return;
    case WM_TIMER:
      if (Message.WParam == kPlayTimer) {
        fTimerArmed = false;
        PlayFrame();
        return;
      }
      break;
    default: break;
  }
  TIEView::WndProc(Message);
}

// ---------------------------------------------------------------------------
// Mouse and keyboard

void TPictorMView::SelectAtPos(int32_t X, int32_t Y, TShiftState Shift) {
  const bool saved = fMultiSelecting;
  // Ctrl or Shift turns on multiple selection for this call alone; Restore puts the old value back
  // on each way out, including a click that hits no image.
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssShift)) fMultiSelecting = true;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{fMultiSelecting, saved};
  const int32_t i = ImageAtPos(X, Y);
  if (i < 0) return;
  const int32_t c = fSelectedImage;
  if (Shift.Contains(ssShift) && (i != c || (fMultiSelecting && fEnableMultiSelect))) {
    auto listed = [&](int32_t j) { return IsSelected(j); };
    // Region mode selects the rectangle between the two images, otherwise the run of indexes is
    // taken. With 4 columns, current image 1 and a click on 6, the region adds 2 and 5, while the
    // run adds 2, 3, 4 and 5. The clicked image itself is selected last, below.
    if (MultiSelectionOptions.Contains(iemoRegion)) {
      const int32_t r1 = std::min(GetImageRow(c), GetImageRow(i)), r2 = std::max(GetImageRow(c), GetImageRow(i));
      const int32_t c1 = std::min(GetImageCol(c), GetImageCol(i)), c2 = std::max(GetImageCol(c), GetImageCol(i));
      for (int32_t r = r1; r <= r2; ++r)
        for (int32_t col = c1; col <= c2; ++col) {
          const int32_t j = ImageAtGridPos(r, col);
          if (j != c && j != i && !listed(j)) SelectImage(j);
        }
    } else if (c < i) {
      for (int32_t j = c + 1; j <= i - 1; ++j)
        if (!listed(j)) SelectImage(j);
    } else if (c > i) {
      for (int32_t j = c - 1; j >= i + 1; --j)
        if (!listed(j)) SelectImage(j);
    }
  }
  SelectImage(i);
  if (fVisibleSelection) UpdateEx(false);
  NotifyBitmapChange();
}

void TPictorMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TUserAction action(this);
  TIEView::MouseDown(Button, Shift, X, Y);
  if (fDoubleClick) {
    fDoubleClick = false;
    return;
  }
  if (CanFocus()) SetFocus();
  // The press point and the offset at that moment are the fixed base for drag scrolling in
  // MouseMove and MouseUp.
  fPressX = X;
  fPressY = Y;
  fPressViewX = fViewX;
  fPressViewY = fViewY;
  fDownImage = fDragImage = ImageAtPos(X, Y);
  fSelectedOnMouseDown = false;
  fSelectionChanged = false;
  fMouseDown = true;
  if (MultiSelectionOptions.Contains(iemoSelectOnMouseUp) || Button != mbLeft || !fMouseInteract.Contains(mmiSelect))
    return;
  const int32_t i = ImageAtPos(X, Y);
  if (Shift.Contains(ssShift)) {
    // Shift rebuilds the selection from the anchor instead of adding to it: the anchor is selected
    // alone, then SelectAtPos extends to the pointer. The anchor is not reassigned, so the next
    // Shift click starts from the same image. Without an anchor, image 0 is used.
    const int32_t a = fAnchor;
    const bool savedMulti = fMultiSelecting, savedKeeps = fReclickKeeps;
    fMultiSelecting = false;
    fReclickKeeps = true;
    ClearSelection();
    SelectImage(a < 0 ? 0 : a);
    fMultiSelecting = savedMulti;
    SelectAtPos(X, Y, TShiftState{ssShift});
    fReclickKeeps = savedKeeps;
    fSelectedOnMouseDown = true;
  } else if (IsSelected(i)) {
    fAnchor = i;
  } else {
    fAnchor = i;
    SelectAtPos(X, Y, Shift);
  }
}

void TPictorMView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TUserAction action(this);
  TIEView::MouseMove(Shift, X, Y);
  if (!MouseCapture() || !fMouseDown) return;
  if (fMouseInteract.Contains(mmiSelect) && fEnableMultiSelect) {
    const int32_t i = ImageAtPos(X, Y);
    // The selection is rebuilt just when the pointer reaches another image. It starts again from
    // the pressed image, so dragging back shrinks it.
    if (i != -1 && i != fDragImage) {
      fDragImage = i;
      const bool savedMulti = fMultiSelecting, savedKeeps = fReclickKeeps;
      fMultiSelecting = false;
      fReclickKeeps = true;
      ClearSelection();
      SelectImage(fDownImage < 0 ? 0 : fDownImage);
      fMultiSelecting = savedMulti;
      SelectAtPos(X, Y, TShiftState{ssShift});
      fReclickKeeps = savedKeeps;
      fSelectedOnMouseDown = true;
    }
  }
  if (fMouseInteract.Contains(mmiScroll)) {
    // Computed from the press, not from the last move, so rounding or clamping never adds up:
    // pressed at 100 with offset 50, a pointer at 70 gives 80.
    SetViewXY(fPressViewX + fPressX - X, fPressViewY + fPressY - Y);
    DoViewChange(0);
  }
}

void TPictorMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TUserAction action(this);
  TIEView::MouseUp(Button, Shift, X, Y);
  // A release without a recorded press, as after a double click, does nothing more.
  if (!fMouseDown) return;
  fMouseDown = false;
  if (fPlaying || Button != mbLeft) return;
  if (MultiSelectionOptions.Contains(iemoSelectOnMouseUp)) {
    if (!fSelectedOnMouseDown && fMouseInteract.Contains(mmiSelect)) SelectAtPos(X, Y, Shift);
  } else if (!fSelectionChanged) {
    SelectAtPos(X, Y, Shift);
  }
  if (fMouseInteract.Contains(mmiScroll)) SetViewXY(fPressViewX - (X - fPressX), fPressViewY - (Y - fPressY));
}

void TPictorMView::KeyDown(WORD& Key, TShiftState Shift) {
  TUserAction action(this);
  TIEView::KeyDown(Key, Shift);
  if (fPlaying || !fKeyInteract.Contains(mkiMoveSelected)) return;
  const bool savedMulti = fMultiSelecting, savedKeeps = fReclickKeeps;
  // Ctrl or Shift makes the move extend the selection. Both flags must be put back on each way
  // out, including the default case for keys not handled here.
  if (fEnableMultiSelect && (Shift.Contains(ssCtrl) || Shift.Contains(ssShift))) fMultiSelecting = fReclickKeeps = true;
  int32_t kind;
  switch (Key) {
    case VK_PRIOR: kind = 7; break;
    case VK_NEXT: kind = 6; break;
    case VK_END: kind = 5; break;
    case VK_HOME: kind = 4; break;
    case VK_LEFT: kind = 0; break;
    case VK_UP: kind = 2; break;
    case VK_RIGHT: kind = 1; break;
    case VK_DOWN: kind = 3; break;
    default:
      fMultiSelecting = savedMulti;
      fReclickKeeps = savedKeeps;
      return;
  }
  MoveSelection(kind);
  DoViewChange(0);
  fMultiSelecting = savedMulti;
  fReclickKeeps = savedKeeps;
  UpdateEx(false);
}

void TPictorMView::MoveSelection(int32_t Kind) {
  const int32_t count = GetImageCount();
  if (count == 0) return;
  const int32_t columns = Columns();
  const int32_t rowStep = fVertBorder + fThumbHeight;
  // Whole rows that fit, times the columns: client height 450, border 5 and thumbnails of 100 give
  // 445 / 105 = 4 rows, so 12 images with 3 columns.
  const int32_t pageCount = columns * (rowStep > 0 ? (ClientHeight() - fVertBorder) / rowStep : 0);
  const int32_t c = fSelectedImage;
  enum { kNone, kLeftTop, kRightBottom, kTopLeft, kBottomRight, kOrigin } scroll = kNone;
  switch (Kind) {
    case 0:
      if (c < 0) return;
      SetSelectedImage(c - 1);
      scroll = kLeftTop;
      break;
    case 1:
      SetSelectedImage(c + 1);
      scroll = kRightBottom;
      break;
    case 2:
      if (c < 0) return;
      // A grid width of 0 is one long row with nothing above or below, so Up and Down move to the
      // neighbour instead.
      SetSelectedImage(fGridWidth != 0 ? std::max(c - columns, 0) : c - 1);
      scroll = kTopLeft;
      break;
    case 3:
      SetSelectedImage(fGridWidth != 0 ? std::min(c + columns, count - 1) : c + 1);
      scroll = kBottomRight;
      break;
    case 4:
      SetSelectedImage(0);
      scroll = kOrigin;
      break;
    case 5:
      SetSelectedImage(count - 1);
      scroll = kBottomRight;
      break;
    case 6:
      SetSelectedImage(std::min(c + pageCount, count - 1));
      scroll = kBottomRight;
      break;
    case 7:
      if (c < 0) return;
      SetSelectedImage(std::max(c - pageCount, 0));
      scroll = kTopLeft;
      break;
    default: return;
  }
  TIEMImageInfoRec* e = Entry(fSelectedImage);
  if (!e || ImageVisibleKind(fSelectedImage) == 2) return;
  switch (scroll) {
    case kLeftTop: SetViewXY(e->X - fHorizBorder, e->Y - fVertBorder); break;
    case kRightBottom:
      // Brings the far edge and its border to the client's edge: X = 425, thumbnail 100, border 5
      // and client width 320 give offset 210.
      SetViewXY(e->X + fThumbWidth + fHorizBorder - ClientWidth(), e->Y + fThumbHeight + fVertBorder - ClientHeight());
      break;
    case kTopLeft:
      SetViewY(e->Y - fVertBorder);
      // The vertical move comes first, and the view shifts sideways just when that was not enough.
      if (ImageVisibleKind(fSelectedImage) != 2) SetViewX(e->X - fHorizBorder);
      break;
    case kBottomRight:
      SetViewY(e->Y + fThumbHeight + fVertBorder - ClientHeight());
      if (ImageVisibleKind(fSelectedImage) != 2) SetViewX(e->X + fThumbWidth + fHorizBorder - ClientWidth());
      break;
    case kOrigin: SetViewXY(0, 0); break;
    case kNone: break;
  }
}

// ---------------------------------------------------------------------------
// Slide show

void TPictorMView::KillPlayTimer() {
  if (fTimerArmed && HandleAllocated()) KillTimer(Handle(), kPlayTimer);
  fTimerArmed = false;
}

void TPictorMView::SetPlaying(bool Value) {
  if (Value == fPlaying) return;
  if (Value) {
    // Mode and selection are saved before Deselect and PlayFrame change them. fPlaying has to be
    // set before PlayFrame, which stops the timer and returns when it is false.
    fSavedDisplayMode = fDisplayMode;
    fSavedSelected = fSelectedImage;
    Deselect();
  }
  fPlaying = Value;
  PlayFrame();
  if (!Value) {
    KillPlayTimer();
    SetDisplayMode(fSavedDisplayMode);
    SetSelectedImage(fSavedSelected);
  }
}

void TPictorMView::PlayFrame() {
  // Update and UpdateWindow below can run handlers that call back into the slide show; a nested
  // step returns at once.
  if (fInPlayStep || fDestroying) return;
  fInPlayStep = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{fInPlayStep};
  KillPlayTimer();
  if (!fPlaying) return;
  if (fDisplayMode != mdSingle) {
    fDisplayMode = mdSingle;
    Update();
  }
  const int32_t count = GetImageCount();
  // Entries may have been deleted since the last step, so the position is brought back to the last
  // one; an empty list gives -1 here and is reset to 0.
  fPlayPosition = std::min(fPlayPosition, count - 1);
  if (count == 0) {
    fPlayPosition = 0;
    return;
  }
  fPlayPosition = std::max(fPlayPosition, 0);
  const int32_t shown = fPlayPosition;
  if (HandleAllocated()) {
    Invalidate();
    // Paints at once, while fPlayPosition still names this image; it moves on to the next one
    // below.
    UpdateWindow(Handle());
  }
  ++fFramesPlayed;
  fLastPlayedImage = shown;
  if (shown == count - 1) {
    fPlayPosition = 0;
    NotifyBitmapChange();
    if (!PlayLoop) {
      fPlaying = false;
      return;
    }
  } else {
    fPlayPosition = shown + 1;
  }
  // Read after painting, because a LoadImage of a document page sets the entry's delay. The floor
  // of 10 milliseconds covers images with no delay.
  const int32_t delay = std::max(GetImageDelayTime(shown), 10);
  fLastTimerDelay = delay;
  if (HandleAllocated() || GetParentForm(this)) {
    // Setting a timer with the same id replaces the running one, so the interval follows the image
    // just shown.
    SetTimer(Handle(), kPlayTimer, UINT(delay), nullptr);
    fTimerArmed = true;
  }
}
