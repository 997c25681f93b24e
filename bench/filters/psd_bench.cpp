// Photoshop merged-image decode beside stb_image on the same bytes, from
// memory: a 6000 x 4000 8-bit RGB document with PackBits planes, written by
// our writer. Ours reads the merged image through IEReadPSDStream without a
// layer list (the layers are passed over), into ie24RGB rows; stb_image gives
// packed red, green, blue.
#include <benchmark/benchmark.h>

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
using filters_bench::BM_Ours;
using filters_bench::BM_Stb;
using filters_bench::SameAsStb;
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

void OurDecode(const Bytes& In, TIEBitmap& Out) {
  TIEMemStream s(In.data(), int32_t(In.size()));
  TCall c;
  IEReadPSDStream(&s, &Out, c.Params, c.Progress, false, nullptr);
}

}  // namespace psd_bench_cpp

void filters_bench::RegisterPsdBenchmarks() {
  using namespace psd_bench_cpp;
  velbench::AddCheck("PSD PackBits RGB decode 6000x4000", SameAsStb<OurDecode, Document>);
  const auto unit = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("PSD PackBits RGB decode 6000x4000/ours", BM_Ours<OurDecode, Document>)->Unit(unit);
  benchmark::RegisterBenchmark("PSD PackBits RGB decode 6000x4000/stb_image", BM_Stb<Document>)->Unit(unit);
}
