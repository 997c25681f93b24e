// Common controls: track bar, up-down, progress bar, page and tab controls,
// status bar, tool bar and cool bar. The list view is in ComCtrlsListView.cpp.
#include "platform/vcl/ComCtrls.h"

#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/winapi/WinText.h"

namespace ComCtrlsImpl {

// Implements controls that paint themselves and decode their own mouse and key input. Input runs
// through WndProc or KeyDown into a setter or a step method, which limits the value, stores it and
// invalidates the control for Paint. On tab controls user input goes through UserSelectTab, which
// raises the change events around ApplyTab, while setters called from code bypass those events. A
// page control and its sheets point at each other, and InsertPage and RemovePage keep both sides
// in step. Tool buttons mirror menu items through the menu's change event, and the tool bar takes
// their order from their positions before laying them out in rows.
int32_t MeasureText(TFont* font, const std::string& s) {
  // A one-pixel bitmap supplies a canvas to measure on, so this works outside painting too.
  // Accelerator marks are stripped because DrawText turns them into underlines that take no width.
  TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->SetFont(font);
  return scratch.Canvas()->TextWidth(StripAccelChars(s));
}

}  // namespace ComCtrlsImpl

// ---------------------------------------------------------------------------
// Track bar

TTrackBar::TTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 150;
  FHeight = 45;
  FTabStop = true;
  FColor = clBtnFace;
}

void TTrackBar::SetMin(int32_t Value) {
  FMin = Value;
  // Max is pushed up before the position is clamped, since std::clamp needs its lower bound not
  // above its upper one. SetMax does the same in the other direction.
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
  Invalidate();
}

void TTrackBar::SetMax(int32_t Value) {
  FMax = Value;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
  Invalidate();
}

void TTrackBar::SetPosition(int32_t Value) {
  // Callers may pass any value, and the key and mouse code relies on this to stop at the ends. A
  // position that ends up unchanged returns early, so OnChange is raised for real changes,
  // including those forced by a new Min or Max.
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  Changed();
}

void TTrackBar::SetOrientation(TTrackBarOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  // Width and height trade places, so a 150 by 45 bar becomes 45 by 150.
  SetBounds(FLeft, FTop, FHeight, FWidth);
}

void TTrackBar::SetTick(int32_t Value) {
  // A tick outside the range is ignored and a duplicate is kept once; the list stays sorted.
  if (Value < FMin || Value > FMax) return;
  if (std::find(FTicks.begin(), FTicks.end(), Value) == FTicks.end()) FTicks.push_back(Value);
  std::sort(FTicks.begin(), FTicks.end());
  Invalidate();
}

void TTrackBar::Changed() {
  if (OnChange) OnChange(this);
}

int32_t TTrackBar::ValueToPixel(int32_t Value) {
  // 12 pixels are left free at either end so that the thumb fits at Min and Max. With a width of
  // 150, Min 0 and Max 10, the track is 126 long and the value 5 lands on 12 + 63 = 75.
  int32_t len = (FOrientation == trHorizontal ? Width() : Height()) - 24;
  // An empty range would divide by zero, and a control of 24 pixels or less has no track; both put
  // the thumb at the start.
  if (FMax == FMin || len <= 0) return 12;
  return 12 + static_cast<int32_t>(int64_t(Value - FMin) * len / (int64_t(FMax) - FMin));
}

void TTrackBar::KeyDown(WORD& Key, TShiftState Shift) {
  // Key is passed by reference, so a handler run by the inherited call can change it or set it to
  // 0 before the switch looks at it.
  TCustomControl::KeyDown(Key, Shift);
  // Right and down move towards Max, as the native control does.
  switch (Key) {
    case VK_RIGHT:
    case VK_DOWN: SetPosition(FPosition + LineSize); break;
    case VK_LEFT:
    case VK_UP: SetPosition(FPosition - LineSize); break;
    case VK_NEXT: SetPosition(FPosition + PageSize); break;
    case VK_PRIOR: SetPosition(FPosition - PageSize); break;
    case VK_HOME: SetPosition(FMin); break;
    case VK_END: SetPosition(FMax); break;
    default: break;
  }
}

