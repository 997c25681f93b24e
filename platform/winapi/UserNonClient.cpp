// The non-client area: frame, caption and menu bar space, client edge, the
// classic window scroll bars with their ranges, hit testing, and the moves,
// resizes and scroll-bar drags the user starts there.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/winapi/GdiRows.h"
#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"


namespace user_nc {

// The pointer refers into the Window and dies with it, so it must be fetched again after a call
// that may run message handlers. SB_BOTH is refused, as it names no single bar.
user::ScrollBarState* BarOf(HWND h, int bar) {
  user::Window* w = user::Find(h);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &w->Bars[bar];
}

// The highest position that still shows a full page: 0 to 100 with a page of 10 gives 100 - 9 =
// 91. A page of 0 or 1 leaves Max itself. The result is not below Min, which ClampPos needs for a
// valid clamp.
int MaxPos(const user::ScrollBarState& b) {
  int page = b.Page > 0 ? int(b.Page) - 1 : 0;
  return std::max(b.Min, b.Max - page);
}

void ClampPos(user::ScrollBarState& b) {
  b.Pos = std::clamp(b.Pos, b.Min, MaxPos(b));
  b.TrackPos = b.Pos;
}

bool Needed(const user::ScrollBarState& b) {
  if (b.Max <= b.Min) return false;
  // Max is inclusive, so 0 to 100 holds 101 units: a page of 100 still needs the bar, a page of
  // 101 does not. The 64-bit sum keeps extreme ranges from overflowing.
  return b.Page == 0 || int64_t(b.Page) <= int64_t(b.Max) - b.Min;
}

void SetShown(HWND h, int bar, bool show) {
  user::Window* w = user::Find(h);
  if (!w) return;
  DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  if (bool(w->Style & bit) == show) return;
  // Taken before the style changes, because the bar's width counts towards the insets and so
  // changes the client size. SendSizeIfChanged needs the old size to compare with.
  RECT before = user::ClientRectOf(*w);
  if (show)
    w->Style |= bit;
  else
    w->Style &= ~bit;
  w->NcPaint = true;
  user::SendSizeIfChanged(*w, SIZE{before.Width(), before.Height()});
}

// Geometry of one bar, in window coordinates along its length.
struct BarGeom {
  RECT Bar;
  int Start = 0, End = 0;     // along the bar
  int Arrow = 0;
  int ThumbStart = 0, ThumbLen = 0;  // ThumbLen 0: no thumb
};

BarGeom Geometry(const user::Window& w, int bar) {
  BarGeom g;
  g.Bar = user::ScrollBarRect(w, bar);
  bool vert = bar == SB_VERT;
  g.Start = vert ? g.Bar.Top : g.Bar.Left;
  g.End = vert ? g.Bar.Bottom : g.Bar.Right;
  int len = g.End - g.Start;
  int arrow = vert ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL);
  // A bar too short for two full arrows splits its length between them and has no track: with
  // arrows of 16, a length of 20 gives 10 each.
  g.Arrow = len < 2 * arrow ? len / 2 : arrow;
  const user::ScrollBarState& b = w.Bars[bar];
  int track = len - 2 * g.Arrow;
  int64_t range = int64_t(b.Max) - b.Min + 1;
  if (track <= 0 || !Needed(b) || b.Disabled == ESB_DISABLE_BOTH) return g;
  int minThumb = vert ? GetSystemMetrics(SM_CYVTHUMB) : GetSystemMetrics(SM_CXHTHUMB);
  if (minThumb <= 0) minThumb = g.Arrow;
  // The thumb takes the page's share of the track. A bar of 232 with arrows of 16 has a track of
  // 200; for 0 to 99 with a page of 25 the thumb is 200 * 25 / 100 = 50. The next line enforces a
  // minimum that stays grabbable without outgrowing the track.
  int thumb = b.Page ? int(int64_t(track) * b.Page / range) : minThumb;
  thumb = std::max(thumb, std::min(minThumb, track));
  // A thumb that fills the track could not move, so none is shown.
  if (thumb >= track) return g;
  int64_t span = int64_t(MaxPos(b)) - b.Min;
  // Maps Min..MaxPos onto the track left free by the thumb. Continuing with a thumb of 50 and
  // positions 0 to 75, position 30 gives (200 - 50) * 30 / 75 = 60.
  int off = span > 0 ? int(int64_t(track - thumb) * (b.Pos - b.Min) / span) : 0;
  g.ThumbStart = g.Start + g.Arrow + off;
  g.ThumbLen = thumb;
  return g;
}

