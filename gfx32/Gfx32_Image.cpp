/*
 * Displays a bitmap and its layers in a control by way of an off-screen buffer, optionally with
 * scroll bars. A paint first fits the buffer to the viewport, rebuilds it through a list of paint
 * stages if it was marked invalid, and copies it to the screen. Stages and layers share one cached
 * mapping between bitmap and control, which must be current before any stage runs. Changes to the
 * bitmap, the layers or the settings end in a common change signal that invalidates the buffer,
 * unless updates are suspended. The scrolling view translates bar positions into bitmap offsets,
 * so ranges are set before positions, and offsets last.
 */
#include "gfx32/Gfx32_Image.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

// ---------------------------------------------------------------------------
// TPaintStages

TPaintStageRec& TPaintStages::Add() {
  // The stored item itself is handed back, for the caller to fill in as InitDefaultStages does.
  FItems.push_back(TPaintStageRec{});
  return FItems.back();
}

TPaintStageRec& TPaintStages::Items(int32_t Index) {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)];
}

// ---------------------------------------------------------------------------
// TCustomPaintBox32

TCustomPaintBox32::TCustomPaintBox32(TComponent* AOwner)
    : TCustomControl(AOwner), FBuffer(std::make_unique<TBitmap32>()) {
  // The buffer stays in its update state for its whole life; the destructor ends it.
  FBuffer->BeginUpdate();
  SetBounds(Left(), Top(), 192, 192);
}

TCustomPaintBox32::~TCustomPaintBox32() {
  FBuffer->EndUpdate();
  FBuffer.reset();
}

TRect TCustomPaintBox32::GetViewportRect() { return TRect(0, 0, Width(), Height()); }

// Fits the buffer to the viewport with some slack, so that dragging a border does not reallocate
// it at each step. With a margin of 64 and a buffer 300 wide, a view of 320 grows it to 384, a
// view of 250 keeps 300, and a view of 200 shrinks it to 200. A margin of -1 asks for the exact
// size. The buffer may thus be larger than the viewport, and Paint copies just the visible part.
void TCustomPaintBox32::ResizeBuffer() {
  TRect V = GetViewportRect();
  // A viewport can come out negative when the control is smaller than its scroll bars.
  int32_t NewW = std::max(V.Right - V.Left, 0), NewH = std::max(V.Bottom - V.Top, 0);
  const int32_t W = FBuffer->Width(), H = FBuffer->Height();
  if (W == NewW && H == NewH) return;
  if (BufferMargin != -1) {
    const int32_t GrowW = W < NewW ? NewW + BufferMargin : W;
    const int32_t GrowH = H < NewH ? NewH + BufferMargin : H;
    if (NewW >= W - BufferMargin) NewW = GrowW;
    if (NewH >= H - BufferMargin) NewH = GrowH;
    if (NewW == W && NewH == H) return;
  }
  FBuffer->SetSize(NewW, NewH);
  FBufferValid = false;
}

void TCustomPaintBox32::Invalidate() {
  FBufferValid = false;
  TCustomControl::Invalidate();
}

void TCustomPaintBox32::Loaded() {
  FBufferValid = false;
  TCustomControl::Loaded();
}

void TCustomPaintBox32::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FBufferValid = false;
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomPaintBox32::Resize() {
  ResizeBuffer();
  // ResizeBuffer marks the buffer invalid only if its own size changed; the picture depends on the
  // control's size in any case.
  FBufferValid = false;
  TCustomControl::Resize();
}

// Draws nothing and merely marks the buffer as valid. An override has to call it after its own
// drawing, or the buffer is rebuilt at every paint.
void TCustomPaintBox32::DoPaintBuffer() { FBufferValid = true; }

void TCustomPaintBox32::DoPaintGDIOverlay() {
  if (OnGDIOverlay) OnGDIOverlay(this);
}

void TCustomPaintBox32::Paint() {
  // Resizing comes first because it may invalidate the buffer.
  ResizeBuffer();
  if (!FBufferValid) DoPaintBuffer();
  TRect V = GetViewportRect();
  FBuffer->Lock();
  try {
    BitBlt(Canvas()->Handle(), V.Left, V.Top, V.Right - V.Left, V.Bottom - V.Top, FBuffer->DC(), 0, 0, SRCCOPY);
  } catch (...) {
    FBuffer->Unlock();
    throw;
  }
  FBuffer->Unlock();
  // The overlay goes straight to the canvas after the copy, so it is not kept in the buffer and
  // has to be drawn again at each paint.
  DoPaintGDIOverlay();
}

