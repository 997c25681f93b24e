// Input reaching controls: clicks and double clicks, graphic children,
// capture, the wheel, keys with key preview, menu shortcuts, the cursor,
// hints, and exceptions raised by handlers.
#include "tests/support/HeadlessHarness.h"

namespace controls_input_test {

using headless::HeadlessTest;

// Puts the position into the log text, so a wrong coordinate fails the same comparison as a wrong
// event order: (5, 6) becomes "(5,6)".
std::string Xy(int32_t x, int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// A control with a window of its own, which can take the focus and the capture.
class Box : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

// A control without a window: its mouse input arrives through the form's window, which
// GraphicControlCapturesThroughItsParent relies on.
class Glyph : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
};

class InputTest : public HeadlessTest {
 protected:
  // The box covers 10..109 by 10..89 of the form and the glyph 150..189 by 20..49, so points such
  // as (250,150) hit the bare form. The box is the one tab stop and has the focus once the form is
  // shown.
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(100, 100, 300, 200);
    box = new Box(form);
    box->SetBounds(10, 10, 100, 80);
    box->SetParent(form);
    box->SetTabStop(true);
    glyph = new Glyph(form);
    glyph->SetBounds(150, 20, 40, 30);
    glyph->SetParent(form);
    form->Show();
    Pump();
  }
  // The handlers keep their own copy of the name, so they outlive this call. "R" marks the right
  // button and "2" a press that is part of a double click. Moves are not logged here; a test that
  // wants them sets OnMouseMove itself.
  void LogMouse(TControl* c, const std::string& name) {
    c->OnMouseDown = [this, name](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
      Note(name + " down" + (b == mbRight ? "R" : "") + (s.Contains(ssDouble) ? "2" : "") + Xy(x, y));
    };
    c->OnMouseUp = [this, name](TObject*, TMouseButton b, TShiftState, int32_t x, int32_t y) {
      Note(name + " up" + (b == mbRight ? "R" : "") + Xy(x, y));
    };
    c->OnClick = [this, name](TObject*) { Note(name + " click"); };
    c->OnDblClick = [this, name](TObject*) { Note(name + " dblclick"); };
  }
  TForm* form = nullptr;
  Box* box = nullptr;
  Glyph* glyph = nullptr;
};

TEST_F(InputTest, ClickAndDoubleClickEventOrder) {
  LogMouse(box, "box");
  LogMouse(glyph, "glyph");
  Click(box, 5, 6);
  DoubleClick(glyph, 3, 4);
  // The click comes before the mouse up. The second press of a double click gives dblclick before
  // its down, and its release gives no further click.
  std::vector<std::string> want = {"box down(5,6)",       "box click",        "box up(5,6)",
                                   "glyph down(3,4)",     "glyph click",      "glyph up(3,4)",
                                   "glyph dblclick",      "glyph down2(3,4)", "glyph up(3,4)"};
  EXPECT_EQ(Log, want);

  // A control without double clicks sees two plain clicks; so does a
  // second press after the double-click time.
  Log.clear();
  box->ControlStyle.Exclude(csDoubleClicks);
  DoubleClick(box, 1, 1);
  box->ControlStyle.Include(csDoubleClicks);
  Click(box, 1, 1);
  AdvanceClock(600);
  Click(box, 1, 1);
  // Four plain clicks: two from DoubleClick on the control without the style, then two single ones
  // that the clock keeps 600 apart.
  want = {"box down(1,1)", "box click", "box up(1,1)", "box down(1,1)", "box click", "box up(1,1)",
          "box down(1,1)", "box click", "box up(1,1)", "box down(1,1)", "box click", "box up(1,1)"};
  EXPECT_EQ(Log, want);
}

