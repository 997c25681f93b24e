// Drawing the vector objects: onto the view's back buffer, zoomed and
// scrolled like the image, or into an image in bitmap coordinates. Objects
// are drawn directly with a canvas, or (alpha object drawing) first into a
// work bitmap whose alpha plane receives each object's transparency and
// shadow, and then composited.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinGdi.h"

namespace ievect_draw_cpp {

// Runs a clean-up when the scope ends, however it ends.
template <class F>
struct AtScopeEnd {
  F Fn;
  ~AtScopeEnd() { Fn(); }
};
template <class F>
AtScopeEnd(F) -> AtScopeEnd<F>;

HFONT CreateObjFont(const LOGFONT& Font) { return CreateFontIndirect(&Font); }

// Selects a font made from Font into the canvas, in PenColor.
void SelectObjFont(TCanvas* C, const LOGFONT& Font, TColor Color) {
  C->Font()->SetHandle(CreateObjFont(Font));
  C->Font()->SetColor(Color);
}

// The part of the destination image under a box, copied into the work
// bitmap at Scale times its size, so that a highlighter sees the image.
void CopyUnderBox(TBitmap* Dest, TIEBitmap* Work, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Scale) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  X1 = std::max(X1, 0), Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Work->Width()), Y2 = std::min(Y2, Work->Height());
  for (int32_t y = Y1; y < Y2; ++y) {
    const int32_t sy = y / Scale;
    if (sy >= Dest->Height()) break;
    const auto* src = static_cast<const uint8_t*>(Dest->ScanLine(sy));
    auto* dst = static_cast<uint8_t*>(Work->Scanline(y));
    for (int32_t x = X1; x < X2; ++x) {
      const int32_t sx = x / Scale;
      if (sx >= Dest->Width()) break;
      std::copy_n(src + sx * 3, 3, dst + x * 3);
    }
  }
}

// At twice the size, a coordinate X of the drawing becomes the work pixel
// 2X, and the reduction makes work pixels 2X and 2X+1 pixel X. A stroke runs
// through the middle of the pixel its points name, so a pen two work pixels
// wide through work pixel 2X covers 2X-1 and 2X: half of pixel X-1 and half
// of pixel X. Strokes are therefore drawn with the canvas moved by one work
// pixel, which puts such a pen on 2X and 2X+1, exactly pixel X, where drawing
// without antialiasing puts it. Ellipses and arcs are laid out on the whole
// pixels of their box, which the reduction already maps onto the box's
// pixels, and texts keep the place of their box.
bool StrokedAt2x(TIEVObjectKind Kind) {
  return Kind == iekLINE || Kind == iekLINELABEL || Kind == iekBOX || Kind == iekPOLYLINE;
}

class TCentredAt2x {
 public:
  TCentredAt2x(TBitmap* B, int32_t Scale, TIEVObjectKind Kind) {
    if (Scale != 2 || !StrokedAt2x(Kind)) return;
    dc_ = B->Canvas()->Handle();
    SetViewportOrgEx(dc_, 1, 1, &old_);
  }
  ~TCentredAt2x() {
    if (dc_) SetViewportOrgEx(dc_, old_.X, old_.Y, nullptr);
  }
  TCentredAt2x(const TCentredAt2x&) = delete;
  TCentredAt2x& operator=(const TCentredAt2x&) = delete;

 private:
  HDC dc_{};
  POINT old_{};
};

// Whether the colour drawing of the object writes every pixel its alpha
// drawing marks: shapes drawn without antialiasing put the same pixels in
// both planes, so the colour under them needs no preparing (the reduction
// weighs colours by alpha, and pixels left at alpha 0 count for nothing).
// Texts blend their glyphs' edges into what lies under them, a highlighter
// ANDs with it, pictures blend too, and a shadow spreads beyond the object;
// those get the pen colour under them first.
bool PaintsEveryPixelItsAlphaMarks(const TIEVObjectRec& o) {
  if (o.SoftShadow && o.SoftShadow->Enabled) return false;
  switch (o.Kind) {
    case iekLINE:
    case iekELLIPSE:
    case iekARC:
    case iekPOLYLINE: return true;
    case iekBOX: return !o.BoxHighlight;
    default: return false;
  }
}

// Whether the object draws nothing but its pen and brush, each in its
// colour and without blending: its drawing into the alpha plane with the
// pen and the brush as two indices says every work pixel's colour too.
bool DrawnInPenAndBrushAlone(const TIEVObjectRec& o) {
  if (!PaintsEveryPixelItsAlphaMarks(o)) return false;
  const bool pen = o.PenStyle == psSolid, brush = o.BrushStyle == bsSolid;
  if (!pen && o.PenStyle != psClear) return false;
  if (!brush && o.BrushStyle != bsClear) return false;
  // Colours named by the system or a palette are left to the colour plane.
  const auto plain = [](TColor C) { return (uint32_t(C) >> 24) == 0; };
  return (!pen || plain(o.PenColor)) && (!brush || plain(o.BrushColor));
}

// The indices of the pen and the brush in the alpha plane of an object
// drawn in indices.
constexpr uint8_t kPenIndex = 1, kBrushIndex = 2;

// The palette-relative grey V, which lands on the index V of the alpha
// plane's grey palette.
TColor PaletteGrey(uint8_t V) { return TColor(0x02000000 + V + V * 256 + V * 65536); }

