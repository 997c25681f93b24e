#pragma once
// A table of 256 bytes looked up for 64 bytes at once with the byte
// permutes of AVX-512 VBMI: the channel tables of the main window's
// adjustments and the posterize table of the effects unit. Callers check
// cpufeatures::HasAVX512VBMI() before they call these.
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace bytetable {

// The table in four registers: a byte's low seven bits pick from the lower
// or the upper pair by two-register permutes, its top bit chooses the pair.
struct TTableLanes {
  __m512i Lo0, Lo1, Hi0, Hi1;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline TTableLanes LoadLanes(const uint8_t* T) {
  return {_mm512_loadu_si512(T), _mm512_loadu_si512(T + 64), _mm512_loadu_si512(T + 128),
          _mm512_loadu_si512(T + 192)};
}

// Every byte of V replaced by its entry.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LookUp(const TTableLanes& T, __m512i V) {
  const __m512i lo = _mm512_permutex2var_epi8(T.Lo0, V, T.Lo1);
  const __m512i hi = _mm512_permutex2var_epi8(T.Hi0, V, T.Hi1);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(V), lo, hi);
}

}  // namespace bytetable
#endif
