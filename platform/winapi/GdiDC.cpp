// Device contexts: creation, the screen and window DCs, saved states, the
// drawing state setters, coordinate mapping and device capabilities.
#include <algorithm>
#include <cmath>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

namespace {

// The holder is allocated once and never deleted, so code that still touches the screen while
// static objects are being destroyed at exit finds it intact. It starts as a null pointer that
// TheScreen fills, and it must be read or written only under ScreenLock.
BitmapPtr& ScreenBuffer() {
  static BitmapPtr* b = new BitmapPtr();
  return *b;
}

std::mutex& ScreenLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// Builds the screen bitmap on first use and hands out a shared pointer to that same bitmap
// afterwards, so what one screen DC draws is there for the next. The lock covers both the null
// test and the creation, which keeps two threads from each making a bitmap.
BitmapPtr TheScreen() {
  std::lock_guard<std::mutex> g(ScreenLock());
  BitmapPtr& b = ScreenBuffer();
  if (!b) {
    b = NewBitmap(ScreenWidth, ScreenHeight, 32, true);
    b->IsDIBSection = true;
  }
  return b;
}

}  // namespace

// Each default is stored twice, as the handle and as the object looked up from it. The two must
// change together: the handle is what callers get back, while the pointer keeps the object alive
// and is what drawing uses.
void InitDCDefaults(GdiDC& dc) {
  DCState& s = dc.S;
  s.Pen = GetStockObject(BLACK_PEN);
  s.PenObj = Lookup<GdiPen>(s.Pen);
  s.Brush = GetStockObject(WHITE_BRUSH);
  s.BrushObj = Lookup<GdiBrush>(s.Brush);
  s.Font = GetStockObject(SYSTEM_FONT);
  s.FontObj = LookupObject(s.Font);
  s.Palette = GetStockObject(DEFAULT_PALETTE);
  s.PaletteObj = Lookup<GdiPalette>(s.Palette);
  // Only memory DCs draw into a selected bitmap; for the other kinds Target() uses OwnBuffer and
  // BitmapObj stays null. SelectedInto is not set here, because the stock bitmap is shared by many
  // DCs at once and has no single owner.
  if (dc.Kind == DCKind::Memory) {
    s.Bitmap = StockMonoBitmap();
    s.BitmapObj = Lookup<GdiBitmap>(s.Bitmap);
  }
}

namespace {

// Halves go towards positive infinity, for negative values too: 2.5 gives 3 and -2.5 gives -2,
// where std::round would give -3. Shapes therefore keep their size in pixels when they are moved
// across zero.
double RoundHalfUp(double v) { return std::floor(v + 0.5); }

}  // namespace

// SelectedInto is a raw pointer back to this DC and would dangle once the DC is gone. Saved states
// are cleared as well, since each may hold a different bitmap. The comparison with this leaves
// alone a bitmap that now belongs to another DC.
GdiDC::~GdiDC() {
  auto release = [this](const BitmapPtr& b) {
    if (b && b->SelectedInto == this) b->SelectedInto = nullptr;
  };
  release(S.BitmapObj);
  for (auto& st : Saved) release(st.BitmapObj);
}

DWORD GdiDC::ObjectType() const {
  switch (Kind) {
    case DCKind::Memory: return OBJ_MEMDC;
    case DCKind::Metafile: return OBJ_ENHMETADC;
    default: return OBJ_DC;
  }
}

// The pointer leads into a bitmap held by this DC, so it is good only until another bitmap is
// selected or OwnBuffer is replaced. Callers must expect nullptr from a DC without pixels.
PixelBuffer* GdiDC::Target() {
  if (Kind == DCKind::Memory) return S.BitmapObj ? &S.BitmapObj->Pixels : nullptr;
  return OwnBuffer ? &OwnBuffer->Pixels : nullptr;
}

