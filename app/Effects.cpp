#include "app/Effects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "app/ByteTable.h"
#include "platform/rtl/CopyBytes.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Parallel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/rtl/Math.h"

namespace effects_cpp {

using Rows = TRows24;

// Calls f(first byte, count) for every row, or once for a packed block.
template <typename F>
void ForEachSpan(const Rows& r, F f) {
  if (r.Empty()) return;
  if (r.Packed()) {
    f(r.Lowest(), static_cast<size_t>(r.W) * 3 * static_cast<size_t>(r.H));
    return;
  }
  for (int32_t y = 0; y < r.H; ++y) f(r.Row(y), static_cast<size_t>(r.W) * 3);
}

// The rows of a bitmap that is already 24-bit; an empty Rows (nothing to do)
// for any other format, whose rows are not three bytes a pixel.
Rows Rows24(TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit) return {};
  return RowsOf(Bitmap);
}

// Sets 24-bit first, for the routines that do so themselves.
Rows MakeRows24(TBitmap* Bitmap) {
  if (!Bitmap) return {};
  Bitmap->SetPixelFormat(pf24bit);
  return RowsOf(Bitmap);
}

uint8_t Clamp64(int64_t Value) { return Value > 255 ? 255 : Value < 0 ? 0 : static_cast<uint8_t>(Value); }

// The runtime's Round of an extended value: nearest, halves to the even
// neighbour (the default rounding mode).
long double RoundX(long double Value) { return std::nearbyint(Value); }

// Round of a double (the wave's offsets): |Value| never exceeds the amount.
int32_t RoundD(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// Grayscale in chunks of pixels. The grey is (30 R + 59 G + 11 B) / 100
// rounded; unless the sum ends in 50 (a half) the nearest integer follows from
// the integer sum ((sum + 50) * 5243 >> 19 is (sum + 50) div 100 for every
// sum up to 25500), and only the halves are left to the extended products'
// rounding. The first loop reads the pixels, the last writes them.
constexpr int32_t GreyChunk = 512;

inline __attribute__((always_inline)) void GreyChunkBody(uint8_t* __restrict p, int32_t n) {
  uint8_t grey[GreyChunk];
  uint8_t half[GreyChunk];
  uint8_t anyHalf = 0;
  for (int32_t i = 0; i < n; ++i) {
    // At most 25550: sixteen bits hold the sum and the product's high half.
    const uint16_t sum = static_cast<uint16_t>(30 * p[3 * i + 2] + 59 * p[3 * i + 1] + 11 * p[3 * i] + 50);
    const uint16_t q = static_cast<uint16_t>(((static_cast<uint32_t>(sum) * 5243u) >> 16) >> 3);
    grey[i] = static_cast<uint8_t>(q);
    half[i] = static_cast<uint16_t>(q * 100) == sum;
    anyHalf |= half[i];
  }
  if (anyHalf)
    for (int32_t i0 = 0; i0 < n; i0 += 8) {
      uint64_t word = 0;
      std::memcpy(&word, half + i0, static_cast<size_t>(std::min(8, n - i0)));
      for (; word; word &= word - 1) {
        const int32_t i = i0 + __builtin_ctzll(word) / 8;
        grey[i] = static_cast<uint8_t>(RoundX(0.3L * p[3 * i + 2] + 0.59L * p[3 * i + 1] + 0.11L * p[3 * i]));
      }
    }
  for (int32_t i = 0; i < n; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = grey[i];
}

void GreyChunkPlain(uint8_t* p, int32_t n) { GreyChunkBody(p, n); }

// The halves decided once: for every red and green, the blues that make a
// half are b, b + 100 and b + 200 for one b below 100, and bit B div 100 of
// the entry at R * 256 + G is set where the extended products round such a
// half down, to (sum + 50) div 100 - 1. The vector paths take a half's grey
// from here instead of rounding the products at every pixel.
const uint8_t* GreyHalfDowns() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    for (int32_t r = 0; r < 256; ++r)
      for (int32_t g = 0; g < 256; ++g) {
        // 91 is the inverse of 11 modulo 100.
        const int32_t first = ((50 - 30 * r - 59 * g) % 100 + 100) % 100 * 91 % 100;
        for (int32_t b = first; b < 256; b += 100) {
          const int32_t up = (30 * r + 59 * g + 11 * b + 50) / 100;
          const int32_t grey = static_cast<int32_t>(RoundX(0.3L * r + 0.59L * g + 0.11L * b));
          if (grey == up - 1) t[static_cast<size_t>(r * 256 + g)] |= static_cast<uint8_t>(1 << (b / 100));
        }
      }
    return t;
  }();
  return table.data();
}

// Whether the pixel at Px (B, G, R), whose sum is a half, rounds down.
inline uint32_t HalfRoundsDown(const uint8_t* Downs, const uint8_t* Px) {
  return Downs[Px[2] << 8 | Px[1]] >> (Px[0] / 100) & 1u;
}

// Of the pixels from Q on marked in Halves, those that round down, as bits.
inline uint32_t HalvesDown(const uint8_t* Downs, const uint8_t* Q, uint32_t Halves) {
  uint32_t down = 0;
  for (; Halves; Halves &= Halves - 1) {
    const int k = __builtin_ctz(Halves);
    down |= HalfRoundsDown(Downs, Q + 3 * k) << k;
  }
  return down;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels a step: the bytes regrouped into (blue, green) pairs and
// reds, the weighted sums by pmaddubsw, the grey and the halves in sixteen
// bits, each grey written back three times. Pixels at halves go through the
// extended products before the step stores.
__attribute__((target("ssse3"))) void GreySsse3(uint8_t* p, int32_t n) {
  const uint8_t* downs = GreyHalfDowns();
  const __m128i wBG = _mm_set1_epi16(static_cast<int16_t>(11 | (59 << 8)));
  const __m128i wR = _mm_set1_epi16(30);
  const __m128i k50 = _mm_set1_epi16(50), k5243 = _mm_set1_epi16(5243), k100 = _mm_set1_epi16(100);
  // Blue and green of pixels 0..7 from bytes 0..23, their reds, and the same
  // for pixels 8..15 from bytes 24..47 (-1 takes a zero).
  const __m128i bgA0 = _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, -1, -1, -1, -1, -1);
  const __m128i bgA1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 3, 5, 6);
  const __m128i rA0 = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rA1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 4, -1, 7, -1);
  const __m128i bgB1 = _mm_setr_epi8(8, 9, 11, 12, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bgB2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14);
  const __m128i rB1 = _mm_setr_epi8(10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rB2 = _mm_setr_epi8(-1, -1, -1, -1, 0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1);
  const __m128i out0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i out1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i out2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  // Byte k of a register takes bit k of a 16-bit mask.
  const __m128i byteOfBit = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i bitOfByte = _mm_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint8_t* q = p + 3 * static_cast<ptrdiff_t>(i);
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
    const __m128i bgA = _mm_or_si128(_mm_shuffle_epi8(v0, bgA0), _mm_shuffle_epi8(v1, bgA1));
    const __m128i rA = _mm_or_si128(_mm_shuffle_epi8(v0, rA0), _mm_shuffle_epi8(v1, rA1));
    const __m128i bgB = _mm_or_si128(_mm_shuffle_epi8(v1, bgB1), _mm_shuffle_epi8(v2, bgB2));
    const __m128i rB = _mm_or_si128(_mm_shuffle_epi8(v1, rB1), _mm_shuffle_epi8(v2, rB2));
    const __m128i sA = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(bgA, wBG), _mm_mullo_epi16(rA, wR)), k50);
    const __m128i sB = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(bgB, wBG), _mm_mullo_epi16(rB, wR)), k50);
    const __m128i gA = _mm_srli_epi16(_mm_mulhi_epu16(sA, k5243), 3);
    const __m128i gB = _mm_srli_epi16(_mm_mulhi_epu16(sB, k5243), 3);
    const __m128i halves = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_mullo_epi16(gA, k100), sA),
                                           _mm_cmpeq_epi16(_mm_mullo_epi16(gB, k100), sB));
    __m128i g = _mm_packus_epi16(gA, gB);
    if (const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(halves))) {
      // The halves rounded down, as bits, spread to bytes of -1 and added.
      const uint32_t down = HalvesDown(downs, q, mask);
      const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(down)), byteOfBit);
      g = _mm_add_epi8(g, _mm_cmpeq_epi8(_mm_and_si128(spread, bitOfByte), bitOfByte));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_shuffle_epi8(g, out0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_shuffle_epi8(g, out1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), _mm_shuffle_epi8(g, out2));
  }
  if (i < n) GreyChunkBody(p + 3 * static_cast<ptrdiff_t>(i), n - i);
}

// Two loads of 16 bytes into one register: Lo in the low lane, Hi in the high.
__attribute__((target("avx2"))) inline __m256i Load2(const uint8_t* Lo, const uint8_t* Hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(Hi)), 1);
}

__attribute__((target("avx2"))) inline void Store2(uint8_t* Lo, uint8_t* Hi, __m256i V) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Lo), _mm256_castsi256_si128(V));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Hi), _mm256_extracti128_si256(V, 1));
}

__attribute__((target("avx2"))) inline __m256i Both(__m128i M) { return _mm256_broadcastsi128_si256(M); }

// The shuffles and factors of the SSSE3 step in both lanes of AVX2
// registers: pixels 0..15 of a step in the low lane, 16..31 in the high one
// (bytes 0..47 and 48..95).
struct GreyMasks {
  __m256i wBG, wR, k50, k5243, k100, bgA0, bgA1, rA0, rA1, bgB1, bgB2, rB1, rB2, out0, out1, out2;
};

