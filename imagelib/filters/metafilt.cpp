// Metafile format tests.
#include "imagelib/filters/metafilt.h"

#include "imagelib/filters/ieftest.h"

// Recognises Windows metafiles and enhanced metafiles by their leading bytes alone, checking the
// peeked length before any field is read.
bool IEIsWMFStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 22 + 18);
  size_t at = 0;
  // A placeable header puts the standard one 22 bytes further on.
  if (b.size() >= 4 && IEGetU32LE(&b[0]) == 0x9AC6CDD7) at = 22;
  if (b.size() < at + 18) return false;
  const uint8_t* h = &b[at];
  return IEGetU16LE(h) == 1 && IEGetU16LE(h + 2) == 9 && IEGetU16LE(h + 16) == 0;
}

bool IEIsEMFStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 100);
  return b.size() == 100 && IEGetU32LE(&b[0]) == 1 && IEGetU32LE(&b[40]) == 0x464D4520;
}
