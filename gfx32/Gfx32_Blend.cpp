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

// Spreads the 32-bit lane weights (0..255 each) of Wd over the four 16-bit
// lanes of each pixel: returns the weights of pixels 0-1 and 2-3.
inline void SpreadWeights(__m128i Wd, __m128i& Lo, __m128i& Hi) {
  const __m128i w2 = _mm_or_si128(Wd, _mm_slli_epi32(Wd, 16));
  Lo = _mm_unpacklo_epi32(w2, w2);
  Hi = _mm_unpackhi_epi32(w2, w2);
}

// Mixes four pixels by four weights (one per pixel, in 32-bit lanes).
inline __m128i Mix4Pixels(__m128i S, __m128i D, __m128i Wd) {
  const __m128i zero = _mm_setzero_si128();
  __m128i wl, wh;
  SpreadWeights(Wd, wl, wh);
  const __m128i lo = MixLanes(_mm_unpacklo_epi8(S, zero), _mm_unpacklo_epi8(D, zero), wl);
  const __m128i hi = MixLanes(_mm_unpackhi_epi8(S, zero), _mm_unpackhi_epi8(D, zero), wh);
  return _mm_packus_epi16(lo, hi);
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

void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  int32_t i = 0;
#if GFX32_HAVE_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(255);
  for (; i + 4 <= Count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
    const __m128i a = _mm_srli_epi32(s, 24);
    const __m128i isClear = _mm_cmpeq_epi32(a, zero);
    const int clearMask = _mm_movemask_epi8(isClear);
    if (clearMask == 0xFFFF) continue;  // all four transparent
    const __m128i isOpaque = _mm_cmpeq_epi32(a, opaque);
    const int opaqueMask = _mm_movemask_epi8(isOpaque);
    __m128i* dp = reinterpret_cast<__m128i*>(Dst + i);
    if (opaqueMask == 0xFFFF) {
      _mm_storeu_si128(dp, s);
      continue;
    }
    const __m128i d = _mm_loadu_si128(dp);
    const __m128i mixed = Mix4Pixels(s, d, a);
    // Transparent pixels keep the destination, opaque ones take the source.
    __m128i r = _mm_or_si128(_mm_and_si128(isOpaque, s), _mm_andnot_si128(isOpaque, mixed));
    r = _mm_or_si128(_mm_and_si128(isClear, d), _mm_andnot_si128(isClear, r));
    _mm_storeu_si128(dp, r);
  }
#endif
  for (; i < Count; ++i) BlendColorsInPlace(Src[i], Dst[i]);
}

void BlendRowMaster(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M) {
  int32_t i = 0;
#if GFX32_HAVE_SSE2
  if (M <= 255) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i master = _mm_set1_epi32(static_cast<int>(M));
    for (; i + 4 <= Count; i += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
      // w = (alpha * M) shr 8; both factors fit in the low 16 bits of each lane.
      const __m128i w = _mm_srli_epi32(_mm_mullo_epi16(_mm_srli_epi32(s, 24), master), 8);
      const __m128i isClear = _mm_cmpeq_epi32(w, zero);
      if (_mm_movemask_epi8(isClear) == 0xFFFF) continue;
      __m128i* dp = reinterpret_cast<__m128i*>(Dst + i);
      const __m128i d = _mm_loadu_si128(dp);
      const __m128i mixed = Mix4Pixels(s, d, w);
      _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(isClear, d), _mm_andnot_si128(isClear, mixed)));
    }
  }
#endif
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
