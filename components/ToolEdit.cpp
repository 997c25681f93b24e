/*
 * Runs a masked edit whose right end is taken by a small button, plus its descendants for file
 * names and folders. A mouse click, the shortcut key and ClickButton all end in HandleEditButton,
 * which calls the virtual DoButtonClick; there a popup is toggled or, in TDirectoryEdit, a folder
 * dialog follows. A popup passes its text through a fixed round: push the value, show, pull the
 * value, hide, then accept or drop it. FPopupVisible is the state that mouse, key and focus
 * handling share. The button and the text area are laid out again after each window creation or
 * size change, as the window itself keeps neither.
 */
#include "components/ToolEdit.h"

#include <algorithm>
#include <memory>

#include "components/StrUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/ShellAPI.h"
#include "platform/winapi/WinBase.h"
#include "platform/winapi/Windows.h"

namespace tooledit_cpp {

// The text height of a font given by handle (the system font) or by a
// framework font.
int32_t TextHeightOf(HFONT Handle, TFont* Font) {
  // Handle wins when both are given, so Font may be null only with a non-null Handle. The old font
  // goes back into the DC before the DC is released.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Handle ? HGDIOBJ(Handle) : HGDIOBJ(Font->Handle()));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

// The three dots of the ellipsis button: black on white, one glyph.
void DrawEllipsis(TBitmap& B, int32_t ButtonWidth) {
  // With a 21 pixel button W is 15, the gap g is 9 / 2 = 4 cut to 3, and x0 is 1. The dots, 2
  // pixels wide each, then start at 1, 6 and 11. The lower bound of 1 keeps the bitmap from being
  // empty on a very narrow button.
  const int32_t W = std::max(1, ButtonWidth - 6);
  B.SetMonochrome(true);
  B.SetSize(W, 4);
  TCanvas* c = B.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, W, 4));
  const int32_t g = std::clamp((W - 6) / 2, 1, 3);
  const int32_t x0 = (W - 6 - 2 * g) / 2;
  c->Brush()->SetColor(clBlack);
  for (int32_t x : {x0, x0 + g + 2, x0 + 2 * g + 4}) c->FillRect(TRect(x, 1, x + 2, 3));
}

}  // namespace tooledit_cpp

// ---------------------------------------------------------------------------

TEditButton::TEditButton(TComponent* AOwner) : TVxSpeedButton(AOwner) {
  ControlStyle.Include(csReplicatable);
}

// Looks at the owner and not the parent: the button's parent is the plain container window, while
// the edit owns it. The result is null under any other owner, so callers test it.
TCustomComboEdit* TEditButton::Edit() const { return dynamic_cast<TCustomComboEdit*>(Owner()); }

void TEditButton::Click() {
  // The flag is good for one click only. Without it, the click ending a press that closed the
  // popup would reach DoButtonClick and open the popup again.
  if (FNoAction) {
    FNoAction = false;
    return;
  }
  TVxSpeedButton::Click();
}

void TEditButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft)
    if (TCustomComboEdit* e = Edit()) {
      if (e->FPopupVisible) {
        // Closing with true takes over the popup's value, just as a second button click would.
        e->ClosePopup(true);
        FNoAction = true;
      } else if (e->TabStop() && e->CanFocus() && !e->Focused()) {
        e->SetFocus();
      }
    }
  TVxSpeedButton::MouseDown(Button, Shift, X, Y);
}

void TEditButton::Paint() {
  TVxSpeedButton::Paint();
  // A pressed button shows no divider; otherwise a dark and a light line at the left edge set it
  // off from the text.
  if (State() == rbsDown) return;
  TCanvas* c = Canvas();
  c->Pen()->SetColor(NewStyleControls ? clBtnFace : clBtnShadow);
  c->MoveTo(0, 0);
  c->LineTo(0, Height() - 1);
  c->Pen()->SetColor(clBtnHighlight);
  c->MoveTo(1, 1);
  c->LineTo(1, Height() - 2);
}

// ---------------------------------------------------------------------------

