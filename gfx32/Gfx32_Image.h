#pragma once
// The paint box with its private back buffer, the image control that draws
// its bitmap and layers through ordered paint stages, and the scrolling,
// zooming image view with two range bars and a size grip.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Layers.h"
#include "gfx32/Gfx32_RangeBars.h"
#include "platform/vcl/Controls.h"

enum TPaintStageKind : uint32_t {
  psNone = 0,
  psCustom = 1,
  psClearBuffer = 2,
  psClearBackgnd = 3,
  psDrawBitmap = 4,
  psDrawLayers = 5,
  psControlFrame = 6,
  psBitmapFrame = 7
};

struct TPaintStageRec {
  bool DsgnTime = false;
  bool RunTime = true;
  uint32_t Stage = 0;
  uint32_t Parameter = 0;
};

class TPaintStages : public TObject {
 public:
  TPaintStageRec& Add();
  void Clear() { FItems.clear(); }
  int32_t Count() const { return int32_t(FItems.size()); }
  // Raises EListError for an index outside 0 .. Count - 1.
  TPaintStageRec& Items(int32_t Index);

 private:
  std::vector<TPaintStageRec> FItems;
};

enum TBitmapAlign { baTopLeft, baCenter, baTile, baCustom };
enum TScaleMode { smNormal, smStretch, smScale, smResize };

class TCustomImage32;
using TImgMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                          int32_t Y, TCustomLayer* Layer)>;
using TImgMouseMoveEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y, TCustomLayer* Layer)>;
using TPaintStageEvent = std::function<void(TObject* Sender, TBitmap32* Dest, uint32_t StageNum)>;

class TCustomPaintBox32 : public TCustomControl {
 public:
  explicit TCustomPaintBox32(TComponent* AOwner);
  ~TCustomPaintBox32() override;

  TBitmap32* Buffer() const { return FBuffer.get(); }
  bool BufferValid() const { return FBufferValid; }
  void SetBufferValid(bool Value) { FBufferValid = Value; }
  int32_t BufferMargin = 40;
  virtual TRect GetViewportRect();
  void ResizeBuffer();
  void Invalidate() override;
  void Loaded() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Rebuilds the buffer when invalid and copies its viewport to the
  // control's own painted surface, then draws the GDI overlay.
  void Paint() override;

  TNotifyEvent OnGDIOverlay;

 protected:
  virtual void DoPaintBuffer();
  virtual void DoPaintGDIOverlay();
  void Resize() override;
  void WndProc(TMessage& Message) override;

  std::unique_ptr<TBitmap32> FBuffer;
  bool FBufferValid = false;
};

class TCustomImage32 : public TCustomPaintBox32 {
 public:
  explicit TCustomImage32(TComponent* AOwner);
  ~TCustomImage32() override;

  TBitmap32* Bitmap() const { return FBitmap.get(); }
  void SetBitmap(TBitmap32* Value);
  TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
  void SetBitmapAlign(TBitmapAlign Value);
  TLayerCollection* Layers() const { return FLayers.get(); }
  float OffsetHorz() const { return FOffsetHorz; }
  void SetOffsetHorz(float Value);
  float OffsetVert() const { return FOffsetVert; }
  void SetOffsetVert(float Value);
  TPaintStages* PaintStages() const { return FPaintStages.get(); }
  float Scale() const { return FScale; }
  void SetScale(float Value);
  TScaleMode ScaleMode() const { return FScaleMode; }
  void SetScaleMode(TScaleMode Value);

  virtual void BeginUpdate();
  // Raises EAssertionFailed "Unpaired EndUpdate call" below 0; never calls Changed.
  virtual void EndUpdate();
  virtual void Changed();
  int32_t UpdateCount() const { return FUpdateCount; }
  void Invalidate() override;
  void InvalidateCache() { FCacheValid = false; }
  void Loaded() override;

  virtual TRect GetBitmapRect();
  virtual TSize GetBitmapSize();
  void UpdateCache();
  TPoint ControlToBitmap(const TPoint& P);
  const TCoordXFormRec& CoordXForm() const { return FCachedXForm; }
  bool CacheValid() const { return FCacheValid; }
  bool PaintingTo() const { return FPaintToMode; }
  // Runs the run-time paint stages onto Dest with the bitmap mapped onto
  // DestRect. Dest may be the image's own bitmap: over an opaque bitmap at
  // its own size only the stages after the bitmap's run, onto the bitmap
  // itself (the layers composed in place); otherwise the stages paint a
  // fresh picture of the bitmap's size whose pixels then replace the
  // bitmap's. Either way the bitmap signals one change at the end.
  void PaintTo(TBitmap32* Dest, const TRect& DestRect);
  void SizeBitmapToControl(bool DoClear, TColor32 ClearColor);

