// System metrics and colours (the classic desktop scheme), the edge, focus
// and frame-control painters, and the rectangle helpers.
#include <algorithm>

#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

using namespace gdi;

namespace {

// The classic desktop colour scheme, indexed by COLOR_*.
constexpr COLORREF kSysColors[COLOR_ENDCOLORS + 1] = {
    RGB(212, 208, 200),  // COLOR_SCROLLBAR
    RGB(58, 110, 165),   // COLOR_BACKGROUND
    RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(212, 208, 200),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(10, 36, 106),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(212, 208, 200),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(181, 181, 181),  // 25: unused slot
    RGB(0, 0, 128),      // COLOR_HOTLIGHT
    RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106),    // COLOR_MENUHILIGHT
    RGB(212, 208, 200),  // COLOR_MENUBAR
};

// One row of kMetrics: an SM_* index and the fixed answer for it. GetSystemMetrics scans the rows
// from the start, so their order carries no meaning, but an index must not also have a case in its
// switch, which is tried first.
struct Metric {
  int Index;
  int Value;
};

// Classic metrics at 96 dpi; those that follow the desktop's size are
// answered from the desktop below.
constexpr Metric kMetrics[] = {
    {SM_CXVSCROLL, 17},                {SM_CYHSCROLL, 17},
    {SM_CYCAPTION, 19},                {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},                  {SM_CXDLGFRAME, 3},
    {SM_CYDLGFRAME, 3},                {SM_CYVTHUMB, 17},
    {SM_CXHTHUMB, 17},                 {SM_CXICON, 32},
    {SM_CYICON, 32},                   {SM_CXCURSOR, 32},
    {SM_CYCURSOR, 32},                 {SM_CYMENU, 19},
    {SM_CYKANJIWINDOW, 0},             {SM_MOUSEPRESENT, 1},
    {SM_CYVSCROLL, 17},                {SM_CXHSCROLL, 17},
    {SM_DEBUG, 0},                     {SM_SWAPBUTTON, 0},
    {SM_CXMIN, 112},                   {SM_CYMIN, 27},
    {SM_CXSIZE, 18},                   {SM_CYSIZE, 18},
    {SM_CXFRAME, 4},                   {SM_CYFRAME, 4},
    {SM_CXMINTRACK, 112},              {SM_CYMINTRACK, 27},
    {SM_CXDOUBLECLK, 4},               {SM_CYDOUBLECLK, 4},
    {SM_CXICONSPACING, 75},            {SM_CYICONSPACING, 75},
    {SM_MENUDROPALIGNMENT, 0},         {SM_CMOUSEBUTTONS, 3},
    {SM_CXEDGE, 2},                    {SM_CYEDGE, 2},
    {SM_CXSMICON, 16},                 {SM_CYSMICON, 16},
    {SM_CYSMCAPTION, 15},              {SM_CXSMSIZE, 12},
    {SM_CYSMSIZE, 15},                 {SM_CXMENUSIZE, 18},
    {SM_CYMENUSIZE, 18},               {SM_CXMINIMIZED, 160},
    {SM_CYMINIMIZED, 24},              {SM_CXDRAG, 4},
    {SM_CYDRAG, 4},                    {SM_CXMENUCHECK, 13},
    {SM_CYMENUCHECK, 13},              {SM_MOUSEWHEELPRESENT, 1},
    {SM_XVIRTUALSCREEN, 0},            {SM_YVIRTUALSCREEN, 0},
    {SM_CMONITORS, 1},                 {SM_CXFOCUSBORDER, 1},
    {SM_CYFOCUSBORDER, 1},
};

// The desktop: the virtual screen with a 30-pixel task bar at the bottom
// (kept out of the maximised size), until the on-screen backend gives the
// real screen's size and work area.
struct Desktop {
  // Width and Height answer both the screen and the virtual screen metrics, which fits the fixed
  // single monitor and the zero virtual origin in kMetrics.
  int Width = ScreenWidth;
  int Height = ScreenHeight;
  // By default the work area is the whole screen; the task bar is taken off in FreeHeight alone.
  // The two agree once SetDesktopMetrics has stored a real work area.
  RECT Work{0, 0, ScreenWidth, ScreenHeight};
  // Height behind the full-screen and maximised metrics. It is a field of its own because the
  // default Work does not leave out the task bar.
  int FreeHeight = ScreenHeight - 30;
};

// Holds the one Desktop of the process, built with its defaults on the first call. The metric
// getters and SetDesktopMetrics share it through the returned reference, so a change shows in the
// next query.
Desktop& TheDesktop() {
  static Desktop d;
  return d;
}

}  // namespace

