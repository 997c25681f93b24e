// Stock controls: state, events and simple painting.
#include "platform/vcl/StdCtrls.h"

#include <algorithm>
#include <cctype>

#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinText.h"

namespace StdCtrlsImpl {

// Decodes UTF-8 into code points, the unit that the edit and combo box selections are counted in.
// The top bits of the lead byte give the sequence length n. The bytes C3 A9 give n = 2 and (3 <<
// 6) | 0x29 = 0xE9.
std::u32string ToU32(const std::string& s) {
  std::u32string r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string is read as a single byte, so the loop below
    // never indexes past the end.
    if (i + n > s.size()) n = 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // Each following byte adds its low six bits. Its top two bits are masked off without being
    // checked.
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    r += cp;
    i += n;
  }
  return r;
}

// Reverse of ToU32: the size of the code point picks one to four bytes. 0x20AC falls in the
// three-byte range and gives E2 82 AC.
std::string ToU8(const std::u32string& s) {
  std::string r;
  for (char32_t c : s) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if (c < 0x800) {
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      r += static_cast<char>(0xE0 | (c >> 12));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      r += static_cast<char>(0xF0 | (c >> 18));
      r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

// Where a caret key (left, right, home, end) puts the caret of a text of Len
// code points with the selection Start, Length; -1 for any other key.
int32_t CaretAfterKey(WORD Key, int32_t Start, int32_t Length, int32_t Len) {
  // With a selection, left and right collapse it to its near or far end instead of stepping. Start
  // 2 and Length 3 give 2 for left and 5 for right; with Length 0 they give 1 and 3. Results stay
  // within 0 to Len, which leaves -1 free to mean that the key is not a caret key.
  switch (Key) {
    case VK_LEFT: return std::max(Length ? Start : Start - 1, 0);
    case VK_RIGHT: return std::min(Length ? Start + Length : Start + 1, Len);
    case VK_HOME: return 0;
    case VK_END: return Len;
    default: return -1;
  }
}

}  // namespace StdCtrlsImpl


// Removes accelerator marks from a caption: "&&" stands for one literal ampersand and a single '&'
// is dropped, also at the very end. "Save && E&xit" becomes "Save & Exit".
std::string StripAccelChars(const std::string& Caption) {
  std::string r;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
        r += '&';
        // Skips the second ampersand of the pair, which would otherwise be taken as the start of
        // another mark.
        ++i;
      }
      continue;
    }
    r += Caption[i];
  }
  return r;
}

// Draws Width nested one-pixel frames and shrinks Rect in place, so the caller is left with the
// area inside the frame. Paint methods rely on this to place their content or a second frame. A
// Rect of 0, 0, 10, 10 with Width 1 comes back as 1, 1, 9, 9.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width) {
  for (int32_t i = 0; i < Width; ++i) {
    // Right and Bottom lie one past the last pixel. Lowering them first puts the lines on the last
    // column and row, and they are then already right as the exclusive edges of the inner area.
    --Rect.Right;
    --Rect.Bottom;
    Canvas->Pen()->SetColor(TopColor);
    Canvas->Polyline({TPoint(Rect.Left, Rect.Bottom), TPoint(Rect.Left, Rect.Top), TPoint(Rect.Right, Rect.Top)});
    Canvas->Pen()->SetColor(BottomColor);
    // A polyline does not draw its final point, so this one runs one pixel past the left edge to
    // cover the bottom left corner.
    Canvas->Polyline({TPoint(Rect.Right, Rect.Top), TPoint(Rect.Right, Rect.Bottom), TPoint(Rect.Left - 1, Rect.Bottom)});
    ++Rect.Left;
    ++Rect.Top;
  }
}

// ---------------------------------------------------------------------------
// Labels

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // A label starts out opaque, matching FTransparent being off; SetTransparent keeps the two in
  // step.
  ControlStyle.Include(csOpaque).Include(csReplicatable);
  FWidth = 65;
  FHeight = 17;
  // Set directly instead of through SetAutoSize, so no text is measured during construction.
  FAutoSize = true;
}

void TCustomLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  // The measured size does not depend on the alignment, so a repaint is enough here. The new value
  // decides which edge AdjustBounds holds in place at the next resize.
  FAlignment = Value;
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  // Wrapping changes the height the text needs, so the bounds are recomputed before the repaint.
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  if (Value)
    ControlStyle.Exclude(csOpaque);
  else
    ControlStyle.Include(csOpaque);
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool Value) {
  if (Value == FShowAccelChar) return;
  FShowAccelChar = Value;
  // Whether '&' is a mark or a visible character changes the text width, hence the new
  // measurement.
  AdjustBounds();
  Invalidate();
}

// Links the control that the label's accelerator focuses. The label does not own it: it registers
// for a free notification so that Notification can drop the pointer when that control goes away.
// The old link is unregistered first, and null just removes the link.
void TCustomLabel::SetFocusControl(TWinControl* Value) {
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value) Value->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // Without this, a later accelerator key would call CanFocus on a destroyed control.
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TCustomLabel::SetAutoSize(bool Value) {
  TGraphicControl::SetAutoSize(Value);
  AdjustBounds();
}

// Text flags used by both TextSize and Paint, so that the measured and the drawn text break and
// align alike. The vertical layout is missing here because Paint turns it into an offset.
UINT TCustomLabel::DrawFlags() const {
  UINT f = DT_EXPANDTABS;
  if (FWordWrap) f |= DT_WORDBREAK;
  if (!FShowAccelChar) f |= DT_NOPREFIX;
  if (FAlignment == taRightJustify) f |= DT_RIGHT;
  if (FAlignment == taCenter) f |= DT_CENTER;
  return f;
}

// Measures the caption on a one-pixel scratch bitmap, which gives a device context without
// touching the label's own canvas.
TSize TCustomLabel::TextSize() {
  TBitmap scratch;
  scratch.SetSize(1, 1);
  TCanvas* c = scratch.Canvas();
  c->SetFont(Font());
  // Empty text is measured as one space, so an auto-sized label keeps the height of a line instead
  // of collapsing to zero.
  std::string text = FText.empty() ? std::string(" ") : FText;
  // With DT_CALCRECT the width given here is the wrapping width, and the call extends the height
  // to fit. Without wrapping the width is an output, so it can start at 0.
  RECT r{0, 0, FWordWrap ? std::max<int32_t>(FWidth, 1) : 0, 0};
  DrawText(c->Handle(), text.c_str(), static_cast<int>(text.size()), &r, DrawFlags() | DT_CALCRECT);
  return TSize(r.Right - r.Left, r.Bottom - r.Top);
}

