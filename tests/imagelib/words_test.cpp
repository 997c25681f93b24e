// The word table: lookup rules, the system language from the POSIX locale,
// and the built-in texts checked over the whole table.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/core/iewords.h"
#include "platform/rtl/SysUtils.h"

namespace words_test_cpp {

// Each test starts from the table as the start-up fills it and leaves it so.
class WordTable : public ::testing::Test {
 protected:
  void SetUp() override { Refill(); }
  void TearDown() override {
    Refill();
    // The locale id is a global that tests of this fixture overwrite. Without this line the last
    // id used, such as 0x0409, would carry over into whatever test runs next.
    IESystemLocaleId = savedLocale;
  }
  // The table is freed before it is filled because the fill stores nothing in the user column or
  // in Polish word 123. A text that a test had put there could otherwise survive into the next
  // test.
  static void Refill() {
    IEFreeWordTable();
    IEFillWordTable();
  }
  // GoogleTest builds a new fixture object for each test, so this initializer runs before the test
  // body and captures the id while it is still untouched.
  uint32_t savedLocale = IESystemLocaleId;
};

// Two lookup paths are compared. A named language falls back to English when its entry is empty,
// while msSystem picks a column from IESystemLocaleId and returns the entry as it is. Polish word
// 123 shows the difference: "Rate" when asked by language, an empty text when reached through
// locale 0x0415.
TEST_F(WordTable, LookupRules) {
  struct Case {
    const char* what;
    uint8_t word;
    TMsgLanguage language;
    uint32_t systemLocale;  // for msSystem
    const char* expected;
  };
  // Locales without a column of their own, such as Hungarian 0x040E, read the English one. The
  // three Chinese ids share their low byte 0x04, so the column has to depend on the whole id:
  // 0x0404 and 0x0804 have columns, 0x0C04 gets English.
  const Case cases[] = {
      {"Polish word 123 falls back to English", 123, msPolish, 0, "Rate"},
      {"Polish word 0", 0, msPolish, 0, "Podgląd"},
      {"unfilled user column gives English", 91, msUser, 0, "Print"},
      {"Hungarian system", 0, msSystem, 0x040E, "Preview"},
      {"Korean system", 4, msSystem, 0x0412, "Cancel"},
      {"Norwegian system", 0, msSystem, 0x0414, "Preview"},
      {"Turkish system", 0, msSystem, 0x041F, "Preview"},
      {"Chinese, Hong Kong", 0, msSystem, 0x0C04, "Preview"},
      {"Chinese, Taiwan", 0, msSystem, 0x0404, "預覽"},
      {"Chinese, PRC", 0, msSystem, 0x0804, "预览"},
      {"locale 0 stands for U.S. English", 4, msSystem, 0, "Cancel"},
      {"Polish system: word 123 empty, no fallback", 123, msSystem, 0x0415, ""},
      {"Polish system: word 0", 0, msSystem, 0x0415, "Podgląd"},
      {"Farsi system", 3, msSystem, 0x0429, "تأييد"},
  };
  for (const Case& c : cases) {
    // The id is read at lookup time, so it must be set before the call. Rows that name a language
    // carry 0 here.
    IESystemLocaleId = c.systemLocale;
    EXPECT_EQ(IEGetLanguageWord(c.word, c.language), c.expected) << c.what;
  }
}

TEST_F(WordTable, StoredTextsAndFallbacks) {
  IESetLanguageWord(msUser, 91, "Imprimer tout de suite");
  EXPECT_EQ(IEGetLanguageWord(91, msUser), "Imprimer tout de suite");
  // Word 92 was not stored, so it still falls back to English even though its neighbour 91 in the
  // same column now has a text.
  EXPECT_EQ(IEGetLanguageWord(92, msUser), "Margins");
  // An emptied translation falls back to English; an emptied English entry
  // empties the English lookup and every fallback to it, but not a translation.
  IESetLanguageWord(msGerman, 0, "");
  // This must run while English word 0 still holds "Preview". The same lookup returns an empty
  // text once the English entry is emptied below.
  EXPECT_EQ(IEGetLanguageWord(0, msGerman), "Preview");
  IESetLanguageWord(msEnglish, 0, "");
  EXPECT_EQ(IEGetLanguageWord(0, msEnglish), "");
  EXPECT_EQ(IEGetLanguageWord(0, msGerman), "");
  EXPECT_EQ(IEGetLanguageWord(0, msUser), "");
  EXPECT_EQ(IEGetLanguageWord(0, msItalian), "Anteprima");
  // msSystem reads its column as it stands: no fallback on that path.
  IESystemLocaleId = 0x0407;
  EXPECT_EQ(IEGetLanguageWord(0, msSystem), "");
  // msSystem never selects the user column.
  IESystemLocaleId = 0x0409;
  // User word 91 still holds the text stored at the top of this test, so getting "Print" shows
  // that the English column was read.
  EXPECT_EQ(IEGetLanguageWord(91, msSystem), "Print");
}

TEST_F(WordTable, OutOfRangeIndexesRaiseAndTouchNothing) {
  // This is a full copy of the vector, so the comparison after the throwing calls covers the whole
  // table, not just the entries they aimed at.
  const std::vector<std::string> before = IEWordTable;
  // Valid words run from 0 to 138, so 139 is the first one out of range. For languages the user
  // column is 19, which makes 20 the first value past the end.
  EXPECT_THROW(IEGetLanguageWord(139, msEnglish), ERangeError);
  EXPECT_THROW(IEGetLanguageWord(255, msDanish), ERangeError);
  EXPECT_THROW(IEGetLanguageWord(0, TMsgLanguage(20)), ERangeError);
  EXPECT_THROW(IEGetLanguageWord(0, TMsgLanguage(-1)), ERangeError);
  // Word 139 of Danish would be the user column's word 0; word 200 of the
  // user column lies outside the table.
  EXPECT_THROW(IESetLanguageWord(msDanish, 139, "x"), ERangeError);
  EXPECT_THROW(IESetLanguageWord(msUser, 200, "x"), ERangeError);
  EXPECT_THROW(IESetLanguageWord(TMsgLanguage(20), 0, "x"), ERangeError);
  EXPECT_EQ(IEWordTable, before);
  // The last entry of the last column is still in range.
  IESetLanguageWord(msUser, 138, "Kanäle");
  // The flat index here is 19 * 139 + 138 = 2779, which guards against a range check that is one
  // too strict.
  EXPECT_EQ(IEGetLanguageWord(138, msUser), "Kanäle");
}

// Encoding and modifier suffixes do not affect the id, and a bare language such as "da" is enough.
// The territory matters for Chinese, where each one listed has its own id. Unknown names and the C
// locale give 0, which selects English.
TEST(SystemLanguage, PosixLocaleChoosesTheColumn) {
  struct Case {
    const char* locale;
    uint32_t id;
    TMsgLanguage column;
  };
  const Case cases[] = {
      {"pl_PL.UTF-8", 0x0415, msPolish},
      {"zh_TW.UTF-8", 0x0404, msChineseTraditional},
      {"zh_CN", 0x0804, msChinese},
      {"zh_HK", 0x0C04, msEnglish},
      {"zh_SG.GBK", 0x1004, msEnglish},
      {"zh_MO", 0x1404, msEnglish},
      {"C", 0, msEnglish},
      {"C.UTF-8", 0, msEnglish},
      {"POSIX", 0, msEnglish},
      {"", 0, msEnglish},
      {"fa_IR", 0x0429, msFarsi},
      {"pt_BR", 0x0416, msPortuguese},
      {"de_AT@euro", 0x0407, msGerman},
      {"ja_JP.eucJP", 0x0411, msJapanese},
      {"nb_NO.UTF-8", 0x0414, msEnglish},
      {"da", 0x0406, msDanish},
      {"xx_YY", 0, msEnglish},
  };
  for (const Case& c : cases) {
    // Id and column are checked separately because English can be reached in two ways: nb_NO has a
    // real id, 0x0414, but no column, while xx_YY has no id at all.
    EXPECT_EQ(IELocaleIdFromPosix(c.locale), c.id) << c.locale;
    EXPECT_EQ(IELanguageOfLocale(IELocaleIdFromPosix(c.locale)), c.column) << c.locale;
  }
}

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
 public:
  // A null value unsets the variable, which differs from setting it to an empty string. The tests
  // below need both states.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, because the pointer from getenv may
    // no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The string literals used below
  // do.
  const char* name_;
  // An empty optional means the variable was not set at all, so the destructor removes it instead
  // of leaving it set to an empty string.
  std::optional<std::string> old_;
};

