// Invalidation and painting: update regions (kept as bounding rectangles),
// BeginPaint/EndPaint, window DCs over each window's own 32-bit buffer.
#include <algorithm>

#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinScreen.h"


namespace user_paint {

// The result is one bounding rectangle, so it can cover pixels that neither input had: {0,0,10,10}
// with {50,50,60,60} gives {0,0,60,60}. An empty input is dropped instead of merged, or its corner
// would stretch the result.
RECT UnionOf(const RECT& a, const RECT& b) {
  if (a.Width() <= 0 || a.Height() <= 0) return b;
  if (b.Width() <= 0 || b.Height() <= 0) return a;
  return RECT{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
              std::max(a.Bottom, b.Bottom)};
}

RECT Clip(const RECT& r, const RECT& bounds) {
  RECT o{std::max(r.Left, bounds.Left), std::max(r.Top, bounds.Top), std::min(r.Right, bounds.Right),
         std::min(r.Bottom, bounds.Bottom)};
  // Rectangles that do not meet come out inverted here. With r spanning 0..10 and bounds 20..30,
  // left is 20 and right is 10; right becomes 20, so callers get a width of 0 and not a negative
  // one.
  if (o.Right < o.Left) o.Right = o.Left;
  if (o.Bottom < o.Top) o.Bottom = o.Top;
  return o;
}

// A DC over the window's buffer: the whole window, or its client area
// (limited further to `limit`, in client coordinates, for painting).
HDC MakeWindowDC(HWND h, bool whole, const RECT* limit = nullptr) {
  user::Window* w = user::Find(h);
  if (!w) return nullptr;
  // Makes the buffer on first use, or a new one after a resize, so the DC draws into pixels of the
  // window's present size.
  user::EnsureBuffer(*w);
  if (whole) return gdi::CreateDCOverBitmap(w->Buffer, h, POINT{0, 0}, std::nullopt);
  RECT in = user::NonClientInsets(*w);
  RECT c = user::ClientRectOf(*w);
  if (limit) c = Clip(*limit, c);
  // The visible area is in buffer coordinates, which start at the window's corner, not the
  // client's. With insets of 4 left and 23 top, a client area {0,0,100,50} becomes {4,23,104,73}.
  RECT vis{in.Left + c.Left, in.Top + c.Top, in.Left + c.Right, in.Top + c.Bottom};
  return gdi::CreateDCOverBitmap(w->Buffer, h, POINT{in.Left, in.Top}, gdi::Region(vis));
}

ScreenChangeHook& Hook() {
  // Made on first use and shared by every caller. Report calls the hook without testing it, so
  // whoever calls Report must first check that one is set.
  static ScreenChangeHook hook;
  return hook;
}

void Report(const user::Window& top, POINT origin, const RECT& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  Hook()(top.Handle, RECT{origin.X + r.Left, origin.Y + r.Top, origin.X + r.Right, origin.Y + r.Bottom});
}

// Gives null when a parent on the way up is no longer in the window table; callers then report
// nothing.
const user::Window* TopOf(const user::Window* w) {
  while (w && w->Parent) w = user::Find(w->Parent);
  return w;
}

}  // namespace user_paint

void user::InstallWindowDCHook() {
  // Each CreateWindowEx comes through here, so a hook that is already set is left as it is.
  if (!gdi::WindowDCHook) gdi::WindowDCHook = [](HWND h, bool whole) { return user_paint::MakeWindowDC(h, whole); };
  if (!gdi::WindowDCDoneHook)
    gdi::WindowDCDoneHook = [](HWND h, const RECT& r) {
      // A DC that reached beyond the client area may have drawn over the
      // scroll bar: its rows' looks are no longer known.
      if (user::Window* w = user::Find(h)) {
        // r is in window coordinates, so the client area ends at inset plus client size: a left
        // inset of 4 and a width of 100 put its right edge at 104.
        const RECT in = user::NonClientInsets(*w), c = user::ClientRectOf(*w);
        if (r.Left < in.Left || r.Top < in.Top || r.Right > in.Left + c.Right || r.Bottom > in.Top + c.Bottom)
          w->BarRows.clear();
      }
      // What a hidden window draws shows nowhere.
      if (IsWindowVisible(h)) user::ScreenChanged(h, r);
    };
}