// Fits the label to its text when auto-sizing is on. It does nothing while the component is
// loading, when properties such as the font and text may still be arriving one by one. A wrapped
// label keeps its width and changes only its height.
void TCustomLabel::AdjustBounds() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  TSize s = TextSize();
  int32_t left = FLeft;
  // Keeps the right edge in place for right-aligned text and the middle for centred text. With
  // FLeft 10, FWidth 65 and a text width of 45, the new left is 30 when right-aligned (the right
  // edge stays at 75) and 20 when centred.
  if (!FWordWrap && FAlignment == taRightJustify) left = FLeft + FWidth - s.cx;
  if (!FWordWrap && FAlignment == taCenter) left = FLeft + (FWidth - s.cx) / 2;
  SetBounds(left, FTop, FWordWrap ? FWidth : s.cx, s.cy);
}

void TCustomLabel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
      AdjustBounds();
      Invalidate();
      break;
    case CM_DIALOGCHAR:
      // Alt+accelerator focuses the linked control.
      if (FShowAccelChar && FFocusControl && FFocusControl->CanFocus() &&
          IsAccel(char32_t(Message.WParam), FText)) {
        FFocusControl->SetFocus();
        // Marks the key as handled. The label's base class does not see CM_DIALOGCHAR in either
        // case.
        Message.Result = 1;
      }
      return;
    default: break;
  }
  TGraphicControl::WndProc(Message);
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (!FTransparent) {
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(r);
  }
  // A clear brush keeps DrawText from filling behind the letters, which matters for a transparent
  // label.
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  RECT tr = r;
  // DrawText aligns vertically only for single-line text, so the offset is worked out from the
  // measured height. A box 40 high with text 16 high leaves 24: the text starts at 12 when centred
  // and at 24 when at the bottom.
  if (FLayout != tlTop) {
    TSize s = TextSize();
    int32_t dy = r.Height() - s.cy;
    tr.Top += FLayout == tlCenter ? dy / 2 : dy;
  }
  // Has to come after SetFont, which would otherwise bring back the normal text colour.
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &tr, DrawFlags());
}

TStaticText::TStaticText(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 65;
  FHeight = 17;
  FColor = clBtnFace;
}

// Unlike TCustomLabel, this always fills its background and never resizes itself. Line breaks in
// the text start new lines, but long lines are not wrapped, since DT_WORDBREAK is not set.
void TStaticText::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  c->SetFont(Font());
  RECT r = ClientRect();
  UINT f = Alignment == taRightJustify ? DT_RIGHT : Alignment == taCenter ? DT_CENTER : DT_LEFT;
  if (!ShowAccelChar) f |= DT_NOPREFIX;
  DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &r, f);
}

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FWidth = 185;
  FHeight = 105;
  FColor = clBtnFace;
}

// Reserves the caption strip and the frame, so that aligned child controls stay clear of them. The
// 15 pixels at the top match the height of the caption rectangle in Paint. A box of 185 by 105
// leaves 2, 15, 183, 103.
void TGroupBox::AdjustClientRect(TRect& Rect) {
  Rect.Top += 15;
  Rect.Left += 2;
  Rect.Right -= 2;
  Rect.Bottom -= 2;
  // In a very small box the margins would cross over; the area then becomes empty rather than
  // inverted.
  if (Rect.Right < Rect.Left) Rect.Right = Rect.Left;
  if (Rect.Bottom < Rect.Top) Rect.Bottom = Rect.Top;
}

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  // The frame starts at 7, about halfway down the 15-pixel caption strip, so that its top edge
  // runs level with the middle of the text.
  TRect r(0, 7, Width(), Height());
  Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
  // The first call has shrunk r by a pixel, so this frame lies directly inside it. With the
  // colours swapped, the two lines look like an engraved groove.
  Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
  // The caption is drawn after the frame because it sits over the frame's top edge.
  if (!FText.empty()) {
    c->SetFont(Font());
    RECT tr{8, 0, Width() - 8, 15};
    DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &tr, DT_LEFT | DT_SINGLELINE);
  }
}

// ---------------------------------------------------------------------------
// Buttons

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  // Clicks are recognised here, not by the generic mouse handling.
  ControlStyle.Exclude(csClickEvents);
  FTabStop = true;
  FColor = clBtnFace;
}

// Turns mouse and keyboard input into UserClick. A mouse click needs a press on this control
// followed by a release inside it; the space bar clicks when it is released.
void TButtonControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (Enabled()) {
        // Remembers that the press began here. A button dragged in from elsewhere and released
        // over the control therefore does not click.
        FPressed = true;
        if (CanFocus() && !Focused()) SetFocus();
      }
      break;
    case WM_LBUTTONUP: {
      bool was = FPressed;
      // Cleared on each release, including one outside the control, so a press can lead to one
      // click at most.
      FPressed = false;
      int32_t x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
      // The inherited handling of the release runs before the click, so mouse-up processing is
      // finished by the time UserClick is called.
      TControl::WndProc(Message);
      // The position is relative to the control and the far edges are excluded: on a 75 by 25
      // button, 74, 24 clicks and 75, 24 does not.
      if (was && Enabled() && x >= 0 && y >= 0 && x < Width() && y < Height()) UserClick();
      return;
    }
    case WM_KEYUP:
      if (Message.WParam == VK_SPACE && Enabled()) {
        // As with the mouse, the key release is processed first and the click follows.
        TWinControl::WndProc(Message);
        UserClick();
        return;
      }
      break;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 75;
  FHeight = 25;
}

void TButton::Click() {
  // The form's ModalResult is set before the inherited Click, so code that runs from the click can
  // still change it.
  if (TCustomForm* form = GetParentForm(this)) form->ModalResult = ModalResult;
  TButtonControl::Click();
}

void TButton::WndProc(TMessage& Message) {
  // CM_DIALOGKEY lets a button answer Enter (FDefault) or Escape (FCancel) without having the
  // focus. It must be visible and enabled, and Alt must be up: GetKeyState is negative while a key
  // is held. Result 1 reports the key as used.
  if (Message.Msg == CM_DIALOGKEY) {
    WORD key = WORD(Message.WParam);
    if (((key == VK_RETURN && FDefault) || (key == VK_ESCAPE && FCancel)) && GetKeyState(VK_MENU) >= 0 &&
        IsVisibleOnScreen() && Enabled()) {
      Click();
      Message.Result = 1;
      return;
    }
  }
  TButtonControl::WndProc(Message);
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  if (FDefault) {
    c->Brush()->SetColor(clBlack);
    c->FrameRect(r);
    // The black outline takes one pixel on each side, and the bevel is then drawn inside it.
    r = TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  }
  Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
  c->SetFont(Font());
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  RECT tr = r;
  DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 97;
  FHeight = 17;
}

// Setting the state from code also raises Click, unless ClicksDisabled is set. The new state is
// stored first, so a click handler reads the current value, and setting the same state again does
// nothing.
void TCustomCheckBox::SetState(TCheckBoxState Value) {
  if (Value == FState) return;
  FState = Value;
  Invalidate();
  if (!ClicksDisabled) Click();
}