void TTrackBar::WndProc(TMessage& Message) {
  if ((Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    int32_t at = FOrientation == trHorizontal ? GET_X_LPARAM(Message.LParam) : GET_Y_LPARAM(Message.LParam);
    // The dead zone of 5 pixels either side is the thumb as Paint draws it. With the thumb at 75,
    // a press from 70 to 80 does nothing, 69 pages back and 81 pages forward.
    int32_t thumb = ValueToPixel(FPosition);
    if (at < thumb - 5)
      SetPosition(FPosition - PageSize);
    else if (at > thumb + 5)
      SetPosition(FPosition + PageSize);
  } else if (Message.Msg == WM_GETDLGCODE) {
    // Without this answer a form's dialog handling would use the arrow keys to move the focus, and
    // KeyDown would not get them.
    Message.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(Message);
}

void TTrackBar::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  bool h = FOrientation == trHorizontal;
  int32_t a = ValueToPixel(FMin), b = ValueToPixel(FMax);
  // The channel runs between the pixels of Min and Max, so its ends line up with the centre of the
  // thumb at either limit.
  TRect channel = h ? TRect(a, 8, b, 12) : TRect(8, a, 12, b);
  Frame3D(c, channel, clBtnShadow, clBtnHighlight, 1);
  if (TickStyle != tsNone) {
    c->Pen()->SetColor(clWindowText);
    auto tick = [&](int32_t v) {
      int32_t p = ValueToPixel(v);
      if (h) {
        c->MoveTo(p, 26);
        c->LineTo(p, 30);
      } else {
        c->MoveTo(26, p);
        c->LineTo(30, p);
      }
    };
    if (TickStyle == tsAuto && Frequency > 0)
      for (int64_t v = FMin; v <= FMax; v += Frequency) tick(static_cast<int32_t>(v));
    for (int32_t v : FTicks) tick(v);
  }
  if (SliderVisible) {
    int32_t p = ValueToPixel(FPosition);
    // The right and bottom edges are exclusive, so p - 5 to p + 6 is 11 pixels centred on p.
    TRect thumb = h ? TRect(p - 5, 2, p + 6, 22) : TRect(2, p - 5, 22, p + 6);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(thumb);
    Frame3D(c, thumb, clBtnHighlight, clBtnShadow, 1);
  }
}

// ---------------------------------------------------------------------------
// Up-down

TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 17;
  FHeight = 25;
  FColor = clBtnFace;
  // Presses step the position in WndProc, so the inherited click handling must not add a click of
  // its own.
  ControlStyle.Exclude(csClickEvents);
}

TUpDown::~TUpDown() { ReleaseAssociate(); }

// Undoes SetAssociate: it ends the free notification and puts back the key handler that was saved
// there. The destructor needs this because the installed handler captures this up-down.
void TUpDown::ReleaseAssociate() {
  if (!FAssociate) return;
  FAssociate->RemoveFreeNotification(this);
  FAssociate->OnKeyDown = std::move(FAssociateKeyDown);
  FAssociateKeyDown = nullptr;
  FAssociate = nullptr;
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The associate is being destroyed, so its handler is not restored; the pointer and the saved
  // handler are just dropped.
  if (Operation == opRemove && AComponent == FAssociate) {
    FAssociate = nullptr;
    FAssociateKeyDown = nullptr;
  }
}

void TUpDown::SetAssociate(TWinControl* Value) {
  if (Value == this) return;
  // Must come before the handler is saved below. Setting the same control twice would otherwise
  // save our own handler as the previous one, and it would then call itself without end.
  ReleaseAssociate();
  FAssociate = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  // Up and down arrows in the associate step the position (ArrowKeys).
  FAssociateKeyDown = Value->OnKeyDown;
  Value->OnKeyDown = [this](TObject* Sender, WORD& Key, TShiftState Shift) {
    // The associate's own handler runs first and can set Key to 0 to stop the step.
    if (FAssociateKeyDown) FAssociateKeyDown(Sender, Key, Shift);
    if (ArrowKeys && Enabled() && (Key == VK_UP || Key == VK_DOWN)) {
      Step(Key == VK_UP ? btNext : btPrev);
      // Marks the key as used, so that the associate does not act on the arrow as well.
      Key = 0;
    }
  };
  // Sits beside the associate, as tall as it.
  if (Value->Parent()) {
    SetParent(Value->Parent());
    int32_t w = Width();
    if (AlignButton == udRight) {
      // The associate gives up the width the up-down needs. An edit at 10 with width 100 and an
      // up-down 17 wide end as an edit of 83 at 10 and the up-down at 93; in the other branch the
      // up-down gets 10 and the edit moves to 27.
      Value->SetWidth(std::max(Value->Width() - w, 0));
      SetBounds(Value->Left() + Value->Width(), Value->Top(), w, Value->Height());
    } else {
      Value->SetBounds(Value->Left() + w, Value->Top(), std::max(Value->Width() - w, 0), Value->Height());
      SetBounds(Value->Left() - w, Value->Top(), w, Value->Height());
    }
  }
  // Shows the current position in the associate at once, replacing the text it had.
  UpdateAssociate();
}

int32_t TUpDown::Position() const { return FPosition; }

void TUpDown::SetMin(int32_t Value) {
  FMin = Value;
  SetPosition(FPosition);
}

void TUpDown::SetMax(int32_t Value) {
  FMax = Value;
  SetPosition(FPosition);
}

void TUpDown::SetPosition(int32_t Value) {
  // Min may lie above Max, which reverses the arrows in Step, so the bounds are sorted before
  // clamping.
  int32_t lo = std::min(FMin, FMax), hi = std::max(FMin, FMax);
  FPosition = std::clamp(Value, lo, hi);
  UpdateAssociate();
  Invalidate();
}

void TUpDown::SetOrientation(TUDOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  SetBounds(FLeft, FTop, FHeight, FWidth);
}

void TUpDown::UpdateAssociate() {
  if (!FAssociate) return;
  std::string s = std::to_string(FPosition);
  if (Thousands) {
    // The sign is taken off first so that -123456 does not get a separator right after the minus.
    std::string digits = s[0] == '-' ? s.substr(1) : s, grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
      // A separator goes in wherever the number of digits still to come is a multiple of 3:
      // 1234567 gets one before index 1 and one before index 4.
      if (i && (digits.size() - i) % 3 == 0) grouped += FormatSettings.ThousandSeparator;
      grouped += digits[i];
    }
    s = (s[0] == '-' ? "-" : "") + grouped;
  }
  FAssociate->SetText(s);
}

