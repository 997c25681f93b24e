// The colour adjustments and the effects of the main window: the
// adjustment routines the Color Balance, Brightness / Contrast and Effect
// Browser dialogs call, the sharpening routine, the frame in which effects
// run on a 24-bit copy of their target, the effect dispatcher the effect
// dialogs call by name, the Effects menu, the two Image menu adjustments and
// the Transparent Color tool.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define MAINUNITEFFECTS_X86 1
#endif

#include "app/BridContr.h"
#include "app/Brosa.h"
#include "app/ByteTable.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/Effects.h"
#include "app/GamUnit.h"
#include "app/MainUnit.h"
#include "app/Marbla.h"
#include "app/PostUnit.h"
#include "app/SetaTrans.h"
#include "app/SprayUnit.h"
#include "app/WaveUnit.h"
#include "gfx32/Gfx32_Filters.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SysUtils.h"

namespace mainuniteffects_cpp {

using TTable = std::array<uint8_t, 256>;

uint8_t Clamped(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Maps the red, green and blue bytes of Count pixels of S through the three
// tables into D; alpha stays. S and D may be the same pixels.
void MapPixelsPlain(const TColor32* S, TColor32* D, size_t Count, const TTable& R, const TTable& G, const TTable& B) {
  for (size_t i = 0; i < Count; ++i) {
    const TColor32 c = S[i];
    D[i] = (c & 0xFF000000u) | uint32_t(R[(c >> 16) & 0xFF]) << 16 | uint32_t(G[(c >> 8) & 0xFF]) << 8 |
           uint32_t(B[c & 0xFF]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
using bytetable::LookUp;
using bytetable::TTableLanes;

// Sixteen pixels: each table is looked up for all 64 bytes and kept at the
// bytes of its channel (blue, green, red, alpha in memory).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i MapSixteen(
    __m512i V, bool Grey, const TTableLanes& R, const TTableLanes& G, const TTableLanes& B) {
  constexpr __mmask64 kBlue = 0x1111111111111111ull, kGreen = kBlue << 1, kRed = kBlue << 2;
  if (Grey) return _mm512_mask_mov_epi8(V, kBlue | kGreen | kRed, LookUp(R, V));
  V = _mm512_mask_mov_epi8(V, kBlue, LookUp(B, V));
  V = _mm512_mask_mov_epi8(V, kGreen, LookUp(G, V));
  return _mm512_mask_mov_epi8(V, kRed, LookUp(R, V));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapPixelsVbmi(const TColor32* S, TColor32* D,
                                                                            size_t Count, const TTable& R,
                                                                            const TTable& G, const TTable& B) {
  const bool grey = R == G && G == B;
  const TTableLanes r = bytetable::LoadLanes(R.data()), g = bytetable::LoadLanes(G.data()),
                    b = bytetable::LoadLanes(B.data());
  size_t i = 0;
  for (; i + 16 <= Count; i += 16) _mm512_storeu_si512(D + i, MapSixteen(_mm512_loadu_si512(S + i), grey, r, g, b));
  if (i < Count) {
    const __mmask16 m = __mmask16((1u << (Count - i)) - 1);
    _mm512_mask_storeu_epi32(D + i, m, MapSixteen(_mm512_maskz_loadu_epi32(m, S + i), grey, r, g, b));
  }
}
#endif

// Maps the red, green and blue bytes of every pixel of Source through the
// three tables into Target, which has Source's size (or is Source); alpha
// stays. The rows are spread over the cores.
void MapChannels(const TBitmap32* Source, TBitmap32* Target, const TTable& R, const TTable& G, const TTable& B) {
  const int32_t w = Source->Width(), h = Source->Height();
  const TColor32* s = Source->Bits();
  TColor32* d = Target->Bits();
  auto map = MapPixelsPlain;
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpufeatures::HasAVX512VBMI()) map = MapPixelsVbmi;
#endif
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    const size_t at = size_t(First) * size_t(w);
    map(s + at, d + at, size_t(Last - First) * size_t(w), R, G, B);
  });
  Target->Changed();
}

void MapChannels(TBitmap32* Bitmap, const TTable& R, const TTable& G, const TTable& B) {
  MapChannels(Bitmap, Bitmap, R, G, B);
}

// Target := Source with the tables applied, in one pass: the same pixels
// as copying Source into Target and mapping them there.
void MapInto(TBitmap32* Source, TBitmap32* Target, const TTable& R, const TTable& G, const TTable& B) {
  if (Source == Target) {
    MapChannels(Target, R, G, B);
    return;
  }
  if (Source->Empty() || Target->Width() != Source->Width() || Target->Height() != Source->Height()) {
    Target->Assign(Source);
    if (!Target->Empty()) MapChannels(Target, R, G, B);
    return;
  }
  MapChannels(Source, Target, R, G, B);
}

template <class F>
TTable MakeTable(F&& Fn) {
  TTable t{};
  for (int32_t v = 0; v < 256; ++v) t[size_t(v)] = Clamped(Fn(int64_t(v)));
  return t;
}

// The balance of one channel: v + v * 2a div 255.
TTable QualityTable(int32_t a) {
  return MakeTable([a](int64_t v) { return v + v * 2 * a / 255; });
}

TTable FastTable(int32_t a) {
  return MakeTable([a](int64_t v) { return v + a; });
}

TTable BrightnessTable(int32_t Amount) {
  return MakeTable([Amount](int64_t v) { return v + Amount * v / 255; });
}

TTable ContrastTable(int32_t Amount) {
  return MakeTable([Amount](int64_t v) {
    const int64_t d = std::abs(127 - v) * Amount / 255;
    return v > 127 ? v + d : v - d;
  });
}

// First, then Then: one table for two mappings in a row.
TTable Composed(const TTable& First, const TTable& Then) {
  TTable t{};
  for (size_t v = 0; v < 256; ++v) t[v] = Then[First[v]];
  return t;
}

// Target := Source, unchanged.
void CopyInto(TBitmap32* Source, TBitmap32* Target) {
  if (Source != Target) Target->Assign(Source);
}

// One row of the sharpening, its first and last pixels excepted: Count
// bytes of Out from the row S and the rows Up and Down around it. Every
// product fits 32 bits (255 x 6 x 65536 and 1275 x 65536 stay below 2^31),
// so the loop runs in 32-bit lanes.
inline __attribute__((always_inline)) void SharpenBody(uint8_t* __restrict Out, const uint8_t* __restrict S,
                                                       const uint8_t* __restrict Up, const uint8_t* __restrict Down,
                                                       size_t Count, int32_t Ai, int32_t Bi) {
  for (size_t i = 0; i < Count; ++i) {
    const int32_t v = S[i];
    const int32_t s5 = v + S[i - 3] + S[i + 3] + Up[i] + Down[i];
    const int32_t r = ((v * Ai + 32767) >> 16) - ((s5 * Bi + 32767) >> 16);
    Out[i] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
  }
}

void SharpenPlain(uint8_t* Out, const uint8_t* S, const uint8_t* Up, const uint8_t* Down, size_t Count, int32_t Ai,
                  int32_t Bi) {
  SharpenBody(Out, S, Up, Down, Count, Ai, Bi);
}

#if MAINUNITEFFECTS_X86
__attribute__((target("avx2"))) void SharpenAvx2(uint8_t* Out, const uint8_t* S, const uint8_t* Up,
                                                 const uint8_t* Down, size_t Count, int32_t Ai, int32_t Bi) {
  SharpenBody(Out, S, Up, Down, Count, Ai, Bi);
}
#endif

void SharpenSpan(uint8_t* Out, const uint8_t* S, const uint8_t* Up, const uint8_t* Down, size_t Count, int32_t Ai,
                 int32_t Bi) {
#if MAINUNITEFFECTS_X86
  if (cpufeatures::HasAVX2()) return SharpenAvx2(Out, S, Up, Down, Count, Ai, Bi);
#endif
  SharpenPlain(Out, S, Up, Down, Count, Ai, Bi);
}

// A row of W pixels to blue, green, red bytes; and back, with full alpha.
void RowTo24Plain(const TColor32* S, uint8_t* D, int32_t W) {
  for (int32_t x = 0; x < W; ++x, D += 3) {
    const TColor32 c = S[x];
    D[0] = uint8_t(c);
    D[1] = uint8_t(c >> 8);
    D[2] = uint8_t(c >> 16);
  }
}

void RowFrom24Plain(const uint8_t* S, TColor32* D, int32_t W) {
  for (int32_t x = 0; x < W; ++x, S += 3) D[x] = 0xFF000000u | uint32_t(S[2]) << 16 | uint32_t(S[1]) << 8 | S[0];
}

#if MAINUNITEFFECTS_X86
// Four pixels a step through one byte shuffle. Each step reads or writes
// sixteen bytes of which twelve are the pixels', so the last four pixels
// or more go through the plain loop and no step reaches past the row.
__attribute__((target("ssse3"))) void RowTo24Ssse3(const TColor32* S, uint8_t* D, int32_t W) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 8 <= W; x += 4, D += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + x)), pack));
  RowTo24Plain(S + x, D, W - x);
}

