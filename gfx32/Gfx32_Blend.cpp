#include "gfx32/Gfx32_Blend.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx32/Gfx32_CPUid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define GFX32_HAVE_SSE2 1
#else
#define GFX32_HAVE_SSE2 0
#endif
#if GFX32_HAVE_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GFX32_HAVE_AVX2_PATH 1
#else
#define GFX32_HAVE_AVX2_PATH 0
#endif

// ---------------------------------------------------------------------------
// Plain variant: two multiplications per colour on packed channel pairs.
// result channel = ((Fc * w + 128) shr 8) + ((Bc * (255 - w) + 128) shr 8)

namespace Gfx32BlendPlain {
namespace {

// Scales all four channels of C by w / 256 with rounding.
inline uint32_t Scale4(uint32_t C, uint32_t w) {
  const uint32_t rb = (((C & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u) >> 8;
  const uint32_t ag = ((((C & 0xFF00FF00u) >> 8) * w + 0x00800080u) & 0xFF00FF00u);
  return rb | ag;
}

// The same for red, green and blue; the alpha of the result is 0.
inline uint32_t Scale3(uint32_t C, uint32_t w) {
  const uint32_t rb = (((C & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u) >> 8;
  const uint32_t g = ((((C & 0xFF00FF00u) >> 8) * w + 0x00800080u) & 0x0000FF00u);
  return rb | g;
}

inline uint32_t Mix4(uint32_t F, uint32_t B, uint32_t w) { return Scale4(F, w) + Scale4(B, 255 - w); }
inline uint32_t Mix3(uint32_t F, uint32_t B, uint32_t w) { return Scale3(F, w) + Scale3(B, 255 - w); }

}  // namespace

TColor32 CombineColors(TColor32 X, TColor32 Y, TColor32 W) {
  if (W == 0) return Y;
  if (W == 255) return X;
  return Mix4(X, Y, W);
}

void CombineColorsInPlace(TColor32 X, TColor32& Y, TColor32 W) {
  if (W == 0) return;
  if (W == 255) {
    Y = X;
    return;
  }
  Y = Mix3(X, Y, W);
}

TColor32 BlendColors(TColor32 F, TColor32 B) {
  const uint32_t A = F >> 24;
  if (A == 255) return F;
  if (A == 0) return B;
  return Mix4(F, B, A);
}

void BlendColorsInPlace(TColor32 F, TColor32& B) {
  const uint32_t A = F >> 24;
  if (A == 0) return;
  if (A == 255) {
    B = F;
    return;
  }
  B = Mix4(F, B, A);
}

TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M) {
  const uint32_t A = F >> 24;
  if (A == 0) return B;
  const uint32_t w = (A * M) >> 8;
  if (w == 0) return B;
  return Mix3(F, B, w);
}

void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M) {
  const uint32_t A = F >> 24;
  if (A == 0) return;
  const uint32_t w = (A * M) >> 8;
  if (w == 0) return;
  B = Mix3(F, B, w);
}

void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) BlendColorsInPlace(Src[i], Dst[i]);
}

void BlendRowMaster(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M) {
  for (int32_t i = 0; i < Count; ++i) BlendColorsMasterInPlace(Src[i], Dst[i], M);
}

}  // namespace Gfx32BlendPlain

// ---------------------------------------------------------------------------
// Vector variant: every channel widened to a 16-bit lane,
// result = ((Fc - Bc) * w + Bc * 256 + 128) shr 8 in 16-bit lane arithmetic,
// which equals (Fc * w + Bc * (256 - w) + 128) div 256 for all four channels.

namespace Gfx32BlendVector {
namespace {

#if GFX32_HAVE_SSE2
// Mixes the pixels of F (widened to 16-bit lanes) with those of B by the
// per-lane weights W; the sum never leaves 0..65535, so the wrap-around lane
// arithmetic gives the exact value.
inline __m128i MixLanes(__m128i F, __m128i B, __m128i W) {
  const __m128i bias = _mm_set1_epi16(128);
  __m128i r = _mm_mullo_epi16(_mm_sub_epi16(F, B), W);
  r = _mm_add_epi16(r, _mm_slli_epi16(B, 8));
  r = _mm_add_epi16(r, bias);
  return _mm_srli_epi16(r, 8);
}

inline uint32_t Mix(uint32_t F, uint32_t B, uint32_t w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(F)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(B)), zero);
  const __m128i r = MixLanes(f, b, _mm_set1_epi16(static_cast<short>(w)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

#else
inline uint32_t Mix(uint32_t F, uint32_t B, uint32_t w) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    const uint32_t f = (F >> s) & 255, b = (B >> s) & 255;
    r |= (((f * w + b * (256 - w) + 128) >> 8) & 255) << s;
  }
  return r;
}
#endif

}  // namespace

