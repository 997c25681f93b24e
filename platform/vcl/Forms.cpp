// TCustomForm: showing and hiding, modal showing through the application's
// modal gate, closing, activation and the focused control, key preview,
// menu shortcuts and placement.
#include <algorithm>

#include "platform/vcl/Forms.h"

#include "platform/vcl/BusyCursor.h"
#include "platform/winapi/WinGdi.h"

// Ties a top-level window's life to Win32 messages, with WndProc as the hub. Show and Hide change
// visibility, and CM_SHOWINGCHANGED then runs the event, places the form and shows the native
// window. FActiveControl is where focus goes on activation, while FFocusedControl is the control
// last reported as focused. ShowModal wraps the same show path in a loop on ModalResult, which
// Close only sets while fsModal is present. Forms share the global Screen and Application, and the
// cursor code at the end swaps Screen's cursor for the life of a TBusyCursor.
TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  // The globals must exist first, because the constructor ends by registering the form with
  // Screen.
  CreateApplication();
  FormState.Include(fsCreating);
  FVisible = false;
  FColor = clBtnFace;
  FParentColor = false;
  FParentFont = false;
  FBrush.SetColor(FColor);
  FWidth = 320;
  FHeight = 240;
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FCanvas = std::make_unique<TControlCanvas>(this);
  Screen->AddForm(this);
  FormState.Exclude(fsCreating);
}

// BeforeDestruction does nothing here if CM_RELEASE already ran it. Screen and Application are
// tested because a form can outlive them.
TCustomForm::~TCustomForm() {
  BeforeDestruction();
  Destroying();
  FCanvas->FreeHandle();
  if (FMenu) FMenu->RemoveFreeNotification(this);
  if (Screen) Screen->RemoveForm(this);
  if (Application && Application->FMainForm == this) Application->FMainForm = nullptr;
}

// Runs OnCreate once. FCreated also gates OnDestroy, so a form that never got this far raises
// neither event.
void TCustomForm::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  DoCreate();
}

void TCustomForm::BeforeDestruction() {
  if (FDestroyed) return;
  // Set before the handler runs, so a nested or later call returns at once. Errors are caught
  // below because an exception leaving a destructor would end the program.
  FDestroyed = true;
  if (FCreated) {
    try {
      DoDestroy();
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
  }
}

void TCustomForm::DoCreate() {
  // An error of OnCreate is shown by the application's handler and the
  // form's creation goes on, so one bad file at start-up does not stop the
  // program.
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    // With no Application there is nobody to report to, so the error goes on to the caller.
    if (!Application) throw;
    Application->HandleException(this);
  }
}
void TCustomForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}
void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}
void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}
void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::PaintWindow(HDC DC) {
  FCanvas->PaintOn(DC, [this] { Paint(); });
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  TScrollingWinControl::CreateParams(Params);
  // With both bits cleared and no parent the window is an overlapped top-level one; the border
  // styles below add WS_POPUP back where needed.
  Params.Style &= ~(WS_CHILD | WS_POPUP);
  Params.WndParent = nullptr;
  switch (FBorderStyle) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle: Params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      Params.Style |= WS_POPUP | WS_CAPTION;
      Params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
    case bsToolWindow:
      Params.Style |= WS_CAPTION;
      Params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      Params.Style |= WS_CAPTION | WS_THICKFRAME;
      Params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (FBorderStyle != bsNone) {
    // Win32 needs WS_SYSMENU for the minimize and maximize boxes as well, so biMinimize without
    // biSystemMenu is not enough to show its box.
    if (FBorderIcons.Contains(biSystemMenu)) Params.Style |= WS_SYSMENU;
    if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
      if (FBorderIcons.Contains(biMinimize)) Params.Style |= WS_MINIMIZEBOX;
      if (FBorderIcons.Contains(biMaximize)) Params.Style |= WS_MAXIMIZEBOX;
    }
  }
  if (FFormStyle == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
}

void TCustomForm::CreateWnd() {
  TScrollingWinControl::CreateWnd();
  // Attaches a menu that was assigned before the window existed; SetMenu does so only when there
  // is already a handle.
  if (FMenu) ::SetMenu(FHandle, FMenu->Handle());
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  // CreateParams reads the border style, so the change takes effect by making the window again.
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  if (Value == FBorderIcons) return;
  FBorderIcons = Value;
  RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (Value == FFormStyle) return;
  FFormStyle = Value;
  if (FHandle) {
    DWORD ex = DWORD(GetWindowLongPtr(FHandle, GWL_EXSTYLE));
    SetWindowLongPtr(FHandle, GWL_EXSTYLE, Value == fsStayOnTop ? (ex | WS_EX_TOPMOST) : (ex & ~WS_EX_TOPMOST));
  }
}