__attribute__((target("avx2"), always_inline)) inline GreyMasks MakeGreyMasks() {
  GreyMasks m;
  m.wBG = _mm256_set1_epi16(static_cast<int16_t>(11 | (59 << 8)));
  m.wR = _mm256_set1_epi16(30);
  m.k50 = _mm256_set1_epi16(50);
  m.k5243 = _mm256_set1_epi16(5243);
  m.k100 = _mm256_set1_epi16(100);
  m.bgA0 = Both(_mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, -1, -1, -1, -1, -1));
  m.bgA1 = Both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 3, 5, 6));
  m.rA0 = Both(_mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
  m.rA1 = Both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 4, -1, 7, -1));
  m.bgB1 = Both(_mm_setr_epi8(8, 9, 11, 12, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  m.bgB2 = Both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14));
  m.rB1 = Both(_mm_setr_epi8(10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  m.rB2 = Both(_mm_setr_epi8(-1, -1, -1, -1, 0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1));
  m.out0 = Both(_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
  m.out1 = Both(_mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
  m.out2 = Both(_mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
  return m;
}

// The rounded-up greys of the 32 pixels at Q, and in Halves the bits of
// those whose sum is a half.
__attribute__((target("avx2"), always_inline)) inline __m256i GreyStep32(const GreyMasks& m, const uint8_t* Q,
                                                                          uint32_t& Halves) {
  const __m256i v0 = Load2(Q, Q + 48), v1 = Load2(Q + 16, Q + 64), v2 = Load2(Q + 32, Q + 80);
  const __m256i bgA = _mm256_or_si256(_mm256_shuffle_epi8(v0, m.bgA0), _mm256_shuffle_epi8(v1, m.bgA1));
  const __m256i rA = _mm256_or_si256(_mm256_shuffle_epi8(v0, m.rA0), _mm256_shuffle_epi8(v1, m.rA1));
  const __m256i bgB = _mm256_or_si256(_mm256_shuffle_epi8(v1, m.bgB1), _mm256_shuffle_epi8(v2, m.bgB2));
  const __m256i rB = _mm256_or_si256(_mm256_shuffle_epi8(v1, m.rB1), _mm256_shuffle_epi8(v2, m.rB2));
  const __m256i sA =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(bgA, m.wBG), _mm256_mullo_epi16(rA, m.wR)), m.k50);
  const __m256i sB =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(bgB, m.wBG), _mm256_mullo_epi16(rB, m.wR)), m.k50);
  const __m256i gA = _mm256_srli_epi16(_mm256_mulhi_epu16(sA, m.k5243), 3);
  const __m256i gB = _mm256_srli_epi16(_mm256_mulhi_epu16(sB, m.k5243), 3);
  const __m256i isHalf = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_mullo_epi16(gA, m.k100), sA),
                                            _mm256_cmpeq_epi16(_mm256_mullo_epi16(gB, m.k100), sB));
  Halves = static_cast<uint32_t>(_mm256_movemask_epi8(isHalf));
  return _mm256_packus_epi16(gA, gB);
}

// Each of 32 greys three times over the 96 bytes at Q.
__attribute__((target("avx2"), always_inline)) inline void StoreGrey32(const GreyMasks& m, uint8_t* Q, __m256i G) {
  Store2(Q, Q + 48, _mm256_shuffle_epi8(G, m.out0));
  Store2(Q + 16, Q + 64, _mm256_shuffle_epi8(G, m.out1));
  Store2(Q + 32, Q + 80, _mm256_shuffle_epi8(G, m.out2));
}

// Steps of 32 pixels; the halves of a step, found in about one step in
// four, are settled before it stores.
__attribute__((target("avx2"))) void GreyAvx2(uint8_t* p, int32_t n) {
  const uint8_t* downs = GreyHalfDowns();
  const GreyMasks m = MakeGreyMasks();
  // Byte k of a register takes bit k of a 32-bit mask.
  const __m256i byteOfBit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                             3, 3, 3, 3, 3, 3, 3);
  const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint8_t* q = p + 3 * static_cast<ptrdiff_t>(i);
    uint32_t mask;
    __m256i g = GreyStep32(m, q, mask);
    if (mask) {
      // The halves rounded down, as bits, spread to bytes of -1 and added.
      const uint32_t down = HalvesDown(downs, q, mask);
      const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(down)), byteOfBit);
      g = _mm256_add_epi8(g, _mm256_cmpeq_epi8(_mm256_and_si256(spread, bitOfByte), bitOfByte));
    }
    StoreGrey32(m, q, g);
  }
  if (i < n) GreySsse3(p + 3 * static_cast<ptrdiff_t>(i), n - i);
}

// With AVX-512 the branch on the halves goes: a run of up to GreyRun pixels
// takes three passes, the rounded-up greys into a buffer with the positions
// of the halves compressed into a list as they are found, the halves that
// round down lowered (their colours still in place), the greys written out.
// A step takes 64 pixels (192 bytes) in full-width registers: the byte
// permutes regroup them into (blue, green) pairs and reds of pixels 0..31
// and 32..63, and spread the greys back three times each.
constexpr int32_t GreyRun = 1024;

// The byte permutes of AVX-512 VBMI beside the word compression of VBMI2.
bool HasVbmi() { return cpufeatures::HasAVX512VBMI2() && cpufeatures::HasAVX512VBMI(); }

// Byte permute indices: Index(k) for k = 0..63.
template <typename F>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i GreyIndex(F Index) {
  alignas(64) uint8_t b[64];
  for (int k = 0; k < 64; ++k) b[k] = static_cast<uint8_t>(Index(k));
  return _mm512_load_si512(b);
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) void GreyAvx512(uint8_t* p,
                                                                                                int32_t n) {
  const uint8_t* downs = GreyHalfDowns();
  // Over two registers (indices 64 and up take the second): blue and green
  // of pixel k / 2 at bytes k, k + 1; its red at even bytes, the odd ones
  // zeroed by the mask.
  const __m512i bgIdx = GreyIndex([](int k) { return 3 * (k / 2) + k % 2; });
  const __m512i rIdx = GreyIndex([](int k) { return 3 * (k / 2) + 2; });
  const __mmask64 evens = 0x5555555555555555ull;
  // Pixels 32..63 start at byte 96, 32 bytes into the second register.
  const __m512i bgIdxB = GreyIndex([](int k) { return 32 + 3 * (k / 2) + k % 2; });
  const __m512i rIdxB = GreyIndex([](int k) { return 32 + 3 * (k / 2) + 2; });
  // The low bytes of two registers of sixteen-bit greys, in order.
  const __m512i packIdx = GreyIndex([](int k) { return k < 32 ? 2 * k : 64 + 2 * (k - 32); });
  const __m512i out0 = GreyIndex([](int k) { return k / 3; });
  const __m512i out1 = GreyIndex([](int k) { return (k + 64) / 3; });
  const __m512i out2 = GreyIndex([](int k) { return (k + 128) / 3; });
  const __m512i wBG = _mm512_set1_epi16(static_cast<int16_t>(11 | (59 << 8)));
  const __m512i wR = _mm512_set1_epi16(30);
  const __m512i k50 = _mm512_set1_epi16(50), k5243 = _mm512_set1_epi16(5243), k100 = _mm512_set1_epi16(100);
  const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  alignas(64) uint8_t grey[GreyRun];
  // 64 more: every step stores 32 positions twice, however few are used.
  uint16_t halves[GreyRun + 64];
  int32_t start = 0;
  while (n - start >= 64) {
    const int32_t run = std::min(GreyRun, (n - start) & ~63);
    uint8_t* base = p + 3 * static_cast<ptrdiff_t>(start);
    int32_t count = 0;
    for (int32_t i = 0; i < run; i += 64) {
      const uint8_t* q = base + 3 * i;
      const __m512i v0 = _mm512_loadu_si512(q), v1 = _mm512_loadu_si512(q + 64), v2 = _mm512_loadu_si512(q + 128);
      const __m512i bgA = _mm512_permutex2var_epi8(v0, bgIdx, v1);
      const __m512i rA = _mm512_maskz_permutex2var_epi8(evens, v0, rIdx, v1);
      const __m512i bgB = _mm512_permutex2var_epi8(v1, bgIdxB, v2);
      const __m512i rB = _mm512_maskz_permutex2var_epi8(evens, v1, rIdxB, v2);
      const __m512i sA =
          _mm512_add_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(bgA, wBG), _mm512_maddubs_epi16(rA, wR)), k50);
      const __m512i sB =
          _mm512_add_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(bgB, wBG), _mm512_maddubs_epi16(rB, wR)), k50);
      const __m512i gA = _mm512_srli_epi16(_mm512_mulhi_epu16(sA, k5243), 3);
      const __m512i gB = _mm512_srli_epi16(_mm512_mulhi_epu16(sB, k5243), 3);
      const __mmask32 halfA = _mm512_cmpeq_epi16_mask(_mm512_mullo_epi16(gA, k100), sA);
      const __mmask32 halfB = _mm512_cmpeq_epi16_mask(_mm512_mullo_epi16(gB, k100), sB);
      _mm512_store_si512(grey + i, _mm512_permutex2var_epi8(gA, packIdx, gB));
      const __m512i at = _mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<int16_t>(i)));
      _mm512_storeu_si512(halves + count, _mm512_maskz_compress_epi16(halfA, at));
      count += static_cast<int32_t>(_mm_popcnt_u32(halfA));
      _mm512_storeu_si512(halves + count, _mm512_maskz_compress_epi16(halfB, _mm512_add_epi16(at, _mm512_set1_epi16(32))));
      count += static_cast<int32_t>(_mm_popcnt_u32(halfB));
    }
    for (int32_t t = 0; t < count; ++t) {
      const int32_t k = halves[t];
      grey[k] = static_cast<uint8_t>(grey[k] - HalfRoundsDown(downs, base + 3 * k));
    }
    for (int32_t i = 0; i < run; i += 64) {
      uint8_t* q = base + 3 * i;
      const __m512i g = _mm512_load_si512(grey + i);
      _mm512_storeu_si512(q, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, out0, g));
      _mm512_storeu_si512(q + 64, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, out1, g));
      _mm512_storeu_si512(q + 128, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, out2, g));
    }
    start += run;
  }
  if (start < n) GreyAvx2(p + 3 * static_cast<ptrdiff_t>(start), n - start);
}
#endif


