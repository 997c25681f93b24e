#pragma once
// The vector arithmetic that the engine's vector routines share (the blend
// rows and pixels, the bilinear stretch), for x86 processors with SSE2 and,
// in 256-bit registers, with AVX2. Used inside the engine only.
//
// Every channel is widened to a 16-bit lane and mixed by
//   ((F - B) * W + B * 256 + 128) shr 8,
// which equals (F * W + B * (256 - W) + 128) div 256 for bytes F, B and a
// weight W in 0..256: the sum never leaves 0..65535, so the wrap-around lane
// arithmetic gives the exact value.
#include <cstdint>
#include <vector>

#include "gfx32/Gfx32_Blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define GFX32_LANES_SSE2 1
#else
#define GFX32_LANES_SSE2 0
#endif
#if GFX32_LANES_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GFX32_LANES_AVX2 1
#else
#define GFX32_LANES_AVX2 0
#endif

namespace gfx32_lanes {

#if GFX32_LANES_SSE2
// The lane mix of F and B by W; BScaled holds B * 256 + 128 (ScaledLanes,
// or straight from packed bytes with ScaledLo and ScaledHi).
inline __m128i MixLanes(__m128i F, __m128i B, __m128i BScaled, __m128i W) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(F, B), W), BScaled), 8);
}
inline __m128i ScaledLanes(__m128i B) { return _mm_add_epi16(_mm_slli_epi16(B, 8), _mm_set1_epi16(128)); }
// B * 256 + 128 for the low or high two of four packed pixels, in one
// interleave of the bias byte with the colour bytes.
inline __m128i ScaledLo(__m128i Packed) { return _mm_unpacklo_epi8(_mm_set1_epi8(static_cast<char>(0x80)), Packed); }
inline __m128i ScaledHi(__m128i Packed) { return _mm_unpackhi_epi8(_mm_set1_epi8(static_cast<char>(0x80)), Packed); }

// Four packed pixels of F mixed with four of B: the low two by the lane
// weights WLo, the high two by WHi.
inline __m128i MixFour(__m128i F, __m128i B, __m128i WLo, __m128i WHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = MixLanes(_mm_unpacklo_epi8(F, zero), _mm_unpacklo_epi8(B, zero), ScaledLo(B), WLo);
  const __m128i hi = MixLanes(_mm_unpackhi_epi8(F, zero), _mm_unpackhi_epi8(B, zero), ScaledHi(B), WHi);
  return _mm_packus_epi16(lo, hi);
}
#endif

#if GFX32_LANES_AVX2
// The same in 256-bit registers, eight pixels at a time (each 128-bit half
// as above).
__attribute__((target("avx2"))) inline __m256i MixLanes(__m256i F, __m256i B, __m256i BScaled, __m256i W) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(F, B), W), BScaled), 8);
}
__attribute__((target("avx2"))) inline __m256i ScaledLanes(__m256i B) {
  return _mm256_add_epi16(_mm256_slli_epi16(B, 8), _mm256_set1_epi16(128));
}
__attribute__((target("avx2"))) inline __m256i MixEight(__m256i F, __m256i B, __m256i WLo, __m256i WHi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i lo =
      MixLanes(_mm256_unpacklo_epi8(F, zero), _mm256_unpacklo_epi8(B, zero), _mm256_unpacklo_epi8(bias, B), WLo);
  const __m256i hi =
      MixLanes(_mm256_unpackhi_epi8(F, zero), _mm256_unpackhi_epi8(B, zero), _mm256_unpackhi_epi8(bias, B), WHi);
  return _mm256_packus_epi16(lo, hi);
}
#endif

#if GFX32_LANES_SSE2
// One group of eight destination pixels of an enlargement whose neighbours
// lie within eight consecutive columns. 32 bytes, so that the groups of a
// row stay in the first-level cache beside the row.
struct TBilinearGroup {
  int32_t Base;         // the first of the eight columns
  uint8_t Index[8];     // per pixel: left neighbour | right neighbour shl 4
  uint8_t Weights[16];  // per pixel: its weight W and 256 - W, W within 1 .. 255
  uint8_t Unused[4];
};
static_assert(sizeof(TBilinearGroup) == 32);

// The rows of one bilinear stretch with the vector variant's arithmetic,
// exactly as its per-pixel mixes. Vertical first: the source columns
// First .. Last + 1 of rows R0 and R1 are mixed by Wy (the column after
// LastCol repeats it), then each pixel mixes its two neighbours by its
// wx = 255 - ((X shr 8) and 255), X stepping from X0 by DX in 16.16 relative
// to the column Left. Horizontal first (blending with a master alpha): both
// rows are mixed horizontally, then the two results vertically. Wide uses
// 256-bit registers (the processor must have AVX2).
//
// What is the same for every row (the horizontal positions, neighbours and
// weights of an enlargement, the work rows) is set up once here.
class TBilinearRows {
 public:
  TBilinearRows(int32_t First, int32_t Last, int32_t LastCol, int64_t X0, int64_t DX, int32_t Left, int32_t Count,
                bool HorizontalFirst, bool Wide);
  // One destination row of Count pixels into Out.
  void Row(const TColor32* R0, const TColor32* R1, uint32_t Wy, TColor32* Out);

 private:
  void Horizontal(const TColor32* Vb, TColor32* Out);

  int32_t First, Last, LastCol, Left, Count;
  int64_t X0, DX;
  bool HorizontalFirst, Wide;
  std::vector<TColor32> V, H0, H1;
  // The enlargement's leading groups of eight pixels whose neighbours lie
  // within eight consecutive columns.
  std::vector<TBilinearGroup> Groups;
};
#endif

}  // namespace gfx32_lanes