__attribute__((target("ssse3"))) void RowFrom24Ssse3(const uint8_t* S, TColor32* D, int32_t W) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
  int32_t x = 0;
  for (; x + 8 <= W; x += 4, S += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + x),
                     _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S)), spread), opaque));
  RowFrom24Plain(S, D + x, W - x);
}

// Sixteen pixels a step through one byte permute each way; the last group
// through masked loads and stores, so no byte past the row is touched.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowTo24Vbmi(const TColor32* S, uint8_t* D, int32_t W) {
  alignas(64) uint8_t index[64];
  for (int32_t j = 0; j < 64; ++j) index[j] = uint8_t(j < 48 ? j / 3 * 4 + j % 3 : 0);
  const __m512i pack = _mm512_load_si512(index);
  for (int32_t x = 0; x < W; x += 16) {
    const int32_t n = std::min(16, W - x);
    const __m512i v = _mm512_maskz_loadu_epi32(__mmask16((1u << n) - 1), S + x);
    _mm512_mask_storeu_epi8(D + 3 * x, (__mmask64(1) << (3 * n)) - 1,
                            _mm512_maskz_permutexvar_epi8(~__mmask64(0), pack, v));
  }
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowFrom24Vbmi(const uint8_t* S, TColor32* D, int32_t W) {
  alignas(64) uint8_t index[64];
  for (int32_t k = 0; k < 64; ++k) index[k] = uint8_t(k % 4 < 3 ? k / 4 * 3 + k % 4 : 0);
  const __m512i spread = _mm512_load_si512(index);
  const __m512i opaque = _mm512_set1_epi32(int32_t(0xFF000000u));
  for (int32_t x = 0; x < W; x += 16) {
    const int32_t n = std::min(16, W - x);
    const __m512i v = _mm512_maskz_loadu_epi8((__mmask64(1) << (3 * n)) - 1, S + 3 * x);
    _mm512_mask_storeu_epi32(D + x, __mmask16((1u << n) - 1),
                             _mm512_or_si512(_mm512_maskz_permutexvar_epi8(~__mmask64(0), spread, v), opaque));
  }
}