// Answers from the desktop first and from the fixed table second. An index found in neither gives
// 0, which a caller cannot tell from a metric whose value is 0, such as SM_DEBUG.
int GetSystemMetrics(int index) {
  const Desktop& d = TheDesktop();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return d.Width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return d.Height;
    case SM_CXFULLSCREEN: return d.Work.Right - d.Work.Left;
    // The 19 equals SM_CYCAPTION in the table: the client height of a full-screen window is the
    // free height less its caption. A free height of 1040 gives 1021.
    case SM_CYFULLSCREEN: return d.FreeHeight - 19;
    case SM_CXMAXTRACK: return d.Width + 12;
    case SM_CYMAXTRACK: return d.Height + 12;
    // The 8 is twice the 4-pixel SM_CXFRAME: a maximised window reaches past the work area by its
    // frame on both sides. A work area 1920 wide gives 1928.
    case SM_CXMAXIMIZED: return d.Work.Right - d.Work.Left + 8;
    case SM_CYMAXIMIZED: return d.FreeHeight + 8;
    default: break;
  }
  for (const Metric& m : kMetrics)
    if (m.Index == index) return m.Value;
  return 0;
}

RECT GetDesktopWorkArea() { return TheDesktop().Work; }

// Replaces the desktop's size and work area. Nothing is stored until every check has passed, so a
// FALSE return leaves the earlier metrics in force.
BOOL SetDesktopMetrics(int width, int height, RECT workArea) {
  if (width <= 0 || height <= 0) return FALSE;
  // The work area is cut to the screen before it is tested, so one that lies wholly outside ends
  // up empty and is refused. On a 1920 by 1080 screen, an area of -10, 0, 2000, 1040 becomes 0, 0,
  // 1920, 1040.
  RECT work{std::max(0, workArea.Left), std::max(0, workArea.Top), std::min(width, workArea.Right),
            std::min(height, workArea.Bottom)};
  if (work.Right <= work.Left || work.Bottom <= work.Top) return FALSE;
  Desktop& d = TheDesktop();
  d.Width = width;
  d.Height = height;
  d.Work = work;
  // Must follow Work whenever that changes, since the full-screen and maximised heights are read
  // from here and not from Work.
  d.FreeHeight = work.Bottom - work.Top;
  return TRUE;
}

// COLOR_ENDCOLORS is itself a valid index, which is why the table has one entry more than its
// value. An index out of range gives 0, the same value as black.
DWORD GetSysColor(int index) {
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  return kSysColors[index];
}

// Uses the same range test as GetSysColor, but a bad index gives a null handle, so here the
// failure can be told from a black result.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_ENDCOLORS) return nullptr;
  return SysColorBrush(index, kSysColors[index]);
}

// ---------------------------------------------------------------- painters

namespace {

// Solid fills of logical rectangles, without touching the DC's objects.
void Fill(GdiDC& dc, const RECT& rc, COLORREF c) {
  // Empty and reversed rectangles draw nothing. The painters below rely on this when a control is
  // too small for its parts: a 3-pixel check box asks for a well from 2 to 1.
  if (rc.Right <= rc.Left || rc.Bottom <= rc.Top) return;
  // The brush is handed straight to FillRect and not selected, so the brush the caller has
  // selected in the DC stays in place.
  auto b = std::make_shared<GdiBrush>();
  b->Color = c;
  dc.FillRect(rc, b);
}

// The end coordinate is exclusive in both line helpers, as in a RECT, and the line is one logical
// unit thick. HLine from 0 to 9 covers x 0 to 8.
void HLine(GdiDC& dc, int x0, int x1, int y, COLORREF c) { Fill(dc, RECT(x0, y, x1, y + 1), c); }
void VLine(GdiDC& dc, int x, int y0, int y1, COLORREF c) { Fill(dc, RECT(x, y0, x + 1, y1), c); }

// One ring of an edge: light on the top and left, dark on the bottom and
// right; the dark lines own the top-right and bottom-left corners.
void Ring(GdiDC& dc, const RECT& r, COLORREF tl, COLORREF br, UINT flags) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  // The light lines stop one short of the far end, leaving that corner to the dark lines. In a 10
  // by 10 ring at the origin the top line covers x 0 to 8 and the right line covers the whole of x
  // 9.
  if (flags & BF_TOP) HLine(dc, r.Left, r.Right - 1, r.Top, tl);
  if (flags & BF_LEFT) VLine(dc, r.Left, r.Top, r.Bottom - 1, tl);
  if (flags & BF_BOTTOM) HLine(dc, r.Left, r.Right, r.Bottom - 1, br);
  if (flags & BF_RIGHT) VLine(dc, r.Right - 1, r.Top, r.Bottom, br);
}

