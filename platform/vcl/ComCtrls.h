#pragma once
// Common controls: track bars, up-down buttons, progress bars, page and tab
// controls, status bars, tool bars, list views and cool bars.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

// ---------------------------------------------------------------------------
// Track bar

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

class TTrackBar : public TCustomControl {
 public:
  explicit TTrackBar(TComponent* AOwner);
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t Position() const { return FPosition; }
  // A Min above Max (or Max below Min) moves the other bound along.
  void SetMin(int32_t Value);
  void SetMax(int32_t Value);
  // Clamped to Min..Max; OnChange runs when it moves, in code too.
  void SetPosition(int32_t Value);
  int32_t Frequency = 1;
  int32_t LineSize = 1;
  int32_t PageSize = 2;
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation Value);
  TTickStyle TickStyle = tsAuto;
  TTickMark TickMarks = tmBottomRight;
  int32_t SelStart = 0;
  int32_t SelEnd = 0;
  bool SliderVisible = true;
  // Manual ticks (tsManual).
  void SetTick(int32_t Value);
  const std::vector<int32_t>& Ticks() const { return FTicks; }
  void WndProc(TMessage& Message) override;
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void Paint() override;
  // The channel position of a value, in client pixels.
  int32_t ValueToPixel(int32_t Value);

 private:
  int32_t FMin = 0, FMax = 10, FPosition = 0;
  TTrackBarOrientation FOrientation = trHorizontal;
  std::vector<int32_t> FTicks;
};

// ---------------------------------------------------------------------------
// Up-down

enum TUDBtnType { btNext, btPrev };
enum TUDOrientation { udHorizontal, udVertical };
enum TUDAlignButton { udLeft, udRight };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TUpDown : public TCustomControl {
 public:
  explicit TUpDown(TComponent* AOwner);
  ~TUpDown() override;
  // The edit whose text shows the position (plain digits, no thousands
  // separators). The up-down sits beside it.
  TWinControl* Associate() const { return FAssociate; }
  void SetAssociate(TWinControl* Value);
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t Position() const;
  void SetMin(int32_t Value);
  void SetMax(int32_t Value);
  // Clamped to Min..Max; writes the associate's text; no events.
  void SetPosition(int32_t Value);
  int32_t Increment = 1;
  bool Wrap = false;
  bool ArrowKeys = true;
  bool Thousands = false;
  TUDOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TUDOrientation Value);
  TUDAlignButton AlignButton = udRight;
  // The user presses an arrow: OnChanging may refuse, then the position
  // steps (wrapping with Wrap) and OnClick runs.
  void Step(TUDBtnType Button);
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  TUDClickEvent OnClick;
  TUDChangingEvent OnChanging;

 protected:
  void Paint() override;

 private:
  void UpdateAssociate();
  // The associate's text as a position (the user may have typed there).
  void ReadAssociate();
  void ReleaseAssociate();
  TWinControl* FAssociate = nullptr;
  TKeyEvent FAssociateKeyDown;  // the associate's own handler, run first
  int32_t FMin = 0, FMax = 100, FPosition = 0;
  TUDOrientation FOrientation = udVertical;
};

// ---------------------------------------------------------------------------
// Progress bar

enum TProgressBarOrientation { pbHorizontal, pbVertical };

class TProgressBar : public TGraphicControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t Position() const { return FPosition; }
  void SetMin(int32_t Value);
  void SetMax(int32_t Value);
  void SetPosition(int32_t Value);
  int32_t Step = 10;
  // Adds Step; past Max the bar starts again from Min.
  void StepIt();
  void StepBy(int32_t Delta);
  bool Smooth = false;
  TProgressBarOrientation Orientation = pbHorizontal;

 protected:
  void Paint() override;

 private:
  int32_t FMin = 0, FMax = 100, FPosition = 0;
};

// ---------------------------------------------------------------------------
// Page control and tab control

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TPageControl;

class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  void SetPageControl(TPageControl* Value);
  // Index among all pages; TabIndex counts only visible tabs (-1 if hidden).
  int32_t PageIndex() const;
  void SetPageIndex(int32_t Value);
  int32_t TabIndex() const;
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool Value);
  int32_t ImageIndex = -1;
  bool Highlighted = false;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 protected:
  void Paint() override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
};

class TCustomTabControl : public TCustomControl {
 public:
  explicit TCustomTabControl(TComponent* AOwner);
  int32_t TabHeight = 20;
  TCustomImageList* Images = nullptr;
  bool MultiLine = false;
  // Visible tab captions in order.
  virtual std::vector<std::string> TabCaptions() const = 0;
  TRect TabRect(int32_t TabIndex);
  int32_t IndexOfTabAt(int32_t X, int32_t Y);
  void WndProc(TMessage& Message) override;
  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

