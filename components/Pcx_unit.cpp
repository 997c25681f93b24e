#include "components/Pcx_unit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "components/PictureFileReader.h"

std::string PcxStatusText;

namespace pcx_unit {

using PictureFileReader::TBufferedReader;

// Palette of version 3 files (6-bit red, green, blue).
constexpr uint8_t DefaultTable[16][3] = {{0, 0, 0},    {0, 0, 32},   {0, 32, 0},   {0, 32, 32},
                                         {32, 0, 0},   {32, 0, 32},  {32, 32, 0},  {42, 42, 42},
                                         {21, 21, 21}, {0, 0, 63},   {0, 63, 0},   {0, 63, 63},
                                         {63, 0, 0},   {63, 0, 63},  {63, 63, 0},  {63, 63, 63}};

enum class TKind { Mono, Planes16, Indexed, Rgb };

constexpr int32_t LineBufferSize = 65536;

class TPcxReader {
 public:
  TPcxReader(TStream* Source, TBitmap* Bitmap) : In(Source), Bmp(Bitmap) {}
  void Read();

 private:
  // A palette component from the file, as a 6-bit value. Version 2 files
  // store EGA levels 0..3 for the components below 4.
  uint8_t Component(uint8_t c) const {
    if (Version == 2 && c < 4) c = uint8_t(c * 85);
    return uint8_t(c / 4);
  }
  void DecodeLine();
  void StoreRow(int32_t Row);

  TBufferedReader In;
  TBitmap* Bmp;
  TKind Kind = TKind::Mono;
  uint8_t Version = 0;
  int32_t Width = 0, Height = 0, Planes = 0, BytesPerLine = 0, LineLength = 0;
  uint8_t Table[256][3] = {};
  std::vector<uint8_t> Line;
};

void TPcxReader::Read() {
  uint8_t h[128];
  In.ReadBlock(h, 128);
  auto word = [&h](int o) { return int32_t(h[o] | (h[o + 1] << 8)); };
  if (h[0] != 10) {
    PcxStatusText = "Not a PCX file, or header read error.";
    return;
  }
  Version = h[1];
  const uint8_t bits = h[3];
  Planes = h[65];
  BytesPerLine = word(66);
  if (bits == 1 && Planes == 1) Kind = TKind::Mono;
  else if (bits == 1 && Planes >= 2 && Planes <= 4) Kind = TKind::Planes16;
  else if (bits == 8 && Planes == 1) Kind = TKind::Indexed;
  else if (bits == 8 && Planes == 3) Kind = TKind::Rgb;
  else {
    // Other depths and plane counts are not decoded.
    PcxStatusText = "Not a valid PCX file!";
    return;
  }
  const int32_t xmin = word(4), ymin = word(6), xmax = word(8), ymax = word(10);
  if (xmax < xmin || ymax < ymin) throw ERangeError(SRangeError);
  Width = xmax - xmin + 1;
  Height = ymax - ymin + 1;
  const int outBits = Kind == TKind::Mono ? 1 : Kind == TKind::Rgb ? 24 : 8;
  PictureFileReader::CheckPictureSize(Width, Height, outBits, In.Size());
  // The decoded line (and, for bit planes, the line of pixel indexes) must
  // fit the 64 KB line buffer, and all lines together must be something the
  // file's runs can produce.
  LineLength = BytesPerLine * Planes;
  const int32_t bufferNeed = Kind == TKind::Planes16 ? BytesPerLine * 8 : LineLength;
  if (bufferNeed > LineBufferSize) throw ERangeError(SRangeError);
  if (int64_t(LineLength) * Height > 256 * In.Size()) throw ERangeError(SRangeError);

  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) Table[i][c] = Component(h[16 + i * 3 + c]);
  if (Version == 3) std::memcpy(Table, DefaultTable, sizeof(DefaultTable));

