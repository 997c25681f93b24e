// The on-screen backend: Qt windows mirroring the headless top-level windows,
// Qt's event loop driving the message queue, and the modal gate answered by
// nested Qt loops, Qt menus and message boxes.
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QMenu>
#include <QMenuBar>
#include <cstring>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/qt/QtInternal.h"
#include "platform/qt/QtPrinters.h"
#include "platform/qt/QtToolBars.h"
#include "platform/vcl/BusyCursor.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Dialogs.h"
#include "platform/winapi/WinBase.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/winapi/UserInternal.h"

namespace velmora_qt {

// ---------------------------------------------------------------------------
// Waking Qt's loop when work reaches the queue

namespace qt_backend {


// The watcher sleeps on the queue's condition until a message is posted or
// the queue is woken, then asks the GUI thread for one pump; it waits again
// only once that pump has run, so it never spins.
void WatchQueue() {
  user::Queue& q = user::Q();
  Backend& b = B();
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(q.Lock);
      q.Cv.wait(lk, [&] { return b.StopWatcher || (!b.PumpPending && (!q.Messages.empty() || q.Wake)); });
      if (b.StopWatcher) return;
      q.Wake = false;
      b.PumpPending = true;
    }
    QMetaObject::invokeMethod(b.Context, [] { Pump(); }, Qt::QueuedConnection);
  }
}

void PumpDone() {
  user::Queue& q = user::Q();
  {
    std::lock_guard<std::mutex> lk(q.Lock);
    B().PumpPending = false;
  }
  q.Cv.notify_all();
}

// Arms the Qt timer for the earliest due window timer.
void ArmTimer() {
  Backend& b = B();
  if (!b.TimerWake) return;
  uint64_t next = UINT64_MAX;
  for (const user::Timer& t : user::S().Timers) next = std::min(next, t.Due);
  if (next == UINT64_MAX || IsManualClock()) {
    // A manual clock wakes the queue itself when it advances.
    b.TimerWake->stop();
    return;
  }
  uint64_t now = GetTickCount64();
  int wait = next <= now ? 0 : int(std::min<uint64_t>(next - now, 1u << 30));
  b.TimerWake->start(wait);
}

// ---------------------------------------------------------------------------
// The modal gate

int32_t AnswerMessageBox(TModalRequest& r) {
  QMessageBox box(DialogOwner());
  box.setWindowTitle(QString::fromStdString(r.Caption));
  box.setText(QString::fromStdString(r.Text));
  UINT icon = r.Flags & 0xF0u;
  box.setIcon(icon == MB_ICONHAND ? QMessageBox::Critical
              : icon == MB_ICONQUESTION ? QMessageBox::Question
              : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
              : icon == MB_ICONASTERISK ? QMessageBox::Information
                                        : QMessageBox::NoIcon);
  struct Btn { int Id; QMessageBox::StandardButton Std; };
  std::vector<Btn> buttons;
  switch (r.Flags & 0x0Fu) {
    case MB_OKCANCEL: buttons = {{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}};
      break;
    case MB_YESNO: buttons = {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}}; break;
    default: buttons = {{IDOK, QMessageBox::Ok}}; break;
  }
  std::map<QAbstractButton*, int> ids;
  size_t def = (r.Flags & 0xF00u) == MB_DEFBUTTON2 ? 1 : (r.Flags & 0xF00u) == MB_DEFBUTTON3 ? 2 : 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    QPushButton* btn = box.addButton(buttons[i].Std);
    ids[btn] = buttons[i].Id;
    if (i == def) box.setDefaultButton(btn);
  }
  // Closing the box without a button answers Cancel where there is one.
  bool hasCancel = false;
  for (const Btn& x : buttons) hasCancel |= x.Id == IDCANCEL;
  box.exec();
  auto it = ids.find(box.clickedButton());
  if (it != ids.end()) return it->second;
  return hasCancel ? IDCANCEL : buttons.front().Id;
}

