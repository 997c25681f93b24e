// TCustomControl and TGraphicControl (painting through a canvas) and the
// scrolling control with its scroll bars.
#include <algorithm>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinGdi.h"

// Gives controls a canvas to paint on and adds scroll bars to a container. Painting lends the
// canvas a device context for one Paint call and takes it back even when Paint throws. In the
// scrolling container, alignment recomputes the range from the children, the range decides whether
// a bar shows, and a position change moves the children by the difference. Showing a bar alters
// the client area and can start alignment again, so FInRange and FUpdating stop the recursion.
TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {
  FCanvas = std::make_unique<TControlCanvas>(this);
}

TCustomControl::~TCustomControl() {
  // Done in the destructor body, while the base part holding the window still exists, so the
  // context goes back to a live object.
  FCanvas->FreeHandle();
}

// Lends a caller's context to the canvas. A context of the canvas's own is released first. The
// lent one is not shifted or clipped as in CreateHandle, so it must arrive in the control's
// coordinates, and it stays the caller's to release.
void TControlCanvas::PaintOn(HDC DC, const std::function<void()>& Paint) {
  FreeHandle();
  Lock();
  try {
    SetHandle(DC);
    Paint();
  } catch (...) {
    SetHandle(nullptr);
    Unlock();
    throw;
  }
  SetHandle(nullptr);
  Unlock();
}

void TCustomControl::PaintWindow(HDC DC) {
  // Marks that Paint is running; the flag is cleared on both the normal and the throwing path.
  ControlState.Include(csCustomPaint);
  try {
    FCanvas->PaintOn(DC, [this] { Paint(); });
  } catch (...) {
    ControlState.Exclude(csCustomPaint);
    throw;
  }
  ControlState.Exclude(csCustomPaint);
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
  FCanvas = std::make_unique<TControlCanvas>(this);
}

TGraphicControl::~TGraphicControl() {
  FCanvas->FreeHandle();
}

void TGraphicControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    HDC dc = reinterpret_cast<HDC>(Message.WParam);
    // The context comes in WParam, since a windowless control has no window to begin painting on;
    // without one the message is dropped.
    if (!dc) return;
    FCanvas->PaintOn(dc, [this] { Paint(); });
    return;
  }
  TControl::WndProc(Message);
}

// ---------------------------------------------------------------------------
// Scroll bars of a scrolling control

int32_t TControlScrollBar::ControlSize() {
  TRect c = FControl->ClientRect();
  return FKind == sbHorizontal ? c.Right : c.Bottom;
}

bool TControlScrollBar::IsScrollBarVisible() { return FVisible && FRange > ControlSize(); }

void TControlScrollBar::SetRange(int32_t Value) {
  Value = std::max(0, Value);
  if (Value == FRange) return;
  FRange = Value;
  Update();
}

void TControlScrollBar::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Update();
}

void TControlScrollBar::SetPosition(int32_t Value) {
  // The furthest position puts the end of the content at the edge of the view: range 500 with a
  // client size of 200 allows 0 to 300.
  int32_t maxPos = std::max(0, FRange - ControlSize());
  Value = std::clamp(Value, 0, maxPos);
  if (Value == FPosition) return;
  // Old minus new, as content moves against the scroll direction: going from 0 to 30 shifts the
  // children by -30.
  int32_t delta = FPosition - Value;
  FPosition = Value;
  if (FKind == sbHorizontal)
    FControl->ScrollBy(delta, 0);
  else
    FControl->ScrollBy(0, delta);
  if (FControl->HandleAllocated()) SetScrollPos(FControl->Handle(), FKind == sbHorizontal ? SB_HORZ : SB_VERT, FPosition, TRUE);
}

void TControlScrollBar::Update() {
  // Without a window there is nothing to set; CreateWnd calls Update again once it exists.
  if (FUpdating || !FControl->HandleAllocated()) return;
  FUpdating = true;
  int bar = FKind == sbHorizontal ? SB_HORZ : SB_VERT;
  HWND h = FControl->Handle();
  if (IsScrollBarVisible()) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    // The maximum is inclusive, and the system limits the thumb to nMax - nPage + 1: 499 - 200 + 1
    // = 300, the same limit SetPosition uses.
    si.nMax = FRange - 1;
    si.nPage = UINT(ControlSize());
    si.nPos = FPosition;
    SetScrollInfo(h, bar, &si, TRUE);
    ShowScrollBar(h, bar, TRUE);
  } else {
    ShowScrollBar(h, bar, FALSE);
  }
  // Computed after the bar was shown or hidden, since that changes the client size. A range
  // reduced to 250 with a size of 200 pulls position 300 back to 50.
  int32_t maxPos = std::max(0, FRange - ControlSize());
  FUpdating = false;
  if (FPosition > maxPos) SetPosition(maxPos);
}

