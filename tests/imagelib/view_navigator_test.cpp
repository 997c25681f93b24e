// The navigator of the image view (a second view following the visible part
// and scrolling the first) and the placement of live video over the current
// layer, with a test double of the capture graph.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace view_navigator_test_cpp {

class ViewNavigatorTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(800, 600);
  }
  template <class V = TPictorView>
  V* MakeView(int x, int y, int w, int h, int iw, int ih) {
    auto* v = view_fixture::PlaceView<V>(form, x, y, w, h);
    v->GetIEBitmap()->Allocate(iw, ih, ie24RGB);
    v->GetIEBitmap()->Fill(clWhite);
    v->Update();
    Pump();
    return v;
  }
  TForm* form = nullptr;
};

TEST_F(ViewNavigatorTest, TheRectangleFollowsTheViewAndScrollsIt) {
  TPictorView* view = MakeView(0, 0, 400, 300, 800, 600);
  TPictorView* nav = MakeView(420, 0, 200, 150, 10, 10);
  view->SetNavigator(nav);
  EXPECT_EQ(view->Navigator(), nav);
  EXPECT_EQ(nav->GetIEBitmap(), view->GetIEBitmap());
  EXPECT_TRUE(nav->AutoFit);
  EXPECT_EQ(nav->Zoom(), 25);
  const TIESelectionPolygon* p = nav->SelectionPolygon();
  ASSERT_TRUE(nav->Selected());
  EXPECT_EQ(p->X1, 0);
  EXPECT_EQ(p->Y1, 0);
  EXPECT_EQ(p->X2 - p->X1, view->ShownWidth());
  EXPECT_EQ(p->Y2 - p->Y1, view->ShownHeight());
  // Scrolling the view moves the rectangle.
  view->SetViewXY(100, 50);
  EXPECT_EQ(p->X1, 100);
  EXPECT_EQ(p->Y1, 50);
  EXPECT_EQ(p->X2 - p->X1, view->ShownWidth());
  // A smaller view shows less: the rectangle shrinks.
  view->SetBounds(0, 0, 300, 200);
  Pump();
  EXPECT_EQ(view->ShownWidth(), 283);  // less the vertical scroll bar
  EXPECT_EQ(p->X2 - p->X1, 283);
  EXPECT_EQ(p->Y2 - p->Y1, 183);
  // Dragging the rectangle scrolls the view, at the view's zoom.
  const int cx = (p->X1 + p->X2) / 2 / 4, cy = (p->Y1 + p->Y2) / 2 / 4;
  Press(nav, cx, cy);
  MoveTo(nav, cx + 5, cy + 3);
  MoveTo(nav, cx + 10, cy + 5);
  Release(nav, cx + 10, cy + 5);
  EXPECT_EQ(p->X1, 140);
  EXPECT_EQ(p->Y1, 70);
  EXPECT_EQ(view->ViewX(), 140);
  EXPECT_EQ(view->ViewY(), 70);
  view->SetZoom(200);
  view->SetViewXY(0, 0);
  EXPECT_EQ(p->X1, 0);
  Press(nav, 5, 5);
  MoveTo(nav, 10, 7);
  Release(nav, 10, 7);
  EXPECT_EQ(p->X1, 20);
  EXPECT_EQ(view->ViewX(), 40);
  EXPECT_EQ(view->ViewY(), 16);
  // Freeing the navigator unlinks it.
  delete nav;
  EXPECT_EQ(view->Navigator(), nullptr);
  view->SetViewXY(10, 10);
  EXPECT_EQ(view->ViewX(), 10);
}

