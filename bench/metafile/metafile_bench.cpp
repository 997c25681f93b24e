// Metafile playback: a WMF fixture played into a 3000 x 2000 TBitmap32 (as
// Vector Frames draws a frame over a photograph) side by side with
// ImageMagick reading the same file at the density that gives 3000 x 2000;
// and an EMF played at 6000 x 4000.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "gfx32/Gfx32.h"
#include "platform/vcl/Graphics.h"

namespace metafile_bench_cpp {

std::string Fixture(const char* name) { return std::string(VELMORA_SOURCE_DIR) + "/tests/data/metafile/" + name; }

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

void Ours(benchmark::State& state, const char* file, int w, int h, const char* key) {
  TMetafile m;
  m.LoadFromFile(Fixture(file));
  m.SetWidth(w);
  m.SetHeight(h);
  TBitmap32 b;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.Assign(&m);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(b.Bits());
  }
  Seconds()[key] = total / static_cast<double>(state.iterations());
}

void Magick(benchmark::State& state) {
  // The placeable fixture is 4 x 3 inches: 750 x 666.67 dpi give 3000 x 2000.
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Magick::Image img;
    img.density(Magick::Geometry("750x666.6667"));
    img.read(Fixture("placeable.wmf"));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["width"] = static_cast<double>(img.columns());
    state.counters["height"] = static_cast<double>(img.rows());
  }
  Seconds()["magick"] = total / static_cast<double>(state.iterations());
}

void WmfOurs(benchmark::State& state) { Ours(state, "placeable.wmf", 3000, 2000, "ours"); }
void EmfOurs(benchmark::State& state) { Ours(state, "emf_plus.emf", 6000, 4000, "emf"); }

BENCHMARK(WmfOurs)->Name("WMF frame into 3000x2000 TBitmap32/ours")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Magick)->Name("WMF frame into 3000x2000/ImageMagick")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EmfOurs)->Name("EMF into 6000x4000 TBitmap32/ours")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace metafile_bench_cpp

int main(int argc, char** argv) {
  Magick::InitializeMagick(argv[0]);
  SelectBlendRoutines();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = metafile_bench_cpp::Seconds();
  if (s.count("ours") && s.count("magick"))
    std::printf("\nWMF 3000x2000: ours %.1f ms, ImageMagick %.1f ms, ratio %.2f\n", s["ours"] * 1e3, s["magick"] * 1e3,
                s["ours"] / s["magick"]);
  if (s.count("emf")) std::printf("EMF 6000x4000: ours %.1f ms\n", s["emf"] * 1e3);
  return 0;
}
