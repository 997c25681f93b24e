#pragma once
// Blend routines of the bitmap engine. Every caller goes through the routine
// table below; the processor test at start-up fills it once with either the
// plain integer variant or the vector variant.
#include <cstdint>

// A 32-bit ARGB colour: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7
// (in memory: blue, green, red, alpha).
using TColor32 = uint32_t;
using PColor32 = TColor32*;

using TCombineColor = TColor32 (*)(TColor32 X, TColor32 Y, TColor32 W);
using TCombineColorInPlace = void (*)(TColor32 X, TColor32& Y, TColor32 W);
using TBlendColor = TColor32 (*)(TColor32 F, TColor32 B);
using TBlendColorInPlace = void (*)(TColor32 F, TColor32& B);
using TBlendColorMaster = TColor32 (*)(TColor32 F, TColor32 B, TColor32 M);
using TBlendColorMasterInPlace = void (*)(TColor32 F, TColor32& B, TColor32 M);
using TBlendRow = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count);
using TBlendRowMaster = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M);

// The routine table. Written at start-up (or by SetBlendVariant), read-only
// afterwards.
extern TCombineColor CombineColors;                   // W parts X, 256 - W parts Y
extern TCombineColorInPlace CombineColorsInPlace;     // Y := mix of X and Y by W
extern TBlendColor BlendColors;                       // F over B by F's alpha
extern TBlendColorInPlace BlendColorsInPlace;         // B := F over B
extern TBlendColorMaster BlendColorsMaster;           // F over B by alpha x M
extern TBlendColorMasterInPlace BlendColorsMasterInPlace;
extern TBlendRow BlendRow;                            // BlendColorsInPlace per pixel
extern TBlendRowMaster BlendRowMaster;                // BlendColorsMasterInPlace per pixel

// True while the vector variant fills the table.
extern bool MMXActive;
// 256 entries of four 16-bit words, entry i holding i in every word; MMXBias
// points at entry 128. Both are null while MMXActive is False.
extern uint16_t* MMXAlphaTable;
extern uint16_t* MMXBias;

// Ends a run of vector blend calls. The vector routines use SSE2 registers,
// which share no state with floating-point arithmetic, so there is nothing
// to reset; callers still mark the end of every run.
void EndMMX();
// Calls EndMMX when it goes: ends a run on every way out of a scope.
struct TEndMMXScope {
  TEndMMXScope() = default;
  TEndMMXScope(const TEndMMXScope&) = delete;
  TEndMMXScope& operator=(const TEndMMXScope&) = delete;
  ~TEndMMXScope() { EndMMX(); }
};

// The variants of the table: the plain integer routines, the vector
// routines, and the vector routines with rows worked eight pixels at a time
// in 256-bit registers. All give the same results as the vector routines
// except the plain ones, which round differently.
enum TBlendVariant { bvPlain, bvVector, bvVectorWide };

// Runs the processor test and fills the table with the best variant the
// processor has. Programs call it once at start-up; until then the plain
// routines, which give the same pixels, serve.
void SelectBlendRoutines();
// Fills the table with Variant, or with the best variant below it that the
// processor has, and returns the variant in use. Meant for tests and
// comparisons; normal code relies on the start-up choice.
TBlendVariant SetBlendVariant(TBlendVariant Variant);
// The variant in the table. The engine's own vector kernels (the bilinear
// stretch) follow it, so that a whole drawing uses one arithmetic.
TBlendVariant BlendVariant();

// The two variants, callable directly (tests compare each with its formula).
namespace Gfx32BlendPlain {
TColor32 CombineColors(TColor32 X, TColor32 Y, TColor32 W);
void CombineColorsInPlace(TColor32 X, TColor32& Y, TColor32 W);
TColor32 BlendColors(TColor32 F, TColor32 B);
void BlendColorsInPlace(TColor32 F, TColor32& B);
TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M);
void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M);
void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count);
void BlendRowMaster(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M);
}  // namespace Gfx32BlendPlain

namespace Gfx32BlendVector {
// Present only where the processor test can succeed (x86 with SSE2).
bool Available();
// The row routines work eight pixels at a time while the table holds
// bvVectorWide, four at a time otherwise.
TColor32 CombineColors(TColor32 X, TColor32 Y, TColor32 W);
void CombineColorsInPlace(TColor32 X, TColor32& Y, TColor32 W);
TColor32 BlendColors(TColor32 F, TColor32 B);
void BlendColorsInPlace(TColor32 F, TColor32& B);
TColor32 BlendColorsMaster(TColor32 F, TColor32 B, TColor32 M);
void BlendColorsMasterInPlace(TColor32 F, TColor32& B, TColor32 M);
void BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count);
void BlendRowMaster(const TColor32* Src, TColor32* Dst, int32_t Count, TColor32 M);
}  // namespace Gfx32BlendVector