// Draws one line of an edge across r in one-unit squares. BF_TOP with BF_RIGHT on a 10 by 6
// rectangle at the origin runs from (0, 5) towards (9, 0); flag sets without a case of their own
// run from the top left towards the bottom right.
void Diagonal(GdiDC& dc, const RECT& r, COLORREF c, UINT flags) {
  // From the start corner to the end corner named by the flags.
  const int w = r.Right - r.Left - 1, h = r.Bottom - r.Top - 1;
  POINT a, b;
  switch (flags & BF_RECT) {
    case BF_TOP | BF_RIGHT: a = POINT(r.Left, r.Bottom - 1); b = POINT(r.Left + w, r.Bottom - 1 - h); break;
    case BF_TOP | BF_LEFT: a = POINT(r.Right - 1, r.Bottom - 1); b = POINT(r.Right - 1 - w, r.Bottom - 1 - h); break;
    case BF_BOTTOM | BF_LEFT: a = POINT(r.Right - 1, r.Top); b = POINT(r.Right - 1 - w, r.Top + h); break;
    default: a = POINT(r.Left, r.Top); b = POINT(r.Left + w, r.Top + h); break;
  }
  WalkLine(a.X, a.Y, b.X, b.Y, [&](int x, int y) { Fill(dc, RECT(x, y, x + 1, y + 1), c); });
}

}  // namespace

// Picks four colours, for the two sides of an outer and an inner ring, then draws the rings from
// the outside in. The edge bits choose which rings exist and whether each is raised or sunken; the
// flags choose the sides, the colour style, the filling and whether *rc shrinks.
BOOL DrawEdge(HDC hdc, RECT* rc, UINT edge, UINT flags) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || !rc) return FALSE;
  const COLORREF light = kSysColors[COLOR_3DLIGHT], hilite = kSysColors[COLOR_BTNHIGHLIGHT];
  const COLORREF shadow = kSysColors[COLOR_BTNSHADOW], dark = kSysColors[COLOR_3DDKSHADOW];
  const COLORREF face = kSysColors[COLOR_BTNFACE];
  const bool soft = flags & BF_SOFT;
  COLORREF outerTL = 0, outerBR = 0, innerTL = 0, innerBR = 0;
  const bool hasOuter = edge & BDR_OUTER, hasInner = edge & BDR_INNER;
  // BF_MONO is tested before BF_FLAT and both before the raised and sunken bits, so with either
  // flag the edge bits only decide which rings are drawn, not their colours.
  if (flags & BF_MONO) {
    outerTL = outerBR = kSysColors[COLOR_WINDOWFRAME];
    innerTL = innerBR = kSysColors[COLOR_WINDOW];
  } else if (flags & BF_FLAT) {
    outerTL = outerBR = shadow;
    innerTL = innerBR = face;
  } else {
    // If both bits of a ring are given, raised wins. A plain raised outer ring is the 3D light
    // colour over the darkest shadow; BF_SOFT swaps in the highlight, and the inner ring then
    // takes the light colour, so the two top-left tones trade places.
    if (edge & BDR_RAISEDOUTER) {
      outerTL = soft ? hilite : light;
      outerBR = dark;
    } else if (edge & BDR_SUNKENOUTER) {
      outerTL = soft ? dark : shadow;
      outerBR = hilite;
    }
    if (edge & BDR_RAISEDINNER) {
      innerTL = soft ? light : hilite;
      innerBR = shadow;
    } else if (edge & BDR_SUNKENINNER) {
      innerTL = soft ? shadow : dark;
      innerBR = light;
    }
  }
  RECT r = *rc;
  if (flags & BF_DIAGONAL) {
    // A diagonal edge is one line per ring, so it takes one colour of the pair: the bottom-right
    // tone when the flags name the bottom, otherwise the top-left tone.
    if (hasOuter) Diagonal(*dc, r, (flags & (BF_BOTTOM)) ? outerBR : outerTL, flags);
    if (hasInner) {
      // The second line runs in the rectangle shrunk by one on all four sides, which sets it
      // beside the first one.
      RECT in(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
      Diagonal(*dc, in, (flags & (BF_BOTTOM)) ? innerBR : innerTL, flags);
    }
    return TRUE;
  }
  int inset = 0;
  if (hasOuter) {
    Ring(*dc, r, outerTL, outerBR, flags);
    ++inset;
  }
  // Only the sides named in the flags move inwards, so a side without a line keeps its full
  // extent. With both rings, 0, 0, 20, 10 becomes 2, 2, 18, 8 for BF_RECT, but 2, 0, 20, 10 for
  // BF_LEFT alone.
  RECT inner(r.Left + ((flags & BF_LEFT) ? inset : 0), r.Top + ((flags & BF_TOP) ? inset : 0),
             r.Right - ((flags & BF_RIGHT) ? inset : 0), r.Bottom - ((flags & BF_BOTTOM) ? inset : 0));
  if (hasInner) {
    Ring(*dc, inner, innerTL, innerBR, flags);
    inner = RECT(inner.Left + ((flags & BF_LEFT) ? 1 : 0), inner.Top + ((flags & BF_TOP) ? 1 : 0),
                 inner.Right - ((flags & BF_RIGHT) ? 1 : 0), inner.Bottom - ((flags & BF_BOTTOM) ? 1 : 0));
  }
  // The filling comes after both insets and so covers just the space inside the lines drawn.
  if (flags & BF_MIDDLE) Fill(*dc, inner, (flags & BF_MONO) ? kSysColors[COLOR_WINDOW] : face);
  // The caller's rectangle changes only with BF_ADJUST. ButtonFace and the check box leave the
  // flag out and go on using their rectangle at full size.
  if (flags & BF_ADJUST) *rc = inner;
  return TRUE;
}

