#pragma once
// Buttons with glyphs: TBitBtn (a push button with a kind and a glyph) and
// TSpeedButton (a graphic button that can stay down, alone in its group).
#include <memory>
#include <string>

#include "platform/vcl/StdCtrls.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// Draws a glyph strip of NumGlyphs images (up, disabled, down, exclusive) and a caption.
void DrawButtonFace(TCanvas* Canvas, const TRect& Rect, TBitmap* Glyph, int32_t NumGlyphs, TButtonState State,
                    const std::string& Caption, TButtonLayout Layout, int32_t Margin, int32_t Spacing, TFont* Font);

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner);
  ~TBitBtn() override;
  // A kind sets the caption, the modal result, Default or Cancel and its glyph.
  TBitBtnKind Kind() const { return FKind; }
  void SetKind(TBitBtnKind Value);
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs = 1;
  TButtonLayout Layout = blGlyphLeft;
  int32_t Margin = -1;
  int32_t Spacing = 4;
  // bkClose closes the form after OnClick.
  void Click() override;

 protected:
  void Paint() override;

 private:
  TBitBtnKind FKind = bkCustom;
  std::unique_ptr<TBitmap> FGlyph;
};

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;
  // Buttons with the same nonzero GroupIndex under one parent: one is down.
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t Value);
  bool Down() const { return FDown; }
  // Refused (stays down) for the down button of a group without AllowAllUp.
  void SetDown(bool Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  bool Flat = false;
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs = 1;
  TButtonLayout Layout = blGlyphLeft;
  int32_t Margin = -1;
  int32_t Spacing = 4;
  bool Transparent = true;
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  void UpdateExclusive();
  int32_t FGroupIndex = 0;
  bool FDown = false;
  bool FAllowAllUp = false;
  bool FPressed = false;
  std::unique_ptr<TBitmap> FGlyph;
};