int GdiDC::DeviceCaps(int index) {
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres from pixels and resolution: at 96 dpi, 1920 * 25.4 / 96 is 508 wide, and 1080 *
    // 25.4 / 96 is 285.75, rounded to 286 high.
    case HORZSIZE: return static_cast<int>(std::lround(ScreenWidth * 25.4 / LogPixelsX));
    case VERTSIZE: return static_cast<int>(std::lround(ScreenHeight * 25.4 / LogPixelsY));
    case HORZRES:
    case DESKTOPHORZRES: return ScreenWidth;
    case VERTRES:
    case DESKTOPVERTRES: return ScreenHeight;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMMARKERS: return 0;
    case NUMFONTS: return 0;
    case PDEVICESIZE: return 0;
    case CURVECAPS: return 0xFF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7807;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      // RC_PALETTE is not among the flags, in keeping with the 32-bit surface and the zero
      // reported for SIZEPALETTE.
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_FLOODFILL |
             RC_STRETCHDIB;
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the two values above: 36 times the square root of 2 is about 50.9.
    case ASPECTXY: return 51;
    case LOGPIXELSX: return LogPixelsX;
    case LOGPIXELSY: return LogPixelsY;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    case BLTALIGNMENT: return 0;
    case SHADEBLENDCAPS: return 0x13;  // constant alpha, per-pixel alpha, rectangle gradients
    default: return 0;  // physical page sizes and offsets: printers only
  }
}

// ---------------------------------------------------------------- coordinates

void GdiDC::ToDevice(double x, double y, double& dx, double& dy) const {
  if (S.GraphicsMode == GM_ADVANCED) {
    const XFORM& w = S.World;
    // Both results are worked out before x and y are overwritten, because each needs the original
    // pair.
    const double wx = x * w.eM11 + y * w.eM21 + w.eDx;
    const double wy = x * w.eM12 + y * w.eM22 + w.eDy;
    x = wx;
    y = wy;
  }
  dx = (x - S.WindowOrg.X) * S.ViewportExt.cx / S.WindowExt.cx + S.ViewportOrg.X;
  dy = (y - S.WindowOrg.Y) * S.ViewportExt.cy / S.WindowExt.cy + S.ViewportOrg.Y;
  if (S.HasBase) {
    const double* b = S.Base;
    // The new x waits in bx, since the next line still needs the old dx.
    const double bx = dx * b[0] + dy * b[2] + b[4];
    dy = dx * b[1] + dy * b[3] + b[5];
    dx = bx;
  }
}

POINT GdiDC::ToDevice(int x, int y) const {
  // Device coordinates stay within 28 bits so that sizes and offsets cannot overflow.
  constexpr int64_t kMax = int64_t{1} << 28;
  // In MM_TEXT both extents are 1, so without a world or base transform the mapping is a plain
  // shift and can stay in integers. The 64-bit sums keep origins near the ends of the int range
  // from overflowing before the clamp.
  if (S.MapMode == MM_TEXT && S.GraphicsMode != GM_ADVANCED && !S.HasBase) {
    const int64_t dx = static_cast<int64_t>(x) - S.WindowOrg.X + S.ViewportOrg.X;
    const int64_t dy = static_cast<int64_t>(y) - S.WindowOrg.Y + S.ViewportOrg.Y;
    return POINT(static_cast<int>(std::clamp(dx, -kMax, kMax)), static_cast<int>(std::clamp(dy, -kMax, kMax)));
  }
  double dx, dy;
  ToDevice(x, y, dx, dy);
  const double m = static_cast<double>(kMax);
  // The clamp comes before the cast, because converting a double outside the int range is
  // undefined behaviour.
  return POINT(static_cast<int>(std::clamp(RoundHalfUp(dx), -m, m)), static_cast<int>(std::clamp(RoundHalfUp(dy), -m, m)));
}