// Sets the alpha plane to 0 over Dirty less Cleared (which already is).
void ClearAlphaOutside(TIEBitmap* Alpha, const TRect& Dirty, const TRect& Cleared) {
  const auto clear = [Alpha](int32_t L, int32_t T, int32_t R, int32_t B) {
    for (int32_t y = T; y <= B && L <= R; ++y)
      std::memset(static_cast<uint8_t*>(Alpha->Scanline(y)) + L, 0, size_t(R - L + 1));
  };
  if (Dirty.Left > Dirty.Right || Dirty.Top > Dirty.Bottom) return;
  if (Cleared.Left > Cleared.Right || Cleared.Top > Cleared.Bottom) {
    clear(Dirty.Left, Dirty.Top, Dirty.Right, Dirty.Bottom);
    return;
  }
  clear(Dirty.Left, Dirty.Top, Dirty.Right, std::min(Dirty.Bottom, Cleared.Top - 1));
  clear(Dirty.Left, std::max(Dirty.Top, Cleared.Bottom + 1), Dirty.Right, Dirty.Bottom);
  const int32_t t = std::max(Dirty.Top, Cleared.Top), b = std::min(Dirty.Bottom, Cleared.Bottom);
  clear(Dirty.Left, t, std::min(Dirty.Right, Cleared.Left - 1), b);
  clear(std::max(Dirty.Left, Cleared.Right + 1), t, Dirty.Right, b);
}

}  // namespace ievect_draw_cpp

using namespace ievect_draw_cpp;

// ---------------------------------------------------------------------------
// Helpers

void IEPolyLine2(TCanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // A polygon of two equal points is empty: a single point is a step of one
  // pixel, which draws just that pixel (or the pen's dot).
  if (X1 == X2 && Y1 == Y2) {
    Canvas->MoveTo(X1, Y1);
    Canvas->LineTo(X1 + 1, Y1);
    return;
  }
  Canvas->Polygon({TPoint(X1, Y1), TPoint(X2, Y2)});
}

void IEHighlightRect(TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  X1 = std::max(X1, 0), Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap->Width() - 1), Y2 = std::min(Y2, Bitmap->Height() - 1);
  const TIEColorTripleRec c = IETColorToTriple(Color);
  const bool grey = Bitmap->PixelFormat() == pf8bit;
  for (int32_t y = Y1; y <= Y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = X1; x <= X2; ++x) {
      if (grey) {
        row[x] = c.rgbtRed;
      } else {
        row[x * 3] &= c.rgbtBlue;
        row[x * 3 + 1] &= c.rgbtGreen;
        row[x * 3 + 2] &= c.rgbtRed;
      }
    }
  }
}

namespace ievect_draw_cpp {

// The outline of N nested rectangles; Put(x, y) writes one pixel inside the
// bitmap's Width x Height.
template <class PutFn>
void FrameOutline(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t N, int32_t Width, int32_t Height,
                  PutFn Put) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  auto put = [&](int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < Width && y < Height) Put(x, y);
  };
  for (int32_t i = 0; i < N; ++i) {
    const int32_t l = X1 + i, t = Y1 + i, r = X2 - i, b = Y2 - i;
    if (l > r || t > b) break;
    for (int32_t x = l; x <= r; ++x) put(x, t), put(x, b);
    for (int32_t y = t; y <= b; ++y) put(l, y), put(r, y);
  }
}

// Fills, with the canvas's brush, the pixels whose centres lie inside the
// triangle T through the centres of the pixels its points name (edges
// included), row by row within the canvas's clip.
void FillTriangleByCentres(TCanvas* C, const std::vector<TPoint>& T) {
  RECT clip;
  if (GetClipBox(C->Handle(), &clip) == ERROR) return;
  const int32_t top = std::max(std::min({T[0].Y, T[1].Y, T[2].Y}), int32_t(clip.Top));
  const int32_t bottom = std::min(std::max({T[0].Y, T[1].Y, T[2].Y}), int32_t(clip.Bottom) - 1);
  for (int32_t y = top; y <= bottom; ++y) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (size_t k = 0; k < 3; ++k) {
      const TPoint a = T[k], b = T[(k + 1) % 3];
      if (y < std::min(a.Y, b.Y) || y > std::max(a.Y, b.Y)) continue;
      if (a.Y == b.Y) {
        lo = std::min({lo, double(a.X), double(b.X)}), hi = std::max({hi, double(a.X), double(b.X)});
        continue;
      }
      const double x = a.X + (double(y) - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y);
      lo = std::min(lo, x), hi = std::max(hi, x);
    }
    if (lo > hi) continue;
    const double l = std::max(std::ceil(lo - 1e-9), double(clip.Left) - 1);
    const double r = std::min(std::floor(hi + 1e-9), double(clip.Right));
    if (l <= r) C->FillRect(TRect(int32_t(l), y, int32_t(r) + 1, y + 1));
  }
}

}  // namespace ievect_draw_cpp

void IEDrawFrame(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t N, TColor Color) {
  const TIEColorTripleRec c = IETColorToTriple(Color);
  TIEBitmap* alpha = Bitmap->HasAlphaChannel() ? Bitmap->AlphaChannel() : nullptr;
  FrameOutline(X1, Y1, X2, Y2, N, Bitmap->Width(), Bitmap->Height(), [&](int32_t x, int32_t y) {
    auto* p = static_cast<uint8_t*>(Bitmap->Scanline(y)) + x * 3;
    p[0] = c.rgbtBlue, p[1] = c.rgbtGreen, p[2] = c.rgbtRed;
    if (alpha && x < alpha->Width() && y < alpha->Height()) static_cast<uint8_t*>(alpha->Scanline(y))[x] = 255;
  });
}

void IEDrawFrameOnTBitmap(TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t N, TColor Color) {
  const TIEColorTripleRec c = IETColorToTriple(Color);
  FrameOutline(X1, Y1, X2, Y2, N, Bitmap->Width(), Bitmap->Height(), [&](int32_t x, int32_t y) {
    auto* p = static_cast<uint8_t*>(Bitmap->ScanLine(y)) + x * 3;
    p[0] = c.rgbtBlue, p[1] = c.rgbtGreen, p[2] = c.rgbtRed;
  });
}

