// The JPEG filter.
#include "imagelib/filters/jpegfilt.h"

#include "imagelib/filters/ieftest.h"

int64_t IEFindJPEGStart(TStream* Stream) {
  const int64_t p = Stream->Position();
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 100 + 2);
  for (size_t i = 0; i + 2 < b.size() && i < 100; i++)
    if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return p + int64_t(i);
  return -1;
}
