// Window table: classes, creation and destruction, geometry, visibility,
// parents, styles and the non-client layout.
#include <algorithm>
#include <cstdint>

#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"

namespace user {

State& S() {
  // Never deleted, so code that runs while the program exits can still reach the window table.
  static State* s = new State();
  return *s;
}

Queue& Q() {
  // Unlike State, the queue has its own lock: its Live set is changed only while Lock is held.
  static Queue* q = new Queue();
  return *q;
}

Window* Find(HWND h) {
  if (!h) return nullptr;
  auto& ws = S().Windows;
  // The table owns the window, and DestroyWindow frees it. Code that sends a message must look the
  // handle up again before using the pointer, as the handler may have destroyed the window.
  auto it = ws.find(IdOf(h));
  return it == ws.end() ? nullptr : it->second.get();
}

RECT NonClientInsets(const Window& w) {
  // r holds four edge thicknesses, not a rectangle. Only one frame style counts, the thick frame
  // first; caption, menu, client edge and scroll bars then add to it.
  RECT r;
  int fx = 0, fy = 0;
  if (w.Style & WS_THICKFRAME) {
    fx = GetSystemMetrics(SM_CXFRAME);
    fy = GetSystemMetrics(SM_CYFRAME);
  } else if ((w.Style & WS_DLGFRAME) || (w.ExStyle & WS_EX_DLGMODALFRAME)) {
    fx = GetSystemMetrics(SM_CXDLGFRAME);
    fy = GetSystemMetrics(SM_CYDLGFRAME);
  } else if (w.Style & WS_BORDER) {
    fx = GetSystemMetrics(SM_CXBORDER);
    fy = GetSystemMetrics(SM_CYBORDER);
  }
  r.Left = r.Right = fx;
  r.Top = r.Bottom = fy;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain
  // non-zero test would give every bordered window a caption.
  if ((w.Style & WS_CAPTION) == WS_CAPTION)
    r.Top += (w.ExStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  // Child windows have no menu bar; CreateWindowEx stores their menu argument as a control id.
  if (w.Menu && !(w.Style & WS_CHILD)) r.Top += GetSystemMetrics(SM_CYMENU);
  if (w.ExStyle & WS_EX_CLIENTEDGE) {
    r.Left += GetSystemMetrics(SM_CXEDGE);
    r.Right += GetSystemMetrics(SM_CXEDGE);
    r.Top += GetSystemMetrics(SM_CYEDGE);
    r.Bottom += GetSystemMetrics(SM_CYEDGE);
  }
  if (w.Style & WS_VSCROLL) r.Right += GetSystemMetrics(SM_CXVSCROLL);
  if (w.Style & WS_HSCROLL) r.Bottom += GetSystemMetrics(SM_CYHSCROLL);
  return r;
}

RECT ClientRectOf(const Window& w) {
  RECT in = NonClientInsets(w);
  // A window smaller than its own frame gets an empty client area, not a negative one.
  int cw = std::max(0, w.Rect.Width() - in.Left - in.Right);
  int ch = std::max(0, w.Rect.Height() - in.Top - in.Bottom);
  return RECT{0, 0, cw, ch};
}

POINT WindowOriginOnScreen(const Window& w) {
  POINT p{w.Rect.Left, w.Rect.Top};
  // A child's Rect is relative to its parent's client area, so this and ClientOriginOnScreen call
  // each other up the chain. A child at (10, 20) in a top-level window at (100, 100) with insets 4
  // and 23 is at (114, 143).
  if (Window* par = Find(w.Parent)) {
    POINT o = ClientOriginOnScreen(*par);
    p.X += o.X;
    p.Y += o.Y;
  }
  return p;
}

POINT ClientOriginOnScreen(const Window& w) {
  POINT p = WindowOriginOnScreen(w);
  RECT in = NonClientInsets(w);
  return POINT{p.X + in.Left, p.Y + in.Top};
}

void EnsureBuffer(Window& w) {
  // At least one pixel each way, so a window of zero size still has a bitmap to draw on.
  int ww = std::max(1, w.Rect.Width()), wh = std::max(1, w.Rect.Height());
  if (w.Buffer && w.Buffer->Pixels.Width == ww && w.Buffer->Pixels.Height == wh) return;
  w.Buffer = gdi::NewBitmap(ww, wh, 32, true);
  // The remembered bar rows describe pixels of the old buffer. The new one holds no frame yet
  // either, hence the NcPaint below.
  w.BarRows.clear();
  // A buffer of a megabyte or more has its rows in a ring from the start:
  // moving its client picture up or down (ScrollWindowPixels) then never
  // has to make one, with fresh memory for every pixel, while the user
  // scrolls. Small ones are made rings when they first move.
  if (int64_t(w.Buffer->Pixels.Stride) * wh >= (int64_t{1} << 20)) gdi::MakeBitmapRowRing(*w.Buffer, false);
  w.NcPaint = true;
}

void SendSizeIfChanged(Window& w, SIZE oldClient) {
  RECT c = ClientRectOf(w);
  // The caller must measure oldClient before it changes style, rectangle or menu. An unchanged
  // client size sends nothing, even if the window's outer size differs.
  if (c.Width() == oldClient.cx && c.Height() == oldClient.cy) return;
  HWND h = w.Handle;
  InvalidateRect(h, nullptr, TRUE);
  WPARAM kind = (w.Style & WS_MINIMIZE) ? SIZE_MINIMIZED : (w.Style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  // Sent last, because the handler may destroy the window and leave w dangling.
  SendMessage(h, WM_SIZE, kind, MAKELPARAM(c.Width(), c.Height()));
}

}  // namespace user


namespace user_windows {

// Each list runs from topmost to bottommost. Which list is chosen depends on Parent, so a window
// must be unlinked before its Parent changes and inserted after.
std::vector<HWND>& SiblingList(user::Window& w) {
  if (user::Window* p = user::Find(w.Parent)) return p->Children;
  return user::S().TopLevel;
}

void Unlink(user::Window& w) {
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), w.Handle), list.end());
}

