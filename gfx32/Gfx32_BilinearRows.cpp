// The rows of the bilinear stretch in vector registers: the arithmetic of
// the vector blend variant's CombineColors, two passes per row.
#include <algorithm>
#include <cstring>

#include "gfx32/Gfx32_Lanes.h"

#if GFX32_LANES_SSE2

namespace gfx32_bilinearrows_cpp {

using namespace gfx32_lanes;

#if GFX32_LANES_AVX2
// The mixes of the wide kernels in one multiply-add per 16-bit lane: with the
// bytes of F and B interleaved and made signed (x - 128), and the weight
// bytes (W, 256 - W) of the same lanes unsigned, maddubs gives
// W * F + (256 - W) * B - 32768, which lies within -32768 .. 32512 and so
// never saturates; adding 32768 + 128 and shifting right by 8 gives the mix
// (F * W + B * (256 - W) + 128) div 256 exactly. W must lie within 1 .. 255.
__attribute__((target("avx2"))) inline __m256i MixPairs(__m256i SignedPairs, __m256i WeightPairs) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(WeightPairs, SignedPairs),
                                            _mm256_set1_epi16(static_cast<short>(32768 + 128))),
                           8);
}

// The weight bytes (W, 256 - W) of MixPairs, twice in a 32-bit word.
inline uint32_t WeightPairs(uint32_t W) {
  const uint32_t pair = W | (256 - W) << 8;
  return pair | pair << 16;
}

// The vertical pass over eight columns at a time; returns the next column.
__attribute__((target("avx2"))) int32_t VerticalMixWide(const TColor32* R0, const TColor32* R1, uint32_t wy,
                                                       int32_t first, int32_t end, TColor32* V) {
  int32_t c = first;
  if (wy == 0) {  // the mix by 0 is R1 itself
    for (; c + 8 <= end + 1; c += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(V + (c - first)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R1 + c)));
    return c;
  }
  const __m256i w = _mm256_set1_epi32(static_cast<int>(WeightPairs(wy)));
  const __m256i sign = _mm256_set1_epi8(static_cast<char>(0x80));
  for (; c + 8 <= end + 1; c += 8) {
    const __m256i t = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(R0 + c)), sign);
    const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(R1 + c)), sign);
    const __m256i lo = MixPairs(_mm256_unpacklo_epi8(t, b), w), hi = MixPairs(_mm256_unpackhi_epi8(t, b), w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(V + (c - first)), _mm256_packus_epi16(lo, hi));
  }
  return c;
}

// The enlargement's groups of eight pixels set up by TBilinearRows: one load
// holds a group's neighbours, two permutes pick each pixel's left and right
// one.
__attribute__((target("avx2"))) void HorizontalGroupsWide(const TColor32* Vb, const TBilinearGroup* Groups,
                                                         size_t Count, TColor32* Out) {
  const __m256i sign = _mm256_set1_epi8(static_cast<char>(0x80));
  // The weight bytes of pixels (0, 1) and (2, 3) in all four channels, and
  // of (4, 5) and (6, 7) in the high 128 bits.
  const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                            8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
  const __m256i spreadHi = _mm256_add_epi8(spreadLo, _mm256_set1_epi8(4));
  for (size_t g = 0; g < Count; ++g, Out += 8) {
    const TBilinearGroup& G = Groups[g];
    const __m256i px = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Vb + G.Base)), sign);
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(G.Index)));
    const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(G.Weights)));
    const __m256i left = _mm256_permutevar8x32_epi32(px, idx);
    const __m256i right = _mm256_permutevar8x32_epi32(px, _mm256_srli_epi32(idx, 4));
    const __m256i lo = MixPairs(_mm256_unpacklo_epi8(left, right), _mm256_shuffle_epi8(w, spreadLo));
    const __m256i hi = MixPairs(_mm256_unpackhi_epi8(left, right), _mm256_shuffle_epi8(w, spreadHi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), _mm256_packus_epi16(lo, hi));
  }
}