// Whether the orbit of c = (CX, CY) stays within radius 2 for Steps steps,
// in extended precision: the rule the Mandelbrot fill is defined by.
bool MandelbrotStays(long double CX, long double CY, int32_t Steps) {
  long double x = 0, y = 0, xx = 0, yy = 0;
  for (int32_t n = 0; n < Steps; ++n) {
    y = 2 * x * y + CY;
    x = xx - yy + CX;
    xx = x * x;
    yy = y * y;
    if (xx + yy >= 4) return false;
  }
  return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four points of a row at once in double precision, beside a bound D on how
// far the double orbit w can lie from the extended one z. Each step
// z' = z^2 + c moves them apart by at most D (2 |w| + D) (as z^2 - w^2 =
// (z - w)(z + w)), plus the difference of the two c's (each double c is its
// extended value rounded: 3 ulp of 2.4 bound it) and the roundings of both
// steps (below 30 ulp of either precision while |z|^2 < 4). The escape test
// |z|^2 >= 4 then has the same answer in both precisions whenever the double
// |w|^2 lies farther than D (2 |w| + D) plus the tests' own roundings from 4.
// A point is decided as escaped or staying only while that holds at every
// step; any other point is left to the extended-precision rule, so the fill
// is exactly the extended one. Per point, one byte of the result: 0 stays,
// 1 escapes, 2 undecided.
__attribute__((target("avx2,fma"))) int MandelbrotQuad(const double* CX, double CY, int32_t Steps) {
  const __m256d cx = _mm256_loadu_pd(CX), cy = _mm256_set1_pd(CY);
  const __m256d four = _mm256_set1_pd(4.0), two = _mm256_set1_pd(2.0);
  const __m256d stepErr = _mm256_set1_pd(0x1p-53 * 3 + 0x1p-53 * 30 + 0x1p-64 * 30);
  const __m256d testErr = _mm256_set1_pd(0x1p-53 * 8);
  // Covers the roundings of the bound's own arithmetic.
  const __m256d slack = _mm256_set1_pd(1 + 0x1p-40);
  const __m256d allOnes = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m256d u = _mm256_setzero_pd(), v = u, uu = u, vv = u, d = u, modulus = u;
  __m256d escaped = _mm256_setzero_pd(), unsure = escaped;
  for (int32_t n = 0; n < Steps; ++n) {
    const __m256d nv = _mm256_fmadd_pd(_mm256_mul_pd(two, u), v, cy);
    u = _mm256_add_pd(_mm256_sub_pd(uu, vv), cx);
    v = nv;
    uu = _mm256_mul_pd(u, u);
    vv = _mm256_mul_pd(v, v);
    d = _mm256_mul_pd(_mm256_fmadd_pd(d, _mm256_fmadd_pd(two, modulus, d), stepErr), slack);
    const __m256d t = _mm256_add_pd(uu, vv);
    modulus = _mm256_sqrt_pd(t);
    const __m256d margin =
        _mm256_mul_pd(_mm256_add_pd(_mm256_fmadd_pd(d, _mm256_fmadd_pd(two, modulus, d), testErr), testErr), slack);
    const __m256d decided = _mm256_or_pd(escaped, unsure);
    const __m256d out = _mm256_andnot_pd(decided, _mm256_cmp_pd(t, _mm256_add_pd(four, margin), _CMP_GE_OQ));
    // Not surely inside (a NaN bound included) and not surely out: undecided.
    const __m256d in = _mm256_cmp_pd(t, _mm256_sub_pd(four, margin), _CMP_LT_OQ);
    const __m256d neither = _mm256_andnot_pd(_mm256_or_pd(decided, out), _mm256_xor_pd(in, allOnes));
    escaped = _mm256_or_pd(escaped, out);
    unsure = _mm256_or_pd(unsure, neither);
    if (_mm256_movemask_pd(_mm256_or_pd(escaped, unsure)) == 15) break;
  }
  const int e = _mm256_movemask_pd(escaped), q = _mm256_movemask_pd(unsure);
  int result = 0;
  for (int k = 0; k < 4; ++k) result |= ((q >> k & 1) ? 2 : (e >> k & 1)) << (8 * k);
  return result;
}
#endif

// ---------------------------------------------------------------------------
// Byte kernels: each has a plain loop, the reference for its vector way and
// the way on other processors, and a vector way written with intrinsics,
// chosen by the shared processor checks (the compiler's vectoriser cannot be
// relied on: at -O2 it leaves such byte loops scalar).

// 255 minus each of N bytes.
void OpaqueCopyPlain(const uint8_t* S, uint32_t* D, size_t N) {
  for (size_t i = 0; i < N; ++i) {
    uint32_t v;
    std::memcpy(&v, S + 4 * i, 4);
    D[i] = v | 0xFF000000u;
  }
}

void ColorToAlphaPlain(uint32_t* P, size_t N, uint32_t Color) {
  for (size_t i = 0; i < N; ++i) P[i] = (P[i] & 0x00FFFFFFu) | (P[i] == Color ? 0u : 0xFF000000u);
}

void InvertPlain(uint8_t* P, size_t N) {
  for (size_t i = 0; i < N; ++i) P[i] = static_cast<uint8_t>(255 - P[i]);
}

// P[i] = (P[i] + (255 - Q[i])) shr 1 for rows that do not overlap.
void EmbossPlain(uint8_t* __restrict P, const uint8_t* __restrict Q, size_t N) {
  for (size_t i = 0; i < N; ++i) P[i] = static_cast<uint8_t>((P[i] + (255 - Q[i])) >> 1);
}

// Out[i] = (Up[i - D] + Lo[i - D] + Up[i + D] + Lo[i + D]) shr 2 for rows
// that do not overlap the output.
void SmoothPlain(uint8_t* __restrict Out, const uint8_t* __restrict Up, const uint8_t* __restrict Lo, size_t N,
                 ptrdiff_t D) {
  const uint8_t* ul = Up - D;
  const uint8_t* ll = Lo - D;
  const uint8_t* ur = Up + D;
  const uint8_t* lr = Lo + D;
  for (size_t i = 0; i < N; ++i)
    Out[i] = static_cast<uint8_t>((static_cast<uint16_t>(ul[i] + ll[i]) + static_cast<uint16_t>(ur[i] + lr[i])) >> 2);
}

// D[i] = Table[S[i]]; S and D are the same bytes or do not overlap. Eight
// look-ups a step, stored as one word.
void LookUpPlain(const uint8_t* S, uint8_t* D, size_t N, const uint8_t* Table) {
  size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    uint64_t v;
    std::memcpy(&v, S + i, 8);
    const uint64_t o = uint64_t{Table[v & 255]} | uint64_t{Table[(v >> 8) & 255]} << 8 |
                       uint64_t{Table[(v >> 16) & 255]} << 16 | uint64_t{Table[(v >> 24) & 255]} << 24 |
                       uint64_t{Table[(v >> 32) & 255]} << 32 | uint64_t{Table[(v >> 40) & 255]} << 40 |
                       uint64_t{Table[(v >> 48) & 255]} << 48 | uint64_t{Table[v >> 56]} << 56;
    std::memcpy(D + i, &o, 8);
  }
  for (; i < N; ++i) D[i] = Table[S[i]];
}

// The bevel's shades of N bytes for a Weight from 0 to 255, which never
// leaves the byte range: c + (255 - c) x Weight div 255 (Light) or
// c - c x Weight div 255, the division by 255 exact as (x + 1 + x shr 8)
// shr 8 for any product below 65536.
inline uint32_t Div255(uint32_t X) { return (X + 1 + (X >> 8)) >> 8; }

void ShadePlain(uint8_t* P, size_t N, int32_t Weight, bool Light) {
  const uint32_t w = static_cast<uint32_t>(Weight);
  if (Light)
    for (size_t i = 0; i < N; ++i) P[i] = static_cast<uint8_t>(P[i] + Div255((255u - P[i]) * w));
  else
    for (size_t i = 0; i < N; ++i) P[i] = static_cast<uint8_t>(P[i] - Div255(P[i] * w));
}

// The noise effects draw in chunks: r - Amount div 2 for each draw r, held
// within -256..256 (beyond that every channel clamps alike), so that the
// sums stay small.
constexpr int32_t NoiseChunk = 1024;

inline uint8_t ClampSmall(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Adds D[i] to byte i (colour noise) or to the three bytes of pixel i
// (mono), clamped; N draws.
void AddNoisePlain(uint8_t* P, const int16_t* D, int32_t N, bool Mono) {
  if (Mono)
    for (int32_t i = 0; i < N; ++i) {
      P[3 * i] = ClampSmall(P[3 * i] + D[i]);
      P[3 * i + 1] = ClampSmall(P[3 * i + 1] + D[i]);
      P[3 * i + 2] = ClampSmall(P[3 * i + 2] + D[i]);
    }
  else
    for (int32_t i = 0; i < N; ++i) P[i] = ClampSmall(P[i] + D[i]);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void InvertAvx2(uint8_t* P, size_t N) {
  const __m256i ones = _mm256_set1_epi8(-1);
  size_t i = 0;
  for (; i + 64 <= N; i += 64) {
    auto* q = reinterpret_cast<__m256i*>(P + i);
    _mm256_storeu_si256(q, _mm256_xor_si256(_mm256_loadu_si256(q), ones));
    _mm256_storeu_si256(q + 1, _mm256_xor_si256(_mm256_loadu_si256(q + 1), ones));
  }
  InvertPlain(P + i, N - i);
}

// Sixteen pixels a step, the rest through the plain loop.
__attribute__((target("avx2"))) void OpaqueCopyAvx2(const uint8_t* S, uint32_t* D, size_t N) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 16 <= N; i += 16) {
    const auto* s = reinterpret_cast<const __m256i*>(S + 4 * i);
    auto* d = reinterpret_cast<__m256i*>(D + i);
    const __m256i a = _mm256_loadu_si256(s), b = _mm256_loadu_si256(s + 1);
    _mm256_storeu_si256(d, _mm256_or_si256(a, alpha));
    _mm256_storeu_si256(d + 1, _mm256_or_si256(b, alpha));
  }
  OpaqueCopyPlain(S + 4 * i, D + i, N - i);
}

