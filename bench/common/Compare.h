#pragma once
// What every comparison benchmark of this project shares: the cases are named
// "<case>/<side>", where the side "ours" is our code and every other side is
// a peer doing the same work on the same input. After the usual console
// output a table lists, per case, our time, each peer's time and the ratio
// ours / peer. Before anything is timed, the like-output checks run once per
// case; a check that finds the two sides disagreeing fails the program.
//
// Memory is kept warm: freed blocks stay in the process, so that no side
// pays for the kernel's first touch of fresh pages inside the timing (on
// these machines that costs more than many of the decodes measured). A case
// that wants the cold figure says "cold" in its name and frees on purpose.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <regex.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velbench {

// A check returns an empty string when the two sides agree, otherwise what
// differs. It may print a note (a tolerance and why) through its own output.
using Check = std::function<std::string()>;

inline std::vector<std::pair<std::string, Check>>& Checks() {
  static std::vector<std::pair<std::string, Check>> checks;
  return checks;
}

inline void AddCheck(const std::string& caseName, Check check) { Checks().emplace_back(caseName, std::move(check)); }

// Collects the times of "<case>/<side>" runs and prints the ratio table.
class CompareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions, the median stands for the case; without, the run.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = r.run_name.function_name;
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string c = name.substr(0, slash), side = name.substr(slash + 1);
      if (!times_.count(c)) order_.push_back(c);
      auto& sides = times_[c];
      if (!sides.count(side)) sideOrder_[c].push_back(side);
      sides[side] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                    benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-56s %12s  %-16s %12s %8s\n", "case", "ours (ms)", "peer", "peer (ms)", "ratio");
    for (const std::string& c : order_) {
      auto& t = times_[c];
      if (!t.count("ours")) continue;
      bool any = false;
      for (const std::string& side : sideOrder_[c]) {
        if (side == "ours") continue;
        any = true;
        std::printf("%-56s %12.4g  %-16s %12.4g %8.3f\n", c.c_str(), t["ours"], side.c_str(), t[side],
                    t["ours"] / t[side]);
      }
      if (!any) std::printf("%-56s %12.4g  %-16s\n", c.c_str(), t["ours"], "(no peer)");
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
  std::map<std::string, std::vector<std::string>> sideOrder_;
  std::vector<std::string> order_;
};

// A line under a check's result: a tolerance and why, or what was measured.
inline void Note(const std::string& s) { std::printf("  note: %s\n", s.c_str()); }

// One side of a case, timed in milliseconds of wall time for at least 0.3 s.
inline void Register(const std::string& name, std::function<void(benchmark::State&)> f) {
  benchmark::RegisterBenchmark(name.c_str(), [f](benchmark::State& st) { f(st); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.3);
}

// Whether --benchmark_filter runs the case's "ours" side (a case whose ours
// side is not run has no line in the ratio table, so its check is skipped).
inline bool Selected(const std::string& caseName) {
  std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "all") return true;
  const bool negated = filter[0] == '-';
  if (negated) filter.erase(0, 1);
  regex_t re;
  if (regcomp(&re, filter.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return true;
  const bool match = regexec(&re, (caseName + "/ours").c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return match != negated;
}

// Runs the checks, then the benchmarks; returns the program's exit code.
// setup is printed first: threads, warm or cold memory, pixel layouts.
inline int Run(int argc, char** argv, const std::string& setup) {
  // Memory is kept by the process between iterations and cases, so that a
  // case's time does not depend on what ran before it: freed blocks stay in
  // the heap for reuse instead of going back to the system and being faulted
  // in (and zeroed) again. -1 turns trimming off altogether; a finite
  // threshold is crossed whenever a case frees more than it at once (200
  // full-size photographs free 2.3 GB), and whether the freed space reaches
  // the top of the heap, where it is trimmed, then depends on what earlier
  // cases left allocated above it.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("setup: %s\n", setup.c_str());
  int failed = 0;
  for (auto& [name, check] : Checks()) {
    if (!Selected(name)) {
      std::printf("check %-50s skipped (not in the filter)\n", name.c_str());
      continue;
    }
    const std::string why = check();
    std::printf("check %-50s %s\n", name.c_str(), why.empty() ? "same output" : ("DIFFERS: " + why).c_str());
    if (!why.empty()) ++failed;
  }
  std::fflush(stdout);
  if (failed) {
    std::printf("%d case(s) disagree with their peer; nothing timed\n", failed);
    return 1;
  }
  CompareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace velbench
