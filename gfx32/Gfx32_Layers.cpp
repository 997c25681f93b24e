/*
 * Keeps an ordered list of layers for an image control, where the end of the list is the front,
 * and routes mouse events and change signals between the two. A layer enters the list from its own
 * constructor and leaves it from its destructor, so the collection frees layers but never erases
 * them by hand. Setters call Changing, write the field, then call Changed, and the collection
 * hands both on to its event handlers. Mouse events go to the captured layer or, failing that, to
 * the frontmost layer that accepts the point. A rubber band edits its own rectangle and copies it
 * to a child layer, with a notification that clears the link when the child dies.
 */
#include "gfx32/Gfx32_Layers.h"

#include <algorithm>
#include <cmath>

#include "gfx32/Gfx32_Image.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"

namespace gfx32_layers_cpp {
void SetScreenCursor(TCursor C) {
  if (Screen) Screen->SetCursor(C);
}
// The three bits together make up the mask 7 that SetMouseListener and MouseUp apply to
// LayerStates.
constexpr uint32_t ButtonBit(TMouseButton B) { return B == mbLeft ? 1u : B == mbRight ? 2u : 4u; }
}  // namespace gfx32_layers_cpp

// ---------------------------------------------------------------------------
// TLayerCollection

TLayerCollection::TLayerCollection(TCustomImage32* Owner) : FOwner(Owner) {}

TLayerCollection::~TLayerCollection() {
  // Holding the count at 1 keeps the BeginUpdate and EndUpdate pairs inside RemoveItem from
  // reaching zero, so taking the layers out does not signal a collection that is going away.
  FUpdateCount = 1;
  while (!FItems.empty()) FItems.back()->Free();
}

// Nothing is pushed here: the layer's constructor inserts itself through SetLayerCollection.
TCustomLayer* TLayerCollection::Add(const TLayerClass& LayerClass) { return LayerClass(this); }

void TLayerCollection::Clear() {
  // The outer pair turns the removals into one OnChanging and one OnChange. The loop ends because
  // the destructor of each freed layer takes it out of FItems.
  BeginUpdate();
  try {
    while (!FItems.empty()) FItems.back()->Free();
  } catch (...) {
    // Rebalances the count before the exception goes on; otherwise later updates would never get
    // back to zero and signal.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCustomLayer* TLayerCollection::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)];
}

void TLayerCollection::BeginUpdate() {
  // Nested calls only count; the outermost one signals, and it does so before the list is touched.
  if (FUpdateCount == 0) Changing();
  ++FUpdateCount;
}

void TLayerCollection::EndUpdate() {
  --FUpdateCount;
  if (FUpdateCount == 0)
    Changed();
  else if (FUpdateCount < 0)
    throw EAssertionFailed("Unpaired EndUpdate");
}

void TLayerCollection::Changing() {
  if (OnChanging) OnChanging(this);
}
void TLayerCollection::Changed() {
  if (OnChange) OnChange(this);
}
void TLayerCollection::GDIUpdate() {
  // A request that arrives during an update is dropped, not stored. Changing and Changed have no
  // such test, so a direct call to them reaches the handler even inside an update.
  if (FUpdateCount == 0 && OnGDIUpdate) OnGDIUpdate(this);
}

void TLayerCollection::InsertItem(TCustomLayer* Layer) {
  BeginUpdate();
  FItems.push_back(Layer);
  // Set before EndUpdate, so an OnChange handler already finds the layer attached.
  Layer->FLayerCollection = this;
  EndUpdate();
}

// Detaches the layer without deleting it. A layer that is not in the list is tolerated, and the
// update pair still runs.
void TLayerCollection::RemoveItem(TCustomLayer* Layer) {
  BeginUpdate();
  auto it = std::find(FItems.begin(), FItems.end(), Layer);
  if (it != FItems.end()) FItems.erase(it);
  Layer->FLayerCollection = nullptr;
  EndUpdate();
}

int32_t TLayerCollection::IndexOf(const TCustomLayer* Layer) const {
  auto it = std::find(FItems.begin(), FItems.end(), Layer);
  return it == FItems.end() ? -1 : int32_t(it - FItems.begin());
}

// NewIndex counts in the list as it is after the removal: moving 1 to 3 in A B C D gives A C D and
// then A C D B. Neither index is checked and nothing is signalled; SetIndex does both.
void TLayerCollection::MoveItem(int32_t CurIndex, int32_t NewIndex) {
  TCustomLayer* L = FItems[size_t(CurIndex)];
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, L);
}

