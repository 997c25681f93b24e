// The image view: construction, the image, zoom, origin, the coordinate
// tables, Update with its lock, window messages, layers and transitions.
#include "imagelib/core/pictorview.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"

// ---------------------------------------------------------------------------
// Transitions and layers

TIELayer::TIELayer(TPictorView* AOwner, bool UseBitmap, TIEBitmap* ABitmap) : Owner(AOwner) {
  // With UseBitmap the layer takes ABitmap itself. Otherwise it makes a bitmap of its own and
  // takes over the location, size and pixel format of ABitmap, but none of its pixels. A null
  // ABitmap then leaves the new bitmap unallocated.
  if (UseBitmap) {
    Bitmap = ABitmap;
  } else {
    Bitmap = new TIEBitmap();
    if (ABitmap) {
      if (ABitmap->Location() == ieTBitmap) {
        auto* vcl = new TBitmap();
        vcl->SetPixelFormat(ABitmap->VclBitmap()->PixelFormat());
        vcl->SetSize(ABitmap->Width(), ABitmap->Height());
        Bitmap->EncapsulateTBitmap(vcl, false);
      } else {
        Bitmap->SetLocation(ABitmap->Location());
        Bitmap->Allocate(ABitmap->Width(), ABitmap->Height(), ABitmap->PixelFormat());
      }
    }
  }
  // This holds in both cases: a bitmap handed in with UseBitmap is deleted with the layer too, so
  // the caller must not delete it as well.
  OwnsBitmap = true;
  SetDefaults();
}

TIELayer::~TIELayer() {
  if (OwnsBitmap && Bitmap) {
    // A wrapped framework bitmap made for this layer goes with it; the view's
    // own legacy bitmap is the view's.
    if (Bitmap->Location() == ieTBitmap && Bitmap->VclBitmapNotOwned() && (!Owner || Owner->GetTBitmap() != Bitmap->VclBitmap())) {
      TBitmap* vcl = Bitmap->VclBitmap();
      // The wrapper lets go of the framework bitmap before that is deleted, so the later delete of
      // Bitmap does not work on a dangling pointer.
      Bitmap->EncapsulateTBitmap(nullptr, true);
      delete vcl;
    }
    delete Bitmap;
  }
  // UserData is released with free, so it has to come from malloc or a relative, not from new.
  // With a UserDataLen of 0 the pointer is left alone.
  if (UserDataLen > 0) std::free(UserData);
}

void TIELayer::SetDefaults() {
  Width = Height = 0;
  Visible = true;
  VisibleBox = true;
  Transparency = 255;
  PosX = PosY = 0;
  ClientRect = TRect(0, 0, 0, 0);
  Cropped = false;
  Locked = false;
  Selectable = true;
  LensEnabled = false;
  LensRate = 2;
  LensShape = 0;
  LensSource = 1;
  Operation = iboCopy;
  UserData = nullptr;
  UserDataLen = 0;
  IsMask = false;
  std::fill(std::begin(DrawingInfo), std::end(DrawingInfo), 0);
  DimOutside = false;
}

// A stored size of 0 means "not set", as SetDefaults leaves it, and the bitmap's own size is used.
// Bitmap must not be null in that case.
int32_t TIELayer::GetWidth() { return Width != 0 ? Width : Bitmap->Width(); }
int32_t TIELayer::GetHeight() { return Height != 0 ? Height : Bitmap->Height(); }

// ---------------------------------------------------------------------------
// Construction

TPictorView::TPictorView(TComponent* AOwner) : TIEView(AOwner) {
  // Update returns at once while this lock is held. The setters below can therefore not run it
  // before members it dereferences, such as fSelectionMask, exist. UnlockUpdate at the end makes
  // up for it with one Update over the finished object.
  LockUpdate();
  fLegacy = std::make_unique<TBitmap>();
  fLegacy->SetPixelFormat(pf24bit);
  fIEBitmap = new TIEBitmap();
  fIEBitmap->EncapsulateTBitmap(fLegacy.get(), true);
  fLegacyRef = fLegacy.get();
  fImageWidth = fIEBitmap->Width();
  fImageHeight = fIEBitmap->Height();
  // Layer 0 becomes the owner of fIEBitmap. The view keeps the plain pointer for access and must
  // not delete it.
  auto* layer0 = new TIELayer(this, true, fIEBitmap);
  layer0->VisibleBox = false;
  layer0->Locked = true;
  fLayers.push_back(layer0);
  fLayersCurrent = 0;
  fTransition = std::make_unique<TIETransitionEffects>(this);
  fCreatedWithOwner = AOwner != nullptr;
  LoadViewCursors();
  if (AOwner) SetCursor(1785);
  SetBounds(Left(), Top(), 105, 105);
  fCenter = true;
  DoubleBuffer = true;
  fDrawDib = IEDrawDibOpen();
  SetDpi(IEDefaultDpiX, IEDefaultDpiY);
  fTimer = new TTimer(this);
  // The timer stays off until ArmTimer finds something that needs ticks, such as a pending filter
  // delay or an animated selection.
  fTimer->SetEnabled(false);
  fTimer->SetInterval(210);
  fTimer->OnTimer = [this](TObject* s) { TimerTick(s); };
  fPolygon = std::make_unique<TIESelectionPolygon>(this);
  if (!ComponentState().Contains(csDesigning)) {
    fBackBuffer = std::make_unique<TIEBitmap>();
    fBackBuffer->SetLocation(ieTBitmap);
    fBackBuffer->Allocate(10, 10, ie24RGB);
  }
  fVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fMouseWheelParams = std::make_unique<TIEMouseWheelParams>();
  fSelectionMask = std::make_unique<TIEMask>();
  fSelectionMask->AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), 1);
  fWallPaper = std::make_unique<TPicture>();
  UnlockUpdate();
}

