// The Photoshop filter: format test and the PackBits coder shared by the
// reader and the writer.
#include "imagelib/filters/psdfilt.h"

#include <algorithm>
#include <cstring>

#include "imagelib/filters/ieftest.h"

// Tests for a Photoshop header and codes bytes with PackBits. The test holds the big-endian header
// fields to the limits the reader applies. The packer puts a count byte before each run, 0 to 127
// for literals and negative for repeats, which the unpacker reverses within both buffer lengths.
bool IEIsPSDStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 26);
  if (b.size() < 26 || std::memcmp(&b[0], "8BPS", 4) != 0) return false;
  const uint16_t channels = IEGetU16BE(&b[12]), depth = IEGetU16BE(&b[22]), mode = IEGetU16BE(&b[24]);
  return IEGetU16BE(&b[4]) == 1 && channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && mode < 10;
}

void IEPSDPackBits(const uint8_t* Data, int32_t Length, std::vector<uint8_t>& Out) {
  Out.clear();
  int32_t p = 0, s = 0;
  auto flush = [&] {
    const int32_t d = p - s;
    if (d <= 0) return;
    Out.push_back(uint8_t(d - 1));
    Out.insert(Out.end(), Data + s, Data + p);
  };
  while (p < Length) {
    int32_t r = 1;
    while (r < 128 && p + r < Length && Data[p + r] == Data[p]) r++;
    if (r >= 4) {
      flush();
      // A run of 4 is stored as -3 (byte 253), which unpacks as 1 - (-3) = 4.
      Out.push_back(uint8_t(1 - r));
      Out.push_back(Data[p]);
      p += r;
      s = p;
    } else if (p - s == 128) {
      // p stays put, so its byte is examined again and can start a repeat run.
      flush();
      s = p;
    } else {
      p++;
    }
  }
  flush();
}

int32_t IEPSDUnpackBits(const uint8_t* Packed, int32_t PackedLength, uint8_t* Out, int32_t OutLength) {
  int32_t i = 0, o = 0;
  while (i < PackedLength && o < OutLength) {
    // -128 matches neither branch below and is skipped without output.
    const int8_t c = int8_t(Packed[i++]);
    if (c >= 0) {
      const int32_t n = std::min({int32_t(c) + 1, PackedLength - i, OutLength - o});
      std::memcpy(Out + o, Packed + i, size_t(n));
      // Steps by the full stated count even when the copy was cut short; either limit then ends
      // the loop.
      i += int32_t(c) + 1;
      o += n;
    } else if (c != -128) {
      if (i >= PackedLength) break;
      const int32_t n = std::min(1 - int32_t(c), OutLength - o);
      std::memset(Out + o, Packed[i++], size_t(n));
      o += n;
    }
  }
  return o;
}
