// Painting of the image view: background styles, the back buffer, the
// layer painter and the window copy.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace pictorview_paint_cpp {

// Paints the view in two stages: the layers and their background are composed into a 24-bit back
// buffer, and that buffer is then copied to the window. Paint picks the rectangle, and
// RefreshBackBuffer recomposes only while fBackStale is set, so a repaint with nothing changed
// costs one copy. The selection outline, the version text and the OnDrawCanvas and OnPaint
// handlers draw on the window after the copy and so stay out of the buffer. PaintBackground fills
// rows directly in the plain solid case and otherwise leaves the choice of style to
// IEDrawBackground, which puts the wallpaper on top.
void FillArea(TCanvas* Canvas, const TRect& Area, TColor Color, TBrushStyle Style) {
  Canvas->Brush()->SetColor(Color);
  Canvas->Brush()->SetStyle(Style);
  // The canvas draws hatches transparently: the gaps keep what the area held.
  Canvas->FillRect(Area);
}

// Takes one of two routes. With a 24-bit bitmap and a solid brush the pixels are written row by
// row; otherwise, also when Bitmap is null, each square is a separate canvas fill.
void Chessboard(TCanvas* Canvas, TBitmap* Bitmap, TColor Color, const TRect& Area, int32_t ChessSize,
                TBrushStyle BrushStyle) {
  const TColor other = TColor(~uint32_t(Color));
  if (Bitmap && BrushStyle == bsSolid && Bitmap->PixelFormat() == pf24bit) {
    // Straight into the pixels: the first square and band are one pixel
    // longer than the rest.
    const TIEColorTripleRec colours[2] = {IETColorToTriple(Color), IETColorToTriple(other)};
    // Scanline pointers have no clipping of their own, so the area is cut to the bitmap before a
    // pixel is written.
    const int32_t x1 = std::max(Area.Left, 0), x2 = std::min(Area.Right, Bitmap->Width());
    const int32_t y1 = std::max(Area.Top, 0), y2 = std::min(Area.Bottom, Bitmap->Height());
    int32_t rowIndex = 0, rowCounter = 0;
    for (int32_t y = y1; y < y2; ++y) {
      auto* p = static_cast<TIEColorTripleRec*>(Bitmap->ScanLine(y)) + x1;
      int32_t index = rowIndex, counter = 0;
      for (int32_t x = x1; x < x2; ++x) {
        *p++ = colours[index];
        // The test comes after the pixel is written and before the count goes up. With ChessSize 8
        // the first square takes columns 0 to 8, nine pixels, and the next one columns 9 to 16,
        // eight pixels. The rows below count the same way.
        if (counter == ChessSize) {
          index ^= 1;
          counter = 0;
        }
        ++counter;
      }
      if (rowCounter == ChessSize) {
        rowIndex ^= 1;
        rowCounter = 0;
      }
      ++rowCounter;
    }
    return;
  }
  // A size of zero or less would keep the two loops below from ever advancing.
  if (ChessSize <= 0) return;
  Canvas->Brush()->SetStyle(BrushStyle);
  bool bandStart = true;  // the first square of the band is the complement
  for (int32_t y = Area.Top; y < Area.Bottom; y += ChessSize, bandStart = !bandStart) {
    bool first = bandStart;
    for (int32_t x = Area.Left; x < Area.Right; x += ChessSize, first = !first) {
      Canvas->Brush()->SetColor(first ? other : Color);
      Canvas->FillRect(TRect(x, y, std::min(x + ChessSize, Area.Right), std::min(y + ChessSize, Area.Bottom)));
    }
  }
}

void WallPaper(TCanvas* Canvas, TPicture* WallPaper, TIEWallPaperStyle Style, int32_t AreaWidth, int32_t AreaHeight) {
  if (!WallPaper || !WallPaper->Graphic() || WallPaper->Graphic()->Empty()) return;
  TGraphic* g = WallPaper->Graphic();
  switch (Style) {
    case iewoNormal: Canvas->Draw(0, 0, g); break;
    case iewoStretch: Canvas->StretchDraw(TRect(0, 0, AreaWidth, AreaHeight), g); break;
    case iewoTile: {
      // Tiles start at 0, 0 and the last ones may hang over the edge: a picture 100 wide on an
      // area of 250 is drawn at 0, 100 and 200.
      const int32_t w = g->Width(), h = g->Height();
      // A picture without width or height would never advance.
      if (w <= 0 || h <= 0) return;
      for (int32_t y = 0; y < AreaHeight; y += h)
        for (int32_t x = 0; x < AreaWidth; x += w) Canvas->Draw(x, y, g);
      break;
    }
  }
}

}  // namespace pictorview_paint_cpp