void TCustomPaintBox32::WndProc(TMessage& Message) {
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;  // the buffer covers everything: no erase, no flicker
    return;
  }
  TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------------------
// TCustomImage32

TCustomImage32::TCustomImage32(TComponent* AOwner) : TCustomPaintBox32(AOwner) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks,
                               csReplicatable};
  FBitmap = std::make_unique<TBitmap32>();
  // Every change of the bitmap or the layers is routed into this control's own Changed, and a new
  // bitmap size into BitmapResized.
  FBitmap->OnChange = [this](TObject*) { Changed(); };
  FBitmap->OnResize = [this](TObject*) { BitmapResized(); };
  FLayers = std::make_unique<TLayerCollection>(this);
  // The layers hold the address of the mapping, not a copy, so ComputeXForm updates what they see
  // by writing in place.
  FLayers->CoordXForm = &FCachedXForm;
  FLayers->OnChange = [this](TLayerCollection*) { Changed(); };
  FLayers->OnGDIUpdate = [this](TLayerCollection*) { Paint(); };
  FPaintStages = std::make_unique<TPaintStages>();
  InitDefaultStages();
}

TCustomImage32::~TCustomImage32() {
  // The raised count is never lowered again, which makes Changed return at once during the
  // teardown.
  BeginUpdate();
  // Detach the owned objects' callbacks first: freeing them must not reach
  // this half-destroyed control.
  FLayers->OnChange = nullptr;
  FLayers->OnChanging = nullptr;
  FLayers->OnGDIUpdate = nullptr;
  FBitmap->OnChange = nullptr;
  FBitmap->OnResize = nullptr;
  FPaintStages.reset();
  FLayers.reset();
  FBitmap.reset();
}

void TCustomImage32::BeginUpdate() { ++FUpdateCount; }

// Ends the suspension without signalling: whoever changed something calls Changed afterwards. One
// call too many raises an exception.
void TCustomImage32::EndUpdate() {
  --FUpdateCount;
  if (FUpdateCount < 0) throw EAssertionFailed("Unpaired EndUpdate call");
}

