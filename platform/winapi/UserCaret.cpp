// The caret of the GUI thread: its owner, size, place and hide level.
#include "platform/winapi/WinUser.h"

namespace user_caret {

struct Caret {
  HWND Owner{};
  int Width = 0, Height = 0;
  POINT Pos;
  int HideLevel = 1;  // a new caret is hidden until shown once
};

// There is a single caret record for the whole program, and a null Owner means that no caret
// exists.
Caret& C() {
  static Caret c;
  return c;
}

// The caret, forgotten when its window has gone.
Caret* Live() {
  Caret& c = C();
  // The window is checked on each use, so a caret whose owner was destroyed is reset here without
  // any notice from the window.
  if (c.Owner && !IsWindow(c.Owner)) c = Caret();
  return c.Owner ? &c : nullptr;
}

}  // namespace user_caret

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  if (!IsWindow(hwnd)) return FALSE;
  user_caret::Caret& c = user_caret::C();
  // A new caret replaces the old one even if another window owned it, and starts again with its
  // position and hide level reset.
  c = user_caret::Caret();
  c.Owner = hwnd;
  c.Width = width > 0 ? width : 1;
  c.Height = height > 0 ? height : 1;
  return TRUE;
}

BOOL DestroyCaret() {
  if (!user_caret::Live()) return FALSE;
  user_caret::C() = user_caret::Caret();
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  user_caret::Caret* c = user_caret::Live();
  if (!c || (hwnd && hwnd != c->Owner)) return FALSE;
  // Hides add up but shows do not: after CreateCaret the level is 1, one HideCaret makes it 2, and
  // two ShowCaret calls bring it to 0, visible. Further shows leave it at 0.
  if (c->HideLevel > 0) --c->HideLevel;
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  user_caret::Caret* c = user_caret::Live();
  if (!c || (hwnd && hwnd != c->Owner)) return FALSE;
  ++c->HideLevel;
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  user_caret::Caret* c = user_caret::Live();
  if (!c) return FALSE;
  c->Pos = POINT(x, y);
  return TRUE;
}

BOOL GetCaretPos(POINT* pt) {
  user_caret::Caret* c = user_caret::Live();
  if (!c || !pt) return FALSE;
  *pt = c->Pos;
  return TRUE;
}

CaretInfo GetCaretInfo() {
  CaretInfo i;
  if (user_caret::Caret* c = user_caret::Live()) {
    i.Owner = c->Owner;
    i.Width = c->Width;
    i.Height = c->Height;
    i.Pos = c->Pos;
    i.Visible = c->HideLevel == 0;
  }
  return i;
}
