#pragma once
// Quarter turns and flips of a whole 32-bit bitmap, used by the Image menu's
// rotations and mirrors, by the Artistic Frames builder's edge strips and by
// Vector Frames for a turned frame.
// Dst receives the result at its new size; Src and Dst may not be the same
// bitmap. Every pixel, alpha included, moves unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VELMORA_TURNS_SSE2 1
#else
#define VELMORA_TURNS_SSE2 0
#endif
// Processors with AVX2 turn eight columns at a time (chosen while running).
#if VELMORA_TURNS_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "platform/rtl/CpuFeatures.h"
#define VELMORA_TURNS_AVX2 1
#define VELMORA_TURNS_AVX2_FN __attribute__((target("avx2")))
#else
#define VELMORA_TURNS_AVX2 0
#endif

class TBitmap32;

namespace turns {

// A pixel map for QuarterMapped that leaves every pixel as it is. A map
// takes one pixel and, where SSE2 is there, four packed in a register; a
// map that also takes eight in an AVX2 register (Wide8) lets processors
// with AVX2 turn eight columns at a time.
struct Unchanged {
  uint32_t operator()(uint32_t C) const { return C; }
#if VELMORA_TURNS_SSE2
  __m128i operator()(__m128i C) const { return C; }
#endif
#if VELMORA_TURNS_AVX2
  static constexpr bool Wide8 = true;
  VELMORA_TURNS_AVX2_FN __m256i operator()(__m256i C) const { return C; }
#endif
};

// The W x H pixels at Src turned a quarter into Dst (W rows of H pixels,
// DstStride pixels apart: H unless Dst is a band of columns of a wider
// picture), each passed through Map on the way: Clockwise maps (x, y) to
// (H - 1 - y, x), otherwise to (y, W - 1 - x). The source is walked in square blocks, so the
// rows read stay in cache on large pictures; within a block, squares of
// 4 x 4 pixels are turned in registers and written as runs of four along
// the destination rows.
#if VELMORA_TURNS_SSE2
// The square of 4 x 4 pixels at P (rows W pixels apart) as its four
// columns: Out[i] holds column i, top pixel first.
inline void Columns4(const uint32_t* P, int32_t W, __m128i Out[4]) {
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + W));
  const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 2 * static_cast<size_t>(W)));
  const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 3 * static_cast<size_t>(W)));
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  Out[0] = _mm_unpacklo_epi64(t0, t1);
  Out[1] = _mm_unpackhi_epi64(t0, t1);
  Out[2] = _mm_unpacklo_epi64(t2, t3);
  Out[3] = _mm_unpackhi_epi64(t2, t3);
}

