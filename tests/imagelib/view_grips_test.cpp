// Resizing a view layer by its grips with the ratio kept (Alt held or
// AlwaysConstrain): each grip takes one coordinate from the mouse and the
// other from the layer bitmap's height-to-width ratio, at a zoom where client
// and bitmap coordinates differ.
#include <gtest/gtest.h>

#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace view_grips_test_cpp {

class ViewGripsTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    view = view_fixture::PlaceTestView(form);
    TIEBitmap* b = view->GetIEBitmap();
    b->Allocate(150, 100, ie24RGB);
    b->Fill(clWhite);
    view->SetZoom(200);
    // A 40 x 20 layer (height over width 0.5) at (30, 20).
    L = view->GetLayer(view->LayersAdd());
    L->Bitmap->Allocate(40, 20, ie24RGB);
    L->Bitmap->Fill(clRed);
    view->SetMouseInteract(TIEMouseInteract{miResizeLayers});
  }
  // Puts the layer back at (30, 20) with displayed size w x h (0: the
  // bitmap's) and paints, so that its client rectangle is known.
  void Place(int w, int h) {
    L->PosX = 30;
    L->PosY = 20;
    L->Width = w;
    L->Height = h;
    view->Update();
    view->Paint();
  }
  void Drag(TPoint from, TPoint to) {
    Press(view, from.X, from.Y);
    MoveTo(view, (from.X + to.X) / 2, (from.Y + to.Y) / 2);
    MoveTo(view, to.X, to.Y);
    Release(view, to.X, to.Y);
  }
  TForm* form = nullptr;
  TPictorView* view = nullptr;
  TIELayer* L = nullptr;
};

TEST_F(ViewGripsTest, KeepRatioTakesTheOtherCoordinateFromTheBitmapRatio) {
  view->AlwaysConstrain = true;
  // At zoom 200 the layer covers the client rectangle (60, 40)-(140, 80).
  struct Case {
    const char* grip;
    int w, h;  // displayed size before the drag (0: the bitmap's)
    TPoint from, to;
    int posX, posY, width, height;
  };
  const Case cases[] = {
      // The vertical position of the mouse is ignored by the corners: the
      // ratio sets it.
      {"top left", 0, 0, {60, 40}, {40, 70}, 20, 15, 50, 25},
      {"top right", 0, 0, {140, 40}, {180, 90}, 30, 10, 60, 30},
      {"bottom right", 0, 0, {140, 80}, {100, 10}, 30, 20, 20, 10},
      {"bottom left", 0, 0, {60, 80}, {20, 0}, 10, 20, 60, 30},
      // The middles of the sides act as corners.
      {"left middle", 0, 0, {60, 60}, {100, 60}, 50, 20, 20, 10},
      {"right middle", 0, 0, {140, 60}, {180, 60}, 30, 20, 60, 30},
      {"top middle", 0, 0, {100, 40}, {100, 20}, 10, 10, 60, 30},
      {"bottom middle", 0, 0, {100, 80}, {100, 120}, 30, 20, 80, 40},
      // Half a client pixel of ratio is cut toward zero, not down.
      {"top right, one pixel out", 0, 0, {140, 40}, {141, 40}, 30, 20, 40, 20},
      // The ratio is the bitmap's, not that of the stretched 80 x 20 display.
      {"bottom right, stretched", 80, 20, {220, 80}, {260, 0}, 30, 20, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grip);
    Place(c.w, c.h);
    Drag(c.from, c.to);
    EXPECT_EQ(L->PosX, c.posX);
    EXPECT_EQ(L->PosY, c.posY);
    EXPECT_EQ(L->GetWidth(), c.width);
    EXPECT_EQ(L->GetHeight(), c.height);
  }
}

TEST_F(ViewGripsTest, AltKeepsTheRatioAndItsAbsenceDoesNot) {
  // Right middle with Alt held: the height follows.
  Place(0, 0);
  InputKey(VK_MENU, true);
  Drag({140, 60}, {180, 60});
  InputKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(L->GetWidth(), 60);
  EXPECT_EQ(L->GetHeight(), 30);
  // Without it only the width changes.
  Place(0, 0);
  Drag({140, 60}, {180, 60});
  EXPECT_EQ(L->GetWidth(), 60);
  EXPECT_EQ(L->GetHeight(), 20);
}

}  // namespace view_grips_test_cpp