SIZE ClientSize(const user::Window& w) {
  RECT c = user::ClientRectOf(w);
  return SIZE{c.Width(), c.Height()};
}

}  // namespace user_windows

bool RegisterClass(const WNDCLASS& wc) {
  if (wc.lpszClassName.empty() || !wc.lpfnWndProc) return false;
  user::WindowClass c;
  c.Name = wc.lpszClassName;
  c.Style = wc.style;
  c.Proc = wc.lpfnWndProc;
  c.Cursor = wc.hCursor;
  // Registering a name again replaces the class for later windows only; existing ones keep the
  // procedure, style and cursor they copied at creation.
  user::S().Classes[c.Name] = c;
  return true;
}

HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::string& windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE, void* param) {
  user::State& s = user::S();
  user::InstallWindowDCHook();
  auto cit = s.Classes.find(className);
  if (cit == s.Classes.end()) return nullptr;
  if (parent && !user::Find(parent)) return nullptr;
  auto w = std::make_unique<user::Window>();
  w->Id = s.NextId++;
  // The handle is the id in pointer form, not an address. Ids count upward, so the handle of a
  // destroyed window is not found in the table instead of pointing at freed memory.
  w->Handle = reinterpret_cast<HWND>(w->Id);
  w->ClassName = className;
  w->ClassStyle = cit->second.Style;
  w->Proc = cit->second.Proc;
  w->ClassCursor = cit->second.Cursor;
  w->Parent = parent;
  // Visibility is held back until ShowWindow at the end, which sends WM_SHOWWINDOW and invalidates
  // the window; with the bit already set it would see no change and do neither.
  w->Style = style & ~WS_VISIBLE;
  w->ExStyle = exStyle;
  w->Rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  w->Text = windowName;
  if (style & WS_CHILD)
    w->CtlId = reinterpret_cast<LONG_PTR>(menu);
  else
    w->Menu = menu;
  HWND h = w->Handle;
  user::Window* raw = w.get();
  // The table takes ownership before the first message, since handlers of WM_NCCREATE and
  // WM_CREATE call functions that look the handle up.
  s.Windows[w->Id] = std::move(w);
  {
    std::lock_guard<std::mutex> g(user::Q().Lock);
    user::Q().Live.insert(raw->Id);
  }
  // A new window goes in front, on top of its siblings.
  user_windows::SiblingList(*raw).insert(user_windows::SiblingList(*raw).begin(), h);

  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = style;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A handler refuses creation by answering 0 to WM_NCCREATE or -1 to WM_CREATE. The window is
  // already in the table and the sibling list by then, so it needs the full DestroyWindow.
  if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // A handler may have destroyed the window and still reported success; raw would then point to
  // freed memory.
  if (!user::Find(h)) return nullptr;
  RECT c = user::ClientRectOf(*raw);
  SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.Width(), c.Height()));
  SendMessage(h, WM_MOVE, 0, MAKELPARAM(raw->Rect.Left, raw->Rect.Top));
  // SW_SHOWNA shows the window without making it active.
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOWNA);
  return h;
}

