// The Qt windows mirroring the headless top-level windows: composed pixels,
// placement, caption, menu bar, and the user's input fed back.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QPaintEvent>
#include <QThread>
#include <QTimerEvent>
#include <QWheelEvent>
#include <set>

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtInternal.h"
#include "platform/qt/QtToolBars.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/winapi/ShellAPI.h"
#include "platform/winapi/UserInternal.h"

namespace velmora_qt {

namespace qt_windows {

POINT ClientOrigin(HWND h) {
  POINT p(0, 0);
  ClientToScreen(h, &p);
  return p;
}

// Draws a window's painted buffer and then its visible children (bottom
// first), each clipped to its parent's client area. Origin is the screen
// point drawn at (0, 0).
void DrawWindow(QPainter& p, HWND h, POINT origin) {
  // A control shown as a Qt widget draws itself on top; its child windows
  // are still drawn, for a widget that leaves holes over them.
  int w = 0, hh = 0;
  const uint32_t* px = HasNativeWidget(h) ? nullptr : GetWindowPixels(h, &w, &hh);
  RECT wr;
  GetWindowRect(h, &wr);
  if (px && w > 0 && hh > 0) {
    QImage src(reinterpret_cast<const uchar*>(px), w, hh, w * 4, QImage::Format_RGB32);
    p.drawImage(QPoint(wr.Left - origin.X, wr.Top - origin.Y), src);
  }
  std::vector<HWND> kids(1024);
  int n = GetChildWindows(h, kids.data(), int(kids.size()));
  if (n <= 0) return;
  n = std::min<int>(n, int(kids.size()));
  POINT c = ClientOrigin(h);
  RECT cr;
  GetClientRect(h, &cr);
  p.save();
  p.setClipRect(QRect(c.X - origin.X, c.Y - origin.Y, cr.Right - cr.Left, cr.Bottom - cr.Top), Qt::IntersectClip);
  for (int i = n - 1; i >= 0; --i)
    if (IsWindowVisible(kids[i])) DrawWindow(p, kids[i], origin);
  p.restore();
}

// Half a blink of the caret, in milliseconds of the application clock.
constexpr uint64_t kCaretBlink = 530;

// The recorded caret in the client coordinates of top-level window Top,
// when it belongs to a custom-drawn window inside it, is shown and is in the
// visible half of its blink.
bool CaretShownIn(HWND Top, QRect& R) {
  const CaretInfo c = GetCaretInfo();
  if (!c.Owner || !c.Visible || (c.Owner != Top && !IsChild(Top, c.Owner)) || HasNativeWidget(c.Owner)) return false;
  if (!IsWindowVisible(c.Owner) || (GetTickCount64() / kCaretBlink) % 2 != 0) return false;
  POINT at = c.Pos;
  ClientToScreen(c.Owner, &at);
  const POINT o = ClientOrigin(Top);
  R = QRect(at.X - o.X, at.Y - o.Y, c.Width, c.Height);
  return true;
}

struct KeyMap {
  int Qt;
  WORD Vk;
};
const KeyMap kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},        {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},       {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},    {Qt::Key_PageDown, VK_NEXT},  {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},       {Qt::Key_Left, VK_LEFT},      {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},     {Qt::Key_Down, VK_DOWN},      {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},   {Qt::Key_Help, VK_HELP},      {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
};

WORD VkOf(const QKeyEvent* e) {
  int k = e->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return WORD('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return WORD('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return WORD(VK_F1 + (k - Qt::Key_F1));
  for (const KeyMap& m : kKeys)
    if (m.Qt == k) return m.Vk;
  return 0;
}

// Whether the window layer makes the key's character itself from the key
// message (letters, unshifted digits and the control characters).
bool LayerMakesChar(WORD vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return true;
  if (vk >= '0' && vk <= '9') return !shift;
  return vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB;
}

Qt::CursorShape ShapeOf(HCURSOR c) {
  struct Std {
    int Id;
    Qt::CursorShape Shape;
  };
  static const Std kStd[] = {
      {IDC_ARROW, Qt::ArrowCursor},        {IDC_IBEAM, Qt::IBeamCursor},        {IDC_WAIT, Qt::WaitCursor},
      {IDC_CROSS, Qt::CrossCursor},        {IDC_UPARROW, Qt::UpArrowCursor},    {IDC_SIZE, Qt::SizeAllCursor},
      {IDC_SIZENWSE, Qt::SizeFDiagCursor}, {IDC_SIZENESW, Qt::SizeBDiagCursor}, {IDC_SIZEWE, Qt::SizeHorCursor},
      {IDC_SIZENS, Qt::SizeVerCursor},     {IDC_SIZEALL, Qt::SizeAllCursor},    {IDC_NO, Qt::ForbiddenCursor},
      {IDC_HAND, Qt::PointingHandCursor},  {IDC_APPSTARTING, Qt::BusyCursor},   {IDC_HELP, Qt::WhatsThisCursor},
  };
  for (const Std& s : kStd)
    if (LoadCursor(nullptr, s.Id) == c) return s.Shape;
  return Qt::ArrowCursor;
}

}  // namespace qt_windows

using namespace qt_windows;

// ---------------------------------------------------------------------------

ClientView::ClientView(HWND wnd, QWidget* parent) : QWidget(parent), Wnd(wnd) {
  setMouseTracking(true);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientView::paintEvent(QPaintEvent* e) {
  // Only the part Qt asks for: the painter is clipped to it.
  QPainter p(this);
  p.fillRect(e->rect(), palette().window());
  DrawWindow(p, Wnd, ClientOrigin(Wnd));
  // The caret inverts what lies under it, as the system's does.
  QRect caret;
  if (CaretShownIn(Wnd, caret)) {
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(caret, Qt::white);
  }
  if (!CaretTimer) CaretTimer = startTimer(int(kCaretBlink / 2));
}

void ClientView::timerEvent(QTimerEvent* e) {
  if (e->timerId() != CaretTimer) return QWidget::timerEvent(e);
  // The place it blinks at now and the place it was shown at last.
  QRect now;
  const bool shown = CaretShownIn(Wnd, now);
  if (!CaretPlace.isEmpty()) update(CaretPlace);
  if (shown || !now.isEmpty()) update(now);
  CaretPlace = now;
  if (!shown) {
    const CaretInfo c = GetCaretInfo();
    if (c.Owner && c.Visible && (c.Owner == Wnd || IsChild(Wnd, c.Owner))) {
      POINT at = c.Pos;
      ClientToScreen(c.Owner, &at);
      const POINT o = ClientOrigin(Wnd);
      CaretPlace = QRect(at.X - o.X, at.Y - o.Y, c.Width, c.Height);
    }
  }
}

void ScreenChanged(HWND top, const RECT& r) {
  // The window layer belongs to the GUI thread; so do Qt's widgets.
  if (QThread::currentThread() != qApp->thread()) return;
  auto it = B().Windows.find(top);
  if (it == B().Windows.end() || !it->second) return;
  POINT c = ClientOrigin(top);
  const QRect changed(r.Left - c.X, r.Top - c.Y, r.Right - r.Left, r.Bottom - r.Top);
  if (Screen && Screen->Cursor() == crHourGlass) {
    // Under the hourglass the program works without giving Qt's loop a
    // turn: what it draws meanwhile (a progress text) is shown at once.
    SyncWidgets(it->second);
    it->second->View->repaint(changed);
    return;
  }
  it->second->View->update(changed);
}

POINT ClientView::ToScreen(QPointF pos) const {
  POINT c = ClientOrigin(Wnd);
  return POINT(c.X + int(std::floor(pos.x())), c.Y + int(std::floor(pos.y())));
}

bool ButtonOf(Qt::MouseButton b, InputButton& out) {
  switch (b) {
    case Qt::LeftButton: out = InputButton::Left; return true;
    case Qt::RightButton: out = InputButton::Right; return true;
    case Qt::MiddleButton: out = InputButton::Middle; return true;
    default: return false;
  }
}

namespace qt_windows {
// After input: handle what it queued and show the cursor the window layer chose.
void AfterInput(QWidget* w) {
  Pump();
  if (w) w->setCursor(ShapeOf(GetCursor()));
}
}  // namespace qt_windows

void ClientView::mouseMoveEvent(QMouseEvent* e) {
  POINT s = ToScreen(e->position());
  Guarded([&] { InputMouseMove(s.X, s.Y); });
  AfterInput(this);
}

void ClientView::mousePressEvent(QMouseEvent* e) {
  InputButton b;
  if (!ButtonOf(e->button(), b)) return;
  POINT s = ToScreen(e->position());
  Guarded([&] {
    InputMouseMove(s.X, s.Y);
    InputMouseButton(b, true, s.X, s.Y);
  });
  AfterInput(this);
}

void ClientView::mouseDoubleClickEvent(QMouseEvent* e) {
  // The window layer tells double clicks from the timing of the presses.
  mousePressEvent(e);
}

void ClientView::mouseReleaseEvent(QMouseEvent* e) {
  InputButton b;
  if (!ButtonOf(e->button(), b)) return;
  POINT s = ToScreen(e->position());
  Guarded([&] { InputMouseButton(b, false, s.X, s.Y); });
  AfterInput(this);
}

void ClientView::wheelEvent(QWheelEvent* e) {
  // Whole notches of 120; finer high-resolution steps add up until they make one.
  WheelRemainder += e->angleDelta().y();
  POINT s = ToScreen(e->position());
  while (WheelRemainder >= 120 || WheelRemainder <= -120) {
    int d = WheelRemainder > 0 ? 120 : -120;
    WheelRemainder -= d;
    Guarded([&] { InputMouseWheel(d, s.X, s.Y); });
  }
  e->accept();
  AfterInput(this);
}

// Brings the layer's modifier keys in line with Qt's: a modifier pressed or
// released while another window had the keyboard (or synthetic input that
// carries only the modifier flags) would otherwise stay out of step.
void SyncModifiers(Qt::KeyboardModifiers mods, WORD except) {
  const std::pair<Qt::KeyboardModifier, WORD> kMods[] = {
      {Qt::ShiftModifier, VK_SHIFT}, {Qt::ControlModifier, VK_CONTROL}, {Qt::AltModifier, VK_MENU}};
  for (const auto& [mod, vk] : kMods) {
    if (vk == except) continue;
    bool want = mods & mod;
    bool is = GetAsyncKeyState(vk) & 0x8000;
    if (want != is) InputKey(vk, want);
  }
}

void FeedKey(QKeyEvent* e, bool down) {
  WORD vk = VkOf(e);
  Qt::KeyboardModifiers mods = e->modifiers();
  // A letter's case comes from its text (caps lock, or input that carries
  // the character without the Shift flag): the layer makes the character
  // from the key and the Shift state.
  QString text = e->text();
  if (vk >= 'A' && vk <= 'Z' && text.size() == 1 && text[0].isLetter() && !(mods & Qt::ControlModifier))
    mods.setFlag(Qt::ShiftModifier, text[0].isUpper());
  SyncModifiers(mods, vk);
  if (vk) InputKey(vk, down);
  if (!down) return;
  if (mods & (Qt::ControlModifier | Qt::AltModifier)) return;
  if (vk && LayerMakesChar(vk, mods & Qt::ShiftModifier)) return;
  for (char32_t ch : text.toUcs4())
    if (ch >= 0x20 && ch != 0x7F) InputChar(ch);
}

void ClientView::keyPressEvent(QKeyEvent* e) {
  Guarded([&] { FeedKey(e, true); });
  AfterInput(this);
}

void ClientView::keyReleaseEvent(QKeyEvent* e) {
  Guarded([&] { FeedKey(e, false); });
  AfterInput(this);
}

namespace qt_windows {

// The local files a drag carries (none: it is no file drop).
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> names;
  if (!data || !data->hasUrls()) return names;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) names.push_back(u.toLocalFile().toStdString());
  return names;
}

}  // namespace qt_windows