void TControlScrollBar::ScrollMessage(TMessage& Message) {
  int32_t pos = FPosition;
  // A page is nine tenths of the view, so 200 pixels scroll by 180 and 20 stay visible for
  // orientation; at least 1 keeps a tiny view moving.
  int32_t page = std::max(1, ControlSize() * 9 / 10);
  switch (LOWORD(Message.WParam)) {
    case SB_LINEUP: pos -= Increment; break;
    case SB_LINEDOWN: pos += Increment; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBPOSITION: pos = HIWORD(Message.WParam); break;
    case SB_THUMBTRACK:
      // Without Tracking the content stays still during the drag and jumps when SB_THUMBPOSITION
      // arrives.
      if (!Tracking) return;
      pos = HIWORD(Message.WParam);
      break;
    case SB_TOP: pos = 0; break;
    // Deliberately beyond the end; SetPosition clamps it to the last valid position.
    case SB_BOTTOM: pos = FRange; break;
    default: return;
  }
  SetPosition(pos);
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner) : TWinControl(AOwner) {
  FHorzScrollBar = std::make_unique<TControlScrollBar>(this, sbHorizontal);
  FVertScrollBar = std::make_unique<TControlScrollBar>(this, sbVertical);
}

TScrollingWinControl::~TScrollingWinControl() = default;

void TScrollingWinControl::SetAutoScroll(bool Value) {
  if (Value == FAutoScroll) return;
  FAutoScroll = Value;
  if (Value)
    CalcAutoRange();
  else {
    // A zero range hides the bars and, once there is a window, brings the position back to 0.
    FHorzScrollBar->SetRange(0);
    FVertScrollBar->SetRange(0);
  }
}

void TScrollingWinControl::CalcAutoRange() {
  if (!FAutoScroll || FInRange) return;
  FInRange = true;
  int32_t right = 0, bottom = 0;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Aligned children take their size from the client area, so counting them would let the view
    // define its own range.
    if (!c->Visible() || c->Align() != alNone) continue;
    // Left is already shifted by scrolling, so the position is added back: a child at 70, 50 wide,
    // with position 30, reaches to 150 at any scroll position.
    right = std::max(right, c->Left() + c->Width() + FHorzScrollBar->Position());
    bottom = std::max(bottom, c->Top() + c->Height() + FVertScrollBar->Position());
  }
  FHorzScrollBar->SetRange(right);
  FVertScrollBar->SetRange(bottom);
  FInRange = false;
}

void TScrollingWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  TWinControl::AlignControls(AControl, Rect);
  // Runs after the base class has placed the children, so the range reflects their final bounds.
  CalcAutoRange();
}

void TScrollingWinControl::CreateWnd() {
  TWinControl::CreateWnd();
  FHorzScrollBar->Update();
  FVertScrollBar->Update();
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  if (!AControl || !ContainsControl(AControl)) return;
  TRect c = ClientRect();
  // Moves by just the missing amount, and the near edge takes precedence. With position 10, left
  // 180, width 50 and a client width of 200, the new position is 10 + 180 + 50 - 200 = 40.
  if (AControl->Left() < 0)
    FHorzScrollBar->SetPosition(FHorzScrollBar->Position() + AControl->Left());
  else if (AControl->Left() + AControl->Width() > c.Right)
    FHorzScrollBar->SetPosition(FHorzScrollBar->Position() + AControl->Left() + AControl->Width() - c.Right);
  if (AControl->Top() < 0)
    FVertScrollBar->SetPosition(FVertScrollBar->Position() + AControl->Top());
  else if (AControl->Top() + AControl->Height() > c.Bottom)
    FVertScrollBar->SetPosition(FVertScrollBar->Position() + AControl->Top() + AControl->Height() - c.Bottom);
}

void TScrollingWinControl::WndProc(TMessage& Message) {
  // A zero LParam means the window's own bar; otherwise it is the handle of a scroll bar control,
  // and the message goes to the base class.
  if (Message.Msg == WM_HSCROLL && Message.LParam == 0) {
    FHorzScrollBar->ScrollMessage(Message);
    return;
  }
  if (Message.Msg == WM_VSCROLL && Message.LParam == 0) {
    FVertScrollBar->ScrollMessage(Message);
    return;
  }
  TWinControl::WndProc(Message);
}
