// Reads arbitrary bytes as a Targa picture, then writes what was read.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/tgafilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEIsTGAStream(&f.In);
  TIEMask* mask = nullptr;
  IEReadTGAStream(&f.In, &f.Bitmap, f.Params, f.Progress, false, mask, false);
  if (!f.Aborting && !f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 20) {
    TMemoryStream out;
    IEWriteTGAStream(&out, &f.Bitmap, f.Params, f.Progress, mask);
  }
  delete mask;
  return 0;
}
