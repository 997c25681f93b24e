// TWinControl: the window made on demand, child lists, alignment and
// anchors, showing, painting with graphic children, focus, keys, the
// cursor, the wheel and the context menu.
#include <algorithm>

#include "platform/rtl/Math.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/winapi/WinGdi.h"

namespace controls_win {

// Remembers the names already registered in a list that lives for the whole run. A second call
// with the same name returns at once, so the style and procedure of the first call stay in force
// for that name.
void RegisterControlClass(const std::string& name, UINT style, WNDPROC proc) {
  static std::vector<std::string> done;
  if (std::find(done.begin(), done.end(), name) != done.end()) return;
  WNDCLASS wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClass(wc);
  done.push_back(name);
}

// Says whether C1 is to be placed before C2 when both are aligned to the same edge: the one nearer
// that edge goes first. With alBottom, a control at top 80 and height 20 (edge 100) precedes one
// at top 50 and height 30 (edge 80). The comparisons are strict, so equal edges give false both
// ways and DoAlign keeps the order in which it met the controls. Other alignments have no order of
// their own.
bool InsertBefore(TControl* C1, TControl* C2, TAlign A) {
  switch (A) {
    case alTop: return C1->Top() < C2->Top();
    case alBottom: return C1->Top() + C1->Height() > C2->Top() + C2->Height();
    case alLeft: return C1->Left() < C2->Left();
    case alRight: return C1->Left() + C1->Width() > C2->Left() + C2->Width();
    default: return false;
  }
}

}  // namespace controls_win


bool NewStyleControls = true;

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  FBrush.SetColor(FColor);
}

// Takes the control apart from the outside in: focus, parent, children, then the window. A control
// with a parent has already lost its window in RemoveControl, so the last DestroyHandle matters
// for one without a parent. The two loops take the back element each time instead of iterating,
// because SetParent(nullptr) changes the list being emptied.
TWinControl::~TWinControl() {
  Destroying();
  if (Screen && Screen->FActiveControl == this) Screen->SetActiveControl(nullptr);
  // Leave the parent while this is still known as a windowed control.
  if (FParent) FParent->RemoveControl(this);
  // Children that this control does not own leave it first.
  while (!FWinControls.empty()) FWinControls.back()->SetParent(nullptr);
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  if (TCustomForm* form = GetParentForm(this); form && form != this) form->DefocusControl(this, true);
  DestroyHandle();
}

// Knows the program's own windows by their window procedure and gives nullptr for other windows.
// It also gives nullptr for a window whose user data is not set yet or was cleared by DestroyWnd.
TWinControl* TWinControl::FindControl(HWND h) {
  if (!h) return nullptr;
  WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(h, GWLP_WNDPROC));
  if (proc != &TWinControl::StdWndProc) return nullptr;
  return reinterpret_cast<TWinControl*>(GetWindowLongPtr(h, GWLP_USERDATA));
}

// Joins a window to its control. CreateWnd passes the control as the creation parameter,
// WM_NCCREATE stores it in the window's user data, and later messages read it from there. Messages
// that arrive before that, or after DestroyWnd has cleared the slot, find no control and go to
// DefWindowProc.
LRESULT TWinControl::StdWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TWinControl* c = nullptr;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
    c = static_cast<TWinControl*>(cs->lpCreateParams);
    SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    // FHandle is set here, before CreateWindowEx returns, so handlers of messages sent during
    // creation can already use it.
    if (c) c->FHandle = h;
  } else {
    c = reinterpret_cast<TWinControl*>(GetWindowLongPtr(h, GWLP_USERDATA));
  }
  if (!c) return DefWindowProc(h, msg, wp, lp);
  TMessage m;
  m.Msg = msg;
  m.WParam = wp;
  m.LParam = lp;
  // Without a handler an exception leaves through the window procedure. With one, it ends here and
  // the caller gets whatever Result the message held when the exception was thrown.
  if (!ControlExceptionHandler) {
    c->WndProc(m);
    return m.Result;
  }
  try {
    c->WndProc(m);
  } catch (...) {
    ControlExceptionHandler(c);
  }
  return m.Result;
}

// ---------------------------------------------------------------------------
// Handle

void TWinControl::CreateParams(TCreateParams& Params) {
  Params = TCreateParams();
  Params.Caption = FText;
  Params.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (FParent || FParentWindow)
    Params.Style |= WS_CHILD;
  else
    Params.Style |= WS_POPUP;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  if (!FEnabled) Params.Style |= WS_DISABLED;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  // Handle() would create the parent's window as a side effect. ClientRect and ClientOrigin only
  // want the styles for measuring, so they set FStyleOnly and the parent's handle is read as it
  // is, even if null.
  if (FParent)
    Params.WndParent = FStyleOnly ? FParent->FHandle : FParent->Handle();
  else
    Params.WndParent = FParentWindow;
}

// Makes the window from whatever CreateParams filled in. The last argument is the control itself,
// which StdWndProc picks up in WM_NCCREATE.
void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  controls_win::RegisterControlClass(p.WinClassName, p.WindowClassStyle, &TWinControl::StdWndProc);
  HWND h = CreateWindowEx(p.ExStyle, p.WinClassName, p.Caption, p.Style, p.X, p.Y, p.Width, p.Height, p.WndParent,
                          nullptr, nullptr, this);
  if (!h) throw EOutOfResources("Error creating window");
  FHandle = h;
}

