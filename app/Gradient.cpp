#include "app/Gradient.h"

#include <cstring>

#include "app/Effects.h"
#include "platform/rtl/Math.h"

namespace gradient {

uint32_t GradientStep(uint32_t C1, uint32_t C2, int32_t i, int32_t N) {
  const int32_t r1 = int32_t(C1 & 0xFF), g1 = int32_t((C1 >> 8) & 0xFF), b1 = int32_t((C1 >> 16) & 0xFF);
  const int32_t dr = r1 - int32_t(C2 & 0xFF), dg = g1 - int32_t((C2 >> 8) & 0xFF), db = b1 - int32_t((C2 >> 16) & 0xFF);
  const double f = double(i) / N;
  const uint32_t r = uint8_t(r1 - Round(f * dr)), g = uint8_t(g1 - Round(f * dg)), b = uint8_t(b1 - Round(f * db));
  return r << 16 | g << 8 | b;
}

}  // namespace gradient

namespace gradient_cpp {

void PutPixel(uint8_t* At, uint32_t Rgb) {
  At[0] = uint8_t(Rgb);
  At[1] = uint8_t(Rgb >> 8);
  At[2] = uint8_t(Rgb >> 16);
}

}  // namespace gradient_cpp

void GradientRight(TColor Color1, TColor Color2, TBitmap* Bitmap) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Every pixel is written below: a bitmap of another format is made 24-bit
  // without converting the pixels it had.
  Make24ForOverwrite(Bitmap, w, h);
  if (w <= 0 || h <= 0) return;
  const uint32_t c1 = uint32_t(ColorToRGB(Color1)), c2 = uint32_t(ColorToRGB(Color2));
  // Every row is the same: the first one is worked out, the others copy it.
  auto* first = static_cast<uint8_t*>(Bitmap->ScanLine(0));
  for (int32_t x = 0; x < w; ++x) gradient_cpp::PutPixel(first + 3 * x, gradient::GradientStep(c1, c2, x, w));
  for (int32_t y = 1; y < h; ++y) std::memcpy(Bitmap->ScanLine(y), first, size_t(w) * 3);
}

void GradientDown(TColor Color1, TColor Color2, TBitmap* Bitmap) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  Make24ForOverwrite(Bitmap, w, h);
  if (w <= 0 || h <= 0) return;
  const uint32_t c1 = uint32_t(ColorToRGB(Color1)), c2 = uint32_t(ColorToRGB(Color2));
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t c = gradient::GradientStep(c1, c2, y, h);
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) gradient_cpp::PutPixel(row + 3 * x, c);
  }
}
