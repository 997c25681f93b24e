#pragma once
// Shared by the backend's sources: the Qt window mirroring one headless
// top-level window, and the backend's state.
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/winapi/WinUser.h"

class QEventLoop;
class QTimer;
class TCustomForm;
class TWinControl;
class TMessageDialog;
struct TModalRequest;
class TMainMenu;

namespace velmora_qt {

// Shows the client area of a headless window with its child windows laid
// over it, and turns Qt input into the window layer's input.
class ClientView : public QWidget {
 public:
  ClientView(HWND wnd, QWidget* parent);
  HWND Wnd;

 protected:
  void paintEvent(QPaintEvent*) override;
  // Blinks the caret of a custom-drawn window of this top-level window.
  void timerEvent(QTimerEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }
  // Files dragged from the desktop go to the window layer's drop target
  // under the cursor; elsewhere they are refused.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  POINT ToScreen(QPointF p) const;
  int WheelRemainder = 0;
  int CaretTimer = 0;
  QRect CaretPlace;  // where the caret was last shown (or would be), to redraw it
};

// The top-level Qt window of one headless top-level window: a menu bar when
// the form has a main menu, and the client view below it.
// A stock control shown as a Qt widget over its rectangle.
struct BoundWidget {
  TWinControl* Control;  // compared only, never followed: the handle's owner when made
  QPointer<QWidget> Widget;
};

class FormWindow : public QWidget {
 public:
  explicit FormWindow(HWND wnd);
  ~FormWindow() override;
  // The stock controls of the window shown as Qt widgets, by handle.
  std::map<HWND, BoundWidget> Widgets;
  HWND LastFocus = nullptr;
  HWND Wnd;
  ClientView* View;
  QMenuBar* Bar = nullptr;
  std::string MenuSignature;
  bool FixedSize = false;
  // Brings caption, placement and the menu bar up to date.
  void Sync();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  // The user maximised, minimised or restored the window.
  void changeEvent(QEvent* e) override;

 private:
  bool Syncing = false;
};

// Knows which menu items still exist: a Qt menu built from them may outlive
// them until the next pump rebuilds it.
class ItemWatch : public TComponent {
 public:
  ItemWatch() : TComponent(nullptr) {}
  ~ItemWatch() override;
  void Watch(TComponent* Item);
  bool Alive(TComponent* Item) const { return Live.count(Item) != 0; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::set<TComponent*> Live;
};

struct Backend {
  bool Running = false;
  std::thread Watcher;
  bool StopWatcher = false;  // guarded by the queue's lock
  std::atomic<bool> PumpPending{false};
  QTimer* TimerWake = nullptr;
  QObject* Context = nullptr;
  std::map<HWND, QPointer<FormWindow>> Windows;
  std::vector<QEventLoop*> ModalLoops;
  std::vector<TCustomForm*> ModalForms;
  QEventLoop* MainLoop = nullptr;
  int PumpDepth = 0;
  uint32_t ClipboardSeq = 0;
  bool SettingClipboard = false;
  // The system clipboard was read since the backend started, and the X
  // window of the other program that held it then (0 for none, or off X11).
  bool ClipboardRead = false;
  uint32_t ClipboardReadOwner = 0;
  ItemWatch* Items = nullptr;
  // The windows shown as Qt widgets: their painted pixels are not drawn.
  std::set<HWND> NativeWnds;
};
Backend& B();

// Reports the exception being handled through the application (its
// OnException or a message box), so none leaves through Qt's event loop.
void ReportException();
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    ReportException();
  }
}

// Rebuilds the menu bar of a window from the form's main menu.
void BuildMenuBar(FormWindow* w, TMainMenu* menu);
// The form owning a top-level window, or nullptr.
TCustomForm* FormOf(HWND wnd);
// Feeds a Qt key press or release to the window layer.
void FeedKey(QKeyEvent* e, bool down);
void SyncWindows();
// After the window that had the keyboard went away (a modal form, box or
// dialog closed): when the window system left no window of the program
// active, as it does without a window manager, the window the layer holds
// active takes the keyboard again, so that typed keys and shortcuts reach
// it and not the desktop.
void ReturnKeyboard();
// Makes, updates, places and removes the Qt widgets of a window's stock
// controls, and moves Qt's focus to the window layer's.
void SyncWidgets(FormWindow* w);
// Forgets the widgets of a window going away.
void DropWidgets(FormWindow* w);
bool HasNativeWidget(HWND h);
// Toolbars shown as Qt tool bars: the widget for a control, or nullptr when
// the control is no toolbar shown this way; and bringing one up to date.
QWidget* MakeToolBarWidget(TWinControl* c, QWidget* view);
void UpdateToolBarWidget(QWidget* w, TWinControl* c);
// Memos, list boxes, report-style list views and always-open combo boxes
// shown as Qt widgets: the widget for a control (nullptr when it is none of
// these or stays pixels), and bringing one up to date (false when the widget
// is not one of them).
QWidget* MakeListsWidget(TWinControl* c, QWidget* view);
bool UpdateListsWidget(QWidget* w, TWinControl* c);
// The framework's clipboard to the system's when it changed, and back when
// another program changed the system's. An owner that did not answer is
// asked again only with Again (the program asks for the clipboard).
void ClipboardToQt();
void ClipboardFromQt(bool Again = false);
// Reads the system clipboard when the framework's does not follow it yet:
// another program's content that no change signal brought.
void ClipboardCatchUp();
// The window a box or common dialog belongs to, so that it stays above it:
// the active window, else the modal form on top, else the main form.
QWidget* DialogOwner();
// The common dialogs and message dialogs on screen; answers as the modal gate does.
int32_t AnswerDialog(TModalRequest& r);
int32_t AnswerMessageDialog(TMessageDialog& d);

// Screen and window state. The desktop's size and work area follow Qt's
// primary screen (now and when it changes).
void FollowPrimaryScreen();
// The window layer's button for a Qt mouse button (false for the others).
bool ButtonOf(Qt::MouseButton b, InputButton& out);
// Schedules the repaint of what changed on a shown window (the window
// layer's screen hook).
void ScreenChanged(HWND top, const RECT& screenRect);
// The headless window takes the Qt window's client size and place (after Qt
// or the window manager sized a maximised window).
void MatchHeadlessToQt(FormWindow* w);

}  // namespace velmora_qt
