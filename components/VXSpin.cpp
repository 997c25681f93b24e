/*
 * Implements a numeric edit field with built-in step buttons, plus the two kinds of button it can
 * host: a diagonally split one and a narrow up-down. Clicks, timer repeats and arrow keys all end
 * in Step, which parses the edit's text, adds the signed increment, clamps it and writes the text
 * back. The text itself is the stored value, so Value parses it on every call. The edit holds one
 * kind of button at a time; RebuildButton swaps them, PlaceButton positions the current one, and
 * UpdateEditRect then keeps the text clear of it.
 */
#include "components/VXSpin.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/Windows.h"

// --- the diagonal spin button -------------------------------------------

TVxSpinButton::TVxSpinButton(TComponent* AOwner)
    : TGraphicControl(AOwner),
      FUpGlyph(std::make_unique<TBitmap>()),
      FDownGlyph(std::make_unique<TBitmap>()),
      FTopDown(std::make_unique<TBitmap>()),
      FBottomDown(std::make_unique<TBitmap>()),
      FNotDown(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 20, 20);
  SetUpGlyph(nullptr);
  SetDownGlyph(nullptr);
}

TVxSpinButton::~TVxSpinButton() {
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
}

void TVxSpinButton::SetUpGlyph(TBitmap* Value) {
  if (Value)
    FUpGlyph->Assign(Value);
  else
    FUpGlyph->LoadFromResourceName(nullptr, "VXSPINUP");
  FRedraw = true;
  Invalidate();
}

void TVxSpinButton::SetDownGlyph(TBitmap* Value) {
  if (Value)
    FDownGlyph->Assign(Value);
  else
    FDownGlyph->LoadFromResourceName(nullptr, "VXSPINDOWN");
  FRedraw = true;
  Invalidate();
}

void TVxSpinButton::SetFocusControl(TWinControl* Value) {
  // Unregistering the old control before registering the new one keeps the notifications paired,
  // even when Value is the control already set. Notification clears the pointer when that control
  // is destroyed, so the destructor and MouseDown never use a dead one.
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value) Value->FreeNotification(this);
}

void TVxSpinButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TVxSpinButton::WndProc(TMessage& Message) {
  if (Message.Msg == CM_ENABLEDCHANGED) {
    FRedraw = true;
    Invalidate();
  }
  TGraphicControl::WndProc(Message);
}

// Splits the button along the line from bottom left to top right and returns 1 above it or on it,
// 2 below it. At 20 by 20, point (5,5) gives 5 > 15, false, so 1; point (15,15) gives 15 > 5, so
// 2. The width is raised to at least 1 to avoid dividing by zero.
uint8_t TVxSpinButton::HalfAt(int32_t X, int32_t Y) const {
  const double w = std::max(Width(), 1), h = Height();
  return double(Y) > h - (h / w) * double(X) ? 2 : 1;
}

void TVxSpinButton::ShowState(uint8_t State) {
  if (State == FDown) return;
  FDown = State;
  Repaint();
}

void TVxSpinButton::DoClick(uint8_t Half) {
  const TNotifyEvent& event = Half == 1 ? OnTopClick : OnBottomClick;
  if (!event) return;
  event(this);
  // A non-negative result means the left button is no longer held. The handler may have run long
  // enough, for instance in a dialog, for the release to go elsewhere; clearing FDown here makes
  // TimerTick stop repeating the click.
  if (GetAsyncKeyState(VK_LBUTTON) >= 0) FDown = 0;
}

void TVxSpinButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  if (FFocusControl && FFocusControl->TabStop() && FFocusControl->CanFocus() && !FFocusControl->Focused())
    FFocusControl->SetFocus();
  if (FDown == 0) {
    const uint8_t half = HalfAt(X, Y);
    FLastDown = half;
    FDown = half;
    DoClick(half);
    // Painted after the handler, so the picture shows whatever state DoClick left in FDown.
    Repaint();
  }
  if (!FRepeatTimer) {
    FRepeatTimer = new TTimer(this);
    FRepeatTimer->OnTimer = [this](TObject*) { TimerTick(); };
  }
  // Switching the timer off and on restarts the wait: the first repeat comes after 400 ms, and
  // TimerTick then shortens the interval to 100 ms.
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->SetInterval(400);
  FRepeatTimer->SetEnabled(true);
  FDragging = true;
}

