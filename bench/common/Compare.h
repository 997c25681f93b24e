#pragma once
// What every comparison benchmark of this project shares: the cases are named
// "<case>/<side>", where the side "ours" is our code and every other side is
// a peer doing the same work on the same input. After the usual console
// output a table lists, per case, our time, each peer's time and the ratio
// ours / peer, on CPU time over at least five repetitions (median and
// spread) with the wall time beside; by default the repetitions of all sides
// run interleaved in a random order, so that the machine's changing load
// falls on every side alike, and every side runs once untimed before its
// first repetition. The first peer a case registers is its headline, and
// later peers are printed beside it. Before anything is timed, the
// like-output checks of the cases the filter selects run once; a check that
// finds the two sides disagreeing fails the program, and so do a check
// whose name no case has, a filter that selects nothing and a side that
// reports an error (State::SkipWithError: the work it times did not happen).
//
// Memory is kept warm: freed blocks stay in the process, so that no side
// pays for the kernel's first touch of fresh pages inside the timing (on
// these machines that costs more than many of the decodes measured). A case
// that wants the cold figure says "cold" in its name and frees on purpose.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The library's own reading of its command-line flags (it exports them but
// installs no header declaring them): the setup line shows what it will do.
namespace benchmark {
extern int32_t FLAGS_benchmark_repetitions;
extern bool FLAGS_benchmark_enable_random_interleaving;
extern bool FLAGS_benchmark_list_tests;
}  // namespace benchmark

namespace velbench {

// A check returns an empty string when the two sides agree, otherwise what
// differs. It may print a note (a tolerance and why) through its own output.
using Check = std::function<std::string()>;

inline std::vector<std::pair<std::string, Check>>& Checks() {
  static std::vector<std::pair<std::string, Check>> checks;
  return checks;
}

inline void AddCheck(const std::string& caseName, Check check) { Checks().emplace_back(caseName, std::move(check)); }

// CPU time of the whole process, every thread, in seconds.
inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The median of a side's repetitions, and their spread: largest less
// smallest, in per cent of the median.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
inline double Spread(const std::vector<double>& v) {
  if (v.size() < 2) return 0;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const double m = Median(v);
  return m > 0 ? (*hi - *lo) / m * 100 : 0;
}

// Repetitions of every case unless the command line asks for a number.
constexpr int kRepetitions = 5;

// The times of one side's repetitions, in seconds, for programs that time
// by hand: CPU time of the process (all threads) and wall time.
struct Sample {
  std::vector<double> Cpu, Wall;
};

// Runs prepare untimed and run timed, Runs times.
inline Sample Measure(const std::function<void()>& prepare, const std::function<void()>& run,
                      int Runs = kRepetitions) {
  Sample s;
  for (int i = 0; i < Runs; ++i) {
    prepare();
    const double cpu = ProcessCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    run();
    s.Wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    s.Cpu.push_back(ProcessCpuSeconds() - cpu);
  }
  return s;
}

// One line of a hand-timed comparison in the ratio table's form: CPU
// medians in milliseconds with their spreads, the ratio on CPU time, the
// wall medians and their ratio.
inline void PrintRatio(const std::string& caseName, const std::string& peerName, const Sample& ours,
                       const Sample& peer) {
  const double oc = Median(ours.Cpu) * 1e3, pc = Median(peer.Cpu) * 1e3;
  const double ow = Median(ours.Wall) * 1e3, pw = Median(peer.Wall) * 1e3;
  std::printf("%-48s %-16s %10.4g %5.1f%% %10.4g %5.1f%% %7.3f  %10.4g %10.4g %7.3f  (%zu/%zu runs)\n",
              caseName.c_str(), peerName.c_str(), oc, Spread(ours.Cpu), pc, Spread(peer.Cpu), oc / pc, ow, pw,
              ow / pw, ours.Cpu.size(), peer.Cpu.size());
}

// The heading of the ratio table.
inline void PrintRatioHeading() {
  std::printf("\nratios ours / peer on CPU time (all threads where the case says so), median of the repetitions;\n"
              "spread = (largest - smallest) / median of one side's repetitions; wall time beside\n");
  std::printf("%-48s %-16s %10s %6s %10s %6s %7s  %10s %10s %7s\n", "case", "peer", "ours cpu", "spread",
              "peer cpu", "spread", "ratio", "ours wall", "peer wall", "ratio");
}

// Freed blocks stay in the process (see Run). glibc refuses an mmap
// threshold above 32 MB, so blocks larger than that (a 24-megapixel picture
// is 96 MB) would still be mapped fresh for every allocation and unmapped on
// free: mapping is turned off instead, and every block comes from the heap.
inline void KeepMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
}

