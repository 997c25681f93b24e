#pragma once
// The image library's word table: the captions of its dialogs, 139 words in
// 18 languages. Each language is a column; a component's MsgLanguage picks
// the column its dialogs show. Texts are UTF-8; every column's texts are
// representable in the language's 8-bit Windows code page.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TMsgLanguage : int32_t {
  msSystem,
  msEnglish,
  msItalian,
  msGerman,
  msSpanish,
  msFrench,
  msPortuguese,
  msGreek,
  msRussian,
  msDutch,
  msSwedish,
  msPolish,
  msJapanese,
  msCzech,
  msFinnish,
  msFarsi,
  msChinese,
  msChineseTraditional,
  msDanish,
  msUser
};

inline constexpr int32_t IEWordCount = 139;
inline constexpr int32_t IELanguageCount = 20;

// The table: IELanguageCount columns of IEWordCount entries, column after
// column (language L, word W is entry L * IEWordCount + W). Empty until the
// library's start-up fills it; released at shut-down.
extern std::vector<std::string> IEWordTable;

// Stores Text as the entry of Language and WordIndex. A word index above 138
// or a language outside the enumeration raises ERangeError and stores nothing.
void IESetLanguageWord(TMsgLanguage Language, uint8_t WordIndex, const std::string& Text);

// The text of a word in a language. An explicit language whose entry is empty
// gives the English entry. msSystem uses the column of the system language
// as it stands, empty or not. Range as for IESetLanguageWord.
std::string IEGetLanguageWord(uint8_t WordIndex, TMsgLanguage Language);

// Fills the columns msEnglish to msDanish from the built-in texts, column by
// column and word by word, one IESetLanguageWord per non-empty text (2501:
// Polish word 123 has none). Called once by the library's start-up.
void IEFillWordTable();
// The same stores handed to Store in the same order (what the fill does).
using TIEWordStore = std::function<void(TMsgLanguage Language, uint8_t WordIndex, const std::string& Text)>;
void IEFillWordTable(const TIEWordStore& Store);
// Releases the table (library shut-down).
void IEFreeWordTable();

// The system language as a Windows locale id: primary language in the low 10
// bits, sub-language from bit 10. Read once at start-up by
// IEReadSystemLanguage; tests may set it.
extern uint32_t IESystemLocaleId;

// The locale id of a POSIX locale name ("pl_PL.UTF-8", "zh_TW", "de_AT@euro"):
// the language code gives the primary id, the territory the Chinese
// sub-language (TW 1, CN 2, HK 3, SG 4, MO 5); other languages get
// sub-language 1. "C", "POSIX" and an empty name give 0; an unknown language
// gives primary id 0 (no language).
uint32_t IELocaleIdFromPosix(const std::string& Name);

// Sets IESystemLocaleId from the environment's message locale (LC_ALL, else
// LC_MESSAGES, else LANG); locale 0 stands for 0x409 (U.S. English).
void IEReadSystemLanguage();

// The column that msSystem reads for a locale id.
TMsgLanguage IELanguageOfLocale(uint32_t LocaleId);
