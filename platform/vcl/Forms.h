#pragma once
// Forms, the application object with its message loop and modal gate, and
// the screen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Menus.h"

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = TSet<TFormStateItem>;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TShortCutEvent = std::function<void(TMessage& Msg, bool& Handled)>;

class TCustomForm : public TScrollingWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Visibility and modality
  void Show();
  // Shows the form modally through the application's modal gate and
  // returns its ModalResult. Raises EInvalidOperation for a visible or
  // disabled form.
  virtual TModalResult ShowModal();
  void Close();
  bool CloseQuery();
  // Frees the form once the queue reaches the request (safe from its own
  // event handlers).
  void Release();
  TModalResult ModalResult = mrNone;
  TFormState FormState;

  // Appearance and placement
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons Value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState Value);
  bool KeyPreview = false;
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* Value);
  bool Active() const { return FActive; }

  // Focus
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);
  void FocusControl(TWinControl* Control);
  // Called when a control of this form received the focus.
  bool SetFocusedControl(TWinControl* Control);
  TWinControl* FocusedControl() const { return FFocusedControl; }
  void DefocusControl(TWinControl* Control, bool Removing);

  // Menu shortcuts of the form: OnShortCut, then the main menu.
  virtual bool IsShortCut(TMessage& Message);

  // Runs OnCreate once; CreateForm calls it after the constructor. Code
  // that creates a form with new calls it once its handlers are set.
  virtual void AfterConstruction();
  // Runs OnDestroy once; called before the form is freed.
  virtual void BeforeDestruction();

  void SetVisible(bool Value) override;
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  TCanvas* Canvas() const { return FCanvas.get(); }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnHide;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;

 protected:
  friend class TApplication;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void PaintWindow(HDC DC) override;
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  virtual void Activate();
  virtual void Deactivate();
  virtual void Paint();
  void CloseModal();
  void SetWindowFocus();
  void PlaceOnScreen();

 private:
  TPosition FPosition = poDesigned;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TFormStyle FFormStyle = fsNormal;
  TWindowState FWindowState = wsNormal;
  TMainMenu* FMenu = nullptr;
  TWinControl* FActiveControl = nullptr;
  TWinControl* FFocusedControl = nullptr;
  bool FActive = false;
  bool FPlaced = false;
  bool FCreated = false;
  bool FDestroyed = false;
  std::unique_ptr<TControlCanvas> FCanvas;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// ---------------------------------------------------------------------------
// The modal gate. ShowModal, message boxes, popup menus and the common
// dialogs all ask it. On screen it runs a nested loop; tests install a
// handler that fills in the form or dialog and returns the answer.

enum TModalKind { mkForm, mkMessageBox, mkDialog, mkPopupMenu };

struct TModalRequest {
  TModalKind Kind = mkForm;
  TCustomForm* Form = nullptr;   // mkForm
  std::string Text;              // mkMessageBox
  std::string Caption;           // mkMessageBox
  uint32_t Flags = 0;            // mkMessageBox: MB_ flags
  TComponent* Dialog = nullptr;  // mkDialog: the common dialog
  TPopupMenu* Menu = nullptr;    // mkPopupMenu
  TPoint Pos;                    // mkPopupMenu: screen point
  // mkPopupMenu: the handler sets the chosen item (or leaves nullptr).
  TMenuItem* ChosenItem = nullptr;
};

// Returns the answer: a modal result, a message-box button id, or for a
// dialog nonzero when the user accepted it.
using TModalHandler = std::function<int32_t(TModalRequest& Request)>;

// The button id a message box of the MB_ Flags gives when its default
// button is pressed (what happens with no modal handler installed).
int32_t DefaultBoxAnswer(uint32_t Flags);

