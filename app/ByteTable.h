#pragma once
// A table of 256 bytes looked up for 64 bytes at once with the byte
// permutes of AVX-512 VBMI: the channel tables of the main window's
// adjustments and the posterize table of the effects unit. Callers check
// cpufeatures::HasAVX512VBMI() before they call these. And the steps of a
// table of few levels, which comparisons look up on other processors.
#include <cstdint>

namespace bytetable {

// A table that never falls and rises at no more than kMost of its bytes
// (a posterize table, with a step of 16 or more): its first value, and each
// rise's first byte and size. Count is -1 for any other table.
struct TTableSteps {
  static constexpr int32_t kMost = 16;
  int32_t Count = -1;
  uint8_t Base = 0;
  uint8_t From[kMost] = {}, Rise[kMost] = {};
};

inline TTableSteps StepsOf(const uint8_t* Table) {
  TTableSteps t;
  int32_t n = 0;
  for (int v = 1; v < 256; ++v) {
    if (Table[v] < Table[v - 1] || (Table[v] > Table[v - 1] && n == TTableSteps::kMost)) return TTableSteps{};
    if (Table[v] > Table[v - 1]) {
      t.From[n] = static_cast<uint8_t>(v);
      t.Rise[n] = static_cast<uint8_t>(Table[v] - Table[v - 1]);
      ++n;
    }
  }
  t.Count = n;
  t.Base = Table[0];
  return t;
}

}  // namespace bytetable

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
