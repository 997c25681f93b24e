// Small numeric, colour, bit and bitmap routines shared by the whole image
// library.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/rtl/CpuFeatures.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

uint8_t IEBitExpandTable[256][24];

const int32_t IEOrderedDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

int32_t IECeil(double X) {
  int32_t t = Trunc(X);
  return X - t > 0 ? t + 1 : t;
}
int32_t IEFloor(double X) {
  int32_t t = Trunc(X);
  return X - t < 0 ? t - 1 : t;
}
double IEMinFloat(double A, double B) { return A < B ? A : B; }
double IEMaxFloat(double A, double B) { return A > B ? A : B; }
int32_t IEMinInt(int32_t A, int32_t B) { return A < B ? A : B; }
int32_t IEMaxInt(int32_t A, int32_t B) { return A > B ? A : B; }
int32_t IEClampInt(int32_t Value, int32_t MinValue, int32_t MaxValue) {
  if (Value <= MinValue) return MinValue;
  if (Value >= MaxValue) return MaxValue;
  return Value;
}
int32_t IEClampByte(int32_t Value) { return Value < 0 ? 0 : (Value > 255 ? 255 : Value); }
void IESwapInt(int32_t& A, int32_t& B) { std::swap(A, B); }
void IESwapByte(uint8_t& A, uint8_t& B) { std::swap(A, B); }
void IEOrderRectCoords(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
}

TIEColorTripleRec IEMakeRGB(uint8_t R, uint8_t G, uint8_t B) { return TIEColorTripleRec{B, G, R}; }

int32_t IERGBToGray(uint32_t RGB) {
  const int32_t r = (RGB >> 16) & 255, g = (RGB >> 8) & 255, b = RGB & 255;
  return IEGrayLevel(r, g, b);
}

TColor IETripleToTColor(const TIEColorTripleRec& RGB) {
  return TColor(RGB.rgbtRed | (RGB.rgbtGreen << 8) | (RGB.rgbtBlue << 16));
}