bool IEGradientFillRect(const TRect& Rect, HDC DC, TColor Color1, TColor Color2, bool Vertical) {
  const COLORREF c1 = COLORREF(ColorToRGB(Color1)), c2 = COLORREF(ColorToRGB(Color2));
  TRIVERTEX v[2];
  v[0].x = Rect.Left;
  v[0].y = Rect.Top;
  // GradientFill takes 16-bit channels, so each 8-bit value moves to the high byte: 255 becomes
  // 0xFF00.
  v[0].Red = COLOR16(GetRValue(c1) << 8);
  v[0].Green = COLOR16(GetGValue(c1) << 8);
  v[0].Blue = COLOR16(GetBValue(c1) << 8);
  v[1].x = Rect.Right;
  v[1].y = Rect.Bottom;
  v[1].Red = COLOR16(GetRValue(c2) << 8);
  v[1].Green = COLOR16(GetGValue(c2) << 8);
  v[1].Blue = COLOR16(GetBValue(c2) << 8);
  GRADIENT_RECT r{0, 1};
  // The single GRADIENT_RECT names vertices 0 and 1 as opposite corners. Color1 therefore lies at
  // the top when Vertical is set and at the left otherwise, and false means that the system call
  // failed.
  return GradientFill(DC, v, 2, &r, 1, Vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H) != 0;
}

void IEDrawBackground(TComponentState ComponentState, TCanvas* Canvas, TBitmap* Bitmap, TIEBackgroundStyle Style,
                      TColor Color, int32_t AreaLeft, int32_t AreaTop, int32_t AreaWidth, int32_t AreaHeight,
                      int32_t ImageLeft, int32_t ImageTop, int32_t ImageRight, int32_t ImageBottom, int32_t ChessSize,
                      TBrushStyle ChessBrushStyle, TColor GradientEndColor, TPicture* WallPaper,
                      TIEWallPaperStyle WallPaperStyle) {
  using namespace pictorview_paint_cpp;
  const TRect area(AreaLeft, AreaTop, AreaLeft + AreaWidth, AreaTop + AreaHeight);
  const bool designing = ComponentState.Contains(csDesigning);
  // An image rectangle under 2 pixels in either direction gets no edge and no shadow. Callers
  // without an image pass zeros to get this.
  const bool bigEnough = ImageRight - ImageLeft >= 2 && ImageBottom - ImageTop >= 2;
  static const TBrushStyle hatches[7] = {bsSolid, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross,
                                         bsDiagCross};
  switch (Style) {
    case iebsSolid:
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    // The style itself is the index, so these seven styles must keep the values 0 to 6 in the
    // order of the hatches table.
    case iebsDiagCross: FillArea(Canvas, area, Color, hatches[Style]); break;
    case iebsChessboard: Chessboard(Canvas, Bitmap, Color, area, ChessSize, ChessBrushStyle); break;
    case iebsDiagonals:
      FillArea(Canvas, area, Color, bsSolid);
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->Pen()->SetColor(TColor(~uint32_t(Color)));
      Canvas->MoveTo(area.Left, area.Top);
      Canvas->LineTo(area.Right, area.Bottom);
      Canvas->MoveTo(area.Right, area.Top);
      Canvas->LineTo(area.Left, area.Bottom);
      break;
    case iebsCropped:
      if (designing) {
        FillArea(Canvas, area, Color, bsSolid);
      } else {
        FillArea(Canvas, area, clBtnFace, bsSolid);
        if (bigEnough) {
          RECT r{ImageLeft - IEEdgeX, ImageTop - IEEdgeY, ImageRight + IEEdgeX, ImageBottom + IEEdgeY};
          DrawEdge(Canvas->Handle(), &r, EDGE_SUNKEN, BF_RECT);
        }
      }
      break;
    case iebsCropShadow:
      FillArea(Canvas, area, Color, bsSolid);
      if (!designing && bigEnough) {
        IEDrawVertShadowEdge(Canvas, Bitmap, ImageRight, ImageTop, ImageRight + 5, ImageBottom + 3, 2, Color);
        IEDrawHorzShadowEdge(Canvas, Bitmap, ImageLeft, ImageBottom, ImageRight + 4, ImageBottom + 5, 2, Color);
      }
      break;
    case iebsGradient: IEGradientFillRect(area, Canvas->Handle(), Color, GradientEndColor, true); break;
    case iebsSoftShadow:
      if (designing) {
        FillArea(Canvas, area, Color, bsSolid);
      } else if (Bitmap) {
        // The fill has to come before the shadow, which it would otherwise cover. Without a bitmap
        // this style draws neither of them.
        FillArea(Canvas, area, Color, bsSolid);
        if (bigEnough) IEDrawSoftShadow(Bitmap, ImageLeft, ImageTop, ImageRight, ImageBottom, Color);
      }
      break;
    default: break;
  }
  // Comes last, so the wallpaper lies over the fill, edge or shadow drawn above.
  pictorview_paint_cpp::WallPaper(Canvas, WallPaper, WallPaperStyle, AreaWidth, AreaHeight);
}