// The first variable that is set and not empty decides. Each block has its own scope so that the
// EnvVar destructors restore the environment before the next block starts.
TEST(SystemLanguage, ReadFromLcAllThenLcMessagesThenLang) {
  // This test does not use the WordTable fixture, so it restores the id itself. The checks are
  // EXPECT and not ASSERT, so a failed one does not return before the restoring line at the end.
  const uint32_t saved = IESystemLocaleId;
  {
    // Each block fixes all three variables, including those it wants absent, so the environment of
    // whoever runs the tests cannot change the result.
    EnvVar all("LC_ALL", nullptr), messages("LC_MESSAGES", "ru_RU.UTF-8"), lang("LANG", "de_DE.UTF-8");
    IEReadSystemLanguage();
    EXPECT_EQ(IESystemLocaleId, 0x0419u);
  }
  {
    EnvVar all("LC_ALL", "sv_SE"), messages("LC_MESSAGES", "ru_RU.UTF-8"), lang("LANG", "de_DE.UTF-8");
    IEReadSystemLanguage();
    EXPECT_EQ(IESystemLocaleId, 0x041Du);
  }
  {
    // LC_ALL is set but empty and must be passed over like an unset variable, which leaves LANG to
    // decide.
    EnvVar all("LC_ALL", ""), messages("LC_MESSAGES", nullptr), lang("LANG", "zh_TW.Big5");
    IEReadSystemLanguage();
    EXPECT_EQ(IESystemLocaleId, 0x0404u);
  }
  {
    // With nothing set the result is 0x0409, not the 0 that IELocaleIdFromPosix gives for an empty
    // name.
    EnvVar all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
    IEReadSystemLanguage();
    EXPECT_EQ(IESystemLocaleId, 0x0409u);
  }
  IESystemLocaleId = saved;
}

