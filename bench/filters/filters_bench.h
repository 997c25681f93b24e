#pragma once
// What the format filters' benchmark cases share: one filter call's
// parameters and progress record, pictures made once from a seed, and the
// cases that set one of our readers beside stb_image (compiled once, in
// filters_bench.cpp, with the TGA, PNM and PSD decoders).
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"

namespace filters_bench {

using Bytes = std::vector<uint8_t>;

// The parameters and progress record of one filter call.
struct TCall {
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  TIEProgressRec Progress;
  TCall() { Progress.Aborting = &Aborting; }
};

// A picture made once: Fill writes each row (pixels, row number, random
// numbers) of a memory-held bitmap.
template <typename F>
TIEBitmap& MadeOnce(TIEBitmap& B, int W, int H, TIEPixelFormat Format, uint32_t Seed, F&& Fill) {
  if (B.IsEmpty()) {
    B.MinFileSize = INT64_MAX;
    B.Allocate(W, H, Format);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y) Fill(static_cast<uint8_t*>(B.Scanline(y)), y, rng);
  }
  return B;
}

// Decoding the bytes of File through Read (ours) and through stb_image, and
// the check that both give the same pixels.
template <void (*Read)(const Bytes&, TIEBitmap&), const Bytes& (*File)()>
void BM_Ours(benchmark::State& state) {
  TIEBitmap out;
  out.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    Read(File(), out);
    benchmark::DoNotOptimize(out.Scanline(0));
  }
}

template <const Bytes& (*File)()>
void BM_Stb(benchmark::State& state) {
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    stbi_uc* p = stbi_load_from_memory(File().data(), int(File().size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
}

// Our 24-bit rows against stb_image's packed red, green, blue.
template <void (*Read)(const Bytes&, TIEBitmap&), const Bytes& (*File)()>
std::string SameAsStb() {
  TIEBitmap ours;
  ours.MinFileSize = INT64_MAX;
  Read(File(), ours);
  int w = 0, h = 0, n = 0;
  stbi_uc* p = stbi_load_from_memory(File().data(), int(File().size()), &w, &h, &n, 3);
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

void RegisterJ2000Benchmarks();
void RegisterPsdBenchmarks();
void RegisterRawBenchmarks();

}  // namespace filters_bench
