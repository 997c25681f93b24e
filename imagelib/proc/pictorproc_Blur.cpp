// Gaussian blur of 8-bit grey rectangles with an integer kernel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "platform/rtl/Math.h"

void IEBuildGaussianKernel(IEGaussKernelRec& Kernel, double Radius) {
  double g[201];
  double sum = 0;
  for (int32_t i = -100; i <= 100; ++i) {
    const double q = i / Radius;
    g[i + 100] = std::exp(-(q * q) / 2);
    sum += g[i + 100];
  }
  for (int32_t i = 0; i < 201; ++i) Kernel.Weight[i] = Round(g[i] * 65536 / sum);
  int32_t hw = 100;
  while (hw > 1 && Kernel.Weight[100 + hw] == 0 && Kernel.Weight[100 - hw] == 0) --hw;
  Kernel.HalfWidth = uint8_t(hw);
}

namespace pictorproc_resamplerows {

void BlurRow(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width, int32_t Bpp,
             std::vector<uint8_t>& Padded) {
  if (Width <= 0) return;
  const int32_t hw = KernelHalfWidth(Kernel);
  const size_t bpp = size_t(Bpp), n = size_t(Width) * bpp, margin = size_t(hw) * bpp;
  Padded.resize(n + 2 * margin);
  for (size_t i = 0; i < margin; i += bpp) {
    std::memcpy(&Padded[i], Source, bpp);
    std::memcpy(&Padded[margin + n + i], Source + n - bpp, bpp);
  }
  std::memcpy(&Padded[margin], Source, n);
  // Tap i of output byte k reads byte k + i * Bpp of the padded row.
  const uint8_t* taps[201];
  const uint8_t* centre = &Padded[margin];
  for (int32_t i = -hw; i <= hw; ++i) taps[100 + i] = centre + i * Bpp;
  KernelRow16(&taps[100], &Kernel.Weight[100], hw, Dest, n);
}

}  // namespace pictorproc_resamplerows

void IEBlurRow8(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width) {
  std::vector<uint8_t> padded;
  pictorproc_resamplerows::BlurRow(Kernel, Source, Dest, Width, 1, padded);
}

void IEBlurRect8Bit(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius) {
  if (Bitmap->PixelFormat() != ie8g || Radius <= 0 || Bitmap->IsEmpty()) return;
  X1 = std::clamp(X1, 0, Bitmap->Width() - 1);
  X2 = std::clamp(X2, 0, Bitmap->Width() - 1);
  Y1 = std::clamp(Y1, 0, Bitmap->Height() - 1);
  Y2 = std::clamp(Y2, 0, Bitmap->Height() - 1);
  if (X2 < X1 || Y2 < Y1) return;
  IEGaussKernelRec kernel;
  IEBuildGaussianKernel(kernel, Radius);
  const int32_t w = X2 - X1 + 1, h = Y2 - Y1 + 1;
  std::vector<uint8_t> src(size_t(std::max(w, h))), dst(src.size());
  for (int32_t y = Y1; y <= Y2; ++y) {
    uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(y)) + X1;
    std::copy(row, row + w, src.begin());
    IEBlurRow8(kernel, src.data(), row, w);
  }
  for (int32_t x = X1; x <= X2; ++x) {
    for (int32_t y = Y1; y <= Y2; ++y) src[size_t(y - Y1)] = static_cast<uint8_t*>(Bitmap->Scanline(y))[x];
    IEBlurRow8(kernel, src.data(), dst.data(), h);
    for (int32_t y = Y1; y <= Y2; ++y) static_cast<uint8_t*>(Bitmap->Scanline(y))[x] = dst[size_t(y - Y1)];
  }
}
