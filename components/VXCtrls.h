#pragma once
// Windowless labels that draw their caption with a shadow (TVxCustomLabel,
// TVxLabel).
#include <cstdint>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

enum TShadowPosition { spLeftTop, spLeftBottom, spRightBottom, spRightTop };

// Draws (or with DT_CALCRECT measures) Text twice: in ShadowColor moved by
// ShadowSize pixels towards ShadowPos, then in the DC's text colour in place.
// Rect becomes the union of the two rectangles; the result is the text
// height plus ShadowSize (the height itself when it is not positive).
int32_t DrawShadowText(HDC DC, const std::string& Text, int32_t Length, TRect& Rect, UINT Format,
                       uint8_t ShadowSize, COLORREF ShadowColor, TShadowPosition ShadowPos);

class TVxCustomLabel : public TGraphicControl {
 public:
  explicit TVxCustomLabel(TComponent* AOwner);

  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  void SetAutoSize(bool Value) override;
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor Value);
  uint8_t ShadowSize() const { return FShadowSize; }
  void SetShadowSize(uint8_t Value);
  TShadowPosition ShadowPos() const { return FShadowPos; }
  void SetShadowPos(TShadowPosition Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  bool ShowFocus() const { return FShowFocus; }
  void SetShowFocus(bool Value);
  // Transparent: the label does not fill its background (no opaque style).
  bool Transparent() const { return !ControlStyle.Contains(csOpaque); }
  void SetTransparent(bool Value);
  // The mouse is over the label (entered while the program's window was active).
  bool MouseInControl() const { return FMouseInside; }

  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  virtual TColor GetDefaultFontColor() { return Font()->Color(); }
  virtual std::string GetLabelCaption() { return Caption(); }
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void MouseEnter();
  virtual void MouseLeave();
  // Draws (or measures, with DT_CALCRECT) the caption with its shadow on Canvas.
  void DoDrawText(TCanvas* Canvas, TRect& Rect, UINT Flags);
  void AdjustBounds();
  void UpdateTracking();

 private:
  TWinControl* FFocusControl = nullptr;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  TColor FShadowColor = clBtnHighlight;
  uint8_t FShadowSize = 1;
  TShadowPosition FShadowPos = spLeftTop;
  bool FWordWrap = false;
  bool FShowAccelChar = true;
  bool FShowFocus = false;
  bool FFocused = false;
  bool FMouseInside = false;
  bool FDragging = false;
};

class TVxLabel : public TVxCustomLabel {
 public:
  explicit TVxLabel(TComponent* AOwner) : TVxCustomLabel(AOwner) {}
};
