// Reads arbitrary bytes as a Photoshop document with and without its layers,
// then writes back what was read with the layers found.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/filters/psdfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEIsPSDStream(&f.In);
  TList layers;
  IEReadPSDStream(&f.In, &f.Bitmap, f.Params, f.Progress, true, &layers);
  f.In.SetPosition(0);
  f.Aborting = false;
  TIEBitmap merged;
  IEReadPSDStream(&f.In, &merged, f.Params, f.Progress, false, nullptr);
  if (!f.Aborting && !merged.IsEmpty() && int64_t(merged.Width()) * merged.Height() < 1 << 20) {
    TMemoryStream out;
    IEWritePSDStream(&out, f.Params, f.Progress, &merged, &layers);
  }
  for (int32_t i = 0; i < layers.Count(); i++) delete static_cast<TIELayer*>(layers.Items(i));
  return 0;
}