// Popup menus are Qt menus built from the framework's items.
int32_t AnswerPopup(TModalRequest& r) { return ChoosePopupItem(r); }

int32_t AnswerForm(TModalRequest& r) {
  TCustomForm* form = r.Form;
  Pump();
  // The form's own handlers set its result while this loop runs; each pump
  // checks it and ends the loop. A handler may take the result back while
  // a box of its own is up (OK pressed, then No to a question, or an error
  // shown): a pump in the box's loop has ended this loop by then, and the
  // form goes on.
  while (form->ModalResult == mrNone && !Application->Terminated()) {
    QEventLoop loop;
    B().ModalLoops.push_back(&loop);
    B().ModalForms.push_back(form);
    loop.exec();
    B().ModalLoops.pop_back();
    B().ModalForms.pop_back();
  }
  return form->ModalResult;
}

int32_t ModalHandler(TModalRequest& r) {
  int32_t answer = 0;
  switch (r.Kind) {
    // A modal form gives the keyboard back when its window goes (SyncWindows).
    case mkForm: return AnswerForm(r);
    case mkPopupMenu: return AnswerPopup(r);
    case mkMessageBox:
      if (auto* d = dynamic_cast<TMessageDialog*>(r.Dialog))
        answer = AnswerMessageDialog(*d);
      else
        answer = AnswerMessageBox(r);
      break;
    case mkDialog: answer = AnswerDialog(r); break;
  }
  // The box or dialog closed: the window under it takes the keyboard again.
  ReturnKeyboard();
  return answer;
}

}  // namespace qt_backend

Backend& B() {
  static Backend b;
  return b;
}

void ReportException() {
  try {
    if (Application) {
      Application->HandleException(Application);
      return;
    }
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
}

QWidget* DialogOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // No window is active yet at start-up (a file named on the command line
  // that cannot be opened), nor ever on a display without a window manager:
  // a box without an owner could then open behind the form it blocks. The
  // forms shown before the box are put on screen first: a box asked for
  // while the main form is first shown comes before Qt has its window.
  SyncWindows();
  std::vector<TCustomForm*> forms(B().ModalForms.rbegin(), B().ModalForms.rend());
  if (Application) forms.push_back(Application->MainForm());
  for (TCustomForm* form : forms) {
    if (!form || !form->HandleAllocated()) continue;
    auto* widget = static_cast<QWidget*>(WindowWidget(form->Handle()));
    if (widget && widget->isVisible()) return widget;
  }
  return nullptr;
}

namespace qt_backend {
void PumpOnce();
void RunMainLoop();
}

namespace qt_windows {
Qt::CursorShape ShapeOf(HCURSOR c);
}

