// The bilinear stretch of one rectangle onto another, pixel by pixel: the
// reference the stretch's row kernels are checked against.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx32/Gfx32_Transforms.h"

namespace gfx32test {

// The 16.16 walk from the 65535-scaled start of the clipped area, the last
// source row and column their own neighbours; vertical mix first, horizontal
// first when blending with a master alpha below 255. dmCustom hands each
// mixed pixel to Combine with the master alpha.
inline void BilinearPixelDefinition(TBitmap32& Dst, const TRect& D, TBitmap32& Src, const TRect& S, TDrawMode Mode,
                                    const std::function<void(TColor32, TColor32&, TColor32)>& Combine = {}) {
  const uint32_t M = Src.MasterAlpha();
  TRect C;
  IntersectRects(C, D, TRect(0, 0, Dst.Width(), Dst.Height()));
  const int64_t SW = S.Width(), SH = S.Height(), DW = D.Width(), DH = D.Height();
  auto mulDivRound = [](int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); };
  int64_t Y = mulDivRound((C.Top - D.Top) * (SH - 1), 65535, DH);
  for (int y = C.Top; y < C.Bottom; ++y, Y += ((SH - 1) << 16) / DH) {
    const int sy = static_cast<int>(Y >> 16) + S.Top;
    const int sy1 = sy < S.Bottom - 1 ? sy + 1 : sy;
    const uint32_t wy = 255 - ((Y >> 8) & 255);
    int64_t X = mulDivRound((C.Left - D.Left) * (SW - 1), 65535, DW);
    for (int x = C.Left; x < C.Right; ++x, X += ((SW - 1) << 16) / DW) {
      const int i = static_cast<int>(X >> 16) + S.Left;
      const int i1 = i < S.Right - 1 ? i + 1 : i;
      const uint32_t wx = 255 - ((X >> 8) & 255);
      auto P = [&](int px, int py) { return Src.GetPixel(px, py); };
      TColor32& B = *Dst.GetPixelPtr(x, y);
      if (Mode == dmBlend && M < 255) {
        BlendColorsMasterInPlace(
            CombineColors(CombineColors(P(i, sy), P(i1, sy), wx), CombineColors(P(i, sy1), P(i1, sy1), wx), wy), B,
            M);
        continue;
      }
      const TColor32 c =
          CombineColors(CombineColors(P(i, sy), P(i, sy1), wy), CombineColors(P(i1, sy), P(i1, sy1), wy), wx);
      if (Mode == dmOpaque)
        B = c;
      else if (Mode == dmBlend)
        BlendColorsInPlace(c, B);
      else
        Combine(c, B, M);
    }
  }
}

}  // namespace gfx32test
