// Two-pass resampling with filter kernels: integer weights per destination
// column and row, a horizontal pass into a scratch image of the destination
// width, then a vertical pass into the destination.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace pictorproc_resample {

using namespace pictorproc_resamplerows;

constexpr double Pi = 3.14159265358979323846;

double Sinc(double x) {
  if (x == 0) return 1;
  x *= Pi;
  return std::sin(x) / x;
}

double TriangleKernel(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 1 - a : 0;
}
double HermiteKernel(double x) {
  const double a = std::fabs(x);
  return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}
double BellKernel(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}
double BSplineKernel(double x) {
  const double a = std::fabs(x);
  if (a < 1) return a * a * a / 2 - a * a + 2.0 / 3.0;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}
double Lanczos3Kernel(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }
double MitchellKernel(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
  if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
  return 0;
}
double NearestKernel(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }
double LinearKernel(double x) { return x >= -1 && x < 1 ? 1 - std::fabs(x) : 0; }

// The contributors of every destination column (or row): source indexes with
// integer weights (kernel value times 256), and the sum of the weights.
struct TContributors {
  std::vector<int32_t> Start;  // Count + 1 offsets into Index and Weight
  std::vector<int32_t> Index;
  std::vector<int32_t> Weight;
  std::vector<int32_t> Sum;
  std::vector<int32_t> Raw;  // the index before reflection, per entry of Index
};

// The source index that tap index J reads: reflected at both ends, then
// kept inside the row.
inline int32_t ReflectedIndex(int32_t j, int32_t sn) {
  const int32_t n = j < 0 ? -j : j >= sn ? 2 * sn - 1 - j : j;
  return std::clamp(n, 0, sn - 1);
}

TContributors BuildContributors(int32_t sn, int32_t dn, const TIEResampleFilterEntry& filter) {
  const double scale = (sn == 1 || dn == 1) ? double(dn) / sn : double(dn - 1) / double(sn - 1);
  TContributors c;
  c.Start.reserve(size_t(dn) + 1);
  c.Sum.reserve(size_t(dn));
  c.Start.push_back(0);
  for (int32_t i = 0; i < dn; ++i) {
    const double centre = i / scale;
    const bool enlarging = scale >= 1;
    const double width = enlarging ? filter.Support : filter.Support / scale;
    int32_t sum = 0;
    for (int32_t j = IEFloor(centre - width); j <= IECeil(centre + width); ++j) {
      const int32_t w = enlarging ? Round(filter.Kernel(centre - j) * 256)
                                  : Round(filter.Kernel((centre - j) * scale) * 256 * scale);
      if (w == 0) continue;
      c.Index.push_back(ReflectedIndex(j, sn));
      c.Raw.push_back(j);
      c.Weight.push_back(w);
      sum += w;
    }
    c.Sum.push_back(sum);
    c.Start.push_back(int32_t(c.Index.size()));
  }
  return c;
}

// The taps of every output pixel in groups of four along a padded row (see
// TPackedTaps): the contributors' unreflected indexes are consecutive but
// for weights rounded to 0, which enter the groups as 0. False when a
// weight does not fit 16 bits.
bool PackTaps(const TContributors& c, int32_t sn, int32_t dn, TPackedTaps& t) {
  t.Lo = 0;
  t.Hi = sn - 1;
  for (const int32_t j : c.Raw) {
    t.Lo = std::min(t.Lo, j);
    t.Hi = std::max(t.Hi, j);
  }
  t.First.assign(size_t(dn), 0);
  t.Groups.assign(size_t(dn), 0);
  t.Offset.assign(size_t(dn), 0);
  t.Weights.clear();
  for (int32_t i = 0; i < dn; ++i) {
    const int32_t k0 = c.Start[size_t(i)], k1 = c.Start[size_t(i) + 1];
    t.Offset[size_t(i)] = int32_t(t.Weights.size());
    if (k0 == k1) continue;
    const int32_t first = c.Raw[size_t(k0)];
    const int32_t groups = (c.Raw[size_t(k1) - 1] - first) / 4 + 1;
    t.First[size_t(i)] = first - t.Lo;
    t.Groups[size_t(i)] = groups;
    t.Weights.resize(t.Weights.size() + size_t(groups) * 16, 0);
    int16_t* w = &t.Weights[size_t(t.Offset[size_t(i)])];
    for (int32_t k = k0; k < k1; ++k) {
      const int32_t weight = c.Weight[size_t(k)];
      if (weight < INT16_MIN || weight > INT16_MAX) return false;
      // Tap n of the group sits in half n / 2, in the second word of each
      // channel's pair when n is odd.
      const int32_t n = c.Raw[size_t(k)] - first;
      int16_t* g = w + (n / 4) * 16 + ((n % 4) / 2) * 8 + (n % 2);
      g[0] = g[2] = g[4] = int16_t(weight);
    }
  }
  return true;
}

