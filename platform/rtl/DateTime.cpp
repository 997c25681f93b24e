// Dates and times as day counts since 30 December 1899.
#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "platform/rtl/SysUtils.h"

namespace datetime_cpp {
// Converts between calendar fields and a TDateTime double, whose whole part counts days and whose
// fraction is the time of day, and turns such values into text and packed 32-bit file stamps.
// Decoding goes through Split, which rounds to whole milliseconds, so a date and a time read from
// one value agree even when rounding carries into the next day. The Try forms return false for bad
// fields and leave the result as it was, while EncodeDate and EncodeTime throw. FormatInto writes
// the text, calling itself for formats held in the global FormatSettings.
const int kDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                          {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Days from 1 January 0001 to 30 December 1899.
constexpr int64_t kDateDelta = 693594;

// Splits dt into a day number and milliseconds of the day (the time part
// of a negative date counts forward from its midnight too).
void Split(TDateTime dt, int64_t& day, int64_t& ms) {
  double whole = std::trunc(dt);
  // The fraction loses its sign, so -1.25 gives day -1 and 21600000 ms, which is 06:00.
  double frac = std::fabs(dt - whole);
  day = static_cast<int64_t>(whole);
  ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
  // Rounding can reach a full day: 1.9999999999 rounds to 86400000 ms and becomes day 2 at 0 ms.
  // DecodeTime relies on ms staying below 86400000.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += dt < 0 ? -1 : 1;
  }
}

TDateTime FromLocal(const struct tm& t, int msec) {
  // Both start at zero because the results of the Try calls are ignored; a rejected part then
  // counts as zero. A leap second (60) is read as 59, the most TryEncodeTime takes.
  TDateTime d = 0, tm = 0;
  TryEncodeDate(static_cast<Word>(t.tm_year + 1900), static_cast<Word>(t.tm_mon + 1), static_cast<Word>(t.tm_mday), d);
  TryEncodeTime(static_cast<Word>(t.tm_hour), static_cast<Word>(t.tm_min), static_cast<Word>(std::min(t.tm_sec, 59)),
                static_cast<Word>(msec), tm);
  return d + tm;
}
}  // namespace datetime_cpp

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  // Slot 0 of each row is a filler, so months 1 to 12 index the table directly.
  const int* days = datetime_cpp::kDays[IsLeapYear(year) ? 1 : 0];
  if (day < 1 || day > days[month]) return false;
  int64_t d = day;
  for (int m = 1; m < month; ++m) d += days[m];
  int64_t y = year - 1;
  // Whole years with their leap days, shifted to the 1899 base. For 1 January 1900 this is 1 +
  // 693595 - 693594 = 2.
  d += y * 365 + y / 4 - y / 100 + y / 400 - datetime_cpp::kDateDelta;
  date = static_cast<double>(d);
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(SDateEncodeError);
  return d;
}

void DecodeDate(TDateTime date, Word& year, Word& month, Word& day) {
  int64_t dayNum, ms;
  datetime_cpp::Split(date, dayNum, ms);
  int64_t t = dayNum + datetime_cpp::kDateDelta - 1;  // days since 0001-01-01
  // 3652058 is 31 December 9999. Values outside the years 1 to 9999 come back as 0/0/0, not as an
  // exception.
  if (t < 0 || t > 3652058) {
    year = month = day = 0;
    return;
  }
  // 400-, 100-, 4- and 1-year cycles.
  int64_t y = 1;
  y += (t / 146097) * 400;
  t %= 146097;
  int64_t c = t / 36524;
  // The last day of a 400-year cycle lies past four centuries of 36524 days: 146096 / 36524 is 4.
  // Without the cap, 31 December 2000 would come out as 1 January 2001.
  if (c == 4) c = 3;
  y += c * 100;
  t -= c * 36524;
  y += (t / 1461) * 4;
  t %= 1461;
  int64_t k = t / 365;
  // The same for the last day of a leap year, where 1460 / 365 is 4.
  if (k == 4) k = 3;
  y += k;
  t -= k * 365;
  const int* days = datetime_cpp::kDays[IsLeapYear(static_cast<Word>(y)) ? 1 : 0];
  int m = 1;
  while (t >= days[m]) {
    t -= days[m];
    ++m;
  }
  year = static_cast<Word>(y);
  month = static_cast<Word>(m);
  day = static_cast<Word>(t + 1);
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  // 18:00 gives 64800000 / 86400000 = 0.75.
  time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(STimeEncodeError);
  return t;
}

