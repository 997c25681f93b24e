// The thumbnail view's painting: background and wall paper, then each
// visible cell from its rendered thumbnail, or rendered once from its stored
// image. Painting also drives loading and releases far-away images.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/iemview.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiRows.h"
#include "platform/winapi/WinScroll.h"
#include "platform/winapi/Windows.h"

std::string IEMFitCaption(TCanvas* C, const std::string& Caption, int32_t Width, uint8_t TruncSide) {
  std::string text = Caption;
  const std::u32string wide = [&] {
    std::u32string w;
    for (size_t i = 0; i < Caption.size();) {
      const unsigned char c = static_cast<unsigned char>(Caption[i]);
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      w.push_back(char32_t(i));  // start of each character in bytes
      i += n;
    }
    return w;
  }();
  const int32_t len = int32_t(wide.size());
  int32_t n = 1;
  while (C->TextWidth(text) > Width && len >= 2) {
    ++n;
    // Stop before the kept part of the caption would be empty.
    if (TruncSide == 1 ? n > len : n >= len) break;
    if (TruncSide == 1)
      text = "..." + Caption.substr(size_t(wide[size_t(n - 1)]));
    else
      text = Caption.substr(0, size_t(wide[size_t(len - n)])) + "...";
  }
  return text;
}

namespace iemview_paint_cpp {

// R cut to the client area of W x H.
TRect ClippedTo(const TRect& R, int32_t W, int32_t H) {
  return TRect(std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, W), std::min(R.Bottom, H));
}

// The smallest rectangle holding A and B.
TRect Union(const TRect& A, const TRect& B) {
  return TRect(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom));
}

// Source drawn at (X, Y) of Dest at its own size or scaled to W x H.
void RenderAt(TIEBitmap* Source, TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, bool Alpha) {
  uint8_t** rows = nullptr;
  int32_t* xt = nullptr;
  int32_t* yt = nullptr;
  Source->RenderToTBitmapEx(Dest, rows, xt, yt, nullptr, X, Y, W, H, 0, 0, Source->Width(), Source->Height(),
                            Alpha && Source->HasAlphaChannel(), false, 255, rfNone, true, iboCopy);
}

// The rows of a 24-bit bitmap, found once: the first row and the distance
// from one row to the next (asking the bitmap for every row costs more
// than the few pixels a frame's side writes there); or the rows of the
// window's 32-bit client pixels, written in place. Writes stay in Clip.
struct PaintRows {
  uint8_t* First = nullptr;
  ptrdiff_t Stride = 0;
  int32_t Width = 0, Height = 0;
  int32_t Bpp = 3;  // bytes per pixel: 3 (B, G, R) or 4 (B, G, R, 0)
  TRect Clip;
  explicit PaintRows(TBitmap* B) : Width(B->Width()), Height(B->Height()) {
    Clip = TRect(0, 0, Width, Height);
    if (Width <= 0 || Height <= 0) return;
    First = static_cast<uint8_t*>(B->ScanLine(0));
    Stride = Height > 1 ? static_cast<uint8_t*>(B->ScanLine(1)) - First : 0;
  }
  PaintRows(uint8_t* First32, ptrdiff_t Stride32, int32_t W, int32_t H, const TRect& Part)
      : First(First32), Stride(Stride32), Width(W), Height(H), Bpp(4) {
    Clip = ClippedTo(Part, W, H);
  }
  uint8_t* Row(int32_t Y) const { return First + Stride * Y; }
};

// An opaque picture of W x H, 24-bit or grey (Grey: a byte a pixel), whose
// row Y (from the top) RowOf gives, copied at (X, Y) into Dest, row by row:
// what RenderAt gives for an opaque picture at its own size. Only Dest's
// rows from Top to Bottom are written.
template <class RowOfPicture>
void CopyRowsAt(RowOfPicture RowOf, int32_t W, int32_t H, const PaintRows& Dest, int32_t X, int32_t Y, int32_t Top,
                int32_t Bottom, bool Grey = false) {
  const int32_t x1 = std::max(X, Dest.Clip.Left), x2 = std::min(X + W, Dest.Clip.Right);
  const int32_t y1 = std::max({Y, Dest.Clip.Top, Top}), y2 = std::min({Y + H, Dest.Clip.Bottom, Bottom});
  if (x1 >= x2 || y1 >= y2) return;
  const int32_t n = x2 - x1;
  if (Grey) {
    for (int32_t y = y1; y < y2; ++y) {
      const uint8_t* s = RowOf(y - Y) + (x1 - X);
      uint8_t* d = Dest.Row(y) + int64_t(x1) * Dest.Bpp;
      if (Dest.Bpp == 4) {
        auto* d32 = reinterpret_cast<uint32_t*>(d);
        for (int32_t i = 0; i < n; ++i) d32[i] = uint32_t(s[i]) * 0x010101u;
      } else {
        for (int32_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
      }
    }
    return;
  }
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* s = RowOf(y - Y) + int64_t(x1 - X) * 3;
    if (Dest.Bpp == 3) {
      std::memcpy(Dest.Row(y) + int64_t(x1) * 3, s, size_t(n) * 3);
      continue;
    }
    gdi::WidenRow24To32(Dest.Row(y) + int64_t(x1) * 4, s, n);
  }
}