// The horizontal pass: source row y filtered to the destination width.
// Three-byte pixels take the vector sums where the processor has them: the
// row goes into a buffer padded with its reflected edges and every output
// pixel's groups of taps are summed and divided.
template <int C>
class THorizontalPass {
 public:
  THorizontalPass(const TRowIO& io, const TContributors& hc, int32_t sw, int32_t dw)
      : fIO(io), fC(hc), fSW(sw), fDW(dw), fSrc(size_t(sw) * C) {
    if (C != 3 || !VectorKernelRows() || !PackTaps(hc, sw, dw, fTaps)) return;
    for (int32_t i = 0; i < dw; ++i)
      if (hc.Sum[size_t(i)] <= 0) return;
    const size_t bytes = size_t(dw) * C;
    fWeight.resize(bytes);
    fInverse.resize(bytes);
    fSums.resize(bytes + 1);
    for (size_t k = 0; k < bytes; ++k) {
      fWeight[k] = hc.Sum[k / C];
      fInverse[k] = 1.0 / fWeight[k];
    }
    // Groups read up to three taps and 4 bytes beyond their last tap.
    fPadded.assign((size_t(fTaps.Hi - fTaps.Lo + 1) + 4) * C + 16, 0);
    fVector = true;
  }

  void Row(int32_t y, uint8_t* out) {
    if (fVector) {
      uint8_t* row = &fPadded[size_t(-fTaps.Lo) * C];
      fIO.Read(y, row);
      for (int32_t j = fTaps.Lo; j < 0; ++j)
        std::memcpy(&fPadded[size_t(j - fTaps.Lo) * C], row + size_t(ReflectedIndex(j, fSW)) * C, C);
      for (int32_t j = fSW; j <= fTaps.Hi; ++j)
        std::memcpy(&fPadded[size_t(j - fTaps.Lo) * C], row + size_t(ReflectedIndex(j, fSW)) * C, C);
      KernelSumsRow3(fPadded.data(), fTaps, fDW, fSums.data());
      FinishRow(fSums.data(), fWeight.data(), fInverse.data(), out, fWeight.size());
      return;
    }
    fIO.Read(y, fSrc.data());
    for (int32_t i = 0; i < fDW; ++i) {
      int32_t acc[C] = {};
      for (int32_t k = fC.Start[size_t(i)]; k < fC.Start[size_t(i) + 1]; ++k) {
        const uint8_t* p = &fSrc[size_t(fC.Index[size_t(k)]) * C];
        const int32_t w = fC.Weight[size_t(k)];
        for (int ch = 0; ch < C; ++ch) acc[ch] += w * p[ch];
      }
      const int32_t weights = fC.Sum[size_t(i)];
      const double inverse = 1.0 / weights;
      for (int ch = 0; ch < C; ++ch) out[size_t(i) * C + size_t(ch)] = FinishSum(acc[ch], weights, inverse);
    }
  }

 private:
  const TRowIO& fIO;
  const TContributors& fC;
  int32_t fSW, fDW;
  std::vector<uint8_t> fSrc;
  bool fVector = false;
  TPackedTaps fTaps;
  std::vector<uint8_t> fPadded;
  std::vector<int32_t> fWeight, fSums;
  std::vector<double> fInverse;
};

