// Toolbars and menus on screen.
//
// Toolbars shown as Qt tool bars: one QToolButton per tool button at the
// button's own rectangle. The headless toolbar stays the one truth: a click
// on a button (or on the bar's empty part) goes to the window layer's mouse
// input at that point, so the button's OnClick or its menu item's click runs
// as a headless click does; after each pump the buttons are brought up to
// date from the toolbar's state with their signals blocked.
//
// Menus are Qt menus built from the framework's items: captions with their
// shortcut text, check marks (radio items as exclusive checks), pictures,
// enabled and visible states, separators and sub-menus. The window layer
// handles shortcut keys itself, so the Qt actions know their shortcut but
// never fire from it.
#include "platform/qt/QtToolBars.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstring>

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtInternal.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"

namespace velmora_qt {

namespace qt_windows {
void AfterInput(QWidget* w);
void DrawWindow(QPainter& p, HWND h, POINT origin);
}
void SyncModifiers(Qt::KeyboardModifiers mods, WORD except);

QPixmap ImageListPixmap(TCustomImageList* images, int32_t index) {
  if (!images || index < 0 || index >= images->Count()) return QPixmap();
  const std::vector<uint32_t>& px = images->Pixels(index);
  int w = images->Width(), h = images->Height();
  if (w <= 0 || h <= 0 || px.size() < size_t(w) * size_t(h)) return QPixmap();
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), px.data() + size_t(y) * w, size_t(w) * 4);
  return QPixmap::fromImage(img);
}

uint64_t ImageListKey(TCustomImageList* images, int32_t index) {
  // A multiplicative hash, one step per value: it runs for every shown
  // picture after each pump.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(reinterpret_cast<uintptr_t>(images));
  mix(uint64_t(uint32_t(index)));
  if (!images || index < 0 || index >= images->Count()) return h;
  mix(uint64_t(uint32_t(images->Width())) << 32 | uint32_t(images->Height()));
  for (uint32_t p : images->Pixels(index)) mix(p);
  return h;
}

namespace qt_toolbars {

struct VkKey {
  WORD Vk;
  int Key;
};
const VkKey kVkKeys[] = {
    {VK_BACK, Qt::Key_Backspace}, {VK_TAB, Qt::Key_Tab},       {VK_RETURN, Qt::Key_Return},
    {VK_ESCAPE, Qt::Key_Escape},  {VK_SPACE, Qt::Key_Space},   {VK_PRIOR, Qt::Key_PageUp},
    {VK_NEXT, Qt::Key_PageDown},  {VK_END, Qt::Key_End},       {VK_HOME, Qt::Key_Home},
    {VK_LEFT, Qt::Key_Left},      {VK_UP, Qt::Key_Up},         {VK_RIGHT, Qt::Key_Right},
    {VK_DOWN, Qt::Key_Down},      {VK_INSERT, Qt::Key_Insert}, {VK_DELETE, Qt::Key_Delete},
};

}  // namespace qt_toolbars

QKeySequence KeySequenceOf(TShortCut shortCut) {
  WORD vk = WORD(shortCut & 0xFF);
  int key = 0;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
    key = vk;  // Qt's letter and digit keys are their upper-case characters
  else if (vk >= VK_F1 && vk <= VK_F12)
    key = Qt::Key_F1 + (vk - VK_F1);
  else
    for (const qt_toolbars::VkKey& k : qt_toolbars::kVkKeys)
      if (k.Vk == vk) key = k.Key;
  if (!key) return QKeySequence();
  int mods = 0;
  if (shortCut & scShift) mods |= Qt::ShiftModifier;
  if (shortCut & scCtrl) mods |= Qt::ControlModifier;
  if (shortCut & scAlt) mods |= Qt::AltModifier;
  return QKeySequence(key | mods);
}

