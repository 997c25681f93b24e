// The scrolling image view: centring with float offsets, scrolling through
// the bars, the scroll-bar size, programmatic scrolling, and the size grip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx32/Gfx32_Image.h"
#include "tests/support/HeadlessHarness.h"

namespace viewtest_cpp {

using headless::HeadlessTest;

// A bare container control that stands between the form and the view, so that a test can vary the
// parent chain.
class Holder : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

// Each test starts with a fresh form holding one view. The bar size of 20 leaves a viewport of 301
// x 200; the odd width is what produces the half-pixel offsets checked below.
class ViewTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(10, 10, 500, 400);
    view = new TImgView32(form);
    view->SetParent(form);
    view->ScrollBars()->SetSize(20);
    view->SetBounds(0, 0, 321, 220);  // a 301 x 200 viewport
    form->Show();
    Pump();
  }
  TForm* form = nullptr;
  TImgView32* view = nullptr;
};

TEST_F(ViewTest, SmallPictureSitsInTheMiddleWithHalfPixelOffsets) {
  view->Bitmap()->SetSize(100, 80);
  // Half the spare room: (301 - 100) / 2 = 100.5 across and (200 - 80) / 2 = 60 down. The pixel
  // rectangle starts at 100 and keeps the full width of 100.
  EXPECT_FLOAT_EQ(view->OffsetHorz(), 100.5f);
  EXPECT_FLOAT_EQ(view->OffsetVert(), 60.0f);
  EXPECT_EQ(view->GetBitmapRect(), TRect(100, 60, 200, 140));
  view->SetScale(2);  // 200 x 160 still fits
  EXPECT_FLOAT_EQ(view->OffsetHorz(), 50.5f);
  // The range is the scaled width, 100 * 2, even though the picture fits.
  EXPECT_FLOAT_EQ(view->HScroll()->Range(), 200.0f);
}

TEST_F(ViewTest, ScrollingABarMovesThePicture) {
  view->Bitmap()->SetSize(600, 400);
  EXPECT_FLOAT_EQ(view->HScroll()->Range(), 600.0f);
  // A picture wider than the viewport starts centred: its middle, 300, less half the viewport,
  // 150.5, gives 149.5. The offset is the negated position.
  EXPECT_FLOAT_EQ(view->HScroll()->Position(), 300 - 150.5f);
  EXPECT_FLOAT_EQ(view->OffsetHorz(), -view->HScroll()->Position());
  int scrolls = 0;
  view->OnScroll = [&](TObject*) { ++scrolls; };
  view->ScrollBars()->SetIncrement(10);
  EXPECT_EQ(view->ScrollBars()->Increment(), 10);
  // The edge is read before the press, so the check depends on the step of 10 and not on how
  // -149.5 is rounded.
  const int32_t left = view->GetBitmapRect().Left;
  TCustomRangeBar* h = view->HScroll();
  Press(h, h->Width() - 5, 10);  // the right arrow: one step at once
  Release(h, h->Width() - 5, 10);
  EXPECT_EQ(view->GetBitmapRect().Left, left - 10);
  EXPECT_EQ(scrolls, 1);
  // Zoom: ranges follow the scale.
  view->SetScale(0.5f);
  EXPECT_FLOAT_EQ(view->HScroll()->Range(), 300.0f);
  // The picture fits again, so the offset is the centring margin, (301 - 300) / 2, and no longer
  // the negated bar position.
  EXPECT_FLOAT_EQ(view->OffsetHorz(), 0.5f);  // 300 wide in a 301 viewport
}

TEST_F(ViewTest, ScrollBarSizeShapesTheViewport) {
  EXPECT_EQ(view->GetViewportRect(), TRect(0, 0, 301, 200));
  EXPECT_EQ(view->HScroll()->BoundsRect(), TRect(0, 200, 301, 220));
  EXPECT_EQ(view->VScroll()->BoundsRect(), TRect(301, 0, 321, 200));
  // Size 0 means the system's scroll bar size, which then sets the thickness of both bars and the
  // side of the square grip corner.
  view->ScrollBars()->SetSize(0);
  const int32_t s = GetSystemMetrics(SM_CYHSCROLL);
  ASSERT_GT(s, 0);
  EXPECT_EQ(view->GetViewportRect(), TRect(0, 0, 321 - s, 220 - s));
  EXPECT_EQ(view->GetSizeGripRect(), TRect(321 - s, 220 - s, 321, 220));
}

TEST_F(ViewTest, SetScrollBarsCopiesEveryPropertyToBothBars) {
  auto* other = new TImgView32(form);
  other->SetParent(form);
  other->SetBounds(0, 230, 200, 150);
  TIVScrollProperties* P = other->ScrollBars();
  P->SetColor(clRed);
  P->SetBackgnd(bgMix);
  P->SetBorderStyle(bsSingle);
  P->SetButtonSize(11);
  P->SetFramed(false);
  P->SetHandleColor(clBlue);
  P->SetShowArrows(false);
  P->SetShowHandleGrip(false);
  P->SetIncrement(13);
  P->SetSize(17);
  // The size belongs to the view's layout and not to a bar, so it is checked through the
  // rectangles: 321 - 17 = 304 and 220 - 17 = 203.
  view->SetScrollBars(P);
  for (TCustomRangeBar* bar : {view->HScroll(), view->VScroll()}) {
    EXPECT_EQ(bar->Color(), clRed);
    EXPECT_EQ(bar->Backgnd(), bgMix);
    EXPECT_EQ(bar->BorderStyle(), bsSingle);
    EXPECT_EQ(bar->ButtonSize(), 11);
    EXPECT_FALSE(bar->Framed());
    EXPECT_EQ(bar->HandleColor(), clBlue);
    EXPECT_FALSE(bar->ShowArrows());
    EXPECT_FALSE(bar->ShowHandleGrip());
    EXPECT_FLOAT_EQ(bar->Increment(), 13.0f);
  }
  EXPECT_EQ(view->ScrollBars()->Size(), 17);
  EXPECT_EQ(view->GetViewportRect(), TRect(0, 0, 321 - 17, 220 - 17));  // the bars were placed anew
  EXPECT_EQ(view->HScroll()->BoundsRect(), TRect(0, 203, 304, 220));
  EXPECT_THROW(view->SetScrollBars(nullptr), EConvertError);
}