void TCustomImage32::Changed() {
  // Signals during an update are dropped, not remembered.
  if (FUpdateCount != 0) return;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TCustomImage32::Invalidate() {
  FBufferValid = false;
  FCacheValid = false;
  TCustomPaintBox32::Invalidate();
}

void TCustomImage32::Loaded() {
  TCustomPaintBox32::Loaded();
  DoInitStages();
}

// With AutoSize the control follows the bitmap, scaled where the mode asks for it: 100 x 50 at
// scale 1.5 gives 150 x 75. An empty bitmap leaves the control's size alone. Suspended updates
// hold back the event, but not the invalidation.
void TCustomImage32::BitmapResized() {
  if (AutoSize()) {
    int32_t W = FBitmap->Width(), H = FBitmap->Height();
    if (FScaleMode == smScale) {
      W = Round(double(W) * FScale);
      H = Round(double(H) * FScale);
    }
    if (W > 0 && H > 0) SetBounds(Left(), Top(), W, H);
  }
  if (FUpdateCount == 0 && OnBitmapResize) OnBitmapResize(this);
  InvalidateCache();
  Invalidate();
}

// Alignment fixes some sides: a control aligned left or right adapts just its width, one aligned
// top or bottom just its height. At design time an empty bitmap keeps the current size, so that
// the control does not vanish.
bool TCustomImage32::CanAutoSize(int32_t& NewWidth, int32_t& NewHeight) {
  InvalidateCache();
  int32_t W = FBitmap->Width(), H = FBitmap->Height();
  if (FScaleMode == smScale) {
    W = Round(double(W) * FScale);
    H = Round(double(H) * FScale);
  }
  if (ComponentState().Contains(csDesigning) && (W <= 0 || H <= 0)) return true;
  if (Align() == alNone || Align() == alLeft || Align() == alRight) NewWidth = W;
  if (Align() == alNone || Align() == alTop || Align() == alBottom) NewHeight = H;
  return true;
}

void TCustomImage32::DoInitStages() {
  if (OnInitStages) OnInitStages(this);
}

void TCustomImage32::DoScaleChange() {}

// The order of these calls is the order of painting. The two frames appear at design time only,
// and the parameter of the layer stage is the option mask that ExecDrawLayers tests.
void TCustomImage32::InitDefaultStages() {
  auto add = [&](uint32_t Stage, bool Run, uint32_t Param) {
    TPaintStageRec& R = FPaintStages->Add();
    R.DsgnTime = true;
    R.RunTime = Run;
    R.Stage = Stage;
    R.Parameter = Param;
  };
  add(psClearBackgnd, true, 0);
  add(psControlFrame, false, 0);
  add(psDrawBitmap, true, 0);
  add(psBitmapFrame, false, 0);
  add(psDrawLayers, true, loVisible);
}

void TCustomImage32::SetBitmap(TBitmap32* Value) {
  // The bitmap object itself stays in place, and with it the handlers set in the constructor.
  InvalidateCache();
  FBitmap->Assign(Value);
}

void TCustomImage32::SetBitmapAlign(TBitmapAlign Value) {
  InvalidateCache();
  FBitmapAlign = Value;
  Changed();
}

void TCustomImage32::SetScaleMode(TScaleMode Value) {
  if (Value == FScaleMode) return;
  InvalidateCache();
  FScaleMode = Value;
  Changed();
}

void TCustomImage32::SetScale(float Value) {
  // The limit is applied before the comparison, so setting 0 twice changes something only once.
  if (Value < 0.001f) Value = 0.001f;
  if (Value == FScale) return;
  InvalidateCache();
  FScale = Value;
  // Runs after the new scale is stored and before the signal, so that the scrolling view can
  // adjust its ranges and offsets first.
  DoScaleChange();
  Changed();
}

void TCustomImage32::SetOffsetHorz(float Value) {
  if (Value == FOffsetHorz) return;
  FOffsetHorz = Value;
  InvalidateCache();
  Changed();
}

void TCustomImage32::SetOffsetVert(float Value) {
  if (Value == FOffsetVert) return;
  FOffsetVert = Value;
  InvalidateCache();
  Changed();
}

void TCustomImage32::SizeBitmapToControl(bool DoClear, TColor32 ClearColor) {
  // Sizing and clearing are grouped in one update of the bitmap.
  FBitmap->BeginUpdate();
  FBitmap->SetSize(Width(), Height());
  if (DoClear) FBitmap->ClearWith(ClearColor);
  FBitmap->EndUpdate();
  InvalidateCache();
  Changed();
}

// Returns the size at which the bitmap appears in the control. smResize keeps the proportions by
// using the smaller factor: a 400 x 200 bitmap in a 200 x 200 control has factors 0.5 and 1 and
// appears as 200 x 100.
TSize TCustomImage32::GetBitmapSize() {
  if (FBitmap->Empty() || Width() == 0 || Height() == 0) return TSize{0, 0};
  const int32_t bw = FBitmap->Width(), bh = FBitmap->Height();
  switch (FScaleMode) {
    case smNormal: return TSize{bw, bh};
    case smStretch: return TSize{Width(), Height()};
    case smScale: return TSize{Round(double(bw) * FScale), Round(double(bh) * FScale)};
    case smResize: {
      const float Sx = float(Width()) / bw, Sy = float(Height()) / bh;
      if (Sx >= Sy) return TSize{Round(double(bw) * Sy), Height()};
      return TSize{Width(), Round(double(Sx) * bh)};
    }
  }
  return TSize{0, 0};
}

// A centred bitmap larger than the control gets a negative origin and is cropped on both sides.
// Alignments other than centre and custom start at 0, 0.
TRect TCustomImage32::GetBitmapRect() {
  if (FBitmap->Empty()) return TRect(0, 0, 0, 0);
  TSize S = GetBitmapSize();
  TRect R(0, 0, S.cx, S.cy);
  if (FBitmapAlign == baCenter)
    ShiftRect(R, (Width() - S.cx) / 2, (Height() - S.cy) / 2);
  else if (FBitmapAlign == baCustom)
    ShiftRect(R, Round(FOffsetHorz), Round(FOffsetVert));
  return R;
}

// Stores the target rectangle and the 16.16 factors in both directions. A bitmap 100 wide shown
// 200 wide gets ScaleX 131072 and RevScaleX 32768. An empty rectangle or bitmap resets the
// mapping, which also avoids dividing by zero.
void TCustomImage32::ComputeXForm(const TRect& R) {
  FCachedBitmapRect = R;
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (w < 1 || h < 1 || FBitmap->Empty()) {
    FCachedXForm = TCoordXFormRec{};
    return;
  }
  FCachedXForm.ShiftX = R.Left;
  FCachedXForm.ShiftY = R.Top;
  FCachedXForm.ScaleX = MulDiv(w, 65536, FBitmap->Width());
  FCachedXForm.ScaleY = MulDiv(h, 65536, FBitmap->Height());
  FCachedXForm.RevScaleX = MulDiv(FBitmap->Width(), 65536, w);
  FCachedXForm.RevScaleY = MulDiv(FBitmap->Height(), 65536, h);
}

void TCustomImage32::UpdateCache() {
  if (FCacheValid) return;
  ComputeXForm(GetBitmapRect());
  FCacheValid = true;
}

// The product is formed in 64 bits because a distance times a 16.16 factor can exceed 32. With a
// shift of 10 and a RevScaleX of 32768, X = 31 gives 21 / 2, cut to 10. The result is not limited
// to the bitmap.
TPoint TCustomImage32::ControlToBitmap(const TPoint& P) {
  UpdateCache();
  return TPoint(int32_t(int64_t(P.X - FCachedXForm.ShiftX) * FCachedXForm.RevScaleX / 65536),
                int32_t(int64_t(P.Y - FCachedXForm.ShiftY) * FCachedXForm.RevScaleY / 65536));
}

// Passes on the index rather than the stage code, so that a stage can look up its own parameter.
// Unknown codes are skipped.
void TCustomImage32::RunStage(TBitmap32* Dest, int32_t Index) {
  switch (FPaintStages->Items(Index).Stage) {
    case psCustom: ExecCustom(Dest, Index); break;
    case psClearBuffer: ExecClearBuffer(Dest, Index); break;
    case psClearBackgnd: ExecClearBackgnd(Dest, Index); break;
    case psDrawBitmap: ExecDrawBitmap(Dest, Index); break;
    case psDrawLayers: ExecDrawLayers(Dest, Index); break;
    case psControlFrame: ExecControlFrame(Dest, Index); break;
    case psBitmapFrame: ExecBitmapFrame(Dest, Index); break;
    default: break;
  }
}

void TCustomImage32::DoPaintBuffer() {
  // The stages read the cached rectangle and mapping directly, so these must be up to date here.
  UpdateCache();
  const bool Designing = ComponentState().Contains(csDesigning);
  for (int32_t i = 0; i < FPaintStages->Count(); ++i) {
    const TPaintStageRec& S = FPaintStages->Items(i);
    if ((Designing && S.DsgnTime) || (!Designing && S.RunTime)) RunStage(FBuffer.get(), i);
  }
  // Marking the buffer valid comes last: if a stage throws, the next paint starts over.
  TCustomPaintBox32::DoPaintBuffer();
}

void TCustomImage32::DoPaintGDIOverlay() {
  for (int32_t i = 0; i < FLayers->Count(); ++i) {
    TCustomLayer* L = FLayers->Items(i);
    if (L->LayerOptions() & loGDIOverlay) L->PaintGDI(Canvas());
  }
  TCustomPaintBox32::DoPaintGDIOverlay();
}

// Paints the run-time stages, from First on, into another bitmap as if the picture occupied
// DestRect. The cache is marked valid so that UpdateCache does not replace this temporary mapping
// while layers paint. On both ways out it is marked invalid, and the next paint computes the
// control's own mapping again.
void TCustomImage32::RunStagesTo(TBitmap32* Dest, const TRect& DestRect, int32_t First) {
  ComputeXForm(DestRect);
  FCacheValid = true;
  FPaintToMode = true;
  try {
    for (int32_t i = First; i < FPaintStages->Count(); ++i)
      if (FPaintStages->Items(i).RunTime) RunStage(Dest, i);
  } catch (...) {
    FPaintToMode = false;
    FCacheValid = false;
    throw;
  }
  FPaintToMode = false;
  FCacheValid = false;
}

void TCustomImage32::PaintTo(TBitmap32* Dest, const TRect& DestRect) {
  if (Dest != FBitmap.get()) {
    RunStagesTo(Dest, DestRect, 0);
    return;
  }
  if (FBitmap->Empty()) return;
  const int32_t W = FBitmap->Width(), H = FBitmap->Height();
  // Finds the last stage that draws the bitmap; whatever ran before it may be hidden by that
  // drawing.
  int32_t lastDraw = -1;
  for (int32_t i = 0; i < FPaintStages->Count(); ++i)
    if (FPaintStages->Items(i).RunTime && FPaintStages->Items(i).Stage == psDrawBitmap) lastDraw = i;
  // The bitmap's change signal waits for the end: a handler reacting to it
  // must not see a half-painted picture nor reset the mapping the layers
  // are being painted with.
  FBitmap->BeginUpdate();
  try {
    if (lastDraw >= 0 && DestRect == TRect(0, 0, W, H) && FBitmap->DrawMode() == dmOpaque &&
        FBitmap->MasterAlpha() != 0) {
      // An opaque bitmap drawn over itself at its own size changes nothing
      // and covers whatever the stages before it painted: only the stages
      // after it run, straight onto the bitmap.
      RunStagesTo(FBitmap.get(), DestRect, lastDraw + 1);
    } else {
      // The stages may read the bitmap while they paint, so they write to a separate canvas of the
      // same size, which replaces the pixels at the end.
      TBitmap32 canvas;
      canvas.SetSize(W, H);
      RunStagesTo(&canvas, DestRect, 0);
      std::memcpy(FBitmap->Bits(), canvas.Bits(), static_cast<size_t>(W) * H * sizeof(TColor32));
    }
  } catch (...) {
    // The update has to end before Changed is called. The signal is sent after a failure too, as
    // the bitmap may be partly painted by then.
    FBitmap->EndUpdate();
    FBitmap->Changed();
    throw;
  }
  FBitmap->EndUpdate();
  FBitmap->Changed();
}

void TCustomImage32::ExecCustom(TBitmap32* Dest, int32_t StageNum) {
  if (OnPaintStage) OnPaintStage(this, Dest, uint32_t(StageNum));
}

void TCustomImage32::ExecClearBuffer(TBitmap32* Dest, int32_t) { Dest->ClearWith(WinColorToColor32(Color())); }

// An opaque bitmap covers its own area, so only the bands around it are cleared. In a 100 x 100
// control with the bitmap at (10, 20, 90, 80), the top and bottom bands take the full width, and
// the side bands run from 20 to 80. FillRectClipped rejects bands without extent.
void TCustomImage32::ExecClearBackgnd(TBitmap32* Dest, int32_t) {
  const TColor32 C = WinColorToColor32(Color());
  if (FBitmap->Empty() || FBitmap->DrawMode() != dmOpaque) {
    Dest->ClearWith(C);
    return;
  }
  const TRect& R = FCachedBitmapRect;
  const int32_t W = Width(), H = Height();
  if (R.Left > 0 || R.Right < W || R.Top > 0 || (R.Bottom < H && FBitmapAlign != baTile)) {
    Dest->FillRectClipped(0, 0, W, R.Top, C);
    Dest->FillRectClipped(0, R.Bottom, W, H, C);
    Dest->FillRectClipped(0, R.Top, R.Left, R.Bottom, C);
    Dest->FillRectClipped(R.Right, R.Top, W, R.Bottom, C);
  }
}

void TCustomImage32::ExecDrawBitmap(TBitmap32* Dest, int32_t) {
  const TRect& R = FCachedBitmapRect;
  if (FBitmap->Empty() || RectIsEmpty(R)) return;
  FBitmap->Lock();
  try {
    if (FBitmapAlign == baTile && R.Right > 0 && R.Bottom > 0) {
      // The tile step is R.Right, which is the tile's width because a tiled rectangle normally
      // starts at 0. The loops include Nx and Ny to cover the remainder: 250 pixels with tiles of
      // 100 give Nx = 2 and tiles at 0, 100 and 200.
      const int32_t Nx = Dest->Width() / R.Right, Ny = Dest->Height() / R.Bottom;
      for (int32_t j = 0; j <= Ny; ++j)
        for (int32_t i = 0; i <= Nx; ++i) {
          TRect T = R;
          ShiftRect(T, i * R.Right, j * R.Bottom);
          FBitmap->StretchDrawTo(Dest, T);
        }
    } else {
      FBitmap->StretchDrawTo(Dest, R);
    }
  } catch (...) {
    FBitmap->Unlock();
    throw;
  }
  FBitmap->Unlock();
}

// One common bit between the layer's options and the stage's mask is enough. Layers are painted in
// list order, so later ones lie on top.
void TCustomImage32::ExecDrawLayers(TBitmap32* Dest, int32_t StageNum) {
  const uint32_t M = FPaintStages->Items(StageNum).Parameter;
  for (int32_t i = 0; i < FLayers->Count(); ++i) {
    TCustomLayer* L = FLayers->Items(i);
    if (L->LayerOptions() & M) L->DoPaint(Dest);
  }
}

void TCustomImage32::ExecControlFrame(TBitmap32* Dest, int32_t) {
  RECT R = TRect(0, 0, Width(), Height());
  DrawFocusRect(Dest->DC(), &R);
}

void TCustomImage32::ExecBitmapFrame(TBitmap32* Dest, int32_t) {
  RECT R = FCachedBitmapRect;
  DrawFocusRect(Dest->DC(), &R);
}

void TCustomImage32::Resize() {
  // Stretching and centring depend on the control's size, so the mapping is outdated.
  InvalidateCache();
  TCustomPaintBox32::Resize();
}

void TCustomImage32::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (TabStop() && CanFocus()) SetFocus();
  // The layers see the press before the capture is decided, because a layer may become the mouse
  // listener in this call. The handler then receives the layer concerned, or null.
  TCustomLayer* Layer = FLayers->MouseEvents ? FLayers->MouseDown(Button, Shift, X, Y) : nullptr;
  if (Button == mbLeft || FLayers->MouseListener()) SetMouseCapture(true);
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y, Layer);
}

