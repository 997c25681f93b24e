// The PCX and DCX filters: format test.
#include "imagelib/filters/pcxfilt.h"

#include "imagelib/filters/ieftest.h"

bool IEIsDCXStream(TStream* Stream) {
  const int64_t avail = Stream->Size() - Stream->Position();
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 4 + 1024 * 4);
  if (b.size() < 4 || IEGetU32LE(&b[0]) != 0x3ADE68B1) return false;
  for (size_t i = 4; i + 4 <= b.size(); i += 4) {
    const uint32_t offset = IEGetU32LE(&b[i]);
    if (offset == 0) break;
    if (int64_t(offset) >= avail) return false;
  }
  return true;
}
