// Pixel-format conversions of a 24-megapixel image buffer beside a peer
// doing the same work on the same pixels: RGB to an 8-bit palette against
// ImageMagick's remap to the palette ours chose (no dithering), and RGB to
// CIELab against lcms2's sRGB to Lab transform. Both peers run on one
// thread, as ours does.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/vuzevavir.h"

// After the project's headers: lcms2.h defines TRUE and FALSE as macros.
#include <lcms2.h>

namespace conversion_bench {

constexpr int32_t kW = 6000, kH = 4000;

// A photograph-like picture: gradients, a disc and fine noise.
TIEBitmap& Picture() {
  static std::unique_ptr<TIEBitmap> pic = [] {
    auto b = std::make_unique<TIEBitmap>();
    b->MinFileSize = INT64_MAX;
    b->Allocate(kW, kH, ie24RGB);
    uint32_t seed = 777;
    for (int32_t y = 0; y < kH; ++y) {
      auto* p = static_cast<uint8_t*>(b->Scanline(y));
      for (int32_t x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 28) - 8;
        const bool disc = (x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1200 * 1200;
        p[3 * x] = uint8_t(std::clamp((disc ? 220 : (x + y) % 256) + noise, 0, 255));
        p[3 * x + 1] = uint8_t(std::clamp(y * 255 / (kH - 1) + noise, 0, 255));
        p[3 * x + 2] = uint8_t(std::clamp(x * 255 / (kW - 1) + noise, 0, 255));
      }
    }
    return b;
  }();
  return *pic;
}

// Blue, green, red rows of the picture, top-down, for the peers.
const std::vector<uint8_t>& PictureBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y) std::memcpy(&b[size_t(y) * kW * 3], Picture().Scanline(y), size_t(kW) * 3);
    return b;
  }();
  return bytes;
}

std::unique_ptr<TIEBitmap> Converted(TIEPixelFormat to) {
  auto b = std::make_unique<TIEBitmap>();
  b->MinFileSize = INT64_MAX;
  b->Assign(&Picture());
  b->SetPixelFormat(to);
  return b;
}

void ConvertOurs(benchmark::State& state, TIEPixelFormat to) {
  TIEBitmap work;
  work.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(&Picture());
    state.ResumeTiming();
    work.SetPixelFormat(to);
    benchmark::DoNotOptimize(work.Scanline(0));
  }
}

// ---------------------------------------------------------------------------
// Palette

// The palette ours chooses for the picture, as a one-row image.
Magick::Image& PaletteImage() {
  static Magick::Image* img = [] {
    auto b = Converted(ie8p);
    std::vector<uint8_t> bgr;
    for (int32_t i = 0; i < b->PaletteLength(); ++i) {
      const TIEColorTripleRec c = b->GetPaletteEntry(i);
      bgr.insert(bgr.end(), {c.rgbtBlue, c.rgbtGreen, c.rgbtRed});
    }
    return new Magick::Image(bgr.size() / 3, 1, "BGR", Magick::CharPixel, bgr.data());
  }();
  return *img;
}

std::vector<uint8_t> RemapMagick() {
  Magick::Image img(kW, kH, "BGR", Magick::CharPixel, PictureBytes().data());
  img.map(PaletteImage(), false);
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  img.write(0, 0, kW, kH, "BGR", Magick::CharPixel, out.data());
  return out;
}

void PaletteMagick(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Magick::Image img(kW, kH, "BGR", Magick::CharPixel, PictureBytes().data());
    state.ResumeTiming();
    img.map(PaletteImage(), false);
    benchmark::DoNotOptimize(img.columns());
  }
}

double MeanError(const std::vector<uint8_t>& a) {
  const std::vector<uint8_t>& p = PictureBytes();
  double sum = 0;
  for (size_t i = 0; i < p.size(); i += 3) {
    const double d0 = double(p[i]) - a[i], d1 = double(p[i + 1]) - a[i + 1], d2 = double(p[i + 2]) - a[i + 2];
    sum += std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
  }
  return sum / double(p.size() / 3);
}

// The two pick nearest colours by different rules (ours the network's
// search, ImageMagick the Euclidean nearest), so the check asks for the
// same palette colours on most pixels and no worse a mean error than 5%
// above ImageMagick's.
std::string CheckPalette() {
  auto b = Converted(ie8p);
  std::vector<uint8_t> ours(size_t(kW) * kH * 3);
  for (int32_t y = 0; y < kH; ++y) {
    const auto* s = static_cast<const uint8_t*>(b->Scanline(y));
    for (int32_t x = 0; x < kW; ++x) {
      const TIEColorTripleRec c = b->GetPaletteEntry(s[x]);
      uint8_t* d = &ours[(size_t(y) * kW + size_t(x)) * 3];
      d[0] = c.rgbtBlue;
      d[1] = c.rgbtGreen;
      d[2] = c.rgbtRed;
    }
  }
  const std::vector<uint8_t> theirs = RemapMagick();
  size_t same = 0;
  for (size_t i = 0; i < ours.size(); i += 3) same += std::memcmp(&ours[i], &theirs[i], 3) == 0;
  const double share = double(same) / double(ours.size() / 3), eo = MeanError(ours), et = MeanError(theirs);
  std::printf("  palette: %.1f%% of pixels get the same colour; mean error ours %.3f, ImageMagick %.3f\n", share * 100,
              eo, et);
  if (eo > et * 1.05) return "our mean colour error is more than 5% above ImageMagick's";
  if (share < 0.5) return "fewer than half the pixels get the same colour";
  return {};
}