// Takes over what the user typed into the associate. Separators and blanks are dropped, and the
// number is limited to the range; text that is no number leaves the position as it was.
void TUpDown::ReadAssociate() {
  if (!FAssociate) return;
  std::string digits;
  for (char ch : FAssociate->Text())
    if (ch != FormatSettings.ThousandSeparator && ch != ' ') digits += ch;
  int32_t v = 0;
  if (TryStrToInt(digits, v)) FPosition = std::clamp(v, std::min(FMin, FMax), std::max(FMin, FMax));
}

void TUpDown::Step(TUDBtnType Button) {
  // Comes first so that the step starts from the typed number, not from the last position set. It
  // stays in effect even when OnChanging then refuses the step.
  ReadAssociate();
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  int32_t lo = std::min(FMin, FMax), hi = std::max(FMin, FMax);
  // With Min above Max the arrows go the other way.
  int64_t delta = int64_t(Increment) * (Button == btNext ? 1 : -1) * (FMin > FMax ? -1 : 1);
  // Computed in 64 bits, so a step near the limits of int32_t cannot overflow before the range
  // check.
  int64_t v = int64_t(FPosition) + delta;
  // From 9 in a range of 0 to 10 with Increment 3, v is 12: Wrap gives 0, otherwise it stops at
  // 10. Wrapping goes to the far end and does not carry the excess over.
  if (v > hi) v = Wrap ? lo : hi;
  if (v < lo) v = Wrap ? hi : lo;
  FPosition = static_cast<int32_t>(v);
  UpdateAssociate();
  Invalidate();
  if (OnClick) OnClick(this, Button);
}

void TUpDown::WndProc(TMessage& Message) {
  // A quick second press arrives as a double click: it steps again.
  if ((Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) && Enabled()) {
    int32_t x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
    // The upper half steps up when vertical, the right half when horizontal. At a height of 25, y
    // from 0 to 11 is up and 12 onwards is down, the same split as Paint draws.
    bool next = FOrientation == udVertical ? y < Height() / 2 : x >= Width() / 2;
    Step(next ? btNext : btPrev);
  }
  TCustomControl::WndProc(Message);
}

void TUpDown::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(ClientRect());
  TRect a = FOrientation == udVertical ? TRect(0, 0, Width(), Height() / 2) : TRect(0, 0, Width() / 2, Height());
  TRect b = FOrientation == udVertical ? TRect(0, Height() / 2, Width(), Height()) : TRect(Width() / 2, 0, Width(), Height());
  Frame3D(c, a, clBtnHighlight, clBtnShadow, 1);
  Frame3D(c, b, clBtnHighlight, clBtnShadow, 1);
}

// ---------------------------------------------------------------------------
// Progress bar

TProgressBar::TProgressBar(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 150;
  FHeight = 16;
}

void TProgressBar::SetMin(int32_t Value) {
  FMin = Value;
  // The bounds are put in order before SetPosition clamps against them.
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
}

void TProgressBar::SetMax(int32_t Value) {
  FMax = Value;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
}

void TProgressBar::SetPosition(int32_t Value) {
  FPosition = std::clamp(Value, FMin, FMax);
  Invalidate();
}

void TProgressBar::StepBy(int32_t Delta) {
  int64_t v = int64_t(FPosition) + Delta;
  // Passing Max starts again from Min and carries the excess over: from 95 in 0 to 100, a step of
  // 10 gives 105, which becomes 0 + (105 - 100 - 1) = 4. The remainder keeps even a step longer
  // than the range inside it.
  if (v > FMax) v = FMin + (v - FMax - 1) % (int64_t(FMax) - FMin + 1);
  // Going below Min stops there; wrapping applies upwards.
  if (v < FMin) v = FMin;
  FPosition = static_cast<int32_t>(v);
  Invalidate();
}

void TProgressBar::StepIt() { StepBy(Step); }

void TProgressBar::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
  // An empty range has no share to show and would divide by zero below.
  if (FMax <= FMin) return;
  int32_t len = Orientation == pbHorizontal ? r.Width() : r.Height();
  int32_t filled = static_cast<int32_t>(int64_t(FPosition - FMin) * len / (int64_t(FMax) - FMin));
  // A vertical bar grows from the bottom edge upwards, a horizontal one from the left.
  TRect bar = Orientation == pbHorizontal ? TRect(r.Left, r.Top, r.Left + filled, r.Bottom)
                                          : TRect(r.Left, r.Bottom - filled, r.Right, r.Bottom);
  c->Brush()->SetColor(clHighlight);
  c->FillRect(bar);
}

// ---------------------------------------------------------------------------
// Tabs

TCustomTabControl::TCustomTabControl(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FWidth = 289;
  FHeight = 193;
  FTabStop = true;
  FColor = clBtnFace;
}

void TCustomTabControl::AdjustClientRect(TRect& Rect) {
  // Leaves room for the tab strip and a border of 2 pixels, which is where aligned children such
  // as the tab sheets go. In a very small control the rectangle is collapsed to empty rather than
  // turned inside out.
  Rect.Top += TabHeight + 2;
  Rect.Left += 2;
  Rect.Right -= 2;
  Rect.Bottom -= 2;
  if (Rect.Right < Rect.Left) Rect.Right = Rect.Left;
  if (Rect.Bottom < Rect.Top) Rect.Bottom = Rect.Top;
}

