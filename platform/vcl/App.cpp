// TApplication: the message loop, idle handling, the modal gate, the
// default exception handler, hints and mouse tracking; the global objects.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>

#include "platform/rtl/Classes.h"
#include "platform/vcl/BusyCursor.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinGdi.h"

// Both stay null until CreateApplication assigns them after the constructors return, so code run
// during construction still sees null. The hooks further down test for that.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// Picks the answer of a message box that nobody is shown: the low four bits choose the buttons,
// bits 8 to 11 the default one. MB_YESNO | MB_DEFBUTTON2 gives IDNO, and plain MB_YESNO gives
// IDYES. A box with only OK returns IDOK whatever the default button.
int32_t DefaultBoxAnswer(uint32_t type) {
  int32_t first = IDOK, second = IDCANCEL, third = IDCANCEL;
  switch (type & 0xF) {
    case MB_OKCANCEL: break;
    case MB_ABORTRETRYIGNORE: first = IDABORT, second = IDRETRY, third = IDIGNORE; break;
    case MB_YESNOCANCEL: first = IDYES, second = IDNO, third = IDCANCEL; break;
    case MB_YESNO: first = IDYES, second = IDNO; break;
    case MB_RETRYCANCEL: first = IDRETRY, second = IDCANCEL; break;
    default: return IDOK;
  }
  switch (type & 0xF00) {
    case MB_DEFBUTTON2: return second;
    case MB_DEFBUTTON3: return third;
    default: return first;
  }
}

namespace app_cpp {

// Must run inside a catch block, because both branches rethrow the exception being handled.
// Without an application object it travels on to the caller.
void ExceptionThunk(TObject* Sender) {
  if (Application)
    Application->HandleException(Sender);
  else
    throw;
}

LRESULT AppWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NULL is the wake-up posted by WakeGuiThread; handling it here runs the queued work even
  // when some other loop dispatches the message.
  if (msg == WM_NULL) {
    CheckSynchronize(0);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The application window that worker threads post their wake-up to. The
// wake-up hook runs on any thread and reads only this: the application
// object itself belongs to the GUI thread, which may be freeing it at that
// moment. A post to a window that has just gone fails and wakes the queue
// instead.
std::atomic<HWND> wakeWindow{nullptr};

void WakeGuiThread() {
  const HWND h = wakeWindow.load(std::memory_order_acquire);
  if (!h || !PostMessage(h, WM_NULL, 0, 0)) WakeMessageQueue();
}

std::string ExePath() {
  char buf[PATH_MAX];
  // readlink does not terminate the text, so one byte is kept back for the zero written below. On
  // failure the path is empty, and so is the Title derived from it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

}  // namespace app_cpp


void CreateApplication() {
  if (!Application) Application = new TApplication(nullptr);
  if (!Screen) Screen = new TScreen(nullptr);
}

void DestroyApplication() {
  TApplication* a = Application;
  if (a) {
    // Forms go first, while the application object still answers them.
    while (a->ComponentCount() > 0) {
      // Takes the last component each time and asks for the count again, as a destructor may free
      // others too. The loop relies on delete removing the component from the list.
      TComponent* c = a->Components(a->ComponentCount() - 1);
      // BeforeDestruction has to be called while the form is still whole, so it comes ahead of the
      // delete.
      if (auto* f = dynamic_cast<TCustomForm*>(c)) f->BeforeDestruction();
      delete c;
    }
    // Cleared before the delete, so hooks that fire during destruction find null: exceptions are
    // rethrown and message boxes get their default answer.
    Application = nullptr;
    delete a;
  }
  delete Screen;
  Screen = nullptr;
  ControlExceptionHandler = nullptr;
  SetMessageBoxHook(nullptr);
  SetWakeMainThread(nullptr);
  ResetWindowSystem();
}

// The part before the first bar is the short hint, the rest the long one: "Open|Opens a file"
// gives "Open" and "Opens a file". Without a bar both functions return the whole text.
std::string GetShortHint(const std::string& Hint) {
  size_t p = Hint.find('|');
  return p == std::string::npos ? Hint : Hint.substr(0, p);
}

std::string GetLongHint(const std::string& Hint) {
  size_t p = Hint.find('|');
  return p == std::string::npos ? Hint : Hint.substr(p + 1);
}

// ---------------------------------------------------------------------------

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  SetMainThread();
  std::string exe = app_cpp::ExePath();
  // Set before Handle() is called below, which uses Title as the window's caption.
  Title = std::filesystem::path(exe).stem().string();
  ControlExceptionHandler = &app_cpp::ExceptionThunk;
  SetMessageBoxHook([](HWND, const std::string& text, const std::string& caption, UINT type) -> int {
    if (!Application) return DefaultBoxAnswer(type);
    return Application->MessageBox(text, caption, type);
  });
  // Work queued for the GUI thread: the loop wakes and runs it.
  SetWakeMainThread(&app_cpp::WakeGuiThread);
  // Creates the window now, on the constructing thread, so that WakeGuiThread has a target from
  // the start.
  Handle();
}

TApplication::~TApplication() {
  // Done here and not left to the base destructor, because by then the Notification override would
  // no longer be reached and the pointers it clears would stay set.
  DestroyComponents();
  if (Application == this) Application = nullptr;
  if (FHandle) {
    HWND h = FHandle;
    FHandle = nullptr;
    HWND expected = h;
    // Withdraws the window from the worker threads before it is destroyed, and only if wakeWindow
    // still holds this one, so another application's window is not cleared by mistake.
    app_cpp::wakeWindow.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    DestroyWindow(h);
  }
}

HWND TApplication::Handle() {
  if (!FHandle) {
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = &app_cpp::AppWndProc;
      wc.lpszClassName = "VelmoraApplication";
      RegisterClass(wc);
      registered = true;
    }
    FHandle = CreateWindowEx(0, "VelmoraApplication", Title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    app_cpp::wakeWindow.store(FHandle, std::memory_order_release);
  }
  return FHandle;
}

void TApplication::Initialize() {}

std::string TApplication::ExeName() const { return app_cpp::ExePath(); }

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMainForm) FMainForm = nullptr;
  if (AComponent == FMouseControl) FMouseControl = nullptr;
  if (AComponent == FHintControl) {
    // Cleared first so that CancelHint does not call into the component being removed.
    FHintControl = nullptr;
    CancelHint();
  }
  if (AComponent == FHintTimer) FHintTimer = nullptr;
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  if (OnHint) OnHint(this);
}