bool Available() { return GFX32_HAVE_SSE2 != 0; }

TColor32 CombineColors(TColor32 X, TColor32 Y, TColor32 W) { return Mix(X, Y, W); }

void CombineColorsInPlace(TColor32 X, TColor32& Y, TColor32 W) {
  if (W == 0) return;
  if (W == 255) {
    Y = X;
    return;
  }
  Y = Mix(X, Y, W);
}

TColor32 BlendColors(TColor32 F, TColor32 B) { return Mix(F, B, F >> 24); }

void BlendColorsInPlace(TColor32 F, TColor32& B) {
  const uint32_t A = F >> 24;
  if (A == 0) return;
  if (A == 255) {
    B = F;
    return;
  }
  B = Mix(F, B, A);
}

TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M) {
  const uint32_t w = ((F >> 24) * M) >> 8;
  if (w == 0) return B;
  return Mix(F, B, w);
}

void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M) {
  const uint32_t w = ((F >> 24) * M) >> 8;
  if (w == 0) return;
  B = Mix(F, B, w);
}

#if GFX32_HAVE_SSE2
namespace {
// Four pixels blended in place by the lane formula. The in-place shortcuts
// fall out of it: weight 0 leaves the background exactly, and an opaque
// pixel mixed by weight 256 (instead of its alpha 255) gives the foreground
// exactly; so w = A + (A + 1) shr 8 serves every pixel without a branch.
inline void BlendFour(const TColor32* Src, TColor32* Dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one32 = _mm_set1_epi32(1);
  const __m128i bias8 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
  __m128i* dp = reinterpret_cast<__m128i*>(Dst);
  const __m128i d = _mm_loadu_si128(dp);
  // Weights per pixel in 32-bit lanes, then spread over its four 16-bit lanes.
  __m128i w = _mm_srli_epi32(s, 24);
  w = _mm_add_epi32(w, _mm_srli_epi32(_mm_add_epi32(w, one32), 8));
  w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
  const __m128i wl = _mm_unpacklo_epi32(w, w), wh = _mm_unpackhi_epi32(w, w);
  const __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
  // Bc * 256 + 128 in one interleave of the bias byte with the colour byte.
  const __m128i bl = _mm_unpacklo_epi8(bias8, d), bh = _mm_unpackhi_epi8(bias8, d);
  __m128i rl = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, zero), dl), wl);
  __m128i rh = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, zero), dh), wh);
  rl = _mm_srli_epi16(_mm_add_epi16(rl, bl), 8);
  rh = _mm_srli_epi16(_mm_add_epi16(rh, bh), 8);
  _mm_storeu_si128(dp, _mm_packus_epi16(rl, rh));
}
}  // namespace
#endif

#if GFX32_HAVE_AVX2_PATH
namespace {
// The same lane formula on eight pixels in 256-bit registers, for processors
// that have them; the results are those of the four-pixel form.
__attribute__((target("avx2"))) inline void BlendEight(const TColor32* Src, TColor32* Dst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one32 = _mm256_set1_epi32(1);
  const __m256i bias8 = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  __m256i* dp = reinterpret_cast<__m256i*>(Dst);
  const __m256i d = _mm256_loadu_si256(dp);
  __m256i w = _mm256_srli_epi32(s, 24);
  w = _mm256_add_epi32(w, _mm256_srli_epi32(_mm256_add_epi32(w, one32), 8));
  w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
  const __m256i wl = _mm256_unpacklo_epi32(w, w), wh = _mm256_unpackhi_epi32(w, w);
  const __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
  const __m256i bl = _mm256_unpacklo_epi8(bias8, d), bh = _mm256_unpackhi_epi8(bias8, d);
  __m256i rl = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(s, zero), dl), wl);
  __m256i rh = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(s, zero), dh), wh);
  rl = _mm256_srli_epi16(_mm256_add_epi16(rl, bl), 8);
  rh = _mm256_srli_epi16(_mm256_add_epi16(rh, bh), 8);
  _mm256_storeu_si256(dp, _mm256_packus_epi16(rl, rh));
}

__attribute__((target("avx2"))) inline void BlendEightMaster(const TColor32* Src, TColor32* Dst, __m256i master) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias8 = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  __m256i* dp = reinterpret_cast<__m256i*>(Dst);
  const __m256i d = _mm256_loadu_si256(dp);
  __m256i w = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(s, 24), master), 8);
  w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
  const __m256i wl = _mm256_unpacklo_epi32(w, w), wh = _mm256_unpackhi_epi32(w, w);
  const __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
  const __m256i bl = _mm256_unpacklo_epi8(bias8, d), bh = _mm256_unpackhi_epi8(bias8, d);
  __m256i rl = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(s, zero), dl), wl);
  __m256i rh = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(s, zero), dh), wh);
  rl = _mm256_srli_epi16(_mm256_add_epi16(rl, bl), 8);
  rh = _mm256_srli_epi16(_mm256_add_epi16(rh, bh), 8);
  _mm256_storeu_si256(dp, _mm256_packus_epi16(rl, rh));
}

