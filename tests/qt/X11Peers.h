#pragma once
// For the tests that run on the xcb platform under a virtual X server: the
// fixture that skips elsewhere, other X clients that hold the CLIPBOARD
// selection (one that never answers and one that offers a picture), and
// Qt's events run while they act.
#include <QCoreApplication>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/qt/QtFixture.h"

namespace x11_peers {

// The on-screen backend around each test, on the xcb platform only: the
// test is skipped on any other. A derived SetUp calls this first and
// returns when it failed or skipped (HasFatalFailure(), IsSkipped()).
class X11Fixture : public qt_test::QtFixture {
 protected:
  void SetUp() override {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) != "xcb") GTEST_SKIP() << "needs an X server and the xcb platform";
    QtFixture::SetUp();
    Started = true;
  }
  void TearDown() override {
    if (Started) QtFixture::TearDown();
  }
  bool Started = false;
};

// Lets Qt's events run until Done() or about ten seconds pass outside them.
template <class F>
void RunEventsUntil(F&& Done) {
  for (int i = 0; i < 400 && !Done(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// A connection of its own with a 1 x 1 window that takes the CLIPBOARD
// selection.
class SelectionHolder {
 public:
  SelectionHolder() {
    FConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(FConnection)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
    FWindow = xcb_generate_id(FConnection);
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    FClipboard = Atom("CLIPBOARD");
    if (!FClipboard) return;
    xcb_set_selection_owner(FConnection, FWindow, FClipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(FConnection, xcb_get_selection_owner(FConnection, FClipboard), nullptr);
    FOwns = owner && owner->owner == FWindow;
    std::free(owner);
  }
  ~SelectionHolder() { Leave(); }
  SelectionHolder(const SelectionHolder&) = delete;
  SelectionHolder& operator=(const SelectionHolder&) = delete;
  bool Owns() const { return FOwns; }
  // Goes away, and the selection with it.
  void Leave() {
    if (FConnection) xcb_disconnect(FConnection);
    FConnection = nullptr;
  }

 protected:
  xcb_atom_t Atom(const char* Name) {
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::char_traits<char>::length(Name)), Name), nullptr);
    const xcb_atom_t atom = a ? a->atom : XCB_NONE;
    std::free(a);
    return atom;
  }
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FWindow = 0;
  xcb_atom_t FClipboard = 0;
  bool FOwns = false;
};

// Holds the clipboard and never answers a request for it, as a program
// that hangs does; counts the requests the server passed on to it.
class DeafOwner : public SelectionHolder {
 public:
  int32_t Requests() {
    while (xcb_generic_event_t* e = FConnection ? xcb_poll_for_event(FConnection) : nullptr) {
      if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST) ++FRequests;
      std::free(e);
    }
    return FRequests;
  }

 private:
  int32_t FRequests = 0;
};

// Holds the clipboard and answers from a thread of its own, as xclip does:
// TARGETS lists TARGETS and Type, and Type gives Bytes (small enough for
// one request). Counts the requests for each.
class PictureOwner : public SelectionHolder {
 public:
  PictureOwner(const std::string& Type, std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {
    if (!FOwns) return;
    FTargets = Atom("TARGETS");
    FType = Atom(Type.c_str());
    xcb_flush(FConnection);
    FServer = std::thread([this] { Serve(); });
  }
  ~PictureOwner() {
    FStop = true;
    if (FServer.joinable()) FServer.join();
  }
  int32_t TargetsAsked() const { return FTargetsAsked; }
  int32_t PictureAsked() const { return FPictureAsked; }

 private:
  void Serve() {
    while (!FStop && !xcb_connection_has_error(FConnection)) {
      xcb_generic_event_t* e = xcb_poll_for_event(FConnection);
      if (!e) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST)
        Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(e));
      std::free(e);
    }
  }
  void Answer(const xcb_selection_request_event_t& R) {
    const xcb_atom_t property = R.property ? R.property : R.target;
    bool given = true;
    if (R.target == FTargets) {
      const xcb_atom_t list[2] = {FTargets, FType};
      xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, R.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
      ++FTargetsAsked;
    } else if (R.target == FType) {
      xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, R.requestor, property, FType, 8,
                          uint32_t(FBytes.size()), FBytes.data());
      ++FPictureAsked;
    } else {
      given = false;
    }
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = R.time;
    n.requestor = R.requestor;
    n.selection = R.selection;
    n.target = R.target;
    n.property = given ? property : xcb_atom_t(XCB_NONE);
    xcb_send_event(FConnection, 0, R.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(FConnection);
  }
  std::vector<uint8_t> FBytes;
  xcb_atom_t FTargets = 0, FType = 0;
  std::thread FServer;
  std::atomic<bool> FStop{false};
  std::atomic<int32_t> FTargetsAsked{0}, FPictureAsked{0};
};

}  // namespace x11_peers
