// The bitmap engine's blending and stretching beside pixman on the same
// buffers: row blends, a full-frame layer blend and bilinear scaling.
// Each pair runs as "<case>/ours" and "<case>/pixman"; the table at the end
// prints both times and the ratio ours / pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gfx32/Gfx32_Transforms.h"

namespace Gfx32BenchCpp {

// A layer-like picture: runs of transparent, opaque and partly transparent
// pixels of random colour.
void FillLayer(TColor32* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  size_t i = 0;
  while (i < n) {
    const size_t run = 1 + rng() % 64;
    const uint32_t kind = rng() % 3;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      const uint32_t c = rng() & 0x00FFFFFF;
      const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng() % 254;
      p[i] = a << 24 | c;
    }
  }
}

std::unique_ptr<TBitmap32> Layer(int w, int h, uint32_t seed) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  FillLayer(b->Bits(), static_cast<size_t>(w) * h, seed);
  return b;
}

pixman_image_t* Wrap(TBitmap32& b) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.Width(), b.Height(), reinterpret_cast<uint32_t*>(b.Bits()),
                                  b.Width() * 4);
}

constexpr int kRow = 1920;
// The row benchmarks cycle through 64 different rows, as a layer paint
// does: one row blended over and over would let the processor learn its
// pattern of transparent and opaque runs.
constexpr int kRows = 64;

void BlendRowOurs(benchmark::State& state) {
  std::vector<TColor32> src(kRow * kRows), dst(kRow * kRows);
  FillLayer(src.data(), src.size(), 1);
  FillLayer(dst.data(), dst.size(), 2);
  int r = 0;
  for (auto _ : state) {
    BlendRow(src.data() + r * kRow, dst.data() + r * kRow, kRow);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  EndMMX();
}
BENCHMARK(BlendRowOurs)->Name("BlendRow 1920/ours");

void BlendRowPixman(benchmark::State& state) {
  std::vector<uint32_t> src(kRow * kRows), dst(kRow * kRows);
  FillLayer(src.data(), src.size(), 1);
  FillLayer(dst.data(), dst.size(), 2);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, src.data(), kRow * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, dst.data(), kRow * 4);
  int r = 0;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, r, 0, 0, 0, r, kRow, 1);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BlendRowPixman)->Name("BlendRow 1920/pixman");

void BlendRowMasterOurs(benchmark::State& state) {
  std::vector<TColor32> src(kRow * kRows), dst(kRow * kRows);
  FillLayer(src.data(), src.size(), 1);
  FillLayer(dst.data(), dst.size(), 2);
  int r = 0;
  for (auto _ : state) {
    BlendRowMaster(src.data() + r * kRow, dst.data() + r * kRow, kRow, 160);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  EndMMX();
}
BENCHMARK(BlendRowMasterOurs)->Name("BlendRowMaster 1920/ours");

void BlendRowMasterPixman(benchmark::State& state) {
  std::vector<uint32_t> src(kRow * kRows), dst(kRow * kRows);
  FillLayer(src.data(), src.size(), 1);
  FillLayer(dst.data(), dst.size(), 2);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, src.data(), kRow * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, dst.data(), kRow * 4);
  const pixman_color_t maskColour = {0, 0, 0, static_cast<uint16_t>(160 * 257)};
  pixman_image_t* m = pixman_image_create_solid_fill(&maskColour);
  int r = 0;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, r, 0, 0, 0, r, kRow, 1);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  pixman_image_unref(m);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BlendRowMasterPixman)->Name("BlendRowMaster 1920/pixman");

void LayerBlendOurs(benchmark::State& state) {
  auto src = Layer(1920, 1080, 3);
  auto dst = Layer(1920, 1080, 4);
  src->SetDrawMode(dmBlend);
  for (auto _ : state) {
    BlockTransfer(dst.get(), 0, 0, src.get(), TRect(0, 0, 1920, 1080), dmBlend);
    benchmark::DoNotOptimize(dst->Bits());
  }
}
BENCHMARK(LayerBlendOurs)->Name("BlockTransfer dmBlend 1920x1080/ours")->Unit(benchmark::kMillisecond);

void LayerBlendPixman(benchmark::State& state) {
  auto src = Layer(1920, 1080, 3);
  auto dst = Layer(1920, 1080, 4);
  pixman_image_t* s = Wrap(*src);
  pixman_image_t* d = Wrap(*dst);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1920, 1080);
    benchmark::DoNotOptimize(dst->Bits());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(LayerBlendPixman)->Name("BlockTransfer dmBlend 1920x1080/pixman")->Unit(benchmark::kMillisecond);

// A photo-like opaque picture: smooth gradients.
std::unique_ptr<TBitmap32> Photo(int w, int h) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel(x, y, MakeColor32(x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h), 255));
  return b;
}

void StretchOurs(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  auto src = Photo(1920, 1080);
  auto dst = std::make_unique<TBitmap32>();
  dst->SetSize(dw, dh);
  for (auto _ : state) {
    StretchTransfer(dst.get(), TRect(0, 0, dw, dh), src.get(), TRect(0, 0, 1920, 1080), sfLinear, dmOpaque);
    benchmark::DoNotOptimize(dst->Bits());
  }
}

void StretchPixman(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  auto src = Photo(1920, 1080);
  auto dst = std::make_unique<TBitmap32>();
  dst->SetSize(dw, dh);
  pixman_image_t* s = Wrap(*src);
  pixman_image_t* d = Wrap(*dst);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1920.0 / dw), pixman_double_to_fixed(1080.0 / dh));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::DoNotOptimize(dst->Bits());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

BENCHMARK(StretchOurs)->Name("StretchTransfer sfLinear 1920x1080 to 1280x720/ours")->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchPixman)->Name("StretchTransfer sfLinear 1920x1080 to 1280x720/pixman")->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchOurs)->Name("StretchTransfer sfLinear 1920x1080 to 3840x2160/ours")->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchPixman)->Name("StretchTransfer sfLinear 1920x1080 to 3840x2160/pixman")->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// Prints the usual console output, then one line per pair with both times
// and the ratio ours / pixman.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions, the median stands for the case; without, the run.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      std::string name = r.run_name.str();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      const std::string who = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
      times_[name.substr(0, slash)][who] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                            benchmark::GetTimeUnitMultiplier(r.time_unit);
      order_.push_back(name.substr(0, slash));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-58s %14s %14s %8s\n", "case", "ours (ns)", "pixman (ns)", "ratio");
    std::map<std::string, bool> done;
    for (const std::string& c : order_) {
      if (done[c]) continue;
      done[c] = true;
      auto& t = times_[c];
      if (!t.count("ours") || !t.count("pixman")) continue;
      std::printf("%-58s %14.0f %14.0f %8.2f\n", c.c_str(), t["ours"], t["pixman"], t["ours"] / t["pixman"]);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
  std::vector<std::string> order_;
};

}  // namespace Gfx32BenchCpp

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Gfx32BenchCpp::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
