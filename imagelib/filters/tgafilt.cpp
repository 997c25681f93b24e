// The Targa filter: format test.
#include "imagelib/filters/tgafilt.h"

#include "imagelib/filters/ieftest.h"

bool IEIsTGAStream(TStream* Stream) {
  const std::vector<uint8_t> h = IEPeekBytes(Stream, 18);
  if (h.size() < 18) return false;
  const uint8_t mapType = h[1], type = h[2], depth = h[16];
  const bool typeOk = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && depthOk && mapType <= 1 && IEGetU16LE(&h[12]) != 0 && IEGetU16LE(&h[14]) != 0;
}