TIEColorTripleRec IETColorToTriple(TColor Color) {
  const uint32_t c = uint32_t(ColorToRGB(Color));
  return TIEColorTripleRec{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

bool IEEqualRGB(const TIEColorTripleRec& A, const TIEColorTripleRec& B) { return A == B; }

int32_t IENearestPaletteIndex(const TIEColorTripleRec* Palette, int32_t Count, const TIEColorTripleRec& Color) {
  int32_t best = 0, bestDist = INT32_MAX;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t d = std::abs(Palette[i].rgbtRed - Color.rgbtRed) + std::abs(Palette[i].rgbtGreen - Color.rgbtGreen) +
                      std::abs(Palette[i].rgbtBlue - Color.rgbtBlue);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

void IERGBToHSL(const TIEColorTripleRec& RGB, double& H, double& S, double& L) {
  const double r = RGB.rgbtRed / 255.0, g = RGB.rgbtGreen / 255.0, b = RGB.rgbtBlue / 255.0;
  const double mx = IEMaxFloat(IEMaxFloat(r, g), b), mn = IEMinFloat(IEMinFloat(r, g), b);
  L = (mx + mn) / 2;
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const double d = mx - mn;
  S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h;
  if (mx == r)
    h = (g - b) / d;
  else if (mx == g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  H = h / 6;
  if (H < 0) H += 1;
}

TIEColorTripleRec IEHSLToRGB(double H, double S, double L) {
  if (H < 0) H += 1;
  if (H > 1) H -= 1;
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  auto toByte = [](double v) { return uint8_t(std::clamp<int64_t>(Round64(v * 255), 0, 255)); };
  if (S == 0) {
    const uint8_t v = toByte(L);
    return TIEColorTripleRec{v, v, v};
  }
  const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double p = 2 * L - q;
  auto hue = [&](double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (6 * t < 1) return p + (q - p) * 6 * t;
    if (2 * t < 1) return q;
    if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  return TIEColorTripleRec{toByte(hue(H - 1.0 / 3)), toByte(hue(H)), toByte(hue(H + 1.0 / 3))};
}

// ---------------------------------------------------------------------------
// Bits and bytes

bool IEGetBit(const void* Buffer, int32_t Index) {
  return (static_cast<const uint8_t*>(Buffer)[Index >> 3] & (0x80 >> (Index & 7))) != 0;
}

void IESetBit(void* Buffer, int32_t Index, bool Value) {
  uint8_t& b = static_cast<uint8_t*>(Buffer)[Index >> 3];
  const uint8_t mask = uint8_t(0x80 >> (Index & 7));
  if (Value)
    b |= mask;
  else
    b &= uint8_t(~mask);
}

void IECopyBits(void* Dest, const void* Source, int32_t DestBitOffset, int32_t SourceBitOffset, int32_t BitCount,
                int32_t SourceSize) {
  if (BitCount < 1 || DestBitOffset < 0 || SourceBitOffset < 0) return;
  const uint8_t* src = static_cast<const uint8_t*>(Source);
  uint8_t* dst = static_cast<uint8_t*>(Dest);
  const int32_t sShift = SourceBitOffset & 7, dShift = DestBitOffset & 7;
  const size_t scratchLen = size_t((BitCount + sShift + 7) / 8) + 8;
  std::vector<uint8_t> scratch(scratchLen + 1, 0);
  const int64_t avail = int64_t(SourceSize) - SourceBitOffset / 8;
  const size_t take = size_t(std::clamp<int64_t>(avail, 0, int64_t(scratchLen)));
  std::memcpy(scratch.data(), src + SourceBitOffset / 8, take);
  // Left by the source shift, then right by the destination shift.
  if (sShift)
    for (size_t i = 0; i < scratchLen; ++i) scratch[i] = uint8_t((scratch[i] << sShift) | (scratch[i + 1] >> (8 - sShift)));
  if (dShift)
    for (size_t i = scratchLen; i-- > 0;)
      scratch[i] = uint8_t((scratch[i] >> dShift) | (i > 0 ? (scratch[i - 1] << (8 - dShift)) : 0));
  const int32_t outBytes = (BitCount + dShift + 7) / 8;
  uint8_t* out = dst + DestBitOffset / 8;
  const int32_t endBit = dShift + BitCount;  // bits of the run within the written bytes
  for (int32_t i = 0; i < outBytes; ++i) {
    uint8_t keep = 0;
    if (i == 0) keep |= uint8_t(0xFF00 >> dShift);  // bits before the run
    if (i == outBytes - 1 && (endBit & 7)) keep |= uint8_t(0xFF >> (endBit & 7));
    out[i] = uint8_t((out[i] & keep) | (scratch[size_t(i)] & uint8_t(~keep)));
  }
}

void IEInvertBytes(void* Buffer, int32_t Count) {
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < Count; ++i) p[i] = uint8_t(~p[i]);
}

void IEInvertBitmap(TIEBitmap* Bitmap) {
  const int32_t h = Bitmap->Height(), rl = Bitmap->RowLen();
  for (int32_t r = 0; r < h; ++r) IEInvertBytes(Bitmap->Scanline(r), (rl / 2) * 2);
  if (Bitmap->Location() == ieFile && h > 0) Bitmap->ReleaseAllRows();
}

namespace pictorproc_pixels {

// Swaps the first and third byte of Count 3-byte pixels from S to D; D may be S.
void SwapRBScalar(uint8_t* D, const uint8_t* S, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t r = S[3 * i], g = S[3 * i + 1], b = S[3 * i + 2];
    D[3 * i] = b;
    D[3 * i + 1] = g;
    D[3 * i + 2] = r;
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// Five pixels (15 bytes) a step through one byte shuffle: each step loads and
// stores 16 bytes, the 16th kept as it was, so the next step (which starts
// there) and an in-place swap see the original byte. The last pixels, where
// 16 bytes would reach past either end, go through the scalar loop.
__attribute__((target("ssse3"))) void SwapRBShuffle(uint8_t* D, const uint8_t* S, int32_t Count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int32_t i = 0;
  for (; i + 6 <= Count; i += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 3 * i), _mm_shuffle_epi8(v, order));
  }
  SwapRBScalar(D + 3 * i, S + 3 * i, Count - i);
}
// The byte picks of one 48-byte block (16 pixels): output register o takes
// from input registers a, b, c those bytes whose pick is not 0x80, and the
// pick tables of one output are ORed together.
struct TBlockPicks {
  __m128i A0, B0, A1, B1, C1, B2, C2;
};
const TBlockPicks& BlockPicks() {
  static const TBlockPicks picks = [] {
    alignas(16) int8_t t[3][3][16];
    for (int o = 0; o < 3; o++)
      for (int in = 0; in < 3; in++)
        for (int j = 0; j < 16; j++) {
          const int q = o * 16 + j, from = q / 3 * 3 + 2 - q % 3;
          t[o][in][j] = from / 16 == in ? int8_t(from % 16) : int8_t(0x80);
        }
    auto v = [&](int o, int in) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t[o][in])); };
    return TBlockPicks{v(0, 0), v(0, 1), v(1, 0), v(1, 1), v(1, 2), v(2, 1), v(2, 2)};
  }();
  return picks;
}

// As SwapRBShuffle, D apart from S, with stores that bypass the cache: for
// pictures larger than the cache, which would otherwise read every
// destination line before writing it. Sixteen pixels a step once D is
// 16-byte aligned.
__attribute__((target("ssse3"))) void SwapRBStream(uint8_t* D, const uint8_t* S, int32_t Count) {
  int32_t i = 0;
  while (i < Count && (reinterpret_cast<uintptr_t>(D + 3 * i) & 15) != 0) i++;
  if (i >= Count) return SwapRBScalar(D, S, Count);
  SwapRBScalar(D, S, i);
  const TBlockPicks& p = BlockPicks();
  for (; i + 16 <= Count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 3 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 3 * i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 3 * i + 32));
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, p.A0), _mm_shuffle_epi8(b, p.B0));
    const __m128i o1 =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, p.A1), _mm_shuffle_epi8(b, p.B1)), _mm_shuffle_epi8(c, p.C1));
    const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b, p.B2), _mm_shuffle_epi8(c, p.C2));
    _mm_stream_si128(reinterpret_cast<__m128i*>(D + 3 * i), o0);
    _mm_stream_si128(reinterpret_cast<__m128i*>(D + 3 * i + 16), o1);
    _mm_stream_si128(reinterpret_cast<__m128i*>(D + 3 * i + 32), o2);
  }
  _mm_sfence();
  SwapRBScalar(D + 3 * i, S + 3 * i, Count - i);
}