void TCustomForm::SetWindowState(TWindowState Value) {
  if (Value == FWindowState) return;
  FWindowState = Value;
  // For a hidden form the value is only stored; CM_SHOWINGCHANGED picks the show command from it
  // later.
  if (FHandle && FShowing)
    ShowWindow(FHandle, Value == wsMaximized ? SW_SHOWMAXIMIZED : Value == wsMinimized ? SW_SHOWMINIMIZED : SW_RESTORE);
}

void TCustomForm::SetMenu(TMainMenu* Value) {
  if (Value == FMenu) return;
  // FMenu is a plain pointer that the form does not own. The free notification lets Notification
  // clear it when the menu is destroyed, so the registration must move along with the pointer.
  if (FMenu) FMenu->RemoveFreeNotification(this);
  FMenu = Value;
  if (Value) Value->FreeNotification(this);
  if (FHandle) ::SetMenu(FHandle, Value ? Value->Handle() : nullptr);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollingWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMenu) {
    FMenu = nullptr;
    if (FHandle) ::SetMenu(FHandle, nullptr);
  }
  // Tested separately from the next line, since one control can be both the active and the focused
  // one.
  if (AComponent == FActiveControl) FActiveControl = nullptr;
  if (AComponent == FFocusedControl) FFocusedControl = nullptr;
}

// OnShortCut goes first, and the menu is tried only if the handler left the flag false.
bool TCustomForm::IsShortCut(TMessage& Message) {
  bool handled = false;
  if (OnShortCut) OnShortCut(Message, handled);
  if (!handled && FMenu) handled = FMenu->IsShortCut(Message);
  return handled;
}

// ---------------------------------------------------------------------------
// Showing

void TCustomForm::SetVisible(bool Value) {
  // While the constructor runs, the wish is only noted in FormState and no window is shown.
  if (FormState.Contains(fsCreating)) {
    if (Value)
      FormState.Include(fsVisible);
    else
      FormState.Exclude(fsVisible);
    return;
  }
  TScrollingWinControl::SetVisible(Value);
}

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TCustomForm::PlaceOnScreen() {
  // Placement happens on the first show only, so a form shown again stays where the user moved it.
  if (FPlaced) return;
  FPlaced = true;
  auto centerOn = [&](TRect r) {
    // A 320 by 240 form centred on a 1920 by 1080 area at the origin gets Left 800 and Top 420.
    SetBounds(r.Left + (r.Width() - FWidth) / 2, r.Top + (r.Height() - FHeight) / 2, FWidth, FHeight);
  };
  switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter: centerOn(TRect(0, 0, Screen->Width(), Screen->Height())); break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      // An owner that is not a form gives nullptr and falls back to the main form. If that is
      // missing or is this form, the screen is used.
      TCustomForm* other = FPosition == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
      if (!other) other = Application->MainForm();
      if (other && other != this)
        centerOn(other->BoundsRect());
      else
        centerOn(TRect(0, 0, Screen->Width(), Screen->Height()));
      break;
    }
    case poDefault:
    case poDefaultPosOnly: {
      static int cascade = 0;
      // The counter is shared by all forms: offsets run 0, 22, 44 up to 154, and the ninth form
      // starts at 0 again.
      int32_t off = 22 * (cascade++ % 8);
      SetBounds(off, off, FWidth, FHeight);
      break;
    }
    default: break;
  }
}

void TCustomForm::SetWindowFocus() {
  HWND target = (FActiveControl && FActiveControl->CanFocus()) ? FActiveControl->Handle() : Handle();
  ::SetFocus(target);
}

// ---------------------------------------------------------------------------
// Focus

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (Control == FActiveControl) return;
  // Null is accepted and clears the active control. During loading CanFocus is not asked, but the
  // control must still belong to this form.
  if (Control && (Control == this || GetParentForm(Control) != this ||
                  (!ComponentState().Contains(csLoading) && !Control->CanFocus())))
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  FActiveControl = Control;
  // An inactive form only remembers the control; WM_ACTIVATE moves the focus there later.
  if (!ComponentState().Contains(csLoading) && FActive) SetWindowFocus();
}