BOOL DestroyWindow(HWND h) {
  user::Window* w = user::Find(h);
  if (!w || w->Destroying) return FALSE;
  // Makes a second DestroyWindow from one of the handlers below return FALSE, which keeps w in the
  // table until this call removes it.
  w->Destroying = true;
  user::State& s = user::S();
  if (s.Capture == h) ReleaseCapture();
  SendMessage(h, WM_DESTROY, 0, 0);
  // A copy, since each child takes itself out of the list as it goes. Children are destroyed
  // between the parent's WM_DESTROY and WM_NCDESTROY, so the parent gets its last message after
  // they are gone.
  std::vector<HWND> kids = w->Children;
  for (HWND k : kids) DestroyWindow(k);
  // Windows this one owns as their parent of a popup relation are plain
  // top-level windows here; nothing more to do for them.
  SendMessage(h, WM_NCDESTROY, 0, 0);
  user::KillTimersOf(h);
  if (s.Focus == h) s.Focus = nullptr;
  if (s.DragWnd == h) s.DragKind = user::State::Drag::None, s.DragWnd = nullptr;
  if (s.LastDownWnd == h) s.LastDownWnd = nullptr;
  bool wasActive = s.Active == h;
  if (wasActive) s.Active = nullptr;
  // Reported while Parent and Rect can still be read; the window is unlinked and freed below.
  if (w->Parent && (w->Style & WS_VISIBLE)) user::ChildAreaChanged(w->Parent, w->Rect);
  user_windows::Unlink(*w);
  {
    std::lock_guard<std::mutex> g(user::Q().Lock);
    user::Q().Live.erase(w->Id);
  }
  // Frees the window, so w must not be used from here on; wasActive was saved for that reason.
  s.Windows.erase(w->Id);
  if (wasActive) {
    // The topmost visible and enabled window becomes active. The loop stops right after, because
    // activation may change the list it walks.
    for (HWND t : s.TopLevel) {
      user::Window* tw = user::Find(t);
      if (tw && (tw->Style & WS_VISIBLE) && !(tw->Style & WS_DISABLED)) {
        SetActiveWindow(t);
        break;
      }
    }
  }
  return TRUE;
}

BOOL IsWindow(HWND h) { return user::Find(h) != nullptr; }

LONG_PTR GetWindowLongPtr(HWND h, int index) {
  user::Window* w = user::Find(h);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return LONG_PTR(w->Style);
    case GWL_EXSTYLE: return LONG_PTR(w->ExStyle);
    case GWLP_USERDATA: return w->UserData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->Proc);
    case GWLP_ID: return w->CtlId;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND h, int index, LONG_PTR value) {
  user::Window* w = user::Find(h);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(h, index);
  switch (index) {
    case GWL_STYLE: {
      SIZE before = user_windows::ClientSize(*w);
      // The visible bit can't be changed by this route: it is carried over from the old style, as
      // ShowWindow has messages and repainting to do along with it.
      DWORD visible = w->Style & WS_VISIBLE;
      w->Style = (DWORD(value) & ~WS_VISIBLE) | visible;
      user::SendSizeIfChanged(*w, before);
      break;
    }
    case GWL_EXSTYLE: {
      SIZE before = user_windows::ClientSize(*w);
      w->ExStyle = DWORD(value);
      user::SendSizeIfChanged(*w, before);
      break;
    }
    case GWLP_USERDATA: w->UserData = value; break;
    case GWLP_WNDPROC: w->Proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_ID: w->CtlId = value; break;
    default: break;
  }
  return old;
}