// As RowTo24Vbmi, for rows of a picture too large for the caches: once D
// is 64-byte aligned, 64 pixels a step become three whole 64-byte lines
// stored past the cache, so no line is read before it is written. The
// pixels before and after go through RowTo24Vbmi.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowTo24Uncached(const TColor32* S, uint8_t* D,
                                                                              int32_t W) {
  // Line o takes byte j from byte 4p + c of the pixels, p and c the pixel
  // and channel of output byte 64o + j, out of the two loads covering it.
  alignas(64) static const struct TPicks {
    uint8_t P[3][64];
    TPicks() : P{} {
      for (int32_t o = 0; o < 3; ++o)
        for (int32_t j = 0; j < 64; ++j) {
          const int32_t q = 64 * o + j;
          P[o][j] = uint8_t(q / 3 * 4 + q % 3 - 64 * o);
        }
    }
  } picks;
  int32_t x = 0;
  while (x < W && (reinterpret_cast<uintptr_t>(D + 3 * x) & 63) != 0) ++x;
  if (x + 64 > W) return RowTo24Vbmi(S, D, W);
  RowTo24Vbmi(S, D, x);
  const __m512i p0 = _mm512_load_si512(picks.P[0]), p1 = _mm512_load_si512(picks.P[1]),
                p2 = _mm512_load_si512(picks.P[2]);
  for (; x + 64 <= W; x += 64) {
    const __m512i v0 = _mm512_loadu_si512(S + x), v1 = _mm512_loadu_si512(S + x + 16),
                  v2 = _mm512_loadu_si512(S + x + 32), v3 = _mm512_loadu_si512(S + x + 48);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D + 3 * x), _mm512_permutex2var_epi8(v0, p0, v1));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D + 3 * x + 64), _mm512_permutex2var_epi8(v1, p1, v2));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D + 3 * x + 128), _mm512_permutex2var_epi8(v2, p2, v3));
  }
  _mm_sfence();
  RowTo24Vbmi(S + x, D + 3 * x, W - x);
}

// As RowFrom24Vbmi, for rows of a picture too large for the caches: once D
// is 64-byte aligned, 16 pixels a step stored past the cache. A step loads
// 64 bytes of which it uses 48, so the steps stop 22 pixels before the end
// of the row; those pixels, and the ones before D is aligned, go through
// RowFrom24Vbmi.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowFrom24Uncached(const uint8_t* S, TColor32* D,
                                                                                int32_t W) {
  int32_t x = 0;
  while (x < W && (reinterpret_cast<uintptr_t>(D + x) & 63) != 0) ++x;
  if (x + 22 > W) return RowFrom24Vbmi(S, D, W);
  RowFrom24Vbmi(S, D, x);
  alignas(64) uint8_t index[64];
  for (int32_t k = 0; k < 64; ++k) index[k] = uint8_t(k % 4 < 3 ? k / 4 * 3 + k % 4 : 0);
  const __m512i spread = _mm512_load_si512(index);
  const __m512i opaque = _mm512_set1_epi32(int32_t(0xFF000000u));
  for (; x + 22 <= W; x += 16) {
    const __m512i v = _mm512_loadu_si512(S + 3 * x);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(D + x),
                        _mm512_or_si512(_mm512_maskz_permutexvar_epi8(~__mmask64(0), spread, v), opaque));
  }
  _mm_sfence();
  RowFrom24Vbmi(S + 3 * x, D + x, W - x);
}
#endif