TEST_F(ViewTest, ScrollHandlerIsQuietWhileScrollingToCentre) {
  view->Bitmap()->SetSize(900, 700);
  int scrolls = 0;
  view->OnScroll = [&](TObject*) { ++scrolls; };
  // Changes of the horizontal bar are routed into ScrollHandler, so a change raised during
  // ScrollToCenter would be counted if the handler were not quiet then.
  view->HScroll()->OnChange = [&](TObject* s) { view->ScrollHandler(s); };
  view->ScrollToCenter(100, 100);
  EXPECT_EQ(scrolls, 0);
  // 100 - 150.5 is negative, so the position is held at 0; vertically 100 - 100 is exactly 0.
  EXPECT_FLOAT_EQ(view->HScroll()->Position(), 100 - 150.5f < 0 ? 0 : 100 - 150.5f);
  EXPECT_FLOAT_EQ(view->VScroll()->Position(), 0.0f);
  view->ScrollToCenter(600, 400);
  // 600 - 150.5 = 449.5 and 400 - 100 = 300, both within the scrollable range.
  EXPECT_FLOAT_EQ(view->HScroll()->Position(), 449.5f);
  EXPECT_FLOAT_EQ(view->OffsetVert(), -300.0f);
  EXPECT_EQ(scrolls, 0);
  // A direct call does signal, which shows that the zero counts above do not come from an
  // unconnected OnScroll.
  view->ScrollHandler(view->HScroll());
  EXPECT_EQ(scrolls, 1);
}

TEST_F(ViewTest, SizeGripVisibilityThroughTheParentChain) {
  auto* panel = new Holder(form);
  panel->SetParent(form);
  view->SetParent(panel);
  struct Case {
    TSizeGripStyle grip;
    TAlign viewAlign, panelAlign;
    bool want;
  };
  // With sgAuto the grip shows only if the view and the panel are both client-aligned; sgAlways
  // and sgNone ignore alignment.
  const Case cases[] = {
      {sgAuto, alClient, alClient, true}, {sgAuto, alClient, alNone, false}, {sgAuto, alNone, alClient, false},
      {sgAlways, alNone, alNone, true},   {sgNone, alClient, alClient, false},
  };
  for (const Case& k : cases) {
    view->SetSizeGrip(k.grip);
    view->SetAlign(k.viewAlign);
    panel->SetAlign(k.panelAlign);
    EXPECT_EQ(view->IsSizeGripVisible(), k.want) << int(k.grip) << int(k.viewAlign) << int(k.panelAlign);
  }
  // A chain that ends without a form.
  auto* loose = new Holder(nullptr);
  panel->SetParent(loose);
  panel->SetAlign(alClient);
  view->SetAlign(alClient);
  view->SetSizeGrip(sgAuto);
  EXPECT_FALSE(view->IsSizeGripVisible());
  // The panel, with the view in it, returns to the form first, so the ownerless control has no
  // children when it is deleted.
  panel->SetParent(form);
  delete loose;
}

TEST_F(ViewTest, GripPressResizesTheFormAndCornerWithoutGripReachesLayers) {
  view->SetAlign(alClient);
  form->Realign();
  Pump();
  ASSERT_TRUE(view->IsSizeGripVisible());
  TRect g = view->GetSizeGripRect();
  const int32_t w = form->Width(), h = form->Height();
  Press(view, g.Left + 5, g.Top + 5);
  // The press hands the mouse to the form, which then grows by the distance dragged: 35 - 5 = 30
  // and 25 - 5 = 20.
  EXPECT_EQ(GetCapture(), form->Handle());
  MoveTo(view, g.Left + 35, g.Top + 25);
  Release(view, g.Left + 35, g.Top + 25);
  EXPECT_EQ(form->Width(), w + 30);
  EXPECT_EQ(form->Height(), h + 20);

  view->SetSizeGrip(sgNone);
  view->Repaint();
  // The view grew with the form, so the corner has to be fetched again.
  g = view->GetSizeGripRect();
  EXPECT_EQ(view->Canvas()->Pixels(g.Left + 3, g.Top + 3), ColorToRGB(clBtnFace));
  auto* L = view->Layers()->Add<TPositionedLayer>();
  // Large enough to cover the corner, so a press there can reach the layer once the grip is off.
  L->SetLocation(MakeFloatRect(0, 0, 5000, 5000));
  int downs = 0;
  L->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  Press(view, g.Left + 3, g.Top + 3);
  Release(view, g.Left + 3, g.Top + 3);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(form->Width(), w + 30);
}

}  // namespace viewtest_cpp
