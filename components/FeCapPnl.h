#pragma once
// A panel with a title bar across its top: the caption in the bar, an
// optional close button at the bar's right end, child controls below it.
#include <cstdint>

#include "platform/vcl/ExtCtrls.h"

class TFECustomCaptionPanel : public TCustomPanel {
 public:
  explicit TFECustomCaptionPanel(TComponent* AOwner);

  uint16_t CaptionHeight() const { return FCaptionHeight; }
  void SetCaptionHeight(uint16_t Value);
  bool ButtonFlat() const { return FButtonFlat; }
  void SetButtonFlat(bool Value);
  bool ButtonVisible() const { return FButtonVisible; }
  void SetButtonVisible(bool Value);
  // The close button in panel coordinates; (-1, -1, -1, -1) while hidden
  // (known once the panel has painted).
  TRect ButtonRect() const { return FButtonRect; }
  void WndProc(TMessage& Message) override;

  // Never called by the panel itself.
  TNotifyEvent OnCaptionClick;
  // A press that began on the close button was released on it.
  TNotifyEvent OnBtnClick;

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;
  // Draws the close button: State 0 flat, 1 raised, 2 sunken.
  virtual void DrawButton(int32_t State);
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  bool OnButton(int32_t X, int32_t Y) const;
  TRect FButtonRect{-1, -1, -1, -1};
  uint16_t FCaptionHeight = 22;
  bool FPressed = false;
  bool FMouseInside = false;
  bool FButtonFlat = true;
  bool FButtonVisible = true;
};

class TFECaptionPanel : public TFECustomCaptionPanel {
 public:
  explicit TFECaptionPanel(TComponent* AOwner) : TFECustomCaptionPanel(AOwner) {}
};
