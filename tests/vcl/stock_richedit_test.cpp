// The rich edit: paragraph alignment by selection, RTF and plain-text files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/vcl/ComCtrls.h"
#include "tests/support/HeadlessHarness.h"

namespace stock_richedit_test {

using headless::HeadlessTest;

// Puts a TRichEdit on a form and checks that text, font and paragraph alignment come through
// saving and loading. Content goes in through Lines, a stream, a file or FromRtf, and is read back
// from the editor or from the bytes on disk. SetUp gives each test its own form, editor and
// temporary directory; TearDown removes the directory before the harness goes down. Malformed RTF
// has to raise EConvertError and leave the editor as it was.
class StockRich : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Form = new TForm(Application);
    Form->AfterConstruction();
    Edit = new TRichEdit(Form);
    Edit->SetParent(Form);
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    Dir = std::filesystem::temp_directory_path() / ("velmora-rich-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    HeadlessTest::TearDown();
  }
  // Binary mode leaves \r\n as two bytes, so line ends can be compared exactly. A file that cannot
  // be opened reads as an empty string.
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Bytes read as a file's content: the editor's text afterwards.
  std::string LoadBytes(const std::string& Bytes) {
    TStringStream s(Bytes);
    Edit->Lines()->LoadFromStream(&s);
    return Edit->Text();
  }
  TForm* Form = nullptr;
  TRichEdit* Edit = nullptr;
  std::filesystem::path Dir;
};

TEST_F(StockRich, ParagraphAlignmentFollowsTheSelectionWithLineEndsAsTwoCharacters) {
  Edit->Lines()->SetText("first\r\nsecond\r\nthird");
  // The caller walks the lines: a running count plus 2 per line end.
  int32_t pos = 0;
  TAlignment want[] = {taLeftJustify, taCenter, taRightJustify};
  for (int32_t i = 0; i < 3; ++i) {
    Edit->SetSelStart(pos);
    EXPECT_EQ(Edit->LineOfChar(pos), i);
    Edit->Paragraph()->SetAlignment(want[i]);
    // The line starts come out as 0, then 5 + 2 = 7, then 7 + 6 + 2 = 15, the positions checked
    // again after the loop.
    pos += static_cast<int32_t>(Edit->Lines()->Get(i).size()) + 2;
  }
  Edit->SetSelStart(7);
  EXPECT_EQ(Edit->Paragraph()->Alignment(), taCenter);
  Edit->SetSelStart(15);
  EXPECT_EQ(Edit->Paragraph()->Alignment(), taRightJustify);
}

