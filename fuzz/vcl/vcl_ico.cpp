// Fuzz target: ICO and CUR files into TIcon, at the default size and at the
// largest entry size.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int32_t side : {32, 256}) {
    TMemoryStream in;
    if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TIcon icon;
    icon.SetSize(side, side);
    try {
      icon.LoadFromStream(&in);
    } catch (const Exception&) {
      continue;
    }
    TMemoryStream out;
    icon.SaveToStream(&out);
    if (icon.Pixels().size() != static_cast<size_t>(icon.Width()) * icon.Height()) __builtin_trap();
  }
  return 0;
}
