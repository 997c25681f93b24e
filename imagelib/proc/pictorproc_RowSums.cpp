// Weighted row sums shared by the blur and the resamplers, and the blends of
// the rotation's shears: plain loops that the compiler vectorises, built a
// second time for AVX2 and chosen by the processor at run time, and
// hand-written AVX2 loops beside plain ones.
#include "platform/rtl/CpuFeatures.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"

#include <cstdlib>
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

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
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

// Eight quotients a step: the truncated product with the reciprocal, one
// up where the remainder reaches the divisor, one down where it is
// negative, at most 255, and 0 for sums not above 0.
__attribute__((target("avx2"))) size_t FinishRowWide(const int32_t* sum, const int32_t* weight, const double* inverse,
                                                     uint8_t* out, size_t count) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + k));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + k));
    const __m128i lo = _mm256_cvttpd_epi32(
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), _mm256_loadu_pd(inverse + k)));
    const __m128i hi = _mm256_cvttpd_epi32(
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), _mm256_loadu_pd(inverse + k + 4)));
    __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i r = _mm256_sub_epi32(s, _mm256_mullo_epi32(q, w));
    q = _mm256_add_epi32(q, _mm256_andnot_si256(_mm256_cmpgt_epi32(w, r), one));  // r >= w
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));                         // r < 0
    // The saturating packs make quotients above 255 into 255 and those of
    // sums not above 0 (0 or below) into 0.
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
  }
  return k;
}
#else
bool HasAVX2() { return false; }
void BlendBytesWide(const uint8_t*, const uint8_t*, uint8_t*, size_t, int32_t) {}
void BlendBytesEachWide(const uint8_t*, const uint8_t*, uint8_t*, size_t, const int32_t*) {}
void AddRowWide(int32_t*, const uint8_t*, int32_t, size_t) {}
void AddRowPairWide(int32_t*, const uint8_t*, const uint8_t*, int32_t, size_t) {}
void KernelSumsRow3Wide(const uint8_t*, const pictorproc_resamplerows::TPackedTaps&, int32_t, int32_t*) {}
size_t FinishRowWide(const int32_t*, const int32_t*, const double*, uint8_t*, size_t) { return 0; }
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