TCustomComboEdit::TCustomComboEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
  ControlStyle.Include(csCaptureMouse);
  FBtnControl = new TWinControl(this);
  FBtnControl->ControlStyle.Include(csReplicatable);
  FBtnControl->SetBounds(0, 0, 21, 17);
  FBtnControl->SetParent(this);
  // The edit owns the button, which TEditButton::Edit relies on, but the container is its parent
  // and so clips and moves it.
  FButton = new TEditButton(this);
  FButton->SetBounds(0, 0, FBtnControl->Width(), FBtnControl->Height());
  FButton->SetParent(FBtnControl);
  FButton->OnClick = [this](TObject*) { HandleEditButton(); };
  // The height comes last because laying out the edit after a size change uses both the container
  // and the button.
  SetHeight(21);
}

TCustomComboEdit::~TCustomComboEdit() {
  // The handler captures this edit, and the button is freed later as an owned component, so the
  // link is cut first.
  if (FButton) FButton->OnClick = nullptr;
}

void TCustomComboEdit::HandleEditButton() {
  // GetReadOnly is virtual, so a descendant can decide by its own state whether the button works.
  if (!GetReadOnly() || AlwaysEnable) DoButtonClick();
}

void TCustomComboEdit::DoButtonClick() {
  // The event runs before the popup state is read, so a handler that opens or closes the popup
  // changes what happens next.
  if (OnButtonClick) OnButtonClick(this);
  if (!FPopup) return;
  if (FPopupVisible)
    ClosePopup(true);
  else
    OpenPopup(false);
}

TBitmap* TCustomComboEdit::DefaultGlyphBitmap(bool& Destroy) {
  // Destroy tells RebuildGlyph whether it must delete the returned bitmap. Null stands for no
  // picture.
  Destroy = false;
  return nullptr;
}

void TCustomComboEdit::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  UpdateWindowReadOnly();
}

void TCustomComboEdit::SetDirectInput(bool Value) {
  FDirectInput = Value;
  UpdateWindowReadOnly();
}

// The window takes no typing while the edit is read-only or takes no direct
// input; cut and paste follow the same state.
void TCustomComboEdit::UpdateWindowReadOnly() { TCustomEdit::ReadOnly = FReadOnly || !FDirectInput; }

void TCustomComboEdit::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  // Alignment is a window style set in CreateParams, so an existing window has to be built anew to
  // show it.
  if (HandleAllocated()) RecreateWnd();
  Invalidate();
}

int32_t TCustomComboEdit::ButtonWidth() const { return FButton->Width(); }

void TCustomComboEdit::SetButtonWidth(int32_t Value) {
  if (Value == ButtonWidth()) return;
  // A width of 0 or 1 hides the button altogether.
  FBtnControl->SetVisible(Value > 1);
  // During creation the widths are stored directly, with no comparison to the client area and no
  // new window. Later, a value that doesn't fit inside the client area leaves the width as it was.
  if (ControlState.Contains(csCreating)) {
    FBtnControl->SetWidth(Value);
    FButton->SetWidth(Value);
  } else if (Value < ClientWidth()) {
    // PlaceEditButton reads the width back from the button, so it must be set before the layout.
    FButton->SetWidth(Value);
    if (HandleAllocated()) RecreateWnd();
    PlaceEditButton();
  }
  // The ellipsis picture is drawn to fit the button width and has to follow it.
  RebuildGlyph();
}

void TCustomComboEdit::SetGlyph(TBitmap* Value) {
  FButton->SetGlyph(Value);
  // As gkCustom the picture is left alone by RebuildGlyph, also when the width changes later.
  FGlyphKind = gkCustom;
}

void TCustomComboEdit::SetNumGlyphs(int32_t Value) {
  switch (FGlyphKind) {
    case gkDropDown:
    case gkEllipsis: FButton->SetNumGlyphs(1); break;
    // Only a custom picture takes the caller's count; the built-in kinds know how many images
    // their bitmap holds.
    case gkDefault: FButton->SetNumGlyphs(DefaultNumGlyphs); break;
    case gkCustom: FButton->SetNumGlyphs(Value); break;
  }
}

