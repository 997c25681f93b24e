// Text parsers and formatters fed random input: a clear error or a result,
// never a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace robustness_test {
// The length is drawn from 0 to maxLen inclusive. The alphabet must not be empty, since size() - 1
// would wrap around.
std::string RandomText(std::mt19937& rng, const std::string& alphabet, size_t maxLen) {
  std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, alphabet.size() - 1);
  std::string s;
  for (size_t n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}
}  // namespace robustness_test

using robustness_test::RandomText;

TEST(Robustness, RandomFormatsAndTexts) {
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(12345);
  // Repeating the percent sign makes it likelier to be picked, so more texts contain format
  // specifiers.
  const std::string fmtChars = "%%%%dsxufegnmp*-.:0123456789 abcXYZ'\"";
  const std::string picChars = "0#.,;E+-e'\"% xX\\";
  const std::string dateChars = "cdmyhnsztaAmMpP/:'\" ";
  const std::string numChars = "0123456789+-.,eE$xX \t";
  const std::string listChars = "ab \",\t\r\n=";
  for (int i = 0; i < 3000; ++i) {
    std::string f = RandomText(rng, fmtChars, 12);
    // EConvertError is the only exception accepted here; any other, or one from the calls below,
    // fails the test.
    try {
      Format(f, {42, "text", 2.5, -7});
    } catch (const EConvertError&) {
    }
    std::string pic = RandomText(rng, picChars, 12);
    FormatFloat(pic, std::uniform_real_distribution<double>(-1e7, 1e7)(rng));
    FormatFloat(pic, 0.0);
    FormatDateTime(RandomText(rng, dateChars, 16), 45000.75);
    std::string num = RandomText(rng, numChars, 10);
    int32_t iv;
    double dv;
    TryStrToInt(num, iv);
    TryStrToFloat(num, dv);
    TStringList l;
    l.SetCommaText(RandomText(rng, listChars, 20));
    TStringList back;
    back.SetCommaText(l.CommaText());
    // The random text itself need not come back unchanged, but the list parsed from it must
    // survive being written and read again.
    ASSERT_TRUE(back.Equals(&l)) << l.CommaText();
    l.SetText(RandomText(rng, listChars, 20));
  }
}
