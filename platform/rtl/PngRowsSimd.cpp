// Vector versions of the PNG readers' row work: reversing the row filters
// for whole pixels of 3, 4, 6 and 8 bytes, and the row copies into the
// display bitmap (red, green, blue to blue, green, red; alpha and the low
// bytes of 16-bit samples split off).
// Each is built for SSE2, SSSE3 or SSE4.1 and chosen by the processor at run
// time; the portable loops in PngRows.cpp stay the fallback and the reference.
#include <cstring>

#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/PngRows.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

namespace pngrowssimd_cpp {

using cpufeatures::HasSSE2;
using cpufeatures::HasSSE41;
using cpufeatures::HasSSSE3;

// One pixel of D bytes into the low bytes of a register and back. Wide
// loads take whole 4 or 8 bytes (the bytes past the pixel belong to the next
// pixel of the same row and only ride along in lanes never stored); exact
// loads read the pixel's own bytes and serve the last pixel of a row.
template <size_t D>
constexpr size_t kWide = D <= 4 ? 4 : 8;

template <size_t D>
__attribute__((target("sse2"))) inline __m128i LoadWide(const uint8_t* p) {
  if constexpr (kWide<D> == 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

template <size_t D>
__attribute__((target("sse2"))) inline __m128i LoadExact(const uint8_t* p) {
  if constexpr (D == kWide<D>) {
    return LoadWide<D>(p);
  } else if constexpr (D == 3) {
    uint16_t lo;
    std::memcpy(&lo, p, 2);
    return _mm_cvtsi32_si128(int32_t(lo | (uint32_t(p[2]) << 16)));
  } else {
    static_assert(D == 6);
    int32_t lo;
    uint16_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 2);
    return _mm_set_epi32(0, 0, int32_t(hi), lo);
  }
}

template <size_t D>
__attribute__((target("sse2"))) inline void StorePixel(uint8_t* p, __m128i x) {
  if constexpr (D == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
  } else if constexpr (D == 4) {
    const int32_t v = _mm_cvtsi128_si32(x);
    std::memcpy(p, &v, 4);
  } else if constexpr (D == 3) {
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(x));
    const uint16_t low = uint16_t(v);
    std::memcpy(p, &low, 2);
    p[2] = uint8_t(v >> 16);
  } else {
    static_assert(D == 6);
    const int32_t v = _mm_cvtsi128_si32(x);
    const uint16_t high = uint16_t(_mm_extract_epi16(x, 2));
    std::memcpy(p, &v, 4);
    std::memcpy(p + 4, &high, 2);
  }
}

// Runs step(i, row pixel, prior pixel) over the pixels of a row, with wide
// loads while they stay inside the row and exact ones after.
template <size_t D, typename Step>
__attribute__((always_inline)) inline void ForEachPixel(uint8_t* row, const uint8_t* prior, size_t len, Step step) {
  size_t i = 0;
  for (; i + kWide<D> <= len; i += D) step(i, LoadWide<D>(row + i), LoadWide<D>(prior + i));
  for (; i + D <= len; i += D) step(i, LoadExact<D>(row + i), LoadExact<D>(prior + i));
}


__attribute__((target("sse2"))) void UpSSE2(uint8_t* row, const uint8_t* prior, size_t len) {
  size_t i = 0;
  for (; i + 16 <= len; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
  }
  for (; i < len; ++i) row[i] = uint8_t(row[i] + prior[i]);
}

// Sub, Average and Paeth one pixel at a time: the pixel depends on the one
// to its left, but its channels are worked on together. The left and
// above-left neighbours of the first pixel are zero, which gives the
// first-pixel rules of each filter without a special case.
template <size_t D>
__attribute__((target("sse2"))) void SubSSE2(uint8_t* row, const uint8_t* prior, size_t len) {
  __m128i a = _mm_setzero_si128();
  ForEachPixel<D>(row, prior, len, [&](size_t i, __m128i x, __m128i) __attribute__((target("sse2"))) {
    a = _mm_add_epi8(x, a);
    StorePixel<D>(row + i, a);
  });
}

// Sub over 4 pixels at once for 3 and 4 bytes a pixel: running sums within
// the block by two shifted adds, plus the last pixel of the block before.
// With 3 bytes a pixel only the block's 12 bytes are stored: a 16-byte store
// would overlap the next block's load and stall it. The pixels after the last whole block take
// the one-pixel loop, starting from the last pixel done.
__attribute__((target("ssse3"))) void Sub3SSSE3(uint8_t* row, size_t len) {
  const __m128i last = _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, -1, -1, -1, -1);
  __m128i carry = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= len; i += 12) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    __m128i x = _mm_add_epi8(raw, _mm_slli_si128(raw, 3));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 6));
    x = _mm_add_epi8(x, carry);
    carry = _mm_shuffle_epi8(x, last);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), x);
    const int32_t high = _mm_cvtsi128_si32(_mm_srli_si128(x, 8));
    std::memcpy(row + i + 8, &high, 4);
  }
  for (; i + 3 <= len; i += 3)
    for (size_t k = 0; k < 3; ++k) row[i + k] = uint8_t(row[i + k] + (i >= 3 ? row[i + k - 3] : 0));
}