// Pictures of this many bytes or more are converted past the caches: they
// do not fit in them, so caching their lines only costs a read of each.
constexpr size_t kUncachedBytes = size_t(8) << 20;

using TRowTo24 = void (*)(const TColor32*, uint8_t*, int32_t);
using TRowFrom24 = void (*)(const uint8_t*, TColor32*, int32_t);

TRowTo24 RowTo24For(size_t PictureBytes) {
#if MAINUNITEFFECTS_X86
  if (PictureBytes >= kUncachedBytes && cpufeatures::HasAVX512VBMI()) return RowTo24Uncached;
#endif
  (void)PictureBytes;
  return TMainForm::RowTo24;
}

TRowFrom24 RowFrom24For(size_t PictureBytes) {
#if MAINUNITEFFECTS_X86
  if (PictureBytes >= kUncachedBytes && cpufeatures::HasAVX512VBMI()) return RowFrom24Uncached;
#endif
  (void)PictureBytes;
  return TMainForm::RowFrom24;
}

}  // namespace mainuniteffects_cpp

using namespace mainuniteffects_cpp;

TBitmap32* TMainForm::EffectTarget() {
  if (!SelectedLayer) return ImgView->Bitmap();
  auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  return layer ? layer->Bitmap() : nullptr;
}

// --- adjustment routines ---------------------------------------------------------

void TMainForm::AdjustBrightness(TBitmap32* Bitmap, int32_t Amount) {
  if (Amount == 0 || Bitmap->Empty()) return;
  const TTable t = BrightnessTable(Amount);
  MapChannels(Bitmap, t, t, t);
}

void TMainForm::AdjustContrast(TBitmap32* Bitmap, int32_t Amount) {
  if (Amount == 0 || Bitmap->Empty()) return;
  const TTable t = ContrastTable(Amount);
  MapChannels(Bitmap, t, t, t);
}

void TMainForm::BalanceColorsQuality(TBitmap32* Bitmap, int32_t RedAmount, int32_t GreenAmount,
                                     int32_t BlueAmount) {
  BalanceColorsFrom(Bitmap, Bitmap, RedAmount, GreenAmount, BlueAmount, true);
}

void TMainForm::BalanceColorsFast(TBitmap32* Bitmap, int32_t RedAmount, int32_t GreenAmount, int32_t BlueAmount) {
  BalanceColorsFrom(Bitmap, Bitmap, RedAmount, GreenAmount, BlueAmount, false);
}

void TMainForm::BalanceColorsFrom(TBitmap32* Source, TBitmap32* Target, int32_t RedAmount,
                                  int32_t GreenAmount, int32_t BlueAmount, bool Quality) {
  if ((RedAmount == 0 && GreenAmount == 0 && BlueAmount == 0) || Source->Empty()) return CopyInto(Source, Target);
  const auto table = Quality ? QualityTable : FastTable;
  MapInto(Source, Target, table(RedAmount), table(GreenAmount), table(BlueAmount));
}

void TMainForm::AdjustBrightnessContrastFrom(TBitmap32* Source, TBitmap32* Target, int32_t Brightness,
                                             int32_t Contrast, bool BrightnessFirst) {
  if ((Brightness == 0 && Contrast == 0) || Source->Empty()) return CopyInto(Source, Target);
  const TTable b = BrightnessTable(Brightness), c = ContrastTable(Contrast);
  const TTable t = BrightnessFirst ? Composed(b, c) : Composed(c, b);
  MapInto(Source, Target, t, t, t);
}

// --- routines on framework bitmaps ----------------------------------------------

void TMainForm::SharpenBitmap(TBitmap* Src, TBitmap* Dst, float Alpha) {
  Assert(Src->Width() >= 3 && Src->Height() >= 3, "Bitmap must be at least 3x3 (MainUnit)");
  Assert(Alpha > 1 && Alpha < 6, "Alpha must be >1 and <6 (MainUnit)");
  const float beta = (Alpha - 1) / 5;
  const int64_t ai = Round(double(Alpha) * 65536), bi = Round(double(beta) * 65536);
  if (Dst == Src) {
    // The rows are read whole while others are written: from a copy.
    TBitmap copy;
    copy.Assign(Src);
    SharpenBitmap(&copy, Dst, Alpha);
    return;
  }
  Src->SetPixelFormat(pf24bit);
  const int32_t w = Src->Width(), h = Src->Height();
  // Every pixel of Dst is written below.
  Make24ForOverwrite(Dst, w, h);
  const TRows24 src = RowsOf(Src), dst = RowsOf(Dst);
  const size_t rowBytes = size_t(w) * 3;
  // Each row reads Src only: bands of rows run side by side.
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    for (int32_t y = First; y < Last; ++y) {
      const uint8_t* s = src.Row(y);
      uint8_t* d = dst.Row(y);
      if (y == 0 || y == h - 1) {
        std::memcpy(d, s, rowBytes);
        continue;
      }
      const uint8_t* up = src.Row(y - 1);
      const uint8_t* down = src.Row(y + 1);
      std::memcpy(d, s, 3);
      std::memcpy(d + rowBytes - 3, s + rowBytes - 3, 3);
      if (rowBytes > 6) SharpenSpan(d + 3, s + 3, up + 3, down + 3, rowBytes - 6, int32_t(ai), int32_t(bi));
    }
  });
  Dst->Changed(Dst);
}

