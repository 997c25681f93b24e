// Pastes arbitrary bytes as a "PICTOR TEXTMEMO" clipboard block (with a
// plain text beside it) into a memo editor holding a few formatted
// characters. The paste takes the whole block or falls back to the plain
// text; either way every character keeps a format index inside the table.
#include <cstdlib>
#include <string>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/vect/ietextc.h"
#include "platform/winapi/WinBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  if (!OpenClipboard(nullptr)) std::abort();
  EmptyClipboard();
  SetClipboardData(CF_PICTORTEXTMEMO, GlobalFromBytes(data, size));
  static const char plain[] = "p\r\nq";
  SetClipboardData(CF_TEXT, GlobalFromBytes(plain, sizeof plain));
  CloseClipboard();

  std::string text = "xy";
  std::vector<int32_t> chars;
  TIETextFormatList formats;
  TIETextControl e(nullptr);
  e.TextBuffer = &text;
  e.CharFormats = &chars;
  e.Formats = &formats;
  e.Prepare();
  e.CaretPos = 1;
  e.PasteFromClipboard();

  std::string pasted;
  TIETextFormatList records;
  const bool whole = IEReadTextMemoBlock(data, size, pasted, records);
  const std::string want = "x" + (whole ? pasted : std::string("p\nq")) + "y";
  if (text != want || e.TextLength != int32_t(text.size()) || chars.size() != text.size()) std::abort();
  for (int32_t c : chars)
    if (c < 0 || c >= int32_t(formats.size())) std::abort();
  e.CompactFormats();
  e.TextBuffer = nullptr;
  e.CharFormats = nullptr;
  e.Formats = nullptr;
  return 0;
}