void TCustomImage32::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomPaintBox32::MouseMove(Shift, X, Y);
  TCustomLayer* Layer = FLayers->MouseEvents ? FLayers->MouseMove(Shift, X, Y) : nullptr;
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y, Layer);
}

void TCustomImage32::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomLayer* Layer = FLayers->MouseEvents ? FLayers->MouseUp(Button, Shift, X, Y) : nullptr;
  // The capture is kept as long as a layer is still listening.
  if (Button == mbLeft && !FLayers->MouseListener()) SetMouseCapture(false);
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y, Layer);
}

void TCustomImage32::WndProc(TMessage& Message) {
  if (Message.Msg == CM_MOUSEENTER) {
    if (OnMouseEnter) OnMouseEnter(this);
  } else if (Message.Msg == CM_MOUSELEAVE) {
    // A layer may have set its own cursor; it is reset on leaving unless a layer is still
    // following the mouse.
    if (FLayers->MouseEvents && !FLayers->MouseListener() && Screen) Screen->SetCursor(crDefault);
    if (OnMouseLeave) OnMouseLeave(this);
  }
  TCustomPaintBox32::WndProc(Message);
}

// ---------------------------------------------------------------------------
// TIVScrollProperties

void TIVScrollProperties::Assign(TPersistent* Source) {
  auto* Src = dynamic_cast<TArrowBarAccess*>(Source);
  if (!Src) {
    TArrowBarAccess::Assign(Source);
    return;
  }
  if (Src == this) return;
  SetColor(Src->Color());
  SetBackgnd(Src->Backgnd());
  SetBorderStyle(Src->BorderStyle());
  SetButtonSize(Src->ButtonSize());
  SetFramed(Src->Framed());
  SetHandleColor(Src->HandleColor());
  SetShowArrows(Src->ShowArrows());
  SetShowHandleGrip(Src->ShowHandleGrip());
  if (auto* View = dynamic_cast<TIVScrollProperties*>(Src)) {
    SetIncrement(View->Increment());
    SetSize(View->Size());
  }
}

