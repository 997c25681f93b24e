// Strings, integer conversions, case mapping, code pages and small helpers.
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <cstring>

// Converts between numbers and text, edits and compares strings, and translates code pages, with
// text held as UTF-8 bytes. The TryStrTo functions do the parsing, and their throwing and
// defaulting variants wrap them. Case mapping and the Ansi comparisons share one decoder that
// hands on invalid bytes one at a time instead of failing. Positions in the editing functions are
// byte positions counted from 1, with 0 for not found. FormatSettings is shared state from which
// the float parser takes its decimal separator.
TFormatSettings FormatSettings;

void Abort() { throw EAbort(SOperationAborted); }

void Assert(bool cond, const std::string& msg) {
  if (!cond) throw EAssertionFailed(msg.empty() ? std::string(SAssertionFailed) : msg);
}

std::string SysErrorMessage(int errorCode) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}

// errno is read as the argument, before building the message can change it.
void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int errorCode) {
  throw EOSError(Format("System Error.  Code: %d.\n%s", {errorCode, SysErrorMessage(errorCode)}));
}

// ---------------------------------------------------------------------------
// Integers.

std::string IntToStr(int64_t value) { return std::to_string(value); }

// The step through uint32_t prevents sign extension: -1 gives FFFFFFFF, not sixteen F digits.
std::string IntToHex(int32_t value, int digits) { return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(value)), digits); }
std::string IntToHex(uint32_t value, int digits) { return IntToHex(static_cast<uint64_t>(value), digits); }
std::string IntToHex(int64_t value, int digits) { return IntToHex(static_cast<uint64_t>(value), digits); }