// The inverse of ToDevice, starting from device coordinates and leaving the results unrounded.
// Each matrix is inverted through its determinant.
void GdiDC::ToLogical(double x, double y, double& lx, double& ly) const {
  if (S.HasBase) {
    const double* b = S.Base;
    const double det = b[0] * b[3] - b[1] * b[2];
    // A base matrix that flattens the plane has no inverse, so that step is skipped instead of
    // dividing by zero.
    if (det != 0) {
      const double px = x - b[4], py = y - b[5];
      x = (px * b[3] - py * b[2]) / det;
      y = (py * b[0] - px * b[1]) / det;
    }
  }
  double wx = (x - S.ViewportOrg.X) * S.WindowExt.cx / S.ViewportExt.cx + S.WindowOrg.X;
  double wy = (y - S.ViewportOrg.Y) * S.WindowExt.cy / S.ViewportExt.cy + S.WindowOrg.Y;
  if (S.GraphicsMode == GM_ADVANCED) {
    const XFORM& w = S.World;
    // The casts make the products exact, as two floats always fit into a double's precision, and
    // keep very small factors from underflowing to a zero determinant.
    const double det = static_cast<double>(w.eM11) * w.eM22 - static_cast<double>(w.eM12) * w.eM21;
    if (det != 0) {
      const double px = wx - w.eDx, py = wy - w.eDy;
      wx = (px * w.eM22 - py * w.eM21) / det;
      wy = (py * w.eM11 - px * w.eM12) / det;
    }
  }
  lx = wx;
  ly = wy;
}

// Maps the origin and a point one unit along x and measures the distance between them. Translation
// cancels out and rotation does not change a length, so only the scale remains: 96 / 254, about
// 0.378, for MM_LOMETRIC at 96 dpi.
double GdiDC::ScaleX() const {
  double x0, y0, x1, y1;
  ToDevice(0, 0, x0, y0);
  ToDevice(1, 0, x1, y1);
  return std::hypot(x1 - x0, y1 - y0);
}

double GdiDC::ScaleY() const {
  double x0, y0, x1, y1;
  ToDevice(0, 0, x0, y0);
  ToDevice(0, 1, x1, y1);
  return std::hypot(x1 - x0, y1 - y0);
}

// Looks only at the off-diagonal terms, so mirrored axes still count as aligned while a quarter
// turn does not. The world matrix matters only in GM_ADVANCED, the one mode in which ToDevice
// applies it.
bool GdiDC::AxisAligned() const {
  if (S.HasBase && (S.Base[1] != 0 || S.Base[2] != 0)) return false;
  return S.GraphicsMode != GM_ADVANCED || (S.World.eM12 == 0 && S.World.eM21 == 0);
}