// A zero lParam tells the window that the message comes from its own bar and not from a scroll-bar
// control. The SB_LINEUP and SB_PAGEUP codes equal their left-hand twins, so they serve both
// directions.
void SendScroll(HWND h, int bar, WPARAM code, int pos = 0) {
  SendMessage(h, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(int(code), pos), 0);
}

}  // namespace user_nc


RECT user::ScrollBarRect(const user::Window& w, int bar) {
  RECT in = user::NonClientInsets(w);
  int W = w.Rect.Width(), H = w.Rect.Height();
  // The insets already include visible bars, so the bars begin where the client area ends. With a
  // width of 300 and a right inset of 16, a vertical bar covers 284 to 300.
  int cl = in.Left, ct = in.Top, cr = W - in.Right, cb = H - in.Bottom;
  if (bar == SB_VERT && (w.Style & WS_VSCROLL)) return RECT{cr, ct, cr + GetSystemMetrics(SM_CXVSCROLL), cb};
  if (bar == SB_HORZ && (w.Style & WS_HSCROLL)) return RECT{cl, cb, cr, cb + GetSystemMetrics(SM_CYHSCROLL)};
  return RECT();
}

// Range, page and position are applied in that order and the position is clamped last, so a new
// position is measured against the range and page given with it. Returns the position after
// clamping.
int SetScrollInfo(HWND h, int bar, const SCROLLINFO* info, BOOL redraw) {
  user::ScrollBarState* b = user_nc::BarOf(h, bar);
  if (!b || !info) return 0;
  if (info->fMask & SIF_RANGE) {
    b->Min = info->nMin;
    b->Max = info->nMax;
  }
  if (info->fMask & SIF_PAGE) {
    int64_t range = int64_t(b->Max) - b->Min + 1;
    // A page larger than the range is cut to its size: 0 to 9 with a page of 50 stores 10, which
    // Needed then reports as no scrolling. The inner max keeps the clamp's bounds in order when
    // Max is below Min.
    b->Page = UINT(std::clamp<int64_t>(info->nPage, 0, std::max<int64_t>(range, 0)));
  }
  if (info->fMask & SIF_POS) b->Pos = info->nPos;
  user_nc::ClampPos(*b);
  // Saved now, because b may not outlive the calls to SetShown below.
  int pos = b->Pos;
  if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
    bool needed = user_nc::Needed(*b);
    if (needed) {
      user_nc::SetShown(h, bar, true);
      // Fetched again after the size notification in SetShown, during which the window may have
      // gone.
      if ((b = user_nc::BarOf(h, bar)) && (info->fMask & SIF_DISABLENOSCROLL)) b->Disabled = ESB_ENABLE_BOTH;
    } else if (info->fMask & SIF_DISABLENOSCROLL) {
      // With SIF_DISABLENOSCROLL a bar that is not needed is greyed instead of hidden, so the
      // client area keeps its size.
      b->Disabled = ESB_DISABLE_BOTH;
    } else {
      user_nc::SetShown(h, bar, false);
    }
  }
  if (redraw)
    if (user::Window* w = user::Find(h)) w->NcPaint = true;
  return pos;
}

BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* info) {
  user::ScrollBarState* b = user_nc::BarOf(h, bar);
  if (!b || !info) return FALSE;
  // Fills in just the fields that fMask asks for and leaves the others as the caller set them.
  if (info->fMask & SIF_RANGE) {
    info->nMin = b->Min;
    info->nMax = b->Max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = b->Page;
  if (info->fMask & SIF_POS) info->nPos = b->Pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b->TrackPos;
  return TRUE;
}

// Returns the position before the change. It does not show or hide the bar, since range and page
// stay the same.
int SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
  user::ScrollBarState* b = user_nc::BarOf(h, bar);
  if (!b) return 0;
  int old = b->Pos;
  b->Pos = pos;
  user_nc::ClampPos(*b);
  if (redraw)
    if (user::Window* w = user::Find(h)) w->NcPaint = true;
  return old;
}