HWND GetParent(HWND h) {
  user::Window* w = user::Find(h);
  return w ? w->Parent : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  user::Window* w = user::Find(child);
  if (!w) return nullptr;
  if (newParent && !user::Find(newParent)) return nullptr;
  // The walk starts at newParent itself, so it refuses making a window its own parent as well as
  // placing it under one of its descendants.
  for (HWND p = newParent; p; p = GetParent(p))
    if (p == child) return nullptr;  // would make a cycle
  HWND old = w->Parent;
  if (old && (w->Style & WS_VISIBLE)) user::ChildAreaChanged(old, w->Rect);
  // Must come before the new Parent is set, or the wrong sibling list would be searched and the
  // old one would keep the handle.
  user_windows::Unlink(*w);
  w->Parent = newParent;
  user_windows::SiblingList(*w).insert(user_windows::SiblingList(*w).begin(), child);
  if (newParent && (w->Style & WS_VISIBLE)) user::ChildAreaChanged(newParent, w->Rect);
  if (old) InvalidateRect(old, nullptr, TRUE);
  InvalidateRect(child, nullptr, TRUE);
  return old;
}

HWND GetDesktopWindow() { return nullptr; }

BOOL IsChild(HWND parent, HWND h) {
  for (HWND p = GetParent(h); p; p = GetParent(p))
    if (p == parent) return TRUE;
  return FALSE;
}

int GetChildWindows(HWND h, HWND* out, int capacity) {
  const std::vector<HWND>* list = &user::S().TopLevel;
  if (h) {
    user::Window* w = user::Find(h);
    if (!w) return 0;
    list = &w->Children;
  }
  int n = 0;
  for (HWND c : *list) {
    // Counting goes on past the capacity: with 5 children and room for 3, three handles are
    // written and 5 is returned, so a caller can ask for the count first with a null out.
    if (n < capacity && out) out[n] = c;
    ++n;
  }
  return n;
}