namespace qt_toolbars {

// The screen point of a position inside a widget laid over a client view.
bool ScreenPointOf(QWidget* w, QPointF pos, POINT& out) {
  QWidget* v = w;
  while (v && !dynamic_cast<ClientView*>(v)) v = v->parentWidget();
  auto* view = static_cast<ClientView*>(v);
  if (!view) return false;
  QPoint in = w->mapTo(view, pos.toPoint());
  POINT c(0, 0);
  ClientToScreen(view->Wnd, &c);
  out = POINT(c.X + in.x(), c.Y + in.y());
  return true;
}

// Gives a press, release or move at a point of the widget to the window layer.
void Forward(QWidget* w, QMouseEvent* e, QPointF at) {
  POINT s;
  if (!ScreenPointOf(w, at, s)) return;
  InputButton b{};
  bool isButton = ButtonOf(e->button(), b);
  Guarded([&] {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (!isButton) return;
        SyncModifiers(e->modifiers(), 0);
        InputMouseMove(s.X, s.Y);
        InputMouseButton(b, true, s.X, s.Y);
        return;
      case QEvent::MouseButtonRelease:
        if (isButton) InputMouseButton(b, false, s.X, s.Y);
        return;
      default: InputMouseMove(s.X, s.Y); return;
    }
  });
  qt_windows::AfterInput(w);
}

// A tool button: shows the button's state; its mouse input goes to the
// window layer at the same point of the button.
class ToolButtonWidget : public QToolButton {
 public:
  explicit ToolButtonWidget(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Qt shows tool tips only over the active window; with no window
    // manager to activate it the hints would never show.
    setAttribute(Qt::WA_AlwaysShowToolTips);
  }
  // The left button is held on the button (drawn pressed meanwhile).
  bool Pressing = false;
  // The button shows the drop-down arrow of its menu.
  bool DropDown = false;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      Pressing = true;
      setDown(true);
    }
    Forward(this, e, LayerPoint(e->position()));
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Pressing = false;
    QPointer<ToolButtonWidget> self(this);
    Forward(this, e, LayerPoint(e->position()));
    // The release may have run a handler that changed the bar; the next pump
    // shows the pressed state again if the layer still has it.
    if (self && !Pressing && e->button() == Qt::LeftButton) setDown(false);
  }
  void mouseMoveEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }

 private:
  // The window layer opens the drop-down menu for a release over the right
  // 12 pixels of the button: a point on Qt's arrow goes there, and a point
  // on Qt's button part stays out of it.
  QPointF LayerPoint(QPointF p) {
    if (!DropDown) return p;
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    QRect arrow = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButtonMenu, this);
    const int zone = 12;
    if (arrow.isValid() && arrow.contains(p.toPoint())) return QPointF(width() - zone / 2, p.y());
    if (p.x() >= width() - zone) return QPointF(width() - zone - 1, p.y());
    return p;
  }
};

// A separator or divider between groups of buttons: the style's tool bar
// separator line; clicks on it go to the window layer too.
class ToolSeparatorWidget : public QWidget {
 public:
  explicit ToolSeparatorWidget(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
  bool Line = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!Line) return;
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_Horizontal;
    style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &opt, &p, this);
  }
  void mousePressEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
  void mouseReleaseEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
  void mouseMoveEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
};

struct ShownButton {
  TToolButton* Button;  // compared only, never followed
  QPointer<QWidget> Widget;
  bool Separator;
  uint64_t IconKey = 0;
};

// The toolbar: the style's tool bar panel over the toolbar's rectangle,
// holding one widget per tool button at the button's rectangle.
class ToolBarWidget : public QToolBar {
 public:
  explicit ToolBarWidget(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setFocusPolicy(Qt::NoFocus);
  }
  void Sync(TToolBar* tb);