// Moves to the next state. With AllowGrayed the cycle is unchecked, grayed, checked and back to
// unchecked; without it the grayed step is left out. A box that is grayed anyway still moves on to
// checked.
void TCustomCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(AllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

namespace StdCtrlsImpl {
// Draws the box of a check box or, with round set, the circle of a radio button. A grayed mark is
// filled like a checked one but in grey, on the button face colour.
void PaintCheckMark(TCanvas* c, const TRect& box, bool round, bool checked, bool grayed, bool enabled) {
  c->Pen()->SetColor(clBtnShadow);
  c->Brush()->SetColor(enabled && !grayed ? clWindow : clBtnFace);
  if (round)
    c->Ellipse(box);
  else
    c->Rectangle(box);
  if (!checked && !grayed) return;
  c->Brush()->SetColor(grayed ? clGrayText : clWindowText);
  // The pen is changed along with the brush because Ellipse outlines its shape with the pen.
  c->Pen()->SetColor(grayed ? clGrayText : clWindowText);
  // An inset of 3 on each side turns the 13-pixel box into a 7-pixel mark.
  TRect in(box.Left + 3, box.Top + 3, box.Right - 3, box.Bottom - 3);
  if (round)
    c->Ellipse(in);
  else
    c->FillRect(in);
}
// Draws the caption beside the mark; right means that the text stands to the right of it. The 17
// pixels are the 13 of the mark plus a gap of 4. At a width of 97 the text gets 17 to 97, or 0 to
// 80 with the mark at 84.
void PaintButtonText(TControl* self, TCanvas* c, const std::string& text, bool right) {
  c->SetFont(self->Font());
  c->Brush()->SetStyle(bsClear);
  RECT r{right ? 17 : 0, 0, self->Width() - (right ? 0 : 17), self->Height()};
  DrawText(c->Handle(), text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}
}  // namespace StdCtrlsImpl

void TCustomCheckBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  // Centres the 13-pixel mark vertically: a height of 17 puts it at 2.
  int32_t top = (Height() - 13) / 2;
  int32_t left = Alignment == taRightJustify ? 0 : Width() - 13;
  StdCtrlsImpl::PaintCheckMark(c, TRect(left, top, left + 13, top + 13), false, FState == cbChecked,
                               FState == cbGrayed, Enabled());
  StdCtrlsImpl::PaintButtonText(this, c, FText, Alignment == taRightJustify);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 113;
  FHeight = 17;
}

// Checks or unchecks the button. The radio buttons directly under the same parent form one group,
// so checking one unchecks its siblings. Click is raised only for the button that becomes checked.
void TRadioButton::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  // The tab stop follows the check, so the Tab key enters the group at its checked button.
  FTabStop = Value;
  Invalidate();
  // Unchecking ends here. That lets the loop below call SetChecked(false) on siblings without the
  // calls spreading back or raising clicks.
  if (!Value) return;
  if (TWinControl* p = Parent()) {
    for (int32_t i = 0; i < p->ControlCount(); ++i) {
      auto* sib = dynamic_cast<TRadioButton*>(p->Controls(i));
      if (sib && sib != this) sib->SetChecked(false);
    }
  }
  // Comes after the loop, so that a click handler already finds the siblings unchecked.
  if (!ClicksDisabled) Click();
}

void TRadioButton::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  int32_t top = (Height() - 13) / 2;
  int32_t left = Alignment == taRightJustify ? 0 : Width() - 13;
  StdCtrlsImpl::PaintCheckMark(c, TRect(left, top, left + 13, top + 13), true, FChecked, false, Enabled());
  StdCtrlsImpl::PaintButtonText(this, c, FText, Alignment == taRightJustify);
}

// ---------------------------------------------------------------------------
// Edits

TCustomEdit::TCustomEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 121;
  FHeight = 21;
  FTabStop = true;
  FColor = clWindow;
  // Keeps the window colour set above from being replaced by the parent's colour.
  FParentColor = false;
  FCursor = crIBeam;
}

// Zero means no limit, and negative values are stored as zero. Text already present is not
// shortened; the limit is applied in UserInsert.
void TCustomEdit::SetMaxLength(int32_t Value) { FMaxLength = Value < 0 ? 0 : Value; }

// Changes case byte by byte. In the default C locale only ASCII letters are affected, and the
// bytes of longer UTF-8 sequences stay as they are. The casts to unsigned char are needed because
// toupper and tolower are undefined for negative values.
std::string TCustomEdit::Converted(const std::string& S) const {
  if (FCharCase == ecNormal) return S;
  std::string r = S;
  for (char& c : r)
    c = static_cast<char>(FCharCase == ecUpperCase ? std::toupper(static_cast<unsigned char>(c))
                                                   : std::tolower(static_cast<unsigned char>(c)));
  return r;
}

void TCustomEdit::SetCharCase(TEditCharCase Value) {
  if (Value == FCharCase) return;
  FCharCase = Value;
  // Applies the new case to the existing text. Switching back to ecNormal leaves the text as it
  // is, since the original case is not kept.
  SetText(Converted(FText));
}

// Counts code points, not bytes. FSelStart, FSelLength and FMaxLength use the same unit.
int32_t TCustomEdit::GetTextLen() const { return static_cast<int32_t>(StdCtrlsImpl::ToU32(FText).size()); }

// Also drops the selection, so code that sets both values has to set the start first and the
// length second.
void TCustomEdit::SetSelStart(int32_t Value) {
  FSelStart = std::clamp(Value, 0, GetTextLen());
  FSelLength = 0;
  Invalidate();
}

void TCustomEdit::SetSelLength(int32_t Value) {
  int32_t len = GetTextLen();
  // Bringing the start into the text first keeps the upper bound of the clamp below from going
  // negative. With 5 characters and start 3, a Value of 10 gives a length of 2.
  FSelStart = std::min(FSelStart, len);
  FSelLength = std::clamp(Value, 0, len - FSelStart);
  Invalidate();
}

std::string TCustomEdit::SelText() const {
  std::u32string t = StdCtrlsImpl::ToU32(FText);
  // substr throws when its start lies beyond the end, hence the limit. A length that reaches too
  // far is simply cut.
  int32_t s = std::min<int32_t>(FSelStart, static_cast<int32_t>(t.size()));
  return StdCtrlsImpl::ToU8(t.substr(s, FSelLength));
}

// Replaces the selection and puts the caret behind the inserted text: "abcd" with start 1, length
// 2 and Value "X" becomes "aXd" with the caret at 2. ReadOnly and FMaxLength are not looked at
// here; UserInsert applies them to user input.
void TCustomEdit::SetSelText(const std::string& Value) {
  std::u32string t = StdCtrlsImpl::ToU32(FText);
  int32_t s = std::min<int32_t>(FSelStart, static_cast<int32_t>(t.size()));
  std::u32string ins = StdCtrlsImpl::ToU32(Converted(Value));
  t.replace(s, std::min<size_t>(FSelLength, t.size() - s), ins);
  // The selection is updated before SetText, so the text change handling and an OnChange handler
  // see the caret that belongs to the new text.
  FSelStart = s + static_cast<int32_t>(ins.size());
  FSelLength = 0;
  SetText(StdCtrlsImpl::ToU8(t));
}