int GetScrollPos(HWND h, int bar) {
  user::ScrollBarState* b = user_nc::BarOf(h, bar);
  return b ? b->Pos : 0;
}

BOOL SetScrollRange(HWND h, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos;
  si.nMax = maxPos;
  // Checked here because the 0 that SetScrollInfo returns for a missing bar could also be a valid
  // position.
  if (!user_nc::BarOf(h, bar)) return FALSE;
  SetScrollInfo(h, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND h, int bar, int* minPos, int* maxPos) {
  user::ScrollBarState* b = user_nc::BarOf(h, bar);
  if (!b) return FALSE;
  if (minPos) *minPos = b->Min;
  if (maxPos) *maxPos = b->Max;
  return TRUE;
}

BOOL ShowScrollBar(HWND h, int bar, BOOL show) {
  if (!user::Find(h)) return FALSE;
  if (bar == SB_BOTH) {
    user_nc::SetShown(h, SB_HORZ, show);
    user_nc::SetShown(h, SB_VERT, show);
  } else if (bar == SB_HORZ || bar == SB_VERT) {
    user_nc::SetShown(h, bar, show);
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL EnableScrollBar(HWND h, int bar, UINT arrows) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  if (bar == SB_BOTH) {
    // The two low bits disable one arrow each; 0 enables both again.
    w->Bars[0].Disabled = w->Bars[1].Disabled = arrows & ESB_DISABLE_BOTH;
  } else if (bar == SB_HORZ || bar == SB_VERT) {
    w->Bars[bar].Disabled = arrows & ESB_DISABLE_BOTH;
  } else {
    return FALSE;
  }
  w->NcPaint = true;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Painting the non-client area

namespace user_nc {

// The looks of the two arrow buttons of a bar (DrawFrameControl states).
void ArrowStates(const user::Window& w, int bar, UINT& s1, UINT& s2) {
  const user::ScrollBarState& b = w.Bars[bar];
  // Both arrows look inactive when there is nothing to scroll, even if neither is disabled by
  // itself.
  const bool vert = bar == SB_VERT, off = !Needed(b);
  s1 = (vert ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | ((off || (b.Disabled & ESB_DISABLE_LTUP)) ? DFCS_INACTIVE : 0);
  s2 = (vert ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | ((off || (b.Disabled & ESB_DISABLE_RTDN)) ? DFCS_INACTIVE : 0);
}

void PaintBar(HDC dc, const user::Window& w, int bar) {
  BarGeom g = Geometry(w, bar);
  if (g.Bar.Width() <= 0 || g.Bar.Height() <= 0) return;
  bool vert = bar == SB_VERT;
  FillRect(dc, &g.Bar, GetSysColorBrush(COLOR_SCROLLBAR));
  RECT a1 = g.Bar, a2 = g.Bar;
  if (vert) {
    a1.Bottom = a1.Top + g.Arrow;
    a2.Top = a2.Bottom - g.Arrow;
  } else {
    a1.Right = a1.Left + g.Arrow;
    a2.Left = a2.Right - g.Arrow;
  }
  UINT s1 = 0, s2 = 0;
  // BarLooks takes the states from the same function, so the recorded looks agree with what is
  // drawn. A change to the drawing here must be matched there, or stale rows stay on screen.
  ArrowStates(w, bar, s1, s2);
  // A repaint of a few rows (the thumb moved) leaves out what lies outside them.
  if (RectVisible(dc, &a1)) DrawFrameControl(dc, &a1, DFC_SCROLL, s1);
  if (RectVisible(dc, &a2)) DrawFrameControl(dc, &a2, DFC_SCROLL, s2);
  if (g.ThumbLen > 0) {
    RECT t = g.Bar;
    if (vert) {
      t.Top = g.ThumbStart;
      t.Bottom = g.ThumbStart + g.ThumbLen;
    } else {
      t.Left = g.ThumbStart;
      t.Right = g.ThumbStart + g.ThumbLen;
    }
    if (RectVisible(dc, &t)) {
      FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    }
  }
}

// What PaintBar draws in each row of a window whose only non-client part is
// its vertical scroll bar: rows of equal looks hold equal pixels (the
// track; a row of an arrow button, by its place in it and the button's
// state and size; a row of the thumb, by the thumb's length and its place
// in the thumb's edge, the rows inside the edge all alike). Empty for any
// other window.
std::vector<uint64_t> BarLooks(const user::Window& w) {
  const RECT in = user::NonClientInsets(w);
  const int H = w.Rect.Height();
  // Requires a bar of full height at the right edge and nothing else outside the client area; a
  // frame, caption or horizontal bar gives the empty result.
  if (!(w.Style & WS_VSCROLL) || in.Left != 0 || in.Top != 0 || in.Bottom != 0 ||
      in.Right != GetSystemMetrics(SM_CXVSCROLL) || H <= 0 || w.Rect.Width() <= in.Right)
    return {};
  const BarGeom g = Geometry(w, SB_VERT);
  if (g.Bar.Top != 0 || g.Bar.Bottom != H) return {};
  UINT s1 = 0, s2 = 0;
  ArrowStates(w, SB_VERT, s1, s2);
  // No look is 0, since BarRows uses 0 for a row whose content is not known.
  std::vector<uint64_t> looks(size_t(H), 1);  // 1: the track
  for (int y = 0; y < g.Arrow; ++y) {
    // Packs the kind of row from bit 60, the button state from bit 40, the button size from bit 20
    // and the row within the button below that, so a change in one of them changes the value.
    looks[size_t(y)] = uint64_t(2) << 60 | uint64_t(s1) << 40 | uint64_t(g.Arrow) << 20 | uint64_t(y);
    looks[size_t(H - g.Arrow + y)] = uint64_t(3) << 60 | uint64_t(s2) << 40 | uint64_t(g.Arrow) << 20 | uint64_t(y);
  }
  // The thumb's raised edge takes its two rows at the top and at the
  // bottom; the rows between look alike.
  for (int y = 0; y < g.ThumbLen; ++y) {
    // In a thumb of length 20, rows 0, 1, 18 and 19 get their own values, and rows 2 to 17 share
    // one.
    const uint64_t place = y < 2 || y >= g.ThumbLen - 2 ? uint64_t(y) : uint64_t(0xFFFFF);
    looks[size_t(g.ThumbStart + y)] = uint64_t(4) << 60 | uint64_t(g.ThumbLen) << 20 | place;
  }
  return looks;
}

}  // namespace user_nc

void user::ShiftBarRows(user::Window& w, int Rows) {
  std::vector<uint64_t>& r = w.BarRows;
  if (r.empty()) return;
  const int H = int(r.size());
  std::vector<uint64_t> moved(r.size(), 0);
  // A ring of just the buffer's rows brings the rows that went out at one
  // end back in at the other, their looks with them.
  const bool round = w.Buffer && w.Buffer->Pixels.Height == H && gdi::BitmapRingRows(*w.Buffer) == H;
  // With 100 rows and Rows = 3, row 0 takes the look of row 3. Rows 97 to 99 become 0 and are
  // repainted later, unless the buffer is a ring of exactly that height; then they take the looks
  // of rows 0 to 2. The double remainder keeps the index valid when Rows is negative.
  for (int y = 0; y < H; ++y)
    if (y + Rows >= 0 && y + Rows < H)
      moved[size_t(y)] = r[size_t(y + Rows)];
    else if (round)
      moved[size_t(y)] = r[size_t(((y + Rows) % H + H) % H)];
  r.swap(moved);
}

void user::PaintNonClient(user::Window& w) {
  user::EnsureBuffer(w);
  // A window whose bar rows are known repaints only the rows that changed.
  std::vector<uint64_t> looks = user_nc::BarLooks(w);
  std::optional<gdi::Region> only;
  // The sizes differ after a change of height or when no looks were kept; `only` then stays empty
  // and everything is painted.
  if (!looks.empty() && w.BarRows.size() == looks.size()) {
    const RECT bar = user::ScrollBarRect(w, SB_VERT);
    std::vector<RECT> rows;
    // Collects runs of changed rows. When a thumb of length 20 moves from row 50 to 53, only rows
    // 50 to 54 and 68 to 72 differ; the plain middle, 55 to 67, is left alone.
    for (int y = 0, H = int(looks.size()); y < H;) {
      if (looks[size_t(y)] == w.BarRows[size_t(y)]) {
        ++y;
        continue;
      }
      int e = y + 1;
      while (e < H && looks[size_t(e)] != w.BarRows[size_t(e)]) ++e;
      rows.push_back(RECT{bar.Left, y, bar.Right, e});
      y = e;
    }
    // Nothing changed, so no DC is created and the stored looks stay valid.
    if (rows.empty()) return;
    only = gdi::Region::FromRects(rows);
  }
  HDC dc = gdi::CreateDCOverBitmap(w.Buffer, w.Handle, POINT{0, 0}, only);
  if (!dc) return;
  RECT whole{0, 0, w.Rect.Width(), w.Rect.Height()};
  RECT in = user::NonClientInsets(w);
  RECT r = whole;
  // Painted from the outside in, so the caption, client edge and bars cover the frame's fill.
  if (w.Style & (WS_THICKFRAME | WS_DLGFRAME)) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
  } else if (w.Style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  }
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so both must be present; a plain bit
  // test would take a bordered window for one with a caption.
  if ((w.Style & WS_CAPTION) == WS_CAPTION) {
    // What is left of the left inset without the client edge is the frame's thickness, used here
    // for the top as well.
    int fx = in.Left - ((w.ExStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0);
    int ch = (w.ExStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    RECT cap{fx, fx, whole.Right - fx, fx + ch - 1};
    FillRect(dc, &cap, GetSysColorBrush(user::S().Active == w.Handle ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  }
  if (w.ExStyle & WS_EX_CLIENTEDGE) {
    // The sunken edge surrounds the client area together with its bars. The right and bottom
    // insets include the bars, so their sizes are added back.
    RECT e{in.Left - GetSystemMetrics(SM_CXEDGE), in.Top - GetSystemMetrics(SM_CYEDGE),
           whole.Right - in.Right + GetSystemMetrics(SM_CXEDGE) + ((w.Style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0),
           whole.Bottom - in.Bottom + GetSystemMetrics(SM_CYEDGE) + ((w.Style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0)};
    DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
  }
  user_nc::PaintBar(dc, w, SB_VERT);
  user_nc::PaintBar(dc, w, SB_HORZ);
  // The square where the two bars meet belongs to neither of them, so it is filled separately.
  if ((w.Style & WS_VSCROLL) && (w.Style & WS_HSCROLL)) {
    RECT v = user::ScrollBarRect(w, SB_VERT), hz = user::ScrollBarRect(w, SB_HORZ);
    RECT corner{v.Left, hz.Top, v.Right, hz.Bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  DeleteDC(dc);
  // After the DC went: its going forgets the rows' looks.
  w.BarRows = std::move(looks);
}

// ---------------------------------------------------------------------------
// Hit testing and the user's non-client drags

LRESULT user::NcHitTest(user::Window& w, POINT screenPt) {
  // Works in window coordinates and returns the first match, so the order of the tests matters:
  // client area, bars, their corner, sizing frame, caption, menu. What remains counts as border.
  POINT o = user::WindowOriginOnScreen(w);
  POINT p{screenPt.X - o.X, screenPt.Y - o.Y};
  int W = w.Rect.Width(), H = w.Rect.Height();
  if (p.X < 0 || p.Y < 0 || p.X >= W || p.Y >= H) return HTNOWHERE;
  RECT in = user::NonClientInsets(w);
  RECT client{in.Left, in.Top, W - in.Right, H - in.Bottom};
  auto inside = [&](const RECT& r) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; };
  if (inside(client)) return HTCLIENT;
  RECT v = user::ScrollBarRect(w, SB_VERT), hz = user::ScrollBarRect(w, SB_HORZ);
  if (v.Width() > 0 && inside(v)) return HTVSCROLL;
  if (hz.Width() > 0 && inside(hz)) return HTHSCROLL;
  // The corner between the bars resizes a window with a sizing frame and is a plain grow box
  // otherwise.
  if (v.Width() > 0 && hz.Width() > 0 && inside(RECT{v.Left, hz.Top, v.Right, hz.Bottom}))
    return (w.Style & WS_THICKFRAME) ? HTBOTTOMRIGHT : HTGROWBOX;
  if (w.Style & WS_THICKFRAME) {
    int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    int cx = GetSystemMetrics(SM_CXSIZE);
    bool l = p.X < fx, r = p.X >= W - fx, t = p.Y < fy, b = p.Y >= H - fy;
    // Corners reach further along the edges than the frame is thick, which makes them easier to
    // hit. With a frame of 4 and cx = 18, the point (2, 10) is HTTOPLEFT, while (2, 100) in a tall
    // window is HTLEFT.
    bool nearL = p.X < cx, nearR = p.X >= W - cx, nearT = p.Y < cx, nearB = p.Y >= H - cx;
    if ((t && nearL) || (l && nearT)) return HTTOPLEFT;
    if ((t && nearR) || (r && nearT)) return HTTOPRIGHT;
    if ((b && nearL) || (l && nearB)) return HTBOTTOMLEFT;
    if ((b && nearR) || (r && nearB)) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
    if (b) return HTBOTTOM;
  }
  if ((w.Style & WS_CAPTION) == WS_CAPTION) {
    // Finds the caption's lower end by going back from the client top over the client edge and the
    // menu. In a resizable window the frame rows at the top were already claimed above.
    int capBottom = in.Top - (w.Menu ? GetSystemMetrics(SM_CYMENU) : 0) -
                    ((w.ExStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CYEDGE) : 0);
    if (p.Y < capBottom) return HTCAPTION;
    if (w.Menu && p.Y < capBottom + GetSystemMetrics(SM_CYMENU)) return HTMENU;
  }
  return HTBORDER;
}

bool user::NcLButtonDown(user::Window& w, LRESULT hit, POINT screenPt) {
  user::State& s = user::S();
  HWND h = w.Handle;
  // Relies on the eight sizing codes from HTLEFT to HTBOTTOMRIGHT being consecutive.
  if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) {
    s.DragKind = hit == HTCAPTION ? user::State::Drag::Move : user::State::Drag::Size;
    s.DragWnd = h;
    s.DragHit = hit;
    s.DragStart = screenPt;
    // DragMove works from this rectangle and the starting point, not from the previous step, so
    // limits and rounding do not add up during a drag.
    s.DragRect = w.Rect;
    // With the capture set, MouseTarget reports HTCLIENT, so the drag goes on as client mouse
    // messages even outside the window. DispatchMessage turns them into DragMove and DragEnd
    // calls.
    SetCapture(h);
    SendMessage(h, WM_ENTERSIZEMOVE, 0, 0);
    return true;
  }
  if (hit != HTVSCROLL && hit != HTHSCROLL) return false;
  int bar = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
  user_nc::BarGeom g = user_nc::Geometry(w, bar);
  POINT o = user::WindowOriginOnScreen(w);
  int along = bar == SB_VERT ? screenPt.Y - o.Y : screenPt.X - o.X;
  // The press counts as handled, but an idle or disabled bar starts no drag and sends nothing.
  if (!user_nc::Needed(w.Bars[bar]) || w.Bars[bar].Disabled == ESB_DISABLE_BOTH) return true;
  s.DragWnd = h;
  s.DragBar = bar;
  s.DragStart = screenPt;
  SetCapture(h);
  if (g.ThumbLen > 0 && along >= g.ThumbStart && along < g.ThumbStart + g.ThumbLen) {
    s.DragKind = user::State::Drag::Thumb;
    s.DragPos = w.Bars[bar].Pos;
    // Set before the message, so a handler that asks GetScrollInfo for SIF_TRACKPOS reads the same
    // position.
    w.Bars[bar].TrackPos = s.DragPos;
    user_nc::SendScroll(h, bar, SB_THUMBTRACK, s.DragPos);
    return true;
  }
  // A press on an arrow or the track sends its code once, below. DragMove does nothing for this
  // kind; DragEnd closes it with SB_ENDSCROLL.
  s.DragKind = user::State::Drag::ScrollButton;
  WPARAM code;
  if (along < g.Start + g.Arrow)
    code = SB_LINEUP;
  else if (along >= g.End - g.Arrow)
    code = SB_LINEDOWN;
  else if (g.ThumbLen > 0 && along < g.ThumbStart)
    code = SB_PAGEUP;
  else if (g.ThumbLen > 0)
    code = SB_PAGEDOWN;
  else {
    // Between the arrows of a bar without a thumb there is no direction to page in, so the drag
    // and the capture are undone.
    s.DragKind = user::State::Drag::None;
    s.DragWnd = nullptr;
    ReleaseCapture();
    return true;
  }
  user_nc::SendScroll(h, bar, code);
  return true;
}

void user::DragMove(POINT p) {
  user::State& s = user::S();
  user::Window* w = user::Find(s.DragWnd);
  // The window may have been destroyed during the drag, which then simply ends.
  if (!w) {
    s.DragKind = user::State::Drag::None;
    return;
  }
  int dx = p.X - s.DragStart.X, dy = p.Y - s.DragStart.Y;
  RECT r = s.DragRect;
  switch (s.DragKind) {
    case user::State::Drag::Move:
      SetWindowPos(s.DragWnd, nullptr, r.Left + dx, r.Top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      break;
    case user::State::Drag::Size: {
      RECT in = user::NonClientInsets(*w);
      // The window may shrink until its client area is empty, and the edge opposite the dragged
      // one stays put. Dragging the left edge of 100 to 300 by 250 with minW = 50 stops at 250.
      int minW = in.Left + in.Right, minH = in.Top + in.Bottom;
      LRESULT hit = s.DragHit;
      if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) r.Left = std::min(r.Left + dx, r.Right - minW);
      if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) r.Right = std::max(r.Right + dx, r.Left + minW);
      if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) r.Top = std::min(r.Top + dy, r.Bottom - minH);
      if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) r.Bottom = std::max(r.Bottom + dy, r.Top + minH);
      SetWindowPos(s.DragWnd, nullptr, r.Left, r.Top, r.Width(), r.Height(), SWP_NOZORDER);
      break;
    }
    case user::State::Drag::Thumb: {
      user_nc::BarGeom g = user_nc::Geometry(*w, s.DragBar);
      user::ScrollBarState& b = w->Bars[s.DragBar];
      // This is the distance the thumb can travel in pixels, without the arrows and its own
      // length.
      int track = g.End - g.Start - 2 * g.Arrow - g.ThumbLen;
      int delta = s.DragBar == SB_VERT ? dy : dx;
      int64_t span = int64_t(user_nc::MaxPos(b)) - b.Min;
      int pos = s.DragPos;
      // Turns pixels into positions, counted from where the drag began. With 150 pixels of travel
      // and a span of 75, moving 20 pixels from position 30 gives 30 + 20 * 75 / 150 = 40. The
      // 64-bit product avoids overflow on large ranges.
      if (track > 0) pos = int(s.DragPos + int64_t(delta) * span / track);
      pos = std::clamp(pos, b.Min, user_nc::MaxPos(b));
      // Only TrackPos follows the mouse; Pos stays until the window's handler sets it.
      b.TrackPos = pos;
      user_nc::SendScroll(s.DragWnd, s.DragBar, SB_THUMBTRACK, pos);
      break;
    }
    default: break;
  }
}

void user::DragEnd(POINT) {
  user::State& s = user::S();
  HWND h = s.DragWnd;
  user::State::Drag kind = s.DragKind;
  // The drag state is cleared before any message goes out, so a handler sees no drag in progress
  // and may start a new one.
  s.DragKind = user::State::Drag::None;
  s.DragWnd = nullptr;
  user::Window* w = user::Find(h);
  if (!w) return;
  switch (kind) {
    case user::State::Drag::Move:
    case user::State::Drag::Size: SendMessage(h, WM_EXITSIZEMOVE, 0, 0); break;
    case user::State::Drag::Thumb:
      // Reports the last tracked position as final, then the end of scrolling. DragBar is still
      // valid here, because only the kind and the window were cleared.
      user_nc::SendScroll(h, s.DragBar, SB_THUMBPOSITION, w->Bars[s.DragBar].TrackPos);
      user_nc::SendScroll(h, s.DragBar, SB_ENDSCROLL);
      break;
    case user::State::Drag::ScrollButton: user_nc::SendScroll(h, s.DragBar, SB_ENDSCROLL); break;
    default: break;
  }
}