void TMainForm::BlurBitmap(TBitmap* Bitmap, int32_t Count) {
  for (int32_t i = 0; i <= Count; ++i) DiagonalSmoothEffect(Bitmap, 3);
}

void TMainForm::ColorizeBitmap(TBitmap* Bitmap, TColor Color) {
  Bitmap->SetPixelFormat(pf24bit);
  const uint32_t c = uint32_t(ColorToRGB(Color));
  const long double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* p = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      const long double k = (long double)(p[0] + p[1] + p[2]) / 765;
      p[0] = Clamped(Round(b * k));
      p[1] = Clamped(Round(g * k));
      p[2] = Clamped(Round(r * k));
    }
  }
  Bitmap->Changed(Bitmap);
}

void TMainForm::RowTo24(const TColor32* S, uint8_t* D, int32_t W) {
#if MAINUNITEFFECTS_X86
  if (cpufeatures::HasAVX512VBMI()) return RowTo24Vbmi(S, D, W);
  if (cpufeatures::HasSSSE3()) return RowTo24Ssse3(S, D, W);
#endif
  RowTo24Plain(S, D, W);
}

void TMainForm::RowFrom24(const uint8_t* S, TColor32* D, int32_t W) {
#if MAINUNITEFFECTS_X86
  if (cpufeatures::HasAVX512VBMI()) return RowFrom24Vbmi(S, D, W);
  if (cpufeatures::HasSSSE3()) return RowFrom24Ssse3(S, D, W);
#endif
  RowFrom24Plain(S, D, W);
}

void TMainForm::CopyTo24(TBitmap32* Picture, TBitmap& Out) {
  const int32_t w = Picture->Width(), h = Picture->Height();
  // Every pixel is written below.
  Make24ForOverwrite(&Out, w, h);
  const TRows24 out = RowsOf(&Out);
  const TColor32* bits = Picture->Bits();
  const TRowTo24 row = RowTo24For(size_t(w) * size_t(h) * 4);
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    for (int32_t y = First; y < Last; ++y) row(bits + size_t(y) * size_t(w), out.Row(y), w);
  });
  Out.Changed(&Out);
}

void TMainForm::CopyFrom24(TBitmap& Result, TBitmap32* Picture) {
  if (Result.PixelFormat() != pf24bit || Result.Empty()) {
    Picture->Assign(&Result);
    return;
  }
  const int32_t w = Result.Width(), h = Result.Height();
  Picture->BeginUpdate();
  // Every pixel is written below.
  Picture->SetSizeForOverwrite(w, h);
  const TRows24 in = RowsOf(&Result);
  TColor32* bits = Picture->Bits();
  const TRowFrom24 row = RowFrom24For(size_t(w) * size_t(h) * 4);
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    for (int32_t y = First; y < Last; ++y) row(in.Row(y), bits + size_t(y) * size_t(w), w);
  });
  Picture->EndUpdate();
  Picture->Changed();
}

// --- the effect frame --------------------------------------------------------------

namespace mainuniteffects_cpp {

// True while an effect command without a dialog runs: nothing reads the
// effect's source before the command empties it, so it is not copied.
bool PlainCommandRuns = false;

// The picture an effect starts from. While a dialog's effect source holds
// one (an effect ran since the dialog showed), that is the picture from
// before the effect, and the effect reads it instead of having it copied
// back into the target first. Otherwise the target is that picture, and
// EffectSourcePicture becomes a copy of it.
TBitmap32* KeepEffectSource(TMainForm* Form, TBitmap32* Target) {
  if (PlainCommandRuns) return Target;
  TBitmap32* source = Form->EffectSourcePicture.get();
  if (source->Empty()) source->Assign(Target);
  return source->Empty() ? Target : source;
}

// Runs Effect on a 24-bit copy of the picture before the effect and puts
// the result into the target. The effect returns the bitmap that holds its
// result. A layer keeps its transparency unless KeepAlpha is false; the
// background becomes opaque.
template <class F>
void RunInFrame(TMainForm* Form, bool KeepAlpha, F&& Run) {
  TBitmap32* target = Form->EffectTarget();
  if (!target) return;
  const bool layer = Form->SelectedLayer != nullptr;
  TBitmap32* before = KeepEffectSource(Form, target);
  if (layer) {
    Form->LayerAlphaPicture->Delete();
    Form->LayerAlphaPicture->SetSize(before->Width(), before->Height());
    AlphaToGrayscale(Form->LayerAlphaPicture.get(), before);
  }
  TBitmap s, d;
  TMainForm::CopyTo24(before, s);
  TBitmap* result = Run(s, d);
  TMainForm::CopyFrom24(*result, target);
  if (layer && KeepAlpha && !target->Empty()) IntensityToAlpha(target, Form->LayerAlphaPicture.get());
  target->Changed();
}

}  // namespace mainuniteffects_cpp