void TCustomForm::FocusControl(TWinControl* Control) {
  // Read first because SetActiveControl already moves the focus on an active form; only an
  // inactive one needs the explicit step below.
  bool wasActive = FActive;
  SetActiveControl(Control);
  if (!wasActive) {
    if (!FVisible || !FEnabled) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    SetWindowFocus();
  }
}

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  if (FFocusedControl == Control) return true;
  TWinControl* old = FFocusedControl;
  // The fields change before any handler runs, because DoExit may move the focus again. The later
  // comparisons with FFocusedControl then skip DoEnter and the broadcast for a change that has
  // been overtaken.
  FFocusedControl = Control;
  // When the form's own window takes the focus, FActiveControl keeps the earlier control.
  if (Control != this) FActiveControl = Control;
  if (Screen) Screen->SetActiveControl(Control);
  if (old && old != this) old->DoExit();
  if (Control && Control != this && FFocusedControl == Control) Control->DoEnter();
  // Every control of the form learns of the change (labels with a focus frame).
  if (FFocusedControl == Control) Perform(CM_FOCUSCHANGED, 0, LPARAM(reinterpret_cast<uintptr_t>(Control)));
  return true;
}

void TCustomForm::DefocusControl(TWinControl* Control, bool Removing) {
  if (!Control) return;
  auto within = [&](TWinControl* c) { return c && (c == Control || Control->ContainsControl(c)); };
  // If a panel directly on the form is disabled while an edit inside it is active, the panel's
  // parent, the form, is stored here, and the last line turns that into nullptr. With Removing the
  // field is cleared directly.
  if (within(FActiveControl)) FActiveControl = Removing ? nullptr : Control->Parent();
  if (within(FFocusedControl)) FFocusedControl = nullptr;
  if (FActiveControl == this) FActiveControl = nullptr;
}

// ---------------------------------------------------------------------------
// Closing and modality

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  // ShowModal's loop asks CloseQuery and OnClose through CloseModal, so running them here as well
  // would ask twice.
  if (FormState.Contains(fsModal)) {
    ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // For the main form any action except caNone ends the application, whatever OnClose chose.
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else if (action == caHide)
    Hide();
  else if (action == caMinimize)
    SetWindowState(wsMinimized);
  else
    Release();
}

void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  switch (action) {
    // Resetting ModalResult is how a refusal keeps ShowModal's loop running.
    case caNone: ModalResult = mrNone; break;
    case caFree: Release(); break;
    default: break;
  }
}

// Posted rather than deleted at once, so handlers still running on this form can finish first.
void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE, 0, 0); }