 protected:
  void paintEvent(QPaintEvent* e) override {
    QToolBar::paintEvent(e);
    // Windowed controls on the bar that are no Qt widgets show the pixels they painted.
    HWND h = reinterpret_cast<HWND>(property("velmoraWnd").value<quintptr>());
    if (!h || !IsWindow(h)) return;
    std::vector<HWND> kids(256);
    int n = std::min<int>(GetChildWindows(h, kids.data(), int(kids.size())), int(kids.size()));
    if (n <= 0) return;
    RECT wr;
    GetWindowRect(h, &wr);
    QPainter p(this);
    for (int i = n - 1; i >= 0; --i)
      if (IsWindowVisible(kids[i])) qt_windows::DrawWindow(p, kids[i], POINT(wr.Left, wr.Top));
  }
  // Clicks on the bar's empty part reach the toolbar (or what lies under it).
  void mousePressEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
  void mouseReleaseEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }
  void mouseMoveEvent(QMouseEvent* e) override { Forward(this, e, e->position()); }

 private:
  void SyncButton(TToolBar* tb, TToolButton* b, ShownButton& shown, QPoint offset);
  std::vector<ShownButton> Shown;
};

// A caption as plain text: an & would make Qt grab an Alt shortcut of its own.
QString PlainCaption(const std::string& caption) {
  return QString::fromStdString(StripHotkey(caption)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void ToolBarWidget::Sync(TToolBar* tb) {
  const QSignalBlocker block(this);
  // Button rectangles are in the toolbar's client pixels; the widget covers its window.
  QPoint offset;
  if (tb->HandleAllocated()) {
    RECT wr;
    GetWindowRect(tb->Handle(), &wr);
    POINT co(0, 0);
    ClientToScreen(tb->Handle(), &co);
    offset = QPoint(co.X - wr.Left, co.Y - wr.Top);
  }
  std::vector<ShownButton> next;
  for (int32_t i = 0; i < tb->ControlCount(); ++i) {
    auto* b = dynamic_cast<TToolButton*>(tb->Controls(i));
    if (!b) continue;
    bool separator = b->Style() == tbsSeparator || b->Style() == tbsDivider;
    auto it = std::find_if(Shown.begin(), Shown.end(), [b](const ShownButton& s) { return s.Button == b; });
    ShownButton shown{b, nullptr, separator};
    if (it != Shown.end()) {
      if (it->Widget && it->Separator == separator)
        shown = *it;
      else if (it->Widget)
        it->Widget->deleteLater();
      it->Widget = nullptr;
    }
    if (!shown.Widget) {
      if (separator)
        shown.Widget = new ToolSeparatorWidget(this);
      else
        shown.Widget = new ToolButtonWidget(this);
    }
    SyncButton(tb, b, shown, offset);
    next.push_back(shown);
  }
  // Buttons that left the bar.
  for (ShownButton& s : Shown)
    if (s.Widget) {
      s.Widget->hide();
      s.Widget->deleteLater();
    }
  Shown = std::move(next);
}

void ToolBarWidget::SyncButton(TToolBar* tb, TToolButton* b, ShownButton& shown, QPoint offset) {
  QWidget* w = shown.Widget;
  const QSignalBlocker block(w);
  TRect r = b->BoundsRect();
  QRect geometry(offset.x() + r.Left, offset.y() + r.Top, r.Width(), r.Height());
  if (w->geometry() != geometry) w->setGeometry(geometry);
  if (w->isHidden() == b->Visible()) w->setVisible(b->Visible());
  if (w->isEnabled() != b->Enabled()) w->setEnabled(b->Enabled());
  if (auto* sep = dynamic_cast<ToolSeparatorWidget*>(w)) {
    // A flat bar draws its separators as lines; a raised one only its dividers.
    bool line = b->Style() == tbsDivider || tb->Flat;
    if (sep->Line != line) {
      sep->Line = line;
      sep->update();
    }
    return;
  }
  auto* q = static_cast<ToolButtonWidget*>(w);
  q->setAutoRaise(tb->Flat);
  bool check = b->Style() == tbsCheck;
  q->setCheckable(check);
  if (check && q->isChecked() != b->Down()) q->setChecked(b->Down());
  bool down = q->Pressing || (!check && b->Down());
  if (q->isDown() != down) q->setDown(down);
  bool dropDown = b->Style() == tbsDropDown;
  if (q->DropDown != dropDown) {
    q->DropDown = dropDown;
    // The menu is only there for Qt to draw the arrow: the window layer
    // opens the drop-down menu itself, through the popup gate.
    if (dropDown) {
      if (!q->menu()) q->setMenu(new QMenu(q));
      q->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
      if (QMenu* m = q->menu()) {
        q->setMenu(nullptr);
        m->deleteLater();
      }
      q->setPopupMode(QToolButton::DelayedPopup);
    }
  }
  // The picture: hot and disabled pictures from their own lists when the bar has them.
  TCustomImageList* images = tb->Images();
  int32_t index = b->ImageIndex();
  uint64_t key = ImageListKey(images, index) ^ (ImageListKey(tb->HotImages, index) * 3) ^
                 (ImageListKey(tb->DisabledImages, index) * 7);
  if (shown.IconKey != key || q->icon().isNull() != ImageListPixmap(images, index).isNull()) {
    shown.IconKey = key;
    QIcon icon;
    QPixmap normal = ImageListPixmap(images, index);
    if (!normal.isNull()) {
      icon.addPixmap(normal, QIcon::Normal);
      QPixmap hot = ImageListPixmap(tb->HotImages, index);
      if (!hot.isNull()) icon.addPixmap(hot, QIcon::Active);
      QPixmap disabled = ImageListPixmap(tb->DisabledImages, index);
      if (!disabled.isNull()) icon.addPixmap(disabled, QIcon::Disabled);
    }
    q->setIcon(icon);
  }
  if (images && q->iconSize() != QSize(images->Width(), images->Height()))
    q->setIconSize(QSize(images->Width(), images->Height()));
  QString text = tb->ShowCaptions ? PlainCaption(b->Caption()) : QString();
  if (q->text() != text) q->setText(text);
  Qt::ToolButtonStyle style = !tb->ShowCaptions ? Qt::ToolButtonIconOnly
                              : q->icon().isNull() ? Qt::ToolButtonTextOnly
                              : tb->List           ? Qt::ToolButtonTextBesideIcon
                                                   : Qt::ToolButtonTextUnderIcon;
  if (q->toolButtonStyle() != style) q->setToolButtonStyle(style);
  QString tip = Application && Application->ShowHint && b->ShowHint()
                    ? QString::fromStdString(GetShortHint(b->Hint()))
                    : QString();
  if (q->toolTip() != tip) q->setToolTip(tip);
}

}  // namespace qt_toolbars

// ---------------------------------------------------------------------------
// Menus

QString MenuItemText(TMenuItem* item) {
  QString text = QString::fromStdString(item->Caption());
  if (item->ShortCut()) text += QLatin1Char('\t') + QString::fromStdString(ShortCutToText(item->ShortCut()));
  return text;
}

QIcon MenuItemIcon(TMenuItem* item) {
  TMenu* menu = item->GetParentMenu();
  QPixmap pixmap = ImageListPixmap(menu ? menu->Images() : nullptr, item->ImageIndex);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

namespace qt_menus {

// Keeps Qt from running an action from its shortcut: the window layer
// runs the item when the key reaches it.
class ShortcutBlock : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Shortcut; }
};

// The exclusive group of the radio items with one group index in a menu.
QActionGroup* RadioGroup(QObject* owner, uint8_t index) {
  for (QActionGroup* g : owner->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
    if (g->property("velmoraGroup").toInt() == index) return g;
  auto* g = new QActionGroup(owner);
  g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  g->setProperty("velmoraGroup", int(index));
  return g;
}

void ShowItemState(QAction* act, TMenuItem* item, QObject* owner, bool withIcon) {
  act->setEnabled(item->Enabled());
  act->setCheckable(item->Checked() || item->RadioItem() || item->AutoCheck);
  if (item->RadioItem()) RadioGroup(owner, item->GroupIndex())->addAction(act);
  act->setChecked(item->Checked());
  if (withIcon) act->setIcon(MenuItemIcon(item));
  QKeySequence keys = item->ShortCut() ? KeySequenceOf(item->ShortCut()) : QKeySequence();
  if (!keys.isEmpty()) {
    // Known to Qt (for its own display and accessibility) in a context that
    // matches only while the menu itself has the focus, and blocked there.
    act->setShortcut(keys);
    act->setShortcutContext(Qt::WidgetShortcut);
    act->installEventFilter(new ShortcutBlock(act));
  }
}

// Runs the item once the user chose its action, or hands it to the popup's caller.
void ConnectCommand(QAction* act, TMenuItem* item, TMenuItem** chosen, bool afterClose) {
  if (chosen) {
    QObject::connect(act, &QAction::triggered, act, [chosen, item] { *chosen = item; });
    return;
  }
  QObject::connect(act, &QAction::triggered, act, [item, afterClose] {
    auto run = [item] {
      if (B().Items && B().Items->Alive(item)) Guarded([item] { item->Click(); });
      Pump();
    };
    // From an open menu the command runs on the next turn of the loop, after
    // the menu closed, so a handler that frees the menu does not pull it
    // from under Qt.
    if (afterClose && B().Context)
      QMetaObject::invokeMethod(B().Context, run, Qt::QueuedConnection);
    else
      run();
  });
}

// Removes a menu's (or the bar's) actions with the sub-menus and radio
// groups that were made for them.
template <class M>
void ClearMenu(M* menu) {
  for (QAction* a : menu->actions())
    if (QMenu* sub = a->menu(); sub && sub->parent() == menu) {
      sub->hide();
      sub->deleteLater();
    }
  menu->clear();
  for (QActionGroup* g : menu->template findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) delete g;
}

QMenu* SubMenu(QWidget* owner, TMenuItem* item, TMenuItem** chosen) {
  auto* sub = new QMenu(QString::fromStdString(item->Caption()), owner);
  FillMenuItems(sub, item, chosen);
  QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, item, chosen] {
    if (!B().Items || !B().Items->Alive(item)) return;
    // A parent item's OnClick runs as its sub-menu opens, so it can set
    // its items up first. A popup of the modal gate runs the parents'
    // OnClick itself once an item is chosen; its sub-menus only show.
    if (!chosen) Guarded([item] { item->PopupOpening(); });
    if (B().Items && B().Items->Alive(item)) FillMenuItems(sub, item, chosen);
  });
  return sub;
}

}  // namespace qt_menus