// Inverts a dotted one-pixel frame directly in the target's pixels. False means the DC has no
// pixel target; an empty rectangle counts as done.
bool gdi::GdiDC::FocusRect(const RECT& rc) {
  PixelBuffer* t = Target();
  if (!t) return false;
  if (rc.Right <= rc.Left || rc.Bottom <= rc.Top) return true;
  // Every other pixel of the frame inverted: drawing it twice restores it.
  const POINT a = ToDevice(rc.Left, rc.Top), b = ToDevice(rc.Right, rc.Bottom);
  // A mapping may flip an axis, so the corners are put in order after the conversion. DeviceOrigin
  // then moves them to the coordinates of the target buffer, in which the clip region is tested
  // too.
  const int l = std::min(a.X, b.X) + DeviceOrigin.X, r = std::max(a.X, b.X) + DeviceOrigin.X;
  const int tp = std::min(a.Y, b.Y) + DeviceOrigin.Y, bt = std::max(a.Y, b.Y) + DeviceOrigin.Y;
  const Region& clip = DrawClip();
  // The value to XOR with is white in the target's format. At 8 bits per pixel or fewer all value
  // bits are added, so that the whole stored value is inverted whatever white encodes to.
  const uint32_t x = EncodeColor(*t, RGB(255, 255, 255)) | (t->BitCount <= 8 ? ValueMask(*t) : 0);
  const uint32_t m = ValueMask(*t);
  auto dot = [&](int px, int py) {
    // The pattern is counted from the frame's own corner, not from the clip box, so a frame drawn
    // under one clip and again under another hits the same pixels. The corner itself, with sum 0,
    // is inverted.
    if (((px - l) + (py - tp)) % 2 != 0 || !clip.Contains(px, py)) return;
    WritePixel(*t, px, py, (ReadPixel(*t, px, py) ^ x) & m);
  };
  // Only the part of the frame that can be visible is walked.
  const RECT cb = clip.Box();
  for (int px = std::max(l, cb.Left); px < std::min(r, cb.Right); ++px) {
    dot(px, tp);
    // In a frame one pixel high the top and bottom rows are the same; without this test the second
    // dot would undo the first. The test on r - 1 below does the same for a frame one pixel wide.
    if (bt - 1 > tp) dot(px, bt - 1);
  }
  // The sides leave out the first and last rows, since the loop above has already inverted the
  // corners and a second XOR would restore them.
  for (int py = std::max(tp + 1, cb.Top); py < std::min(bt - 1, cb.Bottom); ++py) {
    dot(l, py);
    if (r - 1 > l) dot(r - 1, py);
  }
  return true;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || !rc) return FALSE;
  return dc->FocusRect(*rc) ? TRUE : FALSE;
}