// For a case that times only part of each iteration (UseManualTime): Start
// before the timed part, Stop after it. Stop sets the iteration's time (wall)
// and adds the part's CPU time, all threads, to the counter "cpu_ms", which
// the ratio table reads in place of the iteration's whole CPU time.
class SectionTimer {
 public:
  void Start() {
    wall_ = std::chrono::steady_clock::now();
    cpu_ = ProcessCpuSeconds();
  }
  // Returns the wall time of the part, in seconds.
  double Stop(benchmark::State& st) {
    const double cpu = ProcessCpuSeconds() - cpu_;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
    st.SetIterationTime(wall);
    auto it = st.counters.find("cpu_ms");
    const double before = it == st.counters.end() ? 0.0 : it->second.value;
    st.counters["cpu_ms"] = benchmark::Counter(before + cpu * 1e3, benchmark::Counter::kAvgIterations);
    return wall;
  }

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_ = 0;
};

// The size of a case's picture: the size it names unless the environment
// sets VELMORA_BENCH_SIZE=<width>x<height>. A processor whose last-level
// cache is smaller than a 24-megapixel picture hides an extra pass over it
// behind memory; run again at a size that fits the cache (1500x1000, say)
// and that pass shows as it does on a processor with a larger cache. The
// programs that honour it say so in their setup line.
struct Size {
  int w, h;
};
inline Size PictureSize(int w, int h) {
  if (const char* given = std::getenv("VELMORA_BENCH_SIZE")) {
    int gw = 0, gh = 0;
    if (std::sscanf(given, "%dx%d", &gw, &gh) == 2 && gw > 0 && gh > 0 && gw <= 30000 && gh <= 30000) return {gw, gh};
    std::fprintf(stderr, "VELMORA_BENCH_SIZE=%s is not <width>x<height>; using %dx%d\n", given, w, h);
  }
  return {w, h};
}

// When set (before Run), each case's headline is its fastest peer in this
// run (lowest median CPU time, wall time for a case timed on wall only)
// instead of the first one registered, for programs whose peers differ in
// speed from case to case; the others are printed beside it.
inline bool& FastestPeerHeadline() {
  static bool fastest = false;
  return fastest;
}

