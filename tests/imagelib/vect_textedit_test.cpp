// Editing texts and memos in place in a shown vector view: opening with F2,
// typing, Enter and Esc, automatic widths, and the view destroyed while an
// edit is open.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imagelib/core/iewords.h"
#include "imagelib/vect/ievect.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace vect_textedit_test {

// Gives each test a view at the form's origin with a bitmap of the same 400 x 300 size, so at zoom
// 100 an object's coordinates are also the editor's position. The counter records change events
// from the view.
class VectTextEdit : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    view = view_fixture::PlaceTestView<TPictorVect>(form);
    view->GetIEBitmap()->Allocate(400, 300, ie24RGB);
    view->Update();
    view->OnVectorialChanged = [this](TObject*) { ++changes; };
    Pump();
  }
  // Every object gets the same box, 100 wide and 30 high at (20, 20), so objects added in a loop
  // lie on top of one another. F2On therefore picks by handle, not by a click.
  int32_t AddText(TIEVObjectKind Kind, const std::string& Text, bool AutoSize = false) {
    const int32_t h = view->AddNewObject();
    view->SetObjKind(h, Kind);
    view->SetObjRect(h, TRect(20, 20, 120, 50));
    view->SetObjText(h, Text);
    view->GetObj(h)->TextAutoSize = AutoSize;
    return h;
  }
  void F2On(int32_t h) {
    // Objects of earlier cases stay in the view, so the selection is emptied first and F2 meets a
    // single selected object.
    view->UnSelAllObjects();
    view->AddSelObject(h);
    // Keys go to the focused control, and the focus messages have to be handled before F2 is sent.
    view->SetFocus();
    Pump();
    Key(VK_F2);
  }
  // Measures text on a throwaway 1 x 1 bitmap; its canvas is needed just to hold the font, so the
  // size does not matter.
  static int32_t WidthIn(TFont* F, const std::string& S) {
    TBitmap b;
    b.SetSize(1, 1);
    b.Canvas()->SetFont(F);
    return b.Canvas()->TextWidth(S);
  }
  TForm* form = nullptr;
  TPictorVect* view = nullptr;
  int32_t changes = 0;
};

// The editor opens with its text selected, so typing at once replaces "Hi", while End first drops
// the selection and appends. Esc takes back one step and then closes: after "a" at the end and "b"
// at the start the text is "bHia", and Esc leaves "Hia". An unbroken run such as " there" counts
// as one step.
TEST_F(VectTextEdit, EnterKeepsTheTextEscUndoesOneStep) {
  struct Case {
    const char* name;
    std::vector<std::pair<WORD, std::string>> steps;  // a key (0: none), then typed text
    WORD end;
    const char* want;
  } cases[] = {
      {"Enter keeps", {{VK_END, " there"}}, VK_RETURN, "Hi there"},
      {"Esc undoes the typing", {{VK_END, " there"}}, VK_ESCAPE, "Hi"},
      {"typing over the selected text", {{0, "Yo"}}, VK_RETURN, "Yo"},
      {"Esc undoes a replaced text", {{0, "Yo"}}, VK_ESCAPE, "Hi"},
      {"Esc undoes the last change only", {{VK_END, "a"}, {VK_HOME, "b"}}, VK_ESCAPE, "Hia"},
  };
  for (const Case& c : cases) {
    const int32_t h = AddText(iekTEXT, "Hi");
    F2On(h);
    ASSERT_TRUE(view->IsEditingText()) << c.name;
    for (const auto& [key, text] : c.steps) {
      if (key) Key(key);
      Type(text);
    }
    // Reset after the typing, so the check below sees the event sent on closing. One is expected
    // even when Esc brings back the original text.
    changes = 0;
    Key(c.end);
    EXPECT_FALSE(view->IsEditingText()) << c.name;
    EXPECT_FALSE(view->TextEditor()->Visible()) << c.name;
    EXPECT_EQ(*view->GetObj(h)->Text, c.want) << c.name;
    EXPECT_GE(changes, 1) << c.name;
    EXPECT_EQ(view->EditingObject, -1) << c.name;
  }
}