namespace {

// A filled triangle of rows: an arrow pointing up, down, left or right.
void Arrow(GdiDC& dc, const RECT& r, int dir, COLORREF c, int shift) {
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  // A quarter of the shorter side gives the number of rows, with at least one. A 17 by 17 button
  // gets (17 + 1) / 4 = 4 rows, 1, 3, 5 and 7 pixels wide.
  const int n = std::max(1, (std::min(w, h) + 1) / 4);  // rows of the triangle
  const int cx = r.Left + w / 2 + shift, cy = r.Top + h / 2 + shift;
  for (int i = 0; i < n; ++i) {
    // Row 0 is the tip. Its offset from the centre, i - n / 2, runs from -2 to 1 for four rows; up
    // and left add it, down and right subtract it, which mirrors the same triangle.
    const int half = i;  // row i is 2i+1 wide
    // Tip at the leading side.
    const int off = i - n / 2;
    switch (dir) {
      case 0: Fill(dc, RECT(cx - half, cy + off, cx + half + 1, cy + off + 1), c); break;       // up
      case 1: Fill(dc, RECT(cx - half, cy - off, cx + half + 1, cy - off + 1), c); break;       // down
      case 2: Fill(dc, RECT(cx + off, cy - half, cx + off + 1, cy + half + 1), c); break;       // left
      default: Fill(dc, RECT(cx - off, cy - half, cx - off + 1, cy + half + 1), c); break;      // right
    }
  }
}

// Draws the background and border that scroll, caption and push buttons share. It works on its own
// copy of the rectangle, so the caller can still centre a glyph in the full one.
void ButtonFace(HDC hdc, GdiDC& dc, RECT r, UINT state) {
  // A flat button returns early: its face is the same pushed or not, and DFCS_TRANSPARENT removes
  // just the border.
  if (state & DFCS_FLAT) {
    Fill(dc, r, kSysColors[COLOR_BTNFACE]);
    if (!(state & DFCS_TRANSPARENT)) DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
    return;
  }
  // Checked looks the same as pushed here. BF_MIDDLE paints the face, so no separate fill is
  // needed before the glyph.
  if (state & (DFCS_PUSHED | DFCS_CHECKED)) DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_SOFT);
  else DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
}

// Calls draw once for each layer with a colour and a shift to add to both coordinates. Being
// pushed moves the glyph by 1; pushed and inactive together give the highlight at 2 and the grey
// at 1.
void Glyph(UINT state, const std::function<void(COLORREF, int)>& draw) {
  const int shift = (state & DFCS_PUSHED) ? 1 : 0;
  if (state & DFCS_INACTIVE) {
    // Embossed: a highlight copy one pixel down-right under a grey glyph.
    draw(kSysColors[COLOR_BTNHIGHLIGHT], shift + 1);
    // The grey layer must come second, so that it covers the highlight where the two overlap.
    draw(kSysColors[COLOR_BTNSHADOW], shift);
  } else {
    draw(kSysColors[COLOR_BTNTEXT], shift);
  }
}

void CheckMark(GdiDC& dc, int x, int y, COLORREF c) {
  // A 7x7 tick: down 3 then up 4, three pixels thick.
  for (int i = 0; i < 7; ++i) {
    // Gives the top of column i. From y the tops run 2, 3, 4, 3, 2, 1, 0; with three pixels each,
    // the mark fills rows y to y + 6.
    const int yy = i < 3 ? y + 2 + i : y + 4 - (i - 2);
    Fill(dc, RECT(x + i, yy, x + i + 1, yy + 3), c);
  }
}

}  // namespace

