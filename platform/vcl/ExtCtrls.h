#pragma once
// Further stock controls: panels, bevels, shapes, images, paint boxes,
// splitters, radio groups, scroll boxes and control bars.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* AOwner);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value);
  int32_t BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int32_t Value);
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool FullRepaint = true;

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;

 private:
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
  int32_t FBevelWidth = 1;
  int32_t FBorderWidth = 0;
  TBorderStyle FBorderStyle = bsNone;
  TAlignment FAlignment = taCenter;
};

class TPanel : public TCustomPanel {
 public:
  explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}
};

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape Value);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle Value);

 protected:
  void Paint() override;

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
 public:
  explicit TShape(TComponent* AOwner);
  ~TShape() override;
  TShapeType Shape() const { return FShape; }
  void SetShape(TShapeType Value);
  TPen* Pen() const { return FPen.get(); }
  TBrush* Brush() const { return FBrush.get(); }

 protected:
  void Paint() override;

 private:
  TShapeType FShape = stRectangle;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
};

// Shows a picture; its Canvas draws into the picture's bitmap.
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture() const { return FPicture.get(); }
  void SetPicture(TPicture* Value) { FPicture->Assign(Value); }
  // The canvas of the picture's bitmap (an empty picture becomes a bitmap of
  // the control's size). Raises EInvalidOperation "Can only modify an image
  // if it contains a bitmap" for another kind of picture.
  TCanvas* Canvas();
  bool Stretch() const { return FStretch; }
  void SetStretch(bool Value);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool Value);
  bool Center() const { return FCenter; }
  void SetCenter(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  void SetAutoSize(bool Value) override;
  bool IncrementalDisplay = false;
  // Where the picture is drawn in the control.
  TRect DestRect() const;
  // The picture's progress; with IncrementalDisplay a redraw request repaints.
  TProgressEvent OnProgress;

 protected:
  void Paint() override;
  bool CanAutoSize(int32_t& NewWidth, int32_t& NewHeight) override;

 private:
  void PictureChanged();
  std::unique_ptr<TPicture> FPicture;
  bool FStretch = false, FProportional = false, FCenter = false, FTransparent = false;
  bool FDrawing = false;
};

class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(TComponent* AOwner);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
using TCanResizeSplitterEvent = std::function<void(TObject* Sender, int32_t& NewSize, bool& Accept)>;

// Resizes the control aligned next to it (on its Align side) when dragged.
class TSplitter : public TGraphicControl {
 public:
  explicit TSplitter(TComponent* AOwner);
  int32_t MinSize = 30;
  bool AutoSnap = true;
  TResizeStyle ResizeStyle = rsPattern;
  TNotifyEvent OnMoved;
  TCanResizeSplitterEvent OnCanResize;
  // The control the splitter resizes (nullptr when none is adjacent).
  TControl* FindControl() const;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Paint() override;

 private:
  TControl* FControl = nullptr;
  TPoint FDownPos;
  int32_t FStartSize = 0;
  bool FDragging = false;
};

// Radio buttons made from Items, laid out in Columns.
class TCustomRadioGroup : public TGroupBox {
 public:
  explicit TCustomRadioGroup(TComponent* AOwner);
  ~TCustomRadioGroup() override;
  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  // Setting it (in code or by a click) checks that button and runs OnClick.
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);
  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  TRadioButton* Buttons(int32_t Index) const;

 protected:
  void BoundsChanged(bool Sized) override;

 private:
  void UpdateButtons();
  void ArrangeButtons();
  void ButtonClicked(TRadioButton* Button);
  std::unique_ptr<TControlStrings> FItems;
  std::vector<TRadioButton*> FButtons;
  int32_t FItemIndex = -1;
  int32_t FColumns = 1;
  bool FUpdating = false;
};

class TRadioGroup : public TCustomRadioGroup {
 public:
  explicit TRadioGroup(TComponent* AOwner) : TCustomRadioGroup(AOwner) {}
};

// A scrolling container: children keep coordinates relative to the scrolled
// origin (a child at Left 0 moves to -Position when the bar moves).
class TScrollBox : public TScrollingWinControl {
 public:
  explicit TScrollBox(TComponent* AOwner);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  TNotifyEvent OnPaint;

 protected:
  void PaintWindow(HDC DC) override;

 private:
  TBorderStyle FBorderStyle = bsSingle;
};

class TControlBar : public TCustomControl {
 public:
  explicit TControlBar(TComponent* AOwner);
  bool AutoDrag = true;
  int32_t RowSize = 26;
  bool RowSnap = true;

 protected:
  void Paint() override;
};
