// Row bands over threads. Threads are made for each call: a call covers a
// whole picture (milliseconds of work), against some tens of microseconds
// to start the threads, and no pool then lives on between commands.
#include "platform/rtl/Parallel.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace parallel_cpp {

constexpr int64_t kUnitsPerBand = int64_t{1} << 20;
constexpr int32_t kMostBands = 16;

// The cores this thread may run on: a process confined to fewer (by
// taskset or a container's CPU set) gains nothing from more bands, which
// would only take turns on the same cores.
int64_t UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max<int64_t>(1, std::thread::hardware_concurrency());
}

}  // namespace parallel_cpp

int32_t RowBandCount(int32_t Rows, int64_t UnitsPerRow) {
  using namespace parallel_cpp;
  if (Rows <= 1 || UnitsPerRow <= 0) return Rows > 0 ? 1 : 0;
  const int64_t work = int64_t(Rows) * UnitsPerRow;
  const int64_t cores = UsableCores();
  const int64_t bands = std::min({cores, int64_t(kMostBands), int64_t(Rows), std::max<int64_t>(1, work / kUnitsPerBand)});
  return int32_t(bands);
}

void ForEachRowBand(int32_t Rows, int64_t UnitsPerRow, const std::function<void(int32_t, int32_t)>& Body) {
  const int32_t bands = RowBandCount(Rows, UnitsPerRow);
  if (bands <= 0) return;
  if (bands == 1) {
    Body(0, Rows);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
  auto run = [&](int32_t Band) {
    const int32_t first = int32_t(int64_t(Rows) * Band / bands), last = int32_t(int64_t(Rows) * (Band + 1) / bands);
    try {
      Body(first, last);
    } catch (...) {
      failures[size_t(Band)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(size_t(bands - 1));
  try {
    for (int32_t b = 1; b < bands; ++b) threads.emplace_back(run, b);
  } catch (...) {
    // No thread to be had: the bands not started run here.
    for (int32_t b = int32_t(threads.size()) + 1; b < bands; ++b) run(b);
  }
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}
