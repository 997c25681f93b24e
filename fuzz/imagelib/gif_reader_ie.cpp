// Reads arbitrary bytes as a GIF: one frame through the filter, then the
// component's composition of the frames up to the same index, then writes
// what was composed.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/giffilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  const int32_t frame = size > 0 ? (data[0] >> 1) & 3 : 0;
  f.Params.SetImageIndex(frame);
  int32_t frames = 0;
  TIEMask* mask = nullptr;
  IEReadGIFStream(&f.In, &f.Bitmap, frames, f.Params, f.Progress, false, mask, false);
  delete mask;

  TIEBitmap composed;
  composed.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&composed);
  io.Params()->NativePixelFormat = f.Params.NativePixelFormat;
  io.Params()->SetImageIndex(frame);
  f.In.SetPosition(0);
  io.LoadFromStreamGIF(&f.In);
  if (!io.Aborting && !composed.IsEmpty() && int64_t(composed.Width()) * composed.Height() < 1 << 20) {
    TMemoryStream out;
    io.SaveToStreamGIF(&out);
  }
  return 0;
}
