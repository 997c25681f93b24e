// The PNG filter.
#include "imagelib/filters/pngfilt.h"

#include "imagelib/filters/ieftest.h"

bool IEIsPNGStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 8);
  return b.size() == 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}
