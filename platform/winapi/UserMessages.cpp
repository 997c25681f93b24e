// Messages: sending, posting from any thread, the GUI thread's queue with
// its generated WM_PAINT and WM_TIMER messages, timers on the application
// clock, the default window procedure, capture, focus and activation.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/rtl/Classes.h"
#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"


namespace user_messages {

bool OnGuiThread() { return IsMainThread(); }

void EnsureClockListener() {
  // Registers one listener for the life of the program. WaitMessage relies on it: under a manual
  // clock it sleeps without a timeout, and a clock change has to wake it so that it looks at the
  // timers again.
  static bool done = false;
  if (done) return;
  done = true;
  AddClockListener([] { WakeMessageQueue(); });
}

// Both bounds are inclusive, and 0, 0 means that any message passes.
bool InFilter(UINT msg, UINT fmin, UINT fmax) {
  if (fmin == 0 && fmax == 0) return true;
  return msg >= fmin && msg <= fmax;
}

// A filter window also lets through messages for its descendants.
bool WndMatches(HWND msgWnd, HWND filter) {
  if (!filter) return true;
  return msgWnd == filter || IsChild(filter, msgWnd);
}

// Finds the first visible window, in order of creation, that needs painting. It changes nothing,
// so the same window is found again until its flags are cleared. With a null `which` it only
// answers whether there is one.
bool PaintPending(HWND filter, HWND* which) {
  for (auto& [id, w] : user::S().Windows) {
    if ((w->HasUpdate || w->NcPaint) && !w->Destroying && IsWindowVisible(w->Handle) &&
        WndMatches(w->Handle, filter)) {
      if (which) *which = w->Handle;
      return true;
    }
  }
  return false;
}

// Does for SyncKeys what user_input::SetKey does for Keys, toggle bit included. The two tables
// differ while key messages wait in the queue.
void SetSync(int vk, bool down) {
  uint8_t& k = user::S().SyncKeys[vk & 0xFF];
  if (down) {
    if (!(k & 0x80)) k ^= 1;
    k |= 0x80;
  } else {
    k &= uint8_t(~0x80);
  }
}

// The key state a handler sees is the one of the message it handles.
void TrackKeyState(const MSG& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
      int vk = int(m.wParam & 0xFF);
      SetSync(vk, down);
      if (vk == VK_LSHIFT || vk == VK_RSHIFT) SetSync(VK_SHIFT, down);
      if (vk == VK_LCONTROL || vk == VK_RCONTROL) SetSync(VK_CONTROL, down);
      if (vk == VK_LMENU || vk == VK_RMENU) SetSync(VK_MENU, down);
      break;
    }
    default:
      // Non-client mouse messages fall outside this range; their wParam holds a hit-test code, not
      // button flags.
      if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m.message != WM_MOUSEWHEEL) {
        SetSync(VK_LBUTTON, m.wParam & MK_LBUTTON);
        SetSync(VK_RBUTTON, m.wParam & MK_RBUTTON);
        SetSync(VK_MBUTTON, m.wParam & MK_MBUTTON);
      }
      break;
  }
}

// UINT64_MAX stands for "no timers", which WaitMessage takes as a wait without a timeout.
uint64_t NextTimerDue() {
  uint64_t next = UINT64_MAX;
  for (const user::Timer& t : user::S().Timers) next = std::min(next, t.Due);
  return next;
}

}  // namespace user_messages


LRESULT SendMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!user_messages::OnGuiThread()) {
    // Another thread: the GUI thread handles it while this one waits.
    LRESULT result = 0;
    // On the GUI thread the inner call takes the direct path below. The captures by reference hold
    // because Synchronize returns only after the lambda has run. The caller must not hold a lock
    // the GUI thread needs meanwhile, or both wait forever.
    TThread::Synchronize(nullptr, [&] { result = SendMessage(h, msg, wParam, lParam); });
    return result;
  }
  user::Window* w = user::Find(h);
  // A window that is gone answers 0, so callers need no check of their own before sending.
  if (!w || !w->Proc) return 0;
  // The handler may destroy the window, after which w dangles; nothing here may touch w after this
  // call.
  return w->Proc(h, msg, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(h, msg, wParam, lParam) : 0;
}

