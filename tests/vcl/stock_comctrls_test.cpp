// Common controls: event rules of track bars, up-downs, page controls, tool
// buttons bound to menu items and list views.
#include <gtest/gtest.h>

#include "platform/vcl/ComCtrls.h"
#include "tests/support/HeadlessHarness.h"

namespace stock_comctrls_test {

using headless::HeadlessTest;

// Drives common controls on a headless form through their setters and through simulated clicks and
// keys, then checks their state and their events. Where the order of events matters, handlers
// write short notes to the fixture's Log, which is compared as a whole, so a missing, extra or
// misplaced event shows up. Steps within a test build on the state left by the ones before and
// cannot be reordered freely. The last test paints the form into a bitmap and counts the calls to
// the drawing events.
class StockCom : public headless::FormTest {};

TEST_F(StockCom, TrackBarChangesInCodeAndByKeys) {
  auto* tb = Make<TTrackBar>(Form, 10, 10);
  tb->SetMax(20);
  tb->PageSize = 5;
  tb->OnChange = [&](TObject*) { Note(std::to_string(tb->Position())); };
  tb->SetPosition(7);
  // Setting the value it already has raises no event, so 7 appears once in the log.
  tb->SetPosition(7);
  // 99 is cut to the maximum of 20 before the event runs.
  tb->SetPosition(99);
  tb->SetMax(10);  // the position follows the smaller range
  tb->SetFocus();
  Pump();
  // From 10, page up takes off PageSize and gives 5, the left arrow gives 4, and Home goes to the
  // minimum, 0.
  Key(VK_PRIOR);
  Key(VK_LEFT);
  Key(VK_HOME);
  EXPECT_EQ(Log, (std::vector<std::string>{"7", "20", "10", "5", "4", "0"}));
  // A minimum above the maximum of 10 pushes the maximum up to 15, and the position, which was 0,
  // follows into the range that is left.
  tb->SetMin(15);
  EXPECT_EQ(tb->Max(), 15);
  EXPECT_EQ(tb->Position(), 15);
}

TEST_F(StockCom, UpDownWritesItsAssociateAndAsksBeforeChanging) {
  auto* edit = Make<TEdit>(Form, 10, 10, 80, 21);
  auto* ud = Make<TUpDown>(Form, 0, 0);
  ud->SetMax(2000);
  ud->Increment = 500;
  // Linking writes the current position into the edit at once and moves the up-down beside it,
  // replacing the 0, 0 it was made with.
  ud->SetAssociate(edit);
  EXPECT_EQ(edit->Text(), "0");
  EXPECT_EQ(ud->Left(), edit->Left() + edit->Width()) << "sits to the right of the edit";
  ud->SetPosition(1500);
  EXPECT_EQ(edit->Text(), "1500") << "no thousands separator";
  bool allow = true;
  ud->OnChanging = [&](TObject*, bool& a) {
    Note("changing");
    a = allow;
  };
  // The note includes the edit's text, so the log also proves that the edit is written before
  // OnClick runs.
  ud->OnClick = [&](TObject*, TUDBtnType b) { Note(std::string(b == btNext ? "next " : "prev ") + edit->Text()); };
  Click(ud, 5, 2);               // upper half: next
  // Both events still fire at the limit although the value stays at 2000.
  Click(ud, 5, 2);               // clamped at Max
  Click(ud, 5, ud->Height() - 2);  // lower half: previous
  allow = false;
  // A refusal ends the step after OnChanging: there is no click event, and the position stays at
  // 1500.
  Click(ud, 5, 2);
  EXPECT_EQ(Log, (std::vector<std::string>{"changing", "next 2000", "changing", "next 2000", "changing", "prev 1500",
                                           "changing"}));
  EXPECT_EQ(ud->Position(), 1500);
  // A typed value is where the next step starts; Wrap goes round.
  allow = true;
  ud->Wrap = true;
  edit->SetText("1,900");
  Log.clear();
  // The typed text is read as 1900 despite its separator. 1900 + 500 = 2400 passes the maximum,
  // and Wrap then goes to the minimum, 0, not to the 400 left over.
  ud->Step(btNext);
  EXPECT_EQ(edit->Text(), "0");
  // The same rule downwards: a step below 0 lands on the maximum.
  ud->Step(btPrev);
  EXPECT_EQ(edit->Text(), "2000");
  // Arrow keys in the edit step too; the edit's own key handler still runs.
  int editKeys = 0;
  // The edit is released while its handler is set, then linked again, so the up-down has to work
  // beside a handler that was there first.
  ud->SetAssociate(nullptr);
  edit->OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++editKeys; };
  ud->SetAssociate(edit);
  ud->Wrap = false;
  ud->SetPosition(1000);
  edit->SetFocus();
  Pump();
  Key(VK_DOWN);
  // One step down from 1000 with an increment of 500.
  EXPECT_EQ(edit->Text(), "500");
  EXPECT_EQ(editKeys, 1);
  ud->SetAssociate(nullptr);
  Key(VK_DOWN);
  EXPECT_EQ(edit->Text(), "500") << "released";
  // After the release the edit's handler must still run, although the up-down no longer answers
  // the key.
  EXPECT_EQ(editKeys, 2);
  ud->SetAssociate(edit);
  // Focus goes to another edit first, so the one about to be deleted does not hold it.
  Make<TEdit>(Form, 200, 10)->SetFocus();
  Pump();
  delete edit;
  ud->SetPosition(3);  // the associate is gone: nothing to write
  EXPECT_EQ(ud->Associate(), nullptr);
}

