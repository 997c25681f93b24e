// Weighted row sums shared by the blur and the resamplers, and the blends of
// the rotation's shears: plain loops that the compiler vectorises, built a
// second time for AVX2 and chosen by the processor at run time, and
// hand-written AVX2 loops beside plain ones.
#include "platform/rtl/CpuFeatures.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictorproc_rowsums_cpp {

template <typename TAcc>
inline void AddRow(TAcc* acc, const uint8_t* src, int32_t weight, size_t count) {
  for (size_t k = 0; k < count; ++k) acc[k] += weight * src[k];
}
template <typename TAcc>
inline void AddRowPair(TAcc* acc, const uint8_t* a, const uint8_t* b, int32_t weight, size_t count) {
  for (size_t k = 0; k < count; ++k) acc[k] += weight * (a[k] + b[k]);
}

// (a * frac + b * (4096 - frac) + 2048) / 4096 rounded half to even, in
// integers without branches (frac may be negative: the shifts floor).
inline uint8_t Blend(int32_t a, int32_t b, int32_t frac) {
  const int32_t v = a * frac + b * (4096 - frac) + 2048;
  const int32_t q = (v + 2047 + ((v >> 12) & 1)) >> 12;
  return uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
}
inline void BlendBytes(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t count,
                       int32_t frac) {
  for (size_t k = 0; k < count; ++k) out[k] = Blend(a[k], b[k], frac);
}
inline void BlendBytesEach(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out,
                           size_t count, const int32_t* __restrict frac) {
  for (size_t k = 0; k < count; ++k) out[k] = Blend(a[k], b[k], frac[k]);
}

// One output row of a 16.16 kernel, Taps and Weights indexed from their
// middle element: a 32-bit sum that wraps, as the kernel's own arithmetic
// does for any weights, and its byte after the shift.
inline void KernelRowPlain(const uint8_t* const* taps, const int32_t* weights, int32_t halfWidth, uint8_t* out,
                           size_t from, size_t count) {
  for (size_t k = from; k < count; ++k) {
    uint32_t acc = 32768;
    for (int32_t i = -halfWidth; i <= halfWidth; ++i) acc += uint32_t(weights[i]) * taps[i][k];
    out[k] = uint8_t(int32_t(acc) >> 16);
  }
}

// Whether the vector row takes the kernel: the weights mirror each other,
// none is negative, those off the centre fit 15 bits and the centre's fits
// two such halves. Every Gaussian kernel does.
inline bool KernelRowFits(const int32_t* weights, int32_t halfWidth) {
  if (halfWidth < 0 || halfWidth > 100 || weights[0] < 0 || weights[0] > 2 * 32767) return false;
  for (int32_t i = 1; i <= halfWidth; ++i)
    if (weights[i] != weights[-i] || weights[i] < 0 || weights[i] > 32767) return false;
  return true;
}

