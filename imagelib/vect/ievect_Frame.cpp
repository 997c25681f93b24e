// Drag frames. While the selection is moved or resized with the mouse, a
// full repaint for every mouse move would scale the image and draw every
// object again. Instead the first paint of a drag keeps a copy of the back
// buffer as it stands after the image and the objects drawn before the
// lowest selected object. Each later move restores from that copy only the
// areas where the selection and its grips were and now are, and draws again,
// clipped to those areas, the objects from the lowest selected one upward
// that reach into them; the grips come last. Objects that write pixels
// without the canvas (pictures, highlighters) ignore the clip: the area they
// cover joins the restored areas whole.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/vect/ievect.h"
#include "platform/winapi/WinGdi.h"

namespace ievect_frame_cpp {

// Rectangles here are inclusive: an empty one has Left > Right or Top > Bottom.
const TRect kNowhere(0, 0, -1, -1);

bool NoArea(const TRect& R) { return R.Left > R.Right || R.Top > R.Bottom; }

bool Meet(const TRect& A, const TRect& B) {
  return !NoArea(A) && !NoArea(B) && A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom &&
         B.Top <= A.Bottom;
}

int64_t Area(const TRect& R) { return NoArea(R) ? 0 : int64_t(R.Right - R.Left + 1) * (R.Bottom - R.Top + 1); }

TRect Inside(const TRect& R, int32_t W, int32_t H) {
  return TRect(std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, W - 1), std::min(R.Bottom, H - 1));
}

TRect Hull(const TRect& A, const TRect& B) {
  if (NoArea(A)) return B;
  if (NoArea(B)) return A;
  return TRect(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom));
}

// The inclusive box of four coordinates on each axis, grown by Grow.
TRect Around(std::initializer_list<int32_t> Xs, std::initializer_list<int32_t> Ys, int32_t Grow) {
  const auto [l, r] = std::minmax(Xs);
  const auto [t, b] = std::minmax(Ys);
  return TRect(l - Grow, t - Grow, r + Grow, b + Grow);
}

// Copies R (inclusive, inside both) between two 24-bit bitmaps of one size.
void CopyArea(TIEBitmap* From, TIEBitmap* To, const TRect& R) {
  if (NoArea(R)) return;
  const size_t n = size_t(R.Right - R.Left + 1) * 3;
  for (int32_t y = R.Top; y <= R.Bottom; ++y)
    std::memcpy(static_cast<uint8_t*>(To->Scanline(y)) + size_t(R.Left) * 3,
                static_cast<const uint8_t*>(From->Scanline(y)) + size_t(R.Left) * 3, n);
}

// Objects that write their pixels straight into the bitmap, past the
// canvas and so past its clip.
bool WritesPastTheCanvas(const TIEVObjectRec& o) {
  return o.Kind == iekBITMAP || (o.Kind == iekBOX && o.BoxHighlight) || (o.Kind == iekMEMO && o.MemoHasBitmap);
}

// Makes drawing on a device context keep to a set of rectangles while it
// lives.
class ClipTo {
 public:
  ClipTo(HDC DC, const std::vector<TRect>& Areas) : fDC(DC) {
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    for (const TRect& r : Areas) {
      HRGN one = CreateRectRgn(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
      CombineRgn(all, all, one, RGN_OR);
      DeleteObject(one);
    }
    SelectClipRgn(fDC, all);
    DeleteObject(all);
  }
  ~ClipTo() { SelectClipRgn(fDC, nullptr); }
  ClipTo(const ClipTo&) = delete;
  ClipTo& operator=(const ClipTo&) = delete;

 private:
  HDC fDC;
};

}  // namespace ievect_frame_cpp

using namespace ievect_frame_cpp;

TRect TPictorVect::GripsReach(const TIEVObjectRec& o) {
  int32_t half = GripSize;
  if (TGraphic* g = fGripImage->Graphic(); g && !g->Empty()) half = std::max({half, g->Width(), g->Height()});
  // Polyline point handles reach 3 pixels around their points.
  const int32_t grow = std::max(half, 4) + std::max(fGripPen->Width(), 1) + 2;
  TRect r = Around({BitmapToScreenX(o.X1), BitmapToScreenX(o.X2), BitmapToScreenX(o.X2 + 1)},
                   {BitmapToScreenY(o.Y1), BitmapToScreenY(o.Y2), BitmapToScreenY(o.Y2 + 1)}, grow);
  if (o.Kind == iekANGLE)
    for (const TPoint& p : o.AnglePoints)
      if (p.X != IEV_MAXSTART) r = Hull(r, Around({BitmapToScreenX(p.X)}, {BitmapToScreenY(p.Y)}, grow));
  return r;
}