// The clockwise quarter turn of the W x H pixels at Src (H a multiple of
// sixteen) into Dst, whose rows start DstStride pixels apart on cache-line
// boundaries: sixteen source rows of four columns are turned in registers
// into four runs of sixteen, each a whole destination line, streamed past
// the cache in one go. Columns left over at the right go one by one.
#if VELMORA_TURNS_AVX2
// The eight rows R[0 .. 7] (eight pixels each) as their eight columns:
// R[i] becomes column i, its pixels in the order the rows were given.
VELMORA_TURNS_AVX2_FN inline void Transpose8(__m256i R[8]) {
  __m256i t[8], u[8];
  for (int32_t k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_epi32(R[2 * k], R[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_epi32(R[2 * k], R[2 * k + 1]);
  }
  for (int32_t k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_unpacklo_epi64(t[4 * k], t[4 * k + 2]);
    u[4 * k + 1] = _mm256_unpackhi_epi64(t[4 * k], t[4 * k + 2]);
    u[4 * k + 2] = _mm256_unpacklo_epi64(t[4 * k + 1], t[4 * k + 3]);
    u[4 * k + 3] = _mm256_unpackhi_epi64(t[4 * k + 1], t[4 * k + 3]);
  }
  for (int32_t i = 0; i < 4; ++i) {
    R[i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x20);
    R[4 + i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x31);
  }
}

// QuarterLines' runs of eight columns: source rows y .. y + 15 of columns
// X .. X + 7 turned in registers into eight destination lines, each
// streamed in two stores. Returns the first column left to the caller.
template <class PixelMap>
VELMORA_TURNS_AVX2_FN int32_t QuarterLines8(const uint32_t* Src, int32_t W, int32_t H, uint32_t* Dst,
                                            const PixelMap& Map, size_t DstStride, int32_t X, int32_t EndX,
                                            int32_t Y, int32_t EndY) {
  for (; X + 8 <= EndX; X += 8) {
    for (int32_t y = Y; y < EndY; y += 16) {
      // Loaded lowest row first, so that each column comes out in
      // destination order: hi holds rows y + 15 .. y + 8, lo y + 7 .. y.
      __m256i hi[8], lo[8];
      for (int32_t k = 0; k < 8; ++k) {
        hi[k] = Map(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + static_cast<size_t>(y + 15 - k) * W + X)));
        lo[k] = Map(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + static_cast<size_t>(y + 7 - k) * W + X)));
      }
      Transpose8(hi);
      Transpose8(lo);
      for (int32_t i = 0; i < 8; ++i) {
        // Destination row X + i, columns H - 16 - y .. H - 1 - y.
        __m256i* d = reinterpret_cast<__m256i*>(Dst + static_cast<size_t>(X + i) * DstStride + (H - 16 - y));
        _mm256_stream_si256(d, hi[i]);
        _mm256_stream_si256(d + 1, lo[i]);
      }
    }
  }
  return X;
}
#endif

template <class PixelMap>
void QuarterLines(const uint32_t* Src, int32_t W, int32_t H, uint32_t* Dst, const PixelMap& Map, size_t DstStride) {
  // Blocks of 256 source rows: the lines a run of four columns reads down
  // them (16 KB) stay in the first-level cache for the next three runs,
  // and each destination row gets sixteen lines in a row, which memory
  // takes faster than shorter runs.
  constexpr int32_t kBlock = 256;
#if VELMORA_TURNS_AVX2
  bool wide = false;
  if constexpr (requires { PixelMap::Wide8; }) wide = cpufeatures::HasAVX2();
#endif
  for (int32_t by = 0; by < H; by += kBlock) {
    const int32_t ey = std::min(H, by + kBlock);
    for (int32_t bx = 0; bx < W; bx += kBlock) {
      const int32_t ex = std::min(W, bx + kBlock);
      int32_t x = bx;
#if VELMORA_TURNS_AVX2
      if constexpr (requires { PixelMap::Wide8; })
        if (wide) x = QuarterLines8(Src, W, H, Dst, Map, DstStride, x, ex, by, ey);
#endif
      for (; x + 4 <= ex; x += 4) {
        for (int32_t y = by; y < ey; y += 16) {
          // q[g][i]: column x + i of source rows y + 4g .. y + 4g + 3, in
          // destination order (the lowest row last).
          __m128i q[4][4];
          for (int32_t g = 0; g < 4; ++g) {
            __m128i c[4];
            Columns4(Src + static_cast<size_t>(y + 4 * g) * W + x, W, c);
            for (int32_t i = 0; i < 4; ++i) q[g][i] = _mm_shuffle_epi32(Map(c[i]), _MM_SHUFFLE(0, 1, 2, 3));
          }
          for (int32_t i = 0; i < 4; ++i) {
            // Destination row x + i, columns H - 16 - y .. H - 1 - y.
            __m128i* d = reinterpret_cast<__m128i*>(Dst + static_cast<size_t>(x + i) * DstStride + (H - 16 - y));
            _mm_stream_si128(d, q[3][i]);
            _mm_stream_si128(d + 1, q[2][i]);
            _mm_stream_si128(d + 2, q[1][i]);
            _mm_stream_si128(d + 3, q[0][i]);
          }
        }
      }
      for (; x < ex; ++x)
        for (int32_t y = by; y < ey; ++y)
          Dst[static_cast<size_t>(x) * DstStride + (H - 1 - y)] = Map(Src[static_cast<size_t>(y) * W + x]);
    }
  }
  _mm_sfence();
}
#endif

