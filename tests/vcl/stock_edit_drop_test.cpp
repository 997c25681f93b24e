// What the platform gives edits and drop targets: alignment styles and the
// formatting rectangle in the painted text, files dropped on a window or its
// children, the caret, the error mode, and the framework's folder chooser
// with its options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Mask.h"
#include "platform/winapi/ShellAPI.h"
#include "platform/winapi/WinBase.h"
#include "tests/support/HeadlessHarness.h"

namespace stock_edit_drop_test {

// Puts controls on a headless form, changes them through styles, messages and simulated input, and
// reads back what the window, drop handle, caret or dialog then holds. Painting and posted
// messages take effect in Pump, so their results are read after it. AlignedEdit and InkColumns
// work as a pair: one sets the style, the other measures where the text landed in the pixels.
// DropPanel holds on to a drop so that its handle can be queried before DragFinish releases it.
// The error mode, beep hook and pending drop are state outside the form, so the tests restore or
// release them.
class StockEditDrop : public headless::FormTest {};

// An edit created with an alignment style.
class AlignedEdit : public TCustomMaskEdit {
 public:
  AlignedEdit(TComponent* AOwner, DWORD Align) : TCustomMaskEdit(AOwner), FAlign(Align) {}

 protected:
  // The base class fills Params first; adding the bits before that call would let it overwrite
  // them. The style counts only when the window is created, so it is fixed at construction.
  void CreateParams(TCreateParams& Params) override {
    TCustomMaskEdit::CreateParams(Params);
    Params.Style |= FAlign;
  }

 private:
  DWORD FAlign;
};

// The first and last client columns where the edit shows dark text.
std::pair<int, int> InkColumns(TWinControl* c) {
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(c->Handle(), &w, &h);
  int first = -1, last = -1;
  for (int x = 2; px && x < w - 2; ++x)
    for (int y = 2; y < h - 2; ++y)
      if ((px[size_t(y) * w + x] & 0xFF) < 0x60) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST_F(StockEditDrop, AlignmentStylesAndTheFormattingRectanglePlaceTheText) {
  struct Case {
    DWORD Style;
    // At width 160 InkColumns covers columns 2 to 157, so these limits are in its coordinates.
    int MinFirst, MaxLast;  // where the ink may start and must end
  } cases[] = {{ES_LEFT, 2, 40}, {ES_CENTER, 40, 120}, {ES_RIGHT, 90, 157}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Style);
    auto* e = new AlignedEdit(Form, c.Style);
    e->SetParent(Form);
    // Rows 30 apart (tops 10, 40, 70) keep the 21-pixel edits from overlapping.
    e->SetBounds(10, 10 + 30 * i++, 160, 21);
    e->SetText("WWW");
    e->SetEditMask("999");
    EXPECT_TRUE(e->IsMasked());  // stored, not interpreted: the letters stay
    Pump();
    auto [first, last] = InkColumns(e);
    EXPECT_GE(first, c.MinFirst);
    EXPECT_LE(last, c.MaxLast);
    if (c.Style == ES_RIGHT) {
      // A formatting rectangle ending at 100 ends the text before it.
      RECT r{0, 0, 100, 22};
      // Perform returns only after the message is handled, so passing the address of a local is
      // enough.
      e->Perform(EM_SETRECT, 0, LPARAM(reinterpret_cast<uintptr_t>(&r)));
      Pump();
      EXPECT_LT(InkColumns(e).second, 100);
      // Ink ending between 81 and 99 shows the text still hugs the right side of the new
      // rectangle; left-aligned text would end by column 40.
      EXPECT_GT(InkColumns(e).second, 80);
    }
  }
}

// A panel that keeps the drop it is given (and does not finish it).
class DropPanel : public TPanel {
 public:
  explicit DropPanel(TComponent* AOwner) : TPanel(AOwner) {}
  // WM_DROPFILES stops here and does not reach TPanel, so the handle stays valid until the test
  // calls DragFinish.
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_DROPFILES)
      Got = reinterpret_cast<HDROP>(m.WParam);
    else
      TPanel::WndProc(m);
  }
  HDROP Got = nullptr;
};

