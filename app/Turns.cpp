#include "app/Turns.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_UncachedCopy.h"
#include "platform/rtl/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TURNS_AVX2 1
#else
#define TURNS_AVX2 0
#endif

namespace turns_cpp {

void CheckDistinct(const TBitmap32& Src, TBitmap32& Dst) {
  if (&Src == &Dst) throw std::invalid_argument("A bitmap cannot be turned into itself");
}

// Writes Src turned a quarter: Clockwise maps (x, y) to (H - 1 - y, x),
// otherwise to (y, W - 1 - x).
void Quarter(const TBitmap32& Src, TBitmap32& Dst, bool Clockwise) {
  CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSizeForOverwrite(H, W);  // every pixel written below
  if (W <= 0 || H <= 0) return;
  turns::QuarterMapped(Src.Bits(), W, H, Dst.Bits(), Clockwise, turns::Unchanged());
}

// How the rows of a whole-picture flip or half turn are moved: with the
// processor's 256-bit vectors when it has them, and for pictures too large
// for the cache with stores that bypass it (Finish then orders those stores
// before anyone reads the picture).
struct TRowMover {
  bool Vector = false;
  bool Uncached = false;
  TRowMover(int32_t W, int32_t H)
      : Vector(cpufeatures::HasAVX2()),
        Uncached(CopyPastCache(static_cast<size_t>(W) * static_cast<size_t>(H) * sizeof(TColor32))) {}
  void Finish() const {
    if (Uncached) EndCopiesPastCache();
  }
};

#if TURNS_AVX2
// D[i] := S[Count - 1 - i] for i < Count: the source read forwards eight
// pixels at a time, each eight put in reverse order by one permute and
// stored from the end of D down, 32-byte aligned.
template <bool Uncached>
__attribute__((target("avx2"))) void ReverseRowVector(TColor32* D, const TColor32* S, size_t Count) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  size_t j = Count;  // D[j ..] is written
  for (; j > 0 && (reinterpret_cast<uintptr_t>(D + j) & 31) != 0; --j) D[j - 1] = S[Count - j];
  for (; j >= 8; j -= 8) {
    const __m256i v =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + (Count - j))), reverse);
    if constexpr (Uncached)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(D + (j - 8)), v);
    else
      _mm256_store_si256(reinterpret_cast<__m256i*>(D + (j - 8)), v);
  }
  for (; j > 0; --j) D[j - 1] = S[Count - j];
}
#endif

void CopyRow(const TRowMover& M, TColor32* D, const TColor32* S, size_t Count) {
  if (M.Uncached) return CopyDwordsPastCache(D, S, Count);
  std::memcpy(D, S, sizeof(TColor32) * Count);
}

void ReverseRow(const TRowMover& M, TColor32* D, const TColor32* S, size_t Count) {
#if TURNS_AVX2
  if (M.Uncached) return ReverseRowVector<true>(D, S, Count);
  if (M.Vector) return ReverseRowVector<false>(D, S, Count);
#endif
  (void)M;
  std::reverse_copy(S, S + Count, D);
}

}  // namespace turns_cpp

void TurnClockwise(const TBitmap32& Src, TBitmap32& Dst) { turns_cpp::Quarter(Src, Dst, true); }

void TurnCounterClockwise(const TBitmap32& Src, TBitmap32& Dst) { turns_cpp::Quarter(Src, Dst, false); }

void TurnHalf(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  const turns_cpp::TRowMover mover(W, H);
  for (int32_t y = 0; y < H; ++y) turns_cpp::ReverseRow(mover, Dst.ScanLine(H - 1 - y), Src.ScanLine(y), size_t(W));
  mover.Finish();
}

void FlipLeftRight(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  const turns_cpp::TRowMover mover(W, H);
  for (int32_t y = 0; y < H; ++y) turns_cpp::ReverseRow(mover, Dst.ScanLine(y), Src.ScanLine(y), size_t(W));
  mover.Finish();
}

void FlipTopBottom(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  // The source is read forwards (the destination filled from its last row
  // up): the processor's prefetching follows a forward read across rows,
  // which makes large flips markedly faster than reading backwards.
  const turns_cpp::TRowMover mover(W, H);
  for (int32_t y = H - 1; y >= 0; --y) turns_cpp::CopyRow(mover, Dst.ScanLine(y), Src.ScanLine(H - 1 - y), size_t(W));
  mover.Finish();
}
