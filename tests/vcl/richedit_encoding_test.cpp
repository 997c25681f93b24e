// The rich edit's plain-text files: UTF-8 when the bytes are valid UTF-8,
// Windows-1252 otherwise; RTF that cannot be read leaves the editor alone.
#include <gtest/gtest.h>

#include "platform/vcl/ComCtrls.h"
#include "tests/support/HeadlessHarness.h"

namespace richedit_encoding_test {

class RichEncoding : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Form = new TForm(Application);
    Form->AfterConstruction();
    Edit = new TRichEdit(Form);
    Edit->SetParent(Form);
  }
  // An exception from the load leaves before Text is read, so a caller expecting a failure has to
  // look at Edit itself.
  std::string Load(const std::string& Bytes) {
    TStringStream s(Bytes);
    Edit->Lines()->LoadFromStream(&s);
    return Edit->Text();
  }
  TForm* Form = nullptr;
  TRichEdit* Edit = nullptr;
};

TEST_F(RichEncoding, PlainTextIsUtf8OrElseWindows1252) {
  struct Case {
    const char* What;
    std::string Bytes, Text;
  };
  // One invalid sequence sends the whole input to Windows-1252, byte by byte. ED A0 80 would
  // encode U+D800, which UTF-8 forbids, so it becomes U+00ED, U+00A0 and U+20AC, written back as
  // C3 AD, C2 A0 and E2 82 AC.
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
  // All cases share one editor, so each load must also replace the text of the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Load(c.Bytes), c.Text);
  }
}

TEST_F(RichEncoding, UnreadableRtfLeavesTextFontAndAlignments) {
  // Set once, before the loop: damage done by one bad input would show in the later rounds too.
  Edit->Lines()->SetText("kept\r\nlines");
  Edit->SetLineAlignment(1, taCenter);
  Edit->Font()->SetName("Arial");
  // An unclosed group, a closing brace too many, and a hex escape without hex digits.
  for (const char* bad : {"{\\rtf1 {\\b open", "{\\rtf1 text}}", "{\\rtf1 \\'zz}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Load(bad), EConvertError);
    EXPECT_EQ(Edit->Text(), "kept\r\nlines");
    EXPECT_EQ(Edit->LineAlignment(1), taCenter);
    EXPECT_EQ(Edit->Font()->Name(), "Arial");
  }
}

}  // namespace richedit_encoding_test
