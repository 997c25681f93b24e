// Reads arbitrary bytes as a BMP, then writes what was read.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/bmpfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  TIEMask* mask = nullptr;
  IEReadBMPStream(&f.In, &f.Bitmap, 0, f.Params, f.Progress, false, false, mask, false);
  delete mask;
  if (!f.Aborting && !f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 20) {
    TMemoryStream out;
    IEWriteBMPStream(&out, &f.Bitmap, f.Params, f.Progress, true);
  }
  return 0;
}