// Paints one control picture into *rc, which is not changed. The kind picks the family, the low
// byte of the state picks the picture, and the higher bits change its look. An unknown kind
// returns FALSE.
BOOL DrawFrameControl(HDC hdc, RECT* rc, UINT kind, UINT state) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || !rc) return FALSE;
  RECT r = *rc;
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  // An empty rectangle succeeds without drawing, before the kind is looked at. The code below can
  // count on sides of at least 1.
  if (w <= 0 || h <= 0) return TRUE;
  const UINT part = state & 0xFF;
  switch (kind) {
    case DFC_BUTTON: {
      if (part & DFCS_BUTTONPUSH) {
        ButtonFace(hdc, *dc, r, state);
        return TRUE;
      }
      // Check boxes and radio buttons are at most 13 pixels and centred in what they are given. In
      // a 20 by 16 rectangle the box is 13 wide and starts at 3, 1.
      const int s = std::min(std::min(w, h), 13);
      RECT box(r.Left + (w - s) / 2, r.Top + (h - s) / 2, 0, 0);
      box.Right = box.Left + s;
      box.Bottom = box.Top + s;
      const bool radio = part & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK);
      const COLORREF well = (state & (DFCS_PUSHED | DFCS_INACTIVE)) ? kSysColors[COLOR_BTNFACE] : kSysColors[COLOR_WINDOW];
      const COLORREF mark = (state & DFCS_INACTIVE) ? kSysColors[COLOR_GRAYTEXT] : kSysColors[COLOR_WINDOWTEXT];
      if (!radio) {
        DrawEdge(hdc, &box, EDGE_SUNKEN, BF_RECT | ((state & DFCS_FLAT) ? BF_FLAT : 0) | ((state & DFCS_MONO) ? BF_MONO : 0));
        // The inset of 2 matches the two rings of EDGE_SUNKEN, so the well fills what they
        // enclose: 9 by 9 pixels in a 13-pixel box.
        Fill(*dc, RECT(box.Left + 2, box.Top + 2, box.Right - 2, box.Bottom - 2), well);
        // The 7-pixel tick is centred and then raised by one. In a 13-pixel box it starts at 3, 2.
        if (state & DFCS_CHECKED) CheckMark(*dc, box.Left + (s - 7) / 2, box.Top + (s - 7) / 2 - 1, mark);
        return TRUE;
      }
      // Radio: rings of the sunken edge as ellipse halves, the well and the dot.
      auto ring = [&](const RECT& b, COLORREF tl, COLORREF br) {
        // The ring is found by eroding the ellipse. Intersecting it with copies of itself moved
        // one pixel each way keeps the pixels whose four neighbours are inside too; taking those
        // away from the full ellipse leaves its one-pixel rim.
        const Region full = Region::Ellipse(b.Left, b.Top, b.Right, b.Bottom);
        Region inner = full;
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
          Region sh = full;
          sh.Offset(dx, dy);
          inner = Region::Combine(inner, sh, RGN_AND);
        }
        const Region edge = Region::Combine(full, inner, RGN_DIFF);
        // The rim is coloured by which side of the rising diagonal a pixel's centre lies on. In a
        // box from 0 to 13 the centre is 6.5, so pixel (0, 6) gives -6 and gets the top-left
        // colour; a sum of 0 gets the bottom-right one.
        const double cx = (b.Left + b.Right) / 2.0, cy = (b.Top + b.Bottom) / 2.0;
        for (const RECT& q : edge.Rects)
          for (int y = q.Top; y < q.Bottom; ++y)
            for (int x = q.Left; x < q.Right; ++x)
              Fill(*dc, RECT(x, y, x + 1, y + 1), (x + 0.5 - cx) + (y + 0.5 - cy) < 0 ? tl : br);
      };
      // The mask is the plain outline, black on white, and returns before the state can affect it.
      if (part & DFCS_BUTTONRADIOMASK) {
        Fill(*dc, box, RGB(255, 255, 255));
        for (const RECT& q : Region::Ellipse(box.Left, box.Top, box.Right, box.Bottom).Rects) Fill(*dc, q, RGB(0, 0, 0));
        return TRUE;
      }
      for (const RECT& q : Region::Ellipse(box.Left + 2, box.Top + 2, box.Right - 2, box.Bottom - 2).Rects) Fill(*dc, q, well);
      ring(box, kSysColors[COLOR_BTNSHADOW], kSysColors[COLOR_BTNHIGHLIGHT]);
      ring(RECT(box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1), kSysColors[COLOR_3DDKSHADOW],
           kSysColors[COLOR_3DLIGHT]);
      if (state & DFCS_CHECKED) {
        // The dot is an ellipse in a 4 by 4 box about the middle: from 4 to 8 when s is 13.
        const int c = s / 2;
        for (const RECT& q : Region::Ellipse(box.Left + c - 2, box.Top + c - 2, box.Left + c + 2, box.Top + c + 2).Rects)
          Fill(*dc, q, mark);
      }
      return TRUE;
    }
    case DFC_SCROLL: {
      if (part == DFCS_SCROLLSIZEGRIP || part == DFCS_SCROLLSIZEGRIPRIGHT) {
        if (!(state & DFCS_TRANSPARENT)) Fill(*dc, r, kSysColors[COLOR_BTNFACE]);
        // Three diagonal ridges towards the bottom-right corner.
        const int n = std::min(w, h);
        for (int k = 0; k < 3; ++k) {
          // Each ridge is three diagonals, one highlight and two shadow, and the step of 4 leaves
          // one line of face between ridges. For n = 17 the distances are 16, 15, 14, then 12, 11,
          // 10, then 8, 7, 6.
          const int off = n - 4 * k - 1;
          // The test on off - i ends the ridges early in a small grip. With n = 8 the third ridge
          // would start at -1 and is left out.
          for (int i = 0; i < 3 && off - i > 0; ++i) {
            const COLORREF c = i == 0 ? kSysColors[COLOR_BTNHIGHLIGHT] : kSysColors[COLOR_BTNSHADOW];
            const int d = off - i;
            WalkLine(r.Right - d, r.Bottom - 1, r.Right, r.Bottom - 1 - d,
                     [&](int x, int y) { Fill(*dc, RECT(x, y, x + 1, y + 1), c); });
          }
        }
        return TRUE;
      }
      ButtonFace(hdc, *dc, r, state);
      int dir = 1;
      switch (part) {
        case DFCS_SCROLLUP: dir = 0; break;
        case DFCS_SCROLLLEFT: dir = 2; break;
        case DFCS_SCROLLRIGHT: dir = 3; break;
        default: dir = 1; break;  // down and combo box
      }
      // Arrow is wrapped in a lambda so that Glyph can draw it twice for the inactive, embossed
      // look.
      Glyph(state, [&](COLORREF c, int shift) { Arrow(*dc, r, dir, c, shift); });
      return TRUE;
    }
    case DFC_CAPTION: {
      ButtonFace(hdc, *dc, r, state);
      // Leaves about 4 pixels around the glyph and keeps it at least 3 in size. A 16 by 14 button
      // gives g = 6, starting at 5, 4.
      const int g = std::max(3, std::min(w, h) - 8);  // glyph box
      Glyph(state, [&](COLORREF c, int shift) {
        const int x0 = r.Left + (w - g) / 2 + shift, y0 = r.Top + (h - g) / 2 + shift;
        switch (part) {
          case DFCS_CAPTIONCLOSE:
            // Each row holds two runs of two pixels, one moving right and one moving left. With g
            // = 8 they start at 0 and 6 and meet at 3 in row 3.
            for (int i = 0; i < g; ++i) {
              Fill(*dc, RECT(x0 + i, y0 + i, x0 + i + 2, y0 + i + 1), c);
              Fill(*dc, RECT(x0 + g - 1 - i - 1, y0 + i, x0 + g - i, y0 + i + 1), c);
            }
            break;
          case DFCS_CAPTIONMIN: Fill(*dc, RECT(x0, y0 + g - 2, x0 + g - 2, y0 + g), c); break;
          case DFCS_CAPTIONMAX:
            Fill(*dc, RECT(x0, y0, x0 + g, y0 + 2), c);
            Fill(*dc, RECT(x0, y0, x0 + 1, y0 + g), c);
            Fill(*dc, RECT(x0 + g - 1, y0, x0 + g, y0 + g), c);
            Fill(*dc, RECT(x0, y0 + g - 1, x0 + g, y0 + g), c);
            break;
          case DFCS_CAPTIONRESTORE: {
            // Two window outlines, each two thirds of the glyph box: the first at the top right,
            // the second at the bottom left. With g = 9 each is 6 wide, at offsets 3, 0 and 0, 3.
            const int s = g * 2 / 3;
            for (int k = 0; k < 2; ++k) {
              const int bx = x0 + (k ? 0 : g - s), by = y0 + (k ? g - s : 0);
              Fill(*dc, RECT(bx, by, bx + s, by + 2), c);
              Fill(*dc, RECT(bx, by, bx + 1, by + s), c);
              Fill(*dc, RECT(bx + s - 1, by, bx + s, by + s), c);
              Fill(*dc, RECT(bx, by + s - 1, bx + s, by + s), c);
            }
            break;
          }
          default: {  // help: a question mark
            Fill(*dc, RECT(x0 + 1, y0, x0 + g - 1, y0 + 2), c);
            Fill(*dc, RECT(x0 + g - 2, y0, x0 + g, y0 + g / 2), c);
            Fill(*dc, RECT(x0 + g / 2 - 1, y0 + g / 2 - 1, x0 + g - 1, y0 + g / 2 + 1), c);
            Fill(*dc, RECT(x0 + g / 2 - 1, y0 + g - 2, x0 + g / 2 + 1, y0 + g), c);
            break;
          }
        }
      });
      return TRUE;
    }
    case DFC_MENU:
    case DFC_POPUPMENU: {
      // Menu glyphs are black on white masks.
      Fill(*dc, r, RGB(255, 255, 255));
      // Just the part is read here, so pushed and inactive states do not change a menu glyph. A
      // part other than check, bullet and DFCS_MENUARROWRIGHT gives an arrow pointing right.
      if (part == DFCS_MENUCHECK) CheckMark(*dc, r.Left + (w - 7) / 2, r.Top + (h - 7) / 2 - 1, RGB(0, 0, 0));
      else if (part == DFCS_MENUBULLET)
        for (const RECT& q : Region::Ellipse(r.Left + w / 2 - 3, r.Top + h / 2 - 3, r.Left + w / 2 + 3, r.Top + h / 2 + 3).Rects)
          Fill(*dc, q, RGB(0, 0, 0));
      else Arrow(*dc, r, part == DFCS_MENUARROWRIGHT ? 2 : 3, RGB(0, 0, 0), 0);
      return TRUE;
    }
    default: return FALSE;
  }
}

