// View layers: the layer list (adding, clearing, switching), the hit test,
// grips and their mouse resizing, the painting of placed, masked and lens
// layers with their boxes, grips and dimming, and flattening.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "platform/rtl/Math.h"

namespace pictorview_layers_cpp {

// While a layer is painted under a mask layer its alpha channel holds the
// combination of its own alpha and the mask; the destructor puts the layer's
// own alpha back, also when the painting fails.
class TMaskCombination {
 public:
  // Lowers the layer's alpha in place to the smaller of its own value and the mask value lying
  // over the same spot. Both bitmaps may be shown at sizes other than their pixel sizes, so each
  // layer pixel is first turned into an image position and then into a mask pixel.
  TMaskCombination(TIELayer* L, TIELayer* M) : fAlpha(L->Bitmap->AlphaChannel()) {
    TIEBitmap* mb = M->Bitmap;
    // The mask layer's own bitmap becomes grey here and stays so. The destructor restores only the
    // masked layer's alpha.
    if (mb->PixelFormat() != ie8g) {
      mb->ConvertToPixelFormat(ie8g);
      mb->RemoveAlphaChannel(false);
    }
    const int32_t w = fAlpha->Width(), h = fAlpha->Height();
    // The flag and the rows are saved before the early return below, because the destructor writes
    // them back on that path too.
    fFull = fAlpha->Full;
    fSaved.resize(size_t(w) * size_t(std::max(h, 0)));
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(fSaved.data() + size_t(y) * size_t(w), fAlpha->Scanline(y), size_t(w));
    const int32_t mw = mb->Width(), mh = mb->Height();
    // An empty mask or layer would give a zero divisor in the scales below, so the layer is simply
    // hidden.
    if (mw == 0 || mh == 0 || L->Bitmap->Width() == 0 || L->Bitmap->Height() == 0) {
      fAlpha->Fill(0);
      fAlpha->Full = false;
      return;
    }
    // Image units per mask pixel: a mask 50 pixels wide shown 100 wide gives s = 2.
    const double s = double(M->GetWidth()) / mw, t = double(M->GetHeight()) / mh;
    const double lx = double(L->GetWidth()) / L->Bitmap->Width(), ly = double(L->GetHeight()) / L->Bitmap->Height();
    // Mask column and row of every layer column and row (-1 outside the mask).
    std::vector<int32_t> cols(static_cast<size_t>(w)), rows(static_cast<size_t>(std::max(h, 0)));
    for (int32_t j = 0; j < w; ++j) {
      // With lx = 1, layer at 30, mask at 10 and s = 2, layer column 4 lies at 34, which is 24
      // into the mask, so it reads mask column 12.
      const int32_t c = Round((lx * j + L->PosX - M->PosX) / s);
      cols[size_t(j)] = c >= 0 && c < mw ? c : -1;
    }
    for (int32_t i = 0; i < h; ++i) {
      const int32_t r = Round((ly * i + L->PosY - M->PosY) / t);
      rows[size_t(i)] = r >= 0 && r < mh ? r : -1;
    }
    for (int32_t i = 0; i < h; ++i) {
      auto* a = static_cast<uint8_t*>(fAlpha->Scanline(i));
      // A row the mask does not reach becomes fully transparent, as do single columns outside it
      // in the loop below.
      if (rows[size_t(i)] < 0) {
        std::memset(a, 0, size_t(w));
        continue;
      }
      const auto* m = static_cast<const uint8_t*>(mb->Scanline(rows[size_t(i)]));
      // An alpha of 200 under a mask value of 128 becomes 128; under 255 it stays 200.
      for (int32_t j = 0; j < w; ++j) a[j] = cols[size_t(j)] < 0 ? 0 : std::min(a[j], m[cols[size_t(j)]]);
    }
    // PaintLayersTo takes Full to mean opaque and would leave out the background behind the masked
    // parts if the flag stayed set.
    fAlpha->Full = false;
  }
  // Row length and count come from the alpha channel as it is now, so the channel must keep its
  // size, and must not be replaced, while this object lives.
  ~TMaskCombination() {
    const int32_t w = fAlpha->Width(), h = fAlpha->Height();
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(fAlpha->Scanline(y), fSaved.data() + size_t(y) * size_t(w), size_t(w));
    fAlpha->Full = fFull;
  }
  // A second copy would write the saved rows back a second time, perhaps after the alpha had been
  // changed again.
  TMaskCombination(const TMaskCombination&) = delete;
  TMaskCombination& operator=(const TMaskCombination&) = delete;