TEST_F(StockCom, PageControlChangesOnlyForTheUserAndObeysAVeto) {
  auto* pc = Make<TPageControl>(Form, 10, 10, 400, 300);
  TTabSheet* pages[3];
  const char* names[] = {"General", "Colours", "Output"};
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TTabSheet(Form);
    pages[i]->SetPageControl(pc);
    pages[i]->SetCaption(names[i]);
  }
  EXPECT_EQ(pc->PageCount(), 3);
  // The first sheet put into the empty control becomes active, and the sheets added after it stay
  // hidden.
  EXPECT_EQ(pc->ActivePage(), pages[0]);
  EXPECT_TRUE(pages[0]->Visible());
  EXPECT_FALSE(pages[1]->Visible());
  bool allow = true;
  // Runs while the old page is still active, which is why the note gives the page being left.
  // OnChange below runs after the switch and gives the new one.
  pc->OnChanging = [&](TObject*, bool& a) {
    Note("changing from " + std::to_string(pc->ActivePageIndex()));
    a = allow;
  };
  pc->OnChange = [&](TObject*) { Note("change to " + std::to_string(pc->ActivePageIndex())); };
  pc->SetActivePageIndex(2);  // in code: no events
  EXPECT_TRUE(pages[2]->Visible());
  // The click point comes from the tab's own rectangle, since tab widths are not fixed by the
  // test.
  TRect tab1 = pc->TabRect(1);
  Click(pc, tab1.Left + 3, 5);
  allow = false;
  TRect tab0 = pc->TabRect(0);
  // The veto stops the change after OnChanging, so the log has no third "change to" entry and page
  // 1 stays active.
  Click(pc, tab0.Left + 3, 5);
  EXPECT_EQ(Log, (std::vector<std::string>{"changing from 2", "change to 1", "changing from 1"}));
  EXPECT_EQ(pc->ActivePage(), pages[1]);
  // A hidden tab leaves the row; hiding the active page moves on.
  pages[1]->SetTabVisible(false);
  EXPECT_EQ(pc->ActivePage(), pages[2]);
  // TabIndex counts only the tabs shown: with the middle one hidden, the third page has index 1.
  EXPECT_EQ(pages[2]->TabIndex(), 1);
  EXPECT_EQ(pc->TabCaptions(), (std::vector<std::string>{"General", "Output"}));
  delete pages[2];
  // The hidden page still counts as a page, but it is passed over when a new active page is
  // chosen, so the first one is shown.
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_EQ(pc->ActivePage(), pages[0]);
  EXPECT_THROW(pc->Pages(5), EListError);
}

