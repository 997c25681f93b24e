// Scroll bars and mouse wheel of the image view.
#include <algorithm>

#include "imagelib/core/pictorview.h"
#include "platform/rtl/Math.h"

// Runs the scroll bars and the mouse wheel of the view. Both bars use a fixed range of 0 to 65535,
// and SetupScrollBars stores in fHScrollStep and fVScrollStep how many view pixels one unit stands
// for. DoScroll needs those steps to turn a thumb position back into a view origin, so the bars
// must have been set up first. Wheel and bar moves end in SetViewX or SetViewY, wheel zooming in
// SetZoom or ZoomAt. The free functions pick the flat or the standard scroll bar call.
void IESetScrollRange(HWND Wnd, int32_t Bar, int32_t Min, int32_t Max, bool Redraw, bool Flat) {
  if (Flat) FlatSB_SetScrollRange(Wnd, Bar, Min, Max, Redraw);
  else SetScrollRange(Wnd, Bar, Min, Max, Redraw);
}

void IESetScrollPage(HWND Wnd, int32_t Bar, int32_t Page, bool Redraw, bool Flat) {
  SCROLLINFO si{};
  si.cbSize = sizeof(SCROLLINFO);
  // Only the page size is marked as valid, so range and position keep their values.
  si.fMask = SIF_PAGE;
  si.nPage = UINT(Page);
  if (Flat) FlatSB_SetScrollInfo(Wnd, Bar, &si, Redraw);
  else SetScrollInfo(Wnd, Bar, &si, Redraw);
}

void IESetScrollPos(HWND Wnd, int32_t Bar, int32_t Pos, bool Redraw, bool Flat) {
  if (Flat) FlatSB_SetScrollPos(Wnd, Bar, Pos, Redraw);
  else SetScrollPos(Wnd, Bar, Pos, Redraw);
}

void IEEnableScrollBar(HWND Wnd, int32_t Bar, UINT Arrows, bool Flat) {
  if (Flat) FlatSB_EnableScrollBar(Wnd, Bar, Arrows);
  else EnableScrollBar(Wnd, UINT(Bar), Arrows);
}

void IEShowScrollBar(HWND Wnd, int32_t Bar, bool Show, bool Flat) {
  if (Flat) FlatSB_ShowScrollBar(Wnd, Bar, Show);
  else ShowScrollBar(Wnd, Bar, Show);
}

void TPictorView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  // SetupScrollBars skips a bar that the style leaves out, so such a bar has to be hidden here.
  if (Value != ssVertical && Value != ssBoth) HideVertScrollBar();
  if (Value != ssHorizontal && Value != ssBoth) HideHorzScrollBar();
  Update();
}

void TPictorView::SetFlatScrollBars(bool Value) {
  if (Value == fFlatScrollBars) return;
  fFlatScrollBars = Value;
  if (!HasParentWindow()) return;
  if (Value) {
    SetScrollRange(Handle(), SB_HORZ, 0, 65535, FALSE);
    SetScrollRange(Handle(), SB_VERT, 0, 65535, FALSE);
    IEShowScrollBar(Handle(), SB_HORZ, false, true);
    IEShowScrollBar(Handle(), SB_VERT, false, true);
    // Both bars now count as hidden, which makes the next SetupScrollBars show them through the
    // flat calls.
    fHScrollBarShown = fVScrollBarShown = false;
  }
}

void TPictorView::HideHorzScrollBar() {
  if (!fHScrollBarShown) return;
  fHScrollBarShown = false;
  if (HandleAllocated()) IEShowScrollBar(Handle(), SB_HORZ, false, fFlatScrollBars);
}

void TPictorView::HideVertScrollBar() {
  if (!fVScrollBarShown) return;
  fVScrollBarShown = false;
  if (HandleAllocated()) IEShowScrollBar(Handle(), SB_VERT, false, fFlatScrollBars);
}

void TPictorView::SetupScrollBars(int32_t MaxX, int32_t MaxY) {
  HWND h = Handle();
  auto setUp = [&](int32_t bar, int32_t max, int32_t viewSize, int32_t origin, double& step, bool& shown) {
    shown = true;
    // The range 0 to 65535 has 65536 units. With a view of 800 and a largest origin of 2400, one
    // unit is 3200 / 65536 = 0.048828125 pixels, the page is 16384 units and an origin of 1200
    // sits at 24576. The last thumb position, 49152, gives exactly 2400.
    step = (viewSize + max) / 65536.0;
    IESetScrollRange(h, bar, 0, 65535, false, fFlatScrollBars);
    IESetScrollPage(h, bar, Trunc(viewSize / step), true, fFlatScrollBars);
    IESetScrollPos(h, bar, Trunc(origin / step), false, fFlatScrollBars);
    IEEnableScrollBar(h, bar, ESB_ENABLE_BOTH, fFlatScrollBars);
    IEShowScrollBar(h, bar, true, fFlatScrollBars);
  };
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) {
    if (MaxX < 1) HideHorzScrollBar();
    else setUp(SB_HORZ, MaxX, GetViewWidth(), fViewX, fHScrollStep, fHScrollBarShown);
  }
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) {
    if (MaxY < 1) HideVertScrollBar();
    else setUp(SB_VERT, MaxY, GetViewHeight(), fViewY, fVScrollStep, fVScrollBarShown);
  }
}