// Out[k] = the mean of Rows[0 .. N - 1][k], truncated.
inline void MeanOfRowsPlain(const uint8_t* const* rows, int32_t n, uint8_t* out, size_t from, size_t count) {
  for (size_t k = from; k < count; ++k) {
    int32_t sum = 0;
    for (int32_t r = 0; r < n; ++r) sum += rows[r][k];
    out[k] = uint8_t(sum / n);
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// Sixteen bytes from P as sixteen words.
__attribute__((target("avx2"))) inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The sums of sixteen outputs (words 0-3 and 8-11 in Lo, 4-7 and 12-15 in
// Hi, the order of the word unpacks) as sixteen bytes in order: the low byte
// of each sum shifted right by 16, as the plain loop's cast keeps it.
__attribute__((target("avx2"))) inline __m128i NarrowSums(__m256i lo, __m256i hi) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  lo = _mm256_and_si256(_mm256_srli_epi32(lo, 16), byte);
  hi = _mm256_and_si256(_mm256_srli_epi32(hi, 16), byte);
  const __m256i words = _mm256_packus_epi32(lo, hi);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Sixteen outputs from K on (N = 1), or thirty-two (N = 2), of a kernel
// that KernelRowFits takes. The two taps at the same distance are added
// first (words up to 510); two such sums go into each 32-bit lane beside
// their two weights (Packed), so that one multiply-add takes four taps; the
// centre is paired with itself, its weight split in two (Centre).
template <int N>
__attribute__((target("avx2"))) inline void KernelRowStep(const uint8_t* const* taps, const int32_t* packed,
                                                          __m256i centre, int32_t halfWidth, size_t k, uint8_t* out) {
  const __m256i round = _mm256_set1_epi32(32768);
  __m256i lo[N], hi[N];
#pragma GCC unroll 2
  for (int n = 0; n < N; ++n) {
    const __m256i c = Widen16(taps[0] + k + 16 * n);
    lo[n] = _mm256_add_epi32(round, _mm256_madd_epi16(_mm256_unpacklo_epi16(c, c), centre));
    hi[n] = _mm256_add_epi32(round, _mm256_madd_epi16(_mm256_unpackhi_epi16(c, c), centre));
  }
  const int32_t full = halfWidth / 2;
  for (int32_t g = 0; g < full; ++g) {
    const int32_t i = 2 * g + 1;
    const __m256i w = _mm256_set1_epi32(packed[g]);
    const uint8_t *a = taps[i] + k, *b = taps[-i] + k, *e = taps[i + 1] + k, *f = taps[-i - 1] + k;
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) {
      const __m256i s0 = _mm256_add_epi16(Widen16(a + 16 * n), Widen16(b + 16 * n));
      const __m256i s1 = _mm256_add_epi16(Widen16(e + 16 * n), Widen16(f + 16 * n));
      lo[n] = _mm256_add_epi32(lo[n], _mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), w));
      hi[n] = _mm256_add_epi32(hi[n], _mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), w));
    }
  }
  if (halfWidth & 1) {
    // The last pair alone, beside a zero weight.
    const __m256i w = _mm256_set1_epi32(packed[full]), zero = _mm256_setzero_si256();
    const uint8_t *a = taps[halfWidth] + k, *b = taps[-halfWidth] + k;
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) {
      const __m256i s0 = _mm256_add_epi16(Widen16(a + 16 * n), Widen16(b + 16 * n));
      lo[n] = _mm256_add_epi32(lo[n], _mm256_madd_epi16(_mm256_unpacklo_epi16(s0, zero), w));
      hi[n] = _mm256_add_epi32(hi[n], _mm256_madd_epi16(_mm256_unpackhi_epi16(s0, zero), w));
    }
  }
#pragma GCC unroll 2
  for (int n = 0; n < N; ++n)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16 * n), NarrowSums(lo[n], hi[n]));
}

// The vector row of a kernel that KernelRowFits takes, thirty-two outputs a
// step, then sixteen; returns how many it made.
__attribute__((target("avx2"))) size_t KernelRowWide(const uint8_t* const* taps, const int32_t* weights,
                                                     int32_t halfWidth, uint8_t* out, size_t count) {
  const int32_t w0 = weights[0];
  const __m256i centre = _mm256_set1_epi32(int32_t((uint32_t(w0 - w0 / 2) & 0xFFFFu) | uint32_t(w0 / 2) << 16));
  int32_t packed[51];
  for (int32_t g = 0, i = 1; i <= halfWidth; ++g, i += 2)
    packed[g] = int32_t((uint32_t(weights[i]) & 0xFFFFu) | (i < halfWidth ? uint32_t(weights[i + 1]) << 16 : 0u));
  size_t k = 0;
  for (; k + 32 <= count; k += 32) KernelRowStep<2>(taps, packed, centre, halfWidth, k, out);
  for (; k + 16 <= count; k += 16) KernelRowStep<1>(taps, packed, centre, halfWidth, k, out);
  return k;
}

// Of m three-byte pixels (the index), where a byte shuffle of their bytes,
// in both halves of a vector, puts the blue and green into the two quarters
// of the first half and the red into the first quarter of the second.
alignas(32) const int8_t kGatherBoxBytes[6][32] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1,
     2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, -1, -1, -1, -1, -1, -1, 1, 4, -1, -1, -1, -1, -1, -1,
     2, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 6, -1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1,
     2, 5, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 6, 9, -1, -1, -1, -1, 1, 4, 7, 10, -1, -1, -1, -1,
     2, 5, 8, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 6, 9, 12, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1,
     2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};

