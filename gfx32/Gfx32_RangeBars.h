#pragma once
// Owner-drawn bars: the arrow bar base (two arrow buttons, a track, a repeat
// timer), the scroll bar with a floating-point position used by the image
// view, the integer gauge bar of the dialogs, and a property object that
// forwards the bars' look to one or two bars.
#include <cstdint>
#include <memory>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

enum TRBBackgnd { bgPattern, bgSolid, bgMix };
enum TRBDirection { drLeft, drUp, drRight, drDown };

class TArrowBar : public TCustomControl {
 public:
  explicit TArrowBar(TComponent* AOwner);
  ~TArrowBar() override;

  TRBBackgnd Backgnd() const { return FBackgnd; }
  void SetBackgnd(TRBBackgnd Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  int32_t ButtonSize() const { return FButtonSize; }
  void SetButtonSize(int32_t Value);
  bool Framed() const { return FFramed; }
  void SetFramed(bool Value);
  TBitmap* GlyphMax() const { return FGlyphMax.get(); }
  void SetGlyphMax(TBitmap* Value);
  TBitmap* GlyphMin() const { return FGlyphMin.get(); }
  void SetGlyphMin(TBitmap* Value);
  TColor HandleColor() const { return FHandleColor; }
  void SetHandleColor(TColor Value);
  TScrollBarKind Kind() const { return FKind; }
  void SetKind(TScrollBarKind Value);
  bool ShowArrows() const { return FShowArrows; }
  void SetShowArrows(bool Value);
  bool ShowHandleGrip() const { return FShowHandleGrip; }
  void SetShowHandleGrip(bool Value);

  // The zone under a point: 0 none, 1 first button, 2 second button,
  // 3 handle, 4 track before the handle, 5 track after it.
  virtual int32_t GetZone(int32_t X, int32_t Y);
  // The zone of a point of the track around a handle: 3 on the handle, 4
  // before it, 5 after it, 0 elsewhere (arrows answered by GetZone).
  int32_t TrackZone(int32_t X, int32_t Y, const TRect& Handle);
  // Track paging stops once the handle has moved under the pressed point:
  // the repeat timer ends and the bar leaves its drag zone.
  bool PagingReachedPress();
  int32_t GenChange() const { return FGenChange ? 1 : 0; }
  int32_t Zone() const { return FDragZone; }
  int32_t GetButtonSize();
  TRect GetTrackBoundary();
  TTimer* Timer() const { return FTimer; }

  TNotifyEvent OnChange;
  TNotifyEvent OnUserChange;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WndProc(TMessage& Message) override;
  virtual void DoChange();
  virtual void DoDrawButton(TRect R, bool Pushed, TRBDirection Direction, bool Enabled);
  virtual void UpdateBackgroundPattern();
  virtual bool DrawEnabled();
  virtual void TimerHandler(TObject* Sender);
  bool IsHorizontal() const { return FKind == sbHorizontal; }
  TRect BorderlessClient();

  int32_t FDragZone = 0;
  bool FGenChange = false;
  bool FTimerMode = false;  // the first tick is still to come
  TPoint FStored;
  TTimer* FTimer;  // owned by this control as a component

 private:
  TRBBackgnd FBackgnd = bgPattern;
  TBorderStyle FBorderStyle = bsNone;
  int32_t FButtonSize = 0;
  bool FFramed = true;
  std::unique_ptr<TBitmap> FGlyphMax;
  std::unique_ptr<TBitmap> FGlyphMin;
  TColor FHandleColor = clBtnShadow;
  TScrollBarKind FKind = sbHorizontal;
  bool FShowArrows = true;
  bool FShowHandleGrip = true;
  std::unique_ptr<TBitmap> FPattern;
};

class TCustomRangeBar : public TArrowBar {
 public:
  explicit TCustomRangeBar(TComponent* AOwner);

  bool Centered = false;
  float Increment() const { return FIncrement; }
  void SetIncrement(float Value) { FIncrement = Value < 0.001f ? 0.001f : Value; }
  float Position() const { return FPosition; }
  void SetPosition(float Value);
  float Range() const { return FRange; }
  void SetRange(float Value) { SetParams(FWindow, Value); }
  float Window() const { return FWindow; }
  void SetWindow(float Value) { SetParams(Value, FRange); }
  void SetParams(float NewWindow, float NewRange);
  TRect GetHandleRect();
  float GetEffectiveWindow();
  int32_t GetZone(int32_t X, int32_t Y) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void Resize() override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  bool DrawEnabled() override;
  void TimerHandler(TObject* Sender) override;
  virtual void DoDrawHandle(TRect R, bool Horz, bool Pushed);
  void AdjustPosition();

 private:
  float FIncrement = 8;
  float FPosition = 0;
  float FRange = 0;
  float FWindow = 0;
  float FPosBeforeDrag = 0;
  float FLastEffectiveWindow = 0;
};

class TCustomGaugeBar : public TArrowBar {
 public:
  explicit TCustomGaugeBar(TComponent* AOwner);

  int32_t HandleSize() const { return FHandleSize; }
  void SetHandleSize(int32_t Value);
  int32_t LargeChange() const { return FLargeChange; }
  void SetLargeChange(int32_t Value) { FLargeChange = Value > 0 ? Value : 1; }
  int32_t Max() const { return FMax; }
  void SetMax(int32_t Value);
  int32_t Min() const { return FMin; }
  void SetMin(int32_t Value);
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value);
  int32_t SmallChange() const { return FSmallChange; }
  void SetSmallChange(int32_t Value) { FSmallChange = Value > 0 ? Value : 1; }
  int32_t GetHandleSize();
  TRect GetHandleRect();
  int32_t GetZone(int32_t X, int32_t Y) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void TimerHandler(TObject* Sender) override;

 private:
  int32_t FHandleSize = 0;
  int32_t FLargeChange = 1;
  int32_t FMax = 100;
  int32_t FMin = 0;
  int32_t FPosition = 0;
  int32_t FSmallChange = 1;
  float FPosBeforeDrag = 0;
};

class TGaugeBar : public TCustomGaugeBar {
 public:
  using TCustomGaugeBar::TCustomGaugeBar;
};

// Forwards the look of a master bar and an optional second bar.
class TArrowBarAccess : public TPersistent {
 public:
  TArrowBar* Master = nullptr;
  TArrowBar* Slave = nullptr;
  TColor Color() const { return Master->Color(); }
  void SetColor(TColor Value);
  TRBBackgnd Backgnd() const { return Master->Backgnd(); }
  void SetBackgnd(TRBBackgnd Value);
  TBorderStyle BorderStyle() const { return Master->BorderStyle(); }
  void SetBorderStyle(TBorderStyle Value);
  int32_t ButtonSize() const { return Master->ButtonSize(); }
  void SetButtonSize(int32_t Value);
  bool Framed() const { return Master->Framed(); }
  void SetFramed(bool Value);
  TColor HandleColor() const { return Master->HandleColor(); }
  void SetHandleColor(TColor Value);
  bool ShowArrows() const { return Master->ShowArrows(); }
  void SetShowArrows(bool Value);
  bool ShowHandleGrip() const { return Master->ShowHandleGrip(); }
  void SetShowHandleGrip(bool Value);
};

// Colour helpers of the bars.
TColor ShiftColor(TColor C, int32_t D);
TColor MixColors(TColor C1, TColor C2, int32_t W);
// Draws a bar handle into R (DrawBarHandle of the bars).
void DrawBarHandle(TCanvas* Canvas, TRect R, bool Horz, bool Pushed, bool ShowGrip, TColor HandleColor);