TRect TCustomTabControl::TabRect(int32_t TabIndex) {
  auto caps = TabCaptions();
  if (TabIndex < 0 || TabIndex >= static_cast<int32_t>(caps.size())) return TRect();
  int32_t x = 2;
  // Tabs follow each other from x = 2, each as wide as its caption plus 12. Captions measuring 30
  // and 40 give 2 to 44 and 44 to 96. An index out of range gives an empty rectangle.
  for (int32_t i = 0; i < TabIndex; ++i) x += ComCtrlsImpl::MeasureText(Font(), caps[i]) + 12;
  return TRect(x, 0, x + ComCtrlsImpl::MeasureText(Font(), caps[TabIndex]) + 12, TabHeight);
}

int32_t TCustomTabControl::IndexOfTabAt(int32_t X, int32_t Y) {
  if (Y < 0 || Y >= TabHeight) return -1;
  auto caps = TabCaptions();
  for (int32_t i = 0; i < static_cast<int32_t>(caps.size()); ++i) {
    TRect r = TabRect(i);
    // The right edge is exclusive, so the pixel where two tabs meet belongs to the second one.
    if (X >= r.Left && X < r.Right) return i;
  }
  return -1;
}

// The path for mouse and keyboard selection. OnChanging can refuse the change before anything is
// altered, and OnChange follows once the new tab is in place. Choosing the tab that is already
// current raises neither event.
bool TCustomTabControl::UserSelectTab(int32_t TabIndex) {
  if (TabIndex < 0 || TabIndex == CurrentTab()) return false;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return false;
  ApplyTab(TabIndex);
  if (OnChange) OnChange(this);
  return true;
}

void TCustomTabControl::WndProc(TMessage& Message) {
  if ((Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) && Enabled()) {
    int32_t i = IndexOfTabAt(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      UserSelectTab(i);
    }
  }
  TCustomControl::WndProc(Message);
}

void TCustomTabControl::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int32_t n = static_cast<int32_t>(TabCaptions().size());
  if (n == 0) return;
  int32_t cur = CurrentTab();
  // At either end the index stays where it is, and UserSelectTab ignores it as the current tab.
  if (Key == VK_RIGHT) UserSelectTab(std::min(cur + 1, n - 1));
  if (Key == VK_LEFT) UserSelectTab(std::max(cur - 1, 0));
  // Ctrl+Tab wraps round. Adding n - 1 steps back without going negative: with 3 tabs, from 0 it
  // gives 2 % 3 = 2.
  if (Key == VK_TAB && Shift.Contains(ssCtrl)) UserSelectTab((cur + (Shift.Contains(ssShift) ? n - 1 : 1)) % n);
}

void TCustomTabControl::PaintTabs(int32_t ActiveTab) {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  TRect body(0, TabHeight, Width(), Height());
  Frame3D(c, body, clBtnHighlight, clBtnShadow, 1);
  auto caps = TabCaptions();
  c->SetFont(Font());
  for (int32_t i = 0; i < static_cast<int32_t>(caps.size()); ++i) {
    TRect r = TabRect(i);
    // The other tabs start 2 pixels lower, so the active one stands out. IndexOfTabAt still uses
    // the full rectangle.
    if (i != ActiveTab) r.Top += 2;
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    // The frame gets a copy, so the caption is laid out in r whatever the call does to its
    // rectangle.
    TRect f = r;
    Frame3D(c, f, clBtnHighlight, clBtnShadow, 1);
    c->Brush()->SetStyle(bsClear);
    RECT tr = r;
    DrawText(c->Handle(), caps[i].c_str(), static_cast<int>(caps[i].size()), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    c->Brush()->SetStyle(bsSolid);
  }
}

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FColor = clBtnFace;
  // A sheet starts hidden and is shown by ShowActive when it becomes the active page.
  FVisible = false;
  SetAlign(alClient);
}

// Takes the sheet out of the page list, so the page control is not left with a pointer to a
// destroyed page.
TTabSheet::~TTabSheet() {
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* Value) {
  if (Value == FPageControl) return;
  // The old page control lets go first, because RemovePage clears FPageControl and InsertPage sets
  // it again.
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(Value);
  if (Value) Value->InsertPage(this);
}

int32_t TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  auto& p = FPageControl->FPages;
  return static_cast<int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetPageIndex(int32_t Value) {
  if (!FPageControl) return;
  auto& p = FPageControl->FPages;
  p.erase(std::find(p.begin(), p.end(), this));
  // Clamped after the erase, so Value is the place in the final order: moving A in A, B, C to 2
  // leaves B, C and gives B, C, A. The active page is held by pointer and does not change.
  Value = std::clamp<int32_t>(Value, 0, static_cast<int32_t>(p.size()));
  p.insert(p.begin() + Value, this);
  FPageControl->Invalidate();
}

// Counts the visible tabs before this page, so it can differ from PageIndex: with the first of
// three pages hidden, the third has PageIndex 2 and TabIndex 1. A hidden tab gives -1.
int32_t TTabSheet::TabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  int32_t n = 0;
  for (TTabSheet* s : FPageControl->FPages) {
    if (s == this) return n;
    if (s->FTabVisible) ++n;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool Value) {
  if (Value == FTabVisible) return;
  FTabVisible = Value;
  if (FPageControl) {
    if (!Value && FPageControl->FActivePage == this) {
      // FTabVisible is already false here, so the search passes over this page and gives nullptr
      // when no other tab is visible.
      TTabSheet* next = FPageControl->FindNextPage(this, true, true);
      FPageControl->SetActivePage(next != this ? next : nullptr);
    }
    FPageControl->Invalidate();
  }
}