void TMainForm::ApplySharpness() {
  const float alpha = float(Effect->Value->Position());
  RunInFrame(this, true, [alpha](TBitmap& s, TBitmap& d) {
    SharpenBitmap(&s, &d, alpha);
    return &d;
  });
}

void TMainForm::ApplySoftness() {
  const int32_t amount = DeFoc->Value->Position();
  const bool softFocus = DeFoc->Ras->Checked();
  RunInFrame(this, true, [=](TBitmap& s, TBitmap&) {
    if (softFocus)
      DiagonalSmoothEffect(&s, amount);
    else
      BlurBitmap(&s, amount);
    return &s;
  });
}

void TMainForm::ApplyGrayscale() {
  RunInFrame(this, true, [](TBitmap& s, TBitmap&) {
    GrayscaleEffect(&s);
    return &s;
  });
}

void TMainForm::ApplyColorEffect(const std::string& Name) {
  if (Name != "color" && Name != "mona" && Name != "mod") return;
  const TColor color = AllColor->Color;
  RunInFrame(this, true, [&](TBitmap& s, TBitmap&) {
    if (Name == "color")
      ColorNoiseEffect(&s, 50);
    else if (Name == "mona")
      MonoNoiseEffect(&s, 60);
    else
      ColorizeBitmap(&s, color);
    return &s;
  });
}

void TMainForm::EffectDispatcher(const std::string& Name) {
  static const char* const known[] = {"spray", "textur", "invert", "mosa", "emboss", "button", "fractal", "oval",
                                      "ripple_7", "ripple_12", "ripple_24", "wave", "post"};
  bool found = false;
  for (const char* k : known) found = found || Name == k;
  if (!found) return;
  // Inverting the background through the 24-bit frame gives every pixel its
  // colours turned over and full opacity: one pass over the picture does it.
  if (Name == "invert" && !SelectedLayer) {
    TBitmap32* target = ImgView->Bitmap();
    KeepEffectSource(this, target);
    TColor32* p = target->Bits();
    const size_t n = size_t(target->Width()) * size_t(target->Height());
    for (size_t i = 0; i < n; ++i) p[i] = (p[i] ^ 0x00FFFFFFu) | 0xFF000000u;
    target->Changed();
    return;
  }
  // The Mandelbrot overlay and the oval paint opaque parts over a layer.
  const bool keepAlpha = Name != "fractal" && Name != "oval";
  RunInFrame(this, keepAlpha, [&](TBitmap& s, TBitmap& d) -> TBitmap* {
    const int32_t w = s.Width();
    if (Name == "spray") {
      SprayEffect(&s, SprayWin->Value->Position());
    } else if (Name == "textur") {
      RaindropsEffect(&s, &d, Marb->Freq->Position(), Marb->Scal->Position());
      return &d;
    } else if (Name == "invert") {
      InvertEffect(&s);
    } else if (Name == "mosa") {
      MosaicEffect(&s, Round(w / 100.0));
    } else if (Name == "emboss") {
      EmbossEffect(&s);
    } else if (Name == "button") {
      // The depth is a byte: a wide picture gets the deepest bevel instead
      // of a wrapped-round one.
      BevelEffect(&s, uint8_t(std::min<int64_t>(Round(w / 20.0), 255)), Round(w / 30.0));
    } else if (Name == "fractal") {
      MandelbrotOverlay(&s, 20);
    } else if (Name == "oval") {
      OvalEffect(&s, TColor(0xFF00FF));
    } else if (Name == "ripple_7") {
      RippleEffect(&s, Round(w / 7.0));
    } else if (Name == "ripple_12") {
      RippleEffect(&s, Round(w / 12.0));
    } else if (Name == "ripple_24") {
      RippleEffect(&s, Round(w / 24.0));
    } else if (Name == "wave") {
      WaveEffect(&s, Waves->Value->Position(), Waves->Interf->Position(), Waves->Nu->ItemIndex());
    } else if (Name == "post") {
      // Every pixel of d is written.
      Make24ForOverwrite(&d, s.Width(), s.Height());
      PosterizeEffect(&s, &d, Posta->Value->Position());
      return &d;
    }
    return &s;
  });
}

void TMainForm::MakeColorTransparent(TColor32 Color) {
  auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  if (!layer || layer->Bitmap()->Empty()) return;
  TBitmap32* p = layer->Bitmap();
  // The alpha a black-where-matching, white-elsewhere copy would give by
  // its intensity, written in one pass: 0 for the pixels whose 32 bits
  // equal Color, 255 for all others; the colours stay.
  ColorToAlpha(p->Bits(), size_t(p->Width()) * size_t(p->Height()), Color);
  p->Changed();
}

