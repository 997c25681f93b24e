// The JPEG 2000 filter: format tests.
#include "imagelib/filters/j2kfilt.h"

#include <cstring>

#include "imagelib/filters/ieftest.h"

bool IEIsJP2Stream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 12);
  return b.size() == 12 && IEGetU32BE(&b[0]) == 12 && std::memcmp(&b[4], "jP  ", 4) == 0 &&
         IEGetU32BE(&b[8]) == 0x0D0A870A;
}

bool IEIsJ2KStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 4);
  return b.size() == 4 && IEGetU16BE(&b[0]) == 0xFF4F && IEGetU16BE(&b[2]) == 0xFF51;
}
