// The framing benchmark: the application started headless over the build's
// program folder (its frame material), Magick++ on one thread, then every
// case file's checks and benchmarks.
//
// --dialog_peak_memory instead runs each dialog once in a child process of
// its own, which starts the program, and prints each child's peak memory.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Magick++.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "bench/framing/FramingBench.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Exit codes of a peak-memory child.
constexpr int kDone = 0, kNoSuchDialog = 3, kFailed = 4;

int DialogPeaks(char** argv) {
  for (size_t i = 0;; ++i) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) {
      int rc = kFailed;
      try {
        velbench::StartVelmora(argv, VELMORA_PROGRAM_DIR);
        rc = framing_bench::RunDialogPeak(i) ? kDone : kNoSuchDialog;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "dialog %zu: %s\n", i, e.what());
      }
      std::fflush(stdout);
      _exit(rc);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
      std::perror("waitpid");
      return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSuchDialog) return 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDone) {
      std::fprintf(stderr, "dialog %zu: the child process failed\n", i);
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string magick = velbench::StartMagick(argv[0]);
  if (argc == 2 && std::strcmp(argv[1], "--dialog_peak_memory") == 0) return DialogPeaks(argv);
  velbench::StartVelmora(argv, VELMORA_PROGRAM_DIR);
  velbench::WatchApplication();
  framing_bench::RegisterBorderCases();
  framing_bench::RegisterArtisticCases();
  framing_bench::RegisterLayerFrameCases();
  framing_bench::RegisterDialogCases();
  const int rc = velbench::Run(
      argc, argv,
      "one thread each side (" + magick + ", pixman single-threaded); the 6000 x 4000 "
      "photograph (a corpus photograph enlarged) decoded once by Magick++, ours a 32-bit BGRA background, "
      "Magick++ its own image of the same pixels (16 bits a channel); warm memory; pin with taskset; "
      "preview_simple honours VELMORA_BENCH_SIZE=<width>x<height> (the photograph enlarged to that size)");
  DestroyApplication();
  return rc;
}
