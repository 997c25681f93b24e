// Texts and memos typed in place in a shown vector view, as a user does:
// a text drawn and typed, then a memo with a bold word and a centred second
// paragraph, each step grabbed into the build folder to look at. The caret is
// drawn over the memo editor in the visible half of its blink and not in the
// other. Also the memo editor's copy and paste through the system clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/vect/ievect.h"
#include "imagelib/vect/ietextc.h"
#include "platform/qt/QtBackend.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/qt/QtFixture.h"
#include "tests/qt/VectShotsFixture.h"
#include "tests/support/TestImage.h"

namespace vect_textedit_qt_test {

class VectTextEditShotsQt : public qt_test::VectShotsFixture {
 protected:
  void TearDown() override {
    SetRealClock();
    VectShotsFixture::TearDown();
  }
  // The grab equals the back buffer (objects and grips) everywhere but over
  // the open editor, Editor (view client coordinates; empty: nowhere).
  void ExpectBackBufferAround(const QImage& shot, const TRect& Editor = TRect()) {
    const vtest::RgbaImage shown = Shown(shot);
    vtest::RgbaImage expected = IEBitmapToRgba(*v->BackBuffer());
    ASSERT_EQ(shown.Width, expected.Width);
    ASSERT_EQ(shown.Height, expected.Height);
    int differ = 0;
    for (int y = 0; y < shown.Height; ++y)
      for (int x = 0; x < shown.Width; ++x) {
        if (x >= Editor.Left && x < Editor.Right && y >= Editor.Top && y < Editor.Bottom) continue;
        const uint8_t *a = shown.Pixel(x, y), *e = expected.Pixel(x, y);
        if (a[0] != e[0] || a[1] != e[1] || a[2] != e[2]) ++differ;
      }
    EXPECT_EQ(differ, 0);
  }
  static void Type(const std::string& S) {
    for (unsigned char c : S) InputChar(c);
    velmora_qt::Pump();
  }
  static void Key(WORD Vk, bool Ctrl = false) {
    if (Ctrl) InputKey(VK_CONTROL, true);
    InputKey(Vk, true);
    InputKey(Vk, false);
    if (Ctrl) InputKey(VK_CONTROL, false);
    velmora_qt::Pump();
  }
  // Where a control lies in the view's client area.
  TRect PlaceOf(TControl* C) const {
    const TPoint p = v->ScreenToClient(C->ClientToScreen(TPoint(0, 0)));
    return TRect(p.X, p.Y, p.X + C->Width(), p.Y + C->Height());
  }
};

// The ink of a grabbed row segment: the first and last columns in [X0, X1)
// darker than Limit in every channel.
std::pair<int, int> InkSpan(const QImage& Shot, int Y, int X0, int X1, int Limit) {
  int first = -1, last = -1;
  for (int x = X0; x < X1; ++x) {
    const QRgb c = Shot.pixel(x, Y);
    if (qRed(c) < Limit && qGreen(c) < Limit && qBlue(c) < Limit) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

TEST_F(VectTextEditShotsQt, TypeATextThenAMemoWithABoldWordAndACentredParagraph) {
  TIEVObjectRec* d = v->GetObj(IEV_DEFAULT);
  d->PenColor = clBlack;
  d->BrushColor = clWhite;
  d->BrushStyle = bsSolid;
  d->UniformFormat = false;

  // A text drawn with the mouse opens its editor at once; Enter keeps it.
  v->SetVectMouseInteract({vmiText});
  Drag(40, 30, 260, 60);
  ASSERT_TRUE(v->IsEditingText());
  ASSERT_EQ(v->ObjectsCount(), 1);
  Type("Hello there");
  EXPECT_EQ(v->TextEditor()->Text(), "Hello there");
  ExpectBackBufferAround(Grab("vect_text_1_typing.png"), PlaceOf(v->TextEditor()));
  Key(VK_RETURN);
  EXPECT_FALSE(v->IsEditingText());
  EXPECT_EQ(*v->GetObj(0)->Text, "Hello there");
  ExpectBackBufferAround(Grab("vect_text_2_text.png"));

  // A memo: "plain bold word", Enter, Ctrl+E and "centred".
  v->SetVectMouseInteract({vmiMemo});
  Drag(40, 100, 400, 220);
  ASSERT_TRUE(v->IsEditingText());
  ASSERT_EQ(v->ObjectsCount(), 2);
  TIETextControl* memo = v->MemoEditor();
  ASSERT_TRUE(memo->Visible());
  Type("plain ");
  Key('B', true);
  Type("bold");
  Key('B', true);
  Type(" word");
  Key(VK_RETURN);
  Key('E', true);
  Type("centred");
  ASSERT_EQ(*memo->TextBuffer, "plain bold word\ncentred");
  const TRect editor = PlaceOf(memo);

  // The caret in both halves of its blink, on the application clock: the
  // two grabs differ exactly over the caret, inverted there.
  SetManualClock(1060 * 1000);
  const QImage on = Grab("vect_text_3_memo_caret.png");
  AdvanceClock(530);
  const QImage off = Grab("vect_text_4_memo_caret_off.png");
  SetRealClock();
  const CaretInfo caret = GetCaretInfo();
  ASSERT_EQ(caret.Owner, memo->Handle());
  ASSERT_TRUE(caret.Visible);
  ASSERT_GT(caret.Height, 0);
  ASSERT_GT(caret.Width, 0);
  const TRect caretRect(editor.Left + caret.Pos.X, editor.Top + caret.Pos.Y,
                        editor.Left + caret.Pos.X + caret.Width, editor.Top + caret.Pos.Y + caret.Height);
  // After "centred" on the second line.
  EXPECT_EQ(caret.Pos.X, memo->CaretX);
  EXPECT_EQ(caret.Pos.Y, memo->CaretY);
  EXPECT_GT(caret.Pos.Y, 0);
  int inCaret = 0, outside = 0;
  for (int y = 0; y < on.height(); ++y)
    for (int x = 0; x < on.width(); ++x) {
      const QRgb a = on.pixel(x, y) & 0xFFFFFF, b = off.pixel(x, y) & 0xFFFFFF;
      const int vx = x - kViewX, vy = y - kViewY;
      if (vx >= caretRect.Left && vx < caretRect.Right && vy >= caretRect.Top && vy < caretRect.Bottom) {
        inCaret += a == (b ^ 0xFFFFFF);
      } else {
        outside += a != b;
      }
    }
  EXPECT_EQ(inCaret, caretRect.Width() * caretRect.Height());
  EXPECT_EQ(outside, 0);
  // Around the editor the window shows the back buffer with the memo's grips.
  ExpectBackBufferAround(off, editor);
  // The second paragraph is centred: its ink leaves equal room on both sides
  // (within a pixel of rounding); the first starts at the left.
  const int row2 = kViewY + editor.Top + caret.Pos.Y + caret.Height * 2 / 3;
  const auto [l2, r2] = InkSpan(off, row2, kViewX + editor.Left, kViewX + editor.Right, 100);
  ASSERT_GE(l2, 0);
  EXPECT_LE(std::abs((l2 - (kViewX + editor.Left)) - (kViewX + editor.Right - 1 - r2)), 3);
  const int row1 = kViewY + editor.Top + caret.Height * 2 / 3;
  const auto [l1, r1] = InkSpan(off, row1, kViewX + editor.Left, kViewX + editor.Right, 100);
  ASSERT_GE(l1, 0);
  EXPECT_LT(l1 - (kViewX + editor.Left), 6);
  (void)r1;

  // Esc ends the edit: the memo keeps its text and formats and is drawn by
  // the view.
  Key(VK_ESCAPE);
  EXPECT_FALSE(v->IsEditingText());
  const TIEVObjectRec* o = v->GetObj(1);
  ASSERT_EQ(*o->Text, "plain bold word\ncentred");
  for (int32_t i = 0; i < int32_t(o->Text->size()); ++i) {
    const TIETextFormatRec& f = (*o->MemoFormats)[size_t((*o->MemoCharFormat)[size_t(i)])];
    EXPECT_EQ(f.FontStyle & 1, i >= 6 && i < 10 ? 1 : 0) << i;
    EXPECT_EQ(f.Alignment, i >= 16 ? 2 : 0) << i;
  }
  ExpectBackBufferAround(Grab("vect_text_5_memo_done.png"));
}

// ---- the memo editor and the system clipboard ------------------------------

class MemoEditorQtClipboard : public qt_test::ImagelibQtFixture {};

const QString kMemoMime = QStringLiteral("application/x-velmora-format-PICTOR TEXTMEMO");

// A memo editor over its own buffers, without a window.
struct Editor {
  explicit Editor(const std::string& Text = "") : text(Text) {
    e.TextBuffer = &text;
    e.CharFormats = &chars;
    e.Formats = &formats;
    e.DefaultFont->SetName("DejaVu Sans");
    e.DefaultFont->SetHeight(-12);
    e.Prepare();
  }
  ~Editor() {
    e.TextBuffer = nullptr;
    e.CharFormats = nullptr;
    e.Formats = nullptr;
  }
  void Ctrl(WORD K) { e.KeyDown(K, {ssCtrl}); }
  std::string text;
  std::vector<int32_t> chars;
  TIETextFormatList formats;
  TIETextControl e{nullptr};
};

TEST_F(MemoEditorQtClipboard, CopyReachesTheSystemAndPastesBack) {
  // Copied: "a", a line break and a bold "b".
  Editor from("a\nb");
  TIETextFormatRec bold = from.formats[0];
  bold.FontStyle = 1;
  from.e.SetCharFormat(2, bold);
  from.e.SelectionStart = 0, from.e.SelectionEnd = 3;
  from.Ctrl('C');
  velmora_qt::Pump();
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->text().toStdString(), "a\r\nb");
  const QByteArray block = mime->data(kMemoMime);
  ASSERT_EQ(block.size(), 844);
  EXPECT_EQ(std::string(block.constData(), 4), std::string("a\nb\0", 4));

  // What another program puts on the system clipboard, pasted into a fresh
  // editor: the whole block with its formats; a block too short for its
  // characters' records, or none, gives the text with its CR dropped.
  struct Case {
    const char* Name;
    QByteArray Memo;  // empty: none offered
    const char* Text;
    const char* Want;
    std::vector<uint8_t> Styles;
  } cases[] = {
      {"whole block", block, "a\r\nb", "a\nb", {0, 0, 1}},
      {"short block", block.left(843), "x\r\ny", "x\ny", {0, 0, 0}},
      {"text only", QByteArray(), "p\r\nq", "p\nq", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* offer = new QMimeData;
    offer->setText(QString::fromUtf8(c.Text));
    if (!c.Memo.isEmpty()) offer->setData(kMemoMime, c.Memo);
    QGuiApplication::clipboard()->setMimeData(offer);
    velmora_qt::Pump();
    Editor to;
    to.Ctrl('V');
    EXPECT_EQ(to.text, c.Want);
    ASSERT_EQ(to.chars.size(), c.Styles.size());
    for (size_t i = 0; i < c.Styles.size(); ++i)
      EXPECT_EQ(to.formats[size_t(to.chars[i])].FontStyle, c.Styles[i]) << i;
  }
}

}  // namespace vect_textedit_qt_test
