#pragma once
// Pixel probes of painted controls for the component tests.
#include <cstdint>

#include "platform/vcl/Controls.h"
#include "platform/winapi/Windows.h"

namespace components_test {

// The colour a windowed control shows at a client point (clNone outside).
inline TColor PixelOf(TWinControl* c, int x, int y) {
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(c->Handle(), &w, &h);
  if (!px || x < 0 || y < 0 || x >= w || y >= h) return clNone;
  const uint32_t v = px[size_t(y) * size_t(w) + size_t(x)];
  return TColor(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

// The colour a graphic control shows at one of its client points.
inline TColor PixelOf(TControl* c, int x, int y) { return PixelOf(c->Parent(), c->Left() + x, c->Top() + y); }

inline TColor Rgb(int r, int g, int b) { return TColor(r | g << 8 | b << 16); }

}  // namespace components_test