 private:
  // Borrowed from the layer's bitmap and not freed here.
  TIEBitmap* fAlpha;
  std::vector<uint8_t> fSaved;
  bool fFull = false;
};

// Sets every pixel of an 8-bit image inside the ellipse inscribed in
// (0, 0)-(width - 1, height - 1) to 255.
void FillEllipse(TIEBitmap* A) {
  const int32_t w = A->Width(), h = A->Height();
  // The radii are at least 0.5, so an image one pixel wide or high does not divide by zero.
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, rx = std::max(cx, 0.5), ry = std::max(cy, 0.5);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(A->Scanline(y));
    const double dy = (y - cy) / ry;
    for (int32_t x = 0; x < w; ++x) {
      const double dx = (x - cx) / rx;
      // The small tolerance keeps pixels that lie exactly on the edge: with width 5, cx and rx are
      // 2, so x = 0 on the middle row gives exactly 1. Pixels outside are left as they are, so the
      // caller has to clear the image first.
      if (dx * dx + dy * dy <= 1.0 + 1e-9) row[x] = 255;
    }
  }
}

}  // namespace pictorview_layers_cpp

// ---------------------------------------------------------------------------
// TIELayer

void TIELayer::Assign(TIELayer* Source) {
  Width = Source->Width;
  Height = Source->Height;
  // The content goes into this layer's existing bitmap object. The Bitmap pointer itself does not
  // change, so a pointer the view holds to it stays usable.
  Bitmap->Assign(Source->Bitmap);
  Visible = Source->Visible;
  VisibleBox = Source->VisibleBox;
  Selectable = Source->Selectable;
  Transparency = Source->Transparency;
  PosX = Source->PosX;
  PosY = Source->PosY;
  ClientRect = Source->ClientRect;
  Cropped = Source->Cropped;
  Locked = Source->Locked;
  LensEnabled = Source->LensEnabled;
  LensRate = Source->LensRate;
  LensShape = Source->LensShape;
  LensSource = Source->LensSource;
  Operation = Source->Operation;
  // The block stays the source's: a block this layer owned goes first, and
  // the copy never frees the shared one.
  if (UserDataLen > 0 && UserData != Source->UserData) std::free(UserData);
  // Length 0 marks the block as borrowed, which is what the test above relies on at the next
  // Assign. The copy therefore cannot tell how large the block is.
  UserData = Source->UserData;
  UserDataLen = 0;
  ResampleFilter = Source->ResampleFilter;
  UseResampleFilter = Source->UseResampleFilter;
  Name = Source->Name;
  IsMask = Source->IsMask;
  DimOutside = Source->DimOutside;
}

// ---------------------------------------------------------------------------
// The layer list

void TPictorView::SetLayersCurrent(int32_t Value) {
  // An index out of range or equal to the current one is ignored without an error. LayersClear
  // sets the current index to -1 beforehand to get past the equality test.
  if (Value < 0 || Value >= int32_t(fLayers.size()) || Value == fLayersCurrent) return;
  bool saved = false;
  if (fLayersCurrent >= 0) {
    // The selection is saved while fIEBitmap still refers to the layer being left.
    fIEBitmap = GetCurrentLayer()->Bitmap;
    if (fSelected) {
      SaveSelection();
      saved = true;
    }
  }
  // Falls to the nearest selectable layer below the wanted one: asking for 3 when 3 and 2 are not
  // selectable gives 1. Layer 0 is taken whatever its flag says, so the walk always ends on a
  // valid index.
  int32_t c = Value;
  while (c > 0 && !fLayers[size_t(c)]->Selectable) --c;
  fLayersCurrent = c;
  TIELayer* L = fLayers[size_t(c)];
  // fIEBitmap and fLegacyRef are aliases of the current layer's bitmap and have to move together.
  // The second is null when the pixels are not held in a TBitmap.
  fIEBitmap = L->Bitmap;
  fLegacyRef = fIEBitmap->Location() == ieTBitmap ? fIEBitmap->VclBitmap() : nullptr;
  // Only a selection saved here is taken back: the stack may hold others.
  if (saved) RestoreSelection(true, 2);
  NotifyBitmapChange();
  Update();
}

// The layer is put in the list before the switch, because SetLayersCurrent refuses an index past
// the end. Clear comes last, once the switch has repointed fIEBitmap.
int32_t TPictorView::LayersAdd() {
  SyncLayers();
  fLayers.push_back(new TIELayer(this, false, fIEBitmap));
  const int32_t index = int32_t(fLayers.size()) - 1;
  SetLayersCurrent(index);
  Clear();
  return index;
}