BOOL PostMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  user::Queue& q = user::Q();
  {
    std::lock_guard<std::mutex> g(q.Lock);
    // Live is tested instead of the window table because any thread may post, and the table
    // belongs to the GUI thread. A null h passes and queues a message that belongs to no window.
    if (h && !q.Live.count(user::IdOf(h))) return FALSE;
    MSG m;
    m.hwnd = h;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(ApplicationClock().NowMs());
    q.Messages.push_back(m);
  }
  q.Cv.notify_all();
  return TRUE;
}

// Sets a flag instead of queuing a message, so WM_QUIT comes out only after the matching posted
// messages. A second call before it is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
  user::Queue& q = user::Q();
  {
    std::lock_guard<std::mutex> g(q.Lock);
    q.QuitPosted = true;
    q.QuitCode = exitCode;
  }
  q.Cv.notify_all();
}

void WakeMessageQueue() {
  user::Queue& q = user::Q();
  {
    std::lock_guard<std::mutex> g(q.Lock);
    // The flag remembers a wake-up that comes while nobody waits; the next WaitMessage then
    // returns at once. Several wake-ups before that count as one.
    q.Wake = true;
  }
  q.Cv.notify_all();
}

// Looks in a fixed order: posted messages, then quit, then painting, then timers. Painting and
// timers therefore wait until no posted message matches. Must run on the GUI thread, since it
// reads windows and timers.
BOOL PeekMessage(MSG* out, HWND filter, UINT fmin, UINT fmax, UINT remove) {
  user_messages::EnsureClockListener();
  user::Queue& q = user::Q();
  MSG m;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(q.Lock);
    for (auto it = q.Messages.begin(); it != q.Messages.end();) {
      if (it->hwnd && !q.Live.count(user::IdOf(it->hwnd))) {
        it = q.Messages.erase(it);  // its window is gone
        continue;
      }
      if (user_messages::InFilter(it->message, fmin, fmax) && user_messages::WndMatches(it->hwnd, filter)) {
        m = *it;
        found = true;
        if (remove & PM_REMOVE) q.Messages.erase(it);
        break;
      }
      ++it;
    }
    // WM_QUIT ignores the message-number filter, but a window filter holds it back.
    if (!found && q.QuitPosted && !filter) {
      m = MSG();
      m.message = WM_QUIT;
      m.wParam = WPARAM(q.QuitCode);
      found = true;
      if (remove & PM_REMOVE) q.QuitPosted = false;
    }
  }
  user::State& s = user::S();
  uint64_t now = ApplicationClock().NowMs();
  if (!found && user_messages::InFilter(WM_PAINT, fmin, fmax)) {
    HWND h{};
    // PM_REMOVE does not clear the window's paint flags. WM_PAINT is generated again and again
    // until the window is validated, which DispatchMessage makes sure of.
    if (user_messages::PaintPending(filter, &h)) {
      m = MSG();
      m.hwnd = h;
      m.message = WM_PAINT;
      found = true;
    }
  }
  if (!found && user_messages::InFilter(WM_TIMER, fmin, fmax)) {
    for (user::Timer& t : s.Timers) {
      if (t.Due > now || !user_messages::WndMatches(t.Wnd, filter)) continue;
      m = MSG();
      m.hwnd = t.Wnd;
      m.message = WM_TIMER;
      m.wParam = t.Id;
      // The callback travels in lParam, where DispatchMessage finds it and calls it instead of the
      // window procedure.
      m.lParam = reinterpret_cast<LPARAM>(t.Proc);
      found = true;
      if (remove & PM_REMOVE) {
        // Timers do not pile up: the next one is due one interval from now.
        t.Due = now + t.Interval;
        // Round robin among due timers.
        user::Timer copy = t;
        // The served timer moves to the back: with A and B both due, A is delivered and the list
        // becomes B, A, so B is next. Erasing ends the life of the reference t, hence the copy and
        // the break right after.
        auto it = std::find_if(s.Timers.begin(), s.Timers.end(),
                               [&](const user::Timer& x) { return x.Wnd == copy.Wnd && x.Id == copy.Id; });
        s.Timers.erase(it);
        s.Timers.push_back(copy);
      }
      break;
    }
  }
  if (!found) return FALSE;
  if (remove & PM_REMOVE) user_messages::TrackKeyState(m);
  // Posted messages carry the time they were queued; generated ones still have 0 here and get the
  // present time.
  m.time = m.time ? m.time : static_cast<DWORD>(now);
  // This is the mouse position as the message is looked at, not as it was posted.
  m.pt = s.CursorPos;
  s.MessageTime = m.time;
  if ((remove & PM_REMOVE) && !s.Capture && m.hwnd &&
      (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE || m.message == WM_LBUTTONDOWN ||
       m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN || m.message == WM_NCLBUTTONDOWN)) {
    // The window under the mouse chooses the cursor as the message is taken.
    WORD hit = (m.message == WM_NCMOUSEMOVE || m.message == WM_NCLBUTTONDOWN) ? WORD(m.wParam) : WORD(HTCLIENT);
    // Runs the window's handler inside PeekMessage, before the caller sees the message. The window
    // may be gone afterwards; dispatching to it then does nothing.
    SendMessage(m.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(hit, m.message));
  }
  if (out) *out = m;
  return TRUE;
}

