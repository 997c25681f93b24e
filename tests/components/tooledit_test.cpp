// The directory edit: its folder dialog answered through the modal gate,
// read-only states, the click key, button widths and glyphs, dropped files,
// the caret, and the popup protocol through a popup control made here.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/ToolEdit.h"
#include "platform/winapi/WinBase.h"
#include "tests/support/HeadlessHarness.h"

namespace tooledit_test {

class DirectoryEditTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Root = std::filesystem::temp_directory_path() / ("velmora_tooledit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Root / "a");
    std::filesystem::create_directories(Root / "b");
    std::ofstream(Root / "a" / "picture.png") << "x";
    E = Make<TDirectoryEdit>(20, 20, 160, 21);
    E->SetText("DirectoryEdit1");
    E->DialogKind = dkWin32;
    E->OnAfterDialog = [this](TObject*, std::string& Name, bool& Action) {
      Note("after " + Name + (Action ? " yes" : " no"));
    };
    Pump();
  }
  void TearDown() override {
    std::filesystem::remove_all(Root);
    FormTest::TearDown();
  }
  std::string P(const std::string& rel) { return (Root / rel).string(); }
  // The folder dialog: checks the start folder, then chooses Choice (OK)
  // or cancels (empty Choice).
  void AnswerFolder(const std::string& Start, const std::string& Choice) {
    QueueAnswer([this, Start, Choice](TModalRequest& r) {
      auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
      EXPECT_NE(d, nullptr);
      if (!d) return 0;
      EXPECT_EQ(d->Directory, Start);
      ModeInDialog = GetErrorMode();
      if (Choice.empty()) return 0;
      d->Directory = Choice;
      return 1;
    });
  }
  std::filesystem::path Root;
  TDirectoryEdit* E = nullptr;
  UINT ModeInDialog = 0;
};

TEST_F(DirectoryEditTest, ButtonChoosesCancelsAndAppends) {
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  // "DirectoryEdit1" is no folder: the dialog starts at the root.
  AnswerFolder("/", P("a"));
  E->ClickButton();
  EXPECT_EQ(E->Text(), P("a"));
  EXPECT_EQ(E->InitialDir, P("a"));
  EXPECT_EQ(ModeInDialog, SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(GetErrorMode(), SEM_NOGPFAULTERRORBOX);

  // Cancel: the after-event still runs, with Action off; the text stays.
  AnswerFolder(P("a"), "");
  E->ClickButton();
  EXPECT_EQ(E->Text(), P("a"));
  EXPECT_EQ(Log, (std::vector<std::string>{"after " + P("a") + " yes", "after " + P("a") + " no"}));

  // MultipleDirs appends after ";".
  E->MultipleDirs = true;
  AnswerFolder(P("a"), P("b"));
  E->ClickButton();
  EXPECT_EQ(E->Text(), P("a") + ";" + P("b"));

  // An empty text starts at InitialDir; the before-event may change the
  // start or call the dialog off.
  E->MultipleDirs = false;
  E->SetText("");
  E->InitialDir = P("b");
  AnswerFolder(P("b"), P("a"));
  E->ClickButton();
  EXPECT_EQ(E->Text(), P("a"));
  E->OnBeforeDialog = [](TObject*, std::string&, bool& Action) { Action = false; };
  E->ClickButton();
  EXPECT_EQ(Requests.size(), 4u);
  SetErrorMode(0);
}

TEST_F(DirectoryEditTest, HiddenEditAsSelectTextureUsesIt) {
  E->SetVisible(false);
  AnswerFolder("/", P("b"));
  E->ClickButton();
  EXPECT_EQ(E->Text(), P("b"));
  EXPECT_EQ(Log, std::vector<std::string>{"after " + P("b") + " yes"});
}

TEST_F(DirectoryEditTest, FrameworkDialogWithoutNewStyleControls) {
  NewStyleControls = false;
  E->SetText(P("a"));
  E->HelpContext = 7;
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_FALSE(d->Centered);
    EXPECT_TRUE(d->HelpButton);
    EXPECT_EQ(d->Directory, P("a"));
    d->Directory = P("b");
    return 1;
  });
  E->ClickButton();
  NewStyleControls = true;
  EXPECT_EQ(E->Text(), P("b"));
}

