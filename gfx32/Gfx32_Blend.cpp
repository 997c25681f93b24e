#include "gfx32/Gfx32_Blend.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx32/Gfx32_CPUid.h"
#include "gfx32/Gfx32_Lanes.h"

// ---------------------------------------------------------------------------
// Plain variant: two multiplications per colour on packed channel pairs.
// result channel = ((Fc * w + 128) shr 8) + ((Bc * (255 - w) + 128) shr 8)

namespace gfx32_blend_cpp {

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

// The in-place blends of both variants around their mix: F over B by F's
// alpha (alpha 0 keeps B, 255 gives F), and by F's alpha times M (a weight
// of 0 keeps B).
template <uint32_t (*MixBy)(uint32_t, uint32_t, uint32_t)>
inline void BlendInPlaceBy(TColor32 F, TColor32& B) {
  const uint32_t A = F >> 24;
  if (A == 0) return;
  if (A == 255) {
    B = F;
    return;
  }
  B = MixBy(F, B, A);
}

template <uint32_t (*MixBy)(uint32_t, uint32_t, uint32_t)>
inline void BlendMasterInPlaceBy(TColor32 F, TColor32& B, TColor32 M) {
  const uint32_t w = ((F >> 24) * M) >> 8;
  if (w == 0) return;
  B = MixBy(F, B, w);
}

}  // namespace gfx32_blend_cpp

namespace Gfx32BlendPlain {
using gfx32_blend_cpp::Mix3;
using gfx32_blend_cpp::Mix4;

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

void BlendColorsInPlace(TColor32 F, TColor32& B) { gfx32_blend_cpp::BlendInPlaceBy<Mix4>(F, B); }

TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M) {
  const uint32_t A = F >> 24;
  if (A == 0) return B;
  const uint32_t w = (A * M) >> 8;
  if (w == 0) return B;
  return Mix3(F, B, w);
}

void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M) {
  gfx32_blend_cpp::BlendMasterInPlaceBy<Mix3>(F, B, M);
}

void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) BlendColorsInPlace(Src[i], Dst[i]);
}

void BlendRowMaster(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M) {
  for (int32_t i = 0; i < Count; ++i) BlendColorsMasterInPlace(Src[i], Dst[i], M);
}

}  // namespace Gfx32BlendPlain

// ---------------------------------------------------------------------------
// Vector variant: the lane mix of Gfx32_Lanes.h on every channel.

namespace gfx32_blend_cpp {

// Whether the vector rows work eight pixels at a time in 256-bit registers:
// set with the variant (bvVectorWide) and only where the processor has them.
bool WideRows = false;
TBlendVariant SelectedVariant = bvPlain;

#if GFX32_LANES_SSE2
inline uint32_t Mix(uint32_t F, uint32_t B, uint32_t w) {
  using namespace gfx32_lanes;
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(F)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(B)), zero);
  const __m128i r = MixLanes(f, b, ScaledLanes(b), _mm_set1_epi16(static_cast<short>(w)));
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

#if GFX32_LANES_SSE2
// Four pixels blended in place by the lane formula. The in-place shortcuts
// fall out of it: weight 0 leaves the background exactly, and an opaque
// pixel mixed by weight 256 (instead of its alpha 255) gives the foreground
// exactly; so w = A + (A + 1) shr 8 serves every pixel without a branch.
inline void BlendFour(const TColor32* Src, TColor32* Dst) {
  const __m128i one32 = _mm_set1_epi32(1);
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
  __m128i* dp = reinterpret_cast<__m128i*>(Dst);
  // Weights per pixel in 32-bit lanes, then spread over its four 16-bit lanes.
  __m128i w = _mm_srli_epi32(s, 24);
  w = _mm_add_epi32(w, _mm_srli_epi32(_mm_add_epi32(w, one32), 8));
  w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
  _mm_storeu_si128(dp, gfx32_lanes::MixFour(s, _mm_loadu_si128(dp), _mm_unpacklo_epi32(w, w), _mm_unpackhi_epi32(w, w)));
}

// Four pixels blended in place with the master alpha M (in every 16-bit
// lane of Master): w = (A * M) shr 8, which never reaches 255, and w = 0
// leaves the background exactly as the shortcut does.
inline void BlendFourMaster(const TColor32* Src, TColor32* Dst, __m128i Master) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
  __m128i* dp = reinterpret_cast<__m128i*>(Dst);
  __m128i w = _mm_srli_epi32(_mm_mullo_epi16(_mm_srli_epi32(s, 24), Master), 8);
  w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
  _mm_storeu_si128(dp, gfx32_lanes::MixFour(s, _mm_loadu_si128(dp), _mm_unpacklo_epi32(w, w), _mm_unpackhi_epi32(w, w)));
}

// True when all four pixels are wholly transparent.
inline bool Transparent4(__m128i s) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), _mm_setzero_si128())) == 0xFFFF;
}
#endif