void TTabSheet::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

TPageControl::~TPageControl() {
  // Sheets may be destroyed after this body has run, and their destructors would call RemovePage
  // on a page control that is partly gone. Clearing the back pointers prevents that.
  for (TTabSheet* s : FPages) s->FPageControl = nullptr;
  FPages.clear();
}

TTabSheet* TPageControl::Pages(int32_t Index) const {
  if (Index < 0 || Index >= PageCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FPages[Index];
}

void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  // The first page with a visible tab becomes active by itself; later pages leave the active one
  // alone.
  if (!FActivePage && Page->FTabVisible) SetActivePage(Page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  if (FActivePage == Page) {
    // Looked up while Page is still in the list, since the search starts from its place. The
    // search can come round to Page itself when no other tab is visible, and then no page is
    // active.
    TTabSheet* next = FindNextPage(Page, true, true);
    FActivePage = nullptr;
    // Page leaves the list before its successor is activated, so ShowActive does not touch it or
    // raise its OnHide. This matters when the call comes from the sheet's destructor.
    FPages.erase(std::find(FPages.begin(), FPages.end(), Page));
    Page->FPageControl = nullptr;
    SetActivePage(next != Page ? next : nullptr);
  } else {
    FPages.erase(it);
    Page->FPageControl = nullptr;
  }
  Invalidate();
}

// Brings each sheet's visibility in line with FActivePage. Events are raised for sheets that
// change, in page order, so the new page's OnShow can come before the old page's OnHide.
void TPageControl::ShowActive() {
  for (TTabSheet* s : FPages) {
    bool show = s == FActivePage;
    if (s->Visible() != show) {
      s->SetVisible(show);
      if (show && s->OnShow) s->OnShow(s);
      if (!show && s->OnHide) s->OnHide(s);
    }
  }
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  // A page of another page control is ignored; nullptr is accepted and leaves no page active.
  if (Page && Page->FPageControl != this) return;
  if (Page == FActivePage) return;
  FActivePage = Page;
  ShowActive();
  Invalidate();
}

int32_t TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int32_t Value) {
  // An index out of range deselects the active page rather than raising an error.
  SetActivePage(Value >= 0 && Value < PageCount() ? FPages[Value] : nullptr);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible) {
  int32_t n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(FPages.begin(), FPages.end(), CurrentPage);
  // When CurrentPage is not in the list, the start is chosen so that the first step lands on page
  // 0 going forward or on the last page going back.
  int32_t start = it == FPages.end() ? (GoForward ? n - 1 : 0) : static_cast<int32_t>(it - FPages.begin());
  int32_t i = start;
  // The n steps wrap round and end on the starting page, so CurrentPage itself can be the result.
  for (int32_t k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    if (!CheckTabVisible || FPages[i]->FTabVisible) return FPages[i];
  }
  return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* p = FindNextPage(FActivePage, GoForward, true);
  // Goes through UserSelectTab, so OnChanging can refuse and OnChange follows, unlike a call to
  // SetActivePage.
  if (p && p != FActivePage) UserSelectTab(p->TabIndex());
}

// Leaves out hidden tabs in page order, so a position in this list equals the TabIndex of the
// page.
std::vector<std::string> TPageControl::TabCaptions() const {
  std::vector<std::string> r;
  for (TTabSheet* s : FPages)
    if (s->FTabVisible) r.push_back(s->Caption());
  return r;
}

int32_t TPageControl::CurrentTab() const { return FActivePage ? FActivePage->TabIndex() : -1; }

// Turns a tab index back into a page. Hidden pages report -1, and UserSelectTab rejects negative
// indexes before they get here.
void TPageControl::ApplyTab(int32_t TabIndex) {
  for (TTabSheet* s : FPages)
    if (s->TabIndex() == TabIndex) {
      SetActivePage(s);
      return;
    }
}

void TPageControl::Paint() { PaintTabs(CurrentTab()); }

TTabControl::TTabControl(TComponent* AOwner) : TCustomTabControl(AOwner), FTabs(std::make_unique<TControlStrings>()) {
  FTabs->OnListChanged = [this] {
    // Keeps the index valid as tabs come and go. Removing the last tab leaves -1, and the first
    // tab added after that is selected by the next line.
    if (FTabIndex >= FTabs->Count()) FTabIndex = FTabs->Count() - 1;
    if (FTabIndex < 0 && FTabs->Count() > 0) FTabIndex = 0;
    Invalidate();
  };
}

// The callback captures this, so it is detached before the strings are destroyed.
TTabControl::~TTabControl() { FTabs->OnListChanged = nullptr; }

void TTabControl::SetTabIndex(int32_t Value) {
  // An index out of range means no tab, not the nearest one.
  if (Value < -1 || Value >= FTabs->Count()) Value = -1;
  FTabIndex = Value;
  Invalidate();
}

std::vector<std::string> TTabControl::TabCaptions() const {
  std::vector<std::string> r;
  for (int32_t i = 0; i < FTabs->Count(); ++i) r.push_back(FTabs->Get(i));
  return r;
}

