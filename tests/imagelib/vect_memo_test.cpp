// The memo format table: finding equal formats, counting their uses and
// compacting the table with the characters' indexes renumbered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/vect/ietextc.h"
#include "imagelib/vect/ievect.h"

namespace vect_memo_test {

TIETextFormatRec Format(const char* Face, int32_t Height, uint8_t Style = 0) {
  TIETextFormatRec f;
  f.SetFontName(Face);
  f.FontHeight = Height;
  f.FontStyle = Style;
  return f;
}

TEST(VectMemo, FormatsAreEqualByEverythingButTheUseCount) {
  TIETextFormatList formats{Format("Sans", -12), Format("Sans", -12, 1), Format("Serif", -12)};
  formats[1].UseCount = 5;
  TIETextFormatRec probe = Format("Sans", -12, 1);
  probe.UseCount = 99;
  EXPECT_EQ(IEFindFormat(formats, probe), 1);
  EXPECT_EQ(IEFindFormat(formats, Format("Sans", -13)), -1);
  TIETextFormatRec colour = Format("Sans", -12);
  colour.BackColor = 1;
  EXPECT_EQ(IEFindFormat(formats, colour), -1);
  colour.BackColor = 0;
  colour.Alignment = 3;
  EXPECT_EQ(IEFindFormat(formats, colour), -1);
  EXPECT_EQ(Format(std::string(300, 'x').c_str(), 1).GetFontName().size(), 255u);
}

TEST(VectMemo, UseCountsAndCompactingRenumber) {
  TIETextFormatList formats;
  std::vector<int32_t> chars(5, 0);
  const TIETextFormatRec a = Format("A", -10), b = Format("B", -10), c = Format("C", -10);
  // Characters: a b c c a; the table grows in order of first use.
  const TIETextFormatRec given[] = {a, b, c, c, a};
  for (int32_t i = 0; i < 5; ++i) IESetCharFormat(formats, chars, i, given[i]);
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 1, 2, 2, 0}));
  EXPECT_EQ((std::vector<int32_t>{formats[0].UseCount, formats[1].UseCount, formats[2].UseCount}),
            (std::vector<int32_t>{2, 1, 2}));
  // Character 1 is deleted: its format's count goes, the table keeps it until compacted.
  --formats[1].UseCount;
  chars.erase(chars.begin() + 1);
  IECompactFormats(formats, chars);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].GetFontName(), "A");
  EXPECT_EQ(formats[1].GetFontName(), "C");
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 1, 1, 0}));
  // Removing the first record renumbers every index above it.
  formats[0].UseCount = 0;
  chars = {1, 1};
  IECompactFormats(formats, chars);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 0}));
}

TEST(VectMemo, RecordIs280BytesFieldByField) {
  TIETextFormatRec f = Format("Liberation Sans", -24, 0x0B);
  f.UseCount = 7;
  f.FontColor = 0x00112233;
  f.BackColor = 0x00445566;
  f.BackStyle = 1;
  f.Alignment = 2;
  TMemoryStream s;
  f.WriteTo(&s);
  ASSERT_EQ(s.Size(), 280);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(GetU32LE(p), 7u);
  EXPECT_EQ(p[4], 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 5), 15), "Liberation Sans");
  EXPECT_EQ(int32_t(GetU32LE(p + 260)), -24);
  EXPECT_EQ(p[264], 0x0B);
  EXPECT_EQ(GetU32LE(p + 268), 0x00112233u);
  EXPECT_EQ(GetU32LE(p + 272), 0x00445566u);
  EXPECT_EQ(p[276], 1);
  EXPECT_EQ(p[277], 2);
  s.SetPosition(0);
  TIETextFormatRec back;
  back.ReadFrom(&s);
  EXPECT_TRUE(back.SameFormat(f));
  EXPECT_EQ(back.UseCount, 7);
}


// ---------------------------------------------------------------------------
// Layout

