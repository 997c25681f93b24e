// 3 x 3 integer kernels on grey bitmaps, and the separable Gaussian blur of
// whole grey and colour images.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "platform/rtl/Math.h"

// Keeps a named table of 3 x 3 kernels and filters bitmaps in place, either with one such kernel
// or with a Gaussian of a given radius. The table is two parallel lists, so one index gives both a
// kernel and its name, and entries must be added or cleared in both together. Both filters first
// put their results or intermediate rows in memory of their own, so no pixel is computed from a
// neighbour already overwritten with its final value.
std::vector<std::unique_ptr<TIEKernel3x3Rec>> IEKernelList;
std::vector<std::string> IEKernelNames;

void IEAddKernel(const TIEKernel3x3Rec& Kernel, const std::string& Name) {
  IEKernelList.push_back(std::make_unique<TIEKernel3x3Rec>(Kernel));
  IEKernelNames.push_back(Name);
}

// Clearing first lets this run again without doubling the entries; it also drops kernels added by
// other callers and ends the life of every record in the list.
void IECreateKernels() {
  IEFreeKernels();
  IEAddKernel({{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}, "None");
  IEAddKernel({{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}, "Blur");
  IEAddKernel({{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}, "Edges");
  IEAddKernel({{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}, "Emboss");
  IEAddKernel({{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}, "High Pass 1");
  IEAddKernel({{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}, "High Pass 2");
  IEAddKernel({{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}, "High Pass 3");
  IEAddKernel({{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}, "Low Pass 1");
  IEAddKernel({{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}, "Low Pass 2");
}

void IEFreeKernels() {
  IEKernelList.clear();
  IEKernelNames.clear();
}

// The rectangle is half-open: X2 and Y2 lie just past the last pixel changed. It is clipped to the
// bitmap, and an empty result or a format other than ie8g leaves the bitmap untouched.
void IEApplyKernel3x3(TIEBitmap* Bitmap, const TIEKernel3x3Rec& Kernel, int32_t X1, int32_t Y1, int32_t X2,
                      int32_t Y2) {
  if (Bitmap->PixelFormat() != ie8g || Bitmap->IsEmpty()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, w);
  Y2 = std::min(Y2, h);
  if (X1 >= X2 || Y1 >= Y2) return;
  // Products of each weight with every byte value.
  std::vector<int32_t> products(9 * 256);
  for (int32_t p = 0; p < 9; ++p)
    for (int32_t v = 0; v < 256; ++v) products[size_t(p) * 256 + size_t(v)] = Kernel.Weights[p] * v;
  // A divisor of 0, as in "None", counts as 1.
  const int32_t divisor = Kernel.Divisor == 0 ? 1 : Kernel.Divisor;
  const int32_t rw = X2 - X1;
  std::vector<uint8_t> out(size_t(rw) * size_t(Y2 - Y1));
  std::vector<uint8_t> rows[3];
  for (auto& r : rows) r.resize(size_t(w));
  {
    TIEAccessScope access(Bitmap, iedRead);
    for (int32_t y = Y1; y < Y2; ++y) {
      // Beyond the edges the nearest row or column is repeated, so at y = 0 the rows read are 0, 0
      // and 1.
      const int32_t ry[3] = {std::max(y - 1, 0), y, std::min(y + 1, h - 1)};
      for (int k = 0; k < 3; ++k) std::memcpy(rows[k].data(), Bitmap->Scanline(ry[k]), size_t(w));
      uint8_t* o = &out[size_t(y - Y1) * size_t(rw)];
      for (int32_t x = X1; x < X2; ++x) {
        const size_t cx[3] = {size_t(std::max(x - 1, 0)), size_t(x), size_t(std::min(x + 1, w - 1))};
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k)
          for (int j = 0; j < 3; ++j) sum += products[size_t(k * 3 + j) * 256 + rows[k][cx[j]]];
        // The sign is dropped before dividing: with "Edges", a centre of 100 among neighbours of
        // 90 sums to 720 - 800 = -80 and gives 80, not 0.
        o[x - X1] = uint8_t(std::clamp(std::abs(sum) / divisor, 0, 255));
      }
    }
  }
  for (int32_t y = Y1; y < Y2; ++y)
    std::memcpy(static_cast<uint8_t*>(Bitmap->Scanline(y)) + X1, &out[size_t(y - Y1) * size_t(rw)], size_t(rw));
  Bitmap->ReleaseAllRows();
}

void IEBlurRow24(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width) {
  std::vector<uint8_t> padded;
  pictorproc_resamplerows::BlurRow(Kernel, Source, Dest, Width, 3, padded);
}

// A radius of 0 or less, an empty bitmap or a format other than ie8g and ie24RGB returns without
// any progress call.
void IEGaussianBlur(TIEBitmap* Bitmap, double Radius, const TIEProgressEvent& OnProgress, TObject* Sender) {
  using namespace pictorproc_resamplerows;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (Radius <= 0 || (pf != ie8g && pf != ie24RGB) || Bitmap->IsEmpty()) return;
  IEGaussKernelRec kernel;
  IEBuildGaussianKernel(kernel, Radius);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height(), bpp = pf == ie24RGB ? 3 : 1;
  const size_t rowBytes = size_t(w) * size_t(bpp);
  // Progress counts h steps for the rows and w for the columns: at h = 100 and w = 300 the row
  // pass ends at 24 and the column pass runs from 25 to 100.
  const double F = 100.0 / (h + w);
  // Rows, blurred into memory.
  TLargeBuffer image(rowBytes * size_t(h));
  std::vector<uint8_t> row(rowBytes), padded;
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(row.data(), Bitmap->Scanline(y), rowBytes);
    BlurRow(kernel, row.data(), image.Data() + rowBytes * size_t(y), w, bpp, padded);
    if (OnProgress) OnProgress(Sender, Trunc(y * F));
  }
  // Columns, computed along whole output rows: the same sums per pixel, tap
  // i of row y reading row y + i, the rows beyond the top and bottom
  // repeated. In memory the rows are made in strips of columns narrow enough
  // that the rows one strip reads stay in the cache; elsewhere a row at a
  // time.
  const int32_t hw = KernelHalfWidth(kernel);
  const size_t taps = size_t(2 * hw + 1);
  size_t strip = rowBytes;
  // All taps of a strip together span about 128 KiB: 21 taps give 131072 / 21 = 6241, rounded down
  // to 6240 bytes. A strip may split a colour pixel, which is harmless because each byte is summed
  // only with bytes straight above and below it.
  if (Bitmap->Location() == ieMemory) strip = std::min(rowBytes, std::max<size_t>(256, (size_t(128) << 10) / taps / 32 * 32));
  const size_t strips = (rowBytes + strip - 1) / strip;
  // Tap 0 sits at index 100, so the half width must not exceed 100.
  const uint8_t* rows[201];
  for (size_t s = 0; s < strips; ++s) {
    const size_t x0 = s * strip, n = std::min(strip, rowBytes - x0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t i = -hw; i <= hw; ++i)
        rows[100 + i] = image.Data() + rowBytes * size_t(std::clamp(y + i, 0, h - 1)) + x0;
      if (strips == 1) {
        KernelRow16(&rows[100], &kernel.Weight[100], hw, row.data(), n);
        std::memcpy(Bitmap->Scanline(y), row.data(), rowBytes);
      } else {
        KernelRow16(&rows[100], &kernel.Weight[100], hw, static_cast<uint8_t*>(Bitmap->Scanline(y)) + x0, n);
      }
      // The columns done so far, as a share of the width.
      if (OnProgress) OnProgress(Sender, Trunc((h + double(w) * double(s * size_t(h) + size_t(y) + 1) / double(strips * size_t(h))) * F));
    }
  }
  Bitmap->ReleaseAllRows();
}
