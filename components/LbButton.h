#pragma once
// TLbButton: an owner-drawn push button with six drawing styles, ten colour
// presets, a glyph strip of up to four states (normal, disabled, pressed,
// hot), a hover colour that can fade out in eight 30 ms steps after the
// mouse leaves, stock kinds and an optional popup menu.
#include <cstdint>
#include <memory>
#include <string>

#include "components/LbButtons.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TLbButton : public TCustomControl {
 public:
  explicit TLbButton(TComponent* AOwner);
  ~TLbButton() override;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  // A linked custom action gives its caption, state and hint, and its image
  // to a button without a glyph; a click with no OnClick runs it.
  TBasicAction* Action() const { return FActionLink ? FActionLink->Action() : nullptr; }
  void SetAction(TBasicAction* Value);
  TLbButtonLayout Layout() const { return FLayout; }
  void SetLayout(TLbButtonLayout Value);
  TBitmap* Glyph() const { return FGlyph.get(); }
  // Copies Value (nullptr empties the glyph); NumGlyphs becomes its width
  // div its height and Kind bkCustom.
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t Value);
  TLbButtonKind Kind() const { return FKind; }
  // A stock kind loads its glyph resource (EResNotFound when missing) and
  // sets two glyphs, the caption and the modal result.
  void SetKind(TLbButtonKind Value);
  TLbButtonStyle Style() const { return FStyle; }
  void SetStyle(TLbButtonStyle Value);
  // Writing a preset sets the colours, Flat, the font colour and the style;
  // the property itself always reads lcsCustom.
  TLbColorStyle ColorStyle() const { return lcsCustom; }
  void SetColorStyle(TLbColorStyle Value);
  TColor LightColor() const { return FLightColor; }
  void SetLightColor(TColor Value);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor Value);
  TColor ColorWhenDown = clNone;
  TColor HotTrackColor = clNone;
  TFont* HotTrackFont() const { return FHotTrackFont.get(); }
  void SetHotTrackFont(TFont* Value) { FHotTrackFont->Assign(Value); }
  bool UseHotTrackFont = false;
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool SlowDecease() const { return FSlowDecease; }
  void SetSlowDecease(bool Value);
  bool Default = false;
  bool Cancel = false;
  TModalResult ModalResult() const { return FModalResult; }
  // Stores the result and makes the button a custom one.
  void SetModalResult(TModalResult Value);
  void SetEnabled(bool Value) override;

  // How much of HotTrackColor is mixed into the face (0..8).
  int32_t FadeLevel() const { return FFadeLevel; }
  // The fade thread (null once SlowDecease was switched off).
  TLbButtonThread* FadeThread() const { return FThread.get(); }
  // One fade step (the thread runs it on the GUI thread every 30 ms).
  void FadeStep();

  void Click() override;
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseExit;

 protected:
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;
  void CreateWnd() override;
  // The face of the button in a W x H area of Canvas.
  void DrawLbButton(TCanvas* Canvas, int32_t W, int32_t H, bool Hot, TFont* TextFont);

 private:
  bool ParentShowing() const;
  void DoClick();
  void StopFadeThread();
  void ApplyExStyle();
  TAlignment FAlignment = taCenter;
  TLbButtonLayout FLayout = blGlyphLeft;
  std::unique_ptr<TBitmap> FGlyph;
  std::unique_ptr<TActionLink> FActionLink;
  int32_t FNumGlyphs = 0;
  TLbButtonKind FKind = bkCustom;
  TLbButtonStyle FStyle = bsNormal;
  TColor FLightColor = clWhite;
  TColor FShadowColor = clGray;
  std::unique_ptr<TFont> FHotTrackFont;
  bool FFlat = false;
  bool FWordWrap = false;
  bool FSlowDecease = false;
  TModalResult FModalResult = mrNone;
  bool FPressed = false;
  bool FMouseInside = false;
  int32_t FFadeLevel = 0;
  bool FDestroying = false;
  std::unique_ptr<TLbButtonThread> FThread;
};