// Both conditions have to hold: the kind is a text or memo, and TextEditable is set. The
// activation event fires once when an editor opens and not at all otherwise.
TEST_F(VectTextEdit, F2OpensTextsAndMemosOnly) {
  struct Case {
    TIEVObjectKind kind;
    bool editable;
    bool opens;
  } cases[] = {{iekBOX, true, false}, {iekTEXT, true, true}, {iekTEXT, false, false}, {iekMEMO, true, true},
               {iekMEMO, false, false}};
  for (const Case& c : cases) {
    const int32_t h = AddText(c.kind, "x");
    view->GetObj(h)->TextEditable = c.editable;
    int32_t activations = 0;
    view->OnActivateTextEdit = [&](TObject*) { ++activations; };
    F2On(h);
    EXPECT_EQ(view->IsEditingText(), c.opens) << int(c.kind) << c.editable;
    EXPECT_EQ(activations, c.opens ? 1 : 0) << int(c.kind) << c.editable;
    if (c.opens) {
      TWinControl* editor = c.kind == iekMEMO ? static_cast<TWinControl*>(view->MemoEditor()) : view->TextEditor();
      EXPECT_TRUE(editor->Visible());
      EXPECT_TRUE(editor->Focused());
      EXPECT_EQ(editor->Left(), 20);
      EXPECT_EQ(editor->Top(), 20);
    }
    // Also sent when nothing was opened, where Esc must not start or leave an edit.
    Key(VK_ESCAPE);
    EXPECT_FALSE(view->IsEditingText());
  }
}

// While typing, the box is wide enough for the text plus one M of spare room; Enter takes the
// spare room away. Widths are measured in screen pixels with the editor's font and divided by the
// zoom. If the text were 50 wide and the M 11, zoom 200 would give trunc(61 / 2) = 30 during the
// edit and 25 after it.
TEST_F(VectTextEdit, AutoSizeWidensWhileTypingAndFitsAtTheEnd) {
  for (double zoom : {100.0, 200.0}) {
    view->SetZoom(zoom);
    Pump();
    const int32_t h = AddText(iekTEXT, "Hi", true);
    F2On(h);
    Key(VK_END);
    Type("WW");
    TFont* font = view->TextEditor()->Font();
    const int32_t w = WidthIn(font, "HiWW"), m = WidthIn(font, "M");
    ASSERT_GT(w, 0);
    TIEVObjectRec* o = view->GetObj(h);
    EXPECT_EQ(o->X2, o->X1 + int32_t(std::trunc((w + m) / (zoom / 100)))) << zoom;
    // The repaint places the editor over the widened box again.
    EXPECT_EQ(view->TextEditor()->Width(), view->BitmapToScreenX(o->X2) - view->BitmapToScreenX(o->X1)) << zoom;
    Key(VK_RETURN);
    EXPECT_EQ(o->X2, o->X1 + int32_t(std::trunc(w / (zoom / 100)))) << zoom;
  }
}

