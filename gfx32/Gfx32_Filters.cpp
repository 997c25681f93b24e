/*
 * Rewrites whole bitmaps pixel by pixel and cuts line segments to a rectangle. The filters share
 * one walk that checks and sizes the destination, applies a small colour function to each pixel
 * and signals the change. The line clipping is independent of them and works on plain coordinates
 * in any unit.
 */
#include "gfx32/Gfx32_Filters.h"

#include "gfx32/Gfx32.h"

void CheckFilterParams(TBitmap32* Dst, TBitmap32* Src) {
  if (!Src) throw Exception("The source is nil");
  if (!Dst) throw Exception("Destination is nil");
  Dst->SetSize(Src->Width(), Src->Height());
}

namespace gfx32_filters_cpp {
// The function receives the source pixel and the old destination pixel at the same index, and both
// are read before the write, so working in place is possible. Changed is called even for an empty
// source.
template <typename F>
void Walk(TBitmap32* Dst, TBitmap32* Src, F f) {
  CheckFilterParams(Dst, Src);
  if (!Src->Empty()) {
    const TColor32* s = Src->Bits();
    TColor32* d = Dst->Bits();
    for (int64_t i = 0, n = static_cast<int64_t>(Src->Width()) * Src->Height(); i < n; ++i) d[i] = f(s[i], d[i]);
  }
  Dst->Changed();
}
}  // namespace gfx32_filters_cpp

void AlphaToGrayscale(TBitmap32* Dst, TBitmap32* Src) {
  gfx32_filters_cpp::Walk(Dst, Src, [](TColor32 s, TColor32) { return MakeGray32(AlphaComponent(s), 255); });
}

void IntensityToAlpha(TBitmap32* Dst, TBitmap32* Src) {
  gfx32_filters_cpp::Walk(Dst, Src, [](TColor32 s, TColor32 d) { return (d & 0x00FFFFFFu) | ColorIntensity(s) << 24; });
}

// The exclusive or leaves alpha alone: 0x80102030 becomes 0x80EFDFCF.
void InvertRGB(TBitmap32* Dst, TBitmap32* Src) {
  gfx32_filters_cpp::Walk(Dst, Src, [](TColor32 s, TColor32) { return s ^ 0x00FFFFFFu; });
}

void ColorToGrayscale(TBitmap32* Dst, TBitmap32* Src) {
  gfx32_filters_cpp::Walk(Dst, Src, [](TColor32 s, TColor32) { return MakeGray32(ColorIntensity(s), 255); });
}

namespace gfx32_filters_cpp {
// 32-bit sums and differences that wrap like register arithmetic.
inline int32_t WSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t WAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace gfx32_filters_cpp

bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t MinX, int32_t MinY, int32_t MaxX,
              int32_t MaxY) {
  using gfx32_filters_cpp::WAdd;
  using gfx32_filters_cpp::WSub;
  auto code = [&](int32_t X, int32_t Y) {
    int c = 0;
    if (X < MinX) c |= 1;
    if (X > MaxX) c |= 2;
    if (Y < MinY) c |= 4;
    if (Y > MaxY) c |= 8;
    return c;
  };
  auto hcode = [&](int32_t X) { return (X < MinX ? 1 : 0) | (X > MaxX ? 2 : 0); };
  int Cs = code(X1, Y1), Ce = code(X2, Y2);
  // Both ends beyond the same side means that nothing can be visible. This also ensures that the
  // divisors below are not zero, since an end outside a side then differs from the other end in
  // that coordinate.
  if (Cs & Ce) return false;
  if ((Cs | Ce) == 0) return true;
  // Vertical clipping first.
  if (Cs & 12) {
    // For limits 0 to 100, the line (0, -50)-(100, 50) has its first end moved to (50, 0).
    const int32_t Yc = Y1 > MaxY ? MaxY : MinY;
    X1 = WAdd(X1, MulDivRound(WSub(Yc, Y1), WSub(X2, X1), WSub(Y2, Y1)));
    Y1 = Yc;
    Cs = hcode(X1);
  }
  if (Ce & 12) {
    const int32_t Yc = (Ce & 8) ? MaxY : MinY;
    X2 = WAdd(X2, MulDivRound(WSub(Yc, Y2), WSub(X2, X1), WSub(Y2, Y1)));
    Y2 = Yc;
    Ce = hcode(X2);
  }
  // Moving an end vertically may show that the line misses the rectangle sideways. The end points
  // have already been altered when this returns False.
  if (Cs & Ce) return false;
  if ((Cs | Ce) == 0) return true;
  // Then horizontal clipping.
  if (Cs != 0) {
    const int32_t Xc = Cs == 1 ? MinX : MaxX;
    Y1 = WAdd(Y1, MulDivRound(WSub(Xc, X1), WSub(Y2, Y1), WSub(X2, X1)));
    X1 = Xc;
  }
  if (Ce == 0) return true;
  const int32_t Xc = Ce == 1 ? MinX : MaxX;
  Y2 = WAdd(Y2, MulDivRound(WSub(Xc, X2), WSub(Y2, Y1), WSub(X2, X1)));
  X2 = Xc;
  return true;
}