// ---------------------------------------------------------------------------
// The built-in texts

const char* const kEnglish[IEWordCount] = {
    "Preview", "Original", "Result", "OK", "Cancel", "Lock preview", "Copy Result to Original", "Contrast",
    "Brightness", "Hue", "Saturation", "Value", "Base color", "New color", "Luminosity", "Red", "Green", "Blue",
    "Filter values", "Presets", "Divisor", "Load", "Save", "Equalization", "Threshold", "Equalize", "Histogram",
    "Gray", "Light", "Left", "Top", "Width", "Height", "Color", "Original image quantity", "Lens", "Refraction",
    "Parameters Preview", "Quality", "DCT method", "Smoothing factor", "Gray scale", "Optimal Huffman",
    "Original size", "Compressed size", "Advanced", "Progressive", "Compression", "Image index", "Photometric",
    "Scanned document info", "Name", "Description", "Page name", "Page number", "of", "Horiz. Position (inch)",
    "Vert. Position (inch)", "Colors", "Transparent", "Transparent color", "Interlaced", "Background",
    "Horiz. Position", "Vert. Position", "Delay time", "Filter", "Wave", "Amplitude", "Wave length", "Phase",
    "Reflective", "User filter", "Morphing filters", "Window size", "Maximum", "Minimum", "Opening", "Closing",
    "Rotate", "Flip", "Horizontal", "Vertical", "Frequency domain image", "Select the region to clean", "Clear",
    "Reset", "Animate", "Load filter", "Save filter", "Bump map", "Print", "Margins", "inches", "Right", "Bottom",
    "Position", "Size", "Normal", "Fit to page", "Stretch to page", "Specified size", "Gamma correction", "Value",
    "Print Setup", "Left Margin", "Top Margin", "Right Margin", "Bottom Margin", "Location/size", "Top Left",
    "Top Center", "Top Right", "Center Left", "Center", "Center Right", "Bottom Left", "Bottom Center",
    "Bottom Right", "Close", "Apply", "Measure Units", "Units", "Rate", "All graphics", "Video for Windows", "File",
    "Mem", "Automatically updates your preview with the changes you have selected", "Print All", "Print Selected",
    "Common Graphic Files", "All Files", "HSV", "HSL", "RGB", "FFT", "Sharpen", "Channels"};

// Reads the stored entry directly, without the English fallback of IEGetLanguageWord, so gaps stay
// visible. Columns lie one after another: German word 4 is at 3 * 139 + 4 = 421. The word must
// stay below IEWordCount, since at() only catches indexes past the whole table and a larger word
// would read the next column.
std::string At(TMsgLanguage language, int word) { return IEWordTable.at(size_t(language) * IEWordCount + word); }

struct ColumnFacts {
  TMsgLanguage language;
  const char* codePage;  // glibc iconv name
  int englishEntries;    // entries equal to the English text
};