__attribute__((target("sse2"))) void Sub4SSE2(uint8_t* row, size_t len) {
  __m128i carry = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= len; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    carry = _mm_shuffle_epi32(x, 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
  }
  for (; i + 4 <= len; i += 4)
    for (size_t k = 0; k < 4; ++k) row[i + k] = uint8_t(row[i + k] + (i >= 4 ? row[i + k - 4] : 0));
}

template <size_t D>
__attribute__((target("sse2"))) void AverageSSE2(uint8_t* row, const uint8_t* prior, size_t len) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  ForEachPixel<D>(row, prior, len, [&](size_t i, __m128i x, __m128i b) __attribute__((target("sse2"))) {
    // The rounded-up mean less the carried-out low bit: the floor of (a + b) / 2.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(x, mean);
    StorePixel<D>(row + i, a);
  });
}

template <size_t D>
__attribute__((target("sse4.1"))) void PaethSSE41(uint8_t* row, const uint8_t* prior, size_t len) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;  // left and above-left, 16 bits a channel
  ForEachPixel<D>(row, prior, len, [&](size_t i, __m128i x8, __m128i b8) __attribute__((target("sse4.1"))) {
    const __m128i b = _mm_unpacklo_epi8(b8, zero), x = _mm_unpacklo_epi8(x8, zero);
    const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
    // Distances of left + above - above-left to left, above and above-left.
    const __m128i pa = _mm_abs_epi16(p), pb = _mm_abs_epi16(q), pc = _mm_abs_epi16(_mm_add_epi16(p, q));
    // Ties go to left, then above.
    const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_blendv_epi8(b, c, takeC);
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i pred = _mm_blendv_epi8(a, bc, notA);
    // Byte-wise add: the high byte of each lane stays zero and the low one wraps.
    a = _mm_add_epi8(x, pred);
    StorePixel<D>(row + i, _mm_packus_epi16(a, a));
    c = b;
  });
}

template <size_t D>
void UnfilterPixels(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len) {
  switch (filterType) {
    case 1:
      if constexpr (D == 3) {
        if (HasSSSE3()) {
          Sub3SSSE3(row, len);
          break;
        }
      } else if constexpr (D == 4) {
        Sub4SSE2(row, len);
        break;
      }
      SubSSE2<D>(row, prior, len);
      break;
    case 3: AverageSSE2<D>(row, prior, len); break;
    case 4: PaethSSE41<D>(row, prior, len); break;
    default: break;
  }
}

// 5 pixels of red, green, blue per 16 bytes, reversed; the 16th byte is
// carried along unchanged and rewritten by the next step.
__attribute__((target("ssse3"))) size_t RgbToBgrSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t p = 0;
  for (; p + 6 <= pixels; p += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * p), _mm_shuffle_epi8(v, order));
  }
  return p;
}

// 4 pixels of red, green, blue, alpha per 16 bytes: blue, green, red into the
// first 12 bytes (the other 4 written are rewritten by the next step) and
// the 4 alpha values into the alpha row.
__attribute__((target("ssse3"))) size_t RgbaToBgrAlphaSSSE3(const uint8_t* src, uint8_t* dst, uint8_t* alpha,
                                                             size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
  size_t p = 0;
  for (; p + 6 <= pixels; p += 4) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * p)), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * p), v);
    const int32_t a = _mm_cvtsi128_si32(_mm_srli_si128(v, 12));
    std::memcpy(alpha + p, &a, 4);
  }
  return p;
}

