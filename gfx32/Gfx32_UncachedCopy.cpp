/*
 * Copies and fills runs of 32-bit words with AVX2 streaming stores, falling back to memcpy and
 * std::fill where the build or processor lacks AVX2. CopyPastCache decides by block size, the
 * copies or fills follow, and EndCopiesPastCache comes once after the last, because neither
 * routine fences its own stores.
 */
#include "gfx32/Gfx32_UncachedCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/rtl/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GFX32_UNCACHED_AVX2 1
#else
#define GFX32_UNCACHED_AVX2 0
#endif

namespace gfx32_uncachedcopy_cpp {

constexpr size_t kPastCacheBytes = size_t(16) << 20;

#if GFX32_UNCACHED_AVX2
// Sixteen words a step once D is 32-byte aligned.
__attribute__((target("avx2"))) void CopyAvx2(uint32_t* D, const uint32_t* S, size_t Count) {
  size_t i = 0;
  // The streaming store faults on an address that is not 32-byte aligned, so up to seven words go
  // singly first: a D ending in 0x14 takes three.
  for (; i < Count && (reinterpret_cast<uintptr_t>(D + i) & 31) != 0; ++i) D[i] = S[i];
  for (; i + 16 <= Count; i += 16) {
    // Only D was aligned, so S needs unaligned loads.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i + 8));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(D + i), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(D + i + 8), b);
  }
  for (; i < Count; ++i) D[i] = S[i];
}

__attribute__((target("avx2"))) void FillAvx2(uint32_t* D, uint32_t Value, size_t Count) {
  size_t i = 0;
  for (; i < Count && (reinterpret_cast<uintptr_t>(D + i) & 31) != 0; ++i) D[i] = Value;
  const __m256i v = _mm256_set1_epi32(int(Value));
  for (; i + 8 <= Count; i += 8) _mm256_stream_si256(reinterpret_cast<__m256i*>(D + i), v);
  for (; i < Count; ++i) D[i] = Value;
}
#endif

}  // namespace gfx32_uncachedcopy_cpp

bool CopyPastCache(size_t Bytes) {
#if GFX32_UNCACHED_AVX2
  return Bytes > gfx32_uncachedcopy_cpp::kPastCacheBytes && cpufeatures::HasAVX2();
#else
  (void)Bytes;
  return false;
#endif
}

void CopyDwordsPastCache(void* Dest, const void* Src, size_t Count) {
#if GFX32_UNCACHED_AVX2
  // Count is not tested against the threshold here, so short rows of a large block stream too.
  if (cpufeatures::HasAVX2())
    return gfx32_uncachedcopy_cpp::CopyAvx2(static_cast<uint32_t*>(Dest), static_cast<const uint32_t*>(Src), Count);
#endif
  std::memcpy(Dest, Src, Count * sizeof(uint32_t));
}

void FillDwordsPastCache(void* Dest, uint32_t Value, size_t Count) {
#if GFX32_UNCACHED_AVX2
  if (cpufeatures::HasAVX2()) return gfx32_uncachedcopy_cpp::FillAvx2(static_cast<uint32_t*>(Dest), Value, Count);
#endif
  std::fill(static_cast<uint32_t*>(Dest), static_cast<uint32_t*>(Dest) + Count, Value);
}

void EndCopiesPastCache() {
#if GFX32_UNCACHED_AVX2
  // Streaming stores are weakly ordered; without the fence another thread could see a later flag
  // before the pixels.
  _mm_sfence();
#endif
}