void TVxSpinButton::TimerTick() {
  FRepeatTimer->SetInterval(100);
  // The timer keeps running while the pointer is off the pressed half, but those ticks do nothing.
  // Repeating resumes once MouseMove sets FDown again.
  if (FDown == 0 || GetCaptureControl() != this) return;
  try {
    DoClick(FDown);
  } catch (...) {
    // A handler that throws would otherwise be called again, and could throw again, every 100 ms.
    FRepeatTimer->SetEnabled(false);
    throw;
  }
}

void TVxSpinButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  const bool inside = X >= 0 && X < Width() && Y >= 0 && Y < Height();
  // FLastDown remembers the half where the press began, while FDown is what is shown now. Dragging
  // from the top half into the bottom one therefore releases the button instead of pressing the
  // other half.
  ShowState(inside && HalfAt(X, Y) == FLastDown ? FLastDown : 0);
}

void TVxSpinButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!FDragging) return;
  FDragging = false;
  if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
  if (X >= 0 && X < Width() && Y >= 0 && Y < Height()) {
    FLastDown = 0;
    ShowState(0);
  }
}

// Renders one complete face into Image: state 1 has the top half pressed, 2 the bottom half, 0
// neither. Pressing swaps highlight and shadow colours on that half's edges.
void TVxSpinButton::DrawStateImage(TBitmap* Image, uint8_t State) {
  const int32_t W = Width(), H = Height();
  Image->SetSize(W, H);
  TCanvas* c = Image->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(clWindowFrame);
  c->Rectangle(0, 0, W, H);
  // LineTo leaves out its end point, which is why several end coordinates lie one pixel beyond the
  // last pixel wanted. The list must hold at least one point.
  auto line = [&](TColor col, std::initializer_list<TPoint> pts) {
    c->Pen()->SetColor(col);
    auto it = pts.begin();
    c->MoveTo(it->X, it->Y);
    for (++it; it != pts.end(); ++it) c->LineTo(it->X, it->Y);
  };
  line(clWindowFrame, {{-1, H}, {W, -1}});
  const bool top = State == 1, bottom = State == 2;
  line(top ? clBtnShadow : clBtnHighlight, {{1, H - 4}, {1, 1}, {W - 3, 1}});
  if (!top) line(clBtnShadow, {{1, H - 3}, {W - 2, 0}});
  line(bottom ? clBtnHighlight : clBtnShadow, {{2, H - 2}, {W - 2, H - 2}, {W - 2, 1}});
  line(bottom ? clBtnShadow : clBtnHighlight, {{2, H - 2}, {W - 1, 1}});
  auto glyph = [&](TBitmap* g, int32_t x, int32_t y) {
    if (g->Empty()) return;
    // The glyph's bottom left pixel supplies the transparent colour, so that corner has to be
    // background in any bitmap assigned.
    const TColor key = g->Canvas()->Pixels(0, g->Height() - 1);
    TransparentBlt(c->Handle(), x, y, g->Width(), g->Height(), g->Canvas()->Handle(), 0, 0, g->Width(), g->Height(),
                   UINT(ColorToRGB(key)));
  };
  // Glyphs are centred on the quarter points of the face. With W = 20 and glyphs 6 wide, the up
  // glyph starts at x = 5 - 3 = 2, or 3 when pressed, and the down glyph at 15 - 3 - 1 = 11.
  const int32_t d = top ? 1 : 0;
  glyph(FUpGlyph.get(), Round(W / 4.0 - FUpGlyph->Width() / 2.0) + d, Round(H / 4.0 - FUpGlyph->Height() / 2.0) + d);
  glyph(FDownGlyph.get(), Round(3 * W / 4.0 - FDownGlyph->Width() / 2.0) - 1,
        Round(3 * H / 4.0 - FDownGlyph->Height() / 2.0) - 1);
  if (bottom) line(clBtnShadow, {{3, H - 2}, {W - 1, 2}});
}

void TVxSpinButton::Paint() {
  if (!Enabled() && !ComponentState().Contains(csDesigning)) FDragging = false;
  // The three faces are cached and redrawn together, so checking the size of one covers all of
  // them. Code that changes the look without changing the size must set FRedraw.
  if (FRedraw || FNotDown->Width() != Width() || FNotDown->Height() != Height()) {
    FRedraw = false;
    DrawStateImage(FTopDown.get(), 1);
    DrawStateImage(FBottomDown.get(), 2);
    DrawStateImage(FNotDown.get(), 0);
  }
  Canvas()->Draw(0, 0, FDown == 1 ? FTopDown.get() : FDown == 2 ? FBottomDown.get() : FNotDown.get());
}