void TCustomComboEdit::SetGlyphKind(TGlyphKind Value) {
  if (Value == FGlyphKind) return;
  FGlyphKind = Value;
  if (Value == gkCustom && ComponentState().Contains(csReading)) FButton->SetGlyph(nullptr);
  RebuildGlyph();
  if (Value == gkDefault) {
    // The bitmap holds n images side by side, and one of them plus 6 pixels must fit. A 32 pixel
    // bitmap with 2 images asks for 22, so a width of 21 grows to 22, while a wider button is
    // never narrowed. The lower bound of 1 prevents a division by zero.
    const int32_t n = std::max(1, NumGlyphs());
    SetButtonWidth(std::max(Glyph()->Width() / n + 6, ButtonWidth()));
  } else if (Value == gkDropDown) {
    SetButtonWidth(GetSystemMetrics(SM_CXVSCROLL));
  }
}

void TCustomComboEdit::RebuildGlyph() {
  switch (FGlyphKind) {
    case gkDefault: {
      bool destroy = false;
      TBitmap* b = DefaultGlyphBitmap(destroy);
      FButton->SetGlyph(b);
      FButton->SetNumGlyphs(DefaultNumGlyphs);
      // Deleting here is possible because the button holds its own copy; the local bitmaps in the
      // cases below depend on that too.
      if (destroy) delete b;
      break;
    }
    case gkDropDown: {
      TBitmap arrow;
      arrow.SetHandle(LoadBitmap(nullptr, OBM_COMBO));
      FButton->SetGlyph(&arrow);
      FButton->SetNumGlyphs(1);
      break;
    }
    case gkEllipsis: {
      TBitmap dots;
      tooledit_cpp::DrawEllipsis(dots, ButtonWidth());
      FButton->SetGlyph(&dots);
      FButton->SetNumGlyphs(1);
      break;
    }
    case gkCustom: break;
  }
}

int32_t TCustomComboEdit::MinimumEditHeight() {
  const int32_t sys = tooledit_cpp::TextHeightOf(HFONT(GetStockObject(SYSTEM_FONT)), nullptr);
  const int32_t own = tooledit_cpp::TextHeightOf(nullptr, Font());
  // With text heights of 16 and 13 and a border of 1, the minimum is 13 + 4 + 1 = 18.
  return std::min(sys, own) + 4 * GetSystemMetrics(SM_CYBORDER) + 1;
}

void TCustomComboEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  static const DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
  // ES_MULTILINE is needed because Windows honours EM_SETRECTNP only in multiline edits, and
  // WS_CLIPCHILDREN keeps the text painting off the button. The table is indexed by the TAlignment
  // value, so its order must match that enumeration.
  Params.Style |= ES_MULTILINE | WS_CLIPCHILDREN | kAlign[FAlignment];
  // The sunken 3-D edge (a single line without it) lies outside the client
  // area, which the button and the formatting rectangle share.
  if (NewStyleControls && Ctl3D())
    Params.ExStyle |= WS_EX_CLIENTEDGE;
  else
    Params.Style |= WS_BORDER;
}

void TCustomComboEdit::CreateWnd() {
  TCustomMaskEdit::CreateWnd();
  // A new window starts with a default formatting rectangle, so each creation has to repeat the
  // layout.
  PlaceEditButton();
}

void TCustomComboEdit::PlaceEditButton() {
  // Positions are client coordinates worked out from the outer size. A 3-D edit of 121 by 21 with
  // a 21 pixel button puts the container at 96 with height 17, flush with the right end of a 117
  // pixel client area.
  const int32_t W = Width(), H = Height(), BW = ButtonWidth();
  if (NewStyleControls && Ctl3D())
    FBtnControl->SetBounds(W - BW - 4, 0, BW, H - 4);
  else if (NewStyleControls)
    FBtnControl->SetBounds(W - BW - 2, 2, BW, H - 4);
  else
    FBtnControl->SetBounds(W - BW, 0, BW, H);
  FButton->SetBounds(0, 0, BW, FBtnControl->Height());
  UpdateEditRect();
}

