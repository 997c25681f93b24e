// Reads arbitrary bytes as an icon and as a cursor, then writes an icon of
// what was read.
#include <cstdlib>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/icofilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEIsICOStream(&f.In);
  IEIsCURStream(&f.In);
  // The index comes from the first byte, so that later entries are reached.
  f.Params.SetImageIndex(size > 0 ? data[0] % 4 : 0);
  TIEMask* mask = nullptr;
  // A stream that starts "BM" goes to the BMP reader, whose run-length files
  // may rightly describe huge images: those are only measured.
  IEReadICOStream(&f.In, &f.Bitmap, f.Params, true, f.Progress, mask, false);
  if (f.Aborting || int64_t(f.Params.Width) * std::abs(f.Params.Height) > 4 << 20) return 0;
  for (bool cursor : {false, true}) {
    f.In.SetPosition(0);
    f.Aborting = false;
    if (cursor) IEReadCURStream(&f.In, &f.Bitmap, f.Params, false, f.Progress, mask, false);
    else IEReadICOStream(&f.In, &f.Bitmap, f.Params, false, f.Progress, mask, false);
    delete mask;
    mask = nullptr;
  }
  if (!f.Bitmap.IsEmpty() && int64_t(f.Bitmap.Width()) * f.Bitmap.Height() < 1 << 20 &&
      (f.Bitmap.PixelFormat() == ie24RGB || f.Bitmap.PixelFormat() == ie1g)) {
    TMemoryStream out;
    f.Aborting = false;
    IEWriteICOStream(&out, &f.Bitmap, f.Params, f.Progress, {{16, 16}, {3, 5}}, {4, 32});
  }
  return 0;
}