// Works from S.MapMode, so the mode has to be set before the call. MM_ANISOTROPIC falls to the
// default case and keeps whatever extents the caller chose.
void GdiDC::FixExtents() {
  // wx logical units span vx pixels at 96 dpi, scaled to the DC's own resolution; each metric mode
  // below passes the units in one inch, such as 1440 twips. The negative height makes logical y
  // grow upwards.
  auto fixed = [this](int wx, int vx) {
    S.WindowExt = SIZE(wx, wx);
    S.ViewportExt = SIZE(vx * LogPixelsX / 96, -vx * LogPixelsY / 96);
  };
  switch (S.MapMode) {
    case MM_TEXT:
      S.WindowExt = SIZE(1, 1);
      S.ViewportExt = SIZE(1, 1);
      break;
    case MM_LOMETRIC: fixed(254, 96); break;
    case MM_HIMETRIC: fixed(2540, 96); break;
    case MM_LOENGLISH: fixed(100, 96); break;
    case MM_HIENGLISH: fixed(1000, 96); break;
    case MM_TWIPS: fixed(1440, 96); break;
    case MM_ISOTROPIC: {
      // The comparison uses magnitudes in 64 bits, so products of large extents do not overflow;
      // the signs, which give the axis directions, are put back when the result is stored.
      const int64_t wx = std::abs(S.WindowExt.cx), wy = std::abs(S.WindowExt.cy);
      const int64_t vx = std::abs(S.ViewportExt.cx), vy = std::abs(S.ViewportExt.cy);
      if (wx == 0 || wy == 0) break;
      // The smaller of the two scales wins on both axes.
      if (vx * wy < vy * wx) {
        // Adding half the divisor rounds to the nearest pixel. In the other branch, a window of
        // 100 x 100 with a viewport of 200 x 100 gives (100 * 100 + 50) / 100 = 100, so the
        // viewport shrinks to 100 x 100.
        const int64_t nvy = (wy * vx + wx / 2) / wx;
        S.ViewportExt.cy = static_cast<int>(S.ViewportExt.cy < 0 ? -nvy : nvy);
      } else {
        const int64_t nvx = (wx * vy + wy / 2) / wy;
        S.ViewportExt.cx = static_cast<int>(S.ViewportExt.cx < 0 ? -nvx : nvx);
      }
      // Rounding can reach zero: a window of 1000 x 1 with a viewport of 100 x 100 gives (100 +
      // 500) / 1000 = 0. ToLogical divides by these extents, so at least one pixel is kept.
      if (S.ViewportExt.cx == 0) S.ViewportExt.cx = 1;
      if (S.ViewportExt.cy == 0) S.ViewportExt.cy = 1;
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- clipping

const Region& GdiDC::DrawClip() {
  // The returned reference is to the cache itself, so its contents change when the clip is next
  // rebuilt; copy it to keep it across such a change. Any change to S.Clip or to the selected
  // bitmap needs InvalidateClip() too, as both go into the result.
  if (ClipValid) return ClipCache;
  PixelBuffer* t = Target();
  if (!t || t->Empty()) {
    ClipCache = Region();
  } else {
    Region r(RECT(0, 0, t->Width, t->Height));
    if (VisRgn) r = Region::Combine(r, *VisRgn, RGN_AND);
    if (S.Clip) {
      // The selected clip is in device coordinates while the target bounds and VisRgn are in
      // target coordinates. The shift is made on a copy so that S.Clip stays as the caller set it.
      Region c = *S.Clip;
      c.Offset(DeviceOrigin.X, DeviceOrigin.Y);
      r = Region::Combine(r, c, RGN_AND);
    }
    ClipCache = std::move(r);
  }
  ClipValid = true;
  return ClipCache;
}

// The DC shares ownership of the bitmap, so the pixels outlive a window that swaps its buffer
// while the DC is open. Returns null without a target.
HDC CreateDCOverBitmap(const BitmapPtr& target, HWND window, POINT origin, std::optional<Region> visible) {
  if (!target) return nullptr;
  auto dc = std::make_shared<GdiDC>(DCKind::Window);
  InitDCDefaults(*dc);
  dc->OwnBuffer = target;
  dc->Window = window;
  dc->DeviceOrigin = origin;
  dc->VisRgn = std::move(visible);
  return static_cast<HDC>(RegisterObject(dc));
}

}  // namespace gdi

using namespace gdi;

// ---------------------------------------------------------------- creation

HDC CreateCompatibleDC(HDC hdc) {
  // A null handle is accepted and gives a DC with the default 96 dpi, but a handle that is not a
  // DC fails. Only the resolution is taken from the reference DC; its objects, colours and mapping
  // are not copied.
  if (hdc && !LookupDC(hdc)) return nullptr;
  auto dc = std::make_shared<GdiDC>(DCKind::Memory);
  InitDCDefaults(*dc);
  if (auto ref = LookupDC(hdc)) {
    dc->LogPixelsX = ref->LogPixelsX;
    dc->LogPixelsY = ref->LogPixelsY;
  }
  return static_cast<HDC>(RegisterObject(dc));
}

// With no window, every call makes a new DC with fresh default state over the one shared screen
// bitmap. With a window the hook supplies the DC, and without a hook the result is null.
HDC GetDC(HWND hwnd) {
  if (hwnd) return WindowDCHook ? WindowDCHook(hwnd, false) : nullptr;
  auto dc = std::make_shared<GdiDC>(DCKind::Screen);
  InitDCDefaults(*dc);
  dc->OwnBuffer = TheScreen();
  return static_cast<HDC>(RegisterObject(dc));
}

HDC GetWindowDC(HWND hwnd) {
  if (hwnd) return WindowDCHook ? WindowDCHook(hwnd, true) : nullptr;
  return GetDC(nullptr);
}

namespace gdi_dc {
// A window DC that goes tells the window layer what it could have drawn.
void WindowDCDone(const GdiDC& dc) {
  // VisRgn is already in buffer coordinates, so its box is passed on without adding DeviceOrigin.
  // The selected clip is not considered, which makes the rectangle an upper bound on what was
  // drawn. Nothing is reported when it is empty.
  if (dc.Kind != DCKind::Window || !dc.Window || !dc.OwnBuffer || !WindowDCDoneHook) return;
  RECT r = dc.VisRgn ? dc.VisRgn->Box() : RECT(0, 0, dc.OwnBuffer->Pixels.Width, dc.OwnBuffer->Pixels.Height);
  if (r.Right > r.Left && r.Bottom > r.Top) WindowDCDoneHook(dc.Window, r);
}
}  // namespace gdi_dc

int ReleaseDC(HWND, HDC hdc) {
  // This shared pointer keeps the DC alive past UnregisterObject, so WindowDCDone can still read
  // it. Memory DCs are refused and stay registered; they go through DeleteDC.
  DCPtr dc = LookupDC(hdc);
  if (!dc || dc->Kind == DCKind::Memory) return 0;
  UnregisterObject(hdc);
  gdi_dc::WindowDCDone(*dc);
  return 1;
}

BOOL DeleteDC(HDC hdc) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return FALSE;
  gdi_dc::WindowDCDone(*dc);
  // Done here as well as in the destructor because someone else may still hold the DC, and the
  // bitmap should be free for another DC as soon as the handle is deleted.
  if (dc->S.BitmapObj && dc->S.BitmapObj->SelectedInto == dc.get()) dc->S.BitmapObj->SelectedInto = nullptr;
  for (auto& st : dc->Saved)
    if (st.BitmapObj && st.BitmapObj->SelectedInto == dc.get()) st.BitmapObj->SelectedInto = nullptr;
  return UnregisterObject(hdc) ? TRUE : FALSE;
}

int SaveDC(HDC hdc) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return 0;
  // The copy holds shared pointers to the selected objects, so they survive deletion of their
  // handles until the state is restored. The returned level counts from 1, and the current state
  // stays as it is.
  dc->Saved.push_back(dc->S);
  return static_cast<int>(dc->Saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDC) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || savedDC == 0) return FALSE;
  const int n = static_cast<int>(dc->Saved.size());
  // A positive value names a level and a negative one counts back from the newest: with three
  // states saved, -1 gives 3 + 1 - 1 = 3 and -3 gives 1.
  const int level = savedDC < 0 ? n + 1 + savedDC : savedDC;
  if (level < 1 || level > n) return FALSE;
  BitmapPtr oldBmp = dc->S.BitmapObj;
  dc->S = dc->Saved[static_cast<size_t>(level - 1)];
  // The restored state and all newer ones are dropped: going back to level 2 of 3 leaves only
  // level 1.
  dc->Saved.resize(static_cast<size_t>(level - 1));
  // The back pointers follow the change of bitmap, the old one being released only if it still
  // points here. A stock bitmap is never marked, since several DCs may hold it at the same time.
  if (oldBmp != dc->S.BitmapObj) {
    if (oldBmp && oldBmp->SelectedInto == dc.get()) oldBmp->SelectedInto = nullptr;
    if (dc->S.BitmapObj && !dc->S.BitmapObj->Stock) dc->S.BitmapObj->SelectedInto = dc.get();
  }
  // The restored state can bring another clip region and another bitmap size, and both feed the
  // cached clip.
  dc->InvalidateClip();
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  DCPtr dc = LookupDC(hdc);
  return dc ? dc->DeviceCaps(index) : 0;
}