// 16-bit samples, 2 pixels per 16 bytes: the high bytes as blue, green, red
// into the bitmap row, the low bytes likewise into the low-byte row (8 bytes
// stored to each, the last 2 rewritten by the next step) and, with alpha, the
// high byte of each alpha sample.
__attribute__((target("ssse3"))) size_t Rgb16ToBgrSSSE3(const uint8_t* src, uint8_t* dst, uint8_t* low,
                                                         size_t pixels) {
  const __m128i order = _mm_setr_epi8(4, 2, 0, 10, 8, 6, -1, -1, 5, 3, 1, 11, 9, 7, -1, -1);
  size_t p = 0;
  for (; p + 3 <= pixels; p += 2) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 6 * p)), order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low + 3 * p), _mm_srli_si128(v, 8));
  }
  return p;
}

__attribute__((target("ssse3"))) size_t Rgba16ToBgrAlphaSSSE3(const uint8_t* src, uint8_t* dst, uint8_t* low,
                                                               uint8_t* alpha, size_t pixels) {
  const __m128i order = _mm_setr_epi8(4, 2, 0, 12, 10, 8, 6, 14, 5, 3, 1, 13, 11, 9, -1, -1);
  size_t p = 0;
  for (; p + 3 <= pixels; p += 2) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * p)), order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low + 3 * p), _mm_srli_si128(v, 8));
    const uint16_t a = uint16_t(_mm_extract_epi16(v, 3));
    std::memcpy(alpha + p, &a, 2);
  }
  return p;
}

}  // namespace pngrowssimd_cpp

namespace pngrows {

bool UnfilterRowVector(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist) {
  using namespace pngrowssimd_cpp;
  if (!HasSSE2()) return false;
  if (filterType == 2) {
    UpSSE2(row, prior, len);
    return true;
  }
  if (filterType != 1 && filterType != 3 && filterType != 4) return false;
  if (filterType == 4 && !HasSSE41()) return false;
  if (len % dist != 0) return false;
  switch (dist) {
    case 3: UnfilterPixels<3>(filterType, row, prior, len); return true;
    case 4: UnfilterPixels<4>(filterType, row, prior, len); return true;
    case 6: UnfilterPixels<6>(filterType, row, prior, len); return true;
    case 8: UnfilterPixels<8>(filterType, row, prior, len); return true;
    default: return false;
  }
}

size_t RgbToBgrVector(const uint8_t* src, uint8_t* dst, size_t pixels) {
  return pngrowssimd_cpp::HasSSSE3() ? pngrowssimd_cpp::RgbToBgrSSSE3(src, dst, pixels) : 0;
}

size_t RgbaToBgrAlphaVector(const uint8_t* src, uint8_t* dst, uint8_t* alpha, size_t pixels) {
  return pngrowssimd_cpp::HasSSSE3() ? pngrowssimd_cpp::RgbaToBgrAlphaSSSE3(src, dst, alpha, pixels) : 0;
}

size_t Rgb16ToBgrVector(const uint8_t* src, uint8_t* dst, uint8_t* low, size_t pixels) {
  return pngrowssimd_cpp::HasSSSE3() ? pngrowssimd_cpp::Rgb16ToBgrSSSE3(src, dst, low, pixels) : 0;
}

size_t Rgba16ToBgrAlphaVector(const uint8_t* src, uint8_t* dst, uint8_t* low, uint8_t* alpha, size_t pixels) {
  return pngrowssimd_cpp::HasSSSE3() ? pngrowssimd_cpp::Rgba16ToBgrAlphaSSSE3(src, dst, low, alpha, pixels) : 0;
}

}  // namespace pngrows

#else

namespace pngrows {

bool UnfilterRowVector(uint8_t, uint8_t*, const uint8_t*, size_t, size_t) { return false; }
size_t RgbToBgrVector(const uint8_t*, uint8_t*, size_t) { return 0; }
size_t RgbaToBgrAlphaVector(const uint8_t*, uint8_t*, uint8_t*, size_t) { return 0; }
size_t Rgb16ToBgrVector(const uint8_t*, uint8_t*, uint8_t*, size_t) { return 0; }
size_t Rgba16ToBgrAlphaVector(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, size_t) { return 0; }

}  // namespace pngrows

#endif