TSize IEGlyphSize(TCanvas* Canvas, uint8_t Ch) {
  GLYPHMETRICS gm;
  const MAT2 identity;
  // The character goes to the font engine as the code point it stands for.
  const std::string utf8 = Cp1252ToUtf8(std::string(1, char(Ch)));
  uint32_t cp = uint8_t(utf8[0]);
  if (utf8.size() == 2) cp = ((cp & 0x1F) << 6) | (uint8_t(utf8[1]) & 0x3F);
  if (utf8.size() == 3) cp = ((cp & 0x0F) << 12) | ((uint8_t(utf8[1]) & 0x3F) << 6) | (uint8_t(utf8[2]) & 0x3F);
  if (GetGlyphOutline(Canvas->Handle(), cp, GGO_METRICS, &gm, 0, nullptr, &identity) == GDI_ERROR) return TSize(0, 0);
  return TSize(int32_t(gm.gmBlackBoxX), int32_t(gm.gmBlackBoxY));
}

// ---------------------------------------------------------------------------
// Coordinates

int32_t TPictorVect::ObjToDestX(int32_t X) { return (fDrawViewCoords ? BitmapToScreenX(X) : X) * fDrawScale; }
int32_t TPictorVect::ObjToDestY(int32_t Y) { return (fDrawViewCoords ? BitmapToScreenY(Y) : Y) * fDrawScale; }

int32_t TPictorVect::ScaledPenWidth(int32_t PenWidth) const {
  if (!fZoomObjectsWidth) return PenWidth;
  return IECeil(IEMaxFloat(std::min(fZX, fZY) * PenWidth, 1));
}

void TPictorVect::PolylineScale(const TIEVObjectRec& Obj, double& SX, double& SY) const {
  const int32_t bw = Obj.PolyBaseX2 - Obj.PolyBaseX1, bh = Obj.PolyBaseY2 - Obj.PolyBaseY1;
  SX = bw != 0 ? double(Obj.X2 - Obj.X1) / bw : 1;
  SY = bh != 0 ? double(Obj.Y2 - Obj.Y1) / bh : 1;
}

// ---------------------------------------------------------------------------
// Entry points

void TPictorVect::PaintLayersTo(TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool DrawBackground,
                                bool DrawGadgets) {
  // While the selection is dragged, only what the move touched is painted.
  if (PaintDragFrame(Dest, DestRows, Clip, DrawBackground, DrawGadgets)) return;
  TPictorView::PaintLayersTo(Dest, DestRows, Clip, DrawBackground, DrawGadgets);
  if (!ObjectsOutOfBackBuffer && Dest == BackBuffer() && Dest->Width() > 0 && Dest->Height() > 0) {
    PaintObjects(Dest->VclBitmap());
    TCanvas* C = Dest->VclBitmap()->Canvas();
    DrawSelectionGrips(C);
    DrawPolylinePoints(C);
  }
}

void TPictorVect::PaintObjects(TBitmap* BackBuffer) {
  DrawObjects(GetIEBitmap(), false, -1, fObjAntialias, BackBuffer);
}

void TPictorVect::SetAlphaObjectDrawing(bool Value) {
  fAlphaObjectDrawing = Value;
  Update();
}

void TPictorVect::MergeObjectsIntoImage(bool Antialias) {
  DrawObjectsToBitmap(GetIEBitmap(), Antialias, -1);
  Update();
  DoImageChange();
}

void TPictorVect::DrawObjectsToBitmap(TIEBitmap* Bitmap, bool Antialias, int32_t hobj) {
  const bool wasAlpha = fAlphaObjectDrawing;
  if (Antialias) fAlphaObjectDrawing = true;
  AtScopeEnd restore{[&] { fAlphaObjectDrawing = wasAlpha; }};
  if (Bitmap->Location() == ieTBitmap && Bitmap->PixelFormat() == ie24RGB) {
    DrawObjects(Bitmap, true, hobj, Antialias, Bitmap->VclBitmap());
    return;
  }
  const TIEPixelFormat format = Bitmap->PixelFormat();
  TIEBitmap temp;
  temp.Assign(Bitmap);
  temp.SetLocation(ieTBitmap);
  if (temp.PixelFormat() != ie24RGB) temp.ConvertToPixelFormat(ie24RGB);
  DrawObjects(&temp, true, hobj, Antialias, temp.VclBitmap());
  temp.SetLocation(ieFile);
  if (format != ie24RGB) temp.ConvertToPixelFormat(format);
  Bitmap->Assign(&temp);
}