// One box of three-byte pixels: its bytes in both halves of a vector, its
// three colours gathered into three quarters, five pixels at a time.
__attribute__((target("avx2"))) inline void BoxSum3(const uint8_t* row, const int32_t* first, const int32_t* count,
                                                    int32_t i, int32_t* sums) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);  // the low halves of the four sums
  const __m256i five = _mm256_load_si256(reinterpret_cast<const __m256i*>(kGatherBoxBytes[5]));
  const uint8_t* p = row + size_t(first[i]) * 3;
  // The reads run along the row, somewhat faster with the lines asked for ahead.
  _mm_prefetch(reinterpret_cast<const char*>(p) + 768, _MM_HINT_T0);
  int32_t m = count[i];
  __m256i acc = zero;
  for (; m > 5; m -= 5, p += 15) {
    const __m256i px = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_shuffle_epi8(px, five), zero));
  }
  const __m256i px = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kGatherBoxBytes[m]));
  acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_shuffle_epi8(px, mask), zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + size_t(i) * 3),
                   _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(acc, pick)));
}

// Box sums of three-byte pixels, one box a step (see BoxSum3).
__attribute__((target("avx2"))) void BoxSumsRow3Wide(const uint8_t* row, const int32_t* first, const int32_t* count,
                                                     int32_t n, int32_t* sums) {
  for (int32_t i = 0; i < n; ++i) BoxSum3(row, first, count, i, sums);
}

// Box sums of boxes of Count three-byte pixels (up to five) Step pixels
// apart, from the row's first pixel on: what a reduction by a whole factor
// up to four gives. Two boxes a step: one box's sixteen bytes in each half
// of a vector, a shuffle gathers each box's blue and green into its half's
// two quarters and another its red into the first, the sums of absolute
// differences add them up, and the red sums move in beside the blue for
// one permutation to line the six sums up.
__attribute__((target("avx2"))) void BoxSumsRow3EvenWide(const uint8_t* row, int32_t step, int32_t count, int32_t n,
                                                         int32_t* sums) {
  const __m256i zero = _mm256_setzero_si256();
  // The gathering of a box's blue and green into its half's two quarters,
  // and of its red into the first.
  const __m256i blueGreen =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kGatherBoxBytes[count])));
  const __m256i red =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kGatherBoxBytes[count] + 16)));
  // Blue, red, green, 0 of each half to blue, green, red of both boxes.
  const __m256i order = _mm256_setr_epi32(0, 2, 1, 4, 6, 5, 0, 0);
  const size_t stride = size_t(step) * 3;
  const uint8_t* p = row;
  int32_t* out = sums;
  int32_t i = 0;
  for (; i + 1 < n; i += 2, p += 2 * stride, out += 6) {
    // The reads run along the row, somewhat faster with the lines asked for ahead.
    _mm_prefetch(reinterpret_cast<const char*>(p) + 768, _MM_HINT_T0);
    const __m256i px =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
    const __m256i bg = _mm256_sad_epu8(_mm256_shuffle_epi8(px, blueGreen), zero);
    const __m256i r = _mm256_sad_epu8(_mm256_shuffle_epi8(px, red), zero);
    const __m256i six = _mm256_permutevar8x32_epi32(_mm256_or_si256(bg, _mm256_slli_epi64(r, 32)), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(six));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4), _mm256_extracti128_si256(six, 1));
  }
  if (i < n) {
    const int32_t first = step * i;
    BoxSum3(row, &first, &count, 0, out);
  }
}

// Box sums of one-byte pixels, one output pixel a step: the sixteen bytes
// from the box's first pixel, those past the box made zero, added up by the
// sums of absolute differences from zero. Longer boxes take sixteen bytes
// at a time.
__attribute__((target("avx2"))) void BoxSumsRow1Wide(const uint8_t* row, const int32_t* first, const int32_t* count,
                                                     int32_t n, int32_t* sums) {
  // From byte 16 - m on: m bytes kept, the rest cleared.
  alignas(16) static const uint8_t keep[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                               255, 255, 255, 255, 255, 0,   0,   0,   0,   0,   0,
                                               0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = row + first[i];
    int32_t m = count[i];
    __m128i acc = zero;
    for (; m > 16; m -= 16, p += 16)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
    const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16 - m)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(bytes, zero));
    sums[i] = _mm_cvtsi128_si32(acc) + _mm_extract_epi32(acc, 2);
  }
}