// ---------------------------------------------------------------------------
// Settings

void TPictorView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  fBackgroundStyle = Value;
  if (HasParentWindow()) Invalidate();
  Update();
}

void TPictorView::SetWallPaper(TPicture* Value) {
  fWallPaper->Assign(Value);
  Update();
}

void TPictorView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  if (Value == fWallPaperStyle) return;
  fWallPaperStyle = Value;
  Update();
}

void TPictorView::SetDrawVersion(bool Value) {
  fDrawVersion = Value;
  Update();
}

void TPictorView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle) {
  // Both values are only stored here; they show the next time a chessboard background is drawn.
  fChessSize = Size;
  fChessBrushStyle = BrushStyle;
}

void TPictorView::InvalidateClientRect(const TRect& Rect) {
  // The flag covers the whole buffer although only Rect is reported to the system. Without it the
  // next paint would copy the old pixels again. FALSE leaves out the background erase, since the
  // copy covers the area anyway.
  fBackStale = true;
  if (HasParentWindow()) {
    RECT r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
    InvalidateRect(Handle(), &r, FALSE);
  }
}

TBitmap* TPictorView::GetBackBuffer() { return fBackBuffer ? fBackBuffer->VclBitmap() : nullptr; }

void TPictorView::PaintBackgroundTo(TCanvas* Canvas) {
  // The null bitmap sends a chessboard through the canvas route, and the empty image rectangle
  // suppresses cropped edges and shadows.
  IEDrawBackground(ComponentState(), Canvas, nullptr, fBackgroundStyle, Background(), 0, 0, Width(), Height(), 0, 0,
                   0, 0, fChessSize, fChessBrushStyle, fGradientEndColor, fWallPaper.get(), fWallPaperStyle);
}

// ---------------------------------------------------------------------------
// Painting

void TPictorView::Paint() {
  // Returning here leaves fFullRepaint as it is, so a full repaint that was asked for stays
  // pending until the view has a window and a size.
  const int32_t vw = GetViewWidth(), vh = GetViewHeight();
  if (!HasParentWindow() || vw == 0 || vh == 0) return;
  if (ComponentState().Contains(csDesigning)) {
    // A form designer shows the background only: there is no back buffer.
    PaintBackgroundTo(Canvas());
    if (fDrawVersion) DrawVersionText();
    return;
  }
  try {
    // While painting is locked the buffer is neither recomposed nor copied, but the code after
    // this block, OnPaint included, still runs.
    if (fPaintLock == 0) {
      TRect r(0, 0, vw, vh);
      if (!fFullRepaint) {
        r = Canvas()->ClipRect();
        // A clip rectangle with a zero right or bottom is widened to the view: 0, 0, 0, 0 on a
        // view of 800 by 600 becomes the whole view.
        if (r.Right == 0) r.Right = vw;
        if (r.Bottom == 0) r.Bottom = vh;
      }
      RefreshBackBuffer(r);
      if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), TRect(0, 0, vw, vh));
    }
    fFullRepaint = false;
    // The animated outline, except over a rectangle that was just moved.
    if (!(fLastMoveWasRect && IsRectPolygon(fPolygon->Points.data(), fPolygon->Count()))) PaintSelection(nullptr, false);
    if (OnPaint) OnPaint(this);
  } catch (...) {
    // A failing handler never stops the window from painting.
  }
  // Repeated outside the try block because an exception skips the reset above, and the full
  // repaint would then stay on.
  fFullRepaint = false;
  if (fDrawVersion) DrawVersionText();
  PlaceLiveVideo();
}

