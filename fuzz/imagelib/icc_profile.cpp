// Reads arbitrary bytes as an ICC profile: the bytes are kept as they came,
// the texts parsed within them, and a valid profile transforms pixels.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/core/ieicc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  TIEICC icc;
  icc.LoadFromBuffer(data, int32_t(size));
  if (icc.RawLength() != int32_t(size)) std::abort();
  TMemoryStream s;
  icc.SaveToStream(&s, false);
  if (s.Size() != int64_t(size) + 4) std::abort();
  TIEICC copy;
  copy.Assign(&icc);
  if (copy.IsValid() != icc.IsValid() || copy.Description() != icc.Description()) std::abort();
  if (icc.IsValid()) {
    TIEICC srgb;
    srgb.LoadSRGB();
    std::vector<uint8_t> in(size_t(48) * 8), out(size_t(16) * 3);
    for (size_t i = 0; i < in.size(); ++i) in[i] = data[i % size];
    for (int32_t format = 0; format <= 8; ++format) icc.TransformColors(&srgb, format, 1, 0, 0, in.data(), out.data(), 16);
  }
  return 0;
}