// One row for each translated column; English, system and user are left out. Translating an entry
// that was still English, or the reverse, changes that column's count here. Dutch is held to plain
// ASCII, so an accented letter in it fails the code page test.
const ColumnFacts kColumns[] = {
    {msItalian, "CP1252", 10},    {msGerman, "CP1252", 18},  {msSpanish, "CP1252", 20},
    {msFrench, "CP1252", 24},     {msPortuguese, "CP1252", 22}, {msGreek, "CP1253", 22},
    {msRussian, "CP1251", 15},    {msDutch, "ASCII", 24},    {msSwedish, "CP1252", 27},
    {msPolish, "CP1250", 17},     {msJapanese, "CP932", 16}, {msCzech, "CP1250", 13},
    {msFinnish, "CP1252", 11},    {msFarsi, "CP1256", 1},    {msChinese, "CP936", 8},
    {msChineseTraditional, "CP936", 8}, {msDanish, "CP1252", 32},
};

// Converts through glibc's iconv; nullopt when a character has no place in
// the target code page.
std::optional<std::string> Convert(const std::string& text, const char* from, const char* to) {
  // iconv_open takes the target first and the source second, the reverse of this function's
  // parameters.
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) {
    // A missing converter is reported as a failure of its own. Returning only nullopt would make
    // it look like a refused character, and the tests that expect a refusal would pass for the
    // wrong reason.
    ADD_FAILURE() << "iconv has no conversion " << from << " -> " << to;
    return std::nullopt;
  }
  // iconv takes non-const pointers and advances them, so it works on a copy of the text. The
  // output buffer is sized generously because a one-byte character can grow to several bytes in
  // UTF-8, and the extra 16 keep it non-empty for an empty text.
  std::string in = text, out(text.size() * 4 + 16, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1) || r > 0) return std::nullopt;  // failed, or replaced characters
  // After the call ol holds the unused bytes. "Kanäle" is 7 bytes in UTF-8, so the buffer has 44;
  // CP1252 needs 6, ol ends at 38 and the result is cut to 6.
  out.resize(out.size() - ol);
  return out;
}

TEST_F(WordTable, FillStoresColumnByColumnWordByWord) {
  struct Store {
    TMsgLanguage language;
    uint8_t word;
  };
  std::vector<Store> stores;
  // The callback records each store in the order it is made, which the finished table could not
  // show.
  IEFillWordTable([&](TMsgLanguage l, uint8_t w, const std::string&) { stores.push_back({l, w}); });
  // 18 columns of 139 words make 2502, less the one Polish gap. This is an ASSERT because the loop
  // below indexes stores up to that count.
  ASSERT_EQ(stores.size(), 2501u);
  size_t k = 0;
  for (int l = msEnglish; l <= msDanish; ++l)
    for (int w = 0; w < IEWordCount; ++w) {
      // k does not advance here, so the store after Polish word 122 is expected to be word 124.
      if (l == msPolish && w == 123) continue;
      ASSERT_EQ(stores[k].language, l) << "store " << k;
      ASSERT_EQ(stores[k].word, w) << "store " << k;
      ++k;
    }
  // The start-up filled exactly these columns: system and user stay empty.
  for (int w = 0; w < IEWordCount; ++w) {
    EXPECT_EQ(At(msSystem, w), "");
    EXPECT_EQ(At(msUser, w), "");
  }
}

TEST_F(WordTable, EnglishColumnAndEveryColumnsEnglishCount) {
  for (int w = 0; w < IEWordCount; ++w) EXPECT_EQ(At(msEnglish, w), kEnglish[w]) << "word " << w;
  for (const ColumnFacts& c : kColumns) {
    int same = 0;
    // Each comparison adds 0 or 1. The empty Polish word 123 does not count as equal to "Rate".
    for (int w = 0; w < IEWordCount; ++w) same += At(c.language, w) == kEnglish[w];
    EXPECT_EQ(same, c.englishEntries) << "column " << int(c.language);
  }
  // Comparing two truth values checks both directions: Polish word 123 must be empty, and no other
  // entry from English to Danish may be.
  for (int l = msEnglish; l <= msDanish; ++l)
    for (int w = 0; w < IEWordCount; ++w)
      EXPECT_EQ(At(TMsgLanguage(l), w).empty(), l == msPolish && w == 123) << "column " << l << " word " << w;
}

TEST_F(WordTable, EveryTextConvertsLosslesslyToItsCodePage) {
  for (const ColumnFacts& c : kColumns)
    for (int w = 0; w < IEWordCount; ++w) {
      const std::string text = At(c.language, w);
      const auto bytes = Convert(text, "UTF-8", c.codePage);
      // ASSERT stops the test here because the next line dereferences the optional.
      ASSERT_TRUE(bytes.has_value()) << "column " << int(c.language) << " word " << w << ": " << text;
      // Converting back catches a character that was accepted but mapped to something else. A
      // failed return conversion gives nullopt, which does not equal the text either.
      EXPECT_EQ(Convert(*bytes, c.codePage, "UTF-8"), text) << "column " << int(c.language) << " word " << w;
    }
  // The check bites: a character outside the page is refused.
  EXPECT_FALSE(Convert("Ελληνικά", "UTF-8", "CP1252").has_value());
  EXPECT_FALSE(Convert("پیش", "UTF-8", "CP1256").has_value());  // Persian yeh is not in 1256
}