void TCustomComboEdit::UpdateEditRect() {
  // The text ends 2 pixels before the container: 117 - 21 - 2 gives a right edge of 94. The
  // container must already have its new width here. EM_SETRECTNP doesn't redraw, hence the
  // Invalidate.
  RECT r{0, 0, ClientWidth() - FBtnControl->Width() - 2, ClientHeight() + 1};
  Perform(EM_SETRECTNP, 0, LPARAM(reinterpret_cast<uintptr_t>(&r)));
  Invalidate();
}

void TCustomComboEdit::BoundsChanged(bool Sized) {
  TCustomMaskEdit::BoundsChanged(Sized);
  // FPlacing stops the recursion that SetHeight below would start by changing the bounds again.
  if (!Sized || FPlacing) return;
  FPlacing = true;
  // While a form is being loaded the stored height is taken as it is, and only the layout runs.
  if (!ComponentState().Contains(csLoading)) {
    const int32_t minimum = MinimumEditHeight();
    if (Height() < minimum) SetHeight(minimum);
  }
  PlaceEditButton();
  FPlacing = false;
}

void TCustomComboEdit::ShowCaretAtSelection() {
  if (!FFocused || !HandleAllocated()) return;
  const TRect r = EditRect();
  // The text is measured on a throwaway bitmap, so the edit's own canvas isn't touched.
  TBitmap measure;
  measure.SetSize(1, 1);
  measure.Canvas()->Font()->Assign(Font());
  // The caret stands after SelStart code points of the text.
  const std::string& s = Text();
  size_t i = 0;
  for (int32_t n = 0; i < s.size() && n < SelStart(); ++n) {
    // The lead byte of a UTF-8 sequence gives its length. For "aéb" and SelStart 2, i goes from 0
    // to 1 to 3, so the first 3 bytes are measured. The later std::min covers a sequence cut off
    // at the end of the text.
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  const int32_t x = r.Left + 2 + measure.Canvas()->TextWidth(s.substr(0, std::min(i, s.size())));
  SetCaretPos(x, r.Top + 1);
}

void TCustomComboEdit::Paint() {
  TCustomMaskEdit::Paint();
  ShowCaretAtSelection();
}

bool TCustomComboEdit::PopupOwns(HWND h) const {
  // HandleAllocated comes first because asking a control for Handle would create its window.
  if (!FPopup || !FPopup->HandleAllocated() || !h) return false;
  return h == FPopup->Handle() || IsChild(FPopup->Handle(), h);
}

void TCustomComboEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS: {
      // The inherited handling goes first, because the caret made afterwards replaces the one the
      // edit control creates on focus. A new caret is hidden, so it is positioned before it is
      // shown.
      TCustomMaskEdit::WndProc(Message);
      FFocused = true;
      const bool bold = Font()->Style().Contains(fsBold);
      CreateCaret(Handle(), nullptr, bold ? 2 : 1,
                  std::min(tooledit_cpp::TextHeightOf(HFONT(GetStockObject(SYSTEM_FONT)), nullptr),
                           tooledit_cpp::TextHeightOf(nullptr, Font())));
      ShowCaretAtSelection();
      ShowCaret(Handle());
      return;
    }
    case WM_KILLFOCUS:
      FFocused = false;
      // Losing the focus drops the popup's value.
      if (FPopupVisible) ClosePopup(false);
      DestroyCaret();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (FPopup) {
        // The edit must hold the focus before it handles a press; if it can't get it, the press is
        // dropped.
        if (CanFocus() && !Focused()) SetFocus();
        if (!Focused()) return;
        if (FPopupVisible) ClosePopup(false);
      }
      // The inherited handler may itself bring the focus, and DoEnter runs inside that call. The
      // flag tells it not to select the whole text.
      FPressFocus = true;
      TCustomMaskEdit::WndProc(Message);
      FPressFocus = false;
      return;
    case CM_CANCELMODE: {
      // LParam carries the control that was clicked. The edit, its button, the container and
      // anything inside the popup leave the popup open; a click elsewhere closes it without taking
      // the value.
      auto* sender = reinterpret_cast<TControl*>(Message.LParam);
      auto* win = dynamic_cast<TWinControl*>(sender);
      if (FPopupVisible && sender != this && sender != FButton && sender != FBtnControl &&
          !(win && win->HandleAllocated() && PopupOwns(win->Handle())))
        ClosePopup(false);
      break;
    }
    case CM_WANTSPECIALKEY:
      // While the popup is open, Enter and Escape close it instead of
      // reaching the form's default and cancel buttons.
      if (FPopupVisible && (Message.WParam == VK_RETURN || Message.WParam == VK_ESCAPE)) {
        // A result of 1 claims the key for the edit, so it arrives in KeyPress, which closes the
        // popup.
        Message.Result = 1;
        return;
      }
      break;
    case CM_ENABLEDCHANGED: FButton->SetEnabled(Enabled()); break;
    default: break;
  }
  TCustomMaskEdit::WndProc(Message);
  if (Message.Msg == CM_FONTCHANGED || Message.Msg == CM_CTL3DCHANGED) {
    // The 3-D border is a window style and needs a new window, while a font change needs only a
    // new layout.
    if (Message.Msg == CM_CTL3DCHANGED && HandleAllocated()) RecreateWnd();
    if (!FPlacing) PlaceEditButton();
  }
}