// A solid fill of R, clipped to Dest, written row by row: what FillRect
// with a solid brush of Color gives there.
void FillRows(const PaintRows& Dest, const TRect& R, TColor Color) {
  const int32_t x1 = std::max(R.Left, Dest.Clip.Left), x2 = std::min(R.Right, Dest.Clip.Right);
  const int32_t y1 = std::max(R.Top, Dest.Clip.Top), y2 = std::min(R.Bottom, Dest.Clip.Bottom);
  if (x1 >= x2 || y1 >= y2) return;
  const uint32_t rgb = uint32_t(ColorToRGB(Color));
  const uint8_t px[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
  const int32_t bpp = Dest.Bpp;
  uint8_t* first = Dest.Row(y1) + int64_t(x1) * bpp;
  if (bpp == 4) {
    const uint32_t v = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
    std::fill_n(reinterpret_cast<uint32_t*>(first), x2 - x1, v);
  } else {
    for (int32_t x = 0; x < x2 - x1; ++x) std::memcpy(first + int64_t(x) * 3, px, 3);
  }
  const size_t bytes = size_t(x2 - x1) * size_t(bpp);
  for (int32_t y = y1 + 1; y < y2; ++y) std::memcpy(Dest.Row(y) + int64_t(x1) * bpp, first, bytes);
}

// IEDraw3DFrame's lines with a pen one pixel wide, written straight into
// Dest's rows (clipped to it): the top and left sides in TopLeft, the
// bottom and right sides in BottomRight, the top right corner left as it
// was. Frames of no width or height go through the canvas.
void Frame3DRows(TBitmap* Bitmap, const PaintRows& Dest, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor TopLeft,
                 TColor BottomRight) {
  if (X2 <= X1 || Y2 <= Y1 || Bitmap->Canvas()->Pen()->Width() != 1) {
    IEDraw3DFrame(Bitmap->Canvas(), X1, Y1, X2, Y2, TopLeft, BottomRight);
    return;
  }
  // What the canvas keeps of the call: the pen's colour, style and mode.
  TPen* pen = Bitmap->Canvas()->Pen();
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  pen->SetColor(BottomRight);
  FillRows(Dest, TRect(X1, Y1, X2, Y1 + 1), TopLeft);
  FillRows(Dest, TRect(X1, Y1 + 1, X1 + 1, Y2), TopLeft);
  FillRows(Dest, TRect(X1, Y2, X2, Y2 + 1), BottomRight);
  FillRows(Dest, TRect(X2, Y1 + 1, X2 + 1, Y2 + 1), BottomRight);
}

// Fills Area but the cells (parts of it, not overlapping), band by band:
// rows where the same cells lie have their gaps filled together.
void FillAround(const PaintRows& Dest, const TRect& Area, std::vector<TRect>& Cells, TColor Color) {
  if (Cells.empty()) {
    FillRows(Dest, Area, Color);
    return;
  }
  std::vector<int32_t> edges = {Area.Top, Area.Bottom};
  for (const TRect& c : Cells) {
    edges.push_back(c.Top);
    edges.push_back(c.Bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::sort(Cells.begin(), Cells.end(), [](const TRect& a, const TRect& b) { return a.Left < b.Left; });
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    const int32_t y0 = edges[k], y1 = edges[k + 1];
    int32_t x = Area.Left;
    for (const TRect& c : Cells) {
      if (c.Top > y0 || c.Bottom < y1) continue;
      if (c.Left > x) FillRows(Dest, TRect(x, y0, c.Left, y1), Color);
      x = std::max(x, c.Right);
    }
    if (x < Area.Right) FillRows(Dest, TRect(x, y0, Area.Right, y1), Color);
  }
}

// Whether R overlaps any of Areas.
bool Reaches(const TRect& R, const std::vector<TRect>& Areas) {
  return std::any_of(Areas.begin(), Areas.end(), [&](const TRect& a) {
    return R.Left < a.Right && R.Top < a.Bottom && R.Right > a.Left && R.Bottom > a.Top;
  });
}

}  // namespace iemview_paint_cpp

using namespace iemview_paint_cpp;

// The entries whose cells lie in rows that reach into the control, From
// to To (exclusive), found by halving when the cells lie row by row in
// entry order; every entry outside them is out of sight. False when the
// layout is not such a grid.
bool TPictorMView::CellsInSight(int32_t& From, int32_t& To) {
  if (!fCoordsInOrder || fDisplayMode != mdGrid) return false;
  const int32_t count = GetImageCount(), th = fThumbHeight, bottomRow = Height() - 1;
  auto above = [&](int32_t i) {
    const int32_t top = Entry(i)->Y - fViewY;
    return std::max(top, top + th - 1) < 0;
  };
  auto notBelow = [&](int32_t i) {
    const int32_t top = Entry(i)->Y - fViewY;
    return std::min(top, top + th - 1) <= bottomRow;
  };
  // The first index from Lo on where Holds fails (it holds for a run from Lo).
  auto firstFailing = [count](int32_t Lo, auto Holds) {
    int32_t hi = count;
    while (Lo < hi) {
      const int32_t mid = Lo + (hi - Lo) / 2;
      if (Holds(mid))
        Lo = mid + 1;
      else
        hi = mid;
    }
    return Lo;
  };
  From = firstFailing(0, above);
  To = firstFailing(From, notBelow);
  return true;
}

void TPictorMView::Paint() {
  if (fPaintLock != 0 || ClientWidth() == 0 || ClientHeight() == 0) return;
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  // The window keeps what was copied to it: while it holds the frame, only
  // what is out of date is painted and copied, and the rest of the
  // off-screen bitmap is left as it is. A screen that takes a halftone copy
  // of all of it gets all of it painted.
  const bool plainCopy = IEScreenBitsPerPixel > 23 || IERemoteSession;
  bool reuse = plainCopy && fFrameValid && fWindowInSync && FrameReusable() && fFrameViewX == fViewX &&
               fFrameViewY == fViewY && fFrameFocused == Focused();
  if (fOffscreen->Width() != cw || fOffscreen->Height() != ch || fOffscreen->PixelFormat() != ie24RGB) {
    fOffscreen->Allocate(cw, ch, ie24RGB);
    reuse = false;
  }
  TBitmap* vcl = fOffscreen->VclBitmap();
  const TRect u = Canvas()->ClipRect();
  std::vector<TRect> areas;
  if (reuse) {
    areas.swap(fFrameDirty);
    // The window's update rectangle holds every part made out of date here;
    // what it holds beyond them was asked for from outside and is painted too.
    TRect box(cw, ch, 0, 0);
    for (const TRect& a : areas) box = Union(box, a);
    const TRect c = ClippedTo(u, cw, ch);
    if (c.Right > c.Left && c.Bottom > c.Top &&
        (c.Left < box.Left || c.Top < box.Top || c.Right > box.Right || c.Bottom > box.Bottom))
      areas.push_back(c);
  } else {
    areas.push_back(TRect(0, 0, cw, ch));
  }
  // An invalidation while painting (a corrupt entry removed) clears this.
  fFrameValid = true;
  fFrameDirty.clear();
  fFrameViewX = fViewX;
  fFrameViewY = fViewY;
  fFrameFocused = Focused();
  // The window holds the frame and its 32-bit pixels can be written: the
  // parts are painted there, with nothing to copy. A cell whose rendered
  // thumbnail turned out not to be an opaque 24-bit or grey picture was drawn
  // off-screen alone: it is painted off-screen whole and copied below.
  if (reuse && PaintInPlace(vcl, areas, u)) {
    areas.clear();
    for (int32_t i : fInPlaceMissed)
      if (const TIEMImageInfoRec* e = Entry(i)) areas.push_back(ClippedTo(CellDrawnRect(e), cw, ch));
    fInPlaceMissed.clear();
    if (areas.empty()) return;
  }
  PaintArea(vcl, areas);
  // The copy below reaches the window only within the update rectangle: a
  // whole paint copied in full brings the window in line with the frame,
  // one copied in part leaves the rest of the window behind.
  if (!reuse) fWindowInSync = u.Left <= 0 && u.Top <= 0 && u.Right >= cw && u.Bottom >= ch;
  // The screen has 32 bits per pixel: a plain copy, of the painted parts
  // only when the window holds the rest. The paint's clip keeps the copy to
  // the window's update rectangle.
  if (plainCopy) {
    HDC dc = vcl->Canvas()->Handle();
    if (reuse)
      for (const TRect& a : areas)
        BitBlt(Canvas()->Handle(), a.Left, a.Top, a.Right - a.Left, a.Bottom - a.Top, dc, a.Left, a.Top, SRCCOPY);
    else
      BitBlt(Canvas()->Handle(), 0, 0, cw, ch, dc, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(Canvas()->Handle(), HALFTONE);
    StretchBlt(Canvas()->Handle(), 0, 0, cw, ch, vcl->Canvas()->Handle(), 0, 0, cw, ch, SRCCOPY);
  }
}

// Paints Areas (parts of the client, none of them all of it) straight into
// the window's client pixels, each cut to Clip (the paint's update
// rectangle, beyond which a copy would not reach either). Only when every
// cell reaching the parts is drawn by writing rows; false with nothing
// painted otherwise. A pass started again after a removal fills the parts
// anew, and the removal asks for a whole paint. The cells that turned out
// not to be written as rows are left in fInPlaceMissed.
bool TPictorMView::PaintInPlace(TBitmap* Bitmap, const std::vector<TRect>& Areas, const TRect& Clip) {
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (OnDrawProgress || fBackgroundStyle != iebsSolid || ComponentState().Contains(csDesigning) || !HandleAllocated())
    return false;
  ClientPixels px;
  if (!GetClientPixels(Handle(), px) || px.Width != cw || px.Height != ch) return false;
  std::vector<TRect> parts;
  for (const TRect& a : Areas) {
    const TRect p(std::max({a.Left, Clip.Left, 0}), std::max({a.Top, Clip.Top, 0}), std::min({a.Right, Clip.Right, cw}),
                  std::min({a.Bottom, Clip.Bottom, ch}));
    if (p.Left >= p.Right || p.Top >= p.Bottom) continue;
    if (p.Left <= 0 && p.Top <= 0 && p.Right >= cw && p.Bottom >= ch) return false;
    parts.push_back(p);
  }
  if (parts.empty()) return false;
  int32_t from = 0, to = 0;
  if (!CellsInSight(from, to)) return false;
  for (int32_t i = from; i < to; ++i) {
    if (!IsImageVisible(i)) continue;
    TIEMImageInfoRec* e = Entry(i);
    if (Reaches(CellDrawnRect(e), parts) && !CellByRows(e, i, Bitmap)) return false;
  }
  fInPlaceFirst = px.First;
  fInPlaceStride = px.Stride;
  fInPlaceMissed.clear();
  {
    struct Done {
      uint8_t*& first;
      ~Done() { first = nullptr; }
    } done{fInPlaceFirst};
    PaintArea(Bitmap, parts);
  }
  return true;
}

// Whether DrawImage draws the cell by writing rows alone: an unselected
// cell with no captions, frames or border, whose rendered thumbnail is an
// opaque 24-bit or grey picture that fits inside it, whose stored picture
// renders as one, or which waits for a load in the background.
bool TPictorMView::CellByRows(TIEMImageInfoRec* E, int32_t Index, TBitmap* Bitmap) {
  if (!FillThumbnail || fThumbnailsBackgroundStyle != iebsSolid || fThumbnailsInternalBorder ||
      fThumbnailsBorderWidth > 0 || OnBeforeImageDraw || OnBeforeImageDrawEx || OnImageDraw ||
      (ThumbnailsFrame && ThumbnailsFrameSelected))
    return false;
  if ((Index == fSelectedImage || (fEnableMultiSelect && IsSelected(Index))) && fVisibleSelection &&
      fDisplayMode == mdGrid)
    return false;
  if (ShowText && (!E->TopText->Caption.empty() || !E->BottomText->Caption.empty() || !E->InfoText->Caption.empty()))
    return false;
  // The frames of the raised look are written as rows when they have room
  // and the pen is one pixel wide.
  auto frameRows = [&](int32_t W, int32_t H) {
    return fStyle != iemsACD ||
           (W >= 2 && H >= 2 && fThumbWidth >= 2 && fThumbHeight >= 2 && Bitmap->Canvas()->Pen()->Width() == 1);
  };
  const int32_t ah = fThumbHeight - fBottomGap - fUpperGap;
  TIEMLoaderLockGuard lock;
  if (!E->CacheImage && !E->Image) {
    // Not loaded: its background now, its picture once a loader thread
    // has read it (a load on the GUI thread could end in any picture).
    return Index != fSelectedImage && LoadableInBackground(E) && frameRows(2, 2);
  }
  if (!E->CacheImage) {
    // Rendered from the stored picture now: an opaque 24-bit or grey
    // result, with no rounded corners or shadow drawn into it.
    const int32_t sw = fImageList->ImageWidth(E->Image), sh = fImageList->ImageHeight(E->Image);
    const TIEPixelFormat f = fImageList->ImagePixelFormat(E->Image);
    if (sw < 1 || sh < 1 || (f != ie24RGB && f != ie8g && f != ie1g) ||
        (fEnableAlphaChannel && fImageList->GetAlphaBits(E->Image)) || ThumbnailsCornerDivisor > 0 ||
        fSoftShadow.Enabled)
      return false;
    int32_t iw = 0, ih = 0;
    RenderedSize(sw, sh, fThumbWidth, ah, iw, ih);
    return iw > 0 && ih > 0 && frameRows(iw, ih);
  }
  int32_t w = 0, h = 0;
  if (const TKeptThumbnail* k = KeptThumbnail(E)) {
    w = k->Width;
    h = k->Height;
  } else {
    w = fThumbnailCache->ImageWidth(E->CacheImage);
    h = fThumbnailCache->ImageHeight(E->CacheImage);
    const TIEPixelFormat f = fThumbnailCache->ImagePixelFormat(E->CacheImage);
    if (w <= 0 || h <= 0 || (f != ie24RGB && f != ie8g) ||
        !fThumbnailCache->GetImageBits(E->CacheImage) ||
        (fEnableAlphaChannel && fThumbnailCache->GetAlphaBits(E->CacheImage)))
      return false;
  }
  return w <= fThumbWidth && h <= ah && frameRows(w, h);
}

void TPictorMView::RenderedSize(int32_t SW, int32_t SH, int32_t W, int32_t AH, int32_t& IW, int32_t& IH) const {
  IW = SW;
  IH = SH;
  if (StretchSmallImages || SW > W || SH > AH) IEFitSizeInBox(SW, SH, W, AH, IW, IH);
}

void TPictorMView::Invalidate() {
  fFrameValid = false;
  TIEView::Invalidate();
}

// A part of the frame can be painted alone when nothing in it depends on
// the window position (wall paper, patterns) or on the order across cells
// beyond the gaps, and no event draws into it.
bool TPictorMView::FrameReusable() {
  if (fDisplayMode != mdGrid || fPlaying || !FillThumbnail) return false;
  if (fBackgroundStyle != iebsSolid || fThumbnailsBackgroundStyle != iebsSolid) return false;
  if (TGraphic* g = fWallPaper->Graphic(); g && !g->Empty()) return false;
  if (OnBeforeImageDraw || OnBeforeImageDrawEx || OnImageDraw) return false;
  if (ThumbnailsFrame || ThumbnailsFrameSelected || fThumbnailsBorderWidth > 0) return false;
  // Selection frames of neighbours must not reach into each other's cells.
  return FrameMargin() <= std::min(fHorizBorder, fVertBorder);
}

// How far outside its cell a cell draws: its selection frame.
int32_t TPictorMView::FrameMargin() { return std::max({fSelectionWidth, SelectionWidthNoFocus, 0}); }

// What a cell may draw over, in client coordinates: the cell and its
// selection frame.
TRect TPictorMView::CellDrawnRect(const TIEMImageInfoRec* E) {
  const int32_t m = FrameMargin(), l = E->X - fViewX, t = E->Y - fViewY;
  return TRect(l - m, t - m, l + fThumbWidth + m, t + fThumbHeight + m);
}

void TPictorMView::AddFrameDirty(const TRect& R) {
  const TRect r = ClippedTo(R, ClientWidth(), ClientHeight());
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  fFrameDirty.push_back(r);
  // Many small parts (loads finishing all over) become their bounding box.
  if (fFrameDirty.size() > 32) {
    TRect u = fFrameDirty[0];
    for (const TRect& d : fFrameDirty) u = Union(u, d);
    fFrameDirty.assign(1, u);
  }
}

// After the view moved from (OldViewX, OldViewY): the window's pixels move
// with it, and only what came into sight is painted. The window holds the
// frame between paints, so nothing else is moved.
void TPictorMView::MoveFrame(int32_t OldViewX, int32_t OldViewY) {
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  const int32_t dx = OldViewX - fViewX, dy = OldViewY - fViewY;
  // A screen that takes a halftone copy gets all of the frame again.
  if (!fFrameValid || !fWindowInSync || !FrameReusable() || fFrameViewX != OldViewX || fFrameViewY != OldViewY ||
      fOffscreen->Width() != cw || fOffscreen->Height() != ch || std::abs(dx) >= cw || std::abs(dy) >= ch ||
      !HandleAllocated() || !(IEScreenBitsPerPixel > 23 || IERemoteSession)) {
    Invalidate();
    return;
  }
  std::vector<TRect> moved;
  moved.swap(fFrameDirty);
  for (const TRect& d : moved) AddFrameDirty(TRect(d.Left + dx, d.Top + dy, d.Right + dx, d.Bottom + dy));
  // What came into sight, and the width of a selection frame beyond it: a
  // cell that was out of sight had none.
  const int32_t m = FrameMargin();
  if (dy < 0) AddFrameDirty(TRect(0, ch + dy - m, cw, ch));
  if (dy > 0) AddFrameDirty(TRect(0, 0, cw, dy + m));
  if (dx < 0) AddFrameDirty(TRect(cw + dx - m, 0, cw, ch));
  if (dx > 0) AddFrameDirty(TRect(0, 0, dx + m, ch));
  // A selected cell that went out of sight is not painted, but its
  // selection frame may still lie along an edge of the moved frame.
  if (m > 0 && fVisibleSelection && fSelectionStyle != iessACD) {
    auto left = [&](int32_t i) {
      TIEMImageInfoRec* e = Entry(i);
      if (!e || IsImageVisible(i)) return;
      const int32_t l = e->X - OldViewX, t = e->Y - OldViewY;
      if (!IEBoxIntersectsRect(l, t, l + fThumbWidth - 1, t + fThumbHeight - 1, 0, 0, Width() - 1, Height() - 1))
        return;
      AddFrameDirty(CellDrawnRect(e));
    };
    left(fSelectedImage);
    if (fEnableMultiSelect)
      for (int32_t i : fMultiSelected) left(i);
  }
  fFrameViewX = fViewX;
  fFrameViewY = fViewY;
  RECT pending;
  const bool due = GetUpdateRect(Handle(), &pending, FALSE);
  if (dx != 0 || dy != 0) {
    ScrollWindowPixels(Handle(), dx, dy);
    // A part still waiting for its paint (a cell whose load just ended)
    // moved with the pixels: it waits at its new place, and stays as small.
    if (due) {
      ValidateRect(Handle(), nullptr);
      RECT moved(pending.Left + dx, pending.Top + dy, pending.Right + dx, pending.Bottom + dy);
      InvalidateRect(Handle(), &moved, FALSE);
    }
  }
  for (const TRect& d : fFrameDirty) {
    RECT r(d.Left, d.Top, d.Right, d.Bottom);
    InvalidateRect(Handle(), &r, FALSE);
  }
}

// A cell whose picture changed: its part of the kept frame and of the window.
void TPictorMView::InvalidateCell(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e || !fFrameValid || !HandleAllocated()) {
    Invalidate();
    return;
  }
  const TRect r = CellDrawnRect(e);
  if (r.Right <= 0 || r.Bottom <= 0 || r.Left >= ClientWidth() || r.Top >= ClientHeight()) {
    // Out of sight: the paint still runs for the loading it drives.
    RECT none(0, 0, 1, 1);
    InvalidateRect(Handle(), &none, FALSE);
    return;
  }
  AddFrameDirty(r);
  RECT w(r.Left, r.Top, r.Right, r.Bottom);
  InvalidateRect(Handle(), &w, FALSE);
}

void TPictorMView::PaintTo(TBitmap* Bitmap) { PaintArea(Bitmap, {TRect(0, 0, ClientWidth(), ClientHeight())}); }

// Paints the background and the cells that reach into Areas (the whole
// client, or parts when the rest of Bitmap holds a frame that is up to
// date); every visible cell takes part in the loading either way.
void TPictorMView::PaintArea(TBitmap* Bitmap, const std::vector<TRect>& Areas) {
  TCanvas* canvas = Bitmap->Canvas();
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  const bool whole = std::any_of(Areas.begin(), Areas.end(), [&](const TRect& a) {
    return a.Left <= 0 && a.Top <= 0 && a.Right >= cw && a.Bottom >= ch;
  });
  bool gapsOnly = false;  // the background was left out under the cells in sight
  fPaintAreas = whole ? nullptr : &Areas;
  struct AllAreas {
    const std::vector<TRect>*& areas;
    ~AllAreas() { areas = nullptr; }
  } allAreas{fPaintAreas};
  // The rows written for a part: the bitmap's, or the window's in place.
  auto rowsFor = [&](const TRect& Part) {
    return fInPlaceFirst ? PaintRows(fInPlaceFirst, fInPlaceStride, cw, ch, Part) : PaintRows(Bitmap);
  };
  auto reaches = [&](TIEMImageInfoRec* e) { return whole || Reaches(CellDrawnRect(e), Areas); };
  if (whole) {
    IEDrawBackground(ComponentState(), canvas, Bitmap, fBackgroundStyle, Background(), 0, 0, cw, ch, 0, 0, 0, 0,
                     ChessboardSize, ChessboardBrushStyle, GradientEndColor, nullptr, iewoNormal);
  } else if (fBackgroundStyle == iebsSolid && (fInPlaceFirst || Bitmap->PixelFormat() == pf24bit) &&
             !ComponentState().Contains(csDesigning)) {
    // The parts of a solid background, row by row; the brush is left as the
    // drawing of the background leaves it.
    canvas->Brush()->SetColor(Background());
    canvas->Brush()->SetStyle(bsSolid);
    // Every cell in sight is painted whole over its own rectangle (its
    // background is filled): the parts of the background under those cells
    // are not filled first.
    int32_t from = 0, to = 0;
    const bool cellsCover = FrameReusable() && CellsInSight(from, to);
    for (const TRect& a : Areas) {
      std::vector<TRect> cells;
      for (int32_t i = from; cellsCover && i < to; ++i) {
        const TIEMImageInfoRec* e = Entry(i);
        const int32_t l = e->X - fViewX, t = e->Y - fViewY;
        const TRect r(std::max(l, a.Left), std::max(t, a.Top), std::min(l + fThumbWidth, a.Right),
                      std::min(t + fThumbHeight, a.Bottom));
        if (r.Left < r.Right && r.Top < r.Bottom && IsImageVisible(i)) cells.push_back(r);
      }
      FillAround(rowsFor(a), a, cells, Background());
    }
    gapsOnly = cellsCover;
  } else {
    for (const TRect& a : Areas)
      IEDrawBackground(ComponentState(), canvas, Bitmap, fBackgroundStyle, Background(), a.Left, a.Top,
                       a.Right - a.Left, a.Bottom - a.Top, 0, 0, 0, 0, ChessboardSize, ChessboardBrushStyle,
                       GradientEndColor, nullptr, iewoNormal);
  }
  if (TGraphic* g = fWallPaper->Graphic(); whole && g && !g->Empty()) {
    switch (fWallPaperStyle) {
      case iewoNormal: canvas->Draw(0, 0, g); break;
      case iewoStretch: canvas->StretchDraw(TRect(0, 0, cw, ch), g); break;
      case iewoTile:
        if (g->Width() > 0 && g->Height() > 0)
          for (int32_t y = 0; y < ch; y += g->Height())
            for (int32_t x = 0; x < cw; x += g->Width()) canvas->Draw(x, y, g);
        break;
    }
  }
  // The loads of cells out of sight leave the queue once for the whole
  // paint, before the visible cells queue theirs.
  {
    TIEMLoaderLockGuard lock;
    TidyPendingLoads();
    TidyRunningLoaders();
    fLoadsTidied = true;
  }
  struct Untidied {
    bool& flag;
    ~Untidied() { flag = false; }
  } untidied{fLoadsTidied};
  int32_t firstVisible = -1, lastVisible = GetImageCount() - 1;
  bool wasAllDisplayed = true;
  for (bool restart = true, again = false; restart; again = true) {
    restart = false;
    // A pass after an entry went: its cell is background now.
    if (again && gapsOnly)
      for (const TRect& a : Areas) FillRows(rowsFor(a), a, Background());
    const int32_t entries = GetImageCount();
    const int32_t count = fDisplayMode == mdSingle && entries > 0 ? 1 : entries;
    int32_t start = 0;
    if ((fPlaying || fDisplayMode == mdSingle) && entries > 0) start = std::clamp(fPlayPosition, 0, entries - 1);
    wasAllDisplayed = fAllDisplayed;
    fAllDisplayed = true;
    firstVisible = -1;
    lastVisible = entries - 1;
    // Cells laid out row by row in entry order: the entries whose rows lie
    // wholly above or below the control are passed over in one step (they
    // are not visible, and with no progress to report nothing else happens
    // for them); the first one below ends the visible run.
    int32_t from = 0, to = count;
    if (start != 0 || (OnDrawProgress && count > 1) || !CellsInSight(from, to)) {
      from = 0;
      to = count;
    }
    for (int32_t k = from; k < count; ++k) {
      if (k == to) {
        if (firstVisible >= 0 && lastVisible == entries - 1) lastVisible = k - 1;
        break;
      }
      const int32_t i = (start + k) % entries;
      if (OnDrawProgress && count > 1) OnDrawProgress(this, Round(double(k) / count * 100), i);
      if (IsImageVisible(i)) {
        if (firstVisible < 0) firstVisible = i;
        TIEMImageInfoRec* e = Entry(i);
        if (!e->Image && !e->CacheImage) {
          wasAllDisplayed = false;
          if (i == fSelectedImage || ThreadPoolSize == 0 || !QueueImageLoad(i)) {
            if (!LoadImage(i) && fRemoveCorrupted) {
              DeleteImage(i);
              UpdateCoords();
              restart = true;
              break;
            }
          }
        }
        e = Entry(i);
        const bool selected = (i == fSelectedImage || (fEnableMultiSelect && IsSelected(i))) && fVisibleSelection &&
                              fDisplayMode == mdGrid;
        if (!e->Image && !e->CacheImage) fAllDisplayed = false;
        if (reaches(e)) DrawImage(Bitmap, e, i, selected);
      } else if (firstVisible >= 0 && lastVisible == entries - 1) {
        lastVisible = i - 1;
      }
    }
  }
  if (firstVisible >= 0) KeepRowsAround(firstVisible, lastVisible);
  const int32_t entries = GetImageCount();
  if (LookAhead > 0 && ThreadPoolSize > 0 && lastVisible + 1 < entries) {
    const int32_t n = std::min(LookAhead, entries - 1 - lastVisible);
    std::vector<int32_t> ahead;
    for (int32_t i = lastVisible + 1; i <= lastVisible + n; ++i) {
      TIEMImageInfoRec* e = Entry(i);
      if (!e->Image && !e->CacheImage) ahead.push_back(i);
    }
    {
      TIEMLoaderLockGuard lock;
      fLookAhead = ahead;
      TidyPendingLoads();
      TidyRunningLoaders();
    }
    for (int32_t i : ahead) QueueImageLoad(i);
  }
  if (KeepInvisibleImages >= 0 && firstVisible >= 0) {
    const int32_t keep = std::max(LookAhead, KeepInvisibleImages);
    // Only entries that hold a stored image can give one up; in entry order.
    std::vector<int32_t> far;
    for (const TIEMImageInfoRec* e : fStoredEntries)
      if (e->Position < firstVisible - keep || e->Position > lastVisible + keep) far.push_back(e->Position);
    std::sort(far.begin(), far.end());
    for (int32_t i : far) {
      TIEMImageInfoRec* e = Entry(i);
      if (e && e->Image && CanReloadImage(i) && i != fSelectedImage) DropStoredImage(e);
    }
  }
  if (OnDrawProgress && entries > 1) OnDrawProgress(this, 100, 0);
  fLastPaint = std::chrono::steady_clock::now().time_since_epoch().count();
  if (fAllDisplayed && !wasAllDisplayed && OnAllDisplayed) OnAllDisplayed(this);
}

namespace iemview_paint_cpp {
// Rows of cells kept in memory above and below the rows in sight, and how
// many thumbnails one idle read copies at most.
constexpr int32_t kKeptRows = 2;
constexpr int32_t kKeptPerRead = 64;
}  // namespace iemview_paint_cpp

// After a paint: the copies of the entries outside the rows in sight and
// their neighbours go; when any of these has a rendered thumbnail without a
// copy, the loader thread is asked to have them read.
void TPictorMView::KeepRowsAround(int32_t FirstVisible, int32_t LastVisible) {
  const int32_t entries = GetImageCount();
  if (fDisplayMode != mdGrid || !EnableImageCaching || entries == 0) {
    fKept.clear();
    fKeptChecked = false;
    fKeepLast = fKeepFirst - 1;
    return;
  }
  const int32_t margin = kKeptRows * std::max(Columns(), 1);
  const int32_t first = std::max(FirstVisible - margin, 0), last = std::min(LastVisible + margin, entries - 1);
  // With the entries as they were when the range was last set, every copy
  // lies in that range: only the entries leaving it are looked at.
  const bool same = fKeptGeneration == fEntriesGeneration && fKeepFirst <= fKeepLast;
  const int32_t oldFirst = fKeepFirst, oldLast = fKeepLast;
  if (same) {
    if (!fKept.empty())
      for (int32_t i = oldFirst; i <= oldLast; ++i)
        if (i < first || i > last) fKept.erase(Entry(i)->Serial);
  } else {
    for (auto it = fKept.begin(); it != fKept.end();) {
      const int32_t i = IndexOfSerial(it->first);
      if (i < first || i > last)
        it = fKept.erase(it);
      else
        ++it;
    }
  }
  fKeepFirst = first;
  fKeepLast = last;
  fKeptGeneration = fEntriesGeneration;
  // A read asked for covers the whole range when it runs.
  if (fKeepRequested) return;
  // The entries that were in the range already had their copies.
  const bool onlyNew = same && fKeptChecked;
  fKeptChecked = true;
  for (int32_t i = first; i <= last; ++i) {
    if (onlyNew && i >= oldFirst && i <= oldLast) {
      i = oldLast;
      continue;
    }
    const TIEMImageInfoRec* e = Entry(i);
    if (e->CacheImage && !KeptThumbnail(e)) {
      fKeepRequested = true;
      WakeStarter();
      return;
    }
  }
}

// On the GUI thread while it is idle: copies the rendered thumbnails that
// are opaque 24-bit pictures, of the rows next to those in sight first.
void TPictorMView::ReadKeptThumbnails() {
  if (fDestroying) return;
  // Input that waits for the GUI thread (a wheel notch, a key) and a paint
  // since the read was asked for come first: the copies are read at the
  // next quiet moment.
  MSG input;
  if (UntilQuiet().count() > 0 || PeekMessage(&input, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) ||
      PeekMessage(&input, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) {
    fKeepRequested = true;
    WakeStarter();
    return;
  }
  const int32_t entries = GetImageCount();
  const int32_t first = std::max(fKeepFirst, 0), last = std::min(fKeepLast, entries - 1);
  std::vector<int32_t> order;
  for (int32_t i = last; i >= first; --i)
    if (!IsImageVisible(i)) order.push_back(i);
  for (int32_t i = first; i <= last; ++i)
    if (IsImageVisible(i)) order.push_back(i);
  int32_t read = 0;
  TIEMLoaderLockGuard lock;
  for (int32_t i : order) {
    TIEMImageInfoRec* e = Entry(i);
    if (!e->CacheImage || KeptThumbnail(e)) continue;
    if (read == kKeptPerRead) {
      // The rest in a later idle moment.
      fKeepRequested = true;
      WakeStarter();
      return;
    }
    ++read;
    TIEVirtualImage* t = e->CacheImage;
    const int32_t w = fThumbnailCache->ImageWidth(t), h = fThumbnailCache->ImageHeight(t);
    if (w <= 0 || h <= 0 || fThumbnailCache->ImagePixelFormat(t) != ie24RGB ||
        fThumbnailCache->IndexOfCheckedOut(t) >= 0)
      continue;
    const auto* bits = static_cast<const uint8_t*>(fThumbnailCache->GetImageBits(t));
    if (!bits || fThumbnailCache->GetAlphaBits(t)) continue;
    TKeptThumbnail& k = fKept[e->Serial];
    k.Handle = t;
    k.Width = w;
    k.Height = h;
    k.Rows.assign(bits, bits + size_t(h) * size_t(IEBitmapRowLen(w, 24, 32)));
  }
}

const TPictorMView::TKeptThumbnail* TPictorMView::KeptThumbnail(const TIEMImageInfoRec* E) const {
  const auto it = fKept.find(E->Serial);
  return it != fKept.end() && it->second.Handle == E->CacheImage ? &it->second : nullptr;
}

void TPictorMView::DrawImage(TBitmap* Bitmap, TIEMImageInfoRec* Entry, int32_t Index, bool DrawSelected) {
  TIEMLoaderLockGuard lock;
  TCanvas* canvas = Bitmap->Canvas();
  const int32_t upper = fUpperGap, bottom = fBottomGap;
  int32_t w = fThumbWidth, h = fThumbHeight;
  int32_t left = Entry->X - fViewX, top = Entry->Y - fViewY;
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, Index, left, top, canvas);
  const bool frames = ThumbnailsFrame && ThumbnailsFrameSelected;
  if (frames) {
    TIEBitmap* f = Index == fSelectedImage ? ThumbnailsFrameSelected.get() : ThumbnailsFrame.get();
    RenderAt(f, Bitmap, left, top, w, h, true);
    w = ThumbnailsFrameRect.Right - ThumbnailsFrameRect.Left;
    h = ThumbnailsFrameRect.Bottom - ThumbnailsFrameRect.Top;
    left += ThumbnailsFrameRect.Left;
    top += ThumbnailsFrameRect.Top;
  }
  if (OnBeforeImageDrawEx) {
    TRect r(0, 0, w, h);
    OnBeforeImageDrawEx(this, Index, left, top, Bitmap, r);
    w = r.Right - r.Left;
    h = r.Bottom - r.Top;
    left += r.Left;
    top += r.Top;
  }
  // The rows the cell's own pixels are written to: the 24-bit bitmap's, or
  // in place, the window's within each part painted that the cell reaches
  // (nothing outside those parts is written).
  std::vector<PaintRows> rows;
  if (fInPlaceFirst) {
    const int32_t cl = Entry->X - fViewX, ct = Entry->Y - fViewY;
    for (const TRect& a : *fPaintAreas)
      if (a.Left < cl + fThumbWidth && a.Right > cl && a.Top < ct + fThumbHeight && a.Bottom > ct)
        rows.emplace_back(fInPlaceFirst, fInPlaceStride, ClientWidth(), ClientHeight(), a);
  } else if (Bitmap->PixelFormat() == pf24bit) {
    rows.emplace_back(Bitmap);
  }
  int32_t th = 0;
  if (ShowText && !Entry->BottomText->Caption.empty()) {
    canvas->Font()->Assign(Entry->BottomText->Font.get());
    th = canvas->TextHeight(Entry->BottomText->Caption);
  }
  const int32_t ah = h - bottom - upper - th;
  TColor c;
  if (DrawSelected && fSelectionStyle == iessACD)
    c = clHighlight;
  else if (fDrawImageBackground)
    c = Entry->Background;
  else
    c = ThumbnailsBackground;
  // A stored thumbnail's pixels, and whether it is an opaque 24-bit or grey
  // one that fits the cell: copied row by row, it covers all the cell but the
  // margins, which are filled after it, so the cell is not filled first.
  void* cacheBits = nullptr;
  void* cacheAlpha = nullptr;
  bool cacheRows = false, covered = false, cacheGrey = false;
  // A copy kept in memory is of an opaque 24-bit thumbnail of its size.
  const TKeptThumbnail* kept = Entry->CacheImage ? KeptThumbnail(Entry) : nullptr;
  int32_t cacheW = 0, cacheH = 0;
  if (Entry->CacheImage) {
    cacheW = kept ? kept->Width : fThumbnailCache->ImageWidth(Entry->CacheImage);
    cacheH = kept ? kept->Height : fThumbnailCache->ImageHeight(Entry->CacheImage);
    if (kept)
      cacheBits = const_cast<uint8_t*>(kept->Rows.data());
    else
      cacheBits = cacheW > 0 && cacheH > 0 ? fThumbnailCache->GetImageBits(Entry->CacheImage) : nullptr;
    cacheAlpha = cacheBits && !kept && fEnableAlphaChannel ? fThumbnailCache->GetAlphaBits(Entry->CacheImage) : nullptr;
    // Grey ones are widened straight into the window's pixels.
    cacheGrey = fInPlaceFirst && !kept && fThumbnailCache->ImagePixelFormat(Entry->CacheImage) == ie8g;
    cacheRows = cacheBits && !cacheAlpha &&
                (kept || cacheGrey || fThumbnailCache->ImagePixelFormat(Entry->CacheImage) == ie24RGB) &&
                !rows.empty();
    covered = cacheRows && FillThumbnail && fThumbnailsBackgroundStyle == iebsSolid && cacheW <= w && cacheH <= ah;
  }
  if (FillThumbnail && !covered) {
    if (fInPlaceFirst && fThumbnailsBackgroundStyle == iebsSolid) {
      for (const PaintRows& r : rows) FillRows(r, TRect(left, top, left + w, top + h), c);
    } else {
      IEDrawBackground(ComponentState(), canvas, Bitmap, fThumbnailsBackgroundStyle, c, left, top, w, h, 0, 0, 0, 0,
                       ChessboardSize, ChessboardBrushStyle, GradientEndColor, nullptr, iewoNormal);
    }
  }
  int32_t x = left, y = top, iw = 0, ih = 0;
  const int32_t radius = ThumbnailsCornerDivisor > 0 ? std::min(w, h) / ThumbnailsCornerDivisor : 0;
  if (Entry->Image && !Entry->CacheImage) {
    const int32_t sw = fImageList->ImageWidth(Entry->Image), sh = fImageList->ImageHeight(Entry->Image);
    RenderedSize(sw, sh, w, ah, iw, ih);
    x = left + std::abs(w - iw) / 2;
    y = top + std::abs(ah - ih) / 2 + upper;
    void* bits = sw >= 1 && sh >= 1 ? fImageList->GetImageBits(Entry->Image) : nullptr;
    if (bits && iw > 0 && ih > 0) {
      const TIEPixelFormat f = fImageList->ImagePixelFormat(Entry->Image);
      TIEBitmap source;
      source.EncapsulateMemory(bits, sw, sh, f, true);
      const auto& palette = fImageList->ImagePalette(Entry->Image);
      for (size_t p = 0; p < palette.size() && int32_t(p) < source.PaletteLength(); ++p)
        source.SetPaletteEntry(int32_t(p), palette[p]);
      if (void* alpha = fImageList->GetAlphaBits(Entry->Image)) {
        source.AlphaChannel()->EncapsulateMemory(alpha, sw, sh, ie8g, true);
        source.AlphaChannel()->Full = false;
      }
      TIEBitmap result;
      result.MinFileSize = INT64_MAX;
      const bool reduce1 = f == ie1g && (iw < sw || ih < sh);
      result.Allocate(iw, ih, reduce1 ? ie24RGB : f);
      IEResampleBitmap(&source, &result, reduce1 ? rfFastLinear : ThumbnailDisplayFilter, nullptr, nullptr);
      if (radius > 0) IERoundCorners(&result, radius, radius);
      if (fSoftShadow.Enabled) {
        TIEBitmap shadowed;
        shadowed.Assign(&result);
        if (shadowed.PixelFormat() != ie24RGB) shadowed.SetPixelFormat(ie24RGB);
        IEAddSoftShadow(&shadowed, fSoftShadow.OffsetX, fSoftShadow.OffsetY, fSoftShadow.Radius, true,
                        TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
        result.Allocate(iw, ih, ie24RGB);
        IEResampleBitmap(&shadowed, &result, rfTriangle, nullptr, nullptr);
        const double rx = double(iw) / shadowed.Width(), ry = double(ih) / shadowed.Height();
        const int32_t ox = (shadowed.Width() - iw) / 2, oy = (shadowed.Height() - ih) / 2;
        Entry->ImageRect = TRect(Round(ox * rx), Round(oy * ry), Round((iw + ox) * rx) + 1, Round((ih + oy) * ry) + 1);
      } else {
        Entry->ImageRect = TRect(0, 0, iw, ih);
      }
      const bool grey = result.PixelFormat() == ie8g;
      if (fInPlaceFirst && (grey || result.PixelFormat() == ie24RGB) &&
          !(fEnableAlphaChannel && result.HasAlphaChannel())) {
        for (const PaintRows& r : rows)
          CopyRowsAt([&](int32_t Y) { return static_cast<const uint8_t*>(result.Scanline(Y)); }, iw, ih, r, x, y, y,
                     y + ih, grey);
      } else {
        RenderAt(&result, Bitmap, x, y, iw, ih, fEnableAlphaChannel);
        if (fInPlaceFirst) fInPlaceMissed.push_back(Index);
      }
      if (EnableImageCaching) {
        if (fKept.erase(Entry->Serial)) fKeptChecked = false;
        Entry->CacheImage = fThumbnailCache->AddBitmap(&result);
        fThumbnailCache->SetImageOriginalWidth(Entry->CacheImage, fImageList->GetImageOriginalWidth(Entry->Image));
        fThumbnailCache->SetImageOriginalHeight(Entry->CacheImage, fImageList->GetImageOriginalHeight(Entry->Image));
      }
    }
  } else if (Entry->CacheImage) {
    iw = cacheW;
    ih = cacheH;
    x = left + std::abs(w - iw) / 2;
    y = top + std::abs(ah - ih) / 2 + upper;
    void* bits = cacheBits;
    void* alpha = cacheAlpha;
    if (cacheRows) {
      // A paint of parts of the frame needs the rows of the thumbnail that
      // lie in those parts only (a notch's strip often just touches the
      // row of cells above it).
      int32_t top = y, bottom = y + ih;
      if (fPaintAreas) {
        top = y + ih;
        bottom = y;
        for (const TRect& a : *fPaintAreas)
          if (a.Left < x + iw && a.Right > x && a.Top < y + ih && a.Bottom > y) {
            top = std::min(top, std::max(a.Top, y));
            bottom = std::max(bottom, std::min(a.Bottom, y + ih));
          }
      }
      const auto* first = static_cast<const uint8_t*>(bits);
      const int64_t rowLen = IEBitmapRowLen(iw, cacheGrey ? 8 : 24, 32);
      // Stored bottom row first.
      auto rowOf = [&](int32_t Y) { return first + int64_t(ih - 1 - Y) * rowLen; };
      for (const PaintRows& r : rows) CopyRowsAt(rowOf, iw, ih, r, x, y, top, bottom, cacheGrey);
    } else if (bits) {
      TIEBitmap source;
      source.EncapsulateMemory(bits, iw, ih, fThumbnailCache->ImagePixelFormat(Entry->CacheImage), true);
      const auto& palette = fThumbnailCache->ImagePalette(Entry->CacheImage);
      for (size_t p = 0; p < palette.size() && int32_t(p) < source.PaletteLength(); ++p)
        source.SetPaletteEntry(int32_t(p), palette[p]);
      if (alpha) {
        source.AlphaChannel()->EncapsulateMemory(alpha, iw, ih, ie8g, true);
        source.AlphaChannel()->Full = false;
      }
      RenderAt(&source, Bitmap, x, y, iw, ih, true);
    }
  }
  if (Entry->Image || Entry->CacheImage) {
    if (fThumbnailsInternalBorder) {
      canvas->Pen()->SetStyle(psSolid);
      canvas->Pen()->SetWidth(1);
      canvas->Pen()->SetColor(fThumbnailsInternalBorderColor);
      canvas->Brush()->SetStyle(bsClear);
      canvas->Rectangle(x + Entry->ImageRect.Left, y + Entry->ImageRect.Top, x + Entry->ImageRect.Right,
                        y + Entry->ImageRect.Bottom);
    }
    if (FillThumbnail) {
      canvas->Brush()->SetStyle(bsSolid);
      canvas->Brush()->SetColor(c);
      const TRect bands[] = {TRect(left, top, x, top + h), TRect(x + iw, top, left + w, top + h),
                             TRect(x, top, x + iw, y), TRect(x, y + ih, x + iw, top + h)};
      if (!rows.empty()) {
        for (const PaintRows& r : rows)
          for (const TRect& b : bands) FillRows(r, b, c);
      } else {
        for (const TRect& b : bands) canvas->FillRect(b);
      }
    }
  }
  int32_t infoHeight = 0;
  if (ShowText) DrawCaptions(canvas, Entry, left, top, w, h, bottom, th, DrawSelected, c, infoHeight);
  if (fStyle == iemsACD) {
    // Straight into the pixels of a 24-bit bitmap, else through the canvas.
    auto frame = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor TopLeft, TColor BottomRight) {
      if (!rows.empty())
        for (const PaintRows& r : rows) Frame3DRows(Bitmap, r, X1, Y1, X2, Y2, TopLeft, BottomRight);
      else
        IEDraw3DFrame(canvas, X1, Y1, X2, Y2, TopLeft, BottomRight);
    };
    if (iw > 0 && ih > 0) frame(x, y, x + iw - 1, y + ih - 1, TColor(0x808080), clWhite);
    if (upper + bottom > 0 || (ShowText && !Entry->BottomText->Caption.empty()))
      frame(left, top, left + w - 1, top + h - infoHeight - 1, clWhite, clBlack);
    if (ShowText && !Entry->InfoText->Caption.empty())
      frame(left, top + h - infoHeight + 2, left + w - 1, top + h - 1, TColor(0x808080), clWhite);
  }
  if (OnImageDraw) OnImageDraw(this, Index, left, top, canvas);
  if (fThumbnailsBorderWidth > 0) {
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetColor(fThumbnailsBorderColor);
    canvas->Brush()->SetStyle(bsClear);
    for (int32_t i = 1; i <= fThumbnailsBorderWidth; ++i) {
      if (radius > 0)
        canvas->RoundRect(left - i, top - i, left + w + i, top + h + i, radius, radius);
      else
        canvas->Rectangle(left - i, top - i, left + w + i, top + h + i);
    }
  }
  if (DrawSelected && fSelectionStyle != iessACD && !OnBeforeImageDrawEx && !frames) {
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetColor(fSelectionColor);
    canvas->Brush()->SetStyle(bsClear);
    const int32_t n = Focused() ? fSelectionWidth : SelectionWidthNoFocus;
    for (int32_t i = 1; i <= n; ++i) canvas->Rectangle(left - i, top - i, left + w + i, top + h + i);
  }
}

void TPictorMView::DrawCaptions(TCanvas* Canvas, TIEMImageInfoRec* E, int32_t Left, int32_t Top, int32_t W,
                                int32_t H, int32_t Bottom, int32_t TH, bool DrawSelected, TColor C, int32_t& IH) {
  (void)C;
  auto prepare = [&](TIEMText* t) {
    Canvas->Font()->Assign(t->Font.get());
    Canvas->Brush()->SetStyle(t->BackgroundStyle);
    if (DrawSelected && fSelectionStyle == iessACD) {
      Canvas->Font()->SetColor(clHighlightText);
      if (t->BackgroundStyle != bsClear) Canvas->Brush()->SetColor(clHighlight);
    } else if (t->BackgroundStyle != bsClear) {
      Canvas->Brush()->SetColor(t->BackgroundColor);
    }
    return IEMFitCaption(Canvas, t->Caption, W, t->TruncSide);
  };
  if (!E->TopText->Caption.empty()) {
    const std::string text = prepare(E->TopText.get());
    const int32_t height = Canvas->TextHeight(text);
    if (fStyle == iemsFlat && E->TopText->BackgroundStyle != bsSolid)
      Canvas->FillRect(TRect(Left, Top, Left + W, Top + height));
    Canvas->TextOut(Left + (W - Canvas->TextWidth(text)) / 2, Top, text);
  }
  if (!E->BottomText->Caption.empty()) {
    const std::string text = prepare(E->BottomText.get());
    if (fStyle == iemsFlat && E->BottomText->BackgroundStyle == bsSolid)
      Canvas->FillRect(TRect(Left, Top + H - Bottom - TH, Left + W, Top + H - Bottom));
    Canvas->TextOut(Left + (W - Canvas->TextWidth(text)) / 2, Top + H - Bottom - TH, text);
  }
  IH = 0;
  if (!E->InfoText->Caption.empty()) {
    const std::string text = prepare(E->InfoText.get());
    IH = Canvas->TextHeight(text);
    if (E->InfoText->BackgroundStyle == bsSolid) Canvas->FillRect(TRect(Left, Top + H - IH - 1, Left + W, Top + H));
    Canvas->TextOut(Left + (W - (Canvas->TextWidth(text) + 2)) / 2 + 1, Top + H - IH - 1, text);
    IH += 3;
  }
}
