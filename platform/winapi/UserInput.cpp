// The user's input on the virtual desktop: mouse moves, buttons (with
// double clicks), the wheel, keys and typed characters become queued
// messages for the window that should get them (capture, the window under
// the mouse, the focus), as the on-screen backend and headless tests feed them.
#include <algorithm>
#include <cstdlib>

#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"


namespace user_input {

// Builds the MK_ flags for a message's wParam from Keys, the state as input arrives. Callers
// update Keys with SetKey first, so a button-down message carries its own button's flag and the
// matching button-up message does not.
WPARAM MouseKeys() {
  const user::State& s = user::S();
  WPARAM k = 0;
  if (s.Keys[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (s.Keys[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (s.Keys[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (s.Keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (s.Keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

// Climbs the Parent links to the window without a parent. The result is null when h, or an
// ancestor met on the way, is no longer in the window table.
HWND TopOf(HWND h) {
  while (user::Window* w = user::Find(h)) {
    if (!w->Parent) return h;
    h = w->Parent;
  }
  return nullptr;
}

// The window that gets the mouse at p, and the hit-test code there.
HWND MouseTarget(POINT p, LRESULT* hit) {
  user::State& s = user::S();
  // A capture whose window is gone is ignored and the normal search by position runs instead.
  if (s.Capture && user::Find(s.Capture)) {
    *hit = HTCLIENT;
    return s.Capture;
  }
  HWND h = WindowFromPoint(p);
  // A disabled window gets no mouse input; the null result makes the callers drop the event.
  if (!h || !IsWindowEnabled(h)) return nullptr;
  *hit = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(p.X, p.Y));
  // The WM_NCHITTEST handler runs at once and may destroy h, so h is looked up again.
  return user::Find(h) ? h : nullptr;
}

// With the mouse captured, p can lie left of or above the client area, so both halves of the
// result must be read as signed values.
LPARAM ClientPoint(HWND h, POINT p) {
  ScreenToClient(h, &p);
  return MAKELPARAM(p.X, p.Y);
}

void SetKey(int vk, bool down) {
  uint8_t& k = user::S().Keys[vk & 0xFF];
  if (down) {
    // Bit 0 is the toggle state and flips only when the key goes from up to down, so auto-repeat
    // leaves it alone. Starting from 0x00, press, release, press, release gives 0x81, 0x01, 0x80,
    // 0x00.
    if (!(k & 0x80)) k ^= 1;
    k |= 0x80;
  } else {
    k &= uint8_t(~0x80);
  }
}

}  // namespace user_input


void InputMouseMove(int x, int y) {
  user::State& s = user::S();
  POINT p{x, y};
  // CursorPos is also set by button and wheel input and by SetCursorPos, so a move to the point
  // they set posts nothing.
  if (p == s.CursorPos) return;  // no move, no message
  s.CursorPos = p;
  LRESULT hit = HTNOWHERE;
  HWND h = user_input::MouseTarget(p, &hit);
  if (!h) return;
  if (hit == HTCLIENT)
    PostMessage(h, WM_MOUSEMOVE, user_input::MouseKeys(), user_input::ClientPoint(h, p));
  else if (hit != HTNOWHERE && hit != HTTRANSPARENT && hit != HTERROR)
    PostMessage(h, WM_NCMOUSEMOVE, WPARAM(hit), MAKELPARAM(x, y));
}

void InputMouseButton(InputButton button, bool down, int x, int y) {
  user::State& s = user::S();
  POINT p{x, y};
  s.CursorPos = p;
  int vk = button == InputButton::Left ? VK_LBUTTON : button == InputButton::Right ? VK_RBUTTON : VK_MBUTTON;
  user_input::SetKey(vk, down);
  LRESULT hit = HTNOWHERE;
  HWND h = user_input::MouseTarget(p, &hit);
  if (!h) return;
  if (down) {
    HWND top = user_input::TopOf(h);
    // Activation happens here, before the press is queued, and runs message handlers directly.
    // They may destroy h, hence the lookup that follows.
    if (top && top != s.Active && IsWindowEnabled(top)) SetActiveWindow(top);
    if (!user::Find(h)) return;
  }
  UINT base = button == InputButton::Left ? WM_LBUTTONDOWN : button == InputButton::Right ? WM_RBUTTONDOWN
                                                                                         : WM_MBUTTONDOWN;
  if (hit != HTCLIENT) {
    if (hit == HTNOWHERE || hit == HTTRANSPARENT || hit == HTERROR) return;
    UINT nc = button == InputButton::Left    ? (down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP)
              : button == InputButton::Right ? (down ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP)
                                             : 0;
    if (nc) PostMessage(h, nc, WPARAM(hit), MAKELPARAM(x, y));
    // A press or release outside the client area breaks a double click in progress: LastDownWnd no
    // longer matches the next press.
    s.LastDownWnd = nullptr;
    return;
  }
  // In the Win32 numbering each button's down, up and double-click messages follow one another, so
  // base + 1 is the release and base + 2 the double click.
  UINT msg = down ? base : base + 1;
  if (down) {
    uint64_t now = ApplicationClock().NowMs();
    user::Window* w = user::Find(h);
    // LastWasDouble keeps a third quick press from being a second double click. Four quick presses
    // on one spot post down, double, down, double.
    bool dbl = w && (w->ClassStyle & CS_DBLCLKS) && s.LastDownWnd == h && s.LastDownMsg == base &&
               !s.LastWasDouble && now - s.LastDownTime <= uint64_t(GetDoubleClickTime()) &&
               std::abs(p.X - s.LastDownPt.X) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(p.Y - s.LastDownPt.Y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (dbl) {
      msg = base + 2;
      s.LastWasDouble = true;
    } else {
      s.LastWasDouble = false;
    }
    s.LastDownWnd = h;
    s.LastDownMsg = base;
    s.LastDownTime = now;
    s.LastDownPt = p;
  }
  PostMessage(h, msg, user_input::MouseKeys(), user_input::ClientPoint(h, p));
}

void InputMouseWheel(int delta, int x, int y) {
  user::State& s = user::S();
  s.CursorPos = POINT{x, y};
  // The wheel goes to the focus window wherever the mouse is; the window under the mouse gets it
  // when there is no live focus window. Unlike most mouse messages, this one carries screen
  // coordinates.
  HWND h = s.Focus && user::Find(s.Focus) ? s.Focus : nullptr;
  if (!h) {
    LRESULT hit = HTNOWHERE;
    h = user_input::MouseTarget(POINT{x, y}, &hit);
  }
  if (!h) return;
  PostMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(int(user_input::MouseKeys()), delta), MAKELPARAM(x, y));
}

void InputKey(WORD vk, bool down) {
  user::State& s = user::S();
  // Must be read before SetKey changes the state, because it becomes the previous-state bit of
  // lParam.
  bool wasDown = s.Keys[vk & 0xFF] & 0x80;
  user_input::SetKey(vk, down);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) user_input::SetKey(VK_SHIFT, down);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) user_input::SetKey(VK_CONTROL, down);
  if (vk == VK_LMENU || vk == VK_RMENU) user_input::SetKey(VK_MENU, down);
  HWND h = s.Focus && user::Find(s.Focus) ? s.Focus : s.Active;
  if (!h || !user::Find(h)) return;
  // Ctrl together with Alt, which is how AltGr arrives, does not count as Alt, so those keys stay
  // ordinary WM_KEYDOWN messages.
  bool alt = (s.Keys[VK_MENU] & 0x80) && !(s.Keys[VK_CONTROL] & 0x80);
  bool sys = alt || vk == VK_MENU || vk == VK_F10;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // The low bits are a repeat count of 1; bit 29 means Alt is held, bit 30 that the key was
  // already down, bit 31 a release. Letting go of a plain key gives 0xC0000001.
  uint32_t lp = 1;
  if (alt) lp |= 1u << 29;
  if (wasDown) lp |= 1u << 30;
  if (!down) lp |= 1u << 31;
  PostMessage(h, msg, vk, LPARAM(lp));
}

void InputChar(char32_t ch) {
  user::State& s = user::S();
  HWND h = s.Focus && user::Find(s.Focus) ? s.Focus : s.Active;
  if (!h || !user::Find(h)) return;
  PostMessage(h, WM_CHAR, WPARAM(ch), 1);
}