void TPictorVect::DrawObjects(TIEBitmap* Dest, bool InBitmapCoords, int32_t hobj, bool Antialias,
                              TBitmap* DestBitmap) {
  (void)Dest;
  if (SuspendObjectsDrawing || !DestBitmap) return;
  const int32_t A = Antialias ? 2 : 1;
  std::vector<int32_t> handles;
  if (hobj >= 0 || hobj == IEV_LAST)
    handles.push_back(Handle(hobj));
  else
    handles = fOrder;
  const bool view = !InBitmapCoords;
  if (!fAlphaObjectDrawing || fObjects.empty()) {
    for (int32_t h : handles) DrawObj(fObjects[size_t(h)], h, false, 1, nullptr, view, view, DestBitmap);
    return;
  }
  const int32_t W = DestBitmap->Width() * A, H = DestBitmap->Height() * A;
  if (W <= 0 || H <= 0) return;
  if (!fWork || fWork->Width() != W || fWork->Height() != H) {
    // The half-size composite reads a work colour only where the alpha
    // plane marks it, and a shape marks only what it drew in colour or what
    // the pen's fill under it covers, or is drawn in indices whose colours
    // the composite knows: the antialiased plane is written before it is
    // read, and is not filled. The alpha plane starts clear, in the
    // framework bitmap the shapes are drawn into, in one pass.
    fWork = std::make_unique<TIEBitmap>();
    fWork->SetLocation(ieTBitmap);
    if (A == 2)
      fWork->AllocateForOverwrite(W, H, ie24RGB);
    else
      fWork->Allocate(W, H, ie24RGB);
    fWork->ReplaceAlphaChannel(ieTBitmap, 0);
    fWorkAlphaClear = true;
  }
  TIEBitmap* work = fWork.get();
  TIEBitmap* alpha = work->AlphaChannel();
  // Only the part of the work bitmap an object can reach is prepared for it
  // and cleaned after it: the alpha plane is kept at 0 outside the area the
  // previous object dirtied, less what its composite already set back to 0,
  // so that each object costs its own size, not the image's. A drawing that
  // ends normally leaves the whole plane at 0 for the next one.
  const TRect whole(0, 0, W - 1, H - 1), nowhere(0, 0, -1, -1);
  TRect dirty = fWorkAlphaClear ? nowhere : whole, cleared = nowhere;
  fWorkAlphaClear = false;
  for (int32_t h : handles) {
    TIEVObjectRec& o = fObjects[size_t(h)];
    fDrawScale = A, fDrawViewCoords = view;
    fZX = (view ? ZoomFactorX() : 1.0) * A;
    fZY = (view ? ZoomFactorY() : 1.0) * A;
    const bool events = OnBeforeDrawObject || OnAfterDrawObject;
    TRect reach = whole;
    if (!events && !(o.SoftShadow && o.SoftShadow->Enabled)) {
      const TRect r = ObjReach(o, view, A);
      reach = TRect(std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, W - 1), std::min(r.Bottom, H - 1));
    }
    ClearAlphaOutside(alpha, dirty, cleared);
    dirty = reach, cleared = nowhere;
    // An object in its pen and brush alone is drawn once, into the alpha
    // plane in their indices; the composite knows their colours.
    const bool indexed = A == 2 && !events && DrawnInPenAndBrushAlone(o);
    if (A == 2 && !indexed && reach.Left <= reach.Right && reach.Top <= reach.Bottom &&
        (events || !PaintsEveryPixelItsAlphaMarks(o)))
      work->FillRect(reach.Left, reach.Top, reach.Right, reach.Bottom,
                     double(uint32_t(ColorToRGB(o.PenColor)) & 0xFFFFFF));
    if (o.Kind == iekBOX && o.BoxHighlight) {
      // The highlighter ANDs with the image, so the image goes under it.
      fDrawScale = A, fDrawViewCoords = view;
      int32_t x1 = o.X1, y1 = o.Y1, x2 = o.X2, y2 = o.Y2;
      while (ObjToDestX(x1) < 0 && x1 < x2) ++x1;
      while (ObjToDestY(y1) < 0 && y1 < y2) ++y1;
      while (ObjToDestX(x2 + 1) / A >= DestBitmap->Width() && x2 > x1) --x2;
      while (ObjToDestY(y2 + 1) / A >= DestBitmap->Height() && y2 > y1) --y2;
      CopyUnderBox(DestBitmap, work, ObjToDestX(x1), ObjToDestY(y1), ObjToDestX(x2 + 1), ObjToDestY(y2 + 1), A);
    }
    alpha->Full = false;
    TBitmap* wv = work->VclBitmap();
    const TCentredAt2x centredColour(wv, A, o.Kind), centredAlpha(alpha->VclBitmap(), A, o.Kind);
    const uint8_t opacity = uint8_t(std::clamp(o.Transparency, 0, 255));
    std::vector<TIEIndexedColour> indices;
    if (indexed) {
      indices = {{kPenIndex, IETColorToTriple(o.PenColor), opacity},
                 {kBrushIndex, IETColorToTriple(o.BrushColor), opacity}};
      const TColor pen = o.PenColor, brush = o.BrushColor;
      o.PenColor = PaletteGrey(kPenIndex), o.BrushColor = PaletteGrey(kBrushIndex);
      AtScopeEnd back{[&] { o.PenColor = pen, o.BrushColor = brush; }};
      if (!DrawObj(o, h, true, A, work, view, view, alpha->VclBitmap())) continue;
    } else {
      if (!DrawObj(o, h, false, A, work, view, view, wv)) continue;
      if (o.Kind != iekBITMAP) {
        const TColor pen = o.PenColor, brush = o.BrushColor, label = o.LabelBrushColor;
        o.PenColor = o.BrushColor = o.LabelBrushColor = PaletteGrey(opacity);
        AtScopeEnd back{[&] { o.PenColor = pen, o.BrushColor = brush, o.LabelBrushColor = label; }};
        const TRect drawn = o.DrawnRect;
        DrawObj(o, h, true, A, work, view, view, alpha->VclBitmap());
        o.DrawnRect = drawn;
      }
    }
    TRect area = o.DrawnRect;
    const int32_t m = o.DrawnMargin;
    int32_t l = std::clamp(area.Left - m, 0, W - 1), t = std::clamp(area.Top - m, 0, H - 1);
    int32_t r = std::clamp(area.Right + m, 0, W - 1), b = std::clamp(area.Bottom + m, 0, H - 1);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    int32_t aw = std::min(r - l + 1, W), ah = std::min(b - t + 1, H);
    if (o.SoftShadow && o.SoftShadow->Enabled) {
      const int32_t M = IEAddSoftShadowRect(work, o.SoftShadow->OffsetX * A, o.SoftShadow->OffsetY * A,
                                            o.SoftShadow->Radius * A, l, t, l + aw - 1, t + ah - 1);
      aw = std::min(aw + 2 * M, W), ah = std::min(ah + 2 * M, H);
      l = std::max(l - M, 0), t = std::max(t - M, 0);
      aw = std::min(aw, W - l), ah = std::min(ah, H - t);
    }
    // What was composited was touched too.
    dirty.Left = std::min(dirty.Left, l), dirty.Top = std::min(dirty.Top, t);
    dirty.Right = std::max(dirty.Right, l + aw - 1), dirty.Bottom = std::max(dirty.Bottom, t + ah - 1);
    uint8_t** rows = nullptr;
    int32_t* xt = nullptr;
    int32_t* yt = nullptr;
    if (A == 1)
      work->RenderToTBitmapEx(DestBitmap, rows, xt, yt, nullptr, l, t, aw, ah, l, t, aw, ah, true, false, 255, rfNone,
                              true, iboCopy);
    else if (indexed)
      cleared = IECompositeHalfIndexed(work, DestBitmap, l, t, aw, ah, indices, true);
    else
      cleared = IECompositeHalf(work, DestBitmap, l, t, aw, ah, true);
  }
  ClearAlphaOutside(alpha, dirty, cleared);
  fWorkAlphaClear = true;
}