TEST_F(DirectoryEditTest, ReadOnlyAndDirectInput) {
  E->SetReadOnly(true);
  E->ClickButton();
  EXPECT_TRUE(Requests.empty());
  E->AlwaysEnable = true;
  AnswerFolder("/", "");
  E->ClickButton();
  EXPECT_EQ(Requests.size(), 1u);

  // Without direct input the text takes no typing, but the button works.
  E->AlwaysEnable = false;
  E->SetReadOnly(false);
  E->SetDirectInput(false);
  E->SetFocus();
  Pump();
  E->SetSelStart(0);
  Type("x");
  EXPECT_EQ(E->Text(), "DirectoryEdit1");
  AnswerFolder("/", P("b"));
  E->ClickButton();
  EXPECT_EQ(E->Text(), P("b"));
  E->SetDirectInput(true);
  E->SetSelStart(0);
  Type("x");
  EXPECT_EQ(E->Text(), "x" + P("b"));
}

TEST_F(DirectoryEditTest, ClickKeyButtonClickAndButtonWidths) {
  E->SetFocus();
  Pump();
  AnswerFolder("/", "");
  Key(VK_DOWN, {VK_MENU});
  EXPECT_EQ(Requests.size(), 1u);
  Key(VK_DOWN);
  EXPECT_EQ(Requests.size(), 1u);
  AnswerFolder("/", "");
  Click(E->Button(), 5, 5);
  EXPECT_EQ(Requests.size(), 2u);

  // Width 1 hides the button but keeps the key; 0 also drops the key.
  E->SetButtonWidth(1);
  EXPECT_FALSE(E->ButtonContainer()->Visible());
  EXPECT_TRUE(E->Focused());  // in the window made anew
  AnswerFolder("/", "");
  Key(VK_DOWN, {VK_MENU});
  EXPECT_EQ(Requests.size(), 3u);
  E->SetButtonWidth(0);
  Key(VK_DOWN, {VK_MENU});
  EXPECT_EQ(Requests.size(), 3u);
  E->SetButtonWidth(30);
  EXPECT_TRUE(E->ButtonContainer()->Visible());
  E->SetButtonWidth(E->ClientWidth());  // not narrower than the edit: ignored
  EXPECT_EQ(E->ButtonWidth(), 30);
}

