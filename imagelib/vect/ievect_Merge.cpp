// Compositing the alpha work bitmap of antialiased object drawing: the work
// bitmap holds the objects at twice the size, and each destination pixel
// takes the 2 x 2 work pixels over it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/vect/ievect.h"
#include "platform/rtl/SysUtils.h"

namespace ievect_merge_cpp {

// One destination pixel from the 2 x 2 block (a0, a1 of the upper row, b0,
// b1 of the lower one; colours c, alphas al): colours are weighted by their
// alpha, so that a work pixel the object did not cover adds nothing whatever
// colour it holds.
inline void BlendBlock(const uint8_t* c0, const uint8_t* c1, const uint8_t* al0, const uint8_t* al1, uint8_t* d) {
  const uint32_t a00 = al0[0], a01 = al0[1], a10 = al1[0], a11 = al1[1];
  const uint32_t sum = a00 + a01 + a10 + a11;  // 0..1020
  if (sum == 0) return;
  const uint32_t rest = 1020 - sum;
  for (int k = 0; k < 3; ++k) {
    const uint32_t c = c0[k] * a00 + c0[3 + k] * a01 + c1[k] * a10 + c1[3 + k] * a11;
    d[k] = uint8_t((c + d[k] * rest + 510) / 1020);
  }
}

}  // namespace ievect_merge_cpp

void IECompositeHalf(TIEBitmap* Work, TBitmap* Dest, int32_t L, int32_t T, int32_t W, int32_t H) {
  using namespace ievect_merge_cpp;
  if (!Work->HasAlphaChannel()) throw EInvalidOperation("The antialiased work bitmap has no alpha channel");
  if (Work->PixelFormat() != ie24RGB) throw EInvalidOperation("The antialiased work bitmap must be a 24-bit image");
  if (Dest->PixelFormat() != pf24bit) throw EInvalidOperation("Objects are composited only onto a 24-bit bitmap");
  TIEBitmap* alpha = Work->AlphaChannel();
  // The area grows to whole 2 x 2 blocks, and stays inside both bitmaps.
  const int32_t dw = std::min({Work->Width() / 2, alpha->Width() / 2, Dest->Width()});
  const int32_t dh = std::min({Work->Height() / 2, alpha->Height() / 2, Dest->Height()});
  const int32_t x0 = std::max(L, 0) / 2, y0 = std::max(T, 0) / 2;
  const int32_t x1 = std::min(L + W - 1, 2 * dw - 1) / 2, y1 = std::min(T + H - 1, 2 * dh - 1) / 2;
  // A bitmap kept in a file maps one row at a time: the upper row of each
  // pair is copied before the lower one is asked for.
  const bool workInFile = Work->Location() == ieFile, alphaInFile = alpha->Location() == ieFile;
  std::vector<uint8_t> upperColours(workInFile ? size_t(2 * dw) * 3 : 0), upperAlphas(alphaInFile ? size_t(2 * dw) : 0);
  for (int32_t y = y0; y <= y1; ++y) {
    const auto* c0 = static_cast<const uint8_t*>(Work->Scanline(2 * y));
    if (workInFile) c0 = static_cast<const uint8_t*>(std::memcpy(upperColours.data(), c0, upperColours.size()));
    const auto* c1 = static_cast<const uint8_t*>(Work->Scanline(2 * y + 1));
    const auto* al0 = static_cast<const uint8_t*>(alpha->Scanline(2 * y));
    if (alphaInFile) al0 = static_cast<const uint8_t*>(std::memcpy(upperAlphas.data(), al0, upperAlphas.size()));
    const auto* al1 = static_cast<const uint8_t*>(alpha->Scanline(2 * y + 1));
    auto* d = static_cast<uint8_t*>(Dest->ScanLine(y));
    int32_t x = x0;
    // Most of an object's area is bare: four blocks whose eight alphas in
    // both rows are 0 change nothing and are passed over together.
    for (; x + 3 <= x1; x += 4) {
      uint64_t upper, lower;
      std::memcpy(&upper, al0 + 2 * x, 8);
      std::memcpy(&lower, al1 + 2 * x, 8);
      if ((upper | lower) == 0) continue;
      for (int32_t k = x; k < x + 4; ++k) BlendBlock(c0 + 6 * k, c1 + 6 * k, al0 + 2 * k, al1 + 2 * k, d + 3 * k);
    }
    for (; x <= x1; ++x) BlendBlock(c0 + 6 * x, c1 + 6 * x, al0 + 2 * x, al1 + 2 * x, d + 3 * x);
  }
}