// A layout over Text with every character 10 wide, cells 20 high with 4 below
// the baseline, in a W x H box of a white canvas.
struct FixedLayout {
  explicit FixedLayout(const std::string& Text, uint8_t Align = 0) : text(Text) {
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(400, 300);
    canvas.Canvas()->Brush()->SetColor(clWhite);
    canvas.Canvas()->FillRect(TRect(0, 0, 400, 300));
    t.TextBuffer = &text;
    t.DefaultAlignment = Align;
    t.MeasureHook = [](const TIETextFormatRec&, uint8_t, int32_t& W, int32_t& H, int32_t& L) { W = 10, H = 20, L = 4; };
    t.SetUniformFormat(true);
    t.Prepare();
  }
  void Lay(int32_t W, int32_t H) { t.LayoutAndDraw(canvas.Canvas(), 0, 0, W, H); }
  std::string text;
  TBitmap canvas;
  TIETextLayout t;
};

TEST(VectMemo, WrappingAtSpacesAndInsideLongWords) {
  {
    // A 100-pixel box leaves 98 for text: eight characters fit on a line.
    FixedLayout f("aaa bbb ccc");
    f.Lay(100, 100);
    EXPECT_EQ(f.t.CharX[4], 41);  // LX 1 + 40
    EXPECT_EQ(f.t.CharY[4], 1);
    EXPECT_EQ(f.t.CharX[8], 1);  // "ccc" starts the second line
    EXPECT_EQ(f.t.CharY[8], 21);
    EXPECT_EQ(f.t.CharY[7], 1);  // the space stays on the first line
  }
  {
    FixedLayout f("abcdefghijkl");
    f.Lay(100, 100);
    EXPECT_EQ(f.t.CharY[8], 1);
    EXPECT_EQ(f.t.CharX[9], 1);  // broken at the character that does not fit
    EXPECT_EQ(f.t.CharY[9], 21);
  }
  {
    // A box too narrow for one character stops at once.
    FixedLayout f("abc");
    f.t.CollectLines = true;
    f.Lay(10, 100);
    EXPECT_EQ(f.t.WrappedText, "");
  }
}

TEST(VectMemo, AlignmentAndJustification) {
  struct Case {
    uint8_t Align;
    std::string Text;
    int32_t Index, X, Y;
  };
  const Case cases[] = {
      // Right: the first line "aaa bbb " ends at 71 (its space not counted): offset 98 - 71 - 1.
      {1, "aaa bbb ccc", 0, 1 + 26, 1},
      {2, "aaa bbb ccc", 0, 1 + 13, 1},
      // Justified: the first line is stretched by 98 / 72 ...
      {3, "aaa bbb ccc", 6, 1 + 82, 1},
      // ... its last line is not ...
      {3, "aaa bbb ccc", 10, 1 + 20, 21},
      // ... nor a line that ends with Enter.
      {3, "aaa\nbbb bbb ccc", 2, 1 + 20, 1},
  };
  for (const Case& c : cases) {
    std::string text = c.Text;
    SCOPED_TRACE(std::to_string(c.Align) + " " + text);
    FixedLayout f(text, c.Align);
    f.Lay(100, 100);
    EXPECT_EQ(f.t.CharX[size_t(c.Index)], c.X);
    EXPECT_EQ(f.t.CharY[size_t(c.Index)], c.Y);
  }
}

TEST(VectMemo, CaretPlacesAndHiddenLines) {
  {
    FixedLayout f("");
    f.Lay(100, 100);
    EXPECT_EQ(f.t.CaretX, 1);
    EXPECT_EQ(f.t.CaretY, 1);
  }
  {
    FixedLayout f("ab\n");
    f.t.CaretPos = 3;
    f.Lay(100, 100);
    EXPECT_EQ(f.t.CaretX, 1);  // after the line break: the next line's start
    EXPECT_EQ(f.t.CaretY, 21);
  }
  {
    FixedLayout f("abc");
    f.t.CaretPos = 3;
    f.Lay(100, 100);
    EXPECT_EQ(f.t.CaretX, 31);  // past the end: the last character's right edge
  }
  {
    // Lines below a 30-pixel box still get places; they are not drawn.
    FixedLayout f("aaaaaaa bbbbbbb ccccccc");
    f.t.CollectLines = true;
    f.Lay(100, 30);
    EXPECT_EQ(f.t.CharY[16], 41);
    EXPECT_EQ(f.t.WrappedText, "aaaaaaa \n\n\n");
  }
}