void TMainForm::LayerOpacityChange(TObject*) {
  if (auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer)) {
    layer->Bitmap()->SetMasterAlpha(uint32_t(LayerOpacity->Position()));
    layer->Changed();
  }
  ModifiedFlag = 777;
}

// --- the Effects menu ----------------------------------------------------------------

namespace mainuniteffects_cpp {

// An effect command: nothing without a document or a picture to work on;
// otherwise the undo step, the effect, and the effect's source emptied.
template <class F>
void EffectCommand(TMainForm* Form, bool RenewUnframed, F&& Run) {
  if (Form->DocumentEmpty() || !Form->EffectTarget()) return;
  TBusyCursor busy;
  Form->RecordEffectUndo();
  PlainCommandRuns = true;
  try {
    Run();
  } catch (...) {
    PlainCommandRuns = false;
    throw;
  }
  PlainCommandRuns = false;
  if (RenewUnframed) Form->RenewUnframedPicture();
  Form->EffectSourcePicture->Delete();
  Form->ImgView->Changed();
}

// A command with a dialog: the dialog previews on the document; when it
// closes the picture goes back to how it was, and only OK applies the
// effect once more, as an undoable step. When the target still shows the
// last Preview, made with the settings OK applies, that is the picture the
// effect gives once more: it stays, and the picture from before the effect
// moves into the undo step. An effect that ran since the dialog showed
// left that picture in the effect source, which the effect reads again
// and then hands to the undo step.
template <class F>
void DialogCommand(TMainForm* Form, TEffectDialog* Dialog, bool RenewUnframed, F&& Run) {
  if (Form->DocumentEmpty() || !Form->EffectTarget()) return;
  const TModalResult result = Dialog->ShowModal();
  TBusyCursor busy;
  TBitmap32* source = Form->EffectSourcePicture.get();
  try {
    if (result != mrOk) {
      Dialog->Button2Click(Dialog);
    } else if (Dialog->PreviewIsCurrent()) {
      Form->RecordEffectUndo(false, source);
      if (RenewUnframed) Form->RenewUnframedPicture();
    } else if (!source->Empty()) {
      Run();
      Form->RecordEffectUndo(false, source);
      if (RenewUnframed) Form->RenewUnframedPicture();
    } else {
      Form->RecordEffectUndo();
      PlainCommandRuns = true;
      Run();
      PlainCommandRuns = false;
      if (RenewUnframed) Form->RenewUnframedPicture();
    }
  } catch (...) {
    PlainCommandRuns = false;
    // The picture as it was, whatever the effect left in the target.
    TBitmap32* target = Form->EffectTarget();
    if (target && !source->Empty()) target->Assign(source);
    source->Delete();
    Form->ImgView->Changed();
    throw;
  }
  source->Delete();
  Form->ImgView->Changed();
}

}  // namespace mainuniteffects_cpp

void TMainForm::N74Click(TObject*) {
  Effect->Value->SetPosition(5);
  EffectCommand(this, true, [this] { ApplySharpness(); });
}

void TMainForm::N78Click(TObject*) {
  DialogCommand(this, Effect, true, [this] { ApplySharpness(); });
}

void TMainForm::N75Click(TObject*) {
  DeFoc->Value->SetPosition(1);
  DeFoc->Ras->SetChecked(true);
  EffectCommand(this, true, [this] { ApplySoftness(); });
}

void TMainForm::N76Click(TObject*) {
  DialogCommand(this, DeFoc, false, [this] { ApplySoftness(); });
}

void TMainForm::N50Click(TObject*) {
  DialogCommand(this, SprayWin, true, [this] { EffectDispatcher("spray"); });
}

void TMainForm::N85Click(TObject*) {
  EffectCommand(this, true, [this] { EffectDispatcher("mosa"); });
}

void TMainForm::N86Click(TObject*) {
  DialogCommand(this, Waves, true, [this] { EffectDispatcher("wave"); });
}

void TMainForm::N111Click(TObject*) {
  EffectCommand(this, true, [this] {
    AllColor->Color = TColor(7847880);
    ApplyColorEffect("mod");
    AdjustBrightness(EffectTarget(), 150);
  });
}

void TMainForm::N84Click(TObject*) {
  EffectCommand(this, true, [this] { EffectDispatcher("invert"); });
}

void TMainForm::N77Click(TObject*) {
  EffectCommand(this, true, [this] { ApplyGrayscale(); });
}

void TMainForm::N49Click(TObject*) {
  if (DocumentEmpty() || !EffectTarget()) return;
  // Cancelling the colour dialog changes nothing and leaves no undo step.
  if (!AllColor->Execute()) return;
  EffectCommand(this, true, [this] {
    ApplyColorEffect("mod");
    AdjustBrightness(EffectTarget(), 70);
  });
}

void TMainForm::N34Click(TObject*) {
  if (DocumentEmpty()) return;
  SelectLayer(nullptr);
  Browser->ShowModal();
}