// Does nothing when a window exists. csCreating is set only while CreateWnd runs and is taken off
// on failure too, so a failed attempt can be repeated.
void TWinControl::CreateHandle() {
  if (FHandle) return;
  ControlState.Include(csCreating);
  try {
    CreateWnd();
  } catch (...) {
    ControlState.Exclude(csCreating);
    throw;
  }
  ControlState.Exclude(csCreating);
  // Keep the window order of the children lists.
  if (FParent) {
    HWND after{};
    for (TWinControl* w : FParent->FWinControls) {
      if (w == this) break;
      if (w->FHandle) after = w->FHandle;
    }
    SetWindowPos(FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // The anchor rules are refreshed before Realign, because that call ends in ApplyAnchors, which
  // works from them. The client area now comes from the real window and may differ from the one
  // computed from styles.
  for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->UpdateAnchorRules();
  Realign();
}

HWND TWinControl::Handle() {
  HandleNeeded();
  return FHandle;
}

// Creates the windows from the outermost parent inwards, since a child window needs its parent's
// handle at creation.
void TWinControl::HandleNeeded() {
  if (FHandle) return;
  if (FParent) FParent->HandleNeeded();
  CreateHandle();
}

// The link to the control and FHandle are cleared before DestroyWindow. The messages Windows sends
// during destruction then go to DefWindowProc and do not reach a control that is giving up its
// window.
void TWinControl::DestroyWnd() {
  if (!FHandle) return;
  HWND h = FHandle;
  SetWindowLongPtr(h, GWLP_USERDATA, 0);
  FHandle = nullptr;
  DestroyWindow(h);
}

// Works from the inside out. Destroying a window also destroys its child windows, so the children
// go first, each clearing its own FHandle; otherwise they would keep handles of dead windows. The
// canvases give up their device contexts while the window still exists.
void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  ControlState.Include(csDestroyingHandle);
  for (TWinControl* w : FWinControls) w->DestroyHandle();
  if (TCustomControl* cc = dynamic_cast<TCustomControl*>(this))
    if (auto* canvas = dynamic_cast<TControlCanvas*>(cc->Canvas())) canvas->FreeHandle();
  for (TControl* c : FControls)
    if (auto* g = dynamic_cast<TGraphicControl*>(c))
      if (auto* canvas = dynamic_cast<TControlCanvas*>(g->Canvas())) canvas->FreeHandle();
  DestroyWnd();
  // With FShowing reset, the next UpdateShowing sees a change and shows the new window.
  FShowing = false;
  ControlState.Exclude(csDestroyingHandle);
}

// Replaces the window, for instance after a change that CreateParams must see. The showing state
// and the focus are read first because DestroyHandle clears both FShowing and FHandle. A
// parentless control that was not showing gets no new window here; Handle() makes one when it is
// asked for.
void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  bool showing = FShowing;
  // A focused control keeps the focus in its new window.
  const bool wasFocused = Focused();
  DestroyHandle();
  if (showing || FParent) UpdateShowing();
  if (wasFocused && FHandle) ::SetFocus(FHandle);
}

// Puts the control into a window that is not a TWinControl. A control with an FParent ignores the
// call. The old window is destroyed, not moved, and UpdateShowing makes the new one under the
// given handle.
void TWinControl::SetParentWindow(HWND Value) {
  if (FParent || Value == FParentWindow) return;
  DestroyHandle();
  FParentWindow = Value;
  if (Value) UpdateShowing();
}

bool TWinControl::IsFormWindow() const { return dynamic_cast<const TCustomForm*>(this) != nullptr; }

// Brings the window in line with FVisible. When showing, it creates the window, then handles the
// children, and only then shows itself, so the children are ready when the parent appears. When
// hiding, it hides just this window; the children keep their FShowing.
void TWinControl::UpdateShowing() {
  // Callers make sure the parents are showing; a parentless control shows
  // when it is a form or sits in a foreign window.
  bool show = FVisible && (FParent || FParentWindow != nullptr || IsFormWindow());
  if (show) {
    if (!FHandle) CreateHandle();
    // Works on a copy, since handlers run by a child's UpdateShowing may change the list.
    std::vector<TWinControl*> kids = FWinControls;
    for (TWinControl* w : kids) w->UpdateShowing();
  }
  if (FHandle && FShowing != show) {
    // FShowing changes before the message because the CM_SHOWINGCHANGED case in WndProc reads it
    // to choose between showing and hiding. If a handler throws, the old value comes back.
    FShowing = show;
    try {
      Perform(CM_SHOWINGCHANGED, 0, 0);
    } catch (...) {
      FShowing = !show;
      throw;
    }
  }
}

// ---------------------------------------------------------------------------
// Children