// --- the up-down --------------------------------------------------------------

TVxUpDown::TVxUpDown(TComponent* AOwner) : TUpDown(AOwner) {
  SetOrientation(udVertical);
  SetMin(-1);
  SetMax(1);
  SetPosition(0);
  OnClick = [this](TObject*, TUDBtnType Button) {
    // Clicks that arrive while OnStep is still running are dropped. The flag stays set until the
    // position is back at 0, so a click raised by the reset is ignored too.
    if (FStepping) return;
    FStepping = true;
    try {
      if (OnStep) OnStep(this, Button);
    } catch (...) {
      SetPosition(0);
      FStepping = false;
      throw;
    }
    SetPosition(0);  // never at an end: every click is one step
    FStepping = false;
  };
}

TVxUpDown::~TVxUpDown() {
  OnClick = nullptr;
  OnStep = nullptr;
}

void TVxUpDown::SetBounds(int32_t ALeft, int32_t ATop, int32_t, int32_t AHeight) {
  // The requested width is ignored, so aligning or resizing cannot change the width of the
  // up-down.
  TUpDown::SetBounds(ALeft, ATop, TVxSpinEdit::SpinButtonWidth(), AHeight);
}

// --- the spin edit -------------------------------------------------------------

TVxSpinEdit::TVxSpinEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
  SetText("0");
  RebuildButton();
}

TVxSpinEdit::~TVxSpinEdit() {
  // Holds back change events during teardown. The diagonal button goes before the window that
  // contains it, and while this edit still exists, because its destructor unregisters from the
  // edit.
  FChanging = true;
  delete FButton;
  delete FBtnWindow;
  delete FUpDown;
}

int32_t TVxSpinEdit::SpinButtonWidth() { return std::min(GetSystemMetrics(SM_CXVSCROLL), 15); }

TSpinButtonKind TVxSpinEdit::EffectiveKind() const { return NewStyleControls ? FButtonKind : bkDiagonal; }

void TVxSpinEdit::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  // The alignment is a window style chosen in CreateParams, so an existing window has to be
  // created again to show it.
  if (HandleAllocated()) RecreateWnd();
  Invalidate();
}

void TVxSpinEdit::SetDecimal(uint8_t Value) {
  if (Value == FDecimal) return;
  FDecimal = Value;
  SetValue(this->Value());
}

void TVxSpinEdit::SetValueType(TValueType Value) {
  if (Value == FValueType) return;
  FValueType = Value;
  SetValue(this->Value());
  if (Value != vtFloat) {
    Increment = Round(Increment);
    // Integer and hex steps must be whole and not zero: an increment of 0.25 rounds to 0 and
    // becomes 1, since a step of 0 would leave the buttons without effect.
    if (Increment == 0) Increment = 1;
  }
}

void TVxSpinEdit::SetArrowKeys(bool Value) {
  FArrowKeys = Value;
  PlaceButton();
}

void TVxSpinEdit::SetButtonKind(TSpinButtonKind Value) {
  const TSpinButtonKind old = FButtonKind;
  FButtonKind = Value;
  // The second test is true when the button that exists is not of the kind now in effect, for
  // example when the standard kind is wanted but there is no up-down.
  if (old != EffectiveKind() || (FUpDown == nullptr) == (EffectiveKind() == bkStandard)) {
    RebuildButton();
    PlaceButton();
    UpdateEditRect();
  }
}

double TVxSpinEdit::ClampValue(double NewValue) const {
  // Equal limits mean no limits. Otherwise MinValue must not exceed MaxValue, because std::clamp
  // is undefined for reversed bounds.
  if (MinValue == MaxValue) return NewValue;
  return std::clamp(NewValue, MinValue, MaxValue);
}

// Text that cannot be parsed yields MinValue, truncated for the integer and hex types, and raises
// no error.
double TVxSpinEdit::Value() {
  const std::string& t = Text();
  switch (FValueType) {
    case vtFloat: {
      double v = 0;
      return TryStrToFloat(t, v) ? v : MinValue;
    }
    case vtHex: {
      int32_t v = 0;
      return TryStrToInt("$" + t, v) ? double(v) : double(Trunc(MinValue));
    }
    case vtInteger: {
      int32_t v = 0;
      // TryStrToInt also accepts hex notation, so the prefix characters are ruled out here: "$1F"
      // counts as unreadable in integer mode instead of as 31.
      return TryStrToInt(t, v) && t.find_first_of("$xX") == std::string::npos ? double(v) : double(Trunc(MinValue));
    }
  }
  return MinValue;
}

