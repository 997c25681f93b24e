#pragma once
// A numeric edit with a spin control (TVxSpinEdit) and the two spin
// controls it can carry: the diagonal two-part button TVxSpinButton and the
// up-down TVxUpDown, a source of single steps.
#include <cstdint>
#include <memory>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

enum TValueType { vtInteger, vtFloat, vtHex };
enum TSpinButtonKind { bkStandard, bkDiagonal };

// A windowless button split along its diagonal: the top half steps up, the
// bottom half down, repeating while held (400 ms, then every 100 ms).
class TVxSpinButton : public TGraphicControl {
 public:
  explicit TVxSpinButton(TComponent* AOwner);
  ~TVxSpinButton() override;
  TBitmap* UpGlyph() const { return FUpGlyph.get(); }
  // Copies Value; nullptr reloads "VXSPINUP".
  void SetUpGlyph(TBitmap* Value);
  TBitmap* DownGlyph() const { return FDownGlyph.get(); }
  void SetDownGlyph(TBitmap* Value);
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);
  // 0 nothing, 1 the top half, 2 the bottom half shown down.
  uint8_t DownState() const { return FDown; }
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void WndProc(TMessage& Message) override;
  TNotifyEvent OnTopClick;
  TNotifyEvent OnBottomClick;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  uint8_t HalfAt(int32_t X, int32_t Y) const;
  void DoClick(uint8_t Half);
  void TimerTick();
  void DrawStateImage(TBitmap* Image, uint8_t State);
  void ShowState(uint8_t State);
  uint8_t FDown = 0;
  std::unique_ptr<TBitmap> FUpGlyph, FDownGlyph;
  bool FDragging = false;
  bool FRedraw = true;
  std::unique_ptr<TBitmap> FTopDown, FBottomDown, FNotDown;
  TTimer* FRepeatTimer = nullptr;
  uint8_t FLastDown = 0;
  TWinControl* FFocusControl = nullptr;
};

// The up-down narrowed to single steps: each arrow click is one OnClick and
// the position goes back to 0.
class TVxUpDown : public TUpDown {
 public:
  explicit TVxUpDown(TComponent* AOwner);
  ~TVxUpDown() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  TUDClickEvent OnStep;

 private:
  bool FStepping = false;
};

class TVxSpinEdit : public TCustomEdit {
 public:
  explicit TVxSpinEdit(TComponent* AOwner);
  ~TVxSpinEdit() override;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
  uint8_t Decimal() const { return FDecimal; }
  void SetDecimal(uint8_t Value);
  bool EditorEnabled = true;
  TValueType ValueType() const { return FValueType; }
  void SetValueType(TValueType Value);
  bool ArrowKeys() const { return FArrowKeys; }
  void SetArrowKeys(bool Value);
  TSpinButtonKind ButtonKind() const { return FButtonKind; }
  void SetButtonKind(TSpinButtonKind Value);
  // Read from the text (MinValue when it cannot be read); writing clamps
  // and formats by the value type.
  double Value();
  void SetValue(double Value);
  double ClampValue(double NewValue) const;

  TVxSpinButton* Button() const { return FButton; }
  TWinControl* ButtonContainer() const { return FBtnWindow; }
  TVxUpDown* UpDown() const { return FUpDown; }
  // The scroll-bar width, at most 15.
  static int32_t SpinButtonWidth();

  virtual bool IsValidChar(char32_t Key);
  virtual void UpClick(TObject* Sender);
  virtual void DownClick(TObject* Sender);
  void WndProc(TMessage& Message) override;
  TNotifyEvent OnTopClick;
  TNotifyEvent OnBottomClick;

 protected:
  void Change() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void DoEnter() override;
  void DoExit() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void BoundsChanged(bool Sized) override;

 private:
  void Step(double Delta, const TNotifyEvent& Event);
  void RebuildButton();
  void PlaceButton();
  void UpdateEditRect();
  TSpinButtonKind EffectiveKind() const;
  TAlignment FAlignment = taLeftJustify;
  uint8_t FDecimal = 2;
  bool FChanging = false;
  TValueType FValueType = vtInteger;
  TVxSpinButton* FButton = nullptr;
  TWinControl* FBtnWindow = nullptr;
  bool FArrowKeys = true;
  TSpinButtonKind FButtonKind = bkDiagonal;
  TVxUpDown* FUpDown = nullptr;
  bool FPlacing = false;
};