 protected:
  void AdjustClientRect(TRect& Rect) override;
  void PaintTabs(int32_t ActiveTab);
  // The user picks a tab: OnChanging may refuse; then the change and OnChange.
  bool UserSelectTab(int32_t TabIndex);
  virtual int32_t CurrentTab() const = 0;
  virtual void ApplyTab(int32_t TabIndex) = 0;
  void KeyDown(WORD& Key, TShiftState Shift) override;
};

class TPageControl : public TCustomTabControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  TTabSheet* Pages(int32_t Index) const;
  // In code: no OnChanging or OnChange.
  TTabSheet* ActivePage() const { return FActivePage; }
  void SetActivePage(TTabSheet* Page);
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t Value);
  // The next visible page after CurrentPage (wrapping).
  TTabSheet* FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible);
  void SelectNextPage(bool GoForward);
  std::vector<std::string> TabCaptions() const override;

 protected:
  void Paint() override;
  int32_t CurrentTab() const override;
  void ApplyTab(int32_t TabIndex) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void ShowActive();
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
};

class TTabControl : public TCustomTabControl {
 public:
  explicit TTabControl(TComponent* AOwner);
  ~TTabControl() override;
  TStrings* Tabs() const { return FTabs.get(); }
  int32_t TabIndex() const { return FTabIndex; }
  // In code: no events.
  void SetTabIndex(int32_t Value);
  std::vector<std::string> TabCaptions() const override;

 protected:
  void Paint() override;
  int32_t CurrentTab() const override { return FTabIndex; }
  void ApplyTab(int32_t TabIndex) override { SetTabIndex(TabIndex); }

 private:
  std::unique_ptr<TControlStrings> FTabs;
  int32_t FTabIndex = -1;
};

// ---------------------------------------------------------------------------
// Status bar

enum TStatusPanelStyle { psText, psOwnerDraw };
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusBar;

class TStatusPanel {
 public:
  explicit TStatusPanel(TStatusBar* Owner) : FOwner(Owner) {}
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  TStatusPanelStyle Style = psText;
  TAlignment Alignment = taLeftJustify;
  TStatusPanelBevel Bevel = pbLowered;
  int32_t Index() const;

 private:
  TStatusBar* FOwner;
  std::string FText;
  int32_t FWidth = 50;
};

class TStatusPanels {
 public:
  explicit TStatusPanels(TStatusBar* Owner) : FOwner(Owner) {}
  TStatusPanel* Add();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError for a bad index.
  TStatusPanel* Items(int32_t Index) const;
  TStatusPanel* operator[](int32_t Index) const { return Items(Index); }
  void Delete(int32_t Index);
  void Clear();

 private:
  friend class TStatusPanel;
  TStatusBar* FOwner;
  std::vector<std::unique_ptr<TStatusPanel>> FItems;
};

using TDrawPanelEvent = std::function<void(TStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;

class TStatusBar : public TCustomControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  TStatusPanels* Panels() const { return FPanels.get(); }
  bool SimplePanel() const { return FSimplePanel; }
  void SetSimplePanel(bool Value);
  const std::string& SimpleText() const { return FSimpleText; }
  void SetSimpleText(const std::string& Value);
  bool SizeGrip = true;
  bool AutoHint = false;
  // The panel's rectangle (the last panel reaches the right edge).
  TRect PanelRect(int32_t Index);
  TDrawPanelEvent OnDrawPanel;

 protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;

 private:
  std::unique_ptr<TStatusPanels> FPanels;
  bool FSimplePanel = false;
  std::string FSimpleText;
};

// ---------------------------------------------------------------------------
// Tool bar

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar;

class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* AOwner);
  ~TToolButton() override;
  TToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TToolButtonStyle Value);
  // A grouped check button is down alone among its neighbours.
  bool Grouped = false;
  bool AllowAllUp = false;
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  bool Marked = false;
  bool Indeterminate = false;
  bool Wrap = false;
  TPopupMenu* DropdownMenu = nullptr;
  // Mirrors the item's caption, hint, enabled, checked (as Down), visible and
  // image, and runs the item's click when the button has no OnClick.
  TMenuItem* MenuItem() const { return FMenuItem; }
  void SetMenuItem(TMenuItem* Value);
  // Copies the menu item's state again (done when its menu changes).
  void UpdateFromMenuItem();
  int32_t Index() const;
  TToolBar* ToolBar() const;
  void Click() override;
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void Paint() override;

 private:
  TToolButtonStyle FStyle = tbsButton;
  bool FDown = false;
  int32_t FImageIndex = -1;
  TMenuItem* FMenuItem = nullptr;
  bool FPressed = false;
};

