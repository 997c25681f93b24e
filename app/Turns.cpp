#include "app/Turns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "gfx32/Gfx32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace turns_cpp {

// Pictures beyond this many pixels (16 MB) are written past the caches:
// nothing reads them again soon, and the stores then need not fetch the
// lines they overwrite.
constexpr size_t kStreamPixels = size_t(4) << 20;

// Copies N pixels, with streaming stores when Stream is set (the caller
// fences once after the last row).
void CopyPixels(TColor32* D, const TColor32* S, size_t N, bool Stream) {
#if defined(__SSE2__)
  if (Stream) {
    for (; N > 0 && (reinterpret_cast<uintptr_t>(D) & 15) != 0; --N) *D++ = *S++;
    for (; N >= 16; N -= 16, D += 16, S += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 4));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 8));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 12));
      _mm_stream_si128(reinterpret_cast<__m128i*>(D), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(D + 4), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(D + 8), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(D + 12), d);
    }
    for (; N > 0; --N) *D++ = *S++;
    return;
  }
#else
  (void)Stream;
#endif
  std::memcpy(D, S, N * sizeof(TColor32));
}

void EndStreaming(bool Stream) {
#if defined(__SSE2__)
  if (Stream) _mm_sfence();
#else
  (void)Stream;
#endif
}

void CheckDistinct(const TBitmap32& Src, TBitmap32& Dst) {
  if (&Src == &Dst) throw std::invalid_argument("A bitmap cannot be turned into itself");
}

// Turns walk the source in square blocks so that both the rows read and the
// columns written stay in cache on large photos.
constexpr int32_t kBlock = 64;

// Writes Src turned a quarter: Clockwise maps (x, y) to (H - 1 - y, x),
// otherwise to (y, W - 1 - x).
void Quarter(const TBitmap32& Src, TBitmap32& Dst, bool Clockwise) {
  CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(H, W);
  if (W <= 0 || H <= 0) return;
  const TColor32* s = Src.Bits();
  TColor32* d = Dst.Bits();
  for (int32_t by = 0; by < H; by += kBlock) {
    const int32_t ey = std::min(H, by + kBlock);
    for (int32_t bx = 0; bx < W; bx += kBlock) {
      const int32_t ex = std::min(W, bx + kBlock);
      for (int32_t y = by; y < ey; ++y) {
        const TColor32* row = s + static_cast<size_t>(y) * W;
        for (int32_t x = bx; x < ex; ++x) {
          const size_t dx = Clockwise ? static_cast<size_t>(H - 1 - y) : static_cast<size_t>(y);
          const size_t dy = Clockwise ? static_cast<size_t>(x) : static_cast<size_t>(W - 1 - x);
          d[dx + dy * static_cast<size_t>(H)] = row[x];
        }
      }
    }
  }
}

}  // namespace turns_cpp

void TurnClockwise(const TBitmap32& Src, TBitmap32& Dst) { turns_cpp::Quarter(Src, Dst, true); }

void TurnCounterClockwise(const TBitmap32& Src, TBitmap32& Dst) { turns_cpp::Quarter(Src, Dst, false); }

void TurnHalf(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    const TColor32* s = Src.ScanLine(y);
    TColor32* d = Dst.ScanLine(H - 1 - y);
    std::reverse_copy(s, s + W, d);
  }
}

void FlipLeftRight(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    const TColor32* s = Src.ScanLine(y);
    std::reverse_copy(s, s + W, Dst.ScanLine(y));
  }
}

void FlipTopBottom(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  const bool stream = static_cast<size_t>(W) * static_cast<size_t>(H) > turns_cpp::kStreamPixels;
  for (int32_t y = 0; y < H; ++y) turns_cpp::CopyPixels(Dst.ScanLine(y), Src.ScanLine(H - 1 - y), static_cast<size_t>(W), stream);
  turns_cpp::EndStreaming(stream);
}