// Eight pixels: the colour bytes kept, alpha 255 where unequal to Colour.
__attribute__((target("avx2"), always_inline)) inline __m256i ColorToAlpha8(__m256i V, __m256i Colour) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  return _mm256_or_si256(_mm256_and_si256(V, rgb), _mm256_andnot_si256(_mm256_cmpeq_epi32(V, Colour), alpha));
}

// Sixteen pixels a step, the rest through the plain loop.
__attribute__((target("avx2"))) void ColorToAlphaAvx2(uint32_t* P, size_t N, uint32_t Color) {
  const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(Color));
  size_t i = 0;
  for (; i + 16 <= N; i += 16) {
    auto* q = reinterpret_cast<__m256i*>(P + i);
    const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
    _mm256_storeu_si256(q, ColorToAlpha8(a, colour));
    _mm256_storeu_si256(q + 1, ColorToAlpha8(b, colour));
  }
  ColorToAlphaPlain(P + i, N - i, Color);
}

// (p + ~q) shr 1 is the mean of p and ~q rounded down: the rounded-up mean
// of pavgb less the low bit of their sum, (p xor ~q) and 1.
__attribute__((target("avx2"))) void EmbossAvx2(uint8_t* __restrict P, const uint8_t* __restrict Q, size_t N) {
  const __m256i ones = _mm256_set1_epi8(-1), low = _mm256_set1_epi8(1);
  size_t i = 0;
  for (; i + 32 <= N; i += 32) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + i));
    const __m256i q = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Q + i)), ones);
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(p, q), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(P + i), _mm256_sub_epi8(_mm256_avg_epu8(p, q), odd));
  }
  EmbossPlain(P + i, Q + i, N - i);
}

// The four bytes widened to sixteen-bit lanes, added, shifted and packed
// back (the unpacks and the pack keep each 128-bit lane in order).
__attribute__((target("avx2"))) void SmoothAvx2(uint8_t* __restrict Out, const uint8_t* __restrict Up,
                                                const uint8_t* __restrict Lo, size_t N, ptrdiff_t D) {
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= N; i += 32) {
    const __m256i ul = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Up + i - D));
    const __m256i ur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Up + i + D));
    const __m256i ll = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Lo + i - D));
    const __m256i lr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Lo + i + D));
    const __m256i sumLo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpacklo_epi8(ul, zero), _mm256_unpacklo_epi8(ll, zero)),
        _mm256_add_epi16(_mm256_unpacklo_epi8(ur, zero), _mm256_unpacklo_epi8(lr, zero)));
    const __m256i sumHi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpackhi_epi8(ul, zero), _mm256_unpackhi_epi8(ll, zero)),
        _mm256_add_epi16(_mm256_unpackhi_epi8(ur, zero), _mm256_unpackhi_epi8(lr, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i),
                        _mm256_packus_epi16(_mm256_srli_epi16(sumLo, 2), _mm256_srli_epi16(sumHi, 2)));
  }
  SmoothPlain(Out + i, Up + i, Lo + i, N - i, D);
}

// Acc plus Rise in the lanes where V is From or more.
__attribute__((target("avx2"), always_inline)) inline __m256i RiseIfReached(__m256i Acc, __m256i V, __m256i From,
                                                                          __m256i Rise) {
  return _mm256_add_epi8(Acc, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(V, From), V), Rise));
}

// A table that rises in Count steps of 32 bytes at a time, 64 a step: each
// byte starts at the table's first value and gains each rise whose first
// byte it reaches (an unsigned compare by maximum and equality). The bytes
// past the last whole 32 go through the table.
__attribute__((target("avx2"))) void LookUpStepsAvx2(const uint8_t* S, uint8_t* D, size_t N, const bytetable::TTableSteps& T,
                                                    const uint8_t* Table) {
  __m256i from[bytetable::TTableSteps::kMost], rise[bytetable::TTableSteps::kMost];
  const int32_t n = T.Count;
  for (int32_t k = 0; k < n; ++k) {
    from[k] = _mm256_set1_epi8(static_cast<char>(T.From[k]));
    rise[k] = _mm256_set1_epi8(static_cast<char>(T.Rise[k]));
  }
  const __m256i base = _mm256_set1_epi8(static_cast<char>(T.Base));
  size_t i = 0;
  for (; i + 64 <= N; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i + 32));
    __m256i x = base, y = base;
    for (int32_t k = 0; k < n; ++k) {
      x = RiseIfReached(x, a, from[k], rise[k]);
      y = RiseIfReached(y, b, from[k], rise[k]);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i + 32), y);
  }
  for (; i + 32 <= N; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
    __m256i x = base;
    for (int32_t k = 0; k < n; ++k) x = RiseIfReached(x, a, from[k], rise[k]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), x);
  }
  LookUpPlain(S + i, D + i, N - i, Table);
}

// 64 bytes a step through the table in four registers; the last step
// through masked loads and stores, so no byte past the span is touched.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpVbmi(const uint8_t* S, uint8_t* D, size_t N,
                                                                         const uint8_t* Table) {
  const bytetable::TTableLanes t = bytetable::LoadLanes(Table);
  size_t i = 0;
  for (; i + 64 <= N; i += 64) _mm512_storeu_si512(D + i, bytetable::LookUp(t, _mm512_loadu_si512(S + i)));
  if (i < N) {
    const __mmask64 m = (__mmask64{1} << (N - i)) - 1;
    _mm512_mask_storeu_epi8(D + i, m, bytetable::LookUp(t, _mm512_maskz_loadu_epi8(m, S + i)));
  }
}

// The shade of sixteen channels in sixteen-bit lanes.
template <bool Light>
__attribute__((target("avx2"), always_inline)) inline __m256i Shade16(__m256i C, __m256i W) {
  const __m256i x = _mm256_mullo_epi16(Light ? _mm256_sub_epi16(_mm256_set1_epi16(255), C) : C, W);
  const __m256i q =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
  return Light ? _mm256_add_epi16(C, q) : _mm256_sub_epi16(C, q);
}

// The shades of 32 bytes a step; returns how many bytes the steps took.
template <bool Light>
__attribute__((target("avx2"), always_inline)) inline size_t ShadeLanes(uint8_t* P, size_t N, int32_t Weight) {
  const __m256i zero = _mm256_setzero_si256(), w = _mm256_set1_epi16(static_cast<int16_t>(Weight));
  size_t i = 0;
  for (; i + 32 <= N; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + i));
    const __m256i lo = Shade16<Light>(_mm256_unpacklo_epi8(v, zero), w);
    const __m256i hi = Shade16<Light>(_mm256_unpackhi_epi8(v, zero), w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(P + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

__attribute__((target("avx2"))) void ShadeAvx2(uint8_t* P, size_t N, int32_t Weight, bool Light) {
  const size_t done = Light ? ShadeLanes<true>(P, N, Weight) : ShadeLanes<false>(P, N, Weight);
  ShadePlain(P + done, N - done, Weight, Light);
}

// A draw d becomes two bytes, max(d, 0) and max(-d, 0), each held at 255
// by the saturating pack: the byte plus the first less the second, both
// saturating, is the clamped sum for any d in -256..256. Sixteen draws a
// step; for mono each draw's bytes are spread over its pixel's three.
__attribute__((target("ssse3"))) void AddNoiseSsse3(uint8_t* P, const int16_t* D, int32_t N, bool Mono) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                             _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                             _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
  auto add = [](uint8_t* q, __m128i up, __m128i down) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_subs_epu8(_mm_adds_epu8(v, up), down));
  };
  int32_t i = 0;
  for (; i + 16 <= N; i += 16) {
    const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i + 8));
    const __m128i up = _mm_packus_epi16(d0, d1);
    const __m128i down = _mm_packus_epi16(_mm_sub_epi16(zero, d0), _mm_sub_epi16(zero, d1));
    if (!Mono) {
      add(P + i, up, down);
      continue;
    }
    uint8_t* q = P + 3 * static_cast<ptrdiff_t>(i);
    for (int k = 0; k < 3; ++k) add(q + 16 * k, _mm_shuffle_epi8(up, spread[k]), _mm_shuffle_epi8(down, spread[k]));
  }
  AddNoisePlain(P + (Mono ? 3 : 1) * static_cast<ptrdiff_t>(i), D + i, N - i, Mono);
}
#endif

// The ways the effects take, asked of the processor once per call.
using TInvertWay = void (*)(uint8_t*, size_t);
using TEmbossWay = void (*)(uint8_t*, const uint8_t*, size_t);
using TSmoothWay = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t, ptrdiff_t);
using TColorToAlphaWay = void (*)(uint32_t*, size_t, uint32_t);
using TOpaqueCopyWay = void (*)(const uint8_t*, uint32_t*, size_t);
using TLookUpWay = void (*)(const uint8_t*, uint8_t*, size_t, const uint8_t*);
using TAddNoiseWay = void (*)(uint8_t*, const int16_t*, int32_t, bool);
using TShadeWay = void (*)(uint8_t*, size_t, int32_t, bool);