class TToolBar : public TCustomControl {
 public:
  explicit TToolBar(TComponent* AOwner);
  int32_t ButtonCount() const;
  TToolButton* Buttons(int32_t Index) const;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  TCustomImageList* HotImages = nullptr;
  TCustomImageList* DisabledImages = nullptr;
  int32_t ButtonWidth = 23;
  int32_t ButtonHeight = 22;
  bool ShowCaptions = false;
  bool Flat = false;
  bool List = false;
  bool Wrapable = true;
  int32_t Indent = 0;
  // Lays the buttons out left to right in their order.
  void ArrangeButtons();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 private:
  TCustomImageList* FImages = nullptr;
  bool FArranging = false;
};

// Plain containers with bands of controls.
class TCoolBar : public TCustomControl {
 public:
  explicit TCoolBar(TComponent* AOwner);
  bool AutoSize = false;
  TBitmap* Bitmap = nullptr;
};

// ---------------------------------------------------------------------------
// List view

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TSortType { stNone, stData, stText, stBoth };
enum TItemChange { ctText, ctImage, ctState };
enum TItemStateItem { isNone, isCut, isDropHilited, isFocused, isSelected, isActivating };
using TItemStates = TSet<TItemStateItem>;
enum TCustomDrawStage { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
enum TCustomDrawStateItem { cdsSelected, cdsGrayed, cdsDisabled, cdsChecked, cdsFocused, cdsDefault, cdsHot };
using TCustomDrawState = TSet<TCustomDrawStateItem>;

class TListView;
class TListItems;

class TListItem {
 public:
  TListItem(TListItems* Owner);
  ~TListItem();
  const std::string& Caption() const { return FCaption; }
  // OnChange with ctText.
  void SetCaption(const std::string& Value);
  TStrings* SubItems() const { return FSubItems.get(); }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  // Selection and focus changes run OnChange (ctState) and, for the
  // selection, OnSelectItem, whoever makes them.
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  bool Focused() const { return FFocused; }
  void SetFocused(bool Value);
  bool Checked = false;
  void* Data = nullptr;
  int32_t Index() const;
  TListView* ListView() const;
  TListItems* Owner() const { return FOwner; }
  TRect DisplayRect() const;
  void MakeVisible(bool PartialOK) { (void)PartialOK; }
  void Delete();

 private:
  friend class TListView;
  TListItems* FOwner;
  std::string FCaption;
  std::unique_ptr<TStringList> FSubItems;
  int32_t FImageIndex = -1;
  bool FSelected = false;
  bool FFocused = false;
};

class TListItems {
 public:
  explicit TListItems(TListView* Owner) : FOwner(Owner) {}
  ~TListItems();
  TListItem* Add();
  TListItem* Insert(int32_t Index);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError for a bad index.
  TListItem* Item(int32_t Index) const;
  TListItem* operator[](int32_t Index) const { return Item(Index); }
  void Delete(int32_t Index);
  void Clear();
  int32_t IndexOf(const TListItem* Item) const;
  void BeginUpdate() { ++FUpdate; }
  void EndUpdate();
  TListView* Owner() const { return FOwner; }

 private:
  friend class TListView;
  friend class TListItem;
  TListView* FOwner;
  std::vector<std::unique_ptr<TListItem>> FItems;
  int32_t FUpdate = 0;
};

class TListColumn {
 public:
  std::string Caption;
  int32_t Width = 50;
  TAlignment Alignment = taLeftJustify;
  bool AutoSize = false;
  int32_t Index = 0;
};

class TListColumns {
 public:
  TListColumn* Add();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TListColumn* Items(int32_t Index) const;
  TListColumn* operator[](int32_t Index) const { return Items(Index); }
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TListColumn>> FItems;
};

using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVChangingEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change, bool& AllowChange)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVDeletedEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVCompareEvent = std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2, int32_t Data, int32_t& Compare)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
using TLVCustomDrawEvent = std::function<void(TListView* Sender, const TRect& ARect, bool& DefaultDraw)>;
using TLVCustomDrawItemEvent =
    std::function<void(TListView* Sender, TListItem* Item, TCustomDrawState State, bool& DefaultDraw)>;