TPictorVect::TDragFrameKey TPictorVect::DragFrameKey() {
  TDragFrameKey k;
  TIEBitmap* back = BackBuffer();
  k.W = back->Width(), k.H = back->Height();
  k.ViewX = ViewX(), k.ViewY = ViewY();
  k.OffX = CentreOffsetX(), k.OffY = CentreOffsetY();
  k.ImageW = ImageWidth(), k.ImageH = ImageHeight();
  k.Objects = ObjectsCount();
  k.ZoomX = ZoomX(), k.ZoomY = ZoomY();
  k.Image = GetIEBitmap();
  k.Selection = fSelection;
  return k;
}

void TPictorVect::ReadyDragCopy() {
  TIEBitmap* back = BackBuffer();
  if (!back || back->Width() <= 0 || back->Height() <= 0) return;
  if (fSpareBelow && fSpareBelow->Width() == back->Width() && fSpareBelow->Height() == back->Height()) return;
  fSpareBelow = std::make_unique<TIEBitmap>();
  fSpareBelow->Allocate(back->Width(), back->Height(), ie24RGB);
}

void TPictorVect::DropDragFrame() {
  if (fFrame && fFrame->Below) fSpareBelow = std::move(fFrame->Below);
  fFrame.reset();
  fFrameMovePending = false;
}

void TPictorVect::RepaintMovedSelection() {
  fFrameMoveUpdate = true;
  try {
    Update();
  } catch (...) {
    fFrameMoveUpdate = false;
    throw;
  }
  fFrameMoveUpdate = false;
  fFrameMovePending = fFrame != nullptr;
}

bool TPictorVect::DragFrameApplies(TIEBitmap* Dest, const TRect* Clip, bool DrawBackground, bool DrawGadgets) {
  if (Dest != BackBuffer() || Dest->Width() <= 0 || Dest->Height() <= 0 || Dest->Location() != ieTBitmap) return false;
  if (!DraggingObjects || !fLeftDown || fGrip <= 0 || fSelection.empty()) return false;
  if (ObjectsOutOfBackBuffer || SuspendObjectsDrawing || fAlphaObjectDrawing) return false;
  // Whatever is drawn by the application's handlers is not known to stay put.
  if (OnDrawBackBuffer || OnBeforeDrawObject || OnAfterDrawObject) return false;
  if (!DrawBackground || !DrawGadgets) return false;
  return !Clip || (Clip->Left <= 0 && Clip->Top <= 0 && Clip->Right >= Dest->Width() - 1 &&
                   Clip->Bottom >= Dest->Height() - 1);
}