#if defined(__x86_64__) && defined(__GNUC__)
TInvertWay InvertWay() { return cpufeatures::HasAVX2() ? InvertAvx2 : InvertPlain; }
TColorToAlphaWay ColorToAlphaWay() { return cpufeatures::HasAVX2() ? ColorToAlphaAvx2 : ColorToAlphaPlain; }
TOpaqueCopyWay OpaqueCopyWay() { return cpufeatures::HasAVX2() ? OpaqueCopyAvx2 : OpaqueCopyPlain; }
TEmbossWay EmbossWay() { return cpufeatures::HasAVX2() ? EmbossAvx2 : EmbossPlain; }
TSmoothWay SmoothWay() { return cpufeatures::HasAVX2() ? SmoothAvx2 : SmoothPlain; }
TLookUpWay LookUpWay() { return cpufeatures::HasAVX512VBMI() ? LookUpVbmi : LookUpPlain; }
bool LookUpStepsFits() { return !cpufeatures::HasAVX512VBMI() && cpufeatures::HasAVX2(); }
TAddNoiseWay AddNoiseWay() { return cpufeatures::HasSSSE3() ? AddNoiseSsse3 : AddNoisePlain; }
TShadeWay ShadeWay() { return cpufeatures::HasAVX2() ? ShadeAvx2 : ShadePlain; }
#else
TInvertWay InvertWay() { return InvertPlain; }
TColorToAlphaWay ColorToAlphaWay() { return ColorToAlphaPlain; }
TOpaqueCopyWay OpaqueCopyWay() { return OpaqueCopyPlain; }
TEmbossWay EmbossWay() { return EmbossPlain; }
TSmoothWay SmoothWay() { return SmoothPlain; }
TLookUpWay LookUpWay() { return LookUpPlain; }
bool LookUpStepsFits() { return false; }
TAddNoiseWay AddNoiseWay() { return AddNoisePlain; }
TShadeWay ShadeWay() { return ShadePlain; }
#endif

void NoiseDraws(int32_t Amount, int32_t* draws, int16_t* d, int32_t n) {
  RandomFill(Amount, draws, static_cast<size_t>(n));
  if (Amount >= 0 && Amount <= (1 << 24)) {
    const int32_t half = Amount / 2;
    for (int32_t i = 0; i < n; ++i) d[i] = static_cast<int16_t>(std::clamp(draws[i] - half, -256, 256));
    return;
  }
  const int64_t half = Amount / 2;
  for (int32_t i = 0; i < n; ++i) d[i] = static_cast<int16_t>(std::clamp<int64_t>(draws[i] - half, -256, 256));
}

// Rows from the top: one draw a byte, in the bytes' order (colour), or one
// a pixel for its three bytes (mono).
void NoiseRows(TBitmap* Bitmap, int32_t Amount, bool mono) {
  const Rows r = Rows24(Bitmap);
  const TAddNoiseWay addNoise = AddNoiseWay();
  const int32_t units = mono ? r.W : 3 * r.W;
  int32_t draws[NoiseChunk];
  int16_t d[NoiseChunk];
  for (int32_t y = 0; y < r.H; ++y) {
    uint8_t* row = r.Row(y);
    for (int32_t i0 = 0; i0 < units; i0 += NoiseChunk) {
      const int32_t n = std::min(NoiseChunk, units - i0);
      NoiseDraws(Amount, draws, d, n);
      uint8_t* p = row + (mono ? 3 : 1) * static_cast<ptrdiff_t>(i0);
      addNoise(p, d, n, mono);
    }
  }
}

// One pixel's three bytes: two and one, read before either is written (a
// pixel lands on itself or on another whole pixel).
inline void MovePixel(const uint8_t* From, uint8_t* To) {
  uint16_t bg;
  std::memcpy(&bg, From, 2);
  const uint8_t red = From[2];
  std::memcpy(To, &bg, 2);
  To[2] = red;
}

constexpr long double PiX = 3.141592653589793238462643383279502884L;

// The raindrops' move of the pixel at (X, Y) through the extended sums: to
// (Round(|X + Xv - Yy|), Round(|Y + Yy - Xv|)) when that lies inside.
__attribute__((noinline)) void RaindropMove(const Rows& S, const Rows& D, int32_t X, int32_t Y, long double Xv,
                                            long double Yy) {
  const long double xm = RoundX(std::fabs(X + Xv - Yy));
  const long double ym = RoundX(std::fabs(Y + Yy - Xv));
  if (xm < D.W && ym < D.H) {
    const uint8_t* sp = S.At(X, Y);
    uint8_t* dp = D.At(static_cast<int32_t>(xm), static_cast<int32_t>(ym));
    dp[0] = sp[0];
    dp[1] = sp[1];
    dp[2] = sp[2];
  }
}

}  // namespace effects_cpp

using namespace effects_cpp;

// ---------------------------------------------------------------------------
// Rows

TRows24 RowsOf(TBitmap* Bitmap) {
  TRows24 r;
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return r;
  r.W = Bitmap->Width();
  r.H = Bitmap->Height();
  r.Top = static_cast<uint8_t*>(Bitmap->ScanLine(0));
  r.Stride = r.H > 1 ? static_cast<uint8_t*>(Bitmap->ScanLine(1)) - r.Top : 0;
  return r;
}

void Make24ForOverwrite(TBitmap* Bitmap, int32_t W, int32_t H) {
  if (Bitmap->PixelFormat() == pf24bit && Bitmap->Width() == W && Bitmap->Height() == H) return;
  if (W <= 0 || H <= 0) {
    Bitmap->SetPixelFormat(pf24bit);
    Bitmap->SetSize(W, H);
    return;
  }
  Bitmap->NewImage(VclGraphics::NewImageForOverwrite(W, H, 24, false, {}, Bitmap->HandleType()));
}

// ---------------------------------------------------------------------------
// Kernels

float BoxKernel(float X) { return (X > -0.5f && X <= 0.5f) ? 1.0f : 0.0f; }

float TriangleKernel(float X) {
  const float t = std::fabs(X);
  return t < 1.0f ? 1.0f - t : 0.0f;
}

float HermiteKernel(float X) {
  const float t = std::fabs(X);
  return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
}

float BellKernel(float X) {
  const float t = std::fabs(X);
  if (t < 0.5f) return 0.75f - t * t;
  if (t < 1.5f) {
    const float u = t - 1.5f;
    return 0.5f * (u * u);
  }
  return 0.0f;
}

float BSplineKernel(float X) {
  const float t = std::fabs(X);
  if (t < 1.0f) {
    const float tt = t * t;
    return 0.5f * tt * t - tt + 2.0f / 3.0f;
  }
  if (t < 2.0f) {
    const float u = 2.0f - t;
    return u * u * u / 6.0f;
  }
  return 0.0f;
}

float NormalizedSinc(float X) {
  if (X == 0.0f) return 1.0f;
  const float u = static_cast<float>(PiX) * X;
  return std::sin(u) / u;
}

float Lanczos3Kernel(float X) {
  const float t = std::fabs(X);
  return t < 3.0f ? NormalizedSinc(t) * NormalizedSinc(t / 3.0f) : 0.0f;
}

float MitchellKernel(float X) {
  const float t = std::fabs(X);
  const float tt = t * t;
  if (t < 1.0f) {
    const float n = 7.0f * tt * t - 12.0f * tt + 16.0f / 3.0f;
    return n / 6.0f;
  }
  if (t < 2.0f) {
    const float n = (-7.0f / 3.0f) * tt * t + 12.0f * tt - 20.0f * t + 32.0f / 3.0f;
    return n / 6.0f;
  }
  return 0.0f;
}

const TResampleKernel ResampleKernels[ResampleKernelCount] = {
    {"Box", BoxKernel, 0.5f},         {"Triangle", TriangleKernel, 1.0f}, {"Hermite", HermiteKernel, 1.0f},
    {"Bell", BellKernel, 1.5f},       {"B-Spline", BSplineKernel, 2.0f},  {"Lanczos3", Lanczos3Kernel, 3.0f},
    {"Mitchell", MitchellKernel, 2.0f},
};

// ---------------------------------------------------------------------------
// Effects

uint8_t ClampToByte(int32_t Value) { return Clamp64(Value); }

void ColorNoiseEffect(TBitmap* Bitmap, int32_t Amount) { NoiseRows(Bitmap, Amount, false); }

void MonoNoiseEffect(TBitmap* Bitmap, int32_t Amount) { NoiseRows(Bitmap, Amount, true); }

void GrayscalePixels(uint8_t* Bgr, size_t Count, GreyPath Path) {
  void (*step)(uint8_t*, int32_t) = GreyChunkPlain;
  int32_t most = GreyChunk;
#if defined(__x86_64__) && defined(__GNUC__)
  if (Path == GreyPath::Best)
    Path = HasVbmi()                      ? GreyPath::Avx512
           : cpufeatures::HasAVX2()      ? GreyPath::Avx2
           : cpufeatures::HasSSSE3()     ? GreyPath::Ssse3
                                         : GreyPath::Plain;
  if (Path == GreyPath::Avx512 && HasVbmi()) step = GreyAvx512;
  if (Path == GreyPath::Avx2 && cpufeatures::HasAVX2()) step = GreyAvx2;
  if (Path == GreyPath::Ssse3 && cpufeatures::HasSSSE3()) step = GreySsse3;
  if (step != GreyChunkPlain) most = 1 << 20;
#else
  (void)Path;
#endif
  for (size_t done = 0; done < Count;) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(Count - done, static_cast<size_t>(most)));
    step(Bgr + 3 * done, n);
    done += static_cast<size_t>(n);
  }
}

