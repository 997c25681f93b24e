// Reads arbitrary bytes as a PNG through the image library's reader.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/pngfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  FuzzInput(in, data, size);
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TIOParamsVals p(nullptr);
  p.NativePixelFormat = size > 0 && (data[size - 1] & 1);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  // Images the header makes very large are real allocations, not faults:
  // only their parameters are read.
  IEReadPNGStream(&in, &b, p, pr, true);
  if (aborting || int64_t(p.Width) * p.Height > 4 << 20) return 0;
  in.SetPosition(0);
  IEReadPNGStream(&in, &b, p, pr, false);
  return 0;
}