void SetScreenChangeHook(ScreenChangeHook hook) { user_paint::Hook() = std::move(hook); }

// Takes r relative to the window's own corner, while ChildAreaChanged takes it relative to the
// parent's client corner, the coordinates a child's Rect is kept in. Swapping the two shifts the
// report by the insets.
void user::ScreenChanged(HWND h, const RECT& r) {
  if (!user_paint::Hook()) return;
  const Window* w = Find(h);
  if (const Window* top = user_paint::TopOf(w)) user_paint::Report(*top, WindowOriginOnScreen(*w), r);
}

void user::ChildAreaChanged(HWND parent, const RECT& r) {
  if (!user_paint::Hook()) return;
  const Window* p = Find(parent);
  if (const Window* top = user_paint::TopOf(p)) user_paint::Report(*top, ClientOriginOnScreen(*p), r);
}


BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  RECT c = user::ClientRectOf(*w);
  // The update rectangle stays within the client area. A request wholly outside it succeeds but
  // leaves nothing to paint.
  RECT r = rect ? user_paint::Clip(*rect, c) : c;
  if (r.Width() <= 0 || r.Height() <= 0) return TRUE;
  w->Update = w->HasUpdate ? user_paint::UnionOf(w->Update, r) : r;
  w->HasUpdate = true;
  // An erase request is only added here: a later call without erase does not cancel it. It holds
  // until BeginPaint or a validation clears it.
  if (erase) w->Erase = true;
  return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* rect) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  if (!rect) {
    w->HasUpdate = false;
    w->Erase = false;
    w->Update = RECT();
    return TRUE;
  }
  // Only a rectangle that covers the whole update rectangle empties it.
  if (w->HasUpdate && rect->Left <= w->Update.Left && rect->Top <= w->Update.Top &&
      rect->Right >= w->Update.Right && rect->Bottom >= w->Update.Bottom) {
    // A partial cover changes nothing: validating {0,0,100,50} of an update {0,0,100,100} leaves
    // all of it pending. Update may keep its old value here because its readers check HasUpdate
    // first.
    w->HasUpdate = false;
    w->Erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND h, RECT* rect, BOOL) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  if (rect) *rect = w->HasUpdate ? w->Update : RECT();
  return w->HasUpdate ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND h) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  if ((w->HasUpdate || w->NcPaint) && IsWindowVisible(h)) {
    SendMessage(h, WM_PAINT, 0, 0);
    // The window procedure may have destroyed the window, so the old pointer can't be used after
    // the message.
    if ((w = user::Find(h))) {
      // A procedure that answers WM_PAINT without calling BeginPaint leaves the update set; it is
      // dropped here so the same area does not stay pending.
      if (w->HasUpdate) ValidateRect(h, nullptr);
      w->NcPaint = false;
    }
  }
  return TRUE;
}

BOOL RedrawWindow(HWND h, const RECT* rect, void*, UINT flags) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  if (flags & RDW_FRAME) w->NcPaint = true;
  if (flags & RDW_INVALIDATE) InvalidateRect(h, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_ALLCHILDREN) {
    std::vector<HWND> kids = w->Children;
    // Children are only marked in this pass. Painting waits until the whole tree is marked, so the
    // parent paints before its children.
    for (HWND k : kids) RedrawWindow(k, nullptr, nullptr, flags & ~RDW_UPDATENOW);
  }
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(h);
    if ((w = user::Find(h)) && (flags & RDW_ALLCHILDREN)) {
      // A copy, since paint handlers may create, destroy or restack children and so change the
      // list during the loop.
      std::vector<HWND> kids = w->Children;
      for (HWND k : kids) UpdateWindow(k);
    }
  }
  return TRUE;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
  user::Window* w = user::Find(h);
  if (!w || !ps) return nullptr;
  if (w->NcPaint) {
    // Cleared before the message, so that a BeginPaint nested in the handler does not send
    // WM_NCPAINT again.
    w->NcPaint = false;
    SendMessage(h, WM_NCPAINT, 1, 0);
    if (!(w = user::Find(h))) return nullptr;
  }
  // The update is taken and reset before any drawing, so an InvalidateRect made while painting
  // starts a new update instead of being lost.
  RECT update = w->HasUpdate ? w->Update : RECT();
  bool erase = w->Erase;
  w->HasUpdate = false;
  w->Erase = false;
  w->Update = RECT();
  // The paint DC reaches only the update rectangle, whatever clip the
  // painting code selects.
  HDC dc = user_paint::MakeWindowDC(h, false, &update);
  ps->hdc = dc;
  ps->rcPaint = update;
  ps->fErase = TRUE;
  // A non-zero answer means the handler erased the background, so fErase tells the painter that
  // nothing is left to erase.
  if (erase && dc) ps->fErase = SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) DeleteDC(ps->hdc);
  return TRUE;
}

