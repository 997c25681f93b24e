// String helpers, case mapping and code pages.
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"

// Pins the results of the string routines: one-based search and editing, replacement and
// comparison, case mapping, code pages and the exception classes. The tests share no state. Within
// the first one, the edits run in order on a single string, so each expected value depends on the
// calls before it.
TEST(Strings, OneBasedHelpers) {
  EXPECT_EQ(Pos("lo", "hello lo"), 4);
  EXPECT_EQ(Pos("x", "hello"), 0);
  EXPECT_EQ(Pos("", "hello"), 0);
  EXPECT_EQ(PosEx("lo", "hello lo", 5), 7);
  // A start of 0 finds nothing, whereas Copy treats a start of 0 as 1.
  EXPECT_EQ(PosEx("lo", "hello lo", 0), 0);
  EXPECT_EQ(Copy("hello", 2, 3), "ell");
  EXPECT_EQ(Copy("hello", 4, 100), "lo");
  EXPECT_EQ(Copy("hello", 0, 2), "he");
  EXPECT_EQ(Copy("hello", 9, 2), "");
  EXPECT_EQ(Copy("hello", 2, -1), "");
  std::string s = "hello";
  Delete(s, 2, 2);
  EXPECT_EQ(s, "hlo");
  Delete(s, 10, 1);
  Delete(s, 0, 1);
  EXPECT_EQ(s, "hlo");
  Insert("el", s, 2);
  EXPECT_EQ(s, "hello");
  Insert("!", s, 100);
  EXPECT_EQ(s, "hello!");
  // The rightmost match of either delimiter wins: the slash is at 2, the backslash at 4.
  EXPECT_EQ(LastDelimiter("\\/", "a/b\\c"), 4);
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(Strings, ReplaceQuoteCompare) {
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", {}), "a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", {rfReplaceAll}), "a+b+c");
  EXPECT_EQ(StringReplace("Foo foo FOO", "foo", "x", {rfReplaceAll, rfIgnoreCase}), "x x x");
  EXPECT_EQ(StringReplace("Foo foo", "foo", "x", {rfReplaceAll}), "Foo x");
  // Replaced text is not searched again, so three letters become exactly six.
  EXPECT_EQ(StringReplace("aaa", "a", "aa", {rfReplaceAll}), "aaaaaa");
  EXPECT_EQ(StringReplace("abc", "", "x", {rfReplaceAll}), "abc");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  EXPECT_LT(CompareText("apple", "BANANA"), 0);
  EXPECT_EQ(CompareText("Frame", "fRAME"), 0);
  EXPECT_GT(CompareStr("a", "B"), 0);  // ordinal: 'a' > 'B'
  EXPECT_TRUE(SameText("JPEG", "jpeg"));
  EXPECT_FALSE(SameText("JPEG", "jpg"));
  EXPECT_EQ(AnsiCompareText("ёлка", "ЁЛКА"), 0);
  // With case ignored, the third letters decide: в comes before Г. By raw code point, lowercase а
  // would sort after А.
  EXPECT_LT(AnsiCompareText("абв", "АБГ"), 0);
}

TEST(Strings, CaseMapping) {
  EXPECT_EQ(UpperCase("abc xyz ё"), "ABC XYZ ё");  // ASCII only
  EXPECT_EQ(LowerCase("ABC Ё"), "abc Ё");
  EXPECT_EQ(AnsiUpperCase("ёлка àéîõü ÿ ωσς"), "ЁЛКА ÀÉÎÕÜ Ÿ ΩΣΣ");
  // Both sigma forms share one capital, so lowering Σ gives σ and cannot bring back ς.
  EXPECT_EQ(AnsiLowerCase("ЁЛКА ÀÉÎÕÜ Ÿ ΣΩ"), "ёлка àéîõü ÿ σω");
  EXPECT_EQ(AnsiUpperCase("łódź"), "ŁÓDŹ");
  // Invalid UTF-8 bytes pass through unchanged.
  EXPECT_EQ(AnsiUpperCase(std::string("a\xFF" "b")), std::string("A\xFF" "B"));
}

TEST(Strings, CodePages) {
  const std::string privet = "Привет, мир! №1 ё";
  std::string cp1251 = Utf8ToCp1251(privet);
  // The literal is split before the 1 because a hex escape would otherwise take that digit in as
  // well.
  EXPECT_EQ(cp1251, std::string("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xB9" "1 \xB8"));
  EXPECT_EQ(Cp1251ToUtf8(cp1251), privet);

  const std::string euro = "€ “café” – Œuvre ÿ";
  std::string cp1252 = Utf8ToCp1252(euro);
  EXPECT_EQ(cp1252, std::string("\x80 \x93" "caf\xE9\x94 \x96 \x8Cuvre \xFF"));
  EXPECT_EQ(Cp1252ToUtf8(cp1252), euro);

  // Every byte survives a round trip through UTF-8, undefined ones included.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);

  // One question mark replaces each unmappable character, not each UTF-8 byte: the six bytes of 日本
  // give two.
  EXPECT_EQ(Utf8ToCp1252("日本 Ж"), "?? ?");
  EXPECT_EQ(Utf8ToCp1251("日本 é"), "?? ?");
}

TEST(Strings, ExceptionsCarryTheirClassAndMessage) {
  try {
    Abort();
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.ClassName(), "EAbort");
    EXPECT_EQ(e.Message, "Operation aborted");
  }
  EXPECT_NO_THROW(Assert(true));
  try {
    Assert(false, "EndUpdate without BeginUpdate");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message, "EndUpdate without BeginUpdate");
  }
  // EXPECT_THROW also accepts derived classes, so this holds only while EFOpenError can be caught
  // as EStreamError.
  EXPECT_THROW(throw EFOpenError("x"), EStreamError);
  EXPECT_THROW(throw EZeroDivide("x"), EMathError);
}
