#include "app/Turns.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "gfx32/Gfx32.h"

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

}  // namespace turns_cpp

void TurnClockwise(const TBitmap32& Src, TBitmap32& Dst) { turns_cpp::Quarter(Src, Dst, true); }

void TurnCounterClockwise(const TBitmap32& Src, TBitmap32& Dst) { turns_cpp::Quarter(Src, Dst, false); }

void TurnHalf(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    const TColor32* s = Src.ScanLine(y);
    TColor32* d = Dst.ScanLine(H - 1 - y);
    std::reverse_copy(s, s + W, d);
  }
}

void FlipLeftRight(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    const TColor32* s = Src.ScanLine(y);
    std::reverse_copy(s, s + W, Dst.ScanLine(y));
  }
}

void FlipTopBottom(const TBitmap32& Src, TBitmap32& Dst) {
  turns_cpp::CheckDistinct(Src, Dst);
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  // The source is read forwards (the destination filled from its last row
  // up): the processor's prefetching follows a forward read across rows,
  // which makes large flips markedly faster than reading backwards.
  for (int32_t y = H - 1; y >= 0; --y)
    std::memcpy(Dst.ScanLine(y), Src.ScanLine(H - 1 - y), sizeof(TColor32) * static_cast<size_t>(W));
}
