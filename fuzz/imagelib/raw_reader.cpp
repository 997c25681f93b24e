// Reads arbitrary bytes as a camera RAW file: the detection test, then the
// reader (half size or not, 8 or 16 bits by the last byte). Only the
// reader's own ": ..." exceptions may leave it.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/jpegfilt.h"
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
  } catch (const EIEJpegException&) {
    // A broken DC120 JPEG raises the JPEG library's message.
  } catch (const Exception& e) {
    if (e.Message.compare(0, 2, ": ") != 0) __builtin_trap();
  }
  return 0;
}
