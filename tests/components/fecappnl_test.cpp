// The caption panel: its bar and close button geometry, the button's press
// and release, and children laid out below the bar.
#include "components/FeCapPnl.h"
#include "tests/components/ComponentsTestUtil.h"
#include "tests/support/HeadlessHarness.h"

namespace fecappnl_test {

using components_test::PixelOf;

class CaptionPanelTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    P = Make<TFECaptionPanel>(10, 10, 145, 120);
    P->OnBtnClick = [this](TObject*) { ++Clicks; };
    Pump();
  }
  TFECaptionPanel* P = nullptr;
  int Clicks = 0;
};

TEST_F(CaptionPanelTest, BarAndButtonGeometry) {
  EXPECT_EQ(P->ButtonRect(), TRect(123, 4, 139, 20));
  EXPECT_EQ(PixelOf(P, 0, 0), ColorToRGB(clBtnShadow));        // lowered outer bevel
  EXPECT_EQ(PixelOf(P, 144, 119), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelOf(P, 1, 10), ColorToRGB(clBtnHighlight));    // the bar's raised frame, Y 1 to 23
  EXPECT_EQ(PixelOf(P, 60, 1), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelOf(P, 60, 22), ColorToRGB(clBtnShadow));
  EXPECT_EQ(PixelOf(P, 143, 10), ColorToRGB(clBtnShadow));
  // The close glyph's dark strokes lie inside the button.
  int dark = 0;
  for (int y = 5; y < 19; ++y)
    for (int x = 124; x < 138; ++x) dark += PixelOf(P, x, y) == clBlack;
  EXPECT_GT(dark, 8);

  // A right-aligned caption ends before X 121.
  P->SetAlignment(taRightJustify);
  P->Font()->SetColor(clBlack);
  P->SetCaption("Types");
  Pump();
  int right = -1;
  for (int y = 2; y < 22; ++y)
    for (int x = 2; x < 123; ++x)
      if (PixelOf(P, x, y) == clBlack) right = std::max(right, x);
  EXPECT_LT(right, 121);
  EXPECT_GE(right, 116);

  P->SetButtonVisible(false);
  EXPECT_EQ(P->ButtonRect(), TRect(-1, -1, -1, -1));
}

TEST_F(CaptionPanelTest, ButtonClickOnlyWhenReleasedOnIt) {
  Click(P, 130, 12);
  EXPECT_EQ(Clicks, 1);
  Press(P, 130, 12);
  EXPECT_EQ(PixelOf(P, 123, 10), ColorToRGB(clBtnShadow));  // sunken while pressed
  MoveTo(P, 60, 12);
  Release(P, 60, 12);
  EXPECT_EQ(Clicks, 1);
  Click(P, 123, 12);  // on the edge: not strictly inside
  EXPECT_EQ(Clicks, 1);
  P->SetButtonVisible(false);
  Click(P, 130, 12);
  EXPECT_EQ(Clicks, 1);
}

TEST_F(CaptionPanelTest, FlatButtonRaisedUnderTheMouse) {
  MoveTo(P, 60, 12);
  EXPECT_EQ(PixelOf(P, 123, 10), ColorToRGB(clBtnFace));
  MoveTo(P, 130, 12);
  EXPECT_EQ(PixelOf(P, 123, 10), ColorToRGB(clBtnHighlight));
  MoveTo(Form, 300, 300);
  EXPECT_EQ(PixelOf(P, 123, 10), ColorToRGB(clBtnFace));
}

TEST_F(CaptionPanelTest, TopAlignedChildSitsBelowTheBar) {
  auto* child = Make<TPanel>(P, 0, 0, 50, 30);
  child->SetAlign(alTop);
  EXPECT_EQ(child->Top(), 23);
  EXPECT_EQ(child->Left(), 1);
  EXPECT_EQ(child->Width(), 143);
  P->SetCaptionHeight(30);
  EXPECT_EQ(child->Top(), 31);
}

}  // namespace fecappnl_test