TPersistent* TLayerCollection::GetOwner() const { return FOwner; }

void TLayerCollection::Assign(TPersistent* Source) {
  auto* Src = dynamic_cast<TLayerCollection*>(Source);
  if (!Src) {
    TPersistent::Assign(Source);
    return;
  }
  // Layers cannot copy each other; report that before anything is freed so a
  // failed assignment leaves this collection as it was.
  if (Src->Count() > 0) AssignError(Src->FItems[0]);
  // Reached only with an empty source, so a successful assignment simply empties this collection.
  BeginUpdate();
  try {
    while (!FItems.empty()) FItems.back()->Free();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCustomLayer* TLayerCollection::FindLayerAtPos(int32_t X, int32_t Y, uint32_t OptionsMask) {
  // Runs from the end of the list, so the frontmost layer wins where several overlap. One matching
  // bit of OptionsMask is enough.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TCustomLayer* L = FItems[size_t(i)];
    if ((L->LayerOptions() & OptionsMask) != 0 && L->DoHitTest(X, Y)) return L;
  }
  return nullptr;
}

void TLayerCollection::SetMouseListener(TCustomLayer* Layer) {
  if (Layer == FMouseListener) return;
  // The layer that loses the capture forgets its pressed buttons; a stale bit would keep a later
  // capture alive after the last button is up.
  if (FMouseListener) FMouseListener->LayerStates &= ~7u;
  FMouseListener = Layer;
}

TCustomLayer* TLayerCollection::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomLayer* Target = FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, loMouseEvents);
  // Capture starts only with the left button, and not on a layer with loNoCapture. While a
  // listener exists Target is that listener, so the capture cannot move to another layer here.
  if (Button == mbLeft && Target != FMouseListener && (!Target || !(Target->LayerOptions() & loNoCapture)))
    SetMouseListener(Target);
  // Only the listener receives the press. A layer that was hit but did not capture is returned to
  // the caller without its MouseDown being called.
  if (FMouseListener) {
    FMouseListener->LayerStates |= gfx32_layers_cpp::ButtonBit(Button);
    FMouseListener->MouseDown(Button, Shift, X, Y);
  }
  return Target;
}

TCustomLayer* TLayerCollection::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomLayer* Target = FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, loMouseEvents);
  if (Target)
    Target->MouseMove(Shift, X, Y);
  else if (FOwner)
    gfx32_layers_cpp::SetScreenCursor(FOwner->Cursor());
  return Target;
}

TCustomLayer* TLayerCollection::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomLayer* Target = FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, loMouseEvents);
  if (Target) {
    Target->LayerStates &= ~gfx32_layers_cpp::ButtonBit(Button);
    Target->MouseUp(Button, Shift, X, Y);
  }
  // The capture lasts until the last button is up: with left and right down the state is 3,
  // releasing left leaves 2 and keeps the listener, releasing right gives 0 and drops it.
  // FMouseListener is read again because a handler that detaches the layer has already cleared it.
  if (FMouseListener && (FMouseListener->LayerStates & 7u) == 0) SetMouseListener(nullptr);
  return Target;
}

// ---------------------------------------------------------------------------
// TCustomLayer

TCustomLayer::TCustomLayer(TLayerCollection* Collection) {
  SetLayerCollection(Collection);
  FLayerOptions = loVisible;
}

void TCustomLayer::BeforeDestruction() {
  // The flag makes OnDestroy fire once, however often this is called.
  if (FDestroying) return;
  FDestroying = true;
  if (OnDestroy) OnDestroy(this);
}

void TCustomLayer::Free() {
  // Runs before the delete so that the handler still sees the complete layer.
  BeforeDestruction();
  delete this;
}