void TCustomEdit::SelectAll() {
  FSelStart = 0;
  FSelLength = GetTextLen();
  Invalidate();
}

// A field with a password character does not put its text on the clipboard.
void TCustomEdit::CopyToClipboard() {
  if (PasswordChar == 0 && FSelLength > 0) Clipboard()->SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (ReadOnly) return;
  CopyToClipboard();
  // Repeats the conditions of CopyToClipboard, so that text which was not copied is not deleted
  // either.
  if (PasswordChar == 0 && FSelLength > 0) UserInsert("");
}

void TCustomEdit::PasteFromClipboard() {
  if (!ReadOnly && Clipboard()->HasFormat(CF_TEXT)) UserInsert(Clipboard()->AsText());
}

// Common path for typing, pasting, cutting and deleting. It applies ReadOnly, the letter case, the
// line break rule and the length limit, records the undo state and then lets SetSelText do the
// replacement. Callers delete by passing an empty string with a selection set.
void TCustomEdit::UserInsert(const std::string& S) {
  if (ReadOnly) return;
  std::u32string ins = StdCtrlsImpl::ToU32(Converted(S));
  if (!WantsReturns()) {
    // A single-line edit takes text up to the first line break.
    auto nl = ins.find_first_of(U"\r\n");
    if (nl != std::u32string::npos) ins.resize(nl);
  }
  if (FMaxLength > 0) {
    // The selected text is about to be replaced, so it counts as free: a limit of 10 with 8
    // characters, 3 of them selected, leaves room for 5.
    int32_t room = FMaxLength - (GetTextLen() - FSelLength);
    if (room <= 0 && !ins.empty()) return;
    if (static_cast<int32_t>(ins.size()) > room) ins.resize(room);
  }
  Modified = true;
  // Joins typing into one undo step. The old text is saved unless this insertion continues at the
  // point where the last one ended. Typing "abc" into an empty edit saves "" at the first letter
  // and keeps it for the next two, so one undo removes all three. Replacing a selection or
  // deleting starts a new step.
  if (!(FCanUndo && FSelLength == 0 && !ins.empty() && FSelStart == FUndoRunEnd)) FUndoText = FText;
  FCanUndo = true;
  // Tells the CM_TEXTCHANGED handling that this change comes from the user; otherwise it would
  // throw away the undo text just saved.
  FUserEdit = true;
  SetSelText(StdCtrlsImpl::ToU8(ins));
  FUserEdit = false;
  // Read after SetSelText, which has moved the caret behind the new text. A deletion stores -1,
  // which no caret position equals, so the next typing starts a new step.
  FUndoRunEnd = ins.empty() ? -1 : FSelStart;
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

TRect TCustomEdit::EditRect() {
  // A rectangle set through EM_SETRECT takes precedence over the default margins.
  if (FHasEditRect) return FEditRect;
  const TRect r = ClientRect();
  return TRect(r.Left + 3, r.Top + 2, r.Right - 3, r.Bottom - 2);
}

void TCustomEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (auto* r = reinterpret_cast<const RECT*>(Message.LParam)) {
        FEditRect = *r;
        FHasEditRect = true;
      } else {
        // A null rectangle returns the edit to its default margins.
        FHasEditRect = false;
      }
      if (Message.Msg == EM_SETRECT) Invalidate();
      return;
    case EM_GETRECT:
      if (auto* r = reinterpret_cast<RECT*>(Message.LParam)) *r = EditRect();
      return;
    case WM_UNDO:
    case EM_UNDO: {
      Message.Result = FCanUndo ? 1 : 0;
      if (!FCanUndo) return;
      // Undo swaps the current and the saved text, so a second undo brings the undone change back.
      // The copy is needed because FUndoText is overwritten before the saved text is set.
      std::string back = FUndoText;
      FUndoText = FText;
      // Ends the typing run, so that the next character saves a new undo text.
      FUndoRunEnd = -1;
      FUserEdit = true;
      SetText(back);
      FUserEdit = false;
      FSelStart = GetTextLen();
      FSelLength = 0;
      return;
    }
    case EM_CANUNDO: Message.Result = FCanUndo ? 1 : 0; return;
    case CM_TEXTCHANGED: {
      // Text that was set from code makes the saved undo text meaningless, so undo starts over.
      if (!FUserEdit) {
        FCanUndo = false;
        FUndoText.clear();
        FUndoRunEnd = -1;
      }
      std::string conv = Converted(FText);
      // Writes the field directly; going through SetText would start another round of text change
      // handling.
      if (conv != FText) FText = conv;
      int32_t len = GetTextLen();
      // Shorter text may leave the selection beyond its end. It is corrected before Change, so an
      // OnChange handler sees a valid range.
      if (FSelStart > len) FSelStart = len;
      if (FSelStart + FSelLength > len) FSelLength = len - FSelStart;
      Invalidate();
      Change();
      return;
    }
    case WM_GETDLGCODE:
      // A multi-line edit asks for all keys, so that the dialog handling leaves it Enter and Tab.
      Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (WantsReturns() ? DLGC_WANTALLKEYS : 0);
      return;
    case WM_LBUTTONDOWN:
      if (CanFocus() && !Focused()) SetFocus();
      break;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

void TCustomEdit::DoEnter() {
  // Runs before the inherited DoEnter, so code called from there can still choose another
  // selection.
  if (AutoSelect && !WantsReturns()) SelectAll();
  TCustomControl::DoEnter();
}

// Handles characters, with control codes for the editing commands: 8 is backspace, 13 Enter, and
// 1, 3, 22 and 24 are Ctrl with A, C, V and X. The inherited call comes first and may set Key to 0
// to swallow the character.
void TCustomEdit::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0) return;
  if (Key == 8) {
    if (ReadOnly) return;
    if (FSelLength == 0 && FSelStart > 0) {
      // Backspace without a selection selects the character before the caret, and the empty
      // insertion below then removes it.
      --FSelStart;
      FSelLength = 1;
    }
    if (FSelLength > 0) UserInsert("");
  } else if (Key == 13) {
    if (WantsReturns()) UserInsert("\r\n");
  } else if (Key == 3) {
    CopyToClipboard();
  } else if (Key == 22) {
    PasteFromClipboard();
  } else if (Key == 24) {
    CutToClipboard();
  } else if (Key == 1) {
    SelectAll();
  } else if (Key >= 32 || Key == 9) {
    // A tab character is text only in a multi-line edit.
    if (Key == 9 && !WantsReturns()) return;
    UserInsert(StdCtrlsImpl::ToU8(std::u32string(1, Key)));
  }
}

