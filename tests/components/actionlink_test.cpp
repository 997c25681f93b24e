// The action links of the speed button and the fading button: state,
// Checked as Down for grouped buttons, the action's image as the glyph,
// clicks that run the action, and actions or lists that go away.
#include "components/LbButton.h"
#include "components/VXCtrls.h"
#include "platform/vcl/ActnList.h"
#include "tests/support/HeadlessHarness.h"

namespace actionlink_test {

class ActionLinkTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Images = new TImageList(Form);
    Images->SetSize(12, 10);
    TBitmap red;
    red.SetSize(12, 10);
    red.Canvas()->Brush()->SetColor(clRed);
    red.Canvas()->FillRect(TRect(0, 0, 12, 10));
    red.Canvas()->SetPixels(0, 0, clLime);  // one pixel of the list's transparent colour
    Images->AddMasked(&red, clLime);
    List = new TActionList(Form);
    List->SetImages(Images);
    Act = new TAction(Form);
    Act->SetActionList(List);
    Act->SetCaption("Frames");
    Act->SetHint("Frame the picture");
    Act->SetImageIndex(0);
    Act->OnExecute = [this](TObject*) { ++Runs; };
  }
  TImageList* Images = nullptr;
  TActionList* List = nullptr;
  TAction* Act = nullptr;
  int Runs = 0;
};

TEST_F(ActionLinkTest, SpeedButtonFollowsItsAction) {
  auto* b = Make<TVxSpeedButton>(10, 10, 40, 30);
  b->SetGroupIndex(3);
  b->SetAllowAllUp(true);
  Act->SetChecked(true);
  b->SetAction(Act);
  EXPECT_EQ(b->Caption(), "Frames");
  EXPECT_EQ(b->Hint(), "Frame the picture");
  EXPECT_TRUE(b->Down());
  Act->SetChecked(false);
  EXPECT_FALSE(b->Down());
  Act->SetEnabled(false);
  EXPECT_FALSE(b->Enabled());
  Act->SetEnabled(true);

  // The image on fuchsia, fuchsia its transparent colour.
  TBitmap* g = b->Glyph();
  ASSERT_EQ(g->Width(), 12);
  EXPECT_EQ(g->Height(), 10);
  EXPECT_EQ(g->Canvas()->Pixels(5, 5), clRed);
  EXPECT_EQ(g->Canvas()->Pixels(0, 0), clFuchsia);
  EXPECT_EQ(g->TransparentColor(), clFuchsia);

  // A click with no OnClick runs the action; a disabled action does not run.
  Click(b, 5, 5);
  EXPECT_EQ(Runs, 1);
  Act->SetEnabled(false);
  EXPECT_FALSE(Act->Execute());
  Act->SetEnabled(true);
  EXPECT_EQ(Runs, 1);
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  Click(b, 5, 5);
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(clicks, 1);

  // A button that has a glyph keeps it; an ungrouped one keeps its Down.
  auto* own = Make<TVxSpeedButton>(60, 10, 40, 30);
  TBitmap blue;
  blue.SetSize(16, 16);
  own->SetGlyph(&blue);
  Act->SetChecked(true);
  own->SetAction(Act);
  EXPECT_EQ(own->Glyph()->Width(), 16);
  EXPECT_FALSE(own->Down());

  // The action goes: the buttons forget it.
  delete Act;
  EXPECT_EQ(b->Action(), nullptr);
  EXPECT_EQ(own->Action(), nullptr);
  EXPECT_EQ(List->ActionCount(), 0);
}

TEST_F(ActionLinkTest, FadingButtonTakesTheImageOnlyWithoutAGlyph) {
  auto* b = Make<TLbButton>(10, 10, 80, 30);
  b->SetAction(Act);
  EXPECT_EQ(b->Caption(), "Frames");
  ASSERT_EQ(b->Glyph()->Width(), 12);
  EXPECT_EQ(b->NumGlyphs(), 1);
  EXPECT_EQ(b->Glyph()->Canvas()->Pixels(0, 0), clFuchsia);
  b->SetFocus();
  Click(b, 5, 5);
  EXPECT_EQ(Runs, 1);

  auto* kind = Make<TLbButton>(10, 50, 80, 30);
  kind->SetKind(bkOK);
  const int32_t width = kind->Glyph()->Width();
  kind->SetAction(Act);
  EXPECT_EQ(kind->Glyph()->Width(), width);
  EXPECT_EQ(kind->NumGlyphs(), 2);

  // Without images in the list there is no image to take.
  auto* plain = Make<TLbButton>(10, 90, 80, 30);
  delete Images;
  EXPECT_EQ(List->Images(), nullptr);
  plain->SetAction(Act);
  EXPECT_TRUE(plain->Glyph()->Empty());
  b->SetAction(nullptr);
  EXPECT_EQ(b->Action(), nullptr);
  delete List;
  EXPECT_EQ(Act->ActionList(), nullptr);
}

}  // namespace actionlink_test