// ---------------------------------------------------------------------------
// CIELab. Ours is relative to the D65 white, the white of sRGB itself.
// lcms2's transform from its sRGB profile to a Lab profile always gives Lab
// relative to the D50 white of the profile connection space (sRGB adapted to
// D50 by the Bradford matrix; the Lab profile's own white point is only a
// tag), so its a* alone is 3.7 units from ours on average: the 1.65 units
// mean over L, a and b of the old check were the two whites, not a fault.
// The timed transform does the same work as ours (curves, matrix, cube
// roots); the like-output check asks lcms2 for the same computation: sRGB to
// XYZ, adapted back to D65, then Lab relative to D65.

cmsHTRANSFORM LabTransform(cmsUInt32Number outFormat, cmsUInt32Number flags) {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab2Profile(&d65);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_BGR_8, lab, outFormat, INTENT_RELATIVE_COLORIMETRIC, flags);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return t;
}

// By default lcms2 turns an 8-bit transform into an interpolated table
// (fast, but several units off in dark and saturated colours): the headline.
// Without that it computes every pixel, as ours does. Both are timed.
void LabLcms(benchmark::State& state, cmsUInt32Number flags) {
  cmsHTRANSFORM t = LabTransform(TYPE_Lab_8, flags);
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    cmsDoTransform(t, PictureBytes().data(), out.data(), cmsUInt32Number(size_t(kW) * kH));
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(t);
}

// lcms2's D65 Lab in our byte encoding: Trunc(L* x 2.5), Trunc(a*), Trunc(b*).
// What remains between the two computations is the rounding of the
// constants (ours the older four- to six-digit matrix and white, lcms2's
// derived from the primaries): at most 0.03 units before the truncation, so
// a byte differs by one where a value lies that close to a whole unit and
// never by more. The check asks for exactly that.
std::string CheckLab() {
  auto b = Converted(ieCIELab);
  cmsCIExyY d65xyY;
  cmsWhitePointFromTemp(&d65xyY, 6504);
  cmsCIEXYZ d65;
  cmsxyY2XYZ(&d65, &d65xyY);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM t =
      cmsCreateTransform(srgb, TYPE_BGR_8, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(srgb);
  cmsCloseProfile(xyz);
  std::vector<cmsCIEXYZ> row(static_cast<size_t>(kW));
  size_t n = 0, same = 0, apart = 0;
  for (int32_t y = 0; y < kH; y += 7) {
    cmsDoTransform(t, &PictureBytes()[size_t(y) * kW * 3], row.data(), kW);
    const auto* s = static_cast<const uint8_t*>(b->Scanline(y));
    for (int32_t x = 0; x < kW; ++x) {
      cmsCIEXYZ adapted;
      cmsAdaptToIlluminant(&adapted, cmsD50_XYZ(), &d65, &row[size_t(x)]);
      cmsCIELab lab;
      cmsXYZ2Lab(&d65, &lab, &adapted);
      const int theirs[3] = {int(lab.L * 2.5), int(lab.a), int(lab.b)};
      const int ours[3] = {s[3 * x], int8_t(s[3 * x + 1]), int8_t(s[3 * x + 2])};
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(ours[k] - theirs[k]);
        same += d == 0;
        apart += d > 1;
      }
      n += 3;
    }
  }
  cmsDeleteTransform(t);
  const double share = double(same) / double(n);
  std::printf("  CIELab: %.2f%% of bytes equal to lcms2's D65 Lab, %zu more than one step apart\n", share * 100, apart);
  if (apart) return std::to_string(apart) + " bytes more than one step from lcms2's";
  if (share < 0.98) return "fewer than 98% of the bytes equal lcms2's";
  return {};
}

}  // namespace conversion_bench

// Called by the program's main before the benchmarks run.
void RegisterConversionComparisons() {
  using namespace conversion_bench;
  benchmark::RegisterBenchmark("RGB to 8-bit palette 24MP/ours", ConvertOurs, ie8p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
  benchmark::RegisterBenchmark("RGB to 8-bit palette 24MP/ImageMagick remap", PaletteMagick)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
  velbench::AddCheck("RGB to 8-bit palette 24MP", CheckPalette);
  benchmark::RegisterBenchmark("RGB to CIELab 24MP/ours", ConvertOurs, ieCIELab)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
  // The headline peer is lcms2 as its users call it: the default transform,
  // which it optimises into an interpolated table. lcms2 computing every
  // pixel, as ours does (and as exactly), is printed beside it.
  benchmark::RegisterBenchmark("RGB to CIELab 24MP/lcms2 default", LabLcms, 0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
  benchmark::RegisterBenchmark("RGB to CIELab 24MP/lcms2 computed", LabLcms, cmsFLAGS_NOOPTIMIZE)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
  velbench::AddCheck("RGB to CIELab 24MP", CheckLab);
}
