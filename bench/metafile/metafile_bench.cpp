// Metafile playback: a WMF fixture played into a 3000 x 2000 TBitmap32 (as
// Vector Frames draws a frame over a photograph) side by side with
// ImageMagick reading the same file at the density that gives 3000 x 2000;
// and an EMF played at 6000 x 4000 (no peer reads EMF). The headline times
// what ImageMagick's read does: the file read and parsed, played into a new
// picture. The case "play only" keeps the parsed metafile and the picture
// from run to run and times the playback alone. Before the timing
// the two WMF renderings are compared: the same size, and the same picture
// up to antialiasing and font differences.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "gfx32/Gfx32.h"
#include "platform/vcl/Graphics.h"

namespace metafile_bench_cpp {

std::string Fixture(const char* name) { return std::string(VELMORA_SOURCE_DIR) + "/tests/data/metafile/" + name; }

void PlayOurs(TMetafile& m, TBitmap32& b) { b.Assign(&m); }

TMetafile* Loaded(const char* file, int w, int h) {
  auto* m = new TMetafile;
  m->LoadFromFile(Fixture(file));
  m->SetWidth(w);
  m->SetHeight(h);
  return m;
}

// The placeable fixture is 4 x 3 inches: 750 x 666.67 dpi give 3000 x 2000.
void ReadMagick(Magick::Image& img) {
  img.density(Magick::Geometry("750x666.6667"));
  img.read(Fixture("placeable.wmf"));
}

// Parse and play: the file is read and parsed, and played into a new
// picture, in every run.
void Ours(benchmark::State& state, const char* file, int w, int h) {
  for (auto _ : state) {
    std::unique_ptr<TMetafile> m(Loaded(file, w, h));
    TBitmap32 b;
    PlayOurs(*m, b);
    benchmark::DoNotOptimize(b.Bits());
  }
}

// Playback alone, into the same picture.
void OursPlayOnly(benchmark::State& state, const char* file, int w, int h) {
  std::unique_ptr<TMetafile> m(Loaded(file, w, h));
  TBitmap32 b;
  for (auto _ : state) {
    PlayOurs(*m, b);
    benchmark::DoNotOptimize(b.Bits());
  }
}

void MagickSide(benchmark::State& state) {
  for (auto _ : state) {
    Magick::Image img;
    ReadMagick(img);
    benchmark::DoNotOptimize(img.columns());
  }
}

// Both renderings, blue, green, red per pixel; a pixel "differs" when a
// channel is more than 64 apart (antialiased edges a pixel apart and glyph
// shapes of other fonts do; the filled areas must not).
std::string CheckWmf() {
  std::unique_ptr<TMetafile> m(Loaded("placeable.wmf", 3000, 2000));
  TBitmap32 ours;
  PlayOurs(*m, ours);
  Magick::Image img;
  ReadMagick(img);
  // ImageMagick rounds the size from the density and may come out a row or
  // column larger; the common area is compared.
  if (std::abs(int(img.columns()) - ours.Width()) > 1 || std::abs(int(img.rows()) - ours.Height()) > 1)
    return "size " + std::to_string(ours.Width()) + "x" + std::to_string(ours.Height()) + " against " +
           std::to_string(img.columns()) + "x" + std::to_string(img.rows());
  const int w = std::min(ours.Width(), int(img.columns())), h = std::min(ours.Height(), int(img.rows()));
  std::vector<uint8_t> theirs(size_t(w) * size_t(h) * 3);
  img.write(0, 0, size_t(w), size_t(h), "BGR", Magick::CharPixel, theirs.data());
  // The figures with ours moved by (Dx, Dy): the mean channel difference
  // and the share of pixels with a channel more than 64 apart.
  auto compare = [&](int dx, int dy, double& mean, double& share) {
    double sum = 0;
    size_t differ = 0, n = 0;
    for (int y = 3; y < h - 3; ++y)
      for (int x = 3; x < w - 3; ++x) {
        const TColor32 p = ours.PixelPtr(x + dx, y + dy)[0];
        const uint8_t* t = &theirs[(size_t(y) * size_t(w) + size_t(x)) * 3];
        int most = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(int((p >> (8 * c)) & 255) - int(t[c]));
          sum += d;
          most = std::max(most, d);
        }
        differ += most > 64;
        ++n;
      }
    mean = sum / (3.0 * double(n));
    share = 100.0 * double(differ) / double(n);
  };
  double mean = 0, share = 0;
  compare(0, 0, mean, share);
  // A picture drawn a few pixels off must agree worse than in place: the
  // best of the placements up to three pixels away may not beat it clearly.
  int bx = 0, by = 0;
  double best = share;
  for (int dy = -3; dy <= 3; dy += 3)
    for (int dx = -3; dx <= 3; dx += 3) {
      double m = 0, s = 0;
      compare(dx, dy, m, s);
      if (s < best) best = s, bx = dx, by = dy;
    }
  constexpr double kMean = 3, kShare = 2;
  std::printf("  note: WMF %dx%d against %zux%zu: mean |difference| %.3f (bound %.1f), %.3f%% of pixels with a channel "
              "more than 64 apart (bound %.1f%%); best placement (%d, %d)\n",
              ours.Width(), ours.Height(), img.columns(), img.rows(), mean, kMean, share, kShare, bx, by);
  if (mean > kMean) return "mean difference " + std::to_string(mean);
  if (share > kShare) return std::to_string(share) + "% of pixels differ";
  if (bx || by) return "ours agrees better moved by (" + std::to_string(bx) + ", " + std::to_string(by) + ")";
  return {};
}

}  // namespace metafile_bench_cpp

int main(int argc, char** argv) {
  using namespace metafile_bench_cpp;
  const std::string magick = velbench::StartMagick(argv[0]);
  SelectBlendRoutines();
  velbench::AddCheck("WMF frame into 3000x2000", CheckWmf);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000/ours", Ours, "placeable.wmf", 3000, 2000)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000/ImageMagick", MagickSide)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000, play only/ours", OursPlayOnly, "placeable.wmf", 3000, 2000)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000, play only/ImageMagick", MagickSide)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("EMF into 6000x4000/ours", Ours, "emf_plus.emf", 6000, 4000)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);
  return velbench::Run(argc, argv,
                       "one thread each side (" + magick + "); warm memory; ours reads, parses and "
                       "plays into a new 32-bit TBitmap32 (b, g, r, a), ImageMagick reads the file into its own RGBA "
                       "image; \"play only\" times our playback alone");
}
