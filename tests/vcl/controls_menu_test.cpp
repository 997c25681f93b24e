// Menus: shortcut texts, items at run time, check marks and radio groups,
// popup menus through the context menu and the modal gate; cursors and
// resources registered by number and by name.
#include "tests/support/HeadlessHarness.h"

namespace controls_menu_test {

using headless::HeadlessTest;

class MenuTest : public HeadlessTest {};

// Uses plain TEST without the fixture, since the functions here just convert values and text.
TEST(ShortCutText, RoundTripsAndRejectsUnknownNames) {
  // A shortcut is a key code with modifier flags combined into it. Each row is checked in both
  // directions, so its text must be spelled just as ShortCutToText writes it, with Shift before
  // Ctrl and Ctrl before Alt. "Ctrl+Shift+F12" would fail the second check.
  struct Case {
    const char* text;
    TShortCut sc;
  } cases[] = {
      {"Ctrl+O", TShortCut('O' | scCtrl)},   {"F10", VK_F10},
      {"F1", VK_F1},                          {"Shift+Del", TShortCut(VK_DELETE | scShift)},
      {"Ctrl+Alt+Z", TShortCut('Z' | scCtrl | scAlt)}, {"Shift+Ctrl+F12", TShortCut(VK_F12 | scShift | scCtrl)},
      {"Enter", VK_RETURN},                   {"Esc", VK_ESCAPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToShortCut(c.text), c.sc) << c.text;
    EXPECT_EQ(ShortCutToText(c.sc), c.text);
  }
  EXPECT_EQ(TextToShortCut("ctrl+o"), TShortCut('O' | scCtrl)) << "names compare without case";
  // Zero stands for no shortcut. A modifier without a key gives it, and so does an unknown
  // modifier in front of a valid key.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Hyper+Q"), 0);
  EXPECT_EQ(ShortCut('S', TShiftState{ssCtrl}), TShortCut('S' | scCtrl));
  // A single ampersand marks the hotkey and is dropped, while a doubled one becomes one literal
  // ampersand.
  EXPECT_EQ(StripHotkey("&File && &Edit"), "File & Edit");
}

TEST_F(MenuTest, ItemsChangeAtRunTime) {
  auto* form = new TForm(Application);
  auto* menu = new TMainMenu(form);
  auto* recent = new TMenuItem(form);
  recent->SetCaption("Recent &Files");
  menu->Items()->Add(recent);
  std::vector<TMenuItem*> items;
  for (const char* name : {"a.jpg", "b.png", "c.gif"}) {
    auto* i = new TMenuItem(form);
    i->SetCaption(name);
    items.push_back(i);
  }
  recent->Add(items[0]);
  recent->Add(items[2]);
  // Inserting at 1 puts b.png between the two items already there and moves c.gif to index 2.
  recent->Insert(1, items[1]);
  ASSERT_EQ(recent->Count(), 3);
  EXPECT_EQ(recent->Items(1)->Caption(), "b.png");
  EXPECT_EQ(items[2]->MenuIndex(), 2);
  EXPECT_EQ(recent->AcceleratorChar(), 'F');
  // Find matches "Recent &Files" here, so it ignores both the hotkey mark and the case.
  EXPECT_EQ(menu->Items()->Find("recent files"), recent);
  EXPECT_THROW(recent->Add(items[0]), EMenuError) << "an item sits in one menu";
  // With three items the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_THROW(recent->Items(3), EMenuError);
  EXPECT_THROW(recent->Insert(9, new TMenuItem(form)), EMenuError);
  // Remove detaches the item without freeing it, so a.jpg stays valid and the test deletes it at
  // the end.
  recent->Remove(items[0]);
  EXPECT_EQ(recent->Count(), 2);
  EXPECT_EQ(items[0]->Parent(), nullptr);
  // After the removal b.png is at index 0. From here on items[1] points to a freed item and must
  // not be used.
  recent->Delete(0);  // frees b.png
  EXPECT_EQ(recent->Items(0), items[2]);
  recent->Clear();
  EXPECT_EQ(recent->Count(), 0);
  EXPECT_EQ(form->FindComponent("x"), nullptr);
  delete items[0];
}

TEST_F(MenuTest, RadioGroupsAndAutoCheck) {
  auto* form = new TForm(Application);
  auto* style = new TMenuItem(form);
  TMenuItem* items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = new TMenuItem(form);
    items[i]->SetRadioItem(true);
    // Items 0 and 1 form group 1, items 2 and 3 group 2. All four share one parent, so the group
    // index is all that keeps the two groups apart.
    items[i]->SetGroupIndex(i < 2 ? 1 : 2);
    items[i]->AutoCheck = true;
    style->Add(items[i]);
  }
  items[0]->SetChecked(true);
  items[2]->SetChecked(true);
  // AutoCheck makes Click check the item itself, without a handler, and checking a radio item
  // clears the other one in its group.
  items[1]->Click();
  EXPECT_FALSE(items[0]->Checked());
  EXPECT_TRUE(items[1]->Checked());
  EXPECT_TRUE(items[2]->Checked()) << "another group";
  items[1]->Click();
  EXPECT_TRUE(items[1]->Checked()) << "a checked radio item stays checked";
  auto* plain = new TMenuItem(form);
  plain->AutoCheck = true;
  style->Add(plain);
  // Without RadioItem, AutoCheck toggles: the first click checks the item and the second clears
  // it.
  plain->Click();
  plain->Click();
  EXPECT_FALSE(plain->Checked());
  int clicks = 0;
  plain->OnClick = [&](TObject*) { ++clicks; };
  plain->SetEnabled(false);
  // The handler is attached, so a count of zero shows that Click on a disabled item does not reach
  // it.
  plain->Click();
  EXPECT_EQ(clicks, 0);
}