void GrayscaleEffect(TBitmap* Bitmap) {
  ForEachSpan(Rows24(Bitmap), [](uint8_t* p, size_t n) { GrayscalePixels(p, n / 3, GreyPath::Best); });
}

void RaindropsEffect(TBitmap* Src, TBitmap* Dst, int32_t Turbulence, long double Scale) {
  if (!Src || !Dst) return;
  // Dst takes a copy of Src. A Dst that already has Src's size and format
  // (and no transparency settings of its own) takes the rows in place,
  // which spares a new picture's memory.
  const bool reuse = Src != Dst && Src->PixelFormat() == pf24bit && Dst->PixelFormat() == pf24bit &&
                     Dst->Width() == Src->Width() && Dst->Height() == Src->Height() && Src->Width() > 0 &&
                     Src->Height() > 0 && Src->TransparentMode() == tmAuto && Dst->TransparentMode() == tmAuto &&
                     Src->Transparent() == Dst->Transparent();
  // The rows are copied as the moves come near them (see below), while
  // they are still in the cache; here only when nothing moves.
  const bool moves = Turbulence > 0 && Scale > 0;
  if (reuse)
    Dst->IgnorePalette = Src->IgnorePalette;
  else
    Dst->Assign(Src);
  const Rows from = reuse ? RowsOf(Src) : Rows{};
  const Rows to = reuse ? RowsOf(Dst) : Rows{};
  int32_t copied = 0;  // rows of Dst that hold Src's so far
  auto copyUpTo = [&](int32_t Last) {
    if (!reuse) return;
    Last = std::min(Last, from.H - 1);
    if (copied == 0 && Last == from.H - 1 && from.Packed() && to.Stride == from.Stride) {
      std::memcpy(to.Lowest(), from.Lowest(), static_cast<size_t>(from.W) * 3 * static_cast<size_t>(from.H));
      copied = from.H;
      return;
    }
    for (; copied <= Last; ++copied)
      std::memcpy(to.Row(copied), from.Row(copied), static_cast<size_t>(from.W) * 3);
  };
  if (!moves) {
    copyUpTo(INT32_MAX);
    return;
  }
  const Rows s = Rows24(Src);
  const Rows d = Rows24(Dst);
  if (s.Empty() || d.W != s.W || d.H != s.H) {
    copyUpTo(INT32_MAX);
    return;
  }
  const int32_t W = s.W, H = s.H;
  // xx depends on the column only, through x mod Turbulence: one value per
  // phase of the column. yy depends on the row only.
  const int32_t phases = std::min(W, Turbulence);
  std::vector<long double> xx(static_cast<size_t>(phases));
  std::vector<double> xd(static_cast<size_t>(phases));
  for (int32_t x = 0; x < phases; ++x) {
    xx[static_cast<size_t>(x)] = -Scale * std::sin(static_cast<long double>(x) / Scale);
    xd[static_cast<size_t>(x)] = static_cast<double>(xx[static_cast<size_t>(x)]);
  }
  // Away from the picture's top and left edges both sums are positive and
  // Round(x + xx - yy) = x + Round(xx - yy), Round(y + yy - xx) = y -
  // Round(xx - yy), unless xx - yy lies next to a half: the difference taken
  // in double precision decides whenever it is more than 1e-9 from a half
  // (its error and the extended sums' are below 1e-12 for the scales and
  // sizes allowed here). Everything else goes through the extended sums.
  const bool fast = Scale <= 1e4L && W < (1 << 24) && H < (1 << 24);
  constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer, halves to even
  // Per row, first the rounded offset r of each phase (kSlow where the
  // extended sums must decide), then the moves in the routine's order. As
  // the runtime's Round is symmetric about zero, Round(|v|) = |Round(v)|: a
  // pixel lands at (|x + r|, |y - r|) when that lies inside, in the common
  // case r columns right and r rows up, r * (3 - Stride) bytes from its own
  // place. |xx - yy| <= 2 Scale, so the moves of row y reach no row below
  // y + 2 Scale + 1: Dst's rows are copied that far ahead of them.
  if (!fast) copyUpTo(INT32_MAX);
  const int32_t reach = fast ? static_cast<int32_t>(std::ceil(2 * static_cast<double>(Scale))) + 2 : 0;
  constexpr int32_t kSlow = INT32_MIN;
  std::vector<int32_t> off(fast ? static_cast<size_t>(phases) : 0);
  std::vector<ptrdiff_t> step(off.size());  // each offset's bytes from the pixel's own place
  const ptrdiff_t diagonal = 3 - d.Stride;
  for (int32_t y = 0; y < H; ++y) {
    const long double yy = Scale * std::cos(static_cast<long double>(y % Turbulence) / Scale);
    if (!fast) {
      for (int32_t x = 0; x < W; ++x) RaindropMove(s, d, x, y, xx[static_cast<size_t>(x % Turbulence)], yy);
      continue;
    }
    copyUpTo(y + reach);
    const double yd = static_cast<double>(yy);
    int32_t most = 0;  // the largest |offset| of the row
    bool slow = false;
    for (int32_t x = 0; x < phases; ++x) {
      const double t = xd[static_cast<size_t>(x)] - yd;
      const double r = (t + magic) - magic;
      const bool sure = std::fabs(t - r) < 0.5 - 1e-9;
      const int32_t ri = sure ? static_cast<int32_t>(r) : kSlow;
      off[static_cast<size_t>(x)] = ri;
      step[static_cast<size_t>(x)] = sure ? ri * diagonal : 0;
      slow |= !sure;
      if (sure) most = std::max(most, std::abs(ri));
    }
    const uint8_t* sp = s.Row(y);
    uint8_t* dp = d.Row(y);
    // Each pixel with its own checks, from column X0 up to X1.
    auto checked = [&](int32_t X0, int32_t X1) {
      for (int32_t x = X0, phase = X0 % phases; x < X1; ++x) {
        const int32_t ri = off[static_cast<size_t>(phase)];
        if (++phase == phases) phase = 0;
        if (ri == kSlow) {
          RaindropMove(s, d, x, y, xx[static_cast<size_t>(x % Turbulence)], yy);
          continue;
        }
        const int32_t xm = x + ri, ym = y - ri;
        uint8_t* land;
        if (static_cast<uint32_t>(xm) < static_cast<uint32_t>(W) && static_cast<uint32_t>(ym) < static_cast<uint32_t>(H))
          land = dp + 3 * static_cast<ptrdiff_t>(x) + ri * diagonal;
        else if (std::abs(xm) < W && std::abs(ym) < H)
          land = d.At(std::abs(xm), std::abs(ym));
        else
          continue;
        MovePixel(sp + 3 * static_cast<ptrdiff_t>(x), land);
      }
    };
    // Where no offset of the row needs the extended sums, the columns at
    // least `most` from either side move inside the picture from every row
    // `most` away from the top and bottom: those go without checks, phase
    // by phase, each pixel by its precomputed byte offset.
    int32_t lo = W, hi = W;
    if (!slow && y >= most && static_cast<int64_t>(y) + most < H && static_cast<int64_t>(2) * most < W)
      lo = most, hi = W - most;
    checked(0, lo);
    for (int32_t x = lo, phase = lo < W ? lo % phases : 0; x < hi; phase = 0) {
      const int32_t n = std::min(phases - phase, hi - x);
      const ptrdiff_t* o = step.data() + phase;
      const uint8_t* p = sp + 3 * static_cast<ptrdiff_t>(x);
      uint8_t* q = dp + 3 * static_cast<ptrdiff_t>(x);
      for (int32_t k = 0; k < n; ++k, p += 3, q += 3) MovePixel(p, q + o[k]);
      x += n;
    }
    checked(hi, W);
  }
  copyUpTo(INT32_MAX);
}

void DiagonalSmoothEffect(TBitmap* Bitmap, int32_t Amount) {
  if (Amount <= 0) return;
  const Rows r = Rows24(Bitmap);
  if (r.Empty()) return;
  const TSmoothWay smooth = SmoothWay();
  auto smoothRow = [&r, Amount, smooth](int32_t y) {
    const bool inner = y - Amount >= 0 && static_cast<int64_t>(y) + Amount < r.H;
    const int32_t yu = inner ? y - Amount : y - Amount < 0 ? y : y - Amount;
    const int32_t yl = inner ? y + Amount : static_cast<int64_t>(y) + Amount >= r.H ? y : y + Amount;
    uint8_t* row = r.Row(y);
    const uint8_t* up = r.Row(yu);
    const uint8_t* lo = r.Row(yl);
    // Columns whose left and right neighbours both lie inside the picture.
    const int32_t mid0 = std::min(Amount, r.W);
    const int32_t mid1 = static_cast<int64_t>(Amount) < r.W ? std::max(mid0, r.W - Amount) : mid0;
    auto pixel = [&](int32_t x) {
      const int32_t xl = 3 * (x - Amount < 0 ? x : x - Amount);
      const int32_t xr = 3 * (static_cast<int64_t>(x) + Amount >= r.W ? x : x + Amount);
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = static_cast<uint8_t>((up[xl + c] + lo[xl + c] + up[xr + c] + lo[xr + c]) >> 2);
    };
    if (!inner) {
      // The row reads itself: left neighbours already smoothed, right ones not.
      for (int32_t x = 0; x < r.W; ++x) pixel(x);
      return;
    }
    // An inner row reads only the rows Amount above and below it.
    for (int32_t x = 0; x < mid0; ++x) pixel(x);
    smooth(row + 3 * mid0, up + 3 * mid0, lo + 3 * mid0, 3 * static_cast<size_t>(mid1 - mid0),
           3 * static_cast<ptrdiff_t>(Amount));
    for (int32_t x = mid1; x < r.W; ++x) pixel(x);
  };
  // Row y reads only rows y - Amount and y + Amount (or itself at the
  // edges): the rows of one remainder modulo Amount form a chain smoothed
  // from the top down, and the chains never read each other, so they run
  // side by side with the same result.
  const int32_t chains = std::min(Amount, r.H);
  const int64_t perChain = static_cast<int64_t>(r.W) * ((r.H + chains - 1) / chains);
  ForEachRowBand(chains, perChain, [&](int32_t First, int32_t Last) {
    for (int32_t c = First; c < Last; ++c)
      for (int64_t y = c; y < r.H; y += Amount) smoothRow(static_cast<int32_t>(y));
  });
}

