// Reads arbitrary bytes as a JPEG (and its ICC chunks and markers).
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/jpegfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEReadJPEGStream(&f.In, nullptr, &f.Bitmap, f.Params, f.Progress, false, false, true, false, true, true, -1);
  return 0;
}