TEST_F(StockCom, ToolButtonMirrorsAndRunsItsMenuItem) {
  auto* menu = new TMainMenu(Form);
  auto* file = new TMenuItem(Form);
  auto* save = new TMenuItem(Form);
  menu->Items()->Add(file);
  file->Add(save);
  save->SetCaption("&Save");
  save->Hint = "Save the picture";
  save->ImageIndex = 4;
  save->OnClick = [&](TObject*) { Note("save runs"); };
  int menuChanges = 0;
  menu->OnChange = [&](TObject*) { ++menuChanges; };
  auto* bar = Make<TToolBar>(Form, 0, 0);
  auto* button = Make<TToolButton>(bar, 0, 0);
  // Linking copies the item's caption, hint and image to the button; later changes to the item
  // reach it without another call.
  button->SetMenuItem(save);
  EXPECT_EQ(button->Caption(), "&Save");
  EXPECT_EQ(button->Hint(), "Save the picture");
  EXPECT_EQ(button->ImageIndex(), 4);
  save->SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
  // The button follows the item without taking over the menu's OnChange. One change to the item
  // gives one call, and linking the button gave none.
  EXPECT_EQ(menuChanges, 1) << "the menu's own change handler still runs";
  save->SetChecked(true);
  EXPECT_TRUE(button->Down());
  save->SetCaption("Save &As");
  EXPECT_EQ(button->Caption(), "Save &As");
  Click(button, 3, 3);
  EXPECT_TRUE(Log.empty()) << "a disabled item's button does nothing";
  save->SetEnabled(true);
  Click(button, 3, 3);
  EXPECT_EQ(Log, (std::vector<std::string>{"save runs"}));
  // Deleting the item must clear the button's link, or the button would keep a dangling pointer.
  delete save;
  EXPECT_EQ(button->MenuItem(), nullptr);
  // The menu lives on with the form, past this test's counter.
  menu->OnChange = nullptr;
}

TEST_F(StockCom, GroupedCheckToolButtonsAreDownOneAtATime) {
  auto* bar = Make<TToolBar>(Form, 0, 0);
  TToolButton* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = Make<TToolButton>(bar, i * 23, 0);
    b[i]->SetStyle(tbsCheck);
    b[i]->Grouped = true;
  }
  EXPECT_EQ(bar->ButtonCount(), 3);
  EXPECT_EQ(bar->Buttons(2), b[2]);
  Click(b[0], 3, 3);
  // Pressing the third button releases the first, because grouped check buttons share one down
  // state.
  Click(b[2], 3, 3);
  EXPECT_FALSE(b[0]->Down());
  EXPECT_TRUE(b[2]->Down());
  Click(b[2], 3, 3);
  EXPECT_TRUE(b[2]->Down()) << "without AllowAllUp one stays down";
  // Setting this on the clicked button is enough to let its next click release it.
  b[2]->AllowAllUp = true;
  Click(b[2], 3, 3);
  EXPECT_FALSE(b[2]->Down());
}