TCustomLayer::~TCustomLayer() {
  // Free has fired OnDestroy. A layer deleted directly gets no event: what is
  // left of it here is no longer the layer the handler knew.
  while (FFreeNotifies && !FFreeNotifies->empty()) {
    TCustomLayer* L = FFreeNotifies->back();
    // Taken off the list before the call, so the loop advances whatever the callback does. A
    // callback that calls RemoveNotification may also drop the whole vector, which is why the loop
    // tests the pointer each time.
    FFreeNotifies->pop_back();
    L->Notification(this);
  }
  FFreeNotifies.reset();
  SetLayerCollection(nullptr);
}

void TCustomLayer::AddNotification(TCustomLayer* Layer) {
  if (!FFreeNotifies) FFreeNotifies = std::make_unique<std::vector<TCustomLayer*>>();
  // A layer registered twice is still notified once, and a single RemoveNotification undoes it.
  if (std::find(FFreeNotifies->begin(), FFreeNotifies->end(), Layer) == FFreeNotifies->end())
    FFreeNotifies->push_back(Layer);
}

void TCustomLayer::RemoveNotification(TCustomLayer* Layer) {
  if (!FFreeNotifies) return;
  auto it = std::find(FFreeNotifies->begin(), FFreeNotifies->end(), Layer);
  if (it != FFreeNotifies->end()) FFreeNotifies->erase(it);
  if (FFreeNotifies->empty()) FFreeNotifies.reset();
}

bool TCustomLayer::HasNotification(const TCustomLayer* Layer) const {
  return FFreeNotifies && std::find(FFreeNotifies->begin(), FFreeNotifies->end(), Layer) != FFreeNotifies->end();
}

void TCustomLayer::SetLayerCollection(TLayerCollection* Value) {
  if (Value == FLayerCollection) return;
  if (FLayerCollection) {
    // Has to come before RemoveItem, which clears FLayerCollection; a listener left behind would
    // go on receiving mouse events after leaving the list.
    if (FLayerCollection->MouseListener() == this) FLayerCollection->SetMouseListener(nullptr);
    FLayerCollection->RemoveItem(this);
  }
  if (Value) Value->InsertItem(this);
}

int32_t TCustomLayer::Index() const { return FLayerCollection ? FLayerCollection->IndexOf(this) : -1; }

void TCustomLayer::SetIndex(int32_t Value) {
  if (!FLayerCollection) return;
  int32_t Cur = Index();
  if (Value == Cur) return;
  // Out-of-range targets go to the nearest end. BringToFront passes Count: with 5 layers, 5
  // becomes 4, and if the layer is already at 4 the second comparison returns without a signal.
  Value = std::clamp(Value, 0, FLayerCollection->Count() - 1);
  if (Value == Cur) return;
  if (Visible()) {
    FLayerCollection->BeginUpdate();
    FLayerCollection->MoveItem(Cur, Value);
    FLayerCollection->EndUpdate();
  } else {
    // Reordering a hidden layer does not alter the picture, so no update is signalled.
    FLayerCollection->MoveItem(Cur, Value);
  }
}

void TCustomLayer::BringToFront() {
  if (FLayerCollection) SetIndex(FLayerCollection->Count());
}
void TCustomLayer::SendToBack() { SetIndex(0); }

void TCustomLayer::SetLayerOptions(uint32_t Value) {
  // Judged by the old options, while Changed below is judged by the new ones: showing a hidden
  // layer therefore raises only Changed.
  Changing();
  FLayerOptions = Value;
  Changed();
}

void TCustomLayer::SetVisible(bool Value) {
  SetLayerOptions(Value ? FLayerOptions | loVisible : FLayerOptions & ~loVisible);
}
void TCustomLayer::SetMouseEvents(bool Value) {
  SetLayerOptions(Value ? FLayerOptions | loMouseEvents : FLayerOptions & ~loMouseEvents);
}

void TCustomLayer::Changing() {
  if (Visible() && FLayerCollection && !(FLayerOptions & loNoUpdate)) FLayerCollection->Changing();
}

