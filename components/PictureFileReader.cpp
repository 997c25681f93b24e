/*
 * Feeds the picture readers bytes from a stream and supplies their file opening, size check and
 * palette building. Reads drain the buffer and Fill loads the next block once it is empty;
 * FFilled, FLeft and FPos must change together, because Position is worked out from the first two.
 * Seek only records the new place, and the stream itself moves at the next Fill.
 */
#include "components/PictureFileReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace PictureFileReader {

void TBufferedReader::Fill() {
  std::memset(FBuffer, 0, sizeof(FBuffer));
  FSource->Seek(FFilled, soBeginning);
  const int64_t got = FFilled < FSize ? FSource->Read(FBuffer, BufferSize) : 0;
  (void)got;
  // Advances by a full buffer even after a short read, so Position keeps counting through the
  // zeros past the end.
  FFilled += BufferSize;
  FLeft = BufferSize;
  FPos = 0;
}

void TBufferedReader::ReadBlock(uint8_t* Dest, int32_t Count) {
  // A block wholly in the buffer is copied at once; otherwise ReadByte refills midway.
  if (Count <= FLeft) {
    std::memcpy(Dest, FBuffer + FPos, size_t(Count));
    FPos += Count;
    FLeft -= Count;
    return;
  }
  for (int32_t i = 0; i < Count; ++i) Dest[i] = ReadByte();
}

void TBufferedReader::Skip(int64_t Count) { Seek(Position() + Count); }

void TBufferedReader::Seek(int64_t Position) {
  FFilled = std::max<int64_t>(Position, 0);
  FLeft = 0;
  FPos = 0;
}

std::unique_ptr<TStream> OpenPictureFile(const std::string& FileName) {
  try {
    return std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError& e) {
    struct stat st;
    if (::stat(FileName.c_str(), &st) != 0 && errno == ENOENT) throw EInOutError("File not found");
    throw EInOutError(e.Message);
  }
}

void CheckPictureSize(int64_t Width, int64_t Height, int BitsPerPixel, int64_t FileSize) {
  if (Width < 0 || Width > 21845 || Height <= 0 || Height > 32767) throw ERangeError(SRangeError);
  // A 1000-byte file allows at most 256000 bitmap bytes.
  if (RowBytes(Width, BitsPerPixel) * Height > 256 * std::max<int64_t>(FileSize, 0)) throw ERangeError(SRangeError);
}

void SetBitmapPalette(TBitmap* Bitmap, const uint8_t (*Rgb)[3], int Count) {
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 256);
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(Count);
  PALETTEENTRY pe[256] = {};
  for (int i = 0; i < Count; ++i) pe[i] = PALETTEENTRY{Rgb[i][0], Rgb[i][1], Rgb[i][2], 0};
  std::memcpy(lp->palPalEntry, pe, sizeof(PALETTEENTRY) * size_t(Count));
  Bitmap->SetPalette(CreatePalette(lp));
}

}  // namespace PictureFileReader