// ---------------------------------------------------------------- state

#define VELMORA_DC_OR(fail) \
  DCPtr dc = LookupDC(hdc); \
  if (!dc) return fail;

// The colour calls report a bad handle as CLR_INVALID, because 0 is a valid colour (black). The
// setters here return the previous value, so a caller can put it back later.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  VELMORA_DC_OR(CLR_INVALID)
  return std::exchange(dc->S.TextColor, color);
}
COLORREF GetTextColor(HDC hdc) {
  VELMORA_DC_OR(CLR_INVALID)
  return dc->S.TextColor;
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  VELMORA_DC_OR(CLR_INVALID)
  return std::exchange(dc->S.BkColor, color);
}
COLORREF GetBkColor(HDC hdc) {
  VELMORA_DC_OR(CLR_INVALID)
  return dc->S.BkColor;
}
// An unknown mode returns 0 and leaves the state alone. Valid modes are nonzero, so 0 cannot be
// mistaken for a previous mode; the other mode setters below work the same way.
int SetBkMode(HDC hdc, int mode) {
  VELMORA_DC_OR(0)
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return std::exchange(dc->S.BkMode, mode);
}
int GetBkMode(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.BkMode;
}
int SetROP2(HDC hdc, int mode) {
  VELMORA_DC_OR(0)
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  return std::exchange(dc->S.Rop2, mode);
}
int GetROP2(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.Rop2;
}
int SetPolyFillMode(HDC hdc, int mode) {
  VELMORA_DC_OR(0)
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return std::exchange(dc->S.PolyFillMode, mode);
}
int GetPolyFillMode(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.PolyFillMode;
}
int SetStretchBltMode(HDC hdc, int mode) {
  VELMORA_DC_OR(0)
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(dc->S.StretchMode, mode);
}
int GetStretchBltMode(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.StretchMode;
}
int SetArcDirection(HDC hdc, int dir) {
  VELMORA_DC_OR(0)
  if (dir != AD_CLOCKWISE && dir != AD_COUNTERCLOCKWISE) return 0;
  return std::exchange(dc->S.ArcDirection, dir);
}
int GetArcDirection(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.ArcDirection;
}
// The limit is a ratio of miter length to line width, which cannot be below 1. A refused value
// leaves both the state and *old untouched.
BOOL SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old) {
  VELMORA_DC_OR(FALSE)
  if (limit < 1) return FALSE;
  if (old) *old = dc->S.MiterLimit;
  dc->S.MiterLimit = limit;
  return TRUE;
}
BOOL GetMiterLimit(HDC hdc, FLOAT* limit) {
  VELMORA_DC_OR(FALSE)
  if (limit) *limit = dc->S.MiterLimit;
  return TRUE;
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  VELMORA_DC_OR(CLR_INVALID)
  return std::exchange(dc->S.DCBrushColor, color);
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
  VELMORA_DC_OR(CLR_INVALID)
  return std::exchange(dc->S.DCPenColor, color);
}
COLORREF GetDCBrushColor(HDC hdc) {
  VELMORA_DC_OR(CLR_INVALID)
  return dc->S.DCBrushColor;
}
COLORREF GetDCPenColor(HDC hdc) {
  VELMORA_DC_OR(CLR_INVALID)
  return dc->S.DCPenColor;
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.BrushOrg;
  dc->S.BrushOrg = POINT(x, y);
  return TRUE;
}
BOOL GetBrushOrgEx(HDC hdc, POINT* org) {
  VELMORA_DC_OR(FALSE)
  if (org) *org = dc->S.BrushOrg;
  return TRUE;
}
// The old position is read first, because MoveTo is expected to change it. The move goes through
// the virtual member so that a recording DC can take part.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.CurrentPos;
  return dc->MoveTo(x, y) ? TRUE : FALSE;
}
BOOL GetCurrentPositionEx(HDC hdc, POINT* pt) {
  VELMORA_DC_OR(FALSE)
  if (pt) *pt = dc->S.CurrentPos;
  return TRUE;
}