void TTabControl::Paint() { PaintTabs(FTabIndex); }

// ---------------------------------------------------------------------------
// Status bar

void TStatusPanel::SetText(const std::string& Value) {
  // An unchanged text causes no repaint, which matters for panels that are set over and over.
  if (Value == FText) return;
  FText = Value;
  FOwner->Invalidate();
}

void TStatusPanel::SetWidth(int32_t Value) {
  FWidth = Value;
  FOwner->Invalidate();
}

int32_t TStatusPanel::Index() const {
  auto& items = FOwner->Panels()->FItems;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int32_t>(i);
  return -1;
}

TStatusPanel* TStatusPanels::Add() {
  // Panels are held by pointer, so the returned address stays good while the list grows, until
  // Delete or Clear frees the panel.
  FItems.push_back(std::make_unique<TStatusPanel>(FOwner));
  FOwner->Invalidate();
  return FItems.back().get();
}

TStatusPanel* TStatusPanels::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[Index].get();
}

void TStatusPanels::Delete(int32_t Index) {
  // Called for its bounds check: a bad index raises EListError before the erase.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
  FOwner->Invalidate();
}

void TStatusPanels::Clear() {
  FItems.clear();
  FOwner->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
  FHeight = 19;
  FWidth = 200;
  FColor = clBtnFace;
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool Value) {
  FSimplePanel = Value;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& Value) {
  FSimpleText = Value;
  Invalidate();
}

TRect TStatusBar::PanelRect(int32_t Index) {
  FPanels->Items(Index);
  int32_t x = 0;
  for (int32_t i = 0; i < Index; ++i) x += FPanels->Items(i)->Width();
  // The last panel runs to the right edge whatever its own width: two panels of 50 on a bar of 200
  // give 0 to 50 and 50 to 200. Where the panels before it already pass the edge, its rectangle is
  // empty.
  int32_t right = Index == FPanels->Count() - 1 ? Width() : x + FPanels->Items(Index)->Width();
  return TRect(x, 2, std::max(right, x), Height());
}

void TStatusBar::WndProc(TMessage& Message) {
  // A new caption also becomes the simple text, so setting either one shows in simple mode.
  if (Message.Msg == CM_TEXTCHANGED) SetSimpleText(FText);
  TCustomControl::WndProc(Message);
}

void TStatusBar::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  c->SetFont(Font());
  auto text = [&](const TRect& r, const std::string& s, TAlignment a) {
    RECT tr{r.Left + 2, r.Top, r.Right - 2, r.Bottom};
    // DT_NOPREFIX shows an ampersand as it is, since status text has no accelerators.
    UINT f = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (a == taCenter ? DT_CENTER : a == taRightJustify ? DT_RIGHT : DT_LEFT);
    c->Brush()->SetStyle(bsClear);
    DrawText(c->Handle(), s.c_str(), static_cast<int>(s.size()), &tr, f);
    c->Brush()->SetStyle(bsSolid);
  };
  if (FSimplePanel || FPanels->Count() == 0) {
    // With no panels the bar falls back to its caption, even when SimplePanel is off.
    text(TRect(0, 2, Width(), Height()), FSimplePanel ? FSimpleText : FText, taLeftJustify);
    return;
  }
  for (int32_t i = 0; i < FPanels->Count(); ++i) {
    TStatusPanel* p = FPanels->Items(i);
    TRect r = PanelRect(i);
    TRect f = r;
    if (p->Bevel != pbNone)
      Frame3D(c, f, p->Bevel == pbLowered ? clBtnShadow : clBtnHighlight,
              p->Bevel == pbLowered ? clBtnHighlight : clBtnShadow, 1);
    if (p->Style == psOwnerDraw) {
      if (OnDrawPanel) OnDrawPanel(this, p, f);
    } else {
      text(r, p->Text(), p->Alignment);
    }
  }
}

// ---------------------------------------------------------------------------
// Tool bar

namespace ComCtrlsImpl {

// Tool buttons bound to menu items of a menu: the menu's change event
// refreshes them (chained before whatever handler the menu had).
void HookMenu(TMenu* menu) {
  // An item that belongs to no menu yet has no menu to hook.
  if (!menu) return;
  static std::vector<TMenu*> hooked;
  // Each menu is hooked once, however many buttons use it; a second hook would refresh all of them
  // twice per change.
  if (std::find(hooked.begin(), hooked.end(), menu) != hooked.end()) return;
  hooked.push_back(menu);
  TNotifyEvent previous = menu->OnChange;
  menu->OnChange = [previous, menu](TObject* Sender) {
    // The handler the menu had runs first, so the buttons pick up any changes it makes to the
    // items.
    if (previous) previous(Sender);
    if (!Application) return;
    // Every tool button of every form that mirrors an item of this menu.
    std::vector<TComponent*> stack;
    for (int32_t i = 0; i < Screen->FormCount(); ++i) stack.push_back(Screen->Forms(i));
    stack.push_back(Application);
    // Walks the component trees with an explicit stack. Buttons are found through ownership, so no
    // list of them has to be kept up to date.
    while (!stack.empty()) {
      TComponent* c = stack.back();
      stack.pop_back();
      if (auto* b = dynamic_cast<TToolButton*>(c); b && b->MenuItem() && b->MenuItem()->GetParentMenu() == menu)
        b->UpdateFromMenuItem();
      for (int32_t i = 0; i < c->ComponentCount(); ++i) stack.push_back(c->Components(i));
    }
  };
  // The menu going away must not leave a stale entry behind.
  struct Forget : TComponent {
    explicit Forget(TMenu* m) : TComponent(m), Menu(m) {}
    ~Forget() override { std::erase(hooked, Menu); }
    TMenu* Menu;
  };
  // Owned by the menu, which deletes it on its own destruction. A new menu at the same address can
  // then be hooked again.
  new Forget(menu);
}

}  // namespace ComCtrlsImpl

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 23;
  FHeight = 22;
  ControlStyle.Exclude(csClickEvents);
}

