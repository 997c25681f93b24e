// Row work of the row renderers: gathering source columns and weights, and
// mixing by weight with 16-byte (SSE2) and 32-byte (AVX2) vector versions
// chosen by the processor at run time beside the portable loop.
//
// The mix d + floor(w * (v - d) / 256) equals ((256 - w) * d + w * v) / 256
// rounded down, because 256 * d is a multiple of 256; both products and
// their sum stay within 0..65280, so the vectors work on unsigned 16-bit
// lanes and give the portable loop's bytes exactly.
#include <algorithm>
#include <cstring>

#include "platform/rtl/CpuFeatures.h"
#include "imagelib/core/vuzevavir_RenderRows.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define RENDERROWS_X86 1
#include <immintrin.h>
#endif

namespace renderrows {

namespace {

constexpr int32_t kAhead = 32;  // columns between a fetch ahead and its use

// Copies the pixel of column c to o: 4 bytes when Wide, else 3.
template <bool Wide>
inline void CopyPixel(const uint8_t* src, int32_t c, uint8_t* o) {
  const uint8_t* p = src + 3 * size_t(c);
  if (Wide) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    std::memcpy(o, &v, 4);
  } else {
    std::memcpy(o, p, 3);
  }
}

// Fetches ahead once per group of 4 columns.
template <bool Wide, bool Ahead>
int32_t GatherRun(const uint8_t* src, const int32_t* xs, int32_t i, int32_t end, uint8_t* out,
                  const uint8_t* next) {
  if (Ahead) {
    for (; i + 4 <= end; i += 4) {
      __builtin_prefetch(next + 3 * size_t(xs[i + kAhead]));
      for (int32_t k = i; k < i + 4; ++k) CopyPixel<Wide>(src, xs[k], out + 3 * size_t(k));
    }
  }
  for (; i < end; ++i) CopyPixel<Wide>(src, xs[i], out + 3 * size_t(i));
  return i;
}

// The weight of one column spread over 3 bytes of weights (as a 4-byte
// word); the pixel is copied only when the weight is not 0.
template <bool Wide>
inline void CopyWeighted(const uint8_t* src, const uint8_t* alpha, int32_t c, uint32_t cap, uint8_t* out,
                         uint8_t* weights) {
  const uint32_t a = std::min<uint32_t>(alpha[c], cap);
  const uint32_t w = a * 0x010101u;
  std::memcpy(weights, &w, 4);
  if (a != 0) CopyPixel<Wide>(src, c, out);
}

template <bool Wide, bool Ahead>
int32_t GatherWeightedRun(const uint8_t* src, const uint8_t* alpha, const int32_t* xs, int32_t i, int32_t end,
                          uint32_t cap, uint8_t* out, uint8_t* weights, const uint8_t* next,
                          const uint8_t* nextAlpha) {
  if (Ahead) {
    for (; i + 4 <= end; i += 4) {
      __builtin_prefetch(next + 3 * size_t(xs[i + kAhead]));
      __builtin_prefetch(nextAlpha + xs[i + kAhead]);
      for (int32_t k = i; k < i + 4; ++k)
        CopyWeighted<Wide>(src, alpha, xs[k], cap, out + 3 * size_t(k), weights + 3 * size_t(k));
    }
  }
  for (; i < end; ++i) CopyWeighted<Wide>(src, alpha, xs[i], cap, out + 3 * size_t(i), weights + 3 * size_t(i));
  return i;
}

}  // namespace

void GatherPixels24(const uint8_t* src, const int32_t* xs, int32_t n, int32_t wide, uint8_t* out,
                    const uint8_t* next) {
  int32_t i = 0;
  if (next && wide > kAhead) i = GatherRun<true, true>(src, xs, i, wide - kAhead, out, next);
  i = GatherRun<true, false>(src, xs, i, wide, out, next);
  GatherRun<false, false>(src, xs, i, n, out, next);
}

void GatherPixelsWeights24(const uint8_t* src, const uint8_t* alpha, const int32_t* xs, int32_t n, int32_t wide,
                           uint8_t cap, uint8_t* out, uint8_t* weights, const uint8_t* next,
                           const uint8_t* nextAlpha) {
  int32_t i = 0;
  if (next && nextAlpha && wide > kAhead)
    i = GatherWeightedRun<true, true>(src, alpha, xs, i, wide - kAhead, cap, out, weights, next, nextAlpha);
  i = GatherWeightedRun<true, false>(src, alpha, xs, i, wide, cap, out, weights, next, nextAlpha);
  GatherWeightedRun<false, false>(src, alpha, xs, i, n, cap, out, weights, next, nextAlpha);
}