// Eight quotients of sums (eight 32-bit lanes, 0 to 255 times their
// divisor) by divisors from 1 to 8192, Inverse holding their reciprocals:
// (sum + 1/2) / divisor lies at least 1 / (2 divisor) from the integers on
// either side, further than the product with the rounded reciprocal can
// stray, so that its truncation is the quotient.
__attribute__((target("avx2"))) inline __m256i DivideSums(__m256i sum, __m256 inverse) {
  const __m256 half = _mm256_set1_ps(0.5f);
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sum), half), inverse));
}

// Quotients as DivideSums makes them, eight a step; returns how many it
// made.
__attribute__((target("avx2"))) size_t DivideRowWide(const int32_t* sum, const float* inverse, uint8_t* out,
                                                     size_t count) {
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i q = DivideSums(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + k)),
                                 _mm256_loadu_ps(inverse + k));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
  }
  return k;
}

// The mean of N rows (N up to 257, so that word sums hold), sixteen bytes a
// step; returns how many it made.
__attribute__((target("avx2"))) size_t MeanOfRowsWide(const uint8_t* const* rows, int32_t n, uint8_t* out,
                                                      size_t count) {
  const __m256 inverse = _mm256_set1_ps(1.0f / float(n));
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t r = 0; r < n; ++r) sum = _mm256_add_epi16(sum, Widen16(rows[r] + k));
    const __m256i lo = DivideSums(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum)), inverse);
    const __m256i hi = DivideSums(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1)), inverse);
    // Quotients up to 255: the packs keep them, and the lane order of the
    // word pack is put right before the byte pack.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  return k;
}

// The cubic sum of four samples: the products added from the first on, as
// the plain code adds them (no fused multiply-add, which rounds once less),
// then clamped to 0 .. 255 with the comparisons of std::clamp: max (0, s)
// keeps s unless 0 > s, min (255, s) keeps it unless 255 < s.
__attribute__((target("avx2"))) inline __m256d CubicSum(__m256d p0, __m256d p1, __m256d p2, __m256d p3, __m256d w0,
                                                       __m256d w1, __m256d w2, __m256d w3) {
  const __m256d s = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p0, w0), _mm256_mul_pd(p1, w1)), _mm256_mul_pd(p2, w2)),
      _mm256_mul_pd(p3, w3));
  return _mm256_min_pd(_mm256_set1_pd(255.0), _mm256_max_pd(_mm256_setzero_pd(), s));
}

// One piece a step: its three channels and the first of the next pixel
// from each of its four source pixels, the fourth lane overwritten by the
// next piece.
__attribute__((target("avx2"))) void CubicPiecesRow3Wide(const double* row, const int32_t* index,
                                                         const double* weights, size_t pieces, double* out,
                                                         double* truncated) {
  for (size_t i = 0; i < pieces; ++i) {
    const int32_t* x = index + 4 * i;
    const double* w = weights + 4 * i;
    const __m256d v = CubicSum(_mm256_loadu_pd(row + x[0]), _mm256_loadu_pd(row + x[1]), _mm256_loadu_pd(row + x[2]),
                               _mm256_loadu_pd(row + x[3]), _mm256_broadcast_sd(w), _mm256_broadcast_sd(w + 1),
                               _mm256_broadcast_sd(w + 2), _mm256_broadcast_sd(w + 3));
    _mm256_storeu_pd(out + 3 * i, v);
    _mm256_storeu_pd(truncated + 3 * i, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)));
  }
}

// Four values a step; with HLen, Out[k] += (HLen[k] * VLen) * value, else
// Out[k] = value. Returns how many it made.
__attribute__((target("avx2"))) size_t CubicColumnsWide(const double* const* rows, const double* w, const double* hLen,
                                                        double vLen, double* out, size_t count) {
  const __m256d w0 = _mm256_set1_pd(w[0]), w1 = _mm256_set1_pd(w[1]), w2 = _mm256_set1_pd(w[2]),
                w3 = _mm256_set1_pd(w[3]), v = _mm256_set1_pd(vLen);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d c = CubicSum(_mm256_loadu_pd(rows[0] + k), _mm256_loadu_pd(rows[1] + k),
                               _mm256_loadu_pd(rows[2] + k), _mm256_loadu_pd(rows[3] + k), w0, w1, w2, w3);
    if (hLen)
      _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_loadu_pd(out + k),
                                              _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(hLen + k), v), c)));
    else
      _mm256_storeu_pd(out + k, c);
  }
  return k;
}