TEST_F(InputTest, ReleaseOutsideTheControlIsNoClickAndCaptureKeepsTheMoves) {
  LogMouse(box, "box");
  box->OnMouseMove = [this](TObject*, TShiftState s, int32_t x, int32_t y) {
    Note(std::string("box move") + (s.Contains(ssLeft) ? "L" : "") + Xy(x, y));
  };
  // Press first moves the mouse there, so the log starts with a move without "L": the button is
  // not yet down.
  Press(box, 10, 10);
  // Coordinates are relative to the box, which sits at (10,10): this is (260,-30) on the form.
  MoveTo(box, 250, -40);  // outside the control and above the form
  MoveTo(box, 120, 5);
  // x = 120 lies past the box's width of 100, so the box gets its mouse up through the capture but
  // no click.
  Release(box, 120, 5);
  MoveTo(box, 250, 40);  // no capture any more: goes to the form
  std::vector<std::string> want = {"box move(10,10)",     "box down(10,10)",  "box moveL(250,-40)",
                                   "box moveL(120,5)",    "box up(120,5)"};
  EXPECT_EQ(Log, want);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, GraphicControlCapturesThroughItsParent) {
  std::vector<TPoint> moves;
  glyph->OnMouseMove = [&](TObject*, TShiftState, int32_t x, int32_t y) { moves.push_back(TPoint(x, y)); };
  Press(glyph, 1, 1);
  // The window that holds the capture is the form's, as the glyph has none; GetCaptureControl
  // tells which control it is held for.
  EXPECT_EQ(GetCapture(), form->Handle());
  EXPECT_EQ(GetCaptureControl(), glyph);
  MoveTo(glyph, -100, 50);
  Release(glyph, -100, 50);
  // One move comes from Press and one from MoveTo; Release at the same spot adds none.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1], TPoint(-100, 50));
  EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(InputTest, WheelGoesToTheFocusedControlInNotches) {
  box->SetFocus();
  Pump();
  std::vector<std::string> got;
  bool handleWheel = false;
  // This event comes first. While it leaves handled false, the up or down event follows; once it
  // sets it, the notch events are skipped, so the last turn logs "wheel 120" alone.
  box->OnMouseWheel = [&](TObject*, TShiftState, int32_t delta, TPoint, bool& handled) {
    got.push_back("wheel " + std::to_string(delta));
    handled = handleWheel;
  };
  box->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool& handled) {
    got.push_back("up");
    handled = true;
  };
  box->OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool& handled) {
    got.push_back("down");
    handled = true;
  };
  Wheel(box, 120);
  // Two notches of 120 in one message still give a single "down".
  Wheel(box, -240);
  handleWheel = true;
  Wheel(box, 120);
  std::vector<std::string> want = {"wheel 120", "up", "wheel -240", "down", "wheel 120"};
  EXPECT_EQ(got, want);
}

TEST_F(InputTest, KeysReachTheFormFirstWithKeyPreview) {
  box->SetFocus();
  Pump();
  ASSERT_TRUE(box->Focused());
  WORD stopAt = 0;
  form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
    Note("form down " + std::to_string(key));
    // Setting the key to 0 consumes it, so the box sees no key down for it. While stopAt is 0,
    // every key passes through.
    if (key == stopAt) key = 0;
  };
  form->OnKeyPress = [&](TObject*, char32_t& ch) { Note(std::string("form press ") + char(ch)); };
  box->OnKeyDown = [&](TObject*, WORD& key, TShiftState s) {
    Note("box down " + std::to_string(key) + (s.Contains(ssShift) ? "+shift" : ""));
  };
  box->OnKeyPress = [&](TObject*, char32_t& ch) { Note(std::string("box press ") + char(ch)); };
  box->OnKeyUp = [&](TObject*, WORD& key, TShiftState) { Note("box up " + std::to_string(key)); };

  // KeyPreview is still off, so the form's handlers stay silent for this key.
  Key('A');
  form->KeyPreview = true;
  stopAt = 'B';
  Key('A', {VK_SHIFT});
  Key('B');
  // Type sends the character alone, without key down or key up, so just the two press entries
  // follow.
  Type("z");
  // The form has no OnKeyUp handler, which is why the up entries name the box alone.
  std::vector<std::string> want = {
      "box down 65", "box press a", "box up 65",
      // with key preview (the shift key itself reaches both too)
      "form down 16", "box down 16+shift", "form down 65", "box down 65+shift", "form press A", "box press A",
      "box up 65", "box up 16",
      // the form consumes the key B; its character was made before and still comes
      "form down 66", "form press b", "box press b", "box up 66",
      "form press z", "box press z"};
  EXPECT_EQ(Log, want);
}

TEST_F(InputTest, MenuShortcutRunsTheCommandAfterItsMenuOpensAndEatsTheKey) {
  auto* menu = new TMainMenu(form);
  auto* file = new TMenuItem(form);
  file->SetCaption("&File");
  auto* open = new TMenuItem(form);
  open->SetCaption("&Open");
  open->SetShortCut(TextToShortCut("Ctrl+O"));
  auto* exitItem = new TMenuItem(form);
  exitItem->SetCaption("Exit");
  exitItem->SetShortCut(TextToShortCut("F10"));
  menu->Items()->Add(file);
  file->Add(open);
  file->Add(exitItem);
  form->SetMenu(menu);
  box->SetFocus();
  Pump();
  bool enableOpen = true;
  // The shortcut fires the parent item's OnClick first, as if the menu were opened, so this
  // handler can set the state of Open before it is checked.
  file->OnClick = [&](TObject*) {
    Note("file opens");
    open->SetEnabled(enableOpen);
  };
  open->OnClick = [&](TObject*) { Note("open"); };
  exitItem->OnClick = [&](TObject*) { Note("exit"); };
  // The box has the focus and logs whatever the menu does not take: 17 is the Ctrl key going down,
  // 79 the letter O.
  box->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { Note("box down " + std::to_string(key)); };

  Key('O', {VK_CONTROL});
  enableOpen = false;
  // Open is now disabled when its menu opens. The command does not run, yet the key is still
  // eaten: no 79 reaches the box.
  Key('O', {VK_CONTROL});
  Key(VK_F10);
  // Without Ctrl the letter matches no shortcut and goes to the box.
  Key('O');
  std::vector<std::string> want = {"box down 17", "file opens", "open",
                                   "box down 17", "file opens",  // disabled by its menu: nothing runs
                                   "file opens",  "exit",        "box down 79"};
  EXPECT_EQ(Log, want);
}

