// The shadow label: auto-size and layout, the disabled shadow, the
// accelerator and mouse enter and leave.
#include "components/VXCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "tests/components/ComponentsTestUtil.h"
#include "tests/support/HeadlessHarness.h"

namespace vxlabel_test {

using components_test::PixelOf;

class VxLabelTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Panel = Make<TPanel>(0, 0, 400, 300);
    Panel->SetBevelOuter(bvNone);
    Panel->SetColor(clWhite);
    L = Make<TVxLabel>(Panel, 40, 40);
    L->Font()->SetName("Arial");
    L->Font()->SetHeight(-11);
    Pump();
  }
  // The first row (from the top) and the count of pixels of colour C in the label.
  int FirstRowOf(TColor c, int* count = nullptr) {
    int first = -1, n = 0;
    for (int y = 0; y < L->Height(); ++y)
      for (int x = 0; x < L->Width(); ++x)
        if (PixelOf(L, x, y) == ColorToRGB(c)) {
          if (first < 0) first = y;
          ++n;
        }
    if (count) *count = n;
    return first;
  }
  int TextHeight() {
    TBitmap b;
    b.SetSize(1, 1);
    b.Canvas()->Font()->Assign(L->Font());
    return b.Canvas()->TextHeight("W");
  }
  TPanel* Panel = nullptr;
  TVxLabel* L = nullptr;
};

TEST_F(VxLabelTest, AutoSizeFollowsCaptionAndShadow) {
  const int th = TextHeight();
  L->SetCaption("A");
  const int oneLine = L->Height();
  EXPECT_EQ(oneLine, th + 2);  // the shadow above and the frame pixels
  L->SetCaption("&");
  EXPECT_EQ(L->Height(), oneLine);  // a lone accelerator mark keeps one line
  L->SetCaption("");
  EXPECT_EQ(L->Height(), oneLine);

  L->SetCaption("Shadow");
  const int w = L->Width(), h = L->Height();
  L->SetShadowPos(spRightBottom);  // alone: no new size
  EXPECT_EQ(L->Width(), w);
  EXPECT_EQ(L->Height(), h);
  L->SetShadowSize(3);
  EXPECT_EQ(L->Width(), w + 3);  // a shadow to the lower right enlarges the label
  EXPECT_EQ(L->Height(), h + 3);
  L->SetShadowPos(spLeftTop);
  L->SetCaption("Shadow ");
  L->SetCaption("Shadow");
  EXPECT_EQ(L->Width(), w);  // one to the upper left does not
  EXPECT_EQ(L->Height(), h);
}

TEST_F(VxLabelTest, AccelMarkShownLiterallyWithoutShowAccelChar) {
  L->SetCaption("&");
  L->Font()->SetColor(clBlack);
  Pump();
  int ink = 0;
  FirstRowOf(clBlack, &ink);
  EXPECT_EQ(ink, 0);
  L->SetShowAccelChar(false);
  Pump();
  FirstRowOf(clBlack, &ink);
  EXPECT_GT(ink, 0);
}

TEST_F(VxLabelTest, RightJustifiedLabelKeepsItsRightEdge) {
  L->SetAlignment(taRightJustify);
  L->SetCaption("Short");
  const int right = L->Left() + L->Width();
  L->SetCaption("A much longer caption");
  EXPECT_EQ(L->Left() + L->Width(), right);
  L->SetAlignment(taLeftJustify);
  const int left = L->Left();
  L->SetCaption("Short");
  EXPECT_EQ(L->Left(), left);
}

TEST_F(VxLabelTest, CentredLayoutMovesTheTextByHalfTheSpare) {
  L->SetAutoSize(false);
  L->SetCaption("Ag");
  L->SetBounds(40, 40, 60, 20);
  L->Font()->SetColor(clBlack);
  Pump();
  const int top = FirstRowOf(clBlack);
  L->SetLayout(tlCenter);
  Pump();
  // The measured text ends at its height (the left-top shadow adds nothing below).
  EXPECT_EQ(FirstRowOf(clBlack) - top, (20 - TextHeight()) / 2);
  L->SetLayout(tlBottom);
  Pump();
  EXPECT_EQ(FirstRowOf(clBlack) - top, 20 - TextHeight());
}

TEST_F(VxLabelTest, DisabledLabelShowsAGreyTextWithAHighlightShadow) {
  L->SetCaption("Disabled");
  L->SetColor(clSilver);
  L->SetShadowSize(0);
  L->SetShadowColor(clRed);
  L->Font()->SetColor(clBlack);
  Pump();
  int white = 0, grey = 0, red = 0;
  FirstRowOf(clRed, &red);
  EXPECT_EQ(red, 0);  // size 0: the text covers its own shadow
  L->SetEnabled(false);
  Pump();
  const int whiteTop = FirstRowOf(clBtnHighlight, &white);
  const int greyTop = FirstRowOf(clGrayText, &grey);
  EXPECT_GT(white, 0);
  EXPECT_GT(grey, 0);
  EXPECT_EQ(whiteTop, greyTop + 1);  // one pixel down (and right)
}

TEST_F(VxLabelTest, AltAcceleratorFocusesTheFocusControl) {
  auto* edit = Make<TEdit>(Panel, 150, 40, 80, 21);
  auto* other = Make<TEdit>(Panel, 150, 80, 80, 21);
  L->SetCaption("&Width");
  L->SetFocusControl(edit);
  other->SetFocus();
  Pump();
  Key('W', {VK_MENU});
  EXPECT_TRUE(edit->Focused());
  other->SetFocus();
  L->SetShowAccelChar(false);
  Key('W', {VK_MENU});
  EXPECT_TRUE(other->Focused());
  delete edit;  // the label forgets it
  EXPECT_EQ(L->FocusControl(), nullptr);
}

TEST_F(VxLabelTest, EnterAndLeaveOnlyWhileTheProgramIsActive) {
  L->SetCaption("Hover");
  std::vector<std::string> log;
  L->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
  L->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  MoveTo(L, 2, 2);
  MoveTo(Panel, 300, 250);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
  SetActiveWindow(nullptr);
  MoveTo(L, 2, 2);
  EXPECT_FALSE(L->MouseInControl());
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace vxlabel_test