void TPictorView::RefreshBackBuffer(const TRect& R) {
  if (!HasParentWindow() || !fBackBuffer) return;
  const int32_t vw = GetViewWidth(), vh = GetViewHeight();
  // The row pointers lead into the pixels of the buffer, so they are rebuilt with every new
  // allocation. The new buffer holds no picture yet and is marked stale.
  if (fBackBuffer->Width() != vw || fBackBuffer->Height() != vh || !fBackRows) {
    fBackBuffer->Allocate(vw, vh, ie24RGB);
    std::free(fBackRows);
    // At least one entry is requested, because malloc may return null for zero bytes and a null
    // fBackRows forces a new allocation on each call. The block comes from malloc and must be
    // released with free.
    fBackRows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(std::max(vh, 1))));
    for (int32_t y = 0; y < vh; ++y) fBackRows[y] = static_cast<uint8_t*>(fBackBuffer->Scanline(y));
    fBackStale = true;
  }
  if (fBackStale) {
    // R excludes its right and bottom edges while this clip includes them: 0, 0, 800, 600 becomes
    // 0, 0, 799, 599.
    const TRect clip(R.Left, R.Top, R.Right - 1, R.Bottom - 1);
    PaintLayersTo(fBackBuffer.get(), fBackRows, &clip, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    // Cleared only after the handler returns. If composing or the handler throws, the flag stays
    // set and the next paint composes again.
    fBackStale = false;
  }
  // A running video renderer paints over the current layer's rectangle.
  TIEDirectShow* graph = nullptr;
  if (VideoRunning(graph)) {
    const int32_t* di = GetCurrentLayer()->DrawingInfo;
    ExcludeClipRect(Canvas()->Handle(), di[0], di[1], di[0] + di[2], di[1] + di[3]);
  }
  // The virtual screen has 32 bits per pixel and no remote session: a plain copy.
  const int32_t w = std::min(R.Width(), vw), h = std::min(R.Height(), vh);
  // Buffer and window share one coordinate system, so the corner of R serves as both source and
  // destination of the copy.
  TBitmap* vcl = fBackBuffer->VclBitmap();
  BitBlt(Canvas()->Handle(), R.Left, R.Top, w, h, vcl->Canvas()->Handle(), R.Left, R.Top, SRCCOPY);
  if (fPolyInProgress && !fLassoInProgress) DrawRubberLine();
  // A re-created window: the capture graph sends its notifications there.
  if (Handle() != fLastPaintedWindow) {
    // VideoRunning fills in the graph even when no video is running, so an idle capture graph
    // learns of the new window too.
    if (graph || (graph = GetDirectShow()) != nullptr) graph->SetNotifyWindow(Handle());
    fLastPaintedWindow = Handle();
  }
}

void TPictorView::PaintBackground(TIEBitmap* Dest, const TRect* Clip) {
  // The styles need a canvas, which only a destination stored as a TBitmap offers; for other
  // storage nothing is painted.
  TBitmap* vcl = Dest->Location() == ieTBitmap ? Dest->VclBitmap() : nullptr;
  if (!vcl) return;
  const bool noWallPaper = !fWallPaper->Graphic() || fWallPaper->Graphic()->Empty();
  if (!OnDrawBackground && fBackgroundStyle == iebsSolid && noWallPaper && Dest->PixelFormat() == ie24RGB) {
    // A solid background straight into the rows, inside the clip: the same
    // pixels as a solid brush fill, without the canvas.
    const TIEColorTripleRec c = IETColorToTriple(Background());
    // Clip includes its right and bottom pixels, and a null Clip means the whole bitmap. A clip
    // from 10 to 19 gives a row of 10 pixels.
    const int32_t x1 = std::max(Clip ? Clip->Left : 0, 0), x2 = std::min(Clip ? Clip->Right : INT32_MAX, Dest->Width() - 1);
    const int32_t y1 = std::max(Clip ? Clip->Top : 0, 0), y2 = std::min(Clip ? Clip->Bottom : INT32_MAX, Dest->Height() - 1);
    // Must come before the vector: a clip lying beside the bitmap could give a negative length,
    // which turns into a huge size_t. An empty range of rows needs no test, as the loop does not
    // run.
    if (x1 > x2) return;
    std::vector<TIEColorTripleRec> row(size_t(x2 - x1 + 1), c);
    for (int32_t y = y1; y <= y2; ++y)
      std::memcpy(static_cast<TIEColorTripleRec*>(Dest->Scanline(y)) + x1, row.data(), row.size() * 3);
    return;
  }
  TCanvas* c = vcl->Canvas();
  HDC dc = c->Handle();
  // The system call excludes the right and bottom edges, hence the added 1.
  if (Clip) IntersectClipRect(dc, Clip->Left, Clip->Top, Clip->Right + 1, Clip->Bottom + 1);
  bool handled = false;
  // A handler that leaves handled false has the normal background drawn over its own output.
  if (OnDrawBackground) OnDrawBackground(this, c, TRect(0, 0, Dest->Width(), Dest->Height()), handled);
  if (!handled)
    IEDrawBackground(ComponentState(), c, vcl, fBackgroundStyle, Background(), 0, 0, Dest->Width(), Dest->Height(),
                     fOffX, fOffY, fOffX + fVisibleZoomedWidth, fOffY + fVisibleZoomedHeight, fChessSize,
                     fChessBrushStyle, fGradientEndColor, fWallPaper.get(), fWallPaperStyle);
  // Lifts the clip again, so later drawing on this bitmap's canvas is not confined to it.
  SelectClipRgn(dc, nullptr);
}

void TPictorView::DrawVersionText() {
  TCanvas* c = Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(13);
  c->Font()->SetColor(clBlack);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  const std::string text = "Pictor Version 2.2.8 - 15/2/2007";
  c->TextOut(GetViewWidth() - c->TextWidth(text), GetViewHeight() - c->TextHeight(text), text);
}
