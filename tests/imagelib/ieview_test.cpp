// The view base: bitmap-change listeners, resolution and window edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/core/ieview.h"
#include "platform/vcl/Forms.h"
#include "tests/support/HeadlessHarness.h"

namespace ieview_test_cpp {

// The smallest concrete view.
class PlainView : public TIEView {
 public:
  using TIEView::TIEView;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void LockPaint() override {}
  int32_t UnlockPaint() override { return 0; }
  int32_t DecPaintLock() override { return 0; }
};

using ViewTest = headless::HeadlessTest;

TEST_F(ViewTest, ListenersAreCalledInOrderAndOnceMoreWhenTheViewGoes) {
  std::vector<std::string> calls;
  // Made on the heap so the test can delete it partway and still check what the listeners recorded
  // in calls.
  auto* view = new PlainView(nullptr);
  auto listener = [&](const char* name) {
    // The returned lambda outlives this call, so name and view are copied; only calls, which lives
    // as long as the test, is held by reference.
    return [&calls, name, view](TIEView* v, bool destroying) {
      EXPECT_EQ(v, view);
      calls.push_back(std::string(name) + (destroying ? "+" : "-"));
    };
  };
  const TIEListenerHandle a = view->AddBitmapChangeListener(listener("a"));
  const TIEListenerHandle b = view->AddBitmapChangeListener(listener("b"));
  const TIEListenerHandle c = view->AddBitmapChangeListener(listener("c"));
  EXPECT_GT(a, 0);
  view->NotifyBitmapChange();
  view->RemoveBitmapChangeListener(b);
  view->RemoveBitmapChangeListener(b);  // twice: ignored
  view->RemoveBitmapChangeListener(IENoListener);
  // The value must match neither a nor c, since the count below expects both to remain.
  view->RemoveBitmapChangeListener(a + 1);  // not a handle of the list
  EXPECT_EQ(view->BitmapChangeListenerCount(), 2);
  view->NotifyBitmapChange();
  (void)c;
  delete view;
  // Three calls from the first notification, two once b is gone, then two marked "+" from the
  // destructor.
  EXPECT_EQ(calls, (std::vector<std::string>{"a-", "b-", "c-", "a-", "c-", "a+", "c+"}));
}

TEST_F(ViewTest, ResolutionZeroKeepsTheStoredValue) {
  PlainView view(nullptr);
  view.SetDpi(72, 96);
  // The zero leaves the horizontal 72 alone, while 150 still replaces the vertical 96.
  view.SetDpi(0, 150);
  EXPECT_EQ(view.DpiX(), 72);
  EXPECT_EQ(view.DpiY(), 150);
  EXPECT_EQ(view.Background(), clBtnFace);
  EXPECT_EQ(view.BorderStyle(), bsSingle);
}

TEST_F(ViewTest, BorderStyleAndCtl3DChooseTheWindowEdge) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  auto* view = new PlainView(form);
  view->SetParent(form);
  auto styles = [&] {
    // The handle is asked for on each call, because a style change may recreate the window and
    // make an older one stale.
    HWND h = view->Handle();
    // First is the sunken 3D edge, second the plain one-line border.
    return std::pair<bool, bool>{(GetWindowLong(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0,
                                 (GetWindowLong(h, GWL_STYLE) & WS_BORDER) != 0};
  };
  EXPECT_EQ(styles(), (std::pair<bool, bool>{true, false}));
  view->SetCtl3D(false);
  EXPECT_EQ(styles(), (std::pair<bool, bool>{false, true}));
  view->SetBorderStyle(bsNone);
  EXPECT_EQ(styles(), (std::pair<bool, bool>{false, false}));
  // With bsNone set, turning Ctl3D back on must not bring the sunken edge back.
  view->SetCtl3D(true);
  EXPECT_EQ(styles(), (std::pair<bool, bool>{false, false}));
}

}  // namespace ieview_test_cpp
