// Photoshop merged-image decode beside stb_image on the same bytes, from
// memory: a 6000 x 4000 8-bit RGB document with PackBits planes, written by
// our writer. Ours reads the merged image through IEReadPSDStream without a
// layer list (the layers are passed over), into ie24RGB rows; stb_image gives
// packed red, green, blue.
#include <benchmark/benchmark.h>

// A private copy of stb_image's PSD decoder: static functions, so that it
// sits beside the program's other copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#include <stb/stb_image.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/filters/filters_bench.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/io/pictorio.h"

namespace psd_bench_cpp {

using filters_bench::Bytes;
using filters_bench::TCall;
constexpr int kW = 6000, kH = 4000;

// Flat blocks and noisy ones, so that PackBits meets runs and literals.
Bytes MakeDocument() {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  b.Allocate(kW, kH, ie24RGB);
  std::mt19937 rng(11);
  for (int y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < kW; ++x) {
      const bool flat = ((x / 64) + (y / 64)) % 3 == 0;
      const uint32_t noise = flat ? 0 : rng() % 6;
      row[3 * x] = uint8_t(x / 24 + noise);
      row[3 * x + 1] = uint8_t(y / 16 + (flat ? 0 : noise * 3));
      row[3 * x + 2] = uint8_t((x + y) / 40);
    }
  }
  TMemoryStream s;
  TCall c;
  TList layers;
  IEWritePSDStream(&s, c.Params, c.Progress, &b, &layers);
  if (c.Aborting) std::abort();
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

const Bytes& Document() {
  static const Bytes bytes = MakeDocument();
  return bytes;
}

void OurDecode(TIEBitmap& Out) {
  TIEMemStream s(Document().data(), int32_t(Document().size()));
  TCall c;
  IEReadPSDStream(&s, &Out, c.Params, c.Progress, false, nullptr);
}

void BM_Ours(benchmark::State& state) {
  TIEBitmap out;
  out.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    OurDecode(out);
    benchmark::DoNotOptimize(out.Scanline(0));
  }
}

void BM_Stb(benchmark::State& state) {
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    stbi_uc* p = stbi_load_from_memory(Document().data(), int(Document().size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
}

std::string SameAsStb() {
  TIEBitmap ours;
  ours.MinFileSize = INT64_MAX;
  OurDecode(ours);
  int w = 0, h = 0, n = 0;
  stbi_uc* p = stbi_load_from_memory(Document().data(), int(Document().size()), &w, &h, &n, 3);
  if (!p) return "stb_image refused the file";
  std::string diff;
  if (w != ours.Width() || h != ours.Height()) diff = "size differs";
  for (int y = 0; y < h && diff.empty(); ++y) {
    const auto* row = static_cast<const uint8_t*>(ours.Scanline(y));
    for (int x = 0; x < w && diff.empty(); ++x) {
      const stbi_uc* q = p + (size_t(y) * size_t(w) + size_t(x)) * 3;
      if (row[3 * x] != q[2] || row[3 * x + 1] != q[1] || row[3 * x + 2] != q[0])
        diff = "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
    }
  }
  stbi_image_free(p);
  return diff;
}

}  // namespace psd_bench_cpp

void filters_bench::RegisterPsdBenchmarks() {
  velbench::AddCheck("PSD PackBits RGB decode 6000x4000", psd_bench_cpp::SameAsStb);
  const auto unit = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("PSD PackBits RGB decode 6000x4000/ours", psd_bench_cpp::BM_Ours)->Unit(unit);
  benchmark::RegisterBenchmark("PSD PackBits RGB decode 6000x4000/stb_image", psd_bench_cpp::BM_Stb)->Unit(unit);
}