bool TPictorVect::PaintDragFrame(TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool DrawBackground,
                                 bool DrawGadgets) {
  const bool moved = fFrameMovePending;
  fFrameMovePending = false;
  if (!DragFrameApplies(Dest, Clip, DrawBackground, DrawGadgets)) {
    if (Dest == BackBuffer()) DropDragFrame();
    return false;
  }
  const int32_t W = Dest->Width(), H = Dest->Height();
  TBitmap* vcl = Dest->VclBitmap();
  std::vector<char> selected(fObjects.size(), 0);
  for (int32_t h : fSelection) selected[size_t(h)] = 1;
  auto draw = [&](int32_t h) { DrawObj(fObjects[size_t(h)], h, false, 1, nullptr, true, true, vcl); };
  // Where each selected object and its grips are, as the view maps them
  // now (the image's painting brings the mapping up to date after a scroll).
  auto placeSelection = [&] {
    std::vector<TRect> at;
    at.reserve(fSelection.size());
    for (int32_t h : fSelection) {
      const TIEVObjectRec& o = fObjects[size_t(h)];
      at.push_back(Inside(Hull(ObjReach(o, true, 1), GripsReach(o)), W, H));
    }
    return at;
  };
  TDragFrameKey key = DragFrameKey();
  std::vector<TRect> now;
  if (fFrame && moved && fFrame->Key == key && fFrame->Last.size() == fSelection.size()) {
    now = placeSelection();
    // The areas to restore: each selected object where it was and where it
    // is, then whatever writes past the clip and meets them.
    std::vector<TRect> areas;
    areas.reserve(now.size());
    int64_t area = 0;
    for (size_t i = 0; i < now.size(); ++i) {
      const TRect r = Hull(fFrame->Last[i], now[i]);
      if (NoArea(r)) continue;
      areas.push_back(r);
      area += Area(r);
    }
    const std::vector<int32_t>& order = fOrder;
    const size_t first = fFrame->First;
    std::vector<TRect> reach(order.size(), kNowhere);
    bool writers = false;  // objects written past the clip are drawn
    for (size_t p = first; p < order.size(); ++p) {
      const TIEVObjectRec& o = fObjects[size_t(order[p])];
      reach[p] = Inside(ObjReach(o, true, 1), W, H);
      if (selected[size_t(order[p])] && WritesPastTheCanvas(o)) writers = true;
    }
    std::vector<char> joined(order.size(), 0);
    const int64_t whole = int64_t(W) * H;
    for (size_t tested = 0; tested < areas.size() && area * 2 < whole;) {
      const size_t end = areas.size();
      for (size_t p = first; p < order.size(); ++p) {
        if (joined[p] || selected[size_t(order[p])] || NoArea(reach[p]) ||
            !WritesPastTheCanvas(fObjects[size_t(order[p])]))
          continue;
        for (size_t k = tested; k < end; ++k)
          if (Meet(reach[p], areas[k])) {
            joined[p] = 1;
            writers = true;
            areas.push_back(reach[p]);
            area += Area(reach[p]);
            break;
          }
      }
      tested = end;
    }
    if (area * 2 >= whole) {
      // Most of the view: one copy and no clip.
      CopyArea(fFrame->Below.get(), Dest, TRect(0, 0, W - 1, H - 1));
      for (size_t p = first; p < order.size(); ++p) draw(order[p]);
    } else if (writers) {
      // What writes past the clip keeps inside the restored areas only when
      // everything is drawn once, under one clip of all the areas.
      for (const TRect& r : areas) CopyArea(fFrame->Below.get(), Dest, r);
      ClipTo clip(vcl->Canvas()->Handle(), areas);
      for (size_t p = first; p < order.size(); ++p) {
        bool meets = selected[size_t(order[p])] || joined[p];
        for (size_t k = 0; !meets && k < areas.size(); ++k) meets = Meet(reach[p], areas[k]);
        if (meets) draw(order[p]);
      }
    } else {
      // Each area alone, restored and drawn again in drawing order inside a
      // plain rectangle clip (cheaper than a clip of many rectangles); where
      // areas overlap, the later one is done again.
      HDC dc = vcl->Canvas()->Handle();
      for (const TRect& r : areas) {
        CopyArea(fFrame->Below.get(), Dest, r);
        IntersectClipRect(dc, r.Left, r.Top, r.Right + 1, r.Bottom + 1);
        for (size_t p = first; p < order.size(); ++p)
          if (Meet(reach[p], r)) draw(order[p]);
        SelectClipRgn(dc, nullptr);
      }
    }
  } else {
    TPictorView::PaintLayersTo(Dest, DestRows, Clip, DrawBackground, DrawGadgets);
    fFrame = std::make_unique<TDragFrame>();
    fFrame->Key = std::move(key);
    const std::vector<int32_t>& order = fOrder;
    size_t first = 0;
    while (first < order.size() && !selected[size_t(order[first])]) ++first;
    fFrame->First = first;
    for (size_t p = 0; p < first; ++p) draw(order[p]);
    ReadyDragCopy();
    fFrame->Below = std::move(fSpareBelow);  // every pixel is copied over below
    CopyArea(Dest, fFrame->Below.get(), TRect(0, 0, W - 1, H - 1));
    for (size_t p = first; p < order.size(); ++p) draw(order[p]);
    now = placeSelection();
  }
  TCanvas* C = vcl->Canvas();
  DrawSelectionGrips(C);
  DrawPolylinePoints(C);
  fFrame->Last = std::move(now);
  return true;
}
