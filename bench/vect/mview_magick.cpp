// The folder case's second peer: ImageMagick reading the 200 photographs
// with the "jpeg:size" hint (so its JPEG decoder reduces while decoding, as
// ours does), on two threads as our view loads two at a time, then
// MontageImages laying them out 100x100+4+4 in 20 columns. Before timing,
// every cell of the montage is compared with our stored thumbnail of the
// same file (at least 28 dB: both reduce with their own filters).
// Before Magick++: its headers would otherwise declare assert inside their
// own namespace.
#include <benchmark/benchmark.h>

#include <cassert>

#include <Magick++.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "bench/vect/MViewFixtures.h"
#include "bench/vect/MViewScene.h"

namespace mview_magick_cpp {

using mview_scene::kColumns;
using mview_scene::kFiles;
using mview_scene::kThumb;

Magick::Image Montage() {
  const auto& files = mview_scene::FolderPhotographs();
  std::vector<Magick::Image> read(files.size());
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int i; (i = next++) < kFiles;) {
      Magick::Image img;
      img.defineValue("jpeg", "size", std::to_string(2 * kThumb) + "x" + std::to_string(2 * kThumb));
      img.read(files[size_t(i)]);
      read[size_t(i)] = img;
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  Magick::Montage m;
  m.geometry(Magick::Geometry(kThumb, kThumb, 4, 4));
  m.tile(Magick::Geometry(kColumns, kFiles / kColumns));
  m.backgroundColor(Magick::Color("white"));
  std::list<Magick::Image> out;
  Magick::montageImages(&out, read.begin(), read.end(), m);
  return out.front();
}

void BM_Folder_Magick(benchmark::State& state) {
  for (auto _ : state) {
    Magick::Image g = Montage();
    benchmark::DoNotOptimize(g.columns());
  }
}
BENCHMARK(BM_Folder_Magick)->Name("folder_200_jpeg_thumb100/magick")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Each montage cell (108 x 108, the picture centred in its 100 x 100 box)
// against our stored thumbnail of the same file.
std::string CheckMontage() {
  Magick::Image g = Montage();
  const int cell = kThumb + 8;
  if (int(g.columns()) != kColumns * cell || int(g.rows()) != (kFiles / kColumns) * cell)
    return "the montage is " + std::to_string(g.columns()) + " x " + std::to_string(g.rows());
  std::vector<uint8_t> rgb(size_t(g.columns()) * g.rows() * 3);
  g.write(0, 0, g.columns(), g.rows(), "RGB", Magick::CharPixel, rgb.data());
  double worst = 1e9;
  for (int i = 0; i < kFiles; ++i) {
    int w = 0, h = 0;
    std::vector<uint8_t> ours = mview_scene::StoredThumbnailRGB(i, w, h);
    if (ours.empty()) return "no stored thumbnail for cell " + std::to_string(i);
    const int x0 = (i % kColumns) * cell + 4 + (kThumb - w) / 2, y0 = (i / kColumns) * cell + 4 + (kThumb - h) / 2;
    double se = 0;
    for (int y = 1; y < h - 1; ++y)  // the outer ring rounds apart by placement
      for (int x = 1; x < w - 1; ++x)
        for (int c = 0; c < 3; ++c) {
          const double d = double(ours[(size_t(y) * w + x) * 3 + c]) -
                           rgb[((size_t(y0 + y) * g.columns()) + size_t(x0 + x)) * 3 + c];
          se += d * d;
        }
    const double mse = se / (3.0 * (w - 2) * (h - 2));
    worst = std::min(worst, mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99);
  }
  std::printf("  worst montage cell PSNR against our thumbnails: %.1f dB (at least 28)\n", worst);
  return worst >= 28 ? "" : "a montage cell is below 28 dB";
}

}  // namespace mview_magick_cpp

namespace mview_scene {
std::string AddMagickChecks() {
  const std::string magick = velbench::StartMagick(nullptr);
  velbench::AddCheck("folder_200_jpeg_thumb100", mview_magick_cpp::CheckMontage);
  return magick;
}
}  // namespace mview_scene