void TVxSpinEdit::SetValue(double NewValue) {
  const double v = ClampValue(NewValue);
  switch (FValueType) {
    case vtFloat: SetText(FloatToStrF(v, ffFixed, 15, FDecimal)); break;
    case vtHex: SetText(IntToHex(int64_t(Round64(v)), 1)); break;
    case vtInteger: SetText(IntToStr(Round64(v))); break;
  }
}

void TVxSpinEdit::Change() {
  if (!FChanging) TCustomEdit::Change();
}

// Holds back Change while the text is rewritten, then raises it once if the text differs. With a
// maximum of 10 and a step of 1, stepping from 10 gives 11, clamped back to 10: no Change follows,
// but Event still fires.
void TVxSpinEdit::Step(double Delta, const TNotifyEvent& Event) {
  if (ReadOnly) {
    MessageBeep(0);
    return;
  }
  FChanging = true;
  const std::string old = Text();
  try {
    SetValue(Value() + Delta);
  } catch (...) {
    FChanging = false;
    throw;
  }
  FChanging = false;
  if (!AnsiSameText(Text(), old)) {
    Modified = true;
    Change();
  }
  if (Event) Event(this);
}

void TVxSpinEdit::UpClick(TObject*) { Step(Increment, OnTopClick); }
void TVxSpinEdit::DownClick(TObject*) { Step(-Increment, OnBottomClick); }

bool TVxSpinEdit::IsValidChar(char32_t Key) {
  // With typing disabled, control characters still pass so that Enter and Escape work, except
  // backspace (8), which would edit the text.
  if (!EditorEnabled) return Key < 32 && Key != 8;
  if (Key < 32) return true;
  std::string valid = "+-0123456789";
  if (FValueType == vtFloat) {
    if (Text().find(FormatSettings.DecimalSeparator) == std::string::npos) valid += FormatSettings.DecimalSeparator;
    if (UpperCase(Text()).find('E') == std::string::npos) valid += "Ee";
  } else if (FValueType == vtHex) {
    valid += "ABCDEFabcdef";
  }
  // The range check must precede the narrowing to char: U+0131 would otherwise shrink to 0x31 and
  // pass as the digit 1.
  return Key < 128 && valid.find(char(Key)) != std::string::npos;
}

void TVxSpinEdit::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomEdit::KeyDown(Key, Shift);
  if (!FArrowKeys) return;
  if (Key == VK_UP) {
    UpClick(this);
    // A zeroed key is treated as handled, which keeps the arrow from also moving the caret.
    Key = 0;
  } else if (Key == VK_DOWN) {
    DownClick(this);
    Key = 0;
  }
}

void TVxSpinEdit::KeyPress(char32_t& Key) {
  if (!IsValidChar(Key)) {
    Key = 0;
    MessageBeep(0);
  }
  if (Key != 0) TCustomEdit::KeyPress(Key);
  if (Key == U'\r' || Key == 27) {
    // A multiline edit keeps Enter and Escape for itself, so both are passed to the form for its
    // default and cancel buttons. Enter is then cleared to avoid a line break in the text.
    if (TCustomForm* form = GetParentForm(this)) form->Perform(CM_DIALOGKEY, Key == U'\r' ? VK_RETURN : VK_ESCAPE, 0);
    if (Key == U'\r') Key = 0;
  }
}

void TVxSpinEdit::DoEnter() { TCustomEdit::DoEnter(); }

void TVxSpinEdit::DoExit() {
  TCustomEdit::DoExit();
  if (MinValue == MaxValue) return;
  double v = 0;
  bool readable = false;
  int32_t i = 0;
  switch (FValueType) {
    case vtFloat: readable = TryStrToFloat(Text(), v); break;
    case vtHex: readable = TryStrToInt("$" + Text(), i); v = i; break;
    case vtInteger: readable = TryStrToInt(Text(), i); v = i; break;
  }
  // Corrects readable values outside the limits and leaves unreadable text as typed. With limits 0
  // and 10, "25" becomes 10 through the clamp in SetValue, while "abc" stays.
  if (readable && (v < MinValue || v > MaxValue)) SetValue(v);
}

