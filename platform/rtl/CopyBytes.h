#pragma once
// Copies between buffers that do not overlap, for rows of pixels. Rows of a
// few kilobytes go through vector moves: the C library hands copies of that
// size to the string-move instruction, which some processors run at well
// under the speed of their vector loads and stores.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtl/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define COPYBYTES_AVX2 1
#else
#define COPYBYTES_AVX2 0
#endif

namespace copybytes {

#if COPYBYTES_AVX2
// Four 32-byte vectors a step, the stores aligned. Returns how many bytes it
// did; the caller does the rest.
__attribute__((target("avx2"))) inline size_t CopyAvx2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t i = std::min(n, static_cast<size_t>(-reinterpret_cast<uintptr_t>(d) & 31));
  std::memcpy(d, s, i);
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 96));
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 64), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 96), e);
  }
  return i;
}

// Four 32-byte vectors of v a step, the stores aligned when d lies on a
// whole dword. Returns how many dwords it did; the caller does the rest.
__attribute__((target("avx2"))) inline size_t FillDwordsAvx2(uint32_t* d, uint32_t v, size_t n) {
  size_t i = std::min(n, static_cast<size_t>((-reinterpret_cast<uintptr_t>(d) & 31) / 4));
  for (size_t k = 0; k < i; ++k) d[k] = v;
  const __m256i x = _mm256_set1_epi32(static_cast<int>(v));
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 24), x);
  }
  return i;
}
#endif

// n dwords of v from d: rows of 32-bit pixels filled with one colour.
inline void FillDwords(uint32_t* d, uint32_t v, size_t n) {
  size_t i = 0;
#if COPYBYTES_AVX2
  if (n >= 64 && cpufeatures::HasAVX2()) i = FillDwordsAvx2(d, v, n);
#endif
  std::fill(d + i, d + n, v);
}

// n bytes from s to d; the two must not overlap.
inline void Copy(uint8_t* d, const uint8_t* s, size_t n) {
  size_t i = 0;
#if COPYBYTES_AVX2
  if (n >= 512 && cpufeatures::HasAVX2()) i = CopyAvx2(d, s, n);
#endif
  std::memcpy(d + i, s + i, n - i);
}

// Count pixels of C bytes at Out, each a copy of Pixel (which must not lie
// in them): one pixel, then ever longer copies of what is filled, so that a
// long run costs a few calls and not one a pixel.
inline void FillPixels(uint8_t* Out, size_t Count, const uint8_t* Pixel, size_t C) {
  if (Count == 0) return;
  if (C == 1) {
    std::memset(Out, Pixel[0], Count);
    return;
  }
  std::memcpy(Out, Pixel, C);
  const size_t bytes = Count * C;
  for (size_t done = C; done < bytes; done *= 2) std::memcpy(Out + done, Out, std::min(done, bytes - done));
}

}  // namespace copybytes