TEST_F(StockEditDrop, DropsGoToTheNearestAcceptingWindowWithTheirNames) {
  auto* panel = Make<DropPanel>(10, 10, 200, 100);
  auto* inner = Make<TPanel>(panel, 10, 10, 50, 50);
  const TPoint on = At(inner, 5, 6);
  // Nobody accepts files yet, neither the inner panel under the point nor its parent, so the drop
  // finds no target.
  EXPECT_EQ(InputDropFiles(on.X, on.Y, {"/x"}), nullptr);
  DragAcceptFiles(panel->Handle(), TRUE);
  EXPECT_TRUE(GetWindowLongPtr(panel->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

  // A reference, so the checks before and after Pump both read the panel's current value.
  HDROP& got = panel->Got;
  // 1 + 400 + 12 = 413 characters, longer than the classic 260-character path limit, so a
  // fixed-size name buffer would show up here.
  const std::string longName = "/" + std::string(400, 'd') + "/picture.png";
  // The point lies on inner, which does not accept files; the search climbs to its parent.
  EXPECT_EQ(InputDropFiles(on.X, on.Y, {"/a.png", longName}), panel->Handle());
  EXPECT_EQ(got, nullptr) << "posted, not sent";
  Pump();
  ASSERT_NE(got, nullptr);
  // Index 0xFFFFFFFF asks for the number of files; a null buffer, as on the next line, asks for a
  // name's length without its terminator.
  EXPECT_EQ(DragQueryFile(got, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(got, 1, nullptr, 0), longName.size());
  std::vector<char> buf(longName.size() + 1);
  EXPECT_EQ(DragQueryFile(got, 1, buf.data(), UINT(buf.size())), longName.size());
  EXPECT_EQ(std::string(buf.data()), longName);
  char small[4];
  EXPECT_EQ(DragQueryFile(got, 0, small, sizeof small), 3u);  // cut to the buffer, terminated
  EXPECT_EQ(std::string(small), "/a.");
  // Valid indexes are 0 and 1, so 2 yields nothing.
  EXPECT_EQ(DragQueryFile(got, 2, small, sizeof small), 0u);
  POINT p;
  EXPECT_TRUE(DragQueryPoint(got, &p));
  // The point is relative to the window that received the drop, not to inner: (10 + 5, 10 + 6) =
  // (15, 16).
  EXPECT_EQ(p, POINT(inner->Left() + 5, inner->Top() + 6));
  EXPECT_EQ(PendingDropCount(), 1u);
  DragFinish(got);
  EXPECT_EQ(PendingDropCount(), 0u);
  // got still holds the old value, but a finished handle answers no files.
  EXPECT_EQ(DragQueryFile(got, 0xFFFFFFFF, nullptr, 0), 0u);

  // A disabled target takes nothing; unregistered, neither.
  panel->SetEnabled(false);
  EXPECT_EQ(InputDropFiles(on.X, on.Y, {"/x"}), nullptr);
  // Enabled again so that the next null result comes from unregistering alone.
  panel->SetEnabled(true);
  DragAcceptFiles(panel->Handle(), FALSE);
  EXPECT_EQ(DropTargetAt(on.X, on.Y), nullptr);
}

TEST_F(StockEditDrop, CaretNestsAndGoesWithItsWindow) {
  auto* a = Make<TPanel>(10, 10, 50, 50);
  auto* b = Make<TPanel>(70, 10, 50, 50);
  EXPECT_FALSE(ShowCaret(a->Handle()));  // none yet
  ASSERT_TRUE(CreateCaret(a->Handle(), nullptr, 2, 13));
  EXPECT_FALSE(GetCaretInfo().Visible);  // made hidden
  EXPECT_FALSE(ShowCaret(b->Handle()));  // not its owner
  // A null window means the current caret, whoever owns it.
  EXPECT_TRUE(ShowCaret(nullptr));
  EXPECT_TRUE(GetCaretInfo().Visible);
  // Hides add up: after two of them one ShowCaret still leaves the caret hidden, and the second
  // brings it back.
  HideCaret(a->Handle());
  HideCaret(a->Handle());
  ShowCaret(a->Handle());
  EXPECT_FALSE(GetCaretInfo().Visible);
  ShowCaret(a->Handle());
  EXPECT_TRUE(SetCaretPos(4, 5));
  POINT p;
  EXPECT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p, POINT(4, 5));
  CaretInfo c = GetCaretInfo();
  EXPECT_EQ(c.Owner, a->Handle());
  EXPECT_EQ(c.Width, 2);
  EXPECT_EQ(c.Height, 13);
  EXPECT_TRUE(c.Visible);
  // Destroying the owner's window takes the caret along, so DestroyCaret below has nothing left to
  // destroy.
  delete a;
  EXPECT_EQ(GetCaretInfo().Owner, nullptr);
  EXPECT_FALSE(DestroyCaret());
}

TEST_F(StockEditDrop, ErrorModeIsKeptAndBeepsAreCountedAndSounded) {
  const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS);
  // SetErrorMode returns the mode it replaces, so this call both checks the value set above and
  // restores the old one.
  EXPECT_EQ(SetErrorMode(before), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(GetErrorMode(), before);

  std::vector<UINT> sounded;
  SetMessageBeepHook([&](UINT type) { sounded.push_back(type); });
  // A baseline, because earlier beeps in the process may already have been counted.
  const int count = MessageBeepCount();
  MessageBeep(MB_ICONWARNING);
  // The hook refers to the local vector, so it must go before the test ends. The beep after it is
  // still counted but not recorded: two counted, one sounded.
  SetMessageBeepHook(nullptr);
  MessageBeep(0);
  EXPECT_EQ(MessageBeepCount(), count + 2);
  EXPECT_EQ(sounded, std::vector<UINT>{MB_ICONWARNING});
}

TEST_F(StockEditDrop, SelectDirectoryWithOptionsMakesTheFolder) {
  // The process id keeps test processes running at the same time out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() / ("velmora_seldir_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  const std::string fresh = (root / "new" / "deeper").string();
  // Queues the answer to the next folder dialog: checks how the options reached it, picks fresh
  // and accepts. The inner lambda copies its values because it runs after choose has returned.
  auto choose = [&](bool mustExist, int helpShown) {
    QueueAnswer([=](TModalRequest& r) {
      auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
      EXPECT_EQ(d->MustExist, mustExist);
      EXPECT_EQ(d->HelpButton, helpShown != 0);
      d->Directory = fresh;
      return 1;
    });
  };
  std::string dir = root.string();
  choose(false, 5);
  // Answers are used in order: the folder dialog takes the first, the create prompt this one.
  // Refusing leaves dir and the disk untouched.
  QueueAnswer(mrNo);  // the question: not made
  EXPECT_FALSE(SelectDirectory(dir, TSelectDirOpts{sdAllowCreate, sdPerformCreate, sdPrompt}, 5));
  EXPECT_EQ(dir, root.string());
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // Without sdPrompt no question follows, so a single answer is queued.
  choose(false, 0);
  EXPECT_TRUE(SelectDirectory(dir, TSelectDirOpts{sdAllowCreate, sdPerformCreate}, 0));
  EXPECT_EQ(dir, fresh);
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  // Without sdAllowCreate the dialog demands an existing folder; fresh qualifies only because the
  // previous step made it.
  choose(true, 0);
  EXPECT_TRUE(SelectDirectory(dir, TSelectDirOpts{}, 0));
  std::filesystem::remove_all(root);
}

}  // namespace stock_edit_drop_test