// Collects the times of "<case>/<side>" runs and prints the ratio table.
// Each repetition of a side gives one CPU and one wall time per iteration;
// the table shows the median of the repetitions and their spread (largest
// less smallest, over the median). The ratio is read on CPU time, since
// these machines are shared and the wall time doubles under load; the wall
// ratio stands beside it. A side timed by hand without SectionTimer has no
// CPU time of its own part, and its case is read on wall time only.
class CompareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the console shows the aggregates, not every run.
    std::vector<Run> shown;
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1) shown.push_back(r);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    for (const Run& r : runs) {
      // A side that reported an error did not do the work it times: the
      // program fails once everything has run.
      if (r.error_occurred && r.run_type == Run::RT_Iteration) {
        const std::string failure = r.run_name.function_name + ": " + r.error_message;
        if (std::find(failures_.begin(), failures_.end(), failure) == failures_.end()) failures_.push_back(failure);
      }
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name;
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string c = name.substr(0, slash), side = name.substr(slash + 1);
      if (!times_.count(c)) order_.push_back(c);
      auto& sides = times_[c];
      if (!sides.count(side)) sideOrder_[c].push_back(side);
      // The repetitions arrive interleaved: cases and sides are listed in the
      // order they were registered, not the order their last run ended.
      const Rank rank{r.family_index, r.per_family_instance_index};
      auto [at, fresh] = rank_.emplace(c, rank);
      if (!fresh) at->second = std::min(at->second, rank);
      sideRank_[c + "/" + side] = rank;
      // In seconds: the adjusted times are in the run's time unit.
      const double toSeconds = 1 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      Times& t = sides[side];
      t.wall.push_back(r.GetAdjustedRealTime() * toSeconds);
      const auto counter = r.counters.find("cpu_ms");
      if (counter != r.counters.end())
        t.cpu.push_back(counter->second.value / 1e3);
      else if (r.run_name.time_type.find("manual") == std::string::npos)
        t.cpu.push_back(r.GetAdjustedCPUTime() * toSeconds);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintRatioHeading();
    std::stable_sort(order_.begin(), order_.end(),
                     [this](const std::string& A, const std::string& B) { return rank_[A] < rank_[B]; });
    for (auto& [c, sides] : sideOrder_)
      std::stable_sort(sides.begin(), sides.end(), [this, &c = c](const std::string& A, const std::string& B) {
        return sideRank_[c + "/" + A] < sideRank_[c + "/" + B];
      });
    if (FastestPeerHeadline())
      for (auto& [c, sides] : sideOrder_) {
        auto& t = times_[c];
        // Ours first (the table skips it), then the peers, fastest first.
        const auto speed = [&t](const std::string& side) {
          const Times& x = t[side];
          return side == "ours" ? -1.0 : Median(x.cpu.empty() ? x.wall : x.cpu);
        };
        std::stable_sort(sides.begin(), sides.end(),
                         [&](const std::string& A, const std::string& B) { return speed(A) < speed(B); });
      }
    for (const std::string& c : order_) {
      auto& t = times_[c];
      if (!t.count("ours")) continue;
      const Times& ours = t["ours"];
      bool any = false;
      for (const std::string& side : sideOrder_[c]) {
        if (side == "ours") continue;
        // The first peer registered is the case's headline; later ones are
        // printed beside it, under the case's name.
        const std::string label = any ? "  beside:" : c;
        any = true;
        const Times& peer = t[side];
        if (!ours.cpu.empty() && !peer.cpu.empty()) {
          PrintRatio(label, side, Sample{ours.cpu, ours.wall}, Sample{peer.cpu, peer.wall});
        } else {
          const double ow = Median(ours.wall), pw = Median(peer.wall);
          std::printf("%-48s %-16s %10s %6s %10s %6s %7s  %10.4g %10.4g %7.3f  (wall only; spread %.1f%% / %.1f%%)\n",
                      label.c_str(), side.c_str(), "-", "", "-", "", "", ow * 1e3, pw * 1e3, ow / pw,
                      Spread(ours.wall), Spread(peer.wall));
        }
      }
      if (!any) {
        const std::vector<double>& v = ours.cpu.empty() ? ours.wall : ours.cpu;
        std::printf("%-48s %-16s %10.4g %5.1f%%\n", c.c_str(), "(no peer)", Median(v) * 1e3, Spread(v));
      }
    }
    for (const std::string& f : failures_) std::printf("FAILED %s\n", f.c_str());
  }

  // The sides that reported an error ("<case>/<side>: why").
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  struct Times {
    std::vector<double> cpu, wall;  // seconds per iteration, one per repetition
  };
  using Rank = std::pair<int64_t, int64_t>;  // registration order: family, then instance
  std::map<std::string, std::map<std::string, Times>> times_;
  std::map<std::string, Rank> rank_, sideRank_;  // of a case (its first side), of "<case>/<side>"
  std::map<std::string, std::vector<std::string>> sideOrder_;
  std::vector<std::string> order_;
  std::vector<std::string> failures_;
};

// A line under a check's result: a tolerance and why, or what was measured.
inline void Note(const std::string& s) { std::printf("  note: %s\n", s.c_str()); }


// Called before every run of every side registered through Side or Register
// (its untimed warm-up and each repetition), before its timing starts. A
// program that runs the framework's message loop drains the queue here, so
// that no side times work an earlier case left queued.
inline std::function<void()>& BeforeEachSide() {
  static std::function<void()> hook;
  return hook;
}

// Called after every run of such a side: what went wrong, or an empty
// string. A program that answers its commands' message boxes reports here a
// box that stopped a command while the side ran (an error, a question the
// bench refused), since the command then ended without the work that was
// timed; the side's run is marked failed and the program fails.
inline std::function<std::string()>& AfterEachSide() {
  static std::function<std::string()> hook;
  return hook;
}