// The byte picks of a 64-pixel step (192 bytes: three 64-byte lines a, b, c
// of the source): output byte q takes source byte q / 3 * 3 + 2 - q % 3.
// Line 0 picks from a and b, line 2 from b and c (indexes past 63 name the
// second line); line 1 picks from b and c except its bytes that lie in a
// (FromA), which a second permute of a with the same picks puts in.
struct TSwapPicks512 {
  alignas(64) uint8_t P[3][64];
  uint64_t FromA = 0;
  TSwapPicks512() : P{} {
    for (int o = 0; o < 3; o++)
      for (int j = 0; j < 64; j++) {
        const int q = o * 64 + j, from = q / 3 * 3 + 2 - q % 3;
        if (o == 1 && from < 64) FromA |= uint64_t(1) << j;
        P[o][j] = uint8_t(o == 0 ? from : from < 64 ? from : from - 64);
      }
  }
};
const TSwapPicks512& SwapPicks512() {
  static const TSwapPicks512 picks;
  return picks;
}

struct TSwap512 {
  __m512i P0, P1, P2;
  __mmask64 FromA;
};
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline TSwap512 Swap512() {
  const TSwapPicks512& p = SwapPicks512();
  return TSwap512{_mm512_load_si512(p.P[0]), _mm512_load_si512(p.P[1]), _mm512_load_si512(p.P[2]), p.FromA};
}

// The first N bytes of a 64-byte line (none for N <= 0).
__attribute__((always_inline)) inline uint64_t LeadBytes(int32_t N) {
  return N >= 64 ? ~uint64_t(0) : N <= 0 ? 0 : (uint64_t(1) << N) - 1;
}

