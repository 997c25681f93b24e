#pragma once
// Stock controls: labels, buttons, check boxes, radio buttons, edits,
// memos, combo boxes, list boxes, group boxes, static text and scroll bars.
// Each keeps its state in C++ and fires its events by the framework's rules:
// an edit's OnChange runs on every change of its text, programmatic ones
// included; a combo box's OnChange only on the user's changes; a check
// box's OnClick also when Checked is set in code; a button sets its form's
// ModalResult before its OnClick runs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"

class TCustomForm;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odComboBoxEdit };
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;
using TDrawItemEvent =
    std::function<void(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int32_t Index, int32_t& Height)>;
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;

// Removes the accelerator marks of a caption ("&&" stays as one &).
std::string StripAccelChars(const std::string& Caption);

// ---------------------------------------------------------------------------

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* AOwner);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);
  void SetAutoSize(bool Value) override;
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The size the caption needs (the width kept when word wrapping).
  TSize TextSize();

 protected:
  void Paint() override;
  void AdjustBounds();
  UINT DrawFlags() const;

 private:
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FWordWrap = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
  TWinControl* FFocusControl = nullptr;
};

class TLabel : public TCustomLabel {
 public:
  explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
};

class TStaticText : public TCustomControl {
 public:
  explicit TStaticText(TComponent* AOwner);
  TAlignment Alignment = taLeftJustify;
  TWinControl* FocusControl = nullptr;
  bool ShowAccelChar = true;

 protected:
  void Paint() override;
};

class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner);

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;
};

// ---------------------------------------------------------------------------

class TButtonControl : public TCustomControl {
 public:
  explicit TButtonControl(TComponent* AOwner);
  void WndProc(TMessage& Message) override;

 protected:
  // Runs when the user clicks the control or presses Space on it.
  virtual void UserClick() { Click(); }
  bool ClicksDisabled = false;

 private:
  bool FPressed = false;
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* AOwner);
  bool Default() const { return FDefault; }
  void SetDefault(bool Value) { FDefault = Value; }
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  TModalResult ModalResult = mrNone;
  // Sets the form's ModalResult, then runs OnClick.
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  bool FDefault = false;
  bool FCancel = false;
};

class TCustomCheckBox : public TButtonControl {
 public:
  explicit TCustomCheckBox(TComponent* AOwner);
  TCheckBoxState State() const { return FState; }
  // A change runs OnClick, whoever made it.
  void SetState(TCheckBoxState Value);
  bool Checked() const { return FState == cbChecked; }
  void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
  bool AllowGrayed = false;
  TAlignment Alignment = taRightJustify;

 protected:
  void UserClick() override { Toggle(); }
  virtual void Toggle();
  void Paint() override;

 private:
  TCheckBoxState FState = cbUnchecked;
};

class TCheckBox : public TCustomCheckBox {
 public:
  explicit TCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner) {}
};

// Radio buttons with the same parent form one group: checking one unchecks
// the others.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const { return FChecked; }
  // Checking runs OnClick (whoever does it) and unchecks the siblings.
  void SetChecked(bool Value);
  TAlignment Alignment = taRightJustify;

 protected:
  void UserClick() override { SetChecked(true); }
  void Paint() override;

 private:
  bool FChecked = false;
};

// ---------------------------------------------------------------------------

class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value);
  bool ReadOnly = false;
  char PasswordChar = 0;
  bool AutoSelect = true;
  bool HideSelection = true;
  bool Modified = false;
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase Value);

  // Selection in characters (code points) of Text.
  int32_t SelStart() const { return FSelStart; }
  void SetSelStart(int32_t Value);
  int32_t SelLength() const { return FSelLength; }
  void SetSelLength(int32_t Value);
  std::string SelText() const;
  // Replaces the selection (an OnChange like any other change).
  void SetSelText(const std::string& Value);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  void Clear() { SetText(""); }
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  int32_t GetTextLen() const;
  // The formatting rectangle the text is laid out in (EM_SETRECT); the
  // client rectangle less the frame until one is set. The window's
  // ES_RIGHT or ES_CENTER style aligns the text in it; a window with its own
  // edge (WS_EX_CLIENTEDGE, WS_BORDER) gets no painted frame inside.
  TRect EditRect();

  void WndProc(TMessage& Message) override;
  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  void KeyPress(char32_t& Key) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void DoEnter() override;
  void Paint() override;
  // Typing: replaces the selection with S as the user's edit (ReadOnly and
  // MaxLength apply).
  void UserInsert(const std::string& S);
  virtual bool WantsReturns() const { return false; }
  std::string Converted(const std::string& S) const;

 private:
  int32_t FMaxLength = 0;
  TEditCharCase FCharCase = ecNormal;
  int32_t FSelStart = 0;
  int32_t FSelLength = 0;
  TRect FEditRect;
  bool FHasEditRect = false;
  // One-step undo: the text before the last user change. Typing that goes
  // on where the last typed text ended belongs to the same change; a text
  // set by the program forgets it.
  std::string FUndoText;
  bool FCanUndo = false;
  bool FUserEdit = false;
  int32_t FUndoRunEnd = -1;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};

class TCustomMemo;

// The lines of a memo: a view of its text split at line breaks.
class TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomMemo* Memo) : FMemo(Memo) {}
  TCustomMemo* Memo() const { return FMemo; }
  int32_t Count() const override;
  std::string Get(int32_t Index) const override;
  void Put(int32_t Index, const std::string& S) override;
  void Insert(int32_t Index, const std::string& S) override;
  void Delete(int32_t Index) override;
  void Clear() override;
  std::string Text() const override;
  void SetText(const std::string& Value) override;

 private:
  std::vector<std::string> Split() const;
  void Join(const std::vector<std::string>& Lines);
  TCustomMemo* FMemo;
};

