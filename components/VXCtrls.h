#pragma once
// Windowless labels that draw their caption with a shadow (TVxCustomLabel,
// TVxLabel), and the speed button TVxSpeedButton with the classes it is
// drawn with (TVxButtonGlyph, TGlyphList, TGlyphCache).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

enum TShadowPosition { spLeftTop, spLeftBottom, spRightBottom, spRightTop };

// Draws (or with DT_CALCRECT measures) Text twice: in ShadowColor moved by
// ShadowSize pixels towards ShadowPos, then in the DC's text colour in place.
// Rect becomes the union of the two rectangles; the result is the text
// height plus ShadowSize (the height itself when it is not positive).
int32_t DrawShadowText(HDC DC, const std::string& Text, int32_t Length, TRect& Rect, UINT Format,
                       uint8_t ShadowSize, COLORREF ShadowColor, TShadowPosition ShadowPos);

// True when Control is enabled, lies under the cursor and the program's
// window is active (the mouse tracking of labels and speed buttons).
bool MouseOverControl(TControl* Control);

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

// ---------------------------------------------------------------------------
// Speed button

// Button states (state, paint state and glyph state).
enum TVxButtonState : uint8_t { rbsUp, rbsDisabled, rbsDown, rbsExclusive, rbsInactive };
enum TButtonStyle { bsAutoDetect, bsWin31, bsNew };
enum TVxDropDownMenuPos { dmpBottom, dmpRight };

// An image list of one glyph size that tracks its used slots: a deleted
// image leaves its slot free for the next one added.
class TGlyphList : public TImageList {
 public:
  TGlyphList(int32_t AWidth, int32_t AHeight);
  int32_t AddGlyph(TBitmap* Image, TBitmap* Mask);
  int32_t AddGlyphMasked(TBitmap* Image, TColor MaskColor);
  void DeleteGlyph(int32_t Index);
  int32_t UsedCount() const { return FCount; }

 private:
  int32_t TakeSlot();
  TBits FUsed;
  int32_t FCount = 0;
};

// The process-wide set of glyph lists, one per glyph size.
class TGlyphCache : public TObject {
 public:
  ~TGlyphCache() override;
  TGlyphList* GetList(int32_t AWidth, int32_t AHeight);
  // A list whose images are all deleted is removed and freed.
  void ReturnList(TGlyphList* List);
  int32_t ListCount() const { return int32_t(FLists.size()); }

 private:
  std::vector<TGlyphList*> FLists;
};
// The cache (null while no glyph exists).
TGlyphCache* GlyphCache();

// Lays out and draws a button's glyph and caption and makes the glyph's
// image for each button state.
class TVxButtonGlyph : public TObject {
 public:
  TVxButtonGlyph();
  ~TVxButtonGlyph() override;
  TBitmap* Glyph() const { return FOriginal.get(); }
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t Value);
  TColor TransparentColor = clFuchsia;
  bool WordWrap = false;
  TAlignment Alignment = taCenter;
  // Runs after the glyph bitmap changed.
  TNotifyEvent OnChange;

  // The image index of a state's look (-1 for an empty glyph).
  int32_t CreateButtonGlyph(TVxButtonState State);
  void ReleaseGlyphs();
  // Glyph position and text bounds in Client; Caption may be shortened.
  void CalcButtonLayout(TCanvas* Canvas, const TRect& Client, std::string& Caption, TButtonLayout Layout,
                        int32_t Margin, int32_t Spacing, bool PopupMark, TPoint& GlyphPos, TRect& TextBounds,
                        UINT Flags);
  // Draws glyph, caption and the drop-down mark; returns the text bounds.
  TRect Draw(TCanvas* Canvas, const TRect& Client, const std::string& Caption, TButtonLayout Layout, int32_t Margin,
             int32_t Spacing, bool PopupMark, TVxButtonState State, UINT Flags);
  TGlyphList* GlyphList() const { return FGlyphList; }

 private:
  void GlyphChanged();
  std::unique_ptr<TBitmap> FOriginal;
  TGlyphList* FGlyphList = nullptr;
  int32_t FIndexes[5] = {-1, -1, -1, -1, -1};
  int32_t FNumGlyphs = 1;
};

