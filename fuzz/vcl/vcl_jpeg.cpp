// Fuzz target: JPEG streams into TJPEGImage, decoded at full and eighth size.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (TJPEGScale scale : {jsEighth, jsFullSize}) {
    TMemoryStream in;
    if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TJPEGImage jpg;
    jpg.SetScale(scale);
    try {
      jpg.LoadFromStream(&in);
      // Keep huge (but valid) headers from exhausting the fuzzer's memory.
      if (static_cast<int64_t>(jpg.Width()) * jpg.Height() > 1 << 22) return 0;
      jpg.DIBNeeded();
    } catch (const Exception&) {
      return 0;
    }
  }
  return 0;
}