TEST_F(InputTest, TheControlUnderTheMouseChoosesTheCursor) {
  box->SetCursor(crHandPoint);
  glyph->SetCursor(crCross);
  MoveTo(box, 5, 5);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
  MoveTo(glyph, 5, 5);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crCross));
  MoveTo(form, 250, 150);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crArrow));
  Screen->SetCursor(crHourGlass);
  MoveTo(box, 5, 5);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHourGlass)) << "the screen's cursor wins";
  // No mouse move follows: resetting the screen's cursor must by itself bring back that of the
  // control under the mouse.
  Screen->SetCursor(crDefault);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
  EXPECT_NE(Screen->Cursors(crDrag), Screen->Cursors(crArrow));
}

TEST_F(InputTest, MouseEnterLeaveAndHints) {
  std::vector<std::string> hints;
  Application->OnHint = [&](TObject*) { hints.push_back(Application->Hint()); };
  // The text before the bar is the short hint and the text after it the long one, which
  // Application->Hint gives. "Zoom" has no bar and serves whole.
  box->SetHint("Open|Opens a picture");
  glyph->SetHint("Zoom");
  MoveTo(box, 5, 5);
  MoveTo(glyph, 1, 1);
  MoveTo(form, 250, 150);
  // The empty entry comes from moving onto the form, which has no hint.
  std::vector<std::string> want = {"Opens a picture", "Zoom", ""};
  EXPECT_EQ(hints, want);
  EXPECT_EQ(GetShortHint(box->Hint()), "Open");
}

TEST_F(InputTest, ExceptionInAHandlerStopsItAndReachesTheApplication) {
  std::vector<std::string> got;
  box->OnClick = [&](TObject*) {
    got.push_back("before");
    throw EConvertError("'x' is not a valid integer value");
    got.push_back("after");  // never runs
  };
  // The click is raised before the mouse up while the release is handled, so the exception also
  // keeps this handler from running.
  box->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { got.push_back("mouse up"); };
  Application->OnException = [&](TObject* sender, const Exception& e) {
    got.push_back(std::string(e.ClassName()) + ": " + e.Message + (sender == box ? " from box" : ""));
  };
  Click(box, 5, 5);
  std::vector<std::string> want = {"before", "EConvertError: 'x' is not a valid integer value from box"};
  EXPECT_EQ(got, want);

  // Without OnException the default handler shows the message in a box.
  Application->OnException = nullptr;
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    // The message box adds a full stop that the exception's own message lacks.
    EXPECT_EQ(r.Text, "'x' is not a valid integer value.");
    EXPECT_EQ(r.Caption, Application->Title);
    return IDOK;
  });
  AdvanceClock(1000);  // not a double click
  Click(box, 5, 5);
  // EAbort is silent.
  box->OnClick = [](TObject*) { throw EAbort("stop"); };
  AdvanceClock(1000);
  Click(box, 5, 5);
  // The one request is the box for the conversion error; EAbort opened none.
  EXPECT_EQ(Requests.size(), 1u);
}

TEST_F(InputTest, TabMovesTheFocusAndEnterExitFire) {
  auto* second = new Box(form);
  second->SetBounds(10, 100, 50, 50);
  second->SetParent(form);
  second->SetTabStop(true);
  box->OnEnter = [&](TObject*) { Note("box enter"); };
  box->OnExit = [&](TObject*) { Note("box exit"); };
  second->OnEnter = [&](TObject*) { Note("second enter"); };
  box->SetFocus();
  Pump();
  Key(VK_TAB);
  EXPECT_TRUE(second->Focused());
  EXPECT_EQ(form->ActiveControl(), second);
  Key(VK_TAB, {VK_SHIFT});
  EXPECT_TRUE(box->Focused());
  // The box had the focus since the form was shown.
  std::vector<std::string> want = {"box exit", "second enter", "box enter"};
  EXPECT_EQ(Log, want);
}

TEST_F(InputTest, AFocusedControlThatGoesLeavesNoTrace) {
  box->SetFocus();
  Pump();
  ASSERT_EQ(Screen->ActiveControl(), box);
  // The fixture's box pointer is stale from here on and must not be used again in this test.
  delete box;
  EXPECT_EQ(Screen->ActiveControl(), nullptr);
  EXPECT_EQ(form->ActiveControl(), nullptr);
  EXPECT_EQ(form->FocusedControl(), nullptr);
  Key('A');  // goes to the form's window, nothing dangling
  // This point lay inside the deleted box, so the click must now find the form.
  Click(form, 50, 50);
}

}  // namespace controls_input_test
