// The JPEG marker scan that joins the ICC profile chunks of APP2 markers, and
// the profile's tag table, over arbitrary bytes. The position must come back.
#include <cstdlib>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/jpegfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEReadJPEGICCProfile(&f.In, f.Params);
  if (f.In.Position() != 0) std::abort();
  TIEICC icc;
  icc.LoadFromBuffer(data, int32_t(size));
  if (icc.RawLength() != int32_t(size) || icc.Notice().size() >= 4000 || icc.Description().size() >= 4000)
    std::abort();
  return 0;
}
