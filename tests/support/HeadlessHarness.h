#pragma once
// Drives forms with no display: a fresh application on a manual clock per
// test, the user's input through the window layer's input entry points
// (then the message queue is pumped), and a queue of answers for the modal
// gate (ShowModal, message boxes, popup menus, common dialogs).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"

namespace headless {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetManualClock(100000);
    CreateApplication();
    Application->ModalHandler = [this](TModalRequest& r) { return Answer(r); };
  }

  void TearDown() override {
    DestroyApplication();
    SetRealClock();
    EXPECT_TRUE(Answers.empty()) << Answers.size() << " modal answers were not used";
  }

  // --- the modal gate -------------------------------------------------
  std::deque<std::function<int32_t(TModalRequest&)>> Answers;
  std::vector<TModalRequest> Requests;  // every request, in order

  void QueueAnswer(std::function<int32_t(TModalRequest&)> f) { Answers.push_back(std::move(f)); }
  void QueueAnswer(int32_t result) {
    Answers.push_back([result](TModalRequest&) { return result; });
  }
  int32_t Answer(TModalRequest& r) {
    Requests.push_back(r);
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected modal request (kind " << int(r.Kind) << ", text \"" << r.Text << "\")";
      return mrCancel;
    }
    auto f = std::move(Answers.front());
    Answers.pop_front();
    return f(r);
  }

  // --- time and the queue ---------------------------------------------
  void Pump() { Application->ProcessMessages(); }
  void Advance(uint64_t ms) {
    AdvanceClock(ms);
    Pump();
  }

  // --- input (client coordinates of a control) -----------------------
  static TPoint At(TControl* c, int32_t x, int32_t y) { return c->ClientToScreen(TPoint(x, y)); }
  void MoveTo(TControl* c, int32_t x, int32_t y) {
    TPoint p = At(c, x, y);
    InputMouseMove(p.X, p.Y);
    Pump();
  }
  void Press(TControl* c, int32_t x, int32_t y, InputButton b = InputButton::Left) {
    TPoint p = At(c, x, y);
    InputMouseMove(p.X, p.Y);
    InputMouseButton(b, true, p.X, p.Y);
    Pump();
  }
  void Release(TControl* c, int32_t x, int32_t y, InputButton b = InputButton::Left) {
    TPoint p = At(c, x, y);
    InputMouseMove(p.X, p.Y);
    InputMouseButton(b, false, p.X, p.Y);
    Pump();
  }
  void Click(TControl* c, int32_t x, int32_t y, InputButton b = InputButton::Left) {
    Press(c, x, y, b);
    Release(c, x, y, b);
  }
  void DoubleClick(TControl* c, int32_t x, int32_t y) {
    Click(c, x, y);
    Click(c, x, y);
  }
  void Wheel(TControl* c, int32_t delta, int32_t x = 1, int32_t y = 1) {
    TPoint p = At(c, x, y);
    InputMouseMove(p.X, p.Y);
    InputMouseWheel(delta, p.X, p.Y);
    Pump();
  }
  // A key press with modifiers held (VK_SHIFT, VK_CONTROL, VK_MENU).
  void Key(WORD vk, std::vector<WORD> modifiers = {}) {
    for (WORD m : modifiers) InputKey(m, true);
    InputKey(vk, true);
    InputKey(vk, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) InputKey(*it, false);
    Pump();
  }
  // Typed text: one character message per code point (ASCII here).
  void Type(const std::string& text) {
    for (unsigned char ch : text) InputChar(char32_t(ch));
    Pump();
  }

  // Chooses a menu item as the user does through the menu bar or a popup:
  // each submenu on the way opens (its item's OnClick runs), then the item's.
  // A disabled or hidden step stops the way. True when the item was reached.
  static bool ChooseMenu(TMenuItem* item) {
    std::vector<TMenuItem*> chain;
    for (TMenuItem* p = item; p && p->Parent(); p = p->Parent()) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!(*it)->Enabled() || !(*it)->Visible()) return false;
      if (*it == item)
        item->Click();
      else
        (*it)->PopupOpening();
    }
    return true;
  }

  std::vector<std::string> Log;
  void Note(const std::string& s) { Log.push_back(s); }
};

// A shown form to put controls on, for tests of the stock controls.
class FormTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Form = new TForm(Application);
    Form->AfterConstruction();
    Form->SetBounds(100, 100, 500, 400);
    Form->Show();
    Pump();
  }
  // A control of class T on Parent (the form by default) at x, y; a zero
  // width or height keeps the control's default.
  template <class T>
  T* Make(TWinControl* Parent, int x, int y, int w = 0, int h = 0) {
    T* c = new T(Form);
    c->SetParent(Parent);
    c->SetBounds(x, y, w ? w : c->Width(), h ? h : c->Height());
    return c;
  }
  template <class T>
  T* Make(int x, int y, int w = 0, int h = 0) {
    return Make<T>(Form, x, y, w, h);
  }
  TForm* Form = nullptr;
};

}  // namespace headless