TRect TPictorVect::ObjReach(const TIEVObjectRec& o, bool ViewCoords, int32_t Scale) {
  const TRect nowhere(0, 0, -1, -1), everywhere(-(1 << 28), -(1 << 28), 1 << 28, 1 << 28);
  if (!(o.Flags & ievfVisible)) return nowhere;
  const double zx = (ViewCoords ? ZoomFactorX() : 1.0) * Scale, zy = (ViewCoords ? ZoomFactorY() : 1.0) * Scale;
  // At least the pen as drawing widens it, whether or not pens follow the
  // zoom.
  const int32_t pen = std::max({o.PenWidth, int32_t(std::ceil(std::max(zx, zy) * o.PenWidth)), 1});
  int32_t grow = pen + 2;
  switch (o.Kind) {
    case iekLINE:
      // End shapes reach their length along the line and half their width
      // across it, beyond the segment's box at worst.
      if (o.BeginShape || o.EndShape)
        grow += int32_t(std::ceil(std::max(std::abs(o.ShapeWidth) * zx, std::abs(o.ShapeLength) * zy))) + 1;
      break;
    case iekBOX:
    case iekELLIPSE:
    case iekARC:
    case iekBITMAP: break;
    case iekPOLYLINE:
      // Points inside their base box land inside the rectangle; others
      // could land anywhere.
      for (const TPoint& p : o.PolyPoints)
        if (p.X < std::min(o.PolyBaseX1, o.PolyBaseX2) || p.X > std::max(o.PolyBaseX1, o.PolyBaseX2) ||
            p.Y < std::min(o.PolyBaseY1, o.PolyBaseY2) || p.Y > std::max(o.PolyBaseY1, o.PolyBaseY2))
          return everywhere;
      break;
    case iekTEXT:
      // Straight text is clipped to its box; text along a curve is not.
      if (o.CurveCount() > 0) return everywhere;
      break;
    default: return everywhere;  // labels, memos, rulers and angles draw beyond their box
  }
  auto toX = [&](int32_t X) { return (ViewCoords ? BitmapToScreenX(X) : X) * Scale; };
  auto toY = [&](int32_t Y) { return (ViewCoords ? BitmapToScreenY(Y) : Y) * Scale; };
  const auto [l, r] = std::minmax({toX(o.X1), toX(o.X1 + 1), toX(o.X2), toX(o.X2 + 1)});
  const auto [t, b] = std::minmax({toY(o.Y1), toY(o.Y1 + 1), toY(o.Y2), toY(o.Y2 + 1)});
  return TRect(l - grow, t - grow, r + grow, b + grow);
}

// ---------------------------------------------------------------------------
// One object

