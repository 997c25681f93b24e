// The main window's open path on a 24-megapixel JPEG (6000 x 4000): the
// file becomes the document and is flattened, as every save does first.
// Magick++ reads the same file beside it. Saving the flattened picture as
// JPEG goes through the image library's input and output component, which
// is not in the program yet; its half of the comparison waits for it.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "platform/rtl/SysUtils.h"

namespace app_bench {

// A photograph-like 6000 x 4000 JPEG at quality 92, made once.
const std::string& Photo() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "velmora-bench-24mp.jpg").string();
    if (!std::filesystem::exists(p)) {
      Magick::Image img(Magick::Geometry(6000, 4000), Magick::Color("gray"));
      img.read("plasma:fractal");
      img.resize(Magick::Geometry("6000x4000!"));
      img.quality(92);
      img.write(p);
    }
    return p;
  }();
  return path;
}

TMainForm* Window() {
  static TMainForm* form = [] {
    SetStateFolder(std::filesystem::temp_directory_path().string());
    StartVelmoraUnits();
    Application->Initialize();
    CreateVelmoraForms();
    return MainForm;
  }();
  return form;
}

void BM_VelmoraOpenAndFlatten(benchmark::State& state) {
  const std::string& photo = Photo();
  TMainForm* f = Window();
  for (auto _ : state) {
    f->OpenCommandLine(photo);
    f->FlattenPicture();
    benchmark::DoNotOptimize(f->FlattenedPicture->PixelPtr(0, 0));
  }
  state.counters["MP"] = double(f->FlattenedPicture->Width()) * f->FlattenedPicture->Height() / 1e6;
}
BENCHMARK(BM_VelmoraOpenAndFlatten)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MagickRead(benchmark::State& state) {
  const std::string& photo = Photo();
  for (auto _ : state) {
    Magick::Image img;
    img.read(photo);
    benchmark::DoNotOptimize(img.columns());
  }
}
BENCHMARK(BM_MagickRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace app_bench

int main(int argc, char** argv) {
  Magick::InitializeMagick(argv[0]);
  char name[] = "bench_app";
  char* args[] = {name};
  SetCommandLine(1, args);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