TPictorView::~TPictorView() {
  // A navigator still linked shows this view's image: it gets its own.
  SetNavigator(nullptr);
  // Puts fIEBitmap back into the slot of the current layer, so that the loop below deletes the
  // image now in use.
  SyncLayers();
  fTransition.reset();
  std::free(fBackRows);
  fBackRows = nullptr;
  fBackBuffer.reset();
  if (fDrawDib) IEDrawDibClose(fDrawDib);
  fDrawDib = 0;
  // The framework bitmap of another current layer goes with that layer.
  fLegacyRef = fLegacy.get();
  // The layers go while fLegacy is still alive, because each layer's destructor may compare its
  // wrapped bitmap with the one GetTBitmap returns. Deleting them also deletes the image, so
  // fIEBitmap is merely cleared afterwards.
  for (TIELayer* l : fLayers) delete l;
  fLayers.clear();
  fIEBitmap = nullptr;
  fLegacy.reset();
  // The owned timer goes with the components before the listeners hear of it.
  DestroyComponents();
}

// ---------------------------------------------------------------------------
// The image

bool TPictorView::PaletteChanged(bool Foreground) {
  TCustomForm* mainForm = Application ? Application->MainForm() : nullptr;
  if (mainForm && mainForm->HandleAllocated()) {
    // The repaint depends on the count returned by the palette call: with 0 entries changed the
    // picture on screen still fits. Without a main window to realize against, the view is
    // repainted in any case.
    if (IEDrawDibRealize(fDrawDib, mainForm->Canvas()->Handle(), !Foreground) > 0) Invalidate();
  } else {
    Invalidate();
  }
  return true;
}

TBitmap* TPictorView::GetTBitmap() { return fLegacyBitmap ? fLegacyRef : nullptr; }

void TPictorView::RemoveAlphaChannel(bool Merge) {
  fIEBitmap->RemoveAlphaChannel(Merge, Background());
  Update();
}

void TPictorView::Clear() {
  fIEBitmap->Fill(double(Background()));
  fIEBitmap->RemoveAlphaChannel(false);
  Update();
}

void TPictorView::Blank() {
  // The transition is stopped before the image shrinks beneath it.
  if (fTransition->Running()) fTransition->Stop();
  fIEBitmap->SetWidth(1);
  fIEBitmap->SetHeight(1);
  Clear();
}

// Both sides must be below 2, which is the 1 x 1 state Blank leaves. An image of 1 x 5 pixels does
// not count as empty.
bool TPictorView::IsEmpty() { return fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2; }

void TPictorView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  if (ComponentState().Contains(csDesigning)) Clear();
  Update();
  DoImageChange();
}

void TPictorView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);
  const TComponentState s = ComponentState();
  if ((s.Contains(csReading) || s.Contains(csLoading) || s.Contains(csDesigning)) && fIEBitmap) {
    fIEBitmap->Allocate(Width(), Height(), fIEBitmap->PixelFormat() == ieNone ? ie24RGB : fIEBitmap->PixelFormat());
    Clear();
  }
}

void TPictorView::DoImageChange() {
  if (OnImageChange) OnImageChange(this);
}

void TPictorView::SetEnableAlphaChannel(bool Value) {
  fEnableAlphaChannel = Value;
  Update();
}

// ---------------------------------------------------------------------------
// Layers

void TPictorView::SyncLayers() {
  // The current image wraps the legacy bitmap again when that bitmap was
  // changed behind it (size, format or pixel memory).
  if (fLegacy && fLegacyBitmap && fIEBitmap && fIEBitmap->Location() == ieTBitmap &&
      fIEBitmap->VclBitmap() == fLegacy.get()) {
    TBitmap* b = fLegacy.get();
    const TIEPixelFormat pf = b->PixelFormat() == pf1bit ? ie1g : b->PixelFormat() == pf24bit ? ie24RGB : ieNone;
    if (b->Width() != fIEBitmap->Width() || b->Height() != fIEBitmap->Height() || pf != fIEBitmap->PixelFormat() ||
        (b->Height() > 0 && b->Width() > 0 && b->ScanLine(0) != fIEBitmap->Scanline(0)))
      fIEBitmap->EncapsulateTBitmap(b, false);
  }
  if (fLayers.empty()) return;
  // fIEBitmap is the master for the current layer and is copied into its slot here. The image size
  // below comes from layer 0 whichever layer is current, so zoom and scrolling follow the bottom
  // layer.
  fLayers[size_t(fLayersCurrent)]->Bitmap = fIEBitmap;
  fImageWidth = fLayers[0]->Bitmap->Width();
  fImageHeight = fLayers[0]->Bitmap->Height();
}

TIELayer* TPictorView::GetLayer(int32_t Index) {
  if (Index < 0 || Index >= int32_t(fLayers.size())) throw EListError(Format(SListIndexError, {Index}));
  return fLayers[size_t(Index)];
}

// ---------------------------------------------------------------------------
// Geometry