class TListView : public TCustomControl {
 public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;
  TListItems* Items() const { return FItems.get(); }
  TListColumns* Columns() const { return FColumns.get(); }
  TViewStyle ViewStyle() const { return FViewStyle; }
  void SetViewStyle(TViewStyle Value);
  TCustomImageList* LargeImages = nullptr;
  TCustomImageList* SmallImages = nullptr;
  TCustomImageList* StateImages = nullptr;
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool ReadOnly = false;
  bool HideSelection = true;
  bool RowSelect = false;
  bool ShowColumnHeaders = true;
  bool Checkboxes = false;
  bool GridLines = false;
  TSortType SortType() const { return FSortType; }
  // Sorting by text (stText, stBoth) keeps the items ordered by caption,
  // through OnCompare when it is set.
  void SetSortType(TSortType Value);
  bool AlphaSort();
  bool CustomSort(const std::function<int32_t(TListItem*, TListItem*)>& Compare);
  // The first selected item (nullptr if none).
  TListItem* Selected() const;
  void SetSelected(TListItem* Item);
  TListItem* ItemFocused() const;
  void SetItemFocused(TListItem* Item);
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Value);
  int32_t SelCount() const;
  void ClearSelection();
  void SelectAll();
  TListItem* GetItemAt(int32_t X, int32_t Y) const;
  TRect ItemRect(int32_t Index) const;
  int32_t ItemHeight() const;
  void WndProc(TMessage& Message) override;

  TLVChangeEvent OnChange;
  TLVChangingEvent OnChanging;
  TLVSelectItemEvent OnSelectItem;
  TLVDeletedEvent OnDeletion;
  TLVDeletedEvent OnInsert;
  TLVCompareEvent OnCompare;
  TLVColumnClickEvent OnColumnClick;
  TLVCustomDrawEvent OnCustomDraw;
  TLVCustomDrawItemEvent OnCustomDrawItem;

 protected:
  void Paint() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;

 private:
  friend class TListItem;
  friend class TListItems;
  // State changes of one item, with their events.
  bool ChangeItemState(TListItem* Item, bool Selected, bool Focused);
  void UserSelect(int32_t Index, TShiftState Shift);
  void ItemInserted(TListItem* Item);
  void ItemDeleting(TListItem* Item);
  int32_t IconColumns() const;
  std::unique_ptr<TListItems> FItems;
  std::unique_ptr<TListColumns> FColumns;
  TViewStyle FViewStyle = vsIcon;
  bool FMultiSelect = false;
  TSortType FSortType = stNone;
  int32_t FAnchor = -1;
};

// ---------------------------------------------------------------------------
// Rich edit: a memo whose text has a font, colour, style and per-paragraph
// alignment, read and written as plain text or as RTF (the subset this
// program writes: one font table, a colour table, bold, italic, underline,
// size, colour and paragraph alignment). Line breaks count as two
// characters (CR LF) in SelStart.

class TRichEdit;

class TTextAttributes {
 public:
  explicit TTextAttributes(TRichEdit* Owner) : FOwner(Owner) {}
  std::string Name() const;
  void SetName(const std::string& Value);
  int32_t Size() const;
  void SetSize(int32_t Value);
  int32_t Height() const;
  void SetHeight(int32_t Value);
  TColor Color() const;
  void SetColor(TColor Value);
  TFontStyles Style() const;
  void SetStyle(TFontStyles Value);
  void Assign(TFont* Font);
  void AssignTo(TFont* Font) const;

 private:
  TRichEdit* FOwner;
};

class TParaAttributes {
 public:
  explicit TParaAttributes(TRichEdit* Owner) : FOwner(Owner) {}
  // The alignment of the paragraph that holds the selection start; setting
  // it changes every paragraph the selection touches.
  TAlignment Alignment() const;
  void SetAlignment(TAlignment Value);

 private:
  TRichEdit* FOwner;
};

class TRichEditStrings : public TMemoStrings {
 public:
  explicit TRichEditStrings(TRichEdit* Edit);
  // Plain text, or RTF when the rich edit is not PlainText and the stream
  // starts with "{\rtf". Raises EConvertError for RTF it cannot read.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) const override;

 private:
  TRichEdit* FEdit;
};

class TRichEdit : public TCustomMemo {
 public:
  explicit TRichEdit(TComponent* AOwner);
  ~TRichEdit() override;
  bool PlainText = false;
  TTextAttributes* SelAttributes() const { return FSelAttributes.get(); }
  TTextAttributes* DefAttributes() const { return FDefAttributes.get(); }
  TParaAttributes* Paragraph() const { return FParagraph.get(); }
  // Alignment of each paragraph (line), kept as lines come and go.
  TAlignment LineAlignment(int32_t Line) const;
  void SetLineAlignment(int32_t Line, TAlignment Value);
  // The line holding a character position (CR LF counted as two).
  int32_t LineOfChar(int32_t CharPos) const;
  std::string ToRtf() const;
  // Replaces text, font and alignments with the RTF's.
  void FromRtf(const std::string& Rtf);
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TTextAttributes> FSelAttributes;
  std::unique_ptr<TTextAttributes> FDefAttributes;
  std::unique_ptr<TParaAttributes> FParagraph;
  std::vector<TAlignment> FAlign;
  int32_t FLineCount = 0;
};
