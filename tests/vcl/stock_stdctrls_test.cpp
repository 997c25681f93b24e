// Stock controls: the framework's event rules for changes made in code and
// by the user, driven through the input entry points.
#include <gtest/gtest.h>

#include "platform/vcl/StdCtrls.h"
#include "tests/support/HeadlessHarness.h"

namespace stock_stdctrls_test {

using headless::HeadlessTest;

// Drives edits, combo boxes, buttons, lists, memos and labels on a form and compares the events
// they fire with the expected ones. Handlers write short notes into Log, and a test then compares
// the whole list, so a missing, extra or misplaced event fails it. Changes made in code call the
// setters directly; user actions go through Type, Key and Click, which need the control focused or
// placed first. Pump lets pending messages run before the next step relies on them.
class StockStd : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Form->SetBounds(100, 100, 400, 300);
    Pump();
  }
  // The handler holds its own copy of the text, since the parameter is gone by the time an event
  // fires. It also holds the fixture, so it must not be called after the test ends.
  TNotifyEvent Logger(const std::string& what) {
    return [this, what](TObject*) { Note(what); };
  }
};

// Which programmatic changes fire which events.
TEST_F(StockStd, ProgrammaticChangesFireTheFrameworksEvents) {
  auto* edit = Make<TEdit>(10, 10);
  auto* combo = Make<TComboBox>(10, 40);
  auto* check = Make<TCheckBox>(10, 70);
  auto* radio = Make<TRadioButton>(10, 100);
  auto* bar = Make<TScrollBar>(10, 130);
  auto* list = Make<TListBox>(200, 10);
  combo->Items()->SetCommaText("one,two,three");
  list->Items()->SetCommaText("a,b,c");
  // Handlers are attached after the lists are filled, so only the changes in the table reach them.
  edit->OnChange = Logger("edit change");
  combo->OnChange = Logger("combo change");
  combo->OnClick = Logger("combo click");
  check->OnClick = Logger("check click");
  radio->OnClick = Logger("radio click");
  bar->OnChange = Logger("bar change");
  list->OnClick = Logger("list click");

  // Rows run in order on the same controls, and some depend on the one before: setting "hello" or
  // the check mark a second time is silent only because the value is already there. Keep the order
  // when adding rows.
  struct Case {
    const char* Name;
    std::function<void()> Act;
    std::vector<std::string> Want;
  } cases[] = {
      {"edit text", [&] { edit->SetText("hello"); }, {"edit change"}},
      {"edit same text", [&] { edit->SetText("hello"); }, {}},
      {"edit sel text", [&] { edit->SelectAll(); edit->SetSelText("x"); }, {"edit change"}},
      {"combo text", [&] { combo->SetText("typed"); }, {}},
      {"combo item index", [&] { combo->SetItemIndex(1); }, {}},
      {"check on", [&] { check->SetChecked(true); }, {"check click"}},
      {"check on again", [&] { check->SetChecked(true); }, {}},
      {"check state grayed", [&] { check->SetState(cbGrayed); }, {"check click"}},
      {"radio on", [&] { radio->SetChecked(true); }, {"radio click"}},
      {"radio off", [&] { radio->SetChecked(false); }, {}},
      {"bar position", [&] { bar->SetPosition(30); }, {"bar change"}},
      {"bar clamped to max", [&] { bar->SetPosition(1000); }, {"bar change"}},
      {"list item index", [&] { list->SetItemIndex(2); }, {}},
  };
  for (auto& c : cases) {
    Log.clear();
    c.Act();
    EXPECT_EQ(Log, c.Want) << c.Name;
  }
  EXPECT_EQ(edit->Text(), "x");
  EXPECT_EQ(combo->Text(), "two");
  // 1000 was cut to the bar's maximum of 100, and that still counted as a change from 30.
  EXPECT_EQ(bar->Position(), 100);
  EXPECT_EQ(list->ItemIndex(), 2);
  // The arguments are position, minimum and maximum; a maximum of 5 below a minimum of 10 is
  // refused.
  EXPECT_THROW(bar->SetParams(0, 10, 5), EInvalidOperation);
}

TEST_F(StockStd, TypingEditsTheTextWithinMaxLengthAndReadOnly) {
  auto* edit = Make<TEdit>(10, 10);
  edit->OnChange = [&](TObject*) { Note(edit->Text()); };
  edit->SetFocus();
  Pump();
  Type("ab");
  EXPECT_EQ(Log, (std::vector<std::string>{"a", "ab"}));
  // The caret moves between a and b, so X lands in the middle and Backspace takes out that X, not
  // the b.
  Key(VK_LEFT);
  Type("X");
  EXPECT_EQ(edit->Text(), "aXb");
  Key(VK_BACK);
  EXPECT_EQ(edit->Text(), "ab");
  Key(VK_END);
  edit->SetMaxLength(3);
  // With two characters present and a limit of three, only the c fits; the rest is dropped.
  Type("cdef");
  EXPECT_EQ(edit->Text(), "abc");
  // Changing the case rule converts the text already there, and later typing follows it too.
  edit->SetCharCase(ecUpperCase);
  EXPECT_EQ(edit->Text(), "ABC");
  // Zero means no limit, so the fourth character is accepted.
  edit->SetMaxLength(0);
  Type("d");
  EXPECT_EQ(edit->Text(), "ABCD");
  edit->ReadOnly = true;
  Log.clear();
  Type("zz");
  Key(VK_DELETE);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(edit->Text(), "ABCD");
}