TEST_F(MenuTest, RightClickPopsUpTheControlsMenuThroughTheGate) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 200, 200);
  auto* popup = new TPopupMenu(form);
  auto* layer = new TMenuItem(form);
  layer->SetCaption("Layer");
  auto* del = new TMenuItem(form);
  del->SetCaption("Delete");
  popup->Items()->Add(layer);
  layer->Add(del);
  form->SetPopupMenu(popup);
  form->Show();
  Pump();
  std::vector<std::string> log;
  popup->OnPopup = [&](TObject*) { log.push_back("popup"); };
  layer->OnClick = [&](TObject*) { log.push_back("layer opens"); };
  del->OnClick = [&](TObject*) { log.push_back("delete"); };
  // The answer must be queued before the click, because the popup asks for it while the click is
  // being handled. It plays the user by naming the chosen item.
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkPopupMenu);
    EXPECT_EQ(r.Menu, popup);
    EXPECT_EQ(r.Pos, TPoint(30, 40));
    r.ChosenItem = del;
    return 1;
  });
  Click(form, 30, 40, InputButton::Right);
  // The chosen item sits inside layer, so layer's OnClick runs as its submenu opens, after OnPopup
  // and before the item's own OnClick.
  std::vector<std::string> want = {"popup", "layer opens", "delete"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(popup->PopupComponent, form);

  // OnContextPopup can take the click for itself.
  form->OnContextPopup = [&](TObject*, TPoint pos, bool& handled) {
    log.push_back("context " + std::to_string(pos.X));
    handled = true;
  };
  // Leaves a second between the two right clicks, so that they count as separate ones.
  AdvanceClock(1000);
  // No answer is queued for this click. Setting handled keeps the menu from popping up, so the
  // context entry stays last in the log.
  Click(form, 31, 40, InputButton::Right);
  EXPECT_EQ(log.back(), "context 31");
}