void TPictorView::DoScroll(bool Horizontal, WPARAM Code, int32_t Position) {
  TIEScrollBarParams* p = Horizontal ? fHScrollBarParams.get() : fVScrollBarParams.get();
  // One unit is an image pixel at the current zoom, but at least one screen pixel: a factor of 0.5
  // truncates to 0 and is raised to 1.
  const int32_t unit = std::max(Trunc(Horizontal ? fZoomFactorX : fZoomFactorY), 1);
  const int32_t origin = Horizontal ? fViewX : fViewY;
  const double step = Horizontal ? fHScrollStep : fVScrollStep;
  // A step of -1 means automatic: one unit for a line and a whole view for a page. Otherwise the
  // step counts units, so 5 at factor 3 moves 15 pixels.
  const int32_t line = p->LineScrollStep == -1 ? unit : unit * p->LineScrollStep;
  const int32_t page = p->PageScrollStep == -1 ? (Horizontal ? GetViewWidth() : GetViewHeight())
                                               : unit * p->PageScrollStep;
  int32_t n = origin;
  switch (Code) {
    case SB_LINEUP: n = origin - line; break;
    case SB_LINEDOWN: n = origin + line; break;
    case SB_PAGEUP: n = origin - page; break;
    case SB_PAGEDOWN: n = origin + page; break;
    // The cast keeps positions above 32767 positive.
    case SB_THUMBPOSITION: n = Trunc(uint16_t(Position) * step); break;
    case SB_THUMBTRACK:
      // Without thumb tracking n stays at the origin, and the view moves only when the thumb is
      // released.
      if (p->ThumbTracking) n = Trunc(uint16_t(Position) * step);
      break;
    case SB_TOP: n = 0; break;
    case SB_BOTTOM: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      n = Horizontal ? mx : my;
      break;
    }
    default: break;
  }
  if (Horizontal) SetViewX(n);
  else SetViewY(n);
}

void TPictorView::DoMouseWheelAction(int32_t Delta, int32_t X, int32_t Y, bool Ctrl) {
  TIEMouseWheelParams* p = fMouseWheelParams.get();
  if (p->WheelAction == 0 || AutoFit) return;
  // Only the sign of Delta counts, not its size. Turning forward lowers the origin or the zoom
  // unless ReverseDirection is set.
  int32_t dir = Delta > 0 ? -1 : 1;
  if (p->ReverseDirection) dir = -dir;
  if (p->WheelAction == 1) {
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    // The wheel moves sideways with Ctrl, or when there is room to scroll horizontally but not
    // vertically.
    const bool horizontal = Ctrl || (mx > 0 && my == 0);
    int32_t amount;
    // Kind 0 counts image pixels, kind 1 a percentage of the view: Step 15 on a view 600 high
    // moves 90 pixels.
    if (p->StepKind == 0)
      amount = dir * p->Step * std::max(Trunc(horizontal ? fZoomFactorX : fZoomFactorY), 1);
    else if (p->StepKind == 1)
      amount = dir * std::max(Round((horizontal ? GetViewWidth() : GetViewHeight()) * p->Step / 100.0), 1);
    else
      return;
    if (horizontal) SetViewX(fViewX + amount);
    else SetViewY(fViewY + amount);
  } else if (p->WheelAction == 2) {
    double z = fZoomX;
    // Kind 0 adds percentage points and kind 1 a share of the current zoom, at least one point:
    // Step 10 at zoom 200 gives 220 or 180.
    if (p->StepKind == 0) z = fZoomX + dir * p->Step;
    else if (p->StepKind == 1) z = fZoomX + dir * std::max(Round(p->Step * fZoomX / 100), 1);
    if (z > fZoomX && OnZoomIn) OnZoomIn(this, z);
    else if (z < fZoomX && OnZoomOut) OnZoomOut(this, z);
    if (p->ZoomAtCursor) ZoomAt(X, Y, false, z);
    else SetZoom(z);
  }
}