template <class PixelMap>
void QuarterMapped(const uint32_t* Src, int32_t W, int32_t H, uint32_t* Dst, bool Clockwise, const PixelMap& Map,
                   size_t DstStride = 0) {
  const size_t stride = DstStride ? DstStride : static_cast<size_t>(H);
  constexpr int32_t kBlock = 128;
#if VELMORA_TURNS_SSE2
  // Clockwise, where destination rows start a whole number of cache lines
  // apart: the source rows whose runs of sixteen fill whole destination
  // lines go through QuarterLines, which writes each line at once past the
  // cache; the few rows above and below them come here on their own.
  if (Clockwise && stride % 16 == 0 && reinterpret_cast<uintptr_t>(Dst) % 4 == 0 && H >= 32 && W >= 4) {
    // Source rows y .. y + 15 fill destination columns H - 16 - y .. H - 1 - y.
    const int32_t phase = static_cast<int32_t>((reinterpret_cast<uintptr_t>(Dst) / 4 + static_cast<uintptr_t>(H)) % 16);
    const int32_t y0 = phase, y1 = y0 + (H - y0) / 16 * 16;
    if (y0 > 0) QuarterMapped(Src, W, y0, Dst + (H - y0), true, Map, stride);
    QuarterLines(Src + static_cast<size_t>(y0) * W, W, y1 - y0, Dst + (H - y1), Map, stride);
    if (y1 < H) QuarterMapped(Src + static_cast<size_t>(y1) * W, W, H - y1, Dst, true, Map, stride);
    return;
  }
#endif
  // The destination pixel of source pixel (x, y).
  const auto at = [&](int32_t X, int32_t Y) {
    return Clockwise ? Dst + static_cast<size_t>(X) * stride + (H - 1 - Y) : Dst + static_cast<size_t>(W - 1 - X) * stride + Y;
  };
  const auto one = [&](int32_t X, int32_t Y) { *at(X, Y) = Map(Src[static_cast<size_t>(Y) * W + X]); };
#if VELMORA_TURNS_SSE2
  // Runs of four start at a multiple of four along destination rows whose
  // starts are a multiple of four apart: on an aligned destination they are
  // written past the cache (the picture is far larger than it), which spares
  // reading each destination line before it is overwritten.
  const bool stream = H % 4 == 0 && stride % 4 == 0 && reinterpret_cast<uintptr_t>(Dst) % 16 == 0;
#endif
  for (int32_t by = 0; by < H; by += kBlock) {
    const int32_t ey = std::min(H, by + kBlock);
    for (int32_t bx = 0; bx < W; bx += kBlock) {
      const int32_t ex = std::min(W, bx + kBlock);
      int32_t qx = bx, qy = by;  // where the squares of four end
#if VELMORA_TURNS_SSE2
      qx = bx + (ex - bx) / 4 * 4;
      qy = by + (ey - by) / 4 * 4;
      for (int32_t x = bx; x < qx; x += 4) {
        for (int32_t y = by; y < qy; y += 4) {
          // Column i of the square: the pixels (x + i, y .. y + 3).
          __m128i columns[4];
          Columns4(Src + static_cast<size_t>(y) * W + x, W, columns);
          for (int32_t i = 0; i < 4; ++i) {
            __m128i c = Map(columns[i]);
            // Clockwise the column runs right to left along its row.
            if (Clockwise) c = _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 1, 2, 3));
            __m128i* d = reinterpret_cast<__m128i*>(Clockwise ? at(x + i, y + 3) : at(x + i, y));
            if (stream)
              _mm_stream_si128(d, c);
            else
              _mm_storeu_si128(d, c);
          }
        }
        for (int32_t y = qy; y < ey; ++y)
          for (int32_t x4 = x; x4 < x + 4; ++x4) one(x4, y);
      }
#endif
      for (int32_t x = qx; x < ex; ++x)
        for (int32_t y = by; y < ey; ++y) one(x, y);
    }
  }
#if VELMORA_TURNS_SSE2
  if (stream) _mm_sfence();
#endif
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
