#pragma once
// Exceptions, strings and conversions, Format, files and paths, date and time.
// Strings are UTF-8 std::string; positions passed to the 1-based helpers
// (Pos, Copy, Delete, Insert) count bytes from 1 as the framework does.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Types.h"

// ---------------------------------------------------------------------------
// Exceptions. Every failure the system reports is an Exception (or a class
// derived from it) carrying a message a person can read.

class Exception : public std::exception {
 public:
  std::string Message;
  explicit Exception(std::string msg) : Message(std::move(msg)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const { return "Exception"; }
};

#define VELMORA_DECLARE_EXCEPTION(Name, Base)                         \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const override { return #Name; }          \
  };

VELMORA_DECLARE_EXCEPTION(EAbort, Exception)  // silent: the default handler shows nothing
VELMORA_DECLARE_EXCEPTION(EConvertError, Exception)
VELMORA_DECLARE_EXCEPTION(EInOutError, Exception)
VELMORA_DECLARE_EXCEPTION(EStreamError, Exception)
VELMORA_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
VELMORA_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
VELMORA_DECLARE_EXCEPTION(EReadError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EWriteError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EListError, Exception)
VELMORA_DECLARE_EXCEPTION(EBitsError, Exception)
VELMORA_DECLARE_EXCEPTION(EStringListError, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
VELMORA_DECLARE_EXCEPTION(EOutOfResources, Exception)
VELMORA_DECLARE_EXCEPTION(EOutOfMemory, Exception)
VELMORA_DECLARE_EXCEPTION(EAssertionFailed, Exception)
VELMORA_DECLARE_EXCEPTION(EMathError, Exception)
VELMORA_DECLARE_EXCEPTION(EZeroDivide, EMathError)
VELMORA_DECLARE_EXCEPTION(EInvalidOp, EMathError)
VELMORA_DECLARE_EXCEPTION(EOverflow, EMathError)
VELMORA_DECLARE_EXCEPTION(EIntError, Exception)
VELMORA_DECLARE_EXCEPTION(EDivByZero, EIntError)
VELMORA_DECLARE_EXCEPTION(EInvalidPointer, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidCast, Exception)
VELMORA_DECLARE_EXCEPTION(ERangeError, Exception)
VELMORA_DECLARE_EXCEPTION(EComponentError, Exception)
VELMORA_DECLARE_EXCEPTION(EThread, Exception)
VELMORA_DECLARE_EXCEPTION(EOSError, Exception)

// The framework's standard messages (format strings for Format).
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* SListCountError = "List count out of bounds (%d)";
inline constexpr const char* SBitsIndexError = "Bits index out of range";
inline constexpr const char* SDuplicateItem = "List does not allow duplicates ($0%x)";
inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SSortedListError = "Operation not allowed on sorted list";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SInvalidFormat = "Format '%s' invalid or incompatible with argument";
inline constexpr const char* SArgumentMissing = "No argument for format '%s'";
inline constexpr const char* SDateEncodeError = "Invalid argument to date encode";
inline constexpr const char* STimeEncodeError = "Invalid argument to time encode";
inline constexpr const char* SInvalidDate = "'%s' is not a valid date";
inline constexpr const char* SDuplicateName = "A component named %s already exists";
inline constexpr const char* SInvalidName = "''%s'' is not a valid component name";
inline constexpr const char* SOperationAborted = "Operation aborted";
inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SOverflow = "Floating point overflow";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SInvalidPointer = "Invalid pointer operation";
inline constexpr const char* SAssertionFailed = "Assertion failed";
inline constexpr const char* SThreadError = "Thread Error: %s (%d)";
inline constexpr const char* SCannotCreateDir = "Unable to create directory";

// Raises the silent EAbort.
[[noreturn]] void Abort();
// Raises EAssertionFailed ("Assertion failed" or the given message) when cond is false.
void Assert(bool cond, const std::string& msg = std::string());
// The operating system's text for an errno value.
std::string SysErrorMessage(int errorCode);
// Raises EOSError with the text of errno (or the given code).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errorCode);

template <typename T>
inline void FreeAndNil(T*& p) {
  T* tmp = p;
  p = nullptr;
  delete tmp;
}

// ---------------------------------------------------------------------------
// Format. Arguments are passed as a braced list, as the framework passes an
// open array: Format("%d x %d", {w, h}). Directives: d u e f g n m p s x with
// index ("%1:s"), '-' (left justify), width and precision, each of which may
// be '*' (taken from the argument list); "%%" is a literal percent sign.
// A mismatched or missing argument raises EConvertError.

// An argument keeps a view of its text: strings must outlive the call (a
// temporary in the braced list does).
struct TVarRec {
  enum Kind { vtInteger, vtUnsigned, vtFloat, vtString, vtPointer, vtChar };
  Kind VType = vtInteger;
  int64_t I = 0;
  uint64_t U = 0;
  double F = 0;
  std::string_view S;
  const void* P = nullptr;
  char C = 0;

  TVarRec(int v) : VType(vtInteger), I(v) {}
  TVarRec(long v) : VType(vtInteger), I(v) {}
  TVarRec(long long v) : VType(vtInteger), I(v) {}
  TVarRec(short v) : VType(vtInteger), I(v) {}
  TVarRec(signed char v) : VType(vtInteger), I(v) {}
  TVarRec(unsigned char v) : VType(vtInteger), I(v) {}
  TVarRec(unsigned short v) : VType(vtInteger), I(v) {}
  TVarRec(bool v) : VType(vtInteger), I(v ? 1 : 0) {}
  TVarRec(unsigned v) : VType(vtUnsigned), U(v) {}
  TVarRec(unsigned long v) : VType(vtUnsigned), U(v) {}
  TVarRec(unsigned long long v) : VType(vtUnsigned), U(v) {}
  TVarRec(double v) : VType(vtFloat), F(v) {}
  TVarRec(float v) : VType(vtFloat), F(v) {}
  TVarRec(long double v) : VType(vtFloat), F(static_cast<double>(v)) {}
  TVarRec(char v) : VType(vtChar), C(v) {}
  TVarRec(const char* v) : VType(vtString), S(v ? v : "") {}
  TVarRec(const std::string& v) : VType(vtString), S(v) {}
  TVarRec(std::string_view v) : VType(vtString), S(v) {}
  TVarRec(const void* v) : VType(vtPointer), P(v) {}
};

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args);
std::string Format(std::string_view fmt, const std::vector<TVarRec>& args);
std::string Format(std::string_view fmt);

