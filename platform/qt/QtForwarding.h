#pragma once
// Shared by the sources that show stock controls as Qt widgets: how a
// widget's input reaches its control through the window layer. The widget
// itself only shows the control's state.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "platform/winapi/WinUser.h"

class TWinControl;
class TCustomImageList;

namespace velmora_qt {
namespace qt_widgets {

// The control a widget shows (nullptr once the control is gone).
TWinControl* ControlOf(QWidget* w);
// Gives the control the window layer's focus before the user's keys reach it.
void FocusControl(QWidget* w);
// The user's mouse and keys on a widget, given to the window layer at the
// widget's place on the screen.
void ForwardKey(QWidget* w, QKeyEvent* e, bool down);
void ForwardPress(QWidget* w, QMouseEvent* e);
void ForwardRelease(QWidget* w, QMouseEvent* e);
void ForwardMove(QWidget* w, QMouseEvent* e);
POINT ScreenPointOf(QWidget* w, QPointF pos);
QIcon ImageIcon(TCustomImageList* images, int32_t index);
// A press on item `index` (-1: none) of a list view shown as a Qt view.
void ChooseListViewItem(QWidget* w, QMouseEvent* e, int index);
// The user's left click at a point of a window's client area, with the
// given modifier keys held.
void ClickAt(HWND h, POINT client, Qt::KeyboardModifiers mods);

// A widget whose mouse and keyboard input all goes to the window layer,
// which gives it to the control as typing and clicking on it would.
template <class W>
class Forwarding : public W {
 public:
  using W::W;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    this->setFocus(Qt::MouseFocusReason);
    ForwardPress(this, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardRelease(this, e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { ForwardPress(this, e); }
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMove(this, e); }
  void keyPressEvent(QKeyEvent* e) override { ForwardKey(this, e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { ForwardKey(this, e, false); }
  // Tab goes to the window layer, which moves the focus in its own order.
  bool focusNextPrevChild(bool) override { return false; }
};

// A widget that keeps Qt's own mouse handling (a list that drops down, a
// slider or scroll bar that drags) and reports the user's choice through a
// signal; keys still go to the window layer.
template <class W>
class KeysForwarding : public W {
 public:
  using W::W;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    FocusControl(this);
    W::mousePressEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override { ForwardKey(this, e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { ForwardKey(this, e, false); }
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
  bool focusNextPrevChild(bool) override { return false; }
};

// A view whose presses are the user's clicks on the control's own items or
// tabs (Press), so choosing and its events follow the control's rules: Qt's
// own mouse handling never runs, and keys go to the window layer.
template <class W>
class Choosing : public W {
 public:
  using W::W;

 protected:
  virtual void Press(QMouseEvent* e) = 0;
  void mousePressEvent(QMouseEvent* e) override { Press(e); }
  // The window layer tells the second press of a double click by its timing.
  void mouseDoubleClickEvent(QMouseEvent* e) override { Press(e); }
  void mouseReleaseEvent(QMouseEvent*) override {}
  void mouseMoveEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent* e) override { ForwardKey(this, e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { ForwardKey(this, e, false); }
  bool focusNextPrevChild(bool) override { return false; }
};

}  // namespace qt_widgets
}  // namespace velmora_qt