// Registers one side, "<case>/<side>", with no settings of its own: the
// caller adds its unit, timing and iterations to the benchmark returned.
// The side runs between BeforeEachSide and AfterEachSide.
inline benchmark::internal::Benchmark* Side(const std::string& name, std::function<void(benchmark::State&)> f) {
  return benchmark::RegisterBenchmark(name.c_str(), [f = std::move(f)](benchmark::State& st) {
    if (BeforeEachSide()) BeforeEachSide()();
    f(st);
    if (AfterEachSide()) {
      const std::string why = AfterEachSide()();
      if (!why.empty() && !st.error_occurred()) st.SkipWithError(why.c_str());
    }
  });
}

// One side of a case in milliseconds of wall time, on the CPU time of the
// whole process (every thread: a peer's workers too). Iterations 0 lets the
// library choose the count that fills MinTime seconds a repetition; a case
// whose iterations are long gives a count of its own instead, so that a
// repetition is never a single run.
inline benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> f,
                                                double MinTime = 0.3, int Iterations = 0) {
  benchmark::internal::Benchmark* b =
      Side(name, std::move(f))->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
  return Iterations > 0 ? b->Iterations(Iterations) : b->MinTime(MinTime);
}

// Runs of Work timed one by one, each of which writes File (a print, a
// save). Before each, File is removed with the timing paused: a command
// that meets a file already there may ask whether to replace it, and the
// bench's answer no would time an early return. After each, a run that did
// not write File anew fails the side.
inline void TimedWrites(benchmark::State& S, const std::function<void()>& Work, const std::string& File) {
  namespace fs = std::filesystem;
  for (auto _ : S) {
    S.PauseTiming();
    std::error_code ec;
    const fs::file_time_type before = fs::exists(File, ec) ? fs::last_write_time(File, ec) : fs::file_time_type::min();
    fs::remove(File, ec);
    S.ResumeTiming();
    Work();
    S.PauseTiming();
    if (!fs::exists(File, ec) || fs::file_size(File, ec) == 0 || fs::last_write_time(File, ec) == before) {
      S.SkipWithError(("nothing was written to " + File).c_str());
      break;
    }
    S.ResumeTiming();
  }
}

// The case and side of a benchmark's full name: the library appends the
// side's arguments ("/1280/720") and its settings ("/iterations:3",
// "/min_time:0.300", "/real_time", ...) to the "<case>/<side>" it was
// registered under, and a case name may hold slashes of its own.
inline std::pair<std::string, std::string> CaseAndSide(std::string name) {
  static const char* const settings[] = {"min_time:", "min_warmup_time:", "iterations:", "repeats:", "threads:"};
  static const char* const modes[] = {"process_time", "real_time", "manual_time"};
  for (;;) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) break;
    const std::string last = name.substr(slash + 1);
    bool appended = std::any_of(std::begin(modes), std::end(modes), [&](const char* m) { return last == m; });
    for (const char* p : settings) appended = appended || last.rfind(p, 0) == 0;
    const size_t digits = last[0] == '-' ? 1 : 0;
    appended = appended || (last.size() > digits && last.find_first_not_of("0123456789", digits) == std::string::npos);
    if (!appended) break;
    name.erase(slash);
  }
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return {name, std::string()};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

// The cases of the registered benchmarks that Filter selects (the library's
// own matching, so negative filters work as it defines them; "all" or empty
// selects every one).
inline std::set<std::string> CasesSelectedBy(const std::string& Filter) {
  const bool listing = benchmark::FLAGS_benchmark_list_tests;
  benchmark::FLAGS_benchmark_list_tests = true;
  std::ostringstream out, err;
  benchmark::ConsoleReporter lister;
  lister.SetOutputStream(&out);
  lister.SetErrorStream(&err);
  benchmark::RunSpecifiedBenchmarks(&lister, Filter.empty() ? std::string("all") : Filter);
  benchmark::FLAGS_benchmark_list_tests = listing;
  std::set<std::string> cases;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) cases.insert(CaseAndSide(line).first);
  return cases;
}

