// Reads arbitrary bytes as a PNM picture, then writes what was read.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/pnmfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEIsPNMStream(&f.In);
  IEReadPNMStream(&f.In, &f.Bitmap, f.Params, f.Progress, false);
  if (!f.Aborting && !f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 20) {
    TMemoryStream out;
    IEWritePNMStream(&out, &f.Bitmap, f.Params, f.Progress);
  }
  return 0;
}
