// Runs the format detection over arbitrary bytes; the position must come back.
#include <cstdlib>

#include "fuzz/imagelib/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  const int64_t at = size > 3 ? 3 : 0;
  f.In.SetPosition(at);
  (void)IEDetectStreamFormat(&f.In);
  if (f.In.Position() != at) std::abort();
  return 0;
}
