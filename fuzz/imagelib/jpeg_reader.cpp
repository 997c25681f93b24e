// Reads arbitrary bytes as a JPEG (and its ICC chunks and markers).
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/jpegfilt.h"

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
  IEReadJPEGStream(&in, nullptr, &b, p, pr, false, false, true, false, true, true, -1);
  return 0;
}