namespace qt_backend {
// The application-wide cursor (the hourglass while the program works) as
// Qt's override cursor: Qt sets it on every window at once, with no turn of
// the event loop, which does not run while the work does.

// Where each change of the override cursor is written, one line each.
std::string& CursorReportPath() {
  static std::string path;
  return path;
}

// Appends the override cursor now to the report: Qt's name of its shape
// ("WaitCursor"), or "none".
void ReportOverride() {
  const std::string& path = CursorReportPath();
  if (path.empty()) return;
  std::string line = "none";
  if (const QCursor* c = QGuiApplication::overrideCursor()) {
    const char* key = QMetaEnum::fromType<Qt::CursorShape>().valueToKey(c->shape());
    line = key ? key : std::to_string(int(c->shape()));
  }
  if (std::FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void ShowScreenCursor(TCursor Cursor) {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  if (Cursor != crDefault && Screen)
    QGuiApplication::setOverrideCursor(QCursor(qt_windows::ShapeOf(Screen->Cursors(Cursor))));
  ReportOverride();
}
}  // namespace qt_backend

void ReportOverrideCursor(const std::string& Path) { qt_backend::CursorReportPath() = Path; }

void Pump() { Guarded(qt_backend::PumpOnce); }

void qt_backend::PumpOnce() {
  Backend& b = B();
  if (!b.Running || !Application) return;
  user::Queue& q = user::Q();
  // Clear the request first: work posted while this pump runs (or while a
  // modal loop nested in it runs) asks for the next one.
  qt_backend::PumpDone();
  Application->ProcessMessages();
  if (!Application->Terminated()) {
    // One idle turn (mouse tracking for enter/leave, OnIdle): the wake flag
    // set here keeps the idle wait from blocking, and the pending flag keeps
    // the watcher from taking it.
    {
      std::lock_guard<std::mutex> lk(q.Lock);
      b.PumpPending = true;
      q.Wake = true;
    }
    Application->HandleMessage();
    {
      std::lock_guard<std::mutex> lk(q.Lock);
      q.Wake = false;
    }
    qt_backend::PumpDone();
  }
  if (Application->Terminated()) {
    for (QEventLoop* loop : b.ModalLoops) loop->quit();
    if (b.MainLoop) b.MainLoop->quit();
  } else if (!b.ModalForms.empty() && b.ModalForms.back()->ModalResult != mrNone) {
    b.ModalLoops.back()->quit();
  }
  SyncWindows();
  ClipboardToQt();
  qt_backend::ArmTimer();
}

bool BackendRunning() { return B().Running; }

ItemWatch::~ItemWatch() {
  for (TComponent* c : Live) c->RemoveFreeNotification(this);
}

void ItemWatch::Watch(TComponent* Item) {
  if (Live.insert(Item).second) Item->FreeNotification(this);
}

void ItemWatch::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove) Live.erase(AComponent);
}

std::string DisplayProblem() {
  // Qt ends the process when its platform cannot connect, so the common
  // cases are caught here first: nothing named, or a local display whose
  // socket is not there.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return std::string();
  QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (!wayland.isEmpty()) {
    QString path = wayland.startsWith('/') ? wayland : qEnvironmentVariable("XDG_RUNTIME_DIR") + "/" + wayland;
    if (QFileInfo::exists(path)) return std::string();
  }
  QString x = qEnvironmentVariable("DISPLAY");
  if (!x.isEmpty()) {
    // ":N" or ":N.S" is the local server's socket; other forms go over the network.
    static const QRegularExpression local(QStringLiteral("^:(\\d+)(\\.\\d+)?$"));
    QRegularExpressionMatch m = local.match(x);
    if (!m.hasMatch() || QFileInfo::exists("/tmp/.X11-unix/X" + m.captured(1))) return std::string();
    return "No display: the X server of DISPLAY=" + x.toStdString() + " is not running.";
  }
  if (!wayland.isEmpty()) return "No display: the Wayland socket " + wayland.toStdString() + " is not there.";
  return "No display: set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen to run without a screen.";
}

bool StartBackend(int& argc, char** argv, std::string& Error) {
  Backend& b = B();
  if (b.Running) return true;
  if (!QApplication::instance()) {
    Error = DisplayProblem();
    if (!Error.empty()) return false;
    new QApplication(argc, argv);
    if (QGuiApplication::screens().isEmpty()) {
      Error = "No display: the window system has no screen.";
      return false;
    }
  }
  CreateApplication();
  b.Context = new QObject();
  b.Items = new ItemWatch();
  b.TimerWake = new QTimer(b.Context);
  b.TimerWake->setSingleShot(true);
  QObject::connect(b.TimerWake, &QTimer::timeout, b.Context, [] { Pump(); });
  Application->ModalHandler = qt_backend::ModalHandler;
  Application->LoopHandler = qt_backend::RunMainLoop;
  // The hint window is Qt's tooltip.
  Application->HintWindowHook = [](bool show, const std::string& text, TPoint pos) {
    if (show)
      QToolTip::showText(QPoint(pos.X, pos.Y), QString::fromStdString(text));
    else
      QToolTip::hideText();
  };
  const char* report = std::getenv("VELMORA_CURSOR_REPORT");
  if (report && *report && qt_backend::CursorReportPath().empty()) ReportOverrideCursor(report);
  SetScreenCursorHook(qt_backend::ShowScreenCursor);
  qt_backend::ShowScreenCursor(Screen->Cursor());
  RegisterSystemPrinters();
  FollowPrimaryScreen();
  SetScreenChangeHook(ScreenChanged);
  SetMessageBeepHook([](UINT) { QApplication::beep(); });
  b.ClipboardSeq = GetClipboardSequenceNumber();
  b.ClipboardRead = false;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, b.Context, [] { Guarded([] { ClipboardFromQt(); }); });
  SetClipboardRefreshHook([](bool Again) {
    if (Again)
      ClipboardFromQt(true);
    else
      ClipboardCatchUp();
  });
  b.Running = true;
  {
    std::lock_guard<std::mutex> lk(user::Q().Lock);
    b.StopWatcher = false;
    b.PumpPending = false;
  }
  b.Watcher = std::thread(qt_backend::WatchQueue);
  return true;
}

