// A 60-byte placeable WMF whose box is 16000 x 16000 pixels, holding one
// small ellipse, opened the two ways the program opens metafiles: by the
// image library's input/output component (a 24-bit picture with its alpha
// channel, LoadFromFile) and by TBitmap32::LoadFromFile (the 32-bit picture
// the main window opens). Each run reports the high-water mark of the
// process's resident memory over the load (VmHWM, reset before it) as
// peak_MB: run one case per process (--benchmark_filter) so that a case's
// figure is its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gfx32/Gfx32.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/io/pictorio.h"

namespace metafile_load_bench_cpp {

// The WMF: the placeable header (box 0, 0, Side, Side at 96 units an inch),
// the 18-byte header, an ellipse at (100, 100)-(300, 200) in the default
// pen and brush, the end record.
std::string WmfBytes(int Side) {
  std::string b;
  auto u16 = [&b](uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
  auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(Side), uint16_t(Side), 96, 0, 0};
  uint16_t sum = 0;
  for (uint16_t w : words) u16(w), sum ^= w;
  u16(sum);
  u16(1), u16(9), u16(0x300), u32(9 + 7 + 3), u16(0), u32(7), u16(0);
  u32(7), u16(0x0418), u16(200), u16(300), u16(100), u16(100);
  u32(3), u16(0);
  return b;
}

std::string WriteFixture() {
  const std::string path = "/tmp/metafile_load_bench_" + std::to_string(::getpid()) + ".wmf";
  std::ofstream(path, std::ios::binary) << WmfBytes(16000);
  return path;
}

long StatusKb(const char* Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(Key) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

template <class Load>
void Measure(benchmark::State& state, Load&& load) {
  const std::string path = WriteFixture();
  long peak = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    load(path);
    peak = std::max(peak, StatusKb("VmHWM"));
  }
  std::remove(path.c_str());
  state.counters["peak_MB"] = double(peak) / 1024;
}

void PictorIO(benchmark::State& state) {
  Measure(state, [](const std::string& path) {
    TPictorIO io(nullptr);
    io.LoadFromFile(path);
    if (io.Aborting || io.WorkBitmap()->Width() != 16000) {
      std::fprintf(stderr, "refused: %s\n", io.AbortMessage.c_str());
      std::exit(1);
    }
    benchmark::DoNotOptimize(io.WorkBitmap()->Scanline(0));
  });
}

void Bitmap32(benchmark::State& state) {
  Measure(state, [](const std::string& path) {
    TBitmap32 b;
    b.LoadFromFile(path);
    benchmark::DoNotOptimize(b.Bits());
  });
}

}  // namespace metafile_load_bench_cpp

int main(int argc, char** argv) {
  using namespace metafile_load_bench_cpp;
  IEInitializeLibrary();
  benchmark::RegisterBenchmark("WMF declaring 16000x16000/TPictorIO", PictorIO)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("WMF declaring 16000x16000/TBitmap32", Bitmap32)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
