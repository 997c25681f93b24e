#pragma once
// The buffered byte reader shared by the thumbnail browser's PCX and TGA
// readers, and the size checks both make before allocating a bitmap.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace PictureFileReader {

// Reads a stream through an 8 KB buffer. A fill zeroes the buffer and counts
// it as full whatever was read, so bytes past the end of the data read as
// zeros: truncated pictures come out black instead of failing.
class TBufferedReader {
 public:
  static constexpr int32_t BufferSize = 8192;
  explicit TBufferedReader(TStream* Source) : FSource(Source), FSize(Source->Size()) {}

  uint8_t ReadByte() {
    if (FLeft == 0) Fill();
    --FLeft;
    return FBuffer[FPos++];
  }
  // Low byte first.
  uint16_t ReadWord() {
    const uint16_t lo = ReadByte();
    return uint16_t(lo | (ReadByte() << 8));
  }
  void ReadBlock(uint8_t* Dest, int32_t Count);
  void Skip(int64_t Count);
  // Moves to an absolute position; the next read refills.
  void Seek(int64_t Position);
  int64_t Position() const { return FFilled - FLeft; }
  int64_t Size() const { return FSize; }

 private:
  void Fill();
  TStream* FSource;
  int64_t FSize;
  int64_t FFilled = 0;  // stream position after the last fill
  uint8_t FBuffer[BufferSize] = {};
  int32_t FLeft = 0, FPos = 0;
};

// Opens a picture file for reading. A missing or unreadable file raises
// EInOutError ("File not found" for a missing one).
std::unique_ptr<TStream> OpenPictureFile(const std::string& FileName);

// Refuses, with ERangeError, a picture the readers cannot hold: a width above
// 21845 (three bytes a pixel in a 64 KB line), a height above 32767 or of
// zero, or a bitmap needing more than 256 times the file's size (more than
// any run of the formats expands to, so only a lying header asks for it).
void CheckPictureSize(int64_t Width, int64_t Height, int BitsPerPixel, int64_t FileSize);

// Bytes in one bitmap row (rows are padded to four bytes).
inline int64_t RowBytes(int64_t Width, int BitsPerPixel) { return ((Width * BitsPerPixel + 31) / 32) * 4; }

// Sets a palette of Count entries (red, green, blue per entry) on a bitmap of
// 8 bits or less.
void SetBitmapPalette(TBitmap* Bitmap, const uint8_t (*Rgb)[3], int Count);

}  // namespace PictureFileReader