// Handles the keys that produce no character: caret movement and Delete. Delete works like
// backspace in KeyPress but selects the character after the caret.
void TCustomEdit::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int32_t len = GetTextLen();
  const int32_t caret = StdCtrlsImpl::CaretAfterKey(Key, FSelStart, FSelLength, len);
  if (caret >= 0) {
    SetSelStart(caret);
  } else if (Key == VK_DELETE && !ReadOnly) {
    if (FSelLength == 0 && FSelStart < len) FSelLength = 1;
    if (FSelLength > 0) UserInsert("");
  }
}

void TCustomEdit::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  // An edit whose window has its own edge (outside the client area) paints
  // none inside.
  const bool edged = HandleAllocated() && ((GetWindowLongPtr(Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ||
                                           (GetWindowLongPtr(Handle(), GWL_STYLE) & WS_BORDER));
  if (!edged) Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
  c->SetFont(Font());
  // Disabled text is grey unless the background already is.
  if (!Enabled() && ColorToRGB(Color()) != ColorToRGB(clGrayText)) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  std::string shown = FText;
  // One mask character per code point, so the length shown does not depend on how many bytes the
  // text takes.
  if (PasswordChar) shown.assign(GetTextLen(), PasswordChar);
  RECT tr{r.Left + 2, r.Top + 1, r.Right - 2, r.Bottom - 1};
  // Limits a rectangle set by message to the area inside the frame, so text is not drawn over the
  // edge.
  if (FHasEditRect) IntersectRect(&tr, &tr, &FEditRect);
  UINT f = WantsReturns() ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
  // The alignment styles a derived edit creates its window with.
  const LONG_PTR style = HandleAllocated() ? GetWindowLongPtr(Handle(), GWL_STYLE) : 0;
  if (style & ES_RIGHT)
    f |= DT_RIGHT;
  else if (style & ES_CENTER)
    f |= DT_CENTER;
  // DT_NOPREFIX shows '&' as typed. DT_EDITCONTROL leaves out a last line that would be only
  // partly visible.
  DrawText(c->Handle(), shown.c_str(), static_cast<int>(shown.size()), &tr, f | DT_NOPREFIX | DT_EDITCONTROL);
}

// ---------------------------------------------------------------------------
// Memo lines

std::vector<std::string> TMemoStrings::Split() const {
  std::vector<std::string> lines;
  const std::string& t = FMemo->Text();
  if (t.empty()) return lines;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' || t[i] == '\n') {
      lines.push_back(t.substr(start, i - start));
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // A break at the very end adds no further line: "a\r\nb\r\n" gives two lines, while "a\r\n\r\nb"
  // gives three with an empty one in the middle.
  if (start < t.size()) lines.push_back(t.substr(start));
  return lines;
}

// Writes the whole text back with breaks between the lines and none after the last. This goes
// through the memo's SetText, so it counts as a change from code and clears the undo state.
void TMemoStrings::Join(const std::vector<std::string>& Lines) {
  std::string t;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i) t += "\r\n";
    t += Lines[i];
  }
  FMemo->SetText(t);
}

int32_t TMemoStrings::Count() const { return static_cast<int32_t>(Split().size()); }

std::string TMemoStrings::Get(int32_t Index) const {
  auto l = Split();
  // The line below depends on Error not returning for a bad index.
  if (Index < 0 || Index >= static_cast<int32_t>(l.size())) Error("List index out of bounds (%d)", Index);
  return l[Index];
}

void TMemoStrings::Put(int32_t Index, const std::string& S) {
  auto l = Split();
  if (Index < 0 || Index >= static_cast<int32_t>(l.size())) Error("List index out of bounds (%d)", Index);
  l[Index] = S;
  Join(l);
}

void TMemoStrings::Insert(int32_t Index, const std::string& S) {
  auto l = Split();
  // An Index equal to the number of lines is allowed here and appends.
  if (Index < 0 || Index > static_cast<int32_t>(l.size())) Error("List index out of bounds (%d)", Index);
  l.insert(l.begin() + Index, S);
  Join(l);
}

void TMemoStrings::Delete(int32_t Index) {
  auto l = Split();
  if (Index < 0 || Index >= static_cast<int32_t>(l.size())) Error("List index out of bounds (%d)", Index);
  l.erase(l.begin() + Index);
  Join(l);
}

void TMemoStrings::Clear() { FMemo->SetText(""); }

// Ends each line with a break, including the last, unlike the text held by the memo. SetText
// removes one break at the end, so assigning this result back does not add a line.
std::string TMemoStrings::Text() const {
  std::string t;
  for (const std::string& s : Split()) t += s + "\r\n";
  return t;
}

void TMemoStrings::SetText(const std::string& Value) {
  std::string t = Value;
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0)
    t.resize(t.size() - 2);
  else if (!t.empty() && t.back() == '\n')
    t.pop_back();
  FMemo->SetText(t);
}

// The strings object refers back to this memo and works on its text.
TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner), FLines(std::make_unique<TMemoStrings>(this)) {
  FWidth = 185;
  FHeight = 89;
  AutoSelect = false;
}

TCustomMemo::~TCustomMemo() = default;

TPoint TCustomMemo::CaretPos() const {
  std::u32string t = StdCtrlsImpl::ToU32(FText);
  int32_t line = 0, col = 0;
  for (int32_t i = 0; i < SelStart() && i < static_cast<int32_t>(t.size()); ++i) {
    if (t[i] == '\n') {
      ++line;
      col = 0;
    } else if (t[i] != '\r') {
      ++col;
    }
  }
  return TPoint(col, line);
}

void TCustomMemo::Paint() { TCustomEdit::Paint(); }

// ---------------------------------------------------------------------------
// Combo boxes and list boxes