TEST_F(StockCom, ListViewSelectionEvents) {
  auto* lv = Make<TListView>(Form, 10, 10, 300, 200);
  lv->SetViewStyle(vsReport);
  lv->Columns()->Add()->Caption = "Name";
  lv->Columns()->Items(0)->Width = 150;
  for (const char* n : {"alpha", "beta", "gamma"}) lv->Items()->Add()->SetCaption(n);
  // Runs for the item losing the selection as well as the one gaining it, after OnChange has
  // reported the same item's state.
  lv->OnSelectItem = [&](TObject*, TListItem* it, bool sel) { Note(it->Caption() + (sel ? " on" : " off")); };
  lv->OnChange = [&](TObject*, TListItem* it, TItemChange c) {
    if (c == ctState) Note("state " + it->Caption());
  };
  lv->OnClick = [&](TObject*) { Note("click"); };

  struct Step {
    const char* Name;
    std::function<void()> Act;
    std::vector<std::string> Want;
  } steps[] = {
      {"select in code", [&] { lv->Items()->Item(1)->SetSelected(true); }, {"state beta", "beta on"}},
      {"item index", [&] { lv->SetItemIndex(0); }, {"state beta", "beta off", "state alpha", "alpha on"}},
      {"user click", [&] { Click(lv, 5, lv->ItemRect(2).Top + 3); },
       {"state alpha", "alpha off", "state gamma", "gamma on", "click"}},
      {"click on empty space", [&] { Click(lv, 5, 190); }, {"state gamma", "gamma off", "click"}},
      {"key down", [&] { Key(VK_UP); }, {"state gamma", "state beta", "beta on"}},
  };
  // Each step starts from the selection the previous one left: item 1, then 0, then 2, then none.
  // The last step goes up to item 1 because the empty click cleared the selection but the keyboard
  // still starts at item 2. That item then reports a change of state without an "off" note, since
  // it was no longer selected.
  for (auto& s : steps) {
    Log.clear();
    s.Act();
    EXPECT_EQ(Log, s.Want) << s.Name;
  }
  EXPECT_EQ(lv->Selected(), lv->Items()->Item(1));
  EXPECT_EQ(lv->ItemFocused(), lv->Items()->Item(1));

  // A refused change keeps the state.
  lv->OnChanging = [](TObject*, TListItem*, TItemChange, bool& allow) { allow = false; };
  lv->SetItemIndex(2);
  EXPECT_EQ(lv->ItemIndex(), 1);
  // The veto has to go before the clicks below, or it would refuse their selections too.
  lv->OnChanging = nullptr;

  lv->SetMultiSelect(true);
  // With Ctrl held, the click adds item 0 to the selected item 1, which gives two. The key is
  // released afterwards so that it does not affect later input.
  InputKey(VK_CONTROL, true);
  Click(lv, 5, lv->ItemRect(0).Top + 3);
  InputKey(VK_CONTROL, false);
  Pump();
  EXPECT_EQ(lv->SelCount(), 2);

  // Sorted by caption; items keep their data.
  lv->Items()->Item(0)->Data = lv;
  lv->Items()->Add()->SetCaption("Aardvark");
  lv->SetSortType(stText);
  EXPECT_EQ(lv->Items()->Item(0)->Caption(), "Aardvark");
  // The first item was tagged before the sort. It moves to index 1 behind the new entry and takes
  // its tag along.
  EXPECT_EQ(lv->Items()->Item(1)->Data, lv);
  int deleted = 0;
  lv->OnDeletion = [&](TObject*, TListItem*) { ++deleted; };
  lv->Items()->Clear();
  // Three items from the start plus the one added for sorting; clearing the list reports each of
  // them.
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(lv->Selected(), nullptr);
  EXPECT_THROW(lv->Items()->Item(0), EListError);
}

TEST_F(StockCom, ProgressBarStepsAndStatusBarPanels) {
  auto* pb = Make<TProgressBar>(Form, 10, 10);
  pb->SetMax(25);
  pb->StepIt();
  pb->StepIt();
  EXPECT_EQ(pb->Position(), 20);
  pb->StepIt();
  // Each step is 10, so the third would reach 30. The bar has 26 positions, 0 to 25, and 30 - 26 =
  // 4.
  EXPECT_EQ(pb->Position(), 4) << "past Max the bar starts again";
  pb->SetPosition(-5);
  EXPECT_EQ(pb->Position(), 0);

  auto* sb = Make<TStatusBar>(Form, 0, 0);
  sb->Panels()->Add()->SetWidth(100);
  sb->Panels()->Add()->SetText("ready");
  EXPECT_EQ(sb->PanelRect(1).Left, 100);
  // The second panel was given no width; being the last, it stretches to the right edge of the
  // bar.
  EXPECT_EQ(sb->PanelRect(1).Right, sb->Width());
  sb->SetSimplePanel(true);
  sb->SetSimpleText("loading");
  EXPECT_EQ(sb->SimpleText(), "loading");
  // Simple mode shows its own text and leaves the panels' texts as they were.
  EXPECT_EQ(sb->Panels()->Items(1)->Text(), "ready");
  EXPECT_THROW(sb->Panels()->Items(2), EListError);
}

}  // namespace stock_comctrls_test