int32_t TIVScrollProperties::Increment() const {
  return Round(static_cast<TCustomRangeBar*>(Master)->Increment());
}
// Both bars get the same increment; reading uses the horizontal one.
void TIVScrollProperties::SetIncrement(int32_t Value) {
  static_cast<TCustomRangeBar*>(Master)->SetIncrement(float(Value));
  if (Slave) static_cast<TCustomRangeBar*>(Slave)->SetIncrement(float(Value));
}
int32_t TIVScrollProperties::Size() const { return ImgView->ScrollBarSize; }
// The size lives in the view, where 0 selects the system's bar size, and the bars are laid out
// again at once.
void TIVScrollProperties::SetSize(int32_t Value) {
  ImgView->ScrollBarSize = Value;
  ImgView->AlignAll();
}

// ---------------------------------------------------------------------------
// TCustomImgView32

TCustomImgView32::TCustomImgView32(TComponent* AOwner) : TCustomImage32(AOwner) {
  // The bars are owned by this control as components, and their user changes arrive in
  // ScrollHandler.
  FHScroll = new TCustomRangeBar(this);
  FVScroll = new TCustomRangeBar(this);
  for (TCustomRangeBar* B : {FHScroll, FVScroll}) {
    B->SetParent(this);
    B->SetFramed(true);
    B->SetColor(clBtnShadow);
    B->SetHandleColor(clBtnShadow);
    B->Centered = true;
    B->OnUserChange = [this](TObject* S) { ScrollHandler(S); };
  }
  FVScroll->SetKind(sbVertical);
  FCentered = true;
  // The fields are set directly, as the setters would signal changes while the control is still
  // being built.
  FScaleMode = smScale;
  FBitmapAlign = baCustom;
  FScrollBars = std::make_unique<TIVScrollProperties>();
  FScrollBars->ImgView = this;
  FScrollBars->Master = FHScroll;
  FScrollBars->Slave = FVScroll;
  AlignAll();
}

