#pragma once
// Small metafiles written byte by byte for the tests of what a metafile's
// header may declare: Windows metafiles (placeable or plain) from a list of
// records, and an enhanced metafile of a header and its end record only.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vtest {

// One Windows metafile record: its function number and its 16-bit
// parameters in file order.
struct WmfRecord {
  uint16_t Function;
  std::vector<int16_t> Params;
};

// Records that only set the state: the background colour and the window.
inline WmfRecord WmfSetBkColor(uint32_t Color) {
  return {0x0201, {int16_t(Color & 0xFFFF), int16_t(Color >> 16)}};
}
inline WmfRecord WmfSetWindowExt(int16_t X, int16_t Y) { return {0x020C, {Y, X}}; }
inline WmfRecord WmfSetWindowOrg(int16_t X, int16_t Y) { return {0x020B, {Y, X}}; }
// A rectangle in the default pen (black) and brush (white).
inline WmfRecord WmfRectangle(int16_t Left, int16_t Top, int16_t Right, int16_t Bottom) {
  return {0x041B, {Bottom, Right, Top, Left}};
}

// A Windows metafile: with Inch above 0 the 22-byte placeable header with
// the box (0, 0, Width, Height) in Inch units per inch goes first; then the
// 18-byte header, the records and the end record.
inline std::string WmfBytes(int16_t Width, int16_t Height, uint16_t Inch, std::initializer_list<WmfRecord> Records) {
  std::string b;
  auto u16 = [&b](uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
  auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  if (Inch > 0) {
    const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(Width), uint16_t(Height), Inch, 0, 0};
    uint16_t sum = 0;
    for (uint16_t w : words) u16(w), sum ^= w;
    u16(sum);
  }
  uint32_t words = 9 + 3, largest = 3;
  for (const WmfRecord& r : Records) {
    words += 3 + uint32_t(r.Params.size());
    largest = std::max(largest, 3 + uint32_t(r.Params.size()));
  }
  u16(1), u16(9), u16(0x300), u32(words), u16(0), u32(largest), u16(0);
  for (const WmfRecord& r : Records) {
    u32(3 + uint32_t(r.Params.size())), u16(r.Function);
    for (int16_t p : r.Params) u16(uint16_t(p));
  }
  u32(3), u16(0);
  return b;
}

// An enhanced metafile of its header and end record only: a frame of
// Width x Height pixels at 96 dpi, nothing drawn.
inline std::string EmptyEmfBytes(int32_t Width, int32_t Height) {
  std::string b;
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
  };
  const uint32_t header = 108, end = 20;
  u32(1), u32(header);
  for (uint32_t v : {0u, 0u, uint32_t(Width - 1), uint32_t(Height - 1)}) u32(v);  // bounds, pixels
  for (int64_t v : {int64_t(0), int64_t(0), int64_t(Width) * 2540 / 96, int64_t(Height) * 2540 / 96})
    u32(uint32_t(v));                                                          // frame, 0.01 mm
  u32(0x464D4520), u32(0x10000), u32(header + end), u32(2);
  u32(1);                           // handles 1, reserved 0
  u32(0), u32(0), u32(0);           // description, palette
  u32(1920), u32(1080), u32(508), u32(286);
  u32(0), u32(0), u32(0);           // pixel format, OpenGL
  u32(508000), u32(285750);
  u32(14), u32(end), u32(0), u32(16), u32(end);
  return b;
}

}  // namespace vtest