void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec) {
  int64_t day, ms;
  datetime_cpp::Split(time, day, ms);
  hour = static_cast<Word>(ms / 3600000);
  min = static_cast<Word>(ms / 60000 % 60);
  sec = static_cast<Word>(ms / 1000 % 60);
  msec = static_cast<Word>(ms % 1000);
}

int DayOfWeek(TDateTime date) {
  int64_t day, ms;
  datetime_cpp::Split(date, day, ms);
  // Day 1 (31 December 1899) was a Sunday.
  int64_t r = (day - 1) % 7;
  // The remainder keeps the sign of day - 1, so day 0 gives -1, which becomes 6 and is returned as
  // 7, Saturday.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

TDateTime Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm t;
  time_t s = tv.tv_sec;
  localtime_r(&s, &t);
  // Microseconds are cut, not rounded, so msec never reaches the 1000 that TryEncodeTime rejects.
  return datetime_cpp::FromLocal(t, static_cast<int>(tv.tv_usec / 1000));
}

TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() {
  TDateTime n = Now();
  return n - std::trunc(n);
}

namespace datetime_cpp {
std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Folds only the text of f, so word must be given in lower case.
bool StartsWithNoCase(const std::string& f, size_t i, const char* word) {
  for (size_t k = 0; word[k]; ++k) {
    if (i + k >= f.size()) return false;
    char a = f[i + k], b = word[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != b) return false;
  }
  return true;
}

void FormatInto(std::string& out, const std::string& f, TDateTime dt, int depth) {
  // The c, t and long d items expand strings from FormatSettings, which may contain such items
  // themselves. The limit ends a format that refers to itself; past it nothing is written.
  if (depth > 2) return;
  Word y, mo, d, h, mi, s, ms;
  DecodeDate(dt, y, mo, d);
  DecodeTime(dt, h, mi, s, ms);
  // Twelve-hour clock when the format has an am/pm marker.
  bool twelve = false;
  {
    char q = 0;
    for (size_t i = 0; i < f.size(); ++i) {
      // Quoted text is skipped, so a literal holding "am/pm" does not switch the clock.
      if (q) { if (f[i] == q) q = 0; continue; }
      if (f[i] == '"' || f[i] == '\'') { q = f[i]; continue; }
      if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") || StartsWithNoCase(f, i, "ampm"))
        twelve = true;
    }
  }
  bool lastWasHour = false;
  const TFormatSettings& fs = FormatSettings;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    size_t run = 1;
    while (i + run < f.size() && ((f[i + run] | 0x20) == lc) && lc >= 'a' && lc <= 'z') ++run;
    bool hour = false;
    if (c == '"' || c == '\'') {
      size_t j = f.find(c, i + 1);
      // A missing closing quote makes the rest of the format literal. The continue below, like
      // those of the am/pm branches, passes over the lastWasHour update, so the mm in h"x"mm still
      // means minutes.
      if (j == std::string::npos) j = f.size();
      out.append(f, i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    if (StartsWithNoCase(f, i, "am/pm")) {
      out += h < 12 ? (c == 'A' ? "AM" : "am") : (c == 'A' ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(f, i, "a/p")) {
      out += h < 12 ? (c == 'A' ? "A" : "a") : (c == 'A' ? "P" : "p");
      i += 3;
      continue;
    }
    if (StartsWithNoCase(f, i, "ampm")) {
      out += h < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    switch (lc) {
      case 'c':
        FormatInto(out, fs.ShortDateFormat, dt, depth + 1);
        if (dt - std::trunc(dt) != 0) {
          out += ' ';
          FormatInto(out, fs.LongTimeFormat, dt, depth + 1);
        }
        // Only one letter is consumed, so a second c is expanded again.
        run = 1;
        break;
      case 'd':
        if (run == 1) out += std::to_string(d);
        else if (run == 2) out += Pad(d, 2);
        else if (run == 3) out += fs.ShortDayNames[DayOfWeek(dt) - 1];
        else if (run == 4) out += fs.LongDayNames[DayOfWeek(dt) - 1];
        else if (run == 5) FormatInto(out, fs.ShortDateFormat, dt, depth + 1);
        else { run = 6; FormatInto(out, fs.LongDateFormat, dt, depth + 1); }
        break;
      case 'm':
        // In hh:mm the colon keeps lastWasHour, so mm prints minutes. That m then clears the flag,
        // and a later mm is the month again.
        if (lastWasHour && run <= 2) {
          out += run == 1 ? std::to_string(mi) : Pad(mi, 2);
        } else if (run == 1) out += std::to_string(mo);
        else if (run == 2) out += Pad(mo, 2);
        else if (run == 3) out += fs.ShortMonthNames[mo - 1];
        else { run = 4; out += fs.LongMonthNames[mo - 1]; }
        break;
      case 'y':
        if (run <= 2) out += Pad(y % 100, 2);
        else out += Pad(y, 4);
        break;
      case 'h': {
        int hh = h;
        if (twelve) {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          hh = h % 12;
          if (hh == 0) hh = 12;
        }
        out += run == 1 ? std::to_string(hh) : Pad(hh, 2);
        if (run > 2) run = 2;
        hour = true;
        break;
      }
      case 'n':
        out += run == 1 ? std::to_string(mi) : Pad(mi, 2);
        if (run > 2) run = 2;
        break;
      case 's':
        out += run == 1 ? std::to_string(s) : Pad(s, 2);
        if (run > 2) run = 2;
        break;
      case 'z':
        // 7 ms is written as 7 for z and zz, but as 007 for zzz.
        out += run < 3 ? std::to_string(ms) : Pad(ms, 3);
        if (run > 3) run = 3;
        break;
      case 't':
        if (run == 1) FormatInto(out, fs.ShortTimeFormat, dt, depth + 1);
        else { run = 2; FormatInto(out, fs.LongTimeFormat, dt, depth + 1); }
        break;
      case '/':
        out += fs.DateSeparator;
        break;
      case ':':
        out += fs.TimeSeparator;
        break;
      default:
        // Unknown letters are copied as a whole run with their case kept.
        out.append(f, i, run);
        break;
    }
    // Anything but a separator ends the "minutes after hours" rule.
    if (hour) lastWasHour = true;
    else if (lc != ':' && lc != ' ') lastWasHour = false;
    // Where a case shortened run, the letters left over are read as a new item.
    i += run;
  }
}
}  // namespace datetime_cpp

std::string FormatDateTime(const std::string& format, TDateTime dt) {
  std::string out;
  datetime_cpp::FormatInto(out, format.empty() ? std::string("c") : format, dt, 0);
  return out;
}

std::string DateToStr(TDateTime date) { return FormatDateTime(FormatSettings.ShortDateFormat, date); }
std::string TimeToStr(TDateTime time) { return FormatDateTime(FormatSettings.LongTimeFormat, time); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

TDateTime FileDateToDateTime(int32_t fileDate) {
  uint32_t v = static_cast<uint32_t>(fileDate);
  // High word: years since 1980 from bit 9, month from bit 5, then the day. Low word: hour from
  // bit 11, minute from bit 5, then the seconds halved. A stamp of 0 has month 0 and therefore
  // throws.
  uint32_t date = v >> 16, tim = v & 0xFFFF;
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(static_cast<Word>((date >> 9) + 1980), static_cast<Word>((date >> 5) & 15),
                     static_cast<Word>(date & 31), d) ||
      !TryEncodeTime(static_cast<Word>(tim >> 11), static_cast<Word>((tim >> 5) & 63),
                     static_cast<Word>((tim & 31) * 2), 0, t))
    throw EConvertError(SDateEncodeError);
  return d + t;
}

int32_t DateTimeToFileDate(TDateTime dt) {
  Word y, mo, d, h, mi, s, ms;
  DecodeDate(dt, y, mo, d);
  // The year field has seven bits, hence 1980 to 2107. Other years give 0, as does the 0/0/0 of a
  // date DecodeDate could not split.
  if (y < 1980 || y > 2107) return 0;
  DecodeTime(dt, h, mi, s, ms);
  uint32_t date = (static_cast<uint32_t>(y - 1980) << 9) | (static_cast<uint32_t>(mo) << 5) | d;
  // Odd seconds are lost: 13 is stored as 6 and reads back as 12.
  uint32_t tim = (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) | (s / 2u);
  // From 2044 on the year sets the top bit and the result is negative, so only 0 means failure.
  return static_cast<int32_t>((date << 16) | tim);
}