QAction* AddMenuItem(QMenu* menu, TMenuItem* item, TMenuItem** Chosen) {
  if (B().Items) B().Items->Watch(item);
  if (item->IsLine()) return menu->addSeparator();
  QAction* act;
  if (item->Count() > 0) {
    act = menu->addMenu(qt_menus::SubMenu(menu, item, Chosen));
  } else {
    act = menu->addAction(MenuItemText(item));
    qt_menus::ConnectCommand(act, item, Chosen, true);
  }
  qt_menus::ShowItemState(act, item, menu, true);
  return act;
}

void FillMenuItems(QMenu* menu, TMenuItem* parent, TMenuItem** Chosen) {
  qt_menus::ClearMenu(menu);
  for (int32_t i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (item->Visible()) AddMenuItem(menu, item, Chosen);
  }
}

int32_t ChoosePopupItem(TModalRequest& r) {
  r.ChosenItem = nullptr;
  if (!r.Menu || !r.Menu->Items()) return 0;
  QMenu menu;
  TMenuItem* chosen = nullptr;
  FillMenuItems(&menu, r.Menu->Items(), &chosen);
  menu.exec(QPoint(r.Pos.X, r.Pos.Y));
  // An item freed while the menu was open (by a timer's handler) is no choice.
  if (chosen && !(B().Items && B().Items->Alive(chosen))) chosen = nullptr;
  r.ChosenItem = chosen;
  return chosen ? 1 : 0;
}