// Swaps 64 pixels (three 64-byte lines) at S into D with AVX-512 byte
// permutes, or with masked loads and stores the first N (< 64) of them,
// touching no byte past them; every load comes before the first store, so D
// may be S. Stream stores whole lines past the cache (D 64-byte aligned),
// else through it.
template <bool Stream>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void SwapRB64Pixels(
    uint8_t* D, const uint8_t* S, const TSwap512& K) {
  const __m512i a = _mm512_loadu_si512(S), b = _mm512_loadu_si512(S + 64), c = _mm512_loadu_si512(S + 128);
  const __m512i o1 = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, K.P1, c), K.FromA, K.P1, a);
  const __m512i o0 = _mm512_permutex2var_epi8(a, K.P0, b), o2 = _mm512_permutex2var_epi8(b, K.P2, c);
  if constexpr (Stream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D), o0);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D + 64), o1);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D + 128), o2);
  } else {
    _mm512_storeu_si512(D, o0);
    _mm512_storeu_si512(D + 64, o1);
    _mm512_storeu_si512(D + 128, o2);
  }
}
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void SwapRBFewPixels(
    uint8_t* D, const uint8_t* S, int32_t N, const TSwap512& K) {
  const int32_t n = 3 * N;
  const __mmask64 ma = LeadBytes(n), mb = LeadBytes(n - 64), mc = LeadBytes(n - 128);
  const __m512i a = _mm512_maskz_loadu_epi8(ma, S), b = _mm512_maskz_loadu_epi8(mb, S + 64),
                c = _mm512_maskz_loadu_epi8(mc, S + 128);
  const __m512i o1 = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, K.P1, c), K.FromA, K.P1, a);
  _mm512_mask_storeu_epi8(D, ma, _mm512_permutex2var_epi8(a, K.P0, b));
  _mm512_mask_storeu_epi8(D + 64, mb, o1);
  _mm512_mask_storeu_epi8(D + 128, mc, _mm512_permutex2var_epi8(b, K.P2, c));
}

// The first of D's 3-byte pixels that starts a 64-byte line: 3 * 43 = 1
// (mod 64), so pixel i starts one where i = -43 D (mod 64).
inline int32_t FirstPixelOnLine(const uint8_t* D) {
  return int32_t(((uintptr_t(0) - reinterpret_cast<uintptr_t>(D)) * 43) & 63);
}

// The pixels before the first one that starts a 64-byte line of D, when
// there are enough pixels for whole steps after it: a store that crosses
// two lines costs about what two stores do.
inline int32_t PixelsToLine(const uint8_t* D, int32_t Count) { return Count < 128 ? 0 : FirstPixelOnLine(D); }

// As SwapRBShuffle with AVX-512 byte permutes, 64 pixels a step through the
// cache, with a masked step for the pixels before D's first whole line and
// one for the last ones: where the processor has them, the swap costs about
// what a copy does. D may be S.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapRB512(uint8_t* D, const uint8_t* S, int32_t Count) {
  const TSwap512 k = Swap512();
  int32_t i = PixelsToLine(D, Count);
  if (i > 0) SwapRBFewPixels(D, S, i, k);
  for (; i + 64 <= Count; i += 64) SwapRB64Pixels<false>(D + 3 * i, S + 3 * i, k);
  if (i < Count) SwapRBFewPixels(D + 3 * i, S + 3 * i, Count - i, k);
}

// As SwapRBStream with AVX-512 byte permutes: 64 pixels (three whole
// 64-byte lines, stored past the cache) a step once D is 64-byte aligned;
// the pixels before and after in a masked step each, through the cache.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapRBStream512(uint8_t* D, const uint8_t* S,
                                                                             int32_t Count) {
  const TSwap512 k = Swap512();
  int32_t i = std::min(Count, FirstPixelOnLine(D));
  if (i > 0) SwapRBFewPixels(D, S, i, k);
  for (; i + 64 <= Count; i += 64) SwapRB64Pixels<true>(D + 3 * i, S + 3 * i, k);
  _mm_sfence();
  if (i < Count) SwapRBFewPixels(D + 3 * i, S + 3 * i, Count - i, k);
}

using cpufeatures::HasAVX512VBMI;
using cpufeatures::HasSSSE3;
#else
bool HasSSSE3() { return false; }
bool HasAVX512VBMI() { return false; }
void SwapRB512(uint8_t* D, const uint8_t* S, int32_t Count) { SwapRBScalar(D, S, Count); }
void SwapRBStream512(uint8_t* D, const uint8_t* S, int32_t Count) { SwapRBScalar(D, S, Count); }
void SwapRBShuffle(uint8_t* D, const uint8_t* S, int32_t Count) { SwapRBScalar(D, S, Count); }
void SwapRBStream(uint8_t* D, const uint8_t* S, int32_t Count) { SwapRBScalar(D, S, Count); }
#endif

}  // namespace pictorproc_pixels

void IECopySwapRB(void* Dest, const void* Source, int32_t Count) {
  using namespace pictorproc_pixels;
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  if (HasAVX512VBMI())
    SwapRB512(d, s, Count);
  else if (HasSSSE3())
    SwapRBShuffle(d, s, Count);
  else
    SwapRBScalar(d, s, Count);
}