TEST_F(StockStd, ComboBoxChangesOnlyForTheUser) {
  auto* combo = Make<TComboBox>(10, 10);
  combo->SetStyle(csDropDownList);
  combo->Items()->SetCommaText("red,green,blue");
  combo->OnChange = [&](TObject*) { Note("change " + combo->Text()); };
  combo->OnClick = Logger("click");
  combo->SetFocus();
  Pump();
  Key(VK_DOWN);
  Key(VK_DOWN);
  // Typing a letter in a drop-down list picks an item that starts with it, here moving from green
  // back to red.
  Type("r");
  EXPECT_EQ(Log, (std::vector<std::string>{"click", "change red", "click", "change green", "click", "change red"}));
  // With OnSelect the user's pick goes there instead.
  Log.clear();
  combo->OnSelect = Logger("select");
  combo->SelectByUser(2);
  EXPECT_EQ(Log, (std::vector<std::string>{"click", "select"}));
  // A drop-down list only shows its own items.
  combo->SetText("purple");
  EXPECT_EQ(combo->Text(), "blue");
  combo->SetText("green");
  EXPECT_EQ(combo->ItemIndex(), 1);
  // Removing the selected item leaves no selection.
  combo->Items()->Delete(2);
  // Removing blue first leaves green at index 1, so this deletes the selected item itself.
  combo->Items()->Delete(1);
  EXPECT_EQ(combo->ItemIndex(), -1);
}

TEST_F(StockStd, ADropDownComboEditsItsTextAtTheCaret) {
  auto* combo = Make<TComboBox>(10, 10);
  combo->Items()->SetCommaText("25%,100%");
  combo->OnChange = [&](TObject*) { Note(combo->Text() + " " + std::to_string(combo->SelStart())); };
  combo->SetFocus();
  Pump();
  combo->SetText("100%");
  EXPECT_EQ(combo->SelStart(), 4);
  // The caret sits before the percent sign. Typing 5 gives 1005%, two Backspaces give 10%, Left
  // and Delete give 1%, then 2 typed at the start gives 21%, and Right with Backspace leaves 2%.
  // The number in each note is the caret after the edit.
  combo->SetSelStart(3);
  Type("5");
  Key(VK_BACK);
  Key(VK_BACK);
  Key(VK_LEFT);
  Key(VK_DELETE);
  Key(VK_HOME);
  Type("2");
  Key(VK_RIGHT);
  Key(VK_BACK);
  EXPECT_EQ(Log, (std::vector<std::string>{"1005% 4", "100% 3", "10% 2", "1% 1", "21% 1", "2% 1"}));
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Typing replaces a selection; Delete at the end and Backspace at the
  // start change nothing.
  Log.clear();
  combo->SetText("abc");
  combo->SetSelStart(1);
  // Only two characters follow position 1, so the length is cut from 5 to 2.
  combo->SetSelLength(5);
  EXPECT_EQ(combo->SelLength(), 2);
  Type("25%");
  EXPECT_EQ(combo->Text(), "a25%");
  Key(VK_DELETE);
  combo->SetSelStart(0);
  Key(VK_BACK);
  EXPECT_EQ(Log, (std::vector<std::string>{"a2 2", "a25 3", "a25% 4"}));
}

TEST_F(StockStd, UserClicksToggleCheckBoxesAndGroupRadioButtonsByParent) {
  auto* check = Make<TCheckBox>(10, 10);
  check->AllowGrayed = true;
  check->OnClick = [&](TObject*) { Note("state " + std::to_string(check->State())); };
  Click(check, 5, 5);
  Click(check, 5, 5);
  Click(check, 5, 5);
  // With AllowGrayed an unchecked box goes to grayed (2), then checked (1), then unchecked (0).
  EXPECT_EQ(Log, (std::vector<std::string>{"state 2", "state 1", "state 0"}));

  auto* group = Make<TGroupBox>(150, 10, 200, 150);
  auto* r1 = Make<TRadioButton>(10, 50);
  auto* r2 = Make<TRadioButton>(10, 80);
  // Made by hand because its parent has to be the group box.
  auto* inner = new TRadioButton(Form);
  inner->SetParent(group);
  inner->SetBounds(10, 20, 100, 17);
  inner->SetChecked(true);
  r1->SetChecked(true);
  Click(r2, 5, 5);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  EXPECT_TRUE(inner->Checked()) << "another parent is another group";
}