void SprayEffect(TBitmap* Bitmap, int32_t Amount) {
  if (!Bitmap) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W <= 0 || H <= 0) return;
  auto draw = [Amount](int32_t x, int32_t y, int64_t& xs, int64_t& ys) {
    const int32_t rr = Random(Amount);
    const int32_t twice = static_cast<int32_t>(2u * static_cast<uint32_t>(rr));
    const int32_t d1 = Random(twice);
    const int32_t d2 = Random(twice);
    xs = static_cast<int64_t>(x) + rr - d1;
    ys = static_cast<int64_t>(y) + rr - d2;
  };
  if (Bitmap->PixelFormat() == pf24bit) {
    const Rows r = RowsOf(Bitmap);
    // The three draws of a pixel straight from the generator's sequence
    // (RandSeed = RandSeed x A + 1, Random(n) = RandSeed x n shr 32, no
    // value but RandSeed moving for n <= 0): each draw's seed follows from
    // the pixel's starting seed on its own, and only one step of three
    // links a pixel to the next, which keeps the draws from waiting on
    // each other.
    constexpr uint32_t A = 134775813u, A2 = A * A, A3 = A2 * A, C2 = A + 1u, C3 = A2 + A + 1u;
    auto pick = [](uint32_t Seed, int32_t Range) {
      return Range > 0 ? static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(Range)) >> 32) : 0;
    };
    uint32_t seed = RandSeed;
    for (int32_t x = 0; x < W; ++x)
      for (int32_t y = 0; y < H; ++y) {
        const uint32_t s0 = seed * A + 1u, s1 = seed * A2 + C2, s2 = seed * A3 + C3;
        seed = s2;
        const int32_t rr = pick(s0, Amount);
        const int32_t twice = static_cast<int32_t>(2u * static_cast<uint32_t>(rr));
        const int64_t xs = static_cast<int64_t>(x) + rr - pick(s1, twice);
        const int64_t ys = static_cast<int64_t>(y) + rr - pick(s2, twice);
        if (xs >= 0 && xs < W && ys >= 0 && ys < H) {
          const uint8_t* s = r.At(static_cast<int32_t>(xs), static_cast<int32_t>(ys));
          uint8_t* p = r.At(x, y);
          p[0] = s[0];
          p[1] = s[1];
          p[2] = s[2];
        }
      }
    RandSeed = seed;
    return;
  }
  TCanvas* c = Bitmap->Canvas();
  for (int32_t x = 0; x < W; ++x)
    for (int32_t y = 0; y < H; ++y) {
      int64_t xs, ys;
      draw(x, y, xs, ys);
      if (xs >= 0 && xs < W && ys >= 0 && ys < H)
        c->SetPixels(x, y, c->Pixels(static_cast<int32_t>(xs), static_cast<int32_t>(ys)));
    }
}

void MosaicEffect(TBitmap* Bitmap, int32_t Size) {
  if (Size <= 1) return;
  const Rows r = Rows24(Bitmap);
  if (r.Empty()) return;
  const size_t rowBytes = static_cast<size_t>(r.W) * 3;
  for (int64_t by = 0; by < r.H; by += Size) {
    const int32_t y0 = static_cast<int32_t>(by);
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(by + Size, r.H));
    // The band's first row: each block's span repeats its first pixel, by
    // copies that double the run already made.
    uint8_t* top = r.Row(y0);
    for (int64_t bx = 0; bx < r.W; bx += Size) {
      uint8_t* span = top + 3 * bx;
      uint8_t px[3];
      std::memcpy(px, span, 3);
      copybytes::FillPixels(span, static_cast<size_t>(std::min<int64_t>(Size, r.W - bx)), px, 3);
    }
    // Every other row of the band is that row.
    for (int32_t y = y0 + 1; y < y1; ++y) std::memcpy(r.Row(y), top, rowBytes);
  }
}

void WaveEffect(TBitmap* Bitmap, int32_t Amount, int32_t Inference, int32_t Style) {
  if (Amount <= 0) return;
  const Rows r = Rows24(Bitmap);
  if (r.Empty()) return;
  const int64_t last = static_cast<int64_t>(r.H) - 1 - 2 * static_cast<int64_t>(Amount);
  if (last < Amount) return;
  // Column x is shifted by the offset computed after column x - 1 (column 0
  // by 0); the offset is the same in every row.
  std::vector<int32_t> off(static_cast<size_t>(r.W), 0);
  const double angle = (Pi / 2) / Amount;
  for (int32_t x = 0; x + 1 < r.W; ++x) {
    double b = 0;
    switch (Style) {
      case 0: b = Amount * std::sin(x * angle); break;
      case 1: b = Amount * std::sin(x * angle) * std::cos(x * angle); break;
      case 2: b = Amount * std::sin(x * angle) * std::sin(Inference * angle * x); break;
      default: break;
    }
    off[static_cast<size_t>(x) + 1] = RoundD(b);
  }
  // Row y of the picture goes to row y + Amount + offset for y from Amount
  // to last. Each target is written once and reads a row at or above it, so
  // gathering the rows from the bottom up needs no copy: the rows read are
  // still the original ones.
  // Columns move on their own: bands of columns run side by side.
  ForEachRowBand(r.W, r.H, [&](int32_t First, int32_t Last) {
    for (int32_t Y = r.H - 1; Y >= Amount; --Y) {
      uint8_t* dst = r.Row(Y);
      for (int32_t x = First; x < Last; ++x) {
        const int64_t y = static_cast<int64_t>(Y) - Amount - off[static_cast<size_t>(x)];
        if (y < Amount || y > last) continue;
        const uint8_t* s = r.At(x, static_cast<int32_t>(y));
        dst[3 * x] = s[0];
        dst[3 * x + 1] = s[1];
        dst[3 * x + 2] = s[2];
      }
    }
  });
}

int32_t MandelbrotEscapeCount(long double CX, long double CY) {
  // The squares of one step serve its test and the next step.
  long double x = 0, y = 0, xx = 0, yy = 0;
  int32_t n = 0;
  do {
    y = 2 * x * y + CY;
    x = xx - yy + CX;
    xx = x * x;
    yy = y * y;
    ++n;
  } while (!(xx + yy >= 4) && n <= 64);
  return n;
}

void MandelbrotFill(TBitmap* Bitmap, int32_t Threshold) {
  const Rows r = MakeRows24(Bitmap);
  if (r.Empty()) return;
  // The count exceeds Threshold exactly when none of the first Threshold
  // steps escapes (a count above 64 means 65, more than any step): so at
  // most Threshold steps are taken.
  const int32_t steps = std::clamp(Threshold, 0, 65);
  if (steps == 0 || steps >= 65) {
    ForEachSpan(r, [steps](uint8_t* p, size_t n) { std::memset(p, steps == 0 ? 255 : 0, n); });
    return;
  }
  // The points of a column, and the same rounded to doubles for the
  // certified path (padded to whole groups of four).
  const size_t padded = (static_cast<size_t>(r.W) + 3) & ~size_t(3);
  std::vector<long double> cxs(padded);
  std::vector<double> cxd(padded);
  for (size_t x = 0; x < padded; ++x) {
    cxs[x] = static_cast<int32_t>(x) * 3.25L / r.W - 2.0L;
    cxd[x] = static_cast<double>(cxs[x]);
  }
#if defined(__x86_64__) && defined(__GNUC__)
  const bool quads = cpufeatures::HasAVX2();
#else
  const bool quads = false;
#endif
  for (int32_t y = 0; y < r.H; ++y) {
    const long double cy = y * 2.5L / r.H - 1.25L;
    uint8_t* p = r.Row(y);
    int32_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (quads)
      for (; x < r.W; x += 4) {
        const int unsure = MandelbrotQuad(&cxd[static_cast<size_t>(x)], static_cast<double>(cy), steps);
        for (int32_t k = 0; k < 4 && x + k < r.W; ++k) {
          const int32_t v = unsure >> (8 * k) & 0xFF;
          const bool white = v == 2 ? MandelbrotStays(cxs[static_cast<size_t>(x + k)], cy, steps) : v == 0;
          p[3 * (x + k)] = p[3 * (x + k) + 1] = p[3 * (x + k) + 2] = white ? 255 : 0;
        }
      }
#endif
    for (; x < r.W; ++x)
      p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = MandelbrotStays(cxs[static_cast<size_t>(x)], cy, steps) ? 255 : 0;
  }
}

void MandelbrotOverlay(TBitmap* Bitmap, int32_t Threshold) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  auto fill = std::make_unique<TBitmap>();
  fill->SetSize(Bitmap->Width(), Bitmap->Height());
  MandelbrotFill(fill.get(), Threshold);
  fill->SetTransparentColor(clWhite);
  fill->SetTransparentMode(tmFixed);
  fill->SetTransparent(true);
  Bitmap->Canvas()->Draw(0, 0, fill.get());
}

void EmbossEffect(TBitmap* Bitmap) {
  const Rows r = Rows24(Bitmap);
  if (r.W < 4) return;
  const TEmbossWay emboss = EmbossWay();
  for (int32_t y = 0; y + 1 < r.H; ++y) emboss(r.Row(y), r.Row(y + 1) + 9, 3 * static_cast<size_t>(r.W - 3));
}