void TCustomLayer::Changed() {
  if (!FLayerCollection || (FLayerOptions & loNoUpdate)) return;
  if (Visible())
    FLayerCollection->Changed();
  else if (FLayerOptions & loGDIOverlay)
    FLayerCollection->GDIUpdate();
}

void TCustomLayer::DoPaint(TBitmap32* Buffer) {
  Paint(Buffer);
  if (OnPaint) OnPaint(this, Buffer);
}

// Accepts every point; TPositionedLayer narrows this to its rectangle.
bool TCustomLayer::DoHitTest(int32_t, int32_t) { return true; }

void TCustomLayer::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TCustomLayer::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Set before the event, so a handler can still choose another cursor.
  gfx32_layers_cpp::SetScreenCursor(Cursor);
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TCustomLayer::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  gfx32_layers_cpp::SetScreenCursor(crDefault);
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TCustomLayer::Notification(TCustomLayer*) {}
void TCustomLayer::Paint(TBitmap32*) {}
void TCustomLayer::PaintGDI(TCanvas*) {}

// ---------------------------------------------------------------------------
// TPositionedLayer

TPositionedLayer::TPositionedLayer(TLayerCollection* Collection) : TCustomLayer(Collection) {
  // Replaces the options set by the base constructor, directly and so without a signal. The mouse
  // bit lets the collection's hit search find the layer.
  FLayerOptions = loVisible | loMouseEvents;
}

// A scaled layer stores its location in bitmap coordinates and is mapped to the control by the
// collection's transform, whose scales are 16.16 fixed point. With ScaleX 131072 (2.0) and ShiftX
// 5, a Left of 10 becomes 25. Without scaling or a transform the location is returned as it
// stands.
TFloatRectRec TPositionedLayer::GetAdjustedLocation() const {
  if (FScaled && FLayerCollection && FLayerCollection->CoordXForm) {
    const TCoordXFormRec& T = *FLayerCollection->CoordXForm;
    const double sx = T.ScaleX / 65536.0, sy = T.ScaleY / 65536.0;
    return TFloatRectRec{float(sx * FLocation.Left + T.ShiftX), float(sy * FLocation.Top + T.ShiftY),
                         float(sx * FLocation.Right + T.ShiftX), float(sy * FLocation.Bottom + T.ShiftY)};
  }
  return FLocation;
}

void TPositionedLayer::SetLocation(const TFloatRectRec& Value) {
  Changing();
  DoSetLocation(Value);
  Changed();
}

void TPositionedLayer::DoSetLocation(const TFloatRectRec& NewLocation) { FLocation = NewLocation; }

void TPositionedLayer::SetScaled(bool Value) {
  if (Value == FScaled) return;
  Changing();
  FScaled = Value;
  Changed();
}

bool TPositionedLayer::DoHitTest(int32_t X, int32_t Y) {
  TFloatRectRec A = GetAdjustedLocation();
  // Left and top belong to the layer, right and bottom do not, so adjoining layers never share a
  // point.
  return A.Left <= X && X < A.Right && A.Top <= Y && Y < A.Bottom;
}

// ---------------------------------------------------------------------------
// TBitmapLayer

TBitmapLayer::TBitmapLayer(TLayerCollection* Collection)
    : TPositionedLayer(Collection), FBitmap(std::make_unique<TBitmap32>()) {
  // Drawing into the bitmap thereby signals a change of the layer, under the same visibility and
  // loNoUpdate rules.
  FBitmap->OnChange = [this](TObject*) { Changed(); };
}

TBitmapLayer::~TBitmapLayer() {
  // Cut first, so that nothing the bitmap does while it goes away can call into a layer already
  // being destroyed.
  FBitmap->OnChange = nullptr;
  FBitmap->OnResize = nullptr;
  FBitmap.reset();
}

void TBitmapLayer::SetBitmap(TBitmap32* Value) { FBitmap->Assign(Value); }

void TBitmapLayer::SetCropped(bool Value) {
  if (Value == FCropped) return;
  FCropped = Value;
  Changed();
}