// ---------------------------------------------------------------- coordinates

int SetMapMode(HDC hdc, int mode) {
  VELMORA_DC_OR(0)
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  const int old = dc->S.MapMode;
  // Set before FixExtents, which chooses its case by this field.
  dc->S.MapMode = mode;
  if (mode == MM_ISOTROPIC && old != MM_ISOTROPIC && old != MM_ANISOTROPIC) {
    // Starts from the metric mapping, as a fresh isotropic DC does.
    dc->S.MapMode = MM_LOMETRIC;
    dc->FixExtents();
    dc->S.MapMode = MM_ISOTROPIC;
  } else if (mode == MM_ANISOTROPIC) {
    // Keeps the current extents.
  } else {
    // Reached for the fixed modes and also for MM_ISOTROPIC coming from MM_ANISOTROPIC or from
    // itself; there the existing extents are kept as input and the viewport is shrunk to equal
    // scales.
    dc->FixExtents();
  }
  return old;
}
int GetMapMode(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.MapMode;
}
// The origin and extent setters need no InvalidateClip(), because the clip is held in device
// coordinates and does not move with the mapping.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.WindowOrg;
  dc->S.WindowOrg = POINT(x, y);
  return TRUE;
}
BOOL GetWindowOrgEx(HDC hdc, POINT* pt) {
  VELMORA_DC_OR(FALSE)
  if (pt) *pt = dc->S.WindowOrg;
  return TRUE;
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.ViewportOrg;
  dc->S.ViewportOrg = POINT(x, y);
  return TRUE;
}
BOOL GetViewportOrgEx(HDC hdc, POINT* pt) {
  VELMORA_DC_OR(FALSE)
  if (pt) *pt = dc->S.ViewportOrg;
  return TRUE;
}
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.WindowOrg;
  dc->S.WindowOrg.X += dx;
  dc->S.WindowOrg.Y += dy;
  return TRUE;
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.ViewportOrg;
  dc->S.ViewportOrg.X += dx;
  dc->S.ViewportOrg.Y += dy;
  return TRUE;
}
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.WindowExt;
  // The other modes have fixed extents, so the request is ignored but still succeeds, with *old
  // filled in.
  if (dc->S.MapMode != MM_ISOTROPIC && dc->S.MapMode != MM_ANISOTROPIC) return TRUE;
  // Zero is refused because ToDevice divides by the window extents. *old has already been written
  // by then.
  if (x == 0 || y == 0) return FALSE;
  dc->S.WindowExt = SIZE(x, y);
  dc->FixExtents();
  return TRUE;
}
BOOL GetWindowExtEx(HDC hdc, SIZE* sz) {
  VELMORA_DC_OR(FALSE)
  if (sz) *sz = dc->S.WindowExt;
  return TRUE;
}
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old) {
  VELMORA_DC_OR(FALSE)
  if (old) *old = dc->S.ViewportExt;
  if (dc->S.MapMode != MM_ISOTROPIC && dc->S.MapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) return FALSE;
  dc->S.ViewportExt = SIZE(x, y);
  // In MM_ISOTROPIC this may shrink the size just stored, so GetViewportExtEx can return less than
  // was asked for. The fit uses the current window extents, so callers set those first.
  dc->FixExtents();
  return TRUE;
}
BOOL GetViewportExtEx(HDC hdc, SIZE* sz) {
  VELMORA_DC_OR(FALSE)
  if (sz) *sz = dc->S.ViewportExt;
  return TRUE;
}
BOOL ScaleWindowExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, SIZE* old) {
  VELMORA_DC_OR(FALSE)
  if (xDenom == 0 || yDenom == 0) return FALSE;
  const SIZE e = dc->S.WindowExt;
  // The product is taken in 64 bits and the quotient truncates towards zero: 254 * 3 / 4 gives
  // 190. In the two scalable modes a result of 0, such as 1 * 1 / 2, makes SetWindowExtEx fail.
  return SetWindowExtEx(hdc, static_cast<int>(static_cast<int64_t>(e.cx) * xNum / xDenom),
                        static_cast<int>(static_cast<int64_t>(e.cy) * yNum / yDenom), old);
}
BOOL ScaleViewportExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, SIZE* old) {
  VELMORA_DC_OR(FALSE)
  if (xDenom == 0 || yDenom == 0) return FALSE;
  const SIZE e = dc->S.ViewportExt;
  return SetViewportExtEx(hdc, static_cast<int>(static_cast<int64_t>(e.cx) * xNum / xDenom),
                          static_cast<int>(static_cast<int64_t>(e.cy) * yNum / yDenom), old);
}
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  VELMORA_DC_OR(FALSE)
  if (!pts || count < 0) return FALSE;
  // Converts in place to the DC's own device space; for a window DC, DeviceOrigin is not added, so
  // these are not buffer coordinates.
  for (int i = 0; i < count; ++i) pts[i] = dc->ToDevice(pts[i].X, pts[i].Y);
  return TRUE;
}
BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
  VELMORA_DC_OR(FALSE)
  if (!pts || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    double x, y;
    dc->ToLogical(pts[i].X, pts[i].Y, x, y);
    // Rounds halves upwards as ToDevice does, where a bare cast would pull negative values towards
    // zero.
    pts[i] = POINT(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)));
  }
  return TRUE;
}
int SetGraphicsMode(HDC hdc, int mode) {
  VELMORA_DC_OR(0)
  if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) return 0;
  // ToDevice ignores the world matrix in GM_COMPATIBLE, so a leftover transform would silently
  // stop applying. Callers reset it with MWT_IDENTITY first.
  if (mode == GM_COMPATIBLE) {
    const XFORM& w = dc->S.World;
    // Leaving the advanced mode needs the identity transform.
    if (w.eM11 != 1 || w.eM12 != 0 || w.eM21 != 0 || w.eM22 != 1 || w.eDx != 0 || w.eDy != 0) return 0;
  }
  return std::exchange(dc->S.GraphicsMode, mode);
}
int GetGraphicsMode(HDC hdc) {
  VELMORA_DC_OR(0)
  return dc->S.GraphicsMode;
}
BOOL SetWorldTransform(HDC hdc, const XFORM* xf) {
  VELMORA_DC_OR(FALSE)
  if (!xf || dc->S.GraphicsMode != GM_ADVANCED) return FALSE;
  // A zero determinant would collapse the plane to a line or a point, and ToLogical could not undo
  // it.
  if (static_cast<double>(xf->eM11) * xf->eM22 - static_cast<double>(xf->eM12) * xf->eM21 == 0) return FALSE;
  dc->S.World = *xf;
  return TRUE;
}
BOOL GetWorldTransform(HDC hdc, XFORM* xf) {
  VELMORA_DC_OR(FALSE)
  if (!xf) return FALSE;
  *xf = dc->S.World;
  return TRUE;
}
// The result applies a first and then b. Scaling by 2 and then moving by 10 takes x = 3 to 16; in
// the other order eDx becomes 20 and x = 3 goes to 26.
BOOL CombineTransform(XFORM* out, const XFORM* a, const XFORM* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local so that out may be the same object as a or b.
  XFORM r;
  r.eM11 = a->eM11 * b->eM11 + a->eM12 * b->eM21;
  r.eM12 = a->eM11 * b->eM12 + a->eM12 * b->eM22;
  r.eM21 = a->eM21 * b->eM11 + a->eM22 * b->eM21;
  r.eM22 = a->eM21 * b->eM12 + a->eM22 * b->eM22;
  r.eDx = a->eDx * b->eM11 + a->eDy * b->eM21 + b->eDx;
  r.eDy = a->eDx * b->eM12 + a->eDy * b->eM22 + b->eDy;
  *out = r;
  return TRUE;
}
BOOL ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode) {
  VELMORA_DC_OR(FALSE)
  if (dc->S.GraphicsMode != GM_ADVANCED) return FALSE;
  // The new matrix is stored only after it passes the determinant test, so a failed call leaves
  // the current transform as it was.
  XFORM r;
  switch (mode) {
    case MWT_IDENTITY: r = XFORM(); break;
    case MWT_LEFTMULTIPLY:
      if (!xf) return FALSE;
      // Left multiplication applies xf before the current transform, in logical units; right
      // multiplication below applies it to the current transform's output.
      CombineTransform(&r, xf, &dc->S.World);
      break;
    case MWT_RIGHTMULTIPLY:
      if (!xf) return FALSE;
      CombineTransform(&r, &dc->S.World, xf);
      break;
    default: return FALSE;
  }
  if (static_cast<double>(r.eM11) * r.eM22 - static_cast<double>(r.eM12) * r.eM21 == 0) return FALSE;
  dc->S.World = r;
  return TRUE;
}

#undef VELMORA_DC_OR