// ---------------------------------------------------------------------------
// Numbers to and from text. Conversions use '.' as the decimal separator and
// ',' as the thousands separator (FormatSettings below).

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string CurrencyString = "$";
  int CurrencyFormat = 0;     // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat = 0;      // 0 "($1)", 1 "-$1" (only these two are used)
  int CurrencyDecimals = 2;
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};
// The process-wide settings every conversion reads. Change only at start-up.
extern TFormatSettings FormatSettings;

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits. Negative values print
// their two's complement in the width of the argument's type: 32 bits for an
// Integer (-1 -> "FFFFFFFF"), 64 bits for an Int64.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(uint32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint64_t value, int digits);
// Decimal or hexadecimal ("$1F", "0x1F") with an optional sign after leading
// blanks (trailing blanks are an error). Invalid or out of range text raises EConvertError (SInvalidInteger).
int32_t StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
int32_t StrToIntDef(const std::string& s, int32_t def);
int64_t StrToInt64Def(const std::string& s, int64_t def);
bool TryStrToInt(const std::string& s, int32_t& value);
bool TryStrToInt64(const std::string& s, int64_t& value);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
// Text with the decimal separator; surrounding blanks are allowed. Invalid
// text raises EConvertError (SInvalidFloat).
double StrToFloat(const std::string& s);
double StrToFloatDef(const std::string& s, double def);
bool TryStrToFloat(const std::string& s, double& value);
// Shortest general form with up to 15 significant digits: "0.1", "1E20", "-1.5E-7".
std::string FloatToStr(double value);
// ffGeneral: precision significant digits, exponent form when shorter (digits
// = minimum exponent digits); ffExponent: "d.dddE+xxxx" with precision digits
// and at least `digits` exponent digits; ffFixed / ffNumber: `digits` decimals
// (ffNumber with thousands separators); ffCurrency: as ffNumber with the
// currency string.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// The framework's picture formats: 0 # . , E+ E- e+ e- 'x' "x" and ;-sections.
std::string FormatFloat(const std::string& format, double value);

// ---------------------------------------------------------------------------
// Strings.

