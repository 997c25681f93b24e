// The Photoshop filter: format test.
#include "imagelib/filters/psdfilt.h"

#include <cstring>

#include "imagelib/filters/ieftest.h"

bool IEIsPSDStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 26);
  if (b.size() < 26 || std::memcmp(&b[0], "8BPS", 4) != 0) return false;
  const uint16_t channels = IEGetU16BE(&b[12]), depth = IEGetU16BE(&b[22]), mode = IEGetU16BE(&b[24]);
  return IEGetU16BE(&b[4]) == 1 && channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && mode < 10;
}