bool TBitmapLayer::DoHitTest(int32_t X, int32_t Y) {
  bool Result = TPositionedLayer::DoHitTest(X, Y);
  if (!Result || !AlphaHit) return Result;
  TFloatRectRec A = GetAdjustedLocation();
  const int32_t W = Round(double(A.Right) - A.Left), H = Round(double(A.Bottom) - A.Top);
  // Keeps the divisions below from dividing by zero.
  if (W < 0.5 || H < 0.5) return false;
  // Scales the offset in the layer to bitmap pixels: with a layer 200 wide and a bitmap 50 wide,
  // offset 100 gives 25. Offset 199 gives 49.75, which rounds to 50, one past the last column,
  // hence the clipped read.
  const int32_t Bx = Round((X - double(A.Left)) * FBitmap->Width() / W);
  const int32_t By = Round((Y - double(A.Top)) * FBitmap->Height() / H);
  return AlphaComponent(FBitmap->GetPixelClipped(Bx, By)) != 0;
}

void TBitmapLayer::Paint(TBitmap32* Buffer) {
  TRect Dst = FloatRectToRect(GetAdjustedLocation(), rmNearest);
  TRect Src(0, 0, FBitmap->Width(), FBitmap->Height());
  TCustomImage32* Img = FLayerCollection ? FLayerCollection->Owner() : nullptr;
  if (FCropped && Img && !Img->PaintingTo()) {
    const double DstW = Dst.Right - Dst.Left, DstH = Dst.Bottom - Dst.Top;
    if (DstW < 0.5 || DstH < 0.5) return;
    TRect C;
    IntersectRects(C, Dst, Img->GetBitmapRect());
    const double bw = FBitmap->Width(), bh = FBitmap->Height();
    // Maps the visible part back to bitmap pixels so that cropping does not alter the scale: for a
    // Dst of 0..200, a bitmap 100 wide and a visible part of 50..200, the source is 25..100.
    Src = TRect(Round((C.Left - Dst.Left) * bw / DstW), Round((C.Top - Dst.Top) * bh / DstH),
                Round((C.Right - Dst.Left) * bw / DstW), Round((C.Bottom - Dst.Top) * bh / DstH));
    Dst = C;
  }
  FBitmap->StretchDrawRectTo(Buffer, Dst, Src);
}

// ---------------------------------------------------------------------------
// TRubberbandLayer

TRubberbandLayer::TRubberbandLayer(TLayerCollection* Collection) : TPositionedLayer(Collection) {}

TRubberbandLayer::~TRubberbandLayer() {
  // Without this the child would notify a deleted layer when it is destroyed later.
  if (FChildLayer) FChildLayer->RemoveNotification(this);
  FChildLayer = nullptr;
}

// With a child attached the rubber band's own signals are muted, since moving the child signals
// through the child. Call it after each change of FChildLayer.
void TRubberbandLayer::UpdateNoUpdateFlag() {
  if (FChildLayer)
    FLayerOptions |= loNoUpdate;
  else
    FLayerOptions &= ~loNoUpdate;
}

void TRubberbandLayer::SetChildLayer(TPositionedLayer* Value) {
  if (FChildLayer) FChildLayer->RemoveNotification(this);
  FChildLayer = Value;
  if (Value) {
    SetLocation(Value->Location());
    SetScaled(Value->Scaled());
    Value->AddNotification(this);
  }
  // Comes last, so when a first child is attached, taking over its location and scaling still
  // signals under the old flag.
  UpdateNoUpdateFlag();
}

void TRubberbandLayer::Notification(TCustomLayer* ALayer) {
  // The dying child has already taken this layer off its list, so clearing the pointer is enough.
  if (ALayer == FChildLayer) FChildLayer = nullptr;
  UpdateNoUpdateFlag();
}

void TRubberbandLayer::UpdateChildLayer() {
  if (FChildLayer) FChildLayer->SetLocation(FLocation);
}

void TRubberbandLayer::DoSetLocation(const TFloatRectRec& NewLocation) {
  TPositionedLayer::DoSetLocation(NewLocation);
  UpdateChildLayer();
}