// Layer 0 is never deleted, so the list keeps its base layer. The final Clear runs also when there
// was nothing to remove.
void TPictorView::LayersClear() {
  if (fLayers.size() > 1) {
    SyncLayers();
    // The view's image and framework bitmap are layer 0's before the others go.
    fIEBitmap = fLayers[0]->Bitmap;
    fLegacyRef = fIEBitmap->Location() == ieTBitmap ? fIEBitmap->VclBitmap() : nullptr;
    while (fLayers.size() > 1) {
      delete fLayers.back();
      fLayers.pop_back();
    }
    // With -1 the switch to 0 is not skipped as a change to the same layer, and SetLayersCurrent
    // does not touch a current layer that may just have been deleted.
    fLayersCurrent = -1;
    SetLayersCurrent(0);
    fLayers[0]->SetDefaults();
  }
  Clear();
}

// Searches from the top of the stack down and returns the first layer hit, or -1. It works on
// ClientRect, which is set by painting, so the answer reflects the last painting.
int32_t TPictorView::FindLayerAt(int32_t X, int32_t Y) {
  for (int32_t i = int32_t(fLayers.size()) - 1; i >= 0; --i) {
    TIELayer* L = fLayers[size_t(i)];
    const TRect& r = L->ClientRect;
    // The right and bottom edges count as inside here, unlike in the grip rectangles.
    if (!L->Selectable || !L->Visible || X < r.Left || X > r.Right || Y < r.Top || Y > r.Bottom) continue;
    TIEBitmap* b = L->Bitmap;
    // Without an alpha channel, or with the option for transparent layers, the rectangle alone
    // decides.
    if (!b->HasAlphaChannel() || fSelectionOptions.Contains(iesoSelectTranspLayers)) return i;
    if (b->Width() == 0 || b->Height() == 0) continue;
    // The inclusive far edge can map to one past the last pixel, so the position is clamped before
    // the alpha is read.
    const int32_t x = std::clamp(L->ScreenToBitmapX(X), 0, b->Width() - 1);
    const int32_t y = std::clamp(L->ScreenToBitmapY(Y), 0, b->Height() - 1);
    // A fully transparent pixel lets the search go on to the layer beneath.
    if (b->GetAlpha(x, y) != 0) return i;
  }
  return -1;
}

void TPictorView::DoLayerNotify(int32_t Layer, int32_t Event) {
  // The mouse handlers pass these events: 0 when a press picks a layer, 1 when a move ends, 2 when
  // a resize ends, 3 during a move and 4 during a resize.
  if (OnLayerNotify) SelectionEvent([&] { OnLayerNotify(this, Layer, Event); });
}

// The order is a contract: the four corners clockwise from top left, then the middles of left,
// right, top and bottom. GetGripAt returns this index plus one, and DragLayerGrip and the grip
// cursor table are keyed by that number.
void TPictorView::GetGripRects(int32_t Layer, TRect (&Rects)[8]) {
  const TRect r = GetLayer(Layer)->ClientRect;
  const int32_t mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
  const TPoint p[8] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom},
                       {r.Left, my},    {r.Right, my},    {mx, r.Top},         {mx, r.Bottom}};
  // Each grip is 9 pixels square with its far edges excluded: a corner at 100 gives 96 to 105,
  // which covers pixels 96 to 104.
  for (int32_t i = 0; i < 8; ++i) Rects[i] = TRect(p[i].X - 4, p[i].Y - 4, p[i].X + 5, p[i].Y + 5);
}

// Returns 1 to 8, or 0 for no grip. Where grips overlap on a small layer the lower number wins, so
// a corner goes before a side.
int32_t TPictorView::GetGripAt(int32_t X, int32_t Y) {
  if (fLayersCurrent < 0 || fLayersCurrent >= int32_t(fLayers.size())) return 0;
  TRect rects[8];
  GetGripRects(fLayersCurrent, rects);
  for (int32_t i = 0; i < 8; ++i)
    if (X >= rects[i].Left && X < rects[i].Right && Y >= rects[i].Top && Y < rects[i].Bottom) return i + 1;
  return 0;
}

