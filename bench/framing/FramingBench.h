#pragma once
// The framing benchmark's cases live in several files. Each file adds one
// function that registers its checks and benchmarks; main starts the
// application and then runs them all.
#include <functional>
#include <utility>
#include <vector>

namespace framing_bench {

inline std::vector<std::function<void()>>& CaseFiles() {
  static std::vector<std::function<void()>> files;
  return files;
}

struct CaseFile {
  explicit CaseFile(std::function<void()> f) { CaseFiles().push_back(std::move(f)); }
};

}  // namespace framing_bench