int32_t TPictorView::GetViewWidth() { return HasParentWindow() ? ClientWidth() : 50; }
// Client sizes need a window, and a control without a parent cannot have one, so 50 stands in for
// the height just as it does for the width.
int32_t TPictorView::GetViewHeight() { return HasParentWindow() ? ClientHeight() : 50; }
bool TPictorView::HasParentWindow() { return Parent() != nullptr || ParentWindow() != nullptr; }

void TPictorView::GetMaxViewXY(int32_t& MaxX, int32_t& MaxY) {
  const int32_t W = fImageWidth, H = fImageHeight, vw = GetViewWidth(), vh = GetViewHeight();
  // Computes the largest origin per axis in zoomed pixels. Once the image exceeds the view by more
  // than 10, one extra bitmap pixel is counted so that the last one can be scrolled fully into
  // view. For example, 200 pixels at 200% in a view of 300 with scroll bars give 201 * 2 = 402 and
  // a MaxX of 102.
  int32_t zw = Trunc(W * fZoomFactorX), zh = Trunc(H * fZoomFactorY);
  const bool unequal = fZoomX != fZoomY;
  if (unequal) {
    if (zw > vw + 10) zw = Trunc((W + 1) * fZoomFactorX);
    if (zh > vh + 10) zh = Trunc((H + 1) * fZoomFactorY);
  } else if ((zw > vw + 10 || zh > vh + 10) && fScrollBars != ssNone) {
    zw = Trunc((W + 1) * fZoomFactorX);
    zh = Trunc((H + 1) * fZoomFactorY);
  }
  MaxX = MaxY = 0;
  if (zw < 1 || zh < 1) return;
  MaxX = zw - vw;
  MaxY = zh - vh;
  // An overhang that still maps to bitmap column 0 is less than one image pixel and not worth
  // scrolling. The test goes through the present coordinate tables, so its result depends on their
  // state.
  if (MaxX < 0 || ScreenToBitmapX(MaxX) == 0) MaxX = 0;
  if (MaxY < 0 || ScreenToBitmapY(MaxY) == 0) MaxY = 0;
  // With unequal zooms each axis is judged alone. With equal zooms scrolling is dropped here just
  // when both axes fit the outer size of the control.
  if (unequal) {
    if (zw <= Width()) MaxX = 0;
    if (zh <= Height()) MaxY = 0;
  } else if (zw <= Width() && zh <= Height()) {
    MaxX = MaxY = 0;
  }
}

