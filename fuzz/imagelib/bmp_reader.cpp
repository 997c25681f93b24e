// Reads arbitrary bytes as a BMP, then writes what was read.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/bmpfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  FuzzInput(in, data, size);
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TIOParamsVals p(nullptr);
  p.NativePixelFormat = size > 0 && (data[0] & 1);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  TIEMask* mask = nullptr;
  IEReadBMPStream(&in, &b, 0, p, pr, false, false, mask, false);
  delete mask;
  if (!aborting && !b.IsEmpty() && int64_t(b.Width()) * b.Height() < 1 << 20) {
    TMemoryStream out;
    IEWriteBMPStream(&out, &b, p, pr, true);
  }
  return 0;
}
