// Reads arbitrary bytes as a DCX container, then inserts a page into it.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/pcxfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  f.Params.SetImageIndex(size > 0 ? data[size - 1] % 8 : 0);
  IEReadDCXStream(&f.In, &f.Bitmap, f.Params, f.Progress, false);
  f.Aborting = false;
  TIEBitmap page(3, 2, ie24RGB);
  page.Fill(0);
  f.In.SetPosition(0);
  IEInsertDCXPage(&f.In, &page, f.Params, f.Progress);
  return 0;
}
