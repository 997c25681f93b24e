// The word table: storage, lookup, the built-in texts and the system language.
#include "imagelib/core/iewords.h"

#include <cstdlib>

#include "platform/rtl/SysUtils.h"

// Holds the dialog texts in one flat table and works out which column stands for the system
// language. The fill passes the built-in texts to IESetLanguageWord, whose first store sizes the
// table; IEGetLanguageWord finds entries through EntryIndex and Entry. For msSystem the column
// comes from IESystemLocaleId by way of IELanguageOfLocale, so IEReadSystemLanguage has to run
// first for the environment to count; until then the id means U.S. English.
std::vector<std::string> IEWordTable;
uint32_t IESystemLocaleId = 0x409;

namespace iewords_cpp {

// kWordTexts[column][word], column 0 being msEnglish.
#include "iewords_table.inc"

// The range check for both table access functions: IESetLanguageWord indexes the table with the
// result unchecked. The highest position, msUser with word 138, is 19 * 139 + 138 = 2779, the last
// of 2780 entries.
size_t EntryIndex(TMsgLanguage Language, uint8_t WordIndex) {
  if (WordIndex >= IEWordCount || Language < msSystem || Language > msUser) throw ERangeError(SRangeError);
  return size_t(Language) * IEWordCount + WordIndex;
}

// An index past the table gives an empty text, so lookups before the fill or after the release
// still return. The reference holds only until the table changes; IEGetLanguageWord returns a
// copy.
const std::string& Entry(size_t Index) {
  static const std::string empty;
  return Index < IEWordTable.size() ? IEWordTable[Index] : empty;
}

// Several codes may share one id: no, nb and nn all give 0x14.
struct LanguageCode {
  const char* Code;
  uint32_t Primary;
};

// Language codes (ISO 639) and the Windows primary language ids they stand for.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A},
    {"sr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D},
    {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39}, {"mt", 0x3A}, {"ga", 0x3C},
    {"ms", 0x3E}, {"kk", 0x3F}, {"ky", 0x40}, {"sw", 0x41}, {"uz", 0x43}, {"tt", 0x44}, {"bn", 0x45},
    {"pa", 0x46}, {"gu", 0x47}, {"ta", 0x49}, {"te", 0x4A}, {"kn", 0x4B}, {"ml", 0x4C}, {"mr", 0x4D},
    {"mn", 0x50}, {"cy", 0x52}, {"km", 0x53}, {"gl", 0x56}, {"am", 0x5E}, {"ne", 0x61}, {"ps", 0x63},
};

struct Territory {
  const char* Code;
  uint32_t Sub;
};

// The Chinese sub-languages by territory.
constexpr Territory kChinese[] = {{"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5}};

}  // namespace iewords_cpp

void IESetLanguageWord(TMsgLanguage Language, uint8_t WordIndex, const std::string& Text) {
  // The index comes first, so that a range error leaves even an empty table unsized.
  const size_t i = iewords_cpp::EntryIndex(Language, WordIndex);
  if (IEWordTable.empty()) IEWordTable.resize(size_t(IELanguageCount) * IEWordCount);
  IEWordTable[i] = Text;
}

std::string IEGetLanguageWord(uint8_t WordIndex, TMsgLanguage Language) {
  const size_t i = iewords_cpp::EntryIndex(Language, WordIndex);
  // The system language is resolved at each lookup, so a changed IESystemLocaleId takes effect at
  // once.
  if (Language == msSystem)
    return iewords_cpp::Entry(iewords_cpp::EntryIndex(IELanguageOfLocale(IESystemLocaleId), WordIndex));
  const std::string& text = iewords_cpp::Entry(i);
  if (!text.empty()) return text;
  return iewords_cpp::Entry(iewords_cpp::EntryIndex(msEnglish, WordIndex));
}

void IEFillWordTable(const TIEWordStore& Store) {
  // msSystem and msUser get no built-in texts; a msUser lookup gives the English word until a text
  // is stored there.
  for (int32_t column = msEnglish; column <= msDanish; ++column)
    for (int32_t word = 0; word < IEWordCount; ++word) {
      const char* text = iewords_cpp::kWordTexts[column - msEnglish][word];
      // Skipping an empty text leaves its entry as it was; after a first fill the lookup of Polish
      // word 123 therefore gives the English one.
      if (*text) Store(TMsgLanguage(column), uint8_t(word), text);
    }
}

void IEFillWordTable() { IEFillWordTable(IESetLanguageWord); }

void IEFreeWordTable() {
  // clear alone would keep the vector's memory. A later store sizes the table anew.
  IEWordTable.clear();
  IEWordTable.shrink_to_fit();
}

// "zh_TW.UTF-8" is cut to "zh_TW"; zh gives 0x04 and TW sub-language 1, so the result is (1 << 10)
// | 0x04 = 0x404. "pl_PL" gives 0x415. Codes are compared case-sensitively.
uint32_t IELocaleIdFromPosix(const std::string& Name) {
  // language[_territory][.codeset][@modifier]
  std::string name = Name.substr(0, Name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return 0;
  const size_t bar = name.find('_');
  const std::string language = name.substr(0, bar);
  const std::string territory = bar == std::string::npos ? std::string() : name.substr(bar + 1);
  uint32_t primary = 0;
  for (const auto& l : iewords_cpp::kLanguages)
    if (language == l.Code) primary = l.Primary;
  uint32_t sub = 1;
  if (primary == 0x04) {
    sub = territory.empty() ? 2 : 0;  // no territory: simplified; an unknown one: none
    for (const auto& t : iewords_cpp::kChinese)
      if (territory == t.Code) sub = t.Sub;
  }
  // Without this an unknown language would give 0x400, which IEReadSystemLanguage would keep
  // instead of falling back to 0x409.
  if (primary == 0) sub = 0;
  return (sub << 10) | primary;
}

void IEReadSystemLanguage() {
  const char* name = nullptr;
  // The first variable with a non-empty value decides, even when it names "C" or an unknown
  // language; the later ones are then not consulted.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      name = v;
      break;
    }
  }
  const uint32_t id = IELocaleIdFromPosix(name ? name : "");
  IESystemLocaleId = id ? id : 0x409;
}

// 0x415 splits into primary 0x15 and sub-language 1 and gives msPolish. A language without a
// column, such as Korean (0x12), gives English.
TMsgLanguage IELanguageOfLocale(uint32_t LocaleId) {
  if (LocaleId == 0) LocaleId = 0x409;
  const uint32_t primary = LocaleId & 0x3FF;
  const uint32_t sub = LocaleId >> 10;
  switch (primary) {
    case 0x04:
      // Only Taiwan (1) and China (2) select a Chinese column; Hong Kong, Singapore, Macau and an
      // unknown territory (0) read English.
      return sub == 1 ? msChineseTraditional : sub == 2 ? msChinese : msEnglish;
    case 0x05: return msCzech;
    case 0x06: return msDanish;
    case 0x07: return msGerman;
    case 0x08: return msGreek;
    case 0x0A: return msSpanish;
    case 0x0B: return msFinnish;
    case 0x0C: return msFrench;
    case 0x10: return msItalian;
    case 0x11: return msJapanese;
    case 0x13: return msDutch;
    case 0x15: return msPolish;
    case 0x16: return msPortuguese;
    case 0x19: return msRussian;
    case 0x1D: return msSwedish;
    case 0x29: return msFarsi;
    default: return msEnglish;
  }
}