bool TPictorVect::DrawObj(TIEVObjectRec& o, int32_t hobj, bool DrawingAlpha, int32_t Scale, TIEBitmap* Work,
                          bool ViewCoords, bool Clip, TBitmap* DestBitmap) {
  if (SuspendObjectsDrawing) return false;
  fDrawScale = Scale;
  fDrawViewCoords = ViewCoords;
  fZX = (ViewCoords ? ZoomFactorX() : 1.0) * Scale;
  fZY = (ViewCoords ? ZoomFactorY() : 1.0) * Scale;
  const int32_t x1 = ObjToDestX(o.X1), y1 = ObjToDestY(o.Y1);
  int32_t x2 = ObjToDestX(o.X2), y2 = ObjToDestY(o.Y2);
  const int32_t x2n = ObjToDestX(o.X2 + 1), y2n = ObjToDestY(o.Y2 + 1);
  if (o.Kind == iekBOX && o.BoxHighlight) o.PenWidth = 1;
  const int32_t P = ScaledPenWidth(o.PenWidth);
  if (o.Kind == iekBITMAP && fZoomObjectsWidth) {
    if (fZX != 1) x2 = x2n - 1;
    if (fZY != 1) y2 = y2n - 1;
  }
  TCanvas* C = DestBitmap->Canvas();
  C->Pen()->SetHandle(HPEN{});
  C->Pen()->SetColor(o.PenColor);
  C->Pen()->SetStyle(o.PenStyle);
  C->Pen()->SetWidth(P);
  C->Pen()->SetMode(pmCopy);
  o.DrawnRect = TRect(2000000000, 2000000000, -2000000000, -2000000000);
  o.DrawnMargin = P;
  if (!(o.Flags & ievfVisible)) return false;
  if (Clip) {
    const int32_t ix1 = CentreOffsetX() * Scale, iy1 = CentreOffsetY() * Scale;
    const int32_t ix2 = (CentreOffsetX() + VisibleZoomedWidth() - 1) * Scale;
    const int32_t iy2 = (CentreOffsetY() + VisibleZoomedHeight() - 1) * Scale;
    if (!IEBoxIntersectsRect(x1, y1, x2, y2, ix1, iy1, ix2, iy2)) return false;
  }
  TRect& dr = o.DrawnRect;
  auto include = [&dr](int32_t x, int32_t y) { IEIncludePointInRect(dr, x, y); };
  bool handled = false;
  const TRect destRect(x1, y1, x2, y2);
  if (OnBeforeDrawObject) {
    OnBeforeDrawObject(this, hobj, DestBitmap, destRect, DrawingAlpha, handled);
    include(x1, y1), include(x2, y2);
  }
  if (!handled) {
    C->Brush()->SetColor(o.BrushColor);
    C->Brush()->SetStyle(o.BrushStyle);
    switch (o.Kind) {
      case iekLINE:
      case iekLINELABEL: {
        if (P > 1) {
          LOGBRUSH lb;
          lb.lbStyle = BS_SOLID;
          lb.lbColor = COLORREF(ColorToRGB(o.PenColor));
          lb.lbHatch = 0;
          C->Pen()->SetHandle(
              ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, DWORD(P), &lb, 0, nullptr));
        }
        IEPolyLine2(C, x1, y1, x2, y2);
        include(x1, y1), include(x2, y2);
        const int32_t sw = Trunc(o.ShapeWidth * fZX), sl = Trunc(o.ShapeLength * fZY);
        DrawLineShape(C, o, x1, y1, x2, y2, sw, sl, o.BeginShape);
        DrawLineShape(C, o, x2, y2, x1, y1, sw, sl, o.EndShape);
        if (o.Kind == iekLINELABEL) DrawLineLabel(C, o, x1, y1, x2, y2);
        break;
      }
      case iekBOX:
        include(x1, y1), include(x2, y2);
        if (o.BoxHighlight)
          IEHighlightRect(DestBitmap, x1, y1, x2, y2, o.BrushColor);
        else
          C->Rectangle(x1, y1, x2 + 1, y2 + 1);
        break;
      case iekELLIPSE:
        include(x1, y1), include(x2, y2);
        C->Ellipse(x1, y1, x2 + 1, y2 + 1);
        break;
      case iekARC: {
        const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
        const int32_t sx = x1 + Trunc(rx + std::cos(o.ArcStart) * rx), sy = y1 + Trunc(ry + std::sin(o.ArcStart) * ry);
        const int32_t ex = x1 + Trunc(rx + std::cos(o.ArcEnd) * rx), ey = y1 + Trunc(ry + std::sin(o.ArcEnd) * ry);
        C->Arc(x1, y1, x2 + 1, y2 + 1, sx, sy, ex, ey);
        include(x1, y1), include(x2, y2);
        break;
      }
      case iekBITMAP:
        include(x1, y1), include(x2, y2);
        DrawObjBitmap(C, o, Work, DestBitmap, x1, y1, x2, y2, P);
        break;
      case iekTEXT:
      case iekMEMO:
        include(x1, y1), include(x2, y2);
        if (o.Kind == iekMEMO && o.MemoHasBitmap && !DrawingAlpha)
          DrawObjBitmap(C, o, Work, DestBitmap, x1, y1, x2, y2, P);
        DrawObjText(C, o, hobj, x1, y1, x2, y2, DrawingAlpha);
        break;
      case iekRULER:
        if (o.Font)
          DrawRuler(C, o, x1, y1, x2, y2, *o.Font, 1 / fZY, 1 / fZX, o.RulerType, o.PenWidth, o.PenColor,
                    o.RulerUnit);
        break;
      case iekPOLYLINE: {
        if ((o.PolyBaseX1 == o.PolyBaseX2 && o.PolyBaseY1 == o.PolyBaseY2) || o.PolyPoints.empty()) break;
        double sx, sy;
        PolylineScale(o, sx, sy);
        o.PolyScreen.resize(o.PolyPoints.size());
        for (size_t i = 0; i < o.PolyPoints.size(); ++i)
          o.PolyScreen[i] = TPoint(ObjToDestX(Round((o.PolyPoints[i].X - o.PolyBaseX1) * sx) + o.X1),
                                   ObjToDestY(Round((o.PolyPoints[i].Y - o.PolyBaseY1) * sy) + o.Y1));
        if (o.PolyClosed)
          C->Polygon(o.PolyScreen);
        else
          C->Polyline(o.PolyScreen);
        if (Scale != 1)
          for (TPoint& p : o.PolyScreen) p = TPoint(p.X / Scale, p.Y / Scale);
        include(x1, y1), include(x2, y2);
        break;
      }
      case iekANGLE:
        if (o.Font) DrawAngle(C, o, o.AnglePoints, *o.Font, 1 / fZY, 1 / fZX, Scale, ViewCoords, o.PenWidth, o.PenColor);
        break;
      default: break;
    }
  }
  // A geometric pen goes with the object that asked for it.
  C->Pen()->SetHandle(HPEN{});
  if (OnAfterDrawObject) {
    OnAfterDrawObject(this, hobj, DestBitmap, destRect, DrawingAlpha, handled);
    include(x1, y1), include(x2, y2);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Kinds

void TPictorVect::DrawLineShape(TCanvas* C, TIEVObjectRec& o, int32_t TX, int32_t TY, int32_t OX, int32_t OY,
                                int32_t W, int32_t L, uint8_t Shape) {
  if (Shape == 0 || Shape > 2) return;
  const double dx = OX - TX, dy = OY - TY, len = std::sqrt(dx * dx + dy * dy);
  // A line of length 0 has no direction to point a shape in.
  if (len == 0) return;
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
  const double hw = W / 2.0;
  const TPoint M(TX + Trunc(L * ux), TY + Trunc(L * uy));
  std::vector<TPoint> tri;
  if (Shape == 1)
    tri = {TPoint(TX + Trunc(hw * nx), TY + Trunc(hw * ny)), TPoint(TX + Trunc(-hw * nx), TY + Trunc(-hw * ny)), M};
  else
    tri = {TPoint(M.X + Trunc(hw * nx), M.Y + Trunc(hw * ny)), TPoint(M.X + Trunc(-hw * nx), M.Y + Trunc(-hw * ny)),
           TPoint(TX, TY)};
  // The pen outlines the pixels its corner points name, so the brush takes
  // the pixels whose centres lie inside the triangle through those pixels'
  // centres; the canvas's own polygon fill takes the triangle through their
  // top-left corners, half a pixel up and left, which at a sharp point
  // leaves a pixel of brush outside the pen.
  if (o.BrushStyle != bsClear) FillTriangleByCentres(C, tri);
  const TBrushStyle brush = C->Brush()->Style();
  C->Brush()->SetStyle(bsClear);
  C->Polygon(tri);
  C->Brush()->SetStyle(brush);
  for (const TPoint& p : tri) IEIncludePointInRect(o.DrawnRect, p.X, p.Y);
}

void TPictorVect::DrawLineLabel(TCanvas* C, TIEVObjectRec& o, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!o.Text || !o.Font) return;
  const TPoint A = o.LabelPosition == 1 ? TPoint(X2, Y2) : TPoint(X1, Y1);
  const TPoint O = o.LabelPosition == 1 ? TPoint(X1, Y1) : TPoint(X2, Y2);
  o.Font->lfQuality = 4;
  LOGFONT lf = *o.Font;
  lf.lfHeight = Trunc(lf.lfHeight * fZY);
  SelectObjFont(C, lf, o.PenColor);
  const std::string text = Cp1252ToUtf8(*o.Text);
  const TSize ext = C->TextExtent(text);
  const int32_t tw = ext.cx, th = ext.cy;
  const double e = o.Font->lfEscapement / 10.0 * std::numbers::pi / 180;
  const int32_t left = A.X < O.X ? A.X - tw : A.X;
  const int32_t top = A.Y < O.Y ? A.Y - th : A.Y;
  const int32_t right = left + tw, bottom = top + th;
  const int32_t dv = Trunc(std::sin(e) * tw + (bottom - top) - std::cos(e) * th) / 2;
  int32_t dh = 0;
  switch (o.TextAlign) {
    case 0: dh = std::abs(Trunc(std::sin(e) * th)); break;
    case 1: dh = Trunc((right - left) - std::cos(e) * tw); break;
    default: dh = Trunc((right - left) - std::cos(e) * tw - std::sin(e) * th) / 2; break;
  }
  C->Brush()->SetColor(o.LabelBrushColor);
  C->Brush()->SetStyle(o.LabelBrushStyle);
  C->Rectangle(left, top, right + 1, bottom + 1);
  IEIncludePointInRect(o.DrawnRect, left, top);
  IEIncludePointInRect(o.DrawnRect, right + 1, bottom + 1);
  C->Brush()->SetStyle(bsClear);
  C->TextRect(TRect(left, top, right, bottom), left + dh, top + dv, text);
}