std::string IntToHex(uint64_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  uint64_t v = value;
  std::string s;
  // Runs at least once, so zero gives "0".
  do {
    s.insert(s.begin(), hex[v & 15]);
    v >>= 4;
  } while (v != 0);
  if (digits > 32) digits = 32;
  // digits is a minimum width and never shortens the number: 255 with 4 digits gives 00FF.
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

namespace sysutils_cpp {
// Parses the framework's integer syntax: leading blanks, a sign, then decimal
// digits or a hexadecimal number after '$', 'x', 'X', "0x" or "0X". Hex
// numbers may use the full unsigned width of the target (they wrap).
bool ParseInteger(const std::string& s, int64_t& out, int bits) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix with nothing after it, such as "-" or "$", ends here.
  if (i >= s.size()) return false;
  uint64_t v = 0;
  // The largest magnitude allowed. Decimal admits one more than the positive maximum so that
  // -2147483648 can be read; the check after the loop refuses that magnitude without a minus sign.
  const uint64_t limit = bits == 32 ? (hex ? 0xFFFFFFFFull : 0x80000000ull)
                                    : (hex ? ~0ull : 0x8000000000000000ull);
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, so v cannot overflow. With the 32-bit decimal limit 2147483648 and
    // v at 214748364, the digit 8 passes, as 2147483640 / 10 is 214748364, while 9 fails.
    if (v > (limit - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  if (!hex && !neg && v == limit) return false;  // one past the positive maximum
  if (bits == 32) {
    // Negating in unsigned arithmetic avoids overflow at the minimum, and full-width hex wraps:
    // "$FFFFFFFF" gives -1.
    uint32_t w = static_cast<uint32_t>(v);
    if (neg) w = 0u - w;
    out = static_cast<int32_t>(w);
  } else {
    uint64_t w = neg ? 0ull - v : v;
    out = static_cast<int64_t>(w);
  }
  return true;
}
}  // namespace sysutils_cpp

// value is written only on success, so a caller's earlier value survives a failed parse.
bool TryStrToInt(const std::string& s, int32_t& value) {
  int64_t v;
  if (!sysutils_cpp::ParseInteger(s, v, 32)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(const std::string& s, int64_t& value) { return sysutils_cpp::ParseInteger(s, value, 64); }

int32_t StrToInt(const std::string& s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError(Format(SInvalidInteger, {s}));
  return v;
}

int64_t StrToInt64(const std::string& s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError(Format(SInvalidInteger, {s}));
  return v;
}

int32_t StrToIntDef(const std::string& s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

bool TryStrToFloat(const std::string& s, double& value) {
  // Blanks are dropped at both ends, whereas the integer parser skips only leading ones.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  // Accept: [sign] digits [sep digits] [(e|E) [sign] digits], at least one mantissa digit.
  std::string t;
  size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) t += s[i++];
  int mant = 0;
  while (i < e && s[i] >= '0' && s[i] <= '9') { t += s[i++]; ++mant; }
  if (i < e && s[i] == FormatSettings.DecimalSeparator) {
    // The copy always gets a point, the only separator from_chars knows: with ',' set as
    // separator, "1,5" is parsed as 1.5.
    t += '.';
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') { t += s[i++]; ++mant; }
  }
  // Digits on one side of the separator are enough: with a point, ".5" and "5." pass but "."
  // fails.
  if (mant == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    t += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) t += s[i++];
    int ed = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') { t += s[i++]; ++ed; }
    if (ed == 0) return false;
  }
  if (i != e) return false;
  const char* first = t.c_str();
  // from_chars rejects a leading plus, though it accepts one in the exponent.
  if (*first == '+') ++first;
  double v = 0;
  auto r = std::from_chars(first, t.c_str() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow gives zero; overflow is an error as in the framework.
    bool tiny = t.find("e-") != std::string::npos;
    // So "1e400" fails, while "1e-400" goes on and gives 0.
    if (!tiny) return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != t.c_str() + t.size()) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloat(const std::string& s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError(Format(SInvalidFloat, {s}));
  return v;
}

double StrToFloatDef(const std::string& s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// ---------------------------------------------------------------------------
// Strings.

std::string UpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

namespace sysutils_cpp {
// Decodes one UTF-8 sequence at s[i]; invalid bytes decode as themselves
// (taken as Windows-1252) with len 1 and valid = false.
char32_t DecodeUtf8(std::string_view s, size_t i, size_t& len, bool& valid) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  valid = true;
  len = 1;
  if (c < 0x80) return c;
  int n = 0;
  char32_t cp = 0;
  // The lead byte tells how many continuation bytes follow and supplies the top bits of the code
  // point.
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
  else { valid = false; return c; }
  // A sequence cut short by the end of the text is invalid, and only its first byte is consumed.
  if (i + static_cast<size_t>(n) >= s.size()) {
    valid = false;
    return c;
  }
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((d & 0xC0) != 0x80) { valid = false; return c; }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (d & 0x3F);
  }
  // Smallest code point for each number of continuation bytes. Together with the range and
  // surrogate tests it rejects overlong forms such as C0 80, so each code point has just one
  // accepted encoding.
  static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { valid = false; return c; }
  len = static_cast<size_t>(n) + 1;
  return cp;
}

// The reverse of DecodeUtf8, without checking cp: 0x410 gives D0 90, the upper five bits in the
// lead byte and the lower six in the second.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Maps one code point to one code point for Latin, Greek and Cyrillic ranges and returns anything
// else unchanged. A letter without a single capital here, such as 0xDF, therefore stays as it is.
char32_t ToUpperCp(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which sits in the middle of the letters.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c >= 0x100 && c <= 0x17F) {
    // In these runs capitals are even and small letters odd, so 0x101 becomes 0x100.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c - 1 : c;
    // Here the parity is the other way round: 0x13A becomes 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    return c;
  }
  // Final sigma, 0x3C2, shares the capital 0x3A3 with ordinary sigma, so the two compare equal
  // once folded.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c >= 0x3AC && c <= 0x3AF) {
    static const char32_t up[4] = {0x386, 0x388, 0x389, 0x38A};
    return up[c - 0x3AC];
  }
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD) return 0x38E;
  if (c == 0x3CE) return 0x38F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c & 1) ? c - 1 : c;
  return c;
}

char32_t ToLowerCp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x130) return 'i';
    return c;
  }
  // 0x3A2 is an unassigned gap, as final sigma has no capital of its own.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E) return 0x3CD;
  if (c == 0x38F) return 0x3CE;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c & 1) ? c : c + 1;
  return c;
}

template <typename F>
std::string MapUtf8(const std::string& s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    bool valid;
    char32_t cp = DecodeUtf8(s, i, len, valid);
    if (valid) AppendUtf8(out, f(cp));
    else out += s[i];
    i += len;
  }
  return out;
}
}  // namespace sysutils_cpp

