#pragma once
// The layer stack of an image control: the collection (order, update bracket,
// change hooks, hit testing and mouse routing with capture), the layer
// classes (plain, positioned in bitmap coordinates, bitmap) and the
// rubber band that moves and sizes a bound layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gfx32/Gfx32.h"
#include "platform/vcl/Controls.h"

class TCustomImage32;
class TCustomLayer;
class TPositionedLayer;
class TLayerCollection;

constexpr uint32_t loVisible = 0x80000000u;
constexpr uint32_t loGDIOverlay = 0x40000000u;
constexpr uint32_t loMouseEvents = 0x20000000u;
constexpr uint32_t loNoUpdate = 0x10000000u;
constexpr uint32_t loNoCapture = 0x08000000u;

// The cached bitmap-to-control transform: 16.16 scales, integer shifts.
struct TCoordXFormRec {
  int32_t ScaleX = 65536, ScaleY = 65536;
  int32_t ShiftX = 0, ShiftY = 0;
  int32_t RevScaleX = 65536, RevScaleY = 65536;
};

using TLayerClass = std::function<TCustomLayer*(TLayerCollection*)>;
using TLayerHook = std::function<void(TLayerCollection* Sender)>;
using TLayerMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TLayerMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TLayerPaintEvent = std::function<void(TObject* Sender, TBitmap32* Buffer)>;

class TLayerCollection : public TPersistent {
 public:
  explicit TLayerCollection(TCustomImage32* Owner);
  ~TLayerCollection() override;

  // Creates a layer through LayerClass (which puts itself on top).
  TCustomLayer* Add(const TLayerClass& LayerClass);
  template <class T>
  T* Add() {
    return static_cast<T*>(Add([](TLayerCollection* C) -> TCustomLayer* { return new T(C); }));
  }
  void Clear();
  int32_t Count() const { return int32_t(FItems.size()); }
  // Raises EListError for an index outside 0 .. Count - 1.
  TCustomLayer* Items(int32_t Index) const;

  void BeginUpdate();
  // Raises EAssertionFailed "Unpaired EndUpdate" below 0.
  void EndUpdate();
  void Changing();
  void Changed();
  void GDIUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }

  void InsertItem(TCustomLayer* Layer);
  void RemoveItem(TCustomLayer* Layer);
  void Assign(TPersistent* Source) override;

  TCustomLayer* FindLayerAtPos(int32_t X, int32_t Y, uint32_t OptionsMask);
  TCustomLayer* MouseListener() const { return FMouseListener; }
  void SetMouseListener(TCustomLayer* Layer);
  TCustomLayer* MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  TCustomLayer* MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  TCustomLayer* MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

  TCustomImage32* Owner() const { return FOwner; }
  int32_t IndexOf(const TCustomLayer* Layer) const;
  void MoveItem(int32_t CurIndex, int32_t NewIndex);

  TCoordXFormRec* CoordXForm = nullptr;
  bool MouseEvents = true;
  TLayerHook OnChanging;
  TLayerHook OnChange;
  TLayerHook OnGDIUpdate;

 protected:
  TPersistent* GetOwner() const override;

 private:
  std::vector<TCustomLayer*> FItems;
  TCustomLayer* FMouseListener = nullptr;
  int32_t FUpdateCount = 0;
  TCustomImage32* FOwner;
};

// Layers are destroyed through Free (their collection does the same): it
// fires OnDestroy while the whole layer, subclass members included, is still
// alive, then deletes it. The destructors of the engine's layer classes are
// protected for that reason. A subclass that deletes one of its own layers
// directly skips OnDestroy: by the time the base destructor runs the layer
// is no longer whole, so the event cannot be fired safely any more.
class TCustomLayer : public TPersistent {
 public:
  explicit TCustomLayer(TLayerCollection* Collection);

  // Fires OnDestroy, then deletes the layer: it leaves its collection and
  // tells every layer in its free-notification list.
  void Free();

  void AddNotification(TCustomLayer* Layer);
  void RemoveNotification(TCustomLayer* Layer);
  bool HasNotification(const TCustomLayer* Layer) const;

  TLayerCollection* LayerCollection() const { return FLayerCollection; }
  void SetLayerCollection(TLayerCollection* Value);
  int32_t Index() const;
  virtual void SetIndex(int32_t Value);
  void BringToFront();
  void SendToBack();

  uint32_t LayerOptions() const { return FLayerOptions; }
  void SetLayerOptions(uint32_t Value);
  bool Visible() const { return (FLayerOptions & loVisible) != 0; }
  void SetVisible(bool Value);
  bool MouseEvents() const { return (FLayerOptions & loMouseEvents) != 0; }
  void SetMouseEvents(bool Value);

  void Changing();
  void Changed();
  bool HitTest(int32_t X, int32_t Y) { return DoHitTest(X, Y); }
  void DoPaint(TBitmap32* Buffer);