// The horizontal pass four destination pixels at a time from K on; returns
// the number of pixels done. Vb[X shr 16] and Vb[(X shr 16) + 1] are a
// pixel's neighbours.
__attribute__((target("avx2"))) int32_t HorizontalMixWide(const TColor32* Vb, int64_t X, int64_t DX, int32_t K,
                                                         int32_t Count, TColor32* Out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m255 = _mm256_set1_epi64x(255);
  __m256i Xv = _mm256_set_epi64x(X + 3 * DX, X + 2 * DX, X + DX, X);
  const __m256i step = _mm256_set1_epi64x(4 * DX);
  int32_t k = K;
  for (; k + 4 <= Count; k += 4, X += 4 * DX, Xv = _mm256_add_epi64(Xv, step)) {
    int64_t p0, p1, p2, p3;
    std::memcpy(&p0, Vb + (X >> 16), 8);
    std::memcpy(&p1, Vb + ((X + DX) >> 16), 8);
    std::memcpy(&p2, Vb + ((X + 2 * DX) >> 16), 8);
    std::memcpy(&p3, Vb + ((X + 3 * DX) >> 16), 8);
    const __m256i q = _mm256_set_epi64x(p3, p2, p1, p0);
    // Per 128-bit half: pixels (a, b) as [left a, right a] and [left b, right b].
    const __m256i lo = _mm256_unpacklo_epi8(q, zero), hi = _mm256_unpackhi_epi8(q, zero);
    const __m256i left = _mm256_unpacklo_epi64(lo, hi), right = _mm256_unpackhi_epi64(lo, hi);
    __m256i w = _mm256_sub_epi64(m255, _mm256_and_si256(_mm256_srli_epi64(Xv, 8), m255));
    w = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w, 0), 0);
    const __m256i h = MixLanes(left, right, ScaledLanes(right), w);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(h, h), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm256_castsi256_si128(packed));
  }
  return k;
}
#endif

// The vertical pass: V[c - first] := the mix of R0[c] and R1[c] by wy for
// the columns first .. end (inclusive).
void VerticalMix(const TColor32* R0, const TColor32* R1, uint32_t wy, int32_t first, int32_t end, bool Wide,
                 TColor32* V) {
  const __m128i wv = _mm_set1_epi16(static_cast<short>(wy));
  int32_t c = first;
#if GFX32_LANES_AVX2
  if (Wide) c = VerticalMixWide(R0, R1, wy, first, end, V);
#else
  (void)Wide;
#endif
  for (; c + 4 <= end + 1; c += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R0 + c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R1 + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(V + (c - first)), MixFour(t, b, wv, wv));
  }
  for (; c <= end; ++c) V[c - first] = Gfx32BlendVector::CombineColors(R0[c], R1[c], wy);
}

// The horizontal pass from pixel K on: Out[k] := the mix of Vb[X shr 16]
// and its right neighbour by 255 - ((X shr 8) and 255), X stepping by DX
// from X at pixel K.
void HorizontalMix(const TColor32* Vb, int64_t X, int64_t DX, int32_t K, int32_t Count, bool Wide, TColor32* Out) {
  const __m128i zero = _mm_setzero_si128();
  int32_t k = K;
#if GFX32_LANES_AVX2
  if (Wide) {
    k = HorizontalMixWide(Vb, X, DX, K, Count, Out);
    X += (k - K) * DX;
  }
#else
  (void)Wide;
#endif
  auto pair = [&](int64_t Xa, int64_t Xb) {
    const __m128i qa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Vb + (Xa >> 16)));
    const __m128i qb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Vb + (Xb >> 16)));
    const __m128i la = _mm_unpacklo_epi8(qa, zero), lb = _mm_unpacklo_epi8(qb, zero);
    const __m128i left = _mm_unpacklo_epi64(la, lb), right = _mm_unpackhi_epi64(la, lb);
    const int wa = 255 - static_cast<int>((Xa >> 8) & 255), wb = 255 - static_cast<int>((Xb >> 8) & 255);
    __m128i w = _mm_shufflelo_epi16(_mm_cvtsi32_si128(wa | wb << 16), 0x50);
    w = _mm_unpacklo_epi16(w, w);
    return MixLanes(left, right, ScaledLanes(right), w);
  };
  for (; k + 4 <= Count; k += 4, X += 4 * DX) {
    const __m128i p01 = pair(X, X + DX), p23 = pair(X + 2 * DX, X + 3 * DX);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm_packus_epi16(p01, p23));
  }
  for (; k < Count; ++k, X += DX) {
    const TColor32* q = Vb + (X >> 16);
    Out[k] = Gfx32BlendVector::CombineColors(q[0], q[1], 255 - static_cast<uint32_t>((X >> 8) & 255));
  }
}

}  // namespace gfx32_bilinearrows_cpp

