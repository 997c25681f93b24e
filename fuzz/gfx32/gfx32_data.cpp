// Fuzz target: the bitmap's binary "Data" form (width, height, pixels) read
// into TBitmap32. Whatever the reader accepts must write back as the same
// bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx32/Gfx32.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TBitmap32 bmp;
  try {
    bmp.ReadData(&in);
  } catch (const Exception&) {
    return 0;
  }
  if (bmp.Empty()) return 0;
  TMemoryStream out;
  bmp.WriteData(&out);
  // A non-empty bitmap was read from exactly the bytes it writes.
  if (out.Size() != in.Position() || std::memcmp(out.Memory(), data, static_cast<size_t>(out.Size())) != 0) std::abort();
  return 0;
}