// Kernel resampling of C bytes per pixel from the source's size to the destination's.
template <int C>
void KernelResample(const TRowIO& io, TResampleFilter filter, const TIEProgressEvent& onProgress, TObject* sender) {
  const int32_t sw = io.Source->Width(), sh = io.Source->Height(), dw = io.Dest->Width(), dh = io.Dest->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (sw < 2 && sh < 2) return;
  const TIEResampleFilterEntry& entry = IEResampleFilterTable[filter];
  const double f = 100.0 / (sh + dw + 0.5);
  const TContributors hc = BuildContributors(sw, dw, entry);
  const TContributors vc = BuildContributors(sh, dh, entry);
  THorizontalPass<C> horizontal(io, hc, sw, dw);
  const size_t scratchRow = size_t(dw) * C;

  // The filtered rows. With progress to report, every source row is
  // filtered first (progress after each), then the vertical pass runs. With
  // none, rows are filtered as the vertical pass first needs them into a
  // ring as deep as the widest run of rows one output row reads, which stays
  // in the cache (a row is summed as soon as it is fetched, so the depth
  // only spares filtering a row twice); both give the same bytes.
  int32_t depth = sh;
  if (!onProgress) {
    depth = 1;
    for (int32_t i = 0; i < dh; ++i) {
      const int32_t k0 = vc.Start[size_t(i)], k1 = vc.Start[size_t(i) + 1];
      if (k0 == k1) continue;
      const auto [lo, hi] = std::minmax_element(vc.Index.begin() + k0, vc.Index.begin() + k1);
      depth = std::max(depth, *hi - *lo + 1);
    }
    depth = std::min(depth, sh);
  }
  std::vector<uint8_t> scratch(scratchRow * size_t(depth));
  std::vector<int32_t> held(size_t(depth), -1);
  auto filtered = [&](int32_t y) {
    const size_t slot = size_t(y % depth);
    uint8_t* row = &scratch[scratchRow * slot];
    if (held[slot] != y) {
      horizontal.Row(y, row);
      held[slot] = y;
    }
    return row;
  };
  if (onProgress)
    for (int32_t y = 0; y < sh; ++y) {
      filtered(y);
      onProgress(sender, Trunc((y + 1) * f));
    }

  // Vertical pass, row by row over whole filtered rows for the sake of the
  // cache; progress covers the same range as one step per column would.
  std::vector<int32_t> acc(scratchRow);
  std::vector<uint8_t> out(scratchRow);
  for (int32_t i = 0; i < dh; ++i) {
    const int32_t k0 = vc.Start[size_t(i)], k1 = vc.Start[size_t(i) + 1];
    std::fill(acc.begin(), acc.end(), 0);
    for (int32_t k = k0; k < k1; ++k) AccumulateRow(acc.data(), filtered(vc.Index[size_t(k)]), vc.Weight[size_t(k)], scratchRow);
    const int32_t weights = vc.Sum[size_t(i)];
    FinishRowUniform(acc.data(), weights, 1.0 / weights, out.data(), scratchRow);
    io.Write(i, out.data());
    if (onProgress) onProgress(sender, Trunc((sh + double(dw) * (i + 1) / dh) * f));
  }
}

bool IsKernelFilter(TResampleFilter filter) { return filter >= rfTriangle && filter <= rfLinear; }

void RequireFilter(TResampleFilter filter, const char* routine) {
  if (filter == rfNone || filter > rfProjectWB)
    throw EIEResampleError(std::string(routine) + ": filter " + std::to_string(int(filter)) + " is not a resampling filter");
}

}  // namespace pictorproc_resample

using namespace pictorproc_resample;
using namespace pictorproc_resamplerows;

const TIEResampleFilterEntry IEResampleFilterTable[9] = {
    {nullptr, 0},          {TriangleKernel, 1}, {HermiteKernel, 1}, {BellKernel, 1.5}, {BSplineKernel, 2},
    {Lanczos3Kernel, 3}, {MitchellKernel, 2}, {NearestKernel, 1}, {LinearKernel, 1},
};

void IESetTransparentToColor(TIEBitmap* Bitmap, const TIEColorTripleRec& Color) {
  if (Bitmap->PixelFormat() != ie24RGB || !Bitmap->HasAlphaChannel()) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const int32_t w = Bitmap->Width();
  std::vector<uint8_t> a(size_t(std::max(w, 0)));
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    std::memcpy(a.data(), alpha->Scanline(y), a.size());
    auto* row = static_cast<TIEColorTripleRec*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < w; ++x)
      if (a[size_t(x)] == 0) row[x] = Color;
  }
  alpha->ReleaseAllRows();
  Bitmap->ReleaseAllRows();
}