void TPictorVect::DrawObjText(TCanvas* C, TIEVObjectRec& o, int32_t hobj, int32_t X1, int32_t Y1, int32_t X2,
                              int32_t Y2, bool DrawingAlpha) {
  if (o.Kind == iekMEMO) {
    if (hobj == EditingObject && hobj >= 0) return;
    DrawMemo(C, o, X1, Y1, DrawingAlpha);
    return;
  }
  if (!o.Text || !o.Font) return;
  if (hobj == EditingObject && hobj >= 0) {
    C->Brush()->SetStyle(bsClear);
    C->Rectangle(X1 - 1, Y1 - 1, X2 + 1, Y2 + 1);
    return;
  }
  o.Font->lfQuality = 4;
  LOGFONT lf = *o.Font;
  lf.lfHeight = lf.lfHeight == 0 ? Y2 - Y1 : Trunc(fZY * lf.lfHeight);
  SelectObjFont(C, lf, o.PenColor);
  if (o.CurveCount() > 0 && !o.Text->empty()) {
    DrawCurveText(C, o, *o.Text, X1, Y1, X2, Y2);
    return;
  }
  const std::string text = Cp1252ToUtf8(*o.Text);
  const TSize ext = C->TextExtent(text);
  const int32_t tw = ext.cx, th = ext.cy, bw = X2 - X1, bh = Y2 - Y1;
  const double e = o.Font->lfEscapement / 10.0 * std::numbers::pi / 180;
  const int32_t dv = Trunc(std::sin(e) * tw + bh - std::cos(e) * th) / 2;
  int32_t dh = 0;
  switch (o.TextAlign) {
    case 0: dh = std::abs(Trunc(std::sin(e) * th)); break;
    case 1: dh = Trunc(bw - std::cos(e) * tw); break;
    default: dh = Trunc(bw - std::cos(e) * tw - std::sin(e) * th) / 2; break;
  }
  C->Rectangle(X1, Y1, X2 + 1, Y2 + 1);
  C->Brush()->SetStyle(bsClear);
  C->TextRect(TRect(X1, Y1, X2, Y2), X1 + dh, Y1 + dv, text);
}

