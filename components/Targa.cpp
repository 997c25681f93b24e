/*
 * Decodes a TGA picture in one forward pass over the stream. Read checks the header, skips the
 * identification field, takes the colour map or builds a grey ramp, sizes the bitmap, and then
 * decodes and stores one row at a time. ReadRow expands run-length packets and relies on ReadPixel
 * for the pixel layout. The parts must be read in this order, since each begins where the one
 * before it ended.
 */
#include "components/Targa.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "components/PictureFileReader.h"

std::string TgaStatusText;

namespace targa {

using PictureFileReader::TBufferedReader;

class TTgaReader {
 public:
  TTgaReader(TStream* Source, TBitmap* Bitmap) : In(Source), Bmp(Bitmap) {}
  void Read();

 private:
  void ReadColourMap(int32_t First, int32_t Length, int EntryBits);
  // One pixel: an index (depth 8) or blue, green, red.
  void ReadPixel(uint8_t* Px);
  void ReadRow(uint8_t* Row);

  TBufferedReader In;
  TBitmap* Bmp;
  int32_t Width = 0, Depth = 0, PixelBytes = 0;
  bool Grey = false, RunLength = false;
  // Run-length state, kept from row to row: a packet may cross a row's end.
  int32_t PacketLeft = 0;
  bool PacketIsRun = false;
  // The pixel a run repeats, kept for the rest of the run, even into later rows.
  uint8_t RunPixel[3] = {};
  uint8_t Table[256][3] = {};  // 6-bit red, green, blue
};

void TTgaReader::ReadColourMap(int32_t First, int32_t Length, int EntryBits) {
  // Rounds up to whole bytes, so 15-bit entries take two.
  const int entryBytes = (EntryBits + 7) / 8;
  if (EntryBits != 15 && EntryBits != 16 && EntryBits != 24 && EntryBits != 32) {
    // Entries of other sizes are skipped so the pixels are found at their place.
    In.Skip(int64_t(entryBytes) * Length);
    return;
  }
  for (int32_t i = 0; i < Length; ++i) {
    uint8_t r, g, b;
    if (entryBytes == 2) {
      const uint16_t w = In.ReadWord();
      // Five bits times 2 puts 0..31 on the table's 6-bit scale as 0..62.
      b = uint8_t((w & 31) * 2);
      g = uint8_t(((w >> 5) & 31) * 2);
      r = uint8_t(((w >> 10) & 31) * 2);
    } else {
      b = uint8_t(In.ReadByte() / 4);
      g = uint8_t(In.ReadByte() / 4);
      r = uint8_t(In.ReadByte() / 4);
      if (entryBytes == 4) In.ReadByte();
    }
    // Entries past 255 are read over and dropped.
    const int32_t index = First + i;
    if (index < 256) {
      Table[index][0] = r;
      Table[index][1] = g;
      Table[index][2] = b;
    }
  }
}

void TTgaReader::ReadPixel(uint8_t* Px) {
  switch (Depth) {
    case 8: Px[0] = In.ReadByte(); break;
    case 16: {
      const uint16_t w = In.ReadWord();
      if (Grey) {
        // Grey with an alpha byte: the low byte is the grey.
        Px[0] = Px[1] = Px[2] = uint8_t(w & 255);
      } else {
        // Five bits become eight by multiplying by 8, so 31 gives 248; the top bit of the word is
        // ignored.
        Px[0] = uint8_t((w & 31) * 8);
        Px[1] = uint8_t(((w >> 5) & 31) * 8);
        Px[2] = uint8_t(((w >> 10) & 31) * 8);
      }
      break;
    }
    default:
      // The file's blue, green, red order is also the bitmap's, so no swap is needed.
      In.ReadBlock(Px, 3);
      if (Depth == 32) In.ReadByte();
      break;
  }
}

void TTgaReader::ReadRow(uint8_t* Row) {
  for (int32_t x = 0; x < Width; ++x) {
    uint8_t* px = Row + size_t(x) * size_t(PixelBytes);
    if (!RunLength) {
      ReadPixel(px);
      continue;
    }
    if (PacketLeft == 0) {
      const uint8_t h = In.ReadByte();
      // Header 0x83 means a run of 4 pixels, 0x03 four separate pixels; the count is at least 1.
      PacketLeft = (h & 127) + 1;
      PacketIsRun = (h & 128) != 0;
      if (PacketIsRun) ReadPixel(RunPixel);
    }
    if (PacketIsRun) std::memcpy(px, RunPixel, size_t(PixelBytes));
    else ReadPixel(px);
    --PacketLeft;
  }
}

void TTgaReader::Read() {
  uint8_t h[18];
  In.ReadBlock(h, 18);
  auto word = [&h](int o) { return int32_t(h[o] | (h[o + 1] << 8)); };
  const uint8_t type = h[2];
  Depth = h[16];
  const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  // Depths 1 and 4 are not decoded.
  const bool depthOk = Depth == 8 || Depth == 16 || Depth == 24 || Depth == 32;
  if (!typeOk || !depthOk) {
    TgaStatusText = "Invalid TGA file!";
    Bmp->SetSize(1, 1);
    return;
  }
  Width = word(12);
  const int32_t height = word(14);
  // Must come before SetSize, so a refused size allocates nothing. 16-bit pixels count as 24
  // because ReadPixel widens them.
  PictureFileReader::CheckPictureSize(Width, height, Depth == 8 ? 8 : 24, In.Size());
  Grey = type == 3 || type == 11;
  RunLength = type >= 9;
  PixelBytes = Depth == 8 ? 1 : 3;

  In.Skip(h[0]);
  // The map is read even for true-colour pixels, which do not use it, because the pixels follow
  // it.
  if (h[1] != 0) ReadColourMap(word(3), word(5), h[7]);
  else if (Depth == 8)
    for (int i = 0; i < 256; ++i) Table[i][0] = Table[i][1] = Table[i][2] = uint8_t(i * 63 / 255);

  if (Depth == 8) {
    Bmp->SetPixelFormat(pf8bit);
    Bmp->SetSize(Width, height);
    uint8_t pal[256][3];
    // Table values are 6-bit, so 63 becomes 252.
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) pal[i][c] = uint8_t(Table[i][c] * 4);
    PictureFileReader::SetBitmapPalette(Bmp, pal, 256);
  } else {
    Bmp->SetPixelFormat(pf24bit);
    Bmp->SetSize(Width, height);
  }