const uint32_t* GetWindowPixels(HWND h, int* width, int* height) {
  user::Window* w = user::Find(h);
  if (!w || !w->Buffer) return nullptr;
  if (width) *width = w->Buffer->Pixels.Width;
  if (height) *height = w->Buffer->Pixels.Height;
  // The pixels still belong to the window and cover its frame as well as its client area. The
  // pointer ends with the buffer, which a resize or the window's destruction replaces or frees.
  return reinterpret_cast<const uint32_t*>(w->Buffer->Pixels.Bits);
}

namespace user_paint {

// Lays window w's pixels into Out (Width wide, screen point Origin at its
// (0, 0)), limited to Clip (in Out's coordinates), then its visible children
// limited to Clip and w's client area.
void LayWindow(const user::Window& w, POINT Origin, const RECT& Clip, std::vector<uint32_t>& Out, int Width) {
  const POINT at = user::WindowOriginOnScreen(w);
  const RECT own{at.X - Origin.X, at.Y - Origin.Y, at.X - Origin.X + w.Rect.Width(), at.Y - Origin.Y + w.Rect.Height()};
  if (w.Buffer) {
    const int bw = w.Buffer->Pixels.Width, bh = w.Buffer->Pixels.Height;
    const auto* px = reinterpret_cast<const uint32_t*>(w.Buffer->Pixels.Bits);
    // Bounded by the buffer's size, not the window's: after a resize the old buffer stays until
    // EnsureBuffer next runs, and reading by the new size could pass its end.
    const RECT r = user_paint::Clip(RECT{own.Left, own.Top, own.Left + bw, own.Top + bh}, Clip);
    // Rows are offset by the window's place in Out: with own.Top at 30, row 35 of Out comes from
    // buffer row 5.
    for (int y = r.Top; y < r.Bottom; ++y)
      std::copy_n(px + size_t(y - own.Top) * size_t(bw) + size_t(r.Left - own.Left), r.Width(),
                  Out.begin() + ptrdiff_t(y) * Width + r.Left);
  }
  const POINT c = user::ClientOriginOnScreen(w);
  const RECT cr = user::ClientRectOf(w);
  const RECT inner = user_paint::Clip(
      RECT{c.X - Origin.X, c.Y - Origin.Y, c.X - Origin.X + cr.Right, c.Y - Origin.Y + cr.Bottom}, Clip);
  if (inner.Width() <= 0 || inner.Height() <= 0) return;
  // The first child in the list is the topmost, so laying them from the back lets upper ones cover
  // lower ones.
  for (auto k = w.Children.rbegin(); k != w.Children.rend(); ++k)
    if (const user::Window* kw = user::Find(*k); kw && (kw->Style & WS_VISIBLE))
      LayWindow(*kw, Origin, inner, Out, Width);
}

}  // namespace user_paint

std::vector<uint32_t> GetScreenPixels(HWND h, int* width, int* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  const user::Window* w = user::Find(h);
  if (!w || !w->Buffer) return {};
  const int bw = w->Buffer->Pixels.Width, bh = w->Buffer->Pixels.Height;
  std::vector<uint32_t> out(size_t(bw) * size_t(bh));
  // The window's own corner serves as the origin, so it lands at (0, 0) of the result, and the
  // clip keeps each child inside the vector.
  user_paint::LayWindow(*w, user::WindowOriginOnScreen(*w), RECT{0, 0, bw, bh}, out, bw);
  if (width) *width = bw;
  if (height) *height = bh;
  return out;
}