void StopBackend() {
  Backend& b = B();
  if (!b.Running) return;
  {
    std::lock_guard<std::mutex> lk(user::Q().Lock);
    b.StopWatcher = true;
  }
  user::Q().Cv.notify_all();
  b.Watcher.join();
  b.Running = false;
  SetScreenChangeHook(nullptr);
  SetMessageBeepHook(nullptr);
  SetClipboardRefreshHook(nullptr);
  for (auto& [wnd, w] : b.Windows)
    if (w) delete w.data();
  b.Windows.clear();
  delete b.Context;
  b.Context = nullptr;
  delete b.Items;
  b.Items = nullptr;
  b.TimerWake = nullptr;
  if (Application) {
    Application->ModalHandler = nullptr;
    Application->LoopHandler = nullptr;
    Application->HintWindowHook = nullptr;
  }
  SetScreenCursorHook(nullptr);
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  qt_backend::ReportOverride();
  // Queued pumps of the stopped backend find it stopped and do nothing.
  QCoreApplication::processEvents();
}

namespace qt_backend {
// The application's main loop on screen: Qt's loop, which pumps the queue
// whenever work arrives, until the application is terminated.
void RunMainLoop() {
  Backend& b = B();
  Pump();
  if (Application->Terminated() || !b.Running) return;
  QEventLoop loop;
  b.MainLoop = &loop;
  loop.exec();
  b.MainLoop = nullptr;
}
}  // namespace qt_backend

int RunApplication() {
  if (!B().Running || !Application) return 1;
  Application->Run();
  return 0;
}

bool StartOrExplain(int& argc, char** argv) {
  std::string error;
  if (StartBackend(argc, argv, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

void AddWindowIcon(int32_t Width, int32_t Height, const std::vector<uint32_t>& Pixels) {
  if (!QApplication::instance() || Width <= 0 || Height <= 0) return;
  if (Pixels.size() < size_t(Width) * size_t(Height)) return;
  // A TIcon pixel is 0xAARRGGBB, the layout of Qt's 32-bit ARGB image.
  QImage image(Width, Height, QImage::Format_ARGB32);
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(image.scanLine(y), &Pixels[size_t(y) * size_t(Width)], size_t(Width) * 4);
  QIcon icon = QApplication::windowIcon();
  icon.addPixmap(QPixmap::fromImage(image));
  QApplication::setWindowIcon(icon);
}

std::vector<std::pair<int32_t, int32_t>> WindowIconSizes() {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  if (!QApplication::instance()) return sizes;
  for (const QSize& s : QApplication::windowIcon().availableSizes()) sizes.emplace_back(s.width(), s.height());
  return sizes;
}

void* WindowWidget(HWND Wnd) {
  auto it = B().Windows.find(Wnd);
  return it == B().Windows.end() ? nullptr : static_cast<QWidget*>(it->second.data());
}

void* ClientWidget(HWND Wnd) {
  auto it = B().Windows.find(Wnd);
  return it == B().Windows.end() || !it->second ? nullptr : static_cast<QWidget*>(it->second->View);
}

}  // namespace velmora_qt