// ---------------------------------------------------------------------------

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TMessageEvent = std::function<void(MSG& Msg, bool& Handled)>;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  void Initialize();
  // Creates a form of class T owned by the application; the first form
  // created this way becomes MainForm. Reference receives the instance
  // before the form's OnCreate runs.
  template <class T>
  void CreateForm(T*& Reference) {
    T* form = new T(this);
    Reference = form;
    if (!FMainForm) FMainForm = form;
    form->AfterConstruction();
  }
  // Shows the main form and runs the message loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every queued message, then returns.
  void ProcessMessages();
  // Handles one message, or idles (OnIdle once) and waits when none is queued.
  void HandleMessage();
  // Runs the modal loop of a form until its ModalResult is set (what the
  // on-screen modal handler does).
  TModalResult RunModalLoop(TCustomForm* Form);
  // Asks the modal handler (or the default behaviour when none is installed).
  int32_t ModalRequest(TModalRequest& Request);
  TModalHandler ModalHandler;
  // Runs the main loop in place of the application's own: the on-screen
  // backend runs its toolkit's loop, which drives the message queue. It
  // returns once the application is terminated.
  std::function<void()> LoopHandler;

  // Exceptions
  void HandleException(TObject* Sender);
  // The default handler: the exception's message in a message box (EAbort shows nothing).
  void ShowException(const Exception& E);
  TExceptionEvent OnException;

  int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags = MB_OK);

  TCustomForm* MainForm() const { return FMainForm; }
  HWND Handle();
  std::string Title;
  std::string ExeName() const;
  // Hints
  TColor HintColor = clInfoBk;
  int32_t HintPause = 500;
  int32_t HintHidePause = 2500;
  bool ShowHint = true;
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  TNotifyEvent OnHint;
  // The hint window: the short hint of the control under the mouse shows
  // HintPause ms after the mouse came to it, below the pointer, and hides
  // after HintHidePause ms or when the mouse moves to another control.
  bool HintShowing() const { return FHintShowing; }
  const std::string& HintWindowText() const { return FHintWindowText; }
  TPoint HintWindowPos() const { return FHintWindowPos; }
  void CancelHint();
  // Told whenever the hint window shows (true) or hides; the on-screen
  // backend shows a tooltip.
  std::function<void(bool Show, const std::string& Text, TPoint ScreenPos)> HintWindowHook;
  // Shows help topic Context: OnHelp decides (the program has no help
  // viewer of its own); false when nothing showed it.
  bool HelpContext(int32_t Context);
  std::function<bool(uint16_t Command, intptr_t Data)> OnHelp;
  TIdleEvent OnIdle;
  TMessageEvent OnMessage;
  // How many times OnIdle has run (each time the queue ran empty).
  int32_t IdleCount() const { return FIdleCount; }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TCustomForm;
  bool ProcessMessage(MSG& Msg);
  void Idle();
  void TrackMouse();
  void HintTimerFired();
  void StartHintFor(TControl* Control);
  TCustomForm* FMainForm = nullptr;
  TTimer* FHintTimer = nullptr;
  TControl* FHintControl = nullptr;
  bool FHintShowing = false;
  std::string FHintWindowText;
  TPoint FHintWindowPos;
  bool FTerminated = false;
  bool FRunning = false;
  std::string FHint;
  TControl* FMouseControl = nullptr;
  HWND FHandle{};
  int32_t FIdleCount = 0;
};

// ---------------------------------------------------------------------------

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;
  int32_t Width() const;
  int32_t Height() const;
  int32_t PixelsPerInch = 96;
  TRect WorkAreaRect() const;
  int32_t WorkAreaWidth() const { return WorkAreaRect().Width(); }
  int32_t WorkAreaHeight() const { return WorkAreaRect().Height(); }
  int32_t DesktopWidth() const { return Width(); }
  int32_t DesktopHeight() const { return Height(); }

  // The cursor shown over the whole application; crDefault lets each
  // control choose.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  HCURSOR Cursors(int32_t Index);
  void SetCursors(int32_t Index, HCURSOR Handle);

  int32_t FormCount() const { return int32_t(FForms.size()); }
  TCustomForm* Forms(int32_t Index) const;
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const { return FActiveControl; }
  // Font family names known to fontconfig, sorted.
  TStrings* Fonts();
  TNotifyEvent OnActiveFormChange;
  TNotifyEvent OnActiveControlChange;

 private:
  friend class TCustomForm;
  friend class TWinControl;
  void AddForm(TCustomForm* Form);
  void RemoveForm(TCustomForm* Form);
  void SetActiveForm(TCustomForm* Form);
  void SetActiveControl(TWinControl* Control);
  std::vector<TCustomForm*> FForms;
  TCustomForm* FActiveForm = nullptr;
  TWinControl* FActiveControl = nullptr;
  TCursor FCursor = crDefault;
  std::vector<std::pair<int32_t, HCURSOR>> FCursors;
  std::unique_ptr<TStrings> FFonts;
};

extern TApplication* Application;
extern TScreen* Screen;

// Creates the global Application and Screen (once); CreateApplication runs
// at first use of either from framework code as well.
void CreateApplication();
// Frees every form and the global objects and resets the window layer and
// the queue (tests call it between cases).
void DestroyApplication();

// The form's window placement helpers
std::string GetShortHint(const std::string& Hint);
std::string GetLongHint(const std::string& Hint);
