#pragma once
// What the format filters' benchmark cases share: one filter call's
// parameters and progress record, and pictures made once from a seed.
#include <cstdint>
#include <random>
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

void RegisterJ2000Benchmarks();
void RegisterPsdBenchmarks();

}  // namespace filters_bench