// Finds the control under the mouse, with a control that has captured the mouse taking precedence,
// and sends leave and enter messages when it changes. Called after mouse messages and on each idle
// pass, it returns early while the control is the same, so the hint pause is not restarted.
void TApplication::TrackMouse() {
  POINT p;
  GetCursorPos(&p);
  TControl* c = GetCaptureControl();
  if (!c) c = FindDragTarget(p, true);
  if (c == FMouseControl) return;
  TControl* old = FMouseControl;
  if (old) {
    old->RemoveFreeNotification(this);
    // Reset before CM_MOUSELEAVE is sent, so a handler that pumps messages does not make the old
    // control leave twice.
    FMouseControl = nullptr;
    CancelHint();
    old->Perform(CM_MOUSELEAVE, 0, 0);
  }
  if (c) {
    FMouseControl = c;
    c->FreeNotification(this);
    c->Perform(CM_MOUSEENTER, 0, 0);
    StartHintFor(c);
    // The hint of the control under the mouse (or of its nearest parent with one).
    std::string hint;
    for (TControl* h = FMouseControl; h; h = h->Parent())
      if (!h->Hint().empty()) {
        hint = h->Hint();
        break;
      }
    SetHint(GetLongHint(hint));
  } else {
    SetHint(std::string());
  }
}

bool TApplication::HelpContext(int32_t Context) {
  constexpr uint16_t kHelpContext = 1;  // the command of a context topic
  return OnHelp && OnHelp(kHelpContext, Context);
}

// --- the hint window --------------------------------------------------------

void TApplication::StartHintFor(TControl* Control) {
  // Drops any earlier hint first, so at most one is pending or showing. Only the control's own
  // hint counts here, while TrackMouse also searches the parents for the long hint. A hint such as
  // "|Saves the file" has no short part and starts no timer.
  CancelHint();
  if (!ShowHint || !Control->ShowHint() || GetShortHint(Control->Hint()).empty()) return;
  FHintControl = Control;
  Control->FreeNotification(this);
  if (!FHintTimer) {
    FHintTimer = new TTimer(this);
    FHintTimer->OnTimer = [this](TObject*) { HintTimerFired(); };
  }
  FHintTimer->SetEnabled(false);
  // Raises the pause to at least 1, since a negative value would turn into a huge unsigned
  // interval.
  FHintTimer->SetInterval(uint32_t(std::max(HintPause, 1)));
  FHintTimer->SetEnabled(true);
}