TEST_F(MenuTest, OpeningASubmenuRunsItsItemsOnClickFirst) {
  auto* form = new TForm(Application);
  auto* menu = new TMainMenu(form);
  auto* image = new TMenuItem(form);
  auto* rotate = new TMenuItem(form);
  auto* cw = new TMenuItem(form);
  menu->Items()->Add(image);
  image->Add(rotate);
  rotate->Add(cw);
  // Captured by reference, so the handler below enables or disables the submenu by the flag's
  // value each time the image menu opens.
  bool haveDocument = false;
  image->OnClick = [&](TObject*) {
    Note("image opens");
    for (int i = 0; i < image->Count(); ++i) image->Items(i)->SetEnabled(haveDocument);
  };
  rotate->OnClick = [&](TObject*) { Note("rotate opens"); };
  cw->OnClick = [&](TObject*) { Note("rotate 90"); };
  // Opening image disables rotate, so the path stops there and neither rotate's nor cw's handler
  // runs.
  EXPECT_FALSE(ChooseMenu(cw)) << "its submenu is disabled";
  haveDocument = true;
  EXPECT_TRUE(ChooseMenu(cw));
  // The first entry comes from the failed attempt and the other three from the successful one.
  std::vector<std::string> want = {"image opens", "image opens", "rotate opens", "rotate 90"};
  EXPECT_EQ(Log, want);
}

TEST_F(MenuTest, CursorsFromResourcesByNameAndNumber) {
  // A 32 x 32 cursor file with its hot spot at (5, 7).
  std::vector<uint8_t> cur(6 + 16 + 40 + 8 + 128 + 128, 0);
  cur[2] = 2;
  cur[4] = 1;
  cur[6] = 32;
  cur[7] = 32;
  cur[10] = 5;
  cur[12] = 7;
  // The image size is 40 + 8 + 256 = 304, stored low byte first: 0x30 here and 0x01 in the next
  // byte.
  cur[14] = uint8_t(40 + 8 + 256);
  cur[15] = uint8_t((40 + 8 + 256) >> 8);
  // The image starts at offset 22, after the 6 + 16 leading bytes, and 22 + 304 = 326 is exactly
  // the size of the vector.
  cur[18] = 22;
  cur[22] = 40;
  RegisterResource(RT_CURSOR, "VX_HANDCUR", cur.data(), cur.size());
  // The name was registered in upper case, so this also checks that the lookup ignores case.
  HCURSOR hand = LoadCursor(GetModuleHandle(nullptr), "vx_handcur");
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(GetCursorHotSpot(hand), TPoint(5, 7));
  Screen->SetCursors(14000, hand);
  EXPECT_EQ(Screen->Cursors(14000), hand);
  EXPECT_EQ(LoadCursor(nullptr, std::string("MISSING")), nullptr);

  // Broken cursor data is refused: offsets past the end, a hot spot outside.
  std::vector<uint8_t> bad = cur;
  // Offset 0xF0 is 240, and 240 + 304 = 544 runs past the 326 bytes given.
  bad[18] = 0xF0;
  EXPECT_EQ(CreateCursorFromData(bad.data(), bad.size()), nullptr);
  // Starts again from the good data, so each refused cursor has a single defect.
  bad = cur;
  // The hot spot's x of 40 is outside the 32 pixel width.
  bad[10] = 40;
  EXPECT_EQ(CreateCursorFromData(bad.data(), bad.size()), nullptr);
  EXPECT_EQ(CreateCursorFromData(cur.data(), 10), nullptr);

  HRSRC r = FindResource(nullptr, "VX_HANDCUR", RT_CURSOR);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, r), cur.size());
  // Resources are found by type and name together, so the same name under another type is not a
  // match.
  EXPECT_EQ(FindResource(nullptr, "VX_HANDCUR", RT_BITMAP), nullptr);
}

TEST_F(MenuTest, ScreenFacts) {
  EXPECT_EQ(Screen->PixelsPerInch, 96);
  EXPECT_EQ(Screen->Width(), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(Screen->WorkAreaRect(), TRect(0, 0, Screen->Width(), Screen->Height()));
  TStrings* fonts = Screen->Fonts();
  ASSERT_NE(fonts, nullptr);
  // Strictly ascending order also rules out duplicate names. A list with fewer than two fonts
  // passes.
  for (int i = 1; i < fonts->Count(); ++i) EXPECT_LT(fonts->Get(i - 1), fonts->Get(i));
}

}  // namespace controls_menu_test
