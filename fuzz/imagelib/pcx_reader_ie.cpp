// Reads arbitrary bytes as a PCX picture, then writes what was read.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/pcxfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  // The data size sometimes claims more than there is.
  const int64_t dataSize = size > 0 && (data[0] & 2) ? int64_t(size) * 2 : int64_t(size);
  IEReadPCXStream(&f.In, &f.Bitmap, f.Params, dataSize, f.Progress, false);
  if (!f.Aborting && !f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 20) {
    TMemoryStream out;
    IEWritePCXStream(&out, &f.Bitmap, f.Params, f.Progress);
  }
  return 0;
}