int32_t WideGatherCount(const int32_t* xs, int32_t n, int32_t width) {
  int32_t i = 0;
  while (i < n - 1 && xs[i] < width - 1) ++i;
  return i;
}

void GatherWeights(const uint8_t* weights, const int32_t* xs, int32_t n, uint8_t cap, uint8_t* out,
                   const uint8_t* next) {
  int32_t i = 0;
  const uint32_t c = cap;
  if (next) {
    for (; i + kAhead < n; ++i) {
      if ((i & 7) == 0) __builtin_prefetch(next + xs[i + kAhead]);
      const uint32_t w = std::min<uint32_t>(weights[xs[i]], c) * 0x010101u;
      std::memcpy(out + 3 * size_t(i), &w, 4);
    }
  }
  for (; i < n; ++i) {
    const uint32_t w = std::min<uint32_t>(weights[xs[i]], c) * 0x010101u;
    std::memcpy(out + 3 * size_t(i), &w, 4);
  }
}

namespace {

void MixPortable(uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count) {
  for (size_t j = 0; j < count; ++j) d[j] = uint8_t(d[j] + ((int32_t(w[j]) * (int32_t(v[j]) - d[j])) >> 8));
}

#ifdef RENDERROWS_X86

using cpufeatures::HasSSE2;
using cpufeatures::HasAVX2;

// Eight bytes widened to 16-bit lanes: ((256 - w) * d + w * v) >> 8.
__attribute__((target("sse2"))) inline __m128i MixLanes(__m128i d, __m128i v, __m128i w) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(v, w)), 8);
}

__attribute__((target("sse2"))) size_t MixSSE2(uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count) {
  const __m128i zero = _mm_setzero_si128();
  size_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + j));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(W, zero)) == 0xFFFF) continue;  // weight 0 keeps D
    const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
    const __m128i lo = MixLanes(_mm_unpacklo_epi8(D, zero), _mm_unpacklo_epi8(V, zero), _mm_unpacklo_epi8(W, zero));
    const __m128i hi = MixLanes(_mm_unpackhi_epi8(D, zero), _mm_unpackhi_epi8(V, zero), _mm_unpackhi_epi8(W, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(lo, hi));
  }
  return j;
}

__attribute__((target("avx2"))) inline __m256i MixLanesWide(__m256i d, __m256i v, __m256i w) {
  const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, inv), _mm256_mullo_epi16(v, w)), 8);
}

// The unpacks work within each 128-bit half and the pack puts the halves
// back in the same order, so the bytes keep their places.
__attribute__((target("avx2"))) size_t MixAVX2(uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  size_t j = 0;
  for (; j + 32 <= count; j += 32) {
    const __m256i W = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + j));
    if (_mm256_testz_si256(W, W)) continue;  // weight 0 keeps D
    const __m256i D = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + j));
    const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + j));
    const __m256i lo = MixLanesWide(_mm256_unpacklo_epi8(D, zero), _mm256_unpacklo_epi8(V, zero),
                                    _mm256_unpacklo_epi8(W, zero));
    const __m256i hi = MixLanesWide(_mm256_unpackhi_epi8(D, zero), _mm256_unpackhi_epi8(V, zero),
                                    _mm256_unpackhi_epi8(W, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), _mm256_packus_epi16(lo, hi));
  }
  return j;
}

#endif

}  // namespace

bool MixRowAt(int level, uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count) {
  size_t done = 0;
  switch (level) {
    case 0: break;
#ifdef RENDERROWS_X86
    case 1:
      if (!HasSSE2()) return false;
      done = MixSSE2(d, v, w, count);
      break;
    case 2:
      if (!HasAVX2()) return false;
      done = MixAVX2(d, v, w, count);
      break;
#endif
    default: return false;
  }
  MixPortable(d + done, v + done, w + done, count - done);
  return true;
}

void MixRow(uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count) {
#ifdef RENDERROWS_X86
  static const int best = HasAVX2() ? 2 : (HasSSE2() ? 1 : 0);
  MixRowAt(best, d, v, w, count);
#else
  MixPortable(d, v, w, count);
#endif
}

}  // namespace renderrows