TEST_F(DirectoryEditTest, LayoutGlyphsAndHeight) {
  // The folder glyph sets the width: 14 / 1 + 6 is below the 21 made at creation.
  EXPECT_EQ(E->GlyphKind(), gkDefault);
  EXPECT_EQ(E->Glyph()->Width(), 14);
  EXPECT_EQ(E->Glyph()->Height(), 12);
  EXPECT_EQ(E->ButtonWidth(), 21);
  // With the 3-D edge outside the client area the button fills its right end
  // and the text stops 2 pixels before it.
  const int32_t W = E->Width(), H = E->Height();
  TWinControl* box = E->ButtonContainer();
  EXPECT_EQ(box->BoundsRect(), TRect(W - 21 - 4, 0, W - 4, H - 4));
  EXPECT_EQ(E->ClientWidth(), W - 4);
  EXPECT_EQ(E->EditRect().Right, E->ClientWidth() - 21 - 2);
  EXPECT_EQ(E->Button()->Height(), H - 4);

  // Too low a height is raised to the minimum; a wider edit moves the button.
  E->SetHeight(5);
  EXPECT_EQ(E->Height(), E->MinimumEditHeight());
  E->SetWidth(200);
  EXPECT_EQ(box->Left(), 200 - 21 - 4);
  NewStyleControls = false;
  E->SetWidth(190);
  NewStyleControls = true;
  EXPECT_EQ(box->BoundsRect(), TRect(190 - 21, 0, 190, E->Height()));

  // The ellipsis: three 2 x 2 dots spaced by the width.
  struct Dots {
    int32_t ButtonWidth;
    int32_t X0, Gap;
  } table[] = {{21, 1, 3}, {14, 0, 1}, {16, 0, 2}};
  for (const Dots& t : table) {
    SCOPED_TRACE(t.ButtonWidth);
    E->SetGlyphKind(gkCustom);
    E->SetButtonWidth(t.ButtonWidth);
    E->SetGlyphKind(gkEllipsis);
    TBitmap* g = E->Glyph();
    ASSERT_EQ(g->Width(), t.ButtonWidth - 6);
    ASSERT_EQ(g->Height(), 4);
    std::string row;
    for (int32_t x = 0; x < g->Width(); ++x) row += g->Canvas()->Pixels(x, 1) == clBlack ? '#' : '.';
    std::string want(g->Width(), '.');
    for (int32_t x : {t.X0, t.X0 + t.Gap + 2, t.X0 + 2 * t.Gap + 4}) want.replace(x, 2, "##");
    EXPECT_EQ(row, want);
    EXPECT_EQ(g->Canvas()->Pixels(t.X0, 0), clWhite);
  }
  E->SetNumGlyphs(3);
  EXPECT_EQ(E->NumGlyphs(), 1);
  E->SetGlyphKind(gkDropDown);
  EXPECT_EQ(E->ButtonWidth(), GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_GT(E->Glyph()->Width(), 0);

  // A glyph of one's own makes the kind custom and keeps its cell count.
  TBitmap own;
  own.SetSize(32, 16);
  E->SetGlyph(&own);
  E->SetNumGlyphs(2);
  EXPECT_EQ(E->GlyphKind(), gkCustom);
  EXPECT_EQ(E->NumGlyphs(), 2);
}

TEST_F(DirectoryEditTest, FocusMakesACaretOfTheTextHeight) {
  E->SetFocus();
  Pump();
  CaretInfo c = GetCaretInfo();
  EXPECT_EQ(c.Owner, E->Handle());
  EXPECT_TRUE(c.Visible);
  EXPECT_EQ(c.Width, 1);
  EXPECT_EQ(c.Height, E->MinimumEditHeight() - 4 * GetSystemMetrics(SM_CYBORDER) - 1);
  auto* other = Make<TEdit>(20, 60);
  other->SetFocus();
  Pump();
  EXPECT_EQ(GetCaretInfo().Owner, nullptr);
  E->Font()->SetStyle(TFontStyles{fsBold});
  E->SetFocus();
  Pump();
  EXPECT_EQ(GetCaretInfo().Width, 2);
}

TEST_F(DirectoryEditTest, DroppedFilesFoldersAndLongPaths) {
  const TPoint at = At(E, 5, 5);
  EXPECT_EQ(InputDropFiles(at.X, at.Y, {P("a")}), nullptr);  // not a drop target yet
  int drops = 0;
  E->OnDropFiles = [&](TObject*) { ++drops; };
  E->SetAcceptFiles(true);
  E->HandleNeeded();

  struct Case {
    std::vector<std::string> Names;
    bool Multiple;
    std::string Text;
  } cases[] = {
      {{P("a/picture.png")}, false, P("a") + "/"},  // a file gives its folder
      {{P("b")}, false, P("b")},                     // a folder itself
      {{P("b"), P("a")}, false, P("b")},             // only the first without MultipleDirs
      {{P("a/picture.png"), P("b")}, true, P("b") + ";" + P("a") + "/;" + P("b")},
      {{"/" + std::string(299, 'n')}, false, "/" + std::string(299, 'n')},  // 300 characters, whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    E->MultipleDirs = c.Multiple;
    EXPECT_EQ(InputDropFiles(at.X, at.Y, c.Names), E->Handle());
    Pump();
    EXPECT_EQ(E->Text(), c.Text);
    EXPECT_EQ(PendingDropCount(), 0u);
  }
  EXPECT_EQ(drops, 5);

  // A new window (another edge) is a drop target again; switched off, none.
  const HWND old = E->Handle();
  E->SetCtl3D(false);
  E->HandleNeeded();
  EXPECT_NE(E->Handle(), old);
  EXPECT_EQ(DropTargetAt(at.X, at.Y), E->Handle());
  E->SetAcceptFiles(false);
  EXPECT_EQ(DropTargetAt(at.X, at.Y), nullptr);
}

TEST_F(DirectoryEditTest, LongPathTextConvertsEachItem) {
  E->MultipleDirs = true;
  E->SetText(P("A") + ";;" + P("b"));
  std::string v;
  E->LongPathText(v);
  // Each item takes the names as the file search finds them; the empty item goes.
  EXPECT_EQ(v, P("a") + ";" + P("b"));
  E->MultipleDirs = false;
  E->SetText(P("b"));
  E->ShortPathText(v);
  EXPECT_EQ(v, P("b"));
}

// ---------------------------------------------------------------------------
// The popup protocol, through a popup control that keeps one value.

class ValuePopup : public TWinControl {
 public:
  explicit ValuePopup(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 100, 60); }
  std::string Value;
};