// One timer serves two phases, told apart by FHintShowing: the first firing shows the hint and
// restarts the timer with HintHidePause, the second hides it.
void TApplication::HintTimerFired() {
  if (!FHintControl) {
    CancelHint();
    return;
  }
  if (FHintShowing) {  // the hide pause ran out
    CancelHint();
    return;
  }
  POINT p;
  GetCursorPos(&p);
  FHintShowing = true;
  FHintWindowText = GetShortHint(FHintControl->Hint());
  // Places the hint 20 pixels below the mouse: a cursor at (100, 50) gives (100, 70).
  FHintWindowPos = TPoint(p.X, p.Y + 20);
  FHintTimer->SetEnabled(false);
  FHintTimer->SetInterval(uint32_t(std::max(HintHidePause, 1)));
  FHintTimer->SetEnabled(true);
  if (HintWindowHook) HintWindowHook(true, FHintWindowText, FHintWindowPos);
}

void TApplication::CancelHint() {
  if (FHintTimer) FHintTimer->SetEnabled(false);
  if (FHintControl) FHintControl->RemoveFreeNotification(this);
  FHintControl = nullptr;
  // The hook hears of a hide only if a show came before it; cancelling a hint that is still
  // waiting is silent.
  if (!FHintShowing) return;
  FHintShowing = false;
  FHintWindowText.clear();
  if (HintWindowHook) HintWindowHook(false, std::string(), FHintWindowPos);
}

// Returns true when a message was taken from the queue, even WM_QUIT or one that was swallowed.
// False means the queue was empty, which HandleMessage takes as the cue for Idle.
bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  bool handled = false;
  if (OnMessage) OnMessage(Msg, handled);
  if (handled) return true;
  if (Msg.message >= WM_KEYFIRST && Msg.message <= WM_KEYLAST && Msg.hwnd) {
    // Shortcuts and dialog keys come before the key message itself.
    HWND h = Msg.hwnd;
    // A key may be aimed at a window with no control of its own, so the search climbs to the
    // nearest parent that has one.
    TWinControl* c = nullptr;
    while (h && !(c = TWinControl::FindControl(h))) h = GetParent(h);
    if (c) {
      LRESULT r = 0;
      try {
        r = c->Perform(CN_BASE + Msg.message, Msg.wParam, Msg.lParam);
      } catch (...) {
        HandleException(c);
        // A failed key handler counts as having handled the key, so the message is not dispatched
        // as well.
        r = 1;
      }
      if (r != 0) return true;
    }
  }
  TranslateMessage(&Msg);
  DispatchMessage(&Msg);
  // Runs after the dispatch, so that a capture or window change made by the handler is already
  // taken into account.
  if (Msg.message >= WM_MOUSEFIRST && Msg.message <= WM_MOUSELAST) TrackMouse();
  return true;
}

// Empties the queue without calling Idle, so it does not wait for new messages. Exceptions from
// dispatched messages reach the caller.
void TApplication::ProcessMessages() {
  MSG msg;
  CheckSynchronize(0);
  while (ProcessMessage(msg)) {
  }
  CheckSynchronize(0);
}

void TApplication::Idle() {
  TrackMouse();
  // OnIdle sets this to false to be called again without waiting for a message.
  bool done = true;
  ++FIdleCount;
  try {
    if (OnIdle) OnIdle(this, done);
  } catch (...) {
    HandleException(this);
  }
  FreeDeviceContexts();
  // Work that just ran may have queued more or changed the state, so another pass is made before
  // sleeping.
  if (CheckSynchronize(0)) done = false;
  // After a quit no further message may come, so waiting could keep the loop from ending.
  if (done && !FTerminated) WaitMessage();
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle();
}

void TApplication::Run() {
  FRunning = true;
  if (FMainForm) FMainForm->SetVisible(true);
  if (LoopHandler) {
    LoopHandler();
    FRunning = false;
    return;
  }
  while (!FTerminated) {
    // Caught inside the loop, so one failing message is reported and the next is still handled.
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  }
  FRunning = false;
}