void TCustomComboEdit::DoEnter() {
  // Focus that comes with a left-button press keeps the caret where the
  // press puts it.
  if (AutoSelect && FDirectInput && !FPressFocus && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
  // Names TCustomControl directly, so any DoEnter of the edit classes in between is not run.
  TCustomControl::DoEnter();
}

void TCustomComboEdit::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyDown(Key, Shift);
  // The inherited call may set Key to 0 to consume it, in which case the shortcut is ignored.
  if (Key != 0 && ShortCut(Key, Shift) == ClickKey && ButtonWidth() > 0) {
    HandleEditButton();
    Key = 0;
  }
}

void TCustomComboEdit::KeyPress(char32_t& Key) {
  if (Key == 13 || Key == 27) {
    if (FPopupVisible) {
      // Enter accepts the popup's value and Escape discards it; clearing Key keeps both from going
      // further.
      ClosePopup(Key == 13);
      Key = 0;
      return;
    }
    // Default and cancel buttons of the form react.
    if (TCustomForm* form = GetParentForm(this)) form->Perform(CM_DIALOGKEY, WPARAM(Key), 0);
  }
  TCustomMaskEdit::KeyPress(Key);
  // In a multiline edit Enter would insert a line break, so the character is swallowed here.
  if (Key == 13) Key = 0;
}

// --- the popup protocol ------------------------------------------------------

void TCustomComboEdit::OpenPopup(bool DisableEdit) {
  // A read-only edit never opens its popup, even when AlwaysEnable lets the button run.
  if (!FPopup || GetReadOnly() || FPopupVisible) return;
  RECT wr;
  GetWindowRect(Handle(), &wr);
  const int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  const int32_t pw = FPopup->Width(), ph = FPopup->Height();
  // The popup goes below the edit, or above it when it would pass the screen bottom: with a height
  // of 768, an edit from 679 to 700 and a popup of 150, y becomes 529. Sideways, a 200 pixel popup
  // at 900 on a 1024 pixel screen moves to 824. The final bound of 0 favours the left edge if the
  // popup is wider than the screen.
  int32_t y = wr.Bottom;
  if (y + ph > sh) y = wr.Top - ph;
  int32_t x = PopupAlign == epaRight ? wr.Right - pw : wr.Left;
  if (x < 0) x = wr.Left;
  if (x + pw > sw) x = sw - pw;
  x = std::max(0, x);
  PushValueToPopup(Text());
  if (CanFocus()) SetFocus();
  PlacePopup(TPoint(x, y));
  // Set only once the popup is shown, so an exception in the steps before leaves the edit in its
  // closed state.
  FPopupVisible = true;
  if (DisableEdit) {
    // Only the window's state changes, not FReadOnly, so UpdateWindowReadOnly can restore it on
    // closing. HideCaret calls add up, and FCaretHidden notes that one ShowCaret is owed.
    TCustomEdit::ReadOnly = true;
    FCaretHidden = HandleAllocated() && HideCaret(Handle());
  }
}