void TControlStrings::Changed() {
  TStringList::Changed();
  if (UpdateCount() == 0 && OnListChanged) OnListChanged();
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(std::make_unique<TControlStrings>()) {
  FWidth = 145;
  FHeight = 21;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FItems->OnListChanged = [this] { ItemsChanged(); };
}

// FItems is destroyed after this body has run. Removing the callback keeps a late change
// notification from reaching a control that is already being torn down.
TCustomComboBox::~TCustomComboBox() { FItems->OnListChanged = nullptr; }

// An index beyond the end of the changed list becomes -1, meaning no item. The text is left alone.
void TCustomComboBox::ItemsChanged() {
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  Invalidate();
}

// Selects an item from code and shows its text, without raising Click, OnSelect or OnChange. An
// index out of range counts as -1, which also empties the text.
void TCustomComboBox::SetItemIndex(int32_t Value) {
  if (Value < -1 || Value >= FItems->Count()) Value = -1;
  FItemIndex = Value;
  // Keeps TextChanged from looking the index up again by text. With two equal items, choosing
  // index 1 would otherwise end up as 0.
  FSettingText = true;
  SetText(Value >= 0 ? FItems->Get(Value) : std::string());
  FSettingText = false;
  Invalidate();
}

void TCustomComboBox::SetSorted(bool Value) {
  // Sorting moves the items, so the selected string is noted first and found again afterwards.
  std::string cur = FItemIndex >= 0 ? FItems->Get(FItemIndex) : std::string();
  FItems->SetSorted(Value);
  if (FItemIndex >= 0) FItemIndex = FItems->IndexOf(cur);
}

void TCustomComboBox::SetDroppedDown(bool Value) {
  if (Value == FDroppedDown) return;
  // Stored before the events, so handlers read the new state. They run only when the state really
  // changes.
  FDroppedDown = Value;
  if (Value && OnDropDown) OnDropDown(this);
  if (!Value && OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::Clear() {
  FItems->Clear();
  // Clearing the list resets only the index through ItemsChanged; this call empties the text too.
  SetItemIndex(-1);
}

void TCustomComboBox::TextChanged() {
  // Text set in code: a drop-down list shows only its items; the item
  // index follows the text where it names an item.
  if (FSettingText) return;
  int32_t i = FItems->IndexOf(FText);
  if (FStyle == csDropDownList && i < 0 && !FText.empty()) {
    FSettingText = true;
    // Puts back the text of the selected item, or empty text when there is none. FSettingText
    // keeps this inner change from being handled as another one.
    SetText(FItemIndex >= 0 ? FItems->Get(FItemIndex) : std::string());
    FSettingText = false;
    return;
  }
  FItemIndex = i;
}

// Selection by keyboard. Unlike SetItemIndex it ignores a bad index and raises events: Click
// first, then OnSelect, or Change when OnSelect is not assigned. Index and text are set
// beforehand, so the handlers see the new item.
void TCustomComboBox::SelectByUser(int32_t Index) {
  if (Index < 0 || Index >= FItems->Count()) return;
  FItemIndex = Index;
  FSettingText = true;
  SetText(FItems->Get(Index));
  FSettingText = false;
  Invalidate();
  Click();
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED:
      TextChanged();
      // New text puts the caret at its end.
      FSelStart = static_cast<int32_t>(StdCtrlsImpl::ToU32(FText).size());
      FSelLength = 0;
      Invalidate();
      return;
    case WM_LBUTTONDOWN:
      if (CanFocus() && !Focused()) SetFocus();
      break;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

void TCustomComboBox::SetSelStart(int32_t Value) {
  FSelStart = std::clamp(Value, 0, static_cast<int32_t>(StdCtrlsImpl::ToU32(FText).size()));
  FSelLength = 0;
  Invalidate();
}

void TCustomComboBox::SetSelLength(int32_t Value) {
  const int32_t len = static_cast<int32_t>(StdCtrlsImpl::ToU32(FText).size());
  FSelStart = std::min(FSelStart, len);
  FSelLength = std::clamp(Value, 0, len - FSelStart);
  Invalidate();
}

// Edits the text field for the user. A selection is replaced by Ins; without one, Before
// characters ahead of the caret and After characters behind it are replaced. Typing passes 0, 0,
// backspace 1, 0 and Delete 0, 1. In "abcd" with the caret at 2, backspace gives start 1 and n 1,
// so the text becomes "acd" with the caret at 1.
void TCustomComboBox::UserEdit(const std::u32string& Ins, int32_t Before, int32_t After) {
  std::u32string t = StdCtrlsImpl::ToU32(FText);
  const int32_t len = static_cast<int32_t>(t.size());
  int32_t start = std::min(FSelStart, len), n = std::min(FSelLength, len - start);
  if (n == 0) {
    const int32_t back = std::min(Before, start);
    start -= back;
    n = std::min(back + After, len - start);
  }
  // Backspace at the start or Delete at the end changes nothing, so no event is raised.
  if (n == 0 && Ins.empty()) return;
  if (MaxLength > 0 && len - n + static_cast<int32_t>(Ins.size()) > MaxLength) return;
  t.replace(static_cast<size_t>(start), static_cast<size_t>(n), Ins);
  FSettingText = true;
  SetText(StdCtrlsImpl::ToU8(t));
  FSettingText = false;
  // Must follow SetText, because the text change handling in WndProc puts the caret at the end.
  FSelStart = start + static_cast<int32_t>(Ins.size());
  // Typed text that matches an item selects it; other text leaves no item selected.
  FItemIndex = FItems->IndexOf(FText);
  Change();
}

// In the styles with a text field, the caret keys are used up there, so Home and End reach the
// list part only for csDropDownList. The remaining keys move the selected item.
void TCustomComboBox::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (FStyle != csDropDownList) {
    // Caret keys and Delete work in the text field.
    const int32_t caret = StdCtrlsImpl::CaretAfterKey(Key, FSelStart, FSelLength,
                                                      static_cast<int32_t>(StdCtrlsImpl::ToU32(FText).size()));
    if (caret >= 0) {
      SetSelStart(caret);
      return;
    }
    if (Key == VK_DELETE) UserEdit(std::u32string(), 0, 1);
  }
  int32_t n = FItems->Count();
  if (n == 0) return;
  int32_t i = FItemIndex;
  switch (Key) {
    case VK_DOWN: i = std::min(i + 1, n - 1); break;
    case VK_UP: i = i < 0 ? 0 : std::max(i - 1, 0); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = n - 1; break;
    // A page is one item less than DropDownCount, so one item stays in common. With DropDownCount
    // 8, Page Down from index 2 goes to 9, or to the last item of a shorter list.
    case VK_NEXT: i = std::min(std::max(i, 0) + DropDownCount - 1, n - 1); break;
    case VK_PRIOR: i = std::max(i - (DropDownCount - 1), 0); break;
    default: return;
  }
  // At either end of the list nothing moves, and no events are raised.
  if (i != FItemIndex) SelectByUser(i);
}

void TCustomComboBox::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || FStyle == csDropDownList) {
    // A typed letter picks the next item starting with it.
    if (Key >= 32 && Key < 128 && FItems->Count() > 0) {
      int32_t n = FItems->Count();
      // Starts behind the current item and wraps round, trying the current item last, so pressing
      // a letter repeatedly steps through its items. With 3 items and index 2, k = 1 gives (2 + 1
      // + 3) % 3 = 0. Adding n keeps the sum positive when the index is -1.
      for (int32_t k = 1; k <= n; ++k) {
        int32_t i = (FItemIndex + k + n) % n;
        std::string s = FItems->Get(i);
        if (!s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == std::toupper(static_cast<int>(Key))) {
          SelectByUser(i);
          break;
        }
      }
    }
    return;
  }
  // csDropDown and csSimple: the user edits the text at the caret.
  if (Key == 8)
    UserEdit(std::u32string(), 1, 0);
  else if (Key >= 32)
    UserEdit(std::u32string(1, Key), 0, 0);
}

void TCustomComboBox::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
  TRect btn(r.Right - 16, r.Top, r.Right, r.Bottom);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(btn);
  TRect text(r.Left + 2, r.Top, btn.Left - 1, r.Bottom);
  // An owner-drawn box hands the handler the area left of the button. Without a handler or a
  // selected item, the text is drawn below as for the other styles.
  if ((FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable) && OnDrawItem && FItemIndex >= 0) {
    OnDrawItem(this, FItemIndex, text, TOwnerDrawState{odComboBoxEdit});
    return;
  }
  c->SetFont(Font());
  c->Brush()->SetStyle(bsClear);
  RECT tr = text;
  DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner), FItems(std::make_unique<TControlStrings>()) {
  FWidth = 121;
  FHeight = 97;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FItems->OnListChanged = [this] { ItemsChanged(); };
}

