// The framing benchmark: the application started headless over the build's
// program folder (its frame material), Magick++ on one thread, then every
// case file's checks and benchmarks.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "bench/framing/FramingBench.h"
#include "platform/rtl/SysUtils.h"

int main(int argc, char** argv) {
  Magick::InitializeMagick(argv[0]);
  Magick::ResourceLimits::thread(1);
  velbench::StartVelmora(argv, VELMORA_PROGRAM_DIR);
  framing_bench::RegisterBorderCases();
  framing_bench::RegisterArtisticCases();
  framing_bench::RegisterLayerFrameCases();
  framing_bench::RegisterDialogCases();
  const int rc = velbench::Run(
      argc, argv,
      "one thread each side (Magick++ ResourceLimits::thread(1), pixman single-threaded); the 6000 x 4000 "
      "photograph decoded once by Magick++, ours a 32-bit BGRA background, Magick++ its own image of the same "
      "pixels (16 bits a channel); warm memory; pin with taskset");
  DestroyApplication();
  return rc;
}
