#pragma once
// Memo text: the 280-byte character format record and the format table that
// a memo's characters index into.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

// One character format. The layout is the one kept in object streams and on
// the clipboard: 280 bytes, little-endian, written field by field.
struct TIETextFormatRec {
  int32_t UseCount = 0;                 // characters given this record; 0 = free
  std::array<uint8_t, 256> FontName{};  // length byte, then up to 255 characters (Windows-1252)
  int32_t FontHeight = 0;               // as TFont.Height: negative = character height in pixels
  uint8_t FontStyle = 0;                // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  TColor FontColor = 0;
  TColor BackColor = 0;
  uint8_t BackStyle = 0;  // TBrushStyle of the character background
  uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre, 3 justify

  static constexpr int32_t kSize = 280;

  std::string GetFontName() const;
  // Keeps at most 255 characters.
  void SetFontName(const std::string& Name);
  // Equal formats: everything but the use count.
  bool SameFormat(const TIETextFormatRec& Other) const;

  void WriteTo(TStream* Stream) const;
  // Reads 280 bytes; EReadError when the stream ends first.
  void ReadFrom(TStream* Stream);
};

using TIETextFormatList = std::vector<TIETextFormatRec>;

// The format table operations a memo's owner and its editor share.
// Index of the first record equal to Rec (use count ignored), else -1.
int32_t IEFindFormat(const TIETextFormatList& Formats, const TIETextFormatRec& Rec);
// Stores for character Index the index of the record equal to Rec (appending
// a copy with use count 0 when there is none) and counts the use.
void IESetCharFormat(TIETextFormatList& Formats, std::vector<int32_t>& CharFormats, int32_t Index,
                     const TIETextFormatRec& Rec);
// Removes every record with use count 0 and renumbers the characters' indexes.
void IECompactFormats(TIETextFormatList& Formats, std::vector<int32_t>& CharFormats);
