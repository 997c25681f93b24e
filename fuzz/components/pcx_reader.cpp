// Reads arbitrary bytes as a PCX picture into a bitmap.
#include <cstddef>
#include <cstdint>

#include "components/Pcx_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  TBitmap bmp;
  try {
    LoadPcxStream(&in, &bmp);
  } catch (const Exception&) {
  }
  return 0;
}
