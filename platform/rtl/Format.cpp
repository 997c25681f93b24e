// Format and the framework's float-to-text conversions.
//
// Floats are turned into decimal digits the framework's way: first 18
// significant digits, correctly rounded from the binary value, then rounded
// again to the requested length with halves going away from zero
// (so 2.5 shows as "3" and 0.125 with two decimals as "0.13").
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace format_cpp {

// Turns doubles and argument lists into text. ToDecimal does the rounding and yields a Decimal,
// which FixedParts and Scientific lay out as digits. FloatToStrF picks the layout by format kind,
// while FormatFloat follows a pattern that ApplySection reads twice, once to measure and once to
// write. FormatImpl handles percent specifiers and passes the floating ones to FloatToStrF.
// Separators and currency signs come from the global FormatSettings at the time of the call.
// Infinities and NaN must be turned away before ToDecimal, which parses plain digits.
struct Decimal {
  // Also set for -0.0 and for negative values that round to zero, so code that writes a minus
  // checks that Digits is not empty too.
  bool Negative = false;
  // value = 0.D1D2D3... * 10^Exponent; Digits has no trailing zeros and is
  // empty for zero.
  int Exponent = 0;
  std::string Digits;
};

// Rounds |v| to at most `precision` significant digits (1..18) and at most
// `decimals` digits after the decimal point.
Decimal ToDecimal(double v, int precision, int decimals) {
  Decimal d;
  d.Negative = std::signbit(v);
  v = std::fabs(v);
  if (v == 0) return d;
  char buf[64];
  // A precision of 17 counts the digits after the point, which makes 18 significant digits.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
  *r.ptr = 0;
  // buf: "d.ddddddddddddddddde[+-]xx"
  std::string digits;
  digits += buf[0];
  const char* p = buf + 2;
  while (*p != 'e') digits += *p++;
  // The text has one digit before the point and Decimal has none, hence the extra 1: 1.5e+02 is
  // 0.15 * 10^3.
  int exp10 = std::atoi(p + 1) + 1;
  if (precision > 18) precision = 18;
  if (precision < 1) precision = 1;
  int keep = precision;
  // Digits before the point plus the wanted decimals: 123.456 with two decimals keeps 3 + 2 = 5
  // digits and becomes 12346, that is 123.46. Callers pass 100000 for no limit on decimals.
  if (decimals < 1000) keep = std::min(keep, exp10 + decimals);
  // The first digit lies beyond the place that decides the rounding, so the result is zero: 0.004
  // with one decimal gives keep = -2 + 1 = -1.
  if (keep < 0) return Decimal{d.Negative, 0, ""};
  // keep may be 0 here: 0.06 with one decimal keeps no digit, but the 6 rounds up and the carry
  // below produces 0.1.
  bool roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (roundUp) {
    int i = keep - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
      digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++digits[static_cast<size_t>(i)];
    } else {
      // The carry ran through every kept digit: 9.99 with one decimal turns 99 into 00, then 100,
      // and the raised exponent makes it 10.
      digits.insert(digits.begin(), '1');
      ++exp10;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // No digit was kept and nothing rounded up. Zero is always returned with exponent 0.
  if (digits.empty()) return Decimal{d.Negative, 0, ""};
  d.Digits = digits;
  d.Exponent = exp10;
  return d;
}

std::string Special(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

std::string ExponentText(int e, int minDigits, bool forcePlus) {
  std::string s = std::to_string(e < 0 ? -e : e);
  // An exponent of 5 with three digits and a forced plus gives +005.
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
  if (e < 0) return "-" + s;
  return forcePlus ? "+" + s : s;
}

// Scientific text of d: "d.dddE<exp>".
std::string Scientific(const Decimal& d, int mantissaDigits, bool padMantissa, int expDigits, bool forcePlus) {
  std::string digits = d.Digits.empty() ? "0" : d.Digits;
  // Pads with zeros to the full mantissa length; ffExponent asks for this, General does not.
  if (padMantissa && static_cast<int>(digits.size()) < mantissaDigits)
    digits.append(static_cast<size_t>(mantissaDigits) - digits.size(), '0');
  std::string s;
  if (d.Negative && !d.Digits.empty()) s += '-';
  s += digits[0];
  if (digits.size() > 1) {
    s += FormatSettings.DecimalSeparator;
    s.append(digits, 1, std::string::npos);
  }
  s += 'E';
  // One digit moves in front of the point, so digits 123 with exponent 3 read 1.23E2. Zero has no
  // digits and gets exponent 0.
  s += ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, expDigits, forcePlus);
  return s;
}

// Integer digits of d (at least "0") and exactly `decimals` fraction digits.
void FixedParts(const Decimal& d, int decimals, std::string& intPart, std::string& fracPart) {
  intPart.clear();
  fracPart.clear();
  const int n = static_cast<int>(d.Digits.size());
  // Zeros fill the places past the stored digits: digits 12 with exponent 4 give 1200.
  for (int i = 0; i < d.Exponent; ++i) intPart += i < n ? d.Digits[static_cast<size_t>(i)] : '0';
  if (intPart.empty()) intPart.push_back('0');
  for (int i = 0; i < decimals; ++i) {
    int k = d.Exponent + i;
    // A negative k is a zero between the point and the first digit, as in 0.05 (digits 5, exponent
    // -1). Digits beyond decimals are dropped unrounded, so ToDecimal must have rounded already.
    fracPart += (k >= 0 && k < n) ? d.Digits[static_cast<size_t>(k)] : '0';
  }
}

std::string Group(const std::string& intPart) {
  if (FormatSettings.ThousandSeparator == 0) return intPart;
  std::string s;
  int n = static_cast<int>(intPart.size());
  for (int i = 0; i < n; ++i) {
    s += intPart[static_cast<size_t>(i)];
    int left = n - 1 - i;
    // Separators go where a multiple of three digits remains: 1234567 gets one after the 1 and one
    // after the 4. A separator of 0 turns grouping off.
    if (left > 0 && left % 3 == 0) s += FormatSettings.ThousandSeparator;
  }
  return s;
}

std::string General(double value, int precision, int digits) {
  Decimal d = ToDecimal(value, precision, 100000);
  if (d.Digits.empty()) return "0";
  if (precision > 18) precision = 18;
  if (precision < 1) precision = 1;
  // Exponent -3 still prints as 0.00012, while 0.000012 becomes 1.2E-5. At the upper end, 1e15 has
  // exponent 16 and goes scientific when precision is 15. Here digits is the least number of
  // exponent digits.
  if (d.Exponent > precision || d.Exponent < -3) return Scientific(d, 0, false, digits, false);
  std::string ip, fp;
  int n = static_cast<int>(d.Digits.size());
  // Asks for just as many decimals as there are digits left after the point, so no padding zeros
  // appear.
  FixedParts(d, std::max(0, n - d.Exponent), ip, fp);
  std::string s = d.Negative ? "-" : "";
  s += ip;
  if (!fp.empty()) {
    s += FormatSettings.DecimalSeparator;
    s += fp;
  }
  return s;
}

}  // namespace format_cpp

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  using namespace format_cpp;
  if (!std::isfinite(value)) return Special(value);
  if (precision > 18) precision = 18;
  if (precision < 1) precision = 1;
  switch (format) {
    case ffGeneral:
      return General(value, precision, std::clamp(digits, 0, 4));
    case ffExponent: {
      Decimal d = ToDecimal(value, precision, 100000);
      return Scientific(d, precision, true, std::clamp(digits, 0, 4), true);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      Decimal whole = ToDecimal(value, precision, 100000);
      // More integer digits than the precision can vouch for, so the number falls back to the
      // general form, without grouping or currency sign.
      if (whole.Exponent > precision) return General(value, precision, 0);
      // Rounds again from the value itself, not from whole, so the number is not rounded twice in
      // decimal.
      Decimal d = ToDecimal(value, precision, digits);
      std::string ip, fp;
      FixedParts(d, digits, ip, fp);
      if (format != ffFixed) ip = Group(ip);
      std::string num = ip;
      if (digits > 0) {
        num += FormatSettings.DecimalSeparator;
        num += fp;
      }
      // -0.001 with two decimals shows as 0.00, without a minus.
      const bool neg = d.Negative && !d.Digits.empty();
      if (format != ffCurrency) return neg ? "-" + num : num;
      const std::string& cur = FormatSettings.CurrencyString;
      std::string body;
      switch (FormatSettings.CurrencyFormat) {
        case 1: body = num + cur; break;
        case 2: body = cur + " " + num; break;
        case 3: body = num + " " + cur; break;
        default: body = cur + num; break;
      }
      if (!neg) return body;
      // The parentheses or the minus go around the body with its currency sign already in place.
      return FormatSettings.NegCurrFormat == 0 ? "(" + body + ")" : "-" + body;
    }
  }
  return General(value, precision, 0);
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 shows as 0.3; the text need not read
// back to the same double.
std::string FloatToStr(double value) { return FloatToStrF(value, ffGeneral, 15, 0); }

// ---------------------------------------------------------------------------
// FormatFloat.

namespace format_cpp {

// Splits a format into its ';' sections, leaving quoted text alone.
std::vector<std::string> Sections(const std::string& f) {
  // Starts with one section, so callers can use element 0 even for an empty format. Quotes stay in
  // the text because ApplySection needs them to tell literals from placeholders.
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : f) {
    if (quote) {
      if (c == quote) quote = 0;
      out.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out.back() += c;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Writes value by one section. withSign is false when the section was chosen for negative values,
// whose own text then marks the sign.
std::string ApplySection(const std::string& f, double value, bool withSign) {
  // First pass: placeholder layout.
  int intPlaces = 0, intZeros = 0, decPlaces = 0, decZeros = 0;
  bool seenPoint = false, thousands = false, sci = false, sciPlus = false;
  int expDigits = 0;
  size_t sciPos = std::string::npos, sciEnd = std::string::npos;
  int firstZeroInt = -1;
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // Behind the exponent only quotes are still tracked; placeholders no longer count.
    if (sci) continue;
    if (c == '0' || c == '#') {
      if (!seenPoint) {
        // From the first 0 on, every integer place is mandatory: #,##0 has four places and one
        // mandatory digit, #0## has three.
        if (c == '0' && firstZeroInt < 0) firstZeroInt = intPlaces;
        ++intPlaces;
      } else {
        ++decPlaces;
        // Remembers the last 0 after the point, so decimals up to there are kept even when they
        // are zeros.
        if (c == '0') decZeros = decPlaces;
      }
    } else if (c == '.') {
      seenPoint = true;
    } else if (c == ',') {
      if (!seenPoint) thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
      // An E without a following sign is ordinary text and does not get here.
      sci = true;
      sciPlus = f[i + 1] == '+';
      sciPos = i;
      size_t j = i + 2;
      while (j < f.size() && f[j] == '0') {
        ++expDigits;
        ++j;
      }
      sciEnd = j;
    }
  }
  if (firstZeroInt >= 0) intZeros = intPlaces - firstZeroInt;

  std::string intDigits, fracDigits, expText;
  bool negative = false;
  if (sci) {
    int mant = std::max(1, intPlaces);
    // The mantissa gets as many integer digits as there are places: 12345 with 00.0E+00 keeps 123,
    // the exponent is 5 - 2 = 3, and the result is 12.3E+03.
    Decimal d = ToDecimal(value, std::min(18, mant + decPlaces), 100000);
    negative = d.Negative && !d.Digits.empty();
    int e = d.Digits.empty() ? 0 : d.Exponent - mant;
    Decimal shifted = d;
    shifted.Exponent = d.Digits.empty() ? 0 : mant;
    FixedParts(shifted, decPlaces, intDigits, fracDigits);
    if (intZeros == 0 && intDigits == "0") intDigits.clear();
    expText = ExponentText(e, expDigits, sciPlus);
  } else {
    Decimal d = ToDecimal(value, 18, decPlaces);
    negative = d.Negative && !d.Digits.empty();
    FixedParts(d, decPlaces, intDigits, fracDigits);
    // A lone zero is optional here: 0.5 shows as .5 with #.##, while a 0 placeholder puts the zero
    // back through intZeros.
    if (intDigits == "0") intDigits.clear();
  }
  // Optional trailing fraction digits.
  while (static_cast<int>(fracDigits.size()) > decZeros && !fracDigits.empty() && fracDigits.back() == '0')
    fracDigits.pop_back();
  while (static_cast<int>(intDigits.size()) < intZeros) intDigits.insert(intDigits.begin(), '0');

  // Second pass: emit.
  std::string out;
  // The minus comes before any literal text, so -5 with $0 gives -$5.
  if (negative && withSign) out += '-';
  const int nInt = static_cast<int>(intDigits.size());
  int intSeen = 0;   // integer placeholders met so far
  int fracUsed = 0;  // fraction digits emitted
  seenPoint = false;
  quote = 0;
  // digitIndex counts from the left; the separator follows the digit when a multiple of three
  // digits remains.
  auto emitIntDigit = [&](int digitIndex) {
    out += intDigits[static_cast<size_t>(digitIndex)];
    int left = nInt - 1 - digitIndex;
    if (thousands && left > 0 && left % 3 == 0) out += FormatSettings.ThousandSeparator;
  };
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      else out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (sci && i == sciPos) {
      // Writes the E in the case used by the format, then the finished exponent. i stops one short
      // of sciEnd because the loop adds one.
      out += f[i];
      out += expText;
      i = sciEnd - 1;
      continue;
    }
    if (c == '0' || c == '#') {
      if (!seenPoint) {
        // This placeholder stands for digit position (intPlaces - 1 - intSeen)
        // counted from the right; the first one also takes any extra digits.
        int pos = intPlaces - 1 - intSeen;
        // With more digits than places, the first placeholder writes the surplus: 12345 with 0.00
        // writes 1234 here and 5 below.
        if (intSeen == 0)
          for (int k = 0; k < nInt - intPlaces; ++k) emitIntDigit(k);
        // Negative when the number has fewer digits than places; the placeholder then writes
        // nothing. Literals between placeholders stay in position: 5551234 with 000-0000 gives
        // 555-1234.
        int idx = nInt - 1 - pos;
        if (idx >= 0) emitIntDigit(idx);
        ++intSeen;
      } else {
        if (fracUsed < static_cast<int>(fracDigits.size())) out += fracDigits[static_cast<size_t>(fracUsed)];
        ++fracUsed;
      }
    } else if (c == '.') {
      if (!seenPoint) {
        // A format such as .00 has no integer place, so the whole integer part goes in front of
        // the point: 12.5 gives 12.50.
        if (intPlaces == 0)
          for (int k = 0; k < nInt; ++k) emitIntDigit(k);
        // No point is written without decimals, so 3 with 0.## is plain 3.
        if (!fracDigits.empty()) out += FormatSettings.DecimalSeparator;
        seenPoint = true;
      }
    } else if (c == ',') {
      // Grouping is placed with the digits.
    } else {
      out += c;
    }
  }
  // A section without any placeholder gets the integer digits after its text. For zero there are
  // none, so a third section can be a plain word.
  if (!seenPoint && intPlaces == 0 && !sci)
    for (int k = 0; k < nInt; ++k) emitIntDigit(k);
  return out;
}

}  // namespace format_cpp

std::string FormatFloat(const std::string& format, double value) {
  using namespace format_cpp;
  if (!std::isfinite(value)) return Special(value);
  std::vector<std::string> sec = Sections(format);
  if (format.empty()) return FloatToStr(value);
  const std::string* chosen = &sec[0];
  bool withSign = true;
  // The section is chosen by the value before rounding. An empty second section leaves negatives
  // to the first one, with a minus.
  if (value < 0 && sec.size() >= 2 && !sec[1].empty()) {
    chosen = &sec[1];
    withSign = false;
  } else if (value == 0 && sec.size() >= 3 && !sec[2].empty()) {
    chosen = &sec[2];
  }
  if (chosen->empty()) chosen = &sec[0];
  return ApplySection(*chosen, value, withSign);
}

// ---------------------------------------------------------------------------
// Format.

namespace format_cpp {

// The message goes through Format itself, so SInvalidFormat must be well formed or this would call
// itself without end. Being noreturn, it also lets callers leave a variable unset in the rejecting
// branch.
[[noreturn]] void BadFormat(std::string_view fmt) { throw EConvertError(Format(SInvalidFormat, {std::string(fmt)})); }

std::string Hex(uint64_t v) { return IntToHex(v, 1); }

std::string FormatImpl(std::string_view fmt, const TVarRec* args, size_t count) {
  std::string out;
  // The argument to be used next. An index such as %1:s moves it, and later specifiers go on from
  // there; surplus arguments are ignored.
  size_t argIndex = 0;
  auto next = [&]() -> const TVarRec& {
    if (argIndex >= count) throw EConvertError(Format(SArgumentMissing, {std::string(fmt)}));
    return args[argIndex++];
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) BadFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    // [index ":"] ["-"] [width] ["." prec] type
    auto number = [&](int& value) -> bool {
      // A star takes the number from the argument list, which uses up an argument and must be a
      // signed integer.
      if (i < fmt.size() && fmt[i] == '*') {
        const TVarRec& a = next();
        if (a.VType != TVarRec::vtInteger) BadFormat(fmt);
        value = static_cast<int>(a.I);
        ++i;
        return true;
      }
      bool any = false;
      value = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Stops growing once it has six digits, so a long row of digits cannot overflow the int;
        // the rest is still read past.
        if (value < 100000) value = value * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int n = 0;
    size_t save = i;
    if (number(n) && i < fmt.size() && fmt[i] == ':') {
      // A negative index from a star turns into a huge one, which next() rejects.
      argIndex = static_cast<size_t>(n);
      ++i;
    } else {
      // Not an index: read it again as the width.
      i = save;
      // The attempt above already took an argument for the star; step back so the width takes the
      // same one.
      if (i < fmt.size() && fmt[i] == '*') --argIndex;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    bool hasWidth = number(width);
    // A negative width from a star means left alignment.
    if (hasWidth && width < 0) {
      left = true;
      width = -width;
    }
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A point without digits means precision 0; -1 stands for no precision given.
      if (!number(prec)) prec = 0;
    }
    if (i >= fmt.size()) BadFormat(fmt);
    // Setting this bit folds letters to lower case, so %D works like %d.
    char type = static_cast<char>(fmt[i] | 0x20);
    const TVarRec& a = next();
    std::string s;
    switch (type) {
      case 'd': {
        if (a.VType != TVarRec::vtInteger && a.VType != TVarRec::vtUnsigned) BadFormat(fmt);
        bool neg = a.VType == TVarRec::vtInteger && a.I < 0;
        // Negates in unsigned arithmetic, so the smallest 64-bit integer keeps its right
        // magnitude.
        uint64_t mag = a.VType == TVarRec::vtUnsigned ? a.U
                                                       : (neg ? 0ull - static_cast<uint64_t>(a.I) : static_cast<uint64_t>(a.I));
        std::string digits = std::to_string(mag);
        // Precision pads the digits without the sign: -7 with %.4d gives -0007.
        if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
        s = neg ? "-" + digits : digits;
        break;
      }
      case 'u':
      case 'x': {
        uint64_t v;
        // A signed value that fits 32 bits is taken as 32 bits wide, so -1 with %u gives
        // 4294967295; larger ones use all 64 bits.
        if (a.VType == TVarRec::vtUnsigned) v = a.U;
        else if (a.VType == TVarRec::vtInteger)
          v = (a.I >= INT32_MIN && a.I <= INT32_MAX) ? static_cast<uint64_t>(static_cast<uint32_t>(a.I))
                                                     : static_cast<uint64_t>(a.I);
        else BadFormat(fmt);
        s = type == 'u' ? std::to_string(v) : Hex(v);
        if (prec > 0 && static_cast<int>(s.size()) < prec) s.insert(0, static_cast<size_t>(prec) - s.size(), '0');
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        // Integers are not converted: an integer argument for a floating specifier throws.
        if (a.VType == TVarRec::vtFloat) v = a.F;
        else BadFormat(fmt);
        // For e and g the precision counts significant digits, so 1234.5 with %.3e gives
        // 1.23E+003; for f, n and m it counts decimals.
        if (type == 'e') s = FloatToStrF(v, ffExponent, prec < 0 ? 15 : prec, 3);
        else if (type == 'f') s = FloatToStrF(v, ffFixed, 18, prec < 0 ? 2 : prec);
        else if (type == 'g') s = FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 3);
        else if (type == 'n') s = FloatToStrF(v, ffNumber, 18, prec < 0 ? 2 : prec);
        else s = FloatToStrF(v, ffCurrency, 18, prec < 0 ? FormatSettings.CurrencyDecimals : prec);
        break;
      }
      case 's': {
        if (a.VType == TVarRec::vtString) s = std::string(a.S);
        else if (a.VType == TVarRec::vtChar) s = std::string(1, a.C);
        else BadFormat(fmt);
        // Precision cuts the text to that many bytes.
        if (prec >= 0 && static_cast<size_t>(prec) < s.size()) s.resize(static_cast<size_t>(prec));
        break;
      }
      case 'p': {
        if (a.VType != TVarRec::vtPointer) BadFormat(fmt);
        // Pads to the full pointer size, 16 digits on a 64-bit system.
        s = IntToHex(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.P)), static_cast<int>(2 * sizeof(void*)));
        break;
      }
      default:
        BadFormat(fmt);
    }
    // Width only pads; longer text is never cut.
    if (static_cast<int>(s.size()) < width) {
      std::string pad(static_cast<size_t>(width) - s.size(), ' ');
      s = left ? s + pad : pad + s;
    }
    out += s;
  }
  return out;
}

}  // namespace format_cpp

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return format_cpp::FormatImpl(fmt, args.begin(), args.size());
}

std::string Format(std::string_view fmt, const std::vector<TVarRec>& args) {
  return format_cpp::FormatImpl(fmt, args.data(), args.size());
}

// Here only plain text and %% work; any other specifier finds no argument and throws.
std::string Format(std::string_view fmt) { return format_cpp::FormatImpl(fmt, nullptr, 0); }
