// Reads arbitrary bytes as JPEG 2000 (either kind), then writes small
// pictures back as a code stream.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/j2kfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEReadJ2000Stream(&f.In, &f.Bitmap, f.Params, f.Progress, false);
  if (!f.Aborting && !f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 16) {
    TMemoryStream out;
    IEWriteJ2000Stream(&out, &f.Bitmap, f.Params, f.Progress, 1);
  }
  return 0;
}
