// Reads arbitrary bytes as a PNG through the image library's reader.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/pngfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  // Images the header makes very large are real allocations, not faults:
  // only their parameters are read.
  IEReadPNGStream(&f.In, &f.Bitmap, f.Params, f.Progress, true);
  if (f.Aborting || int64_t(f.Params.Width) * f.Params.Height > 4 << 20) return 0;
  f.In.SetPosition(0);
  IEReadPNGStream(&f.In, &f.Bitmap, f.Params, f.Progress, false);
  return 0;
}
