// Bitmaps loaded by name from the program's bitmap resources, and the
// system's predefined bitmaps.
#include <cstring>
#include <new>
#include <vector>

#include "platform/winapi/Windows.h"

namespace user_bitmaps_cpp {

// Little-endian values are put together byte by byte, so p needs no alignment and the host's byte
// order does not matter.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A bitmap from a BMP file in memory (with its 14-byte file header): every
// size and offset is checked against the data before any row is read.
HBITMAP FromBmpFile(const uint8_t* data, size_t size) {
  if (!data || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return nullptr;
  const uint8_t* h = data + 14;
  const uint32_t headerSize = U32(h);
  if (headerSize < 40 || headerSize > size - 14) return nullptr;
  const int32_t width = int32_t(U32(h + 4)), height = int32_t(U32(h + 8));
  const uint16_t bitCount = U16(h + 14);
  const uint32_t compression = U32(h + 16), clrUsed = U32(h + 32);
  // A negative height marks rows stored top first. INT32_MIN is excluded because negating it for
  // the row count below would overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN || width > 32767 || compression != 0) return nullptr;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return nullptr;
  // A zero colour count means the full palette, so 4 bits per pixel gives 16 entries. Above 8 bits
  // no palette is read.
  const uint32_t colors = bitCount <= 8 ? (clrUsed ? clrUsed : 1u << bitCount) : 0;
  if (bitCount <= 8 && colors > (1u << bitCount)) return nullptr;
  const size_t tableAt = 14 + size_t(headerSize);
  if (tableAt + size_t(colors) * 4 > size) return nullptr;
  const uint32_t bitsAt = U32(data + 10);
  const int32_t rows = height < 0 ? -height : height;
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is 4,
  // and the stride is 16 bytes.
  const size_t stride = ((size_t(width) * bitCount + 31) / 32) * 4;
  // The order matters: bitsAt is known to be within size before size - bitsAt is computed, which
  // would otherwise wrap. Pixel data may not overlap the palette.
  if (rows > 32767 || bitsAt < tableAt + size_t(colors) * 4 || bitsAt > size || stride * size_t(rows) > size - bitsAt)
    return nullptr;
  // Room for 256 colours is reserved behind the header, the most an 8-bit image can pass the
  // checks with.
  std::vector<uint8_t> info(sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD));
  auto* bmi = new (info.data()) BITMAPINFO;
  bmi->bmiHeader.biWidth = width;
  bmi->bmiHeader.biHeight = height;
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = bitCount;
  bmi->bmiHeader.biCompression = 0;
  bmi->bmiHeader.biClrUsed = colors;
  for (uint32_t i = 0; i < colors; ++i) {
    const uint8_t* c = data + tableAt + size_t(i) * 4;
    RGBQUAD q;
    q.rgbBlue = c[0];
    q.rgbGreen = c[1];
    q.rgbRed = c[2];
    q.rgbReserved = 0;
    std::memcpy(reinterpret_cast<uint8_t*>(bmi->bmiColors) + size_t(i) * sizeof(RGBQUAD), &q, sizeof q);
  }
  // The height keeps its sign in the header, so the row order of the file is passed on with the
  // pixels.
  return CreateDIBitmap(nullptr, &bmi->bmiHeader, CBM_INIT, data + bitsAt, bmi, DIB_RGB_COLORS);
}

// The combo box's drop-down arrow: a black triangle on the button face.
HBITMAP ComboArrow() {
  static const char* const rows[] = {"       ", " ##### ", "  ###  ", "   #   ", "       "};
  const int w = 7, h = 5;
  HBITMAP b = CreateBitmap(w, h, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(dc, x, y, rows[y][x] == '#' ? RGB(0, 0, 0) : face);
  // The bitmap is taken out of the DC before the DC is deleted, because it is returned to the
  // caller.
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

}  // namespace user_bitmaps_cpp

HBITMAP LoadBitmap(HINSTANCE instance, const std::string& name) {
  HRSRC r = FindResource(instance, name, RT_BITMAP);
  if (!r) return nullptr;
  // An empty resource gives a null pointer here, which FromBmpFile rejects.
  return user_bitmaps_cpp::FromBmpFile(LockResource(r), SizeofResource(instance, r));
}

HBITMAP LoadBitmap(HINSTANCE instance, int id) {
  if (instance == nullptr && id == OBM_COMBO) return user_bitmaps_cpp::ComboArrow();
  return nullptr;
}