  const bool topFirst = (h[17] & 32) != 0;
  const bool rightToLeft = (h[17] & 16) != 0;
  std::vector<uint8_t> line(size_t(std::max(Width, 1)) * size_t(PixelBytes));
  for (int32_t i = 0; i < height; ++i) {
    ReadRow(line.data());
    // Mirrors whole pixels from both ends inward, leaving the bytes within each in order.
    if (rightToLeft)
      for (int32_t a = 0, b = Width - 1; a < b; ++a, --b)
        std::swap_ranges(&line[size_t(a) * PixelBytes], &line[size_t(a + 1) * PixelBytes], &line[size_t(b) * PixelBytes]);
    if (Width > 0) {
      auto* dest = static_cast<uint8_t*>(Bmp->ScanLine(topFirst ? i : height - 1 - i));
      std::memcpy(dest, line.data(), size_t(Width) * size_t(PixelBytes));
    }
  }
}

}  // namespace targa

void LoadTgaStream(TStream* Stream, TBitmap* Bitmap) {
  TgaStatusText.clear();
  targa::TTgaReader(Stream, Bitmap).Read();
}

void LoadTgaFile(const std::string& FileName, TBitmap* Bitmap) {
  std::unique_ptr<TStream> file = PictureFileReader::OpenPictureFile(FileName);
  LoadTgaStream(file.get(), Bitmap);
}