void TPictorVect::DrawCurveText(TCanvas* C, TIEVObjectRec& o, const std::string& Text, int32_t X1, int32_t Y1,
                                int32_t X2, int32_t Y2) {
  HDC dc = C->Handle();
  const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_CENTER);
  AtScopeEnd restore{[&] { SetTextAlign(dc, oldAlign); }};
  C->Brush()->SetStyle(bsClear);
  const double bw = std::abs(X2 - X1), bh = std::abs(Y2 - Y1);
  const int32_t n = o.CurveCount();
  auto point = [&](int32_t k) {
    return std::pair<double, double>(bw * o.CurvePoints[size_t(2 * k)], bh * o.CurvePoints[size_t(2 * k + 1)]);
  };
  double S = 0;
  for (int32_t k = 1; k < n; ++k) {
    const auto [ax, ay] = point(k - 1);
    const auto [bx, by] = point(k);
    S += std::hypot(bx - ax, by - ay);
  }
  const int32_t D = Trunc(S / double(Text.size()));
  LOGFONT lf;
  GetObject(C->Font()->Handle(), int(sizeof lf), &lf);
  size_t next = 0;
  auto [cx, cy] = point(0);
  double R = 0;
  auto drawChar = [&](double ox, double oy, double nx, double ny, uint8_t ch) {
    int32_t esc = o.CharAngle;
    if (esc == -10) {
      const double dx = nx - ox, dy = ny - oy;
      if (std::fabs(dx) >= 0.01) {
        double a = std::atan(-dy / dx);
        if (ox > nx) a += std::numbers::pi;
        esc = Trunc(a * 1800 / std::numbers::pi + 0.5);
      } else {
        esc = dy > 0 ? 2700 : 900;
      }
    }
    if (esc != lf.lfEscapement) {
      LOGFONT rot = lf;
      rot.lfEscapement = rot.lfOrientation = esc;
      HFONT h = CreateObjFont(rot);
      if (!h) return;
      const TColor colour = C->Font()->Color();
      C->Font()->SetHandle(h);
      C->Font()->SetColor(colour);
      lf = rot;
    }
    const int32_t x = Trunc(ox) + X1, y = Trunc(oy) + Y1;
    C->TextOut(x, y, Cp1252ToUtf8(std::string(1, char(ch))));
    const TSize g = IEGlyphSize(C, ch);
    IEIncludePointInRect(o.DrawnRect, x, y);
    IEIncludePointInRect(o.DrawnRect, x - g.cx, y - g.cy);
    IEIncludePointInRect(o.DrawnRect, x + g.cx, y + g.cy);
  };
  for (int32_t k = 1; k < n; ++k) {
    const auto [qx, qy] = point(k);
    R += std::hypot(qx - cx, qy - cy);
    while (R >= D && next < Text.size()) {
      if (R != 0) {
        const double nx = cx + (qx - cx) * D / R, ny = cy + (qy - cy) * D / R;
        drawChar(cx, cy, nx, ny, uint8_t(Text[next]));
        cx = nx, cy = ny;
      }
      ++next;
      R -= D;
    }
    cx = qx, cy = qy;
  }
}

void TPictorVect::DrawObjBitmap(TCanvas* C, TIEVObjectRec& o, TIEBitmap* Work, TBitmap* DestBitmap, int32_t X1,
                                int32_t Y1, int32_t X2, int32_t Y2, int32_t P) {
  if (o.BitmapIndex < 0) {
    C->MoveTo(X1, Y1);
    C->LineTo(X2, Y2);
    C->MoveTo(X2, Y1);
    C->LineTo(X1, Y2);
    C->Rectangle(X1, Y1, X2 + 1, Y2 + 1);
    return;
  }
  TIEBitmap* pic = o.BitmapIndex < SharedBitmapsCount() ? GetSharedBitmap(o.BitmapIndex) : nullptr;
  if (!pic || pic->Width() == 0 || pic->Height() == 0) return;
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  const TResampleFilter filter = DraggingObjects ? rfNone : fBitmapResampleFilter;
  const int32_t t = std::clamp(o.Transparency, 0, 255);
  if (Work) {
    if (o.BitmapBorder) IEDrawFrame(Work, X1, Y1, X2, Y2, P, o.PenColor);
    pic->StretchRectTo(Work, X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1, 0, 0, pic->Width(), pic->Height(), filter, t);
    return;
  }
  if (o.BitmapBorder) IEDrawFrameOnTBitmap(DestBitmap, X1, Y1, X2, Y2, P, o.PenColor);
  uint8_t** rows = nullptr;
  int32_t* xt = nullptr;
  int32_t* yt = nullptr;
  pic->RenderToTBitmapEx(DestBitmap, rows, xt, yt, nullptr, X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1, 0, 0, pic->Width(),
                         pic->Height(), pic->HasAlphaChannel(), false, t, filter, true, iboCopy);
}

void TPictorVect::DrawMemo(TCanvas* C, TIEVObjectRec& o, int32_t X1, int32_t Y1, bool DrawingAlpha) {
  if (!o.Text) return;
  // The layout borrows the object's text, formats and indexes, and gives
  // them back however it ends.
  if (!o.MemoFormats) o.MemoFormats.emplace();
  if (!o.MemoCharFormat) o.MemoCharFormat.emplace();
  TIETextLayout t;
  t.TextBuffer = &*o.Text;
  t.Formats = &*o.MemoFormats;
  t.CharFormats = &*o.MemoCharFormat;
  t.Zoom = fZY;
  t.MarginLeft = o.MemoMarginLeft, t.MarginTop = o.MemoMarginTop;
  t.MarginRight = o.MemoMarginRight, t.MarginBottom = o.MemoMarginBottom;
  if (o.Font) {
    t.DefaultFont->SetName(o.Font->lfFaceName);
    t.DefaultFont->SetStyle(IELogFontToFontStyles(&*o.Font));
    t.DefaultFont->SetHeight(o.Font->lfHeight);
  }
  t.DefaultFont->SetColor(o.PenColor);
  t.CharBrush->SetColor(o.BrushColor);
  t.CharBrush->SetStyle(o.MemoCharBrushStyle);
  t.DefaultAlignment = o.TextAlign;
  t.BoxBrush->SetColor(o.BrushColor);
  t.BoxBrush->SetStyle(o.BrushStyle);
  t.IgnoreColors = DrawingAlpha;
  t.SetUniformFormat(o.UniformFormat);
  t.GrowHeight = o.TextAutoSize;
  t.LineSpacing = o.MemoLineSpacing;
  t.BorderPen->SetColor(o.MemoBorderColor);
  t.BorderPen->SetStyle(o.MemoBorderStyle);
  t.FixedLineHeight = o.MemoFixedHeight;
  if (DrawingAlpha) {
    // The alpha plane takes the object's grey whatever the characters' colours.
    C->Font()->SetColor(o.PenColor);
  }
  t.Prepare();
  t.LayoutAndDraw(C, X1, Y1, o.X2 - o.X1 + 1, o.Y2 - o.Y1 + 1);
}