namespace stock_comctrls_test {

// The common controls paint in every layout; custom-draw events come first
// and can take over.
TEST_F(StockCom, CommonControlsPaintAndCustomDrawCanTakeOver) {
  auto* tb = Make<TTrackBar>(Form, 10, 10);
  tb->SetPosition(3);
  tb->TickStyle = tsManual;
  tb->SetTick(5);
  Make<TUpDown>(Form, 170, 10);
  auto* pc = Make<TPageControl>(Form, 10, 60, 200, 100);
  auto* sheet = new TTabSheet(Form);
  sheet->SetPageControl(pc);
  sheet->SetCaption("Page");
  auto* tabs = Make<TTabControl>(Form, 220, 60, 150, 60);
  tabs->Tabs()->SetCommaText("A,B");
  auto* sb = Make<TStatusBar>(Form, 0, 0);
  sb->Panels()->Add()->SetText("x");
  sb->Panels()->Add()->Style = psOwnerDraw;
  int panelDraws = 0;
  sb->OnDrawPanel = [&](TStatusBar*, TStatusPanel*, const TRect&) { ++panelDraws; };
  auto* bar = Make<TToolBar>(Form, 0, 0);
  bar->ShowCaptions = true;
  Make<TToolButton>(bar, 0, 0)->SetCaption("Tool");
  Make<TToolButton>(bar, 30, 0)->SetStyle(tbsDivider);
  auto* lv = Make<TListView>(Form, 10, 170, 200, 100);
  lv->Columns()->Add()->Caption = "Name";
  lv->Columns()->Add()->Caption = "Size";
  auto* item = lv->Items()->Add();
  item->SetCaption("file");
  item->SubItems()->Add("12");
  // The item must be selected for the cdsSelected check in the item handler to hold.
  item->SetSelected(true);
  auto* rich = Make<TRichEdit>(Form, 220, 170, 150, 60);
  rich->Lines()->SetText("one\r\ntwo");
  rich->SetLineAlignment(1, taRightJustify);
  int itemDraws = 0;
  bool takeOver = false;
  // Setting dflt to false tells the list view that the event has drawn everything, so no item
  // events follow.
  lv->OnCustomDraw = [&](TListView*, const TRect&, bool& dflt) { dflt = !takeOver; };
  lv->OnCustomDrawItem = [&](TListView*, TListItem*, TCustomDrawState st, bool&) {
    EXPECT_TRUE(st.Contains(cdsSelected));
    ++itemDraws;
  };
  TBitmap shot;
  shot.SetSize(Form->ClientWidth(), Form->ClientHeight());
  for (TViewStyle v : {vsIcon, vsSmallIcon, vsList, vsReport}) {
    lv->SetViewStyle(v);
    Form->PaintTo(shot.Canvas()->Handle(), 0, 0);
  }
  // Four view styles give four paints, with one item and one owner-drawn panel in each.
  EXPECT_EQ(itemDraws, 4);
  EXPECT_EQ(panelDraws, 4);
  takeOver = true;
  Form->PaintTo(shot.Canvas()->Handle(), 0, 0);
  EXPECT_EQ(itemDraws, 4) << "the whole view was drawn by the event";
}

}  // namespace stock_comctrls_test