// A grey of the colour ((R * 77 + G * 150 + B * 29) >> 8); the transparent
// colour and the button face stay.
TColor MapToGray(TColor Color, TColor TransparentColor);
// The 3-D frame of a speed button; returns the rectangle inside it.
TRect DrawButtonFrame(TCanvas* Canvas, const TRect& Client, bool IsDown, TButtonStyle Style, bool Flat);
// A downward triangle of 7, 5, 3 and 1 pixels under (X, Y - 1).
void DrawPopupMark(TCanvas* Canvas, int32_t X, int32_t Y, bool Disabled);

class TVxSpeedButton : public TGraphicControl {
 public:
  explicit TVxSpeedButton(TComponent* AOwner);
  ~TVxSpeedButton() override;

  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  TBitmap* Glyph() const { return FGlyph->Glyph(); }
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return FGlyph->NumGlyphs(); }
  void SetNumGlyphs(int32_t Value);
  TAlignment Alignment() const { return FGlyph->Alignment; }
  void SetAlignment(TAlignment Value);
  bool WordWrap() const { return FGlyph->WordWrap; }
  void SetWordWrap(bool Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  TButtonStyle Style() const { return FStyle; }
  void SetStyle(TButtonStyle Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  bool GrayedInactive() const { return FGrayedInactive; }
  void SetGrayedInactive(bool Value);
  bool MarkDropDown() const { return FMarkDropDown; }
  void SetMarkDropDown(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  TPopupMenu* DropDownMenu() const { return FDropDownMenu; }
  void SetDropDownMenu(TPopupMenu* Value);
  TVxDropDownMenuPos MenuPosition = dmpBottom;
  TModalResult ModalResult = mrNone;
  bool AllowTimer() const { return FAllowTimer; }
  void SetAllowTimer(bool Value);
  uint16_t InitPause = 500;
  uint16_t RepeatInterval = 100;
  TVxButtonState State() const { return FState; }
  bool MouseInControl() const { return FMouseInside; }
  TVxButtonGlyph* ButtonGlyph() const { return FGlyph.get(); }

  // Where the drop-down menu opens, in client coordinates.
  TPoint DropDownMenuOrigin();
  // Pops the drop-down menu up at Pos (client coordinates); true when it did.
  bool CheckMenuDropdown(TPoint Pos, bool Manual);
  void Click() override;
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  // A linked custom action gives its caption, state and hint, its Checked
  // state to a grouped button, and its image to a button without a glyph;
  // a click with no OnClick runs it.
  TBasicAction* Action() const { return FActionLink ? FActionLink->Action() : nullptr; }
  void SetAction(TBasicAction* Value);

 protected:
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);
  void Paint() override;
  virtual void PaintImage(TCanvas* Canvas, const TRect& ARect, bool PopupMark, TVxButtonState AState);
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void MouseEnter();
  virtual void MouseLeave();

 private:
  void ButtonUp(TMouseButton Button, int32_t X, int32_t Y);
  void UpdateExclusive();
  void UpdateTracking();
  void TimerExpired();
  bool Inside(int32_t X, int32_t Y);
  int32_t FGroupIndex = 0;
  TButtonStyle FStyle = bsAutoDetect;
  std::unique_ptr<TVxButtonGlyph> FGlyph;
  std::unique_ptr<TBitmap> FBuffer;
  bool FDown = false;
  bool FDragging = false;
  bool FFlat = false;
  bool FMouseInside = false;
  bool FAllowAllUp = false;
  TButtonLayout FLayout = blGlyphTop;
  int32_t FSpacing = 1;
  int32_t FMargin = -1;
  bool FTransparent = false;
  bool FMarkDropDown = true;
  TPopupMenu* FDropDownMenu = nullptr;
  bool FGrayedInactive = true;
  bool FMenuTracking = false;
  TTimer* FRepeatTimer = nullptr;
  bool FAllowTimer = false;
  TVxButtonState FState = rbsUp;
  std::unique_ptr<TActionLink> FActionLink;
};