TToolButton::~TToolButton() {
  // The menu item may outlive the button and must not notify it afterwards.
  if (FMenuItem) FMenuItem->RemoveFreeNotification(this);
}

TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(FParent); }

int32_t TToolButton::Index() const {
  TToolBar* tb = ToolBar();
  if (!tb) return -1;
  // Positions follow the order on the bar, as Buttons sorts them, not the order in which the
  // controls were added.
  for (int32_t i = 0; i < tb->ButtonCount(); ++i)
    if (tb->Buttons(i) == this) return i;
  return -1;
}

void TToolButton::SetStyle(TToolButtonStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  // ArrangeButtons gives ordinary buttons the bar's ButtonWidth but keeps the own width of
  // separators, so it has to be set before the layout.
  if (Value == tbsSeparator || Value == tbsDivider) SetWidth(8);
  if (TToolBar* tb = ToolBar()) tb->ArrangeButtons();
  Invalidate();
}

void TToolButton::SetDown(bool Value) {
  if (Value == FDown) return;
  if (!Value && FStyle == tbsCheck && Grouped && !AllowAllUp) {
    // A grouped button stays down unless a neighbour takes over.
    bool other = false;
    if (TToolBar* tb = ToolBar()) {
      // A group is the unbroken run of Grouped check buttons around this one. In A, B, separator,
      // C, pressing A releases B and leaves C alone, because the walk stops at the separator.
      int32_t i = Index();
      for (int32_t k = i - 1; k >= 0 && tb->Buttons(k)->Grouped && tb->Buttons(k)->FStyle == tbsCheck; --k)
        other |= tb->Buttons(k)->FDown;
      for (int32_t k = i + 1; k < tb->ButtonCount() && tb->Buttons(k)->Grouped && tb->Buttons(k)->FStyle == tbsCheck; ++k)
        other |= tb->Buttons(k)->FDown;
    }
    if (!other) return;
  }
  FDown = Value;
  if (Value && Grouped && FStyle == tbsCheck) {
    if (TToolBar* tb = ToolBar()) {
      int32_t i = Index();
      for (int32_t k = i - 1; k >= 0 && tb->Buttons(k)->Grouped && tb->Buttons(k)->FStyle == tbsCheck; --k) {
        // The neighbour's field is set directly; going through its SetDown would walk the whole
        // run again for each button.
        tb->Buttons(k)->FDown = false;
        tb->Buttons(k)->Invalidate();
      }
      for (int32_t k = i + 1; k < tb->ButtonCount() && tb->Buttons(k)->Grouped && tb->Buttons(k)->FStyle == tbsCheck; ++k) {
        tb->Buttons(k)->FDown = false;
        tb->Buttons(k)->Invalidate();
      }
    }
  }
  Invalidate();
}

void TToolButton::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Invalidate();
}

void TToolButton::SetMenuItem(TMenuItem* Value) {
  // The old item must stop notifying this button before the pointer to it is replaced.
  if (FMenuItem) FMenuItem->RemoveFreeNotification(this);
  FMenuItem = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  ComCtrlsImpl::HookMenu(Value->GetParentMenu());
  UpdateFromMenuItem();
}

void TToolButton::UpdateFromMenuItem() {
  if (!FMenuItem) return;
  SetCaption(FMenuItem->Caption());
  SetHint(FMenuItem->Hint);
  SetEnabled(FMenuItem->Enabled());
  SetVisible(FMenuItem->Visible());
  SetImageIndex(FMenuItem->ImageIndex);
  if (FMenuItem->Checked() != FDown) {
    // The menu item's check mark is copied as it is, past the group rules of SetDown.
    FDown = FMenuItem->Checked();
    Invalidate();
  }
}

void TToolButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // Both pointers refer to components owned elsewhere, so they are cleared when those are
  // destroyed.
  if (Operation == opRemove && AComponent == FMenuItem) FMenuItem = nullptr;
  if (Operation == opRemove && AComponent == DropdownMenu) DropdownMenu = nullptr;
}

void TToolButton::Click() {
  // A check button changes state before its handler runs, so the handler sees the new one. In a
  // group without AllowAllUp, SetDown refuses to release the only down button, but the click still
  // goes through.
  if (FStyle == tbsCheck) {
    if (FDown)
      SetDown(false);
    else
      SetDown(true);
  }
  if (OnClick) {
    // An OnClick handler takes the place of the menu item's click; it does not run in addition to
    // it.
    OnClick(this);
  } else if (FMenuItem) {
    FMenuItem->Click();
    // The button may have toggled itself above, so the item's check mark has the last word.
    UpdateFromMenuItem();
  }
}

void TToolButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Separators do not take a press, so a release over them ends without a click.
      if (Enabled() && FStyle != tbsSeparator && FStyle != tbsDivider) FPressed = true;
      break;
    case WM_LBUTTONUP: {
      bool was = FPressed;
      FPressed = false;
      int32_t x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
      TGraphicControl::WndProc(Message);
      if (!was || !Enabled() || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
      // The right 12 pixels of a drop-down button open the menu below it and do not click: at a
      // width of 23 that is x from 11 to 22.
      if (FStyle == tbsDropDown && DropdownMenu && x >= Width() - 12) {
        TPoint p = ClientToScreen(TPoint(0, Height()));
        DropdownMenu->PopupComponent = this;
        DropdownMenu->Popup(p.X, p.Y);
        return;
      }
      Click();
      return;
    }
    default: break;
  }
  TGraphicControl::WndProc(Message);
}

void TToolButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  if (FStyle == tbsSeparator || FStyle == tbsDivider) {
    if (FStyle == tbsDivider) {
      TRect d(r.Width() / 2 - 1, 0, r.Width() / 2 + 1, r.Height());
      Frame3D(c, d, clBtnShadow, clBtnHighlight, 1);
    }
    return;
  }
  TToolBar* tb = ToolBar();
  if (FDown || FPressed)
    Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
  else if (!(tb && tb->Flat))
    Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
  // Without a separate disabled list the normal images are used, and Draw is told that the button
  // is disabled.
  TCustomImageList* images = tb ? (Enabled() || !tb->DisabledImages ? tb->Images() : tb->DisabledImages) : nullptr;
  if (images && FImageIndex >= 0 && FImageIndex < images->Count())
    images->Draw(c, (Width() - images->Width()) / 2, 3, FImageIndex, Enabled());
  if (tb && tb->ShowCaptions) {
    c->SetFont(Font());
    c->Brush()->SetStyle(bsClear);
    RECT tr{0, Height() - 16, Width(), Height()};
    DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &tr, DT_CENTER | DT_SINGLELINE);
  }
}

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FHeight = 29;
  FWidth = 150;
  FColor = clBtnFace;
  SetAlign(alTop);
}

int32_t TToolBar::ButtonCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

TToolButton* TToolBar::Buttons(int32_t Index) const {
  // Buttons in their order on the bar (left to right).
  std::vector<TToolButton*> list;
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) list.push_back(b);
  // Sorted by row, then from left to right. The sort is stable, so buttons at the same spot keep
  // the order in which the bar holds them.
  std::stable_sort(list.begin(), list.end(), [](TToolButton* a, TToolButton* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  if (Index < 0 || Index >= static_cast<int32_t>(list.size()))
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return list[Index];
}

void TToolBar::SetImages(TCustomImageList* Value) {
  // Ends the notification from the old list, so that only the list in use can reach Notification.
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FImages) FImages = nullptr;
  if (AComponent == HotImages) HotImages = nullptr;
  if (AComponent == DisabledImages) DisabledImages = nullptr;
}

void TToolBar::ArrangeButtons() {
  // Moving a button can make the bar align its controls, which leads back here; the flag stops
  // that inner call.
  if (FArranging) return;
  FArranging = true;
  int32_t n = ButtonCount();
  std::vector<TToolButton*> list;
  // The order is fixed before anything moves. Buttons sorts by position, so asking it during the
  // loop would give a changing order.
  for (int32_t i = 0; i < n; ++i) list.push_back(Buttons(i));
  int32_t x = Indent, y = 0;
  for (TToolButton* b : list) {
    if (!b->Visible()) continue;
    int32_t w = (b->Style() == tbsSeparator || b->Style() == tbsDivider) ? b->Width() : ButtonWidth;
    // Breaks the row when the button would pass the client width: at 23 pixels each and a width of
    // 60, the third would end at 69 and goes to the next row. The test on x lets a button wider
    // than the bar stay alone in its row.
    if (Wrapable && x > Indent && x + w > ClientWidth()) {
      x = Indent;
      y += ButtonHeight;
    }
    b->SetBounds(x, y, w, ButtonHeight);
    x += w;
    if (b->Wrap) {
      x = Indent;
      y += ButtonHeight;
    }
  }
  FArranging = false;
}

void TToolBar::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomControl::AlignControls(AControl, Rect);
  // A button still at 0, 0 is taken as newly added. It would sort among the first, so it is moved
  // past the rightmost button before the layout reads the order.
  if (auto* b = dynamic_cast<TToolButton*>(AControl); b && !FArranging && b->Left() == 0 && b->Top() == 0 && ButtonCount() > 1) {
    // A new button goes after the last one.
    int32_t right = Indent;
    for (int32_t i = 0; i < ControlCount(); ++i)
      if (auto* o = dynamic_cast<TToolButton*>(Controls(i)); o && o != b) right = std::max(right, o->Left() + o->Width());
    // Holds back the layout that this move could set off; the call at the end does it once.
    FArranging = true;
    b->SetBounds(right, 0, b->Width(), b->Height());
    FArranging = false;
  }
  ArrangeButtons();
}

void TToolBar::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

TCoolBar::TCoolBar(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FHeight = 75;
  FWidth = 150;
  FColor = clBtnFace;
  SetAlign(alTop);
}