#if GFX32_LANES_AVX2
// The same on eight pixels in 256-bit registers, for processors that have
// them; the results are those of the four-pixel forms.
__attribute__((target("avx2"))) inline void BlendEight(const TColor32* Src, TColor32* Dst) {
  const __m256i one32 = _mm256_set1_epi32(1);
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  __m256i* dp = reinterpret_cast<__m256i*>(Dst);
  __m256i w = _mm256_srli_epi32(s, 24);
  w = _mm256_add_epi32(w, _mm256_srli_epi32(_mm256_add_epi32(w, one32), 8));
  w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
  _mm256_storeu_si256(
      dp, gfx32_lanes::MixEight(s, _mm256_loadu_si256(dp), _mm256_unpacklo_epi32(w, w), _mm256_unpackhi_epi32(w, w)));
}

__attribute__((target("avx2"))) inline void BlendEightMaster(const TColor32* Src, TColor32* Dst, __m256i Master) {
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  __m256i* dp = reinterpret_cast<__m256i*>(Dst);
  __m256i w = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(s, 24), Master), 8);
  w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
  _mm256_storeu_si256(
      dp, gfx32_lanes::MixEight(s, _mm256_loadu_si256(dp), _mm256_unpacklo_epi32(w, w), _mm256_unpackhi_epi32(w, w)));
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
#endif

}  // namespace gfx32_blend_cpp

namespace Gfx32BlendVector {
using gfx32_blend_cpp::Mix;

bool Available() { return GFX32_LANES_SSE2 != 0; }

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

void BlendColorsInPlace(TColor32 F, TColor32& B) { gfx32_blend_cpp::BlendInPlaceBy<Mix>(F, B); }

TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M) {
  const uint32_t w = ((F >> 24) * M) >> 8;
  if (w == 0) return B;
  return Mix(F, B, w);
}

void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M) {
  gfx32_blend_cpp::BlendMasterInPlaceBy<Mix>(F, B, M);
}

void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  using namespace gfx32_blend_cpp;
  int32_t i = 0;
#if GFX32_LANES_AVX2
  if (WideRows) i = BlendRowWide(Src, Dst, Count);
#endif
#if GFX32_LANES_SSE2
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
    if (Transparent4(any)) continue;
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
  using namespace gfx32_blend_cpp;
  int32_t i = 0;
  if (M <= 255) {
    // w = (A * M) shr 8 never reaches 255, and w = 0 leaves the background
    // exactly as the shortcut does: no pixel needs special treatment.
#if GFX32_LANES_AVX2
    if (WideRows) i = BlendRowMasterWide(Src, Dst, Count, M);
#endif
#if GFX32_LANES_SSE2
    const __m128i master = _mm_set1_epi32(static_cast<int>(M));
    for (; i + 4 <= Count; i += 4) {
      if (Transparent4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i)))) continue;
      BlendFourMaster(Src + i, Dst + i, master);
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

namespace gfx32_blend_cpp {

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

}  // namespace gfx32_blend_cpp

void EndMMX() {}

TBlendVariant SetBlendVariant(TBlendVariant Variant) {
  using namespace gfx32_blend_cpp;
  if (Variant != bvPlain && !(HasMMX() && Gfx32BlendVector::Available())) Variant = bvPlain;
  if (Variant == bvVectorWide && !(GFX32_LANES_AVX2 && ProcessorHasAVX2())) Variant = bvVector;
  MMXActive = Variant != bvPlain;
  WideRows = Variant == bvVectorWide;
  SelectedVariant = Variant;
  if (MMXActive) {
    CombineColors = &Gfx32BlendVector::CombineColors;
    CombineColorsInPlace = &Gfx32BlendVector::CombineColorsInPlace;
    BlendColors = &Gfx32BlendVector::BlendColors;
    BlendColorsInPlace = &Gfx32BlendVector::BlendColorsInPlace;
    BlendColorsMaster = &Gfx32BlendVector::BlendColorsMaster;
    BlendColorsMasterInPlace = &Gfx32BlendVector::BlendColorsMasterInPlace;
    BlendRow = &Gfx32BlendVector::BlendRow;
    BlendRowMaster = &Gfx32BlendVector::BlendRowMaster;
    BuildAlphaTable();
  } else {
    CombineColors = &Gfx32BlendPlain::CombineColors;
    CombineColorsInPlace = &Gfx32BlendPlain::CombineColorsInPlace;
    BlendColors = &Gfx32BlendPlain::BlendColors;
    BlendColorsInPlace = &Gfx32BlendPlain::BlendColorsInPlace;
    BlendColorsMaster = &Gfx32BlendPlain::BlendColorsMaster;
    BlendColorsMasterInPlace = &Gfx32BlendPlain::BlendColorsMasterInPlace;
    BlendRow = &Gfx32BlendPlain::BlendRow;
    BlendRowMaster = &Gfx32BlendPlain::BlendRowMaster;
    FreeAlphaTable();
  }
  return Variant;
}

TBlendVariant BlendVariant() { return gfx32_blend_cpp::SelectedVariant; }

void SelectBlendRoutines() { SetBlendVariant(bvVectorWide); }