TEST_F(WordTable, GivenRowsAndRepeats) {
  struct Row {
    int word;
    const char* italian;
    const char* german;
    const char* russian;
    const char* japanese;
  };
  // Entries that are still English in a translated column, such as Russian word 99, are pinned as
  // they stand, so translating one means changing its row.
  const Row rows[] = {
      {0, "Anteprima", "Vorschau", "Просмотр", "プレビュー"},
      {4, "Annulla", "Abbrechen", "Отмена", "キャンセル"},
      {37, "Anteprima parametri", "Parameter-Vorschau", "Настройка параметров", "プレビュー"},
      {91, "Stampa", "Drucken", "Печать", "印刷"},
      {99, "Adatta alla pagina", "An Seite anpassen", "Fit to page", "用紙に合わせる"},
      {123, "Qualità", "Rate", "Степень", "レート"},
      {138, "Canali", "Channels", "Channels", "Channels"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(At(msItalian, r.word), r.italian) << r.word;
    EXPECT_EQ(At(msGerman, r.word), r.german) << r.word;
    EXPECT_EQ(At(msRussian, r.word), r.russian) << r.word;
    EXPECT_EQ(At(msJapanese, r.word), r.japanese) << r.word;
  }
  // Words 11 and 103 are both "Value" in English but have different translations, so a word must
  // be identified by its index and not by its English text.
  EXPECT_EQ(At(msItalian, 11), "Brillantezza");
  EXPECT_EQ(At(msItalian, 103), "Valore");
  EXPECT_EQ(At(msGerman, 11), "Helligkeitswert");
  EXPECT_EQ(At(msGerman, 103), "Wert");
  EXPECT_EQ(At(msJapanese, 37), At(msJapanese, 0));
  EXPECT_EQ(At(msCzech, 37), At(msCzech, 0));
  EXPECT_EQ(At(msCzech, 0), "Náhled");
  // Word 128 is a full sentence in English, yet these four columns hold the same text there as for
  // word 5.
  for (TMsgLanguage l : {msGerman, msSpanish, msFrench, msDutch}) EXPECT_EQ(At(l, 128), At(l, 5)) << int(l);
  EXPECT_EQ(At(msSpanish, 128), "Bloquear Vista Previa");
  EXPECT_EQ(At(msSpanish, 3), "Aceptar");
  EXPECT_EQ(At(msFrench, 3), "Ok");
  EXPECT_EQ(At(msFarsi, 113), "Center Left");
  for (int l = msItalian; l <= msDanish; ++l) {
    // French counts as translated because its "Ok" differs from "OK" in case and the comparison is
    // exact.
    const bool okTranslated = l == msSpanish || l == msFrench || l == msGreek || l == msFarsi || l == msChinese ||
                              l == msChineseTraditional;
    EXPECT_EQ(At(TMsgLanguage(l), 3) == "OK", !okTranslated) << l;
    // Words 133 to 136 are HSV, HSL, RGB and FFT. Both sides are truth values, so Farsi must
    // differ from English in all four and every other column must match.
    for (int w = 133; w <= 136; ++w) EXPECT_EQ(At(TMsgLanguage(l), w) == kEnglish[w], l != msFarsi) << l << " " << w;
    EXPECT_EQ(At(TMsgLanguage(l), 137) == "Sharpen", l != msFarsi && l != msDanish) << l;
    EXPECT_EQ(At(TMsgLanguage(l), 138) == "Channels", l != msItalian && l != msFarsi && l != msDanish) << l;
  }
}

TEST_F(WordTable, TheTwoChineseColumnsShareSixtySixTexts) {
  int same = 0;
  // Texts are compared at the same index only. Word 4 is one of the 66 matches and word 0 is not,
  // as the checks below confirm.
  for (int w = 0; w < IEWordCount; ++w) same += At(msChinese, w) == At(msChineseTraditional, w);
  EXPECT_EQ(same, 66);
  EXPECT_EQ(At(msChinese, 4), At(msChineseTraditional, 4));
  EXPECT_NE(At(msChinese, 0), At(msChineseTraditional, 0));
}

}  // namespace words_test_cpp