// Which of the 64-pixel block shortcuts applies: 0 none, 1 all transparent,
// 2 all opaque.
__attribute__((target("avx2"))) inline int BlockKind(const TColor32* Src) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  __m256i any = _mm256_setzero_si256(), all = alpha;
  for (int k = 0; k < 64; k += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + k));
    any = _mm256_or_si256(any, v);
    all = _mm256_and_si256(all, v);
  }
  if (_mm256_testz_si256(any, alpha)) return 1;
  if (_mm256_testc_si256(all, alpha)) return 2;
  return 0;
}

__attribute__((target("avx2"))) int32_t BlendRowWide(const TColor32* Src, TColor32* Dst, int32_t Count) {
  int32_t i = 0;
  for (; i + 64 <= Count; i += 64) {
    const int kind = BlockKind(Src + i);
    if (kind == 1) continue;
    if (kind == 2) {
      std::memcpy(Dst + i, Src + i, 64 * sizeof(TColor32));
      continue;
    }
    for (int k = 0; k < 64; k += 8) BlendEight(Src + i + k, Dst + i + k);
  }
  for (; i + 8 <= Count; i += 8) BlendEight(Src + i, Dst + i);
  return i;
}

__attribute__((target("avx2"))) int32_t BlendRowMasterWide(const TColor32* Src, TColor32* Dst, int32_t Count,
                                                          TColor32 M) {
  const __m256i master = _mm256_set1_epi32(static_cast<int>(M));
  int32_t i = 0;
  for (; i + 64 <= Count; i += 64) {
    if (BlockKind(Src + i) == 1) continue;
    for (int k = 0; k < 64; k += 8) BlendEightMaster(Src + i + k, Dst + i + k, master);
  }
  for (; i + 8 <= Count; i += 8) BlendEightMaster(Src + i, Dst + i, master);
  return i;
}

// The processor model is read explicitly: this runs while units start, maybe
// before the runtime has read it itself.
const bool ProcessorHasAVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
}  // namespace
#endif

bool UseWideRows = true;

void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  int32_t i = 0;
#if GFX32_HAVE_AVX2_PATH
  if (UseWideRows && ProcessorHasAVX2) i = BlendRowWide(Src, Dst, Count);
#endif
#if GFX32_HAVE_SSE2
  // Blocks of 64 pixels: wholly transparent blocks are skipped and wholly
  // opaque ones copied (the large empty or solid areas of a layer); every
  // other block is blended without branches, which keeps mixed areas free
  // of mispredicted jumps.
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  constexpr int32_t kBlock = 64;
  for (; i + kBlock <= Count; i += kBlock) {
    const __m128i* sp = reinterpret_cast<const __m128i*>(Src + i);
    __m128i any = zero, all = opaque;
    for (int k = 0; k < kBlock / 4; ++k) {
      const __m128i v = _mm_loadu_si128(sp + k);
      any = _mm_or_si128(any, v);
      all = _mm_and_si128(all, v);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, opaque), zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(all, opaque)) == 0xFFFF) {
      std::memcpy(Dst + i, Src + i, kBlock * sizeof(TColor32));
      continue;
    }
    for (int k = 0; k < kBlock; k += 4) BlendFour(Src + i + k, Dst + i + k);
  }
  for (; i + 4 <= Count; i += 4) BlendFour(Src + i, Dst + i);
#endif
  for (; i < Count; ++i) BlendColorsInPlace(Src[i], Dst[i]);
}

void BlendRowMaster(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M) {
  int32_t i = 0;
  if (M <= 255) {
    // w = (A * M) shr 8 never reaches 255, and w = 0 leaves the background
    // exactly as the shortcut does: no pixel needs special treatment.
#if GFX32_HAVE_AVX2_PATH
    if (UseWideRows && ProcessorHasAVX2) i = BlendRowMasterWide(Src, Dst, Count, M);
#endif
#if GFX32_HAVE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i master = _mm_set1_epi16(static_cast<short>(M));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= Count; i += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), zero)) == 0xFFFF) continue;
      __m128i* dp = reinterpret_cast<__m128i*>(Dst + i);
      const __m128i d = _mm_loadu_si128(dp);
      const __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
      const __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
      const __m128i wl = _mm_srli_epi16(_mm_mullo_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF), master), 8);
      const __m128i wh = _mm_srli_epi16(_mm_mullo_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF), master), 8);
      __m128i rl = _mm_mullo_epi16(_mm_sub_epi16(sl, dl), wl);
      __m128i rh = _mm_mullo_epi16(_mm_sub_epi16(sh, dh), wh);
      rl = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rl, _mm_slli_epi16(dl, 8)), bias), 8);
      rh = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rh, _mm_slli_epi16(dh, 8)), bias), 8);
      _mm_storeu_si128(dp, _mm_packus_epi16(rl, rh));
    }
