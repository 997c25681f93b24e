#pragma once
// A top-down 32-bit DIB section selected into a memory DC, its bytes filled
// with a pattern: the target the GDI benchmarks draw on.
#include <cstddef>
#include <cstdint>

#include "platform/winapi/Windows.h"

namespace gdi_bench {

struct Dib {
  HDC Dc = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  uint8_t* Bits = nullptr;
  int W, H;
  Dib(int w, int h) : W(w), H(h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    Dc = CreateCompatibleDC(nullptr);
    Bmp = CreateDIBSection(Dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    Bits = static_cast<uint8_t*>(bits);
    Old = SelectObject(Dc, Bmp);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) Bits[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  }
  ~Dib() {
    SelectObject(Dc, Old);
    DeleteObject(Bmp);
    DeleteDC(Dc);
  }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;
  size_t Bytes() const { return static_cast<size_t>(W) * H * 4; }
};

}  // namespace gdi_bench