class PopupEdit : public TCustomComboEdit {
 public:
  explicit PopupEdit(TComponent* AOwner) : TCustomComboEdit(AOwner) {
    ThePopup = new ValuePopup(this);
    SetPopup(ThePopup);
  }
  ValuePopup* ThePopup;
  std::string Pushed;
  bool Accepting = true;

 protected:
  void PushValueToPopup(const std::string& Value) override { Pushed = Value; }
  void PullValueFromPopup(std::string& Value) override { Value = ThePopup->Value; }
  bool PopupValueAccepted(std::string&) override { return Accepting; }
};

class PopupEditTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    E = Make<PopupEdit>(200, 40, 160, 21);
    E->SetText("start");
    E->OnChange = [this](TObject*) { ++Changes; };
    Pump();
  }
  bool Open() { return IsWindowVisible(E->ThePopup->Handle()) && E->PopupVisible(); }
  PopupEdit* E = nullptr;
  int Changes = 0;
};

TEST_F(PopupEditTest, OpensBelowRightAlignedAndAcceptsOrCancels) {
  E->ClickButton();
  ASSERT_TRUE(Open());
  EXPECT_EQ(E->Pushed, "start");
  EXPECT_TRUE(E->Focused());
  RECT er, pr;
  GetWindowRect(E->Handle(), &er);
  GetWindowRect(E->ThePopup->Handle(), &pr);
  EXPECT_EQ(pr.Top, er.Bottom);
  EXPECT_EQ(pr.Right, er.Right);

  // The button again closes it and takes the value: one change, modified.
  E->ThePopup->Value = "chosen";
  E->ClickButton();
  EXPECT_FALSE(Open());
  EXPECT_EQ(E->Text(), "chosen");
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(E->Modified);

  // Escape closes without taking; Enter takes; a refused value is not taken.
  E->ClickButton();
  E->ThePopup->Value = "other";
  Key(VK_ESCAPE);
  EXPECT_FALSE(Open());
  EXPECT_EQ(E->Text(), "chosen");
  E->ClickButton();
  Key(VK_RETURN);
  EXPECT_EQ(E->Text(), "other");
  E->Accepting = false;
  E->ThePopup->Value = "refused";
  E->ClickButton();
  E->ClickButton();
  EXPECT_EQ(E->Text(), "other");
  EXPECT_EQ(Changes, 2);

  // A read-only edit opens nothing.
  E->SetReadOnly(true);
  E->AlwaysEnable = true;
  E->ClickButton();
  EXPECT_FALSE(Open());
}

TEST_F(PopupEditTest, EnterClosesThePopupBeforeTheDefaultButtonSeesIt) {
  auto* ok = Make<TButton>(10, 100);
  ok->SetDefault(true);
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  E->ClickButton();
  E->ThePopup->Value = "taken";
  Key(VK_RETURN);
  EXPECT_FALSE(Open());
  EXPECT_EQ(E->Text(), "taken");
  EXPECT_EQ(clicks, 0);
  Key(VK_RETURN);
  EXPECT_EQ(clicks, 1);
}

TEST_F(PopupEditTest, PressingTheButtonClosesWithoutReopening) {
  E->ClickButton();
  E->ThePopup->Value = "pressed";
  Click(E->Button(), 5, 5);
  EXPECT_FALSE(Open());
  EXPECT_EQ(E->Text(), "pressed");
  Click(E->Button(), 5, 5);  // the next click opens it again
  EXPECT_TRUE(Open());
  // A press on the edit itself closes it without taking the value.
  E->ThePopup->Value = "lost";
  Click(E, 10, 5);
  EXPECT_FALSE(Open());
  EXPECT_EQ(E->Text(), "pressed");
}

TEST_F(PopupEditTest, OpensAboveNearTheScreenBottomAndStaysOnScreen) {
  const int32_t sh = GetSystemMetrics(SM_CYSCREEN);
  Form->SetBounds(0, sh - 80, 300, 70);
  E->SetBounds(0, 10, 60, 21);
  Pump();
  E->ClickButton();
  RECT er, pr;
  GetWindowRect(E->Handle(), &er);
  GetWindowRect(E->ThePopup->Handle(), &pr);
  EXPECT_EQ(pr.Bottom, er.Top);
  EXPECT_EQ(pr.Left, er.Left);  // aligned right it would start left of the screen
}

}  // namespace tooledit_test