bool TPictorView::CanScroll() {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

namespace pictorview_cpp {

// The new origin of one axis that keeps the bitmap point at the middle of
// the view there, within 0..Max.
int32_t OriginForZoom(double Value, int32_t ViewSize, int32_t View, int32_t Offset, double Inv, int32_t Max) {
  const int32_t half = int32_t(uint32_t(ViewSize) >> 1);
  // Going from 200% to 400% with a view of 400 and an origin of 100, the middle is at 300 zoomed
  // pixels, which is bitmap pixel 150. At the new zoom that pixel lies at 600, so the origin
  // becomes 600 - 200 = 400, if Max allows it.
  const int32_t c = Round((half + View - Offset) * Inv);
  const int32_t n = Trunc(c * (Value / 100) - half);
  return n > Max ? Max : (n < 0 ? 0 : n);
}

}  // namespace pictorview_cpp

void TPictorView::ApplyZoom(double Value) {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  // Both origins are worked out before any zoom field changes, since finding the bitmap point in
  // the middle needs the old fInvZoomX and fInvZoomY.
  const int32_t nx = pictorview_cpp::OriginForZoom(Value, GetViewWidth(), fViewX, fOffX, fInvZoomX, mx);
  const int32_t ny = pictorview_cpp::OriginForZoom(Value, GetViewHeight(), fViewY, fOffY, fInvZoomY, my);
  fViewX = nx;
  fViewY = ny;
  fZoomX = fZoomY = Value;
  fZoomFactorX = fZoomFactorY = Value / 100;
  fInvZoomX = fInvZoomY = 100 / Value;
}

void TPictorView::ApplyZoomX(double Value) {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewX = pictorview_cpp::OriginForZoom(Value, GetViewWidth(), fViewX, fOffX, fInvZoomX, mx);
  fZoomX = Value;
  fZoomFactorX = Value / 100;
  fInvZoomX = 100 / Value;
}

void TPictorView::ApplyZoomY(double Value) {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewY = pictorview_cpp::OriginForZoom(Value, GetViewHeight(), fViewY, fOffY, fInvZoomY, my);
  fZoomY = Value;
  fZoomFactorY = Value / 100;
  fInvZoomY = 100 / Value;
}

void TPictorView::ChangeZoom(bool WasNot100, const std::function<void()>& Apply) {
  // WasNot100 describes the zoom being left, not the new one. A positive fFilterDelay also keeps
  // the timer running through ArmTimer.
  if (DelayZoomFilter && fZoomFilter != rfNone && WasNot100) fFilterDelay = 4;
  fAnimPause = 2;
  ArmTimer();
  LockPaint();
  Apply();
  // The second pass settles scroll bars that the first one showed or hid.
  Update();
  Update();
  // The order matters: UpdateVisibleRect sets the visible zoomed size and the left and top pixel
  // from which BuildZoomTables works. Listeners are told last, when the coordinate conversions
  // answer for the new zoom.
  UpdateVisibleRect();
  BuildZoomTables();
  // DecPaintLock is used instead of UnlockPaint because the latter would run a third Update when
  // the count reaches 0.
  DecPaintLock();
  Paint();
  DoViewChange(1);
}

void TPictorView::SetZoom(double Value) {
  // Zero must be refused because the inverse zoom is 100 / Value. Both axes are compared, as
  // SetZoomX or SetZoomY may have left them unequal.
  if (Value <= 0 || (Value == fZoomX && Value == fZoomY)) return;
  ChangeZoom(fZoomX != 100 || fZoomY != 100, [&] { ApplyZoom(Value); });
}

void TPictorView::SetZoomX(double Value) {
  if (Value <= 0 || Value == fZoomX) return;
  ChangeZoom(fZoomX != 100, [&] { ApplyZoomX(Value); });
}

void TPictorView::SetZoomY(double Value) {
  if (Value <= 0 || Value == fZoomY) return;
  ChangeZoom(fZoomY != 100, [&] { ApplyZoomY(Value); });
}

void TPictorView::ZoomAt(int32_t X, int32_t Y, bool Centre, double Value) {
  LockPaint();
  // The bitmap point has to be read before SetZoom, which changes the mapping from screen to
  // bitmap.
  const int32_t bx = ScreenToBitmapX(X), by = ScreenToBitmapY(Y);
  SetZoom(Value);
  // The zoom is read back instead of taken from Value, since SetZoom may refuse it and Update may
  // replace it by the automatic zoom. With bitmap column 100 at 200% in a view 300 wide, centring
  // gives 200 - 150 = 50. Otherwise a pointer at X = 40 gives 200 - 40 + 2 = 162, which puts the
  // column at 38, close to the pointer.
  const double f = fZoomX / 100;
  if (Centre)
    SetViewXY(Trunc(bx * f - (GetViewWidth() / 2)), Trunc(by * f - (GetViewHeight() / 2)));
  else
    SetViewXY(Trunc(bx * f - X + f), Trunc(by * f - Y + f));
  UnlockPaint();
  UpdateVisibleRect();
  BuildZoomTables();
  DoViewChange(1);
}

void TPictorView::BackgroundMargins(int32_t& MX, int32_t& MY) {
  switch (fBackgroundStyle) {
    case iebsCropped: MX = IEEdgeX; MY = IEEdgeY; break;
    case iebsCropShadow: MX = MY = 5; break;
    case iebsSoftShadow: MX = MY = 9; break;
    // A margin of -1 tells the caller that the style sets none. GetFitZoom then goes by the border
    // style, while Update takes half the difference between the outer and the client size.
    default: MX = MY = -1; break;
  }
}

double TPictorView::GetFitZoom() {
  int32_t mx, my;
  BackgroundMargins(mx, my);
  if (mx < 0) {
    if (BorderStyle() == bsNone) mx = my = 0;
    else if (Ctl3D()) { mx = IEEdgeX; my = IEEdgeY; }
    else { mx = IEBorderX; my = IEBorderY; }
  }
  // The result is a percentage: a control 404 wide with margins of 2 and an image 800 wide gives
  // 400 / 8 = 50. The smaller of the two axes wins so that the whole image fits. Callers must rule
  // out an image side of 0 first.
  const double zx = (Width() - 2 * mx) / (fImageWidth / 100.0);
  const double zy = (Height() - 2 * my) / (fImageHeight / 100.0);
  return std::min(zx, zy);
}

void TPictorView::Fit() {
  if (fImageWidth == 0 || fImageHeight == 0) return;
  HideHorzScrollBar();
  HideVertScrollBar();
  SetZoom(GetFitZoom());
}

double TPictorView::GetAutoZoom(int32_t W, int32_t H, int32_t AvailW, int32_t AvailH, bool Stretch, bool Shrink) {
  if (W == 0 || H == 0 || AvailW == 0 || AvailH == 0) return 100;
  try {
    // The axis with the larger ratio is the one that limits the fit. For 800 x 300 in 400 x 300
    // that is the width, and since 400 is less than 800, Shrink decides between the fit and 100.
    // The sizes passed in merely make this choice; the zoom itself comes from GetFitZoom and the
    // view's own image.
    if (double(W) / AvailW > double(H) / AvailH) {
      if (AvailW >= W) return Stretch ? GetFitZoom() : 100;
      return Shrink ? GetFitZoom() : 100;
    }
    if (AvailH >= H) return Stretch ? GetFitZoom() : 100;
    return Shrink ? GetFitZoom() : 100;
  } catch (...) {
    return 100;
  }
}

void TPictorView::SetZoomFilter(TResampleFilter Value) {
  if (Value == fZoomFilter) return;
  fZoomFilter = Value;
  Update();
}

void TPictorView::SetCenter(bool Value) {
  if (Value == fCenter) return;
  fCenter = Value;
  Update();
}

void TPictorView::DoViewChange(int32_t Change) {
  // Change is 1 after a zoom and 0 after a move of the origin.
  if (OnViewChange) OnViewChange(this, Change);
  UpdateNavigator();
}

void TPictorView::SetViewXY(int32_t X, int32_t Y) {
  if (X == fViewX && Y == fViewY) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  const int32_t nx = X > mx ? mx : std::max(X, 0), ny = Y > my ? my : std::max(Y, 0);
  // The second comparison comes after clamping: scrolling on against an edge changes nothing and
  // causes neither a repaint nor an event.
  if (nx == fViewX && ny == fViewY) return;
  fViewX = nx;
  fViewY = ny;
  OriginChanged(fZoomX != 100 || fZoomY != 100, true, true);
}

void TPictorView::SetViewX(int32_t X) {
  if (X == fViewX) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  const int32_t nx = X > mx ? mx : std::max(X, 0);
  if (nx == fViewX) return;
  fViewX = nx;
  OriginChanged(fZoomX != 100, true, false);
}

void TPictorView::SetViewY(int32_t Y) {
  if (Y == fViewY) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  const int32_t ny = Y > my ? my : std::max(Y, 0);
  if (ny == fViewY) return;
  fViewY = ny;
  OriginChanged(fZoomY != 100, false, true);
}

void TPictorView::OriginChanged(bool Zoomed, bool MoveH, bool MoveV) {
  if (DelayZoomFilter && fZoomFilter != rfNone && Zoomed) fFilterDelay = 4;
  fAnimPause = 2;
  ArmTimer();
  // Both flags are set before Paint is called, since the picture now starts at another point.
  fBackStale = true;
  fFullRepaint = true;
  Paint();
  DoViewChange(0);
  if (!HasParentWindow()) return;
  // A scroll bar counts in steps, not in zoomed pixels: with a step of 2 an origin of 300 becomes
  // position 150. SetViewX and SetViewY ask for their own bar alone.
  if (MoveH && (fScrollBars == ssHorizontal || fScrollBars == ssBoth))
    IESetScrollPos(Handle(), SB_HORZ, Trunc(fViewX / fHScrollStep), true, fFlatScrollBars);
  if (MoveV && (fScrollBars == ssVertical || fScrollBars == ssBoth))
    IESetScrollPos(Handle(), SB_VERT, Trunc(fViewY / fVScrollStep), true, fFlatScrollBars);
}

void TPictorView::UpdateExtent() {
  fZoomedWidth = Round(fImageWidth * fZoomFactorX);
  fZoomedHeight = Round(fImageHeight * fZoomFactorY);
  fOffX = fOffY = 0;
  // At design time the image is measured against the outer size and is not centred, so the offsets
  // stay 0.
  if (ComponentState().Contains(csDesigning)) {
    fShownWidth = std::min(fZoomedWidth, Width());
    fShownHeight = std::min(fZoomedHeight, Height());
    return;
  }
  const int32_t vw = GetViewWidth(), vh = GetViewHeight();
  fShownWidth = std::min(fZoomedWidth, vw);
  fShownHeight = std::min(fZoomedHeight, vh);
  if (fCenter) {
    // Centring applies per axis when the zoomed image is smaller than the view: 200 zoomed pixels
    // in a view of 500 start at offset 150.
    if (fShownWidth < vw) fOffX = (vw - fShownWidth) / 2;
    if (fShownHeight < vh) fOffY = (vh - fShownHeight) / 2;
  }
}

namespace pictorview_cpp {

// One axis of the visible rectangle: left and size in bitmap pixels, and
// the visible zoomed size.
void VisibleAxis(int32_t Image, int32_t Zoomed, int32_t Shown, int32_t Aligned, double Zoom, double Factor,
                 int32_t& Left, int32_t& Size, int32_t& VisibleZoomed) {
  Left = Size = VisibleZoomed = 0;
  if (Zoomed == 0) return;
  const double r = double(Image) / Zoomed;
  Left = Round(Aligned * r);
  Size = Round(Shown * r);
  // Left and Size are rounded separately, so together they can pass the end of the image by one
  // pixel.
  if (Left + Size > Image) --Size;
  if (Zoom > 100) {
    VisibleZoomed = Trunc(Size * Factor);
    // Above 100% a partly visible pixel at the far edge has to be included. With an image of 100
    // at 400%, 149 pixels shown and an origin of 40, Left is 10 and Size rounds to 37. That covers
    // 148 of the 149, so Size becomes 38 and VisibleZoomed 152.
    if (VisibleZoomed < Shown && Left + Size + 1 <= Image) {
      ++Size;
      VisibleZoomed = Trunc(Size * Factor);
    }
  } else {
    VisibleZoomed = Shown;
  }
}

// One axis of the coordinate tables.
void FillTables(int32_t Zoomed, int32_t VisibleZoomed, int32_t Image, double Zoom, double Factor, double Inv,
                std::vector<int32_t>& S2B, std::vector<int32_t>& B2S) {
  // The screen table reaches one view length beyond the zoomed image, so an origin near the end
  // plus an offset within the view still finds an entry.
  const int32_t n = Zoomed + VisibleZoomed + 1;
  const int32_t k = Trunc(n * Inv) + 1;
  // Entries the filling does not reach stay 0.
  S2B.assign(size_t(n) + 1, 0);
  B2S.assign(size_t(k) + 1, 0);
  const int32_t last = std::max(Image - 1, 0);
  if (Zoom > 100) {
    // Running downwards leaves the lowest screen position in B2S. At 400% the positions 7, 6, 5
    // and 4 all belong to bitmap pixel 1, and the last write makes B2S[1] 4, where that pixel
    // begins. AlignToPixelX relies on this.
    for (int32_t s = n - 1; s >= 0; --s) {
      const int32_t b = Trunc(s * Inv);
      B2S[size_t(b)] = s;
      S2B[size_t(s)] = std::min(b, last);
    }
  } else {
    // At 100% or below the walk goes over bitmap pixels, as several share one screen position. At
    // 50% pixels 3 and 2 both map to 1, and the downward order leaves S2B[1] at 2, the first of
    // them.
    for (int32_t b = k - 1; b >= 0; --b) {
      const int32_t s = Trunc(b * Factor);
      B2S[size_t(b)] = s;
      if (size_t(s) < S2B.size()) S2B[size_t(s)] = std::min(b, last);
    }
  }
}

}  // namespace pictorview_cpp

int32_t TPictorView::AlignToPixelX(int32_t I) {
  if (I < 0) I = 0;
  // Moves a zoomed coordinate back to where its bitmap pixel begins: at 400%, 42 belongs to pixel
  // 10 and becomes 40. Without a table entry, or beyond the zoomed image, the value is returned
  // unchanged apart from the lower limit of 0.
  if (I < fZoomedWidth && !fScr2BmpX.empty() && size_t(I) < fScr2BmpX.size()) {
    const int32_t b = fScr2BmpX[size_t(I)];
    if (size_t(b) < fBmp2ScrX.size()) return fBmp2ScrX[size_t(b)];
  }
  return I;
}

int32_t TPictorView::AlignToPixelY(int32_t I) {
  if (I < 0) I = 0;
  if (I < fZoomedHeight && !fScr2BmpY.empty() && size_t(I) < fScr2BmpY.size()) {
    const int32_t b = fScr2BmpY[size_t(I)];
    if (size_t(b) < fBmp2ScrY.size()) return fBmp2ScrY[size_t(b)];
  }
  return I;
}

void TPictorView::UpdateVisibleRect() {
  int32_t l, t, w, h;
  pictorview_cpp::VisibleAxis(fImageWidth, fZoomedWidth, fShownWidth, AlignToPixelX(fViewX), fZoomX, fZoomFactorX, l,
                              w, fVisibleZoomedWidth);
  pictorview_cpp::VisibleAxis(fImageHeight, fZoomedHeight, fShownHeight, AlignToPixelY(fViewY), fZoomY, fZoomFactorY,
                              t, h, fVisibleZoomedHeight);
  // Right and Bottom of this rectangle hold the width and the height, not the edges. Code that
  // reads it must add Left and Top itself.
  fVisibleBitmapRect = TRect(l, t, w, h);
}

void TPictorView::BuildZoomTables() {
  const bool sameKey = fKeyZoomX == fZoomX && fKeyZoomY == fZoomY && fKeyVZW == fVisibleZoomedWidth &&
                       fKeyVZH == fVisibleZoomedHeight && fKeyIW == fImageWidth && fKeyIH == fImageHeight;
  // The tables depend on zoom, visible size and image size but not on the origin, so plain
  // scrolling reuses them.
  if (!sameKey) {
    fScr2BmpX.clear();
    fScr2BmpY.clear();
    fBmp2ScrX.clear();
    fBmp2ScrY.clear();
    // Lengths of 0 switch the four conversions below to plain arithmetic, so they never index the
    // emptied tables.
    fScreenLengthX = fScreenLengthY = fBitmapLengthX = fBitmapLengthY = 0;
    fScr2BmpPosX = fScr2BmpPosY = fBmp2ScrPosX = fBmp2ScrPosY = 0;
    if (fVisibleZoomedWidth == 0 || fVisibleZoomedHeight == 0 || fIEBitmap->Width() == 0 ||
        fIEBitmap->Height() == 0)
      return;
    fScreenLengthX = fVisibleZoomedWidth;
    fScreenLengthY = fVisibleZoomedHeight;
    fBitmapLengthX = Trunc(fVisibleZoomedWidth * fInvZoomX);
    fBitmapLengthY = Trunc(fVisibleZoomedHeight * fInvZoomY);
    pictorview_cpp::FillTables(fZoomedWidth, fVisibleZoomedWidth, fImageWidth, fZoomX, fZoomFactorX, fInvZoomX,
                               fScr2BmpX, fBmp2ScrX);
    pictorview_cpp::FillTables(fZoomedHeight, fVisibleZoomedHeight, fImageHeight, fZoomY, fZoomFactorY, fInvZoomY,
                               fScr2BmpY, fBmp2ScrY);
    fKeyZoomX = fZoomX;
    fKeyZoomY = fZoomY;
    fKeyVZW = fVisibleZoomedWidth;
    fKeyVZH = fVisibleZoomedHeight;
    fKeyIW = fImageWidth;
    fKeyIH = fImageHeight;
  }
  // The starting positions follow the origin and are therefore renewed on each call, even when the
  // tables are kept.
  if (fScreenLengthX > 0) {
    const int32_t ax = AlignToPixelX(fViewX), ay = AlignToPixelY(fViewY);
    fScr2BmpPosX = ax;
    fScr2BmpPosY = ay;
    fBmp2ScrPosX = std::max(0, fScr2BmpX[size_t(std::min<int32_t>(ax, int32_t(fScr2BmpX.size()) - 1))] -
                                   fVisibleBitmapRect.Left);
    fBmp2ScrPosY = std::max(0, fScr2BmpY[size_t(std::min<int32_t>(ay, int32_t(fScr2BmpY.size()) - 1))] -
                                   fVisibleBitmapRect.Top);
  }
}

int32_t TPictorView::ScreenToBitmapX(int32_t X) {
  const int32_t d = X - fOffX;
  // At 400% with an origin of 40 and no offset, screen X = 9 reads entry 49 and gives bitmap
  // column 12. Points outside the visible image are calculated instead and are not clamped, so the
  // result can be negative or lie past the last column. Callers have to check the range.
  if (d >= 0 && d < fScreenLengthX && size_t(fScr2BmpPosX + d) < fScr2BmpX.size())
    return fScr2BmpX[size_t(fScr2BmpPosX + d)];
  return Trunc(d * fInvZoomX + fVisibleBitmapRect.Left);
}

int32_t TPictorView::ScreenToBitmapY(int32_t Y) {
  const int32_t d = Y - fOffY;
  if (d >= 0 && d < fScreenLengthY && size_t(fScr2BmpPosY + d) < fScr2BmpY.size())
    return fScr2BmpY[size_t(fScr2BmpPosY + d)];
  return Trunc(d * fInvZoomY + fVisibleBitmapRect.Top);
}

int32_t TPictorView::BitmapToScreenX(int32_t X) {
  const int32_t d = X - fVisibleBitmapRect.Left;
  // The reverse of ScreenToBitmapX: at 400% with an origin of 40 the visible part starts at column
  // 10, so column 12 is entry 2 and gives 8. Column 5 is not visible and is calculated as (-10 +
  // 5) * 4 = -20, left of the view.
  if (d >= 0 && d < fBitmapLengthX && size_t(fBmp2ScrPosX + d) < fBmp2ScrX.size())
    return fBmp2ScrX[size_t(fBmp2ScrPosX + d)] + fOffX;
  return Round((Round(-AlignToPixelX(fViewX) * fInvZoomX) + X) * fZoomFactorX + fOffX);
}

int32_t TPictorView::BitmapToScreenY(int32_t Y) {
  const int32_t d = Y - fVisibleBitmapRect.Top;
  if (d >= 0 && d < fBitmapLengthY && size_t(fBmp2ScrPosY + d) < fBmp2ScrY.size())
    return fBmp2ScrY[size_t(fBmp2ScrPosY + d)] + fOffY;
  return Round((Round(-AlignToPixelY(fViewY) * fInvZoomY) + Y) * fZoomFactorY + fOffY);
}

// ---------------------------------------------------------------------------
// Updating

void TPictorView::LockUpdate() { ++fUpdateLock; }

void TPictorView::UnlockUpdate() {
  // The count does not drop below 0, so an unmatched call does no harm to later locks, but it
  // still runs Update.
  if (fUpdateLock > 0) --fUpdateLock;
  if (fUpdateLock == 0) Update();
}

void TPictorView::LockPaint() { ++fPaintLock; }

int32_t TPictorView::UnlockPaint() {
  if (fPaintLock > 0) --fPaintLock;
  // The paint lock is separate from the update lock: Update tests fUpdateLock alone and runs while
  // painting is locked.
  if (fPaintLock == 0) Update();
  return fPaintLock;
}

int32_t TPictorView::DecPaintLock() {
  if (fPaintLock > 0) --fPaintLock;
  return fPaintLock;
}

void TPictorView::Update() {
  if (fUpdateLock > 0) return;
  TComponentState state = ComponentState();
  if (state.Contains(csDesigning) && !HasParentWindow()) return;
  // Design mode and free notification are the two states in which Update may go on. With another
  // one set, such as loading or destroying, it leaves without touching the view.
  state.Exclude(csDesigning);
  state.Exclude(csFreeNotification);
  if (!state.Empty()) return;
  const bool wasInUpdate = fInUpdate;
  // While this is set, WndProc ignores the WM_SIZE messages that showing or hiding scroll bars can
  // cause. The former value is put back at the end, so a nested Update does not clear it for the
  // outer one.
  fInUpdate = true;
  SyncLayers();
  // Automatic zoom.
  if ((AutoStretch || AutoShrink || AutoFit) && fImageWidth != 0 && fImageHeight != 0) {
    int32_t mx, my;
    BackgroundMargins(mx, my);
    if (mx < 0) {
      mx = (Width() - GetViewWidth()) / 2;
      my = (Height() - GetViewHeight()) / 2;
    }
    double z = 100;
    if (fImageWidth >= 2 || fImageHeight >= 2)
      z = GetAutoZoom(fImageWidth, fImageHeight, GetViewWidth() - 2 * mx, GetViewHeight() - 2 * my,
                      AutoStretch || AutoFit, AutoShrink || AutoFit);
    // The floor of 1 percent keeps the zoom above 0, so the inverse below stays finite.
    fZoomX = fZoomY = std::max(z, 1.0);
    fZoomFactorX = fZoomFactorY = fZoomX / 100;
    fInvZoomX = fInvZoomY = 100 / fZoomX;
    UpdateVisibleRect();
    BuildZoomTables();
    DoViewChange(1);
    fFilterDelay = fAnimPause = 0;
  }
  // A new image size re-sizes the selection mask and a mismatched alpha channel.
  const int32_t iw = fIEBitmap->Width(), ih = fIEBitmap->Height();
  if (iw != fLastImageW || ih != fLastImageH) {
    fLastImageW = iw;
    fLastImageH = ih;
    if (fSelectionMask->Width() != iw || fSelectionMask->Height() != ih)
      fSelectionMask->AllocateBits(iw, ih, fSelectionMask->BitsPerPixel() ? fSelectionMask->BitsPerPixel() : 1);
    if (fIEBitmap->HasAlphaChannel()) {
      TIEBitmap* a = fIEBitmap->AlphaChannel();
      if (a->Width() != iw || a->Height() != ih) {
        a->Allocate(iw, ih, ie8g);
        a->Fill(255);
      }
    }
  }
  if (!ComponentState().Contains(csDesigning)) {
    const int32_t vw = GetViewWidth(), vh = GetViewHeight();
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    bool changed = false;
    // A smaller image or zoom can leave the origin beyond its new limit, so it is pulled back
    // before the scroll bars are set from it.
    if (mx < fViewX) { fViewX = mx; changed = true; }
    if (my < fViewY) { fViewY = my; changed = true; }
    if (changed) DoViewChange(0);
    if (HasParentWindow()) {
      try {
        SetupScrollBars(mx, my);
      } catch (...) {
        // A failing scroll bar never stops the update.
      }
    }
    // Scroll bars that appear or vanish change the client size and with it the limits just
    // calculated, so Update runs once more. fInUpdateRerun stops this after one level, as the bars
    // could otherwise toggle each other without end.
    if ((vw != GetViewWidth() || vh != GetViewHeight()) && !fInUpdateRerun) {
      fInUpdateRerun = true;
      Update();
      fInUpdateRerun = false;
    }
  }
  // The extent is taken after the scroll bars have settled, because centring and the shown size
  // depend on the final client size.
  UpdateExtent();
  fBackStale = true;
  fFullRepaint = true;
  if (HasParentWindow()) Invalidate();
  fInUpdate = wasInUpdate;
  UpdateNavigator();
}

void TPictorView::ArmTimer() {
  // Also switches the timer off once none of the three reasons is left, so an idle view gets no
  // ticks.
  if (fTimer) fTimer->SetEnabled(fFilterDelay > 0 || fAnimPause > 0 || (fPolygon && fPolygon->Shown && fPolygon->Animated));
}

void TPictorView::TimerTick(TObject* Sender) { PaintSelection(Sender, false); }

// ---------------------------------------------------------------------------
// Messages

void TPictorView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PAINT: {
      // A running video renderer draws its picture first.
      TIEDirectShow* graph = nullptr;
      if (HandleAllocated() && VideoRunning(graph)) graph->RepaintVideo(Handle(), Canvas()->Handle());
      break;
    }
    case WM_ERASEBKGND:
      // The message is not passed on, so the window is not cleared before each paint, which would
      // flicker.
      Message.Result = 0;
      return;
    case WM_HSCROLL:
    case WM_VSCROLL:
      TIEView::WndProc(Message);
      // The low word is the scroll code and the high word the thumb position, which therefore
      // arrives with 16 bits at most.
      DoScroll(Message.Msg == WM_HSCROLL, LOWORD(Message.WParam), int32_t(HIWORD(Message.WParam)));
      return;
    case WM_MOUSEWHEEL: {
      TIEView::WndProc(Message);
      // Screen coordinates are signed: a second monitor left of or above the
      // first gives negative ones.
      const TPoint p = ScreenToClient(TPoint(int16_t(LOWORD(Message.LParam)), int16_t(HIWORD(Message.LParam))));
      // The wheel distance in the high word is signed, hence the cast: turning towards the user
      // gives negative values.
      DoMouseWheelAction(int16_t(HIWORD(Message.WParam)), p.X, p.Y, (LOWORD(Message.WParam) & MK_CONTROL) != 0);
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TIEView::WndProc(Message);
      Invalidate();
      return;
    case WM_SIZE:
      TIEView::WndProc(Message);
      // A resize that comes from within Update is skipped, as Update compares the client size
      // itself and runs again if needed.
      if (!fInUpdate) {
        if (fTransition->Running()) fTransition->Stop();
        Update();
      }
      return;
    case IEM_UPDATE:
      Update();
      return;
    case WM_LBUTTONDBLCLK: {
      TIEView::WndProc(Message);
      // A double click ends a polygon (not a lasso) being drawn.
      if (fPolyInProgress && !fLassoInProgress) {
        const TShiftState shift = KeysToShiftState(Message.WParam);
        EndPolygonAndFill(shift.Contains(ssShift) && ShiftAddsSelection);
        Update();
        fPolyInProgress = false;
        if (OnSelectionChange) OnSelectionChange(this);
      }
      return;
    }
    case IEM_NEWFRAME:
    case IEM_EVENT: {
      // The message names its graph by address: one freed meanwhile is
      // not touched.
      auto* graph = reinterpret_cast<TIEDirectShow*>(Message.LParam);
      // IsLive has to be asked first, because IsConnected already reads the object.
      if (graph && TIEDirectShow::IsLive(graph) && graph->IsConnected()) {
        const TNotifyEvent& e = Message.Msg == IEM_NEWFRAME ? OnDShowNewFrame : OnDShowEvent;
        if (e) e(this);
      }
      return;
    }
    case IEM_PROGRESS:
      if (OnProgress) OnProgress(this, int32_t(Message.WParam));
      return;
    case IEM_FINISHWORK:
      if (OnFinishWork) OnFinishWork(this);
      return;
    default: break;
  }
  TIEView::WndProc(Message);
}