bool TRubberbandLayer::DoHitTest(int32_t X, int32_t Y) { return GetDragState(X, Y) != rdsNone; }

TRubberbandDragState TRubberbandLayer::GetDragState(int32_t X, int32_t Y) {
  TRect R = FloatRectToRect(GetAdjustedLocation(), rmNearest);
  // The tolerance of HandleSize + 1 around the last inside pixel covers the handle drawn around
  // R.Right: with HandleSize 3 and R.Right 110 the handle spans 107..113 and the test accepts
  // 105..113.
  const int32_t Right = R.Right - 1, Bottom = R.Bottom - 1, T = HandleSize + 1;
  const bool nearL = std::abs(X - R.Left) <= T, nearR = std::abs(X - Right) <= T;
  const bool nearCX = std::abs(X - (R.Left + Right) / 2) <= T;
  const bool nearT = std::abs(Y - R.Top) <= T, nearB = std::abs(Y - Bottom) <= T;
  const bool nearCY = std::abs(Y - (R.Top + Bottom) / 2) <= T;
  // The order settles overlaps: corners before sides before moving. On a rectangle so small that
  // all corners are near, the bottom right one wins.
  if (Handles.Contains(rhCorners)) {
    if (nearR && nearB) return rdsSizeBR;
    if (nearL && nearB) return rdsSizeBL;
    if (nearR && nearT) return rdsSizeTR;
    if (nearL && nearT) return rdsSizeTL;
  }
  if (Handles.Contains(rhSides)) {
    if (nearR && nearCY) return rdsSizeR;
    if (nearCX && nearB) return rdsSizeB;
    if (nearL && nearCY) return rdsSizeL;
    if (nearT && nearCX) return rdsSizeT;
  }
  if (Handles.Contains(rhMove) && R.Left <= X && X < Right && R.Top <= Y && Y < Bottom) return rdsMove;
  return rdsNone;
}

void TRubberbandLayer::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A second button pressed during a drag must not restart it, as FOldLocation and FMouseShift
  // belong to the first press.
  if (FIsDragging) return;
  FDragState = GetDragState(X, Y);
  FIsDragging = FDragState != rdsNone;
  if (FIsDragging) {
    FOldLocation = FLocation;
    if (FDragState == rdsMove) {
      TFloatRectRec A = GetAdjustedLocation();
      // Remembers where inside the rectangle, in control coordinates, it was grabbed, so that it
      // does not jump to the pointer. When sizing, the edge goes to the pointer itself.
      FMouseShift = TFloatPointRec{X - A.Left, Y - A.Top};
    } else {
      FMouseShift = TFloatPointRec{0, 0};
    }
  }
  TPositionedLayer::MouseDown(Button, Shift, X, Y);
}

