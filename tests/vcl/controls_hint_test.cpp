// The hint window: the short hint of the control under the mouse shows
// after HintPause and hides after HintHidePause, on the application clock;
// Alt plus a letter no menu takes reaches the form's controls.
#include "platform/vcl/StdCtrls.h"
#include "tests/support/HeadlessHarness.h"

namespace controls_hint_test {

class HintTest : public headless::FormTest {};

TEST_F(HintTest, ShortHintShowsAfterThePauseAndHidesAfterTheHidePause) {
  auto* b = Make<TButton>(10, 10, 80, 25);
  b->SetHint("Open a picture|Opens a picture file");
  b->SetShowHint(true);
  auto* plain = Make<TButton>(10, 50, 80, 25);  // no hint
  std::vector<std::string> shown;
  Application->HintWindowHook = [&](bool show, const std::string& text, TPoint) {
    shown.push_back(show ? text : "-");
  };
  Application->HintPause = 500;
  Application->HintHidePause = 2500;
  MoveTo(b, 5, 5);
  Advance(499);
  EXPECT_FALSE(Application->HintShowing());
  Advance(1);
  EXPECT_TRUE(Application->HintShowing());
  EXPECT_EQ(Application->HintWindowText(), "Open a picture");
  Advance(2499);
  EXPECT_TRUE(Application->HintShowing());
  Advance(1);
  EXPECT_FALSE(Application->HintShowing());
  EXPECT_EQ(shown, (std::vector<std::string>{"Open a picture", "-"}));

  // Moving to another control hides it at once; a control without a hint
  // shows nothing; ShowHint off shows nothing.
  MoveTo(plain, 5, 5);
  MoveTo(b, 5, 5);
  Advance(600);
  EXPECT_TRUE(Application->HintShowing());
  MoveTo(plain, 5, 5);
  EXPECT_FALSE(Application->HintShowing());
  Advance(3000);
  EXPECT_FALSE(Application->HintShowing());
  b->SetShowHint(false);
  MoveTo(b, 5, 5);
  Advance(3000);
  EXPECT_FALSE(Application->HintShowing());
}

TEST_F(HintTest, AltLetterGoesToTheControlsUnlessTheMenuTakesIt) {
  auto* edit = Make<TEdit>(10, 10, 80, 21);
  auto* other = Make<TEdit>(10, 50, 80, 21);
  auto* label = Make<TLabel>(100, 10, 60, 15);
  label->SetCaption("&Name");
  label->SetFocusControl(edit);
  other->SetFocus();
  Pump();
  Key('N', {VK_MENU});
  EXPECT_TRUE(edit->Focused());

  auto* menu = new TMainMenu(Form);
  auto* file = new TMenuItem(menu);
  file->SetCaption("&New");
  menu->Items()->Add(file);
  Form->SetMenu(menu);
  other->SetFocus();
  Pump();
  Key('N', {VK_MENU});
  EXPECT_TRUE(other->Focused());  // the menu bar's accelerator wins
}

}  // namespace controls_hint_test