TEST_F(StockStd, EnterAndEscapeReachDefaultAndCancelButtons) {
  auto* edit = Make<TEdit>(10, 10);
  auto* ok = Make<TButton>(10, 50);
  auto* cancel = Make<TButton>(100, 50);
  ok->SetDefault(true);
  ok->ModalResult = mrOk;
  cancel->SetCancel(true);
  cancel->ModalResult = mrCancel;
  // The note shows that the form's ModalResult is already set when the handler runs.
  ok->OnClick = [&](TObject*) { Note("ok sees " + std::to_string(Form->ModalResult)); };
  cancel->OnClick = [&](TObject*) { Note("cancel sees " + std::to_string(Form->ModalResult)); };
  edit->SetFocus();
  Pump();
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  ok->SetEnabled(false);
  // Nothing is logged for this Enter, as the default button is disabled; the third note comes from
  // the click on cancel.
  Key(VK_RETURN);
  Click(cancel, 5, 5);
  EXPECT_EQ(Log, (std::vector<std::string>{"ok sees 1", "cancel sees 2", "cancel sees 2"}));
}

TEST_F(StockStd, ListBoxSelectsByClickAndKeys) {
  auto* list = Make<TListBox>(10, 10, 100, 100);
  list->Items()->SetCommaText("a,b,c,d");
  list->OnClick = [&](TObject*) { Note("click " + std::to_string(list->ItemIndex())); };
  // Two item heights plus 2 pixels falls in the third row, index 2. The click also gives the list
  // the focus that the Down key needs.
  Click(list, 5, list->ItemHeight * 2 + 2);
  Key(VK_DOWN);
  EXPECT_EQ(Log, (std::vector<std::string>{"click 2", "click 3"}));
  EXPECT_TRUE(list->Selected(3));
  EXPECT_FALSE(list->Selected(2));
  list->SetMultiSelect(true);
  Click(list, 5, 2);
  // Control has to be down during the click, which then adds row 2 to the selection instead of
  // replacing row 0.
  InputKey(VK_CONTROL, true);
  Click(list, 5, list->ItemHeight * 2 + 2);
  InputKey(VK_CONTROL, false);
  Pump();
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_TRUE(list->Selected(0));
  EXPECT_TRUE(list->Selected(2));
  EXPECT_THROW(list->Selected(9), EListError);
  list->SetSorted(true);
  list->Items()->Add("0");
  EXPECT_EQ(list->Items()->Get(0), "0");
}

TEST_F(StockStd, MemoLinesAreTheTextSplitAtLineBreaks) {
  auto* memo = Make<TMemo>(10, 10);
  int changes = 0;
  memo->OnChange = [&](TObject*) { ++changes; };
  memo->Lines()->Add("first");
  memo->Lines()->Add("second");
  EXPECT_EQ(memo->Text(), "first\r\nsecond");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  // Mixed line breaks split alike, and the closing one does not open a fourth line.
  memo->Lines()->SetText("a\nb\r\nc\r\n");
  EXPECT_EQ(memo->Lines()->Count(), 3);
  EXPECT_EQ(memo->Lines()->Get(2), "c");
  memo->SetFocus();
  Pump();
  memo->SetSelStart(memo->GetTextLen());
  Key(VK_RETURN);
  Type("d");
  EXPECT_EQ(memo->Lines()->Count(), 4);
  EXPECT_EQ(memo->CaretPos(), TPoint(1, 3));
  // Two Adds, one SetText, Enter and the typed d make one change each.
  EXPECT_EQ(changes, 5);
  EXPECT_THROW(memo->Lines()->Get(4), EStringListError);
}

TEST_F(StockStd, LabelSizesToItsCaptionAndFocusesItsControl) {
  auto* label = Make<TLabel>(10, 10);
  label->SetCaption("&Name:");
  int w1 = label->Width();
  EXPECT_GT(w1, 10);
  label->SetCaption("&Name: longer text");
  EXPECT_GT(label->Width(), w1);
  auto* edit = Make<TEdit>(100, 10);
  auto* other = Make<TEdit>(100, 40);
  label->SetFocusControl(edit);
  other->SetFocus();
  Pump();
  // The accelerator as the form hands it to its controls.
  Form->Perform(CM_DIALOGCHAR, 'n', 0);
  Pump();
  EXPECT_TRUE(edit->Focused());
  other->SetFocus();
  Pump();
  // The label has to forget a control that is destroyed, or it would keep a dangling pointer.
  delete edit;
  EXPECT_EQ(label->FocusControl(), nullptr);
}

}  // namespace stock_stdctrls_test