void AppendUtf8(std::string& out, char32_t cp) { sysutils_cpp::AppendUtf8(out, cp); }


std::string AnsiUpperCase(const std::string& s) { return sysutils_cpp::MapUtf8(s, sysutils_cpp::ToUpperCp); }
std::string AnsiLowerCase(const std::string& s) { return sysutils_cpp::MapUtf8(s, sysutils_cpp::ToLowerCp); }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string TrimLeft(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return s.substr(b);
}

std::string TrimRight(const std::string& s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(0, e);
}

int32_t Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

// An empty sub or an offset outside the text gives 0. The offset is where the search starts, but
// the result still counts from the start of s: "b" in "abcb" from 3 gives 4.
int32_t PosEx(std::string_view sub, std::string_view s, int32_t offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string Copy(std::string_view s, int32_t index, int32_t count) {
  // An index below 1 is moved to 1 without shortening count. A count past the end is clipped, so
  // "hello" from 4 for 10 gives "lo".
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return std::string();
  return std::string(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(std::string& s, int32_t index, int32_t count) {
  // Unlike Copy, an index below 1 changes nothing here.
  if (index < 1 || count <= 0 || static_cast<size_t>(index) > s.size()) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(std::string_view sub, std::string& s, int32_t index) {
  if (index < 1) index = 1;
  // An index past the end appends.
  size_t at = std::min(static_cast<size_t>(index - 1), s.size());
  s.insert(at, sub);
}

int32_t LastDelimiter(std::string_view delimiters, std::string_view s) {
  // delimiters is a set of single characters, not a substring: "/" in "a/b/c" gives 4.
  size_t p = s.find_last_of(delimiters);
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string StringOfChar(char c, int32_t count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string(); }

std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match at once without moving from forward, and the replace-all loop
  // would never end.
  if (oldPattern.empty()) return s;
  const bool ic = flags.Contains(rfIgnoreCase);
  const std::string hay = ic ? AnsiUpperCase(s) : s;
  const std::string needle = ic ? AnsiUpperCase(oldPattern) : oldPattern;
  // Case mapping of valid UTF-8 may change byte lengths (e.g. dotless i);
  // fall back to ASCII-only folding then, so positions stay aligned.
  const bool aligned = hay.size() == s.size() && needle.size() == oldPattern.size();
  const std::string& h = aligned ? hay : (ic ? UpperCase(s) : s);
  const std::string& n = aligned ? needle : (ic ? UpperCase(oldPattern) : oldPattern);
  std::string out;
  size_t from = 0;
  while (true) {
    size_t p = h.find(n, from);
    if (p == std::string::npos) break;
    // The search runs on the folded copy, but the output is cut from s, so text outside the
    // matches keeps its case. This needs equal byte positions in both.
    out.append(s, from, p - from);
    out += newPattern;
    // Continues behind the match in the source, so inserted text is never searched: replacing a
    // with aa ends normally.
    from = p + n.size();
    if (!flags.Contains(rfReplaceAll)) break;
  }
  out.append(s, from, std::string::npos);
  return out;
}

std::string QuotedStr(const std::string& s) { return AnsiQuotedStr(s, '\''); }

// Quotes inside are doubled: it's becomes 'it''s' with a single quote.
std::string AnsiQuotedStr(const std::string& s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += quote;
  }
  r += quote;
  return r;
}

// Undoes AnsiQuotedStr. Input that does not start with the quote or never closes it comes back
// unchanged, and text after the closing quote is dropped: 'a'b gives a.
std::string AnsiDequotedStr(const std::string& s, char quote) {
  if (s.size() < 2 || s.front() != quote) return s;
  std::string r;
  size_t i = 1;
  for (; i < s.size(); ++i) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        ++i;
      } else {
        // Leaves i on the closing quote; if the loop runs out instead, i reaches the size and the
        // test below knows the quote was missing.
        break;
      }
    } else {
      r += s[i];
    }
  }
  if (i >= s.size()) return s;  // no closing quote
  return r;
}

