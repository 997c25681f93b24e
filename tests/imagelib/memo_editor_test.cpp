// The memo editor without a window: typing and deleting with the format
// table's use counts, caret moves against a laid-out text, selection, format
// changes, the keys, the clipboard blocks and the dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/vect/ietextc.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Dialogs.h"
#include "platform/winapi/WinBase.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"
#include "tests/support/HeadlessHarness.h"

namespace memo_editor_test {

// An editor over Text with every character 10 wide and 20 high, laid out in
// a 300 x 200 box of a bitmap.
struct Editor {
  explicit Editor(const std::string& Text = "") : text(Text) {
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(320, 220);
    e.TextBuffer = &text;
    e.CharFormats = &chars;
    e.Formats = &formats;
    e.DefaultFont->SetName("Sans");
    e.DefaultFont->SetHeight(-12);
    e.MeasureHook = [](const TIETextFormatRec&, uint8_t, int32_t& W, int32_t& H, int32_t& L) { W = 10, H = 20, L = 4; };
    e.Prepare();
  }
  ~Editor() {
    // The lent buffers stay the test's.
    e.TextBuffer = nullptr;
    e.CharFormats = nullptr;
    e.Formats = nullptr;
  }
  void Lay() { e.LayoutAndDraw(canvas.Canvas(), 0, 0, 300, 200); }
  void Key(WORD K, TShiftState S = {}) { e.KeyDown(K, S); }
  void Type(const std::string& S) {
    for (unsigned char c : S) {
      char32_t k = c;
      e.KeyPress(k);
    }
  }
  std::vector<int32_t> Counts() const {
    std::vector<int32_t> r;
    for (const auto& f : formats) r.push_back(f.UseCount);
    return r;
  }
  std::string text;
  std::vector<int32_t> chars;
  TIETextFormatList formats;
  TBitmap canvas;
  TIETextControl e{nullptr};
};

TEST(MemoEditor, TypingCountsUsesAndFormatChangesNeverDecrement) {
  Editor ed;
  ed.Type("ab");
  EXPECT_EQ(ed.text, "ab");
  EXPECT_EQ(ed.Counts(), (std::vector<int32_t>{2}));
  // The second character made bold gets a record of its own; the first
  // record keeps both uses.
  ed.e.SelectionStart = 1, ed.e.SelectionEnd = 2;
  ed.Key('B', {ssCtrl});
  EXPECT_EQ(ed.Counts(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(ed.chars, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(ed.formats[1].FontStyle, 1);
  // Deleting the bold character takes its use; typing after the first
  // shares the first record again.
  ed.Key(VK_DELETE);
  EXPECT_EQ(ed.text, "a");
  EXPECT_EQ(ed.Counts(), (std::vector<int32_t>{2, 0}));
  ed.e.CaretPos = 1;
  ed.Type("c");
  EXPECT_EQ(ed.Counts(), (std::vector<int32_t>{3, 0}));
  ed.e.CompactFormats();
  EXPECT_EQ(ed.formats.size(), 1u);
  // Backspace at the start and Delete at the end change nothing.
  ed.e.CaretPos = 0;
  ed.Key(VK_BACK);
  ed.e.CaretPos = 2;
  ed.Key(VK_DELETE);
  EXPECT_EQ(ed.text, "ac");
  ed.Key(VK_BACK);
  EXPECT_EQ(ed.text, "a");
  EXPECT_EQ(ed.e.CaretPos, 1);
}

TEST(MemoEditor, ExtendSelection) {
  struct Case {
    int32_t start, end, old, caret;
    bool shift;
    int32_t wantStart, wantEnd;
  } cases[] = {
      {2, 5, 5, 6, false, 0, 0},  // no Shift clears
      {0, 0, 3, 5, true, 3, 5},   // a new selection from the old caret
      {0, 0, 5, 3, true, 3, 5},   // ...ordered
      {2, 5, 5, 7, true, 2, 7},   // right, past the end: the end follows
      {2, 5, 2, 3, true, 3, 5},   // right, inside: the start follows
      {2, 5, 2, 1, true, 1, 5},   // left, before the start: the start follows
      {2, 5, 5, 4, true, 2, 4},   // left, inside: the end follows
  };
  for (const Case& c : cases) {
    Editor ed("abcdefghij");
    ed.e.SelectionStart = c.start, ed.e.SelectionEnd = c.end, ed.e.CaretPos = c.caret;
    ed.e.ExtendSelection(c.old, c.shift ? TShiftState{ssShift} : TShiftState{});
    EXPECT_EQ(ed.e.SelectionStart, c.wantStart) << c.start << " " << c.end << " " << c.old << " " << c.caret;
    EXPECT_EQ(ed.e.SelectionEnd, c.wantEnd) << c.start << " " << c.end << " " << c.old << " " << c.caret;
  }
}

// Lines: "ab cd" (0..5, line break at 5), "ef gh ij" (6..14), "k" (15);
// character i of a line starts at x = 1 + 10 i, lines at y = 1, 21, 41.
TEST(MemoEditor, CaretMovesFollowTheLayout) {
  using Move = void (TIETextControl::*)();
  struct Case {
    const char* name;
    Move move;
    int32_t from, want;
  } cases[] = {
      {"CharLeft at 0", &TIETextControl::CharLeft, 0, 0},
      {"CharRight", &TIETextControl::CharRight, 3, 4},
      {"CharRight at the end", &TIETextControl::CharRight, 16, 16},
      {"WordLeft over a space", &TIETextControl::WordLeft, 12, 9},
      {"WordLeft over a line break", &TIETextControl::WordLeft, 9, 6},
      {"WordLeft at 0", &TIETextControl::WordLeft, 0, 0},
      {"WordRight to the word's end", &TIETextControl::WordRight, 6, 8},
      {"WordRight over spaces", &TIETextControl::WordRight, 8, 11},
      {"WordRight stops before the end", &TIETextControl::WordRight, 15, 15},
      {"LineStart", &TIETextControl::LineStart, 10, 6},
      {"LineEnd before the break", &TIETextControl::LineEnd, 7, 14},
      {"LineEnd of the last line", &TIETextControl::LineEnd, 15, 16},
      {"LineUp same column", &TIETextControl::LineUp, 10, 4},
      {"LineUp past a short line", &TIETextControl::LineUp, 14, 5},
      {"LineUp on the first line", &TIETextControl::LineUp, 3, 3},
      {"LineDown same column", &TIETextControl::LineDown, 2, 8},
      {"LineDown to a short line", &TIETextControl::LineDown, 13, 15},
      {"LineDown on the last line", &TIETextControl::LineDown, 15, 15},
  };
  for (const Case& c : cases) {
    Editor ed("ab cd\nef gh ij\nk");
    ed.e.CaretPos = c.from;
    ed.Lay();
    (ed.e.*c.move)();
    EXPECT_EQ(ed.e.CaretPos, c.want) << c.name;
  }
  Editor ed("ab cd\nef gh ij\nk");
  ed.Lay();
  ASSERT_EQ(ed.e.CharX[9], 31);
  ASSERT_EQ(ed.e.CharY[9], 21);
  struct Click {
    int32_t x, y, want;
  } clicks[] = {{35, 25, 9}, {200, 45, 16}, {0, 0, 0}, {200, 5, 5}, {12, 21, 7}};
  for (const Click& k : clicks) {
    ed.e.PlaceCaretAt(k.x, k.y);
    EXPECT_EQ(ed.e.CaretPos, k.want) << k.x << "," << k.y;
  }
}

TEST(MemoEditor, KeysMoveAndSelect) {
  struct Case {
    WORD key;
    TShiftState shift;
    int32_t from, caret, selStart, selEnd;
  } cases[] = {
      {VK_END, {ssCtrl}, 2, 16, 0, 0},
      {VK_HOME, {ssCtrl}, 9, 0, 0, 0},
      {VK_HOME, {}, 9, 6, 0, 0},
      {VK_RIGHT, {ssShift}, 2, 3, 2, 3},
      {VK_LEFT, {ssCtrl, ssShift}, 12, 9, 9, 12},
      {VK_DOWN, {ssShift}, 2, 8, 2, 8},
  };
  for (const Case& c : cases) {
    Editor ed("ab cd\nef gh ij\nk");
    ed.e.CaretPos = c.from;
    ed.Lay();
    ed.Key(c.key, c.shift);
    EXPECT_EQ(ed.e.CaretPos, c.caret) << c.key;
    EXPECT_EQ(ed.e.SelectionStart, c.selStart) << c.key;
    EXPECT_EQ(ed.e.SelectionEnd, c.selEnd) << c.key;
  }
}

TEST(MemoEditor, GrowAndShrinkFont) {
  struct Case {
    int32_t height, grown, shrunk;
  } cases[] = {{-1, -2, 1}, {0, 1, -1}, {1, 2, 1}, {-12, -13, -11}};
  for (const Case& c : cases) {
    Editor ed("xy");
    ed.formats[0].FontHeight = c.height;
    ed.e.CurrentFormat.FontHeight = c.height;
    ed.e.SelectionStart = 0, ed.e.SelectionEnd = 1;
    ed.Key(VK_F2, {ssShift});
    EXPECT_EQ(ed.formats[ed.chars[0]].FontHeight, c.grown) << c.height;
    EXPECT_EQ(ed.e.CurrentFormat.FontHeight, c.grown) << c.height;
    EXPECT_EQ(ed.formats[ed.chars[1]].FontHeight, c.height) << "unselected";
    Editor sh("xy");
    sh.formats[0].FontHeight = c.height;
    sh.e.SelectionStart = 0, sh.e.SelectionEnd = 2;
    sh.Key(VK_F1, {ssShift});
    EXPECT_EQ(sh.formats[sh.chars[1]].FontHeight, c.shrunk) << c.height;
  }
}

TEST(MemoEditor, AlignmentOfTheCaretsParagraph) {
  struct Case {
    char key;
    uint8_t align;
  } cases[] = {{'L', 0}, {'R', 1}, {'E', 2}, {'J', 3}};
  for (const Case& c : cases) {
    Editor ed("ab\ncd\nef");
    ed.formats[0].Alignment = 2;
    ed.e.CaretPos = 4;
    if (c.align == 0) ed.e.CaretPos = 3;
    ed.Key(WORD(c.key), {ssCtrl});
    std::string aligns;
    for (int32_t i = 0; i < 8; ++i) aligns += char('0' + ed.formats[ed.chars[i]].Alignment);
    // Only "cd" (3 and 4) changes; the line breaks belong to their paragraphs.
    std::string want = "22" "2" "xx" "2" "22";
    want[3] = want[4] = char('0' + c.align);
    EXPECT_EQ(aligns, want) << c.key;
    EXPECT_EQ(ed.e.CurrentFormat.Alignment, c.align);
  }
}

TEST(MemoEditor, OverwriteModeReplacesTheCharacterAtTheCaret) {
  Editor ed("abc");
  ed.e.CaretPos = 1;
  ed.Key(VK_INSERT);
  ed.Type("XY");
  EXPECT_EQ(ed.text, "aXY");
  ed.Key(VK_INSERT);
  ed.e.CaretPos = 0;
  ed.Type("Z");
  EXPECT_EQ(ed.text, "ZaXY");
  // A selection is replaced; control characters and 127 are not typed.
  ed.e.SelectionStart = 1, ed.e.SelectionEnd = 3, ed.e.CaretPos = 3;
  ed.Type(std::string("\x07\x7fQ"));
  EXPECT_EQ(ed.text, "ZQY");
  ed.Key(VK_RETURN);
  EXPECT_EQ(ed.text, "ZQ\nY");
}

TEST(MemoEditor, ToggleStyleFollowsTheFirstSelectedCharacter) {
  Editor ed("abc");
  ed.formats[0].FontStyle = 0;
  ed.e.SelectionStart = 0, ed.e.SelectionEnd = 1;
  ed.Key('I', {ssCtrl});  // a becomes italic
  ed.e.SelectionStart = 0, ed.e.SelectionEnd = 3;
  ed.Key('I', {ssCtrl});  // the first is italic: italic goes from all
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ed.formats[ed.chars[i]].FontStyle, 0) << i;
  ed.Key('U', {ssCtrl});  // not underlined: all become underlined
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ed.formats[ed.chars[i]].FontStyle, 4) << i;
  // Without a selection the typing format toggles.
  ed.e.SelectionStart = ed.e.SelectionEnd = 0;
  ed.Key('B', {ssCtrl});
  EXPECT_EQ(ed.e.CurrentFormat.FontStyle & 1, 1);
}

// ---------------------------------------------------------------------------
// Measured widths follow the font a format index holds now, also after the
// table is renumbered and the characters are measured again.
TEST(MemoEditor, WidthsFollowTheFormatsAfterRenumbering) {
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(320, 120);
  auto format = [](int32_t Px, uint8_t Bits) {
    TIETextFormatRec f;
    f.SetFontName("DejaVu Sans");
    f.FontHeight = -Px;
    f.FontStyle = Bits;
    return f;
  };
  struct Case {
    const char* Name;
    TIETextFormatRec Second;  // the second word's font
  } cases[] = {{"another height", format(30, 0)}, {"bold", format(12, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both words measured, each in its own font.
    std::string text = "mwmw mwmw";
    TIETextFormatList formats{format(12, 0), c.Second};
    std::vector<int32_t> chars{0, 0, 0, 0, 0, 1, 1, 1, 1};
    TIETextControl t(nullptr);
    t.TextBuffer = &text, t.CharFormats = &chars, t.Formats = &formats;
    t.Prepare();
    t.LayoutAndDraw(canvas.Canvas(), 0, 0, 300, 100);
    // The same fonts with the two records swapped; a character typed at the
    // start has every character measured again.
    std::swap(formats[0], formats[1]);
    for (int32_t& k : chars) k = 1 - k;
    t.CurrentFormat = formats[1];
    char32_t key = 'm';
    t.KeyPress(key);
    t.LayoutAndDraw(canvas.Canvas(), 0, 0, 300, 100);
    const std::vector<int32_t> x = t.CharX;
    t.Update();
    t.LayoutAndDraw(canvas.Canvas(), 0, 0, 300, 100);
    EXPECT_EQ(x, t.CharX);
    t.TextBuffer = nullptr, t.CharFormats = nullptr, t.Formats = nullptr;
  }
}

// Spaces and the gaps of justified lines show the character background and
// the underline of their format, and leave the box alone otherwise.
TEST(MemoEditor, SpacesShowTheirBackgroundAndUnderline) {
  struct Case {
    const char* Name;
    TBrushStyle Back;
    uint8_t Style;
    uint8_t Alignment;
    bool Yellow, Black;  // what the middle of the space shows
  } cases[] = {
      {"clear", bsClear, 0, 0, false, false},
      {"solid background", bsSolid, 0, 0, true, false},
      {"underlined", bsClear, 4, 0, false, true},
      {"struck out", bsClear, 8, 0, false, true},
      {"justified, solid", bsSolid, 0, 3, true, false},
      {"justified, underlined", bsClear, 4, 3, false, true},
      {"justified, clear", bsClear, 0, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two lines, so that the first is justified; the space sits between
    // "ab" and "cd" of the first.
    std::string text = "ab      cd eeeeeeeeeeeeeeeeeee";
    TIETextFormatRec f;
    f.SetFontName("DejaVu Sans");
    f.FontHeight = -20;
    f.FontStyle = c.Style;
    f.FontColor = clBlack;
    f.BackColor = clYellow;
    f.BackStyle = uint8_t(c.Back);
    f.Alignment = c.Alignment;
    TIETextFormatList formats{f};
    std::vector<int32_t> chars(text.size(), 0);
    formats[0].UseCount = int32_t(text.size());
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(260, 100);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(TRect(0, 0, 260, 100));
    TIETextLayout t;
    t.TextBuffer = &text, t.CharFormats = &chars, t.Formats = &formats;
    t.BoxBrush->SetStyle(bsClear);
    t.BorderPen->SetStyle(psClear);
    t.Prepare();
    t.LayoutAndDraw(b.Canvas(), 0, 0, 250, 100);
    ASSERT_EQ(t.CharY[9], t.CharY[0]) << "\"cd\" on the first line";
    ASSERT_GT(t.CharY[11], t.CharY[0]);
    // Down the column in the middle of the spaces and, on a justified line,
    // the one just past "a" in the gap before "b": yellow, black.
    std::vector<int32_t> columns{(t.CharX[2] + t.CharX[8]) / 2};
    if (c.Alignment == 3) {
      columns.push_back(t.CharX[0] + t.CharWidths[0] + 1);
      ASSERT_LT(columns.back(), t.CharX[1]);
    }
    for (int32_t x : columns) {
      bool yellow = false, black = false;
      for (int32_t y = t.CharY[0]; y < t.CharY[11]; ++y) {
        const auto* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
        yellow |= p[0] == 0 && p[1] == 255 && p[2] == 255;
        black |= p[0] == 0 && p[1] == 0 && p[2] == 0;
      }
      EXPECT_EQ(yellow, c.Yellow) << x;
      EXPECT_EQ(black, c.Black) << x;
    }
    t.TextBuffer = nullptr, t.CharFormats = nullptr, t.Formats = nullptr;
  }
}

// Clipboard

void EmptyTheClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

std::vector<uint8_t> ClipboardBlock(UINT Format) {
  std::vector<uint8_t> r;
  if (!OpenClipboard(nullptr)) return r;
  if (IsClipboardFormatAvailable(Format)) r = GlobalBytes(static_cast<HGLOBAL>(GetClipboardData(Format)));
  CloseClipboard();
  return r;
}

void PutBlocks(const std::vector<uint8_t>* Memo, const char* Text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (Memo) SetClipboardData(CF_PICTORTEXTMEMO, GlobalFromBytes(Memo->data(), Memo->size()));
  if (Text) SetClipboardData(CF_TEXT, GlobalFromBytes(Text, std::strlen(Text) + 1));
  CloseClipboard();
}

TEST(MemoEditor, CopyPutsTextWithCrLfAndTheFormattedBlock) {
  EmptyTheClipboard();
  Editor ed("a\nb");
  ed.formats[0].SetFontName("Mono");
  ed.e.SelectionStart = 0, ed.e.SelectionEnd = 3;
  ed.Key('C', {ssCtrl});
  std::vector<uint8_t> text = ClipboardBlock(CF_TEXT);
  ASSERT_EQ(text.size(), 7u);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 5), std::string("a\r\nb\0", 5));
  std::vector<uint8_t> memo = ClipboardBlock(CF_PICTORTEXTMEMO);
  ASSERT_EQ(memo.size(), 844u);
  EXPECT_EQ(std::string(memo.begin(), memo.begin() + 4), std::string("a\nb\0", 4));
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(memo[4 + 280 * k + 4], 4) << k;  // the name's length byte
    EXPECT_EQ(std::string(memo.begin() + long(4 + 280 * k + 5), memo.begin() + long(4 + 280 * k + 9)), "Mono");
  }
  // Cut removes what it copied; an empty selection copies nothing.
  ed.Key('X', {ssCtrl});
  EXPECT_EQ(ed.text, "");
  const DWORD seq = GetClipboardSequenceNumber();
  ed.Key('C', {ssCtrl});
  EXPECT_EQ(GetClipboardSequenceNumber(), seq);
  // Pasting brings the three characters back with their format.
  ed.e.CurrentFormat.SetFontName("Other");
  ed.Key('V', {ssCtrl});
  EXPECT_EQ(ed.text, "a\nb");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ed.formats[ed.chars[i]].GetFontName(), "Mono");
  EmptyTheClipboard();
}

TEST(MemoEditor, PasteTakesWholeFormattedBlocksOnlyElsePlainText) {
  EmptyTheClipboard();
  // A good block: "ab", its zero byte and two bold records.
  std::vector<uint8_t> good(2 * 281 + 1, 0);
  good[0] = 'a', good[1] = 'b';
  for (size_t k = 0; k < 2; ++k) good[3 + 280 * k + 264] = 1;
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> noZero(40, 'z');
  std::vector<uint8_t> textOnly{'f', 'o', 'o', 0};
  std::vector<uint8_t> empty;
  struct Case {
    const char* name;
    const std::vector<uint8_t>* memo;
    const char* text;
    const char* want;
    uint8_t style;
  } cases[] = {
      {"whole block", &good, "t", "ab", 1},     {"cut block", &cut, "t\r\nu", "t\nu", 0},
      {"no zero byte", &noZero, "t", "t", 0},   {"no records", &textOnly, "t", "t", 0},
      {"empty block", &empty, "t", "t", 0},     {"cut block, no text", &cut, nullptr, "", 0},
      {"plain text only", nullptr, "x\r\ny\r", "x\ny", 0},
  };
  for (const Case& c : cases) {
    PutBlocks(c.memo, c.text);
    Editor ed;
    ed.Key('V', {ssCtrl});
    EXPECT_EQ(ed.text, c.want) << c.name;
    for (size_t i = 0; i < ed.text.size(); ++i)
      EXPECT_EQ(ed.formats[size_t(ed.chars[i])].FontStyle, c.style) << c.name << " " << i;
  }
  EmptyTheClipboard();
}

TEST(MemoEditor, ReadingBlocksChecksTheirSize) {
  std::string text;
  TIETextFormatList recs;
  std::vector<uint8_t> b(281 + 1, 0);
  b[0] = 'q';
  EXPECT_TRUE(IEReadTextMemoBlock(b.data(), b.size(), text, recs));
  EXPECT_EQ(text, "q");
  EXPECT_EQ(recs.size(), 1u);
  EXPECT_FALSE(IEReadTextMemoBlock(b.data(), b.size() - 1, text, recs));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(IEReadTextMemoBlock(nullptr, 0, text, recs));
  // An empty text needs only its zero byte.
  EXPECT_TRUE(IEReadTextMemoBlock(b.data() + 1, 1, text, recs));
  EXPECT_TRUE(recs.empty());
}

// ---------------------------------------------------------------------------
// Dialogs through the modal gate

class MemoEditorDialogs : public headless::HeadlessTest {};

TEST_F(MemoEditorDialogs, FontAndColourDialogsChangeTheSelectionUnlessUniform) {
  struct Case {
    char key;
    bool uniform;
  } cases[] = {{'F', false}, {'G', false}, {'F', true}, {'G', true}};
  for (const Case& c : cases) {
    Editor ed("abc");
    ed.e.SetUniformFormat(c.uniform);
    ed.e.SelectionStart = 1, ed.e.SelectionEnd = 2;
    if (!c.uniform)
      QueueAnswer([&](TModalRequest& r) {
        EXPECT_EQ(r.Kind, mkDialog);
        if (auto* f = dynamic_cast<TFontDialog*>(r.Dialog)) {
          EXPECT_EQ(f->Font()->Height(), -12);  // opened with the typing format
          f->Font()->SetHeight(-30);
        }
        if (auto* g = dynamic_cast<TColorDialog*>(r.Dialog)) g->Color = 0x00123456;
        return 1;
      });
    const size_t before = Requests.size();
    ed.Key(WORD(c.key), {ssCtrl});
    EXPECT_EQ(Requests.size() - before, c.uniform ? 0u : 1u) << c.key;
    const TIETextFormatRec& mid = ed.formats[size_t(ed.chars[1])];
    const TIETextFormatRec& first = ed.formats[size_t(ed.chars[0])];
    const bool font = c.key == 'F' && !c.uniform, colour = c.key == 'G' && !c.uniform;
    EXPECT_EQ(mid.FontHeight, font ? -30 : -12) << c.key << c.uniform;
    EXPECT_EQ(mid.BackColor, colour ? TColor(0x00123456) : first.BackColor) << c.key << c.uniform;
    EXPECT_EQ(first.FontHeight, -12);
  }
  // A cancelled dialog changes nothing.
  Editor ed("abc");
  ed.e.SelectionStart = 0, ed.e.SelectionEnd = 3;
  QueueAnswer(0);
  ed.Key('F', {ssCtrl});
  EXPECT_EQ(ed.formats.size(), 1u);
}

// ---------------------------------------------------------------------------
// Typing on screen: only changed lines are painted again, and the window ends
// as a fresh editor over the same text shows it.

class MemoEditorTyping : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
    form->Show();
  }
  // A shown editor over Text with Chars' formats, laid out in a 300 x 220
  // box and painted.
  std::unique_ptr<TIETextControl> Shown(std::string& Text, std::vector<int32_t>& Chars, TIETextFormatList& Formats) {
    auto e = std::make_unique<TIETextControl>(form);
    e->SetParent(form);
    e->SetBounds(10, 10, 300, 220);
    e->BoxBrush->SetColor(clWhite);
    e->BorderPen->SetStyle(psClear);
    e->TextBuffer = &Text;
    e->CharFormats = &Chars;
    e->Formats = &Formats;
    e->Prepare();
    e->Show();
    e->SetFocus();
    Pump();
    return e;
  }
  static std::vector<uint8_t> Pixels(TIETextControl* e) {
    TBitmap grab;
    grab.SetPixelFormat(pf24bit);
    grab.SetSize(e->ClientWidth(), e->ClientHeight());
    HDC dc = GetDC(e->Handle());
    BitBlt(grab.Canvas()->Handle(), 0, 0, e->ClientWidth(), e->ClientHeight(), dc, 0, 0, SRCCOPY);
    ReleaseDC(e->Handle(), dc);
    std::vector<uint8_t> r;
    for (int32_t y = 0; y < grab.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(grab.ScanLine(y));
      r.insert(r.end(), row, row + 3 * grab.Width());
    }
    return r;
  }
  TForm* form = nullptr;
};

