// Reads arbitrary bytes as a BMP, then writes what was read.
#include <cstdlib>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/bmpfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  TIEMask* mask = nullptr;
  // A run-length file of a few bytes may rightly describe a huge image:
  // such allocations are real, not faults, so only their parameters are read.
  IEReadBMPStream(&f.In, &f.Bitmap, 0, f.Params, f.Progress, true, false, mask, false);
  delete mask;
  mask = nullptr;
  if (f.Aborting || int64_t(f.Params.Width) * std::abs(f.Params.Height) > 4 << 20) return 0;
  f.In.SetPosition(0);
  IEReadBMPStream(&f.In, &f.Bitmap, 0, f.Params, f.Progress, false, false, mask, false);
  delete mask;
  if (!f.Aborting && !f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 20) {
    TMemoryStream out;
    IEWriteBMPStream(&out, &f.Bitmap, f.Params, f.Progress, true);
  }
  return 0;
}