TEST_F(ViewNavigatorTest, UnlinkingGivesTheNavigatorItsOwnImage) {
  TPictorView* view = MakeView(0, 0, 400, 300, 800, 600);
  TPictorView* nav = MakeView(420, 0, 200, 150, 10, 10);
  TPictorView* other = MakeView(420, 200, 200, 150, 10, 10);
  view->SetNavigator(nav);
  view->SetNavigator(other);
  EXPECT_NE(nav->GetIEBitmap(), view->GetIEBitmap());
  EXPECT_EQ(other->GetIEBitmap(), view->GetIEBitmap());
  // The old navigator no longer follows.
  const int x1 = nav->SelectionPolygon()->X1;
  view->SetViewXY(200, 100);
  EXPECT_EQ(nav->SelectionPolygon()->X1, x1);
  EXPECT_EQ(other->SelectionPolygon()->X1, 200);
  // A view that goes first leaves its navigator an image of its own.
  delete view;
  EXPECT_NE(other->GetIEBitmap(), nullptr);
  other->GetIEBitmap()->Allocate(20, 20, ie24RGB);
  other->Update();
  other->Paint();
  delete other;
  delete nav;
}

struct Graph : TIEDirectShow {
  int32_t State = 2;
  bool Render = true;
  int32_t VideoW = 300, VideoH = 200;
  std::vector<std::pair<TRect, TRect>> Positions;
  std::vector<HWND> NotifyWindows;
  int Repaints = 0;
  bool IsConnected() override { return true; }
  int32_t GetState() override { return State; }
  bool RenderVideo() override { return Render; }
  void GetNativeVideoSize(int32_t& W, int32_t& H) override {
    W = VideoW;
    H = VideoH;
  }
  void SetVideoPosition(const TRect& Source, const TRect& Dest) override { Positions.emplace_back(Source, Dest); }
  void RepaintVideo(HWND, HDC) override { ++Repaints; }
  void SetNotifyWindow(HWND Window) override { NotifyWindows.push_back(Window); }
};

struct VideoView : TPictorView {
  using TPictorView::TPictorView;
  TIEDirectShow* Capture = nullptr;
  TIEDirectShow* GetDirectShow() override { return Capture; }
  void Recreate() { RecreateWnd(); }
};

TEST_F(ViewNavigatorTest, LiveVideoIsPlacedOverTheCurrentLayer) {
  auto* v = MakeView<VideoView>(0, 0, 400, 300, 400, 300);
  v->SetZoom(200);
  v->SetViewXY(100, 60);
  Graph g;
  v->Capture = &g;
  struct Case {
    int32_t state;
    bool render;
    int32_t w, h;
    bool placed;
  };
  const Case cases[] = {{2, true, 300, 200, true},
                        {1, true, 400, 300, true},
                        {0, true, 300, 200, false},
                        {2, false, 300, 200, false},
                        {2, true, 0, 200, false}};
  for (const Case& c : cases) {
    g.State = c.state;
    g.Render = c.render;
    g.VideoW = c.w;
    g.VideoH = c.h;
    g.Positions.clear();
    v->Paint();
    const int32_t* di = v->GetCurrentLayer()->DrawingInfo;
    ASSERT_EQ(di[4], 50);
    ASSERT_EQ(di[5], 30);
    if (!c.placed) {
      EXPECT_TRUE(g.Positions.empty()) << c.state << c.render << c.w;
      continue;
    }
    ASSERT_EQ(g.Positions.size(), 1u);
    // The layer's bitmap is 400 x 300: the drawn source scaled to the video.
    const int sx = 50 * c.w / 400, sy = 30 * c.h / 300;
    EXPECT_EQ(g.Positions[0].first, TRect(sx, sy, sx + di[6] * c.w / 400, sy + di[7] * c.h / 300));
    EXPECT_EQ(g.Positions[0].second, TRect(di[0], di[1], di[0] + di[2], di[1] + di[3]));
  }
  // The window was painted before the graph existed: nothing to re-target.
  EXPECT_TRUE(g.NotifyWindows.empty());
  // A re-created window gets the notifications, once.
  v->Recreate();
  v->Paint();
  v->Paint();
  EXPECT_EQ(g.NotifyWindows, std::vector<HWND>{v->Handle()});
  // The renderer repaints before the view while the graph runs.
  g.State = 2;
  g.Render = true;
  g.Repaints = 0;
  v->Invalidate();
  Pump();
  EXPECT_GE(g.Repaints, 1);
  g.State = 0;
  g.Repaints = 0;
  v->Invalidate();
  Pump();
  EXPECT_EQ(g.Repaints, 0);
  v->Capture = nullptr;
}

}  // namespace view_navigator_test_cpp