// ---------------------------------------------------------------- rectangles

BOOL SetRect(RECT* rc, int left, int top, int right, int bottom) {
  // The sides are stored as given and not put in order; a reversed rectangle is allowed and counts
  // as empty elsewhere.
  if (!rc) return FALSE;
  *rc = RECT(left, top, right, bottom);
  return TRUE;
}
BOOL SetRectEmpty(RECT* rc) {
  if (!rc) return FALSE;
  *rc = RECT();
  return TRUE;
}
BOOL CopyRect(RECT* dest, const RECT* src) {
  if (!dest || !src) return FALSE;
  *dest = *src;
  return TRUE;
}
// Moves each side outwards by dx or dy, so the width grows by 2 * dx. Negative amounts shrink it
// and can push the sides past each other, after which IsRectEmpty returns TRUE.
BOOL InflateRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->Left -= dx;
  rc->Right += dx;
  rc->Top -= dy;
  rc->Bottom += dy;
  return TRUE;
}
BOOL OffsetRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->Left += dx;
  rc->Right += dx;
  rc->Top += dy;
  rc->Bottom += dy;
  return TRUE;
}
// A null pointer and a reversed rectangle count as empty, like one with no width or height.
BOOL IsRectEmpty(const RECT* rc) { return !rc || rc->Right <= rc->Left || rc->Bottom <= rc->Top ? TRUE : FALSE; }
// The right and bottom sides are outside: 0, 0, 10, 10 holds (9, 9) but not (10, 10). Rectangles
// that touch therefore share no point.
BOOL PtInRect(const RECT* rc, POINT pt) {
  return rc && pt.X >= rc->Left && pt.X < rc->Right && pt.Y >= rc->Top && pt.Y < rc->Bottom ? TRUE : FALSE;
}
BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b ? TRUE : FALSE; }
// The result is worked out before *dest is written, so dest may be the same rectangle as a or b.
// Without an overlap, touching sides included, *dest is zeroed and FALSE returned.
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  const RECT r(std::max(a->Left, b->Left), std::max(a->Top, b->Top), std::min(a->Right, b->Right),
               std::min(a->Bottom, b->Bottom));
  if (r.Left >= r.Right || r.Top >= r.Bottom || IsRectEmpty(a) || IsRectEmpty(b)) {
    *dest = RECT();
    return FALSE;
  }
  *dest = r;
  return TRUE;
}
// Gives the smallest rectangle around both. An empty input is left out, as its coordinates would
// otherwise stretch the result; if both are empty, *dest is zeroed.
BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  const bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *dest = RECT();
    return FALSE;
  }
  if (ea) *dest = *b;
  else if (eb) *dest = *a;
  else *dest = RECT(std::min(a->Left, b->Left), std::min(a->Top, b->Top), std::max(a->Right, b->Right),
                    std::max(a->Bottom, b->Bottom));
  return TRUE;
}
// Takes b away from a where what is left is still one rectangle. From 0, 0, 10, 10, a band 0, 0,
// 10, 4 leaves 0, 4, 10, 10; a band 0, 3, 10, 6 would leave two pieces, so a stays whole. Covering
// all of a returns FALSE.
BOOL SubtractRect(RECT* dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    // Only a full band across a shrinks it.
    if (i.Left == r.Left && i.Right == r.Right) {
      if (i.Top == r.Top) r.Top = i.Bottom;
      else if (i.Bottom == r.Bottom) r.Bottom = i.Top;
    } else if (i.Top == r.Top && i.Bottom == r.Bottom) {
      if (i.Left == r.Left) r.Left = i.Right;
      else if (i.Right == r.Right) r.Right = i.Left;
    }
  }
  *dest = r;
  return IsRectEmpty(&r) ? FALSE : TRUE;
}