void TMainForm::LbButton4Click(TObject* Sender) { N34Click(Sender); }

void TMainForm::N51Click(TObject*) {
  DialogCommand(this, Posta, false, [this] { EffectDispatcher("post"); });
}

void TMainForm::N113Click(TObject*) {
  DialogCommand(this, Marb, false, [this] { EffectDispatcher("textur"); });
}

void TMainForm::N81Click(TObject*) {
  EffectCommand(this, false, [this] { ApplyColorEffect("color"); });
}

void TMainForm::N82Click(TObject*) {
  EffectCommand(this, false, [this] { ApplyColorEffect("mona"); });
}

void TMainForm::N87Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("emboss"); });
}

void TMainForm::N91Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("ripple_7"); });
}

void TMainForm::N92Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("ripple_12"); });
}

void TMainForm::N93Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("ripple_24"); });
}

// --- Image > Color Balance, Brightness / Contrast ------------------------------------

namespace mainuniteffects_cpp {

// The step is recorded before the dialog shows; the dialog's saved copy is
// that step's picture, not a second copy. Closed other than with OK the
// picture is back as it was, and so are the undo and redo steps the user
// had: a cancelled dialog takes no step away.
void AdjustmentCommand(TMainForm* Form, TAdjustDialog* Dialog) {
  if (Form->DocumentEmpty()) return;
  Form->SelectLayer(nullptr);
  std::optional<TBusyCursor> busy(std::in_place);
  TUndoStep before;
  before.Picture = std::make_unique<TBitmap32>();
  std::swap(before, Form->Undo);
  const std::string redoBefore = Form->Redo.Kind;
  Form->RecordEffectUndo();
  Dialog->ShareSaved(Form->Undo.Picture.get());
  const int32_t opacity = Form->LayerOpacity->Position();
  if (opacity != 255) Form->LayerOpacity->SetPosition(255);
  busy.reset();
  TModalResult result = mrNone;
  try {
    result = Dialog->ShowModal();
  } catch (...) {
    Dialog->ShareSaved(nullptr);
    throw;
  }
  Dialog->ShareSaved(nullptr);
  busy.emplace();
  Form->LayerOpacity->SetPosition(opacity);
  if (result != mrOk) {
    std::swap(before, Form->Undo);
    Form->Redo.Kind = redoBefore;
    Form->N17->SetEnabled(Form->Undo.Kind != "none");
    Form->N18->SetEnabled(Form->Redo.Kind != "none");
  }
  Form->RenewUnframedPicture();
}

}  // namespace mainuniteffects_cpp

void TMainForm::N39Click(TObject*) { AdjustmentCommand(this, Gamma); }

void TMainForm::N38Click(TObject*) { AdjustmentCommand(this, Brid); }

// --- Transparent Color --------------------------------------------------------------

namespace mainuniteffects_cpp {

// The selected bitmap layer's pixel under the canvas point (X, Y); false
// when no bitmap layer is selected or the point lies outside its picture.
bool LayerPixelAt(TMainForm* Form, int32_t X, int32_t Y, TColor32& Color) {
  auto* layer = dynamic_cast<TBitmapLayer*>(Form->SelectedLayer);
  if (!layer || layer->Bitmap()->Empty()) return false;
  const TPoint p = Form->ImgView->ControlToBitmap(TPoint(X, Y));
  const TFloatRectRec r = layer->Location();
  const double w = double(r.Right) - r.Left, h = double(r.Bottom) - r.Top;
  if (w <= 0 || h <= 0) return false;
  TBitmap32* b = layer->Bitmap();
  const double fx = std::floor((p.X - r.Left) * b->Width() / w), fy = std::floor((p.Y - r.Top) * b->Height() / h);
  if (fx < 0 || fy < 0 || fx >= b->Width() || fy >= b->Height()) return false;
  Color = b->GetPixel(int32_t(fx), int32_t(fy));
  return true;
}

TColor WinColorOf(TColor32 c) { return TColor((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16); }

}  // namespace mainuniteffects_cpp

void TMainForm::N23Click(TObject*) {
  ImgView->SetCursor(crCross);
  STC->SetTop(Top() + 60);
  STC->SetLeft(Left() + Width() - 340);
  STC->Show();
}

void TMainForm::ImgViewMouseMove(TObject*, TShiftState, int32_t X, int32_t Y, TCustomLayer*) {
  if (!STC->Visible()) return;
  TColor32 c;
  if (LayerPixelAt(this, X, Y, c)) STC->Panel1->SetColor(WinColorOf(c));
}

void TMainForm::ImgViewMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y, TCustomLayer*) {
  if (Button != mbLeft || !STC->Visible()) return;
  TColor32 c;
  if (!LayerPixelAt(this, X, Y, c)) return;
  STC->Panel1->SetColor(WinColorOf(c));
  RecordEffectUndo();
  MakeColorTransparent(c);
  ImgView->Changed();
}