TEST(VectMemo, ZoomScalesPlacesAndDrawing) {
  FixedLayout f("aaa bbb ccc");
  f.t.Zoom = 2;
  f.t.CaretPos = 8;
  f.Lay(100, 100);
  EXPECT_EQ(f.t.CharX[4], 82);
  EXPECT_EQ(f.t.CharY[8], 42);
  EXPECT_EQ(f.t.CaretY, 42);
  // The box rectangle is drawn at twice its size.
  const auto px = [&](int x, int y) { return static_cast<const uint8_t*>(f.canvas.ScanLine(y))[x * 3]; };
  EXPECT_EQ(px(199, 100), 0);
  EXPECT_NE(px(201, 100), 0);
}

TEST(VectMemo, JustifiedZoomedGapsOfManyPixels) {
  // One wide letter stretched over a wide box: the gap behind it is filled
  // pixel by pixel, far more records than ten per character.
  FixedLayout f("a " + std::string(30, 'c'), 3);
  f.t.Zoom = 2;
  f.t.MeasureHook = [](const TIETextFormatRec&, uint8_t Ch, int32_t& W, int32_t& H, int32_t& L) {
    W = Ch == ' ' ? 1 : 40, H = 20, L = 4;
  };
  f.t.Update();
  f.Lay(1000, 100);
  // The space after the letter was pushed across the box: 998 / 42 times.
  EXPECT_EQ(f.t.CharX[1], 2 * (1 + 950));
  EXPECT_EQ(f.t.CharY[2], 2 * 21);
}

TEST(VectMemo, PrepareMakesTheFormatTable) {
  std::string text = "hello";
  TIETextFormatList formats;
  std::vector<int32_t> chars{0, 7};  // a stray index and a short array
  TIETextLayout t;
  t.TextBuffer = &text;
  t.Formats = &formats;
  t.CharFormats = &chars;
  t.DefaultFont->SetName("Liberation Sans");
  t.DefaultFont->SetHeight(-20);
  t.Prepare();
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].UseCount, 5);
  EXPECT_EQ(formats[0].GetFontName(), "Liberation Sans");
  EXPECT_EQ(formats[0].FontHeight, -20);
  EXPECT_EQ(chars, (std::vector<int32_t>(5, 0)));
  EXPECT_TRUE(t.CurrentFormat.SameFormat(formats[0]));
}

TEST(VectMemo, MemoObjectWithLiberationSans) {
  TPictorVect v(nullptr);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekMEMO);
  v.SetObjFontName(h, "Liberation Sans");
  v.SetObjFontHeight(h, -16);
  v.SetObjText(h, "Velmora frames photographs");
  v.SetObjRect(h, TRect(10, 10, 109, 89));
  v.SetObjPenColor(h, clBlack);
  auto img = std::make_unique<TIEBitmap>();
  img->SetLocation(ieTBitmap);
  img->Allocate(130, 110, ie24RGB);
  img->Fill(clWhite);
  v.DrawObjectsToBitmap(img.get(), false);
  // Ink inside the box on at least two lines, none right of it.
  int32_t rowsWithInk = 0, outside = 0;
  for (int32_t y = 12; y < 88; ++y) {
    bool ink = false;
    for (int32_t x = 12; x < 108; ++x) ink |= img->GetPixel24(x, y).rgbtGreen < 100;
    rowsWithInk += ink;
  }
  for (int32_t y = 0; y < 110; ++y)
    for (int32_t x = 111; x < 130; ++x) outside += img->GetPixel24(x, y).rgbtGreen < 100;
  EXPECT_GT(rowsWithInk, 20);
  EXPECT_EQ(outside, 0);
  // The memo took its buffers back, with a table made for it.
  ASSERT_TRUE(v.GetObj(h)->MemoFormats.has_value());
  EXPECT_EQ(v.GetObj(h)->MemoFormats->size(), 1u);
  EXPECT_EQ(v.GetObj(h)->MemoCharFormat->size(), 26u);
}

}  // namespace vect_memo_test