// Four bytes a step, the sums cleared; returns how many it made.
__attribute__((target("avx2"))) size_t FinishAreaRowWide(double* sums, double area, uint8_t* out, size_t count) {
  const __m256d a = _mm256_set1_pd(area), zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d v = _mm256_min_pd(top, _mm256_max_pd(zero, _mm256_mul_pd(_mm256_loadu_pd(sums + k), a)));
    const __m128i q = _mm256_cvttpd_epi32(v);
    const __m128i words = _mm_packus_epi32(q, q);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + k, &bytes, 4);
    _mm256_storeu_pd(sums + k, zero);
  }
  return k;
}

__attribute__((target("avx2"))) void BlendBytesWide(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t count,
                                                    int32_t frac) {
  BlendBytes(a, b, out, count, frac);
}
__attribute__((target("avx2"))) void BlendBytesEachWide(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                                        size_t count, const int32_t* frac) {
  BlendBytesEach(a, b, out, count, frac);
}
__attribute__((target("avx2"))) void AddRowWide(int32_t* acc, const uint8_t* src, int32_t weight, size_t count) {
  AddRow(acc, src, weight, count);
}
__attribute__((target("avx2"))) void AddRowPairWide(int32_t* acc, const uint8_t* a, const uint8_t* b, int32_t weight,
                                                    size_t count) {
  AddRowPair(acc, a, b, weight, count);
}
using cpufeatures::HasAVX2;

// Four taps of three-byte pixels a step: the 16 bytes from the group's first
// pixel go into both halves, the low half spreads pixels 0 and 1 and the
// high half pixels 2 and 3 into 16-bit pairs (blue, green, red, nothing),
// and one multiply-add per pair gives each channel's two products summed.
__attribute__((target("avx2"))) void KernelSumsRow3Wide(const uint8_t* padded,
                                                        const pictorproc_resamplerows::TPackedTaps& taps,
                                                        int32_t count, int32_t* sums) {
  const __m256i spread = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                          6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const int16_t* weights = taps.Weights.data();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = padded + size_t(taps.First[size_t(i)]) * 3;
    const int16_t* w = weights + taps.Offset[size_t(i)];
    __m256i acc = _mm256_setzero_si256();
    for (int32_t g = 0, n = taps.Groups[size_t(i)]; g < n; ++g, p += 12, w += 16) {
      const __m256i px =
          _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), spread);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
    }
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + size_t(i) * 3), s);
  }
}

// Eight quotients of sums S by weights W (reciprocals InvLo for the low
// four, InvHi for the high four) into Out: the truncated product with the
// reciprocal, one up where the remainder reaches the divisor, one down where
// it is negative, at most 255, and 0 for sums not above 0.
__attribute__((target("avx2"))) inline void Quotients8(__m256i s, __m256i w, __m256d invLo, __m256d invHi,
                                                       uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m128i lo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), invLo));
  const __m128i hi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), invHi));
  __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i r = _mm256_sub_epi32(s, _mm256_mullo_epi32(q, w));
  q = _mm256_add_epi32(q, _mm256_andnot_si256(_mm256_cmpgt_epi32(w, r), one));  // r >= w
  q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));                         // r < 0
  // The saturating packs make quotients above 255 into 255 and those of
  // sums not above 0 (0 or below) into 0.
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Eight quotients a step, each sum by its own weight.
__attribute__((target("avx2"))) size_t FinishRowWide(const int32_t* sum, const int32_t* weight, const double* inverse,
                                                     uint8_t* out, size_t count) {
  size_t k = 0;
  for (; k + 8 <= count; k += 8)
    Quotients8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + k)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + k)), _mm256_loadu_pd(inverse + k),
               _mm256_loadu_pd(inverse + k + 4), out + k);
  return k;
}

