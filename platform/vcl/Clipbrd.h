#pragma once
// The framework's clipboard object over the clipboard calls: text, pictures
// (framework bitmaps travel as DIBs, offered as CF_BITMAP too) and blocks of
// registered formats.
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinBase.h"

class TClipboard : public TPersistent {
 public:
  TClipboard() = default;
  ~TClipboard() override;

  // Counted: the clipboard is opened by the first Open and closed by the
  // last Close. Raises EClipboardException "Cannot open clipboard" when
  // another window holds it.
  void Open();
  void Close();
  // Empties the clipboard.
  void Clear();
  bool HasFormat(UINT Format);
  int32_t FormatCount();
  UINT Formats(int32_t Index);

  // Puts a TPicture's or TGraphic's clipboard form on the clipboard
  // (replacing its content); anything else raises EConvertError.
  void Assign(TPersistent* Source) override;
  // Fills a TPicture or a TGraphic from the clipboard's picture.
  void AssignTo(TPersistent* Dest) override;
  // Puts a 32-bit picture on the clipboard (replacing its content) as the
  // DIB a 32-bit framework bitmap gives, made straight from the rows in one
  // copy: TopRow is the first byte of the top row (blue, green, red, alpha),
  // Stride the distance in bytes from one row to the next one down.
  void AssignPixels32(int32_t Width, int32_t Height, const void* TopRow, ptrdiff_t Stride);

  // CF_TEXT, converted between UTF-8 and Windows-1252; an empty string when
  // the clipboard holds no text.
  std::string AsText();
  void SetAsText(const std::string& Value);
  // The block (or GDI object) of a format; the clipboard keeps owning it.
  // CF_BITMAP is made from a DIB when only the DIB is there.
  HANDLE GetAsHandle(UINT Format);
  // Puts a block on the clipboard (it takes the block over) without removing
  // the other formats.
  void SetAsHandle(UINT Format, HANDLE Value);
  // The bytes of a format's block (empty when absent).
  std::vector<uint8_t> GetAsBytes(UINT Format);
  void SetAsBytes(UINT Format, const std::vector<uint8_t>& Data);

 private:
  void Adding();
  int32_t FOpenRefCount = 0;
  bool FEmptied = false;
};

VELMORA_DECLARE_EXCEPTION(EClipboardException, Exception)

// The one clipboard object of the program.
TClipboard* Clipboard();
// Replaces it (returns the previous one; the caller owns it).
TClipboard* SetClipboard(TClipboard* NewClipboard);