TCustomListBox::~TCustomListBox() { FItems->OnListChanged = nullptr; }

// The selection flags go by position, so a changed list clears them. In single selection the
// current item, if it still exists, is marked again. A scroll position beyond the new end returns
// to the top.
void TCustomListBox::ItemsChanged() {
  FSelected.assign(FItems->Count(), false);
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  if (!FMultiSelect && FItemIndex >= 0) FSelected[FItemIndex] = true;
  if (FTopIndex >= std::max(FItems->Count(), 1)) FTopIndex = 0;
  Invalidate();
}

// Moves the current item from code without raising Click. In single selection the flags follow it;
// in multiple selection they stay as they are.
void TCustomListBox::SetItemIndex(int32_t Value) {
  if (Value < -1 || Value >= FItems->Count()) Value = -1;
  FItemIndex = Value;
  if (!FMultiSelect) {
    FSelected.assign(FItems->Count(), false);
    if (Value >= 0) FSelected[Value] = true;
  }
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool Value) {
  FMultiSelect = Value;
  FSelected.assign(FItems->Count(), false);
  if (FItemIndex >= 0 && !Value) FSelected[FItemIndex] = true;
}

bool TCustomListBox::Selected(int32_t Index) const {
  if (Index < 0 || Index >= FItems->Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  // The flags can be shorter than the list while an update block holds back ItemsChanged; items
  // without a flag count as not selected.
  return Index < static_cast<int32_t>(FSelected.size()) && FSelected[Index];
}

// In single selection this goes through SetItemIndex, and unselecting has an effect only on the
// current item. In multiple selection just the one flag changes and the current item stays.
void TCustomListBox::SetSelected(int32_t Index, bool Value) {
  if (Index < 0 || Index >= FItems->Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  FSelected.resize(FItems->Count(), false);
  if (!FMultiSelect) {
    if (Value)
      SetItemIndex(Index);
    else if (FItemIndex == Index)
      SetItemIndex(-1);
    return;
  }
  FSelected[Index] = Value;
  Invalidate();
}

int32_t TCustomListBox::SelCount() const {
  // Single selection has no count and reports -1.
  if (!FMultiSelect) return -1;
  return static_cast<int32_t>(std::count(FSelected.begin(), FSelected.end(), true));
}

void TCustomListBox::SetSorted(bool Value) {
  std::string cur = FItemIndex >= 0 ? FItems->Get(FItemIndex) : std::string();
  bool had = FItemIndex >= 0;
  FItems->SetSorted(Value);
  // Finds the item again by its string and rebuilds the single selection flag at its new position.
  SetItemIndex(had ? FItems->IndexOf(cur) : -1);
}

void TCustomListBox::SetTopIndex(int32_t Value) {
  FTopIndex = std::clamp(Value, 0, std::max(FItems->Count() - 1, 0));
  Invalidate();
}

// The change notification lets ItemsChanged reset the flags, current item and scroll position.
void TCustomListBox::Clear() { FItems->Clear(); }

// Position of an item relative to the scroll position. With FTopIndex 3 and ItemHeight 16, item 5
// covers 32 to 48. Items above the top get negative coordinates.
TRect TCustomListBox::ItemRect(int32_t Index) const {
  int32_t y = (Index - FTopIndex) * ItemHeight;
  return TRect(0, y, FWidth, y + ItemHeight);
}

// Reverse of ItemRect: with the same numbers, Y 40 gives 3 + 40 / 16 = 5. Below the last item the
// result is -1 if Existing is set, otherwise the item count, which suits an insert position.
int32_t TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const {
  if (Pos.Y < 0 || Pos.X < 0 || Pos.X >= FWidth) return -1;
  int32_t i = FTopIndex + Pos.Y / std::max(ItemHeight, 1);
  if (i < FItems->Count()) return i;
  return Existing ? -1 : FItems->Count();
}

// Applies a selection made with mouse or keyboard and then raises Click, once flags and current
// item are up to date. In multiple selection Ctrl, or ExtendedSelect being off, toggles one item,
// while a plain selection replaces the others.
void TCustomListBox::UserSelect(int32_t Index, TShiftState Shift) {
  if (Index < 0 || Index >= FItems->Count()) return;
  if (FMultiSelect) {
    FSelected.resize(FItems->Count(), false);
    if (Shift.Contains(ssShift) && ExtendedSelect && FAnchor >= 0) {
      if (!Shift.Contains(ssCtrl)) FSelected.assign(FItems->Count(), false);
      for (int32_t i = std::min(FAnchor, Index); i <= std::max(FAnchor, Index); ++i) FSelected[i] = true;
    } else if (Shift.Contains(ssCtrl) || !ExtendedSelect) {
      FSelected[Index] = !FSelected[Index];
      // The anchor is the fixed end of a later Shift selection. That branch does not move it: from
      // anchor 2, Shift with item 5 marks 2 to 5, and Shift with item 1 then marks 1 to 2.
      FAnchor = Index;
    } else {
      FSelected.assign(FItems->Count(), false);
      FSelected[Index] = true;
      FAnchor = Index;
    }
    FItemIndex = Index;
    Invalidate();
  } else {
    SetItemIndex(Index);
  }
  Click();
}

void TCustomListBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (CanFocus() && !Focused()) SetFocus();
      int32_t i = ItemAtPos(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)), true);
      if (i >= 0) {
        // The click event comes with the selection, not with the release.
        ControlStyle.Exclude(csClickEvents);
        UserSelect(i, KeysToShiftState(Message.WParam));
      }
      break;
    }
    case WM_LBUTTONUP:
      // The inherited handling must see the release while click events are still off, or the same
      // mouse click would raise Click twice.
      TCustomControl::WndProc(Message);
      ControlStyle.Include(csClickEvents);
      return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

void TCustomListBox::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int32_t n = FItems->Count();
  if (n == 0) return;
  int32_t i = FItemIndex;
  // Number of whole rows that fit: a height of 97 with rows of 16 gives 6. The limits avoid a
  // division by zero and a page of no rows.
  int32_t page = std::max(Height() / std::max(ItemHeight, 1), 1);
  switch (Key) {
    case VK_DOWN: i = std::min(i + 1, n - 1); break;
    case VK_UP: i = std::max(i - 1, 0); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = n - 1; break;
    case VK_NEXT: i = std::min(std::max(i, 0) + page, n - 1); break;
    case VK_PRIOR: i = std::max(i - page, 0); break;
    default: return;
  }
  // Passes the shift state on, so that Shift with a movement key extends a multiple selection.
  if (i != FItemIndex) UserSelect(i, Shift);
}

void TCustomListBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas* c = Canvas();
  // Uses the brush and font colours that Paint has set for this row, including the highlight.
  c->FillRect(Rect);
  std::string s = FItems->Get(Index);
  c->TextOut(Rect.Left + 2, Rect.Top, s);
}

void TCustomListBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  c->SetFont(Font());
  for (int32_t i = FTopIndex; i < FItems->Count(); ++i) {
    TRect r = ItemRect(i);
    // Stops at the first row that starts below the control; a row that is only partly visible is
    // still drawn.
    if (r.Top >= Height()) break;
    TOwnerDrawState st;
    bool sel = i < static_cast<int32_t>(FSelected.size()) && FSelected[i];
    if (sel) st.Include(odSelected);
    if (i == FItemIndex && Focused()) st.Include(odFocused);
    if (!Enabled()) st.Include(odDisabled);
    // Both colours are set again for each row, since the row before may have been highlighted.
    c->Brush()->SetColor(sel ? clHighlight : Color());
    c->Font()->SetColor(sel ? clHighlightText : Font()->Color());
    if (Style == lbStandard)
      TCustomListBox::DrawItem(i, r, st);  // never the owner-draw event for a standard list
    else
      DrawItem(i, r, st);
  }
}

// ---------------------------------------------------------------------------
// Scroll bar

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 121;
  FHeight = 17;
  FTabStop = true;
  FColor = clBtnHighlight;
}

void TScrollBar::SetKind(TScrollBarKind Value) {
  if (Value == FKind) return;
  FKind = Value;
  // Width and height change places, so a bar of 121 by 17 becomes 17 by 121.
  SetBounds(FLeft, FTop, FHeight, FWidth);
}

// Sets range and position together. With a page size, the highest position is the one where the
// page ends at AMax: a range of 0 to 100 with page 10 stops at 91. A position outside is moved
// into the range, while an invalid range throws before anything is stored.
void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  if (AMax < AMin || AMax < FPageSize) throw EInvalidOperation("Scroll bar property out of range");
  int32_t top = FPageSize > 0 ? AMax - FPageSize + 1 : AMax;
  // The inner max keeps the clamp bounds in order when the page is larger than the range.
  APosition = std::clamp(APosition, AMin, std::max(top, AMin));
  FMin = AMin;
  FMax = AMax;
  if (APosition != FPosition) {
    FPosition = APosition;
    Invalidate();
    // Raised only when the position differs, and after the new range is stored, so a handler can
    // read all values.
    if (OnChange) OnChange(this);
  }
  Invalidate();
}

void TScrollBar::SetPageSize(int32_t Value) {
  if (Value < 0 || Value > FMax - FMin + 1) throw EInvalidOperation("Scroll bar property out of range");
  FPageSize = Value;
  // A larger page lowers the highest position, so the current one is limited again. Position 100
  // in 0 to 100 moves to 91 with page 10.
  SetParams(FPosition, FMin, FMax);
}

// Carries out one scroll step from mouse or keyboard. OnScroll is called with the limited target
// before SetPosition stores it, and also when the position does not change, as for scEndScroll.
void TScrollBar::Scroll(TScrollCode Code, int32_t ThumbPos) {
  int32_t pos = FPosition;
  switch (Code) {
    case scLineUp: pos -= SmallChange; break;
    case scLineDown: pos += SmallChange; break;
    case scPageUp: pos -= LargeChange; break;
    case scPageDown: pos += LargeChange; break;
    case scPosition:
    case scTrack: pos = ThumbPos; break;
    case scTop: pos = FMin; break;
    // With a page size the clamp below brings this down to the highest allowed position.
    case scBottom: pos = FMax; break;
    case scEndScroll: break;
  }
  int32_t top = FPageSize > 0 ? FMax - FPageSize + 1 : FMax;
  pos = std::clamp(pos, FMin, std::max(top, FMin));
  if (OnScroll) OnScroll(this, Code, pos);
  SetPosition(pos);
}

void TScrollBar::WndProc(TMessage& Message) {
  if ((Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) && Enabled()) {
    // Arrows at the ends, page areas between.
    int32_t at = FKind == sbHorizontal ? GET_X_LPARAM(Message.LParam) : GET_Y_LPARAM(Message.LParam);
    int32_t len = FKind == sbHorizontal ? Width() : Height();
    int32_t arrow = FKind == sbHorizontal ? Height() : Width();
    if (at < arrow)
      Scroll(scLineUp);
    else if (at >= len - arrow)
      Scroll(scLineDown);
    else {
      int32_t span = std::max(len - 2 * arrow, 1);
      int32_t thumb = arrow + static_cast<int32_t>(int64_t(FPosition - FMin) * span / std::max(FMax - FMin, 1));
      Scroll(at < thumb ? scPageUp : scPageDown);
    }
    // Closes the step, so an OnScroll handler can tell when scrolling has finished.
    Scroll(scEndScroll);
  }
  TCustomControl::WndProc(Message);
}

void TScrollBar::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  switch (Key) {
    case VK_LEFT:
    case VK_UP: Scroll(scLineUp); break;
    case VK_RIGHT:
    case VK_DOWN: Scroll(scLineDown); break;
    case VK_PRIOR: Scroll(scPageUp); break;
    case VK_NEXT: Scroll(scPageDown); break;
    case VK_HOME: Scroll(scTop); break;
    case VK_END: Scroll(scBottom); break;
    // Other keys leave without the closing scEndScroll, since nothing was scrolled.
    default: return;
  }
  Scroll(scEndScroll);
}

void TScrollBar::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clBtnHighlight);
  c->FillRect(ClientRect());
  int32_t len = FKind == sbHorizontal ? Width() : Height();
  int32_t arrow = FKind == sbHorizontal ? Height() : Width();
  // The way the thumb can travel is the length less both arrows and the thumb itself, which is as
  // long as an arrow. A bar of 121 by 17 leaves 70: the thumb starts at 17 for FMin and at 87 for
  // FMax, ending at 104 where the far arrow area begins.
  int32_t span = std::max(len - 3 * arrow, 0);
  // The product is formed in 64 bits because a wide range could overflow 32. The max avoids
  // dividing by zero when FMin equals FMax.
  int32_t t = arrow + static_cast<int32_t>(int64_t(FPosition - FMin) * span / std::max(FMax - FMin, 1));
  TRect thumb = FKind == sbHorizontal ? TRect(t, 0, t + arrow, Height()) : TRect(0, t, Width(), t + arrow);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(thumb);
  Frame3D(c, thumb, clBtnHighlight, clBtnShadow, 1);
}