// Eight quotients a step, every sum by one positive weight.
__attribute__((target("avx2"))) size_t FinishRowUniformWide(const int32_t* sum, int32_t weight, double inverse,
                                                            uint8_t* out, size_t count) {
  const __m256i w = _mm256_set1_epi32(weight);
  const __m256d inv = _mm256_set1_pd(inverse);
  size_t k = 0;
  for (; k + 8 <= count; k += 8)
    Quotients8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + k)), w, inv, inv, out + k);
  return k;
}
#else
bool HasAVX2() { return false; }
size_t KernelRowWide(const uint8_t* const*, const int32_t*, int32_t, uint8_t*, size_t) { return 0; }
void BoxSumsRow3Wide(const uint8_t*, const int32_t*, const int32_t*, int32_t, int32_t*) {}
void BoxSumsRow3EvenWide(const uint8_t*, int32_t, int32_t, int32_t, int32_t*) {}
void BoxSumsRow1Wide(const uint8_t*, const int32_t*, const int32_t*, int32_t, int32_t*) {}
size_t MeanOfRowsWide(const uint8_t* const*, int32_t, uint8_t*, size_t) { return 0; }
size_t DivideRowWide(const int32_t*, const float*, uint8_t*, size_t) { return 0; }
void CubicPiecesRow3Wide(const double*, const int32_t*, const double*, size_t, double*, double*) {}
size_t CubicColumnsWide(const double* const*, const double*, const double*, double, double*, size_t) { return 0; }
size_t FinishAreaRowWide(double*, double, uint8_t*, size_t) { return 0; }
void BlendBytesWide(const uint8_t*, const uint8_t*, uint8_t*, size_t, int32_t) {}
void BlendBytesEachWide(const uint8_t*, const uint8_t*, uint8_t*, size_t, const int32_t*) {}
void AddRowWide(int32_t*, const uint8_t*, int32_t, size_t) {}
void AddRowPairWide(int32_t*, const uint8_t*, const uint8_t*, int32_t, size_t) {}
void KernelSumsRow3Wide(const uint8_t*, const pictorproc_resamplerows::TPackedTaps&, int32_t, int32_t*) {}
size_t FinishRowWide(const int32_t*, const int32_t*, const double*, uint8_t*, size_t) { return 0; }
size_t FinishRowUniformWide(const int32_t*, int32_t, double, uint8_t*, size_t) { return 0; }
#endif

bool VectorKernelAllowed = true;

}  // namespace pictorproc_rowsums_cpp

namespace pictorproc_resamplerows {

void AdviseHugePages(void* P, size_t Bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t Huge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(P) + Huge - 1) & ~(Huge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(P) + Bytes) & ~(Huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)P;
  (void)Bytes;
#endif
}

TLargeBuffer::TLargeBuffer(size_t bytes) {
  // Whole 2 MB pages from a 2 MB boundary when the buffer spans some.
  constexpr size_t Huge = size_t(2) << 20;
  if (bytes >= Huge) {
    fData = static_cast<uint8_t*>(std::aligned_alloc(Huge, (bytes + Huge - 1) & ~(Huge - 1)));
    if (fData) AdviseHugePages(fData, (bytes + Huge - 1) & ~(Huge - 1));
  } else {
    fData = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  }
  if (!fData) throw std::bad_alloc();
}

TLargeBuffer::~TLargeBuffer() { std::free(fData); }

bool VectorKernelRows() { return pictorproc_rowsums_cpp::VectorKernelAllowed && pictorproc_rowsums_cpp::HasAVX2(); }

void UseVectorKernelRows(bool On) { pictorproc_rowsums_cpp::VectorKernelAllowed = On; }

void KernelSumsRow3(const uint8_t* Padded, const TPackedTaps& Taps, int32_t Count, int32_t* Sums) {
  pictorproc_rowsums_cpp::KernelSumsRow3Wide(Padded, Taps, Count, Sums);
}

void BlendRow(const uint8_t* A, const uint8_t* B, uint8_t* Out, size_t Count, int32_t Frac) {
  using namespace pictorproc_rowsums_cpp;
  if (VectorKernelRows())
    BlendBytesWide(A, B, Out, Count, Frac);
  else
    BlendBytes(A, B, Out, Count, Frac);
}

void BlendRowEach(const uint8_t* A, const uint8_t* B, uint8_t* Out, size_t Count, const int32_t* Frac) {
  using namespace pictorproc_rowsums_cpp;
  if (VectorKernelRows())
    BlendBytesEachWide(A, B, Out, Count, Frac);
  else
    BlendBytesEach(A, B, Out, Count, Frac);
}

uint8_t BlendByte(uint8_t A, uint8_t B, int32_t Frac) { return pictorproc_rowsums_cpp::Blend(A, B, Frac); }