gfx32_lanes::TBilinearRows::TBilinearRows(int32_t First, int32_t Last, int32_t LastCol, int64_t X0, int64_t DX,
                                          int32_t Left, int32_t Count, bool HorizontalFirst, bool Wide)
    : First(First),
      Last(Last),
      LastCol(LastCol),
      Left(Left),
      Count(Count),
      X0(X0),
      DX(DX),
      HorizontalFirst(HorizontalFirst),
      Wide(Wide),
      V(static_cast<size_t>(Last - First + 2)),
      H0(HorizontalFirst ? static_cast<size_t>(Count) : 0),
      H1(H0.size()) {
#if GFX32_LANES_AVX2
  // Enlarging: the groups of eight pixels whose neighbours lie within eight
  // consecutive columns that V holds (Vb[limit] its last pixel), up to the
  // first one that does not. Every row uses the same groups.
  if (!Wide || DX <= 0 || DX >= 65536) return;
  const int64_t limit = int64_t(Last) + 1 - Left;
  const size_t most = static_cast<size_t>(Count / 8);
  int64_t X = X0;
  for (int32_t k = 0; k + 8 <= Count; k += 8, X += 8 * DX) {
    const int64_t base = X >> 16;
    const int64_t frac = X & 0xFFFF;
    if (((frac + 7 * DX) >> 16) + 1 > 7 || base + 7 > limit) break;
    if (Groups.empty()) Groups.reserve(most);
    TBilinearGroup G{};
    G.Base = static_cast<int32_t>(base);
    // A pixel of weight 0 is its right neighbour, mixed with itself by 128
    // (MixPairs takes no weight of 0).
    for (int j = 0; j < 8; ++j) {
      const uint32_t left = static_cast<uint32_t>((frac + j * DX) >> 16);
      const uint32_t w = 255 - static_cast<uint32_t>(((frac + j * DX) >> 8) & 255);
      G.Index[j] = static_cast<uint8_t>((w == 0 ? left + 1 : left) | (left + 1) << 4);
      G.Weights[2 * j] = static_cast<uint8_t>(w == 0 ? 128 : w);
      G.Weights[2 * j + 1] = static_cast<uint8_t>(256 - (w == 0 ? 128 : w));
    }
    Groups.push_back(G);
  }
#endif
}

void gfx32_lanes::TBilinearRows::Horizontal(const TColor32* Vb, TColor32* Out) {
  using namespace gfx32_bilinearrows_cpp;
  int32_t k = 0;
#if GFX32_LANES_AVX2
  if (!Groups.empty()) {
    HorizontalGroupsWide(Vb, Groups.data(), Groups.size(), Out);
    k = static_cast<int32_t>(Groups.size() * 8);
  }
#endif
  HorizontalMix(Vb, X0 + k * DX, DX, k, Count, Wide, Out);
}

void gfx32_lanes::TBilinearRows::Row(const TColor32* R0, const TColor32* R1, uint32_t Wy, TColor32* Out) {
  using namespace gfx32_bilinearrows_cpp;
  const TColor32* Vb = V.data() - First + Left;  // Vb[X shr 16] is the column of position X
  const int32_t end = std::min(Last + 1, LastCol);  // inclusive
  if (!HorizontalFirst) {
    VerticalMix(R0, R1, Wy, First, end, Wide, V.data());
    if (Last + 1 > LastCol) V[Last + 1 - First] = V[LastCol - First];
    Horizontal(Vb, Out);
    return;
  }
  for (int r = 0; r < 2; ++r) {
    const TColor32* R = r == 0 ? R0 : R1;
    std::memcpy(V.data(), R + First, static_cast<size_t>(end - First + 1) * 4);
    if (Last + 1 > LastCol) V[Last + 1 - First] = V[LastCol - First];
    Horizontal(Vb, r == 0 ? H0.data() : H1.data());
  }
  VerticalMix(H0.data(), H1.data(), Wy, 0, Count - 1, Wide, Out);
}

#endif
