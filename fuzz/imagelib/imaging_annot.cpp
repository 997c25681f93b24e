// Reads arbitrary bytes as imaging annotation data; what is written of the
// marks must read back to the same marks and the same bytes.
#include <cstdlib>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/core/ieannot.h"
#include "imagelib/core/ieview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEScreenDpiX = IEScreenDpiY = 96;
  TIEImagingAnnot a;
  a.LoadFromBuffer(data, int32_t(size));
  std::vector<uint8_t> first, second;
  a.SaveToBuffer(first);
  TIEImagingAnnot b;
  b.LoadFromBuffer(first.data(), int32_t(first.size()));
  b.SaveToBuffer(second);
  if (second != first) std::abort();
  TIEImagingAnnot c;
  c.Assign(&b);
  if (c.GetCount() != b.GetCount()) std::abort();
  return 0;
}