// A return means that something may be ready, not that a message matches a filter, so callers must
// peek again. Must run on the GUI thread, because it reads window and timer state.
BOOL WaitMessage() {
  user_messages::EnsureClockListener();
  user::Queue& q = user::Q();
  std::unique_lock<std::mutex> lk(q.Lock);
  for (;;) {
    if (q.Wake) {
      q.Wake = false;
      return TRUE;
    }
    if (!q.Messages.empty() || q.QuitPosted) return TRUE;
    if (user_messages::PaintPending(nullptr, nullptr)) return TRUE;
    uint64_t next = user_messages::NextTimerDue();
    uint64_t now = ApplicationClock().NowMs();
    if (next <= now) return TRUE;
    // Under a manual clock real time brings no timer closer, so only a notification ends the wait.
    // Otherwise a timer due at 1500 with the clock at 1200 limits the wait to 300 ms. After a
    // wake-up, wanted or spurious, the loop tests everything afresh.
    if (next == UINT64_MAX || IsManualClock())
      q.Cv.wait(lk);
    else
      q.Cv.wait_for(lk, std::chrono::milliseconds(next - now));
  }
}

// msg must not be null, because its message number decides the result: FALSE for WM_QUIT, which
// ends the usual message loop, and TRUE for the rest.
BOOL GetMessage(MSG* msg, HWND filter, UINT fmin, UINT fmax) {
  for (;;) {
    if (PeekMessage(msg, filter, fmin, fmax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitMessage();
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  WORD vk = WORD(msg->wParam);
  user::State& s = user::S();
  // Uses the state as of the messages taken so far. Shift may already be up in Keys while the key
  // typed with it is still waiting in the queue.
  bool shift = s.SyncKeys[VK_SHIFT] & 0x80, ctrl = s.SyncKeys[VK_CONTROL] & 0x80, alt = s.SyncKeys[VK_MENU] & 0x80;
  int ch = -1;
  // Virtual key codes of letters and digits equal their ASCII codes, with letters in upper case.
  // Ctrl+C gives 'C' - 'A' + 1 = 3; a plain C gives 'c'.
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl && !alt)
      ch = vk - 'A' + 1;
    else
      ch = shift ? vk : vk - 'A' + 'a';
  } else if (vk >= '0' && vk <= '9' && !shift && !ctrl) {
    ch = vk;
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB) {
    ch = vk;
  }
  // A key without a character here, such as an arrow key, queues nothing.
  if (ch < 0) return FALSE;
  // The character comes next, before anything queued after the key.
  user::Queue& q = user::Q();
  MSG c;
  c.hwnd = msg->hwnd;
  c.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  c.wParam = WPARAM(ch);
  c.lParam = msg->lParam;
  c.time = msg->time;
  {
    std::lock_guard<std::mutex> g(q.Lock);
    q.Messages.push_front(c);
  }
  q.Cv.notify_all();
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  user::State& s = user::S();
  // Messages of a running drag are used up here and do not reach the window procedure.
  if (s.DragKind != user::State::Drag::None && msg->hwnd == s.DragWnd &&
      (msg->message == WM_MOUSEMOVE || msg->message == WM_LBUTTONUP || msg->message == WM_NCMOUSEMOVE ||
       msg->message == WM_NCLBUTTONUP)) {
    // A move, resize or scroll-bar drag started in the non-client area
    // takes the mouse until the button is released.
    POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    // Client messages carry client coordinates and non-client ones screen coordinates; DragMove
    // and DragEnd expect the latter.
    if (msg->message == WM_MOUSEMOVE || msg->message == WM_LBUTTONUP) ClientToScreen(msg->hwnd, &p);
    if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
      user::DragMove(p);
    } else {
      user::DragEnd(p);
      // DragEnd sends messages whose handlers may have moved the capture, so it is released only
      // if this window still has it.
      if (s.Capture == msg->hwnd) ReleaseCapture();
    }
    return 0;
  }
  // Tested before the null-window check below, because a thread timer has a callback but no
  // window.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  LRESULT r = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A window that did not validate itself must not be painted forever.
    if (user::Window* w = user::Find(msg->hwnd)) {
      if (w->HasUpdate) ValidateRect(msg->hwnd, nullptr);
      w->NcPaint = false;
    }
  }
  return r;
}

