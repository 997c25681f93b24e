#pragma once
// The framework's clipboard object over the clipboard calls: text, pictures
// (framework bitmaps travel as DIBs, offered as CF_BITMAP too) and blocks of
// registered formats.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  // A 32-bit picture's rows: TopRow is the first byte of the top row (blue,
  // green, red, alpha), Stride the distance in bytes from one row to the
  // next one down; Keep holds the rows, unchanged, while anyone needs them.
  struct TPixels32 {
    int32_t Width = 0, Height = 0;
    const uint8_t* TopRow = nullptr;
    ptrdiff_t Stride = 0;
    std::shared_ptr<const void> Keep;
  };
  // Puts a 32-bit picture on the clipboard (replacing its content) in one
  // copy of its rows; the DIB a 32-bit framework bitmap gives is made from
  // that copy when a reader asks for it. An empty picture puts an empty DIB.
  void AssignPixels32(int32_t Width, int32_t Height, const void* TopRow, ptrdiff_t Stride);
  // Puts a 32-bit picture on the clipboard (beside what this open session
  // put there) without copying it: its DIB is made from the rows only when
  // a reader asks for it, and Pixels32 hands over the rows themselves.
  void OfferPixels32(TPixels32 Pixels);
  // The rows of the picture AssignPixels32 or OfferPixels32 put on the
  // clipboard while the clipboard still holds it (no DIB made, nothing
  // copied); TopRow is nullptr otherwise.
  TPixels32 Pixels32();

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

  // The system clipboard's owner (another program) did not answer when its
  // content was read, so the clipboard holds nothing of it. An on-screen
  // backend marks this after emptying the clipboard; it holds until the
  // clipboard's content changes.
  void MarkNotAnswering();
  bool NotAnswering();
  // Reads the system clipboard once more through the on-screen backend (a
  // few seconds at most, with the hourglass); nothing without a backend.
  void Refresh();
  // Reads the system clipboard through the on-screen backend when it holds
  // a content the clipboard has not read: one that was there before the
  // program started, or that came without a change signal. An owner that
  // did not answer is not asked again here (Refresh asks it). Nothing
  // without a backend.
  void CatchUp();

 private:
  void Adding();
  int32_t FOpenRefCount = 0;
  bool FEmptied = false;
  // The picture put there as rows, valid while the clipboard's sequence
  // number is the one it left.
  TPixels32 FOffer;
  DWORD FOfferSeq = 0;
  // The rows AssignPixels32 copied, kept for the next copy of that size.
  std::shared_ptr<uint8_t[]> FCopy;
  uint64_t FCopyBytes = 0;
  // The sequence number the clipboard had when its owner did not answer.
  bool FNotAnswering = false;
  DWORD FNotAnsweringSeq = 0;
};

VELMORA_DECLARE_EXCEPTION(EClipboardException, Exception)

// The one clipboard object of the program.
TClipboard* Clipboard();
// Replaces it (returns the previous one; the caller owns it).
TClipboard* SetClipboard(TClipboard* NewClipboard);
// How TClipboard::Refresh (Again true) and TClipboard::CatchUp (Again
// false) read the system clipboard: set by an on-screen backend while it
// runs; an empty hook removes it.
void SetClipboardRefreshHook(std::function<void(bool Again)> Hook);
