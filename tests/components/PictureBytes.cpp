/*
 * Turns a bitmap into top-down RGBA by walking its scan lines, copying 24-bit pixels directly and
 * looking up 1 and 8-bit ones in the palette, and separately writes byte vectors to temporary
 * files.
 */
#include "tests/components/PictureBytes.h"

#include <unistd.h>

#include <fstream>

namespace picture_bytes {

vtest::RgbaImage BitmapToRgba(TBitmap* Bitmap) {
  vtest::RgbaImage img(Bitmap->Width(), Bitmap->Height());
  const TPixelFormat pf = Bitmap->PixelFormat();
  PALETTEENTRY pal[256] = {};
  if (pf == pf1bit || pf == pf8bit) GetPaletteEntries(Bitmap->Palette(), 0, 256, pal);
  for (int y = 0; y < img.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    for (int x = 0; x < img.Width; ++x) {
      uint8_t* p = img.Pixel(x, y);
      if (pf == pf24bit) {
        // 24-bit rows store blue, green, red, so the outer two bytes swap places.
        p[0] = row[x * 3 + 2];
        p[1] = row[x * 3 + 1];
        p[2] = row[x * 3];
      } else {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        const int i = pf == pf1bit ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
        p[0] = pal[i].peRed;
        p[1] = pal[i].peGreen;
        p[2] = pal[i].peBlue;
      }
      p[3] = 255;
    }
  }
  return img;
}

std::string WriteTempFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; the process id keeps parallel runs apart.
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora_" + std::to_string(::getpid()) + "_" + Name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  return path;
}

}  // namespace picture_bytes