TEST_F(MemoEditorTyping, TypedTextPaintsAsAFreshEditorWould) {
  // Four formats in turn over runs of words: plain, bold on a solid yellow
  // background, underlined serif, large italic; justified paragraphs and a
  // centred one.
  struct Style {
    const char* Face;
    int32_t Px;
    uint8_t Bits;
    TBrushStyle Back;
    uint8_t Align;
  };
  const Style styles[4] = {{"DejaVu Sans", 13, 0, bsClear, 3},
                           {"DejaVu Sans", 13, 1, bsSolid, 3},
                           {"DejaVu Serif", 15, 4, bsClear, 3},
                           {"DejaVu Sans", 19, 2, bsClear, 2}};
  const std::string base =
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma\n"
      "tau upsilon phi chi psi omega one two three four five six seven eight nine ten eleven twelve\n"
      "last words here";
  auto formatted = [&](std::string& Text, std::vector<int32_t>& Chars, TIETextFormatList& Formats) {
    Text = base;
    Chars.assign(Text.size(), 0);
    Formats.clear();
    int32_t word = 0, paragraph = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
      const Style& st = styles[paragraph == 1 && word % 5 == 4 ? 3 : word % 3];
      TIETextFormatRec f;
      f.SetFontName(st.Face);
      f.FontHeight = -st.Px;
      f.FontStyle = st.Bits;
      f.FontColor = clBlack;
      f.BackColor = clYellow;
      f.BackStyle = uint8_t(st.Back);
      f.Alignment = paragraph == 2 ? 2 : 3;
      IESetCharFormat(Formats, Chars, int32_t(i), f);
      if (Text[i] == ' ') ++word;
      if (Text[i] == '\n') ++paragraph;
    }
  };
  struct Case {
    const char* Name;
    int32_t Caret;  // where typing starts
    std::string Typed;  // \b: Backspace, painted with what comes next
  } cases[] = {
      {"a word into a justified line", 6, "new "},
      {"letters that push a word to the next line", 20, "xxxxxxxxxxxx"},
      {"spaces at a line's end", 93, "   "},
      {"into the second paragraph", 120, "more words "},
      {"at the end", int32_t(base.size()), " and so on"},
      {"at the start", 0, "Start "},
      {"a letter taken back, another typed before the paint", 6, "new\bx"},
      {"typing taken back", 20, "xy\b\b\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text;
    std::vector<int32_t> chars;
    TIETextFormatList formats;
    formatted(text, chars, formats);
    auto typed = Shown(text, chars, formats);
    typed->CaretPos = c.Caret;
    typed->CurrentFormat = formats[size_t(chars[size_t(std::max(c.Caret - 1, 0))])];
    size_t length = base.size();
    for (char ch : c.Typed) {
      if (ch == '\b') {
        InputKey(VK_BACK, true);
        InputKey(VK_BACK, false);
        --length;
        continue;
      }
      InputChar(char32_t(uint8_t(ch)));
      Pump();
      ++length;
    }
    Pump();
    ASSERT_EQ(text.size(), length);
    const std::vector<uint8_t> got = Pixels(typed.get());
    // The same content in a fresh editor.
    std::string text2 = text;
    std::vector<int32_t> chars2 = chars;
    TIETextFormatList formats2 = formats;
    typed.reset();
    auto fresh = Shown(text2, chars2, formats2);
    const std::vector<uint8_t> want = Pixels(fresh.get());
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0;
    for (size_t k = 0; k < got.size(); ++k) differ += got[k] != want[k];
    EXPECT_EQ(differ, 0u);
    fresh.reset();
  }
}

}  // namespace memo_editor_test