// Whether Run timed the cases: not when --benchmark_list_tests asked only
// for their names. What a program times by hand after Run (figures printed
// after the table) runs only when this holds.
inline bool CasesTimed() { return !benchmark::FLAGS_benchmark_list_tests; }

// Whether --benchmark_filter runs any side of the case (for what a program
// does by hand after Run, such as figures printed beside the table).
inline bool Selected(const std::string& caseName) {
  return CasesTimed() && CasesSelectedBy(benchmark::GetBenchmarkFilter()).count(caseName) != 0;
}

// Untimed runs of a side before its first repetition: the library runs the
// side with one iteration, then more until this many seconds have passed.
// The first repetition, where the library fixes the iteration count of all
// of them, then meets a warm side: a cold first run (fresh memory touched,
// caches and tables filled) would otherwise make every repetition a single
// iteration carrying that first touch.
constexpr const char* kWarmUpSeconds = "0.000001";

// Runs the checks, then the benchmarks; returns the program's exit code.
// setup is printed first: threads, warm or cold memory, pixel layouts.
// Interleave false keeps each side's repetitions together in the order the
// cases were registered, for a program whose cases measure what earlier
// cases leave behind in the process.
//
// Each check belongs to the case of its name and runs whenever any side of
// that case runs, whatever the filter: a check under a name that no case
// has fails the program (it would never run), and so does a filter that
// selects no case (a run that times nothing is not a benchmark), and so
// does a side that reported an error.
inline int Run(int argc, char** argv, const std::string& setup, bool Interleave = true) {
  // Memory is kept by the process between iterations and cases, so that a
  // case's time does not depend on what ran before it: freed blocks stay in
  // the heap for reuse instead of going back to the system and being faulted
  // in (and zeroed) again. -1 turns trimming off altogether; a finite
  // threshold is crossed whenever a case frees more than it at once (200
  // full-size photographs free 2.3 GB), and whether the freed space reaches
  // the top of the heap, where it is trimmed, then depends on what earlier
  // cases left allocated above it.
  KeepMemory();
  std::vector<char*> args(argv, argv + argc);
  // The repetitions of every side of every case run in a random order, so
  // that a change in the machine's load while the program runs spreads over
  // all sides alike instead of landing on whichever side ran during it
  // (unless the program or the command line asks otherwise).
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
  std::string interleaving =
      std::string("--benchmark_enable_random_interleaving=") + (Interleave ? "true" : "false");
  std::string warmUp = std::string("--benchmark_min_warmup_time=") + kWarmUpSeconds;
  auto given = [&args](const char* Flag) {
    return std::any_of(args.begin(), args.end(), [Flag](char* a) { return std::string(a).rfind(Flag, 0) == 0; });
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  if (!given("--benchmark_min_warmup_time")) args.push_back(warmUp.data());
  int count = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  argc = count;
  argv = args.data();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (benchmark::FLAGS_benchmark_list_tests) {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  const std::set<std::string> cases = CasesSelectedBy("all");
  int failed = 0;
  for (auto& [name, check] : Checks())
    if (!cases.count(name)) {
      std::printf("check %-50s NAMES NO CASE: no benchmark is registered as \"%s/<side>\"\n", name.c_str(),
                  name.c_str());
      ++failed;
    }
  if (failed) {
    std::printf("%d check(s) would never run; nothing timed\n", failed);
    return 1;
  }
  const std::string filter = benchmark::GetBenchmarkFilter();
  const std::set<std::string> selected = CasesSelectedBy(filter);
  if (selected.empty()) {
    std::printf("the filter \"%s\" selects no case; nothing timed\n", filter.c_str());
    return 1;
  }
  std::printf("setup: %s; %d repetitions of each side after an untimed warm-up, %s\n", setup.c_str(),
              benchmark::FLAGS_benchmark_repetitions,
              benchmark::FLAGS_benchmark_enable_random_interleaving
                  ? "all sides' repetitions interleaved in a random order"
                  : "each side's repetitions in a row");
  for (auto& [name, check] : Checks()) {
    if (!selected.count(name)) {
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
  if (!reporter.Failures().empty()) {
    std::printf("%zu side(s) reported an error: their figures are not in the table\n", reporter.Failures().size());
    return 1;
  }
  return 0;
}

}  // namespace velbench
