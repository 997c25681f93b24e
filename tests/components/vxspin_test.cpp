// The spin edit: values read from and written to the text, typing, steps,
// the diagonal button's halves and repeat, and the up-down's single steps.
#include "components/VXSpin.h"
#include "tests/support/HeadlessHarness.h"

namespace vxspin_test {

// Each test drives one live spin edit on a form: it sets a value type, range and text, acts
// through direct calls or simulated keys, mouse and time, then compares the text, the value or
// event counts. SetUp makes a new edit per test and hooks OnChange before pumping, so Changes may
// already have moved by the time a test starts. Tests that count changes therefore reset it just
// before the step they measure.
class SpinEditTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    E = Make<TVxSpinEdit>(10, 10, 80, 21);
    E->OnChange = [this](TObject*) { ++Changes; };
    Pump();
  }
  TVxSpinEdit* E = nullptr;
  int Changes = 0;
};

// Text that cannot be read gives MinValue, brought to the type: "bad" as a float gives 0.5, while
// "x" as an integer with a minimum of 2.7 gives 2, not 3. The "$10" row shows that an integer
// takes no hex prefix.
TEST_F(SpinEditTest, TextToValueTable) {
  struct Case {
    TValueType Type;
    double Min, Max;
    const char* Text;
    double Value;
  } cases[] = {
      {vtHex, 0, 0, "1F", 31},        {vtHex, 0, 0, "zz", 0},       {vtInteger, 3, 9, "", 3},
      {vtInteger, 2.7, 9, "x", 2},    {vtFloat, 0.5, 9, "bad", 0.5}, {vtFloat, 0, 0, "-1.25", -1.25},
      {vtInteger, 0, 0, "$10", 0},    {vtInteger, 0, 0, "-17", -17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The type goes first because changing it rereads the text left by the previous row; SetText
    // then replaces whatever came of that.
    E->SetValueType(c.Type);
    E->MinValue = c.Min;
    E->MaxValue = c.Max;
    E->SetText(c.Text);
    EXPECT_EQ(E->Value(), c.Value);
  }
}

// Equal bounds switch the range off: with 5 and 5 the value 1e6 stays, while 0 to 10 turns 42 into
// 10 and -5 into 0. Integer halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
TEST_F(SpinEditTest, ValueToTextTable) {
  struct Case {
    TValueType Type;
    double Min, Max, Value;
    const char* Text;
  } cases[] = {
      {vtHex, 0, 0, 255, "FF"},          {vtHex, 0, 0, 10, "A"},          {vtInteger, 0, 0, 2.5, "2"},     {vtInteger, 0, 0, 3.5, "4"},
      {vtInteger, 0, 10, 42, "10"},      {vtInteger, 0, 10, -5, "0"},     {vtInteger, 0, 0, -123456, "-123456"},
      {vtFloat, 0, 30000, 12.345, "12.35"}, {vtFloat, 5, 5, 1e6, "1000000.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    E->SetValueType(c.Type);
    E->MinValue = c.Min;
    E->MaxValue = c.Max;
    E->SetValue(c.Value);
    EXPECT_EQ(E->Text(), c.Text);
  }
}

TEST_F(SpinEditTest, ValueTypeChangeRereadsTheTextAndRoundsTheIncrement) {
  E->SetValueType(vtFloat);
  E->MinValue = 2;
  E->MaxValue = 50;
  E->SetText("1.5");
  // 0.4 would round to 0 and the arrows would do nothing, so the whole-number types keep a step of
  // at least 1; 2.6 below simply rounds to 3.
  E->Increment = 0.4;
  E->SetValueType(vtInteger);
  EXPECT_EQ(E->Text(), "2");  // a fraction does not read as an integer
  EXPECT_EQ(E->Increment, 1);
  E->Increment = 2.6;
  E->SetValueType(vtHex);
  EXPECT_EQ(E->Increment, 3);
}

TEST_F(SpinEditTest, TypingRefusesWhatTheTypeCannotHold) {
  E->SetFocus();
  E->SetValueType(vtHex);
  E->SetText("");
  const int beeps = MessageBeepCount();
  Type("1f$g");
  EXPECT_EQ(E->Text(), "1f");
  // One beep each for the refused "$" and "g".
  EXPECT_EQ(MessageBeepCount(), beeps + 2);
  E->SetValueType(vtFloat);
  E->SetText("");
  Type("1.5e2.e");
  EXPECT_EQ(E->Text(), "1.5e2");  // one separator, one exponent
  E->EditorEnabled = false;
  Type("7");
  Key(VK_BACK);
  EXPECT_EQ(E->Text(), "1.5e2");
  // The exponent text is read as 150, stepped to 151 and written back in the two-decimal form.
  Key(VK_UP);  // steps still work
  EXPECT_EQ(E->Text(), "151.00");
}

TEST_F(SpinEditTest, OneChangePerStepAndReadOnlyBeeps) {
  E->MinValue = 0;
  E->MaxValue = 10;
  E->SetText("abc");
  // Cleared after SetText, so that only the step itself is counted.
  Changes = 0;
  int tops = 0;
  E->OnTopClick = [&](TObject*) { ++tops; };
  E->UpClick(E);
  EXPECT_EQ(E->Text(), "1");  // from a non-number: MinValue + 1
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(tops, 1);
  E->SetText("10");
  Changes = 0;
  E->UpClick(E);  // clamped: no change, still the event
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(tops, 2);
  E->ReadOnly = true;
  const int beeps = MessageBeepCount();
  E->DownClick(E);
  EXPECT_EQ(E->Text(), "10");
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
}

TEST_F(SpinEditTest, DiagonalHalvesAndRepeat) {
  TVxSpinButton* b = E->Button();
  ASSERT_NE(b, nullptr);
  E->SetBounds(10, 10, 80, 30);
  E->ButtonContainer()->SetBounds(50, 2, 15, 21);  // the button fills its container
  // The points pressed below are chosen for a 15 x 21 button, so another size ends the test here.
  ASSERT_EQ(b->Width(), 15);
  ASSERT_EQ(b->Height(), 21);
  int up = 0, down = 0;
  b->OnTopClick = [&](TObject*) { ++up; };
  b->OnBottomClick = [&](TObject*) { ++down; };
  Click(b, 14, 1);
  EXPECT_EQ(up, 1);
  Click(b, 1, 20);
  EXPECT_EQ(down, 1);
  // Held: one at the press, the next 400 ms later, then every 100 ms;
  // the other half pauses the repeat.
  Press(b, 2, 2);
  EXPECT_EQ(up, 2);
  Advance(399);
  EXPECT_EQ(up, 2);
  Advance(1);
  EXPECT_EQ(up, 3);
  Advance(100);
  EXPECT_EQ(up, 4);
  MoveTo(b, 13, 19);
  EXPECT_EQ(b->DownState(), 0);
  Advance(300);
  EXPECT_EQ(up, 4);
  // Back on the pressed half, a step comes after one 100 ms interval; the 400 ms wait is not
  // served again.
  MoveTo(b, 2, 2);
  Advance(100);
  EXPECT_EQ(up, 5);
  Release(b, 2, 2);
  Advance(500);
  EXPECT_EQ(up, 5);
  EXPECT_EQ(down, 1);
}

TEST_F(SpinEditTest, UpDownGivesOneStepPerArrowClick) {
  E->SetButtonKind(bkStandard);
  ASSERT_NE(E->UpDown(), nullptr);
  EXPECT_EQ(E->Button(), nullptr);
  EXPECT_EQ(E->UpDown()->Width(), TVxSpinEdit::SpinButtonWidth());
  for (int i = 0; i < 3; ++i) E->UpDown()->Step(btNext);
  EXPECT_EQ(E->Text(), "3");
  // The position is back at 0 after each step, so the up-down cannot run into a limit of its own;
  // the value lives in the edit's text.
  EXPECT_EQ(E->UpDown()->Position(), 0);
  E->UpDown()->Step(btPrev);
  EXPECT_EQ(E->Text(), "2");
  EXPECT_EQ(E->UpDown()->Position(), 0);
  // Without new-style controls the diagonal button is used whatever the kind.
  NewStyleControls = false;
  E->SetButtonKind(bkStandard);
  NewStyleControls = true;
  EXPECT_NE(E->Button(), nullptr);
}

TEST_F(SpinEditTest, EditRectStopsBeforeTheButton) {
  E->SetBounds(10, 10, 100, 25);
  const TRect r = E->EditRect();
  EXPECT_EQ(r.Right, E->ClientWidth() - E->ButtonContainer()->Width() - 2);
  EXPECT_EQ(E->ButtonContainer()->Left(), 100 - 25 - 1);
  E->SetHeight(4);  // raised to one line of text
  EXPECT_GT(E->Height(), 12);
}

TEST_F(SpinEditTest, AlignmentIsTheWindowsStyle) {
  const std::pair<TAlignment, DWORD> cases[] = {{taRightJustify, ES_RIGHT}, {taCenter, ES_CENTER}, {taLeftJustify, ES_LEFT}};
  for (auto [align, style] : cases) {
    E->SetAlignment(align);
    // ES_LEFT is 0, so left alignment can only be seen as the absence of both other bits, hence
    // the mask.
    EXPECT_EQ(GetWindowLongPtr(E->Handle(), GWL_STYLE) & (ES_RIGHT | ES_CENTER), LONG_PTR(style));
    EXPECT_TRUE(GetWindowLongPtr(E->Handle(), GWL_STYLE) & ES_MULTILINE);
  }
}

TEST_F(SpinEditTest, LeavingBringsTheTextIntoRange) {
  auto* other = Make<TEdit>(10, 50, 80, 21);
  E->MinValue = 1;
  E->MaxValue = 5;
  E->SetFocus();
  E->SetText("9");
  other->SetFocus();
  EXPECT_EQ(E->Text(), "5");
  E->SetFocus();
  // Only a number is clamped on leaving: 9 became 5 above, but "x" stays as typed instead of
  // turning into MinValue.
  E->SetText("x");
  other->SetFocus();
  EXPECT_EQ(E->Text(), "x");
}

}  // namespace vxspin_test
