// Reads arbitrary bytes as a TGA picture into a bitmap.
#include <cstddef>
#include <cstdint>

#include "components/Targa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  TBitmap bmp;
  try {
    LoadTgaStream(&in, &bmp);
  } catch (const Exception&) {
  }
  return 0;
}