void _ResampleEx(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                 TObject* Sender) {
  RequireFilter(Filter, "_ResampleEx");
  if (Source->PixelFormat() != ie24RGB) return;
  switch (Filter) {
    case rfFastLinear: IEFastLinearResample24(Source, Dest, OnProgress, Sender); return;
    case rfBilinear:
    case rfBicubic: IEBilinearBicubicResample24(Source, Dest, Filter == rfBicubic, OnProgress, Sender); return;
    case rfProjectBW:
    case rfProjectWB: IEProjectResample24To1Bit(Source, Dest, Filter == rfProjectWB, OnProgress, Sender); return;
    default: break;
  }
  EnsureFormat(Dest, ie24RGB);
  WithRowAccess(Source, Dest, [&] { KernelResample<3>(TRowIO{Source, Dest, false}, Filter, OnProgress, Sender); });
}

void IEResample8Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  RequireFilter(Filter, "IEResample8Bit");
  if (Source->BitCount() != 8) throw Exception("IEResample8Bit: the source has not one byte per pixel");
  if (!IsKernelFilter(Filter)) {
    IEFastResample8Bit(Source, Dest, nullptr, nullptr);
    return;
  }
  if (Dest->BitCount() != 8) EnsureFormat(Dest, Source->PixelFormat());
  WithRowAccess(Source, Dest, [&] { KernelResample<1>(TRowIO{Source, Dest, false}, Filter, nullptr, nullptr); });
}

void _Resample1BitEx(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  RequireFilter(Filter, "_Resample1BitEx");
  if (Source->PixelFormat() != ie1g) throw Exception("_Resample1BitEx: the source is not 1 bit per pixel");
  switch (Filter) {
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic: IEFastResample1Bit(Source, Dest, nullptr, nullptr); return;
    case rfProjectBW:
    case rfProjectWB: IEProjectResample1Bit(Source, Dest, Filter == rfProjectWB, nullptr, nullptr); return;
    default: break;
  }
  EnsureFormat(Dest, ie24RGB);
  WithRowAccess(Source, Dest, [&] { KernelResample<1>(TRowIO{Source, Dest, true}, Filter, nullptr, nullptr); });
}

void IEResampleBitmap(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                      TObject* Sender) {
  if (Filter > rfProjectWB)
    throw EIEResampleError("IEResampleBitmap: filter " + std::to_string(int(Filter)) + " is not a resampling filter");
  const TIEPixelFormat pf = Source->PixelFormat();
  if (pf == ieNone || Source->IsEmpty()) return;
  if (Filter == rfNone) {
    EnsureFormat(Dest, pf);
    for (int32_t i = 0; i < Dest->PaletteLength(); ++i) Dest->SetPaletteEntry(i, Source->GetPaletteEntry(i));
    _IEBmpStretchEx(Source, Dest, OnProgress, Sender);
  } else if (pf == ie1g) {
    EnsureFormat(Dest, Filter == rfProjectBW || Filter == rfProjectWB ? ie1g : ie24RGB);
    _Resample1BitEx(Source, Dest, Filter);
  } else if (pf == ie8g) {
    EnsureFormat(Dest, ie8g);
    IEResample8Bit(Source, Dest, Filter);
  } else {
    // A 24-bit copy where the format differs or where the colour under
    // transparent pixels must not bleed into the kernel sums.
    std::unique_ptr<TIEBitmap> copy;
    if (pf != ie24RGB || Source->HasAlphaChannel()) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(Source);
      copy->SetPixelFormat(ie24RGB);
      IESetTransparentToColor(copy.get(), TIEColorTripleRec{128, 128, 128});
    }
    if (Filter != rfProjectBW && Filter != rfProjectWB) EnsureFormat(Dest, ie24RGB);
    _ResampleEx(copy ? copy.get() : Source, Dest, Filter, OnProgress, Sender);
  }
  if (Source->HasAlphaChannel()) {
    TIEBitmap* srcAlpha = Source->AlphaChannel();
    TIEBitmap* dstAlpha = Dest->AlphaChannel();
    if (dstAlpha->Width() != Dest->Width() || dstAlpha->Height() != Dest->Height())
      dstAlpha->Allocate(Dest->Width(), Dest->Height(), ie8g);
    if (Filter == rfNone)
      _IEBmpStretchEx(srcAlpha, dstAlpha, nullptr, nullptr);
    else
      IEResample8Bit(srcAlpha, dstAlpha, Filter);
    dstAlpha->Full = srcAlpha->Full;
  }
}
