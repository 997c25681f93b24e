#pragma once
// Pictures and comparisons for the tests of the adjustments, the effect
// commands, their dialogs and the Effect Browser.
#include <cstring>
#include <functional>
#include <string>

#include "app/Effects.h"
#include "app/MainUnit.h"
#include "platform/rtl/Math.h"
#include "tests/app/AppTestUtil.h"

namespace effectstest {

// A picture whose every pixel differs from its neighbours: channels from
// a small hash of the position, alpha Alpha.
inline void FillPattern(TBitmap32* b, int32_t W, int32_t H, uint8_t Alpha = 255, uint32_t Seed = 1) {
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint32_t v = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u + Seed * 97u);
      v ^= v >> 13;
      v *= 0x5bd1e995u;
      v ^= v >> 15;
      b->SetPixel(x, y, uint32_t(Alpha) << 24 | (v & 0xFFFFFF));
    }
}

inline bool SameBits(TBitmap32* a, TBitmap32* b) {
  return a->Width() == b->Width() && a->Height() == b->Height() &&
         (a->Empty() || std::memcmp(a->Bits(), b->Bits(), size_t(a->Width()) * a->Height() * 4) == 0);
}

// The first pixel where a and b differ, as text, for failure messages.
inline std::string FirstDifference(TBitmap32* a, TBitmap32* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height())
    return std::to_string(a->Width()) + "x" + std::to_string(a->Height()) + " vs " + std::to_string(b->Width()) +
           "x" + std::to_string(b->Height());
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x)
      if (a->GetPixel(x, y) != b->GetPixel(x, y)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "at %d,%d: %08X vs %08X", x, y, a->GetPixel(x, y), b->GetPixel(x, y));
        return buf;
      }
  return "equal";
}

// What an effects-unit routine makes of Picture when it runs on a 24-bit
// copy: the result as an opaque 32-bit picture.
inline void Through24(TBitmap32* Picture, TBitmap32* Out, const std::function<TBitmap*(TBitmap& S, TBitmap& D)>& Fn) {
  TBitmap s, d;
  s.Assign(Picture);
  s.SetPixelFormat(pf24bit);
  Out->Assign(Fn(s, d));
}

}  // namespace effectstest
