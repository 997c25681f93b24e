// AnimGIF: row access to framework bitmaps for the colour conversions. The
// reader converts a bitmap in place and hands out its rows; the writer builds
// an 8- or 24-bit image in memory and loads it into its bitmap when freed.
#include <cstring>

#include "pictures/AnimGIFColor.h"
#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

TDIBReader::TDIBReader(TBitmap* ABitmap, TPixelFormat APixelFormat) : TDIB(ABitmap, APixelFormat) {
  FBitmap->SetPixelFormat(APixelFormat);
}

uint8_t* TDIBReader::Row(int32_t Index) { return static_cast<uint8_t*>(FBitmap->ScanLine(Index)); }

void PaletteEntriesToRGBQuads(void* Entries, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Entries);
  for (int32_t i = Count - 1; i >= 0; --i) {
    uint8_t* e = p + 4 * i;
    const uint8_t r = e[0], g = e[1], b = e[2];
    e[0] = b;
    e[1] = g;
    e[2] = r;
    e[3] = 0;
  }
}

TDIBWriter::TDIBWriter(TBitmap* ABitmap, TPixelFormat APixelFormat, int32_t AWidth, int32_t AHeight,
                       HPALETTE APalette)
    : TDIB(ABitmap, APixelFormat), FPalette(APalette), FHeight(AHeight), FWidth(AWidth) {
  if (APixelFormat != pf8bit && APixelFormat != pf24bit) RaiseGIFError("Unsupported PixelFormat");
  if (AWidth <= 0 || AHeight <= 0 || int64_t(AWidth) * AHeight > GIFMaxPixels)
    RaiseGIFError("Invalid image dimensions");
}

TDIBWriter::~TDIBWriter() {
  if (!FFile) return;
  try {
    FFile->SetPosition(0);
    FBitmap->LoadFromStream(FFile.get());
  } catch (...) {
    // A destructor cannot pass the failure on: the bitmap keeps its image.
  }
}

void TDIBWriter::CreateDIB() {
  const bool eight = FPixelFormat == pf8bit;
  const int32_t bits = eight ? 8 : 24;
  std::vector<uint8_t> info(eight ? 1064 : 40, 0);
  auto put32 = [&info](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(FWidth));
  put32(8, uint32_t(FHeight));
  info[12] = 1;
  info[14] = uint8_t(bits);
  if (eight) {
    int32_t count = 0;
    if (FPalette) {
      PALETTEENTRY entries[256];
      count = int32_t(GetPaletteEntries(FPalette, 0, 256, entries));
      std::memcpy(info.data() + 40, entries, size_t(count) * 4);
      PaletteEntriesToRGBQuads(info.data() + 40, count);
    }
    put32(32, 256);
    put32(36, uint32_t(count));
  }
  FRowSize = AlignedRowBytes(FWidth, bits, 32);
  const uint32_t offset = uint32_t(14 + info.size());
  const int64_t pixels = int64_t(FRowSize) * FHeight;
  // The bitmap file: its headers, then zeroed rows that are written in
  // place, so that the image is held once before the bitmap reads it.
  auto file = std::make_unique<TMemoryStream>();
  try {
    file->SetCapacity(offset + pixels);
    file->WriteBuffer("BM", 2);
    file->WriteU32LE(uint32_t(offset + pixels));
    file->WriteU16LE(0);
    file->WriteU16LE(0);
    file->WriteU32LE(offset);
    file->WriteBuffer(info.data(), int64_t(info.size()));
    file->SetSize(offset + pixels);
  } catch (const EOutOfMemory&) {
    throw EOutOfMemory("Failed to allocate memory for GIF DIB");
  }
  FPixels = static_cast<uint8_t*>(file->Memory()) + offset;
  FFile = std::move(file);
}

uint8_t* TDIBWriter::Row(int32_t Index) {
  if (!FFile) CreateDIB();
  if (Index < 0 || Index >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return FPixels + size_t(FHeight - 1 - Index) * size_t(FRowSize);
}

}  // namespace AnimGIF