  virtual bool DoHitTest(int32_t X, int32_t Y);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void Notification(TCustomLayer* ALayer);
  virtual void Paint(TBitmap32* Buffer);
  virtual void PaintGDI(TCanvas* Canvas);

  TCursor Cursor = crDefault;
  // Held mouse buttons: bit 0 left, bit 1 right, bit 2 middle.
  uint32_t LayerStates = 0;
  int32_t Tag = 0;
  TLayerMouseEvent OnMouseDown;
  TLayerMouseMoveEvent OnMouseMove;
  TLayerMouseEvent OnMouseUp;
  TLayerPaintEvent OnPaint;
  TNotifyEvent OnDestroy;

 protected:
  ~TCustomLayer() override;
  friend class TLayerCollection;
  // Fires OnDestroy once; Free calls it before anything of the layer goes.
  void BeforeDestruction();
  bool FDestroying = false;
  std::unique_ptr<std::vector<TCustomLayer*>> FFreeNotifies;
  TLayerCollection* FLayerCollection = nullptr;
  uint32_t FLayerOptions = loVisible;
};

class TPositionedLayer : public TCustomLayer {
 public:
  explicit TPositionedLayer(TLayerCollection* Collection);

  TFloatRectRec GetAdjustedLocation() const;
  const TFloatRectRec& Location() const { return FLocation; }
  void SetLocation(const TFloatRectRec& Value);
  bool Scaled() const { return FScaled; }
  void SetScaled(bool Value);

  bool DoHitTest(int32_t X, int32_t Y) override;

 protected:
  ~TPositionedLayer() override = default;
  virtual void DoSetLocation(const TFloatRectRec& NewLocation);
  TFloatRectRec FLocation{0, 0, 64, 64};
  bool FScaled = false;
};

class TBitmapLayer : public TPositionedLayer {
 public:
  explicit TBitmapLayer(TLayerCollection* Collection);

  TBitmap32* Bitmap() const { return FBitmap.get(); }
  void SetBitmap(TBitmap32* Value);
  bool Cropped() const { return FCropped; }
  void SetCropped(bool Value);

  bool DoHitTest(int32_t X, int32_t Y) override;
  void Paint(TBitmap32* Buffer) override;

  bool AlphaHit = false;

 protected:
  ~TBitmapLayer() override;

 private:
  std::unique_ptr<TBitmap32> FBitmap;
  bool FCropped = false;
};

// ---------------------------------------------------------------------------
// Rubber band

enum TRubberbandHandle : uint8_t { rhMove, rhSides, rhCorners };
using TRubberbandHandles = TSet<TRubberbandHandle>;
enum TRubberbandDragState : uint8_t {
  rdsNone,
  rdsMove,
  rdsSizeL,
  rdsSizeT,
  rdsSizeR,
  rdsSizeB,
  rdsSizeTL,
  rdsSizeTR,
  rdsSizeBL,
  rdsSizeBR
};
using TRubberbandResizingEvent =
    std::function<void(TObject* Sender, const TFloatRectRec& OldLocation, TFloatRectRec& NewLocation,
                       TRubberbandDragState DragState, TShiftState Shift)>;

class TRubberbandLayer : public TPositionedLayer {
 public:
  explicit TRubberbandLayer(TLayerCollection* Collection);

  TPositionedLayer* ChildLayer() const { return FChildLayer; }
  void SetChildLayer(TPositionedLayer* Value);
  void UpdateChildLayer();

  bool DoHitTest(int32_t X, int32_t Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Notification(TCustomLayer* ALayer) override;
  void Paint(TBitmap32* Buffer) override;

  virtual void DoResizing(const TFloatRectRec& OldLocation, TFloatRectRec& NewLocation,
                          TRubberbandDragState DragState, TShiftState Shift);
  virtual TRubberbandDragState GetDragState(int32_t X, int32_t Y);

  TRubberbandHandles Handles{rhMove, rhSides, rhCorners};
  int32_t HandleSize = 3;
  float MinWidth = 10.0f;
  float MaxHeight = 0;
  float MinHeight = 10.0f;
  float MaxWidth = 0;
  TNotifyEvent OnUserChange;
  TRubberbandResizingEvent OnResizing;
  bool IsDragging() const { return FIsDragging; }
  TRubberbandDragState DragState() const { return FDragState; }

 protected:
  // Leaves the bound child's free-notification list, so freeing the child
  // later touches nothing freed.
  ~TRubberbandLayer() override;
  void DoSetLocation(const TFloatRectRec& NewLocation) override;

 private:
  void UpdateNoUpdateFlag();
  TPositionedLayer* FChildLayer = nullptr;
  bool FIsDragging = false;
  TRubberbandDragState FDragState = rdsNone;
  TFloatRectRec FOldLocation;
  TFloatPointRec FMouseShift;
};