void IECopySwapRBUncached(void* Dest, const void* Source, int32_t Count) {
  using namespace pictorproc_pixels;
  if (HasAVX512VBMI() && Dest != Source)
    SwapRBStream512(static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
  else if (HasSSSE3() && Dest != Source)
    SwapRBStream(static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
  else
    IECopySwapRB(Dest, Source, Count);
}

void IESwapRB(void* Buffer, int32_t Count) { IECopySwapRB(Buffer, Buffer, Count); }

bool IECopySwapRBAt(int Level, void* Dest, const void* Source, int32_t Count) {
  using namespace pictorproc_pixels;
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  switch (Level) {
    case 0: SwapRBScalar(d, s, Count); return true;
    case 1: if (!HasSSSE3()) return false; SwapRBShuffle(d, s, Count); return true;
    case 2: if (!HasSSSE3()) return false; SwapRBStream(d, s, Count); return true;
    case 3: if (!HasAVX512VBMI()) return false; SwapRB512(d, s, Count); return true;
    case 4: if (!HasAVX512VBMI()) return false; SwapRBStream512(d, s, Count); return true;
    default: return false;
  }
}

void IEPrefetchRowForWrite(TIEBitmap* Bitmap, int32_t Y) {
  if (Bitmap->Location() != ieMemory || Y < 0 || Y >= Bitmap->Height()) return;
  const auto* row = static_cast<const uint8_t*>(Bitmap->Scanline(Y));
  const int32_t lines = std::min(16, (Bitmap->RowLen() + 63) / 64);
  for (int32_t k = 0; k < lines; k++) __builtin_prefetch(row + 64 * k, 1);
}

void IESwapRB48(void* Buffer, int32_t Count) {
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < Count; ++i) {
    std::swap(p[6 * i], p[6 * i + 4]);
    std::swap(p[6 * i + 1], p[6 * i + 5]);
  }
}

void IESwapPaletteRB(TIEColorTripleRec* Palette, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) std::swap(Palette[i].rgbtRed, Palette[i].rgbtBlue);
}

void IEBuildBitExpandTable() {
  for (int b = 0; b < 256; ++b)
    for (int j = 0; j < 8; ++j) std::memset(&IEBitExpandTable[b][3 * j], (b & (0x80 >> j)) ? 255 : 0, 3);
}

// ---------------------------------------------------------------------------
// Bitmaps

void IECopyTBitmap(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest || Source == Dest) return;
  const TPixelFormat pf = Source->PixelFormat();
  const int32_t w = Source->Width(), h = Source->Height();
  if (w <= 0 || h <= 0) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(pf);
    return;
  }
  if (Dest->Width() != w || Dest->Height() != h || Dest->PixelFormat() != pf) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(pf);
    Dest->SetSize(w, h);
  }
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    // The colours give the pixel values their meaning.
    HPALETTE src = Source->Palette();
    PALETTEENTRY e[256];
    const UINT n = src ? GetPaletteEntries(src, 0, 256, e) : 0;
    if (n > 0) {
      std::vector<uint8_t> block(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
      auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
      lp->palVersion = 0x300;
      lp->palNumEntries = WORD(n);
      for (UINT i = 0; i < n; ++i) lp->palPalEntry[i] = e[i];
      Dest->SetPalette(CreatePalette(lp));
    }
  }
  const int32_t rl = IEVclRowLen(w, Dest->PixelFormat());
  for (int32_t r = 0; r < h; ++r) std::memcpy(Dest->ScanLine(r), Source->ScanLine(r), size_t(rl));
}

TBitmap* IECloneTBitmap(TBitmap* Source) {
  auto b = std::make_unique<TBitmap>();
  IECopyTBitmap(Source, b.get());
  return b.release();
}

bool IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
  if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  // Rows of different lengths (different formats) are compared over the
  // shorter one; such bitmaps are never equal unless the formats agree.
  if (A->PixelFormat() != B->PixelFormat()) return false;
  const int32_t rl = std::min(A->RowLen(), B->RowLen()), h = A->Height();
  std::vector<uint8_t> row(size_t(std::max(rl, 0)));
  for (int32_t r = 0; r < h; ++r) {
    std::memcpy(row.data(), A->Scanline(r), size_t(rl));
    if (std::memcmp(row.data(), B->Scanline(r), size_t(rl)) != 0) return false;
  }
  if (A->HasAlphaChannel()) return IEBitmapsEqual(A->AlphaChannel(), B->AlphaChannel());
  return true;
}