void TCustomComboEdit::PlacePopup(TPoint Origin) {
  // Origin is in screen coordinates. Showing without activation leaves the focus in the edit.
  FPopup->SetBounds(Origin.X, Origin.Y, FPopup->Width(), FPopup->Height());
  ShowWindow(FPopup->Handle(), SW_SHOWNOACTIVATE);
}

void TCustomComboEdit::HidePopupWindow() {
  if (FPopup->HandleAllocated()) ShowWindow(FPopup->Handle(), SW_HIDE);
}

// Descendants may refuse the value or alter it through the reference before it reaches the text.
bool TCustomComboEdit::PopupValueAccepted(std::string&) { return true; }

void TCustomComboEdit::TakePopupValue(const std::string& Value) {
  // An equal value leaves Modified untouched.
  if (Value == Text()) return;
  SetText(Value);
  Modified = true;
}

void TCustomComboEdit::PushValueToPopup(const std::string&) {}

// By default the edit's own text comes back, so accepting it changes nothing in TakePopupValue.
void TCustomComboEdit::PullValueFromPopup(std::string& Value) { Value = Text(); }

void TCustomComboEdit::ClosePopup(bool Accept) {
  if (!FPopup || !FPopupVisible) return;
  if (GetCapture()) ReleaseCapture();
  std::string value;
  try {
    // The value is read while the popup is still showing. If that or the hiding fails, the flag is
    // still cleared, so the edit can't stay stuck in the open state.
    PullValueFromPopup(value);
    HidePopupWindow();
  } catch (...) {
    FPopupVisible = false;
    throw;
  }
  FPopupVisible = false;
  if (CanFocus()) SetFocus();
  if (FCaretHidden && Focused()) ShowCaret(Handle());
  FCaretHidden = false;
  // Puts back the state OpenPopup may have overridden, before any new text is set.
  UpdateWindowReadOnly();
  Invalidate();
  if (Accept && PopupValueAccepted(value) && !GetReadOnly()) {
    TakePopupValue(value);
    if (Focused()) SelectAll();
  }
}

// ---------------------------------------------------------------------------

TFileDirEdit::TFileDirEdit(TComponent* AOwner) : TCustomComboEdit(AOwner) {
  // csCreating makes SetButtonWidth store the width without rebuilding the window.
  // DefaultGlyphBitmap resolves to the version of this class here, since a further descendant
  // isn't constructed yet.
  ControlState.Include(csCreating);
  SetGlyphKind(gkDefault);
  ControlState.Exclude(csCreating);
}

TFileDirEdit::~TFileDirEdit() = default;

TBitmap* TFileDirEdit::DefaultGlyphBitmap(bool& Destroy) {
  Destroy = false;
  // Loaded once for the process; freed when the program ends.
  static std::unique_ptr<TBitmap> folder;
  // The pointer is filled only after loading succeeds, so a failed load is tried again on the next
  // call.
  if (!folder) {
    auto b = std::make_unique<TBitmap>();
    b->LoadFromResourceName(nullptr, "FEDITBMP");
    folder = std::move(b);
  }
  return folder.get();
}

void TFileDirEdit::SetAcceptFiles(bool Value) {
  if (Value == FAcceptFiles) return;
  // Registers an existing window at once; one created later is registered by CreateWnd from the
  // stored flag.
  if (HandleAllocated() && !ComponentState().Contains(csDesigning)) DragAcceptFiles(Handle(), Value);
  FAcceptFiles = Value;
}

void TFileDirEdit::CreateWnd() {
  TCustomComboEdit::CreateWnd();
  if (FAcceptFiles) DragAcceptFiles(Handle(), TRUE);
}

void TFileDirEdit::DestroyWnd() {
  // Must precede the inherited call, which destroys the handle.
  if (FAcceptFiles && HandleAllocated()) DragAcceptFiles(Handle(), FALSE);
  TCustomComboEdit::DestroyWnd();
}

// The error mode belongs to the whole process, and one field holds the old value, so calls must
// come in pairs and not be nested.
void TFileDirEdit::DisableSysErrors() { FErrMode = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS); }

void TFileDirEdit::EnableSysErrors() { SetErrorMode(FErrMode); }