DWORD GetMessageTime() { return user::S().MessageTime; }

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  user::State& s = user::S();
  if (h && !user::Find(h)) return 0;
  if (!h && id == 0) id = s.NextTimerId++;
  if (!h) {
    // a thread timer: its id must be unique
    auto clash = std::find_if(s.Timers.begin(), s.Timers.end(), [&](const user::Timer& t) { return !t.Wnd && t.Id == id; });
    // For a timer without a window, an id that matches a running one restarts that timer. A new id
    // below 0x7F00 is replaced by a generated one, so the caller must keep the returned id for
    // KillTimer.
    if (clash == s.Timers.end() && id < 0x7F00) id = s.NextTimerId++;
  }
  // Intervals below 10 ms are raised to 10.
  UINT interval = std::max<UINT>(elapse, 10);
  uint64_t due = ApplicationClock().NowMs() + interval;
  for (user::Timer& t : s.Timers) {
    if (t.Wnd == h && t.Id == id) {
      t.Interval = interval;
      t.Due = due;
      t.Proc = proc;
      // Since 0 means failure, a window's timer with id 0 reports 1, though it is still stored and
      // killed under id 0.
      return id ? id : 1;
    }
  }
  user::Timer t;
  t.Wnd = h;
  t.Id = id;
  t.Interval = interval;
  t.Due = due;
  t.Proc = proc;
  s.Timers.push_back(t);
  // Makes a sleeping WaitMessage work out its timeout again with the new timer included.
  WakeMessageQueue();
  return id ? id : 1;
}

// PeekMessage makes WM_TIMER from this list on demand, so once the entry is erased no generated
// message is left waiting in the queue.
BOOL KillTimer(HWND h, UINT_PTR id) {
  auto& ts = user::S().Timers;
  auto it = std::find_if(ts.begin(), ts.end(), [&](const user::Timer& t) { return t.Wnd == h && t.Id == id; });
  if (it == ts.end()) return FALSE;
  ts.erase(it);
  return TRUE;
}