TModalResult TCustomForm::ShowModal() {
  if (FVisible || !FEnabled || FormState.Contains(fsModal) || FFormStyle == fsMDIChild)
    throw EInvalidOperation("Cannot make a visible window modal");
  // A control in the middle of a drag is told to cancel before it loses the mouse to the modal
  // form.
  if (HWND cap = GetCapture()) {
    SendMessage(cap, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  FormState.Include(fsModal);
  HWND previous = GetActiveWindow();
  TCursor savedCursor = Screen->Cursor();
  Screen->SetCursor(crDefault);
  // Every other window of the application waits while this form is up.
  std::vector<HWND> disabled;
  for (int32_t i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* f = Screen->Forms(i);
    if (f == this || !f->HandleAllocated()) continue;
    HWND h = f->Handle();
    // Only windows disabled here are recorded. With nested modal forms, a window the outer one
    // disabled therefore stays disabled when the inner one closes.
    if (IsWindowVisible(h) && IsWindowEnabled(h)) {
      EnableWindow(h, FALSE);
      disabled.push_back(h);
    }
  }
  auto restore = [&] {
    for (HWND h : disabled)
      if (IsWindow(h)) EnableWindow(h, TRUE);
    FormState.Exclude(fsModal);
    Screen->SetCursor(savedCursor);
    if (previous && IsWindow(previous) && IsWindowVisible(previous)) SetActiveWindow(previous);
  };
  TModalResult result = mrNone;
  try {
    ModalResult = mrNone;
    Show();
    TModalRequest req;
    req.Kind = mkForm;
    req.Form = this;
    do {
      int32_t answer = Application->ModalRequest(req);
      if (Application->Terminated()) {
        // Termination ends the loop without asking CloseQuery or OnClose.
        ModalResult = mrCancel;
      } else {
        // Zero leaves whatever a handler stored. If that is mrNone it becomes mrCancel, and if
        // CloseQuery then refuses, CloseModal sets mrNone and the request is made again.
        if (answer != 0) ModalResult = answer;
        // A modal form that nobody answered was closed by the user.
        if (ModalResult == mrNone) ModalResult = mrCancel;
        CloseModal();
      }
    } while (ModalResult == mrNone);
    // Copied before Hide, whose OnHide handler could change ModalResult.
    result = ModalResult;
    Hide();
  } catch (...) {
    // A second error while hiding is dropped, so that restore still runs and the first error
    // reaches the caller.
    try {
      Hide();
    } catch (...) {
    }
    restore();
    throw;
  }
  restore();
  return result;
}

// ---------------------------------------------------------------------------

void TCustomForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_SHOWINGCHANGED:
      if (FShowing) {
        try {
          // OnShow runs before placement and ShowWindow, so a handler can still change the size or
          // WindowState unseen.
          DoShow();
        } catch (...) {
          Application->HandleException(this);
        }
        PlaceOnScreen();
        if (!FHandle) return;
        int cmd = FWindowState == wsMaximized ? SW_SHOWMAXIMIZED
                  : FWindowState == wsMinimized ? SW_SHOWMINIMIZED
                                                : SW_SHOWNORMAL;
        // A disabled window, such as one shown behind a modal form, must not take the activation.
        if (!IsWindowEnabled(FHandle)) cmd = SW_SHOWNOACTIVATE;
        ShowWindow(FHandle, cmd);
      } else {
        try {
          DoHide();
        } catch (...) {
          Application->HandleException(this);
        }
        if (FHandle) ShowWindow(FHandle, SW_HIDE);
      }
      return;
    case WM_ACTIVATE:
      if (LOWORD(Message.WParam) != WA_INACTIVE) {
        FActive = true;
        Screen->SetActiveForm(this);
        // FActive is tested again in case setting the active form led to deactivation.
        if (FActive && FHandle && !IsIconic(FHandle)) {
          if (!FActiveControl) {
            TWinControl* first = FindNextControl(nullptr, true, true, false);
            if (first) FActiveControl = first;
          }
          SetWindowFocus();
        }
      } else {
        FActive = false;
        // A non-null LParam names the window taking over, so the active form is left for that
        // window's activation to change.
        if (!Message.LParam && Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
      }
      Message.Result = 0;
      return;
    case CM_ACTIVATE:
      FormState.Include(fsActivated);
      Activate();
      return;
    case CM_DEACTIVATE: Deactivate(); return;
    case WM_QUERYNEWPALETTE:
      Message.Result = PaletteChanged(true) ? 1 : 0;
      return;
    case WM_PALETTECHANGED:
      // The window that changed the palette has realised it already.
      if (reinterpret_cast<HWND>(Message.WParam) != FHandle) PaletteChanged(false);
      Message.Result = 0;
      return;
    case WM_CLOSE: Close(); return;
    case CM_RELEASE:
      // Called before delete so that OnDestroy runs while the object still has its full derived
      // type. Nothing may touch the form after the delete.
      BeforeDestruction();
      delete this;
      return;
    case CM_DIALOGKEY:
      // GetKeyState is negative while a key is down, so this takes Tab without Ctrl, and Shift
      // reverses the direction. Ctrl+Tab is broadcast to the controls instead.
      if (Message.WParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
        Message.Result = 1;
        return;
      }
      Broadcast(Message);
      return;
    case WM_SIZE:
      // A hidden window keeps the state it will be shown in.
      if (FHandle && IsWindowVisible(FHandle)) {
        if (Message.WParam == SIZE_MAXIMIZED)
          FWindowState = wsMaximized;
        else if (Message.WParam == SIZE_MINIMIZED)
          FWindowState = wsMinimized;
        else if (!IsIconic(FHandle) && !IsZoomed(FHandle))
          FWindowState = wsNormal;
      }
      break;
    default: break;
  }
  TScrollingWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------
// The application-wide cursor's hook and the hourglass

namespace forms_cpp {
std::function<void(TCursor)>& CursorHook() {
  // Built on first use, so a hook can be installed even during static initialisation.
  static std::function<void(TCursor)> hook;
  return hook;
}
}  // namespace forms_cpp

void SetScreenCursorHook(std::function<void(TCursor)> Hook) { forms_cpp::CursorHook() = std::move(Hook); }

void ScreenCursorChanged(TCursor Cursor) {
  // Calling an empty std::function throws, so a cursor change without a hook is ignored.
  if (forms_cpp::CursorHook()) forms_cpp::CursorHook()(Cursor);
}

TBusyCursor::TBusyCursor() {
  CreateApplication();
  // Saving the current cursor makes nesting work: an inner object saves the hourglass and puts it
  // back, and the outer one restores the original.
  FSaved = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
}

TBusyCursor::~TBusyCursor() {
  if (Screen) Screen->SetCursor(FSaved);
}