TEST_F(StockRich, RtfKeepsTextFontColourStyleAndAlignment) {
  Edit->Lines()->SetText("Caf\xC3\xA9 {braces} \\ back\r\n\tTabbed\r\nlast");
  Edit->Font()->SetName("Times New Roman");
  Edit->Font()->SetSize(20);
  Edit->Font()->SetColor(RGB(200, 10, 30));
  Edit->Font()->SetStyle(TFontStyles{fsBold, fsUnderline});
  Edit->SetLineAlignment(1, taCenter);
  Edit->SetLineAlignment(2, taRightJustify);
  Edit->Lines()->SaveToFile((Dir / "t.rtf").string());
  std::string rtf = ReadFile("t.rtf");
  EXPECT_EQ(rtf.compare(0, 6, "{\\rtf1"), 0);
  // The two UTF-8 bytes of the accented letter become one hex escape, e9. Braces and backslashes
  // get a backslash in front, or a reader would take them for groups and control words.
  EXPECT_NE(rtf.find("Caf\\'e9 \\{braces\\} \\\\ back"), std::string::npos);

  auto* other = new TRichEdit(Form);
  other->SetParent(Form);
  other->Lines()->LoadFromFile((Dir / "t.rtf").string());
  EXPECT_EQ(other->Text(), Edit->Text());
  EXPECT_EQ(other->Font()->Name(), "Times New Roman");
  EXPECT_EQ(other->Font()->Size(), 20);
  EXPECT_EQ(other->Font()->Color(), TColor(RGB(200, 10, 30)));
  EXPECT_TRUE(other->Font()->Style() == (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(other->LineAlignment(0), taLeftJustify);
  EXPECT_EQ(other->LineAlignment(1), taCenter);
  EXPECT_EQ(other->LineAlignment(2), taRightJustify);

  // Plain text writes the lines only; loading it back keeps them.
  Edit->PlainText = true;
  Edit->Lines()->SaveToFile((Dir / "t.txt").string());
  EXPECT_EQ(ReadFile("t.txt"), "Caf\xC3\xA9 {braces} \\ back\r\n\tTabbed\r\nlast\r\n");
  // Has to be set before the load, as it decides whether RTF is parsed or shown.
  other->PlainText = true;
  other->Lines()->LoadFromFile((Dir / "t.rtf").string());
  EXPECT_EQ(other->Lines()->Get(0).compare(0, 6, "{\\rtf1"), 0) << "plain text shows RTF as it is";
}

TEST_F(StockRich, ReadsCommonRtfAndRefusesBrokenRtf) {
  struct Case {
    const char* Rtf;
    const char* Text;
  } good[] = {
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Hello\\par World}", "Hello\r\nWorld"},
      {"{\\rtf1{\\*\\generator Riched20;}\\uc1\\u1055?\\u1088?ivet\\par}", "\xD0\x9F\xD1\x80ivet"},
      {"{\\rtf1{\\stylesheet{\\s0 Normal;}}a\\tab b\\line c}", "a\tb\r\nc"},
  };
  for (const Case& c : good) {
    Edit->FromRtf(c.Rtf);
    EXPECT_EQ(Edit->Text(), c.Text) << c.Rtf;
  }
  const char* bad[] = {"{\\rtf1 unclosed", "{\\rtf1 x}}", "{\\rtf1 \\'4"};
  for (const char* b : bad) EXPECT_THROW(Edit->FromRtf(b), EConvertError) << b;
  EXPECT_EQ(Edit->Text(), "a\tb\r\nc") << "a refused file leaves the text alone";
}

// Plain text is UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise;
// RTF that cannot be read leaves the editor alone.
TEST_F(StockRich, PlainTextIsUtf8OrElseWindows1252) {
  struct Case {
    const char* What;
    std::string Bytes, Text;
  };
  // Input that fails as UTF-8 is mapped byte by byte: in the surrogate row ED, A0 and 80 become
  // U+00ED, U+00A0 and the euro sign.
  const Case cases[] = {
      {"ASCII", "plain", "plain"},
      {"UTF-8 two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"1252 letters", "na\xEFve", "na\xC3\xAFve"},
      {"1252 euro and quotes", "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"a truncated sequence at the end", "ab\xC3", "ab\xC3\x83"},
      {"an overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"a stray continuation byte", "x\xA9y", "x\xC2\xA9y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(LoadBytes(c.Bytes), c.Text);
  }
}

TEST_F(StockRich, UnreadableRtfLeavesTextFontAndAlignments) {
  Edit->Lines()->SetText("kept\r\nlines");
  Edit->SetLineAlignment(1, taCenter);
  Edit->Font()->SetName("Arial");
  // These go through the stream loader instead of FromRtf. Font and alignment are checked too,
  // since a parser that applied formatting as it read would change them before reaching the error.
  for (const char* bad : {"{\\rtf1 {\\b open", "{\\rtf1 text}}", "{\\rtf1 \\'zz}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(LoadBytes(bad), EConvertError);
    EXPECT_EQ(Edit->Text(), "kept\r\nlines");
    EXPECT_EQ(Edit->LineAlignment(1), taCenter);
    EXPECT_EQ(Edit->Font()->Name(), "Arial");
  }
}

}  // namespace stock_richedit_test