void TFileDirEdit::WndProc(TMessage& Message) {
  if (Message.Msg == WM_DROPFILES) {
    DropFiles(reinterpret_cast<HDROP>(Message.WParam));
    Message.Result = 0;
    return;
  }
  TCustomComboEdit::WndProc(Message);
}

void TFileDirEdit::DropFiles(HDROP Drop) {
  // Releases the drop handle on each way out, including the early returns and an exception from
  // AddDroppedPath.
  struct Finish {
    HDROP D;
    ~Finish() { DragFinish(D); }
  } finish{Drop};
  if (!FAcceptFiles) return;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFile(Drop, 0xFFFFFFFFu, nullptr, 0);
  if (count == 0) return;
  ClearDroppedPaths();
  for (UINT i = 0; i < count; ++i) {
    // Each name is read whole, however long it is.
    const UINT length = DragQueryFile(Drop, i, nullptr, 0);
    // The reported length leaves out the terminating zero, hence the extra byte, which resize cuts
    // off again.
    std::string name(size_t(length) + 1, '\0');
    name.resize(DragQueryFile(Drop, i, name.data(), length + 1));
    AddDroppedPath(name);
    if (!MultipleDirs) break;
  }
  if (OnDropFiles) OnDropFiles(this);
}

std::string TFileDirEdit::ConvertedPaths(std::string (*Convert)(const std::string&)) const {
  const std::string& text = Text();
  if (!MultipleDirs) return Convert(text);
  std::string result;
  int32_t pos = 1;
  // The position counts from 1 and is moved on by ExtractDelimitedItem. Empty items are skipped,
  // so "A;;B" yields two converted items with one semicolon between them.
  while (pos <= int32_t(text.size())) {
    const std::string item = ExtractDelimitedItem(text, pos, ";");
    if (item.empty()) continue;
    if (!result.empty()) result += ';';
    result += Convert(item);
  }
  return result;
}

// ---------------------------------------------------------------------------

TDirectoryEdit::TDirectoryEdit(TComponent* AOwner) : TFileDirEdit(AOwner) {}

void TDirectoryEdit::DoButtonClick() {
  TFileDirEdit::DoButtonClick();
  std::string name = Text();
  bool action = true;
  // The handler may change the starting folder or cancel the dialog by clearing action.
  if (OnBeforeDialog) OnBeforeDialog(this, name, action);
  if (!action) return;
  // The starting folder is the text, then InitialDir if that is empty, then the root of the
  // current drive if the folder doesn't exist.
  if (name.empty()) name = InitialDir;
  if (name.empty() || !FolderExists(name)) name = std::string("\\");  // a temporary: g++ 12 misreads a literal assigned here as an overlapping copy
  DisableSysErrors();
  try {
    if (NewStyleControls && DialogKind == dkWin32)
      action = BrowseForDirectory(name, DialogText, HelpContext);
    else
      action = SelectDirectory(name, DialogOptions, HelpContext);
  } catch (...) {
    EnableSysErrors();
    throw;
  }
  EnableSysErrors();
  if (CanFocus()) SetFocus();
  // Also called after a cancelled dialog. The handler can replace the name or turn the result
  // down, since both are read afterwards.
  if (OnAfterDialog) OnAfterDialog(this, name, action);
  if (!action) return;
  // Removing the selection first means that a fully selected text is replaced even with
  // MultipleDirs, while unselected text gets the folder appended after a semicolon.
  ClearSelection();
  if (MultipleDirs && !Text().empty())
    SetText(Text() + ";" + name);
  else
    SetText(name);
  if (!name.empty() && FolderExists(name)) InitialDir = name;
}

void TDirectoryEdit::AddDroppedPath(const std::string& Name) {
  // A dropped file contributes the folder it lies in.
  const std::string part = FileExists(Name) ? ExtractFilePath(Name) : Name;
  if (MultipleDirs && !Text().empty())
    SetText(Text() + ";" + part);
  else
    SetText(part);
}

void TDirectoryEdit::LongPathText(std::string& Value) { Value = ConvertedPaths(ExpandLongPath); }

void TDirectoryEdit::ShortPathText(std::string& Value) { Value = ConvertedPaths(ExpandShortPath); }
