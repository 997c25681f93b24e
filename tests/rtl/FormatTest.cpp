// Format, the float conversions and text to number conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/SysUtils.h"

TEST(FloatText, FloatToStrShortestGeneralForm) {
  struct Case {
    double v;
    const char* text;
  };
  // Text is limited to 15 significant digits, so 0.1 + 0.2, stored as slightly more than 0.3,
  // prints as "0.3". Exponent form starts at 1E15 for large values and below 0.0001 for small
  // ones.
  const Case cases[] = {
      {0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {-2.5, "-2.5"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1234567890123456789.0, "1.23456789012346E18"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.5e-7, "-1.5E-7"},
      {3.14159265358979, "3.14159265358979"},
      {NAN, "NAN"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.v;
}

TEST(FloatText, FloatToStrFFormats) {
  struct Case {
    double v;
    TFloatFormat f;
    // Precision counts significant digits. The meaning of digits depends on the format: decimals
    // for fixed, number and currency, but the least number of exponent digits for exponent and
    // general.
    int precision, digits;
    const char* text;
  };
  // Precision is applied before the decimals: 1234.5678 at precision 4 becomes 1235 and is then
  // written "1235.00". A negative value that rounds to zero loses its sign, as -0.001 shows, and
  // 1E0020 shows an exponent padded to four digits.
  const Case cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {2.5, ffFixed, 15, 0, "3"},  // decimal halves go away from zero
      {0.125, ffFixed, 15, 2, "0.13"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {1234.5678, ffFixed, 4, 2, "1235.00"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234.5, ffNumber, 15, 0, "-1,235"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {-0.00012, ffExponent, 3, 0, "-1.20E-4"},
      {1234.5678, ffGeneral, 4, 0, "1235"},
      {0.000012345, ffGeneral, 3, 0, "1.23E-5"},
      {1e20, ffGeneral, 15, 4, "1E0020"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.text) << c.text;
}

TEST(FloatText, FormatFloatPictures) {
  struct Case {
    const char* fmt;
    double v;
    const char* text;
  };
  // A 0 forces a digit and a # drops an unneeded one, so 0.5 under "#.##" is ".5" and zero under
  // "#" gives no text. Semicolons separate the pictures for positive, negative and zero values,
  // and the negative picture supplies its own sign. A percent sign is plain text: 57 is not
  // multiplied by 100.
  const Case cases[] = {
      {"0.00", 2.5, "2.50"},
      {"0.00", 3.14159, "3.14"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999, "999"},
      {"0.#", 1.25, "1.3"},
      {"0.##", 1.5, "1.5"},
      {"000", 7, "007"},
      {"#.##", 0.5, ".5"},
      {"#", 0, ""},
      {"0", -7.5, "-8"},
      {"0.00;(0.00)", -3.14159, "(3.14)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.0E-0", 0.00012, "1.2E-4"},
      {"'Size: '0' px'", 42, "Size: 42 px"},
      {"0%", 57, "57%"},
      {"", 0.5, "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.text) << c.fmt;
}

TEST(FormatText, Directives) {
  const std::string name = "frame";
  EXPECT_EQ(Format("%d", {42}), "42");
  EXPECT_EQ(Format("%5d|%-5d|", {42, 42}), "   42|42   |");
  // Precision is the least number of digits and the sign is not counted, so -7 takes four
  // characters.
  EXPECT_EQ(Format("%.3d %.3d", {7, -7}), "007 -007");
  EXPECT_EQ(Format("%x %.4X", {255, 255}), "FF 00FF");
  // A 32-bit argument is shown as its 32-bit pattern, not widened to 64 bits first.
  EXPECT_EQ(Format("%x", {-1}), "FFFFFFFF");
  EXPECT_EQ(Format("%u", {-1}), "4294967295");
  EXPECT_EQ(Format("%d", {int64_t(1) << 40}), "1099511627776");
  EXPECT_EQ(Format("%s=%s", {name, "x"}), "frame=x");
  // An index also moves the position for what follows: 1 gives b, 0 gives a, and the plain %s then
  // continues with argument 1, which is b again.
  EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b"}), "b a b");
  // Each star takes its width from the list just before the value, so the arguments pair up as
  // width 5 for 42 and width 4 for 1.
  EXPECT_EQ(Format("%*d|%-*d|", {5, 42, 4, 1}), "   42|1   |");
  EXPECT_EQ(Format("%.3s", {"abcdef"}), "abc");
  EXPECT_EQ(Format("%6.2f", {3.14159}), "  3.14");
  EXPECT_EQ(Format("%f", {2.5}), "2.50");
  // Halves go away from zero, so 0.5 gives 1, where C's printf would normally give 0.
  EXPECT_EQ(Format("%.0f", {0.5}), "1");
  EXPECT_EQ(Format("%e", {1234.5}), "1.23450000000000E+003");
  // Precision here counts all significant digits, not decimals as in C: three digits give 5.00.
  // The exponent has at least three digits.
  EXPECT_EQ(Format("%.3e", {-0.5}), "-5.00E-001");
  EXPECT_EQ(Format("%g", {0.5}), "0.5");
  EXPECT_EQ(Format("%n", {1234567.891}), "1,234,567.89");
  EXPECT_EQ(Format("%m", {12.5}), "$12.50");
  EXPECT_EQ(Format("100%% %s", {"done"}), "100% done");
  EXPECT_EQ(Format("%s", {'c'}), "c");
  EXPECT_EQ(Format(SListIndexError, {5}), "List index out of bounds (5)");
  // Pointers print as 16 hex digits with leading zeros, and null is no special case.
  EXPECT_EQ(Format("%p", {static_cast<const void*>(nullptr)}), "0000000000000000");
}

TEST(FormatText, MismatchedArgumentsRaise) {
  EXPECT_THROW(Format("%d", {"x"}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  // Kinds are not converted into each other: an integer is refused even where a float is expected.
  EXPECT_THROW(Format("%f", {1}), EConvertError);
  // Too few arguments raise as well, and so does a percent sign at the end of the text with no
  // directive after it.
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  EXPECT_THROW(Format("50%", {}), EConvertError);
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Format '%d' invalid or incompatible with argument");
  }
}

TEST(TextToNumber, Integers) {
  struct Case {
    const char* s;
    bool ok;
    int32_t v;
  };
  // Hex may start with $ or 0x and may fill all 32 bits, so $FFFFFFFF becomes -1, while $100000000
  // needs a 33rd bit and fails. Decimal stops at the signed limits. Leading blanks are accepted
  // and trailing ones are not.
  const Case cases[] = {
      {"42", true, 42},          {"-12", true, -12},        {"+7", true, 7},
      {"  7", true, 7},          {"$1F", true, 31},         {"0x1f", true, 31},
      {"-$10", true, -16},       {"$FFFFFFFF", true, -1},   {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"12 ", false, 0},
      {"", false, 0},            {"-", false, 0},           {"1.5", false, 0},
      {"$", false, 0},           {"abc", false, 0},         {"$100000000", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.s, v), c.ok) << '"' << c.s << '"';
    // The value is compared only after success, so the test promises nothing about v when
    // conversion fails.
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  EXPECT_EQ(StrToIntDef("x", -1), -1);
  // The smallest 64-bit value has no positive counterpart, so a parser that reads the digits first
  // and negates afterwards must allow for it.
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'12a' is not a valid integer value");
  }
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum and never cuts the text. The width of a negative number comes
  // from its type: 8 digits for 32 bits, 16 for 64.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0xABCDu, 8), "0000ABCD");
  EXPECT_EQ(IntToHex(uint64_t(1) << 40, 0), "10000000000");
}

TEST(TextToNumber, Floats) {
  struct Case {
    const char* s;
    bool ok;
    double v;
  };
  // Unlike the integer conversions, blanks are accepted on both sides. A decimal comma, an
  // exponent without digits, hex, the words inf and nan, and a value too large for a double such
  // as 1e999 are refused.
  const Case cases[] = {
      {"1.5", true, 1.5}, {" 2.5 ", true, 2.5}, {"-1e3", true, -1000}, {"1E-2", true, 0.01}, {".5", true, 0.5},
      {"3.", true, 3},    {"+4", true, 4},      {"1,5", false, 0},     {"", false, 0},      {"1e", false, 0},
      {"abc", false, 0},  {"inf", false, 0},    {"nan", false, 0},     {"1e999", false, 0}, {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.s, v), c.ok) << '"' << c.s << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << c.s;
    }
  }
  EXPECT_THROW(StrToFloat("x"), EConvertError);
  // Text and back give the same value for 15 significant digits.
  for (double v : {0.1, 1.0 / 7, 123.456, -9.87654321e-12, 6.02214076e23})
    EXPECT_NEAR(StrToFloat(FloatToStr(v)), v, std::fabs(v) * 1e-14);
}