BOOL SetWindowPos(HWND h, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  RECT old = w->Rect;
  SIZE oldClient = user_windows::ClientSize(*w);
  RECT r = old;
  if (!(flags & SWP_NOMOVE)) {
    // Right and bottom are set first, while Width and Height still give the old size. Moving
    // {10,10,60,40} to x = 100 gives right = 100 + 50 = 150; with left set first the width would
    // be wrong.
    r.Right = x + r.Width();
    r.Bottom = y + r.Height();
    r.Left = x;
    r.Top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.Right = r.Left + std::max(0, cx);
    r.Bottom = r.Top + std::max(0, cy);
  }
  w->Rect = r;
  bool restacked = false;
  if (!(flags & SWP_NOZORDER)) {
    auto& list = user_windows::SiblingList(*w);
    auto was = std::find(list.begin(), list.end(), h);
    // Kept as an index because the erase below invalidates the iterator. In [A, B, C], placing B
    // after A finds 1 before and 1 after its removal, so nothing counts as restacked.
    size_t wasAt = size_t(was - list.begin());
    if (was != list.end()) list.erase(was);
    auto pos = list.begin();
    // A null insertAfter, or one that is not a sibling, puts the window on top.
    if (insertAfter) {
      auto it = std::find(list.begin(), list.end(), insertAfter);
      if (it != list.end()) pos = it + 1;
    }
    restacked = size_t(pos - list.begin()) != wasAt;
    list.insert(pos, h);
  }
  bool moved = r.Left != old.Left || r.Top != old.Top;
  bool sized = r.Width() != old.Width() || r.Height() != old.Height();
  if ((moved || sized || restacked) && w->Parent && (w->Style & WS_VISIBLE)) {
    // What shows changes where the window was and where it is now.
    user::ChildAreaChanged(w->Parent, old);
    user::ChildAreaChanged(w->Parent, r);
  }
  if (sized || (flags & SWP_FRAMECHANGED)) {
    w->NcPaint = true;
    InvalidateRect(h, nullptr, TRUE);
  }
  if ((moved || sized) && w->Parent && (w->Style & WS_VISIBLE)) {
    // the parent shows what the window uncovered
    InvalidateRect(w->Parent, &old, TRUE);
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  // Showing or hiding sends messages, so the window may be gone; the call still counts as done.
  if (!user::Find(h)) return TRUE;
  if (moved) SendMessage(h, WM_MOVE, 0, MAKELPARAM(r.Left, r.Top));
  if (user::Window* again = user::Find(h)) {
    RECT c = user::ClientRectOf(*again);
    // The client size can differ from the one at entry without a resize here, for example when a
    // handler changed the style, so it is measured again.
    if (sized || c.Width() != oldClient.cx || c.Height() != oldClient.cy) {
      WPARAM kind = (again->Style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                    : (again->Style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                   : SIZE_RESTORED;
      SendMessage(h, WM_SIZE, kind, MAKELPARAM(c.Width(), c.Height()));
    }
  }
  return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A null insertAfter without SWP_NOZORDER moves the window to the front of its siblings; position
// and size stay.
BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND h, int cmd) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  BOOL wasVisible = (w->Style & WS_VISIBLE) ? TRUE : FALSE;
  bool show = cmd != SW_HIDE;
  DWORD oldState = w->Style & (WS_MINIMIZE | WS_MAXIMIZE);
  // Commands not named below, such as SW_HIDE or SW_SHOWNA, leave the minimized or maximized state
  // as it was.
  DWORD newState = oldState;
  if (cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE) newState = WS_MINIMIZE;
  if (cmd == SW_SHOWMAXIMIZED) newState = WS_MAXIMIZE;
  if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) newState = 0;
  if (show != bool(wasVisible)) {
    SendMessage(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
    // The style changes only after the message, so its handler still sees the old visibility, and
    // it may destroy the window.
    if (!(w = user::Find(h))) return wasVisible;
    if (show)
      w->Style |= WS_VISIBLE;
    else
      w->Style &= ~WS_VISIBLE;
    if (w->Parent) user::ChildAreaChanged(w->Parent, w->Rect);
    if (show) {
      w->NcPaint = true;
      InvalidateRect(h, nullptr, TRUE);
    } else {
      if (w->Parent) InvalidateRect(w->Parent, &w->Rect, TRUE);
      user::State& s = user::S();
      // Capture is given up if it lies in the hidden window or anywhere below it, or mouse input
      // would keep going to something unseen.
      if (s.Capture && (s.Capture == h || IsChild(h, s.Capture))) ReleaseCapture();
    }
  }
  if (newState != oldState && (w = user::Find(h))) {
    SIZE before = user_windows::ClientSize(*w);
    w->Style = (w->Style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | newState;
    if (newState == WS_MAXIMIZE && !w->Parent) {
      // The normal rectangle is saved only on the way in from a state that is not maximized;
      // saving it again would replace it with the work area.
      if (!(oldState & WS_MAXIMIZE)) {
        w->RestoreRect = w->Rect;
        w->HasRestoreRect = true;
      }
      w->Rect = GetDesktopWorkArea();
    } else if (newState == 0 && (oldState & WS_MAXIMIZE) && w->HasRestoreRect) {
      w->Rect = w->RestoreRect;
      w->HasRestoreRect = false;
    }
    user::SendSizeIfChanged(*w, before);
    if ((w = user::Find(h))) {
      RECT c = user::ClientRectOf(*w);
      // SendSizeIfChanged stays silent when the client size is unchanged. Minimizing, for one,
      // leaves Rect alone, so WM_SIZE is sent here to report the new state.
      if (c.Width() == before.cx && c.Height() == before.cy) {
        WPARAM kind = newState == WS_MINIMIZE ? SIZE_MINIMIZED : newState == WS_MAXIMIZE ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessage(h, WM_SIZE, kind, MAKELPARAM(c.Width(), c.Height()));
      }
    }
  }
  w = user::Find(h);
  // Only top-level windows are activated, and not with the two commands that show without
  // activating.
  if (show && w && !w->Parent && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && !(w->Style & WS_DISABLED))
    SetActiveWindow(h);
  if (!show && user::S().Active == h) {
    // activate the next visible, enabled top-level window
    for (HWND t : user::S().TopLevel) {
      user::Window* tw = user::Find(t);
      if (t != h && tw && (tw->Style & WS_VISIBLE) && !(tw->Style & WS_DISABLED)) {
        SetActiveWindow(t);
        // Returns at once, since activation may change the list. If no window qualifies, the
        // active window becomes null below.
        return wasVisible;
      }
    }
    SetActiveWindow(nullptr);
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND h) {
  // A window counts as visible only if it and all its ancestors have the style bit; a hidden
  // parent hides its whole subtree. An unknown handle gives FALSE.
  for (user::Window* w = user::Find(h); w; w = user::Find(w->Parent)) {
    if (!(w->Style & WS_VISIBLE)) return FALSE;
    if (!w->Parent) return TRUE;
  }
  return FALSE;
}

BOOL IsIconic(HWND h) {
  user::Window* w = user::Find(h);
  return w && (w->Style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND h) {
  user::Window* w = user::Find(h);
  return w && (w->Style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND h, BOOL enable) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->Style & WS_DISABLED) ? TRUE : FALSE;
  // Asking for the state the window is already in sends no WM_ENABLE.
  if (bool(enable) == !wasDisabled) return wasDisabled;
  if (enable)
    w->Style &= ~WS_DISABLED;
  else {
    w->Style |= WS_DISABLED;
    user::State& s = user::S();
    // A disabled window must not keep the keyboard or the mouse, so both are given up before the
    // handler hears of the change.
    if (s.Focus == h) SetFocus(nullptr);
    if (s.Capture == h) ReleaseCapture();
  }
  SendMessage(h, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND h) {
  user::Window* w = user::Find(h);
  return w && !(w->Style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetWindowText(HWND h, const std::string& text) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  w->Text = text;
  // The text shows in the caption, which is only marked here and drawn at the next paint.
  if ((w->Style & WS_CAPTION) == WS_CAPTION) w->NcPaint = true;
  return TRUE;
}

std::string GetWindowTextString(HWND h) {
  user::Window* w = user::Find(h);
  return w ? w->Text : std::string();
}

BOOL GetClientRect(HWND h, RECT* rect) {
  user::Window* w = user::Find(h);
  if (!w || !rect) return FALSE;
  *rect = user::ClientRectOf(*w);
  return TRUE;
}

BOOL GetWindowRect(HWND h, RECT* rect) {
  user::Window* w = user::Find(h);
  if (!w || !rect) return FALSE;
  POINT o = user::WindowOriginOnScreen(*w);
  *rect = RECT{o.X, o.Y, o.X + w->Rect.Width(), o.Y + w->Rect.Height()};
  return TRUE;
}

BOOL ClientToScreen(HWND h, POINT* pt) {
  user::Window* w = user::Find(h);
  if (!w || !pt) return FALSE;
  POINT o = user::ClientOriginOnScreen(*w);
  pt->X += o.X;
  pt->Y += o.Y;
  return TRUE;
}

BOOL ScreenToClient(HWND h, POINT* pt) {
  user::Window* w = user::Find(h);
  if (!w || !pt) return FALSE;
  POINT o = user::ClientOriginOnScreen(*w);
  pt->X -= o.X;
  pt->Y -= o.Y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  // A null handle stands for the screen, with offset (0, 0). From a client origin of (100, 50) to
  // one of (30, 20), each point moves by (70, 30).
  POINT a{0, 0}, b{0, 0};
  if (from) ClientToScreen(from, &a);
  if (to) ClientToScreen(to, &b);
  for (UINT i = 0; i < count; ++i) {
    pts[i].X += a.X - b.X;
    pts[i].Y += a.Y - b.Y;
  }
  // The shift is returned too, with x in the low word and y in the high word.
  return MAKELPARAM(a.X - b.X, a.Y - b.Y);
}

namespace user_windows {

bool ScreenRectContains(const user::Window& w, POINT p) {
  POINT o = user::WindowOriginOnScreen(w);
  // Right and bottom edges are outside: a window at x = 100 with width 10 covers 100 to 109, so
  // two that touch never both claim a point.
  return p.X >= o.X && p.Y >= o.Y && p.X < o.X + w.Rect.Width() && p.Y < o.Y + w.Rect.Height();
}

bool ClientContains(const user::Window& w, POINT p) {
  POINT o = user::ClientOriginOnScreen(w);
  RECT c = user::ClientRectOf(w);
  return p.X >= o.X && p.Y >= o.Y && p.X < o.X + c.Right && p.Y < o.Y + c.Bottom;
}

HWND DeepestChildAt(HWND h, POINT p) {
  user::Window* w = user::Find(h);
  // A point on the frame, caption or scroll bars belongs to the window itself, as children lie
  // within the client area.
  if (!w || !ClientContains(*w, p)) return h;
  for (HWND c : w->Children) {
    user::Window* cw = user::Find(c);
    if (!cw || !(cw->Style & WS_VISIBLE) || !ScreenRectContains(*cw, p)) continue;
    // A disabled child still blocks what lies beneath it: the hit goes to its parent, not to a
    // sibling below. A transparent child is passed over, and the search goes on below it.
    if (cw->Style & WS_DISABLED) return h;
    if (cw->ExStyle & WS_EX_TRANSPARENT) continue;
    return DeepestChildAt(c, p);
  }
  return h;
}

}  // namespace user_windows

HWND WindowFromPoint(POINT p) {
  for (HWND t : user::S().TopLevel) {
    user::Window* w = user::Find(t);
    // The first match is the topmost one, because the list runs from front to back.
    if (!w || !(w->Style & WS_VISIBLE) || !user_windows::ScreenRectContains(*w, p)) continue;
    return user_windows::DeepestChildAt(t, p);
  }
  return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT clientPt) {
  user::Window* w = user::Find(parent);
  if (!w) return nullptr;
  RECT c = user::ClientRectOf(*w);
  if (clientPt.X < 0 || clientPt.Y < 0 || clientPt.X >= c.Right || clientPt.Y >= c.Bottom) return nullptr;
  for (HWND k : w->Children) {
    user::Window* kw = user::Find(k);
    // Looks at direct children only and, unlike WindowFromPoint, does not skip hidden, disabled or
    // transparent ones. Their Rects are already in this window's client coordinates, so nothing is
    // converted.
    if (kw && clientPt.X >= kw->Rect.Left && clientPt.X < kw->Rect.Right && clientPt.Y >= kw->Rect.Top &&
        clientPt.Y < kw->Rect.Bottom)
      return k;
  }
  return parent;
}

BOOL SetMenu(HWND h, HMENU menu) {
  user::Window* w = user::Find(h);
  if (!w || (w->Style & WS_CHILD)) return FALSE;
  SIZE before = user_windows::ClientSize(*w);
  w->Menu = menu;
  w->NcPaint = true;
  // Gaining or losing a menu changes the top inset, and with it the client height, while the
  // window's Rect stays.
  user::SendSizeIfChanged(*w, before);
  return TRUE;
}

HMENU GetMenu(HWND h) {
  user::Window* w = user::Find(h);
  return w && !(w->Style & WS_CHILD) ? w->Menu : nullptr;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  // A temporary window that never enters the table, used only to carry the styles into
  // NonClientInsets. Its menu value is just tested for null there and never used as a handle.
  user::Window w;
  w.Style = style;
  w.ExStyle = exStyle;
  w.Menu = menu ? reinterpret_cast<HMENU>(uintptr_t(1)) : nullptr;
  RECT in = user::NonClientInsets(w);
  // Grows a client rectangle into a window rectangle, the reverse of ClientRectOf: with insets of
  // 4 left and 23 top, a corner at (0, 0) moves to (-4, -23).
  rect->Left -= in.Left;
  rect->Top -= in.Top;
  rect->Right += in.Right;
  rect->Bottom += in.Bottom;
  return TRUE;
}

int GetWindowCount() { return int(user::S().Windows.size()); }

void ResetWindowSystem() {
  user::State& s = user::S();
  while (!s.TopLevel.empty()) {
    HWND h = s.TopLevel.front();
    // DestroyWindow refuses a window that is already being destroyed or not in the table. Its
    // handle is then removed by hand, or the loop would meet it at the front forever.
    if (!DestroyWindow(h)) s.TopLevel.erase(s.TopLevel.begin());
  }
  // Drops windows that the loop over the top-level list did not reach. These get no messages.
  s.Windows.clear();
  s.Timers.clear();
  s.Capture = s.Focus = s.Active = nullptr;
  s.Cursor = nullptr;
  std::fill(std::begin(s.Keys), std::end(s.Keys), 0);
  std::fill(std::begin(s.SyncKeys), std::end(s.SyncKeys), 0);
  s.LastDownWnd = nullptr;
  s.LastDownMsg = 0;
  s.LastWasDouble = false;
  s.DragKind = user::State::Drag::None;
  s.DragWnd = nullptr;
  s.CursorPos = POINT{0, 0};
  s.BoxHook = nullptr;
  user::Queue& q = user::Q();
  // Taken only after all windows are destroyed: DestroyWindow locks the same mutex, and locking it
  // twice on one thread is not allowed.
  std::lock_guard<std::mutex> g(q.Lock);
  q.Messages.clear();
  q.Live.clear();
  q.QuitPosted = false;
  q.QuitCode = 0;
  q.Wake = false;
}