TCustomImgView32::~TCustomImgView32() {
  // The property object points to both bars and goes first. The bars are freed later by their
  // owner, so their callbacks are detached here.
  FScrollBars.reset();
  FHScroll->OnUserChange = nullptr;
  FVScroll->OnUserChange = nullptr;
  if (FBitmap) FBitmap->OnResize = nullptr;
}

int32_t TCustomImgView32::GetScrollBarSize() {
  return ScrollBarSize ? ScrollBarSize : GetSystemMetrics(SM_CYHSCROLL);
}

// The strips for the bars are reserved at the right and bottom even when there is nothing to
// scroll.
TRect TCustomImgView32::GetViewportRect() {
  const int32_t S = GetScrollBarSize();
  return TRect(0, 0, Width() - S, Height() - S);
}

TRect TCustomImgView32::GetSizeGripRect() {
  const int32_t S = GetScrollBarSize();
  TRect R = ClientRect();
  R.Left = R.Right - S;
  R.Top = R.Bottom - S;
  return R;
}

// In automatic mode the grip shows only if this control and every parent below the form fill their
// client area, because only then does its corner coincide with the form's corner.
bool TCustomImgView32::IsSizeGripVisible() {
  switch (FSizeGrip) {
    case sgAlways: return true;
    case sgNone: return false;
    case sgAuto: break;
  }
  if (Align() != alClient) return false;
  for (TWinControl* P = Parent(); P; P = P->Parent()) {
    if (dynamic_cast<TCustomForm*>(P)) return true;
    if (P->Align() != alClient) return false;
  }
  return false;
}