void TRubberbandLayer::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Indexed by the drag state, so the entries must follow the order of TRubberbandDragState.
  static const TCursor Cursors[] = {crDefault, crDefault, crSizeWE,   crSizeNS,   crSizeWE,
                                    crSizeNS,  crSizeNWSE, crSizeNESW, crSizeNESW, crSizeNWSE};
  if (!FIsDragging) {
    FDragState = GetDragState(X, Y);
    gfx32_layers_cpp::SetScreenCursor(FDragState == rdsMove ? Cursor : Cursors[FDragState]);
    return;
  }
  float Mx = X - FMouseShift.X, My = Y - FMouseShift.Y;
  if (FScaled) {
    TFloatRectRec A = GetAdjustedLocation();
    if (FloatRectIsEmpty(A)) return;
    // Converts the pointer from control to layer coordinates by proportion: with a location of
    // 0..100 shown at 50..250, a pointer at 150 gives 50. An empty rectangle has no such
    // proportion, hence the return above.
    Mx = FLocation.Left + (Mx - A.Left) / (A.Right - A.Left) * (FLocation.Right - FLocation.Left);
    My = FLocation.Top + (My - A.Top) / (A.Bottom - A.Top) * (FLocation.Bottom - FLocation.Top);
  }
  // Starts from the location at the press, not the current one, so limits applied on one move do
  // not build up over the next.
  float L = FOldLocation.Left, T = FOldLocation.Top, R = FOldLocation.Right, B = FOldLocation.Bottom;
  const float W = R - L, H = B - T;
  if (FDragState == rdsMove) {
    L = Mx;
    T = My;
    R = Mx + W;
    B = My + H;
  }
  if (FDragState == rdsSizeL || FDragState == rdsSizeTL || FDragState == rdsSizeBL) {
    L = L + (Mx - L);
    // The opposite edge stays fixed: with R at 100, MinWidth 20 and the pointer at 95, L becomes
    // 80. A maximum counts only when it exceeds the minimum, so 0 for both means no upper limit.
    if (R - L < MinWidth) L = R - MinWidth;
    if (MaxWidth > MinWidth && R - L > MaxWidth) L = R - MaxWidth;
  }
  if (FDragState == rdsSizeR || FDragState == rdsSizeTR || FDragState == rdsSizeBR) {
    R = R + (Mx - R);
    if (R - L < MinWidth) R = L + MinWidth;
    if (MaxWidth > MinWidth && R - L > MaxWidth) R = L + MaxWidth;
  }
  if (FDragState == rdsSizeT || FDragState == rdsSizeTL || FDragState == rdsSizeTR) {
    T = T + (My - T);
    if (B - T < MinHeight) T = B - MinHeight;
    if (MaxHeight > MinHeight && B - T > MaxHeight) T = B - MaxHeight;
  }
  if (FDragState == rdsSizeB || FDragState == rdsSizeBL || FDragState == rdsSizeBR) {
    B = B + (My - B);
    if (B - T < MinHeight) B = T + MinHeight;
    if (MaxHeight > MinHeight && B - T > MaxHeight) B = T + MaxHeight;
  }
  TFloatRectRec NewLocation{L, T, R, B};
  // The handler gets NewLocation by reference and may change it. This comes after the limits,
  // which are not applied again.
  DoResizing(FOldLocation, NewLocation, FDragState, Shift);
  // Compared with the current location, so a move that changes nothing fires no OnUserChange.
  if (!(NewLocation == FLocation)) {
    SetLocation(NewLocation);
    UpdateChildLayer();
    if (OnUserChange) OnUserChange(this);
  }
}

void TRubberbandLayer::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  FIsDragging = false;
  TPositionedLayer::MouseUp(Button, Shift, X, Y);
}

void TRubberbandLayer::DoResizing(const TFloatRectRec& OldLocation, TFloatRectRec& NewLocation,
                                  TRubberbandDragState DragState, TShiftState Shift) {
  if (OnResizing) OnResizing(this, OldLocation, NewLocation, DragState, Shift);
}

void TRubberbandLayer::Paint(TBitmap32* Buffer) {
  TRect R = FloatRectToRect(GetAdjustedLocation(), rmNearest);
  Buffer->SetStipple({clWhite32, clWhite32, clBlack32, clBlack32});
  // Restarting the pattern makes the dashes begin at the same place on every paint.
  Buffer->StippleCounter = 0;
  Buffer->StippleStep = 1.0f;
  Buffer->FrameRectStippled(R.Left, R.Top, R.Right, R.Bottom);
  auto DrawHandle = [&](int32_t X, int32_t Y) {
    const int32_t S = HandleSize;
    Buffer->FillRectClipped(X - S, Y - S, X + S, Y + S, clWhite32);
    Buffer->FrameRectClipped(X - S, Y - S, X + S, Y + S, clBlack32);
  };
  if (Handles.Contains(rhCorners)) {
    DrawHandle(R.Left, R.Top);
    DrawHandle(R.Right, R.Top);
    DrawHandle(R.Left, R.Bottom);
    DrawHandle(R.Right, R.Bottom);
  }
  if (Handles.Contains(rhSides)) {
    const int32_t Cx = (R.Left + R.Right) / 2, Cy = (R.Top + R.Bottom) / 2;
    DrawHandle(Cx, R.Top);
    DrawHandle(R.Left, Cy);
    DrawHandle(R.Right, Cy);
    DrawHandle(Cx, R.Bottom);
  }
}