void ClientView::dragEnterEvent(QDragEnterEvent* e) {
  const POINT s = ToScreen(e->position());
  if (!DroppedFiles(e->mimeData()).empty() && DropTargetAt(s.X, s.Y))
    e->acceptProposedAction();
  else
    e->ignore();
}

void ClientView::dragMoveEvent(QDragMoveEvent* e) {
  const POINT s = ToScreen(e->position());
  if (DropTargetAt(s.X, s.Y))
    e->acceptProposedAction();
  else
    e->ignore();
}

void ClientView::dropEvent(QDropEvent* e) {
  const POINT s = ToScreen(e->position());
  const std::vector<std::string> names = DroppedFiles(e->mimeData());
  HWND target = nullptr;
  Guarded([&] { target = InputDropFiles(s.X, s.Y, names); });
  if (target)
    e->acceptProposedAction();
  else
    e->ignore();
  AfterInput(this);
}

void ClientView::leaveEvent(QEvent*) {
  // The pointer left every window: the next idle turn sends the leave.
  if (!GetCapture()) Guarded([] { InputMouseMove(-32000, -32000); });
  AfterInput(nullptr);
}

// ---------------------------------------------------------------------------

FormWindow::FormWindow(HWND wnd) : QWidget(nullptr), Wnd(wnd) {
  View = new ClientView(wnd, this);
  DWORD style = DWORD(GetWindowLong(wnd, GWL_STYLE));
  setAttribute(Qt::WA_DeleteOnClose, false);
  TCustomForm* form = FormOf(wnd);
  if (!form) {
    // Drop-down lists, hints and other captionless popups of the controls.
    if (!(style & WS_CAPTION)) setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    return;
  }
  // The form's border style and border icons as window flags.
  Qt::WindowFlags flags = Qt::Window;
  switch (form->BorderStyle()) {
    case bsNone: flags |= Qt::FramelessWindowHint; break;
    case bsDialog: flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    default: {
      flags |= Qt::WindowTitleHint;
      TBorderIcons icons = form->BorderIcons();
      if (icons.Contains(biSystemMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (icons.Contains(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
      if (icons.Contains(biMaximize) && form->BorderStyle() == bsSizeable) flags |= Qt::WindowMaximizeButtonHint;
      if (icons.Contains(biHelp)) flags |= Qt::WindowContextHelpButtonHint;
    }
  }
  if (form->FormStyle() == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  // A modal form blocks the other windows on screen too.
  if (form->FormState.Contains(fsModal)) setWindowModality(Qt::ApplicationModal);
  FixedSize = form->BorderStyle() != bsSizeable && form->BorderStyle() != bsSizeToolWin;
}

FormWindow::~FormWindow() { DropWidgets(this); }

TCustomForm* FormOf(HWND wnd) { return dynamic_cast<TCustomForm*>(TWinControl::FindControl(wnd)); }

namespace qt_windows {
// The window layer's state of a top-level window, as Qt's.
Qt::WindowStates HeadlessState(HWND h) {
  return IsIconic(h) ? Qt::WindowMinimized : IsZoomed(h) ? Qt::WindowMaximized : Qt::WindowNoState;
}
// Qt's state reduced to the three the window layer knows (full screen counts
// as maximised).
Qt::WindowStates ShownState(const QWidget* w) {
  Qt::WindowStates s = w->windowState();
  return s & Qt::WindowMinimized                             ? Qt::WindowMinimized
         : s & (Qt::WindowMaximized | Qt::WindowFullScreen) ? Qt::WindowMaximized
                                                             : Qt::WindowNoState;
}
}  // namespace qt_windows

void FormWindow::Sync() {
  Syncing = true;
  setWindowTitle(QString::fromStdString(GetWindowTextString(Wnd)));
  TCustomForm* form = FormOf(Wnd);
  BuildMenuBar(this, form ? form->Menu() : nullptr);
  int barH = Bar ? Bar->sizeHint().height() : 0;
  if (Bar) Bar->setGeometry(0, 0, width(), barH);
  if (isVisible()) {
    // A state set in code shows on the Qt window.
    Qt::WindowStates want = HeadlessState(Wnd);
    if (ShownState(this) != want) {
      if (want == Qt::WindowMaximized)
        showMaximized();
      else if (want == Qt::WindowMinimized)
        showMinimized();
      else
        showNormal();
    }
    // A maximised window has the size Qt (or the window manager) gave it;
    // the headless window takes it.
    if (ShownState(this) == Qt::WindowMaximized) MatchHeadlessToQt(this);
  }
  RECT cr;
  GetClientRect(Wnd, &cr);
  int cw = cr.Right - cr.Left, ch = cr.Bottom - cr.Top;
  View->setGeometry(0, barH, cw, ch);
  bool sizedByQt = isVisible() && ShownState(this) != Qt::WindowNoState;
  if (!sizedByQt) {
    if (FixedSize)
      setFixedSize(cw, ch + barH);
    else if (width() != cw || height() != ch + barH)
      resize(cw, ch + barH);
    // The Qt window's client area sits where the headless one is, so it
    // follows moves made in code too.
    POINT c = ClientOrigin(Wnd);
    if (geometry().topLeft() != QPoint(c.X, c.Y - barH)) setGeometry(c.X, c.Y - barH, width(), height());
  }
  if (Bar) Bar->setGeometry(0, 0, width(), barH);
  SyncWidgets(this);
  Syncing = false;
}

void MatchHeadlessToQt(FormWindow* w) {
  int barH = w->Bar ? w->Bar->sizeHint().height() : 0;
  QPoint client = w->mapToGlobal(QPoint(0, barH));
  RECT wr, cr;
  GetWindowRect(w->Wnd, &wr);
  GetClientRect(w->Wnd, &cr);
  POINT c = ClientOrigin(w->Wnd);
  int x = client.x() - (c.X - wr.Left), y = client.y() - (c.Y - wr.Top);
  int width = w->width() + (wr.Right - wr.Left) - (cr.Right - cr.Left);
  int height = w->height() - barH + (wr.Bottom - wr.Top) - (cr.Bottom - cr.Top);
  if (x == wr.Left && y == wr.Top && width == wr.Right - wr.Left && height == wr.Bottom - wr.Top) return;
  Guarded([&] { SetWindowPos(w->Wnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE); });
}

namespace qt_windows {
// The desktop of the window layer takes the primary screen's size and work
// area (coordinates relative to the screen's corner).
void TakeScreenMetrics() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect g = screen->geometry(), a = screen->availableGeometry();
  SetDesktopMetrics(g.width(), g.height(),
                    RECT{a.left() - g.left(), a.top() - g.top(), a.right() + 1 - g.left(), a.bottom() + 1 - g.top()});
}

void WatchScreen(QScreen* screen) {
  if (!screen || !B().Context) return;
  QObject::connect(screen, &QScreen::geometryChanged, B().Context, [screen] {
    if (screen == QGuiApplication::primaryScreen()) TakeScreenMetrics();
  });
  QObject::connect(screen, &QScreen::availableGeometryChanged, B().Context, [screen] {
    if (screen == QGuiApplication::primaryScreen()) TakeScreenMetrics();
  });
}
}  // namespace qt_windows

void FollowPrimaryScreen() {
  TakeScreenMetrics();
  if (!B().Context) return;
  WatchScreen(QGuiApplication::primaryScreen());
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, B().Context, [](QScreen* screen) {
    TakeScreenMetrics();
    WatchScreen(screen);
  });
}

void FormWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || Syncing || !isVisible() || !IsWindow(Wnd)) return;
  // The user (or the window manager) changed the state: the window layer
  // follows, and the form's WindowState with it.
  Qt::WindowStates now = ShownState(this);
  Qt::WindowStates was = HeadlessState(Wnd);
  if (now == was) return;
  Guarded([&] {
    if (now == Qt::WindowMaximized && was == Qt::WindowNoState) {
      // The headless window keeps its normal bounds to restore to, even
      // when Qt sized the window before telling its new state.
      QRect normal = normalGeometry();
      int barH = Bar ? Bar->sizeHint().height() : 0;
      RECT wr, cr;
      GetWindowRect(Wnd, &wr);
      GetClientRect(Wnd, &cr);
      POINT c = ClientOrigin(Wnd);
      if (normal.isValid() && normal.height() > barH)
        SetWindowPos(Wnd, nullptr, normal.x() - (c.X - wr.Left), normal.y() + barH - (c.Y - wr.Top),
                     normal.width() + (wr.Right - wr.Left) - (cr.Right - cr.Left),
                     normal.height() - barH + (wr.Bottom - wr.Top) - (cr.Bottom - cr.Top), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(Wnd, now == Qt::WindowMaximized ? SW_SHOWMAXIMIZED : now == Qt::WindowMinimized ? SW_SHOWMINIMIZED : SW_RESTORE);
  });
  Pump();
}

void FormWindow::closeEvent(QCloseEvent* e) {
  // The form decides: OnCloseQuery and OnClose run on the message; the Qt
  // window follows the headless window's visibility at the next pump.
  e->ignore();
  PostMessage(Wnd, WM_CLOSE, 0, 0);
  Pump();
}

void FormWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (Syncing || !isVisible()) return;
  // The user moved the window: the headless window follows, so screen
  // coordinates of the input stay those of the window layer.
  QPoint client = View->mapToGlobal(QPoint(0, 0));
  RECT wr;
  GetWindowRect(Wnd, &wr);
  POINT c = ClientOrigin(Wnd);
  int x = client.x() - (c.X - wr.Left), y = client.y() - (c.Y - wr.Top);
  if (x != wr.Left || y != wr.Top) Guarded([&] { SetWindowPos(Wnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER); });
}

void FormWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (Syncing) return;
  // The user resized the window: the headless window takes the new client size.
  int barH = Bar ? Bar->height() : 0;
  RECT wr, cr;
  GetWindowRect(Wnd, &wr);
  GetClientRect(Wnd, &cr);
  int dw = (wr.Right - wr.Left) - (cr.Right - cr.Left), dh = (wr.Bottom - wr.Top) - (cr.Bottom - cr.Top);
  Guarded([&] { SetWindowPos(Wnd, nullptr, 0, 0, width() + dw, height() - barH + dh, SWP_NOMOVE | SWP_NOZORDER); });
  Pump();
}

// ---------------------------------------------------------------------------

// The menu bar is rebuilt whenever anything it shows of the menu changed.
void BuildMenuBar(FormWindow* w, TMainMenu* menu) { ShowMenuBar(w, menu); }

void ReturnKeyboard() {
  Backend& b = B();
  // The window system gave the keyboard to a window of the program already
  // (a window manager activates the owner of a closed dialog).
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
  // The window the layer made active (the one a modal form was shown over),
  // else the modal form on top, else the main form.
  std::vector<HWND> candidates{GetActiveWindow()};
  for (auto it = b.ModalForms.rbegin(); it != b.ModalForms.rend(); ++it)
    if ((*it)->HandleAllocated()) candidates.push_back((*it)->Handle());
  if (Application && Application->MainForm() && Application->MainForm()->HandleAllocated())
    candidates.push_back(Application->MainForm()->Handle());
  for (HWND h : candidates) {
    auto it = h ? b.Windows.find(h) : b.Windows.end();
    if (it == b.Windows.end() || !it->second || !it->second->isVisible()) continue;
    it->second->activateWindow();
    return;
  }
}

void SyncWindows() {
  Backend& b = B();
  std::set<HWND> shown;
  // A window that had the keyboard went away (a modal form closed).
  bool keyboardGone = false;
  std::vector<HWND> top = user::S().TopLevel;
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    HWND h = *it;
    if (!IsWindow(h) || !IsWindowVisible(h)) continue;
    shown.insert(h);
    QPointer<FormWindow>& w = b.Windows[h];
    if (!w) w = new FormWindow(h);
    w->Sync();
    if (!w->isVisible()) {
      Qt::WindowStates state = HeadlessState(h);
      if (state == Qt::WindowMaximized)
        w->showMaximized();
      else if (state == Qt::WindowMinimized)
        w->showMinimized();
      else
        w->show();
      if (state == Qt::WindowMaximized) w->Sync();
    }
  }
  for (auto it = b.Windows.begin(); it != b.Windows.end();) {
    if (shown.count(it->first)) {
      ++it;
      continue;
    }
    // The pump that finds a window gone may run inside an input handler of
    // that window or of a widget in it: hide it now, delete it once Qt has
    // left the handler.
    if (FormWindow* gone = it->second.data()) {
      if (gone->isActiveWindow()) keyboardGone = true;
      DropWidgets(gone);
      gone->hide();
      gone->deleteLater();
    }
    it = b.Windows.erase(it);
  }
  if (keyboardGone) ReturnKeyboard();
}

}  // namespace velmora_qt