int CompareStr(const std::string& a, const std::string& b) {
  int c = a.compare(b);
  // Reduces the result to -1, 0 or 1, as the library promises only its sign.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(const std::string& a, const std::string& b) { return CompareStr(UpperCase(a), UpperCase(b)); }
// The size test is a valid shortcut because CompareText folds ASCII only, which keeps lengths.
bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

namespace sysutils_cpp {
// Compares by code point after optional folding; invalid bytes compare as
// their Windows-1252 characters.
int CompareCodePoints(const std::string& a, const std::string& b, bool fold) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la, lb;
    bool va, vb;
    char32_t ca = DecodeUtf8(a, i, la, va);
    char32_t cb = DecodeUtf8(b, j, lb, vb);
    if (fold) {
      // Folding goes to capitals, which also decides the order: '_' (0x5F) sorts after every ASCII
      // letter, though unfolded it comes before the small ones.
      ca = ToUpperCp(ca);
      cb = ToUpperCp(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    // Each side advances by its own length, since characters equal after folding can differ in
    // size, such as dotless i and I.
    i += la;
    j += lb;
  }
  // All shared characters were equal, so the longer string is the greater: "abc" follows "ab".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}
}  // namespace sysutils_cpp

int AnsiCompareStr(const std::string& a, const std::string& b) { return sysutils_cpp::CompareCodePoints(a, b, false); }
int AnsiCompareText(const std::string& a, const std::string& b) { return sysutils_cpp::CompareCodePoints(a, b, true); }
bool AnsiSameText(const std::string& a, const std::string& b) { return AnsiCompareText(a, b) == 0; }
bool AnsiSameStr(const std::string& a, const std::string& b) { return a == b; }

bool StartsText(const std::string& sub, const std::string& s) {
  // Cutting s by the byte length of sub is enough, since ASCII folding never changes lengths.
  return sub.size() <= s.size() && SameText(sub, s.substr(0, sub.size()));
}
bool EndsText(const std::string& sub, const std::string& s) {
  return sub.size() <= s.size() && SameText(sub, s.substr(s.size() - sub.size()));
}

// ---------------------------------------------------------------------------
// Code pages.

namespace sysutils_cpp {
// Characters 0x80..0xFF of each code page. Bytes a code page leaves
// undefined map to the C1 control with the same number, so that every byte
// survives a round trip.
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};
// Only 0x80 to 0x9F need a table; from 0xA0 up the byte equals the code point.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Any code page other than 1251 is treated as 1252.
char32_t ByteToCp(unsigned char b, int codePage) {
  if (b < 0x80) return b;
  if (codePage == 1251) return kCp1251[b - 0x80];
  if (b < 0xA0) return kCp1252High[b - 0x80];
  return b;
}

// Searches the forward mapping instead of keeping a reverse table, so both directions always
// agree. Gives -1 if no byte stands for cp.
int CpToByte(char32_t cp, int codePage) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int b = 0x80; b < 0x100; ++b)
    if (ByteToCp(static_cast<unsigned char>(b), codePage) == cp) return b;
  return -1;
}
}  // namespace sysutils_cpp

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) sysutils_cpp::AppendUtf8(out, sysutils_cpp::ByteToCp(static_cast<unsigned char>(c), codePage));
  return out;
}

std::string Utf8ToCodePage(std::string_view utf8, int codePage) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t len;
    bool valid;
    char32_t cp = sysutils_cpp::DecodeUtf8(utf8, i, len, valid);
    if (!valid) {
      // A byte that is not valid UTF-8 is passed on as it is.
      out += utf8[i];
    } else {
      int b = sysutils_cpp::CpToByte(cp, codePage);
      // A character missing from the code page becomes a question mark, so this direction can lose
      // text.
      out += b < 0 ? '?' : static_cast<char>(b);
    }
    i += len;
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) { return Utf8ToCodePage(utf8, 1252); }
std::string Cp1252ToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, 1252); }

// Stops at the first bad sequence; empty input counts as valid.
bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0, len = 0; i < bytes.size(); i += len) {
    bool valid = false;
    sysutils_cpp::DecodeUtf8(bytes, i, len, valid);
    if (!valid) return false;
  }
  return true;
}
std::string Utf8ToCp1251(std::string_view utf8) { return Utf8ToCodePage(utf8, 1251); }
std::string Cp1251ToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, 1251); }
