// The icon and cursor filter: format tests.
#include "imagelib/filters/icofilt.h"

#include "imagelib/filters/ieftest.h"

namespace icofilt_cpp {

// An icon directory of the given type whose entries all describe image data
// inside the stream.
bool IsDirectory(TStream* Stream, uint16_t Type) {
  const int64_t avail = Stream->Size() - Stream->Position();
  if (avail <= 22) return false;
  const std::vector<uint8_t> h = IEPeekBytes(Stream, 6);
  const uint16_t count = IEGetU16LE(&h[4]);
  if (IEGetU16LE(&h[0]) != 0 || IEGetU16LE(&h[2]) != Type || count == 0) return false;
  const int64_t dirEnd = 6 + int64_t(count) * 16;
  if (dirEnd > avail) return false;
  const std::vector<uint8_t> d = IEPeekBytes(Stream, int32_t(dirEnd));
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* e = &d[6 + size_t(i) * 16];
    const uint32_t size = IEGetU32LE(e + 8), offset = IEGetU32LE(e + 12);
    if (size == 0 || offset < dirEnd || int64_t(offset) + size > avail) return false;
  }
  return true;
}

}  // namespace icofilt_cpp

bool IEIsICOStream(TStream* Stream) { return icofilt_cpp::IsDirectory(Stream, 1); }
bool IEIsCURStream(TStream* Stream) { return icofilt_cpp::IsDirectory(Stream, 2); }