namespace qt_menus {

template <class T>
void Append(std::string& sig, const T& v) {
  sig.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void SignItems(std::string& sig, TMenuItem* parent, TCustomImageList* images) {
  for (int32_t i = 0; i < parent->Count(); ++i) {
    TMenuItem* it = parent->Items(i);
    Append(sig, reinterpret_cast<uintptr_t>(it));
    uint8_t flags = uint8_t(it->Visible() | it->Enabled() << 1 | it->Checked() << 2 | it->RadioItem() << 3 |
                            it->AutoCheck << 4);
    Append(sig, flags);
    if (!it->Visible()) continue;
    Append(sig, uint32_t(it->Caption().size()));
    sig += it->Caption();
    Append(sig, it->GroupIndex());
    Append(sig, it->ShortCut());
    Append(sig, it->ImageIndex);
    if (it->ImageIndex >= 0) Append(sig, ImageListKey(images, it->ImageIndex));
    Append(sig, it->Count());
    SignItems(sig, it, images);
  }
}

}  // namespace qt_menus

std::string MenuBarSignature(TMainMenu* menu) {
  std::string sig;
  if (!menu || !menu->Items()) return sig;
  qt_menus::Append(sig, reinterpret_cast<uintptr_t>(menu));
  qt_menus::SignItems(sig, menu->Items(), menu->Images());
  return sig;
}

void ShowMenuBar(FormWindow* w, TMainMenu* menu) {
  std::string sig = MenuBarSignature(menu);
  if (sig == w->MenuSignature) return;
  // An open menu is never rebuilt under the user: the bar catches up at the
  // first pump after it closed.
  if (w->Bar && QApplication::activePopupWidget()) return;
  w->MenuSignature = sig;
  if (sig.empty()) {
    if (w->Bar) {
      w->Bar->hide();
      w->Bar->deleteLater();
    }
    w->Bar = nullptr;
    return;
  }
  if (!w->Bar) {
    w->Bar = new QMenuBar(w);
    w->Bar->show();
  }
  QMenuBar* bar = w->Bar;
  qt_menus::ClearMenu(bar);
  TMenuItem* root = menu->Items();
  for (int32_t i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible() || item->IsLine()) continue;
    if (B().Items) B().Items->Watch(item);
    QAction* act;
    if (item->Count() == 0) {
      // A command on the bar itself runs at once: no menu is open.
      act = bar->addAction(QString::fromStdString(item->Caption()));
      qt_menus::ConnectCommand(act, item, nullptr, false);
    } else {
      QMenu* sub = qt_menus::SubMenu(bar, item, nullptr);
      act = bar->addMenu(sub);
      QObject::connect(sub, &QMenu::aboutToHide, sub, [] {
        if (B().Context) QMetaObject::invokeMethod(B().Context, [] { Pump(); }, Qt::QueuedConnection);
      });
    }
    // The bar shows captions only: Qt would draw a picture in place of the text.
    qt_menus::ShowItemState(act, item, bar, false);
  }
}

QWidget* MakeToolBarWidget(TWinControl* c, QWidget* view) {
  if (!dynamic_cast<TToolBar*>(c)) return nullptr;
  return new qt_toolbars::ToolBarWidget(view);
}

void UpdateToolBarWidget(QWidget* w, TWinControl* c) {
  auto* bar = dynamic_cast<qt_toolbars::ToolBarWidget*>(w);
  auto* tb = dynamic_cast<TToolBar*>(c);
  if (bar && tb) bar->Sync(tb);
}

}  // namespace velmora_qt