void TCustomImgView32::AlignAll() {
  if (!FHScroll || !FVScroll) return;
  TRect V = GetViewportRect();
  FHScroll->SetBounds(V.Left, V.Bottom, V.Right - V.Left, Height() - V.Bottom);
  FVScroll->SetBounds(V.Right, V.Top, Width() - V.Right, V.Bottom - V.Top);
  FHScroll->Invalidate();
  FVScroll->Invalidate();
}

void TCustomImgView32::UpdateScrollRanges() {
  TSize D = GetBitmapSize();
  FHScroll->SetRange(float(D.cx));
  FVScroll->SetRange(float(D.cy));
}

// Converts the bar positions into bitmap offsets. In a view 300 wide, a centred picture 200 wide
// gets offset 50, while one 500 wide at position 120 gets -120.
void TCustomImgView32::UpdateImage() {
  TSize D = GetBitmapSize();
  TRect V = GetViewportRect();
  const int32_t Vw = V.Right - V.Left, Vh = V.Bottom - V.Top;
  // The update suppresses the signals of the two offset setters. It must end before the final
  // Changed, which would otherwise be dropped.
  BeginUpdate();
  if (FCentered) {
    SetOffsetHorz(D.cx < Vw ? float(Vw - D.cx) / 2 : -FHScroll->Position());
    SetOffsetVert(D.cy < Vh ? float(Vh - D.cy) / 2 : -FVScroll->Position());
  } else {
    SetOffsetHorz(-FHScroll->Position());
    SetOffsetVert(-FVScroll->Position());
  }
  InvalidateCache();
  EndUpdate();
  Changed();
}

// X and Y are bitmap pixels. With X = 100, scale 2 and a view 300 wide the position becomes 200 -
// 150 = 50. The lock keeps ScrollHandler from reacting to each bar separately, so the image is
// updated once, with both positions set.
void TCustomImgView32::ScrollToCenter(int32_t X, int32_t Y) {
  FScrollLock = true;
  try {
    AlignAll();
    TRect V = GetViewportRect();
    FHScroll->SetPosition(X * FScale - float(V.Right - V.Left) / 2);
    FVScroll->SetPosition(Y * FScale - float(V.Bottom - V.Top) / 2);
  } catch (...) {
    FScrollLock = false;
    throw;
  }
  FScrollLock = false;
  UpdateImage();
}