TControl* TWinControl::Controls(int32_t Index) const {
  if (Index < 0 || Index >= ControlCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // One index runs over both lists, graphic controls first. With 2 graphic and 3 windowed
  // children, index 3 gives FWinControls[1].
  if (size_t(Index) < FControls.size()) return FControls[Index];
  return FWinControls[Index - FControls.size()];
}

// Adds a child to the list for its kind; windowed children also join the tab order at its end. A
// control that already sits anywhere below this one is left where it is, because ContainsControl
// looks at all depths.
void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || ContainsControl(AControl)) return;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    FWinControls.push_back(w);
    FTabList.push_back(w);
  } else {
    FControls.push_back(AControl);
  }
  AControl->FParent = this;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    if (w->FHandle) {
      ::SetParent(w->FHandle, Handle());
    }
    if (FShowing) w->UpdateShowing();
  }
}

// Undoes InsertControl. Focus, mouse capture and FMouseControl let go of the child while it is
// still linked, so that none of them keeps pointing at it.
void TWinControl::RemoveControl(TControl* AControl) {
  if (!AControl || AControl->FParent != this) return;
  if (TCustomForm* form = GetParentForm(this))
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) form->DefocusControl(w, true);
  if (GetCaptureControl() == AControl) SetCaptureControl(nullptr);
  if (FMouseControl == AControl) FMouseControl = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // The child's window goes before the child leaves the list; a later parent will need a fresh
    // one.
    w->DestroyHandle();
    FWinControls.erase(std::remove(FWinControls.begin(), FWinControls.end(), w), FWinControls.end());
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
  } else {
    // A graphic control has no window, so the parent has to repaint the area it covered. This must
    // come while FParent is still set.
    AControl->InvalidateControl(AControl->FVisible, false);
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
  }
  AControl->FParent = nullptr;
  // The remaining children close the gap, but not while this control itself is being destroyed.
  if (!ComponentState().Contains(csDestroying)) Realign();
}

// True for a descendant at any depth, false for the control itself and for nullptr.
bool TWinControl::ContainsControl(TControl* Control) const {
  for (TControl* c = Control; c; c = c->FParent)
    if (c->FParent == this) return true;
  return false;
}

// Finds the direct child at a point in client coordinates. Both lists run from bottom to top, so
// the search goes backwards, and windowed children come first because they lie over what the
// parent paints. Hidden controls, and disabled ones unless allowed, let the point through to what
// is below.
TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) {
  auto hit = [&](TControl* c) {
    if (!c->FVisible || (!c->FEnabled && !AllowDisabled)) return false;
    // The right and bottom edges do not belong to the control: with left 10 and width 5, the
    // points 10 to 14 hit and 15 misses.
    return Pos.X >= c->FLeft && Pos.X < c->FLeft + c->FWidth && Pos.Y >= c->FTop && Pos.Y < c->FTop + c->FHeight;
  };
  if (AllowWinControls)
    for (auto it = FWinControls.rbegin(); it != FWinControls.rend(); ++it)
      if (hit(*it)) return *it;
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
    if (hit(*it)) return *it;
  return nullptr;
}

void TWinControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (FHandle && !AParent) DestroyHandle();
  TControl::SetParent(AParent);
  // The value is copied without sending CM_CTL3DCHANGED, and only while the control follows its
  // parent.
  if (AParent && FParentCtl3D) FCtl3D = AParent->FCtl3D;
  if (AParent && FHandle) {
    ::SetParent(FHandle, AParent->Handle());
  }
  if (AParent && AParent->FShowing) UpdateShowing();
}