void FinishRow(const int32_t* Sum, const int32_t* Weight, const double* Inverse, uint8_t* Out, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  size_t k = VectorKernelRows() ? FinishRowWide(Sum, Weight, Inverse, Out, Count) : 0;
  for (; k < Count; ++k) Out[k] = FinishSum(Sum[k], Weight[k], Inverse[k]);
}

void FinishRowUniform(const int32_t* Sum, int32_t Weight, double Inverse, uint8_t* Out, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  size_t k = VectorKernelRows() && Weight > 0 ? FinishRowUniformWide(Sum, Weight, Inverse, Out, Count) : 0;
  for (; k < Count; ++k) Out[k] = FinishSum(Sum[k], Weight, Inverse);
}

void KernelRow16(const uint8_t* const* Taps, const int32_t* Weights, int32_t HalfWidth, uint8_t* Out, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  const size_t k = VectorKernelRows() && KernelRowFits(Weights, HalfWidth)
                       ? KernelRowWide(Taps, Weights, HalfWidth, Out, Count)
                       : 0;
  KernelRowPlain(Taps, Weights, HalfWidth, Out, k, Count);
}

void BoxSumsRow3(const uint8_t* Row, const int32_t* First, const int32_t* Count, int32_t N, int32_t* Sums) {
  pictorproc_rowsums_cpp::BoxSumsRow3Wide(Row, First, Count, N, Sums);
}

void BoxSumsRow3Even(const uint8_t* Row, int32_t Step, int32_t Count, int32_t N, int32_t* Sums) {
  pictorproc_rowsums_cpp::BoxSumsRow3EvenWide(Row, Step, Count, N, Sums);
}

void BoxSumsRow1(const uint8_t* Row, const int32_t* First, const int32_t* Count, int32_t N, int32_t* Sums) {
  pictorproc_rowsums_cpp::BoxSumsRow1Wide(Row, First, Count, N, Sums);
}

void DivideRow(const int32_t* Sum, const int32_t* Divisor, const float* Inverse, uint8_t* Out, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  size_t k = VectorKernelRows() ? DivideRowWide(Sum, Inverse, Out, Count) : 0;
  for (; k < Count; ++k) Out[k] = uint8_t(Sum[k] / Divisor[k]);
}

void CubicPiecesRow3(const double* Row, const int32_t* Index, const double* Weights, size_t Pieces, double* Out,
                     double* Truncated) {
  pictorproc_rowsums_cpp::CubicPiecesRow3Wide(Row, Index, Weights, Pieces, Out, Truncated);
}

void CubicColumns(const double* const* Rows, const double* Weights, const double* HLen, double VLen, double* Out,
                  size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  const double* const r[4] = {Rows[0], Rows[1], Rows[2], Rows[3]};
  for (size_t k = CubicColumnsWide(r, Weights, HLen, VLen, Out, Count); k < Count; ++k) {
    const double c = std::clamp(r[0][k] * Weights[0] + r[1][k] * Weights[1] + r[2][k] * Weights[2] +
                                    r[3][k] * Weights[3], 0.0, 255.0);
    if (HLen)
      Out[k] += HLen[k] * VLen * c;
    else
      Out[k] = c;
  }
}

void FinishAreaRow(double* Sums, double Area, uint8_t* Out, size_t Count) {
  for (size_t k = pictorproc_rowsums_cpp::FinishAreaRowWide(Sums, Area, Out, Count); k < Count; ++k) {
    Out[k] = uint8_t(int32_t(std::clamp(Sums[k] * Area, 0.0, 255.0)));
    Sums[k] = 0;
  }
}

void MeanOfRows(const uint8_t* const* Rows, int32_t N, uint8_t* Out, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  const size_t k = VectorKernelRows() && N <= 257 ? MeanOfRowsWide(Rows, N, Out, Count) : 0;
  MeanOfRowsPlain(Rows, N, Out, k, Count);
}

void AccumulateRow(int32_t* Acc, const uint8_t* Src, int32_t Weight, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  if (HasAVX2())
    AddRowWide(Acc, Src, Weight, Count);
  else
    AddRow(Acc, Src, Weight, Count);
}

void AccumulateRowPair(int32_t* Acc, const uint8_t* A, const uint8_t* B, int32_t Weight, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  if (HasAVX2())
    AddRowPairWide(Acc, A, B, Weight, Count);
  else
    AddRowPair(Acc, A, B, Weight, Count);
}

}  // namespace pictorproc_resamplerows