std::string UpperCase(const std::string& s);      // ASCII letters only
std::string LowerCase(const std::string& s);      // ASCII letters only
std::string AnsiUpperCase(const std::string& s);  // UTF-8 aware (Latin, Greek, Cyrillic)
std::string AnsiLowerCase(const std::string& s);  // UTF-8 aware (Latin, Greek, Cyrillic)
// Trim removes leading and trailing characters <= ' '.
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// 1-based position of sub in s, 0 when absent (or sub empty).
int32_t Pos(std::string_view sub, std::string_view s);
// 1-based search starting at offset (offset < 1 returns 0).
int32_t PosEx(std::string_view sub, std::string_view s, int32_t offset = 1);
// Up to count bytes from the 1-based index; out of range arguments are clamped.
std::string Copy(std::string_view s, int32_t index, int32_t count);
// Removes up to count bytes from the 1-based index; out of range does nothing.
void Delete(std::string& s, int32_t index, int32_t count);
// Inserts sub before the 1-based index (clamped to the string).
void Insert(std::string_view sub, std::string& s, int32_t index);
// 1-based index of the last character of s that is one of delimiters, 0 if none.
int32_t LastDelimiter(std::string_view delimiters, std::string_view s);
std::string StringOfChar(char c, int32_t count);

enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag>;
std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          TReplaceFlags flags);

std::string QuotedStr(const std::string& s);  // 'it''s'
std::string AnsiQuotedStr(const std::string& s, char quote);
// Removes the quotes added by AnsiQuotedStr; text without the quote is returned as is.
std::string AnsiDequotedStr(const std::string& s, char quote);

// Ordinal comparisons: < 0, 0, > 0.
int CompareStr(const std::string& a, const std::string& b);
int CompareText(const std::string& a, const std::string& b);  // ASCII case-insensitive
bool SameText(const std::string& a, const std::string& b);
int AnsiCompareStr(const std::string& a, const std::string& b);
int AnsiCompareText(const std::string& a, const std::string& b);  // UTF-8 case-insensitive
bool AnsiSameText(const std::string& a, const std::string& b);
bool AnsiSameStr(const std::string& a, const std::string& b);
bool StartsText(const std::string& sub, const std::string& s);
bool EndsText(const std::string& sub, const std::string& s);

// Code pages: 8-bit text at file and clipboard boundaries. Characters a code
// page cannot hold become '?'; invalid UTF-8 bytes are taken as Windows-1252.
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view bytes);
// codePage is 1251 or 1252 (anything else is treated as 1252).
std::string Utf8ToCodePage(std::string_view utf8, int codePage);
std::string CodePageToUtf8(std::string_view bytes, int codePage);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Whether bytes are well-formed UTF-8: no stray continuation bytes, no
// truncated, overlong or surrogate sequences, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// ---------------------------------------------------------------------------
// Files and paths. Both '\' and '/' separate folders in every name passed in;
// names handed to the operating system have '\' turned into '/'.

inline constexpr char PathDelim = '/';
inline constexpr char DriveDelim = ':';

// Attribute bits of FileGetAttr and TSearchRec.
inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;  // a name starting with '.'
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faVolumeID = 0x08;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;  // every plain file
inline constexpr int32_t faSymLink = 0x40;
inline constexpr int32_t faAnyFile = 0x3F;

// The name with every '\' turned into '/'.
std::string ToNativePath(const std::string& name);
bool IsPathDelimiter(const std::string& s, int32_t index);  // 1-based

std::string ExtractFilePath(const std::string& name);  // up to and including the last separator
std::string ExtractFileDir(const std::string& name);   // the same without the trailing separator
std::string ExtractFileName(const std::string& name);
std::string ExtractFileExt(const std::string& name);  // ".ext" including the dot, "" if none
std::string ExtractFileDrive(const std::string& name);  // "C:" or "\\server\share", "" on Linux names
std::string ChangeFileExt(const std::string& name, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& s);
std::string IncludeTrailingBackslash(const std::string& s);
std::string ExcludeTrailingPathDelimiter(const std::string& s);
std::string ExcludeTrailingBackslash(const std::string& s);
// Absolute, normalised ("." and ".." resolved) name with '/' separators.
std::string ExpandFileName(const std::string& name);

bool FileExists(const std::string& name);       // a file, not a folder
bool DirectoryExists(const std::string& name);
bool ForceDirectories(const std::string& dir);  // creates every missing level
bool CreateDir(const std::string& dir);
bool RemoveDir(const std::string& dir);
bool DeleteFile(const std::string& name);
bool RenameFile(const std::string& oldName, const std::string& newName);
// Last modification time as a DOS date-time stamp, -1 if the file does not exist.
int32_t FileAge(const std::string& name);
bool FileAge(const std::string& name, double& dateTime);
// fa* bits, -1 if the name does not exist.
int32_t FileGetAttr(const std::string& name);
int64_t FileSizeOf(const std::string& name);  // -1 if not a file