TEST_F(VectTextEdit, MemoTypingKeepsFormatsAndEnterBreaksTheLine) {
  const int32_t h = AddText(iekMEMO, "");
  // With a uniform format the characters could not differ, and the bold step below needs one of
  // its own.
  view->SetObjMemoUniformFormat(h, false);
  int32_t moved = 0;
  view->OnTextEditCursorMoved = [&](TObject*) { ++moved; };
  F2On(h);
  ASSERT_TRUE(view->MemoEditor()->Focused());
  Type("ab");
  Key(VK_RETURN);
  Type("c");
  // Shift+Left selects the "c" just typed and Ctrl+B makes it bold, which gives the format list
  // {0, 0, 0, 1} for the four characters of "ab\nc".
  Key(VK_LEFT, {VK_SHIFT});
  Key('B', {VK_CONTROL});
  // A click in the editor places the caret and tells the view.
  Click(view->MemoEditor(), 2, 2);
  EXPECT_GE(moved, 1);
  EXPECT_EQ(view->MemoEditor()->CaretPos, 0);
  changes = 0;
  // In a memo Enter breaks the line, so Esc is what closes the editor here, and the typed text is
  // kept.
  Key(VK_ESCAPE);
  ASSERT_FALSE(view->IsEditingText());
  EXPECT_GE(changes, 1);
  TIEVObjectRec* o = view->GetObj(h);
  EXPECT_EQ(*o->Text, "ab\nc");
  ASSERT_EQ(o->MemoFormats->size(), 2u);  // compacted: plain and bold
  EXPECT_EQ(*o->MemoCharFormat, (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_EQ((*o->MemoFormats)[0].UseCount, 4);  // the bold change took no use away
  EXPECT_EQ((*o->MemoFormats)[1].FontStyle, 1);
  EXPECT_EQ(view->MemoEditor()->TextBuffer, nullptr);
}

// Deleting the view during an edit still stores the typed text and reports the end of the edit.
// The box keeps its typing width, spare room included, instead of being fitted as after Enter.
TEST_F(VectTextEdit, DestroyingTheViewEndsTheEditWithoutResizing) {
  const int32_t h = AddText(iekTEXT, "Hi", true);
  F2On(h);
  Key(VK_END);
  Type("WW");
  const int32_t typingX2 = view->GetObj(h)->X2;
  std::string stored;
  int32_t storedX2 = 0;
  view->OnDeactivateTextEdit = [&](TObject* S) {
    auto* v = static_cast<TPictorVect*>(S);
    // Text and width are copied inside the handler, since the view no longer exists when they are
    // checked.
    stored = *v->GetObj(h)->Text;
    storedX2 = v->GetObj(h)->X2;
  };
  int32_t entered = 0;
  view->OnEnter = [&](TObject*) { ++entered; };
  delete view;
  Pump();
  EXPECT_EQ(stored, "HiWW");
  EXPECT_EQ(storedX2, typingX2);
  // Closing the editor must not hand the focus back to a view that is being destroyed.
  EXPECT_EQ(entered, 0);
}

// The locale is a global, so its value is saved and put back for later tests. Each round starts
// from charset 77: the Greek and Russian locales replace it, while 0x0409 has to leave it alone.
TEST_F(VectTextEdit, TheSystemLanguageChoosesTheCharset) {
  const uint32_t saved = IESystemLocaleId;
  struct Case {
    uint32_t locale;
    TFontCharset charset;
  } cases[] = {{0x0408, GREEK_CHARSET}, {0x0419, RUSSIAN_CHARSET}, {0x0409, 77}};
  for (const Case& c : cases) {
    IESystemLocaleId = c.locale;
    view->Font()->SetCharset(77);
    F2On(AddText(iekTEXT, "x"));
    // Read while the editor is still open, because opening the edit is what applies the charset.
    EXPECT_EQ(view->Font()->Charset(), c.charset) << std::hex << c.locale;
    Key(VK_ESCAPE);
  }
  IESystemLocaleId = saved;
}

TEST_F(VectTextEdit, EditorsKeepTabAndTheMoveKeys) {
  auto* edit = new TIEEdit(form);
  edit->SetParent(form);
  edit->SetBounds(500, 10, 100, 20);
  auto* memo = new TIETextControl(form);
  memo->SetParent(form);
  memo->SetBounds(500, 40, 100, 100);
  memo->SetVisible(true);
  Pump();
  for (TWinControl* c : {static_cast<TWinControl*>(edit), static_cast<TWinControl*>(memo)}) {
    for (WORD key : {WORD(VK_TAB), WORD(33), WORD(36), WORD(40), WORD(VK_RETURN), WORD(VK_ESCAPE), WORD('A')}) {
      // Tab and codes 33 to 40, Page Up to the Down arrow, are claimed by the editors. Enter, Esc
      // and ordinary letters are not, so the same test has to hold for both controls.
      const bool claimed = key == VK_TAB || (key >= 33 && key <= 40);
      EXPECT_EQ(c->Perform(CM_WANTSPECIALKEY, key, 0) != 0, claimed) << key;
    }
    // Tab stays with the editor instead of moving the focus on.
    c->SetFocus();
    Pump();
    ASSERT_TRUE(c->Focused());
    Key(VK_TAB);
    EXPECT_TRUE(c->Focused());
  }
  // Typed text reaches the memo editor once per character.
  memo->SetFocus();
  Type("hi");
  ASSERT_NE(memo->TextBuffer, nullptr);
  // A character handled twice would give "hhii". The Tab pressed in this memo before must not have
  // left text either.
  EXPECT_EQ(*memo->TextBuffer, "hi");
}

}  // namespace vect_textedit_test