void user::KillTimersOf(HWND h) {
  auto& ts = user::S().Timers;
  ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const user::Timer& t) { return t.Wnd == h; }), ts.end());
}

// ---------------------------------------------------------------------------

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  user::Window* w = user::Find(h);
  if (!w) return 0;
  switch (msg) {
    // A zero answer to WM_NCCREATE would stop the creation of the window.
    case WM_NCCREATE: return TRUE;
    case WM_NCHITTEST: return user::NcHitTest(*w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The BeginPaint and EndPaint pair validates the update area even though nothing is drawn.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_NCPAINT: user::PaintNonClient(*w); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SETCURSOR: {
      if (w->Parent && SendMessage(w->Parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      int id = IDC_ARROW;
      switch (LOWORD(lParam)) {
        case HTLEFT:
        case HTRIGHT: id = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: id = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: id = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: id = IDC_SIZENESW; break;
        case HTCLIENT:
          if (w->ClassCursor) {
            SetCursor(w->ClassCursor);
            return TRUE;
          }
          break;
        default: break;
      }
      SetCursor(LoadCursor(nullptr, id));
      return TRUE;
    }
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
      // Passes the message up the parent chain until a window handles it or a top-level window is
      // reached.
      if (w->Parent) return SendMessage(w->Parent, msg, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      // Gives the focus to the newly activated window. SetActiveWindow stores Active before it
      // sends this message, so SetFocus does not activate a second time.
      if (LOWORD(wParam) != WA_INACTIVE && !(w->Style & WS_MINIMIZE)) SetFocus(h);
      return 0;
    case WM_NCLBUTTONDOWN:
      user::NcLButtonDown(*w, LRESULT(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 is posted, not sent, so the window closes after this handler has returned.
      if (wParam == VK_F4 && (user::S().SyncKeys[VK_MENU] & 0x80) && !w->Parent) PostMessage(h, WM_CLOSE, 0, 0);
      return 0;
    case WM_GETTEXTLENGTH: return LRESULT(w->Text.size());
    default: return 0;
  }
}

// ---------------------------------------------------------------------------

HWND SetCapture(HWND h) {
  user::State& s = user::S();
  HWND old = s.Capture;
  // A dead handle changes nothing, and the present capture stays.
  if (h && !user::Find(h)) return old;
  // Stored before WM_CAPTURECHANGED goes out, so the old owner's handler already sees the new
  // state.
  s.Capture = h;
  if (old && old != h) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
  return old;
}

BOOL ReleaseCapture() {
  user::State& s = user::S();
  HWND old = s.Capture;
  s.Capture = nullptr;
  if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return user::S().Capture; }

namespace user_messages {
HWND TopLevelOf(HWND h) {
  while (user::Window* w = user::Find(h)) {
    if (!w->Parent) return h;
    h = w->Parent;
  }
  return nullptr;
}
}  // namespace user_messages

HWND SetFocus(HWND h) {
  user::State& s = user::S();
  HWND old = s.Focus;
  if (h && !user::Find(h)) return nullptr;
  if (h == old) return old;
  if (h) {
    HWND top = user_messages::TopLevelOf(h);
    if (top && top != s.Active) {
      SetActiveWindow(top);
      // Activation may itself have given h the focus, through the default WM_ACTIVATE handling.
      // The messages were sent then and must not be sent twice.
      if (s.Focus == h) return old;
    }
    if (!user::Find(h)) return nullptr;
  }
  // Read again, because activation may have cleared or moved the focus.
  old = s.Focus;
  s.Focus = h;
  if (old && user::Find(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  // The WM_KILLFOCUS handler may have moved the focus or destroyed h; then h is not told that it
  // has the focus.
  if (h && s.Focus == h && user::Find(h)) SendMessage(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Focus and activation are the input state of the GUI thread, which owns
// every window; another thread has no window of its own and so no focus and
// no active window (and must not read the GUI thread's state unlocked while
// that thread creates and destroys windows).
HWND GetFocus() { return user_messages::OnGuiThread() ? user::S().Focus : nullptr; }

HWND SetActiveWindow(HWND h) {
  user::State& s = user::S();
  HWND old = s.Active;
  if (h) h = user_messages::TopLevelOf(h);
  if (h == old) return old;
  // Set before any message goes out. The later s.Active == h tests notice when a handler has
  // activated another window, and leave the rest to that inner call.
  s.Active = h;
  if (old && user::Find(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
    // A focus window inside the old top-level window loses the focus along with the activation.
    // Focus is cleared first, so the WM_KILLFOCUS handler does not see itself as focused.
    if (s.Focus && (s.Focus == old || IsChild(old, s.Focus)) && s.Active == h) {
      HWND f = s.Focus;
      s.Focus = nullptr;
      SendMessage(f, WM_KILLFOCUS, 0, 0);
    }
  }
  if (h && user::Find(h) && s.Active == h) {
    // The active window comes to the top of the top-level order.
    auto& tl = s.TopLevel;
    tl.erase(std::remove(tl.begin(), tl.end(), h), tl.end());
    tl.insert(tl.begin(), h);
    SendMessage(h, WM_NCACTIVATE, TRUE, 0);
    SendMessage(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  }
  return old;
}

HWND GetActiveWindow() { return user_messages::OnGuiThread() ? user::S().Active : nullptr; }
BOOL SetForegroundWindow(HWND h) { return SetActiveWindow(h), TRUE; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  *pt = user::S().CursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Posts no mouse message.
  user::S().CursorPos = POINT{x, y};
  return TRUE;
}

// Follows the messages taken from the queue, whereas GetAsyncKeyState follows the input as it
// arrives. The high bit means down, bit 0 toggled: a stored 0x81 gives 0x8001.
SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  uint8_t k = user::S().SyncKeys[vk];
  return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  return (user::S().Keys[vk] & 0x80) ? SHORT(0x8000) : SHORT(0);
}

int GetDoubleClickTime() { return 500; }

// ---------------------------------------------------------------------------

void SetMessageBoxHook(MessageBoxHook hook) { user::S().BoxHook = std::move(hook); }

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  user::State& s = user::S();
  // With a hook installed the hook answers. Without one no box appears, and the button that type
  // marks as default is returned at once: MB_YESNO with MB_DEFBUTTON2 gives IDNO.
  if (s.BoxHook) return s.BoxHook(owner, text, caption, type);
  int first = IDOK, second = IDCANCEL, third = IDCANCEL;
  switch (type & 0xF) {
    case MB_OKCANCEL: first = IDOK, second = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: first = IDABORT, second = IDRETRY, third = IDIGNORE; break;
    case MB_YESNOCANCEL: first = IDYES, second = IDNO, third = IDCANCEL; break;
    case MB_YESNO: first = IDYES, second = IDNO; break;
    case MB_RETRYCANCEL: first = IDRETRY, second = IDCANCEL; break;
    default: return IDOK;
  }
  switch (type & 0xF00) {
    case MB_DEFBUTTON2: return second;
    case MB_DEFBUTTON3: return third;
    default: return first;
  }
}

namespace user_messages {
std::atomic<int> beeps{0};
std::function<void(UINT)>& BeepHook() {
  // A local static is built on first use, so a hook can be set during start-up whatever the order
  // of static initialisation.
  static std::function<void(UINT)> hook;
  return hook;
}
}  // namespace user_messages

void MessageBeep(UINT type) {
  ++user_messages::beeps;
  if (user_messages::BeepHook()) user_messages::BeepHook()(type);
}

void SetMessageBeepHook(std::function<void(UINT)> hook) { user_messages::BeepHook() = std::move(hook); }

int MessageBeepCount() { return user_messages::beeps.load(); }