void TVxSpinEdit::WndProc(TMessage& Message) {
  if ((Message.Msg == WM_CUT || Message.Msg == WM_PASTE) && (!EditorEnabled || ReadOnly)) return;
  if (Message.Msg == CM_ENABLEDCHANGED) {
    if (FUpDown) {
      FUpDown->SetEnabled(Enabled());
      PlaceButton();
    }
    if (FButton) FButton->SetEnabled(Enabled());
  }
  TCustomEdit::WndProc(Message);
  if (Message.Msg == CM_FONTCHANGED || Message.Msg == CM_CTL3DCHANGED) UpdateEditRect();
}

void TVxSpinEdit::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  static const DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
  // ES_MULTILINE is required because single-line edits ignore the formatting rectangle set in
  // UpdateEditRect. WS_CLIPCHILDREN stops the edit painting over its button. The table order must
  // match the values of TAlignment.
  Params.Style |= ES_MULTILINE | WS_CLIPCHILDREN | kAlign[FAlignment];
}

void TVxSpinEdit::CreateWnd() {
  TCustomEdit::CreateWnd();
  // The formatting rectangle belongs to the window, so it is set again for each window created.
  UpdateEditRect();
}

void TVxSpinEdit::RebuildButton() {
  if (ComponentState().Contains(csDestroying)) return;
  delete FButton;
  FButton = nullptr;
  delete FBtnWindow;
  FBtnWindow = nullptr;
  delete FUpDown;
  FUpDown = nullptr;
  if (EffectiveKind() == bkStandard) {
    FUpDown = new TVxUpDown(this);
    FUpDown->SetParent(this);
    FUpDown->SetBounds(0, 0, SpinButtonWidth(), Height());
    FUpDown->SetAlign(alRight);
    FUpDown->OnStep = [this](TObject*, TUDBtnType Button) {
      if (TabStop() && CanFocus()) SetFocus();
      if (Button == btNext)
        UpClick(this);
      else
        DownClick(this);
    };
  } else {
    FBtnWindow = new TWinControl(this);
    FBtnWindow->SetParent(this);
    FBtnWindow->SetBounds(0, 0, Height(), Height());
    FButton = new TVxSpinButton(this);
    FButton->SetParent(FBtnWindow);
    FButton->SetFocusControl(this);
    FButton->OnTopClick = [this](TObject* Sender) { UpClick(Sender); };
    FButton->OnBottomClick = [this](TObject* Sender) { DownClick(Sender); };
    FButton->SetAlign(alClient);
  }
}

void TVxSpinEdit::PlaceButton() {
  if (FUpDown) {
    FUpDown->SetWidth(SpinButtonWidth());
    return;
  }
  if (!FBtnWindow) return;
  const int32_t W = Width(), H = Height();
  if (NewStyleControls && Ctl3D())
    FBtnWindow->SetBounds(W - H - 1, -1, H - 3, H - 3);
  else
    FBtnWindow->SetBounds(W - H, 0, H, H);
}

void TVxSpinEdit::UpdateEditRect() {
  const int32_t bw = FUpDown ? FUpDown->Width() : FBtnWindow ? FBtnWindow->Width() : 0;
  // Reserves the button's width plus a gap of 2: a client width of 96 and a button of 15 leave 79
  // for text.
  RECT r{0, 0, ClientWidth() - bw - 2, ClientHeight() + 1};
  Perform(EM_SETRECTNP, 0, LPARAM(reinterpret_cast<uintptr_t>(&r)));
}

void TVxSpinEdit::BoundsChanged(bool Sized) {
  TCustomEdit::BoundsChanged(Sized);
  // SetHeight below can re-enter this method; FPlacing makes the inner call return so that layout
  // runs once, with the final height.
  if (!Sized || FPlacing) return;
  TBitmap measure;
  measure.SetSize(1, 1);
  measure.Canvas()->Font()->Assign(Font());
  // The smallest height that shows a line of text: a text height of 13 and borders of 1 give 13 +
  // 4 + 1 = 18.
  const int32_t minimum = measure.Canvas()->TextHeight("Wg") + 4 * GetSystemMetrics(SM_CYBORDER) + 1;
  FPlacing = true;
  if (Height() < minimum)
    SetHeight(minimum);
  // The button must be placed first, since UpdateEditRect reads its new width.
  PlaceButton();
  UpdateEditRect();
  FPlacing = false;
}
