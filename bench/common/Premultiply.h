#pragma once
// Straight-alpha ARGB pixels to the premultiplied form pixman works in.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbench {

inline std::vector<uint32_t> Premultiply(const uint32_t* p, size_t n) {
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = p[i], a = c >> 24;
    auto m = [&](int s) { return (((c >> s) & 0xFF) * a + 127) / 255 << s; };
    out[i] = a << 24 | m(16) | m(8) | m(0);
  }
  return out;
}

}  // namespace velbench
