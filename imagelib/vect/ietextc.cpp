// The memo character format record and the format table.
#include "imagelib/vect/ietextc.h"

#include <algorithm>
#include <cstring>

std::string TIETextFormatRec::GetFontName() const {
  return std::string(reinterpret_cast<const char*>(FontName.data() + 1), FontName[0]);
}

void TIETextFormatRec::SetFontName(const std::string& Name) {
  // Clear the whole array first: SameFormat compares all 256 bytes, so the tail of a longer
  // earlier name would make two records with the same name differ.
  FontName.fill(0);
  const size_t n = std::min<size_t>(Name.size(), 255);
  FontName[0] = uint8_t(n);
  std::memcpy(FontName.data() + 1, Name.data(), n);
}

bool TIETextFormatRec::SameFormat(const TIETextFormatRec& Other) const {
  return FontName == Other.FontName && FontHeight == Other.FontHeight && FontStyle == Other.FontStyle &&
         FontColor == Other.FontColor && BackColor == Other.BackColor && BackStyle == Other.BackStyle &&
         Alignment == Other.Alignment;
}

void TIETextFormatRec::WriteTo(TStream* Stream) const {
  static const uint8_t zeros[3] = {0, 0, 0};
  // Field sizes with padding: 4 + 256 + 4 + 1 + 3 + 4 + 4 + 1 + 1 + 2 = 280 bytes. ReadFrom must
  // consume the same sequence, so change both together.
  Stream->WriteI32LE(UseCount);
  Stream->WriteBuffer(FontName.data(), 256);
  Stream->WriteI32LE(FontHeight);
  Stream->WriteU8(FontStyle);
  Stream->WriteBuffer(zeros, 3);
  Stream->WriteI32LE(FontColor);
  Stream->WriteI32LE(BackColor);
  Stream->WriteU8(BackStyle);
  Stream->WriteU8(Alignment);
  Stream->WriteBuffer(zeros, 2);
}

void TIETextFormatRec::ReadFrom(TStream* Stream) {
  uint8_t pad[3];
  UseCount = Stream->ReadI32LE();
  Stream->ReadBuffer(FontName.data(), 256);
  FontHeight = Stream->ReadI32LE();
  FontStyle = Stream->ReadU8();
  // The padding is read only to advance the stream; its values are dropped.
  Stream->ReadBuffer(pad, 3);
  FontColor = Stream->ReadI32LE();
  BackColor = Stream->ReadI32LE();
  BackStyle = Stream->ReadU8();
  Alignment = Stream->ReadU8();
  Stream->ReadBuffer(pad, 2);
}

TFontStyles IEFontStylesOfBits(uint8_t Bits) {
  TFontStyles s;
  if (Bits & 1) s.Include(fsBold);
  if (Bits & 2) s.Include(fsItalic);
  if (Bits & 4) s.Include(fsUnderline);
  if (Bits & 8) s.Include(fsStrikeOut);
  return s;
}

uint8_t IEFontStyleBits(TFontStyles S) {
  // Inverse of IEFontStylesOfBits for the low four bits: bold with underline gives 1 | 4 = 5.
  // Higher bits do not survive a round trip.
  return uint8_t((S.Contains(fsBold) ? 1 : 0) | (S.Contains(fsItalic) ? 2 : 0) | (S.Contains(fsUnderline) ? 4 : 0) |
                 (S.Contains(fsStrikeOut) ? 8 : 0));
}

int32_t IEFindFormat(const TIETextFormatList& Formats, const TIETextFormatRec& Rec) {
  for (size_t i = 0; i < Formats.size(); ++i)
    if (Formats[i].SameFormat(Rec)) return int32_t(i);
  return -1;
}

void IESetCharFormat(TIETextFormatList& Formats, std::vector<int32_t>& CharFormats, int32_t Index,
                     const TIETextFormatRec& Rec) {
  int32_t f = IEFindFormat(Formats, Rec);
  if (f < 0) {
    Formats.push_back(Rec);
    // The copy may bring a count from another table, so counting restarts here and the increment
    // below makes it 1.
    Formats.back().UseCount = 0;
    f = int32_t(Formats.size()) - 1;
  }
  // at() throws std::out_of_range for a bad Index, including a negative one, which becomes a huge
  // size_t.
  CharFormats.at(size_t(Index)) = f;
  ++Formats[size_t(f)].UseCount;
}

void IECompactFormats(TIETextFormatList& Formats, std::vector<int32_t>& CharFormats) {
  // Going from the end, an erase shifts only records already examined, so none is skipped.
  for (int32_t i = int32_t(Formats.size()) - 1; i >= 0; --i) {
    if (Formats[size_t(i)].UseCount != 0) continue;
    Formats.erase(Formats.begin() + i);
    // Indexes above the erased record follow it down: with record 1 of 0..2 erased, a character
    // holding 2 now holds 1.
    for (int32_t& c : CharFormats)
      if (c > i) --c;
  }
}
