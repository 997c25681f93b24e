// Fuzz target: BMP streams into TBitmap, then the loaded picture written out
// and converted, so that whatever the reader accepts is a sound image.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TBitmap bmp;
  try {
    bmp.LoadFromStream(&in);
  } catch (const Exception&) {
    return 0;
  }
  TMemoryStream out;
  bmp.SaveToStream(&out);
  if (!bmp.Empty() && static_cast<int64_t>(bmp.Width()) * bmp.Height() <= 1 << 20) bmp.SetPixelFormat(pf24bit);
  return 0;
}
