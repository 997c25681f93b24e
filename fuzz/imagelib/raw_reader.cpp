// Reads arbitrary bytes as a camera RAW file: the detection test, then the
// reader (half size, white-balance modes, 8 or 16 bits by the last byte).
// Exceptions of the library's family may leave it (the reader's ": ..."
// messages, a damaged embedded JPEG); crashes, hangs and sanitizer reports
// may not.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/ieraw.h"
#include "platform/rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEIsCameraRawStream(&f.In);
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  f.Params.RAWHalfSize = (last & 2) != 0;
  f.Params.RAWAutoWhiteBalance = (last & 4) != 0;
  f.Params.RAWCameraWhiteBalance = (last & 8) != 0;
  try {
    IEReadCameraRawStream(&f.In, &f.Bitmap, f.Params, f.Progress, false);
  } catch (const Exception&) {
  }
  return 0;
}