void InvertEffect(TBitmap* Bitmap) { ForEachSpan(MakeRows24(Bitmap), InvertWay()); }

void ColorToAlpha(uint32_t* Pixels, size_t Count, uint32_t Color) { ColorToAlphaWay()(Pixels, Count, Color); }

void OpaqueCopy(const uint8_t* Src, uint32_t* Dst, size_t Count) { OpaqueCopyWay()(Src, Dst, Count); }

void RippleEffect(TBitmap* Bitmap, int32_t Amount) {
  const Rows r = MakeRows24(Bitmap);
  if (r.Empty()) return;
  const int32_t b = std::min(r.H / 2, Amount);
  if (b <= 0) return;
  // The 8-bit saw-tooth counter of each column (the same in every row).
  std::vector<int32_t> off(static_cast<size_t>(r.W));
  uint8_t c = 0;
  for (int32_t x = 0; x < r.W; ++x) {
    off[static_cast<size_t>(x)] = c;
    ++c;
    if (c > b) c = 0;
  }
  // Row y goes to row y + offset for y from 0 to H - 1 - b; each target is
  // written once from a row at or above it, so a bottom-up gather reads
  // only original rows.
  const int32_t last = r.H - 1 - b;
  for (int32_t Y = r.H - 1; Y >= 0; --Y) {
    uint8_t* dst = r.Row(Y);
    for (int32_t x = 0; x < r.W; ++x) {
      const int32_t y = Y - off[static_cast<size_t>(x)];
      if (y < 0 || y > last || y == Y) continue;
      const uint8_t* s = r.At(x, y);
      dst[3 * x] = s[0];
      dst[3 * x + 1] = s[1];
      dst[3 * x + 2] = s[2];
    }
  }
}

void PosterizeEffect(TBitmap* Src, TBitmap* Dst, int32_t Step) {
  if (!Src || !Dst) return;
  Src->SetPixelFormat(pf24bit);
  Dst->SetPixelFormat(pf24bit);
  const int32_t W = Src->Width(), H = Src->Height();
  if (W <= 0 || H <= 0) return;
  // A smaller Dst grows to hold the whole result.
  if (Dst != Src && (Dst->Width() < W || Dst->Height() < H))
    Dst->SetSize(std::max(W, Dst->Width()), std::max(H, Dst->Height()));
  // Step x Round(channel / Step); 255 for a product above 255; a Step of 0
  // or below copies the channel.
  uint8_t lut[256];
  for (int v = 0; v < 256; ++v) {
    if (Step <= 0) {
      lut[v] = static_cast<uint8_t>(v);
      continue;
    }
    const long double q = RoundX(static_cast<long double>(v) / Step);
    const long double p = Step * q;
    lut[v] = p > 255 ? 255 : static_cast<uint8_t>(p);
  }
  // A table of few levels goes through comparisons where the table cannot
  // be held in vector registers whole.
  const TLookUpWay lookUp = LookUpWay();
  const bytetable::TTableSteps steps = bytetable::StepsOf(lut);
  const bool bySteps = steps.Count >= 0 && LookUpStepsFits();
  auto apply = [&lut, &steps, bySteps, lookUp](const uint8_t* sp, uint8_t* dp, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (bySteps) return LookUpStepsAvx2(sp, dp, n, steps, lut);
#endif
    lookUp(sp, dp, n, lut);
  };
  const Rows s = RowsOf(Src);
  const Rows d = RowsOf(Dst);
  const bool block = s.Packed() && d.W == W && d.H == H && d.Stride == s.Stride;
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  // Every byte is looked up on its own: bands of rows run side by side, a
  // packed band as one block in memory order.
  ForEachRowBand(H, W, [&](int32_t First, int32_t Last) {
    if (block) {
      const int32_t lowest = s.Stride < 0 ? Last - 1 : First;
      apply(s.Row(lowest), d.Row(lowest), rowBytes * static_cast<size_t>(Last - First));
      return;
    }
    for (int32_t y = First; y < Last; ++y) apply(s.Row(y), d.Row(y), rowBytes);
  });
}

namespace effects_cpp {

// The bevel's two shades applied to runs of channel bytes: a Weight from 0
// to 255 through the shade kernels, other weights through the clamped
// tables.
class TBevelShades {
 public:
  explicit TBevelShades(int32_t Weight)
      : weight_(Weight), lanes_(Weight >= 0 && Weight <= 255), shade_(ShadeWay()), lookUp_(LookUpWay()) {
    for (int c = 0; c < 256; ++c) {
      light_[c] = Clamp64(c + static_cast<int64_t>(255 - c) * Weight / 255);
      dark_[c] = Clamp64(c - static_cast<int64_t>(c) * Weight / 255);
    }
  }
  // Pixels [X0, X1) of a row.
  void Lighten(uint8_t* Row, int32_t X0, int32_t X1) const { Apply(Row + 3 * X0, X1 - X0, true); }
  void Darken(uint8_t* Row, int32_t X0, int32_t X1) const { Apply(Row + 3 * X0, X1 - X0, false); }

 private:
  void Apply(uint8_t* P, int32_t Pixels, bool Light) const {
    const size_t n = 3 * static_cast<size_t>(Pixels);
    if (lanes_)
      shade_(P, n, weight_, Light);
    else
      lookUp_(P, P, n, Light ? light_ : dark_);
  }

  int32_t weight_;
  bool lanes_;
  TShadeWay shade_;
  TLookUpWay lookUp_;
  uint8_t light_[256], dark_[256];
};

}  // namespace effects_cpp

void BevelEffect(TBitmap* Bitmap, uint8_t Depth, int32_t Weight) {
  const Rows r = MakeRows24(Bitmap);
  if (r.Empty() || Depth == 0) return;
  const int32_t W = r.W, H = r.H;
  // Deeper bands than the picture would reach past its edges.
  const int32_t D = std::min<int32_t>(Depth, std::min(W, H) - 1);
  if (D <= 0) return;
  const TBevelShades s(Weight);
  if (2 * D + 1 < W && 2 * D + 1 < H) {
    // The bands' rows and the two ends of each row are apart, so each pixel
    // takes its shades in runs: the top row y light up to its right mitre
    // pixel, its left mitre pixel light once more, dark from the right
    // mitre on; the bottom row dark from its left mitre pixel on, its right
    // mitre pixel dark once more, light up to and over the left one.
    for (int32_t y = 0; y <= D; ++y) {
      uint8_t* T = r.Row(y);
      uint8_t* B = r.Row(H - 1 - y);
      s.Lighten(T, 0, W - y);
      s.Lighten(T, y, y + 1);
      s.Darken(T, W - 1 - y, W);
      s.Darken(B, y, W);
      s.Darken(B, W - 1 - y, W - y);
      s.Lighten(B, 0, y + 1);
    }
    for (int32_t y = D + 1; y <= H - 2 - D; ++y) {
      uint8_t* p = r.Row(y);
      s.Lighten(p, 0, D + 1);
      s.Darken(p, W - 1 - D, W);
    }
    return;
  }
  // Bands that meet: each pixel in the order of the walk.
  for (int32_t y = 0; y <= D; ++y) {
    uint8_t* T = r.Row(y);
    uint8_t* B = r.Row(H - 1 - y);
    for (int32_t x = y; x <= W - 1 - y; ++x) {
      s.Lighten(T, x, x + 1);
      s.Darken(B, x, x + 1);
    }
    for (int32_t x = 0; x <= y; ++x) {
      s.Lighten(T, x, x + 1);
      s.Darken(T, W - 1 - x, W - x);
      s.Lighten(B, x, x + 1);
      s.Darken(B, W - 1 - x, W - x);
    }
  }
  for (int32_t y = D + 1; y <= H - 2 - D; ++y) {
    uint8_t* p = r.Row(y);
    for (int32_t x = 0; x <= D; ++x) {
      s.Lighten(p, x, x + 1);
      s.Darken(p, W - 1 - x, W - x);
    }
  }
}

void OvalEffect(TBitmap* Bitmap, TColor Color) {
  if (!Bitmap) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const TColor rgb = ColorToRGB(Color);
  Bitmap->SetPixelFormat(pf24bit);
  if (W <= 0 || H <= 0) return;
  // The canvas's ellipse over (0, 0, W, H), outline and inside in one colour,
  // covers in row y the pixels whose centres lie within the half width of the
  // ellipse at the row's centre: [x0, x1) below (empty in a row the ellipse
  // misses). Everything else takes the colour, written from a row of it.
  const uint8_t color[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
  std::vector<uint8_t> fill(3 * static_cast<size_t>(W));
  for (size_t i = 0; i < fill.size(); i += 3) std::memcpy(fill.data() + i, color, 3);
  const double cx = W / 2.0, cy = H / 2.0, a = W / 2.0, b = H / 2.0;
  const Rows r = RowsOf(Bitmap);
  // Rows in memory order (bottom-up).
  for (int32_t y = H - 1; y >= 0; --y) {
    int32_t x0 = 0, x1 = 0;
    const double dy = (y + 0.5 - cy) / b;
    const double q = 1 - dy * dy;
    if (q >= 0) {
      const double hw = a * std::sqrt(q) + 1e-9;
      x0 = static_cast<int32_t>(std::clamp(std::ceil(cx - hw - 0.5), 0.0, double(W)));
      x1 = static_cast<int32_t>(std::clamp(std::floor(cx + hw - 0.5) + 1, double(x0), double(W)));
    }
    uint8_t* p = r.Row(y);
    std::memcpy(p, fill.data(), 3 * static_cast<size_t>(x0));
    std::memcpy(p + 3 * static_cast<size_t>(x1), fill.data(), 3 * static_cast<size_t>(W - x1));
  }
}