  uint8_t pal[256][3] = {};
  int palCount = 0;
  TPixelFormat pf = pf8bit;
  switch (Kind) {
    case TKind::Mono:
      pf = pf1bit;
      pal[1][0] = pal[1][1] = pal[1][2] = 255;
      palCount = 2;
      break;
    case TKind::Planes16:
      for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) pal[i][c] = uint8_t(Table[i][c] * 4 + 3);
      palCount = 16;
      break;
    case TKind::Indexed: {
      // The 256-colour palette is the file's last 768 bytes, after a marker byte.
      if (In.Size() < 769) throw EInOutError("The file is too short to hold its 256-colour palette");
      In.Seek(In.Size() - 769);
      In.ReadByte();
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) Table[i][c] = Component(In.ReadByte());
      In.Seek(128);
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) pal[i][c] = uint8_t(Table[i][c] * 4);
      palCount = 256;
      break;
    }
    case TKind::Rgb:
      pf = pf24bit;
      break;
  }
  Bmp->SetPixelFormat(pf);
  Bmp->SetSize(Width, Height);
  if (palCount) PictureFileReader::SetBitmapPalette(Bmp, pal, palCount);

  // Bit-plane rows copy Width pixel indexes, which may be more than the
  // planes' bytes hold: the rest stay 0.
  Line.assign(size_t(std::max({bufferNeed, Kind == TKind::Planes16 ? Width : 0, 1})), 0);
  for (int32_t row = 0; row < Height; ++row) {
    if (Kind != TKind::Indexed && Kind != TKind::Rgb) std::fill(Line.begin(), Line.end(), uint8_t(0));
    DecodeLine();
    StoreRow(row);
  }
}

void TPcxReader::DecodeLine() {
  int32_t produced = 0;
  while (produced < LineLength) {
    const uint8_t b = In.ReadByte();
    int32_t count = 1;
    uint8_t value = b;
    if ((b & 192) == 192) {
      count = b & 63;
      value = In.ReadByte();
    }
    // A run passing the line's end stops there; its excess is dropped.
    count = std::min(count, LineLength - produced);
    if (Kind == TKind::Planes16) {
      for (int32_t k = 0; k < count; ++k, ++produced) {
        const int32_t plane = produced / BytesPerLine;
        const int32_t pixel = (produced % BytesPerLine) * 8;
        for (int bit = 0; bit < 8; ++bit)
          if (value & (0x80 >> bit)) Line[size_t(pixel + bit)] = uint8_t(Line[size_t(pixel + bit)] + (1 << plane));
      }
    } else {
      std::memset(Line.data() + produced, value, size_t(count));
      produced += count;
    }
  }
}

void TPcxReader::StoreRow(int32_t Row) {
  auto* dest = static_cast<uint8_t*>(Bmp->ScanLine(Row));
  const int64_t room = PictureFileReader::RowBytes(Width, Kind == TKind::Mono ? 1 : Kind == TKind::Rgb ? 24 : 8);
  switch (Kind) {
    case TKind::Mono:
    case TKind::Indexed:
      std::memcpy(dest, Line.data(), size_t(std::min<int64_t>(BytesPerLine, room)));
      break;
    case TKind::Planes16:
      std::memcpy(dest, Line.data(), size_t(std::min<int64_t>(Width, room)));
      break;
    case TKind::Rgb: {
      // Planes are red, green, blue; the bitmap holds blue, green, red.
      const int32_t n = std::min(Width, BytesPerLine);
      for (int32_t x = 0; x < n; ++x) {
        dest[x * 3] = Line[size_t(2 * BytesPerLine + x)];
        dest[x * 3 + 1] = Line[size_t(BytesPerLine + x)];
        dest[x * 3 + 2] = Line[size_t(x)];
      }
      std::memset(dest + n * 3, 0, size_t(Width - n) * 3);
      break;
    }
  }
}

}  // namespace pcx_unit

void LoadPcxStream(TStream* Stream, TBitmap* Bitmap) {
  PcxStatusText.clear();
  pcx_unit::TPcxReader(Stream, Bitmap).Read();
}

void LoadPcxFile(const std::string& FileName, TBitmap* Bitmap) {
  std::unique_ptr<TStream> file = PictureFileReader::OpenPictureFile(FileName);
  LoadPcxStream(file.get(), Bitmap);
}
