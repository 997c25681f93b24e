#pragma once
// Small drawing surfaces for the drawing-layer tests: a memory DC over a
// 32-bit top-down DIB section, and pixel masks as text pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/winapi/Windows.h"

namespace gditest {

// A memory DC with a selected 32-bit top-down DIB section, cleared to white.
struct Surface {
  HDC Dc = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ OldBmp = nullptr;
  uint32_t* Bits = nullptr;
  int W = 0, H = 0;

  Surface(int w, int h, int bitCount = 32, bool topDown = true) : W(w), H(h) {
    BITMAPINFO256 bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = topDown ? -h : h;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    void* bits = nullptr;
    Dc = CreateCompatibleDC(nullptr);
    Bmp = CreateDIBSection(Dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    Bits = static_cast<uint32_t*>(bits);
    OldBmp = SelectObject(Dc, Bmp);
    if (bitCount == 32) Clear(0x00FFFFFF);
  }
  ~Surface() {
    SelectObject(Dc, OldBmp);
    DeleteObject(Bmp);
    DeleteDC(Dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  void Clear(uint32_t v) {
    for (int i = 0; i < W * H; ++i) Bits[i] = v;
  }
  uint32_t& At(int x, int y) { return Bits[y * W + x]; }
  uint32_t At(int x, int y) const { return Bits[y * W + x]; }

  // Rows of '#' (pixel differs from `bg`) and '.'.
  std::vector<std::string> Mask(uint32_t bg = 0x00FFFFFF) const {
    std::vector<std::string> rows;
    for (int y = 0; y < H; ++y) {
      std::string r;
      for (int x = 0; x < W; ++x) r += (At(x, y) & 0x00FFFFFF) == (bg & 0x00FFFFFF) ? '.' : '#';
      rows.push_back(r);
    }
    return rows;
  }
};

inline std::string Join(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\n";
  return s;
}

// Where the pixels of a surface and the same-sized window at (bx, by) of
// another differ: how many, and the first ("" when none).
inline std::string DifferingPixels(const Surface& a, const Surface& b, int bx, int by) {
  int n = 0;
  std::string first;
  for (int y = 0; y < a.H; ++y)
    for (int x = 0; x < a.W; ++x) {
      const uint32_t pa = a.At(x, y) & 0xFFFFFF, pb = b.At(x + bx, y + by) & 0xFFFFFF;
      if (pa == pb) continue;
      if (n++ == 0)
        first = "at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(pa) + " / " +
                std::to_string(pb);
    }
  return n ? std::to_string(n) + " pixels differ, first " + first : std::string();
}

// Pixel value (BGRA word) of a COLORREF.
constexpr uint32_t Px(COLORREF c) { return GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16); }

}  // namespace gditest
