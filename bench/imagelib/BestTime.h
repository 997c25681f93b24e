#pragma once
// The best wall time of several runs of one piece of work, in milliseconds.
#include <algorithm>
#include <chrono>

namespace imagelib_bench {

template <class F>
double BestMs(F f, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace imagelib_bench