// True when name matches mask ('*' any run, '?' one character), ignoring case.
bool MatchesMask(const std::string& name, const std::string& mask);

struct TSearchRec {
  int32_t Time = 0;  // DOS date-time stamp
  int64_t Size = 0;
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  // Internal state of a search.
  std::vector<std::string> Pending;
  std::string Dir;
  std::string Mask;
};
// Lists the entries of the folder part of path whose names match the mask
// part without regard to case. Plain files are always listed; folders,
// hidden and system entries only when attr asks for them. "." and ".." are
// listed when folders are asked for. Returns 0 on success, non-zero when
// nothing (more) matches.
int FindFirst(const std::string& path, int32_t attr, TSearchRec& f);
int FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);

// Command line: main() hands argc/argv over once; otherwise they are read from /proc.
void SetCommandLine(int argc, char** argv);
int32_t ParamCount();
std::string ParamStr(int32_t index);  // 0: the program's full name
// The folder of the running program, with a trailing separator.
std::string GetProgramDir();
// The temporary folder (TMPDIR or /tmp), with a trailing separator.
std::string GetTempDir();
// Creates a new empty file with a unique name in dir (GetTempDir() when empty)
// and returns its full name.
std::string GetTempFileName(const std::string& dir = std::string(), const std::string& prefix = "vlm");

// ---------------------------------------------------------------------------
// System memory.

// Physical memory the system can still give without swapping, in bytes
// (MemAvailable of /proc/meminfo, else the free pages); 0 when unknown. The
// figure is read again at most once a second.
int64_t GetAvailablePhysicalMemory();
// The most one picture may take in memory: half of the available physical
// memory, or 32 MiB when that is unknown.
int64_t PictureMemoryLimit();
// For tests: GetAvailablePhysicalMemory returns Bytes from now on; a
// negative value reads the system's figure again.
void SetAvailablePhysicalMemoryForTests(int64_t Bytes);

// Pixel blocks. A block of a few megabytes or more is mapped straight from
// the system, 2 MB aligned and with transparent huge pages asked for: the
// first touch of a fresh 96 MB picture then costs a few dozen page faults
// instead of some 24,000, which on a virtual machine is the difference
// between about 10 ms and 300 ms. A freed block is kept (up to 512 MB in
// all) for the next block of its length, which then needs no page faults.
// Smaller blocks, and every block in a build with AddressSanitizer (which
// guards only the heap's blocks), come from malloc or calloc. A mapped
// block is always zeroed; Zero asks it of a small one. Returns nullptr when
// the memory cannot be had. FreePixelBlock takes the block and the Bytes it
// was asked for.
void* AllocatePixelBlock(size_t Bytes, bool Zero);
void FreePixelBlock(void* Block, size_t Bytes);
// True when blocks of Bytes are mapped rather than taken from the heap.
bool PixelBlockIsMapped(size_t Bytes);
// Gives every kept block back to the system.
void ReleaseKeptPixelBlocks();
// The bytes of the freed blocks kept for reuse.
size_t KeptPixelBlockBytes();
// The bytes of the pixel blocks in use (asked for and not yet freed), and
// the most there were at once since ResetPixelBlockPeak, which sets that
// figure to the bytes in use: a load's memory, bounded by tests.
size_t PixelBlockBytesInUse();
size_t PixelBlockBytesPeak();
void ResetPixelBlockPeak();
// For tests: blocks from now on are mapped (true) or taken from the heap.
// Every block made before must have been freed.
void SetPixelBlocksMappedForTests(bool Mapped);

// ---------------------------------------------------------------------------
// Fingerprints.

// SHA-256 of Size bytes at Data, as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* Data, size_t Size);

// ---------------------------------------------------------------------------
// Date and time. TDateTime counts days since 30 December 1899; the fraction is
// the time of day.

using TDateTime = double;
inline constexpr double MSecsPerDay = 86400000.0;

TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime EncodeDate(Word year, Word month, Word day);  // EConvertError on a bad date
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
void DecodeDate(TDateTime date, Word& year, Word& month, Word& day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);  // EConvertError on a bad time
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec);
int DayOfWeek(TDateTime date);  // 1 = Sunday .. 7 = Saturday
bool IsLeapYear(Word year);
// Formats: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm / : 'x' "x".
std::string FormatDateTime(const std::string& format, TDateTime dt);
std::string DateToStr(TDateTime date);
std::string TimeToStr(TDateTime time);
std::string DateTimeToStr(TDateTime dt);
TDateTime FileDateToDateTime(int32_t fileDate);
int32_t DateTimeToFileDate(TDateTime dt);
