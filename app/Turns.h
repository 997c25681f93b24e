#pragma once
// Quarter turns and flips of a whole 32-bit bitmap, used by the Image menu's
// rotations and mirrors and by the Artistic Frames builder's edge strips.
// Dst receives the result at its new size; Src and Dst may not be the same
// bitmap. Every pixel, alpha included, moves unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>

class TBitmap32;

namespace turns {

// The W x H pixels at Src turned a quarter into Dst (H x W pixels), each
// passed through Map on the way: Clockwise maps (x, y) to (H - 1 - y, x),
// otherwise to (y, W - 1 - x). The source is walked in square blocks, so the
// rows read stay in cache on large pictures, and each destination row of a
// block is written in one run.
template <class PixelMap>
void QuarterMapped(const uint32_t* Src, int32_t W, int32_t H, uint32_t* Dst, bool Clockwise, const PixelMap& Map) {
  constexpr int32_t kBlock = 64;
  for (int32_t by = 0; by < H; by += kBlock) {
    const int32_t ey = std::min(H, by + kBlock);
    for (int32_t bx = 0; bx < W; bx += kBlock) {
      const int32_t ex = std::min(W, bx + kBlock);
      for (int32_t x = bx; x < ex; ++x) {
        const uint32_t* column = Src + x;
        // Source column x is destination row x (clockwise, read upwards)
        // or W - 1 - x (counter-clockwise, read downwards).
        if (Clockwise) {
          uint32_t* row = Dst + static_cast<size_t>(x) * H + (H - 1);
          for (int32_t y = by; y < ey; ++y) row[-y] = Map(column[static_cast<size_t>(y) * W]);
        } else {
          uint32_t* row = Dst + static_cast<size_t>(W - 1 - x) * H;
          for (int32_t y = by; y < ey; ++y) row[y] = Map(column[static_cast<size_t>(y) * W]);
        }
      }
    }
  }
}

}  // namespace turns

// Clockwise by 90 degrees: W x H becomes H x W, the old top-left pixel lands
// at the new top-right.
void TurnClockwise(const TBitmap32& Src, TBitmap32& Dst);
// Counter-clockwise by 90 degrees: the old top-left pixel lands at the new
// bottom-left.
void TurnCounterClockwise(const TBitmap32& Src, TBitmap32& Dst);
// By 180 degrees.
void TurnHalf(const TBitmap32& Src, TBitmap32& Dst);
// Left to right: pixel (x, y) of Dst is pixel (W - 1 - x, y) of Src.
void FlipLeftRight(const TBitmap32& Src, TBitmap32& Dst);
// Top to bottom: pixel (x, y) of Dst is pixel (x, H - 1 - y) of Src.
void FlipTopBottom(const TBitmap32& Src, TBitmap32& Dst);