void TWinControl::SetZOrder(bool TopMost) {
  if (!FParent) {
    if (FHandle) SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  // The end of the list is the top of the stack, which is the order ControlAtPos relies on. The
  // list changes even without a window, so the order is kept until there is one.
  auto& list = FParent->FWinControls;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  if (TopMost)
    list.push_back(this);
  else
    list.insert(list.begin(), this);
  if (FHandle) {
    if (TopMost) {
      SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else {
      HWND kids[1024];
      int n = GetChildWindows(FParent->Handle(), kids, 1024);
      // The count may be larger than the array, so the index is held to the last slot filled.
      // Going behind that window puts this one at the bottom.
      HWND last = n > 0 ? kids[std::min(n, 1024) - 1] : nullptr;
      if (last && last != FHandle)
        SetWindowPos(FHandle, last, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  RequestAlign();
}

// ---------------------------------------------------------------------------
// Geometry and alignment

TRect TWinControl::ClientRect() {
  // A live window is asked directly. Without one, the size is worked out from the styles, so
  // layout can run before any window exists.
  if (FHandle) {
    RECT r;
    ::GetClientRect(FHandle, &r);
    return r;
  }
  TCreateParams p;
  FStyleOnly = true;
  CreateParams(p);
  FStyleOnly = false;
  RECT r{0, 0, 0, 0};
  bool menu = false;
  if (auto* f = dynamic_cast<TCustomForm*>(this)) menu = f->Menu() != nullptr;
  // An empty rectangle grows to the size of the frame alone. If it becomes (-4, -23, 4, 4), the
  // frame takes 8 by 27, and a control of 200 by 100 has a client area of 192 by 73. A control
  // smaller than its frame gets 0, not a negative size.
  AdjustWindowRectEx(&r, p.Style, menu ? TRUE : FALSE, p.ExStyle);
  int32_t w = std::max(0, FWidth - (r.Right - r.Left)), h = std::max(0, FHeight - (r.Bottom - r.Top));
  return TRect(0, 0, w, h);
}

// Gives the screen position of the client area's corner. Without a window it adds up the parents'
// origins, the control's own position and its frame.
TPoint TWinControl::ClientOrigin() {
  if (FHandle) {
    POINT p{0, 0};
    ::ClientToScreen(FHandle, &p);
    return p;
  }
  TPoint base = FParent ? FParent->ClientOrigin() : TPoint(0, 0);
  TCreateParams p;
  FStyleOnly = true;
  CreateParams(p);
  FStyleOnly = false;
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, p.Style, FALSE, p.ExStyle);
  // The frame's left and top are zero or negative here, so subtracting them moves inwards: base
  // 100, FLeft 20 and r.Left -2 give 122.
  return TPoint(base.X + FLeft - r.Left, base.Y + FTop - r.Top);
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::BoundsChanged(bool Sized) {
  if (FHandle) {
    // WM_SIZE from the window realigns the children and fires OnResize.
    FSettingBounds = true;
    SetWindowPos(FHandle, nullptr, FLeft, FTop, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    FSettingBounds = false;
  } else if (Sized) {
    Realign();
    if (!ComponentState().Contains(csLoading)) Resize();
  }
}

// Takes over bounds that the window got from outside, such as a user dragging its edge. A child's
// rectangle is turned from screen into parent client coordinates; a window without a parent keeps
// screen coordinates.
void TWinControl::UpdateBounds() {
  if (!FHandle) return;
  RECT r;
  GetWindowRect(FHandle, &r);
  HWND parent = GetParent(FHandle);
  if (parent) {
    POINT tl{r.Left, r.Top};
    ::ScreenToClient(parent, &tl);
    r = RECT{tl.X, tl.Y, tl.X + r.Width(), tl.Y + r.Height()};
  }
  if (r.Left != FLeft || r.Top != FTop || r.Width() != FWidth || r.Height() != FHeight) {
    FLeft = r.Left;
    FTop = r.Top;
    FWidth = r.Width();
    FHeight = r.Height();
    // While the layout itself moves the control, the anchor rules must stay, or each step of a
    // resize would become the new starting point.
    if (!FAnchoring) UpdateAnchorRules();
    RequestAlign();
  }
}

// Calls nest and must be paired with EnableAlign. Requests made meanwhile only set
// csAlignmentNeeded, and the outermost EnableAlign answers them all with one Realign.
void TWinControl::DisableAlign() { ++FAlignLevel; }

void TWinControl::EnableAlign() {
  if (--FAlignLevel == 0 && ControlState.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() { AlignControl(nullptr); }

// Runs one layout pass over the children; nullptr means that no child in particular caused it.
// While aligning is disabled or the component is loading, the request is just noted.
void TWinControl::AlignControl(TControl* AControl) {
  if (ComponentState().Contains(csDestroying)) return;
  if (FAlignLevel != 0 || ComponentState().Contains(csLoading)) {
    ControlState.Include(csAlignmentNeeded);
    return;
  }
  // Holding the level up during the pass turns requests raised by moving the children into a mere
  // flag, so the pass cannot start itself again.
  DisableAlign();
  try {
    TRect r = ClientRect();
    AlignControls(AControl, r);
  } catch (...) {
    ControlState.Exclude(csAlignmentNeeded);
    --FAlignLevel;
    throw;
  }
  // The level is lowered by hand and the flag dropped first. EnableAlign would find the flag set
  // by this very pass and start another one.
  ControlState.Exclude(csAlignmentNeeded);
  --FAlignLevel;
}

// Places the visible children of one alignment along their edge and cuts the space they take from
// Rect, which the next call then continues with. For alTop with heights 20 and 30 in a rectangle
// starting at 0, the tops become 0 and 20, and Rect.Top ends at 50.
void TWinControl::DoAlign(TAlign AAlign, TControl* AControl, TRect& Rect) {
  std::vector<TControl*> list;
  // AControl enters the list first, so it goes ahead of siblings whose edge is equal to its own.
  if (AControl && AControl->FParent == this && AControl->FAlign == AAlign && AControl->FVisible) list.push_back(AControl);
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c == AControl || c->FAlign != AAlign || !c->FVisible) continue;
    size_t j = 0;
    while (j < list.size() && !controls_win::InsertBefore(c, list[j], AAlign)) ++j;
    list.insert(list.begin() + j, c);
  }
  for (TControl* c : list) {
    int32_t nl = Rect.Left, nt = Rect.Top, nw = Rect.Width(), nh = Rect.Height();
    switch (AAlign) {
      case alTop: nh = c->FHeight; break;
      case alBottom:
        nh = c->FHeight;
        nt = Rect.Bottom - nh;
        break;
      case alLeft: nw = c->FWidth; break;
      case alRight:
        nw = c->FWidth;
        nl = Rect.Right - nw;
        break;
      // alClient takes all that is left and does not shrink the rectangle, so several such
      // controls lie over each other.
      default: break;
    }
    c->FAnchoring = true;
    c->SetBounds(nl, nt, nw, nh);
    c->FAnchoring = false;
    // The rectangle shrinks by the size the control really took.
    switch (AAlign) {
      case alTop: Rect.Top += c->FHeight; break;
      case alBottom: Rect.Bottom -= c->FHeight; break;
      case alLeft: Rect.Left += c->FWidth; break;
      case alRight: Rect.Right -= c->FWidth; break;
      default: break;
    }
  }
}

// Places an unaligned child from its stored origin and the change in the parent's size since then.
// Starting from the origin and not from the present position keeps rounding errors from adding up
// over many resizes. A child tied to just the left and top needs no move.
void TWinControl::ApplyAnchors(TControl* c) {
  TAnchors a = c->FAnchors;
  if (a.Contains(akLeft) && a.Contains(akTop) && !a.Contains(akRight) && !a.Contains(akBottom)) return;
  TRect pc = ClientRect();
  int32_t dx = pc.Right - c->FOriginalParentSize.X, dy = pc.Bottom - c->FOriginalParentSize.Y;
  TRect o = c->FAnchorOrigin;
  int32_t l = o.Left, t = o.Top, w = o.Width(), h = o.Height();
  // With origin left 10, width 80 and a parent grown by 50: both sides anchored gives width 130,
  // only the right gives left 60, and neither gives left 35.
  if (a.Contains(akRight)) {
    if (a.Contains(akLeft))
      w += dx;
    else
      l += dx;
  } else if (!a.Contains(akLeft)) {
    l += dx / 2;
  }
  if (a.Contains(akBottom)) {
    if (a.Contains(akTop))
      h += dy;
    else
      t += dy;
  } else if (!a.Contains(akTop)) {
    t += dy / 2;
  }
  c->FAnchoring = true;
  // A parent that shrinks by more than the child's size would give a negative width or height, so
  // both stop at 0.
  c->SetBounds(l, t, std::max(0, w), std::max(0, h));
  c->FAnchoring = false;
}

// The order decides who gets the corners: top and bottom controls span the full width, left and
// right ones fit between them, and alClient gets the rest.
void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  AdjustClientRect(Rect);
  DoAlign(alTop, AControl, Rect);
  DoAlign(alBottom, AControl, Rect);
  DoAlign(alLeft, AControl, Rect);
  DoAlign(alRight, AControl, Rect);
  DoAlign(alClient, AControl, Rect);
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // The child that caused the pass is skipped, as its anchors would otherwise pull it back from
    // where it was just put.
    if (c->FAlign == alNone && c != AControl) ApplyAnchors(c);
  }
}

// Shifts every child by the same amount. Aligning is off meanwhile and the requests it gathered
// are dropped, since a pass would move aligned children back to their edges.
void TWinControl::ScrollBy(int32_t DeltaX, int32_t DeltaY) {
  DisableAlign();
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    c->FAnchoring = true;
    c->SetBounds(c->FLeft + DeltaX, c->FTop + DeltaY, c->FWidth, c->FHeight);
    c->FAnchoring = false;
  }
  ControlState.Exclude(csAlignmentNeeded);
  --FAlignLevel;
  Invalidate();
}

// ---------------------------------------------------------------------------
// Painting

void TWinControl::Invalidate() {
  // An opaque control covers its whole area itself, so the background is not erased first, which
  // avoids flicker.
  if (FHandle) InvalidateRect(FHandle, nullptr, ControlStyle.Contains(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

// Paints nothing at this level. PaintHandler calls it before the graphic children, so whatever is
// drawn here lies beneath them.
void TWinControl::PaintWindow(HDC) {}

// Paints the graphic children from bottom to top, starting at First, or with all of them when it
// is nullptr. Each child gets a device context whose origin is its own corner and which is clipped
// to its size; the saved state is restored before the next child.
void TWinControl::PaintControls(HDC DC, TControl* First) {
  bool started = First == nullptr;
  for (TControl* c : FControls) {
    if (!started) {
      if (c != First) continue;
      started = true;
    }
    if (!c->FVisible) continue;
    int saved = SaveDC(DC);
    OffsetViewportOrgEx(DC, c->FLeft, c->FTop, nullptr);
    IntersectClipRect(DC, 0, 0, c->FWidth, c->FHeight);
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
    RestoreDC(DC, saved);
  }
}

void TWinControl::PaintHandler(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  PAINTSTRUCT ps;
  // A device context in WParam comes from a caller such as PaintTo and is used as it is. Without
  // one this is a real paint request, and BeginPaint must be matched by EndPaint even when
  // painting throws.
  bool own = dc == nullptr;
  if (own) dc = BeginPaint(FHandle, &ps);
  if (!dc) return;
  try {
    PaintWindow(dc);
    PaintControls(dc, nullptr);
  } catch (...) {
    if (own) EndPaint(FHandle, &ps);
    throw;
  }
  if (own) EndPaint(FHandle, &ps);
}

// Draws the control and its windowed children into a foreign device context. The messages go
// straight to WndProc with the context in WParam, so no window is needed for them. The origin
// shifts add up through the recursion, which is why each child passes only its own FLeft and FTop.
void TWinControl::PaintTo(HDC DC, int32_t X, int32_t Y) {
  int saved = SaveDC(DC);
  OffsetViewportOrgEx(DC, X, Y, nullptr);
  // The control paints in client coordinates, and its children are cut off
  // at the client area's edges as on the screen.
  const TRect client = ClientRect();
  IntersectClipRect(DC, 0, 0, client.Right, client.Bottom);
  TMessage erase;
  erase.Msg = WM_ERASEBKGND;
  erase.WParam = reinterpret_cast<WPARAM>(DC);
  WndProc(erase);
  TMessage paint;
  paint.Msg = WM_PAINT;
  paint.WParam = reinterpret_cast<WPARAM>(DC);
  WndProc(paint);
  for (TWinControl* w : FWinControls)
    if (w->FVisible) w->PaintTo(DC, w->FLeft, w->FTop);
  RestoreDC(DC, saved);
}

void TWinControl::WMPaint(TMessage& Message) {
  // A double-buffered control paints into a memory bitmap first.
  PaintHandler(Message);
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
  if (DoubleBuffered) {
    Message.Result = 1;
    return;
  }
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  RECT r = ClientRect();
  HBRUSH b = CreateSolidBrush(COLORREF(ColorToRGB(FColor)));
  FillRect(dc, &r, b);
  DeleteObject(b);
  Message.Result = 1;
}

// Setting the value, even to the same one, ends the following of the parent. SetParentCtl3D(true)
// starts it again and takes over the parent's value through CM_PARENTCTL3DCHANGED.
void TWinControl::SetCtl3D(bool Value) {
  FParentCtl3D = false;
  if (Value == FCtl3D) return;
  FCtl3D = Value;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool Value) {
  if (Value == FParentCtl3D) return;
  FParentCtl3D = Value;
  if (Value && FParent) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

// ---------------------------------------------------------------------------
// Focus

int32_t TWinControl::TabOrder() const {
  if (!FParent) return -1;
  auto& l = FParent->FTabList;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : int32_t(it - l.begin());
}

void TWinControl::SetTabOrder(int32_t Value) {
  if (!FParent) return;
  auto& l = FParent->FTabList;
  auto it = std::find(l.begin(), l.end(), this);
  if (it == l.end()) return;
  l.erase(it);
  // The control is already out of the list, so with 4 siblings in all the range is 0 to 3, where 3
  // means last. Values outside are moved to the nearest end.
  Value = std::clamp<int32_t>(Value, 0, int32_t(l.size()));
  l.insert(l.begin() + Value, this);
}

void TWinControl::SetTabStop(bool Value) {
  if (Value == FTabStop) return;
  FTabStop = Value;
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

// One hidden or disabled control anywhere up the chain is enough to refuse, and so is having no
// form.
bool TWinControl::CanFocus() {
  TCustomForm* form = GetParentForm(this);
  if (!form) return false;
  for (TControl* c = this; c; c = c->FParent)
    if (!c->FVisible || !c->FEnabled) return false;
  return true;
}

void TWinControl::SetFocus() {
  if (TCustomForm* form = GetParentForm(this))
    form->FocusControl(this);
  else if (FParentWindow)
    ::SetFocus(Handle());
  else
    ::SetFocus(Handle());
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

// Lists the descendants depth first: each control is followed by its own contents before its next
// sibling comes.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  for (TWinControl* w : FTabList) {
    List.push_back(w);
    w->GetTabOrderList(List);
  }
}

// Walks the flat tab list from CurControl, wrapping round at the ends, and returns the first
// control that passes the tests. Coming back to CurControl ends the search with nullptr.
// CheckParent limits it to direct children.
TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int32_t n = int32_t(list.size());
  auto it = std::find(list.begin(), list.end(), CurControl);
  // An unknown or null CurControl starts one step outside: of 5 controls, going forward starts at
  // 4 so that 0 is tried first, and going back starts at 0 so that 4 is.
  int32_t start = it == list.end() ? (GoForward ? n - 1 : 0) : int32_t(it - list.begin());
  int32_t i = start;
  for (int32_t k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[i];
    if (c == CurControl) break;
    if ((!CheckTabStop || c->FTabStop) && (!CheckParent || c->FParent == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // When tab stops are ignored, the search stays among the direct children; when they count, it
  // covers all levels.
  TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (next) next->SetFocus();
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------
// Keys

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char32_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

// Returns true when the key is used up. The form gets it first if KeyPreview is on; testing form
// against this keeps a form from calling itself. A handler swallows the key by setting it to 0,
// and any other change is written back to WParam for DefaultHandler to see.
bool TWinControl::DoKeyDown(TMessage& Message) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview && form->DoKeyDown(Message)) return true;
  WORD key = WORD(Message.WParam);
  if (!ControlStyle.Contains(csNoStdEvents)) {
    KeyDown(key, KeyDataToShiftState(Message.LParam));
    Message.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyUp(TMessage& Message) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview && form->DoKeyUp(Message)) return true;
  WORD key = WORD(Message.WParam);
  if (!ControlStyle.Contains(csNoStdEvents)) {
    KeyUp(key, KeyDataToShiftState(Message.LParam));
    Message.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyPress(TMessage& Message) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview && form->DoKeyPress(Message)) return true;
  char32_t ch = char32_t(Message.WParam);
  if (!ControlStyle.Contains(csNoStdEvents)) {
    KeyPress(ch);
    Message.WParam = WPARAM(ch);
    if (ch == 0) return true;
  }
  return false;
}

// Asks the popup menus from this control outwards, so the nearest one wins, and the form last.
bool TWinControl::IsMenuKey(TMessage& Message) {
  for (TControl* c = this; c; c = c->FParent)
    if (c->FPopupMenu && c->FPopupMenu->IsShortCut(Message)) return true;
  TCustomForm* form = GetParentForm(this);
  return form && form->IsShortCut(Message);
}

// ---------------------------------------------------------------------------
// Cursor, wheel

void TWinControl::WMSetCursor(TMessage& Message) {
  HWND cursorWnd = reinterpret_cast<HWND>(Message.WParam);
  if (cursorWnd == FHandle && LOWORD(uintptr_t(Message.LParam)) == HTCLIENT) {
    // A cursor set on Screen overrides all others. Otherwise the child under the mouse decides, or
    // this control where there is none. If that still gives crDefault, Windows chooses through
    // DefaultHandler.
    TCursor cur = Screen ? Screen->Cursor() : crDefault;
    if (cur == crDefault) {
      POINT p;
      GetCursorPos(&p);
      TControl* c = ControlAtPos(ScreenToClient(p), false);
      cur = c ? c->FCursor : FCursor;
    }
    if (cur != crDefault && Screen) {
      ::SetCursor(Screen->Cursors(cur));
      Message.Result = 1;
      return;
    }
  }
  DefaultHandler(Message);
}

void TWinControl::WMMouseWheel(TMessage& Message) {
  TShiftState shift = KeysToShiftState(LOWORD(Message.WParam));
  int32_t delta = GET_WHEEL_DELTA_WPARAM(Message.WParam);
  TPoint pos(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
  if (DoMouseWheel(shift, delta, pos)) {
    Message.Result = 1;
    return;
  }
  // An unused wheel message goes to DefWindowProc, which passes it on to the parent window.
  DefaultHandler(Message);
}

// ---------------------------------------------------------------------------

void TWinControl::Broadcast(TMessage& Message) {
  // The first child that answers with a non-zero Result ends the round, and the siblings after it
  // do not see the message.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    Controls(i)->WndProc(Message);
    if (Message.Result != 0) return;
  }
}

// Every child hears of the palette change, topmost first; the answer says
// whether any of them realised a palette.
bool TWinControl::PaletteChanged(bool Foreground) {
  bool result = false;
  for (int32_t i = ControlCount() - 1; i >= 0; --i)
    if (Controls(i)->PaletteChanged(Foreground)) result = true;
  // The inherited call stands first so that it runs even when a child has already answered true.
  return TControl::PaletteChanged(Foreground) || result;
}

void TWinControl::DefaultHandler(TMessage& Message) {
  // Without a window there is nobody to ask, and Result stays as it was.
  if (FHandle) Message.Result = DefWindowProc(FHandle, Message.Msg, Message.WParam, Message.LParam);
}

// Handles what a windowed control needs before the common part. A case that returns is finished
// with the message; one that breaks goes on to TControl::WndProc.
void TWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: {
      // A graphic child under the mouse (or holding the capture) gets it.
      TControl* target = nullptr;
      TControl* cap = GetCaptureControl();
      // While this window holds the capture, the mouse belongs to the control that asked for it,
      // even outside its bounds. The position counts only when there is no capture here.
      if (FHandle && GetCapture() == FHandle) {
        if (cap && cap != this && cap->FParent == this) target = cap;
      } else {
        target = ControlAtPos(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)), false);
      }
      if (target) {
        // The child gets a copy with its own coordinates: x 50 over a child at left 30 becomes 20.
        // The original keeps this control's coordinates, and only the answer is carried back.
        TMessage m = Message;
        int32_t x = GET_X_LPARAM(Message.LParam) - target->FLeft, y = GET_Y_LPARAM(Message.LParam) - target->FTop;
        m.LParam = MAKELPARAM(x, y);
        target->WndProc(m);
        Message.Result = m.Result;
        return;
      }
      TControl::WndProc(Message);
      if (Message.Msg == WM_RBUTTONUP && FHandle) {
        POINT p{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        ::ClientToScreen(FHandle, &p);
        // WM_CONTEXTMENU carries screen coordinates, whereas the mouse message had client ones.
        SendMessage(FHandle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(FHandle), MAKELPARAM(p.X, p.Y));
      }
      return;
    }
    case WM_CONTEXTMENU: {
      if (Message.Result) return;
      TPoint pt(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
      // Position (-1, -1) means the menu was asked for by keyboard, so there is no point to look
      // up a child at.
      if (!(pt.X == -1 && pt.Y == -1)) {
        if (TControl* c = ControlAtPos(ScreenToClient(pt), false)) {
          Message.Result = c->Perform(WM_CONTEXTMENU, 0, Message.LParam);
          if (Message.Result) return;
        }
      }
      TControl::WndProc(Message);
      return;
    }
    case WM_PAINT: WMPaint(Message); return;
    case WM_ERASEBKGND: WMEraseBkgnd(Message); return;
    case WM_SIZE:
      // Only a size change from outside has to be read back; one made by BoundsChanged is already
      // in the fields. Realign follows in both cases, as it needs the new client area.
      if (!FSettingBounds) UpdateBounds();
      DefaultHandler(Message);
      Realign();
      if (!ComponentState().Contains(csLoading)) Resize();
      return;
    case WM_MOVE:
      if (!FSettingBounds) UpdateBounds();
      DefaultHandler(Message);
      return;
    case WM_SETCURSOR: WMSetCursor(Message); return;
    case WM_MOUSEWHEEL: WMMouseWheel(Message); return;
    case WM_SETFOCUS:
      if (TCustomForm* form = GetParentForm(this)) {
        // When the form refuses the focus change, the message stops here.
        if (!form->SetFocusedControl(this)) return;
      }
      DefaultHandler(Message);
      return;
    case WM_KILLFOCUS: DefaultHandler(Message); return;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: {
      // Before the key message: menu shortcuts, then dialog navigation keys.
      Message.Result = 1;
      // Result 1 tells the sender that the key is used up, so each early return below consumes it.
      // Reaching the end sets 0, and the key goes on as an ordinary message.
      if (IsMenuKey(Message)) return;
      WORD key = WORD(Message.WParam);
      if (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) {
        // The control may claim the key for itself, for example an editor that wants Tab, either
        // through its dialog code or through CM_WANTSPECIALKEY. Only an unclaimed key is offered
        // to the form as CM_DIALOGKEY.
        LRESULT want = Perform(WM_GETDLGCODE, 0, 0);
        LRESULT mask = key == VK_TAB ? DLGC_WANTTAB : DLGC_WANTALLKEYS;
        if (!(want & mask) && !Perform(CM_WANTSPECIALKEY, key, Message.LParam)) {
          if (TCustomForm* form = GetParentForm(this))
            if (form->Perform(CM_DIALOGKEY, key, Message.LParam)) return;
        }
      }
      Message.Result = 0;
      return;
    }
    case CN_CHAR: Message.Result = 0; return;
    case CN_SYSCHAR: {
      // An Alt+letter that no item of the form's menu bar takes goes to the
      // form's controls as a dialog character.
      Message.Result = 0;
      TCustomForm* form = GetParentForm(this);
      if (!form) return;
      const char32_t ch = char32_t(Message.WParam);
      if (TMainMenu* menu = form->Menu())
        for (int32_t i = 0; i < menu->Items()->Count(); ++i) {
          TMenuItem* item = menu->Items()->Items(i);
          // Returning with Result 0 leaves the key to the menu bar.
          if (item->Visible() && item->Enabled() && IsAccel(ch, item->Caption())) return;
        }
      if (form->Perform(CM_DIALOGCHAR, Message.WParam, Message.LParam)) Message.Result = 1;
      return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!DoKeyDown(Message)) DefaultHandler(Message);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!DoKeyUp(Message)) DefaultHandler(Message);
      return;
    case WM_CHAR:
      if (!DoKeyPress(Message)) DefaultHandler(Message);
      return;
    case CM_SHOWINGCHANGED:
      // Shows the window without activating it, so a control that appears does not pull activation
      // away from the present window.
      if (FHandle) ShowWindow(FHandle, FShowing ? SW_SHOWNOACTIVATE : SW_HIDE);
      return;
    case CM_VISIBLECHANGED:
      if (FParent || FParentWindow || IsFormWindow()) {
        // Update showing only when every parent is showing.
        TWinControl* top = this;
        bool chain = true;
        for (TWinControl* p = FParent; p; p = p->FParent) {
          if (!p->FShowing) chain = false;
          top = p;
        }
        // Under a parent that is not showing, nothing is done now; that parent's own UpdateShowing
        // reaches this control later. The outermost parent must also be a form or sit in a foreign
        // window.
        if (FParent == nullptr || (chain && (top->IsFormWindow() || top->FParentWindow))) UpdateShowing();
      }
      break;
    case CM_ENABLEDCHANGED:
      if (FHandle) EnableWindow(FHandle, FEnabled ? TRUE : FALSE);
      break;
    case CM_COLORCHANGED:
      FBrush.SetColor(FColor);
      for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->Perform(CM_PARENTCOLORCHANGED, 0, 0);
      break;
    case CM_FONTCHANGED:
      for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->Perform(CM_PARENTFONTCHANGED, 0, 0);
      break;
    case CM_SHOWHINTCHANGED:
      for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
      break;
    case CM_CTL3DCHANGED:
      for (TWinControl* w : FWinControls) w->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
      break;
    case CM_PARENTCTL3DCHANGED:
      // Only a control that follows its parent and differs from it takes the value. It then sends
      // CM_CTL3DCHANGED to itself, which carries the change one level down, so the spread stops at
      // the first control with its own setting.
      if (FParentCtl3D && FParent && FParent->FCtl3D != FCtl3D) {
        FCtl3D = FParent->FCtl3D;
        Perform(CM_CTL3DCHANGED, 0, 0);
      }
      return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
      // A container among the children broadcasts in turn, so these messages go down the tree
      // until some control answers.
      Broadcast(Message);
      return;
    default: break;
  }
  TControl::WndProc(Message);
}