// Resizes the current layer so that the edges opposite the grip stay where they are. Corners and
// ratio drags work from absolute positions, while grips 5 and 8 add the step since the last mouse
// move.
void TPictorView::DragLayerGrip(int32_t X, int32_t Y, bool KeepRatio) {
  TIELayer* L = GetCurrentLayer();
  const int32_t W = L->GetWidth(), H = L->GetHeight();
  const TRect& pr = fLayerPressRect;
  int32_t grip = fLayerGrip;
  // f and g are the mouse position now, h and l the one at the previous move, all in image
  // coordinates.
  int32_t f = ScreenToBitmapX(X), g = ScreenToBitmapY(Y);
  const int32_t h = ScreenToBitmapX(fLastRaw.X), l = ScreenToBitmapY(fLastRaw.Y);
  if (KeepRatio && L->Bitmap->Width() > 0 && L->Bitmap->Height() > 0) {
    // Height per width of the bitmap itself, not of the layer's present size: 200 by 100 gives
    // 0.5, so a layer already distorted returns to the bitmap's shape.
    const double r = double(L->Bitmap->Height()) / L->Bitmap->Width();
    // One mouse coordinate leads and the other is computed from it. With r = 0.5 and the pressed
    // rectangle at 10, 10, grip 3 dragged to X = 110 puts the bottom edge at 60, which makes 100
    // by 50 on screen. A side grip turns into a corner grip, because both dimensions have to
    // change.
    switch (grip) {
      case 2: g = ScreenToBitmapY(Trunc(r * (pr.Right - X)) + pr.Top); break;
      case 4:
      case 5:
        g = ScreenToBitmapY(Trunc(r * (pr.Left - X)) + pr.Bottom);
        grip = 4;
        break;
      case 1:
      case 3:
      case 6:
        g = ScreenToBitmapY(Trunc(r * (X - pr.Left)) + pr.Top);
        if (grip == 6) grip = 3;
        break;
      case 7:
      case 8:
        f = ScreenToBitmapX(Trunc((Y - pr.Top) / r) + pr.Left);
        grip = grip == 7 ? 1 : 3;
        break;
      default: break;
    }
  }
  // The left and top edges come from the rectangle at the press, so they stay fixed while the
  // right or bottom edge is dragged.
  const int32_t left = ScreenToBitmapX(pr.Left), top = ScreenToBitmapY(pr.Top);
  switch (grip) {
    case 1:
      // The right edge stays put: position 10, width 100 and f = 30 give width 80 at position 30,
      // still ending at 110.
      L->Width = std::max(1, L->PosX + W - f);
      L->Height = std::max(1, L->PosY + H - g);
      // Once the size is held at 1 the position stops following the mouse; otherwise the layer
      // would be pushed past its fixed edge.
      if (L->Width > 1) L->PosX = f;
      if (L->Height > 1) L->PosY = g;
      break;
    case 2:
      L->Width = std::max(1, f - L->PosX);
      L->Height = std::max(1, L->PosY + H - g);
      if (L->Height > 1) L->PosY = g;
      break;
    case 3:
      L->Width = std::max(1, f - left);
      L->Height = std::max(1, g - top);
      break;
    case 4:
      L->Width = std::max(1, L->PosX + W - f);
      L->Height = std::max(1, g - top);
      if (L->Width > 1) L->PosX = f;
      break;
    case 5:
      // Only the step of the mouse counts, so a grip taken a few pixels beside the edge does not
      // make it jump. Width 100 and a move from 10 to 15 give width 95, with the position moved by
      // 5.
      L->Width = std::max(1, W + h - f);
      if (L->Width > 1) L->PosX += f - h;
      break;
    case 6: L->Width = std::max(1, f - left); break;
    case 7:
      L->Height = std::max(1, L->PosY + H - g);
      if (L->Height > 1) L->PosY = g;
      break;
    case 8: L->Height = std::max(1, H + g - l); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Painting of one layer

void TPictorView::PaintLens(TIELayer* L, TIEBitmap* Dest, TResampleFilter Filter) {
  TIEBitmap* b = L->Bitmap;
  // While a grip is being dragged the lens bitmap keeps its size; it takes on the layer's new size
  // at the first painting after the release.
  if (fLayerGrip == 0) {
    if (L->Width > 0 && L->Width != b->Width()) b->SetWidth(L->Width);
    if (L->Height > 0 && L->Height != b->Height()) b->SetHeight(L->Height);
  }
  const int32_t bw = b->Width(), bh = b->Height();
  // Size on screen of the area that is magnified. A bitmap width of 100 at rate 2 gives 50 at zoom
  // factor 1 and 100 at zoom factor 2, where the lens itself covers 200, so the rate holds at
  // either zoom.
  const int32_t sw = Trunc(bw / (L->LensRate / fZoomFactorX)), sh = Trunc(bh / (L->LensRate / fZoomFactorY));
  // The magnified area shares its centre with the lens.
  const int32_t cx = BitmapToScreenX(L->PosX) + Trunc(bw * fZoomFactorX / 2);
  const int32_t cy = BitmapToScreenY(L->PosY) + Trunc(bh * fZoomFactorY / 2);
  const int32_t left = cx - sw / 2, top = cy - sh / 2;
  // Source 0 magnifies the pixels of layer 0 directly, without the layers between. Other values
  // magnify what has been painted into Dest so far.
  if (L->LensSource == 0) {
    if (b->PixelFormat() != ie24RGB) b->ConvertToPixelFormat(ie24RGB);
    TIEBitmap* l0 = fLayers[0]->Bitmap;
    const int32_t x1 = ScreenToBitmapX(left), y1 = ScreenToBitmapY(top);
    const int32_t w = ScreenToBitmapX(left + sw) - x1 + 1, h = ScreenToBitmapY(top + sh) - y1 + 1;
    const int32_t w0 = l0->Width(), h0 = l0->Height();
    // Only an area wholly inside layer 0 is drawn; otherwise the lens keeps the pixels it had
    // before.
    if (x1 >= 0 && y1 >= 0 && x1 < w0 - w && y1 < h0 - h && w < w0 && h < h0) {
      b->Fill(0);
      l0->RenderToTIEBitmap(b, 0, 0, bw, bh, x1, y1, w, h, 255, Filter, iboCopy);
    }
  } else {
    if (b->PixelFormat() != ie24RGB) b->ConvertToPixelFormat(ie24RGB);
    if (b->Location() != ieTBitmap) b->SetLocation(ieTBitmap);
    // What is already painted below, stretched over the whole lens.
    Dest->RenderToTIEBitmap(b, 0, 0, bw, bh, left, top, sw, sh, 255, rfNone, iboCopy);
  }
  // The alpha is rewritten at each painting, so it follows a changed size or shape, and alpha set
  // on a lens bitmap by hand does not last. Shape 0 is the full rectangle, other values the
  // ellipse.
  TIEBitmap* a = b->AlphaChannel();
  if (L->LensShape == 0) {
    a->Fill(255);
    a->Full = true;
  } else {
    a->Fill(0);
    a->Full = false;
    pictorview_layers_cpp::FillEllipse(a);
  }
}

void TPictorView::PaintPlacedLayer(size_t Index, TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip,
                                   bool RowRepeat, TResampleFilter Filter) {
  TIELayer* L = fLayers[Index];
  // Layer 0 is never a lens, since it can be the lens's source. This has to come before the bitmap
  // size is read below, because PaintLens may resize the bitmap.
  if (Index > 0 && L->LensEnabled && L->LensRate >= 1) PaintLens(L, Dest, Filter);
  TIEBitmap* b = L->Bitmap;
  const int32_t bw = b->Width(), bh = b->Height();
  int32_t left = BitmapToScreenX(L->PosX), top = BitmapToScreenY(L->PosY);
  // The size is the difference of two converted edges, so layers that touch in the image also
  // touch on screen at zooms that need rounding.
  int32_t width = BitmapToScreenX(L->PosX + L->GetWidth()) - left;
  int32_t height = BitmapToScreenY(L->PosY + L->GetHeight()) - top;
  int32_t sx = 0, sy = 0, sw = bw, sh = bh;
  // Set before the cropping, so hit test, box and grips work with the whole layer, while
  // DrawingInfo below gets the cropped part.
  L->ClientRect = TRect(left, top, left + width, top + height);
  // Cuts the layer at the bounds of layer 0, trimming target and source together so that the scale
  // is kept.
  if (L->Cropped) {
    const int32_t crw = L->ClientRect.Width(), crh = L->ClientRect.Height();
    TIEBitmap* l0 = fLayers[0]->Bitmap;
    if (ScreenToBitmapX(left) < 0) {
      // Bitmap width 200 shown as 100 at position -20 skips 40 source columns and leaves 160,
      // drawn from image column 0.
      sx = -Trunc(double(bw) / L->GetWidth() * L->PosX);
      sw = bw - sx;
      left = BitmapToScreenX(0);
      width = BitmapToScreenX(L->PosX + L->GetWidth()) - left;
    }
    // Trims the right side: if 100 screen pixels stand for 200 source columns and 60 remain, 120
    // columns are used. The test for zero protects the division.
    if (l0->Width() < ScreenToBitmapX(left + width) && crw != 0) {
      width = BitmapToScreenX(l0->Width()) - left;
      sw = Trunc(double(bw) / crw * width);
    }
    if (ScreenToBitmapY(top) < 0) {
      sy = -Trunc(double(bh) / L->GetHeight() * L->PosY);
      sh = bh - sy;
      top = BitmapToScreenY(0);
      height = BitmapToScreenY(L->PosY + L->GetHeight()) - top;
    }
    if (l0->Height() < ScreenToBitmapY(top + height) && crh != 0) {
      height = BitmapToScreenY(l0->Height()) - top;
      sh = Trunc(double(bh) / crh * height);
    }
  }
  // The view's ready tables describe layer 0 at its own place and cannot serve a placed layer, so
  // null is passed.
  int32_t* xt = nullptr;
  int32_t* yt = nullptr;
  if (width > 0 && height > 0 && sw > 0 && sh > 0)
    b->RenderToTIEBitmapEx(Dest, DestRows, xt, yt, Clip, left, top, width, height, sx, sy, sw, sh,
                           fEnableAlphaChannel, RowRepeat, L->Transparency, Filter, true, L->Operation);
  // Recorded also when nothing was drawn, so the sizes can be zero or negative for a layer lying
  // wholly outside. PaintLayersTo reads these values to place the selection.
  const int32_t info[8] = {left, top, width, height, sx, sy, sw, sh};
  std::copy(std::begin(info), std::end(info), L->DrawingInfo);
}

void TPictorView::PaintLayerGadgets(size_t Index, TIEBitmap* Dest) {
  TIELayer* L = fLayers[Index];
  // Box and grips need a canvas, so they are left out when Dest is not held in a TBitmap. The
  // dimming below writes pixels directly and does not need one.
  TBitmap* vcl = Dest->Location() == ieTBitmap ? Dest->VclBitmap() : nullptr;
  const bool moves = fMouseInteract.Contains(miMoveLayers), resizes = fMouseInteract.Contains(miResizeLayers);
  if (L->VisibleBox && vcl && (moves || resizes)) {
    if (OnDrawLayerBox) {
      OnDrawLayerBox(this, vcl, int32_t(Index));
    } else {
      TCanvas* c = vcl->Canvas();
      c->Pen()->SetStyle(psDot);
      // Inverting the pixels keeps the dotted box visible on light and dark images alike.
      c->Pen()->SetMode(pmNot);
      c->Pen()->SetWidth(1);
      c->Brush()->SetStyle(bsClear);
      c->Rectangle(L->ClientRect);
      // The canvas belongs to the bitmap and is used again later, so the inverting mode must not
      // stay behind.
      c->Pen()->SetMode(pmCopy);
      c->Pen()->SetStyle(psSolid);
    }
  }
  // Grips are shown under the same conditions under which LayerDragPress lets them be taken.
  if (L->VisibleBox && vcl && resizes && !L->Locked) {
    TRect rects[8];
    GetGripRects(int32_t(Index), rects);
    TCanvas* c = vcl->Canvas();
    for (int32_t g = 0; g < 8; ++g) {
      if (OnDrawLayerGrip) {
        // The handler receives the grip index from 0 to 7, one less than the number GetGripAt
        // returns.
        OnDrawLayerGrip(this, vcl, int32_t(Index), g, rects[g]);
        continue;
      }
      c->Pen()->SetStyle(psSolid);
      c->Pen()->SetMode(pmCopy);
      c->Pen()->SetColor(clBlack);
      c->Pen()->SetWidth(1);
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clWhite);
      c->Rectangle(rects[g]);
    }
  }
  // The loop writes three-byte pixels, so it is limited to 24-bit destinations.
  if (L->DimOutside && Dest->PixelFormat() == ie24RGB) {
    // A chequered veil over everything outside the layer.
    const TRect& r = L->ClientRect;
    for (int32_t y = 0; y < Dest->Height(); ++y) {
      auto* p = static_cast<TIEColorTripleRec*>(Dest->Scanline(y));
      const bool rowInside = y >= r.Top && y <= r.Bottom;
      // Even rows start at column 0 and odd rows at column 1, so every second pixel is darkened
      // and the pattern shifts from row to row.
      for (int32_t x = (y & 1); x < Dest->Width(); x += 2)
        if (!rowInside || x < r.Left || x > r.Right) p[x] = TIEColorTripleRec{97, 97, 97};
    }
  }
}

// ---------------------------------------------------------------------------
// Painting the stack

void TPictorView::PaintLayersTo(TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool DrawBackground,
                                bool DrawGadgets) {
  // The order matters: the layer list is brought up to date first, then the visible area, then the
  // tables that depend on it.
  SyncLayers();
  UpdateVisibleRect();
  BuildZoomTables();
  // These exits leave Dest untouched, without even a background.
  if (ComponentState().Contains(csDesigning) || fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) return;
  if (fIEBitmap->HasAlphaChannel() && (fIEBitmap->AlphaChannel()->Width() != fIEBitmap->Width() ||
                                       fIEBitmap->AlphaChannel()->Height() != fIEBitmap->Height()))
    return;
  bool painted = false;
  for (size_t i = 0; i < fLayers.size(); ++i) {
    TIELayer* L = fLayers[i];
    if (!L->Visible || fVisibleZoomedWidth == 0 || fVisibleZoomedHeight == 0) continue;
    // A bitmap of at most 1 by 1 counts as empty, while one of 1 by 50 is still painted.
    if (L->Bitmap->Width() < 2 && L->Bitmap->Height() < 2) continue;
    // The layer above may mask this one for the painting; the combination
    // is undone when the scope ends, whatever happens in between.
    std::optional<pictorview_layers_cpp::TMaskCombination> mask;
    // A mask acts only on the layer directly beneath it, and not on another mask. It is applied
    // before the opacity test below, because it clears Full.
    if (i + 1 < fLayers.size() && fLayers[i + 1]->IsMask && !L->IsMask) mask.emplace(L, fLayers[i + 1]);
    // The background is painted once, beneath the first layer that is really drawn, and left out
    // when that layer hides all of it.
    if (!painted && DrawBackground) {
      const bool opaque = !fEnableAlphaChannel || !L->Bitmap->HasAlphaChannel() || L->Bitmap->AlphaChannel()->Full;
      const bool covers = fOffX < 1 && fOffY < 1 && fVisibleZoomedWidth >= Dest->Width() &&
                          fVisibleZoomedHeight >= Dest->Height();
      if (!(covers && opaque && L->Transparency == 255)) PaintBackground(Dest, Clip);
    }
    // No filter while a zoom or scroll delays it, nor for a layer shown at
    // its own size.
    const bool unscaled = L->Width == 0 && L->Height == 0 && fZoomX == 100 && fZoomY == 100;
    const TResampleFilter filter =
        fFilterDelay > 0 || unscaled ? rfNone : (L->UseResampleFilter ? L->ResampleFilter : fZoomFilter);
    // Allowed only for the first layer over a solid background; as soon as something lies beneath,
    // it is turned off.
    const bool rowRepeat = !painted && fBackgroundStyle == iebsSolid;
    // Layer 0 at its place and size goes through the view's own tables.
    if (i == 0 && L->Width == 0 && L->Height == 0 && L->PosX == 0 && L->PosY == 0) {
      // The tables are entered at the first visible column and row, and are null when they have
      // not been built.
      int32_t* xt = fScr2BmpX.empty() ? nullptr : fScr2BmpX.data() + fScr2BmpPosX;
      int32_t* yt = fScr2BmpY.empty() ? nullptr : fScr2BmpY.data() + fScr2BmpPosY;
      L->Bitmap->RenderToTIEBitmapEx(Dest, DestRows, xt, yt, Clip, fOffX, fOffY, fVisibleZoomedWidth,
                                     fVisibleZoomedHeight, fVisibleBitmapRect.Left, fVisibleBitmapRect.Top,
                                     fVisibleBitmapRect.Right, fVisibleBitmapRect.Bottom, fEnableAlphaChannel,
                                     rowRepeat, L->Transparency, filter, true, L->Operation);
      L->ClientRect = TRect(fOffX, fOffY, fOffX + fVisibleZoomedWidth, fOffY + fVisibleZoomedHeight);
      // The Right and Bottom fields take the places that PaintPlacedLayer fills with the source
      // width and height.
      const int32_t info[8] = {fOffX, fOffY, fVisibleZoomedWidth, fVisibleZoomedHeight, fVisibleBitmapRect.Left,
                               fVisibleBitmapRect.Top, fVisibleBitmapRect.Right, fVisibleBitmapRect.Bottom};
      std::copy(std::begin(info), std::end(info), L->DrawingInfo);
    } else {
      PaintPlacedLayer(i, Dest, DestRows, Clip, rowRepeat, filter);
    }
    // Set only after drawing, so skipped layers do not use up the background step.
    painted = true;
    // The gadgets are drawn directly after their layer, so higher layers can cover them.
    if (DrawGadgets && int32_t(i) == fLayersCurrent) PaintLayerGadgets(i, Dest);
  }
  // With no layer drawn, the destination still gets its background.
  if (!painted && DrawBackground) PaintBackground(Dest, Clip);
  // The filled or outer-marked selection over the current layer.
  TBitmap* vcl = Dest->Location() == ieTBitmap ? Dest->VclBitmap() : nullptr;
  if (DrawGadgets && vcl && fPolygon->Shown && !fSelectionMask->IsEmpty()) {
    // The current layer's DrawingInfo was filled in the loop above, so the selection lands exactly
    // where the layer was drawn.
    const int32_t* di = GetCurrentLayer()->DrawingInfo;
    if (fSelectionOptions.Contains(iesoFilled))
      fSelectionMask->DrawOutline(vcl->Canvas(), di[0], di[1], di[2], di[3], di[4], di[5], di[6], di[7]);
    if (fSelectionOptions.Contains(iesoMarkOuter) && vcl->PixelFormat() == pf24bit)
      fSelectionMask->MarkOuter(vcl, di[0], di[1], di[2], di[3], di[4], di[5], di[6], di[7]);
  }
}

// ---------------------------------------------------------------------------
// Flattening

void TPictorView::LayersDrawTo(TIEBitmap* Dest) {
  // Paints the stack at 100 percent into Dest by setting the view's own zoom and scroll fields for
  // a moment, then putting them back.
  SyncLayers();
  TIELayer* L0 = fLayers[0];
  // The result runs from the origin to the farthest right and bottom edge. A layer 0 of 100 and a
  // layer at 80 with width 50 give 130. Cropped layers are cut at layer 0 and cannot enlarge it,
  // and negative positions add nothing on the left.
  int32_t ex = L0->PosX + L0->GetWidth(), ey = L0->PosY + L0->GetHeight();
  for (TIELayer* L : fLayers)
    if (!L->Cropped) {
      ex = std::max(ex, L->PosX + L->GetWidth());
      ey = std::max(ey, L->PosY + L->GetHeight());
    }
  // The layers are rendered into 24-bit rows.
  if (Dest->PixelFormat() != ie24RGB) {
    if (Dest->Width() == 0 || Dest->Height() == 0)
      Dest->Allocate(ex, ey, ie24RGB), Dest->Fill(double(Background()));
    else
      Dest->ConvertToPixelFormat(ie24RGB);
  }
  Dest->ResizeCanvas(ex, ey, Background(), 255, 0, 0);
  // A destination kept in a temporary file is painted through a copy in
  // memory, since painting needs every row at once.
  TIEBitmap inMemory;
  TIEBitmap* target = Dest;
  if (Dest->Location() == ieFile) {
    // Set before Allocate, so that no size reaches the limit for going to a file.
    inMemory.MinFileSize = INT64_MAX;
    inMemory.Allocate(ex, ey, ie24RGB);
    // The existing content is copied too, since the painting below draws no background and it can
    // show through.
    Dest->CopyRectTo(&inMemory, 0, 0, 0, 0, ex, ey);
    target = &inMemory;
  }
  const double zx = fZoomX, zy = fZoomY;
  const int32_t vx = fViewX, vy = fViewY, iw = fImageWidth, ih = fImageHeight;
  // The factors are computed again from the restored percentages, so the six saved fields are
  // enough to bring them back.
  auto restore = [&] {
    fZoomX = zx;
    fZoomY = zy;
    fViewX = vx;
    fViewY = vy;
    fImageWidth = iw;
    fImageHeight = ih;
    fZoomFactorX = fZoomX / 100;
    fZoomFactorY = fZoomY / 100;
    fInvZoomX = 100 / fZoomX;
    fInvZoomY = 100 / fZoomY;
    Update();
  };
  // At factor 1 with no scroll and no offset, screen and image coordinates are the same, so layers
  // land at their own positions.
  fZoomX = fZoomY = 100;
  fZoomFactorX = fZoomFactorY = fInvZoomX = fInvZoomY = 1;
  fViewX = fViewY = 0;
  fOffX = fOffY = 0;
  fImageWidth = L0->Bitmap->Width();
  fImageHeight = L0->Bitmap->Height();
  fZoomedWidth = fShownWidth = fImageWidth;
  fZoomedHeight = fShownHeight = fImageHeight;
  try {
    uint8_t** rows = nullptr;
    PaintLayersTo(target, rows, nullptr, false, false);
    // Reached only after a complete painting; a failed one leaves the file-backed destination
    // without partial layers.
    if (target != Dest) inMemory.CopyRectTo(Dest, 0, 0, 0, 0, ex, ey);
  } catch (...) {
    // The view must not stay at the flattening zoom, so its state goes back before the caller sees
    // the exception.
    restore();
    throw;
  }
  restore();
}