  TNotifyEvent OnBitmapResize;
  TNotifyEvent OnChange;
  TNotifyEvent OnInitStages;
  TImgMouseEvent OnMouseDown;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TImgMouseMoveEvent OnMouseMove;
  TImgMouseEvent OnMouseUp;
  TPaintStageEvent OnPaintStage;

 protected:
  virtual void BitmapResized();
  virtual void DoInitStages();
  virtual void DoScaleChange();
  virtual void InitDefaultStages();
  virtual void ExecBitmapFrame(TBitmap32* Dest, int32_t StageNum);
  virtual void ExecClearBuffer(TBitmap32* Dest, int32_t StageNum);
  virtual void ExecClearBackgnd(TBitmap32* Dest, int32_t StageNum);
  virtual void ExecControlFrame(TBitmap32* Dest, int32_t StageNum);
  virtual void ExecCustom(TBitmap32* Dest, int32_t StageNum);
  virtual void ExecDrawBitmap(TBitmap32* Dest, int32_t StageNum);
  virtual void ExecDrawLayers(TBitmap32* Dest, int32_t StageNum);
  void DoPaintBuffer() override;
  void DoPaintGDIOverlay() override;
  bool CanAutoSize(int32_t& NewWidth, int32_t& NewHeight) override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WndProc(TMessage& Message) override;
  void RunStage(TBitmap32* Dest, int32_t Index);
  // The run-time stages from First on, onto Dest mapped as DestRect.
  void RunStagesTo(TBitmap32* Dest, const TRect& DestRect, int32_t First);
  void ComputeXForm(const TRect& R);

  std::unique_ptr<TBitmap32> FBitmap;
  TBitmapAlign FBitmapAlign = baTopLeft;
  std::unique_ptr<TLayerCollection> FLayers;
  float FOffsetHorz = 0, FOffsetVert = 0;
  std::unique_ptr<TPaintStages> FPaintStages;
  float FScale = 1.0f;
  TScaleMode FScaleMode = smNormal;
  int32_t FUpdateCount = 0;
  TRect FCachedBitmapRect;
  TCoordXFormRec FCachedXForm;
  bool FCacheValid = false;
  bool FPaintToMode = false;
};

class TImage32 : public TCustomImage32 {
 public:
  using TCustomImage32::TCustomImage32;
};

// ---------------------------------------------------------------------------
// Scrolling view

enum TSizeGripStyle { sgAuto, sgNone, sgAlways };
class TCustomImgView32;

class TIVScrollProperties : public TArrowBarAccess {
 public:
  // From another bar-access object: its look (colour, background, border,
  // button size, frame, handle colour, arrows, grip); from the scroll
  // properties of a view also Increment and Size. Anything else raises the
  // framework's conversion error.
  void Assign(TPersistent* Source) override;
  TCustomImgView32* ImgView = nullptr;
  int32_t Increment() const;
  void SetIncrement(int32_t Value);
  int32_t Size() const;
  void SetSize(int32_t Value);
};

class TCustomImgView32 : public TCustomImage32 {
 public:
  explicit TCustomImgView32(TComponent* AOwner);
  ~TCustomImgView32() override;

  bool Centered() const { return FCentered; }
  void SetCentered(bool Value);
  int32_t ScrollBarSize = 0;
  TIVScrollProperties* ScrollBars() const { return FScrollBars.get(); }
  void SetScrollBars(TIVScrollProperties* Value) { FScrollBars->Assign(Value); }
  TSizeGripStyle SizeGrip() const { return FSizeGrip; }
  void SetSizeGrip(TSizeGripStyle Value);
  TCustomRangeBar* HScroll() const { return FHScroll; }
  TCustomRangeBar* VScroll() const { return FVScroll; }

  int32_t GetScrollBarSize();
  TRect GetViewportRect() override;
  TRect GetSizeGripRect();
  bool IsSizeGripVisible();
  void AlignAll();
  void UpdateScrollRanges();
  void UpdateImage();
  void ScrollToCenter(int32_t X, int32_t Y);
  virtual void ScrollHandler(TObject* Sender);
  void Loaded() override;
  void Paint() override;

  TNotifyEvent OnScroll;

 protected:
  virtual void DoScroll();
  void DoScaleChange() override;
  void BitmapResized() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  bool FCentered = true;
  std::unique_ptr<TIVScrollProperties> FScrollBars;
  TSizeGripStyle FSizeGrip = sgAuto;
  bool FScrollLock = false;
  TCustomRangeBar* FHScroll = nullptr;  // child controls owned by the view
  TCustomRangeBar* FVScroll = nullptr;
};

class TImgView32 : public TCustomImgView32 {
 public:
  using TCustomImgView32::TCustomImgView32;
};