#endif
  }
  for (; i < Count; ++i) BlendColorsMasterInPlace(Src[i], Dst[i], M);
}

}  // namespace Gfx32BlendVector

// ---------------------------------------------------------------------------
// The table. It starts with the plain variant so that it is usable even
// before the start-up selection has run.

TCombineColor CombineColors = &Gfx32BlendPlain::CombineColors;
TCombineColorInPlace CombineColorsInPlace = &Gfx32BlendPlain::CombineColorsInPlace;
TBlendColor BlendColors = &Gfx32BlendPlain::BlendColors;
TBlendColorInPlace BlendColorsInPlace = &Gfx32BlendPlain::BlendColorsInPlace;
TBlendColorMaster BlendColorsMaster = &Gfx32BlendPlain::BlendColorsMaster;
TBlendColorMasterInPlace BlendColorsMasterInPlace = &Gfx32BlendPlain::BlendColorsMasterInPlace;
TBlendRow BlendRow = &Gfx32BlendPlain::BlendRow;
TBlendRowMaster BlendRowMaster = &Gfx32BlendPlain::BlendRowMaster;

bool MMXActive = false;
uint16_t* MMXAlphaTable = nullptr;
uint16_t* MMXBias = nullptr;

namespace Gfx32BlendTable {

// The weight table's block: 8 bytes more than the table, so that the table
// can start on an 8-byte boundary inside it.
std::unique_ptr<uint8_t[]> AlphaTableBlock;

void BuildAlphaTable() {
  if (MMXAlphaTable) return;
  AlphaTableBlock = std::make_unique<uint8_t[]>(2048 + 8);
  auto addr = reinterpret_cast<uintptr_t>(AlphaTableBlock.get());
  addr = (addr + 7) & ~uintptr_t(7);
  MMXAlphaTable = reinterpret_cast<uint16_t*>(addr);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) MMXAlphaTable[i * 4 + k] = static_cast<uint16_t>(i);
  MMXBias = MMXAlphaTable + 128 * 4;
}

void FreeAlphaTable() {
  MMXAlphaTable = nullptr;
  MMXBias = nullptr;
  AlphaTableBlock.reset();
}

}  // namespace Gfx32BlendTable

void EndMMX() {}

bool SetBlendVariant(bool Vector) {
  MMXActive = Vector && HasMMX() && Gfx32BlendVector::Available();
  if (MMXActive) {
    CombineColors = &Gfx32BlendVector::CombineColors;
    CombineColorsInPlace = &Gfx32BlendVector::CombineColorsInPlace;
    BlendColors = &Gfx32BlendVector::BlendColors;
    BlendColorsInPlace = &Gfx32BlendVector::BlendColorsInPlace;
    BlendColorsMaster = &Gfx32BlendVector::BlendColorsMaster;
    BlendColorsMasterInPlace = &Gfx32BlendVector::BlendColorsMasterInPlace;
    BlendRow = &Gfx32BlendVector::BlendRow;
    BlendRowMaster = &Gfx32BlendVector::BlendRowMaster;
    Gfx32BlendTable::BuildAlphaTable();
  } else {
    CombineColors = &Gfx32BlendPlain::CombineColors;
    CombineColorsInPlace = &Gfx32BlendPlain::CombineColorsInPlace;
    BlendColors = &Gfx32BlendPlain::BlendColors;
    BlendColorsInPlace = &Gfx32BlendPlain::BlendColorsInPlace;
    BlendColorsMaster = &Gfx32BlendPlain::BlendColorsMaster;
    BlendColorsMasterInPlace = &Gfx32BlendPlain::BlendColorsMasterInPlace;
    BlendRow = &Gfx32BlendPlain::BlendRow;
    BlendRowMaster = &Gfx32BlendPlain::BlendRowMaster;
    Gfx32BlendTable::FreeAlphaTable();
  }
  return MMXActive;
}

void SelectBlendRoutines() { SetBlendVariant(true); }

namespace Gfx32BlendTable {
// Start-up selection of the blend routines.
const bool BlendRoutinesSelected = (SelectBlendRoutines(), true);
}  // namespace Gfx32BlendTable