// ModalResult must be mrNone on entry, or the loop ends at once. A quit ends it too, possibly with
// mrNone as the result, and FTerminated stays set so that the loop in Run also stops. Exceptions
// are not caught here.
TModalResult TApplication::RunModalLoop(TCustomForm* Form) {
  while (Form->ModalResult == mrNone && !FTerminated) HandleMessage();
  return Form->ModalResult;
}

int32_t TApplication::ModalRequest(TModalRequest& Request) {
  // An installed handler takes over all requests. Without one, a form runs its own loop and a
  // message box is answered immediately.
  if (ModalHandler) return ModalHandler(Request);
  switch (Request.Kind) {
    case mkForm: return RunModalLoop(Request.Form);
    case mkMessageBox: return DefaultBoxAnswer(Request.Flags);
    default: return 0;
  }
}

int32_t TApplication::MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
  TModalRequest req;
  req.Kind = mkMessageBox;
  req.Text = Text;
  req.Caption = Caption;
  req.Flags = Flags;
  return ModalRequest(req);
}

void TApplication::ShowException(const Exception& E) {
  std::string msg = E.Message;
  // Adds a full stop when the last byte sorts above '.': "failed" becomes "failed.", while
  // "failed!" stays as it is. The cast makes bytes from 128 up, as in UTF-8 text, count as above.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  MessageBox(msg, Title, MB_OK | MB_ICONSTOP);
}

// Call only from within a catch block: the bare throw below rethrows the current exception to find
// its type, and with none active the program terminates.
void TApplication::HandleException(TObject* Sender) {
  // Asks the window holding the mouse capture to let go, so that it does not keep the mouse while
  // the error is reported.
  if (HWND cap = GetCapture()) SendMessage(cap, WM_CANCELMODE, 0, 0);
  auto report = [&](const Exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  };
  try {
    throw;
  } catch (const EAbort&) {
    // silent
  } catch (const Exception& e) {
    report(e);
  } catch (const std::exception& e) {
    report(Exception(e.what()));
  } catch (...) {
    report(Exception("Unknown exception"));
  }
}

// ---------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

TScreen::~TScreen() {
  for (auto& [n, h] : FCursors)
    if (n > 0) DestroyCursor(h);
  if (Screen == this) Screen = nullptr;
}

int32_t TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int32_t TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }
TRect TScreen::WorkAreaRect() const { return GetDesktopWorkArea(); }

TCustomForm* TScreen::Forms(int32_t Index) const {
  if (Index < 0 || Index >= FormCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FForms[Index];
}

void TScreen::AddForm(TCustomForm* Form) { FForms.push_back(Form); }

void TScreen::RemoveForm(TCustomForm* Form) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), Form), FForms.end());
  // The fields are cleared directly, so a form being removed gets no CM_DEACTIVATE and the change
  // events do not run.
  if (FActiveForm == Form) FActiveForm = nullptr;
  if (FActiveControl && GetParentForm(FActiveControl) == Form) FActiveControl = nullptr;
}

void TScreen::SetActiveForm(TCustomForm* Form) {
  if (Form == FActiveForm) return;
  TCustomForm* old = FActiveForm;
  FActiveForm = Form;
  if (old) old->Perform(CM_DEACTIVATE, 0, 0);
  // The CM_DEACTIVATE handler may activate another form. Going from A to B, if A's handler
  // activates C, the nested call has already told C, and B must not be activated on top of it.
  if (Form && FActiveForm == Form) Form->Perform(CM_ACTIVATE, 0, 0);
  if (OnActiveFormChange) OnActiveFormChange(this);
}

// Records the control and reports the change; it does not move the focus itself.
void TScreen::SetActiveControl(TWinControl* Control) {
  if (Control == FActiveControl) return;
  FActiveControl = Control;
  if (OnActiveControlChange) OnActiveControlChange(this);
}

void TScreen::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  ScreenCursorChanged(Value);
  if (Value != crDefault) {
    ::SetCursor(Cursors(Value));
  } else {
    // The control under the mouse chooses again.
    POINT p;
    GetCursorPos(&p);
    // Sends the message a mouse move over the client area would cause, so the cursor changes
    // without waiting for the mouse to move.
    if (HWND h = WindowFromPoint(p))
      SendMessage(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(int(HTCLIENT), int(WM_MOUSEMOVE)));
  }
}