class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;
  TStrings* Lines() const { return FLines.get(); }
  void SetLines(TStrings* Value) { FLines->Assign(Value); }
  bool WordWrap = true;
  bool WantReturns = true;
  bool WantTabs = false;
  TScrollStyle ScrollBars = ssNone;
  TAlignment Alignment = taLeftJustify;
  // Line and column of the caret.
  TPoint CaretPos() const;

 protected:
  bool WantsReturns() const override { return WantReturns; }
  void Paint() override;
  // A derived memo with its own kind of lines (a rich edit's).
  void ReplaceLines(std::unique_ptr<TMemoStrings> Lines) { FLines = std::move(Lines); }

 private:
  std::unique_ptr<TMemoStrings> FLines;
};

class TMemo : public TCustomMemo {
 public:
  explicit TMemo(TComponent* AOwner) : TCustomMemo(AOwner) {}
};

// ---------------------------------------------------------------------------

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A string list that tells its control of every change.
class TControlStrings : public TStringList {
 public:
  std::function<void()> OnListChanged;

 protected:
  void Changed() override;
};

class TCustomComboBox : public TCustomControl {
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value) { FStyle = Value; }
  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  // Setting ItemIndex (in code) shows the item's text; no OnChange.
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool Value);
  int32_t DropDownCount = 8;
  int32_t MaxLength = 0;
  // Caret and selection of the text field, in code points of Text; typing
  // replaces the selection or inserts at the caret. New text puts the caret
  // at its end.
  int32_t SelStart() const { return FSelStart; }
  void SetSelStart(int32_t Value);
  int32_t SelLength() const { return FSelLength; }
  void SetSelLength(int32_t Value);
  bool DroppedDown() const { return FDroppedDown; }
  void SetDroppedDown(bool Value);
  int32_t ItemHeight = 13;
  void Clear();
  // The user picks an item from the list: Text follows, then OnClick and
  // OnSelect (OnChange when there is no OnSelect).
  void SelectByUser(int32_t Index);
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;

 protected:
  virtual void Change();
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void Paint() override;

 private:
  void ItemsChanged();
  void TextChanged();
  // The user's edit: the selection, or else Before code points before the
  // caret and After after it, give way to Ins; then OnChange.
  void UserEdit(const std::u32string& Ins, int32_t Before, int32_t After);
  TComboBoxStyle FStyle = csDropDown;
  int32_t FSelStart = 0;
  int32_t FSelLength = 0;
  std::unique_ptr<TControlStrings> FItems;
  int32_t FItemIndex = -1;
  bool FDroppedDown = false;
  bool FSettingText = false;
};

class TComboBox : public TCustomComboBox {
 public:
  explicit TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };

class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;
  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  int32_t ItemIndex() const { return FItemIndex; }
  // In code: no OnClick; an index out of range selects nothing.
  void SetItemIndex(int32_t Value);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool ExtendedSelect = true;
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  bool Selected(int32_t Index) const;
  void SetSelected(int32_t Index, bool Value);
  int32_t SelCount() const;
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool Value);
  TListBoxStyle Style = lbStandard;
  int32_t ItemHeight = 13;
  int32_t TopIndex() const { return FTopIndex; }
  void SetTopIndex(int32_t Value);
  int32_t Columns = 0;
  void Clear();
  // The item at a client point, -1 if none.
  int32_t ItemAtPos(TPoint Pos, bool Existing) const;
  TRect ItemRect(int32_t Index) const;
  void WndProc(TMessage& Message) override;

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void Paint() override;
  virtual void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State);

 private:
  void ItemsChanged();
  void UserSelect(int32_t Index, TShiftState Shift);
  std::unique_ptr<TControlStrings> FItems;
  std::vector<bool> FSelected;
  int32_t FItemIndex = -1;
  int32_t FAnchor = -1;
  bool FMultiSelect = false;
  int32_t FTopIndex = 0;
};

class TListBox : public TCustomListBox {
 public:
  explicit TListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}
};

// ---------------------------------------------------------------------------

class TScrollBar : public TCustomControl {
 public:
  explicit TScrollBar(TComponent* AOwner);
  TScrollBarKind Kind() const { return FKind; }
  void SetKind(TScrollBarKind Value);
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t Position() const { return FPosition; }
  int32_t PageSize() const { return FPageSize; }
  void SetMin(int32_t Value) { SetParams(FPosition, Value, FMax); }
  void SetMax(int32_t Value) { SetParams(FPosition, FMin, Value); }
  // OnChange runs when the position changes, in code too.
  void SetPosition(int32_t Value) { SetParams(Value, FMin, FMax); }
  void SetPageSize(int32_t Value);
  // Raises EInvalidOperation "Scroll bar property out of range" when Max < Min.
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);
  int32_t SmallChange = 1;
  int32_t LargeChange = 1;
  // A scroll action as the user's (arrows, page areas, thumb): OnScroll may
  // change the new position, then Position follows.
  void Scroll(TScrollCode Code, int32_t ThumbPos = 0);
  void WndProc(TMessage& Message) override;
  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

 protected:
  void Paint() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;

 private:
  TScrollBarKind FKind = sbHorizontal;
  int32_t FMin = 0, FMax = 100, FPosition = 0, FPageSize = 0;
};

// Shared by the stock controls: the 3D frame drawn around a rectangle.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width);