void TCustomImgView32::ScrollHandler(TObject* Sender) {
  if (FScrollLock) return;
  // The bar is repainted at once, ahead of the slower image.
  if (auto* C = dynamic_cast<TControl*>(Sender)) C->Repaint();
  UpdateImage();
  DoScroll();
  Repaint();
}

void TCustomImgView32::DoScroll() {
  if (OnScroll) OnScroll(this);
}

// The new scale changes the picture's size, so the ranges are renewed before UpdateImage reads the
// positions.
void TCustomImgView32::DoScaleChange() {
  InvalidateCache();
  UpdateScrollRanges();
  UpdateImage();
  Invalidate();
}

void TCustomImgView32::BitmapResized() {
  TCustomImage32::BitmapResized();
  // The ranges must match the new bitmap before the positions are set.
  UpdateScrollRanges();
  if (FCentered) {
    ScrollToCenter(FBitmap->Width() / 2, FBitmap->Height() / 2);
  } else {
    FHScroll->SetPosition(0);
    FVScroll->SetPosition(0);
    UpdateImage();
  }
}

void TCustomImgView32::SetCentered(bool Value) {
  InvalidateCache();
  FCentered = Value;
  FHScroll->Centered = Value;
  FVScroll->Centered = Value;
  UpdateScrollRanges();
  UpdateImage();
  if (Value)
    ScrollToCenter(FBitmap->Width() / 2, FBitmap->Height() / 2);
  else
    ScrollToCenter(0, 0);
}

void TCustomImgView32::SetSizeGrip(TSizeGripStyle Value) {
  if (Value == FSizeGrip) return;
  FSizeGrip = Value;
  Invalidate();
}

void TCustomImgView32::Loaded() {
  AlignAll();
  Invalidate();
  UpdateScrollRanges();
  if (FCentered) ScrollToCenter(FBitmap->Width() / 2, FBitmap->Height() / 2);
  TCustomImage32::Loaded();
}

void TCustomImgView32::Resize() {
  if (!FHScroll || !FVScroll) {  // still being built
    TCustomImage32::Resize();
    return;
  }
  // Bars, ranges and offsets are brought up to date before the inherited method resizes the buffer
  // and calls further handlers.
  AlignAll();
  if (IsSizeGripVisible() && HandleAllocated()) {
    RECT R = GetSizeGripRect();
    DrawFrameControl(Canvas()->Handle(), &R, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
  InvalidateCache();
  UpdateScrollRanges();
  UpdateImage();
  Invalidate();
  TCustomImage32::Resize();
}

void TCustomImgView32::Paint() {
  TCustomImage32::Paint();
  // The buffer copy covers just the viewport, so the corner between the bars has to be painted
  // separately, with the grip or the plain face colour.
  RECT R = GetSizeGripRect();
  if (IsSizeGripVisible()) {
    DrawFrameControl(Canvas()->Handle(), &R, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  } else {
    Canvas()->Brush()->SetColor(clBtnFace);
    Canvas()->FillRect(R);
  }
}

void TCustomImgView32::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  auto* Form = dynamic_cast<TCustomForm*>(Owner());
  if (IsSizeGripVisible() && Form && PointInRect(GetSizeGripRect(), TPoint(X, Y))) {
    if (Application) Application->ProcessMessages();
    // The control must give up the mouse first, or the form's own sizing loop would not receive
    // it.
    ReleaseCapture();
    // The platform starts an interactive resize from the form's corner; the
    // position is the screen point of the press.
    TPoint P = ClientToScreen(TPoint(X, Y));
    SendMessage(Form->Handle(), WM_NCLBUTTONDOWN, WPARAM(HTBOTTOMRIGHT), MAKELPARAM(P.X, P.Y));
    // A press on the grip ends here: neither the layers nor OnMouseDown learn of it.
    return;
  }
  TCustomImage32::MouseDown(Button, Shift, X, Y);
}

void TCustomImgView32::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // The inherited call comes first, so that the sizing cursor wins over one chosen by a layer.
  TCustomImage32::MouseMove(Shift, X, Y);
  if (IsSizeGripVisible() && PointInRect(GetSizeGripRect(), TPoint(X, Y)) && Screen)
    Screen->SetCursor(crSizeNWSE);
}
