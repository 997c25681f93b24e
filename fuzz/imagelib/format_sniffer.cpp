// Runs the format detection over arbitrary bytes; the position must come back.
#include <cstdlib>

#include "fuzz/imagelib/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  FuzzInput(in, data, size);
  const int64_t at = size > 3 ? 3 : 0;
  in.SetPosition(at);
  (void)IEDetectStreamFormat(&in);
  if (in.Position() != at) std::abort();
  return 0;
}
